// The cost of the libraries' entry (qel/core/detail/Entry.h) on one call: a
// trivial body with and without it, the cancellation hold alone, and a
// distribution function beside its double-precision path called directly.
#include <benchmark/benchmark.h>

#include "qel/analysis/Qel_statis.h"
#include "qel/analysis/detail/StatisDist.h"
#include "qel/core/detail/Entry.h"

namespace {

[[gnu::noinline]] double Trivial(double x) { return x * 0.5 + 1; }

void BM_Trivial(benchmark::State& s) {
  double x = 0.25;
  for (auto _ : s) {
    benchmark::DoNotOptimize(x);
    benchmark::DoNotOptimize(Trivial(x));
  }
}
BENCHMARK(BM_Trivial);

void BM_TrivialInEntry(benchmark::State& s) {
  double x = 0.25;
  for (auto _ : s) {
    benchmark::DoNotOptimize(x);
    benchmark::DoNotOptimize(qel::detail::Entry(-1.0, [&] { return Trivial(x); }));
  }
}
BENCHMARK(BM_TrivialInEntry);

void BM_CancellationHold(benchmark::State& s) {
  double x = 0.25;
  for (auto _ : s) {
    const qel::detail::TNoCancel hold;
    benchmark::DoNotOptimize(x);
  }
}
BENCHMARK(BM_CancellationHold);

// The public routine (entry and argument checks) beside its path alone.
void BM_tDistriUpperTail(benchmark::State& s) {
  double t = 1.3, df = 7.5;
  for (auto _ : s) {
    benchmark::DoNotOptimize(t);
    benchmark::DoNotOptimize(qel::tDistriUpperTail(t, df));
  }
}
BENCHMARK(BM_tDistriUpperTail);

void BM_TUpperFast(benchmark::State& s) {
  double t = 1.3, df = 7.5;
  for (auto _ : s) {
    benchmark::DoNotOptimize(t);
    benchmark::DoNotOptimize(qel::statis_detail::TUpperFast(t, df));
  }
}
BENCHMARK(BM_TUpperFast);

}  // namespace
