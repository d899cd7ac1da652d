/*
 * Tests sorting, removal of duplicates, shuffling, percentiles, frequency counts, searching and
 * counting on arrays of one to four dimensions. Small tables give results worked out by hand,
 * while larger random arrays from fixed seeds are compared with std::sort or a simple rule.
 * Negative results are error codes, and tables with several codes show which check comes first.
 * Sorting and shuffling work in place, so the tests keep a copy or refill the array where they
 * need the old order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>

#include "qel/core/Qel_qelbase.h"
#include "qel/numerics/Qel_openarrays.h"
#include "qel/platform/System.h"
#include "qel/platform/tests/Guards.h"

using namespace qel;

TEST(OpenArraysSort, SortWithPermutation) {
  TDoubleArray d{3.0, 1.0, 2.0};
  // Starts with the wrong length and content, so the call has to size and fill it itself.
  TIntArray perm{9};
  EXPECT_EQ(openarrays::SortArray(true, d, perm), 0);
  EXPECT_EQ(d, (TDoubleArray{1, 2, 3}));
  // Entries are 1-based positions in the unsorted data: the smallest value, 1.0, stood at position
  // 2, so 2 comes first.
  EXPECT_EQ(perm, (TIntArray{2, 3, 1}));
  d = {3.0, 1.0, 2.0};
  EXPECT_EQ(openarrays::SortArray(false, d, perm), 0);
  EXPECT_EQ(d, (TDoubleArray{3, 2, 1}));
  EXPECT_EQ(perm, (TIntArray{1, 3, 2}));

  TIntArray one{5};
  // Fewer than two elements give -1, yet the permutation is still set to match the data.
  EXPECT_EQ(openarrays::SortArray(true, one, perm), -1);
  EXPECT_EQ(perm, (TIntArray{1}));
  TIntArray none;
  EXPECT_EQ(openarrays::SortArray(true, none, perm), -1);
  EXPECT_TRUE(perm.empty());

  // The permutation carries other data along: against a plain sort.
  std::mt19937 rng(7);
  for (bool ascending : {true, false}) {
    TIntArray data(500);
    // 500 draws from 100 possible values must repeat, so the order among equal elements is open.
    // The checks below therefore do not expect one particular permutation.
    for (int32_t& x : data) x = static_cast<int32_t>(rng() % 100) - 50;
    const TIntArray original = data;
    ASSERT_EQ(openarrays::SortArray(ascending, data, perm), 0);
    TIntArray want = original;
    if (ascending) std::sort(want.begin(), want.end());
    else std::sort(want.begin(), want.end(), std::greater<>());
    EXPECT_EQ(data, want);
    // Sorted, the permutation must be exactly 1 to 500, which shows that no position is missing or
    // used twice.
    TIntArray seen = perm;
    std::sort(seen.begin(), seen.end());
    TIntArray all(500);
    std::iota(all.begin(), all.end(), 1);
    EXPECT_EQ(seen, all);
    for (size_t k = 0; k < data.size(); ++k) EXPECT_EQ(original[perm[k] - 1], data[k]);
  }
}

TEST(OpenArraysSort, SortWithNaNEnds) {
  TDoubleArray d{2, std::nan(""), 1, 0, std::nan(""), -1};
  TIntArray perm;
  EXPECT_EQ(openarrays::SortArray(true, d, perm), 0);
  const TDoubleArray original{2, NAN, 1, 0, NAN, -1};
  // The place of the NaNs is left open. Only the numbers are checked, each against the position
  // its permutation entry names.
  for (size_t k = 0; k < d.size(); ++k) {
    if (!std::isnan(d[k])) {
      EXPECT_EQ(d[k], original[perm[k] - 1]);
    }
  }
}

TEST(OpenArraysSort, SortAndRemoveDuplicates) {
  TRestore stat(ProcStat);
  TIntArray d{3, 1, 3, 2, 1};
  const double before = ProcStat.load();
  // The result is the number of elements removed: five become three, so 2.
  EXPECT_EQ(SortAndRemoveDuplicates(d, true), 2);
  EXPECT_EQ(d, (TIntArray{1, 2, 3}));
  EXPECT_GT(ProcStat.load(), before);  // the scalar sort reports its passes
  d = {3, 1, 3, 2, 1};
  EXPECT_EQ(SortAndRemoveDuplicates(d, false), 2);
  EXPECT_EQ(d, (TIntArray{3, 2, 1}));
  // A single element gives -1 and stays, unlike the three equal ones below, which shrink to one
  // with 2 removed.
  d = {4};
  EXPECT_EQ(SortAndRemoveDuplicates(d, true), -1);
  EXPECT_EQ(d, (TIntArray{4}));
  d = {5, 5, 5};
  EXPECT_EQ(SortAndRemoveDuplicates(d, true), 2);
  EXPECT_EQ(d, (TIntArray{5}));
}

TEST(OpenArraysSort, ShuffleIsCyclic) {
  TRestore seed(RandSeed);
  for (int trial = 0; trial < 20; ++trial) {
    // Every element has to move, so two elements can only swap, and of the six orders of three
    // only the two full rotations are allowed.
    TIntArray two{1, 2};
    EXPECT_EQ(ShuffleArray(two), 0);
    EXPECT_EQ(two, (TIntArray{2, 1}));
    TDoubleArray three{0, 1, 2};
    EXPECT_EQ(ShuffleArray(three), 0);
    EXPECT_TRUE(three == (TDoubleArray{1, 2, 0}) || three == (TDoubleArray{2, 0, 1}));
  }
  // Element k starts as k, so after the shuffle the array can be read as a map from one index to
  // the next.
  TIntArray big(50);
  std::iota(big.begin(), big.end(), 0);
  EXPECT_EQ(ShuffleArray(big), 0);
  // One cycle through all elements: following the map returns after 50 steps.
  int32_t at = 0, steps = 0;
  // In a permutation this walk must come back to 0. Several shorter cycles would bring it back in
  // fewer than 50 steps.
  do {
    at = big[at];
    ++steps;
  } while (at != 0);
  EXPECT_EQ(steps, 50);
  TIntArray one{1};
  EXPECT_EQ(ShuffleArray(one), -1);
}

TEST(OpenArraysSort, Percentiles) {
  // The rank is n * perc / 100 rounded to the nearest integer, halves to the even one, and limited
  // to 0 .. n - 1. Of 4 elements, 12.5 gives 0.5 and so rank 0, while 37.5 and 62.5 give 1.5 and
  // 2.5, both rank 2, which is the value 3. NaN counts as 0 percent.
  const TDoubleArray d{4, 1, 3, 2};
  struct Case {
    double perc, want;
  } cases[] = {{50, 3}, {12.5, 1}, {37.5, 3}, {150, 4}, {-5, 1}, {0, 1}, {100, 4}, {NAN, 1}, {62.5, 3}};
  for (const Case& c : cases) EXPECT_EQ(PercentileArray(c.perc, d), c.want) << c.perc;
  // The percentile must not reorder the caller's array.
  EXPECT_EQ(d, (TDoubleArray{4, 1, 3, 2}));
  EXPECT_EQ(PercentileArray(50, TDoubleArray{}), 0);

  // Against a sorted copy and the rank rule.
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> u(-10, 10);
  TDoubleArray big(1001);
  for (double& x : big) x = u(rng);
  TDoubleArray sorted = big;
  std::sort(sorted.begin(), sorted.end());
  for (double p : {0.0, 10.0, 33.3, 50.0, 99.95, 100.0}) {
    // At 100 percent the rule gives 1001, one past the last index, so it is capped at 1000.
    const auto k = std::min<int64_t>(std::nearbyint(1001 * p / 100), 1000);
    EXPECT_EQ(PercentileArray(p, big), sorted[k]) << p;
  }

  const TDouble2DArray m{{9, 1, 5}, {2, 8, 3}, {7, 4, 6}};
  // Box corners are column and row, low then high. Corners outside the array are pulled in, so -4
  // to 9 covers all nine elements, while a reversed box gives 0.
  struct BoxCase {
    int32_t lc, lr, hc, hr;
    double perc, want;
  } boxes[] = {
      {0, 0, 2, 2, 50, 5},     {1, 1, 2, 2, 0, 3},  {1, 1, 2, 2, 100, 8}, {-4, -4, 9, 9, 100, 9},
      {2, 0, 1, 2, 50, 0},     {0, 2, 2, 0, 50, 0}, {0, 1, 0, 1, 73, 1},  {-1, 5, -1, 5, 50, 5},
  };
  for (const BoxCase& b : boxes) EXPECT_EQ(PercentileArray(b.perc, m, b.lc, b.lr, b.hc, b.hr), b.want) << b.lc;
  EXPECT_EQ(PercentileArray(50, TDouble2DArray(3), 0, 0, 2, 2), 0);
  EXPECT_EQ(PercentileArray(50, TDouble2DArray{{1, 2}, {3}}, 0, 0, 1, 1), 0);
}

TEST(OpenArraysSort, FrequencyDistribution) {
  const TDoubleArray d{-0.1, 0, 1.9, 2, 11.9, 12, 5, 5.5, NAN, -INFINITY, INFINITY};
  TIntArray bins;
  int32_t below = -1, above = -1, maxBin = -1;
  // Equal first and last index 0 mean the whole array. Bounds 0 and 10 with width 2 give 10 / 2 +
  // 1 = 6 bins, each closed below and open above, so 11.9 still falls in the last bin and 12 lies
  // above it.
  EXPECT_EQ(FrequDistOfArray(d, 0, 0, 0, 10, 2, bins, below, above, maxBin), 0);
  EXPECT_EQ(bins, (TIntArray{2, 1, 2, 0, 0, 1}));
  EXPECT_EQ(below, 2);
  EXPECT_EQ(above, 3);  // 12, NaN and +inf
  EXPECT_EQ(maxBin, 2);
  // Only elements 3 and 4 are counted, the values 2 and 11.9.
  EXPECT_EQ(FrequDistOfArray(d, 3, 4, 0, 10, 2, bins, below, above, maxBin), 0);
  EXPECT_EQ(bins, (TIntArray{0, 1, 0, 0, 0, 1}));

  // 9 / 2 rounds down to 4: 5 bins, and 10 .. 11 lies beyond the last one.
  EXPECT_EQ(FrequDistOfArray(TDoubleArray{9.5, 10.5}, 0, 1, 0, 9, 2, bins, below, above, maxBin), 0);
  EXPECT_EQ(bins, (TIntArray{0, 0, 0, 0, 1}));
  EXPECT_EQ(above, 1);

  // Marker values show that a refused call leaves the bins and all three counters alone.
  bins = {42};
  below = above = maxBin = 42;
  // The codes stand for an index outside the array (-1), a reversed range (-2), bounds that do not
  // increase (-3), a width that is not positive (-4) and too many bins (-5). NaN fails the bound
  // and width checks. Width 0.01 over 0 to 10 needs 1001 bins, one over the limit.
  struct Case {
    int32_t low, high;
    double lb, hb, w;
    int32_t result;
  } cases[] = {
      {-1, 2, 0, 10, 2, -1},  {0, 11, 0, 10, 2, -1},       {4, 3, 0, 10, 2, -2},  {0, 3, 0, 0, 0, -3},
      {0, 3, 5, 1, 2, -3},    {0, 3, 0, 10, 0, -4},        {0, 3, 0, 10, -1, -4}, {0, 3, 0, 10, 0.01, -5},
      {0, 3, 0, 1e308, 1e-308, -5}, {0, 3, NAN, 10, 1, -3}, {0, 3, 0, 10, NAN, -4},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FrequDistOfArray(d, c.low, c.high, c.lb, c.hb, c.w, bins, below, above, maxBin), c.result) << c.w;
  EXPECT_EQ(bins, (TIntArray{42}));
  EXPECT_EQ(below + above + maxBin, 3 * 42);
  EXPECT_EQ(FrequDistOfArray(d, 0, 0, 0, 9.99, 0.01, bins, below, above, maxBin), 0);  // exactly 1000 bins
  EXPECT_EQ(bins.size(), 1000u);
  EXPECT_EQ(FrequDistOfArray(TDoubleArray{}, 0, 0, 0, 1, 1, bins, below, above, maxBin), -1);

  // Two dimensions, whole array and box, with and without a mask.
  const TDouble2DArray m{{1, 3, 5}, {2, 4, 6}};
  // All-zero corners select the whole array. The three bins receive 1, then 3 and 2, then 5 and 4;
  // the 6 lies above them.
  EXPECT_EQ(FrequDistOfArray(m, 0, 0, 0, 0, 0, 4, 2, bins, below, above, maxBin), 0);
  EXPECT_EQ(bins, (TIntArray{1, 2, 2}));
  EXPECT_EQ(above, 1);
  EXPECT_EQ(FrequDistOfArray(m, 1, 1, 1, 2, 0, 4, 2, bins, below, above, maxBin), 0);
  EXPECT_EQ(bins, (TIntArray{0, 0, 1}));
  EXPECT_EQ(above, 1);
  const TBool2DArray mask{{true, false, false}, {false, true, false}};
  // True in the mask leaves an element out, so 1 and 4 are skipped and 3, 2 and 5 are binned.
  EXPECT_EQ(FrequDistOfArray(m, mask, 0, 0, 0, 0, 0, 4, 2, bins, below, above, maxBin), 0);
  EXPECT_EQ(bins, (TIntArray{0, 2, 1}));
  EXPECT_EQ(above, 1);
  struct Case2 {
    int32_t lc, lr, hc, hr, result;
  } cases2[] = {{0, 0, 2, 0, -1}, {0, 0, 0, 3, -1}, {1, 0, 0, 0, -2}, {0, 2, 0, 1, -2}};
  for (const Case2& c : cases2)
    EXPECT_EQ(FrequDistOfArray(m, c.lc, c.lr, c.hc, c.hr, 0, 4, 2, bins, below, above, maxBin), c.result);
  EXPECT_EQ(FrequDistOfArray(m, TBool2DArray{{true}, {false}}, 0, 0, 0, 0, 0, 4, 2, bins, below, above, maxBin),
            -6);
  EXPECT_EQ(FrequDistOfArray(m, TBool2DArray{{true, false, false}, {false}}, 0, 0, 0, 0, 0, 4, 2, bins, below,
                             above, maxBin),
            -6);
  // The mask has the wrong shape here too, but -4 comes back, so the width is checked before the
  // mask.
  EXPECT_EQ(FrequDistOfArray(m, TBool2DArray{{true}, {false}}, 0, 0, 0, 0, 0, 4, 0, bins, below, above, maxBin),
            -4);
  EXPECT_EQ(FrequDistOfArray(TDouble2DArray{{1, 2}, {3}}, 0, 0, 0, 0, 0, 4, 2, bins, below, above, maxBin), -1);
}

TEST(OpenArraysSort, LinearSearch) {
  // The first of several equal elements is returned. Not found gives -2 and an empty array -1.
  EXPECT_EQ(FindInArray(3, TIntArray{1, 3, 3}), 1);
  EXPECT_EQ(FindInArray(4, TIntArray{1, 3, 3}), -2);
  EXPECT_EQ(FindInArray(4, TIntArray{}), -1);
  const TStrArray s{"alpha", "Beta", "gamma BETA", ""};
  // An empty text matches only as a whole, here element 3; as a partial text it is found nowhere.
  // With case ignored, BETA stops at element 1 before reaching the longer string at 2.
  struct Case {
    std::string text;
    bool ignoreCase, partial;
    int32_t want;
  } cases[] = {
      {"BETA", true, true, 1},  {"ETA", true, true, 1},   {"beta", false, false, -2}, {"Beta", false, false, 1},
      {"BETA", false, true, 2}, {"", false, true, -2},    {"", true, false, 3},       {"GAMMA", true, false, -2},
      {"amma b", true, true, 2}, {"alpha", true, false, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(FindInArray(c.text, s, c.ignoreCase, c.partial), c.want) << c.text;
  EXPECT_EQ(FindInArray("x", TStrArray{}, true, true), -1);
}

TEST(OpenArraysSort, BinarySearchNearest) {
  const TDoubleArray up{1, 2, 4, 8};
  const TDoubleArray down{8, 4, 2, 1};
  // The nearest element wins, and a tie goes to the higher index: 6 is as far from 4 as from 8,
  // giving index 3 in the rising array and 1 in the falling one. Values outside the array's range,
  // and NaN, give -2.
  struct Case {
    double value;
    int32_t up, down;
  } cases[] = {{5, 2, 1}, {6, 3, 1}, {9, -2, -2}, {1, 0, 3}, {8, 3, 0}, {0.5, -2, -2}, {2, 1, 2}, {3, 2, 2},
               {NAN, -2, -2}};
  for (const Case& c : cases) {
    EXPECT_EQ(FindInSortedArray(c.value, up, true), c.up) << c.value;
    EXPECT_EQ(FindInSortedArray(c.value, down, false), c.down) << c.value;
  }
  EXPECT_EQ(FindInSortedArray(1, TDoubleArray{}, true), -1);
  EXPECT_EQ(FindInSortedArray(7, TDoubleArray{7}, true), 0);
}

TEST(OpenArraysSort, CountValuesInBoxes) {
  using openarrays::CountValues;
  const TIntArray v{1, 5, 5, 7, 9};
  // Both the index range and the value range include their ends, so 5, 5 and 7 are counted.
  EXPECT_EQ(CountValues(v, 0, 4, 5, 7), 3);
  EXPECT_EQ(CountValues(v, 0, 4, 5, 5), 2);
  EXPECT_EQ(CountValues(v, 2, 4, 5, 9), 3);
  // In turn: reversed values, a last index past the end, a negative first index and a reversed
  // index range.
  for (auto [lo, hi, lv, hv] : std::initializer_list<std::array<int32_t, 4>>{
           {0, 4, 7, 5}, {0, 5, 0, 9}, {-1, 2, 0, 9}, {3, 2, 0, 9}})
    EXPECT_EQ(CountValues(v, lo, hi, lv, hv), -2) << lo << hi << lv << hv;
  EXPECT_EQ(CountValues(TIntArray{}, 0, 0, 0, 1), -1);

  const TDouble2DArray m{{1, 2, 3}, {4, 5, 6}};
  // The box holds 2, 3, 5 and 6, of which 3 and 5 lie within 2.5 to 5.
  EXPECT_EQ(CountValues(m, 0, 1, 1, 2, 2.5, 5.0), 2);
  EXPECT_EQ(CountValues(m, 0, 1, 0, 3, 0.0, 9.0), -2);
  // Unequal columns are refused even though row 0 exists in both.
  EXPECT_EQ(CountValues(TDouble2DArray{{1, 2}, {3}}, 0, 1, 0, 0, 0.0, 9.0), -2);
  const TDouble3DArray c(2, TDouble2DArray(2, TDoubleArray{0.5, 1.5}));
  EXPECT_EQ(CountValues(c, 0, 1, 0, 1, 1, 1, 1.0, 2.0), 4);
  TInt4DArray h(2, TInt3DArray(2, TInt2DArray(2, TIntArray{1, 2, 3})));
  // Eight innermost arrays each add the values 2 and 3, which makes 16.
  EXPECT_EQ(CountValues(h, 0, 1, 0, 1, 0, 1, 1, 2, 2, 3), 16);
  // An empty innermost level: every fourth index is bad.
  const TInt4DArray hollow(2, TInt3DArray(2, TInt2DArray(2)));
  EXPECT_EQ(CountValues(hollow, 0, 1, 0, 1, 0, 1, 0, 0, 0, 1), -2);
  // When the third level is already empty the result is -1, not the -2 given for an empty
  // innermost level.
  EXPECT_EQ(CountValues(TInt4DArray(2, TInt3DArray(2)), 0, 1, 0, 1, 0, 1, 0, 0, 0, 1), -1);
}
