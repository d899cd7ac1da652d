/*
 * Checks the helpers that copy, extract, count and fill parts of nested vectors, where the first
 * index is the column and the second the row. Boxes are given by inclusive first and last indices,
 * and a refused call must leave its target unchanged. Status codes depend on the helper: -2
 * usually means a bad index or shape and -1 an empty array, but the vector copies use -1 for a bad
 * source range. The random fills also share the global RandSeed and the clock, so their test pins
 * the clock before the first fill.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <set>

#include "qel/numerics/Qel_openarrays.h"
#include "qel/platform/System.h"
#include "qel/platform/tests/Guards.h"

using namespace qel;

namespace {

// The cell [c][r] is first + 10 * c + r, so values stay distinct for up to ten rows and a
// misplaced cell can be recognised.
TInt2DArray Grid(int cols, int rows, int first = 0) {
  TInt2DArray a(cols, TIntArray(rows));
  for (int c = 0; c < cols; ++c)
    for (int r = 0; r < rows; ++r) a[c][r] = first + 10 * c + r;
  return a;
}

// A fixed clock, so that the random fills reseed to the same state.
TClockGuard FixedClock() {
  // Returns the same instant on every call, so no time passes between two fills. The caller keeps
  // the guard in a variable for the whole test.
  return TClockGuard([] { return std::chrono::system_clock::time_point(std::chrono::milliseconds(123456789)); });
}

}  // namespace

TEST(OpenArraysFill, CopyWholeArrays) {
  TIntArray dest(5, 0);
  EXPECT_EQ(CopyArray(TIntArray{1, 2, 3, 4, 5}, 0, dest), 0);
  EXPECT_EQ(dest, (TIntArray{1, 2, 3, 4, 5}));
  // Five elements from index 1 would need an index 5. The copy is refused as a whole instead of
  // being cut off.
  EXPECT_EQ(CopyArray(TIntArray{9, 9, 9, 9, 9}, 1, dest), -2);
  EXPECT_EQ(dest, (TIntArray{1, 2, 3, 4, 5}));

  TDouble2DArray d(3, TDoubleArray(3, 0));
  const TDouble2DArray s{{1, 2}, {3, 4}};
  // The two numbers are the column and row in the target where s[0][0] lands.
  EXPECT_EQ(CopyArray(s, 1, 1, d), 0);
  EXPECT_EQ(d, (TDouble2DArray{{0, 0, 0}, {0, 1, 2}, {0, 3, 4}}));
  const TDouble2DArray keep = d;
  // The cases leave the target in both directions or in one only: {2, 2} would need column 3 and
  // row 3, while {0, 2} overruns the rows alone.
  struct Case {
    int32_t col, row, result;
  } cases[] = {{2, 2, -2}, {-1, 0, -2}, {3, 0, -2}, {0, 2, -2}};
  for (const Case& c : cases) EXPECT_EQ(CopyArray(s, c.col, c.row, d), c.result) << c.col << "," << c.row;
  EXPECT_EQ(d, keep);
  TDouble2DArray raggedDest{{0, 0}, {0}};
  EXPECT_EQ(CopyArray(s, 0, 0, raggedDest), -2);
  EXPECT_EQ(CopyArray(TDouble2DArray{{}}, 0, 0, d), -1);
  // The assignment turns the target into two empty columns and hands the same variable on, so this
  // call tests an empty target.
  EXPECT_EQ(CopyArray(s, 0, 0, raggedDest = TDouble2DArray(2)), -1);

  TBool2DArray b(2, TBoolArray(2, false));
  EXPECT_EQ(CopyArray(TBool2DArray{{true}}, 1, 1, b), 0);
  EXPECT_EQ(b, (TBool2DArray{{false, false}, {false, true}}));
  TInt4DArray h(2, TInt3DArray(2, TInt2DArray(2, TIntArray(2, 0))));
  EXPECT_EQ(CopyArray(TInt4DArray(1, TInt3DArray(1, TInt2DArray(1, TIntArray{7}))), 1, 1, 0, 1, h), 0);
  EXPECT_EQ(h[1][1][0][1], 7);
}

TEST(OpenArraysFill, CopyBoxes) {
  const TInt2DArray src = Grid(3, 2, 1);  // [c][r] = 1 + 10c + r
  TInt2DArray dest(5, TIntArray(4, 0));
  // The indices are first column, first row, last column, last row, then the target's column and
  // row. Two columns of row 0 move to [3][3] and [4][3].
  EXPECT_EQ(CopyArray(src, 0, 0, 1, 0, 3, 3, dest), 0);
  TInt2DArray want(5, TIntArray(4, 0));
  want[3][3] = src[0][0];
  want[4][3] = src[1][0];
  EXPECT_EQ(dest, want);
  // A high index at the source's extent is bad even when the destination is large.
  TInt2DArray big(10, TIntArray(10, 0));
  EXPECT_EQ(CopyArray(src, 0, 0, 3, 1, 0, 0, big), -2);
  EXPECT_EQ(CopyArray(src, 1, 0, 0, 1, 0, 0, big), -2);
  // Three columns from 8 would end at 10, one past the last index 9. Starting at 7, the next call
  // ends exactly at 9.
  EXPECT_EQ(CopyArray(src, 0, 0, 2, 1, 8, 8, big), -2);
  EXPECT_EQ(CopyArray(src, 0, 0, 2, 1, 7, 8, big), 0);  // exactly fitting
  EXPECT_EQ(big[9][9], src[2][1]);

  TDoubleArray v(4, 0);
  EXPECT_EQ(CopyArray(TDoubleArray{1, 2, 3, 4}, 2, 3, 0, v), 0);
  EXPECT_EQ(v, (TDoubleArray{3, 4, 0, 0}));
  TDouble3DArray c3(2, TDouble2DArray(2, TDoubleArray(2, 0)));
  const TDouble3DArray s3{{{1, 2}, {3, 4}}, {{5, 6}, {7, 8}}};
  // Copies the single cell [1][0][1], which holds 6, to [0][1][0].
  EXPECT_EQ(CopyArray(s3, 1, 0, 1, 1, 0, 1, 0, 1, 0, c3), 0);
  EXPECT_EQ(c3[0][1][0], 6.0);
  EXPECT_EQ(c3[0][1][1], 0.0);
  // Copying within one array reads the source as it was.
  TIntArray self{1, 2, 3, 4};
  // Source 0..2 and target 1..3 overlap. A plain forward loop would read cells it had just written
  // and give {1, 1, 1, 1}.
  EXPECT_EQ(CopyArray(self, 0, 2, 1, self), 0);
  EXPECT_EQ(self, (TIntArray{1, 1, 2, 3}));
}

TEST(OpenArraysFill, ColumnAndRowExtraction) {
  const TDouble2DArray src{{1, 2, 3}, {4, 5, 6}};
  TDoubleArray r{42};
  // ix selects the column or row, and first to last runs along the other direction. A bad ix gives
  // -3 and a bad range -2; with both bad, as in {true, 2, 2, 1}, the range wins.
  struct Case {
    bool column;
    int32_t ix, first, last, result;
    TDoubleArray want;
  } cases[] = {
      {true, 1, 1, 2, 0, {5, 6}},   {true, 0, 2, 1, -2, {42}},     {true, 2, 0, 1, -3, {42}},
      {true, 2, 2, 1, -2, {42}},    {true, 0, 0, 3, -2, {42}},     {false, 2, 0, 1, 0, {3, 6}},
      {false, 3, 0, 1, -3, {42}},   {false, 0, 1, 2, -2, {42}},    {false, 1, 1, 1, 0, {5}},
  };
  for (const Case& c : cases) {
    // Each case starts from the marker 42. Success resizes r to the length of the range; failure
    // must leave the marker.
    r = {42};
    const int32_t got =
        c.column ? CopyArrayColumn(src, c.ix, c.first, c.last, r) : CopyArrayRow(src, c.ix, c.first, c.last, r);
    EXPECT_EQ(got, c.result) << c.column << " " << c.ix;
    EXPECT_EQ(r, c.want) << c.column << " " << c.ix;
  }
  TBoolArray b;
  EXPECT_EQ(CopyArrayRow(TBool2DArray{{true}, {false}, {true}}, 0, 0, 2, b), 0);
  EXPECT_EQ(b, (TBoolArray{true, false, true}));
  EXPECT_EQ(CopyArrayColumn(TDouble2DArray(2), 0, 0, 0, r), -1);
  EXPECT_EQ(CopyArrayRow(TDouble2DArray{{1, 2}, {3}}, 1, 0, 1, r), -2);
}

TEST(OpenArraysFill, VectorIntoColumnAndRow) {
  const TIntArray src{7, 8, 9};
  TInt2DArray d(2, TIntArray(5, 0));
  // The range 0, 0 takes the whole vector here, not just its first element. The next two numbers
  // are the column and the starting row.
  EXPECT_EQ(CopyVectorToArrayColumn(src, 0, 0, 1, 0, d), 0);
  EXPECT_EQ(d[1], (TIntArray{7, 8, 9, 0, 0}));
  d = TInt2DArray(2, TIntArray(5, 0));
  // Starting at the last row leaves room for 7 only. The rest is dropped and the call still
  // succeeds, unlike the box copies, which refuse an overrun.
  EXPECT_EQ(CopyVectorToArrayColumn(src, 0, 0, 0, 4, d), 0);  // one element fits
  EXPECT_EQ(d[0], (TIntArray{0, 0, 0, 0, 7}));
  // A reversed range counts as success without any copying, while the box copies answer it with
  // -2.
  EXPECT_EQ(CopyVectorToArrayColumn(src, 2, 1, 0, 0, d), 0);  // nothing to copy
  EXPECT_EQ(d[0][0], 0);

  TInt2DArray r(4, TIntArray(2, 0));
  EXPECT_EQ(CopyVectorToArrayRow(src, 1, 2, 1, 1, r), 0);
  EXPECT_EQ(r, (TInt2DArray{{0, 0}, {0, 8}, {0, 9}, {0, 0}}));
  const TInt2DArray keep = r;
  // A bad source range gives -1 and a bad place in the target -2. The target has four columns and
  // two rows, so column 4 and row 2 are the first invalid ones.
  struct Case {
    int32_t first, last, startCol, row, result;
  } cases[] = {
      {3, 3, 0, 0, -1},  // first at the length
      {0, 3, 0, 0, -1},  {-1, 1, 0, 0, -1}, {0, 1, 4, 0, -2}, {0, 1, 0, 2, -2},
      {3, 3, 0, 5, -2},  // both bad: -2 wins
      {0, 1, -1, 0, -2},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CopyVectorToArrayRow(src, c.first, c.last, c.startCol, c.row, r), c.result) << c.first << c.row;
  EXPECT_EQ(r, keep);
  TInt2DArray empty;
  // An empty target gives -2 here, because no column 0 exists to write to.
  EXPECT_EQ(CopyVectorToArrayColumn(src, 0, 0, 0, 0, empty), -2);
  TInt2DArray ragged{{0, 0}, {0}};
  EXPECT_EQ(CopyVectorToArrayRow(src, 0, 0, 0, 1, ragged), -2);
  // An empty source with the range 0, 0 succeeds, although index 0 does not exist in it.
  EXPECT_EQ(CopyVectorToArrayRow(TIntArray{}, 0, 0, 0, 0, r), 0);
}

TEST(OpenArraysFill, CountTrueCells) {
  // A count cannot be negative, so the same return value can carry the error codes -1 and -2.
  EXPECT_EQ(CountTrueCellsOfArray(TBool2DArray(2, TBoolArray(3, false))), 0);
  EXPECT_EQ(CountTrueCellsOfArray(TBool2DArray{{true, false}, {true, true}}), 3);
  EXPECT_EQ(CountTrueCellsOfArray(TBool2DArray(2)), -1);
  EXPECT_EQ(CountTrueCellsOfArray(TBool2DArray{{true}, {true, true}}), -2);
  EXPECT_EQ(CountTrueCellsOfArray(TBoolArray{}), -1);
  EXPECT_EQ(CountTrueCellsOfArray(TBoolArray{true, false, true}), 2);
}

TEST(OpenArraysFill, FillWholeAndBoxes) {
  TDouble3DArray d(2, TDouble2DArray(2, TDoubleArray(2, 0)));
  EXPECT_EQ(FillArray(d, 1.5), 0);
  EXPECT_EQ(d[1][1][1], 1.5);
  TBool2DArray b(2, TBoolArray(2, false));
  EXPECT_EQ(FillArray(b, true), 0);
  EXPECT_EQ(CountTrueCellsOfArray(b), 4);
  TIntArray none;
  EXPECT_EQ(FillArray(none, 3), -1);
  TInt2DArray ragged{{1, 2}, {3}};
  EXPECT_EQ(FillArray(ragged, 0), -2);
  EXPECT_EQ(ragged, (TInt2DArray{{1, 2}, {3}}));

  TIntArray v(10, 0);
  // The value comes before the bounds, and both bounds are filled: 3 to 5 sets three cells.
  EXPECT_EQ(FillArray(v, 1, 3, 5), 0);
  EXPECT_EQ(v, (TIntArray{0, 0, 0, 1, 1, 1, 0, 0, 0, 0}));
  for (auto [lo, hi] : std::initializer_list<std::pair<int, int>>{{5, 3}, {-1, 2}, {0, 10}}) EXPECT_EQ(FillArray(v, 9, lo, hi), -2) << lo;
  // Still three ones, so none of the refused fills wrote its 9.
  EXPECT_EQ(std::count(v.begin(), v.end(), 1), 3);
  TInt2DArray g(3, TIntArray(3, 0));
  EXPECT_EQ(FillArray(g, 4, 1, 0, 2, 1), 0);
  EXPECT_EQ(g, (TInt2DArray{{0, 0, 0}, {4, 4, 0}, {4, 4, 0}}));
  TDouble4DArray h(2, TDouble3DArray(2, TDouble2DArray(2, TDoubleArray(2, 0))));
  // The box runs from (0, 0, 0, 1) to (1, 1, 1, 1). It covers the first three dimensions fully but
  // only index 1 of the fourth, so cells ending in 0 keep 0.0.
  EXPECT_EQ(FillArray(h, 2.0, 0, 0, 0, 1, 1, 1, 1, 1), 0);
  EXPECT_EQ(h[0][0][0][0], 0.0);
  EXPECT_EQ(h[1][1][1][1], 2.0);
  EXPECT_EQ(h[0][1][1][0], 0.0);
  EXPECT_EQ(FillArray(h, 2.0, 0, 0, 0, 0, 1, 1, 1, 2), -2);
}

TEST(OpenArraysFill, RunningNumbersAndDiagonals) {
  TInt2DArray g(2, TIntArray(3));
  // In two dimensions the row runs fastest: the cell is 3 * column + row.
  EXPECT_EQ(FillArrayRix(g), 0);
  EXPECT_EQ(g, (TInt2DArray{{0, 1, 2}, {3, 4, 5}}));
  TDouble3DArray c(2, TDouble2DArray(2, TDoubleArray(2)));
  // In three dimensions the first index runs fastest instead: the cell is i + 2 * j + 4 * k, so
  // [0][1][0] is 2 and [0][0][1] is 4.
  EXPECT_EQ(FillArrayRix(c), 0);
  EXPECT_EQ(c[1][0][0], 1.0);
  EXPECT_EQ(c[0][1][0], 2.0);
  EXPECT_EQ(c[0][0][1], 4.0);
  EXPECT_EQ(c[1][1][1], 7.0);
  TIntArray v(4);
  EXPECT_EQ(FillArrayRix(v), 0);
  EXPECT_EQ(v, (TIntArray{0, 1, 2, 3}));
  TIntArray none;
  EXPECT_EQ(FillArrayRix(none), -1);

  TDouble2DArray d(3, TDoubleArray(3, 5));
  // The fill also clears the cells off the diagonal, which held 5 before.
  EXPECT_EQ(FillDiagArray(d, 7.0), 0);
  EXPECT_EQ(d, (TDouble2DArray{{7, 0, 0}, {0, 7, 0}, {0, 0, 7}}));
  TInt2DArray rect(2, TIntArray(3, 5));
  // A diagonal needs equal extents in all dimensions, so 2 by 3 is refused, as is 2 by 2 by 3
  // below.
  EXPECT_EQ(FillDiagArray(rect, 7), -2);
  EXPECT_EQ(rect, TInt2DArray(2, TIntArray(3, 5)));
  TInt4DArray h(2, TInt3DArray(2, TInt2DArray(2, TIntArray(2, 5))));
  EXPECT_EQ(FillDiagArray(h, 1), 0);
  EXPECT_EQ(h[1][1][1][1], 1);
  EXPECT_EQ(h[1][1][1][0], 0);
  TInt3DArray odd(2, TInt2DArray(2, TIntArray(3)));
  EXPECT_EQ(FillDiagArray(odd, 1), -2);
}

TEST(OpenArraysFill, RandomFills) {
  auto clock = FixedClock();
  TRestore seed(RandSeed);
  TIntArray v(200);
  // Equal bounds are allowed and give that one value.
  EXPECT_EQ(openarrays::FillRandomUniform(v, 4, 4), 0);
  EXPECT_EQ(std::count(v.begin(), v.end(), 4), 200);
  EXPECT_EQ(openarrays::FillRandomUniform(v, 0, 2), 0);
  // The upper bound is excluded when the bounds differ. With the clock pinned, the 200 draws are
  // the same in each run.
  EXPECT_EQ(std::set<int32_t>(v.begin(), v.end()), (std::set<int32_t>{0, 1}));
  // The distance between these bounds is 2^32 - 1, more than an int32_t can hold.
  EXPECT_EQ(openarrays::FillRandomUniform(v, -2147483647 - 1, 2147483647), 0);  // no overflow at the extremes
  const TIntArray keep = v;
  EXPECT_EQ(openarrays::FillRandomUniform(v, 5, 4), -2);
  EXPECT_EQ(v, keep);

  TDouble2DArray d(4, TDoubleArray(50));
  EXPECT_EQ(openarrays::FillRandomUniform(d, -1.0, 3.0), 0);
  for (const auto& col : d)
    for (double x : col) EXPECT_TRUE(x >= -1.0 && x < 3.0);
  EXPECT_EQ(openarrays::FillRandomUniform(d, 0.0, std::nan("")), -2);

  // Every call reseeds from the clock, so equal clocks give equal fills.
  TDoubleArray a(5), b(5);
  // The seeds 1 and 2 would lead to different numbers if the fill used them, so equal results show
  // that the clock decides.
  RandSeed = 1;
  EXPECT_EQ(FillRandomNormal(a, 10.0, 2.0), 0);
  RandSeed = 2;
  EXPECT_EQ(FillRandomNormal(b, 10.0, 2.0), 0);
  EXPECT_EQ(a, b);
  RandSeed = 3;
  TDoubleArray keepA = a;
  EXPECT_EQ(FillRandomNormal(a, 0.0, -1.0), -2);
  EXPECT_EQ(a, keepA);
  // After Randomize under the same clock, the seed can only match if the failed call had reseeded
  // and drawn no numbers.
  const uint32_t afterFailure = RandSeed;
  Randomize();
  EXPECT_EQ(RandSeed, afterFailure);  // reseeded although it failed
  TDoubleArray empty;
  // Puts back a different seed, so the check below shows that the empty fill reseeds as well.
  RandSeed = 3;
  EXPECT_EQ(FillRandomNormal(empty, 0.0, 1.0), -1);
  EXPECT_EQ(RandSeed, afterFailure);

  TDouble4DArray h(3, TDouble3DArray(3, TDouble2DArray(3, TDoubleArray(40))));
  // 3 * 3 * 3 * 40 = 1080 values put the standard error of the mean near 0.015, so the tolerance
  // of 0.05 is a little over three times that.
  EXPECT_EQ(FillRandomNormal(h, 5.0, 0.5), 0);
  double sum = 0, ss = 0;
  int n = 0;
  for (auto& p : h)
    for (auto& q : p)
      for (auto& r : q)
        for (double x : r) {
          sum += x;
          ss += x * x;
          ++n;
        }
  // The variance is the mean of the squares minus the square of the mean, so one pass with two
  // sums is enough.
  const double mean = sum / n, sd = std::sqrt(ss / n - mean * mean);
  EXPECT_NEAR(mean, 5.0, 0.05);
  EXPECT_NEAR(sd, 0.5, 0.05);
}
