// TMatrix: storage, element access, range repair, copying, filling,
// rearranging, searches and the checksum text.
//
// Every public routine runs through the entry (core/detail/Entry.h): a lack
// of memory raises the matrix's EQELMatrixError there, and cancellation is
// held off for the call.  The private helpers run only inside such calls.
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <stdexcept>

#include "qel/core/Qel_dstruct.h"
#include "qel/core/Qel_univconst.h"
#include "qel/platform/detail/NoCancel.h"
#include "qel/core/detail/Entry.h"
#include "qel/numerics/detail/NoMemory.h"
#include "qel/numerics/Qel_math1.h"
#include "qel/numerics/Qel_matrix.h"
#include "qel/numerics/detail/Matrix.h"
#include "qel/platform/System.h"

namespace qel {

// Storage is released with std::free, so a block put into a TStorage must come from the malloc
// family, not from new[].
void TMatrix::TFreeStorage::operator()(double* p) const noexcept { std::free(p); }

// A new matrix is 1 x 1, not empty; the sizes are set after Allocate has succeeded.
TMatrix::TMatrix(TComponent* AOwner) {
  detail::Entry(this, [&] {
    JoinOwner(AOwner);
    FData = Allocate(1, 1);
    FNCol = FNRow = 1;
    FAllocCols = FAllocRows = 1;
  });
}

// The destructor does not run through the entry, so it holds cancellation off itself while the
// block is freed.
TMatrix::~TMatrix() {
  const detail::TNoCancel hold;
  FData.reset();
}

void TMatrix::RaiseNoMemory() const { throw EQELMatrixError(ComponentMessage(this, "not enough memory on heap")); }

// An empty size gives null storage rather than an error, so callers that need a block pass at
// least 1 x 1. With Zeroed false the cells are indeterminate and the caller has to write each one
// before it is read.
TMatrix::TStorage TMatrix::Allocate(int64_t Cols, int64_t Rows, bool Zeroed) const {
  if (Cols <= 0 || Rows <= 0) return TStorage();
  auto p = detail::AllocateElements<double>(detail::CheckedCount({Cols, Rows}), Zeroed);
  if (!p) RaiseNoMemory();
  return TStorage(p.release());
}

// Raises here too: the routines of other units that take it may not all
// run inside an entry yet.
std::vector<double> TMatrix::Scratch(int64_t Count) const {
  // A negative count is taken as 0. A count too large for a vector throws length_error rather than
  // bad_alloc, and both handlers fall through to the same EQELMatrixError below.
  try {
    return std::vector<double>(static_cast<size_t>(std::max<int64_t>(Count, 0)));
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
  RaiseNoMemory();
}

// Swaps in a finished block together with its sizes. Nothing here allocates, so callers do
// whatever can fail first and call this last. Null storage forces the allocated sizes to 0,
// whatever was passed. No event is raised; that is left to the caller.
void TMatrix::Adopt(TStorage Data, int32_t NCol, int32_t NRow, int32_t AllocCols, int32_t AllocRows) {
  FData = std::move(Data);
  FNCol = NCol;
  FNRow = NRow;
  FAllocCols = FData ? AllocCols : 0;
  FAllocRows = FData ? AllocRows : 0;
}

// ---- copying whole matrices ---------------------------------------------------------

void TMatrix::Assign(const TPersistent* Source) {
  detail::Entry(this, [&] {
    const auto* src = dynamic_cast<const TMatrix*>(Source);
    if (!src) {
      TPersistent::Assign(Source);
      return;
    }
    if (src == this) return;
    // Left unzeroed because the loop below overwrites each cell. The copy is packed: its column
    // stride is the source's row count, even where the source's own block has a larger stride.
    TStorage data = Allocate(src->FNCol, src->FNRow, false);
    if (data) {
      for (int32_t c = 1; c <= src->FNCol; ++c)
        std::memcpy(data.get() + (int64_t{c} - 1) * src->FNRow, src->Col(c), sizeof(double) * src->FNRow);
    }
    // The handlers are copied before anything changes: a copy that fails
    // leaves the matrix as it was.
    TNotifyEvent change = src->OnChange;
    TSortExchgEvent exchange = src->OnSortExchange;
    TOnCalcDistanceEvent distance = src->OnCalcDistance;
    std::string id = src->FDataID;
    Adopt(std::move(data), src->FNCol, src->FNRow, src->FNCol, src->FNRow);
    FDataID = std::move(id);
    FPrecis[0] = src->FPrecis[0];
    FPrecis[1] = src->FPrecis[1];
    OnChange = std::move(change);
    OnSortExchange = std::move(exchange);
    OnCalcDistance = std::move(distance);
  });
}

// Turns the call round: the destination's Assign does the copying, and a destination that is not a
// TMatrix goes to the base class.
void TMatrix::AssignTo(TPersistent* Dest) const {
  detail::Entry(this, [&] {
    if (auto* m = dynamic_cast<TMatrix*>(Dest)) {
      m->Assign(this);
      return;
    }
    TPersistent::AssignTo(Dest);
  });
}

void TMatrix::Clone(const TMatrix* MatSource) {
  detail::Entry(this, [&] {
    if (!MatSource) return;
    if (MatSource == this) {
      // Copying onto itself changes no value; the events still come as promised.
      Resize(FNCol, FNRow);
      // Gives the same number of events as cloning another matrix of this size: one per element
      // and one at the end. A 3 x 2 matrix raises 6 here and 1 below.
      if (OnChange)
        for (int64_t i = int64_t{FNCol} * FNRow; i > 0; --i) Changed();
      Changed();
      return;
    }
    Resize(MatSource->FNCol, MatSource->FNRow);
    StoreResult(*MatSource);
    Changed();
  });
}

// Src is column-major with Ld doubles from one column to the next: with Ld = 4, column 3, row 2 is
// Src[2 * 4 + 1] = Src[9]. Src must not point into this matrix's own block, since the resize may
// free that block before it is read.
void TMatrix::StoreResult(const double* Src, int64_t Ld, int32_t Cols, int32_t Rows) {
  ResizeForResult(Cols, Rows);
  // With a handler assigned the values go through SetVal, so that it is called for each element;
  // the block copies below would raise nothing.
  if (OnChange) {
    for (int32_t c = 1; c <= Cols; ++c)
      for (int32_t r = 1; r <= Rows; ++r) SetVal(c, r, Src[(int64_t{c} - 1) * Ld + (r - 1)]);
    return;
  }
  if (Cols == 0 || Rows == 0) return;
  // One copy for the whole block is right only if neither side has a gap between columns, so both
  // strides must equal Rows.
  if (Ld == FAllocRows && Ld == Rows) {
    std::memcpy(FData.get(), Src, sizeof(double) * Cols * Rows);
  } else {
    for (int32_t c = 1; c <= Cols; ++c) std::memcpy(Col(c), Src + (int64_t{c} - 1) * Ld, sizeof(double) * Rows);
  }
}

// ---- size ------------------------------------------------------------------------

void TMatrix::SetNrOfColumns(int32_t Value) {
  detail::Entry(this, [&] { Resize(std::max(Value, 0), FNRow); });
}
void TMatrix::SetNrOfRows(int32_t Value) {
  detail::Entry(this, [&] { Resize(FNCol, std::max(Value, 0)); });
}

// An ix above 1 selects the second entry and any other value the first, so the index cannot leave
// the array.
void TMatrix::SetPrecision(int32_t ix, int32_t Value) { FPrecis[ix > 1 ? 1 : 0] = std::clamp(Value, -1, 25); }

// The result is true on each path; a lack of memory is reported by the exception. An unchanged
// size returns early and raises no event.
bool TMatrix::Resize(int32_t Nc, int32_t Nr) {
  return detail::Entry(this, [&] {
    Nc = std::max(Nc, 0);
    Nr = std::max(Nr, 0);
    if (Nc == FNCol && Nr == FNRow) return true;
    // The block keeps at least one column and one row, so a 0 x 5 matrix still owns a 1 x 5 block.
    // That is why the logical and the allocated sizes are held apart.
    const int32_t ac = std::max(Nc, 1), ar = std::max(Nr, 1);
    // Only cells of the old size survive: the block of an empty matrix holds
    // no values, and every new cell is 0.
    const int32_t keepCols = std::min(Nc, FNCol), keepRows = std::min(Nr, FNRow);
    // A different row count changes the column stride, so the old cells are moved one column at a
    // time into the new block. The members change after that, and a failed allocation leaves the
    // matrix as it was.
    if (ac != FAllocCols || ar != FAllocRows) {
      TStorage data = Allocate(ac, ar);
      // (A matrix without rows may have no storage at all.)
      for (int32_t c = 1; keepRows > 0 && c <= keepCols; ++c)
        std::memcpy(data.get() + (int64_t{c} - 1) * ar, Col(c), sizeof(double) * keepRows);
      FData = std::move(data);
      FAllocCols = ac;
      FAllocRows = ar;
    } else {
      // The block can stay when a size goes between 0 and 1. From 0 x 5 to 1 x 5, keepCols is 0,
      // so all five cells of column 1 are cleared and no leftover value shows up again.
      for (int32_t c = 1; c <= Nc; ++c) std::fill(Col(c) + (c <= keepCols ? keepRows : 0), Col(c) + Nr, 0.0);
    }
    FNCol = Nc;
    FNRow = Nr;
    Changed();
    return true;
  });
}

// Sizes the matrix for a caller about to overwrite every cell. Old values are not kept and new
// cells may be indeterminate, so it does not replace Resize where values matter.
void TMatrix::ResizeForResult(int32_t Nc, int32_t Nr) {
  const int32_t ac = std::max(Nc, 1), ar = std::max(Nr, 1);
  // Resize does the work when a handler must hear of the change, when the result is empty, or when
  // the present block already fits. Otherwise copying and zeroing are skipped; with no handler
  // assigned, no event is lost.
  if (OnChange || Nc <= 0 || Nr <= 0 || (Nc == FNCol && Nr == FNRow) || (ac == FAllocCols && ar == FAllocRows)) {
    Resize(Nc, Nr);
    return;
  }
  Adopt(Allocate(ac, ar, false), Nc, Nr, ac, ar);
}

// A handler may be called twice: once for the new size and once for the fill.
bool TMatrix::ResizeAndClear(int32_t Nc, int32_t Nr) {
  return detail::Entry(this, [&] {
    const bool result = Resize(Nc, Nr);
    Fill(0.0);
    return result;
  });
}

namespace {

// The columns (rows) of Src but one, in new storage of Cols x Rows.
void CopyLeavingOut(const double* Src, int64_t Ld, int32_t Cols, int32_t Rows, int32_t SkipCol, int32_t SkipRow,
                    double* Dest, int64_t DestLd) {
  // d counts the destination columns and advances only for a column that is kept, so the columns
  // after the gap close up. A SkipCol of 0 matches no column.
  for (int32_t c = 1, d = 0; c <= Cols; ++c) {
    if (c == SkipCol) continue;
    const double* x = Src + (int64_t{c} - 1) * Ld;
    double* y = Dest + int64_t{d++} * DestLd;
    if (SkipRow < 1 || SkipRow > Rows) {
      std::memcpy(y, x, sizeof(double) * Rows);
    } else {
      // With SkipRow = 3 and Rows = 5, x[0..1] go to y[0..1] and x[3..4] to y[2..3].
      std::memcpy(y, x, sizeof(double) * (SkipRow - 1));
      std::memcpy(y + (SkipRow - 1), x + SkipRow, sizeof(double) * (int64_t{Rows} - SkipRow));
    }
  }
}

}  // namespace

// The new storage is had before anything moves, so a lack of memory leaves
// the matrix as it was.
bool TMatrix::RemoveColumn(int32_t col) {
  return detail::Entry(this, [&] {
    // The last remaining column cannot be removed; such a call returns false and raises no event.
    if (col < 1 || col > FNCol || FNCol <= 1) return false;
    const int32_t ar = std::max(FNRow, 1);
    // With no rows nothing is copied into the one-row block, so it is zeroed; otherwise the copy
    // fills it completely.
    TStorage data = Allocate(FNCol - 1, ar, FNRow == 0);
    CopyLeavingOut(FData.get(), FAllocRows, FNCol, FNRow, col, 0, data.get(), ar);
    Adopt(std::move(data), FNCol - 1, FNRow, FNCol - 1, ar);
    Changed();
    return true;
  });
}

bool TMatrix::RemoveRow(int32_t row) {
  return detail::Entry(this, [&] {
    if (row < 1 || row > FNRow || FNRow <= 1) return false;
    const int32_t ac = std::max(FNCol, 1), ar = FNRow - 1;
    // Zeroed only when there are no columns, as nothing would then be copied into the block.
    TStorage data = Allocate(ac, ar, FNCol == 0);
    CopyLeavingOut(FData.get(), FAllocRows, FNCol, FNRow, 0, row, data.get(), ar);
    Adopt(std::move(data), FNCol, ar, ac, ar);
    Changed();
    return true;
  });
}

// Replaces each column by its differences of the given order, which shortens the matrix by Order
// rows.
void TMatrix::Diff(int32_t Order) {
  detail::Entry(this, [&] {
    // An unusable order is ignored without an error or an event. Order has to be below the row
    // count so that at least one row remains.
    if (Order < 1 || Order > 10 || Order >= FNRow) return;
    const int32_t ac = std::max(FNCol, 1), ar = FNRow - Order;
    // Had before the columns are changed, because the differences are formed in place in the old
    // block and could not be undone.
    TStorage data = Allocate(ac, ar, FNCol == 0);
    for (int32_t c = 1; c <= FNCol; ++c) {
      double* x = Col(c);
      // Each pass spoils one more cell at the end, which the shorter copy below leaves behind. For
      // 1, 4, 9, 16 and Order 2 the passes give 3, 5, 7, 16 and then 2, 2, 9, 16; the first two
      // cells are kept.
      for (int32_t pass = 0; pass < Order; ++pass)
        for (int32_t r = 0; r + 1 < FNRow; ++r) x[r] = x[r + 1] - x[r];
      std::memcpy(data.get() + (int64_t{c} - 1) * ar, x, sizeof(double) * ar);
    }
    Adopt(std::move(data), FNCol, ar, ac, ar);
    Changed();
  });
}

// ---- elements and ranges -------------------------------------------------------------

// A store neither allocates nor waits: only the event, when one is
// assigned, runs through the entry, so that a plain store stays as cheap
// as a store.
void TMatrix::SetVal(int32_t Nc, int32_t Nr, double Value) {
  // A cell outside the matrix is ignored and raises no event. Copy loops that call this per
  // element therefore produce one event for each value actually stored.
  if (Nc < 1 || Nc > FNCol || Nr < 1 || Nr > FNRow) return;
  FData[Offset(Nc, Nr)] = Value;
  if (OnChange)
    detail::Entry(this, [this] { detail::CallApplication(OnChange, this); });
}

void TMatrix::MakeValidColRange(int32_t& LowCol, int32_t& HighCol) const {
  detail::MakeValidRange(FNCol, LowCol, HighCol);
}
void TMatrix::MakeValidRowRange(int32_t& LowRow, int32_t& HighRow) const {
  detail::MakeValidRange(FNRow, LowRow, HighRow);
}

// Repairs the four bounds in place and tells whether the area has cells. Callers must test the
// result before they use the bounds as indexes, since a matrix without cells has no valid range.
bool TMatrix::ValidArea(int32_t& LowCol, int32_t& HighCol, int32_t& LowRow, int32_t& HighRow) const {
  MakeValidColRange(LowCol, HighCol);
  MakeValidRowRange(LowRow, HighRow);
  return HasStorage() && FNCol > 0 && FNRow > 0;
}

// ---- filling -------------------------------------------------------------------------

void TMatrix::Fill(double value) {
  // Zero bounds stand for the whole matrix; the range repair in ValidArea turns them into real
  // ones.
  detail::Entry(this, [&] { Fill(0, 0, 0, 0, value); });
}

void TMatrix::Fill(int32_t LowCol, int32_t HighCol, int32_t LowRow, int32_t HighRow, double value) {
  detail::Entry(this, [&] {
    if (!HasStorage()) return;
    // The bounds are 1-based and inclusive, while std::fill takes a half-open range, hence LowRow
    // - 1 but plain HighRow. One event follows for the whole area, not one per cell.
    if (ValidArea(LowCol, HighCol, LowRow, HighRow))
      for (int32_t c = LowCol; c <= HighCol; ++c) std::fill(Col(c) + (LowRow - 1), Col(c) + HighRow, value);
    Changed();
  });
}

void TMatrix::FillDiag(double value) {
  detail::Entry(this, [&] {
    if (!HasStorage()) return;
    // A matrix that is not square has its diagonal filled up to the shorter side: 3 x 5 gets three
    // cells.
    for (int32_t i = 1, n = std::min(FNCol, FNRow); i <= n; ++i) FData[Offset(i, i)] = value;
    Changed();
  });
}

void TMatrix::FillRandomUniform(double RangeLow, double RangeHigh) {
  detail::Entry(this, [&] { FillRandomUniform(0, 0, 0, 0, RangeLow, RangeHigh); });
}

void TMatrix::FillRandomUniform(int32_t LowCol, int32_t HighCol, int32_t LowRow, int32_t HighRow, double RangeLow,
                                double RangeHigh) {
  detail::Entry(this, [&] {
    if (!HasStorage()) return;
    const double width = RangeHigh - RangeLow;
    // The cells take their random numbers column by column, so the shape of the area decides which
    // draw lands in which cell.
    if (ValidArea(LowCol, HighCol, LowRow, HighRow))
      for (int32_t c = LowCol; c <= HighCol; ++c)
        for (double *x = Col(c) + (LowRow - 1), *e = Col(c) + HighRow; x != e; ++x) *x = RangeLow + Random() * width;
    Changed();
  });
}

void TMatrix::FillRandomGauss(double Mean, double StdDev) {
  detail::Entry(this, [&] { FillRandomGauss(0, 0, 0, 0, Mean, StdDev); });
}

void TMatrix::FillRandomGauss(int32_t LowCol, int32_t HighCol, int32_t LowRow, int32_t HighRow, double Mean,
                              double StdDev) {
  detail::Entry(this, [&] {
    if (!HasStorage()) return;
    // One GRandom value is drawn per cell in column order, then scaled by StdDev and shifted by
    // Mean.
    if (ValidArea(LowCol, HighCol, LowRow, HighRow))
      for (int32_t c = LowCol; c <= HighCol; ++c)
        for (double *x = Col(c) + (LowRow - 1), *e = Col(c) + HighRow; x != e; ++x) *x = Mean + StdDev * GRandom();
    Changed();
  });
}

// ---- copying ---------------------------------------------------------------------------

template <class GetFn>
void TMatrix::CopyFromSource(const GetFn& Get, int32_t SrcCols, int32_t SrcRows, int32_t SourceColLo,
                             int32_t SourceRowLo, int32_t SourceColHi, int32_t SourceRowHi, int32_t DestCol,
                             int32_t DestRow) {
  // Source corners are clamped first and put in order afterwards: columns 7 to 2 of a five-column
  // source become 5 to 2 and then 2 to 5. The destination position belongs to the repaired low
  // corner, so a SourceColLo of -2 still puts source column 1 at DestCol.
  auto clamp = [](int32_t& v, int32_t count) { v = v < 1 ? 1 : (v > count ? count : v); };
  clamp(SourceColLo, SrcCols);
  clamp(SourceColHi, SrcCols);
  clamp(SourceRowLo, SrcRows);
  clamp(SourceRowHi, SrcRows);
  if (SourceColHi < SourceColLo) std::swap(SourceColLo, SourceColHi);
  if (SourceRowHi < SourceRowLo) std::swap(SourceRowLo, SourceRowHi);
  // With an empty source the clamped bounds name no real cell, so nothing may be read.
  if (SrcCols > 0 && SrcRows > 0) {
    for (int32_t c = SourceColLo; c <= SourceColHi; ++c) {
      // Computed in 64 bits because DestCol plus the offset could overflow an int32_t. What falls
      // outside the destination is dropped; the matrix does not grow.
      const int64_t dc = int64_t{DestCol} + (c - SourceColLo);
      if (dc < 1 || dc > FNCol) continue;
      for (int32_t r = SourceRowLo; r <= SourceRowHi; ++r) {
        const int64_t dr = int64_t{DestRow} + (r - SourceRowLo);
        if (dr >= 1 && dr <= FNRow) SetVal(static_cast<int32_t>(dc), static_cast<int32_t>(dr), Get(c, r));
      }
    }
  }
  // Comes in addition to the events of SetVal, and also when no cell was copied.
  Changed();
}

void TMatrix::CopyFrom(const TMatrix* MatSource, int32_t SourceColLo, int32_t SourceRowLo, int32_t SourceColHi,
                       int32_t SourceRowHi, int32_t DestCol, int32_t DestRow) {
  detail::Entry(this, [&] {
    if (!MatSource) return;
    if (MatSource == this) {
      // A source overlapping the destination is copied as it was.
      TMatrix snapshot(nullptr);
      snapshot.Assign(this);
      CopyFrom(&snapshot, SourceColLo, SourceRowLo, SourceColHi, SourceRowHi, DestCol, DestRow);
      return;
    }
    // Reads the storage directly; CopyFromSource has clamped c and r to the source's size before
    // it calls this.
    CopyFromSource([MatSource](int32_t c, int32_t r) { return MatSource->FData[MatSource->Offset(c, r)]; },
                   MatSource->FNCol, MatSource->FNRow, SourceColLo, SourceRowLo, SourceColHi, SourceRowHi, DestCol,
                   DestRow);
  });
}

void TMatrix::CopyFrom(const TIntMatrix* MatSource, int32_t SourceColLo, int32_t SourceRowLo, int32_t SourceColHi,
                       int32_t SourceRowHi, int32_t DestCol, int32_t DestRow) {
  detail::Entry(this, [&] {
    if (!MatSource) return;
    CopyFromSource([MatSource](int32_t c, int32_t r) { return static_cast<double>(MatSource->GetVal(c, r)); },
                   MatSource->NrOfColumns(), MatSource->NrOfRows(), SourceColLo, SourceRowLo, SourceColHi,
                   SourceRowHi, DestCol, DestRow);
  });
}

void TMatrix::CopyFrom(const TMat3D* MatSource, int32_t SourceColLo, int32_t SourceRowLo, int32_t SourceColHi,
                       int32_t SourceRowHi, int32_t SourceLayer, int32_t DestCol, int32_t DestRow) {
  detail::Entry(this, [&] {
    if (!MatSource) return;
    const int32_t layer = std::clamp(SourceLayer, 1, MatSource->NrOfLayers());
    CopyFromSource([MatSource, layer](int32_t c, int32_t r) { return MatSource->GetVal(c, r, layer); },
                   MatSource->NrOfColumns(), MatSource->NrOfRows(), SourceColLo, SourceRowLo, SourceColHi,
                   SourceRowHi, DestCol, DestRow);
  });
}

void TMatrix::CopyToArray(TDouble2DArray& DestArray, int32_t LowCol, int32_t HighCol, int32_t LowRow,
                          int32_t HighRow) const {
  detail::Entry(this, [&] {
    // The result is indexed [column][row] from 0 and starts at the low corner of the area. It is
    // built apart and moved in at the end, so a failure leaves DestArray as it was; an empty area
    // gives an empty array.
    const bool any = ValidArea(LowCol, HighCol, LowRow, HighRow);
    const int32_t cols = any ? HighCol - LowCol + 1 : 0;
    TDouble2DArray result(cols);
    for (int32_t c = 0; c < cols; ++c) result[c].assign(Col(LowCol + c) + (LowRow - 1), Col(LowCol + c) + HighRow);
    DestArray = std::move(result);
  });
}

void TMatrix::CopyToArray(TInt2DArray& DestArray, int32_t LowCol, int32_t HighCol, int32_t LowRow,
                          int32_t HighRow) const {
  detail::Entry(this, [&] {
    const bool any = ValidArea(LowCol, HighCol, LowRow, HighRow);
    const int32_t cols = any ? HighCol - LowCol + 1 : 0;
    TInt2DArray result(cols);
    for (int32_t c = 0; c < cols; ++c) {
      result[c].resize(HighRow - LowRow + 1);
      const double* x = Col(LowCol + c) + (LowRow - 1);
      // Each value is rounded to an integer, not truncated.
      for (size_t r = 0; r < result[c].size(); ++r) result[c][r] = Round<int32_t>(x[r]);
    }
    DestArray = std::move(result);
  });
}

namespace {
// Shared by both CopyFromArray overloads. Values go in through SetVal, so a handler hears of each
// stored element, but no closing event follows as it does in CopyFromSource.
template <class Array>
void CopyArrayIn(TMatrix& M, const Array& SrcArray, int32_t Col, int32_t Row) {
  if (SrcArray.empty()) return;
  // The first column's length limits the others: columns of 3, 5 and 2 values contribute 3, 3 and
  // 2.
  const size_t rows = SrcArray[0].size();
  for (size_t i = 0; i < SrcArray.size(); ++i) {
    // A start before the matrix drops the leading columns: with Col = -1 the element at index 2 is
    // the first to land, in column 1.
    const int64_t c = int64_t{Col} + static_cast<int64_t>(i);
    if (c < 1 || c > M.NrOfColumns()) continue;
    const size_t n = std::min(rows, SrcArray[i].size());
    for (size_t j = 0; j < n; ++j) {
      const int64_t r = int64_t{Row} + static_cast<int64_t>(j);
      if (r >= 1 && r <= M.NrOfRows())
        M.SetVal(static_cast<int32_t>(c), static_cast<int32_t>(r), static_cast<double>(SrcArray[i][j]));
    }
  }
}
}  // namespace

void TMatrix::CopyFromArray(const TDouble2DArray& SrcArray, int32_t Col, int32_t Row) {
  detail::Entry(this, [&] { CopyArrayIn(*this, SrcArray, Col, Row); });
}

void TMatrix::CopyFromArray(const TInt2DArray& SrcArray, int32_t Col, int32_t Row) {
  detail::Entry(this, [&] { CopyArrayIn(*this, SrcArray, Col, Row); });
}

// Returns the area packed column after column: cell (c, r) is at (c - LowCol) * rows + (r -
// LowRow). The arguments come as two corners, column then row, whereas ValidArea takes both
// columns first.
std::vector<double> TMatrix::AreaValues(int32_t LowCol, int32_t LowRow, int32_t HighCol, int32_t HighRow) const {
  if (!ValidArea(LowCol, HighCol, LowRow, HighRow)) return {};
  const int32_t rows = HighRow - LowRow + 1;
  std::vector<double> values = Scratch(int64_t{HighCol - LowCol + 1} * rows);
  for (int32_t c = LowCol; c <= HighCol; ++c)
    std::copy(Col(c) + (LowRow - 1), Col(c) + HighRow, values.begin() + int64_t{c - LowCol} * rows);
  return values;
}

// ---- rearranging ---------------------------------------------------------------------

void TMatrix::ExchangeColumns(int32_t c1, int32_t c2) {
  detail::Entry(this, [&] {
    if (c1 < 1 || c1 > FNCol || c2 < 1 || c2 > FNCol) return;
    // std::swap_ranges needs ranges that do not overlap, so a column is not swapped with itself;
    // the event is still raised.
    if (c1 != c2) std::swap_ranges(Col(c1), Col(c1) + FNRow, Col(c2));
    Changed();
  });
}

void TMatrix::ExchangeRows(int32_t r1, int32_t r2) {
  detail::Entry(this, [&] {
    if (r1 < 1 || r1 > FNRow || r2 < 1 || r2 > FNRow) return;
    if (r1 != r2)
      for (int32_t c = 1; c <= FNCol; ++c) std::swap(Col(c)[r1 - 1], Col(c)[r2 - 1]);
    Changed();
  });
}

void TMatrix::MirrorColumns() {
  detail::Entry(this, [&] {
    // Going halfway is enough, as each step settles two columns. Of five columns, 1 and 5 change
    // places, then 2 and 4, and column 3 stays.
    for (int32_t c = 1; c <= FNCol / 2; ++c) std::swap_ranges(Col(c), Col(c) + FNRow, Col(FNCol + 1 - c));
    Changed();
  });
}

void TMatrix::MirrorRows() {
  detail::Entry(this, [&] {
    for (int32_t c = 1; c <= FNCol; ++c) std::reverse(Col(c), Col(c) + FNRow);
    Changed();
  });
}

// ---- searches and aggregates -----------------------------------------------------------

void TMatrix::MinMax(int32_t LowCol, int32_t LowRow, int32_t HighCol, int32_t HighRow, double& Minimum,
                     double& Maximum) const {
  detail::Entry(this, [&] {
    // These inverted limits are what the caller gets when the area is empty or holds nothing but
    // NaN, so Minimum > Maximum means that no number was found.
    Minimum = static_cast<double>(uc_MaxReal);
    Maximum = -static_cast<double>(uc_MaxReal);
    if (!ValidArea(LowCol, HighCol, LowRow, HighRow)) return;
    // The extremes start from the first number of the area, so values beyond
    // +-1.7e38 are reported as they are.
    bool found = false;
    double lo = 0, hi = 0;
    for (int32_t c = LowCol; c <= HighCol; ++c) {
      const double* x = Col(c);
      for (int32_t r = LowRow - 1; r < HighRow; ++r) {
        const double v = x[r];
        if (!found) {
          // v != v is true only for NaN. Leading NaNs are skipped here; later ones fail both
          // comparisons below and so change nothing.
          if (v != v) continue;
          lo = hi = v;
          found = true;
        } else if (v < lo) {
          lo = v;
        } else if (v > hi) {
          hi = v;
        }
      }
    }
    if (found) {
      Minimum = lo;
      Maximum = hi;
    }
  });
}

void TMatrix::Find(int32_t LowCol, int32_t HighCol, int32_t LowRow, int32_t HighRow, double Value, int32_t& ColIx,
                   int32_t& RowIx) const {
  detail::Entry(this, [&] {
    // Column and row stay 0 when no cell qualifies. The search is for the nearest value, not an
    // exact match.
    ColIx = RowIx = 0;
    if (!ValidArea(LowCol, HighCol, LowRow, HighRow)) return;
    double best = static_cast<double>(uc_MaxDouble);
    for (int32_t c = LowCol; c <= HighCol; ++c) {
      const double* x = Col(c);
      for (int32_t r = LowRow; r <= HighRow; ++r) {
        const double d = std::fabs(x[r - 1] - Value);
        // The strict comparison keeps the first of equally near cells, in column order. A NaN
        // distance compares false and cannot win.
        if (d < best) {
          best = d;
          ColIx = c;
          RowIx = r;
        }
      }
    }
  });
}

int32_t TMatrix::FindInSortedColumn(int32_t Col, bool ColIsAscending, double Value) const {
  return detail::Entry(this, [&]() -> int32_t {
    if (Col < 1 || Col > FNCol || FNRow < 1) return 0;
    const double* x = this->Col(Col) - 1;  // 1-based
    int32_t lo = 1, hi = FNRow;
    // Halves the bracket until lo and hi are neighbours. An exact hit ends the search at once, so
    // among duplicates the row returned need not be the first.
    while (hi - lo > 1) {
      const int32_t mid = lo + (hi - lo) / 2;
      if (x[mid] == Value) return mid;
      if (ColIsAscending ? Value > x[mid] : Value < x[mid])
        lo = mid;
      else
        hi = mid;
    }
    // The nearer neighbour wins and a tie goes to hi. For 10, 20, 30, 40 and Value 25 the bracket
    // ends at rows 2 and 3, both 5 away, and row 3 is returned.
    return std::fabs(x[lo] - Value) >= std::fabs(x[hi] - Value) ? hi : lo;
  });
}

double TMatrix::Sum(int32_t LoC, int32_t LoR, int32_t HiC, int32_t HiR) const {
  return detail::Entry(this, [&] {
    double sum = 0;
    // The arguments are two corners, so they are reordered for ValidArea, which takes both columns
    // before both rows. Without cells the sum is 0.
    if (!ValidArea(LoC, HiC, LoR, HiR)) return sum;
    for (int32_t c = LoC; c <= HiC; ++c)
      for (const double *x = Col(c) + (LoR - 1), *e = Col(c) + HiR; x != e; ++x) sum += *x;
    return sum;
  });
}

double TMatrix::Trace() const {
  return detail::Entry(this, [&] {
    double sum = 0;
    // A matrix that is not square has no trace and gives 0, which a caller cannot tell from a real
    // trace of 0.
    if (FNCol != FNRow || FNCol == 0) return sum;
    for (int32_t i = 1; i <= FNCol; ++i) sum += FData[Offset(i, i)];
    return sum;
  });
}

int32_t TMatrix::CountValues(int32_t LowCol, int32_t HighCol, int32_t LowRow, int32_t HighRow, double RangeLow,
                             double RangeHigh) const {
  return detail::Entry(this, [&]() -> int32_t {
    int64_t count = 0;
    if (!ValidArea(LowCol, HighCol, LowRow, HighRow)) return 0;
    for (int32_t c = LowCol; c <= HighCol; ++c)
      for (const double *x = Col(c) + (LowRow - 1), *e = Col(c) + HighRow; x != e; ++x)
        count += (*x >= RangeLow) & (*x <= RangeHigh);
    // Counted in 64 bits and capped, as the area may have more cells than an int32_t can express.
    return static_cast<int32_t>(std::min<int64_t>(count, std::numeric_limits<int32_t>::max()));
  });
}

int32_t TMatrix::Dichotomize(double Threshold, TBool2DArray& ResultArray) const {
  return detail::Entry(this, [&] {
    // Starts out all false and is indexed [column][row] from 0. The test below is strict, so a
    // value equal to Threshold stays false, and so does NaN.
    TBool2DArray result(FNCol, TBoolArray(FNRow));
    int64_t count = 0;
    for (int32_t c = 1; c <= FNCol; ++c) {
      const double* x = Col(c);
      for (int32_t r = 0; r < FNRow; ++r)
        if (x[r] > Threshold) {
          result[c - 1][r] = true;
          ++count;
        }
    }
    ResultArray = std::move(result);
    return static_cast<int32_t>(std::min<int64_t>(count, std::numeric_limits<int32_t>::max()));
  });
}

std::string TMatrix::CRCofData() const {
  return detail::Entry(this, [&] {
    // The exact bit patterns are fed in, so 0.0 and -0.0 count as different. Cells are taken in
    // logical order, and spare room in the block does not enter the checksum.
    detail::TLaneCRC<8> crc;
    for (int32_t c = 1; c <= FNCol; ++c)
      for (const double *x = Col(c), *e = x + FNRow; x != e; ++x) crc.Add(std::bit_cast<uint64_t>(*x));
    return crc.Text();
  });
}

// ---- events --------------------------------------------------------------------------
// Only an assigned handler needs the entry: these fire once per element or
// exchange inside other routines, and cost nothing when nobody listens.

void TMatrix::Changed() {
  if (OnChange)
    detail::Entry(this, [this] { detail::CallApplication(OnChange, this); });
}

void TMatrix::SortExchange(uint8_t ExchgWhat, int32_t index1, int32_t index2, int32_t first, int32_t last) {
  if (OnSortExchange)
    detail::Entry(this, [&] { detail::CallApplication(OnSortExchange, this, ExchgWhat, index1, index2, first, last); });
}

// The sender passed in is dropped: the handler gets this matrix as its sender.
void TMatrix::PercDone(TObject* /*Sender*/, int32_t PercentDone) {
  if (OnPercentDone)
    detail::Entry(this, [&] { detail::CallApplication(OnPercentDone, this, PercentDone); });
}

}  // namespace qel

namespace qel::detail {

namespace {

// Bytes held in the threads' blocks, busy or idle, plus the blocks resting in the shared pool. A
// block lent from the pool is not counted meanwhile. It is a mere statistic that orders no other
// memory access, so relaxed operations are enough.
std::atomic<int64_t> Kept{0};

// The block is neither zeroed nor added to Kept; counting is up to the caller.
double* NewBlock(size_t Bytes) {
  void* p = std::malloc(Bytes);
  if (!p) throw std::bad_alloc();
  AdviseHugePages(p, Bytes);
  return static_cast<double*>(p);
}

// For blocks that were counted in Kept only; any other block must go to std::free directly, or the
// count would drift.
void FreeBlock(double* p, size_t Bytes) {
  std::free(p);
  Kept.fetch_sub(static_cast<int64_t>(Bytes), std::memory_order_relaxed);
}

// A thread's two blocks: plain data in the thread's storage, never
// destroyed with it.  The thread's end gives them back (a key's
// destructor); the main thread's are never given back, as exit() runs no
// key destructors.
struct TThreadBlocks {
  double* Data[2];
  size_t Bytes[2];
  bool InUse[2];
  bool Watched;  // the key's destructor will run for them
  bool Ended;    // it ran: the thread keeps nothing more
};
// Zero-initialised at compile time, so using it takes no set-up on first access, and both slots
// start out empty and free.
constinit thread_local TThreadBlocks Mine{};

void GiveBack(void* Blocks) {
  auto& b = *static_cast<TThreadBlocks*>(Blocks);
  // A block still in use is passed over, because a TScratch still points into it.
  for (int i = 0; i < 2; ++i)
    if (b.Data[i] && !b.InUse[i]) {
      FreeBlock(b.Data[i], b.Bytes[i]);
      b.Data[i] = nullptr;
      b.Bytes[i] = 0;
    }
  // Other key destructors may run after this one and create a TScratch; the flag sends them to the
  // shared pool, as a block kept now would not be given back.
  b.Ended = true;
}

// Whether the calling thread's blocks are given back when it ends (false
// when the system has no key left: the thread then keeps nothing).
bool Watch() {
  static pthread_key_t key;
  // The key is made once for the process, while the value is set once per thread. It has to be
  // non-null, as the system runs the destructor only for such values.
  static const bool made = pthread_key_create(&key, GiveBack) == 0;
  if (!Mine.Watched) Mine.Watched = made && pthread_setspecific(key, &Mine) == 0;
  return Mine.Watched;
}

// The process's blocks, lent to one call at a time.  Never destroyed (see
// TScratch); the lock is held across fork.
struct TSharedBlocks {
  static constexpr int Slots = 8;
  std::mutex Lock;
  // One entry beyond Slots, because the destructor of TScratch adds its block first and trims
  // afterwards. Entries from Count on are meaningless.
  double* Data[Slots + 1];
  size_t Bytes[Slots + 1];
  int Count = 0;
  size_t Total = 0;

  static TSharedBlocks& Get() {
    static TSharedBlocks* blocks = [] {
      // Without these handlers a child could inherit the mutex locked by a thread that does not
      // exist there, and its first use would hang. Parent and child each unlock their own copy.
      pthread_atfork([] { Get().Lock.lock(); }, [] { Get().Lock.unlock(); }, [] { Get().Lock.unlock(); });
      return new TSharedBlocks;
    }();
    return *blocks;
  }
  // Closes the gap with the last entry, so indexes do not stay stable across a call. The caller
  // holds Lock and must have saved the pointer and size, as the block itself is not freed.
  void Remove(int i) {
    Total -= Bytes[i];
    --Count;
    Data[i] = Data[Count];
    Bytes[i] = Bytes[Count];
  }
};

}  // namespace

// The first Get registers the fork handlers, so calling this early fixes their place in the order
// in which handlers run at a fork.
void ScratchForkHandlers() { TSharedBlocks::Get(); }

TScratch::TScratch(size_t Count) {
  // Checked before the multiplication below, which could otherwise wrap round to a small size.
  if (Count > MaxStorageBytes / sizeof(double)) throw std::bad_alloc();
  // Whole pages: a block grown for a call a little larger serves the next
  // one too.
  const size_t bytes = (std::max<size_t>(Count, 1) * sizeof(double) + 4095) / 4096 * 4096;
  // Small requests try the thread's own two blocks, which needs no lock. A third one alive at the
  // same time, or a larger one, goes on to the shared pool. The size is already rounded: 600
  // doubles are 4800 bytes and become 8192, and a Count of 0 gets 4096.
  if (bytes <= ThreadScratchBytes && !Mine.Ended)
    for (int i = 0; i < 2; ++i)
      if (!Mine.InUse[i]) {
        if (Mine.Bytes[i] < bytes) {
          if (!Watch()) break;
          // The new block is had before the old one goes, so a failure leaves the slot usable. Old
          // contents are not carried over; a scratch block starts with arbitrary values.
          double* p = NewBlock(bytes);
          if (Mine.Data[i]) FreeBlock(Mine.Data[i], Mine.Bytes[i]);
          Kept.fetch_add(static_cast<int64_t>(bytes), std::memory_order_relaxed);
          Mine.Data[i] = p;
          Mine.Bytes[i] = bytes;
        }
        Mine.InUse[i] = true;
        // Tells the destructor which slot to release. As the slots belong to the thread, the
        // object must be destroyed on the thread that made it.
        FKept = i;
        FData = Mine.Data[i];
        FBytes = bytes;
        return;
      }
  {
    // The smallest of the process's blocks that holds Count.
    TSharedBlocks& shared = TSharedBlocks::Get();
    const std::lock_guard lock(shared.Lock);
    int best = -1;
    for (int i = 0; i < shared.Count; ++i)
      if (shared.Bytes[i] >= bytes && (best < 0 || shared.Bytes[i] < shared.Bytes[best])) best = i;
    if (best >= 0) {
      FData = shared.Data[best];
      // The block's full size, not the size asked for, so that it goes back to the pool under its
      // true size.
      FBytes = shared.Bytes[best];
      shared.Remove(best);
      Kept.fetch_sub(static_cast<int64_t>(FBytes), std::memory_order_relaxed);
      return;
    }
  }
  // Allocated after the lock is released. It enters Kept only if the destructor hands it to the
  // pool.
  FData = NewBlock(bytes);
  FBytes = bytes;
}

TScratch::~TScratch() {
  if (FKept >= 0) {
    // The block stays with the thread for its next call; nothing is freed and Kept does not
    // change.
    Mine.InUse[FKept] = false;
    return;
  }
  // A block larger than the pool's whole allowance could not stay there. It was not counted in
  // Kept, hence the plain free.
  if (FBytes > SharedScratchBytes) {
    std::free(FData);
    return;
  }
  // Into the process's blocks; the smallest go while they hold too much.
  double* drop[TSharedBlocks::Slots + 1];
  size_t dropBytes[TSharedBlocks::Slots + 1];
  int dropped = 0;
  // Counted before the block becomes visible: another thread may take it as soon as the lock is
  // free and subtract its size.
  Kept.fetch_add(static_cast<int64_t>(FBytes), std::memory_order_relaxed);
  {
    TSharedBlocks& shared = TSharedBlocks::Get();
    const std::lock_guard lock(shared.Lock);
    shared.Data[shared.Count] = FData;
    shared.Bytes[shared.Count] = FBytes;
    ++shared.Count;
    shared.Total += FBytes;
    // The block just added may itself be the smallest and go at once. Dropping the smallest first
    // keeps the large blocks, which can serve more requests.
    while (shared.Total > SharedScratchBytes || shared.Count > TSharedBlocks::Slots) {
      int smallest = 0;
      for (int i = 1; i < shared.Count; ++i)
        if (shared.Bytes[i] < shared.Bytes[smallest]) smallest = i;
      drop[dropped] = shared.Data[smallest];
      dropBytes[dropped++] = shared.Bytes[smallest];
      shared.Remove(smallest);
    }
  }
  // Freed after the lock is released, so other threads do not wait for the system's allocator.
  for (int i = 0; i < dropped; ++i) FreeBlock(drop[i], dropBytes[i]);
}

// A momentary value: other threads may change it while it is being read.
int64_t KeptScratchBytes() { return Kept.load(std::memory_order_relaxed); }

}  // namespace qel::detail
