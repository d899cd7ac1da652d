/*
 * Draws frames, marks, bitmaps and rubber figures into bitmaps in memory and compares the
 * resulting pixels with small text pictures, computed outlines, a second drawing or a stored
 * image. Much of it concerns edges: which corner pixel gets which colour, which end points are
 * left out, and what happens at the limits of int32_t. The printer object is shared between tests,
 * so those that change its canvas set it back afterwards. The rubber figure tests paint a
 * patterned control, keep a copy of its surface and check that showing and hiding a figure leads
 * back to that copy.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "qel/core/Qel_qelbase.h"
#include "qel/platform/Controls.h"
#include "qel/platform/Graphics.h"
#include "qel/platform/Printers.h"
#include "qel/platform/detail/Bitmap.h"
#include "qel/platform/tests/PixelSet.h"

using namespace qel;

namespace {

// Gives the pixels of one mark centred on (20, 20), drawn with a black pen on a fresh 40 by 40
// bitmap, so that no state from an earlier mark can leak in. The printer flag selects the other
// way of drawing without needing a print job.
PixelSet MarkInk(uint8_t mark, bool printer = false) {
  TBitmap b(40, 40);
  TCanvas& c = b.Canvas();
  c.SetPrinterCanvas(printer);
  c.Pen().SetColor(clBlack);
  DrawMarkOnCanvas(c, mark, 20, 20);
  return Ink(b);
}

// Five different colours, none of them the yellow background, so that a wrong pixel shows which
// argument was mixed up.
constexpr TColor kHi = clWhite, kLight = clSilver, kShadow = clGray, kDark = clBlack, kSimple = clRed;

}  // namespace

TEST(DrawFrame, RaisedFrameCorners) {
  TBitmap b(12, 12);
  b.Canvas().Brush().SetColor(clYellow);
  b.Canvas().FillRect(Rect(0, 0, 12, 12));
  DrawFrame(b.Canvas(), fsRaised, 0, 0, 9, 9, kHi, kLight, kShadow, kDark, kSimple);
  EXPECT_EQ(b.GetPixel(0, 0), clWhite);
  EXPECT_EQ(b.GetPixel(9, 0), clWhite);
  // The bottom row is drawn over the left edge, so this corner is black, while the top right
  // corner keeps the colour of the top row.
  EXPECT_EQ(b.GetPixel(0, 9), clBlack);
  EXPECT_EQ(b.GetPixel(9, 9), clBlack);
  EXPECT_EQ(b.GetPixel(1, 1), clSilver);
  EXPECT_EQ(b.GetPixel(8, 8), clGray);
  EXPECT_EQ(b.GetPixel(8, 1), clSilver);
  EXPECT_EQ(b.GetPixel(5, 5), clYellow);   // inside untouched
  EXPECT_EQ(b.GetPixel(10, 5), clYellow);  // nothing beyond Right
  EXPECT_EQ(b.Canvas().Pen().Color(), clGray);  // the last colour used
}

// Predicts the colour of each pixel of a 20 by 20 bitmap for the four two-ring styles, so a stray
// pixel outside the rings or inside the frame is caught as well.
TEST(DrawFrame, EveryStyleColoursItsRings) {
  struct Case {
    TFrameStyle style;
    TColor outerTL, outerBR, innerTL, innerBR;
  } cases[] = {{fsLowered, kShadow, kHi, kDark, kLight},
               {fsRaised, kHi, kDark, kLight, kShadow},
               {fsEmbossed, kHi, kShadow, kShadow, kHi},
               {fsEngraved, kShadow, kHi, kHi, kShadow}};
  // The box is neither square nor at the origin, so swapped coordinates would show.
  const int L = 2, T = 3, R = 14, B = 11;
  for (const Case& k : cases) {
    TBitmap b(20, 20);
    b.Canvas().Brush().SetColor(clYellow);
    b.Canvas().FillRect(Rect(0, 0, 20, 20));
    DrawFrame(b.Canvas(), k.style, L, T, R, B, kHi, kLight, kShadow, kDark, kSimple);
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 20; ++x) {
        TColor want = clYellow;
        const bool outer = x >= L && x <= R && y >= T && y <= B && (x == L || x == R || y == T || y == B);
        const bool inner = !outer && x >= L + 1 && x <= R - 1 && y >= T + 1 && y <= B - 1 &&
                           (x == L + 1 || x == R - 1 || y == T + 1 || y == B - 1);
        // the top row and the left edge belong to the top-left colour, except where
        // the bottom row (drawn later) covers the bottom-left corner
        if (outer) want = (y == B || (x == R && y > T)) ? k.outerBR : k.outerTL;
        // The same rule one pixel further in. With these bounds (13, 4) has the top-left colour,
        // while (13, 5) and (3, 10) have the bottom-right one.
        if (inner) want = (y == B - 1 || (x == R - 1 && y > T + 1)) ? k.innerBR : k.innerTL;
        ASSERT_EQ(b.GetPixel(x, y), want) << int(k.style) << " at " << x << "," << y;
      }
  }
}

TEST(DrawFrame, NoneAndSimple) {
  TBitmap b(10, 10);
  TCanvas& c = b.Canvas();
  c.Pen().SetColor(clBlue);
  c.MoveTo(3, 4);
  DrawFrame(c, fsNone, 0, 0, 9, 9, kHi, kLight, kShadow, kDark, kSimple);
  // A value cast from 6 behaves like fsNone: nothing is drawn, and neither the pen colour nor the
  // pen position changes.
  DrawFrame(c, static_cast<TFrameStyle>(6), 0, 0, 9, 9, kHi, kLight, kShadow, kDark, kSimple);
  EXPECT_TRUE(Ink(b).empty());
  EXPECT_EQ(c.Pen().Color(), clBlue);
  EXPECT_EQ(c.PenPos(), Point(3, 4));
  c.Brush().SetColor(clLime);
  DrawFrame(c, fsSimple, 1, 1, 8, 8, kHi, kLight, kShadow, kDark, kSimple);
  EXPECT_EQ(c.Pen().Color(), kSimple);
  EXPECT_EQ(c.Brush().Color(), clLime);
  // Both corners are inclusive, so the box is 8 by 8 and its single ring has 4 * 8 - 4 = 28
  // pixels. The lime brush must not fill it.
  EXPECT_EQ(Ink(b).size(), 28u);
  EXPECT_EQ(b.GetPixel(8, 8), clRed);
  EXPECT_EQ(b.GetPixel(5, 5), clWhite);
}

TEST(DrawRectangle, CornersAndDegenerateBoxes) {
  TBitmap b(10, 10);
  DrawRectangle(b.Canvas(), 2, 2, 6, 5);
  EXPECT_EQ(Ink(b), Picture(2, 2, {"XXXXX", "X...X", "X...X", "XXXXX"}));
  // The outline is closed, so the pen ends where it began.
  EXPECT_EQ(b.Canvas().PenPos(), Point(2, 2));
  TBitmap p(5, 5);
  // A box whose corners coincide still draws its one pixel, although a plain line leaves out its
  // end point and would draw nothing here.
  DrawRectangle(p.Canvas(), 3, 1, 3, 1);
  EXPECT_EQ(Ink(p), PixelSet({{3, 1}}));
  TBitmap m(10, 10);  // mirrored boxes draw the same outline
  DrawRectangle(m.Canvas(), 6, 5, 2, 2);
  EXPECT_EQ(Ink(m), Ink(b));
}

TEST(CanvasHelpers, CsvDelimiters) {
  struct Case {
    char c;
    TCSVDelimiters d;
  } cases[] = {{' ', csvBlank}, {';', csvSemicolon}, {',', csvComma}, {':', csvColon},
               {'\t', csvTab},  {'x', csvUnknown},   {'\0', csvUnknown}};
  for (const Case& k : cases) EXPECT_EQ(ResolveCSVDelimiter(k.c), k.d) << int(k.c);
}

TEST(CanvasHelpers, FontTestsAndScaledSizes) {
  EXPECT_TRUE(FontIsTrueType("Arial"));
  EXPECT_TRUE(FontIsTrueType("DejaVu Sans Mono"));
  try {
    FontIsTrueType("Qel Missing Font");
    FAIL();
  } catch (const EQELError& e) {
    EXPECT_EQ(e.Message(), "FontIsTrueType: font \"Qel Missing Font\" is not installed");
  }
  // screen canvas: the size directly; printer canvas: screen pixels at its resolution
  TBitmap b(1, 1);
  SetCanvasFontSizeScaled(b.Canvas(), 12);
  // 12 points at 96 pixels per inch are 12 * 96 / 72 = 16 pixels; the negative sign marks a
  // character height rather than a cell height.
  EXPECT_EQ(b.Canvas().Font().Height(), -16);
  TCanvas& pc = Printer().Canvas();
  SetCanvasFontSizeScaled(pc, 12);
  EXPECT_EQ(pc.Font().PixelsPerInch(), 300);
  // At 300 pixels per inch 12 points would be 50 pixels, but the scaled size stays at the 16
  // pixels of the screen.
  EXPECT_EQ(pc.Font().Height(), -16);
  // The printer's canvas lives on after this test, so the size of 12 must not stay behind.
  pc.Font().SetSize(10);
}

TEST(CanvasHelpers, PrintBitmapCopiesUnscaled) {
  TBitmap src(3, 2);
  src.SetPixel(0, 0, clRed);
  src.SetPixel(2, 1, clBlue);
  PrintBitmap(&src, 100, 50);  // no job: nothing to draw on, no error
  TPrinter& p = Printer();
  p.BeginDoc();
  // A copy mode other than the usual one shows whether PrintBitmap puts back what it found.
  p.Canvas().SetCopyMode(cmSrcAnd);
  PrintBitmap(&src, 100, 50);
  PrintBitmap(nullptr, 0, 0);
  p.EndDoc();
  const TBitmap& page = p.Page(0);
  EXPECT_EQ(page.GetPixel(100, 50), clRed);
  EXPECT_EQ(page.GetPixel(102, 51), clBlue);
  // White neighbours show that a source pixel covers just one page pixel, even at the printer's
  // higher resolution.
  EXPECT_EQ(page.GetPixel(101, 50), clWhite);
  EXPECT_EQ(page.GetPixel(103, 51), clWhite);
  EXPECT_EQ(p.Canvas().CopyMode(), cmSrcAnd);  // restored
  p.Canvas().SetCopyMode(cmSrcCopy);
}

// The first two arguments of Picture are the position of its top left character. A 7 by 7 shape at
// (17, 17) thus covers 17 to 23 and has its middle at the mark's centre, 20.
TEST(Marks, ShapesFromTheTable) {
  EXPECT_EQ(MarkInk(0), PixelSet({{20, 20}}));
  EXPECT_EQ(MarkInk(7), Picture(19, 19, {"XXX", "XXX", "XXX"}));
  // Two crossing lines of 7 pixels share the centre: 7 + 7 - 1 = 13.
  EXPECT_EQ(MarkInk(3).size(), 13u);
  EXPECT_EQ(MarkInk(3), Picture(17, 17, {"...X...", "...X...", "...X...", "XXXXXXX", "...X...", "...X...", "...X..."}));
  EXPECT_EQ(MarkInk(6), Picture(17, 17, {"X.....X", ".X...X.", "..X.X..", "...X...", "..X.X..", ".X...X.", "X.....X"}));
  EXPECT_EQ(MarkInk(18).size(), 25u);
  EXPECT_EQ(MarkInk(1), Picture(19, 19, {".X.", "XXX", ".X."}));
  EXPECT_EQ(MarkInk(4), Picture(19, 19, {"X.X", ".X.", "X.X"}));
  EXPECT_EQ(MarkInk(10), Picture(19, 19, {"XXX", "X.X", "XXX"}));
  EXPECT_EQ(MarkInk(13), Picture(17, 17, {"...X...", "..X.X..", ".X...X.", "X..X..X", ".X...X.", "..X.X..", "...X..."}));
  EXPECT_EQ(MarkInk(14), Picture(18, 18, {"..X..", ".XXX.", "XXXXX", ".XXX.", "..X.."}));
  EXPECT_EQ(MarkInk(24), Picture(17, 17, {"..XXX..", ".XXXXX.", "XXXXXXX", "XXXXXXX", "XXXXXXX", ".XXXXX.", "..XXX.."}));
  EXPECT_EQ(MarkInk(27), Picture(18, 18, {".XX.", "X..X", "X..X", ".XX."}));
  EXPECT_EQ(MarkInk(28), Picture(18, 18, {".XX.", "XXXX", "XXXX", ".XX."}));
  EXPECT_EQ(MarkInk(20), Picture(17, 20, {"...X...", "..X.X..", ".X...X."}));
  EXPECT_EQ(MarkInk(29), Picture(18, 20, {"XXXXX", ".XXX.", "..X.."}));
  EXPECT_EQ(MarkInk(37), Picture(17, 13, {"...X...", "...X...", "...X...", "...X...", "...X...", "...X...", "...X...",
                                          "XXXXXXX"}));
  EXPECT_EQ(MarkInk(38), Picture(17, 18, {"XXXXXXX", "...X...", "...X...", "...X...", "XXXXXXX"}));
  EXPECT_EQ(MarkInk(25), Picture(17, 17, {"XX...XX", "XXX.XXX", ".XXXXX.", "..XXX..", ".XXXXX.", "XXX.XXX",
                                          "XX...XX"}));
  EXPECT_EQ(MarkInk(51), Picture(16, 16, {"....X....", "...XXX...", "....X....", ".X..X..X.", "XXXXXXXXX",
                                          ".X..X..X.", "....X....", "...XXX...", "....X...."}));
}

TEST(Marks, PrinterForms) {
  // mark 3: two lines of 8 pixels each (end points excluded), crossing at the centre
  const PixelSet p3 = MarkInk(3, true);
  PixelSet want;
  // Both lines run from 16 to 23, since 24 is the excluded end. They reach four pixels to the left
  // and top but only three to the right and bottom.
  for (int d = -4; d < 4; ++d) want.insert({20 + d, 20}), want.insert({20, 20 + d});
  EXPECT_EQ(p3, want);
  EXPECT_EQ(MarkInk(4, true), Picture(18, 18, {"X...", ".X.X", "..X.", ".X.X", "X..."}));
  // mark 18: moves and empty lines draw nothing with a one-pixel pen, dots with a wide one
  EXPECT_TRUE(MarkInk(18, true).empty());
  TBitmap b(40, 40);
  b.Canvas().SetPrinterCanvas(true);
  b.Canvas().Pen().SetWidth(3);
  DrawMarkOnCanvas(b.Canvas(), 18, 20, 20);
  EXPECT_NE(b.GetPixel(17, 17), clWhite);
  EXPECT_NE(b.GetPixel(23, 23), clWhite);
  // mark 25 on the printer: the lines end one pixel shorter
  EXPECT_EQ(MarkInk(25, true), Picture(17, 17, {"XX.....", "XXX.XX.", ".XXXXX.", "..XXX..", ".XXXXX.", "XXX.XX.",
                                                "XX....."}));
  // the printer object's own canvas counts as the printer's
  TPrinter& pr = Printer();
  pr.BeginDoc();
  pr.Canvas().Pen().SetColor(clBlack);
  // SetPrinterCanvas is not called here, yet the result has to equal the printer form and not the
  // 13-pixel cross of the screen.
  DrawMarkOnCanvas(pr.Canvas(), 3, 20, 20);
  pr.EndDoc();
  EXPECT_EQ(Ink(pr.Page(0)), want);
}

// Marks change the canvas they draw on, and what they leave behind depends on the kind of mark.
// One canvas is used throughout, so the order of the steps matters: each step starts from the
// brush that the one before left or that is set just ahead of it.
TEST(Marks, BrushStateAfterwards) {
  TBitmap b(20, 20);
  TCanvas& c = b.Canvas();
  c.Brush().SetColor(clYellow);
  c.Pen().SetColor(clRed);
  DrawMarkOnCanvas(c, 24, 10, 10);
  EXPECT_EQ(c.Brush().Color(), clYellow);
  EXPECT_EQ(b.GetPixel(10, 10), clRed);  // filled in the pen colour
  c.Brush().SetStyle(bsClear);           // filled marks keep the brush style: only the outline
  DrawMarkOnCanvas(c, 9, 3, 3);
  EXPECT_EQ(b.GetPixel(3, 3), clWhite);
  EXPECT_EQ(b.GetPixel(0, 0), clRed);
  DrawMarkOnCanvas(c, 16, 10, 10);  // hollow: style left solid
  EXPECT_EQ(c.Brush().Style(), bsSolid);
  // Starting from a cross pattern shows that a hollow mark sets the brush to solid and does not
  // restore the earlier style.
  c.Brush().SetStyle(bsCross);
  DrawMarkOnCanvas(c, 50, 10, 10);
  EXPECT_EQ(c.Brush().Style(), bsSolid);
  c.Brush().SetStyle(bsSolid);
  DrawMarkOnCanvas(c, 65, 10, 10);  // character marks leave the brush clear and the font coloured
  EXPECT_EQ(c.Brush().Style(), bsClear);
  EXPECT_EQ(c.Font().Color(), clRed);
}

TEST(Marks, CharactersAreCentred) {
  struct Case {
    uint8_t mark;
    const char* text;
  } cases[] = {{65, "A"}, {200, "0"}, {209, "9"}, {52, "4"}, {233, "\xC3\xA9"}};
  // Draws the expected text by hand, shifted by half its width and height in integer division, and
  // compares it with the mark. Marks 200 and 209 give the digits 0 and 9, 52 and 65 are plain
  // character codes, and 233 comes out as a two-byte UTF-8 letter.
  for (const Case& k : cases) {
    TBitmap a(40, 40), b(40, 40);
    a.Canvas().Pen().SetColor(clBlue);
    DrawMarkOnCanvas(a.Canvas(), k.mark, 20, 20);
    const int w = b.Canvas().TextWidth(k.text), h = b.Canvas().TextHeight(k.text);
    b.Canvas().Font().SetColor(clBlue);
    b.Canvas().Brush().SetStyle(bsClear);
    b.Canvas().TextOut(20 - w / 2, 20 - h / 2, k.text);
    EXPECT_EQ(Ink(a), Ink(b)) << int(k.mark);
    EXPECT_FALSE(Ink(a).empty()) << int(k.mark);
  }
}

TEST(Marks, EveryMarkDrawsNearItsCentreOnBothCanvases) {
  for (int printer = 0; printer < 2; ++printer)
    for (int m = 0; m < 256; ++m) {
      const PixelSet s = MarkInk(static_cast<uint8_t>(m), printer == 1);
      // With the one-pixel pen used here this mark has no ink on the printer, as PrinterForms
      // checks.
      if (m == 18 && printer) continue;
      // Only marks 32, 160 and 127 to 159 may come out empty.
      EXPECT_FALSE(s.empty() && m != 32 && m != 160 && (m < 127 || m > 159)) << m;
      for (auto [x, y] : s) EXPECT_TRUE(std::abs(x - 20) <= 8 && std::abs(y - 20) <= 9) << m << " " << x << "," << y;
    }
}

TEST(Marks, MarkBitmaps) {
  // The side is 7 plus twice the margin, and the margin is held to 0 to 255. So -5 counts as 0 and
  // gives 7, while 300 counts as 255 and gives 2 * 255 + 7 = 517, with the centre at 255 + 3 =
  // 258.
  auto b = CreateMarkAsBitmap(7, clRed, clAqua, -5);
  ASSERT_EQ(b->Width(), 7);
  EXPECT_EQ(b->Height(), 7);
  EXPECT_EQ(b->GetPixel(0, 0), clAqua);
  EXPECT_EQ(b->GetPixel(3, 3), clRed);
  EXPECT_EQ(b->GetPixel(2, 4), clRed);
  EXPECT_EQ(b->GetPixel(1, 1), clAqua);
  auto big = CreateMarkAsBitmap(3, clBlack, clWhite, 300);
  EXPECT_EQ(big->Width(), 517);
  EXPECT_EQ(Ink(*big).size(), 13u);
  EXPECT_EQ(big->GetPixel(258, 258), clBlack);
  auto clipped = CreateMarkAsBitmap(37, clBlack, clWhite, 0);  // the stem leaves the bitmap
  // The centre is at (3, 3), so the bottom row of 7 pixels fits, but of the stem's 7 pixels only
  // the 3 in rows 0 to 2 do.
  EXPECT_EQ(Ink(*clipped).size(), 7u + 3u);
}

TEST(Marks, ScreenMarksGolden) {
  // the 52 shape marks in a 13 x 4 grid of 12-pixel cells
  TBitmap b(13 * 12, 4 * 12);
  for (int m = 0; m < 52; ++m) {
    b.Canvas().Pen().SetColor(clBlack);
    // Marks leave different brush styles behind, and a filled mark drawn with a clear brush would
    // show only its outline. Setting the style anew keeps a cell independent of the ones before
    // it.
    b.Canvas().Brush().SetStyle(bsSolid);
    // Marks fill the grid row by row. Mark 51, for example, goes to column 12 and row 3, with its
    // centre at (150, 42).
    DrawMarkOnCanvas(b.Canvas(), static_cast<uint8_t>(m), (m % 13) * 12 + 6, (m / 13) * 12 + 6);
  }
  TBitmap golden;
  golden.LoadFromFile(std::string(QEL_TEST_DATA_DIR) + "/marks_screen.png");
  ASSERT_EQ(golden.Width(), b.Width());
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) ASSERT_EQ(b.GetPixel(x, y), golden.GetPixel(x, y)) << x << "," << y;
}

namespace {

constexpr int32_t kMin = INT32_MIN, kMax = INT32_MAX;

bool SamePixels(const TBitmap& a, const TBitmap& b) {
  // The sizes are compared first, because std::equal takes the length from a alone and would
  // otherwise read past the end of a smaller b.
  return a.Width() == b.Width() && a.Height() == b.Height() &&
         std::equal(a.Bits(), a.Bits() + size_t(a.Width()) * a.Height(), b.Bits());
}

}  // namespace

TEST(Marks, NothingAtTheLimitsOfTheRange) {
  // there a mark's points wrapped round and streaked across the bitmap
  const TPoint at[] = {{kMax - 1, 10}, {10, kMin + 1}, {kMax, kMax}, {kMin, kMin},
                       {kMin + 1, 10}, {10, kMax - 1}, {kMax - 4, kMin + 4}};
  for (int printer = 0; printer < 2; ++printer)
    for (int width : {1, 3}) {
      TBitmap b(50, 50);
      TCanvas& c = b.Canvas();
      c.SetPrinterCanvas(printer == 1);
      c.Pen().SetWidth(width);
      // One bitmap serves the whole run, as nothing may ever be drawn on it. Checking after each
      // mark lets the message name the first one that leaves ink.
      for (int m = 0; m < 256; ++m) {
        for (const TPoint& p : at) DrawMarkOnCanvas(c, static_cast<uint8_t>(m), p.X, p.Y);
        ASSERT_TRUE(Ink(b).empty()) << "mark " << m << (printer ? " on the printer" : "") << " pen " << width;
      }
    }
}

TEST(Marks, MarkBitmapsAtTheLimitsOfTheMargin) {
  for (uint8_t m : {3, 24, 37, 65}) {
    // Margins at the limits must behave like 0 and 255. Doubling them before clamping would
    // overflow int32_t.
    EXPECT_TRUE(SamePixels(*CreateMarkAsBitmap(m, clRed, clAqua, kMin), *CreateMarkAsBitmap(m, clRed, clAqua, 0)));
    EXPECT_TRUE(SamePixels(*CreateMarkAsBitmap(m, clRed, clAqua, kMax), *CreateMarkAsBitmap(m, clRed, clAqua, 255)));
  }
}

TEST(DrawFrame, LimitsOfTheRangeDrawWhatOrdinaryCoordinatesDraw) {
  // each frame beside one with ordinary coordinates and the same visible pixels
  struct Case {
    // The ordinary frame ends at least ten pixels outside the 50 by 50 bitmap wherever the limit
    // frame leaves it, so neither the inner ring nor a three-pixel pen shows there.
    TRect limit, ordinary;
  } cases[] = {{Rect(10, 10, kMax, 40), Rect(10, 10, 60, 40)},
               {Rect(kMin, 10, 40, 40), Rect(-10, 10, 40, 40)},
               {Rect(10, kMin, 40, 40), Rect(10, -10, 40, 40)},
               {Rect(10, 10, 40, kMax), Rect(10, 10, 40, 60)},
               {Rect(kMin, kMin, kMax, kMax), Rect(-10, -10, 60, 60)},
               {Rect(kMin, 20, kMax, 30), Rect(-10, 20, 60, 30)},
               {Rect(kMax, 10, 10, 40), Rect(60, 10, 10, 40)},  // inverted
               {Rect(10, kMax, 40, 10), Rect(10, 60, 40, 10)},
               {Rect(40, 10, kMin, 40), Rect(40, 10, -10, 40)},
               {Rect(10, 40, 40, kMin), Rect(10, 40, 40, -10)},
               {Rect(kMax, kMax, kMax, kMax), Rect(60, 60, 60, 60)},  // one pixel
               {Rect(kMin, 5, kMin, 5), Rect(-10, 5, -10, 5)}};
  for (TFrameStyle st : {fsSimple, fsLowered, fsRaised, fsEmbossed, fsEngraved})
    for (int width : {1, 3})
      for (const Case& k : cases) {
        // Two new bitmaps per case keep an earlier frame from hiding a difference. Five styles,
        // two pen widths and twelve cases make 120 pairs.
        TBitmap a(50, 50), b(50, 50);
        a.Canvas().Pen().SetWidth(width);
        b.Canvas().Pen().SetWidth(width);
        const TRect& l = k.limit;
        const TRect& o = k.ordinary;
        DrawFrame(a.Canvas(), st, l.Left, l.Top, l.Right, l.Bottom, kHi, kLight, kShadow, kDark, kSimple);
        DrawFrame(b.Canvas(), st, o.Left, o.Top, o.Right, o.Bottom, kHi, kLight, kShadow, kDark, kSimple);
        EXPECT_TRUE(SamePixels(a, b)) << int(st) << " pen " << width << " frame " << l.Left << "," << l.Top << ","
                                      << l.Right << "," << l.Bottom;
      }
}

TEST(CanvasHelpers, PrintBitmapAtTheLimitsOfTheRange) {
  TBitmap src(3, 2);
  src.Canvas().Brush().SetColor(clRed);
  src.Canvas().FillRect(Rect(0, 0, 3, 2));
  src.SetPixel(2, 1, clBlue);
  TPrinter& p = Printer();
  p.BeginDoc();
  // None of these positions may put a pixel on the page; a sum such as kMax - 1 + 2 that wrapped
  // round would spoil the count below.
  for (const TPoint at : {Point(kMax - 1, 0), Point(0, kMax - 1), Point(kMax, kMax), Point(kMin, kMin), Point(kMin, 0)})
    PrintBitmap(&src, at.X, at.Y);
  // Source pixel (2, 1) lands on (0, 0). It is the only blue one, so a red pixel there would mean
  // a wrong offset.
  PrintBitmap(&src, -2, -1);  // only the bitmap's last pixel lands on the page
  p.EndDoc();
  const TBitmap& page = p.Page(0);
  // Bits are compared in the form in which the page stores them, so white has to be converted to
  // that form first.
  const uint32_t white = detail::TQuantizer(page).Stored(clWhite);
  EXPECT_EQ(std::count_if(page.Bits(), page.Bits() + size_t(page.Width()) * page.Height(),
                          [&](uint32_t v) { return v != white; }),
            1);
  EXPECT_EQ(page.GetPixel(0, 0), clBlue);
}

// Rubber figures: one pixel wide in XOR whatever pen the canvas has, which
// they leave as it was; drawn twice, nothing is left.
TEST(RubberFigures, ThinInXorAndTheCanvasAsItWas) {
  TBitmap b(60, 40);
  TCanvas& c = b.Canvas();
  c.Brush().SetColor(clWhite);
  c.FillRect(TRect(0, 0, 60, 40));
  // The pen is red, wide and dashed and the brush blue, so a figure that used either of them, or
  // failed to put them back, would be noticed.
  c.Pen().SetColor(clRed);
  c.Pen().SetWidth(3);
  c.Pen().SetStyle(psDash);
  c.Brush().SetColor(clBlue);
  PixelSet line;
  // The end point x = 15 is left out, which leaves ten pixels from 5 to 14.
  for (int x = 5; x < 15; ++x) line.insert({x, 5});
  const struct {
    const char* Name;
    std::function<void()> Draw;
    PixelSet Ink;
  } cases[] = {
      {"frame through both corners", [&] { XorFrame(c, {30, 25}, {10, 5}); }, Frame(10, 5, 30, 25)},
      {"rectangle, larger corner exclusive", [&] { XorRect(c, 30, 25, 10, 5); }, Frame(10, 5, 29, 24)},
      {"rectangle of no extent", [&] { XorRect(c, 10, 5, 10, 25); }, PixelSet()},
      {"line, end left out", [&] { XorLine(c, {5, 5}, {15, 5}); }, line},
  };
  for (const auto& t : cases) {
    t.Draw();
    EXPECT_EQ(Ink(b), t.Ink) << t.Name;
    EXPECT_EQ(c.Pen().Color(), clRed) << t.Name;
    EXPECT_EQ(c.Pen().Width(), 3) << t.Name;
    EXPECT_EQ(c.Pen().Style(), psDash) << t.Name;
    EXPECT_EQ(c.Pen().Mode(), pmCopy) << t.Name;
    EXPECT_EQ(c.Brush().Style(), bsSolid) << t.Name;
    EXPECT_EQ(c.Brush().Color(), clBlue) << t.Name;
    // Drawing the same figure again in XOR flips the same pixels back, so the bitmap has to be
    // blank once more.
    t.Draw();
    EXPECT_EQ(Ink(b), PixelSet()) << t.Name;
  }
  // Dotted: every other pixel or so of the same outline.
  XorRect(c, 10, 5, 31, 26, true);
  // The larger corner (31, 26) is exclusive, so the outline ends at (30, 25). It is 21 by 21 with
  // 80 pixels, and the limits below allow 27 to 52 dots.
  const PixelSet dots = Ink(b), frame = Frame(10, 5, 30, 25);
  EXPECT_TRUE(std::includes(frame.begin(), frame.end(), dots.begin(), dots.end()));
  EXPECT_GT(dots.size(), frame.size() / 3);
  EXPECT_LT(dots.size(), frame.size() * 2 / 3);
  EXPECT_EQ(c.Pen().Style(), psDash);
}

namespace {

// A control whose paint draws a pattern of many colours, so that a figure
// changes every pixel it touches.
class TPatternControl : public TCustomControl {
 public:
  TPatternControl() : TCustomControl(nullptr) { SetBounds(0, 0, 80, 60); }
  void Paint() override {
    TCustomControl::Paint();
    for (int32_t y = 0; y < Height(); ++y)
      for (int32_t x = 0; x < Width(); ++x) Canvas().SetPixels(x, y, static_cast<TColor>((x * 3 + y * 5) * 0x010203));
    // Runs after the pattern, so a test can make a paint itself contain a figure.
    if (Extra) Extra(Canvas());
  }
  std::function<void(TCanvas&)> Extra;
};

// Takes a snapshot of a picture that the tests can keep, or draw on, while the control's surface
// goes on changing.
std::unique_ptr<TBitmap> Copy(const TBitmap& B) {
  auto c = std::make_unique<TBitmap>();
  c->Assign(&B);
  return c;
}

}  // namespace

// A rubber figure draws as XorFrame, XorRect and XorLine do, and Hide gives
// the picture back, also for figures that reach beyond the control.
TEST(RubberFigures, ShowDrawsAndHideRestores) {
  TPatternControl ctl;
  ctl.Paint();
  const auto clean = Copy(ctl.Surface());
  // Same draws the expected figure with the plain XOR function on a copy of the clean picture. It
  // must agree with Shape, A and B, corner order included.
  const struct {
    TRubberShape Shape;
    TPoint A, B;
    std::function<void(TCanvas&)> Same;
  } cases[] = {
      {rsFrame, {50, 40}, {10, 5}, [](TCanvas& c) { XorFrame(c, {50, 40}, {10, 5}); }},
      {rsRect, {50, 40}, {10, 5}, [](TCanvas& c) { XorRect(c, 50, 40, 10, 5); }},
      {rsDottedRect, {10, 5}, {50, 40}, [](TCanvas& c) { XorRect(c, 10, 5, 50, 40, true); }},
      {rsLine, {70, 3}, {4, 55}, [](TCanvas& c) { XorLine(c, {70, 3}, {4, 55}); }},
      {rsLine, {5, 50}, {77, 41}, [](TCanvas& c) { XorLine(c, {5, 50}, {77, 41}); }},
      {rsFrame, {-30, -20}, {200, 30}, [](TCanvas& c) { XorFrame(c, {-30, -20}, {200, 30}); }},
      {rsLine, {-1000, 7}, {INT32_MAX, 40}, [](TCanvas& c) { XorLine(c, {-1000, 7}, {INT32_MAX, 40}); }},
      {rsRect, {20, 20}, {20, 40}, [](TCanvas& c) { XorRect(c, 20, 20, 20, 40); }},
  };
  for (const auto& t : cases) {
    const auto want = Copy(*clean);
    t.Same(want->Canvas());
    TRubberFigure f(ctl);
    f.Show(t.Shape, t.A, t.B);
    EXPECT_EQ(Changed(*want, ctl.Surface()), PixelSet()) << int{t.Shape} << " " << t.A.X;
    // A figure that changes no pixel does not count as shown, which is the case for the last
    // entry, a rectangle without width.
    EXPECT_EQ(f.Shown(), Changed(*clean, *want) != PixelSet());
    // The second Show has to take away the first figure by itself. If it did not, the comparison
    // with the clean picture after Hide would find the remains.
    f.Show(t.Shape, {30, 30}, {35, 33});  // the old one goes
    f.Hide();
    EXPECT_FALSE(f.Shown());
    EXPECT_EQ(Changed(*clean, ctl.Surface()), PixelSet()) << int{t.Shape} << " " << t.A.X;
  }
  // Lines of every slope and direction, some reaching out of the control.
  uint32_t seed = 7;
  const auto next = [&seed](int32_t Lo, int32_t Hi) {
    seed = seed * 1664525u + 1013904223u;
    // Both bounds can occur: next(-20, 100) picks from 121 values. The unsigned multiplication
    // above may wrap, which is well defined.
    return Lo + static_cast<int32_t>((seed >> 8) % static_cast<uint32_t>(Hi - Lo + 1));
  };
  for (int k = 0; k < 300; ++k) {
    // Braced initialisers are evaluated from left to right, so the order of the calls, and with it
    // the lines, does not depend on the compiler. The ranges reach about 20 pixels beyond the 80
    // by 60 control on all sides.
    const TPoint a{next(-20, 100), next(-20, 80)}, b{next(-20, 100), next(-20, 80)};
    const auto want = Copy(*clean);
    XorLine(want->Canvas(), a, b);
    TRubberFigure f(ctl);
    f.Show(rsLine, a, b);
    ASSERT_EQ(Changed(*want, ctl.Surface()), PixelSet()) << a.X << "," << a.Y << " " << b.X << "," << b.Y;
    f.Hide();
    ASSERT_EQ(Changed(*clean, ctl.Surface()), PixelSet()) << a.X << "," << a.Y << " " << b.X << "," << b.Y;
  }
}

// A new picture takes the figure away, whether a paint or anything else
// showed it: Show then draws without erasing, Hide changes nothing.  A
// figure drawn over only in part is no longer there as drawn either, and
// Hide leaves the rest of it until the next picture.  Release leaves the
// figure in the picture.
TEST(RubberFigures, ANewPictureTakesTheFigureAway) {
  TPatternControl ctl;
  ctl.Paint();
  const auto clean = Copy(ctl.Surface());
  const std::pair<const char*, std::function<void()>> pictures[] = {
      {"paint", [&] { ctl.Paint(); }},
      {"copied in", [&] { ctl.Canvas().Draw(0, 0, *clean); }},
      // a paint that draws the very figure: its pixels are as the figure left them
      {"paint of the same figure",
       [&] {
         // The paint leaves the same pixels as the shown figure did, so comparing pixels cannot
         // tell that the figure is gone. Hide must still leave this frame alone, because it now
         // belongs to the picture.
         ctl.Extra = [](TCanvas& c) { XorFrame(c, {10, 10}, {40, 30}); };
         ctl.Paint();
         // Later paints must show the plain pattern again, as Paint runs whatever Extra holds.
         ctl.Extra = nullptr;
       }},
  };
  for (const auto& [name, picture] : pictures) {
    ctl.Paint();
    TRubberFigure f(ctl);
    f.Show(rsFrame, {10, 10}, {40, 30});
    picture();
    const auto shown = Copy(ctl.Surface());
    EXPECT_FALSE(f.Shown()) << name;
    f.Hide();
    EXPECT_EQ(Changed(*shown, ctl.Surface()), PixelSet()) << name;
    // The old figure must not be erased first: that would flip its pixels in a picture that no
    // longer holds it. Drawing the new frame on a copy of the picture gives the expected result.
    f.Show(rsFrame, {10, 10}, {50, 35});
    const auto want = Copy(*shown);
    XorFrame(want->Canvas(), {10, 10}, {50, 35});
    EXPECT_EQ(Changed(*want, ctl.Surface()), PixelSet()) << name;
    f.Hide();
    EXPECT_EQ(Changed(*shown, ctl.Surface()), PixelSet()) << name;
  }
  ctl.Paint();
  TRubberFigure f(ctl);
  f.Show(rsLine, {5, 20}, {60, 20});
  // The point (30, 20) lies on the line just shown, so a single overwritten pixel is enough for
  // the figure to count as gone.
  ctl.Canvas().SetPixels(30, 20, clRed);
  EXPECT_FALSE(f.Shown());
  const auto partly = Copy(ctl.Surface());
  f.Hide();
  EXPECT_EQ(Changed(*partly, ctl.Surface()), PixelSet());
  // Paints over the rest of the broken line, so the next part starts from the plain pattern.
  ctl.Paint();
  f.Show(rsLine, {5, 5}, {60, 50});
  const auto band = Copy(ctl.Surface());
  // From here on the first line is part of the picture. The next Show must not erase it, and the
  // later Hide goes back to the picture that includes it.
  f.Release();
  f.Show(rsLine, {5, 50}, {60, 5});
  const auto after = Copy(*band);
  XorLine(after->Canvas(), {5, 50}, {60, 5});
  EXPECT_EQ(Changed(*after, ctl.Surface()), PixelSet());
  f.Hide();
  EXPECT_EQ(Changed(*band, ctl.Surface()), PixelSet());
}
