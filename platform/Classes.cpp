/*
 * This is the base layer of objects, components and string lists. Components form a tree in which
 * the owner's list and the child's owner pointer are changed together, and deleting an owner
 * deletes what it owns. Loading marks the tree from the top down and ends it from the children up.
 * Assignment is tried by the destination first, then by the source, and ends in an error if
 * neither knows the other. The string list relies on one comparison for both sorting and
 * searching, and reports its changes through OnChange.
 */
#include "platform/Classes.h"

#include <algorithm>
#include <cxxabi.h>
#include <memory>
#include <typeinfo>

#include "platform/Streams.h"
#include "platform/SysUtils.h"

namespace qel {

// Uses the run-time class, so a derived object gives its own name. The demangled text is allocated
// by the C++ runtime and must be released with free; if demangling fails, the raw name serves.
// Only the part after the last "::" is kept: "qel::TStringList" becomes "TStringList".
std::string TObject::ClassName() const {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> dem(abi::__cxa_demangle(typeid(*this).name(), nullptr, nullptr, &status),
                                             std::free);
  std::string name = status == 0 && dem ? dem.get() : typeid(*this).name();
  const size_t colons = name.rfind("::");
  return colons == std::string::npos ? name : name.substr(colons + 2);
}

void TPersistent::Assign(const TPersistent* Source) {
  if (Source) {
    Source->AssignTo(this);
  } else {
    AssignError(nullptr);
  }
}

// Reached when neither class handles the other. The error is raised on the destination, so the
// message names source and target the right way round.
void TPersistent::AssignTo(TPersistent* Dest) const { Dest->AssignError(this); }

void TPersistent::AssignError(const TPersistent* Source) const {
  const std::string src = Source ? Source->ClassName() : std::string("nil");
  throw EConvertError("Cannot assign a " + src + " to a " + ClassName());
}

// ---- component -------------------------------------------------------------------

TComponent::TComponent(TComponent* AOwner) {
  if (AOwner) AOwner->InsertComponent(this);
  // The owner's states are taken over so that a component created during loading is also finished
  // by the owner's EndLoad.
  if (AOwner && AOwner->FComponentState.Contains(csLoading)) FComponentState.Include(csLoading);
  if (AOwner && AOwner->FComponentState.Contains(csDesigning)) FComponentState.Include(csDesigning);
}

TComponent::~TComponent() {
  FComponentState.Include(csDestroying);
  // Children remove themselves from FComponents while they are deleted.
  while (!FComponents.empty()) {
    // The last entry is fetched anew in each round, since deleting a component shortens the list
    // through RemoveComponent.
    TComponent* c = FComponents.back();
    delete c;
  }
  // Leaving the owner's list keeps the owner from deleting this component a second time.
  if (FOwner) FOwner->RemoveComponent(this);
}

namespace {
bool IsIdentifier(std::string_view s) {
  if (s.empty()) return false;
  auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
  if (!alpha(s[0])) return false;
  return std::all_of(s.begin() + 1, s.end(), [&](char c) { return alpha(c) || (c >= '0' && c <= '9'); });
}
}  // namespace

// An empty name is allowed and may occur more than once. Other names must be unique within the
// owner regardless of case; the test against this lets a component change just the case of its own
// name.
void TComponent::SetName(const std::string& NewName) {
  if (NewName == FName) return;
  if (!NewName.empty() && !IsIdentifier(NewName))
    throw EComponentError("'" + NewName + "' is not a valid component name");
  if (!NewName.empty() && FOwner) {
    TComponent* other = FOwner->FindComponent(NewName);
    if (other && other != this) throw EComponentError("A component named " + NewName + " already exists");
  }
  FName = NewName;
}

TComponent* TComponent::Components(int32_t Index) const {
  if (Index < 0 || Index >= ComponentCount())
    throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
  return FComponents[static_cast<size_t>(Index)];
}

TComponent* TComponent::FindComponent(std::string_view AName) const {
  // Without this test an empty name would match the first unnamed component.
  if (AName.empty()) return nullptr;
  for (TComponent* c : FComponents)
    if (SameText(c->Name(), AName)) return c;
  return nullptr;
}

void TComponent::InsertComponent(TComponent* AComponent) {
  if (!AComponent || AComponent->FOwner == this) return;
  // The old owner must let go first, because RemoveComponent clears FOwner and would wipe out a
  // pointer set earlier.
  if (AComponent->FOwner) AComponent->FOwner->RemoveComponent(AComponent);
  FComponents.push_back(AComponent);
  AComponent->FOwner = this;
}

// Only unlinks: the component lives on without an owner, and one that is not in the list is left
// alone.
void TComponent::RemoveComponent(TComponent* AComponent) {
  auto it = std::find(FComponents.begin(), FComponents.end(), AComponent);
  if (it == FComponents.end()) return;
  FComponents.erase(it);
  AComponent->FOwner = nullptr;
}

void TComponent::SetDesigning(bool Value) {
  if (Value) FComponentState.Include(csDesigning);
  else FComponentState.Exclude(csDesigning);
}

// ---- loading ----------------------------------------------------------------------

void TComponent::BeginLoad() {
  FComponentState.Include(csLoading);
  for (TComponent* c : FComponents) c->BeginLoad();
}

void TComponent::EndLoad() {
  // By index: a Loaded may create components (they join the end) or delete
  // its own.
  for (size_t i = 0; i < FComponents.size(); ++i)
    if (FComponents[i]->FComponentState.Contains(csLoading)) FComponents[i]->EndLoad();
  // Components that were never marked as loading get no Loaded call.
  if (!FComponentState.Contains(csLoading)) return;
  Loaded();
  // An override of Loaded need not call the inherited one; the flag is cleared here in any case.
  FComponentState.Exclude(csLoading);
}

void TComponent::Loaded() { FComponentState.Exclude(csLoading); }

std::string ComponentMessage(const TComponent* Component, std::string_view Reason) {
  std::string msg = "Component \"";
  if (Component) msg += Component->Name();
  msg += "\": ";
  msg.append(Reason);
  return msg;
}

// ---- string list ------------------------------------------------------------------

void TStringList::CheckIndex(int32_t Index) const {
  if (Index < 0 || Index >= Count()) throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
}

const std::string& TStringList::Strings(int32_t Index) const {
  CheckIndex(Index);
  return FItems[static_cast<size_t>(Index)];
}

void TStringList::SetStrings(int32_t Index, const std::string& S) {
  // A replaced text could break the order that Find depends on.
  if (FSorted) throw EListError("Operation not allowed on sorted list");
  CheckIndex(Index);
  FItems[static_cast<size_t>(Index)] = S;
  Changed();
}

int32_t TStringList::CompareStrings(std::string_view a, std::string_view b) const {
  return FCaseSensitive ? CompareStr(a, b) : AnsiCompareText(a, b);
}

void TStringList::Changed() {
  if (OnChange) OnChange(this);
}

// In a sorted list Find supplies the position even when the text is missing. With dupIgnore an
// equal entry's index is returned and nothing changes; if duplicates are accepted, the new text
// goes in front of its equals. An unsorted list appends without looking at FDuplicates.
int32_t TStringList::Add(const std::string& S) {
  int32_t index = Count();
  if (FSorted) {
    if (Find(S, index)) {
      if (FDuplicates == dupIgnore) return index;
      if (FDuplicates == dupError) throw EListError("String list does not allow duplicates");
    }
  }
  FItems.insert(FItems.begin() + index, S);
  Changed();
  return index;
}

void TStringList::Insert(int32_t Index, const std::string& S) {
  if (FSorted) throw EListError("Operation not allowed on sorted list");
  // An index equal to the count is valid here and appends.
  if (Index < 0 || Index > Count()) throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
  FItems.insert(FItems.begin() + Index, S);
  Changed();
}

void TStringList::Delete(int32_t Index) {
  CheckIndex(Index);
  FItems.erase(FItems.begin() + Index);
  Changed();
}

void TStringList::Exchange(int32_t Index1, int32_t Index2) {
  CheckIndex(Index1);
  CheckIndex(Index2);
  std::swap(FItems[static_cast<size_t>(Index1)], FItems[static_cast<size_t>(Index2)]);
  Changed();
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

// Binary search that needs a sorted list. Index becomes the first entry not less than S, whether
// found or not: in a, b, b, d the search for b gives 1, and the search for c gives 3, the place to
// insert it.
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
  // A stable sort keeps entries that compare equal, such as those differing only in case, in their
  // former order.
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
  // The flag changes first, so that Sort already uses the new comparison.
  FCaseSensitive = Value;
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

// Accepts CR, LF and CR LF as line ends. A break at the very end adds no empty entry, so the
// output of Text gives back the same entries, while two breaks in a row produce an empty one.
void TStringList::SetText(std::string_view Value) {
  FItems.clear();
  size_t i = 0;
  while (i < Value.size()) {
    size_t j = i;
    while (j < Value.size() && Value[j] != '\r' && Value[j] != '\n') ++j;
    FItems.emplace_back(Value.substr(i, j - i));
    if (j < Value.size() && Value[j] == '\r') ++j;
    if (j < Value.size() && Value[j] == '\n') ++j;
    i = j;
  }
  if (FSorted) {
    // Sorts directly because Sort would raise OnChange an extra time.
    std::stable_sort(FItems.begin(), FItems.end(),
                     [this](const std::string& a, const std::string& b) { return CompareStrings(a, b) < 0; });
  }
  Changed();
}

// Goes through the entries one by one even in a sorted list, as the order covers whole entries and
// not just names. Entries without "=" never match.
int32_t TStringList::IndexOfName(std::string_view Name) const {
  for (size_t i = 0; i < FItems.size(); ++i) {
    const size_t eq = FItems[i].find('=');
    if (eq != std::string::npos && CompareStrings(std::string_view(FItems[i]).substr(0, eq), Name) == 0)
      return static_cast<int32_t>(i);
  }
  return -1;
}

std::string TStringList::Values(std::string_view Name) const {
  const int32_t i = IndexOfName(Name);
  if (i < 0) return {};
  const std::string& s = FItems[static_cast<size_t>(i)];
  // The first "=" separates name and value, so "a=b=c" yields "b=c". A missing name and an empty
  // value both give an empty string.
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

// Goes through Add, so this list's sorting and duplicate rules apply to each string.
void TStringList::AddStrings(const TStringList& Other) {
  for (const std::string& s : Other.FItems) Add(s);
}

void TStringList::Assign(const TPersistent* Source) {
  if (auto* other = dynamic_cast<const TStringList*>(Source)) {
    if (other == this) return;
    // Just the strings are taken over; sorting, case and duplicate settings stay, so a sorted list
    // has to bring them into its own order.
    FItems = other->FItems;
    if (FSorted) Sort();
    Changed();
    return;
  }
  TPersistent::Assign(Source);
}

}  // namespace qel
