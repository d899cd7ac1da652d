// The centred sums every statistic is built on, against exact moments
// (tests/data/make_moments_reference.py).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "qel/numerics/detail/Moments.h"

using namespace qel::detail;

namespace {

// The data sets of the reference script: skewed values, plain and at offsets
// 1e8, 6e6 (sd 0.01) and 1.7e9 (sd 1e-3).
std::vector<double> Data(int kind, int n = 1000) {
  std::vector<double> xs;
  for (int i = 0; i < n; ++i) {
    const double k = (i * 7919) % 1001 - 500;
    const double v = k + k * k / 1000.0;
    xs.push_back(kind == 0   ? v
                 : kind == 1 ? 1e8 + v / 500.0
                 : kind == 2 ? 6e6 + 0.01 * v / 300.0
                             : 1.7e9 + 1e-3 * v / 300.0);
  }
  return xs;
}
std::vector<double> Partner(const std::vector<double>& xs) {
  std::vector<double> ys;
  const size_t n = xs.size();
  for (size_t i = 0; i < n; ++i) ys.push_back(xs[(i * 31) % n] * 0.5 + xs[i] * 0.25);
  return ys;
}

struct MomentRef {
  int kind;
  double mean, m2, m3, m4;
} const Ref[] = {
    {0, 83.825579, 89060753.39637376, 16964008302.836584, 16991608048448.162},
    {1, 100000000.16765116, 356.24301339180414, 135.71206646722908, 271.8657284728925},
    {2, 6000000.002794186, 0.09895639266786706, 0.0006282966047726796, 2.097729387121816e-05},
    {3, 1700000000.0002794, 0.0009895605971942131, 6.282970790595485e-07, 2.0977151884064427e-09},
};
struct CoRef {
  int kind;
  double mx, my, sxx, syy, sxy;
} const CoRefs[] = {
    {0, 83.825579, 62.869184249999996, 89060753.39637376, 28108614.18317599, 22819445.842711817},
    {1, 100000000.16765116, 75000000.12573837, 356.24301339180414, 112.4344567598458, 91.27778333554092},
    {2, 6000000.002794186, 4500000.00209564, 0.09895639266786706, 0.031231793470795657, 0.02535493971335109},
    {3, 1700000000.0002794, 1275000000.0002096, 0.0009895605971942131, 0.0003123156346964038, 0.00025354832233256275},
};

void ExpectRel(long double got, double want, double tol, const char* what) {
  EXPECT_LE(std::fabs(static_cast<double>(got) - want), tol * std::fabs(want))
      << what << ": " << static_cast<double>(got) << " vs " << want;
}

}  // namespace

// Two passes, the running update and merged pieces all give the exact
// moments, whatever the offset.
TEST(Moments, ExactAtEveryOffset) {
  for (const MomentRef& r : Ref) {
    SCOPED_TRACE(r.kind);
    const std::vector<double> x = Data(r.kind);
    TMoments<4> two = MomentsOf<4>(x.data(), static_cast<int64_t>(x.size()));
    TMoments<4> run, merged, piece;
    for (double v : x) run.Add(v);
    for (size_t i = 0; i < x.size(); ++i) {
      piece.Add(x[i]);
      if (i % 97 == 96) merged.Merge(std::exchange(piece, {}));
    }
    merged.Merge(piece);
    for (const TMoments<4>* m : {&two, &run, &merged}) {
      EXPECT_EQ(m->N, 1000);
      ExpectRel(m->Mean(), r.mean, 2.3e-16, "mean");
      ExpectRel(m->M2, r.m2, 1e-13, "M2");
      ExpectRel(m->M3, r.m3, 1e-15, "M3");
      ExpectRel(m->M4, r.m4, 1e-12, "M4");
    }
  }
}

TEST(Moments, CoMomentsAtEveryOffset) {
  for (const CoRef& r : CoRefs) {
    SCOPED_TRACE(r.kind);
    const std::vector<double> x = Data(r.kind), y = Partner(x);
    const auto n = static_cast<int64_t>(x.size());
    TCoMoments two = CoMomentsOf(
        n, [&](int64_t i) { return x[i]; }, [&](int64_t i) { return y[i]; });
    TCoMoments run, merged, piece;
    for (int64_t i = 0; i < n; ++i) {
      run.Add(x[i], y[i]);
      piece.Add(x[i], y[i]);
      if (i % 50 == 49) merged.Merge(std::exchange(piece, {}));
    }
    merged.Merge(piece);
    for (const TCoMoments* m : {&two, &run, &merged}) {
      ExpectRel(m->MeanX(), r.mx, 2.3e-16, "mean x");
      ExpectRel(m->MeanY(), r.my, 2.3e-16, "mean y");
      ExpectRel(m->Sxx, r.sxx, 1e-13, "Sxx");
      ExpectRel(m->Syy, r.syy, 1e-13, "Syy");
      ExpectRel(m->Sxy, r.sxy, 1e-13, "Sxy");
      ExpectRel(m->Correlation(), r.sxy / std::sqrt(r.sxx) / std::sqrt(r.syy), 1e-13, "r");
    }
  }
}

// Data times 2^600 or 2^-600: the sums are the powers of two times those of
// the data, exactly, and a distance is 2^k times the distance.
TEST(Moments, ScaledByPowersOfTwo) {
  const std::vector<double> base = {1, 2, 3, 4, 10};
  const TMoments<4> m0 = MomentsOf<4>(base.data(), 5);
  for (int k : {600, -600, 1000, -1000, -1060}) {  // 2^-1060: subnormal data
    SCOPED_TRACE(k);
    std::vector<double> x;
    for (double v : base) x.push_back(std::ldexp(v, k));
    const TMoments<4> m = MomentsOf<4>(x.data(), 5);
    EXPECT_EQ(m.Mean(), std::ldexp(m0.Mean(), k));
    EXPECT_EQ(m.M2, std::ldexp(m0.M2, 2 * k));
    EXPECT_EQ(m.M3, std::ldexp(m0.M3, 3 * k));
    EXPECT_EQ(m.M4, std::ldexp(m0.M4, 4 * k));
    EXPECT_NEAR(static_cast<double>(m.StdDev()) / std::ldexp(std::sqrt(12.5), k), 1,
                2.3e-16);  // the sample sd of {1, 2, 3, 4, 10}
    TMoments<4> run;
    for (double v : x) run.Add(v);
    EXPECT_NEAR(static_cast<double>(run.M2 / m.M2), 1, 1e-16);
    const std::vector<double> zero(5, 0.0);
    EXPECT_EQ(EuclideanDistance(
                  5, [&](int64_t i) { return x[i]; }, [&](int64_t i) { return zero[i]; }),
              std::ldexp(std::sqrt(130.0), k));
  }
}

// A NaN or an infinity is never hidden: the sums are not finite.
TEST(Moments, ValuesThatAreNotFinite) {
  constexpr double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
  for (double bad : {nan, inf, -inf}) {
    const std::vector<double> x = {1, 2, bad, 4};
    const TMoments<2> m = MomentsOf<2>(x.data(), 4);
    EXPECT_TRUE(std::isnan(m.M2));
    EXPECT_EQ(std::isnan(bad), std::isnan(m.Mean()));
    const TCoMoments c = CoMomentsOf(
        4, [&](int64_t i) { return x[i]; }, [](int64_t i) { return double(i); });
    EXPECT_TRUE(std::isnan(c.Correlation()));
  }
  const std::vector<double> same(7, 3.25);
  EXPECT_EQ(MomentsOf<4>(same.data(), 7).M2, 0);
  EXPECT_TRUE(std::isnan(CoMomentsOf(
                             7, [&](int64_t i) { return same[i]; }, [](int64_t i) { return double(i); })
                             .Correlation()));
}

// Values that cancel to a mean far below them: the mean to its own rounding.
// Subnormal values: scaled without leaving the doubles.
TEST(Moments, MeanOfCancellingAndSubnormalValues) {
  constexpr double big = 1.7976931348623157e308;
  const std::vector<double> x = {-big, 1, 2, 3, big};
  EXPECT_EQ(MomentsOf<2>(x.data(), 5).Mean(), 1.2L);
  const std::vector<double> tiny = {0x1p-1074, 0x3p-1074, 0x2p-1074, 0};
  const TMoments<2> t = MomentsOf<2>(tiny.data(), 4);
  EXPECT_EQ(static_cast<double>(t.Mean()), 0x1.8p-1074);
  EXPECT_EQ(t.M2, std::ldexp(5.0L, -2148));  // deviations -0.5, 1.5, 0.5, -1.5 times 2^-1074
}

// A part with a NaN or an infinity: the merged mean as IEEE has it, the sums
// NaN.
TEST(Moments, MergeOfPartsThatAreNotFinite) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  const struct {
    std::vector<double> a, b;
    double mean;
  } cases[] = {{{1, 2}, {inf, 3}, inf}, {{inf}, {inf, 1}, inf}, {{-inf, 1}, {inf}, NAN}, {{1, NAN}, {2}, NAN}};
  for (const auto& c : cases) {
    TMoments<2> m = MomentsOf<2>(c.a.data(), static_cast<int64_t>(c.a.size()));
    m.Merge(MomentsOf<2>(c.b.data(), static_cast<int64_t>(c.b.size())));
    EXPECT_EQ(m.N, static_cast<int64_t>(c.a.size() + c.b.size()));
    if (std::isnan(c.mean)) EXPECT_TRUE(std::isnan(m.Mean()));
    else EXPECT_EQ(m.Mean(), c.mean);
    EXPECT_TRUE(std::isnan(m.M2));
  }
}

// Squared distances and the uncentred product sums keep their ratios at any
// scale; beyond the doubles a squared distance is inf or 0, as rounded.
TEST(Moments, DistancesAndProductSumsAtEveryScale) {
  const std::vector<double> a = {1, -2, 3.5, 4}, b = {0.5, 2, -1, 4};  // differences 0.5, -4, 4.5, 0
  const auto at = [](const std::vector<double>& v, int k) {
    return [&v, k](int64_t i) { return std::ldexp(v[i], k); };
  };
  for (int k : {0, 500, -500, 600, -600, 1000, -1000}) {
    SCOPED_TRACE(k);
    const double d2 = SquaredDistance(4, at(a, k), at(b, k));
    EXPECT_EQ(d2, static_cast<double>(std::ldexp(36.5L, 2 * k)));
    const TProductSums p = ProductSumsOf(4, at(a, k), at(b, k));
    EXPECT_DOUBLE_EQ(p.Sxy / (p.Sxx + p.Syy - p.Sxy), 9.0 / (33.25 + 21.25 - 9.0));  // Jaccard
    EXPECT_DOUBLE_EQ(2 * p.Sxy / (p.Sxx + p.Syy), 18.0 / (33.25 + 21.25));            // Dice
  }
  const std::vector<double> zero(4, 0.0), nan = {1, NAN, 2, 3};
  const TProductSums z = ProductSumsOf(4, at(zero, 0), at(zero, 0));
  EXPECT_EQ(z.Sxx + z.Syy + z.Sxy, 0);
  EXPECT_TRUE(std::isnan(ProductSumsOf(4, at(nan, 0), at(a, 0)).Sxy));
  EXPECT_TRUE(std::isnan(SquaredDistance(4, at(nan, 600), at(a, 600))));
}
// The mean as Shift + Offset keeps the digits a long double sum would round
// away: deviations from it are right at an offset of 1.7e9 with sd 1e-3
// (mean - offset from the reference script's fractions).
TEST(Moments, MeanKeepsItsLastDigits) {
  const struct {
    int kind;
    double offset, rest;
  } cases[] = {{1, 1e8, 0.1676511578410864}, {2, 6e6, 0.002794185965321958}, {3, 1.7e9, 0.00027941608428955076}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    const std::vector<double> x = Data(c.kind), y = Partner(x);
    const TMoments<2> m = MomentsOf<2>(x.data(), static_cast<int64_t>(x.size()));
    ExpectRel((m.Shift - c.offset) + m.Offset, c.rest, 1e-14, "mean - offset");
    const TCoMoments cm = CoMomentsOf(
        static_cast<int64_t>(x.size()), [&](int64_t i) { return x[i]; }, [&](int64_t i) { return y[i]; });
    ExpectRel((cm.ShiftX - c.offset) + cm.OffsetX, c.rest, 1e-14, "mean x - offset");
  }
}

// The moments of differences x - y without forming them in double: y at
// offset 0 beside x at 6e6 keeps its last digits, and values near +-DBL_MAX
// whose differences overflow give the right mean (beyond the doubles, in
// long double) and sum of squares (make_moments_reference.py).
TEST(Moments, DifferencesOfTwoSamples) {
  struct TDiffRef {
    int kind;
    double mean, m2;
    int e;  // m2 times 2^e
  } const refs[] = {
      {0, 20.95639475, 71530475.89412612, 0},
      {2, 6000000.000698547, 0.0794783065424121, 0},
      {8, -9.8873780495e+307, 582.3755681297066, 2048},
  };
  for (const TDiffRef& r : refs) {
    SCOPED_TRACE(r.kind);
    std::vector<double> x = Data(r.kind == 8 ? 0 : r.kind), u(x), y(x.size());
    const size_t n = x.size();
    if (r.kind == 2)
      for (double& v : u) v -= 6e6;
    if (r.kind == 8)
      for (double& v : x) v = (v - 250.0) * 3.4e305;
    for (size_t i = 0; i < n; ++i)
      y[i] = r.kind == 8 ? -x[(i * 31) % n] * 0.5 - x[i] * 0.25 : u[(i * 31) % n] * 0.5 + u[i] * 0.25;
    const TMoments<2> m = DifferenceMomentsOf(
        static_cast<int64_t>(n), [&](int64_t i) { return x[i]; }, [&](int64_t i) { return y[i]; });
    EXPECT_EQ(m.N, static_cast<int64_t>(n));
    ExpectRel(m.Mean(), r.mean, 2.3e-16, "mean");
    ExpectRel(std::ldexp(m.M2, -r.e), r.m2, 1e-15, "M2");
  }
}

// A range of values at any scale: hi s - lo s with s = RangeScale(lo, hi)
// does not overflow and is 2^-e times the exact range.
TEST(Moments, RangesScaledFirst) {
  for (auto [lo, hi] : {std::pair{-1.7e308, 1.5e308}, {-1e-310, 3e-310}, {1.0, 3.0}, {0.0, 0.0}}) {
    const double s = RangeScale(lo, hi), r = hi * s - lo * s;
    EXPECT_TRUE(std::isfinite(r));
    EXPECT_EQ(static_cast<long double>(r) / s, static_cast<long double>(hi) - lo) << lo << " " << hi;
  }
}
