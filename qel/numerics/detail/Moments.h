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
  // The same in double, for loops over the data: (x - Shift) - Rest with
  // Rest the offset rounded, so the mean's rounding is not subtracted with
  // it (x - Shift is exact near the mean, and rounded relative to itself
  // elsewhere).  Infinite where x - Shift overflows.
  double Rest() const { return static_cast<double>(Offset); }

  void Add(double Value) { Add(Value, 0.0); }
  // Adds Hi + Lo, a value held exactly as two doubles (a difference by
  // two-sum, say).
  void Add(double Hi, double Lo) {
    if (N == 0) Shift = Hi;
    const long double n1 = static_cast<long double>(N);
    ++N;
    const long double n = static_cast<long double>(N);
    const long double delta = ((static_cast<long double>(Hi) - Shift) + Lo) - Offset, deltaN = delta / n,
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
    if (!(M2 == M2 && B.M2 == B.M2)) {  // a NaN or an infinity in a part: the mean as IEEE has it
      Offset = (Mean() * na + B.Mean() * nb) / n;
      Shift = 0;
      M2 = M3 = M4 = std::numeric_limits<long double>::quiet_NaN();
      N += B.N;
      return;
    }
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

// The spread the matrices, vectors, tables and learners report for a
// sample: the variance (divisor N - 1), and 1 for fewer than three values,
// too few to tell a spread by.
template <int Order>
long double VarianceOrOne(const TMoments<Order>& M) {
  return M.N < 3 ? 1 : M.Variance();
}
template <int Order>
long double StdDevOrOne(const TMoments<Order>& M) {
  return M.N < 3 ? 1 : M.StdDev();
}

// Sum / N (N > 0) of integers rounded once to a double, in the rounding mode
// in force: the mean of integer data is their exact sum's.
double RoundedQuotient(__int128 Sum, int64_t N);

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

// Two lanes in one SSE2 register (every x86-64 processor has them): the
// passes run two sums per addition, with two such lanes per sum so that the
// additions follow each other at the adders' throughput.
using V2 = double __attribute__((vector_size(16)));

template <class Get>
inline V2 Pair(Get& x, int64_t i) {
  return V2{x(i), x(i + 1)};
}
inline double Total(V2 a, V2 b) {
  const V2 t = a + b;
  return t[0] + t[1];
}

// The exponent e of the power of two 2^-e that brings Big (> 0) into
// [0.5, 1), or below it when Big is subnormal (2^-e stays a double).
inline int ScaleExponent(double Big) { return Big > 0 ? std::max(BinaryExponent(Big), -1021) : 0; }

// The first pass: the exponent e of the power of two 2^-e that brings the
// largest |x(i)| into [0.5, 1) (subnormal data are brought up by 2^1021 at
// most: 2^-e must be a double) and the mean c of the x(i) 2^-e; false when
// a value is a NaN or an infinity.
template <class Get>
bool FirstPass(int64_t n, Get& x, int& e, double& c) {
  using I2 = int64_t __attribute__((vector_size(16)));
  const I2 magnitude = {INT64_MAX, INT64_MAX};  // all bits but the sign
  V2 s0 = {0, 0}, s1 = {0, 0}, s2 = {0, 0}, s3 = {0, 0}, b0 = {0, 0}, b1 = {0, 0};
  int64_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const V2 u = Pair(x, i), v = Pair(x, i + 2), w = Pair(x, i + 4), z = Pair(x, i + 6);
    s0 += u;
    s1 += v;
    s2 += w;
    s3 += z;
    const V2 au = (V2)((I2)u & magnitude), av = (V2)((I2)v & magnitude);
    const V2 aw = (V2)((I2)w & magnitude), az = (V2)((I2)z & magnitude);
    const V2 a = au > av ? au : av, b = aw > az ? aw : az;
    b0 = a > b0 ? a : b0;  // a NaN is never taken: the sum shows it
    b1 = b > b1 ? b : b1;
  }
  double sum = Total(s0 + s2, s1 + s3), big = std::fmax(std::fmax(b0[0], b0[1]), std::fmax(b1[0], b1[1]));
  for (; i < n; ++i) {
    const double v = x(i);
    sum += v;
    big = std::fabs(v) > big ? std::fabs(v) : big;
  }
  e = ScaleExponent(big);
  const double s = PowerOfTwo(-e);
  if (sum - sum != 0) {  // a value that is not finite, or finite ones whose sum overflowed
    for (i = 0; i < n; ++i)
      if (!(std::fabs(x(i)) <= DBL_MAX)) return false;
    for (sum = 0, i = 0; i < n; ++i) sum += x(i) * s;
    c = sum / static_cast<double>(n);
    return true;
  }
  c = sum * s / static_cast<double>(n);
  return true;
}

// The second pass: sums of the first Order powers of x(i) 2^-e - c.
template <int Order, class Get>
void PowerSums(int64_t n, Get& x, double s, double c, double (&out)[Order + 1]) {
  const V2 sv = {s, s}, cv = {c, c};
  V2 a[Order + 1][2] = {};
  int64_t i = 0;
  for (; i + 4 <= n; i += 4)
    for (int j = 0; j < 2; ++j) {
      const V2 d = Pair(x, i + 2 * j) * sv - cv;
      V2 p = d;
      a[1][j] += p;
      for (int k = 2; k <= Order; ++k) a[k][j] += (p *= d);
    }
  for (int k = 1; k <= Order; ++k) out[k] = Total(a[k][0], a[k][1]);
  for (; i < n; ++i) {
    const double d = x(i) * s - c;
    double p = d;
    out[1] += p;
    for (int k = 2; k <= Order; ++k) out[k] += (p *= d);
  }
}

// v 2^k, exact (std::ldexp of a long double is a slow library call).
inline long double Scaled(long double v, int k) {
  return k >= -1022 && k <= 1023 ? v * static_cast<long double>(PowerOfTwo(k)) : std::ldexp(v, k);
}

// The mean of values among which is a NaN or an infinity, as IEEE has it:
// an infinity of the one sign, else NaN.
template <class Get>
void NotFinite(int64_t n, Get& x, long double& Mean) {
  long double sum = 0;
  for (int64_t i = 0; i < n; ++i) sum += x(i);
  Mean = sum / static_cast<long double>(n);
}

// The mean of n finite values by a compensated sum in long double, right to
// its rounding however the values cancel.
template <class Get>
long double CompensatedMean(int64_t n, Get& x) {
  long double sum = 0, comp = 0;
  for (int64_t i = 0; i < n; ++i) {
    const long double v = x(i), t = sum + v;
    comp += std::fabs(sum) >= std::fabs(v) ? (sum - t) + v : (v - t) + sum;
    sum = t;
  }
  return (sum + comp) / static_cast<long double>(n);
}

}  // namespace moments_detail

// The moments of x(0) .. x(n - 1) (x(i) gives a double), in two passes over
// the values scaled by their own power of two.
template <int Order = 2, class Get>
TMoments<Order> MomentsOf(int64_t n, Get&& x) {
  TMoments<Order> m;
  if (n <= 0) return m;
  int e;
  double c;
  m.N = n;
  if (!moments_detail::FirstPass(n, x, e, c)) {
    moments_detail::NotFinite(n, x, m.Offset);
    m.M2 = m.M3 = m.M4 = std::numeric_limits<long double>::quiet_NaN();
    return m;
  }
  const double s = PowerOfTwo(-e);
  const long double ln = static_cast<long double>(n);
  double p[Order + 1];
  moments_detail::PowerSums<Order>(n, x, s, c, p);
  // The moments about c, shifted to the mean c + a (exact algebra; a is of
  // the order of the first pass's rounding).
  const long double a = p[1] / ln, s2 = p[2];
  // The mean kept as the double c 2^e and the rest a 2^e, so that
  // deviations from it, (x - Shift) - Offset, keep their last digits.
  m.Shift = TimesPowerOfTwo(c, e);
  m.Offset = (moments_detail::Scaled(static_cast<long double>(c), e) - m.Shift) + moments_detail::Scaled(a, e);
  m.M2 = moments_detail::Scaled(s2 - ln * a * a, 2 * e);
  if constexpr (Order >= 3) m.M3 = moments_detail::Scaled(p[3] - 3 * a * s2 + 2 * ln * a * a * a, 3 * e);
  if constexpr (Order >= 4) m.M4 = moments_detail::Scaled(p[4] - 4 * a * p[3] + 6 * a * a * s2 - 3 * ln * a * a * a * a, 4 * e);
  if (m.M2 < 0) m.M2 = 0;
  if constexpr (Order >= 4)
    if (m.M4 < 0) m.M4 = 0;
  // The two passes give the mean to a few roundings of the largest value
  // (2^e at most); where values cancel to a mean far below them, a
  // compensated sum gives it to its own rounding.
  if (std::fabs(m.Mean()) < moments_detail::Scaled(1, e - 27)) {
    m.Shift = 0;
    m.Offset = moments_detail::CompensatedMean(n, x);
  }
  return m;
}

// The moments of n values from Values, Stride elements apart.
template <int Order = 2>
TMoments<Order> MomentsOf(const double* Values, int64_t n, int64_t Stride = 1) {
  if (Stride == 1) return MomentsOf<Order>(n, [Values](int64_t i) { return Values[i]; });  // loads of two lanes
  return MomentsOf<Order>(n, [Values, Stride](int64_t i) { return Values[i * Stride]; });
}

// The co-moments of the pairs (x(i), y(i)), i = 0 .. n - 1, in two passes,
// each variable scaled by its own power of two.
template <class GetX, class GetY>
TCoMoments CoMomentsOf(int64_t n, GetX&& x, GetY&& y) {
  using moments_detail::V2;
  TCoMoments m;
  if (n <= 0) return m;
  m.N = n;
  int ex, ey;
  double cx, cy;
  const bool finiteX = moments_detail::FirstPass(n, x, ex, cx);
  if (!(moments_detail::FirstPass(n, y, ey, cy) && finiteX)) {
    moments_detail::NotFinite(n, x, m.OffsetX);
    moments_detail::NotFinite(n, y, m.OffsetY);
    m.Sxx = m.Syy = m.Sxy = std::numeric_limits<long double>::quiet_NaN();
    return m;
  }
  const double sx = PowerOfTwo(-ex), sy = PowerOfTwo(-ey);
  const V2 sxv = {sx, sx}, syv = {sy, sy}, cxv = {cx, cx}, cyv = {cy, cy};
  V2 dx[2] = {}, dy[2] = {}, xx[2] = {}, yy[2] = {}, xy[2] = {};
  int64_t i = 0;
  for (; i + 4 <= n; i += 4)
    for (int j = 0; j < 2; ++j) {
      const V2 u = moments_detail::Pair(x, i + 2 * j) * sxv - cxv, v = moments_detail::Pair(y, i + 2 * j) * syv - cyv;
      dx[j] += u;
      dy[j] += v;
      xx[j] += u * u;
      yy[j] += v * v;
      xy[j] += u * v;
    }
  using moments_detail::Total;
  double Dx = Total(dx[0], dx[1]), Dy = Total(dy[0], dy[1]), Xx = Total(xx[0], xx[1]), Yy = Total(yy[0], yy[1]),
         Xy = Total(xy[0], xy[1]);
  for (; i < n; ++i) {
    const double u = x(i) * sx - cx, v = y(i) * sy - cy;
    Dx += u;
    Dy += v;
    Xx += u * u;
    Yy += v * v;
    Xy += u * v;
  }
  const long double ln = static_cast<long double>(n);
  const long double ax = Dx / ln, ay = Dy / ln;
  m.ShiftX = TimesPowerOfTwo(cx, ex);  // the means as in MomentsOf
  m.ShiftY = TimesPowerOfTwo(cy, ey);
  m.OffsetX = (moments_detail::Scaled(static_cast<long double>(cx), ex) - m.ShiftX) + moments_detail::Scaled(ax, ex);
  m.OffsetY = (moments_detail::Scaled(static_cast<long double>(cy), ey) - m.ShiftY) + moments_detail::Scaled(ay, ey);
  m.Sxx = moments_detail::Scaled(std::fmax(Xx - ln * ax * ax, 0.0L), 2 * ex);
  m.Syy = moments_detail::Scaled(std::fmax(Yy - ln * ay * ay, 0.0L), 2 * ey);
  m.Sxy = moments_detail::Scaled(Xy - ln * ax * ay, ex + ey);
  return m;
}

namespace moments_detail {

// The rounding error e of s = a + b (a + b = s + e exactly; Knuth's two-sum),
// for a finite sum.
inline double TwoSumError(double a, double b, double s) {
  const double bb = s - a;
  return (a - (s - bb)) + (b - bb);
}

}  // namespace moments_detail

// The moments of the differences x(i) - y(i), i = 0 .. n - 1, taken of the
// differences themselves (the paired samples' quantity: from each sample's
// own moments they would lose the digits in which nearly equal samples
// differ).  Where every difference is a double as it is (the usual case:
// values within a factor 2 of each other subtract exactly), they are the
// two-pass moments of those doubles.  Otherwise each difference is held
// exactly as hi + lo (two-sum; the values are halved first where one lies
// beyond 2^1022, so that no difference overflows), and the moments are two
// passes over hi + lo in long double.  Values near +-DBL_MAX whose
// differences overflow are ordinary: Mean() and StdDev() may lie beyond the
// doubles (use them in long double).
template <class GetX, class GetY>
TMoments<2> DifferenceMomentsOf(int64_t n, GetX&& x, GetY&& y) {
  TMoments<2> m;
  if (n <= 0) return m;
  double big = 0;
  for (int64_t i = 0; i < n; ++i) big = std::fmax(big, std::fmax(std::fabs(x(i)), std::fabs(y(i))));
  if (!(big <= DBL_MAX)) {  // a NaN or an infinity: the means as IEEE has them
    long double mx, my;
    moments_detail::NotFinite(n, x, mx);
    moments_detail::NotFinite(n, y, my);
    m.N = n;
    m.Offset = mx - my;
    m.M2 = std::numeric_limits<long double>::quiet_NaN();
    return m;
  }
  const double h = big > 0x1p1022 ? 0.5 : 1.0;  // exact for the values that need it
  bool exact = true;
  for (int64_t i = 0; i < n && exact; ++i) {
    const double a = x(i) * h, b = -(y(i) * h), s = a + b;
    exact = moments_detail::TwoSumError(a, b, s) == 0;
  }
  if (exact) {
    m = MomentsOf<2>(n, [&](int64_t i) { return x(i) * h - y(i) * h; });
  } else {
    using LD = long double;
    // The mean: a compensated sum of the hi parts plus the lo parts.
    LD sum = 0, comp = 0;
    for (int64_t i = 0; i < n; ++i) {
      const double a = x(i) * h, b = -(y(i) * h), hi = a + b;
      const LD t = sum + hi;
      comp += (std::fabs(sum) >= std::fabs(hi) ? (sum - t) + hi : (hi - t) + sum) + moments_detail::TwoSumError(a, b, hi);
      sum = t;
    }
    const LD mean = (sum + comp) / static_cast<LD>(n);
    m.N = n;
    m.Shift = static_cast<double>(mean);
    m.Offset = mean - m.Shift;
    // The deviations (hi - Shift) + lo - Offset, and their sum, which
    // corrects the mean's rounding.
    LD d1 = 0, d2 = 0;
    for (int64_t i = 0; i < n; ++i) {
      const double a = x(i) * h, b = -(y(i) * h), hi = a + b;
      const LD d = ((static_cast<LD>(hi) - m.Shift) + moments_detail::TwoSumError(a, b, hi)) - m.Offset;
      d1 += d;
      d2 += d * d;
    }
    const LD a = d1 / static_cast<LD>(n);
    m.Offset += a;
    m.M2 = std::fmax(d2 - static_cast<LD>(n) * a * a, 0.0L);
  }
  if (h != 1) {  // back to the values' own scale (the mean may pass DBL_MAX)
    const double shift = 2 * m.Shift;
    m.Offset = std::isfinite(shift) ? 2 * m.Offset : 2 * (static_cast<long double>(m.Shift) + m.Offset);
    m.Shift = std::isfinite(shift) ? shift : 0;
    m.M2 *= 4;
  }
  return m;
}

// The power of two 2^-e that brings lo and hi into [-1, 1]: hi 2^-e - lo 2^-e
// cannot overflow, and takes the range of values at any scale with one
// rounding (exact wherever hi - lo is); 1 when both are 0 or one is not
// finite.
inline double RangeScale(double lo, double hi) {
  const double big = std::fmax(std::fabs(lo), std::fabs(hi));
  return big <= DBL_MAX ? PowerOfTwo(-moments_detail::ScaleExponent(big)) : 1.0;
}

namespace moments_detail {

// sum ((a(i) - b(i)) 2^-E)^2 with E = 0 where the plain sum is safe, else E
// the power of two of the largest difference (no overflow or underflow on
// the way).  A NaN gives NaN; an infinite difference E = 0 and infinity.
template <class GetA, class GetB>
double SquaredDifferences(int64_t n, GetA& a, GetB& b, int& E) {
  E = 0;
  double sum = 0;
  for (int64_t i = 0; i < n; ++i) {
    const double d = a(i) - b(i);
    sum += d * d;
  }
  if ((sum >= 0x1p-968 && sum <= 0x1p1000) || sum != sum) return sum;
  double big = 0;
  for (int64_t i = 0; i < n; ++i) big = std::fmax(big, std::fabs(a(i) - b(i)));
  if (big == 0 || !(big <= DBL_MAX)) return big;  // equal, or a difference overflowed or met an infinity
  E = ScaleExponent(big);
  const double s = PowerOfTwo(-E);
  sum = 0;
  for (int64_t i = 0; i < n; ++i) {
    const double d = (a(i) - b(i)) * s;
    sum += d * d;
  }
  return sum;
}

}  // namespace moments_detail

// sqrt(sum (a(i) - b(i))^2), i = 0 .. n - 1, without overflow or underflow
// on the way: the plain sum where it is safe, else the differences scaled
// by the power of two of the largest (a distance of data times 2^600 is
// 2^600 times the distance).
template <class GetA, class GetB>
double EuclideanDistance(int64_t n, GetA&& a, GetB&& b) {
  int e;
  const double sum = moments_detail::SquaredDifferences(n, a, b, e);
  return e == 0 ? std::sqrt(sum) : TimesPowerOfTwo(std::sqrt(sum), e);
}

// sum (a(i) - b(i))^2 the same way, rounded once to a double (infinity or 0
// only where the true sum lies beyond the doubles).
template <class GetA, class GetB>
double SquaredDistance(int64_t n, GetA&& a, GetB&& b) {
  int e;
  const double sum = moments_detail::SquaredDifferences(n, a, b, e);
  return e == 0 ? sum : TimesPowerOfTwo(sum, 2 * e);
}

// The uncentred sums of x(i)^2, y(i)^2 and x(i) y(i), all three times one
// power of two: their ratios (the Jaccard and Dice similarities) are right
// at any scale, and all three are 0 only for two sets of zeros.
struct TProductSums {
  double Sxx = 0, Syy = 0, Sxy = 0;
};
template <class GetX, class GetY>
TProductSums ProductSumsOf(int64_t n, GetX&& x, GetY&& y) {
  auto sums = [&](double s) {
    TProductSums p;
    for (int64_t i = 0; i < n; ++i) {
      const double u = x(i) * s, v = y(i) * s;
      p.Sxx += u * u;
      p.Syy += v * v;
      p.Sxy += u * v;
    }
    return p;
  };
  const TProductSums p = sums(1.0);
  const double top = std::fmax(p.Sxx, p.Syy);
  if (top >= 0x1p-968 && top <= 0x1p1000 && p.Sxy == p.Sxy) return p;
  double big = 0;
  for (int64_t i = 0; i < n; ++i) big = std::fmax(big, std::fmax(std::fabs(x(i)), std::fabs(y(i))));
  if (big == 0 || !(big <= DBL_MAX)) return p;  // zeros, or an infinity among the values
  return sums(PowerOfTwo(-moments_detail::ScaleExponent(big)));
}

}  // namespace qel::detail
