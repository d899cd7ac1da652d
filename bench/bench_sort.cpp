// SortArray (the library's comb sort of plain arrays) beside std::sort on the
// same one million doubles: random, already sorted and reversed.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#include "qel/numerics/Qel_math1.h"

namespace {

// Builds the three input orders once and times each sort on them. Run takes the sort as a callable
// and refills a scratch vector from the chosen input before each call, so that each iteration
// starts from the same order. The registered arguments pick the input by index, and the progress
// variant sets a global callback around its run.
constexpr size_t N = 1000000;

const std::vector<double>& Input(int kind) {
  // Filled on the first call and then kept, so all benchmarks share the values drawn from the
  // fixed seed.
  static const std::vector<std::vector<double>> inputs = [] {
    std::mt19937_64 rng(42);
    std::uniform_real_distribution<double> u(-1e6, 1e6);
    std::vector<double> random(N);
    for (double& x : random) x = u(rng);
    std::vector<double> sorted = random;
    std::sort(sorted.begin(), sorted.end());
    std::vector<double> reversed(sorted.rbegin(), sorted.rend());
    return std::vector<std::vector<double>>{random, sorted, reversed};
  }();
  // The index is unchecked: kind must be 0, 1 or 2.
  return inputs[kind];
}

template <class SortFn>
void Run(benchmark::State& state, SortFn sort) {
  const std::vector<double>& input = Input(static_cast<int>(state.range(0)));
  std::vector<double> data(input.size());
  for (auto _ : state) {
    state.PauseTiming();
    // The sort leaves data ordered, so without this untimed copy later iterations would measure
    // ordered input.
    std::copy(input.begin(), input.end(), data.begin());
    state.ResumeTiming();
    sort(data);
    benchmark::DoNotOptimize(data.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(input.size()));
}

void BM_SortArray(benchmark::State& state) {
  Run(state, [](std::vector<double>& d) { qel::math1::SortArray(std::span<double>(d), true); });
}

// With a progress callback every pass runs, also on ordered input.
void BM_SortArrayWithProgress(benchmark::State& state) {
  qel::MathFeedBackProc = [](double) {};
  Run(state, [](std::vector<double>& d) { qel::math1::SortArray(std::span<double>(d), true); });
  // Cleared because the callback is global and would otherwise stay set for benchmarks run later.
  qel::MathFeedBackProc = nullptr;
}

void BM_StdSort(benchmark::State& state) {
  Run(state, [](std::vector<double>& d) { std::sort(d.begin(), d.end()); });
}

// 0 = random, 1 = sorted, 2 = reversed
BENCHMARK(BM_SortArray)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortArrayWithProgress)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdSort)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace
