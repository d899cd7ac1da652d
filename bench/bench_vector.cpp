// The vector's MeanVar, SortElems and Percentile on ten million doubles, each
// beside its yardstick on the same data: a plain two-pass mean and variance
// loop, std::sort and std::nth_element on a copy.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#include "qel/numerics/Qel_vector.h"

namespace {

constexpr int32_t N = 10000000;

// The fixed seed gives the same numbers in each run. The array is built on the first call and
// shared as const, so a routine that reorders data needs its own copy.
const std::vector<double>& Input() {
  static const std::vector<double> data = [] {
    std::mt19937_64 rng(42);
    std::uniform_real_distribution<double> u(-1e6, 1e6);
    std::vector<double> d(N);
    for (double& x : d) x = u(rng);
    return d;
  }();
  return data;
}

// Fills the shared vector only while its length differs from N. Changed values go unnoticed, so a
// benchmark that reorders them must restore them itself.
qel::TVector& Vector() {
  static qel::TVector v(nullptr);
  if (v.NrOfElem() != N) {
    v.Resize(N);
    std::copy(Input().begin(), Input().end(), v.Data());
  }
  return v;
}

void BM_MeanVar(benchmark::State& state) {
  qel::TVector& v = Vector();
  for (auto _ : state) {
    double mean, var;
    v.MeanVar(0, 0, mean, var);
    benchmark::DoNotOptimize(mean);
    benchmark::DoNotOptimize(var);
  }
}

void BM_TwoPassLoop(benchmark::State& state) {
  const std::vector<double>& d = Input();
  for (auto _ : state) {
    double sum = 0;
    for (double x : d) sum += x;
    const double mean = sum / static_cast<double>(d.size());
    double ss = 0;
    for (double x : d) ss += (x - mean) * (x - mean);
    // Divides by n - 1: for 1, 2, 3 the mean is 2, the squares sum to 2 and the variance is 1.
    const double var = ss / static_cast<double>(d.size() - 1);
    benchmark::DoNotOptimize(mean);
    benchmark::DoNotOptimize(var);
  }
}

void BM_SortElems(benchmark::State& state) {
  qel::TVector& v = Vector();
  for (auto _ : state) {
    // The last pass left the vector sorted; refilling it untimed gives each sort the same unsorted
    // input.
    state.PauseTiming();
    std::copy(Input().begin(), Input().end(), v.Data());
    state.ResumeTiming();
    v.SortElems(true, 0, 0);
    benchmark::DoNotOptimize(v.Data());
  }
  // Vector() would not refill it, and BM_Percentile would otherwise start from sorted data.
  std::copy(Input().begin(), Input().end(), v.Data());
}

void BM_StdSort(benchmark::State& state) {
  std::vector<double> d(Input().size());
  for (auto _ : state) {
    state.PauseTiming();
    std::copy(Input().begin(), Input().end(), d.begin());
    state.ResumeTiming();
    std::sort(d.begin(), d.end());
    benchmark::DoNotOptimize(d.data());
  }
}

void BM_Percentile(benchmark::State& state) {
  qel::TVector& v = Vector();
  for (auto _ : state) benchmark::DoNotOptimize(v.Percentile(50, 0, 0));
}

void BM_NthElementOnCopy(benchmark::State& state) {
  for (auto _ : state) {
    // nth_element reorders its range, so each pass needs a fresh copy, and here the copy is part
    // of the measured time.
    std::vector<double> c(Input());
    // Zero-based index 5000000, the upper of the two middle elements.
    std::nth_element(c.begin(), c.begin() + static_cast<std::ptrdiff_t>(c.size() / 2), c.end());
    benchmark::DoNotOptimize(c[c.size() / 2]);
  }
}

BENCHMARK(BM_MeanVar)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_TwoPassLoop)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_SortElems)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_StdSort)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Percentile)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_NthElementOnCopy)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
