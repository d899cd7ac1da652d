// The own loops of small dense algebra (detail/OwnBlas.h).  Compiled like
// the rest of the library (no fused multiply-add, no processor dispatch):
// every processor runs the same instructions, so every processor gives the
// same bits.
#include "qel/numerics/detail/OwnBlas.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

namespace qel::detail::own {

namespace {

// Element (r, c) of op(X), X column-major with leading dimension ld.
inline double Op(const double* X, int64_t ld, bool Trans, int64_t r, int64_t c) {
  return Trans ? X[r * ld + c] : X[c * ld + r];
}
inline bool IsUpper(char U) { return U == 'U' || U == 'u'; }
inline bool IsUnit(char D) { return D == 'U' || D == 'u'; }
inline bool IsLeft(char S) { return S == 'L' || S == 'l'; }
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

// x := op(A)^-1 x, A triangular n x n.
void Solve(bool Upper, bool Trans, bool Unit, int64_t n, const double* A, int64_t lda, double* x, int64_t inc) {
  x += First(n, inc);
  const bool lower = Upper == Trans;  // op(A) is lower triangular
  for (int64_t s = 0; s < n; ++s) {
    const int64_t i = lower ? s : n - 1 - s;
    double v = x[i * inc];
    if (lower) {
      for (int64_t l = 0; l < i; ++l) v -= Op(A, lda, Trans, i, l) * x[l * inc];
    } else {
      for (int64_t l = i + 1; l < n; ++l) v -= Op(A, lda, Trans, i, l) * x[l * inc];
    }
    x[i * inc] = Unit ? v : v / Op(A, lda, Trans, i, i);
  }
}

// x := alpha op(A) x, A triangular n x n.
void Multiply(bool Upper, bool Trans, bool Unit, int64_t n, double alpha, const double* A, int64_t lda, double* x,
              int64_t inc) {
  x += First(n, inc);
  const bool lower = Upper == Trans;
  // Each element from the ones not yet replaced: a lower triangle from the
  // bottom, an upper one from the top.
  for (int64_t s = 0; s < n; ++s) {
    const int64_t i = lower ? n - 1 - s : s;
    const int64_t l0 = lower ? 0 : i, l1 = lower ? i + 1 : n;
    double v = 0;
    for (int64_t l = l0; l < l1; ++l) v += (l == i && Unit ? 1.0 : Op(A, lda, Trans, i, l)) * x[l * inc];
    x[i * inc] = alpha * v;
  }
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


}  // namespace

void Gemm(bool TransA, bool TransB, int64_t m, int64_t n, int64_t k, double alpha, const double* A, int64_t lda,
          const double* B, int64_t ldb, double beta, double* C, int64_t ldc) {
  if (m <= 0 || n <= 0) return;
  std::vector<double> s(static_cast<size_t>(m));
  for (int64_t j = 0; j < n; ++j) {
    std::fill(s.begin(), s.end(), 0.0);
    for (int64_t l = 0; l < k; ++l) {
      const double b = Op(B, ldb, TransB, l, j);
      if (TransA) {
        for (int64_t i = 0; i < m; ++i) s[i] += A[i * lda + l] * b;
      } else {
        const double* a = A + l * lda;
        for (int64_t i = 0; i < m; ++i) s[i] += a[i] * b;
      }
    }
    double* c = C + j * ldc;
    for (int64_t i = 0; i < m; ++i) c[i] = beta == 0 ? alpha * s[i] : alpha * s[i] + beta * c[i];
  }
}

void Trsm(char Side, char Uplo, bool TransA, char Diag, int64_t m, int64_t n, double alpha, const double* A,
          int64_t lda, double* B, int64_t ldb) {
  if (m <= 0 || n <= 0) return;
  const bool left = IsLeft(Side);
  // Left: each column of B solves op(A) x = alpha b; right: each row solves
  // x op(A) = alpha b, that is op(A)^T x^T = alpha b^T.
  for (int64_t p = 0, count = left ? n : m; p < count; ++p) {
    double* x = left ? B + p * ldb : B + p;
    const int64_t len = left ? m : n, inc = left ? 1 : ldb;
    for (int64_t i = 0; i < len; ++i) x[i * inc] *= alpha;
    Solve(IsUpper(Uplo), left ? TransA : !TransA, IsUnit(Diag), len, A, lda, x, inc);
  }
}

void Trmm(char Side, char Uplo, bool TransA, char Diag, int64_t m, int64_t n, double alpha, const double* A,
          int64_t lda, double* B, int64_t ldb) {
  if (m <= 0 || n <= 0) return;
  const bool left = IsLeft(Side);
  for (int64_t p = 0, count = left ? n : m; p < count; ++p)
    Multiply(IsUpper(Uplo), left ? TransA : !TransA, IsUnit(Diag), left ? m : n, alpha, A, lda,
             left ? B + p * ldb : B + p, left ? 1 : ldb);
}

void Syrk(char Uplo, bool Trans, int64_t n, int64_t k, double alpha, const double* A, int64_t lda, double beta,
          double* C, int64_t ldc) {
  const bool upper = IsUpper(Uplo);
  // Element (i, j) of op(A) op(A)^T sums row i of op(A) times row j.
  for (int64_t j = 0; j < n; ++j)
    for (int64_t i = upper ? 0 : j, e = upper ? j + 1 : n; i < e; ++i) {
      double s = 0;
      for (int64_t l = 0; l < k; ++l) s += Op(A, lda, Trans, i, l) * Op(A, lda, Trans, j, l);
      double& c = C[j * ldc + i];
      c = beta == 0 ? alpha * s : alpha * s + beta * c;
    }
}

void Gemv(bool Trans, int64_t m, int64_t n, double alpha, const double* A, int64_t lda, const double* x,
          int64_t incx, double beta, double* y, int64_t incy) {
  const int64_t lenY = Trans ? n : m, lenX = Trans ? m : n;
  if (lenY <= 0) return;
  x += First(lenX, incx);
  y += First(lenY, incy);
  std::vector<double> s(static_cast<size_t>(lenY), 0.0);
  if (Trans) {
    for (int64_t j = 0; j < n; ++j) {
      const double* a = A + j * lda;
      double v = 0;
      for (int64_t i = 0; i < m; ++i) v += a[i] * x[i * incx];
      s[j] = v;
    }
  } else {
    for (int64_t l = 0; l < n; ++l) {
      const double* a = A + l * lda;
      const double b = x[l * incx];
      for (int64_t i = 0; i < m; ++i) s[i] += a[i] * b;
    }
  }
  for (int64_t i = 0; i < lenY; ++i) {
    double& v = y[i * incy];
    v = beta == 0 ? alpha * s[i] : alpha * s[i] + beta * v;
  }
}

void Ger(int64_t m, int64_t n, double alpha, const double* x, int64_t incx, const double* y, int64_t incy, double* A,
         int64_t lda) {
  if (m <= 0 || n <= 0) return;
  x += First(m, incx);
  y += First(n, incy);
  for (int64_t j = 0; j < n; ++j) {
    const double t = alpha * y[j * incy];
    double* a = A + j * lda;
    for (int64_t i = 0; i < m; ++i) a[i] += x[i * incx] * t;
  }
}

void Trsv(char Uplo, bool TransA, char Diag, int64_t n, const double* A, int64_t lda, double* x, int64_t incx) {
  if (n > 0) Solve(IsUpper(Uplo), TransA, IsUnit(Diag), n, A, lda, x, incx);
}

void Trmv(char Uplo, bool TransA, char Diag, int64_t n, const double* A, int64_t lda, double* x, int64_t incx) {
  if (n > 0) Multiply(IsUpper(Uplo), TransA, IsUnit(Diag), n, 1.0, A, lda, x, incx);
}

double Nrm2(int64_t n, const double* x, int64_t incx) { return ScaledNorm(n, x, incx); }

void Scal(int64_t n, double alpha, double* x, int64_t incx) {
  if (n <= 0) return;
  x += First(n, incx);
  for (int64_t i = 0; i < n; ++i) x[i * incx] *= alpha;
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
