/*
 * Checks TRasterLab, which shows text as a raster of lit and unlit dots, by comparing its Surface
 * with dots worked out from the display's own CharMatrix. NewDisplay paints once; after that the
 * setters repaint by themselves, so a test can hold one reference to the Surface and look again
 * after each change. In a glyph, BitData holds one word per dot row with bit 0 as the leftmost
 * column, and LeftMostBit and RightMostBit bound the columns used in proportional text. The
 * scrolling tests move the application's virtual clock instead of waiting, and make their
 * TAppGuard before the display.
 */
#include <gtest/gtest.h>

#include <bit>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "qel/controls/Qel_rasterlab.h"
#include "qel/controls/tests/Pictures.h"
#include "qel/platform/Forms.h"
#include "qel/platform/tests/AppGuard.h"

using namespace qel;
using widgettest::CountColor;

namespace {

// The default dot colours of a new display. The pixel counts below depend on them, so a changed
// default has to be changed here as well.
constexpr TColor kOn = 0x00FF00, kOff = 0x404040;

// The name appears in the timer error checked further down. The first Paint fills the Surface, so
// that tests may read it before they set anything.
std::unique_ptr<TRasterLab> NewDisplay() {
  auto d = std::make_unique<TRasterLab>(nullptr);
  d->SetName("Dots");
  d->Paint();
  return d;
}

// Whether the size x size square at (x, y) is all of one colour, where the
// frame (2 pixels) leaves it uncovered.
bool Square(const TBitmap& b, int x, int y, int size, TColor c) {
  // The square is cut to the area inside the frame: the 3 x 3 dot at (1, 1) is judged by the 2 x 2
  // pixels from (2, 2).
  const TRect r(std::max(x, 2), std::max(y, 2), std::min(x + size, b.Width() - 2), std::min(y + size, b.Height() - 2));
  return CountColor(b, c, r) == static_cast<size_t>(r.Width() * r.Height());
}

// Counts the set bits in the glyphs of all bytes of the text. Going through unsigned char keeps
// codes from 128 up from becoming negative indexes. With dots of 3 x 3 pixels, nine times the
// result is the number of lit pixels, provided no dot is cut by the frame.
int Dots(const TRDCharMatrix& m, const std::string& text) {
  int n = 0;
  for (unsigned char ch : text)
    for (int r = 0; r < m.FontHeight; ++r) n += std::popcount(m.BitData[ch][r]);
  return n;
}

}  // namespace

TEST(RasterLab, BuiltInFontKeepsTheDocumentedGlyphs) {
  auto d = NewDisplay();
  const TRDCharMatrix& m = d->CharMatrix();
  EXPECT_EQ(m.FontWidth, 7);
  EXPECT_EQ(m.FontHeight, 12);
  struct Glyph {
    unsigned char Code;
    int Left, Right;
    uint32_t Rows[12];
  };
  // Rows read as bits: in '0', 28 is columns 2 to 4 and 34 is columns 1 and 5, hence the bounds 1
  // and 5. The single 8 of '.' is column 3, which is both its left and right bound.
  const Glyph glyphs[] = {
      {' ', 0, 6, {0}},
      {'0', 1, 5, {0, 28, 34, 34, 34, 34, 34, 34, 34, 28, 0, 0}},
      {'A', 0, 6, {0, 8, 8, 20, 20, 34, 62, 34, 34, 119, 0, 0}},
      {'.', 3, 3, {0, 0, 0, 0, 0, 0, 0, 0, 0, 8, 0, 0}},
      {'g', 0, 6, {0, 0, 0, 0, 126, 33, 33, 33, 62, 32, 32, 30}},
  };
  for (const Glyph& g : glyphs) {
    EXPECT_EQ(m.LeftMostBit[g.Code], g.Left) << g.Code;
    EXPECT_EQ(m.RightMostBit[g.Code], g.Right) << g.Code;
    for (int r = 0; r < 12; ++r) EXPECT_EQ(m.BitData[g.Code][r], g.Rows[r]) << g.Code << " row " << r;
    // A glyph has room for 32 rows; those below the font's height must stay empty.
    for (int r = 12; r < 32; ++r) EXPECT_EQ(m.BitData[g.Code][r], 0u);
  }
  // control codes below 32 are empty; every other code has its table entry
  for (int c = 0; c < 32; ++c) {
    EXPECT_EQ(m.LeftMostBit[c] + m.RightMostBit[c], 0) << c;
    EXPECT_EQ(m.BitData[c][0] | m.BitData[c][5], 0u) << c;
  }
  for (int c = 33; c < 256; ++c) {
    if (c == 0xA0) continue;  // the no-break space
    EXPECT_GT(Dots(m, std::string(1, static_cast<char>(c))), 0) << c;
  }
  // "default" in any case selects it
  TFont f;
  f.SetName("DeFaUlT");
  const TRDCharMatrix b = d->CreateBitFont(&f);
  EXPECT_EQ(b.BitData['A'], m.BitData['A']);
  // A null font also selects the built-in one.
  EXPECT_EQ(d->CreateBitFont(nullptr).BitData['g'], m.BitData['g']);
}

TEST(RasterLab, DefaultPictureDotsRasterAndGaps) {
  auto d = NewDisplay();
  const TBitmap& s = d->Surface();
  const TRDCharMatrix& m = d->CharMatrix();
  EXPECT_EQ(d->Width(), 400);
  EXPECT_EQ(d->Height(), 68);
  // "Text": every dot of each glyph a 3 x 3 green square at pitch 4 from (1, 1)
  int x = 1, lit = 0;
  for (unsigned char ch : std::string("Text")) {
    // Just the columns between the glyph's own bounds are drawn, so column c lands (c - first)
    // pitches to the right of the character's start.
    const int first = m.LeftMostBit[ch], last = m.RightMostBit[ch];
    for (int r = 0; r < 12; ++r)
      for (int c = first; c <= last; ++c) {
        const bool on = m.BitData[ch][r] >> c & 1;
        // Kept for the last check of the test, where nine pixels per lit dot must account for all
        // the green.
        lit += on;
        EXPECT_TRUE(Square(s, x + (c - first) * 4, 1 + r * 4, 3, on ? kOn : kOff)) << ch << " " << r << "," << c;
      }
    // The glyph's columns at pitch 4, plus one empty column. A glyph using columns 0 to 6, such as
    // 'A', takes 7 * 4 + 4 = 32 pixels.
    x += (last - first + 1) * 4 + 4;
    // the background column after each character, over the whole height
    EXPECT_EQ(CountColor(s, clBlack, Rect(x - 4, 2, x - 1, 66)), 3u * 64) << ch;
  }
  // The length includes the one pixel before the first dot, as x started at 1.
  EXPECT_EQ(d->TextBitLength(), x);
  // unlit dots beyond the text, black lines between them
  EXPECT_TRUE(Square(s, 301, 21, 3, kOff));
  // Dots start at 1 + 4n, so the columns and rows divisible by 4 are the lines between them.
  EXPECT_EQ(s.GetPixel(300, 30), clBlack);
  EXPECT_EQ(s.GetPixel(302, 24), clBlack);
  // rdbmRaster: no background columns; rdbmOff: lit dots on the background only
  d->SetCharBlockMode(rdbmRaster);
  // The gap now holds unlit dots. Of rows 2 to 65, the 16 divisible by 4 stay black, across the
  // gap's 3 columns.
  EXPECT_EQ(CountColor(s, clBlack, Rect(x - 4, 2, x - 1, 66)), 16u * 3);  // only the grid rows
  d->SetCharBlockMode(rdbmOff);
  EXPECT_EQ(CountColor(s, kOff), 0u);
  d->SetPosX(5);  // away from the frame: every dot whole
  d->SetPosY(5);
  EXPECT_EQ(CountColor(s, kOn), 9u * lit);
}

TEST(RasterLab, DotSizesAndSpacings) {
  auto d = NewDisplay();
  d->SetDotSize(1);
  d->SetDotSpacing(0);
  d->SetCharBlockMode(rdbmOff);
  d->SetPosX(5);
  d->SetPosY(5);
  // At size 1 without spacing a dot is a single pixel, so pixels and set bits match one to one.
  EXPECT_EQ(CountColor(d->Surface(), kOn), static_cast<size_t>(Dots(d->CharMatrix(), "Text")));
  d->SetDotSize(40);
  EXPECT_EQ(d->DotSize(), 32);
  d->SetDotSize(-2);
  EXPECT_EQ(d->DotSize(), 1);
  d->SetDotSpacing(5);
  EXPECT_EQ(d->DotSpacing(), 3);
  d->SetDotSpacing(-1);
  EXPECT_EQ(d->DotSpacing(), 0);
  // a wide spacing draws that many background lines between the dots
  d->SetDotSize(3);
  d->SetDotSpacing(3);
  d->SetCharBlockMode(rdbmRaster);
  // Without text the raster alone is left, so no lit dot can fall on the probed pixels.
  d->SetText("");
  const TBitmap& s = d->Surface();
  // pitch 6 from PosY 5: lines at rows 6b + 2 .. 6b + 4, dots at 6b + 5 .. 6b + 7
  for (int y : {3, 4, 8, 9, 10, 14}) EXPECT_EQ(s.GetPixel(103, y), clBlack) << y;
  // Column 103 is 6 * 16 + 7 and lies within a dot, so the row alone decides between dot and line.
  for (int y : {5, 6, 7, 11}) EXPECT_EQ(s.GetPixel(103, y), kOff) << y;
  EXPECT_EQ(s.GetPixel(100, 8), clBlack);  // columns likewise
}

TEST(RasterLab, AutoHeightAndAutoCenter) {
  auto d = NewDisplay();
  d->SetAutoHeight(true);
  // One pixel above the first row plus 12 rows at pitch 4. The engraved frame below raises the
  // leading part to 2.
  EXPECT_EQ(d->Height(), 1 + 4 * 12);
  d->SetDotSize(4);
  EXPECT_EQ(d->Height(), 1 + 5 * 12);
  d->SetFrameStyle(fsEngraved);
  d->SetDotSize(3);
  EXPECT_EQ(d->Height(), 2 + 4 * 12);
  d->SetAutoCenter(true);
  const TRDCharMatrix& m = d->CharMatrix();
  int len = 0;
  // The bounds are inclusive, so a glyph has Right - Left + 1 columns; one more for the gap makes
  // the + 2.
  for (unsigned char ch : std::string("Text")) len += 4 * (m.RightMostBit[ch] - m.LeftMostBit[ch] + 2);
  EXPECT_EQ(d->PosX(), (400 - len) / 2 + 2 + 1);
  d->SetText("A");
  // 'A' takes 7 columns and a gap, 32 pixels, which puts it at 184 + 3 = 187. With fixed cells,
  // below, "AB" takes 64 pixels whatever its glyphs' bounds and starts at 171.
  EXPECT_EQ(d->PosX(), (400 - 4 * 8) / 2 + 3);
  d->SetProportional(false);
  d->SetText("AB");
  EXPECT_EQ(d->PosX(), (400 - 2 * (4 * 7 + 4)) / 2 + 3);
  d->SetAutoCenter(false);
  // Switching centring off gives up the computed position.
  EXPECT_EQ(d->PosX(), 1);
}

TEST(RasterLab, SampledFonts) {
  auto d = NewDisplay();
  d->Font().SetName("DejaVu Sans");
  d->Font().SetSize(9);
  d->Font().SetQuality(fqNonAntialiased);
  const TRDCharMatrix& m = d->CharMatrix();
  // Sizes are checked as ranges, since they come from rendering the font and not from a table.
  EXPECT_GT(m.FontHeight, 8);
  EXPECT_LT(m.FontHeight, 20);
  EXPECT_GT(m.FontWidth, 8);
  EXPECT_EQ(m.LeftMostBit[' '], 0);
  // A blank glyph has no dots to measure, so the space gets half the font's width as its right
  // bound.
  EXPECT_EQ(m.RightMostBit[' '], m.FontWidth / 2);
  for (int c = 0; c < 32; ++c) EXPECT_EQ(m.BitData[c][3], 0u);
  // narrow and wide glyphs, a letter's dots within its bounds
  const int l = m.RightMostBit['l'] - m.LeftMostBit['l'] + 1, w = m.RightMostBit['W'] - m.LeftMostBit['W'] + 1;
  EXPECT_LE(l, 2);
  EXPECT_GE(w, 8);
  for (int r = 0; r < 32; ++r) EXPECT_EQ(m.BitData['W'][r] >> (m.RightMostBit['W'] + 1), 0u);
  // the sampled pixels: a non-antialiased "I" is one column as high as its dots
  TBitmap probe(65, 65);
  // The same letter is drawn directly with the same font, and its inked pixels are counted over 32
  // x 32, the size of a glyph's bit table. Sampling must turn each inked pixel into one dot.
  probe.Canvas().Font().Assign(&d->Font());
  probe.Canvas().Font().SetColor(clBlack);
  probe.Canvas().TextOut(0, 0, "I");
  int inked = 0;
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) inked += probe.GetPixel(x, y) != clWhite;
  EXPECT_EQ(Dots(m, "I"), inked);
  // the display paints with it
  d->SetPosX(5);
  d->SetPosY(5);
  d->SetText("Wl");
  // Position (5, 5) keeps the dots clear of the frame, so each lit one counts in full.
  EXPECT_EQ(CountColor(d->Surface(), kOn), 9u * Dots(m, "Wl"));
  // back to the built-in font
  d->Font().SetName("Default");
  EXPECT_EQ(d->CharMatrix().FontHeight, 12);
}

// The text is read as UTF-8 and mapped to the font's 256 codes. Which glyph was drawn is judged by
// its number of lit pixels, not by its shape.
TEST(RasterLab, CharactersBeyondLatin1AndOtherBytes) {
  auto d = NewDisplay();
  d->SetCharBlockMode(rdbmOff);
  d->SetPosX(5);
  d->SetPosY(5);
  const TRDCharMatrix& m = d->CharMatrix();
  d->SetText("\xE2\x82\xAC");  // the euro sign: code 127's glyph
  EXPECT_EQ(CountColor(d->Surface(), kOn), 9u * Dots(m, "\x7F"));
  d->SetText("\xC3\x9C");  // U+00DC
  EXPECT_EQ(CountColor(d->Surface(), kOn), 9u * Dots(m, "\xDC"));
  d->SetText("\xDC");  // no UTF-8: the Latin-1 byte
  EXPECT_EQ(CountColor(d->Surface(), kOn), 9u * Dots(m, "\xDC"));
}

TEST(RasterLab, SettersClampAndPaint) {
  auto d = NewDisplay();
  d->SetScrollInterval(5);
  EXPECT_EQ(d->ScrollInterval(), 10);
  d->SetScrollIncrement(0);
  EXPECT_EQ(d->ScrollIncrement(), 1);
  // The sign is dropped, since the direction comes from the scroll mode. The smallest int has no
  // positive counterpart and becomes the largest int.
  d->SetScrollIncrement(-3);
  EXPECT_EQ(d->ScrollIncrement(), 3);
  d->SetScrollIncrement(-2147483647 - 1);
  EXPECT_EQ(d->ScrollIncrement(), 2147483647);
  // Four setter calls but three paints: the second clRed changes nothing and is skipped.
  const int64_t paints = d->PaintCount();
  d->SetColorDotOn(clRed);
  d->SetColorDotOn(clRed);
  d->SetPosY(3);
  d->SetScrollLoop(true);  // paints even unchanged
  EXPECT_EQ(d->PaintCount(), paints + 3);
  EXPECT_GT(CountColor(d->Surface(), clRed), 0u);
}

TEST(RasterLab, FrameStyles) {
  auto d = NewDisplay();
  // Unlit dots and background share one colour and the unlit dots are off, so another colour at a
  // probed edge pixel comes from the frame.
  d->SetColorDotOff(0x00FFFF);
  d->SetCharBlockMode(rdbmOff);
  d->SetColorLabBakG(0x00FFFF);
  const TBitmap& s = d->Surface();
  const int W = 400, H = 68;
  struct Probe {
    TFrameStyle Style;
    TColor Left, Left1, Right, Right1, Bottom;  // at (0, 30), (1, 30), (W-1, 30), (W-2, 30), (100, H-1)
  };
  // Reading Left against Left1 gives the frame's thickness: fsSimple is one pixel wide, so the
  // second pixel is background, while the styles after it use both.
  const Probe probes[] = {
      {fsNone, 0x00FFFF, 0x00FFFF, 0x00FFFF, 0x00FFFF, 0x00FFFF},
      {fsSimple, 0x808080, 0x00FFFF, 0x808080, 0x00FFFF, 0x808080},
      {fsLowered, 0x808080, clBlack, clWhite, 0x808080, clWhite},
      {fsRaised, 0x808080, clWhite, clBlack, 0x808080, clBlack},
      {fsEmbossed, clWhite, 0x808080, 0x808080, clWhite, 0x808080},
      {fsEngraved, 0x808080, clWhite, clWhite, 0x808080, clWhite},
  };
  for (const Probe& p : probes) {
    d->SetFrameStyle(p.Style);
    EXPECT_EQ(s.GetPixel(0, 30), p.Left) << p.Style;
    EXPECT_EQ(s.GetPixel(1, 30), p.Left1) << p.Style;
    EXPECT_EQ(s.GetPixel(W - 1, 30), p.Right) << p.Style;
    EXPECT_EQ(s.GetPixel(W - 2, 30), p.Right1) << p.Style;
    EXPECT_EQ(s.GetPixel(100, H - 1), p.Bottom) << p.Style;
  }
  d->SetColorScheme(csSystem);
  d->SetFrameStyle(fsSimple);
  EXPECT_EQ(s.GetPixel(0, 30), ColorToRGB(clBtnShadow));
}

TEST(RasterLab, ScrollingRightLoopsOnTheVirtualClock) {
  TAppGuard app;
  auto d = NewDisplay();
  d->SetScrollIncrement(50);
  int ticks = 0, restarts = 0;
  d->OnScrollTimer = [&](TObject*) { ++ticks; };
  d->OnScrollLoopRestart = [&](TObject*) { ++restarts; };
  d->SetScrollMode(rdsmRight);
  EXPECT_EQ(Application().TimerCount(), 1);
  const int len = d->TextBitLength();
  TBitmap before;
  // A copy is needed, because the next scroll step paints over the Surface.
  before.CopyFrom(d->Surface());
  // One step per 100 ms: nothing at 99, the first step at 100.
  Application().AdvanceClock(99);
  EXPECT_EQ(ticks, 0);
  Application().AdvanceClock(1);
  EXPECT_EQ(ticks, 1);
  EXPECT_EQ(d->ScrollPosX(), 50);
  // text, raster and gaps all moved 50 pixels on
  for (int y = 2; y < 66; ++y)
    for (int x = 52; x < 398; ++x) ASSERT_EQ(d->Surface().GetPixel(x, y), before.GetPixel(x - 50, y)) << x << "," << y;
  Application().AdvanceClock(800);  // 450 > 400: back to -(text length)
  EXPECT_EQ(ticks, 9);
  EXPECT_EQ(restarts, 1);
  EXPECT_EQ(d->ScrollPosX(), -len);
  // the next pass: from -len past 400
  const int steps = (400 + len) / 50 + 1;
  // The step count is the smallest that takes the text strictly past 400, as reaching 400 exactly
  // does not restart it: the eighth step above stood at 400 and the ninth restarted.
  Application().AdvanceClock(100 * steps);
  EXPECT_EQ(restarts, 2);
  // off: back at PosX, the timer gone
  d->SetScrollMode(rdsmOff);
  EXPECT_EQ(d->ScrollPosX(), 0);
  EXPECT_EQ(Application().TimerCount(), 0);
  Application().AdvanceClock(1000);
  // The 1000 ms after switching off add no ticks.
  EXPECT_EQ(ticks, 9 + steps);
}

TEST(RasterLab, TheOtherScrollModes) {
  TAppGuard app;
  struct Case {
    TRDScrollMode Mode;
    bool Loop;
    int Ticks;
    int X, Y;  // the offsets after Ticks steps of 30 pixels
    int Restarts;
  };
  // "AB" in cells: 65 pixels long, 48 high; the control 400 x 68
  const Case cases[] = {
      {rdsmLeft, true, 2, -60, 0, 0},   {rdsmLeft, true, 3, 400, 0, 1},  // -90 < -65: in from the right
      {rdsmDown, true, 2, 0, 60, 0},    {rdsmDown, true, 3, 0, -48, 1},  // 90 > 68: in from the top
      {rdsmUp, true, 1, 0, -30, 0},     {rdsmUp, true, 2, 0, 68, 1},     // -60 < -48: in from the bottom
      {rdsmLeft, false, 40, -1200, 0, 0}, {rdsmDown, false, 40, 0, 1200, 0},
  };
  // A new display per case starts at offset 0, and the old one takes its timer along when it goes.
  // With Loop off, the offset runs on past the edge: 40 steps of 30 give 1200 and no restart.
  for (const Case& c : cases) {
    auto d = NewDisplay();
    d->SetText("AB");
    d->SetProportional(false);
    // Fixed cells give 1 + 2 * (7 * 4 + 4) = 65. It is asserted because the restart points in the
    // table are worked out from it.
    ASSERT_EQ(d->TextBitLength(), 65);
    d->SetScrollIncrement(30);
    d->SetScrollLoop(c.Loop);
    int restarts = 0;
    d->OnScrollLoopRestart = [&](TObject*) { ++restarts; };
    d->SetScrollMode(c.Mode);
    Application().AdvanceClock(100 * c.Ticks);
    EXPECT_EQ(d->ScrollPosX(), c.X) << c.Mode << " " << c.Ticks;
    EXPECT_EQ(d->ScrollPosY(), c.Y) << c.Mode << " " << c.Ticks;
    EXPECT_EQ(restarts, c.Restarts) << c.Mode << " " << c.Ticks;
  }
}

TEST(RasterLab, TimerFailuresAndExceptions) {
  TAppGuard app;
  auto d = NewDisplay();
  Application().SetTimerLimit(0);
  try {
    d->SetScrollMode(rdsmLeft);
    FAIL();
  } catch (const EQELRasterLabError& e) {
    EXPECT_STREQ(e.what(), "Component \"Dots\": no timer available");
  }
  // The mode is kept although starting its timer failed, so it has to be set to rdsmOff before a
  // later attempt.
  EXPECT_EQ(d->ScrollMode(), rdsmLeft);
  EXPECT_EQ(Application().TimerCount(), 0);
  // -1 lifts the limit again.
  Application().SetTimerLimit(-1);
  d->SetScrollMode(rdsmOff);
  // an exception in a step goes to the application; the timer runs on
  std::vector<std::string> caught;
  Application().OnException = [&](TObject*, const std::exception& e) { caught.push_back(e.what()); };
  int ticks = 0;
  d->OnScrollTimer = [&](TObject*) {
    if (++ticks == 2) throw std::runtime_error("tick 2");
  };
  d->SetScrollMode(rdsmDown);
  Application().AdvanceClock(500);
  // All five steps arrive although the second one threw, and the handler sees that one exception.
  EXPECT_EQ(ticks, 5);
  EXPECT_EQ(caught, std::vector<std::string>{"tick 2"});
  // while designing, a mode starts no timer
  auto e = NewDisplay();
  e->SetDesigning(true);
  e->SetScrollMode(rdsmRight);
  EXPECT_EQ(Application().TimerCount(), 1);  // d's only
  // a deleted display takes its timer along
  d.reset();
  EXPECT_EQ(Application().TimerCount(), 0);
}

TEST(RasterLab, AssignCopiesTextAndLook) {
  auto a = NewDisplay();
  // The copied properties get values other than their defaults, so equality below can't come from
  // two untouched displays.
  a->SetText("abc");
  a->SetFrameStyle(fsRaised);
  a->SetColorDotOn(clRed);
  a->SetColorDotOff(clGray);
  a->SetColorLabBakG(clNavy);
  a->SetColorScheme(csSystem);
  a->SetDotSize(5);
  auto b = NewDisplay();
  b->Assign(a.get());
  EXPECT_EQ(b->Text(), "abc");
  EXPECT_EQ(b->FrameStyle(), fsRaised);
  EXPECT_EQ(b->ColorDotOn(), clRed);
  EXPECT_EQ(b->ColorDotOff(), clGray);
  EXPECT_EQ(b->ColorLabBakG(), clNavy);
  EXPECT_EQ(b->ColorScheme(), csSystem);
  EXPECT_EQ(b->DotSize(), 3);  // not copied
  // A font is not a source that a display can copy from, and the failed assignment is reported by
  // an exception.
  TFont f;
  EXPECT_THROW(b->Assign(&f), EConvertError);
}

TEST(RasterLab, BadInputKeepsTheDisplayPainting) {
  auto d = NewDisplay();
  d->SetText(std::string(200000, 'W'));
  // Four pixels is the width of a single dot column, a lower bound that holds for any glyph with
  // at least one.
  EXPECT_GT(d->TextBitLength(), 200000 * 4);
  d->SetText("");
  // Empty text still has the one leading pixel.
  EXPECT_EQ(d->TextBitLength(), 1);
  // Positions at both ends of the int range, then a control a million pixels wide and one without
  // area. The calls have to return; no pixels are compared.
  d->SetPosX(2147483647);
  d->SetPosY(-2147483647 - 1);
  d->SetText("x");
  d->SetPosX(-2147483647 - 1);
  d->SetBounds(0, 0, 1000000, 30);
  d->SetAutoCenter(true);
  d->Paint();
  d->SetBounds(0, 0, 0, 0);
  d->Paint();
  // A font with a negative width, more rows than the 32 a glyph can hold, and a left bound beyond
  // the right one. Fixed cells and automatic height make the display work with these sizes as
  // well.
  TRDCharMatrix junk;
  junk.FontWidth = -5;
  junk.FontHeight = 1000;
  junk.LeftMostBit['x'] = 200;
  junk.RightMostBit['x'] = 3;
  junk.BitData['x'].fill(0xFFFFFFFF);
  d->SetBounds(0, 0, 400, 68);
  d->SetCharMatrix(junk);
  d->SetProportional(false);
  d->SetAutoHeight(true);
  d->Paint();
}

TEST(RasterLab, GoldenPicture) {
  auto d = NewDisplay();
  d->SetBounds(0, 0, 260, 44);
  d->SetDotSize(2);
  d->SetPosX(4);
  // The literal is split after the degree sign because C is a hex digit: written in one piece, it
  // would be read as part of the \xB0 escape.
  d->SetText("Qel 23.5\xC2\xB0" "C g");
  d->SetColorDotOn(0x30C0FF);
  d->SetColorDotOff(0x202830);
  // At pitch 3 the 12 rows end by row 39, inside the 44 pixel high control, so the whole text is
  // in the picture.
  d->SetPosY(3);
  widgettest::ExpectGolden(d->Surface(), "rasterlab.png");
}
