// The calibration fits of the six models where pixels and positions lie far
// from 0 beside their spread (pixels in the tens of thousands, positions in
// degrees or UTM metres), against the exact least-squares fits of their
// points (tests/data/make_geomap_offset_reference.py).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "qel/geo/Qel_geomap.h"
#include "qel/geo/tests/GeoMapSupport.h"
#include "qel/numerics/Qel_matrix.h"

using namespace qel;
using geotest::MapOfSize;
using geotest::RefRows;

namespace {

const std::string Table = "geomap_offset_reference.txt";

}  // namespace

// A raw solve of the position-to-pixel fit lost condition times eps: on
// UTM metres at 1 mm per pixel the quadratic terms of northings near 5e6
// took the pixels 278 pixels away.  Each case: the positions of test pixels
// within Tol (position units) of the exact fit's, and test positions on the
// exact fit's pixels (UTM: the fitted northing and easting are not public,
// only the pixels).
TEST(GeoMapOffset, PointModelsAtAnOffset) {
  struct Case {
    const char* Name;
    TCalibModel Model;
    double Tol;
  };
  // Tol: some 20 units in the last place of the positions.
  const Case cases[] = {{"biq_deg", cmBiquadraticPn, 1e-12},  {"biq_utm", cmBiquadraticPn, 2e-8},
                        {"biq_fine", cmBiquadraticPn, 1e-12}, {"eqr_deg", cmEquiRect, 1e-12},
                        {"eqr_fine", cmEquiRect, 1e-12},      {"utm", cmUTM, 0},
                        {"mill", cmMillerCylindrical, 1e-12}, {"conic", cmConicConformal, 1e-12}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    auto map = MapOfSize(100, 100, c.Model);
    if (c.Model == cmUTM) map->SetUTMZone(32);
    const auto rows = RefRows(c.Name, Table);
    for (const auto& r : rows) {
      if (r.kind != 0) continue;
      ASSERT_TRUE(c.Model == cmUTM ? map->AddCalibPoint(r.v[0], r.v[1], 32, hemiNorth, int32_t(r.px), int32_t(r.py))
                                   : map->AddCalibPoint(r.v[0], r.v[1], int32_t(r.px), int32_t(r.py)));
    }
    for (const auto& r : rows) {
      if (r.kind == 1 && c.Model != cmUTM) {
        bool v1 = false, v2 = false;
        EXPECT_NEAR(map->CalcLatitude(int32_t(r.px), int32_t(r.py), v1), r.v[0], c.Tol) << r.px << " " << r.py;
        EXPECT_NEAR(map->CalcLongitude(int32_t(r.px), int32_t(r.py), v2), r.v[1], c.Tol) << r.px << " " << r.py;
        EXPECT_TRUE(v1 && v2);
      } else if (r.kind == 2) {
        int32_t x = 0, y = 0;
        ASSERT_TRUE(c.Model == cmUTM ? map->CalcPixelCoordsUTM(r.v[0], r.v[1], x, y)
                                     : map->CalcPixelCoords(r.v[0], r.v[1], x, y));
        EXPECT_EQ(x, std::nearbyint(r.v[2])) << r.v[0] << " " << r.v[1] << ": " << r.v[2];
        EXPECT_EQ(y, std::nearbyint(r.v[3])) << r.v[0] << " " << r.v[1] << ": " << r.v[3];
      }
    }
  }
}

// The parabolas of graticule lines at pixels 20000..30000: each line's fit
// (the graticule matrix) gives the exact fit's values within 1e-9 pixels.
TEST(GeoMapOffset, ParabolicLinesAtAnOffset) {
  auto map = MapOfSize(100, 100, cmParabolicIp);
  const auto rows = RefRows("par", Table);
  for (const auto& r : rows) {
    if (r.kind != 0) continue;
    ASSERT_TRUE(map->AddCalibPoint(r.v[0] == 1 ? gtlParallel : gtlMeridian, r.v[1], int32_t(r.px), int32_t(r.py)));
  }
  const TMatrix& m = map->GratMat();
  ASSERT_EQ(m.NrOfRows(), 6);
  for (const auto& r : rows) {
    if (r.kind != 3) continue;
    const int32_t line = int32_t(r.px) + 1;
    const long double u = r.py;
    const long double got = m(3, line) + m(4, line) * u + m(5, line) * u * u;
    EXPECT_NEAR(static_cast<double>(got), r.v[0], 1e-9) << "line " << line << " at " << r.py;
  }
}
