// Chart ranges: setting, confinement, joined layers, fitting to the data,
// common ranges and the zoom history ring.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>

#include "qel/charts/Qel_rchart.h"
#include "qel/platform/Forms.h"
#include "qel/platform/tests/AppGuard.h"
#include "qel/charts/tests/CountingChart.h"

using namespace qel;

namespace {

using charttest::TCountingChart;

std::unique_ptr<TCountingChart> MakeChart() {
  auto c = std::make_unique<TCountingChart>(nullptr);
  c->SetSuppressPaint(false);
  return c;
}

struct TRng {
  double xl, yl, xh, yh;
};

TRng Range(const TCustomRChart& c, int layer) {
  auto& ch = const_cast<TCustomRChart&>(c);
  return {ch.ScalePropsX(layer).RangeLow(), ch.ScalePropsY(layer).RangeLow(), ch.ScalePropsX(layer).RangeHigh(),
          ch.ScalePropsY(layer).RangeHigh()};
}

void ExpectRange(const TCustomRChart& c, int layer, TRng r, double tol = 1e-12) {
  const TRng a = Range(c, layer);
  EXPECT_NEAR(a.xl, r.xl, tol) << "layer " << layer;
  EXPECT_NEAR(a.yl, r.yl, tol) << "layer " << layer;
  EXPECT_NEAR(a.xh, r.xh, tol) << "layer " << layer;
  EXPECT_NEAR(a.yh, r.yh, tol) << "layer " << layer;
}

}  // namespace

TEST(RChartZoom, ClearHistoryThenRestore) {
  TAppGuard app;
  auto c = MakeChart();
  c->ForceRange(1, 2, 3, 4, 5, false, false);
  c->ClearZoomHistory();
  TRectDouble e = c->ZoomStack(1, 0);
  EXPECT_EQ(e.Left, 2);
  EXPECT_EQ(e.Top, 5);
  EXPECT_EQ(e.Right, 4);
  EXPECT_EQ(e.Bottom, 3);
  c->ForceRange(1, 10, 20, 30, 40, false, false);
  c->Paints = 0;
  c->ZoomHistory(-1);  // empty slot: untouched, still painted
  ExpectRange(*c, 1, {10, 20, 30, 40});
  EXPECT_EQ(c->Paints, 1);
  c->ZoomHistory(0);
  ExpectRange(*c, 1, {2, 3, 4, 5});
  c->ZoomHistory(1);  // outside: ignored
  c->ZoomHistory(-16);
  ExpectRange(*c, 1, {2, 3, 4, 5});
  EXPECT_EQ(c->ZoomStack(1, 1).Left, 0);
}

TEST(RChartZoom, RingKeepsSixteenStates) {
  TAppGuard app;
  auto c = MakeChart();
  c->ClearZoomHistory();
  for (int k = 1; k <= 17; ++k) c->SetRange(1, k, 0, k + 10, 1);
  EXPECT_EQ(c->ZoomStack(1, 0).Left, 17);
  EXPECT_EQ(c->ZoomStack(1, -15).Left, 2);
  // Walking back does not move the ring.
  c->ZoomHistory(-3);
  ExpectRange(*c, 1, {14, 0, 24, 1});
  c->ZoomHistory(-4);
  ExpectRange(*c, 1, {13, 0, 23, 1});
  EXPECT_EQ(c->ZoomStack(1, 0).Left, 17);
}

TEST(RChartZoom, SetRangeLayerZeroAndSnapshots) {
  TAppGuard app;
  auto c = MakeChart();
  c->ClearZoomHistory();
  c->SetRange(0, 1, 2, 3, 4);
  ExpectRange(*c, 1, {1, 2, 3, 4});
  ExpectRange(*c, 2, {1, 2, 3, 4});
  // One snapshot per written layer: entry -1 has layer 1 set, layer 2 not yet.
  EXPECT_EQ(c->ZoomStack(1, -1).Left, 1);
  EXPECT_EQ(c->ZoomStack(2, -1).Left, 0);
  EXPECT_EQ(c->ZoomStack(2, 0).Left, 1);
  // The same ranges again: written and snapshotted.
  c->SetRange(1, 1, 2, 3, 4);
  EXPECT_EQ(c->ZoomStack(1, -2).Left, 1);
  EXPECT_EQ(c->ZoomStack(1, -3).Left, 0);
  // Both spans below 0.99 * MinRange: nothing written, no snapshot.
  c->ScalePropsX(1).SetMinRange(1);
  c->ScalePropsY(1).SetMinRange(1);
  const TRectDouble before = c->ZoomStack(1, -3);
  c->SetRange(1, 5, 5, 5.5, 5.5);
  ExpectRange(*c, 1, {1, 2, 3, 4});
  EXPECT_EQ(c->ZoomStack(1, -3).Left, before.Left);
}

TEST(RChartZoom, EqualEndsWiden) {
  TAppGuard app;
  auto c = MakeChart();
  c->ScalePropsX(1).SetMinRange(0.001);
  c->SetRange(1, 5, 0, 5, 1);
  ExpectRange(*c, 1, {4.9995, 0, 5.0005, 1});
  c->SetRange(1, 1, 0, 10, 1);
  c->ScalePropsX(1).SetLogarithmic(true);
  c->SetRange(1, 5, 0, 5, 1);
  ExpectRange(*c, 1, {5 / 1.1, 0, 5.5, 1});
}

TEST(RChartZoom, LogAxisKeepsLowEndThroughZero) {
  TAppGuard app;
  auto c = MakeChart();
  c->SetRange(1, 1, 0, 10, 1);
  c->ScalePropsX(1).SetLogarithmic(true);
  c->SetRange(1, -1, 0, 100, 1);
  ExpectRange(*c, 1, {1, 0, 100, 1});
}

TEST(RChartZoom, NaNAndInfiniteEnds) {
  TAppGuard app;
  auto c = MakeChart();
  c->SetRange(1, 0, 0, 10, 10);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Confinement turns a NaN end into the first limit it is tested against:
  // the low limit for both ends.
  c->ConfineZoomRange(0, 0, 10, 10);
  c->SetMouseAction(maZoomWind);
  c->ForceRange(1, nan, 2, 8, nan, false, true);
  ExpectRange(*c, 1, {0, 2, 8, 0});
  c->ForceRange(1, -HUGE_VAL, 1, HUGE_VAL, 3, false, true);
  ExpectRange(*c, 1, {0, 1, 10, 3});
  // Without confinement a non-finite request leaves that axis as it was.
  c->SetRange(1, nan, 4, 5, 6);
  c->SetRange(1, 2, 4, HUGE_VAL, 6);
  ExpectRange(*c, 1, {0, 4, 10, 6});
  c->SetRange(1, 1, 4, 10, 6);
  c->ScalePropsX(1).SetLogarithmic(true);
  c->SetRange(1, 2, 4, HUGE_VAL, 6);
  ExpectRange(*c, 1, {2, 4, 10, 6});
  c->Paint();
}

TEST(RChartZoom, ConfinementByMouseMode) {
  TAppGuard app;
  auto c = MakeChart();
  c->ConfineZoomRange(0, 0, 10, 10);
  struct {
    TMouseActMode mode;
    TRng want;
  } cases[] = {
      {maPan, {6, 2, 10, 4}},      {maPanHoriz, {6, 2, 10, 4}}, {maPanGrid, {6, 2, 10, 4}},
      {maPanVert, {8, 2, 10, 4}},  {maZoomWind, {8, 2, 10, 4}}, {maNone, {8, 2, 10, 4}},
  };
  for (const auto& t : cases) {
    c->SetMouseAction(t.mode);
    c->ForceRange(1, 8, 2, 12, 4, false, true);
    ExpectRange(*c, 1, t.want);
  }
  // Y against the low limit while panning vertically keeps the span.
  c->SetMouseAction(maPanVert);
  c->ForceRange(1, 2, -3, 4, 1, false, true);
  ExpectRange(*c, 1, {2, 0, 4, 4});
  // SetRange never confines.
  c->SetRange(1, 8, 2, 12, 4);
  ExpectRange(*c, 1, {8, 2, 12, 4});
  c->ConfineZoomRange(0, 0, 0, 0);
  c->ForceRange(1, 8, 2, 14, 4, false, true);
  ExpectRange(*c, 1, {8, 2, 14, 4});
}

TEST(RChartZoom, JoinedLayersFollow) {
  TAppGuard app;
  auto c = MakeChart();
  c->SetRange(2, 0, 0, 1, 1);
  c->JointLayers().SetL02xControlledBy(1);
  c->SetRange(2, 50, 5, 60, 6);
  EXPECT_NE(Range(*c, 2).xl, 50);  // controlled axis cannot be set directly
  EXPECT_EQ(Range(*c, 2).yl, 5);
  c->ClearZoomHistory();
  c->SetRange(1, 3, 0, 7, 1);
  EXPECT_EQ(Range(*c, 2).xl, 3);
  EXPECT_EQ(Range(*c, 2).xh, 7);
  EXPECT_EQ(Range(*c, 2).yl, 5);
  // Two snapshots: the caller's and the follow-up's.
  EXPECT_EQ(c->ZoomStack(2, 0).Left, 3);
  EXPECT_EQ(c->ZoomStack(1, -1).Left, 3);
}

TEST(RChartZoom, EqualRanges) {
  TAppGuard app;
  auto c = MakeChart();
  c->SetRange(1, 0, 1, 10, 2);
  c->SetRange(2, 5, -4, 20, 0);
  c->SetEqualRangeXOnly(TCustomRChart::LayerSet(1, 2));
  ExpectRange(*c, 1, {0, 1, 20, 2});
  ExpectRange(*c, 2, {0, -4, 20, 0});
  c->SetEqualRangeYOnly(TCustomRChart::LayerSet(1, 2));
  ExpectRange(*c, 1, {0, -4, 20, 2});
  ExpectRange(*c, 2, {0, -4, 20, 2});
  c->SetRange(2, 5, 7, 30, 9);
  c->SetEqualRange(0);  // empty set
  ExpectRange(*c, 2, {5, 7, 30, 9});
  c->SetEqualRange(TCustomRChart::LayerSet(1, 2));
  ExpectRange(*c, 1, {0, -4, 30, 9});
  ExpectRange(*c, 2, {0, -4, 30, 9});
  c->SetEqualRange(TCustomRChart::LayerSet(2));  // one layer: its own ranges
  ExpectRange(*c, 2, {0, -4, 30, 9});
}

TEST(RChartZoom, AutoRangeSingleLayer) {
  TAppGuard app;
  auto c = MakeChart();
  c->AutoRange(1, 0);  // no items
  ExpectRange(*c, 1, {-1, -1, 1, 1});
  c->SetRange(1, 1, 1, 10, 10);
  c->ScalePropsX(1).SetLogarithmic(true);
  c->AutoRange(1, 0);
  ExpectRange(*c, 1, {1, -1, 1, 1});  // the log low end -1 is not taken
  c->ScalePropsX(1).SetLogarithmic(false);
  c->MarkAt(2, 10, 0);
  c->MarkAt(4, 20, 0);
  c->AutoRange(1, 10);
  ExpectRange(*c, 1, {1.8, 9, 4.2, 21});
  c->SetRange(1, 0, 0, 1, 1);
  c->AutoRangeXOnly(1, 0);
  ExpectRange(*c, 1, {2, 0, 4, 1});
  c->AutoRangeYOnly(1, 0);
  ExpectRange(*c, 1, {2, 10, 4, 20});
}

TEST(RChartZoom, AutoRangeAllLayersMargins) {
  TAppGuard app;
  auto c = MakeChart();
  c->MarkAt(0, 100, 0);
  c->MarkAt(10, 102, 0);
  struct {
    double margin, minRange;
    TRng want;
  } cases[] = {
      {5, 50, {-0.5, 99.9 - 50.5, 10.5, 102.1 + 50.5}},  // Y span 2.2 < 50% of 101: widened by 50.5
      {0, 50, {0, 100, 10, 102}},                        // neither margin nor minimum span
      {10, 0, {-1, 99.8, 11, 102.2}},
  };
  for (const auto& t : cases) {
    c->AutoRange(0, t.margin, t.minRange);
    ExpectRange(*c, 1, t.want, 1e-9);
  }
}

TEST(RChartZoom, AutoRangeAllLayersLogAndJoin) {
  TAppGuard app;
  auto c = MakeChart();
  c->SetRange(1, 1, 1, 10, 10);
  c->ScalePropsX(1).SetLogarithmic(true);
  c->MarkAt(1, 0, 0);
  c->MarkAt(100, 1, 0);
  c->SetActiveLayer(2);
  c->MarkAt(300, 5, 0);
  c->AutoRange(0, 5);
  EXPECT_NEAR(Range(*c, 1).xl, std::pow(100.0, -0.05), 1e-12);
  EXPECT_NEAR(Range(*c, 1).xh, std::pow(100.0, 1.05), 1e-9);
  // Layer 2's X joined to layer 1: its extents widen layer 1's.
  c->JointLayers().SetL02xControlledBy(1);
  c->AutoRange(0, 0);
  ExpectRange(*c, 1, {1, 0, 300, 1});
  ExpectRange(*c, 2, {1, 4, 300, 6});
  // Invisible layers are not joined.
  c->SetLayerVisible(2, false);
  c->AutoRangeXOnly(0, 0);
  EXPECT_EQ(Range(*c, 1).xh, 100);
  EXPECT_EQ(Range(*c, 2).xh, 100);
}

TEST(RChartZoom, AutoRangeAllLayersConfines) {
  TAppGuard app;
  auto c = MakeChart();
  c->MarkAt(-5, -5, 0);
  c->MarkAt(50, 50, 0);
  c->ConfineZoomRange(0, 0, 10, 10);
  c->AutoRange(0, 0);
  ExpectRange(*c, 1, {0, 0, 10, 10});
  c->AutoRange(1, 0);  // the single-layer path does not confine
  ExpectRange(*c, 1, {-5, -5, 50, 50});
}

TEST(RChartZoom, ZoomPanEventOnlyOnRequest) {
  TAppGuard app;
  auto c = MakeChart();
  int fired = 0;
  c->OnZoomPan = [&](TObject* s) {
    EXPECT_EQ(s, c.get());
    ++fired;
  };
  c->SetRange(1, 0, 0, 5, 5);
  c->AutoRange(0, 0);
  c->ZoomHistory(0);
  EXPECT_EQ(fired, 0);
  c->DoZoomPanEvent();
  EXPECT_EQ(fired, 1);
}

TEST(RChartZoom, PaintsAndSnapshotsOfEachOperation) {
  TAppGuard app;
  struct {
    const char* Name;
    std::function<void(TCustomRChart&)> Op;
    int PaintsWithout, PaintsWith;  // renders with AutoRedraw off and on
    bool Snapshot;
  } ops[] = {
      {"SetRange", [](TCustomRChart& c) { c.SetRange(1, 0, 0, 4, 4); }, 1, 2, true},
      {"ForceRange", [](TCustomRChart& c) { c.ForceRange(1, 0, 0, 4, 4, false, false); }, 1, 1, false},
      {"ForceRange with history", [](TCustomRChart& c) { c.ForceRange(1, 0, 0, 4, 4, true, false); }, 1, 1, true},
      {"ForceRngIntern", [](TCustomRChart& c) { c.ForceRngIntern(1, 0, 0, 4, 4, true, false); }, 0, 0, true},
      {"AutoRange single layer", [](TCustomRChart& c) { c.AutoRange(1, 0); }, 1, 2, true},
      {"AutoRangeYOnly single layer", [](TCustomRChart& c) { c.AutoRangeYOnly(2, 0); }, 1, 2, true},
      {"AutoRange all layers", [](TCustomRChart& c) { c.AutoRange(0, 0); }, 0, 1, false},
      {"SetEqualRange", [](TCustomRChart& c) { c.SetEqualRange(TCustomRChart::LayerSet(1, 2)); }, 2, 2, true},
      {"ZoomHistory", [](TCustomRChart& c) { c.ZoomHistory(0); }, 3, 3, false},
      {"ClearZoomHistory", [](TCustomRChart& c) { c.ClearZoomHistory(); }, 0, 0, true},
      {"ConfineZoomRange", [](TCustomRChart& c) { c.ConfineZoomRange(0, 0, 1, 1); }, 0, 0, false},
  };
  for (const auto& k : ops) {
    for (bool autoRedraw : {false, true}) {
      auto c = MakeChart();
      c->MarkAt(1.0, 2.0, 0);
      c->MarkAt(3.0, 5.0, 0);
      c->SetRange(1, -2, -1, 9, 9);
      c->SetRange(1, -1, -1, 9, 9);
      c->SetAutoRedraw(autoRedraw);
      const double was = c->ZoomStack(1, -1).Left;
      c->Renders = 0;
      k.Op(*c);
      EXPECT_EQ(c->Renders, autoRedraw ? k.PaintsWith : k.PaintsWithout) << k.Name << " AutoRedraw " << autoRedraw;
      // A snapshot moves the previous newest entry one step back.
      EXPECT_EQ(c->ZoomStack(1, -1).Left != was, k.Snapshot) << k.Name;
    }
  }
}

TEST(RChartZoom, IsometricRanges) {
  TAppGuard app;
  auto c = MakeChart();
  c->SetBounds(0, 0, 270, 160);  // plot area 201 x 101
  c->SetIsometric(true);
  const double k = 101.0 / 201;
  c->SetRange(1, 0, 10, 100, 30);  // Y follows X about its own centre
  ExpectRange(*c, 1, {0, 20 - 50 * k, 100, 20 + 50 * k}, 1e-9);
  c->MarkAt(0.0, 0.0, 0);
  c->MarkAt(20.0, 2.0, 0);
  c->AutoRange(1, 0);
  ExpectRange(*c, 1, {0, 1 - 10 * k, 20, 1 + 10 * k}, 1e-9);
  EXPECT_TRUE(c->Isometric());
  c->AutoRange(0, 0);  // the all-layers path fits Y to the data and keeps the flag
  ExpectRange(*c, 1, {0, 0, 20, 2}, 1e-12);
  EXPECT_TRUE(c->Isometric());
  c->AutoRangeXOnly(1, 0);  // the one-axis fits switch it off
  EXPECT_FALSE(c->Isometric());
  c->SetRange(1, 0, 10, 100, 30);
  ExpectRange(*c, 1, {0, 10, 100, 30});
}

// Isometry scales Y to X's span and leaves each axis its own direction:
// switched on, after a resize, a new margin and a range set, for every pair
// of rising and falling axes.
TEST(RChartZoom, IsometricYKeepsItsOwnDirection) {
  TAppGuard app;
  struct Case {
    double xl, xh, yl, yh;
  } cases[] = {{0, 100, 10, 30}, {0, 100, 30, 10}, {100, 0, 10, 30}, {100, 0, 30, 10}};
  for (const Case& k : cases) {
    auto c = MakeChart();
    c->SetBounds(0, 0, 270, 160);
    c->ForceRange(1, k.xl, k.yl, k.xh, k.yh, false, false);
    const bool rising = k.yh > k.yl;
    const auto expect = [&](const char* what) {
      const double pw = c->Width() - c->MarginLeft() - c->MarginRight() - c->ShadowWidth() + 1;
      const double ph = c->Height() - c->MarginTop() - c->MarginBottom() - c->ShadowWidth() + 1;
      const TScaleProps& y = c->Scale1Y();
      EXPECT_NEAR(y.RangeHigh() - y.RangeLow(), (rising ? 100 : -100) * ph / pw, 1e-9)
          << what << ": x " << k.xl << ".." << k.xh << ", y " << k.yl << ".." << k.yh;
      EXPECT_NEAR(y.Center(), 20, 1e-9) << what;
    };
    c->SetIsometric(true);
    expect("switched on");
    c->SetBounds(0, 0, 300, 230);
    expect("resized");
    c->SetMarginTop(40);
    expect("a new margin");
    c->SetRange(1, k.xl, k.yl, k.xh, k.yh);
    expect("a range set");
  }
}

// Isometry at the ends of the numbers: Y takes X's span, worked out in
// extended precision, about its own centre and in its own direction; a Y
// range that would pass the largest double (or the logarithmic floor) moves
// inside, keeping its span, and one that no double range holds (too wide,
// or too narrow for the doubles about its centre) leaves Y as it was.
// Switched on over a range, and with a range set.
TEST(RChartZoom, IsometricAtTheEndsOfTheNumbers) {
  TAppGuard app;
  using LD = long double;
  const LD top = std::numeric_limits<double>::max();
  // Plot areas (counted as the isometric rule counts them): 270 x 160 gives
  // 201 x 101 pixels, 170 x 360 gives 101 x 301.
  struct Case {
    int32_t w, h;
    bool log;
    double xl, xh, yl, yh;
    LD lo, hi;  // the Y range expected
  } cases[] = {
      {270, 160, false, 1e308, -1e308, -1, 1, -1e308L * 101 / 201, 1e308L * 101 / 201},
      {170, 360, false, 0, 1e308, 1e308, 1.5e308, top - 1e308L * 301 / 101, top},
      {170, 360, false, 0, 1e308, 1.5e308, 1e308, top, top - 1e308L * 301 / 101},
      {170, 360, false, -1e308, 1e308, 0, 1, 0, 1},
      {270, 160, true, 1.7e308, double(top), 1.7e308, double(top), (1.7e308L + top) / 2 - (top - 1.7e308L) * 101 / 402,
       (1.7e308L + top) / 2 + (top - 1.7e308L) * 101 / 402},
      {170, 360, true, 1.7e308, double(top), 1.7e308, double(top), top - (top - 1.7e308L) * 301 / 101, top},
      {170, 360, true, 1, 1e10, 0.5, 1, 1e-100L, 1e-100L + (1e10L - 1) * 301 / 101},
      {270, 160, true, 1, 50, 1.7e308, 10, 1.7e308L, 10},
  };
  for (const Case& k : cases)
    for (bool viaSetRange : {false, true}) {
      auto c = MakeChart();
      c->SetBounds(0, 0, k.w, k.h);
      if (viaSetRange) c->SetIsometric(true);
      c->ForceRange(1, k.xl, k.yl, k.xh, k.yh, false, false);
      c->ScalePropsX(1).SetLogarithmic(k.log);
      c->ScalePropsY(1).SetLogarithmic(k.log);
      ASSERT_EQ(c->ScalePropsY(1).Logarithmic(), k.log);
      if (viaSetRange)
        c->SetRange(1, k.xl, k.yl, k.xh, k.yh);
      else
        c->SetIsometric(true);
      const TScaleProps& y = c->ScalePropsY(1);
      const auto near = [](double v, LD e) { return std::fabs(v - e) <= std::fabs(e) * 1e-15L; };
      EXPECT_TRUE(near(y.RangeLow(), k.lo) && near(y.RangeHigh(), k.hi))
          << "x " << k.xl << ".." << k.xh << ", y " << k.yl << ".." << k.yh << (k.log ? " log" : "")
          << (viaSetRange ? " SetRange" : " switched on") << ": " << y.RangeLow() << ".." << y.RangeHigh();
      EXPECT_EQ(c->ScalePropsX(1).RangeLow(), k.xl);
      EXPECT_EQ(c->ScalePropsX(1).RangeHigh(), k.xh);
    }
}

TEST(RChartZoom, NoSnapshotsWhileLoading) {
  TAppGuard app;
  auto c = MakeChart();
  c->SetRange(1, 2, 3, 4, 5);
  c->BeginLoad();
  c->ResetComp();  // the ring starts empty
  c->SetRange(1, 6, 7, 8, 9);
  for (int ix = 0; ix >= -15; --ix) EXPECT_EQ(c->ZoomStack(1, ix).Left, 0) << ix;
  c->EndLoad();
  c->SetRange(1, 6, 7, 8, 9);
  EXPECT_EQ(c->ZoomStack(1, 0).Left, 6);
  EXPECT_EQ(c->ZoomStack(1, -1).Left, 0);
}
