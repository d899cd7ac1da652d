// Contingency tables, the U distribution and the tests built on the
// distributions: t-tests, Mann-Whitney, Shapiro-Wilk; the PLS model comment.
#include <algorithm>
#include <cmath>
#include <fstream>
#include <new>
#include <numeric>
#include <vector>

#include <boost/math/special_functions/gamma.hpp>

#include "qel/analysis/Qel_statis.h"
#include "qel/analysis/detail/StatisDist.h"
#include "qel/core/Qel_stringl.h"
#include "qel/core/detail/Entry.h"
#include "qel/numerics/detail/Moments.h"

namespace qel {

using LD = long double;
using statis_detail::Pol;

// ---- contingency tables ----

namespace {

LD LnFact(int64_t n) { return boost::math::lgamma(static_cast<LD>(n) + 1, Pol()); }

// The probability of the 2 x 2 table (a, b; c, d) under its margins; 0 when a
// cell is negative.
LD Table2x2Prob(int64_t a, int64_t b, int64_t c, int64_t d) {
  // Cells that cannot occur get probability 0 before LnFact sees a negative count.
  if (a < 0 || b < 0 || c < 0 || d < 0) return 0;
  const int64_t n = a + b + c + d;
  // The hypergeometric probability (a+b)! (c+d)! (a+c)! (b+d)! / (a! b! c! d! n!), summed as
  // logarithms so that the large factorials cancel before exp. For the table (1, 1; 1, 1) it is
  // 2^4 / 4! = 2/3.
  return std::exp(LnFact(a + b) + LnFact(c + d) + LnFact(a + c) + LnFact(b + d) - LnFact(a) - LnFact(b) -
                  LnFact(c) - LnFact(d) - LnFact(n));
}

// 0 for a usable table, else the status its callers return: -1 for a wrong shape, -3 for a
// negative cell, -2 for a total above 1000. The shape is tested first because the later tests
// index the cells; the total is added in 64 bits so that large cells cannot overflow it.
int32_t Check2x2(const TInt2DArray& t) {
  if (t.size() != 2 || t[0].size() != 2 || t[1].size() != 2) return -1;
  if (t[0][0] < 0 || t[0][1] < 0 || t[1][0] < 0 || t[1][1] < 0) return -3;
  if (static_cast<int64_t>(t[0][0]) + t[0][1] + t[1][0] + t[1][1] > 1000) return -2;
  return 0;
}

// Columns may differ in length: a cell beyond the end of its column counts as 0.
int64_t Cell(const TInt2DArray& t, size_t col, size_t row) {
  return col < t.size() && row < t[col].size() ? t[col][row] : 0;
}

// The number of pairs among x items, 0 for x = 0 or 1. The product is taken in long double, so it
// cannot overflow an integer.
LD Pairs(int64_t x) { return static_cast<LD>(x) * (static_cast<LD>(x) - 1) / 2; }

}  // namespace

int32_t Prob2x2Contingency(const TInt2DArray& table, double& prob) {
  return detail::Entry(statis_detail::TNoMemory{"Prob2x2Contingency"}, [&]() -> int32_t {
    prob = 0;
    const int32_t st = Check2x2(table);
    if (st != 0) return st;
    // The outer index of the table is the column, so the first row (a, b) is table[0][0],
    // table[1][0].
    prob = static_cast<double>(Table2x2Prob(table[0][0], table[1][0], table[0][1], table[1][1]));
    return 0;
  });
}

int32_t FisherExactTest(const TInt2DArray& table, double& pLow, double& pHigh, double& pTwo) {
  return detail::Entry(statis_detail::TNoMemory{"FisherExactTest"}, [&]() -> int32_t {
    pLow = pHigh = pTwo = 0;
    const int32_t st = Check2x2(table);
    if (st != 0) return st;
    const int64_t a = table[0][0], b = table[1][0], c = table[0][1], d = table[1][1];
    // These three margins fix the table once a' is chosen: b' = R0 - a', c' = C0 - a', d' = R1 -
    // C0 + a'. The bounds lo and hi are the values of a' at which none of the four turns negative.
    const int64_t R0 = a + b, R1 = c + d, C0 = a + c;
    const LD pObs = Table2x2Prob(a, b, c, d);
    // Every table with these margins, by its cell a'.
    const int64_t lo = std::max<int64_t>(0, C0 - R1), hi = std::min(R0, C0);
    // For the table (3, 1; 1, 3) a' runs from 0 to 4 with probabilities 1, 16, 36, 16, 1 over 70,
    // which gives pLow = 69/70, pHigh = 17/70 and pTwo = 34/70. The observed table counts in both
    // one-sided sums, so these add up to 1 + pObs.
    LD low = 0, high = 0, two = 0;
    for (int64_t x = lo; x <= hi; ++x) {
      const LD p = Table2x2Prob(x, R0 - x, C0 - x, R1 - C0 + x);
      if (x <= a) low += p;
      if (x >= a) high += p;
      // Tables that are equally likely in theory can differ in the last digits after exp. The
      // margin of 1e-7 keeps such a table, for example the mirror image of the observed one, in
      // the two-sided sum.
      if (p <= pObs * (1 + 1e-7L)) two += p;
    }
    // Rounding can carry a full sum slightly past 1.
    pLow = static_cast<double>(std::min<LD>(low, 1));
    pHigh = static_cast<double>(std::min<LD>(high, 1));
    pTwo = static_cast<double>(std::min<LD>(two, 1));
    return 0;
  });
}

// The last column and the last row hold the margins and their corner the total; they are used as
// given, not recomputed. Result: (index - expected) / (mean of the margins' pairs - expected).
// Cells (2, 0; 0, 2) with margins 2, 2 and total 4 give index 2, expected 2 * 2 / 6 = 2/3 and
// denominator 4/3, so 1.
double AdjustedRandIx(const TInt2DArray& table) {
  return detail::Entry(statis_detail::TNoMemory{"AdjustedRandIx"}, [&]() -> double {
    size_t rows = 0;
    for (const auto& col : table) rows = std::max(rows, col.size());
    if (table.size() < 2 || rows < 2) return 1;
    const size_t L = table.size() - 1, M = rows - 1;
    LD index = 0, a = 0, b = 0;
    for (size_t i = 0; i < L; ++i)
      for (size_t j = 0; j < M; ++j) index += Pairs(Cell(table, i, j));
    for (size_t j = 0; j < M; ++j) a += Pairs(Cell(table, L, j));
    for (size_t i = 0; i < L; ++i) b += Pairs(Cell(table, i, M));
    const LD pairsN = Pairs(Cell(table, L, M));
    if (pairsN == 0) return 1;
    const LD expected = a * b / pairsN;
    const LD den = (a + b) / 2 - expected;
    // The denominator vanishes when both partitions are trivial in the same way, with everything
    // in one class or each item alone; such partitions agree, hence 1.
    if (den == 0) return 1;
    return static_cast<double>((index - expected) / den);
  });
}

// lambdaRow is the share of wrong guesses of the row that knowing the column removes, lambdaCol
// the same with the roles exchanged. The table carries its margins in the last column and row.
// Cells (30, 10) and (5, 55) as columns give row totals 35 and 65, so lambdaRow = (85 - 65) / (100
// - 65) = 0.571, and lambdaCol = (85 - 60) / (100 - 60) = 0.625.
int32_t Lambda(const TInt2DArray& table, double& lambdaRow, double& lambdaCol) {
  return detail::Entry(statis_detail::TNoMemory{"Lambda"}, [&]() -> int32_t {
    lambdaRow = lambdaCol = 0;
    if (table.size() < 2 || table[0].size() < 2) return -1;
    const size_t rows = table[0].size();
    // The loops below index without bounds checks, so the table must be rectangular.
    for (const auto& col : table)
      if (col.size() != rows) return -1;
    const size_t L = table.size() - 1, M = rows - 1;
    // The stored margins must match the cells, here the column totals and next the row totals; a
    // table passed without margins is normally caught this way with -1.
    for (size_t i = 0; i < L; ++i) {
      int64_t s = 0;
      for (size_t j = 0; j < M; ++j) s += table[i][j];
      if (s != table[i][M]) return -1;
    }
    for (size_t j = 0; j < M; ++j) {
      int64_t s = 0;
      for (size_t i = 0; i < L; ++i) s += table[i][j];
      if (s != table[L][j]) return -1;
    }
    const int64_t N = table[L][M];
    int64_t maxR = table[L][0], maxC = table[0][M], sumColMax = 0, sumRowMax = 0;
    for (size_t j = 0; j < M; ++j) maxR = std::max<int64_t>(maxR, table[L][j]);
    for (size_t i = 0; i < L; ++i) maxC = std::max<int64_t>(maxC, table[i][M]);
    // The best guess of the row within a column is its largest cell, so sumColMax counts the right
    // guesses when the column is known, against maxR when it is not.
    for (size_t i = 0; i < L; ++i) {
      int64_t mx = table[i][0];
      for (size_t j = 0; j < M; ++j) mx = std::max<int64_t>(mx, table[i][j]);
      sumColMax += mx;
    }
    for (size_t j = 0; j < M; ++j) {
      int64_t mx = table[0][j];
      for (size_t i = 0; i < L; ++i) mx = std::max<int64_t>(mx, table[i][j]);
      sumRowMax += mx;
    }
    // When one row (or column) holds the whole total there are no wrong guesses to remove. That
    // lambda stays 0 and the status becomes -2, while the other one is still computed.
    int32_t st = 0;
    if (N - maxR != 0)
      lambdaRow = static_cast<double>(sumColMax - maxR) / static_cast<double>(N - maxR);
    else
      st = -2;
    if (N - maxC != 0)
      lambdaCol = static_cast<double>(sumRowMax - maxC) / static_cast<double>(N - maxC);
    else
      st = -2;
    return st;
  });
}

// ---- U distribution ----

namespace {

// Bounds the work and memory of UDistribution, whose result has n1 n2 + 1 entries. The public U
// functions return -2 above it, and the Mann-Whitney test changes to the normal approximation.
constexpr int64_t kMaxUProduct = 10000;

// P(U = u), u = 0..n1 n2, by P(m, n) = m/(m+n) P(m-1, n) shifted by n +
// n/(m+n) P(m, n-1): the last of the m + n ordered values belongs to the first
// sample (then it exceeds all n of the second) or to the second.  Only
// additions of positive terms, so no digits are lost.
std::vector<double> UDistribution(int32_t n1, int32_t n2) {
  // The distribution is the same with the samples exchanged, so the smaller size indexes the rows,
  // which keeps few vectors alive. During the sweep prev[m] holds P(m, n - 1) and cur[m] holds
  // P(m, n).
  const int32_t M = std::min(n1, n2), N = std::max(n1, n2);
  std::vector<std::vector<double>> prev(M + 1), cur(M + 1);
  for (int32_t m = 0; m <= M; ++m) prev[m] = {1.0};  // n = 0
  for (int32_t n = 1; n <= N; ++n) {
    cur[0] = {1.0};
    for (int32_t m = 1; m <= M; ++m) {
      std::vector<double>& f = cur[m];
      // After a swap cur holds vectors from two steps back, so f must be cleared before the sums
      // are added. Its size fits both sources: A has (m-1) n + 1 entries and ends at m n once
      // shifted by n. For m = 1, n = 2 the weights 1/3 and 2/3 on {1} and {1/2, 1/2} give 1/3 for
      // u = 0, 1 and 2.
      f.assign(static_cast<size_t>(m) * n + 1, 0.0);
      const double wa = static_cast<double>(m) / (m + n), wb = static_cast<double>(n) / (m + n);
      const std::vector<double>& A = cur[m - 1];  // (m-1, n)
      const std::vector<double>& B = prev[m];     // (m, n-1)
      for (size_t u = 0; u < A.size(); ++u) f[u + n] += wa * A[u];
      for (size_t u = 0; u < B.size(); ++u) f[u] += wb * B[u];
    }
    prev.swap(cur);
  }
  // The last swap has moved the finished row n = N into prev.
  return prev[M];
}

// The negative codes are passed on as results by the public functions, where no probability or
// quantile can be negative.
int32_t CheckU(int32_t n1, int32_t n2) {
  if (n1 < 1 || n2 < 1) return -1;
  if (static_cast<int64_t>(n1) * n2 > kMaxUProduct) return -2;
  return 0;
}

// P(U <= u) summed from the nearer end.
double UCdf(const std::vector<double>& f, int64_t u) {
  const int64_t top = static_cast<int64_t>(f.size()) - 1;
  if (u < 0) return 0;
  if (u >= top) return 1;
  // A lower tail is summed directly and so keeps its relative digits; past the middle the shorter
  // upper sum is taken from 1. The end iterator u + 1 is exclusive, so f[u] belongs to the lower
  // part.
  if (2 * u < top) return std::min(1.0, std::accumulate(f.begin(), f.begin() + u + 1, 0.0));
  return std::max(0.0, 1 - std::accumulate(f.begin() + u + 1, f.end(), 0.0));
}

}  // namespace

double UDistriDensity(int32_t n1, int32_t n2, int32_t u) {
  return detail::Entry(statis_detail::TNoMemory{"UDistriDensity"}, [&]() -> double {
    if (const int32_t st = CheckU(n1, n2)) return st;
    // u indexes the vector below, so values outside 0..n1 n2 must be answered here.
    if (u < 0 || u > static_cast<int64_t>(n1) * n2) return 0;
    return UDistribution(n1, n2)[u];
  });
}

double UDistriIntegral(int32_t n1, int32_t n2, int32_t u) {
  return detail::Entry(statis_detail::TNoMemory{"UDistriIntegral"}, [&]() -> double {
    if (const int32_t st = CheckU(n1, n2)) return st;
    // Both trivial cases are settled without building the distribution, but after CheckU, so that
    // invalid sizes still give their code.
    if (u < 0) return 0;
    if (u >= static_cast<int64_t>(n1) * n2) return 1;
    return UCdf(UDistribution(n1, n2), u);
  });
}

int32_t UDistriQuantile(int32_t n1, int32_t n2, double prob) {
  return detail::Entry(statis_detail::TNoMemory{"UDistriQuantile"}, [&]() -> int32_t {
    // Written as a negated range so that NaN is refused too.
    if (!(prob >= 0 && prob <= 1)) return -1;
    if (const int32_t st = CheckU(n1, n2)) return st;
    const std::vector<double> f = UDistribution(n1, n2);
    double s = 0;
    const int32_t top = n1 * n2;
    // The smallest u with P(U <= u) >= prob. With sizes 1 and 2 and prob = 0.5 the sums run 1/3,
    // 2/3, so the answer is 1. If rounding leaves the sum short of prob near 1, the largest value
    // top is returned.
    for (int32_t u = 0; u < top; ++u) {
      s += f[u];
      if (s >= prob) return u;
    }
    return top;
  });
}

// ---- t-tests ----

namespace {

// The centred sums; differences of their means keep their last digits.
using TMeanVar = detail::TMoments<2>;

TMeanVar MeanVarOf(const std::vector<double>& x) {
  return detail::MomentsOf<2>(x.data(), static_cast<int64_t>(x.size()));
}

// Mean of a minus mean of b, put together from the shift and offset of a rather than from two
// means already rounded to double.
LD MeanMinus(const TMeanVar& a, const TMeanVar& b) { return b.Deviation(a.Shift) + a.Offset; }

bool AllFinite(const std::vector<double>& x) {
  return std::all_of(x.begin(), x.end(), [](double v) { return std::isfinite(v); });
}

std::vector<double> Values(const TVector& v) {
  // A negative element count would become a huge size_t. The vector class counts from 1, the copy
  // from 0.
  std::vector<double> r(static_cast<size_t>(std::max(0, v.NrOfElem())));
  for (int32_t i = 1; i <= v.NrOfElem(); ++i) r[i - 1] = v.GetVal(i);
  return r;
}

// One-sided means the upper tail P(T > t): a small p speaks for a positive difference, and a
// strongly negative t gives p near 1. Two-sided doubles the tail of |t|, with rounding capped at
// 1.
double TPValue(double t, double df, bool twoSided) {
  if (twoSided) return std::min(1.0, 2 * tDistriUpperTail(std::fabs(t), df));
  return tDistriUpperTail(t, df);
}

}  // namespace

// Runs the paired test, the pooled-variance test or, for other versions, the one with separate
// variances. In the paired test Mean1 and StdDev1 describe the differences, while Mean2 and
// StdDev2 stay 0. Means and deviations already computed remain set when the variance turns out to
// be 0 (status -3).
double Perform2SampleTTest(const TVector& Data1, const TVector& Data2, TtTestVersion Version, bool TwoSided,
                           double& tValue, double& pValue, double& DF, double& Mean1, double& Mean2, double& StdDev1,
                           double& StdDev2, int32_t& Status) {
  return detail::Entry(statis_detail::TNoMemory{"Perform2SampleTTest"}, [&]() -> double {
    tValue = pValue = DF = Mean1 = Mean2 = StdDev1 = StdDev2 = 0;
    // The code goes into Status, pValue and the return value alike; being negative it cannot be
    // mistaken for a p-value.
    auto fail = [&](int32_t st) {
      Status = st;
      pValue = st;
      return pValue;
    };
    std::vector<double> x = Values(Data1), y = Values(Data2);
    if (!AllFinite(x) || !AllFinite(y)) return fail(-4);
    if (Version == ttPaired) {
      if (x.size() != y.size()) return fail(-2);
      if (x.size() < 2) return fail(-1);
      // The differences' moments from the two centred samples: x - y in
      // double would overflow near +-DBL_MAX and lose y's last digits beside
      // x's offset.
      const auto n = static_cast<int64_t>(x.size());
      const TMeanVar md = detail::DifferenceMomentsOf(
          n, [&x](int64_t i) { return x[i]; }, [&y](int64_t i) { return y[i]; });
      Mean1 = static_cast<double>(md.Mean());
      StdDev1 = static_cast<double>(std::sqrt(md.Variance()));
      if (md.Variance() == 0) return fail(-3);
      DF = static_cast<double>(n - 1);
      tValue = static_cast<double>(md.Mean() / std::sqrt(md.Variance() / static_cast<LD>(n)));
    } else {
      if (x.size() < 2 || y.size() < 2) return fail(-1);
      const TMeanVar m1 = MeanVarOf(x), m2 = MeanVarOf(y);
      // As long doubles the sizes make 1 / n1 below a fraction instead of an integer division.
      const LD n1 = x.size(), n2 = y.size();
      Mean1 = static_cast<double>(m1.Mean());
      Mean2 = static_cast<double>(m2.Mean());
      StdDev1 = static_cast<double>(std::sqrt(m1.Variance()));
      StdDev2 = static_cast<double>(std::sqrt(m2.Variance()));
      if (Version == ttHomoScedastic) {
        // The variances weighted by their degrees of freedom: sizes 3 and 5 with variances 2 and 4
        // give (2 * 2 + 4 * 4) / 6 = 3.33.
        const LD sp2 = ((n1 - 1) * m1.Variance() + (n2 - 1) * m2.Variance()) / (n1 + n2 - 2);
        if (sp2 == 0) return fail(-3);
        DF = static_cast<double>(n1 + n2 - 2);
        tValue = static_cast<double>(MeanMinus(m1, m2) / std::sqrt(sp2 * (1 / n1 + 1 / n2)));
      } else {
        const LD v1 = m1.Variance() / n1, v2 = m2.Variance() / n2;
        if (v1 + v2 == 0) return fail(-3);
        // Welch's degrees of freedom, in general not an integer. Equal v1 and v2 with sizes 10 and
        // 10 give 4 / (2 / 9) = 18, as in the pooled test; if v2 is 0 they fall to n1 - 1.
        DF = static_cast<double>((v1 + v2) * (v1 + v2) / (v1 * v1 / (n1 - 1) + v2 * v2 / (n2 - 1)));
        tValue = static_cast<double>(MeanMinus(m1, m2) / std::sqrt(v1 + v2));
      }
    }
    Status = 0;
    pValue = TPValue(tValue, DF, TwoSided);
    return pValue;
  });
}

double Perform2SampleTTest(const TVector& Data1, const TVector& Data2, TtTestVersion Version, bool TwoSided) {
  return detail::Entry(statis_detail::TNoMemory{"Perform2SampleTTest"}, [&]() -> double {
    double t, p, df, m1, m2, s1, s2;
    int32_t st;
    // The details are discarded, so a negative return value is the only sign of failure.
    return Perform2SampleTTest(Data1, Data2, Version, TwoSided, t, p, df, m1, m2, s1, s2, st);
  });
}

double Perform1SampleTTest(const TVector& Data, double Mu0, bool TwoSided, double& tValue, double& pValue, double& DF,
                           double& Mean, double& StdDev, int32_t& Status) {
  return detail::Entry(statis_detail::TNoMemory{"Perform1SampleTTest"}, [&]() -> double {
    tValue = pValue = DF = Mean = StdDev = 0;
    const std::vector<double> x = Values(Data);
    // Invalid numbers take precedence over too few of them; an empty sample passes AllFinite and
    // ends as -1.
    Status = !AllFinite(x) || std::isnan(Mu0) ? -4 : (x.size() < 2 ? -1 : 0);
    if (Status == 0) {
      const TMeanVar m = MeanVarOf(x);
      Mean = static_cast<double>(m.Mean());
      StdDev = static_cast<double>(std::sqrt(m.Variance()));
      if (m.Variance() == 0)
        Status = -3;
      else {
        DF = static_cast<double>(x.size() - 1);
        // The sign makes t positive when the sample mean lies above Mu0, which is the side the
        // one-sided p-value tests.
        tValue = static_cast<double>(-m.Deviation(Mu0) / std::sqrt(m.Variance() / x.size()));
        pValue = TPValue(tValue, DF, TwoSided);
        return pValue;
      }
    }
    pValue = Status;
    return pValue;
  });
}

double Perform1SampleTTest(const TVector& Data, double Mu0, bool TwoSided) {
  return detail::Entry(statis_detail::TNoMemory{"Perform1SampleTTest"}, [&]() -> double {
    double t, p, df, m, s;
    int32_t st;
    return Perform1SampleTTest(Data, Mu0, TwoSided, t, p, df, m, s, st);
  });
}

// ---- Mann-Whitney ----

double PerformMannWhitneyUTest(const TVector& Data1, const TVector& Data2, bool TwoSided, double& U) {
  return detail::Entry(statis_detail::TNoMemory{"PerformMannWhitneyUTest"}, [&]() -> double {
    U = 0;
    const std::vector<double> x = Values(Data1), y = Values(Data2);
    if (x.empty() || y.empty()) return -1;
    // NaN would break the ordering that std::sort relies on. Infinite values are accepted, since
    // only the order of the data matters here.
    if (std::any_of(x.begin(), x.end(), [](double v) { return std::isnan(v); }) ||
        std::any_of(y.begin(), y.end(), [](double v) { return std::isnan(v); }))
      return -4;
    const size_t n1 = x.size(), n2 = y.size(), n = n1 + n2;
    // Mid-ranks of the pooled sample.
    std::vector<std::pair<double, bool>> all;
    all.reserve(n);
    for (double v : x) all.emplace_back(v, true);
    for (double v : y) all.emplace_back(v, false);
    std::sort(all.begin(), all.end(), [](const auto& p, const auto& q) { return p.first < q.first; });
    LD r1 = 0, tieSum = 0;
    // Each pass takes one group of equal values, positions i to j - 1, and gives its members the
    // mean of the ranks i + 1 to j: i = 2, j = 5 gives (3 + 5) / 2 = 4. The group adds t^3 - t to
    // tieSum, here 24, and a single value adds 0.
    for (size_t i = 0; i < n;) {
      size_t j = i;
      while (j < n && all[j].first == all[i].first) ++j;
      const LD rank = (static_cast<LD>(i + 1) + static_cast<LD>(j)) / 2;
      for (size_t k = i; k < j; ++k)
        if (all[k].second) r1 += rank;
      const LD t = static_cast<LD>(j - i);
      tieSum += t * t * t - t;
      i = j;
    }
    const LD n1n2 = static_cast<LD>(n1) * n2;
    // The rank sum less its smallest possible value, which counts the pairs where the first sample
    // is larger, ties as one half. {1, 3} against {2} has ranks 1 and 3, so U = 4 - 3 = 1.
    const LD u1 = r1 - static_cast<LD>(n1) * (n1 + 1) / 2;
    U = static_cast<double>(u1);
    // For the two-sided test the larger of the two U values is taken, so that the upper tail is
    // the one doubled below.
    const LD uStat = TwoSided ? std::max(u1, n1n2 - u1) : u1;
    double p;
    // UDistribution assumes distinct values, so a single tie already leads to the normal
    // approximation.
    if (tieSum == 0 && n1n2 <= kMaxUProduct) {
      // P(U' >= u) = P(U' <= n1 n2 - u) by symmetry.
      const std::vector<double> f = UDistribution(static_cast<int32_t>(n1), static_cast<int32_t>(n2));
      p = UCdf(f, static_cast<int64_t>(std::llround(static_cast<double>(n1n2 - uStat))));
    } else {
      // The tie term lowers the variance. If all values are equal, tieSum = n (n - 1) (n + 1) and
      // the variance is 0: the data show no difference and p is 1. Both samples are non-empty, so
      // n - 1 is at least 1.
      const LD s = std::sqrt(n1n2 / 12 * ((n + 1) - tieSum / (static_cast<LD>(n) * (n - 1))));
      if (s == 0) return 1;
      // The 0.5 is the continuity correction: P(U >= u) for whole u is the normal area from u -
      // 0.5.
      const LD z = (uStat - n1n2 / 2 - 0.5L) / s;
      p = static_cast<double>(statis_detail::NormalUpperL(z));
    }
    if (TwoSided) p *= 2;
    // Doubling passes 1 when U lies at the centre, whose own probability is part of the tail.
    return std::clamp(p, 0.0, 1.0);
  });
}

// ---- Shapiro-Wilk (AS R94) ----

namespace {

// Horner's scheme with c[0] as the constant term; nord is the number of coefficients, not the
// degree. c = {2, 3} at x = 4 gives 3 * 4 + 2 = 14.
double Poly(const double* c, int nord, double x) {
  double r = c[nord - 1];
  for (int i = nord - 2; i >= 0; --i) r = r * x + c[i];
  return r;
}

// Mean and standard deviation of the normalising transform of ln(1 - W), with
// the adjustment for censoring.
bool SWNormalising(int32_t n, int32_t n1, double y, double& z) {
  static constexpr double g[2] = {-2.273, 0.459};
  static constexpr double c3[4] = {0.544, -0.39978, 0.025054, -6.714e-4};
  static constexpr double c4[4] = {1.3822, -0.77857, 0.062767, -0.0020322};
  static constexpr double c5[4] = {-1.5861, -0.31082, -0.083751, 0.0038915};
  static constexpr double c6[3] = {-0.4803, -0.082676, 0.0030302};
  static constexpr double c7[2] = {0.164, 0.533}, c8[2] = {0.1736, 0.315}, c9[2] = {0.256, -0.00635};
  const double an = n, xx = std::log(an);
  double m, s;
  // Up to n = 11 the transform is -ln(gamma - y) with polynomials in n, above that y itself with
  // polynomials in ln n. A large y means W far from 1, and y >= gamma would leave no logarithm to
  // take.
  if (n <= 11) {
    const double gamma = Poly(g, 2, an);
    if (y >= gamma) return false;  // beyond the approximation: p is 0 for practical purposes
    y = -std::log(gamma - y);
    m = Poly(c3, 4, an);
    s = std::exp(Poly(c4, 4, an));
  } else {
    m = Poly(c5, 4, xx);
    s = std::exp(Poly(c6, 3, xx));
  }
  // Callers admit censoring only from n = 20 on, so this adjusts the ln n branch alone. delta is
  // the censored share, above 0 here, so ld is finite: 5 of 25 give 0.2 and ld = 1.609.
  if (n1 < n) {
    const double z90 = 1.2816, z95 = 1.6449, z99 = 2.3263, zm = 1.7509, zss = 0.56268, bf1 = 0.8378;
    const double xx90 = 0.556, xx95 = 0.622;
    const double delta = static_cast<double>(n - n1) / an;
    const double ld = -std::log(delta);
    const double bf = 1 + xx * bf1;
    const double z90f = z90 + bf * std::pow(Poly(c7, 2, std::pow(xx90, xx)), ld);
    const double z95f = z95 + bf * std::pow(Poly(c8, 2, std::pow(xx95, xx)), ld);
    const double z99f = z99 + bf * std::pow(Poly(c9, 2, xx), ld);
    // The shifted 90, 95 and 99 % points are reduced to a mean and a slope against the unshifted
    // ones, and these give the new centre and spread in units of s.
    const double zfm = (z90f + z95f + z99f) / 3;
    const double zsd = (z90 * (z90f - zfm) + z95 * (z95f - zfm) + z99 * (z99f - zfm)) / zss;
    const double zbar = zfm - zsd * zm;
    // m has to move before s is rescaled, because zbar is measured in the old s.
    m += zbar * s;
    s *= zsd;
  }
  z = (y - m) / s;
  return true;
}

bool SWCensoringValid(int32_t n, int32_t n1) {
  if (n < 3 || n1 < 3 || n1 > n) return false;
  if (n1 < n && n < 20) return false;
  if (static_cast<double>(n - n1) / n > 0.8) return false;
  return true;
}

// w1 is 1 - w, passed separately because the caller may know it to more digits than the
// subtraction would leave.
double SWPValue(double w, double w1, int32_t n, int32_t n1) {
  if (n == 3) {
    // For n = 3 the p-value has a closed form: w = 0.75 gives asin(0.8660) - 1.0472 = 0, w = 1
    // gives 1.9099 * (1.5708 - 1.0472) = 1. Smaller w would come out negative and is set to 0.
    const double pw = 1.90985931710274 * (std::asin(std::sqrt(w)) - 1.04719755119660);
    return std::max(pw, 0.0);
  }
  double z;
  if (!SWNormalising(n, n1, std::log(w1), z)) return 1e-99;
  return static_cast<double>(statis_detail::NormalUpperL(z));
}

}  // namespace

double ShapiroWilkIntegral(double w, int32_t n, int32_t n1) {
  if (!SWCensoringValid(n, n1) || !(w > 0 && w <= 1)) return -1;
  return SWPValue(w, 1 - w, n, n1);
}

int32_t ShapiroWilkTest(const TVector& Data, int32_t NCensored, double& W, double& p) {
  return detail::Entry(statis_detail::TNoMemory{"ShapiroWilkTest"}, [&]() -> int32_t {
    // W and p stay -1 when the input is refused, which tells the -2 for too many values from the
    // -2 at the end, where both are valid.
    W = p = -1;
    std::vector<double> x = Values(Data);
    if (!AllFinite(x)) return -6;
    const int32_t n1 = static_cast<int32_t>(x.size());
    if (n1 < 3) return -1;
    if (NCensored < 0) return -4;
    const int64_t nl = static_cast<int64_t>(n1) + NCensored;
    // The same limits as in SWCensoringValid, but with a status of their own for each.
    if (NCensored > 0 && nl < 20) return -4;
    if (static_cast<double>(NCensored) / static_cast<double>(nl) > 0.8) return -5;
    if (nl > 1000000) return -2;
    const int32_t n = static_cast<int32_t>(nl);
    // The weights belong to ordered values. The sorted data take the first n1 of the n places, so
    // the censored values count as the largest ones.
    std::sort(x.begin(), x.end());

    const int32_t nn2 = n / 2;
    // The weights are antisymmetric, so only one half is stored, without sign; the loops below add
    // the sign, and the middle place of an odd n has weight 0.
    std::vector<double> a(nn2 + 1);  // a[1..nn2]
    const double an = n;
    if (n == 3) {
      a[1] = std::sqrt(0.5);
    } else {
      static constexpr double c1[6] = {0.0, 0.221157, -0.147981, -2.07119, 4.434685, -2.706056};
      static constexpr double c2[6] = {0.0, 0.042981, -0.293762, -1.752461, 5.682633, -3.582633};
      const double an25 = an + 0.25;
      double summ2 = 0;
      for (int32_t i = 1; i <= nn2; ++i) {
        // Approximate expected normal order statistics, negative in this half: for n = 10 the
        // first is the quantile of 0.625 / 10.25 = 0.061.
        a[i] = nDistriQuantile((i - 0.375) / an25);
        summ2 += a[i] * a[i];
      }
      summ2 *= 2;
      const double ssumm2 = std::sqrt(summ2), rsn = 1 / std::sqrt(an);
      const double a1 = Poly(c1, 6, rsn) - a[1] / ssumm2;
      int32_t i1;
      double fac;
      // Above n = 5 the two outermost weights come from the polynomials, otherwise only the first.
      // fac scales the rest so that the squares of all n weights add up to 1. It needs the old
      // a[1] and a[2], so they are replaced only afterwards.
      if (n > 5) {
        i1 = 3;
        const double a2 = -a[2] / ssumm2 + Poly(c2, 6, rsn);
        fac = std::sqrt((summ2 - 2 * (a[1] * a[1]) - 2 * (a[2] * a[2])) / (1 - 2 * (a1 * a1) - 2 * (a2 * a2)));
        a[2] = a2;
      } else {
        i1 = 2;
        fac = std::sqrt((summ2 - 2 * (a[1] * a[1])) / (1 - 2 * (a1 * a1)));
      }
      a[1] = a1;
      // Dividing by -fac also turns the negative quantiles into positive weights, matching a1 and
      // a2.
      for (int32_t i = i1; i <= nn2; ++i) a[i] /= -fac;
    }

    // The values as (x - x_1) / range: W does not change, and an offset of
    // the data costs their spread no digits.  The range is taken of the
    // values brought into [-1, 1] by a power of two, so that it cannot
    // overflow near +-DBL_MAX.
    const double s = detail::RangeScale(x[0], x[n1 - 1]), low = x[0] * s;
    const double range = x[n1 - 1] * s - low;
    // Values that are practically constant have no spread to divide by; they report W = p = 1 with
    // status -3.
    if (!(range > 1e-19 * std::max(std::fabs(low), std::fabs(x[n1 - 1] * s)))) {
      W = p = 1;
      return -3;
    }
    for (int32_t i = n1 - 1; i >= 0; --i) x[i] = (x[i] * s - low) / range;
    auto sgn = [](int32_t v) { return v > 0 ? 1.0 : -1.0; };
    double sx = x[0], sa = -a[1];
    // The place is i from 1 after the increment and j = n + 1 - i its mirror image, so for n = 10
    // place 2 gets -a[2] and place 9 gets +a[2]. The start value -a[1] covers place 1. The sum
    // vanishes for a full sample up to rounding, but not for a censored one, hence the centring by
    // sa.
    for (int32_t i = 1, j = n - 1; i < n1; --j) {
      sx += x[i];
      ++i;
      if (i != j) sa += sgn(i - j) * a[std::min(i, j)];
    }
    sa /= n1;
    sx /= n1;
    double ssa = 0, ssx = 0, sax = 0;
    for (int32_t i = 0, j = n - 1; i < n1; ++i, --j) {
      // Here i and j count from 0, so the weight index is one higher than in the loop before.
      const double asa = i != j ? sgn(i - j) * a[1 + std::min(i, j)] - sa : -sa;
      const double xsx = x[i] - sx;
      ssa += asa * asa;
      ssx += xsx * xsx;
      sax += asa * xsx;
    }
    // 1 - W computed directly, without rounding W near 1.
    const double ssassx = std::sqrt(ssa * ssx);
    // W is the squared correlation sax^2 / (ssa ssx); the difference of squares is factored so
    // that a W close to 1 keeps the digits of 1 - W, whose logarithm SWPValue needs.
    const double w1 = (ssassx - sax) * (ssassx + sax) / (ssa * ssx);
    W = 1 - w1;
    p = SWPValue(W, w1, n, n1);
    return n > 5000 ? -2 : 0;
  });
}

// ---- PLS model comment ----

int32_t LoadPLSModelComment(const std::string& FileName, std::string& Comment) {
  return detail::Entry(statis_detail::TNoMemory{"LoadPLSModelComment"}, [&]() -> int32_t {
    Comment.clear();
    std::ifstream f(FileName, std::ios::binary);
    if (!f) return -1;
    // Only the first 1 MiB is searched; an element that does not end within it is reported as
    // missing (-2).
    constexpr size_t kLimit = 1 << 20;
    std::string text(kLimit, '\0');
    f.read(text.data(), static_cast<std::streamsize>(kLimit));
    // A file shorter than the buffer sets the end and fail bits but not bad, so only a real read
    // error stops here; gcount then gives the length read.
    if (f.bad()) return -1;
    text.resize(static_cast<size_t>(f.gcount()));
    const size_t open = text.find("<comment>");
    if (open == std::string::npos) return -2;
    // 9 is the length of the opening tag, which has to appear exactly so, without attributes.
    const size_t start = open + 9;
    const size_t close = text.find("</comment>", start);
    if (close == std::string::npos) return -2;
    // Entities are decoded after the closing tag is found, so an escaped tag inside the text does
    // not end the comment early.
    Comment = DecodeXMLEntities(std::string_view(text).substr(start, close - start));
    return 0;
  });
}

}  // namespace qel
