// The FFT engine's forward error and round trip for every size 2 .. 2^22 on
// every kernel path: against a long-double transform up to 2^18, against the
// exact spectrum of a single exponential above.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <random>
#include <vector>

#include "qel/analysis/detail/Fft.h"
#include "qel/platform/System.h"
#include "qel/platform/Cpu.h"

namespace {

using qel::detail::TFftPlan;
using LD = long double;

// Iterative radix-2 transform in long double, sign +1, twiddles by cosl/sinl.
std::vector<std::complex<LD>> ReferenceFft(const std::vector<double>& x) {
  const size_t n = x.size() / 2;
  std::vector<std::complex<LD>> a(n);
  for (size_t i = 0, j = 0; i < n; ++i) {
    a[j] = {x[2 * i], x[2 * i + 1]};
    for (size_t bit = n >> 1; bit; bit >>= 1) {
      j ^= bit;
      if (j & bit) break;
    }
  }
  // the loop above scatters x_i to position rev(i)
  std::vector<std::complex<LD>> w(n / 2 + 1);
  const LD twoPi = 6.283185307179586476925286766559005768L;
  for (size_t k = 0; k < n / 2; ++k) {
    const LD t = twoPi * static_cast<LD>(k) / static_cast<LD>(n);
    w[k] = {std::cos(t), std::sin(t)};
  }
  for (size_t len = 2; len <= n; len *= 2) {
    const size_t step = n / len;
    for (size_t b = 0; b < n; b += len)
      for (size_t k = 0; k < len / 2; ++k) {
        // written out: std::complex's operator* takes a slow path for inf/NaN
        const std::complex<LD> wk = w[k * step], v = a[b + k + len / 2], u = a[b + k];
        const LD tr = wk.real() * v.real() - wk.imag() * v.imag();
        const LD ti = wk.real() * v.imag() + wk.imag() * v.real();
        a[b + k + len / 2] = {u.real() - tr, u.imag() - ti};
        a[b + k] = {u.real() + tr, u.imag() + ti};
      }
  }
  return a;
}

std::vector<double> RandomData(size_t n, uint32_t seed) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> u(-1, 1);
  std::vector<double> x(2 * n);
  for (double& v : x) v = u(rng);
  return x;
}

// Every kernel path the processor has: AVX-512 where present, AVX2+FMA
// without it, plain C++.
enum class TPath { Native, NoAvx512, Portable };
constexpr TPath AllPaths[] = {TPath::Native, TPath::NoAvx512, TPath::Portable};
const char* PathName(TPath p) { return p == TPath::Native ? "native" : p == TPath::NoAvx512 ? "avx2" : "plain"; }
struct TOnPath {
  std::optional<qel::TForgoCpuFeature> forgo;
  std::optional<qel::TForcePortableKernels> force;
  explicit TOnPath(TPath p) {
    if (p == TPath::NoAvx512) forgo.emplace(qel::TCpuFeature::AVX512F);
    if (p == TPath::Portable) force.emplace();
  }
};

double RmsRel(const std::vector<double>& got, const std::vector<std::complex<LD>>& ref) {
  LD num = 0, den = 0;
  for (size_t i = 0; i < ref.size(); ++i) {
    num += std::norm(std::complex<LD>(got[2 * i], got[2 * i + 1]) - ref[i]);
    den += std::norm(ref[i]);
  }
  return static_cast<double>(std::sqrt(num / den));
}

TEST(FourierEngine, ForwardAndRoundTripErrorBelowTwoEpsLog2N) {
  const double eps = std::numeric_limits<double>::epsilon();
  for (int32_t lg = 1; lg <= 18; ++lg) {
    const size_t n = size_t{1} << lg;
    const std::vector<double> x = RandomData(n, 1000 + lg);
    const auto ref = ReferenceFft(x);
    std::vector<std::complex<LD>> xr(n);
    for (size_t i = 0; i < n; ++i) xr[i] = {x[2 * i], x[2 * i + 1]};
    TFftPlan plan(lg);
    for (const TPath path : AllPaths) {
      TOnPath on(path);
      std::vector<double> y = x;
      plan.Execute(y.data(), 1);
      const double fwd = RmsRel(y, ref);
      plan.Execute(y.data(), -1);
      for (double& v : y) v /= static_cast<double>(n);
      const double back = RmsRel(y, xr);
      EXPECT_LT(fwd, 2 * eps * lg) << "N = 2^" << lg << " " << PathName(path);
      EXPECT_LT(back, 2 * eps * lg) << "N = 2^" << lg << " " << PathName(path);
      if (std::getenv("QEL_FFT_PRINT_ERRORS"))
        std::printf("2^%d %s fwd %.3g back %.3g (bound %.3g)\n", lg, PathName(path), fwd, back, 2 * eps * lg);
    }
  }
}

// The first pass starts its rounds on the input's cache lines: data that
// start 0..3 points past a line give the same result to the last bit.
TEST(FourierEngine, DataAtEveryOffsetToACacheLine) {
  for (const int32_t lg : {6, 7, 8, 13}) {
    const size_t n = size_t{1} << lg;
    const std::vector<double> x = RandomData(n, 77 + lg);
    TFftPlan plan(lg);
    for (const TPath path : AllPaths) {
      TOnPath on(path);
      std::vector<double> store(2 * n + 16);
      double* line = reinterpret_cast<double*>((reinterpret_cast<uintptr_t>(store.data()) + 63) & ~uintptr_t{63});
      std::copy(x.begin(), x.end(), line);
      plan.Execute(line, 1);
      const std::vector<double> want(line, line + 2 * n);
      for (int32_t offset = 1; offset < 4; ++offset) {
        double* d = line + 2 * offset;
        std::copy(x.begin(), x.end(), d);
        plan.Execute(d, 1);
        EXPECT_EQ(std::vector<double>(d, d + 2 * n), want) << "N = 2^" << lg << " offset " << offset << " " << PathName(path);
      }
    }
  }
}

// Above 2^18 the long-double transform is too slow for a unit test: there a
// single exponential of a known frequency (exact spectrum N at one line)
// checks the forward error and the round trip.
TEST(FourierEngine, LargeSizesAgainstExactSpectrumAndRoundTrip) {
  const double eps = std::numeric_limits<double>::epsilon();
  for (const int32_t lg : {19, 20, 21, 22}) {
    const uint64_t n = uint64_t{1} << lg;
    const uint64_t f = (n / 3) | 1;
    // exp(-2 pi i m / N) as the product of two long-double table entries
    const uint64_t t = uint64_t{1} << (lg / 2);
    const LD twoPi = 6.283185307179586476925286766559005768L;
    std::vector<std::complex<LD>> lo(t), hi(n / t);
    for (uint64_t m = 0; m < t; ++m) lo[m] = std::polar(LD{1}, -twoPi * static_cast<LD>(m) / static_cast<LD>(n));
    for (uint64_t m = 0; m < n / t; ++m)
      hi[m] = std::polar(LD{1}, -twoPi * static_cast<LD>(m * t) / static_cast<LD>(n));
    auto signal = [&](uint64_t j, double& re, double& im) {
      const uint64_t m = (f * j) % n;
      const std::complex<LD> a = lo[m % t], b = hi[m / t];
      re = static_cast<double>(a.real() * b.real() - a.imag() * b.imag());
      im = static_cast<double>(a.real() * b.imag() + a.imag() * b.real());
    };
    std::vector<double> x;
    x.reserve(2 * n);
    qel::AdviseHugePages(x.data(), 2 * n * sizeof(double));  // far fewer page faults
    x.resize(2 * n);
    TFftPlan plan(lg);
    for (const TPath path : AllPaths) {
      TOnPath on(path);
      for (uint64_t j = 0; j < n; ++j) signal(j, x[2 * j], x[2 * j + 1]);
      plan.Execute(x.data(), 1);
      double err = 0;
      for (uint64_t k = 0; k < n; ++k) {
        const double re = x[2 * k] - (k == f ? static_cast<double>(n) : 0.0), im = x[2 * k + 1];
        err += re * re + im * im;
      }
      EXPECT_LT(std::sqrt(err) / n, 2 * eps * lg) << "N = 2^" << lg << " " << PathName(path);
      plan.Execute(x.data(), -1);
      double num = 0;
      for (uint64_t j = 0; j < n; ++j) {
        double re, im;
        signal(j, re, im);
        const double dr = x[2 * j] / static_cast<double>(n) - re, di = x[2 * j + 1] / static_cast<double>(n) - im;
        num += dr * dr + di * di;
      }
      EXPECT_LT(std::sqrt(num / static_cast<double>(n)), 2 * eps * lg) << "N = 2^" << lg << " " << PathName(path);
    }
  }
}

}  // namespace
