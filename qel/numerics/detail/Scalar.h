// The numerical core's scalar helpers (internal to qelnum): powers of two,
// the hypotenuse, a norm scaled by a power of two and the Householder
// reflector.  Inline: the solvers call them inside their scalar loops, where
// a call costs more than the work.
#pragma once

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>

namespace qel::detail {

// ---- powers of two ----

// 2^k for k in -1074 .. 1023, from the bits: a product with it rounds as
// std::ldexp does, at a fraction of the cost.
inline double PowerOfTwo(int32_t k) {
  return k >= -1022 ? std::bit_cast<double>(static_cast<uint64_t>(k + 1023) << 52)
                    : std::bit_cast<double>(uint64_t{1} << (k + 1074));
}

// The e with 2^(e - 1) <= |x| < 2^e, std::frexp's exponent, from the bits;
// 0 for a zero, an infinity or a NaN.  2^-e brings x to [0.5, 1).
inline int BinaryExponent(double x) {
  const uint64_t bits = std::bit_cast<uint64_t>(x) << 1 >> 1;
  const auto biased = static_cast<int>(bits >> 52);
  if (bits == 0 || biased == 0x7ff) return 0;
  return biased ? biased - 1022 : 64 - std::countl_zero(bits) - 1074;
}

// 2^k as F1 F2, each a double, for k in -1074 .. 2046: F1 = 2^k and F2 = 1
// while 2^k is a double, else two halves.  x F1 F2 (in this order) is then
// x 2^k rounded once wherever x F1 is exact.
struct TPowerOfTwo {
  double F1, F2;
};
inline TPowerOfTwo PowerOfTwoFactors(int32_t k) {
  const int32_t first = k < DBL_MAX_EXP ? k : k / 2;
  return {PowerOfTwo(first), PowerOfTwo(k - first)};
}

// x 2^k, rounded once as std::ldexp rounds it, for any k.
inline double TimesPowerOfTwo(double x, int k) {
  return k >= -1074 && k <= 1023 ? x * PowerOfTwo(k) : std::ldexp(x, k);
}

// ---- hypotenuse and norm ----

// sqrt(x^2 + y^2) without needless overflow or underflow (dlapy2).  A NaN
// gives a NaN, also beside an infinity (where std::hypot gives the
// infinity), so that a breakdown shows: the QL iteration stops on a NaN, and
// the SVD's scaled finite data meet neither.
inline double Hypot(double x, double y) {
  if (std::isnan(x) || std::isnan(y)) return x + y;
  const double ax = std::fabs(x), ay = std::fabs(y);
  const double w = std::max(ax, ay), z = std::min(ax, ay);
  if (z == 0 || w > DBL_MAX) return w;
  const double q = z / w;
  return w * std::sqrt(1 + q * q);
}

// The same, the plain way where the squares can neither overflow nor lose
// digits to underflow (the larger magnitude in (2^-450, 2^450)): the
// rotations of elements near the underflow threshold stay orthogonal.
inline double FastHypot(double x, double y) {
  const double big = std::max(std::fabs(x), std::fabs(y));
  return big > 0x1p-450 && big < 0x1p450 ? std::sqrt(x * x + y * y) : Hypot(x, y);
}

// ||x|| of n elements, x scaled by the power of two that brings its largest
// element near 1 (no overflow or underflow on the way), the squares summed
// in index order.
inline double ScaledNorm(int64_t n, const double* x) {
  double big = 0;
  for (int64_t i = 0; i < n; ++i) big = std::max(big, std::fabs(x[i]));
  if (big == 0) return 0;
  const int e = std::clamp(BinaryExponent(big), -1020, 1020);
  const double s = PowerOfTwo(-e);
  double sum = 0;
  for (int64_t i = 0; i < n; ++i) sum += (x[i] * s) * (x[i] * s);
  return TimesPowerOfTwo(std::sqrt(sum), e);
}

// ---- reflector ----

// The elementary reflector H = I - tau v v^T, v = (1, x / (alpha - beta)),
// that takes (alpha, x) (n + 1 elements, x contiguous) to (beta, 0), as
// LAPACK's dlarfg forms it (tiny columns are scaled up first, so that beta,
// tau and v stay accurate): alpha becomes beta, x becomes v's tail.  tau = 0
// (H = I) when x is zero.  Norm(n, x) gives ||x||: the caller's sums decide
// its bits.
template <class TNorm>
inline void Reflector(int64_t n, double& alpha, double* x, double& tau, TNorm&& Norm) {
  tau = 0;
  if (n <= 0) return;
  double xnorm = Norm(n, x);
  if (xnorm == 0) return;
  double beta = -std::copysign(Hypot(alpha, xnorm), alpha);
  constexpr double SafeMin = DBL_MIN / (DBL_EPSILON / 2);
  int knt = 0;
  if (std::fabs(beta) < SafeMin) {
    do {
      ++knt;
      for (int64_t i = 0; i < n; ++i) x[i] *= 1 / SafeMin;
      beta /= SafeMin;
      alpha /= SafeMin;
    } while (std::fabs(beta) < SafeMin && knt < 20);
    xnorm = Norm(n, x);
    beta = -std::copysign(Hypot(alpha, xnorm), alpha);
  }
  tau = (beta - alpha) / beta;
  const double f = 1 / (alpha - beta);
  for (int64_t i = 0; i < n; ++i) x[i] *= f;
  for (int i = 0; i < knt; ++i) beta *= SafeMin;
  alpha = beta;
}

}  // namespace qel::detail
