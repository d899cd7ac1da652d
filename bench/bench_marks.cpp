// Drawing chart marks: every one of the 52 shape marks at 200 places of a
// 640 x 480 bitmap, on a screen canvas and on a printer canvas (where the
// small patterns become lines), with a one- and a three-pixel pen, beside
// the floor of the simplest mark: a pixel set at each place.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "qel/core/Qel_qelbase.h"
#include "qel/platform/Graphics.h"

using namespace qel;

namespace {

constexpr int kPlaces = 200;

int32_t PlaceX(int i) { return 10 + (i * 37) % 620; }
int32_t PlaceY(int i) { return 10 + (i * 53) % 460; }

// range(0): 1 for the printer's canvas; range(1): the pen width
void BM_DrawEveryMark(benchmark::State& state) {
  TBitmap b(640, 480);
  TCanvas& c = b.Canvas();
  c.SetPrinterCanvas(state.range(0) != 0);
  c.Pen().SetColor(clBlue);
  c.Pen().SetWidth(static_cast<int32_t>(state.range(1)));
  c.Brush().SetColor(clYellow);
  for (auto _ : state)
    for (int m = 0; m <= 51; ++m)
      for (int i = 0; i < kPlaces; ++i) DrawMarkOnCanvas(c, static_cast<uint8_t>(m), PlaceX(i + m), PlaceY(i + m));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 52 * kPlaces);
}

void BM_PixelFloor(benchmark::State& state) {
  TBitmap b(640, 480);
  TCanvas& c = b.Canvas();
  for (auto _ : state)
    for (int m = 0; m <= 51; ++m)
      for (int i = 0; i < kPlaces; ++i) c.SetPixels(PlaceX(i + m), PlaceY(i + m), clBlue);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 52 * kPlaces);
}

}  // namespace

BENCHMARK(BM_DrawEveryMark)->ArgsProduct({{0, 1}, {1, 3}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PixelFloor)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
