// The colour scale and the scale gauge: conversions, setter rules, mouse
// dragging and what they draw.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "qel/charts/Qel_colorscale.h"
#include "qel/charts/Qel_gauge.h"
#include "qel/platform/Forms.h"
#include "qel/platform/tests/AppGuard.h"

using namespace qel;

namespace {

// A colour array whose colour k is k itself, so that indices read back.
void NumberColours(TColorArray& a, int n) {
  // The size comes first, as the loop writes elements 1 to n; the colours count from 1, not 0.
  a.SetSize(n);
  for (int k = 1; k <= n; ++k) a.SetColorElem(k, static_cast<TColor>(k));
}

// Drops the top byte, so that the comparisons see only the 24 colour bits.
TColor Pixel(const TBitmap& b, int x, int y) { return b.GetPixel(x, y) & 0xFFFFFF; }

}  // namespace

TEST(ColorScale, ValuesColoursAndPixels) {
  TAppGuard app;
  TColorScale s(nullptr);
  NumberColours(*s.ColorArray, 1000);
  struct Case {
    double v;
    TColor want;
  };
  // The untouched scale spans -10..10, so each of the 1000 colours covers 0.02: 0 gives 10 / 20 *
  // 1000 = 500 and 5 gives 750. What falls outside is held at colour 1 or 1000, and NaN takes
  // colour 1.
  for (const Case& k : {Case{0, 500}, Case{-10, 1}, Case{-50, 1}, Case{10, 1000}, Case{1e300, 1000},
                        Case{std::nan(""), 1}, Case{-9.99, 1}, Case{5, 750}})
    EXPECT_EQ(s.ValueToColor(k.v), k.want) << k.v;
  // The way back gives the upper end of a colour's step: -9.98 for colour 1 and exactly 10 for
  // colour 1000.
  EXPECT_DOUBLE_EQ(s.ColorToValue(1), -10 + 20.0 / 1000);
  EXPECT_DOUBLE_EQ(s.ColorToValue(1000), 10);
  // With both colour ends at 3 the span is zero and no proportion exists; values on either side
  // then take the middle colour, 500 of 1000.
  s.SetColorLow(3);
  s.SetColorHigh(3);
  EXPECT_EQ(s.ValueToColor(-100), 500u);
  EXPECT_EQ(s.ValueToColor(100), 500u);

  // An empty range is widened by 1 on each side, 5..5 to 4..6, and the colour ends and the helper
  // scale must follow it.
  s.SetScaleRange(5, 5);
  EXPECT_EQ(s.ScaleRangeLow(), 4);
  EXPECT_EQ(s.ScaleRangeHigh(), 6);
  EXPECT_EQ(s.ColorLow(), 4);
  EXPECT_EQ(s.ColorHigh(), 6);
  EXPECT_EQ(s.HelperScale().RangeHigh(), 6);
  EXPECT_EQ(s.ValueToPixel(4), s.MarginLeft());

  // The end set last wins and takes the other along, so low never exceeds high: low 20 lifts high
  // from 10 to 20, and below, high -20 pulls low down from -10.
  s.SetColorHigh(10);
  s.SetColorLow(20);
  EXPECT_EQ(s.ColorLow(), 20);
  EXPECT_EQ(s.ColorHigh(), 20);
  s.SetColorLow(-10);
  s.SetColorHigh(-20);
  EXPECT_EQ(s.ColorLow(), -20);
  EXPECT_EQ(s.ColorHigh(), -20);
}

TEST(ColorScale, SetterLimits) {
  TAppGuard app;
  TColorScale s(nullptr);
  // Tick minimums are held within 2..10 rather than refused.
  s.SetMinTicks(1);
  EXPECT_EQ(s.MinTicks(), 2);
  s.SetMinTicks(12);
  EXPECT_EQ(s.MinTicks(), 10);
  s.SetMarginTop(100);
  EXPECT_EQ(s.MarginTop(), 52);  // 75 - 22 - 1
  s.SetColorScheme(csSystem);
  TCrossHair other;
  other.SetMode(chVert);
  other.SetPosX(3);
  int foreign = 0;
  // Attached after the other crosshair's own settings, so that the count shows only calls caused
  // by what follows.
  other.OnChange = [&](TObject*) { ++foreign; };
  s.SetCrossHair(other);
  EXPECT_EQ(s.CrossHair().PosX(), 3);
  // The crosshair keeps repainting this control, not the other's owner.
  const int64_t paints = s.PaintCount();
  // No messages are processed between the two readings of the count, so the repaint has to happen
  // within the setter.
  s.CrossHair().SetPosX(4);
  EXPECT_GT(s.PaintCount(), paints);
  EXPECT_EQ(foreign, 0);
}

TEST(ColorScale, DraggingColoursAndCrosshair) {
  TAppGuard app;
  TForm form(nullptr);
  form.SetBounds(0, 0, 500, 200);
  auto* s = new TColorScale(&form);
  s->SetParent(&form);
  s->SetBounds(0, 0, 400, 75);
  s->SetMouseAction(maZoomPanColors);
  int zoomPans = 0;
  s->OnZoomPan = [&](TObject*) { ++zoomPans; };
  form.Show();
  Application().ProcessMessages();
  // Plays a whole gesture on row 40: press at x0, one move to x1 with the button held, release
  // there. The messages are only queued until ProcessMessages, so results can be read once it
  // returns.
  auto drag = [&](int x0, int x1) {
    Application().Post(TMessage::MouseDown(s, mbLeft, {}, x0, 40));
    Application().Post(TMessage::MouseMove(s, {ssLeft}, x1, 40));
    Application().Post(TMessage::MouseUp(s, mbLeft, {}, x1, 40));
    Application().ProcessMessages();
  };
  // L = 368: <= 170 low end, 171..229 pan, >= 230 high end.
  drag(200, 292);  // pan by 92 pixels: delta 5
  // The picture follows the pointer: 92 of 368 pixels is a quarter of the 20-unit span, so both
  // ends drop by 5, and the colour range moves with them.
  EXPECT_DOUBLE_EQ(s->ScaleRangeLow(), -15);
  EXPECT_DOUBLE_EQ(s->ScaleRangeHigh(), 5);
  EXPECT_DOUBLE_EQ(s->ColorLow(), -15);
  // One report for the whole gesture, not one for each mouse message.
  EXPECT_EQ(zoomPans, 1);
  s->SetScaleRange(-10, 10);
  // Pixel 170 is the last of the low zone. The same 92 pixels take 5 off the low end while the
  // high end stays, so the span grows to 25; the range is therefore reset before the next drag.
  drag(170, 262);  // the low end only
  EXPECT_DOUBLE_EQ(s->ScaleRangeLow(), -15);
  EXPECT_DOUBLE_EQ(s->ScaleRangeHigh(), 10);
  s->SetScaleRange(-10, 10);
  // Pixel 230 is the first of the high zone, so here 10 drops to 5 and the low end stays.
  drag(230, 322);  // the high end only
  EXPECT_DOUBLE_EQ(s->ScaleRangeLow(), -10);
  EXPECT_DOUBLE_EQ(s->ScaleRangeHigh(), 5);
  drag(100, 100);  // a release without a move still reports
  // Three drags and this plain click make four.
  EXPECT_EQ(zoomPans, 4);

  // The crosshair follows from the second move on and stops at the axis' ends.
  s->SetScaleRange(-10, 10);
  s->SetMouseAction(maDragCrossH);
  int moves = 0;
  s->OnCrossHairMove = [&](TObject*) { ++moves; };
  Application().Post(TMessage::MouseDown(s, mbLeft, {}, 200, 40));
  Application().Post(TMessage::MouseMove(s, {ssLeft}, 210, 40));
  EXPECT_EQ(moves, 0);
  Application().Post(TMessage::MouseMove(s, {ssLeft}, 399, 40));
  Application().Post(TMessage::MouseUp(s, mbLeft, {}, 399, 40));
  Application().ProcessMessages();
  // Two moves followed the press, yet only the second is reported.
  EXPECT_EQ(moves, 1);
  // The axis runs from pixel 16 to 16 + 368 = 384, so a pointer at 399 is held at the high end,
  // 10.
  EXPECT_DOUBLE_EQ(s->CrossHair().PosX(), 10);

  // The value under the pointer, and whether it lies on the bar.
  bool inScale = false;
  double at = 0;
  s->OnMouseMoveInScale = [&](TObject*, bool in, TShiftState, double v) { inScale = in, at = v; };
  // No button is held: the value is reported on plain movement too. Pixel 16 is the left margin,
  // where the axis starts at -10; pixel 5 below lies outside the bar.
  Application().Post(TMessage::MouseMove(s, {}, 16, 20));
  Application().ProcessMessages();
  EXPECT_TRUE(inScale);
  EXPECT_DOUBLE_EQ(at, -10);
  Application().Post(TMessage::MouseMove(s, {}, 5, 20));
  Application().ProcessMessages();
  EXPECT_FALSE(inScale);
}

// A drag belongs to the control where the left button went down: moves
// with the button held after a press elsewhere (beside the bar, outside the
// window) move neither the colours nor the crosshair.
TEST(ColorScale, NoDragFromAPressElsewhere) {
  for (TMouseActMode mode : {maZoomPanColors, maDragCrossH}) {
    TAppGuard app;
    TForm form(nullptr);
    form.SetBounds(0, 0, 500, 200);
    auto* s = new TColorScale(&form);
    s->SetParent(&form);
    s->SetBounds(0, 0, 400, 75);
    s->SetMouseAction(mode);
    int events = 0;
    s->OnZoomPan = [&](TObject*) { ++events; };
    s->OnCrossHairMove = [&](TObject*) { ++events; };
    form.Show();
    Application().ProcessMessages();
    const double low = s->ScaleRangeLow(), at = s->CrossHair().PosX();
    // The moves claim a held left button, but no press reached this control. The release must stay
    // silent as well, although after a press here even a click without a move reports.
    for (int x : {200, 250, 300}) Application().Post(TMessage::MouseMove(s, {ssLeft}, x, 40));
    Application().Post(TMessage::MouseUp(s, mbLeft, {}, 300, 40));
    Application().ProcessMessages();
    EXPECT_EQ(s->ScaleRangeLow(), low) << int{mode};
    EXPECT_EQ(s->CrossHair().PosX(), at) << int{mode};
    EXPECT_EQ(events, 0) << int{mode};
  }
}

TEST(ColorScale, PaintsTheBarAndExtendsItsEnds) {
  TAppGuard app;
  TColorScale s(nullptr);
  // Two colours over -5..5 meet at 0, so -4 shows the first and 4 the second, while -8 and 8 lie
  // beyond both ends.
  s.ColorArray->SetSize(2);
  s.ColorArray->SetColorElem(1, 0x0000FF);
  s.ColorArray->SetColorElem(2, 0xFF0000);
  // A crosshair line could cover one of the pixels read below.
  s.SetCrossHair(TCrossHair());  // mode chOff
  s.SetColorLow(-5);
  s.SetColorHigh(5);
  s.Paint();
  TBitmap img;
  s.CopyToBitMap(&img, -1, 0);
  ASSERT_EQ(img.Width(), 300);
  const int y = 20;
  EXPECT_EQ(Pixel(img, s.ValueToPixel(-8), y), ColorToRGB(clSilver));  // beyond the colours
  EXPECT_EQ(Pixel(img, s.ValueToPixel(-4), y), 0x0000FFu);
  EXPECT_EQ(Pixel(img, s.ValueToPixel(4), y), 0xFF0000u);
  s.SetExtendColors(true);
  // No Paint call comes before this copy, so the new setting must reach the picture without one.
  s.CopyToBitMap(&img, -1, 0);
  EXPECT_EQ(Pixel(img, s.ValueToPixel(-8), y), 0x0000FFu);
  EXPECT_EQ(Pixel(img, s.ValueToPixel(8), y), 0xFF0000u);
}

TEST(ScaleGauge, ValueMinMaxAndLogRules) {
  TAppGuard app;
  TScaleGauge g(nullptr);
  struct Case {
    double min, max, v, want;
  };
  // Min may lie above Max: the value is held between the two whichever is larger, so 15 in 10..-10
  // becomes 10.
  for (const Case& k : {Case{-10, 10, 15, 10}, Case{-10, 10, -15, -10}, Case{10, -10, 15, 10},
                        Case{10, -10, -15, -10}, Case{-10, 10, 3, 3}}) {
    g.SetMin(k.min);
    g.SetMax(k.max);
    // 0.5 lies inside all of these ranges, so an expected end cannot be left over from the case
    // before.
    g.SetValue(0.5);
    g.SetValue(k.v);
    EXPECT_EQ(g.Value(), k.want) << k.min << " " << k.max << " " << k.v;
  }
  g.SetMin(-10);
  g.SetMax(10);
  // A range that reaches zero or below has no logarithm, so the switch is ignored for -10..10 and
  // accepted for 1..100.
  g.SetLogarithmic(true);
  EXPECT_FALSE(g.Logarithmic());
  g.SetMin(1);
  g.SetMax(100);
  g.SetLogarithmic(true);
  EXPECT_TRUE(g.Logarithmic());
  // While the scale is logarithmic the rule works the other way round: a minimum of 0 is refused
  // and 1 stays.
  g.SetMin(0);
  EXPECT_EQ(g.Min(), 1);
  g.SetMarginLeft(290);
  EXPECT_EQ(g.MarginLeft(), 270);
  g.SetMinTicks(1);
  EXPECT_EQ(g.MinTicks(), 2);
  EXPECT_EQ(g.HelperScale().MinTicks(), 2);
}

TEST(ScaleGauge, MovingDial) {
  TAppGuard app;
  TScaleGauge g(nullptr);
  g.SetFixedDial(false);
  g.SetValue(3);
  g.Paint();
  // A moving dial keeps its span of 20 and centres it on the value: 3 - 10 = -7 and 3 + 10 = 13.
  EXPECT_DOUBLE_EQ(g.HelperScale().RangeLow(), -7);
  EXPECT_DOUBLE_EQ(g.HelperScale().RangeHigh(), 13);
  g.SetMin(1);
  g.SetMax(100);
  g.SetLogarithmic(true);
  // On a logarithmic dial the centring is by ratio: 1..100 reaches a factor of 10 to each side, so
  // 10 gives 1..100 and 50 gives 5..500.
  g.SetValue(10);
  EXPECT_NEAR(g.HelperScale().RangeLow(), 1, 1e-12);
  EXPECT_NEAR(g.HelperScale().RangeHigh(), 100, 1e-12);
  g.SetValue(50);
  EXPECT_NEAR(g.HelperScale().RangeLow(), 5, 1e-12);
  EXPECT_NEAR(g.HelperScale().RangeHigh(), 500, 1e-12);
  g.SetFixedDial(true);
  // Fixed again, the dial returns to exactly Min..Max, whatever the value.
  EXPECT_EQ(g.HelperScale().RangeLow(), 1);
  EXPECT_EQ(g.HelperScale().RangeHigh(), 100);
}

TEST(ScaleGauge, IndexBandsAndTheDisabledLook) {
  TAppGuard app;
  TScaleGauge g(nullptr);
  g.SetBackground(gbPlain);
  g.SetIndexMode(gimDualColorBand);
  g.SetColorIndex1(0x00FF00);
  g.SetColorIndex2(0xFF00FF);
  g.SetValue(5);
  const int b = g.Height() - g.MarginBottom() - 10 + 3;  // a row of the band
  // The band runs from zero to the value, so the midpoint of the two pixels lies inside it at any
  // scale width.
  const int zero = g.HelperScale().ConvertToPixelCoords(0), five = g.HelperScale().ConvertToPixelCoords(5);
  EXPECT_EQ(Pixel(g.Image(), (zero + five) / 2, b), 0x00FF00u);
  EXPECT_EQ(Pixel(g.Image(), zero - 5, b), 0x808080u);  // the plain background
  // A negative value puts the band on the other side of zero, in the second colour.
  g.SetValue(-5);
  const int minus = g.HelperScale().ConvertToPixelCoords(-5);
  EXPECT_EQ(Pixel(g.Image(), (zero + minus) / 2, b), 0xFF00FFu);
  g.SetEnabled(false);
  EXPECT_EQ(Pixel(g.Image(), zero + 20, b), 0xE9E9EEu);
  // Disabled, the gauge no longer shows the band colour at the point where it was just read.
  EXPECT_EQ(Pixel(g.Image(), (zero + minus) / 2, b), 0x808080u);

  // Assign copies the look and the value only.
  TScaleGauge h(nullptr);
  h.SetCaption("h");
  h.SetMin(-100);
  h.Assign(&g);
  EXPECT_EQ(h.Value(), -5);
  EXPECT_EQ(h.Caption(), "h");
  EXPECT_EQ(h.Min(), -100);
  // The index mode is not part of what is copied: g has gimDualColorBand, and h keeps its own.
  EXPECT_EQ(h.IndexMode(), gimTriangle);
}
