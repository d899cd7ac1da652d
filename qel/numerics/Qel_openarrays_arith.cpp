// Inversion, statistics of boxes, element-wise and scalar arithmetic, products,
// traces and transposition of dynamic arrays, and the hat matrix.
#include <cxxabi.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <new>
#include <vector>

#include "qel/platform/detail/NoCancel.h"
#include "qel/numerics/Qel_openarrays.h"
#include "qel/numerics/detail/Abort.h"
#include "qel/numerics/detail/Blas.h"
#include "qel/numerics/detail/Matrix.h"
#include "qel/numerics/detail/Moments.h"
#include "qel/numerics/detail/OpenArrays.h"

namespace qel {

using namespace detail::arrays;

namespace {

// The centred sums of the box: those of each run along the last dimension
// (contiguous), merged.
template <class A>
detail::TMoments<2> BoxMoments(const A& a, const TExtents<A>& lo, const TExtents<A>& hi) {
  constexpr int R = ArrayRank<A>;
  // Starts as the moments of no elements. Each run is summed on its own and merged in, so the
  // result covers the whole box without copying it to one buffer.
  detail::TMoments<2> m;
  auto run = [&](const auto& line) {
    // Only the last dimension is contiguous in memory, so a pointer is taken per run. The bounds
    // are not checked here; the caller must have validated the box, as BoxStat does.
    const auto* first = line.data() + lo[R - 1];
    // Both bounds are inclusive, hence the + 1: lo 2 and hi 5 give 4 elements. Each element is
    // widened to double before it is summed, so integer arrays cannot overflow here.
    m.Merge(detail::MomentsOf<2>(hi[R - 1] - lo[R - 1] + 1, [first](int64_t i) { return static_cast<double>(first[i]); }));
  };
  if constexpr (R == 1) {
    run(a);
  } else if constexpr (R == 2) {
    for (int64_t c = lo[0]; c <= hi[0]; ++c) run(a[c]);
  } else if constexpr (R == 3) {
    for (int64_t c = lo[0]; c <= hi[0]; ++c)
      for (int64_t r = lo[1]; r <= hi[1]; ++r) run(a[c][r]);
  } else {
    // Rank 4: three outer loops pick the run, and the fourth dimension is the run itself.
    for (int64_t c = lo[0]; c <= hi[0]; ++c)
      for (int64_t r = lo[1]; r <= hi[1]; ++r)
        for (int64_t k = lo[2]; k <= hi[2]; ++k) run(a[c][r][k]);
  }
  return m;
}

// Selects what BoxStat writes. Mean and MeanVar take the same branch there; what sets them apart
// is whether the caller passes a second output.
enum class TStat : uint8_t { Mean, StdDev, MeanVar };

// Mean, sample standard deviation or both with the variance of the box; the
// outputs are 0 first.
template <class A>
int32_t BoxStat(const A& Arr, const TExtents<A>& Low, const TExtents<A>& High, TStat What, double& Out1,
                double* Out2) {
  // Cleared before any check, so a caller that ignores the return code reads 0 rather than an old
  // value.
  Out1 = 0;
  if (Out2) *Out2 = 0;
  TExtents<A> e;
  const TShape s = Shape(Arr, e);
  if (s != TShape::Ok) return ShapeCode(s);
  // The box is tested against the extents that Shape has just filled in, so this has to follow the
  // shape check. BoxMoments then indexes without further tests.
  if (!ValidBox(e, Low, High)) return -2;
  const detail::TMoments<2> m = BoxMoments(Arr, Low, High);
  // The standard deviation goes to Out1, the slot the mean uses otherwise; Out2 is left at 0 if it
  // is given.
  if (What == TStat::StdDev) {
    Out1 = static_cast<double>(m.StdDev());
  } else {
    Out1 = static_cast<double>(m.Mean());
    if (Out2) *Out2 = static_cast<double>(m.Variance());
  }
  return 0;
}

// Result := f(First, Second) element by element.
template <class A, class F>
int32_t ZipInto(const A& First, const A& Second, A& Result, F&& f) {
  TExtents<A> e1, e2;
  const TShape s1 = Shape(First, e1), s2 = Shape(Second, e2);
  // Emptiness is tested on both arrays before raggedness or a size mismatch, so an empty First
  // with a ragged Second gives -1, not -2.
  if (s1 == TShape::Empty || s2 == TShape::Empty) return -1;
  // The extents must agree in every dimension; there is no broadcasting of a shorter array.
  if (s1 == TShape::Ragged || s2 == TShape::Ragged || e1 != e2) return -2;
  // The work is done on a copy of First. Result may therefore be the same object as First or
  // Second, and it keeps its old value if the copy runs out of memory.
  A r = First;
  // x already holds the element of First, so f receives (First, Second) in that order, which
  // matters for subtraction.
  auto g = [&f](ArrayElement<A>& x, const ArrayElement<A>& y) { x = f(x, y); };
  ForEach2(r, Second, g);
  Result = std::move(r);
  return 0;
}

// Overwrites the elements where they are, without a second array. The shape is checked before the
// first write, so a rejected array is unchanged.
template <class A, class F>
int32_t MapInPlace(A& Arr, F&& f) {
  const TShape s = Shape(Arr);
  if (s != TShape::Ok) return ShapeCode(s);
  auto g = [&f](ArrayElement<A>& x) { x = f(x); };
  ForEach(Arr, g);
  return 0;
}

// The copying counterpart of MapInPlace: Source is copied, the copy is changed, and Result is
// replaced last. Source and Result may be the same object, and a failure leaves Result as it was.
template <class A, class F>
int32_t MapInto(const A& Source, A& Result, F&& f) {
  const TShape s = Shape(Source);
  if (s != TShape::Ok) return ShapeCode(s);
  A r = Source;
  auto g = [&f](ArrayElement<A>& x) { x = f(x); };
  ForEach(r, g);
  Result = std::move(r);
  return 0;
}

// Column-major copy of a rectangular 2-D array ([c][r] at c * rows + r).
std::vector<double> Packed(const TDouble2DArray& a, int64_t rows) {
  // Every column must hold exactly rows elements, or the copies below would run over each other or
  // past the end; callers check the shape first. With rows = 3, element [2][1] lands at 2 * 3 + 1
  // = 7.
  std::vector<double> p(a.size() * static_cast<size_t>(rows));
  for (size_t c = 0; c < a.size(); ++c) std::copy(a[c].begin(), a[c].end(), p.begin() + c * rows);
  return p;
}

// The reverse of Packed: column c takes the elements from c * rows up to, but not including, (c +
// 1) * rows. With rows = 3, column 1 is made of elements 3 to 5.
TDouble2DArray Unpacked(const std::vector<double>& p, int64_t cols, int64_t rows) {
  TDouble2DArray a(cols);
  for (int64_t c = 0; c < cols; ++c) a[c].assign(p.begin() + c * rows, p.begin() + (c + 1) * rows);
  return a;
}

// Matrix product of arrays indexed [column][row]. First needs as many columns as Second has rows.
// For example, First with 2 columns of 3 rows and Second with 4 columns of 2 rows give 4 columns
// of 3 rows. Result is assigned last, so it may be one of the inputs.
template <class T>
int32_t MatMul(const T2DArrayOf<T>& First, const T2DArrayOf<T>& Second, T2DArrayOf<T>& Result) {
  TExtents<T2DArrayOf<T>> e1, e2;
  const TShape s1 = Shape(First, e1), s2 = Shape(Second, e2);
  if (s1 == TShape::Empty || s2 == TShape::Empty) return -1;
  if (s1 == TShape::Ragged || s2 == TShape::Ragged || e1[0] != e2[1]) return -2;
  // m is the rows of First, k the shared dimension and n the columns of Second, the usual order of
  // sizes for a BLAS product.
  const int64_t m = e1[1], k = e1[0], n = e2[0];
  if constexpr (std::is_same_v<T, double>) {
    // Each column of a dynamic array is a separate allocation, while Gemm needs one contiguous
    // block. The row counts m, k and m serve as the leading dimensions because the packed columns
    // have no gaps.
    const std::vector<double> a = Packed(First, m), b = Packed(Second, k);
    std::vector<double> c(static_cast<size_t>(m * n));
    detail::blas::Gemm(false, false, m, n, k, 1.0, a.data(), m, b.data(), k, 0.0, c.data(), m);
    Result = Unpacked(c, n, m);
  } else {
    // The integer product is accumulated, so the result has to start at 0.
    TInt2DArray r(n, TIntArray(m, 0));
    for (int64_t c = 0; c < n; ++c)
      for (int64_t j = 0; j < k; ++j) {
        // The loops run column by column: column j of First, times the single factor Second[c][j],
        // is added to column c of the result. The innermost loop thus walks two contiguous columns
        // instead of jumping between allocations.
        const int32_t q = Second[c][j];
        const int32_t* p = First[j].data();
        int32_t* out = r[c].data();
        // WrapAdd and WrapMul stand in for the plain operators, because overflow of signed
        // integers is undefined behaviour in C++.
        for (int64_t i = 0; i < m; ++i) out[i] = WrapAdd(out[i], WrapMul(p[i], q));
      }
    Result = std::move(r);
  }
  return 0;
}

// First runs down the rows and Second across the columns, and their lengths may differ. {1, 2} and
// {3, 4, 5} give the columns {3, 6}, {4, 8} and {5, 10}.
template <class T>
int32_t OuterProduct(const std::vector<T>& First, const std::vector<T>& Second, T2DArrayOf<T>& Result) {
  if (First.empty() || Second.empty()) return -1;
  T2DArrayOf<T> r(Second.size(), std::vector<T>(First.size()));
  for (size_t c = 0; c < Second.size(); ++c)
    for (size_t i = 0; i < First.size(); ++i) r[c][i] = Mul(First[i], Second[c]);
  Result = std::move(r);
  return 0;
}

// Trace is 0 on every failure. An array that is not square is refused with -2, since Arr[i][i]
// would otherwise leave the shorter dimension.
template <class T>
int32_t DiagonalSum(const T2DArrayOf<T>& Arr, T& Trace) {
  Trace = 0;
  TExtents<T2DArrayOf<T>> e;
  const TShape s = Shape(Arr, e);
  if (s != TShape::Ok) return ShapeCode(s);
  if (e[0] != e[1]) return -2;
  T sum = 0;
  for (size_t i = 0; i < Arr.size(); ++i) sum = Add(sum, Arr[i][i]);
  Trace = sum;
  return 0;
}

// Inverts every bit with the flip of std::vector<bool>, on the array itself for rank 1 and column
// by column for rank 2. A ragged array is refused before any column is flipped.
template <class A>
int32_t NegateAll(A& Arr) {
  const TShape s = Shape(Arr);
  if (s != TShape::Ok) return ShapeCode(s);
  if constexpr (ArrayRank<A> == 1) {
    Arr.flip();
  } else {
    for (auto& col : Arr) col.flip();
  }
  return 0;
}

}  // namespace

// ---- inversion ----

int32_t InvertArray(TBoolArray& Arr) {
  // The first argument of Entry is the result for a lack of memory. Most functions here pass
  // OutOfMemory; the inversion of a double matrix passes -2 instead.
  return detail::Entry(OutOfMemory, [&] { return NegateAll(Arr); });
}
int32_t InvertArray(TBool2DArray& Arr) {
  return detail::Entry(OutOfMemory, [&] { return NegateAll(Arr); });
}

namespace {

// The inversion of a square array on a copy, so that the array keeps its
// values on every failure.
QEL_PASSES_FORCED_UNWIND int32_t InvertSquareArray(TDouble2DArray& Arr) {
  TExtents<TDouble2DArray> e;
  // Empty, ragged and non-square arrays share one code. The size limit is there because n is
  // handed to InvertSquare as a 32-bit integer.
  if (Shape(Arr, e) != TShape::Ok || e[0] != e[1] || e[0] > INT32_MAX) return -1;
  const auto n = static_cast<int32_t>(e[0]);
  try {
    std::vector<double> work = Packed(Arr, n);
    // Only Ok goes on to the copy back. NotFinite becomes -2, the code also used for exceptions,
    // and any other status becomes -3.
    switch (detail::InvertSquare(work.data(), n)) {
      case detail::TInvertStatus::Ok: break;
      case detail::TInvertStatus::NotFinite: return -2;
      default: return -3;
    }
    // Asked after the inversion and before the first write to Arr, so an aborted call leaves the
    // matrix untouched even if the inversion itself reported Ok.
    if (detail::StepAborted()) return -3;
    // The offset is widened to 64 bits before the multiplication: with n = 50000 the last column
    // starts at 2499950000, beyond the range of int32_t. The copy fills existing columns and
    // allocates nothing, so it cannot stop halfway for lack of memory.
    for (int32_t c = 0; c < n; ++c) std::copy_n(work.begin() + int64_t{c} * n, n, Arr[c].begin());
    return 0;
  } catch (const abi::__forced_unwind&) {
    // This handler must stay ahead of catch (...). With glibc, thread cancellation unwinds the
    // stack as an exception, and swallowing it ends the whole process.
    throw;  // the thread cancelled in the progress callback
  } catch (...) {
    // an allocation failure or an exception from the progress callback
    return -2;
  }
}

}  // namespace

// A lack of memory is a fault of the work (-2), as an exception from the
// progress callback is.
int32_t InvertArray(TDouble2DArray& Arr) {
  // TCallWatch is given to Entry here and in CalcHatMatrix, the two entry points whose work
  // consults StepAborted.
  return detail::Entry<detail::TCallWatch>(-2, [&] { return InvertSquareArray(Arr); });
}

// ---- statistics of boxes ----

template <ArrayNumber T>
int32_t MeanArray(const std::vector<T>& Arr, int32_t Low, int32_t High, double& Mean) {
  // Low and High are both inclusive: for {4, 1, 2, 6} with Low 1 and High 3 the mean is (1 + 2 +
  // 6) / 3 = 3.
  return detail::Entry(OutOfMemory, [&]() -> int32_t {
    return BoxStat(Arr, {Low}, {High}, TStat::Mean, Mean, nullptr);
  });
}
template <ArrayNumber T>
int32_t MeanArray(const T2DArrayOf<T>& Arr, int32_t LowCol, int32_t LowRow, int32_t HighCol, int32_t HighRow,
                  double& Mean) {
  // All lower bounds come before the upper ones, column ahead of row. Arguments 0, 1, 1, 2 mean
  // columns 0 to 1 and rows 1 to 2: two runs of two elements each.
  return detail::Entry(OutOfMemory, [&]() -> int32_t {
    return BoxStat(Arr, {LowCol, LowRow}, {HighCol, HighRow}, TStat::Mean, Mean, nullptr);
  });
}
template <ArrayNumber T>
int32_t MeanArray(const T3DArrayOf<T>& Arr, int32_t Low1, int32_t Low2, int32_t Low3, int32_t High1, int32_t High2,
                  int32_t High3, double& Mean) {
  return detail::Entry(OutOfMemory, [&]() -> int32_t {
    return BoxStat(Arr, {Low1, Low2, Low3}, {High1, High2, High3}, TStat::Mean, Mean, nullptr);
  });
}
template <ArrayNumber T>
int32_t MeanArray(const T4DArrayOf<T>& Arr, int32_t Low1, int32_t Low2, int32_t Low3, int32_t Low4, int32_t High1,
                  int32_t High2, int32_t High3, int32_t High4, double& Mean) {
  // The braces must list the bounds in index order, outermost dimension first, because BoxMoments
  // treats the last entry as the contiguous run.
  return detail::Entry(OutOfMemory, [&]() -> int32_t {
    return BoxStat(Arr, {Low1, Low2, Low3, Low4}, {High1, High2, High3, High4}, TStat::Mean, Mean, nullptr);
  });
}
template <ArrayNumber T>
int32_t StdDevArray(const std::vector<T>& Arr, int32_t Low, int32_t High, double& StdDev) {
  // Same path as the mean, with StdDev choosing the other branch of BoxStat; a refused box leaves
  // StdDev at 0.
  return detail::Entry(OutOfMemory, [&]() -> int32_t {
    return BoxStat(Arr, {Low}, {High}, TStat::StdDev, StdDev, nullptr);
  });
}
template <ArrayNumber T>
int32_t StdDevArray(const T2DArrayOf<T>& Arr, int32_t LowCol, int32_t LowRow, int32_t HighCol, int32_t HighRow,
                    double& StdDev) {
  return detail::Entry(OutOfMemory, [&]() -> int32_t {
    return BoxStat(Arr, {LowCol, LowRow}, {HighCol, HighRow}, TStat::StdDev, StdDev, nullptr);
  });
}
template <ArrayNumber T>
int32_t StdDevArray(const T3DArrayOf<T>& Arr, int32_t Low1, int32_t Low2, int32_t Low3, int32_t High1,
                    int32_t High2, int32_t High3, double& StdDev) {
  return detail::Entry(OutOfMemory, [&]() -> int32_t {
    return BoxStat(Arr, {Low1, Low2, Low3}, {High1, High2, High3}, TStat::StdDev, StdDev, nullptr);
  });
}
template <ArrayNumber T>
int32_t StdDevArray(const T4DArrayOf<T>& Arr, int32_t Low1, int32_t Low2, int32_t Low3, int32_t Low4,
                    int32_t High1, int32_t High2, int32_t High3, int32_t High4, double& StdDev) {
  return detail::Entry(OutOfMemory, [&]() -> int32_t {
    return BoxStat(Arr, {Low1, Low2, Low3, Low4}, {High1, High2, High3, High4}, TStat::StdDev, StdDev, nullptr);
  });
}
template <ArrayNumber T>
int32_t MeanVarArray(const std::vector<T>& Arr, int32_t Low, int32_t High, double& Mean, double& Variance) {
  // Passing the address of Variance is what makes BoxStat write it. Both values come from a single
  // pass over the box.
  return detail::Entry(OutOfMemory, [&]() -> int32_t {
    return BoxStat(Arr, {Low}, {High}, TStat::MeanVar, Mean, &Variance);
  });
}
template <ArrayNumber T>
int32_t MeanVarArray(const T2DArrayOf<T>& Arr, int32_t LowCol, int32_t LowRow, int32_t HighCol, int32_t HighRow,
                     double& Mean, double& Variance) {
  // Mean and Variance are both 0 if the shape or the box is refused.
  return detail::Entry(OutOfMemory, [&]() -> int32_t {
    return BoxStat(Arr, {LowCol, LowRow}, {HighCol, HighRow}, TStat::MeanVar, Mean, &Variance);
  });
}

// ---- element-wise and scalar arithmetic ----

template <NumArray A>
int32_t AddArrays(const A& First, const A& Second, A& Result) {
  return detail::Entry(OutOfMemory, [&]() -> int32_t {
    return ZipInto(First, Second, Result, [](auto x, auto y) { return Add(x, y); });
  });
}
template <NumArray A>
int32_t SubtractArrays(const A& First, const A& Second, A& Result) {
  return detail::Entry(OutOfMemory, [&]() -> int32_t {
    return ZipInto(First, Second, Result, [](auto x, auto y) { return Sub(x, y); });
  });
}
// Limited to ranks 1 and 2, unlike addition and subtraction. This is the product of matching
// elements; the matrix product is MultiplyArrays.
template <class A>
  requires NumArrayOfRank<A, 1, 2>
int32_t MultiplyArraysElemw(const A& First, const A& Second, A& Result) {
  return detail::Entry(OutOfMemory, [&]() -> int32_t {
    return ZipInto(First, Second, Result, [](auto x, auto y) { return Mul(x, y); });
  });
}
// Adds Factor times Other to Accum: {1, 2} with Other {10, 20} and Factor 3 becomes {31, 62}.
// Accum is both input and result, which works because ZipInto computes on a copy; a mismatch in
// shape leaves it unchanged.
template <NumArray A>
int32_t AccumulateArray(A& Accum, const A& Other, ArrayElement<A> Factor) {
  return detail::Entry(OutOfMemory, [&]() -> int32_t {
    return ZipInto(Accum, Other, Accum, [Factor](auto x, auto y) { return Add(x, Mul(Factor, y)); });
  });
}

// This overload leaves Source alone and writes to Result; the one with two parameters scales the
// array in place and needs no second array.
template <NumArray A>
int32_t MultiplyArrayByScalar(const A& Source, ArrayElement<A> Factor, A& Result) {
  return detail::Entry(OutOfMemory, [&]() -> int32_t {
    return MapInto(Source, Result, [Factor](auto x) { return Mul(Factor, x); });
  });
}
template <NumArray A>
int32_t MultiplyArrayByScalar(A& Arr, ArrayElement<A> Factor) {
  return detail::Entry(OutOfMemory, [&]() -> int32_t {
    return MapInPlace(Arr, [Factor](auto x) { return Mul(Factor, x); });
  });
}
template <NumArray A>
int32_t AddScalarToArray(const A& Source, ArrayElement<A> Addend, A& Result) {
  return detail::Entry(OutOfMemory, [&]() -> int32_t {
    return MapInto(Source, Result, [Addend](auto x) { return Add(Addend, x); });
  });
}
// The in-place form of AddScalarToArray.
template <NumArray A>
int32_t IncArray(A& Arr, ArrayElement<A> Addend) {
  return detail::Entry(OutOfMemory, [&]() -> int32_t {
    return MapInPlace(Arr, [Addend](auto x) { return Add(Addend, x); });
  });
}

// ---- products ----

int32_t MultiplyArrays(const TDouble2DArray& First, const TDouble2DArray& Second, TDouble2DArray& Result) {
  // The argument types choose the operation: two matrices give the matrix product, two vectors the
  // outer product.
  return detail::Entry(OutOfMemory, [&]() -> int32_t {
    return MatMul(First, Second, Result);
  });
}
int32_t MultiplyArrays(const TDoubleArray& First, const TDoubleArray& Second, TDouble2DArray& Result) {
  return detail::Entry(OutOfMemory, [&]() -> int32_t {
    return OuterProduct(First, Second, Result);
  });
}
int32_t MultiplyArrays(const TInt2DArray& First, const TInt2DArray& Second, TInt2DArray& Result) {
  return detail::Entry(OutOfMemory, [&]() -> int32_t {
    return MatMul(First, Second, Result);
  });
}
int32_t MultiplyArrays(const TIntArray& First, const TIntArray& Second, TInt2DArray& Result) {
  return detail::Entry(OutOfMemory, [&]() -> int32_t {
    return OuterProduct(First, Second, Result);
  });
}

template <ArrayNumber T>
int32_t VectorCrossProduct(const std::vector<T>& First, const std::vector<T>& Second, std::vector<T>& Result) {
  return detail::Entry(OutOfMemory, [&]() -> int32_t {
    if (First.empty() || Second.empty()) return -1;
    // The cross product is defined here for three components only, so any other non-empty length
    // is a mismatch.
    if (First.size() != 3 || Second.size() != 3) return -2;
    const std::vector<T>& a = First;
    const std::vector<T>& b = Second;
    // All three components are computed before the assignment, so Result may be First or Second.
    // {1, 0, 0} and {0, 1, 0} give {0, 0, 1}.
    Result = {Sub(Mul(a[1], b[2]), Mul(a[2], b[1])), Sub(Mul(a[2], b[0]), Mul(a[0], b[2])),
              Sub(Mul(a[0], b[1]), Mul(a[1], b[0]))};
    return 0;
  });
}

// Summed in the element type itself, so integer vectors also give an integer result. {1, 2, 3} and
// {4, 5, 6} give 4 + 10 + 18 = 32; Result is 0 on failure.
template <ArrayNumber T>
int32_t VectorDotProduct(const std::vector<T>& First, const std::vector<T>& Second, T& Result) {
  return detail::Entry(OutOfMemory, [&]() -> int32_t {
    Result = 0;
    if (First.empty() || Second.empty()) return -1;
    if (First.size() != Second.size()) return -2;
    T sum = 0;
    for (size_t i = 0; i < First.size(); ++i) sum = Add(sum, Mul(First[i], Second[i]));
    Result = sum;
    return 0;
  });
}

// The result and the error codes share one return value. A sum of squares cannot be negative, so a
// negative result always means failure.
double SumOfSquaredDiffs(const TDoubleArray& First, const TDoubleArray& Second) {
  return detail::Entry(OutOfMemory, [&]() -> double {
    if (First.empty() || Second.empty()) return -1.0;
    if (First.size() != Second.size()) return -2.0;
    return detail::SquaredDistance(
        static_cast<int64_t>(First.size()), [&](int64_t i) { return First[i]; }, [&](int64_t i) { return Second[i]; });
  });
}

double SumOfSquaredDiffs(const TDoubleArray& Vec, const TDouble2DArray& Arr, int32_t Col) {
  return detail::Entry(OutOfMemory, [&]() -> double {
    if (Vec.empty() || Arr.empty()) return -1.0;
    // Only the first column is measured at this point, and before Col is looked at: a wrong length
    // together with a bad Col gives -2, not -3.
    if (Vec.size() != Arr[0].size()) return -2.0;
    if (Col < 0 || static_cast<size_t>(Col) >= Arr.size()) return -3.0;
    // A ragged array could have a column Col of another length than the first. Once this check has
    // passed, Arr[Col] is as long as Vec.
    if (Shape(Arr) != TShape::Ok) return -2.0;
    return SumOfSquaredDiffs(Vec, Arr[Col]);
  });
}

int32_t TraceOfArray(const TDouble2DArray& Arr, double& Trace) {
  return detail::Entry(OutOfMemory, [&]() -> int32_t {
    return DiagonalSum(Arr, Trace);
  });
}
int32_t TraceOfArray(const TInt2DArray& Arr, int32_t& Trace) {
  return detail::Entry(OutOfMemory, [&]() -> int32_t {
    return DiagonalSum(Arr, Trace);
  });
}

// Swaps the two dimensions of a numeric or boolean matrix. The shape may change, so the elements
// go to a new array that replaces Arr at the end.
template <class A>
  requires(ArrayRank<A> == 2 && (ArrayNumber<ArrayElement<A>> || std::same_as<ArrayElement<A>, bool>))
int32_t TransposeArray(A& Arr) {
  return detail::Entry(OutOfMemory, [&]() -> int32_t {
    TExtents<A> e;
    const TShape s = Shape(Arr, e);
    if (s != TShape::Ok) return ShapeCode(s);
    // The new array has one column per old row: 2 columns of 3 rows become 3 columns of 2 rows,
    // and Arr[1][2] moves to t[2][1].
    A t(static_cast<size_t>(e[1]), typename A::value_type(static_cast<size_t>(e[0])));
    for (int64_t c = 0; c < e[0]; ++c)
      for (int64_t r = 0; r < e[1]; ++r) t[r][c] = Arr[c][r];
    Arr = std::move(t);
    return 0;
  });
}

namespace openarrays {

// Computes H = X (X'X)^-1 X', where X' is the transpose of X. For X with 2 columns of 5 rows, X'X
// is 2 by 2 and H is 5 by 5.
int32_t CalcHatMatrix(const TDouble2DArray& X, TDouble2DArray& H) {
  return detail::Entry<detail::TCallWatch>(OutOfMemory, [&]() -> int32_t {
    TDouble2DArray xt;
    // A separate copy is transposed because X is still needed as it stands for two of the
    // products.
    if (const int32_t r = CloneArray(X, xt); r != 0) return r;
    TransposeArray(xt);
    TDouble2DArray a, b, h;
    MultiplyArrays(xt, X, a);
    // Codes from the inversion are returned unchanged. If X has more columns than rows, or
    // linearly dependent columns, X'X is singular and has no inverse.
    if (const int32_t r = InvertArray(a); r != 0) return r;
    MultiplyArrays(X, a, b);
    MultiplyArrays(b, xt, h);
    // An abort is checked once more after the last products, so that H is replaced only by a
    // completed result.
    if (detail::StepAborted()) return -3;
    H = std::move(h);
    return 0;
  });
}

}  // namespace openarrays

// ---- instantiations ----

#define QEL_INST(A)                                                                       \
  template int32_t AddArrays<A>(const A&, const A&, A&);                                  \
  template int32_t SubtractArrays<A>(const A&, const A&, A&);                             \
  template int32_t AccumulateArray<A>(A&, const A&, ArrayElement<A>);                     \
  template int32_t MultiplyArrayByScalar<A>(const A&, ArrayElement<A>, A&);               \
  template int32_t MultiplyArrayByScalar<A>(A&, ArrayElement<A>);                         \
  template int32_t AddScalarToArray<A>(const A&, ArrayElement<A>, A&);                    \
  template int32_t IncArray<A>(A&, ArrayElement<A>);
// The template bodies live in this source file, so other sources can link only to the types
// instantiated here. A new array type has to be added to these lists. Functions restricted or
// overloaded by rank are instantiated per element type in the next list, and the boolean
// transposition stands on its own after it.
QEL_ARRAYS_NUM(QEL_INST)
#undef QEL_INST

#define QEL_INST(T)                                                                                              \
  template int32_t MeanArray<T>(const std::vector<T>&, int32_t, int32_t, double&);                               \
  template int32_t MeanArray<T>(const T2DArrayOf<T>&, int32_t, int32_t, int32_t, int32_t, double&);              \
  template int32_t MeanArray<T>(const T3DArrayOf<T>&, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,      \
                                double&);                                                                        \
  template int32_t MeanArray<T>(const T4DArrayOf<T>&, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,      \
                                int32_t, int32_t, double&);                                                      \
  template int32_t StdDevArray<T>(const std::vector<T>&, int32_t, int32_t, double&);                             \
  template int32_t StdDevArray<T>(const T2DArrayOf<T>&, int32_t, int32_t, int32_t, int32_t, double&);            \
  template int32_t StdDevArray<T>(const T3DArrayOf<T>&, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,    \
                                  double&);                                                                      \
  template int32_t StdDevArray<T>(const T4DArrayOf<T>&, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,    \
                                  int32_t, int32_t, double&);                                                    \
  template int32_t MeanVarArray<T>(const std::vector<T>&, int32_t, int32_t, double&, double&);                   \
  template int32_t MeanVarArray<T>(const T2DArrayOf<T>&, int32_t, int32_t, int32_t, int32_t, double&, double&);  \
  template int32_t MultiplyArraysElemw<std::vector<T>>(const std::vector<T>&, const std::vector<T>&,             \
                                                       std::vector<T>&);                                         \
  template int32_t MultiplyArraysElemw<T2DArrayOf<T>>(const T2DArrayOf<T>&, const T2DArrayOf<T>&,                \
                                                      T2DArrayOf<T>&);                                           \
  template int32_t VectorCrossProduct<T>(const std::vector<T>&, const std::vector<T>&, std::vector<T>&);         \
  template int32_t VectorDotProduct<T>(const std::vector<T>&, const std::vector<T>&, T&);                        \
  template int32_t TransposeArray<T2DArrayOf<T>>(T2DArrayOf<T>&);
QEL_ARRAYS_NUM_ELEM(QEL_INST)
#undef QEL_INST
template int32_t TransposeArray<TBool2DArray>(TBool2DArray&);

}  // namespace qel
