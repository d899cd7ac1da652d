// The worker pools beside their yardsticks, in one run:
// - TMatrix::Square of a 2000 x 1000 matrix with 1, 2, ... threads (up to
//   the processor count) beside the single-threaded BLAS's dsyrk on the same
//   data (which computes only one triangle and neither divides nor mirrors);
// - the four layer statistics of a 512 x 512 x 64 x 4 TMat4D with 1, 2, ...
//   threads beside a plain sequential sum of the same values.
// Targets: Square with one thread within 1.5 x dsyrk, with T threads at least
// 0.7 T times faster than with one; each layer statistic with T threads
// within 1.5 x (sequential sum / T).  Times are wall-clock times.
// What the machine gives at the time of the run, for reading the scaling:
// dsyrk on T BLAS threads, and the same sum split over T threads.
// - What the thread policy costs a call: the product of two 128 x 128
//   matrices (the smallest on the BLAS, which asks the policy for its
//   threads) beside the policy's answer alone and the single-threaded
//   BLAS's dgemm of the same size, and the system calls it makes (the
//   caller's processors) or made before it read /proc once a tick.  Target:
//   the policy no dearer than the one system call it makes on every call.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <random>
#include <thread>
#include <vector>

#include <cblas.h>

#include "qel/numerics/Qel_matrix.h"
#include "qel/numerics/detail/Threads.h"

namespace {

using qel::TMat4D;
using qel::TMatrix;

const bool singleThreadedBlas = [] {
  openblas_set_num_threads(1);
  return true;
}();

constexpr int SqRows = 2000, SqCols = 1000;

const std::vector<double>& SquareData() {
  static const std::vector<double> a = [] {
    std::mt19937_64 rng(1);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> v(static_cast<size_t>(SqRows) * SqCols);
    for (double& x : v) x = u(rng);
    return v;
  }();
  return a;
}

void BM_Square(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  const auto& a = SquareData();
  TMatrix x(nullptr), res(nullptr);
  x.Resize(SqCols, SqRows);
  for (int c = 1; c <= SqCols; ++c)
    for (int r = 1; r <= SqRows; ++r) x.SetVal(c, r, a[static_cast<size_t>(c - 1) * SqRows + (r - 1)]);
  for (auto _ : state) {
    x.Square(&res, 1.0, threads);
    benchmark::DoNotOptimize(res.GetVal(1, 1));
  }
}

void BM_Dsyrk(benchmark::State& state) {
  const auto& a = SquareData();
  std::vector<double> c(static_cast<size_t>(SqCols) * SqCols);
  for (auto _ : state) {
    cblas_dsyrk(CblasColMajor, CblasUpper, CblasTrans, SqCols, SqRows, 1.0, a.data(), SqRows, 0.0, c.data(), SqCols);
    benchmark::DoNotOptimize(c.data());
  }
}

void BM_DsyrkThreads(benchmark::State& state) {
  const auto& a = SquareData();
  std::vector<double> c(static_cast<size_t>(SqCols) * SqCols);
  openblas_set_num_threads(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    cblas_dsyrk(CblasColMajor, CblasUpper, CblasTrans, SqCols, SqRows, 1.0, a.data(), SqRows, 0.0, c.data(), SqCols);
    benchmark::DoNotOptimize(c.data());
  }
  openblas_set_num_threads(1);
}

constexpr int NX = 512, NY = 512, NZ = 64, NT = 4;

// The 4-D matrix and a plain copy of its values in the same order.
struct TStack {
  TMat4D M{nullptr};
  std::vector<double> Values;
  TStack() {
    M.Resize(NX, NY, NZ, NT);
    Values.resize(static_cast<size_t>(NX) * NY * NZ * NT);
    std::mt19937_64 rng(2);
    std::uniform_real_distribution<double> u(0.0, 100.0);
    size_t i = 0;
    for (int t = 1; t <= NT; ++t)
      for (int z = 1; z <= NZ; ++z)
        for (int y = 1; y <= NY; ++y)
          for (int x = 1; x <= NX; ++x) {
            Values[i] = u(rng);
            M.SetVal(x, y, z, t, Values[i++]);
          }
  }
};

TStack& Stack() {
  static TStack s;
  return s;
}

void BM_SequentialSum(benchmark::State& state) {
  const std::vector<double>& v = Stack().Values;
  for (auto _ : state) {
    double s = 0;
    for (double x : v) s += x;
    benchmark::DoNotOptimize(s);
  }
}

void BM_ThreadedSum(benchmark::State& state) {
  const std::vector<double>& v = Stack().Values;
  const size_t threads = static_cast<size_t>(state.range(0)), part = v.size() / threads;
  std::vector<double> sums(threads);
  for (auto _ : state) {
    std::vector<std::thread> pool;
    for (size_t k = 0; k < threads; ++k)
      pool.emplace_back([&, k] {
        double s = 0;
        const size_t end = k + 1 == threads ? v.size() : (k + 1) * part;
        for (size_t i = k * part; i < end; ++i) s += v[i];
        sums[k] = s;
      });
    for (std::thread& t : pool) t.join();
    benchmark::DoNotOptimize(sums.data());
  }
}

template <void (TMat4D::*Stat)(TMatrix*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                               int32_t)>
void BM_LayerStat(benchmark::State& state) {
  TMat4D& m = Stack().M;
  TMatrix dest(nullptr);
  for (auto _ : state) {
    (m.*Stat)(&dest, 0, 0, 0, 0, 0, 0, 0, 0, static_cast<int32_t>(state.range(0)));
    benchmark::DoNotOptimize(dest.GetVal(1, 1));
  }
}

constexpr int PolicyN = 128;

// The application's OpenBLAS on a thread per processor while it lives (the
// policy asks no further with 1).
struct TApplicationThreads {
  TApplicationThreads() { openblas_set_num_threads(static_cast<int>(std::max(std::thread::hardware_concurrency(), 1u))); }
  ~TApplicationThreads() { openblas_set_num_threads(1); }
};

void BM_Product128(benchmark::State& state) {
  const TApplicationThreads threads;
  TMatrix a(nullptr), res(nullptr);
  a.Resize(PolicyN, PolicyN);
  std::mt19937_64 rng(3);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (int c = 1; c <= PolicyN; ++c)
    for (int r = 1; r <= PolicyN; ++r) a.SetVal(c, r, u(rng));
  for (auto _ : state) {
    a.Multiply(&a, &res);
    benchmark::DoNotOptimize(res.GetVal(1, 1));
  }
}

void BM_Dgemm128(benchmark::State& state) {
  std::vector<double> a(PolicyN * PolicyN, 0.5), c(PolicyN * PolicyN);
  for (auto _ : state) {
    cblas_dgemm(CblasColMajor, CblasNoTrans, CblasNoTrans, PolicyN, PolicyN, PolicyN, 1.0, a.data(), PolicyN,
                a.data(), PolicyN, 0.0, c.data(), PolicyN);
    benchmark::DoNotOptimize(c.data());
  }
}

void BM_PolicyOfACall(benchmark::State& state) {
  const TApplicationThreads threads;
  for (auto _ : state) benchmark::DoNotOptimize(qel::detail::ThreadsForWork(2.0 * PolicyN * PolicyN * PolicyN));
}

// What the policy reads: the caller's processors (on every call: a thread
// may change them at any moment), and the files it reads at most once a
// tick (/proc/loadavg and the processors online; each call read them once).
void BM_CallersProcessors(benchmark::State& state) {
  cpu_set_t set;
  for (auto _ : state) benchmark::DoNotOptimize(sched_getaffinity(0, sizeof set, &set));
}

void BM_LoadAndProcessorsOnline(benchmark::State& state) {
  char text[256];
  for (auto _ : state) {
    const int fd = open("/proc/loadavg", O_RDONLY | O_CLOEXEC);
    benchmark::DoNotOptimize(read(fd, text, sizeof text));
    close(fd);
    benchmark::DoNotOptimize(sysconf(_SC_NPROCESSORS_ONLN));
  }
}

void Threads(benchmark::internal::Benchmark* b) {
  const int cores = static_cast<int>(std::max(std::thread::hardware_concurrency(), 1u));
  for (int t = 1; t <= cores; ++t) b->Arg(t);
  b->UseRealTime()->Unit(benchmark::kMillisecond);
}

}  // namespace

BENCHMARK(BM_Dsyrk)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Dgemm128)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Product128)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PolicyOfACall)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CallersProcessors)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoadAndProcessorsOnline)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Square)->Apply(Threads);
BENCHMARK(BM_DsyrkThreads)->Apply(Threads);
BENCHMARK(BM_SequentialSum)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ThreadedSum)->Apply(Threads);
BENCHMARK(BM_LayerStat<&TMat4D::MeanOfLayersToMatrix>)->Name("BM_MeanOfLayers")->Apply(Threads);
BENCHMARK(BM_LayerStat<&TMat4D::MaximumOfLayersToMatrix>)->Name("BM_MaximumOfLayers")->Apply(Threads);
BENCHMARK(BM_LayerStat<&TMat4D::MinimumOfLayersToMatrix>)->Name("BM_MinimumOfLayers")->Apply(Threads);
BENCHMARK(BM_LayerStat<&TMat4D::StdDevOfLayersToMatrix>)->Name("BM_StdDevOfLayers")->Apply(Threads);
