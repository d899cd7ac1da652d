// A contour plot of a surface with two peaks, its iso lines coloured by level
// and labelled with their values, beside the colour scale of the levels,
// saved as PNG (the file's full path printed); on a desktop and without a
// folder both show in a window instead:
//   contour_plot [folder]
// Both axes are in km: the plot area stays square at every size of the
// window, the plot and the scale centred in it; the run without a window
// checks that at a few sizes, names what failed and ends with status 1.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <string>

#include "qel/charts/Qel_colorscale.h"
#include "qel/charts/Qel_rchart.h"
#include "qel/core/Qel_qelcolors.h"
#include "qel/platform/Forms.h"
#include "picture_output.h"

using namespace qel;

namespace {

double Surface(double x, double y) {
  return 3.0 * std::exp(-((x - 1.4) * (x - 1.4) + (y - 0.8) * (y - 0.8)) / 2.5) +
         2.0 * std::exp(-((x + 2.2) * (x + 2.2) + (y + 1.6) * (y + 1.6)) / 1.6);
}

// The point at level L on the ray from (x0, y0) in direction (dx, dy), by bisection.
bool OnLevel(double L, double x0, double y0, double dx, double dy, double& x, double& y) {
  double a = 0, b = 6;
  if (!(Surface(x0, y0) > L && Surface(x0 + b * dx, y0 + b * dy) < L)) return false;
  for (int i = 0; i < 60; ++i) {
    const double m = (a + b) / 2;
    (Surface(x0 + m * dx, y0 + m * dy) > L ? a : b) = m;
  }
  x = x0 + a * dx;
  y = y0 + a * dy;
  return true;
}

constexpr int32_t kScaleW = 110;  // the colour scale's width
constexpr int32_t kMarginL = 55, kMarginR = 20, kMarginT = 36, kMarginB = 45;

// The plot with a square plot area as large as W x H holds beside the
// scale, both centred, the scale as tall as the plot.
void Lay(TContourPlot& Plot, TColorScale& Scale, int32_t W, int32_t H) {
  const int32_t side = std::max(1, std::min(W - kScaleW - kMarginL - kMarginR, H - kMarginT - kMarginB));
  const int32_t pw = side + kMarginL + kMarginR, ph = side + kMarginT + kMarginB;
  const int32_t x = std::max(0, (W - pw - kScaleW) / 2), y = std::max(0, (H - ph) / 2);
  Plot.SetBounds(x, y, pw, ph);
  Scale.SetBounds(x + pw, y, kScaleW, ph);
}

}  // namespace

int main(int argc, char** argv) {
  const TPictureOutput out(argc, argv);
  try {
    TFont font;
    font.SetName("DejaVu Sans");
    font.SetSize(8);
    font.SetColor(clBlack);

    TContourPlot plot(nullptr);
    plot.Font().Assign(&font);
    plot.SetTextFont(font);
    constexpr int32_t kW = 630, kH = 526;  // the picture: a plot area of 446 x 446 pixels
    plot.SetBounds(0, 0, kW - kScaleW, kH);
    plot.SetMarginLeft(kMarginL);
    plot.SetMarginRight(kMarginR);
    plot.SetMarginTop(kMarginT);
    plot.SetMarginBottom(kMarginB);
    plot.SetWindColor(clWhite);
    plot.SetChartColor(clWhite);
    plot.SetChartCaption("Two peaks: iso lines every 0.2");
    for (TScaleProps* p : {static_cast<TScaleProps*>(&plot.Scale1X()), static_cast<TScaleProps*>(&plot.Scale1Y())}) {
      p->SetFont(font);
      p->SetColorScale(clBlack);
    }
    plot.Scale1X().SetCaption("x / km");
    plot.Scale1Y().SetCaption("y / km");
    plot.Scale1Y().SetCaptionAlignment(taLeftJustify);
    plot.Scale1Y().SetCaptionPosX(-45);
    plot.Scale1Y().SetCaptionPosY(-22);

    const TColor ramp[] = {0x800000, 0xFF8000, 0x00A000, 0x00C0E0, 0x0000D0};
    plot.IsoColors().SetSize(256);
    plot.IsoColors().FillByInterpolation(0, ramp);
    plot.SetIsoParams(0.2, 3.2, 0.2);
    plot.SetPlotMode(cpmDots);
    plot.SetPivotResX(130);
    plot.SetPivotResY(130);
    plot.OnEstimateZVal = [](TObject*, double x, double y, int32_t, int32_t, double& z, uint8_t&) { z = Surface(x, y); };

    // Labels along a ray from each peak: every fourth level on the steep one,
    // every second on the other.
    plot.SetTextBkStyle(tbSolid);
    plot.SetTextBkColor(clWhite);
    plot.SetDataColor(clBlack);
    for (int k = 1; k <= 14; k += 2) {
      const bool big = (k - 1) % 4 == 0;
      const double L = 0.2 + (k - 1) * 0.2;
      char text[16];
      // A space either side: the solid background leaves a gap in the line.
      std::snprintf(text, sizeof text, " %.1f ", L);
      double x, y;
      if (big && OnLevel(L, 1.4, 0.8, 0.8, 0.6, x, y)) plot.Text(x, y, 7, std::string(text));
      if (L < 2.0 && OnLevel(L, -2.2, -1.6, -0.6, 0.8, x, y)) plot.Text(x, y, 7, std::string(text));
    }
    plot.SetSuppressPaint(false);
    plot.Paint();

    TColorScale scale(nullptr);
    scale.Font().Assign(&font);
    scale.SetOrientation(csoVertical);
    scale.SetBounds(0, 0, kScaleW, kH);
    scale.SetMarginTop(kMarginT);
    scale.SetMarginBottom(kMarginB);
    scale.SetMarginLeft(14);
    scale.SetMarginRight(62);
    scale.SetCaption("height / m");
    scale.CrossHair().SetMode(chOff);
    scale.SetColorSclBkgd(clWhite);
    scale.SetCaptionSize(9);
    plot.SetAttachedColorScale(&scale);
    plot.IsoColors().Changed();  // hands the colours and the range to the scale
    plot.SetAttachedColorScale(nullptr);
    // The axis from 0, so that its low end has a label; the lowest colour
    // reaches down to it.
    scale.SetScaleRangeLow(0);
    scale.SetExtendColors(true);
    scale.Paint();
    if (out.Window())
      return TPictureOutput::Show("Contour plot", kW, kH, 400, 300, {&plot, &scale},
                                  [&](int32_t W, int32_t H) { Lay(plot, scale, W, H); });
    TBitmap picture;
    picture.SetSize(kW, kH);
    picture.Canvas().Brush().SetColor(clWhite);
    picture.Canvas().FillRect(TRect(0, 0, kW, kH));
    picture.Canvas().Draw(0, 0, plot.ChartBitmap());
    scale.CopyToBitMap(&picture, kW - kScaleW, 0);
    out.Save(picture, "contour_plot.png");
    // The window's sizes: wide, tall, the least.
    for (const TPoint size : {TPoint{1300, 450}, TPoint{450, 900}, TPoint{400, 300}}) {
      Lay(plot, scale, size.X, size.Y);
      int32_t x0, y0, x1, y1;
      plot.R2M(1, -5, 5, x0, y0);
      plot.R2M(1, 5, -5, x1, y1);
      const TRect area(plot.Left(), plot.Top(), scale.Left() + scale.Width(), plot.Top() + plot.Height());
      if (std::abs((x1 - x0) - (y1 - y0)) > 1 || area.Left < 0 || area.Top < 0 || area.Right > size.X ||
          area.Bottom > size.Y || scale.Height() != plot.Height()) {
        std::fprintf(stderr, "contour_plot: at %d x %d the plot area is %d x %d pixels, at %d, %d to %d, %d\n", size.X,
                     size.Y, x1 - x0, y1 - y0, area.Left, area.Top, area.Right, area.Bottom);
        return 1;
      }
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "contour_plot: %s\n", e.what());
    return 1;
  }
  return 0;
}
