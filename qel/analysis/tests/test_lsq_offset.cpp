// Least squares of data at a large offset (1e8 to 1e12, where a raw column
// agrees with the constant to many digits) against exact values
// (tests/data/make_lsq_offset_reference.py): the multiple linear and ridge
// regressions, SIMPLS and TCurveFit's fits and splines.
#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "qel/analysis/Qel_math2.h"

using namespace qel;

namespace {

struct TMultiLinCase {
  const char* Name;
  std::vector<double> X1, X2, Y, B, StdErr, Fitted;
};
struct TRidgeCase {
  std::vector<double> X1, X2, Y, B, Fitted, Std, Pls;
};
struct TNamedFit {
  const char* Name;
  std::vector<double> V;
};
struct TCurveSet {
  const char* Name;
  std::vector<double> X, Y;
  std::vector<TNamedFit> Fits;
};
struct TCircleCase {
  std::vector<double> X, Y, Want;
};
struct TSplineCase {
  std::vector<double> X, Y, At, Want;
};

#include "data/lsq_offset_reference.inc"

void Columns(TMatrix& X, const std::vector<std::vector<double>>& cols) {
  const int32_t m = static_cast<int32_t>(cols[0].size());
  X.Resize(static_cast<int32_t>(cols.size()), m);
  for (size_t c = 0; c < cols.size(); ++c)
    for (int32_t r = 0; r < m; ++r) X.SetVal(static_cast<int32_t>(c + 1), r + 1, cols[c][static_cast<size_t>(r)]);
}

void Vec(TVector& v, const std::vector<double>& x) {
  v.Resize(static_cast<int32_t>(x.size()));
  for (size_t i = 0; i < x.size(); ++i) v.Data()[i] = x[i];
}

std::vector<double> Scaled(std::vector<double> v, int k) {
  for (double& x : v) x = std::ldexp(x, k);
  return v;
}

const TNamedFit& Fit(const TCurveSet& s, const std::string& Name) {
  for (const TNamedFit& f : s.Fits)
    if (Name == f.Name) return f;
  throw std::runtime_error("no reference " + Name);
}

// |got - want| within Rel of |want|.
#define EXPECT_REL(got, want, Rel) \
  EXPECT_LE(std::fabs((got) - (want)), (Rel) * std::fabs(want)) << #got << " = " << (got) << ", want " << (want)

}  // namespace

// y ~ b1 x1 + b2 x2 + b0 with x1 at 1e8 .. 1e12 (spread 0.06) and x2 at
// -3e5: the raw solve lost condition times eps (1e-5 relative at 1.7e9)
// with NearSingular false.  Each coefficient and standard error right to
// its last digits; a fitted value from the doubles of B within the rounding
// those doubles carry (eps |b_j x_j|); data times 2^600 or 2^-600 give the
// same slopes to the bit, the constant and its standard error times 2^k.
TEST(MultiLinReg, RightAtAnOffset) {
  for (const TMultiLinCase& t : MultiLinCases) {
    SCOPED_TRACE(t.Name);
    const std::vector<double> ones(t.Y.size(), 1.0);
    const auto fit = [&](int k, std::vector<double>& B, std::vector<double>& se) {
      TMatrix X(nullptr);
      Columns(X, {Scaled(t.X1, k), Scaled(t.X2, k), ones});
      TVector Y(nullptr), b(nullptr), s(nullptr);
      Vec(Y, Scaled(t.Y, k));
      bool ns = true;
      ASSERT_TRUE(MultiLinReg(&X, &Y, &b, &s, ns));
      EXPECT_FALSE(ns);
      B.assign(b.Data(), b.Data() + 3);
      se.assign(s.Data(), s.Data() + 3);
    };
    std::vector<double> B, se;
    fit(0, B, se);
    for (int j = 0; j < 3; ++j) {
      EXPECT_REL(B[j], t.B[j], 1e-13);
      EXPECT_REL(se[j], t.StdErr[j], 1e-12);
    }
    for (size_t i = 0; i < t.Y.size(); ++i) {
      const long double f = static_cast<long double>(B[0]) * t.X1[i] + static_cast<long double>(B[1]) * t.X2[i] + B[2];
      const double carried = DBL_EPSILON * (std::fabs(B[0] * t.X1[i]) + std::fabs(B[1] * t.X2[i]) + std::fabs(B[2]));
      EXPECT_LE(std::fabs(static_cast<double>(f) - t.Fitted[i]), carried) << i;
    }
    for (const int k : {600, -600}) {
      SCOPED_TRACE(k);
      std::vector<double> Bk, sek;
      fit(k, Bk, sek);
      for (int j = 0; j < 3; ++j) {
        EXPECT_EQ(std::bit_cast<uint64_t>(Bk[j]), std::bit_cast<uint64_t>(j < 2 ? B[j] : std::ldexp(B[j], k))) << j;
        EXPECT_EQ(std::bit_cast<uint64_t>(sek[j]), std::bit_cast<uint64_t>(j < 2 ? se[j] : std::ldexp(se[j], k)))
            << j;
      }
    }
  }
}

// Dependences the constant hides or adds: a column that is another plus a
// constant (dependent once centred) and two constant columns (the constant
// shared as the least norm among them) are NearSingular; the fit itself
// stays a least-squares fit.
TEST(MultiLinReg, DependencesWithTheConstantAreNearSingular) {
  const TMultiLinCase& t = MultiLinCases[1];
  const int32_t m = static_cast<int32_t>(t.Y.size());
  std::vector<double> shifted(t.X1), ones(t.Y.size(), 1.0), twos(t.Y.size(), 2.0);
  for (double& v : shifted) v -= 1024;
  TVector Y(nullptr), b(nullptr);
  Vec(Y, t.Y);
  bool ns = false;
  TMatrix X(nullptr);
  Columns(X, {t.X1, shifted, ones});
  ASSERT_TRUE(MultiLinReg(&X, &Y, &b, nullptr, ns));
  EXPECT_TRUE(ns);
  // The two slopes share the one slope of y on x1 (least norm: halves).
  TMatrix X1(nullptr);
  Columns(X1, {t.X1, ones});
  TVector b1(nullptr);
  bool ns1 = true;
  ASSERT_TRUE(MultiLinReg(&X1, &Y, &b1, nullptr, ns1));
  EXPECT_FALSE(ns1);
  EXPECT_REL(b.GetVal(1) + b.GetVal(2), b1.GetVal(1), 1e-12);
  EXPECT_REL(b.GetVal(1), b.GetVal(2), 1e-12);
  Columns(X, {t.X1, ones, twos});
  ns = false;
  ASSERT_TRUE(MultiLinReg(&X, &Y, &b, nullptr, ns));
  EXPECT_TRUE(ns);
  EXPECT_EQ(b.GetVal(1), b1.GetVal(1));
  EXPECT_REL(b.GetVal(3), 2 * b.GetVal(2), 1e-15);
  EXPECT_REL(b.GetVal(2) + 2 * b.GetVal(3), b1.GetVal(2), 1e-15);
  (void)m;
}

// Ridge regression of y on [x1, 1] with x1 at 1.7e9 (the penalty on both
// coefficients), the standardised ridge on x1 and x2, and SIMPLS with all
// components (the least-squares slopes of the centred data).
TEST(RidgeReg, RightAtAnOffset) {
  const TRidgeCase& t = RidgeCase;
  const std::vector<double> ones(t.Y.size(), 1.0);
  TMatrix X(nullptr);
  TVector Y(nullptr), B(nullptr), fitted(nullptr), b0(nullptr);
  Vec(Y, t.Y);
  Columns(X, {t.X1, ones});
  bool ns = true;
  ASSERT_TRUE(RidgeReg(&X, &Y, 0.7, &B, &fitted, ns));
  EXPECT_FALSE(ns);
  EXPECT_REL(B.GetVal(1), t.B[0], 1e-12);
  // The constant from the slope as rounded: within what its rounding moves.
  EXPECT_NEAR(B.GetVal(2), t.B[1], 1e-12 * std::fabs(t.B[1]) + 2 * DBL_EPSILON * std::fabs(t.B[0] * t.X1[0]));
  for (size_t i = 0; i < t.Y.size(); ++i) EXPECT_REL(fitted.GetVal(static_cast<int32_t>(i + 1)), t.Fitted[i], 1e-13);
  Columns(X, {t.X1, t.X2});
  ASSERT_TRUE(RidgeRegStd(&X, &Y, 0.7, &B, &b0, nullptr, nullptr, ns));
  EXPECT_REL(B.GetVal(1), t.Std[0], 1e-12);
  EXPECT_REL(B.GetVal(2), t.Std[1], 1e-12);
  EXPECT_REL(b0.GetVal(1), t.Std[2], 1e-12);
  TMatrix Ym(nullptr), Bm(nullptr);
  Columns(Ym, {t.Y});
  SimPLS(&X, &Ym, 2, false, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &Bm);
  EXPECT_REL(Bm.GetVal(1, 1), t.Pls[0], 1e-12);
  EXPECT_REL(Bm.GetVal(1, 2), t.Pls[1], 1e-12);
}

// TCurveFit's line, parabola and transformed fits with x at 1.7e9 (y near
// 2) and y at 1.7e9 (x near 2): ln x and 1/x of such data vary in their
// last few digits, which the fits lost (1e-4 relative) when they took them
// rounded; each coefficient now right to its last digits, r^2 to 1e-12.
TEST(CurveFit, FitsRightAtAnOffset) {
  for (const TCurveSet& s : CurveSets) {
    SCOPED_TRACE(s.Name);
    TCurveFit cf(nullptr);
    for (size_t i = 0; i < s.X.size(); ++i) cf.EnterStatValue(s.X[i], s.Y[i]);
    double k0, k1, k2, q;
    cf.CalcLinFit(k1, k0, q);
    const TNamedFit& lin = Fit(s, "CalcLinFit");
    EXPECT_REL(k1, lin.V[0], 1e-13);
    EXPECT_REL(k0, lin.V[1], 1e-13);
    EXPECT_NEAR(q, lin.V[2], 1e-13);
    cf.CalcParabolFit(k0, k1, k2, q);
    const TNamedFit& par = Fit(s, "CalcParabolFit");
    EXPECT_REL(k0, par.V[0], 1e-12);
    EXPECT_REL(k1, par.V[1], 1e-12);
    EXPECT_REL(k2, par.V[2], 1e-12);
    using TFit2 = void (TCurveFit::*)(double&, double&, double&) const;
    const std::pair<const char*, TFit2> fits[] = {{"CalcReciLinFit", &TCurveFit::CalcReciLinFit},
                                                  {"CalcHyperbolFit", &TCurveFit::CalcHyperbolFit},
                                                  {"CalcReciHyperbolFit", &TCurveFit::CalcReciHyperbolFit},
                                                  {"CalcLogFit", &TCurveFit::CalcLogFit},
                                                  {"CalcReciLogFit", &TCurveFit::CalcReciLogFit},
                                                  {"CalcPowerFit", &TCurveFit::CalcPowerFit},
                                                  {"CalcExponentialFit", &TCurveFit::CalcExponentialFit}};
    for (const auto& [name, call] : fits) {
      SCOPED_TRACE(name);
      const TNamedFit& want = Fit(s, name);
      (cf.*call)(k0, k1, q);
      EXPECT_REL(k0, want.V[0], 1e-12);
      EXPECT_REL(k1, want.V[1], 1e-12);
      EXPECT_NEAR(q, want.V[2], 1e-12);
    }
    // The smoothing spline of factor 0 is the least-squares line.
    const TNamedFit& line = Fit(s, "LineAtData");
    cf.SetSplineSmoothing(0);
    for (size_t i = 0; i < s.X.size(); ++i) {
      bool valid = false;
      EXPECT_REL(cf.SmoothedSpline(s.X[i], q, valid), line.V[i], 1e-14) << i;
      EXPECT_TRUE(valid);
    }
  }
}

// Kasa's circle about (1.7e9, -2.5e8), the Gauss fit at 1.7e9 and the
// natural cubic spline at 1.7e9.
TEST(CurveFit, CircleGaussAndSplineRightAtAnOffset) {
  TCurveFit c(nullptr);
  for (size_t i = 0; i < CircleCase.X.size(); ++i) c.EnterStatValue(CircleCase.X[i], CircleCase.Y[i]);
  double r, dx, dy;
  c.CalcCircleFit(r, dx, dy);
  EXPECT_REL(r, CircleCase.Want[0], 1e-12);
  EXPECT_NEAR(dx, CircleCase.Want[1], 1e-12 * r);
  EXPECT_NEAR(dy, CircleCase.Want[2], 1e-12 * r);
  TCurveFit g(nullptr);
  for (size_t i = 0; i < GaussCase.X.size(); ++i) g.EnterStatValue(GaussCase.X[i], GaussCase.Y[i]);
  double k0, k1, k2, q;
  g.CalcGaussFit(k0, k1, k2, q);
  EXPECT_REL(k0, GaussCase.Want[0], 1e-12);
  EXPECT_NEAR(k1, GaussCase.Want[1], 1e-12 * k2);
  EXPECT_REL(k2, GaussCase.Want[2], 1e-12);
  TCurveFit s(nullptr);
  for (size_t i = 0; i < SplineCase.X.size(); ++i) s.EnterStatValue(SplineCase.X[i], SplineCase.Y[i]);
  for (size_t i = 0; i < SplineCase.At.size(); ++i) EXPECT_REL(s.CubicSpline(SplineCase.At[i]), SplineCase.Want[i], 1e-13);
}
