// The density estimate on 10^5 values beside the same on 10^4 (target: the
// time grows at most 15 times, so no quadratic scan), and TRandGen drawing
// 10^7 numbers from a 500-point table beside a plain inverse-table lookup of
// the same table (target within 3 times).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#include "qel/analysis/Qel_statis.h"
#include "qel/platform/System.h"

using namespace qel;

namespace {

void BM_EstimateProbDensity(benchmark::State& state) {
  const int32_t n = static_cast<int32_t>(state.range(0));
  std::mt19937_64 rng(1);
  std::normal_distribution<double> g(0, 1);
  std::vector<double> x(static_cast<size_t>(n));
  for (double& v : x) v = g(rng);
  TVector data(nullptr), density(nullptr);
  data.Resize(n);
  for (auto _ : state) {
    state.PauseTiming();
    for (int32_t i = 1; i <= n; ++i) data.SetVal(i, x[static_cast<size_t>(i - 1)]);
    state.ResumeTiming();
    int32_t lo, hi;
    EstimateProbDensity(data, density, -4, 4, 1, 0.05, 1000, lo, hi, nullptr);
    benchmark::DoNotOptimize(hi);
  }
}

constexpr int kDraws = 10000000;

void BM_RandGenRandom(benchmark::State& state) {
  TRandGen r(nullptr);
  r.SetLowBorder(-5);
  r.SetHighBorder(5);
  r.NormalDistri(0, 1);
  for (auto _ : state) {
    double s = 0;
    for (int i = 0; i < kDraws; ++i) s += r.Random();
    benchmark::DoNotOptimize(s);
  }
}

// The yardstick: the same table's cumulative sums searched with one uniform
// number per draw.
void BM_InverseTableLookup(benchmark::State& state) {
  TRandGen r(nullptr);
  r.NormalDistri(0, 1);
  std::vector<double> cdf(500);
  double acc = 0;
  for (int i = 0; i < 500; ++i) cdf[static_cast<size_t>(i)] = acc += r.Probability(i + 1);
  for (auto _ : state) {
    double s = 0;
    for (int i = 0; i < kDraws; ++i) {
      const double u = qel::Random() * acc;
      const auto k = std::upper_bound(cdf.begin(), cdf.end(), u) - cdf.begin();
      s += -5 + (static_cast<double>(k) + qel::Random()) * 10 / 500;
    }
    benchmark::DoNotOptimize(s);
  }
}

}  // namespace

BENCHMARK(BM_EstimateProbDensity)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RandGenRandom)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InverseTableLookup)->Unit(benchmark::kMillisecond);
