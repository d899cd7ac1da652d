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
// NearSingular is true), x = V diag(1/w) U^T b without the zero terms, which
// is the solution of least norm.  A is overwritten by U, so callers pass a
// temporary.  StdErr (n elements, or nullptr) receives sqrt(sum_c V(r, c)^2 /
// w_c^2), the standard-error factor of x_r (times the residual standard
// deviation it is the standard error).  b needs m elements, x and StdErr n;
// they are not resized.  False, with x and StdErr untouched, when the
// decomposition fails (an element that is not a number, no convergence,
// AbortMathProc set while it runs) or the sizes do not fit (A then untouched).
// Measured: the LAPACK least-squares test ratio ||A^T r|| / (max(m, n)
// ||A|| ||b|| eps) stays below LAPACK's threshold of 30 on random,
// rank-deficient and graded systems up to 2000 x 200, and minimum-norm
// solutions agree with numpy.linalg.lstsq to 1e-12 relative.  Tall systems
// (m >= 2n, n >= 16) are first reduced by LAPACK's Householder QR; A still
// ends as U.  Their two m x n work arrays stay with the calling thread for
// the next call while together they take at most 32 MB.
bool SVDSolve(TMatrix* A, const TVector* b, TVector* x, TVector* StdErr, bool& NearSingular);
// The back substitution of SVDSolve from U (m x n), V (n x n) and W (n
// values; zeros are left out).  True; false with nothing written when the
// sizes do not fit.
bool SVDBackSubst(const TMatrix* U, const TMatrix* V, const TVector* W, const TVector* b, TVector* x,
                  TVector* StdErr);

}  // namespace qel
