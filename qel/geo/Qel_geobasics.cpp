// Geodetic and cartesian coordinates, datum shifts and the ellipsoid helpers.
#include "qel/geo/Qel_geobasics.h"

#include <cmath>
#include <numbers>

#include "qel/geo/detail/GeoTables.h"

namespace qel {

namespace {

constexpr double kDegToRad = std::numbers::pi / 180.0;
constexpr double kRadToDeg = 180.0 / std::numbers::pi;
constexpr double kArcSecToRad = std::numbers::pi / 648000.0;

double MajorAxis(TGeoEllipsoid e) { return GeoEllipsoidData[e][0]; }
double MinorAxis(TGeoEllipsoid e) { return GeoEllipsoidData[e][1]; }

}  // namespace

void GeoToCartesian(double Latitude, double Longitude, double Altitude, TGeoEllipsoid Ellipsoid,
                    double& X, double& Y, double& Z) {
  const double a = MajorAxis(Ellipsoid);
  const double e2 = GeoEllEccSquared(Ellipsoid);
  const double lat = Latitude * kDegToRad;
  const double lon = Longitude * kDegToRad;
  const double sinLat = std::sin(lat), cosLat = std::cos(lat);
  const double N = a / std::sqrt(1.0 - e2 * sinLat * sinLat);
  X = (N + Altitude) * cosLat * std::cos(lon);
  Y = (N + Altitude) * cosLat * std::sin(lon);
  Z = ((1.0 - e2) * N + Altitude) * sinLat;
}

void CartesianToGeo(double X, double Y, double Z, TGeoEllipsoid Ellipsoid, double& Latitude,
                    double& Longitude, double& Altitude) {
  const double a = MajorAxis(Ellipsoid);
  const double b = MinorAxis(Ellipsoid);
  const double e2 = GeoEllEccSquared(Ellipsoid);
  const double fm = b / a;  // 1 - f, and 1 for a sphere
  const double p = std::sqrt(X * X + Y * Y);
  if (p == 0.0) {
    Latitude = Z < 0.0 ? -90.0 : 90.0;
    Longitude = 0.0;
    Altitude = std::fabs(Z) - b;
    return;
  }
  const double r = std::sqrt(p * p + Z * Z);
  // Bowring's parametric latitude u, then the geodetic latitude from it in one
  // pass (within 2 micrometres from -10 km to 10,000 km above the ellipsoid).
  const double tu = (Z / p) * (fm + e2 * a / r);
  const double cu = 1.0 / std::sqrt(1.0 + tu * tu), su = tu * cu;
  const double num = Z * fm + e2 * a * su * su * su;
  const double den = fm * (p - e2 * a * cu * cu * cu);
  const double lat = std::atan2(num, den);
  const double sinLat = std::sin(lat), cosLat = std::cos(lat);
  Latitude = lat * kRadToDeg;
  Longitude = std::atan2(Y, X) * kRadToDeg;
  Altitude = p * cosLat + Z * sinLat - a * std::sqrt(1.0 - e2 * sinLat * sinLat);
}

int32_t HelmertTransform(int32_t SourceDatum, double Latitude, double Longitude, double Altitude,
                         int32_t TargetDatum, double& OutLatitude, double& OutLongitude,
                         double& OutAltitude) {
  int32_t status = 0;
  const bool sourceOk = SourceDatum >= 1 && SourceDatum <= GeoDatumCount;
  const bool targetOk = TargetDatum >= 1 && TargetDatum <= GeoDatumCount;
  if (!sourceOk) status = -1;
  if (!targetOk) status = -2;
  if (!(Latitude >= -90.0 && Latitude <= 90.0)) status = -3;
  if (!(Longitude >= -180.0 && Longitude <= 180.0)) status = -4;
  if (!sourceOk || !targetOk) return status;
  const detail::TGeoDatum& s = detail::GeoDatumData[SourceDatum - 1];
  const detail::TGeoDatum& t = detail::GeoDatumData[TargetDatum - 1];
  if (!s.Known || !t.Known) return -5;

  double X, Y, Z;
  GeoToCartesian(Latitude, Longitude, Altitude, s.ellipsoid, X, Y, Z);
  // Source datum onto WGS 84 (position vector convention).
  double rx = s.Rx * kArcSecToRad, ry = s.Ry * kArcSecToRad, rz = s.Rz * kArcSecToRad;
  double k = 1.0 + s.scale * 1e-6;
  const double X1 = k * (X - Y * rz + Z * ry) + s.dX;
  const double Y1 = k * (Y + X * rz - Z * rx) + s.dY;
  const double Z1 = k * (Z - X * ry + Y * rx) + s.dZ;
  // WGS 84 onto the target datum: the exact inverse of the target's shift.
  // Its matrix is k (I + S) with S v = r x v; with the translation removed,
  // (I + S)^-1 = (I - S + r r^T) / (1 + |r|^2) undoes the rotation (the
  // transposed matrix alone, as PROJ inverts, is off by up to |r|^2 |X|,
  // over 3 cm for the largest rotations of the table).
  rx = t.Rx * kArcSecToRad;
  ry = t.Ry * kArcSecToRad;
  rz = t.Rz * kArcSecToRad;
  k = 1.0 + t.scale * 1e-6;
  const double dx = X1 - t.dX, dy = Y1 - t.dY, dz = Z1 - t.dZ;
  const double dot = rx * dx + ry * dy + rz * dz;
  const double q = 1.0 / (k * (1.0 + (rx * rx + ry * ry + rz * rz)));
  const double X2 = (dx + dy * rz - dz * ry + rx * dot) * q;
  const double Y2 = (dy - dx * rz + dz * rx + ry * dot) * q;
  const double Z2 = (dz + dx * ry - dy * rx + rz * dot) * q;
  CartesianToGeo(X2, Y2, Z2, t.ellipsoid, OutLatitude, OutLongitude, OutAltitude);
  return status;
}

double EllipsoidMinAxFlat(double a, double rf) {
  if (!(rf >= 0.0)) throw EQELGeoBasicsError("EllipsoidMinAxFlat: invalid reciprocal flattening");
  if (rf == 0.0) return a;
  return a * (1.0 - 1.0 / rf);
}

double EllipsoidMinAxEcc(double a, double e2) {
  // Above 1 the minor axis would be imaginary.
  if (!(e2 >= 0.0 && e2 <= 1.0)) throw EQELGeoBasicsError("EllipsoidMinAxEcc: invalid eccentricity");
  return a * std::sqrt(1.0 - e2);
}

double GeoEllEccSquared(TGeoEllipsoid Ellipsoid) {
  const double q = MinorAxis(Ellipsoid) / MajorAxis(Ellipsoid);
  return 1.0 - q * q;
}

double GeoEllEccSquared(double Axis1, double Axis2) {
  if (Axis1 == Axis2) return 0.0;
  const double q = Axis1 > Axis2 ? Axis2 / Axis1 : Axis1 / Axis2;
  return 1.0 - q * q;
}

double GeoEllEccSquared(double rf) {
  if (rf == 0.0) return 0.0;
  const double f = 1.0 / rf;
  return 2.0 * f - f * f;
}

double RecipFlattening(TGeoEllipsoid Ellipsoid) {
  return RecipFlattening(MajorAxis(Ellipsoid), MinorAxis(Ellipsoid));
}

double RecipFlattening(double a, double b) {
  if (a == b) return 0.0;
  return 1.0 / (1.0 - b / a);
}

double RecipFlattening(double e2) {
  if (!(e2 >= 0.0 && e2 <= 1.0)) throw EQELGeoBasicsError("RecipFlattening: invalid eccentricity");
  if (e2 == 0.0) return 0.0;
  return 1.0 / (1.0 - std::sqrt(1.0 - e2));
}

}  // namespace qel
