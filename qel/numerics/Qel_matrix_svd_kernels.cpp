// The vector kernels of detail/SvdKernels.h, on the library's vector paths
// (detail/OwnVector.h): lane by lane every path does the same
// multiplications and additions in the same order (the library is compiled
// without contraction into fused multiply-adds), so all give the same bits.
#include "qel/numerics/detail/SvdKernels.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "qel/numerics/detail/OwnVector.h"
#include "qel/numerics/detail/Scalar.h"

namespace qel::detail::kernel {

namespace {

using own::Load;
using own::LoadLanes;
using own::Store;
using own::StoreLanes;
using own::TLanes;
using own::V;
using own::ZeroLanes;

constexpr int64_t Leaf = 128;

// The leaves of a dot product joined pairwise as a binary counter joins its
// bits: a leaf joins the group before it while both hold as many leaves.
struct TPairwise {
  double Value[64];
  int64_t Leaves[64];
  int Top = 0;
  void Push(double x) {
    int64_t count = 1;
    while (Top > 0 && Leaves[Top - 1] == count) {
      x = Value[--Top] + x;
      count *= 2;
    }
    Value[Top] = x;
    Leaves[Top++] = count;
  }
  double Sum() {
    if (Top == 0) return 0;
    double x = Value[--Top];
    while (Top > 0) x = Value[--Top] + x;
    return x;
  }
};

// Leaf sums of len <= Leaf terms: K columns of A against v at once.
template <int W, int K>
QEL_KERNEL_INLINE void LeafDots(int64_t len, const double* A, int64_t lda, const double* v, double* out) {
  TLanes<W> acc[K];
  for (int k = 0; k < K; ++k) acc[k] = ZeroLanes<W>();
  int64_t i = 0;
  for (; i + 8 <= len; i += 8) {
    const TLanes<W> y = LoadLanes<W>(v + i);
    for (int k = 0; k < K; ++k) acc[k] = acc[k] + LoadLanes<W>(A + k * lda + i) * y;
  }
  for (int k = 0; k < K; ++k) {
    double s = own::JoinNeighbours(acc[k]);
    for (int64_t r = i; r < len; ++r) s += A[k * lda + r] * v[r];
    out[k] = s;
  }
}

template <int W, int K>
QEL_KERNEL_INLINE void DotsOf(int64_t m, const double* A, int64_t lda, const double* v, double* t) {
  if (m <= Leaf) {
    LeafDots<W, K>(m, A, lda, v, t);
    return;
  }
  TPairwise sums[K];
  for (int64_t r = 0; r < m; r += Leaf) {
    double leaf[K];
    LeafDots<W, K>(std::min(Leaf, m - r), A + r, lda, v + r, leaf);
    for (int k = 0; k < K; ++k) sums[k].Push(leaf[k]);
  }
  for (int k = 0; k < K; ++k) t[k] = sums[k].Sum();
}

template <int W>
QEL_KERNEL_INLINE void DotsRun(int64_t m, int64_t n, const double* A, int64_t lda, const double* v, double* t) {
  int64_t j = 0;
  for (; j + 4 <= n; j += 4) DotsOf<W, 4>(m, A + j * lda, lda, v, t + j);
  for (; j < n; ++j) DotsOf<W, 1>(m, A + j * lda, lda, v, t + j);
}

template <int W>
QEL_KERNEL_INLINE double DotRun(int64_t n, const double* x, const double* y) {
  double t;
  DotsOf<W, 1>(n, x, 0, y, &t);
  return t;
}

// sum (x_i s t)^2 in the order of Dot (s and t powers of two: two factors
// reach what one cannot, 2^1074).
template <int W>
QEL_KERNEL_INLINE double SumSquaresRun(int64_t n, const double* x, double s, double t) {
  TPairwise sums;
  for (int64_t r = 0; r < n; r += Leaf) {
    const int64_t len = std::min(Leaf, n - r);
    TLanes<W> acc = ZeroLanes<W>();
    int64_t i = 0;
    for (; i + 8 <= len; i += 8) {
      const TLanes<W> y = LoadLanes<W>(x + r + i) * s * t;
      acc = acc + y * y;
    }
    double leaf = own::JoinNeighbours(acc);
    for (; i < len; ++i) {
      const double y = x[r + i] * s * t;
      leaf += y * y;
    }
    if (n <= Leaf) return leaf;
    sums.Push(leaf);
  }
  return sums.Sum();
}

// Four strips of eight rows at a time, each row's sum over the columns in
// index order.
template <int W>
QEL_KERNEL_INLINE void MatVecRun(int64_t m, int64_t n, const double* A, int64_t lda, const double* x, double* y) {
  int64_t i = 0;
  for (; i + 32 <= m; i += 32) {
    TLanes<W> s0 = ZeroLanes<W>(), s1 = s0, s2 = s0, s3 = s0;
    for (int64_t j = 0; j < n; ++j) {
      const double* a = A + j * lda + i;
      const double b = x[j];
      s0 = s0 + LoadLanes<W>(a) * b;
      s1 = s1 + LoadLanes<W>(a + 8) * b;
      s2 = s2 + LoadLanes<W>(a + 16) * b;
      s3 = s3 + LoadLanes<W>(a + 24) * b;
    }
    StoreLanes<W>(y + i, s0);
    StoreLanes<W>(y + i + 8, s1);
    StoreLanes<W>(y + i + 16, s2);
    StoreLanes<W>(y + i + 24, s3);
  }
  for (; i + 8 <= m; i += 8) {
    TLanes<W> s = ZeroLanes<W>();
    for (int64_t j = 0; j < n; ++j) s = s + LoadLanes<W>(A + j * lda + i) * x[j];
    StoreLanes<W>(y + i, s);
  }
  for (; i < m; ++i) {
    double s = 0;
    for (int64_t j = 0; j < n; ++j) s += A[j * lda + i] * x[j];
    y[i] = s;
  }
}

template <int W>
QEL_KERNEL_INLINE void Rank1Run(int64_t m, int64_t n, const double* x, const double* y, double* A, int64_t lda) {
  for (int64_t j = 0; j < n; ++j) {
    double* a = A + j * lda;
    const double t = y[j];
    int64_t i = 0;
    for (; i + W <= m; i += W) Store<W>(a + i, Load<W>(a + i) + Load<W>(x + i) * t);
    for (; i < m; ++i) a[i] += x[i] * t;
  }
}

template <int W>
QEL_KERNEL_INLINE void ScaleRun(int64_t n, double a, double* x) {
  int64_t i = 0;
  for (; i + W <= n; i += W) Store<W>(x + i, Load<W>(x + i) * a);
  for (; i < n; ++i) x[i] *= a;
}

QEL_OWN_PATHS_OF(double, SumSquares, SumSquaresRun, (int64_t n, const double* x, double s, double t), (n, x, s, t))
QEL_OWN_PATHS_OF(double, DotPaths, DotRun, (int64_t n, const double* x, const double* y), (n, x, y))
QEL_OWN_PATHS(DotsPaths, DotsRun, (int64_t m, int64_t n, const double* A, int64_t lda, const double* v, double* t),
              (m, n, A, lda, v, t))
QEL_OWN_PATHS(MatVecPaths, MatVecRun, (int64_t m, int64_t n, const double* A, int64_t lda, const double* x, double* y),
              (m, n, A, lda, x, y))
QEL_OWN_PATHS(Rank1Paths, Rank1Run, (int64_t m, int64_t n, const double* x, const double* y, double* A, int64_t lda),
              (m, n, x, y, A, lda))
QEL_OWN_PATHS(ScalePaths, ScaleRun, (int64_t n, double a, double* x), (n, a, x))

}  // namespace

double Dot(int64_t n, const double* x, const double* y) { return DotPaths(n, x, y); }
void Dots(int64_t m, int64_t n, const double* A, int64_t lda, const double* v, double* t) {
  DotsPaths(m, n, A, lda, v, t);
}
void MatVec(int64_t m, int64_t n, const double* A, int64_t lda, const double* x, double* y) {
  MatVecPaths(m, n, A, lda, x, y);
}
void Rank1(int64_t m, int64_t n, const double* x, const double* y, double* A, int64_t lda) {
  Rank1Paths(m, n, x, y, A, lda);
}
void Scale(int64_t n, double a, double* x) { ScalePaths(n, a, x); }

void ScaleByPowerOfTwo(int64_t n, int e, double* x) {
  if (e == 0) return;
  if (e >= DBL_MIN_EXP - 1 && e < DBL_MAX_EXP) {
    Scale(n, PowerOfTwo(e), x);
    return;
  }
  for (int64_t i = 0; i < n; ++i) x[i] = TimesPowerOfTwo(x[i], e);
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
  const int e = BinaryExponent(big), first = std::clamp(-e, -600, 600);
  return TimesPowerOfTwo(std::sqrt(SumSquares(n, x, PowerOfTwo(first), PowerOfTwo(-e - first))), e);
}

}  // namespace qel::detail::kernel
