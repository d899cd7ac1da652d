// Helpers shared by the implementation files of Qel_datatable (not part of
// its interface).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "qel/analysis/Qel_datatable.h"

namespace qel {
class TMemBasedLearner;
}

namespace qel::detail {

inline constexpr uint8_t csInvalid = 0x01;
inline constexpr uint8_t csEmpty = 0x02;
inline constexpr uint8_t csNotValid = csInvalid | csEmpty;
inline constexpr uint8_t csImputed = 0x20;

inline constexpr size_t NominalIDLength = 10;
inline constexpr size_t DTNameLength = 50;

inline bool IsCategoricalScale(TMScaleType t) { return t == stNominal || t == stOrdinal; }
inline bool IsNumericScale(TMScaleType t) { return t == stInterval || t == stRatio; }

// Label slot n (1..150) of a column; empty while unused.
inline std::string_view SlotOf(const TVTypeSpec& t, int32_t n) {
  return t.IDs.empty() ? std::string_view() : std::string_view(t.IDs[static_cast<size_t>(n) - 1]);
}

// A cell's number as the file readers take it: the text forms of the matrix
// (plain decimals, NAN, INF, -INF) and anything TryStrToFloat reads with '.'.
bool ReadCellNumber(std::string_view Word, double& x);

// The block in which ImportFromCSV reads its file; tests make it small to
// put block borders everywhere.
inline size_t CsvBlockBytes = size_t{1} << 20;

inline char DelimiterChar(TCSVDelimiters D) { return D < CSVDELIMITERS.size() ? CSVDELIMITERS[D] : '\0'; }

// "C-<n>" and "R-<n>".
std::string DefaultColName(int32_t n);
std::string DefaultRowName(int32_t n);

}  // namespace qel::detail

namespace qel::detail {

// The table's hooks on its matrix, as named types: where the table changes
// its own matrix it runs what they run itself, as its own code (through the
// matrix's event they run as application code, with the application's
// cancellation), and anything else the matrix holds there as the matrix
// would.
struct TMatrixChangeHook {
  TDataTable* Table;
  void operator()(TObject* Sender) const { Table->DataHasChanged(Sender); }
};
struct TMatrixSortHook {
  TDataTable* Table;
  void operator()(TObject* Sender, uint8_t ExchgWhat, int32_t index1, int32_t index2, int32_t first,
                  int32_t last) const {
    Table->ExchangeDuringSort(Sender, ExchgWhat, index1, index2, first, last);
  }
};

// The learner's hooks on its model table (Qel_membl.cpp), as named types: the
// table runs them as its own code, not as the application's.
struct TLearnerChangeHook {
  TMemBasedLearner* Learner;
  void operator()(TObject* Sender) const;
};
struct TLearnerPercentHook {
  TMemBasedLearner* Learner;
  void operator()(TObject* Sender, int32_t PercentDone) const;
};

}  // namespace qel::detail

namespace qel {

// Detaches the matrix hook for the life of an operation and always puts it
// back, also when the operation raises.
class TDataTable::THookPause {
 public:
  explicit THookPause(TDataTable& T) : FTable(T) { FTable.Unhook(); }
  ~THookPause() { FTable.Hook(); }
  THookPause(const THookPause&) = delete;
  THookPause& operator=(const THookPause&) = delete;

 private:
  TDataTable& FTable;
};

}  // namespace qel
