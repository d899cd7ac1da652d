// TIntMatrix: statistics, wrapping arithmetic and products, sorting, the
// routines that take vectors.  Every public routine runs through the entry
// (core/detail/Entry.h) with the matrix's "not enough memory on heap".
#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <vector>

#include "qel/core/detail/Entry.h"
#include "qel/numerics/Qel_math1.h"
#include "qel/numerics/Qel_matrix.h"
#include "qel/numerics/Qel_vector.h"
#include "qel/numerics/detail/Matrix.h"
#include "qel/numerics/detail/NoMemory.h"

namespace qel {

namespace {
// Sums, differences and products are formed on uint32_t, where overflow is defined as modulo 2^32,
// and come back through this conversion: 2147483647 + 1 gives -2147483648. Done on int32_t, the
// same overflow would be undefined behaviour.
inline int32_t Wrap(uint32_t x) { return static_cast<int32_t>(x); }
inline uint32_t U(int32_t x) { return static_cast<uint32_t>(x); }
}  // namespace

// ---- sums and extremes ---------------------------------------------------------------------

int32_t TIntMatrix::Sum(int32_t LoC, int32_t LoR, int32_t HiC, int32_t HiR) const {
  return detail::Entry(this, [&]() -> int32_t {
    // ValidArea takes both column bounds before both row bounds, while the public routines take
    // column, row, column, row; keep that in mind when copying the call. An area it rejects sums
    // to 0.
    if (!ValidArea(LoC, HiC, LoR, HiR)) return 0;
    uint32_t sum = 0;
    if (FIsSparse) {
      // The stored elements are scanned in full, so nothing here depends on their order; a cell
      // that is absent adds nothing.
      for (int32_t k = 0; k < FSparseNumElem; ++k) {
        const TSpMatElemInt& e = SpMat[k];
        if (e.colidx >= LoC && e.colidx <= HiC && e.rowidx >= LoR && e.rowidx <= HiR) sum += U(e.value);
      }
    } else {
      // ColPtr takes a 1-based column and points at its row 1, so rows 2 to 4 are offsets 1 to 3
      // and the end pointer is offset 4, which is HiR itself.
      for (int32_t c = LoC; c <= HiC; ++c)
        for (const int32_t *x = ColPtr(c) + (LoR - 1), *e = ColPtr(c) + HiR; x != e; ++x) sum += U(*x);
    }
    return Wrap(sum);
  });
}

int32_t TIntMatrix::Trace() const {
  return detail::Entry(this, [&]() -> int32_t {
    uint32_t sum = 0;
    // A trace needs a square matrix; a matrix that is not square, or is empty, gives 0.
    if (FNCol != FNRow || FNCol == 0) return 0;
    if (FIsSparse) {
      for (int32_t k = 0; k < FSparseNumElem; ++k)
        if (SpMat[k].colidx == SpMat[k].rowidx) sum += U(SpMat[k].value);
    } else {
      for (int32_t i = 1; i <= FNCol; ++i) sum += U(ColPtr(i)[i - 1]);
    }
    return Wrap(sum);
  });
}

void TIntMatrix::MinMax(int32_t LowCol, int32_t LowRow, int32_t HighCol, int32_t HighRow, int32_t& Minimum,
                        int32_t& Maximum) const {
  detail::Entry(this, [&] {
    // These values stay where the area is rejected or holds no stored element. Minimum is then
    // greater than Maximum, which a caller can tell from a real result.
    Minimum = 2147483647;
    Maximum = -2147483647;
    if (!ValidArea(LowCol, HighCol, LowRow, HighRow)) return;
    // The extremes start from the first value found, so a range of -2147483648
    // reports that value.
    bool found = false;
    int32_t lo = 0, hi = 0;
    // After the first value lo <= hi holds, so a value below lo cannot also lie above hi and the
    // chain of else branches misses nothing.
    auto take = [&](int32_t v) {
      if (!found) {
        lo = hi = v;
        found = true;
      } else if (v < lo) {
        lo = v;
      } else if (v > hi) {
        hi = v;
      }
    };
    // Absent cells take no part here, unlike in AreaMoments: a sparse area that stores 5 and 7
    // reports a minimum of 5, not 0.
    if (FIsSparse) {
      for (int32_t k = 0; k < FSparseNumElem; ++k) {
        const TSpMatElemInt& e = SpMat[k];
        if (e.colidx >= LowCol && e.colidx <= HighCol && e.rowidx >= LowRow && e.rowidx <= HighRow) take(e.value);
      }
    } else {
      for (int32_t c = LowCol; c <= HighCol; ++c)
        for (const int32_t *x = ColPtr(c) + (LowRow - 1), *e = ColPtr(c) + HighRow; x != e; ++x) take(*x);
    }
    if (found) {
      Minimum = lo;
      Maximum = hi;
    }
  });
}

// ---- moments -----------------------------------------------------------------------------------

namespace {

using Int128 = __int128;
using UInt128 = unsigned __int128;

// The number of bits up to the highest one set, 0 for x = 0. __builtin_clzll is undefined for 0,
// hence a test before each call. For 2^64, hi is 1 with 63 leading zeros, which gives 128 - 63 =
// 65.
int BitLength(UInt128 x) {
  const uint64_t hi = static_cast<uint64_t>(x >> 64), lo = static_cast<uint64_t>(x);
  if (hi) return 128 - __builtin_clzll(hi);
  return lo ? 64 - __builtin_clzll(lo) : 0;
}

}  // namespace

// The mean of integers (detail/Moments.h): the quotient is carried to at
// least 55 bits with what lies below them (the remainder among it) as a
// sticky bit, so its one conversion to a double rounds as the exact
// quotient would.
// A long double quotient rounded again to a double misses by one unit in
// the last place where the first rounding lands on a tie of the second.
double detail::RoundedQuotient(Int128 Sum, int64_t N) {
  // N must be positive, since it becomes the divisor below; AreaMoments tests that before it
  // calls.
  if (Sum == 0) return 0;
  // The negation happens in the unsigned type, where it is defined for the most negative Sum as
  // well.
  UInt128 a = Sum < 0 ? -static_cast<UInt128>(Sum) : static_cast<UInt128>(Sum);
  const UInt128 n = static_cast<uint64_t>(N);
  int exponent = 0;
  // Brings a to 55 bits more than n, so that the quotient has 55 or 56 bits. For 1 / 3 the lengths
  // are 1 and 2, the shift is 56, q is 2^56 / 3 rounded down (55 bits), the remainder 1 sets the
  // sticky bit and the exponent is -56.
  if (const int shift = 55 + BitLength(n) - BitLength(a); shift > 0) {
    a <<= shift;  // at most 55 + 63 bits
    exponent = -shift;
  }
  UInt128 q = a / n;
  bool sticky = a % n != 0;
  // A large Sum needs no shift and can leave a longer quotient, which is cut to 56 bits. With 60
  // bits extra is 4: the low four bits go into the sticky bit and the exponent grows by 4.
  if (const int extra = BitLength(q) - 56; extra > 0) {
    sticky |= (q & ((UInt128{1} << extra) - 1)) != 0;
    q >>= extra;
    exponent += extra;
  }
  // A double keeps 53 bits, so with 55 or more here the lowest bit lies below the rounding bit.
  // Setting it moves a false tie off the middle without changing any bit that is kept.
  const int64_t m = static_cast<int64_t>(q) | int64_t{sticky};
  // Signed, so a directed rounding mode rounds the right way.
  return std::ldexp(static_cast<double>(Sum < 0 ? -m : m), exponent);
}

// N, the mean (S[0]) and the centred sums of the second to fourth powers
// (S[2..4]; S[1] = 0); absent sparse cells count as 0.
void TIntMatrix::AreaMoments(int32_t LowCol, int32_t LowRow, int32_t HighCol, int32_t HighRow, double& N,
                             double (&S)[5]) const {
  // The outputs are cleared before the area is tested, so the callers, which pass uninitialised
  // variables, get zeros for a rejected area.
  N = 0;
  std::fill(std::begin(S), std::end(S), 0.0);
  if (!ValidArea(LowCol, HighCol, LowRow, HighRow)) return;
  const int64_t cols = HighCol - LowCol + 1, rows = HighRow - LowRow + 1;
  detail::TMoments<4> m;
  // Kept beside the moments because the mean in S[0] comes from this sum and not from the
  // accumulator.
  Int128 sum = 0;  // exact: the mean is the sum's, rounded once
  if (FIsSparse) {
    for (int32_t k = 0; k < FSparseNumElem; ++k) {
      const TSpMatElemInt& e = SpMat[k];
      if (e.colidx >= LowCol && e.colidx <= HighCol && e.rowidx >= LowRow && e.rowidx <= HighRow) {
        m.Add(e.value);
        sum += e.value;
      }
    }
    detail::TMoments<4> zeros;  // the absent cells
    // All absent cells enter as one group of which just the count is set, instead of one by one:
    // an area of 3 x 4 cells with 5 stored ones merges 7 zeros. The exact sum needs no such step.
    zeros.N = cols * rows - m.N;
    m.Merge(zeros);
  } else {
    // Element (r, c) of the area, counted from 0, lies at first[c * FAllocRows + r]. The stride
    // between columns is the number of allocated rows, not that of the rows in the area.
    const int32_t* first = ColPtr(LowCol) + (LowRow - 1);
    m = detail::AreaMoments<4>(rows, cols, FAllocRows, [first](int64_t k) { return static_cast<double>(first[k]); });
    // A column's sum fits in 64 bits (2^31 rows of 2^31 at most).
    for (int64_t c = 0; c < cols; ++c) {
      // Each column is added up in 64 bits first, so the 128-bit addition is needed once a column
      // and not once an element.
      int64_t col = 0;
      for (const int32_t *x = first + c * FAllocRows, *e = x + rows; x != e; ++x) col += *x;
      sum += col;
    }
  }
  N = static_cast<double>(m.N);
  // The test keeps an area without cells from dividing by zero.
  S[0] = m.N > 0 ? detail::RoundedQuotient(sum, m.N) : 0.0;
  S[2] = static_cast<double>(m.M2);
  S[3] = static_cast<double>(m.M3);
  S[4] = static_cast<double>(m.M4);
}

namespace {

// The centred sums of AreaMoments again.
detail::TMoments<4> MomentsOfSums(double n, const double (&S)[5]) {
  // Puts the sums back into an accumulator, the form that VarianceOrOne and SkewKurtOf take. The
  // mean goes into Offset, and the fields not set here keep their defaults.
  detail::TMoments<4> m;
  m.N = static_cast<int64_t>(n);
  m.Offset = S[0];
  m.M2 = S[2];
  m.M3 = S[3];
  m.M4 = S[4];
  return m;
}

}  // namespace

void TIntMatrix::MeanVar(int32_t LowCol, int32_t LowRow, int32_t HighCol, int32_t HighRow, double& Mean,
                         double& Variance) const {
  detail::Entry(this, [&] {
    double n, s[5];
    AreaMoments(LowCol, LowRow, HighCol, HighRow, n, s);
    Mean = s[0];
    Variance = static_cast<double>(detail::VarianceOrOne(MomentsOfSums(n, s)));
  });
}

void TIntMatrix::SkewKurt(int32_t LowCol, int32_t LowRow, int32_t HighCol, int32_t HighRow, double& Skewness,
                          double& Kurtosis) const {
  detail::Entry(this, [&] {
    double n, s[5];
    AreaMoments(LowCol, LowRow, HighCol, HighRow, n, s);
    // The flag is the one difference from SkewKurtSample, which passes true; both start from the
    // same centred sums.
    detail::SkewKurtOf(MomentsOfSums(n, s), false, Skewness, Kurtosis);
  });
}

void TIntMatrix::SkewKurtSample(int32_t LowCol, int32_t LowRow, int32_t HighCol, int32_t HighRow,
                                double& Skewness, double& Kurtosis) const {
  detail::Entry(this, [&] {
    double n, s[5];
    AreaMoments(LowCol, LowRow, HighCol, HighRow, n, s);
    detail::SkewKurtOf(MomentsOfSums(n, s), true, Skewness, Kurtosis);
  });
}

double TIntMatrix::GeometricMean(int32_t LowCol, int32_t LowRow, int32_t HighCol, int32_t HighRow) const {
  return detail::Entry(this, [&]() -> double {
    if (!Dense() || !ValidArea(LowCol, HighCol, LowRow, HighRow)) return 0;
    double sumLn = 0;
    // A zero is noted and the scan goes on, so that a negative value after it is still refused: 0
    // followed by -1 throws and does not return 0.
    bool zero = false;
    for (int32_t c = LowCol; c <= HighCol; ++c)
      for (const int32_t *x = ColPtr(c) + (LowRow - 1), *e = ColPtr(c) + HighRow; x != e; ++x) {
        if (*x < 0) throw EQELMatrixError(ComponentMessage(this, "negative argument passed to GeometricMean"));
        if (*x == 0)
          zero = true;
        else
          sumLn += std::log(static_cast<double>(*x));
      }
    if (zero) return 0;
    // The mean of the logarithms cannot overflow as a product of the values could. Dividing by
    // rows and columns in turn also avoids their int32_t product. For 2 and 8, ln 16 / 2 = ln 4,
    // so the result is 4.
    return std::exp(sumLn / (HighRow - LowRow + 1) / (HighCol - LowCol + 1));
  });
}

double TIntMatrix::HarmonicMean(int32_t LowCol, int32_t LowRow, int32_t HighCol, int32_t HighRow) const {
  return detail::Entry(this, [&]() -> double {
    if (!Dense() || !ValidArea(LowCol, HighCol, LowRow, HighRow)) return 0;
    double sumInv = 0;
    for (int32_t c = LowCol; c <= HighCol; ++c)
      for (const int32_t *x = ColPtr(c) + (LowRow - 1), *e = ColPtr(c) + HighRow; x != e; ++x) {
        // A zero is refused here, where GeometricMean accepts it, because its reciprocal is taken
        // next.
        if (*x <= 0)
          throw EQELMatrixError(ComponentMessage(this, "negative or zero argument passed to HarmonicMean"));
        sumInv += 1.0 / *x;
      }
    // The cell count is multiplied as doubles, out of reach of int32_t overflow. For 2 and 6 this
    // is 2 / (1/2 + 1/6) = 3.
    return static_cast<double>(HighRow - LowRow + 1) * (HighCol - LowCol + 1) / sumInv;
  });
}

// ---- ranks -------------------------------------------------------------------------------------

std::vector<double> TIntMatrix::AreaValues(int32_t LowCol, int32_t LowRow, int32_t HighCol, int32_t HighRow) const {
  // The result is a copy, column after column, which the caller may reorder; int32_t values are
  // exact as doubles. It is empty where the matrix is not dense or the area is rejected, and
  // Percentile turns that into 0.
  std::vector<double> x;
  if (!Dense() || !ValidArea(LowCol, HighCol, LowRow, HighRow)) return x;
  x.reserve(static_cast<size_t>(HighCol - LowCol + 1) * (HighRow - LowRow + 1));
  for (int32_t c = LowCol; c <= HighCol; ++c) x.insert(x.end(), ColPtr(c) + (LowRow - 1), ColPtr(c) + HighRow);
  return x;
}

bool TIntMatrix::Quartiles(int32_t LowCol, int32_t LowRow, int32_t HighCol, int32_t HighRow, double& Q1,
                           double& Q2, double& Q3) const {
  return detail::Entry(this, [&] {
    // The results are zeroed first because two of the exits below leave them untouched. False
    // means that the matrix is not dense; a rejected area returns true with all three at 0.
    Q1 = Q2 = Q3 = 0;
    if (!Dense()) return false;
    if (!ValidArea(LowCol, HighCol, LowRow, HighRow)) return true;
    std::vector<int32_t> x;
    x.reserve(static_cast<size_t>(HighCol - LowCol + 1) * (HighRow - LowRow + 1));
    for (int32_t c = LowCol; c <= HighCol; ++c) x.insert(x.end(), ColPtr(c) + (LowRow - 1), ColPtr(c) + HighRow);
    // QuartilesOfSorted needs ascending values, and sorting the copy x leaves the matrix as it is.
    math1::SortArray(std::span<int32_t>(x), true);
    detail::QuartilesOfSorted(x.data(), static_cast<int64_t>(x.size()), Q1, Q2, Q3);
    return true;
  });
}

double TIntMatrix::Percentile(double prob, int32_t LowCol, int32_t LowRow, int32_t HighCol, int32_t HighRow) const {
  return detail::Entry(this, [&]() -> double {
    prob = detail::ClampProb(prob);
    std::vector<double> x = AreaValues(LowCol, LowRow, HighCol, HighRow);
    if (x.empty()) return 0;
    const int32_t n = static_cast<int32_t>(x.size());
    // QuickSelect may reorder what it is given, hence the copy from AreaValues. Its bounds are the
    // first and last index, both included.
    return QuickSelect(std::span<double>(x), detail::PercentileRank(n, prob), 0, n - 1);
  });
}

double TIntMatrix::Percentile(double prob, int32_t LowCol, int32_t LowRow, int32_t HighCol, int32_t HighRow,
                              int32_t SampleSize) const {
  return detail::Entry(this, [&]() -> double {
    prob = detail::ClampProb(prob);
    if (!Dense() || !ValidArea(LowCol, HighCol, LowRow, HighRow)) return 0;
    const int32_t cols = HighCol - LowCol + 1, rows = HighRow - LowRow + 1;
    // A sample size that is not positive, or that reaches the cell count, takes the exact
    // percentile. The count is formed in 64 bits, as 50000 x 50000 cells exceed int32_t.
    if (SampleSize <= 0 || SampleSize >= int64_t{cols} * rows)
      return Percentile(prob, LowCol, LowRow, HighCol, HighRow);
    return detail::SampledPercentile(
        prob, SampleSize,
        [&] {
          // Column and row are drawn apart for each sample, so a cell can come up more than once.
          // Exchanging the two draws would change which cells a given state of the generator
          // picks.
          const int32_t c = LowCol + Random(cols);
          return static_cast<double>(ColPtr(c)[LowRow + Random(rows) - 1]);
        },
        [this] { RaiseNoMemory(); });
  });
}

// ---- arithmetic ----------------------------------------------------------------------------

bool TIntMatrix::Add(const TIntMatrix* MatB) {
  return detail::Entry(this, [&] {
    if (!MatB || FIsSparse) return false;
    if (MatB->FIsSparse) {
      // A sparse operand need only fit: its highest used column and row must lie inside this
      // matrix. A dense operand must have exactly the same dimensions.
      if (FNCol < MatB->FSparseHighCol || FNRow < MatB->FSparseHighRow) return false;
      for (int32_t k = 0; k < MatB->FSparseNumElem; ++k) {
        const TSpMatElemInt& e = MatB->SpMat[k];
        int32_t& x = ColPtr(e.colidx)[e.rowidx - 1];
        x = Wrap(U(x) + U(e.value));
      }
    } else {
      if (MatB->FNCol != FNCol || MatB->FNRow != FNRow) return false;
      for (int32_t c = 1; c <= FNCol; ++c) {
        int32_t* x = ColPtr(c);
        const int32_t* y = MatB->ColPtr(c);
        for (int32_t r = 0; r < FNRow; ++r) x[r] = Wrap(U(x[r]) + U(y[r]));
      }
    }
    Changed();
    return true;
  });
}

bool TIntMatrix::Subtract(const TIntMatrix* MatB) {
  return detail::Entry(this, [&] {
    // Neither operand may be sparse, whereas Add takes a sparse MatB. Every refusal comes before
    // the first write, so false leaves the matrix unchanged.
    if (!MatB || FIsSparse || MatB->FIsSparse || MatB->FNCol != FNCol || MatB->FNRow != FNRow) return false;
    for (int32_t c = 1; c <= FNCol; ++c) {
      int32_t* x = ColPtr(c);
      const int32_t* y = MatB->ColPtr(c);
      for (int32_t r = 0; r < FNRow; ++r) x[r] = Wrap(U(x[r]) - U(y[r]));
    }
    Changed();
    return true;
  });
}

void TIntMatrix::SMult(int32_t Scalar) {
  detail::Entry(this, [&] {
    if (!Dense()) return;
    // The low 32 bits of a product are the same for signed and unsigned factors, so -1 * 3 still
    // gives -3, while 65536 * 65536 wraps to 0.
    for (int32_t& x : FMat) x = Wrap(U(x) * U(Scalar));
    Changed();
  });
}

void TIntMatrix::SAdd(int32_t Scalar) {
  detail::Entry(this, [&] {
    if (!Dense()) return;
    for (int32_t& x : FMat) x = Wrap(U(x) + U(Scalar));
    Changed();
  });
}

namespace {
// Computes every cell first (MatRes may be an operand), then stores them
// through MatRes's SetVal.
template <class CellFn>
void StoreProduct(TIntMatrix& MatRes, int32_t Cols, int32_t Rows, CellFn Cell) {
  // Column-major without gaps: with Rows = 3, row 1 of column 2 is at index (2 - 1) * 3 + 0 = 3.
  // The size is multiplied as size_t.
  std::vector<int32_t> cells(static_cast<size_t>(Cols) * Rows);
  for (int32_t c = 1; c <= Cols; ++c)
    for (int32_t r = 1; r <= Rows; ++r) cells[static_cast<size_t>(c - 1) * Rows + (r - 1)] = Cell(c, r);
  // The resize has to stay behind the loop above: Cell reads the operands' storage, which this
  // call may change when MatRes is one of them.
  MatRes.Resize(Cols, Rows);
  for (int32_t c = 1; c <= Cols; ++c)
    for (int32_t r = 1; r <= Rows; ++r) MatRes.SetVal(c, r, cells[static_cast<size_t>(c - 1) * Rows + (r - 1)]);
}
}  // namespace

bool TIntMatrix::Multiply(const TIntMatrix* MatB, TIntMatrix* MatRes) {
  return detail::Entry(this, [&] {
    // The columns of this matrix must match the rows of MatB. With 2 rows x 3 columns here and 3
    // rows x 4 columns there, the result has 2 rows and 4 columns.
    if (!MatB || !MatRes || FIsSparse || MatB->FIsSparse || FNCol != MatB->FNRow) return false;
    StoreProduct(*MatRes, MatB->FNCol, FNRow, [&](int32_t c, int32_t r) {
      // The terms wrap as they are added, and the result equals the exact sum modulo 2^32 whatever
      // the order of the terms.
      uint32_t s = 0;
      for (int32_t k = 1; k <= FNCol; ++k) s += U(ColPtr(k)[r - 1]) * U(MatB->ColPtr(c)[k - 1]);
      return Wrap(s);
    });
    Changed();
    return true;
  });
}

bool TIntMatrix::MultiplyTransposed(const TIntMatrix* MatB, TIntMatrix* MatRes) {
  return detail::Entry(this, [&] {
    // This matrix times the transpose of MatB, so the column counts must agree and the result gets
    // one column for each row of MatB. No transpose is built: the loop below reads row c of MatB
    // across its columns.
    if (!MatB || !MatRes || FIsSparse || MatB->FIsSparse || FNCol != MatB->FNCol) return false;
    StoreProduct(*MatRes, MatB->FNRow, FNRow, [&](int32_t c, int32_t r) {
      uint32_t s = 0;
      for (int32_t k = 1; k <= FNCol; ++k) s += U(ColPtr(k)[r - 1]) * U(MatB->ColPtr(k)[c - 1]);
      return Wrap(s);
    });
    Changed();
    return true;
  });
}

bool TIntMatrix::TransposeAndMultiply(const TIntMatrix* MatB, TIntMatrix* MatRes) {
  return detail::Entry(this, [&] {
    // The transpose of this matrix times MatB: the row counts must agree, and the result gets one
    // row for each column of this matrix. Each cell is the product of two columns, both read along
    // contiguous memory.
    if (!MatB || !MatRes || FIsSparse || MatB->FIsSparse || FNRow != MatB->FNRow) return false;
    StoreProduct(*MatRes, MatB->FNCol, FNCol, [&](int32_t c, int32_t r) {
      uint32_t s = 0;
      for (int32_t k = 1; k <= FNRow; ++k) s += U(ColPtr(r)[k - 1]) * U(MatB->ColPtr(c)[k - 1]);
      return Wrap(s);
    });
    Changed();
    return true;
  });
}

bool TIntMatrix::EMult(const TIntMatrix* MatB, TIntMatrix* MatRes) {
  return detail::Entry(this, [&] {
    if (!MatB || !MatRes || FIsSparse || MatB->FIsSparse || MatB->FNCol != FNCol || MatB->FNRow != FNRow)
      return false;
    // Each cell depends on the one cell in the same place of both operands; the products wrap as
    // in SMult.
    StoreProduct(*MatRes, FNCol, FNRow,
                 [&](int32_t c, int32_t r) { return Wrap(U(ColPtr(c)[r - 1]) * U(MatB->ColPtr(c)[r - 1])); });
    Changed();
    return true;
  });
}

// ---- sorting -------------------------------------------------------------------------------

void TIntMatrix::SortRows(int32_t SortColIx, bool Ascending, int32_t LowCol, int32_t LowRow, int32_t HighCol,
                          int32_t HighRow) {
  detail::Entry(this, [&] {
    // The key column has to exist, or nothing is sorted. The ranges are handled differently: the
    // two calls below adjust them.
    if (!Dense() || SortColIx < 1 || SortColIx > FNCol) return;
    MakeValidColRange(LowCol, HighCol);
    MakeValidRowRange(LowRow, HighRow);
    if (HighRow - LowRow <= 0) return;
    // The pointer stays good for the whole sort because the exchanges move values within the
    // columns, so the comparisons see the current order.
    const int32_t* key = ColPtr(SortColIx) - 1;  // 1-based
    // A key column outside the sorted range must move with the rows. Otherwise the comparisons
    // would keep reading the old order and no longer describe the rows they stand for.
    const bool keyOutside = SortColIx < LowCol || SortColIx > HighCol;
    // The comparison tells whether row i belongs after row j: ascending, keys 5 and 3 answer true.
    // It is strict, so equal keys do not ask for an exchange, yet a comb sort is not stable and
    // rows with equal keys may change their order.
    math1::CombSort(
        LowRow, HighRow, HighRow - LowRow,
        [&](int32_t i, int32_t j) { return Ascending ? key[j] < key[i] : key[i] < key[j]; },
        [&](int32_t i, int32_t j) {
          for (int32_t c = LowCol; c <= HighCol; ++c) std::swap(ColPtr(c)[i - 1], ColPtr(c)[j - 1]);
          if (keyOutside) std::swap(ColPtr(SortColIx)[i - 1], ColPtr(SortColIx)[j - 1]);
          // Called once the cells have been exchanged, with 2 for rows; SortCols passes 1 for
          // columns.
          SortExchange(2, i, j, LowCol, HighCol);
        },
        [] {});
    Changed();
  });
}

void TIntMatrix::SortCols(int32_t SortRowIx, bool Ascending, int32_t LowCol, int32_t LowRow, int32_t HighCol,
                          int32_t HighRow) {
  detail::Entry(this, [&] {
    if (!Dense() || SortRowIx < 1 || SortRowIx > FNRow) return;
    MakeValidColRange(LowCol, HighCol);
    MakeValidRowRange(LowRow, HighRow);
    if (HighCol - LowCol <= 0) return;
    // As in SortRows with the axes exchanged: a key row outside the sorted rows has to travel with
    // its columns.
    const bool keyOutside = SortRowIx < LowRow || SortRowIx > HighRow;
    // Neighbouring keys lie in different columns, so each one is looked up through ColPtr instead
    // of through one fixed pointer.
    auto key = [&](int32_t c) { return ColPtr(c)[SortRowIx - 1]; };
    math1::CombSort(
        LowCol, HighCol, HighCol - LowCol,
        [&](int32_t i, int32_t j) { return Ascending ? key(j) < key(i) : key(i) < key(j); },
        [&](int32_t i, int32_t j) {
          // Just the rows LowRow to HighRow of the two columns change places; cells above and
          // below stay, except for a key row outside that range.
          if (FNRow > 0) std::swap_ranges(ColPtr(i) + (LowRow - 1), ColPtr(i) + HighRow, ColPtr(j) + (LowRow - 1));
          if (keyOutside) std::swap(ColPtr(i)[SortRowIx - 1], ColPtr(j)[SortRowIx - 1]);
          SortExchange(1, i, j, LowRow, HighRow);
        },
        [] {});
    Changed();
  });
}

// ---- vectors -------------------------------------------------------------------------------

void TIntMatrix::CopyRowToVec(TIntVector* DestVec, int32_t Row, int32_t FirstCol, int32_t LastCol) const {
  // The flag selects the line: true copies a row and false, in CopyColToVec, a column.
  detail::Entry(this, [&] { detail::CopyLineToVec(*this, DestVec, true, Row, FirstCol, LastCol); });
}

void TIntMatrix::CopyColToVec(TIntVector* DestVec, int32_t Col, int32_t FirstRow, int32_t LastRow) const {
  detail::Entry(this, [&] { detail::CopyLineToVec(*this, DestVec, false, Col, FirstRow, LastRow); });
}

namespace {
// A dense integer matrix as doubles (exact), for the reductions TMatrix has.
std::unique_ptr<TMatrix> AsDoubles(const TIntMatrix& M) {
  // The caller owns the copy, and in MeanVec and EdgeVector it lives for a single call. It costs a
  // full second matrix in doubles.
  auto d = std::make_unique<TMatrix>(nullptr);
  d->Resize(M.NrOfColumns(), M.NrOfRows());
  // The copy is skipped for a matrix without cells, where the range from 1 to the column or row
  // count would be empty.
  if (M.NrOfColumns() > 0 && M.NrOfRows() > 0) d->CopyFrom(&M, 1, 1, M.NrOfColumns(), M.NrOfRows(), 1, 1);
  return d;
}
}  // namespace

void TIntMatrix::MeanVec(TDims Dim, TVector* Means) const {
  detail::Entry(this, [&] {
    // A matrix that is not dense, or a null Means, makes this do nothing, without an error.
    if (Dense() && Means) AsDoubles(*this)->MeanVec(Dim, Means);
  });
}

void TIntMatrix::EdgeVector(TOrientation Orient, TEdgeOp EdgeOp, TVector* DestVec) const {
  detail::Entry(this, [&] {
    if (Dense() && DestVec) AsDoubles(*this)->EdgeVector(Orient, EdgeOp, DestVec);
  });
}

bool TIntMatrix::Multiply(const TIntVector* VecB, TIntVector* VecRes) {
  return detail::Entry(this, [&] {
    if (!VecB || !VecRes || !Dense() || FNCol != VecB->NrOfElem() || FNRow <= 0) return false;
    const int32_t* b = VecB->Data();
    // The sums build up in a buffer of their own, because b is read until the last column is done
    // and VecRes may be the same vector as VecB.
    std::vector<uint32_t> res(static_cast<size_t>(FNRow), 0);
    for (int32_t c = 1; c <= FNCol; ++c) {
      const int32_t* a = ColPtr(c);
      // Each column is scaled by its element of VecB and added to all the sums, so the matrix is
      // read in storage order rather than across its rows.
      const uint32_t bc = U(b[c - 1]);
      for (int32_t r = 0; r < FNRow; ++r) res[static_cast<size_t>(r)] += U(a[r]) * bc;
    }
    // Resizing may invalidate b when both vectors are the same object, so it has to follow the
    // loop.
    VecRes->Resize(FNRow);
    for (int32_t r = 1; r <= FNRow; ++r) VecRes->SetVal(r, Wrap(res[static_cast<size_t>(r - 1)]));
    Changed();
    return true;
  });
}

bool TIntMatrix::TransposeAndMultiply(const TIntVector* VecB, TIntVector* VecRes) {
  return detail::Entry(this, [&] {
    // Here the vector's length must equal the number of rows, and the result gets one element for
    // each column.
    if (!VecB || !VecRes || !Dense() || FNRow != VecB->NrOfElem() || FNCol <= 0) return false;
    const int32_t* b = VecB->Data();
    std::vector<uint32_t> res(static_cast<size_t>(FNCol), 0);
    for (int32_t c = 1; c <= FNCol; ++c) {
      const int32_t* a = ColPtr(c);
      uint32_t sum = 0;
      for (int32_t r = 0; r < FNRow; ++r) sum += U(a[r]) * U(b[r]);
      // Held back from VecRes until all columns are done, since b may be the data of that same
      // vector.
      res[static_cast<size_t>(c - 1)] = sum;
    }
    VecRes->Resize(FNCol);
    for (int32_t c = 1; c <= FNCol; ++c) VecRes->SetVal(c, Wrap(res[static_cast<size_t>(c - 1)]));
    Changed();
    return true;
  });
}

}  // namespace qel
