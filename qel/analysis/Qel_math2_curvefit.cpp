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
#include "qel/core/Qel_univconst.h"
#include "qel/numerics/Qel_math1.h"
#include "qel/numerics/detail/Abort.h"

namespace qel {

namespace {

constexpr long double M = uc_MaxReal;  // stands for the reciprocal of a value near zero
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

TCurveFit::TCurveFit(TComponent* AOwner) : TComponent(AOwner), FData(std::make_unique<TMatrix>(nullptr)) {
  FData->Resize(2, GrowStep);
  Init();
}

TCurveFit::~TCurveFit() = default;

void TCurveFit::ResetSums() {
  sumx = sumy = sumxq = sumyq = sumDiff = SumDiffq = sumxy = sumx2y = sumxy2 = sumx3 = sumy3 = sumx4 = sumy4 = 0;
  sum1byy = sum1byxy = sum1byyq = sumxbyy = sumybyx = sum1byx = sum1byxq = 0;
  sumlnx = sumlnxlny = sumlnxq = sumylny = sumylnx = sumxlnx = sumlnxbyy = sumlnybyx = 0;
  sumlny = sumlnyq = sumxlny = sumxqlny = sumyqlnx = 0;
  FNumData = 0;
  FMinX = FMinY = DBL_MAX;
  FMaxX = FMaxY = -DBL_MAX;
  FErrIndic = 0;
}

void TCurveFit::Init() {
  ResetSums();
  FPSplineFQ = 0;
  FData->Fill(0.0);
  Invalidate();
}

namespace {

template <bool Remove>
inline void Acc(long double& Sum, long double Term) {
  if constexpr (Remove)
    Sum -= Term;
  else
    Sum += Term;
}

}  // namespace

// Adds (or, with Remove, takes away) exactly the terms of one pair.
template <bool Remove>
void TCurveFit::AdjustSums(double x, double y) {
  const Ext X = x, Y = y, D = X - Y;
  if constexpr (!Remove) {
    if (x < FMinX) FMinX = x;
    if (y < FMinY) FMinY = y;
    if (x > FMaxX) FMaxX = x;
    if (y > FMaxY) FMaxY = y;
    FErrIndic |= PairFlags(x, y);
  }
  Acc<Remove>(sumx, X);
  Acc<Remove>(sumy, Y);
  Acc<Remove>(sumxq, X * X);
  Acc<Remove>(sumyq, Y * Y);
  Acc<Remove>(sumDiff, D);
  Acc<Remove>(SumDiffq, D * D);
  Acc<Remove>(sumxy, X * Y);
  Acc<Remove>(sumx2y, X * X * Y);
  Acc<Remove>(sumxy2, X * Y * Y);
  Acc<Remove>(sumx3, X * X * X);
  Acc<Remove>(sumy3, Y * Y * Y);
  Acc<Remove>(sumx4, X * X * X * X);
  Acc<Remove>(sumy4, Y * Y * Y * Y);
  const bool x0 = NearZero(x), y0 = NearZero(y);
  if (y0) {
    Acc<Remove>(sum1byy, M);
    Acc<Remove>(sum1byyq, M * M);
    Acc<Remove>(sumxbyy, M * X);
    Acc<Remove>(sum1byxy, (x0 ? M : M / X));
  } else {
    Acc<Remove>(sum1byy, 1.0L / Y);
    Acc<Remove>(sum1byyq, 1.0L / (Y * Y));
    Acc<Remove>(sumxbyy, X / Y);
    Acc<Remove>(sum1byxy, (x0 ? M / Y : 1.0L / X / Y));
  }
  if (x0) {
    Acc<Remove>(sum1byx, M);
    Acc<Remove>(sum1byxq, M * M);
    Acc<Remove>(sumybyx, M * Y);
  } else {
    Acc<Remove>(sum1byx, 1.0L / X);
    Acc<Remove>(sum1byxq, 1.0L / (X * X));
    Acc<Remove>(sumybyx, Y / X);
  }
  Ext lnx = 0, lny = 0;
  if (x > 0) lnx = std::log(X);
  if (y > 0) lny = std::log(Y);
  if (x > 0) {
    Acc<Remove>(sumlnx, lnx);
    Acc<Remove>(sumlnxq, lnx * lnx);
    Acc<Remove>(sumylnx, Y * lnx);
    Acc<Remove>(sumxlnx, X * lnx);
    Acc<Remove>(sumyqlnx, Y * Y * lnx);
    if (y != 0) Acc<Remove>(sumlnxbyy, lnx / Y);
    if (y > 0) Acc<Remove>(sumlnxlny, lnx * lny);
  }
  if (y > 0) {
    Acc<Remove>(sumlny, lny);
    Acc<Remove>(sumylny, Y * lny);
    Acc<Remove>(sumlnyq, lny * lny);
    Acc<Remove>(sumxlny, X * lny);
    Acc<Remove>(sumxqlny, X * X * lny);
    if (x != 0) Acc<Remove>(sumlnybyx, lny / X);
  }
}
template void TCurveFit::AdjustSums<false>(double x, double y);
template void TCurveFit::AdjustSums<true>(double x, double y);

int32_t TCurveFit::EnterStatValue(double x, double y) {
  if (!std::isfinite(x) || !std::isfinite(y)) return FNumData;
  const int32_t rows = FData->NrOfRows();
  if (rows <= FNumData) {
    // Steps of 1000 rows, or the rows it has once that is more, so that many
    // pairs cost linear time.
    const int64_t grow = std::max<int64_t>(GrowStep, int64_t{rows} / GrowStep * GrowStep);
    FData->Resize(2, static_cast<int32_t>(std::min<int64_t>(int64_t{rows} + grow, INT32_MAX)));
  }
  AdjustSums<false>(x, y);
  ++FNumData;
  FData->SetVal(1, FNumData, x);
  FData->SetVal(2, FNumData, y);
  Invalidate();
  return FNumData;
}

void TCurveFit::RecomputeExtremes() {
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
}

void TCurveFit::RemoveStatValue(int32_t ix) {
  Invalidate();
  if (ix < 1 || ix > FNumData) return;
  const double x = FData->GetVal(1, ix), y = FData->GetVal(2, ix);
  for (int32_t r = ix; r < FNumData; ++r) {
    FData->SetVal(1, r, FData->GetVal(1, r + 1));
    FData->SetVal(2, r, FData->GetVal(2, r + 1));
  }
  FData->SetVal(1, FNumData, 0.0);
  FData->SetVal(2, FNumData, 0.0);
  if (NearZero(x) || NearZero(y)) {
    // Taking the 1.7e38 substitutes away again would leave nothing of the
    // other terms of those sums: sum the remaining pairs afresh.
    const int32_t n = FNumData - 1;
    ResetSums();
    for (int32_t r = 1; r <= n; ++r) AdjustSums<false>(FData->GetVal(1, r), FData->GetVal(2, r));
    FNumData = n;
  } else {
    AdjustSums<true>(x, y);
    --FNumData;
  }
  RecomputeExtremes();
}

void TCurveFit::FlipXY() {
  std::swap(FMinX, FMinY);
  std::swap(FMaxX, FMaxY);
  std::swap(sumx, sumy);
  std::swap(sumxq, sumyq);
  std::swap(sumx2y, sumxy2);
  std::swap(sumx3, sumy3);
  std::swap(sumx4, sumy4);
  std::swap(sum1byy, sum1byx);
  std::swap(sum1byyq, sum1byxq);
  std::swap(sumxbyy, sumybyx);
  std::swap(sumlnx, sumlny);
  std::swap(sumlnxq, sumlnyq);
  std::swap(sumylnx, sumxlny);
  std::swap(sumxlnx, sumylny);
  std::swap(sumlnxbyy, sumlnybyx);
  std::swap(sumxqlny, sumyqlnx);
  sumDiff = -sumDiff;
  // The x bits (0, 2) and the y bits (1, 3) change places.
  FErrIndic = static_cast<TCurveFitErrors>(((FErrIndic & 0x5u) << 1) | ((FErrIndic & 0xAu) >> 1));
  FData->ExchangeColumns(1, 2);
  // The rank counts and splines describe y against x.
  Invalidate();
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

// ---- statistics from the sums ----

namespace {

double StdDevOf(long double sum, long double sumq, int32_t n) {
  if (n < 3) return 0;
  return std::sqrt(std::fabs(static_cast<double>((sumq - sum * sum / n) / (n - 1))));
}

}  // namespace

double TCurveFit::MeanX() const { return FNumData > 0 ? static_cast<double>(sumx / FNumData) : 0.0; }
double TCurveFit::MeanY() const { return FNumData > 0 ? static_cast<double>(sumy / FNumData) : 0.0; }
double TCurveFit::MeanDiff() const { return FNumData > 0 ? static_cast<double>(sumDiff / FNumData) : 0.0; }
double TCurveFit::StdDevX() const { return StdDevOf(sumx, sumxq, FNumData); }
double TCurveFit::StdDevY() const { return StdDevOf(sumy, sumyq, FNumData); }
double TCurveFit::StdDevDiff() const { return StdDevOf(sumDiff, SumDiffq, FNumData); }

double TCurveFit::CorrCoeff() const {
  const int32_t n = FNumData;
  if (n <= 2 || sumxq <= 0 || sumyq <= 0) return 0;
  const double dx = static_cast<double>(sumxq - sumx * sumx / n);
  const double dy = static_cast<double>(sumyq - sumy * sumy / n);
  if (dx == 0 || dy == 0) return 0;
  return static_cast<double>((sumxy - sumx * sumy / n) / std::sqrt(std::fabs(dx * dy)));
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
  double s = 0, k = 0;
  if (FNumData > 0) FData->SkewKurtSample(1, 1, 1, FNumData, s, k);
  return s;
}
double TCurveFit::SkewnessY() const {
  double s = 0, k = 0;
  if (FNumData > 0) FData->SkewKurtSample(2, 1, 2, FNumData, s, k);
  return s;
}
double TCurveFit::KurtosisX() const {
  double s = 0, k = 0;
  if (FNumData > 0) FData->SkewKurtSample(1, 1, 1, FNumData, s, k);
  return k;
}
double TCurveFit::KurtosisY() const {
  double s = 0, k = 0;
  if (FNumData > 0) FData->SkewKurtSample(2, 1, 2, FNumData, s, k);
  return k;
}

double TCurveFit::PercentileX(double prob) const {
  return FNumData > 0 ? FData->Percentile(prob, 1, 1, 1, FNumData) : 0.0;
}
double TCurveFit::PercentileY(double prob) const {
  return FNumData > 0 ? FData->Percentile(prob, 2, 1, 2, FNumData) : 0.0;
}
bool TCurveFit::QuartilesX(double& q1, double& q2, double& q3) const {
  q1 = q2 = q3 = 0;
  return FNumData > 0 && FData->Quartiles(1, 1, 1, FNumData, q1, q2, q3);
}
bool TCurveFit::QuartilesY(double& q1, double& q2, double& q3) const {
  q1 = q2 = q3 = 0;
  return FNumData > 0 && FData->Quartiles(2, 1, 2, FNumData, q1, q2, q3);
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
double TCurveFit::MeanAngleX() const { return CalcMeanDegrees(1); }
double TCurveFit::MeanAngleY() const { return CalcMeanDegrees(2); }

// ---- line, parabola, circle, analysis of variance ----

void TCurveFit::CalcLinFit(double& k, double& d, double& FitQual) const {
  k = d = FitQual = 0;
  const int32_t n = FNumData;
  if (n < 2) throw EQELMath2Error("CalcLinFit: not enough data points");
  double mx, my, var;
  FData->MeanVar(1, 1, 1, n, mx, var);
  FData->MeanVar(2, 1, 2, n, my, var);
  const double* xs = FData->Column(1).data();
  const double* ys = FData->Column(2).data();
  double Su = 0, Sv = 0, Suu = 0, Svv = 0, Suv = 0;
  for (int32_t i = 0; i < n; ++i) {
    const double u = xs[i] - mx, v = ys[i] - my;
    Su += u;
    Sv += v;
    Suu += u * u;
    Svv += v * v;
    Suv += u * v;
  }
  const double D = n * Suu - Su * Su;
  if (D == 0) throw EQELMath2Error("CalcLinFit: slope is infinite");
  k = (n * Suv - Su * Sv) / D;
  d = (Suu * Sv - Su * Suv) / D - k * mx + my;
  const double Q = Svv - Sv * Sv / n;
  FitQual = Q == 0 ? 1.0 : (d * Sv + k * Suv - Sv * Sv / n) / Q;
}

void TCurveFit::CalcParabolFit(double& k0, double& k1, double& k2, double& FitQual) const {
  k0 = k1 = k2 = FitQual = 0;
  const int32_t n = FNumData;
  if (n < 3) throw EQELMath2Error("CalcParabolFit: not enough data points");
  double mx, my, var;
  FData->MeanVar(1, 1, 1, n, mx, var);
  FData->MeanVar(2, 1, 2, n, my, var);
  const double* xs = FData->Column(1).data();
  const double* ys = FData->Column(2).data();
  double Su = 0, Sv = 0, Suu = 0, Svv = 0, Suv = 0, Su2v = 0, Su3 = 0, Su4 = 0;
  for (int32_t i = 0; i < n; ++i) {
    const double u = xs[i] - mx, v = ys[i] - my, uu = u * u;
    Su += u;
    Sv += v;
    Suu += uu;
    Svv += v * v;
    Suv += u * v;
    Su2v += uu * v;
    Su3 += uu * u;
    Su4 += uu * uu;
  }
  const double A = n * Suu - Su * Su, B = n * Su2v - Suu * Sv, C = n * Su3 - Su * Suu, Dd = n * Suv - Su * Sv,
               E = n * Su4 - Suu * Suu;
  const double den = A * E - C * C;
  const double c2 = den == 0 ? 0.0 : (A * B - C * Dd) / den;
  const double c1 = A == 0 ? 0.0 : (Dd - C * c2) / A;
  const double c0 = (Sv - c1 * Su - c2 * Suu) / n;
  k2 = c2;
  k1 = c1 - 2 * c2 * mx;
  k0 = mx * mx * c2 + c0 - c1 * mx + my;
  const double Q = Svv - Sv * Sv / n;
  FitQual = Q == 0 ? 1.0 : (c0 * Sv + c1 * Suv + c2 * Su2v - Sv * Sv / n) / Q;
}

void TCurveFit::CalcAnovaReg(int32_t NumVars, bool IncludeConst, int32_t& dfreg, int32_t& dfres, int32_t& dftotal,
                             double& SSE, double& SSR, double& SST, double& MSE, double& MSR, double& F) const {
  const int32_t n = FNumData;
  dfreg = NumVars;
  Ext m = 0;
  if (IncludeConst) {
    dftotal = n - 1;
    m = n > 0 ? sumx / n : 0;
  } else {
    dftotal = n;
  }
  dfres = dftotal - dfreg;
  SSE = static_cast<double>(SumDiffq);
  SSR = static_cast<double>(sumyq - 2 * m * sumy + n * m * m);
  SST = static_cast<double>(sumxq - 2 * m * sumx + n * m * m);
  MSE = dfres > 0 ? SSE / dfres : 0.0;
  MSR = dfreg > 0 ? SSR / dfreg : 0.0;
  F = MSR == 0 ? 0.0 : MSE == 0 ? 1e10 : MSR / MSE;
}

double TCurveFit::AnovaRegPValue(int32_t NumVars, bool IncludeConst) const {
  int32_t dfreg, dfres, dftotal;
  double SSE, SSR, SST, MSE, MSR, F;
  CalcAnovaReg(NumVars, IncludeConst, dfreg, dfres, dftotal, SSE, SSR, SST, MSE, MSR, F);
  if (dfreg <= 0 || dfres <= 0) return -1;
  return FDistriUpperTail(F, dfreg, dfres);
}

void TCurveFit::CalcCircleFit(double& r, double& dx, double& dy) const {
  r = dx = dy = 0;
  const int32_t n = FNumData;
  if (n < 3) throw EQELMath2Error("CalcCircleFit: not enough data points");
  const double a = static_cast<double>(n * sumxy - sumx * sumy);
  const double b = static_cast<double>((sumxq + sumyq) * sumy - n * (sumx2y + sumy3));
  const double c = static_cast<double>(sumy * sumy - n * sumyq);
  const double d = static_cast<double>((sumxq + sumyq) * sumx - n * (sumxy2 + sumx3));
  const double e = static_cast<double>(sumx * sumx - n * sumxq);
  const double D = c * e - a * a;
  // Collinear points make D vanish up to the rounding of the sums.
  if (D == 0 || std::fabs(D) <= 1e-14 * (std::fabs(c * e) + a * a))
    throw EQELMath2Error("CalcCircleFit: radius is infinite");
  dx = (a * b + c * d) / 2 / D;
  dy = (a * d + e * b) / 2 / D;
  r = std::sqrt(std::fabs(static_cast<double>(
      (sumxq + sumyq - 2 * (sumx * dx + sumy * dy) + n * (Ext(dx) * dx + Ext(dy) * dy)) / n)));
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
}

double TCurveFit::KruskalGamma() {
  if (!FKendallValid) BasicRankCounts();
  const int64_t s = FKendallConcord + FKendallDiscord;
  return s == 0 ? 0.0 : static_cast<double>(FKendallConcord - FKendallDiscord) / static_cast<double>(s);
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
}

// ---- polynomial fits ----

bool TCurveFit::PolyFit(bool Centered, int32_t nOrder, TDoubleArray& kArray, TDoubleArray* Alpha, double& XShift,
                        double& FitQual, bool& NearSingular) {
  const int32_t n = FNumData;
  if (nOrder < 1 || n <= nOrder) return false;
  const detail::TCallWatch watch(true);
  const double* xs = FData->Column(1).data();
  const double* ys = FData->Column(2).data();
  double my = 0, sx = 1, shift = 0;
  if (Centered) {
    double mx, varx, vary;
    FData->MeanVar(1, 1, 1, n, mx, varx);
    FData->MeanVar(2, 1, 2, n, my, vary);
    shift = XShift == 0 ? mx : XShift;
    sx = std::sqrt(varx);
    if (sx == 0) sx = 1;
  }
  const int32_t nc = nOrder + 1;
  TMatrix A(nullptr);
  A.Resize(nc, n);
  TVector b(nullptr), c(nullptr), s(nullptr);
  b.Resize(n);
  c.Resize(nc);
  s.Resize(nc);
  for (int32_t i = 0; i < n; ++i) {
    const double u = Centered ? (xs[i] - shift) / sx : xs[i];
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
  double Syy = 0, Sff = 0, Sy = 0, Sf = 0, Syf = 0, Sres = 0;
  for (int32_t i = 0; i < n; ++i) {
    const double u = Centered ? (xs[i] - shift) / sx : xs[i];
    double f = cf[nc - 1], p = 1;
    for (int32_t j = 1; j <= nOrder; ++j) {
      p *= u;
      f += cf[j - 1] * p;
    }
    const double y = ys[i] - my;
    Syy += y * y;
    Sff += f * f;
    Sy += y;
    Sf += f;
    Syf += y * f;
    Sres += (f - y) * (f - y);
  }
  const int32_t df = n - nOrder - 1;
  const double se = df > 0 ? std::sqrt(Sres / df) : 0.0;
  double r = 0;
  if (Syy > 0 && Sff > 0) {
    const double a = Syy - Sy * Sy / n, bb = Sff - Sf * Sf / n;
    if (a != 0 && bb != 0) r = (Syf - Sy * Sf / n) / std::sqrt(std::fabs(a * bb));
  }
  FitQual = r * r;
  if (kArray.size() < static_cast<size_t>(nc)) kArray.resize(static_cast<size_t>(nc), 0.0);
  double scale = 1;
  for (int32_t j = 1; j <= nOrder; ++j) {
    scale *= sx;
    kArray[static_cast<size_t>(j)] = cf[j - 1] / scale;
  }
  kArray[0] = cf[nc - 1] + my;
  if (Centered) XShift = shift;
  if (Alpha) {
    Alpha->assign(static_cast<size_t>(nc), 0.0);
    auto sig = [&](double cj, double sj) {
      if (se == 0 || sj == 0) return 0.0;
      const double t = cj / se / sj;
      return 2 * (1 - tDistriIntegral(std::fabs(t), df));
    };
    for (int32_t j = 1; j <= nOrder; ++j) (*Alpha)[static_cast<size_t>(j)] = sig(cf[j - 1], s.Data()[j - 1]);
    (*Alpha)[0] = sig(cf[nc - 1], s.Data()[nc - 1]);
  }
  return ok && !detail::StepAborted();
}

bool TCurveFit::CalcPolyFit(int32_t nOrder, TDoubleArray& kArray, TDoubleArray& Alpha, double& FitQual,
                            bool& NearSingular) {
  double shift = 0;
  return PolyFit(false, nOrder, kArray, &Alpha, shift, FitQual, NearSingular);
}

bool TCurveFit::CalcPolyFit(int32_t nOrder, TDoubleArray& kArray, double& FitQual, bool& NearSingular) {
  double shift = 0;
  return PolyFit(false, nOrder, kArray, nullptr, shift, FitQual, NearSingular);
}

bool TCurveFit::CalcCenteredPolyFit(int32_t nOrder, TDoubleArray& kArray, TDoubleArray& alpha, double& XShift,
                                    double& FitQual, bool& NearSingular) {
  return PolyFit(true, nOrder, kArray, &alpha, XShift, FitQual, NearSingular);
}

bool TCurveFit::CalcCenteredPolyFit(int32_t nOrder, TDoubleArray& kArray, double& XShift, double& FitQual,
                                    bool& NearSingular) {
  return PolyFit(true, nOrder, kArray, nullptr, XShift, FitQual, NearSingular);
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

using Ext = long double;

// The least-squares line v = a + b u from the sums; r2 its r^2.
void LineFromSums(const char* Name, Ext n, Ext su, Ext suu, Ext sv, Ext svv, Ext suv, double& a, double& b,
                  double& r2) {
  const Ext Suu = suu - su * su / n, Suv = suv - su * sv / n, Svv = svv - sv * sv / n;
  if (!(Suu > 1e-300L)) throw EQELMath2Error(std::string(Name) + ": singular system");
  const Ext slope = Suv / Suu;
  b = static_cast<double>(slope);
  a = static_cast<double>((sv - slope * su) / n);
  r2 = Svv > 0 ? static_cast<double>(Suv * Suv / (Suu * Svv)) : 1.0;
}

// v = a + b1 u1 + b2 u2 from the sums.
void PlaneFromSums(const char* Name, Ext n, Ext s1, Ext s2, Ext s11, Ext s22, Ext s12, Ext sv, Ext svv, Ext s1v,
                   Ext s2v, double& a, double& b1, double& b2, double& r2) {
  const Ext S11 = s11 - s1 * s1 / n, S22 = s22 - s2 * s2 / n, S12 = s12 - s1 * s2 / n;
  const Ext S1v = s1v - s1 * sv / n, S2v = s2v - s2 * sv / n, Svv = svv - sv * sv / n;
  const Ext det = S11 * S22 - S12 * S12;
  if (!(det > 1e-12L * S11 * S22) || !(S11 > 0) || !(S22 > 0))
    throw EQELMath2Error(std::string(Name) + ": singular system");
  const Ext c1 = (S1v * S22 - S2v * S12) / det, c2 = (S2v * S11 - S1v * S12) / det;
  b1 = static_cast<double>(c1);
  b2 = static_cast<double>(c2);
  a = static_cast<double>((sv - c1 * s1 - c2 * s2) / n);
  r2 = Svv > 0 ? static_cast<double>((c1 * S1v + c2 * S2v) / Svv) : 1.0;
}

}  // namespace

void TCurveFit::CalcReciLinFit(double& k0, double& k1, double& FitQual) const {
  k0 = k1 = FitQual = 0;
  CheckTransformed("CalcReciLinFit", 2, Bit(cfeYEQ0));
  LineFromSums("CalcReciLinFit", FNumData, sumx, sumxq, sum1byy, sum1byyq, sumxbyy, k0, k1, FitQual);
}

void TCurveFit::CalcHyperbolFit(double& k0, double& k1, double& FitQual) const {
  k0 = k1 = FitQual = 0;
  CheckTransformed("CalcHyperbolFit", 2, Bit(cfeXEQ0));
  LineFromSums("CalcHyperbolFit", FNumData, sum1byx, sum1byxq, sumy, sumyq, sumybyx, k0, k1, FitQual);
}

void TCurveFit::CalcReciHyperbolFit(double& k0, double& k1, double& FitQual) const {
  k0 = k1 = FitQual = 0;
  CheckTransformed("CalcReciHyperbolFit", 2, Bit(cfeXEQ0) | Bit(cfeYEQ0));
  LineFromSums("CalcReciHyperbolFit", FNumData, sum1byx, sum1byxq, sum1byy, sum1byyq, sum1byxy, k0, k1, FitQual);
}

void TCurveFit::CalcLogFit(double& k0, double& k1, double& FitQual) const {
  k0 = k1 = FitQual = 0;
  CheckTransformed("CalcLogFit", 2, Bit(cfeXLE0));
  LineFromSums("CalcLogFit", FNumData, sumlnx, sumlnxq, sumy, sumyq, sumylnx, k0, k1, FitQual);
}

void TCurveFit::CalcReciLogFit(double& k0, double& k1, double& FitQual) const {
  k0 = k1 = FitQual = 0;
  CheckTransformed("CalcReciLogFit", 2, Bit(cfeXLE0) | Bit(cfeYEQ0));
  LineFromSums("CalcReciLogFit", FNumData, sumlnx, sumlnxq, sum1byy, sum1byyq, sumlnxbyy, k0, k1, FitQual);
}

void TCurveFit::CalcPowerFit(double& k0, double& k1, double& FitQual) const {
  k0 = k1 = FitQual = 0;
  CheckTransformed("CalcPowerFit", 2, Bit(cfeXLE0) | Bit(cfeYLE0));
  double a;
  LineFromSums("CalcPowerFit", FNumData, sumlnx, sumlnxq, sumlny, sumlnyq, sumlnxlny, a, k1, FitQual);
  k0 = std::exp(a);
}

void TCurveFit::CalcExponentialFit(double& k0, double& k1, double& FitQual) const {
  k0 = k1 = FitQual = 0;
  CheckTransformed("CalcExponentialFit", 2, Bit(cfeYLE0));
  double a;
  LineFromSums("CalcExponentialFit", FNumData, sumx, sumxq, sumlny, sumlnyq, sumxlny, a, k1, FitQual);
  k0 = std::exp(a);
}

void TCurveFit::CalcGaussFit(double& k0, double& k1, double& k2, double& FitQual) const {
  k0 = k1 = k2 = FitQual = 0;
  CheckTransformed("CalcGaussFit", 3, Bit(cfeYLE0));
  double a, b, c, r2;
  PlaneFromSums("CalcGaussFit", FNumData, sumx, sumxq, sumxq, sumx4, sumx3, sumlny, sumlnyq, sumxlny, sumxqlny, a, b,
                c, r2);
  if (!(c < 0)) throw EQELMath2Error("CalcGaussFit: data are not bell-shaped");
  k1 = -b / (2 * c);
  k2 = std::sqrt(-1 / (2 * c));
  k0 = std::exp(a - b * b / (4 * c));
  FitQual = r2;
}

void TCurveFit::CalcHoerlFit(double& k0, double& k1, double& k2, double& FitQual) const {
  k0 = k1 = k2 = FitQual = 0;
  CheckTransformed("CalcHoerlFit", 3, Bit(cfeXLE0) | Bit(cfeYLE0));
  double a, b1, b2;
  PlaneFromSums("CalcHoerlFit", FNumData, sumx, sumlnx, sumxq, sumlnxq, sumxlnx, sumlny, sumlnyq, sumxlny, sumlnxlny,
                a, b1, b2, FitQual);
  k0 = std::exp(a);
  k1 = std::exp(b1);
  k2 = b2;
}

}  // namespace qel
