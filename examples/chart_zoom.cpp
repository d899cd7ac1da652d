// Scripts mouse work on a chart and saves the picture after each step,
// printing each file's full path:
//   chart_zoom [folder]
// 1: the chart as drawn; 2: after a pan drag to the left and down; 3: after a
// zoom window dragged around the second peak; 4: after one Backspace (the
// panned view again).  The run then checks that every further Backspace goes
// one view further back, down to the full view, also after 20 zooms (more
// than the chart's own history holds), that a zoom after steps back leaves
// the views stepped back from out of the way back, and that Escape ends a
// zoom window being dragged; it names what failed and ends with status 1.  On a desktop and without a folder the chart opens in a window to
// do the same by hand: drag a window to zoom in, P switches between panning
// and zooming, Escape cancels a zoom window or a pan, Backspace steps back.
#include <array>
#include <cmath>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "qel/charts/Qel_rchart.h"
#include "qel/platform/Forms.h"
#include "picture_output.h"

using namespace qel;

namespace {

// The views the user came through, for Backspace to go back along as a
// browser does: a new zoom or pan after steps back leaves out the views
// stepped back from.  The chart's own zoom history is a ring of 16 views,
// which many zooms overwrite: the way back is kept here, whole, so that the
// full view stays within reach however often the user zoomed.
class TZoomTrail {
 public:
  explicit TZoomTrail(TCustomRChart& Chart) : FChart(Chart), FShown(View()) {}

  // After a mouse action: a new view is one more to come back from.
  void Note() {
    const TView now = View();
    if (now == FShown) return;
    FBack.push_back(FShown);
    FShown = now;
  }

  // Shows the view before; false at the first one.
  bool StepBack() {
    Note();
    if (FBack.empty()) return false;
    const TView to = FBack.back();
    FBack.pop_back();
    for (int32_t l = 1; l <= 2; ++l) {
      const size_t k = static_cast<size_t>(4 * (l - 1));
      FChart.ForceRange(l, to[k], to[k + 2], to[k + 1], to[k + 3], false, false);
    }
    FChart.Paint();
    FShown = View();
    return true;
  }

 private:
  using TView = std::array<double, 8>;  // both layers: x low, x high, y low, y high

  TView View() const {
    TView v{};
    for (int32_t l = 1; l <= 2; ++l) {
      const TScaleProps &x = FChart.ScalePropsX(l), &y = FChart.ScalePropsY(l);
      const size_t k = static_cast<size_t>(4 * (l - 1));
      v[k] = x.RangeLow(), v[k + 1] = x.RangeHigh(), v[k + 2] = y.RangeLow(), v[k + 3] = y.RangeHigh();
    }
    return v;
  }

  TCustomRChart& FChart;
  TView FShown;
  std::vector<TView> FBack;
};

}  // namespace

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

    chart->SetSuppressPaint(false);
    chart->ClearZoomHistory();
    TZoomTrail trail(*chart);
    chart->OnMouseUp = [&](TObject*, TMouseButton, TShiftState, int32_t, int32_t) { trail.Note(); };
    form.OnKeyDown = [&](TObject*, uint16_t& Key, TShiftState) {
      if (Key == 'P')
        chart->SetMouseAction(chart->MouseAction() == maPan ? maZoomWindPos : maPan);
      else if (Key == VK_BACK)
        trail.StepBack();
      else
        return;
      Key = 0;
    };
    form.SetKeyPreview(true);
    // Focused, the chart takes Escape to end a zoom window or a pan.
    form.SetActiveControl(chart);
    if (out.Window()) {
      chart->SetAlign(alClient);
      chart->SetMouseAction(maZoomWindPos);
      form.SetCaption("Chart zoom: drag a window to zoom in (P: pan instead, Escape cancels), Backspace steps back");
      form.SetMinSize(320, 240);
      Application().SetMainForm(&form);
      Application().Run();
      return 0;
    }
    form.Show();
    Application().ProcessMessages();
    int n = 0;
    auto save = [&] {
      Application().ProcessMessages();
      out.Save(chart->ChartBitmap(), "chart_zoom_" + std::to_string(++n) + ".png");
    };
    using TView = std::array<double, 4>;
    const auto view = [&] {
      const TScaleProps &x = chart->ScalePropsX(1), &y = chart->ScalePropsY(1);
      return TView{x.RangeLow(), x.RangeHigh(), y.RangeLow(), y.RangeHigh()};
    };
    const TView full = view();
    save();
    auto drag = [&](int x0, int y0, int x1, int y1) {
      Application().Post(TMessage::MouseDown(chart, mbLeft, {}, x0, y0));
      Application().Post(TMessage::MouseMove(chart, {ssLeft}, x0, y0));
      Application().Post(TMessage::MouseMove(chart, {ssLeft}, (x0 + x1) / 2, (y0 + y1) / 2));
      Application().Post(TMessage::MouseMove(chart, {ssLeft}, x1, y1));
      Application().Post(TMessage::MouseUp(chart, mbLeft, {}, x1, y1));
      Application().ProcessMessages();
    };
    // A zoom window dragged from one data point to another.
    auto zoom = [&](double x0, double y0, double x1, double y1) {
      int32_t xa, ya, xb, yb;
      chart->R2M(1, x0, y0, xa, ya);
      chart->R2M(1, x1, y1, xb, yb);
      drag(xa, ya, xb, yb);
    };
    // Keys go where the user's go: to the focused control, through the form.
    auto key = [&](uint16_t Key) {
      Application().Post(TMessage::KeyDown(nullptr, Key));
      Application().Post(TMessage::KeyUp(nullptr, Key));
      Application().ProcessMessages();
    };
    chart->SetMouseAction(maPan);
    // The view moves right and the curve a little down, so that 0 stays in
    // the range and the low end keeps its label.
    drag(300, 150, 250, 158);
    const TView panned = view();
    save();
    chart->SetMouseAction(maZoomWindPos);
    zoom(565, 0.8, 615, 0.3);
    save();
    key(VK_BACK);
    save();

    // Backspace goes one view further back each time, down to the full view,
    // and forgets the views stepped back from once the user zooms anew.
    std::string faults;
    const auto expect = [&](const TView& Want, const char* What) {
      if (view() != Want) faults += std::string("\n  ") + What;
    };
    expect(panned, "the first Backspace does not show the panned view");
    key(VK_BACK);
    expect(full, "the second Backspace does not show the full view");
    key(VK_BACK);
    expect(full, "a Backspace at the full view leaves it");
    zoom(565, 0.8, 615, 0.3);
    const TView first = view();
    zoom(580, 0.7, 600, 0.4);
    key(VK_BACK);
    expect(first, "Backspace after two zooms does not show the first zoom");
    key(VK_BACK);
    expect(full, "the next Backspace does not show the full view");
    zoom(450, 1.1, 510, 0.7);
    key(VK_BACK);
    zoom(565, 0.8, 615, 0.3);
    key(VK_BACK);
    expect(full, "Backspace from a peak zoomed after a step back shows the peak left before, not the full view");
    // Twenty zooms, each to the middle of the view, and back one by one.
    std::vector<TView> views{full};
    for (int i = 0; i < 20; ++i) {
      drag(130, 70, 400, 250);
      views.push_back(view());
    }
    if (views[20] == views[19]) faults += "\n  the twentieth zoom does not zoom";
    for (int i = 19; i >= 0; --i) {
      key(VK_BACK);
      if (view() != views[static_cast<size_t>(i)]) {
        faults += "\n  after 20 zooms, Backspace " + std::to_string(20 - i) + " does not show the view before";
        break;
      }
    }
    key(VK_BACK);
    expect(full, "after 20 zooms, Backspaces do not end at the full view");
    // Escape ends a zoom window being dragged: its release zooms nothing.
    int32_t xa, ya, xb, yb;
    chart->R2M(1, 565, 0.8, xa, ya);
    chart->R2M(1, 615, 0.3, xb, yb);
    Application().Post(TMessage::MouseDown(chart, mbLeft, {}, xa, ya));
    Application().Post(TMessage::MouseMove(chart, {ssLeft}, xb, yb));
    Application().ProcessMessages();
    key(VK_ESCAPE);
    Application().Post(TMessage::MouseMove(chart, {ssLeft}, xb + 5, yb + 5));
    Application().Post(TMessage::MouseUp(chart, mbLeft, {}, xb + 5, yb + 5));
    Application().ProcessMessages();
    expect(full, "Escape does not cancel a zoom window being dragged");
    if (!faults.empty()) {
      std::fprintf(stderr, "chart_zoom:%s\n", faults.c_str());
      return 1;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "chart_zoom: %s\n", e.what());
    return 1;
  }
  return 0;
}
