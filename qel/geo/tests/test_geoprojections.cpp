/*
 * Checks the UTM, UPS and plain transverse Mercator conversions between latitude/longitude and
 * metres. Small tests pin values at zone edges, the equator and the pole and for NaN input, while
 * two others read reference points from data files and keep the worst forward, inverse and
 * round-trip error. Separation turns a pair of positions into such an error in metres. The UTM and
 * UPS functions take degrees, whereas LatLongToTM, TMToLatLong and the meridian routines work in
 * radians, so the tests convert with kDeg at that border.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <numbers>
#include <string>

#include "qel/geo/Qel_geobasics.h"
#include "qel/geo/detail/GeoTables.h"
#include "qel/geo/tests/ReferenceData.h"

using namespace qel;

namespace {

constexpr double kDeg = std::numbers::pi / 180.0;

using geotest::OpenData;

// Flat approximation in metres, good for the tiny gaps compared here: a degree of latitude counts
// 111319 m, and one of longitude shrinks with the cosine of lat1. The remainder brings the
// longitude difference into -180 to 180, so 179.9999 and -179.9999 lie 0.0002 degrees apart, not
// 359.9998.
double Separation(double lat1, double lon1, double lat2, double lon2) {
  const double dlon = std::remainder(lon1 - lon2, 360.0);
  return 6378137.0 * kDeg * std::hypot(lat1 - lat2, dlon * std::cos(lat1 * kDeg));
}

}  // namespace

TEST(GeoProjections, UtmZoneAndBand) {
  struct Case {
    double lat, lon;
    int32_t zone;
    char band;
  };
  // Zones are 6 degrees wide from -180: (13.4 + 180) / 6 = 32.2 gives zone 33. Latitudes -80 and
  // 84 still belong to the area, longitude 180 does not. Band V widens zone 32 westwards, so 60, 5
  // is in 32 instead of 31; band X has no zone 32 here, which puts 8.99 in 31 and 9 in 33.
  const Case cases[] = {
      {52.5, 13.4, 33, 'U'}, {-80, -180, 1, 'C'},  {84, 0, 31, 'X'},    {84.01, 0, 0, ' '},
      {0, 180, 0, ' '},      {-80.01, 0, 0, ' '},  {60, 5, 32, 'V'},    {60, 2, 31, 'V'},
      {60, 12, 33, 'V'},     {55.99, 5, 31, 'U'},  {78, 8.99, 31, 'X'}, {78, 9, 33, 'X'},
      {78, 41.9, 37, 'X'},   {78, 42, 38, 'X'},    {78, -0.01, 30, 'X'}, {56, 0, 31, 'V'},
      {72, 0, 31, 'X'},      {64, 0, 31, 'W'},     {0, 0, 31, 'N'},     {-0.01, 0, 31, 'M'},
      {7.99, 0, 31, 'N'},    {8, 0, 31, 'P'},      {-8.01, -0.01, 30, 'L'}, {179.99, 179.99, 0, ' '},
      {std::nan(""), 0, 0, ' '}, {0, std::nan(""), 0, ' '},
  };
  for (const Case& c : cases) {
    // Start values that no case expects, so a call that left an output unwritten outside the area
    // would fail instead of passing on a leftover.
    int32_t zone = -1;
    char band = '?';
    GeoToUTMZone(c.lat, c.lon, zone, band);
    EXPECT_EQ(zone, c.zone) << c.lat << " " << c.lon;
    EXPECT_EQ(band, c.band) << c.lat << " " << c.lon;
    EXPECT_EQ(GeoToUTMZone(c.lat, c.lon), c.zone ? std::to_string(c.zone) + c.band : "");
  }
  EXPECT_EQ(GeoToUTMZone(52.5, 13.4), "33U");
}

// A longitude a rounding step west of a zone edge belongs to the zone west
// of it, also where adding 180 rounds it up onto the edge.
TEST(GeoProjections, UtmZoneAtTheEdgesOfZones) {
  // Zone k ends at -180 + 6k. For k = 30 the edge is 0 and its western neighbour is about
  // -4.94e-324; adding 180 gives exactly 180, which by plain division would be zone 31. The last
  // edge, 180, lies outside the area and has no zone to its east.
  for (int32_t k = 1; k <= 60; ++k) {
    const double edge = -180.0 + 6.0 * k;
    int32_t zone;
    char band;
    GeoToUTMZone(10, std::nextafter(edge, -1000.0), zone, band);
    EXPECT_EQ(zone, k) << edge;
    if (k < 60) {
      GeoToUTMZone(10, edge, zone, band);
      EXPECT_EQ(zone, k + 1) << edge;
    }
  }
  EXPECT_EQ(GeoToUTMZone(10, 179.99999999999997), "60P");
  EXPECT_EQ(GeoToUTMZone(10, -4.94e-324), "30P");
  int32_t zone;
  double e, n, lat, lon;
  LatLongToUTM(10, 179.99999999999997, gelWGS84, zone, e, n);
  EXPECT_EQ(zone, 60);
  UTMToLatLong(e, n, zone, false, gelWGS84, lat, lon);
  EXPECT_NEAR(lat, 10, 1e-12);
  EXPECT_NEAR(lon, 180, 1e-12);
}

// The hemisphere follows the sign of the latitude, also where the northing
// is too small to have one.
TEST(GeoProjections, UtmHemisphereOfTinyLatitudes) {
  int32_t zone;
  double e, n, lat, lon;
  // The false northing of 10000000 swallows such a small negative northing, so n alone cannot tell
  // the hemisphere; the inverse needs the southern flag to come back to latitude 0 and not to near
  // the pole.
  for (double phi : {-4.94e-324, -1e-300, -1e-20}) {
    LatLongToUTM(phi, 56, gelWGS84, zone, e, n);
    EXPECT_EQ(n, 10000000.0) << phi;
    UTMToLatLong(e, n, zone, true, gelWGS84, lat, lon);
    EXPECT_NEAR(lat, 0, 1e-12);
    EXPECT_NEAR(lon, 56, 1e-12);
  }
  // Negative zero is not less than zero and so counts as north, without the false northing.
  for (double phi : {0.0, -0.0, 4.94e-324}) {
    LatLongToUTM(phi, 56, gelWGS84, zone, e, n);
    EXPECT_EQ(n, 0.0) << phi;
  }
}

TEST(GeoProjections, CentralMeridian) {
  // The meridian of zone z is 6z - 183 degrees, returned in radians: 6 * 31 - 183 = 3. Numbers
  // outside 1 to 60 give 0, that is Greenwich.
  EXPECT_DOUBLE_EQ(UTMCentralMeridian(31), 3 * kDeg);
  EXPECT_DOUBLE_EQ(UTMCentralMeridian(1), -177 * kDeg);
  EXPECT_DOUBLE_EQ(UTMCentralMeridian(60), 177 * kDeg);
  EXPECT_EQ(UTMCentralMeridian(0), 0.0);
  EXPECT_EQ(UTMCentralMeridian(61), 0.0);
}

TEST(GeoProjections, MeridianArcAndFootpoint) {
  // Quarter meridian of WGS 84 (10001965.729 m).
  EXPECT_NEAR(ArcLengthOfMeridian(std::numbers::pi / 2, gelWGS84), 10001965.7293, 1e-3);
  EXPECT_EQ(ArcLengthOfMeridian(0, gelWGS84), 0.0);
  // On a sphere the arc is just radius times angle, 3185498.5 m here, so any leftover flattening
  // term would show.
  EXPECT_NEAR(ArcLengthOfMeridian(0.5, gelSphere), 0.5 * 6370997.0, 1e-6);
  for (double phi : {-1.3, -0.2, 0.4, 0.9, 1.5}) {
    const double m = ArcLengthOfMeridian(phi, gelClrk66);
    // FootpointLatitude inverts the arc length on the same ellipsoid; 1e-11 radians is about 0.06
    // mm on the ground.
    EXPECT_NEAR(detail::FootpointLatitude(m, gelClrk66), phi, 1e-11);
  }
}

TEST(GeoProjections, UtmEdgeCases) {
  int32_t zone;
  double e, n;
  LatLongToUTM(0, 3, gelWGS84, zone, e, n);
  EXPECT_EQ(zone, 31);
  EXPECT_EQ(e, 500000.0);
  EXPECT_EQ(n, 0.0);
  // A millionth of a degree is about 0.11 m, so the northing falls just short of the false
  // northing.
  LatLongToUTM(-0.000001, 3, gelWGS84, zone, e, n);
  EXPECT_LT(n, 10000000.0);
  EXPECT_GT(n, 10000000.0 - 1.0);
  // Outside the UTM area: zone 0, projected about Greenwich.
  LatLongToUTM(85, 1, gelWGS84, zone, e, n);
  EXPECT_EQ(zone, 0);
  double x, y;
  // The plain projection has neither scale factor nor false easting; applying 0.9996 and 500000 by
  // hand must give the UTM figures of zone 0.
  LatLongToTM(85 * kDeg, 1 * kDeg, 0, gelWGS84, x, y);
  EXPECT_NEAR(e, 0.9996 * x + 500000, 1e-6);
  EXPECT_NEAR(n, 0.9996 * y, 1e-6);
  double lat, lon;
  UTMToLatLong(e, n, 0, false, gelWGS84, lat, lon);
  EXPECT_NEAR(lat, 85, 1e-10);
  EXPECT_NEAR(lon, 1, 1e-10);
  // Not a number: no zone, and no crash anywhere.
  LatLongToUTM(std::nan(""), 10, gelWGS84, zone, e, n);
  EXPECT_EQ(zone, 0);
  EXPECT_TRUE(std::isnan(n));
  UTMToLatLong(std::nan(""), 0, 33, false, gelWGS84, lat, lon);
  EXPECT_TRUE(std::isnan(lat));
  UTMToLatLong(1e300, 1e300, 33, false, gelWGS84, lat, lon);
  LatLongToUPS(std::nan(""), 0, gelWGS84, e, n);
  UPSToLatLong(std::nan(""), 0, true, gelWGS84, lat, lon);
  EXPECT_TRUE(std::isnan(lat));
}

// GeographicLib's GeoConvert over the whole UTM area, the Norway and Svalbard
// zones included.
TEST(GeoProjections, UtmAgreesWithGeographicLib) {
  std::ifstream f = OpenData("utm_reference.txt");
  double lat, lon, e, n;
  int zone, count = 0;
  char hemi;
  double worstFwd = 0, worstInv = 0, worstTrip = 0;
  while (f >> lat >> lon >> zone >> hemi >> e >> n) {
    int32_t z;
    double ee, nn;
    LatLongToUTM(lat, lon, gelWGS84, z, ee, nn);
    // Coordinates from different zones cannot be compared, so a wrong zone ends the test here.
    ASSERT_EQ(z, zone) << lat << " " << lon;
    if (lat < 0 && nn < 1.0) nn += 10000000.0;  // (the equator itself stays north)
    worstFwd = std::max(worstFwd, std::hypot(ee - e, nn - n));
    double la, lo;
    // The inverse starts from the reference coordinates, which keeps forward errors out of
    // worstInv; the round trip below starts from our own and is held to a tighter limit.
    UTMToLatLong(e, n, zone, hemi == 's', gelWGS84, la, lo);
    worstInv = std::max(worstInv, Separation(la, lo, lat, lon));
    UTMToLatLong(ee, nn, z, lat < 0, gelWGS84, la, lo);
    worstTrip = std::max(worstTrip, Separation(la, lo, lat, lon));
    ++count;
  }
  // A file that is missing or stops parsing early would leave the worst errors at or near 0, and
  // the limits below would pass; the count prevents that.
  EXPECT_GT(count, 3500);
  EXPECT_LT(worstFwd, 1e-5);
  EXPECT_LT(worstInv, 1e-5);
  EXPECT_LT(worstTrip, 1e-6);
}

TEST(GeoProjections, TransverseMercatorRoundTripOnEveryEllipsoid) {
  for (int i = 0; i < GeoEllipsoidCount; ++i) {
    const auto ell = static_cast<TGeoEllipsoid>(i);
    for (double lat : {-79.5, -30.0, 0.0, 45.0, 83.9}) {
      // Offsets in degrees from a central meridian at 10; 6.0 goes past the 3 degrees of a normal
      // zone half.
      for (double dl : {-3.5, 0.0, 1.0, 6.0}) {
        double x, y, phi, lam;
        LatLongToTM(lat * kDeg, (10 + dl) * kDeg, 10 * kDeg, ell, x, y);
        TMToLatLong(x, y, 10 * kDeg, ell, phi, lam);
        EXPECT_LT(Separation(phi / kDeg, lam / kDeg, lat, 10 + dl), 1e-6) << GeoEllipsoidId[i];
      }
    }
  }
}

// Far beyond any zone (the zone-0 fallback of the UTM routines) the series
// lose accuracy gradually: micrometres at 30 degrees from the central meridian,
// metres at 80.
TEST(GeoProjections, TransverseMercatorFarFromTheCentralMeridian) {
  struct Case {
    double lat, dl, tol;
  };
  // dl is the offset in degrees from a central meridian at 0, tol the allowed round-trip error in
  // metres.
  const Case cases[] = {{10, 30, 1e-6}, {10, 60, 1e-3}, {40, 75, 1e-2}, {-20, -50, 1e-4}, {5, 80, 10}};
  for (const Case& c : cases) {
    double x, y, phi, lam;
    LatLongToTM(c.lat * kDeg, c.dl * kDeg, 0, gelWGS84, x, y);
    TMToLatLong(x, y, 0, gelWGS84, phi, lam);
    EXPECT_LT(Separation(phi / kDeg, lam / kDeg, c.lat, c.dl), c.tol) << c.lat << " " << c.dl;
  }
}

TEST(GeoProjections, UpsEdgeCases) {
  double e, n, lat, lon;
  // The longitude is arbitrary at the pole, which lies at the false origin 2000000, 2000000
  // whatever is passed.
  LatLongToUPS(90, 37, gelWGS84, e, n);
  EXPECT_NEAR(e, 2000000, 1e-9);
  EXPECT_NEAR(n, 2000000, 1e-9);
  UPSToLatLong(2000000, 2000000, false, gelWGS84, lat, lon);
  EXPECT_EQ(lat, 90.0);
  LatLongToUPS(-85, 90, gelWGS84, e, n);
  // On this meridian one offset from the pole vanishes. Exact comparison works because a rounding
  // residue of about 1e-16 times some 555 km is lost when added to 2000000.
  EXPECT_EQ(n, 2000000.0);
  EXPECT_GT(e, 2000000.0);
  LatLongToUPS(85, -180, gelWGS84, e, n);
  EXPECT_EQ(e, 2000000.0);
  LatLongToUPS(85, 180, gelWGS84, e, n);
  EXPECT_EQ(e, 2000000.0);
  // Longitudes beyond the range wrap once.
  double e2, n2;
  LatLongToUPS(85, 200, gelWGS84, e, n);
  LatLongToUPS(85, -160, gelWGS84, e2, n2);
  EXPECT_NEAR(e, e2, 1e-9);
  EXPECT_NEAR(n, n2, 1e-9);
}

TEST(GeoProjections, UpsAgreesWithGeographicLib) {
  std::ifstream f = OpenData("ups_reference.txt");
  double lat, lon, e, n;
  char hemi;
  int count = 0;
  double worstFwd = 0, worstInv = 0, worstTrip = 0;
  while (f >> lat >> lon >> hemi >> e >> n) {
    double ee, nn, la, lo;
    LatLongToUPS(lat, lon, gelWGS84, ee, nn);
    worstFwd = std::max(worstFwd, std::hypot(ee - e, nn - n));
    UPSToLatLong(e, n, hemi == 's', gelWGS84, la, lo);
    // Longitude means nothing at a pole, so just the latitude error counts there, at roughly
    // 111000 m per degree; the 1e-5 m limit then allows about 9e-11 degrees.
    const bool pole = std::fabs(lat) == 90;
    worstInv = std::max(worstInv, pole ? std::fabs(la - lat) * 111000 : Separation(la, lo, lat, lon));
    UPSToLatLong(ee, nn, lat < 0, gelWGS84, la, lo);
    worstTrip = std::max(worstTrip, pole ? std::fabs(la - lat) * 111000 : Separation(la, lo, lat, lon));
    ++count;
  }
  EXPECT_GT(count, 1000);
  EXPECT_LT(worstFwd, 1e-5);
  EXPECT_LT(worstInv, 1e-5);
  EXPECT_LT(worstTrip, 1e-6);
}
