// Appearance settings: clamps, ignored values, repaint rules and layouts.
#include <gtest/gtest.h>

#include <memory>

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
