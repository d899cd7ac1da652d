/*
 * Guards the constant tables of ellipsoids, datums and countries against slips in their data.
 * Sampled rows are compared with literal values, and loops over whole tables check what must hold
 * throughout, such as axis order, text lengths, unique codes and sorting. Datum rows are numbered
 * from 1 in the tests while the array starts at 0, hence the "- 1" at each lookup. Changing a
 * table on purpose may mean changing the totals and row sets expected here.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>

#include "qel/geo/Qel_geobasics.h"
#include "qel/geo/detail/GeoTables.h"

using namespace qel;
using detail::GeoDatumData;

TEST(GeoTables, Ellipsoids) {
  EXPECT_EQ(GeoEllipsoidId[gelWGS84], "gelWGS84");
  EXPECT_EQ(GeoEllipsoidId[gelNahrwan29], "gelNahrwan29");
  EXPECT_EQ(GeoEllipsoidName[gelEver30Ind], "Everest 1830 (India 1937 adj.)");
  // Column 0 holds the semi-major and column 1 the semi-minor axis, in metres.
  EXPECT_EQ(GeoEllipsoidData[gelWGS84][1], 6356752.314245);
  EXPECT_EQ(GeoEllipsoidData[gelClrk80intfoot][0], 6378306.3696);
  int spheres = 0;
  for (int i = 0; i < GeoEllipsoidCount; ++i) {
    EXPECT_GE(GeoEllipsoidData[i][0], GeoEllipsoidData[i][1]) << GeoEllipsoidId[i];
    // Equal axes make a sphere; the comparison adds 1 for each such row.
    spheres += GeoEllipsoidData[i][0] == GeoEllipsoidData[i][1];
  }
  EXPECT_EQ(spheres, 4);
}

TEST(GeoTables, DatumNamesAndRegions) {
  struct Case {
    int row;
    const char* name;
    const char* region;
  };
  // Texts are matched to the letter, so the trailing commas and the leading 1 of row 118 are part
  // of the stored values.
  const Case cases[] = {
      {1, "ACCRA", "Ghana"},
      {13, "RD, AMERSFOORT", "Netherlands"},
      {67, "EUROPEAN DATUM 1950", "Spain (except NW),"},
      {118, "1 INDIAN 1975", "Thailand"},
      {132, "LISBON (Castelo di Sao Jorge), D7", "Portugal"},
      {239, "PZ90 (GLONASS),", "Russia"},
      {269, "WORLD GEODETIC SYSTEM 1984", "World"},
      {271, "ZANDERIJ", "Suriname"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GeoDatumData[c.row - 1].name, c.name) << c.row;
    EXPECT_EQ(GeoDatumData[c.row - 1].region, c.region) << c.row;
  }
  for (const auto& d : GeoDatumData) {
    // Row 132, "LISBON (Castelo di Sao Jorge), D7", has exactly 33 characters and so reaches the
    // limit.
    EXPECT_LE(d.name.size(), 33u) << d.name;
    EXPECT_LE(d.region.size(), 35u) << d.region;
  }
}

TEST(GeoTables, FixedDatumRows) {
  struct Case {
    int row;
    TGeoEllipsoid ell;
    // The scale comes fourth, ahead of the three rotations, matching the order of got below; a
    // case written with the rotations first would compare the wrong fields.
    double p[7];
  };
  const Case cases[] = {
      {1, gelWarOffice, {-199, 32, 322, 0, 0, 0, 0}},
      {13, gelBess41, {565, 49.9, 465.8, 4.08, -0.409, 0.36, -1.869}},
      {52, gelHongKong63, {-104.24, -16.713, 843.593, -60.095, 0.90497, 0.64131, 3.01174}},
      {183, gelAiry30, {446.448, -125.157, 542.06, -20.49, 0.15, 0.247, 0.8421}},
      {217, gelBess41, {582, 105, 414, 8.3, 1.04, 0.35, -3.08}},
      {239, gelPZ90, {-1.1, -0.3, -0.9, 0, 0, 0, 0.169}},
      {268, gelWGS72, {0, 0, 4.5, 0.219, 0, 0, 0.554}},
      {269, gelWGS84, {0, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    const auto& d = GeoDatumData[c.row - 1];
    EXPECT_EQ(d.ellipsoid, c.ell) << c.row;
    const double got[7] = {d.dX, d.dY, d.dZ, d.scale, d.Rx, d.Ry, d.Rz};
    for (int k = 0; k < 7; ++k) EXPECT_EQ(got[k], c.p[k]) << c.row << " " << k;
    EXPECT_TRUE(d.Known);
  }
}

// Sampled rows from the sources: NIMA three-parameter sets, a national
// seven-parameter set in the coordinate-frame convention (signs turned), and
// the rows no source holds.
TEST(GeoTables, SourcedDatumRows) {
  const auto& adindan = GeoDatumData[2 - 1];
  EXPECT_EQ(adindan.ellipsoid, gelClrk80RGS);
  EXPECT_EQ(adindan.dX, -118);
  EXPECT_EQ(adindan.dZ, 218);
  const auto& berne = GeoDatumData[37 - 1];  // CH1903, EPSG 1753
  EXPECT_EQ(berne.ellipsoid, gelBess41);
  EXPECT_NEAR(berne.dX, 660.077, 1e-9);
  // The coordinate-frame set has this rotation as +0.804816; the table keeps it for the opposite
  // convention, where the sign flips.
  EXPECT_NEAR(berne.Rx, -0.804816, 1e-6);
  const auto& midway = GeoDatumData[139 - 1];
  EXPECT_EQ(midway.dZ, 1227);
  std::set<int> unknown;
  int seven = 0;
  for (int r = 1; r <= GeoDatumCount; ++r) {
    const auto& d = GeoDatumData[r - 1];
    // Gathering the row numbers and comparing the whole set catches both a row that loses its
    // parameters and one that gains them without this list being updated.
    if (!d.Known) unknown.insert(r);
    // A single nonzero scale or rotation makes a row count as seven-parameter; row 239 qualifies
    // by its Rz of 0.169 alone.
    if (d.scale != 0 || d.Rx != 0 || d.Ry != 0 || d.Rz != 0) ++seven;
    // Translations onto WGS 84 stay below 2.5 km for every datum.
    EXPECT_LT(std::hypot(d.dX, d.dY, d.dZ), 2500) << r;
  }
  EXPECT_EQ(unknown, (std::set<int>{73, 77, 83, 85, 99, 254, 259, 260, 261}));
  EXPECT_GT(seven, 20);
}

TEST(GeoTables, Countries) {
  // An assertion, not an expectation, because the lookups by front, index and back below need the
  // rows to exist.
  ASSERT_EQ(CountryData.size(), 231u);
  const TCountryData& af = CountryData.front();
  EXPECT_EQ(af.Name, "Afghanistan");
  EXPECT_EQ(af.Fips10, "af");
  EXPECT_EQ(af.ISO3166_2, "af");
  EXPECT_EQ(af.ISO3166_3, "afg");
  EXPECT_EQ(af.CLat, 33);
  EXPECT_EQ(af.CLong, 65);
  EXPECT_EQ(af.Capital, "Kabul");
  EXPECT_EQ(af.CapLat, 34.5309);
  EXPECT_EQ(af.CapLong, 69.1368);
  EXPECT_EQ(af.CapAlt, 1807);
  const TCountryData& as = CountryData[3];
  EXPECT_EQ(as.Name, "American Samoa");
  EXPECT_EQ(as.Fips10, "aq");
  EXPECT_EQ(as.CLat, -14.33);
  EXPECT_EQ(as.CapLong, -170.701);
  EXPECT_EQ(as.CapAlt, 49);
  const TCountryData& zw = CountryData.back();
  EXPECT_EQ(zw.Name, "Zimbabwe");
  EXPECT_EQ(zw.ISO3166_3, "zwe");
  EXPECT_EQ(zw.CapLat, -17.8292);
  EXPECT_EQ(zw.CapAlt, 1480);
  EXPECT_EQ(CountryData[2].Capital, "Algiers");
  // An altitude of 0 is accepted as a table value.
  EXPECT_EQ(CountryData[2].CapAlt, 0);

  std::set<std::string_view> iso2, iso3;
  for (const TCountryData& c : CountryData) {
    EXPECT_LE(c.Name.size(), 40u);
    EXPECT_LE(c.Capital.size(), 31u);
    EXPECT_EQ(c.Fips10.size(), 2u) << c.Name;
    EXPECT_EQ(c.ISO3166_2.size(), 2u) << c.Name;
    EXPECT_EQ(c.ISO3166_3.size(), 3u) << c.Name;
    iso2.insert(c.ISO3166_2);
    iso3.insert(c.ISO3166_3);
    EXPECT_TRUE(std::fabs(c.CLat) <= 90 && std::fabs(c.CLong) <= 180) << c.Name;
    // A capital lies near its country (Russia spans the widest).
    if (!c.Capital.empty()) {
      // The distance is in plain degrees without wrapping at 180. For Afghanistan the differences
      // are 1.53 and 4.14, giving about 4.4. Rows without a capital are skipped, as they have no
      // position to compare.
      EXPECT_LT(std::hypot(c.CapLat - c.CLat, c.CapLong - c.CLong), 65) << c.Name;
    }
  }
  // The sets drop duplicates, so as many entries as rows means that no code occurs twice.
  EXPECT_EQ(iso2.size(), 231u);
  EXPECT_EQ(iso3.size(), 231u);
  // Strictly ascending names rule out duplicates as well as disorder. The comparison goes by
  // character codes, so a capital letter sorts before any small one.
  for (size_t i = 1; i < CountryData.size(); ++i)
    EXPECT_LT(CountryData[i - 1].Name, CountryData[i].Name);
}
