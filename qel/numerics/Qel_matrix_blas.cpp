// Dense algebra's BLAS and LAPACK calls (detail/Blas.h): the own loops for
// small problems, the private OpenBLAS copy in tiles on the pool for large
// ones.
#include "qel/numerics/detail/Blas.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <new>
#include <optional>
#include <type_traits>
#include <vector>

#include "qel/numerics/detail/Matrix.h"
#include "qel/numerics/detail/OwnBlas.h"
#include "qel/numerics/detail/PrivateBlas.h"

namespace qel::detail {

static_assert(blas::WorkMemoryError == QEL_PBLAS_NO_MEMORY && blas::SizeError == QEL_PBLAS_TOO_LARGE);

namespace {

constexpr uint8_t Own = 1, Blas = 2;

// The lowest address of this thread's stack (0: unknown), found once.
uintptr_t StackLow() {
  thread_local const uintptr_t low = [] {
    const TNoCancel quiet;  // the main thread's comes from /proc/self/maps
    uintptr_t found = 0;
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
      void* addr = nullptr;
      size_t size = 0;
      if (pthread_attr_getstack(&attr, &addr, &size) == 0) found = reinterpret_cast<uintptr_t>(addr);
      pthread_attr_destroy(&attr);
    }
    return found;
  }();
  return low;
}

// Held around every call into the copy, on the thread that makes it: it
// reserves the work buffer the copy packs its operands into, so that a
// buffer that cannot be had (an address-space limit) fails the call before
// it starts, as std::bad_alloc, and so does a stack too small for the
// copy's kernels.  Callers beyond the most buffers the bridge keeps wait for
// one (private_blas/Bridge.c).
class TInCopy : TBlasBuffer {
 public:
  TInCopy() : TBlasBuffer((CheckStack(), false)) {}

 private:
  static void CheckStack() {
    const uintptr_t low = StackLow(), here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    if (low != 0 && here > low && here - low < CopyStackBytes) throw std::bad_alloc();
  }
};

// A size or stride for the copy's 32-bit integers; one they cannot hold is
// refused (a std::bad_alloc, as work the library cannot take on), never
// narrowed.
bool Fits(int64_t x) { return x >= INT_MIN && x <= INT_MAX; }
int I(int64_t x) {
  if (!Fits(x)) throw std::bad_array_new_length();
  return static_cast<int>(x);
}

// The blocking of the copy's dgemm and its routines (qel_pblas_gemm_*),
// read once; Known false where the copy has none for this processor, or
// one whose blocks the cuts below do not follow.
struct TCopyBlocking {
  bool Known = false;
  int64_t P = 0, Q = 0, R = 0, UnrollM = 0, UnrollN = 0;
  // The terms of dgemm's block of them that starts at term ls of k.
  int64_t Depth(int64_t k, int64_t ls) const {
    int64_t d = k - ls;
    if (d >= 2 * Q) return Q;
    if (d > Q) d = (d / 2 + UnrollM - 1) / UnrollM * UnrollM;
    return d;
  }
  // The rows of dgemm's first block of rows: its kernel takes that
  // block's columns in chunks, the other blocks' all at once (the AVX-512
  // kernels round the rows past the last multiple of 16 by the chunk).
  int64_t FirstRows(int64_t m) const {
    if (m >= 2 * P) return P;
    if (m > P) return (m / 2 + UnrollM - 1) / UnrollM * UnrollM;
    return m;
  }
  // The chunk of the first block's columns at a column Left columns before n.
  int64_t Chunk(int64_t Left) const { return Left >= 3 * UnrollN ? 3 * UnrollN : Left > UnrollN ? UnrollN : Left; }
};

// Pieces of a product cut at rows that are multiples of RowUnit and at
// columns that are multiples of ColUnit compute as one dgemm call: the
// kernels take rows in groups of at most 16 and columns in groups and
// chunks that divide 24.
constexpr int64_t RowUnit = 16, ColUnit = 24;

const TCopyBlocking& CopyBlocking() {
  static const TCopyBlocking blocking = [] {
    TCopyBlocking b;
    b.Known = qel_pblas_gemm_blocking(&b.P, &b.Q, &b.R, &b.UnrollM, &b.UnrollN) != 0 && RowUnit % b.UnrollM == 0 &&
              ColUnit % (3 * b.UnrollN) == 0;
    return b;
  }();
  return blocking;
}

}  // namespace

TArithmetic::TArithmetic(double Work) : FSaved(CallContext().Arithmetic) {
  if (FSaved == 0) CallContext().Arithmetic = Work <= SmallWork ? Own : Blas;
}

TArithmetic::~TArithmetic() { CallContext().Arithmetic = FSaved; }

bool OwnArithmetic(double Work) {
  const uint8_t decided = CallContext().Arithmetic;
  return decided == 0 ? Work <= SmallWork : decided == Own;
}

const char* BlasCoreName() { return qel_pblas_corename(); }

bool SharedPackingProducts() { return CopyBlocking().Known; }

TBlasBuffers BlasBuffers() {
  int mapped = 0, busy = 0, waiting = 0, cap = 0, keep = 0;
  long strays = 0;
  qel_pblas_buffers(&mapped, &busy, &waiting, &cap, &keep, &strays);
  return {mapped, busy, waiting, cap, keep, strays};
}

void ReleaseIdleBlasBuffers() { qel_pblas_release_idle(); }

TBlasBuffer::TBlasBuffer(bool Helper) : FHeld(Helper ? qel_pblas_try_enter() != 0 : qel_pblas_enter() != 0) {
  if (!FHeld && !Helper) throw std::bad_alloc();
}

TBlasBuffer::~TBlasBuffer() {
  if (FHeld) qel_pblas_leave();
}

void SetBlasCopyHook(void (*Hook)(int32_t Where)) {
  static_assert(std::is_same_v<int32_t, int>);
  qel_pblas_set_hook(Hook);
}

namespace blas {

namespace {

// Trsm and Trmm: the columns of B (left) or its rows (right) are
// independent, and go in tiles.
void Triangular(bool Solve, char Side, char Uplo, bool TransA, char Diag, int64_t m, int64_t n, double alpha,
                const double* A, int64_t lda, double* B, int64_t ldb) {
  if (m <= 0 || n <= 0) return;
  const bool left = Side == 'L' || Side == 'l';
  const int64_t order = left ? m : n, across = left ? n : m;
  const double work = static_cast<double>(order) * order * across;
  if (OwnArithmetic(work)) {
    (Solve ? own::Trsm : own::Trmm)(Side, Uplo, TransA, Diag, m, n, alpha, A, lda, B, ldb);
    return;
  }
  const int32_t pieces = Pieces(across, work, 32);
  RunTiles(pieces, work, [&](int32_t t) {
    const int64_t p0 = PieceEdge(across, pieces, t), p1 = PieceEdge(across, pieces, t + 1);
    if (p1 <= p0) return;
    const TInCopy in;
    (Solve ? qel_pblas_dtrsm : qel_pblas_dtrmm)(Side, Uplo, TransA, Diag, I(left ? m : p1 - p0),
                                                 I(left ? p1 - p0 : n), alpha, A, I(lda), left ? B + p0 * ldb : B + p0,
                                                 I(ldb));
  });
}

}  // namespace

namespace {

// A piece of a product inside the copy, as a call of its dgemm is there:
// its work buffer reserved and taken.
class TInKernels : TInCopy {
 public:
  TInKernels() : FBuffer(qel_pblas_gemm_begin()) {}
  ~TInKernels() { qel_pblas_gemm_end(FBuffer); }
  TInKernels(const TInKernels&) = delete;
  TInKernels& operator=(const TInKernels&) = delete;

 private:
  void* FBuffer;
};

// What the pieces pack at most at once (32 MB): the terms of a larger
// product go in groups of dgemm's depth blocks.
constexpr int64_t SharedPackDoubles = int64_t{1} << 22;

// C := alpha op(A) op(B) + beta C with every operand packed once for all
// pieces: each depth block of op(A) and op(B) is packed in parts on the
// pool, then rectangles of C (about one for each of Threads threads) take
// the kernel, each on its own rows and columns; every element takes dgemm's
// blocks and kernel calls, so the product has the bits of one call.
void SharedPackingGemm(bool TransA, bool TransB, int64_t m, int64_t n, int64_t k, double alpha, const double* A,
                       int64_t lda, const double* B, int64_t ldb, double beta, double* C, int64_t ldc, int32_t Threads,
                       double Flops) {
  const TCopyBlocking& cb = CopyBlocking();
  // Rectangles: bands of rows by slices of columns, no more than Threads,
  // the largest as small as it gets (rather more bands: they share B).
  const int64_t rowUnits = (m + RowUnit - 1) / RowUnit, colUnits = (n + ColUnit - 1) / ColUnit;
  int64_t bands = 1, slices = 1, best = rowUnits * colUnits;
  for (int64_t b = 1; b <= std::min<int64_t>(Threads, rowUnits); ++b) {
    const int64_t s = std::min<int64_t>(Threads / b, colUnits);
    const int64_t largest = (rowUnits + b - 1) / b * ((colUnits + s - 1) / s);
    if (largest <= best) best = largest, bands = b, slices = s;
  }
  auto rowEdge = [&](int64_t i) { return i == bands ? m : RowUnit * (rowUnits * i / bands); };
  auto colEdge = [&](int64_t j) { return j == slices ? n : ColUnit * (colUnits * j / slices); };
  const int64_t first = cb.FirstRows(m);
  // Packed: per depth block, op(A)'s m rows, then op(B)'s n columns.
  auto packedSize = [&](int64_t d) { return (m * d + 7) / 8 * 8 + (n * d + 7) / 8 * 8; };
  int64_t most = 0, all = 0;
  for (int64_t ls = 0, d; ls < k; ls += d) {
    const int64_t size = packedSize(d = cb.Depth(k, ls));
    most = std::max(most, size);
    all += size;
  }
  TScratch store(static_cast<size_t>(std::max(most, std::min(all, SharedPackDoubles)) + 8));
  double* packed = reinterpret_cast<double*>((reinterpret_cast<uintptr_t>(store.data()) + 63) & ~uintptr_t{63});
  const TKeepHelpersAwake awake;
  // Parts of the packing: rows of op(A) and columns of op(B) of a depth block.
  constexpr int64_t PackRows = 256, PackCols = 240;
  struct TBlock {
    int64_t ls, d, At, Bt;
  };
  std::vector<TBlock> group;
  for (int64_t ls = 0; ls < k;) {
    group.clear();
    int64_t used = 0;
    for (int64_t d; ls < k && (group.empty() || used + packedSize(cb.Depth(k, ls)) <= SharedPackDoubles); ls += d) {
      d = cb.Depth(k, ls);
      group.push_back({ls, d, used, used + (m * d + 7) / 8 * 8});
      used += packedSize(d);
    }
    const bool firstGroup = group.front().ls == 0;
    const int64_t aParts = (m + PackRows - 1) / PackRows, bParts = (n + PackCols - 1) / PackCols;
    const int64_t parts = static_cast<int64_t>(group.size()) * (aParts + bParts);
    const auto packers = static_cast<int32_t>(std::min<int64_t>(parts, 2 * static_cast<int64_t>(Threads)));
    RunTiles(packers, Flops, [&](int32_t t) {
      const TInKernels in;
      for (int64_t p = parts * t / packers; p < parts * (t + 1) / packers; ++p) {
        const TBlock& g = group[static_cast<size_t>(p / (aParts + bParts))];
        const int64_t q = p % (aParts + bParts);
        if (q < aParts) {
          const int64_t r0 = q * PackRows, rows = std::min(PackRows, m - r0);
          qel_pblas_gemm_pack_a(TransA, g.d, rows, TransA ? A + r0 * lda + g.ls : A + g.ls * lda + r0, lda,
                                packed + g.At + r0 * g.d);
        } else {
          const int64_t c0 = (q - aParts) * PackCols, cols = std::min(PackCols, n - c0);
          qel_pblas_gemm_pack_b(TransB, g.d, cols, TransB ? B + g.ls * ldb + c0 : B + c0 * ldb + g.ls, ldb,
                                packed + g.Bt + c0 * g.d);
        }
      }
    });
    RunTiles(static_cast<int32_t>(bands * slices), Flops, [&](int32_t t) {
      const int64_t r0 = rowEdge(t / slices), r1 = rowEdge(t / slices + 1);
      const int64_t c0 = colEdge(t % slices), c1 = colEdge(t % slices + 1);
      if (r1 <= r0 || c1 <= c0) return;
      const TInKernels in;
      if (firstGroup && beta != 1) qel_pblas_gemm_scale(r1 - r0, c1 - c0, beta, C + c0 * ldc + r0, ldc);
      for (const TBlock& g : group) {
        const double *a = packed + g.At, *b = packed + g.Bt;
        const int64_t split = std::clamp(first, r0, r1);
        for (int64_t j = c0, w; j < c1 && split > r0; j += w) {
          w = cb.Chunk(n - j);
          qel_pblas_gemm_kernel(split - r0, w, g.d, alpha, a + r0 * g.d, b + j * g.d, C + j * ldc + r0, ldc);
        }
        if (r1 > split)
          qel_pblas_gemm_kernel(r1 - split, c1 - c0, g.d, alpha, a + split * g.d, b + c0 * g.d, C + c0 * ldc + split,
                                ldc);
      }
    });
  }
}

}  // namespace

void Gemm(bool TransA, bool TransB, int64_t m, int64_t n, int64_t k, double alpha, const double* A, int64_t lda,
          const double* B, int64_t ldb, double beta, double* C, int64_t ldc) {
  if (m <= 0 || n <= 0) return;
  const double work = static_cast<double>(m) * n * k;
  if (OwnArithmetic(work)) {
    own::Gemm(TransA, TransB, m, n, k, alpha, A, lda, B, ldb, beta, C, ldc);
    return;
  }
  const double flops = 2 * work;
  for (const int64_t size : {m, n, k, lda, ldb, ldc}) I(size);
  // Where the copy's routines are known, the product goes in pieces that
  // share one packing of each operand (as many as the call gets threads;
  // one dgemm call on one thread), the bits of that call on every thread
  // count.  A product of at most SmallWork stays one call: the AVX-512
  // kernels hand a product of up to 1e6 multiply-adds to other loops, and
  // those of more than R columns restart their chunks at R.
  const TCopyBlocking& cb = CopyBlocking();
  if (cb.Known && work > SmallWork && alpha != 0 && n <= cb.R) {
    if (const int32_t threads = ThreadsForWork(flops); threads > 1) {
      SharedPackingGemm(TransA, TransB, m, n, k, alpha, A, lda, B, ldb, beta, C, ldc, threads, flops);
      return;
    }
  }
  // Elsewhere strips of C's columns, as many as the call gets threads, each
  // with all m rows: OpenBLAS blocks k by k alone and the rows by m alone,
  // and its kernels take columns in blocks of at most 12 from a call's
  // first column, so strips that start at multiples of 24 compute every
  // element as one call for the whole does, the last strip ending in the
  // whole's remainder.  Each strip packs its part of B once and all of A.
  // A strip does more than SmallWork, beyond the 1e6 up to which the
  // AVX-512 kernels hand a product to other loops.
  const int64_t units = n / ColUnit;
  const auto least = static_cast<int64_t>(SmallWork / (static_cast<double>(m) * k) / ColUnit) + 1;
  const auto strips = static_cast<int32_t>(std::clamp<int64_t>(units / least, 1, ThreadsForWork(flops)));
  if (strips == 1) {
    const TInCopy in;
    qel_pblas_dgemm(TransA, TransB, I(m), I(n), I(k), alpha, A, I(lda), B, I(ldb), beta, C, I(ldc));
    return;
  }
  RunTiles(strips, flops, [&](int32_t t) {
    const int64_t c0 = ColUnit * (units * t / strips), c1 = t + 1 == strips ? n : ColUnit * (units * (t + 1) / strips);
    const TInCopy in;
    qel_pblas_dgemm(TransA, TransB, I(m), I(c1 - c0), I(k), alpha, A, I(lda), TransB ? B + c0 : B + c0 * ldb, I(ldb),
                    beta, C + c0 * ldc, I(ldc));
  });
}

void Trsm(char Side, char Uplo, bool TransA, char Diag, int64_t m, int64_t n, double alpha, const double* A,
          int64_t lda, double* B, int64_t ldb) {
  Triangular(true, Side, Uplo, TransA, Diag, m, n, alpha, A, lda, B, ldb);
}

void Trmm(char Side, char Uplo, bool TransA, char Diag, int64_t m, int64_t n, double alpha, const double* A,
          int64_t lda, double* B, int64_t ldb) {
  Triangular(false, Side, Uplo, TransA, Diag, m, n, alpha, A, lda, B, ldb);
}

void Syrk(char Uplo, bool Trans, int64_t n, int64_t k, double alpha, const double* A, int64_t lda, double beta,
          double* C, int64_t ldc) {
  if (n <= 0) return;
  const double work = static_cast<double>(n) * n * k;
  if (OwnArithmetic(work)) {
    own::Syrk(Uplo, Trans, n, k, alpha, A, lda, beta, C, ldc);
    return;
  }
  // Panels of columns of C: the triangle on the diagonal by syrk, the rest
  // of the panel's part of the triangle by a product.
  const bool lower = !(Uplo == 'U' || Uplo == 'u');
  const int32_t panels = Pieces(n, work, 32);
  // Row r (Trans: column r) of op(A).
  auto row = [&](int64_t r) { return Trans ? A + r * lda : A + r; };
  RunTiles(panels, work, [&](int32_t t) {
    const int64_t j0 = PieceEdge(n, panels, t), j1 = PieceEdge(n, panels, t + 1);
    if (j1 <= j0) return;
    const TInCopy in;
    qel_pblas_dsyrk(Uplo, Trans, I(j1 - j0), I(k), alpha, row(j0), I(lda), beta, C + j0 * ldc + j0, I(ldc));
    const int64_t r0 = lower ? j1 : 0, r1 = lower ? n : j0;
    if (r1 > r0)
      qel_pblas_dgemm(Trans, !Trans, I(r1 - r0), I(j1 - j0), I(k), alpha, row(r0), I(lda), row(j0), I(lda), beta,
                      C + j0 * ldc + r0, I(ldc));
  });
}

void Gemv(bool Trans, int64_t m, int64_t n, double alpha, const double* A, int64_t lda, const double* x,
          int64_t incx, double beta, double* y, int64_t incy) {
  if (OwnArithmetic(static_cast<double>(m) * n)) {
    own::Gemv(Trans, m, n, alpha, A, lda, x, incx, beta, y, incy);
    return;
  }
  const TInCopy in;
  qel_pblas_dgemv(Trans, I(m), I(n), alpha, A, I(lda), x, I(incx), beta, y, I(incy));
}

void Ger(int64_t m, int64_t n, double alpha, const double* x, int64_t incx, const double* y, int64_t incy, double* A,
         int64_t lda) {
  if (OwnArithmetic(static_cast<double>(m) * n)) {
    own::Ger(m, n, alpha, x, incx, y, incy, A, lda);
    return;
  }
  const TInCopy in;
  qel_pblas_dger(I(m), I(n), alpha, x, I(incx), y, I(incy), A, I(lda));
}

void Trsv(char Uplo, bool TransA, char Diag, int64_t n, const double* A, int64_t lda, double* x, int64_t incx) {
  if (OwnArithmetic(static_cast<double>(n) * n)) {
    own::Trsv(Uplo, TransA, Diag, n, A, lda, x, incx);
    return;
  }
  const TInCopy in;
  qel_pblas_dtrsv(Uplo, TransA, Diag, I(n), A, I(lda), x, I(incx));
}

void Trmv(char Uplo, bool TransA, char Diag, int64_t n, const double* A, int64_t lda, double* x, int64_t incx) {
  if (OwnArithmetic(static_cast<double>(n) * n)) {
    own::Trmv(Uplo, TransA, Diag, n, A, lda, x, incx);
    return;
  }
  const TInCopy in;
  qel_pblas_dtrmv(Uplo, TransA, Diag, I(n), A, I(lda), x, I(incx));
}

double Nrm2(int64_t n, const double* x, int64_t incx) {
  if (OwnArithmetic(static_cast<double>(n))) return own::Nrm2(n, x, incx);
  const TInCopy in;
  return qel_pblas_dnrm2(I(n), x, I(incx));
}

void Scal(int64_t n, double alpha, double* x, int64_t incx) {
  if (OwnArithmetic(static_cast<double>(n))) {
    own::Scal(n, alpha, x, incx);
    return;
  }
  const TInCopy in;
  qel_pblas_dscal(I(n), alpha, x, I(incx));
}

namespace {

// Householder reflectors in blocks of this many (the compact WY form).
constexpr int64_t ReflectorBlock = 32;

// The T factor of each block of the k reflectors of Geqrf in A: block b's
// jb x jb factor at Ts + b * ReflectorBlock^2 (leading dimension
// ReflectorBlock), the blocks in tiles.
std::vector<double> BlockFactors(int64_t m, int64_t k, const double* A, int64_t lda, const double* tau) {
  const int32_t blocks = static_cast<int32_t>((k + ReflectorBlock - 1) / ReflectorBlock);
  std::vector<double> Ts(static_cast<size_t>(blocks * ReflectorBlock * ReflectorBlock));
  RunTiles(blocks, static_cast<double>(m) * k * ReflectorBlock, [&](int32_t b) {
    const int64_t j = b * ReflectorBlock, jb = std::min(ReflectorBlock, k - j);
    const TInCopy in;
    qel_pblas_dlarft(I(m - j), I(jb), A + j * lda + j, I(lda), tau + j,
                     Ts.data() + static_cast<int64_t>(b) * ReflectorBlock * ReflectorBlock, I(ReflectorBlock));
  });
  return Ts;
}

}  // namespace

int32_t Geqrf(int64_t m, int64_t n, double* A, int64_t lda, double* tau) {
  if (m <= 0 || n <= 0) return 0;
  if (OwnArithmetic(static_cast<double>(m) * n * n)) return own::Geqrf(m, n, A, lda, tau);
  if (!Fits(m) || !Fits(n) || !Fits(lda)) return SizeError;
  // As LAPACK's dgeqrf, block by block of columns: the block's reflectors
  // and their block factor on this thread (recursively, as dgeqrt3 forms
  // them), then the columns right of it take them (H^T C) in strips on the
  // pool, one call a block.
  const TKeepHelpersAwake awake;
  const int64_t k = std::min(m, n);
  std::vector<double> T(static_cast<size_t>(ReflectorBlock * ReflectorBlock));
  std::atomic<int32_t> info{0};
  for (int64_t j = 0; j < k; j += ReflectorBlock) {
    const int64_t jb = std::min(ReflectorBlock, k - j);
    double* panel = A + j * lda + j;
    {
      const TInCopy in;
      if (const int r = qel_pblas_dgeqrt3(I(m - j), I(jb), panel, I(lda), T.data(), I(ReflectorBlock)); r != 0)
        return r;
    }
    for (int64_t i = 0; i < jb; ++i) tau[j + i] = T[static_cast<size_t>(i * ReflectorBlock + i)];
    const int64_t w = n - j - jb;
    if (w <= 0) continue;
    const double flops = 4.0 * (m - j) * jb * w;
    const int32_t pieces = Pieces(w, flops, 32);
    RunTiles(pieces, flops, [&](int32_t t) {
      const int64_t c0 = PieceEdge(w, pieces, t), c1 = PieceEdge(w, pieces, t + 1);
      if (c1 <= c0) return;
      const TInCopy in;
      if (const int r = qel_pblas_dlarfb(1, I(m - j), I(c1 - c0), I(jb), panel, I(lda), T.data(), I(ReflectorBlock),
                                         panel + (jb + c0) * lda, I(lda));
          r != 0)
        info.store(r);
    });
    if (info.load() != 0) return info.load();
  }
  return 0;
}

int32_t OrmqrLeft(int64_t m, int64_t n, int64_t k, const double* A, int64_t lda, const double* tau, double* C,
                  int64_t ldc) {
  if (m <= 0 || n <= 0) return 0;
  const double work = static_cast<double>(m) * n * k;
  if (OwnArithmetic(work)) return own::OrmqrLeft(m, n, k, A, lda, tau, C, ldc);
  if (!Fits(m) || !Fits(n) || !Fits(k) || !Fits(lda) || !Fits(ldc)) return SizeError;
  // Q C = H(0) H(1) ... C: the blocks' factors once, then each strip of C's
  // columns takes every block, the last first, in one call.
  const std::vector<double> Ts = BlockFactors(m, k, A, lda, tau);
  const int32_t blocks = static_cast<int32_t>((k + ReflectorBlock - 1) / ReflectorBlock);
  const int32_t pieces = Pieces(n, 4 * work, 16);
  std::atomic<int32_t> info{0};
  RunTiles(pieces, 4 * work, [&](int32_t t) {
    const int64_t c0 = PieceEdge(n, pieces, t), c1 = PieceEdge(n, pieces, t + 1);
    if (c1 <= c0) return;
    for (int32_t b = blocks - 1; b >= 0; --b) {
      const int64_t j = b * ReflectorBlock, jb = std::min(ReflectorBlock, k - j);
      const TInCopy in;
      if (const int r = qel_pblas_dlarfb(0, I(m - j), I(c1 - c0), I(jb), A + j * lda + j, I(lda),
                                         Ts.data() + static_cast<int64_t>(b) * ReflectorBlock * ReflectorBlock,
                                         I(ReflectorBlock), C + c0 * ldc + j, I(ldc));
          r != 0) {
        info.store(r);
        return;
      }
    }
  });
  return info.load();
}

namespace {

// Q := H(0) H(1) ... H(k - 1) for Geqrf's k reflectors of the m x m Q (the
// identity first): as OrmqrLeft on the identity, but a strip of Q's columns
// takes only the blocks of reflectors left of its last column (the others
// meet only zeros there), 4/3 m^3 flops instead of 2 m^3.
int32_t AccumulateQ(int64_t m, int64_t k, const double* A, int64_t lda, const double* tau, double* Q, int64_t ldq) {
  for (int64_t c = 0; c < m; ++c) {
    std::fill(Q + c * ldq, Q + c * ldq + m, 0.0);
    Q[c * ldq + c] = 1;
  }
  if (m <= 0 || k <= 0) return 0;
  const double work = 4.0 / 3 * static_cast<double>(m) * m * m;
  const std::vector<double> Ts = BlockFactors(m, k, A, lda, tau);
  const int32_t blocks = static_cast<int32_t>((k + ReflectorBlock - 1) / ReflectorBlock);
  const int32_t pieces = Pieces(m, work, 16);
  std::atomic<int32_t> info{0};
  RunTiles(pieces, work, [&](int32_t t) {
    const int64_t c0 = PieceEdge(m, pieces, t), c1 = PieceEdge(m, pieces, t + 1);
    if (c1 <= c0) return;
    for (int32_t b = blocks - 1; b >= 0; --b) {
      const int64_t j = b * ReflectorBlock, jb = std::min(ReflectorBlock, k - j);
      if (j >= c1) continue;
      const TInCopy in;
      if (const int r = qel_pblas_dlarfb(0, I(m - j), I(c1 - c0), I(jb), A + j * lda + j, I(lda),
                                         Ts.data() + static_cast<int64_t>(b) * ReflectorBlock * ReflectorBlock,
                                         I(ReflectorBlock), Q + c0 * ldq + j, I(ldq));
          r != 0) {
        info.store(r);
        return;
      }
    }
  });
  return info.load();
}

// Syevd on the BLAS: own::Syevd's scaling, the copy's blocked dsytrd for the
// reduction (on this thread: half its work is products of the matrix with a
// vector, bound by memory), then up to QlLargest the own loops' QL iteration
// on Q = the reflectors accumulated (AccumulateQ), its rotations applied in
// strips of rows on the pool, beyond that dstedc (divide and conquer, on this
// thread) with the reflectors applied to its eigenvectors (OrmqrLeft).  The
// QL iteration's scalar steps grow as n^2 and its rotations as n^3 without
// the products of the divide and conquer: ahead on every thread count up to
// a few hundred, twice as slow on one thread at 1000.  Rows are
// rotated independently of each other, so the cut gives the same bits on
// every thread count.
constexpr int64_t QlLargest = 400;

int32_t SyevdOnTheCopy(char Uplo, int64_t n, double* A, int64_t lda, double* w) {
  int exponent;
  if (!own::ScaledLowerTriangle(Uplo, n, A, lda, A, lda, exponent)) return 1;
  // Q's rows padded to whole strips of 8 (own::TRotationBatch).
  const int64_t ldq = (n + 7) / 8 * 8;
  TScratch work(static_cast<size_t>(ldq * n + 3 * n));
  double* Q = work.data();
  double *d = Q + ldq * n, *e = d + n, *tau = e + n;
  {
    const TInCopy in;
    if (const int r = qel_pblas_dsytrd('L', I(n), A, I(lda), d, e, tau); r != 0) return r;
  }
  e[n - 1] = 0;
  // Below the subdiagonal dsytrd leaves the reflectors of the trailing n - 1
  // rows as Geqrf does: Q = diag(1, H(0) ... H(n - 2)).
  if (n > QlLargest) {
    {
      const TInCopy in;
      if (const int r = qel_pblas_dstedc(I(n), d, e, Q, I(ldq)); r != 0) return r;
    }
    if (const int32_t r = OrmqrLeft(n - 1, n, n - 1, A + 1, lda, tau, Q + 1, ldq); r != 0) return r;
  } else {
    std::fill(Q, Q + ldq * n, 0.0);
    Q[0] = 1;
    if (const int32_t r = AccumulateQ(n - 1, n - 1, A + 1, lda, tau, Q + ldq + 1, ldq); r != 0) return r;
    const TKeepHelpersAwake awake;
    // Strips of at least 32 rows, as many as 64: a strip packs nothing
    // again, it only reads the batch's cosines and sines.  Each batch goes
    // on on the helpers while the iteration records the next (the caller
    // joins in when it hands that over), so that the iteration's own steps
    // are no longer waited for on every thread.
    const int32_t pieces = Pieces(ldq, 64 * TileFlops, 32);
    std::optional<TTilesInBackground> applying;
    const int32_t failed = own::TridiagonalQl(n, d, e, [&](const own::TRotationBatch& batch) {
      if (applying) applying->Wait();
      applying.reset();
      if (batch.Rotations() == 0) return;
      const double flops = 6.0 * static_cast<double>(batch.Rotations()) * static_cast<double>(ldq);
      applying.emplace(pieces, flops, [=](int32_t t) {
        const int64_t r0 = PieceEdge(ldq, pieces, t), r1 = PieceEdge(ldq, pieces, t + 1);
        if (r1 > r0) batch.Apply(Q, ldq, r0, r1 - r0);
      });
    });
    if (failed != 0) return failed;
    own::SortEigenpairs(n, d, Q, ldq);
  }
  for (int64_t i = 0; i < n; ++i) w[i] = TimesPowerOfTwo(d[i], exponent);
  for (int64_t c = 0; c < n; ++c) std::copy(Q + c * ldq, Q + c * ldq + n, A + c * lda);
  return 0;
}

}  // namespace

int32_t Syevd(char Uplo, int64_t n, double* A, int64_t lda, double* w) {
  if (n <= 0) return 0;
  // One decision for every step (Q's products included).
  const double work = static_cast<double>(n) * n * n;
  const TArithmetic decided(work);
  const bool own = OwnArithmetic(work);
  int64_t lwork = 0, liwork = 0;
  if (!own && (!Fits(n) || !Fits(lda) || !qel_pblas_dstedc_work(I(n), &lwork, &liwork))) return SizeError;
  try {
    return own ? own::Syevd(Uplo, n, A, lda, w) : SyevdOnTheCopy(Uplo, n, A, lda, w);
  } catch (const std::bad_alloc&) {
    return WorkMemoryError;
  }
}

}  // namespace blas

}  // namespace qel::detail
