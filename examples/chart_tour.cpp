// Paints a two-layer chart as it would go into a paper and saves it as PNG,
// printing the file's full path; on a desktop and without a folder it shows
// the chart in a window instead:
//   chart_tour [folder]
// Layer 1 (left and bottom axes): a damped oscillation as a line, measured
// points with error bars, marks of several kinds, bars and 3-D bars, texts and
// arrows, a grid and a crosshair.  Layer 2 (right axis, logarithmic): a
// spectrum-like decay drawn as a line with marks.
#include <cmath>
#include <cstdio>
#include <exception>
#include <string>

#include "qel/charts/Qel_rchart.h"
#include "qel/platform/Forms.h"
#include "picture_output.h"

using namespace qel;

int main(int argc, char** argv) {
  const TPictureOutput out(argc, argv);
  try {
    TCustomRChart chart(nullptr);
    TFont font;
    font.SetName("DejaVu Sans");
    font.SetSize(8);
    font.SetColor(clBlack);
    chart.Font().Assign(&font);
    chart.SetTextFont(font);
    chart.SetStandardLayout(rcl_X1Bottom_Y2Both);
    chart.SetMarginLeft(70);
    chart.SetMarginRight(70);
    chart.SetMarginTop(40);
    chart.SetMarginBottom(50);
    chart.SetBounds(0, 0, 640, 420);
    chart.SetWindColor(clWhite);
    chart.SetChartColor(clWhite);

    for (TScaleProps* p : {static_cast<TScaleProps*>(&chart.Scale1X()), static_cast<TScaleProps*>(&chart.Scale1Y()),
                           static_cast<TScaleProps*>(&chart.Scale2Y())}) {
      p->SetFont(font);
      p->SetColorScale(clBlack);
    }
    chart.Scale1X().SetRangeLow(0);
    chart.Scale1X().SetRangeHigh(10);
    chart.Scale1X().SetCaption("time / s");
    chart.Scale1Y().SetRangeLow(-1.2);
    chart.Scale1Y().SetRangeHigh(1.6);
    chart.Scale1Y().SetCaption("amplitude / V");
    chart.Scale1Y().SetCaptionAlignment(taLeftJustify);
    chart.Scale1Y().SetCaptionPosX(-60);
    chart.Scale1Y().SetCaptionPosY(-26);
    chart.Scale2X().SetRangeLow(0);
    chart.Scale2X().SetRangeHigh(10);
    chart.Scale2Y().SetRangeLow(0.01);
    chart.Scale2Y().SetRangeHigh(100);
    chart.Scale2Y().SetLogarithmic(true);
    chart.Scale2Y().SetMinTicks(5);  // more than the 4 decades: short ticks at 2..9 as well
    chart.Scale2Y().SetColorScale(clNavy);
    chart.Scale2Y().SetCaption("power / mW");
    chart.Scale2Y().SetCaptionAlignment(taRightJustify);
    chart.Scale2Y().SetCaptionPosX(60);
    chart.Scale2Y().SetCaptionPosY(-26);
    chart.SetChartCaption("Damped oscillation and its power");
    chart.SetGridStyle(gsDotLines);
    chart.SetGridColor(0xB0B0B0);
    chart.SetGridDx(1);
    chart.SetGridDy(0.5);

    // layer 1: bars under everything
    chart.SetActiveLayer(1);
    chart.SetDataColor(0x606060);
    for (int i = 0; i < 4; ++i) {
      chart.SetFillColor(0xE8D8C0);
      chart.Rectangle(0.6 + i * 0.5, -1.2, 0.9 + i * 0.5, -1.0 + 0.12 * i);
    }
    chart.SetFillColor(0xB0D8B0);
    chart.Bar3D(7.2, -1.2, 7.7, -0.75, 8, 45);
    chart.SetFillColor(0x90B0E8);
    chart.Bar3D(8.2, -1.2, 8.7, -0.95, 8, 45);

    // the model curve
    chart.SetDataColor(clBlue);
    chart.SetLineWidth(2);
    chart.MoveTo(0.0, 1.0);
    for (int i = 1; i <= 400; ++i) {
      const double t = i * 0.025;
      chart.DrawTo(t, std::exp(-0.3 * t) * std::cos(2.2 * t));
    }
    chart.SetLineWidth(1);

    // measured points with error bars
    chart.SetDataColor(clRed);
    for (int i = 0; i < 9; ++i) {
      const double t = 0.5 + i;
      const double v = std::exp(-0.3 * t) * std::cos(2.2 * t) + 0.05 * std::sin(7.0 * i);
      chart.MarkErrorBar(t, v, 0.08, 0.1, orVert, 4);
    }
    // marks of several kinds
    const uint8_t kinds[] = {3, 11, 13, 24, 29, 35};
    chart.SetDataColor(0x008000);
    for (int i = 0; i < 6; ++i) chart.MarkAt(1.2 + i * 0.35, 1.42, kinds[i]);

    // layer 2: logarithmic power curve with marks
    chart.SetActiveLayer(2);
    chart.SetDataColor(clNavy);
    chart.MoveTo(0.2, 50.0);
    for (int i = 1; i <= 50; ++i) {
      const double t = 0.2 + i * 0.19;
      chart.DrawTo(t, 50.0 * std::exp(-0.9 * t));
    }
    for (int i = 0; i < 6; ++i) {
      const double t = 0.2 + i * 1.8;
      chart.MarkAt(t, 50.0 * std::exp(-0.9 * t), 6);
    }

    // annotations on layer 1
    chart.SetActiveLayer(1);
    chart.SetAnnoMode(true);
    chart.SetDataColor(clBlack);
    chart.SetFillColor(clBlack);
    chart.Arrow(4.3, 1.05, 3.05, 0.28, 8);
    chart.Text(4.4, 1.12, 8, "first return", 0, 0, taLeftJustify);
    chart.SetDataColor(clNavy);
    chart.Text(6.6, 0.9, 8, "power (right axis)", 0, 0, taLeftJustify);
    chart.SetDataColor(0x008000);
    chart.Text(3.45, 1.42, 8, "mark kinds", 0, 0, taLeftJustify);
    chart.SetDataColor(0x404040);
    chart.Text(7.1, -1.0, 8, "3-D bars", 0, 0, taRightJustify);
    chart.Text(2.48, -0.95, 8, "bars", 0, 0, taLeftJustify);
    chart.SetAnnoMode(false);

    chart.CrossHair(1).SetLayer(1);
    chart.CrossHair(1).SetColor(clGray);
    chart.CrossHair(1).SetLineType(psDash);
    chart.CrossHair(1).SetLineWid(1);
    chart.CrossHair(1).SetMode(chBoth);
    chart.CrossHair(1).SetPos(5.7, 0.0);

    chart.SetSuppressPaint(false);
    chart.Paint();
    if (out.Window())
      return TPictureOutput::Show("Chart tour", 640, 420, 540, 340, {&chart},
                                  [&](int32_t W, int32_t H) { chart.SetBounds(0, 0, W, H); });
    out.Save(chart.ChartBitmap(), "chart_tour.png");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "chart_tour: %s\n", e.what());
    return 1;
  }
  return 0;
}
