// The curve fit and the least-squares solver beside their yardsticks, each in
// CPU time (the machine may be shared):
//   - adding 10^7 pairs to TCurveFit (running centred sums of x, y and
//     x - y, and the store) beside a plain loop that updates the 33
//     long-double sums a one-pass curve fit with its transformed fits would
//     keep and appends the pairs to a std::vector that grows from empty, as
//     the curve fit's store does;
//   - SVDSolve of a 2000 x 200 system beside LAPACKE dgelss (single-threaded
//     BLAS), both from a fresh copy of the matrix; with repetitions, the
//     "min" row is the least disturbed by other work on a shared machine;
//   - Kendall's tau-b of 10^5 pairs beside std::sort of the pairs.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

#include <cblas.h>
#include <lapacke.h>

#include "qel/analysis/Qel_math2.h"

namespace {

using namespace qel;

const bool singleThreaded = [] {
  openblas_set_num_threads(1);
  return true;
}();

constexpr int NPairs = 10'000'000;

std::vector<std::pair<double, double>> Pairs(int n, unsigned seed) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> u(0.1, 10.0);
  std::vector<std::pair<double, double>> p(static_cast<size_t>(n));
  for (auto& q : p) q = {u(rng), u(rng)};
  return p;
}

void BM_CurveFitEnter(benchmark::State& state) {
  const auto p = Pairs(NPairs, 1);
  for (auto _ : state) {
    TCurveFit cf(nullptr);
    for (const auto& q : p) cf.EnterStatValue(q.first, q.second);
    benchmark::DoNotOptimize(cf.MeanX());
  }
  state.SetItemsProcessed(state.iterations() * NPairs);
}

struct TSums {
  long double s[33] = {};
};

// The yardstick: the same sums, the near-zero tests, and storing the pair.
__attribute__((noinline)) void PlainLoop(const std::vector<std::pair<double, double>>& p, TSums& t,
                                         std::vector<std::pair<double, double>>& store) {
  constexpr long double M = 1.7e38L;
  long double* s = t.s;
  for (const auto& q : p) {
    const long double X = q.first, Y = q.second, D = X - Y;
    store.push_back(q);
    s[0] += X, s[1] += Y, s[2] += X * X, s[3] += Y * Y, s[4] += D, s[5] += D * D, s[6] += X * Y;
    s[7] += X * X * Y, s[8] += X * Y * Y, s[9] += X * X * X, s[10] += Y * Y * Y, s[11] += X * X * X * X,
        s[12] += Y * Y * Y * Y;
    const bool x0 = std::fabs(q.first) <= 1e-30, y0 = std::fabs(q.second) <= 1e-30;
    if (y0) {
      s[13] += M, s[14] += M * M, s[15] += M * X, s[16] += x0 ? M : M / X;
    } else {
      s[13] += 1 / Y, s[14] += 1 / (Y * Y), s[15] += X / Y, s[16] += x0 ? M / Y : 1.0L / X / Y;
    }
    if (x0) {
      s[17] += M, s[18] += M * M, s[19] += M * Y;
    } else {
      s[17] += 1 / X, s[18] += 1 / (X * X), s[19] += Y / X;
    }
    long double lx = 0, ly = 0;
    if (q.first > 0) lx = std::log(X);
    if (q.second > 0) ly = std::log(Y);
    if (q.first > 0) {
      s[20] += lx, s[21] += lx * lx, s[22] += Y * lx, s[23] += X * lx, s[24] += Y * Y * lx;
      if (q.second != 0) s[25] += lx / Y;
      if (q.second > 0) s[26] += lx * ly;
    }
    if (q.second > 0) {
      s[27] += ly, s[28] += Y * ly, s[29] += ly * ly, s[30] += X * ly, s[31] += X * X * ly;
      if (q.first != 0) s[32] += ly / X;
    }
  }
}

void BM_PlainSums(benchmark::State& state) {
  const auto p = Pairs(NPairs, 1);
  for (auto _ : state) {
    TSums t;
    std::vector<std::pair<double, double>> store;
    PlainLoop(p, t, store);
    benchmark::DoNotOptimize(t.s[0]);
  }
  state.SetItemsProcessed(state.iterations() * NPairs);
}

constexpr int M = 2000, N = 200;

std::vector<double> Matrix() {
  std::mt19937_64 rng(7);
  std::normal_distribution<double> g;
  std::vector<double> a(static_cast<size_t>(M) * N);
  for (double& v : a) v = g(rng);
  return a;
}

void BM_SVDSolve(benchmark::State& state) {
  const auto a = Matrix();
  TMatrix src(nullptr), A(nullptr);
  src.Resize(N, M);
  for (int c = 1; c <= N; ++c)
    for (int r = 1; r <= M; ++r) src.SetVal(c, r, a[static_cast<size_t>(c - 1) * M + (r - 1)]);
  TVector b(nullptr), x(nullptr);
  b.Resize(M);
  x.Resize(N);
  for (int r = 0; r < M; ++r) b.Data()[r] = std::sin(r);
  A.Assign(&src);
  for (auto _ : state) {
    A.CopyFrom(&src, 1, 1, N, M, 1, 1);  // into the same storage, as dgelss gets its copy
    bool ns;
    if (!SVDSolve(&A, &b, &x, nullptr, ns)) state.SkipWithError("no convergence");
    benchmark::DoNotOptimize(x.GetVal(1));
  }
}

void BM_Dgelss(benchmark::State& state) {
  const auto a = Matrix();
  std::vector<double> A(a.size()), b(M), s(N);
  for (auto _ : state) {
    std::memcpy(A.data(), a.data(), a.size() * sizeof(double));
    for (int r = 0; r < M; ++r) b[static_cast<size_t>(r)] = std::sin(r);
    lapack_int rank;
    LAPACKE_dgelss(LAPACK_COL_MAJOR, M, N, 1, A.data(), M, b.data(), M, s.data(), 1e-14, &rank);
    benchmark::DoNotOptimize(b[0]);
  }
}

constexpr int NKendall = 100'000;

void BM_KendallTau(benchmark::State& state) {
  const auto p = Pairs(NKendall, 3);
  TCurveFit cf(nullptr);
  for (const auto& q : p) cf.EnterStatValue(std::round(q.first * 100), std::round(q.second * 100));  // with ties
  for (auto _ : state) {
    cf.RemoveStatValue(0);  // only forgets the counts
    double pv;
    benchmark::DoNotOptimize(cf.KendallsTau(pv));
  }
}

void BM_SortPairs(benchmark::State& state) {
  auto p = Pairs(NKendall, 3);
  for (auto& q : p) q = {std::round(q.first * 100), std::round(q.second * 100)};
  std::vector<std::pair<double, double>> work;
  for (auto _ : state) {
    work = p;
    std::sort(work.begin(), work.end());
    benchmark::DoNotOptimize(work[0].first);
  }
}

}  // namespace

BENCHMARK(BM_CurveFitEnter)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_PlainSums)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
double Min(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }
BENCHMARK(BM_SVDSolve)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->ComputeStatistics("min", Min);
BENCHMARK(BM_Dgelss)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->ComputeStatistics("min", Min);
BENCHMARK(BM_KendallTau)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_SortPairs)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
