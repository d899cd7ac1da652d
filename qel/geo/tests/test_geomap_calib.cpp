// The calibration models of the map control: conversions against maps drawn
// by exact projections (PROJ, GeographicLib) and fits against numpy's least
// squares (tests/data/make_geomap_reference.py), the parabolic model, corners
// and resolution, the UTM pixel routines.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "qel/analysis/Qel_math2.h"
#include "qel/geo/Qel_geomap.h"
#include "qel/geo/tests/GeoMapSupport.h"
#include "qel/numerics/Qel_matrix.h"

using namespace qel;
using geotest::MapOfSize;
using geotest::Pt;
using geotest::RefRows;

namespace {

constexpr double R = 6371000.0;
constexpr double Deg = 180.0 / std::numbers::pi;
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();

// Whether the rounding of v is unambiguous (not within 1e-6 of a half).
bool ClearRound(double v) { return std::fabs(std::fabs(v - std::floor(v)) - 0.5) > 1e-6; }

void ExpectPixel(const TGeoMap& map, double lat, double lon, double px, double py) {
  int32_t x = -99999, y = -99999;
  ASSERT_TRUE(map.CalcPixelCoords(lat, lon, x, y)) << lat << " " << lon;
  if (ClearRound(px)) {
    EXPECT_EQ(x, std::nearbyint(px)) << lat << " " << lon << " " << px;
  }
  if (ClearRound(py)) {
    EXPECT_EQ(y, std::nearbyint(py)) << lat << " " << lon << " " << py;
  }
}

// The 16 points of a 4 x 4 grid, diagonal first: no three of the first points
// share a column, which a Miller fit could not take.
void AddInterleaved(TGeoMap& map, const std::vector<geotest::TRefRow>& rows) {
  std::vector<geotest::TRefRow> cal;
  for (const auto& r : rows)
    if (r.kind == 0) cal.push_back(r);
  ASSERT_EQ(cal.size(), 16u);
  for (size_t k = 0; k < 16; ++k) {
    const auto& r = cal[(k * 5) % 16];
    ASSERT_TRUE(map.AddCalibPoint(r.v[0], r.v[1], int32_t(r.px), int32_t(r.py)));
  }
}

}  // namespace

// Noise-free points of an exact projection: the model is the projection, so
// every pixel converts to the projection's position within 1e-9 pixels, and
// positions come back as the projection's pixels.
TEST(GeoMapCalib, ExactProjections) {
  struct Case {
    const char* name;
    TCalibModel model;
    double metresPerPixel;
  };
  for (const Case& c : {Case{"eqc", cmEquiRect, 1000}, Case{"eqc", cmBiquadraticPn, 1000},
                        Case{"mill", cmMillerCylindrical, 15000}, Case{"eqdc", cmConicConformal, 5000}}) {
    SCOPED_TRACE(std::string(c.name) + " model " + std::string(CalibModelNames[c.model]));
    auto map = MapOfSize(1000, 800, c.model);
    const auto rows = RefRows(c.name);
    AddInterleaved(*map, rows);
    // 1e-9 pixels in degrees of latitude; a degree of longitude is no shorter.
    const double tol = 1e-9 * c.metresPerPixel / R * Deg;
    for (const auto& r : rows) {
      if (r.kind == 2) {
        ExpectPixel(*map, r.v[0], r.v[1], r.v[2], r.v[3]);
        continue;
      }
      bool v1 = false, v2 = false;
      const double lat = map->CalcLatitude(int32_t(r.px), int32_t(r.py), v1);
      const double lon = map->CalcLongitude(Pt(int32_t(r.px), int32_t(r.py)), v2);
      ASSERT_TRUE(v1 && v2);
      EXPECT_NEAR(lat, r.v[0], tol) << r.px << " " << r.py;
      EXPECT_NEAR(lon, r.v[1], tol) << r.px << " " << r.py;
      int32_t x = 0, y = 0;
      ASSERT_TRUE(map->CalcPixelCoords(lat, lon, x, y));
      EXPECT_EQ(x, int32_t(r.px));
      EXPECT_EQ(y, int32_t(r.py));
    }
  }
}

// A UTM map of zone 33: pixels against GeographicLib; positions of the
// neighbouring zone and, on a southern map, just north of the equator are
// projected in the map's own zone and hemisphere, so that they meet the
// inverse.
TEST(GeoMapCalib, UtmMap) {
  auto map = MapOfSize(1600, 1200, cmUTM);
  map->SetUTMZone(33);
  map->SetUTMHemisphere(hemiNorth);
  for (const auto& r : RefRows("utm"))
    if (r.kind == 0) {
      ASSERT_TRUE(map->AddCalibPoint(r.v[0], r.v[1], 33, hemiNorth, int32_t(r.px), int32_t(r.py)));
    }
  for (const auto& r : RefRows("utm")) {
    if (r.kind != 1) continue;
    bool v1, v2;
    const double lat = map->CalcLatitude(int32_t(r.px), int32_t(r.py), v1);
    const double lon = map->CalcLongitude(int32_t(r.px), int32_t(r.py), v2);
    ASSERT_TRUE(v1 && v2);
    // The fitted northing and easting within 1e-9 pixels (25 m each) ...
    double elat, elon;
    UTMToLatLong(r.v[3], r.v[2], 33, false, gelWGS84, elat, elon);
    EXPECT_NEAR(lat, elat, 1e-9 * 25 / R * Deg);
    EXPECT_NEAR(lon, elon, 1e-9 * 25 / R * Deg / std::cos(elat / Deg));
    // ... and the transverse Mercator within 2 micrometres of GeographicLib.
    EXPECT_NEAR(lat, r.v[0], 2e-6 / R * Deg);
    EXPECT_NEAR(lon, r.v[1], 2e-6 / R * Deg / std::cos(elat / Deg));
    int32_t x, y;
    ASSERT_TRUE(map->CalcPixelCoords(lat, lon, x, y));
    EXPECT_EQ(x, int32_t(r.px));
    EXPECT_EQ(y, int32_t(r.py));
    ASSERT_TRUE(map->CalcPixelCoordsUTM(r.v[2], r.v[3], x, y));
    EXPECT_EQ(x, int32_t(r.px));
    EXPECT_EQ(y, int32_t(r.py));
  }
  for (const auto& r : RefRows("utmx")) ExpectPixel(*map, r.v[0], r.v[1], r.v[2], r.v[3]);

  // The UTM pixel routines: the grid line of northing 5390000 (pixel row 400)
  // crosses every column at that row, the easting 310000 line column 400.
  EXPECT_EQ(map->CalcUTMyFromNorthingX(5390000, 123), 400);
  EXPECT_EQ(map->CalcUTMxFromEastingY(310000, 777), 400);

  auto south = MapOfSize(1600, 1200, cmUTM);
  south->SetUTMZone(33);
  south->SetUTMHemisphere(hemiSouth);
  for (const auto& r : RefRows("utm"))
    if (r.kind == 0) {
      ASSERT_TRUE(south->AddCalibPoint(10015000 - r.py * 25, r.v[1], 33, hemiSouth, int32_t(r.px), int32_t(r.py)));
    }
  for (const auto& r : RefRows("utms")) {
    ExpectPixel(*south, r.v[0], r.v[1], r.v[2], r.v[3]);
    int32_t x, y;
    ASSERT_TRUE(south->CalcPixelCoords(r.v[0], r.v[1], x, y));
    bool v;
    EXPECT_NEAR(south->CalcLatitude(x, y, v), r.v[0], 1.5 * 25 / R * Deg);
  }
}

// Fits of noisy points agree with numpy.linalg.lstsq (biquadratic and
// equirectangular, both directions) and numpy.polyfit (Miller).
TEST(GeoMapCalib, NoisyFitsMatchNumpy) {
  for (const auto& [name, model] : {std::pair{"biq_noisy", cmBiquadraticPn}, std::pair{"eqr_noisy", cmEquiRect},
                                    std::pair{"mill_noisy", cmMillerCylindrical}}) {
    SCOPED_TRACE(name);
    auto map = MapOfSize(2000, 1400, model);
    const auto rows = RefRows(name);
    for (const auto& r : rows)
      if (r.kind == 0) {
        ASSERT_TRUE(map->AddCalibPoint(r.v[0], r.v[1], int32_t(r.px), int32_t(r.py)));
      }
    for (const auto& r : rows) {
      if (r.kind == 1) {
        bool v1, v2;
        EXPECT_NEAR(map->CalcLatitude(int32_t(r.px), int32_t(r.py), v1), r.v[0], 1e-9);
        EXPECT_NEAR(map->CalcLongitude(int32_t(r.px), int32_t(r.py), v2), r.v[1], 1e-9);
        EXPECT_TRUE(v1 && v2);
      } else if (r.kind == 2) {
        ExpectPixel(*map, r.v[0], r.v[1], r.v[2], r.v[3]);
      }
    }
  }
}

namespace {

// Two parallels (latitudes 50 and 48) bent as y = y0 + 0.0005 (x - 200)^2 and
// two straight meridians (longitudes 10 and 13) at x = 100 and 400.
void AddGraticule(TGeoMap& map, bool SecondParallel = true) {
  for (int32_t x : {0, 200, 400}) {
    map.AddCalibPoint(gtlParallel, 50, x, 100 + (x - 200) * (x - 200) / 2000);
    if (SecondParallel) map.AddCalibPoint(gtlParallel, 48, x, 300 + (x - 200) * (x - 200) / 2000);
  }
  for (int32_t y : {0, 200, 400}) {
    map.AddCalibPoint(gtlMeridian, 10, 100, y);
    map.AddCalibPoint(gtlMeridian, 13, 400, y);
  }
}

}  // namespace

TEST(GeoMapCalib, ParabolicModel) {
  auto map = MapOfSize(500, 500, cmParabolicIp);
  AddGraticule(*map);
  ASSERT_TRUE(map->RecalcGratMat());
  EXPECT_EQ(map->GratMat().NrOfRows(), 4);
  bool v;
  // Between the parallels linear along the column, outside extrapolated.
  EXPECT_DOUBLE_EQ(map->CalcLatitude(200, 200, v), 49);
  EXPECT_TRUE(v);
  EXPECT_DOUBLE_EQ(map->CalcLatitude(200, 400, v), 47);
  EXPECT_DOUBLE_EQ(map->CalcLatitude(0, 220, v), 49);
  EXPECT_DOUBLE_EQ(map->CalcLongitude(250, 17, v), 11.5);
  EXPECT_DOUBLE_EQ(map->CalcLongitude(700, 17, v), 16);
  // The inverse of a stored crossing is the crossing pixel.
  int32_t x = -1, y = -1;
  ASSERT_TRUE(map->CalcPixelCoords(50, 10, x, y));
  EXPECT_EQ(Pt(x, y), Pt(100, 105));
  ASSERT_TRUE(map->CalcPixelCoords(48, 13, x, y));
  EXPECT_EQ(Pt(x, y), Pt(400, 320));
  ASSERT_TRUE(map->CalcPixelCoords(49, 11.5, x, y));
  EXPECT_EQ(Pt(x, y), Pt(250, 201));

  // A third parallel through the same pixels as the second (latitude 48): of
  // equally near rows the first in line order stays the nearest.
  map->AddCalibPoint(gtlParallel, 52, 0, 320);
  map->AddCalibPoint(gtlParallel, 52, 200, 300);
  map->AddCalibPoint(gtlParallel, 52, 400, 320);
  EXPECT_DOUBLE_EQ(map->CalcLatitude(200, 300, v), 48);

  // Lines far outside the image: the iteration diverges.
  auto far = MapOfSize(500, 500, cmParabolicIp);
  for (int32_t k : {0, 1, 2}) {
    far->AddCalibPoint(gtlParallel, 50, k * 100000, 100000 + k * 300000);
    far->AddCalibPoint(gtlParallel, 48, k * 100000, 200000 + k * 300000);
    far->AddCalibPoint(gtlMeridian, 10, 100000 + k * 300000, k * 100000);
    far->AddCalibPoint(gtlMeridian, 13, 200000 + k * 300000, k * 100000);
  }
  x = -3, y = -4;
  EXPECT_FALSE(far->CalcPixelCoords(60, 20, x, y));
  EXPECT_EQ(Pt(x, y), Pt(-3, -4));
}

// Lines of fewer than 3 points never lend coefficients: not while points are
// being added, nor after a removal has moved another line into their row.
TEST(GeoMapCalib, ParabolicShortLinesTakeNoPart) {
  auto map = MapOfSize(500, 500, cmParabolicIp);
  AddGraticule(*map);
  bool v;
  const double lat = map->CalcLatitude(300, 250, v);
  int32_t x0, y0;
  ASSERT_TRUE(map->CalcPixelCoords(49.5, 12, x0, y0));
  map->AddCalibPoint(gtlParallel, 49, 0, 200);
  map->AddCalibPoint(gtlMeridian, 12, 300, 0);
  EXPECT_EQ(map->CalcLatitude(300, 250, v), lat);
  int32_t x, y;
  ASSERT_TRUE(map->CalcPixelCoords(49.5, 12, x, y));
  EXPECT_EQ(Pt(x, y), Pt(x0, y0));

  // Removing the first parallel's points moves the last line (meridian 12,
  // one point) into its row: with one fitted parallel nothing converts.
  for (int32_t px : {0, 200, 400}) map->RemoveCalibPoint(gtlParallel, 50, px, 100 + (px - 200) * (px - 200) / 2000);
  EXPECT_FALSE(map->RecalcGratMat());
  map->CalcLatitude(300, 250, v);
  EXPECT_FALSE(v);
  EXPECT_FALSE(map->CalcPixelCoords(49.5, 12, x, y));
}

TEST(GeoMapCalib, ParabolicTooFewLines) {
  auto map = MapOfSize(500, 500, cmParabolicIp);
  AddGraticule(*map, false);
  EXPECT_FALSE(map->RecalcGratMat());
  const TMatrix& m = map->GratMat();
  ASSERT_EQ(m.NrOfColumns(), 5);
  ASSERT_EQ(m.NrOfRows(), 1);
  for (int32_t c = 1; c <= 5; ++c) EXPECT_EQ(m(c, 1), 0);
  bool v = true;
  EXPECT_EQ(map->CalcLatitude(10, 10, v), 0);
  EXPECT_FALSE(v);
  EXPECT_EQ(map->CalcLongitude(10, 10, v), 0);
  EXPECT_FALSE(v);
  int32_t x = 7, y = 8;
  EXPECT_FALSE(map->CalcPixelCoords(50, 10, x, y));
  EXPECT_EQ(Pt(x, y), Pt(7, 8));
}

TEST(GeoMapCalib, UndefinedAndBadPositions) {
  auto map = MapOfSize(300, 200);
  bool v = true;
  EXPECT_EQ(map->CalcLatitude(1, 2, v), 0);
  EXPECT_FALSE(v);
  v = true;
  EXPECT_EQ(map->CalcLongitude(1, 2, v), 0);
  EXPECT_FALSE(v);
  int32_t x = 5, y = 6;
  EXPECT_FALSE(map->CalcPixelCoords(1, 2, x, y));
  EXPECT_EQ(Pt(x, y), Pt(5, 6));
  EXPECT_FALSE(map->CalcPixelCoordsUTM(1, 2, x, y));
  EXPECT_EQ(Pt(x, y), Pt(0, 0));

  // Positions that are not numbers give no pixel in any model.
  for (TCalibModel m : {cmBiquadraticPn, cmConicConformal, cmMillerCylindrical, cmEquiRect, cmUTM}) {
    auto cal = MapOfSize(300, 200, m);
    cal->SetUTMZone(33);
    for (auto [lat, lon, px, py] : {std::array<int, 4>{50, 10, 0, 0}, {49, 10, 0, 100}, {50, 12, 100, 0},
                                    {48, 13, 200, 200}}) {
      if (m == cmUTM)
        cal->AddCalibPoint(5500000.0 + lat * 1000, 400000.0 + lon * 1000, 33, hemiNorth, px, py);
      else
        cal->AddCalibPoint(double(lat), double(lon), px, py);
    }
    for (auto [lat, lon] : {std::pair{NaN, 10.0}, std::pair{50.0, Inf}, std::pair{-Inf, NaN}}) {
      x = 5, y = 6;
      EXPECT_FALSE(cal->CalcPixelCoords(lat, lon, x, y)) << int(m);
      EXPECT_EQ(Pt(x, y), Pt(5, 6));
    }
  }
}

// Whatever the model, an answer of false leaves x and y as they were:
// calibrations without a fit, parabolic lines that never meet.
TEST(GeoMapCalib, FalseLeavesThePixel) {
  // Parabolas that run apart: the iteration leaves the plane at once.
  auto apart = MapOfSize(500, 500, cmParabolicIp);
  for (int32_t k : {0, 1, 2}) {
    apart->AddCalibPoint(gtlParallel, 10, k * 100, k * k * 100);
    apart->AddCalibPoint(gtlParallel, 20, k * 100, k * k * 100 + 10);
    apart->AddCalibPoint(gtlMeridian, 10, k * k * 100, k * 100);
    apart->AddCalibPoint(gtlMeridian, 20, k * k * 100 + 10, k * 100);
  }
  ASSERT_TRUE(apart->RecalcGratMat());
  std::vector<std::unique_ptr<TGeoMap>> maps;
  maps.push_back(std::move(apart));
  for (TCalibModel m : {cmParabolicIp, cmConicConformal, cmMillerCylindrical, cmUndefined})
    maps.push_back(MapOfSize(300, 200, m));
  for (const auto& map : maps) {
    for (auto [lat, lon] : {std::pair{15.0, 15.0}, std::pair{50.0, 10.0}, std::pair{-30.0, 170.0}}) {
      int32_t x = 12345, y = -678;
      const bool ok = map->CalcPixelCoords(lat, lon, x, y);
      EXPECT_FALSE(ok) << int(map->CalibModel()) << " " << lat;
      EXPECT_EQ(Pt(x, y), Pt(12345, -678)) << int(map->CalibModel()) << " " << lat;
    }
  }
}

TEST(GeoMapCalib, ConicDegenerateParameters) {
  auto map = MapOfSize(300, 200, cmConicConformal);
  // Parameters 0 (no fit yet): no pixel, x and y as they were.
  int32_t x = 5, y = 6;
  EXPECT_FALSE(map->CalcPixelCoords(50, 10, x, y));
  EXPECT_EQ(Pt(x, y), Pt(5, 6));
  // The cone of the equidistant conic map, apex (500, -658): on the apex row the angle is a
  // right one, at the apex itself 0.
  AddInterleaved(*map, RefRows("eqdc"));
  bool v;
  const double east = map->CalcLongitude(900, -658, v), west = map->CalcLongitude(100, -658, v);
  const double c6 = map->CalcLongitude(500, 0, v);
  EXPECT_NEAR(east - c6, c6 - west, 1e-9);
  EXPECT_DOUBLE_EQ(map->CalcLongitude(500, -658, v), c6);
}

TEST(GeoMapCalib, CornersAndResolution) {
  auto map = MapOfSize(1000, 800, cmEquiRect);
  AddInterleaved(*map, RefRows("eqc"));
  const TCalibData& d = map->CalibData();
  bool v;
  const std::pair<TCorners, TPoint> corners[] = {{gcoTopLeft, {0, 0}},
                                                 {gcoBottomLeft, {0, 800}},
                                                 {gcoBottomRight, {1000, 800}},
                                                 {gcoTopRight, {1000, 0}}};
  for (const auto& [c, p] : corners) {
    EXPECT_EQ(d.Corners[c].Latit, map->CalcLatitude(p, v));
    EXPECT_EQ(d.Corners[c].Longit, map->CalcLongitude(p, v));
  }
  const double l1 = map->CalcLatitude(0, 400, v), g1 = map->CalcLongitude(0, 400, v);
  const double l2 = map->CalcLatitude(1000, 400, v), g2 = map->CalcLongitude(1000, 400, v);
  EXPECT_DOUBLE_EQ(d.Resolution, SphereGreatCircleDist(6378000, l1, g1, l2, g2) / 1000);
  EXPECT_TRUE(map->IsPositionWithinMap(0, 0));
  EXPECT_FALSE(map->IsPositionWithinMap(d.Corners[gcoTopLeft].Latit, d.Corners[gcoTopLeft].Longit));

  // A map spanning more than 180 degrees of longitude adds half the circumference.
  auto wide = MapOfSize(400, 100, cmEquiRect);
  wide->AddCalibPoint(10.0, -100.0, 0, 0);
  wide->AddCalibPoint(0.0, -100.0, 0, 100);
  wide->AddCalibPoint(10.0, 100.0, 400, 0);
  const double gc = SphereGreatCircleDist(6378000, 5, -100, 5, 100);
  EXPECT_NEAR(wide->CalibData().Resolution, (gc + std::numbers::pi * 6378000) / 400, 1e-6);

  // A map image of width 0: the corners still, the resolution 0.
  auto empty = MapOfSize(0, 0, cmEquiRect);
  empty->AddCalibPoint(10.0, 20.0, 0, 0);
  EXPECT_EQ(empty->CalibData().Resolution, 0);
  EXPECT_DOUBLE_EQ(empty->CalibData().Corners[gcoBottomRight].Latit, 10);
}

TEST(GeoMapCalib, ZoneHemisphereAndClearing) {
  auto map = MapOfSize(300, 200, cmEquiRect);
  EXPECT_EQ(map->UTMZone(), 0);
  for (auto [set, want] : {std::pair{0, 0}, {61, 0}, {60, 60}, {-1, 60}, {1, 1}}) {
    map->SetUTMZone(set);
    EXPECT_EQ(map->UTMZone(), want);
  }
  map->SetUTMHemisphere(hemiSouth);
  EXPECT_TRUE(map->CalibData().UTMSouth);
  EXPECT_EQ(map->UTMHemisphere(), hemiSouth);

  map->SetCaption("Alps");
  map->AddCalibPoint(1.0, 2.0, 3, 4);
  map->ClearCalibData();
  EXPECT_EQ(map->CalibData().NumCalQuads, 0);
  EXPECT_EQ(map->UTMZone(), -1);
  EXPECT_FALSE(map->CalibData().UTMSouth);
  EXPECT_EQ(map->Caption(), "Alps");
  EXPECT_EQ(map->MapImgFile(), "$unknown$");
  EXPECT_EQ(map->CalibModel(), cmEquiRect);
  map->Clear();
  EXPECT_EQ(map->CalibModel(), cmUndefined);
  EXPECT_EQ(map->Caption(), "");
  EXPECT_EQ(map->MapImgFile(), "");
  EXPECT_EQ(map->MapImgWidth(), 0);
  EXPECT_EQ(map->MapBitmap().Width(), 300);  // the bitmap stays
}
