/*
 * Checks the curve fitting class: its running sums, statistics, regressions, splines and text
 * import and export. Most tests fill an object through a small factory and compare the results
 * with constants from an included data file, with models of known coefficients or with a direct
 * count. Removal and flipping of pairs are checked by comparing quantities derived from the sums
 * with those of a freshly filled object. Failure tests look at three styles of refusal: a return
 * value, an exception with a set text, and outputs that are cleared or left alone. Pair numbers
 * count from 1, while the vectors in the tests count from 0.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "qel/analysis/Qel_math2.h"
#include "qel/core/Qel_qelbase.h"
#include "qel/platform/StringList.h"
#include "qel/platform/tests/TempDir.h"

using namespace qel;

namespace {
#include "data/curvefit_ref.inc"

// The loop follows x, so y must be at least as long. The count returned by EnterStatValue is
// ignored, and a refused pair would simply be absent.
std::unique_ptr<TCurveFit> Make(const std::vector<double>& x, const std::vector<double>& y) {
  auto cf = std::make_unique<TCurveFit>(nullptr);
  for (size_t i = 0; i < x.size(); ++i) cf->EnterStatValue(x[i], y[i]);
  return cf;
}

// Data set 1 of curvefit_ref.py.
std::unique_ptr<TCurveFit> Set1() {
  // The stored constants for this set depend on these formulas, so neither can change alone. The
  // sine makes x run backwards in places, about 1.19 at i = 2 and 1.18 at i = 3, so the pairs do
  // not arrive sorted.
  std::vector<double> x, y;
  for (int i = 1; i <= 40; ++i) {
    const double xi = i * 0.37 + 0.5 * std::sin(i);
    x.push_back(xi);
    y.push_back(2 + 1.5 * xi - 0.3 * xi * xi + 0.05 * std::cos(3 * i));
  }
  return Make(x, y);
}

void ExpectRel(double got, double want, double tol, const char* what) {
  // Relative for large values, absolute below 1: with a tolerance of 1e-12, a wanted 200 may be
  // off by 2e-10 and a wanted 0.01 by 1e-12.
  EXPECT_NEAR(got, want, tol * std::max(1.0, std::fabs(want))) << what;
}

// Everything the public interface derives from the sums.
std::vector<double> SumView(const TCurveFit& cf) {
  // Several of these fits take logarithms or reciprocals and the circle needs points off a line,
  // so the sets passed in must hold positive, non-degenerate data. Otherwise a fit may throw
  // instead of giving numbers to compare.
  std::vector<double> v{cf.MeanX(), cf.MeanY(), cf.MeanDiff(), cf.StdDevX(), cf.StdDevY(), cf.StdDevDiff(),
                        cf.CorrCoeff()};
  double r, dx, dy;
  cf.CalcCircleFit(r, dx, dy);
  v.insert(v.end(), {r, dx, dy});
  int32_t a, b, c;
  // Takes the three sums of squares, two mean squares and F. The degrees of freedom in a, b and c
  // are not compared.
  double d[6];
  cf.CalcAnovaReg(1, true, a, b, c, d[0], d[1], d[2], d[3], d[4], d[5]);
  v.insert(v.end(), d, d + 6);
  double k0, k1, k2, q;
  cf.CalcPowerFit(k0, k1, q);
  v.insert(v.end(), {k0, k1, q});
  cf.CalcReciHyperbolFit(k0, k1, q);
  v.insert(v.end(), {k0, k1, q});
  cf.CalcHoerlFit(k0, k1, k2, q);
  v.insert(v.end(), {k0, k1, k2, q});
  cf.CalcReciLogFit(k0, k1, q);
  v.insert(v.end(), {k0, k1, q});
  return v;
}

void ExpectSameSums(const TCurveFit& a, const TCurveFit& b, double tol) {
  const auto va = SumView(a), vb = SumView(b);
  // The index in the message tells which quantity differs: 0 to 6 are the moments and the
  // correlation, 7 to 9 the circle, 10 to 15 the variance analysis, then the transformed fits in
  // the order above.
  for (size_t i = 0; i < va.size(); ++i) ExpectRel(va[i], vb[i], tol, ("sum view " + std::to_string(i)).c_str());
}

}  // namespace

TEST(CurveFit, ErrorIndicatorAndStorage) {
  TCurveFit cf(nullptr);
  cf.EnterStatValue(0, 5);
  // The indicator is a bit set indexed by the enum values. An x of 0 sets two bits, being both
  // zero and not positive, while the y of -1 below sets only the one for not positive.
  EXPECT_EQ(cf.ErrIndic(), (1u << cfeXEQ0) | (1u << cfeXLE0));
  cf.Init();
  cf.EnterStatValue(2, -1);
  EXPECT_EQ(cf.ErrIndic(), 1u << cfeYLE0);
  cf.Init();
  // After Init the extremes start at the opposite ends of the range, so the first pair entered
  // replaces both.
  EXPECT_EQ(cf.MinX(), DBL_MAX);
  EXPECT_EQ(cf.MaxY(), -DBL_MAX);
  for (int i = 1; i <= 1001; ++i) EXPECT_EQ(cf.EnterStatValue(i, 2 * i), i);
  // The row count of the store is its capacity, not the number of pairs: 1001 pairs sit in 2000
  // rows.
  EXPECT_EQ(cf.Data().NrOfRows(), 2000);
  EXPECT_EQ(cf.DataX(1001), 1001);
  EXPECT_EQ(cf.DataY(1001), 2002);
  // A pair number outside 1 to the count reads as 0 instead of failing.
  EXPECT_EQ(cf.DataX(0), 0);
  EXPECT_EQ(cf.DataX(1002), 0);
  // Refused: pairs that are not numbers.
  EXPECT_EQ(cf.EnterStatValue(std::nan(""), 1), 1001);
  EXPECT_EQ(cf.EnterStatValue(1, INFINITY), 1001);
  // (1 + 1001) / 2 = 501, so the refused pairs have not entered the sums either.
  EXPECT_EQ(cf.MeanX(), 501);
}

TEST(CurveFit, RemoveAndFlipRestoreTheSums) {
  std::vector<double> x, y;
  for (int i = 1; i <= 300; ++i) {
    x.push_back(1 + i * 0.01 + 0.3 * std::sin(i));
    y.push_back(2 + 0.5 * std::cos(i * 0.7));
  }
  auto cf = Make(x, y);
  cf->EnterStatValue(0, -3);  // a pair the transformed fits cannot take
  // Taking the pair out again must also clear the error bits it set, or the transformed fits would
  // stay blocked.
  cf->RemoveStatValue(301);
  cf->RemoveStatValue(3);
  // Numbers 0 and 400 name no pair and are ignored: 301 entered less two removed leaves 299.
  cf->RemoveStatValue(0);
  cf->RemoveStatValue(400);
  EXPECT_EQ(cf->NumData(), 299);
  EXPECT_EQ(cf->ErrIndic(), 0);
  // Later pairs move up and keep their order, so number 3 is now the fourth original one, x[3].
  EXPECT_EQ(cf->DataX(3), x[3]);
  std::vector<double> x2 = x, y2 = y;
  x2.erase(x2.begin() + 2);
  y2.erase(y2.begin() + 2);
  auto fresh = Make(x2, y2);
  // Subtracting a pair from the sums leaves rounding errors, hence a tolerance. The minimum must
  // match exactly: the removed x of 0 had been the smallest, so MinX has to rise again.
  ExpectSameSums(*cf, *fresh, 1e-11);
  EXPECT_EQ(cf->MinX(), fresh->MinX());
  EXPECT_EQ(cf->MaxY(), fresh->MaxY());
  // One flip swaps the roles of the columns, a second restores them, and the sums must follow both
  // times.
  cf->FlipXY();
  EXPECT_EQ(cf->DataY(3), x[3]);
  EXPECT_EQ(cf->MeanX(), fresh->MeanY());
  cf->FlipXY();
  ExpectSameSums(*cf, *fresh, 1e-11);
}

TEST(CurveFit, StatisticsAgreeWithScipy) {
  auto cf = Set1();
  int32_t n;
  double mx, my, sx, sy, md, sd, r;
  cf->CalcStatistics(n, mx, my, sx, sy, md, sd, r);
  EXPECT_EQ(n, 40);
  ExpectRel(r, kPearson1, 1e-12, "r");
  ExpectRel(cf->CorrCoeff(), kPearson1, 1e-12, "CorrCoeff");
  ExpectRel(cf->SpearmanRankCorr(), kSpearman1, 1e-12, "spearman");
  // Receives the significance of tau; a strongly related set must give a tiny value.
  double p;
  ExpectRel(cf->KendallsTau(p), kKendall1, 1e-12, "kendall");
  EXPECT_LT(p, 1e-6);
  ExpectRel(cf->SkewnessX(), kSkewX1, 1e-10, "skew x");
  ExpectRel(cf->KurtosisX(), kKurtX1, 1e-10, "kurt x");
  ExpectRel(cf->SkewnessY(), kSkewY1, 1e-10, "skew y");
  ExpectRel(cf->KurtosisY(), kKurtY1, 1e-10, "kurt y");
  // Ties: tau-b and the tie-corrected rho.
  std::vector<double> x, y;
  // Three successive i share one x, for example 3, 4 and 5 give 1, and y takes only a few whole
  // values, so there are ties in both columns.
  for (int i = 1; i <= 60; ++i) {
    x.push_back(std::floor(i / 3.0));
    y.push_back(std::floor(std::sin(i) * 4));
  }
  auto ties = Make(x, y);
  ExpectRel(ties->KendallsTau(p), kKendallTies, 1e-12, "kendall ties");
  ExpectRel(ties->SpearmanRankCorr(), kSpearmanTies, 1e-12, "spearman ties");
  // Two pairs: spreads and rank correlations 0, the mean defined.
  auto two = Make({1, 2}, {3, 5});
  EXPECT_EQ(two->MeanX(), 1.5);
  // Although 1 and 2 differ, a spread needs at least three pairs here and otherwise reads as 0.
  EXPECT_EQ(two->StdDevX(), 0);
  EXPECT_EQ(two->CorrCoeff(), 0);
  EXPECT_EQ(two->SpearmanRankCorr(), 0);
  EXPECT_EQ(two->KendallsTau(p), 0);
  EXPECT_EQ(two->KruskalGamma(), 0);
  // y = x^3 gives rho 1; gamma ignores ties.
  auto cube = Make({-2, -1, 0.5, 3, 4}, {-8, -1, 0.125, 27, 64});
  EXPECT_EQ(cube->SpearmanRankCorr(), 1);
  // Points 1 and 3 agree in direction; 2 and 4 as well as 3 and 4 disagree. The other three
  // combinations tie in x or y and drop out, leaving (1 - 2) / 3.
  auto g = Make({1, 1, 2, 3}, {1, 2, 2, 1});
  EXPECT_DOUBLE_EQ(g->KruskalGamma(), -1.0 / 3);  // one concordant, two discordant
}

TEST(CurveFit, KendallMatchesTheQuadraticCount) {
  // Knight's count against the definition over every pair of pairs.
  std::vector<double> x, y;
  // 500 points on few whole values produce many ties, including points equal in both columns,
  // which is where a sorting count is easiest to get wrong.
  for (int i = 0; i < 500; ++i) {
    x.push_back(std::floor(7 * std::sin(i * 1.7)));
    y.push_back(std::floor(5 * std::cos(i * 0.9)));
  }
  auto cf = Make(x, y);
  double C = 0, D = 0, T1 = 0, T2 = 0;
  for (size_t i = 0; i < x.size(); ++i)
    for (size_t j = i + 1; j < x.size(); ++j) {
      // A zero product means a tie. T1 takes those tied only in y and T2 those tied only in x; a
      // pair tied in both is counted nowhere, as tau-b demands.
      const double dx = x[i] - x[j], dy = y[i] - y[j];
      if (dx * dy > 0) ++C;
      else if (dx * dy < 0) ++D;
      else if (dx != 0) ++T1;
      else if (dy != 0) ++T2;
    }
  double p;
  EXPECT_NEAR(cf->KendallsTau(p), (C - D) / std::sqrt((C + D + T1) * (C + D + T2)), 1e-14);
  EXPECT_NEAR(cf->KruskalGamma(), (C - D) / (C + D), 1e-14);
}

TEST(CurveFit, LineParabolaPolynomialsAgreeWithNumpy) {
  auto cf = Set1();
  double k, d, q;
  cf->CalcLinFit(k, d, q);
  ExpectRel(k, kLinSlope, 1e-12, "slope");
  ExpectRel(d, kLinIntercept, 1e-12, "intercept");
  ExpectRel(q, kLinR2, 1e-12, "r2");
  double k0, k1, k2;
  cf->CalcParabolFit(k0, k1, k2, q);
  ExpectRel(k0, kParabola[0], 1e-10, "k0");
  ExpectRel(k1, kParabola[1], 1e-10, "k1");
  ExpectRel(k2, kParabola[2], 1e-10, "k2");
  TDoubleArray kk, alpha;
  bool ns;
  // Order 3 gives four coefficients, lowest power first, and alpha holds one significance for
  // each, so alpha[1] belongs to the linear term.
  ASSERT_TRUE(cf->CalcPolyFit(3, kk, alpha, q, ns));
  EXPECT_FALSE(ns);
  ASSERT_EQ(kk.size(), 4u);
  ASSERT_EQ(alpha.size(), 4u);
  for (int j = 0; j < 4; ++j) ExpectRel(kk[j], kPoly3[j], 1e-10, "poly3");
  EXPECT_LT(alpha[1], 1e-10);  // the linear term matters
  EXPECT_GT(alpha[3], 0.01);   // the cubic one does not
  ASSERT_TRUE(cf->CalcPolyFit(5, kk, q, ns));
  // The small constant added to the relative limit keeps it usable when a reference coefficient is
  // close to zero.
  for (int j = 0; j < 6; ++j) EXPECT_NEAR(kk[j], kPoly5[j], 1e-8 * std::fabs(kPoly5[j]) + 1e-13);
  // Goes in as 0 and comes back as the mean of x. The coefficients then belong to powers of x -
  // shift, not of x.
  double shift = 0;
  ASSERT_TRUE(cf->CalcCenteredPolyFit(4, kk, shift, q, ns));
  ExpectRel(shift, cf->MeanX(), 1e-15, "shift");
  for (int j = 0; j < 5; ++j) EXPECT_NEAR(kk[j], kCentPoly4[j], 1e-10 * std::fabs(kCentPoly4[j]) + 1e-15);
  // Too few pairs: false, outputs untouched.
  auto three = Make({1, 2, 3}, {1, 4, 9});
  // Odd sizes and values serve as markers. A cubic has four coefficients and three pairs cannot
  // fix them, so the call must return false and change none of the markers; order 0 is refused as
  // well.
  TDoubleArray keep{7, 7}, keepA{8};
  double fq = 5;
  EXPECT_FALSE(three->CalcPolyFit(3, keep, keepA, fq, ns));
  EXPECT_EQ(keep, (TDoubleArray{7, 7}));
  EXPECT_EQ(keepA, (TDoubleArray{8}));
  EXPECT_EQ(fq, 5);
  EXPECT_FALSE(three->CalcPolyFit(0, keep, keepA, fq, ns));
}

TEST(CurveFit, PolyFitConditioning) {
  // The limits stated in the header: on x in [10, 20] the raw powers'
  // coefficients lose digits as the order grows (NearSingular says so from
  // order 12 on), the centred fit's do not.
  auto worst = [](int order, bool centred, bool* nearSingular = nullptr) {
    // The model is a sum of u^j / (j + 1) with u = (t - 15) / 5, which stays between -1 and 1. For
    // negative u the terms alternate and shrink from 1, so the sum never reaches zero and can
    // serve as a divisor below.
    auto poly = [order](double t) {
      double s = 0, p = 1;
      for (int j = 0; j <= order; ++j, p *= (t - 15) / 5) s += p / (j + 1);
      return s;
    };
    TCurveFit cf(nullptr);
    for (int i = 0; i < 200; ++i) cf.EnterStatValue(10 + i * 0.05, poly(10 + i * 0.05));
    TDoubleArray k;
    // The shift goes in as 15 and the evaluation below uses powers of x - 15, so the check holds
    // only if the fit keeps the shift it is given. The mean of these x is 14.975.
    double q, shift = 15;
    bool ns;
    EXPECT_TRUE(centred ? cf.CalcCenteredPolyFit(order, k, shift, q, ns) : cf.CalcPolyFit(order, k, q, ns));
    if (nearSingular) *nearSingular = ns;
    double w = 0;
    for (int i = 0; i < 200; ++i) {
      const double x = 10 + i * 0.05;
      double s = 0, p = 1;
      for (int j = 0; j <= order; ++j, p *= centred ? x - 15 : x) s += k[j] * p;
      // Judges the fitted curve, not the coefficients, by its largest relative error over the
      // entered points.
      w = std::max(w, std::fabs(s - poly(x)) / std::fabs(poly(x)));
    }
    return w;
  };
  // Starts as true so that the later EXPECT_FALSE proves the flag was written.
  bool ns = true;
  EXPECT_LT(worst(4, false), 2e-14);
  EXPECT_LT(worst(5, false), 2e-13);
  EXPECT_LT(worst(8, false, &ns), 1e-10);
  EXPECT_FALSE(ns);
  EXPECT_LT(worst(12, false), 5e-8);
  EXPECT_LT(worst(15, false, &ns), 2e-5);
  EXPECT_TRUE(ns);
  EXPECT_LT(worst(8, true), 1e-13);
  EXPECT_LT(worst(12, true), 1e-12);
}

TEST(CurveFit, FitFailuresRaiseWithZeroOutputs) {
  auto one = Make({1}, {1});
  // Nonzero starting values show that the fit sets its outputs to 0 before it throws.
  double k = 1, d = 1, q = 1;
  try {
    one->CalcLinFit(k, d, q);
    FAIL();
  } catch (const EQELMath2Error& e) {
    EXPECT_EQ(e.Message(), "CalcLinFit: not enough data points");
  }
  EXPECT_EQ(k, 0);
  auto equalX = Make({2, 2, 2}, {1, 2, 3});
  try {
    equalX->CalcLinFit(k, d, q);
    FAIL();
  } catch (const EQELMath2Error& e) {
    EXPECT_EQ(e.Message(), "CalcLinFit: slope is infinite");
  }
  // A horizontal line is no failure: slope 0, intercept 4, and the quality counts as 1 although y
  // has no spread.
  auto equalY = Make({1, 2, 3}, {4, 4, 4});
  equalY->CalcLinFit(k, d, q);
  EXPECT_EQ(q, 1);
  EXPECT_EQ(k, 0);
  EXPECT_EQ(d, 4);
  double r, dx, dy;
  // The points lie on y = 2x + 1, and a circle through them would need an infinite radius.
  auto line = Make({0, 1, 2}, {1, 3, 5});
  try {
    line->CalcCircleFit(r, dx, dy);
    FAIL();
  } catch (const EQELMath2Error& e) {
    EXPECT_EQ(e.Message(), "CalcCircleFit: radius is infinite");
  }
  EXPECT_THROW(Make({1, 2}, {1, 2})->CalcCircleFit(r, dx, dy), EQELMath2Error);
  double k0, k1, k2;
  EXPECT_THROW(Make({1, 2}, {1, 2})->CalcParabolFit(k0, k1, k2, q), EQELMath2Error);
  try {
    Make({-1, 2, 3}, {1, 2, 3})->CalcLogFit(k0, k1, q);
    FAIL();
  } catch (const EQELMath2Error& e) {
    EXPECT_EQ(e.Message(), "CalcLogFit: x must be positive");
  }
  EXPECT_THROW(Make({1, 2, 3}, {1, 0, 3})->CalcReciLinFit(k0, k1, q), EQELMath2Error);
  EXPECT_THROW(Make({1, 2, 3}, {2, 1, 2})->CalcGaussFit(k0, k1, k2, q), EQELMath2Error);  // a valley
}

TEST(CurveFit, CircleAnovaAngles) {
  std::vector<double> x, y;
  // The angles reach 5.5 radians, less than a full turn, so the twelve points are distinct and lie
  // exactly on the circle around (1, 2) with radius 3.
  for (int i = 0; i < 12; ++i) {
    x.push_back(1 + 3 * std::cos(i * 0.5));
    y.push_back(2 + 3 * std::sin(i * 0.5));
  }
  auto cf = Make(x, y);
  double r, dx, dy;
  cf->CalcCircleFit(r, dx, dy);
  EXPECT_NEAR(dx, 1, 1e-12);
  EXPECT_NEAR(dy, 2, 1e-12);
  EXPECT_NEAR(r, 3, 1e-12);
  // Angles are averaged as directions in degrees: 350 and 30 give 10, where the plain mean would
  // be 190.
  EXPECT_NEAR(Make({350, 30}, {0, 0})->MeanAngleX(), 10, 1e-12);
  EXPECT_NEAR(Make({330, 10}, {0, 0})->MeanAngleX(), 350, 1e-12);
  EXPECT_EQ(Make({0, 180}, {0, 0})->MeanAngleY(), 0);
  EXPECT_EQ(TCurveFit(nullptr).MeanAngleX(), 0);
  std::vector<double> a;
  // The values lie between 300 and 408, so some pass 360 and the average has to cope with the
  // wrap.
  for (int i = 1; i <= 25; ++i) a.push_back(std::fmod(i * 37.0, 360) * 0.3 + 300);
  EXPECT_NEAR(Make(a, a)->MeanAngleX(), kCircMean, 1e-10);
  // Observed x, estimated y = x + noise.
  auto an = Make({1, 2, 3, 4, 5, 6}, {1.1, 1.9, 3.2, 3.9, 5.1, 5.8});
  int32_t dfreg, dfres, dftot;
  double SSE, SSR, SST, MSE, MSR, F;
  an->CalcAnovaReg(1, true, dfreg, dfres, dftot, SSE, SSR, SST, MSE, MSR, F);
  EXPECT_EQ(dfreg, 1);
  // Six pairs less one regression term less one for the mean leave 4.
  EXPECT_EQ(dfres, 4);
  EXPECT_NEAR(SSE, 0.01 + 0.01 + 0.04 + 0.01 + 0.01 + 0.04, 1e-12);
  // The spread is taken around the mean of the observed x, 3.5: 2 * (6.25 + 2.25 + 0.25) = 17.5.
  EXPECT_NEAR(SST, 17.5, 1e-12);
  EXPECT_NEAR(F, MSR / MSE, 1e-12);
  const double p = an->AnovaRegPValue(1, true);
  EXPECT_GT(p, 0);
  EXPECT_LT(p, 1e-4);
  // Five terms use up the degrees of freedom, 6 - 5 - 1 = 0. Instead of dividing by zero the mean
  // square is 0, F becomes 1e10 and the p-value reads -1.
  an->CalcAnovaReg(5, true, dfreg, dfres, dftot, SSE, SSR, SST, MSE, MSR, F);
  EXPECT_EQ(dfres, 0);
  EXPECT_EQ(MSE, 0);
  EXPECT_EQ(F, 1e10);
  EXPECT_EQ(an->AnovaRegPValue(5, true), -1);
}

TEST(CurveFit, PercentilesAndQuartiles) {
  auto cf = Make({1, 2, 3, 4}, {4, 3, 2, 1});
  // The percentile gives back an entered value, while the quartiles below interpolate at position
  // (n + 1) * q of the sorted data: 5 * 0.25 = 1.25 falls between 1 and 2. y is entered in falling
  // order, so it must be sorted first.
  EXPECT_EQ(cf->PercentileX(25), 2);
  double q1, q2, q3;
  ASSERT_TRUE(cf->QuartilesY(q1, q2, q3));
  EXPECT_EQ(q1, 1.25);
  EXPECT_EQ(q2, 2.5);
  EXPECT_EQ(q3, 3.75);
  TCurveFit empty(nullptr);
  EXPECT_EQ(empty.PercentileX(50), 0);
  EXPECT_FALSE(empty.QuartilesX(q1, q2, q3));
}

TEST(CurveFit, TransformedFitsRecoverTheirModels) {
  struct Case {
    const char* name;
    double (*f)(double);
    double k0, k1;
    // The fits in the table share one signature, so a member pointer lets a single loop run them.
    // The lambdas capture nothing and therefore convert to plain function pointers.
    void (TCurveFit::*fit)(double&, double&, double&) const;
  };
  const Case cases[] = {
      {"ReciLin", [](double x) { return 1 / (0.5 + 2 * x); }, 0.5, 2, &TCurveFit::CalcReciLinFit},
      {"Hyperbol", [](double x) { return 3 - 2 / x; }, 3, -2, &TCurveFit::CalcHyperbolFit},
      {"ReciHyperbol", [](double x) { return x / (0.5 * x + 2); }, 0.5, 2, &TCurveFit::CalcReciHyperbolFit},
      {"Log", [](double x) { return 1.5 + 0.7 * std::log(x); }, 1.5, 0.7, &TCurveFit::CalcLogFit},
      {"ReciLog", [](double x) { return 1 / (2 + 0.3 * std::log(x)); }, 2, 0.3, &TCurveFit::CalcReciLogFit},
      {"Power", [](double x) { return 2.5 * std::pow(x, 1.3); }, 2.5, 1.3, &TCurveFit::CalcPowerFit},
      {"Exponential", [](double x) { return 0.8 * std::exp(0.4 * x); }, 0.8, 0.4, &TCurveFit::CalcExponentialFit},
  };
  for (const Case& c : cases) {
    TCurveFit cf(nullptr);
    // x runs from 0.3 to 6 and never touches 0, which the logarithms and reciprocals need. The
    // data follow the model exactly, so the quality must come out as 1.
    for (int i = 1; i <= 20; ++i) cf.EnterStatValue(0.3 * i, c.f(0.3 * i));
    double k0, k1, q;
    (cf.*c.fit)(k0, k1, q);
    EXPECT_NEAR(k0, c.k0, 1e-10) << c.name;
    EXPECT_NEAR(k1, c.k1, 1e-10) << c.name;
    EXPECT_NEAR(q, 1, 1e-12) << c.name;
  }
  TCurveFit g(nullptr), h(nullptr);
  for (int i = 1; i <= 30; ++i) {
    const double x = 0.2 * i;
    // The fit returns height, centre and width in this order, with the width as sigma in exp(-(x -
    // k1)^2 / (2 * k2^2)).
    g.EnterStatValue(x, 4 * std::exp(-(x - 3) * (x - 3) / (2 * 0.8 * 0.8)));
    // The model is k0 * k1^x * x^k2, so the base 0.7 comes back as k1 and the exponent 2.2 as k2.
    h.EnterStatValue(x, 1.5 * std::pow(0.7, x) * std::pow(x, 2.2));
  }
  double k0, k1, k2, q;
  g.CalcGaussFit(k0, k1, k2, q);
  EXPECT_NEAR(k0, 4, 1e-9);
  EXPECT_NEAR(k1, 3, 1e-9);
  EXPECT_NEAR(k2, 0.8, 1e-9);
  h.CalcHoerlFit(k0, k1, k2, q);
  EXPECT_NEAR(k0, 1.5, 1e-9);
  EXPECT_NEAR(k1, 0.7, 1e-9);
  EXPECT_NEAR(k2, 2.2, 1e-9);
}

TEST(CurveFit, SplinesAgreeWithScipy) {
  TCurveFit cf(nullptr);
  // The pairs go in from the largest x to the smallest, so the spline has to order them itself.
  for (int i = 19; i >= 0; --i) cf.EnterStatValue(i * 0.25 + 0.1 * std::sin(i), std::sin(i * 0.25 + 0.1 * std::sin(i)) + 0.1 * std::cos(7 * i));
  for (int j = 0; j < 6; ++j) EXPECT_NEAR(cf.CubicSpline(kSplineAt[j]), kNaturalSpline[j], 1e-12) << j;
  // Both ends change from natural to a given slope. The spline was already evaluated above, so the
  // new settings must take effect on an object that has been used before.
  cf.SetNatural1(false);
  cf.SetNaturalN(false);
  cf.SetY1Dash(0.5);
  cf.SetYNDash(-1.0);
  for (int j = 0; j < 6; ++j) EXPECT_NEAR(cf.CubicSpline(kSplineAt[j]), kClampedSpline[j], 1e-12) << j;
  double q;
  bool valid;
  for (int j = 0; j < 4; ++j) EXPECT_NEAR(cf.SmoothedSpline(kSmoothAt[j], q, valid), kSmooth05[j], 1e-10) << j;
  EXPECT_TRUE(valid);
  EXPECT_GT(q, 0.5);
  EXPECT_LT(q, 1);
  cf.SetSplineSmoothing(0.9);
  for (int j = 0; j < 4; ++j) EXPECT_NEAR(cf.SmoothedSpline(kSmoothAt[j], q, valid), kSmooth09[j], 1e-10) << j;
  // At smoothing 1 the curve passes through the data, so its value at the fifth x is the fifth y.
  cf.SetSplineSmoothing(1);
  EXPECT_NEAR(cf.SmoothedSpline(cf.DataX(5), q, valid), cf.DataY(5), 1e-10);
  // Three pairs but only two distinct x: too few for the smoothed spline, which reports invalid
  // and 0, while the cubic one merges equal x and still answers.
  auto few = Make({1, 1, 2}, {1, 3, 2});
  EXPECT_EQ(few->SmoothedSpline(1.5, q, valid), 0);
  EXPECT_FALSE(valid);
  EXPECT_DOUBLE_EQ(few->CubicSpline(1.5), 2);  // the mean 2 at x = 1, 2 at x = 2
  EXPECT_EQ(TCurveFit(nullptr).CubicSpline(1), 0);
}

TEST(CurveFit, AscRoundTripAndDamagedFiles) {
  TTempDir dir;
  auto cf = Set1();
  // Adds very small and very large magnitudes to the round trip, and its negative x sets error
  // bits, so the comparison of the indicators has something to compare.
  cf->EnterStatValue(-1e-40, 2e10);
  const std::string f = dir.Path("pairs.asc");
  ASSERT_EQ(cf->ExportAsASC(f, "", 15), "");
  TCurveFit in(nullptr);
  ASSERT_EQ(in.ImportASC(f), 0);
  EXPECT_EQ(in.NumData(), 41);
  EXPECT_EQ(in.ErrIndic(), cf->ErrIndic());
  for (int i = 1; i <= 41; ++i) ExpectRel(in.DataX(i), cf->DataX(i), 1e-14, "x");
  ExpectRel(in.MeanY(), cf->MeanY(), 1e-13, "mean");
  EXPECT_EQ(dir.Read("pairs.asc").substr(0, 37), "Exported by QEL TCurveFit component: ");
  EXPECT_NE(cf->ExportAsASC(dir.Path("no/such/dir/x.asc"), "c", 3), "");

  // Holds three pairs that each failed import below must leave in place, sums included.
  auto keep = Make({1, 2, 3}, {4, 5, 6});
  struct Bad {
    const char* text;
    int32_t code;
  };
  // The layout is a title, the number of columns, the number of rows and a line of flags, then the
  // rows. The flags announce row attributes, column names, row names and, if there is a fourth, a
  // nominal column.
  const Bad bad[] = {
      {"c\r\nx\t;cols\r\n2\r\nFALSE TRUE FALSE\r\nx y\r\n1 2\r\n", -1},
      {"c\r\n2\r\n2\r\nFALSE TRUE FALSE\r\nx y\r\n1 2\r\n", -6},                // a row missing
      {"c\r\n2\r\n2\r\nFALSE TRUE FALSE\r\nx y\r\n1 2\r\n3 abc\r\n", -6},       // no number
      {"c\r\n2\r\n1\r\nFALSE TRUE FALSE\r\nx y\r\n1 nan\r\n", -6},             // not finite
      {"c\r\n2\r\n1\r\nTRUE FALSE FALSE\r\nq 1 2\r\n", -5},                    // row attribute
      {"c\r\n2\r\n1\r\nFALSE FALSE FALSE TRUE\r\n1 2\r\n", -7},                // nominal
      {"c\r\n2\r\n2000000000\r\nFALSE FALSE FALSE\r\n1 2\r\n", -6},            // a huge count
      {"c\r\n2\r\n1\r\nMAYBE FALSE FALSE\r\n1 2\r\n", -3},
  };
  for (const Bad& b : bad) {
    const std::string p = dir.Make("bad.asc", b.text);
    EXPECT_EQ(keep->ImportASC(p), b.code) << b.text;
    EXPECT_EQ(keep->NumData(), 3);
    EXPECT_EQ(keep->DataY(2), 5);
    EXPECT_EQ(keep->MeanX(), 2);
  }
  EXPECT_EQ(keep->ImportASC(dir.Path("missing.asc")), -8);
  try {
    // A well-formed file with the wrong number of columns is reported by an exception, not by a
    // code like the damaged ones.
    keep->ImportASC(dir.Make("three.asc", "c\r\n3\r\n1\r\nFALSE FALSE FALSE\r\n1 2 3\r\n"));
    FAIL();
  } catch (const EQELMath2Error& e) {
    EXPECT_EQ(e.Message(), "TCurveFit.ImportASC: number of columns must be 2 (is actually 3).");
  }
  // Quoted names, row attributes and row names.
  ASSERT_EQ(keep->ImportASC(dir.Make("named.asc",
                                     "c\r\n2\r\n2\r\nTRUE TRUE TRUE\r\n\"a b\" \"c\"\r\n7 \"r 1\" 1.5 2\r\n8 r2 -3 4e1\r\n")),
            0);
  // A successful import replaces the three earlier pairs instead of adding to them; attributes and
  // row names are read past.
  EXPECT_EQ(keep->NumData(), 2);
  EXPECT_EQ(keep->DataX(2), -3);
  EXPECT_EQ(keep->DataY(2), 40);
}

TEST(ExtractVarNames, IdentifiersWithoutFunctionsAndNumbers) {
  TStringList names;
  ExtractVarNames("y = a + b*x1 + c * ln (x2) - 1.5e-3*x1 + _k2/exp(a)", &names);
  // Names appear once, in order of first use. ln is dropped as a function although a space
  // precedes its parenthesis, and the e in 1.5e-3 is part of the number.
  ASSERT_EQ(names.Count(), 7);
  const char* want[] = {"y", "a", "b", "x1", "c", "x2", "_k2"};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(names.Strings(i), want[i]);
}
