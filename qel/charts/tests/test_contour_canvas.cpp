// The contour plot's canvas forms of its cell routines, its text labels and
// the label operations that rebuild the plot image.
#include <gtest/gtest.h>

#include <memory>

#include "qel/charts/Qel_rchart.h"
#include "qel/core/Qel_qelcolors.h"
#include "qel/platform/tests/AppGuard.h"

using namespace qel;

namespace {

// A plot whose plot area is PW x PH pixels (margins 50, 20, 20, 40).
std::unique_ptr<TContourPlot> MakePlot(int32_t PW, int32_t PH) {
  auto p = std::make_unique<TContourPlot>(nullptr);
  p->SetBounds(0, 0, PW + 70, PH + 60);
  Application().ProcessMessages();
  p->SetSuppressPaint(true);
  return p;
}

std::unique_ptr<TBitmap> White(int32_t W, int32_t H) {
  auto b = std::make_unique<TBitmap>(W, H);
  b->Canvas().Brush().SetColor(clWhite);
  b->Canvas().FillRect(TRect(0, 0, W, H));
  return b;
}

}  // namespace

TEST(ContourCanvas, CanvasFormsDrawWhatTheScanLineFormsDraw) {
  TAppGuard app;
  auto p = MakePlot(200, 200);
  p->IsoColors().SetSize(1000);
  struct Cell {
    double x0, y0, dx, dy, z00, z10, z01, z11;
    uint16_t n;
  } cells[] = {
      {-4, -3, 3.1, 2.3, -0.9, 0.4, 0.2, 0.95, 11},
      {-1, 1, 4.5, 3.7, 0.7, -0.6, -0.3, 0.1, 5},
      {0.5, -4.5, 2, 2, 0.3, 0.3, 0.3, 0.3, 9},   // one colour: one rectangle
      {-5, -5, 9.9, 9.9, -1, 1, 1, -1, 250},       // sub-division capped by pixels
  };
  for (TContourPlotMode mode : {cpmDots, cpmMonoDots, cpmColorSurface}) {
    p->SetPlotMode(mode);
    for (const Cell& c : cells) {
      auto slb = White(201, 201), cvb = White(201, 201);
      TBitmap &sl = *slb, &cv = *cvb;
      // Tools left on the canvas change nothing.
      cv.Canvas().Pen().SetWidth(3);
      cv.Canvas().Pen().SetStyle(psDash);
      cv.Canvas().Pen().SetMode(pmXor);
      cv.Canvas().Brush().SetStyle(bsDiagCross);
      if (mode == cpmColorSurface) {
        p->IsoColQuadSL(sl.ScanLine(0), 201, 201, 0, 0, c.x0, c.y0, c.dx, c.dy, c.z00, c.z10, c.z01, c.z11, c.n, c.n);
        p->IsoColQuad(cv.Canvas(), 0, 0, c.x0, c.y0, c.dx, c.dy, c.z00, c.z10, c.z01, c.z11, c.n, c.n);
      } else {
        p->IsoQuadSL(sl.ScanLine(0), 201, 201, 0, 0, c.x0, c.y0, c.dx, c.dy, c.z00, c.z10, c.z01, c.z11, c.n, c.n);
        p->IsoQuad(cv.Canvas(), 0, 0, c.x0, c.y0, c.dx, c.dy, c.z00, c.z10, c.z01, c.z11, c.n, c.n);
      }
      int drawn = 0, differ = 0;
      for (int y = 0; y < 201; ++y)
        for (int x = 0; x < 201; ++x) {
          drawn += sl.GetPixel(x, y) != clWhite;
          differ += sl.GetPixel(x, y) != cv.GetPixel(x, y);
        }
      if (mode == cpmColorSurface || c.z00 != c.z11) {
        EXPECT_GT(drawn, 0) << mode << " " << c.x0;
      }
      EXPECT_EQ(differ, 0) << mode << " " << c.x0;
    }
  }
}

TEST(ContourCanvas, CanvasFormsClipInsteadOfClamping) {
  TAppGuard app;
  auto p = MakePlot(100, 100);
  p->SetPlotMode(cpmMonoDots);
  p->IsoColors().SetColorElem(1, clRed);
  // A cell right of the plot: the scan-line form clamps its dots onto the
  // border column, the canvas form draws them outside the bitmap.
  auto slb = White(101, 101), cvb = White(101, 101);
  TBitmap &sl = *slb, &cv = *cvb;
  p->IsoQuadSL(sl.ScanLine(0), 101, 101, 0, 0, 6, -2, 2, 4, 0, 1, 0, 1, 5, 5);
  p->IsoQuad(cv.Canvas(), 0, 0, 6, -2, 2, 4, 0, 1, 0, 1, 5, 5);
  int border = 0, anywhere = 0;
  for (int y = 0; y < 101; ++y) {
    border += sl.GetPixel(100, y) == clRed;
    for (int x = 0; x < 101; ++x) anywhere += cv.GetPixel(x, y) == clRed;
  }
  EXPECT_GT(border, 0);
  EXPECT_EQ(anywhere, 0);
}

TEST(ContourCanvas, LabelsTiedToDataUseLayerOne) {
  TAppGuard app;
  auto p = MakePlot(210, 140);
  p->TCustomRChart::SetRange(2, 0, 0, 10, 10);
  TTextLabel& lb = p->TextLabels(1);
  lb.SetCaption("x");
  lb.SetColorBkg(clYellow);
  lb.SetTransparent(false);
  lb.SetMode(tlsimple);
  lb.SetLayer(2);
  lb.SetAttachToData(tlamBoth);
  lb.SetPosX(0);
  lb.SetPosY(0);
  lb.SetVisible(true);
  p->SetSuppressPaint(false);
  // (0, 0) of layer 1 is the centre of the plot image; that of layer 2 its
  // lower left corner.
  EXPECT_EQ(p->PlotBitmap().GetPixel(99, 56), clYellow);
  EXPECT_NE(p->PlotBitmap().GetPixel(1, 138), clYellow);
}

TEST(ContourCanvas, LabelOperationsRenderAgain) {
  TAppGuard app;
  auto p = MakePlot(60, 40);
  p->SetPivotResX(3);
  p->SetPivotResY(3);
  int samples = 0;
  p->OnEstimateZVal = [&](TObject*, double, double, int32_t, int32_t, double& z, uint8_t&) {
    ++samples;
    z = 0;
  };
  p->SetSuppressPaint(false);
  ASSERT_EQ(samples, 9);
  p->HideAllTextLabels();  // nothing to hide, still a new rendering
  EXPECT_EQ(samples, 18);
  p->ClearAllTextLabels();
  EXPECT_EQ(samples, 27);
  EXPECT_EQ(p->AddTextLabel(0, 0, clBlack, "peak", 0), 1);
  EXPECT_GE(samples, 36);
  EXPECT_FALSE(p->InvalidDataBmp());
}

TEST(ContourCanvas, CopiesRenderAfreshAndLeaveTheScreenCache) {
  TAppGuard app;
  auto p = MakePlot(60, 40);
  p->SetPivotResX(4);
  p->SetPivotResY(4);
  double value = -1;
  int samples = 0;
  p->OnEstimateZVal = [&](TObject*, double, double, int32_t, int32_t, double& z, uint8_t&) {
    ++samples;
    z = value;
  };
  p->SetSuppressPaint(false);
  const TColor low = p->PlotBitmap().GetPixel(30, 20);
  TBitmap copy;
  p->CopyToBitmapDAOnly(copy, false, false);
  EXPECT_EQ(samples, 32);  // the copy samples again
  EXPECT_EQ(copy.GetPixel(30, 20), low);
  // A change while painting is suppressed: the copy shows it, and so does the
  // next paint, although the copy cleared nothing for the screen.
  p->SetSuppressPaint(true);
  value = 1;
  p->SetIsoDist(0.2);
  p->CopyToBitmapDAOnly(copy, false, false);
  const TColor high = copy.GetPixel(30, 20);
  EXPECT_NE(high, low);
  EXPECT_TRUE(p->InvalidDataBmp());
  p->SetSuppressPaint(false);
  EXPECT_EQ(p->PlotBitmap().GetPixel(30, 20), high);
}
