#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "qel/controls/Qel_meter.h"
#include "qel/controls/tests/Pictures.h"
#include "qel/platform/Forms.h"
#include "qel/platform/tests/AppGuard.h"
#include "qel/platform/tests/TempDir.h"

using namespace qel;
using widgettest::ColorNear;
using widgettest::CountColor;

namespace {

std::unique_ptr<TMeter> NewMeter() {
  auto m = std::make_unique<TMeter>(nullptr);
  m->Font().SetName("DejaVu Sans");
  m->Font().SetSize(8);
  m->FontCaption().SetName("DejaVu Sans");
  m->FontCaption().SetSize(8);
  return m;
}

// The scale angle of the layout, read back through the needle angle of the minimum.
double Angle(const TMeter& m) { return 2 * (180 - m.CalcNeedleAngle(m.MeterMinValue())); }

// The pixel at radius r in the painting's direction of value v.
TPoint At(const TMeter& m, double v, double r) {
  int32_t x = 0, y = 0;
  m.ConvertToPixelCoords(v, 100 * r / m.ScaleRadius(), x, y);
  return TPoint{x, y};
}

struct TEvents {
  int Over = 0, Under = 0, Normal = 0;
  void Hook(TMeter& m) {
    m.OnOverFlow = [this](TObject*) { ++Over; };
    m.OnUnderFlow = [this](TObject*) { ++Under; };
    m.OnNormalRange = [this](TObject*) { ++Normal; };
  }
};

std::vector<std::string> Labels(TMeter& m) {
  std::vector<std::string> out;
  m.OnBeforeDrawScaleLabel = [&out](TObject*, TCanvas&, std::string& text, int32_t, int32_t) { out.push_back(text); };
  m.Paint();
  m.OnBeforeDrawScaleLabel = nullptr;
  return out;
}

}  // namespace

TEST(Meter, LayoutsPlaceRadiusAndPivot) {
  struct Case {
    int W, H;
    TMeterLayout Layout;
    double A, R;
    int CX, CY;
  };
  const Case cases[] = {
      {297, 209, mlCirc90, 90, 175, 148, 191},
      {297, 209, mlCirc120, 120, 150.68835, 148, 191},
      {297, 209, mlCirc180, 180, 130.5, 148, 191},
      {297, 209, mlCirc270, 270, 102.51303380001171, 148, 119},
      {297, 209, mlCirc300, 300, 93.7834941050375, 148, 110},
      {297, 209, mlCirc360, 360, 87.5, 148, 104},  // 103.5 rounds to even
      {400, 150, mlCirc90, 90, 116, 200, 132},
      {400, 150, mlCirc120, 120, 116, 200, 132},
      {400, 150, mlCirc180, 180, 116, 200, 132},
      {400, 150, mlCirc270, 270, 67.95149669029348, 200, 84},
      {400, 150, mlCirc300, 300, 62.165058949624864, 200, 78},
      {400, 150, mlCirc360, 360, 58, 200, 74},
  };
  for (const Case& c : cases) {
    auto m = NewMeter();
    m->SetBounds(0, 0, c.W, c.H);
    m->SetMeterLayout(c.Layout);
    EXPECT_DOUBLE_EQ(Angle(*m), c.A) << c.Layout;
    EXPECT_NEAR(m->ScaleRadius(), c.R, 1e-9) << c.Layout;
    EXPECT_EQ(m->OriginX(), c.CX) << c.Layout;
    EXPECT_EQ(m->OriginY(), c.CY) << c.Layout;
  }
  // the rims take their share
  auto m = NewMeter();
  m->SetRimBottom(20);
  m->SetRimTop(4);
  EXPECT_EQ(m->ScaleRadius(), 209 - 20 - 4 - 16);
  EXPECT_EQ(m->OriginY(), 209 - 20 - 8);
}

TEST(Meter, ConstructorDefaults) {
  TAppGuard app;
  auto m = NewMeter();
  EXPECT_EQ(m->Width(), 297);
  EXPECT_EQ(m->Height(), 209);
  EXPECT_EQ(m->MeterMinValue(), 0);
  EXPECT_EQ(m->MeterMaxValue(), 1);
  EXPECT_EQ(m->ThresholdLow(), 0);
  EXPECT_EQ(m->ThresholdHigh(), 1);
  EXPECT_EQ(m->MeterNrTicks(), 3);
  EXPECT_EQ(m->MeterDecPlaces(), 1);
  EXPECT_EQ(m->AnchorSize(), 24);
  EXPECT_EQ(m->FrameStyle(), fsRaised);
  EXPECT_EQ(m->ColorSclBkNorm(), 0x0080FFu);
  EXPECT_TRUE(m->NeedleLayout().Visible());
  EXPECT_FALSE(m->NeedleLayoutSec().Visible());
  EXPECT_EQ(m->NeedleLayout().HeadSize(), 20);
  EXPECT_EQ(m->NeedleLayout().ColorBody(), clSilver);
}

TEST(Meter, ValuesFireTheLimitEventsOnEveryChange) {
  auto m = NewMeter();
  m->SetMeterMaxValue(100);
  m->SetThresholdLow(20);
  m->SetThresholdHigh(80);
  TEvents e;
  e.Hook(*m);
  struct Step {
    double Set, Stored;
    int Over, Under, Normal;
  };
  const Step steps[] = {
      {80, 80, 1, 0, 0},   {80, 80, 1, 0, 0},  // unchanged: nothing
      {95, 95, 2, 0, 0},   {20, 20, 2, 1, 0},  {50, 50, 2, 1, 1}, {150, 100, 3, 1, 1},
      {-5, 0, 3, 2, 1},
  };
  for (const Step& s : steps) {
    m->SetValue(s.Set);
    EXPECT_EQ(m->Value(), s.Stored) << s.Set;
    EXPECT_EQ(e.Over, s.Over) << s.Set;
    EXPECT_EQ(e.Under, s.Under) << s.Set;
    EXPECT_EQ(e.Normal, s.Normal) << s.Set;
  }
  // the second value has its own needle: hidden, it fires nothing
  m->SetValueSec(90);
  EXPECT_EQ(e.Over, 3);
  EXPECT_EQ(m->ValueSec(), 90);
  m->NeedleLayoutSec().SetVisible(true);
  m->SetValueSec(95);
  EXPECT_EQ(e.Over, 4);
}

TEST(Meter, LampsFollowTheLastValueAndThresholds) {
  auto m = NewMeter();
  m->SetMeterMaxValue(100);
  m->SetThresholdLow(20);
  m->SetThresholdHigh(80);
  const TBitmap& s = m->Surface();
  // lamps: 10 x 10 at top T + 8, x0 = S + 8 (low) and W - S - 18 (high); probe their middles
  auto lit = [&](int x0) { return s.GetPixel(x0 + 5, 8 + 13) == clRed; };
  auto dark = [&](int x0) { return s.GetPixel(x0 + 5, 8 + 13) == clGray; };
  m->SetValue(80);
  EXPECT_TRUE(lit(297 - 10 - 18));
  EXPECT_TRUE(dark(18));
  m->SetValue(20);
  EXPECT_TRUE(dark(297 - 10 - 18));
  EXPECT_TRUE(lit(18));
  m->SetValue(50);
  EXPECT_TRUE(dark(297 - 10 - 18));
  EXPECT_TRUE(dark(18));
  // a threshold moved onto the value lights its lamp with its event
  TEvents e;
  e.Hook(*m);
  m->SetThresholdHigh(50);
  EXPECT_EQ(e.Over, 1);
  EXPECT_TRUE(lit(297 - 10 - 18));
  // the lamp's bevel: white along the bottom, grey along the top inside the black outline
  EXPECT_EQ(s.GetPixel(297 - 28, 8 + 8), clBlack);
  EXPECT_EQ(s.GetPixel(297 - 28 + 4, 8 + 17), clWhite);
  EXPECT_EQ(s.GetPixel(297 - 28 + 4, 8 + 9), clGray);
  m->SetLimWatchHighOn(false);
  EXPECT_EQ(s.GetPixel(297 - 28 + 5, 8 + 13), clWhite);  // the dial instead
}

TEST(Meter, RangeAndThresholdRules) {
  auto m = NewMeter();
  m->SetMeterMinValue(5);  // above the maximum 1
  EXPECT_EQ(m->MeterMinValue(), 5);
  EXPECT_EQ(m->MeterMaxValue(), 6);
  EXPECT_EQ(m->Value(), 5);
  EXPECT_EQ(m->ThresholdLow(), 5);
  EXPECT_EQ(m->ThresholdHigh(), 5);
  m->SetMeterMaxValue(2);  // below the minimum
  EXPECT_EQ(m->MeterMinValue(), 1);
  EXPECT_EQ(m->ThresholdHigh(), 2);
  m->SetThresholdLow(10);  // clamped to the range, pushes the high threshold
  EXPECT_EQ(m->ThresholdLow(), 2);
  EXPECT_EQ(m->ThresholdHigh(), 2);
  m->SetThresholdHigh(1.5);
  EXPECT_EQ(m->ThresholdLow(), 1.5);
  // logarithmic only with both ends above 1e-100
  auto lg = NewMeter();
  lg->SetLogarithmic(true);
  EXPECT_FALSE(lg->Logarithmic());  // the minimum is 0
  lg->SetMeterMinValue(1e-3);
  lg->SetLogarithmic(true);
  EXPECT_TRUE(lg->Logarithmic());
  lg->SetMeterMinValue(0);  // ignored now
  EXPECT_EQ(lg->MeterMinValue(), 1e-3);
  lg->SetMeterMaxValue(1e-4);  // the minimum would be negative: a tenth instead
  EXPECT_DOUBLE_EQ(lg->MeterMinValue(), 1e-5);
  // clamped settings
  m->SetMeterNrTicks(40);
  EXPECT_EQ(m->MeterNrTicks(), 21);
  m->SetMeterDecPlaces(-3);
  EXPECT_EQ(m->MeterDecPlaces(), 0);
  m->SetScaleBkWidth(std::nan(""));
  EXPECT_EQ(m->ScaleBkWidth(), 0);
  m->SetScaleBkWidth(140);
  EXPECT_EQ(m->ScaleBkWidth(), 100);
  m->NeedleLayout().SetHeadAngle(200);
  EXPECT_EQ(m->NeedleLayout().HeadAngle(), 180);
  m->NeedleLayout().SetPercentNeedleLength(-4);
  EXPECT_EQ(m->NeedleLayout().PercentNeedleLength(), 0);
  m->SetColorScheme(csSystem);  // line colours only; painting still works
  m->Paint();
}

TEST(Meter, ConversionsBetweenValuesAnglesAndPixels) {
  auto m = NewMeter();
  m->SetMeterMaxValue(100);
  // 90 degrees: the minimum at 135, straight up at 180, the maximum at 225
  EXPECT_DOUBLE_EQ(m->CalcNeedleAngle(0), 135);
  EXPECT_DOUBLE_EQ(m->CalcNeedleAngle(50), 180);
  EXPECT_DOUBLE_EQ(m->CalcNeedleAngle(100), 225);
  EXPECT_DOUBLE_EQ(m->CalcNeedleAngle(500), 225);
  int32_t x = 0, y = 0;
  m->ConvertToPixelCoords(0, 100, x, y);  // (148 - 175 cos 45, 191 - 175 sin 45)
  EXPECT_EQ(x, 24);
  EXPECT_EQ(y, 67);
  m->ConvertToPixelCoords(50, 50, x, y);
  EXPECT_EQ(x, 148);
  EXPECT_EQ(y, 191 - 87);  // 103.5 rounds to even
  double v = -1;
  EXPECT_TRUE(m->ConvertPixelToValue(148, 10, v));
  EXPECT_DOUBLE_EQ(v, 50);
  EXPECT_TRUE(m->ConvertPixelToValue(148 - 100, 191 - 100, v));  // exactly at the minimum's edge
  EXPECT_NEAR(v, 0, 1e-12);
  EXPECT_FALSE(m->ConvertPixelToValue(10, 190, v));  // beside the scale
  EXPECT_EQ(v, 0);
  // straight below the pivot lies outside every dial but the full circle
  for (TMeterLayout l : {mlCirc90, mlCirc120, mlCirc180, mlCirc270, mlCirc300, mlCirc360}) {
    m->SetMeterLayout(l);
    EXPECT_TRUE(m->ConvertPixelToValue(m->OriginX(), m->OriginY() - 30, v)) << l;
    EXPECT_NEAR(v, 50, 1e-9) << l;
    EXPECT_EQ(m->ConvertPixelToValue(m->OriginX(), m->OriginY() + 30, v), l == mlCirc360) << l;
    // pixel -> value -> pixel comes back to the same direction
    for (double t : {3.0, 37.0, 81.0}) {
      m->ConvertToPixelCoords(t, 100, x, y);
      ASSERT_TRUE(m->ConvertPixelToValue(x, y, v));
      EXPECT_NEAR(v, t, 100 * 0.6 / m->ScaleRadius()) << l << " " << t;
    }
  }
  // logarithmic: 1..1000 puts 10 at a third of the angle
  auto lg = NewMeter();
  lg->SetMeterMaxValue(1000);
  lg->SetMeterMinValue(1);
  lg->SetLogarithmic(true);
  EXPECT_NEAR(lg->CalcNeedleAngle(10), 165, 1e-9);
  EXPECT_NEAR(lg->CalcNeedleAngle(100), 195, 1e-9);
  lg->ConvertToPixelCoords(10, 100, x, y);
  ASSERT_TRUE(lg->ConvertPixelToValue(x, y, v));
  EXPECT_NEAR(std::log10(v), 1, 0.01);
}

TEST(Meter, MouseMovesReportTheValueUnderThePointer) {
  TAppGuard app;
  TForm form(nullptr);
  form.SetBounds(0, 0, 320, 240);
  auto* m = new TMeter(&form);
  m->SetParent(&form);
  m->SetMeterMaxValue(100);
  form.Show();
  std::vector<std::pair<bool, double>> seen;
  TShiftState shift;
  int moves = 0;
  m->OnMouseMove = [&](TObject*, TShiftState, int32_t, int32_t) { ++moves; };
  m->OnMouseMoveInMeter = [&](TObject*, bool within, TShiftState s, double value) {
    seen.push_back({within, value});
    shift = s;
  };
  Application().Dispatch(TMessage::MouseMove(m, TShiftState{ssShift}, 148, 50));
  Application().Dispatch(TMessage::MouseMove(m, {}, 148, 200));
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(moves, 2);  // the platform's handling comes first
  EXPECT_TRUE(seen[0].first);
  EXPECT_DOUBLE_EQ(seen[0].second, 50);
  EXPECT_FALSE(seen[1].first);
  EXPECT_EQ(seen[1].second, 0);
  EXPECT_FALSE(shift.Contains(ssShift));
}

// Fault mended: the published needle settings refused every object.
TEST(Meter, NeedleLayoutsAreAssignable) {
  auto m = NewMeter();
  TNeedleLayout l;
  l.SetColorBody(clYellow);
  l.SetColorOutline(clNavy);
  l.SetHeadSize(12);
  l.SetThickness(6);
  l.SetPercentNeedleLength(80);
  l.SetHeadAngle(50);
  l.SetHeadMidLeng(9);
  l.SetShadowDx(-3);
  l.SetShadowDy(-2);
  l.SetShadowColor(clDkGray);
  l.SetVisible(false);
  int foreign = 0;
  l.OnChange = [&](TObject*) { ++foreign; };
  const int64_t paints = m->PaintCount();
  m->SetNeedleLayoutSec(l);
  const TNeedleLayout& n = m->NeedleLayoutSec();
  EXPECT_EQ(n.ColorBody(), clYellow);
  EXPECT_EQ(n.ColorOutline(), clNavy);
  EXPECT_EQ(n.HeadSize(), 12);
  EXPECT_EQ(n.Thickness(), 6);
  EXPECT_EQ(n.PercentNeedleLength(), 80);
  EXPECT_EQ(n.HeadAngle(), 50);
  EXPECT_EQ(n.HeadMidLeng(), 9);
  EXPECT_EQ(n.ShadowDx(), -3);
  EXPECT_EQ(n.ShadowDy(), -2);
  EXPECT_EQ(n.ShadowColor(), clDkGray);
  EXPECT_FALSE(n.Visible());
  EXPECT_GT(m->PaintCount(), paints);
  // the meter keeps its own handler: later changes still repaint it, not the source's
  const int64_t before = m->PaintCount();
  m->NeedleLayoutSec().SetHeadSize(14);
  EXPECT_EQ(m->PaintCount(), before + 1);
  EXPECT_EQ(foreign, 0);
  // a thick yellow first needle shows in the picture
  m->SetNeedleLayout(l);
  m->NeedleLayout().SetVisible(true);
  m->SetValue(0.5);
  EXPECT_GT(CountColor(m->Surface(), clYellow), 100u);
  // anything else is still refused
  TFont f;
  EXPECT_THROW(m->NeedleLayout().Assign(&f), EConvertError);
}

TEST(Meter, NeedlePointsAtTheValue) {
  auto m = NewMeter();
  m->SetMeterMaxValue(100);
  m->SetMeterShortTicks(false);
  m->NeedleLayout().SetColorBody(clYellow);
  m->SetValue(50);
  const TBitmap& s = m->Surface();
  // straight up: tip at (148, 191 - 171), the head's body below it
  EXPECT_EQ(s.GetPixel(148, 20), clBlack);
  EXPECT_EQ(s.GetPixel(148, 19), clWhite);
  EXPECT_EQ(s.GetPixel(148, 30), clYellow);
  EXPECT_EQ(s.GetPixel(148, 100), clBlack);  // the shaft (thickness 0): its outline
  // at 80 the tip lies where ConvertToPixelCoords puts the value at R - 4
  m->SetValue(80);
  const TPoint tip = At(*m, 80, 171);
  EXPECT_TRUE(ColorNear(s, tip.X, tip.Y, clBlack));
  EXPECT_EQ(s.GetPixel(148, 30), clWhite);
  // a shadow goes against its offsets
  m->NeedleLayout().SetShadowDx(-4);
  m->NeedleLayout().SetShadowDy(-4);
  m->NeedleLayout().SetShadowColor(0x123456);
  EXPECT_TRUE(ColorNear(s, tip.X + 4, tip.Y + 4, 0x123456));
}

TEST(Meter, TicksAndLabels) {
  auto m = NewMeter();
  EXPECT_EQ(Labels(*m), (std::vector<std::string>{"0.0", "0.2", "0.4", "0.6", "0.8", "1.0"}));
  m->SetMeterMaxValue(100);
  m->SetMeterNrTicks(4);
  m->SetMeterDecPlaces(0);
  m->SetValue(50);
  EXPECT_EQ(Labels(*m), (std::vector<std::string>{"0", "20", "40", "60", "80", "100"}));
  const TBitmap& s = m->Surface();
  // majors run from R to R - 8, minors (four intervals) from R to R - 4
  for (double v : {0.0, 20.0, 40.0, 60.0, 80.0, 100.0}) {
    const TPoint p = At(*m, v, 175 - 6);
    EXPECT_TRUE(ColorNear(s, p.X, p.Y, clNavy)) << v;
  }
  for (double v : {5.0, 10.0, 15.0, 45.0, 95.0}) {
    const TPoint inner = At(*m, v, 175 - 3), deep = At(*m, v, 175 - 7);
    EXPECT_TRUE(ColorNear(s, inner.X, inner.Y, clNavy)) << v;
    EXPECT_FALSE(ColorNear(s, deep.X, deep.Y, clNavy)) << v;
  }
  // the scale arc
  const TPoint arc = At(*m, 33, 175);
  EXPECT_TRUE(ColorNear(s, arc.X, arc.Y, clNavy));
  m->SetMeterScaleLine(false);
  EXPECT_FALSE(ColorNear(s, arc.X, arc.Y, clNavy));
  m->SetScaleVisible(false);
  EXPECT_EQ(CountColor(s, clNavy), 0u);
  EXPECT_TRUE(Labels(*m).empty());
  // logarithmic over three decades: labels at 1, 2 and 5 of each, ticks at every multiple
  auto lg = NewMeter();
  lg->SetMeterMaxValue(1000);
  lg->SetMeterMinValue(1);
  lg->SetLogarithmic(true);
  lg->SetMeterDecPlaces(0);
  lg->SetMeterShortTicks(false);
  EXPECT_EQ(Labels(*lg), (std::vector<std::string>{"1", "2", "5", "10", "20", "50", "100", "200", "500", "1000"}));
  for (double v : {3.0, 7.0, 30.0, 90.0, 300.0, 800.0}) {
    const TPoint p = At(*lg, v, 175 - 6);
    EXPECT_TRUE(ColorNear(lg->Surface(), p.X, p.Y, clNavy)) << v;
  }
  // the full circle: the maximum's label would cover the minimum's
  m->SetScaleVisible(true);
  m->SetMeterLayout(mlCirc360);
  EXPECT_EQ(Labels(*m), (std::vector<std::string>{"0", "20", "40", "60", "80"}));
}

TEST(Meter, LabelHandlerMayEmptyALabelButNotItsTick) {
  auto m = NewMeter();
  m->SetColorScale(clRed);
  m->SetMeterShortTicks(false);
  TBitmap with;
  m->Paint();
  with.CopyFrom(m->Surface());
  std::vector<TPoint> corners;
  m->OnBeforeDrawScaleLabel = [&](TObject*, TCanvas&, std::string& text, int32_t x, int32_t y) {
    corners.push_back({x, y});
    if (text == "0.4") text.clear();
  };
  m->Paint();
  const TBitmap& s = m->Surface();
  // the label's pixels are gone, everything else stays
  size_t changed = 0;
  for (int y = 0; y < s.Height(); ++y)
    for (int x = 0; x < s.Width(); ++x)
      if (s.GetPixel(x, y) != with.GetPixel(x, y)) {
        ++changed;
        EXPECT_EQ(s.GetPixel(x, y), clWhite);
        EXPECT_GE(x, corners[2].X);
        EXPECT_GE(y, corners[2].Y);
      }
  EXPECT_GT(changed, 10u);
  const TPoint tick = At(*m, 0.4, 175 - 6);
  EXPECT_TRUE(ColorNear(s, tick.X, tick.Y, clRed));
}

TEST(Meter, NeedleHandlerLeavesTheNeedleOutButNotTheCover) {
  auto m = NewMeter();
  m->NeedleLayout().SetColorBody(clYellow);
  m->SetValue(0.5);
  ASSERT_GT(CountColor(m->Surface(), clYellow), 0u);
  bool called = false;
  m->OnBeforeDrawNeedle = [&](TObject*, TCanvas& c, bool& drawn) {
    called = true;
    EXPECT_FALSE(drawn);
    drawn = true;
    c.Brush().SetColor(clLime);
    c.FillRect(Rect(140, 172, 156, 205));  // under the anchor and the bottom rim
  };
  std::vector<TColor> rendered;
  m->OnMeterRendered = [&](TObject*, TCanvas& c) { rendered.push_back(c.Pixels(148, 185)); };
  m->Paint();
  EXPECT_TRUE(called);
  const TBitmap& s = m->Surface();
  EXPECT_EQ(CountColor(s, clYellow), 0u);
  // the anchor, the rims and the lamps still cover what the handler drew
  EXPECT_EQ(CountColor(s, clLime), 0u);
  ASSERT_EQ(rendered.size(), 1u);
  EXPECT_EQ(rendered[0], ColorToRGB(clBtnFace));
  EXPECT_EQ(s.GetPixel(18 + 5, 8 + 13), clGray);
}

TEST(Meter, ThresholdSectorsRing) {
  auto m = NewMeter();
  m->SetMeterMaxValue(100);
  m->SetThresholdHigh(70);
  m->SetThresholdLow(30);
  m->SetScaleBkWidth(10);
  m->SetScaleVisible(false);
  m->SetScaleBkVisible(true);
  const TBitmap& s = m->Surface();
  // the ring lies between ri = 157.5 -> 158 and ro = 179 in each sector's colour
  struct Probe {
    double V;
    TColor C;
  };
  for (const Probe& p : {Probe{10, 0x00FF00}, Probe{50, 0x0080FF}, Probe{90, 0x0000FF}}) {
    const TPoint in = At(*m, p.V, 168), out = At(*m, p.V, 150);
    EXPECT_EQ(s.GetPixel(in.X, in.Y), p.C) << p.V;
    EXPECT_EQ(s.GetPixel(out.X, out.Y), clWhite) << p.V;
  }
  EXPECT_GT(CountColor(s, 0x00FF00), 500u);
  // a low threshold on the minimum: no low sector
  m->SetThresholdLow(0);
  EXPECT_EQ(CountColor(s, 0x00FF00), 0u);
  EXPECT_GT(CountColor(s, 0x0080FF), 1000u);
  // the full circle with thresholds at the ends: one whole ring
  m->SetThresholdHigh(100);
  m->SetValue(50);
  m->SetMeterLayout(mlCirc360);
  for (double v : {0.5, 99.5}) {
    const TPoint p = At(*m, v, m->ScaleRadius() - 3);
    EXPECT_EQ(s.GetPixel(p.X, p.Y), 0x0080FFu) << v;
  }
  EXPECT_EQ(CountColor(s, 0x0000FF), 0u);
}

TEST(Meter, RimsWindowEdgeAnchorAndFrame) {
  auto m = NewMeter();
  m->SetColorCover(0x00C0FF);
  const TBitmap& s = m->Surface();
  const int W = 297, H = 209, S = 10, T = 8, B = 10, CX = 148, CY = 191, a = 24;
  EXPECT_EQ(s.GetPixel(4, 100), 0x00C0FFu);      // side rim
  EXPECT_EQ(s.GetPixel(100, 4), 0x00C0FFu);      // top rim
  EXPECT_EQ(s.GetPixel(W - 5, 100), 0x00C0FFu);  // side rim
  EXPECT_EQ(s.GetPixel(100, H - 5), 0x00C0FFu);  // bottom rim
  // window edge: grey left and top, white right and bottom
  EXPECT_EQ(s.GetPixel(S - 1, 100), clGray);
  EXPECT_EQ(s.GetPixel(100, T), clGray);
  EXPECT_EQ(s.GetPixel(W - S, 100), clWhite);
  EXPECT_EQ(s.GetPixel(60, H - B), clWhite);
  // the anchor: an upper half disc over a column down to the bottom rim
  EXPECT_EQ(s.GetPixel(CX, CY - a + 3), 0x00C0FFu);
  EXPECT_EQ(s.GetPixel(CX - a + 3, H - B - 2), 0x00C0FFu);
  EXPECT_EQ(s.GetPixel(CX + a - 1, CY + 5), clGray);    // its right edge
  EXPECT_EQ(s.GetPixel(CX - a, CY + 5), clWhite);       // its left edge
  EXPECT_EQ(s.GetPixel(CX - a - 2, CY + 5), clWhite);   // the dial beside it
  // the raised frame: white left and top, grey right and bottom
  EXPECT_EQ(s.GetPixel(0, 100), clWhite);
  EXPECT_EQ(s.GetPixel(100, 0), clWhite);
  EXPECT_EQ(s.GetPixel(W - 1, 100), clGray);
  EXPECT_EQ(s.GetPixel(100, H - 1), clGray);
  struct Frame {
    TFrameStyle Style;
    TColor Outer, Inner;  // at (0, 100) and (1, 100)
  };
  const Frame frames[] = {{fsNone, 0x00C0FF, 0x00C0FF}, {fsSimple, clWhite, 0x00C0FF},
                          {fsLowered, clGray, 0x00C0FF}, {fsEmbossed, clWhite, clGray},
                          {fsEngraved, clGray, clWhite}};
  for (const Frame& f : frames) {
    m->SetFrameStyle(f.Style);
    EXPECT_EQ(s.GetPixel(0, 100), f.Outer) << f.Style;
    EXPECT_EQ(s.GetPixel(1, 100), f.Inner) << f.Style;
  }
  // the open dials get a full disc with a white and a grey arc
  m->SetMeterLayout(mlCirc300);
  EXPECT_EQ(s.GetPixel(m->OriginX(), m->OriginY() + a - 3), 0x00C0FFu);
  EXPECT_EQ(s.GetPixel(m->OriginX(), m->OriginY() + a + 3), clWhite);
  m->SetAnchorCovered(false);
  EXPECT_NE(s.GetPixel(m->OriginX(), m->OriginY() + a - 3), 0x00C0FFu);
}

// Fault mended: the mask of an anchor picture was right only for pictures
// of one byte per pixel.
TEST(Meter, AnchorPicturesLetTheDialThroughTheirBlackInAnyFormat) {
  TTempDir dir;
  for (TPixelFormat pf : {pf32bit, pf24bit, pf8bit, pf4bit, pf1bit}) {
    TBitmap pic(20, 20);
    TCanvas& c = pic.Canvas();
    c.Brush().SetColor(clBlack);
    c.FillRect(Rect(0, 0, 20, 20));
    c.Brush().SetColor(clWhite);
    c.FillRect(Rect(5, 5, 15, 15));  // a white square in a black frame
    pic.SetPixelFormat(pf);
    const std::string file = dir.Path("anchor" + std::to_string(pf) + ".bmp");
    pic.SaveToFile(file);
    auto m = NewMeter();
    m->SetColorBakG(0x40A040);
    m->SetMeterLayout(mlCirc300);
    m->SetValue(0.5);  // the needle points up, away from the probes
    m->SetAnchorImage(file);
    ASSERT_EQ(m->AnchorImage(), file) << pf;
    const TBitmap& s = m->Surface();
    const int cx = m->OriginX(), cy = m->OriginY();
    EXPECT_EQ(s.GetPixel(cx, cy + 3), clWhite) << pf;             // the picture
    EXPECT_EQ(s.GetPixel(cx - 8, cy + 8), 0x40A040u) << pf;       // its black: the dial
    EXPECT_EQ(s.GetPixel(cx - 12, cy + 8), 0x40A040u) << pf;      // beyond it
  }
  auto m = NewMeter();
  m->SetAnchorImage(dir.Path("missing.bmp"));
  EXPECT_EQ(m->AnchorImage(), "");
  const std::string junk = dir.Make("junk.bmp", "BM not a bitmap");
  m->SetAnchorImage(junk);
  EXPECT_EQ(m->AnchorImage(), "");
}

TEST(Meter, BackgroundPictures) {
  TTempDir dir;
  TBitmap pic(40, 30);
  pic.Canvas().Brush().SetColor(0x2080C0);
  pic.Canvas().FillRect(Rect(0, 0, 40, 30));
  pic.Canvas().Brush().SetColor(0xC08020);
  pic.Canvas().FillRect(Rect(0, 0, 4, 4));
  const std::string file = dir.Path("bg.bmp");
  pic.SaveToFile(file);
  auto m = NewMeter();
  m->SetScaleVisible(false);
  m->SetBackGroundImg(file);
  ASSERT_EQ(m->BackGroundImg(), file);
  const TBitmap& s = m->Surface();
  EXPECT_EQ(s.GetPixel(12, 12), 0x2080C0u);  // the picture at its size
  EXPECT_EQ(s.GetPixel(60, 60), clWhite);    // then the canvas's white
  m->SetBkgndFillMode(bfTile);
  EXPECT_EQ(s.GetPixel(60, 60), 0x2080C0u);
  EXPECT_EQ(s.GetPixel(42, 32), 0xC08020u);  // the second tile's corner
  m->SetBkgndFillMode(bfStretch);
  EXPECT_EQ(s.GetPixel(12, 12), 0xC08020u);  // the corner stretched seven times
  // a missing file clears the name; a damaged one raises and changes nothing
  const std::string junk = dir.Make("junk.bmp", "BM not a bitmap");
  EXPECT_THROW(m->SetBackGroundImg(junk), EInvalidGraphic);
  EXPECT_EQ(m->BackGroundImg(), file);
  m->SetBackGroundImg(dir.Path("missing.bmp"));
  EXPECT_EQ(m->BackGroundImg(), "");
  EXPECT_EQ(s.GetPixel(60, 60), clWhite);
}

// Fault mended: what loading stored was never checked, so an empty range or
// a logarithmic scale from 0 divided by zero.
TEST(Meter, LoadingEndsWithTheRunTimeRules) {
  TTempDir dir;
  auto m = NewMeter();
  const int64_t paints = m->PaintCount();
  m->BeginLoad();
  m->SetMeterMinValue(5);
  m->SetMeterMaxValue(0);
  m->SetLogarithmic(true);
  m->SetThresholdLow(-3);
  m->SetThresholdHigh(100);
  m->SetValue(42);
  m->SetValueSec(-42);
  m->SetAnchorImage(dir.Path("gone.bmp"));
  EXPECT_EQ(m->PaintCount(), paints);  // nothing paints while loading
  EXPECT_EQ(m->MeterMaxValue(), 0);    // stored as given
  EXPECT_TRUE(std::isfinite(m->CalcNeedleAngle(3)));  // with the limits crossed
  m->EndLoad();
  EXPECT_EQ(m->MeterMinValue(), 5);
  EXPECT_EQ(m->MeterMaxValue(), 6);
  EXPECT_TRUE(m->Logarithmic());  // 5..6 may be logarithmic
  EXPECT_EQ(m->ThresholdLow(), 5);
  EXPECT_EQ(m->ThresholdHigh(), 6);
  EXPECT_EQ(m->Value(), 6);
  EXPECT_EQ(m->ValueSec(), 5);
  EXPECT_EQ(m->AnchorImage(), "");
  EXPECT_EQ(m->PaintCount(), paints + 1);
  EXPECT_TRUE(std::isfinite(m->CalcNeedleAngle(5.5)));
  auto z = NewMeter();
  z->BeginLoad();
  z->SetMeterMaxValue(1e3);
  z->SetLogarithmic(true);  // the minimum stays 0
  z->EndLoad();
  EXPECT_FALSE(z->Logarithmic());
  EXPECT_DOUBLE_EQ(z->CalcNeedleAngle(500), 180);
}

TEST(Meter, BadInputKeepsTheMeterPainting) {
  const double nan = std::nan(""), inf = std::numeric_limits<double>::infinity();
  auto m = NewMeter();
  m->SetMeterMaxValue(100);
  m->SetValue(30);
  m->SetValue(nan);
  m->SetMeterMinValue(nan);
  m->SetMeterMaxValue(-inf);
  m->SetThresholdLow(nan);
  EXPECT_EQ(m->Value(), 30);
  EXPECT_EQ(m->MeterMinValue(), 0);
  EXPECT_EQ(m->MeterMaxValue(), 100);
  m->SetValue(inf);
  EXPECT_EQ(m->Value(), 100);
  // ranges at the ends of the doubles
  m->SetMeterMinValue(-1.7e308);
  m->SetMeterMaxValue(1.7e308);
  m->SetValue(0);
  EXPECT_DOUBLE_EQ(m->CalcNeedleAngle(0), 180);
  m->Paint();
  m->SetMeterMaxValue(1e20);
  m->SetMeterMinValue(1e20);  // max = min + 1 is min again: an empty range
  EXPECT_EQ(m->MeterMaxValue(), m->MeterMinValue());
  EXPECT_EQ(m->CalcNeedleAngle(1e20), 135);
  double v = 0;
  EXPECT_TRUE(m->ConvertPixelToValue(148, 10, v));
  EXPECT_EQ(v, 1e20);
  m->Paint();
  // a tiny logarithmic range over hundreds of decades
  m->SetMeterMinValue(1e-90);
  m->SetMeterMaxValue(1e300);
  m->SetMeterMinValue(1e-90);
  m->SetLogarithmic(true);
  ASSERT_TRUE(m->Logarithmic());
  m->Paint();
  // sizes: too small for a dial, huge, and rims beyond the control
  m->SetBounds(0, 0, 20, 20);
  EXPECT_LE(m->ScaleRadius(), 0);
  m->Paint();
  m->SetBounds(0, 0, 1000000, 300);
  m->SetValue(5);
  EXPECT_EQ(m->Surface().Width(), 8192);
  m->SetBounds(0, 0, 300, 1000000);
  EXPECT_GT(m->ScaleRadius(), 900000);
  m->SetRimSide(2147483647);
  m->SetRimTop(-2147483647);
  m->Paint();
  m->SetBounds(0, 0, 297, 209);
  m->SetRimSide(10);
  m->SetRimTop(8);
  m->SetMeterLayout(static_cast<TMeterLayout>(9));
  EXPECT_EQ(m->ScaleRadius(), 175);
  m->SetFrameStyle(static_cast<TFrameStyle>(77));
  m->SetAnchorSize(-30);
  m->Paint();
}

TEST(Meter, GoldenPictures) {
  TAppGuard app;
  auto m = NewMeter();
  m->SetMeterMaxValue(100);
  m->SetThresholdHigh(80);
  m->SetThresholdLow(20);
  m->SetScaleBkVisible(true);
  m->SetScaleBkWidth(8);
  m->SetMeterNrTicks(4);
  m->SetMeterDecPlaces(0);
  m->SetCaption("load / %");
  m->NeedleLayout().SetThickness(4);
  m->NeedleLayout().SetColorBody(clRed);
  m->SetValue(64);
  widgettest::ExpectGolden(m->Surface(), "meter_circ90.png");
  m->SetMeterLayout(mlCirc270);
  m->SetFrameStyle(fsEngraved);
  m->NeedleLayoutSec().SetVisible(true);
  m->NeedleLayoutSec().SetColorBody(clAqua);
  m->NeedleLayoutSec().SetPercentNeedleLength(70);
  m->SetValueSec(35);
  m->NeedleLayout().SetShadowDx(-3);
  m->NeedleLayout().SetShadowDy(-3);
  widgettest::ExpectGolden(m->Surface(), "meter_circ270.png");
}
