// The five standard layouts of the chart side by side, and the last one again
// after the black-and-white colour swap used for monochrome output, saved as
// PNG (the file's full path printed); on a desktop and without a folder the
// six charts show in a window instead:
//   chart_layouts [folder]
// Each panel shows layer 1 (a damped sine) and layer 2 (a decay on a
// logarithmic axis); the axis captions name the axes, so that one sees where
// each layout puts them.
#include <cmath>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "qel/charts/Qel_rchart.h"
#include "qel/platform/Forms.h"
#include "picture_output.h"

using namespace qel;

namespace {

constexpr int kPanelW = 380, kPanelH = 270;

void Fill(TCustomRChart& c, TrcLayout Layout, const char* Title) {
  TFont font;
  font.SetName("DejaVu Sans");
  font.SetSize(8);
  font.SetColor(clBlack);
  c.Font().Assign(&font);
  c.SetStandardLayout(Layout);
  c.SetBounds(0, 0, kPanelW, kPanelH);
  c.SetWindColor(0xF4F4F4);
  c.SetChartColor(clWhite);
  c.SetCaption(Title);
  c.SetGridStyle(gsDotLines);
  c.SetGridColor(0xC0C0C0);
  const char* names[] = {"X1", "Y1", "X2", "Y2"};
  TScaleProps* axes[] = {&c.Scale1X(), &c.Scale1Y(), &c.Scale2X(), &c.Scale2Y()};
  for (int i = 0; i < 4; ++i) {
    axes[i]->SetFont(font);
    axes[i]->SetCaption(names[i]);
  }
  c.Scale1X().SetColorScale(clBlack);
  c.Scale1Y().SetColorScale(clBlack);
  c.Scale2X().SetColorScale(0x006000);
  c.Scale2Y().SetColorScale(clNavy);
  c.SetRange(1, 0, -1.2, 10, 1.2);
  c.SetRange(2, 0, 0.01, 100, 100);
  c.Scale2Y().SetLogarithmic(true);

  c.SetActiveLayer(1);
  c.SetDataColor(clRed);
  c.SetLineWidth(2);
  c.MoveTo(0.0, 1.0);
  for (int i = 1; i <= 200; ++i) {
    const double t = i * 0.05;
    c.DrawTo(t, std::exp(-0.25 * t) * std::cos(2.0 * t));
  }
  c.SetActiveLayer(2);
  c.SetDataColor(clNavy);
  c.SetLineWidth(1);
  c.MoveTo(0.0, 50.0);
  for (int i = 1; i <= 50; ++i) {
    const double t = i * 2.0;
    c.DrawTo(t, 50.0 * std::exp(-0.08 * t));
  }
  for (int i = 0; i <= 10; ++i) c.MarkAt(i * 10.0, 50.0 * std::exp(-0.8 * i), 4);
  c.SetActiveLayer(1);
  c.SetSuppressPaint(false);
  c.Paint();
}

}  // namespace

int main(int argc, char** argv) {
  const TPictureOutput out(argc, argv);
  try {
    struct {
      TrcLayout Layout;
      const char* Title;
    } layouts[] = {{rcl_X1Bottom_Y1Left, "rcl_X1Bottom_Y1Left"},
                   {rcl_X1Bottom_Y2Left, "rcl_X1Bottom_Y2Left"},
                   {rcl_X1Bottom_Y2Both, "rcl_X1Bottom_Y2Both"},
                   {rcl_X2Bottom_Y2Left, "rcl_X2Bottom_Y2Left"},
                   {rcl_X2Both_Y2Both, "rcl_X2Both_Y2Both"}};
    std::vector<std::unique_ptr<TCustomRChart>> charts;
    std::vector<TControl*> controls;
    for (int i = 0; i < 6; ++i) {
      charts.push_back(std::make_unique<TCustomRChart>(nullptr));
      TCustomRChart& chart = *charts.back();
      controls.push_back(&chart);
      const auto& l = layouts[i < 5 ? i : 4];
      Fill(chart, l.Layout, i < 5 ? l.Title : "after BackupColorsAndMakeBW");
      if (i == 5) {
        chart.BackupColorsAndMakeBW();  // the items keep their own colours
        chart.Paint();
      }
    }
    if (out.Window())
      return TPictureOutput::Show("Chart layouts", 3 * kPanelW, 2 * kPanelH, 960, 480, controls,
                                  [&](int32_t W, int32_t H) {
                                    for (int i = 0; i < 6; ++i) {
                                      const int32_t c = i % 3, r = i / 3;
                                      charts[static_cast<size_t>(i)]->SetBounds(
                                          c * W / 3, r * H / 2, (c + 1) * W / 3 - c * W / 3, (r + 1) * H / 2 - r * H / 2);
                                    }
                                  });
    TBitmap sheet;
    sheet.SetSize(3 * kPanelW, 2 * kPanelH);
    sheet.Canvas().Brush().SetColor(clWhite);
    sheet.Canvas().FillRect(TRect(0, 0, sheet.Width(), sheet.Height()));
    for (int i = 0; i < 6; ++i)
      sheet.Canvas().Draw((i % 3) * kPanelW, (i / 3) * kPanelH, charts[static_cast<size_t>(i)]->ChartBitmap());
    out.Save(sheet, "chart_layouts.png");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "chart_layouts: %s\n", e.what());
    return 1;
  }
  return 0;
}
