// Hypothesis tests: outliers, serial correlation, contingency tables,
// binned distributions, normality statistics and rank tests.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <new>
#include <vector>

#include "qel/analysis/Qel_statis.h"
#include "qel/analysis/detail/DixonTable.h"
#include "qel/analysis/detail/StatisDist.h"
#include "qel/analysis/detail/DurbinWatsonTables.h"
#include "qel/analysis/detail/Ranks.h"
#include "qel/analysis/detail/WilcoxonTable.h"
#include "qel/core/detail/Entry.h"
#include "qel/numerics/Qel_matrix.h"
#include "qel/numerics/detail/Moments.h"
#include "qel/platform/System.h"

namespace qel {

namespace {

// The asymptotic pairs (a, b) of the bounds for n > 500: d = c0 + 1/(a + b n).
constexpr double kDWLowerAsym[20][2] = {
    {-12.4106, -0.512356},    {-2.6964, -0.252981},     {-0.91929, -0.167977},    {-0.523346, -0.12555},
    {-0.0724761, -0.100443},  {0.0830847, -0.0836364},  {0.13051, -0.0716039},    {0.215724, -0.0626453},
    {0.270114, -0.0556781},   {0.290901, -0.050087},    {0.309718, -0.0455191},   {0.342287, -0.0417319},
    {0.341939, -0.0385016},   {0.349177, -0.0357439},   {0.359942, -0.0333588},   {0.368106, -0.0312718},
    {0.368944, -0.0294212},   {0.375966, -0.0277897},   {0.376298, -0.0263195},   {0.37671, -0.0249989}};
// The slopes here are positive and those of the lower table negative, so for n > 500 the
// correction 1/(a + b n) raises dU above c0 and pulls dL below it, and both close in on c0 as n
// grows.
constexpr double kDWUpperAsym[20][2] = {
    {-13.3122, 0.490158},     {-3.49784, 0.247127},     {-1.90961, 0.165493},     {-1.28874, 0.124288},
    {-0.99287, 0.0995247},    {-0.900177, 0.0830615},   {-0.815155, 0.0712376},   {-0.714943, 0.0623157},
    {-0.674532, 0.0554131},   {-0.666115, 0.0499068},   {-0.64099, 0.0453767},    {-0.621094, 0.041602},
    {-0.598445, 0.0383974},   {-0.591717, 0.0356626},   {-0.584299, 0.0332919},   {-0.571127, 0.0312085},
    {-0.567342, 0.029375},    {-0.563115, 0.0277478},   {-0.5573, 0.026289},      {-0.553697, 0.0249768}};

// Horner's scheme from the highest power down: c[0] is the constant term and c[6] the factor of
// x^6.
double Poly6(const double (&c)[7], double x) {
  double s = 0;
  for (int i = 6; i >= 0; --i) s = s * x + c[i];
  return s;
}

bool ValidLevel(TSignifLevelEx level) { return static_cast<int>(level) <= static_cast<int>(Dot500); }

// A table with margins: at least 3 x 3 and not ragged.
bool TableShape(const TInt2DArray& t, size_t& cols, size_t& rows) {
  // The outer index is the column and the inner one the row. The last of each holds the margins,
  // so 3 x 3 here means a 2 x 2 table of counts.
  cols = t.size();
  rows = cols ? t[0].size() : 0;
  if (cols < 3 || rows < 3) return false;
  // Callers index each column up to rows - 1 without further checks, so this test has to come
  // first.
  return std::all_of(t.begin(), t.end(), [&](const TIntArray& c) { return c.size() == rows; });
}

// D of the ascending x against the standard normal distribution.
double KSStatistic(const double* x, int32_t n) {
  // The empirical distribution jumps from (i - 1)/n to i/n at the i-th value, so the largest gap
  // lies on one side of a jump and both sides are measured. A single value 0 has f = 0.5 and gives
  // d = 0.5.
  double d = 0;
  for (int32_t i = 1; i <= n; ++i) {
    const double f = nDistriIntegral(x[i - 1]);
    d = std::max({d, std::fabs(static_cast<double>(i) / n - f), std::fabs(static_cast<double>(i - 1) / n - f)});
  }
  return d;
}

}  // namespace

// ---- outliers ----

double DeanDixonCriticalValues(int32_t n, TSignifLevelEx level) {
  // Row 0 of the table belongs to n = 3 and the level serves as the column index. The -1 marks an
  // unsupported request, which DeanDixonTest checks for.
  if (n < 3 || n > 100 || !ValidLevel(level)) return -1.0;
  return detail::kDixonTable[n - 3][level];
}

// Returns the 1-based position of the outlier in the caller's order, or 0 if there is none; ratio
// receives the larger of the two end ratios either way.
int32_t DeanDixonTest(const TVector* data, TSignifLevelEx level, double& ratio) {
  return detail::Entry(statis_detail::TNoMemory{"DeanDixonTest"}, [&]() -> int32_t {
    ratio = 0;
    // A null vector counts as empty and so throws below, before data is dereferenced.
    const int32_t n = data ? data->NrOfElem() : 0;
    if (n < 3) throw EQELStatisError("DeanDixonTest: number of data points is too low");
    if (n > 100) throw EQELStatisError("DeanDixonTest: number of data points is too high");
    const double* src = data->Data();
    // Sorting a copy leaves the caller's order intact, which the position search at the end relies
    // on.
    std::vector<double> x(src, src + n);
    // NaN has no place in the ordering std::sort requires, so it must be caught before the sort.
    if (std::any_of(x.begin(), x.end(), [](double v) { return std::isnan(v); })) {
      ratio = std::numeric_limits<double>::quiet_NaN();
      return 0;
    }
    std::sort(x.begin(), x.end());
    // Both extremes are saved unscaled, because the search at the end compares them exactly with
    // the source values.
    const double lowest = x.front(), highest = x.back();
    // The gaps of the values brought into [-1, 1] (the ratios do not change):
    // near +-DBL_MAX they cannot overflow.
    const double scale = detail::RangeScale(lowest, highest);
    for (double& v : x) v *= scale;
    // A zero denominator means the values it spans coincide; the ratio then counts as 0, which is
    // no evidence of an outlier.
    auto q = [](double num, double den) { return den == 0 ? 0.0 : num / den; };
    auto X = [&](int32_t i) { return x[i - 1]; };
    double low, high;
    // Each ratio sets the gap at one end against the range. For 1, 2, 3, 4, 10 low is 1/9 and high
    // is 6/9, so 10 becomes the candidate.
    if (n <= 7) {
      low = q(X(2) - X(1), X(n) - X(1));
      high = q(X(n) - X(n - 1), X(n) - X(1));
    } else if (n <= 10) {
      // From here on the denominator leaves out the extreme at the opposite end, so that a second
      // stray value there cannot hide this one.
      low = q(X(2) - X(1), X(n - 1) - X(1));
      high = q(X(n) - X(n - 1), X(n) - X(2));
    } else if (n <= 13) {
      // The gap now skips one neighbour, so two stray values close together at the same end do not
      // mask each other.
      low = q(X(3) - X(1), X(n - 1) - X(1));
      high = q(X(n) - X(n - 2), X(n) - X(2));
    } else {
      low = q(X(3) - X(1), X(n - 2) - X(1));
      high = q(X(n) - X(n - 2), X(n) - X(3));
    }
    const double candidate = low >= high ? lowest : highest;
    ratio = std::max(low, high);
    const double crit = DeanDixonCriticalValues(n, level);
    // Written as a negated comparison so that a NaN ratio also ends in "no outlier".
    if (crit < 0 || !(ratio > crit)) return 0;
    // Among duplicates of the extreme value the first position is reported.
    for (int32_t i = 0; i < n; ++i)
      if (src[i] == candidate) return i + 1;
    return 0;
  });
}

double GrubbsCriticalValues(int32_t n, double alpha, bool twoSided) {
  return detail::Entry(statis_detail::TNoMemory{"GrubbsCriticalValues"}, [&]() -> double {
    if (!(alpha > 0 && alpha < 1) || n <= 2) return -1.0;
    // The level is split over the n values, and over both sides if twoSided. With alpha 0.05, n =
    // 10 and two sides that is 0.0025, so the quantile is taken at 0.9975 with 8 degrees of
    // freedom.
    const double t = tDistriQuantile(1 - alpha / (twoSided ? 2 : 1) / n, n - 2);
    // The second root stays below 1, so the result stays below (n - 1)/sqrt(n), the largest
    // deviation in standard deviations that n values can show; for n = 10 that is about 2.85.
    return (n - 1) / std::sqrt(static_cast<double>(n)) * std::sqrt(t * t / (n - 2 + t * t));
  });
}

// Returns the 1-based position of the value farthest from the mean if it is significant, otherwise
// 0. g receives its distance in standard deviations.
int32_t GrubbsTest(const TVector* data, double alpha, double& g) {
  return detail::Entry(statis_detail::TNoMemory{"GrubbsTest"}, [&]() -> int32_t {
    g = 0;
    if (!(alpha > 0 && alpha < 1)) throw EQELStatisError("GrubbsTest: invalid level of significance");
    const int32_t n = data ? data->NrOfElem() : 0;
    if (n <= 3) throw EQELStatisError("GrubbsTest: number of data points is too low");
    const detail::TMoments<2> m = detail::MomentsOf<2>(data->Data(), n);
    const long double sd = m.StdDev();
    if (!(sd == sd)) g = static_cast<double>(sd);  // a value that is not finite
    // Covers NaN as well as equal values, whose zero deviation must not become a divisor.
    if (!(sd > 0)) return 0;
    int32_t at = 0;
    for (int32_t i = 0; i < n; ++i) {
      const double v = static_cast<double>(std::fabs(m.Deviation(data->Data()[i])) / sd);
      // The strict comparison keeps the first of several equally distant values.
      if (v > g) g = v, at = i + 1;
    }
    // The deviations are absolute, so either end can supply the maximum and the two-sided bound
    // applies.
    return g > GrubbsCriticalValues(n, alpha, true) ? at : 0;
  });
}

// ---- serial correlation ----

double DurbinWatson(const TDoubleArray& e) {
  return detail::Entry(statis_detail::TNoMemory{"DurbinWatson"}, [&]() -> double {
    // 2 is the neutral value of the statistic, the one expected without serial correlation.
    if (e.size() < 3) return 2.0;
    // Long double holds the squares of any double: residuals of any scale.
    long double num = 0, den = static_cast<long double>(e[0]) * e[0];
    for (size_t i = 1; i < e.size(); ++i) {
      const long double d = static_cast<long double>(e[i]) - e[i - 1];
      num += d * d;
      den += static_cast<long double>(e[i]) * e[i];
    }
    return den == 0 ? 0.0 : static_cast<double>(num / den);
  });
}

bool DurbinWatsonCrit5pct(int32_t n, int32_t k, double& dL, double& dU) {
  // With k >= 1 the condition n - k >= 5 also forces n >= 6, so the table index n - 6 cannot go
  // negative. On false dL and dU are left untouched.
  if (k < 1 || k > 20 || n < 5 || n > 2000 || n - k < 5) return false;
  if (n <= 100) {
    dL = detail::kDWLower[n - 6][k - 1];
    dU = detail::kDWUpper[n - 6][k - 1];
    return true;
  }
  // The lower 5% point of a normal distribution with mean 2 and variance 4/n, about 1.836 for n =
  // 400. The branches below add a correction that depends on k.
  const double c0 = 2 + nDistriQuantile(0.05) * std::sqrt(4.0 / n);
  if (n <= 200) {
    // The polynomials are centred on the middle of their range, which keeps the argument within
    // -49 to 50 here and the sixth powers manageable.
    dL = c0 + Poly6(detail::kDWLTail150[k - 1], n - 150.0);
    dU = c0 + Poly6(detail::kDWUTail150[k - 1], n - 150.0);
  } else if (n <= 500) {
    dL = c0 + Poly6(detail::kDWLTail350[k - 1], n - 350.0);
    dU = c0 + Poly6(detail::kDWUTail350[k - 1], n - 350.0);
  } else {
    dL = c0 + 1 / (kDWLowerAsym[k - 1][0] + kDWLowerAsym[k - 1][1] * n);
    dU = c0 + 1 / (kDWUpperAsym[k - 1][0] + kDWUpperAsym[k - 1][1] * n);
  }
  return true;
}

// ---- contingency tables ----

int32_t Chi2OfContTab(const TInt2DArray& table, double& chi2, double& p) {
  return detail::Entry(statis_detail::TNoMemory{"Chi2OfContTab"}, [&]() -> int32_t {
    chi2 = p = 0;
    size_t cols, rows;
    if (!TableShape(table, cols, rows)) return -1;
    // The margins are taken as given and not recomputed, so the caller must have filled them in
    // consistently.
    const double grand = table[cols - 1][rows - 1];
    for (size_t i = 0; i + 1 < cols; ++i)
      for (size_t j = 0; j + 1 < rows; ++j) {
        // The cast comes first so that the product of two margins is formed in double and cannot
        // overflow an integer.
        const double e = grand > 0 ? static_cast<double>(table[i][rows - 1]) * table[cols - 1][j] / grand : 0.0;
        if (!(e > 0)) continue;
        const double o = table[i][j];
        chi2 += (o - e) * (o - e) / e;
      }
    // cols and rows include the margins, so this is the usual (columns - 1)(rows - 1) of the inner
    // table.
    p = chi2DistriUpperTail(chi2, static_cast<double>((cols - 2) * (rows - 2)));
    return 0;
  });
}

int32_t Chi2OfContTabYates(const TInt2DArray& table, double& chi2, double& p) {
  return detail::Entry(statis_detail::TNoMemory{"Chi2OfContTabYates"}, [&]() -> int32_t {
    chi2 = p = 0;
    size_t cols, rows;
    if (!TableShape(table, cols, rows) || cols != 3 || rows != 3) return -1;
    const double a = table[0][0], b = table[1][0], c = table[0][1], d = table[1][1], n = table[2][2];
    // The product of the four margins is the divisor below; an empty row or column makes it 0 and
    // is reported as -2.
    const double prod = static_cast<double>(table[0][2]) * table[1][2] * table[2][0] * table[2][1];
    if (prod == 0) return -2;
    const double dev = std::fabs(a * d - b * c) - n / 2;
    chi2 = dev * dev * n / prod;
    p = chi2DistriUpperTail(chi2, 1.0);
    return 0;
  });
}

int32_t MedianTest(const TDoubleArray& data1, const TDoubleArray& data2, double& chi2, double& p, double& chi2Yates,
                   double& pYates, double& pFisher) {
  return detail::Entry(statis_detail::TNoMemory{"MedianTest"}, [&]() -> int32_t {
    chi2 = p = chi2Yates = pYates = 0;
    // -1 stays in place if Fisher's test delivers no result.
    pFisher = -1;
    if (data1.empty() || data2.empty()) return -1;
    std::vector<double> all(data1);
    all.insert(all.end(), data2.begin(), data2.end());
    std::sort(all.begin(), all.end());
    const size_t n = all.size();
    // For an even count this is the midpoint of the two middle values: 1, 2, 4, 9 give 2 + (4 - 2)
    // * 0.5 = 3.
    const double median = n % 2 ? all[n / 2] : all[n / 2 - 1] + (all[n / 2] - all[n / 2 - 1]) * 0.5;
    // [group][above, at or below] with the margins.
    TInt2DArray t(3, TIntArray(3, 0));
    auto count = [&](const TDoubleArray& d, int g) {
      for (double v : d) ++t[g][v > median ? 0 : 1];
    };
    count(data1, 0);
    count(data2, 1);
    for (int g = 0; g < 2; ++g) t[g][2] = t[g][0] + t[g][1];
    // Must follow the group margins: its last pass adds them up to the grand total in t[2][2].
    for (int r = 0; r < 3; ++r) t[2][r] = t[0][r] + t[1][r];
    Chi2OfContTab(t, chi2, p);
    int32_t status = 0;
    // If all values are equal, none lies above the median, a margin is 0 and the status becomes
    // -2. The other results are still delivered.
    if (Chi2OfContTabYates(t, chi2Yates, pYates) != 0) {
      chi2Yates = pYates = 0;
      status = -2;
    }
    // Fisher's test gets the bare counts without margins.
    const TInt2DArray inner{{t[0][0], t[0][1]}, {t[1][0], t[1][1]}};
    double pLow, pHigh, pTwo;
    if (FisherExactTest(inner, pLow, pHigh, pTwo) == 0) pFisher = std::min(pLow, pHigh);
    return status;
  });
}

int32_t PerformChi2DistComp(const TIntArray& hist1, const TIntArray& hist2, double& chi2, double& p, int32_t& df,
                            int32_t& n1, int32_t& n2) {
  return detail::Entry(statis_detail::TNoMemory{"PerformChi2DistComp"}, [&]() -> int32_t {
    if (hist1.empty() || hist2.empty()) return -2;
    int64_t s1 = 0, s2 = 0;
    bool negative = false;
    for (int32_t v : hist1) s1 += v, negative |= v < 0;
    for (int32_t v : hist2) s2 += v, negative |= v < 0;
    constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
    // The totals are delivered before the remaining checks, clamped to the range of the result
    // type, so they are set for every return code but -2.
    n1 = static_cast<int32_t>(std::clamp<int64_t>(s1, 0, kMax));
    n2 = static_cast<int32_t>(std::clamp<int64_t>(s2, 0, kMax));
    if (s1 == 0 || s2 == 0) return -3;
    if (hist1.size() != hist2.size() || negative || s1 > kMax || s2 > kMax) return -1;
    // The factors bring unequal totals to a common scale. With s1 = 100 and s2 = 400, a is 2 and b
    // is 0.5, so proportional counts 10 and 40 both become 20 and add nothing to chi2.
    const double a = std::sqrt(static_cast<double>(s2) / s1), b = std::sqrt(static_cast<double>(s1) / s2);
    chi2 = 0;
    // Each closed group adds one, so starting at -1 leaves the number of groups minus one.
    df = -1;
    double c = 0, d = 0;
    auto close = [&] {
      chi2 += (a * c - b * d) * (a * c - b * d) / d;
      ++df;
      c = d = 0;
    };
    const size_t len = hist1.size();
    for (size_t j = 0; j < len; ++j) {
      c += hist1[j];
      d += hist2[j];
      // Bins are pooled until hist2 has more than 5 counts. With hist2 = 3, 4, 0, 6 the group
      // stays open at 7 because an empty bin follows, takes that bin in and closes before the 6.
      if (d > 5 && j + 1 < len && hist2[j + 1] != 0) close();
    }
    // A group closes only before a bin with hist2 counts, so with no negative
    // count the last group always has some: its term never divides by 0.
    if (c + d > 0) close();
    // A single group leaves no degree of freedom to test with.
    if (df < 1) {
      chi2 = p = 0;
      return -4;
    }
    p = chi2DistriUpperTail(chi2, static_cast<double>(df));
    return 0;
  });
}

// ---- normality statistics ----

double PerformKSNormalityTest(TVector* data, bool sorted) {
  return detail::Entry(statis_detail::TNoMemory{"PerformKSNormalityTest"}, [&]() -> double {
    if (data == nullptr || data->NrOfElem() < 1) return 0.0;
    const int32_t n = data->NrOfElem();
    // Sorts the caller's vector in place. With sorted set the values must already be ascending,
    // and they are compared with the standard normal distribution as they are, without
    // standardizing.
    if (!sorted) data->SortElems(true, 1, n);
    return KSStatistic(data->Data(), n);
  });
}

double PerformLillieforsTest(TVector* data, bool sorted) {
  return detail::Entry(statis_detail::TNoMemory{"PerformLillieforsTest"}, [&]() -> double {
    if (data == nullptr || data->NrOfElem() < 1) return 0.0;
    const int32_t n = data->NrOfElem();
    if (!sorted) data->SortElems(true, 1, n);
    double mean, sd;
    // Replaces the caller's values by standardized ones. Shifting and scaling by a positive factor
    // keep the order, so no second sort is needed.
    data->Standardize(mean, sd);
    return KSStatistic(data->Data(), n);
  });
}

// ---- rank tests ----

int64_t WilcoxonSRQuantile(int32_t n, double alpha, bool twoSided) {
  // The negated comparisons also reject a NaN level.
  if (n < 8 || n > 1000000 || !(alpha >= 0.000499999) || !(alpha <= 0.20000001)) return -1;
  if (n > 100) {
    const double z = nDistriQuantile(twoSided ? alpha / 2 : alpha);
    const double nn = n;
    // Normal approximation by mean and variance of the rank sum; z is negative for these levels.
    // For n = 200 and a two-sided 0.05 it is about 10050 - 1.96 * 819.6, or 8444. The products are
    // formed in double, since they would overflow 32 bits.
    return Round(nn * (nn + 1) / 4 + z * std::sqrt(nn * (nn + 1) * (2 * nn + 1) / 24));
  }
  // Least-squares parabola through (ln level, value) of the row's used cells.
  const int used = n == 8 ? 3 : n <= 10 ? 4 : 5;
  // s[e] sums x^e and r[e] sums y x^e, the entries of the normal equations. The three cells of n =
  // 8 determine the parabola exactly.
  double s[5] = {}, r[3] = {};
  for (int i = 0; i < used; ++i) {
    const double x = std::log(detail::kWilcoxonLevels[i]);
    const double y = detail::kWilcoxonTable[n - 8][i];
    double xp = 1;
    for (int e = 0; e < 5; ++e, xp *= x) s[e] += xp;
    r[0] += y, r[1] += y * x, r[2] += y * x * x;
  }
  // Normal equations by Cramer's rule (3 x 3, well scaled).
  const double m[3][3] = {{s[0], s[1], s[2]}, {s[1], s[2], s[3]}, {s[2], s[3], s[4]}};
  auto det = [](const double (&a)[3][3]) {
    return a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) - a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
           a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
  };
  const double d0 = det(m);
  double k[3];
  for (int col = 0; col < 3; ++col) {
    double mc[3][3];
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) mc[i][j] = j == col ? r[i] : m[i][j];
    k[col] = det(mc) / d0;
  }
  // The fit runs over two-sided levels, so a one-sided 0.025 is looked up as 0.05.
  const double la = std::log(twoSided ? alpha : 2 * alpha);
  // The fitted parabola may dip below 0, which a rank sum cannot.
  return std::max<int64_t>(0, Round(k[0] + k[1] * la + k[2] * la * la));
}

// Columns are the treatments and rows the blocks. Each row is ranked on its own, so only the order
// within a row matters. Returns the p-value, or -1 for unusable data.
double FriedmanTest(const TMatrix* data, double& chi2) {
  return detail::Entry(statis_detail::TNoMemory{"FriedmanTest"}, [&]() -> double {
    chi2 = 0;
    if (data == nullptr || data->NrOfColumns() < 3 || data->NrOfRows() < 1) return -1.0;
    const int32_t k = data->NrOfColumns(), b = data->NrOfRows();
    std::vector<double> row(k), ranks(k), sums(k, 0.0);
    double ties = 0;
    for (int32_t r = 1; r <= b; ++r) {
      for (int32_t c = 1; c <= k; ++c) row[c - 1] = data->Elem(c, r);
      if (std::any_of(row.begin(), row.end(), [](double v) { return std::isnan(v); })) {
        chi2 = std::numeric_limits<double>::quiet_NaN();
        return -1.0;
      }
      ties += detail::RankWithTies(row.data(), k, ranks.data());
      for (int32_t c = 0; c < k; ++c) sums[c] += ranks[c];
    }
    // The rank sums' squared deviations from their mean b (k + 1) / 2: the
    // usual 12 / (b k (k + 1)) sum R^2 - 3 b (k + 1) without its cancellation.
    const double kk = k, centre = b * (kk + 1) / 2;
    double sq = 0;
    for (double v : sums) sq += (v - centre) * (v - centre);
    // With k = 3 and four rows in the same order the sums are 4, 8, 12 around a centre of 8, so sq
    // = 32 and chi2 = 12/48 * 32 = 8, the maximum b (k - 1).
    chi2 = 12.0 / (b * kk * (kk + 1)) * sq;
    if (ties > 0) {
      // Ties shrink the spread of the ranks, and dividing by den/b makes up for it. One tied pair
      // among k = 3 contributes 6/24 = 0.25, so with 10 rows den is 9.75.
      const double den = b - ties / (kk * (kk * kk - 1));
      // Every row wholly tied: no evidence either way.
      chi2 = den > 0 ? chi2 * b / den : 0.0;
    }
    return chi2DistriUpperTail(chi2, kk - 1);
  });
}

}  // namespace qel
