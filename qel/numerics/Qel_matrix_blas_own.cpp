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

namespace {

inline bool IsUpper(char U) { return U == 'U' || U == 'u'; }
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

double Nrm2(int64_t n, const double* x, int64_t incx) { return ScaledNorm(n, x, incx); }

void Scal(int64_t n, double alpha, double* x, int64_t incx) {
  if (n <= 0) return;
  x += First(n, incx);
  for (int64_t i = 0; i < n; ++i) x[i * incx] *= alpha;
}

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

namespace {

// The n x n work matrix of Syevd, column by column.
struct TSquare {
  double* z;
  int64_t n;
  double& operator()(int64_t r, int64_t c) const { return z[c * n + r]; }
};

// Householder reduction of the symmetric Z (its lower triangle) to
// tridiagonal form (tred2): d the diagonal, e the subdiagonal.
void Tridiagonalise(const TSquare& Z, double* d, double* e) {
  const int64_t n = Z.n;
  for (int64_t j = 0; j < n; ++j) d[j] = Z(n - 1, j);
  for (int64_t i = n - 1; i > 0; --i) {
    double scale = 0, h = 0;
    for (int64_t k = 0; k < i; ++k) scale += std::fabs(d[k]);
    if (scale == 0) {
      e[i] = d[i - 1];
      for (int64_t j = 0; j < i; ++j) {
        d[j] = Z(i - 1, j);
        Z(i, j) = 0;
        Z(j, i) = 0;
      }
    } else {
      for (int64_t k = 0; k < i; ++k) {
        d[k] /= scale;
        h += d[k] * d[k];
      }
      double f = d[i - 1];
      double g = std::sqrt(h);
      if (f > 0) g = -g;
      e[i] = scale * g;
      h -= f * g;
      d[i - 1] = f - g;
      for (int64_t j = 0; j < i; ++j) e[j] = 0;
      for (int64_t j = 0; j < i; ++j) {
        f = d[j];
        Z(j, i) = f;
        g = e[j] + Z(j, j) * f;
        for (int64_t k = j + 1; k < i; ++k) {
          g += Z(k, j) * d[k];
          e[k] += Z(k, j) * f;
        }
        e[j] = g;
      }
      f = 0;
      for (int64_t j = 0; j < i; ++j) {
        e[j] /= h;
        f += e[j] * d[j];
      }
      const double hh = f / (h + h);
      for (int64_t j = 0; j < i; ++j) e[j] -= hh * d[j];
      for (int64_t j = 0; j < i; ++j) {
        f = d[j];
        g = e[j];
        for (int64_t k = j; k < i; ++k) Z(k, j) -= f * e[k] + g * d[k];
        d[j] = Z(i - 1, j);
        Z(i, j) = 0;
      }
    }
    d[i] = h;
  }
}

// The reduction's transformations accumulated into Z.
void AccumulateTransformations(const TSquare& Z, double* d, double* e) {
  const int64_t n = Z.n;
  for (int64_t i = 0; i + 1 < n; ++i) {
    Z(n - 1, i) = Z(i, i);
    Z(i, i) = 1;
    const double h = d[i + 1];
    if (h != 0) {
      for (int64_t k = 0; k <= i; ++k) d[k] = Z(k, i + 1) / h;
      for (int64_t j = 0; j <= i; ++j) {
        double g = 0;
        for (int64_t k = 0; k <= i; ++k) g += Z(k, i + 1) * Z(k, j);
        for (int64_t k = 0; k <= i; ++k) Z(k, j) -= g * d[k];
      }
    }
    for (int64_t k = 0; k <= i; ++k) Z(k, i + 1) = 0;
  }
  for (int64_t j = 0; j < n; ++j) {
    d[j] = Z(n - 1, j);
    Z(n - 1, j) = 0;
  }
  Z(n - 1, n - 1) = 1;
  e[0] = 0;

}

// The implicit QL algorithm on the tridiagonal form (tql2): the eigenvalues
// into d, the vectors into Z.  0, or the 1-based index of an eigenvalue that
// did not converge.
int32_t QlIterate(const TSquare& Z, double* d, double* e) {
  const int64_t n = Z.n;
  for (int64_t i = 1; i < n; ++i) e[i - 1] = e[i];
  e[n - 1] = 0;
  double f = 0, tst1 = 0;
  constexpr double Eps = DBL_EPSILON;
  for (int64_t l = 0; l < n; ++l) {
    tst1 = std::max(tst1, std::fabs(d[l]) + std::fabs(e[l]));
    int64_t m = l;
    while (m < n && !(std::fabs(e[m]) <= Eps * tst1)) ++m;
    if (m == n) m = n - 1;  // e[n - 1] is 0 unless something is NaN
    if (m > l) {
      int64_t iterations = 0;
      do {
        if (++iterations > 30 * n) return static_cast<int32_t>(l + 1);
        // The implicit shift.
        double g = d[l];
        double p = (d[l + 1] - g) / (2 * e[l]);
        double r = Hypot(p, 1.0);
        if (p < 0) r = -r;
        d[l] = e[l] / (p + r);
        d[l + 1] = e[l] * (p + r);
        const double dl1 = d[l + 1];
        double h = g - d[l];
        for (int64_t i = l + 2; i < n; ++i) d[i] -= h;
        f += h;
        // The QL transformation.
        p = d[m];
        double c = 1, c2 = c, c3 = c;
        const double el1 = e[l + 1];
        double s = 0, s2 = 0;
        for (int64_t i = m - 1; i >= l; --i) {
          c3 = c2;
          c2 = c;
          s2 = s;
          g = c * e[i];
          h = c * p;
          r = Hypot(p, e[i]);
          e[i + 1] = s * r;
          s = e[i] / r;
          c = p / r;
          p = c * d[i] - s * g;
          d[i + 1] = h + s * (c * g + s * d[i]);
          double* zi = &Z(0, i);
          double* zi1 = &Z(0, i + 1);
          for (int64_t k = 0; k < n; ++k) {
            h = zi1[k];
            zi1[k] = s * zi[k] + c * h;
            zi[k] = c * zi[k] - s * h;
          }
        }
        p = -s * s2 * c3 * el1 * e[l] / dl1;
        e[l] = s * p;
        d[l] = c * p;
      } while (std::fabs(e[l]) > Eps * tst1);
    }
    d[l] += f;
    e[l] = 0;
  }
  return 0;
}

// The eigenvalues ascending, the vectors along.
void SortAscending(const TSquare& Z, double* d) {
  const int64_t n = Z.n;
  for (int64_t i = 0; i + 1 < n; ++i) {
    int64_t k = i;
    double p = d[i];
    for (int64_t j = i + 1; j < n; ++j)
      if (d[j] < p) {
        k = j;
        p = d[j];
      }
    if (k != i) {
      d[k] = d[i];
      d[i] = p;
      std::swap_ranges(&Z(0, i), &Z(0, i) + n, &Z(0, k));
    }
  }
}

}  // namespace

int32_t Syevd(char Uplo, int64_t n, double* A, int64_t lda, double* w) {
  if (n <= 0) return 0;
  // z: the whole symmetric matrix, then the transformations; w (d) and e the
  // tridiagonal form's diagonal and subdiagonal.
  std::vector<double> z(static_cast<size_t>(n * n)), e(static_cast<size_t>(n));
  const TSquare Z{z.data(), n};
  for (int64_t c = 0; c < n; ++c)
    for (int64_t r = 0; r < n; ++r) {
      const bool stored = IsUpper(Uplo) ? r <= c : r >= c;
      Z(r, c) = stored ? A[c * lda + r] : A[r * lda + c];
    }
  double* d = w;
  Tridiagonalise(Z, d, e.data());
  AccumulateTransformations(Z, d, e.data());
  if (const int32_t failed = QlIterate(Z, d, e.data())) return failed;
  SortAscending(Z, d);
  for (int64_t c = 0; c < n; ++c) std::copy(&Z(0, c), &Z(0, c) + n, A + c * lda);
  return 0;
}

}  // namespace qel::detail::own
