// Axis scale speed: computing and painting a horizontal scale of 250 labelled
// ticks on a 1000-pixel control, against drawing the same tick lines and label
// texts straight onto a canvas (positions and texts ready beforehand).  The
// helper form draws transparently on a foreign bitmap, as a chart's axes do;
// the stand-alone form fills its own surface, draws and frames it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "qel/charts/Qel_scale.h"

using namespace qel;

namespace {

constexpr int kWidth = 1000;
constexpr int kHeight = 60;

std::unique_ptr<TScale> MakeScale() {
  auto s = std::make_unique<TScale>(nullptr);
  s->Font().SetName("DejaVu Sans");
  s->Font().SetSize(8);
  s->Font().SetColor(clBlack);
  s->SetBounds(0, 0, kWidth, kHeight);
  s->SetRange(0, 249);
  s->SetMinTicks(0);  // unit steps: 250 ticks, each labelled
  s->SetShortTicks(false);
  return s;
}

// What the scale drew, ready for the yardstick: tick pixels and label cells.
struct TPlan {
  int Base = kHeight - 20 - 1;
  std::vector<int> TickX;
  struct Label {
    int X, Y;
    std::string Text;
  };
  std::vector<Label> Labels;
};

TPlan PlanOf(TScale& s) {
  TPlan p;
  TBitmap probe(1, 1);
  probe.Canvas().Font().Assign(&s.Font());
  s.OnScaleTickDrawn = [&](TObject*, TCanvas&, TScaleType, double, int32_t x, int32_t) { p.TickX.push_back(x); };
  s.OnBeforeTickLabel = [&](TObject*, TScaleType, double v, std::string& text) {
    const TSize e = probe.Canvas().TextExtent(text);
    const int x = s.R2M(v), hw = e.cx / 2;
    const int left = x + hw >= kWidth - 2 ? kWidth - 2 * hw - 2 : x - std::min(hw, x - 2);
    p.Labels.push_back({left, p.Base - e.cy - 7, text});
  };
  TBitmap b(kWidth, kHeight);
  s.UseForeignCanvas(&b.Canvas(), 0, 0);
  s.ForcePaint();
  s.UseForeignCanvas(nullptr, 0, 0);
  s.OnScaleTickDrawn = nullptr;
  s.OnBeforeTickLabel = nullptr;
  return p;
}

void DrawPlan(TCanvas& c, const TPlan& p) {
  for (int x : p.TickX) {
    c.MoveTo(x, p.Base);
    c.LineTo(x, p.Base - 7);
  }
  for (const auto& l : p.Labels) c.TextOut(l.X, l.Y, l.Text);
  c.MoveTo(20, p.Base);
  c.LineTo(kWidth - 20 - 1, p.Base);
}

void BM_ScaleHelperPaint(benchmark::State& state) {
  auto s = MakeScale();
  s->SetTransparent(true);
  s->SetIsHelperComponent(true);
  TBitmap b(kWidth, kHeight);
  s->UseForeignCanvas(&b.Canvas(), 0, 0);
  for (auto _ : state) {
    s->ForcePaint();
    benchmark::ClobberMemory();
  }
  state.counters["ticks"] = s->NumTicks();
}
BENCHMARK(BM_ScaleHelperPaint);

void BM_ScaleHelperYardstick(benchmark::State& state) {
  auto s = MakeScale();
  s->SetTransparent(true);
  s->SetIsHelperComponent(true);
  const TPlan plan = PlanOf(*s);
  // the yardstick draws exactly the scale's pixels
  TBitmap mine(kWidth, kHeight), theirs(kWidth, kHeight);
  s->UseForeignCanvas(&theirs.Canvas(), 0, 0);
  s->ForcePaint();
  mine.Canvas().Font().Assign(&s->Font());
  mine.Canvas().Brush().SetStyle(bsClear);
  DrawPlan(mine.Canvas(), plan);
  if (!std::equal(mine.Bits(), mine.Bits() + kWidth * kHeight, theirs.Bits())) {
    state.SkipWithError("the yardstick draws other pixels than the scale");
    return;
  }
  TBitmap b(kWidth, kHeight);
  TCanvas& c = b.Canvas();
  c.Font().Assign(&s->Font());
  c.Brush().SetStyle(bsClear);
  for (auto _ : state) {
    DrawPlan(c, plan);
    benchmark::ClobberMemory();
  }
  state.counters["ticks"] = static_cast<double>(plan.TickX.size());
}
BENCHMARK(BM_ScaleHelperYardstick);

void BM_ScaleStandAlonePaint(benchmark::State& state) {
  auto s = MakeScale();
  s->SetSuppressPaint(false);
  for (auto _ : state) {
    s->Paint();
    benchmark::ClobberMemory();
  }
  state.counters["ticks"] = s->NumTicks();
}
BENCHMARK(BM_ScaleStandAlonePaint);

void BM_ScaleStandAloneYardstick(benchmark::State& state) {
  auto s = MakeScale();
  const TPlan plan = PlanOf(*s);
  TBitmap b(kWidth, kHeight);
  TCanvas& c = b.Canvas();
  c.Font().Assign(&s->Font());
  c.Brush().SetColor(clBtnFace);  // labels on the background, as the opaque scale draws them
  for (auto _ : state) {
    DrawPlan(c, plan);
    benchmark::ClobberMemory();
  }
  state.counters["ticks"] = static_cast<double>(plan.TickX.size());
}
BENCHMARK(BM_ScaleStandAloneYardstick);

}  // namespace
