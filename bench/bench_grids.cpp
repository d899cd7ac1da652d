// The string grid: a grid of 10^6 rows x 20 columns against the same grid
// with 100 rows, both 640 x 480 pixels, every cell in view holding a text and
// the first column of every row too, some rows with heights of their own;
// each is scrolled to its middle.  A paint is the framework's paint of the
// control (Repaint); a scroll step moves the top row by one (a line of the
// scroll bar) and paints.  Target: the big grid within 1.2 times the small
// one, worst of three runs.  The paired ratios time the two grids back to
// back and report the median quotient.
#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "qel/platform/Grids.h"

using namespace qel;

namespace {

constexpr int32_t kCols = 20;

// The texts and heights depend on the distance from the middle row only, so
// both grids show the same pixels.
std::unique_ptr<TStringGrid> MakeGrid(int32_t Rows) {
  auto g = std::make_unique<TStringGrid>(nullptr);
  g->SetBounds(0, 0, 640, 480);
  g->SetColCount(kCols);
  g->SetRowCount(Rows + 1);
  const int32_t mid = Rows / 2;
  auto key = [mid](int32_t r) { return (r - mid + 1000000) % 1000; };
  for (int32_t r = 1; r <= Rows; ++r) g->SetCells(0, r, std::to_string(key(r)));
  // Heights of their own every 37 rows.
  for (int32_t r = 1; r <= Rows; ++r)
    if (key(r) % 37 == 5) g->SetRowHeights(r, 30);
  for (int32_t r = mid - 30; r <= mid + 60; ++r)
    for (int32_t c = 1; c < kCols; ++c) g->SetCells(c, r, "R" + std::to_string(key(r)) + "C" + std::to_string(c));
  g->SetTopRow(mid);
  g->Repaint();
  return g;
}

TStringGrid& Big() {
  static std::unique_ptr<TStringGrid> g = MakeGrid(1000000);
  return *g;
}
TStringGrid& Small() {
  static std::unique_ptr<TStringGrid> g = MakeGrid(100);
  return *g;
}

void Paint(TStringGrid& g) { g.Repaint(); }

// One line down or up (alternating, so the grid stays where it is), painted.
void Step(TStringGrid& g, bool& down) {
  g.SetTopRow(g.TopRow() + (down ? 1 : -1));
  down = !down;
  g.Update();
}

void BM_PaintBig(benchmark::State& state) {
  TStringGrid& g = Big();
  for (auto _ : state) Paint(g);
}
void BM_PaintSmall(benchmark::State& state) {
  TStringGrid& g = Small();
  for (auto _ : state) Paint(g);
}
void BM_ScrollBig(benchmark::State& state) {
  TStringGrid& g = Big();
  bool down = true;
  for (auto _ : state) Step(g, down);
}
void BM_ScrollSmall(benchmark::State& state) {
  TStringGrid& g = Small();
  bool down = true;
  for (auto _ : state) Step(g, down);
}

double ThreadSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

template <class Big, class Small>
void PairedRatio(benchmark::State& state, Big&& big, Small&& small) {
  std::vector<double> q;
  bool bigFirst = true;
  for (auto _ : state) {
    double tb = 0, ts = 0;
    for (int k = 0; k < 2; ++k) {
      const double t0 = ThreadSeconds();
      (k == 0) == bigFirst ? big() : small();
      ((k == 0) == bigFirst ? tb : ts) = ThreadSeconds() - t0;
    }
    bigFirst = !bigFirst;
    q.push_back(tb / ts);
  }
  std::nth_element(q.begin(), q.begin() + static_cast<std::ptrdiff_t>(q.size() / 2), q.end());
  state.counters["ratio"] = q[q.size() / 2];
}

void BM_PaintRatioPaired(benchmark::State& state) {
  Big();  // made before the timing
  Small();
  PairedRatio(state, [] { Paint(Big()); }, [] { Paint(Small()); });
}
void BM_ScrollRatioPaired(benchmark::State& state) {
  Big();
  Small();
  bool downBig = true, downSmall = true;
  PairedRatio(state, [&] { Step(Big(), downBig); }, [&] { Step(Small(), downSmall); });
}

}  // namespace

BENCHMARK(BM_PaintBig)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PaintSmall)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScrollBig)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScrollSmall)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PaintRatioPaired)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScrollRatioPaired)->Unit(benchmark::kMicrosecond);
