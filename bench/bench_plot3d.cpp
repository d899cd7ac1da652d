// The 3-D surface plot with a 200 x 200 grid: one paint (projection, cells in
// hidden-surface order with colour coding and mesh, box, axes, copy to the
// screen) against filling the same projected quadrilaterals with the same
// colours in a precomputed order onto a bitmap of the same size; and one
// mouse-move step of a rotation drag (new angles, matrix, paint) against that
// paint.  Targets: paint within 1.5 times the fill, the step within 1.1 times
// the paint.  Compare CPU times: the machine may be shared.
#include <benchmark/benchmark.h>

#include <time.h>

#include <cmath>
#include <memory>
#include <vector>

#include "qel/charts/Qel_plot3d.h"
#include "qel/platform/Forms.h"

using namespace qel;

namespace {

constexpr int kGrid = 200;

void Fill(TPlot3D& p) {
  p.SetSuppressPaint(true);
  p.GridMat()->Resize(kGrid, kGrid);
  for (int c = 1; c <= kGrid; ++c)
    for (int r = 1; r <= kGrid; ++r) {
      const double x = -10 + 20.0 * (c - 1) / (kGrid - 1), y = -10 + 20.0 * (r - 1) / (kGrid - 1);
      const double d = std::hypot(x, y);
      p.GridMat()->SetVal(c, r, d < 1e-12 ? 1.0 : std::sin(d) / d);
    }
  p.SetRange(-10, 10, -10, 10, -0.4, 1);
  p.SetColorScaleLow(-0.3);
  p.SetColorScaleHigh(1);
  p.SetColorCodingMode(ccmThreeColors);
  p.SetSuppressPaint(false);
}

void BM_Plot3DPaint(benchmark::State& state) {
  TPlot3D p(nullptr);
  Fill(p);
  for (auto _ : state) p.Paint();
}

// The same quadrilaterals and colours, recorded from one paint.
void BM_FillPrecomputedQuads(benchmark::State& state) {
  TPlot3D p(nullptr);
  Fill(p);
  std::vector<TQuad> quads;
  std::vector<TColor> colours;
  p.OnBeforeRenderPolygon = [&](TObject*, TCanvas&, bool&, int32_t, int32_t, const TQuad& q, TColor& c) {
    quads.push_back(q);
    colours.push_back(c);
  };
  p.Paint();
  TBitmap b(p.Width(), p.Height());
  TCanvas& cv = b.Canvas();
  cv.Pen().SetColor(p.ColorMesh());
  cv.Brush().SetStyle(bsSolid);
  for (auto _ : state) {
    for (size_t i = 0; i < quads.size(); ++i) {
      cv.Brush().SetColor(colours[i]);
      cv.Polygon(quads[i]);
    }
    benchmark::ClobberMemory();
  }
}

void BM_Plot3DRotateStep(benchmark::State& state) {
  TForm form(nullptr);
  form.SetBounds(0, 0, 700, 560);
  auto* p = new TPlot3D(&form);
  p->SetParent(&form);
  p->SetBounds(0, 0, 650, 500);
  Fill(*p);
  form.Show();
  TApplication& app = Application();
  app.ProcessMessages();
  app.Dispatch(TMessage::MouseMove(p, {}, 300, 250));
  app.Dispatch(TMessage::MouseDown(p, mbLeft, {}, 300, 250));
  int x = 300;
  for (auto _ : state) {
    x = x == 300 ? 301 : 300;
    app.Dispatch(TMessage::MouseMove(p, {ssLeft}, x, 250));
  }
  app.Dispatch(TMessage::MouseUp(p, mbLeft, {}, x, 250));
  app.ClearMessages();
}

double ThreadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

// The load of a shared machine changes within seconds, so the pairs are
// also measured interleaved, one after the other in each iteration; the
// counters give the CPU time of each side and their ratio.
void BM_PaintVsFillInterleaved(benchmark::State& state) {
  TPlot3D p(nullptr);
  Fill(p);
  std::vector<TQuad> quads;
  std::vector<TColor> colours;
  p.OnBeforeRenderPolygon = [&](TObject*, TCanvas&, bool&, int32_t, int32_t, const TQuad& q, TColor& c) {
    quads.push_back(q);
    colours.push_back(c);
  };
  p.Paint();
  p.OnBeforeRenderPolygon = nullptr;
  TBitmap b(p.Width(), p.Height());
  TCanvas& cv = b.Canvas();
  cv.Pen().SetColor(p.ColorMesh());
  cv.Brush().SetStyle(bsSolid);
  double paint = 0, fill = 0;
  for (auto _ : state) {
    const double t0 = ThreadCpuSeconds();
    p.Paint();
    const double t1 = ThreadCpuSeconds();
    for (size_t i = 0; i < quads.size(); ++i) {
      cv.Brush().SetColor(colours[i]);
      cv.Polygon(quads[i]);
    }
    benchmark::ClobberMemory();
    const double t2 = ThreadCpuSeconds();
    paint += t1 - t0;
    fill += t2 - t1;
  }
  const double n = double(state.iterations());
  state.counters["paint_ms"] = 1e3 * paint / n;
  state.counters["fill_ms"] = 1e3 * fill / n;
  state.counters["ratio"] = paint / fill;
}

void BM_RotateStepVsPaintInterleaved(benchmark::State& state) {
  TForm form(nullptr);
  form.SetBounds(0, 0, 700, 560);
  auto* p = new TPlot3D(&form);
  p->SetParent(&form);
  p->SetBounds(0, 0, 650, 500);
  Fill(*p);
  form.Show();
  TApplication& app = Application();
  app.ProcessMessages();
  app.Dispatch(TMessage::MouseMove(p, {}, 300, 250));
  app.Dispatch(TMessage::MouseDown(p, mbLeft, {}, 300, 250));
  int x = 300;
  double step = 0, paint = 0;
  for (auto _ : state) {
    x = x == 300 ? 301 : 300;
    const double t0 = ThreadCpuSeconds();
    app.Dispatch(TMessage::MouseMove(p, {ssLeft}, x, 250));
    const double t1 = ThreadCpuSeconds();
    p->Paint();
    const double t2 = ThreadCpuSeconds();
    step += t1 - t0;
    paint += t2 - t1;
  }
  app.Dispatch(TMessage::MouseUp(p, mbLeft, {}, x, 250));
  app.ClearMessages();
  const double n = double(state.iterations());
  state.counters["step_ms"] = 1e3 * step / n;
  state.counters["paint_ms"] = 1e3 * paint / n;
  state.counters["ratio"] = step / paint;
}

}  // namespace

BENCHMARK(BM_PaintVsFillInterleaved)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RotateStepVsPaintInterleaved)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Plot3DPaint)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FillPrecomputedQuads)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Plot3DRotateStep)->Unit(benchmark::kMillisecond);
