/*
 * Checks the conversions between geographic and cartesian coordinates, the Helmert shift between
 * datums and the helpers for ellipsoid shape. Fixed points come first, then round trips through
 * the pair of opposite routines, then rows of reference values read with OpenData. Position errors
 * go through Separation, which turns differences in degrees into metres, so that they can be
 * joined with the height error into one distance and held against one limit. The loops over
 * reference rows also count them, because an empty or unreadable file would otherwise pass.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <numbers>
#include <string>

#include "qel/geo/Qel_geobasics.h"
#include "qel/geo/detail/GeoTables.h"
#include "qel/geo/tests/ReferenceData.h"

using namespace qel;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

using geotest::OpenData;

// Horizontal distance in metres between two nearby positions at height h.
double Separation(double lat1, double lon1, double lat2, double lon2, double h) {
  // The WGS84 equatorial radius serves for every ellipsoid and latitude. The distances measured
  // are tiny, so an error of a fraction of a percent in the radius does not matter to the limits.
  const double r = 6378137.0 + h;
  const double k = std::numbers::pi / 180.0;
  // The remainder brings the difference into -180 to 180, so 179.9999 and -179.9999 are 0.0002
  // degrees apart and not 359.9998.
  double dlon = std::remainder(lon1 - lon2, 360.0);
  return r * k * std::hypot(lat1 - lat2, dlon * std::cos(lat1 * k));
}

// An unknown name records a failure but still returns an ellipsoid, so the loop over the reference
// rows goes on and the log shows the name that did not match.
TGeoEllipsoid EllipsoidById(const std::string& id) {
  for (int i = 0; i < GeoEllipsoidCount; ++i)
    if (GeoEllipsoidId[i] == id) return static_cast<TGeoEllipsoid>(i);
  ADD_FAILURE() << id;
  return gelWGS84;
}

}  // namespace

TEST(GeoBasics, GeoToCartesianAtEquatorAndPole) {
  double X, Y, Z;
  GeoToCartesian(0, 0, 0, gelWGS84, X, Y, Z);
  // Exact comparison works here because the sines of 0 are exactly 0 and the cosines exactly 1. At
  // the pole the cosine of the rounded pi/2 is about 6e-17, which times 6.4e6 m leaves about 4e-10
  // m, hence the limit of 1e-9.
  EXPECT_EQ(X, 6378137.0);
  EXPECT_EQ(Y, 0.0);
  EXPECT_EQ(Z, 0.0);
  GeoToCartesian(90, 0, 0, gelWGS84, X, Y, Z);
  EXPECT_NEAR(X, 0.0, 1e-9);
  EXPECT_NEAR(Y, 0.0, 1e-9);
  EXPECT_NEAR(Z, 6356752.314245, 1e-8);
}

TEST(GeoBasics, CartesianRoundTripAllAround) {
  // The longitudes take in the axes and points with negative X, such as 135 and -170, where an
  // arctangent of Y/X alone would give the wrong half of the globe.
  for (double lon : {0.0, 90.0, 135.0, -170.0, 180.0, -90.0}) {
    for (double lat : {-89.0, -30.0, 0.0, 47.5}) {
      double X, Y, Z, la, lo, h;
      GeoToCartesian(lat, lon, 250.0, gelBess41, X, Y, Z);
      CartesianToGeo(X, Y, Z, gelBess41, la, lo, h);
      EXPECT_NEAR(la, lat, 1e-9) << lat << " " << lon;
      // A longitude of 180 may come back as -180. The remainder counts both as the same meridian.
      EXPECT_NEAR(std::remainder(lo - lon, 360.0), 0.0, 1e-9) << lat << " " << lon;
      EXPECT_NEAR(h, 250.0, 1e-4);
    }
  }
}

TEST(GeoBasics, CartesianToGeoOnSphereAndPolarAxis) {
  double la, lo, h;
  // The distance from the axis is hypot(4e6, 3e6) = 5e6 m, equal to Z, so the latitude on the
  // sphere is 45 degrees. The height is the distance from the centre, about 7071068 m, less the
  // radius.
  CartesianToGeo(4000000, 3000000, 5000000, gelSphere, la, lo, h);
  EXPECT_NEAR(la, std::atan2(5000000.0, 5000000.0) * 180 / std::numbers::pi, 1e-12);
  EXPECT_NEAR(lo, std::atan2(3.0, 4.0) * 180 / std::numbers::pi, 1e-12);
  EXPECT_NEAR(h, std::sqrt(50e12) - 6370997.0, 1e-8);
  // On the axis X and Y give no longitude, and 0 is expected. The point lies 100 m beyond the
  // south pole, whose distance from the centre is 6356752.314245 m.
  CartesianToGeo(0, 0, -6356852.314245, gelWGS84, la, lo, h);
  EXPECT_EQ(la, -90.0);
  EXPECT_EQ(lo, 0.0);
  EXPECT_NEAR(h, 100.0, 1e-9);
  // The centre of the earth has no direction at all: the expected answer is the north pole with a
  // height of minus the polar half axis.
  CartesianToGeo(0, 0, 0, gelWGS84, la, lo, h);
  EXPECT_EQ(la, 90.0);
  EXPECT_NEAR(h, -6356752.314245, 1e-8);
}

// GeographicLib's CartConvert, from 10 km below the ellipsoid to 10,000 km above.
TEST(GeoBasics, CartesianAgreesWithGeographicLib) {
  std::ifstream f = OpenData("cart_reference.txt");
  std::string id;
  double lat, lon, h, X, Y, Z;
  int n = 0;
  double worstGeo = 0, worstCart = 0;
  while (f >> id >> lat >> lon >> h >> X >> Y >> Z) {
    const TGeoEllipsoid e = EllipsoidById(id);
    double la, lo, hh, x, y, z;
    CartesianToGeo(X, Y, Z, e, la, lo, hh);
    const double d = std::hypot(Separation(la, lo, lat, lon, h), hh - h);
    // At a pole the longitude is arbitrary, so only the height is compared there.
    worstGeo = std::max(worstGeo, std::fabs(lat) == 90 ? std::fabs(hh - h) : d);
    GeoToCartesian(lat, lon, h, e, x, y, z);
    worstCart = std::max(worstCart, std::hypot(x - X, y - Y, z - Z));
    ++n;
  }
  // Reading stops at the end of the file or at the first row that does not parse, so the count
  // shows that the file was there and was read far enough.
  EXPECT_GT(n, 900);
  EXPECT_LT(worstGeo, 1e-4);
  EXPECT_LT(worstCart, 1e-4);
}

TEST(GeoBasics, HelmertIdentityAndAccra) {
  double la, lo, h;
  EXPECT_EQ(HelmertTransform(269, 48.2, 16.37, 200, 269, la, lo, h), 0);
  EXPECT_LT(Separation(la, lo, 48.2, 16.37, 0), 1e-3);
  EXPECT_NEAR(h, 200, 1e-3);
  EXPECT_EQ(HelmertTransform(1, 5.6, -0.2, 0, 269, la, lo, h), 0);
  const double moved = Separation(la, lo, 5.6, -0.2, 0);
  EXPECT_GT(moved, 100);
  EXPECT_LT(moved, 1000);
}

// The shift onto a datum is the exact inverse of the shift from it: there and
// back ends where it started, to the accuracy of the geodetic conversions.
TEST(GeoBasics, HelmertThereAndBack) {
  double la, lo, h, la2, lo2, h2, worst = 0;
  ASSERT_EQ(HelmertTransform(1, 0.9348, -70.4766, 678.8, 13, la, lo, h), 0);
  ASSERT_EQ(HelmertTransform(13, la, lo, h, 1, la2, lo2, h2), 0);
  EXPECT_LT(std::hypot(Separation(la2, lo2, 0.9348, -70.4766, h2), h2 - 678.8), 1e-5);
  for (int32_t s = 1; s <= GeoDatumCount; ++s)
    for (int32_t t : {13, 98, 269}) {
      // Rows without parameters return -5 and are covered by HelmertRowWithoutParametersFails.
      // Datum numbers start at 1, the table at 0.
      if (!detail::GeoDatumData[s - 1].Known || !detail::GeoDatumData[t - 1].Known) continue;
      // Spreads the positions over the globe without random numbers. Datum 10 gives latitude -60 +
      // 370 % 120 = -50, longitude -170 + 530 % 340 = 20 and height 710.
      const double lat = -60 + (s * 37) % 120, lon = -170 + (s * 53) % 340, alt = (s * 71) % 3000;
      ASSERT_EQ(HelmertTransform(s, lat, lon, alt, t, la, lo, h), 0);
      ASSERT_EQ(HelmertTransform(t, la, lo, h, s, la2, lo2, h2), 0);
      const double d = std::hypot(Separation(la2, lo2, lat, lon, alt), h2 - alt);
      EXPECT_LT(d, 1e-5) << s << " -> " << t;
      worst = std::max(worst, d);
    }
  RecordProperty("worst_um", std::to_string(worst * 1e6));
}

// The last failing check decides the status, in the order source datum, target datum, latitude,
// longitude: source 0 with target 272 gives -2, and 91, 181 gives -4. The results are written even
// for a bad position, but not when a datum number is out of range. The limits themselves, such as
// -90 and 180, are valid.
TEST(GeoBasics, HelmertStatusCodes) {
  struct Case {
    int32_t s, t;
    double lat, lon;
    int32_t status;
    bool written;
  };
  const Case cases[] = {
      {0, 269, 10, 10, -1, false},    {272, 269, 10, 10, -1, false},  {1, 0, 10, 10, -2, false},
      {0, 272, 10, 10, -2, false},    {0, 269, 91, 181, -4, false},   {1, 269, 91, 10, -3, true},
      {1, 269, 91, 181, -4, true},    {1, 269, -90, 180, 0, true},    {1, 269, 10, -180.5, -4, true},
      {1, 269, kNaN, 10, -3, true},   {1, 269, 10, kNaN, -4, true},   {269, 1, 90.000001, 0, -3, true},
  };
  for (const Case& c : cases) {
    // 1234 marks a result as untouched. A NaN result differs from it too, so it counts as written.
    double la = 1234, lo = 1234, h = 1234;
    EXPECT_EQ(HelmertTransform(c.s, c.lat, c.lon, 0, c.t, la, lo, h), c.status)
        << c.s << " " << c.t << " " << c.lat << " " << c.lon;
    EXPECT_EQ(la != 1234 && lo != 1234 && h != 1234, c.written) << c.s << " " << c.t;
  }
}

TEST(GeoBasics, HelmertRowWithoutParametersFails) {
  for (int32_t row = 1; row <= GeoDatumCount; ++row) {
    if (detail::GeoDatumData[row - 1].Known) continue;
    double la = 1234, lo = 1234, h = 1234;
    EXPECT_EQ(HelmertTransform(row, 10, 10, 0, 269, la, lo, h), -5) << row;
    EXPECT_EQ(HelmertTransform(269, 10, 10, 0, row, la, lo, h), -5) << row;
    EXPECT_EQ(la, 1234);
  }
}

// The same seven parameters through PROJ (cart, helmert, the target's matrix
// inverted by an affine step, inverse cart) give the same shift to a few
// micrometres.
TEST(GeoBasics, HelmertAgreesWithProj) {
  std::ifstream f = OpenData("helmert_reference.txt");
  int s, t, n = 0;
  double lat, lon, h, rlat, rlon, rh, worst = 0;
  while (f >> s >> t >> lat >> lon >> h >> rlat >> rlon >> rh) {
    double la, lo, hh;
    ASSERT_EQ(HelmertTransform(s, lat, lon, h, t, la, lo, hh), 0);
    const double d = std::hypot(Separation(la, lo, rlat, rlon, rh), hh - rh);
    EXPECT_LT(d, 1e-5) << s << " -> " << t;
    worst = std::max(worst, d);
    ++n;
  }
  EXPECT_GT(n, 40);
  RecordProperty("worst_mm", std::to_string(worst * 1e3));
}

TEST(GeoBasics, EllipsoidHelpers) {
  EXPECT_NEAR(RecipFlattening(gelWGS84), 298.2572236, 1e-6);
  for (TGeoEllipsoid e : {gelSphere, gelAuthSph, gelInt24AuthSph, gelPopVisSphere}) {
    // A sphere has no flattening, and its reciprocal would be infinite; 0 stands for it, and the
    // helpers take 0 back as a sphere.
    EXPECT_EQ(RecipFlattening(e), 0.0);
    EXPECT_EQ(GeoEllEccSquared(e), 0.0);
  }
  EXPECT_EQ(GeoEllEccSquared(0), 0.0);
  EXPECT_NEAR(GeoEllEccSquared(298.257223563), 0.00669437999014, 1e-14);
  EXPECT_NEAR(GeoEllEccSquared(gelWGS84), 0.00669437999014, 1e-12);
  EXPECT_DOUBLE_EQ(GeoEllEccSquared(6356752.314245, 6378137.0), GeoEllEccSquared(6378137.0, 6356752.314245));
  EXPECT_EQ(GeoEllEccSquared(5.0, 5.0), 0.0);
  EXPECT_NEAR(RecipFlattening(6378137.0, 6356752.314245), 298.2572236, 1e-6);
  // The reciprocal is a / (a - b). With the axes exchanged this is 6356752.3 / -21384.7 =
  // -297.257, whereas the squared eccentricity above does not depend on the order of the axes.
  EXPECT_NEAR(RecipFlattening(6356752.314245, 6378137.0), -297.2572236, 1e-6);
  EXPECT_NEAR(RecipFlattening(0.00669437999014), 298.257223563, 1e-6);
  EXPECT_EQ(RecipFlattening(0.0), 0.0);
  EXPECT_EQ(EllipsoidMinAxFlat(6378137, 0), 6378137.0);
  EXPECT_NEAR(EllipsoidMinAxFlat(6378137, 298.257223563), 6356752.314245, 1e-6);
  EXPECT_NEAR(EllipsoidMinAxEcc(6378137, 0.00669437999014), 6356752.314245, 1e-6);
}

TEST(GeoBasics, EllipsoidHelperErrors) {
  struct Case {
    // Lambdas without captures convert to a plain function pointer, which lets helpers with
    // different parameters share one table.
    double (*fn)(double);
    double arg;
    const char* message;
  };
  const Case cases[] = {
      {[](double v) { return EllipsoidMinAxFlat(6378137, v); }, -1, "EllipsoidMinAxFlat: invalid reciprocal flattening"},
      {[](double v) { return EllipsoidMinAxFlat(6378137, v); }, kNaN, "EllipsoidMinAxFlat: invalid reciprocal flattening"},
      {[](double v) { return EllipsoidMinAxEcc(6378137, v); }, -0.1, "EllipsoidMinAxEcc: invalid eccentricity"},
      {[](double v) { return EllipsoidMinAxEcc(6378137, v); }, 1.5, "EllipsoidMinAxEcc: invalid eccentricity"},
      {[](double v) { return EllipsoidMinAxEcc(6378137, v); }, kNaN, "EllipsoidMinAxEcc: invalid eccentricity"},
      {[](double v) { return RecipFlattening(v); }, 1.5, "RecipFlattening: invalid eccentricity"},
      {[](double v) { return RecipFlattening(v); }, -0.01, "RecipFlattening: invalid eccentricity"},
      {[](double v) { return RecipFlattening(v); }, kNaN, "RecipFlattening: invalid eccentricity"},
  };
  for (const Case& c : cases) {
    try {
      c.fn(c.arg);
      // Reached only when the call returned without an error. The NaN rows matter because NaN
      // makes every ordered comparison false, so a check written as "below 0 or above 1" would let
      // it through.
      ADD_FAILURE() << "no error for " << c.message << " " << c.arg;
    } catch (const EQELGeoBasicsError& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
  }
}
