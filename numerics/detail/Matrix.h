// Kernels shared by the implementation files of Qel_matrix (not part of its
// interface): the LU factorisation and inverse behind Invert and
// LUdecomposition, and the Golub-Reinsch singular value decomposition on plain
// column-major arrays.
#pragma once

#include <cstdint>
#include <span>

namespace qel::detail {

// The unit's start-up work: the BLAS thread policy (one thread).
void InitMatrix();

// ---- LU (Crout order, implicit row scaling, partial pivoting) ----

enum class TLUStatus : uint8_t { Ok, ZeroRow, TinyPivot, Aborted };

// Factorises the n x n column-major array a (leading dimension lda) in place
// into unit lower L (below the diagonal) and U, with P a = L U.  Rows are
// scaled implicitly by their largest magnitude; the pivot of column j is the
// row i >= j with the largest scaled magnitude (the later row on a tie), and
// rows are exchanged over all columns; piv[j] receives that row (0-based).
// NumPerm flips with every exchange.  A zero row stops before anything is
// changed (ZeroRow); a pivot below 1e-100 in magnitude is replaced by 1e-100
// and the factorisation goes on (TinyPivot).  With Progress, every column is
// one progress unit followed by the abort test (Aborted: a is then partly
// factorised).
TLUStatus CroutLU(double* a, int64_t lda, int32_t n, int32_t* piv, int32_t& NumPerm, bool Progress);

// Replaces the packed factors by the inverse of the factorised matrix.  With
// Progress, n units, each followed by the abort test (false on abort, a then
// partly transformed).
bool InverseFromLU(double* a, int64_t lda, int32_t n, const int32_t* piv, bool Progress);

// ---- singular value decomposition ----

enum class TSvdStatus : uint8_t { Converged, NotConverged, Aborted, NotFinite };

// Golub-Reinsch on the m x n array a (leading dimension lda >= max(m, 1)):
// on return a holds U (when WantU), w[0..n-1] the singular values and v (n x n,
// leading dimension ldv; may be null when !WantV) the matrix V.  4n progress
// units, each followed by the abort test.  MaxIterations is the number of QR
// sweeps allowed for each singular value; a value that has not converged
// then makes the result NotConverged and the next value is taken up.
TSvdStatus SvdGolubReinsch(int32_t m, int32_t n, double* a, int64_t lda, double* w, double* v, int64_t ldv,
                           bool WantU, bool WantV, int32_t MaxIterations);

// The number of sweeps per singular value that SVDecompose allows for n
// columns.
int32_t SvdIterationLimit(int32_t n);

// SvdGolubReinsch with that limit, for any finite input: an element that is
// not a finite number gives NotFinite with nothing touched, and extreme
// magnitudes are scaled by a power of two before (and W after), which changes
// no digit of the result where the unscaled computation stays in range.
TSvdStatus SvdOfArray(int32_t m, int32_t n, double* a, int64_t lda, double* w, double* v, int64_t ldv,
                      bool WantVectors);

// ---- inversion of a plain square array ----

enum class TInvertStatus : uint8_t { Ok, Singular, Aborted, NotFinite };

// Inverts the n x n column-major array a (leading dimension n) in place with
// CroutLU and InverseFromLU, reporting progress (2n units) and honouring
// AbortMathProc.  Singular: a zero row or a pivot below 1e-100; NotFinite: an
// element of the input or of the inverse that is not a finite number.  On
// every status but Ok, a holds intermediate values: callers pass a copy.
TInvertStatus InvertSquare(double* a, int32_t n);

// ---- quartiles ----

// Quartiles of n ascending values at the positions (n + 1) p, p = 1/4, 1/2,
// 3/4, interpolated between neighbours; a position below 1 takes the first
// value, one at n or beyond the last.  All three are the value when n = 1 and
// 0 when n = 0.
void QuartilesOfSorted(std::span<const double> Sorted, double& Q1, double& Q2, double& Q3);

}  // namespace qel::detail
