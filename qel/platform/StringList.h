// The string list: strings with sorting, searching, name=value pairs and
// text files.
//
// Threads: one owner at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "qel/platform/Classes.h"

namespace qel {

enum TDuplicates : uint8_t { dupIgnore, dupAccept, dupError };

class TStringList;

// What changed in a list, for controls that keep a state per item (a list
// box's selection): the item at Index was inserted, deleted or given another
// text, or the items at Index and Index2 were exchanged; lcReset: the
// contents or the order changed as a whole (cleared, sorted, assigned, set
// as text).
enum TStringListChange : uint8_t { lcInserted, lcDeleted, lcChanged, lcExchanged, lcReset };
using TStringListChangeEvent =
    std::function<void(TStringList* Sender, TStringListChange Change, int32_t Index, int32_t Index2)>;

class TStringList : public TPersistent {
 public:
  TStringList() = default;
  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  // Index outside 0..Count-1 raises EListError "List index out of bounds (<i>)".
  const std::string& Strings(int32_t Index) const;
  void SetStrings(int32_t Index, const std::string& S);
  const std::string& operator[](int32_t Index) const { return Strings(Index); }
  // Adds (sorted lists insert in order; duplicates as Duplicates says) and
  // returns the index.
  int32_t Add(const std::string& S);
  void Insert(int32_t Index, const std::string& S);
  void Delete(int32_t Index);
  void Exchange(int32_t Index1, int32_t Index2);
  void Clear();
  int32_t IndexOf(std::string_view S) const;
  // Binary search of a sorted list: true when found; Index is where S stands or
  // would stand.
  bool Find(std::string_view S, int32_t& Index) const;
  void Sort();
  bool Sorted() const { return FSorted; }
  void SetSorted(bool Value);
  bool CaseSensitive() const { return FCaseSensitive; }
  void SetCaseSensitive(bool Value);
  TDuplicates Duplicates() const { return FDuplicates; }
  void SetDuplicates(TDuplicates Value) { FDuplicates = Value; }
  // Lines joined with CR LF, each ended by CR LF.
  std::string Text() const;
  // Splits at CR LF, LF or CR.
  void SetText(std::string_view Value);
  // Name=value pairs.
  std::string Values(std::string_view Name) const;
  int32_t IndexOfName(std::string_view Name) const;
  void LoadFromFile(const std::string& FileName);
  void SaveToFile(const std::string& FileName) const;
  void AddStrings(const TStringList& Other);
  void Assign(const TPersistent* Source) override;
  const std::vector<std::string>& Items() const { return FItems; }

  TNotifyEvent OnChange;
  // Told of each change, with where it happened, before OnChange.
  TStringListChangeEvent OnListChange;

 private:
  int32_t CompareStrings(std::string_view a, std::string_view b) const;
  void Changed(TStringListChange Change = lcReset, int32_t Index = -1, int32_t Index2 = -1);
  void CheckIndex(int32_t Index) const;
  std::vector<std::string> FItems;
  bool FSorted = false;
  bool FCaseSensitive = false;
  TDuplicates FDuplicates = dupIgnore;
};

}  // namespace qel
