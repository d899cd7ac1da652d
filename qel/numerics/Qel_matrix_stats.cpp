// TMatrix: descriptive statistics of an area, sorting of rows and columns,
// and distances between rows.
#include <algorithm>
#include <cmath>
#include <vector>

#include "qel/core/Qel_univconst.h"
#include "qel/numerics/detail/NoMemory.h"
#include "qel/platform/detail/NoCancel.h"
#include "qel/core/detail/Entry.h"
#include "qel/numerics/Qel_math1.h"
#include "qel/numerics/Qel_matrix.h"
#include "qel/numerics/detail/Matrix.h"
#include "qel/platform/System.h"

namespace qel {

namespace {

// The centred sums of an area (ranges valid).
template <int Order>
detail::TMoments<Order> MomentsOfArea(const double* first, int32_t cols, int32_t rows, int64_t ld) {
  // AreaMoments reads the area through offsets k from its first element. Columns lie ld elements
  // apart, so ld has to be the allocated row count and not the height of the area.
  return detail::AreaMoments<Order>(rows, cols, ld, [first](int64_t k) { return first[k]; });
}

}  // namespace

// ---- location, spread and shape ------------------------------------------------------------

void TMatrix::MeanVar(int32_t LowCol, int32_t LowRow, int32_t HighCol, int32_t HighRow, double& Mean,
                      double& Variance) const {
  detail::Entry(this, [&] {
    // The outputs are set before the check, so an invalid area leaves the caller with mean 0 and
    // variance 1 instead of undefined values.
    Mean = 0;
    Variance = 1;
    if (!ValidArea(LowCol, HighCol, LowRow, HighRow)) return;
    // Rows and columns are 1-based and storage runs down the columns: rows 3 to 5 start 2 elements
    // into the column and give 3 rows. MomentsOfArea takes the column count before the row count.
    const detail::TMoments<2> m =
        MomentsOfArea<2>(Col(LowCol) + (LowRow - 1), HighCol - LowCol + 1, HighRow - LowRow + 1, FAllocRows);
    Mean = static_cast<double>(m.Mean());
    Variance = static_cast<double>(detail::VarianceOrOne(m));
  });
}

// Takes the exponential of the mean logarithm, since a direct product could overflow or underflow.
// For 2 and 8 the logarithms sum to ln 16, half of that is ln 4, and the result is 4.
double TMatrix::GeometricMean(int32_t LowCol, int32_t LowRow, int32_t HighCol, int32_t HighRow) const {
  return detail::Entry(this, [&]() -> double {
    if (!ValidArea(LowCol, HighCol, LowRow, HighRow)) return 0;
    double sumLn = 0;
    bool zero = false;
    for (int32_t c = LowCol; c <= HighCol; ++c)
      for (const double *x = Col(c) + (LowRow - 1), *e = Col(c) + HighRow; x != e; ++x) {
        // Written as a negated comparison so that a NaN is rejected along with the negative
        // values.
        if (!(*x >= 0)) throw EQELMatrixError(ComponentMessage(this, "negative argument passed to GeometricMean"));
        if (*x == 0)
          zero = true;
        else
          sumLn += std::log(*x);
      }
    // A zero makes the whole product zero. It is only noted in the loop and acted on here, so that
    // a negative value further on still raises the error.
    if (zero) return 0;
    // Dividing by the two side lengths in turn keeps the count in floating point, where rows times
    // columns could overflow 32 bits.
    return std::exp(sumLn / (HighRow - LowRow + 1) / (HighCol - LowCol + 1));
  });
}

// Divides the number of elements by the sum of their reciprocals: 2 and 6 give 2 / (1/2 + 1/6) =
// 3.
double TMatrix::HarmonicMean(int32_t LowCol, int32_t LowRow, int32_t HighCol, int32_t HighRow) const {
  return detail::Entry(this, [&]() -> double {
    if (!ValidArea(LowCol, HighCol, LowRow, HighRow)) return 0;
    double sumInv = 0;
    for (int32_t c = LowCol; c <= HighCol; ++c)
      for (const double *x = Col(c) + (LowRow - 1), *e = Col(c) + HighRow; x != e; ++x) {
        // Zero is refused here, unlike in GeometricMean, because its reciprocal is not finite. A
        // NaN fails the comparison too.
        if (!(*x > 0))
          throw EQELMatrixError(ComponentMessage(this, "negative or zero argument passed to HarmonicMean"));
        sumInv += 1.0 / *x;
      }
    return static_cast<double>(HighRow - LowRow + 1) * (HighCol - LowCol + 1) / sumInv;
  });
}

// Does the work of SkewKurt without an Entry of its own; SkewKurt calls it from inside its Entry.
// N stays 0 when the area is invalid or SkewKurtOf reports failure, so a caller can tell that from
// a true result of 0.
void TMatrix::SkewKurtIntern(int32_t LowCol, int32_t LowRow, int32_t HighCol, int32_t HighRow, double& Skewness,
                             double& Kurtosis, int32_t& N) const {
  Skewness = Kurtosis = 0;
  N = 0;
  if (!ValidArea(LowCol, HighCol, LowRow, HighRow)) return;
  const detail::TMoments<4> m =
      MomentsOfArea<4>(Col(LowCol) + (LowRow - 1), HighCol - LowCol + 1, HighRow - LowRow + 1, FAllocRows);
  // The moments count in 64 bits, so the count is capped at INT32_MAX instead of wrapping around.
  if (detail::SkewKurtOf(m, false, Skewness, Kurtosis)) N = static_cast<int32_t>(std::min<int64_t>(m.N, INT32_MAX));
}

void TMatrix::SkewKurt(int32_t LowCol, int32_t LowRow, int32_t HighCol, int32_t HighRow, double& Skewness,
                       double& Kurtosis) const {
  detail::Entry(this, [&] {
    int32_t n;
    SkewKurtIntern(LowCol, LowRow, HighCol, HighRow, Skewness, Kurtosis, n);
  });
}

void TMatrix::SkewKurtSample(int32_t LowCol, int32_t LowRow, int32_t HighCol, int32_t HighRow, double& Skewness,
                             double& Kurtosis) const {
  detail::Entry(this, [&] {
    Skewness = Kurtosis = 0;
    if (!ValidArea(LowCol, HighCol, LowRow, HighRow)) return;
    detail::SkewKurtOf(
        MomentsOfArea<4>(Col(LowCol) + (LowRow - 1), HighCol - LowCol + 1, HighRow - LowRow + 1, FAllocRows), true,
        Skewness, Kurtosis);
  });
}

// Returns false only when the matrix has no storage. An area that yields no values returns true
// with all three quartiles 0.
bool TMatrix::Quartiles(int32_t LowCol, int32_t LowRow, int32_t HighCol, int32_t HighRow, double& Q1, double& Q2,
                        double& Q3) const {
  return detail::Entry(this, [&] {
    Q1 = Q2 = Q3 = 0;
    if (!HasStorage()) return false;
    std::vector<double> x = AreaValues(LowCol, LowRow, HighCol, HighRow);
    if (x.empty()) return true;
    // QuartilesOfSorted needs ascending order. The sort works on the vector of values, so the
    // matrix keeps its order.
    math1::SortArray(std::span<double>(x), true);
    detail::QuartilesOfSorted(x.data(), static_cast<int64_t>(x.size()), Q1, Q2, Q3);
    return true;
  });
}

using detail::ClampProb;
using detail::PercentileRank;

namespace {

// The exact percentile of n values in x (reordered).
double PercentileOf(std::vector<double>& x, double prob) {
  // Without this exit the upper bound passed to QuickSelect would be -1.
  if (x.empty()) return 0;
  const int32_t n = static_cast<int32_t>(x.size());
  return QuickSelect(std::span<double>(x), PercentileRank(n, ClampProb(prob)), 0, n - 1);
}

}  // namespace

double TMatrix::Percentile(double prob, int32_t LowCol, int32_t LowRow, int32_t HighCol, int32_t HighRow) const {
  return detail::Entry(this, [&] {
    std::vector<double> x = AreaValues(LowCol, LowRow, HighCol, HighRow);
    return PercentileOf(x, prob);
  });
}

// Estimates the percentile from SampleSize randomly drawn elements. A size that is not positive,
// or not smaller than the area, takes the exact route instead.
double TMatrix::Percentile(double prob, int32_t LowCol, int32_t LowRow, int32_t HighCol, int32_t HighRow,
                           int32_t SampleSize) const {
  return detail::Entry(this, [&]() -> double {
    prob = ClampProb(prob);
    if (!ValidArea(LowCol, HighCol, LowRow, HighRow)) return 0;
    const int32_t cols = HighCol - LowCol + 1, rows = HighRow - LowRow + 1;
    // Widened before multiplying, as the product of two 32-bit sides may not fit in 32 bits.
    const int64_t n = int64_t{cols} * rows;
    if (SampleSize <= 0 || SampleSize >= n) {
      std::vector<double> x = AreaValues(LowCol, LowRow, HighCol, HighRow);
      return PercentileOf(x, prob);
    }
    // The storage first: a lack of memory leaves the generator as it was.
    std::vector<double> sample = Scratch(SampleSize);
    Randomize();
    int32_t zeros = 0, negatives = 0;
    for (double& v : sample) {
      // Column and row are drawn anew each time, so an element can enter the sample more than
      // once.
      const int32_t c = LowCol + Random(cols);
      const int32_t r = LowRow + Random(rows);
      v = GetVal(c, r);
      if (v == 0)
        ++zeros;
      else if (!(v > 0))
        ++negatives;
    }
    // In sorted order the sample is negatives, then zeros, then positives. With 10 values, 3
    // negative and 4 zero, any p strictly between 0.3 and 0.7 falls among the zeros and the answer
    // is 0 without a selection. At or beyond these bounds QuickSelect finds the value; without
    // zeros the bounds coincide and it always runs.
    const double p = prob / 100.0;
    if (p <= static_cast<double>(negatives) / SampleSize || p >= static_cast<double>(negatives + zeros) / SampleSize)
      return QuickSelect(std::span<double>(sample), PercentileRank(SampleSize, prob), 0, SampleSize - 1);
    return 0;
  });
}

double TMatrix::Correlate(const TMatrix* OtherMat) const {
  return detail::Entry(this, [&]() -> double {
    if (!OtherMat || OtherMat->FNCol != FNCol || OtherMat->FNRow != FNRow)
      throw EQELMatrixError(ComponentMessage(this, "matrices do not match"));
    const int64_t rows = FNRow, n = int64_t{FNCol} * FNRow;
    // Two points with spread always correlate at 1 or -1, which says nothing, so up to two
    // elements give 0.
    if (n <= 2) return 0;
    const double *x = FData.get(), *y = OtherMat->FData.get();
    const int64_t ldx = FAllocRows, ldy = OtherMat->FAllocRows;
    detail::TCoMoments m;
    // Only when neither matrix has spare rows between its columns can both be read as one run of n
    // elements. Otherwise each column is summed on its own and merged, which skips the spare rows.
    if (ldx == rows && ldy == rows) {
      m = detail::CoMomentsOf(n, [x](int64_t i) { return x[i]; }, [y](int64_t i) { return y[i]; });
    } else {
      for (int64_t c = 0; c < FNCol; ++c) {
        const double *xc = x + c * ldx, *yc = y + c * ldy;
        m.Merge(detail::CoMomentsOf(rows, [xc](int64_t i) { return xc[i]; }, [yc](int64_t i) { return yc[i]; }));
      }
    }
    const long double r = m.Correlation();  // NaN without spread or with a NaN or an infinity
    // Only a NaN differs from itself, so an undefined correlation comes out as 0.
    return r == r ? static_cast<double>(r) : 0.0;
  });
}

// ---- sorting ----------------------------------------------------------------------------------

void TMatrix::SortRows(int32_t SortColIx, bool Ascending, int32_t LowCol, int32_t LowRow, int32_t HighCol,
                       int32_t HighRow) {
  detail::Entry(this, [&] {
    if (SortColIx < 1 || SortColIx > FNCol) return;
    MakeValidColRange(LowCol, HighCol);
    MakeValidRowRange(LowRow, HighRow);
    if (HighRow - LowRow <= 0) return;
    const double* key = Col(SortColIx) - 1;  // 1-based
    // The comparisons read the keys in place, so the keys must move with their rows. A key column
    // outside the sorted range is therefore exchanged separately; one inside it must not be, as a
    // second swap would undo the first.
    const bool keyOutside = SortColIx < LowCol || SortColIx > HighCol;
    // The first callback tells whether i and j are in the wrong order: ascending, keys 5 and 3
    // are. The comparison is strict, so equal keys are not exchanged, yet a comb sort does not
    // promise to keep their original order.
    math1::CombSort(
        LowRow, HighRow, HighRow - LowRow,
        [&](int32_t i, int32_t j) { return Ascending ? key[j] < key[i] : key[j] > key[i]; },
        [&](int32_t i, int32_t j) {
          for (int32_t c = LowCol; c <= HighCol; ++c) std::swap(Col(c)[i - 1], Col(c)[j - 1]);
          if (keyOutside) std::swap(Col(SortColIx)[i - 1], Col(SortColIx)[j - 1]);
          SortExchange(2, i, j, LowCol, HighCol);
        },
        [] {});
    Changed();
  });
}

void TMatrix::SortCols(int32_t SortRowIx, bool Ascending, int32_t LowCol, int32_t LowRow, int32_t HighCol,
                       int32_t HighRow) {
  detail::Entry(this, [&] {
    if (SortRowIx < 1 || SortRowIx > FNRow) return;
    MakeValidColRange(LowCol, HighCol);
    MakeValidRowRange(LowRow, HighRow);
    if (HighCol - LowCol <= 0) return;
    const bool keyOutside = SortRowIx < LowRow || SortRowIx > HighRow;
    auto key = [&](int32_t c) { return Col(c)[SortRowIx - 1]; };
    math1::CombSort(
        LowCol, HighCol, HighCol - LowCol,
        [&](int32_t i, int32_t j) { return Ascending ? key(j) < key(i) : key(j) > key(i); },
        [&](int32_t i, int32_t j) {
          // The end pointer lies one past HighRow. An empty row range is skipped, since the
          // pointers would then not form a valid range.
          if (LowRow <= HighRow && FNRow > 0)
            std::swap_ranges(Col(i) + (LowRow - 1), Col(i) + HighRow, Col(j) + (LowRow - 1));
          // As in SortRows, a key row outside the range must follow its column, or later
          // comparisons would read keys of the old order.
          if (keyOutside) std::swap(Col(i)[SortRowIx - 1], Col(j)[SortRowIx - 1]);
          SortExchange(1, i, j, LowRow, HighRow);
        },
        [] {});
    Changed();
  });
}

// ---- distances ---------------------------------------------------------------------------------

namespace {

// The distance of rows obj1 and obj2 of Cols columns in storage Data with
// leading dimension Ld and Rows rows; OnCalcDistance of Sender for dmUserDef.
double RowDistance(TMatrix* Sender, const TOnCalcDistanceEvent& OnCalc, const double* Data, int64_t Ld,
                   int32_t Cols, int32_t Rows, TDistMode Mode, int32_t obj1, int32_t obj2) {
  // The handler receives the object numbers unchecked, and a distance of 0 that stands if it sets
  // nothing.
  if (Mode == dmUserDef) {
    double distance = 0;
    detail::CallApplication(OnCalc, Sender, obj1, obj2, distance);
    return distance;
  }
  // A row number outside 1..Rows stands for a row of zeros, so obj2 = 0 measures obj1 against the
  // origin.
  const double* a = obj1 >= 1 && obj1 <= Rows ? Data + (obj1 - 1) : nullptr;
  const double* b = obj2 >= 1 && obj2 <= Rows ? Data + (obj2 - 1) : nullptr;
  return detail::DistanceOfRows(
      Mode, Cols, [a, Ld](int64_t c) { return a ? a[c * Ld] : 0.0; }, [b, Ld](int64_t c) { return b ? b[c * Ld] : 0.0; },
      [](double num, double den) { return den == 0 ? 0.0 : num / den; });
}

}  // namespace

double TMatrix::DistanceOfObjects(TDistMode Mode, int32_t obj1, int32_t obj2) {
  return detail::Entry(this, [&] {
    return RowDistance(this, OnCalcDistance, FData.get(), FAllocRows, FNCol, FNRow, Mode, obj1, obj2);
  });
}

// Returns 0 on success, -1 for a null or non-square DMat and -2 when its column count differs from
// this matrix's row count. The second test overrides the first, so a DMat failing both gives -2.
int32_t TMatrix::CalcDistMat(TDistMode Mode, TMatrix* DMat) {
  return detail::Entry(this, [&]() -> int32_t {
    if (!DMat) return -1;
    int32_t result = 0;
    if (DMat->FNCol != DMat->FNRow) result = -1;
    if (DMat->FNCol != FNRow) result = -2;
    if (result != 0) return result;
    const int32_t n = FNRow;
    // All distances first, so that DMat may be this very matrix.
    std::vector<double> d = Scratch(int64_t{n} * n);
    // Each pair is computed once and stored in both halves, so a user handler is called only with
    // obj1 < obj2: for 3 rows, with (1,2), (1,3) and (2,3).
    for (int32_t i = 1; i < n; ++i)
      for (int32_t j = i + 1; j <= n; ++j)
        d[static_cast<size_t>(i - 1) * n + (j - 1)] = d[static_cast<size_t>(j - 1) * n + (i - 1)] =
            RowDistance(this, OnCalcDistance, FData.get(), FAllocRows, FNCol, FNRow, Mode, i, j);
    for (int32_t i = 1; i < n; ++i) {
      DMat->SetVal(i, i, 0.0);
      for (int32_t j = i + 1; j <= n; ++j) {
        const double v = d[static_cast<size_t>(i - 1) * n + (j - 1)];
        DMat->SetVal(i, j, v);
        DMat->SetVal(j, i, v);
      }
    }
    // The loop above stops at row n - 1, so the last diagonal element is set here.
    DMat->SetVal(n, n, 0.0);
    return 0;
  });
}

}  // namespace qel
