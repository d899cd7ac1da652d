// Distribution routines of Qel_statis beside Boost.Math (default policy, double)
// on 10^6 random arguments each: the normal quantile, the t quantile and the
// regularised incomplete beta function; the incomplete beta, the chi-square
// and the t upper tails also beside scipy.special (betainc, chdtrc, stdtr) (Debian's python3-scipy, a child process
// given the same arguments through a scratch file; its iteration times are the ones it measures around one vectorised
// call on all 10^6 of them).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <boost/math/distributions/normal.hpp>
#include <boost/math/distributions/students_t.hpp>
#include <boost/math/special_functions/beta.hpp>

#include "qel/analysis/Qel_statis.h"

namespace {

constexpr size_t kN = 1000000;

struct Args {
  std::vector<double> p, a, b, x;
  std::vector<int32_t> df;
  Args() : p(kN), a(kN), b(kN), x(kN), df(kN) {
    std::mt19937_64 g(20261215);
    std::uniform_real_distribution<double> u(0, 1);
    std::uniform_real_distribution<double> lg(std::log(0.1), std::log(1000.0));
    std::uniform_int_distribution<int32_t> d(1, 100);
    for (size_t i = 0; i < kN; ++i) {
      double v;
      do v = u(g); while (v == 0);
      p[i] = v;
      a[i] = std::exp(lg(g));
      b[i] = std::exp(lg(g));
      x[i] = u(g);
      df[i] = d(g);
    }
  }
};

const Args& A() {
  static const Args args;
  return args;
}

void BM_NormalQuantile_Qel(benchmark::State& s) {
  const Args& a = A();
  for (auto _ : s) {
    double sum = 0;
    for (size_t i = 0; i < kN; ++i) sum += qel::nDistriQuantile(a.p[i]);
    benchmark::DoNotOptimize(sum);
  }
}
void BM_NormalQuantile_Boost(benchmark::State& s) {
  const Args& a = A();
  const boost::math::normal_distribution<double> nd;
  for (auto _ : s) {
    double sum = 0;
    for (size_t i = 0; i < kN; ++i) sum += boost::math::quantile(nd, a.p[i]);
    benchmark::DoNotOptimize(sum);
  }
}
void BM_TQuantile_Qel(benchmark::State& s) {
  const Args& a = A();
  for (auto _ : s) {
    double sum = 0;
    for (size_t i = 0; i < kN; ++i) sum += qel::tDistriQuantile(a.p[i], a.df[i]);
    benchmark::DoNotOptimize(sum);
  }
}
void BM_TQuantile_Boost(benchmark::State& s) {
  const Args& a = A();
  for (auto _ : s) {
    double sum = 0;
    for (size_t i = 0; i < kN; ++i)
      sum += boost::math::quantile(boost::math::students_t_distribution<double>(a.df[i]), a.p[i]);
    benchmark::DoNotOptimize(sum);
  }
}
void BM_IncompleteBeta_Qel(benchmark::State& s) {
  const Args& a = A();
  for (auto _ : s) {
    double sum = 0;
    for (size_t i = 0; i < kN; ++i) sum += qel::IncompleteBeta(a.x[i], a.a[i], a.b[i]);
    benchmark::DoNotOptimize(sum);
  }
}
void BM_IncompleteBeta_Boost(benchmark::State& s) {
  const Args& a = A();
  for (auto _ : s) {
    double sum = 0;
    for (size_t i = 0; i < kN; ++i) sum += boost::math::ibeta(a.a[i], a.b[i], a.x[i]);
    benchmark::DoNotOptimize(sum);
  }
}

// A scipy.special function on the same arguments: one untimed call, then
// one timed call per iteration.
constexpr int ScipyRuns = 3;
void Scipy(benchmark::State& s, const char* Function, std::vector<const std::vector<double>*> Args) {
  const std::string f = (std::filesystem::temp_directory_path() / "qel_bench_scipy.bin").string();
  {
    std::ofstream out(f, std::ios::binary);
    for (const std::vector<double>* v : Args)
      out.write(reinterpret_cast<const char*>(v->data()), static_cast<std::streamsize>(v->size() * sizeof(double)));
  }
  const std::string n = std::to_string(Args.size());
  const std::string call = std::string("scipy.special.") + Function + "(*v)";
  const std::string cmd =
      "/usr/bin/python3 -c '"
      "import sys, time\n"
      "import numpy, scipy.special\n"
      "v = numpy.fromfile(sys.argv[1]).reshape(" +
      n + ", -1)\n" + call +
      "\n"
      "for i in range(" +
      std::to_string(ScipyRuns) +
      "):\n"
      "  t = time.perf_counter(); r = " +
      call +
      "\n"
      "  print(time.perf_counter() - t)\n"
      "' " +
      f + " 2>/dev/null";
  std::FILE* p = ::popen(cmd.c_str(), "r");
  std::vector<double> times;
  double t;
  if (p) {
    while (std::fscanf(p, "%lf", &t) == 1) times.push_back(t);
    ::pclose(p);
  }
  std::filesystem::remove(f);
  if (times.size() != ScipyRuns) return s.SkipWithError("scipy did not run (python3-scipy installed?)");
  size_t i = 0;
  for (auto _ : s) s.SetIterationTime(times[i++]);
}

void BM_IncompleteBeta_Scipy(benchmark::State& s) {
  const Args& a = A();
  Scipy(s, "betainc", {&a.a, &a.b, &a.x});
}

// The chi-square upper tail at df = 2a, x = 2a (1 + (x - 1/2) / sqrt(a)),
// around the centre where the tails are largest, beside scipy's chdtrc.
struct Chi2Args {
  std::vector<double> df, x;
  Chi2Args() : df(kN), x(kN) {
    const Args& a = A();
    for (size_t i = 0; i < kN; ++i) {
      df[i] = 2 * a.a[i] * a.b[i];  // 0.02 .. 2 10^6
      x[i] = df[i] * (1 + (a.x[i] - 0.5) * 4 / std::sqrt(df[i]));
      if (!(x[i] > 0)) x[i] = df[i] * a.x[i];
    }
  }
};
const Chi2Args& C() {
  static const Chi2Args args;
  return args;
}
void BM_Chi2UpperTail_Qel(benchmark::State& s) {
  const Chi2Args& c = C();
  for (auto _ : s) {
    double sum = 0;
    for (size_t i = 0; i < kN; ++i) sum += qel::chi2DistriUpperTail(c.x[i], c.df[i]);
    benchmark::DoNotOptimize(sum);
  }
}
void BM_Chi2UpperTail_Scipy(benchmark::State& s) {
  const Chi2Args& c = C();
  Scipy(s, "chdtrc", {&c.df, &c.x});
}

// The t upper tail at t = (x - 1/2) 10^k, k from -12 to 2, df from 1 to 100,
// beside scipy's stdtr (of -t).
struct TArgs {
  std::vector<double> df, t, minusT;
  TArgs() : df(kN), t(kN), minusT(kN) {
    const Args& a = A();
    for (size_t i = 0; i < kN; ++i) {
      df[i] = a.df[i];
      t[i] = (a.x[i] - 0.5) * std::pow(10.0, -12 + static_cast<int>(i % 15));
      minusT[i] = -t[i];
    }
  }
};
const TArgs& T() {
  static const TArgs args;
  return args;
}
void BM_TUpperTail_Qel(benchmark::State& s) {
  const TArgs& t = T();
  for (auto _ : s) {
    double sum = 0;
    for (size_t i = 0; i < kN; ++i) sum += qel::tDistriUpperTail(t.t[i], t.df[i]);
    benchmark::DoNotOptimize(sum);
  }
}
void BM_TUpperTail_Scipy(benchmark::State& s) {
  const TArgs& t = T();
  Scipy(s, "stdtr", {&t.df, &t.minusT});
}

}  // namespace

BENCHMARK(BM_NormalQuantile_Qel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NormalQuantile_Boost)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TQuantile_Qel)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_TQuantile_Boost)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_IncompleteBeta_Qel)->Unit(benchmark::kMillisecond)->Iterations(ScipyRuns);
BENCHMARK(BM_IncompleteBeta_Scipy)->Unit(benchmark::kMillisecond)->Iterations(ScipyRuns)->UseManualTime();
BENCHMARK(BM_IncompleteBeta_Boost)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_Chi2UpperTail_Qel)->Unit(benchmark::kMillisecond)->Iterations(ScipyRuns);
BENCHMARK(BM_Chi2UpperTail_Scipy)->Unit(benchmark::kMillisecond)->Iterations(ScipyRuns)->UseManualTime();
BENCHMARK(BM_TUpperTail_Qel)->Unit(benchmark::kMillisecond)->Iterations(ScipyRuns);
BENCHMARK(BM_TUpperTail_Scipy)->Unit(benchmark::kMillisecond)->Iterations(ScipyRuns)->UseManualTime();
