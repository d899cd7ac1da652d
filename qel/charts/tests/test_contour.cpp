// The contour plot: grid sizes and iso rules, computation, pre-calculation,
// percentiles, progress, re-entrant paints, colour indices, cell rendering,
// masks, mirrored ranges, the cache, iso lines of analytic surfaces against
// their exact level sets, and a golden picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "qel/charts/Qel_colorscale.h"
#include "qel/charts/Qel_rchart.h"
#include "qel/charts/tests/Golden.h"
#include "qel/core/Qel_qelcolors.h"
#include "qel/platform/CanvasRecorder.h"
#include "qel/platform/Cpu.h"
#include "qel/platform/tests/AppGuard.h"
#include "qel/platform/tests/PixelSet.h"

using namespace qel;

namespace {

// A plot whose plot area is PW x PH pixels (margins 50, 20, 20, 40).
std::unique_ptr<TContourPlot> MakePlot(int32_t PW = 210, int32_t PH = 140) {
  auto p = std::make_unique<TContourPlot>(nullptr);
  p->SetBounds(0, 0, PW + 70, PH + 60);
  // The first pass of the queue gives the plot its window, which lets it
  // paint; the tests start painting when they say so.
  Application().ProcessMessages();
  p->SetSuppressPaint(true);
  return p;
}

TColor Px(const TContourPlot& p, int32_t x, int32_t y) { return p.PlotBitmap().GetPixel(x, y); }

}  // namespace

TEST(ContourModel, Defaults) {
  TAppGuard app;
  auto p = MakePlot();
  EXPECT_EQ(p->NumPivotsX(), 42);
  EXPECT_EQ(p->NumPivotsY(), 28);
  EXPECT_EQ(p->PlotMode(), cpmColorSurface);
  EXPECT_EQ(p->IsoLow(), -1);
  EXPECT_EQ(p->IsoHigh(), 1);
  EXPECT_EQ(p->IsoDist(), 0.1);
  EXPECT_EQ(p->Scale1X().RangeLow(), -5.2);
  EXPECT_EQ(p->Scale1Y().RangeHigh(), 5.2);
  EXPECT_EQ(p->MaskPalette().Size(), 255);
  EXPECT_EQ(p->MaskPalette().GetColorElem(2), PredefinedColors[0]);
  EXPECT_EQ(p->MaskPalette().GetColorElem(17), PredefinedColors[15]);
  EXPECT_TRUE(p->Enabled());
}

TEST(ContourModel, GridSizes) {
  TAppGuard app;
  struct Case {
    int32_t pw, ph;
    int op;  // 0 SetPivotResX, 1 SetPivotRes, 2 ResizePivotMatrix
    int32_t a, b;
    int32_t nx, ny, res;
  } cases[] = {
      {210, 140, 0, 1, 0, 2, 28, 140},          {200, 200, 1, 7, 0, 3, 3, 15},
      {400, 200, 1, 100, 0, 21, 11, 105},       {200, 400, 1, 100, 0, 11, 21, 105},
      {210, 140, 2, 3, 20000, 2, 1000, 5000},   {210, 140, 0, INT_MAX, 0, 2000, 28, 10000},
      {210, 140, 0, INT_MIN, 0, 2, 28, 140},    {210, 140, 1, INT_MAX, 0, 2000, 2000, 10000},
      {210, 140, 2, -5, -5, 2, 2, 10},
  };
  for (const Case& c : cases) {
    auto p = MakePlot(c.pw, c.ph);
    if (c.op == 0) p->SetPivotResX(c.a);
    if (c.op == 1) p->SetPivotRes(c.a);
    if (c.op == 2) p->ResizePivotMatrix(c.a, c.b);
    EXPECT_EQ(p->NumPivotsX(), c.nx) << c.op << " " << c.a;
    EXPECT_EQ(p->NumPivotsY(), c.ny) << c.op << " " << c.a;
    EXPECT_EQ(p->PivotResolution(), c.res) << c.op << " " << c.a;
  }
}

TEST(ContourModel, IsoRules) {
  TAppGuard app;
  auto p = MakePlot();
  p->SetIsoLow(5);
  EXPECT_EQ(p->IsoHigh(), 6);
  p->SetIsoLow(0);
  p->SetIsoHigh(-3);
  EXPECT_EQ(p->IsoLow(), -4);
  p->SetIsoParams(2, 2, 0.5);
  EXPECT_EQ(p->IsoLow(), 1);
  EXPECT_EQ(p->IsoHigh(), 2);
  EXPECT_EQ(p->IsoDist(), 0.5);
  // Level counts: 20 for the defaults; none for a distance that is zero,
  // negative or too small.
  p->SetIsoParams(-1, 1, 0.1);
  EXPECT_EQ(p->NumIsoLevels(), 20);
  for (double d : {0.0, -0.1, 1e-9, std::nan("")}) {
    p->SetIsoDist(d);
    EXPECT_EQ(p->NumIsoLevels(), -1) << d;
  }
}

TEST(ContourModel, MaskAndResize) {
  TAppGuard app;
  auto p = MakePlot();
  p->SetMask(0, 1, 9);
  EXPECT_EQ(p->Mask(0, 1), 0);
  EXPECT_EQ(p->PivotMat(0, 1), 0);
  p->OnEstimateZVal = [](TObject*, double x, double y, int32_t, int32_t, double& z, uint8_t& m) {
    z = x + y;
    m = 3;
  };
  p->CalculatePivotPoints(false);
  EXPECT_DOUBLE_EQ(p->PivotMat(1, 1), -10.4);
  EXPECT_EQ(p->Mask(2, 2), 3);
  EXPECT_DOUBLE_EQ(p->MinPivot(), -10.4);
  EXPECT_DOUBLE_EQ(p->MaxPivot(), 10.4);
  p->SetPivotResX(10);
  for (int ix = 1; ix <= 10; ++ix)
    for (int iy = 1; iy <= 28; ++iy) {
      ASSERT_EQ(p->PivotMat(ix, iy), 0);
      ASSERT_EQ(p->Mask(ix, iy), 0);
    }
}

TEST(ContourModel, PreCalculationAndEnabled) {
  TAppGuard app;
  auto p = MakePlot();
  int calls = 0;
  p->OnEstimateZVal = [&](TObject*, double, double, int32_t, int32_t, double& z, uint8_t&) {
    ++calls;
    z = 7;
  };
  p->SetSuppressPaint(false);
  const int full = p->NumPivotsX() * p->NumPivotsY();
  EXPECT_EQ(calls, full);
  calls = 0;
  p->CalculatePivotPoints(true);
  EXPECT_EQ(calls, full);
  calls = 0;
  p->SetPlotMode(cpmDots);
  EXPECT_EQ(calls, 0);
  p->SetPlotMode(cpmColorSurface);
  EXPECT_EQ(calls, full);
  // Cleared in advance: the next rendering shows zeros and leaves the extremes.
  p->ClearPivotPoints(true);
  p->SetIsoDist(0.2);
  EXPECT_EQ(p->PivotMat(3, 3), 0);
  EXPECT_EQ(p->MaxPivot(), 7);
  calls = 0;
  p->SetEnabled(false);
  EXPECT_EQ(calls, 0);  // no invalidation
  p->SetIsoDist(0.3);
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(p->MaxPivot(), 0);
  EXPECT_EQ(p->MinPivot(), 0);
}

TEST(ContourModel, Percentiles) {
  TAppGuard app;
  auto p = MakePlot();
  p->SetPivotResX(2);
  p->SetPivotResY(2);
  p->OnEstimateZVal = [](TObject*, double, double, int32_t ix, int32_t iy, double& z, uint8_t&) {
    z = ix + 2 * (iy - 1);
  };
  p->CalculatePivotPoints(false);
  EXPECT_EQ(p->PercentilePivots(50), 3);
  EXPECT_EQ(p->PercentilePivots(50, false), 3);
  EXPECT_DOUBLE_EQ(p->PercentilePivots(50, true), 2.5);  // numpy.percentile([1,2,3,4], 50)
  p->SetMask(1, 1, 2);
  EXPECT_DOUBLE_EQ(p->PercentilePivots(50, true), 3);  // of 2, 3, 4
  p->FillMask(1);
  EXPECT_EQ(p->PercentilePivots(50, true), 0);
}

TEST(ContourModel, ProgressRuns) {
  TAppGuard app;
  auto p = MakePlot();
  p->SetPivotResX(200);
  p->SetPivotResY(3);
  std::vector<int32_t> got;
  p->OnProgress = [&](TObject*, int32_t v) { got.push_back(v); };
  p->SetSuppressPaint(false);
  std::vector<int32_t> want;
  for (int i = 1; i <= 100; ++i) want.push_back(i);
  for (int base : {70, 85})
    for (int ix = 2; ix <= 200; ix += 2) want.push_back(base + static_cast<int32_t>(std::nearbyint(15.0 * ix / 200)));
  EXPECT_EQ(got, want);
  EXPECT_EQ(want[100], 70);
  EXPECT_EQ(want[199], 85);
  EXPECT_EQ(want.back(), 100);
}

TEST(ContourModel, ReentrantPaintsDuringComputation) {
  TAppGuard app;
  auto p = MakePlot();
  p->SetPivotResX(300);
  p->SetPivotResY(50);
  int calls = 0;
  p->OnEstimateZVal = [&](TObject*, double x, double y, int32_t, int32_t, double& z, uint8_t&) {
    ++calls;
    z = x * y;
  };
  int step = 0;
  p->OnProgress = [&](TObject*, int32_t) {
    ++step;
    if (step == 5) Application().Post(TMessage::Invoke([&] { p->SetPlotMode(cpmDots); }));
    if (step == 9) Application().Post(TMessage::Invoke([&] { p->SetPivotResX(20); }));
    if (step == 12) Application().Post(TMessage::Invoke([&] { p->Paint(); }));
  };
  p->SetSuppressPaint(false);
  EXPECT_EQ(p->NumPivotsX(), 20);
  EXPECT_FALSE(p->InvalidDataBmp());
  EXPECT_GT(calls, 0);
  // The grid after the nested changes is complete and consistent.
  calls = 0;
  p->SetIsoDist(0.5);
  EXPECT_EQ(calls, 20 * 50);
}

// A resize and a setter that the sampling's message loop delivers, as a
// window system delivers them to a plot sampling in its paint: the sampling
// never runs inside another, and the paint ends with the picture of the last
// size and settings, as a plot given them before it painted shows.
TEST(ContourModel, PaintsAskedForWhileSamplingFollowIt) {
  TAppGuard app;
  const auto surface = [](TObject*, double x, double y, int32_t, int32_t, double& z, uint8_t&) { z = x * y / 4; };
  auto want = MakePlot(260, 170);
  want->OnEstimateZVal = surface;
  want->SetIsoDist(0.25);
  want->SetSuppressPaint(false);

  auto p = MakePlot();
  p->OnEstimateZVal = surface;
  int depth = 0, deepest = 0, samplings = 0;
  p->OnBeforeRenderData = [&](TObject*, TCanvas&, int32_t, int32_t) {
    ++samplings;
    deepest = std::max(deepest, ++depth);
  };
  p->OnDataRendered = [&](TObject*, TCanvas&, int32_t, int32_t) { depth = std::max(depth - 1, 0); };
  p->OnProgress = [&](TObject*, int32_t) {
    if (samplings != 1) return;
    Application().Post(TMessage::Invoke([&] { p->SetBounds(0, 0, want->Width(), want->Height()); }));
    Application().Post(TMessage::Invoke([&] { p->SetIsoDist(0.25); }));
  };
  p->SetSuppressPaint(false);
  EXPECT_EQ(deepest, 1);
  EXPECT_EQ(samplings, 2);
  EXPECT_FALSE(p->InvalidDataBmp());
  ASSERT_EQ(p->Width(), want->Width());
  EXPECT_EQ(Changed(want->Surface(), p->Surface()), PixelSet());
}

TEST(ContourRender, SubDivisionAndColourIndices) {
  TAppGuard app;
  const int32_t cols[] = {2, 10, 42, 50, 51, 99, 100, 101, 1000};
  const int32_t nsub[] = {250, 50, 11, 10, 9, 5, 5, 5, 5};
  for (size_t i = 0; i < 9; ++i) EXPECT_EQ(TContourPlot::SubDivision(cols[i]), nsub[i]) << cols[i];

  auto p = MakePlot();
  p->IsoColors().SetSize(1000);
  p->SetIsoDist(0.25);
  ASSERT_EQ(p->NumIsoLevels(), 8);
  std::vector<int32_t> idx;
  for (int k = 1; k <= 8; ++k) idx.push_back(p->LevelColorIndex(-1 + (k - 1) * 0.25));
  EXPECT_EQ(idx, (std::vector<int32_t>{1, 125, 250, 375, 500, 625, 750, 875}));
  EXPECT_EQ(p->SurfaceColorIndex(0.5), 750);
  EXPECT_EQ(p->SurfaceColorIndex(-1), 1);
  EXPECT_EQ(p->SurfaceColorIndex(-7), 1);
  EXPECT_EQ(p->SurfaceColorIndex(9), 1000);
  EXPECT_EQ(p->SurfaceColorIndex(std::nan("")), 1000);
  EXPECT_EQ(p->FlatColorIndex(-1), 0);
  EXPECT_EQ(p->FlatColorIndex(-1.5), 0);
  EXPECT_EQ(p->FlatColorIndex(0.5), 750);
  EXPECT_EQ(p->FlatColorIndex(std::nan("")), 1000);
}

// A sub-line from 0 to 1 crosses level 0.5 only: 0 and 1 are not crossed.
TEST(ContourRender, StrictCrossings) {
  TAppGuard app;
  auto p = MakePlot(200, 200);
  p->SetIsoParams(0, 1.5, 0.5);
  p->SetPlotMode(cpmMonoDots);
  p->IsoColors().SetColorElem(1, clRed);
  TBitmap b(201, 201);
  b.Canvas().Brush().SetColor(clWhite);
  b.Canvas().FillRect(TRect(0, 0, 201, 201));
  // One cell covering the plot: z rises from 0 to 1 in x; one sub-line per direction.
  p->IsoQuadSL(b.ScanLine(0), 201, 201, 0, 0, -5.2, -5.2, 10.4, 10.4, 0, 1, 0, 1, 1, 1);
  std::vector<std::pair<int, int>> dots;
  for (int y = 0; y < 201; ++y)
    for (int x = 0; x < 201; ++x)
      if (b.GetPixel(x, y) == clRed) dots.push_back({x, y});
  ASSERT_EQ(dots.size(), 2u);
  EXPECT_EQ(dots[0], std::make_pair(100, 0));
  EXPECT_EQ(dots[1], std::make_pair(100, 200));
}

TEST(ContourRender, SurfaceFlatCellsAndMasks) {
  TAppGuard app;
  auto p = MakePlot(100, 100);
  p->SetPivotResX(5);
  p->SetPivotResY(5);
  p->SetChartColor(0x123456);
  p->IsoColors().SetSize(1000);
  double value = -1;
  p->OnEstimateZVal = [&](TObject*, double, double, int32_t, int32_t, double& z, uint8_t&) { z = value; };
  p->SetSuppressPaint(false);
  const TColor c1 = p->IsoColors().GetColorElem(1);
  // Every corner at IsoLow: the whole plot in colour 1.
  for (int y = 1; y < 100; y += 7)
    for (int x = 1; x < 100; x += 7) ASSERT_EQ(Px(*p, x, y), c1) << x << "," << y;
  // Flat cells at IsoLow: transparent, or colour 1.
  p->SetPlotMode(cpmColorSurfNoIpTransp);
  EXPECT_EQ(Px(*p, 50, 50), 0x123456u);
  p->SetPlotMode(cpmColorSurfNoIp);
  EXPECT_EQ(Px(*p, 50, 50), c1);
  // Masks on the centre pivot (3, 3), whose cell spans pixels 38..62.
  value = 0.5;
  p->SetPlotMode(cpmColorSurface);
  const TColor c750 = p->IsoColors().GetColorElem(750);
  EXPECT_EQ(Px(*p, 50, 50), c750);
  p->SetMask(3, 3, 1);
  p->SetIsoDist(0.2);
  EXPECT_EQ(Px(*p, 50, 50), 0x123456u);
  EXPECT_EQ(Px(*p, 20, 20), c750);
  p->SetMask(3, 3, 7);
  p->SetIsoDist(0.3);
  EXPECT_EQ(Px(*p, 50, 50), p->MaskPalette().GetColorElem(7));
  p->SetMask(3, 3, 255);
  p->SetIsoDist(0.4);
  EXPECT_EQ(Px(*p, 50, 50), c750 ^ 0xFFFFFFu);
  EXPECT_EQ(Px(*p, 20, 20), c750);
}

// A masked neighbour drops out of the corner means.
TEST(ContourRender, MaskedNeighboursLeaveCornerMeans) {
  TAppGuard app;
  auto p = MakePlot(100, 100);
  p->SetPivotResX(3);
  p->SetPivotResY(3);
  p->IsoColors().SetSize(1000);
  p->SetIsoParams(0, 1000, 1);
  p->OnEstimateZVal = [](TObject*, double, double, int32_t ix, int32_t iy, double& z, uint8_t&) {
    z = ix == 2 && iy == 2 ? 400 : 100;
  };
  p->SetPlotMode(cpmColorSurfNoIp);  // no interpolation: cell colours show the pivots
  p->SetSuppressPaint(false);
  p->SetPlotMode(cpmColorSurface);
  // The corner between pivots 1..2 x 1..2 averages 100, 100, 100, 400 = 175.
  const TColor before = Px(*p, 25, 75);
  EXPECT_EQ(before, p->IsoColors().GetColorElem(175));
  p->SetMask(2, 2, 1);
  p->SetIsoDist(2);
  EXPECT_EQ(Px(*p, 25, 75), p->IsoColors().GetColorElem(100));
}

TEST(ContourRender, ReversedRangeMirrors) {
  TAppGuard app;
  auto f = [](TObject*, double x, double, int32_t, int32_t, double& z, uint8_t&) { z = x / 5; };
  auto a = MakePlot(120, 80), b = MakePlot(120, 80);
  a->OnEstimateZVal = f;
  b->OnEstimateZVal = f;
  for (auto* p : {a.get(), b.get()}) {
    p->SetPivotResX(13);
    p->SetPivotResY(9);
  }
  b->Scale1X().SetRangeLow(5.2);
  b->Scale1X().SetRangeHigh(-5.2);
  a->SetSuppressPaint(false);
  b->SetSuppressPaint(false);
  // Sub-rectangles drawn later cover the column they share with earlier
  // ones, so the mirror image may differ by one column at such seams.
  for (int y = 1; y < 80; ++y)
    for (int x = 2; x < 119; ++x) {
      const TColor c = Px(*a, x, y);
      ASSERT_TRUE(c == Px(*b, 120 - x, y) || c == Px(*b, 119 - x, y) || c == Px(*b, 121 - x, y)) << x << "," << y;
    }
  EXPECT_NE(Px(*a, 5, 40), Px(*b, 5, 40));
}

TEST(ContourRender, CacheAndDataRendered) {
  TAppGuard app;
  auto p = MakePlot();
  int calls = 0, rendered = 0;
  p->OnEstimateZVal = [&](TObject*, double, double, int32_t, int32_t, double& z, uint8_t&) {
    ++calls;
    z = 0;
  };
  p->OnDataRendered = [&](TObject*, TCanvas&, int32_t, int32_t) { ++rendered; };
  p->SetSuppressPaint(false);
  const int full = calls;
  p->Paint();
  p->Paint();
  EXPECT_EQ(calls, full);
  EXPECT_EQ(rendered, 3);
  // A resize re-renders although the application replaced the resize handler.
  int resized = 0;
  p->OnResize = [&](TObject*) { ++resized; };
  p->SetBounds(0, 0, 330, 260);
  Application().ProcessMessages();  // the paint the resize asked for
  EXPECT_EQ(resized, 1);
  EXPECT_EQ(calls, 2 * full);
  EXPECT_EQ(p->PlotBitmap().Width(), 330 - 70 + 1);
}

TEST(ContourRender, AttachedColorScaleFollows) {
  TAppGuard app;
  auto p = MakePlot();
  TColorScale cs(nullptr);
  p->SetAttachedColorScale(&cs);
  p->IsoColors().SetSize(37);
  p->IsoColors().SetColorElem(1, 0x010203);
  EXPECT_EQ(cs.ColorArray->Size(), 37);
  EXPECT_EQ(cs.ColorArray->GetColorElem(1), 0x010203u);
  p->SetIsoParams(-3, 4, 0.5);
  EXPECT_EQ(cs.ScaleRangeLow(), -3);
  EXPECT_EQ(cs.ScaleRangeHigh(), 4);
  p->SetAttachedColorScale(nullptr);
}

// Iso dots of z = x^2 + y^2 and of z = x y lie within a pixel of the exact
// level sets, and every level set is covered by dots.
TEST(ContourRender, AnalyticLevelSets) {
  TAppGuard app;
  struct Surface {
    double (*f)(double, double);
    double lo, hi, dist;
  } surfaces[] = {
      {[](double x, double y) { return x * x + y * y; }, 1, 25, 4},
      {[](double x, double y) { return x * y; }, -20, 20, 5},
  };
  for (const Surface& s : surfaces) {
    auto p = MakePlot(300, 300);
    p->SetPivotResX(100);
    p->SetPivotResY(100);
    p->SetIsoParams(s.lo, s.hi, s.dist);
    p->SetPlotMode(cpmMonoDots);
    p->IsoColors().SetColorElem(1, clRed);
    p->SetChartColor(clWhite);
    auto f = s.f;
    p->OnEstimateZVal = [f](TObject*, double x, double y, int32_t, int32_t, double& z, uint8_t&) { z = f(x, y); };
    p->SetSuppressPaint(false);
    const double pix = 10.4 / 300;  // world units per pixel
    std::vector<double> levels;
    for (int k = 1; k <= p->NumIsoLevels(); ++k) levels.push_back(s.lo + (k - 1) * s.dist);
    // Distance of a point to a level set: |f - L| / |grad f|.
    auto gradNorm = [&](double x, double y) {
      const double h = 1e-6;
      const double gx = (f(x + h, y) - f(x - h, y)) / (2 * h), gy = (f(x, y + h) - f(x, y - h)) / (2 * h);
      return std::hypot(gx, gy);
    };
    int dots = 0;
    for (int py = 1; py < 300; ++py)
      for (int px = 1; px < 300; ++px) {
        if (Px(*p, px, py) != clRed) continue;
        ++dots;
        double x, y;
        p->M2R(px + p->MarginLeft(), py + p->MarginTop(), x, y);
        const double g = gradNorm(x, y);
        double best = 1e300;
        for (double L : levels) best = std::min(best, std::abs(f(x, y) - L) / g);
        ASSERT_LE(best, 1.0 * pix * std::sqrt(2.0)) << px << "," << py;
      }
    EXPECT_GT(dots, 1000);
    // Coverage: along each level set, a dot within a pixel or two.
    for (double L : levels)
      for (int a = 0; a < 72; ++a) {
        const double t = a * 2 * M_PI / 72;
        double x, y;
        if (s.lo > 0) {
          x = std::sqrt(L) * std::cos(t), y = std::sqrt(L) * std::sin(t);
        } else {
          if (L == 0) continue;
          x = -5 + 10 * a / 72.0;
          if (std::abs(x) < std::abs(L) / 5) continue;
          y = L / x;
          if (std::abs(y) > 5) continue;
        }
        int32_t cx, cy;
        p->R2M(x, y, cx, cy);
        cx -= p->MarginLeft(), cy -= p->MarginTop();
        bool found = false;
        for (int dy = -2; dy <= 2 && !found; ++dy)
          for (int dx = -2; dx <= 2 && !found; ++dx) found = Px(*p, cx + dx, cy + dy) == clRed;
        EXPECT_TRUE(found) << L << " at " << x << "," << y;
      }
  }
}

TEST(ContourRender, BadInputNeverFails) {
  TAppGuard app;
  auto p = MakePlot(100, 100);
  p->SetPivotResX(4);
  p->SetPivotResY(4);
  p->OnEstimateZVal = [](TObject*, double x, double, int32_t ix, int32_t, double& z, uint8_t&) {
    z = ix == 2 ? std::nan("") : ix == 3 ? INFINITY : x;
  };
  p->SetSuppressPaint(false);
  for (TContourPlotMode m : {cpmDots, cpmMonoDots, cpmColorSurfNoIp, cpmColorSurfNoIpTransp}) p->SetPlotMode(m);
  p->SetIsoDist(0);
  p->SetIsoDist(-1);
  p->SetIsoDist(1e-12);
  p->SetIsoParams(std::nan(""), 1, 0.1);
  p->SetPlotMode(cpmColorSurface);
  EXPECT_TRUE(std::isnan(p->MaxPivot()) || std::isinf(p->MaxPivot()));
  // A plot area too small for a surface.
  p->SetBounds(0, 0, 10, 10);
  p->SetMarginTop(150);
  p->Paint();
  SUCCEED();
}

TEST(ContourRender, GoldenPicture) {
  TAppGuard app;
  auto p = MakePlot(160, 120);
  p->SetPivotResX(33);
  p->SetPivotResY(25);
  p->OnEstimateZVal = [](TObject*, double x, double y, int32_t, int32_t, double& z, uint8_t& m) {
    z = std::exp(-((x - 1.5) * (x - 1.5) + y * y) / 4) - std::exp(-((x + 2) * (x + 2) + (y - 1) * (y - 1)) / 3);
    if (x > 3.5 && y > 3.5) m = 9;
  };
  p->SetSuppressPaint(false);
  charttest::ExpectGolden(p->ChartBitmap(), "contour_golden.png");
}

// The paint sets every tool it draws with: the pen, brush, font and copy
// mode left on the plot's canvas, or by its handlers on the canvases they are
// given, change no pixel, whether the paint samples or shows its kept image.
TEST(ContourRender, PictureIndependentOfTheToolsLeftOnTheCanvases) {
  TAppGuard app;
  const auto make = [] {
    auto p = MakePlot(160, 120);
    p->SetPlotMode(cpmDots);
    p->OnEstimateZVal = [](TObject*, double x, double y, int32_t, int32_t, double& z, uint8_t&) {
      z = std::sin(x / 2) * std::cos(y / 3);
    };
    p->SetChartCaption("tools");
    p->SetDataColor(clBlue);
    p->MoveTo(-4.0, -4.0);
    for (int i = 1; i <= 8; ++i) p->DrawTo(-4.0 + i, -4.0 + 1.5 * (i % 2));
    p->MarkAt(2.0, 2.0, uint8_t{3});
    p->Text(-3.0, 3.5, 8, std::string("text"));
    p->AddTextLabel(1, 1, clRed, "label", 1);
    p->CrossHairSetup(1, clRed, chBoth, psDot, 1);
    p->CrossHairSetPos(-1.0, 2.0);
    return p;
  };
  auto plain = make();
  plain->SetSuppressPaint(false);
  auto left = make();
  LeaveOddTools(left->Canvas());
  left->SetSuppressPaint(false);
  EXPECT_EQ(Changed(plain->Surface(), left->Surface()), PixelSet()) << "tools left on the plot's canvas";
  auto handlers = make();
  const TRenderEvent messy = [&](TObject*, TCanvas& C, int32_t, int32_t) { LeaveOddTools(C); };
  handlers->OnScalesRendered = messy;
  handlers->OnBeforeRenderData = messy;
  handlers->OnDataRendered = messy;
  handlers->SetSuppressPaint(false);
  EXPECT_EQ(Changed(plain->Surface(), handlers->Surface()), PixelSet()) << "tools left by the paint's handlers";
  handlers->Paint();
  EXPECT_EQ(Changed(plain->Surface(), handlers->Surface()), PixelSet()) << "the kept image shown again";
}

namespace {

// The grid rendered cell by cell through the public cell routines, with the
// corner means summed as the rendering sums them: for the colour surface in
// pivot order around the corner, for the dots the cell's own pivot first.
// Unmasked grids only.
void RenderCellByCell(TContourPlot& p, TBitmap& b) {
  const int32_t NX = p.NumPivotsX(), NY = p.NumPivotsY(), nsub = TContourPlot::SubDivision(NX);
  const double xl = p.Scale1X().RangeLow(), xh = p.Scale1X().RangeHigh();
  const double yl = p.Scale1Y().RangeLow(), yh = p.Scale1Y().RangeHigh();
  const double dx = (xh - xl) / (NX - 1), dy = (yh - yl) / (NY - 1);
  auto inGrid = [&](int32_t ix, int32_t iy) { return ix >= 1 && iy >= 1 && ix <= NX && iy <= NY; };
  // Corner (a, b) lies between pivots a .. a + 1 and b .. b + 1.
  auto shared = [&](int32_t a, int32_t c) {
    double s = 0;
    int n = 0;
    for (int32_t ix = a; ix <= a + 1; ++ix)
      for (int32_t iy = c; iy <= c + 1; ++iy)
        if (inGrid(ix, iy)) s += p.PivotMat(ix, iy), ++n;
    return s / n;
  };
  auto ownFirst = [&](int32_t ix, int32_t iy, int32_t sx, int32_t sy) {
    double s = p.PivotMat(ix, iy);
    int n = 1;
    const int32_t nb[3][2] = {{ix + sx, iy}, {ix + sx, iy + sy}, {ix, iy + sy}};
    for (const auto& q : nb)
      if (inGrid(q[0], q[1])) s += p.PivotMat(q[0], q[1]), ++n;
    return s / n;
  };
  for (int32_t ix = 1; ix <= NX; ++ix)
    for (int32_t iy = 1; iy <= NY; ++iy) {
      const double x0 = xl + (ix - 1) * dx - dx / 2, y0 = yl + (iy - 1) * dy - dy / 2;
      if (p.PlotMode() == cpmColorSurface)
        p.IsoColQuadSL(b.ScanLine(0), b.Width(), b.Height(), 0, 0, x0, y0, dx, dy, shared(ix - 1, iy - 1),
                       shared(ix, iy - 1), shared(ix - 1, iy), shared(ix, iy), nsub, nsub);
      else
        p.IsoQuadSL(b.ScanLine(0), b.Width(), b.Height(), 0, 0, x0, y0, dx, dy, ownFirst(ix, iy, -1, -1),
                    ownFirst(ix, iy, 1, -1), ownFirst(ix, iy, -1, 1), ownFirst(ix, iy, 1, 1), nsub, nsub);
    }
}

}  // namespace

// The whole-grid rendering gives exactly the pixels of the cells drawn one by
// one in order, on both kernel paths: small and large cells, uniform and mixed
// colours, values on colour-rounding ties and on levels, NaN and infinite
// pivots, a reversed and a logarithmic axis.
// Level labels are kept apart: one whose background would cover the
// letters of a label drawn before it, or whose letters reach beyond the
// frame, is left out; backgrounds that only meet where the other has spaces
// do not count.
TEST(ContourRender, LabelsThatDoNotFitAreLeftOut) {
  TAppGuard app;
  auto p = MakePlot();  // the plot area spans control pixels 50..260 and 20..160
  p->SetPlotMode(cpmDots);
  p->OnEstimateZVal = [](TObject*, double x, double, int32_t, int32_t, double& z, uint8_t&) { z = x; };
  TFont font;
  font.SetName("DejaVu Sans");
  font.SetSize(8);
  p->SetTextFont(font);
  p->SetTextBkStyle(tbSolid);
  p->SetTextBkColor(clWhite);
  TCanvas& c = const_cast<TBitmap&>(p->PlotBitmap()).Canvas();
  c.Font().Assign(&font);
  const int32_t w = c.TextWidth(" 1.0 "), space = c.TextWidth(" ");
  const auto label = [&](int32_t X, int32_t Y, const char* Text) {
    double x, y;
    p->M2R(1, X, Y, x, y);
    p->Text(x, y, 8, Text, 0, 0, taLeftJustify);
  };
  label(100, 60, " 1.0 ");
  label(103, 63, " 1.2 ");              // over the letters of 1.0
  label(100 + w - space, 60, " 1.4 ");  // its first space over the last of 1.0
  label(255, 100, " 1.6 ");             // beyond the right edge
  label(100, 120, " 1.8 ");
  TCanvasRecorder rec(c);
  p->SetSuppressPaint(false);
  std::vector<std::string> drawn;
  for (const TCanvasRecord* r : rec.Calls(TCanvasOp::TextOut)) drawn.push_back(r->Text);
  EXPECT_EQ(drawn, (std::vector<std::string>{" 1.0 ", " 1.4 ", " 1.8 "}));
}

TEST(ContourRender, GridRenderingMatchesCellByCell) {
  TAppGuard app;
  enum { Smooth, Quantised, Specks };
  struct Case {
    TContourPlotMode mode;
    int32_t nx, ny, pw, ph, colors, surface;
    bool reversedX, logY;
  } cases[] = {
      {cpmColorSurface, 200, 150, 180, 170, 256, Smooth, false, false},   // cells below a pixel
      {cpmColorSurface, 200, 150, 199, 149, 256, Smooth, false, false},   // a pixel each: rounding ties
      {cpmColorSurface, 101, 201, 200, 200, 256, Smooth, true, false},    // two pixels each, ties
      {cpmColorSurface, 200, 150, 200, 150, 256, Quantised, false, false},
      {cpmColorSurface, 30, 20, 300, 200, 256, Smooth, false, false},     // sub-divided cells
      {cpmColorSurface, 90, 70, 250, 240, 7, Quantised, true, false},     // few colours: uniform cells
      {cpmColorSurface, 60, 50, 230, 190, 1000, Specks, false, true},
      {cpmColorSurface, 300, 250, 110, 90, 256, Smooth, true, false},     // several cells per pixel
      // A little over a pixel wide: divided and disputed pixel columns (and
      // rows in the second), with NaN and infinite pivots among cells of a pixel.
      {cpmColorSurface, 190, 300, 200, 150, 256, Specks, false, false},
      {cpmColorSurface, 190, 140, 200, 150, 256, Specks, true, false},
      {cpmColorSurface, 190, 140, 200, 150, 256, Smooth, false, false},
      // As many cells as pixels: cell edges on half pixels, so that rounding
      // makes some cells two pixels wide and tall, divided and disputed.
      {cpmColorSurface, 200, 200, 200, 200, 256, Smooth, false, false},
      // About three pixels a row: disputed rows at a cell's second part.
      {cpmColorSurface, 51, 101, 150, 300, 256, Smooth, false, false},
      {cpmDots, 200, 150, 180, 170, 256, Smooth, false, false},
      {cpmDots, 120, 90, 250, 240, 256, Quantised, false, false},
      {cpmDots, 30, 20, 300, 200, 1000, Smooth, true, false},
      {cpmMonoDots, 60, 50, 230, 190, 256, Specks, false, true},
      {cpmMonoDots, 300, 250, 110, 90, 256, Quantised, false, false},
  };
  for (const Case& c : cases) {
    auto p = MakePlot(c.pw, c.ph);
    p->SetPivotResX(c.nx);
    p->SetPivotResY(c.ny);
    p->IsoColors().SetSize(c.colors);
    p->SetPlotMode(c.mode);
    if (c.reversedX) {
      p->Scale1X().SetRangeLow(5.2);
      p->Scale1X().SetRangeHigh(-5.2);
    }
    if (c.logY) {
      p->Scale1Y().SetRangeLow(0.1);
      p->Scale1Y().SetRangeHigh(100);
      p->Scale1Y().SetLogarithmic(true);
    }
    const int surface = c.surface;
    p->OnEstimateZVal = [surface](TObject*, double x, double y, int32_t ix, int32_t iy, double& z, uint8_t&) {
      z = std::sin(x * 0.9) * std::cos(y * 0.7) + 0.05 * x;
      // Multiples of 1/128: corner means fall on colour ties and on levels.
      if (surface == Quantised) z = std::round(z * 128) / 128;
      if (surface == Specks && ix % 17 == 3) z = std::nan("");
      if (surface == Specks && iy == 5) z = INFINITY;
      if (surface == Specks && ix == 7 && iy == 2) z = -INFINITY;
    };
    p->SetSuppressPaint(false);  // computes the grid
    const std::string what = std::to_string(c.mode) + " " + std::to_string(c.nx) + "x" + std::to_string(c.ny);
    TBitmap want(c.pw, c.ph);
    RenderCellByCell(*p, want);
    std::set<uint32_t> shown(want.Bits(), want.Bits() + c.pw * c.ph);
    ASSERT_GE(shown.size(), c.mode == cpmMonoDots ? 2u : 5u) << what;  // a picture worth comparing
    // Both kernel paths, and the rendering by chunks between progress reports.
    for (int pass = 0; pass < 3; ++pass) {
      std::unique_ptr<TForcePortableKernels> force;
      if (pass == 1) force = std::make_unique<TForcePortableKernels>();
      int32_t reports = 0;
      p->OnProgress = nullptr;
      if (pass == 2) p->OnProgress = [&](TObject*, int32_t) { ++reports; };
      TBitmap got(c.pw, c.ph);
      p->RenderFromPivotPoints(got, 0, 0);
      int32_t differ = 0;
      for (int32_t i = 0; i < c.pw * c.ph; ++i) differ += got.Bits()[i] != want.Bits()[i];
      EXPECT_EQ(differ, 0) << what << " pass " << pass;
      if (pass == 2) {
        EXPECT_GT(reports, 2);
      }
    }
  }
}

// However a mask byte comes to be set (and then cleared), the rendering of
// the colour surface and of the dots follows it.
TEST(ContourRender, MasksSetAnyWayAreFollowed) {
  TAppGuard app;
  enum How { BySetMask, ByFillMask, ByHandler, ByPreCalculation };
  for (How how : {BySetMask, ByFillMask, ByHandler, ByPreCalculation}) {
    auto p = MakePlot(100, 100);
    p->SetPivotResX(5);
    p->SetPivotResY(5);
    p->OnEstimateZVal = [how](TObject*, double x, double, int32_t ix, int32_t iy, double& z, uint8_t& m) {
      z = x / 5;
      if (how == ByHandler && ix == 3 && iy == 3) m = 7;
    };
    p->SetSuppressPaint(false);
    if (how == BySetMask) p->SetMask(3, 3, 7);
    if (how == ByFillMask) p->FillMask(7);
    if (how == ByPreCalculation) {
      p->CalculatePivotPoints(true);
      p->SetMask(3, 3, 7);
    }
    const TColor masked = p->MaskPalette().GetColorElem(7);
    for (TContourPlotMode m : {cpmDots, cpmColorSurface}) {
      p->SetPlotMode(m);
      EXPECT_EQ(Px(*p, 50, 50), masked) << how << " mode " << m;
    }
    if (how == ByHandler) continue;
    p->FillMask(0);
    p->SetIsoDist(0.2);
    EXPECT_NE(Px(*p, 50, 50), masked) << how;
  }
}

