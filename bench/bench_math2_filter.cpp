// Filters and convolution of Qel_math2, each beside its yardstick on the same
// data: KernelConvolve on a 2048 x 2048 array with 3 x 3 and 9 x 9 kernels
// beside four plain loops with the same clamped borders; the moving median of
// 101 samples over ten million samples beside std::nth_element on a copy of
// every window; zero-phase Butterworth filtering (4 poles) of ten million
// samples beside a plain loop of the same filter as two biquads, forward and
// backward.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "qel/analysis/Qel_math2.h"

namespace {

// One signal of N doubles takes 80 MB and one image of Side x Side doubles 32 MiB.
constexpr int32_t Side = 2048;
constexpr int32_t N = 10000000;

// Built on the first call from a fixed seed, so both convolutions read identical values. They call
// it before their timed loops, which keeps the fill out of the measurement.
const qel::TDouble2DArray& Image() {
  static const qel::TDouble2DArray data = [] {
    std::mt19937_64 rng(1);
    std::uniform_real_distribution<double> u(0, 255);
    qel::TDouble2DArray d(Side, qel::TDoubleArray(Side));
    for (auto& c : d)
      for (double& x : c) x = u(rng);
    return d;
  }();
  return data;
}

// The weights fall off from corner [0][0] and are not normalised: K = 3 runs from 1 down to 1/5
// and sums to 3.7, so results exceed the image's range.
qel::TDouble2DArray Kernel(int32_t K) {
  qel::TDouble2DArray k(K, qel::TDoubleArray(K));
  for (int32_t p = 0; p < K; ++p)
    for (int32_t q = 0; q < K; ++q) k[p][q] = 1.0 / (1 + p + q);
  return k;
}

void BM_KernelConvolve(benchmark::State& state) {
  const auto k = Kernel(static_cast<int32_t>(state.range(0)));
  qel::TDouble2DArray r;
  qel::KernelConvolve(k, Image(), r, nullptr);  // the result is then written in place
  for (auto _ : state) {
    qel::KernelConvolve(k, Image(), r, nullptr);
    benchmark::DoNotOptimize(r.data());
  }
}

void BM_FourLoopConvolve(benchmark::State& state) {
  const auto K = static_cast<int32_t>(state.range(0)), h = K / 2;
  const auto k = Kernel(K);
  const qel::TDouble2DArray& d = Image();
  qel::TDouble2DArray r(Side, qel::TDoubleArray(Side));
  for (auto _ : state) {
    for (int32_t x = 0; x < Side; ++x)
      for (int32_t y = 0; y < Side; ++y) {
        double s = 0;
        // Indices beyond the border repeat the edge sample: with K = 3 (h = 1), x = 0 and p = 0
        // give -1, clamped to 0. The kernel is applied unmirrored.
        for (int32_t p = 0; p < K; ++p)
          for (int32_t q = 0; q < K; ++q)
            s += d[std::clamp(x + p - h, 0, Side - 1)][std::clamp(y + q - h, 0, Side - 1)] * k[p][q];
        r[x][y] = s;
      }
    benchmark::DoNotOptimize(r.data());
  }
}

const std::vector<double>& Signal() {
  static const std::vector<double> data = [] {
    std::mt19937_64 rng(2);
    std::normal_distribution<double> g(0, 1);
    std::vector<double> d(N);
    // A sine with a period of about 6283 samples under noise of unit deviation.
    for (int32_t i = 0; i < N; ++i) d[i] = std::sin(i * 1e-3) + g(rng);
    return d;
  }();
  return data;
}

// The element count doubles as the "already filled" flag. The reference is mutable and the data is
// not refilled while the size stays N, so callers must use it as a source only.
qel::TVector& SignalVector() {
  static qel::TVector v(nullptr);
  if (v.NrOfElem() != N) {
    v.Resize(N);
    std::copy(Signal().begin(), Signal().end(), v.Data());
  }
  return v;
}

void BM_MovingMedian101(benchmark::State& state) {
  qel::TVector& src = SignalVector();
  qel::TVector dest(nullptr);
  dest.Resize(N);
  for (auto _ : state) {
    qel::MovingMedianSmooth(&src, 1, N, &dest, 101);
    benchmark::DoNotOptimize(dest.Data());
  }
}

void BM_NthElementPerWindow101(benchmark::State& state) {
  const std::vector<double>& x = Signal();
  std::vector<double> out(N), win(101);
  for (auto _ : state) {
    // Only whole windows are taken, so the first and last 50 outputs stay 0.
    for (int32_t e = 50; e < N - 50; ++e) {
      // nth_element reorders its range, hence a fresh copy each time; e = 50 copies samples 0 to
      // 100, and the median lands at index 50.
      std::copy(x.begin() + (e - 50), x.begin() + (e + 51), win.begin());
      std::nth_element(win.begin(), win.begin() + 50, win.end());
      out[e] = win[50];
    }
    benchmark::DoNotOptimize(out.data());
  }
}

// The pole pairs of a 4-pole Butterworth low-pass at 0.1 as biquads
// y = a0 x + a1 x' + a2 x'' + b1 y' + b2 y''.
struct Biquad {
  // The b terms are added, not subtracted, in the recursion.
  double a0, a1, a2, b1, b2;
};

// np must be even, as each section covers one conjugate pole pair. cut is a fraction of the
// sampling rate, below 0.5.
std::vector<Biquad> ButterworthSections(int32_t np, double cut) {
  std::vector<Biquad> s;
  const double pi = 3.14159265358979323846;
  for (int32_t p = 1; p <= np / 2; ++p) {
    // Left half of the unit circle: for np = 4 the real parts are about -0.924 and -0.383.
    const double RP = -std::cos(pi / (2 * np) + (p - 1) * pi / np), IP = std::sin(pi / (2 * np) + (p - 1) * pi / np);
    const double T = 2 * std::tan(0.5), M = RP * RP + IP * IP;
    double D = 4 - 4 * RP * T + M * T * T;
    const double X0 = T * T / D, X1 = 2 * T * T / D, X2 = X0, Y1 = (8 - 2 * M * T * T) / D,
                 Y2 = (-4 - 4 * RP * T - M * T * T) / D;
    // Moves the prototype's cut-off from 1 radian per sample to W; cut = 0.1 gives K of about
    // 0.254. D is reused below as the new divisor.
    const double W = 2 * pi * cut, K = std::sin(0.5 - W / 2) / std::sin(0.5 + W / 2);
    D = 1 + Y1 * K - Y2 * K * K;
    Biquad q{(X0 - X1 * K + X2 * K * K) / D, (-2 * X0 * K + X1 + X1 * K * K - 2 * X2 * K) / D,
             (X0 * K * K - X1 * K + X2) / D, (2 * K + Y1 + Y1 * K * K - 2 * Y2 * K) / D, (-K * K - Y1 * K + Y2) / D};
    // For constant input the output settles at this ratio. Only the a terms are scaled, which
    // leaves the poles in place.
    const double g = (q.a0 + q.a1 + q.a2) / (1 - q.b1 - q.b2);  // unit gain at 0 Hz per section
    q.a0 /= g;
    q.a1 /= g;
    q.a2 /= g;
    s.push_back(q);
  }
  return s;
}

void BM_ZeroPhaseButterworth(benchmark::State& state) {
  double A0 = 0;
  qel::TMatrix c(nullptr);
  qel::CalcChebFilterCoeffs(4, false, 0.1, 0, A0, &c);
  qel::TVector& src = SignalVector();
  qel::TVector dest(nullptr);
  dest.Resize(N);
  for (auto _ : state) {
    qel::ChebychevFilter(&src, 1, N, &dest, A0, &c);
    benchmark::DoNotOptimize(dest.Data());
  }
}

void BM_PlainBiquadLoop(benchmark::State& state) {
  const std::vector<Biquad> sec = ButterworthSections(4, 0.1);
  const std::vector<double>& x = Signal();
  std::vector<double> y(N);
  for (auto _ : state) {
    // The filter works in place, so each iteration must restart from the unfiltered signal; this
    // copy is part of the measured time.
    std::copy(x.begin(), x.end(), y.begin());
    // The backward pass cancels the forward pass's phase shift and squares the gain.
    for (int pass = 0; pass < 2; ++pass) {
      for (const Biquad& q : sec) {
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        auto step = [&](double& v) {
          const double out = q.a0 * v + q.a1 * x1 + q.a2 * x2 + q.b1 * y1 + q.b2 * y2;
          // The input must be saved in x1 before v is overwritten with the output, which the next
          // section then reads.
          x2 = x1;
          x1 = v;
          y2 = y1;
          y1 = out;
          v = out;
        };
        if (pass == 0)
          for (int32_t i = 0; i < N; ++i) step(y[i]);
        else
          for (int32_t i = N - 1; i >= 0; --i) step(y[i]);
      }
    }
    benchmark::DoNotOptimize(y.data());
  }
}

}  // namespace

BENCHMARK(BM_KernelConvolve)->Arg(3)->Arg(9)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FourLoopConvolve)->Arg(3)->Arg(9)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MovingMedian101)->Unit(benchmark::kMillisecond);
// A single pass already sorts out nearly ten million windows.
BENCHMARK(BM_NthElementPerWindow101)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ZeroPhaseButterworth)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainBiquadLoop)->Unit(benchmark::kMillisecond);
