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

}  // namespace qel::detail::own
