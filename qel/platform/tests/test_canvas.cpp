/*
 * Draws on in-memory bitmaps through their canvases and reads the pixels back, comparing them with
 * hand-worked values, a model computed here, or a second bitmap drawn another way. A test sets
 * pen, brush, mode or clip first, then draws, then collects the marked pixels with Ink or copies
 * the raw words with Snapshot. New bitmaps are expected to be white, so white is the background
 * that marks are told from. Colour conversion, the rounding of MulDiv, flood fills, copies and
 * pixel formats are pinned in the same way. The random line tests depend on the shared RandSeed.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <vector>

#include "qel/platform/Graphics.h"
#include "qel/platform/System.h"
#include "qel/platform/tests/PixelSet.h"
#include "qel/platform/tests/Guards.h"

using namespace qel;

namespace {

// The result is a copy, so later drawing cannot change it and a picture can be held for
// comparison. Whole 32-bit words are kept, including the byte above the colour.
std::vector<uint32_t> Snapshot(const TBitmap& b) {
  // The width is widened to size_t before multiplying, so the product is not formed in int.
  return std::vector<uint32_t>(b.Bits(), b.Bits() + size_t(b.Width()) * b.Height());
}

// Independent model of a one-pixel line: along the major axis every pixel of
// the ideal line, the minor coordinate rounded to nearest with ties to the
// smaller coordinate; the end point left out.
PixelSet ModelLine(int x0, int y0, int x1, int y1) {
  PixelSet s;
  const int dx = x1 - x0, dy = y1 - y0;
  // One step per pixel of the longer axis, so the set gets n entries: (0,0) to (4,2) gives (0,0),
  // (1,0), (2,1), (3,1). Equal end points give n = 0 and an empty set, and the divisions below are
  // not reached.
  const int n = std::max(std::abs(dx), std::abs(dy));
  for (int i = 0; i < n; ++i) {
    // A 45-degree line takes this branch. In both branches the divisor is the longer difference,
    // which is not zero once n > 0.
    if (std::abs(dx) >= std::abs(dy)) {
      const int x = x0 + (dx > 0 ? i : -i);
      double yd = y0 + (double)(x - x0) * dy / dx;
      // floor and not a plain cast, because a cast rounds towards zero: -0.5 must become -1 with
      // fraction 0.5, and so stay at -1, the smaller neighbour.
      long fy = (long)std::floor(yd);
      const double frac = yd - fy;
      // The strict comparison sends ties down: 0.5 gives 0 and 1.5 gives 1.
      const int y = frac > 0.5 ? fy + 1 : (int)fy;
      s.insert({x, y});
    } else {
      const int y = y0 + (dy > 0 ? i : -i);
      double xd = x0 + (double)(y - y0) * dx / dy;
      long fx = (long)std::floor(xd);
      // The same rule with the axes swapped: on the line (0,0) to (1,2), row 1 has xd = 0.5 and
      // keeps x = 0.
      const int x = xd - fx > 0.5 ? fx + 1 : (int)fx;
      s.insert({x, y});
    }
  }
  return s;
}

}  // namespace

TEST(Colors, SystemColoursAndConstants) {
  EXPECT_EQ(ColorToRGB(clBtnFace), 0xF0F0F0u);
  EXPECT_EQ(ColorToRGB(clBtnShadow), 0xA0A0A0u);
  EXPECT_EQ(ColorToRGB(clWindow), 0xFFFFFFu);
  // Indexes 25 and 200 must resolve to black instead of leaking the system colour code to the
  // caller.
  EXPECT_EQ(ColorToRGB(clSystemColor | 25), clBlack);
  EXPECT_EQ(ColorToRGB(clSystemColor | 200), clBlack);
  EXPECT_EQ(ColorToRGB(0x123456), 0x123456u);
  // clNone passes through unchanged, so a caller can still recognise it after conversion.
  EXPECT_EQ(ColorToRGB(clNone), clNone);
  // Red is the lowest byte, so the hex colours in these tests read blue, green, red from left to
  // right.
  EXPECT_EQ(RGBToColor(1, 2, 3), 0x030201u);
  TBitmap b(2, 1);
  b.Canvas().SetPixels(0, 0, clBtnShadow);
  // The pixel holds the resolved colour, not the system colour code that was passed in.
  EXPECT_EQ(b.GetPixel(0, 0), 0xA0A0A0u);
}

TEST(Runtime, MulDivRoundsHalfAwayFromZero) {
  // r is the expected a * b / c: 8 * 96 / 72 = 10.67 gives 11, and 3 * 3 / -2 = -4.5 gives -5. A
  // zero divisor and a quotient too large for int both give -1. That is also an ordinary result,
  // as for -1 * 1 / 2, so -1 alone does not tell a caller that the call failed.
  struct Case {
    int a, b, c, r;
  } cases[] = {{8, 96, 72, 11}, {10, 96, 72, 13}, {-11, 72, 96, -8}, {1, 1, 2, 1}, {-1, 1, 2, -1},
               {5, 1, 0, -1},   {3, 3, -2, -5},   {2147483647, 2, 1, -1}};
  for (const Case& k : cases) EXPECT_EQ(MulDiv(k.a, k.b, k.c), k.r) << k.a << "*" << k.b << "/" << k.c;
}

TEST(Lines, MatchTheModelAndExcludeTheEndPoint) {
  TRestore keep(RandSeed, 12345u);
  for (int k = 0; k < 300; ++k) {
    // The declarators are evaluated from left to right, so the random numbers go to x0, y0, x1, y1
    // in that order. Reordering them changes which lines are tested.
    const int x0 = Random(60), y0 = Random(60), x1 = Random(60), y1 = Random(60);
    TBitmap b(60, 60);
    b.Canvas().MoveTo(x0, y0);
    b.Canvas().LineTo(x1, y1);
    ASSERT_EQ(Ink(b), ModelLine(x0, y0, x1, y1)) << x0 << "," << y0 << " -> " << x1 << "," << y1;
    // The pen position moves to the end point although the pixel there is not drawn, so a
    // following LineTo starts with that pixel.
    EXPECT_EQ(b.Canvas().PenPos(), Point(x1, y1));
    // the reverse line covers the same pixels but for its own end
    TBitmap r(60, 60);
    r.Canvas().MoveTo(x1, y1);
    r.Canvas().LineTo(x0, y0);
    // Each direction leaves out its own end, so once the missing ends are added the sets must
    // agree. That holds because ties go to the smaller coordinate whichever way the line runs;
    // rounding ties along the direction of travel would shift some pixels.
    PixelSet fwd = Ink(b), rev = Ink(r);
    fwd.insert({x1, y1});
    rev.insert({x0, y0});
    if (x0 != x1 || y0 != y1) {
      EXPECT_EQ(fwd, rev);
    }
  }
}

TEST(Lines, ClippingKeepsThePixels) {
  TRestore keep(RandSeed, 99u);
  for (int k = 0; k < 300; ++k) {
    // The coordinates lie in -150..249. Adding 150 maps them to 0..399, so the reference line fits
    // the 400 x 400 bitmap and needs no clipping itself.
    const int x0 = Random(400) - 150, y0 = Random(400) - 150, x1 = Random(400) - 150, y1 = Random(400) - 150;
    TBitmap full(100, 100), clipped(100, 100);
    const TRect clip(17, 23, 71, 64);
    // the unclipped picture: the line drawn on a large bitmap, shifted
    TBitmap big(400, 400);
    big.Canvas().MoveTo(x0 + 150, y0 + 150);
    big.Canvas().LineTo(x1 + 150, y1 + 150);
    clipped.Canvas().SetClipRect(clip);
    clipped.Canvas().MoveTo(x0, y0);
    clipped.Canvas().LineTo(x1, y1);
    for (int y = 0; y < 100; ++y)
      for (int x = 0; x < 100; ++x) {
        // Inside the clip rectangle the pixels must be those of the whole line. Restarting the
        // rounding where a slanted line enters the clip could move it by a pixel.
        const TColor want = clip.Contains(Point(x, y)) ? big.GetPixel(x + 150, y + 150) : clWhite;
        ASSERT_EQ(clipped.GetPixel(x, y), want) << x << "," << y << " line " << x0 << "," << y0 << "->" << x1 << "," << y1;
      }
  }
  // huge coordinates are clipped without overflow
  TBitmap b(10, 10);
  // The horizontal distance is 4,000,000,000, more than an int32 holds. Row 5 crosses the full
  // width, so ten pixels must remain.
  b.Canvas().MoveTo(-2000000000, 5);
  b.Canvas().LineTo(2000000000, 5);
  EXPECT_EQ(Ink(b).size(), 10u);
}

TEST(Lines, PenModesAreBitwiseOnThePixel) {
  // Worked on these two values, pmXor gives 0x3C69CC, pmMask 0x030611 and pmMerge 0x3F6FDD. The
  // expected values are cut to 24 bits where a complement would otherwise set the byte above the
  // colour.
  const TColor dst = 0x336699, pen = 0x0F0F55;
  struct Case {
    TPenMode mode;
    TColor want;
  } cases[] = {{pmBlack, 0},
               {pmWhite, 0xFFFFFF},
               {pmNop, dst},
               {pmNot, ~dst & 0xFFFFFF},
               {pmCopy, pen},
               {pmNotCopy, ~pen & 0xFFFFFF},
               {pmMergePenNot, (pen | ~dst) & 0xFFFFFF},
               {pmMaskPenNot, pen & ~dst},
               {pmMergeNotPen, (~pen | dst) & 0xFFFFFF},
               {pmMaskNotPen, ~pen & dst},
               {pmMerge, pen | dst},
               {pmNotMerge, ~(pen | dst) & 0xFFFFFF},
               {pmMask, pen & dst},
               {pmNotMask, ~(pen & dst) & 0xFFFFFF},
               {pmXor, pen ^ dst},
               {pmNotXor, ~(pen ^ dst) & 0xFFFFFF}};
  for (const Case& k : cases) {
    TBitmap b(4, 1);
    // The background is laid with the brush through FillRect, which the pen mode does not affect,
    // so the line is the one step that goes through the mode under test.
    b.Canvas().Brush().SetColor(dst);
    b.Canvas().FillRect(Rect(0, 0, 4, 1));
    b.Canvas().Pen().SetColor(pen);
    b.Canvas().Pen().SetMode(k.mode);
    b.Canvas().MoveTo(0, 0);
    b.Canvas().LineTo(3, 0);
    EXPECT_EQ(b.GetPixel(1, 0), k.want) << int(k.mode);
    // x = 3 is the end point, which the line leaves out, so the background must survive there in
    // each mode.
    EXPECT_EQ(b.GetPixel(3, 0), dst);
  }
}

TEST(Shapes, XorTwiceRestoresThePicture) {
  TBitmap b(80, 80);
  TCanvas& c = b.Canvas();
  // The colour depends on the position, so a pixel restored from the wrong place shows. x * 3 and
  // y * 3 reach 237 and fit a byte; x * y reaches 6241 and is cut to its low eight bits.
  for (int y = 0; y < 80; ++y)
    for (int x = 0; x < 80; ++x) b.SetPixel(x, y, RGBToColor(x * 3, y * 3, (x * y) & 255));
  const std::vector<uint32_t> before = Snapshot(b);
  const TPoint poly[] = {{5, 5}, {70, 12}, {40, 70}, {30, 20}, {10, 60}};
  for (int width : {1, 4}) {
    for (TPenStyle style : {psSolid, psDash}) {
      // The pen and brush are set anew for each combination but the picture is not, so one failing
      // combination also spoils the comparison of those after it.
      c.Pen().SetMode(pmXor);
      c.Pen().SetColor(0x5A5AA5);
      c.Pen().SetWidth(width);
      c.Pen().SetStyle(style);
      c.Brush().SetColor(0x00FF00);
      // XOR with the same value twice gives back the old value, and the order does not matter, so
      // overlapping shapes cancel too. This needs both passes to touch the same pixels, and pen,
      // brush and dash gaps all to go through the pen mode.
      for (int pass = 0; pass < 2; ++pass) {
        // LineTo has moved the pen position, so the second pass must set the start again to
        // retrace the same line.
        c.MoveTo(3, 77);
        c.LineTo(75, 4);
        c.Rectangle(10, 10, 50, 40);
        c.Ellipse(20, 15, 70, 60);
        c.RoundRect(5, 30, 60, 75, 15, 11);
        c.Polygon(poly);
        c.Polyline(poly);
        c.Pie(10, 10, 70, 70, 70, 40, 40, 10);
        c.Chord(10, 10, 70, 70, 10, 40, 70, 40);
        c.Arc(0, 0, 79, 79, 0, 0, 79, 79);
      }
      EXPECT_EQ(Snapshot(b), before) << "width " << width << " style " << int(style);
    }
  }
}

TEST(Shapes, RectanglesExcludeRightAndBottom) {
  TBitmap b(20, 20);
  TCanvas& c = b.Canvas();
  c.Brush().SetColor(clRed);
  c.Rectangle(12, 15, 2, 3);  // normalised
  // With the corners put in order, the shape covers columns 2 to 11 and rows 3 to 14, outline
  // included.
  PixelSet ink = Ink(b);
  EXPECT_EQ(ink.size(), 10u * 12u);
  EXPECT_TRUE(ink.count({2, 3}) && ink.count({11, 14}) && !ink.count({12, 14}) && !ink.count({11, 15}));
  EXPECT_EQ(b.GetPixel(2, 3), clBlack);    // pen
  EXPECT_EQ(b.GetPixel(11, 14), clBlack);  // pen
  EXPECT_EQ(b.GetPixel(5, 5), clRed);      // brush
  // FillRect ignores pen and pen mode; FrameRect draws with the brush
  TBitmap f(10, 10);
  f.Canvas().Pen().SetMode(pmXor);
  f.Canvas().Brush().SetColor(clBlue);
  // Columns 1 to 3 and rows 1 to 2 make 6 pixels. Plain blue read back shows that pmXor was not
  // applied.
  f.Canvas().FillRect(Rect(1, 1, 4, 3));
  EXPECT_EQ(Ink(f).size(), 6u);
  EXPECT_EQ(f.GetPixel(3, 2), clBlue);
  TBitmap g(10, 10);
  g.Canvas().Brush().SetColor(clBlue);
  // The 4 x 3 box has 12 pixels; leaving out (2,2) and (3,2) inside gives the 10 of the frame.
  g.Canvas().FrameRect(Rect(1, 1, 5, 4));
  EXPECT_EQ(Ink(g).size(), 10u);
  EXPECT_EQ(g.GetPixel(2, 2), clWhite);
}

TEST(Shapes, PolygonsSharingAnEdgeNeitherOverlapNorLeaveAGap) {
  // Three triangles with areas 50, 35 and 15 tile a 10 x 10 square and meet along two slanted
  // edges. A pixel on such an edge must go to exactly one neighbour.
  const TPoint a[] = {{0, 0}, {10, 0}, {3, 10}}, bpts[] = {{10, 0}, {10, 10}, {3, 10}};
  const TPoint cpts[] = {{0, 0}, {3, 10}, {0, 10}};
  TBitmap pa(12, 12), pb(12, 12), pc(12, 12);
  // The pairs hold pointers, so the loop draws on the bitmaps declared above and not on copies.
  // The spans give the arrays one common type to iterate over.
  for (auto [bmp, pts] : {std::pair{&pa, std::span<const TPoint>(a)}, std::pair{&pb, std::span<const TPoint>(bpts)},
                          std::pair{&pc, std::span<const TPoint>(cpts)}}) {
    // Without this the outline of a shared edge would be drawn by both neighbours, and the sets
    // would overlap.
    bmp->Canvas().Pen().SetStyle(psClear);
    bmp->Canvas().Brush().SetColor(clRed);
    bmp->Canvas().Polygon(pts);
  }
  const PixelSet sa = Ink(pa), sb = Ink(pb), sc = Ink(pc);
  size_t total = sa.size() + sb.size() + sc.size();
  // The union is as large as the sum of the sizes just when no pixel is in two sets.
  PixelSet all = sa;
  all.insert(sb.begin(), sb.end());
  all.insert(sc.begin(), sc.end());
  EXPECT_EQ(all.size(), total);  // disjoint
  PixelSet square;
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) square.insert({x, y});
  EXPECT_EQ(all, square);  // exactly the square 0..9 x 0..9
}

TEST(Shapes, PolygonAlternateFillAndOutline) {
  // a pentagram: the centre is outside under the alternate rule
  const TPoint star[] = {{20, 2}, {32, 38}, {2, 14}, {38, 14}, {8, 38}};
  TBitmap b(41, 41);
  b.Canvas().Pen().SetColor(clBlack);
  b.Canvas().Brush().SetColor(clRed);
  b.Canvas().Polygon(star);
  // A ray to the right from here crosses two edges, at x about 26.7 and 28; an even count means
  // outside. From (20, 8) it crosses one, at x = 22, so that tip is filled.
  EXPECT_EQ(b.GetPixel(20, 22), clWhite);
  EXPECT_EQ(b.GetPixel(20, 8), clRed);
  for (const TPoint& p : star) EXPECT_EQ(b.GetPixel(p.X, p.Y), clBlack);
}

TEST(Shapes, EllipsesFitTheirBoxAndAreSymmetric) {
  for (auto [w, h] : {std::pair{7, 7}, {4, 4}, {15, 6}, {1, 9}, {30, 21}}) {
    TBitmap b(40, 40);
    b.Canvas().Brush().SetColor(clRed);
    b.Canvas().Ellipse(3, 5, 3 + w, 5 + h);
    const PixelSet s = Ink(b);
    // The start values lie outside the 40 x 40 bitmap, so an ellipse that drew nothing fails the
    // extent checks instead of passing unnoticed.
    int minx = 99, maxx = -1, miny = 99, maxy = -1;
    for (auto [x, y] : s) {
      minx = std::min(minx, x), maxx = std::max(maxx, x), miny = std::min(miny, y), maxy = std::max(maxy, y);
      // The mirror maps columns 3 to 3 + w - 1 onto themselves: for w = 7, column 4 pairs with 8.
      // For w = 1 column 3 is its own partner.
      EXPECT_TRUE(s.count({3 + w - 1 - (x - 3), y})) << "mirror x";
      EXPECT_TRUE(s.count({x, 5 + h - 1 - (y - 5)})) << "mirror y";
      EXPECT_EQ(b.GetPixel(x, y) == clBlack || b.GetPixel(x, y) == clRed, true);
    }
    EXPECT_EQ(minx, 3);
    EXPECT_EQ(maxx, 3 + w - 1);
    EXPECT_EQ(miny, 5) << w << "x" << h;
    EXPECT_EQ(maxy, 5 + h - 1);
  }
  // the 7-pixel circle row by row: 3, 5, 7, 7, 7, 5, 3 pixels, hollow ring of 16
  TBitmap c(9, 9);
  c.Canvas().Brush().SetStyle(bsClear);
  // The box from 1 to 8 excludes its right and bottom, leaving seven columns and rows, so
  // ring[y][x] belongs to pixel (1 + x, 1 + y).
  c.Canvas().Ellipse(1, 1, 8, 8);
  const char* ring[] = {"..XXX..", ".X...X.", "X.....X", "X.....X", "X.....X", ".X...X.", "..XXX.."};
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 7; ++x) EXPECT_EQ(c.GetPixel(1 + x, 1 + y) == clBlack, ring[y][x] == 'X') << x << "," << y;
}

TEST(Shapes, ArcsRunCounterClockwiseBetweenTheRays) {
  // quarter from the ray to the right to the ray upwards: the upper right part
  TBitmap b(30, 30);
  // The box covers pixels 0 to 20 with its centre at (10, 10). The first ray goes through (20,
  // 10), the second through (10, 0); y grows downwards, so up means smaller y.
  b.Canvas().Arc(0, 0, 21, 21, 20, 10, 10, 0);
  const PixelSet s = Ink(b);
  EXPECT_FALSE(s.empty());
  for (auto [x, y] : s) EXPECT_TRUE(x >= 10 && y <= 10) << x << "," << y;
  // The pixels where the rays meet the outline belong to the arc at both ends.
  EXPECT_TRUE(s.count({20, 10}) && s.count({10, 0}));
  // the reverse order takes the other three quarters
  TBitmap r(30, 30);
  r.Canvas().Arc(0, 0, 21, 21, 10, 0, 20, 10);
  // Three quarters should have about three times the pixels of one; asking for more than twice
  // leaves room for end pixels that both arcs include.
  EXPECT_GT(Ink(r).size(), 2 * s.size());
  // equal rays: the whole ellipse, as Ellipse draws it
  TBitmap full(30, 30), ell(30, 30);
  // The ray points give directions and need not lie on the outline: (25, 10) is outside the box.
  // Equal rays could also be read as an empty arc, so the choice is pinned here.
  full.Canvas().Arc(0, 0, 21, 21, 25, 10, 25, 10);
  ell.Canvas().Brush().SetStyle(bsClear);
  ell.Canvas().Ellipse(0, 0, 21, 21);
  EXPECT_EQ(Ink(full), Ink(ell));
  // large, flat and tall boxes too: the outline rows are found without walking the inside
  for (TRect box : {TRect(-300, -200, 520, 640), TRect(2, 10, 58, 14), TRect(10, 1, 13, 29), TRect(-5, 3, 61, 27)}) {
    // The outline of the first box passes wholly outside the 60 x 30 bitmap, so both sets must be
    // empty there. The last box is cut at the left and right, and the other two fit inside.
    TBitmap fa(60, 30), fe(60, 30);
    fa.Canvas().Arc(box.Left, box.Top, box.Right, box.Bottom, 1000, 5, 1000, 5);
    fe.Canvas().Brush().SetStyle(bsClear);
    fe.Canvas().Ellipse(box);
    EXPECT_EQ(Ink(fa), Ink(fe)) << box.Left << "," << box.Top << "," << box.Right << "," << box.Bottom;
  }
  // a pie is inside its box and contains the centre
  TBitmap p(30, 30);
  p.Canvas().Brush().SetColor(clRed);
  p.Canvas().Pie(0, 0, 21, 21, 10, 20, 20, 10);  // from down to right: the lower right quarter
  // The two straight edges meet at the centre, so either pen or brush colour will do; (15, 15)
  // lies well inside and must have the brush colour.
  EXPECT_NE(p.GetPixel(10, 10), clWhite);
  EXPECT_EQ(p.GetPixel(15, 15), clRed);
  EXPECT_EQ(p.GetPixel(5, 5), clWhite);
}

TEST(Pens, StylesWidthsAndGaps) {
  TBitmap b(40, 3);
  TCanvas& c = b.Canvas();
  c.Pen().SetStyle(psDash);
  c.Brush().SetColor(clLime);
  c.MoveTo(0, 1);
  c.LineTo(40, 1);
  // The pattern counts from the start of the line: 18 pixels of pen, then 6 of gap. Pixels 18 to
  // 23 are lime and 24 is black again. The gaps are painted because the brush is solid.
  for (int x = 0; x < 40; ++x) EXPECT_EQ(b.GetPixel(x, 1), (x % 24) < 18 ? clBlack : clLime) << x;
  // With a clear brush the gaps keep what was there before, here white. The dot pattern has 3
  // pixels on and 3 off.
  c.Brush().SetStyle(bsClear);
  c.Pen().SetStyle(psDot);
  c.Pen().SetColor(clRed);
  c.MoveTo(0, 0);
  c.LineTo(12, 0);
  for (int x = 0; x < 12; ++x) EXPECT_EQ(b.GetPixel(x, 0), (x % 6) < 3 ? clRed : clWhite) << x;
  // wide pens: width 3 covers y-1..y+1, width 2 covers y-1..y, with round ends
  for (auto [w, rows] : {std::pair{3, std::vector<int>{9, 10, 11}}, {2, std::vector<int>{9, 10}}}) {
    TBitmap wb(40, 20);
    wb.Canvas().Pen().SetWidth(w);
    wb.Canvas().MoveTo(10, 10);
    wb.Canvas().LineTo(30, 10);
    for (int y = 0; y < 20; ++y) {
      const bool want = std::find(rows.begin(), rows.end(), y) != rows.end();
      // Column 20 is ten pixels from both ends, so the round ends play no part. An even width has
      // no middle row, and its extra row goes to the smaller y.
      EXPECT_EQ(wb.GetPixel(20, y) != clWhite, want) << "w" << w << " y" << y;
    }
    EXPECT_NE(wb.GetPixel(30, 10), clWhite);  // a wide line keeps its end cap
  }
  // clear pen draws nothing but still moves
  TBitmap n(5, 5);
  n.Canvas().Pen().SetStyle(psClear);
  n.Canvas().MoveTo(0, 0);
  n.Canvas().LineTo(4, 4);
  EXPECT_TRUE(Ink(n).empty());
  EXPECT_EQ(n.Canvas().PenPos(), Point(4, 4));
  // inside-frame keeps a wide outline within the box
  TBitmap f(30, 30);
  f.Canvas().Pen().SetStyle(psInsideFrame);
  f.Canvas().Pen().SetWidth(5);
  f.Canvas().Rectangle(5, 5, 25, 25);
  PixelSet s = Ink(f);
  // The box covers 5 to 24 both ways, and the band takes 5 to 9 and 20 to 24, which leaves 10 x 10
  // inside: 400 - 100 = 300.
  EXPECT_EQ(s.size(), 20u * 20u - 10u * 10u);  // the 5-pixel band; the brush inside is white
  EXPECT_EQ(f.GetPixel(9, 9), clBlack);
  EXPECT_EQ(f.GetPixel(10, 10), clWhite);
}

TEST(Brushes, HatchesAreAlignedToTheBitmapOrigin) {
  for (TBrushStyle st : {bsHorizontal, bsVertical, bsFDiagonal, bsBDiagonal, bsCross, bsDiagCross}) {
    TBitmap a(32, 32), b(32, 32);
    a.Canvas().Brush().SetStyle(st);
    a.Canvas().Brush().SetColor(clBlue);
    b.Canvas().Brush().SetStyle(st);
    b.Canvas().Brush().SetColor(clBlue);
    a.Canvas().FillRect(Rect(0, 0, 32, 32));
    // This fill starts at (3, 5) and the other at (0, 0). Equal pixels in the common area show
    // that the pattern is anchored to the bitmap and not to the corner of the fill.
    b.Canvas().FillRect(Rect(3, 5, 29, 30));
    int count = 0;
    for (int y = 5; y < 30; ++y)
      for (int x = 3; x < 29; ++x) {
        EXPECT_EQ(a.GetPixel(x, y), b.GetPixel(x, y)) << int(st);
        // Adds one per blue pixel. Without the check on the count, two fills that drew nothing
        // would agree and pass.
        count += a.GetPixel(x, y) == clBlue;
      }
    EXPECT_GT(count, 0);
    EXPECT_EQ(a.GetPixel(8, 8) == clBlue, st != bsBDiagonal);  // (8, 8) lies on every hatch but '/'
  }
  TBitmap h(16, 16);
  h.Canvas().Brush().SetStyle(bsHorizontal);
  h.Canvas().Brush().SetColor(clBlue);
  h.Canvas().FillRect(Rect(0, 0, 16, 16));
  EXPECT_EQ(h.GetPixel(5, 8), clBlue);
  EXPECT_EQ(h.GetPixel(5, 9), clWhite);  // gaps untouched
}

TEST(FloodFill, SurfaceAndBorderStopWhereTheySay) {
  TBitmap b(20, 20);
  TCanvas& c = b.Canvas();
  // A clear brush leaves just the frame on columns and rows 2 and 11, with white from 3 to 10
  // inside for the fill to replace.
  c.Brush().SetStyle(bsClear);
  c.Rectangle(2, 2, 12, 12);  // black frame around white
  c.Brush().SetStyle(bsSolid);
  c.Brush().SetColor(clRed);
  // Surface mode replaces connected pixels of the given colour, so the white region ends at the
  // black frame.
  c.FloodFill(5, 5, clWhite, fsSurface);
  EXPECT_EQ(b.GetPixel(5, 5), clRed);
  EXPECT_EQ(b.GetPixel(10, 10), clRed);
  EXPECT_EQ(b.GetPixel(11, 11), clBlack);
  EXPECT_EQ(b.GetPixel(15, 15), clWhite);  // outside the frame
  // border mode fills everything up to black, starting outside
  c.Brush().SetColor(clBlue);
  // Border mode passes over other colours until it meets the given one. The red inside survives
  // because the black frame encloses it, not because it is red.
  c.FloodFill(15, 15, clBlack, fsBorder);
  EXPECT_EQ(b.GetPixel(0, 0), clBlue);
  EXPECT_EQ(b.GetPixel(5, 5), clRed);
  // a start pixel of another colour fills nothing; the clip rectangle limits the fill
  const std::vector<uint32_t> before = Snapshot(b);
  // The start pixel is red by now and not the white asked for, so surface mode has nothing to
  // replace.
  c.FloodFill(5, 5, clWhite, fsSurface);
  EXPECT_EQ(Snapshot(b), before);
  TBitmap d(20, 20);
  d.Canvas().SetClipRect(Rect(0, 0, 10, 20));
  d.Canvas().Brush().SetColor(clRed);
  d.Canvas().FloodFill(1, 1, clWhite, fsSurface);
  // The clip leaves 10 columns of 20 rows, and the fill must reach them all without crossing
  // column 9.
  EXPECT_EQ(Ink(d).size(), 200u);
}

TEST(Pixels, ClipAndOutside) {
  TBitmap b(10, 10);
  b.Canvas().SetPixels(3, 4, clRed);
  EXPECT_EQ(b.Canvas().Pixels(3, 4), clRed);
  EXPECT_EQ(b.Canvas().Pixels(-1, 4), clInvalidPixel);
  EXPECT_EQ(b.Canvas().Pixels(10, 0), clInvalidPixel);
  b.Canvas().SetClipRect(Rect(5, 5, 8, 8));
  b.Canvas().SetPixels(1, 1, clRed);
  // This reads from the bitmap, which does not go through the canvas clip, so it shows that the
  // write was really dropped.
  EXPECT_EQ(b.GetPixel(1, 1), clWhite);
  // The bitmap still holds red at (3, 4), but reading through the canvas obeys the clip and
  // reports the pixel as invalid.
  EXPECT_EQ(b.Canvas().Pixels(3, 4), clInvalidPixel);
  b.Canvas().ResetClipRect();
  EXPECT_EQ(b.Canvas().ClipRect(), Rect(0, 0, 10, 10));
  TCanvas none;  // a canvas without surface draws nothing
  none.MoveTo(0, 0);
  none.LineTo(5, 5);
  none.Rectangle(0, 0, 5, 5);
  EXPECT_EQ(none.Pixels(0, 0), clInvalidPixel);
}

TEST(Copies, CopyModesStretchAndMirror) {
  TBitmap src(2, 2);
  src.SetPixel(0, 0, 0x0000F0);
  src.SetPixel(1, 0, 0x00F000);
  src.SetPixel(0, 1, 0xF00000);
  src.SetPixel(1, 1, 0x0F0F0F);
  const TColor dst = 0x336699;
  struct Case {
    TCopyMode mode;
    // The lambdas capture nothing, so they convert to plain function pointers. Each gives the
    // expected pixel from source s and target d, cut to 24 bits where a complement is involved.
    uint32_t (*f)(uint32_t s, uint32_t d);
  } cases[] = {{cmSrcCopy, [](uint32_t s, uint32_t) { return s; }},
               {cmSrcAnd, [](uint32_t s, uint32_t d) { return s & d; }},
               {cmSrcPaint, [](uint32_t s, uint32_t d) { return s | d; }},
               {cmSrcInvert, [](uint32_t s, uint32_t d) { return s ^ d; }},
               {cmNotSrcCopy, [](uint32_t s, uint32_t) { return ~s & 0xFFFFFFu; }},
               {cmSrcErase, [](uint32_t s, uint32_t d) { return s & ~d & 0xFFFFFFu; }},
               {cmNotSrcErase, [](uint32_t s, uint32_t d) { return ~(s | d) & 0xFFFFFFu; }},
               {cmDstInvert, [](uint32_t, uint32_t d) { return ~d & 0xFFFFFFu; }},
               {cmMergePaint, [](uint32_t s, uint32_t d) { return (~s | d) & 0xFFFFFFu; }},
               {cmBlackness, [](uint32_t, uint32_t) { return 0u; }},
               {cmWhiteness, [](uint32_t, uint32_t) { return 0xFFFFFFu; }}};
  for (const Case& k : cases) {
    TBitmap b(4, 4);
    b.Canvas().Brush().SetColor(dst);
    b.Canvas().FillRect(Rect(0, 0, 4, 4));
    b.Canvas().SetCopyMode(k.mode);
    b.Canvas().Draw(1, 1, src);
    // The source is placed at (1, 1), so its pixel (1, 1) lands on (2, 2). For cmSrcErase this is
    // 0x0F0F0F & ~0x336699 = 0x0C0906.
    EXPECT_EQ(b.GetPixel(2, 2), k.f(0x0F0F0F, dst)) << std::hex << k.mode;
    EXPECT_EQ(b.GetPixel(1, 1), k.f(0x0000F0, dst)) << std::hex << k.mode;
    EXPECT_EQ(b.GetPixel(0, 0), dst);
  }
  // 3x magnification copies blocks; a negative width mirrors
  TBitmap big(6, 6);
  big.Canvas().StretchDraw(Rect(0, 0, 6, 6), src);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 6; ++x) EXPECT_EQ(big.GetPixel(x, y), src.GetPixel(x / 3, y / 3));
  TBitmap m(2, 2);
  // Left is 2 and right is 0, a width of -2, so target column 0 shows source column 1.
  m.Canvas().StretchDraw(Rect(2, 0, 0, 2), src);
  EXPECT_EQ(m.GetPixel(0, 0), src.GetPixel(1, 0));
  // halftone halving averages each 2 x 2 block
  TBitmap h(1, 1);
  h.Canvas().SetStretchBltMode(smHalftone);
  h.Canvas().StretchDraw(Rect(0, 0, 1, 1), src);
  // In each channel one source pixel has 0xF0, one has 0x0F and two have 0: (240 + 15 + 2) / 4 =
  // 64. Adding 2 rounds to the nearest value.
  EXPECT_EQ(h.GetPixel(0, 0), RGBToColor((0xF0 + 0x0F + 2) / 4, (0xF0 + 0x0F + 2) / 4, (0xF0 + 0x0F + 2) / 4));
  // CopyRect within one bitmap, overlapping
  TBitmap o(5, 1);
  for (int x = 0; x < 5; ++x) o.SetPixel(x, 0, RGBToColor(x, 0, 0));
  // Target pixels must come from the source as it was before the copy. Copying in place from left
  // to right would carry pixel 0 through the whole row.
  o.Canvas().CopyRect(Rect(1, 0, 5, 1), o.Canvas(), Rect(0, 0, 4, 1));
  for (int x = 1; x < 5; ++x) EXPECT_EQ(o.GetPixel(x, 0), RGBToColor(x - 1, 0, 0));
}

TEST(Bitmap, PixelFormatsQuantise) {
  TBitmap b(4, 1);
  b.SetPixelFormat(pf15bit);
  b.Canvas().SetPixels(0, 0, clWhite);
  b.Canvas().SetPixels(1, 0, 0x123456);
  EXPECT_EQ(b.GetPixel(0, 0), 0xF8F8F8u);
  // Five bits per channel remain and the low three are cleared: 0x12, 0x34, 0x56 become 0x10,
  // 0x30, 0x50.
  EXPECT_EQ(b.GetPixel(1, 0), 0x103050u);
  b.SetPixelFormat(pf16bit);
  b.Canvas().SetPixels(0, 0, clWhite);
  // Green keeps six bits in this format, so white reads back as 0xFC there and 0xF8 in red and
  // blue.
  EXPECT_EQ(b.GetPixel(0, 0), 0xF8FCF8u);
  b.SetPixelFormat(pf4bit);
  b.Canvas().SetPixels(0, 0, 0x0000E0);  // nearest basic colour: red
  b.Canvas().SetPixels(1, 0, 0xB0B0B0);  // silver
  EXPECT_EQ(b.GetPixel(0, 0), clRed);
  EXPECT_EQ(b.GetPixel(1, 0), clSilver);
  b.Canvas().Pen().SetMode(pmNot);  // results of raster operations are quantised too
  b.Canvas().MoveTo(0, 0);
  // The end point is left out, so pixel 0 alone is inverted, from 0x0000FF to 0xFFFF00. Pixel 1
  // stays silver for the next check.
  b.Canvas().LineTo(1, 0);
  EXPECT_EQ(b.GetPixel(0, 0), clAqua);
  b.SetPixelFormat(pf1bit);
  // Changing the format converts pixels that are already there: the silver one becomes white
  // without being drawn again.
  EXPECT_EQ(b.GetPixel(1, 0), clWhite);
  b.SetPixelFormat(pf8bit);
  b.Canvas().SetPixels(2, 0, 0x808080);
  // Equal channels need not stay equal in this format: the mid grey comes back with more blue than
  // red and green.
  EXPECT_EQ(b.GetPixel(2, 0), RGBToColor(146, 146, 170));
  // scan lines are BGRA rows, top-down
  TBitmap s(3, 2);
  s.Canvas().SetPixels(2, 1, 0x030201);
  const uint8_t* row = s.ScanLine(1);
  // A pixel takes four bytes, so pixel 2 starts at byte 8. 0x030201 is stored as blue 3, green 2,
  // red 1 and a zero byte.
  EXPECT_EQ(row[8], 3);
  EXPECT_EQ(row[9], 2);
  EXPECT_EQ(row[10], 1);
  EXPECT_EQ(row[11], 0);
  EXPECT_THROW(s.ScanLine(2), EInvalidGraphicOperation);
  s.SetSize(4, 3);  // keeps the top-left part, new pixels white
  EXPECT_EQ(s.GetPixel(2, 1), 0x030201u);
  EXPECT_EQ(s.GetPixel(3, 2), clWhite);
}

TEST(Shapes, FillRectNormalisesAnInvertedBox) {
  for (TBrushStyle st : {bsSolid, bsDiagCross}) {
    TBitmap want(16, 16);
    want.Canvas().Brush().SetStyle(st);
    want.Canvas().Brush().SetColor(clBlue);
    want.Canvas().FillRect(Rect(2, 3, 12, 15));
    // Stops here if the reference drew nothing; otherwise fills that also drew nothing would match
    // it.
    ASSERT_FALSE(Ink(want).empty());
    // The box is inverted in both directions, then in x alone, then in y alone. All three name
    // columns 2 to 11 and rows 3 to 14.
    for (const TRect& r : {Rect(12, 15, 2, 3), Rect(12, 3, 2, 15), Rect(2, 15, 12, 3)}) {
      TBitmap b(16, 16);
      b.Canvas().Brush().SetStyle(st);
      b.Canvas().Brush().SetColor(clBlue);
      b.Canvas().FillRect(r);
      EXPECT_EQ(Snapshot(b), Snapshot(want)) << r.Left << "," << r.Top << "," << r.Right << "," << r.Bottom;
    }
  }
}

// Fills and plain copies store several pixels at once: every width and start
// must end exactly at the span's ends, and a copy drops what a source holds
// above the colour bits.
TEST(Copies, FillsAndPlainCopiesOfEveryWidthAndStart) {
  // The spans end at column 4 + 11 = 15 at the latest, so the 20-pixel row keeps untouched pixels
  // behind each one, where a store that runs too far shows.
  for (int x = 0; x < 5; ++x)
    for (int w = 0; w <= 11; ++w) {
      TBitmap f(20, 3);
      f.Canvas().Brush().SetColor(clRed);
      f.Canvas().FillRect(Rect(x, 1, x + w, 2));
      // For w = 0 the source is still one pixel wide, so the copy check below uses src.Width(),
      // while the fill check uses w and expects nothing drawn.
      TBitmap src(w > 0 ? w : 1, 1);
      // The byte above the colour is set to 0xFF on purpose. The largest colour, at i = 10, is
      // 0x0B1621, so no channel carries into the next and neighbouring pixels differ.
      for (int i = 0; i < src.Width(); ++i) src.Bits()[i] = 0xFF000000u | uint32_t(0x010203 * (i + 1));
      TBitmap d(20, 3);
      d.Canvas().Draw(x, 1, src);
      for (int y = 0; y < 3; ++y)
        for (int i = 0; i < 20; ++i) {
          const bool in = y == 1 && i >= x && i < x + w;
          ASSERT_EQ(f.GetPixel(i, y), in ? clRed : clWhite) << x << " " << w << " " << i << " " << y;
          const bool copied = y == 1 && i >= x && i < x + src.Width();
          // Reads the raw word, because the byte above the colour is what must come out as zero.
          // Rows follow each other without padding, hence y * 20 + i.
          ASSERT_EQ(d.Bits()[y * 20 + i], copied ? uint32_t(0x010203 * (i - x + 1)) : 0xFFFFFFu)
              << x << " " << w << " " << i << " " << y;
        }
    }
}
