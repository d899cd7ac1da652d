// Centred sums: the one building block of the library's statistics
// (internal to qelnum).  Every mean, variance, standard deviation, higher
// moment, co-moment, correlation and sum of squares of the library comes
// from here, so data with a large offset (readings around 1e8 that vary in
// the last digits) or far from 1 (times 2^600 or 2^-600) is ordinary.
//
// - TMoments / TCoMoments hold the count, the means and the sums of the
//   powers (and cross products) of the deviations from the means, in long
//   double: its exponent range holds the fourth power of any double, so no
//   scale has to be carried, and its 64-bit fraction keeps the running
//   updates below a double's rounding.
// - Add is the updating form (Welford, Terriberry) for callers that keep
//   only running sums, on the deviations from the first value (so that an
//   offset costs no digits); Merge joins two sets (Chan, Golub and LeVeque; Pebay),
//   so pieces summed apart (tiles, blocks, columns) give the sums of the
//   whole.
// - MomentsOf / CoMomentsOf are the two-pass forms for stored data: each
//   variable is brought near 1 by its own power of two (exact), the mean of
//   a first pass is corrected by the deviations of the second, and the sums
//   run in double lanes; they are the fast path and the exact one.
// - A NaN or an infinity among the values gives NaN sums (an infinite
//   mean where the infinities agree in sign): a statistic made from them is
//   not finite, and its routine reports the failure.
#pragma once

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>

#include "qel/numerics/detail/Scalar.h"

namespace qel::detail {

static_assert(std::numeric_limits<long double>::max_exponent >= 4 * std::numeric_limits<double>::max_exponent,
              "the centred sums need a long double that holds the fourth power of any double");

// The moments of one variable up to the Order-th (2, 3 or 4).
template <int Order = 2>
struct TMoments {
  static_assert(Order >= 2 && Order <= 4);
  int64_t N = 0;
  // The mean is Shift + Offset, Shift a double near it (the running form's
  // first value, the two-pass form's first mean) and Offset the rest: the
  // updates work on deviations of the data's own size, and deviations from
  // the mean, (x - Shift) - Offset, keep their last digits at any offset.
  double Shift = 0;
  long double Offset = 0;
  long double M2 = 0, M3 = 0, M4 = 0;  // sums of the deviations' powers

  long double Mean() const { return Shift + Offset; }
  // x minus the mean, without the mean's rounding (the difference of two
  // means: B.Deviation(A.Shift) + A.Offset).
  long double Deviation(double x) const { return (static_cast<long double>(x) - Shift) - Offset; }

  void Add(double Value) {
    if (N == 0) Shift = Value;
    const long double n1 = static_cast<long double>(N);
    ++N;
    const long double n = static_cast<long double>(N);
    const long double delta = (static_cast<long double>(Value) - Shift) - Offset, deltaN = delta / n,
                      term = delta * deltaN * n1;
    Offset += deltaN;
    if constexpr (Order >= 4)
      M4 += term * deltaN * deltaN * (n * n - 3 * n + 3) + 6 * deltaN * deltaN * M2 - 4 * deltaN * M3;
    if constexpr (Order >= 3) M3 += term * deltaN * (n - 2) - 3 * deltaN * M2;
    M2 += term;
  }

  void Merge(const TMoments& B) {
    if (B.N == 0) return;
    if (N == 0) {
      *this = B;
      return;
    }
    const long double na = static_cast<long double>(N), nb = static_cast<long double>(B.N), n = na + nb;
    const long double delta = (static_cast<long double>(B.Shift) - Shift) + (B.Offset - Offset), deltaN = delta / n;
    const long double m2 = M2 + B.M2 + delta * deltaN * na * nb;
    if constexpr (Order >= 4)
      M4 += B.M4 + delta * deltaN * deltaN * deltaN * na * nb * (na * na - na * nb + nb * nb) +
            6 * deltaN * deltaN * (na * na * B.M2 + nb * nb * M2) + 4 * deltaN * (na * B.M3 - nb * M3);
    if constexpr (Order >= 3)
      M3 += B.M3 + delta * deltaN * deltaN * na * nb * (na - nb) + 3 * deltaN * (na * B.M2 - nb * M2);
    M2 = m2;
    Offset += deltaN * nb;
    N += B.N;
  }

  // The sum of squared deviations over N - Ddof (0 with no degrees left).
  long double Variance(int Ddof = 1) const { return N > Ddof ? M2 / static_cast<long double>(N - Ddof) : 0; }
  long double StdDev(int Ddof = 1) const { return std::sqrt(Variance(Ddof)); }
};

// The co-moments of two variables: their means, the sums of the squared
// deviations of each and of the products of the deviations.
struct TCoMoments {
  int64_t N = 0;
  double ShiftX = 0, ShiftY = 0;  // the first pair, as TMoments keeps it
  long double OffsetX = 0, OffsetY = 0;
  long double Sxx = 0, Syy = 0, Sxy = 0;

  long double MeanX() const { return ShiftX + OffsetX; }
  long double MeanY() const { return ShiftY + OffsetY; }

  void Add(double x, double y) {
    if (N == 0) ShiftX = x, ShiftY = y;
    ++N;
    const long double n = static_cast<long double>(N);
    const long double u = static_cast<long double>(x) - ShiftX, v = static_cast<long double>(y) - ShiftY;
    const long double dx = u - OffsetX, dy = v - OffsetY;
    OffsetX += dx / n;
    OffsetY += dy / n;
    const long double ex = u - OffsetX, ey = v - OffsetY;  // from the new means
    Sxx += dx * ex;
    Syy += dy * ey;
    Sxy += dx * ey;
  }

  void Merge(const TCoMoments& B) {
    if (B.N == 0) return;
    if (N == 0) {
      *this = B;
      return;
    }
    const long double na = static_cast<long double>(N), nb = static_cast<long double>(B.N), n = na + nb;
    const long double dx = (static_cast<long double>(B.ShiftX) - ShiftX) + (B.OffsetX - OffsetX);
    const long double dy = (static_cast<long double>(B.ShiftY) - ShiftY) + (B.OffsetY - OffsetY), f = na * nb / n;
    Sxx += B.Sxx + dx * dx * f;
    Syy += B.Syy + dy * dy * f;
    Sxy += B.Sxy + dx * dy * f;
    OffsetX += dx * nb / n;
    OffsetY += dy * nb / n;
    N += B.N;
  }

  // Pearson's r; NaN where a variable has no spread or a sum is not finite.
  long double Correlation() const {
    if (!(Sxx > 0 && Syy > 0 && Sxx <= LDBL_MAX && Syy <= LDBL_MAX))
      return std::numeric_limits<long double>::quiet_NaN();
    const long double r = Sxy / std::sqrt(Sxx) / std::sqrt(Syy);
    return r > 1 ? 1 : r < -1 ? -1 : r;  // a NaN stays
  }
  // The least-squares line y = Intercept + Slope x (NaN slope without a
  // spread of x).
  long double Slope() const { return Sxx > 0 ? Sxy / Sxx : std::numeric_limits<long double>::quiet_NaN(); }
  long double Intercept() const { return MeanY() - Slope() * MeanX(); }
  // The residual sum of squares of that line, Syy - Sxy^2 / Sxx (>= 0).
  long double ResidualSumSq() const {
    const long double r = Sxx > 0 ? Syy - Sxy / Sxx * Sxy : Syy;
    return r > 0 ? r : 0;
  }
};

namespace moments_detail {

// The power of two that brings the largest |x(i)| into [0.5, 1), as the
// exponent e (x 2^-e); false when a value is a NaN or an infinity.
template <class Get>
bool ScaleExponent(int64_t n, Get& x, int& e) {
  double big = 0;
  bool finite = true;
  for (int64_t i = 0; i < n; ++i) {
    const double a = std::fabs(x(i));
    finite &= a <= DBL_MAX;
    big = a > big ? a : big;
  }
  // Subnormal data are brought up by 2^1021 at most (2^-e must be a double).
  e = big > 0 ? std::max(BinaryExponent(big), -1021) : 0;
  return finite;
}

// Sums of the first Order powers of x(i) 2^-e - c in eight lanes, so the
// additions run at the adders' throughput.
template <int Order, class Get>
void PowerSums(int64_t n, Get& x, double s, double c, double (&out)[Order + 1]) {
  constexpr int L = 8;
  double a[Order + 1][L] = {};
  int64_t i = 0;
  for (; i + L <= n; i += L)
    for (int j = 0; j < L; ++j) {
      const double d = x(i + j) * s - c;
      double p = d;
      a[1][j] += p;
      for (int k = 2; k <= Order; ++k) a[k][j] += (p *= d);
    }
  for (int j = 0; i < n; ++i, ++j) {
    const double d = x(i) * s - c;
    double p = d;
    a[1][j] += p;
    for (int k = 2; k <= Order; ++k) a[k][j] += (p *= d);
  }
  for (int k = 1; k <= Order; ++k)
    out[k] = ((a[k][0] + a[k][1]) + (a[k][2] + a[k][3])) + ((a[k][4] + a[k][5]) + (a[k][6] + a[k][7]));
}

// The mean of values among which is a NaN or an infinity, as IEEE has it:
// an infinity of the one sign, else NaN.
template <class Get>
void NotFinite(int64_t n, Get& x, long double& Mean) {
  long double sum = 0;
  for (int64_t i = 0; i < n; ++i) sum += x(i);
  Mean = sum / static_cast<long double>(n);
}

}  // namespace moments_detail

// The moments of x(0) .. x(n - 1) (x(i) gives a double), in two passes over
// the values scaled by their own power of two.
template <int Order = 2, class Get>
TMoments<Order> MomentsOf(int64_t n, Get&& x) {
  TMoments<Order> m;
  if (n <= 0) return m;
  int e;
  m.N = n;
  if (!moments_detail::ScaleExponent(n, x, e)) {
    moments_detail::NotFinite(n, x, m.Offset);
    m.M2 = m.M3 = m.M4 = std::numeric_limits<long double>::quiet_NaN();
    return m;
  }
  const double s = PowerOfTwo(-e);
  double first[2];
  moments_detail::PowerSums<1>(n, x, s, 0.0, first);
  const long double ln = static_cast<long double>(n);
  const double c = static_cast<double>(first[1] / ln);
  double p[Order + 1];
  moments_detail::PowerSums<Order>(n, x, s, c, p);
  // The moments about c, shifted to the mean c + a (exact algebra; a is of
  // the order of the first pass's rounding).
  const long double a = p[1] / ln, s2 = p[2];
  // The mean kept as the double c 2^e and the rest a 2^e, so that
  // deviations from it, (x - Shift) - Offset, keep their last digits.
  m.Shift = std::ldexp(c, e);
  m.Offset = (std::ldexp(static_cast<long double>(c), e) - m.Shift) + std::ldexp(a, e);
  m.M2 = std::ldexp(s2 - ln * a * a, 2 * e);
  if constexpr (Order >= 3) m.M3 = std::ldexp(p[3] - 3 * a * s2 + 2 * ln * a * a * a, 3 * e);
  if constexpr (Order >= 4) m.M4 = std::ldexp(p[4] - 4 * a * p[3] + 6 * a * a * s2 - 3 * ln * a * a * a * a, 4 * e);
  if (m.M2 < 0) m.M2 = 0;
  if constexpr (Order >= 4)
    if (m.M4 < 0) m.M4 = 0;
  return m;
}

// The moments of n values from Values, Stride elements apart.
template <int Order = 2>
TMoments<Order> MomentsOf(const double* Values, int64_t n, int64_t Stride = 1) {
  return MomentsOf<Order>(n, [Values, Stride](int64_t i) { return Values[i * Stride]; });
}

// The co-moments of the pairs (x(i), y(i)), i = 0 .. n - 1, in two passes,
// each variable scaled by its own power of two.
template <class GetX, class GetY>
TCoMoments CoMomentsOf(int64_t n, GetX&& x, GetY&& y) {
  TCoMoments m;
  if (n <= 0) return m;
  m.N = n;
  int ex, ey;
  const bool finiteX = moments_detail::ScaleExponent(n, x, ex);
  if (!(moments_detail::ScaleExponent(n, y, ey) && finiteX)) {
    moments_detail::NotFinite(n, x, m.OffsetX);
    moments_detail::NotFinite(n, y, m.OffsetY);
    m.Sxx = m.Syy = m.Sxy = std::numeric_limits<long double>::quiet_NaN();
    return m;
  }
  const double sx = PowerOfTwo(-ex), sy = PowerOfTwo(-ey);
  double fx[2], fy[2];
  moments_detail::PowerSums<1>(n, x, sx, 0.0, fx);
  moments_detail::PowerSums<1>(n, y, sy, 0.0, fy);
  const long double ln = static_cast<long double>(n);
  const double cx = static_cast<double>(fx[1] / ln), cy = static_cast<double>(fy[1] / ln);
  constexpr int L = 8;
  double dx[L] = {}, dy[L] = {}, xx[L] = {}, yy[L] = {}, xy[L] = {};
  auto lane = [&](int64_t i, int j) {
    const double u = x(i) * sx - cx, v = y(i) * sy - cy;
    dx[j] += u;
    dy[j] += v;
    xx[j] += u * u;
    yy[j] += v * v;
    xy[j] += u * v;
  };
  int64_t i = 0;
  for (; i + L <= n; i += L)
    for (int j = 0; j < L; ++j) lane(i + j, j);
  for (int j = 0; i < n; ++i, ++j) lane(i, j);
  auto total = [](const double(&v)[L]) {
    return static_cast<long double>(((v[0] + v[1]) + (v[2] + v[3])) + ((v[4] + v[5]) + (v[6] + v[7])));
  };
  const long double ax = total(dx) / ln, ay = total(dy) / ln;
  m.ShiftX = std::ldexp(cx, ex);  // the means as in MomentsOf
  m.ShiftY = std::ldexp(cy, ey);
  m.OffsetX = (std::ldexp(static_cast<long double>(cx), ex) - m.ShiftX) + std::ldexp(ax, ex);
  m.OffsetY = (std::ldexp(static_cast<long double>(cy), ey) - m.ShiftY) + std::ldexp(ay, ey);
  m.Sxx = std::ldexp(std::fmax(total(xx) - ln * ax * ax, 0.0L), 2 * ex);
  m.Syy = std::ldexp(std::fmax(total(yy) - ln * ay * ay, 0.0L), 2 * ey);
  m.Sxy = std::ldexp(total(xy) - ln * ax * ay, ex + ey);
  return m;
}

// sqrt(sum (a(i) - b(i))^2), i = 0 .. n - 1, without overflow or underflow
// on the way: the plain sum where it is safe, else the differences scaled
// by the power of two of the largest (a distance of data times 2^600 is
// 2^600 times the distance).
template <class GetA, class GetB>
double EuclideanDistance(int64_t n, GetA&& a, GetB&& b) {
  double sum = 0;
  for (int64_t i = 0; i < n; ++i) {
    const double d = a(i) - b(i);
    sum += d * d;
  }
  if (sum >= 0x1p-968 && sum <= 0x1p1000) return std::sqrt(sum);
  if (sum != sum) return sum;  // a NaN among the values
  double big = 0;
  for (int64_t i = 0; i < n; ++i) big = std::fmax(big, std::fabs(a(i) - b(i)));
  if (big == 0 || !(big <= DBL_MAX)) return big;  // equal, or a difference overflowed or met an infinity
  const int e = std::max(BinaryExponent(big), -1021);  // 2^-e a double
  const double s = PowerOfTwo(-e);
  sum = 0;
  for (int64_t i = 0; i < n; ++i) {
    const double d = (a(i) - b(i)) * s;
    sum += d * d;
  }
  return TimesPowerOfTwo(std::sqrt(sum), e);
}

}  // namespace qel::detail
