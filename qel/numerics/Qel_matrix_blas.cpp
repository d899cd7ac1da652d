// The BLAS and LAPACK policy of detail/Blas.h: the one-thread scope, the
// crew that runs tiles of large level-3 calls, and the tiled calls.
#include "qel/numerics/detail/Blas.h"

#include <pthread.h>
#include <sched.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <new>
#include <vector>

#include <cblas.h>
#include <lapacke.h>

#include "qel/numerics/detail/WorkerPool.h"

namespace qel::detail {

static_assert(blas::WorkMemoryError == LAPACK_WORK_MEMORY_ERROR);

// ---- the one-thread scope ------------------------------------------------------------

namespace {

std::mutex ScopeLock;
int ScopeHolders = 0;          // threads holding a scope (under ScopeLock)
int ApplicationThreads = 1;    // the count saved by the first holder
thread_local int ScopeDepth = 0;
thread_local bool OnWorker = false;

}  // namespace

TBlasScope::TBlasScope() {
  const bool outer = ScopeDepth++ == 0;
  if (!outer && openblas_get_num_threads() == 1) return;
  const std::lock_guard lock(ScopeLock);
  const int now = std::max(openblas_get_num_threads(), 1);
  if (outer && ScopeHolders++ == 0) {
    ApplicationThreads = now;
  } else if (now != 1) {
    // Set by the application during a call (from a progress hook, or on
    // another thread): it keeps it afterwards, and the call goes on on one.
    ApplicationThreads = now;
  }
  if (now != 1) openblas_set_num_threads(1);
}

TBlasScope::~TBlasScope() {
  if (--ScopeDepth > 0) return;
  const std::lock_guard lock(ScopeLock);
  // An application that set a count of its own meanwhile keeps it.
  if (--ScopeHolders == 0 && ApplicationThreads != 1 && openblas_get_num_threads() == 1)
    openblas_set_num_threads(ApplicationThreads);
}

TWorkerThreadMark::TWorkerThreadMark() : FWas(OnWorker) { OnWorker = true; }
TWorkerThreadMark::~TWorkerThreadMark() { OnWorker = FWas; }

namespace {

// The processors the calling thread may run on.
int32_t AllowedProcessors() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) != 0) return ProcessorCount();
  return std::max(CPU_COUNT(&set), 1);
}

}  // namespace

int32_t BlasThreads() {
  if (OnWorker) return 1;
  int32_t app;
  {
    const std::lock_guard lock(ScopeLock);
    app = ScopeHolders > 0 ? ApplicationThreads : std::max(openblas_get_num_threads(), 1);
  }
  return std::max(1, std::min({app, ProcessorCount(), AllowedProcessors()}));
}

// ---- the crew ---------------------------------------------------------------------------

namespace {

// Threads that sleep on a condition variable between calls.  One call is
// served at a time; the caller takes tiles itself, so a call never waits
// for a thread to wake up before work starts.
class TCrew {
 public:
  static TCrew& Get() {
    // Never destroyed: its threads may still sleep when the process exits.
    static TCrew* crew = [] {
      // A child of fork has none of the threads: it starts afresh (the old
      // object's locks may be held by threads that do not exist there).
      pthread_atfork(nullptr, nullptr, [] { new (&Get()) TCrew; });
      return new TCrew;
    }();
    return *crew;
  }

  void Run(int32_t Tiles, int32_t Threads, const std::function<void(int32_t)>& Work) {
    std::unique_lock<std::mutex> serving(FServing, std::try_to_lock);
    const int32_t helpers = std::min(Threads, Tiles) - 1;
    if (!serving.owns_lock() || helpers <= 0 || !Grow(helpers)) {
      for (int32_t t = 0; t < Tiles; ++t) Work(t);
      return;
    }
    {
      const std::lock_guard lock(FLock);
      FWork = &Work;
      FTiles = Tiles;
      FNext.store(0);
      FDone.store(0);
      FSeats = helpers;
      ++FGeneration;
    }
    for (int32_t i = 0; i < helpers; ++i) FWake.notify_one();
    TakeTiles(Work, Tiles);
    // The tiles helpers still run end soon: wait for them awake a little
    // (a thread that sleeps may wake late on a virtual machine whose idle
    // processors halt), then asleep.
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(100);
    for (int32_t i = 0; FDone.load(std::memory_order_acquire) < Tiles; ++i) {
      if (i % 64 == 63 && std::chrono::steady_clock::now() > until) break;
      CpuRelax();
    }
    std::unique_lock<std::mutex> lock(FLock);
    // Every tile done and no helper still inside this call.
    FAllDone.wait(lock, [&] { return FDone.load() == FTiles && FInside == 0; });
    FWork = nullptr;
    FSeats = 0;
  }

 private:
  TCrew() = default;

  static void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  }

  void TakeTiles(const std::function<void(int32_t)>& Work, int32_t Tiles) {
    const TWorkerThreadMark mark;
    for (int32_t t; (t = FNext.fetch_add(1)) < Tiles;) {
      Work(t);
      FDone.fetch_add(1, std::memory_order_release);
    }
  }

  // At least Count threads; false when the system gives none.
  bool Grow(int32_t Count) {
    while (static_cast<int32_t>(FThreads) < Count) {
      pthread_attr_t attr;
      if (pthread_attr_init(&attr) != 0) break;
      pthread_attr_setstacksize(&attr, size_t{1} << 20);
      // Threads of the whole process, whoever starts them.
      cpu_set_t all;
      if (sched_getaffinity(getpid(), sizeof all, &all) == 0) pthread_attr_setaffinity_np(&attr, sizeof all, &all);
      pthread_t handle;
      const bool ok = pthread_create(&handle, &attr, Entry, this) == 0;
      pthread_attr_destroy(&attr);
      if (!ok) break;
      pthread_detach(handle);
      ++FThreads;
    }
    return FThreads > 0;
  }

  static void* Entry(void* Self) {
    static_cast<TCrew*>(Self)->Serve();
    return nullptr;
  }

  void Serve() {
    uint64_t seen = 0;
    std::unique_lock<std::mutex> lock(FLock);
    for (;;) {
      FWake.wait(lock, [&] { return FWork && FGeneration != seen && FSeats > 0; });
      seen = FGeneration;
      // Woken late, with every tile taken: the call need not wait for us.
      if (FNext.load() >= FTiles) continue;
      --FSeats;
      ++FInside;
      const std::function<void(int32_t)>& work = *FWork;
      const int32_t tiles = FTiles;
      lock.unlock();
      TakeTiles(work, tiles);
      lock.lock();
      if (--FInside == 0 && FDone.load() == FTiles) FAllDone.notify_one();
    }
  }

  std::mutex FServing;  // held by the call being served
  std::mutex FLock;     // guards what follows
  std::condition_variable FWake, FAllDone;
  const std::function<void(int32_t)>* FWork = nullptr;
  int32_t FTiles = 0, FSeats = 0, FInside = 0;
  uint64_t FGeneration = 0;
  std::atomic<int32_t> FNext{0}, FDone{0};  // the next tile to take; tiles done
  size_t FThreads = 0;  // started (only the serving caller starts more)
};

}  // namespace


// ---- tiled level-3 calls ---------------------------------------------------------------

namespace {

// Work of one tile at least (about a tenth of a millisecond on one core), and
// at most this many tiles to a call: enough for every core of a large
// machine to take several, so that a thread the machine holds up leaves its
// share to the others.
constexpr double TileFlops = 4e6;
constexpr int64_t MaxTiles = 64;

// Cuts 0..n into Parts pieces whose edges are multiples of 8 (the last piece
// takes the rest): edge i of Parts.
int64_t Edge(int64_t n, int64_t Parts, int64_t i) {
  if (i >= Parts) return n;
  return std::min(n, (n * i / Parts) / 8 * 8);
}

int64_t TileCount(double Flops) {
  return std::clamp(static_cast<int64_t>(Flops / TileFlops), int64_t{1}, MaxTiles);
}

// Pieces for n with at least Min elements each.
int64_t Pieces(int64_t n, int64_t Want, int64_t Min) { return std::clamp(Want, int64_t{1}, std::max(n / Min, int64_t{1})); }

}  // namespace

int32_t Strips(int64_t n, double Flops) { return static_cast<int32_t>(Pieces(n, TileCount(Flops), 32)); }
int64_t StripEdge(int64_t n, int32_t Strips, int32_t i) { return Edge(n, Strips, i); }

namespace {

CBLAS_TRANSPOSE Op(bool Trans) { return Trans ? CblasTrans : CblasNoTrans; }
CBLAS_UPLO Uplo(char U) { return U == 'U' || U == 'u' ? CblasUpper : CblasLower; }
CBLAS_DIAG Diag(char D) { return D == 'U' || D == 'u' ? CblasUnit : CblasNonUnit; }
bool IsLeft(char S) { return S == 'L' || S == 'l'; }

// Threads that are runnable on the whole machine now, the caller among them
// (0 when unknown): the fourth field of /proc/loadavg, "running/total".
int32_t RunnableThreads() {
  const int fd = ::open("/proc/loadavg", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char text[256];
  const ssize_t got = ::read(fd, text, sizeof text);
  ::close(fd);
  if (got <= 0) return 0;
  const char *p = text, *end = text + got;
  for (int spaces = 0; p < end && spaces < 3; ++p) spaces += *p == ' ';
  int32_t running = 0;
  std::from_chars(p, end, running);
  return running;
}

// Work that keeps a thread busy for 3-5 ms, about a time slice of a busy
// machine: a thread held up for a slice still pays for itself.
constexpr double LoadedThreadFlops = 1e8;

// The threads for a call of Flops: as many as BlasThreads allows while the
// machine has idle processors; on a busy one, a thread for each processor
// left idle, and more only as far as each brings LoadedThreadFlops of work.
int32_t ThreadsFor(double Flops) {
  const int32_t cap = BlasThreads();
  if (cap <= 1) return 1;
  const int32_t running = RunnableThreads();
  if (running <= 0) return cap;
  const int32_t idle = static_cast<int32_t>(sysconf(_SC_NPROCESSORS_ONLN)) - running;
  const auto worth = static_cast<int32_t>(std::min(Flops / LoadedThreadFlops, 1e6));
  return std::clamp(std::max(idle + 1, worth), 1, cap);
}

}  // namespace

void RunTiles(int32_t Tiles, double Flops, const std::function<void(int32_t)>& Work,
              const std::function<void()>& Whole) {
  if (Tiles <= 0) return;
  const int32_t threads = Tiles == 1 || OnWorker ? 1 : ThreadsFor(Flops);
  if (threads <= 1) {
    const TWorkerThreadMark mark;
    if (Whole) {
      Whole();
    } else {
      for (int32_t t = 0; t < Tiles; ++t) Work(t);
    }
    return;
  }
  TCrew::Get().Run(Tiles, threads, Work);
}

namespace blas {

void Gemm(bool TransA, bool TransB, int64_t m, int64_t n, int64_t k, double alpha, const double* A, int64_t lda,
          const double* B, int64_t ldb, double beta, double* C, int64_t ldc) {
  if (m <= 0 || n <= 0) return;
  const TBlasScope scope;
  // A grid of tiles of C as near square as the shape allows.
  const double flops = 2.0 * m * n * k;
  const int64_t tiles = TileCount(flops);
  const int64_t rows = Pieces(m, std::llround(std::sqrt(static_cast<double>(tiles) * m / n)), 32);
  const int64_t cols = Pieces(n, tiles / rows, 32);
  auto part = [&](int64_t r0, int64_t r1, int64_t c0, int64_t c1) {
    if (r1 <= r0 || c1 <= c0) return;
    const double* a = TransA ? A + r0 * lda : A + r0;
    const double* b = TransB ? B + c0 : B + c0 * ldb;
    cblas_dgemm(CblasColMajor, Op(TransA), Op(TransB), static_cast<blasint>(r1 - r0), static_cast<blasint>(c1 - c0),
                static_cast<blasint>(k), alpha, a, static_cast<blasint>(lda), b, static_cast<blasint>(ldb), beta,
                C + c0 * ldc + r0, static_cast<blasint>(ldc));
  };
  RunTiles(
      static_cast<int32_t>(rows * cols), flops,
      [&](int32_t t) {
        part(Edge(m, rows, t % rows), Edge(m, rows, t % rows + 1), Edge(n, cols, t / rows), Edge(n, cols, t / rows + 1));
      },
      [&] { part(0, m, 0, n); });
}

void GemmPiece(bool TransA, bool TransB, int64_t m, int64_t n, int64_t k, double alpha, const double* A, int64_t lda,
               const double* B, int64_t ldb, double beta, double* C, int64_t ldc) {
  if (m <= 0 || n <= 0) return;
  const TBlasScope scope;
  cblas_dgemm(CblasColMajor, Op(TransA), Op(TransB), static_cast<blasint>(m), static_cast<blasint>(n),
              static_cast<blasint>(k), alpha, A, static_cast<blasint>(lda), B, static_cast<blasint>(ldb), beta, C,
              static_cast<blasint>(ldc));
}

void Trsm(char Side, char UploA, bool TransA, char DiagA, int64_t m, int64_t n, double alpha, const double* A,
          int64_t lda, double* B, int64_t ldb) {
  if (m <= 0 || n <= 0) return;
  const TBlasScope scope;
  // The columns of B (left) or its rows (right) are independent.
  const bool left = IsLeft(Side);
  const int64_t order = left ? m : n, across = left ? n : m;
  const double flops = static_cast<double>(order) * order * across;
  const int64_t parts = Pieces(across, TileCount(flops), 32);
  auto part = [&](int64_t p0, int64_t p1) {
    if (p1 <= p0) return;
    double* b = left ? B + p0 * ldb : B + p0;
    cblas_dtrsm(CblasColMajor, left ? CblasLeft : CblasRight, Uplo(UploA), Op(TransA), Diag(DiagA),
                static_cast<blasint>(left ? m : p1 - p0), static_cast<blasint>(left ? p1 - p0 : n), alpha, A,
                static_cast<blasint>(lda), b, static_cast<blasint>(ldb));
  };
  RunTiles(
      static_cast<int32_t>(parts), flops, [&](int32_t t) { part(Edge(across, parts, t), Edge(across, parts, t + 1)); },
      [&] { part(0, across); });
}

void Trmm(char Side, char UploA, bool TransA, char DiagA, int64_t m, int64_t n, double alpha, const double* A,
          int64_t lda, double* B, int64_t ldb) {
  if (m <= 0 || n <= 0) return;
  const TBlasScope scope;
  // As Trsm: the columns of B (left) or its rows (right) are independent.
  const bool left = IsLeft(Side);
  const int64_t order = left ? m : n, across = left ? n : m;
  const double flops = static_cast<double>(order) * order * across;
  const int64_t parts = Pieces(across, TileCount(flops), 32);
  auto part = [&](int64_t p0, int64_t p1) {
    if (p1 <= p0) return;
    double* b = left ? B + p0 * ldb : B + p0;
    cblas_dtrmm(CblasColMajor, left ? CblasLeft : CblasRight, Uplo(UploA), Op(TransA), Diag(DiagA),
                static_cast<blasint>(left ? m : p1 - p0), static_cast<blasint>(left ? p1 - p0 : n), alpha, A,
                static_cast<blasint>(lda), b, static_cast<blasint>(ldb));
  };
  RunTiles(
      static_cast<int32_t>(parts), flops, [&](int32_t t) { part(Edge(across, parts, t), Edge(across, parts, t + 1)); },
      [&] { part(0, across); });
}

void Syrk(char UploC, bool Trans, int64_t n, int64_t k, double alpha, const double* A, int64_t lda, double beta,
          double* C, int64_t ldc) {
  if (n <= 0) return;
  const TBlasScope scope;
  // Panels of columns of C: the triangle on the diagonal by syrk, the rest
  // of the panel's part of the triangle by a product.
  const bool lower = Uplo(UploC) == CblasLower;
  const double flops = static_cast<double>(n) * n * k;
  const int64_t panels = Pieces(n, TileCount(flops), 32);
  // Row r (Trans: column r) of op(A).
  auto row = [&](int64_t r) { return Trans ? A + r * lda : A + r; };
  RunTiles(static_cast<int32_t>(panels), flops, [&](int32_t t) {
    const int64_t j0 = Edge(n, panels, t), j1 = Edge(n, panels, t + 1);
    if (j1 <= j0) return;
    cblas_dsyrk(CblasColMajor, lower ? CblasLower : CblasUpper, Op(Trans), static_cast<blasint>(j1 - j0),
                static_cast<blasint>(k), alpha, row(j0), static_cast<blasint>(lda), beta, C + j0 * ldc + j0,
                static_cast<blasint>(ldc));
    const int64_t r0 = lower ? j1 : 0, r1 = lower ? n : j0;
    if (r1 > r0)
      cblas_dgemm(CblasColMajor, Op(Trans), Op(!Trans), static_cast<blasint>(r1 - r0), static_cast<blasint>(j1 - j0),
                  static_cast<blasint>(k), alpha, row(r0), static_cast<blasint>(lda), row(j0),
                  static_cast<blasint>(lda), beta, C + j0 * ldc + r0, static_cast<blasint>(ldc));
  });
}

void Gemv(bool Trans, int64_t m, int64_t n, double alpha, const double* A, int64_t lda, const double* x,
          int64_t incx, double beta, double* y, int64_t incy) {
  const TBlasScope scope;
  cblas_dgemv(CblasColMajor, Op(Trans), static_cast<blasint>(m), static_cast<blasint>(n), alpha, A,
              static_cast<blasint>(lda), x, static_cast<blasint>(incx), beta, y, static_cast<blasint>(incy));
}

void Ger(int64_t m, int64_t n, double alpha, const double* x, int64_t incx, const double* y, int64_t incy, double* A,
         int64_t lda) {
  const TBlasScope scope;
  cblas_dger(CblasColMajor, static_cast<blasint>(m), static_cast<blasint>(n), alpha, x, static_cast<blasint>(incx), y,
             static_cast<blasint>(incy), A, static_cast<blasint>(lda));
}

void Trsv(char UploA, bool TransA, char DiagA, int64_t n, const double* A, int64_t lda, double* x, int64_t incx) {
  const TBlasScope scope;
  cblas_dtrsv(CblasColMajor, Uplo(UploA), Op(TransA), Diag(DiagA), static_cast<blasint>(n), A,
              static_cast<blasint>(lda), x, static_cast<blasint>(incx));
}

void Trmv(char UploA, bool TransA, char DiagA, int64_t n, const double* A, int64_t lda, double* x, int64_t incx) {
  const TBlasScope scope;
  cblas_dtrmv(CblasColMajor, Uplo(UploA), Op(TransA), Diag(DiagA), static_cast<blasint>(n), A,
              static_cast<blasint>(lda), x, static_cast<blasint>(incx));
}

double Nrm2(int64_t n, const double* x, int64_t incx) {
  const TBlasScope scope;
  return cblas_dnrm2(static_cast<blasint>(n), x, static_cast<blasint>(incx));
}

void Scal(int64_t n, double alpha, double* x, int64_t incx) {
  const TBlasScope scope;
  cblas_dscal(static_cast<blasint>(n), alpha, x, static_cast<blasint>(incx));
}

int32_t Geqrf(int64_t m, int64_t n, double* A, int64_t lda, double* tau) {
  const TBlasScope scope;
  return LAPACKE_dgeqrf(LAPACK_COL_MAJOR, static_cast<lapack_int>(m), static_cast<lapack_int>(n), A,
                        static_cast<lapack_int>(lda), tau);
}

int32_t OrmqrLeft(int64_t m, int64_t n, int64_t k, const double* A, int64_t lda, const double* tau, double* C,
                  int64_t ldc) {
  if (m <= 0 || n <= 0) return 0;
  const TBlasScope scope;
  // Each tile forms the block reflectors again: tiles of 64 columns and more
  // keep that below a third of a tile's work.
  const double flops = 4.0 * m * n * k;
  const int64_t parts = Pieces(n, TileCount(flops), 64);
  std::atomic<int32_t> info{0};
  RunTiles(static_cast<int32_t>(parts), flops, [&](int32_t t) {
    const int64_t c0 = Edge(n, parts, t), c1 = Edge(n, parts, t + 1);
    if (c1 <= c0) return;
    // The LAPACKE wrapper transposes nothing for column-major arrays, but
    // its const-less signature wants a writable A; dormqr only reads it.
    const lapack_int r = LAPACKE_dormqr(LAPACK_COL_MAJOR, 'L', 'N', static_cast<lapack_int>(m),
                                        static_cast<lapack_int>(c1 - c0), static_cast<lapack_int>(k),
                                        const_cast<double*>(A), static_cast<lapack_int>(lda), tau, C + c0 * ldc,
                                        static_cast<lapack_int>(ldc));
    if (r != 0) info.store(r);
  });
  return info.load();
}

int32_t Syevd(char UploA, int64_t n, double* A, int64_t lda, double* w) {
  const TBlasScope scope;
  return LAPACKE_dsyevd(LAPACK_COL_MAJOR, 'V', UploA, static_cast<lapack_int>(n), A, static_cast<lapack_int>(lda), w);
}

int32_t TrtriUpper(int64_t n, double* A, int64_t lda) {
  for (int64_t i = 0; i < n; ++i)
    if (A[i * lda + i] == 0) return static_cast<int32_t>(i + 1);
  if (n <= 0) return 0;
  const TBlasScope scope;
  // inv([U1 B; 0 U2]) = [inv(U1) -inv(U1) B inv(U2); 0 inv(U2)]: the halves
  // first, then B from the left (its columns in tiles) and from the right
  // (its rows in tiles).  The cut depends on n alone.
  constexpr int64_t Leaf = 64;
  if (n <= Leaf)
    return LAPACKE_dtrtri_work(LAPACK_COL_MAJOR, 'U', 'N', static_cast<lapack_int>(n), A,
                               static_cast<lapack_int>(lda));
  const int64_t n1 = (n / 2 + Leaf - 1) / Leaf * Leaf, n2 = n - n1;
  double* u2 = A + n1 * lda + n1;
  double* b = A + n1 * lda;
  TrtriUpper(n1, A, lda);
  TrtriUpper(n2, u2, lda);
  Trmm('L', 'U', false, 'N', n1, n2, -1.0, A, lda, b, lda);
  Trmm('R', 'U', false, 'N', n1, n2, 1.0, u2, lda, b, lda);
  return 0;
}

}  // namespace blas

}  // namespace qel::detail
