// The own loops' symmetric eigenproblem (detail/OwnBlas.h's Syevd), in the
// steps of LAPACK's dsyev: the matrix scaled by a power of two to a largest
// element in [0.5, 1), Householder reduction to tridiagonal form
// (dsytd2, lower triangle), the reflectors accumulated into Q (dorg2r), the
// implicit QL iteration with Wilkinson shifts (EISPACK's tql2), a sort.  The
// QL iteration only records its rotations (TRotationLog); they reach Q in
// batches, a strip of rows at a time through every rotation of the batch.
//
// The same bits on every processor: no fused multiply-add, and the kernels
// below work on eight lanes on every vector path (detail/OwnVector.h), so
// every element sees the same operations in the same order; a sum down a
// column adds element r to lane r % 8 (counted from the column's first
// element) and joins the lanes in one fixed tree.  Columns are padded with
// zeros to whole lanes, which adds nothing.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "qel/numerics/detail/Matrix.h"
#include "qel/numerics/detail/OwnBlas.h"
#include "qel/numerics/detail/OwnVector.h"
#include "qel/numerics/detail/Scalar.h"
#include "qel/numerics/detail/SvdKernels.h"

namespace qel::detail::own {

namespace {

// ---- kernels ------------------------------------------------------------------------------

constexpr int64_t Lanes = 8;

// x . y over m elements.
template <int W>
QEL_KERNEL_INLINE double DotBody(int64_t m, const double* x, const double* y) {
  TLanes<W> acc = ZeroLanes<W>();
  for (int64_t r = 0; r < m; r += Lanes) acc = acc + LoadLanes<W>(x + r) * LoadLanes<W>(y + r);
  return JoinHalves(acc);
}

template <int W>
QEL_KERNEL_INLINE double DotRun(int64_t m, const double* x, const double* y) {
  return DotBody<W>(m, x, y);
}

// y := A u for the symmetric m x m A held in its lower triangle (column j at
// A + j lda); y is cleared first, to m + 8.
template <int W>
QEL_KERNEL_INLINE void SymvRun(int64_t m, const double* A, int64_t lda, const double* u, double* y) {
  for (int64_t r = 0; r < m + Lanes; ++r) y[r] = 0;
  for (int64_t j = 0; j < m; ++j) {
    const double* a = A + j * lda;
    const double t = u[j];
    TLanes<W> acc = ZeroLanes<W>();
    for (int64_t r = j + 1; r < m; r += Lanes) {
      const TLanes<W> x = LoadLanes<W>(a + r);
      StoreLanes<W>(y + r, LoadLanes<W>(y + r) + x * t);
      acc = acc + x * LoadLanes<W>(u + r);
    }
    y[j] += a[j] * t + JoinHalves(acc);
  }
}

// A := A - v w^T - w v^T on the lower triangle of the m x m A.
template <int W>
QEL_KERNEL_INLINE void Syr2Run(int64_t m, double* A, int64_t lda, const double* v, const double* w) {
  for (int64_t j = 0; j < m; ++j) {
    double* a = A + j * lda;
    const double vj = v[j], wj = w[j];
    for (int64_t r = j; r < m; r += Lanes)
      StoreLanes<W>(a + r, LoadLanes<W>(a + r) - (LoadLanes<W>(v + r) * wj + LoadLanes<W>(w + r) * vj));
  }
}

// C := (I - tau v v^T) C for the m x n C (columns ldc apart), four columns
// at a time for as many independent sums.
template <int W>
QEL_KERNEL_INLINE void ReflectRun(int64_t m, int64_t n, const double* v, double tau, double* C, int64_t ldc) {
  int64_t j = 0;
  for (; j + 4 <= n; j += 4) {
    double* c0 = C + j * ldc;
    double* c1 = c0 + ldc;
    double* c2 = c1 + ldc;
    double* c3 = c2 + ldc;
    TLanes<W> s0 = ZeroLanes<W>(), s1 = s0, s2 = s0, s3 = s0;
    for (int64_t r = 0; r < m; r += Lanes) {
      const TLanes<W> x = LoadLanes<W>(v + r);
      s0 = s0 + LoadLanes<W>(c0 + r) * x;
      s1 = s1 + LoadLanes<W>(c1 + r) * x;
      s2 = s2 + LoadLanes<W>(c2 + r) * x;
      s3 = s3 + LoadLanes<W>(c3 + r) * x;
    }
    const double t0 = -tau * JoinHalves(s0), t1 = -tau * JoinHalves(s1), t2 = -tau * JoinHalves(s2),
                 t3 = -tau * JoinHalves(s3);
    for (int64_t r = 0; r < m; r += Lanes) {
      const TLanes<W> x = LoadLanes<W>(v + r);
      StoreLanes<W>(c0 + r, LoadLanes<W>(c0 + r) + x * t0);
      StoreLanes<W>(c1 + r, LoadLanes<W>(c1 + r) + x * t1);
      StoreLanes<W>(c2 + r, LoadLanes<W>(c2 + r) + x * t2);
      StoreLanes<W>(c3 + r, LoadLanes<W>(c3 + r) + x * t3);
    }
  }
  for (; j < n; ++j) {
    double* c = C + j * ldc;
    const double t = -tau * DotBody<W>(m, c, v);
    for (int64_t r = 0; r < m; r += Lanes) StoreLanes<W>(c + r, LoadLanes<W>(c + r) + LoadLanes<W>(v + r) * t);
  }
}

QEL_OWN_PATHS_OF(double, Dot, DotRun, (int64_t m, const double* x, const double* y), (m, x, y))
QEL_OWN_PATHS(Symv, SymvRun, (int64_t m, const double* A, int64_t lda, const double* u, double* y), (m, A, lda, u, y))
QEL_OWN_PATHS(Syr2, Syr2Run, (int64_t m, double* A, int64_t lda, const double* v, const double* w), (m, A, lda, v, w))
QEL_OWN_PATHS(Reflect, ReflectRun, (int64_t m, int64_t n, const double* v, double tau, double* C, int64_t ldc),
              (m, n, v, tau, C, ldc))

// ---- the steps ------------------------------------------------------------------------------

// The work of Syevd in the thread's kept scratch (pages fresh from the
// system would cost more than the work at these sizes): the matrix and Q with
// columns ld apart (ld >= n + 8, the rows beyond n zero), and vectors of ld.
struct TWork {
  int64_t n, ld;
  TScratch scratch;
  double *z, *q, *d, *e, *tau, *u, *v, *y;
  explicit TWork(int64_t Order)
      : n(Order), ld((Order + 2 * Lanes - 1) / Lanes * Lanes), scratch(static_cast<size_t>(2 * ld * Order + 6 * ld)) {
    z = scratch.data();
    q = z + ld * n;
    d = q + ld * n;
    e = d + ld;
    tau = e + ld;
    u = tau + ld;
    v = u + ld;
    y = v + ld;
    std::fill(z, y + ld, 0.0);
  }
  double* Z(int64_t c) { return z + c * ld; }
  double* Q(int64_t c) { return q + c * ld; }
};

// Householder reduction of the symmetric matrix in the lower triangle of Z to
// tridiagonal form (dsytd2): d the diagonal, e[i] the element (i + 1, i)
// (e[n - 1] = 0); reflector i's vector below the subdiagonal of column i,
// its factor in tau[i].
void Tridiagonalise(TWork& W) {
  const int64_t n = W.n;
  double *u = W.u, *v = W.v, *y = W.y;
  for (int64_t i = 0; i + 1 < n; ++i) {
    double* col = W.Z(i);
    const int64_t m = n - i - 1;  // the order of the matrix still to reduce
    double alpha = col[i + 1];
    double& tau = W.tau[i];
    Reflector(m - 1, alpha, col + i + 2, tau, [](int64_t k, const double* x) { return ScaledNorm(k, x); });
    W.e[i] = alpha;
    if (tau != 0) {
      v[0] = 1;
      std::copy(col + i + 2, col + n, v + 1);
      std::fill(v + m, v + m + Lanes, 0.0);
      for (int64_t k = 0; k < m + Lanes; ++k) u[k] = tau * v[k];
      double* A = W.Z(i + 1) + i + 1;
      // w := tau A v - (tau / 2) (tau v^T A v) v, then A := A - v w^T - w v^T.
      Symv(m, A, W.ld, u, y);
      const double alpha2 = -0.5 * tau * Dot(m, y, v);
      for (int64_t k = 0; k < m; ++k) y[k] += alpha2 * v[k];
      Syr2(m, A, W.ld, v, y);
    }
    W.d[i] = col[i];
  }
  W.d[n - 1] = W.Z(n - 1)[n - 1];
  W.e[n - 1] = 0;
}

// Q := H(0) H(1) ... H(n - 2), the reflectors of Tridiagonalise, built from
// the last (dorg2r on Q's trailing n - 1 rows and columns).
void AccumulateReflectors(TWork& W) {
  const int64_t n = W.n;
  W.Q(0)[0] = 1;
  double* v = W.v;
  for (int64_t i = n - 2; i >= 0; --i) {
    const int64_t r0 = i + 1, m = n - r0;  // H(i) acts on rows r0 .. n - 1
    const double tau = W.tau[i];
    v[0] = 1;
    std::copy(W.Z(i) + i + 2, W.Z(i) + n, v + 1);
    std::fill(v + m, v + m + Lanes, 0.0);
    if (tau != 0 && m > 1) Reflect(m, m - 1, v, tau, W.Q(r0 + 1) + r0, W.ld);
    double* c = W.Q(r0);
    c[r0] = 1 - tau;
    for (int64_t k = 1; k < m; ++k) c[r0 + k] = -tau * v[k];
  }
}

// Rotations to a batch of the QL iteration's log.  Smaller batches cut more
// of the runs of chains that pass Q together, and take Q through the cache
// more often (a few per cent at n = 300).
constexpr int64_t RotationBatch = 8192;

}  // namespace

bool ScaledLowerTriangle(char Uplo, int64_t n, const double* A, int64_t lda, double* Z, int64_t ldz, int& Exponent) {
  Exponent = 0;
  double big = 0;
  bool finite = true;
  for (int64_t c = 0; c < n; ++c)
    for (int64_t r = c; r < n; ++r) {
      const double x = IsUpper(Uplo) ? A[r * lda + c] : A[c * lda + r];
      Z[c * ldz + r] = x;
      finite = finite && std::isfinite(x);
      big = std::max(big, std::fabs(x));
    }
  if (!finite) return false;
  // Always, not only outside a safe range: the steps' thresholds (the
  // hypotenuse's formula, the reflectors' rescaling) then never see another
  // scale of the same matrix.
  if (big == 0) return true;
  Exponent = BinaryExponent(big);
  for (int64_t c = 0; c < n; ++c) kernel::ScaleByPowerOfTwo(n - c, -Exponent, Z + c * ldz + c);
  return true;
}

int32_t TridiagonalQl(int64_t n, double* d, double* e, TFunctionRef<void(const TRotationBatch&)> Rotate) {
  const int64_t batch = std::max(RotationBatch, n);  // a sweep in one batch
  TScratch space(static_cast<size_t>(TRotationLog::SpaceSize(batch)));
  TRotationLog log(space.data(), batch, Rotate);
  // Rotate may still apply the last batch it was handed: an empty one tells
  // it the log's space goes.
  const auto done = [&](int32_t Result) {
    Rotate(TRotationBatch());
    return Result;
  };
  // An off-diagonal element is negligible against the whole matrix, not
  // only against the rows before it (as tql2 has it): below such a yardstick
  // an element of subnormal size would make the shift overflow.
  double f = 0, tst1 = 0;
  for (int64_t i = 0; i < n; ++i) tst1 = std::max(tst1, std::fabs(d[i]) + std::fabs(e[i]));
  constexpr double Eps = DBL_EPSILON;
  for (int64_t l = 0; l < n; ++l) {
    int64_t m = l;
    while (m < n - 1 && !(std::fabs(e[m]) <= Eps * tst1)) ++m;
    if (m > l) {
      int64_t iterations = 0;
      do {
        // A NaN would never converge, and fails at once.
        if (++iterations > 30 * n || std::isnan(e[l]) || std::isnan(d[l])) return done(static_cast<int32_t>(l + 1));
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
        double* rot = log.Chain(static_cast<int32_t>(m), -1, m - l);
        for (int64_t i = m - 1; i >= l; --i) {
          c3 = c2;
          c2 = c;
          s2 = s;
          g = c * e[i];
          h = c * p;
          r = FastHypot(p, e[i]);
          e[i + 1] = s * r;
          s = e[i] / r;
          c = p / r;
          p = c * d[i] - s * g;
          d[i + 1] = h + s * (c * g + s * d[i]);
          *rot++ = c;
          *rot++ = s;
        }
        p = -s * s2 * c3 * el1 * e[l] / dl1;
        e[l] = s * p;
        d[l] = c * p;
      } while (!(std::fabs(e[l]) <= Eps * tst1));
    }
    d[l] += f;
    e[l] = 0;
  }
  log.Flush();
  for (int64_t i = 0; i < n; ++i)
    if (!std::isfinite(d[i])) return done(static_cast<int32_t>(i + 1));
  return done(0);
}

void SortEigenpairs(int64_t n, double* d, double* Q, int64_t ldq) {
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
      std::swap_ranges(Q + i * ldq, Q + i * ldq + n, Q + k * ldq);
    }
  }
}

int32_t Syevd(char Uplo, int64_t n, double* A, int64_t lda, double* w) {
  if (n <= 0) return 0;
  TWork W(n);
  int exponent;
  if (!ScaledLowerTriangle(Uplo, n, A, lda, W.z, W.ld, exponent)) return 1;
  Tridiagonalise(W);
  AccumulateReflectors(W);
  const int32_t failed = TridiagonalQl(n, W.d, W.e, [&](const TRotationBatch& batch) {
    if (batch.Rotations() > 0) batch.Apply(W.q, W.ld, 0, (n + Lanes - 1) / Lanes * Lanes);
  });
  if (failed) return failed;
  SortEigenpairs(n, W.d, W.q, W.ld);
  for (int64_t i = 0; i < n; ++i) w[i] = TimesPowerOfTwo(W.d[i], exponent);
  for (int64_t c = 0; c < n; ++c) std::copy(W.Q(c), W.Q(c) + n, A + c * lda);
  return 0;
}

}  // namespace qel::detail::own
