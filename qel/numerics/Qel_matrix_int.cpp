// TIntMatrix: the two storage forms and switching between them, element
// access, size, structure, copies, fills, searches and the checksum text.
//
// The public routines run through the entry (core/detail/Entry.h), with the
// matrix's "not enough memory on heap" as their answer to a lack of
// storage; the accessors (GetVal, Entry, a dense SetVal's store) and the
// private helpers, which run only inside such routines, do not.
#include <algorithm>
#include <cstdlib>
#include <limits>
#include <new>
#include <stdexcept>

#include "qel/core/Qel_univconst.h"
#include "qel/platform/detail/NoCancel.h"
#include "qel/core/detail/Entry.h"
#include "qel/numerics/detail/NoMemory.h"
#include "qel/numerics/Qel_matrix.h"
#include "qel/numerics/detail/Matrix.h"

namespace qel {

namespace {
// An empty list pairs this low bound with a high bound of 1. The first entry then sets both
// through min and max, and low above high makes GetVal's box test fail for each cell.
constexpr int32_t EmptyLow = 2147483647;

// The order of the sparse list: by column, then by row.
bool EntryBefore(const TSpMatElemInt& a, const TSpMatElemInt& b) {
  // Column 2, row 9 comes before column 3, row 1. SparseLowerBound searches by this order, so
  // whatever changes the list has to keep it.
  return a.colidx != b.colidx ? a.colidx < b.colidx : a.rowidx < b.rowidx;
}
}  // namespace

TIntMatrix::TIntMatrix(TComponent* AOwner) {
  detail::Entry(this, [&] {
    JoinOwner(AOwner);
    FMat = NewDense(1, 1);
    FNCol = FNRow = 1;
  });
}

TIntMatrix::TIntMatrix(TComponent* AOwner, TSparse Sparse) {
  detail::Entry(this, [&] {
    JoinOwner(AOwner);
    FIsSparse = true;
    // At least 1, because SparsePut enlarges a full list by this step and needs one free slot to
    // come out of it.
    FAllocBy = std::max(Sparse.AllocBy, 1);
    SparseReserve(FAllocBy);
  });
}

TIntMatrix::~TIntMatrix() {
  const detail::TNoCancel hold;
  std::vector<int32_t>().swap(FMat);
  std::vector<TSpMatElemInt>().swap(SpMat);
}

void TIntMatrix::RaiseNoMemory() const {
  throw EQELMatrixError(ComponentMessage(this, "not enough memory on heap"));
}

// The allocators raise the matrix's own error, also for the file readers
// that call them.
std::vector<int32_t> TIntMatrix::NewDense(int64_t Cols, int64_t Rows) const {
  // Each count is raised to at least 1, so an empty matrix still owns storage: 0 columns by 5 rows
  // gets 5 cells. It also leaves a result of 0 free to mean that the count was refused.
  const uint64_t n = detail::CheckedCount({std::max<int64_t>(Cols, 1), std::max<int64_t>(Rows, 1)}, 4);
  if (n == 0) RaiseNoMemory();
  try {
    return std::vector<int32_t>(n, 0);
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
  RaiseNoMemory();
}

void TIntMatrix::SparseReserve(int64_t Count) {
  // The vector's size is the number of slots, while FSparseNumElem says how many are in use. This
  // routine only adds slots and leaves the entries and their count alone.
  if (Count <= static_cast<int64_t>(SpMat.size())) return;
  // Entries are counted and indexed with int32_t, so a longer list could not be addressed.
  if (Count > std::numeric_limits<int32_t>::max()) RaiseNoMemory();
  try {
    SpMat.resize(static_cast<size_t>(Count));
  } catch (const std::bad_alloc&) {
    RaiseNoMemory();
  } catch (const std::length_error&) {
    RaiseNoMemory();
  }
}

// Takes over Other's contents without copying elements: the counts are assigned and the two
// vectors swapped. Other ends up with this matrix's old storage beside its own unchanged counts,
// so its cells are not to be read afterwards. No change event is raised here.
void TIntMatrix::Adopt(TIntMatrix& Other) {
  FNCol = Other.FNCol;
  FNRow = Other.FNRow;
  FIsSparse = Other.FIsSparse;
  FMat.swap(Other.FMat);
  FAllocRows = Other.FAllocRows;
  FAllocBy = Other.FAllocBy;
  FSparseNumElem = Other.FSparseNumElem;
  FSparseLowCol = Other.FSparseLowCol;
  FSparseHighCol = Other.FSparseHighCol;
  FSparseLowRow = Other.FSparseLowRow;
  FSparseHighRow = Other.FSparseHighRow;
  SpMat.swap(Other.SpMat);
}

TSpMatElemInt TIntMatrix::Entry(int32_t k) const {
  // k counts from 1. A dense matrix or an index outside the entries in use gives all zeros, which
  // no stored entry can be mistaken for, as stored columns and rows start at 1.
  if (!FIsSparse || k < 1 || k > FSparseNumElem) return {0, 0, 0};
  return SpMat[k - 1];
}

// ---- form ------------------------------------------------------------------------------

void TIntMatrix::SparseToArray() {
  detail::Entry(this, [&] {
    if (!FIsSparse) return;
    // The counts hold every entry (an empty 0 x 0 matrix becomes 1 x 1).
    const int32_t cols = std::max(FNCol, FSparseHighCol), rows = std::max(FNRow, FSparseHighRow);
    // Allocated before any member changes, so a matrix that runs out of memory here stays sparse
    // and whole.
    std::vector<int32_t> dense = NewDense(cols, rows);
    for (int32_t k = 0; k < FSparseNumElem; ++k) {
      const TSpMatElemInt& e = SpMat[k];
      // Columns lie one after the other, rows cells apart: with 3 rows, the entry at column 2, row
      // 3 goes to index 1 * 3 + 2 = 5. Cells without an entry keep the zero from NewDense.
      dense[static_cast<size_t>(e.colidx - 1) * rows + (e.rowidx - 1)] = e.value;
    }
    FMat.swap(dense);
    // The column spacing has to change together with FMat, since later cell addresses depend on
    // both.
    FAllocRows = rows;
    FNCol = cols;
    FNRow = rows;
    std::vector<TSpMatElemInt>().swap(SpMat);
    FSparseNumElem = 0;
    FSparseLowCol = FSparseLowRow = EmptyLow;
    FSparseHighCol = FSparseHighRow = 1;
    FIsSparse = false;
  });
}

void TIntMatrix::ArrayToSparse(int32_t AllocBy) {
  detail::Entry(this, [&] {
    if (FIsSparse) return;
    const int32_t allocBy = std::max(AllocBy, 1);
    std::vector<TSpMatElemInt> list(static_cast<size_t>(allocBy));
    int32_t lowCol = EmptyLow, highCol = 1, lowRow = EmptyLow, highRow = 1;
    int64_t used = 0;
    // Walking the columns in order, and the rows within each, yields the entries already in
    // EntryBefore's order, so no sort is needed. Columns {0, 5} and {7, 0} give (1, 2, 5) and then
    // (2, 1, 7).
    for (int32_t c = 1; c <= FNCol; ++c) {
      const int32_t* x = ColPtr(c);
      for (int32_t r = 1; r <= FNRow; ++r) {
        if (x[r - 1] == 0) continue;
        // The list grows by the caller's step, which was raised to at least 1 above; a step of 0
        // would leave no slot for the next line.
        if (used == static_cast<int64_t>(list.size())) list.resize(list.size() + static_cast<size_t>(allocBy));
        list[used++] = {c, r, x[r - 1]};
        lowCol = std::min(lowCol, c);
        highCol = std::max(highCol, c);
        lowRow = std::min(lowRow, r);
        highRow = std::max(highRow, r);
      }
    }
    // Nothing changes before the list is whole.
    FSparseNumElem = static_cast<int32_t>(used);
    SpMat.swap(list);
    FAllocBy = allocBy;
    FSparseLowCol = lowCol;
    FSparseHighCol = highCol;
    FSparseLowRow = lowRow;
    FSparseHighRow = highRow;
    // The dense cells are released only now that the list has replaced them. FNCol and FNRow stay,
    // so zero columns and rows at the edge still belong to the matrix.
    std::vector<int32_t>().swap(FMat);
    FIsSparse = true;
  });
}

// ---- size --------------------------------------------------------------------------------

void TIntMatrix::SetNrOfColumns(int32_t Value) {
  detail::Entry(this, [&] { Resize(std::max(Value, 0), FNRow); });
}

void TIntMatrix::SetNrOfRows(int32_t Value) {
  detail::Entry(this, [&] { Resize(FNCol, std::max(Value, 0)); });
}

// Returns true only when the dense storage was rebuilt. An unchanged size and the sparse form both
// return false, and neither raises the change event.
bool TIntMatrix::Resize(int32_t Nc, int32_t Nr) {
  return detail::Entry(this, [&] {
    if (Nc == FNCol && Nr == FNRow) return false;
    Nc = std::max(Nc, 0);
    Nr = std::max(Nr, 0);
    if (FIsSparse) {
      FNCol = Nc;
      FNRow = Nr;
      int32_t kept = 0;
      int32_t lowCol = EmptyLow, highCol = 1, lowRow = EmptyLow, highRow = 1;
      for (int32_t k = 0; k < FSparseNumElem; ++k) {
        const TSpMatElemInt e = SpMat[k];
        if (e.colidx > Nc || e.rowidx > Nr) continue;
        // Compacts the list in place. kept never passes k, so no unread entry is overwritten, and
        // the survivors keep their sorted order. Slots past the new count hold old data that
        // readers must not reach.
        SpMat[kept++] = e;
        lowCol = std::min(lowCol, e.colidx);
        highCol = std::max(highCol, e.colidx);
        lowRow = std::min(lowRow, e.rowidx);
        highRow = std::max(highRow, e.rowidx);
      }
      // The box of what is left, so an emptied list has the empty box again.
      FSparseNumElem = kept;
      FSparseLowCol = lowCol;
      FSparseHighCol = highCol;
      FSparseLowRow = lowRow;
      FSparseHighRow = highRow;
      return false;
    }
    // The old cells stay in place until the new block is filled, so a failed allocation changes
    // nothing.
    std::vector<int32_t> dense = NewDense(Nc, Nr);
    const int32_t rows = std::max(Nr, 1);
    // The lower limit of 1 matches NewDense, which gives even a matrix of no columns one column of
    // storage. That column is carried along like the others.
    const int32_t keepCols = std::min(std::max(Nc, 1), std::max(FNCol, 1));
    // Only the part common to both sizes is copied. Going from 5 columns by 4 rows to 3 by 6 keeps
    // 3 columns of 4 cells, and rows 5 and 6 are zero.
    const int32_t keepRows = std::min(rows, FAllocRows);
    for (int32_t c = 1; c <= keepCols; ++c)
      std::copy(ColPtr(c), ColPtr(c) + keepRows, dense.begin() + static_cast<ptrdiff_t>(c - 1) * rows);
    FMat.swap(dense);
    FAllocRows = rows;
    FNCol = Nc;
    FNRow = Nr;
    Changed();
    return true;
  });
}

bool TIntMatrix::ResizeAndClear(int32_t Nc, int32_t Nr) {
  // A dense matrix that changes size raises the change event twice, once from Resize and once from
  // Fill. The result speaks of the size only, not of the clearing.
  return detail::Entry(this, [&] {
    // Cleared also when the size stays: a caller asking for a clear matrix gets one.
    const bool result = Resize(Nc, Nr);
    Fill(0);
    return result;
  });
}

void TIntMatrix::Clone(const TIntMatrix* MatSource) {
  detail::Entry(this, [&] {
    // Both matrices must already have the same form; nothing is converted, and a mismatch returns
    // without an event.
    if (!MatSource || MatSource == this || MatSource->FIsSparse != FIsSparse) return;
    if (FIsSparse) {
      // The copy is made aside and then swapped in, so running out of memory leaves the old list
      // intact. Spare slots are copied too, which keeps the slot count of the source.
      std::vector<TSpMatElemInt> list(MatSource->SpMat.begin(), MatSource->SpMat.end());
      SpMat.swap(list);
      FAllocBy = MatSource->FAllocBy;
      FSparseNumElem = MatSource->FSparseNumElem;
      FSparseLowCol = MatSource->FSparseLowCol;
      FSparseHighCol = MatSource->FSparseHighCol;
      FSparseLowRow = MatSource->FSparseLowRow;
      FSparseHighRow = MatSource->FSparseHighRow;
      FNCol = MatSource->FNCol;
      FNRow = MatSource->FNRow;
    } else {
      // The cells go through SetVal, so a handler hears of each one. Cloning 2 columns by 3 rows
      // into a matrix of the same size raises six events and then the closing one.
      Resize(MatSource->FNCol, MatSource->FNRow);
      for (int32_t c = 1; c <= FNCol; ++c)
        for (int32_t r = 1; r <= FNRow; ++r) SetVal(c, r, MatSource->GetVal(c, r));
    }
    Changed();
  });
}

// ---- elements ----------------------------------------------------------------------------

int32_t TIntMatrix::SparseLowerBound(int32_t Nc, int32_t Nr) const {
  // Gives the 0-based place of the first entry not before the wanted cell, which is either its own
  // entry or where it would be inserted. With (1, 2), (2, 1), (2, 4) in the list, (2, 3) gives 2.
  // If all entries come before it, the result is FSparseNumElem, so callers must test that before
  // reading the slot.
  const auto it = std::lower_bound(SpMat.begin(), SpMat.begin() + FSparseNumElem, TSpMatElemInt{Nc, Nr, 0},
                                   EntryBefore);
  return static_cast<int32_t>(it - SpMat.begin());
}

// A cell outside the matrix and a sparse cell without an entry both read as 0, so a caller cannot
// tell them from a stored zero.
int32_t TIntMatrix::GetVal(int32_t Nc, int32_t Nr) const {
  if (!FIsSparse) {
    if (Nc < 1 || Nc > FNCol || Nr < 1 || Nr > FNRow) return 0;
    return ColPtr(Nc)[Nr - 1];
  }
  // The box of used columns and rows turns away many cells without a search, and all of them when
  // the list is empty.
  if (Nc < FSparseLowCol || Nc > FSparseHighCol || Nr < FSparseLowRow || Nr > FSparseHighRow) return 0;
  // Only the entries in use are looked at, never a stale slot beyond them.
  const int32_t k = SparseLowerBound(Nc, Nr);
  if (k < FSparseNumElem && SpMat[k].colidx == Nc && SpMat[k].rowidx == Nr) return SpMat[k].value;
  return 0;
}

// The two forms treat a cell beyond the current size differently: a dense matrix ignores the
// store, while a sparse one grows to include the cell. Neither accepts an index below 1.
void TIntMatrix::SetVal(int32_t Nc, int32_t Nr, int32_t Value) {
  // A dense cell is stored as an accessor stores it (the entry would cost
  // more than the store); the event opens the entry in Changed.
  if (!FIsSparse) {
    if (Nc < 1 || Nc > FNCol || Nr < 1 || Nr > FNRow) return;
    ColPtr(Nc)[Nr - 1] = Value;
    Changed();
    return;
  }
  detail::Entry(this, [&] {
    if (Nc < 1 || Nr < 1) return;
    SparsePut(Nc, Nr, Value);
    Changed();
  });
}

// Overwrites the entry of the cell or inserts a new one in order. A zero is stored like any other
// value, so setting 0 does not remove an entry, and the entry count may exceed the number of
// nonzero cells.
void TIntMatrix::SparsePut(int32_t Nc, int32_t Nr, int32_t Value) {
  const int32_t k = SparseLowerBound(Nc, Nr);
  if (k < FSparseNumElem && SpMat[k].colidx == Nc && SpMat[k].rowidx == Nr) {
    SpMat[k].value = Value;
  } else {
    // Room has to be made before the shift below, which writes one slot past the last entry. k is
    // an index and so survives a reallocation. The 64-bit sum cannot overflow at the largest
    // count.
    if (FSparseNumElem + int64_t{1} > static_cast<int64_t>(SpMat.size()))
      SparseReserve(static_cast<int64_t>(SpMat.size()) + FAllocBy);
    // Moves the entries from k on up by one, starting from the back so that none is overwritten
    // before it is read. Filling in ascending order moves nothing; inserting at the front moves
    // the whole list.
    std::move_backward(SpMat.begin() + k, SpMat.begin() + FSparseNumElem, SpMat.begin() + FSparseNumElem + 1);
    SpMat[k] = {Nc, Nr, Value};
    ++FSparseNumElem;
    FSparseLowCol = std::min(FSparseLowCol, Nc);
    FSparseHighCol = std::max(FSparseHighCol, Nc);
    FSparseLowRow = std::min(FSparseLowRow, Nr);
    FSparseHighRow = std::max(FSparseHighRow, Nr);
    // The matrix grows to hold the entry but never shrinks to the entries.
    FNCol = std::max(FNCol, Nc);
    FNRow = std::max(FNRow, Nr);
  }
}

void TIntMatrix::MakeValidColRange(int32_t& LowCol, int32_t& HighCol) const {
  detail::MakeValidRange(FNCol, LowCol, HighCol);
}
void TIntMatrix::MakeValidRowRange(int32_t& LowRow, int32_t& HighRow) const {
  detail::MakeValidRange(FNRow, LowRow, HighRow);
}

// The caller's limits are adjusted in place, and the loops must use the adjusted ones. False means
// that the matrix has no cells, and the limits must then not be used for access.
bool TIntMatrix::ValidArea(int32_t& LowCol, int32_t& HighCol, int32_t& LowRow, int32_t& HighRow) const {
  MakeValidColRange(LowCol, HighCol);
  MakeValidRowRange(LowRow, HighRow);
  return FNCol > 0 && FNRow > 0;
}

// ---- structure -----------------------------------------------------------------------------

bool TIntMatrix::RemoveColumn(int32_t col) {
  return detail::Entry(this, [&] {
    if (!Dense() || col < 1 || col > FNCol || FNCol <= 1) return false;
    // Moves all later columns down as one block, as they lie next to each other. Removing column 2
    // of A B C D leaves A C D D, and Resize then cuts the last column and raises the event. For
    // the last column the range is empty.
    std::copy(ColPtr(col + 1), ColPtr(FNCol + 1), ColPtr(col));
    Resize(FNCol - 1, FNRow);
    return true;
  });
}

bool TIntMatrix::RemoveRow(int32_t row) {
  return detail::Entry(this, [&] {
    if (!Dense() || row < 1 || row > FNRow || FNRow <= 1) return false;
    // Each column closes its own gap: removing row 2 of 10 20 30 40 gives 10 30 40 40. Resize then
    // drops the surplus last row and packs the columns to the new height.
    for (int32_t c = 1; c <= FNCol; ++c) std::copy(ColPtr(c) + row, ColPtr(c) + FNRow, ColPtr(c) + (row - 1));
    Resize(FNCol, FNRow - 1);
    return true;
  });
}

bool TIntMatrix::Transpose() {
  return detail::Entry(this, [&] {
    if (FIsSparse) {
      // The stored keys are swapped but the order is by column first, so the list must be sorted
      // again before the next search.
      for (int32_t k = 0; k < FSparseNumElem; ++k) std::swap(SpMat[k].colidx, SpMat[k].rowidx);
      // Keys stay unique, so any sort gives the one ascending order.
      std::sort(SpMat.begin(), SpMat.begin() + FSparseNumElem, EntryBefore);
      std::swap(FSparseLowCol, FSparseLowRow);
      std::swap(FSparseHighCol, FSparseHighRow);
    } else {
      std::vector<int32_t> t = NewDense(FNRow, FNCol);
      // This is the height NewDense gave the new columns, and it becomes FAllocRows below. In a
      // matrix of 2 columns by 3 rows, the cell at column 2, row 1 goes to index 0 * 2 + 1 = 1,
      // which is column 1, row 2.
      const int32_t newRows = std::max(FNCol, 1);
      for (int32_t c = 1; c <= FNCol; ++c)
        for (int32_t r = 1; r <= FNRow; ++r) t[static_cast<size_t>(r - 1) * newRows + (c - 1)] = ColPtr(c)[r - 1];
      FMat.swap(t);
      FAllocRows = newRows;
    }
    std::swap(FNCol, FNRow);
    Changed();
    return true;
  });
}

void TIntMatrix::MirrorColumns() {
  detail::Entry(this, [&] {
    if (!Dense()) return;
    // Half the columns suffice, since each swap settles two: with 5 columns, 1 changes with 5 and
    // 2 with 4, and column 3 stays.
    for (int32_t c = 1; c <= FNCol / 2; ++c)
      std::swap_ranges(ColPtr(c), ColPtr(c) + FNRow, ColPtr(FNCol + 1 - c));
    Changed();
  });
}

void TIntMatrix::MirrorRows() {
  detail::Entry(this, [&] {
    if (!Dense()) return;
    for (int32_t c = 1; c <= FNCol; ++c) std::reverse(ColPtr(c), ColPtr(c) + FNRow);
    Changed();
  });
}

void TIntMatrix::ExchangeColumns(int32_t c1, int32_t c2) {
  detail::Entry(this, [&] {
    if (!Dense() || c1 < 1 || c1 > FNCol || c2 < 1 || c2 > FNCol) return;
    // swap_ranges needs ranges that do not overlap, so a column is not swapped with itself. The
    // event is still raised in that case.
    if (c1 != c2) std::swap_ranges(ColPtr(c1), ColPtr(c1) + FNRow, ColPtr(c2));
    Changed();
  });
}

void TIntMatrix::ExchangeRows(int32_t r1, int32_t r2) {
  detail::Entry(this, [&] {
    if (!Dense() || r1 < 1 || r1 > FNRow || r2 < 1 || r2 > FNRow) return;
    if (r1 != r2)
      for (int32_t c = 1; c <= FNCol; ++c) std::swap(ColPtr(c)[r1 - 1], ColPtr(c)[r2 - 1]);
    Changed();
  });
}

// ---- copies --------------------------------------------------------------------------------

void TIntMatrix::CopyToArray(TInt2DArray& DestArray, int32_t LowCol, int32_t HighCol, int32_t LowRow,
                             int32_t HighRow) const {
  detail::Entry(this, [&] {
    if (!Dense()) return;
    // Built aside and moved over at the end, so the caller's array is replaced whole. Its indexes
    // start at 0 from the low corner: with LowCol 2 and LowRow 3, that cell lands in [0][0]. A
    // matrix without cells gives an empty array.
    TInt2DArray result;
    if (ValidArea(LowCol, HighCol, LowRow, HighRow)) {
      result.resize(HighCol - LowCol + 1);
      for (int32_t c = LowCol; c <= HighCol; ++c)
        result[c - LowCol].assign(ColPtr(c) + (LowRow - 1), ColPtr(c) + HighRow);
    }
    DestArray = std::move(result);
  });
}

void TIntMatrix::CopyFromArray(const TInt2DArray& SrcArray, int32_t Col, int32_t Row) {
  detail::Entry(this, [&] {
    if (SrcArray.empty()) return;
    // The first column sets the height for all: longer columns are cut to it, and shorter ones
    // supply only what they have.
    const size_t rows = SrcArray[0].size();
    for (size_t i = 0; i < SrcArray.size(); ++i) {
      // The sum is taken in 64 bits so that it cannot overflow. Columns that fall before 1 are
      // skipped, not shifted: with Col = -1, elements 0 and 1 are dropped and element 2 goes to
      // column 1.
      const int64_t c = int64_t{Col} + static_cast<int64_t>(i);
      if (c < 1 || c > INT32_MAX) continue;
      const size_t n = std::min(rows, SrcArray[i].size());
      for (size_t j = 0; j < n; ++j) {
        const int64_t r = int64_t{Row} + static_cast<int64_t>(j);
        if (r >= 1 && r <= INT32_MAX) SetVal(static_cast<int32_t>(c), static_cast<int32_t>(r), SrcArray[i][j]);
      }
    }
  });
}

void TIntMatrix::CopyFrom(const TIntMatrix* MatSource, int32_t SourceColLo, int32_t SourceRowLo,
                          int32_t SourceColHi, int32_t SourceRowHi, int32_t DestCol, int32_t DestRow) {
  detail::Entry(this, [&] {
    if (!MatSource) return;
    // The upper limit is kept at 1 or more because std::clamp requires low <= high, which an empty
    // source would break. A range wholly outside is pulled to the edge: columns 6 to 9 of a source
    // with 4 become column 4 alone.
    auto clamp = [](int32_t& v, int32_t count) { v = std::clamp(v, 1, std::max(count, 1)); };
    clamp(SourceColLo, MatSource->FNCol);
    clamp(SourceColHi, MatSource->FNCol);
    clamp(SourceRowLo, MatSource->FNRow);
    clamp(SourceRowHi, MatSource->FNRow);
    if (SourceColHi < SourceColLo) std::swap(SourceColLo, SourceColHi);
    if (SourceRowHi < SourceRowLo) std::swap(SourceRowLo, SourceRowHi);
    if (MatSource->FNCol > 0 && MatSource->FNRow > 0) {
      // Read first, so that a source overlapping the destination copies as it was.
      TInt2DArray area(SourceColHi - SourceColLo + 1, TIntArray(SourceRowHi - SourceRowLo + 1));
      for (int32_t c = SourceColLo; c <= SourceColHi; ++c)
        for (int32_t r = SourceRowLo; r <= SourceRowHi; ++r)
          area[c - SourceColLo][r - SourceRowLo] = MatSource->GetVal(c, r);
      // The destination is not resized here. SetVal drops cells beyond a dense matrix and lets a
      // sparse one grow, and it raises the event for each cell it stores.
      for (size_t i = 0; i < area.size(); ++i) {
        const int64_t c = int64_t{DestCol} + static_cast<int64_t>(i);
        if (c < 1 || c > INT32_MAX) continue;
        for (size_t j = 0; j < area[i].size(); ++j) {
          const int64_t r = int64_t{DestRow} + static_cast<int64_t>(j);
          if (r >= 1 && r <= INT32_MAX) SetVal(static_cast<int32_t>(c), static_cast<int32_t>(r), area[i][j]);
        }
      }
    }
    Changed();
  });
}

// ---- fills ---------------------------------------------------------------------------------

void TIntMatrix::Fill(int32_t value) {
  detail::Entry(this, [&] {
    if (FIsSparse) {
      if (value == 0) {
        std::vector<TSpMatElemInt>().swap(SpMat);
        // The count drops to zero before SparseReserve, which may raise, so it never exceeds the
        // slots present. The size of the matrix stays as it was.
        FSparseNumElem = 0;
        SparseReserve(FAllocBy);
        FSparseLowCol = FSparseLowRow = EmptyLow;
        FSparseHighCol = FSparseHighRow = 1;
      } else {
        // Only cells that have an entry take the value; the others still read 0, so this does not
        // make a sparse matrix uniform.
        for (int32_t k = 0; k < FSparseNumElem; ++k) SpMat[k].value = value;
      }
    } else {
      std::fill(FMat.begin(), FMat.end(), value);
    }
    Changed();
  });
}

void TIntMatrix::Fill(int32_t LowCol, int32_t HighCol, int32_t LowRow, int32_t HighRow, int32_t value) {
  detail::Entry(this, [&] {
    if (!Dense()) return;
    // The event below follows even when there was no cell to fill.
    if (ValidArea(LowCol, HighCol, LowRow, HighRow))
      for (int32_t c = LowCol; c <= HighCol; ++c) std::fill(ColPtr(c) + (LowRow - 1), ColPtr(c) + HighRow, value);
    Changed();
  });
}

void TIntMatrix::FillDiag(int32_t value) {
  detail::Entry(this, [&] {
    if (!Dense()) return;
    // A matrix that is not square is filled as far as its shorter side: 5 columns by 3 rows sets
    // three cells.
    for (int32_t i = 1, n = std::min(FNCol, FNRow); i <= n; ++i) ColPtr(i)[i - 1] = value;
    Changed();
  });
}

// ---- searches and counts ----------------------------------------------------------------------

int32_t TIntMatrix::FindInSortedColumn(int32_t Col, bool ColIsAscending, int32_t Value) const {
  // Returns the row of the nearest value, not only of an exact match; 0 means that there was no
  // column to search. The column must be sorted in the stated direction, which is not checked.
  return detail::Entry(this, [&]() -> int32_t {
    if (!Dense() || Col < 1 || Col > FNCol || FNRow < 1) return 0;
    const int32_t* x = ColPtr(Col) - 1;  // 1-based
    int32_t lo = 1, hi = FNRow;
    while (hi - lo >= 2) {
      const int32_t mid = lo + (hi - lo) / 2;
      if (x[mid] == Value) return mid;
      // One comparison serves both directions: a middle value that is too large moves the search
      // up in an ascending column and down in a descending one.
      if ((x[mid] > Value) == ColIsAscending)
        hi = mid;
      else
        lo = mid;
    }
    // The search has narrowed to two rows at most, and the nearer wins, with a tie going to the
    // higher row. For 25 in 10 20 30 40, rows 2 and 3 remain, both 5 away, and the result is 3.
    // The difference of two int32_t values needs 64 bits.
    const int64_t dlo = std::abs(int64_t{x[lo]} - Value), dhi = std::abs(int64_t{x[hi]} - Value);
    return dlo >= dhi ? hi : lo;
  });
}

void TIntMatrix::Find(int32_t LowCol, int32_t HighCol, int32_t LowRow, int32_t HighRow, int32_t Value,
                      int32_t& ColIx, int32_t& RowIx) const {
  detail::Entry(this, [&] {
    ColIx = RowIx = 0;
    if (!Dense() || !ValidArea(LowCol, HighCol, LowRow, HighRow)) return;
    int64_t best = std::numeric_limits<int64_t>::max();
    for (int32_t c = LowCol; c <= HighCol; ++c)
      for (int32_t r = LowRow; r <= HighRow; ++r) {
        const int64_t d = std::abs(int64_t{ColPtr(c)[r - 1]} - Value);
        // The strict comparison keeps the first of several equally near cells, going down each
        // column in turn. The starting value exceeds any possible distance, so the first cell is
        // always taken.
        if (d < best) {
          best = d;
          ColIx = c;
          RowIx = r;
        }
      }
  });
}

int32_t TIntMatrix::CountValues(int32_t LowCol, int32_t HighCol, int32_t LowRow, int32_t HighRow, int32_t RangeLow,
                                int32_t RangeHigh) const {
  return detail::Entry(this, [&]() -> int32_t {
    if (!Dense() || !ValidArea(LowCol, HighCol, LowRow, HighRow)) return 0;
    // Counted in 64 bits and capped on return, as a matrix can have more cells than int32_t can
    // express. Both ends of the range count as inside, and a reversed range counts nothing.
    int64_t count = 0;
    for (int32_t c = LowCol; c <= HighCol; ++c)
      for (const int32_t *x = ColPtr(c) + (LowRow - 1), *e = ColPtr(c) + HighRow; x != e; ++x)
        count += (*x >= RangeLow) & (*x <= RangeHigh);
    return static_cast<int32_t>(std::min<int64_t>(count, INT32_MAX));
  });
}

int32_t TIntMatrix::CountMaskedZeros(int32_t LowCol, int32_t HighCol, int32_t LowRow, int32_t HighRow,
                                     uint32_t Bitmask) const {
  // Counts the cells in which no bit of the mask is set. With mask 6, a cell of 1 counts and a
  // cell of 3 does not; with mask 0 every cell in the area counts.
  return detail::Entry(this, [&]() -> int32_t {
    if (!Dense() || !ValidArea(LowCol, HighCol, LowRow, HighRow)) return 0;
    int64_t count = 0;
    for (int32_t c = LowCol; c <= HighCol; ++c)
      for (const int32_t *x = ColPtr(c) + (LowRow - 1), *e = ColPtr(c) + HighRow; x != e; ++x)
        count += (static_cast<uint32_t>(*x) & Bitmask) == 0;
    return static_cast<int32_t>(std::min<int64_t>(count, INT32_MAX));
  });
}

int32_t TIntMatrix::Dichotomize(int32_t Threshold, TBool2DArray& ResultArray) const {
  return detail::Entry(this, [&]() -> int32_t {
    if (!Dense()) {
      ResultArray.clear();
      return 0;
    }
    // Indexed by column and then row, both from 0, and false until the loop finds a value strictly
    // above Threshold. A value equal to it stays false.
    TBool2DArray result(FNCol, TBoolArray(FNRow));
    int64_t count = 0;
    for (int32_t c = 1; c <= FNCol; ++c)
      for (int32_t r = 0; r < FNRow; ++r)
        if (ColPtr(c)[r] > Threshold) {
          result[c - 1][r] = true;
          ++count;
        }
    ResultArray = std::move(result);
    return static_cast<int32_t>(std::min<int64_t>(count, INT32_MAX));
  });
}

// The values enter column by column, without the size, so the text depends on their order but not
// on the shape: 2 by 3 and 3 by 2 with the same sequence agree. When Dense() is false, no value
// enters.
std::string TIntMatrix::CRCofData() const {
  return detail::Entry(this, [&] {
    detail::TLaneCRC<4> crc;
    if (Dense())
      for (int32_t c = 1; c <= FNCol; ++c)
        for (const int32_t *x = ColPtr(c), *e = x + FNRow; x != e; ++x) crc.Add(static_cast<uint32_t>(*x));
    return crc.Text();
  });
}

// ---- events ----------------------------------------------------------------------------------

// Without a handler there is nothing to call, and a dense SetVal stays as
// fast as a store.
void TIntMatrix::Changed() {
  // Callers store the cells and counts before they come here, so a handler that reads the matrix
  // finds its data and size in agreement.
  if (!OnChange) return;
  detail::Entry(this, [&] { detail::CallApplication(OnChange, this); });
}

void TIntMatrix::SortExchange(uint8_t ExchgWhat, int32_t index1, int32_t index2, int32_t first, int32_t last) {
  detail::Entry(this, [&] { detail::CallApplication(OnSortExchange, this, ExchgWhat, index1, index2, first, last); });
}

void TIntMatrix::PercDone(int32_t PercentDone) {
  detail::Entry(this, [&] { detail::CallApplication(OnPercentDone, this, PercentDone); });
}

}  // namespace qel
