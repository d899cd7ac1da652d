// The Householder QR of the own loops (detail/OwnBlas.h): Geqrf and
// OrmqrLeft as LAPACK's unblocked dgeqr2 and dorm2r, the reflectors as
// dlarfg forms them.  Compiled like the rest of the library (no fused
// multiply-add, no processor dispatch): the same bits on every processor.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

#include "qel/numerics/detail/OwnBlas.h"

namespace qel::detail::own {

namespace {

// The offset of the first of n elements taken Inc apart (a negative Inc
// walks from the end, as in the BLAS).
inline int64_t First(int64_t n, int64_t Inc) { return Inc < 0 ? (1 - n) * Inc : 0; }

// sqrt(x^2 + y^2) without needless overflow (dlapy2); a NaN gives a NaN.
double Hypot(double x, double y) {
  if (std::isnan(x) || std::isnan(y)) return x + y;
  const double ax = std::fabs(x), ay = std::fabs(y);
  const double w = std::max(ax, ay), z = std::min(ax, ay);
  if (z == 0 || w > DBL_MAX) return w;
  const double q = z / w;
  return w * std::sqrt(1 + q * q);
}

// The scaled sum of squares of LAPACK's dnrm2 before 3.10: no overflow or
// underflow on the way.
double ScaledNorm(int64_t n, const double* x, int64_t inc) {
  if (n <= 0) return 0;
  x += First(n, inc);
  double scale = 0, ssq = 1;
  for (int64_t i = 0; i < n; ++i) {
    const double v = x[i * inc];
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

// The elementary reflector H = I - tau v v^T with v = [1; x] that takes
// [alpha; x] to [beta; 0] (dlarfg): alpha becomes beta, x becomes v's tail.
void Reflector(int64_t n, double& alpha, double* x, double& tau) {
  tau = 0;
  if (n <= 1) return;
  double xnorm = ScaledNorm(n - 1, x, 1);
  if (xnorm == 0) return;
  double beta = -std::copysign(Hypot(alpha, xnorm), alpha);
  constexpr double SafeMin = DBL_MIN / (DBL_EPSILON / 2);
  int knt = 0;
  if (std::fabs(beta) < SafeMin) {
    // xnorm and beta may be inaccurate: scale x up and compute them again.
    do {
      ++knt;
      for (int64_t i = 0; i < n - 1; ++i) x[i] /= SafeMin;
      beta /= SafeMin;
      alpha /= SafeMin;
    } while (std::fabs(beta) < SafeMin && knt < 20);
    xnorm = ScaledNorm(n - 1, x, 1);
    beta = -std::copysign(Hypot(alpha, xnorm), alpha);
  }
  tau = (beta - alpha) / beta;
  const double f = 1 / (alpha - beta);
  for (int64_t i = 0; i < n - 1; ++i) x[i] *= f;
  for (int i = 0; i < knt; ++i) beta *= SafeMin;
  alpha = beta;
}

// C := (I - tau v v^T) C for the m x n C (dlarf from the left); w holds n.
void ApplyReflector(int64_t m, int64_t n, const double* v, double tau, double* C, int64_t ldc, double* w) {
  if (tau == 0) return;
  for (int64_t j = 0; j < n; ++j) {
    const double* c = C + j * ldc;
    double s = 0;
    for (int64_t r = 0; r < m; ++r) s += c[r] * v[r];
    w[j] = s;
  }
  for (int64_t j = 0; j < n; ++j) {
    double* c = C + j * ldc;
    const double t = -tau * w[j];
    for (int64_t r = 0; r < m; ++r) c[r] += v[r] * t;
  }
}

}  // namespace

int32_t Geqrf(int64_t m, int64_t n, double* A, int64_t lda, double* tau) {
  const int64_t k = std::min(m, n);
  std::vector<double> w(static_cast<size_t>(std::max<int64_t>(n, 1)));
  for (int64_t i = 0; i < k; ++i) {
    double* d = A + i * lda + i;  // A(i, i)
    Reflector(m - i, *d, d + 1, tau[i]);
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
