// TMatrix: descriptive statistics of an area, sorting of rows and columns,
// and distances between rows.
#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "qel/core/Qel_univconst.h"
#include "qel/numerics/Qel_math1.h"
#include "qel/numerics/Qel_matrix.h"
#include "qel/numerics/detail/Matrix.h"
#include "qel/platform/Cpu.h"
#include "qel/platform/System.h"

namespace qel {

namespace {

// Running sums of d = x - shift and of d^2; element i of every piece goes to
// lane i % 8, so the vector kernel and the portable loop add the same numbers
// in the same order.
struct TLaneSums {
  alignas(32) double s[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  alignas(32) double q[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  double Sum() const { return ((s[0] + s[1]) + (s[2] + s[3])) + ((s[4] + s[5]) + (s[6] + s[7])); }
  double SumSq() const { return ((q[0] + q[1]) + (q[2] + q[3])) + ((q[4] + q[5]) + (q[6] + q[7])); }
};

void AddTail(const double* x, int32_t i, int32_t n, double shift, TLaneSums& acc) {
  for (int k = 0; i < n; ++i, ++k) {
    const double d = x[i] - shift;
    acc.s[k] += d;
    acc.q[k] += d * d;
  }
}

void AddDeviationsPortable(const double* x, int32_t n, double shift, TLaneSums& acc) {
  int32_t i = 0;
  for (; i + 8 <= n; i += 8)
    for (int k = 0; k < 8; ++k) {
      const double d = x[i + k] - shift;
      acc.s[k] += d;
      acc.q[k] += d * d;
    }
  AddTail(x, i, n, shift, acc);
}

__attribute__((target("avx2"))) void AddDeviationsAvx2(const double* x, int32_t n, double shift, TLaneSums& acc) {
  const __m256d sh = _mm256_set1_pd(shift);
  __m256d s0 = _mm256_load_pd(acc.s), s1 = _mm256_load_pd(acc.s + 4);
  __m256d q0 = _mm256_load_pd(acc.q), q1 = _mm256_load_pd(acc.q + 4);
  int32_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256d d0 = _mm256_sub_pd(_mm256_loadu_pd(x + i), sh), d1 = _mm256_sub_pd(_mm256_loadu_pd(x + i + 4), sh);
    s0 = _mm256_add_pd(s0, d0);
    s1 = _mm256_add_pd(s1, d1);
    q0 = _mm256_add_pd(q0, _mm256_mul_pd(d0, d0));
    q1 = _mm256_add_pd(q1, _mm256_mul_pd(d1, d1));
  }
  _mm256_store_pd(acc.s, s0);
  _mm256_store_pd(acc.s + 4, s1);
  _mm256_store_pd(acc.q, q0);
  _mm256_store_pd(acc.q + 4, q1);
  AddTail(x, i, n, shift, acc);
}

}  // namespace

// ---- location, spread and shape ------------------------------------------------------------

void TMatrix::MeanVar(int32_t LowCol, int32_t LowRow, int32_t HighCol, int32_t HighRow, double& Mean,
                      double& Variance) const {
  Mean = 0;
  Variance = 1;
  if (!ValidArea(LowCol, HighCol, LowRow, HighRow)) return;
  const int32_t rows = HighRow - LowRow + 1;
  const double n = static_cast<double>(HighCol - LowCol + 1) * rows;
  // Sums of the deviations from the first element: the same mean and variance
  // as the plain sums, without their cancellation when the mean is large.
  const double shift = Col(LowCol)[LowRow - 1];
  const auto add = UseCpuFeature(TCpuFeature::AVX2) ? AddDeviationsAvx2 : AddDeviationsPortable;
  TLaneSums acc;
  for (int32_t c = LowCol; c <= HighCol; ++c) add(Col(c) + (LowRow - 1), rows, shift, acc);
  const double sum = acc.Sum(), sumSq = acc.SumSq();
  Mean = shift + sum / n;
  if (n >= 3) Variance = std::max((sumSq - sum / n * sum) / (n - 1), 0.0);
  // An overflow or an infinity makes the sums non-finite: take the wide path.
  if (!std::isfinite(sum) || !std::isfinite(sumSq) || !std::isfinite(Variance))
    detail::WideMeanVar(
        [&](auto&& f) {
          for (int32_t c = LowCol; c <= HighCol; ++c)
            for (const double *x = Col(c) + (LowRow - 1), *e = Col(c) + HighRow; x != e; ++x) f(*x);
        },
        Mean, Variance);
}

double TMatrix::GeometricMean(int32_t LowCol, int32_t LowRow, int32_t HighCol, int32_t HighRow) const {
  if (!ValidArea(LowCol, HighCol, LowRow, HighRow)) return 0;
  double sumLn = 0;
  bool zero = false;
  for (int32_t c = LowCol; c <= HighCol; ++c)
    for (const double *x = Col(c) + (LowRow - 1), *e = Col(c) + HighRow; x != e; ++x) {
      if (!(*x >= 0)) throw EQELMatrixError(ComponentMessage(this, "negative argument passed to GeometricMean"));
      if (*x == 0)
        zero = true;
      else
        sumLn += std::log(*x);
    }
  if (zero) return 0;
  return std::exp(sumLn / (HighRow - LowRow + 1) / (HighCol - LowCol + 1));
}

double TMatrix::HarmonicMean(int32_t LowCol, int32_t LowRow, int32_t HighCol, int32_t HighRow) const {
  if (!ValidArea(LowCol, HighCol, LowRow, HighRow)) return 0;
  double sumInv = 0;
  for (int32_t c = LowCol; c <= HighCol; ++c)
    for (const double *x = Col(c) + (LowRow - 1), *e = Col(c) + HighRow; x != e; ++x) {
      if (!(*x > 0))
        throw EQELMatrixError(ComponentMessage(this, "negative or zero argument passed to HarmonicMean"));
      sumInv += 1.0 / *x;
    }
  return static_cast<double>(HighRow - LowRow + 1) * (HighCol - LowCol + 1) / sumInv;
}

void TMatrix::SkewKurtIntern(int32_t LowCol, int32_t LowRow, int32_t HighCol, int32_t HighRow, double& Skewness,
                             double& Kurtosis, int32_t& N) const {
  Skewness = Kurtosis = 0;
  N = 0;
  if (!ValidArea(LowCol, HighCol, LowRow, HighRow)) return;
  const int64_t count = int64_t{HighCol - LowCol + 1} * (HighRow - LowRow + 1);
  N = static_cast<int32_t>(std::min<int64_t>(count, INT32_MAX));
  const double n = static_cast<double>(count);
  const double mean = Sum(LowCol, LowRow, HighCol, HighRow) / n;
  double s1 = 0, s2 = 0, s3 = 0, s4 = 0;
  for (int32_t c = LowCol; c <= HighCol; ++c)
    for (const double *x = Col(c) + (LowRow - 1), *e = Col(c) + HighRow; x != e; ++x) {
      const double d = *x - mean, d2 = d * d;
      s1 += d;
      s2 += d2;
      s3 += d2 * d;
      s4 += d2 * d2;
    }
  detail::SkewKurtOfSums(n, s1, s2, s3, s4, Skewness, Kurtosis);
}

void TMatrix::SkewKurt(int32_t LowCol, int32_t LowRow, int32_t HighCol, int32_t HighRow, double& Skewness,
                       double& Kurtosis) const {
  int32_t n;
  SkewKurtIntern(LowCol, LowRow, HighCol, HighRow, Skewness, Kurtosis, n);
}

void TMatrix::SkewKurtSample(int32_t LowCol, int32_t LowRow, int32_t HighCol, int32_t HighRow, double& Skewness,
                             double& Kurtosis) const {
  int32_t count;
  double s, k;
  SkewKurtIntern(LowCol, LowRow, HighCol, HighRow, s, k, count);
  detail::SampleSkewKurt(count, s, k, Skewness, Kurtosis);
}

bool TMatrix::Quartiles(int32_t LowCol, int32_t LowRow, int32_t HighCol, int32_t HighRow, double& Q1, double& Q2,
                        double& Q3) const {
  Q1 = Q2 = Q3 = 0;
  if (!HasStorage()) return false;
  std::vector<double> x = AreaValues(LowCol, LowRow, HighCol, HighRow);
  if (x.empty()) return true;
  math1::SortArray(std::span<double>(x), true);
  detail::QuartilesOfSorted(x.data(), static_cast<int64_t>(x.size()), Q1, Q2, Q3);
  return true;
}

using detail::ClampProb;
using detail::PercentileRank;

double TMatrix::Percentile(double prob, int32_t LowCol, int32_t LowRow, int32_t HighCol, int32_t HighRow) const {
  prob = ClampProb(prob);
  std::vector<double> x = AreaValues(LowCol, LowRow, HighCol, HighRow);
  if (x.empty()) return 0;
  const int32_t n = static_cast<int32_t>(x.size());
  return QuickSelect(std::span<double>(x), PercentileRank(n, prob), 0, n - 1);
}

double TMatrix::Percentile(double prob, int32_t LowCol, int32_t LowRow, int32_t HighCol, int32_t HighRow,
                           int32_t SampleSize) const {
  prob = ClampProb(prob);
  if (!ValidArea(LowCol, HighCol, LowRow, HighRow)) return 0;
  const int32_t cols = HighCol - LowCol + 1, rows = HighRow - LowRow + 1;
  const int64_t n = int64_t{cols} * rows;
  if (SampleSize <= 0 || SampleSize >= n) return Percentile(prob, LowCol, LowRow, HighCol, HighRow);
  Randomize();
  std::vector<double> sample = Scratch(SampleSize);
  int32_t zeros = 0, negatives = 0;
  for (double& v : sample) {
    const int32_t c = LowCol + Random(cols);
    const int32_t r = LowRow + Random(rows);
    v = GetVal(c, r);
    if (v == 0)
      ++zeros;
    else if (!(v > 0))
      ++negatives;
  }
  const double p = prob / 100.0;
  if (p <= static_cast<double>(negatives) / SampleSize || p >= static_cast<double>(negatives + zeros) / SampleSize)
    return QuickSelect(std::span<double>(sample), PercentileRank(SampleSize, prob), 0, SampleSize - 1);
  return 0;
}

double TMatrix::Correlate(const TMatrix* OtherMat) const {
  if (!OtherMat || OtherMat->FNCol != FNCol || OtherMat->FNRow != FNRow)
    throw EQELMatrixError(ComponentMessage(this, "matrices do not match"));
  const double n = static_cast<double>(FNCol) * FNRow;
  double sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
  for (int32_t c = 1; c <= FNCol; ++c) {
    const double *x = Col(c), *y = OtherMat->Col(c);
    for (int32_t r = 0; r < FNRow; ++r) {
      sx += x[r];
      sy += y[r];
      sxx += x[r] * x[r];
      syy += y[r] * y[r];
      sxy += x[r] * y[r];
    }
  }
  if (!(n > 2 && sxx > 0 && syy > 0)) return 0;
  const double vx = sxx - sx * sx / n, vy = syy - sy * sy / n;
  if (vx == 0 || vy == 0) return 0;
  return (sxy - sx * sy / n) / std::sqrt(std::fabs(vx * vy));
}

// ---- sorting ----------------------------------------------------------------------------------

void TMatrix::SortRows(int32_t SortColIx, bool Ascending, int32_t LowCol, int32_t LowRow, int32_t HighCol,
                       int32_t HighRow) {
  if (SortColIx < 1 || SortColIx > FNCol) return;
  MakeValidColRange(LowCol, HighCol);
  MakeValidRowRange(LowRow, HighRow);
  if (HighRow - LowRow <= 0) return;
  const double* key = Col(SortColIx) - 1;  // 1-based
  const bool keyOutside = SortColIx < LowCol || SortColIx > HighCol;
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
}

void TMatrix::SortCols(int32_t SortRowIx, bool Ascending, int32_t LowCol, int32_t LowRow, int32_t HighCol,
                       int32_t HighRow) {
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
        if (LowRow <= HighRow && FNRow > 0)
          std::swap_ranges(Col(i) + (LowRow - 1), Col(i) + HighRow, Col(j) + (LowRow - 1));
        if (keyOutside) std::swap(Col(i)[SortRowIx - 1], Col(j)[SortRowIx - 1]);
        SortExchange(1, i, j, LowRow, HighRow);
      },
      [] {});
  Changed();
}

// ---- distances ---------------------------------------------------------------------------------

double TMatrix::DistanceOfObjects(TDistMode Mode, int32_t obj1, int32_t obj2) {
  if (Mode == dmUserDef) {
    double distance = 0;
    if (OnCalcDistance) OnCalcDistance(this, obj1, obj2, distance);
    return distance;
  }
  double sxy = 0, sxx = 0, syy = 0, sabs = 0, ssq = 0;
  for (int32_t c = 1; c <= FNCol; ++c) {
    const double x = GetVal(c, obj1), y = GetVal(c, obj2), d = x - y;
    sxy += x * y;
    sxx += x * x;
    syy += y * y;
    sabs += std::fabs(d);
    ssq += d * d;
  }
  switch (Mode) {
    case dmJaccard: {
      const double den = sxx + syy - sxy;
      return den == 0 ? 0.0 : sxy / den;
    }
    case dmManhattan: return sabs;
    case dmEuclid: return std::sqrt(ssq);
    case dmEuclidSqr: return ssq;
    case dmDice: {
      const double den = sxx + syy;
      return den == 0 ? 0.0 : 2 * sxy / den;
    }
    default: return 0;
  }
}

int32_t TMatrix::CalcDistMat(TDistMode Mode, TMatrix* DMat) {
  if (!DMat) return -1;
  int32_t result = 0;
  if (DMat->FNCol != DMat->FNRow) result = -1;
  if (DMat->FNCol != FNRow) result = -2;
  if (result != 0) return result;
  const int32_t n = FNRow;
  // All distances first, so that DMat may be this very matrix.
  std::vector<double> d = Scratch(int64_t{n} * n);
  for (int32_t i = 1; i < n; ++i)
    for (int32_t j = i + 1; j <= n; ++j)
      d[static_cast<size_t>(i - 1) * n + (j - 1)] = d[static_cast<size_t>(j - 1) * n + (i - 1)] =
          DistanceOfObjects(Mode, i, j);
  for (int32_t i = 1; i < n; ++i) {
    DMat->SetVal(i, i, 0.0);
    for (int32_t j = i + 1; j <= n; ++j) {
      const double v = d[static_cast<size_t>(i - 1) * n + (j - 1)];
      DMat->SetVal(i, j, v);
      DMat->SetVal(j, i, v);
    }
  }
  DMat->SetVal(n, n, 0.0);
  return 0;
}

}  // namespace qel
