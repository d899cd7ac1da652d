// TCurveFit: running sums, extremes, stored pairs, statistics, the line,
// parabola, polynomial and circle fits, the regression analysis of variance,
// rank correlations, percentiles and mean angles, and the transformed fits.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <numbers>
#include <numeric>
#include <string>
#include <vector>

#include "qel/analysis/Qel_math2.h"
#include "qel/analysis/Qel_statis.h"
#include "qel/analysis/detail/Math2Entry.h"
#include "qel/numerics/Qel_math1.h"
#include "qel/numerics/detail/Abort.h"
#include "qel/numerics/detail/Moments.h"
#include "qel/numerics/detail/Scalar.h"
#include "qel/numerics/detail/Threads.h"

namespace qel {

namespace {

constexpr int32_t GrowStep = 1000;

inline bool NearZero(double v) { return std::fabs(v) <= 1e-30; }

inline TCurveFitErrors Bit(TCurveFitError e) { return static_cast<TCurveFitErrors>(1u << e); }

// The conditions of the error indicator that one pair meets.
TCurveFitErrors PairFlags(double x, double y) {
  TCurveFitErrors f = 0;
  if (x <= 0) f |= Bit(cfeXLE0);
  if (y <= 0) f |= Bit(cfeYLE0);
  if (NearZero(x)) f |= Bit(cfeXEQ0);
  if (NearZero(y)) f |= Bit(cfeYEQ0);
  return f;
}

}  // namespace

// The moments of x - y are those of the differences themselves (from the
// co-moments, var x + var y - 2 cov, nearly equal samples would lose the
// digits in which they differ): each difference held exactly as hi + lo
// (two-sum), of the values halved once one lies beyond 2^1022 (so that no
// difference overflows; the sums gathered before are halved with them).
struct TCurveFit::TRunningSums {
  detail::TCoMoments XY;
  detail::TMoments<2> Diff;
  bool Halved = false;

  void Add(double x, double y) {
    XY.Add(x, y);
    if (!Halved && (std::fabs(x) > 0x1p1022 || std::fabs(y) > 0x1p1022)) {
      Halved = true;
      Diff.Shift *= 0.5;
      Diff.Offset *= 0.5;
      Diff.M2 *= 0.25;
    }
    const double h = Halved ? 0.5 : 1.0, a = x * h, b = -(y * h), hi = a + b;
    Diff.Add(hi, detail::moments_detail::TwoSumError(a, b, hi));
  }
  long double DiffMean() const { return Halved ? 2 * Diff.Mean() : Diff.Mean(); }
  // The centred sum of squares of x - y.
  long double DiffSumSq() const { return Halved ? 4 * Diff.M2 : Diff.M2; }
};

TCurveFit::TCurveFit(TComponent* AOwner) {
  detail::Entry(detail::Math2NoMemory("TCurveFit"), [&] {
    JoinOwner(AOwner);
    FSums = std::make_unique<TRunningSums>();
    FData = std::make_unique<TMatrix>(nullptr);
    FData->Resize(2, GrowStep);
    Init();
  });
}

TCurveFit::~TCurveFit() {
  const detail::TNoCancel hold;
  FData.reset();
  FSums.reset();
}

void TCurveFit::Init() {
  detail::Entry(detail::Math2NoMemory("Init"), [&] {
    *FSums = {};
    FNumData = 0;
    FMinX = FMinY = DBL_MAX;
    FMaxX = FMaxY = -DBL_MAX;
    FErrIndic = 0;
    FPSplineFQ = 0;
    FData->Fill(0.0);
    Invalidate();
  });
}

int32_t TCurveFit::EnterStatValue(double x, double y) {
  if (!std::isfinite(x) || !std::isfinite(y)) return FNumData;
  // The entry only where storage is taken (once in a thousand pairs or
  // more): a pair costs about as much as the entry itself.
  const int32_t rows = FData->NrOfRows();
  if (rows <= FNumData) {
    detail::Entry(detail::Math2NoMemory("EnterStatValue"), [&] {
      // Steps of 1000 rows, or the rows it has once that is more, so that
      // many pairs cost linear time.
      const int64_t grow = std::max<int64_t>(GrowStep, int64_t{rows} / GrowStep * GrowStep);
      FData->Resize(2, static_cast<int32_t>(std::min<int64_t>(int64_t{rows} + grow, INT32_MAX)));
    });
  }
  if (x < FMinX) FMinX = x;
  if (y < FMinY) FMinY = y;
  if (x > FMaxX) FMaxX = x;
  if (y > FMaxY) FMaxY = y;
  FErrIndic |= PairFlags(x, y);
  FSums->Add(x, y);
  ++FNumData;
  FData->SetVal(1, FNumData, x);
  FData->SetVal(2, FNumData, y);
  Invalidate();
  return FNumData;
}

void TCurveFit::Rebuild() {
  FMinX = FMinY = DBL_MAX;
  FMaxX = FMaxY = -DBL_MAX;
  FErrIndic = 0;
  const double* xs = FData->Column(1).data();
  const double* ys = FData->Column(2).data();
  for (int32_t i = 0; i < FNumData; ++i) {
    FMinX = std::min(FMinX, xs[i]);
    FMaxX = std::max(FMaxX, xs[i]);
    FMinY = std::min(FMinY, ys[i]);
    FMaxY = std::max(FMaxY, ys[i]);
    FErrIndic |= PairFlags(xs[i], ys[i]);
  }
  // The differences in the updating form, as for the pairs entered.
  *FSums = {};
  for (int32_t i = 0; i < FNumData; ++i) FSums->Add(xs[i], ys[i]);
  FSums->XY = detail::CoMomentsOf(
      FNumData, [xs](int64_t i) { return xs[i]; }, [ys](int64_t i) { return ys[i]; });
}

void TCurveFit::RemoveStatValue(int32_t ix) {
  detail::Entry(detail::Math2NoMemory("RemoveStatValue"), [&] {
    Invalidate();
    if (ix < 1 || ix > FNumData) return;
    for (int32_t r = ix; r < FNumData; ++r) {
      FData->SetVal(1, r, FData->GetVal(1, r + 1));
      FData->SetVal(2, r, FData->GetVal(2, r + 1));
    }
    FData->SetVal(1, FNumData, 0.0);
    FData->SetVal(2, FNumData, 0.0);
    --FNumData;
    Rebuild();
  });
}

void TCurveFit::FlipXY() {
  detail::Entry(detail::Math2NoMemory("FlipXY"), [&] {
    FData->ExchangeColumns(1, 2);
    Rebuild();
    // The rank counts and splines describe y against x.
    Invalidate();
  });
}

double TCurveFit::GetDataX(int32_t ix) const { return ix >= 1 && ix <= FNumData ? FData->GetVal(1, ix) : 0.0; }
double TCurveFit::GetDataY(int32_t ix) const { return ix >= 1 && ix <= FNumData ? FData->GetVal(2, ix) : 0.0; }

void TCurveFit::SetNatural1(bool Value) {
  FNatural1 = Value;
  FSplineValid = false;
}
void TCurveFit::SetNaturalN(bool Value) {
  FNaturalN = Value;
  FSplineValid = false;
}
void TCurveFit::SetY1Dash(double Value) {
  FY1Dash = Value;
  FSplineValid = false;
}
void TCurveFit::SetYNDash(double Value) {
  FYNDash = Value;
  FSplineValid = false;
}
void TCurveFit::SetSplineSmoothing(double Value) {
  FPSplineSmooth = Value;
  FPenSplineValid = false;
}

// ---- statistics from the running sums ----

namespace {

double StdDevOf(long double SumSq, int32_t n) {
  return n < 3 ? 0.0 : static_cast<double>(std::sqrt(SumSq / (n - 1)));
}

}  // namespace

double TCurveFit::MeanX() const { return FNumData > 0 ? static_cast<double>(FSums->XY.MeanX()) : 0.0; }
double TCurveFit::MeanY() const { return FNumData > 0 ? static_cast<double>(FSums->XY.MeanY()) : 0.0; }
double TCurveFit::MeanDiff() const { return FNumData > 0 ? static_cast<double>(FSums->DiffMean()) : 0.0; }
double TCurveFit::StdDevX() const { return StdDevOf(FSums->XY.Sxx, FNumData); }
double TCurveFit::StdDevY() const { return StdDevOf(FSums->XY.Syy, FNumData); }
double TCurveFit::StdDevDiff() const { return StdDevOf(FSums->DiffSumSq(), FNumData); }

double TCurveFit::CorrCoeff() const {
  if (FNumData <= 2) return 0;
  const long double r = FSums->XY.Correlation();
  return r == r ? static_cast<double>(r) : 0.0;  // no spread
}

void TCurveFit::CalcStatistics(int32_t& NumData, double& MeanX, double& MeanY, double& StdevX, double& StdevY,
                               double& MeanDiff, double& StdevDiff, double& rxy) const {
  MeanX = MeanY = StdevX = StdevY = MeanDiff = StdevDiff = rxy = 0;
  NumData = FNumData;
  if (FNumData > 0) {
    MeanX = this->MeanX();
    MeanY = this->MeanY();
    MeanDiff = this->MeanDiff();
  }
  if (FNumData > 2) {
    StdevX = StdDevX();
    StdevY = StdDevY();
    StdevDiff = StdDevDiff();
    rxy = CorrCoeff();
  }
}

// ---- statistics from the stored pairs ----

double TCurveFit::SkewnessX() const {
  return detail::Entry(detail::Math2NoMemory("SkewnessX"), [&]() -> double {
    double s = 0, k = 0;
    if (FNumData > 0) FData->SkewKurtSample(1, 1, 1, FNumData, s, k);
    return s;
  });
}
double TCurveFit::SkewnessY() const {
  return detail::Entry(detail::Math2NoMemory("SkewnessY"), [&]() -> double {
    double s = 0, k = 0;
    if (FNumData > 0) FData->SkewKurtSample(2, 1, 2, FNumData, s, k);
    return s;
  });
}
double TCurveFit::KurtosisX() const {
  return detail::Entry(detail::Math2NoMemory("KurtosisX"), [&]() -> double {
    double s = 0, k = 0;
    if (FNumData > 0) FData->SkewKurtSample(1, 1, 1, FNumData, s, k);
    return k;
  });
}
double TCurveFit::KurtosisY() const {
  return detail::Entry(detail::Math2NoMemory("KurtosisY"), [&]() -> double {
    double s = 0, k = 0;
    if (FNumData > 0) FData->SkewKurtSample(2, 1, 2, FNumData, s, k);
    return k;
  });
}

double TCurveFit::PercentileX(double prob) const {
  return detail::Entry(detail::Math2NoMemory("PercentileX"),
                       [&] { return FNumData > 0 ? FData->Percentile(prob, 1, 1, 1, FNumData) : 0.0; });
}
double TCurveFit::PercentileY(double prob) const {
  return detail::Entry(detail::Math2NoMemory("PercentileY"),
                       [&] { return FNumData > 0 ? FData->Percentile(prob, 2, 1, 2, FNumData) : 0.0; });
}
bool TCurveFit::QuartilesX(double& q1, double& q2, double& q3) const {
  return detail::Entry(detail::Math2NoMemory("QuartilesX"), [&] {
    q1 = q2 = q3 = 0;
    return FNumData > 0 && FData->Quartiles(1, 1, 1, FNumData, q1, q2, q3);
  });
}
bool TCurveFit::QuartilesY(double& q1, double& q2, double& q3) const {
  return detail::Entry(detail::Math2NoMemory("QuartilesY"), [&] {
    q1 = q2 = q3 = 0;
    return FNumData > 0 && FData->Quartiles(2, 1, 2, FNumData, q1, q2, q3);
  });
}

double TCurveFit::CalcMeanDegrees(int32_t Col) const {
  const double* v = FData->Column(Col).data();
  double S = 0, C = 0;
  for (int32_t i = 0; i < FNumData; ++i) {
    const double a = v[i] * std::numbers::pi / 180;
    S += std::sin(a);
    C += std::cos(a);
  }
  if (S == 0 && C == 0) return 0;
  const double a = std::atan(S / C) * 180 / std::numbers::pi;
  if (S < 0) return C < 0 ? a + 180 : a + 360;
  return C < 0 ? a + 180 : a;
}
double TCurveFit::MeanAngleX() const {
  return detail::Entry(detail::Math2NoMemory("MeanAngleX"), [&] { return CalcMeanDegrees(1); });
}
double TCurveFit::MeanAngleY() const {
  return detail::Entry(detail::Math2NoMemory("MeanAngleY"), [&] { return CalcMeanDegrees(2); });
}

// ---- line, parabola, circle, analysis of variance ----

namespace {

using Ext = long double;

// 1 - SSE / SST, 1 when y has no spread.
double FitQuality(Ext SSE, Ext SST) { return SST > 0 ? static_cast<double>(1 - SSE / SST) : 1.0; }

// The least-squares line of centred sums (false without a spread of x);
// FitQual its r^2.
bool LineOf(const detail::TCoMoments& m, double& k, double& d, double& FitQual) {
  if (!(m.Sxx > 0)) return false;
  const Ext slope = m.Slope(), r = m.Correlation();
  k = static_cast<double>(slope);
  d = static_cast<double>(m.MeanY() - slope * m.MeanX());
  FitQual = m.Syy > 0 ? static_cast<double>(r * r) : 1.0;
  return true;
}

}  // namespace

bool LinearFit(std::span<const double> x, std::span<const double> y, double& k, double& d, double& FitQual) {
  return detail::Entry(detail::Math2NoMemory("LinearFit"), [&] {
    k = d = FitQual = 0;
    const size_t n = std::min(x.size(), y.size());
    if (n < 2) return false;
    return LineOf(detail::CoMomentsOf(
                      static_cast<int64_t>(n), [x](int64_t i) { return x[i]; }, [y](int64_t i) { return y[i]; }),
                  k, d, FitQual);
  });
}

void TCurveFit::CalcLinFit(double& k, double& d, double& FitQual) const {
  k = d = FitQual = 0;
  if (FNumData < 2) throw EQELMath2Error("CalcLinFit: not enough data points");
  if (!LineOf(FSums->XY, k, d, FitQual)) throw EQELMath2Error("CalcLinFit: slope is infinite");
}

void TCurveFit::CalcParabolFit(double& k0, double& k1, double& k2, double& FitQual) const {
  detail::Entry(detail::Math2NoMemory("CalcParabolFit"), [&] {
    k0 = k1 = k2 = FitQual = 0;
    const int32_t n = FNumData;
    if (n < 3) throw EQELMath2Error("CalcParabolFit: not enough data points");
    const Ext mx = FSums->XY.MeanX(), my = FSums->XY.MeanY();
    const double* xs = FData->Column(1).data();
    const double* ys = FData->Column(2).data();
    // Sums of the deviations' powers in long double, whose range holds the
    // fourth power of any double; Su and Sv take up the means' rounding.
    Ext Su = 0, Sv = 0, Suu = 0, Suv = 0, Su2v = 0, Su3 = 0, Su4 = 0;
    for (int32_t i = 0; i < n; ++i) {
      const Ext u = xs[i] - mx, v = ys[i] - my, uu = u * u;
      Su += u;
      Sv += v;
      Suu += uu;
      Suv += u * v;
      Su2v += uu * v;
      Su3 += uu * u;
      Su4 += uu * uu;
    }
    const Ext A = n * Suu - Su * Su, B = n * Su2v - Suu * Sv, C = n * Su3 - Su * Suu, Dd = n * Suv - Su * Sv,
              E = n * Su4 - Suu * Suu;
    const Ext den = A * E - C * C;
    const Ext c2 = den == 0 ? 0 : (A * B - C * Dd) / den;
    const Ext c1 = A == 0 ? 0 : (Dd - C * c2) / A;
    const Ext c0 = (Sv - c1 * Su - c2 * Suu) / n;
    k2 = static_cast<double>(c2);
    k1 = static_cast<double>(c1 - 2 * c2 * mx);
    k0 = static_cast<double>(mx * mx * c2 + c0 - c1 * mx + my);
    Ext sse = 0;
    for (int32_t i = 0; i < n; ++i) {
      const Ext u = xs[i] - mx, e = (ys[i] - my) - (c0 + (c1 + c2 * u) * u);
      sse += e * e;
    }
    FitQual = FitQuality(sse, FSums->XY.Syy);
  });
}

void TCurveFit::CalcAnovaReg(int32_t NumVars, bool IncludeConst, int32_t& dfreg, int32_t& dfres, int32_t& dftotal,
                             double& SSE, double& SSR, double& SST, double& MSE, double& MSR, double& F) const {
  const int32_t n = FNumData;
  dfreg = NumVars;
  dftotal = IncludeConst ? n - 1 : n;
  dfres = dftotal - dfreg;
  // Sums of squares about m (the mean of x, or 0) from the centred sums:
  // sum (v - m)^2 = S_vv + n (mean v - m)^2, without cancellation.
  const detail::TCoMoments& c = FSums->XY;
  const Ext m = IncludeConst && n > 0 ? c.MeanX() : 0, dx = c.MeanX() - m, dy = c.MeanY() - m,
            md = FSums->DiffMean();
  const Ext sse = FSums->DiffSumSq() + n * md * md, ssr = c.Syy + n * dy * dy, sst = c.Sxx + n * dx * dx;
  const Ext mse = dfres > 0 ? sse / dfres : 0, msr = dfreg > 0 ? ssr / dfreg : 0;
  SSE = static_cast<double>(sse);
  SSR = static_cast<double>(ssr);
  SST = static_cast<double>(sst);
  MSE = static_cast<double>(mse);
  MSR = static_cast<double>(msr);
  F = msr == 0 ? 0.0 : mse == 0 ? 1e10 : static_cast<double>(msr / mse);
}

double TCurveFit::AnovaRegPValue(int32_t NumVars, bool IncludeConst) const {
  return detail::Entry(detail::Math2NoMemory("AnovaRegPValue"), [&]() -> double {
    int32_t dfreg, dfres, dftotal;
    double SSE, SSR, SST, MSE, MSR, F;
    CalcAnovaReg(NumVars, IncludeConst, dfreg, dfres, dftotal, SSE, SSR, SST, MSE, MSR, F);
    if (dfreg <= 0 || dfres <= 0) return -1;
    return FDistriUpperTail(F, dfreg, dfres);
  });
}

void TCurveFit::CalcCircleFit(double& r, double& dx, double& dy) const {
  detail::Entry(detail::Math2NoMemory("CalcCircleFit"), [&] {
    r = dx = dy = 0;
    const int32_t n = FNumData;
    if (n < 3) throw EQELMath2Error("CalcCircleFit: not enough data points");
    // Kasa's algebraic circle u^2 + v^2 + D u + E v + F = 0 in coordinates
    // centred on the means (long double holds every power of a double).
    const Ext mx = FSums->XY.MeanX(), my = FSums->XY.MeanY();
    const double* xs = FData->Column(1).data();
    const double* ys = FData->Column(2).data();
    Ext Su = 0, Sv = 0, Suu = 0, Svv = 0, Suv = 0, Sz = 0, Suz = 0, Svz = 0;
    for (int32_t i = 0; i < n; ++i) {
      const Ext u = xs[i] - mx, v = ys[i] - my, z = u * u + v * v;
      Su += u;
      Sv += v;
      Suu += u * u;
      Svv += v * v;
      Suv += u * v;
      Sz += z;
      Suz += u * z;
      Svz += v * z;
    }
    // F eliminated: F = -(Sz + D Su + E Sv) / n.
    const Ext a = Suu - Su * Su / n, b = Suv - Su * Sv / n, c = Svv - Sv * Sv / n;
    const Ext p = Su * Sz / n - Suz, q = Sv * Sz / n - Svz;
    const Ext det = a * c - b * b;
    // Collinear points make det vanish up to the rounding of the sums.
    if (!(det > 1e-14L * a * c)) throw EQELMath2Error("CalcCircleFit: radius is infinite");
    const Ext D = (p * c - q * b) / det, E = (q * a - p * b) / det, F = -(Sz + D * Su + E * Sv) / n;
    dx = static_cast<double>(mx - D / 2);
    dy = static_cast<double>(my - E / 2);
    r = static_cast<double>(std::sqrt(std::fabs((D * D + E * E) / 4 - F)));
  });
}

// ---- rank correlations ----

// Knight's algorithm: sort by (x, y), count the ties, then count the
// discordant pairs as the inversions of y in a merge sort.
void TCurveFit::BasicRankCounts() {
  FKendallConcord = FKendallDiscord = FKendallTies1 = FKendallTies2 = 0;
  FKendallValid = true;
  const int64_t n = FNumData;
  if (n < 3) return;
  const double* xs = FData->Column(1).data();
  const double* ys = FData->Column(2).data();
  std::vector<int32_t> ix(static_cast<size_t>(n));
  std::iota(ix.begin(), ix.end(), 0);
  std::sort(ix.begin(), ix.end(), [xs, ys](int32_t a, int32_t b) {
    return xs[a] < xs[b] || (xs[a] == xs[b] && ys[a] < ys[b]);
  });
  int64_t tiesX = 0, tiesXY = 0;
  for (int64_t i = 0, runX = 1, runXY = 1; i < n; ++i) {
    const bool last = i + 1 == n;
    const bool sameX = !last && xs[ix[i + 1]] == xs[ix[i]];
    const bool sameXY = sameX && ys[ix[i + 1]] == ys[ix[i]];
    if (sameXY) {
      ++runXY;
    } else {
      tiesXY += runXY * (runXY - 1) / 2;
      runXY = 1;
    }
    if (sameX) {
      ++runX;
    } else {
      tiesX += runX * (runX - 1) / 2;
      runX = 1;
    }
  }
  std::vector<double> y(static_cast<size_t>(n)), buf(static_cast<size_t>(n));
  for (int64_t i = 0; i < n; ++i) y[static_cast<size_t>(i)] = ys[ix[static_cast<size_t>(i)]];
  int64_t swaps = 0;
  for (int64_t width = 1; width < n; width *= 2) {
    for (int64_t lo = 0; lo < n; lo += 2 * width) {
      const int64_t mid = std::min(lo + width, n), hi = std::min(lo + 2 * width, n);
      int64_t i = lo, j = mid, k = lo;
      while (i < mid && j < hi) {
        if (y[static_cast<size_t>(j)] < y[static_cast<size_t>(i)]) {
          swaps += mid - i;
          buf[static_cast<size_t>(k++)] = y[static_cast<size_t>(j++)];
        } else {
          buf[static_cast<size_t>(k++)] = y[static_cast<size_t>(i++)];
        }
      }
      while (i < mid) buf[static_cast<size_t>(k++)] = y[static_cast<size_t>(i++)];
      while (j < hi) buf[static_cast<size_t>(k++)] = y[static_cast<size_t>(j++)];
    }
    y.swap(buf);
  }
  int64_t tiesY = 0;
  for (int64_t i = 0, run = 1; i < n; ++i) {
    if (i + 1 < n && y[static_cast<size_t>(i + 1)] == y[static_cast<size_t>(i)]) {
      ++run;
    } else {
      tiesY += run * (run - 1) / 2;
      run = 1;
    }
  }
  const int64_t pairs = n * (n - 1) / 2;
  FKendallDiscord = swaps;
  FKendallConcord = pairs - tiesX - tiesY + tiesXY - swaps;
  FKendallTies1 = tiesY - tiesXY;  // equal y, different x
  FKendallTies2 = tiesX - tiesXY;  // equal x, different y
}

double TCurveFit::KendallsTau(double& p) {
  return detail::Entry(detail::Math2NoMemory("KendallsTau"), [&]() -> double {
    if (!FKendallValid) BasicRankCounts();
    const double C = static_cast<double>(FKendallConcord), D = static_cast<double>(FKendallDiscord);
    const double den = std::sqrt((C + D + FKendallTies1) * (C + D + FKendallTies2));
    if (den == 0) {
      p = 0;
      return 0;
    }
    const double tau = (C - D) / den;
    const double n = FNumData;
    const double sigma = std::sqrt((4 * n + 10) / (9 * n * (n - 1)));
    p = 1 - ErfApprox(std::fabs(tau / sigma) / std::sqrt(2.0));
    return tau;
  });
}

double TCurveFit::KruskalGamma() {
  return detail::Entry(detail::Math2NoMemory("KruskalGamma"), [&]() -> double {
    if (!FKendallValid) BasicRankCounts();
    const int64_t s = FKendallConcord + FKendallDiscord;
    return s == 0 ? 0.0 : static_cast<double>(FKendallConcord - FKendallDiscord) / static_cast<double>(s);
  });
}

namespace {

// Ranks 1..n of v (mean rank for ties); T accumulates t (t^2 - 1) / 12.
void TiedRanks(const double* v, int32_t n, std::vector<double>& rank, double& T) {
  std::vector<int32_t> ix(static_cast<size_t>(n));
  std::iota(ix.begin(), ix.end(), 0);
  std::sort(ix.begin(), ix.end(), [v](int32_t a, int32_t b) { return v[a] < v[b]; });
  rank.assign(static_cast<size_t>(n), 0.0);
  T = 0;
  for (int32_t i = 0; i < n;) {
    int32_t j = i + 1;
    while (j < n && v[ix[static_cast<size_t>(j)]] == v[ix[static_cast<size_t>(i)]]) ++j;
    const double t = j - i, r = (i + 1 + j) / 2.0;
    for (int32_t k = i; k < j; ++k) rank[static_cast<size_t>(ix[static_cast<size_t>(k)])] = r;
    if (t >= 2) T += t * (t * t - 1) / 12;
    i = j;
  }
}

}  // namespace

double TCurveFit::SpearmanRankCorr() const {
  return detail::Entry(detail::Math2NoMemory("SpearmanRankCorr"), [&]() -> double {
    const int32_t n = FNumData;
    if (n < 3) return 0;
    std::vector<double> rx, ry;
    double Tx, Ty;
    TiedRanks(FData->Column(1).data(), n, rx, Tx);
    TiedRanks(FData->Column(2).data(), n, ry, Ty);
    TKahanSum sum(nullptr);
    for (int32_t i = 0; i < n; ++i) {
      const double d = rx[static_cast<size_t>(i)] - ry[static_cast<size_t>(i)];
      sum.Add(d * d);
    }
    const double D = sum.Sum;
    const double N = n;
    if (Tx != 0 || Ty != 0) {
      const double A = N * (N * N - 1);
      if (A == 12 * Tx || A == 12 * Ty) return 0;
      return (A - 6 * (D + Tx + Ty)) / std::sqrt((A - 12 * Tx) * (A - 12 * Ty));
    }
    return 1 - 6 * D / (N * (N * N - 1));
  });
}

// ---- polynomial fits ----

namespace {

// The inverse of the symmetric (n x n) matrix G in place by Gauss-Jordan with
// partial pivoting in long double; false where a pivot vanishes against
// 1e-14 of the largest diagonal element (a rank-deficient design).
bool InvertInPlace(std::vector<Ext>& G, int32_t n) {
  Ext big = 0;
  for (int32_t i = 0; i < n; ++i) big = std::max(big, std::fabs(G[static_cast<size_t>(i) * n + i]));
  std::vector<int32_t> perm(static_cast<size_t>(n));
  std::iota(perm.begin(), perm.end(), 0);
  auto at = [&](int32_t r, int32_t c) -> Ext& { return G[static_cast<size_t>(r) * n + c]; };
  for (int32_t k = 0; k < n; ++k) {
    int32_t p = k;
    for (int32_t r = k + 1; r < n; ++r)
      if (std::fabs(at(r, k)) > std::fabs(at(p, k))) p = r;
    if (!(std::fabs(at(p, k)) > 1e-14L * big)) return false;
    if (p != k) {
      for (int32_t c = 0; c < n; ++c) std::swap(at(p, c), at(k, c));
      std::swap(perm[static_cast<size_t>(p)], perm[static_cast<size_t>(k)]);
    }
    const Ext piv = at(k, k);
    at(k, k) = 1;
    for (int32_t c = 0; c < n; ++c) at(k, c) /= piv;
    for (int32_t r = 0; r < n; ++r) {
      if (r == k) continue;
      const Ext f = at(r, k);
      at(r, k) = 0;
      for (int32_t c = 0; c < n; ++c) at(r, c) -= f * at(k, c);
    }
  }
  // Undo the row exchanges on the columns.
  std::vector<Ext> inv(G.size());
  for (int32_t r = 0; r < n; ++r)
    for (int32_t c = 0; c < n; ++c) inv[static_cast<size_t>(r) * n + perm[static_cast<size_t>(c)]] = at(r, c);
  G.swap(inv);
  return true;
}

}  // namespace

bool TCurveFit::PolyFit(bool Centered, int32_t nOrder, TDoubleArray& kArray, TDoubleArray* Alpha, double& XShift,
                        double& FitQual, bool& NearSingular) {
  const int32_t n = FNumData;
  if (nOrder < 1 || n <= nOrder) return false;
  const double* xs = FData->Column(1).data();
  const double* ys = FData->Column(2).data();
  const detail::TMoments<2> mx = detail::MomentsOf<2>(xs, n);
  const double my = static_cast<double>(FSums->XY.MeanY());
  double shift = 0, sx = 1;
  int px = 0, q = 0;
  if (Centered) {
    shift = XShift == 0 ? static_cast<double>(mx.Mean()) : XShift;
    sx = static_cast<double>(mx.StdDev());
    if (sx == 0) sx = 1;
  } else {
    // The raw powers of data at an offset are nearly collinear (x and 1 of
    // x near 1.7e9 agree to 1e-11, and the solver's digits go with it), so
    // the fit is made in powers of t = (u - shift) 2^-q, u = x 2^-px (|u|
    // < 1: no power leaves the range), shift the mean of u and 2^q near the
    // spread of u: t is exact wherever u - shift is.  The polynomial in t is
    // then expanded into powers of u, and those into powers of x, exactly
    // but for the rounding of the long double sums.
    double big = 0;
    for (int32_t i = 0; i < n; ++i) big = std::fmax(big, std::fabs(xs[i]));
    if (big <= DBL_MAX) px = detail::BinaryExponent(big);
    shift = detail::TimesPowerOfTwo(static_cast<double>(mx.Mean()), -px);
    const long double sd = std::ldexp(mx.StdDev(), -px);
    q = sd > 0 && sd <= 1 ? std::max(detail::BinaryExponent(static_cast<double>(sd)), -1022) : 0;
  }
  const auto at = [&](int32_t i) {
    return Centered ? (xs[i] - shift) / sx
                    : detail::TimesPowerOfTwo(detail::TimesPowerOfTwo(xs[i], -px) - shift, -q);
  };
  const int32_t nc = nOrder + 1;
  TMatrix A(nullptr);
  A.Resize(nc, n);
  TVector b(nullptr), c(nullptr), s(nullptr);
  b.Resize(n);
  c.Resize(nc);
  s.Resize(nc);
  std::vector<double> t(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) {
    const double u = t[static_cast<size_t>(i)] = at(i);
    double p = 1;
    for (int32_t j = 1; j <= nOrder; ++j) {
      p *= u;
      A.SetVal(j, i + 1, p);
    }
    A.SetVal(nc, i + 1, 1.0);
    b.Data()[i] = ys[i] - my;
  }
  const bool ok = SVDSolve(&A, &b, &c, &s, NearSingular);
  const double* cf = c.Data();
  // The residuals in long double, whose range holds their squares and whose
  // digits keep the cancelling terms of the powers; SST about the mean of y.
  long double Sres = 0;
  for (int32_t i = 0; i < n; ++i) {
    const long double u = t[static_cast<size_t>(i)];
    long double f = cf[nc - 1], p = 1;
    for (int32_t j = 1; j <= nOrder; ++j) {
      p *= u;
      f += cf[j - 1] * p;
    }
    const long double e = static_cast<long double>(ys[i] - my) - f;
    Sres += e * e;
  }
  const int32_t df = n - nOrder - 1;
  const double se = df > 0 ? static_cast<double>(std::sqrt(Sres / df)) : 0.0;
  // The outputs' storage first: a lack of it changes none of them.
  if (kArray.size() < static_cast<size_t>(nc)) kArray.resize(static_cast<size_t>(nc), 0.0);
  if (Alpha) Alpha->reserve(static_cast<size_t>(nc));
  FitQual = FitQuality(Sres, FSums->XY.Syy);
  auto sig = [&](long double cj, long double sj) {
    if (se == 0 || !(sj > 0)) return 0.0;
    const double tv = static_cast<double>(cj / se / sj);
    return 2 * (1 - tDistriIntegral(std::fabs(tv), df));
  };
  bool finite = true;
  if (Centered) {
    // kArray[j] = cf_j / sx^j without forming sx^j, which leaves the double
    // range for data far from 1: sx = m 2^e with m in [0.5, 1), m^j in long
    // double.
    int e = 0;
    const long double m = std::frexp(static_cast<long double>(sx), &e);
    long double mj = 1;
    for (int32_t j = 1; j <= nOrder; ++j) {
      mj *= m;
      const int64_t power = std::clamp<int64_t>(-int64_t{e} * j, -40000, 40000);
      kArray[static_cast<size_t>(j)] = static_cast<double>(std::ldexp(cf[j - 1] / mj, static_cast<int>(power)));
    }
    kArray[0] = cf[nc - 1] + my;
    XShift = shift;
    if (Alpha) {
      Alpha->assign(static_cast<size_t>(nc), 0.0);
      for (int32_t j = 1; j <= nOrder; ++j) (*Alpha)[static_cast<size_t>(j)] = sig(cf[j - 1], s.Data()[j - 1]);
      (*Alpha)[0] = sig(cf[nc - 1], s.Data()[nc - 1]);
    }
  } else {
    // M (nc x nc, row k, column j): the coefficient of u^k in t^j = (r u +
    // d)^j, r = 2^-q and d = -shift 2^-q; the coefficients in u are a = M b
    // with b_j those in t (b_0 with the mean of y).
    const long double r = std::ldexp(1.0L, -q), d = -std::ldexp(static_cast<long double>(shift), -q);
    std::vector<Ext> M(static_cast<size_t>(nc) * nc, 0.0L);
    auto Mk = [&](int32_t k, int32_t j) -> Ext& { return M[static_cast<size_t>(k) * nc + j]; };
    Mk(0, 0) = 1;
    for (int32_t j = 1; j < nc; ++j)
      for (int32_t k = j; k >= 0; --k) Mk(k, j) = (k > 0 ? r * Mk(k - 1, j - 1) : 0.0L) + d * Mk(k, j - 1);
    std::vector<Ext> bj(static_cast<size_t>(nc));
    bj[0] = static_cast<Ext>(cf[nc - 1]) + my;
    for (int32_t j = 1; j < nc; ++j) bj[static_cast<size_t>(j)] = cf[j - 1];
    std::vector<Ext> a(static_cast<size_t>(nc), 0.0L);
    for (int32_t k = 0; k < nc; ++k)
      for (int32_t j = k; j < nc; ++j) a[static_cast<size_t>(k)] += Mk(k, j) * bj[static_cast<size_t>(j)];
    for (int32_t k = 0; k < nc; ++k) {
      const double v = static_cast<double>(std::ldexp(a[static_cast<size_t>(k)], -px * k));
      kArray[static_cast<size_t>(k)] = v;
      finite = finite && std::isfinite(v);
    }
    // Rounded to doubles, these coefficients move a fitted value by up to
    // eps/2 sum |a_k| |u|^k (and its evaluation in double by as much again):
    // where that passes 2^-26 of the spread of y, the raw powers cannot
    // carry the fit, which is then reported NearSingular.
    long double worst = 0, ybig = 0;
    for (int32_t i = 0; i < n; ++i) {
      const long double u = std::fabs(detail::TimesPowerOfTwo(xs[i], -px));
      long double sum = 0, p = 1;
      for (int32_t k = 0; k < nc; ++k, p *= u) sum += std::fabs(a[static_cast<size_t>(k)]) * p;
      worst = std::max(worst, sum);
      ybig = std::max(ybig, static_cast<long double>(std::fabs(ys[i])));
    }
    const long double spread = std::sqrt(FSums->XY.Syy / n);
    if (worst * 0x1p-52L > 0x1p-26L * spread + 0x1p-50L * ybig) NearSingular = true;
    if (Alpha) {
      // The significances of the coefficients of u^k (those of x^k: the
      // scale cancels), from the covariance factors of the design in t, C
      // = (A^T A)^-1, carried over: M C M^T.
      Alpha->assign(static_cast<size_t>(nc), 0.0);
      std::vector<Ext> C(static_cast<size_t>(nc) * nc, 0.0L);
      for (int32_t i = 0; i < n; ++i) {
        Ext pw[64];
        const int32_t m = std::min(nc, 64);
        Ext p = 1;
        for (int32_t j = 0; j < m; ++j, p *= t[static_cast<size_t>(i)]) pw[j] = p;
        for (int32_t j = 0; j < m; ++j)
          for (int32_t l = 0; l < m; ++l) C[static_cast<size_t>(j) * nc + l] += pw[j] * pw[l];
      }
      if (nc <= 64 && InvertInPlace(C, nc))
        for (int32_t k = 0; k < nc; ++k) {
          Ext v = 0;
          for (int32_t j = k; j < nc; ++j)
            for (int32_t l = k; l < nc; ++l) v += Mk(k, j) * Mk(k, l) * C[static_cast<size_t>(j) * nc + l];
          (*Alpha)[static_cast<size_t>(k)] = sig(a[static_cast<size_t>(k)], v > 0 ? std::sqrt(v) : 0.0L);
        }
    }
  }
  return ok && finite && !detail::StepAborted();
}

bool TCurveFit::CalcPolyFit(int32_t nOrder, TDoubleArray& kArray, TDoubleArray& Alpha, double& FitQual,
                            bool& NearSingular) {
  return detail::Entry<detail::TClearingCallWatch>(detail::Math2NoMemory("CalcPolyFit"), [&] {
    double shift = 0;
    return PolyFit(false, nOrder, kArray, &Alpha, shift, FitQual, NearSingular);
  });
}

bool TCurveFit::CalcPolyFit(int32_t nOrder, TDoubleArray& kArray, double& FitQual, bool& NearSingular) {
  return detail::Entry<detail::TClearingCallWatch>(detail::Math2NoMemory("CalcPolyFit"), [&] {
    double shift = 0;
    return PolyFit(false, nOrder, kArray, nullptr, shift, FitQual, NearSingular);
  });
}

bool TCurveFit::CalcCenteredPolyFit(int32_t nOrder, TDoubleArray& kArray, TDoubleArray& alpha, double& XShift,
                                    double& FitQual, bool& NearSingular) {
  return detail::Entry<detail::TClearingCallWatch>(detail::Math2NoMemory("CalcCenteredPolyFit"), [&] {
    return PolyFit(true, nOrder, kArray, &alpha, XShift, FitQual, NearSingular);
  });
}

bool TCurveFit::CalcCenteredPolyFit(int32_t nOrder, TDoubleArray& kArray, double& XShift, double& FitQual,
                                    bool& NearSingular) {
  return detail::Entry<detail::TClearingCallWatch>(detail::Math2NoMemory("CalcCenteredPolyFit"), [&] {
    return PolyFit(true, nOrder, kArray, nullptr, XShift, FitQual, NearSingular);
  });
}

// ---- transformed fits ----

void TCurveFit::CheckTransformed(const char* Name, int32_t MinN, uint8_t Forbidden) const {
  if (FNumData < MinN) throw EQELMath2Error(std::string(Name) + ": not enough data points");
  const uint8_t bad = FErrIndic & Forbidden;
  if (bad & Bit(cfeXLE0)) throw EQELMath2Error(std::string(Name) + ": x must be positive");
  if (bad & Bit(cfeYLE0)) throw EQELMath2Error(std::string(Name) + ": y must be positive");
  if (bad & Bit(cfeXEQ0)) throw EQELMath2Error(std::string(Name) + ": x must not be zero");
  if (bad & Bit(cfeYEQ0)) throw EQELMath2Error(std::string(Name) + ": y must not be zero");
}

namespace {

// The values a transformed fit works on.
enum TTransform : uint8_t { tfPlain, tfReciprocal, tfLn };

// Transformed values f(w_i) held as Ref + Dev_i: Ref = f(c) in long double,
// c the value nearest the mean of w, and Dev_i = f(w_i) - f(c) from w_i - c
// (ln w - ln c = log1p((w - c) / c), 1/w - 1/c = (c - w) / (w c)).  ln x
// and 1/x of data at an offset vary in their last few digits, which the
// rounded values lose (ln x of x near 1.7e9 keeps 4 digits of a spread of
// 0.1); the deviations keep them.
struct TCentred {
  Ext Ref = 0;
  std::vector<double> Dev;
};

TCentred Centred(const double* w, int32_t n, TTransform t) {
  const Ext mean = detail::MomentsOf<2>(w, n).Mean();
  double c = w[0];
  for (int32_t i = 1; i < n; ++i)
    if (std::fabs(w[i] - mean) < std::fabs(c - mean)) c = w[i];
  TCentred out;
  out.Ref = t == tfLn ? std::log(static_cast<Ext>(c)) : t == tfReciprocal ? 1 / static_cast<Ext>(c) : c;
  out.Dev.resize(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) {
    const Ext d = static_cast<Ext>(w[i]) - c;
    out.Dev[static_cast<size_t>(i)] = static_cast<double>(t == tfLn ? std::log1p(d / c)
                                                          : t == tfReciprocal ? -d / (static_cast<Ext>(w[i]) * c)
                                                                              : d);
  }
  return out;
}

detail::TCoMoments CoMoments(const std::vector<double>& u, const std::vector<double>& v) {
  return detail::CoMomentsOf(
      static_cast<int64_t>(u.size()), [&u](int64_t i) { return u[i]; }, [&v](int64_t i) { return v[i]; });
}

// The least-squares line v = a + b u of centred transformed values; r2 its
// r^2.
void LineOf(const char* Name, const TCentred& u, const TCentred& v, Ext& a, double& b, double& r2) {
  const detail::TCoMoments m = CoMoments(u.Dev, v.Dev);
  double d;
  if (!LineOf(m, b, d, r2)) throw EQELMath2Error(std::string(Name) + ": singular system");
  a = (v.Ref + (m.MeanY() - m.Slope() * m.MeanX())) - m.Slope() * u.Ref;
}

// The least-squares plane v = a + b1 u1 + b2 u2; r2 its R^2 from the
// centred residuals.
void PlaneOf(const char* Name, const std::vector<double>& u1, const std::vector<double>& u2,
             const std::vector<double>& v, Ext& a, double& b1, double& b2, double& r2) {
  const detail::TCoMoments m12 = CoMoments(u1, u2), m1v = CoMoments(u1, v), m2v = CoMoments(u2, v);
  const Ext S11 = m12.Sxx, S22 = m12.Syy, S12 = m12.Sxy, S1v = m1v.Sxy, S2v = m2v.Sxy, Svv = m1v.Syy;
  const Ext m1 = m12.MeanX(), m2 = m12.MeanY(), mv = m1v.MeanY();
  const Ext det = S11 * S22 - S12 * S12;
  if (!(S11 > 0) || !(S22 > 0) || !(det > 1e-12L * S11 * S22))
    throw EQELMath2Error(std::string(Name) + ": singular system");
  const Ext c1 = (S1v * S22 - S2v * S12) / det, c2 = (S2v * S11 - S1v * S12) / det;
  b1 = static_cast<double>(c1);
  b2 = static_cast<double>(c2);
  a = mv - c1 * m1 - c2 * m2;
  Ext sse = 0;
  for (size_t i = 0; i < v.size(); ++i) {
    const Ext e = (v[i] - mv) - c1 * (u1[i] - m1) - c2 * (u2[i] - m2);
    sse += e * e;
  }
  r2 = FitQuality(sse, Svv);
}

}  // namespace

void TCurveFit::CalcReciLinFit(double& k0, double& k1, double& FitQual) const {
  detail::Entry(detail::Math2NoMemory("CalcReciLinFit"), [&] {
    k0 = k1 = FitQual = 0;
    CheckTransformed("CalcReciLinFit", 2, Bit(cfeYEQ0));
    const double *xs = FData->Column(1).data(), *ys = FData->Column(2).data();
    Ext a;
    LineOf("CalcReciLinFit", Centred(xs, FNumData, tfPlain), Centred(ys, FNumData, tfReciprocal), a, k1, FitQual);
    k0 = static_cast<double>(a);
  });
}

void TCurveFit::CalcHyperbolFit(double& k0, double& k1, double& FitQual) const {
  detail::Entry(detail::Math2NoMemory("CalcHyperbolFit"), [&] {
    k0 = k1 = FitQual = 0;
    CheckTransformed("CalcHyperbolFit", 2, Bit(cfeXEQ0));
    const double *xs = FData->Column(1).data(), *ys = FData->Column(2).data();
    Ext a;
    LineOf("CalcHyperbolFit", Centred(xs, FNumData, tfReciprocal), Centred(ys, FNumData, tfPlain), a, k1, FitQual);
    k0 = static_cast<double>(a);
  });
}

void TCurveFit::CalcReciHyperbolFit(double& k0, double& k1, double& FitQual) const {
  detail::Entry(detail::Math2NoMemory("CalcReciHyperbolFit"), [&] {
    k0 = k1 = FitQual = 0;
    CheckTransformed("CalcReciHyperbolFit", 2, Bit(cfeXEQ0) | Bit(cfeYEQ0));
    const double *xs = FData->Column(1).data(), *ys = FData->Column(2).data();
    Ext a;
    LineOf("CalcReciHyperbolFit", Centred(xs, FNumData, tfReciprocal), Centred(ys, FNumData, tfReciprocal), a, k1, FitQual);
    k0 = static_cast<double>(a);
  });
}

void TCurveFit::CalcLogFit(double& k0, double& k1, double& FitQual) const {
  detail::Entry(detail::Math2NoMemory("CalcLogFit"), [&] {
    k0 = k1 = FitQual = 0;
    CheckTransformed("CalcLogFit", 2, Bit(cfeXLE0));
    const double *xs = FData->Column(1).data(), *ys = FData->Column(2).data();
    Ext a;
    LineOf("CalcLogFit", Centred(xs, FNumData, tfLn), Centred(ys, FNumData, tfPlain), a, k1, FitQual);
    k0 = static_cast<double>(a);
  });
}

void TCurveFit::CalcReciLogFit(double& k0, double& k1, double& FitQual) const {
  detail::Entry(detail::Math2NoMemory("CalcReciLogFit"), [&] {
    k0 = k1 = FitQual = 0;
    CheckTransformed("CalcReciLogFit", 2, Bit(cfeXLE0) | Bit(cfeYEQ0));
    const double *xs = FData->Column(1).data(), *ys = FData->Column(2).data();
    Ext a;
    LineOf("CalcReciLogFit", Centred(xs, FNumData, tfLn), Centred(ys, FNumData, tfReciprocal), a, k1, FitQual);
    k0 = static_cast<double>(a);
  });
}

void TCurveFit::CalcPowerFit(double& k0, double& k1, double& FitQual) const {
  detail::Entry(detail::Math2NoMemory("CalcPowerFit"), [&] {
    k0 = k1 = FitQual = 0;
    CheckTransformed("CalcPowerFit", 2, Bit(cfeXLE0) | Bit(cfeYLE0));
    const double *xs = FData->Column(1).data(), *ys = FData->Column(2).data();
    Ext a;
    LineOf("CalcPowerFit", Centred(xs, FNumData, tfLn), Centred(ys, FNumData, tfLn), a, k1, FitQual);
    k0 = static_cast<double>(std::exp(a));
  });
}

void TCurveFit::CalcExponentialFit(double& k0, double& k1, double& FitQual) const {
  detail::Entry(detail::Math2NoMemory("CalcExponentialFit"), [&] {
    k0 = k1 = FitQual = 0;
    CheckTransformed("CalcExponentialFit", 2, Bit(cfeYLE0));
    const double *xs = FData->Column(1).data(), *ys = FData->Column(2).data();
    Ext a;
    LineOf("CalcExponentialFit", Centred(xs, FNumData, tfPlain), Centred(ys, FNumData, tfLn), a, k1, FitQual);
    k0 = static_cast<double>(std::exp(a));
  });
}

void TCurveFit::CalcGaussFit(double& k0, double& k1, double& k2, double& FitQual) const {
  detail::Entry(detail::Math2NoMemory("CalcGaussFit"), [&] {
    k0 = k1 = k2 = FitQual = 0;
    CheckTransformed("CalcGaussFit", 3, Bit(cfeYLE0));
    // ln y on t and t^2, t = (x - mean x) / s with s the power of two of the
    // spread: x and x^2 of data far from 0 are nearly collinear, t and t^2
    // are not, and t^2 stays in range at any scale.
    const double* xs = FData->Column(1).data();
    const double mx = static_cast<double>(FSums->XY.MeanX());
    const double sd = static_cast<double>(std::sqrt(FSums->XY.Sxx / FNumData));
    const int e = sd > 0 && sd <= DBL_MAX ? detail::BinaryExponent(sd) : 0;
    std::vector<double> t(xs, xs + FNumData), tt(static_cast<size_t>(FNumData));
    for (size_t i = 0; i < t.size(); ++i) {
      t[i] = detail::TimesPowerOfTwo(t[i] - mx, -e);
      tt[i] = t[i] * t[i];
    }
    Ext a;
    double b, c;
    const TCentred lny = Centred(FData->Column(2).data(), FNumData, tfLn);
    PlaneOf("CalcGaussFit", t, tt, lny.Dev, a, b, c, FitQual);
    a += lny.Ref;
    if (!(c < 0)) {
      FitQual = 0;
      throw EQELMath2Error("CalcGaussFit: data are not bell-shaped");
    }
    k1 = mx + detail::TimesPowerOfTwo(-b / (2 * c), e);
    k2 = detail::TimesPowerOfTwo(std::sqrt(-1 / (2 * c)), e);
    k0 = static_cast<double>(std::exp(a - static_cast<Ext>(b) * b / (4 * c)));
  });
}

void TCurveFit::CalcHoerlFit(double& k0, double& k1, double& k2, double& FitQual) const {
  detail::Entry(detail::Math2NoMemory("CalcHoerlFit"), [&] {
    k0 = k1 = k2 = FitQual = 0;
    CheckTransformed("CalcHoerlFit", 3, Bit(cfeXLE0) | Bit(cfeYLE0));
    const double *xs = FData->Column(1).data(), *ys = FData->Column(2).data();
    Ext a;
    double b1, b2;
    const TCentred u1 = Centred(xs, FNumData, tfPlain), u2 = Centred(xs, FNumData, tfLn),
                   v = Centred(ys, FNumData, tfLn);
    PlaneOf("CalcHoerlFit", u1.Dev, u2.Dev, v.Dev, a, b1, b2, FitQual);
    a += v.Ref - b1 * u1.Ref - b2 * u2.Ref;
    k0 = static_cast<double>(std::exp(a));
    k1 = std::exp(b1);
    k2 = b2;
  });
}

}  // namespace qel
