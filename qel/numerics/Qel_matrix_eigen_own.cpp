// The own loops' symmetric eigenproblem (detail/OwnBlas.h's Syevd), in the
// steps of LAPACK's dsyev: the matrix scaled by a power of two to a largest
// element in [0.5, 1), Householder reduction to tridiagonal form
// (dsytd2, lower triangle), the reflectors accumulated into Q (dorg2r), the
// implicit QL iteration with Wilkinson shifts (EISPACK's tql2), a sort.  The
// QL iteration only records its rotations; they reach Q in batches, a strip of
// rows at a time through every rotation of the batch (each row of Q takes the
// rotations independently of the others, in their order), the iterations of
// one eigenvalue in one pass over the strip.
//
// The same bits on every processor: no fused multiply-add, and the kernels
// below work on eight lanes of one source compiled for SSE2, AVX2 and AVX-512
// (qel/platform/Cpu.h chooses), so every element sees the same operations in
// the same order on every path; a sum down a column adds element r to lane
// r % 8 (counted from the column's first element) and joins the lanes in one
// fixed tree.  Columns are padded with zeros to whole lanes, which adds
// nothing.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "qel/numerics/detail/Matrix.h"
#include "qel/numerics/detail/OwnBlas.h"
#include "qel/numerics/detail/SvdKernels.h"
#include "qel/platform/Cpu.h"

namespace qel::detail::own {

namespace {

inline bool IsUpper(char U) { return U == 'U' || U == 'u'; }

// sqrt(x^2 + y^2) without needless overflow (dlapy2); a NaN gives a NaN.
double Hypot(double x, double y) {
  if (std::isnan(x) || std::isnan(y)) return x + y;
  const double ax = std::fabs(x), ay = std::fabs(y);
  const double w = std::max(ax, ay), z = std::min(ax, ay);
  if (z == 0 || w > DBL_MAX) return w;
  const double q = z / w;
  return w * std::sqrt(1 + q * q);
}

// sqrt(x^2 + y^2) the plain way while the squares can neither overflow nor
// lose digits (the QL sweep waits for it at every rotation), else Hypot.
inline double FastHypot(double x, double y) {
  const double big = std::max(std::fabs(x), std::fabs(y));
  constexpr double Low = 0x1p-450, High = 0x1p450;
  return big > Low && big < High ? std::sqrt(x * x + y * y) : Hypot(x, y);
}

// ---- kernels ------------------------------------------------------------------------------

constexpr int64_t Lanes = 8;

// A sweep of the QL iteration: the rotations of columns (i, i + 1) for
// i = M - 1 down to L, their cosines and sines at Cs + First (c, s, c, s ...).
struct TSweep {
  int64_t L, M;
  size_t First;
};

struct TKernels {
  double (*Dot)(int64_t m, const double* x, const double* y);
  void (*Symv)(int64_t m, const double* A, int64_t lda, const double* u, double* y);
  void (*Syr2)(int64_t m, double* A, int64_t lda, const double* v, const double* w);
  void (*Reflect)(int64_t m, int64_t n, const double* v, double tau, double* C, int64_t ldc);
  void (*Rotate)(double* Q, int64_t ldq, int64_t Blocks, const TSweep* Sweeps, size_t Count, const double* Cs);
};

// One source, three instruction sets (detail/OwnEigenKernels.h).
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx512f"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx512f")
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
#endif
#define QEL_EIGEN_NS Avx512
#define QEL_EIGEN_WIDTH 8
#include "qel/numerics/detail/OwnEigenKernels.h"
#undef QEL_EIGEN_NS
#undef QEL_EIGEN_WIDTH
#if defined(__clang__)
#pragma clang attribute pop
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC diagnostic pop
#pragma GCC pop_options
#pragma GCC push_options
#pragma GCC target("avx2")
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
#endif
#define QEL_EIGEN_NS Avx2
#define QEL_EIGEN_WIDTH 4
#include "qel/numerics/detail/OwnEigenKernels.h"
#undef QEL_EIGEN_NS
#undef QEL_EIGEN_WIDTH
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC diagnostic pop
#pragma GCC pop_options
#endif
#define QEL_EIGEN_NS Portable
#define QEL_EIGEN_WIDTH 2
#include "qel/numerics/detail/OwnEigenKernels.h"
#undef QEL_EIGEN_NS
#undef QEL_EIGEN_WIDTH

const TKernels& ChooseKernels() {
  if (UseCpuFeature(TCpuFeature::AVX512F)) return Avx512::Kernels;
  if (UseCpuFeature(TCpuFeature::AVX2)) return Avx2::Kernels;
  return Portable::Kernels;
}

// ---- the steps ------------------------------------------------------------------------------

// ||x|| of n elements, with x scaled by the power of two that brings its
// largest element near 1 (no overflow or underflow on the way).
double Norm2(int64_t n, const double* x) {
  double big = 0;
  for (int64_t i = 0; i < n; ++i) big = std::max(big, std::fabs(x[i]));
  if (big == 0) return 0;
  int e;
  std::frexp(big, &e);
  e = std::clamp(e, -1020, 1020);
  const double s = std::ldexp(1.0, -e);
  double sum = 0;
  for (int64_t i = 0; i < n; ++i) sum += (x[i] * s) * (x[i] * s);
  return std::ldexp(std::sqrt(sum), e);
}

// The elementary reflector H = I - tau v v^T, v = [1; x], that takes
// [alpha; x] to [beta; 0] (dlarfg): alpha becomes beta, x becomes v's tail.
void Reflector(int64_t n, double& alpha, double* x, double& tau) {
  tau = 0;
  if (n <= 1) return;
  double xnorm = Norm2(n - 1, x);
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
    xnorm = Norm2(n - 1, x);
    beta = -std::copysign(Hypot(alpha, xnorm), alpha);
  }
  tau = (beta - alpha) / beta;
  const double f = 1 / (alpha - beta);
  for (int64_t i = 0; i < n - 1; ++i) x[i] *= f;
  for (int i = 0; i < knt; ++i) beta *= SafeMin;
  alpha = beta;
}

// The work of Syevd in the thread's kept scratch (pages fresh from the
// system would cost more than the work at these sizes): the matrix and Q with
// columns ld apart (ld >= n + 8, the rows beyond n zero), and vectors of ld.
struct TWork {
  const TKernels& K;
  int64_t n, ld;
  TScratch scratch;
  double *z, *q, *d, *e, *tau, *u, *v, *y;
  TWork(const TKernels& Kernels, int64_t Order)
      : K(Kernels),
        n(Order),
        ld((Order + 2 * Lanes - 1) / Lanes * Lanes),
        scratch(static_cast<size_t>(2 * ld * Order + 6 * ld)) {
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
    Reflector(m, alpha, col + i + 2, tau);
    W.e[i] = alpha;
    if (tau != 0) {
      v[0] = 1;
      std::copy(col + i + 2, col + n, v + 1);
      std::fill(v + m, v + m + Lanes, 0.0);
      for (int64_t k = 0; k < m + Lanes; ++k) u[k] = tau * v[k];
      double* A = W.Z(i + 1) + i + 1;
      // w := tau A v - (tau / 2) (tau v^T A v) v, then A := A - v w^T - w v^T.
      W.K.Symv(m, A, W.ld, u, y);
      const double alpha2 = -0.5 * tau * W.K.Dot(m, y, v);
      for (int64_t k = 0; k < m; ++k) y[k] += alpha2 * v[k];
      W.K.Syr2(m, A, W.ld, v, y);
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
    if (tau != 0 && m > 1) W.K.Reflect(m, m - 1, v, tau, W.Q(r0 + 1) + r0, W.ld);
    double* c = W.Q(r0);
    c[r0] = 1 - tau;
    for (int64_t k = 1; k < m; ++k) c[r0 + k] = -tau * v[k];
  }
}

// The rotations of the QL iteration, recorded sweep by sweep in the thread's
// kept scratch and handed on in batches.
class TRotationLog final : public TRotationBatch {
 public:
  // Cosines and sines: 128 KB, or one sweep of n.
  TRotationLog(int64_t n, TFunctionRef<void(const TRotationBatch&)> Rotate)
      : FK(ChooseKernels()), FRotate(Rotate), FSize(std::max<size_t>(1 << 14, 2 * n)), FScratch(FSize) {}
  // Room for the cosines and sines of a sweep from column M - 1 down to L.
  double* Sweep(int64_t L, int64_t M) {
    const size_t count = static_cast<size_t>(2 * (M - L));
    if (FUsed + count > FSize) Flush();
    FSweeps.push_back({L, M, FUsed});
    FUsed += count;
    return FCs + FSweeps.back().First;
  }
  void Flush() {
    if (FSweeps.empty()) return;
    FRotate(*this);
    FSweeps.clear();
    FUsed = 0;
  }
  int64_t Rotations() const override { return static_cast<int64_t>(FUsed / 2); }
  void Apply(double* Q, int64_t ldq, int64_t First, int64_t Rows) const override {
    FK.Rotate(Q + First, ldq, Rows / Lanes, FSweeps.data(), FSweeps.size(), FCs);
  }

 private:
  const TKernels& FK;
  TFunctionRef<void(const TRotationBatch&)> FRotate;
  size_t FSize;
  TScratch FScratch;
  double* FCs = FScratch.data();
  std::vector<TSweep> FSweeps;
  size_t FUsed = 0;
};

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
  std::frexp(big, &Exponent);
  for (int64_t c = 0; c < n; ++c) kernel::ScaleByPowerOfTwo(n - c, -Exponent, Z + c * ldz + c);
  return true;
}

int32_t TridiagonalQl(int64_t n, double* d, double* e, TFunctionRef<void(const TRotationBatch&)> Rotate) {
  TRotationLog log(n, Rotate);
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
        if (++iterations > 30 * n || std::isnan(e[l]) || std::isnan(d[l])) return static_cast<int32_t>(l + 1);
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
        double* rot = log.Sweep(l, m);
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
    if (!std::isfinite(d[i])) return static_cast<int32_t>(i + 1);
  return 0;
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
  TWork W(ChooseKernels(), n);
  int exponent;
  if (!ScaledLowerTriangle(Uplo, n, A, lda, W.z, W.ld, exponent)) return 1;
  Tridiagonalise(W);
  AccumulateReflectors(W);
  const int32_t failed = TridiagonalQl(n, W.d, W.e, [&](const TRotationBatch& batch) {
    batch.Apply(W.q, W.ld, 0, (n + Lanes - 1) / Lanes * Lanes);
  });
  if (failed) return failed;
  SortEigenpairs(n, W.d, W.q, W.ld);
  for (int64_t i = 0; i < n; ++i) w[i] = std::ldexp(W.d[i], exponent);
  for (int64_t c = 0; c < n; ++c) std::copy(W.Q(c), W.Q(c) + n, A + c * lda);
  return 0;
}

}  // namespace qel::detail::own
