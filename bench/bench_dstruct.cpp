// The string table with one million rows (filling, sorting by one column,
// binary search) beside std::sort and std::lower_bound on the same strings, and
// the bit count of a 100-million-bit field beside std::popcount over the same
// words.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <bit>
#include <random>
#include <string>
#include <vector>

#include "qel/core/Qel_dstruct.h"
#include "qel/platform/Cpu.h"

namespace {

// Words and Words64 each build their data once, from a fixed seed, in a function-local static that
// later calls return by reference, so a library routine and its yardstick get identical input. The
// string benchmarks copy the words into a table or vector and leave the shared ones unsorted; the
// bit benchmarks set the same bits in a field or count the words directly.
constexpr int32_t kRows = 1000000;
constexpr int32_t kBits = 100000000;

// Short random texts of 4 to 12 letters.
const std::vector<std::string>& Words() {
  static const std::vector<std::string> words = [] {
    std::mt19937_64 rng(42);
    std::vector<std::string> w(kRows);
    for (std::string& s : w) {
      s.resize(4 + rng() % 9);
      for (char& c : s) c = static_cast<char>((rng() % 4 == 0 ? 'A' : 'a') + rng() % 26);
    }
    return w;
  }();
  return words;
}

void Fill(qel::TStringArray& t) {
  const auto& w = Words();
  t.Resize(1, kRows);
  for (int32_t r = 1; r <= kRows; ++r) t.SetElem(1, r, w[static_cast<size_t>(r - 1)]);
}

void BM_StringArrayFill(benchmark::State& state) {
  Words();  // made before the clock runs
  for (auto _ : state) {
    // Constructed inside the loop, so each pass fills a new table, and its construction and
    // destruction are timed too.
    qel::TStringArray t(nullptr);
    Fill(t);
    benchmark::DoNotOptimize(t.NumBuffers());
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_StringArraySort(benchmark::State& state) {
  qel::TStringArray t(nullptr);
  Fill(t);
  for (auto _ : state) {
    state.PauseTiming();
    t.UnSort();
    state.ResumeTiming();
    t.Sort(1, 0, true);
    benchmark::DoNotOptimize(t.SortOrder(1));
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_StdSortStrings(benchmark::State& state) {
  std::vector<std::string> v;
  for (auto _ : state) {
    state.PauseTiming();
    // std::sort works in place, so without a new copy each later pass would sort already sorted
    // input; the copying is kept off the clock.
    v = Words();
    state.ResumeTiming();
    std::sort(v.begin(), v.end());
    benchmark::DoNotOptimize(v.data());
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

// 1000 lookups of texts that are in the column.
void BM_StringArrayBinarySearch(benchmark::State& state) {
  qel::TStringArray t(nullptr);
  Fill(t);
  t.Sort(1, 0, true);
  t.CommitSorting();
  const auto& w = Words();
  int64_t found = 0;
  for (auto _ : state) {
    // The largest index is 999 * 997 = 996003, just below kRows, so a smaller kRows needs a
    // smaller stride. BM_StdLowerBound looks up the same texts.
    for (size_t i = 0; i < 1000; ++i) {
      int32_t row = 0;
      found += t.FindCellInSortedColumn(w[i * 997], false, 1, -1, -1, true, row);
    }
  }
  benchmark::DoNotOptimize(found);
  state.SetItemsProcessed(state.iterations() * 1000);
}

void BM_StdLowerBound(benchmark::State& state) {
  std::vector<std::string> v = Words();
  std::sort(v.begin(), v.end());
  const auto& w = Words();
  int64_t found = 0;
  for (auto _ : state) {
    for (size_t i = 0; i < 1000; ++i) found += std::lower_bound(v.begin(), v.end(), w[i * 997]) != v.end();
  }
  benchmark::DoNotOptimize(found);
  state.SetItemsProcessed(state.iterations() * 1000);
}

// Every third bit set, in a pattern that is not periodic in 64 bits.
const std::vector<uint64_t>& Words64() {
  static const std::vector<uint64_t> words = [] {
    std::vector<uint64_t> w((static_cast<size_t>(kBits) + 64) / 64);
    std::mt19937_64 rng(7);
    // ANDing two draws leaves each bit set with a chance of one in four.
    for (uint64_t& x : w) x = rng() & rng();
    // Bits 0 to kBits inclusive are kept. 100000000 is 64 * 1562500, so bit kBits is bit 0 of word
    // 1562500, and the mask (1 << 1) - 1 = 1 keeps just that bit. A kBits with kBits + 1 divisible
    // by 64 would give a zero mask and clear the whole last word.
    w.back() &= (uint64_t{1} << ((static_cast<size_t>(kBits) + 1) % 64)) - 1;
    return w;
  }();
  return words;
}

void BM_BitFldCount(benchmark::State& state) {
  qel::TBitFld f(nullptr);
  f.SetSize(kBits);
  const auto& w = Words64();
  // The inner loop visits set bits only, as x &= x - 1 drops the lowest one each time; bit 5 of
  // word 2 becomes index 133.
  for (size_t i = 0; i < w.size(); ++i)
    for (uint64_t x = w[i]; x; x &= x - 1) f.SetBit(static_cast<int32_t>(i * 64 + std::countr_zero(x)), true);
  for (auto _ : state) benchmark::DoNotOptimize(f.CountTrueBits());
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(w.size() * 8));
}

void BM_BitFldCountPortable(benchmark::State& state) {
  // Lives until the function returns, so it spans both the filling of the field and the timed
  // count.
  qel::TForcePortableKernels portable;
  BM_BitFldCount(state);
}

void BM_StdPopcount(benchmark::State& state) {
  const auto& w = Words64();
  for (auto _ : state) {
    int64_t n = 0;
    for (uint64_t x : w) n += std::popcount(x);
    benchmark::DoNotOptimize(n);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(w.size() * 8));
}

BENCHMARK(BM_StringArrayFill)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StringArraySort)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdSortStrings)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StringArrayBinarySearch)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StdLowerBound)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BitFldCount)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BitFldCountPortable)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdPopcount)->Unit(benchmark::kMillisecond);

}  // namespace
