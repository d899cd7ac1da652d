// Two-dimensional arrays as images and data matrices: image files and the
// clipboard, masked fills, row and column removal, distances of objects,
// marginal vectors and the flood fill.
#include <algorithm>
#include <cmath>
#include <new>

#include "qel/core/Qel_univconst.h"
#include "qel/numerics/Qel_openarrays.h"
#include "qel/numerics/detail/Matrix.h"
#include "qel/numerics/detail/OpenArrays.h"
#include "qel/platform/Clipbrd.h"
#include "qel/platform/Exceptions.h"
#include "qel/platform/Graphics.h"
#include "qel/platform/SysUtils.h"

namespace qel {

using namespace detail::arrays;

namespace {

// Treats two-dimensional arrays, first index column and second index row, as pictures and data
// matrices: it writes them to image files or the clipboard, fills them under a mask or from a
// seed, drops rows and columns, and reduces them to distances or marginal vectors. Arguments are
// checked before an array is changed, but the status codes have different meanings from function
// to function. The flood fill has three layers: FloodFillArray chooses the test for cells that
// belong, FloodFill checks the arguments, and SpanFill works through the runs queued in a TRing.
template <class T>
int32_t FillMasked(T2DArrayOf<T>& Arr, T Value, const TBool2DArray& Mask, bool NoMaskFillsAll) {
  TExtents<T2DArrayOf<T>> e;
  const TShape s = Shape(Arr, e);
  if (s == TShape::Empty) return -2;
  if (Mask.empty()) {
    if (!NoMaskFillsAll) return -2;
    if (s == TShape::Ragged) return -1;
    for (auto& col : Arr) std::fill(col.begin(), col.end(), Value);
    return 0;
  }
  TExtents<TBool2DArray> em;
  if (s == TShape::Ragged || Shape(Mask, em) != TShape::Ok || em != e) return -1;
  for (size_t c = 0; c < Arr.size(); ++c) {
    T* col = Arr[c].data();
    const TBoolArray& m = Mask[c];
    // True protects a cell: the mask column {true, false, true} changes the middle row alone. The
    // index stays in range for col because the extents were found equal above.
    for (size_t r = 0; r < m.size(); ++r)
      if (!m[r]) col[r] = Value;
  }
  return 0;
}

// ---- flood fill ----

struct TFillBox {
  int32_t MinCol, MaxCol, MinRow, MaxRow;
  int64_t Count = 0;
};

// A first-in first-out queue in a ring that doubles when full.
template <class T>
class TRing {
 public:
  bool Empty() const { return FHead == FTail; }
  void Push(const T& x) {
    FBuf[FTail] = x;
    FTail = (FTail + 1) & FMask;
    // Head equal to tail has to mean empty, so the ring grows as soon as a push makes them meet.
    // The rotated copy puts the oldest entry at index 0 to keep the order; from 1024 entries the
    // head goes to 0, the tail to 1024 and the mask to 2047. FTail needs the old size and FMask
    // the new one, hence the swap between them.
    if (FTail == FHead) {
      std::vector<T> bigger(FBuf.size() * 2);
      std::rotate_copy(FBuf.begin(), FBuf.begin() + static_cast<std::ptrdiff_t>(FHead), FBuf.end(), bigger.begin());
      FHead = 0;
      FTail = FBuf.size();
      FBuf.swap(bigger);
      FMask = FBuf.size() - 1;
    }
  }
  T Pop() {
    const T x = FBuf[FHead];
    FHead = (FHead + 1) & FMask;
    return x;
  }

 private:
  // The length has to be a power of two and FMask one less, since & FMask stands in for the
  // modulo; doubling keeps this true.
  std::vector<T> FBuf = std::vector<T>(1024);
  size_t FHead = 0, FTail = 0, FMask = 1023;
};

// Fills the region of the seed with runs along the rows of one column (the
// contiguous direction of the storage), keeping a queue of runs whose
// neighbouring column is still to be scanned.  Each entry names the column
// the run lies in, its rows and the direction of the column to scan; a run
// that widens beyond its parent also sends its overhang back.  Taking the runs
// first in, first out keeps the queue short and the work near the front of
// the fill.  The filled set, the count and the bounding box are those of the
// 4-connected region, whatever the order of the runs.
template <class T, class InsideFn>
TFillBox SpanFill(T2DArrayOf<T>& a, int32_t Cols, int32_t Rows, int32_t SeedCol, int32_t SeedRow, T NewValue,
                  InsideFn Inside) {
  struct TRun {
    int32_t Col, R1, R2, Dir;
  };
  TRing<TRun> queue;
  // Columns outside the array are dropped here, so the main loop can use the column of each popped
  // run without a test.
  auto push = [&queue, Cols](int32_t Col, int32_t R1, int32_t R2, int32_t Dir) {
    const int32_t next = Col + Dir;
    if (next >= 0 && next < Cols) queue.Push({Col, R1, R2, Dir});
  };
  TFillBox box{SeedCol, SeedCol, SeedRow, SeedRow};
  // The parent column SeedCol + 1 is made up; it serves only to compute the column to scan and may
  // lie outside the array. This entry carries the fill on to the left, the next one to the right.
  push(SeedCol + 1, SeedRow, SeedRow, -1);  // the seed's own column
  push(SeedCol, SeedRow, SeedRow, 1);
  while (!queue.Empty()) {
    const TRun run = queue.Pop();
    const int32_t col = run.Col + run.Dir;
    T* v = a[col].data();
    // Runs from the parent's first row towards row 0. Writing NewValue at once is what marks a
    // cell as done, as it then fails Inside.
    int32_t r = run.R1;
    while (r >= 0 && Inside(v[r])) v[r--] = NewValue;
    int32_t start = r + 1;
    bool filling = r < run.R1;
    if (filling) {
      if (start < run.R1) push(col, start, run.R1 - 1, -run.Dir);
      r = run.R1 + 1;
    }
    do {
      if (filling) {
        while (r < Rows && Inside(v[r])) v[r++] = NewValue;
        box.Count += r - start;
        box.MinRow = std::min(box.MinRow, start);
        box.MaxRow = std::max(box.MaxRow, r - 1);
        box.MinCol = std::min(box.MinCol, col);
        box.MaxCol = std::max(box.MaxCol, col);
        push(col, start, r - 1, run.Dir);
        // The rows past the parent's end still have to be tried in the column the scan came from.
        // With a parent of rows 4..6 and a run of 2..9, rows 2..3 and 7..9 are sent back and 2..9
        // onwards.
        if (r > run.R2 + 1) push(col, run.R2 + 1, r - 1, -run.Dir);
      }
      for (++r; r <= run.R2 && !Inside(v[r]); ++r) {
      }
      start = r;
      filling = true;
    } while (r <= run.R2);
  }
  return box;
}

template <class T, class InsideFn>
int32_t FloodFill(int32_t SeedCol, int32_t SeedRow, T NewValue, T2DArrayOf<T>& Arr, InsideFn Inside,
                  bool NewValueBelongs, int32_t& MaxRow, int32_t& MinRow, int32_t& MinCol, int32_t& MaxCol) {
  TExtents<T2DArrayOf<T>> e;
  const TShape s = Shape(Arr, e);
  if (s == TShape::Empty) return -1;
  if (s == TShape::Ragged) return -3;
  if (SeedCol < 0 || SeedRow < 0 || SeedCol >= e[0] || SeedRow >= e[1]) return -1;
  // If NewValue itself belonged to the region, filled cells would keep passing the test and the
  // fill might never end, so this is refused before the first write. The four bounds are set only
  // after a completed fill.
  if (NewValueBelongs) return -2;
  const TFillBox box =
      SpanFill(Arr, static_cast<int32_t>(e[0]), static_cast<int32_t>(e[1]), SeedCol, SeedRow, NewValue, Inside);
  MaxRow = box.MaxRow;
  MinRow = box.MinRow;
  MinCol = box.MinCol;
  MaxCol = box.MaxCol;
  return static_cast<int32_t>(std::min<int64_t>(box.Count, INT32_MAX));
}

}  // namespace

// ---- image output ----

int32_t SaveArrayAsImg(const std::string& FileName, const TInt2DArray& Arr, int32_t Magnification) {
  return detail::Entry(OutOfMemory, [&]() -> int32_t {
    int32_t result = 0;
    if (Magnification < 1 || Magnification > 10) result = -2;
    const std::string ext = LowerCase(ExtractFileExt(FileName));
    // A bad extension overwrites the code for a bad magnification, whereas a name without an
    // extension is refused only afterwards: with magnification 0, pic.gif gives -1 and pic gives
    // -2.
    if (!ext.empty() && ext != ".bmp" && ext != ".png" && ext != ".jpg") result = -1;
    if (result != 0) return result;
    if (!FileName.empty() && ext.empty()) return -1;
    TExtents<TInt2DArray> e;
    if (Shape(Arr, e) != TShape::Ok) return -3;
    const int64_t w = e[0] * Magnification, h = e[1] * Magnification;
    if (w > INT32_MAX || h > INT32_MAX) return -2;

    TBitmap bmp;
    bmp.SetPixelFormat(pf24bit);
    bmp.SetSize(static_cast<int32_t>(w), static_cast<int32_t>(h));
    uint32_t* px = bmp.Bits();
    for (int64_t r = 0; r < e[1]; ++r) {
      uint32_t* line = px + static_cast<size_t>(r * Magnification) * static_cast<size_t>(w);
      for (int64_t c = 0; c < e[0]; ++c) {
        // colour 0x00BBGGRR to the bitmap's 0x00RRGGBB
        const auto v = static_cast<uint32_t>(Arr[c][r]);
        // Swaps the first and third byte and drops the fourth: 0x00112233 becomes 0x00332211. Each
        // cell is repeated Magnification times along the line.
        std::fill_n(line + c * Magnification, Magnification, ((v & 0xFF) << 16) | (v & 0xFF00) | ((v >> 16) & 0xFF));
      }
      for (int32_t k = 1; k < Magnification; ++k) std::copy_n(line, w, line + k * w);
    }

    if (FileName.empty()) {
      Clipboard().Assign(bmp);
    } else if (ext == ".bmp") {
      bmp.SaveToFile(FileName);
    } else if (ext == ".png") {
      TPNGImage png;
      png.Assign(&bmp);
      png.SaveToFile(FileName);
    } else {
      TJPEGImage jpg;
      jpg.Assign(&bmp);
      jpg.SaveToFile(FileName);
    }
    return 0;
  });
}

// ---- masks, rows and columns ----

int32_t FillArrayMasked(TDouble2DArray& Arr, double Value, const TBool2DArray& Mask) {
  return detail::Entry(OutOfMemory, [&]() -> int32_t {
    return FillMasked(Arr, Value, Mask, true);
  });
}
int32_t FillArrayMasked(TInt2DArray& Arr, int32_t Value, const TBool2DArray& Mask) {
  return detail::Entry(OutOfMemory, [&]() -> int32_t {
    return FillMasked(Arr, Value, Mask, false);
  });
}

namespace openarrays {

template <class A>
  requires NumArrayOfRank<A, 2, 2>
bool RemoveRow(A& Arr, int32_t Row) {
  return detail::Entry(OutOfMemory, [&]() -> bool {
    TExtents<A> e;
    if (Shape(Arr, e) == TShape::Ragged || Row < 0 || Row >= e[1]) return false;
    // Every column loses the same row, so the array stays rectangular; having refused ragged
    // input, the code can rely on the row existing in each of them.
    for (auto& col : Arr) col.erase(col.begin() + Row);
    return true;
  });
}

template <class A>
  requires NumArrayOfRank<A, 2, 2>
bool RemoveColumn(A& Arr, int32_t Col) {
  return detail::Entry(OutOfMemory, [&]() -> bool {
    TExtents<A> e;
    if (Shape(Arr, e) == TShape::Ragged || Col < 0 || Col >= e[0]) return false;
    Arr.erase(Arr.begin() + Col);
    return true;
  });
}

// ---- distances and marginal vectors ----

int32_t DistanceOfObjects(const TDouble2DArray& Data, TDistMode Mode, int32_t Obj1, int32_t Obj2, int32_t FirstVar,
                          int32_t LastVar, double& Distance) {
  return detail::Entry(OutOfMemory, [&]() -> int32_t {
    Distance = 0;
    TExtents<TDouble2DArray> e;
    const TShape s = Shape(Data, e);
    int32_t result = 0;
    // The checks do not stop at the first failure, so the last one that fails sets the code: a
    // reversed range of variables gives -4 even if the mode or an object is wrong too.
    if (Mode > dmDice) result = -1;
    if (s == TShape::Ragged || Obj1 < 0 || Obj2 < 0 || Obj1 >= e[1] || Obj2 >= e[1]) result = -2;
    if (FirstVar < 0 || LastVar < 0 || FirstVar >= e[0] || LastVar >= e[0]) result = -3;
    if (LastVar < FirstVar) result = -4;
    if (result != 0) return result;
    Distance = detail::DistanceOfRows(
        Mode, LastVar - FirstVar + 1, [&](int64_t k) { return Data[FirstVar + k][Obj1]; },
        [&](int64_t k) { return Data[FirstVar + k][Obj2]; },
        [](double num, double den) {
          // Raises an exception where IEEE division would deliver an infinity or NaN; Distance
          // then still holds the 0 set at the start.
          if (den == 0) throw EZeroDivide("Floating point division by zero");
          return num / den;
        });
    return 0;
  });
}

template <class A>
  requires NumArrayOfRank<A, 2, 2>
int32_t EdgeVector(const A& Arr, TOrientation Orient, TEdgeOp EdgeOp, TDoubleArray& Result) {
  return detail::Entry(OutOfMemory, [&]() -> int32_t {
    TExtents<A> e;
    const TShape s = Shape(Arr, e);
    if (s != TShape::Ok) return ShapeCode(s);
    const bool horiz = Orient == orHoriz;
    // Minimum and maximum start at the far end of the range so that ordinary values replace it. A
    // NaN fails both comparisons and is passed over there, but it spreads through sums and means.
    const double start = EdgeOp == eopMin ? static_cast<double>(uc_MaxDouble)
                                          : (EdgeOp == eopMax ? -static_cast<double>(uc_MaxDouble) : 0.0);
    TDoubleArray res(static_cast<size_t>(horiz ? e[0] : e[1]), start);
    for (size_t c = 0; c < Arr.size(); ++c) {
      const auto* col = Arr[c].data();
      for (size_t r = 0; r < Arr[c].size(); ++r) {
        const auto x = static_cast<double>(col[r]);
        double& acc = res[horiz ? c : r];
        if (EdgeOp == eopMin) {
          if (x < acc) acc = x;
        } else if (EdgeOp == eopMax) {
          if (x > acc) acc = x;
        } else {
          acc += x;
        }
      }
    }
    if (EdgeOp == eopMean) {
      const auto count = static_cast<double>(horiz ? e[1] : e[0]);
      for (double& x : res) x /= count;
    }
    Result = std::move(res);
    return 0;
  });
}

template bool RemoveRow<TDouble2DArray>(TDouble2DArray&, int32_t);
template bool RemoveRow<TInt2DArray>(TInt2DArray&, int32_t);
template bool RemoveColumn<TDouble2DArray>(TDouble2DArray&, int32_t);
template bool RemoveColumn<TInt2DArray>(TInt2DArray&, int32_t);
template int32_t EdgeVector<TDouble2DArray>(const TDouble2DArray&, TOrientation, TEdgeOp, TDoubleArray&);
template int32_t EdgeVector<TInt2DArray>(const TInt2DArray&, TOrientation, TEdgeOp, TDoubleArray&);

}  // namespace openarrays

// ---- flood fill ----

int32_t FloodFillArray(int32_t SeedCol, int32_t SeedRow, int32_t NewValue, TInt2DArray& Arr, int32_t& MaxRow,
                       int32_t& MinRow, int32_t& MinCol, int32_t& MaxCol) {
  return detail::Entry(OutOfMemory, [&]() -> int32_t {
    // The seed is read before FloodFill has checked the position, so it needs its own bounds test.
    // The 0 used for a position outside is never compared with a cell, since FloodFill returns
    // first.
    const bool inside = SeedCol >= 0 && static_cast<size_t>(SeedCol) < Arr.size() && SeedRow >= 0 &&
                        static_cast<size_t>(SeedRow) < Arr[SeedCol].size();
    const int32_t seed = inside ? Arr[SeedCol][SeedRow] : 0;
    return FloodFill(
        SeedCol, SeedRow, NewValue, Arr, [seed](int32_t v) { return v == seed; }, inside && NewValue == seed, MaxRow,
        MinRow, MinCol, MaxCol);
  });
}

int32_t FloodFillArray(int32_t SeedCol, int32_t SeedRow, double Tolerance, double NewValue, TDouble2DArray& Arr,
                       int32_t& MaxRow, int32_t& MinRow, int32_t& MinCol, int32_t& MaxCol) {
  return detail::Entry(OutOfMemory, [&]() -> int32_t {
    const bool inside = SeedCol >= 0 && static_cast<size_t>(SeedCol) < Arr.size() && SeedRow >= 0 &&
                        static_cast<size_t>(SeedRow) < Arr[SeedCol].size();
    // The band is fixed by the seed's value, not by the neighbour's, and the sign of Tolerance
    // does not matter. Seed 10 and tolerance 0.5 accept 9.5 to 10.5, so a slope 10, 10.4, 10.8
    // stops before 10.8, and a NewValue of 10.2 gives -2.
    const double seed = inside ? Arr[SeedCol][SeedRow] : 0.0, t = std::fabs(Tolerance);
    const double lo = seed - t, hi = seed + t;
    // A band that is no interval (NaN seed or tolerance) would hold not even the
    // seed: nothing can be filled.
    const bool noBand = !(lo <= hi);
    return FloodFill(
        SeedCol, SeedRow, NewValue, Arr, [lo, hi](double v) { return lo <= v && v <= hi; },
        inside && (noBand || (lo <= NewValue && NewValue <= hi)), MaxRow, MinRow, MinCol, MaxCol);
  });
}

}  // namespace qel
