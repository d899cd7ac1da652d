// Appearance settings: clamps, ignored values, repaint rules and layouts.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "qel/charts/Qel_rchart.h"
#include "qel/platform/Forms.h"
#include "qel/platform/tests/AppGuard.h"
#include "qel/charts/tests/CountingChart.h"

using namespace qel;

using charttest::TCountingChart;

// Checks what happens when the chart's appearance settings are changed: which values are clamped
// or ignored, when a repaint follows, and which other state moves along, such as the plot area,
// helper scales and zoom stack. Tables of TSetting rows group settings by repaint policy; the
// policy tests run a row's IsDefault, Set and IsSet on a TCountingChart and read its Paints and
// Renders counters, and the Assign test reuses the same tables on two charts. Tests that count
// paints turn suppression off and zero the counter after setup, so earlier paints do not count.
// The TAppGuard is declared before the charts and therefore outlives them.
TEST(RChartSettings, ClampsAndIgnoredValues) {
  TAppGuard app;
  TCountingChart c(nullptr);
  // An unknown layer is ignored rather than moved to the nearest one: 3 leaves the initial 1 and
  // does not become 2.
  c.SetActiveLayer(3);
  EXPECT_EQ(c.ActiveLayer(), 1);
  c.SetClassDefault(7);
  // 255 is refused as a default class, so the 7 stored just before survives. As an index into
  // ClassVisible the same number is accepted.
  c.SetClassDefault(255);
  EXPECT_EQ(c.ClassDefault(), 7);
  struct {
    // Zero is kept as a value of its own, while other small values are raised to 5 and large ones
    // cut to 100, so 3 gives 5 and 500 gives 100.
    int in, want;
  } trims[] = {{0, 0}, {3, 5}, {500, 100}};
  for (const auto& t : trims) {
    c.SetCaptionTrim(t.in);
    EXPECT_EQ(c.CaptionTrim(), t.want) << t.in;
  }
  c.SetShadowWidth(40);
  EXPECT_EQ(c.ShadowWidth(), 32);
  // The width is 32 at this point, so reading 0 afterwards shows that a negative width is clamped
  // and not ignored.
  c.SetShadowWidth(-1);
  EXPECT_EQ(c.ShadowWidth(), 0);
  c.SetGridDx(-3);
  EXPECT_EQ(c.GridDx(), -3);
  // Staying at -3 would fit a clamp as well as an ignored call. The -inf step in
  // OddGridSpacingsStillPaint tells them apart, because there the old value 1e300 survives.
  c.SetGridDx(-3.5);
  EXPECT_EQ(c.GridDx(), -3);
  // Crosshair indexes run from 1 to 4; reading outside that range gives 0.
  EXPECT_EQ(c.CrossHairPosX(5), 0);
}

TEST(RChartSettings, RepaintRules) {
  TAppGuard app;
  TCountingChart c(nullptr);
  // With painting allowed, a count of 0 below can only come from the AutoRedraw rule and not from
  // suppression.
  c.SetSuppressPaint(false);
  c.SetAutoRedraw(false);
  c.Paints = 0;
  c.SetChartColor(clRed);
  EXPECT_EQ(c.Paints, 0);
  // Layer visibility repaints even with AutoRedraw off, but only when the value changes, so the
  // identical second call leaves the count at 1.
  c.SetLayerVisible(2, false);
  EXPECT_EQ(c.Paints, 1);
  c.SetLayerVisible(2, false);
  EXPECT_EQ(c.Paints, 1);
}

TEST(RChartSettings, LayoutBothSecondAxes) {
  TAppGuard app;
  TCustomRChart c(nullptr);
  c.SetStandardLayout(rcl_X2Both_Y2Both);
  EXPECT_EQ(c.MarginLeft(), 50);
  EXPECT_EQ(c.MarginRight(), 50);
  EXPECT_EQ(c.MarginTop(), 64);
  EXPECT_EQ(c.MarginBottom(), 40);
  EXPECT_TRUE(c.ScalePropsX(2).Visible());
  EXPECT_TRUE(c.ScalePropsY(2).Visible());
}

TEST(RChartSettings, BackgroundNameWithoutFolders) {
  TAppGuard app;
  TCustomRChart c(nullptr);
  // IncludePath is off in a new image object, which is why SetName drops the folders here.
  c.BackGroundImg().SetName("/some/folder/back.bmp");
  EXPECT_EQ(c.BackGroundImg().Name(), "back.bmp");
}

// ---- setting by setting: default, stored value and repaint policy ----------------

namespace {

// One setting: its value after creation, a setter call to another value, and
// the check that the other value was stored.
struct TSetting {
  const char* Name;
  std::function<bool(TCustomRChart&)> IsDefault;
  std::function<void(TCustomRChart&)> Set;
  std::function<bool(TCustomRChart&)> IsSet;
};

// Builds a row from a getter and setter pair. Default and Value share the one parameter T, so both
// arguments must have exactly the same type; that is why rows write uint8_t{0}, TColor(0) or
// std::string(). The lambdas capture by value because the row outlives this call.
template <class Get, class Put, class T>
TSetting Prop(const char* Name, Get G, Put P, T Default, T Value) {
  return {Name, [=](TCustomRChart& c) { return (c.*G)() == Default; }, [=](TCustomRChart& c) { (c.*P)(Value); },
          [=](TCustomRChart& c) { return (c.*G)() == Value; }};
}

TCrossHair ShownCrossHair() {
  TCrossHair h;
  h.SetMode(chBoth);
  h.SetColor(clLime);
  h.SetPos(0.5, 0.25);
  return h;
}

// A row for one crosshair, which starts switched off and red. The index is captured by value, so
// four rows can share this code, and each setter call passes a fresh temporary that the chart has
// to copy from.
TSetting CrossHairRow(const char* Name, int Index) {
  return {Name, [=](TCustomRChart& c) { return c.CrossHair(Index).Mode() == chOff && c.CrossHair(Index).Color() == clRed; },
          [=](TCustomRChart& c) { c.SetCrossHair(Index, ShownCrossHair()); },
          [=](TCustomRChart& c) {
            return c.CrossHair(Index).Mode() == chBoth && c.CrossHair(Index).Color() == clLime &&
                   c.CrossHair(Index).PosY() == 0.25;
          }};
}

// Settings that repaint after storing when AutoRedraw is set or the chart is
// being designed.
std::vector<TSetting> ConditionalSettings() {
  using C = TCustomRChart;
  // Each new value must differ from the default and lie within what its setter accepts, or IsSet
  // would fail on a clamped result. ShadowWidth 6 is under the limit of 32, and CaptionTrim 50
  // lies between 5 and 100.
  return {
      Prop("ActiveLayer", &C::ActiveLayer, &C::SetActiveLayer, 1, 2),
      Prop("TextAlignment", &C::TextAlignment, &C::SetTextAlignment, taCenter, taLeftJustify),
      Prop("ChartFrameColor", &C::ChartFrameColor, &C::SetChartFrameColor, TColor(0), clBlue),
      Prop("ChartColor", &C::ChartColor, &C::SetChartColor, TColor(0xFFFFFF), clYellow),
      Prop("WindColor", &C::WindColor, &C::SetWindColor, TColor(0xFF00000F), clAqua),
      Prop("GridColor", &C::GridColor, &C::SetGridColor, TColor(0), clGray),
      Prop("ShadowColor", &C::ShadowColor, &C::SetShadowColor, TColor(0xFF000011), clMaroon),
      Prop("ShadowBakColor", &C::ShadowBakColor, &C::SetShadowBakColor, TColor(0xFF00000F), clNavy),
      Prop("ShadowStyle", &C::ShadowStyle, &C::SetShadowStyle, ssFlying, ssBox),
      Prop("ShadowWidth", &C::ShadowWidth, &C::SetShadowWidth, 0, 6),
      Prop("MarginLeft", &C::MarginLeft, &C::SetMarginLeft, 50, 61),
      Prop("MarginRight", &C::MarginRight, &C::SetMarginRight, 20, 31),
      Prop("MarginTop", &C::MarginTop, &C::SetMarginTop, 20, 33),
      Prop("MarginBottom", &C::MarginBottom, &C::SetMarginBottom, 40, 44),
      Prop("Caption", &C::Caption, &C::SetCaption, std::string(), std::string("Title")),
      Prop("CaptionTrim", &C::CaptionTrim, &C::SetCaptionTrim, 100, 50),
      Prop("CaptionPosX", &C::CaptionPosX, &C::SetCaptionPosX, 0, 7),
      Prop("CaptionPosY", &C::CaptionPosY, &C::SetCaptionPosY, -16, -3),
      Prop("CaptionAlignment", &C::CaptionAlignment, &C::SetCaptionAlignment, taRightJustify, taCenter),
      Prop("CaptionAnchorHoriz", &C::CaptionAnchorHoriz, &C::SetCaptionAnchorHoriz, cahChartRight, cahControlLeft),
      Prop("CaptionAnchorVert", &C::CaptionAnchorVert, &C::SetCaptionAnchorVert, cavChartTop, cavChartBottom),
      Prop("GridStyle", &C::GridStyle, &C::SetGridStyle, gsNone, gsDotLines),
      Prop("GridDx", &C::GridDx, &C::SetGridDx, 0.0, 0.25),
      Prop("GridDy", &C::GridDy, &C::SetGridDy, 0.0, -2.0),
      {"JointLayers", [](C& c) { return c.JointLayers().L02xControlledBy() == 2; },
       [](C& c) {
         // The source chart dies when this lambda returns, so the chart under test must copy the
         // contents and keep itself as Owner. Taking over the source's owner would leave a
         // dangling pointer, hence the Owner check in IsSet.
         TCustomRChart other(nullptr);
         other.JointLayers().SetL02xControlledBy(1);
         c.SetJointLayers(other.JointLayers());
       },
       [](C& c) { return c.JointLayers().L02xControlledBy() == 1 && c.JointLayers().Owner() == &c; }},
      {"BackGroundImg", [](C& c) { return c.BackGroundImg().AreaMode() == bamNone; },
       [](C& c) {
         TBakGndImg img;
         img.SetAreaMode(bamVStripe);
         img.SetAreaColor(clSilver);
         c.SetBackGroundImg(img);
       },
       [](C& c) { return c.BackGroundImg().AreaMode() == bamVStripe && c.BackGroundImg().AreaColor() == clSilver; }},
      CrossHairRow("CrossHair1", 1),
      CrossHairRow("CrossHair2", 2),
      CrossHairRow("CrossHair3", 3),
      CrossHairRow("CrossHair4", 4),
  };
}

// Settings that compare first and repaint only a changed value, whatever AutoRedraw says.
std::vector<TSetting> WhenChangedSettings() {
  using C = TCustomRChart;
  // Some rows also look at a neighbour: hiding class 0 must leave class 1 visible, and hiding
  // annotation class 7 must leave data class 7 visible. No other row may touch those neighbours,
  // because the Assign test applies all rows to one chart.
  return {
      {"LayerVisible[1]", [](C& c) { return c.LayerVisible(1); }, [](C& c) { c.SetLayerVisible(1, false); },
       [](C& c) { return !c.LayerVisible(1); }},
      {"LayerVisible[2]", [](C& c) { return c.LayerVisible(2); }, [](C& c) { c.SetLayerVisible(2, false); },
       [](C& c) { return !c.LayerVisible(2); }},
      {"ClassVisible[0]", [](C& c) { return c.ClassVisible(0); }, [](C& c) { c.SetClassVisible(0, false); },
       [](C& c) { return !c.ClassVisible(0) && c.ClassVisible(1); }},
      {"ClassVisible[255]", [](C& c) { return c.ClassVisible(255); }, [](C& c) { c.SetClassVisible(255, false); },
       [](C& c) { return !c.ClassVisible(255); }},
      {"AnnoClassVisible[7]", [](C& c) { return c.AnnoClassVisible(7); },
       [](C& c) { c.SetAnnoClassVisible(7, false); }, [](C& c) { return !c.AnnoClassVisible(7) && c.ClassVisible(7); }},
  };
}

// Settings for later items only: never a repaint.
std::vector<TSetting> StoredOnlySettings() {
  using C = TCustomRChart;
  // FillColor and TextBkColor read and write the same value, so their rows need equal defaults and
  // equal new values. With different ones, the last row applied would break the other's IsSet in
  // the Assign test.
  return {
      Prop("ClassDefault", &C::ClassDefault, &C::SetClassDefault, uint8_t{0}, uint8_t{9}),
      Prop("DataColor", &C::DataColor, &C::SetDataColor, TColor(0), clGreen),
      Prop("FillColor", &C::FillColor, &C::SetFillColor, TColor(0xC0C0C0), clFuchsia),
      Prop("TextBkColor", &C::TextBkColor, &C::SetTextBkColor, TColor(0xC0C0C0), clFuchsia),  // FillColor's other name
      Prop("PenStyle", &C::PenStyle, &C::SetPenStyle, psSolid, psDashDot),
      Prop("LineWidth", &C::LineWidth, &C::SetLineWidth, uint8_t{1}, uint8_t{3}),
      {"TextFontStyle", [](C& c) { return c.TextFontStyle() == TFontStyles{}; },
       [](C& c) { c.SetTextFontStyle(TFontStyles{fsBold, fsItalic}); },
       [](C& c) { return c.TextFontStyle() == TFontStyles{fsBold, fsItalic} && c.TextFont().Style() == c.TextFontStyle(); }},
  };
}

// Makes a chart that is allowed to paint, with the two flags that decide conditional repaints. The
// counters are zeroed last, so paints caused by the setters above them are not counted.
std::unique_ptr<TCountingChart> ShownChart(bool AutoRedraw, bool Designing) {
  auto c = std::make_unique<TCountingChart>(nullptr);
  c->SetSuppressPaint(false);
  c->SetAutoRedraw(AutoRedraw);
  c->SetDesigning(Designing);
  c->Paints = c->Renders = 0;
  return c;
}

}  // namespace

TEST(RChartSettings, ConditionalRepaintSettings) {
  TAppGuard app;
  // Either flag alone is enough for a repaint, and with both off there is none. StoredOnlySettings
  // covers the case with both on.
  struct {
    bool AutoRedraw, Designing;
    int Paints;
  } modes[] = {{true, false, 1}, {false, false, 0}, {false, true, 1}};
  for (const auto& m : modes) {
    // The settings are independent of each other: one chart takes them all.
    auto c = ShownChart(m.AutoRedraw, m.Designing);
    for (const TSetting& s : ConditionalSettings()) {
      c->Paints = c->Renders = 0;
      // Earlier rows have already changed this chart, so the default check also proves that no
      // earlier setter altered this setting.
      EXPECT_TRUE(s.IsDefault(*c)) << s.Name;
      s.Set(*c);
      EXPECT_TRUE(s.IsSet(*c)) << s.Name;
      EXPECT_EQ(c->Paints, m.Paints) << s.Name << " AutoRedraw " << m.AutoRedraw << " designing " << m.Designing;
      // One setting may cost one rendering at most: Renders must match Paints, so a setter that
      // rendered twice for a single repaint would fail here.
      EXPECT_EQ(c->Renders, m.Paints) << s.Name;
    }
  }
}

TEST(RChartSettings, RepaintWhenChangedSettings) {
  TAppGuard app;
  for (const TSetting& s : WhenChangedSettings()) {
    // With both flags off a conditional setting would give 0, so the count of 1 shows that these
    // settings ignore the flags. Each row gets a new chart with its counters at zero.
    auto c = ShownChart(false, false);
    EXPECT_TRUE(s.IsDefault(*c)) << s.Name;
    s.Set(*c);
    EXPECT_TRUE(s.IsSet(*c)) << s.Name;
    EXPECT_EQ(c->Renders, 1) << s.Name;
    s.Set(*c);  // the same value again
    EXPECT_EQ(c->Paints, 1) << s.Name;
  }
}

TEST(RChartSettings, StoredOnlySettings) {
  TAppGuard app;
  for (const TSetting& s : StoredOnlySettings()) {
    // Both flags are on, the case most likely to repaint, and still nothing may be painted. The
    // chart must be new for each row: after the FillColor row, TextBkColor would no longer hold
    // its default.
    auto c = ShownChart(true, true);
    EXPECT_TRUE(s.IsDefault(*c)) << s.Name;
    s.Set(*c);
    EXPECT_TRUE(s.IsSet(*c)) << s.Name;
    EXPECT_EQ(c->Paints, 0) << s.Name;
  }
}

TEST(RChartSettings, AssignCopiesEverySetting) {
  TAppGuard app;
  TCustomRChart src(nullptr), dst(nullptr);
  // The loop goes over pointers to the table functions, and each call builds its rows anew.
  // Checking dst with rebuilt rows works because a row holds only values and receives the chart as
  // an argument.
  for (auto* table : {ConditionalSettings, WhenChangedSettings, StoredOnlySettings})
    for (const TSetting& s : table()) s.Set(src);
  // The JointLayers row makes this more than a plain field copy: afterwards the copied object's
  // Owner must be dst, not src.
  dst.Assign(&src);
  for (auto* table : {ConditionalSettings, WhenChangedSettings, StoredOnlySettings})
    for (const TSetting& s : table()) EXPECT_TRUE(s.IsSet(dst)) << s.Name;
}

// ---- what the settings change besides themselves ----------------------------------

TEST(RChartSettings, MarginsAndShadowMoveThePlotArea) {
  TAppGuard app;
  TCustomRChart c(nullptr);  // 280 x 200
  // The cases build on each other, so their order matters. The right margin of 10 is measured with
  // the left still at 70, giving 280 - 70 - 10 + 1 = 201. The last case would give 280 - 400 - 10
  // - 4 + 1 = -133, and the width stops at 0.
  struct {
    const char* Name;
    std::function<void(TCustomRChart&)> Set;
    int PlotW, PlotH;
  } cases[] = {
      {"MarginLeft 70", [](TCustomRChart& c) { c.SetMarginLeft(70); }, 280 - 70 - 20 + 1, 200 - 20 - 40 + 1},
      {"MarginRight 10", [](TCustomRChart& c) { c.SetMarginRight(10); }, 280 - 70 - 10 + 1, 141},
      {"MarginTop 30", [](TCustomRChart& c) { c.SetMarginTop(30); }, 201, 200 - 30 - 40 + 1},
      {"MarginBottom 50", [](TCustomRChart& c) { c.SetMarginBottom(50); }, 201, 200 - 30 - 50 + 1},
      {"ShadowWidth 4", [](TCustomRChart& c) { c.SetShadowWidth(4); }, 201 - 4, 121 - 4},
      {"margins past the size", [](TCustomRChart& c) { c.SetMarginLeft(400); }, 0, 117},
  };
  for (const auto& k : cases) {
    k.Set(c);
    EXPECT_EQ(c.PlotBitmap().Width(), k.PlotW) << k.Name;
    EXPECT_EQ(c.PlotBitmap().Height(), k.PlotH) << k.Name;
    for (int layer = 1; layer <= 2; ++layer) {
      EXPECT_EQ(c.HelperScaleX(layer).MarginLeft(), c.MarginLeft()) << k.Name;
      // The helper scales get the shadow added and one pixel taken off, which agrees with the plot
      // size. In the first case the right margin becomes 20 + 0 - 1 = 19, and 280 - 70 - 19 = 191
      // is the plot width.
      EXPECT_EQ(c.HelperScaleX(layer).MarginRight(), c.MarginRight() + c.ShadowWidth() - 1) << k.Name;
      EXPECT_EQ(c.HelperScaleY(layer).MarginTop(), c.MarginTop()) << k.Name;
      EXPECT_EQ(c.HelperScaleY(layer).MarginBottom(), c.MarginBottom() + c.ShadowWidth() - 1) << k.Name;
    }
  }
  // The mapping follows: X low at the left margin, Y low at the bottom of the plot area.
  c.SetMarginLeft(60);
  int32_t px, py;
  c.R2M(1, c.Scale1X().RangeLow(), c.Scale1Y().RangeLow(), px, py);
  EXPECT_EQ(px, 60);
  // This is the last plot row: the area starts at 30 and is 117 high, so it ends at 30 + 117 - 1 =
  // 146, equal to 200 - 50 - 4.
  EXPECT_EQ(py, 200 - 50 - 4);
}

TEST(RChartSettings, IsometricFitsOnlyWhenSwitchedOnAndFollowsTheMargins) {
  TAppGuard app;
  TCountingChart c(nullptr);
  c.SetSuppressPaint(false);
  c.SetRange(1, 0, 10, 100, 30);
  c.SetRange(2, 0, -1, 10, 1);
  auto span = [&](int layer) {
    const TScaleProps& y = layer == 1 ? static_cast<TScaleProps&>(c.Scale1Y()) : c.Scale2Y();
    return y.RangeHigh() - y.RangeLow();
  };
  // The Y span that gives both axes the same units per pixel. For a 280 x 200 chart with margins
  // 50, 20, 20 and 40, the plot is 211 x 141, so an X span of 100 needs a Y span of 100 * 141 /
  // 211, about 66.8.
  auto expected = [&](int layer) {
    const TScaleProps& x = layer == 1 ? static_cast<TScaleProps&>(c.Scale1X()) : c.Scale2X();
    const double pw = c.Width() - c.MarginLeft() - c.MarginRight() - c.ShadowWidth() + 1;
    const double ph = c.Height() - c.MarginTop() - c.MarginBottom() - c.ShadowWidth() + 1;
    return (x.RangeHigh() - x.RangeLow()) * ph / pw;
  };
  EXPECT_FALSE(c.Isometric());
  const TRectDouble before = c.ZoomStack(1, 0);
  // Fitting changes the Y span around its centre, so 10 to 30 stays centred on 20. It also adds a
  // zoom stack entry: index 0 is now the fitted state and -1 the one before it.
  c.SetIsometric(true);
  EXPECT_NEAR(span(1), expected(1), 1e-9);
  EXPECT_NEAR(span(2), expected(2), 1e-9);
  EXPECT_NEAR(c.Scale1Y().Center(), 20, 1e-9);
  EXPECT_NEAR(c.ZoomStack(1, 0).Top, c.Scale1Y().RangeHigh(), 1e-12);  // a snapshot of the fitted state
  EXPECT_EQ(c.ZoomStack(1, -1).Top, before.Top);

  c.SetMarginTop(60);  // a taller or flatter plot area refits both layers
  EXPECT_NEAR(span(1), expected(1), 1e-9);
  EXPECT_NEAR(span(2), expected(2), 1e-9);

  c.SetAutoRedraw(false);
  c.SetRange(1, 0, 10, 100, 30);
  c.Paints = 0;
  // Taken after SetRange and before the switch goes off. Neither switching off nor the later
  // margin change may alter the Y range or replace this newest entry.
  const TRectDouble newest = c.ZoomStack(1, 0);
  c.SetIsometric(false);  // only the flag
  c.SetMarginTop(20);
  EXPECT_FALSE(c.Isometric());
  EXPECT_EQ(c.Scale1Y().RangeLow(), newest.Bottom);
  EXPECT_EQ(c.Scale1Y().RangeHigh(), newest.Top);
  EXPECT_EQ(c.Paints, 0);
  EXPECT_EQ(c.ZoomStack(1, 0).Top, newest.Top);
}

TEST(RChartSettings, StandardLayoutsSetMarginsCaptionAndAxes) {
  TAppGuard app;
  struct TAxis {
    int Loc;  // 0 bottom / left, 1 top / right
    bool Shown;
    int Pos, CapX, CapY;
    TAlignment Align;
    TScaleUnitAnchor Anchor;
  };
  // Expected values for each layout. A second axis on the same side is moved outwards and the
  // margin grows by that amount: rcl_X2Bottom_Y2Left has positions 30 and 50, so the bottom margin
  // is 40 + 30 = 70 and the left one 50 + 50 = 100.
  struct {
    TrcLayout Layout;
    int L, R, T, B, CapX, CapY;
    TAlignment Align;
    TCaptionAnchorHoriz AnchorX;
    TCaptionAnchorVert AnchorY;
    TAxis X1, X2, Y1, Y2;
  } layouts[] = {
      {rcl_X2Both_Y2Both, 50, 50, 64, 40, 0, -60, taCenter, cahChartCenter, cavChartTop,
       {0, true, 0, 0, 20, taCenter, uaSclCenter}, {1, true, 0, 0, -40, taCenter, uaSclCenter},
       {0, true, 0, 0, -40, taRightJustify, uaSclTopLft}, {1, true, 0, 0, -40, taLeftJustify, uaSclTopLft}},
      {rcl_X2Bottom_Y2Left, 100, 20, 24, 70, 0, -16, taRightJustify, cahChartRight, cavChartTop,
       {0, true, 0, -20, 7, taRightJustify, uaSclTopLft}, {0, true, 30, -20, 7, taRightJustify, uaSclTopLft},
       {0, true, 0, 0, -23, taRightJustify, uaSclTopLft}, {0, true, 50, 0, -23, taRightJustify, uaSclTopLft}},
      {rcl_X1Bottom_Y2Both, 50, 50, 24, 40, 0, -20, taCenter, cahChartCenter, cavChartTop,
       {0, true, 0, 0, 22, taCenter, uaSclCenter}, {0, false, 0, 10, 100, taCenter, uaSclCenter},
       {0, true, 0, 0, -23, taRightJustify, uaSclTopLft}, {1, true, 0, 0, -23, taLeftJustify, uaSclTopLft}},
      {rcl_X1Bottom_Y2Left, 100, 20, 24, 40, 0, -16, taRightJustify, cahChartRight, cavChartTop,
       {0, true, 0, 0, 22, taCenter, uaSclCenter}, {0, false, 0, 10, 100, taCenter, uaSclCenter},
       {0, true, 0, 0, -23, taRightJustify, uaSclTopLft}, {0, true, 50, 0, -23, taRightJustify, uaSclTopLft}},
      {rcl_X1Bottom_Y1Left, 50, 20, 20, 40, 0, -16, taRightJustify, cahChartRight, cavChartTop,
       {0, true, 0, 0, 22, taCenter, uaSclCenter}, {0, false, 0, 10, 100, taCenter, uaSclCenter},
       {0, true, 0, 0, -16, taLeftJustify, uaSclTopLft}, {0, false, 0, 10, 100, taRightJustify, uaSclTopLft}},
  };
  TCountingChart c(nullptr);
  EXPECT_EQ(c.StandardLayout(), rcl_X1Bottom_Y1Left);
  c.SetAutoRedraw(false);
  c.SetSuppressPaint(false);
  auto checkAxis = [](const TScaleProps& p, bool Horiz, const TAxis& a, const char* name) {
    // The last letter of the scale type is opposite to the side the axis lies on: a bottom axis
    // has sctXT and a left axis sctYR.
    const TScaleType at = Horiz ? (a.Loc == 0 ? sctXT : sctXB) : (a.Loc == 0 ? sctYR : sctYL);
    EXPECT_EQ(p.ScaleType(), at) << name;
    EXPECT_EQ(p.Visible(), a.Shown) << name;
    EXPECT_EQ(p.ScalePos(), a.Pos) << name;
    EXPECT_EQ(p.CaptionPosX(), a.CapX) << name;
    EXPECT_EQ(p.CaptionPosY(), a.CapY) << name;
    EXPECT_EQ(p.CaptionAlignment(), a.Align) << name;
    EXPECT_EQ(p.CaptionAnchor(), a.Anchor) << name;
  };
  // The layouts run in turn on one chart, so each must overwrite what the previous one left. The
  // second puts X2 at position 30, and the third, which hides X2, must still bring it back to 0.
  for (const auto& k : layouts) {
    c.Renders = 0;
    c.SetStandardLayout(k.Layout);
    SCOPED_TRACE(static_cast<int>(k.Layout));
    EXPECT_EQ(c.StandardLayout(), k.Layout);
    EXPECT_EQ(c.Renders, 1);  // once, when painting comes back on, whatever AutoRedraw says
    EXPECT_EQ(c.MarginLeft(), k.L);
    EXPECT_EQ(c.MarginRight(), k.R);
    EXPECT_EQ(c.MarginTop(), k.T);
    EXPECT_EQ(c.MarginBottom(), k.B);
    EXPECT_EQ(c.CaptionPosX(), k.CapX);
    EXPECT_EQ(c.CaptionPosY(), k.CapY);
    EXPECT_EQ(c.CaptionAlignment(), k.Align);
    EXPECT_EQ(c.CaptionAnchorHoriz(), k.AnchorX);
    EXPECT_EQ(c.CaptionAnchorVert(), k.AnchorY);
    checkAxis(c.Scale1X(), true, k.X1, "X1");
    checkAxis(c.Scale2X(), true, k.X2, "X2");
    checkAxis(c.Scale1Y(), false, k.Y1, "Y1");
    checkAxis(c.Scale2Y(), false, k.Y2, "Y2");
    EXPECT_EQ(c.HelperScaleY(2).Visible(), k.Y2.Shown);  // pushed into the helper scales
    EXPECT_EQ(c.HelperScaleX(2).ScaleType(), c.Scale2X().ScaleType());
    EXPECT_FALSE(c.SuppressPaint());
  }
  // A layout change restores the suppression state it found. If painting was already off, it stays
  // off and nothing is rendered.
  c.SetSuppressPaint(true);
  c.Renders = 0;
  c.SetStandardLayout(rcl_X2Both_Y2Both);
  EXPECT_EQ(c.Renders, 0);
  EXPECT_TRUE(c.SuppressPaint());
}

TEST(RChartSettings, BlackAndWhiteSwapAndBack) {
  TAppGuard app;
  TCountingChart c(nullptr);
  c.SetSuppressPaint(false);
  // Before any backup the fields hold black.
  TCustomRChart fresh(nullptr);
  // Reloading without a backup overwrites the real colours, even the white default of ChartColor,
  // so BackupColorsAndMakeBW has to come first.
  fresh.ReloadBackupColors();
  EXPECT_EQ(fresh.WindColor(), clBlack);
  EXPECT_EQ(fresh.ChartColor(), clBlack);
  EXPECT_EQ(fresh.Scale2Y().ColorScale(), clBlack);

  // The colours differ from one another, so a backup that mixed up two fields would show in the
  // second table.
  c.SetWindColor(clNavy);
  c.SetChartFrameColor(clRed);
  c.SetChartColor(clYellow);
  c.Font().SetColor(clGreen);
  c.SetShadowColor(clMaroon);
  c.SetShadowBakColor(clTeal);
  c.Scale1X().Font().SetColor(clOlive);
  c.Scale2Y().Font().SetColor(clPurple);
  const TColor scale1X = clLime, scale2Y = c.Scale2Y().ColorScale();
  c.Scale1X().SetColorScale(scale1X);
  // If this scale were black from the start, the later checks could not tell a restored colour
  // from one left black.
  ASSERT_NE(scale2Y, clBlack);
  int changes = 0;
  // Swapping colours must not fire the scale's change event, yet the helper scales still have to
  // receive the new colours, as the last row of each table checks.
  c.Scale1X().OnChange = [&](TObject*) { ++changes; };
  c.Paints = 0;

  c.BackupColorsAndMakeBW();
  struct {
    const char* Name;
    TColor Got, Want;
  } bw[] = {{"WindColor", c.WindColor(), clWhite},
            {"ChartColor", c.ChartColor(), clWhite},
            {"ChartFrameColor", c.ChartFrameColor(), clBlack},
            {"Font", c.Font().Color(), clBlack},
            {"ShadowColor", c.ShadowColor(), 0xC0C0C0},
            {"ShadowBakColor", c.ShadowBakColor(), clWhite},
            {"Scale1X", c.Scale1X().ColorScale(), clBlack},
            {"Scale2Y", c.Scale2Y().ColorScale(), clBlack},
            {"Scale1X font", c.Scale1X().Font().Color(), clBlack},
            {"Scale2Y font", c.Scale2Y().Font().Color(), clBlack},
            {"helper scale 1X", c.HelperScaleX(1).ColorScale(), clBlack}};
  for (const auto& k : bw) EXPECT_EQ(k.Got, k.Want) << k.Name;
  EXPECT_EQ(c.Paints, 0);
  EXPECT_EQ(changes, 0);
  // Painted now, the frame, axes and texts hold no colour: only greys.
  c.SetCaption("monochrome");
  c.SetShadowWidth(4);
  const TBitmap& img = c.ChartBitmap();
  int coloured = 0;
  for (int y = 0; y < img.Height(); ++y)
    for (int x = 0; x < img.Width(); ++x) {
      const TColor p = img.GetPixel(x, y) & 0xFFFFFF;
      // A pixel is grey when its three low bytes are equal. 0xC0C0C0 passes, while 0x0000FF has
      // 0xFF against 0x00 and is counted. The mask above drops the top byte, which is not part of
      // the comparison.
      coloured += (p & 0xFF) != ((p >> 8) & 0xFF) || (p & 0xFF) != (p >> 16);
    }
  EXPECT_EQ(coloured, 0);
  // The caption and shadow setters above may have painted, so the count starts again before the
  // reload.
  c.Paints = 0;

  c.ReloadBackupColors();
  struct {
    const char* Name;
    TColor Got, Want;
  } back[] = {{"WindColor", c.WindColor(), clNavy},
              {"ChartColor", c.ChartColor(), clYellow},
              {"ChartFrameColor", c.ChartFrameColor(), clRed},
              {"Font", c.Font().Color(), clGreen},
              {"ShadowColor", c.ShadowColor(), clMaroon},
              {"ShadowBakColor", c.ShadowBakColor(), clTeal},
              {"Scale1X", c.Scale1X().ColorScale(), scale1X},
              {"Scale2Y", c.Scale2Y().ColorScale(), scale2Y},
              {"Scale1X font", c.Scale1X().Font().Color(), clOlive},
              {"Scale2Y font", c.Scale2Y().Font().Color(), clPurple},
              {"helper scale 2Y", c.HelperScaleY(2).ColorScale(), scale2Y}};
  for (const auto& k : back) EXPECT_EQ(k.Got, k.Want) << k.Name;
  EXPECT_EQ(c.Paints, 0);
  EXPECT_EQ(changes, 0);
}

TEST(RChartSettings, CopiedHelpersStayHookedToTheChart) {
  TAppGuard app;
  TCountingChart c(nullptr);
  c.SetSuppressPaint(false);
  // Counts events that reach the source objects' handlers. TBakGndImg::Assign copies the handler
  // too, so a setter built on it must hook the chart up again; otherwise later edits would land
  // here and the chart would miss its two repaints.
  int foreign = 0;
  TCrossHair ch;
  ch.OnChange = [&](TObject*) { ++foreign; };
  c.SetCrossHair2(ch);
  TBakGndImg img;
  img.OnChange = [&](TObject*) { ++foreign; };
  c.SetBackGroundImg(img);
  c.Paints = 0;
  c.CrossHair2().SetColor(clBlue);
  c.BackGroundImg().SetAreaColor(clBlue);
  EXPECT_EQ(foreign, 0);
  EXPECT_EQ(c.Paints, 2);
}

TEST(RChartSettings, CrossHairPositionRedrawsOnlyTheCrossHairs) {
  TAppGuard app;
  TCountingChart c(nullptr);
  c.SetSuppressPaint(false);
  // A solid line has no gaps, so the single pixel read further down is sure to lie on it.
  c.CrossHair(3).SetLineType(psSolid);
  c.CrossHair(3).SetMode(chVert);
  c.Paints = 0;
  int32_t px, py;
  // Moves tells whether crosshair 3 follows the call. Indexes 0 and 5 are out of range and change
  // nothing, while index 1 is valid but moves a different crosshair.
  struct {
    int Index;
    double X;
    bool Moves;
  } cases[] = {{3, 0.25, true}, {3, 0.75, true}, {0, 0.5, false}, {5, 0.5, false}, {1, 0.5, false}};
  for (const auto& k : cases) {
    const double was = c.CrossHairPosX(3);
    c.SetCrossHairPosX(k.Index, k.X);
    EXPECT_EQ(c.CrossHairPosX(3), k.Moves ? k.X : was) << k.Index;
  }
  c.R2M(2, 0.75, 0.5, px, py);  // crosshair 3 lies on layer 2
  EXPECT_EQ(c.Canvas().Pixels(px, 100), c.CrossHair(3).Color());
  EXPECT_EQ(c.CrossHairPosX(1), 0.5);  // crosshair 1 is off: moved, nothing drawn
  c.SetCrossHairPosY(4, 0.5);
  EXPECT_EQ(c.CrossHairPosY(4), 0.5);
  EXPECT_EQ(c.CrossHairPosY(0), 0);
  // The pixel check found the line on the canvas although no paint was counted, so moving a
  // crosshair does not go through a full repaint.
  EXPECT_EQ(c.Paints, 0);
}

TEST(RChartSettings, BackgroundImageObject) {
  TAppGuard app;
  TBakGndImg img;
  EXPECT_EQ(img.Name(), "");
  EXPECT_FALSE(img.IncludePath());
  EXPECT_EQ(img.FillMode(), bfStretch);
  EXPECT_EQ(img.AreaMode(), bamNone);
  EXPECT_EQ(img.AreaColor(), 0xDDDDDDu);
  EXPECT_EQ(img.AreaLeft(), -1);
  EXPECT_EQ(img.AreaRight(), 1);
  EXPECT_EQ(img.AreaTop(), 1);
  EXPECT_EQ(img.AreaBottom(), -1);
  int fired = 0;
  TObject* sender = nullptr;
  img.OnChange = [&](TObject* s) {
    sender = s;
    ++fired;
  };
  struct {
    // The flag must be set before the name, because SetName cuts the folders according to its
    // current state. Both slash and backslash count as separators.
    bool IncludePath;
    const char* Set;
    const char* Stored;
  } names[] = {{false, "/a/b/back.bmp", "back.bmp"}, {false, "C:\\pics\\sky.bmp", "sky.bmp"},
               {false, "plain.bmp", "plain.bmp"}, {true, "/a/b/back.bmp", "/a/b/back.bmp"},
               {true, "", ""}};
  for (const auto& k : names) {
    img.SetIncludePath(k.IncludePath);
    img.SetName(k.Set);
    EXPECT_EQ(img.Name(), k.Stored) << k.Set;
  }
  // The last table row left IncludePath on, so the full path is stored here and the next call has
  // something to cut.
  img.SetName("/x/y/z.bmp");
  img.SetIncludePath(false);  // cuts the folders of the stored name
  EXPECT_EQ(img.Name(), "z.bmp");
  fired = 0;
  img.SetFillMode(bfTile);
  img.SetAreaMode(bamRectInv);
  img.SetAreaColor(clRed);
  img.SetAreaLeft(-2);
  img.SetAreaRight(2);
  img.SetAreaTop(3);
  img.SetAreaBottom(-3);
  // Seven setters with changed values give seven events, one each.
  EXPECT_EQ(fired, 7);
  EXPECT_EQ(sender, &img);

  TBakGndImg copy;
  copy.Assign(&img);  // every field and the handler, no event
  EXPECT_EQ(fired, 7);
  EXPECT_EQ(copy.Name(), "z.bmp");
  EXPECT_EQ(copy.FillMode(), bfTile);
  EXPECT_EQ(copy.AreaMode(), bamRectInv);
  EXPECT_EQ(copy.AreaColor(), clRed);
  EXPECT_EQ(copy.AreaLeft() + copy.AreaRight() + copy.AreaTop() + copy.AreaBottom(), 0);
  EXPECT_EQ(copy.AreaTop(), 3);
  copy.SetAreaTop(4);
  EXPECT_EQ(fired, 8);  // the copied handler
  // The handler is shared, but the sender is the object that changed, so a common handler can tell
  // the copy from its source.
  EXPECT_EQ(sender, &copy);
}

TEST(RChartSettings, OddGridSpacingsStillPaint) {
  TAppGuard app;
  TCustomRChart c(nullptr);
  c.SetSuppressPaint(false);
  c.SetGridStyle(gsLines);
  const double inf = std::numeric_limits<double>::infinity();
  // These spacings would trap a simple drawing loop: adding 1e-300 to an ordinary coordinate does
  // not change it, and comparisons with NaN are false. Paint must return for each of them, and the
  // setter must store them unchanged.
  for (double g : {std::nan(""), inf, 1e-300, -1.0, -2.0, -3.0, 1e300}) {
    c.SetGridDx(g);
    c.SetGridDy(g);
    c.Paint();
    // NaN is not equal to itself, so it needs isnan in place of the comparison.
    EXPECT_TRUE(std::isnan(g) ? std::isnan(c.GridDx()) : c.GridDx() == g) << g;
  }
  c.SetGridDx(-inf);  // below -3: ignored
  EXPECT_EQ(c.GridDx(), 1e300);
}
