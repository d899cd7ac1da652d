// TMatrix beside the BLAS and LAPACK on the same data, at the same BLAS
// thread count (the last argument: 1, or 0 for OpenBLAS's default of one per
// processor; threaded runs report real time):
// - the product (1000 x 1000 on one thread, 3000 x 3000 on all) beside dgemm:
//   Multiply into a fresh result matrix each call and into one kept between
//   calls, dgemm into a buffer kept between calls and into a fresh one (the
//   floor of a fresh result: its pages fault on the first write);
// - the product of 1000 on all threads in turns with dgemm, each timed right
//   after the other;
// - Invert (n = 200, 500, 1000 on one thread, 1000 and 3000 on all) beside
//   dgetrf + dgetri, and the two at 1000 on all in turns, each timed right
//   after the other;
// - LUdecomposition (600 and 1000) beside dgetrf;
// - SVDecompose (500 x 500) beside dgesvd;
// - MeanVar beside two dot products over the same elements;
// - the cost of waking the library's sleeping threads, which every call cut
//   into tiles pays;
// - last, the product into memory fresh from the system (see there).
// The GFLOP/s counters use the usual operation counts: 2n^3 for the product
// and for the inverse, and 4mn^2 + 8n^3 for a decomposition with U and V.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/mman.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include <cblas.h>
#include <lapacke.h>

#include "qel/numerics/Qel_matrix.h"
#include "qel/numerics/detail/Blas.h"

namespace {

using qel::TMatrix;

// Sets the BLAS thread count from the benchmark's argument Arg.
void BlasThreads(benchmark::State& state, int Arg = 1) {
  const int n = static_cast<int>(state.range(Arg));
  openblas_set_num_threads(n > 0 ? n : openblas_get_num_procs());
  state.counters["threads"] = openblas_get_num_threads();
}

// A well-conditioned random n x m matrix (column-major), the same for every run.
std::vector<double> RandomData(int rows, int cols, unsigned seed) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<double> a(static_cast<size_t>(rows) * cols);
  for (double& x : a) x = u(rng);
  if (rows == cols)
    for (int i = 0; i < rows; ++i) a[static_cast<size_t>(i) * rows + i] += rows / 4.0;
  return a;
}

void Load(TMatrix& M, const std::vector<double>& a, int rows, int cols) {
  M.Resize(cols, rows);
  for (int c = 1; c <= cols; ++c)
    for (int r = 1; r <= rows; ++r) M.SetVal(c, r, a[static_cast<size_t>(c - 1) * rows + (r - 1)]);
}

void SetFlops(benchmark::State& state, double flopsPerIteration) {
  state.counters["GFLOP/s"] =
      benchmark::Counter(flopsPerIteration * 1e-9 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// ---- product ----

std::vector<double> ProductData(int n, unsigned seed) {
  static std::vector<double> cache[2][2];
  auto& c = cache[n > 1000][seed - 1];
  if (c.empty()) c = RandomData(n, n, seed);
  return c;
}

void BM_Multiply(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  TMatrix a(nullptr), b(nullptr);
  Load(a, ProductData(n, 1), n, n);
  Load(b, ProductData(n, 2), n, n);
  BlasThreads(state);
  for (auto _ : state) {
    TMatrix c(nullptr);  // a 1 x 1 result that the product sizes itself
    a.Multiply(&b, &c);
    benchmark::DoNotOptimize(c.GetVal(1, 1));
  }
  SetFlops(state, 2.0 * n * n * n);
}

void BM_MultiplyKept(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  TMatrix a(nullptr), b(nullptr), c(nullptr);
  Load(a, ProductData(n, 1), n, n);
  Load(b, ProductData(n, 2), n, n);
  BlasThreads(state);
  for (auto _ : state) {
    a.Multiply(&b, &c);
    benchmark::DoNotOptimize(c.GetVal(1, 1));
  }
  SetFlops(state, 2.0 * n * n * n);
}

void BM_Dgemm(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const auto a = ProductData(n, 1), b = ProductData(n, 2);
  std::vector<double> c(static_cast<size_t>(n) * n);
  BlasThreads(state);
  for (auto _ : state) {
    cblas_dgemm(CblasColMajor, CblasNoTrans, CblasNoTrans, n, n, n, 1.0, a.data(), n, b.data(), n, 0.0, c.data(), n);
    benchmark::DoNotOptimize(c.data());
  }
  SetFlops(state, 2.0 * n * n * n);
}

// A fresh result of malloc's each call, as numpy.dot makes one.
void BM_DgemmFresh(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const auto a = ProductData(n, 1), b = ProductData(n, 2);
  BlasThreads(state);
  for (auto _ : state) {
    double* c = static_cast<double*>(std::malloc(sizeof(double) * n * n));
    cblas_dgemm(CblasColMajor, CblasNoTrans, CblasNoTrans, n, n, n, 1.0, a.data(), n, b.data(), n, 0.0, c, n);
    benchmark::DoNotOptimize(c[0]);
    std::free(c);
  }
  SetFlops(state, 2.0 * n * n * n);
}

// The product of 1000 on all threads in turns with dgemm on the
// application's threads (numpy's product), one of them timed right after
// the other, so that both meet the same load: on a shared machine the
// ratio of the two rows holds where their times do not.
void ProductInTurns(benchmark::State& state, bool TimeMultiply) {
  const int n = static_cast<int>(state.range(0));
  TMatrix a(nullptr), b(nullptr), c(nullptr);
  Load(a, ProductData(n, 1), n, n);
  Load(b, ProductData(n, 2), n, n);
  const auto x = ProductData(n, 1), y = ProductData(n, 2);
  std::vector<double> z(static_cast<size_t>(n) * n);
  BlasThreads(state);
  const auto dgemm = [&] {
    cblas_dgemm(CblasColMajor, CblasNoTrans, CblasNoTrans, n, n, n, 1.0, x.data(), n, y.data(), n, 0.0, z.data(), n);
  };
  for (auto _ : state) {
    state.PauseTiming();
    TimeMultiply ? dgemm() : (void)a.Multiply(&b, &c);
    state.ResumeTiming();
    TimeMultiply ? (void)a.Multiply(&b, &c) : dgemm();
  }
  SetFlops(state, 2.0 * n * n * n);
}

void BM_MultiplyAfterDgemm(benchmark::State& state) { ProductInTurns(state, true); }
void BM_DgemmAfterMultiply(benchmark::State& state) { ProductInTurns(state, false); }

// ---- inversion ----

void BM_Invert(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const auto data = RandomData(n, n, 3);
  BlasThreads(state);
  TMatrix a(nullptr);
  for (auto _ : state) {
    state.PauseTiming();
    Load(a, data, n, n);
    state.ResumeTiming();
    if (!a.Invert()) state.SkipWithError("singular");
  }
  SetFlops(state, 2.0 * n * n * n);
}

// dgetrf, and with Inverse dgetri, on a fresh copy of the data each time.
void Lapack(benchmark::State& state, bool Inverse) {
  const int n = static_cast<int>(state.range(0));
  const auto data = RandomData(n, n, 3);
  std::vector<double> a(data.size());
  std::vector<lapack_int> piv(n);
  BlasThreads(state);
  for (auto _ : state) {
    state.PauseTiming();
    std::memcpy(a.data(), data.data(), sizeof(double) * data.size());
    state.ResumeTiming();
    LAPACKE_dgetrf(LAPACK_COL_MAJOR, n, n, a.data(), n, piv.data());
    if (Inverse) LAPACKE_dgetri(LAPACK_COL_MAJOR, n, a.data(), n, piv.data());
  }
  SetFlops(state, (Inverse ? 2.0 : 2.0 / 3.0) * n * n * n);
}
void BM_DgetrfDgetri(benchmark::State& state) { Lapack(state, true); }

// The two in turns in one process, one of them timed, right after the
// other: the application's OpenBLAS threads spin, yielding, for a while
// after its calls, and the library counts them as load.
void InTurns(benchmark::State& state, bool TimeInvert) {
  const int n = static_cast<int>(state.range(0));
  const auto data = RandomData(n, n, 3);
  std::vector<double> a(data.size());
  std::vector<lapack_int> piv(n);
  BlasThreads(state);
  TMatrix m(nullptr);
  const auto invert = [&] {
    Load(m, data, n, n);
    if (!m.Invert()) state.SkipWithError("singular");
  };
  const auto lapack = [&] {
    LAPACKE_dgetrf(LAPACK_COL_MAJOR, n, n, a.data(), n, piv.data());
    LAPACKE_dgetri(LAPACK_COL_MAJOR, n, a.data(), n, piv.data());
  };
  for (auto _ : state) {
    state.PauseTiming();
    std::memcpy(a.data(), data.data(), sizeof(double) * data.size());
    if (TimeInvert) {
      lapack();
      Load(m, data, n, n);
    } else {
      invert();
    }
    state.ResumeTiming();
    if (TimeInvert) {
      if (!m.Invert()) state.SkipWithError("singular");
    } else {
      lapack();
    }
  }
  SetFlops(state, 2.0 * n * n * n);
}
void BM_InvertAfterLapack(benchmark::State& state) { InTurns(state, true); }
void BM_LapackAfterInvert(benchmark::State& state) { InTurns(state, false); }

// ---- LU decomposition ----

void BM_LUdecomposition(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  TMatrix a(nullptr), l(nullptr), u(nullptr);
  Load(a, RandomData(n, n, 3), n, n);
  BlasThreads(state);
  int32_t perm = 0;
  for (auto _ : state)
    if (!a.LUdecomposition(&l, &u, perm)) state.SkipWithError("singular");
  SetFlops(state, 2.0 / 3.0 * n * n * n);
}

void BM_Dgetrf(benchmark::State& state) { Lapack(state, false); }

// ---- singular value decomposition ----

constexpr int NSvd = 500;

void BM_SVDecompose(benchmark::State& state) {
  const auto data = RandomData(NSvd, NSvd, 4);
  TMatrix a(nullptr), v(nullptr);
  v.Resize(NSvd, NSvd);
  std::vector<double> w(NSvd);
  BlasThreads(state, 0);
  for (auto _ : state) {
    state.PauseTiming();
    Load(a, data, NSvd, NSvd);
    state.ResumeTiming();
    if (!qel::SVDecompose(&a, &v, w)) state.SkipWithError("no convergence");
  }
  SetFlops(state, 12.0 * NSvd * NSvd * NSvd);
}

void BM_Dgesvd(benchmark::State& state) {
  const auto data = RandomData(NSvd, NSvd, 4);
  std::vector<double> a(data.size()), s(NSvd), vt(data.size()), superb(NSvd);
  BlasThreads(state, 0);
  for (auto _ : state) {
    state.PauseTiming();
    std::memcpy(a.data(), data.data(), sizeof(double) * data.size());
    state.ResumeTiming();
    // U overwrites A, as in SVDecompose.
    LAPACKE_dgesvd(LAPACK_COL_MAJOR, 'O', 'S', NSvd, NSvd, a.data(), NSvd, s.data(), nullptr, NSvd, vt.data(), NSvd,
                   superb.data());
  }
  SetFlops(state, 12.0 * NSvd * NSvd * NSvd);
}

// ---- mean and variance ----

constexpr int NStat = 1000;

void BM_MeanVar(benchmark::State& state) {
  openblas_set_num_threads(1);
  TMatrix a(nullptr);
  Load(a, RandomData(NStat, NStat, 5), NStat, NStat);
  double mean, var;
  for (auto _ : state) {
    a.MeanVar(0, 0, 0, 0, mean, var);
    benchmark::DoNotOptimize(mean + var);
  }
  state.SetItemsProcessed(state.iterations() * NStat * NStat);
}

void BM_DotProducts(benchmark::State& state) {
  openblas_set_num_threads(1);
  const auto a = RandomData(NStat, NStat, 5);
  const std::vector<double> ones(a.size(), 1.0);
  const int n = static_cast<int>(a.size());
  for (auto _ : state) {
    const double sum = cblas_ddot(n, a.data(), 1, ones.data(), 1);
    const double sumSq = cblas_ddot(n, a.data(), 1, a.data(), 1);
    benchmark::DoNotOptimize(sum + sumSq);
  }
  state.SetItemsProcessed(state.iterations() * NStat * NStat);
}

void ProductSizes(benchmark::internal::Benchmark* b) {
  b->Args({1000, 1})->Args({3000, 0})->Unit(benchmark::kMillisecond)->UseRealTime();
}
void InverseSizes(benchmark::internal::Benchmark* b) {
  b->Args({50, 1})->Args({100, 1})->Args({101, 1})->Args({102, 1})->Args({200, 1})->Args({500, 1})->Args({600, 1})->Args({600, 0})->Args({1000, 1})->Args({1000, 0})->Args({3000, 0});
  b->Unit(benchmark::kMillisecond)->UseRealTime();
}
void LUSizes(benchmark::internal::Benchmark* b) {
  b->Args({600, 1})->Args({600, 0})->Args({1000, 0})->Unit(benchmark::kMillisecond)->UseRealTime();
}
void SvdThreads(benchmark::internal::Benchmark* b) { b->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime(); }

BENCHMARK(BM_Multiply)->Apply(ProductSizes);
BENCHMARK(BM_MultiplyKept)->Apply(ProductSizes);
BENCHMARK(BM_Dgemm)->Apply(ProductSizes);
BENCHMARK(BM_DgemmFresh)->Apply(ProductSizes);
BENCHMARK(BM_Invert)->Apply(InverseSizes);
BENCHMARK(BM_DgetrfDgetri)->Apply(InverseSizes);
BENCHMARK(BM_MultiplyAfterDgemm)->Args({1000, 0})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DgemmAfterMultiply)->Args({1000, 0})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_InvertAfterLapack)->Args({1000, 0})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LapackAfterInvert)->Args({1000, 0})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LUdecomposition)->Apply(LUSizes);
BENCHMARK(BM_Dgetrf)->Apply(LUSizes);
BENCHMARK(BM_SVDecompose)->Apply(SvdThreads);
BENCHMARK(BM_Dgesvd)->Apply(SvdThreads);
BENCHMARK(BM_MeanVar)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DotProducts)->Unit(benchmark::kMicrosecond);

// ---- the floor of a call on the library's threads ----
// 16 tiles of 20 us of work each (320 us on one thread; 40 us on 8 threads
// that were awake), right after the last call or after the caller worked
// alone for 250 us: what the rest costs is the waking of the pool's sleeping
// threads, paid by every call cut into tiles but those that LU, inversion
// and the SVD make in a row (their helpers wait awake between them).

void BM_PoolCall(benchmark::State& state) {
  openblas_set_num_threads(openblas_get_num_procs());
  for (auto _ : state) {
    // As between the panels of an inversion: the caller works alone a while.
    state.PauseTiming();
    std::this_thread::sleep_for(std::chrono::microseconds(state.range(0)));
    state.ResumeTiming();
    qel::detail::RunTiles(16, 1e12, [](int32_t) {
      const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(20);
      while (std::chrono::steady_clock::now() < until) {
      }
    });
  }
}
BENCHMARK(BM_PoolCall)->Arg(0)->Arg(250)->Unit(benchmark::kMicrosecond)->UseRealTime();

// ---- results in memory fresh from the system ----
// Last, as it changes malloc for the rest of the process: every block of
// 128 KB and more comes fresh from the system and goes back when freed, as it
// does beyond 32 MB always and in threads whose arenas give their pages back.
// A result then faults page by page as it is written; the kernel clears each
// page first.  Beside Multiply: dgemm into such a block (4 KB pages) and into
// a fresh mapping on 2 MB pages (the floor of any fresh result).

void FreshBlocks() {
  static const bool once = [] { return mallopt(M_MMAP_THRESHOLD, 128 << 10) == 1; }();
  (void)once;
}

void BM_MultiplyFreshPages(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  TMatrix a(nullptr), b(nullptr);
  Load(a, ProductData(n, 1), n, n);
  Load(b, ProductData(n, 2), n, n);
  BlasThreads(state);
  FreshBlocks();
  for (auto _ : state) {
    TMatrix c(nullptr);
    a.Multiply(&b, &c);
    benchmark::DoNotOptimize(c.GetVal(1, 1));
  }
  SetFlops(state, 2.0 * n * n * n);
}

void BM_DgemmFreshPages(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const auto a = ProductData(n, 1), b = ProductData(n, 2);
  const bool huge = state.range(2) != 0;
  const size_t bytes = sizeof(double) * n * n;
  BlasThreads(state);
  FreshBlocks();
  for (auto _ : state) {
    void* p = huge ? mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
                   : std::malloc(bytes);
    if (p == MAP_FAILED || !p) return state.SkipWithError("no memory");
    if (huge) madvise(p, bytes, MADV_HUGEPAGE);
    double* c = static_cast<double*>(p);
    cblas_dgemm(CblasColMajor, CblasNoTrans, CblasNoTrans, n, n, n, 1.0, a.data(), n, b.data(), n, 0.0, c, n);
    benchmark::DoNotOptimize(c[0]);
    if (huge) {
      munmap(p, bytes);
    } else {
      std::free(p);
    }
  }
  SetFlops(state, 2.0 * n * n * n);
}

BENCHMARK(BM_MultiplyFreshPages)->Args({1000, 1})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DgemmFreshPages)->Args({1000, 1, 0})->Args({1000, 1, 1})->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
