// FloodFillArray beside a plain breadth-first fill of the same regions of a
// 4000 x 4000 array (two serpentines and a random maze), and
// PercentileArray beside a copy and std::nth_element on ten million doubles.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <utility>
#include <vector>

#include "qel/numerics/Qel_openarrays.h"

namespace {

constexpr int N = 4000;

// 0 path, 1 wall.  Serpentines: walls on every odd index of one dimension
// with a gap at alternating ends.  Random: each element a wall with
// probability 0.35 (the paths percolate), the seed's corner open.
qel::TInt2DArray MakeInput(int kind) {
  qel::TInt2DArray a(N, qel::TIntArray(N, 0));
  if (kind == 2) {
    std::mt19937 rng(9);
    std::bernoulli_distribution wall(0.35);
    for (auto& col : a)
      for (int32_t& x : col) x = wall(rng);
    a[0][0] = 0;
    return a;
  }
  for (int w = 1; w < N; w += 2) {
    const int gap = w == N - 1 ? -1 : ((w / 2) % 2 ? 0 : N - 1);
    for (int k = 0; k < N; ++k)
      if (k != gap) (kind == 1 ? a[k][w] : a[w][k]) = 1;
  }
  return a;
}

const qel::TInt2DArray& Input(int kind) {
  static const qel::TInt2DArray inputs[3] = {MakeInput(0), MakeInput(1), MakeInput(2)};
  return inputs[kind];
}

// The yardstick: a breadth-first fill, 4 neighbours, with a ring buffer of
// positions that grows when full.
int64_t BreadthFirstFill(qel::TInt2DArray& a, int sc, int sr, int32_t nv) {
  const int cols = static_cast<int>(a.size()), rows = static_cast<int>(a[0].size());
  const int32_t old = a[sc][sr];
  std::vector<std::pair<int, int>> ring(1 << 12);
  size_t head = 0, tail = 0, mask = ring.size() - 1;
  int64_t filled = 0;
  auto push = [&](int x, int y) {
    a[x][y] = nv;
    ring[tail] = {x, y};
    tail = (tail + 1) & mask;
    if (tail == head) {  // full: unroll into a buffer twice the size
      std::vector<std::pair<int, int>> bigger(ring.size() * 2);
      std::rotate_copy(ring.begin(), ring.begin() + static_cast<std::ptrdiff_t>(head), ring.end(), bigger.begin());
      head = 0;
      tail = ring.size();
      ring.swap(bigger);
      mask = ring.size() - 1;
    }
  };
  push(sc, sr);
  while (head != tail) {
    const auto [c, r] = ring[head];
    head = (head + 1) & mask;
    ++filled;
    if (c > 0 && a[c - 1][r] == old) push(c - 1, r);
    if (c + 1 < cols && a[c + 1][r] == old) push(c + 1, r);
    if (r > 0 && a[c][r - 1] == old) push(c, r - 1);
    if (r + 1 < rows && a[c][r + 1] == old) push(c, r + 1);
  }
  return filled;
}

template <class FillFn>
void RunFill(benchmark::State& state, FillFn fill) {
  const qel::TInt2DArray& input = Input(static_cast<int>(state.range(0)));
  qel::TInt2DArray a = input;
  int64_t filled = 0;
  for (auto _ : state) {
    state.PauseTiming();
    for (size_t c = 0; c < a.size(); ++c) std::copy(input[c].begin(), input[c].end(), a[c].begin());
    state.ResumeTiming();
    filled = fill(a);
    benchmark::DoNotOptimize(a.data());
  }
  state.counters["filled"] = static_cast<double>(filled);
  state.SetItemsProcessed(state.iterations() * filled);
}

void BM_FloodFillArray(benchmark::State& state) {
  RunFill(state, [](qel::TInt2DArray& a) {
    int32_t maxRow, minRow, minCol, maxCol;
    return qel::FloodFillArray(0, 0, 2, a, maxRow, minRow, minCol, maxCol);
  });
}

void BM_BreadthFirstFill(benchmark::State& state) {
  RunFill(state, [](qel::TInt2DArray& a) { return BreadthFirstFill(a, 0, 0, 2); });
}

// 0 = serpentine with walls across the columns (long runs in each column),
// 1 = across the rows (runs of one element), 2 = random walls
BENCHMARK(BM_FloodFillArray)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BreadthFirstFill)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

constexpr size_t M = 10000000;

const qel::TDoubleArray& Values() {
  static const qel::TDoubleArray v = [] {
    std::mt19937_64 rng(42);
    std::uniform_real_distribution<double> u(-1e6, 1e6);
    qel::TDoubleArray d(M);
    for (double& x : d) x = u(rng);
    return d;
  }();
  return v;
}

// Both leave the data as they are: PercentileArray selects in a copy, the
// yardstick copies and selects.
void BM_PercentileArray(benchmark::State& state) {
  const qel::TDoubleArray& v = Values();
  const double p = static_cast<double>(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(qel::PercentileArray(p, v));
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(M));
}

void BM_CopyAndNthElement(benchmark::State& state) {
  const qel::TDoubleArray& v = Values();
  const auto k = std::min<size_t>(static_cast<size_t>(std::nearbyint(M * (state.range(0) / 100.0))), M - 1);
  for (auto _ : state) {
    qel::TDoubleArray w = v;
    std::nth_element(w.begin(), w.begin() + static_cast<std::ptrdiff_t>(k), w.end());
    benchmark::DoNotOptimize(w[k]);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(M));
}

BENCHMARK(BM_PercentileArray)->Arg(50)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyAndNthElement)->Arg(50)->Arg(10)->Unit(benchmark::kMillisecond);

}  // namespace
