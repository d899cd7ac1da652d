// The own loops of small dense algebra (detail/OwnBlas.h): norms, scaling,
// the QR and the eigenproblem; the products and triangular solves are in
// Qel_matrix_blas_kernels.cpp.  Compiled like the rest of the library (no
// fused multiply-add, no processor dispatch): every processor runs the same
// instructions, so every processor gives the same bits.
#include "qel/numerics/detail/OwnBlas.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

namespace qel::detail::own {

// The scaled sum of squares of LAPACK's dnrm2 before 3.10: no overflow or
// underflow on the way.
double Nrm2(int64_t n, const double* x, int64_t incx) {
  if (n <= 0) return 0;
  x += FirstOffset(n, incx);
  double scale = 0, ssq = 1;
  for (int64_t i = 0; i < n; ++i) {
    const double v = x[i * incx];
    if (v == 0) continue;
    const double a = std::fabs(v);
    if (scale < a) {
      const double q = scale / a;
      ssq = 1 + ssq * q * q;
      scale = a;
    } else {
      const double q = a / scale;
      ssq += q * q;
    }
  }
  return scale * std::sqrt(ssq);
}

void Scal(int64_t n, double alpha, double* x, int64_t incx) {
  if (n <= 0) return;
  x += FirstOffset(n, incx);
  for (int64_t i = 0; i < n; ++i) x[i * incx] *= alpha;
}

}  // namespace qel::detail::own
