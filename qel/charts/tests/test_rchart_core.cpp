// The chart's defaults, resizing, copying, coordinate mapping, axis settings
// and joint layers.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <string>

#include "qel/charts/Qel_rchart.h"
#include "qel/platform/Forms.h"
#include "qel/platform/tests/AppGuard.h"

using namespace qel;
using enum TrcItem;

namespace {

// A chart that paints (as a published chart does once its window exists).
std::unique_ptr<TCustomRChart> MakeChart() {
  auto c = std::make_unique<TCustomRChart>(nullptr);
  // A new chart starts with painting suppressed; switching that off paints once, and later setting
  // changes then repaint at once.
  c->SetSuppressPaint(false);
  return c;
}

// The low end is written first and the high end last. Reversed pairs (lo above hi) are kept as
// given, but if the two ends lie closer than the axis's MinRange, the second write moves the
// first.
void SetXRange(TCustomRChart& c, int layer, double lo, double hi) {
  c.ScalePropsX(layer).SetRangeLow(lo);
  c.ScalePropsX(layer).SetRangeHigh(hi);
}
void SetYRange(TCustomRChart& c, int layer, double lo, double hi) {
  c.ScalePropsY(layer).SetRangeLow(lo);
  c.ScalePropsY(layer).SetRangeHigh(hi);
}

}  // namespace

TEST(RChartCore, DefaultsAfterConstruction) {
  TAppGuard app;
  TCustomRChart c(nullptr);
  EXPECT_EQ(c.Width(), 280);
  EXPECT_EQ(c.Height(), 200);
  EXPECT_EQ(c.MarginLeft(), 50);
  EXPECT_EQ(c.MarginRight(), 20);
  EXPECT_EQ(c.MarginTop(), 20);
  EXPECT_EQ(c.MarginBottom(), 40);
  EXPECT_EQ(c.CaptionPosY(), -16);
  EXPECT_TRUE(c.AutoRedraw());
  EXPECT_TRUE(c.SuppressPaint());
  EXPECT_TRUE(c.StyleElements().Empty());
  EXPECT_EQ(c.ItemCount(tkNone), 1);
  EXPECT_EQ(c.ItemCount(tkMarkAt), 0);
  EXPECT_EQ(c.AllocSize(), 1000);
  EXPECT_EQ(c.ShadowColor(), 0xFF000011u);
  EXPECT_EQ(c.WindColor(), 0xFF00000Fu);
  EXPECT_EQ(c.FillColor(), 0xC0C0C0u);
  EXPECT_EQ(c.ActiveLayer(), 1);
  EXPECT_TRUE(c.MouseAffectsLayer(1));
  EXPECT_FALSE(c.MouseAffectsLayer(2));
  EXPECT_FALSE(c.MouseAffectsLayer(3));
  EXPECT_EQ(c.HelperScaleX(1).Name(), "RC_FScale_X_1");
  EXPECT_EQ(c.HelperScaleY(2).Name(), "RC_FScale_Y_2");
  EXPECT_TRUE(c.HelperScaleX(2).IsHelperComponent());
  EXPECT_EQ(c.WMGetDlgCode(), DLGC_WANTARROWS | DLGC_WANTTAB);
  for (int i = 1; i <= 4; ++i) EXPECT_NE(Screen().Cursors(static_cast<TCursor>(i)), Screen().Cursors(crDefault));
  // Layout 0: X1 and Y1 shown, the layer-2 axes hidden, the layer-2 colours maroon.
  EXPECT_TRUE(c.Scale1X().Visible());
  EXPECT_TRUE(c.Scale1Y().Visible());
  EXPECT_FALSE(c.Scale2X().Visible());
  EXPECT_EQ(c.Scale1X().ScaleType(), sctXT);
  EXPECT_EQ(c.Scale1Y().ScaleType(), sctYR);
  // Colours hold red in the low byte, so 0x000080 is half-strength red and the 0x0000FF of the
  // crosshair below is full red.
  EXPECT_EQ(c.Scale2Y().ColorScale(), 0x000080u);
  EXPECT_EQ(c.CrossHair(3).Layer(), 2);
  EXPECT_EQ(c.CrossHair(1).Color(), 0x0000FFu);
  EXPECT_EQ(c.TextLabels(30).AttachToData(), tlamBoth);
  EXPECT_EQ(c.MouseTrace(1).Flag, 0xFFFF);
}

TEST(RChartCore, SetBoundsKeepsRoomForThePlotArea) {
  TAppGuard app;
  TCustomRChart c(nullptr);
  // The request is smaller than the margins alone, so both sizes are raised to the margins plus a
  // minimum plot area.
  c.SetBounds(0, 0, 10, 5);
  EXPECT_EQ(c.Width(), 150);  // 50 + 20 + 0 + 80
  EXPECT_EQ(c.Height(), 80);  // 20 + 40 + 0 + 20
  // The bitmap includes both border columns, hence the + 1: 150 - 70 + 1 = 81 pixels.
  EXPECT_EQ(c.PlotBitmap().Width(), 150 - 50 - 20 + 1);
  EXPECT_EQ(c.HelperScaleX(1).Width(), 150);

  // An isometric chart re-centres its y range: span = 100 * Ph / Pw.
  c.SetBounds(0, 0, 270, 161);  // plot area 201 x 102 pixels
  SetXRange(c, 1, 0, 100);
  SetYRange(c, 1, 10, 30);
  c.SetIsometric(true);
  // One pixel less in height makes SetBounds fit the y range again. The new span is 100 * 101 /
  // 201, about 50.25, laid around the old centre 20, so y runs from about -5.12 to 45.12.
  c.SetBounds(0, 0, 270, 160);  // 201 x 101
  const double span = 100.0 * 101 / 201;
  EXPECT_NEAR(c.Scale1Y().RangeHigh() - c.Scale1Y().RangeLow(), span, 1e-9);
  EXPECT_NEAR(c.Scale1Y().Center(), 20, 1e-9);
}

TEST(RChartMapping, WorldToPixelsAndBack) {
  TAppGuard app;
  TCustomRChart c(nullptr);
  SetXRange(c, 1, 0, 10);
  SetYRange(c, 1, 0, 1);
  c.AdjustScaling();
  struct Case {
    double x, y;
    int px, py;
  };
  // At the default 280 x 200 with margins 50, 20, 20 and 40, x covers pixels 50 to 260 and y
  // covers 160 up to 20. The middle case gives 50 + 210 / 2 = 155 and 160 - 140 / 2 = 90.
  for (const Case& k : {Case{0, 0, 50, 160}, Case{10, 1, 260, 20}, Case{5, 0.5, 155, 90}}) {
    int32_t px, py;
    c.R2M(1, k.x, k.y, px, py);
    EXPECT_EQ(px, k.px) << k.x;
    EXPECT_EQ(py, k.py) << k.y;
  }
  double x, y;
  c.M2R(1, 155, 90, x, y);
  EXPECT_DOUBLE_EQ(x, 5);
  EXPECT_DOUBLE_EQ(y, 0.5);

  SetXRange(c, 1, 10, 0);  // reversed
  c.AdjustScaling();
  int32_t px, py;
  c.R2M(1, 0, 0, px, py);
  EXPECT_EQ(px, 260);
  EXPECT_EQ(py, 160);
  // Layers outside 1..2 use the nearest layer; NaN and huge values clamp.
  SetXRange(c, 2, 0, 1);
  c.AdjustScaling();
  int32_t p2x, p2y;
  // Layer 5 has to act as layer 2. The ranges differ on purpose: x = 1 is the right edge, 260, on
  // layer 2 but would be 50 + 210 * 0.9 = 239 on the reversed layer 1.
  c.R2M(5, 1, 0, p2x, p2y);
  c.R2M(2, 1, 0, px, py);
  EXPECT_EQ(p2x, px);
  c.R2M(0, std::numeric_limits<double>::quiet_NaN(), -1e300, px, py);
  EXPECT_EQ(px, 2147483647);
  EXPECT_EQ(py, 2147483647);  // y grows downwards: -1e300 lies far below
}

TEST(RChartMapping, LogarithmicAxesAndDegenerateAreas) {
  TAppGuard app;
  TCustomRChart c(nullptr);
  c.SetMarginRight(30);  // plot area from 50 to 250
  SetXRange(c, 1, 1, 100);
  // The positive range has to be in place before this switch, which is otherwise refused.
  c.Scale1X().SetLogarithmic(true);
  ASSERT_TRUE(c.Scale1X().Logarithmic());
  SetYRange(c, 1, 1, 100);
  c.Scale1Y().SetLogarithmic(true);
  c.AdjustScaling();
  int32_t px, py;
  // The range 1..100 spans two decades over 200 pixels, so x = 10 lies one decade, 100 pixels,
  // right of 50.
  c.R2M(1, 10, 0, px, py);
  EXPECT_EQ(px, 150);
  EXPECT_EQ(py, 200);  // y = 0 on a log axis: the control's bottom edge
  // Zero has no logarithm; on the x axis it maps to the control's left edge, not to that of the
  // plot area.
  c.R2M(1, 0, 10, px, py);
  EXPECT_EQ(px, 0);
  double x, y;
  c.M2R(1, 150, 0, x, y);
  EXPECT_NEAR(x, 10, 1e-12);

  // A chart made in code is never loading: log on a range through 0 is
  // refused.  While the chart loads it is accepted, and the mapping refuses
  // it when loading ends.
  c.Scale1X().SetLogarithmic(false);
  // This needs the linear axis set just above: a logarithmic axis does not store a low end below
  // its floor.
  c.Scale1X().SetRangeLow(-1);
  c.Scale1X().SetLogarithmic(true);
  EXPECT_FALSE(c.Scale1X().Logarithmic());
  c.BeginLoad();
  c.Scale1X().SetLogarithmic(true);
  EXPECT_TRUE(c.Scale1X().Logarithmic());
  try {
    c.EndLoad();
    // Reached only when EndLoad returns normally; the expected exception skips it.
    ADD_FAILURE() << "no error";
  } catch (const EQELRChartError& e) {
    EXPECT_STREQ(e.what(), "Logarithmic axis must not be negative.");
  }
  // The loading state must end even though EndLoad threw, or the chart would stay in its lenient
  // loading mode.
  EXPECT_FALSE(c.ComponentState().Contains(csLoading));
  // The range still starts at -1, which the mapping rejects on a logarithmic axis, so the axis
  // turns linear before AdjustScaling runs again.
  c.Scale1X().SetLogarithmic(false);

  // A plot area without width maps every x to W / 2 and reads back the centre.
  c.SetMarginLeft(200);
  // The side margins now take 300 of the 280 pixels. Every x then maps to 140, and reading back
  // gives the centre of -1..100, which is 49.5.
  c.SetMarginRight(100);
  c.AdjustScaling();
  c.R2M(1, 77, 1, px, py);
  EXPECT_EQ(px, c.Width() / 2);
  c.M2R(1, 3, 0, x, y);
  EXPECT_DOUBLE_EQ(x, c.Scale1X().Center());
}

TEST(RChartMapping, PixelsRoundTripOnRandomRanges) {
  TAppGuard app;
  TCustomRChart c(nullptr);
  c.SetBounds(0, 0, 640, 480);
  std::mt19937_64 rng(7);
  // Log ranges wider than the axes' minimum span (1e-10).
  std::uniform_real_distribution<double> u(-1e6, 1e6), e(-8, 30);
  for (int round = 0; round < 200; ++round) {
    // Layers alternate while every third round is logarithmic, so both layers are tested with both
    // kinds of axis.
    const int layer = 1 + round % 2;
    const bool log = round % 3 == 0;
    TScaleProps& x = c.ScalePropsX(layer);
    TScaleProps& y = c.ScalePropsY(layer);
    // Both axes go linear before new ranges are set, because a logarithmic axis left from an
    // earlier round would refuse negative low ends.
    x.SetLogarithmic(false);
    y.SetLogarithmic(false);
    if (log) {
      // The exponent added is between 1 and 11, so b is at least ten times a and each range covers
      // one decade or more.
      const double a = std::pow(10, e(rng)), b = a * std::pow(10, 1 + std::fabs(e(rng)) / 3);
      SetXRange(c, layer, a, b);
      SetYRange(c, layer, a, b);
      x.SetLogarithmic(true);
      y.SetLogarithmic(true);
    } else {
      const double a = u(rng), b = a + std::fabs(u(rng)) + 1;
      SetXRange(c, layer, a, b);
      SetYRange(c, layer, b, a);  // reversed
    }
    c.AdjustScaling();
    // Pixels are compared exactly, without tolerance. The first y, 480 - 25 = 455, lies below the
    // plot area's bottom edge at 440, so the mapping must also hold beyond the axis ends.
    for (int px = 50; px < 620; px += 37) {
      double wx, wy;
      c.M2R(layer, px, 480 - px / 2, wx, wy);
      int32_t bx, by;
      c.R2M(layer, wx, wy, bx, by);
      ASSERT_EQ(bx, px) << round;
      ASSERT_EQ(by, 480 - px / 2) << round;
    }
  }
}

TEST(RChartAxes, SettingsRules) {
  TScalePropsHoriz p;
  int events = 0;
  p.OnChange = [&](TObject*) { ++events; };
  // The log switch after loading needs a positive range.
  p.SetNotYetLoaded(false);
  p.SetLogarithmic(true);
  EXPECT_FALSE(p.Logarithmic());
  EXPECT_EQ(events, 1);
  p.SetRangeHigh(10);
  p.SetRangeLow(1);
  p.SetLogarithmic(true);
  EXPECT_TRUE(p.Logarithmic());
  p.SetRangeLow(0);  // below the floor of a log axis: not stored
  EXPECT_EQ(p.RangeLow(), 1);
  p.SetLogarithmic(false);

  // An end closer than MinRange moves the other.
  p.SetRangeLow(0);
  p.SetRangeHigh(1);
  p.SetRangeLow(0.99999999999);
  // The new low end is 1e-11 below the high end, less than the minimum span of 1e-10, so the high
  // end is pushed up to keep that span.
  EXPECT_DOUBLE_EQ(p.RangeHigh(), 0.99999999999 + 1e-10);

  p.SetRangeLow(4);
  p.SetRangeHigh(5);
  events = 0;
  p.SetMinRange(2);
  // The span grows from 1 to 2 around the centre 4.5, giving 3.5..5.5. Both ends move, yet the
  // handler is called once.
  EXPECT_DOUBLE_EQ(p.RangeLow(), 3.5);
  EXPECT_DOUBLE_EQ(p.RangeHigh(), 5.5);
  EXPECT_EQ(events, 1);
  p.SetMinRange(0.5);
  // A minimum of 0.5 already fits the span of 2, so the range stays and no event follows.
  EXPECT_EQ(events, 1);
  EXPECT_EQ(p.MinRange(), 0.5);
  p.SetMinRange(1e-101);
  // A value this small is ignored, not clamped: the previous minimum remains.
  EXPECT_EQ(p.MinRange(), 0.5);

  p.SetDecPlaces(20);
  EXPECT_EQ(p.DecPlaces(), 12);
  p.SetDecPlaces(-5);
  EXPECT_EQ(p.DecPlaces(), -3);
  p.SetLabelType(ftTime);
  // Choosing the time format replaces the -3 set before with 4 decimals.
  EXPECT_EQ(p.DecPlaces(), 4);
  p.SetScaleLoc(slTop);
  EXPECT_EQ(p.ScaleType(), sctXB);
  p.SetScalePos(7);
  // On a horizontal axis the position is an offset in y; the x offset stays untouched.
  EXPECT_EQ(p.ScalePosY(), 7);
  EXPECT_EQ(p.ScalePosX(), 0);
  TScalePropsVert v;
  v.SetScaleLoc(slRight);
  EXPECT_EQ(v.ScaleType(), sctYL);

  // Assign copies the settings and the handler, not the mouse action.
  TScalePropsHoriz q;
  p.SetMouseAction(maPan);
  q.Assign(&p);
  EXPECT_EQ(q.RangeLow(), 3.5);
  EXPECT_EQ(q.ScaleType(), sctXB);
  EXPECT_EQ(q.MouseAction(), maNone);
  events = 0;
  q.SetCaption("t");
  // The copied handler counts into the same variable, so a change to q shows up here.
  EXPECT_EQ(events, 1);
}

TEST(RChartAxes, SettingsReachTheHelperScalesAndIndicesAreGuarded) {
  TAppGuard app;
  auto c = MakeChart();
  c->Scale1X().SetRangeLow(-5);
  c->Scale1X().SetRangeHigh(15);
  c->Scale1X().SetCaption("time / s");
  EXPECT_EQ(c->HelperScaleX(1).RangeLow(), -5);
  EXPECT_EQ(c->HelperScaleX(1).Caption(), "time / s");
  // Index 3 reads as layer 1 here, unlike R2M, which takes the nearest layer. Writing through
  // index 3, below, is ignored, so a bad index cannot overwrite layer 1.
  EXPECT_EQ(&c->ScalePropsX(3), &c->Scale1X());
  TScalePropsHoriz other;
  other.SetRangeLow(100);
  other.SetRangeHigh(200);
  c->SetScalePropsX(3, other);
  EXPECT_EQ(c->Scale1X().RangeLow(), -5);
  c->SetScalePropsX(2, other);
  EXPECT_EQ(c->Scale2X().RangeLow(), 100);
  // The ticks the helper drew, counted from the low end on a reversed axis too.
  c->Paint();
  // The tick list comes from the last drawing, so Paint has to run before it is read. Indices run
  // from 1 to n, and those outside give 0.
  const int32_t n = c->TickNumX();
  ASSERT_GT(n, 2);
  EXPECT_EQ(c->TickPosX(1), -5);
  EXPECT_EQ(c->TickPosX(0), 0);
  EXPECT_EQ(c->TickPosX(n + 1), 0);
  // Now RangeHigh holds the smaller value, -5, and tick 1 must still be the one at -5.
  c->Scale1X().SetRangeLow(15);
  c->Scale1X().SetRangeHigh(-5);
  c->Paint();
  EXPECT_EQ(c->TickPosX(1), -5);
}

TEST(RChartAxes, JointLayers) {
  TAppGuard app;
  auto c = MakeChart();
  SetXRange(*c, 1, 0, 10);
  SetYRange(*c, 1, 0, 1);
  SetXRange(*c, 2, 100, 200);
  SetYRange(*c, 2, 5, 6);
  TJointLayers& j = c->JointLayers();
  j.SetL02xControlledBy(1);
  // Joining copies the master's x range at once, while y keeps its own 5..6 because only x was
  // joined.
  EXPECT_EQ(c->Scale2X().RangeLow(), 0);
  EXPECT_EQ(c->Scale2X().RangeHigh(), 10);
  EXPECT_EQ(c->Scale2Y().RangeLow(), 5);
  // A range given to the master moves the follower; the follower's own X cannot be set.
  c->ForceRange(1, 2, 0, 4, 1, false, false);
  EXPECT_EQ(c->Scale2X().RangeHigh(), 4);
  // The arguments after the layer are low x, low y, high x and high y. Layer 2 asks for x from 50
  // to 60 but keeps 2..4 from its master.
  c->ForceRange(2, 50, 5, 60, 6, false, false);
  EXPECT_EQ(c->Scale2X().RangeLow(), 2);

  auto message = [&](auto f) {
    try {
      f();
    } catch (const EQELRChartError& e) {
      return std::string(e.what());
    }
    return std::string("no error");
  };
  // Layer 2 already follows layer 1, so this join would make the two control each other.
  EXPECT_EQ(message([&] { j.SetL01xControlledBy(2); }), "Destination layer 2 is already joined");
  EXPECT_EQ(message([&] { j.SetL02xControlledBy(3); }), "Destination layer 3 is out of range");
  EXPECT_EQ(j.L02xControlledBy(), 1);
  // Naming the layer itself as its controller ends the join; the layer keeps the range it last
  // received.
  j.SetL02xControlledBy(2);
  EXPECT_EQ(j.L02xControlledBy(), 2);
  EXPECT_EQ(c->Scale2X().RangeHigh(), 4);
}

TEST(RChartAxes, TextHelpers) {
  struct Case {
    const char* text;
    int index;
    const char* want;
  };
  // Fields count from 1, and an empty field counts too. An index past the end gives the last
  // field, index 0 an empty text.
  for (const Case& k : {Case{"a|bb|c", 2, "bb"}, Case{"a|bb|c", 3, "c"}, Case{"a|bb|c", 4, "c"},
                        Case{"a|bb|c", 0, ""}, Case{"a||", 2, ""}})
    EXPECT_EQ(TCustomRChart::ExtractUserText(k.text, k.index), k.want) << k.text << " " << k.index;
  // The ampersand marks where the number goes; without one the text is put in front. An empty
  // number stays empty.
  EXPECT_EQ(TCustomRChart::AddScaleInscription("12", "$&/h"), "$12/h");
  EXPECT_EQ(TCustomRChart::AddScaleInscription("12", "kg"), "kg12");
  EXPECT_EQ(TCustomRChart::AddScaleInscription("", "kg"), "");
}

TEST(RChartCore, AssignCopiesItemsSettingsAndHandlersAndStaysHookedToItself) {
  TAppGuard app;
  auto a = MakeChart();
  auto b = MakeChart();
  a->SetBounds(0, 0, 400, 300);
  a->MarkAt(1.0, 2.0, 3);
  a->Text(0.5, 0.5, 10, "a text longer than fifteen");
  a->SetAnnoMode(true);
  // Drawn in annotation mode, the line counts as an annotation and not as an item, hence 2 items
  // and 1 annotation in the copy.
  a->Line(1, 2, 3, 4);
  a->SetAnnoMode(false);
  a->CrossHair(2).SetMode(chBoth);
  a->TextLabels(5).SetCaption("label");
  a->Scale1X().SetRangeHigh(42);
  int texts = 0;
  a->OnBeforeRenderText = [&](TObject*, std::string&, int32_t, bool) { ++texts; };
  b->Assign(a.get());
  EXPECT_EQ(b->NumItems(), 2);
  EXPECT_EQ(b->NumAnnos(), 1);
  EXPECT_EQ(b->DataLongText(1), "a text longer than fifteen");
  EXPECT_EQ(b->ItemCount(tkText), 1);
  EXPECT_EQ(b->CrossHair(2).Mode(), chBoth);
  EXPECT_EQ(b->TextLabels(5).Caption(), "label");
  EXPECT_EQ(b->Scale1X().RangeHigh(), 42);
  EXPECT_EQ(b->HelperScaleX(1).RangeHigh(), 42);
  EXPECT_EQ(b->NumAllocData(), 1000);
  ASSERT_TRUE(b->OnBeforeRenderText);
  // Its crosshairs, axis settings and joint layers still repaint b, not a.
  const int64_t before = b->PaintCount();
  // Both counts are taken after Assign, so paints caused by the copying itself do not count.
  const int64_t beforeA = a->PaintCount();
  b->CrossHair(2).SetPosX(3);
  b->Scale1X().SetCaption("x");
  EXPECT_GT(b->PaintCount(), before);
  EXPECT_EQ(a->PaintCount(), beforeA);
  EXPECT_EQ(a->Scale1X().Caption(), "");
  // An axis settings object is no valid source for a chart, so Assign throws instead of copying
  // part of it.
  EXPECT_THROW(b->Assign(&a->Scale1X()), EConvertError);
}

TEST(RChartCore, SuppressPaintAndResetComp) {
  TAppGuard app;
  TCustomRChart c(nullptr);
  const int64_t p0 = c.PaintCount();
  c.SetSuppressPaint(true);  // the value it has: nothing
  EXPECT_EQ(c.PaintCount(), p0);
  c.SetSuppressPaint(false);
  // Lifting the suppression paints exactly once; repeating the same value below paints nothing.
  EXPECT_EQ(c.PaintCount(), p0 + 1);
  c.SetSuppressPaint(false);
  EXPECT_EQ(c.PaintCount(), p0 + 1);
  c.MarkAt(1.0, 1.0, 1);
  c.SetMarginLeft(80);
  c.ResetComp();
  // A reset returns to the constructed state, including suppressed painting, so a caller has to
  // switch painting on again.
  EXPECT_TRUE(c.SuppressPaint());
  EXPECT_EQ(c.NumItems(), 0);
  EXPECT_EQ(c.MarginLeft(), 50);
  EXPECT_EQ(c.ItemCount(tkMarkAt), 0);
}
