// Calibration points of the map control: adding, removing and restoring,
// their limits and errors, the Miller and conic fits on awkward points, and
// the quality measure.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <string>

#include "qel/analysis/Qel_math2.h"
#include "qel/geo/Qel_geomap.h"
#include "qel/geo/tests/GeoMapSupport.h"
#include "qel/numerics/Qel_matrix.h"

using namespace qel;
using geotest::MapOfSize;
using geotest::Pt;

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();

const char* AddText = "Component \"GeoMap1\": current calibration model does not support this version of AddCalibPoint";
const char* RemoveText =
    "Component \"GeoMap1\": current calibration model does not support this version of RemoveCalibPoint";

template <class Fn>
std::string ErrorOf(const Fn& f) {
  try {
    f();
  } catch (const Exception& e) {
    return e.Message();
  }
  return "(none)";
}

// A snapshot of what the conversions of a map give, to see that a refused
// operation changed nothing.
std::vector<double> Conversions(const TGeoMap& map) {
  std::vector<double> out;
  for (int32_t x : {0, 137, 512})
    for (int32_t y : {0, 91, 377}) {
      bool v;
      out.push_back(map.CalcLatitude(x, y, v));
      out.push_back(map.CalcLongitude(x, y, v));
    }
  return out;
}

}  // namespace

TEST(GeoMapFit, WrongModelRaises) {
  struct Case {
    TCalibModel model;
    bool lineForm, pointForm, utmForm;
  };
  const Case cases[] = {{cmParabolicIp, true, false, false}, {cmBiquadraticPn, false, true, false},
                        {cmConicConformal, false, true, false}, {cmMillerCylindrical, false, true, false},
                        {cmEquiRect, false, true, false},      {cmUTM, false, false, true},
                        {cmUndefined, false, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.model));
    auto map = MapOfSize(100, 100, c.model);
    map->SetUTMZone(32);
    EXPECT_EQ(ErrorOf([&] { map->AddCalibPoint(gtlParallel, 47.0, 1, 2); }), c.lineForm ? "(none)" : AddText);
    EXPECT_EQ(ErrorOf([&] { map->AddCalibPoint(47.0, 11.0, 1, 2); }), c.pointForm ? "(none)" : AddText);
    EXPECT_EQ(ErrorOf([&] { map->AddCalibPoint(5e6, 4e5, 32, hemiNorth, 1, 2); }), c.utmForm ? "(none)" : AddText);
    EXPECT_EQ(ErrorOf([&] { map->RemoveCalibPoint(gtlParallel, 47.0, 1, 2); }), c.lineForm ? "(none)" : RemoveText);
  }
}

TEST(GeoMapFit, UtmZoneMustMatch) {
  auto map = MapOfSize(100, 100, cmUTM);
  map->ClearCalibData();  // zone -1: the first point raises until the zone is set
  const std::string changed = "Component \"GeoMap1\": UTM zone parameter changed";
  EXPECT_EQ(ErrorOf([&] { map->AddCalibPoint(5e6, 4e5, 32, hemiNorth, 1, 2); }), changed);
  map->SetUTMZone(32);
  EXPECT_EQ(ErrorOf([&] { map->AddCalibPoint(5e6, 4e5, 32, hemiSouth, 1, 2); }), changed);
  EXPECT_EQ(ErrorOf([&] { map->AddCalibPoint(5e6, 4e5, 33, hemiNorth, 1, 2); }), changed);
  EXPECT_EQ(map->CalibData().NumCalQuads, 0);
  EXPECT_TRUE(map->AddCalibPoint(5e6, 4e5, 32, hemiNorth, 1, 2));
  EXPECT_EQ(map->CalibData().NumCalQuads, 1);
}

TEST(GeoMapFit, Limits) {
  auto par = MapOfSize(100, 100, cmParabolicIp);
  for (int32_t i = 0; i < 25; ++i) ASSERT_TRUE(par->AddCalibPoint(gtlMeridian, double(i), i, 0));
  EXPECT_FALSE(par->AddCalibPoint(gtlMeridian, 25.0, 1, 1));
  EXPECT_EQ(par->CalibData().NumCalLines, 25);
  for (int32_t k = 1; k < 10; ++k) ASSERT_TRUE(par->AddCalibPoint(gtlMeridian, 3.0, 3, k));
  EXPECT_FALSE(par->AddCalibPoint(gtlMeridian, 3.0, 3, 10));
  EXPECT_EQ(par->CalibData().CalLines[3].NumPoints, 10);
  // Same value, other kind: another line (and the table is full).
  EXPECT_FALSE(par->AddCalibPoint(gtlParallel, 3.0, 3, 10));

  auto pts = MapOfSize(100, 100, cmEquiRect);
  for (int32_t i = 0; i < 200; ++i) ASSERT_TRUE(pts->AddCalibPoint(double(i % 17), double(i % 13), i % 17, i % 13));
  const auto before = Conversions(*pts);
  EXPECT_FALSE(pts->AddCalibPoint(1.0, 2.0, 3, 4));
  EXPECT_EQ(pts->CalibData().NumCalQuads, 200);
  EXPECT_EQ(Conversions(*pts), before);
}

TEST(GeoMapFit, NotANumberRefused) {
  auto map = MapOfSize(600, 600, cmBiquadraticPn);
  for (auto [lat, lon, x, y] : {std::array<int, 4>{50, 10, 0, 0}, {49, 10, 0, 100}, {50, 12, 100, 0},
                                {48, 13, 200, 200}, {47, 11, 300, 50}, {46, 12, 500, 400}})
    map->AddCalibPoint(double(lat), double(lon), x, y);
  const auto before = Conversions(*map);
  for (auto [lat, lon] : {std::pair{NaN, 10.0}, std::pair{50.0, Inf}, std::pair{-Inf, 3.0}}) {
    EXPECT_FALSE(map->AddCalibPoint(lat, lon, 5, 5));
    EXPECT_EQ(map->CalibData().NumCalQuads, 6);
    EXPECT_EQ(Conversions(*map), before);
  }
  auto par = MapOfSize(100, 100, cmParabolicIp);
  EXPECT_FALSE(par->AddCalibPoint(gtlParallel, NaN, 1, 1));
  EXPECT_EQ(par->CalibData().NumCalLines, 0);
}

TEST(GeoMapFit, RemoveNearestAndRestore) {
  auto map = MapOfSize(1000, 1000, cmEquiRect);
  EXPECT_FALSE(map->RemoveCalibPoint(5, 5));  // nothing to remove
  map->AddCalibPoint(10.0, 20.0, 0, 0);
  map->AddCalibPoint(11.0, 20.0, 0, 100);
  map->AddCalibPoint(10.0, 22.0, 200, 0);
  map->AddCalibPoint(12.0, 23.0, 300, 200);
  // However far: the nearest goes, the last point takes its place.
  ASSERT_TRUE(map->RemoveCalibPoint(-5000, -5000));
  const TCalibData& d = map->CalibData();
  ASSERT_EQ(d.NumCalQuads, 3);
  EXPECT_EQ(d.CalQuads[0].MapX, 300);
  ASSERT_TRUE(map->RemoveCalibPoint(210, 5));
  ASSERT_EQ(d.NumCalQuads, 2);
  // Only the second removal comes back, once.
  map->RestoreLastDeletedCalPoint();
  ASSERT_EQ(d.NumCalQuads, 3);
  EXPECT_EQ(d.CalQuads[2].MapX, 200);
  EXPECT_EQ(d.CalQuads[2].Latitude, 10);
  map->RestoreLastDeletedCalPoint();
  EXPECT_EQ(d.NumCalQuads, 3);

  // A point removed from a point map does not return onto a UTM map.
  map->RemoveCalibPoint(0, 100);
  map->SetUTMZone(33);
  map->SetCalibModel(cmUTM);
  map->RestoreLastDeletedCalPoint();
  EXPECT_EQ(d.NumCalQuads, 2);
  map->RemoveCalibPoint(0, 0);
  map->RestoreLastDeletedCalPoint();
  EXPECT_EQ(d.NumCalQuads, 2);
  EXPECT_EQ(map->UTMZone(), 33);
  map->SetCalibModel(cmUndefined);
  EXPECT_FALSE(map->RemoveCalibPoint(0, 0));
}

TEST(GeoMapFit, RemoveGraticulePoints) {
  auto map = MapOfSize(500, 500, cmParabolicIp);
  map->AddCalibPoint(gtlParallel, 50.0, 10, 10);
  map->AddCalibPoint(gtlMeridian, 10.0, 20, 20);
  map->AddCalibPoint(gtlMeridian, 10.0, 20, 40);
  map->AddCalibPoint(gtlParallel, 48.0, 30, 30);
  const TCalibData& d = map->CalibData();
  EXPECT_FALSE(map->RemoveCalibPoint(gtlParallel, 50.5, 10, 10));
  EXPECT_FALSE(map->RemoveCalibPoint(gtlParallel, 50.0, 10, 11));
  // The only point of a line goes with the line; the last line takes its row.
  ASSERT_TRUE(map->RemoveCalibPoint(gtlParallel, 50.0, 10, 10));
  ASSERT_EQ(d.NumCalLines, 2);
  EXPECT_EQ(d.CalLines[0].LineValue, 48);
  // The nearest point of all lines, restored into its own line.
  ASSERT_TRUE(map->RemoveCalibPoint(21, 19));
  EXPECT_EQ(d.CalLines[1].NumPoints, 1);
  EXPECT_EQ(d.CalLines[1].CalPoints[0], Pt(20, 40));
  map->RestoreLastDeletedCalPoint();
  EXPECT_EQ(d.CalLines[1].NumPoints, 2);
  EXPECT_EQ(d.CalLines[1].CalPoints[1], Pt(20, 20));
}

// Miller: nothing below 3 points; a fit that raises leaves all four
// parameters as they were.
TEST(GeoMapFit, MillerCommitsBothLinesOrNone) {
  auto map = MapOfSize(1000, 1000, cmMillerCylindrical);
  map->AddCalibPoint(10.0, 5.0, 100, 800);
  map->AddCalibPoint(40.0, 25.0, 500, 400);
  bool v = true;
  map->CalcLatitude(3, 3, v);
  EXPECT_FALSE(v);  // no fit yet: the scale is 0
  map->AddCalibPoint(60.0, 45.0, 900, 100);
  map->CalcLatitude(3, 3, v);
  EXPECT_TRUE(v);
  const auto good = Conversions(*map);
  for (auto [x, y] : {std::pair{100, 800}, std::pair{500, 400}, std::pair{900, 100}}) map->RemoveCalibPoint(x, y);
  EXPECT_EQ(Conversions(*map), good);
  // Three points of one latitude: the first line fits, the second cannot.
  map->AddCalibPoint(30.0, 5.0, 100, 500);
  map->AddCalibPoint(30.0, 25.0, 500, 500);
  EXPECT_EQ(ErrorOf([&] { map->AddCalibPoint(30.0, 45.0, 900, 500); }), "CalcLinFit: slope is infinite");
  EXPECT_EQ(map->CalibData().NumCalQuads, 3);  // stored before the fit
  EXPECT_EQ(Conversions(*map), good);
}

// The conic fit: concentric circles give their centre; points at the image
// corners, equidistant from the first candidate apex, do not stop the search;
// coincident points raise and leave the parameters.
TEST(GeoMapFit, ConicSearch) {
  auto map = MapOfSize(1000, 800, cmConicConformal);
  const double cx = 437, cy = -1311;
  for (int k = 0; k < 4; ++k)
    for (int a = -2; a <= 2; ++a) {
      const double r = 1400 + 150 * k, t = a * 0.12;
      map->AddCalibPoint(60.0 - 0.01 * r, 10 + 20 * t, int32_t(std::lround(cx + r * std::sin(t))),
                         int32_t(std::lround(cy + r * std::cos(t))));
    }
  int32_t x, y;
  bool v;
  // The apex: latitude 60 at distance 0, whatever the angle.
  EXPECT_NEAR(map->CalcLatitude(437, -1311, v), 60, 0.01 * 1.0);
  ASSERT_TRUE(map->CalcPixelCoords(60 - 0.01 * 1550, 10.0, x, y));
  EXPECT_NEAR(x, cx, 1);
  EXPECT_NEAR(y, cy + 1550, 1);

  auto corners = MapOfSize(1000, 800, cmConicConformal);
  EXPECT_NO_THROW({
    corners->AddCalibPoint(55.0, 5.0, 0, 0);
    corners->AddCalibPoint(55.0, 15.0, 1000, 0);
    corners->AddCalibPoint(45.0, 15.0, 1000, 800);
    corners->AddCalibPoint(45.0, 5.0, 0, 800);
  });
  corners->CalcLatitude(500, 400, v);
  EXPECT_TRUE(v);
  int32_t px, py;
  EXPECT_TRUE(corners->CalcPixelCoords(50.0, 10.0, px, py));

  auto same = MapOfSize(1000, 800, cmConicConformal);
  same->AddCalibPoint(55.0, 5.0, 0, 0);
  same->AddCalibPoint(55.0, 15.0, 1000, 0);
  same->AddCalibPoint(45.0, 15.0, 1000, 800);
  const auto before = Conversions(*same);
  same->RemoveCalibPoint(0, 0);
  same->RemoveCalibPoint(1000, 0);
  same->RemoveCalibPoint(1000, 800);
  same->AddCalibPoint(50.0, 10.0, 300, 300);
  same->AddCalibPoint(51.0, 10.0, 300, 300);
  EXPECT_EQ(ErrorOf([&] { same->AddCalibPoint(52.0, 11.0, 300, 300); }), "CalcLinFit: slope is infinite");
  EXPECT_EQ(Conversions(*same), before);
}

// Fewer points than parameters: the minimum-norm solution; one point gives a
// map of constant position.
TEST(GeoMapFit, FewPointsAndCollinearPoints) {
  auto map = MapOfSize(100, 100, cmEquiRect);
  map->AddCalibPoint(47.0, 11.0, 0, 0);
  bool v;
  EXPECT_NEAR(map->CalcLatitude(0, 0, v), 47, 1e-12);
  EXPECT_NEAR(map->CalcLongitude(0, 0, v), 11, 1e-12);
  // Collinear points determine the map along their line.
  auto line = MapOfSize(100, 100, cmBiquadraticPn);
  for (int32_t k = 0; k < 8; ++k) line->AddCalibPoint(40.0 + k, 10.0 + 2 * k, 10 * k, 10 * k);
  for (int32_t k = 0; k < 8; ++k) {
    EXPECT_NEAR(line->CalcLatitude(10 * k, 10 * k, v), 40 + k, 1e-9);
    EXPECT_NEAR(line->CalcLongitude(10 * k, 10 * k, v), 10 + 2 * k, 1e-9);
  }
}

TEST(GeoMapFit, Quality) {
  auto map = MapOfSize(600, 600, cmBiquadraticPn);
  double qx = -1, qy = -1;
  map->CalibQuality(qx, qy);
  EXPECT_EQ(qx, 0);
  EXPECT_EQ(qy, 0);
  const int pts[6][4] = {{50, 10, 0, 0}, {49, 10, 0, 100}, {50, 12, 100, 0}, {48, 13, 200, 200}, {47, 11, 300, 50},
                         {46, 12, 500, 400}};
  for (const auto& p : pts) map->AddCalibPoint(double(p[0]), double(p[1]), p[2], p[3]);
  map->CalibQuality(qx, qy);
  EXPECT_NEAR(qx, 0, 1e-9);
  EXPECT_NEAR(qy, 0, 1e-9);

  // Scatter: the standard deviation of the pixel differences.
  auto eq = MapOfSize(600, 600, cmEquiRect);
  eq->AddCalibPoint(50.0, 10.0, 0, 0);
  eq->AddCalibPoint(40.0, 10.0, 0, 400);
  eq->AddCalibPoint(50.0, 20.0, 400, 0);
  eq->AddCalibPoint(40.0, 20.0, 410, 400);
  eq->CalibQuality(qx, qy);
  TCurveFit fx(nullptr);
  int32_t x, y;
  for (auto [lat, lon, px] : {std::array<int, 3>{50, 10, 0}, {40, 10, 0}, {50, 20, 400}, {40, 20, 410}}) {
    eq->CalcPixelCoords(lat, lon, x, y);
    fx.EnterStatValue(px, x);
  }
  EXPECT_DOUBLE_EQ(qx, fx.StdDevDiff());
  EXPECT_GT(qx, 1);

  // A UTM map measures its points in northing and easting.
  auto utm = MapOfSize(600, 600, cmUTM);
  utm->SetUTMZone(33);
  for (auto [n, e, px, py] : {std::array<int, 4>{5400000, 300000, 0, 0}, {5390000, 300000, 0, 400},
                              {5400000, 310000, 400, 0}, {5390000, 310000, 400, 400}})
    utm->AddCalibPoint(double(n), double(e), 33, hemiNorth, px, py);
  utm->CalibQuality(qx, qy);
  EXPECT_NEAR(qx, 0, 1e-9);
  EXPECT_NEAR(qy, 0, 1e-9);
}
