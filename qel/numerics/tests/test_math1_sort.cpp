/*
 * Checks the comb sort, selection, sorted insertion, summation and random number routines of
 * Qel_math1. For sorting, the library's own pair-by-pair CombSort serves as the reference:
 * SortArray must give the same bits and the same number of passes, whichever vector path runs.
 * Passes are counted in the global ProcStat, and MathFeedBackProc receives the running count, so
 * tests compare differences of the counter and restore the callback. The random tests depend on
 * global generator state and therefore set RandSeed or seed LongRand before they compare numbers.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <random>
#include <vector>

#include "qel/core/Qel_stringl.h"
#include "qel/numerics/Qel_math1.h"
#include "qel/numerics/detail/Math1.h"
#include "qel/platform/Cpu.h"
#include "qel/platform/System.h"
#include "qel/platform/tests/Guards.h"

using namespace qel;

namespace {

// The comb sort pair by pair, as every sort of the library defines it.
template <typename T>
int64_t ReferenceSort(std::vector<T>& d, bool asc) {
  // Returns the number of passes, which CheckAgainstReference compares with the growth of
  // ProcStat. The predicate is strict, so equal elements, +0 beside -0 and NaN are never
  // exchanged; a non-strict one would swap ties forever.
  int64_t passes = 0;
  if (d.size() < 2) return 0;
  math1::CombSort(
      0, static_cast<int32_t>(d.size()) - 1, static_cast<int32_t>(d.size()),
      [&](int32_t i, int32_t j) { return asc ? d[i] > d[j] : d[i] < d[j]; },
      [&](int32_t i, int32_t j) { std::swap(d[i], d[j]); }, [&] { ++passes; });
  return passes;
}

template <typename T>
bool SameBits(const std::vector<T>& a, const std::vector<T>& b) {
  // Compares bytes because == would take +0 for -0 and would never match a NaN with itself. The
  // size is tested first so that memcmp reads no further than both arrays reach, and empty arrays
  // skip it.
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}

struct ProgressLog {
  // Must stay declared before keep: members are destroyed in reverse order, so the callback that
  // writes here is replaced before the vector goes away. The callback holds this, so the object
  // must stay where it was created.
  std::vector<double> values;
  TRestore<FeedBackProcType> keep{MathFeedBackProc, [this](double v) { values.push_back(v); }};
};

template <typename T>
std::vector<T> MakeData(std::mt19937& rng, size_t n, int shape) {
  std::vector<T> d(n);
  std::uniform_int_distribution<int> small(-3, 3);
  for (size_t i = 0; i < n; ++i) {
    switch (shape) {
      // rng() yields 0 to 2^32 - 1; taking off 2^31 in 64 bits moves that onto the int32 range
      // without overflow.
      case 0: d[i] = static_cast<T>(static_cast<int64_t>(rng()) - (int64_t{1} << 31)); break;  // spread out
      case 1: d[i] = static_cast<T>(small(rng)); break;                                          // many ties
      case 2: d[i] = static_cast<T>(i); break;                                                   // ordered
      case 3: d[i] = static_cast<T>(n - i); break;                                               // reversed
      default: d[i] = static_cast<T>(i % 7 == 3 ? n - i : i); break;                             // nearly ordered
    }
  }
  if constexpr (std::is_floating_point_v<T>) {
    if (shape == 1) {
      // Zeros of alternating sign are planted at every fifth place. They compare equal, so only
      // SameBits can show that a kernel exchanged them where the reference did not.
      for (size_t i = 0; i < n; i += 5) d[i] = (i / 5) % 2 ? T(0) : -T(0);  // +0 and -0 tie
    }
  }
  return d;
}

template <typename T>
void CheckAgainstReference(size_t n, int shape, bool asc, bool observed, std::mt19937& rng) {
  std::vector<T> data = MakeData<T>(rng, n, shape);
  // Copied before any sorting, so both sorts start from the same arrangement.
  std::vector<T> expected = data;
  const int64_t passes = ReferenceSort(expected, asc);
  // Read after the reference sort, so the difference taken later covers only the SortArray call.
  const double before = ProcStat.load();
  std::vector<double> calls;
  {
    // The inner block ends the restore object's life right after the sort, before the assertions
    // run, and calls outlives the callback that refers to it.
    TRestore keep(MathFeedBackProc);
    if (observed) MathFeedBackProc = [&](double v) { calls.push_back(v); };
    math1::SortArray(std::span<T>(data), asc);
  }
  // In a helper, ASSERT leaves only this function; the calling loop goes on with its next
  // combination.
  ASSERT_TRUE(SameBits(data, expected)) << "n=" << n << " shape=" << shape << " asc=" << asc;
  EXPECT_EQ(ProcStat.load() - before, static_cast<double>(passes)) << "n=" << n << " shape=" << shape;
  if (observed) {
    // The callback must run once for each pass, so a path that runs several passes together still
    // has to report them one by one.
    EXPECT_EQ(calls.size(), static_cast<size_t>(passes));
  }
}

}  // namespace

TEST(CombSort, NextGapUsesExtendedOnePointThree) {
  // 13 / 1.3 in double precision falls just below 10; the extended constant keeps 10.
  EXPECT_EQ(math1::CombSortNextGap(13), 10);
  // The quotient is cut to a whole number, 26 / 1.3 = 20 and 3 / 1.3 = 2.3 to 2, and never falls
  // below 1, so even 0 gives a usable gap.
  EXPECT_EQ(math1::CombSortNextGap(26), 20);
  EXPECT_EQ(math1::CombSortNextGap(3), 2);
  EXPECT_EQ(math1::CombSortNextGap(2), 1);
  EXPECT_EQ(math1::CombSortNextGap(1), 1);
  EXPECT_EQ(math1::CombSortNextGap(0), 1);
  EXPECT_EQ(math1::CombSortNextGap(1000000), 769230);
}

// CombSort takes the first and last index and a starting gap that is shrunk before its first use.
// The callbacks test for the wrong order, exchange a pair, and mark the end of a pass.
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
  // With gap 2, 3 > 2 exchanges 0 and 2 and leaves {2, 1, 3}; with gap 1, 2 > 1 exchanges 0 and 1.
  // A gap-1 pass that exchanges nothing is needed to end the sort, hence the third pass.
  EXPECT_EQ(events, (std::vector<std::pair<int, int>>{{0, 2}, {0, 1}}));
  EXPECT_EQ(passes, 3);  // gaps 2, 1, 1

  // Ranges inside a larger index space; equal elements never move.
  std::vector<int> e{9, 5, 5, 4, 0};
  events.clear();
  passes = 0;
  // Only indexes 1 to 3 may be touched. The 4 moves down one place in each of the first two
  // passes, {9, 5, 4, 5, 0} and then {9, 4, 5, 5, 0}, and the third pass finds nothing.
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
  // The predicate is always true, so the sort ends only because a range of one index makes no pass
  // at all.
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
    // The callback gets the running total and not a count for this sort, so a listener has to
    // subtract a starting value of its own.
    EXPECT_EQ(log.values[0], before + 1);
    EXPECT_EQ(log.values[2], before + 3);
  }
  EXPECT_EQ(ProcStat.load(), before + 3);

  std::vector<double> one{5};
  // With fewer than two elements no pass is made, and the counter below stays where it was.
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
  // Kinds without a numeric layout here, Bool and strg, must leave both the data and the pass
  // counter untouched.
  const double before = ProcStat.load();
  std::vector<int32_t> b{2, 1};
  math1::SortArray(b.data(), 2, Bool, true);
  math1::SortArray(b.data(), 2, strg, true);
  EXPECT_EQ(b, (std::vector<int32_t>{2, 1}));
  EXPECT_EQ(ProcStat.load(), before);
}

// The vector kernels and the shortcuts must give exactly the pair-by-pair
// result, including the order of +0/-0 ties and the pass count.
// On every vector path the processor has (AVX-512, AVX2, SSE2) and on the
// portable one.
TEST(SortArray, MatchesPairByPairSortExactly) {
  for (int path = 0; path < 4; ++path) {
    SCOPED_TRACE(path);
    // The guards accumulate: path 0 uses what the processor has, 1 gives up AVX-512, 2 gives up
    // AVX2 as well, and 3 forces the portable code. Being optionals inside the loop, they are
    // released at the end of each path.
    std::optional<TForgoCpuFeature> noAvx512, noAvx2;
    std::optional<TForcePortableKernels> force;
    if (path >= 1) noAvx512.emplace(TCpuFeature::AVX512F);
    if (path >= 2) noAvx2.emplace(TCpuFeature::AVX2);
    if (path == 3) force.emplace();
    // Seeded anew for each path, so the paths sort the same data.
    std::mt19937 rng(7);
    // from 12288 doubles (24576 floats or integers) the small-gap passes run together
    const std::vector<size_t> sizes{2, 3, 4, 5, 7, 8, 9, 16, 17, 31, 33, 63, 64, 65, 100, 127, 200, 255, 257, 1000, 4099, 30011};
    for (size_t n : sizes)
      for (int shape = 0; shape < 5; ++shape)
        for (bool asc : {true, false}) {
          CheckAgainstReference<double>(n, shape, asc, false, rng);
          CheckAgainstReference<float>(n, shape, asc, false, rng);
          CheckAgainstReference<int32_t>(n, shape, asc, false, rng);
        }
    // Repeated with a callback installed, because a sort that has to report its progress must not
    // differ in result or in pass count.
    for (size_t n : {5, 77, 1000})
      for (int shape : {0, 2, 3}) CheckAgainstReference<double>(n, shape, true, true, rng);
    CheckAgainstReference<double>(100003, 0, true, false, rng);
    CheckAgainstReference<int32_t>(65536 + 7, 1, false, false, rng);
  }
}

TEST(SortArray, NaNsStayWhereTheComparisonsLeaveThem) {
  std::mt19937 rng(11);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (size_t n : {6, 50, 333, 2000}) {
    std::vector<double> d(n);
    // About one element in nine is NaN. Comparisons with it are false in both directions, so it
    // holds its place and the values around it may end unsorted; the test asks for the same
    // arrangement as the reference, not for order.
    for (auto& x : d) x = (rng() % 9 == 0) ? nan : static_cast<double>(rng() % 100);
    std::vector<double> expected = d;
    const int64_t passes = ReferenceSort(expected, true);
    const double before = ProcStat.load();
    math1::SortArray(std::span<double>(d), true);
    EXPECT_TRUE(SameBits(d, expected)) << n;
    EXPECT_EQ(ProcStat.load() - before, static_cast<double>(passes));
  }
}

TEST(Math1Select, QuickSelect) {
  std::vector<double> d{3, 1};
  // k is an index into the array itself, not a rank counted from lo. The call returns the value
  // that would stand there if lo..hi were sorted.
  EXPECT_EQ(QuickSelect(d, 0, 0, 1), 1);
  d = {3, 1};
  EXPECT_EQ(QuickSelect(d, 1, 0, 1), 3);
  std::vector<double> same{2, 2, 2};
  for (int k = 0; k < 3; ++k) EXPECT_EQ(QuickSelect(same, k, 0, 2), 2);
  EXPECT_EQ(same, (std::vector<double>{2, 2, 2}));
  std::vector<double> untouched{5, 4};
  // An empty range, lo above hi, returns 0 and moves nothing.
  EXPECT_EQ(QuickSelect(untouched, 0, 1, 0), 0);
  EXPECT_EQ(untouched, (std::vector<double>{5, 4}));
  // k outside lo..hi is taken as the nearer end; the range is cut to the array.
  std::vector<double> e{9, 7, 8};
  EXPECT_EQ(QuickSelect(e, -5, 0, 2), 7);
  EXPECT_EQ(QuickSelect(e, 99, 0, 99), 9);
  std::vector<double> one{4};
  EXPECT_EQ(QuickSelect(one, -1, 0, 0), 4);

  std::mt19937 rng(3);
  for (int trial = 0; trial < 200; ++trial) {
    const int n = 1 + static_cast<int>(rng() % 40);
    std::vector<double> data(n);
    for (double& x : data) x = static_cast<double>(rng() % 10);  // many ties
    // The second draw is taken modulo n - lo, which keeps 0 <= lo <= hi < n; the declarators are
    // evaluated in order, so lo is ready for hi.
    const int lo = static_cast<int>(rng() % n), hi = lo + static_cast<int>(rng() % (n - lo));
    std::vector<double> part(data.begin() + lo, data.begin() + hi + 1);
    std::sort(part.begin(), part.end());
    const int k = lo + static_cast<int>(rng() % (hi - lo + 1));
    std::vector<double> work = data;
    // part begins at lo, so the absolute k becomes k - lo in the sorted copy.
    ASSERT_EQ(QuickSelect(work, k, lo, hi), part[k - lo]);
    // Only lo..hi is reordered, and it keeps its values.
    for (int i = 0; i < lo; ++i) ASSERT_EQ(work[i], data[i]);
    for (int i = hi + 1; i < n; ++i) ASSERT_EQ(work[i], data[i]);
    std::vector<double> moved(work.begin() + lo, work.begin() + hi + 1);
    std::sort(moved.begin(), moved.end());
    ASSERT_EQ(moved, part);
  }
  // NaNs do not keep it from ending.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::vector<double> withNan{nan, 3, nan, 1, 2};
  for (int k = 0; k < 5; ++k) {
    std::vector<double> w = withNan;
    // The result is not compared because NaN has no place in the order; the test passes once each
    // call returns.
    QuickSelect(w, k, 0, 4);
  }
}

namespace {
// The plain partition steps, without the guard against slow progress.
double PlainQuickSelect(std::vector<double>& d, int k, int l, int h) {
  for (;;) {
    const int mid = (l + h) / 2;
    const double a = d[mid];
    // Parks the pivot at l, so the scan from l + 1 on does not meet it.
    std::swap(d[mid], d[l]);
    int i = l + 1;
    while (i <= h && d[i] < a) ++i;
    // Throughout the scan l + 1..i - 1 holds values below the pivot and i..j - 1 values not below
    // it. Equal values land on the right, so in an array of equal values the pivot stays at l and
    // each round drops just one element.
    for (int j = i + 1; j <= h; ++j)
      if (d[j] < a) std::swap(d[j], d[i++]);
    // The last smaller value fills the pivot's parking place and the pivot takes that value's
    // slot, its final one. If nothing was smaller, i - 1 is l and the pivot returns to where it
    // was.
    d[l] = d[i - 1];
    d[i - 1] = a;
    const int p = i - 1;
    // Only the side holding k is searched further. For {3, 1, 2} and k = 2 the pivot 1 lands at 0,
    // then the pivot 3 lands at 2 and is returned.
    if (k < p) h = p;
    else if (k > p) l = p + 1;
    else return d[k];
  }
}
}  // namespace

TEST(Math1Select, QuickSelectStaysLinearOnMostlyEqualValues) {
  // Distinct values: the same result and the same arrangement as the plain steps.
  std::mt19937 rng(5);
  for (int trial = 0; trial < 50; ++trial) {
    std::vector<double> data(1000);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<double>(i);
    std::shuffle(data.begin(), data.end(), rng);
    const int k = static_cast<int>(rng() % 1000);
    std::vector<double> a = data, b = data;
    ASSERT_EQ(QuickSelect(a, k, 0, 999), PlainQuickSelect(b, k, 0, 999));
    // Callers may see the rearranged array, so on distinct values it must match the plain steps
    // element by element and not just in the selected value.
    ASSERT_EQ(a, b);
  }
  // All zeros but one value: the plain steps would take n steps of n.
  const int n = 400000;
  for (double odd : {-1.0, 1.0}) {
    std::vector<double> d(n, 0.0);
    d[n / 3] = odd;
    for (int k : {0, 1, n / 2, n - 2, n - 1}) {
      std::vector<double> w = d;
      // -1 sorts to the front and is found only at k = 0; 1 sorts to the end and is found only at
      // n - 1. The other ranks give 0.
      const double expected = (odd < 0 && k == 0) || (odd > 0 && k == n - 1) ? odd : 0.0;
      EXPECT_EQ(QuickSelect(w, k, 0, n - 1), expected) << odd << " " << k;
    }
  }
  // Few distinct values in long runs.
  std::vector<double> runs(300000);
  for (size_t i = 0; i < runs.size(); ++i) runs[i] = static_cast<double>(rng() % 3);
  std::vector<double> sorted = runs;
  std::sort(sorted.begin(), sorted.end());
  for (int k : {0, 100000, 299999}) {
    std::vector<double> w = runs;
    EXPECT_EQ(QuickSelect(w, k, 0, 299999), sorted[k]);
  }
}

// The arrays keep their length: inserting shifts the later elements up by one and the last one
// drops out.
TEST(Math1Select, SortedInsertion) {
  struct Case {
    double value;
    bool dup;
    // The index where the value was stored, or -1 if it was not. Putting 2 into {1, 3, 5} returns
    // 1 and loses the 5; 6 belongs after the end and is refused. With dup set, an equal value goes
    // in front of its twin.
    int32_t result;
    std::vector<double> after;
  };
  for (const Case& c : {Case{2, false, 1, {1, 2, 3}}, Case{6, false, -1, {1, 3, 5}}, Case{3, false, -1, {1, 3, 5}},
                        Case{3, true, 1, {1, 3, 3}}, Case{0, false, 0, {0, 1, 3}}, Case{5, true, 2, {1, 3, 5}},
                        Case{4, true, 2, {1, 3, 4}}}) {
    std::vector<double> d{1, 3, 5};
    EXPECT_EQ(SortIntoArray(std::span<double>(d), c.value, true, c.dup), c.result) << c.value;
    EXPECT_EQ(d, c.after) << c.value;
  }
  std::vector<double> desc{5, 3, 1};
  EXPECT_EQ(SortIntoArray(std::span<double>(desc), 4.0, false, false), 1);
  EXPECT_EQ(desc, (std::vector<double>{5, 4, 3}));
  EXPECT_EQ(SortIntoArray(std::span<double>(desc), 2.0, false, false), -1);
  std::vector<double> d{1, 3, 5};
  const double two = 2;
  // The untyped form takes the value by pointer and counts from 1, with 0 for not inserted, so the
  // same place that the span form calls 1 is 2 here.
  EXPECT_EQ(SortIntoArray(d.data(), 3, dnum, &two, true, false), 2);
  EXPECT_EQ(d, (std::vector<double>{1, 2, 3}));
  std::vector<float> f{1, 3, 5};
  EXPECT_EQ(SortIntoArray(std::span<float>(f), 4.0f, true, false), 2);
  std::vector<int32_t> i{1, 3, 5};
  const int32_t seven = 7;
  EXPECT_EQ(SortIntoArray(i.data(), 3, inum, &seven, true, false), 0);
  EXPECT_EQ(SortIntoArray(i.data(), 3, Bool, &seven, true, false), 0);
  std::vector<double> empty;
  EXPECT_EQ(SortIntoArray(std::span<double>(empty), 1.0, true, true), -1);
  EXPECT_EQ(SortIntoArray(nullptr, 0, dnum, &two, true, true), 0);

  std::vector<int32_t> a{1, 2, 3};
  InsertIntoArray(std::span<int32_t>(a), 9, 0);
  EXPECT_EQ(a, (std::vector<int32_t>{9, 1, 2}));
  // An index outside the array is ignored without an error and nothing is shifted.
  InsertIntoArray(std::span<int32_t>(a), 7, 3);
  InsertIntoArray(std::span<int32_t>(a), 7, -1);
  EXPECT_EQ(a, (std::vector<int32_t>{9, 1, 2}));
  InsertIntoArray(std::span<int32_t>(a), 7, 2);
  EXPECT_EQ(a, (std::vector<int32_t>{9, 1, 7}));
  std::vector<float> u{1, 2, 3};
  const float eight = 8;
  // The untyped form counts positions from 1 here too, so 2 means the second element, and 0 and 4
  // both lie outside.
  InsertIntoArray(u.data(), 3, snum, &eight, 2);
  EXPECT_EQ(u, (std::vector<float>{1, 8, 2}));
  InsertIntoArray(u.data(), 3, snum, &eight, 0);
  InsertIntoArray(u.data(), 3, snum, &eight, 4);
  EXPECT_EQ(u, (std::vector<float>{1, 8, 2}));

  double x = 1, y = 1;
  // Returns true unless the pair is already strictly in order, so equal values count as exchanged.
  // A loop that repeats until no call returns true would not end on ties.
  EXPECT_TRUE(SortSwap(x, y, true));
  x = 2;
  EXPECT_TRUE(SortSwap(x, y, true));
  EXPECT_EQ(x, 1);
  EXPECT_EQ(y, 2);
  EXPECT_FALSE(SortSwap(x, y, true));
  EXPECT_TRUE(SortSwap(x, y, false));
  EXPECT_EQ(x, 2);
  EXPECT_FALSE(SortSwap(x, y, false));
  double n = std::numeric_limits<double>::quiet_NaN();
  // A NaN is never strictly in order, so it is exchanged in either direction, unlike in SortArray,
  // where it stays put.
  EXPECT_TRUE(SortSwap(x, n, true));
  EXPECT_TRUE(std::isnan(x));
  EXPECT_TRUE(SortSwap(x, n, false));
}

TEST(Math1Random, KahanSum) {
  TComponent owner(nullptr);
  auto* k = new TKahanSum(&owner);
  EXPECT_EQ(k->Owner(), &owner);
  k->Add(1);
  // 1e-16 is less than half the spacing of doubles above 1, so plain addition would leave the sum
  // at 1; ten million of them must add 1e-9.
  for (int i = 0; i < 10000000; ++i) k->Add(1e-16);
  EXPECT_NEAR(k->Sum, 1 + 1e-9, std::nextafter(1.0, 2.0) - 1.0);
  // Has to clear the carried correction along with the sum, or the exact result expected further
  // down would be off.
  k->Reset();
  EXPECT_EQ(k->Sum, 0);
  double plain = 0;
  for (int i = 0; i < 10; ++i) {
    k->Add(0.1);
    plain += 0.1;
  }
  // Shows that plain addition misses 1.0 with these same inputs, so the exact match of the
  // compensated sum means something.
  EXPECT_NE(plain, 1.0);
  EXPECT_EQ(k->Sum, 1.0);
}

TEST(Math1Random, LongRand) {
  const double expected[] = {0.2979690208513005, 0.6968748289645017, 0.6440085868716272, 0.8541923406552776,
                             0.14363815355018272};
  // A nonzero argument seeds the generator and returns the first draw; 0 asks for the next one.
  // The values are compared in sequence, so the order of these calls matters.
  EXPECT_NEAR(LongRand(1), expected[0], 1e-15);
  for (int i = 1; i < 5; ++i) EXPECT_NEAR(LongRand(0), expected[i], 1e-15);
  EXPECT_NEAR(LongRand(-12345), 0.25900170250873655, 1e-15);
  EXPECT_NEAR(LongRand(0), 0.43314648619455043, 1e-15);
  EXPECT_NEAR(LongRand(0), 0.520943907092762, 1e-15);
  const double first = LongRand(77);
  LongRand(0);
  // Seeding replaces the whole state: the draw made in between leaves no trace.
  EXPECT_EQ(LongRand(77), first);
  EXPECT_EQ(LongRand(990923), 0);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(LongRand(0), 0);
  LongRand(4242);
  for (int i = 0; i < 10000; ++i) {
    const double v = LongRand(0);
    ASSERT_GE(v, 0);
    ASSERT_LT(v, 1);
  }
}

TEST(Math1Random, DrawsFromTheRunTimeGenerator) {
  TRestore keep(RandSeed, 12345u);
  detail::ForgetGaussianPartner();  // earlier tests may have left one
  EXPECT_NEAR(GRandom(), -1.5057133800161786, 1e-15);
  // Gaussian values are made in pairs. The first call draws and keeps the partner, and the second
  // hands it out, so RandSeed must not move.
  const uint32_t afterPair = RandSeed;
  EXPECT_NEAR(GRandom(), -0.8195246095166311, 1e-15);  // the cached partner, no draw
  EXPECT_EQ(RandSeed, afterPair);
  RandSeed = 777;
  EXPECT_NEAR(CRandom(3, 2), 2.2241832208660357, 1e-12);
  RandSeed = 1;
  EXPECT_TRUE(BRandom(1));
  EXPECT_EQ(RandSeed, 1u);  // no draw
  int hits = 0;
  for (int i = 0; i < 100000; ++i) {
    EXPECT_FALSE(BRandom(0));
    hits += BRandom(0.25);
  }
  // The standard deviation of this share is about 0.0014, so 0.01 is wide, and with RandSeed fixed
  // above the outcome is the same on each run.
  EXPECT_NEAR(hits / 100000.0, 0.25, 0.01);
  double sum = 0, sum2 = 0;
  for (int i = 0; i < 100000; ++i) {
    const double g = GRandom();
    sum += g;
    sum2 += g * g;
  }
  EXPECT_NEAR(sum / 100000, 0, 0.02);
  EXPECT_NEAR(sum2 / 100000, 1, 0.02);
}

TEST(Math1Random, StartUpSeedsFromTheGeneratorRightAfterTheFoundation) {
  // Replay the start-up: the foundation's seeding, then this unit's.
  InitScramble(ScrambleStartSeed);
  // Declarators in one statement are evaluated left to right, so the three draws come in the order
  // that InitMath1 takes them.
  const double r1 = Random(), r2 = Random(), r3 = Random();
  // Installs a callback only so that the check after InitMath1 can show that the start-up clears
  // it.
  TRestore keep(MathFeedBackProc, [](double) {});
  // Rewinds the generator, so InitMath1 gets the same three draws as were just recorded.
  InitScramble(ScrambleStartSeed);
  qel::detail::InitMath1();
  EXPECT_FALSE(MathFeedBackProc);
  // Each draw is scaled to a seed of at most 990000. The largest product below, 990000 * 1283 =
  // 1270170000, still fits int32.
  const int32_t s1 = Round<int32_t>(r1 * 990000), s2 = Round<int32_t>(r2 * 990000), s3 = Round<int32_t>(r3 * 990000);
  // One step of three multiplicative generators, each divided by its own modulus. The sum is
  // formed in Extended and narrowed once, because the comparison below is exact; its fractional
  // part is the draw.
  const double x = static_cast<double>(static_cast<Extended>((s1 * 1187) % 1001003) / 1001003 +
                                       static_cast<Extended>((s2 * 983) % 990923) / 990923 +
                                       static_cast<Extended>((s3 * 1283) % 1400423) / 1400423);
  EXPECT_EQ(LongRand(0), x - std::trunc(x));
}
