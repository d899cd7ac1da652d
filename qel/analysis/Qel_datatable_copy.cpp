// Data table: copies to and from arrays, vectors and other tables, the long
// format, markings and the category scan.

#include <algorithm>
#include <memory>
#include <string>

#include "qel/analysis/Qel_datatable.h"
#include "qel/analysis/detail/DataTable.h"
#include "qel/analysis/detail/NoMemory.h"
#include "qel/numerics/Qel_matrix.h"
#include "qel/numerics/Qel_vector.h"
#include "qel/platform/SysUtils.h"
#include "qel/platform/System.h"
#include "qel/platform/detail/NoCancel.h"
#include "qel/core/detail/Entry.h"

namespace qel {

namespace {

// Moves cell values, cell state bytes and table descriptions between a data table and arrays,
// vectors or other tables, and queries or edits the state bytes in bulk. Columns and rows are
// counted from 1 while arrays are indexed from 0, so the loops shift by one. Operations that
// rebuild or overwrite a table first copy what they still need from the source, then write with
// the change handlers taken away or the hook paused, and report the change only after the handlers
// are back. The state byte of a cell lies in FCState at StateIx(column, row); the two marks are
// its bits 0x40 and 0x80.
constexpr uint8_t kMarkA = 0x40, kMarkB = 0x80;

// The five change handlers, taken away for the life of an operation and put back.
struct THandlersAway {
  TDataTable& T;
  TNotifyEvent Change, Setup, Names, Attrib, States;
  explicit THandlersAway(TDataTable& t)
      : T(t), Change(std::move(t.OnChange)), Setup(std::move(t.OnChangeSetup)), Names(std::move(t.OnChangeNames)),
        Attrib(std::move(t.OnChangeAttrib)), States(std::move(t.OnChangeCellState)) {
    // Moving from a handler does not promise to leave it empty, so each one is cleared explicitly.
    T.OnChange = T.OnChangeSetup = T.OnChangeNames = T.OnChangeAttrib = T.OnChangeCellState = nullptr;
  }
  // Runs on an exception too. A handler assigned to the table in the meantime is overwritten by
  // the saved one.
  ~THandlersAway() {
    T.OnChange = std::move(Change);
    T.OnChangeSetup = std::move(Setup);
    T.OnChangeNames = std::move(Names);
    T.OnChangeAttrib = std::move(Attrib);
    T.OnChangeCellState = std::move(States);
  }
};

}  // namespace

// ---- arrays -----------------------------------------------------------------------------

int32_t TDataTable::CopyDataColumnToArray(int32_t Col, TDoubleArray& DstArray) const {
  // The array gets exactly one element per row, whatever its former length. A column out of range
  // gives -1 and leaves the array as it was.
  return detail::Entry(this, [&]() -> int32_t {
    if (Col < 1 || Col > FNrOfCols) return -1;
    DstArray.resize(static_cast<size_t>(FNrOfRows));
    for (int32_t r = 1; r <= FNrOfRows; ++r) DstArray[static_cast<size_t>(r - 1)] = FNumericData->GetVal(Col, r);
    return 0;
  });
}

int32_t TDataTable::CopyDataRowToArray(int32_t Row, TDoubleArray& DstArray) const {
  return detail::Entry(this, [&]() -> int32_t {
    if (Row < 1 || Row > FNrOfRows) return -1;
    DstArray.resize(static_cast<size_t>(FNrOfCols));
    for (int32_t c = 1; c <= FNrOfCols; ++c) DstArray[static_cast<size_t>(c - 1)] = FNumericData->GetVal(c, Row);
    return 0;
  });
}

// Copies as far as both sides reach: with 10 rows and 4 source values, rows 1 to 4 are stored and
// 5 to 10 keep their values. A length that does not match still returns 0; only a bad column gives
// -1.
int32_t TDataTable::CopyDataColumnFromArray(int32_t Col, std::span<const double> SrcArray) {
  return detail::Entry(this, [&]() -> int32_t {
    if (Col < 1 || Col > FNrOfCols) return -1;
    const auto n = static_cast<int32_t>(std::min<size_t>(static_cast<size_t>(FNrOfRows), SrcArray.size()));
    for (int32_t r = 1; r <= n; ++r) StoreValue(Col, r, SrcArray[static_cast<size_t>(r - 1)]);
    return 0;
  });
}

int32_t TDataTable::CopyDataRowFromArray(int32_t Row, std::span<const double> SrcArray) {
  return detail::Entry(this, [&]() -> int32_t {
    if (Row < 1 || Row > FNrOfRows) return -1;
    const auto n = static_cast<int32_t>(std::min<size_t>(static_cast<size_t>(FNrOfCols), SrcArray.size()));
    for (int32_t c = 1; c <= n; ++c) StoreValue(c, Row, SrcArray[static_cast<size_t>(c - 1)]);
    return 0;
  });
}

// The outer index is the column, the inner one the row, the same layout CopyDataFromArray reads.
// Former contents of the array are discarded.
void TDataTable::CopyDataToArray(TDouble2DArray& DstArray) const {
  detail::Entry(this, [&] {
    DstArray.assign(static_cast<size_t>(FNrOfCols), TDoubleArray(static_cast<size_t>(FNrOfRows)));
    for (int32_t c = 1; c <= FNrOfCols; ++c)
      for (int32_t r = 1; r <= FNrOfRows; ++r)
        DstArray[static_cast<size_t>(c - 1)][static_cast<size_t>(r - 1)] = FNumericData->GetVal(c, r);
  });
}

namespace {

// The overlapping block: as many rows as the first inner array holds, each
// inner array read only as far as it goes (a shorter one is not read past its end).
template <class Array2D, class SetFn>
int32_t CopyFrom2D(const Array2D& Src, int32_t Cols, int32_t Rows, SetFn Set) {
  // There is nothing to copy here, and Src[0] may not even exist. The result is 0 only if the
  // table has no rows and as many columns as the source has inner arrays.
  if (Src.empty() || Src[0].empty()) return Src.size() == static_cast<size_t>(Cols) && Rows == 0 ? 0 : -1;
  const auto cols = static_cast<int32_t>(std::min<size_t>(static_cast<size_t>(Cols), Src.size()));
  const auto rows = static_cast<int32_t>(std::min<size_t>(static_cast<size_t>(Rows), Src[0].size()));
  for (int32_t c = 1; c <= cols; ++c) {
    const auto& col = Src[static_cast<size_t>(c - 1)];
    const auto n = static_cast<int32_t>(std::min<size_t>(static_cast<size_t>(rows), col.size()));
    for (int32_t r = 1; r <= n; ++r) Set(c, r, static_cast<double>(col[static_cast<size_t>(r - 1)]));
  }
  // A result of -1 does not mean that nothing was copied: a source of 3 columns by 5 rows given to
  // a table of 2 by 4 fills all 8 cells and still returns -1. Of the inner arrays only the first
  // one's length counts here.
  return Src.size() == static_cast<size_t>(Cols) && Src[0].size() == static_cast<size_t>(Rows) ? 0 : -1;
}

}  // namespace

int32_t TDataTable::CopyDataFromArray(const TDouble2DArray& SrcArray) {
  return detail::Entry(this, [&]() -> int32_t {
    return CopyFrom2D(SrcArray, FNrOfCols, FNrOfRows, [this](int32_t c, int32_t r, double v) { StoreValue(c, r, v); });
  });
}

int32_t TDataTable::CopyDataFromArray(const TInt2DArray& SrcArray) {
  return detail::Entry(this, [&]() -> int32_t {
    return CopyFrom2D(SrcArray, FNrOfCols, FNrOfRows, [this](int32_t c, int32_t r, double v) { StoreValue(c, r, v); });
  });
}

// Collects the values column by column, from the top row down in each. Cells with a csNotValid bit
// are left out first, whatever CellState says; of the rest, 0xFF takes all and another value those
// sharing at least one bit with it. Returns the number of values taken.
int32_t TDataTable::CopyCellsToVector(int32_t LowCol, int32_t LowRow, int32_t HighCol, int32_t HighRow,
                                      uint8_t CellState, TVector* DestVect) const {
  return detail::Entry(this, [&]() -> int32_t {
    if (!DestVect) return 0;
    MakeValidColRange(LowCol, HighCol);
    MakeValidRowRange(LowRow, HighRow);
    // The first factor is 64 bits wide, so the product of two large ranges cannot overflow.
    const int64_t cells = int64_t{HighCol - LowCol + 1} * (HighRow - LowRow + 1);
    if (cells <= 0 || FNrOfCols == 0 || FNrOfRows == 0) return 0;
    // The vector is sized for the full block and cut afterwards: a block of 2 by 3 with two cells
    // rejected starts at 6 and ends at 4. As a block without hits leaves the size at 6, callers
    // must go by the returned count.
    DestVect->SetVecSize(static_cast<int32_t>(std::min<int64_t>(cells, INT32_MAX)));
    int32_t k = 0;
    for (int32_t c = LowCol; c <= HighCol; ++c)
      for (int32_t r = LowRow; r <= HighRow; ++r) {
        const uint8_t s = FCState[StateIx(c, r)];
        if (s & detail::csNotValid) continue;
        if (CellState != 0xFF && !(s & CellState)) continue;
        DestVect->SetVal(++k, FNumericData->GetVal(c, r));
      }
    DestVect->SetVecSize(k);  // 0 is ignored: the vector keeps the block's size
    return k;
  });
}

// ---- tables -----------------------------------------------------------------------------

void TDataTable::CopyContentsFrom(const TDataTable& ExtTab) {
  detail::Entry(this, [&] {
    // Besides saving work, this keeps a self-copy from raising events.
    if (&ExtTab == this) return;
    // Resize overwrites both numbers, and OnResize at the end still has to report them.
    const int32_t oldCols = FNrOfCols, oldRows = FNrOfRows;
    // Everything that takes storage first: once the table has its size it
    // only takes what was made here.
    std::string comment = ExtTab.FComment;
    std::vector<TDTNameStr> colName = ExtTab.FColName, rowName = ExtTab.FRowName;
    std::vector<TVTypeSpec> vType = ExtTab.FVType;
    // Only the local copy is trimmed; ExtTab keeps its IDs.
    for (TVTypeSpec& t : vType)
      if (!detail::IsCategoricalScale(t.MScaleType)) t.IDs.clear();
    std::vector<uint8_t> states = ExtTab.FCState;
    {
      THandlersAway away(*this);
      // The last step that needs storage, so it comes before the swaps: if it fails, names, types
      // and states have not yet been exchanged.
      Resize(ExtTab.FNrOfCols, ExtTab.FNrOfRows);
      THookPause pause(*this);
      FComment.swap(comment);
      FColName.swap(colName);
      FRowName.swap(rowName);
      FVType.swap(vType);
      FColAtt = ExtTab.FColAtt;  // as long as the table's now: no storage taken
      FRowAtt = ExtTab.FRowAtt;
      FCState.swap(states);
      for (int32_t c = 1; c <= FNrOfCols; ++c)
        for (int32_t r = 1; r <= FNrOfRows; ++r) FNumericData->SetVal(c, r, ExtTab.Elem(c, r));
    }
    // The inner block has ended, so the handlers are back and see the finished table, never a
    // half-filled one.
    ChangedData();
    ChangedCellStates();
    ChangedSetup();
    ChangedNames();
    ChangedAttrib();
    detail::CallApplication(OnResize, this, oldCols, oldRows, ExtTab.FNrOfCols, ExtTab.FNrOfRows);
  });
}

bool TDataTable::CopyCellStatesFrom(const TDataTable& ExtTab) {
  return detail::Entry(this, [&]() -> bool {
    if (ExtTab.FNrOfCols != FNrOfCols || ExtTab.FNrOfRows != FNrOfRows) return false;
    // The sizes were found equal, so FCState keeps the length that StateIx relies on. A copy from
    // the table itself changes nothing but still raises the event.
    if (&ExtTab != this) FCState = ExtTab.FCState;
    ChangedCellStates();
    return true;
  });
}

void TDataTable::CopyFrom(const TDataTable* ExtTab, int32_t SourceColLo, int32_t SourceRowLo, int32_t SourceColHi,
                          int32_t SourceRowHi, int32_t DestCol, int32_t DestRow) {
  detail::Entry(this, [&] {
    if (!ExtTab) return;
    // Pulls both limits into 1..n and puts them in order: 9 and 3 in a table of 5 columns become 5
    // and 3, then 3 to 5. A range wholly outside ends up on the nearest edge, so 8 to 12 copies
    // column 5. The destination is not shifted to match.
    auto clamp = [](int32_t& lo, int32_t& hi, int32_t n) {
      lo = std::min(std::max(lo, 1), n);
      hi = std::min(std::max(hi, 1), n);
      if (lo > hi) std::swap(lo, hi);
    };
    clamp(SourceColLo, SourceColHi, ExtTab->FNrOfCols);
    clamp(SourceRowLo, SourceRowHi, ExtTab->FNrOfRows);
    // For an empty source the clamp yields 0 to 0, which would count as one cell below, so it has
    // to be caught here.
    if (ExtTab->FNrOfCols < 1 || ExtTab->FNrOfRows < 1) return;
    // The block is read first, so that a copy within one table cannot read
    // cells it has already overwritten.
    const int32_t nc = SourceColHi - SourceColLo + 1, nr = SourceRowHi - SourceRowLo + 1;
    std::vector<double> values(static_cast<size_t>(nc) * static_cast<size_t>(nr));
    std::vector<uint8_t> states(values.size());
    for (int32_t c = 0; c < nc; ++c)
      for (int32_t r = 0; r < nr; ++r) {
        // Column by column, and the writing loop must use the same formula: with nr = 4, c = 2 and
        // r = 1 give k = 9.
        const size_t k = static_cast<size_t>(c) * static_cast<size_t>(nr) + static_cast<size_t>(r);
        values[k] = ExtTab->Elem(SourceColLo + c, SourceRowLo + r);
        states[k] = ExtTab->CellState(SourceColLo + c, SourceRowLo + r);
      }
    {
      THandlersAway away(*this);
      THookPause pause(*this);
      for (int32_t c = 0; c < nc; ++c)
        for (int32_t r = 0; r < nr; ++r) {
          // Computed in 64 bits, as DestCol or DestRow near the integer limit would overflow.
          // Cells falling outside are dropped and the table does not grow: with DestCol = 0 the
          // first source column is lost and the second lands in column 1.
          const int64_t tc = int64_t{DestCol} + c, tr = int64_t{DestRow} + r;
          if (tc < 1 || tc > FNrOfCols || tr < 1 || tr > FNrOfRows) continue;
          const size_t k = static_cast<size_t>(c) * static_cast<size_t>(nr) + static_cast<size_t>(r);
          PutElem(static_cast<int32_t>(tc), static_cast<int32_t>(tr), values[k]);
          PutCellState(static_cast<int32_t>(tc), static_cast<int32_t>(tr), states[k]);
        }
    }
    ChangedData();
    ChangedCellStates();
  });
}

// Turns the table into one row per former cell, with the value in the last column. The optional
// columns before it hold the source column as a category and the column and row numbers. OnChange
// is silent during the rebuild and is raised once at the end.
void TDataTable::Serialize(bool ColHeadsAsVar, bool IncludeColRowNumbers) {
  detail::Entry(this, [&] {
    {
      // OnChange comes back on every way out, a cancellation acting in
      // another event included.
      struct TChangeAway {
        TNotifyEvent& Event;
        // Initialised before the constructor body runs, so the handler is saved before Event is
        // cleared.
        TNotifyEvent Saved = std::move(Event);
        explicit TChangeAway(TNotifyEvent& E) : Event(E) { Event = nullptr; }
        ~TChangeAway() { Event = std::move(Saved); }
      } away(OnChange);
      // Must be read before Resize, while the source columns still exist.
      const TMScaleType dataScale = FindHighestMLevel(0, 0);
      auto former = std::make_unique<TDataTable>(nullptr);
      former->Assign(this);
      // A lack of memory on the way (the row names are copies) gives the
      // table its former contents back.
      struct TUndo {
        // Declared after former and away, so it is destroyed before them: the copy still exists
        // when it is restored, and OnChange is still silent.
        TDataTable& T;
        TDataTable& Former;
        bool Done = false;
        ~TUndo() {
          if (!Done) T.Restore(Former);
        }
      } undo{*this, *former};
      const int32_t C = FNrOfCols, R = FNrOfRows;
      // With both options q is 4: category, column number, row number, data. With the numbers
      // alone q is 3, and q - 2 and q - 1 are columns 1 and 2.
      const int32_t q = 1 + (ColHeadsAsVar ? 1 : 0) + (IncludeColRowNumbers ? 2 : 0);
      const int64_t rows = int64_t{C} * R;
      // Row numbers are 32-bit: 50000 by 50000 cells would need 2500000000 rows. Once this has
      // passed, k below cannot overflow either.
      if (rows > INT32_MAX) RaiseNoMemory();
      Resize(q, static_cast<int32_t>(rows));
      if (ColHeadsAsVar) {
        ClearNominalIDs(1);
        for (int32_t c = 1; c <= C; ++c) {
          // The leading number keeps columns of the same name apart after the cut to 10: column 12
          // named Temperature becomes 12:Tempera. Labels are added in column order, matching the
          // value c stored in column 1.
          std::string label = std::to_string(c) + ":" + former->FColName[static_cast<size_t>(c - 1)];
          AddNominalID(1, Utf8Head(label, 10));
        }
        PutColName(1, "(column)");
      }
      if (IncludeColRowNumbers) {
        PutColName(q - 2, "(col. index)");
        PutColName(q - 1, "(row index)");
      }
      PutColName(q, "(data)");
      PutMScaleType(q, dataScale);
      // OnChange is away: the matrix's hook would tell nobody.
      THookPause pause(*this);
      for (int32_t c = 1; c <= C; ++c)
        for (int32_t r = 1; r <= R; ++r) {
          // With R = 4, column 2 and row 3 go to row 7. Name and attribute of a source row are
          // repeated for each source column, while the cell state goes to the data column only.
          const int32_t k = (c - 1) * R + r;
          if (ColHeadsAsVar) FNumericData->SetVal(1, k, c);
          if (IncludeColRowNumbers) {
            FNumericData->SetVal(q - 1, k, r);
            FNumericData->SetVal(q - 2, k, c);
          }
          FNumericData->SetVal(q, k, former->Elem(c, r));
          PutRowName(k, former->FRowName[static_cast<size_t>(r - 1)]);
          PutRowAttrib(k, former->RowAttrib(r));
          PutCellState(q, k, former->CellState(c, r));
        }
      // Set only after the last write; any earlier exit by exception makes undo restore the former
      // contents.
      undo.Done = true;
    }
    ChangedData();
  });
}

// ---- markings ---------------------------------------------------------------------------

void TDataTable::SetAllCellStates(uint8_t CellState) {
  detail::Entry(this, [&] {
    // Replaces the full byte, so bits other than the marks are overwritten too.
    std::fill(FCState.begin(), FCState.end(), CellState);
    ChangedCellStates();
  });
}

void TDataTable::UnmarkAllCells() {
  detail::Entry(this, [&] {
    // Clears just the two marks: 0xC1 becomes 0x01.
    for (uint8_t& s : FCState) s &= static_cast<uint8_t>(~(kMarkA | kMarkB));
    ChangedCellStates();
  });
}

void TDataTable::InvertCellStates(uint8_t StateMask) {
  detail::Entry(this, [&] {
    // Bits outside the mask stay, and a second call with the same mask restores the former states.
    for (uint8_t& s : FCState) s ^= StateMask;
    ChangedCellStates();
  });
}

void TDataTable::ExchangeMarkings() {
  detail::Entry(this, [&] {
    for (uint8_t& s : FCState) {
      const uint8_t a = s & kMarkA, b = s & kMarkB;
      // Both marks were read before the byte is rewritten, so neither is lost: 0x41 becomes 0x81,
      // and a cell with both or neither stays as it is.
      s = static_cast<uint8_t>((s & ~(kMarkA | kMarkB)) | (a ? kMarkB : 0) | (b ? kMarkA : 0));
    }
    ChangedCellStates();
  });
}

// One shared bit with StateMask is enough, and a mask of 0 matches no cell. Returns the number of
// cells filled; ChangedData is called only if there were some.
int32_t TDataTable::FillMarkedCells(double Value, uint8_t StateMask) {
  return detail::Entry(this, [&]() -> int32_t {
    int32_t n = 0;
    for (int32_t c = 1; c <= FNrOfCols; ++c)
      for (int32_t r = 1; r <= FNrOfRows; ++r)
        if (FCState[StateIx(c, r)] & StateMask) {
          StoreValue(c, r, Value);
          ++n;
        }
    if (n > 0) ChangedData();
    return n;
  });
}

// Stops at the first cell that shares a bit with CellState, so a CellState of 0 gives false.
bool TDataTable::IfAnyCellHasCellState(int32_t LowCol, int32_t LowRow, int32_t HighCol, int32_t HighRow,
                                       uint8_t CellState) const {
  return detail::Entry(this, [&]() -> bool {
    if (FNrOfCols == 0 || FNrOfRows == 0) return false;
    MakeValidColRange(LowCol, HighCol);
    MakeValidRowRange(LowRow, HighRow);
    for (int32_t c = LowCol; c <= HighCol; ++c)
      for (int32_t r = LowRow; r <= HighRow; ++r)
        if (FCState[StateIx(c, r)] & CellState) return true;
    return false;
  });
}

int32_t TDataTable::CountMarkedCellsInRow(int32_t Row, uint8_t StateMask) const {
  return detail::Entry(this, [&]() -> int32_t {
    if (Row < 1 || Row > FNrOfRows) return 0;
    int32_t n = 0;
    // The comparison turns the masked bits into 0 or 1, so a cell carrying both marks counts once
    // for a mask of 0xC0.
    for (int32_t c = 1; c <= FNrOfCols; ++c) n += (FCState[StateIx(c, Row)] & StateMask) != 0;
    return n;
  });
}

int32_t TDataTable::CountMarkedCellsInColumn(int32_t Col, uint8_t StateMask) const {
  return detail::Entry(this, [&]() -> int32_t {
    if (Col < 1 || Col > FNrOfCols) return 0;
    int32_t n = 0;
    for (int32_t r = 1; r <= FNrOfRows; ++r) n += (FCState[StateIx(Col, r)] & StateMask) != 0;
    return n;
  });
}

// Counts how often each category from 1 to 150 occurs; a value of 7 raises OrdList[6]. Returns how
// many values lay outside, such as 0 or 151, or -1 for a bad column. A column that is not
// categorical gives 0 with OrdList untouched, so 0 alone does not show that the list was filled.
int32_t TDataTable::ScanForCatValues(int32_t ACol, int32_t LowRow, int32_t HighRow, TIntArray& OrdList) const {
  return detail::Entry(this, [&]() -> int32_t {
    if (ACol < 1 || ACol > FNrOfCols) return -1;
    if (!detail::IsCategoricalScale(MScaleType(ACol))) return 0;
    MakeValidRowRange(LowRow, HighRow);
    OrdList.assign(150, 0);
    int32_t outside = 0;
    // The row count is tested as well, so an empty table is never read whatever range was asked
    // for.
    for (int32_t r = LowRow; r <= HighRow && FNrOfRows > 0; ++r) {
      const int64_t v = Round<int64_t>(FNumericData->GetVal(ACol, r));
      if (v >= 1 && v <= 150)
        ++OrdList[static_cast<size_t>(v - 1)];
      else
        ++outside;
    }
    return outside;
  });
}

}  // namespace qel
