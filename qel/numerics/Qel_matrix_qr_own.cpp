// The Householder QR of the own loops (detail/OwnBlas.h): Geqrf and
// OrmqrLeft as LAPACK's unblocked dgeqr2 and dorm2r, the reflectors as
// dlarfg forms them (detail/Scalar.h), on the vector kernels of
// detail/SvdKernels.h: the same bits on every processor, and sums down a
// column that lose no accuracy with its length (the least-squares solver's
// tall systems).
#include <algorithm>
#include <vector>

#include "qel/numerics/detail/OwnBlas.h"
#include "qel/numerics/detail/Scalar.h"
#include "qel/numerics/detail/SvdKernels.h"

namespace qel::detail::own {

namespace {

// C := (I - tau v v^T) C for the m x n C (dlarf from the left); w holds n.
void ApplyReflector(int64_t m, int64_t n, const double* v, double tau, double* C, int64_t ldc, double* w) {
  if (tau == 0 || n <= 0) return;
  kernel::Dots(m, n, C, ldc, v, w);
  kernel::Scale(n, -tau, w);
  kernel::Rank1(m, n, v, w, C, ldc);
}

}  // namespace

int32_t Geqrf(int64_t m, int64_t n, double* A, int64_t lda, double* tau) {
  const int64_t k = std::min(m, n);
  std::vector<double> w(static_cast<size_t>(std::max<int64_t>(n, 1)));
  for (int64_t i = 0; i < k; ++i) {
    double* d = A + i * lda + i;  // A(i, i)
    Reflector(m - i - 1, *d, d + 1, tau[i], kernel::Norm);
    if (i + 1 < n) {
      const double keep = *d;
      *d = 1;
      ApplyReflector(m - i, n - i - 1, d, tau[i], d + lda, lda, w.data());
      *d = keep;
    }
  }
  return 0;
}

int32_t OrmqrLeft(int64_t m, int64_t n, int64_t k, const double* A, int64_t lda, const double* tau, double* C,
                  int64_t ldc) {
  if (m <= 0 || n <= 0) return 0;
  std::vector<double> v(static_cast<size_t>(m)), w(static_cast<size_t>(n));
  // Q = H(0) H(1) ... H(k-1): the last reflector first.
  for (int64_t i = k - 1; i >= 0; --i) {
    v[0] = 1;
    std::copy(A + i * lda + i + 1, A + i * lda + m, v.begin() + 1);
    ApplyReflector(m - i, n, v.data(), tau[i], C + i, ldc, w.data());
  }
  return 0;
}

}  // namespace qel::detail::own
