// Panning a chart with the mouse: one mouse move while panning (a dispatched
// move message with the left button held) on a chart with a 10^6-point line,
// against a full repaint of that chart.  Target: the pan step within 1.1
// times the repaint (no work beyond one repaint per move).  Compare CPU time.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

#include "qel/charts/Qel_rchart.h"
#include "qel/platform/Forms.h"

using namespace qel;

namespace {

constexpr int kLinePoints = 1000000;

struct TPanChart {
  TForm form{nullptr};
  TCustomRChart* c = nullptr;
  TPanChart() {
    form.SetBounds(0, 0, 700, 520);
    c = new TCustomRChart(&form);
    c->SetParent(&form);
    c->SetBounds(0, 0, 640, 480);
    c->SetRange(1, 0, -1.2, 1000, 1.2);
    c->SetDataColor(clBlue);
    c->MoveTo(0.0, 0.0);
    for (int i = 1; i < kLinePoints; ++i) c->DrawTo(i * 1e-3, std::sin(i * 2e-3) * std::cos(i * 3.1e-5));
    form.Show();
    c->SetSuppressPaint(false);
    c->SetMouseAction(maPan);
    Application().ProcessMessages();
    // Press and the anchoring first move; every later move pans.
    Application().Dispatch(TMessage::MouseDown(c, mbLeft, {}, 300, 200));
    Application().Dispatch(TMessage::MouseMove(c, {ssLeft}, 300, 200));
  }
};

TPanChart& Chart() {
  static TPanChart p;
  return p;
}

void BM_PanStep(benchmark::State& state) {
  TPanChart& p = Chart();
  int k = 0;
  for (auto _ : state) {
    // Back and forth by a few pixels, as a hand does.
    ++k;
    Application().Dispatch(TMessage::MouseMove(p.c, {ssLeft}, 300 + (k & 7), 200 + (k & 3)));
  }
  benchmark::DoNotOptimize(p.c->ScalePropsX(1).RangeLow());
}
BENCHMARK(BM_PanStep)->Unit(benchmark::kMillisecond);

void BM_FullRepaint(benchmark::State& state) {
  TPanChart& p = Chart();
  for (auto _ : state) p.c->Paint();
  benchmark::DoNotOptimize(p.c->ChartBitmap().Width());
}
BENCHMARK(BM_FullRepaint)->Unit(benchmark::kMillisecond);

}  // namespace

