// Plane geometry beside plain yardsticks written here:
// - Convex2DHull of one million random points beside Andrew's monotone chain
//   (sort by x and y, two scans), on points in a square, in a disc and on a
//   circle (every point a hull vertex);
// - PointIsInsidePolygon for one million points against a 1000-vertex
//   polygon beside the plain crossing-number loop.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "qel/analysis/Qel_math2.h"

using qel::TPDblArray;
using qel::TPointDouble;

namespace {

constexpr size_t N = 1000000;

// 0 = square, 1 = disc, 2 = circle
const TPDblArray& Cloud(int kind) {
  static const std::vector<TPDblArray> clouds = [] {
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> u(0, 1);
    std::vector<TPDblArray> c(3, TPDblArray(N));
    for (size_t i = 0; i < N; ++i) {
      c[0][i] = {u(rng) * 2 - 1, u(rng) * 2 - 1};
      const double a = u(rng) * 2 * std::numbers::pi, r = std::sqrt(u(rng));
      c[1][i] = {r * std::cos(a), r * std::sin(a)};
      c[2][i] = {std::cos(a), std::sin(a)};
    }
    return c;
  }();
  return clouds[kind];
}

double Cross(const TPointDouble& a, const TPointDouble& b, const TPointDouble& p) {
  return (b.X - a.X) * (p.Y - a.Y) - (b.Y - a.Y) * (p.X - a.X);
}

TPDblArray MonotoneChainHull(TPDblArray p) {
  std::sort(p.begin(), p.end(), [](const TPointDouble& a, const TPointDouble& b) {
    return a.X < b.X || (a.X == b.X && a.Y < b.Y);
  });
  const size_t n = p.size();
  TPDblArray h(2 * n);
  size_t k = 0;
  for (size_t i = 0; i < n; ++i) {
    while (k >= 2 && Cross(h[k - 2], h[k - 1], p[i]) <= 0) --k;
    h[k++] = p[i];
  }
  for (size_t i = n - 1, t = k + 1; i-- > 0;) {
    while (k >= t && Cross(h[k - 2], h[k - 1], p[i]) <= 0) --k;
    h[k++] = p[i];
  }
  h.resize(k - 1);
  return h;
}

// The first few hundred megabytes a process touches come slowly on a
// virtual machine (the host backs the memory on first use), which would
// burden whichever hull runs first: both run a few times before anything
// is measured.
void WarmUp() {
  static const bool done = [] {
    for (int i = 0; i < 4; ++i) {
      benchmark::DoNotOptimize(qel::Convex2DHull(Cloud(2)));
      benchmark::DoNotOptimize(MonotoneChainHull(Cloud(2)));
    }
    return true;
  }();
  (void)done;
}

void BM_Convex2DHull(benchmark::State& state) {
  WarmUp();
  const TPDblArray& pts = Cloud(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(qel::Convex2DHull(pts));
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(N));
}

void BM_MonotoneChainHull(benchmark::State& state) {
  WarmUp();
  const TPDblArray& pts = Cloud(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(MonotoneChainHull(pts));
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(N));
}

// A star-shaped polygon of 1000 vertices around the origin and one million
// points in its bounding square.
const TPDblArray& Polygon() {
  static const TPDblArray poly = [] {
    std::mt19937_64 rng(11);
    std::uniform_real_distribution<double> u(0.3, 1);
    TPDblArray p(1000);
    for (size_t i = 0; i < p.size(); ++i) {
      const double a = 2 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(p.size()), r = u(rng);
      p[i] = {r * std::cos(a), r * std::sin(a)};
    }
    return p;
  }();
  return poly;
}

bool CrossingNumber(double x, double y, const TPDblArray& p) {
  bool c = false;
  for (size_t i = 0, j = p.size() - 1; i < p.size(); j = i++)
    if (((p[i].Y > y) != (p[j].Y > y)) && (x < (p[j].X - p[i].X) * (y - p[i].Y) / (p[j].Y - p[i].Y) + p[i].X))
      c = !c;
  return c;
}

template <class Fn>
void RunInside(benchmark::State& state, Fn inside) {
  const TPDblArray& poly = Polygon();
  const TPDblArray& pts = Cloud(0);
  for (auto _ : state) {
    size_t count = 0;
    for (const TPointDouble& q : pts) count += inside(q.X, q.Y, poly);
    benchmark::DoNotOptimize(count);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(N));
}

void BM_PointIsInsidePolygon(benchmark::State& state) { RunInside(state, qel::PointIsInsidePolygon); }
void BM_CrossingNumberLoop(benchmark::State& state) { RunInside(state, CrossingNumber); }

}  // namespace

BENCHMARK(BM_Convex2DHull)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MonotoneChainHull)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PointIsInsidePolygon)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CrossingNumberLoop)->Unit(benchmark::kMillisecond);
