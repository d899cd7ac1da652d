// Appearance settings: clamps, ignored values, repaint rules and layouts.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "qel/charts/Qel_rchart.h"
#include "qel/platform/Forms.h"
#include "qel/platform/tests/AppGuard.h"
#include "qel/charts/tests/CountingChart.h"

using namespace qel;

using charttest::TCountingChart;

TEST(RChartSettings, ClampsAndIgnoredValues) {
  TAppGuard app;
  TCountingChart c(nullptr);
  c.SetActiveLayer(3);
  EXPECT_EQ(c.ActiveLayer(), 1);
  c.SetClassDefault(7);
  c.SetClassDefault(255);
  EXPECT_EQ(c.ClassDefault(), 7);
  struct {
    int in, want;
  } trims[] = {{0, 0}, {3, 5}, {500, 100}};
  for (const auto& t : trims) {
    c.SetCaptionTrim(t.in);
    EXPECT_EQ(c.CaptionTrim(), t.want) << t.in;
  }
  c.SetShadowWidth(40);
  EXPECT_EQ(c.ShadowWidth(), 32);
  c.SetShadowWidth(-1);
  EXPECT_EQ(c.ShadowWidth(), 0);
  c.SetGridDx(-3);
  EXPECT_EQ(c.GridDx(), -3);
  c.SetGridDx(-3.5);
  EXPECT_EQ(c.GridDx(), -3);
  EXPECT_EQ(c.CrossHairPosX(5), 0);
}

TEST(RChartSettings, RepaintRules) {
  TAppGuard app;
  TCountingChart c(nullptr);
  c.SetSuppressPaint(false);
  c.SetAutoRedraw(false);
  c.Paints = 0;
  c.SetChartColor(clRed);
  EXPECT_EQ(c.Paints, 0);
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
  struct {
    bool AutoRedraw, Designing;
    int Paints;
  } modes[] = {{true, false, 1}, {false, false, 0}, {false, true, 1}};
  for (const auto& m : modes) {
    // The settings are independent of each other: one chart takes them all.
    auto c = ShownChart(m.AutoRedraw, m.Designing);
    for (const TSetting& s : ConditionalSettings()) {
      c->Paints = c->Renders = 0;
      EXPECT_TRUE(s.IsDefault(*c)) << s.Name;
      s.Set(*c);
      EXPECT_TRUE(s.IsSet(*c)) << s.Name;
      EXPECT_EQ(c->Paints, m.Paints) << s.Name << " AutoRedraw " << m.AutoRedraw << " designing " << m.Designing;
      EXPECT_EQ(c->Renders, m.Paints) << s.Name;
    }
  }
}

TEST(RChartSettings, RepaintWhenChangedSettings) {
  TAppGuard app;
  for (const TSetting& s : WhenChangedSettings()) {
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
  for (auto* table : {ConditionalSettings, WhenChangedSettings, StoredOnlySettings})
    for (const TSetting& s : table()) s.Set(src);
  dst.Assign(&src);
  for (auto* table : {ConditionalSettings, WhenChangedSettings, StoredOnlySettings})
    for (const TSetting& s : table()) EXPECT_TRUE(s.IsSet(dst)) << s.Name;
}
