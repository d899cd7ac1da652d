// Mapping ten million data values to colours through a 256-level TColorArray
// beside a plain table lookup of the same colours, in the same run.  Both turn
// a value in [0, 1) into a level the same way; the colour array adds its index
// clamping.
#include <benchmark/benchmark.h>

#include <array>
#include <random>
#include <vector>

#include "qel/core/Qel_qelcolors.h"

namespace {

constexpr size_t N = 10000000;

const std::vector<double>& Values() {
  static const std::vector<double> values = [] {
    std::mt19937_64 rng(11);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::vector<double> v(N);
    for (double& x : v) x = u(rng);
    return v;
  }();
  return values;
}

void BM_ColorArrayMap(benchmark::State& state) {
  qel::TColorArray colors(nullptr);
  colors.SetSize(256);
  colors.FillByInterpolation(0, qel::ColorArray_Rainbow);
  const std::vector<double>& values = Values();
  std::vector<qel::TColor> out(N);
  for (auto _ : state) {
    for (size_t i = 0; i < N; ++i) out[i] = colors.ColorElem(static_cast<int32_t>(values[i] * 256.0) + 1);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(N));
}

void BM_PlainLookup(benchmark::State& state) {
  qel::TColorArray colors(nullptr);
  colors.SetSize(256);
  colors.FillByInterpolation(0, qel::ColorArray_Rainbow);
  std::array<qel::TColor, 256> table;
  for (int32_t i = 0; i < 256; ++i) table[static_cast<size_t>(i)] = colors.ColorElem(i + 1);
  const std::vector<double>& values = Values();
  std::vector<qel::TColor> out(N);
  for (auto _ : state) {
    for (size_t i = 0; i < N; ++i) out[i] = table[static_cast<size_t>(values[i] * 256.0)];
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(N));
}

BENCHMARK(BM_ColorArrayMap)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainLookup)->Unit(benchmark::kMillisecond);

}  // namespace
