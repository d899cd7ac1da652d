// UTM zones, the meridian arc, the transverse Mercator (Kruger's series to
// sixth order in n), UTM and UPS.
#include <array>
#include <cmath>
#include <numbers>

#include "qel/core/Qel_univconst.h"
#include "qel/geo/Qel_geobasics.h"
#include "qel/geo/detail/GeoTables.h"

namespace qel {

namespace {

constexpr double kDegToRad = std::numbers::pi / 180.0;
constexpr double kRadToDeg = 180.0 / std::numbers::pi;
constexpr double kUtmScale = 0.9996;
constexpr double kUtmFalseEasting = 500000.0;
constexpr double kUtmFalseNorthing = 10000000.0;
constexpr double kUpsScale = 0.994;
constexpr double kUpsFalseOrigin = 2000000.0;

// The power series of the forward projection rely on small eccentricities.
constexpr bool EccentricitiesBelow(double limit) {
  for (const auto& ab : GeoEllipsoidData)
    if (1.0 - (ab[1] / ab[0]) * (ab[1] / ab[0]) >= limit) return false;
  return true;
}
static_assert(EccentricitiesBelow(0.007), "an ellipsoid too flat for the conformal latitude series");

// Per-ellipsoid constants of the projections.
struct TMConst {
  double a, n, e2, e, e2m;
  double A;                   // rectifying radius
  std::array<double, 6> alp;  // Kruger forward coefficients
  std::array<double, 6> bet;  // Kruger inverse coefficients
  std::array<double, 6> chi;  // conformal to geodetic latitude
  double eatanhe1;            // e * artanh(e)
};

TMConst MakeTMConst(TGeoEllipsoid ell) {
  TMConst c{};
  const double a = GeoEllipsoidData[ell][0], b = GeoEllipsoidData[ell][1];
  c.a = a;
  const double n = (a - b) / (a + b);
  c.n = n;
  c.e2 = 1.0 - (b / a) * (b / a);
  c.e = std::sqrt(std::fabs(c.e2));
  c.e2m = 1.0 - c.e2;
  const double n2 = n * n, n3 = n2 * n, n4 = n3 * n, n5 = n4 * n, n6 = n5 * n;
  c.A = a / (1.0 + n) * (1.0 + n2 / 4.0 + n4 / 64.0 + n6 / 256.0);
  c.alp = {
      n / 2 - 2 * n2 / 3 + 5 * n3 / 16 + 41 * n4 / 180 - 127 * n5 / 288 + 7891 * n6 / 37800,
      13 * n2 / 48 - 3 * n3 / 5 + 557 * n4 / 1440 + 281 * n5 / 630 - 1983433 * n6 / 1935360,
      61 * n3 / 240 - 103 * n4 / 140 + 15061 * n5 / 26880 + 167603 * n6 / 181440,
      49561 * n4 / 161280 - 179 * n5 / 168 + 6601661 * n6 / 7257600,
      34729 * n5 / 80640 - 3418889 * n6 / 1995840,
      212378941 * n6 / 319334400};
  c.bet = {
      n / 2 - 2 * n2 / 3 + 37 * n3 / 96 - n4 / 360 - 81 * n5 / 512 + 96199 * n6 / 604800,
      n2 / 48 + n3 / 15 - 437 * n4 / 1440 + 46 * n5 / 105 - 1118711 * n6 / 3870720,
      17 * n3 / 480 - 37 * n4 / 840 - 209 * n5 / 4480 + 5569 * n6 / 90720,
      4397 * n4 / 161280 - 11 * n5 / 504 - 830251 * n6 / 7257600,
      4583 * n5 / 161280 - 108847 * n6 / 3991680,
      20648693 * n6 / 638668800};
  c.chi = {
      n * (2 + n * (-2.0 / 3 + n * (-2 + n * (116.0 / 45 + n * (26.0 / 45 + n * (-2854.0 / 675)))))),
      n2 * (7.0 / 3 + n * (-8.0 / 5 + n * (-227.0 / 45 + n * (2704.0 / 315 + n * (2323.0 / 945))))),
      n3 * (56.0 / 15 + n * (-136.0 / 35 + n * (-1262.0 / 105 + n * (73814.0 / 2835)))),
      n4 * (4279.0 / 630 + n * (-332.0 / 35 + n * (-399572.0 / 14175))),
      n5 * (4174.0 / 315 + n * (-144838.0 / 6237)),
      n6 * (601676.0 / 22275)};
  c.eatanhe1 = c.e > 0 ? c.e * std::atanh(c.e) : 0.0;
  return c;
}

const TMConst& Consts(TGeoEllipsoid ell) {
  static const auto table = [] {
    std::array<TMConst, GeoEllipsoidCount> t{};
    for (int i = 0; i < GeoEllipsoidCount; ++i) t[i] = MakeTMConst(static_cast<TGeoEllipsoid>(i));
    return t;
  }();
  return table[ell];
}

// atan2 for the common case x > 0, where the plain arc tangent is as exact and
// cheaper.
inline double Atan2(double y, double x) { return x > 0.0 ? std::atan(y / x) : std::atan2(y, x); }

// sum_j c[j] sin(2 j z) for complex z = (xi, eta), given sin 2xi, cos 2xi,
// sinh 2eta, cosh 2eta (Clenshaw summation).
inline void KrugerSum(const std::array<double, 6>& c, double s2, double c2, double sh2, double ch2,
                      double& re, double& im) {
  const double ar = 2.0 * c2 * ch2, ai = -2.0 * s2 * sh2;  // 2 cos 2z
  double y0r = 0, y0i = 0, y1r = 0, y1i = 0;
  for (int j = 5; j >= 0; --j) {
    const double y2r = y1r, y2i = y1i;
    y1r = y0r;
    y1i = y0i;
    y0r = ar * y1r - ai * y1i - y2r + c[j];
    y0i = ar * y1i + ai * y1r - y2i;
  }
  const double sr = s2 * ch2, si = c2 * sh2;  // sin 2z
  re = sr * y0r - si * y0i;
  im = sr * y0i + si * y0r;
}

// Forward transverse Mercator of latitude phi and longitude difference l
// (radians), scale 1: x east of the central meridian, y from the equator.
inline void TMForward(const TMConst& k, double phi, double l, double& x, double& y) {
  const double s = std::sin(phi), c = std::cos(phi);
  // Within a UTM zone |l| < 0.11 (6 degrees at most), where Taylor series to
  // l^13 give sine and cosine to the last bit.
  double sl, cl;
  if (std::fabs(l) < 0.11) {
    const double l2 = l * l;
    sl = l * (1 - l2 * (1.0 / 6 - l2 * (1.0 / 120 - l2 * (1.0 / 5040 - l2 * (1.0 / 362880 -
             l2 * (1.0 / 39916800 - l2 * (1.0 / 6227020800.0)))))));
    cl = 1 - l2 * (0.5 - l2 * (1.0 / 24 - l2 * (1.0 / 720 - l2 * (1.0 / 40320 - l2 * (1.0 / 3628800 -
             l2 * (1.0 / 479001600))))));
  } else {
    sl = std::sin(l);
    cl = std::cos(l);
  }
  // Conformal latitude: tan chi = (s cosh q - sinh q) / c with q = e artanh(e s).
  // Every ellipsoid of the table has e^2 < 0.007, so |e s| < 0.084 and |q| < 0.007:
  // short power series give artanh, sinh and cosh to the last bit, far cheaper
  // than the library's functions.
  const double es = k.e * s, es2 = es * es;
  const double q =
      k.e * es *
      (1 + es2 * (1.0 / 3 + es2 * (1.0 / 5 + es2 * (1.0 / 7 + es2 * (1.0 / 9 + es2 * (1.0 / 11 + es2 * (
          1.0 / 13 + es2 * (1.0 / 15 + es2 * (1.0 / 17)))))))));
  const double q2 = q * q;
  const double shq = q * (1 + q2 * (1.0 / 6 + q2 * (1.0 / 120 + q2 * (1.0 / 5040))));
  const double chq = 1 + q2 * (1.0 / 2 + q2 * (1.0 / 24 + q2 * (1.0 / 720 + q2 * (1.0 / 40320))));
  const double Sp = s * chq - shq;
  const double Cp = c * cl;
  // D = |(Sp, Cp)|; cosh eta' = |(Sp, c)| / D, independent of the first root.
  const double invD = 1.0 / std::sqrt(Sp * Sp + Cp * Cp);
  const double H = std::sqrt(Sp * Sp + c * c);
  const double xip = Atan2(Sp, Cp);
  const double shEta = c * sl * invD;
  const double chEta = H * invD;
  const double etap = std::copysign(std::log(std::fabs(shEta) + chEta), shEta);
  // Double-angle values of xi' and eta'.
  const double sx = Sp * invD, cx = Cp * invD;
  const double s2 = 2.0 * sx * cx, c2 = cx * cx - sx * sx;
  const double sh2 = 2.0 * shEta * chEta, ch2 = chEta * chEta + shEta * shEta;
  double re, im;
  KrugerSum(k.alp, s2, c2, sh2, ch2, re, im);
  x = k.A * (etap + im);
  y = k.A * (xip + re);
}

// Inverse transverse Mercator: latitude and longitude difference in radians.
inline void TMInverse(const TMConst& k, double x, double y, double& phi, double& l) {
  const double xi = y / k.A, eta = x / k.A;
  const double sx = std::sin(xi), cx = std::cos(xi);
  const double Ee = std::exp(eta), Eei = 1.0 / Ee;
  const double sh = 0.5 * (Ee - Eei), ch = 0.5 * (Ee + Eei);
  const double s2 = 2.0 * sx * cx, c2 = (cx - sx) * (cx + sx);
  const double sh2 = 2.0 * sh * ch, ch2 = ch * ch + sh * sh;
  double re, im;
  KrugerSum(k.bet, s2, c2, sh2, ch2, re, im);
  // xi' = xi - re, eta' = eta - im.  Out to several thousand kilometres from
  // the central meridian both corrections stay below 0.01; their sines and
  // cosines then come from short series and the angle sum formulas.
  double sxp, cxp, shp;
  if (std::fabs(re) < 0.01 && std::fabs(im) < 0.01) {
    const double r2 = re * re, i2 = im * im;
    const double sd = re * (1 - r2 * (1.0 / 6 - r2 * (1.0 / 120 - r2 * (1.0 / 5040))));
    const double cd = 1 - r2 * (0.5 - r2 * (1.0 / 24 - r2 * (1.0 / 720 - r2 * (1.0 / 40320))));
    const double she = im * (1 + i2 * (1.0 / 6 + i2 * (1.0 / 120 + i2 * (1.0 / 5040))));
    const double che = 1 + i2 * (0.5 + i2 * (1.0 / 24 + i2 * (1.0 / 720 + i2 * (1.0 / 40320))));
    sxp = sx * cd - cx * sd;
    cxp = cx * cd + sx * sd;
    shp = sh * che - ch * she;
  } else {
    sxp = std::sin(xi - re);
    cxp = std::cos(xi - re);
    shp = std::sinh(eta - im);
  }
  const double r = std::sqrt(shp * shp + cxp * cxp);
  l = Atan2(shp, cxp);
  // Conformal latitude chi (tan chi = sin xi' / r), then the geodetic latitude
  // from its series in n (sixth order, error below 1e-15 rad for the earth).
  const double chi = Atan2(sxp, r);
  const double iq = 1.0 / (sxp * sxp + r * r);
  const double s2c = 2.0 * sxp * r * iq, c2c = (r - sxp) * (r + sxp) * iq;
  const double a2 = 2.0 * c2c;
  double y0 = 0, y1 = 0;
  for (int j = 5; j >= 0; --j) {
    const double y2 = y1;
    y1 = y0;
    y0 = a2 * y1 - y2 + k.chi[j];
  }
  phi = chi + s2c * y0;
}

inline void UtmZone(double Latitude, double Longitude, int32_t& Zone, char& Band) {
  Zone = 0;
  Band = ' ';
  if (!(Latitude >= -80.0 && Latitude <= 84.0 && Longitude >= -180.0 && Longitude < 180.0)) return;
  // Both sums are not negative here, so truncation is the floor.
  int32_t k = static_cast<int32_t>(Latitude + 80.0) / 8;
  if (k >= 6) ++k;    // no I
  if (k >= 12) ++k;   // no O
  if (k > 21) k = 21;
  Band = static_cast<char>('C' + k);
  Zone = static_cast<int32_t>((Longitude + 180.0) / 6.0) + 1;
  // The sum rounds up onto the next edge for a longitude just west of it
  // (179.99999999999997 would give zone 61); the edges themselves are exact.
  if (Longitude < 6.0 * Zone - 186.0) --Zone;
  if (Band == 'V' && Longitude >= 3.0 && Longitude < 12.0) Zone = 32;
  if (Band == 'X' && Longitude >= 0.0 && Longitude < 42.0)
    Zone = 2 * static_cast<int32_t>(std::floor((Longitude + 3.0) / 12.0)) + 31;
}

}  // namespace

void GeoToUTMZone(double Latitude, double Longitude, int32_t& Zone, char& Band) {
  UtmZone(Latitude, Longitude, Zone, Band);
}

std::string GeoToUTMZone(double Latitude, double Longitude) {
  int32_t zone;
  char band;
  GeoToUTMZone(Latitude, Longitude, zone, band);
  if (zone == 0) return {};
  return std::to_string(zone) + band;
}

double ArcLengthOfMeridian(double Phi, TGeoEllipsoid Ellipsoid) {
  const double a = GeoEllipsoidData[Ellipsoid][0], b = GeoEllipsoidData[Ellipsoid][1];
  const double n = (a - b) / (a + b);
  const double n2 = n * n, n3 = n2 * n, n4 = n3 * n, n5 = n4 * n;
  const double alpha = (a + b) / 2 * (1 + n2 / 4 + n4 / 64);
  const double beta = -3 * n / 2 + 9 * n3 / 16 - 3 * n5 / 32;
  const double gamma = 15 * n2 / 16 - 15 * n4 / 32;
  const double delta = -35 * n3 / 48 + 105 * n5 / 256;
  const double epsilon = 315 * n4 / 512;
  return alpha * (Phi + beta * std::sin(2 * Phi) + gamma * std::sin(4 * Phi) +
                  delta * std::sin(6 * Phi) + epsilon * std::sin(8 * Phi));
}

double detail::FootpointLatitude(double y, TGeoEllipsoid Ellipsoid) {
  const double a = GeoEllipsoidData[Ellipsoid][0], b = GeoEllipsoidData[Ellipsoid][1];
  const double n = (a - b) / (a + b);
  const double n2 = n * n, n3 = n2 * n, n4 = n3 * n, n5 = n4 * n;
  const double alpha = (a + b) / 2 * (1 + n2 / 4 + n4 / 64);
  const double yp = y / alpha;
  const double beta = 3 * n / 2 - 27 * n3 / 32 + 269 * n5 / 512;
  const double gamma = 21 * n2 / 16 - 55 * n4 / 32;
  const double delta = 151 * n3 / 96 - 417 * n5 / 128;
  const double epsilon = 1097 * n4 / 512;
  return yp + beta * std::sin(2 * yp) + gamma * std::sin(4 * yp) + delta * std::sin(6 * yp) +
         epsilon * std::sin(8 * yp);
}

double UTMCentralMeridian(int32_t Zone) {
  if (Zone < 1 || Zone > 60) return 0.0;
  return (6.0 * Zone - 183.0) * kDegToRad;
}

void LatLongToTM(double Phi, double Lambda, double Lambda0, TGeoEllipsoid Ellipsoid, double& x,
                 double& y) {
  TMForward(Consts(Ellipsoid), Phi, Lambda - Lambda0, x, y);
}

void TMToLatLong(double x, double y, double Lambda0, TGeoEllipsoid Ellipsoid, double& Phi,
                 double& Lambda) {
  double l;
  TMInverse(Consts(Ellipsoid), x, y, Phi, l);
  Lambda = Lambda0 + l;
}

void LatLongToUTM(double Latitude, double Longitude, TGeoEllipsoid Ellipsoid, int32_t& Zone,
                  double& Easting, double& Northing) {
  char band;
  UtmZone(Latitude, Longitude, Zone, band);
  const double lon0 = Zone == 0 ? 0.0 : 6.0 * Zone - 183.0;
  double x, y;
  // The difference is taken in degrees, where it is exact.
  TMForward(Consts(Ellipsoid), Latitude * kDegToRad, (Longitude - lon0) * kDegToRad, x, y);
  Easting = kUtmScale * x + kUtmFalseEasting;
  Northing = kUtmScale * y;
  // The hemisphere by the latitude: a northing can underflow to 0.
  if (Latitude < 0.0) Northing += kUtmFalseNorthing;
}

void UTMToLatLong(double Easting, double Northing, int32_t Zone, bool SouthernHemisphere,
                  TGeoEllipsoid Ellipsoid, double& Latitude, double& Longitude) {
  const double x = (Easting - kUtmFalseEasting) / kUtmScale;
  const double y = (SouthernHemisphere ? Northing - kUtmFalseNorthing : Northing) / kUtmScale;
  const double lon0 = Zone < 1 || Zone > 60 ? 0.0 : 6.0 * Zone - 183.0;
  double phi, l;
  TMInverse(Consts(Ellipsoid), x, y, phi, l);
  Latitude = phi * kRadToDeg;
  Longitude = lon0 + l * kRadToDeg;
}

void LatLongToUPS(double Latitude, double Longitude, TGeoEllipsoid Ellipsoid, double& Easting,
                  double& Northing) {
  const TMConst& k = Consts(Ellipsoid);
  const bool north = Latitude >= 0.0;
  const double chi = (north ? 90.0 - Latitude : 90.0 + Latitude) * kDegToRad;
  const double T = 2.0 * std::tan(chi / 2) * std::exp(k.e * std::atanh(k.e * std::cos(chi)));
  const double rho = kUpsScale * k.a * T / (std::sqrt(k.e2m) * std::exp(k.eatanhe1));
  double lon = Longitude;
  if (lon >= 180.0) lon -= 360.0;
  if (lon < -180.0) lon += 360.0;
  const double lam = lon * kDegToRad;
  double x = lon == -180.0 ? 0.0 : rho * std::sin(lam);
  double y = std::fabs(lon) == 90.0 ? 0.0 : rho * std::cos(lam);
  if (north) y = -y;
  Easting = x + kUpsFalseOrigin;
  Northing = y + kUpsFalseOrigin;
}

void UPSToLatLong(double Easting, double Northing, bool SouthernHemisphere, TGeoEllipsoid Ellipsoid,
                  double& Latitude, double& Longitude) {
  const TMConst& k = Consts(Ellipsoid);
  const double x = Easting - kUpsFalseOrigin, y = Northing - kUpsFalseOrigin;
  const double T = std::sqrt(k.e2m) * std::hypot(x, y) * std::exp(k.eatanhe1) / (kUpsScale * k.a);
  double chi = 2.0 * std::atan(T / 2);
  const double stop = 0.1 * std::sqrt(static_cast<double>(uc_MinDouble));
  for (int i = 0; i < 6; ++i) {
    const double c = std::cos(chi);
    const double E = std::exp(k.e * std::atanh(k.e * c));
    const double ch = std::cos(chi / 2);
    const double F = 2.0 * std::tan(chi / 2) * E - T;
    const double dF = k.e2m * E / (ch * ch * (1.0 - k.e2 * c * c));
    const double delta = -F / dF;
    chi += delta;
    if (std::fabs(delta) < stop) break;
  }
  Latitude = 90.0 - chi * kRadToDeg;
  if (SouthernHemisphere) Latitude = -Latitude;
  // 0 - y rather than -y: the pole itself then gets longitude 0.
  Longitude = (SouthernHemisphere ? std::atan2(x, y) : std::atan2(x, 0.0 - y)) * kRadToDeg;
}

}  // namespace qel
