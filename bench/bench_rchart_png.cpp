// A line chart of 10^6 points from the first append to the PNG file, beside
// matplotlib's Agg back end doing the same: a 640 x 480 chart, MoveTo and
// 999,999 DrawTo, the paint that ending SuppressPaint makes, the bitmap
// written as PNG; matplotlib
// (Debian's python3-matplotlib, run as a child process in the same run; its
// iteration times are the ones it measures) makes a 6.4 x 4.8 inch figure at
// 100 dpi, plots the same arrays and calls savefig.  The points are computed
// once, outside the timed loops, on both sides.  Target: the whole path
// within 1.0 times matplotlib.  Each chart is new, so its items land on fresh
// memory as in a program that plots once.  bytes_per_point is the heap the
// appends took (glibc's mallinfo2 before and after) over the points;
// target: at most 32.  record_bytes is the size of an item record, what
// every point took while each item was a record of its own.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "qel/charts/Qel_rchart.h"

using namespace qel;

namespace {

constexpr int kPoints = 1000000;

double LineX(int i) { return i * 1e-3; }
double LineY(int i) { return std::sin(i * 2e-3) * std::cos(i * 3.1e-5); }

const std::vector<double>& Xs() {
  static const std::vector<double> v = [] {
    std::vector<double> x(kPoints);
    for (int i = 0; i < kPoints; ++i) x[i] = LineX(i);
    return x;
  }();
  return v;
}
const std::vector<double>& Ys() {
  static const std::vector<double> v = [] {
    std::vector<double> y(kPoints);
    for (int i = 0; i < kPoints; ++i) y[i] = LineY(i);
    return y;
  }();
  return v;
}

std::string Scratch(const char* name) {
  return (std::filesystem::temp_directory_path() / ("qel_bench_" + std::to_string(::getpid()) + "_" + name))
      .string();
}

void BM_ChartLineToPng(benchmark::State& state) {
  const std::vector<double>&x = Xs(), &y = Ys();
  const std::string file = Scratch("line.png");
  double heap = 0;
  for (auto _ : state) {
    auto c = std::make_unique<TCustomRChart>(nullptr);
    c->SetBounds(0, 0, 640, 480);
    c->Scale1X().SetRangeLow(0);
    c->Scale1X().SetRangeHigh(1000);
    c->Scale1Y().SetRangeLow(-1.2);
    c->Scale1Y().SetRangeHigh(1.2);
    c->SetDataColor(clBlue);
    const size_t before = ::mallinfo2().uordblks + ::mallinfo2().hblkhd;
    c->MoveTo(x[0], y[0]);
    for (int i = 1; i < kPoints; ++i) c->DrawTo(x[i], y[i]);
    heap = static_cast<double>(::mallinfo2().uordblks + ::mallinfo2().hblkhd - before);
    c->SetSuppressPaint(false);  // paints
    const_cast<TBitmap&>(c->ChartBitmap()).SaveToFile(file);
  }
  state.counters["bytes_per_point"] = heap / kPoints;
  state.counters["record_bytes"] = sizeof(TrcChartItem);
  std::filesystem::remove(file);
}

// matplotlib in a child process: one plot to warm up, then one timed plot
// per iteration, each printing its time.
constexpr int MatplotlibRuns = 5;

void BM_MatplotlibAggToPng(benchmark::State& state) {
  const std::string file = Scratch("mpl.png");
  const std::string cmd = "/usr/bin/python3 -c '"
                          "import sys, time\n"
                          "import numpy as np\n"
                          "import matplotlib\n"
                          "matplotlib.use(\"Agg\")\n"
                          "import matplotlib.pyplot as plt\n"
                          "i = np.arange(" + std::to_string(kPoints) + ")\n"
                          "x = i * 1e-3\n"
                          "y = np.sin(i * 2e-3) * np.cos(i * 3.1e-5)\n"
                          "def once():\n"
                          "  fig = plt.figure(figsize=(6.4, 4.8), dpi=100)\n"
                          "  ax = fig.add_subplot()\n"
                          "  ax.plot(x, y, color=\"blue\", linewidth=1)\n"
                          "  ax.set_xlim(0, 1000); ax.set_ylim(-1.2, 1.2)\n"
                          "  fig.savefig(sys.argv[1])\n"
                          "  plt.close(fig)\n"
                          "once()\n"
                          "for k in range(" + std::to_string(MatplotlibRuns) + "):\n"
                          "  t = time.perf_counter(); once(); print(time.perf_counter() - t)\n"
                          "' " + file + " 2>/dev/null";
  std::FILE* p = ::popen(cmd.c_str(), "r");
  std::vector<double> times;
  double t;
  if (p) {
    while (std::fscanf(p, "%lf", &t) == 1) times.push_back(t);
    ::pclose(p);
  }
  std::filesystem::remove(file);
  if (times.size() != MatplotlibRuns)
    return state.SkipWithError("matplotlib did not run (python3-matplotlib installed?)");
  size_t k = 0;
  for (auto _ : state) state.SetIterationTime(times[k++]);
}

}  // namespace

// Each beside its peer, so that both see the same machine load.
BENCHMARK(BM_ChartLineToPng)->Unit(benchmark::kMillisecond)->Iterations(MatplotlibRuns);
BENCHMARK(BM_MatplotlibAggToPng)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(MatplotlibRuns);

BENCHMARK_MAIN();
