/*
 * These tests hold the library's fast array sort to the result of a plain comb sort. CombSort,
 * driven through callbacks one pair at a time, gives the expected order and pass count, and
 * SortArray must match it bit for bit. ProcStat keeps growing from one sort to the next, so the
 * tests compare differences. MathFeedBackProc is global as well and has to be cleared before
 * whatever its handler captured goes away.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "numerics/Qel_math1.h"
#include "platform/System.h"

using namespace qel;

namespace {

// The comb sort pair by pair, as every sort of the library defines it.
template <typename T>
int64_t ReferenceSort(std::vector<T>& d, bool asc) {
  int64_t passes = 0;
  // Fewer than two elements have no pair to compare and count no pass.
  if (d.size() < 2) return 0;
  // The third argument is the gap before its first reduction, so a size of 3 starts with gap 2.
  // The comparisons are strict, which keeps equal elements from being exchanged.
  math1::CombSort(
      0, static_cast<int32_t>(d.size()) - 1, static_cast<int32_t>(d.size()),
      [&](int32_t i, int32_t j) { return asc ? d[i] > d[j] : d[i] < d[j]; },
      [&](int32_t i, int32_t j) { std::swap(d[i], d[j]); }, [&] { ++passes; });
  return passes;
}

// Comparing bytes tells +0 from -0 and lets a NaN match itself, neither of which == would do.
template <typename T>
bool SameBits(const std::vector<T>& a, const std::vector<T>& b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}

// Collects the progress values for as long as it lives. The handler holds a pointer to this
// object, so the destructor must take it out again.
struct ProgressLog {
  std::vector<double> values;
  ProgressLog() {
    MathFeedBackProc = [this](double v) { values.push_back(v); };
  }
  ~ProgressLog() { MathFeedBackProc = nullptr; }
};

template <typename T>
std::vector<T> MakeData(std::mt19937& rng, size_t n, int shape) {
  std::vector<T> d(n);
  std::uniform_int_distribution<int> small(-3, 3);
  for (size_t i = 0; i < n; ++i) {
    switch (shape) {
      // The generator yields 32 unsigned bits; taking off 2^31 centres them on zero, and the
      // result still fits an int32_t.
      case 0: d[i] = static_cast<T>(static_cast<int64_t>(rng()) - (int64_t{1} << 31)); break;  // spread out
      case 1: d[i] = static_cast<T>(small(rng)); break;                                          // many ties
      case 2: d[i] = static_cast<T>(i); break;                                                   // ordered
      case 3: d[i] = static_cast<T>(n - i); break;                                               // reversed
      // Every seventh element, from index 3 on, gets its mirrored value: with n = 100, index 3
      // holds 97.
      default: d[i] = static_cast<T>(i % 7 == 3 ? n - i : i); break;                             // nearly ordered
    }
  }
  if constexpr (std::is_floating_point_v<T>) {
    if (shape == 1) {
      // Indexes 0, 10, 20 get -0 and 5, 15, 25 get +0. They compare equal, so only their bits show
      // whether a sort has moved them differently.
      for (size_t i = 0; i < n; i += 5) d[i] = (i / 5) % 2 ? T(0) : -T(0);  // +0 and -0 tie
    }
  }
  return d;
}

// Sorts one copy with the reference and one with SortArray, then compares the bits, the growth of
// ProcStat and, if observed, the number of progress calls.
template <typename T>
void CheckAgainstReference(size_t n, int shape, bool asc, bool observed, std::mt19937& rng) {
  std::vector<T> data = MakeData<T>(rng, n, shape);
  std::vector<T> expected = data;
  const int64_t passes = ReferenceSort(expected, asc);
  const double before = ProcStat.load();
  std::vector<double> calls;
  if (observed) MathFeedBackProc = [&](double v) { calls.push_back(v); };
  math1::SortArray(std::span<T>(data), asc);
  // Cleared before the checks, because ASSERT_TRUE leaves the function at once and the handler
  // refers to the local calls.
  MathFeedBackProc = nullptr;
  ASSERT_TRUE(SameBits(data, expected)) << "n=" << n << " shape=" << shape << " asc=" << asc;
  EXPECT_EQ(ProcStat.load() - before, static_cast<double>(passes)) << "n=" << n << " shape=" << shape;
  if (observed) {
    EXPECT_EQ(calls.size(), static_cast<size_t>(passes));
  }
}

}  // namespace

TEST(CombSort, NextGapUsesExtendedOnePointThree) {
  // 13 / 1.3 in double precision falls just below 10; the extended constant keeps 10.
  EXPECT_EQ(math1::CombSortNextGap(13), 10);
  // Quotients are cut to whole numbers, 1000000 / 1.3 giving 769230, and a gap never falls below
  // 1.
  EXPECT_EQ(math1::CombSortNextGap(26), 20);
  EXPECT_EQ(math1::CombSortNextGap(3), 2);
  EXPECT_EQ(math1::CombSortNextGap(2), 1);
  EXPECT_EQ(math1::CombSortNextGap(1), 1);
  EXPECT_EQ(math1::CombSortNextGap(0), 1);
  EXPECT_EQ(math1::CombSortNextGap(1000000), 769230);
}

// Gap 2 exchanges 3 and 2, giving 2, 1, 3; gap 1 then exchanges the first two. One more pass at
// gap 1 finds nothing to do and ends the sort, so three passes are counted.
TEST(CombSort, ExchangeEventsAndPassesOnSmallArray) {
  std::vector<int> d{3, 1, 2};
  std::vector<std::pair<int, int>> events;
  int passes = 0;
  math1::CombSort(
      0, 2, 3, [&](int i, int j) { return d[i] > d[j]; },
      [&](int i, int j) {
        std::swap(d[i], d[j]);
        events.emplace_back(i, j);
      },
      [&] { ++passes; });
  EXPECT_EQ(d, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(events, (std::vector<std::pair<int, int>>{{0, 2}, {0, 1}}));
  EXPECT_EQ(passes, 3);  // gaps 2, 1, 1

  // Ranges inside a larger index space; equal elements never move.
  std::vector<int> e{9, 5, 5, 4, 0};
  events.clear();
  passes = 0;
  // Only indexes 1 to 3 take part. The 4 moves down one place in each of the first two passes, and
  // the third finds order.
  math1::CombSort(
      1, 3, 2, [&](int i, int j) { return e[i] > e[j]; },
      [&](int i, int j) {
        std::swap(e[i], e[j]);
        events.emplace_back(i, j);
      },
      [&] { ++passes; });
  EXPECT_EQ(e, (std::vector<int>{9, 4, 5, 5, 0}));
  EXPECT_EQ(events, (std::vector<std::pair<int, int>>{{2, 3}, {1, 2}}));
  EXPECT_EQ(passes, 3);  // gap 1 three times

  passes = 0;
  // With a comparison that is always true a pass would exchange without end, so a range of one
  // element must not start any.
  math1::CombSort(4, 4, 0, [](int, int) { return true; }, [](int, int) {}, [&] { ++passes; });
  EXPECT_EQ(passes, 0);
}

TEST(SortArray, SmallCasesAndProgress) {
  std::vector<double> d{3, 1, 2};
  const double before = ProcStat.load();
  {
    ProgressLog log;
    math1::SortArray(std::span<double>(d), true);
    EXPECT_EQ(d, (std::vector<double>{1, 2, 3}));
    ASSERT_EQ(log.values.size(), 3u);  // gaps 2, 1 and the gap-1 pass that finds nothing
    // The handler receives the running total after each pass, not a percentage or a count that
    // starts at zero.
    EXPECT_EQ(log.values[0], before + 1);
    EXPECT_EQ(log.values[2], before + 3);
  }
  EXPECT_EQ(ProcStat.load(), before + 3);

  std::vector<double> one{5};
  math1::SortArray(std::span<double>(one), true);
  std::vector<double> none;
  math1::SortArray(std::span<double>(none), false);
  EXPECT_EQ(ProcStat.load(), before + 3);

  // NaN elements are never exchanged, so the sort ends.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::vector<double> withNan{3, nan, 1, 2};
  std::vector<double> expected = withNan;
  ReferenceSort(expected, true);
  math1::SortArray(std::span<double>(withNan), true);
  EXPECT_TRUE(SameBits(withNan, expected));
}

// The kind tag tells how the untyped memory is read. Kinds without a sort, here Bool and strg,
// leave data and pass count alone.
TEST(SortArray, UntypedFormsByKind) {
  std::vector<double> d{2, 3, 1};
  math1::SortArray(d.data(), 3, dnum, false);
  EXPECT_EQ(d, (std::vector<double>{3, 2, 1}));
  std::vector<float> f{2, 3, 1};
  math1::SortArray(f.data(), 3, snum, true);
  EXPECT_EQ(f, (std::vector<float>{1, 2, 3}));
  std::vector<int32_t> i{2, -3, 1};
  math1::SortArray(i.data(), 3, lnum, true);
  EXPECT_EQ(i, (std::vector<int32_t>{-3, 1, 2}));
  const double before = ProcStat.load();
  std::vector<int32_t> b{2, 1};
  math1::SortArray(b.data(), 2, Bool, true);
  math1::SortArray(b.data(), 2, strg, true);
  EXPECT_EQ(b, (std::vector<int32_t>{2, 1}));
  EXPECT_EQ(ProcStat.load(), before);
}

// The vector kernels and the shortcuts must give exactly the pair-by-pair
// result, including the order of +0/-0 ties and the pass count.
TEST(SortArray, MatchesPairByPairSortExactly) {
  std::mt19937 rng(7);
  // Many sizes sit at or next to a power of two, such as 7, 8, 9 or 63, 64, 65, where loops that
  // work in blocks change over to their remainder.
  const std::vector<size_t> sizes{2, 3, 4, 5, 7, 8, 9, 16, 17, 31, 33, 63, 64, 65, 100, 127, 200, 255, 257, 1000, 4099};
  for (size_t n : sizes)
    for (int shape = 0; shape < 5; ++shape)
      for (bool asc : {true, false}) {
        CheckAgainstReference<double>(n, shape, asc, false, rng);
        CheckAgainstReference<float>(n, shape, asc, false, rng);
        CheckAgainstReference<int32_t>(n, shape, asc, false, rng);
      }
  for (size_t n : {5, 77, 1000})
    for (int shape : {0, 2, 3}) CheckAgainstReference<double>(n, shape, true, true, rng);
  CheckAgainstReference<double>(100003, 0, true, false, rng);
  CheckAgainstReference<int32_t>(65536 + 7, 1, false, false, rng);
}

// Comparisons with a NaN are false, so it keeps its index and can leave its neighbours out of
// order. The expected result is therefore the reference sort, not an ascending array.
TEST(SortArray, NaNsStayWhereTheComparisonsLeaveThem) {
  std::mt19937 rng(11);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (size_t n : {6, 50, 333, 2000}) {
    std::vector<double> d(n);
    for (auto& x : d) x = (rng() % 9 == 0) ? nan : static_cast<double>(rng() % 100);
    std::vector<double> expected = d;
    const int64_t passes = ReferenceSort(expected, true);
    const double before = ProcStat.load();
    math1::SortArray(std::span<double>(d), true);
    EXPECT_TRUE(SameBits(d, expected)) << n;
    EXPECT_EQ(ProcStat.load() - before, static_cast<double>(passes));
  }
}
