// The Smith diagram beside its yardstick (CPU time; the machine may be loaded):
// drawing the diagram of a chart 800 pixels wide (plot background, filled unit
// circle, 20 resistance circles, 38 reactance arcs and every label), beside
// the plot background and the same 59 ellipse boxes drawn whole as outlines
// (the arcs cut the same curves), with the same labels drawn at fixed places.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "qel/charts/Qel_rchart.h"

using namespace qel;

namespace {

constexpr int N = 800;

std::unique_ptr<TSmithChart> MakeChart() {
  auto c = std::make_unique<TSmithChart>(nullptr);
  c->SetBounds(0, 0, N + 70 - 1, N + 60 - 1);  // a plot area of N x N pixels
  c->SetRangeXLow(-1.02);
  c->SetRangeXHigh(1.02);
  c->SetSuppressPaint(true);
  return c;
}

void BM_SmithDiagram(benchmark::State& state) {
  auto c = MakeChart();
  TBitmap b(N, N);
  for (auto _ : state) {
    c->InitGraf(b.Canvas(), 0, 0, N, N);
    benchmark::DoNotOptimize(b.ScanLine(N / 2));
  }
}
BENCHMARK(BM_SmithDiagram)->Unit(benchmark::kMillisecond);

void BM_EllipseOutlinesYardstick(benchmark::State& state) {
  auto c = MakeChart();
  TBitmap b(N, N);
  const double vs[] = {0, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 1, 1.2, 1.5, 2, 2.5, 3, 4, 7, 10, 5};
  auto box = [&](double u1, double w1, double u2, double w2) {
    int32_t x1, y1, x2, y2;
    c->R2M(u1, w1, x1, y1);
    c->R2M(u2, w2, x2, y2);
    return TRect(x1 - c->MarginLeft(), y1 - c->MarginTop(), x2 - c->MarginLeft(), y2 - c->MarginTop());
  };
  for (auto _ : state) {
    TCanvas& cv = b.Canvas();
    c->TCustomRChart::InitGraf(cv, 0, 0, N, N);
    cv.Brush().SetStyle(bsSolid);
    cv.Ellipse(box(-1, -1, 1, 1));
    cv.Brush().SetStyle(bsClear);
    for (double r : vs)
      cv.Ellipse(box(r / (r + 1) - 1 / (r + 1), -1 / (r + 1), r / (r + 1) + 1 / (r + 1), 1 / (r + 1)));
    for (size_t k = 1; k < std::size(vs); ++k) {
      const double o = 1 / vs[k];
      cv.Ellipse(box(1 - o, 2 * o, 1 + o, 0));
      cv.Ellipse(box(1 - o, 0, 1 + o, -2 * o));
    }
    for (int k = 0; k < 58; ++k) cv.TextOut(10 + (k % 10) * 60, 10 + (k / 10) * 100, std::to_string(k % 12));
    benchmark::DoNotOptimize(b.ScanLine(N / 2));
  }
}
BENCHMARK(BM_EllipseOutlinesYardstick)->Unit(benchmark::kMillisecond);

}  // namespace
