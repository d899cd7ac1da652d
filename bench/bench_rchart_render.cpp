// Painting charts: a full paint of a chart with one 10^6-point line against
// the same polyline drawn directly on a canvas of the plot's size; a full
// paint of 10^5 marks against drawing them directly with DrawMarkOnCanvas;
// and moving a crosshair over the line chart against its full paint.
// Targets: the paints within 1.2 times their yardsticks, a crosshair move at
// most 1/50 of a full paint.  Two more line-chart paints show what a new
// mapping and a changed item cost; the paired ratios measure the two paints
// against their yardsticks back to back.
#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "qel/charts/Qel_rchart.h"

using namespace qel;

namespace {

constexpr int kLinePoints = 1000000;
constexpr int kMarks = 100000;

std::unique_ptr<TCustomRChart> MakeChart() {
  auto c = std::make_unique<TCustomRChart>(nullptr);
  c->SetBounds(0, 0, 640, 480);
  c->Scale1X().SetRangeLow(0);
  c->Scale1X().SetRangeHigh(1000);
  c->Scale1Y().SetRangeLow(-1.2);
  c->Scale1Y().SetRangeHigh(1.2);
  c->SetSuppressPaint(false);
  return c;
}

double LineX(int i) { return i * 1e-3; }
double LineY(int i) { return std::sin(i * 2e-3) * std::cos(i * 3.1e-5); }

std::unique_ptr<TCustomRChart> MakeLineChart() {
  auto ch = MakeChart();
  ch->SetSuppressPaint(true);
  ch->SetDataColor(clBlue);
  ch->MoveTo(LineX(0), LineY(0));
  for (int i = 1; i < kLinePoints; ++i) ch->DrawTo(LineX(i), LineY(i));
  ch->SetSuppressPaint(false);
  return ch;
}

std::unique_ptr<TCustomRChart>& LineChart() {
  static std::unique_ptr<TCustomRChart> c = MakeLineChart();
  return c;
}

// The changing paints below get a chart of their own, so that they leave the
// one above as it was (its repetitions may run between theirs).
std::unique_ptr<TCustomRChart>& ChangingLineChart() {
  static std::unique_ptr<TCustomRChart> c = MakeLineChart();
  return c;
}

// The chart's own pixel positions of the line, on the plot image.
std::vector<TPoint> LinePixels(TCustomRChart& c) {
  std::vector<TPoint> pts(kLinePoints);
  for (int i = 0; i < kLinePoints; ++i) {
    int32_t x, y;
    c.R2M(1, LineX(i), LineY(i), x, y);
    pts[static_cast<size_t>(i)] = {x - c.MarginLeft(), y - c.MarginTop()};
  }
  return pts;
}

void BM_PaintLineChart(benchmark::State& state) {
  auto& c = LineChart();
  for (auto _ : state) c->Paint();
}

// Informative: every paint under a new mapping (the range alternates), so
// the curve's positions are mapped again each time.
void BM_PaintLineChartNewMapping(benchmark::State& state) {
  auto& c = ChangingLineChart();
  int k = 0;
  for (auto _ : state) {
    c->SetSuppressPaint(true);
    c->Scale1Y().SetRangeHigh(k++ % 2 ? 1.2 : 1.25);
    c->SetSuppressPaint(false);  // paints
  }
}

// Informative: an item changes before every paint, so each paint reads the
// item records themselves.
void BM_PaintLineChartChangedItem(benchmark::State& state) {
  auto& c = ChangingLineChart();
  int k = 0;
  for (auto _ : state) {
    TrcChartItem it = c->DataContainer(500000);
    it.y = k++ % 2 ? 0.5 : 0.25;
    c->SetDataContainer(500000, it);
    c->Paint();
  }
}

void BM_PolylineDirect(benchmark::State& state) {
  auto& c = LineChart();
  c->Paint();
  const std::vector<TPoint> pts = LinePixels(*c);
  TBitmap b(c->PlotBitmap().Width(), c->PlotBitmap().Height());
  b.Canvas().Pen().SetColor(clBlue);
  for (auto _ : state) b.Canvas().Polyline(pts);
}

void BM_CrossHairMove(benchmark::State& state) {
  auto& c = LineChart();
  c->CrossHair(1).SetMode(chBoth);
  c->Paint();
  int k = 0;
  for (auto _ : state) c->CrossHairSetPos(1, 100 + (k++ % 800), 0.1);
  c->CrossHair(1).SetMode(chOff);
}

// 10^5 marks of a few kinds spread over the plot.
double MarkX(int i) { return std::fmod(i * 7.31, 1000.0); }
double MarkY(int i) { return std::sin(i * 0.37) * 1.1; }
uint8_t MarkKind(int i) { return static_cast<uint8_t>(3 + i % 4); }

std::unique_ptr<TCustomRChart>& MarkChart() {
  static std::unique_ptr<TCustomRChart> c = [] {
    auto ch = MakeChart();
    ch->SetSuppressPaint(true);
    ch->SetDataColor(clRed);
    for (int i = 0; i < kMarks; ++i) ch->MarkAt(MarkX(i), MarkY(i), MarkKind(i));
    ch->SetSuppressPaint(false);
    return ch;
  }();
  return c;
}

void BM_PaintMarkChart(benchmark::State& state) {
  auto& c = MarkChart();
  for (auto _ : state) c->Paint();
}

// The plot-image positions of the marks, as the chart maps them.
std::vector<TPoint> MarkPoints(const TCustomRChart& c) {
  std::vector<TPoint> pts(kMarks);
  for (int i = 0; i < kMarks; ++i) {
    int32_t x, y;
    c.R2M(1, MarkX(i), MarkY(i), x, y);
    pts[static_cast<size_t>(i)] = {x - c.MarginLeft(), y - c.MarginTop()};
  }
  return pts;
}

void BM_MarksDirect(benchmark::State& state) {
  auto c = MakeChart();
  c->Paint();
  const std::vector<TPoint> pts = MarkPoints(*c);
  TBitmap b(c->PlotBitmap().Width(), c->PlotBitmap().Height());
  b.Canvas().Pen().SetColor(clRed);
  for (auto _ : state)
    for (int i = 0; i < kMarks; ++i)
      DrawMarkOnCanvas(b.Canvas(), MarkKind(i), pts[static_cast<size_t>(i)].X, pts[static_cast<size_t>(i)].Y);
}

// The paired ratios: each iteration times a paint and its yardstick back to
// back (in alternating order, on the thread's CPU clock) and the counter
// "ratio" is the median of their quotients, which a busy machine disturbs
// far less than two benchmarks run seconds apart.
double ThreadSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

template <class Paint, class Direct>
void PairedRatio(benchmark::State& state, Paint&& paint, Direct&& direct) {
  std::vector<double> q;
  bool paintFirst = true;
  for (auto _ : state) {
    double tp = 0, td = 0;
    for (int k = 0; k < 2; ++k) {
      const double t0 = ThreadSeconds();
      (k == 0) == paintFirst ? paint() : direct();
      ((k == 0) == paintFirst ? tp : td) = ThreadSeconds() - t0;
    }
    paintFirst = !paintFirst;
    q.push_back(tp / td);
  }
  std::nth_element(q.begin(), q.begin() + static_cast<std::ptrdiff_t>(q.size() / 2), q.end());
  state.counters["ratio"] = q[q.size() / 2];
}

void BM_LineRatioPaired(benchmark::State& state) {
  auto& c = LineChart();
  c->Paint();
  const std::vector<TPoint> pts = LinePixels(*c);
  TBitmap b(c->PlotBitmap().Width(), c->PlotBitmap().Height());
  b.Canvas().Pen().SetColor(clBlue);
  PairedRatio(state, [&] { c->Paint(); }, [&] { b.Canvas().Polyline(pts); });
}

void BM_MarksRatioPaired(benchmark::State& state) {
  auto& c = MarkChart();
  c->Paint();
  const std::vector<TPoint> pts = MarkPoints(*c);
  TBitmap b(c->PlotBitmap().Width(), c->PlotBitmap().Height());
  b.Canvas().Pen().SetColor(clRed);
  PairedRatio(state, [&] { c->Paint(); }, [&] {
    for (int i = 0; i < kMarks; ++i)
      DrawMarkOnCanvas(b.Canvas(), MarkKind(i), pts[static_cast<size_t>(i)].X, pts[static_cast<size_t>(i)].Y);
  });
}

}  // namespace

BENCHMARK(BM_PaintLineChart)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PolylineDirect)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaintLineChartNewMapping)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaintLineChartChangedItem)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CrossHairMove)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PaintMarkChart)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MarksDirect)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LineRatioPaired)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MarksRatioPaired)->Unit(benchmark::kMillisecond);
