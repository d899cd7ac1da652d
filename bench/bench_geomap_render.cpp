// The map control's paint and pan.
//  - Paint: a map image of 3 megapixels (2000 x 1500) shown whole in a
//    1000 x 750 control (magnification 0.5) with 10^4 landmarks (the default
//    cross with its halo), the image stretched afresh on every paint (image
//    cache off), beside the stretch of the image alone onto the same size;
//    and the paint with the cache on (the image scaled once, then copied).
//  - Pan: one mouse move of a pan drag at magnification 1 (the view moves,
//    the control repaints), beside the copy of the visible image rectangle
//    alone into a bitmap of the control's size.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>

#include "qel/geo/Qel_geomap.h"
#include "qel/platform/Forms.h"
#include "qel/platform/Graphics.h"

namespace {

using namespace qel;

constexpr int32_t ImgW = 2000, ImgH = 1500, CtlW = 1000, CtlH = 750;

const TBitmap& Image() {
  static const std::unique_ptr<TBitmap> b = [] {
    auto p = std::make_unique<TBitmap>(ImgW, ImgH);
    std::mt19937 rng(3);
    uint32_t* px = p->Bits();
    for (int32_t y = 0; y < ImgH; ++y)
      for (int32_t x = 0; x < ImgW; ++x)
        px[size_t(y) * ImgW + x] = (uint32_t(x * 255 / ImgW) << 16) | (uint32_t(y * 255 / ImgH) << 8) | (rng() & 0x3F);
    return p;
  }();
  return *b;
}

std::unique_ptr<TGeoMap> Map(int32_t Landmarks) {
  auto map = std::make_unique<TGeoMap>(nullptr);
  map->SetSuppressPaint(true);
  map->SetBounds(0, 0, CtlW, CtlH);
  map->SetMapBitMap(Image());
  map->SetCalibModel(cmEquiRect);
  map->AddCalibPoint(50.0, 0.0, 0, 0);
  map->AddCalibPoint(50.0, 20.0, ImgW, 0);
  map->AddCalibPoint(35.0, 0.0, 0, ImgH);
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> lat(35.2, 49.8), lon(0.2, 19.8);
  for (int32_t k = 0; k < Landmarks; ++k) map->AddLandMark(lat(rng), lon(rng), 0);
  return map;
}

void BM_Paint3MP_10kLandmarks_Qel(benchmark::State& state) {
  auto map = Map(10000);
  map->SetCacheMagLimit(0);
  map->SetMagnification(0.5);
  map->SetSuppressPaint(false);
  for (auto _ : state) map->Paint();
}
BENCHMARK(BM_Paint3MP_10kLandmarks_Qel)->Unit(benchmark::kMillisecond);

void BM_Paint3MP_10kLandmarks_Cached_Qel(benchmark::State& state) {
  auto map = Map(10000);
  map->SetMagnification(0.5);
  map->SetSuppressPaint(false);
  for (auto _ : state) map->Paint();
}
BENCHMARK(BM_Paint3MP_10kLandmarks_Cached_Qel)->Unit(benchmark::kMillisecond);

void BM_Paint3MP_NoLandmarks_Qel(benchmark::State& state) {
  auto map = Map(0);
  map->SetCacheMagLimit(0);
  map->SetMagnification(0.5);
  map->SetSuppressPaint(false);
  for (auto _ : state) map->Paint();
}
BENCHMARK(BM_Paint3MP_NoLandmarks_Qel)->Unit(benchmark::kMillisecond);

// Yardstick: the halftone stretch of the image alone.
void BM_StretchImage(benchmark::State& state) {
  TBitmap target(CtlW, CtlH);
  TCanvas& c = target.Canvas();
  c.SetStretchBltMode(smHalftone);
  for (auto _ : state) c.StretchDraw(TRect(0, 0, CtlW, CtlH), Image());
}
BENCHMARK(BM_StretchImage)->Unit(benchmark::kMillisecond);

void BM_PanStep_Qel(benchmark::State& state) {
  auto map = Map(0);
  map->SetTopLeft({500, 375});
  map->SetSuppressPaint(false);
  Application().Dispatch(TMessage::MouseDown(map.get(), mbLeft, {}, 500, 375));
  Application().Dispatch(TMessage::MouseMove(map.get(), {ssLeft}, 500, 375));
  int32_t k = 0;
  for (auto _ : state) {
    // back and forth within the image
    const int32_t d = (k++ % 200) - 100;
    Application().Dispatch(TMessage::MouseMove(map.get(), {ssLeft}, 500 + d, 375 + d / 2));
  }
  Application().Dispatch(TMessage::MouseUp(map.get(), mbLeft, {}, 500, 375));
}
BENCHMARK(BM_PanStep_Qel)->Unit(benchmark::kMicrosecond);

// Yardstick: the visible rectangle of the image copied into a bitmap of the
// control's size.
void BM_CopyVisibleRect(benchmark::State& state) {
  TBitmap target(CtlW, CtlH);
  TCanvas& c = target.Canvas();
  int32_t k = 0;
  for (auto _ : state) {
    const int32_t d = (k++ % 200) - 100;
    const TRect src(500 + d, 375 + d / 2, 500 + d + CtlW, 375 + d / 2 + CtlH);
    c.CopyRect(TRect(0, 0, CtlW, CtlH), Image(), src);
  }
}
BENCHMARK(BM_CopyVisibleRect)->Unit(benchmark::kMicrosecond);

}  // namespace
