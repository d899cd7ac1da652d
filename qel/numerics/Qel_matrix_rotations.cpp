// The plane rotations of the QR and QL iterations (detail/OwnBlas.h): the log
// that records them, and the kernel that takes rows of a matrix through a
// batch.  Each row takes the rotations independently of the others, so a
// batch goes to a block of rows at a time, which stays in registers while a
// stretch of rotations that share columns passes: a chain (each rotation's
// second column the next one's first, as a sweep's are) reads and writes
// each column once, and up to four chains over the same columns (the
// sweeps that settle one value) go through together, each a column behind
// the one before.  Every element still sees its row's rotations in their
// order, with the same operations (detail/OwnVector.h): the same bits on
// every path.
#include <algorithm>
#include <memory>

#include "qel/numerics/detail/OwnBlas.h"
#include "qel/numerics/detail/OwnVector.h"

namespace qel::detail::own {

namespace {

// Blocks of eight rows taken at once, and the most chains that go through
// together: what each path's registers hold.
template <int W>
struct TRotationShape {
  static constexpr int Blocks = W == 8 ? 2 : 1, Chains = W == 2 || W == 1 ? 2 : 4;
};

template <int W, int B>
struct TRows {
  TLanes<W> v[B];
};

template <int W, int B>
QEL_KERNEL_INLINE TRows<W, B> LoadRows(const double* p) {
  TRows<W, B> r;
  QEL_UNROLL
  for (int b = 0; b < B; ++b) r.v[b] = LoadLanes<W>(p + 8 * b);
  return r;
}
template <int W, int B>
QEL_KERNEL_INLINE void StoreRows(double* p, const TRows<W, B>& r) {
  QEL_UNROLL
  for (int b = 0; b < B; ++b) StoreLanes<W>(p + 8 * b, r.v[b]);
}

// The rotation of x (column J) and z (column I) with cosine and sine cs[0]
// and cs[1].
template <int W, int B>
QEL_KERNEL_INLINE void Rotate(TRows<W, B>& x, TRows<W, B>& z, const double* cs) {
  const double c = cs[0], s = cs[1];
  QEL_UNROLL
  for (int b = 0; b < B; ++b) {
    const TLanes<W> xb = x.v[b], zb = z.v[b];
    x.v[b] = xb * c + zb * s;
    z.v[b] = zb * c - xb * s;
  }
}

// A rotation of a chain: Carried holds its column J, In its column I; then
// In holds J as rotated, which the chain is done with, and Carried I, which
// goes on to the chain's next rotation.
template <int W, int B>
QEL_KERNEL_INLINE void ChainStep(TRows<W, B>& Carried, TRows<W, B>& In, const double* cs) {
  const double c = cs[0], s = cs[1];
  QEL_UNROLL
  for (int b = 0; b < B; ++b) {
    const TLanes<W> x = Carried.v[b], z = In.v[b];
    In.v[b] = x * c + z * s;
    Carried.v[b] = z * c - x * s;
  }
}

// K chains of n >= K rotations each over the columns c_0, c_1, ..., c_n
// (c_j at c0 + j step; rotation j of chain k, cosine and sine at Cs + 2 (k n
// + j), on c_j and c_j+1).  Chain k's rotation j waits for chain k - 1's
// rotation j + 1, the last that touches c_j+1: at step t chain k does its
// rotation t - k.  z[k] carries chain k's column from one rotation to the
// next; x brings c_j+1 from chain k - 1 and leaves with c_j as chain k
// leaves it.
template <int W, int B, int K>
QEL_KERNEL_INLINE void RotateChains(double* c0, int64_t step, const double* Cs, int64_t n) {
  TRows<W, B> z[K], x;
  const auto rotate = [&](int k, int64_t j) QEL_KERNEL_ALWAYS { ChainStep<W, B>(z[k], x, Cs + 2 * (k * n + j)); };
  z[0] = LoadRows<W, B>(c0);
  // Chains 1 .. K - 1 start one after another.
  QEL_UNROLL
  for (int t = 0; t < K - 1; ++t) {
    x = LoadRows<W, B>(c0 + (t + 1) * step);
    QEL_UNROLL
    for (int k = 0; k <= t; ++k) rotate(k, t - k);
    z[t + 1] = x;
  }
  // All K at work: one column in, one out.
  for (int64_t t = K - 1; t < n; ++t) {
    x = LoadRows<W, B>(c0 + (t + 1) * step);
    QEL_UNROLL
    for (int k = 0; k < K; ++k) rotate(k, t - k);
    StoreRows<W, B>(c0 + (t - K + 1) * step, x);
  }
  // Chains 0 .. K - 1 end one after another, chain j leaving c_n.
  QEL_UNROLL
  for (int j = 0; j < K; ++j) {
    x = z[j];
    QEL_UNROLL
    for (int k = j + 1; k < K; ++k) rotate(k, n + j - k);
    StoreRows<W, B>(c0 + (n + j - K + 1) * step, x);
  }
}

template <int W, int B>
QEL_KERNEL_INLINE void RotateBlocks(double* X, int64_t ld, const double* Cs, const TRotationRun* Runs, size_t RunCount) {
  constexpr int KMax = TRotationShape<W>::Chains;
  for (size_t i = 0; i < RunCount; ++i) {
    const TRotationRun& run = Runs[i];
    const double* cs = Cs + 2 * int64_t{run.First};
    double* p = X + int64_t{run.J} * ld;
    if (run.Kind == TRotationRun::Negate) {
      TRows<W, B> x = LoadRows<W, B>(p);
      QEL_UNROLL
      for (int b = 0; b < B; ++b) x.v[b] = -x.v[b];
      StoreRows<W, B>(p, x);
    } else if (run.Kind == TRotationRun::Fan) {
      // Column J stays in registers.
      TRows<W, B> x = LoadRows<W, B>(p);
      for (int64_t k = 0; k < run.Length; ++k) {
        double* q = X + (int64_t{run.I} + k) * ld;
        TRows<W, B> z = LoadRows<W, B>(q);
        Rotate<W, B>(x, z, cs + 2 * k);
        StoreRows<W, B>(q, z);
      }
      StoreRows<W, B>(p, x);
    } else {
      const int64_t n = run.Length, step = int64_t{run.I - run.J} * ld;
      for (int64_t k = 0; k < run.Chains;) {
        const int64_t together = std::min<int64_t>({KMax, run.Chains - k, n});
        const double* first = cs + 2 * k * n;
        if (together == 1) RotateChains<W, B, 1>(p, step, first, n);
        if constexpr (KMax >= 2)
          if (together == 2) RotateChains<W, B, 2>(p, step, first, n);
        if constexpr (KMax >= 3)
          if (together == 3) RotateChains<W, B, 3>(p, step, first, n);
        if constexpr (KMax >= 4)
          if (together == 4) RotateChains<W, B, 4>(p, step, first, n);
        k += together;
      }
    }
  }
}

template <int W>
QEL_KERNEL_INLINE void RotateRowsRun(double* X, int64_t ld, int64_t Rows, const double* Cs, const TRotationRun* Runs, size_t RunCount) {
  constexpr int B = TRotationShape<W>::Blocks;
  int64_t r = 0;
  for (; r + 8 * B <= Rows; r += 8 * B) RotateBlocks<W, B>(X + r, ld, Cs, Runs, RunCount);
  for (; r < Rows; r += 8) RotateBlocks<W, 1>(X + r, ld, Cs, Runs, RunCount);
}

QEL_OWN_PATHS(RotateRows, RotateRowsRun,
              (double* X, int64_t ld, int64_t Rows, const double* Cs, const TRotationRun* Runs, size_t RunCount),
              (X, ld, Rows, Cs, Runs, RunCount))

constexpr int64_t RunDoubles = sizeof(TRotationRun) / sizeof(double);
static_assert(sizeof(TRotationRun) % sizeof(double) == 0 && alignof(TRotationRun) <= alignof(double));

}  // namespace

void TRotationBatch::Apply(double* X, int64_t ld, int64_t First, int64_t Rows) const {
  RotateRows(X + First, ld, Rows, FCs, FRuns, FRunCount);
}

int64_t TRotationLog::SpaceSize(int64_t Batch) { return 2 * Batch * (2 + RunDoubles); }

TRotationLog::TRotationLog(double* Space, int64_t Batch, TFunctionRef<void(const TRotationBatch&)> Apply)
    : FBatch(static_cast<size_t>(Batch)), FApply(Apply) {
  // Each half: the cosines and sines, then the runs.
  const int64_t half = Batch * (2 + RunDoubles);
  for (int h = 0; h < 2; ++h) {
    auto* runs = reinterpret_cast<TRotationRun*>(Space + h * half + 2 * Batch);
    std::uninitialized_default_construct_n(runs, Batch);
    (h == 0 ? FCs : FOtherCs) = Space + h * half;
    (h == 0 ? FRuns : FOtherRuns) = runs;
  }
}

void TRotationLog::Flush() {
  if (FCount == 0) return;
  // Rotations of one column J with the columns after one another join in
  // one fan, chains in a row over the same columns in one run.
  size_t runs = 0;
  for (size_t i = 0; i < FRunCount; ++i) {
    const TRotationRun& run = FRuns[i];
    if (runs > 0) {
      TRotationRun& last = FRuns[runs - 1];
      const bool same = run.Kind == last.Kind && run.J == last.J;
      if (same && run.Kind == TRotationRun::Fan && run.I == last.I + static_cast<int32_t>(last.Length)) {
        last.Length += run.Length;
        continue;
      }
      if (same && run.Kind == TRotationRun::Chain && run.I == last.I && run.Length == last.Length) {
        ++last.Chains;
        continue;
      }
    }
    FRuns[runs++] = run;
  }
  TRotationBatch batch;
  batch.FCs = FCs;
  batch.FCount = FCount;
  batch.FRuns = FRuns;
  batch.FRunCount = runs;
  std::swap(FCs, FOtherCs);
  std::swap(FRuns, FOtherRuns);
  FCount = FRunCount = 0;
  FApply(batch);
}

}  // namespace qel::detail::own
