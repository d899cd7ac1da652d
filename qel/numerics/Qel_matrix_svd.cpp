// The singular value decomposition (Golub-Reinsch): Householder
// bidiagonalisation, accumulation of the two transformations and implicit QR
// sweeps on the bidiagonal form.
//
// Reflections are LAPACK's (dlarfg): H = I - tau v v^T with v's first element
// 1, formed from a column scaled up when it is tiny, so that a column of
// rounding noise near the underflow threshold still gives an orthogonal H.
//
// Speed: a problem on the library's own loops (detail/Blas.h) takes its
// reflections one at a time on the vector kernels of detail/SvdKernels.h:
// at such sizes blocking gains nothing there.  A larger one goes in blocks,
// as LAPACK's blocked routines do, the faster algorithm on one thread as well
// (BLAS calls on the calling thread, large products in tiles on the worker
// threads).  The bidiagonalisation then works in panels of 16 steps (as
// dgebrd with dlabrd) while the smaller side has more than 32 steps left:
// each step still reads the trailing matrix twice (matrix-vector products),
// but the matrix takes the panel's reflections in one matrix product at its
// end in place of two rank-one updates a step; the last 32 steps go one by
// one.  The accumulations of U and V take their reflections in blocks of 32
// (the compact WY form, as dorgqr): each block reaches the columns already
// formed through matrix products.  The rotations of the QR sweeps depend
// only on the bidiagonal values, never on U or V, so they are recorded and
// applied later in strips of rows that stay in cache (on the worker threads
// when there is much to do); every element still sees the same rotations in
// the same order, so the result is the one of applying them one by one.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <vector>

#include "qel/numerics/Qel_matrix.h"
#include "qel/numerics/detail/Abort.h"
#include "qel/numerics/detail/Blas.h"
#include "qel/numerics/detail/Matrix.h"
#include "qel/numerics/detail/OwnBlas.h"
#include "qel/numerics/detail/Scalar.h"
#include "qel/numerics/detail/Svd.h"
#include "qel/numerics/detail/SvdKernels.h"
#include "qel/numerics/detail/Threads.h"

namespace qel {

namespace detail {

namespace {

// |x| with the sign of y (a NaN y counts as positive).
inline double Sign(double x, double y) { return y < 0 ? -std::fabs(x) : std::fabs(x); }

inline bool Progress() {
  ReportProgress(1.0);
  return Aborted();
}

}  // namespace

// The rotations of one matrix (U or V), applied in batches, each in the
// background while the sweeps record the next (a batch waits for the one
// before it, so every element sees the rotations in their order).  The
// matrix is rotated in a copy that keeps each strip of rows in a block of
// its own, the last one filled up with rows of zeros (written back when it
// ends, also after an abort, with what was applied): a strip then stays in
// cache as a whole, and threads that rotate neighbouring strips never touch
// the same or adjacent cache lines, which would make them wait for each
// other at every rotation.  The copy and the log live in Space (SpaceSize
// elements), the thread's kept work space: memory fresh from the system
// would cost a page fault every 4 KB, more than the rotations of a small
// matrix.  Without a matrix (X null) the rotations go nowhere.
class TRotatedStrips {
 public:
  static int64_t SpaceSize(int32_t Rows, int32_t Cols) {
    if (Rows <= 0) return 0;
    return int64_t{(Rows + StripRows - 1) / StripRows} * StripRows * Cols +
           own::TRotationLog::SpaceSize(BatchFor(Cols));
  }
  TRotatedStrips(double* X, int64_t ld, int32_t Rows, int32_t Cols, double* Space)
      : FX(Rows > 0 ? X : nullptr), FLd(ld), FRows(Rows), FCols(Cols), FCopy(Space) {
    if (!FX) return;
    FStride = int64_t{StripRows} * Cols;
    FLog.emplace(Space + Strips() * FStride, BatchFor(Cols), *this);
    Move(true);
  }
  ~TRotatedStrips() {
    FApplying.reset();  // waits for the batch (when the caller leaves by an exception)
    if (FX) Move(false);
  }
  TRotatedStrips(const TRotatedStrips&) = delete;
  TRotatedStrips& operator=(const TRotatedStrips&) = delete;
  void Add(int32_t J, int32_t I, double C, double S) {
    if (FLog) FLog->Add(J, I, C, S);
  }
  // Room for a sweep's cosines and sines (own::TRotationLog::Chain); null
  // without a matrix.
  double* Chain(int32_t J, int32_t Step, int32_t Count) { return FLog ? FLog->Chain(J, Step, Count) : nullptr; }
  void Flush() {
    if (FLog) FLog->Flush();
  }
  // Waits for the batch being applied; a failure there goes on to the caller.
  void Finish() {
    if (!FApplying) return;
    FApplying->Wait();
    FApplying.reset();
  }
  // The log's hand-over: the batch before it goes to its end, Batch starts.
  void operator()(const own::TRotationBatch& Batch) {
    Finish();
    double* work = FCopy;
    const int64_t stride = FStride;
    FApplying.emplace(
        Strips(), 6.0 * static_cast<double>(Batch.Rotations()) * FRows,
        [work, stride, batch = Batch](int32_t s) { batch.Apply(work + s * stride, StripRows, 0, StripRows); });
  }

 private:
  static constexpr int32_t StripRows = 32;
  // Rotations to a batch: a sweep's fit in one.
  static int64_t BatchFor(int32_t Cols) { return std::max<int64_t>(8192, Cols); }
  int32_t Strips() const { return (FRows + StripRows - 1) / StripRows; }
  // Copies the matrix into the blocks (In) or back.
  void Move(bool In) {
    for (int32_t r0 = 0; r0 < FRows; r0 += StripRows) {
      const int32_t rows = std::min(StripRows, FRows - r0);
      double* block = FCopy + r0 / StripRows * FStride;
      for (int32_t c = 0; c < FCols; ++c) {
        double* a = FX + c * FLd + r0;
        double* b = block + int64_t{c} * StripRows;
        if (In) {
          std::copy(a, a + rows, b);
          std::fill(b + rows, b + StripRows, 0.0);
        } else {
          std::copy(b, b + rows, a);
        }
      }
    }
  }
  double* FX;
  int64_t FLd;
  int32_t FRows, FCols;
  double* FCopy;  // the strips' blocks
  int64_t FStride = 0;
  std::optional<own::TRotationLog> FLog;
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
      FOwn(OwnArithmetic(static_cast<double>(std::max(m, n)) * std::min(m, n) * std::min(m, n))),
      FRv1(n + 1, 0.0),
      FTauQ(n + 1, 0.0),
      FTauP(n + 1, 0.0),
      FT(std::max(m, n) + 1, 0.0),
      FRow(n + 1, 0.0) {}

namespace {

// Steps to a panel of the bidiagonalisation, and the order of the trailing
// matrix below which the steps go one by one (at least 1: every step of a
// panel has its row reflection).
constexpr int32_t PanelColumns = 16;
constexpr int32_t PanelCrossover = 32;

}  // namespace

// t = B^T v, then B -= tau v t^T for the rows x cols B (H B with H = I -
// tau v v^T); t has cols elements.
void TGolubReinsch::ReflectFromLeft(int32_t rows, int32_t cols, const double* v, double tau, double* B, double* t) {
  if (cols <= 0 || tau == 0) return;
  if (FOwn) {
    kernel::Dots(rows, cols, B, FLda, v, t);
    kernel::Scale(cols, -tau, t);
    kernel::Rank1(rows, cols, v, t, B, FLda);
  } else {
    blas::Gemv(true, rows, cols, 1.0, B, FLda, v, 1, 0.0, t, 1);
    blas::Ger(rows, cols, -tau, v, 1, t, 1, B, FLda);
  }
}

// t = B v, then B -= tau t v^T (B H).
void TGolubReinsch::ReflectFromRight(int32_t rows, int32_t cols, const double* v, double tau, double* B, double* t) {
  if (rows <= 0 || tau == 0) return;
  if (FOwn) {
    kernel::MatVec(rows, cols, B, FLda, v, t);
    kernel::Scale(rows, -tau, t);
    kernel::Rank1(rows, cols, t, v, B, FLda);
  } else {
    blas::Gemv(false, rows, cols, 1.0, B, FLda, v, 1, 0.0, t, 1);
    blas::Ger(rows, cols, -tau, t, 1, v, 1, B, FLda);
  }
}

// Column i's reflection keeps its vector in the column (1 on the diagonal).
double TGolubReinsch::ReflectColumn(int32_t i) {
  const int32_t m = FM, n = FN;
  FTauQ[i] = 0;
  if (i > m) return 0;
  double beta = A(i, i);
  Reflector(m - i, beta, i < m ? &A(i + 1, i) : nullptr, FTauQ[i], kernel::Norm);
  A(i, i) = 1;
  ReflectFromLeft(m - i + 1, n - i, &A(i, i), FTauQ[i], i < n ? &A(i, i + 1) : nullptr, FT.data());
  return beta;
}

// Row i's reflection (on the columns i+1..n) keeps its vector in the row (1
// above the diagonal).
double TGolubReinsch::ReflectRow(int32_t i) {
  const int32_t m = FM, n = FN, l = i + 1;
  FTauP[i] = 0;
  if (i > m || i == n) return 0;
  double* row = FRow.data();
  const int32_t len = n - i;
  for (int32_t k = 0; k < len; ++k) row[k] = A(i, l + k);
  double beta = row[0];
  Reflector(len - 1, beta, row + 1, FTauP[i], kernel::Norm);
  row[0] = 1;
  for (int32_t k = 0; k < len; ++k) A(i, l + k) = row[k];
  if (l <= m) ReflectFromRight(m - i, len, row, FTauP[i], &A(l, l), FT.data());
  return beta;
}

// The panel's reflections reach the trailing matrix only at its end: until
// then a keeps the values A0 of the panel's start there, and the steps work
// on A0 + L R^T, with L = (u_1, x_1, u_2, x_2, ...) and R = (y_1, v_1, y_2,
// v_2, ...): u_k and v_k the vectors of step k's reflections from the left
// and the right, y_k = -tau_k A^T u_k and x_k = -tau'_k A v_k with A as the
// steps before left it (H A = A + u y^T, A G = A + x v^T).  Each step brings
// its column and row up to date first.
bool TGolubReinsch::ReducePanel(int32_t p, int32_t nb, double* Work) {
  const int32_t m = FM, n = FN;
  const int64_t lda = FLda, ldl = m, ldr = n;
  double* const l = Work;
  double* const r = l + ldl * 2 * nb;
  double* const tmp = r + ldr * 2 * nb;
  // Row `row` of L's column j; R's rows go with the columns of a.
  auto L = [&](int32_t row, int32_t j) { return l + j * ldl + (row - 1); };
  auto R = [&](int32_t col, int32_t j) { return r + j * ldr + (col - 1); };
  for (int32_t j = 0; j < nb; ++j) {
    if (Progress()) return false;
    const int32_t i = p + j, rows = m - i + 1, cols = n - i;
    if (j > 0) blas::Gemv(false, rows, 2 * j, 1.0, L(i, 0), ldl, R(i, 0), ldr, 1.0, &A(i, i), 1);
    double beta = A(i, i);
    Reflector(rows - 1, beta, &A(i + 1, i), FTauQ[i], kernel::Norm);
    FW[i] = beta;
    A(i, i) = 1;
    const double* u = &A(i, i);
    double* const y = R(i + 1, 2 * j);
    if (const double tau = FTauQ[i]; tau != 0) {
      blas::Gemv(true, rows, cols, 1.0, &A(i, i + 1), lda, u, 1, 0.0, y, 1);
      if (j > 0) {
        blas::Gemv(true, rows, 2 * j, 1.0, L(i, 0), ldl, u, 1, 0.0, tmp, 1);
        blas::Gemv(false, cols, 2 * j, 1.0, R(i + 1, 0), ldr, tmp, 1, 1.0, y, 1);
      }
      for (int32_t c = 0; c < cols; ++c) y[c] *= -tau;
    } else {
      std::fill(y, y + cols, 0.0);
    }
    std::copy(u, u + rows, L(i, 2 * j));
    blas::Gemv(false, cols, 2 * j + 1, 1.0, R(i + 1, 0), ldr, L(i, 0), ldl, 1.0, &A(i, i + 1), lda);
    double* const v = R(i + 1, 2 * j + 1);
    for (int32_t c = 0; c < cols; ++c) v[c] = A(i, i + 1 + c);
    beta = v[0];
    Reflector(cols - 1, beta, v + 1, FTauP[i], kernel::Norm);
    FRv1[i + 1] = beta;
    v[0] = 1;
    for (int32_t c = 0; c < cols; ++c) A(i, i + 1 + c) = v[c];
    double* const x = L(i + 1, 2 * j + 1);
    if (const double tau = FTauP[i]; tau != 0) {
      blas::Gemv(false, m - i, cols, 1.0, &A(i + 1, i + 1), lda, v, 1, 0.0, x, 1);
      blas::Gemv(true, cols, 2 * j + 1, 1.0, R(i + 1, 0), ldr, v, 1, 0.0, tmp, 1);
      blas::Gemv(false, m - i, 2 * j + 1, 1.0, L(i + 1, 0), ldl, tmp, 1, 1.0, x, 1);
      for (int32_t c = 0; c < m - i; ++c) x[c] *= -tau;
    } else {
      std::fill(x, x + (m - i), 0.0);
    }
    FANorm = std::max(FANorm, std::fabs(FW[i]) + std::fabs(FRv1[i]));
  }
  const int32_t q = p + nb;
  blas::Gemm(false, true, m - q + 1, n - q + 1, 2 * nb, 1.0, L(q, 0), ldl, R(q, 0), ldr, 1.0, &A(q, q), lda);
  return true;
}

bool TGolubReinsch::Bidiagonalise() {
  int32_t i = 1;
  const int32_t last = std::min(FM, FN) - PanelCrossover;  // the last step a panel may take
  if (!FOwn && last >= PanelColumns) {
    const int32_t nb = PanelColumns;
    std::vector<double> work((static_cast<size_t>(FM) + FN + 1) * 2 * nb);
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

// A reflection as Bidiagonalise leaves it: H = I - Tau v v^T, v's first
// element 1 and the others Stride apart after First.
struct TStoredReflection {
  const double* First;
  int64_t Stride;
  double Tau;
};

// Q := H_0 H_1 ... H_{K-1} applied to the first Cols columns of the identity
// of order Rows (K <= Cols <= Rows), in q (leading dimension ldq); H_p acts
// on the rows p..Rows-1 and is ReflectionOf(p).  q may hold the vectors
// themselves, each in the column it becomes (as U's do): a column's vector
// is copied out before the column is written.  One progress unit for each
// column, from the last, each followed by the abort test.
//
// Own loops: the reflections one by one from the last, each on the columns
// already formed (as dorg2r).  Otherwise blocks of BlockColumns reflections,
// from the last: the block's product is I - Y T Y^T (Y its vectors, T upper
// triangular, formed as LAPACK's dlarft does) and goes to the columns right
// of the block, already formed, in two products and a triangular one (as
// dlarfb); the block's own columns then take its reflections one by one.
template <class TReflectionOf>
bool FormQ(bool Own, int32_t Rows, int32_t Cols, int32_t K, double* q, int64_t ldq, TReflectionOf ReflectionOf) {
  auto Q = [&](int32_t r, int32_t c) -> double& { return q[int64_t{c} * ldq + r]; };
  for (int32_t c = Cols - 1; c >= K; --c) {
    if (Progress()) return false;
    std::fill(&Q(0, c), &Q(0, c) + Rows, 0.0);
    Q(c, c) = 1.0;
  }
  if (K <= 0) return true;
  // Column c from its reflection's vector v (len elements).
  auto own = [&](int32_t c, const double* v, int32_t len, double tau) {
    std::fill(&Q(0, c), &Q(c, c), 0.0);
    Q(c, c) = 1.0 - tau;
    for (int32_t r = 1; r < len; ++r) Q(c + r, c) = -tau * v[r];
  };
  if (Own) {
    std::vector<double> v(Rows), t(Cols);
    for (int32_t c = K - 1; c >= 0; --c) {
      if (Progress()) return false;
      const TStoredReflection h = ReflectionOf(c);
      const int32_t len = Rows - c, cols = Cols - 1 - c;
      v[0] = 1;
      for (int32_t r = 1; r < len; ++r) v[r] = h.First[r * h.Stride];
      if (cols > 0 && h.Tau != 0) {
        kernel::Dots(len, cols, &Q(c, c + 1), ldq, v.data(), t.data());
        kernel::Scale(cols, -h.Tau, t.data());
        kernel::Rank1(len, cols, v.data(), t.data(), &Q(c, c + 1), ldq);
      }
      own(c, v.data(), len, h.Tau);
    }
    return true;
  }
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
      tau[j] = h.Tau;
      for (int32_t r = 1; r < rows - j; ++r) v[j + r] = h.First[r * h.Stride];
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
      own(c, v, len, tau[j]);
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
  if (n > 1 && !FormQ(FOwn, n - 1, n - 1, std::min(FM, n - 1), &V(2, 2), FLdv, [&](int32_t p) {
        return TStoredReflection{&A(p + 1, p + 2), FLda, FTauP[p + 1]};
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
  return FormQ(FOwn, m, k, k, FA, FLda, [&](int32_t p) {
    return TStoredReflection{&A(p + 1, p + 1), 1, FTauQ[p + 1]};
  });
}

namespace {

// An element e is negligible beside anorm when |e| <= Negligible anorm,
// the unit roundoff (LAPACK's eps): within a factor of two what anorm + e
// == anorm tests rounding to nearest, but in every rounding mode (rounding
// upward that sum exceeds anorm for every e > 0, and no value converged).
constexpr double Negligible = DBL_EPSILON / 2;

}  // namespace

int32_t TGolubReinsch::FindSplit(int32_t k, bool& Cancel) const {
  // rv1[1] is 0, so the search ends at row 1 at the latest.
  const double anorm = FANorm;
  Cancel = true;
  int32_t l = k;
  for (; l >= 1; --l) {
    if (std::fabs(FRv1[l]) <= Negligible * anorm) {
      Cancel = false;
      break;
    }
    if (std::fabs(FW[l - 1]) <= Negligible * anorm) break;
  }
  return l;
}

// A chased element that is not negligible against anorm is far above the
// underflow threshold (SvdOfArray brings anorm near 1), so h > 0.
void TGolubReinsch::CancelSuperdiagonal(int32_t l, int32_t k, TRotatedStrips& LogU) {
  const double anorm = FANorm;
  double* W = FW;
  double* rv1 = FRv1.data();
  const int32_t nm = l - 1;
  double c = 0.0, s = 1.0;
  for (int32_t i = l; i <= k; ++i) {
    const double f = s * rv1[i];
    rv1[i] = c * rv1[i];
    // Once the chased element is negligible the row is clear.
    if (std::fabs(f) <= Negligible * anorm) break;
    const double g = W[i];
    const double h = FastHypot(f, g);
    W[i] = h;
    c = g / h;
    s = -f / h;
    LogU.Add(nm - 1, i - 1, c, s);
  }
}

// The block's elements are not negligible, so the shift's divisions are by
// numbers far from zero.  The chased elements may fall near the underflow
// threshold (a diagonal element far below the others): their rotations'
// hypotenuses are scaled, else the rotations would not be orthogonal.
void TGolubReinsch::QrSweep(int32_t l, int32_t k, TRotatedStrips& LogU, TRotatedStrips& LogV) {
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
  // The sweep's rotations of columns j - 1 and j (0-based): a chain each.
  double *rotV = LogV.Chain(l - 1, 1, k - l), *rotU = LogU.Chain(l - 1, 1, k - l);
  for (int32_t j = l; j <= nm; ++j) {
    const int32_t i = j + 1;
    g = rv1[i];
    y = W[i];
    h = s * g;
    g = c * g;
    z = FastHypot(f, h);
    rv1[j] = z;
    if (z != 0.0) {
      c = f / z;
      s = h / z;
    } else {
      c = 1.0;
      s = 0.0;
    }
    f = x * c + g * s;
    g = g * c - x * s;
    h = y * s;
    y *= c;
    if (rotV) {
      *rotV++ = c;
      *rotV++ = s;
    }
    z = FastHypot(f, h);
    W[j] = z;
    if (z != 0.0) {
      c = f / z;
      s = h / z;
    }
    f = c * g + s * y;
    x = c * y - s * g;
    if (rotU) {
      *rotU++ = c;
      *rotU++ = s;
    }
  }
  rv1[l] = 0.0;
  rv1[k] = f;
  W[k] = x;
}

TSvdStatus TGolubReinsch::Diagonalise(bool WantU, bool WantV, int32_t MaxIterations) {
  TSvdStatus status = TSvdStatus::Converged;
  const int64_t sizeV = TRotatedStrips::SpaceSize(WantV ? FN : 0, FN),
                sizeU = TRotatedStrips::SpaceSize(WantU ? FM : 0, FN);
  TScratch space(static_cast<size_t>(std::max<int64_t>(sizeV + sizeU, 1)));
  TRotatedStrips logV(WantV ? FV : nullptr, FLdv, FN, FN, space.data()),
      logU(WantU ? FA : nullptr, FLda, FM, FN, space.data() + sizeV);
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

TSvdStatus SvdGolubReinsch(int32_t m, int32_t n, double* a, int64_t lda, double* w, double* v, int64_t ldv, bool WantU,
                           bool WantV, int32_t MaxIterations) {
  if (n <= 0) return TSvdStatus::Converged;
  const TArithmetic arithmetic(static_cast<double>(std::max(m, n)) * std::min(m, n) * std::min(m, n));
  const TKeepHelpersAwake awake;
  const TCallWatch watch;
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
  // The largest element to [0.5, 1): every decomposition then runs on the
  // same scale, where the convergence test's negligible elements are the
  // only ones whose squares may underflow.  A power of two changes no digit
  // (but of elements that become subnormal, far below what counts).
  const int exponent = BinaryExponent(maxAbs);
  for (int32_t c = 0; c < n; ++c) kernel::ScaleByPowerOfTwo(m, -exponent, a + c * lda);
  TSvdStatus status = SvdGolubReinsch(m, n, a, lda, w, v, ldv, WantVectors, WantVectors, SvdIterationLimit(n));
  if (status == TSvdStatus::Aborted) return status;
  for (int32_t i = 0; i < n; ++i) {
    w[i] = TimesPowerOfTwo(w[i], exponent);
    if (!std::isfinite(w[i])) status = TSvdStatus::Overflow;
  }
  // What the steps compute stays finite; a result that is not would be a
  // fault, never a success.
  if (WantVectors && status != TSvdStatus::Overflow && (!AllFinite(a, lda, m, n) || (v && !AllFinite(v, ldv, n, n))))
    status = TSvdStatus::Overflow;
  return status;
}

}  // namespace detail

bool SVDecompose(TMatrix* A, TMatrix* V, std::span<double> W) {
  // Work space that cannot be had: A's error (A, V and W then hold
  // intermediate values, as after an abort).
  return detail::Entry<detail::TCallWatch>(
      [A]() -> bool {
        if (A) A->RaiseNoMemory();
        return false;
      },
      [&] {
        if (!A || !V) return false;
        const int32_t m = A->FNRow, n = A->FNCol;
        if (V == A || V->FNCol < n || V->FNRow < n || static_cast<int64_t>(W.size()) < n) return false;
        if (n == 0) return true;
        // A without rows still decomposes (into zeros and V = I): work on one
        // row of zeros that is never stored.
        std::vector<double> scratch;
        double* a = A->FData.get();
        int64_t lda = A->FAllocRows;
        if (m == 0) {
          scratch.assign(n, 0.0);
          a = scratch.data();
          lda = 1;
        }
        const detail::TSvdStatus status =
            detail::SvdOfArray(m, n, a, lda, W.data(), V->FData.get(), V->FAllocRows, true);
        if (status == detail::TSvdStatus::NotFinite) return false;
        if (m > 0) A->Changed();
        V->Changed();
        return status == detail::TSvdStatus::Converged && !detail::StepAborted();
      });
}

}  // namespace qel
