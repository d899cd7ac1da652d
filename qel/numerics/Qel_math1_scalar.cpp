// Functions of single numbers and points.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <numeric>
#include <utility>

#include "qel/core/detail/Entry.h"
#include "qel/numerics/Qel_math1.h"
#include "qel/numerics/detail/Math1.h"
#include "qel/numerics/detail/Scalar.h"
#include "qel/platform/System.h"

namespace qel {

namespace {

constexpr double Pi = std::numbers::pi;
constexpr double TwoPi = 2 * std::numbers::pi;

constexpr int32_t NumPrimes = 4792;

// Every prime below the square root of 2^31 (a sieve up to 46340).
constexpr std::array<int32_t, NumPrimes> MakePrimes() {
  constexpr int32_t Limit = 46341;
  bool composite[Limit] = {};
  std::array<int32_t, NumPrimes> primes{};
  int32_t count = 0;
  for (int32_t c = 2; c < Limit; ++c) {
    if (composite[c]) continue;
    primes[count++] = c;
    for (int32_t m = c * c; m < Limit && c < Limit / c; m += c) composite[m] = true;
  }
  return primes;
}
constexpr std::array<int32_t, NumPrimes> Primes = MakePrimes();
// The last entry would be 0 if NumPrimes were too large; too small a count would write outside the
// array, which a constant expression does not allow.
static_assert(Primes[NumPrimes - 1] == 46337);

constexpr std::array<uint8_t, 256> MakeBitReversal() {
  std::array<uint8_t, 256> t{};
  for (int i = 0; i < 256; ++i) {
    int r = 0;
    for (int b = 0; b < 8; ++b)
      if (i & (1 << b)) r |= 0x80 >> b;
    t[i] = static_cast<uint8_t>(r);
  }
  return t;
}
constexpr std::array<uint8_t, 256> BitReversalTable = MakeBitReversal();

double PolynomialOf(std::span<const double> c, int32_t order, double x) {
  // An order of n needs n + 1 coefficients, the constant term first; further ones are ignored. {1,
  // 2, 3} with order 2 at x = 2 gives 1 + 4 + 12 = 17.
  if (order < 0 || static_cast<size_t>(order) >= c.size())
    throw EQELMath1Error("Polynomial: invalid order of polynomial");
  double sum = 0, power = 1;
  for (int32_t i = 0; i <= order; ++i) {
    sum += c[i] * power;
    power *= x;
  }
  return sum;
}

// The squares of int32 differences reach 2^64, beyond int64; extended
// precision holds them exactly.
int64_t RoundedHypot(int64_t dx, int64_t dy) {
  const Extended x = static_cast<Extended>(dx), y = static_cast<Extended>(dy);
  return Round<int64_t>(std::sqrt(static_cast<double>(x * x + y * y)));
}

int32_t ClampToInt32(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

template <typename Table>
double InterpolEquallySpaced(double x, double x1, double x2, const Table& t) {
  const size_t n = t.size();
  if (n < 2) throw EQELMath1Error("InterpolTable: pivot array must contain at least 2 values");
  if (x1 == x2) throw EQELMath1Error("InterpolTable: specified range of pivot array is zero");
  const auto v = [&](size_t i) { return static_cast<double>(t[i]); };
  if (x == x2) return v(n - 1);
  const double last = static_cast<double>(n - 1);
  // e is the position in the table, 0 at x1 and n - 1 at x2, even when x2 lies below x1. With {10,
  // 20, 40} over 0 to 10, x = 7.5 gives e = 1.5 and 20 + 0.5 * 20 = 30.
  const double e = (x - x1) / (x2 - x1) * last;
  if (e < 0) return v(0) + (v(1) - v(0)) * e;
  if (e > last) return v(n - 1) + (v(n - 1) - v(n - 2)) * (e - last);
  // NaN fails both comparisons above and must leave before the cast, as its conversion to an
  // integer is undefined.
  if (!(e >= 0)) return e;  // NaN
  const size_t k = static_cast<size_t>(e);
  // With e equal to last, v(k + 1) would read past the end.
  if (k >= n - 1) return v(n - 1);
  return v(k) + (v(k + 1) - v(k)) * Frac(e);
}

double CanonicalAngle(double x, double full, double half) {
  // The first step reduces x to at most one full turn, so a single shift is enough afterwards: 550
  // degrees become 190 and then -170. Both -half and half can be returned.
  if (x > full)
    x = Frac(x / full) * full;
  else if (x < -full)
    x = Frac(x / -full) * -full;
  if (x > half)
    x -= full;
  else if (x < -half)
    x += full;
  return x;
}

}  // namespace

double AngleToXAxis(double dx, double dy) {
  double angle;
  // A vertical direction is handled apart to avoid dividing by zero; the zero vector takes the
  // same branch and gives 1.5 * Pi.
  if (dx == 0)
    angle = dy > 0 ? Pi / 2 : 1.5 * Pi;
  else if (dx < 0)
    angle = std::atan(dy / dx) + Pi;
  else
    angle = std::atan(dy / dx);
  // atan covers the right half plane, hence the shift by Pi for negative dx. The fourth quadrant
  // comes out negative and needs a full turn: (1, -1) gives -Pi / 4 and ends as 7 * Pi / 4.
  if (angle < 0)
    angle += TwoPi;
  else if (angle > TwoPi)
    angle -= TwoPi;
  return angle;
}

// The result has the sign of a, as Frac keeps the sign of the quotient: modr(-7, 3) is -1.
double modr(double a, double b) { return b * Frac(a / b); }

double HistoBinRef(double x, double reference, double width, double& offset) {
  // With floor instead of truncation the offset does not go negative below the reference: for
  // reference 0 and width 1, -0.5 has edge -1 and offset 0.5.
  const double edge = reference + std::floor((x - reference) / width) * width;
  offset = x - edge;
  return edge;
}

double ConvertEndian(double x) { return std::bit_cast<double>(__builtin_bswap64(std::bit_cast<uint64_t>(x))); }
float ConvertEndian(float x) { return std::bit_cast<float>(__builtin_bswap32(std::bit_cast<uint32_t>(x))); }
uint16_t ConvertEndian(uint16_t x) { return __builtin_bswap16(x); }
int32_t ConvertEndian(int32_t x) {
  return static_cast<int32_t>(__builtin_bswap32(static_cast<uint32_t>(x)));
}

double Squash(double x, double centre, double slope, double range) {
  const double s = -2 * slope / range * (x - centre);
  // At the centre s is 0 and the derivative equals slope. The limit keeps exp far from overflow;
  // at 200 the curve has already reached its end value in double precision.
  if (std::fabs(s) < 200) return range * (2 / (std::exp(s) + 1) - 1);
  return s > 0 ? -range : range;
}

double Polynomial(std::span<const double> coefficients, int32_t order, double x) {
  return detail::Entry([] { detail::Math1NoMemory("Polynomial"); },
                       [&] { return PolynomialOf(coefficients, order, x); });
}

double CenteredPolynomial(std::span<const double> coefficients, int32_t order, double c, double x) {
  return detail::Entry([] { detail::Math1NoMemory("CenteredPolynomial"); },
                       [&] { return PolynomialOf(coefficients, order, x - c); });
}

// Distances are computed in 64 bits so that far-away points cannot overflow the
// squares.
int32_t DistFromRect(TPoint P, const TRect& R) {
  const int64_t x = P.X, y = P.Y;
  if (R.Left < x && x < R.Right) {
    if (y < R.Top) return ClampToInt32(R.Top - y);
    if (y > R.Bottom) return ClampToInt32(y - R.Bottom);
    return 0;
  }
  if (R.Top < y && y < R.Bottom) return ClampToInt32(x <= R.Left ? R.Left - x : x - R.Right);
  // The points left lie level with or beyond a corner on both axes, so the nearest corner decides:
  // (13, 14) and a rectangle from (0, 0) to (10, 10) give 5.
  const int64_t d = std::min({RoundedHypot(x - R.Left, y - R.Top), RoundedHypot(x - R.Right, y - R.Top),
                              RoundedHypot(x - R.Left, y - R.Bottom), RoundedHypot(x - R.Right, y - R.Bottom)});
  return ClampToInt32(d);
}

double DistFromEllipse(TPointDouble P, double cx, double cy, double a, double b, TPointDouble& Q) {
  double px = P.X - cx, py = P.Y - cy;
  // The steps below need a to be the longer half axis and the point in the first quadrant; the
  // swap and the two signs are undone at the end.
  const bool swapped = a < b;
  if (swapped) {
    std::swap(px, py);
    std::swap(a, b);
  }
  const bool negX = px < 0, negY = py < 0;
  const double x = std::fabs(px), y = std::fabs(py);
  double qx, qy, dist;
  if (y > 0) {
    if (x > 0) {
      const double g = (x / a) * (x / a) + (y / b) * (y / b) - 1;
      if (g == 0) {
        qx = x;
        qy = y;
        dist = 0;
      } else {
        const double r = (a / b) * (a / b);
        const double z0 = x / a, z1 = y / b;
        const double rz0 = r * z0;
        // The nearest point has the form (r * x / (t + r), y / (t + 1)), and f is 0 when it lies
        // on the ellipse. f falls as t grows: at low the v term alone is 1, so f is positive, and
        // at high it is not, which brackets the root.
        double low = z1 - 1;
        double high = g < 0 ? 0 : std::sqrt(rz0 * rz0 + z1 * z1) - 1;
        double t = low;
        for (int i = 0; i < 1075; ++i) {
          t = (low + high) / 2;
          // Halving stops when no double is left between low and high, so that the midpoint equals
          // one of them.
          if (t == low || t == high) break;
          const double u = rz0 / (t + r), v = z1 / (t + 1);
          const double f = u * u + v * v - 1;
          if (f > 0)
            low = t;
          else if (f < 0)
            high = t;
          else
            break;
        }
        qx = r * x / (t + r);
        qy = y / (t + 1);
        dist = std::sqrt((qx - x) * (qx - x) + (qy - y) * (qy - y));
      }
    } else {
      qx = 0;
      qy = b;
      dist = std::fabs(y - b);
    }
  } else {
    const double d = a * a - b * b;
    // Near the centre the closest point lies off the longer axis. With a = 2, b = 1 and x = 1, d
    // is 3 and q is 2/3, giving a distance of 0.816, less than the 1 to the end of the axis.
    if (a * x < d) {
      const double q = a * x / d;
      qx = a * q;
      qy = b * std::sqrt(1 - q * q);
      dist = std::sqrt((qx - x) * (qx - x) + qy * qy);
    } else {
      qx = a;
      qy = 0;
      dist = std::fabs(x - a);
    }
  }
  // The signs belong to the swapped axes, so they are restored before the swap is undone.
  if (negX) qx = -qx;
  if (negY) qy = -qy;
  if (swapped) std::swap(qx, qy);
  Q = TPointDouble{qx + cx, qy + cy};
  return dist;
}

int32_t CcwTriangle(TPointDouble P1, TPointDouble P2, TPointDouble P3) {
  // d is twice the signed area of the triangle: positive for a counterclockwise turn with Y
  // pointing up, 0 for points on one line.
  const double d = (P2.X - P1.X) * (P3.Y - P1.Y) - (P3.X - P1.X) * (P2.Y - P1.Y);
  return d > 0 ? 1 : (d < 0 ? -1 : 0);
}

bool SegmentsIntersect(TPointDouble A1, TPointDouble A2, TPointDouble B1, TPointDouble B2) {
  // A positive product puts both ends of B on the same side of the line through A. A product of 0
  // is let through, so segments that touch count as intersecting.
  if (CcwTriangle(A1, A2, B1) * CcwTriangle(A1, A2, B2) > 0) return false;
  return CcwTriangle(B1, B2, A1) * CcwTriangle(B1, B2, A2) <= 0;
}

double DistanceToSegment(TPointDouble P, TPointDouble A, TPointDouble B) {
  const double bx = B.X - A.X, by = B.Y - A.Y;
  const double len2 = bx * bx + by * by;
  // t is the position of the perpendicular's foot, 0 at A and 1 at B. The -1 selects A when both
  // ends coincide and avoids 0 / 0. For A (0, 0), B (10, 0) and P (13, 4), t = 1.3 selects B, at
  // distance 5.
  const double t = len2 == 0 ? -1 : ((P.X - A.X) * bx + (P.Y - A.Y) * by) / len2;
  TPointDouble N;
  if (t < 0)
    N = A;
  else if (t > 1)
    N = B;
  else
    N = TPointDouble{A.X + t * bx, A.Y + t * by};
  return EuclideanDistance(P, N);
}

int64_t ProductConsecInts(int32_t m, int32_t n) {
  const int32_t lo = std::min(m, n), hi = std::max(m, n);
  if (lo == 0) return 0;
  if (lo < 0) return -2;
  // A product below limit can be multiplied by hi, the largest factor, without overflow, so one
  // bound serves the whole loop. The result -1 reports too large a product, -2 a negative
  // argument.
  const int64_t limit = std::numeric_limits<int64_t>::max() / hi;
  int64_t product = 1;
  for (int64_t i = lo; i <= hi; ++i) {
    if (product >= limit) return -1;
    product *= i;
  }
  return product;
}

// n & (n - 1) clears the lowest set bit: 8 leaves 0, 12 leaves 8. The result is true for 0 as
// well.
bool CheckPowerOfTwo(uint32_t n) { return (n & (n - 1u)) == 0; }

uint8_t BitReversal(uint8_t b) { return BitReversalTable[b]; }

// i counts from 1: 1 gives 2 and 4792 gives 46337; 0 marks an index out of range.
int32_t ListOfPrimes(int32_t i) { return i >= 1 && i <= NumPrimes ? Primes[i - 1] : 0; }

// Trial division by the primes up to the root finds a divisor exactly when some
// d from 2 to the root divides n.
bool IsPrime(int32_t n) {
  // Widening before abs allows the smallest int32, whose magnitude does not fit in 32 bits.
  const int64_t m = std::abs(static_cast<int64_t>(n));
  for (int32_t p : Primes) {
    if (static_cast<int64_t>(p) * p > m) break;
    if (m % p == 0) return false;
  }
  return true;
}

TIntArray FindPrimeFactors(int32_t n) {
  return detail::Entry([] { detail::Math1NoMemory("FindPrimeFactors"); }, [&] {
    TIntArray factors;
    if (n <= 1) return factors;
    int32_t rest = n;
    for (int32_t p : Primes) {
      // The bound shrinks with rest: 60 gives 2, 2, 3 and leaves 5, where 5 * 5 > 5 ends the loop.
      // A rest above 1 has no divisor up to its root and is itself the last prime factor.
      if (static_cast<int64_t>(p) * p > rest) break;
      while (rest % p == 0) {
        factors.push_back(p);
        rest /= p;
      }
    }
    if (rest > 1) factors.push_back(rest);
    return factors;
  });
}

// Dividing out every common factor until none is left is dividing by the
// greatest common divisor; the signs stay where they were.
void CancelFraction(int32_t& numerator, int32_t& denominator) {
  const int64_t num = numerator, den = denominator;
  const int64_t g = std::gcd(num, den);
  if (num == 0 || den == 0 || g < 2) return;
  numerator = static_cast<int32_t>(num / g);
  denominator = static_cast<int32_t>(den / g);
}

namespace {

double InterpolXY(double x, const TDouble2DArray& Table, bool Extrapolate) {
  // Table[0] holds the abscissae and Table[1] the ordinates; rows is the shorter length, so no row
  // is read that one of them lacks.
  size_t rows = Table.empty() ? 0 : Table[0].size();
  if (Table.size() >= 2) rows = std::min(rows, Table[1].size());
  if (rows < 2) throw EQELMath1Error("InterpolXYTable: pivot array must contain at least 2 rows");
  if (Table.size() != 2) throw EQELMath1Error("InterpolXYTable: pivot array must contain 2 columns");
  const TDoubleArray& xs = Table[0];
  const TDoubleArray& ys = Table[1];
  const size_t last = rows - 1;
  const bool ascending = xs[last] >= xs[0];
  const auto line = [&](size_t i, size_t j) { return ys[i] + (x - xs[i]) * (ys[j] - ys[i]) / (xs[j] - xs[i]); };
  const double lo = ascending ? xs[0] : xs[last];
  const double hi = ascending ? xs[last] : xs[0];
  if (x < lo || x > hi) {
    if (!Extrapolate) return 0;
    const bool atStart = ascending ? x < lo : x > hi;
    return atStart ? line(0, 1) : line(last - 1, last);
  }
  if (ascending) {
    // The first abscissa not below x closes the segment that holds it: for abscissae 0, 10, 20
    // with ordinates 0, 5, 25, x = 12 gives 5 + 2 * 20 / 10 = 9.
    for (size_t i = 0; i <= last; ++i)
      if (x <= xs[i]) return x == xs[i] || i == 0 ? ys[i] : line(i - 1, i);
  } else {
    // Descending rows are searched from the end, where the abscissae are smallest; the decrement
    // inside the test lets the unsigned i reach 0 without wrapping in the body.
    for (size_t i = last + 1; i-- > 0;)
      if (x <= xs[i]) return x == xs[i] || i == last ? ys[i] : line(i, i + 1);
  }
  return x;  // NaN, or abscissae that are not monotonic
}

void InterpolTableNoMemory() { detail::Math1NoMemory("InterpolTable"); }

}  // namespace

double InterpolXYTable(double x, const TDouble2DArray& Table, bool Extrapolate) {
  return detail::Entry([] { detail::Math1NoMemory("InterpolXYTable"); },
                       [&] { return InterpolXY(x, Table, Extrapolate); });
}

double InterpolTable(double x, double x1, double x2, const TDoubleArray& Table) {
  return detail::Entry(InterpolTableNoMemory, [&] { return InterpolEquallySpaced(x, x1, x2, Table); });
}

double InterpolTable(double x, double x1, double x2, const TIntArray& Table) {
  return detail::Entry(InterpolTableNoMemory, [&] { return InterpolEquallySpaced(x, x1, x2, Table); });
}

double InterpolZofXYRect(double z1, double z2, double z3, double z4, double u, double v) {
  // At (u, v) = (0, 0), (0, 1), (1, 0) and (1, 1) the result is z1, z2, z3 and z4 in turn.
  const double a = z1 + u * (z3 - z1);
  const double b = z2 + u * (z4 - z2);
  return a + v * (b - a);
}

uint8_t DecodeBit(int32_t n) { return n >= 0 && n <= 7 ? static_cast<uint8_t>(1u << n) : 0; }

int32_t DecodeLong(int32_t n) { return n >= 0 && n <= 31 ? static_cast<int32_t>(1u << n) : 0; }

// The index of the lowest set bit: 12 gives 2. Zero has none and answers 31, the same as the
// smallest int32.
int32_t EncodeLong(int32_t n) { return n == 0 ? 31 : std::countr_zero(static_cast<uint32_t>(n)); }

int32_t CountBits(uint8_t b) { return std::popcount(b); }

double CanonicalAngleRadians(double x) { return CanonicalAngle(x, TwoPi, Pi); }
double CanonicalAngleDegrees(double x) { return CanonicalAngle(x, 360, 180); }

// The logarithms are taken in extended precision and rounded once to Double,
// which is exact at the powers of ten and two.
double lg(double x) {
  if (x <= 0) throw EMathError("logarithm: invalid argument");
  return static_cast<double>(std::log10(static_cast<Extended>(x)));
}

double ld(double x) {
  if (x <= 0) throw EMathError("logarithm: invalid argument");
  return static_cast<double>(std::log2(static_cast<Extended>(x)));
}

double math1::sinh(double x) {
  const double e = std::exp(x);
  return (e - 1 / e) / 2;
}

double math1::cosh(double x) {
  const double e = std::exp(x);
  return (e + 1 / e) / 2;
}

// Once exp overflows to infinity the quotient is 0 and the result 1, so large arguments need no
// special case.
double tgh(double x) { return 1 - 2 / (std::exp(2 * x) + 1); }

double tg(double x) {
  const double c = std::cos(x);
  if (c == 0) throw EMathError("tangens overflow");
  return std::sin(x) / c;
}

double cot(double x) {
  const double s = std::sin(x);
  if (s == 0) throw EMathError("cotangens overflow");
  return std::cos(x) / s;
}

int32_t Signum(double x) { return x >= 0 ? 1 : -1; }

bool WithinBounds(double x, double Bound1, double Bound2) {
  return x >= std::min(Bound1, Bound2) && x <= std::max(Bound1, Bound2);
}

bool WithinBounds(double x, double Bound1, double Bound2, double Tolerance) {
  return x >= std::min(Bound1, Bound2) - Tolerance && x <= std::max(Bound1, Bound2) + Tolerance;
}

bool WithinRect(TPointDouble P, const TRectDouble& R) {
  return WithinBounds(P.X, R.Left, R.Right) && WithinBounds(P.Y, R.Top, R.Bottom);
}

bool ConfinePointToRect(TPointDouble& P, const TRectDouble& R) {
  const TPointDouble old = P;
  P.X = ConfineValue(P.X, R.Left, R.Right);
  P.Y = ConfineValue(P.Y, R.Top, R.Bottom);
  // compared bit by bit: a NaN coordinate stays as it is and is no change
  return std::memcmp(&old.X, &P.X, sizeof(double)) != 0 || std::memcmp(&old.Y, &P.Y, sizeof(double)) != 0;
}

int32_t IntPos(double x) {
  // Rounding to nearest is corrected upwards where it went down: 2.3 gives 2 and becomes 3, while
  // 2.7 is already 3. IntNeg mirrors this, so -2.3 gives -3.
  const double r = std::nearbyint(x);
  return ClampToInt<int32_t>(x > r ? r + 1 : r);
}

int32_t IntNeg(double x) {
  const double r = std::nearbyint(x);
  return ClampToInt<int32_t>(x < r ? r - 1 : r);
}

double EuclideanDistance(TPointDouble P1, TPointDouble P2) { return EuclideanDistance(P1.X, P1.Y, P2.X, P2.Y); }

// The plain formula where the squares neither overflow nor underflow, so
// points far from 1 (beyond 1e154 or below 1e-154) have their distance too.
double EuclideanDistance(double x1, double y1, double x2, double y2) { return detail::FastHypot(x1 - x2, y1 - y2); }

Extended Factorial(int32_t n) {
  if (n < 0) throw EQELMath1Error("Factorial: negative argument");
  // 1000! is about 4e2567, far beyond double but within the 80-bit range.
  if (n > 1000) throw EQELMath1Error("Factorial: argument too big");
  Extended f = 1;
  for (int32_t i = 2; i <= n; ++i) f *= i;
  return f;
}

void ExChange(void* a, void* b, uint16_t Size) {
  detail::Entry([] { detail::Math1NoMemory("ExChange"); }, [&] {
    auto* p = static_cast<unsigned char*>(a);
    auto* q = static_cast<unsigned char*>(b);
    // Size must not exceed either object. Moving raw bytes suits trivially copyable types;
    // std::string has its own overload.
    for (uint16_t i = 0; i < Size; ++i) std::swap(p[i], q[i]);
  });
}
void ExChange(int32_t& a, int32_t& b) { std::swap(a, b); }
void ExChange(uint32_t& a, uint32_t& b) { std::swap(a, b); }
void ExChange(int64_t& a, int64_t& b) { std::swap(a, b); }
void ExChange(uint8_t& a, uint8_t& b) { std::swap(a, b); }
void ExChange(int8_t& a, int8_t& b) { std::swap(a, b); }
void ExChange(uint16_t& a, uint16_t& b) { std::swap(a, b); }
void ExChange(float& a, float& b) { std::swap(a, b); }
void ExChange(double& a, double& b) { std::swap(a, b); }
void ExChange(Extended& a, Extended& b) { std::swap(a, b); }
void ExChange(std::string& a, std::string& b) { a.swap(b); }
void ExChange(bool& a, bool& b) { std::swap(a, b); }
void ExChange(char& a, char& b) { std::swap(a, b); }

}  // namespace qel
