// TGeoMap: the calibration models and the conversions between map-image
// pixels and positions, the graticule matrix, corners and resolution, the UTM
// pixel routines, and clearing the calibration.
#include <cmath>
#include <numbers>

#include "qel/analysis/Qel_math2.h"
#include "qel/geo/Qel_geomap.h"
#include "qel/numerics/Qel_matrix.h"
#include "qel/platform/System.h"

namespace qel {

namespace {

// Turns map-image pixels into positions and back for whichever calibration model is active.
// RecalcGratMat fits a parabola to each graticule line, FitModel fills the point models' parameter
// arrays, and the conversions only read those results, so a fit has to come first. In a UTM map
// the affine arrays work on northing and easting, and the ellipsoid projection is a separate step.
// Corners and resolution are derived through the conversions and therefore come after fitting.
// Clearing resets the calibration data and the fitted state of the graticule.
constexpr double Pi = std::numbers::pi;
constexpr double RadToDeg = 180.0 / Pi;
constexpr double DegToRad = Pi / 180.0;
// The projection shrinks the central meridian by this factor; the offsets below keep eastings, and
// northings south of the equator, positive.
constexpr double UtmScale = 0.9996;
constexpr double UtmFalseEasting = 500000.0;
constexpr double UtmFalseNorthing = 10000000.0;

// Nearest (A) and second nearest (B) by a distance; a row takes A's place
// only when strictly nearer (A then becomes B), else B's when strictly nearer.
struct TNearest2 {
  int32_t A = 0, B = 0;  // rows, 0 for none
  // A distance that is not a number fails both comparisons in Offer, so such a row is never taken
  // and A or B can stay 0.
  double dA = 1e20, dB = 1e20;
  void Offer(int32_t Row, double d) {
    if (d < dA) {
      // The old A must move to B before it is overwritten. Offering distances 5, 3, 4 for rows 1,
      // 2, 3 ends with A = 2 and B = 3.
      B = A;
      dB = dA;
      A = Row;
      dA = d;
    } else if (d < dB) {
      B = Row;
      dB = d;
    }
  }
};

}  // namespace

// ---- graticule matrix --------------------------------------------------------------------

bool TGeoMap::RecalcGratMat() {
  const int32_t n = std::clamp(FCalibData.NumCalLines, 0, MaxCalLines);
  TMatrix& m = *FGratMat;
  FGratFitted.fill(false);
  int32_t parallels = 0, meridians = 0;
  if (n > 0) {
    m.Resize(5, n);
    TCurveFit fit(nullptr);
    for (int32_t r = 1; r <= n; ++r) {
      const TCalibLine& l = FCalibData.CalLines[static_cast<size_t>(r - 1)];
      const bool parallel = l.LineType == gtlParallel;
      m.SetElem(1, r, parallel ? 1.0 : 0.0);
      m.SetElem(2, r, l.LineValue);
      double k0 = 0, k1 = 0, k2 = 0, q;
      const int32_t np = std::clamp(l.NumPoints, 0, MaxCalLinePoints);
      // A parabola has three coefficients, so fewer than three points cannot determine it.
      if (np >= 3) {
        fit.Init();
        for (int32_t i = 0; i < np; ++i) {
          const TPoint p = l.CalPoints[static_cast<size_t>(i)];
          if (parallel)
            fit.EnterStatValue(p.X, p.Y);
          else
            fit.EnterStatValue(p.Y, p.X);
        }
        fit.CalcParabolFit(k0, k1, k2, q);
        // A line whose value is not finite would spoil every interpolation it took part in, so it
        // counts as unfitted despite having enough points.
        FGratFitted[static_cast<size_t>(r - 1)] = std::isfinite(l.LineValue);
        if (FGratFitted[static_cast<size_t>(r - 1)]) ++(parallel ? parallels : meridians);
      }
      // Unfitted lines keep no coefficients: they take no part in the conversions.
      m.SetElem(3, r, k0);
      m.SetElem(4, r, k1);
      m.SetElem(5, r, k2);
    }
  }
  if (parallels >= 2 && meridians >= 2) return true;
  m.ResizeAndClear(5, 1);
  FGratFitted.fill(false);
  return false;
}

// The latitude (Parallels) or longitude of a pixel between the two nearest
// fitted lines of that kind.
double TGeoMap::ParabolicValue(bool Parallels, double x, double y, bool& valid) const {
  const TMatrix& m = *FGratMat;
  const int32_t rows = std::min(m.NrOfRows(), MaxCalLines);
  int32_t nPar = 0, nMer = 0;
  for (int32_t r = 1; r <= rows; ++r)
    if (FGratFitted[static_cast<size_t>(r - 1)]) ++(m(1, r) == 1 ? nPar : nMer);
  if (nPar < 2 || nMer < 2) return 0;
  // Along a parallel y is a parabola in x; along a meridian x in y.
  const double u = Parallels ? x : y, w = Parallels ? y : x;
  const double kind = Parallels ? 1 : 0;
  TNearest2 nn;
  for (int32_t r = 1; r <= rows; ++r) {
    if (!FGratFitted[static_cast<size_t>(r - 1)] || m(1, r) != kind) continue;
    // The distance is measured in pixels along one axis, not perpendicular to the curve.
    nn.Offer(r, std::fabs(w - (m(3, r) + m(4, r) * u + m(5, r) * u * u)));
  }
  if (nn.A == 0 || nn.B == 0) return 0;
  const double wA = m(3, nn.A) + m(4, nn.A) * u + m(5, nn.A) * u * u;
  const double wB = m(3, nn.B) + m(4, nn.B) * u + m(5, nn.B) * u * u;
  const double vA = m(2, nn.A), vB = m(2, nn.B);
  valid = true;
  // Two lines through the same place: the nearest one's value.
  if (wA == wB) return vA;
  // Linear between the two lines, and beyond them when both lie on the same side. With value 50 at
  // wA = 100 and 51 at wB = 200, w = 130 gives 51 + (-1)(-70)/(-100) = 50.3.
  return vB + (vA - vB) * (w - wB) / (wA - wB);
}

// Here the nearest lines are chosen by their latitude or longitude value, since no pixel is known
// yet. One parabola is blended for the wanted parallel and one for the wanted meridian, and their
// intersection is the pixel.
bool TGeoMap::ParabolicPixel(double Lat, double Long, int32_t& x, int32_t& y) const {
  const TMatrix& m = *FGratMat;
  const int32_t rows = std::min(m.NrOfRows(), MaxCalLines);
  // Two lines of each kind make four rows; the reset matrix has a single row and stops here.
  if (rows < 4) return false;
  TNearest2 mer, par;
  for (int32_t r = 1; r <= rows; ++r) {
    if (!FGratFitted[static_cast<size_t>(r - 1)]) continue;
    if (m(1, r) == 0)
      mer.Offer(r, std::fabs(Long - m(2, r)));
    else
      par.Offer(r, std::fabs(Lat - m(2, r)));
  }
  if (mer.B == 0 || par.B == 0) return false;
  // The parabola of the wanted value, coefficient by coefficient.
  const auto blend = [&m](const TNearest2& nn, double v, int32_t col) {
    const double kA = m(col, nn.A), kB = m(col, nn.B), vA = m(2, nn.A), vB = m(2, nn.B);
    // Two lines of equal value would divide by zero, so the nearest one's coefficients are used
    // unblended.
    if (vA == vB) return kA;
    return (kA - kB) * (v - vB) / (vA - vB) + kB;
  };
  const double a0 = blend(par, Lat, 3), a1 = blend(par, Lat, 4), a2 = blend(par, Lat, 5);
  const double b0 = blend(mer, Long, 3), b1 = blend(mer, Long, 4), b2 = blend(mer, Long, 5);
  // Fixed-point iteration: y from the parallel at the current x, then x from the meridian at that
  // y. With y = 100 + 0.1x and x = 200 + 0.1y, the start 500 gives y = 150, x = 215, then y =
  // 121.5, x = 212.15, settling near 212.12.
  double px = 500, py = 0;
  bool diverged = false;
  for (int i = 0; i < 15; ++i) {
    py = a0 + a1 * px + a2 * px * px;
    px = b0 + b1 * py + b2 * py * py;
    if (std::fabs(px) > 50000 && std::fabs(py) > 50000) {
      diverged = true;
      break;
    }
  }
  return !diverged && StorePixel(px, py, x, y);
}

// ---- pixel to position -----------------------------------------------------------------------

double TGeoMap::ModelLatitude(int32_t x, int32_t y, bool& valid) const {
  valid = false;
  const double X = x, Y = y;
  switch (FCalibModel) {
    case cmParabolicIp: return ParabolicValue(true, X, Y, valid);
    case cmConicConformal: {
      const auto& c = FConicPars;
      valid = true;
      // Latitude is linear in the pixel's distance from the apex (c[0], c[1]), with slope c[2] and
      // offset c[3].
      return std::sqrt((X - c[0]) * (X - c[0]) + (Y - c[1]) * (Y - c[1])) * c[2] + c[3];
    }
    case cmMillerCylindrical: {
      const auto& mp = FMillercylPar;
      if (mp[0] == 0) return 0;
      valid = true;
      // Inverts the row formula in ProjectionPixel; 2.5 undoes its factor 0.4. At Y = mp[1] the
      // exponential is 1, the arctangent is Pi / 4 and the latitude is 0.
      return (std::atan(std::exp((Y - mp[1]) / mp[0])) - Pi / 4) * 2.5 * RadToDeg;
    }
    case cmUTM: {
      const auto& p = FEquRectPLSP;
      // The first three coefficients give the northing and the last three the easting, so the
      // easting is passed first.
      double lat, lon;
      UTMToLatLong(p[3] + p[4] * X + p[5] * Y, p[0] + p[1] * X + p[2] * Y, FCalibData.UTMZone,
                   FCalibData.UTMSouth, FCalibData.Ellipsoid, lat, lon);
      valid = true;
      return lat;
    }
    default: return 0;
  }
}

double TGeoMap::ModelLongitude(int32_t x, int32_t y, bool& valid) const {
  valid = false;
  const double X = x, Y = y;
  switch (FCalibModel) {
    case cmParabolicIp: return ParabolicValue(false, X, Y, valid);
    case cmConicConformal: {
      const auto& c = FConicPars;
      // The angle is measured from the vertical as atan(dx / dy), the same form EvaluateConicApex
      // fits against longitude; both must change together.
      const double dx = X - c[0], dy = Y - c[1];
      // On the apex row the angle is a right one (none at the apex itself).
      const double a = dy != 0 ? std::atan(dx / dy) : dx > 0 ? Pi / 2 : dx < 0 ? -Pi / 2 : 0.0;
      valid = true;
      return a * c[4] + c[5];
    }
    case cmMillerCylindrical: {
      const auto& mp = FMillercylPar;
      if (mp[2] == 0) return 0;
      valid = true;
      return (X - mp[3]) / mp[2] * RadToDeg;
    }
    case cmUTM: {
      const auto& p = FEquRectPLSP;
      double lat, lon;
      UTMToLatLong(p[3] + p[4] * X + p[5] * Y, p[0] + p[1] * X + p[2] * Y, FCalibData.UTMZone,
                   FCalibData.UTMSouth, FCalibData.Ellipsoid, lat, lon);
      valid = true;
      return lon;
    }
    default: return 0;
  }
}

// ---- position to pixel -----------------------------------------------------------------------

bool TGeoMap::ProjectionPixel(double Lat, double Long, int32_t& x, int32_t& y) const {
  switch (FCalibModel) {
    case cmParabolicIp: return ParabolicPixel(Lat, Long, x, y);
    case cmConicConformal: {
      const auto& c = FConicPars;
      if (c[2] == 0 || c[4] == 0) return false;
      // Polar form about the apex: r is the distance, t the tangent of the angle, and r / s the
      // vertical share. With r = 5 and t = 0.75, s is 1.25, so the row lies 4 from the apex and
      // the column 3.
      const double r = (Lat - c[3]) / c[2], t = std::tan((Long - c[5]) / c[4]), s = std::sqrt(t * t + 1);
      // Below the apex where latitude falls with the distance from it (a
      // northern cone), above it where latitude rises (a southern one).
      const double py = c[2] < 0 ? c[1] + r / s : c[1] - r / s;
      // Checked before rounding, because a value that is not finite has no integer equivalent.
      if (!std::isfinite(py) || !std::isfinite(t)) return false;
      const int32_t ry = Round<int32_t>(py);
      // x from the rounded row, as the row is what is drawn.
      int32_t rx = 0, dummy = 0;
      // Only the column goes through StorePixel here; x and y are written together afterwards, so
      // a failure leaves both untouched.
      if (!StorePixel(t * (ry - c[1]) + c[0], 0, rx, dummy)) return false;
      x = rx;
      y = ry;
      return true;
    }
    case cmMillerCylindrical: {
      // Without a fit every position would land on one pixel.
      const auto& mp = FMillercylPar;
      if (mp[0] == 0 || mp[2] == 0) return false;
      return StorePixel(Long * DegToRad * mp[2] + mp[3],
                        std::log(std::tan(0.4 * Lat * DegToRad + Pi / 4)) * mp[0] + mp[1], x, y);
    }
    case cmUTM: {
      double n, e;
      ProjectUTM(Lat, Long, n, e);
      const auto& s = FEquRectSPPL;
      return StorePixel(s[0] + s[1] * n + s[2] * e, s[3] + s[4] * n + s[5] * e, x, y);
    }
    default: return false;
  }
}

// In the map's own zone and hemisphere, as the inverse reads it.
void TGeoMap::ProjectUTM(double Lat, double Long, double& Northing, double& Easting) const {
  const int32_t zone = FCalibData.UTMZone;
  // Zone 32 gives the central meridian 9. A zone outside 1 to 60, such as the cleared value -1,
  // falls back to meridian 0.
  const double lon0 = zone >= 1 && zone <= 60 ? 6.0 * zone - 183.0 : 0.0;
  // Takes the short way round the date line: longitude 179 in zone 1 (meridian -177) differs by
  // 356, which becomes -4.
  const double dl = std::remainder(Long - lon0, 360.0);
  double tx, ty;
  LatLongToTM(Lat * DegToRad, dl * DegToRad, 0.0, FCalibData.Ellipsoid, tx, ty);
  Easting = UtmScale * tx + UtmFalseEasting;
  Northing = UtmScale * ty + (FCalibData.UTMSouth ? UtmFalseNorthing : 0.0);
}

// ---- UTM pixel routines ---------------------------------------------------------------------

bool TGeoMap::CalcPixelCoordsUTM(double Northing, double Easting, int32_t& x, int32_t& y) const {
  x = y = 0;
  if (FCalibModel != cmUTM) return false;
  const auto& s = FEquRectSPPL;
  return StorePixel(s[0] + s[1] * Northing + s[2] * Easting, s[3] + s[4] * Northing + s[5] * Easting, x, y);
}

// The image may be rotated against the grid, so northing alone does not fix the row. The column
// equation is solved for the easting first, and the row equation then uses it; without an easting
// term there is no solution and 0 is returned.
int32_t TGeoMap::CalcUTMyFromNorthingX(double Northing, int32_t x) const {
  const auto& s = FEquRectSPPL;
  if (s[2] == 0) return 0;
  const double e = (x - s[0] - s[1] * Northing) / s[2];
  return Round<int32_t>(s[3] + s[4] * Northing + s[5] * e);
}

// Mirror of CalcUTMyFromNorthingX: the row equation yields the northing, which then gives the
// column.
int32_t TGeoMap::CalcUTMxFromEastingY(double Easting, int32_t y) const {
  const auto& s = FEquRectSPPL;
  if (s[4] == 0) return 0;
  const double n = (y - s[3] - s[5] * Easting) / s[4];
  return Round<int32_t>(s[0] + s[1] * n + s[2] * Easting);
}

// ---- corners, resolution, recalculation, clearing ---------------------------------------------

void TGeoMap::CalcExtentsAndResolution() {
  const int32_t W = GrafBmp->Width(), H = GrafBmp->Height();
  const auto at = [this](int32_t x, int32_t y) {
    bool v;
    return TCoords{CalcLatitude(x, y, v), CalcLongitude(x, y, v)};
  };
  TCornerArray& c = FCalibData.Corners;
  // Corners use W and H rather than the last pixel index, so they describe the outer edges of the
  // image.
  c[gcoTopLeft] = at(0, 0);
  c[gcoBottomLeft] = at(0, H);
  c[gcoBottomRight] = at(W, H);
  c[gcoTopRight] = at(W, 0);
  const TCoords l = at(0, H / 2), r = at(W, H / 2);
  // An empty image would divide by zero below; the corners are already stored at this point.
  if (W < 1) {
    FCalibData.Resolution = 0;
    return;
  }
  constexpr double R = 6378000.0;
  double d = SphereGreatCircleDist(R, l.Latit, l.Longit, r.Latit, r.Longit);
  const double dl = r.Longit - l.Longit;
  if (dl > 360)
    d += 2 * Pi * R;
  else if (dl > 180)
    d += Pi * R;
  // Distance across the middle row per pixel, in the unit of R: 10000 over 2000 pixels gives 5.
  FCalibData.Resolution = d / W;
}

// The graticule model has no case because RecalcGratMat does its fitting. A fit can raise, and
// then the caller's remaining steps do not run.
void TGeoMap::FitModel() {
  switch (FCalibModel) {
    case cmBiquadraticPn: CalcBiquadraticCalibration(); break;
    case cmConicConformal: CalcConicCalibration(); break;
    case cmMillerCylindrical: CalcMillerCylCalibration(); break;
    case cmEquiRect:
    case cmUTM: CalcEquiRectCalibration(); break;
    default: break;
  }
}

// The order matters: the corners are computed through the conversions, which read the matrix and
// the parameters.
void TGeoMap::RecalcCalibration() {
  RecalcGratMat();
  FitModel();
  CalcExtentsAndResolution();
  Paint();
}

// Keeps the calibration model, so new points can be added under it; Clear also resets that.
void TGeoMap::ClearCalibData() {
  TCalibData& d = FCalibData;
  d.NumCalLines = 0;
  // Zero counts are enough to retire the stored points, as readers stop at NumPoints.
  for (TCalibLine& l : d.CalLines) l.NumPoints = 0;
  d.Corners.fill(TCoords{});
  d.Resolution = 0;
  d.UTMZone = -1;
  d.UTMSouth = false;
  d.Ellipsoid = gelWGS84;
  // The same single-row state that a failed RecalcGratMat leaves, which the graticule conversions
  // reject.
  FGratMat->ResizeAndClear(5, 1);
  FGratFitted.fill(false);
  d.CalQuads.fill(TCalQuad{});
  d.NumCalQuads = 0;
  FEquRectSPPL.fill(0);
  FEquRectPLSP.fill(0);
  FCalParsPLSP.fill(0);
  FCalParsSPPL.fill(0);
  Paint();
}

void TGeoMap::Clear() {
  ClearCalibData();
  // With no model set, the conversions take their default branch and report failure.
  FCalibModel = cmUndefined;
  FCalibData.MapFName.clear();
  FCalibData.Caption.clear();
  FNumMTrace = 0;
  FMapImgName.clear();
  FMapImgWidth = FMapImgHeight = 0;
  Paint();
}

}  // namespace qel
