// Least squares by singular values. Part of Qel_math2.h, whose opening block
// gives the accuracy, the failure values and the threads of the filters and
// convolutions; the section below describes its own routines.
// Threads: see the section below; Qel_math2.h for the unit.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "qel/core/Qel_qelbase.h"
#include "qel/numerics/Qel_matrix.h"
#include "qel/numerics/Qel_vector.h"
#include "qel/platform/Types.h"
#include "qel/analysis/Qel_math2_error.h"

namespace qel {

class TBitmap;

// ---- least squares by singular values -----------------------------------------------

// The least-squares solution of A x ~ b (A: m rows = equations, n columns =
// coefficients) through the singular value decomposition of the matrix unit:
// A = U diag(w) V^T, singular values below 1e-14 w_max set to 0 (then
// NearSingular is true), x = V diag(1/w) U^T b without the zero terms.  The
// system is solved with each column of A and b scaled by the power of two that
// brings its largest element to [0.5, 1): the solution does not change where A
// has full column rank, no magnitude overflows on the way, and the cut judges
// each column against its own size, so graded columns solve as well as plain
// ones.  When that cuts a value (a rank-deficient A), and for every wide A, A
// is solved with one scale for all columns: x is then the solution of least
// norm.  A wide A has NearSingular true (its n - m missing singular values
// count as cut) unless it is zero.  A ends as U: U of A with its columns scaled
// (orthonormal columns) when no value was cut, and for m < n the m x m U of A
// followed by zero columns.  StdErr (n elements, or nullptr) receives
// sqrt(sum_c V(r, c)^2 / w_c^2) for the columns as given, the standard-error
// factor of x_r (times the residual standard deviation it is the standard
// error).  b needs m elements, x and StdErr n; they are not resized.
// Failure values: false, with A, x and StdErr untouched, when the sizes do not
// fit, an element of A or b is not a finite number, the decomposition fails (no
// convergence, AbortMathProc set while it runs) or x or StdErr lies beyond the
// double range.  2^ka A and 2^kb b give 2^(kb - ka) x and 2^-ka StdErr, bit for
// bit, wherever those are exact.
// Method: a tall system (m >= 2n) is first reduced by a Householder QR
// (LAPACK's on large systems), the SVD then works on the n x n R and U = Q U_R
// is formed by applying the reflectors; a wide one (m < n) is solved through
// A^T = U' W V'^T, so that no n x n matrix is formed (2 x 20000 takes 0.64
// ms on one thread, 2 x 10^5 3.1 ms).  The sums over the rows are pairwise
// (as the QR's on the own loops): the error does not grow with m.
// Measured: on [1, t] through 10^4 and 3 10^5 points x is within 8e-16 and
// 2e-16 of the exact solution (one sum in a chain lost about m eps: 1e-13 at
// 10^4 rows); the LAPACK least-squares test ratio ||A^T r|| / (max(m, n)
// ||A|| ||b|| eps) stays below LAPACK's threshold of 30 on random,
// rank-deficient and graded systems up to 2000 x 200, columns graded from
// 1e-8 to 1e8 included (5e-3 on 200 x 40, where LAPACK's dgelsd gives 1e6:
// it cuts what the scaling keeps); minimum-norm solutions agree with
// numpy.linalg.lstsq to 1e-12 relative.  A rank-deficient system with
// graded columns is solved unscaled: with columns from 1e-8 to 1e8 the ratio
// reached 4e5 and 8e6 (200 x 40 of rank 30, 500 x 50 of rank 40; dgelsd 6e5
// and 9e4).  The work space (m n elements, twice that for a tall system) is
// the library's kept scratch: a block of up to 256 KB stays with the calling
// thread, a larger one goes back to a process-wide store that lends each
// block to one call at a time and keeps at most 64 MB in all.  Memory
// shortage (of the work space, or of the BLAS's buffers for the QR) raises
// EQELMath2Error "SVDSolve: not enough memory", with A, x and StdErr
// untouched, never a false.
// Progress: that of each decomposition (4 min(m, n) units; twice when a value
// was cut after scaling the columns).
bool SVDSolve(TMatrix* A, const TVector* b, TVector* x, TVector* StdErr, bool& NearSingular);
// The back substitution of SVDSolve from U (m x n), V (n x n) and W (n
// values; zeros are left out).  True; false with nothing written when the
// sizes do not fit.
bool SVDBackSubst(const TMatrix* U, const TMatrix* V, const TVector* W, const TVector* b, TVector* x,
                  TVector* StdErr);

}  // namespace qel
