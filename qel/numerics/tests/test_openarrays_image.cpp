/*
 * Tests the array routines that save images, fill, remove rows and columns, and compute distances,
 * edge vectors and flood fills. Arrays are indexed column first, so a[c][r] has rows inside
 * columns, and the helpers rely on this too. Images are written, loaded back and compared pixel by
 * pixel by ExpectBlocks. Flood fills are compared with hand-worked cases, with the plain search in
 * ReferenceFill, and with the long corridors that Serpentine builds. Refused calls are checked for
 * their negative code, and often also for leaving their data untouched.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <queue>
#include <random>

#include "qel/core/Qel_univconst.h"
#include "qel/numerics/Qel_openarrays.h"
#include "qel/platform/Clipbrd.h"
#include "qel/platform/Exceptions.h"
#include "qel/platform/Graphics.h"
#include "qel/platform/tests/TempDir.h"

using namespace qel;

namespace {

// 3 columns of 2 rows in distinct colours; the top byte must not matter.
const TInt2DArray Colours{{0x0000FF, 0x00FF00}, {static_cast<int32_t>(0xFFFF0000u), 0x123456}, {0x808080, 0}};

// Shifts of 0, 8 and 16 each pick one byte: 0x123456 with shift 8 gives 0x34.
int Channel(TColor c, int shift) { return static_cast<int>((c >> shift) & 0xFF); }

// Compares the three low bytes separately and ignores the top one, so a tolerance of 0 demands
// equal low 24 bits.
bool Close(TColor a, TColor b, int tol) {
  for (int s : {0, 8, 16})
    if (std::abs(Channel(a, s) - Channel(b, s)) > tol) return false;
  return true;
}

// Greys: JPEG keeps the brightness of every 8 x 8 block, not the colours of
// neighbouring ones.
const TInt2DArray Greys{{0x000000, 0x404040}, {0x808080, 0xC0C0C0}, {0xFFFFFF, 0x202020}};

// The array must have 3 columns of 2 rows, since these sizes are fixed here. A failed ASSERT
// leaves only this helper; the calling test goes on.
void ExpectBlocks(const TBitmap& b, int mag, int tol, const TInt2DArray& arr = Colours) {
  ASSERT_EQ(b.Width(), 3 * mag);
  ASSERT_EQ(b.Height(), 2 * mag);
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) {
      // Integer division maps a pixel back to its element: at magnification 4, x = 11 belongs to
      // column 2. The mask drops the top byte, so 0xFFFF0000 is expected as 0xFF0000.
      const TColor want = static_cast<uint32_t>(arr[x / mag][y / mag]) & 0xFFFFFF;
      ASSERT_TRUE(Close(b.GetPixel(x, y), want, tol)) << x << "," << y << " " << std::hex << b.GetPixel(x, y);
    }
}

// The region of the seed by breadth-first search: count, bounding box, and
// the array after the fill.
template <class T, class In>
int64_t ReferenceFill(T2DArrayOf<T>& a, int sc, int sr, T nv, In inside, int box[4]) {
  // Needs at least one column, and all columns as long as the first, because every later bounds
  // check uses these two numbers.
  const int cols = static_cast<int>(a.size()), rows = static_cast<int>(a[0].size());
  std::queue<std::pair<int, int>> q;
  q.push({sc, sr});
  // Filling doubles as the visited mark, so nv must not satisfy inside; otherwise filled cells
  // would be queued again and the loop would not end.
  a[sc][sr] = nv;
  // The order is largest row, smallest row, smallest column, largest column, the same as the
  // output arguments of FloodFillArray.
  box[0] = box[1] = sr;
  box[2] = box[3] = sc;
  int64_t n = 0;
  while (!q.empty()) {
    auto [c, r] = q.front();
    q.pop();
    ++n;
    box[0] = std::max(box[0], r);
    box[1] = std::min(box[1], r);
    box[2] = std::min(box[2], c);
    box[3] = std::max(box[3], c);
    // Only the four side neighbours count, not the diagonal ones. The range test below comes
    // before a[x][y] is read.
    const std::pair<int, int> nb[4] = {{c - 1, r}, {c + 1, r}, {c, r - 1}, {c, r + 1}};
    for (const auto& [x, y] : nb)
      if (x >= 0 && y >= 0 && x < cols && y < rows && inside(a[x][y])) {
        // Marked when queued, not when taken out: a cell reached from two neighbours would
        // otherwise be queued and counted twice.
        a[x][y] = nv;
        q.push({x, y});
      }
  }
  return n;
}

// A corridor that winds through the whole array: walls (1) on every odd index
// of one dimension, each with a gap at alternating ends.
TInt2DArray Serpentine(int n, bool wallsAcrossRows) {
  // the last wall of an even size closes the array
  auto gap = [n](int w) { return w == n - 1 ? -1 : ((w / 2) % 2 == 0 ? n - 1 : 0); };
  TIntArray walls(n, 0);
  // With n = 4000 the walls stand at 1, 3, ..., 3999. The gap of wall 1 is at 3999, that of wall 3
  // at 0, and wall 3999 has none.
  for (int w = 1; w < n; w += 2) walls[w] = 1;
  if (wallsAcrossRows) {
    // All columns share the same wall pattern, so each wall is one row running across every
    // column; the loop then opens it in a single column.
    TInt2DArray a(n, walls);
    for (int w = 1; w < n; w += 2)
      if (gap(w) >= 0) a[gap(w)][w] = 0;
    return a;
  }
  TInt2DArray a(n);
  for (int c = 0; c < n; ++c) {
    // Here a wall is a whole odd column, and its gap is a single row in it.
    a[c].assign(n, c % 2);
    if (c % 2 && gap(c) >= 0) a[c][gap(c)] = 0;
  }
  return a;
}

}  // namespace

TEST(OpenArraysImage, WritesMagnifiedImageFiles) {
  TTempDir dir;
  // The upper-case PNG extension shows that the format is chosen without regard to case.
  const std::string bmp = dir.Path("a.bmp"), png = dir.Path("b.PNG"), jpg = dir.Path("c.jpg");
  EXPECT_EQ(SaveArrayAsImg(bmp, Colours, 4), 0);
  TBitmap b;
  b.LoadFromFile(bmp);
  ExpectBlocks(b, 4, 0);

  EXPECT_EQ(SaveArrayAsImg(png, Colours, 1), 0);
  // Reading the first bytes proves that the content is PNG, which loading the file back would not
  // show by itself.
  TFileStream f(png, fmOpenRead);
  uint8_t sig[8];
  f.ReadBuffer(sig, 8);
  EXPECT_EQ(SniffImageKind(sig), TImageFileKind::Png);
  TBitmap p;
  p.LoadFromFile(png);
  ExpectBlocks(p, 1, 0);

  // At magnification 8 each element covers exactly one 8 x 8 JPEG block, so no block mixes two
  // greys. The compression still loses a little, hence the tolerance of 8 per channel.
  EXPECT_EQ(SaveArrayAsImg(jpg, Greys, 8), 0);
  TBitmap j;
  j.LoadFromFile(jpg);
  ExpectBlocks(j, 8, 8, Greys);
}

TEST(OpenArraysImage, RefusesBadNamesMagnificationsAndArrays) {
  TTempDir dir;
  // The table also fixes the order of the checks. x.gif at magnification 0 gives -1, so an unknown
  // extension is reported before a bad magnification, but noext at 11 gives -2, so a missing one
  // is reported after it. A dot in a directory name is no extension.
  struct Case {
    std::string name;
    int32_t mag, result;
  } cases[] = {
      {"x.gif", 0, -1},  {"x.gif", 1, -1},        {"x.jpeg", 1, -1}, {"noext", 1, -1}, {"dir.png/name", 1, -1},
      {"x.", 1, -1},     {"x.bmp", 11, -2},       {"x.bmp", 0, -2},  {"noext", 11, -2},
  };
  for (const Case& c : cases) {
    const std::string path = c.name.find('/') == std::string::npos ? dir.Path(c.name) : c.name;
    EXPECT_EQ(SaveArrayAsImg(path, Colours, c.mag), c.result) << c.name << " " << c.mag;
    EXPECT_FALSE(std::filesystem::exists(path)) << c.name;
  }
  // No columns, columns without rows, and columns of unequal length all give -3.
  EXPECT_EQ(SaveArrayAsImg(dir.Path("e.bmp"), TInt2DArray{}, 1), -3);
  EXPECT_EQ(SaveArrayAsImg(dir.Path("e.bmp"), TInt2DArray(2), 1), -3);
  EXPECT_EQ(SaveArrayAsImg(dir.Path("e.bmp"), TInt2DArray{{1, 2}, {3}}, 1), -3);
  EXPECT_FALSE(std::filesystem::exists(dir.Path("e.bmp")));
  // A file that cannot be created is reported by an exception, not by a result code.
  EXPECT_THROW(SaveArrayAsImg(dir.Path("missing/e.bmp"), Colours, 1), EStreamError);
}

TEST(OpenArraysImage, EmptyNameUsesTheClipboard) {
  // The clipboard keeps its content between calls, so it must be empty first for the HasFormat
  // check to show that the refused call stored nothing.
  Clipboard().Clear();
  EXPECT_EQ(SaveArrayAsImg("", Colours, 11), -2);
  EXPECT_FALSE(Clipboard().HasFormat(cfBitmap));
  EXPECT_EQ(SaveArrayAsImg("", Colours, 2), 0);
  TBitmap b;
  ASSERT_TRUE(Clipboard().GetBitmap(b));
  ExpectBlocks(b, 2, 0);
  Clipboard().Clear();
}

TEST(OpenArraysImage, MaskedFills) {
  const TBool2DArray mask{{true, false}, {false, true}};
  TDouble2DArray d{{1, 2}, {3, 4}};
  // True in the mask protects an element and false lets it be overwritten, so only the 2 and the 3
  // become 0.5.
  EXPECT_EQ(FillArrayMasked(d, 0.5, mask), 0);
  EXPECT_EQ(d, (TDouble2DArray{{1, 0.5}, {0.5, 4}}));
  // An empty mask means the whole array for doubles, but is refused with -2 for integers below.
  EXPECT_EQ(FillArrayMasked(d, 9.0, TBool2DArray{}), 0);
  EXPECT_EQ(d, (TDouble2DArray{{9, 9}, {9, 9}}));
  TInt2DArray i{{1, 2}, {3, 4}};
  EXPECT_EQ(FillArrayMasked(i, 7, TBool2DArray{}), -2);
  EXPECT_EQ(FillArrayMasked(i, 7, mask), 0);
  EXPECT_EQ(i, (TInt2DArray{{1, 7}, {7, 4}}));

  const TInt2DArray keep = i;
  // The masks have too few columns, too many rows, unequal columns and no rows. Each must be
  // refused before anything is written.
  for (const TBool2DArray& m : {TBool2DArray{{true, false}}, TBool2DArray(2, TBoolArray(3)),
                                TBool2DArray{{true, false}, {false}}, TBool2DArray(2)})
    EXPECT_EQ(FillArrayMasked(i, 0, m), -1);
  EXPECT_EQ(i, keep);
  TInt2DArray empty(2);
  EXPECT_EQ(FillArrayMasked(empty, 0, mask), -2);
  TDouble2DArray ragged{{1, 2}, {3}};
  // Unequal columns in the data give -1 with or without a mask, and the elements that do exist
  // stay as they were.
  EXPECT_EQ(FillArrayMasked(ragged, 0.0, TBool2DArray{}), -1);
  EXPECT_EQ(FillArrayMasked(ragged, 0.0, mask), -1);
  EXPECT_EQ(ragged, (TDouble2DArray{{1, 2}, {3}}));
}

TEST(OpenArraysImage, RemoveRowsAndColumns) {
  using openarrays::RemoveColumn;
  using openarrays::RemoveRow;
  TInt2DArray a{{1, 2, 3}, {4, 5, 6}};
  // Removing a row takes one element out of every column, while removing a column drops a whole
  // inner array.
  EXPECT_TRUE(RemoveRow(a, 1));
  EXPECT_EQ(a, (TInt2DArray{{1, 3}, {4, 6}}));
  EXPECT_TRUE(RemoveColumn(a, 0));
  EXPECT_EQ(a, (TInt2DArray{{4, 6}}));
  // One column of two rows is left by now, so 2 and 1 are the first indices past the end.
  for (int32_t ix : {-1, 2}) EXPECT_FALSE(RemoveRow(a, ix));
  for (int32_t ix : {-1, 1}) EXPECT_FALSE(RemoveColumn(a, ix));
  EXPECT_EQ(a, (TInt2DArray{{4, 6}}));

  TDouble2DArray one{{1}, {2}};
  EXPECT_TRUE(RemoveRow(one, 0));
  // Removing the last row leaves two columns without elements, not an empty array.
  EXPECT_EQ(one, TDouble2DArray(2));
  EXPECT_FALSE(RemoveRow(one, 0));
  // The chain must remove both remaining columns and fail only at the third call. An earlier
  // failure would also make it false, which is why the next line checks that the array is empty.
  EXPECT_FALSE(RemoveColumn(one, 0) && RemoveColumn(one, 0) && RemoveColumn(one, 0));
  EXPECT_TRUE(one.empty());
  TDouble2DArray ragged{{1, 2}, {3}};
  EXPECT_FALSE(RemoveRow(ragged, 1));
  EXPECT_FALSE(RemoveColumn(ragged, 0));
  EXPECT_EQ(ragged, (TDouble2DArray{{1, 2}, {3}}));
}

TEST(OpenArraysImage, DistancesOfObjects) {
  using openarrays::DistanceOfObjects;
  // Objects are rows: (1, 2, 3) and (2, 4, -1); a third row of zeros.
  const TDouble2DArray d{{1, 2, 0}, {2, 4, 0}, {3, -1, 0}};
  // Element differences of 1, 2 and 4 give 7 for Manhattan and 21 for the squared distance. The
  // dot product is 2 + 8 - 3 = 7 and the sums of squares are 14 and 21, so Dice is 14 / 35 and
  // Jaccard 7 / 28.
  double dist = -1;
  struct Case {
    TDistMode mode;
    int32_t first, last;
    double want;
  } cases[] = {
      {dmManhattan, 0, 2, 1 + 2 + 4},        {dmEuclid, 0, 2, std::sqrt(21.0)}, {dmEuclidSqr, 0, 2, 21},
      {dmDice, 0, 2, 2.0 * 7 / (14 + 21)},   {dmJaccard, 0, 2, 7.0 / (14 + 21 - 7)},
      {dmEuclid, 1, 1, 2},                   {dmManhattan, 2, 2, 4},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DistanceOfObjects(d, c.mode, 0, 1, c.first, c.last, dist), 0);
    EXPECT_DOUBLE_EQ(dist, c.want) << c.mode;
  }
  // Several rows break more than one rule to fix which code wins: a reversed range (-4) comes
  // before a range outside the array (-3), then a bad object (-2), and an unsupported mode (-1)
  // last.
  struct Fail {
    TDistMode mode;
    int32_t o1, o2, first, last, result;
  } fails[] = {
      {dmUserDef, 0, 1, 0, 2, -1}, {dmEuclid, 0, 3, 0, 2, -2}, {dmUserDef, -1, 0, 0, 2, -2},
      {dmEuclid, 0, 1, 0, 3, -3},  {dmEuclid, 9, 1, -1, 0, -3}, {dmEuclid, 9, 9, 3, 1, -4},
      {dmUserDef, 0, 1, 2, 1, -4}, {static_cast<TDistMode>(17), 0, 1, 0, 2, -1},
  };
  for (const Fail& f : fails) {
    // Set to -1 each time so that the 0.0 afterwards must come from the call itself.
    dist = -1;
    EXPECT_EQ(DistanceOfObjects(d, f.mode, f.o1, f.o2, f.first, f.last, dist), f.result) << f.o1 << f.last;
    EXPECT_EQ(dist, 0.0);
  }
  EXPECT_EQ(DistanceOfObjects(TDouble2DArray{{1, 2}, {3}}, dmEuclid, 0, 1, 0, 1, dist), -2);
  dist = -1;
  // Object 2 is all zeros, so the denominator is zero for both measures. The result is set to 0
  // even though the call throws.
  EXPECT_THROW(DistanceOfObjects(d, dmJaccard, 2, 2, 0, 2, dist), EZeroDivide);
  EXPECT_EQ(dist, 0.0);
  EXPECT_THROW(DistanceOfObjects(d, dmDice, 2, 2, 0, 2, dist), EZeroDivide);
}

TEST(OpenArraysImage, EdgeVectors) {
  using openarrays::EdgeVector;
  const TInt2DArray a{{1, 2, 6}, {-4, 5, 0}};  // 2 columns of 3 rows
  // The result changes length with the orientation: orHoriz gives one value per column, here 2,
  // and orVert one per row, here 3.
  TDoubleArray r{42};
  struct Case {
    TOrientation orient;
    TEdgeOp op;
    TDoubleArray want;
  } cases[] = {
      {orHoriz, eopMean, {3, 1.0 / 3}}, {orVert, eopMean, {-1.5, 3.5, 3}}, {orHoriz, eopSum, {9, 1}},
      {orVert, eopMin, {-4, 2, 0}},     {orHoriz, eopMax, {6, 5}},         {orVert, eopMax, {1, 5, 6}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EdgeVector(a, c.orient, c.op, r), 0);
    EXPECT_EQ(r, c.want) << c.orient << " " << c.op;
  }
  // With only negative elements, a maximum search that started from 0 would wrongly return 0.
  EXPECT_EQ(EdgeVector(TDouble2DArray{{-5, -7}}, orHoriz, eopMax, r), 0);
  EXPECT_EQ(r, (TDoubleArray{-5}));
  // The minimum never exceeds uc_MaxDouble, so that constant is expected for a single element of
  // 1.75e308.
  EXPECT_EQ(EdgeVector(TDouble2DArray{{1.75e308}}, orHoriz, eopMin, r), 0);
  EXPECT_EQ(r, (TDoubleArray{static_cast<double>(uc_MaxDouble)}));
  r = {42};
  EXPECT_EQ(EdgeVector(TDouble2DArray(2), orVert, eopSum, r), -1);
  EXPECT_EQ(EdgeVector(TDouble2DArray{{1}, {2, 3}}, orVert, eopSum, r), -2);
  EXPECT_EQ(r, (TDoubleArray{42}));
}

TEST(OpenArraysImage, FloodFillEdgeCases) {
  // The value -9 is no possible row or column, so finding it later shows that refused calls did
  // not write the bounds.
  int32_t maxRow = -9, minRow = -9, minCol = -9, maxCol = -9;
  TInt2DArray a{{5}};
  for (auto [c, r] : std::initializer_list<std::pair<int, int>>{{1, 0}, {0, 1}, {-1, 0}, {0, -1}})
    EXPECT_EQ(FloodFillArray(c, r, 1, a, maxRow, minRow, minCol, maxCol), -1);
  EXPECT_EQ(maxRow, -9);
  // A fill value equal to the seed's is refused with -2 and changes nothing.
  EXPECT_EQ(FloodFillArray(0, 0, 5, a, maxRow, minRow, minCol, maxCol), -2);
  EXPECT_EQ(a, (TInt2DArray{{5}}));
  EXPECT_EQ(FloodFillArray(0, 0, 1, a, maxRow, minRow, minCol, maxCol), 1);
  EXPECT_EQ(a, (TInt2DArray{{1}}));
  EXPECT_EQ(maxRow, 0);
  EXPECT_EQ(minRow, 0);
  EXPECT_EQ(minCol, 0);
  EXPECT_EQ(maxCol, 0);
  TInt2DArray none;
  EXPECT_EQ(FloodFillArray(0, 0, 1, none, maxRow, minRow, minCol, maxCol), -1);
  TInt2DArray ragged{{0, 0}, {0}};
  EXPECT_EQ(FloodFillArray(0, 0, 1, ragged, maxRow, minRow, minCol, maxCol), -3);
  EXPECT_EQ(ragged, (TInt2DArray{{0, 0}, {0}}));

  // Regions touching only at a corner are separate.
  TInt2DArray corners{{1, 0, 1}, {0, 1, 0}, {1, 0, 1}};
  EXPECT_EQ(FloodFillArray(1, 1, 7, corners, maxRow, minRow, minCol, maxCol), 1);
  EXPECT_EQ(corners[1][1], 7);
  EXPECT_EQ(corners[0][0], 1);
  // This seed is a 0 whose side neighbours are 1, 1 and the 7 just written, so it too forms a
  // region of one.
  EXPECT_EQ(FloodFillArray(0, 1, 7, corners, maxRow, minRow, minCol, maxCol), 1);

  // Double: the tolerance counts by its magnitude; the band is closed.
  TDouble2DArray d{{1.0, 1.5, 2.0}, {0.5, 3.0, 1.2}};
  const TDouble2DArray dKeep = d;
  // Around the seed 1.0 the band is 0.5 to 1.5. The fill value 1.4 lies inside it, so filled cells
  // would still match, and the call is refused.
  EXPECT_EQ(FloodFillArray(0, 0, -0.5, 1.4, d, maxRow, minRow, minCol, maxCol), -2);
  EXPECT_EQ(d, dKeep);
  // Both band ends, 1.5 and 0.5, are filled. The 1.2 is within the band too, but 2.0 and 3.0 cut
  // it off from the seed.
  EXPECT_EQ(FloodFillArray(0, 0, -0.5, 9.0, d, maxRow, minRow, minCol, maxCol), 3);
  EXPECT_EQ(d, (TDouble2DArray{{9, 9, 2.0}, {9, 3.0, 1.2}}));
  EXPECT_EQ(maxRow, 1);
  EXPECT_EQ(minRow, 0);
  EXPECT_EQ(minCol, 0);
  EXPECT_EQ(maxCol, 1);
  TDouble2DArray nan{{NAN, NAN}};
  EXPECT_EQ(FloodFillArray(0, 0, 1.0, 0.0, nan, maxRow, minRow, minCol, maxCol), -2);
  TDouble2DArray plain{{1, 1}};
  EXPECT_EQ(FloodFillArray(0, 1, NAN, 0.0, plain, maxRow, minRow, minCol, maxCol), -2);
  EXPECT_EQ(FloodFillArray(0, 1, INFINITY, 0.0, plain, maxRow, minRow, minCol, maxCol), -2);
}

TEST(OpenArraysImage, FloodFillMatchesBreadthFirstSearch) {
  // The fixed seed repeats the same 40 trials in every run, so a failure can be reproduced.
  std::mt19937 rng(5);
  for (int trial = 0; trial < 40; ++trial) {
    const int cols = 1 + static_cast<int>(rng() % 40), rows = 1 + static_cast<int>(rng() % 40);
    TInt2DArray a(cols, TIntArray(rows));
    for (auto& col : a)
      for (int32_t& x : col) x = static_cast<int32_t>(rng() % 3);
    const int sc = static_cast<int>(rng() % cols), sr = static_cast<int>(rng() % rows);
    TInt2DArray want = a;
    // Copied before filling, because the fill overwrites the seed element.
    const int32_t seed = a[sc][sr];
    int box[4];
    // The elements are 0, 1 or 2, so the fill value 9 can never match the seed.
    const int64_t n = ReferenceFill(want, sc, sr, 9, [seed](int32_t v) { return v == seed; }, box);
    int32_t maxRow, minRow, minCol, maxCol;
    ASSERT_EQ(FloodFillArray(sc, sr, 9, a, maxRow, minRow, minCol, maxCol), n);
    EXPECT_EQ(a, want);
    EXPECT_EQ(maxRow, box[0]);
    EXPECT_EQ(minRow, box[1]);
    EXPECT_EQ(minCol, box[2]);
    EXPECT_EQ(maxCol, box[3]);

    TDouble2DArray d(cols, TDoubleArray(rows));
    std::uniform_real_distribution<double> u(0, 1);
    for (auto& col : d)
      for (double& x : col) x = u(rng);
    TDouble2DArray dwant = d;
    const double s = d[sc][sr], t = 0.3;
    // The band reaches at most 1.3, so 5.0 stays outside it. This call also overwrites box with
    // the bounds of the second region.
    const int64_t dn = ReferenceFill(dwant, sc, sr, 5.0, [s, t](double v) { return s - t <= v && v <= s + t; }, box);
    ASSERT_EQ(FloodFillArray(sc, sr, t, 5.0, d, maxRow, minRow, minCol, maxCol), dn);
    EXPECT_EQ(d, dwant);
    EXPECT_EQ(maxRow, box[0]);
    EXPECT_EQ(minCol, box[2]);
  }
}

TEST(OpenArraysImage, FloodFillOfALargeSerpentine) {
  // The region has 8,001,999 elements in one winding path, so a fill that recursed per element
  // would nest millions deep.
  constexpr int n = 4000;
  for (bool wallsAcrossRows : {true, false}) {
    TInt2DArray a = Serpentine(n, wallsAcrossRows);
    int32_t maxRow, minRow, minCol, maxCol;
    // n / 2 corridors of n elements joined by n / 2 - 1 gaps
    EXPECT_EQ(FloodFillArray(0, 0, 2, a, maxRow, minRow, minCol, maxCol), n / 2 * n + n / 2 - 1);
    // The last wall, at n - 1, has no gap, so the region stops at n - 2 in the direction that
    // crosses the walls and reaches n - 1 in the other.
    EXPECT_EQ(maxRow, n - (wallsAcrossRows ? 2 : 1));
    EXPECT_EQ(minRow, 0);
    EXPECT_EQ(minCol, 0);
    EXPECT_EQ(maxCol, n - (wallsAcrossRows ? 1 : 2));
    // Both indices are even, so this cell lies in the last corridor and is reached only if every
    // gap was passed; [1][1] is wall in both layouts.
    EXPECT_EQ(a[n - 2][n - 2], 2);
    EXPECT_EQ(a[1][1], 1);
  }
}
