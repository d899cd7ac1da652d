// TCurveFit's statistics of two samples and its fits, and the moving-window
// smoothers, on data the plain formulas get wrong: values near +-DBL_MAX
// whose differences and ranges overflow, two samples at different offsets,
// paired samples whose differences are tiny beside their spread, and data
// times 2^600 and 2^-600 (compared by coefficients, not only by FitQual).
// Exact references: tests/data/make_curvefit_accuracy_reference.py.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "qel/analysis/Qel_math2.h"

using namespace qel;

namespace {

struct TNamedValue {
  const char* Name;
  double Value;
};
struct TPairsClass {
  const char* Name;
  std::vector<double> X, Y;
  std::vector<TNamedValue> Refs;
};
struct TOffsetFit {
  const char* Name;
  int32_t Order;
  std::vector<double> X, Y, C;
};
#include "data/curvefit_accuracy_reference.inc"

// Within Tol relative of Want (an infinity exactly).
::testing::AssertionResult Near(double Got, double Want, double Tol) {
  if (std::isinf(Want) ? Got == Want : std::fabs(Got - Want) <= Tol * std::fabs(Want))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << Got << " where " << Want << " is exact (relative error "
                                       << std::fabs(Got - Want) / std::fabs(Want) << ")";
}

double Statistic(TCurveFit& cf, const std::string& Name) {
  if (Name == "MeanX") return cf.MeanX();
  if (Name == "MeanY") return cf.MeanY();
  if (Name == "MeanDiff") return cf.MeanDiff();
  if (Name == "StdDevX") return cf.StdDevX();
  if (Name == "StdDevY") return cf.StdDevY();
  if (Name == "StdDevDiff") return cf.StdDevDiff();
  if (Name == "CorrCoeff") return cf.CorrCoeff();
  if (Name.rfind("LinFit.", 0) == 0) {
    double k, d, q;
    cf.CalcLinFit(k, d, q);
    return Name == "LinFit.k" ? k : Name == "LinFit.d" ? d : q;
  }
  int32_t dfreg, dfres, dftotal;
  double v[6];
  cf.CalcAnovaReg(1, true, dfreg, dfres, dftotal, v[0], v[1], v[2], v[3], v[4], v[5]);
  const char* const parts[] = {"AnovaReg.SSE", "AnovaReg.SSR", "AnovaReg.SST", "AnovaReg.MSE", "AnovaReg.MSR",
                               "AnovaReg.F"};
  for (int i = 0; i < 6; ++i)
    if (Name == parts[i]) return v[i];
  ADD_FAILURE() << "no statistic " << Name;
  return 0;
}

}  // namespace

// Differences of two samples are moments of the differences themselves,
// held exactly where x - y rounds or overflows in double (paired samples
// whose rounded differences spread by 1e-16 beside 0.3); both as entered
// and as RemoveStatValue forms the sums afresh.
TEST(CurveFitAccuracy, TwoSamplesAgainstExactValues) {
  for (const TPairsClass& c : PairsClasses) {
    for (const bool rebuilt : {false, true}) {
      TCurveFit cf(nullptr);
      for (size_t i = 0; i < c.X.size(); ++i) cf.EnterStatValue(c.X[i], c.Y[i]);
      if (rebuilt) {
        cf.EnterStatValue(c.X[0], c.Y[0]);
        cf.RemoveStatValue(cf.NumData());
      }
      for (const TNamedValue& r : c.Refs)
        EXPECT_TRUE(Near(Statistic(cf, r.Name), r.Value, 1e-13))
            << c.Name << ", " << r.Name << (rebuilt ? ", sums formed afresh" : "");
    }
  }
}

// A parabola through 20 points, x and y times 2^k: the coefficients of
// every polynomial fit scale as they must (c_j times 2^(k (1 - j))) and
// FitQual stays.
TEST(CurveFitAccuracy, ParabolaFitsAtEveryScale) {
  auto ref = [](const std::string& Name) {
    for (const TNamedValue& r : ParabolaFits)
      if (Name == r.Name) return r.Value;
    ADD_FAILURE() << "no reference " << Name;
    return 0.0;
  };
  for (const int k : {-600, -300, 0, 300, 600}) {
    TCurveFit cf(nullptr);
    for (int i = 1; i <= 20; ++i) {
      const double x = i, y = 3 + 2 * x - 0.5 * x * x + ((i * 7) % 5 - 2) * 0.01;
      cf.EnterStatValue(std::ldexp(x, k), std::ldexp(y, k));
    }
    // c_j of the scaled data back on the scale of the data.
    auto back = [k](double c, int j) { return std::ldexp(c, -k * (1 - j)); };
    const std::string at = "x and y times 2^" + std::to_string(k);

    TDoubleArray c;
    double shift = 0, q = 0;
    bool nearSingular = true;
    ASSERT_TRUE(cf.CalcCenteredPolyFit(2, c, shift, q, nearSingular)) << at;
    EXPECT_FALSE(nearSingular) << at;
    EXPECT_EQ(std::ldexp(shift, -k), ref("Centred.XShift")) << at;
    for (int j = 0; j <= 2; ++j)
      EXPECT_TRUE(Near(back(c[j], j), ref("Centred.c" + std::to_string(j)), 1e-13)) << at << ", centred c" << j;
    EXPECT_TRUE(Near(q, ref("FitQual"), 1e-15)) << at;

    ASSERT_TRUE(cf.CalcPolyFit(2, c, q, nearSingular)) << at;
    EXPECT_FALSE(nearSingular) << at;
    for (int j = 0; j <= 2; ++j)
      EXPECT_TRUE(Near(back(c[j], j), ref("Poly.c" + std::to_string(j)), 1e-12)) << at << ", c" << j;
    EXPECT_TRUE(Near(q, ref("FitQual"), 1e-15)) << at;

    double p[3];
    cf.CalcParabolFit(p[0], p[1], p[2], q);
    for (int j = 0; j <= 2; ++j)
      EXPECT_TRUE(Near(back(p[j], j), ref("Poly.c" + std::to_string(j)), 1e-12)) << at << ", parabola k" << j;
    EXPECT_TRUE(Near(q, ref("FitQual"), 1e-15)) << at;
  }
}

// Raw powers of data at an offset are nearly collinear: CalcPolyFit fits in
// centred powers and expands the result, so its coefficients are those of
// the exact least-squares polynomial to their last digits (two points at
// 1.7e9 gave k1 = 34.5426976 for 34.5423430 before), and NearSingular says
// that the raw powers' coefficients, rounded to doubles, cannot carry the
// fit to the data's digits.  Near 1 nothing is lost and nothing reported.
TEST(CurveFitAccuracy, RawPowerFitsAtAnOffset) {
  for (const TOffsetFit& f : OffsetFits) {
    SCOPED_TRACE(f.Name);
    TCurveFit cf(nullptr);
    for (size_t i = 0; i < f.X.size(); ++i) cf.EnterStatValue(f.X[i], f.Y[i]);
    TDoubleArray k, alpha;
    double q = 0;
    bool nearSingular = false;
    ASSERT_TRUE(cf.CalcPolyFit(f.Order, k, alpha, q, nearSingular));
    for (int32_t j = 0; j <= f.Order; ++j) EXPECT_TRUE(Near(k[j], f.C[j], 1e-12)) << "k" << j;
    EXPECT_EQ(nearSingular, f.X[0] > 1e6);
    if (f.X.size() == 2) EXPECT_EQ(q, 1);
    for (double a : alpha) EXPECT_TRUE(a >= 0 && a <= 1) << a;
  }
}

namespace {

using TWindowRoutine = void (*)(const TVector*, int32_t, int32_t, TVector*, int32_t);

std::vector<double> Smoothed(TWindowRoutine Routine, const std::vector<double>& x, int32_t WinLen) {
  TVector src(nullptr), dst(nullptr);
  src.Resize(static_cast<int32_t>(x.size()));
  for (size_t i = 0; i < x.size(); ++i) src.SetVal(static_cast<int32_t>(i + 1), x[i]);
  dst.Resize(src.NrOfElem());
  Routine(&src, 1, src.NrOfElem(), &dst, WinLen);
  return std::vector<double>(dst.Data(), dst.Data() + dst.NrOfElem());
}

std::vector<double> KernelFiltered(const std::vector<double>& x) {
  TVector src(nullptr), dst(nullptr), kernel(nullptr);
  src.Resize(static_cast<int32_t>(x.size()));
  for (size_t i = 0; i < x.size(); ++i) src.SetVal(static_cast<int32_t>(i + 1), x[i]);
  CalcSincLPKernel(11, 0.15, 2, &kernel);
  MovingKernelFilter(&src, 1, src.NrOfElem(), &dst, &kernel);
  return std::vector<double>(dst.Data(), dst.Data() + dst.NrOfElem());
}

// The filter into a vector of its own or, InPlace, into the source.
std::vector<double> Chebyshev(const std::vector<double>& x, bool InPlace = false) {
  TVector src(nullptr), dst(nullptr);
  src.Resize(static_cast<int32_t>(x.size()));
  for (size_t i = 0; i < x.size(); ++i) src.SetVal(static_cast<int32_t>(i + 1), x[i]);
  dst.Resize(src.NrOfElem());
  TVector& out = InPlace ? src : dst;
  TMatrix coeffs(nullptr);
  double a0 = 0;
  CalcChebFilterCoeffs(6, false, 0.1, 2, a0, &coeffs);
  ChebychevFilter(&src, 1, src.NrOfElem(), &out, a0, &coeffs);
  return std::vector<double>(out.Data(), out.Data() + out.NrOfElem());
}

std::vector<double> Times(const std::vector<double>& x, int k) {
  std::vector<double> y(x);
  for (double& v : y) v = std::ldexp(v, k);
  return y;
}

}  // namespace

// Sums of values near the end of the double range overflow where the
// smoothed values do not: the mean of values 1e308 is 1e308, and every
// moving window of data near +-DBL_MAX gives what the same data times 2^-64
// give, times 2^64, to the bit.
TEST(CurveFitAccuracy, MovingWindowsOfValuesNearTheEndOfTheRange) {
  const std::vector<double> flat(40, 1e308);
  for (const int32_t w : {3, 17}) {
    for (const double v : Smoothed(MovingAverageSmooth, flat, w)) EXPECT_TRUE(Near(v, 1e308, 1e-15)) << w;
    for (const double v : Smoothed(WeightedAverageSmooth, flat, w)) EXPECT_TRUE(Near(v, 1e308, 1e-15)) << w;
  }
  std::vector<double> wild(300);
  for (size_t i = 0; i < wild.size(); ++i) wild[i] = 1.7e308 * std::sin(0.37 * i * i) * (i % 11 == 0 ? 0.001 : 1);
  const struct {
    const char* Name;
    TWindowRoutine Routine;
    std::vector<int32_t> Windows;
  } routines[] = {{"MovingAverageSmooth", MovingAverageSmooth, {3, 17, 31}},
                  {"WeightedAverageSmooth", WeightedAverageSmooth, {3, 17, 31}},
                  {"PolynomialSmooth", PolynomialSmooth, {5, 25}},
                  {"FirstDeriv", FirstDeriv, {5, 25}},
                  {"SecondDeriv", SecondDeriv, {5, 25}}};
  for (const auto& r : routines)
    for (const std::vector<double>& x : {flat, wild})
      for (const int32_t w : r.Windows) {
        const std::vector<double> got = Smoothed(r.Routine, x, w),
                                  want = Times(Smoothed(r.Routine, Times(x, -64), w), 64);
        for (size_t i = 0; i < got.size(); ++i)
          ASSERT_EQ(got[i], want[i]) << r.Name << ", window " << w << ", element " << i + 1;
      }
  for (const std::vector<double>& x : {flat, wild}) {
    std::vector<double> got = KernelFiltered(x), want = Times(KernelFiltered(Times(x, -64)), 64);
    for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], want[i]) << "MovingKernelFilter, element " << i + 1;
    want = Times(Chebyshev(Times(x, -64)), 64);
    for (const bool inPlace : {false, true}) {
      got = Chebyshev(x, inPlace);
      for (size_t i = 0; i < got.size(); ++i)
        ASSERT_EQ(got[i], want[i]) << "ChebychevFilter" << (inPlace ? " in place" : "") << ", element " << i + 1;
    }
  }
}

// The same for the correlation of a 2-D array with a kernel, inside and at
// the borders.
TEST(CurveFitAccuracy, KernelConvolveOfValuesNearTheEndOfTheRange) {
  TDouble2DArray data(9, TDoubleArray(40));
  for (size_t x = 0; x < data.size(); ++x)
    for (size_t y = 0; y < data[x].size(); ++y) data[x][y] = 1.7e308 * std::cos(0.7 * x + 0.29 * y * y);
  TDouble2DArray scaled = data;
  for (auto& col : scaled)
    for (double& v : col) v = std::ldexp(v, -64);
  for (const TDouble2DArray& kernel : {TDouble2DArray{{1, 2, 1}, {2, 4, 2}, {1, 2, 1}},
                                       TDouble2DArray(5, TDoubleArray{0.5, 1, 1.5, 1, 0.5})}) {
    TDouble2DArray got, want;
    ASSERT_EQ(KernelConvolve(kernel, data, got, {}), 0);
    ASSERT_EQ(KernelConvolve(kernel, scaled, want, {}), 0);
    for (size_t x = 0; x < got.size(); ++x)
      for (size_t y = 0; y < got[x].size(); ++y)
        ASSERT_EQ(got[x][y], std::ldexp(want[x][y], 64)) << "kernel " << kernel.size() << ", cell " << x << ", " << y;
  }
}
