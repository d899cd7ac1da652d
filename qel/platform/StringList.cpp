/*
 * Keeps an ordered vector of strings and tells listeners about changes to it. Edits go to FItems
 * first and then through Changed, so a handler sees the finished state. When FSorted is set, Add
 * and IndexOf rely on the binary search in Find, which needs the items ordered by CompareStrings;
 * changing the case rule or replacing the contents therefore sorts again. Text and SetText convert
 * between the list and line-based text, and the file methods are built on them.
 */
#include "qel/platform/StringList.h"

#include <algorithm>

#include "qel/platform/Streams.h"
#include "qel/platform/SysUtils.h"

namespace qel {

void TStringList::CheckIndex(int32_t Index) const {
  if (Index < 0 || Index >= Count()) throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
}

const std::string& TStringList::Strings(int32_t Index) const {
  CheckIndex(Index);
  return FItems[static_cast<size_t>(Index)];
}

void TStringList::SetStrings(int32_t Index, const std::string& S) {
  // Replacing a text in place could break the order that Find depends on.
  if (FSorted) throw EListError("Operation not allowed on sorted list");
  CheckIndex(Index);
  FItems[static_cast<size_t>(Index)] = S;
  Changed(lcChanged, Index);
}

int32_t TStringList::CompareStrings(std::string_view a, std::string_view b) const {
  return FCaseSensitive ? CompareStr(a, b) : AnsiCompareText(a, b);
}

void TStringList::Changed(TStringListChange Change, int32_t Index, int32_t Index2) {
  if (OnListChange) OnListChange(this, Change, Index, Index2);
  if (OnChange) OnChange(this);
}

int32_t TStringList::Add(const std::string& S) {
  int32_t index = Count();
  if (FSorted) {
    if (Find(S, index)) {
      // With dupIgnore the index of the entry already there is returned and no change is reported.
      if (FDuplicates == dupIgnore) return index;
      if (FDuplicates == dupError) throw EListError("String list does not allow duplicates");
    }
  }
  // Find has set index to the insertion point, so an accepted duplicate goes in front of its
  // equals. An unsorted list keeps index at Count() and appends.
  FItems.insert(FItems.begin() + index, S);
  Changed(lcInserted, index);
  return index;
}

void TStringList::Insert(int32_t Index, const std::string& S) {
  if (FSorted) throw EListError("Operation not allowed on sorted list");
  // Index may equal Count() here, unlike in CheckIndex, because that means appending.
  if (Index < 0 || Index > Count()) throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
  FItems.insert(FItems.begin() + Index, S);
  Changed(lcInserted, Index);
}

void TStringList::Delete(int32_t Index) {
  CheckIndex(Index);
  FItems.erase(FItems.begin() + Index);
  Changed(lcDeleted, Index);
}

void TStringList::Exchange(int32_t Index1, int32_t Index2) {
  CheckIndex(Index1);
  CheckIndex(Index2);
  std::swap(FItems[static_cast<size_t>(Index1)], FItems[static_cast<size_t>(Index2)]);
  Changed(lcExchanged, Index1, Index2);
}

void TStringList::Clear() {
  if (FItems.empty()) return;
  FItems.clear();
  Changed();
}

int32_t TStringList::IndexOf(std::string_view S) const {
  if (FSorted) {
    int32_t i;
    return Find(S, i) ? i : -1;
  }
  for (size_t i = 0; i < FItems.size(); ++i)
    if (CompareStrings(FItems[i], S) == 0) return static_cast<int32_t>(i);
  return -1;
}

// The items must already be ordered by CompareStrings. Searching a, b, b, c for b hits index 1,
// goes on to the left, and ends with Index 1, the first of the equals.
bool TStringList::Find(std::string_view S, int32_t& Index) const {
  int32_t lo = 0, hi = Count() - 1;
  bool found = false;
  while (lo <= hi) {
    const int32_t mid = lo + (hi - lo) / 2;
    const int32_t c = CompareStrings(FItems[static_cast<size_t>(mid)], S);
    if (c < 0) {
      lo = mid + 1;
    } else {
      hi = mid - 1;
      if (c == 0) found = true;  // keep going left to the first equal entry
    }
  }
  Index = lo;
  return found;
}

void TStringList::Sort() {
  // A stable sort keeps entries that compare equal, such as "A" and "a" when case is ignored, in
  // their previous order.
  std::stable_sort(FItems.begin(), FItems.end(),
                   [this](const std::string& a, const std::string& b) { return CompareStrings(a, b) < 0; });
  Changed();
}

void TStringList::SetSorted(bool Value) {
  if (Value == FSorted) return;
  if (Value && Count() > 1) Sort();
  FSorted = Value;
}

void TStringList::SetCaseSensitive(bool Value) {
  if (Value == FCaseSensitive) return;
  FCaseSensitive = Value;
  // The old order need not hold under the new comparison, so the list is sorted again before the
  // next search.
  if (FSorted) Sort();
}

std::string TStringList::Text() const {
  std::string s;
  for (const std::string& item : FItems) {
    s += item;
    s += "\r\n";
  }
  return s;
}

void TStringList::SetText(std::string_view Value) {
  FItems.clear();
  size_t i = 0;
  while (i < Value.size()) {
    size_t j = i;
    while (j < Value.size() && Value[j] != '\r' && Value[j] != '\n') ++j;
    FItems.emplace_back(Value.substr(i, j - i));
    // CR and LF are skipped one after the other, so CR LF counts as one break while LF CR counts
    // as two. "a", CR LF, CR LF, "b" gives "a", "" and "b"; a break at the very end adds no empty
    // item.
    if (j < Value.size() && Value[j] == '\r') ++j;
    if (j < Value.size() && Value[j] == '\n') ++j;
    i = j;
  }
  if (FSorted) {
    std::stable_sort(FItems.begin(), FItems.end(),
                     [this](const std::string& a, const std::string& b) { return CompareStrings(a, b) < 0; });
  }
  Changed();
}

int32_t TStringList::IndexOfName(std::string_view Name) const {
  for (size_t i = 0; i < FItems.size(); ++i) {
    const size_t eq = FItems[i].find('=');
    // Items without '=' never match, and the name ends at the first '='. A linear search is used
    // even in a sorted list, since the order is that of whole items.
    if (eq != std::string::npos && CompareStrings(std::string_view(FItems[i]).substr(0, eq), Name) == 0)
      return static_cast<int32_t>(i);
  }
  return -1;
}

std::string TStringList::Values(std::string_view Name) const {
  const int32_t i = IndexOfName(Name);
  if (i < 0) return {};
  const std::string& s = FItems[static_cast<size_t>(i)];
  // The value may itself contain '=': "a=b=c" gives "b=c" for the name a.
  return s.substr(s.find('=') + 1);
}

void TStringList::LoadFromFile(const std::string& FileName) {
  TFileStream fs(FileName, fmOpenRead | fmShareDenyWrite);
  std::string data(static_cast<size_t>(fs.Size()), '\0');
  if (!data.empty()) fs.ReadBuffer(data.data(), static_cast<int64_t>(data.size()));
  SetText(data);
}

void TStringList::SaveToFile(const std::string& FileName) const {
  TFileStream fs(FileName, fmCreate);
  const std::string data = Text();
  if (!data.empty()) fs.WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
}

void TStringList::AddStrings(const TStringList& Other) {
  for (const std::string& s : Other.FItems) Add(s);
}

void TStringList::Assign(const TPersistent* Source) {
  if (auto* other = dynamic_cast<const TStringList*>(Source)) {
    // Assigning a list to itself changes nothing and notifies nobody.
    if (other == this) return;
    FItems = other->FItems;
    if (FSorted) Sort();
    Changed();
    return;
  }
  TPersistent::Assign(Source);
}

}  // namespace qel
