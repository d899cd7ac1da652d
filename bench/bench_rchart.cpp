// Chart item lists: appending 10^6 line items (DrawTo) and 10^6 marks
// (MarkAt) to a chart, against appending the same records to a std::vector;
// and the nearest-item search over 10^6 items against a plain scan of the
// same records.  Targets: appending within 1.5 times, searching within 1.2.
#include <benchmark/benchmark.h>

#include <cfloat>
#include <cmath>
#include <memory>
#include <vector>

#include "qel/charts/Qel_rchart.h"

using namespace qel;

namespace {

constexpr int kItems = 1000000;

double X(int i) { return i * 1e-3; }
double Y(int i) { return std::sin(i * 1e-3); }

void BM_ChartDrawTo(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto c = std::make_unique<TCustomRChart>(nullptr);
    state.ResumeTiming();
    for (int i = 0; i < kItems; ++i) c->DrawTo(X(i), Y(i));
    benchmark::DoNotOptimize(c->NumItems());
    state.PauseTiming();
    c.reset();
    state.ResumeTiming();
  }
}

void BM_ChartMarkAt(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto c = std::make_unique<TCustomRChart>(nullptr);
    state.ResumeTiming();
    for (int i = 0; i < kItems; ++i) c->MarkAt(X(i), Y(i), 3);
    benchmark::DoNotOptimize(c->NumItems());
    state.PauseTiming();
    c.reset();
    state.ResumeTiming();
  }
}

// The yardstick: the same records, with the same fields, pushed onto a vector.
void BM_VectorPushBack(benchmark::State& state) {
  for (auto _ : state) {
    std::vector<TrcChartItem> v;
    for (int i = 0; i < kItems; ++i) {
      TrcChartItem it{};
      it.ItemKind = TrcItem::tkLineto;
      it.Layer = 1;
      it.x = X(i);
      it.y = Y(i);
      it.LWid = 1;
      it.FillColor = 0xC0C0C0;
      v.push_back(it);
    }
    benchmark::DoNotOptimize(v.data());
  }
}

struct TFilled {
  std::unique_ptr<TCustomRChart> Chart = std::make_unique<TCustomRChart>(nullptr);
  std::vector<TrcChartItem> Items;
  TFilled() {
    for (int i = 0; i < kItems; ++i) Chart->MarkAt(X(i), Y(i), 3);
    for (int i = 0; i < kItems; ++i) Items.push_back(Chart->DataContainer(i));
  }
};

TFilled& Filled() {
  static TFilled f;
  return f;
}

void BM_ChartFindNearestItemReal(benchmark::State& state) {
  TFilled& f = Filled();
  double d;
  for (auto _ : state) benchmark::DoNotOptimize(f.Chart->FindNearestItemReal(123.4, 0.5, TrcItem::tkMarkAt, 255, d));
}

// The yardstick: the nearest main point by a plain loop over the records.
void BM_PlainNearestScan(benchmark::State& state) {
  TFilled& f = Filled();
  for (auto _ : state) {
    int best = -1;
    double bestD = DBL_MAX;
    for (int i = 0; i < kItems; ++i) {
      const TrcChartItem& it = f.Items[static_cast<size_t>(i)];
      if (it.ItemKind != TrcItem::tkMarkAt) continue;
      const double d = (it.x - 123.4) * (it.x - 123.4) + (it.y - 0.5) * (it.y - 0.5);
      if (d < bestD) {
        bestD = d;
        best = i;
      }
    }
    benchmark::DoNotOptimize(best);
  }
}

}  // namespace

BENCHMARK(BM_ChartDrawTo)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChartMarkAt)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VectorPushBack)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChartFindNearestItemReal)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainNearestScan)->Unit(benchmark::kMillisecond);
