// The library at the end of a process: a static object whose destructor
// computes after main used the library, exit() from inside a call, exit()
// while a helper of the pool is busy, and exit() while another thread
// reports progress.  Each runs in a child process
// (this program again, which runs only that scenario), judged by how it
// ends.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "qel/numerics/Qel_matrix.h"
#include "qel/numerics/detail/Matrix.h"
#include "qel/numerics/detail/Threads.h"
#include "qel/numerics/tests/MatrixTestUtil.h"

extern char** environ;

using namespace qel;
using namespace qel::test;

namespace {

constexpr const char* ScenarioVariable = "QEL_TEST_EXIT_SCENARIO";

// The scenario this process runs as a child, or empty.
std::string Scenario() {
  const char* s = std::getenv(ScenarioVariable);
  return s ? s : "";
}

// Runs this program as a child that runs only the scenario Name; its wait
// status.
int RunChild(const std::string& Name) {
  const std::string variable = std::string(ScenarioVariable) + "=" + Name;
  std::vector<char*> env;
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, ScenarioVariable, std::strlen(ScenarioVariable)) != 0) env.push_back(*e);
  env.push_back(const_cast<char*>(variable.c_str()));
  env.push_back(nullptr);
  char exe[] = "/proc/self/exe";
  char* argv[] = {exe, nullptr};
  const pid_t child = fork();
  if (child == 0) {
    execve(exe, argv, env.data());
    _exit(127);
  }
  int status = -1;
  if (child > 0) waitpid(child, &status, 0);
  return status;
}

// The library's calls a static object makes: their results' bits, the same
// whenever they are made.
struct TCalls {
  std::unique_ptr<TMatrix> A, X;
  TCalls() {
    std::mt19937_64 rng(86);
    A = FromRows(RandomRows(rng, 300, 300));
    X = FromRows(RandomRows(rng, 40, 150));
  }
  std::vector<uint64_t> Run() const {
    std::vector<uint64_t> bits{std::bit_cast<uint64_t>(A->Determinant())};
    TMatrix m(nullptr), p(nullptr), q(nullptr);
    m.Assign(A.get());
    if (!m.Invert() || !A->Multiply(A.get(), &p) || !X->Square(&q, 1.0, 4)) return {};
    for (const TMatrix* r : {&m, &p, &q})
      for (uint64_t b : Bits(*r)) bits.push_back(b);
    return bits;
  }
};

// Armed by the child scenario: at exit, after the main thread's own
// storage is gone, calls the library again and ends the process with 3 when
// the results differ.
struct TAtExit {
  std::unique_ptr<TCalls> Calls;
  std::vector<uint64_t> Want;
  ~TAtExit() {
    if (!Calls) return;
    detail::ForceThreads(4);
    if (Calls->Run() != Want) _exit(3);
  }
} AtExit;

}  // namespace

// ---- the scenarios, each run in a child before main ----

namespace {

void StaticDestructorCallsTheLibrary() {
  detail::ForceThreads(4);
  AtExit.Calls = std::make_unique<TCalls>();
  AtExit.Want = AtExit.Calls->Run();
  if (AtExit.Want.empty()) _exit(5);
}

// The caller's code between its tiles ends the process while helpers still
// write into the caller's work space (a thread's block and a process's).
void ExitFromACallback() {
  detail::ForceThreads(4);
  constexpr size_t Small = 16 << 10, Big = 4 << 20;
  detail::TScratch small(Small), big(Big);
  detail::RunTiles(
      16, 1e12,
      [&](int32_t t) {
        double* s = small.data() + t * (Small / 16);
        double* b = big.data() + t * (Big / 16);
        for (int pass = 0; pass < 200; ++pass) {
          for (size_t i = 0; i < Small / 16; ++i) s[i] = pass + i;
          for (size_t i = 0; i < Big / 16; ++i) b[i] = pass * s[i % (Small / 16)];
        }
      },
      [](int32_t) -> bool { std::exit(0); });
  _exit(4);  // never here
}

// Another thread's pool call keeps two helpers busy (blocks of work space,
// products and inverses on the own loops) while main calls exit().
void ExitWithHelpersBusy() {
  static std::atomic<int> started{0};
  detail::SetWorkerItemHook([](int32_t) { started.fetch_add(1); });
  std::thread([] {
    std::mt19937_64 rng(2);
    auto a = FromRows(RandomRows(rng, 60, 60));
    detail::RunWorkerPool(2, 1 << 30, false, [&](int32_t) {
      detail::TScratch big(1 << 20), small(1000);
      TMatrix p(nullptr), m(nullptr);
      a->Multiply(a.get(), &p);
      m.Assign(a.get());
      m.Invert();
      big.data()[(1 << 20) - 1] = small.data()[999] = p.GetVal(1, 1);
    }, {});
  }).detach();
  while (started.load() < 8) std::this_thread::yield();
}

// The progress callback of the last scenario.  Should exit() destroy the
// copy MathFeedBackProc holds, the destructor makes sure the reporting
// thread calls once more, which then ends the process with 3.
std::atomic<bool> CallbackGone{false};
std::atomic<int> Reports{0};
struct TReportCounter;
const TReportCounter* StoredCounter = nullptr;
struct TReportCounter {
  void operator()(double) const {
    if (CallbackGone.load()) _exit(3);
    Reports.fetch_add(1);
  }
  ~TReportCounter() {
    if (this != StoredCounter) return;
    const int seen = Reports.load();
    CallbackGone.store(true);
    while (Reports.load() == seen) std::this_thread::yield();  // never returns: the next report ends the process
  }
};

// Another thread inverts with progress on, round after round, while main
// calls exit().
void ExitWhileAnotherThreadReports() {
  MathFeedBackProc = TReportCounter{};
  StoredCounter = MathFeedBackProc.target<TReportCounter>();
  std::thread([] {
    std::mt19937_64 rng(4);
    const auto a = FromRows(RandomRows(rng, 40, 40));
    for (;;) {
      TMatrix m(nullptr);
      m.Assign(a.get());
      m.Invert();
    }
  }).detach();
  while (Reports.load() < 100) std::this_thread::yield();
}

// A child runs its scenario here, after AtExit is made, and ends the
// process as main's return would (unless the scenario ends it first).
const bool ChildScenario = [] {
  const std::string s = Scenario();
  if (s.empty()) return false;
  if (s == "StaticDestructorCallsTheLibrary") StaticDestructorCallsTheLibrary();
  else if (s == "ExitFromACallback") ExitFromACallback();
  else if (s == "ExitWithHelpersBusy") ExitWithHelpersBusy();
  else if (s == "ExitWhileAnotherThreadReports") ExitWhileAnotherThreadReports();
  else _exit(6);
  std::exit(0);
}();

}  // namespace

// ---- the checks ----

TEST(Exit, StaticDestructorCallsTheLibraryAfterMainUsedIt) {
  const int status = RunChild("StaticDestructorCallsTheLibrary");
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << Describe(status);
}

TEST(Exit, ExitFromACallbackWhileHelpersWork) {
  const int status = RunChild("ExitFromACallback");
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << Describe(status);
}

TEST(Exit, ExitWhileHelpersAreBusy) {
  const int status = RunChild("ExitWithHelpersBusy");
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << Describe(status);
}

TEST(Exit, ExitWhileAnotherThreadReportsProgress) {
  const int status = RunChild("ExitWhileAnotherThreadReports");
  EXPECT_TRUE(ExitedWith(status, 0)) << Describe(status);
}
