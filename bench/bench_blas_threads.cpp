// Dense algebra with threads and on one thread, on a quiet machine and beside
// one busy thread per processor (started by this program), each routine
// beside numpy doing the same job under the same load: numpy (Debian's
// python3-numpy, on the same OpenBLAS) runs as a child process while this
// program's busy threads go on; without numpy its rows are left out.
//
// Rows: <who>/<routine>/<load>/<threads>, load 0 quiet, 1 busy (the busy
// threads), 2 a burst (one busy process per processor, not held to one,
// started a second before the row's first call, as other work that starts
// just then) or 3 steady (the same processes, running since a minute before:
// QEL_BENCH_STEADY_SECONDS, 60 by default); threads 0 (OpenBLAS's count and
// the library's threads: one per processor) or 1 (OPENBLAS_NUM_THREADS=1,
// which also keeps the library on one thread).  The library alone runs
// beside the processes.  One call per iteration (under every load the calls
// with threads and on one thread taken alternately); the median and the
// slowest call are judged.  At the end a table holds every routine to the
// targets:
// - busy: with threads at most 1.5 times its own one-thread median (+ 2 ms),
//   its slowest call at most 3 times the slowest on one thread (+ 5 ms), and
//   no slower than numpy with threads under the same load;
// - a burst and steady: with threads no slower than on one thread (the
//   median of the ratios of each call with threads to the call on one
//   thread after it at most 1.05, + 0.5 ms, for the noise of a shared
//   machine);
// - quiet: with threads at most 1.1 times one thread (+ 1 ms) and at most
//   1.1 times numpy with its threads (+ 0.5 ms); Multiply 1000 with threads
//   at most 0.6 times one thread;
// - quiet, on one thread: Invert 50 and 100 (the library's own loops) at
//   most 1.5 times numpy on one thread, and Invert 101 (the last size on the
//   own loops) and 102 (the first on the BLAS) within 1.5 times each other.
// The small inversions alone: --benchmark_filter='Invert_(50|100|101|102)/0/1'.
// Run it on a machine that is otherwise idle: build/bin/bench_blas_threads.
// As on a processor without AVX-512: QEL_CPU_WITHOUT=avx512f,avx512vl
// (qel/platform/Cpu.h) takes the library's own AVX-512 paths away, and
// OPENBLAS_CORETYPE=Haswell (or Zen) gives the library's BLAS copy and
// numpy's OpenBLAS the same AVX2 kernels.
#include <benchmark/benchmark.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <cblas.h>

#include "qel/analysis/Qel_math2.h"
#include "qel/numerics/Qel_matrix.h"
#include "qel/numerics/Qel_vector.h"
#include "qel/platform/Cpu.h"

namespace {

using qel::TMatrix;
using qel::TVector;

// ---- the load -----------------------------------------------------------------------------

// The loads of the rows.
enum TLoadKind : int { Quiet = 0, Busy = 1, Burst = 2, Steady = 3 };

// One spinning thread per processor while busy, each held to its processor:
// unpinned, the scheduler sometimes gives a measured thread a processor of
// its own and sometimes halves its time, which made the busy rows a lottery
// between runs (and between this program and numpy).  Pinned, every measured
// thread shares its processor with one spinner, in each run and both
// processes alike.  The bursts and the steady load are processes instead,
// one per processor the program may use, free to move as other programs'
// are.
class TLoad {
 public:
  // Kind's load now; Fresh for a burst: started anew a second before.
  void Set(TLoadKind Kind, bool Fresh = false) {
    if (Kind != Busy) SpinThreads(false);
    if (Kind != Burst && Kind != Steady) Processes(false);
    switch (Kind) {
      case Quiet:
        break;
      case Busy:
        SpinThreads(true);
        break;
      case Burst:
        if (Fresh || FSteady) Processes(false);
        if (FProcesses.empty()) {
          Processes(true);
          std::this_thread::sleep_for(std::chrono::seconds(1));
        }
        break;
      case Steady: {
        if (!FSteady) Processes(false);
        if (FProcesses.empty()) Processes(true);
        FSteady = true;
        const char* s = std::getenv("QEL_BENCH_STEADY_SECONDS");
        const double wait = s ? std::atof(s) : 60.0;
        std::this_thread::sleep_until(FStarted + std::chrono::duration<double>(wait));
        break;
      }
    }
  }
  ~TLoad() { Set(Quiet); }

 private:
  void SpinThreads(bool On) {
    if (On == !FThreads.empty()) return;
    if (On) {
      FStop.store(false);
      cpu_set_t allowed;
      CPU_ZERO(&allowed);
      if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return;
      for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (!CPU_ISSET(cpu, &allowed)) continue;
        FThreads.emplace_back([this] {
          volatile uint64_t x = 0;
          while (!FStop.load(std::memory_order_relaxed)) x = x + 1;
        });
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        pthread_setaffinity_np(FThreads.back().native_handle(), sizeof one, &one);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    } else {
      FStop.store(true);
      for (auto& t : FThreads) t.join();
      FThreads.clear();
    }
  }

  void Processes(bool On) {
    if (On == !FProcesses.empty()) return;
    if (On) {
      cpu_set_t allowed;
      CPU_ZERO(&allowed);
      const int n = sched_getaffinity(0, sizeof allowed, &allowed) == 0 ? CPU_COUNT(&allowed) : 1;
      for (int i = 0; i < n; ++i) {
        const pid_t p = fork();
        if (p == 0) {
          volatile uint64_t x = 0;
          for (;;) x = x + 1;
        }
        if (p > 0) FProcesses.push_back(p);
      }
      FStarted = std::chrono::steady_clock::now();
    } else {
      for (const pid_t p : FProcesses) kill(p, SIGKILL);
      for (const pid_t p : FProcesses) waitpid(p, nullptr, 0);
      FProcesses.clear();
      FSteady = false;
    }
  }

  std::atomic<bool> FStop{false};
  std::vector<std::thread> FThreads;
  std::vector<pid_t> FProcesses;
  std::chrono::steady_clock::time_point FStarted;
  bool FSteady = false;
};
TLoad Load;

// ---- the jobs -----------------------------------------------------------------------------

void Fill(TMatrix& M, int32_t rows, int32_t cols, uint64_t seed, double diagonal = 0) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> u(-1, 1);
  M.Resize(cols, rows);
  for (int32_t c = 1; c <= cols; ++c)
    for (int32_t r = 1; r <= rows; ++r) M.SetVal(c, r, u(rng) + (r == c ? diagonal : 0));
}

// A job: Prepare makes the inputs once (not timed) and returns the call,
// which runs the routine once.  As numpy's functions do inside their call, a
// call first copies what the routine overwrites (so every call starts from
// the same inputs, and both sides pay for their copies).
struct TJob {
  std::string Name;
  int Calls;           // repetitions
  std::string NumPy;   // the same job in numpy: a statement on the arrays set up by NumPySetup
  std::string NumPySetup;
  std::function<std::function<void()>()> Prepare;  // makes the inputs, returns the call
  // When set, also: on one thread, quiet, at most this many times numpy on
  // one thread.
  double OneThreadLimit = 0;
};

std::vector<TJob> Jobs() {
  std::vector<TJob> jobs;
  auto solve = [](int32_t m, int32_t n) {
    return [m, n] {
      auto a = std::make_shared<TMatrix>(nullptr);
      auto b = std::make_shared<TVector>(nullptr), x = std::make_shared<TVector>(nullptr),
           se = std::make_shared<TVector>(nullptr);
      Fill(*a, m, n, 1);
      b->Resize(m);
      for (int32_t i = 1; i <= m; ++i) b->SetVal(i, std::sin(0.01 * i));
      x->Resize(n);
      se->Resize(n);
      return std::function<void()>([a, b, x, se] {
        TMatrix work(nullptr);
        work.Assign(a.get());
        bool near = false;
        if (!qel::SVDSolve(&work, b.get(), x.get(), se.get(), near)) std::abort();
      });
    };
  };
  auto np = [](int m, int n) { return "a = rng.random((" + std::to_string(m) + ", " + std::to_string(n) + "))"; };
  jobs.push_back({"SVDSolve_2000x200", 15, "np.linalg.lstsq(a, b, rcond=None)", np(2000, 200) + "; b = rng.random(2000)",
                  solve(2000, 200)});
  jobs.push_back({"SVDSolve_500x50", 15, "np.linalg.lstsq(a, b, rcond=None)", np(500, 50) + "; b = rng.random(500)",
                  solve(500, 50)});
  jobs.push_back({"SVDecompose_600x300", 9, "np.linalg.svd(a, full_matrices=False)", np(600, 300), [] {
                    auto a = std::make_shared<TMatrix>(nullptr), v = std::make_shared<TMatrix>(nullptr);
                    Fill(*a, 600, 300, 2);
                    v->Resize(300, 300);
                    return std::function<void()>([a, v] {
                      TMatrix work(nullptr);
                      work.Assign(a.get());
                      std::vector<double> w(300);
                      if (!qel::SVDecompose(&work, v.get(), w)) std::abort();
                    });
                  }});
  jobs.push_back({"CalcEigVec_300", 15, "np.linalg.eigh(c)", np(300, 300) + "; c = a + a.T", [] {
                    auto a = std::make_shared<TMatrix>(nullptr);
                    Fill(*a, 300, 300, 3);
                    return std::function<void()>([a] {
                      TMatrix work(nullptr);
                      work.Assign(a.get());
                      if (!qel::CalcEigVec(&work)) std::abort();
                    });
                  }});
  // 50 and 100 on the library's own loops, 101 the last and 102 the first
  // size past them (the step between the two is judged).
  for (const int n : {50, 100, 101, 102, 200, 1000})
    jobs.push_back({"Invert_" + std::to_string(n), n > 500 ? 9 : n > 150 ? 15 : 201, "np.linalg.inv(a)",
                    np(n, n) + " + " + std::to_string(n / 4) + " * np.eye(" + std::to_string(n) + ")",
                    [n] {
                      auto a = std::make_shared<TMatrix>(nullptr);
                      Fill(*a, n, n, 4, n / 4.0);
                      return std::function<void()>([a] {
                        TMatrix work(nullptr);
                        work.Assign(a.get());
                        if (!work.Invert()) std::abort();
                      });
                    },
                    n <= 100 ? 1.5 : 0});
  jobs.push_back({"Determinant_300", 15, "np.linalg.det(a)", np(300, 300), [] {
                    auto a = std::make_shared<TMatrix>(nullptr);
                    Fill(*a, 300, 300, 5);
                    return std::function<void()>([a] { benchmark::DoNotOptimize(a->Determinant()); });
                  }});
  for (const int n : {200, 1000})
    jobs.push_back({"Multiply_" + std::to_string(n), 15, "a @ b", np(n, n) + "; b = a.copy()", [n] {
                      auto a = std::make_shared<TMatrix>(nullptr), b = std::make_shared<TMatrix>(nullptr);
                      Fill(*a, n, n, 6);
                      Fill(*b, n, n, 7);
                      return std::function<void()>([a, b] {
                        TMatrix c(nullptr);
                        if (!a->Multiply(b.get(), &c)) std::abort();
                      });
                    }});
  jobs.push_back({"CalcCovar_20000x50", 15, "np.cov(a, rowvar=False)", np(20000, 50), [] {
                    auto a = std::make_shared<TMatrix>(nullptr), c = std::make_shared<TMatrix>(nullptr);
                    Fill(*a, 20000, 50, 8);
                    c->Resize(50, 50);
                    return std::function<void()>([a, c] {
                      if (!qel::CalcCovar(a.get(), c.get(), 0, 0, 0, 0, 1)) std::abort();
                    });
                  }});
  return jobs;
}

// ---- numpy ----------------------------------------------------------------------------------

// Seconds per call of every job, from one python3 run per load and thread
// setting (empty when numpy is not there).
using TTimes = std::map<std::string, std::vector<double>>;

TTimes RunNumPy(bool OneThread) {
  std::ostringstream py;
  py << "import time, numpy as np\nrng = np.random.default_rng(1)\n";
  for (const TJob& j : Jobs()) {
    py << j.NumPySetup << "\n" << j.NumPy << "\nt = []\n";
    py << "for i in range(" << j.Calls << "):\n  s = time.perf_counter(); " << j.NumPy
       << "; t.append(time.perf_counter() - s)\n";
    py << "print('" << j.Name << "', *t)\n";
  }
  const std::string file = "/tmp/qel_bench_blas_threads.py";
  if (std::FILE* f = std::fopen(file.c_str(), "w")) {
    std::fputs(py.str().c_str(), f);
    std::fclose(f);
  }
  const std::string cmd =
      std::string(OneThread ? "OPENBLAS_NUM_THREADS=1 " : "env -u OPENBLAS_NUM_THREADS ") + "/usr/bin/python3 " + file + " 2>/dev/null";
  TTimes times;
  std::FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return times;
  char line[1 << 14];
  while (std::fgets(line, sizeof line, p)) {
    std::istringstream in(line);
    std::string name;
    in >> name;
    for (double t; in >> t;) times[name].push_back(t);
  }
  ::pclose(p);
  return times;
}

// ---- rows -----------------------------------------------------------------------------------

struct TKey {
  std::string Who, Job;
  int Busy;  // TLoadKind
  bool One;
  bool operator<(const TKey& o) const {
    return std::tie(Who, Job, Busy, One) < std::tie(o.Who, o.Job, o.Busy, o.One);
  }
};
std::map<TKey, std::vector<double>> Results;

void SetThreads(bool One) {
  openblas_set_num_threads(One ? 1 : std::max(openblas_get_num_procs(), 1));
}

double TimeCall(const TJob& Job, bool One) {
  SetThreads(One);
  static std::map<std::string, std::function<void()>> calls;
  auto it = calls.find(Job.Name);
  if (it == calls.end()) it = calls.emplace(Job.Name, Job.Prepare()).first;
  const auto& call = it->second;
  const auto t0 = std::chrono::steady_clock::now();
  call();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Under a load, the row with threads makes its calls alternately with those
// on one thread, so that both meet the same load; the one-thread row then
// reports those (it measures alone only when the other row was left out).
// On the quiet machine each row makes its calls one after the other, as
// numpy's rows do (a call right after a long one on one thread finds the
// other processors of a virtual machine halted, and waits for them to wake).
void QelRow(benchmark::State& state, const TJob& Job, TLoadKind Kind, bool One) {
  std::vector<double>& mine = Results[{"qel", Job.Name, Kind, One}];
  if (One && !mine.empty()) {
    size_t i = 0;
    for (auto _ : state) state.SetIterationTime(mine[i++ % mine.size()]);
    return;
  }
  Load.Set(Kind, true);
  std::vector<double>* other = One || Kind == Quiet ? nullptr : &Results[{"qel", Job.Name, Kind, true}];
  TimeCall(Job, One);  // warm up: first touch of the result storage, the threads' start
  if (other) TimeCall(Job, true);
  for (auto _ : state) {
    const double s = TimeCall(Job, One);
    state.SetIterationTime(s);
    mine.push_back(s);
    if (other) other->push_back(TimeCall(Job, true));
  }
}

void NumPyRow(benchmark::State& state, const TJob& Job, bool Busy, bool One) {
  Load.Set(Busy ? TLoadKind::Busy : Quiet);
  static std::map<std::pair<bool, bool>, TTimes> cache;
  auto it = cache.find({Busy, One});
  if (it == cache.end()) it = cache.emplace(std::make_pair(Busy, One), RunNumPy(One)).first;
  const auto found = it->second.find(Job.Name);
  if (found == it->second.end() || found->second.empty()) {
    state.SkipWithError("numpy did not run (python3-numpy installed?)");
    return;
  }
  Results[{"numpy", Job.Name, Busy ? TLoadKind::Busy : Quiet, One}] = found->second;
  size_t i = 0;
  for (auto _ : state) state.SetIterationTime(found->second[i++ % found->second.size()]);
}

double Median(std::vector<double> v) {
  if (v.empty()) return NAN;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}
double Worst(const std::vector<double>& v) { return v.empty() ? NAN : *std::max_element(v.begin(), v.end()); }

// Run with --benchmark_filter, the rows left out have no times.
bool Measured(const TJob& j, bool One, TLoadKind Kind = Quiet) { return !Results[{"qel", j.Name, Kind, One}].empty(); }

void Judge() {
  std::printf("\n%-22s %10s %10s %6s %10s %6s %10s %10s %10s %10s %6s %6s  %s\n", "routine (ms)", "quiet thr", "quiet one",
              "ratio", "np quiet", "/np", "busy thr", "busy one", "worst thr", "worst one", "numpy", "np one", "targets");
  bool all = true;
  for (const TJob& j : Jobs()) {
    if (!Measured(j, false)) continue;
    auto get = [&](const char* who, int load, bool one) { return Results[{who, j.Name, load, one}]; };
    const double qt = Median(get("qel", Quiet, false)) * 1e3, qo = Median(get("qel", Quiet, true)) * 1e3;
    const double bt = Median(get("qel", Busy, false)) * 1e3, bo = Median(get("qel", Busy, true)) * 1e3;
    const double wt = Worst(get("qel", Busy, false)) * 1e3, wo = Worst(get("qel", Busy, true)) * 1e3;
    const double nb = Median(get("numpy", Busy, false)) * 1e3, n1 = Median(get("numpy", Busy, true)) * 1e3;
    const double nq = Median(get("numpy", Quiet, false)) * 1e3;
    std::string verdict;
    auto check = [&](bool ok, const char* what) {
      if (!ok) {
        verdict += std::string(verdict.empty() ? "" : ", ") + what;
        all = false;
      }
    };
    // A row left out by a filter (NaN) is not judged.
    if (!std::isnan(qo)) check(qt <= 1.1 * qo + 1, "quiet threads slower");
    if (!std::isnan(nq)) check(qt <= 1.1 * nq + 0.5, "quiet slower than numpy");
    if (j.Name == "Multiply_1000" && !std::isnan(qo)) check(qt <= 0.6 * qo, "quiet threads above 0.6");
    if (!std::isnan(bt)) {
      check(bt <= 1.5 * bo + 2, "busy median");
      check(wt <= 3 * wo + 5, "busy worst");
      if (!std::isnan(nb)) check(bt <= nb, "slower than numpy");
    }
    std::printf("%-22s %10.3f %10.3f %6.2f %10.3f %6.2f %10.3f %10.3f %10.3f %10.3f %6.2f %6.2f  %s\n", j.Name.c_str(), qt,
                qo, qt / qo, nq, qt / nq, bt, bo, wt, wo, bt / nb, bo / n1, verdict.empty() ? "met" : verdict.c_str());
  }
  // Small problems on one thread, quiet, beside numpy on one thread, and the
  // step where the own loops end.
  std::printf("\n%-22s %10s %10s %6s  %s\n", "one thread (ms)", "qel", "numpy", "ratio", "target");
  for (const TJob& j : Jobs()) {
    if (!Measured(j, true) || j.OneThreadLimit == 0) continue;
    const double qo = Median(Results[{"qel", j.Name, Quiet, true}]) * 1e3;
    const double no = Median(Results[{"numpy", j.Name, Quiet, true}]) * 1e3;
    const bool ok = !(qo > j.OneThreadLimit * no);
    all = all && ok;
    std::printf("%-22s %10.3f %10.3f %6.2f  %s\n", j.Name.c_str(), qo, no, qo / no,
                ok ? "met" : "slower than numpy allows");
  }
  const auto one = [&](const char* name) { return Median(Results[{"qel", name, Quiet, true}]) * 1e3; };
  const double last = one("Invert_101"), past = one("Invert_102");
  if (!std::isnan(last) && !std::isnan(past)) {
    const double step = std::max(last / past, past / last);
    all = all && step <= 1.5;
    std::printf("%-22s %10.3f %10.3f %6.2f  %s\n", "Invert 101 / 102", last, past, last / past,
                step <= 1.5 ? "met (a step of at most 1.5 either way)" : "step above 1.5");
  }
  // Where numpy's threads gain nothing under load, both run one core's work:
  // "np one" (busy, one thread each) then shows how near that floor is.
  std::printf("numpy, np one: busy, with threads and on one thread, ours over numpy's median.\n");
  // Beside other processes, started a second before or running long since:
  // threads no slower than one thread.  Judged on the ratio of each call
  // with threads to the call on one thread right after it (their median):
  // the scheduler gives the caller a processor of its own for a while and
  // then halves its time, so that the medians of the two rows apart can
  // fall on either side of such a change.
  std::printf("\n%-22s %10s %10s %10s %6s %10s %10s %10s %6s  %s\n", "beside processes (ms)", "burst thr", "burst one",
              "worst thr", "ratio", "steady thr", "steady one", "worst thr", "ratio", "targets");
  for (const TJob& j : Jobs()) {
    if (!Measured(j, false, Burst) && !Measured(j, false, Steady)) continue;
    std::string verdict;
    double t[2], o[2], w[2], r[2];
    for (const TLoadKind kind : {Burst, Steady}) {
      const int k = kind == Burst ? 0 : 1;
      const std::vector<double>&thr = Results[{"qel", j.Name, kind, false}], &one = Results[{"qel", j.Name, kind, true}];
      t[k] = Median(thr) * 1e3;
      o[k] = Median(one) * 1e3;
      w[k] = Worst(thr) * 1e3;
      std::vector<double> ratios;
      for (size_t i = 0; i < std::min(thr.size(), one.size()); ++i) ratios.push_back(thr[i] / one[i]);
      r[k] = Median(ratios);
      if (!std::isnan(r[k]) && !(r[k] <= 1.05 + 0.5 / o[k])) {
        verdict += std::string(verdict.empty() ? "" : ", ") + (kind == Burst ? "burst" : "steady") + ": threads slower";
        all = false;
      }
    }
    std::printf("%-22s %10.3f %10.3f %10.3f %6.2f %10.3f %10.3f %10.3f %6.2f  %s\n", j.Name.c_str(), t[0], o[0], w[0],
                r[0], t[1], o[1], w[1], r[1], verdict.empty() ? "met" : verdict.c_str());
  }
  std::printf("ratio: the median of each call with threads over the call on one thread after it.\n");
  std::printf("%s\n", all ? "Every target met." : "Some targets not met.");
}

}  // namespace

int main(int argc, char** argv) {
  if (!qel::CpuHasFeature(qel::TCpuFeature::AVX512F)) std::printf("The library's own AVX-512 paths are not taken.\n");
  // OpenBLAS's own threads spin for about a tenth of a second after the
  // library loads; the first rows would measure them.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  static const std::vector<TJob> jobs = Jobs();
  for (const TLoadKind load : {Quiet, Busy, Burst, Steady})
    for (const TJob& j : jobs)
      for (const char* who : {"qel", "numpy"})
        for (const bool one : {false, true}) {
          const bool qel = who[0] == 'q';
          if (!qel && load > Busy) continue;  // beside processes the library alone
          const std::string name = std::string(who) + "/" + j.Name + "/" + std::to_string(load) + "/" + std::to_string(one);
          benchmark::RegisterBenchmark(name.c_str(),
                                       [&j, load, one, qel](benchmark::State& s) {
                                         qel ? QelRow(s, j, load, one) : NumPyRow(s, j, load == Busy, one);
                                       })
              ->Iterations(j.Calls)
              ->UseManualTime()
              ->Unit(benchmark::kMillisecond);
        }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  Load.Set(Quiet);
  openblas_set_num_threads(std::max(openblas_get_num_procs(), 1));
  Judge();
  benchmark::Shutdown();
}
