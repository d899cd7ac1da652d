// Variance and runs tests, the percentile of an array range, the density
// estimate and random numbers of a tabulated density.  Reference values from
// scipy 1.10 (levene with center='mean', f_oneway) and exact sums of Python's
// math.comb, computed once.
#include <gtest/gtest.h>

#include <memory>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numeric>
#include <random>
#include <vector>

#include "qel/analysis/Qel_statis.h"
#include "qel/platform/System.h"

using namespace qel;

namespace {

// Vectors are components (not copyable): the tests hold them by pointer.
std::unique_ptr<TVector> Vec(std::initializer_list<double> v) {
  auto r = std::make_unique<TVector>(nullptr);
  r->Resize(static_cast<int32_t>(v.size()));
  int32_t i = 1;
  for (double x : v) r->SetVal(i++, x);
  return r;
}
std::unique_ptr<TIntVector> IVec(std::initializer_list<int32_t> v) {
  auto r = std::make_unique<TIntVector>(nullptr);
  r->Resize(static_cast<int32_t>(v.size()));
  int32_t i = 1;
  for (int32_t x : v) r->SetVal(i++, x);
  return r;
}

}  // namespace

TEST(StatisVariance, LeveneAndAnovaAgainstScipy) {
  const auto dataP = Vec({4.1, 5.2, 3.3, 6.0, 5.5, 7.2, 8.1, 6.6, 9.4, 2.2, 3.1, 2.8, 3.9, 4.4, 3.0});
  const auto groupsP = IVec({7, 7, 7, 7, 7, -2, -2, -2, -2, 5, 5, 5, 5, 5, 5});
  const TVector& data = *dataP;
  const TIntVector& groups = *groupsP;
  double f;
  EXPECT_NEAR(LeveneTest(data, groups, f), 0.5133345258545957, 1e-13);
  EXPECT_NEAR(f, 0.7052942041066917, 1e-13);
  double ssb, ssw, sst;
  int32_t dfb, dfw, dft;
  EXPECT_NEAR(Anova1F(data, groups, ssb, ssw, sst, dfb, dfw, dft, f), 5.719639744015936e-05, 1e-17);
  EXPECT_NEAR(f, 24.56725719581483, 1e-12);
  EXPECT_EQ(dfb, 2);
  EXPECT_EQ(dfw, 12);
  EXPECT_EQ(dft, 14);
  EXPECT_NEAR(ssb + ssw, sst, 1e-12);

  EXPECT_NEAR(Anova1F(*Vec({1, 2, 3, 7, 8, 9}), *IVec({1, 1, 1, 2, 2, 2}), ssb, ssw, sst, dfb, dfw, dft, f),
              0.001826260668259983, 1e-17);
  EXPECT_DOUBLE_EQ(ssb, 54);
  EXPECT_DOUBLE_EQ(ssw, 4);
  EXPECT_EQ(dfb, 1);
  EXPECT_EQ(dfw, 4);
  EXPECT_DOUBLE_EQ(f, 54);

  struct Case {
    std::unique_ptr<TVector> d;
    std::unique_ptr<TIntVector> g;
    double want;
  };
  const Case bad[] = {{Vec({1, 2, 3}), IVec({1, 2, 3}), -2},
                      {Vec({1, 2, 3}), IVec({4, 4, 4}), -1},
                      {Vec({1, 2, 3}), IVec({1, 2}), -4},
                      {Vec({1, 1, 5, 5}), IVec({1, 1, 2, 2}), 0}};  // no spread within: p = 0, f = 1.7e38
  for (const Case& k : bad) {
    EXPECT_EQ(Anova1F(*k.d, *k.g, ssb, ssw, sst, dfb, dfw, dft, f), k.want);
    EXPECT_EQ(LeveneTest(*k.d, *k.g, f), k.want == 0 ? -3 : k.want);  // Levene: both mean squares 0
  }
  Anova1F(*Vec({1, 1, 5, 5}), *IVec({1, 1, 2, 2}), ssb, ssw, sst, dfb, dfw, dft, f);
  EXPECT_EQ(f, 1.7e38);
}

TEST(StatisVariance, RunsTests) {
  struct Case {
    int n1, n2, runs;
    double want;
  };
  for (const Case& k : {Case{3, 3, 2, 0.1}, Case{10, 12, 7, 0.024172422005239343}, Case{25, 25, 20, 0.057895008556072776},
                        Case{25, 25, 26, 0.5578468838842005}, Case{20, 5, 4, 0.003331451157538114}})
    EXPECT_NEAR(ExactRunsTest(k.n1, k.n2, k.runs), k.want, 1e-15) << k.n1 << " " << k.n2 << " " << k.runs;
  EXPECT_EQ(ExactRunsTest(0, 5, 3), 0);

  // 60 alternating bits: 30 of each kind, the normal approximation, far too many runs.
  TBitFld bits(nullptr);
  bits.SetSize(59);
  for (int i = 0; i < 60; ++i) bits.SetBit(i, i % 2 == 1);
  double p;
  EXPECT_TRUE(RunsTest(bits, p));
  const double mu = 31, sd = std::sqrt(2.0 * 900 * (1800 - 60) / (3600.0 * 59));
  EXPECT_NEAR(p, 0.5 * std::erfc((60 - mu) / sd / std::sqrt(2.0)), 1e-15);
  // 20 and 20 in two blocks: exact, two runs.
  bits.SetSize(39);
  for (int i = 0; i < 40; ++i) bits.SetBit(i, i < 20);
  EXPECT_TRUE(RunsTest(bits, p));
  EXPECT_NEAR(p, ExactRunsTest(20, 20, 2), 1e-18);
  // About the median.
  EXPECT_FALSE(RunsTestSerial(*Vec({3, 9, 1, 8, 2, 7, 4, 6}), p));
  EXPECT_GT(p, 0.05);
}

TEST(StatisVariance, PercentileOfArray) {
  std::vector<double> d = {9, 1, 8, 2, 7, 3, 6, 4, 5, 0};
  double v;
  EXPECT_EQ(PercentileOfArray(d, 50, 2, 6, v), 0);
  EXPECT_EQ(v, 6);  // elements 8 2 7 3 6: rank round(2.5) = 2
  EXPECT_EQ(PercentileOfArray(d, 100, 0, 9, v), 0);
  EXPECT_EQ(v, 9);
  EXPECT_EQ(PercentileOfArray(d, 0, 0, 9, v), 0);
  EXPECT_EQ(v, 0);
  EXPECT_EQ(PercentileOfArray(d, 50, 6, 2, v), -3);
  EXPECT_EQ(PercentileOfArray(d, 101, 6, 2, v), -2);
  EXPECT_EQ(PercentileOfArray(d, std::nan(""), 0, 1, v), -2);
  EXPECT_EQ(PercentileOfArray(d, 50, 0, 10, v), -1);
  EXPECT_EQ(v, 0);
}

namespace {

// The width scans as literally stated, for the comparison.
std::vector<double> LiteralWidths(std::vector<double> x, double window) {
  std::sort(x.begin(), x.end());
  const int64_t n = static_cast<int64_t>(x.size());
  auto X = [&](int64_t k) { return x[static_cast<size_t>(k - 1)]; };
  std::vector<double> w(x.size(), window);
  for (int64_t i = 1; i <= n; ++i) {
    double sum = 0;
    int64_t cnt = 0;
    for (int64_t k = std::min(i + 1, n); k >= 2 && std::fabs(X(k) - X(i)) < window; --k) sum += X(k) - X(k - 1), ++cnt;
    for (int64_t k = std::max<int64_t>(i, 2); k <= n && std::fabs(X(k - 1) - X(i)) < window; ++k)
      sum += X(k) - X(k - 1), ++cnt;
    if (cnt > 0) w[static_cast<size_t>(i - 1)] = sum != 0 ? sum / cnt : window / cnt;
  }
  return w;
}

// The density at g from the widths, as the formula reads.
double LiteralDensity(const std::vector<double>& sorted, const std::vector<double>& w, double scale, double g) {
  double s = 0;
  for (size_t i = 0; i < sorted.size(); ++i) {
    const double h = w[i] * scale != 0 ? w[i] * scale : scale;
    s += std::exp(-std::pow((g - sorted[i]) / h, 2) / 2) / h;
  }
  return s / std::sqrt(2 * M_PI) / static_cast<double>(sorted.size());
}

}  // namespace

TEST(StatisVariance, DensityEstimateFollowsTheScansAndTheFormula) {
  // A hand-computed case: 0, 1, 3 with window 1.5.  Value 0: downwards k = 2
  // (|1 - 0| < 1.5, gap 1), k = 1 ends; upwards k = 2 (gap 1), k = 3 stops
  // (|1 - 0| < 1.5 holds: gap 2), k = 4 is beyond: mean (1 + 1 + 2) / 3.
  const std::vector<double> w = LiteralWidths({3, 0, 1}, 1.5);
  EXPECT_DOUBLE_EQ(w[0], 4.0 / 3);
  // Value 3: downwards k = 3 (gap 2), k = 2 stops (|1 - 3| >= 1.5); upwards k = 3
  // stops at once: mean 2.
  EXPECT_DOUBLE_EQ(w[2], 2);

  std::mt19937_64 rng(3);
  std::normal_distribution<double> gauss(0, 1);
  for (int round = 0; round < 6; ++round) {
    std::vector<double> x(200 + round * 50);
    for (double& v : x) v = round % 2 ? std::round(gauss(rng) * 4) / 4 : gauss(rng);  // ties in odd rounds
    TVector data(nullptr);
    data.Resize(static_cast<int32_t>(x.size()));
    for (size_t i = 0; i < x.size(); ++i) data.SetVal(static_cast<int32_t>(i + 1), x[i]);
    TVector density(nullptr);
    int32_t minIx, maxIx;
    const double window = 0.05 + 0.3 * round, scale = 0.7;
    std::vector<double> percents;
    EstimateProbDensity(data, density, -4, 4, scale, window, 40, minIx, maxIx,
                        [&](TObject*, double, double pc) { percents.push_back(pc); });
    ASSERT_EQ(density.NrOfElem(), 41);
    EXPECT_EQ(percents.size(), x.size() + 41);
    EXPECT_DOUBLE_EQ(percents.back(), 100);
    std::sort(x.begin(), x.end());
    EXPECT_EQ(data.GetVal(1), x.front());  // the data are sorted in place
    const std::vector<double> widths = LiteralWidths(x, window);
    for (int32_t j = 0; j <= 40; ++j) {
      const double want = LiteralDensity(x, widths, scale, -4 + j * 0.2);
      // (far out, exp of a large exponent magnifies the last bits of the exponent)
      EXPECT_NEAR(density.GetVal(j + 1), want, 1e-10 * want + 1e-300) << round << " " << j;
    }
    EXPECT_EQ(density.GetVal(maxIx), *std::max_element(density.Data(), density.Data() + 41));
  }
  // Steps are clamped to 10..10000.
  TVector one(nullptr), density(nullptr);
  one.SetVal(1, 0.5);
  int32_t minIx = 0, maxIx = 0;
  EstimateProbDensity(one, density, 0, 1, 1, 1, 5, minIx, maxIx, nullptr);
  EXPECT_EQ(density.NrOfElem(), 11);
  EXPECT_EQ(maxIx, 6);
}

TEST(RandGen, TableAndIndices) {
  TRandGen g(nullptr);
  EXPECT_EQ(g.Resolution(), 500);
  EXPECT_EQ(g.Probability(500), 1);
  g.SetResolution(5);
  EXPECT_EQ(g.Resolution(), 10);
  g.SetResolution(5000);
  EXPECT_EQ(g.Resolution(), 4000);
  g.SetResolution(10);
  EXPECT_EQ(g.Probability(0), 0);
  EXPECT_EQ(g.Probability(11), 0);
  g.SetProbability(3, 1.5);
  EXPECT_EQ(g.Probability(3), 1);
  g.SetProbability(3, -0.2);
  EXPECT_EQ(g.Probability(3), 0);
  g.SetProbability(3, std::nan(""));
  EXPECT_EQ(g.Probability(3), 0);
  g.SetLowBorder(0);
  g.SetHighBorder(10);
  EXPECT_EQ(g.Lambda(1), 0);
  EXPECT_EQ(g.Lambda(10), 9);
  EXPECT_EQ(g.Lambda(11), 10);
  EXPECT_EQ(g.IndexOfLambda(9.99), 10);
  EXPECT_EQ(g.IndexOfLambda(10), 11);
  EXPECT_EQ(g.IndexOfLambda(-1), 0);

  g.NormalDistri(5, 1);
  EXPECT_EQ(g.Probability(6), 1);  // Lambda(6) = 5
  g.NormalDistri(5, 0);             // no spread: nothing changes
  EXPECT_EQ(g.Probability(6), 1);
  g.Chi2Distri(3);
  EXPECT_TRUE(g.Standardize());
  double top = 0;
  for (int i = 1; i <= 10; ++i) top = std::max(top, g.Probability(i));
  EXPECT_EQ(top, 1);
  for (int i = 1; i <= 10; ++i) g.SetProbability(i, 0);
  EXPECT_FALSE(g.Standardize());
  g.SetProbability(2, 0.5);
  g.SetProbability(4, 0.25);
  g.Normalize();
  EXPECT_EQ(g.Probability(2), 1);
  EXPECT_EQ(g.Probability(4), 0.5);
}

TEST(RandGen, SamplesFollowTheirTable) {
  // A triangle over [0, 1) sampled 10^5 times (fixed seed): the KS distance to
  // the table's own distribution (linear between points, falling to 0 over
  // the last cell) stays within the 1 % critical value.
  const uint32_t seed = RandSeed;
  RandSeed = 12345;
  TRandGen g(nullptr);
  g.SetResolution(100);
  g.SetHighBorder(1);
  for (int i = 1; i <= 100; ++i) g.SetProbability(i, (i - 1) / 99.0);
  const int n = 100000;
  std::vector<double> s(n);
  for (double& v : s) v = g.Random();
  RandSeed = seed;
  std::sort(s.begin(), s.end());
  EXPECT_GE(s.front(), 0);
  EXPECT_LT(s.back(), 1);
  // The density between the points, integrated exactly cell by cell.
  std::vector<double> cell(100);
  for (int a = 0; a < 100; ++a) {
    const double t0 = g.Probability(a + 1), t1 = a == 99 ? 0 : g.Probability(a + 2);
    cell[static_cast<size_t>(a)] = (t0 + t1) / 2;
  }
  const double total = std::accumulate(cell.begin(), cell.end(), 0.0);
  auto cdf = [&](double x) {
    const int a = std::min(99, static_cast<int>(x * 100));
    const double r = x * 100 - a, t0 = g.Probability(a + 1), t1 = a == 99 ? 0 : g.Probability(a + 2);
    return (std::accumulate(cell.begin(), cell.begin() + a, 0.0) + t0 * r + (t1 - t0) * r * r / 2) / total;
  };
  double d = 0;
  for (int i = 0; i < n; ++i) d = std::max({d, std::fabs(cdf(s[i]) - double(i) / n), std::fabs(cdf(s[i]) - double(i + 1) / n)});
  EXPECT_LT(d, 1.63 / std::sqrt(n));

  // A table of zeros accepts nothing and still ends.
  for (int i = 1; i <= 100; ++i) g.SetProbability(i, 0);
  const double v = g.Random();
  EXPECT_GE(v, 0);
  EXPECT_LT(v, 1);
}
