// Distribution routines of Qel_statis beside Boost.Math (default policy, double)
// on 10^6 random arguments each: the normal quantile, the t quantile and the
// regularised incomplete beta function; the incomplete beta also beside
// scipy.special.betainc (Debian's python3-scipy, a child process given the
// same arguments through a scratch file; its iteration times are the ones it
// measures around one vectorised call on all 10^6 of them).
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

// scipy.special.betainc on the same arguments: one untimed call, then one
// timed call per iteration.
constexpr int ScipyRuns = 3;

void BM_IncompleteBeta_Scipy(benchmark::State& s) {
  const Args& a = A();
  const std::string f = (std::filesystem::temp_directory_path() / "qel_bench_betainc.bin").string();
  {
    std::ofstream out(f, std::ios::binary);
    for (const std::vector<double>* v : {&a.a, &a.b, &a.x})
      out.write(reinterpret_cast<const char*>(v->data()), static_cast<std::streamsize>(v->size() * sizeof(double)));
  }
  const std::string cmd = "/usr/bin/python3 -c '"
                          "import sys, time\n"
                          "import numpy, scipy.special\n"
                          "v = numpy.fromfile(sys.argv[1]).reshape(3, -1)\n"
                          "scipy.special.betainc(v[0], v[1], v[2])\n"
                          "for i in range(" + std::to_string(ScipyRuns) + "):\n"
                          "  t = time.perf_counter(); r = scipy.special.betainc(v[0], v[1], v[2])\n"
                          "  print(time.perf_counter() - t)\n"
                          "' " + f + " 2>/dev/null";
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

}  // namespace

BENCHMARK(BM_NormalQuantile_Qel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NormalQuantile_Boost)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TQuantile_Qel)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_TQuantile_Boost)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_IncompleteBeta_Qel)->Unit(benchmark::kMillisecond)->Iterations(ScipyRuns);
BENCHMARK(BM_IncompleteBeta_Scipy)->Unit(benchmark::kMillisecond)->Iterations(ScipyRuns)->UseManualTime();
BENCHMARK(BM_IncompleteBeta_Boost)->Unit(benchmark::kMillisecond)->Iterations(2);
