// Vector kernels of the singular value decomposition, the own loops'
// Householder QR and the least-squares solver (internal to qelnum).
//
// Bits: every kernel computes each result in an order fixed by its sizes,
// with plain multiplications and additions (no fused ones), so its vector
// paths (detail/OwnVector.h, chosen through qel/platform/Cpu.h) give the
// same bits on every processor.  The vectors run across independent elements
// only: rows of a column, or the eight fixed partial sums of a dot product.
//
// Sums: a dot product of n terms adds them in leaves of 128 consecutive
// terms, each in eight partial sums (term i to sum i mod 8, each in index
// order) that a fixed tree joins, and the leaves pairwise in the order of a
// binary counter.  Its rounding error grows with log2 n instead of n: the
// sums of a long column stay as accurate as those of a short one.
#pragma once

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
// x_i := x_i 2^e, rounded as std::ldexp rounds (one multiplication where 2^e
// is a normal number).
void ScaleByPowerOfTwo(int64_t n, int e, double* x);

}  // namespace qel::detail::kernel
