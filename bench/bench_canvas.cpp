// Canvas speed: one-pixel lines against a bare Bresenham loop over the same
// pixels, filled polygons and ellipses, and TextOut against a FillRect of the
// text's cell.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "qel/platform/Graphics.h"
#include "qel/platform/System.h"

using namespace qel;

namespace {

// Side of the square canvas and of the bare buffer, in pixels. BareBresenham does not clip, so
// both end points of a line must stay inside this square.
constexpr int kSize = 1024;

struct Seg {
  int x0, y0, x1, y1;
};

// Built at the first call from a fixed seed and then kept, so all the line rows draw the same
// thousand segments. Braces evaluate from left to right, which fixes the order of the four Random
// calls.
const std::vector<Seg>& Lines() {
  static const std::vector<Seg> v = [] {
    std::vector<Seg> s;
    RandSeed = 4711;
    for (int i = 0; i < 1000; ++i) s.push_back({Random(kSize), Random(kSize), Random(kSize), Random(kSize)});
    return s;
  }();
  return v;
}

// The yardstick: textbook Bresenham, end point excluded, writing straight into the buffer.
void BareBresenham(uint32_t* px, int stride, int x0, int y0, int x1, int y1, uint32_t v) {
  // dy is kept negative, so err holds both distances in one sum. From (0,0) to (3,1): dx 3, dy -1,
  // err 2; the pixels written are (0,0), (1,0) and (2,1), and the loop stops at (3,1).
  int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
  const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
  int err = dx + dy;
  while (x0 != x1 || y0 != y1) {
    px[y0 * stride + x0] = v;
    // Taken before either step, so that both tests see the same error; when both hold, the step is
    // diagonal.
    const int e2 = 2 * err;
    if (e2 >= dy) err += dy, x0 += sx;
    if (e2 <= dx) err += dx, y0 += sy;
  }
}

void BM_LinesBareBresenham(benchmark::State& state) {
  std::vector<uint32_t> buf(kSize * kSize, 0xFFFFFF);
  int64_t pixels = 0;
  for (auto _ : state) {
    for (const Seg& s : Lines()) BareBresenham(buf.data(), kSize, s.x0, s.y0, s.x1, s.y1, 0x123456);
    benchmark::ClobberMemory();
  }
  // Without its end point a line has as many pixels as its longer side: 3 for (0,0) to (3,1).
  // Counted outside the timed loop.
  for (const Seg& s : Lines()) pixels += std::max(std::abs(s.x1 - s.x0), std::abs(s.y1 - s.y0));
  state.SetItemsProcessed(state.iterations() * pixels);
}
BENCHMARK(BM_LinesBareBresenham);

void BM_LinesCanvas(benchmark::State& state) {
  TBitmap b(kSize, kSize);
  TCanvas& c = b.Canvas();
  // The bare loop's 0x123456 with its three bytes in reverse order.
  c.Pen().SetColor(0x563412);
  int64_t pixels = 0;
  for (auto _ : state) {
    for (const Seg& s : Lines()) {
      c.MoveTo(s.x0, s.y0);
      c.LineTo(s.x1, s.y1);
    }
    benchmark::ClobberMemory();
  }
  for (const Seg& s : Lines()) pixels += std::max(std::abs(s.x1 - s.x0), std::abs(s.y1 - s.y0));
  state.SetItemsProcessed(state.iterations() * pixels);
}
BENCHMARK(BM_LinesCanvas);

void BM_LinesCanvasXor(benchmark::State& state) {
  TBitmap b(kSize, kSize);
  TCanvas& c = b.Canvas();
  // The result of xor depends on the pixel already there, so this row adds a read of the target to
  // each write.
  c.Pen().SetMode(pmXor);
  for (auto _ : state) {
    for (const Seg& s : Lines()) {
      c.MoveTo(s.x0, s.y0);
      c.LineTo(s.x1, s.y1);
    }
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_LinesCanvasXor);

void BM_FilledPolygons(benchmark::State& state) {
  TBitmap b(kSize, kSize);
  TCanvas& c = b.Canvas();
  c.Brush().SetColor(clRed);
  std::vector<std::vector<TPoint>> polys;
  // Seeded anew, so the polygons do not depend on which rows ran before.
  RandSeed = 17;
  for (int i = 0; i < 100; ++i) {
    std::vector<TPoint> p;
    for (int k = 0; k < 8; ++k) p.push_back({Random(kSize), Random(kSize)});
    polys.push_back(p);
  }
  for (auto _ : state) {
    for (const auto& p : polys) c.Polygon(p);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_FilledPolygons);

void BM_Ellipses(benchmark::State& state) {
  TBitmap b(kSize, kSize);
  TCanvas& c = b.Canvas();
  c.Brush().SetColor(clLime);
  for (auto _ : state) {
    // The last box ends at x 695 and y 447, so no ellipse is clipped.
    for (int i = 0; i < 100; ++i) c.Ellipse(i * 5, i * 3, i * 5 + 200, i * 3 + 150);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_Ellipses);

const char* const kText = "Qel 1.2345";

void BM_FillRectTextCell(benchmark::State& state) {
  TBitmap b(400, 100);
  TCanvas& c = b.Canvas();
  const TSize cell = c.TextExtent(kText);
  c.Brush().SetColor(clYellow);
  for (auto _ : state) {
    c.FillRect(Rect(20, 30, 20 + cell.cx, 30 + cell.cy));
    benchmark::ClobberMemory();
  }
  state.counters["cell_w"] = cell.cx;
  state.counters["cell_h"] = cell.cy;
}
BENCHMARK(BM_FillRectTextCell);

void BM_TextOut(benchmark::State& state) {
  TBitmap b(400, 100);
  TCanvas& c = b.Canvas();
  // With 1 the cell's background is painted behind the glyphs, with 0 the glyphs alone, so the row
  // with 1 is the one to hold against BM_FillRectTextCell.
  c.Brush().SetStyle(state.range(0) ? bsSolid : bsClear);
  c.TextOut(20, 30, kText);  // fills the glyph cache
  for (auto _ : state) {
    c.TextOut(20, 30, kText);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_TextOut)->Arg(0)->Arg(1);

}  // namespace
