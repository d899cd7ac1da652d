// Painting the chart: image sizes, caption, grid, labels, drawing order,
// crosshair refreshes, axis zones, background image and areas, and a golden
// picture.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>

#include "qel/charts/Qel_rchart.h"
#include "qel/charts/tests/Golden.h"
#include "qel/platform/CanvasRecorder.h"
#include "qel/platform/tests/AppGuard.h"
#include "qel/platform/tests/PixelSet.h"

using namespace qel;
using enum TrcItem;

namespace {

// A null owner leaves the unique_ptr as the sole owner. Painting is switched on here because a new
// chart starts with it suppressed; from then on property setters can repaint, which matters to
// tests that count drawing calls.
std::unique_ptr<TCustomRChart> MakeChart() {
  auto c = std::make_unique<TCustomRChart>(nullptr);
  c->SetSuppressPaint(false);
  return c;
}

// Calls made while painting the plot image (grid, items, labels, frame).
std::vector<TCanvasRecord> PlotCalls(TCustomRChart& c, TCanvasOp Op) {
  // The plot image is drawn straight onto a recorded canvas instead of through Paint, so
  // AdjustScaling has to run first to bring the scales up to date. The bitmap has the full control
  // size, which is always enough for the smaller plot.
  TBitmap b(c.Width(), c.Height());
  TCanvasRecorder rec(b.Canvas());
  c.AdjustScaling();
  c.ConstructDataBmpCanvas(b.Canvas(), 0, 0, false, 0);
  std::vector<TCanvasRecord> out;
  // The recorder hands out pointers and dies with this function, so the records are copied by
  // value.
  for (const auto* r : rec.Calls(Op)) out.push_back(*r);
  return out;
}

// The x positions of the vertical grid lines (LineTo calls from top to bottom).
std::vector<int32_t> VerticalGridX(TCustomRChart& c) {
  std::vector<int32_t> xs;
  // A line is vertical when both its ends share one x. Horizontal grid lines are dropped, and
  // lines that land on the same pixel column are kept as separate entries.
  for (const auto& r : PlotCalls(c, TCanvasOp::LineTo))
    if (r.Points[0].X == r.Points[1].X) xs.push_back(r.Points[0].X);
  return xs;
}

std::vector<int32_t> Mapped(TCustomRChart& c, std::initializer_list<double> values) {
  std::vector<int32_t> xs;
  for (const double v : values) {
    int32_t x, y;
    // R2M yields chart coordinates, while the recorded calls are relative to the plot image, whose
    // origin is the left margin. With a margin of 50, a chart x of 102 becomes 52. The y value of
    // 1 is arbitrary, since only x is kept.
    c.R2M(1, v, 1, x, y);
    xs.push_back(x - c.MarginLeft());
  }
  return xs;
}

}  // namespace

TEST(RChartPaint, PlotImageSizeAndPlace) {
  TAppGuard app;
  auto c = MakeChart();
  c->SetChartColor(clYellow);
  c->SetWindColor(clWhite);
  c->Paint();
  // The plot includes both frame edges: columns 50 to 260 make 211 pixels, rows 20 to 160 make
  // 141.
  EXPECT_EQ(c->PlotBitmap().Width(), 211);
  EXPECT_EQ(c->PlotBitmap().Height(), 141);
  EXPECT_EQ(c->ChartBitmap().GetPixel(51, 21), clYellow);  // inside the frame at (50, 20)
  EXPECT_EQ(c->ChartBitmap().GetPixel(50, 21), clBlack);   // the frame
  EXPECT_EQ(c->ChartBitmap().GetPixel(49, 21), clWhite);
  c->SetShadowWidth(5);
  c->Paint();
  // The shadow takes its 5 pixels from the plot, so 211 x 141 shrinks to 206 x 136. In the 280 x
  // 200 chart the band then covers the last five columns and rows, which is where the pixel (278,
  // 197) lies.
  EXPECT_EQ(c->PlotBitmap().Width(), 206);
  EXPECT_EQ(c->PlotBitmap().Height(), 136);
  EXPECT_EQ(c->ChartBitmap().GetPixel(278, 197), ColorToRGB(c->ShadowColor()));
}

TEST(RChartPaint, CaptionIsShortenedToItsShare) {
  TAppGuard app;
  auto c = MakeChart();
  const std::string caption = "abcdefghijklmnopqrstuvwxyz0123456789ABCD";
  ASSERT_EQ(caption.size(), 40u);
  c->SetChartCaption(caption);
  c->SetCaptionTrim(50);
  TBitmap m(10, 10);
  m.Canvas().Font().Assign(&c->Font());
  const int32_t w = m.Canvas().TextWidth(caption);
  // The limit is 50 percent of the 211 pixel plot, rounded down to 105. A caption that already
  // fits would not be shortened, so the test needs a wider one whatever font is installed.
  ASSERT_GT(w, 105);
  // The number of characters kept is proportional to the width available, less two to make room
  // for the dots. If the caption measured 300 pixels, 40 * 105 / 300 gives 14, so 12 characters
  // and "..." would remain.
  const int keep = static_cast<int>(std::nearbyint(40.0 * 105 / w)) - 2;
  TBitmap b(280, 200);
  TCanvasRecorder rec(b.Canvas());
  c->ConstructChartBmp(b.Canvas());
  std::vector<std::string> texts;
  for (const auto* r : rec.Calls(TCanvasOp::TextOut)) texts.push_back(r->Text);
  ASSERT_FALSE(texts.empty());
  EXPECT_EQ(texts[0], caption.substr(0, static_cast<size_t>(keep)) + "...");
  // a trim that leaves less than three characters keeps only the dots
  c->SetCaptionTrim(1);
  // Records add up across calls; without clearing, index 0 below would still be the caption from
  // the first drawing.
  rec.Clear();
  c->ConstructChartBmp(b.Canvas());
  EXPECT_EQ(rec.Calls(TCanvasOp::TextOut)[0]->Text, "...");
}

TEST(RChartPaint, GridLinesAtTicksAndAtMultiplesOfTheSpacing) {
  TAppGuard app;
  auto c = MakeChart();
  c->Scale1X().SetRangeLow(1);
  c->Scale1X().SetRangeHigh(11);
  c->SetGridStyle(gsVertLines);
  c->SetGridDx(2.5);
  // Lines sit at multiples of the spacing, not at steps from the lower limit: a range starting at
  // 1 gives 2.5, 5, 7.5 and 10, not 3.5, 6 and 8.5.
  EXPECT_EQ(VerticalGridX(*c), Mapped(*c, {2.5, 5, 7.5, 10}));
  // A spacing of 0 makes the grid follow the axis ticks. These are known only after a paint, hence
  // the Paint call before they are read.
  c->SetGridDx(0);
  c->Paint();  // the helper axis records its ticks
  std::vector<double> ticks;
  for (int i = 1; i <= c->TickNumX(); ++i) ticks.push_back(c->TickPosX(i));
  // Guards against an empty tick list, which would let the comparison below pass with no lines at
  // all.
  ASSERT_GE(ticks.size(), 3u);
  std::vector<int32_t> want;
  // A tick on the upper limit of 11 gets no grid line, so it is left out of the expected list.
  for (const double t : ticks)
    if (t < 11) want.push_back(Mapped(*c, {t})[0]);
  EXPECT_EQ(VerticalGridX(*c), want);
}

TEST(RChartPaint, LogarithmicGridVariants) {
  TAppGuard app;
  auto c = MakeChart();
  c->Scale1X().SetRangeLow(3);
  c->Scale1X().SetRangeHigh(2000);
  c->Scale1X().SetLogarithmic(true);
  c->SetGridStyle(gsVertDotLines);
  // On a logarithmic axis negative spacings select a pattern. With -2 the lines fall at 1, 2 and 5
  // times each power of ten; 2 is below the range, and 2000 is its upper limit, which gets no
  // line.
  c->SetGridDx(-2);
  EXPECT_EQ(VerticalGridX(*c), Mapped(*c, {5, 10, 20, 50, 100, 200, 500, 1000}));
  // With -1 only the whole powers of ten inside 3 to 2000 remain.
  c->SetGridDx(-1);
  EXPECT_EQ(VerticalGridX(*c), Mapped(*c, {10, 100, 1000}));
  // With -3 every whole multiple of a power of ten gets a line. The lower limit 3 is included, the
  // upper limit 2000 is not.
  c->SetGridDx(-3);
  EXPECT_EQ(VerticalGridX(*c), Mapped(*c, {3, 4, 5, 6, 7, 8, 9, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 200, 300, 400,
                                           500, 600, 700, 800, 900, 1000}));
  // a spacing far finer than the range stops after 1000 lines
  c->Scale1X().SetLogarithmic(false);
  // Steps of 1e-6 from 3 to 2000 would need about two billion lines. The 1000 that are drawn span
  // only 0.001 units, so the count is of drawing calls, not of distinct pixel columns.
  c->SetGridDx(1e-6);
  EXPECT_EQ(VerticalGridX(*c).size(), 1000u);
}

TEST(RChartPaint, TextLabelsOffHiddenAndInOrder) {
  TAppGuard app;
  auto c = MakeChart();
  // All labels share one position, so the order of the TextOut calls decides which one ends up
  // visible. Changes meant to hide a label must follow this call, because it sets the mode and
  // visibility itself.
  auto setup = [&](int k, const char* text) {
    TTextLabel& l = c->TextLabels(k);
    l.SetAttachToData(tlamNone);
    l.SetPosX(120);
    l.SetPosY(80);
    l.SetCaption(text);
    l.SetMode(tlBox);
    l.SetVisible(true);
  };
  setup(1, "one");
  setup(2, "two");
  setup(3, "three");
  c->TextLabels(3).SetMode(tlOff);
  setup(4, "four");
  // Label 4 is itself switched on and is hidden only through its layer, a different route from the
  // tlOff mode of label 3.
  c->TextLabels(4).SetLayer(2);
  c->SetLayerVisible(2, false);
  std::vector<std::string> texts;
  for (const auto& r : PlotCalls(*c, TCanvasOp::TextOut)) texts.push_back(r.Text);
  EXPECT_EQ(texts, (std::vector<std::string>{"two", "one"}));  // label 1 ends on top
}

TEST(RChartPaint, AnnotationTextsOnTopOfLaterShapes) {
  TAppGuard app;
  auto c = MakeChart();
  c->SetAnnoMode(true);
  c->Text(20, 20, 10, std::string("note"));
  c->Rectangle(10, 10, 60, 40);
  // Reduces a drawing to a string with one letter per rectangle or text in call order; other
  // operations are ignored.
  auto order = [&] {
    TBitmap b(280, 200);
    TCanvasRecorder rec(b.Canvas());
    c->AdjustScaling();
    c->ConstructDataBmpCanvas(b.Canvas(), 0, 0, false, 0);
    std::string s;
    for (const auto* r : rec.Calls())
      if (r->Op == TCanvasOp::Rectangle) s += "R";
      else if (r->Op == TCanvasOp::TextOut) s += "T";
    return s;
  };
  // The text was added before the rectangle yet is drawn after it. With the option off, the order
  // of adding applies again and gives "TR".
  EXPECT_EQ(order(), "RT");
  c->SetAnnoTextOnTop(false);
  EXPECT_EQ(order(), "TR");
}

TEST(RChartPaint, CrossHairMovesReuseThePlotImage) {
  TAppGuard app;
  auto c = MakeChart();
  c->SetAnnoMode(false);
  c->MarkAt(0.5, 0.5, uint8_t{3});
  int rendered = 0;
  // The handler runs once per item drawn, so with a single mark the counter tells how often the
  // plot image was rebuilt.
  c->OnBeforeRenderChartItem = [&](TObject*, TrcChartItem&, int32_t, bool) { ++rendered; };
  c->CrossHair(1).SetColor(clRed);
  c->CrossHair(1).SetLineType(psSolid);
  c->CrossHair(1).SetMode(chVert);  // each setter repaints
  // The crosshair setters above have already raised the counter, so it restarts here and the next
  // Paint must bring it to exactly 1.
  rendered = 0;
  c->Paint();
  const int afterPaint = rendered;
  ASSERT_EQ(afterPaint, 1);
  int32_t px, py;
  c->CrossHairSetPos(1, 0.25, 0.5);
  c->R2M(1, 0.25, 0.5, px, py);
  // Crosshairs are looked up on the control's own canvas, since they are drawn there over the
  // finished plot image.
  EXPECT_EQ(c->Canvas().Pixels(px, 60), clRed);
  c->CrossHairSetPos(1, 5.0, 0.5);  // outside: hidden
  EXPECT_NE(c->Canvas().Pixels(px, 60), clRed);
  // The whole row between the frame columns 50 and 260 is scanned, so a hair pushed to an edge
  // instead of being hidden would also be caught.
  for (int x = 51; x < 260; ++x) EXPECT_NE(c->Canvas().Pixels(x, 60), clRed) << x;
  c->SetCrossHairPosX(1, 0.25);  // back inside
  EXPECT_EQ(c->Canvas().Pixels(px, 60), clRed);
  EXPECT_EQ(rendered, afterPaint);  // no item was drawn again
  EXPECT_EQ(c->CrossHairPosX(1), 0.25);
  EXPECT_EQ(c->CrossHairPosX(5), 0.0);
  // Changing colour and direction must reuse the stored plot image too. The position stays at
  // 0.25, 0.5, so the hair now runs along the row of y = 0.5.
  c->CrossHairSetup(1, clBlue, chHoriz, psSolid, 1);
  c->R2M(1, 0.25, 0.5, px, py);
  EXPECT_EQ(c->Canvas().Pixels(150, py), clBlue);
  EXPECT_EQ(rendered, afterPaint);
  // the plot image itself never holds crosshairs
  EXPECT_NE(c->PlotBitmap().GetPixel(150 - 50, py - 20), clBlue);
}

TEST(RChartPaint, DetectScaleZones) {
  TAppGuard app;
  auto c = MakeChart();
  EXPECT_EQ(c->DetectScale(40, 100), 1);   // 10 px left of the plot
  EXPECT_EQ(c->DetectScale(100, 170), -1); // below it
  EXPECT_EQ(c->DetectScale(100, 100), 0);  // inside
  // This point is left of the plot but also above it, as y = 5 is less than the top margin of 20.
  // Corners belong to neither axis.
  EXPECT_EQ(c->DetectScale(40, 5), 0);
}

TEST(RChartPaint, MissingBackgroundFileFallsBackToThePlainBackground) {
  TAppGuard app;
  auto c = MakeChart();
  // The plot must show this colour when no image can be loaded, and the paint must finish
  // normally.
  c->SetChartColor(clAqua);
  c->BackGroundImg().SetIncludePath(true);
  c->BackGroundImg().SetName("/nonexistent/folder/background.bmp");
  c->Paint();
  EXPECT_EQ(c->BackGroundImg().Name(), "");
  EXPECT_EQ(c->PlotBitmap().GetPixel(100, 70), clAqua);
}

TEST(RChartPaint, BackgroundImageStretchedAndTiled) {
  TAppGuard app;
  const std::string file = ::testing::TempDir() + "/qel_rchart_bkg.bmp";
  {
    TBitmap img(4, 4);
    img.Canvas().Brush().SetColor(clRed);
    img.Canvas().FillRect(TRect(0, 0, 4, 4));
    // One lime corner in a red image reveals where each copy starts and how far it is enlarged.
    img.SetPixel(0, 0, clLime);
    img.SaveToFile(file);
  }
  auto c = MakeChart();
  c->BackGroundImg().SetIncludePath(true);
  c->BackGroundImg().SetName(file);
  c->BackGroundImg().SetFillMode(bfTile);
  c->Paint();
  // Tiles repeat every 4 pixels: 8 mod 4 is 0, the lime corner, while 9 mod 4 is 1, a red pixel.
  EXPECT_EQ(c->PlotBitmap().GetPixel(8, 8), clLime);
  EXPECT_EQ(c->PlotBitmap().GetPixel(9, 9), clRed);
  c->BackGroundImg().SetFillMode(bfStretch);
  c->Paint();
  // Stretching four pixels over 211 x 141 makes each about 52 wide and 35 high, so (8, 8) is still
  // in the lime corner and (100, 100) is well outside it.
  EXPECT_EQ(c->PlotBitmap().GetPixel(8, 8), clLime);
  EXPECT_EQ(c->PlotBitmap().GetPixel(100, 100), clRed);
  std::remove(file.c_str());
}

TEST(RChartPaint, BackgroundAreas) {
  TAppGuard app;
  auto c = MakeChart();
  c->Scale1X().SetRangeLow(0);
  // Ranges of 210 and 140 match the 211 x 141 plot, so one unit is one pixel. Column x shows the
  // value x, and row y shows 140 - y.
  c->Scale1X().SetRangeHigh(210);
  c->Scale1Y().SetRangeLow(0);
  c->Scale1Y().SetRangeHigh(140);
  c->SetChartColor(clWhite);
  TBakGndImg& bg = c->BackGroundImg();
  bg.SetAreaColor(clSilver);
  bg.SetAreaLeft(50);
  bg.SetAreaRight(150);
  bg.SetAreaTop(100);
  bg.SetAreaBottom(40);
  bg.SetAreaMode(bamVStripe);
  c->Paint();
  const TBitmap& p = c->PlotBitmap();
  // The stripe includes its left edge at 50 and excludes its right edge at 150. It ignores the top
  // and bottom limits, as row 5 is filled too.
  EXPECT_EQ(p.GetPixel(49, 70), clWhite);
  EXPECT_EQ(p.GetPixel(50, 70), clSilver);
  EXPECT_EQ(p.GetPixel(149, 5), clSilver);
  EXPECT_EQ(p.GetPixel(150, 70), clWhite);
  // The inverse mode fills everything outside the rectangle. Top 100 maps to row 40 and bottom 40
  // to row 100, so rows 20 and 120 lie outside and row 70 inside.
  bg.SetAreaMode(bamRectInv);
  c->Paint();
  EXPECT_EQ(p.GetPixel(100, 70), clWhite);   // inside the rectangle
  EXPECT_EQ(p.GetPixel(100, 20), clSilver);  // above
  EXPECT_EQ(p.GetPixel(100, 120), clSilver); // below
  EXPECT_EQ(p.GetPixel(20, 70), clSilver);   // left
  EXPECT_EQ(p.GetPixel(180, 70), clSilver);  // right
  // an area entirely beyond the plot fills nothing
  bg.SetAreaLeft(1e9);
  bg.SetAreaRight(2e9);
  bg.SetAreaMode(bamVStripe);
  c->Paint();
  EXPECT_EQ(p.GetPixel(100, 70), clWhite);
}

TEST(RChartPaint, TinyControlsAndHugeItemsDoNotFail) {
  TAppGuard app;
  auto c = MakeChart();
  c->SetMarginLeft(0);
  c->SetMarginRight(0);
  c->SetMarginTop(0);
  c->SetMarginBottom(0);
  // With all margins at 0 and a 1 x 1 control, there is hardly any plot left to divide the scale
  // ranges by.
  c->SetBounds(0, 0, 1, 1);
  c->SetGridStyle(gsLines);
  c->SetAvoidDuplicateMarks(true);
  c->MarkAt(0.5, 0.5, uint8_t{3});
  // These ends lie far beyond the range of 32-bit pixel coordinates, so drawing has to cope with
  // values that cannot be converted directly.
  c->Line(-1e300, -1e300, 1e300, 1e300);
  c->Text(0.5, 0.5, 10, std::string("x"));
  c->CrossHair(1).SetMode(chCrossBox);
  EXPECT_NO_THROW(c->Paint());
  EXPECT_GE(c->ChartBitmap().Width(), 1);
}

TEST(RChartPaint, GoldenPicture) {
  TAppGuard app;
  // MakeChart is not used, so painting stays suppressed while the picture is built and is released
  // just before the one explicit Paint.
  auto c = std::make_unique<TCustomRChart>(nullptr);
  TFont font;
  font.SetName("DejaVu Sans");
  font.SetSize(8);
  font.SetColor(clBlack);
  // Font name, size and colour are fixed for every text in the picture, so that it does not depend
  // on default fonts.
  c->Font().Assign(&font);
  c->SetTextFont(font);
  c->Scale1X().SetFont(font);
  c->Scale1Y().SetFont(font);
  c->SetBounds(0, 0, 240, 160);
  c->SetWindColor(clWhite);
  c->Scale1X().SetRangeLow(0);
  c->Scale1X().SetRangeHigh(10);
  c->Scale1Y().SetRangeLow(0);
  c->Scale1Y().SetRangeHigh(5);
  c->SetChartCaption("golden");
  c->SetGridStyle(gsDotLines);
  c->SetGridColor(clSilver);
  c->SetFillColor(0xC0E0FF);
  c->Rectangle(1.0, 0.0, 2.0, 3.0);
  c->Bar3D(3.0, 0.0, 4.0, 2.0, 6, 45);
  c->SetDataColor(clBlue);
  c->MoveTo(0.0, 1.0);
  // The curve ends at x = 10, the right edge, and stays between 0.5 and 4.5, inside the y range of
  // 0 to 5.
  for (int i = 1; i <= 40; ++i) c->DrawTo(i * 0.25, 2.5 + 2 * std::sin(i * 0.3));
  c->SetDataColor(clRed);
  c->MarkErrorBar(6.0, 3.0, 0.5, 0.8, orVert, 5);
  c->Arrow(8.0, 4.5, 7.0, 3.5, 6);
  c->Text(8.0, 4.6, 8, std::string("peak"));
  c->SetSuppressPaint(false);
  c->Paint();
  charttest::ExpectGolden(c->ChartBitmap(), "rchart_golden.png");
}

// A paint sets every tool it draws with: the pen, brush, font and copy mode
// that other drawing left on the chart's canvas, or that the paint's own
// handlers leave on the canvases they are given, change no pixel.
TEST(RChartPaint, PictureIndependentOfTheToolsLeftOnTheCanvases) {
  TAppGuard app;
  // Each call builds a chart from identical steps, so any pixel that differs between two of them
  // must come from the leftover tools.
  const auto make = [] {
    auto c = std::make_unique<TCustomRChart>(nullptr);
    c->SetBounds(0, 0, 240, 160);
    c->SetChartCaption("tools");
    c->SetGridStyle(gsDotLines);
    c->SetRange(1, 0, 0, 10, 5);
    c->SetDataColor(clBlue);
    c->MoveTo(0.0, 1.0);
    for (int i = 1; i <= 20; ++i) c->DrawTo(i * 0.5, 2.5 + 2 * std::sin(i * 0.6));
    c->MarkAt(3.0, 3.0, uint8_t{3});
    c->Text(6.0, 4.0, 8, std::string("text"));
    c->AddTextLabel(2, 1, clRed, "label", 1);
    c->CrossHairSetup(1, clRed, chBoth, psDot, 1);
    c->CrossHairSetPos(1, 4, 2);
    c->CrossHairSetup(2, clGreen, chCrossBox, psSolid, 1);
    c->CrossHairSetPos(2, 7, 3);
    c->SetSuppressPaint(false);
    return c;
  };
  auto plain = make();
  plain->Paint();
  auto left = make();
  LeaveOddTools(left->Canvas());
  left->Paint();
  EXPECT_EQ(Changed(plain->Surface(), left->Surface()).size(), 0u) << "tools left on the chart's canvas";
  auto handlers = make();
  const TRenderEvent messy = [&](TObject*, TCanvas& C, int32_t, int32_t) { LeaveOddTools(C); };
  // The handlers disturb the canvas at three stages of the paint: after the scales, before the
  // data and after the data. Each later drawing step must therefore set its own tools again.
  handlers->OnScalesRendered = messy;
  handlers->OnBeforeRenderData = messy;
  handlers->OnDataRendered = messy;
  handlers->Paint();
  EXPECT_EQ(Changed(plain->Surface(), handlers->Surface()).size(), 0u) << "tools left by the paint's handlers";
}
