// The vector kernels of detail/SvdKernels.h.  Their bodies
// (detail/SvdKernelBodies.inc) are written once on eight-lane vectors and
// compiled three times here: for AVX-512 (one register a vector), AVX2 (two)
// and the baseline SSE2 (four), each under its target pragma, so that the
// vectors become that set's registers.  Lane by lane the three do the same
// multiplications and additions in the same order (the library is compiled
// without contraction into fused multiply-adds), so they give the same bits.
#include "qel/numerics/detail/SvdKernels.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "qel/platform/Cpu.h"

// The vector type never crosses a call between the compilations, so its
// calling convention does not matter.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace qel::detail::kernel {

namespace {

namespace portable {
#include "qel/numerics/detail/SvdKernelBodies.inc"
}  // namespace portable

#pragma GCC push_options
#pragma GCC target("avx2")
namespace avx2 {
#include "qel/numerics/detail/SvdKernelBodies.inc"
}  // namespace avx2
#pragma GCC pop_options

#pragma GCC push_options
#pragma GCC target("avx512f")
namespace avx512 {
#include "qel/numerics/detail/SvdKernelBodies.inc"
}  // namespace avx512
#pragma GCC pop_options

enum class TLevel : uint8_t { Portable, Avx2, Avx512 };
TLevel Level() {
  if (UseCpuFeature(TCpuFeature::AVX512F)) return TLevel::Avx512;
  if (UseCpuFeature(TCpuFeature::AVX2)) return TLevel::Avx2;
  return TLevel::Portable;
}

// The compilation of Name for this processor, called with Args.
#define QEL_DISPATCH(Name, Args)  \
  switch (Level()) {              \
    case TLevel::Avx512:          \
      return avx512::Name Args;   \
    case TLevel::Avx2:            \
      return avx2::Name Args;     \
    default:                      \
      return portable::Name Args; \
  }

double SumSquares(int64_t n, const double* x, double s, double t) { QEL_DISPATCH(SumSquares, (n, x, s, t)) }

}  // namespace

double Hypot(double x, double y) {
  const double ax = std::fabs(x), ay = std::fabs(y);
  const double w = std::max(ax, ay), z = std::min(ax, ay);
  if (z == 0 || w > DBL_MAX) return w;
  const double q = z / w;
  return w * std::sqrt(1 + q * q);
}

double Dot(int64_t n, const double* x, const double* y) { QEL_DISPATCH(Dot, (n, x, y)) }
void Dots(int64_t m, int64_t n, const double* A, int64_t lda, const double* v, double* t) {
  QEL_DISPATCH(Dots, (m, n, A, lda, v, t))
}
void MatVec(int64_t m, int64_t n, const double* A, int64_t lda, const double* x, double* y) {
  QEL_DISPATCH(MatVec, (m, n, A, lda, x, y))
}
void Rank1(int64_t m, int64_t n, const double* x, const double* y, double* A, int64_t lda) {
  QEL_DISPATCH(Rank1, (m, n, x, y, A, lda))
}
void Scale(int64_t n, double a, double* x) { QEL_DISPATCH(Scale, (n, a, x)) }
void RotateStrip(double* Block, const TRotation* Ops, size_t Count) { QEL_DISPATCH(RotateStrip, (Block, Ops, Count)) }

#undef QEL_DISPATCH

void ScaleByPowerOfTwo(int64_t n, int e, double* x) {
  if (e == 0) return;
  if (e >= DBL_MIN_EXP - 1 && e < DBL_MAX_EXP) {
    Scale(n, std::ldexp(1.0, e), x);
    return;
  }
  for (int64_t i = 0; i < n; ++i) x[i] = std::ldexp(x[i], e);
}

double Norm(int64_t n, const double* x) {
  if (n <= 0) return 0;
  // Squares of the size of 2^-600 .. 2^600 neither overflow nor lose to
  // underflow what matters; otherwise x is scaled by a power of two that
  // brings its largest element near 1.
  const double s = SumSquares(n, x, 1.0, 1.0);
  if (s >= 0x1p-600 && s <= 0x1p600) return std::sqrt(s);
  double big = 0;
  for (int64_t i = 0; i < n; ++i) big = std::max(big, std::fabs(x[i]));
  if (big == 0 || !(big <= DBL_MAX)) return big;
  int e;
  std::frexp(big, &e);
  const int first = std::clamp(-e, -600, 600);
  return std::ldexp(std::sqrt(SumSquares(n, x, std::ldexp(1.0, first), std::ldexp(1.0, -e - first))), e);
}

void Reflector(int64_t n, double& alpha, double* x, double& tau) {
  tau = 0;
  if (n <= 0) return;
  double xnorm = Norm(n, x);
  if (xnorm == 0) return;
  double beta = -std::copysign(Hypot(alpha, xnorm), alpha);
  // beta may be inaccurate below this: scale the column up, as dlarfg does.
  constexpr double SafeMin = DBL_MIN / (DBL_EPSILON / 2);
  int knt = 0;
  if (std::fabs(beta) < SafeMin) {
    do {
      ++knt;
      Scale(n, 1 / SafeMin, x);
      beta /= SafeMin;
      alpha /= SafeMin;
    } while (std::fabs(beta) < SafeMin && knt < 20);
    xnorm = Norm(n, x);
    beta = -std::copysign(Hypot(alpha, xnorm), alpha);
  }
  tau = (beta - alpha) / beta;
  Scale(n, 1 / (alpha - beta), x);
  for (int i = 0; i < knt; ++i) beta *= SafeMin;
  alpha = beta;
}

}  // namespace qel::detail::kernel
