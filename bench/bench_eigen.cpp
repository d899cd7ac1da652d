// CalcEigVec beside LAPACKE dsyevd on the same symmetric matrix (n = 100,
// 300 on one BLAS thread; 300 and 1000 on OpenBLAS's default of one per
// processor), and CalcCovar (covariance mode) on 10^5 x 50 beside
// cblas_dsyrk on the already centred data (one thread and all).  The last
// argument is the BLAS thread count (0: OpenBLAS's default); threaded runs
// report real time.  The build machine is shared: compare runs made side by
// side.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include <cblas.h>
#include <lapacke.h>

#include "qel/analysis/Qel_math2.h"
#include "qel/numerics/Qel_matrix.h"

namespace {

using qel::TMatrix;

// Sets the BLAS thread count from the benchmark's argument Arg.
void BlasThreads(benchmark::State& state, int Arg) {
  const int n = static_cast<int>(state.range(Arg));
  openblas_set_num_threads(n > 0 ? n : openblas_get_num_procs());
  state.counters["threads"] = openblas_get_num_threads();
}

std::vector<double> RandomSymmetric(int n) {
  std::mt19937_64 rng(300);
  std::normal_distribution<double> nd;
  std::vector<double> a(static_cast<size_t>(n) * n);
  for (int c = 0; c < n; ++c)
    for (int r = 0; r <= c; ++r) a[static_cast<size_t>(c) * n + r] = a[static_cast<size_t>(r) * n + c] = nd(rng);
  return a;
}

void BM_CalcEigVec(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const auto a = RandomSymmetric(n);
  TMatrix m(nullptr);
  BlasThreads(state, 1);
  for (auto _ : state) {
    state.PauseTiming();
    m.Resize(n, n);
    for (int c = 1; c <= n; ++c)
      for (int r = 1; r <= c; ++r) m.SetElem(c, r, a[static_cast<size_t>(c - 1) * n + r - 1]);
    state.ResumeTiming();
    benchmark::DoNotOptimize(qel::CalcEigVec(&m));
  }
}
void EigenSizes(benchmark::internal::Benchmark* b) {
  b->Args({100, 1})->Args({300, 1})->Args({300, 0})->Args({1000, 0})->Unit(benchmark::kMillisecond)->UseRealTime();
}
BENCHMARK(BM_CalcEigVec)->Apply(EigenSizes);

void BM_Dsyevd(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const auto a = RandomSymmetric(n);
  std::vector<double> w(n), work;
  BlasThreads(state, 1);
  for (auto _ : state) {
    state.PauseTiming();
    work = a;
    state.ResumeTiming();
    benchmark::DoNotOptimize(LAPACKE_dsyevd(LAPACK_COL_MAJOR, 'V', 'U', n, work.data(), n, w.data()));
  }
}
BENCHMARK(BM_Dsyevd)->Apply(EigenSizes);

constexpr int kObs = 100000, kVars = 50;

std::vector<double> RandomData() {
  std::mt19937_64 rng(50);
  std::normal_distribution<double> nd;
  std::vector<double> x(static_cast<size_t>(kObs) * kVars);
  for (double& v : x) v = nd(rng) + 3.0;
  return x;
}

void BM_CalcCovar(benchmark::State& state) {
  const auto x = RandomData();
  TMatrix data(nullptr), cov(nullptr);
  data.Resize(kVars, kObs);
  for (int c = 1; c <= kVars; ++c)
    for (int r = 1; r <= kObs; ++r) data.SetElem(c, r, x[static_cast<size_t>(c - 1) * kObs + r - 1]);
  cov.Resize(kVars, kVars);
  BlasThreads(state, 0);
  for (auto _ : state) benchmark::DoNotOptimize(qel::CalcCovar(&data, &cov, 0, 0, 0, 0, 1));
}
BENCHMARK(BM_CalcCovar)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DsyrkCentred(benchmark::State& state) {
  auto x = RandomData();
  for (int c = 0; c < kVars; ++c) {
    double* col = x.data() + static_cast<size_t>(c) * kObs;
    double s = 0;
    for (int r = 0; r < kObs; ++r) s += col[r];
    for (int r = 0; r < kObs; ++r) col[r] -= s / kObs;
  }
  std::vector<double> c(static_cast<size_t>(kVars) * kVars);
  BlasThreads(state, 0);
  for (auto _ : state) {
    cblas_dsyrk(CblasColMajor, CblasLower, CblasTrans, kVars, kObs, 1.0 / (kObs - 1), x.data(), kObs, 0.0, c.data(),
                kVars);
    benchmark::DoNotOptimize(c.data());
  }
}
BENCHMARK(BM_DsyrkCentred)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
