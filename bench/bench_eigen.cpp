// CalcEigVec beside LAPACKE dsyevd on the same symmetric matrix (n = 100,
// 300), and CalcCovar (covariance mode) on 10^5 x 50 beside cblas_dsyrk on
// the already centred data; all single-threaded.  Compare the CPU column:
// the build machine is shared.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include <cblas.h>
#include <lapacke.h>

#include "qel/analysis/Qel_math2.h"
#include "qel/numerics/Qel_matrix.h"

namespace {

using qel::TMatrix;

const bool singleThreaded = [] {
  openblas_set_num_threads(1);
  return true;
}();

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
  for (auto _ : state) {
    state.PauseTiming();
    m.Resize(n, n);
    for (int c = 1; c <= n; ++c)
      for (int r = 1; r <= c; ++r) m.SetElem(c, r, a[static_cast<size_t>(c - 1) * n + r - 1]);
    state.ResumeTiming();
    benchmark::DoNotOptimize(qel::CalcEigVec(&m));
  }
}
BENCHMARK(BM_CalcEigVec)->Arg(100)->Arg(300)->Unit(benchmark::kMillisecond);

void BM_Dsyevd(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const auto a = RandomSymmetric(n);
  std::vector<double> w(n), work;
  for (auto _ : state) {
    state.PauseTiming();
    work = a;
    state.ResumeTiming();
    benchmark::DoNotOptimize(LAPACKE_dsyevd(LAPACK_COL_MAJOR, 'V', 'U', n, work.data(), n, w.data()));
  }
}
BENCHMARK(BM_Dsyevd)->Arg(100)->Arg(300)->Unit(benchmark::kMillisecond);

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
  for (auto _ : state) benchmark::DoNotOptimize(qel::CalcCovar(&data, &cov, 0, 0, 0, 0, 1));
}
BENCHMARK(BM_CalcCovar)->Unit(benchmark::kMillisecond);

void BM_DsyrkCentred(benchmark::State& state) {
  auto x = RandomData();
  for (int c = 0; c < kVars; ++c) {
    double* col = x.data() + static_cast<size_t>(c) * kObs;
    double s = 0;
    for (int r = 0; r < kObs; ++r) s += col[r];
    for (int r = 0; r < kObs; ++r) col[r] -= s / kObs;
  }
  std::vector<double> c(static_cast<size_t>(kVars) * kVars);
  for (auto _ : state) {
    cblas_dsyrk(CblasColMajor, CblasLower, CblasTrans, kVars, kObs, 1.0 / (kObs - 1), x.data(), kObs, 0.0, c.data(),
                kVars);
    benchmark::DoNotOptimize(c.data());
  }
}
BENCHMARK(BM_DsyrkCentred)->Unit(benchmark::kMillisecond);

}  // namespace
