// TMat4D: copies of layers, time slots and pixels to and from matrices, 3-D
// matrices, vectors and dynamic arrays; the unit's copies between 3-D arrays,
// matrices and 2-D arrays.  Every public routine runs through the entry
// (core/detail/Entry.h): the matrix's "not enough memory on heap", the unit
// routines' the same without a component.
#include <algorithm>
#include <cstring>
#include <new>

#include "qel/core/detail/Entry.h"
#include "qel/numerics/Qel_matrix.h"
#include "qel/numerics/Qel_vector.h"
#include "qel/numerics/detail/Matrix.h"
#include "qel/numerics/detail/NoMemory.h"

namespace qel {

namespace {
// Whether the 64-bit index v lies in 1..n.
inline bool In(int64_t v, int32_t n) { return v >= 1 && v <= n; }
}  // namespace

// ---- layers ----------------------------------------------------------------------------

void TMat4D::CopyLayerToMatrix(TMatrix* DestMat, int32_t LowCol, int32_t HighCol, int32_t LowRow, int32_t HighRow,
                               int32_t Layer, int32_t TimeSlot) {
  detail::Entry(this, [&] {
    // Both indices are judged before the null test, so a bad layer or time slot raises even when
    // there is no destination.
    if (Layer < 1 || Layer > FNumZ) RaiseLayer();
    if (TimeSlot < 1 || TimeSlot > FNumT) RaiseTimeSlot();
    if (!DestMat) return;
    // The repair has to come before Resize, because the new size and the offsets in the loops are
    // taken from the repaired bounds. Columns 3..5 give a destination 3 columns wide, with source
    // column 3 in column 1.
    MakeValidColRange(LowCol, HighCol);
    MakeValidRowRange(LowRow, HighRow);
    DestMat->Resize(HighCol - LowCol + 1, HighRow - LowRow + 1);
    for (int32_t x = LowCol; x <= HighCol; ++x)
      for (int32_t y = LowRow; y <= HighRow; ++y)
        DestMat->SetVal(x - LowCol + 1, y - LowRow + 1, FData[Ix(x, y, Layer, TimeSlot)]);
  });
}

// Answers with a code where CopyLayerToMatrix raises: 0 for success, -1 for a bad layer, -2 for a
// bad time slot. The second test overwrites the first, so -2 is returned when both are bad.
int32_t TMat4D::CopyLayerToArray(TDouble2DArray& DestArray, int32_t LowCol, int32_t HighCol, int32_t LowRow,
                                 int32_t HighRow, int32_t Layer, int32_t TimeSlot) const {
  return detail::Entry(this, [&]() -> int32_t {
    int32_t result = 0;
    if (Layer < 1 || Layer > FNumZ) result = -1;
    if (TimeSlot < 1 || TimeSlot > FNumT) result = -2;
    if (result != 0) return result;
    MakeValidColRange(LowCol, HighCol);
    MakeValidRowRange(LowRow, HighRow);
    // The block is built apart, column first and 0-based, and moved into DestArray only when it is
    // complete. Running out of memory here leaves the caller's array as it was.
    TDouble2DArray dest(HighCol - LowCol + 1, TDoubleArray(HighRow - LowRow + 1));
    for (int32_t x = LowCol; x <= HighCol; ++x)
      for (int32_t y = LowRow; y <= HighRow; ++y) dest[x - LowCol][y - LowRow] = FData[Ix(x, y, Layer, TimeSlot)];
    DestArray = std::move(dest);
    return 0;
  });
}

// Places the source block with its first cell at (LayLowCol, LayLowRow) of the layer. Cells that
// would land outside the layer are dropped without an error, so the start may itself lie outside.
// With SrcLowCol 1 and LayLowCol -1, source columns 1 and 2 map to -1 and 0 and are skipped, and
// column 3 goes to column 1.
void TMat4D::CopyMatrixToLayer(const TMatrix* SrcMat, int32_t SrcLowCol, int32_t SrcHighCol, int32_t SrcLowRow,
                               int32_t SrcHighRow, int32_t Layer, int32_t TimeSlot, int32_t LayLowCol,
                               int32_t LayLowRow) {
  detail::Entry(this, [&] {
    if (Layer < 1 || Layer > FNumZ) RaiseLayer();
    if (TimeSlot < 1 || TimeSlot > FNumT) RaiseTimeSlot();
    if (!SrcMat) return;
    // The source range is repaired with this matrix's own counts.
    MakeValidColRange(SrcLowCol, SrcHighCol);
    MakeValidRowRange(SrcLowRow, SrcHighRow);
    for (int32_t c = SrcLowCol; c <= SrcHighCol; ++c) {
      // Computed in 64 bits because a start near the int32_t limits would overflow. The cast back
      // further down loses nothing, since In has by then confined x to 1..FNumX.
      const int64_t x = int64_t{c} - SrcLowCol + LayLowCol;
      if (!In(x, FNumX)) continue;
      for (int32_t r = SrcLowRow; r <= SrcHighRow; ++r) {
        const int64_t y = int64_t{r} - SrcLowRow + LayLowRow;
        if (In(y, FNumY))
          FData[Ix(static_cast<int32_t>(x), static_cast<int32_t>(y), Layer, TimeSlot)] = SrcMat->GetVal(c, r);
      }
    }
  });
}

// SrcArray[0][0] goes to the 1-based cell (Col, Row), and what falls outside the layer is dropped.
// The codes are those of CopyLayerToArray.
int32_t TMat4D::CopyArrayToLayer(const TDouble2DArray& SrcArray, int32_t Col, int32_t Row, int32_t Layer,
                                 int32_t TimeSlot) {
  return detail::Entry(this, [&]() -> int32_t {
    int32_t result = 0;
    if (Layer < 1 || Layer > FNumZ) result = -1;
    if (TimeSlot < 1 || TimeSlot > FNumT) result = -2;
    if (result != 0) return result;
    // Keeps SrcArray[0] on the next line from being read in an empty array. The indices have been
    // judged already, so an empty source with valid ones counts as success.
    if (SrcArray.empty()) return 0;
    const size_t rows = SrcArray[0].size();
    for (size_t i = 0; i < SrcArray.size(); ++i) {
      const int64_t x = int64_t{Col} + static_cast<int64_t>(i);
      if (!In(x, FNumX)) continue;
      // The first column sets the row count and each column's own length limits it further. With 3
      // rows in the first column, a column of 5 gives only its first 3 values and a column of 2
      // gives both of its own.
      for (size_t j = 0, n = std::min(rows, SrcArray[i].size()); j < n; ++j) {
        const int64_t y = int64_t{Row} + static_cast<int64_t>(j);
        if (In(y, FNumY)) FData[Ix(static_cast<int32_t>(x), static_cast<int32_t>(y), Layer, TimeSlot)] = SrcArray[i][j];
      }
    }
    return 0;
  });
}

// ---- time slots --------------------------------------------------------------------------

int32_t TMat4D::CopyTimeSlotToArray(TDouble3DArray& DestMat, int32_t LowCol, int32_t HighCol, int32_t LowRow,
                                    int32_t HighRow, int32_t LowLay, int32_t HighLay, int32_t TimeSlot) const {
  return detail::Entry(this, [&]() -> int32_t {
    MakeValidColRange(LowCol, HighCol);
    MakeValidRowRange(LowRow, HighRow);
    MakeValidLayerRange(LowLay, HighLay);
    // A bad time slot returns before anything is built, so DestMat keeps its contents.
    if (TimeSlot < 1 || TimeSlot > FNumT) return -1;
    TDouble3DArray dest(HighCol - LowCol + 1,
                        TDouble2DArray(HighRow - LowRow + 1, TDoubleArray(HighLay - LowLay + 1)));
    for (int32_t x = LowCol; x <= HighCol; ++x)
      for (int32_t y = LowRow; y <= HighRow; ++y)
        for (int32_t z = LowLay; z <= HighLay; ++z)
          dest[x - LowCol][y - LowRow][z - LowLay] = FData[Ix(x, y, z, TimeSlot)];
    DestMat = std::move(dest);
    return 0;
  });
}

void TMat4D::CopyTimeSlotToMat3D(TMat3D* DestMat, int32_t LowCol, int32_t HighCol, int32_t LowRow, int32_t HighRow,
                                 int32_t LowLay, int32_t HighLay, int32_t TimeSlot) {
  detail::Entry(this, [&] {
    MakeValidColRange(LowCol, HighCol);
    MakeValidRowRange(LowRow, HighRow);
    MakeValidLayerRange(LowLay, HighLay);
    if (TimeSlot < 1 || TimeSlot > FNumT) RaiseTimeSlot();
    // Comes after the time slot test, so a bad slot raises even without a destination.
    if (!DestMat) return;
    DestMat->Resize(HighCol - LowCol + 1, HighRow - LowRow + 1, HighLay - LowLay + 1);
    for (int32_t x = LowCol; x <= HighCol; ++x)
      for (int32_t y = LowRow; y <= HighRow; ++y)
        for (int32_t z = LowLay; z <= HighLay; ++z)
          DestMat->SetVal(x - LowCol + 1, y - LowRow + 1, z - LowLay + 1, FData[Ix(x, y, z, TimeSlot)]);
  });
}

void TMat4D::CopyMat3DToTimeSlot(const TMat3D* SrcMat, int32_t SrcLowCol, int32_t SrcHighCol, int32_t SrcLowRow,
                                 int32_t SrcHighRow, int32_t SrcLowLay, int32_t SrcHighLay, int32_t TimeSlot,
                                 int32_t DestCol, int32_t DestRow, int32_t DestLayer) {
  detail::Entry(this, [&] {
    if (TimeSlot < 1 || TimeSlot > FNumT) RaiseTimeSlot();
    if (!SrcMat) return;
    // The source block is repaired by the source itself, whose size has nothing to do with this
    // matrix; the In tests clip the target side. These calls go through SrcMat, so they must stay
    // below the null test.
    SrcMat->MakeValidColRange(SrcLowCol, SrcHighCol);
    SrcMat->MakeValidRowRange(SrcLowRow, SrcHighRow);
    SrcMat->MakeValidLayerRange(SrcLowLay, SrcHighLay);
    for (int32_t c = SrcLowCol; c <= SrcHighCol; ++c) {
      const int64_t x = int64_t{c} - SrcLowCol + DestCol;
      // A column outside the matrix is skipped whole, before its rows and layers are walked; the
      // row test below does the same for its layers.
      if (!In(x, FNumX)) continue;
      for (int32_t r = SrcLowRow; r <= SrcHighRow; ++r) {
        const int64_t y = int64_t{r} - SrcLowRow + DestRow;
        if (!In(y, FNumY)) continue;
        for (int32_t l = SrcLowLay; l <= SrcHighLay; ++l) {
          const int64_t z = int64_t{l} - SrcLowLay + DestLayer;
          if (In(z, FNumZ))
            FData[Ix(static_cast<int32_t>(x), static_cast<int32_t>(y), static_cast<int32_t>(z), TimeSlot)] =
                SrcMat->GetVal(c, r, l);
        }
      }
    }
  });
}

// Source indices are 0-based and destination indices 1-based. The destination start must lie
// inside the matrix, so clipping happens only at the high end. A source range that is in bounds
// but reversed copies nothing and returns 0.
int32_t TMat4D::CopyArrayToTimeSlot(const TDouble3DArray& SrcMat, int32_t SrcLowCol, int32_t SrcHighCol,
                                    int32_t SrcLowRow, int32_t SrcHighRow, int32_t SrcLowLay, int32_t SrcHighLay,
                                    int32_t TimeSlot, int32_t DestCol, int32_t DestRow, int32_t DestLayer) {
  return detail::Entry(this, [&]() -> int32_t {
    // The extents are those of the first column and its first row; shorter
    // inner arrays are read only as far as they go.
    const int64_t nc = static_cast<int64_t>(SrcMat.size());
    // Each extent is read only when the one above it is not 0, so SrcMat[0] and SrcMat[0][0] are
    // not touched in an empty array.
    const int64_t nr = nc > 0 ? static_cast<int64_t>(SrcMat[0].size()) : 0;
    const int64_t nl = nr > 0 ? static_cast<int64_t>(SrcMat[0][0].size()) : 0;
    auto whole = [](int32_t& lo, int32_t& hi, int64_t n) {
      // Bounds of 0 and 0 together stand for the whole extent: with n = 5 they become 0..4. With n
      // = 0 the upper bound becomes -1, which the tests below turn into an error code.
      if (lo == 0 && hi == 0) {
        lo = 0;
        hi = static_cast<int32_t>(std::min<int64_t>(n, INT32_MAX) - 1);
      }
    };
    whole(SrcLowCol, SrcHighCol, nc);
    whole(SrcLowRow, SrcHighRow, nr);
    whole(SrcLowLay, SrcHighLay, nl);
    auto outside = [](int32_t v, int64_t n) { return v < 0 || v >= n; };
    // The tests run on to the end and the last one that fails decides the code. An empty SrcMat
    // fails the first three, so it gives -3 unless the time slot or a destination index is bad
    // too.
    int32_t result = 0;
    if (outside(SrcLowCol, nc) || outside(SrcHighCol, nc)) result = -1;
    if (outside(SrcLowRow, nr) || outside(SrcHighRow, nr)) result = -2;
    if (outside(SrcLowLay, nl) || outside(SrcHighLay, nl)) result = -3;
    if (TimeSlot < 1 || TimeSlot > FNumT) result = -4;
    if (!In(DestCol, FNumX)) result = -5;
    if (!In(DestRow, FNumY)) result = -6;
    if (!In(DestLayer, FNumZ)) result = -7;
    if (result != 0) return result;
    for (int32_t c = SrcLowCol; c <= SrcHighCol; ++c) {
      const int64_t x = int64_t{c} - SrcLowCol + DestCol;
      if (!In(x, FNumX)) continue;
      const TDouble2DArray& col = SrcMat[c];
      // Where a column or row of the source ends early, the destination cells it would have filled
      // keep their old values.
      for (int32_t r = SrcLowRow; r <= SrcHighRow && r < static_cast<int64_t>(col.size()); ++r) {
        const int64_t y = int64_t{r} - SrcLowRow + DestRow;
        if (!In(y, FNumY)) continue;
        const TDoubleArray& row = col[r];
        for (int32_t l = SrcLowLay; l <= SrcHighLay && l < static_cast<int64_t>(row.size()); ++l) {
          const int64_t z = int64_t{l} - SrcLowLay + DestLayer;
          if (In(z, FNumZ))
            FData[Ix(static_cast<int32_t>(x), static_cast<int32_t>(y), static_cast<int32_t>(z), TimeSlot)] = row[l];
        }
      }
    }
    return 0;
  });
}

// ---- pixels ------------------------------------------------------------------------------

int32_t TMat4D::CopyPixelTo1DArray(TDoubleArray& Dest, int32_t Col, int32_t Row, int32_t TimeSlot) const {
  return detail::Entry(this, [&]() -> int32_t {
    int32_t result = 0;
    if (!In(Col, FNumX)) result = -1;
    if (!In(Row, FNumY)) result = -2;
    if (!In(TimeSlot, FNumT)) result = -3;
    if (result != 0) return result;
    // Layers 1..FNumZ go to elements 0..FNumZ-1. Dest is replaced only at the end, so it keeps its
    // contents when a code other than 0 is returned.
    TDoubleArray dest(FNumZ);
    for (int32_t z = 1; z <= FNumZ; ++z) dest[z - 1] = FData[Ix(Col, Row, z, TimeSlot)];
    Dest = std::move(dest);
    return 0;
  });
}

// Here -3 stands for a bad first layer and -4 for a bad time slot, whereas CopyPixelTo1DArray uses
// -3 for the time slot.
int32_t TMat4D::Copy1DArrayToPixel(const TDoubleArray& Src, int32_t Col, int32_t Row, int32_t FirstLayer,
                                   int32_t TimeSlot) {
  return detail::Entry(this, [&]() -> int32_t {
    int32_t result = 0;
    if (!In(Col, FNumX)) result = -1;
    if (!In(Row, FNumY)) result = -2;
    if (!In(FirstLayer, FNumZ)) result = -3;
    if (!In(TimeSlot, FNumT)) result = -4;
    if (result != 0) return result;
    // Values beyond the top layer are left out. With FirstLayer 4, 5 values and 6 layers, last is
    // min(8, 6) = 6 and Src[0] to Src[2] are stored. An empty Src gives last = FirstLayer - 1, so
    // the loop does not run.
    const int64_t last = std::min<int64_t>(int64_t{FirstLayer} + static_cast<int64_t>(Src.size()) - 1, FNumZ);
    for (int64_t z = FirstLayer; z <= last; ++z)
      FData[Ix(Col, Row, static_cast<int32_t>(z), TimeSlot)] = Src[static_cast<size_t>(z - FirstLayer)];
    return 0;
  });
}

int32_t TMat4D::CopyPixelToVector(TVector* Dest, int32_t Col, int32_t Row, int32_t TimeSlot) const {
  return detail::Entry(this, [&]() -> int32_t {
    TDoubleArray values;
    const int32_t result = CopyPixelTo1DArray(values, Col, Row, TimeSlot);
    // The pixel is read before Dest is looked at, so a null Dest still yields the code for the
    // indices. With a bad index, Dest is not resized.
    if (result != 0 || !Dest) return result;
    Dest->Resize(FNumZ);
    Dest->CopyFromArray(values, 1);
    return 0;
  });
}

int32_t TMat4D::CopyVectorToPixel(const TVector* Src, int32_t Col, int32_t Row, int32_t FirstLayer,
                                  int32_t TimeSlot) {
  return detail::Entry(this, [&]() -> int32_t {
    // The codes come first, so an absent vector still has its indices judged.
    const TDoubleArray values = Src ? TDoubleArray(Src->Data(), Src->Data() + Src->NrOfElem()) : TDoubleArray();
    // An absent vector arrives here as an empty array, which stores nothing and returns 0 when the
    // indices are good.
    return Copy1DArrayToPixel(values, Col, Row, FirstLayer, TimeSlot);
  });
}

// ---- unit routines ---------------------------------------------------------------------------

namespace {
// The element [i][j][k] of a nested array, 0 where it does not exist.
double At(const TDouble3DArray& A, int64_t i, int64_t j, int64_t k) {
  // The order matters: the size at each level may be read only once the index above it is known to
  // exist, as inner arrays may differ in length.
  if (i < 0 || i >= static_cast<int64_t>(A.size())) return 0;
  if (j < 0 || j >= static_cast<int64_t>(A[i].size())) return 0;
  if (k < 0 || k >= static_cast<int64_t>(A[i][j].size())) return 0;
  return A[i][j][k];
}

// The extent of a range; 0 for a reversed one.
int64_t Extent(int32_t Low, int32_t High) { return High < Low ? 0 : int64_t{High} - Low + 1; }

// The unit routines' answer to a lack of storage.
[[noreturn]] void RaiseNoArea() { throw EQELMatrixError("not enough memory on heap"); }

// A Cols x Rows array of zeros (empty when either is 0).
TDouble2DArray NewArea(int64_t Cols, int64_t Rows) {
  if (Cols == 0 || Rows == 0) return {};
  // Extents of 0 have returned already, so a count of 0 here can only mean that the size was
  // refused.
  if (detail::CheckedCount({Cols, Rows}) == 0) RaiseNoArea();
  return TDouble2DArray(static_cast<size_t>(Cols), TDoubleArray(static_cast<size_t>(Rows)));
}
}  // namespace

// The source indices are 0-based and may reach outside Src, where At supplies 0. A reversed range
// leaves DestMat as it is, while the two routines below that fill a 2-D array hand back an empty
// one.
void CopyArr3DLayerToMatrix(const TDouble3DArray& Src, TMatrix* DestMat, int32_t LowCol, int32_t HighCol,
                            int32_t LowRow, int32_t HighRow, int32_t Layer) {
  detail::Entry(RaiseNoArea, [&] {
    const int64_t cols = Extent(LowCol, HighCol), rows = Extent(LowRow, HighRow);
    if (!DestMat || cols == 0 || rows == 0) return;
    // A range can span up to 2^32 indices, more than the int32_t sizes of Resize can hold, so this
    // must precede the casts.
    if (cols > INT32_MAX || rows > INT32_MAX) RaiseNoArea();
    DestMat->Resize(static_cast<int32_t>(cols), static_cast<int32_t>(rows));
    for (int64_t i = 0; i < cols; ++i)
      for (int64_t j = 0; j < rows; ++j)
        DestMat->SetVal(static_cast<int32_t>(i + 1), static_cast<int32_t>(j + 1), At(Src, LowCol + i, LowRow + j, Layer));
  });
}

// The range counts the matrix's columns and rows from 1 and may overhang it; cells outside become
// 0. With LowCol 0, Dest[0] is all zeros and Dest[1] holds column 1.
void CopyMatrixToArray(const TMatrix* Mat, TDouble2DArray& Dest, int32_t LowCol, int32_t HighCol, int32_t LowRow,
                       int32_t HighRow) {
  detail::Entry(RaiseNoArea, [&] {
    // An absent matrix is treated as an empty range, so Dest ends up empty.
    const int64_t cols = Mat ? Extent(LowCol, HighCol) : 0, rows = Mat ? Extent(LowRow, HighRow) : 0;
    TDouble2DArray dest = NewArea(cols, rows);
    // Bounded by dest.size() and not by cols, because NewArea returns an empty array when rows is
    // 0 even if cols is not. For an absent matrix the body is thus not entered, and Mat is not
    // dereferenced.
    for (int64_t i = 0; i < static_cast<int64_t>(dest.size()); ++i)
      for (int64_t j = 0; j < rows; ++j) {
        const int64_t c = LowCol + i, r = LowRow + j;
        dest[i][j] = (c >= 1 && c <= Mat->NrOfColumns() && r >= 1 && r <= Mat->NrOfRows())
                         ? Mat->GetVal(static_cast<int32_t>(c), static_cast<int32_t>(r))
                         : 0.0;
      }
    Dest = std::move(dest);
  });
}

void CopyArr3DLayerToArr2D(const TDouble3DArray& Src, TDouble2DArray& Dest, int32_t LowCol, int32_t HighCol,
                           int32_t LowRow, int32_t HighRow, int32_t Layer) {
  detail::Entry(RaiseNoArea, [&] {
    const int64_t cols = Extent(LowCol, HighCol), rows = Extent(LowRow, HighRow);
    TDouble2DArray dest = NewArea(cols, rows);
    // LowCol + i is a 64-bit sum, so it cannot wrap, and At answers 0 for the places Src does not
    // have.
    for (int64_t i = 0; i < static_cast<int64_t>(dest.size()); ++i)
      for (int64_t j = 0; j < rows; ++j) dest[i][j] = At(Src, LowCol + i, LowRow + j, Layer);
    // Replaced last, so a failed allocation leaves the caller's array unchanged.
    Dest = std::move(dest);
  });
}

}  // namespace qel
