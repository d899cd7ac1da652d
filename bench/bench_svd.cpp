// The singular value decomposition and least squares on one thread beside
// numpy (Debian's python3-numpy on the same OpenBLAS, OPENBLAS_NUM_THREADS=1,
// a child process run by this program right after its own rows): SVDecompose
// of n x n (n = 50 and 100, and 101 and 102, the last order on the library's
// own loops and the first on the BLAS) beside numpy.linalg.svd
// (full_matrices=False, U and V as SVDecompose gives them), and SVDSolve of
// a tall 10^6 x 2 and wide 2 x 20000 and 2 x 100000 systems beside
// numpy.linalg.lstsq.  Medians in ms; each call first copies what it
// overwrites, as numpy's functions do inside theirs.  Targets (each run):
// SVDecompose 50 and 100 at most 1.5 times numpy, and 101 at most 1.5 times
// 102 (no step where the own loops end).
// Run it on an otherwise idle machine, pinned to one processor:
//   taskset -c 2 build/bin/bench_svd
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "qel/analysis/Qel_math2.h"
#include "qel/numerics/Qel_matrix.h"
#include "qel/numerics/Qel_vector.h"

namespace {

using qel::TMatrix;
using qel::TVector;

void Fill(TMatrix& M, int32_t rows, int32_t cols, uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> u(-1, 1);
  M.Resize(cols, rows);
  for (int32_t c = 1; c <= cols; ++c)
    for (int32_t r = 1; r <= rows; ++r) M.SetVal(c, r, u(rng));
}

struct TJob {
  std::string Name;
  int Calls;
  std::string NumPySetup, NumPy;                   // numpy's arrays, and the same job on them
  std::function<std::function<void()>()> Prepare;  // makes the inputs, returns the call
};

std::vector<TJob> Jobs() {
  std::vector<TJob> jobs;
  for (const int n : {50, 100, 101, 102})
    jobs.push_back({"SVDecompose_" + std::to_string(n), n <= 50 ? 300 : 60,
                    "a = 2 * rng.random((" + std::to_string(n) + ", " + std::to_string(n) + ")) - 1",
                    "np.linalg.svd(a, full_matrices=False)", [n] {
                      auto a = std::make_shared<TMatrix>(nullptr), v = std::make_shared<TMatrix>(nullptr);
                      Fill(*a, n, n, 1);
                      v->Resize(n, n);
                      return std::function<void()>([a, v, n] {
                        TMatrix work(nullptr);
                        work.Assign(a.get());
                        std::vector<double> w(n);
                        if (!qel::SVDecompose(&work, v.get(), w)) std::abort();
                      });
                    }});
  auto solve = [](int32_t m, int32_t n) {
    return [m, n] {
      auto a = std::make_shared<TMatrix>(nullptr);
      auto b = std::make_shared<TVector>(nullptr), x = std::make_shared<TVector>(nullptr);
      Fill(*a, m, n, 2);
      b->Resize(m);
      for (int32_t i = 1; i <= m; ++i) b->SetVal(i, std::sin(0.01 * i));
      x->Resize(n);
      return std::function<void()>([a, b, x] {
        TMatrix work(nullptr);
        work.Assign(a.get());
        bool near = false;
        if (!qel::SVDSolve(&work, b.get(), x.get(), nullptr, near)) std::abort();
      });
    };
  };
  for (const auto& [m, n] : {std::pair{1000000, 2}, std::pair{2, 20000}, std::pair{2, 100000}}) {
    const std::string size = std::to_string(m) + ", " + std::to_string(n);
    jobs.push_back(
        {"SVDSolve_" + std::to_string(m) + "x" + std::to_string(n), m > 2 ? 5 : 15,
         "a = 2 * rng.random((" + size + ")) - 1; b = np.sin(0.01 * np.arange(1, " + std::to_string(m + 1) + "))",
         "np.linalg.lstsq(a, b, rcond=None)", solve(m, n)});
  }
  return jobs;
}

std::map<std::string, std::vector<double>> Times;  // "qel/<job>", "numpy/<job>": seconds per call

void RunNumPy() {
  std::ostringstream py;
  py << "import time, numpy as np\nrng = np.random.default_rng(1)\n";
  for (const TJob& j : Jobs()) {
    py << j.NumPySetup << "\n" << j.NumPy << "\nt = []\n";
    py << "for i in range(" << j.Calls << "):\n  s = time.perf_counter(); " << j.NumPy
       << "; t.append(time.perf_counter() - s)\n";
    py << "print('" << j.Name << "', *t)\n";
  }
  const std::string file = "/tmp/qel_bench_svd.py";
  if (std::FILE* f = std::fopen(file.c_str(), "w")) {
    std::fputs(py.str().c_str(), f);
    std::fclose(f);
  }
  std::FILE* p = ::popen(("/usr/bin/python3 " + file + " 2>/dev/null").c_str(), "r");
  if (!p) return;
  char line[1 << 14];
  while (std::fgets(line, sizeof line, p)) {
    std::istringstream in(line);
    std::string name;
    in >> name;
    for (double t; in >> t;) Times["numpy/" + name].push_back(t);
  }
  ::pclose(p);
}

void QelRow(benchmark::State& state, const TJob& Job) {
  const auto call = Job.Prepare();
  call();  // warm up: first touch of the storage
  auto& mine = Times["qel/" + Job.Name];
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    call();
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.SetIterationTime(s);
    mine.push_back(s);
  }
}

void NumPyRow(benchmark::State& state, const TJob& Job) {
  if (Times.count("numpy/" + Job.Name) == 0) RunNumPy();
  const auto found = Times.find("numpy/" + Job.Name);
  if (found == Times.end() || found->second.empty()) {
    state.SkipWithError("numpy did not run (python3-numpy installed?)");
    return;
  }
  size_t i = 0;
  for (auto _ : state) state.SetIterationTime(found->second[i++ % found->second.size()]);
}

double Median(std::vector<double> v) {
  if (v.empty()) return NAN;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2] * 1e3;
}

void Judge() {
  std::printf("\n%-24s %10s %10s %8s  %s\n", "routine (ms, one thread)", "qel", "numpy", "/numpy", "target");
  bool all = true;
  for (const TJob& j : Jobs()) {
    const double q = Median(Times["qel/" + j.Name]), np = Median(Times["numpy/" + j.Name]);
    std::string target;
    if (j.Name == "SVDecompose_50" || j.Name == "SVDecompose_100") {
      const bool met = q <= 1.5 * np;
      target = met ? "met (1.5 numpy)" : "NOT met (1.5 numpy)";
      all = all && met;
    }
    if (j.Name == "SVDecompose_101") {
      const double next = Median(Times["qel/SVDecompose_102"]);
      const bool met = q <= 1.5 * next;
      char text[96];
      std::snprintf(text, sizeof text, "%s (%.2f times SVDecompose_102, 1.5)", met ? "met" : "NOT met", q / next);
      target = text;
      all = all && met;
    }
    std::printf("%-24s %10.3f %10.3f %8.2f  %s\n", j.Name.c_str(), q, np, q / np, target.c_str());
  }
  std::printf("%s\n", all ? "Every target met." : "Some targets not met.");
}

}  // namespace

int main(int argc, char** argv) {
  // One thread for the library and for numpy (set before the library's
  // first call reads it).
  setenv("OPENBLAS_NUM_THREADS", "1", 1);
  static const std::vector<TJob> jobs = Jobs();
  for (const TJob& j : jobs)
    benchmark::RegisterBenchmark(("qel/" + j.Name).c_str(), [&j](benchmark::State& s) { QelRow(s, j); })
        ->Iterations(j.Calls)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
  for (const TJob& j : jobs)
    benchmark::RegisterBenchmark(("numpy/" + j.Name).c_str(), [&j](benchmark::State& s) { NumPyRow(s, j); })
        ->Iterations(j.Calls)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  Judge();
  benchmark::Shutdown();
}
