// Every special function, density, distribution function and quantile of
// Qel_statis beside scipy (Debian's python3-scipy: scipy.special where it has
// the routine, else scipy.stats) on the same 10^6 random arguments, drawn
// over each routine's ordinary range: degrees of freedom and shapes
// log-uniform, every other one an integer, probabilities from 0.001 to
// 0.999.  scipy runs in a child process given the arguments through a
// scratch file; its iteration times are the ones it measures around one
// vectorised call on all 10^6 of them.  Both sides count the CPU time of
// the thread (process) that computes, so that other work on the machine
// counts less.  A few rows also beside Boost.Math (default policy, double).
// Run on one core (taskset -c N) and take the worst ratio of three runs.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <time.h>

#include <boost/math/distributions/normal.hpp>
#include <boost/math/distributions/students_t.hpp>
#include <boost/math/special_functions/beta.hpp>

#include "qel/analysis/Qel_statis.h"

namespace {

constexpr size_t kN = 1000000;
constexpr int kRuns = 3;

// The arguments of one routine, as the columns scipy takes them.
using Columns = std::vector<std::vector<double>>;

std::mt19937_64& Gen() {
  static std::mt19937_64 g(20261215);
  return g;
}
double Uniform(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(Gen()); }
double LogUniform(double lo, double hi) { return std::exp(Uniform(std::log(lo), std::log(hi))); }
// Log-uniform degrees of freedom, every other one an integer.
double Dof(double lo, double hi, size_t i) {
  const double v = LogUniform(lo, hi);
  return i % 2 && v >= 1 ? std::round(v) : v;
}
double Prob() { return Uniform(0.001, 0.999); }

Columns Make(const std::function<void(size_t, std::vector<double>&)>& row) {
  Columns c;
  std::vector<double> r;
  for (size_t i = 0; i < kN; ++i) {
    r.clear();
    row(i, r);
    if (c.empty()) c.resize(r.size());
    for (size_t j = 0; j < r.size(); ++j) c[j].push_back(r[j]);
  }
  return c;
}

// The t functions: df 1 .. 1000, t -10 .. 10.  Columns df, t, -t.
const Columns& TArgs() {
  static const Columns c = Make([](size_t i, std::vector<double>& r) {
    const double df = Dof(1, 1e3, i), t = Uniform(-10, 10);
    r = {df, t, -t};
  });
  return c;
}
// Quantile arguments: df (lo .. hi), p.
const Columns& TQArgs() {
  static const Columns c = Make([](size_t i, std::vector<double>& r) { r = {Dof(1, 1e3, i), Prob()}; });
  return c;
}
// The chi-square functions: df 0.5 .. 10^4, x from 0.2 to 3 df.  Columns df, x, df / 2, x / 2.
const Columns& Chi2Args() {
  static const Columns c = Make([](size_t i, std::vector<double>& r) {
    const double df = Dof(0.5, 1e4, i), x = df * Uniform(0.2, 3);
    r = {df, x, df / 2, x / 2};
  });
  return c;
}
// df, p, 1 - p.
const Columns& Chi2QArgs() {
  static const Columns c = Make([](size_t i, std::vector<double>& r) {
    const double p = Prob();
    r = {Dof(0.5, 1e4, i), p, 1 - p};
  });
  return c;
}
// The F functions: df1, df2 1 .. 1000, x the quantile of a probability from
// 0.001 to 0.999.  Columns df1, df2, x, p.
const Columns& FArgs() {
  static const Columns c = Make([](size_t i, std::vector<double>& r) {
    const double d1 = Dof(1, 1e3, i), d2 = Dof(1, 1e3, i + 1), p = Prob();
    r = {d1, d2, qel::FDistriQuantile(p, d1, d2), p};
  });
  return c;
}
// The incomplete beta function: x 0 .. 1, a and b 0.1 .. 10^4.  Columns a, b, x.
const Columns& BetaArgs() {
  static const Columns c = Make([](size_t, std::vector<double>& r) {
    double x;
    do x = Uniform(0, 1); while (x == 0);
    r = {LogUniform(0.1, 1e4), LogUniform(0.1, 1e4), x};
  });
  return c;
}
// The incomplete gamma function: a 0.25 .. 5000, x from 0.2 to 3 a.  Columns a, x.
const Columns& GammaArgs() {
  static const Columns c = Make([](size_t, std::vector<double>& r) {
    const double a = LogUniform(0.25, 5e3);
    r = {a, a * Uniform(0.2, 3)};
  });
  return c;
}
// The normal functions and Erf: x -10 .. 10, p.  Columns x, p, x / 4.
const Columns& NormalArgs() {
  static const Columns c = Make([](size_t, std::vector<double>& r) {
    const double x = Uniform(-10, 10);
    r = {x, Prob(), x / 4};
  });
  return c;
}
// ln Gamma at 0.1 .. 10^4, ln B at a and b 0.1 .. 10^4.  Columns x, a, b.
const Columns& LogArgs() {
  static const Columns c = Make([](size_t, std::vector<double>& r) {
    r = {LogUniform(0.1, 1e4), LogUniform(0.1, 1e4), LogUniform(0.1, 1e4)};
  });
  return c;
}
// The binomial functions: n 1 .. 10^6, p 0 .. 1, k within 3 standard
// deviations of the mean, prob.  Columns k, n, p, prob.
const Columns& BinomArgs() {
  static const Columns c = Make([](size_t, std::vector<double>& r) {
    const double n = std::round(LogUniform(1, 1e6)), p = Uniform(0, 1);
    const double sd = std::sqrt(n * p * (1 - p) + 1);
    const double k = std::clamp(std::floor(n * p + Uniform(-3, 3) * sd), 0.0, n);
    r = {k, n, p, Prob()};
  });
  return c;
}
// The Weibull density: shape and scale 0.1 .. 1000, x 0 .. 2 scales.  Columns x, shape, 0, scale.
const Columns& WeibullArgs() {
  static const Columns c = Make([](size_t, std::vector<double>& r) {
    const double shape = LogUniform(0.1, 1e3), scale = LogUniform(0.1, 1e3);
    r = {2 * Uniform(0, 1) * scale, shape, 0, scale};
  });
  return c;
}

double ThreadSeconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// One Qel routine on all the arguments, once an iteration: the call inlined
// into the loop (scipy's loop, too, calls its routine directly).
template <class F>
void Qel(benchmark::State& s, const Columns& c, const F& f) {
  for (auto _ : s) {
    const double t0 = ThreadSeconds();
    double sum = 0;
    for (size_t i = 0; i < kN; ++i) sum += f(c, i);
    benchmark::DoNotOptimize(sum);
    s.SetIterationTime(ThreadSeconds() - t0);
  }
  s.SetItemsProcessed(static_cast<int64_t>(s.iterations() * kN));
}

// A scipy function on the columns Cols of c: one untimed call, then one
// timed call per iteration.
void Scipy(benchmark::State& s, const char* Function, const Columns& c, std::vector<int> Cols) {
  // Named per process: runs side by side must not read each other's arguments.
  const std::string f =
      (std::filesystem::temp_directory_path() / ("qel_bench_scipy." + std::to_string(::getpid()) + ".bin")).string();
  {
    std::ofstream out(f, std::ios::binary);
    for (const int j : Cols)
      out.write(reinterpret_cast<const char*>(c[j].data()), static_cast<std::streamsize>(c[j].size() * sizeof(double)));
  }
  const std::string n = std::to_string(Cols.size());
  // A name of scipy.special, or a whole "scipy.stats..." function.
  const std::string call = std::string(Function).starts_with("scipy.") ? std::string(Function) + "(*v)"
                                                                       : std::string("scipy.special.") + Function + "(*v)";
  const std::string cmd =
      "/usr/bin/python3 -c '"
      "import sys, time\n"
      "import numpy, scipy.special, scipy.stats\n"
      "v = numpy.fromfile(sys.argv[1]).reshape(" +
      n + ", -1)\n" + call +
      "\n"
      "for i in range(" +
      std::to_string(kRuns) +
      "):\n"
      "  t = time.process_time(); r = " +
      call +
      "\n"
      "  print(time.process_time() - t)\n"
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
  if (times.size() != kRuns) return s.SkipWithError("scipy did not run (python3-scipy installed?)");
  size_t i = 0;
  for (auto _ : s) s.SetIterationTime(times[i++]);
  s.SetItemsProcessed(static_cast<int64_t>(s.iterations() * kN));
}

#define PAIR(Name, Args, QelCall, ScipyFunction, ...)                                                  \
  void BM_##Name##_Qel(benchmark::State& s) {                                                          \
    Qel(s, Args(), [](const Columns& c, size_t i) -> double { return QelCall; });                    \
  }                                                                                                    \
  void BM_##Name##_Scipy(benchmark::State& s) { Scipy(s, ScipyFunction, Args(), {__VA_ARGS__}); }     \
  BENCHMARK(BM_##Name##_Qel)->Unit(benchmark::kNanosecond)->Iterations(kRuns)->UseManualTime();        \
  BENCHMARK(BM_##Name##_Scipy)->Unit(benchmark::kNanosecond)->Iterations(kRuns)->UseManualTime();

// Arguments of the t, chi-square and F routines: column j of row i.
#define C(j) c[j][i]

PAIR(tUpperTail, TArgs, qel::tDistriUpperTail(C(1), C(0)), "stdtr", 0, 2)
PAIR(tIntegral, TArgs, qel::tDistriIntegral(C(1), C(0)), "stdtr", 0, 1)
PAIR(tDensity, TArgs, qel::tDistriDensity(C(1), C(0)), "scipy.stats.t.pdf", 1, 0)
PAIR(tQuantile, TQArgs, qel::tDistriQuantile(C(1), C(0)), "stdtrit", 0, 1)
PAIR(Chi2UpperTail, Chi2Args, qel::chi2DistriUpperTail(C(1), C(0)), "chdtrc", 0, 1)
PAIR(Chi2Integral, Chi2Args, qel::chi2DistriIntegral(C(1), C(0)), "chdtr", 0, 1)
PAIR(Chi2Density, Chi2Args, qel::Chi2DistriDensity(C(1), C(0)), "scipy.stats.chi2.pdf", 1, 0)
PAIR(Chi2Quantile, Chi2QArgs, qel::chi2DistriQuantile(C(1), C(0)), "chdtri", 0, 2)
PAIR(FUpperTail, FArgs, qel::FDistriUpperTail(C(2), C(0), C(1)), "fdtrc", 0, 1, 2)
PAIR(FIntegral, FArgs, qel::FDistriIntegral(C(2), C(0), C(1)), "fdtr", 0, 1, 2)
PAIR(FDensity, FArgs, qel::FDistriDensity(C(2), C(0), C(1)), "scipy.stats.f.pdf", 2, 0, 1)
PAIR(FQuantile, FArgs, qel::FDistriQuantile(C(3), C(0), C(1)), "fdtri", 0, 1, 3)
PAIR(IncompleteBeta, BetaArgs, qel::IncompleteBeta(C(2), C(0), C(1)), "betainc", 0, 1, 2)
PAIR(IncompleteGamma, GammaArgs, qel::IncompleteGamma(C(1), C(0)), "gammainc", 0, 1)
PAIR(NormalIntegral, NormalArgs, qel::nDistriIntegral(C(0)), "ndtr", 0)
PAIR(NormalDensity, NormalArgs, qel::nDistriDensity(C(0)), "scipy.stats.norm.pdf", 0)
PAIR(NormalQuantile, NormalArgs, qel::nDistriQuantile(C(1)), "ndtri", 1)
PAIR(Erf, NormalArgs, qel::Erf(C(2)), "erf", 2)
PAIR(LnGamma, LogArgs, qel::LnGamma(C(0)), "gammaln", 0)
PAIR(LnBeta, LogArgs, qel::LnBeta(C(1), C(2)), "betaln", 1, 2)
PAIR(BinomIntegral, BinomArgs,
     qel::BinomDistriIntegral(static_cast<int32_t>(C(1)), C(2), static_cast<int32_t>(C(0))), "bdtr", 0, 1, 2)
PAIR(BinomDensity, BinomArgs,
     qel::BinomDistriDensity(static_cast<int32_t>(C(1)), C(2), static_cast<int32_t>(C(0))), "scipy.stats.binom.pmf",
     0, 1, 2)
PAIR(BinomQuantile, BinomArgs,
     [&] {
       double k;
       qel::BinomDistriQuantile(static_cast<int32_t>(C(1)), C(2), C(3), k);
       return k;
     }(),
     "scipy.stats.binom.ppf", 3, 1, 2)
PAIR(WeibullDensity, WeibullArgs, qel::WeibullDensity(C(0), C(1), C(3)), "scipy.stats.weibull_min.pdf", 0, 1, 2, 3)

// Beside Boost.Math (default policy, double) on the same arguments.
void BM_NormalQuantile_Boost(benchmark::State& s) {
  const boost::math::normal_distribution<double> nd;
  Qel(s, NormalArgs(), [&nd](const Columns& c, size_t i) { return boost::math::quantile(nd, C(1)); });
}
void BM_tQuantile_Boost(benchmark::State& s) {
  Qel(s, TQArgs(), [](const Columns& c, size_t i) {
    return boost::math::quantile(boost::math::students_t_distribution<double>(C(0)), C(1));
  });
}
void BM_IncompleteBeta_Boost(benchmark::State& s) {
  Qel(s, BetaArgs(), [](const Columns& c, size_t i) { return boost::math::ibeta(C(0), C(1), C(2)); });
}
BENCHMARK(BM_NormalQuantile_Boost)->Unit(benchmark::kNanosecond)->Iterations(kRuns)->UseManualTime();
BENCHMARK(BM_tQuantile_Boost)->Unit(benchmark::kNanosecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_IncompleteBeta_Boost)->Unit(benchmark::kNanosecond)->Iterations(1)->UseManualTime();

// The hypergeometric density: populations 10 .. 10^6, samples up to half,
// k around the mean (scipy.stats.hypergeom.pmf takes minutes on these).
void BM_HyperGeoDensity_Qel(benchmark::State& s) {
  static const Columns h = Make([](size_t, std::vector<double>& r) {
    const double npop = std::round(10 * std::pow(1e5, Uniform(0, 1)));
    const double K = std::max(1.0, std::round(Uniform(0, 1) * npop)), p = K / npop;
    const double nsample = std::max(1.0, std::round(npop * LogUniform(0.1, 1e3) / 2000));
    const double mean = nsample * p, sd = std::sqrt(mean * (1 - p)) + 1;
    r = {p, npop, nsample, std::max(0.0, std::round(mean + Uniform(-3, 3) * sd))};
  });
  Qel(s, h, [](const Columns& c, size_t i) {
    return qel::HyperGeoDistriDensity(C(0), static_cast<int32_t>(C(1)), static_cast<int32_t>(C(2)),
                                      static_cast<int32_t>(C(3)));
  });
}
BENCHMARK(BM_HyperGeoDensity_Qel)->Unit(benchmark::kNanosecond)->Iterations(kRuns)->UseManualTime();

}  // namespace
