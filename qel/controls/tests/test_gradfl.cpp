/*
 * Checks how a gradient control splits a bitmap into colour bands, flips its two end colours, and
 * draws a frame and grid over them. Most tests set properties, draw into a bitmap of their own and
 * read single pixels back; one takes its expected bands from a text file, and the last also
 * compares a whole picture with a stored one. Each test creates its TAppGuard before the control,
 * so the control is destroyed first.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "qel/controls/Qel_gradfl.h"
#include "qel/controls/tests/Pictures.h"
#include "qel/platform/System.h"
#include "qel/platform/tests/AppGuard.h"

using namespace qel;

namespace {

// The colour of band i as painted: the pixel in the middle of its rectangle.
TColor BandColor(const TBitmap& b, const TRect& r) { return b.GetPixel((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2); }

}  // namespace

TEST(GradFill, Defaults) {
  TAppGuard app;
  TGradFill g(nullptr);
  EXPECT_EQ(g.Width(), 121);
  EXPECT_EQ(g.Height(), 121);
  EXPECT_EQ(g.NrColors(), 16);
  EXPECT_EQ(g.FillType(), gtHoriz);
  EXPECT_EQ(g.ColorFirst(), clMaroon);
  EXPECT_EQ(g.ColorLast(), clYellow);
  EXPECT_EQ(g.GridColor(), clNavy);
  EXPECT_EQ(g.GridMode(), gmNone);
  EXPECT_EQ(g.FrameStyle(), fsNone);
  EXPECT_FALSE(g.ColorFlipped());
}

// Every band's rectangle and colour against Python's integer arithmetic.
TEST(GradFill, BandsMatchExactIntegerArithmetic) {
  TAppGuard app;
  std::ifstream in(std::string(QEL_TEST_DATA_DIR) + "/gradient_bands.txt");
  ASSERT_TRUE(in);
  std::string line;
  TGradFill g(nullptr);
  std::unique_ptr<TBitmap> bmp;
  int cases = 0, band = 0;
  std::string what;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream ls(line);
    // A case line sets up the control and draws; the band lines after it are checked against that
    // bitmap. The file must start with a case, because bmp is null until then.
    if (line.rfind("case", 0) == 0) {
      std::string tag;
      int kind, n, w, h, r1, g1, b1, r2, g2, b2;
      ls >> tag >> kind >> n >> w >> h >> r1 >> g1 >> b1 >> r2 >> g2 >> b2;
      g.SetFillType(static_cast<TGradType>(kind));
      g.SetNrColors(n);
      g.SetColorFirst(RGBToColor(r1, g1, b1));
      g.SetColorLast(RGBToColor(r2, g2, b2));
      bmp = std::make_unique<TBitmap>(w, h);
      g.DrawGradient(*bmp);
      what = line;
      band = 0;
      ++cases;
      continue;
    }
    int l, t, r, b, cr, cg, cb;
    ls >> l >> t >> r >> b >> cr >> cg >> cb;
    SCOPED_TRACE(what + " band " + std::to_string(band++));
    // The trace above has already counted this band, so later band numbers still match the file.
    // Without the skip, r - 1 or b - 1 would fall outside the band.
    if (r <= l || b <= t) continue;  // an empty band of a thin bitmap
    const TColor want = RGBToColor(cr, cg, cb);
    // The corners of the band and the pixels just outside it.
    EXPECT_EQ(bmp->GetPixel(l, t), want);
    EXPECT_EQ(bmp->GetPixel(r - 1, b - 1), want);
    EXPECT_EQ(BandColor(*bmp, TRect(l, t, r, b)), want);
  }
  // Without this count, a data file holding no cases would pass with nothing checked.
  EXPECT_EQ(cases, 9);
}

TEST(GradFill, EdgeCasesOfTheBands) {
  TAppGuard app;
  TGradFill g(nullptr);
  TBitmap b(40, 40);
  // NrColors 0 is one band of ColorFirst; 300 is 255.
  g.SetNrColors(0);
  EXPECT_EQ(g.NrColors(), 1);
  g.DrawGradient(b);
  EXPECT_EQ(widgettest::CountColor(b, clMaroon), 1600u);
  g.SetNrColors(300);
  EXPECT_EQ(g.NrColors(), 255);
  // Two bands black to white: black over $808080 (127.5 rounded up).
  g.SetNrColors(2);
  g.SetColorFirst(clBlack);
  g.SetColorLast(clWhite);
  g.DrawGradient(b);
  EXPECT_EQ(b.GetPixel(5, 5), clBlack);
  // Band 1 of 2 stands half way to ColorLast, so white itself does not appear.
  EXPECT_EQ(b.GetPixel(5, 35), TColor(0x808080));
  // Mid bands: 16 rise over bands 0..8, 9..15 fall from 6/8; 15 symmetric around 7.
  g.SetFillType(gtMidBandVert);
  g.SetColorFirst(clBlack);
  g.SetColorLast(RGBToColor(240, 0, 0));
  TBitmap wide(160, 4);
  g.SetNrColors(16);
  g.DrawGradient(wide);
  for (int i = 0; i < 16; ++i) {
    // One step is 240 / 8 = 30. Band 8 peaks at 240 and band 9 drops straight to 6 * 30 = 180, so
    // 210 occurs only on the rising side, in band 7.
    const int step = i <= 8 ? i : 15 - i;
    EXPECT_EQ(wide.GetPixel(i * 10 + 5, 1), RGBToColor(static_cast<uint8_t>(30 * step), 0, 0)) << i;
  }
  TBitmap wide15(150, 4);
  g.SetNrColors(15);
  g.DrawGradient(wide15);
  for (int i = 0; i < 15; ++i) EXPECT_EQ(wide15.GetPixel(i * 10 + 5, 1), wide15.GetPixel((14 - i) * 10 + 5, 1)) << i;
  EXPECT_EQ(wide15.GetPixel(75, 1), RGBToColor(240, 0, 0));
}

TEST(GradFill, FlippingSwapsTheShownColours) {
  TAppGuard app;
  TGradFill g(nullptr);
  g.SetColorFlipped(true);
  EXPECT_EQ(g.ColorFirst(), clYellow);
  EXPECT_EQ(g.ColorLast(), clMaroon);
  g.SetColorFirst(clGreen);  // while flipped: the unflipped last colour
  g.SetColorFlipped(false);
  EXPECT_EQ(g.ColorFirst(), clMaroon);
  EXPECT_EQ(g.ColorLast(), clGreen);
  g.SetColorLast(clBlue);
  g.SetColorFlipped(true);
  EXPECT_EQ(g.ColorFirst(), clBlue);
  EXPECT_EQ(g.ColorLast(), clMaroon);
  // Setters invalidate every time, FillType only on a change.
  const int64_t before = g.InvalidateCount();
  g.SetNrColors(g.NrColors());
  g.SetFillType(g.FillType());
  EXPECT_EQ(g.InvalidateCount(), before + 1);
}

TEST(GradFill, FrameUsesTheControlsSize) {
  TAppGuard app;
  TGradFill g(nullptr);
  g.SetBounds(0, 0, 30, 20);
  g.SetFrameStyle(fsSimple);
  // With both ends white the gradient holds no black, so the black pixels below can only come from
  // the frame.
  g.SetColorFirst(clWhite);
  g.SetColorLast(clWhite);
  TBitmap big(60, 50);
  g.DrawGradient(big);
  // The frame follows the 30 x 20 control, not the 60 x 50 bitmap: its right column is 29 and its
  // bottom row 19.
  EXPECT_EQ(big.GetPixel(0, 10), clBlack);
  EXPECT_EQ(big.GetPixel(29, 10), clBlack);
  EXPECT_EQ(big.GetPixel(10, 19), clBlack);
  EXPECT_EQ(big.GetPixel(45, 40), clWhite);  // filled beyond the frame
}

TEST(GradFill, PaintedPicture) {
  TAppGuard app;
  TGradFill g(nullptr);
  g.SetBounds(0, 0, 90, 60);
  int paints = 0;
  g.OnPaint = [&](TObject*) { ++paints; };
  g.SetFillType(gtMidBandHoriz);
  g.SetNrColors(9);
  g.SetFrameStyle(fsLowered);
  g.SetGridMode(gmBoth);
  g.SetGridColor(clNavy);
  TBitmap shot(90, 60);
  g.PaintTo(shot);
  EXPECT_EQ(paints, 1);
  // MulDiv(3, 60, 9) is 20, the row where band 3 starts.
  EXPECT_EQ(shot.GetPixel(45, MulDiv(3, 60, 9)), clNavy);  // a grid line on a band border
  EXPECT_EQ(shot.GetPixel(MulDiv(2, 90, 9), 20), clNavy);
  widgettest::ExpectGolden(shot, "gradfill.png");
}
