// The data table beside plain code on the same numbers: sorting a table of
// 1,000,000 rows x 4 columns by one column (moving values and cell states)
// beside std::sort of the keys' permutation followed by gathering the four
// columns, with distinct keys (argument 0) and with keys 0..999 that tie
// (argument 1, where the table's comb sort decides the order of equal keys);
// and the mean and variance of all cells beside a plain loop over the four
// columns.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <random>
#include <vector>

#include "qel/analysis/Qel_datatable.h"

namespace {

using qel::TDataTable;

constexpr int32_t NRows = 1000000;
constexpr int32_t NCols = 4;

// Column-major values, the same for every run; column 1 is the sort key,
// with Ties whole numbers 0..999.
const std::vector<std::vector<double>>& Columns(bool Ties = false) {
  static const std::vector<std::vector<double>> distinct = [] {
    std::mt19937_64 rng(20);
    std::uniform_real_distribution<double> u(-1e6, 1e6);
    std::vector<std::vector<double>> c(NCols, std::vector<double>(NRows));
    for (auto& col : c)
      for (double& x : col) x = u(rng);
    return c;
  }();
  static const std::vector<std::vector<double>> ties = [] {
    auto c = distinct;
    for (double& x : c[0]) x = std::floor(x / 2000) + 500;
    return c;
  }();
  return Ties ? ties : distinct;
}

void Load(TDataTable& t, bool Ties = false) {
  t.Resize(NCols, NRows);
  for (int32_t c = 1; c <= NCols; ++c)
    for (int32_t r = 1; r <= NRows; ++r) t.NumericData()->SetVal(c, r, Columns(Ties)[c - 1][r - 1]);
}

void BM_TableSortRows(benchmark::State& state) {
  TDataTable original(nullptr), t(nullptr);
  Load(original, state.range(0) != 0);
  for (auto _ : state) {
    state.PauseTiming();
    t.Assign(&original);
    state.ResumeTiming();
    t.SortRows(1, true, 0, 0, 0, 0, false);
    benchmark::DoNotOptimize(t.Elem(1, 1));
  }
  state.SetItemsProcessed(state.iterations() * NRows);
}

void BM_StdSortPermutation(benchmark::State& state) {
  const auto& src = Columns(state.range(0) != 0);
  std::vector<int32_t> perm(NRows);
  std::vector<std::vector<double>> out(NCols, std::vector<double>(NRows));
  for (auto _ : state) {
    std::iota(perm.begin(), perm.end(), 0);
    const double* key = src[0].data();
    std::sort(perm.begin(), perm.end(), [key](int32_t a, int32_t b) { return key[a] < key[b]; });
    for (int32_t c = 0; c < NCols; ++c) {
      const double* x = src[c].data();
      double* y = out[c].data();
      for (int32_t r = 0; r < NRows; ++r) y[r] = x[perm[r]];
    }
    benchmark::DoNotOptimize(out[0].data());
  }
  state.SetItemsProcessed(state.iterations() * NRows);
}

void BM_TableMeanVar(benchmark::State& state) {
  TDataTable t(nullptr);
  Load(t);
  for (auto _ : state) {
    double mean, var;
    benchmark::DoNotOptimize(t.MeanVarOfNumCells(0, 0, 0, 0, mean, var));
    benchmark::DoNotOptimize(mean);
    benchmark::DoNotOptimize(var);
  }
  state.SetItemsProcessed(state.iterations() * NRows * NCols);
}

// The same with one cell in a thousand marked invalid: the table's own sums.
void BM_TableMeanVarSomeInvalid(benchmark::State& state) {
  TDataTable t(nullptr);
  Load(t);
  for (int32_t r = 1; r <= NRows; r += 1000) t.SetCellState(1 + r % NCols, r, 0x01);
  for (auto _ : state) {
    double mean, var;
    benchmark::DoNotOptimize(t.MeanVarOfNumCells(0, 0, 0, 0, mean, var));
    benchmark::DoNotOptimize(mean);
    benchmark::DoNotOptimize(var);
  }
  state.SetItemsProcessed(state.iterations() * NRows * NCols);
}

void BM_PlainLoopMeanVar(benchmark::State& state) {
  const auto& src = Columns();
  for (auto _ : state) {
    double s = 0, q = 0;
    for (const auto& col : src)
      for (double x : col) {
        s += x;
        q += x * x;
      }
    const double n = static_cast<double>(NRows) * NCols, mean = s / n, var = (q - s * s / n) / (n - 1);
    benchmark::DoNotOptimize(mean);
    benchmark::DoNotOptimize(var);
  }
  state.SetItemsProcessed(state.iterations() * NRows * NCols);
}

BENCHMARK(BM_TableSortRows)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdSortPermutation)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TableMeanVar)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TableMeanVarSomeInvalid)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainLoopMeanVar)->Unit(benchmark::kMillisecond);

}  // namespace
