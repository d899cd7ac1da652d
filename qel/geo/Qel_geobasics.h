// Geodesy and map projections: reference ellipsoids, a table of geodetic
// datums with seven-parameter shifts onto WGS 84, a table of countries, the
// conversion between geodetic and earth-centred cartesian coordinates, datum
// shifts, and the transverse Mercator, UTM and UPS projections.
//
// Method and sources: cartesian to geodetic is Bowring's closed form (1985),
// one pass without iteration.  Datum shifts are the seven-parameter Helmert
// transformation in the position-vector convention (EPSG method 9606); the
// shift onto the target datum is the exact inverse of its own: translation
// removed first, then the inverse of the matrix k (I + S) of scale and small
// rotations, (I - S + r r^T) / (k (1 + |r|^2)).
// The transverse Mercator uses Kruger's series in the third flattening to sixth
// order (Karney, J. Geodesy 85, 2011) with the exact conformal latitude forward
// and its sixth-order series in n backward; the meridian arc is Helmert's
// series in n.  UPS is the exact polar stereographic projection, inverted by six
// Newton steps.  Written here rather than taken from a projection library: the
// zone rules, fallbacks and status codes are this unit's own, and the cost per
// point is lower.  Datum parameters: EPSG Geodetic Parameter Dataset and NIMA
// TR8350.2, see Qel_geobasics_datums.cpp; countries: Qel_geobasics_countries.cpp.
//
// Accuracy (measured against GeographicLib 2.1 and PROJ 9.1 on WGS 84): UTM and
// UPS forward and inverse agree to 1 micrometre (the reference's last digit)
// everywhere in the UTM area and beyond 80 degrees, round trips to 4 nm;
// CartesianToGeo to 2 micrometres from -10 km to 10,000 km altitude; datum
// shifts with PROJ on the same parameters (its helmert step onto WGS 84, the
// target's matrix inverted by its affine step) to 2 micrometres, and a shift
// there and back returns to within 4 micrometres.
//
// Units: degrees for the geodetic and the UTM/UPS routines, radians for the
// transverse Mercator routines, the meridian arc and the central meridian;
// metres for lengths; datum scale in parts per million, rotations in arc seconds.
//
// Failures: HelmertTransform reports bad arguments by its status (0 success,
// -1 bad source datum, -2 bad target datum, -3 latitude, -4 longitude; the last
// failing test wins; -1 and -2 leave the out values untouched; -5, out values
// untouched, for the nine datum rows whose parameters no source gives).  The
// ellipsoid helpers raise EQELGeoBasicsError.  Positions outside the UTM area
// give zone 0.  Not-a-number inputs give not-a-number results, never a crash.
//
// Threads: no state; every routine may be called from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "qel/core/Qel_qelbase.h"

namespace qel {

QEL_DECLARE_EXCEPTION(EQELGeoBasicsError, EQELError);

// ---- ellipsoids ------------------------------------------------------------------

enum TGeoEllipsoid : uint8_t {
  gelWGS84,
  gelWGS72,
  gelWGS66,
  gelWGS60,
  gelClrk80RGS,
  gelClrk66,
  gelBess41,
  gelBess41Jap,
  gelBess41Nam,
  gelNewInt67,
  gelInt24,
  gelEver69,
  gelEver56,
  gelEver48,
  gelEver30Ind,
  gelEverPak,
  gelEverest,
  gelGRS80,
  gelAiry30,
  gelModifAiry,
  gelFish68,
  gelFish60,
  gelModifFish60,
  gelAuNat65,
  gelKrass40,
  gelHough60,
  gelSphere,
  gelIndo74,
  gelHelm06,
  gelSGS85,
  gelSAm69,
  gelATS77,
  gelAuthSph,
  gelBesselMod,
  gelCGCS2000,
  gelClrk58,
  gelClrk66Mich,
  gelClrk80,
  gelClrk80Arc,
  gelClrk80Benoit,
  gelClrk80IGN,
  gelClrk80intfoot,
  gelClrk80SGA22,
  gelDan76,
  gelEver30,
  gelEver75,
  gelGEM10C,
  gelGRS67,
  gelGRS67Mod,
  gelHughes80,
  gelIAG75,
  gelInt24AuthSph,
  gelOSU86F,
  gelOSU91A,
  gelPlessis17,
  gelPopVisSphere,
  gelPZ90,
  gelStruve60,
  gelWarOffice,
  gelHongKong63,
  gelNahrwan29,
};
inline constexpr int32_t GeoEllipsoidCount = 61;

enum THemisphere : uint8_t { hemiNorth, hemiSouth };

// Semi-major axis a and semi-minor axis b in metres.
inline constexpr std::array<std::array<double, 2>, GeoEllipsoidCount> GeoEllipsoidData = {{
    {6378137, 6356752.314245},  // gelWGS84
    {6378135, 6356750.519915},  // gelWGS72
    {6378145, 6356759.769356},  // gelWGS66
    {6378165, 6356783.286959},  // gelWGS60
    {6378249.145, 6356514.86955},  // gelClrk80RGS
    {6378206.4, 6356583.8},  // gelClrk66
    {6377397.155, 6356078.96284},  // gelBess41
    {6377397.155, 6356078.963},  // gelBess41Jap
    {6377483.865, 6356165.382966},  // gelBess41Nam
    {6378157.5, 6356772.2},  // gelNewInt67
    {6378388, 6356911.94613},  // gelInt24
    {6377295.664, 6356094.667915},  // gelEver69
    {6377301.243, 6356100.228368},  // gelEver56
    {6377304.063, 6356103.039},  // gelEver48
    {6377276.3452, 6356075.4133},  // gelEver30Ind
    {6377309.613, 6356108.570542},  // gelEverPak
    {6377298.556, 6356097.550301},  // gelEverest
    {6378137, 6356752.31414},  // gelGRS80
    {6377563.396, 6356256.91},  // gelAiry30
    {6377340.189, 6356034.448},  // gelModifAiry
    {6378150, 6356768.337303},  // gelFish68
    {6378166, 6356784.283666},  // gelFish60
    {6378155, 6356773.3205},  // gelModifFish60
    {6378160, 6356774.719},  // gelAuNat65
    {6378245, 6356863.0188},  // gelKrass40
    {6378270, 6356794.343479},  // gelHough60
    {6370997, 6370997},  // gelSphere
    {6378160, 6356774.504086},  // gelIndo74
    {6378200, 6356818.169628},  // gelHelm06
    {6378136, 6356751.301569},  // gelSGS85
    {6378160, 6356774.719},  // gelSAm69
    {6378135, 6356750.304922},  // gelATS77
    {6371000, 6371000},  // gelAuthSph
    {6377492.018, 6356173.508713},  // gelBesselMod
    {6378137, 6356752.31414},  // gelCGCS2000
    {6378293.6452, 6356617.987671},  // gelClrk58
    {6378450.0475, 6356826.62144},  // gelClrk66Mich
    {6378249.1448, 6356514.966196},  // gelClrk80
    {6378249.145, 6356514.966399},  // gelClrk80Arc
    {6378300.789, 6356566.435},  // gelClrk80Benoit
    {6378249.2, 6356515},  // gelClrk80IGN
    {6378306.3696, 6356571.996},  // gelClrk80intfoot
    {6378249.2, 6356514.996942},  // gelClrk80SGA22
    {6377019.2567, 6355762.525844},  // gelDan76
    {6377299.3656, 6356098.35901},  // gelEver30
    {6377299.151, 6356098.14512},  // gelEver75
    {6378137, 6356752.314245},  // gelGEM10C
    {6378160, 6356774.516091},  // gelGRS67
    {6378160, 6356774.719195},  // gelGRS67Mod
    {6378273, 6356889.449},  // gelHughes80
    {6378140, 6356755.288158},  // gelIAG75
    {6371228, 6371228},  // gelInt24AuthSph
    {6378136.2, 6356751.516927},  // gelOSU86F
    {6378136.3, 6356751.616592},  // gelOSU91A
    {6376523, 6355862.933256},  // gelPlessis17
    {6378137, 6378137},  // gelPopVisSphere
    {6378136, 6356751.361746},  // gelPZ90
    {6378298.3, 6356657.14267},  // gelStruve60
    {6378300, 6356751.689189},  // gelWarOffice
    {6378235.6, 6356560.13971},  // gelHongKong63
    {6378300.782, 6356566.42744},  // gelNahrwan29
}};

// The identifier of each value ("gelWGS84", ...).
inline constexpr std::array<std::string_view, GeoEllipsoidCount> GeoEllipsoidId = {
    "gelWGS84",
    "gelWGS72",
    "gelWGS66",
    "gelWGS60",
    "gelClrk80RGS",
    "gelClrk66",
    "gelBess41",
    "gelBess41Jap",
    "gelBess41Nam",
    "gelNewInt67",
    "gelInt24",
    "gelEver69",
    "gelEver56",
    "gelEver48",
    "gelEver30Ind",
    "gelEverPak",
    "gelEverest",
    "gelGRS80",
    "gelAiry30",
    "gelModifAiry",
    "gelFish68",
    "gelFish60",
    "gelModifFish60",
    "gelAuNat65",
    "gelKrass40",
    "gelHough60",
    "gelSphere",
    "gelIndo74",
    "gelHelm06",
    "gelSGS85",
    "gelSAm69",
    "gelATS77",
    "gelAuthSph",
    "gelBesselMod",
    "gelCGCS2000",
    "gelClrk58",
    "gelClrk66Mich",
    "gelClrk80",
    "gelClrk80Arc",
    "gelClrk80Benoit",
    "gelClrk80IGN",
    "gelClrk80intfoot",
    "gelClrk80SGA22",
    "gelDan76",
    "gelEver30",
    "gelEver75",
    "gelGEM10C",
    "gelGRS67",
    "gelGRS67Mod",
    "gelHughes80",
    "gelIAG75",
    "gelInt24AuthSph",
    "gelOSU86F",
    "gelOSU91A",
    "gelPlessis17",
    "gelPopVisSphere",
    "gelPZ90",
    "gelStruve60",
    "gelWarOffice",
    "gelHongKong63",
    "gelNahrwan29",
};

inline constexpr std::array<std::string_view, GeoEllipsoidCount> GeoEllipsoidName = {
    "WGS 1984",
    "WGS 1972",
    "WGS 1966",
    "WGS 1960",
    "Clarke 1880 RGS",
    "Clarke 1866",
    "Bessel 1841",
    "Bessel 1841 (Japan)",
    "Bessel 1841 (Namibia)",
    "New International 1967",
    "International 1924",
    "Everest 1969 (Malaysia)",
    "Everest 1956 (India)",
    "Everest 1948",
    "Everest 1830 (India 1937 adj.)",
    "Everest (Pakistan)",
    "Everest (1967 Definition)",
    "GRS 1980",
    "Airy 1830",
    "Modified Airy",
    "Fisher 1968",
    "Fisher 1960",
    "Modified Fisher 1960",
    "Australian Nat 1965",
    "Krassovsky 1940",
    "Hough 1960",
    "Normal Sphere",
    "Indonesian 1974",
    "Helmert 1906",
    "SGS 1985",
    "South American 1969",
    "ATS77",
    "Authalic Sphere",
    "Bessel Modified",
    "CGCS2000",
    "Clarke 1858",
    "Clarke 1866 Michigan",
    "Clarke 1880",
    "Clarke 1880 (Arc)",
    "Clarke 1880 (Benoit)",
    "Clarke 1880 (IGN)",
    "Clarke 1880 (international foot)",
    "Clarke 1880 (SGA 1922)",
    "Danish 1876",
    "Everest (1830 Definition)",
    "Everest 1830 (1975 Definition)",
    "GEM 10C",
    "GRS 1967",
    "GRS 1967 Modified",
    "Hughes 1980",
    "IAG 1975",
    "International 1924 Authalic Sphere",
    "OSU86F",
    "OSU91A",
    "Plessis 1817",
    "Popular Visualisation Sphere",
    "PZ-90",
    "Struve 1860",
    "War Office",
    "Hong Kong 1963",
    "Nahrwan 1929",
};

// ---- datums and countries --------------------------------------------------------

// Rows of the datum table are numbered 1..GeoDatumCount; row 269 is WGS 84.
inline constexpr int32_t GeoDatumCount = 271;

struct TCountryData {
  std::string_view Name;       // English, at most 40 characters
  std::string_view Fips10;     // FIPS 10-4, lower case
  std::string_view ISO3166_2;  // lower case
  std::string_view ISO3166_3;  // lower case
  double CLat, CLong;          // approximate centre, degrees
  std::string_view Capital;    // at most 31 characters
  double CapLat, CapLong;      // degrees
  int32_t CapAlt;              // metres; 0 where no source knows it
};
inline constexpr int32_t CountryCount = 231;
// Alphabetical by name, index 0..CountryCount - 1.
extern const std::array<TCountryData, CountryCount> CountryData;

// ---- geodetic and cartesian coordinates ------------------------------------------
// Ellipsoid is one of the 61 TGeoEllipsoid values in every routine below.

// Earth-centred, earth-fixed cartesian coordinates of a geodetic position.
// Latitude: degrees, -90..90 (north positive); Longitude: degrees, any value
// (east positive, taken modulo 360); Altitude: metres above the ellipsoid (any
// value; below it negative).  X, Y, Z: metres from the ellipsoid's centre, X
// towards longitude 0 on the equator, Y towards 90 E, Z towards the north pole.
// Exact to the rounding of the closed form.
void GeoToCartesian(double Latitude, double Longitude, double Altitude, TGeoEllipsoid Ellipsoid,
                    double& X, double& Y, double& Z);
// The inverse of GeoToCartesian.  X, Y, Z: metres, as there.  Latitude:
// degrees -90..90; Longitude: degrees -180..180; Altitude: metres above the
// ellipsoid.  Within 2 micrometres from 10 km below to 10,000 km above the
// ellipsoid.  On the polar axis (X = Y = 0) the latitude is +-90 (90 for Z =
// 0), the longitude 0 and the altitude |Z| - b.
void CartesianToGeo(double X, double Y, double Z, TGeoEllipsoid Ellipsoid,
                    double& Latitude, double& Longitude, double& Altitude);
// Shifts a position from datum row SourceDatum to row TargetDatum (1..271).
// Latitude, Longitude: degrees on the source datum; Altitude: metres above its
// ellipsoid; the Out values the same on the target datum.  A latitude outside -90..90 or a longitude outside -180..180 (NaN included)
// gives -3 or -4 but the result is still computed and written.  A row whose
// parameters are unknown gives -5 and writes nothing.
int32_t HelmertTransform(int32_t SourceDatum, double Latitude, double Longitude, double Altitude,
                         int32_t TargetDatum, double& OutLatitude, double& OutLongitude,
                         double& OutAltitude);

// ---- ellipsoid parameters --------------------------------------------------------
// Axes in metres (any unit, the result in the same), eccentricities and
// flattenings without unit.

// Semi-minor axis from a and the reciprocal flattening (0 = sphere);
// EQELGeoBasicsError for a negative or NaN rf.
double EllipsoidMinAxFlat(double a, double rf);
// Semi-minor axis from a and the squared eccentricity; EQELGeoBasicsError for
// e2 outside 0..1 or NaN.
double EllipsoidMinAxEcc(double a, double e2);
// First eccentricity squared, e2 = (a^2 - b^2) / a^2: 0 for a sphere, 0.00669 for WGS 84.
double GeoEllEccSquared(TGeoEllipsoid Ellipsoid);
// The larger axis is taken as the major one.
double GeoEllEccSquared(double Axis1, double Axis2);
// From the reciprocal flattening rf = a / (a - b): (2 rf - 1) / rf^2 (0 for rf = 0).
double GeoEllEccSquared(double rf);
// a / (a - b): about 298.257 for WGS 84, 0 for a sphere.
double RecipFlattening(TGeoEllipsoid Ellipsoid);
// 1 / (1 - b / a) unordered: swapped axes give a negative value.
double RecipFlattening(double a, double b);
// EQELGeoBasicsError for e2 outside 0..1 or NaN.
double RecipFlattening(double e2);

// ---- UTM zones and the transverse Mercator ---------------------------------------

// UTM zone and latitude band of a position.  Latitude, Longitude: degrees.
// Zone 1..60 and band letter C..X (without I and O) with the Norway and
// Svalbard exceptions; zone 0 and a blank outside -80..84 and -180..<180.
// A zone runs from its western edge (included) to its eastern edge
// (excluded) exactly, also within a rounding step of an edge.
void GeoToUTMZone(double Latitude, double Longitude, int32_t& Zone, char& Band);
// The same as text: "32U", or empty outside the UTM area.
std::string GeoToUTMZone(double Latitude, double Longitude);
// Distance in metres along the meridian from the equator to latitude Phi
// (radians, -pi/2..pi/2; negative south of the equator).  Helmert's series to
// n^5: within a micrometre of the exact arc for the earth's ellipsoids.
double ArcLengthOfMeridian(double Phi, TGeoEllipsoid Ellipsoid);
// Central meridian of UTM zone Zone (1..60) in radians, (6 Zone - 183) degrees;
// 0 for a zone outside 1..60.
double UTMCentralMeridian(int32_t Zone);
// Transverse Mercator with scale 1 and no false origin.  Phi: latitude in
// radians, -pi/2..pi/2; Lambda: longitude in radians; Lambda0: the central
// meridian in radians.  x: metres east of the central meridian; y: metres
// north of the equator along it.  Micrometre accuracy within some 3,900 km of
// the central meridian (the reach of the sixth-order series); the error grows
// beyond.
void LatLongToTM(double Phi, double Lambda, double Lambda0, TGeoEllipsoid Ellipsoid, double& x,
                 double& y);
// The inverse of LatLongToTM: x, y in metres as there, Lambda0 in radians;
// Phi, Lambda: radians, Lambda = Lambda0 + the longitude difference (not
// reduced to -pi..pi).
void TMToLatLong(double x, double y, double Lambda0, TGeoEllipsoid Ellipsoid, double& Phi,
                 double& Lambda);
// UTM: the transverse Mercator of the zone's central meridian, scale 0.9996,
// false easting 500,000 m.  Latitude: degrees, -80..84 for a zone;
// Longitude: degrees, -180..<180.  Zone: 1..60 from GeoToUTMZone (with the
// Norway and Svalbard exceptions).  Easting, Northing: metres.  Outside the
// UTM area the zone is 0 and the projection is about Greenwich.
// The hemisphere goes by the latitude: a latitude below 0 (not -0) is
// southern and its northing carries the false northing of 10,000,000 m, also
// when the projected distance from the equator is too small to show.
void LatLongToUTM(double Latitude, double Longitude, TGeoEllipsoid Ellipsoid, int32_t& Zone,
                  double& Easting, double& Northing);
// The inverse of LatLongToUTM.  Easting, Northing: metres; Zone: 1..60 (any
// other value projects about Greenwich); SouthernHemisphere: the northing
// carries the false northing of 10,000,000 m.  Latitude, Longitude: degrees.
void UTMToLatLong(double Easting, double Northing, int32_t Zone, bool SouthernHemisphere,
                  TGeoEllipsoid Ellipsoid, double& Latitude, double& Longitude);
// UPS: polar stereographic, scale 0.994 at the pole, false easting and
// northing 2,000,000 m; the pole by the sign of the latitude (0 counts as
// north).  Latitude: degrees, meant for 84..90 and -90..-80 (any latitude
// projects); Longitude: degrees, any value.  Easting, Northing: metres.
void LatLongToUPS(double Latitude, double Longitude, TGeoEllipsoid Ellipsoid, double& Easting,
                  double& Northing);
// The inverse of LatLongToUPS.  Easting, Northing: metres; SouthernHemisphere
// chooses the south pole.  Latitude: degrees; Longitude: degrees -180..180
// (0 at the pole).
void UPSToLatLong(double Easting, double Northing, bool SouthernHemisphere, TGeoEllipsoid Ellipsoid,
                  double& Latitude, double& Longitude);

}  // namespace qel
