/*
 * Checks the stepping through combinations and permutations and the search for the nearest array
 * value. Both steppers change a TCombination in place and return false at the last arrangement, so
 * the tests loop until then and collect what they saw. Small cases are compared item by item,
 * larger ones by count, distinctness and, for combinations, order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <vector>

#include "qel/core/Qel_dstruct.h"

using namespace qel;

namespace {

// Element 0 holds the number of items and the items start at index 1, so Make({3, 1}) stores 2, 3,
// 1 and then zeros. Nothing is validated, which lets the tests below build malformed arrays.
TCombination Make(std::initializer_list<int> items) {
  TCombination c{};
  c[0] = static_cast<uint8_t>(items.size());
  int i = 1;
  for (int v : items) c[static_cast<size_t>(i++)] = static_cast<uint8_t>(v);
  return c;
}

std::vector<int> Items(const TCombination& c) { return std::vector<int>(c.begin() + 1, c.begin() + 1 + c[0]); }

TCombination Identity(int k) {
  TCombination c{};
  c[0] = static_cast<uint8_t>(k);
  for (int i = 1; i <= k; ++i) c[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
  return c;
}

// Multiplying before dividing keeps the division exact, since r is itself a binomial coefficient
// after each step. For n = 4 and k = 2 it goes 1 * 3 / 1 = 3, then 3 * 4 / 2 = 6.
int64_t Binomial(int n, int k) {
  int64_t r = 1;
  for (int i = 1; i <= k; ++i) r = r * (n - k + i) / i;
  return r;
}

}  // namespace

TEST(Combinatorics, CombinationSequence) {
  TCombination c = Identity(2);
  std::vector<std::vector<int>> seen{Items(c)};
  while (NextCombination(c, 4)) seen.push_back(Items(c));
  EXPECT_EQ(seen, (std::vector<std::vector<int>>{{1, 2}, {1, 3}, {1, 4}, {2, 3}, {2, 4}, {3, 4}}));
  EXPECT_EQ(Items(c), (std::vector<int>{3, 4}));

  // Every k-subset of 1..n exactly once, in lexicographic order.
  for (int n = 1; n <= 9; ++n)
    for (int k = 1; k <= n; ++k) {
      TCombination x = Identity(k);
      std::set<std::vector<int>> all{Items(x)};
      std::vector<int> prev = Items(x);
      int64_t count = 1;
      while (NextCombination(x, n)) {
        const std::vector<int> cur = Items(x);
        EXPECT_LT(prev, cur);
        EXPECT_TRUE(std::is_sorted(cur.begin(), cur.end()));
        EXPECT_GE(cur.front(), 1);
        EXPECT_LE(cur.back(), n);
        all.insert(cur);
        prev = cur;
        ++count;
      }
      EXPECT_EQ(count, Binomial(n, k)) << n << " " << k;
      EXPECT_EQ(static_cast<int64_t>(all.size()), count);
    }
  TCombination big = Identity(255);
  // Choosing 255 of 255 leaves a single combination, so the first one is already the last.
  EXPECT_FALSE(NextCombination(big, 255));
  TCombination one = Identity(1);
  int steps = 0;
  while (NextCombination(one, 255)) ++steps;
  EXPECT_EQ(steps, 254);
}

TEST(Combinatorics, PermutationSequence) {
  TCombination p = Identity(3);
  std::vector<std::vector<int>> seen{Items(p)};
  while (NextPermutation(p)) seen.push_back(Items(p));
  // This order isn't lexicographic, so the loop below checks that the results are distinct and
  // number n!, not that they ascend.
  EXPECT_EQ(seen, (std::vector<std::vector<int>>{{1, 2, 3}, {2, 1, 3}, {2, 3, 1}, {1, 3, 2}, {3, 1, 2}, {3, 2, 1}}));
  EXPECT_EQ(Items(p), (std::vector<int>{3, 2, 1}));

  int64_t factorial = 1;
  for (int n = 1; n <= 8; ++n) {
    factorial *= n;
    TCombination x = Identity(n);
    std::set<std::vector<int>> all{Items(x)};
    int64_t count = 1;
    while (NextPermutation(x)) {
      all.insert(Items(x));
      ++count;
    }
    EXPECT_EQ(count, factorial) << n;
    EXPECT_EQ(static_cast<int64_t>(all.size()), count);
    if (n == 4) {
      EXPECT_EQ(Items(x), (std::vector<int>{4, 3, 2, 1}));
    }
  }
}

// Arrays that are not what they claim to be are left alone.
TEST(Combinatorics, MalformedArraysUnchanged) {
  // The rows cover no items, items above n, a zero, a repeat, a descending pair, and an n too
  // large for a byte or negative.
  const struct {
    TCombination c;
    int n;
  } combos[] = {
      {Make({}), 4},        {Make({1, 2, 3}), 2}, {Make({0, 1}), 4},   {Make({2, 2}), 4},
      {Make({3, 1}), 4},    {Make({1, 5}), 4},    {Make({1, 2}), 256}, {Make({1, 2}), -1},
  };
  for (const auto& x : combos) {
    TCombination c = x.c;
    EXPECT_FALSE(NextCombination(c, x.n)) << x.n;
    EXPECT_EQ(c, x.c);
  }
  // Make({1}) is well formed, but a single item has no further permutation.
  for (const TCombination& x : {Make({}), Make({1}), Make({1, 1, 3}), Make({1, 2, 4}), Make({0, 1, 2})}) {
    TCombination p = x;
    EXPECT_FALSE(NextPermutation(p));
    EXPECT_EQ(p, x);
  }
  TCombination huge{};
  huge[0] = 255;  // claims 255 items but holds zeros
  EXPECT_FALSE(NextPermutation(huge));
  EXPECT_FALSE(NextCombination(huge, 255));
}

TEST(Combinatorics, NearestValue) {
  const double nan = std::nan(""), inf = std::numeric_limits<double>::infinity();
  const struct {
    double x;
    std::vector<double> data;
    int32_t index;
  } cases[] = {
      {2.5, {1, 2, 3}, 1},           {0, {}, -1},
      {-7, {5, -6.5, -7.5, 0}, 1},   {3, {1, nan, 3, 10}, 3},  // after a NaN every element is taken
      {0, {nan}, 0},                 {nan, {1, 2}, 1},
      {0, {inf, 5}, 1},              {0, {inf}, -1},
      {-1e308, {1.7e308}, -1},       {1e308, {1e308, -1e308}, 0},
  };
  // Equal distances go to the lower index: 2.5 lies as near to 2 as to 3 and gives 1. A distance
  // that is infinite, or overflows to infinity as from -1e308 to 1.7e308, is no match and leaves
  // -1.
  for (const auto& c : cases) EXPECT_EQ(IndexOfNearestArrayValue(c.x, c.data), c.index) << c.x;
  const std::vector<int32_t> ints{2147483647, 0};
  // The distance to the first element is 2^32 - 1, which a 32-bit subtraction can't hold. The
  // correct answer is 0, at index 1.
  EXPECT_EQ(IndexOfNearestArrayValue(int32_t{-2147483647 - 1}, ints), 1);
  EXPECT_EQ(IndexOfNearestArrayValue(int32_t{5}, std::vector<int32_t>{4, 6, 5, 5}), 2);
  EXPECT_EQ(IndexOfNearestArrayValue(int32_t{0}, std::vector<int32_t>{}), -1);
}
