/*
 * Exercises the array helpers that change, convert, compare or scan nested vectors of one to four
 * dimensions. Helpers that return a status give 0 for success, -1 for an empty array and -2 for a
 * ragged one or a bad index or dimension. Most tests run a good call first, then refused ones, and
 * compare the target with its earlier contents. Two groups differ: a conversion that overflows
 * leaves a partly filled target, and the range scans overwrite their outputs even when they fail.
 * No test depends on another.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "qel/core/Qel_univconst.h"
#include "qel/numerics/Qel_openarrays.h"
#include "qel/platform/Exceptions.h"

using namespace qel;

namespace {

constexpr int32_t IMin = std::numeric_limits<int32_t>::min();
constexpr int32_t IMax = std::numeric_limits<int32_t>::max();
const double MaxD = static_cast<double>(uc_MaxDouble);

// Numbers the cells from 0 with the last index running fastest, so a[i][j][k] is (i * n1 + j) * n2
// + k. Expected values further down rely on this order.
TInt3DArray Cube(int n0, int n1, int n2) {
  TInt3DArray a(n0, TInt2DArray(n1, TIntArray(n2)));
  int v = 0;
  for (auto& p : a)
    for (auto& q : p)
      for (int& x : q) x = v++;
  return a;
}

}  // namespace

TEST(OpenArraysConvert, FlipAlongEachDimension) {
  TIntArray v{1, 2, 3};
  EXPECT_EQ(FlipDimArray(v, 1), 0);
  EXPECT_EQ(v, (TIntArray{3, 2, 1}));
  // Dimensions count from 1, so a vector has no dimension 2. The refusal must leave the result of
  // the first flip as it is.
  EXPECT_EQ(FlipDimArray(v, 2), -2);
  EXPECT_EQ(v, (TIntArray{3, 2, 1}));

  TDouble2DArray m{{1, 2, 3}, {4, 5, 6}};
  // Dimension 2 reverses the values inside each inner vector, while dimension 1 swaps the inner
  // vectors as wholes.
  EXPECT_EQ(FlipDimArray(m, 2), 0);
  EXPECT_EQ(m, (TDouble2DArray{{3, 2, 1}, {6, 5, 4}}));
  EXPECT_EQ(FlipDimArray(m, 1), 0);
  EXPECT_EQ(m, (TDouble2DArray{{6, 5, 4}, {3, 2, 1}}));

  TInt3DArray c = Cube(2, 2, 3);
  EXPECT_EQ(FlipDimArray(c, 3), 0);
  // Cube(2, 2, 3) puts 6, 7, 8 here, since the first index 1 skips 2 * 3 cells.
  EXPECT_EQ(c[1][0], (TIntArray{8, 7, 6}));

  TInt4DArray h(2, Cube(2, 2, 2));
  const TInt4DArray before = h;
  // 0 and 5 lie just outside the valid dimensions 1 to 4.
  for (int dim : {0, 5}) EXPECT_EQ(FlipDimArray(h, dim), -2) << dim;
  EXPECT_EQ(h, before);

  TIntArray empty;
  EXPECT_EQ(FlipDimArray(empty, 1), -1);
  TInt2DArray ragged{{1, 2}, {3}};
  EXPECT_EQ(FlipDimArray(ragged, 2), -2);
  EXPECT_EQ(ragged, (TInt2DArray{{1, 2}, {3}}));
}

TEST(OpenArraysConvert, AbsoluteValuesWrap) {
  TIntArray v{-3, 0, IMin};
  EXPECT_EQ(AbsValArray(v), 0);
  // IMin has no positive counterpart in 32 bits, so it is expected back unchanged with status 0.
  EXPECT_EQ(v, (TIntArray{3, 0, IMin}));
  TDouble2DArray d{{-1.5, 2}, {-0.0, -7}};
  EXPECT_EQ(AbsValArray(d), 0);
  EXPECT_EQ(d, (TDouble2DArray{{1.5, 2}, {0, 7}}));
  // Three inner vectors without elements count as an empty array, not as one with three entries.
  TDouble2DArray noRows(3);
  EXPECT_EQ(AbsValArray(noRows), -1);
  TInt2DArray ragged{{-1}, {-2, -3}};
  EXPECT_EQ(AbsValArray(ragged), -2);
  // The first value would already be 1 if the shape were checked only while converting.
  EXPECT_EQ(ragged[0][0], -1);
}

TEST(OpenArraysConvert, BoolToNumbers) {
  TIntArray r{5};
  // The number for false comes before the number for true, so true gives 9 and false gives 7. The
  // one-element target grows to two.
  EXPECT_EQ(BoolToNumArray<int32_t>(TBoolArray{true, false}, 7, 9, r), 0);
  EXPECT_EQ(r, (TIntArray{9, 7}));
  TDouble2DArray d;
  EXPECT_EQ(BoolToNumArray<double>(TBool2DArray{{true}, {false}}, -1.0, 0.5, d), 0);
  EXPECT_EQ(d, (TDouble2DArray{{0.5}, {-1.0}}));
  EXPECT_EQ(BoolToNumArray<double>(TBool2DArray{{true}, {}}, 0.0, 1.0, d), -2);
  EXPECT_EQ(BoolToNumArray<int32_t>(TBoolArray{}, 0, 1, r), -1);
  EXPECT_EQ(r, (TIntArray{9, 7}));
}

TEST(OpenArraysConvert, CloneConvertsHalfToEvenAndClamps) {
  // Ties go to the even neighbour: 2.5 gives 2 and 3.5 gives 4. Values beyond int32_t stop at its
  // limits, and NaN gives IMax. The last value lies just below 1.5; a detour through float would
  // make it 1.5 and then 2.
  const TDoubleArray src{2.5, 3.5, -2.5, 3.0e10, -3.0e10, std::nan(""), -0.5, 1.4999999999999998};
  TIntArray i;
  EXPECT_EQ(CloneArray(src, i), 0);
  EXPECT_EQ(i, (TIntArray{2, 4, -2, IMax, IMin, IMax, 0, 1}));

  TIntArray rev;
  EXPECT_EQ(CloneAndReverseArray(TDoubleArray{1.5, 2.5}, rev), 0);
  EXPECT_EQ(rev, (TIntArray{2, 2}));

  TSingleArray s;
  EXPECT_EQ(CloneArray(TDoubleArray{0.1, -1e-50}, s), 0);
  // -1e-50 is too small for a float and becomes zero without an exception. The comparison treats
  // both zeros as equal, so it does not test the sign.
  EXPECT_EQ(s, (TSingleArray{0.1f, -0.0f}));
  TDoubleArray back;
  EXPECT_EQ(CloneAndReverseArray(s, back), 0);
  EXPECT_EQ(back, (TDoubleArray{-0.0, static_cast<double>(0.1f)}));

  TDouble4DArray d4;
  const TInt4DArray i4(2, Cube(1, 2, 3));
  EXPECT_EQ(CloneArray(i4, d4), 0);
  // Cube(1, 2, 3) holds (0 * 2 + 1) * 3 + 2 = 5 at [0][1][2].
  EXPECT_EQ(d4[1][0][1][2], 5.0);
  TBool2DArray b;
  EXPECT_EQ(CloneArray(TBool2DArray{{true, false}}, b), 0);
  EXPECT_EQ(b, (TBool2DArray{{true, false}}));
  TBoolArray br;
  EXPECT_EQ(CloneAndReverseArray(TBoolArray{true, false, false}, br), 0);
  EXPECT_EQ(br, (TBoolArray{false, false, true}));
}

TEST(OpenArraysConvert, CloneFailures) {
  TIntArray keep{1};
  EXPECT_EQ(CloneArray(TDoubleArray{}, keep), -1);
  EXPECT_EQ(CloneAndReverseArray(TIntArray{}, keep), -1);
  TInt2DArray keep2{{1}};
  EXPECT_EQ(CloneArray(TDouble2DArray{{1, 2}, {3}}, keep2), -2);
  // An empty first inner vector makes the array count as empty, although the second one has a
  // value. With the empty one in second place the result is -2, as in BoolToNumbers.
  EXPECT_EQ(CloneArray(TDouble2DArray{{}, {3}}, keep2), -1);
  EXPECT_EQ(keep, (TIntArray{1}));
  EXPECT_EQ(keep2, (TInt2DArray{{1}}));

  // Beyond Single: the copy holds what was converted before the failing value.
  TSingleArray s;
  // The target gets its full size before the values are converted, so it has three elements when
  // 1e300 raises the exception.
  EXPECT_THROW(CloneArray(TDoubleArray{1, 1e300, 2}, s), EOverflow);
  ASSERT_EQ(s.size(), 3u);
  EXPECT_EQ(s[0], 1.0f);
  TSingleArray inf;
  EXPECT_EQ(CloneArray(TDoubleArray{INFINITY, 3.4028235e38}, inf), 0);  // rounds down to the largest Single
  EXPECT_TRUE(std::isinf(inf[0]));
  EXPECT_EQ(inf[1], std::numeric_limits<float>::max());
}

TEST(OpenArraysConvert, EqualArraysComparesShapeAndValues) {
  const TInt3DArray a = Cube(2, 2, 2);
  TInt3DArray b = a;
  EXPECT_TRUE(EqualArrays(a, b));
  b[1][1][1] = 99;
  EXPECT_FALSE(EqualArrays(a, b));
  // Both arrays hold six zeros, so only the shape can tell them apart.
  EXPECT_FALSE(EqualArrays(TInt2DArray(2, TIntArray(3)), TInt2DArray(3, TIntArray(2))));
  EXPECT_TRUE(EqualArrays(TInt2DArray(3), TInt2DArray(3)));
  // An empty first inner vector must not end the comparison early.
  EXPECT_FALSE(EqualArrays(TInt2DArray{{}, {1}}, TInt2DArray{{}, {2}}));
  EXPECT_TRUE(EqualArrays(TIntArray{}, TIntArray{}));
}

TEST(OpenArraysConvert, MaxAndMinWithPositions) {
  int32_t ix = -7, col = -7, row = -7;
  // On a tie the first position wins: 5 stands at 0 and 2, and 0 is reported.
  EXPECT_EQ(MaxArray(TIntArray{5, 1, 5}, ix), 5);
  EXPECT_EQ(ix, 0);
  EXPECT_EQ(MinArray(TIntArray{1, 1, 0}, ix), 0);
  EXPECT_EQ(ix, 2);
  EXPECT_EQ(MinArray(TIntArray{1, 2}, ix), 1);
  EXPECT_EQ(ix, 0);
  // The first index is the column and is scanned outermost, so the 9 at [0][1] comes before the
  // one at [1][0].
  EXPECT_EQ(MaxArray(TInt2DArray{{1, 9}, {9, 3}}, col, row), 9);
  EXPECT_EQ(col, 0);
  EXPECT_EQ(row, 1);
  EXPECT_EQ(MinArray(TInt2DArray{{IMin, 0}}, col, row), IMin);

  // Marks the positions, because an empty or ragged array must leave them alone. The return value
  // is then the limit that any element could replace.
  ix = col = row = -7;
  EXPECT_EQ(MaxArray(TIntArray{}, ix), IMin);
  EXPECT_EQ(MinArray(TInt2DArray{{1}, {}}, col, row), IMax);
  EXPECT_EQ(ix, -7);
  EXPECT_EQ(col, -7);
  EXPECT_EQ(MaxArray(TIntArray{}), IMin);
  EXPECT_EQ(MinArray(TDoubleArray{}), MaxD);
  EXPECT_EQ(MaxArray(TDouble3DArray{}), -MaxD);
  // No start value can hide a larger extreme.
  EXPECT_EQ(MinArray(TDouble2DArray{{1.75e308}, {1.79e308}}), 1.75e308);
  // All values are negative, so a search starting from 0 would wrongly return 0.
  EXPECT_EQ(MaxArray(TDouble4DArray(1, TDouble3DArray(1, TDouble2DArray(2, TDoubleArray{-5, -1.0e300})))), -5.0);
  EXPECT_EQ(MaxArray(TInt4DArray(2, Cube(2, 1, 3))), 5);
}

TEST(OpenArraysConvert, MinMaxWholeArrays) {
  double lo = 0, hi = 0;
  EXPECT_EQ(MinMaxArray(TDoubleArray{}, lo, hi), -1);
  // A failed scan still writes both outputs, as an inverted pair with the low value above the high
  // one.
  EXPECT_EQ(lo, MaxD);
  EXPECT_EQ(hi, -MaxD);
  EXPECT_EQ(MinMaxArray(TSingleArray{}, lo, hi), -1);
  EXPECT_EQ(lo, static_cast<double>(uc_MaxSingle));
  EXPECT_EQ(MinMaxArray(TSingleArray{2.5f, -1.0f}, lo, hi), 0);
  EXPECT_EQ(lo, -1.0);
  EXPECT_EQ(hi, 2.5);
  const double raw[] = {3, -4e300, 1e300};
  EXPECT_EQ(MinMaxArray(std::span<const double>(raw), lo, hi), 0);
  EXPECT_EQ(lo, -4e300);
  EXPECT_EQ(hi, 1e300);
  int32_t ilo = 0, ihi = 0;
  EXPECT_EQ(MinMaxArray(TInt3DArray(1, TInt2DArray(1, TIntArray(2, IMin))), ilo, ihi), 0);
  EXPECT_EQ(ilo, IMin);
  EXPECT_EQ(ihi, IMin);
  EXPECT_EQ(MinMaxArray(TInt2DArray{{1}, {2, 3}}, ilo, ihi), -2);
  EXPECT_EQ(ilo, IMax);
}

TEST(OpenArraysConvert, MinMaxRanges) {
  const TDoubleArray v{4, 2, 9, 2, 9};
  double lo, hi;
  int32_t lix, hix;
  struct Case {
    // The bounds low and high are inclusive. In the first case 2 stands at 1 and 3, and 9 at 2 and
    // 4, so the earlier positions 1 and 2 are expected. Positions count from the start of the
    // array, not of the range.
    int32_t low, high, result;
    double lo, hi;
    int32_t lix, hix;
  } cases[] = {
      {0, 4, 0, 2, 9, 1, 2},
      {3, 4, 0, 2, 9, 3, 4},
      {3, 1, 0, MaxD, -MaxD, 0, 0},  // reversed: nothing scanned
      {0, 5, -2, MaxD, -MaxD, 0, 0},
      {-1, 2, -2, MaxD, -MaxD, 0, 0},
  };
  for (const Case& c : cases) {
    // Since -9 is never a valid position, the zeros expected for refused and reversed ranges prove
    // that the call wrote them.
    lix = hix = -9;
    EXPECT_EQ(MinMaxArray(v, c.low, c.high, lo, hi, lix, hix), c.result) << c.low << ".." << c.high;
    EXPECT_EQ(lo, c.lo);
    EXPECT_EQ(hi, c.hi);
    EXPECT_EQ(lix, c.lix);
    EXPECT_EQ(hix, c.hix);
  }
  // All elements at the sentinel still report their own positions.
  int32_t ilo, ihi;
  EXPECT_EQ(MinMaxArray(TIntArray{0, IMax, IMax}, 1, 2, ilo, ihi, lix, hix), 0);
  EXPECT_EQ(lix, 1);
  EXPECT_EQ(hix, 1);

  const TInt2DArray m{{5, 1}, {0, 7}, {7, 0}};
  int32_t lc, lr, hc, hr;
  // The box is given as first column, first row, last column, last row. Column 1 is scanned before
  // column 2, so the 0 at [1][0] and the 7 at [1][1] win over their equals in column 2.
  EXPECT_EQ(MinMaxArray(m, 0, 0, 2, 1, ilo, ihi, lc, lr, hc, hr), 0);
  EXPECT_EQ(ilo, 0);
  EXPECT_EQ(ihi, 7);
  EXPECT_EQ(lc, 1);
  EXPECT_EQ(lr, 0);
  EXPECT_EQ(hc, 1);
  EXPECT_EQ(hr, 1);
  EXPECT_EQ(MinMaxArray(m, 1, 1, 2, 1, ilo, ihi, lc, lr, hc, hr), 0);
  EXPECT_EQ(ilo, 0);
  EXPECT_EQ(lc, 2);
  EXPECT_EQ(MinMaxArray(m, 0, 0, 3, 1, ilo, ihi, lc, lr, hc, hr), -2);
  EXPECT_EQ(MinMaxArray(TInt2DArray{{1}, {2, 3}}, 0, 0, 1, 0, ilo, ihi, lc, lr, hc, hr), -2);
  // Emptiness is reported ahead of the index error, though row 0 does not exist either.
  EXPECT_EQ(MinMaxArray(TInt2DArray(2), 0, 0, 0, 0, ilo, ihi, lc, lr, hc, hr), -1);
}
