// Vector kernels of the singular value decomposition, the own loops'
// Householder QR and the least-squares solver (internal to qelnum).
//
// Bits: every kernel computes each result in an order fixed by its sizes,
// with plain multiplications and additions (no fused ones), so its AVX-512,
// AVX2 and portable paths (chosen through qel/platform/Cpu.h) give the same
// bits on every processor.  The vectors run across independent elements
// only: rows of a column, or the eight fixed partial sums of a dot product.
//
// Sums: a dot product of n terms adds them in leaves of 128 consecutive
// terms, each in eight partial sums (term i to sum i mod 8, each in index
// order) that a fixed tree joins, and the leaves pairwise in the order of a
// binary counter.  Its rounding error grows with log2 n instead of n: the
// sums of a long column stay as accurate as those of a short one.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace qel::detail::kernel {

// sum_i x_i y_i, in the order above.
double Dot(int64_t n, const double* x, const double* y);
// t_j = Dot(m, A + j lda, v) for j < n, the same bits as Dot.
void Dots(int64_t m, int64_t n, const double* A, int64_t lda, const double* v, double* t);
// sqrt(sum_i x_i^2) without overflow or underflow on the way (in the order of
// Dot; a power of two scales x when its largest element is far from 1).
double Norm(int64_t n, const double* x);
// y_i = sum_j A(i, j) x_j for i < m, each sum over j < n in index order.
void MatVec(int64_t m, int64_t n, const double* A, int64_t lda, const double* x, double* y);
// A(i, j) += x_i y_j (m x n).
void Rank1(int64_t m, int64_t n, const double* x, const double* y, double* A, int64_t lda);
// x_i *= a.
void Scale(int64_t n, double a, double* x);
// sqrt(x^2 + y^2) without needless overflow or underflow (dlapy2).
double Hypot(double x, double y);
// The same, the plain way where the squares can neither overflow nor lose
// digits to underflow (the larger magnitude in (2^-450, 2^450)): the
// rotations of two elements near the underflow threshold stay orthogonal.
inline double FastHypot(double x, double y) {
  const double big = std::max(std::fabs(x), std::fabs(y));
  return big > 0x1p-450 && big < 0x1p450 ? std::sqrt(x * x + y * y) : Hypot(x, y);
}
// x_i := x_i 2^e, rounded as std::ldexp rounds (one multiplication where 2^e
// is a normal number).
void ScaleByPowerOfTwo(int64_t n, int e, double* x);

// The elementary reflector H = I - tau v v^T, v = (1, x / (alpha - beta)),
// that takes (alpha, x) (n + 1 elements, x contiguous) to (beta, 0), as
// LAPACK's dlarfg forms it (tiny columns are scaled up first, so that beta,
// tau and v stay accurate): alpha becomes beta, x becomes v's tail.  tau = 0
// (H = I) when x is zero.
void Reflector(int64_t n, double& alpha, double* x, double& tau);

// The rows of a matrix in strips of StripRows rows, each strip a block of
// its own (column c at Block + c * StripRows).
inline constexpr int32_t StripRows = 32;

// A plane rotation of columns J and I: x' = x c + z s, z' = z c - x s;
// I < 0 negates column J instead.
struct TRotation {
  int32_t J, I;
  double C, S;
};
// Applies Count rotations in order to the strip at Block.  Each element sees
// the rotations of its row one after the other, as applied one by one.
void RotateStrip(double* Block, const TRotation* Ops, size_t Count);

}  // namespace qel::detail::kernel
