// A contour plot of a surface with two peaks, its iso lines coloured by level
// and labelled with their values, beside the colour scale of the levels,
// saved as PNG (the file's full path printed); on a desktop and without a
// folder both show in a window instead:
//   contour_plot [folder]
#include <cmath>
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
    plot.SetBounds(0, 0, 520, 460);
    plot.SetMarginLeft(55);
    plot.SetMarginRight(20);
    plot.SetMarginTop(36);
    plot.SetMarginBottom(45);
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
    scale.SetBounds(0, 0, 110, 460);
    scale.SetMarginTop(36);
    scale.SetMarginBottom(45);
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
      return TPictureOutput::Show("Contour plot", 630, 460, 400, 300, {&plot, &scale}, [&](int32_t W, int32_t H) {
        plot.SetBounds(0, 0, W - 110, H);
        scale.SetBounds(W - 110, 0, 110, H);
      });

    TBitmap picture;
    picture.SetSize(630, 460);
    picture.Canvas().Brush().SetColor(clWhite);
    picture.Canvas().FillRect(TRect(0, 0, 630, 460));
    picture.Canvas().Draw(0, 0, plot.ChartBitmap());
    scale.CopyToBitMap(&picture, 520, 0);
    out.Save(picture, "contour_plot.png");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "contour_plot: %s\n", e.what());
    return 1;
  }
  return 0;
}
