// TMatrix beside the BLAS and LAPACK on the same data, all single-threaded:
// the product (1000 x 1000) beside dgemm, Invert (n = 200, 500, 1000) beside
// dgetrf + dgetri, SVDecompose (500 x 500) beside dgesvd, and MeanVar beside
// two dot products over the same elements.  The GFLOP/s counters use the
// usual operation counts: 2n^3 for the product and for the inverse, and
// 4mn^2 + 8n^3 for a decomposition with U and V.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include <cblas.h>
#include <lapacke.h>

#include "qel/numerics/Qel_matrix.h"

namespace {

using qel::TMatrix;

const bool singleThreaded = [] {
  openblas_set_num_threads(1);
  return true;
}();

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

constexpr int NProd = 1000;

void BM_Multiply(benchmark::State& state) {
  TMatrix a(nullptr), b(nullptr);
  Load(a, RandomData(NProd, NProd, 1), NProd, NProd);
  Load(b, RandomData(NProd, NProd, 2), NProd, NProd);
  for (auto _ : state) {
    TMatrix c(nullptr);  // a 1 x 1 result that the product sizes itself
    a.Multiply(&b, &c);
    benchmark::DoNotOptimize(c.GetVal(1, 1));
  }
  SetFlops(state, 2.0 * NProd * NProd * NProd);
}

void BM_Dgemm(benchmark::State& state) {
  const auto a = RandomData(NProd, NProd, 1), b = RandomData(NProd, NProd, 2);
  std::vector<double> c(static_cast<size_t>(NProd) * NProd);
  for (auto _ : state) {
    cblas_dgemm(CblasColMajor, CblasNoTrans, CblasNoTrans, NProd, NProd, NProd, 1.0, a.data(), NProd, b.data(),
                NProd, 0.0, c.data(), NProd);
    benchmark::DoNotOptimize(c.data());
  }
  SetFlops(state, 2.0 * NProd * NProd * NProd);
}

// ---- inversion ----

void BM_Invert(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const auto data = RandomData(n, n, 3);
  TMatrix a(nullptr);
  for (auto _ : state) {
    state.PauseTiming();
    Load(a, data, n, n);
    state.ResumeTiming();
    if (!a.Invert()) state.SkipWithError("singular");
  }
  SetFlops(state, 2.0 * n * n * n);
}

void BM_DgetrfDgetri(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const auto data = RandomData(n, n, 3);
  std::vector<double> a(data.size());
  std::vector<lapack_int> piv(n);
  for (auto _ : state) {
    state.PauseTiming();
    std::memcpy(a.data(), data.data(), sizeof(double) * data.size());
    state.ResumeTiming();
    LAPACKE_dgetrf(LAPACK_COL_MAJOR, n, n, a.data(), n, piv.data());
    LAPACKE_dgetri(LAPACK_COL_MAJOR, n, a.data(), n, piv.data());
  }
  SetFlops(state, 2.0 * n * n * n);
}

// ---- singular value decomposition ----

constexpr int NSvd = 500;

void BM_SVDecompose(benchmark::State& state) {
  const auto data = RandomData(NSvd, NSvd, 4);
  TMatrix a(nullptr), v(nullptr);
  v.Resize(NSvd, NSvd);
  std::vector<double> w(NSvd);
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

BENCHMARK(BM_Multiply)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Dgemm)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Invert)->Arg(200)->Arg(500)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DgetrfDgetri)->Arg(200)->Arg(500)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SVDecompose)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Dgesvd)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MeanVar)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DotProducts)->Unit(benchmark::kMicrosecond);

}  // namespace
