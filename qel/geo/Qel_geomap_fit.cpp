// TGeoMap: fitting the point models, adding, removing and restoring
// calibration points, and the quality measure.
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <utility>

#include "qel/analysis/Qel_math2.h"
#include "qel/geo/Qel_geomap.h"
#include "qel/numerics/Qel_matrix.h"
#include "qel/numerics/Qel_vector.h"
#include "qel/platform/System.h"

namespace qel {

namespace {

constexpr double Pi = std::numbers::pi;

// The least-squares fit of the model's terms of two variables (1, a, b, and
// with Quadratic a^2, a b, b^2) of point i (Var(i) gives a and b) to the two
// right-hand sides Rhs(i, 0) and Rhs(i, 1); a failed solve leaves its
// parameters at 0.  The terms are built from the variables' deviations from
// the middle of their range and the fit taken back to the terms of the
// variables themselves: raw terms at an offset agree with the constant (and
// a^2 with a) to many digits, and a raw solve lost condition times eps (UTM
// northings near 5e6 at 1 mm per pixel: pixels off by hundreds).  Where the
// system is rank-deficient, or has fewer rows than columns, the raw system
// is solved, whose minimum-norm solution is the one the model is defined by.
template <class VarFn, class RhsFn>
void SolveLeastSquares(int32_t n, bool Quadratic, const VarFn& Var, const RhsFn& Rhs, double* Out0, double* Out1) {
  const int32_t Cols = Quadratic ? 6 : 3;
  // A position or pixel that is not a number leaves the model undefined:
  // parameters that are not numbers either, so no pixel or position comes of it.
  for (int32_t i = 0; i < n; ++i)
    if (!std::isfinite(Var(i).first) || !std::isfinite(Var(i).second) || !std::isfinite(Rhs(i, 0)) ||
        !std::isfinite(Rhs(i, 1))) {
      std::fill(Out0, Out0 + Cols, std::numeric_limits<double>::quiet_NaN());
      std::fill(Out1, Out1 + Cols, std::numeric_limits<double>::quiet_NaN());
      return;
    }
  double lo[2] = {Var(0).first, Var(0).second}, hi[2] = {lo[0], lo[1]};
  for (int32_t i = 1; i < n; ++i) {
    const auto [a, b] = Var(i);
    lo[0] = std::min(lo[0], a), hi[0] = std::max(hi[0], a);
    lo[1] = std::min(lo[1], b), hi[1] = std::max(hi[1], b);
  }
  const double ca = lo[0] / 2 + hi[0] / 2, cb = lo[1] / 2 + hi[1] / 2;
  const auto terms = [Quadratic](double a, double b, double* t) {
    t[0] = 1, t[1] = a, t[2] = b;
    if (Quadratic) t[3] = a * a, t[4] = a * b, t[5] = b * b;
  };
  TMatrix raw(nullptr), centred(nullptr), work(nullptr);
  raw.Resize(Cols, n);
  centred.Resize(Cols, n);
  double t[6];
  for (int32_t i = 1; i <= n; ++i) {
    const auto [a, b] = Var(i - 1);
    terms(a, b, t);
    for (int32_t c = 1; c <= Cols; ++c) raw.SetElem(c, i, t[c - 1]);
    terms(a - ca, b - cb, t);
    for (int32_t c = 1; c <= Cols; ++c) centred.SetElem(c, i, t[c - 1]);
  }
  TVector rhs(nullptr), x(nullptr);
  rhs.SetNrOfElem(n);
  x.SetNrOfElem(Cols);
  for (int k = 0; k < 2; ++k) {
    double* out = k == 0 ? Out0 : Out1;
    for (int32_t i = 1; i <= n; ++i) rhs.SetElem(i, Rhs(i - 1, k));
    bool nearSingular = true, ok = false;
    if (n >= Cols) {
      work.Assign(&centred);  // each solve consumes its matrix
      ok = SVDSolve(&work, &rhs, &x, nullptr, nearSingular);
    }
    if (ok && !nearSingular) {
      // p(a, b) = sum c_j t_j(a - ca, b - cb), expanded in the raw terms.
      const long double A = ca, B = cb;
      long double c[6] = {};
      for (int32_t j = 0; j < Cols; ++j) c[j] = x.GetVal(j + 1);
      long double r[6] = {c[0] - c[1] * A - c[2] * B, c[1], c[2], c[3], c[4], c[5]};
      if (Quadratic) {
        r[0] += c[3] * A * A + c[4] * A * B + c[5] * B * B;
        r[1] -= 2 * c[3] * A + c[4] * B;
        r[2] -= c[4] * A + 2 * c[5] * B;
      }
      bool finite = true;
      for (int32_t j = 0; j < Cols; ++j) finite = finite && std::isfinite(static_cast<double>(r[j]));
      if (finite) {
        for (int32_t j = 0; j < Cols; ++j) out[j] = static_cast<double>(r[j]);
        continue;
      }
    }
    work.Assign(&raw);
    if (!SVDSolve(&work, &rhs, &x, nullptr, nearSingular)) continue;
    for (int32_t c = 1; c <= Cols; ++c) out[c - 1] = x.GetVal(c);
  }
}

// y = k x + d by the centred sums of TCurveFit's line fit, with the mean
// squared residual; false where that fit raises (fewer than 2 points, no
// spread in x).
struct TLineFit {
  double k = 0, d = 0, MeanSq = 0;
  const char* Fault = nullptr;
  bool Fit(const double* xs, const double* ys, int32_t n, int32_t nDiv) {
    double q;
    if (!LinearFit({xs, static_cast<size_t>(std::max(n, 0))}, {ys, static_cast<size_t>(std::max(n, 0))}, k, d, q)) {
      Fault = n < 2 ? "CalcLinFit: not enough data points" : "CalcLinFit: slope is infinite";
      return false;
    }
    long double s = 0;
    for (int32_t i = 0; i < n; ++i) {
      const long double e = ys[i] - k * xs[i] - d;
      s += e * e;
    }
    MeanSq = static_cast<double>(s / nDiv);
    return true;
  }
};

}  // namespace

// ---- fits ------------------------------------------------------------------------------------

void TGeoMap::CalcBiquadraticCalibration() {
  FCalParsPLSP.fill(0);
  FCalParsSPPL.fill(0);
  const int32_t n = std::clamp(FCalibData.NumCalQuads, 0, MaxCalQuads);
  if (n == 0) return;
  const auto& q = FCalibData.CalQuads;
  SolveLeastSquares(
      n, true, [&](int32_t i) { return std::pair<double, double>(q[i].MapX, q[i].MapY); },
      [&](int32_t i, int k) { return k == 0 ? q[i].Latitude : q[i].Longitude; }, &FCalParsPLSP[0], &FCalParsPLSP[6]);
  SolveLeastSquares(
      n, true, [&](int32_t i) { return std::pair(q[i].Latitude, q[i].Longitude); },
      [&](int32_t i, int k) { return double(k == 0 ? q[i].MapX : q[i].MapY); }, &FCalParsSPPL[0], &FCalParsSPPL[6]);
}

void TGeoMap::CalcEquiRectCalibration() {
  FEquRectSPPL.fill(0);
  FEquRectPLSP.fill(0);
  const int32_t n = std::clamp(FCalibData.NumCalQuads, 0, MaxCalQuads);
  if (n == 0) return;
  const auto& q = FCalibData.CalQuads;
  SolveLeastSquares(
      n, false, [&](int32_t i) { return std::pair<double, double>(q[i].MapX, q[i].MapY); },
      [&](int32_t i, int k) { return k == 0 ? q[i].Latitude : q[i].Longitude; }, &FEquRectPLSP[0], &FEquRectPLSP[3]);
  SolveLeastSquares(
      n, false, [&](int32_t i) { return std::pair(q[i].Latitude, q[i].Longitude); },
      [&](int32_t i, int k) { return double(k == 0 ? q[i].MapX : q[i].MapY); }, &FEquRectSPPL[0], &FEquRectSPPL[3]);
}

void TGeoMap::CalcMillerCylCalibration() {
  const int32_t n = std::clamp(FCalibData.NumCalQuads, 0, MaxCalQuads);
  if (n <= 2) return;
  const auto& q = FCalibData.CalQuads;
  TCurveFit fit(nullptr);
  double k3, d4, k1, d2, qual;
  for (int32_t i = 0; i < n; ++i) fit.EnterStatValue(q[i].Longitude * Pi / 180, q[i].MapX);
  fit.CalcLinFit(k3, d4, qual);
  fit.Init();
  for (int32_t i = 0; i < n; ++i)
    fit.EnterStatValue(std::log(std::tan(0.4 * q[i].Latitude * Pi / 180 + Pi / 4)), q[i].MapY);
  fit.CalcLinFit(k1, d2, qual);
  // Both lines or neither: a failed second fit leaves the model as it was.
  FMillercylPar = {k1, d2, k3, d4};
}

bool TGeoMap::EvaluateConicApex(double C1, double C2, std::array<double, 6>& Pars, double& Err,
                                const char*& Fault) const {
  const int32_t n = std::clamp(FCalibData.NumCalQuads, 0, MaxCalQuads);
  const auto& q = FCalibData.CalQuads;
  std::array<double, MaxCalQuads> r, lat, alpha, lon;
  int32_t m = 0;
  for (int32_t i = 0; i < n; ++i) {
    const double dx = q[i].MapX - C1, dy = q[i].MapY - C2;
    r[i] = std::sqrt(dx * dx + dy * dy);
    lat[i] = q[i].Latitude;
    if (dy != 0) {
      alpha[m] = std::atan(dx / dy);
      lon[m++] = q[i].Longitude;
    }
  }
  TLineFit fLat, fLon;
  if (!fLat.Fit(r.data(), lat.data(), n, n)) {
    Fault = fLat.Fault;
    return false;
  }
  if (!fLon.Fit(alpha.data(), lon.data(), m, n)) {
    Fault = fLon.Fault;
    return false;
  }
  const double eLat = std::sqrt(fLat.MeanSq), eLong = std::sqrt(fLon.MeanSq);
  Pars = {C1, C2, fLat.k, fLat.d, fLon.k, fLon.d};
  Err = eLat * eLat + eLong * eLong;
  return true;
}

void TGeoMap::CalcConicCalibration() {
  const int32_t n = std::clamp(FCalibData.NumCalQuads, 0, MaxCalQuads);
  // Fewer than 3 points determine no cone: the parameters stay.
  if (n <= 2) return;
  const auto& q = FCalibData.CalQuads;
  int64_t minX = FMapImgWidth, minY = FMapImgHeight, maxX = 0, maxY = 0;
  for (int32_t i = 0; i < n; ++i) {
    minX = std::min<int64_t>(minX, q[i].MapX);
    minY = std::min<int64_t>(minY, q[i].MapY);
    maxX = std::max<int64_t>(maxX, q[i].MapX);
    maxY = std::max<int64_t>(maxY, q[i].MapY);
  }
  int64_t cx = (maxX + minX) / 2, cy = (maxY + minY) / 2;
  double best = 1e10;
  std::array<double, 6> saved = FConicPars, pars;
  bool anyEvaluated = false;
  const char* fault = "CalcLinFit: slope is infinite";
  for (int64_t step = 1000000; step > 0; step /= 2) {
    for (int64_t i = -2; i <= 2; ++i)
      for (int64_t j = -2; j <= 2; ++j) {
        double err;
        // A candidate whose fits fail is simply no better.
        if (!EvaluateConicApex(double(cx + i * step), double(cy + j * step), pars, err, fault)) continue;
        anyEvaluated = true;
        if (err < best) {
          best = err;
          saved = pars;
        }
      }
    cx = Round<int64_t>(saved[0]);
    cy = Round<int64_t>(saved[1]);
  }
  // Every candidate failed: the points determine no cone.
  if (!anyEvaluated) throw EQELMath2Error(fault);
  FConicPars = saved;
}

// ---- adding, removing, restoring -----------------------------------------------------------

void TGeoMap::FinishEdit() {
  RecalcGratMat();
  FitModel();
  CalcExtentsAndResolution();
  Paint();
}

bool TGeoMap::AddCalibPoint(TGratLineKind GratLineKind, double LineValue, int32_t PixPosX, int32_t PixPosY) {
  if (FCalibModel != cmParabolicIp)
    throw EQELGeoMapError(
        ComponentMessage(this, "current calibration model does not support this version of AddCalibPoint"));
  if (!std::isfinite(LineValue)) return false;
  TCalibData& d = FCalibData;
  d.NumCalLines = std::clamp(d.NumCalLines, 0, MaxCalLines);
  int32_t ix = -1;
  for (int32_t i = 0; i < d.NumCalLines; ++i)
    if (d.CalLines[i].LineType == GratLineKind && d.CalLines[i].LineValue == LineValue) {
      ix = i;
      break;
    }
  if (ix < 0 && d.NumCalLines < MaxCalLines) {
    ix = d.NumCalLines++;
    d.CalLines[ix] = TCalibLine{GratLineKind, LineValue, 0, {}};
  }
  bool stored = false;
  if (ix >= 0) {
    TCalibLine& l = d.CalLines[ix];
    l.NumPoints = std::clamp(l.NumPoints, 0, MaxCalLinePoints);
    if (l.NumPoints < MaxCalLinePoints) {
      l.CalPoints[l.NumPoints++] = TPoint{PixPosX, PixPosY};
      stored = true;
    }
  }
  FinishEdit();
  return stored;
}

bool TGeoMap::AddCalibPoint(double Latit, double Longit, int32_t PixPosX, int32_t PixPosY) {
  if (FCalibModel != cmBiquadraticPn && FCalibModel != cmConicConformal && FCalibModel != cmMillerCylindrical &&
      FCalibModel != cmEquiRect)
    throw EQELGeoMapError(
        ComponentMessage(this, "current calibration model does not support this version of AddCalibPoint"));
  if (!std::isfinite(Latit) || !std::isfinite(Longit)) return false;
  TCalibData& d = FCalibData;
  d.NumCalQuads = std::clamp(d.NumCalQuads, 0, MaxCalQuads);
  bool stored = false;
  if (d.NumCalQuads < MaxCalQuads) {
    d.CalQuads[d.NumCalQuads++] = TCalQuad{Latit, Longit, PixPosX, PixPosY};
    FitModel();
    CalcExtentsAndResolution();
    stored = true;
  }
  Paint();
  return stored;
}

bool TGeoMap::AddCalibPoint(double Northing, double Easting, int32_t Zone, THemisphere Hemisphere,
                            int32_t PixPosX, int32_t PixPosY) {
  if (FCalibModel != cmUTM)
    throw EQELGeoMapError(
        ComponentMessage(this, "current calibration model does not support this version of AddCalibPoint"));
  TCalibData& d = FCalibData;
  if (Zone != d.UTMZone || (Hemisphere == hemiSouth) != d.UTMSouth)
    throw EQELGeoMapError(ComponentMessage(this, "UTM zone parameter changed"));
  if (!std::isfinite(Northing) || !std::isfinite(Easting)) return false;
  d.NumCalQuads = std::clamp(d.NumCalQuads, 0, MaxCalQuads);
  bool stored = false;
  if (d.NumCalQuads < MaxCalQuads) {
    d.UTMZone = Zone;
    d.UTMSouth = Hemisphere == hemiSouth;
    d.CalQuads[d.NumCalQuads++] = TCalQuad{Northing, Easting, PixPosX, PixPosY};
    FitModel();
    CalcExtentsAndResolution();
    stored = true;
  }
  Paint();
  return stored;
}

namespace {

// Point Ix of line LineIx goes: the line's last point takes its place, and a
// line left empty is replaced by the last line.
void RemoveLinePoint(TCalibData& d, int32_t LineIx, int32_t Ix) {
  TCalibLine& l = d.CalLines[LineIx];
  l.CalPoints[Ix] = l.CalPoints[l.NumPoints - 1];
  --l.NumPoints;
  if (l.NumPoints == 0) {
    d.CalLines[LineIx] = d.CalLines[d.NumCalLines - 1];
    --d.NumCalLines;
  }
}

}  // namespace

bool TGeoMap::RemoveCalibPoint(TGratLineKind GratLineKind, double LineValue, int32_t PixPosX, int32_t PixPosY) {
  if (FCalibModel != cmParabolicIp)
    throw EQELGeoMapError(
        ComponentMessage(this, "current calibration model does not support this version of RemoveCalibPoint"));
  TCalibData& d = FCalibData;
  d.NumCalLines = std::clamp(d.NumCalLines, 0, MaxCalLines);
  bool removed = false;
  for (int32_t i = 0; i < d.NumCalLines && !removed; ++i) {
    TCalibLine& l = d.CalLines[i];
    if (l.LineType != GratLineKind || l.LineValue != LineValue) continue;
    l.NumPoints = std::clamp(l.NumPoints, 0, MaxCalLinePoints);
    for (int32_t k = 0; k < l.NumPoints; ++k)
      if (l.CalPoints[k] == TPoint{PixPosX, PixPosY}) {
        RemoveLinePoint(d, i, k);
        removed = true;
        break;
      }
    break;
  }
  FinishEdit();
  return removed;
}

bool TGeoMap::RemoveCalibPoint(int32_t PixPosX, int32_t PixPosY) {
  TCalibData& d = FCalibData;
  const auto dist = [PixPosX, PixPosY](int32_t x, int32_t y) {
    const double dx = double(x) - PixPosX, dy = double(y) - PixPosY;
    return dx * dx + dy * dy;
  };
  bool removed = false;
  double best = std::numeric_limits<double>::max();
  if (FCalibModel == cmParabolicIp) {
    d.NumCalLines = std::clamp(d.NumCalLines, 0, MaxCalLines);
    int32_t bl = -1, bp = -1;
    for (int32_t i = 0; i < d.NumCalLines; ++i) {
      TCalibLine& l = d.CalLines[i];
      l.NumPoints = std::clamp(l.NumPoints, 0, MaxCalLinePoints);
      for (int32_t k = 0; k < l.NumPoints; ++k) {
        const double e = dist(l.CalPoints[k].X, l.CalPoints[k].Y);
        if (e < best) best = e, bl = i, bp = k;
      }
    }
    if (bl >= 0) {
      const TCalibLine& l = d.CalLines[bl];
      FParaIpOops = TCalibLine{l.LineType, l.LineValue, 1, {}};
      FParaIpOops.CalPoints[0] = l.CalPoints[bp];
      FRestoreParaIpOK = true;
      RemoveLinePoint(d, bl, bp);
      removed = true;
    }
  } else if (FCalibModel != cmUndefined) {
    d.NumCalQuads = std::clamp(d.NumCalQuads, 0, MaxCalQuads);
    int32_t bq = -1;
    for (int32_t i = 0; i < d.NumCalQuads; ++i) {
      const double e = dist(d.CalQuads[i].MapX, d.CalQuads[i].MapY);
      if (e < best) best = e, bq = i;
    }
    if (bq >= 0) {
      FBiQuadOops = d.CalQuads[bq];
      FOopsUTM = FCalibModel == cmUTM;
      FRestoreBiQuadOK = true;
      d.CalQuads[bq] = d.CalQuads[d.NumCalQuads - 1];
      --d.NumCalQuads;
      removed = true;
    }
  }
  FinishEdit();
  return removed;
}

void TGeoMap::RestoreLastDeletedCalPoint() {
  // The flag goes first, so that a fit that raises cannot restore a point twice.
  if (FCalibModel == cmParabolicIp && FRestoreParaIpOK) {
    FRestoreParaIpOK = false;
    AddCalibPoint(FParaIpOops.LineType, FParaIpOops.LineValue, FParaIpOops.CalPoints[0].X,
                  FParaIpOops.CalPoints[0].Y);
  } else if (FCalibModel == cmUTM && FRestoreBiQuadOK && FOopsUTM) {
    FRestoreBiQuadOK = false;
    AddCalibPoint(FBiQuadOops.Latitude, FBiQuadOops.Longitude, FCalibData.UTMZone, UTMHemisphere(),
                  FBiQuadOops.MapX, FBiQuadOops.MapY);
  } else if (FCalibModel >= cmBiquadraticPn && FCalibModel <= cmEquiRect && FRestoreBiQuadOK && !FOopsUTM) {
    FRestoreBiQuadOK = false;
    AddCalibPoint(FBiQuadOops.Latitude, FBiQuadOops.Longitude, FBiQuadOops.MapX, FBiQuadOops.MapY);
  }
}

// ---- quality -------------------------------------------------------------------------------

void TGeoMap::CalibQuality(double& QualX, double& QualY) const {
  QualX = QualY = 0;
  const int32_t n = std::clamp(FCalibData.NumCalQuads, 0, MaxCalQuads);
  if (FCalibModel < cmBiquadraticPn || FCalibModel > cmUTM || n < 3) return;
  TCurveFit fx(nullptr), fy(nullptr);
  for (int32_t i = 0; i < n; ++i) {
    const TCalQuad& q = FCalibData.CalQuads[i];
    int32_t x = 0, y = 0;
    // The points of a UTM map hold northings and eastings.
    if (FCalibModel == cmUTM)
      CalcPixelCoordsUTM(q.Latitude, q.Longitude, x, y);
    else
      CalcPixelCoords(q.Latitude, q.Longitude, x, y);
    fx.EnterStatValue(q.MapX, x);
    fy.EnterStatValue(q.MapY, y);
  }
  QualX = fx.StdDevDiff();
  QualY = fy.StdDevDiff();
}

}  // namespace qel
