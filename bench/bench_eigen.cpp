// CalcEigVec beside LAPACKE dsyevd on the same symmetric matrix and beside
// numpy.linalg.eigh (Debian's python3-numpy, on the same OpenBLAS, in a child
// process started for each row; its rows are left out without numpy), and
// CalcCovar (covariance mode) on 10^5 x 50 beside cblas_dsyrk on the already
// centred data (one thread and all).
//
// Eigen rows: <who>/<n>/<threads>, threads 1 (OpenBLAS at one thread, which
// also keeps the library on one; numpy with OPENBLAS_NUM_THREADS=1) or 0
// (OpenBLAS's default of one per processor, and the library's threads).
// n = 50 and 100 on one thread, 101 (the largest on the library's own loops)
// and 102 (the smallest on the BLAS copy), 300 on one thread and all, 1000 on
// all; BM_CalcEigVecStep times 101 and 102 in turns.  Each call is timed
// alone (the copy of the input is not); the table at the end holds the
// medians to the targets: CalcEigVec at most 1.5 times numpy on one thread at
// n = 50 and 100, and no step of more than 1.5 times either way from 101 to
// 102.  Run it on an otherwise idle machine:
//   build/bin/bench_eigen --benchmark_filter='Eig|Dsyevd'
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include <cblas.h>
#include <lapacke.h>

#include "qel/analysis/Qel_math2.h"
#include "qel/numerics/Qel_matrix.h"

namespace {

using qel::TMatrix;

// Sets the BLAS thread count from the benchmark's argument Arg.
void BlasThreads(benchmark::State& state, int Arg) {
  const int n = static_cast<int>(state.range(Arg));
  openblas_set_num_threads(n > 0 ? n : openblas_get_num_procs());
  state.counters["threads"] = openblas_get_num_threads();
}

std::vector<double> RandomSymmetric(int n) {
  std::mt19937_64 rng(300);
  std::normal_distribution<double> nd;
  std::vector<double> a(static_cast<size_t>(n) * n);
  for (int c = 0; c < n; ++c)
    for (int r = 0; r <= c; ++r) a[static_cast<size_t>(c) * n + r] = a[static_cast<size_t>(r) * n + c] = nd(rng);
  return a;
}

// Seconds per call, by routine, n and thread argument.
std::map<std::tuple<std::string, int, int>, std::vector<double>> Times;

double Seconds(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_CalcEigVec(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const auto a = RandomSymmetric(n);
  TMatrix m(nullptr);
  BlasThreads(state, 1);
  auto& times = Times[{"CalcEigVec", n, static_cast<int>(state.range(1))}];
  for (auto _ : state) {
    m.Resize(n, n);
    for (int c = 1; c <= n; ++c)
      for (int r = 1; r <= c; ++r) m.SetElem(c, r, a[static_cast<size_t>(c - 1) * n + r - 1]);
    const auto t0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(qel::CalcEigVec(&m));
    times.push_back(Seconds(t0));
    state.SetIterationTime(times.back());
  }
}

void BM_Dsyevd(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const auto a = RandomSymmetric(n);
  std::vector<double> w(n), work;
  BlasThreads(state, 1);
  auto& times = Times[{"Dsyevd", n, static_cast<int>(state.range(1))}];
  for (auto _ : state) {
    work = a;
    const auto t0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(LAPACKE_dsyevd(LAPACK_COL_MAJOR, 'V', 'U', n, work.data(), n, w.data()));
    times.push_back(Seconds(t0));
    state.SetIterationTime(times.back());
  }
}

// CalcEigVec of 101 (the own loops) and of 102 (the BLAS copy) in turns, on
// one thread: the step where the own loops end, both sizes meeting the same
// load.
void BM_CalcEigVecStep(benchmark::State& state) {
  const auto a = RandomSymmetric(102);
  TMatrix m(nullptr);
  openblas_set_num_threads(1);
  auto& t101 = Times[{"step", 101, 1}];
  auto& t102 = Times[{"step", 102, 1}];
  for (auto _ : state) {
    double both = 0;
    for (const int n : {101, 102}) {
      m.Resize(n, n);
      for (int c = 1; c <= n; ++c)
        for (int r = 1; r <= c; ++r) m.SetElem(c, r, a[static_cast<size_t>(c - 1) * 102 + r - 1]);
      const auto t0 = std::chrono::steady_clock::now();
      benchmark::DoNotOptimize(qel::CalcEigVec(&m));
      const double s = Seconds(t0);
      (n == 101 ? t101 : t102).push_back(s);
      both += s;
    }
    state.SetIterationTime(both);
  }
}

// numpy.linalg.eigh of a random symmetric n x n in a child process: its
// times of about half a second of calls (at least 20) after one not timed.
// An 8 MB block freed first raises malloc's threshold for fresh mappings, so
// eigh's work space comes from the heap as in a process that has run a while
// (fresh, the pages of its 1.5 MB at n = 300 tripled its time here).
void BM_NumpyEigh(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0)), threads = static_cast<int>(state.range(1));
  std::ostringstream cmd;
  cmd << (threads == 1 ? "OPENBLAS_NUM_THREADS=1 " : "env -u OPENBLAS_NUM_THREADS ")
      << "/usr/bin/python3 -c 'import time, numpy as np\n"
      << "x = np.ones(1 << 20); del x\n"
      << "rng = np.random.default_rng(300); a = rng.standard_normal((" << n << ", " << n << ")); c = a + a.T\n"
      << "np.linalg.eigh(c); t = []\n"
      << "while len(t) < 20 or sum(t) < 0.5:\n"
      << "  s = time.perf_counter(); np.linalg.eigh(c); t.append(time.perf_counter() - s)\n"
      << "print(*t)' 2>/dev/null";
  std::vector<double>& times = Times[{"numpy", n, threads}];
  times.clear();
  if (std::FILE* p = ::popen(cmd.str().c_str(), "r")) {
    std::string out;
    char buf[4096];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    ::pclose(p);
    std::istringstream in(out);
    for (double t; in >> t;) times.push_back(t);
  }
  if (times.empty()) {
    state.SkipWithError("numpy did not run (python3-numpy installed?)");
    return;
  }
  size_t i = 0;
  for (auto _ : state) state.SetIterationTime(times[i++ % times.size()]);
}

// Each size with the library, LAPACK and numpy side by side.
void EigenRows() {
  for (const auto& [n, threads] :
       std::vector<std::pair<int, int>>{{50, 1}, {100, 1}, {101, 1}, {102, 1}, {300, 1}, {300, 0}, {1000, 0}})
    for (auto* bm : {&BM_CalcEigVec, &BM_Dsyevd, &BM_NumpyEigh}) {
      const char* name = bm == &BM_CalcEigVec ? "BM_CalcEigVec" : bm == &BM_Dsyevd ? "BM_Dsyevd" : "BM_NumpyEigh";
      benchmark::RegisterBenchmark(name, *bm)->Args({n, threads})->UseManualTime()->Unit(benchmark::kMillisecond);
    }
  benchmark::RegisterBenchmark("BM_CalcEigVecStep", BM_CalcEigVecStep)->UseManualTime()->Unit(benchmark::kMillisecond);
}

double Median(std::vector<double> v) {
  if (v.empty()) return NAN;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void Judge() {
  if (Times.empty()) return;
  auto ms = [](const char* who, int n, int t) {
    const auto it = Times.find({who, n, t});
    return it == Times.end() ? NAN : Median(it->second) * 1e3;
  };
  std::printf("\n%-18s %10s %10s %10s %8s %8s  %s\n", "CalcEigVec (ms)", "qel", "dsyevd", "numpy", "/dsyevd", "/numpy",
              "target");
  bool all = true;
  for (const auto& [n, t] :
       std::vector<std::pair<int, int>>{{50, 1}, {100, 1}, {101, 1}, {102, 1}, {300, 1}, {300, 0}, {1000, 0}}) {
    const double q = ms("CalcEigVec", n, t), d = ms("Dsyevd", n, t), p = ms("numpy", n, t);
    std::string verdict;
    if ((n == 50 || n == 100) && !std::isnan(p)) {
      const bool ok = q <= 1.5 * p;
      verdict = ok ? "met (1.5 x numpy)" : "NOT met (1.5 x numpy)";
      all = all && ok;
    }
    std::printf("%-18s %10.3f %10.3f %10.3f %8.2f %8.2f  %s\n",
                (std::to_string(n) + (t == 1 ? ", one thread" : ", threads")).c_str(), q, d, p, q / d, q / p,
                verdict.c_str());
  }
  const double q101 = ms("step", 101, 1), q102 = ms("step", 102, 1);
  if (!std::isnan(q101) && !std::isnan(q102)) {
    const double step = std::max(q101 / q102, q102 / q101);
    std::printf("step 101 -> 102 (in turns, one thread): %.3f -> %.3f ms, %.2f times (target at most 1.5: %s)\n",
                q101, q102, step, step <= 1.5 ? "met" : "NOT met");
    all = all && step <= 1.5;
  }
  std::printf("%s\n", all ? "Every target met." : "Some targets not met.");
}

constexpr int kObs = 100000, kVars = 50;

std::vector<double> RandomData() {
  std::mt19937_64 rng(50);
  std::normal_distribution<double> nd;
  std::vector<double> x(static_cast<size_t>(kObs) * kVars);
  for (double& v : x) v = nd(rng) + 3.0;
  return x;
}

void BM_CalcCovar(benchmark::State& state) {
  const auto x = RandomData();
  TMatrix data(nullptr), cov(nullptr);
  data.Resize(kVars, kObs);
  for (int c = 1; c <= kVars; ++c)
    for (int r = 1; r <= kObs; ++r) data.SetElem(c, r, x[static_cast<size_t>(c - 1) * kObs + r - 1]);
  cov.Resize(kVars, kVars);
  BlasThreads(state, 0);
  for (auto _ : state) benchmark::DoNotOptimize(qel::CalcCovar(&data, &cov, 0, 0, 0, 0, 1));
}
BENCHMARK(BM_CalcCovar)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DsyrkCentred(benchmark::State& state) {
  auto x = RandomData();
  for (int c = 0; c < kVars; ++c) {
    double* col = x.data() + static_cast<size_t>(c) * kObs;
    double s = 0;
    for (int r = 0; r < kObs; ++r) s += col[r];
    for (int r = 0; r < kObs; ++r) col[r] -= s / kObs;
  }
  std::vector<double> c(static_cast<size_t>(kVars) * kVars);
  BlasThreads(state, 0);
  for (auto _ : state) {
    cblas_dsyrk(CblasColMajor, CblasLower, CblasTrans, kVars, kObs, 1.0 / (kObs - 1), x.data(), kObs, 0.0, c.data(),
                kVars);
    benchmark::DoNotOptimize(c.data());
  }
}
BENCHMARK(BM_DsyrkCentred)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  EigenRows();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  Judge();
  benchmark::Shutdown();
}
