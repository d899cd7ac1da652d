#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "qel/controls/Qel_sevenseg.h"
#include "qel/controls/detail/Resources.h"
#include "qel/controls/tests/Pictures.h"
#include "qel/platform/Forms.h"
#include "qel/platform/tests/AppGuard.h"

using namespace qel;
using widgettest::CountColor;

namespace {

// The glyph of one character as the layout tables describe it, composed
// here from the resources on its own: segments on white by AND, the
// background filled from (1, 1), scaled by area averages into w x h.
std::unique_ptr<TBitmap> ReferenceGlyph(const char* Segments, bool Point, TColor Lit, TColor Back, int w, int h) {
  auto load = [Lit](const char* name, std::initializer_list<TPoint> seeds) {
    auto b = std::make_unique<TBitmap>();
    b->LoadFromResourceName(widget::HInstance(), name);
    b->SetPixelFormat(pf32bit);
    b->Canvas().Brush().SetColor(Lit);
    for (TPoint p : seeds) b->Canvas().FloodFill(p.X, p.Y, clBlack, fsSurface);
    return b;
  };
  const auto horz = load("SEGHORZ", {{100, 19}}), vert = load("SEGVERT", {{34, 95}}), dot = load("SEGDOT", {{19, 19}});
  const TPoint at[7] = {{94, 0}, {37, 23}, {244, 23}, {57, 197}, {0, 220}, {207, 220}, {20, 394}};
  TBitmap master(312, 432);
  TCanvas& c = master.Canvas();
  c.Brush().SetColor(clWhite);
  c.FillRect(Rect(0, 0, 312, 432));
  c.SetCopyMode(cmSrcAnd);
  for (const char* s = Segments; *s; ++s) {
    const int k = *s - '1';
    c.Draw(at[k].X, at[k].Y, k == 0 || k == 3 || k == 6 ? *horz : *vert);
  }
  if (Point) c.Draw(269, 394, *dot);
  c.Brush().SetColor(Back);
  c.FloodFill(1, 1, clWhite, fsSurface);
  auto out = std::make_unique<TBitmap>(w, h);
  out->Canvas().SetStretchBltMode(smHalftone);
  out->Canvas().StretchDraw(Rect(0, 0, w, h), master);
  return out;
}

bool SameArea(const TBitmap& a, TRect ra, const TBitmap& b, TRect rb) {
  for (int y = 0; y < ra.Height(); ++y)
    for (int x = 0; x < ra.Width(); ++x)
      if (a.GetPixel(ra.Left + x, ra.Top + y) != b.GetPixel(rb.Left + x, rb.Top + y)) return false;
  return true;
}

// Digit position j of the display shows cache cell k (1-based; 0: nothing),
// with its point lit or dark.
void ExpectDigit(const TSevenSeg& d, int j, int k, bool Point) {
  const TBitmap& s = d.Surface();
  const TBitmap& cache = d.GlyphCache();
  const int m = d.Margin(), dw = (d.Width() - 2 * m) / d.NumDigits() - d.InterDigDist(), ch = d.Height() - 2 * m;
  const int x0 = m + (dw + d.InterDigDist()) * j;
  const int px = 5 * dw / 6, py = 5 * ch / 6;
  for (int y = 0; y < ch; ++y)
    for (int x = 0; x < dw; ++x) {
      const bool inPoint = x >= px && y >= py;
      TColor want = d.ColorBackGnd();
      if (Point && inPoint)
        want = cache.GetPixel(20 * dw + x, y);
      else if (k > 0)
        want = cache.GetPixel((k - 1) * dw + x, y);
      ASSERT_EQ(s.GetPixel(x0 + x, m + y), want) << "digit " << j << " at " << x << "," << y;
    }
}

}  // namespace

TEST(SevenSeg, DefaultsAndTheGlyphCache) {
  TSevenSeg d(nullptr);
  EXPECT_EQ(d.Width(), 216);
  EXPECT_EQ(d.Height(), 76);
  EXPECT_EQ(d.Caption(), "8.8.8.8.");
  EXPECT_EQ(d.NumDigits(), 4);
  EXPECT_EQ(d.ColorBackGnd(), 0x333333u);
  // dw = (216 - 16) div 4 - 2 = 48; 21 cells of 48 x 60
  EXPECT_EQ(d.GlyphCache().Width(), 1008);
  EXPECT_EQ(d.GlyphCache().Height(), 60);
  // cells against glyphs composed independently from the layout tables
  struct Cell {
    int K;
    const char* Segments;
    bool Point;
  };
  const Cell cells[] = {{1, "123567", false}, {2, "36", false},     {9, "1234567", false}, {11, "4", false},
                        {15, "123456", false}, {17, "1257", false}, {20, "1245", false},   {21, "", true}};
  for (const Cell& c : cells) {
    const auto ref = ReferenceGlyph(c.Segments, c.Point, clRed, 0x333333, 48, 60);
    EXPECT_TRUE(SameArea(d.GlyphCache(), Rect((c.K - 1) * 48, 0, c.K * 48, 60), *ref, Rect(0, 0, 48, 60))) << c.K;
  }
  // '+', ':' and the degree sign light no segment but have ink of their own
  for (int k : {12, 13, 14})
    EXPECT_GT(CountColor(d.GlyphCache(), clRed, Rect((k - 1) * 48, 0, k * 48, 60)), 20u) << k;
}

TEST(SevenSeg, CaptionWalk) {
  TSevenSeg d(nullptr);
  d.Paint();
  for (int j = 0; j < 4; ++j) ExpectDigit(d, j, 9, true);  // "8.8.8.8."
  struct Case {
    const char* Caption;
    int Digits;
    int Cells[4];
    bool Points[4];
  };
  const Case cases[] = {
      {"-12.5", 4, {11, 2, 3, 6}, {false, false, true, false}},
      {"1.5", 2, {2, 6}, {true, false}},
      {"1.5", 1, {2}, {true}},  // nothing beyond the last position
      {".5", 2, {0, 6}, {true, false}},
      {"a,f", 2, {15, 20}, {true, false}},
      {"g 3", 3, {0, 0, 4}, {false, false, false}},
      {"12:3\xC2\xB0", 4, {2, 3, 13, 4}, {false, false, false, false}},
      {"+E..", 3, {12, 19, 0}, {false, true, true}},
  };
  for (const Case& c : cases) {
    d.SetNumDigits(c.Digits);
    d.SetCaption(c.Caption);
    for (int j = 0; j < c.Digits; ++j) ExpectDigit(d, j, c.Cells[j], c.Points[j]);
  }
  // an empty caption shows the background
  d.SetCaption("");
  ExpectDigit(d, 0, 0, false);
}

TEST(SevenSeg, ColoursFrameAndSetters) {
  TAppGuard app;
  TSevenSeg d(nullptr);
  d.SetColorText(clWhite);  // drawn as $FEFEFE, apart from the white of the pictures
  EXPECT_GT(CountColor(d.GlyphCache(), 0xFEFEFE), 100u);
  EXPECT_EQ(CountColor(d.GlyphCache(), 0xFFFFFF), 0u);
  d.SetColorBackGnd(0x102030);
  EXPECT_EQ(d.GlyphCache().GetPixel(0, 0), 0x102030u);
  EXPECT_EQ(d.Surface().GetPixel(4, 4), 0x102030u);
  // the lowered frame around the whole control
  const TBitmap& s = d.Surface();
  EXPECT_EQ(s.GetPixel(0, 30), 0x808080u);
  EXPECT_EQ(s.GetPixel(215, 30), 0xFFFFFFu);
  EXPECT_EQ(s.GetPixel(1, 30), 0x000000u);
  EXPECT_EQ(s.GetPixel(214, 30), 0xC0C0C0u);
  const int64_t paints = d.PaintCount();
  d.SetFrameStyle(fsNone);  // invalidates only
  EXPECT_EQ(d.PaintCount(), paints);
  EXPECT_TRUE(d.PaintPending());
  d.Paint();
  EXPECT_EQ(s.GetPixel(0, 30), 0x102030u);
  // limits
  d.SetMargin(100);
  EXPECT_EQ(d.Margin(), 37);
  d.SetNumDigits(0);
  d.SetNumDigits(40);
  EXPECT_EQ(d.NumDigits(), 4);
  d.SetInterDigDist(300);
  EXPECT_EQ(d.InterDigDist(), 255);
  // too small for any digit: background and frame only
  EXPECT_EQ(d.GlyphCache().Width(), 0);
  d.SetFrameStyle(fsSimple);
  d.Paint();
  EXPECT_EQ(CountColor(s, 0x102030) + CountColor(s, clBlack), size_t{216} * 76);
}

TEST(SevenSeg, ResizeRebuildsAndKeepsTheUsersHandler) {
  TSevenSeg d(nullptr);
  int resized = 0;
  d.OnResize = [&](TObject*) { ++resized; };
  d.SetBounds(0, 0, 100, 40);
  EXPECT_EQ(resized, 1);
  // dw = (100 - 16) div 4 - 2 = 19, cells 24 high
  EXPECT_EQ(d.GlyphCache().Width(), 21 * 19);
  EXPECT_EQ(d.GlyphCache().Height(), 24);
  ExpectDigit(d, 3, 9, true);
  d.SetBounds(5, 5, 100, 40);  // a move keeps the cache
  EXPECT_EQ(resized, 1);
}

TEST(SevenSeg, AssignCopiesSettingsAndPictures) {
  TSevenSeg a(nullptr);
  a.SetColorText(clLime);
  a.SetCaption("12");
  a.SetNumDigits(2);
  a.SetMargin(4);
  a.SetInterDigDist(6);
  a.SetFrameStyle(fsRaised);
  a.SetColorScheme(csSystem);
  TSevenSeg b(nullptr);
  b.Assign(&a);
  EXPECT_EQ(b.ColorText(), clLime);
  EXPECT_EQ(b.Caption(), "12");
  EXPECT_EQ(b.NumDigits(), 2);
  EXPECT_EQ(b.Margin(), 4);
  EXPECT_EQ(b.InterDigDist(), 6);
  EXPECT_EQ(b.FrameStyle(), fsRaised);
  EXPECT_EQ(b.ColorScheme(), csSystem);
  EXPECT_TRUE(SameArea(a.GlyphCache(), Rect(0, 0, a.GlyphCache().Width(), 68), b.GlyphCache(),
                       Rect(0, 0, a.GlyphCache().Width(), 68)));
  b.Paint();
  ExpectDigit(b, 1, 3, false);
  // a display of another size builds its own cache from the copied settings
  TSevenSeg c(nullptr);
  c.SetBounds(0, 0, 120, 50);
  c.Assign(&a);
  EXPECT_EQ(c.GlyphCache().Height(), 42);
  EXPECT_EQ(c.GlyphCache().Width(), 21 * ((120 - 8) / 2 - 6));
  c.Paint();
  ExpectDigit(c, 0, 2, false);
  TFont f;
  EXPECT_THROW(c.Assign(&f), EConvertError);
}

TEST(SevenSeg, HugeAndOddSizesKeepTheCacheBounded) {
  TSevenSeg d(nullptr);
  d.SetNumDigits(1);
  d.SetBounds(0, 0, 1200, 1600);
  const TBitmap& cache = d.GlyphCache();
  EXPECT_LE(int64_t{cache.Width()} * cache.Height(), int64_t{1} << 22);
  EXPECT_EQ(cache.Width() % 21, 0);
  // the stretched cells still show the digit: red in the middle of segment 4
  d.SetCaption("8");
  const int m = d.Margin(), dw = 1200 - 2 * m - 2, ch = 1600 - 2 * m;
  EXPECT_EQ(d.Surface().GetPixel(m + dw * 180 / 312, m + ch * 216 / 432), clRed);
  TSevenSeg e(nullptr);
  e.SetMargin(-2147483647);
  e.SetInterDigDist(-2147483647);
  e.Paint();
  e.SetBounds(0, 0, 1, 1);
  e.SetBounds(0, 0, 0, 0);
  e.Paint();
}

TEST(SevenSeg, GoldenPicture) {
  TSevenSeg d(nullptr);
  d.SetBounds(0, 0, 180, 56);
  d.SetNumDigits(6);
  d.SetMargin(6);
  d.SetCaption("-1.25E:");
  d.SetColorText(0x00E0FF);
  d.SetColorBackGnd(0x202020);
  widgettest::ExpectGolden(d.Surface(), "sevenseg.png");
}
