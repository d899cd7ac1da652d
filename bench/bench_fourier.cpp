// The forward complex transform of TFastFourier at every power of two from
// 2^4 to 2^22 points beside FFTW (in place, plan made with FFTW_MEASURE
// before timing; target: within 1.2 times at every size, with the AVX-512
// paths and without, judged in a table at the end), and the full-depth
// wavelet transform of 2^20 samples beside a plain loop of the same filter
// taps.  FFTW is only the yardstick: the library never
// links it.  Repeated transforms grow the data by sqrt(N) each, so both
// sides reload their input (untimed) before it could overflow.
#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "qel/analysis/Qel_fourier.h"
#include "qel/analysis/Qel_wavelet.h"
#include "qel/platform/Cpu.h"

namespace {

std::vector<double> Input(int64_t n) {
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> u(-1, 1);
  std::vector<double> d(2 * n);
  for (double& v : d) v = u(rng);
  return d;
}

// Transforms between reloads: the values stay below 1e250.
int64_t ReloadEvery(int64_t n) {
  return std::max<int64_t>(1, static_cast<int64_t>(250 / std::log10(std::sqrt(double(n)))));
}

void BM_QelFFT(benchmark::State& state) {
  const int64_t n = state.range(0);
  const std::vector<double> in = Input(n);
  qel::TFastFourier fft(nullptr);
  fft.SetSpectrumSize(static_cast<int32_t>(n));
  std::copy(in.begin(), in.end(), fft.FData.begin());
  const int64_t every = ReloadEvery(n);
  int64_t i = 0;
  for (auto _ : state) {
    fft.Transform();
    benchmark::DoNotOptimize(fft.FData.data());
    if (++i % every == 0) {
      state.PauseTiming();
      std::copy(in.begin(), in.end(), fft.FData.begin());
      state.ResumeTiming();
    }
  }
  state.counters["mflops"] =
      benchmark::Counter(5.0 * n * std::log2(double(n)) * state.iterations() / 1e6, benchmark::Counter::kIsRate);
}

// The same on a processor without AVX-512 (its AVX2 path), to show what
// such a processor gets beside FFTW.
void BM_QelFFT_AVX2(benchmark::State& state) {
  const qel::TForgoCpuFeature noAvx512(qel::TCpuFeature::AVX512F);
  BM_QelFFT(state);
}

void BM_FFTW(benchmark::State& state) {
  const int64_t n = state.range(0);
  const std::vector<double> in = Input(n);
  auto* data = static_cast<fftw_complex*>(fftw_malloc(sizeof(fftw_complex) * n));
  // exp(+2 pi i jk/N): FFTW's backward sign, the component's forward one
  fftw_plan plan = fftw_plan_dft_1d(static_cast<int>(n), data, data, FFTW_BACKWARD, FFTW_MEASURE);
  std::copy(in.begin(), in.end(), reinterpret_cast<double*>(data));
  const int64_t every = ReloadEvery(n);
  int64_t i = 0;
  for (auto _ : state) {
    fftw_execute(plan);
    benchmark::DoNotOptimize(data);
    if (++i % every == 0) {
      state.PauseTiming();
      std::copy(in.begin(), in.end(), reinterpret_cast<double*>(data));
      state.ResumeTiming();
    }
  }
  state.counters["mflops"] =
      benchmark::Counter(5.0 * n * std::log2(double(n)) * state.iterations() / 1e6, benchmark::Counter::kIsRate);
  fftw_destroy_plan(plan);
  fftw_free(data);
}

constexpr int32_t WaveletN = 1 << 20;

void BM_QelWavelet(benchmark::State& state) {
  const int32_t order = static_cast<int32_t>(state.range(0));
  const std::vector<double> in = Input(WaveletN / 2);
  qel::TWavelet1D w(nullptr);
  w.SetOrder(order);
  w.SetSize(WaveletN);
  for (int32_t i = 0; i < WaveletN; ++i) w.SetData(i + 1, in[i]);
  for (auto _ : state) {
    w.Transform(20);  // orthonormal: the values stay bounded
    benchmark::DoNotOptimize(w.Data(1));
  }
}

// The same taps, periodic indexing throughout, a work array copied back
// after every level.
void BM_PlainWaveletLoop(benchmark::State& state) {
  const int32_t order = static_cast<int32_t>(state.range(0));
  qel::TWavelet1D filters(nullptr);
  filters.SetOrder(order);
  const int32_t k = 2 * order;
  std::vector<double> h(k), g(k);
  for (int32_t j = 0; j < k; ++j) {
    h[j] = static_cast<double>(filters.CoeffsLP()[j]);
    g[j] = static_cast<double>(filters.CoeffsHP()[j]);
  }
  std::vector<double> x = Input(WaveletN / 2), work(WaveletN);
  for (auto _ : state) {
    for (int32_t len = WaveletN; len > 1; len /= 2) {
      const int32_t half = len / 2, mask = len - 1;
      for (int32_t l = 0; l < half; ++l) {
        double a = 0, d = 0;
        for (int32_t j = 0; j < k; ++j) {
          const double v = x[(2 * l + j - k + 2) & mask];
          a += h[j] * v;
          d += g[j] * v;
        }
        work[l] = a;
        work[half + l] = d;
      }
      std::copy(work.begin(), work.begin() + len, x.begin());
    }
    benchmark::DoNotOptimize(x.data());
  }
}

}  // namespace

// Each case beside its yardstick, so that both see the same machine load.
// The transforms report the fastest of five repetitions (the _min rows):
// on a shared machine that is the figure the other programs disturb least.
double Fastest(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

const int Registered = [] {
  for (int32_t log2 = 4; log2 <= 22; ++log2) {
    const int64_t n = int64_t{1} << log2;
    using TFn = void (*)(benchmark::State&);
    for (const auto& [name, fn] : {std::pair<const char*, TFn>{"BM_QelFFT", BM_QelFFT},
                                   {"BM_QelFFT_AVX2", BM_QelFFT_AVX2},
                                   {"BM_FFTW", BM_FFTW}})
      benchmark::RegisterBenchmark(name, fn)
          ->Arg(n)
          ->Unit(benchmark::kMicrosecond)
          ->MinTime(0.05)
          ->Repetitions(5)
          ->ComputeStatistics("min", Fastest)
          ->ReportAggregatesOnly(true);
  }
  for (const int64_t order : {1, 2, 3}) {
    benchmark::RegisterBenchmark("BM_QelWavelet", BM_QelWavelet)->Arg(order)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_PlainWaveletLoop", BM_PlainWaveletLoop)->Arg(order)->Unit(benchmark::kMillisecond);
  }
  return 0;
}();

namespace {

// Keeps the fastest repetition of every transform row as it is reported.
class TJudge : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& Runs) override {
    for (const Run& r : Runs) {
      const std::string name = r.benchmark_name();
      if (r.aggregate_name != "min") continue;
      const size_t slash = name.find('/');
      const std::string who = name.substr(0, slash);
      const int64_t n = std::stoll(name.substr(slash + 1));
      Fastest[{who, n}] = r.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(Runs);
  }
  std::map<std::pair<std::string, int64_t>, double> Fastest;
};

}  // namespace

// At the end every size's fastest transform on each path beside FFTW's,
// held to the target of 1.2 times.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  TJudge judge;
  benchmark::RunSpecifiedBenchmarks(&judge);
  std::printf("\n%-8s %10s %10s %10s %7s %7s  %s\n", "N", "FFTW us", "qel", "qel AVX2", "/FFTW", "AVX2", "target 1.2");
  bool all = true;
  for (int32_t log2 = 4; log2 <= 22; ++log2) {
    const int64_t n = int64_t{1} << log2;
    const auto f = judge.Fastest.find({"BM_FFTW", n});
    if (f == judge.Fastest.end()) continue;
    const double w = judge.Fastest.count({"BM_QelFFT", n}) ? judge.Fastest[{"BM_QelFFT", n}] / f->second : NAN;
    const double a = judge.Fastest.count({"BM_QelFFT_AVX2", n}) ? judge.Fastest[{"BM_QelFFT_AVX2", n}] / f->second : NAN;
    const bool ok = !(w > 1.2) && !(a > 1.2);
    all = all && ok;
    std::printf("2^%-6d %10.2f %10.2f %10.2f %7.2f %7.2f  %s\n", log2, f->second, w * f->second, a * f->second, w, a,
                ok ? "met" : "missed");
  }
  std::printf("%s\n", all ? "Every size within 1.2 times FFTW on both paths." : "Some sizes beyond 1.2 times FFTW.");
  benchmark::Shutdown();
}
