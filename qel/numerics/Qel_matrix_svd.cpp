// The singular value decomposition (Golub-Reinsch): Householder
// bidiagonalisation, accumulation of the two transformations and implicit QR
// sweeps on the bidiagonal form.
//
// Speed: the reflections go in blocks, as LAPACK's blocked routines take them,
// the faster algorithm on one thread as well (BLAS calls on the calling
// thread, large products in tiles on the worker threads, detail/Blas.h).
// The bidiagonalisation works in panels of 16 steps (as dgebrd with dlabrd)
// while the smaller side has more than 32 steps left: each step still reads
// the trailing matrix twice (matrix-vector products), but the matrix takes
// the panel's reflections in one matrix product at its end in place of two
// rank-one updates a step; the last 32 steps go one by one.  The
// accumulations of U and V take their reflections in blocks of 32 (the
// compact WY form, as dorgqr): each block reaches the columns already formed
// through matrix products.  Against one reflection at a time, this changes
// the last bits of the results (U and V at every size, w where there are
// panels).  The
// rotations of the QR sweeps depend only on the bidiagonal values, never on U
// or V, so they are recorded and applied later in strips of rows that stay in
// cache (on the worker threads when there is much to do); every element
// still sees the same rotations in the same order, so the result is the one
// of applying them one by one.
#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <new>
#include <vector>

#include "qel/numerics/Qel_matrix.h"
#include "qel/numerics/detail/Blas.h"
#include "qel/numerics/detail/Matrix.h"
#include "qel/numerics/detail/Svd.h"
#include "qel/numerics/detail/Threads.h"
#include "qel/platform/Cpu.h"

namespace qel {

namespace detail {

namespace {

// |x| with the sign of y (a NaN y counts as positive).
inline double Sign(double x, double y) { return y < 0 ? -std::fabs(x) : std::fabs(x); }

inline bool Progress() {
  ApplicationProgress(1.0);
  return AbortMathProc.load(std::memory_order_relaxed);
}

// One recorded plane rotation of columns J and I: x' = x c + z s,
// z' = z c - x s.  I < 0 negates column J instead.
struct TRotation {
  int32_t J, I;
  double C, S;
};

void RotatePortable(double* x, double* z, int32_t n, double c, double s) {
  for (int32_t r = 0; r < n; ++r) {
    const double xr = x[r], zr = z[r];
    x[r] = xr * c + zr * s;
    z[r] = zr * c - xr * s;
  }
}

__attribute__((target("avx2"))) void RotateAvx2(double* x, double* z, int32_t n, double c, double s) {
  const __m256d vc = _mm256_set1_pd(c), vs = _mm256_set1_pd(s);
  int32_t r = 0;
  for (; r + 4 <= n; r += 4) {
    const __m256d xr = _mm256_loadu_pd(x + r), zr = _mm256_loadu_pd(z + r);
    _mm256_storeu_pd(x + r, _mm256_add_pd(_mm256_mul_pd(xr, vc), _mm256_mul_pd(zr, vs)));
    _mm256_storeu_pd(z + r, _mm256_sub_pd(_mm256_mul_pd(zr, vc), _mm256_mul_pd(xr, vs)));
  }
  for (; r < n; ++r) {
    const double xr = x[r], zr = z[r];
    x[r] = xr * c + zr * s;
    z[r] = zr * c - xr * s;
  }
}

// Rows of a strip: the rotations of a batch go to one strip after another, so
// that the strip stays in cache.
constexpr int32_t Strip = 32;

// Applying recorded rotations, in order, to Rows rows of a matrix kept in
// blocks of Strip rows (block s starts at X + s * Stride, its columns ld
// apart): tile s rotates block s.  The blocks are independent, so they go to
// the library's worker threads (detail/Threads.h).
int32_t Strips(int32_t Rows) { return (Rows + Strip - 1) / Strip; }
std::function<void(int32_t)> RotateStrips(double* X, int64_t Stride, int64_t ld, int32_t Rows,
                                          const std::vector<TRotation>& Ops) {
  const auto rotate = UseCpuFeature(TCpuFeature::AVX2) ? RotateAvx2 : RotatePortable;
  return [=, &Ops](int32_t s) {
    const int32_t len = std::min(Strip, Rows - s * Strip);
    double* base = X + s * Stride;
    for (const TRotation& op : Ops) {
      double* x = base + op.J * ld;
      if (op.I < 0) {
        for (int32_t r = 0; r < len; ++r) x[r] = -x[r];
      } else {
        rotate(x, base + op.I * ld, len, op.C, op.S);
      }
    }
  };
}

}  // namespace

// Collects rotations for one matrix and applies them in batches, each in the
// background while the sweeps record the next (a batch waits for the one
// before it, so every element sees the rotations in their order).  A matrix
// of several strips is rotated in a copy that keeps each strip of rows in a
// block of its own (written back when the log ends, also after an abort, with
// what was applied): a strip then stays in cache as a whole, and threads that
// rotate neighbouring strips never touch the same or adjacent cache lines,
// which would make them wait for each other at every rotation.
class TRotationLog {
 public:
  TRotationLog(double* X, int64_t ld, int32_t Rows, int32_t Cols) : FX(X), FLd(ld), FRows(Rows), FCols(Cols) {
    if (!FX) return;
    FOps.reserve(Batch);
    if (Rows <= Strip) return;
    const int64_t strips = (Rows + Strip - 1) / Strip, stride = int64_t{Strip} * Cols;
    FCopy.reset(static_cast<double*>(std::aligned_alloc(64, sizeof(double) * strips * stride)));
    if (!FCopy) return;  // rotated in place
    FWork = FCopy.get();
    FStride = stride;
    FWorkLd = Strip;
    Move(true);
  }
  ~TRotationLog() {
    FApplying.reset();  // waits for the batch (when the caller leaves by an exception)
    if (FCopy) Move(false);
  }
  // Waits for the batch being applied; a failure there goes on to the caller.
  void Finish() {
    if (!FApplying) return;
    FApplying->Wait();
    FApplying.reset();
  }
  TRotationLog(const TRotationLog&) = delete;
  TRotationLog& operator=(const TRotationLog&) = delete;
  void Add(int32_t J, int32_t I, double C, double S) {
    if (!FX) return;
    FOps.push_back({J, I, C, S});
    if (FOps.size() == Batch) Flush();
  }
  void Flush() {
    if (FOps.empty()) return;
    Finish();
    FBatch.swap(FOps);
    FOps.clear();
    FApplying.emplace(Strips(FRows), 6.0 * static_cast<double>(FBatch.size()) * FRows,
                      RotateStrips(FWork, FStride, FWorkLd, FRows, FBatch));
  }

 private:
  static constexpr size_t Batch = 8192;
  struct TFree {
    void operator()(double* p) const { std::free(p); }
  };
  // Copies the matrix into the blocks (In) or back.
  void Move(bool In) {
    for (int32_t r0 = 0; r0 < FRows; r0 += Strip) {
      const size_t bytes = sizeof(double) * std::min(Strip, FRows - r0);
      double* block = FWork + r0 / Strip * FStride;
      for (int32_t c = 0; c < FCols; ++c) {
        double* a = FX + c * FLd + r0;
        double* b = block + c * FWorkLd;
        In ? std::memcpy(b, a, bytes) : std::memcpy(a, b, bytes);
      }
    }
  }
  double* FX;
  int64_t FLd;
  int32_t FRows, FCols;
  std::unique_ptr<double, TFree> FCopy;
  double* FWork = FX;  // what the rotations go to: X or its blocks
  int64_t FStride = Strip, FWorkLd = FLd;
  std::vector<TRotation> FOps, FBatch;        // being recorded; being applied
  std::optional<TTilesInBackground> FApplying;  // the last batch, while it is applied
};

// The classic limit of 30 sweeps per singular value is too tight: on matrices
// whose singular values fall off geometrically one value can need about n / 5
// sweeps (about 2.2 per value on average), so the limit grows with the order.
int32_t SvdIterationLimit(int32_t n) { return 30 + std::max(n, 0); }

TGolubReinsch::TGolubReinsch(int32_t m, int32_t n, double* a, int64_t lda, double* w, double* v, int64_t ldv)
    : FM(m),
      FN(n),
      FA(a),
      FLda(lda),
      FW(w - 1),
      FV(v),
      FLdv(ldv),
      FRv1(n + 1, 0.0),
      FT(std::max(m, n) + 1, 0.0),
      FRow(n + 1, 0.0) {}

namespace {

// The classic reflection that takes x (Count elements Stride apart) to a
// multiple of its first unit vector.  With scale the sum of the |x_k| and
// z = x / scale, s = |z|^2, f = z_1, g = -sign(f) sqrt(s) and h = f g - s,
// it is H = I + u u^T / h with u = (f - g, z_2, z_3, ...): x := u, returns
// scale, g and h.  A zero x (scale 0) stays as it is.
struct TReflection {
  double Scale = 0, G = 0, H = 0;
};

TReflection Reflect(double* x, int64_t Stride, int32_t Count) {
  TReflection r;
  for (int32_t k = 0; k < Count; ++k) r.Scale += std::fabs(x[k * Stride]);
  if (r.Scale == 0) return r;
  double s = 0;
  for (int32_t k = 0; k < Count; ++k) {
    double& z = x[k * Stride];
    z /= r.Scale;
    s += z * z;
  }
  const double f = x[0];
  r.G = -Sign(std::sqrt(s), f);
  r.H = f * r.G - s;
  x[0] = f - r.G;
  return r;
}

// Steps to a panel of the bidiagonalisation, and the order of the trailing
// matrix below which the steps go one by one (at least 1: every step of a
// panel has its row reflection).
constexpr int32_t PanelColumns = 16;
constexpr int32_t PanelCrossover = 32;

}  // namespace

double TGolubReinsch::ReflectColumn(int32_t i) {
  const int32_t m = FM, n = FN, l = i + 1;
  if (i > m) return 0;
  const TReflection h = Reflect(&A(i, i), 1, m - i + 1);
  if (h.Scale == 0) return 0;
  if (l <= n) {
    const int32_t rows = m - i + 1, cols = n - l + 1;
    double* t = FT.data();
    // t = A(i:m, l:n)^T u, then A(i:m, l:n) += u (t / h)^T.
    blas::Gemv(true, rows, cols, 1.0, &A(i, l), FLda, &A(i, i), 1, 0.0, t, 1);
    for (int32_t j = 0; j < cols; ++j) t[j] /= h.H;
    blas::Ger(rows, cols, 1.0, &A(i, i), 1, t, 1, &A(i, l), FLda);
  }
  for (int32_t k = i; k <= m; ++k) A(k, i) *= h.Scale;
  return h.Scale * h.G;
}

double TGolubReinsch::ReflectRow(int32_t i) {
  const int32_t m = FM, n = FN, l = i + 1;
  if (i > m || i == n) return 0;
  const TReflection h = Reflect(&A(i, l), FLda, n - l + 1);
  if (h.Scale == 0) return 0;
  double* row = FRow.data();
  double* rv1 = FRv1.data();
  for (int32_t k = l; k <= n; ++k) {
    row[k] = A(i, k);
    rv1[k] = row[k] / h.H;
  }
  if (l <= m) {
    const int32_t rows = m - l + 1, cols = n - l + 1;
    double* t = FT.data();
    // t = A(l:m, l:n) row, then A(l:m, l:n) += t rv1^T.
    blas::Gemv(false, rows, cols, 1.0, &A(l, l), FLda, &row[l], 1, 0.0, t, 1);
    blas::Ger(rows, cols, 1.0, t, 1, &rv1[l], 1, &A(l, l), FLda);
  }
  for (int32_t k = l; k <= n; ++k) A(i, k) *= h.Scale;
  return h.Scale * h.G;
}

// The panel's reflections reach the trailing matrix only at its end: until
// then a keeps the values A0 of the panel's start there, and the steps work
// on A0 + L R^T, with L = (u_1, x_1, u_2, x_2, ...) and R = (y_1, v_1, y_2,
// v_2, ...): u_k and v_k the vectors of step k's reflections from the left
// and the right (kept unscaled in a meanwhile), y_k = A^T u_k / h_k and x_k =
// A v_k / h'_k with A as the steps before left it (H A = A + u y^T, A G =
// A + x v^T).  Each step brings its column and row up to date first.
bool TGolubReinsch::ReducePanel(int32_t p, int32_t nb, double* Work) {
  const int32_t m = FM, n = FN;
  const int64_t lda = FLda, ldl = m, ldr = n;
  double* const l = Work;
  double* const r = l + ldl * 2 * nb;
  double* const scales = r + ldr * 2 * nb;
  double* const tmp = scales + 2 * nb;
  // Row `row` of L's column j; R's rows go with the columns of a.
  auto L = [&](int32_t row, int32_t j) { return l + j * ldl + (row - 1); };
  auto R = [&](int32_t col, int32_t j) { return r + j * ldr + (col - 1); };
  for (int32_t j = 0; j < nb; ++j) {
    if (Progress()) return false;
    const int32_t i = p + j, rows = m - i + 1, cols = n - i;
    if (j > 0) blas::Gemv(false, rows, 2 * j, 1.0, L(i, 0), ldl, R(i, 0), ldr, 1.0, &A(i, i), 1);
    const TReflection hc = Reflect(&A(i, i), 1, rows);
    scales[2 * j] = hc.Scale;
    FW[i] = hc.Scale * hc.G;
    const double* u = &A(i, i);
    double* const y = R(i + 1, 2 * j);
    if (hc.Scale != 0) {
      blas::Gemv(true, rows, cols, 1.0, &A(i, i + 1), lda, u, 1, 0.0, y, 1);
      if (j > 0) {
        blas::Gemv(true, rows, 2 * j, 1.0, L(i, 0), ldl, u, 1, 0.0, tmp, 1);
        blas::Gemv(false, cols, 2 * j, 1.0, R(i + 1, 0), ldr, tmp, 1, 1.0, y, 1);
      }
      for (int32_t c = 0; c < cols; ++c) y[c] /= hc.H;
    } else {
      std::fill(y, y + cols, 0.0);
    }
    std::copy(u, u + rows, L(i, 2 * j));
    blas::Gemv(false, cols, 2 * j + 1, 1.0, R(i + 1, 0), ldr, L(i, 0), ldl, 1.0, &A(i, i + 1), lda);
    const TReflection hr = Reflect(&A(i, i + 1), lda, cols);
    scales[2 * j + 1] = hr.Scale;
    FRv1[i + 1] = hr.Scale * hr.G;
    double* const v = R(i + 1, 2 * j + 1);
    double* const x = L(i + 1, 2 * j + 1);
    for (int32_t c = 0; c < cols; ++c) v[c] = A(i, i + 1 + c);
    if (hr.Scale != 0) {
      blas::Gemv(false, m - i, cols, 1.0, &A(i + 1, i + 1), lda, v, 1, 0.0, x, 1);
      blas::Gemv(true, cols, 2 * j + 1, 1.0, R(i + 1, 0), ldr, v, 1, 0.0, tmp, 1);
      blas::Gemv(false, m - i, 2 * j + 1, 1.0, L(i + 1, 0), ldl, tmp, 1, 1.0, x, 1);
      for (int32_t c = 0; c < m - i; ++c) x[c] /= hr.H;
    } else {
      std::fill(x, x + (m - i), 0.0);
    }
    FANorm = std::max(FANorm, std::fabs(FW[i]) + std::fabs(FRv1[i]));
  }
  const int32_t q = p + nb;
  blas::Gemm(false, true, m - q + 1, n - q + 1, 2 * nb, 1.0, L(q, 0), ldl, R(q, 0), ldr, 1.0, &A(q, q), lda);
  for (int32_t j = 0; j < nb; ++j) {
    const int32_t i = p + j;
    if (const double scale = scales[2 * j]; scale != 0)
      for (int32_t k = i; k <= m; ++k) A(k, i) *= scale;
    if (const double scale = scales[2 * j + 1]; scale != 0)
      for (int32_t k = i + 1; k <= n; ++k) A(i, k) *= scale;
  }
  return true;
}

bool TGolubReinsch::Bidiagonalise() {
  int32_t i = 1;
  const int32_t last = std::min(FM, FN) - PanelCrossover;  // the last step a panel may take
  if (last >= PanelColumns) {
    const int32_t nb = PanelColumns;
    std::vector<double> work((static_cast<size_t>(FM) + FN + 2) * 2 * nb);
    for (; i + nb - 1 <= last; i += nb)
      if (!ReducePanel(i, nb, work.data())) return false;
  }
  double above = FRv1[i];  // the superdiagonal element the last row's reflection left
  for (; i <= FN; ++i) {
    if (Progress()) return false;
    FRv1[i] = above;
    FW[i] = ReflectColumn(i);
    above = ReflectRow(i);
    FANorm = std::max(FANorm, std::fabs(FW[i]) + std::fabs(FRv1[i]));
  }
  return true;
}

namespace {

// Reflections to a block in the accumulation (and its crossover: fewer go
// one by one).
constexpr int32_t BlockColumns = 32;

// A reflection as Bidiagonalise leaves it: its vector x (the element First
// and those Stride apart after it) and the element G it put on the
// bidiagonal.
//
// Of the reflection H = I + u u^T / h that Reflect made (with its scale, f, g,
// s and h) what stays is x = scale u and G = scale g.  As g^2 = s, x_1 G =
// scale^2 (f - g) g = scale^2 h, so H = I + x x^T / (x_1 G) = I - tau v v^T
// with v = x / x_1 (its first element 1) and tau = -x_1 / G, between 1 and 2
// (LAPACK's form).  Neither tau nor v depends on scale, so tiny or huge
// columns lose nothing.  G = 0 (a vector of zeros, or one so small that G
// underflows) stands for H = I: tau = 0.
struct TStoredReflection {
  const double* First;
  int64_t Stride;
  double G;
};

// Q := H_0 H_1 ... H_{K-1} applied to the first Cols columns of the identity
// of order Rows (K <= Cols <= Rows), in q (leading dimension ldq); H_p acts
// on the rows p..Rows-1 and is ReflectionOf(p).  q may hold the vectors
// themselves, each in the column it becomes (as U's do): a block's vectors
// are copied out before its columns are written.
//
// Blocks of BlockColumns reflections, from the last: the block's product is
// I - Y T Y^T (Y its vectors v, T upper triangular, formed as LAPACK's dlarft
// does) and goes to the columns right of the block, already formed, in two
// products and a triangular one (as dlarfb); the block's own columns then
// take its reflections one by one (as dorg2r).  One progress unit for each
// column, from the last, each followed by the abort test.
template <class TReflectionOf>
bool FormQ(int32_t Rows, int32_t Cols, int32_t K, double* q, int64_t ldq, TReflectionOf ReflectionOf) {
  auto Q = [&](int32_t r, int32_t c) -> double& { return q[int64_t{c} * ldq + r]; };
  for (int32_t c = Cols - 1; c >= K; --c) {
    if (Progress()) return false;
    std::fill(&Q(0, c), &Q(0, c) + Rows, 0.0);
    Q(c, c) = 1.0;
  }
  if (K <= 0) return true;
  const int32_t nb = std::min(K, BlockColumns);
  const int64_t ldy = Rows;
  std::vector<double> y(static_cast<size_t>(ldy) * nb), tau(nb), t(static_cast<size_t>(nb) * nb),
      work(static_cast<size_t>(nb) * Cols);
  for (int32_t p0 = (K - 1) / nb * nb; p0 >= 0; p0 -= nb) {
    const int32_t size = std::min(nb, K - p0), p1 = p0 + size, rows = Rows - p0;
    for (int32_t j = 0; j < size; ++j) {
      const TStoredReflection h = ReflectionOf(p0 + j);
      double* v = y.data() + j * ldy;
      std::fill(v, v + j, 0.0);
      v[j] = 1.0;
      tau[j] = 0.0;
      const double first = h.First[0], inverse = h.G != 0 ? 1.0 / first : 0.0;
      if (h.G != 0) tau[j] = -first / h.G;
      for (int32_t r = 1; r < rows - j; ++r) v[j + r] = h.First[r * h.Stride] * inverse;
    }
    const int32_t right = Cols - p1;
    if (right > 0) {
      // T column by column: T(0:j, j) = -tau_j T(0:j, 0:j) Y(:, 0:j)^T v_j.
      for (int32_t j = 0; j < size; ++j) {
        double* tj = t.data() + j * nb;
        if (j > 0) {
          blas::Gemv(true, rows - j, j, -tau[j], y.data() + j, ldy, y.data() + j * ldy + j, 1, 0.0, tj, 1);
          blas::Trmv('U', false, 'N', j, t.data(), nb, tj, 1);
        }
        tj[j] = tau[j];
      }
      // The columns right of the block are zero in its rows p0..p1-1.
      double* wk = work.data();
      blas::Gemm(true, false, size, right, Rows - p1, 1.0, y.data() + size, ldy, &Q(p1, p1), ldq, 0.0, wk, size);
      blas::Trmm('L', 'U', false, 'N', size, right, 1.0, t.data(), nb, wk, size);
      blas::Gemm(false, false, rows, right, size, -1.0, y.data(), ldy, wk, size, 1.0, &Q(p0, p1), ldq);
    }
    for (int32_t c = p1 - 1; c >= p0; --c) {
      if (Progress()) return false;
      const int32_t j = c - p0, len = Rows - c, cols = p1 - 1 - c;
      const double* v = y.data() + j * ldy + j;
      // The columns c+1..p1-1 are zero in row c.
      if (cols > 0 && tau[j] != 0) {
        blas::Gemv(true, len, cols, 1.0, &Q(c, c + 1), ldq, v, 1, 0.0, work.data(), 1);
        blas::Ger(len, cols, -tau[j], v, 1, work.data(), 1, &Q(c, c + 1), ldq);
      }
      std::fill(&Q(0, c), &Q(c, c), 0.0);
      Q(c, c) = 1.0 - tau[j];
      for (int32_t r = 1; r < len; ++r) Q(c + r, c) = -tau[j] * v[r];
    }
  }
  return true;
}

}  // namespace

// V = 1 (+) the product of the right-hand reflections, which act on the
// rows and columns 2..n; the first column comes last, as its unit does.
bool TGolubReinsch::AccumulateRight(bool WantV) {
  const int32_t n = FN;
  if (!WantV) {
    for (int32_t i = n; i >= 1; --i)
      if (Progress()) return false;
    return true;
  }
  if (n > 1 && !FormQ(n - 1, n - 1, std::min(FM, n - 1), &V(2, 2), FLdv, [&](int32_t p) {
        return TStoredReflection{&A(p + 1, p + 2), FLda, FRv1[p + 2]};
      }))
    return false;
  if (Progress()) return false;
  V(1, 1) = 1.0;
  for (int32_t j = 2; j <= n; ++j) V(1, j) = V(j, 1) = 0.0;
  return true;
}

// Rows beyond m do not exist: the columns beyond m are zero (a unit each,
// first).
bool TGolubReinsch::AccumulateLeft(bool WantU) {
  const int32_t m = FM, n = FN, k = WantU ? std::min(m, n) : 0;
  for (int32_t i = n; i > k; --i)
    if (Progress()) return false;
  if (!WantU) return true;
  for (int32_t c = k + 1; c <= n; ++c) std::fill(&A(1, c), &A(1, c) + m, 0.0);
  return FormQ(m, k, k, FA, FLda, [&](int32_t p) { return TStoredReflection{&A(p + 1, p + 1), 1, FW[p + 1]}; });
}

int32_t TGolubReinsch::FindSplit(int32_t k, bool& Cancel) const {
  // rv1[1] is 0, so the search ends at row 1 at the latest.
  const double anorm = FANorm;
  Cancel = true;
  int32_t l = k;
  for (; l >= 1; --l) {
    if (std::fabs(FRv1[l]) + anorm == anorm) {
      Cancel = false;
      break;
    }
    if (std::fabs(FW[l - 1]) + anorm == anorm) break;
  }
  return l;
}

void TGolubReinsch::CancelSuperdiagonal(int32_t l, int32_t k, TRotationLog& LogU) {
  const double anorm = FANorm;
  double* W = FW;
  double* rv1 = FRv1.data();
  const int32_t nm = l - 1;
  double c = 0.0, s = 1.0;
  for (int32_t i = l; i <= k; ++i) {
    const double f = s * rv1[i];
    rv1[i] = c * rv1[i];
    // Once the chased element is negligible the row is clear.
    if (std::fabs(f) + anorm == anorm) break;
    const double g = W[i];
    const double h = std::sqrt(f * f + g * g);
    W[i] = h;
    c = g / h;
    s = -f / h;
    LogU.Add(nm - 1, i - 1, c, s);
  }
}

void TGolubReinsch::QrSweep(int32_t l, int32_t k, TRotationLog& LogU, TRotationLog& LogV) {
  double* W = FW;
  double* rv1 = FRv1.data();
  double z = W[k];
  double x = W[l];
  const int32_t nm = k - 1;
  double y = W[nm];
  double g = rv1[nm];
  double h = rv1[k];
  double f = ((y - z) * (y + z) + (g - h) * (g + h)) / (2.0 * h * y);
  g = std::sqrt(f * f + 1.0);
  f = ((x - z) * (x + z) + h * ((y / (f + Sign(g, f))) - h)) / x;
  double c = 1.0, s = 1.0;
  for (int32_t j = l; j <= nm; ++j) {
    const int32_t i = j + 1;
    g = rv1[i];
    y = W[i];
    h = s * g;
    g = c * g;
    z = std::sqrt(f * f + h * h);
    rv1[j] = z;
    c = f / z;
    s = h / z;
    f = x * c + g * s;
    g = g * c - x * s;
    h = y * s;
    y *= c;
    LogV.Add(j - 1, i - 1, c, s);
    z = std::sqrt(f * f + h * h);
    W[j] = z;
    if (z != 0.0) {
      c = f / z;
      s = h / z;
    }
    f = c * g + s * y;
    x = c * y - s * g;
    LogU.Add(j - 1, i - 1, c, s);
  }
  rv1[l] = 0.0;
  rv1[k] = f;
  W[k] = x;
}

TSvdStatus TGolubReinsch::Diagonalise(bool WantU, bool WantV, int32_t MaxIterations) {
  TSvdStatus status = TSvdStatus::Converged;
  TRotationLog logV(WantV ? FV : nullptr, FLdv, FN, FN), logU(WantU ? FA : nullptr, FLda, FM, FN);
  for (int32_t k = FN; k >= 1; --k) {
    if (Progress()) return TSvdStatus::Aborted;
    for (int32_t its = 1; its <= MaxIterations; ++its) {
      bool cancel;
      const int32_t l = FindSplit(k, cancel);
      if (cancel) CancelSuperdiagonal(l, k, logU);
      if (l == k) {
        if (FW[k] < 0.0) {
          FW[k] = -FW[k];
          logV.Add(k - 1, -1, 0, 0);
        }
        break;
      }
      if (its == MaxIterations) status = TSvdStatus::NotConverged;
      QrSweep(l, k, logU, logV);
    }
  }
  logV.Flush();
  logU.Flush();
  logV.Finish();
  logU.Finish();
  return status;
}

TSvdStatus SvdGolubReinsch(int32_t m, int32_t n, double* a, int64_t lda, double* w, double* v, int64_t ldv,
                           bool WantU, bool WantV, int32_t MaxIterations) {
  if (n <= 0) return TSvdStatus::Converged;
  const TArithmetic arithmetic(static_cast<double>(std::max(m, n)) * std::min(m, n) * std::min(m, n));
  const TKeepHelpersAwake awake;
  TGolubReinsch svd(m, n, a, lda, w, v, ldv);
  if (!svd.Bidiagonalise() || !svd.AccumulateRight(WantV) || !svd.AccumulateLeft(WantU)) return TSvdStatus::Aborted;
  return svd.Diagonalise(WantU, WantV, MaxIterations);
}

TSvdStatus SvdOfArray(int32_t m, int32_t n, double* a, int64_t lda, double* w, double* v, int64_t ldv,
                      bool WantVectors) {
  double maxAbs = 0;
  for (int32_t c = 0; c < n; ++c) {
    const double* x = a + c * lda;
    for (int32_t r = 0; r < m; ++r) {
      const double y = std::fabs(x[r]);
      if (!(y <= maxAbs)) {
        if (y != y || y == HUGE_VAL) return TSvdStatus::NotFinite;
        maxAbs = y;
      }
    }
  }
  int exponent = 0;
  if (maxAbs != 0 && (maxAbs > 0x1p300 || maxAbs < 0x1p-300)) {
    std::frexp(maxAbs, &exponent);
    for (int32_t c = 0; c < n; ++c)
      for (int32_t r = 0; r < m; ++r) a[c * lda + r] = std::ldexp(a[c * lda + r], -exponent);
  }
  const TSvdStatus status =
      SvdGolubReinsch(m, n, a, lda, w, v, ldv, WantVectors, WantVectors, SvdIterationLimit(n));
  if (exponent != 0)
    for (int32_t i = 0; i < n; ++i) w[i] = std::ldexp(w[i], exponent);
  return status;
}

}  // namespace detail

bool SVDecompose(TMatrix* A, TMatrix* V, std::span<double> W) {
  if (!A || !V) return false;
  const int32_t m = A->FNRow, n = A->FNCol;
  if (V == A || V->FNCol < n || V->FNRow < n || static_cast<int64_t>(W.size()) < n) return false;
  if (n == 0) return true;
  // A without rows still decomposes (into zeros and V = I): work on one row
  // of zeros that is never stored.
  std::vector<double> scratch;
  double* a = A->FData.get();
  int64_t lda = A->FAllocRows;
  if (m == 0) {
    scratch.assign(n, 0.0);
    a = scratch.data();
    lda = 1;
  }
  detail::TSvdStatus status;
  try {
    status = detail::SvdOfArray(m, n, a, lda, W.data(), V->FData.get(), V->FAllocRows, true);
  } catch (const std::bad_alloc&) {
    A->RaiseNoMemory();  // A, V and W hold intermediate values, as after an abort
  }
  if (status == detail::TSvdStatus::NotFinite) return false;
  if (m > 0) A->Changed();
  V->Changed();
  return status == detail::TSvdStatus::Converged;
}

}  // namespace qel
