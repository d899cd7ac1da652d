// TDataTable: the model (creation, copying, adoption of a matrix, clearing),
// the size, the accessors of cells, headers, scales and labels, and the
// events.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <stdexcept>
#include <utility>

#include "qel/analysis/detail/NoMemory.h"
#include "qel/core/Qel_filesys.h"
#include "qel/core/Qel_stringl.h"
#include "qel/platform/detail/NoCancel.h"
#include "qel/core/detail/Entry.h"
#include "qel/analysis/Qel_datatable.h"
#include "qel/analysis/detail/DataTable.h"
#include "qel/platform/SysUtils.h"
#include "qel/platform/System.h"
#include "qel/platform/detail/HugePages.h"

namespace qel {

using namespace detail;

namespace detail {

// Numbers start at 1, so the third column is "C-3". Growing and clearing a table both take their
// names from here and thus agree.
std::string DefaultColName(int32_t n) { return "C-" + std::to_string(n); }
std::string DefaultRowName(int32_t n) { return "R-" + std::to_string(n); }

}  // namespace detail

// ---- creation and destruction ----------------------------------------------------------

TDataTable::TDataTable(TComponent* AOwner) {
  // Both the table's and the matrix's memory errors leave the constructor as this one message.
  const auto failed = [this] { throw EQELDataTableError(ComponentMessage(this, "failed to initialize (out of memory)")); };
  detail::Entry(failed, [&] {
    JoinOwner(AOwner);
    try {
      FOwnedMatrix = std::make_unique<TMatrix>(nullptr);
      FNumericData = FOwnedMatrix.get();
      FNumericData->Resize(1, 1);
      FNumericData->Fill(0);
      ResizeArrays(1, 1, nullptr);
    } catch (const EQELDataTableError&) {
      failed();
    } catch (const EQELMatrixError&) {
      failed();
    }
    // Hooked up last, so that resizing and filling the matrix above do not call back into a table
    // whose arrays do not exist yet.
    Hook();
  });
}

// An adopted matrix belongs to someone else and lives on, so the hooks that point to this table
// must come off. This reads through FNumericData, hence the adopted matrix has to outlive the
// table or be replaced before it goes.
TDataTable::~TDataTable() {
  const detail::TNoCancel hold;
  if (FExtMatAssigned) {
    FNumericData->OnChange = nullptr;
    FNumericData->OnSortExchange = nullptr;
  }
  FOwnedMatrix.reset();
}

// The hooks carry the table's address. They have to be set again whenever FNumericData changes or
// the matrix has been given another's handlers, as Assign does.
void TDataTable::Hook() {
  FNumericData->OnChange = TMatrixChangeHook{this};
  FNumericData->OnSortExchange = TMatrixSortHook{this};
}

// Takes away just the change hook; the one for sort exchanges stays in place.
void TDataTable::Unhook() const { FNumericData->OnChange = nullptr; }

void TDataTable::RaiseNoMemory() const {
  throw EQELDataTableError(ComponentMessage(this, "not enough memory on heap"));
}

// ---- size ----------------------------------------------------------------------------------

namespace {
// Beyond this many bytes a table cannot be held on any machine we run on;
// refusing it up front keeps the size arithmetic far from overflow.
constexpr uint64_t MaxTableBytes = uint64_t{1} << 46;

// What a table of that size holds: values and states per cell, a name and an
// attribute per row, a name, an attribute and a scale record per column.
bool TableFits(int32_t NrCols, int32_t NrRows) {
  // The counts must not be negative, as the cast would turn them into huge numbers.
  const auto cols = static_cast<uint64_t>(NrCols), rows = static_cast<uint64_t>(NrRows);
  // Two 32-bit counts cannot overflow this product. Stopping at 2^42 cells here keeps the larger
  // sum below, at nine bytes a cell, far within 64 bits.
  if (cols * rows > MaxTableBytes / 16) return false;
  // One million cells take 9 MB for values and states; names, attributes and scale records come on
  // top.
  const uint64_t bytes = cols * rows * (sizeof(double) + 1) + rows * (sizeof(TDTNameStr) + sizeof(int32_t)) +
                         cols * (sizeof(TDTNameStr) + sizeof(int32_t) + sizeof(TVTypeSpec));
  uint64_t memory = 0, available;
  GetMemoryStatus(memory, available);  // a query that fails gives 0: no limit then
  return bytes <= MaxTableBytes && (memory == 0 || bytes <= memory);
}
}  // namespace

// Runs inside the callers' entries, which turn a failed allocation into the
// table's memory error.
void TDataTable::ResizeArrays(int32_t NrCols, int32_t NrRows, const std::function<void()>& BeforeCommit) {
  // The new arrays are built beside the old ones and swapped in at the end. Whatever throws before
  // the swaps leaves the table as it was, so new steps that can fail belong above them.
  if (!TableFits(NrCols, NrRows)) RaiseNoMemory();
  const uint64_t cells = static_cast<uint64_t>(NrCols) * static_cast<uint64_t>(NrRows);
  const int32_t oldCols = FNrOfCols, oldRows = FNrOfRows;
  std::vector<int32_t> colAtt, rowAtt;
  std::vector<TVTypeSpec> vType;
  std::vector<TDTNameStr> colName, rowName;
  std::vector<uint8_t> states;
  const int32_t keepCols = std::min(oldCols, NrCols), keepRows = std::min(oldRows, NrRows);
  colAtt.assign(FColAtt.begin(), FColAtt.begin() + keepCols);
  colAtt.resize(NrCols, 0);
  rowAtt.reserve(NrRows);
  AdviseHugePages(rowAtt.data(), sizeof(int32_t) * NrRows);
  rowAtt.assign(FRowAtt.begin(), FRowAtt.begin() + keepRows);
  rowAtt.resize(NrRows, 0);
  vType.assign(FVType.begin(), FVType.begin() + keepCols);
  vType.resize(NrCols);
  colName.assign(FColName.begin(), FColName.begin() + keepCols);
  colName.reserve(NrCols);
  // Columns that are kept retain their names; only added ones get a default.
  for (int32_t c = keepCols + 1; c <= NrCols; ++c) colName.push_back(DefaultColName(c));
  // Large arrays ask for huge pages before they are first written.
  rowName.reserve(NrRows);
  AdviseHugePages(rowName.data(), sizeof(TDTNameStr) * NrRows);
  rowName.assign(FRowName.begin(), FRowName.begin() + keepRows);
  for (int32_t r = keepRows + 1; r <= NrRows; ++r) rowName.push_back(DefaultRowName(r));
  states.reserve(cells);
  AdviseHugePages(states.data(), cells);
  states.assign(cells, 0);
  // States are stored column by column, so a new row count shifts every column but the first: from
  // 3 rows to 5, the second one moves from offset 3 to 5. The cells added keep the state 0.
  for (int32_t c = 0; c < keepCols; ++c)
    std::copy_n(FCState.begin() + static_cast<ptrdiff_t>(c) * oldRows, keepRows,
                states.begin() + static_cast<ptrdiff_t>(c) * NrRows);
  // The last step that may fail. Resize changes the matrix here, so that a refusal by the matrix
  // still finds the table's arrays and counts unchanged.
  if (BeforeCommit) BeforeCommit();
  FColAtt.swap(colAtt);
  FRowAtt.swap(rowAtt);
  FVType.swap(vType);
  FColName.swap(colName);
  FRowName.swap(rowName);
  FCState.swap(states);
  FNrOfCols = NrCols;
  FNrOfRows = NrRows;
}

void TDataTable::Resize(int32_t NrCols, int32_t NrRows) {
  detail::Entry(this, [&] {
    // Negative sizes count as zero, and zero columns or rows are a valid table.
    NrCols = std::max(NrCols, 0);
    NrRows = std::max(NrRows, 0);
    const int32_t oldCols = FNrOfCols, oldRows = FNrOfRows;
    if (NrCols == oldCols && NrRows == oldRows) return;
    {
      // The matrix reports its own resizing. With the hook active, FollowMatrix would see the
      // table's old counts and start a second ResizeArrays inside this one.
      THookPause pause(*this);
      ResizeArrays(NrCols, NrRows, [&] {
        try {
          FNumericData->Resize(NrCols, NrRows);
        } catch (const EQELMatrixError&) {
          RaiseNoMemory();
        }
      });
    }
    // The handler runs once the pause is over and sees matrix and arrays at their new size; the
    // old size is passed along for comparison.
    detail::CallApplication(OnResize, this, oldCols, oldRows, NrCols, NrRows);
  });
}

void TDataTable::Shrink(int32_t NrCols, int32_t NrRows) {
  const int32_t oldCols = FNrOfCols, oldRows = FNrOfRows;
  TMatrix& m = *FNumericData;
  // Cutting in place works only if neither count grows and the matrix has storage and the same
  // size as the table. Otherwise Resize does the work with fresh arrays.
  if (NrCols > oldCols || NrRows > oldRows || m.FNCol != oldCols || m.FNRow != oldRows || !m.FData) {
    Resize(NrCols, NrRows);
    return;
  }
  if (NrCols == oldCols && NrRows == oldRows) return;
  // The matrix keeps its storage, its columns where they are.
  m.Adopt(std::move(m.FData), NrCols, NrRows, m.FAllocCols, m.FAllocRows);
  // Closes up the states for the shorter columns. From 5 rows to 3, the second column moves from
  // offset 5 to 3 and the third from 10 to 6. Targets never lie behind their sources, so going
  // from front to back overwrites nothing still needed; a column may overlap its own target, hence
  // memmove.
  for (int32_t c = 1; c < NrCols; ++c)
    std::memmove(FCState.data() + static_cast<ptrdiff_t>(c) * NrRows,
                 FCState.data() + static_cast<ptrdiff_t>(c) * oldRows, static_cast<size_t>(NrRows));
  // Must follow the moves, which still read from the old length.
  FCState.resize(static_cast<size_t>(NrCols) * static_cast<size_t>(NrRows));
  FColAtt.resize(NrCols);
  FVType.resize(NrCols);
  FColName.resize(NrCols);
  FRowAtt.resize(NrRows);
  FRowName.resize(NrRows);
  FNrOfCols = NrCols;
  FNrOfRows = NrRows;
  // Storage that most of the matrix no longer uses goes back where it can.
  const int64_t used = int64_t{std::max(NrCols, 1)} * std::max(NrRows, 1);
  // With storage for 100 rows and 10 columns, a matrix of 500 cells or fewer moves to a smaller
  // block, while 501 stay where they are. An empty size counts as one cell.
  if (used <= int64_t{m.FAllocCols} * m.FAllocRows / 2) {
    try {
      TMatrix::TStorage data = m.Allocate(std::max(NrCols, 1), std::max(NrRows, 1), false);
      // Copied column by column because the old storage keeps its longer column stride, while the
      // new one has no gaps.
      for (int32_t c = 1; c <= NrCols; ++c)
        std::memcpy(data.get() + (int64_t{c} - 1) * std::max(NrRows, 1), m.Col(c), sizeof(double) * NrRows);
      // The old storage is given up only after the copy, since Col reads from it.
      m.Adopt(std::move(data), NrCols, NrRows, std::max(NrCols, 1), std::max(NrRows, 1));
    } catch (const EQELMatrixError&) {
      // none to be had: the matrix keeps its larger storage
    }
  }
  detail::CallApplication(OnResize, this, oldCols, oldRows, NrCols, NrRows);
}

namespace {
// Two zeros stand for the whole range. Other limits are clamped and put in order: with a count of
// 10, the pair 12 and 3 becomes 10 and 3, then 3 to 10.
void MakeValidRange(int32_t Count, int32_t& Low, int32_t& High) {
  if (Low == 0 && High == 0) {
    Low = 1;
    High = Count;
    return;
  }
  // An empty table gives 1 to 0, over which a loop does not run. This must come before the
  // clamping, because std::clamp needs a lower limit no greater than the upper one.
  if (Count < 1) {
    Low = 1;
    High = 0;
    return;
  }
  Low = std::clamp(Low, 1, Count);
  High = std::clamp(High, 1, Count);
  if (High < Low) std::swap(Low, High);
}
}  // namespace

void TDataTable::MakeValidColRange(int32_t& LowCol, int32_t& HighCol) const {
  MakeValidRange(FNrOfCols, LowCol, HighCol);
}

void TDataTable::MakeValidRowRange(int32_t& LowRow, int32_t& HighRow) const {
  MakeValidRange(FNrOfRows, LowRow, HighRow);
}

// ---- copying, adopting, clearing -----------------------------------------------------------

void TDataTable::Assign(const TPersistent* Source) {
  detail::Entry(this, [&] {
    const auto* src = dynamic_cast<const TDataTable*>(Source);
    if (!src) {
      TComponent::Assign(Source);
      return;
    }
    if (src == this) return;
    // Everything that can run out of memory is copied first, while this table is still untouched.
    // After the matrix has been assigned, the rest is swaps and plain values.
    std::string comment = src->FComment;
    std::vector<int32_t> colAtt = src->FColAtt, rowAtt = src->FRowAtt;
    std::vector<TVTypeSpec> vType = src->FVType;
    std::vector<TDTNameStr> colName = src->FColName, rowName = src->FRowName;
    std::vector<uint8_t> states = src->FCState;
    TNotifyEvent change = src->OnChange, setup = src->OnChangeSetup, names = src->OnChangeNames,
                 cellState = src->OnChangeCellState, attrib = src->OnChangeAttrib;
    TOnPercentDoneEvent percent = src->OnPercentDone;
    TDataTableResizeEvent resize = src->OnResize;
    TSortExchgEvent exchange = src->OnSortExchange;
    try {
      FNumericData->Assign(src->FNumericData);  // takes the source's hooks along: ours go back below
    } catch (const EQELMatrixError&) {
      // The hooks are set again on failure too, because the matrix may already hold the source's.
      Hook();
      RaiseNoMemory();
    }
    Hook();
    FComment.swap(comment);
    FColAtt.swap(colAtt);
    FRowAtt.swap(rowAtt);
    FVType.swap(vType);
    FColName.swap(colName);
    FRowName.swap(rowName);
    FCState.swap(states);
    FNrOfCols = src->FNrOfCols;
    FNrOfRows = src->FNrOfRows;
    FSortIncludeHd = src->FSortIncludeHd;
    // The source's event handlers replace those of this table, which are dropped along with the
    // local copies.
    OnChange.swap(change);
    OnChangeSetup.swap(setup);
    OnChangeNames.swap(names);
    OnChangeCellState.swap(cellState);
    OnChangeAttrib.swap(attrib);
    OnPercentDone.swap(percent);
    OnResize.swap(resize);
    OnSortExchange.swap(exchange);
  });
}

// Serves classes that do not know a data table but may be asked to take one; for anything else the
// inherited method decides.
void TDataTable::AssignTo(TPersistent* Dest) const {
  detail::Entry(this, [&] {
    if (auto* t = dynamic_cast<TDataTable*>(Dest)) {
      t->Assign(this);
      return;
    }
    TComponent::AssignTo(Dest);
  });
}

namespace {
// OnChange and OnChangeSetup, taken away for the life of an operation and
// put back on every way out.
struct TChangeHandlersAway {
  // The references must stay declared before the saved handlers, whose initializers read through
  // them in the order of declaration.
  TNotifyEvent& Change;
  TNotifyEvent& Setup;
  TNotifyEvent SavedChange = std::move(Change), SavedSetup = std::move(Setup);
  TChangeHandlersAway(TNotifyEvent& C, TNotifyEvent& S) : Change(C), Setup(S) {
    // A std::function that has been moved from is not certain to be empty, so the handlers are
    // cleared explicitly.
    Change = nullptr;
    Setup = nullptr;
  }
  ~TChangeHandlersAway() {
    Change = std::move(SavedChange);
    Setup = std::move(SavedSetup);
  }
};
}  // namespace

// Makes the table work on a matrix of the caller, who remains its owner. The arrays take on the
// matrix's size, a matrix owned so far is destroyed, and the change events follow when the switch
// is complete. A null pointer is ignored.
void TDataTable::AssignAnotherDataMatrix(TMatrix* NewDMat) {
  detail::Entry(this, [&] {
    if (!NewDMat) return;
    const int32_t oldCols = FNrOfCols, oldRows = FNrOfRows;
    {
      // Keeps OnChange and OnChangeSetup silent while table and matrix do not belong together yet;
      // the closing brace puts them back before the events below.
      const TChangeHandlersAway away(OnChange, OnChangeSetup);
      const int32_t nc = NewDMat->NrOfColumns(), nr = NewDMat->NrOfRows();
      if (nc != oldCols || nr != oldRows) {
        ResizeArrays(nc, nr, nullptr);  // the matrix in use so far keeps its size
        detail::CallApplication(OnResize, this, oldCols, oldRows, nc, nr);
      }
      // Passing the matrix already in use must skip this block, because the reset would destroy it
      // if the table owns it.
      if (NewDMat != FNumericData) {
        if (FExtMatAssigned) {
          // The matrix adopted earlier may live on, and its later changes must no longer reach
          // this table.
          FNumericData->OnChange = nullptr;
          FNumericData->OnSortExchange = nullptr;
        }
        FOwnedMatrix.reset();
        FNumericData = NewDMat;
        FExtMatAssigned = true;
      }
      Hook();
      // Changes the scale alone: labels stored for a column stay.
      for (TVTypeSpec& t : FVType) t.MScaleType = stInterval;
      // Called for each adoption, so old and new size can be equal here.
      detail::CallApplication(OnResize, this, oldCols, oldRows, FNrOfCols, FNrOfRows);
    }
    ChangedData();
    ChangedSetup();
    ChangedNames();
    ChangedAttrib();
    ChangedCellStates();
  });
}

// Resets the contents but not the size: names return to their defaults, and scales, labels,
// states, attributes and the comment are dropped.
void TDataTable::Clear() {
  detail::Entry(this, [&] {
    for (int32_t c = 1; c <= FNrOfCols; ++c) FColName[c - 1] = DefaultColName(c);
    for (int32_t r = 1; r <= FNrOfRows; ++r) FRowName[r - 1] = DefaultRowName(r);
    std::fill(FCState.begin(), FCState.end(), 0);
    std::fill(FColAtt.begin(), FColAtt.end(), 0);
    std::fill(FRowAtt.begin(), FRowAtt.end(), 0);
    for (TVTypeSpec& t : FVType) t = TVTypeSpec();
    FComment.clear();
    {
      // Filling with the hook active would report a change from within the operation;
      // MatrixChanged reports it after the pause.
      THookPause pause(*this);
      FNumericData->Fill(0);
    }
    MatrixChanged();
    ChangedNames();
    ChangedAttrib();
    ChangedCellStates();
    ChangedSetup();
  });
}

// ---- cells ---------------------------------------------------------------------------------

bool TDataTable::IsCategorical(int32_t c) const { return IsCategoricalScale(FVType[c - 1].MScaleType); }
// Like IsCategorical, this does no range check: c must lie between 1 and the number of columns.
bool TDataTable::IsNumeric(int32_t c) const { return IsNumericScale(FVType[c - 1].MScaleType); }

// Cells outside the table read as 0. In a categorical column the value is rounded on reading only,
// so a stored 2.5 stays 2.5 but reads as 2 under the usual rounding to even.
double TDataTable::Elem(int32_t ACol, int32_t ARow) const {
  if (!InTable(ACol, ARow)) return 0;
  const double x = FNumericData->GetVal(ACol, ARow);
  return IsCategorical(ACol) ? std::nearbyint(x) : x;
}

void TDataTable::SetElem(int32_t ACol, int32_t ARow, double Value) {
  detail::Entry(this, [&] { PutElem(ACol, ARow, Value); });
}

// Writing outside the table does nothing and raises no event. StoreValue reports through the
// matrix, and the FireChange here comes on top of that, independent of the hook.
void TDataTable::PutElem(int32_t ACol, int32_t ARow, double Value) {
  if (!InTable(ACol, ARow)) return;
  StoreValue(ACol, ARow, Value);
  FireChange();
}

void TDataTable::StoreValue(int32_t ACol, int32_t ARow, double Value) {
  TMatrix& m = *FNumericData;
  // The matrix's own sizes are tested, since they and not the table's counts decide which memory
  // the raw access below may touch.
  if (ACol < 1 || ACol > m.FNCol || ARow < 1 || ARow > m.FNRow) return;
  m.FData[m.Offset(ACol, ARow)] = Value;
  MatrixChanged();
}

void TDataTable::MatrixChanged() {
  // The target is null if OnChange is empty or holds some other handler. With the table's own hook
  // in place, the call goes straight to FollowMatrix.
  if (FNumericData->OnChange.target<TMatrixChangeHook>())
    FollowMatrix();
  else
    FNumericData->Changed();  // paused, or the application's own handler
}

// Brings the arrays into line when the matrix has changed its size on its own. No BeforeCommit is
// passed, as the matrix is already there. OnResize precedes OnChange, so a change handler finds
// the new size announced.
void TDataTable::FollowMatrix() {
  const int32_t nc = FNumericData->NrOfColumns(), nr = FNumericData->NrOfRows();
  if (nc != FNrOfCols || nr != FNrOfRows) {
    const int32_t oldCols = FNrOfCols, oldRows = FNrOfRows;
    ResizeArrays(nc, nr, nullptr);
    detail::CallApplication(OnResize, this, oldCols, oldRows, nc, nr);
  }
  FireChange();
}

TNominalIDStr TDataTable::ElemNominal(int32_t ACol, int32_t ARow) const {
  return detail::Entry(this, [&]() -> TNominalIDStr {
    if (!InTable(ACol, ARow) || !IsCategorical(ACol)) return {};
    const int64_t n = Round(FNumericData->GetVal(ACol, ARow));
    // A number from 1 to MaxNominalIDs selects a label slot and gives an empty text if that slot
    // is unused. Others, such as 0 or -3, are returned as digits.
    if (n >= 1 && n <= MaxNominalIDs) return std::string(SlotOf(FVType[ACol - 1], static_cast<int32_t>(n)));
    return std::string(Utf8Head(std::to_string(n), NominalIDLength));
  });
}

// Looks the label up regardless of case and, if it is new, puts it into the first free slot. The
// cell then holds the slot number: a label in slot 3 stores the value 3.
void TDataTable::SetElemNominal(int32_t ACol, int32_t ARow, std::string_view Value) {
  detail::Entry(this, [&] {
    if (!InTable(ACol, ARow)) return;
    // Cut before the search, as the stored labels are; a longer text would otherwise never find
    // its own entry again.
    Value = Utf8Head(Value, NominalIDLength);
    int32_t n = SlotOfLabel(ACol, Value, true);
    if (n == 0) {
      const TVTypeSpec& t = FVType[ACol - 1];
      // Slots freed by removing a label are used again, so slot numbers do not tell the order in
      // which labels were added.
      for (int32_t slot = 1; slot <= MaxNominalIDs && n == 0; ++slot)
        if (SlotOf(t, slot).empty()) n = slot;
      if (n == 0) throw EQELDataTableError(ComponentMessage(this, "number of available nominal values exceeded"));
      PutID(ACol, n, Value);
    }
    PutElem(ACol, ARow, n);
  });
}

uint8_t TDataTable::CellState(int32_t ACol, int32_t ARow) const {
  return InTable(ACol, ARow) ? FCState[StateIx(ACol, ARow)] : 0;
}

void TDataTable::SetCellState(int32_t ACol, int32_t ARow, uint8_t Value) {
  detail::Entry(this, [&] { PutCellState(ACol, ARow, Value); });
}

void TDataTable::PutCellState(int32_t ACol, int32_t ARow, uint8_t Value) {
  if (!InTable(ACol, ARow)) return;
  uint8_t& s = FCState[StateIx(ACol, ARow)];
  // Writing the state a cell already has raises no event, unlike the writers of names and
  // attributes, which report each valid call.
  if (s == Value) return;
  s = Value;
  detail::CallApplication(OnChangeCellState, this);
}

// Changes just the one bit and leaves the other flags and the cell's number alone. OnChange is
// raised even if the bit was already as wanted.
void TDataTable::SetIsEmpty(int32_t ACol, int32_t ARow, bool Value) {
  detail::Entry(this, [&] {
    const uint8_t s = CellState(ACol, ARow);
    PutCellState(ACol, ARow, Value ? s | csEmpty : s & ~csEmpty);
    ChangedData();
  });
}

void TDataTable::SetIsImputed(int32_t ACol, int32_t ARow, bool Value) {
  detail::Entry(this, [&] {
    const uint8_t s = CellState(ACol, ARow);
    PutCellState(ACol, ARow, Value ? s | csImputed : s & ~csImputed);
    ChangedData();
  });
}

// ---- comment, names, attributes ------------------------------------------------------------

void TDataTable::SetComment(std::string_view Value) {
  detail::Entry(this, [&] {
    FComment = RemoveControlChars(Value);
    ChangedSetup();
  });
}

TDTNameStr TDataTable::ColName(int32_t ColNr) const {
  return detail::Entry(this, [&] {
    return ColNr >= 1 && ColNr <= FNrOfCols ? FColName[ColNr - 1] : TDTNameStr();
  });
}

TDTNameStr TDataTable::RowName(int32_t RowNr) const {
  return detail::Entry(this, [&] {
    return RowNr >= 1 && RowNr <= FNrOfRows ? FRowName[RowNr - 1] : TDTNameStr();
  });
}

// The Set methods wrap their Put counterparts in an entry. The Put forms carry none of their own
// and are meant for code that already runs inside one.
void TDataTable::SetColName(int32_t ColNr, std::string_view HLine) {
  detail::Entry(this, [&] { PutColName(ColNr, HLine); });
}

void TDataTable::SetRowName(int32_t RowNr, std::string_view HLine) {
  detail::Entry(this, [&] { PutRowName(RowNr, HLine); });
}

void TDataTable::PutColName(int32_t ColNr, std::string_view HLine) {
  if (ColNr < 1 || ColNr > FNrOfCols) return;
  FColName[ColNr - 1] = Utf8Head(HLine, DTNameLength);
  detail::CallApplication(OnChangeNames, this);
}

void TDataTable::PutRowName(int32_t RowNr, std::string_view HLine) {
  if (RowNr < 1 || RowNr > FNrOfRows) return;
  FRowName[RowNr - 1] = Utf8Head(HLine, DTNameLength);
  detail::CallApplication(OnChangeNames, this);
}

namespace {
// Lengths are those of size(), so a UTF-8 letter of two bytes counts as two. Without names the
// result is 0.
int32_t LongestName(const std::vector<TDTNameStr>& Names) {
  size_t n = 0;
  for (const TDTNameStr& s : Names) n = std::max(n, s.size());
  return static_cast<int32_t>(n);
}

// Bits set in Mask come from Attrib, the others stay: a = 10, Attrib = 5 and Mask = 3 keep 8 and
// take 1, giving 9.
int32_t Masked(int32_t a, int32_t Attrib, uint32_t Mask) {
  return static_cast<int32_t>((static_cast<uint32_t>(a) & ~Mask) | (static_cast<uint32_t>(Attrib) & Mask));
}
}  // namespace

int32_t TDataTable::MaxColNameLength() const {
  return detail::Entry(this, [&] { return LongestName(FColName); });
}

int32_t TDataTable::MaxRowNameLength() const {
  return detail::Entry(this, [&] { return LongestName(FRowName); });
}

int32_t TDataTable::ColAttrib(int32_t ColNr) const {
  return ColNr >= 1 && ColNr <= FNrOfCols ? FColAtt[ColNr - 1] : 0;
}

int32_t TDataTable::RowAttrib(int32_t RowNr) const {
  return RowNr >= 1 && RowNr <= FNrOfRows ? FRowAtt[RowNr - 1] : 0;
}

void TDataTable::SetColAttrib(int32_t ColNr, int32_t Attrib) {
  detail::Entry(this, [&] { PutColAttrib(ColNr, Attrib); });
}

void TDataTable::SetRowAttrib(int32_t RowNr, int32_t Attrib) {
  detail::Entry(this, [&] { PutRowAttrib(RowNr, Attrib); });
}

void TDataTable::PutColAttrib(int32_t ColNr, int32_t Attrib) {
  if (ColNr < 1 || ColNr > FNrOfCols) return;
  FColAtt[ColNr - 1] = Attrib;
  detail::CallApplication(OnChangeAttrib, this);
}

void TDataTable::PutRowAttrib(int32_t RowNr, int32_t Attrib) {
  if (RowNr < 1 || RowNr > FNrOfRows) return;
  FRowAtt[RowNr - 1] = Attrib;
  detail::CallApplication(OnChangeAttrib, this);
}

// Sets all columns and raises a single event, where a loop over SetColAttrib would raise one per
// column.
void TDataTable::SetColAttributes(int32_t Attrib) {
  detail::Entry(this, [&] {
    std::fill(FColAtt.begin(), FColAtt.end(), Attrib);
    ChangedAttrib();
  });
}

void TDataTable::SetColAttributes(int32_t Attrib, uint32_t Mask) {
  detail::Entry(this, [&] {
    for (int32_t& a : FColAtt) a = Masked(a, Attrib, Mask);
    ChangedAttrib();
  });
}

void TDataTable::SetRowAttributes(int32_t Attrib) {
  detail::Entry(this, [&] {
    std::fill(FRowAtt.begin(), FRowAtt.end(), Attrib);
    ChangedAttrib();
  });
}

void TDataTable::SetRowAttributes(int32_t Attrib, uint32_t Mask) {
  detail::Entry(this, [&] {
    for (int32_t& a : FRowAtt) a = Masked(a, Attrib, Mask);
    ChangedAttrib();
  });
}

// ---- scales and labels ---------------------------------------------------------------------

TMScaleType TDataTable::MScaleType(int32_t ColNr) const {
  return ColNr >= 1 && ColNr <= FNrOfCols ? FVType[ColNr - 1].MScaleType : stUnknown;
}

void TDataTable::SetMScaleType(int32_t ColNr, TMScaleType Value) {
  detail::Entry(this, [&] { PutMScaleType(ColNr, Value); });
}

void TDataTable::PutMScaleType(int32_t ColNr, TMScaleType Value) {
  // Values beyond the last scale type are refused along with unknown columns. Labels survive a
  // change of scale.
  if (ColNr < 1 || ColNr > FNrOfCols || Value > stRatio) return;
  FVType[ColNr - 1].MScaleType = Value;
  detail::CallApplication(OnChangeSetup, this);
}

// Callers must have checked Col and Slot. A column has no label storage until its first label,
// which creates all MaxNominalIDs slots at once; removing a label from a column without any
// therefore allocates nothing.
void TDataTable::PutID(int32_t Col, int32_t Slot, std::string_view ID) {
  std::vector<TNominalIDStr>& ids = FVType[Col - 1].IDs;
  if (ids.empty()) {
    if (ID.empty()) return;
    ids.resize(MaxNominalIDs);
  }
  ids[Slot - 1] = Utf8Head(ID, NominalIDLength);
}

TNominalIDStr TDataTable::NominalID(int32_t ColIx, int32_t OrdVal) const {
  return detail::Entry(this, [&]() -> TNominalIDStr {
    if (ColIx < 1 || ColIx > FNrOfCols || OrdVal < 1 || OrdVal > MaxNominalIDs || !IsCategorical(ColIx)) return {};
    return std::string(SlotOf(FVType[ColIx - 1], OrdVal));
  });
}

// A new label needs a categorical column, but an empty one, which removes the entry, is accepted
// on any scale. OnChangeSetup follows for each valid index, whether or not a label was stored.
void TDataTable::SetNominalID(int32_t ColIx, int32_t OrdVal, std::string_view MScaleID) {
  detail::Entry(this, [&] {
    if (ColIx < 1 || ColIx > FNrOfCols || OrdVal < 1 || OrdVal > MaxNominalIDs) return;
    if (MScaleID.empty() || IsCategorical(ColIx)) PutID(ColIx, OrdVal, MScaleID);
    ChangedSetup();
  });
}

int32_t TDataTable::SlotOfLabel(int32_t Col, std::string_view ID, bool IgnoreCase) const {
  // Whole texts only: "Nominal:123" is no label "Nominal:12".  Labels never
  // hold more than the store, so a longer text finds none; the writers cut
  // their text as they store it before they look it up.
  if (Col < 1 || Col > FNrOfCols || ID.empty() || ID.size() > NominalIDLength || !IsCategorical(Col)) return 0;
  const TVTypeSpec& t = FVType[Col - 1];
  // The lowest matching slot wins. Slots start at 1, which leaves 0 free to mean that nothing was
  // found.
  for (int32_t slot = 1; slot <= MaxNominalIDs; ++slot) {
    const std::string_view label = SlotOf(t, slot);
    if (IgnoreCase ? SameText(label, ID) : label == ID) return slot;
  }
  return 0;
}

int32_t TDataTable::OrdinalOfNominalID(int32_t Col, std::string_view ID, bool IgnoreCase) const {
  return detail::Entry(this, [&] { return SlotOfLabel(Col, ID, IgnoreCase); });
}

// Returns the slot of a label that is already known without changing anything. SlotOfLabel finds
// nothing in a column that is not categorical, so there the label takes the first free slot and
// the column becomes stNominal. A full column or an unknown one gives 0, where SetElemNominal
// throws on a full column.
int32_t TDataTable::AddNominalID(int32_t Col, std::string_view MScaleID) {
  return detail::Entry(this, [&]() -> int32_t {
    if (Col < 1 || Col > FNrOfCols) return 0;
    MScaleID = Utf8Head(MScaleID, NominalIDLength);
    if (const int32_t found = SlotOfLabel(Col, MScaleID, true)) return found;
    TVTypeSpec& t = FVType[Col - 1];
    for (int32_t slot = 1; slot <= MaxNominalIDs; ++slot)
      if (SlotOf(t, slot).empty()) {
        // The label first: the scale changes only once it is stored.
        PutID(Col, slot, MScaleID);
        t.MScaleType = stNominal;
        ChangedSetup();
        return slot;
      }
    return 0;
  });
}

void TDataTable::ClearNominalIDs(int32_t Col) {
  detail::Entry(this, [&] {
    if (Col < 1 || Col > FNrOfCols) return;
    // Scale and cell values stay, so cells keep their slot numbers without a text.
    FVType[Col - 1].IDs.clear();
    ChangedSetup();
  });
}

// Counts labels, not the highest slot in use: with slots 1 and 4 filled the result is 2, so it is
// no limit for a loop over the slots.
int32_t TDataTable::CountNominalIDs(int32_t Col) const {
  return detail::Entry(this, [&]() -> int32_t {
    if (Col < 1 || Col > FNrOfCols) return 0;
    const std::vector<TNominalIDStr>& ids = FVType[Col - 1].IDs;
    return static_cast<int32_t>(
        std::count_if(ids.begin(), ids.end(), [](const std::string& s) { return !s.empty(); }));
  });
}

TIntArray TDataTable::ListOfCategorialVars() const {
  return detail::Entry(this, [&] {
    TIntArray cols;
    for (int32_t c = 1; c <= FNrOfCols; ++c)
      if (IsCategorical(c)) cols.push_back(c);
    return cols;
  });
}

// ---- events --------------------------------------------------------------------------------

// Each event runs the application's code: the entry holds the library's
// cancellation off around it, and the code itself runs with the
// application's own (CallApplication).
void TDataTable::FireChange() {
  // The library's own learner hook is called directly; any other handler is application code and
  // goes through CallApplication.
  if (const auto* learner = OnChange.target<TLearnerChangeHook>())
    (*learner)(this);
  else
    detail::CallApplication(OnChange, this);
}

void TDataTable::ChangedData() {
  detail::Entry(this, [&] { FireChange(); });
}

void TDataTable::ChangedSetup() {
  detail::Entry(this, [&] { detail::CallApplication(OnChangeSetup, this); });
}

void TDataTable::ChangedNames() {
  detail::Entry(this, [&] { detail::CallApplication(OnChangeNames, this); });
}

void TDataTable::ChangedAttrib() {
  detail::Entry(this, [&] { detail::CallApplication(OnChangeAttrib, this); });
}

void TDataTable::ChangedCellStates() {
  detail::Entry(this, [&] { detail::CallApplication(OnChangeCellState, this); });
}

// The sender is ignored because FollowMatrix looks at the matrix the table holds now. The entry is
// needed as this can be called from outside the table's own methods.
void TDataTable::DataHasChanged(TObject* /*Sender*/) {
  detail::Entry(this, [&] { FollowMatrix(); });
}

// Passes progress on with the table as sender, so a handler sees the table and not the object that
// did the work.
void TDataTable::PercDone(TObject* /*Sender*/, int32_t PercentDone) {
  detail::Entry(this, [&] { detail::CallApplication(OnPercentDone, this, PercentDone); });
}

}  // namespace qel
