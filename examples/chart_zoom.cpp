// Scripts mouse work on a chart and saves the picture after each step,
// printing each file's full path:
//   chart_zoom [folder]
// 1: the chart as drawn; 2: after a pan drag to the left and down; 3: after a
// zoom window dragged around the second peak; 4: after one step back through
// the zoom history (the panned view again).  On a desktop and without a
// folder the chart opens in a window to do the same by hand: drag a window
// to zoom in, P switches between panning and zooming, Backspace steps back.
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
    TForm form(nullptr);
    form.SetBounds(0, 0, 520, 360);
    auto* chart = new TCustomRChart(&form);
    chart->SetParent(&form);
    TFont font;
    font.SetName("DejaVu Sans");
    font.SetSize(8);
    font.SetColor(clBlack);
    chart->Font().Assign(&font);
    chart->SetMarginLeft(60);
    chart->SetMarginTop(36);
    chart->SetMarginBottom(46);
    chart->SetBounds(0, 0, 480, 320);
    chart->SetWindColor(clWhite);
    chart->SetChartColor(clWhite);
    for (TScaleProps* p : {static_cast<TScaleProps*>(&chart->Scale1X()), static_cast<TScaleProps*>(&chart->Scale1Y())}) {
      p->SetFont(font);
      p->SetColorScale(clBlack);
    }
    chart->Scale1X().SetCaption("wavelength / nm");
    chart->Scale1Y().SetCaption("absorbance");
    chart->SetGridStyle(gsDotLines);
    chart->SetGridColor(0xB0B0B0);
    chart->SetRange(1, 420, -0.1, 650, 1.2);

    chart->SetDataColor(clNavy);
    chart->SetLineWidth(2);
    auto f = [](double x) {
      return std::exp(-std::pow((x - 480) / 25, 2)) + 0.6 * std::exp(-std::pow((x - 590) / 12, 2)) +
             0.05 * std::sin(x / 7);
    };
    chart->MoveTo(400.0, f(400));
    for (double x = 401; x <= 700; x += 1) chart->DrawTo(x, f(x));
    chart->SetDataColor(clRed);
    for (double x = 410; x <= 690; x += 20) chart->MarkAt(x, f(x), 3);

    if (out.Window()) {
      chart->SetAlign(alClient);
      chart->SetSuppressPaint(false);
      chart->ClearZoomHistory();
      chart->SetMouseAction(maZoomWindPos);
      form.SetCaption("Chart zoom: drag a window to zoom in (P: pan instead), Backspace steps back");
      form.SetMinSize(320, 240);
      form.SetKeyPreview(true);
      form.OnKeyDown = [&](TObject*, uint16_t& Key, TShiftState) {
        if (Key == 'P')
          chart->SetMouseAction(chart->MouseAction() == maPan ? maZoomWindPos : maPan);
        else if (Key == VK_BACK)
          chart->ZoomHistory(-1);
        else
          return;
        Key = 0;
      };
      Application().SetMainForm(&form);
      Application().Run();
      return 0;
    }
    form.Show();
    chart->SetSuppressPaint(false);
    chart->ClearZoomHistory();
    Application().ProcessMessages();
    int n = 0;
    auto save = [&] {
      Application().ProcessMessages();
      out.Save(chart->ChartBitmap(), "chart_zoom_" + std::to_string(++n) + ".png");
    };
    save();
    auto drag = [&](int x0, int y0, int x1, int y1) {
      Application().Post(TMessage::MouseDown(chart, mbLeft, {}, x0, y0));
      Application().Post(TMessage::MouseMove(chart, {ssLeft}, x0, y0));
      Application().Post(TMessage::MouseMove(chart, {ssLeft}, (x0 + x1) / 2, (y0 + y1) / 2));
      Application().Post(TMessage::MouseMove(chart, {ssLeft}, x1, y1));
      Application().Post(TMessage::MouseUp(chart, mbLeft, {}, x1, y1));
    };
    chart->SetMouseAction(maPan);
    // The view moves right and the curve a little down, so that 0 stays in
    // the range and the low end keeps its label.
    drag(300, 150, 250, 158);
    save();
    chart->SetMouseAction(maZoomWindPos);
    int32_t xa, ya, xb, yb;
    chart->R2M(1, 565, 0.8, xa, ya);
    chart->R2M(1, 615, 0.3, xb, yb);
    drag(xa, ya, xb, yb);
    save();
    chart->ZoomHistory(-1);
    save();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "chart_zoom: %s\n", e.what());
    return 1;
  }
  return 0;
}
