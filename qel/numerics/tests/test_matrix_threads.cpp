// The library's pool under what applications do: a tile that throws, an
// allocation that fails inside a call, a pinned caller, fork while another
// thread is inside a call or from a progress callback, pthread_cancel, the
// floating-point environment, signals, a burst of callers.
#include <gtest/gtest.h>
#include <pthread.h>
#include <grp.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xmmintrin.h>

#include <atomic>
#include <bit>
#include <cfenv>
#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <new>
#include <random>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include <cblas.h>

#include "qel/numerics/Qel_matrix.h"
#include "qel/numerics/detail/Abort.h"
#include "qel/numerics/detail/Blas.h"
#include "qel/numerics/detail/Threads.h"
#include "qel/numerics/tests/MatrixTestUtil.h"
#include "qel/platform/tests/Guards.h"

using namespace qel;
using namespace qel::test;

// operator new of this test program fails at its FailAt-th call once armed.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
namespace {
std::atomic<int64_t> FailAt{0}, NewCalls{0};
}  // namespace

void* operator new(size_t Size) {
  if (FailAt.load(std::memory_order_relaxed) > 0 && NewCalls.fetch_add(1) + 1 == FailAt.load()) throw std::bad_alloc();
  if (void* p = std::malloc(Size ? Size : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](size_t Size) { return operator new(Size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
// The nothrow forms too, or a sanitizer's own would allocate what the ones
// above free (std::stable_sort's buffer does).
void* operator new(size_t Size, const std::nothrow_t&) noexcept {
  try {
    return operator new(Size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](size_t Size, const std::nothrow_t& Tag) noexcept { return operator new(Size, Tag); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

// A tile that throws, on a helper or on the calling thread: no further tile
// starts, the caller gets the exception once no tile runs, and the pool
// serves the next call.
TEST(Pool, ATileThatThrowsReachesTheCaller) {
  const TThreads forced(4);
  const auto caller = std::this_thread::get_id();
  for (const int mode : {0, 1, 2}) {  // throw on helpers, on the caller, everywhere
    std::atomic<int32_t> started{0}, running{0};
    try {
      detail::RunTiles(64, 1e12, [&](int32_t t) {
        ++started;
        const bool onCaller = std::this_thread::get_id() == caller;
        if (t >= 4 && (mode == 2 || (mode == 0) != onCaller)) throw std::runtime_error("tile " + std::to_string(t));
        ++running;
        std::this_thread::yield();
        --running;
      });
      // Every tile may have landed on the threads that do not throw.
      EXPECT_EQ(started.load(), 64) << mode;
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()).rfind("tile ", 0), 0u);
    }
    EXPECT_EQ(running.load(), 0) << mode;  // nothing runs once the call returned
  }
  // The next calls: every tile once.
  for (int round = 0; round < 3; ++round) {
    std::vector<std::atomic<int>> seen(100);
    detail::RunTiles(100, 1e12, [&](int32_t t) { ++seen[t]; });
    for (auto& s : seen) EXPECT_EQ(s.load(), 1);
  }
  // A pool call (Square's kind) gives the failure back.
  const auto outcome = detail::RunWorkerPool(3, 30, false, [](int32_t i) {
    if (i == 7) throw std::runtime_error("item");
  }, {});
  EXPECT_TRUE(outcome.Failure);
}

// operator new failing at one of its first calls inside a call on eight
// threads: the call reports it as the matrix's header says (or succeeds when
// the failure fell where it could do without), and the next call gives the
// bits of a call that never failed.
TEST(Pool, AFailedAllocationInsideACallIsReported) {
  const TThreads forced(8);
  std::mt19937_64 rng(17);
  auto a = FromRows(RandomRows(rng, 600, 600));
  for (int32_t i = 1; i <= 600; ++i) a->SetVal(i, i, a->GetVal(i, i) + 30);
  auto b = FromRows(RandomRows(rng, 800, 800));
  auto s = FromRows(RandomRows(rng, 400, 200));
  // Each job: its call (operator new armed) and what it gave (not armed).
  struct TJob {
    std::function<void()> Prepare;
    std::function<bool()> Call;
    std::function<std::vector<uint64_t>()> Result;
  };
  TMatrix m(nullptr), p(nullptr), u(nullptr), v(nullptr);
  std::vector<double> w(200);
  const TJob jobs[] = {
      {[&] { m.Assign(a.get()); }, [&] { return m.Invert(); }, [&] { return Bits(m); }},
      {[] {}, [&] { return b->Multiply(b.get(), &p); }, [&] { return Bits(p); }},
      {[&] {
         u.Assign(s.get());
         v.Resize(200, 200);
       },
       [&] { return SVDecompose(&u, &v, w); },
       [&] {
         auto bits = Bits(u);
         for (double x : w) bits.push_back(std::bit_cast<uint64_t>(x));
         return bits;
       }},
  };
  for (const TJob& job : jobs) {
    job.Prepare();
    ASSERT_TRUE(job.Call());
    const auto want = job.Result();
    for (const int64_t at : {1, 2, 3, 5, 15, 25, 35, 45, 55}) {
      job.Prepare();
      NewCalls.store(0);
      FailAt.store(at);
      bool ok = false, raised = false;
      try {
        ok = job.Call();
      } catch (const EQELMatrixError& e) {
        raised = true;
        EXPECT_NE(std::string(e.Message()).find("not enough memory"), std::string::npos) << e.Message();
      }
      FailAt.store(0);
      // Where the failure fell on something the call could do without, it
      // succeeded to the same bits.
      if (!raised) {
        EXPECT_TRUE(ok) << at;
        EXPECT_EQ(job.Result(), want) << at;
      }
      job.Prepare();
      ASSERT_TRUE(job.Call());
      EXPECT_EQ(job.Result(), want) << at;
    }
  }
}

// Helpers run a call's tiles only on the processors its caller may use,
// whatever the process's other threads may use.
TEST(Pool, HelpersRunWhereTheCallerMay) {
  const TThreads forced(4);
  cpu_set_t all;
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  std::vector<int> cpus;
  for (int c = 0; c < CPU_SETSIZE; ++c)
    if (CPU_ISSET(c, &all)) cpus.push_back(c);
  for (const size_t count : {size_t{1}, size_t{2}}) {
    if (cpus.size() < count + 1) continue;
    // The last allowed processors, not the first: the main thread's mask
    // is all of them.
    cpu_set_t mine;
    CPU_ZERO(&mine);
    for (size_t i = 0; i < count; ++i) CPU_SET(cpus[cpus.size() - 1 - i], &mine);
    std::mutex lock;
    std::vector<cpu_set_t> seen;
    std::thread([&] {
      ASSERT_EQ(sched_setaffinity(0, sizeof mine, &mine), 0);
      for (int round = 0; round < 3; ++round)
        detail::RunTiles(16, 1e12, [&](int32_t) {
          cpu_set_t here;
          ASSERT_EQ(sched_getaffinity(0, sizeof here, &here), 0);
          const std::lock_guard hold(lock);
          seen.push_back(here);
        });
    }).join();
    ASSERT_EQ(seen.size(), 48u);
    for (const cpu_set_t& here : seen) EXPECT_TRUE(CPU_EQUAL(&here, &mine)) << count;
  }
}

// fork while another thread is inside calls: every child runs tiled and
// small calls to the right bits, with the application's count as it was.
TEST(Pool, ForkWhileAnotherThreadIsInsideACall) {
  if (ThreadSanitizer) GTEST_SKIP() << "the thread sanitizer starts no threads after a fork";
  openblas_set_num_threads(3);
  const TThreads forced(4);
  std::mt19937_64 rng(3);
  auto a = FromRows(RandomRows(rng, 300, 300));
  auto small = FromRows(RandomRows(rng, 20, 20));
  TMatrix p(nullptr), q(nullptr);
  ASSERT_TRUE(a->Multiply(a.get(), &p));
  ASSERT_TRUE(small->Multiply(small.get(), &q));
  const auto want = Bits(p), wantSmall = Bits(q);
  std::atomic<bool> stop{false};
  std::thread busy([&] {
    auto b = FromRows(RandomRows(rng, 500, 500));
    TMatrix r(nullptr);
    while (!stop.load()) {
      ASSERT_TRUE(b->Multiply(b.get(), &r));
      TMatrix inv(nullptr);
      inv.Assign(b.get());
      inv.Invert();
    }
  });
  int failed = 0;
  for (int i = 0; i < 100; ++i) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // A child that hangs keeps waitpid below waiting: ctest's timeout
      // then fails the test.
      TMatrix c(nullptr), d(nullptr);
      const bool ok = a->Multiply(a.get(), &c) && small->Multiply(small.get(), &d) && Bits(c) == want &&
                      Bits(d) == wantSmall && openblas_get_num_threads() == 3;
      _exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    failed += !(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  stop.store(true);
  busy.join();
  EXPECT_EQ(failed, 0);
  EXPECT_EQ(openblas_get_num_threads(), 3);
}

// fork from the progress callback, at points of each routine: the child
// finishes the call with the bits the call gives alone (it has none of the
// parent's helpers), its count of routines that keep helpers awake back at
// 0 afterwards, and computes on fresh helpers; the parent's call gives
// those bits too.
TEST(Pool, ForkInsideAProgressCallback) {
  if (ThreadSanitizer) GTEST_SKIP() << "the thread sanitizer starts no threads after a fork";
  const TThreads forced(4);
  TRestore<FeedBackProcType> keepFeedback(MathFeedBackProc, nullptr);
  TProgressRoutines routines;
  std::mt19937_64 rng(91);
  const auto b = FromRows(RandomRows(rng, 300, 300));
  TMatrix p(nullptr);
  ASSERT_TRUE(b->Multiply(b.get(), &p));
  const auto wantP = Bits(p);
  const pid_t parent = getpid();
  for (const TProgressRoutine& r : routines.All) {
    MathFeedBackProc = nullptr;
    ASSERT_TRUE(r.Call()) << r.Name;
    const auto want = r.Result();
    for (const int at : r.At) {
      int calls = 0;
      pid_t child = -1;
      MathFeedBackProc = [&](double) {
        if (++calls == at) {
          std::fflush(nullptr);
          child = fork();
        }
      };
      const bool ok = r.Call();
      if (getpid() != parent) {
        TMatrix q(nullptr);
        // The routines open in the parent are no longer open in the child.
        if (detail::PoolHelpers().Routines != 0) _exit(3);
        _exit(!ok || r.Result() != want ? 1 : !b->Multiply(b.get(), &q) || Bits(q) != wantP ? 2 : 0);
      }
      ASSERT_GT(child, 0) << r.Name << " " << at;
      int status = -1;
      ASSERT_EQ(waitpid(child, &status, 0), child);
      EXPECT_TRUE(ExitedWith(status, 0)) << r.Name << ", fork at " << at << ": " << Describe(status);
      EXPECT_TRUE(ok) << r.Name << " " << at;
      EXPECT_EQ(r.Result(), want) << r.Name << " " << at;
      EXPECT_EQ(detail::PoolHelpers().Routines, 0) << r.Name << " " << at;
    }
  }
}

// Every tile computes in the caller's floating-point environment, on every
// thread, whatever the environment the helpers were made in: a product
// gives the same bits on one thread and on four in each rounding mode and
// with denormals flushed (each differs from the default's).
TEST(Pool, TilesComputeInTheCallersFloatingPointEnvironment) {
  struct TEnvironment {
    const char* Name;
    int Round;
    unsigned Flush;  // MXCSR's FTZ and DAZ
  };
  const TEnvironment environments[] = {{"upward", FE_UPWARD, 0},
                                       {"downward", FE_DOWNWARD, 0},
                                       {"toward zero", FE_TOWARDZERO, 0},
                                       {"FTZ and DAZ", FE_TONEAREST, 0x8040}};
  const auto control = [] { return _mm_getcsr() & ~0x3fu; };
  // The environment of each of four tiles, on four threads (work the own
  // loops would do: no buffer of the BLAS copy for the helpers).
  const auto environmentsOfTiles = [] {
    std::mutex lock;
    std::condition_variable all;
    int started = 0;
    std::vector<std::pair<int, unsigned>> seen;
    detail::RunTiles(4, 1e6, [&](int32_t) {
      std::unique_lock hold(lock);
      seen.emplace_back(fegetround(), _mm_getcsr() & ~0x3fu);
      if (++started == 4) all.notify_all();
      all.wait(hold, [&] { return started == 4; });
    });
    return seen;
  };
  const TThreads forced(4);
  std::mt19937_64 rng(92);
  auto a = FromRows(RandomRows(rng, 600, 600));
  auto tiny = FromRows(RandomRows(rng, 600, 600));
  // Its products lie below the normal range.
  for (int32_t c = 1; c <= 600; ++c)
    for (int32_t r = 1; r <= 600; ++r) tiny->SetVal(c, r, tiny->GetVal(c, r) * 1e-160);
  const auto product = [](TMatrix& X, int32_t Threads) {
    detail::ForceThreads(Threads);
    TMatrix p(nullptr);
    EXPECT_TRUE(X.Multiply(&X, &p));
    detail::ForceThreads(4);
    return Bits(p);
  };
  const auto plain = product(*a, 4), plainTiny = product(*tiny, 4);
  const std::vector<std::pair<int, unsigned>> defaults(4, {fegetround(), control()});
  ASSERT_EQ(environmentsOfTiles(), defaults);  // the helpers are made here
  const unsigned csr = _mm_getcsr();
  for (const TEnvironment& e : environments) {
    fesetround(e.Round);
    _mm_setcsr(_mm_getcsr() | e.Flush);
    const std::vector<std::pair<int, unsigned>> want(4, {e.Round, control()});
    const auto tiles = environmentsOfTiles();
    TMatrix& x = e.Flush ? *tiny : *a;
    const auto one = product(x, 1), four = product(x, 4);
    fesetround(FE_TONEAREST);
    _mm_setcsr(csr);
    EXPECT_EQ(tiles, want) << e.Name;
    EXPECT_EQ(four, one) << e.Name;
    EXPECT_NE(one, e.Flush ? plainTiny : plain) << e.Name;
  }
  EXPECT_EQ(environmentsOfTiles(), defaults);
  EXPECT_EQ(product(*a, 4), plain);
}

// Helpers block every asynchronous signal, whichever thread made them: a
// signal sent to the process while the application's threads block it
// stays for sigwait, and no handler runs on a helper.
TEST(Pool, HelpersBlockAsynchronousSignals) {
  if (ThreadSanitizer) GTEST_SKIP() << "the thread sanitizer starts no threads after a fork";
  const int status = InChild([] {
    static std::atomic<int> handled{0};
    struct sigaction action{};
    action.sa_handler = [](int) { handled.fetch_add(1); };
    sigaction(SIGUSR1, &action, nullptr);
    const TThreads forced(4);
    // Every tile on its own thread (the helpers start here, from a thread
    // that blocks nothing), each records its mask.
    std::mutex lock;
    std::condition_variable all;
    int started = 0;
    bool blocked = true;
    const pthread_t caller = pthread_self();
    detail::RunTiles(4, 1e6, [&](int32_t) {
      sigset_t mask;
      pthread_sigmask(SIG_BLOCK, nullptr, &mask);
      std::unique_lock hold(lock);
      if (!pthread_equal(pthread_self(), caller))
        for (const int s : {SIGUSR1, SIGALRM, SIGINT, SIGTERM, SIGCHLD, SIGPIPE, SIGHUP})
          blocked = blocked && sigismember(&mask, s) == 1;
      for (const int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL})
        if (sigismember(&mask, fault) == 1) blocked = false;
      if (++started == 4) all.notify_all();
      all.wait(hold, [&] { return started == 4; });
    });
    if (!blocked) return 1;
    sigset_t usr1;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &usr1, nullptr);
    kill(getpid(), SIGUSR1);
    int got = 0;
    if (sigwait(&usr1, &got) != 0 || got != SIGUSR1) return 2;
    return handled.load() == 0 ? 0 : 3;
  });
  EXPECT_TRUE(ExitedWith(status, 0)) << Describe(status);
}

namespace {

// Callers threads at once, each a call of two tiles that wait for every
// other tile (so that each call has a helper at the same moment); the
// pool's helpers once they have all returned and the helpers told to end
// have ended.
detail::TPoolHelpers AfterABurst(int Callers) {
  const TThreads forced(2);
  std::mutex lock;
  std::condition_variable all;
  int started = 0;
  std::vector<std::thread> callers;
  for (int i = 0; i < Callers; ++i)
    callers.emplace_back([&] {
      detail::RunTiles(2, 1e6, [&](int32_t) {
        std::unique_lock hold(lock);
        if (++started == 2 * Callers) all.notify_all();
        all.wait(hold, [&] { return started == 2 * Callers; });
      });
    });
  for (std::thread& t : callers) t.join();
  const detail::TPoolHelpers now = detail::PoolHelpers();
  EXPECT_EQ(now.Serving + now.Given, 0);
  return detail::SettledPoolHelpers();
}

}  // namespace

namespace {
int64_t MachineClock = 0;  // the coarse clock the decision reads, in nanoseconds
int32_t OtherWork = 0;     // threads of other work running now
// The machine's count as the kernel gives it: the other work, the reader
// and the pool's helpers that wait awake.
int32_t RunnableThreads() { return OtherWork + 1 + detail::LingeringHelperCount(); }
int64_t ReadMachineClock() { return MachineClock; }
}  // namespace

// The threads a call takes follow the other work the machine runs: one when
// other work fills every processor, every one it may use when none runs.
// Helpers that wait awake for a routine's next call are not other work,
// counted as the count is read: those that began waiting after it was read
// never make a full machine look idle (they made calls beside other work on
// every processor take a helper for each).
TEST(Pool, TheThreadsOfACallFollowTheOtherWorkOfTheMachine) {
  if (ThreadSanitizer) GTEST_SKIP() << "the thread sanitizer starts no threads after a fork";
  // In a child, whose pool has no helpers yet: those of the call below are
  // then all its helpers.
  const int status = InChild([] {
    const int32_t online = static_cast<int32_t>(std::max(sysconf(_SC_NPROCESSORS_ONLN), 1L));
    const int32_t all = std::min(detail::ThreadLimit(), 10);  // a call of 1e7 flops: at most 10
    const double flops = 1e7;
    detail::SetMachineReading(RunnableThreads, ReadMachineClock);
    detail::SetLingerLimit(int64_t{3600} * 1000000);  // the helpers below wait awake until the routine ends
    MachineClock = 0;
    OtherWork = online;  // a busy process on every processor
    if (detail::ThreadsForWork(flops) != 1) return 20 + detail::ThreadsForWork(flops);
    const detail::TKeepHelpersAwake routine;
    {
      // A call on 8 threads (each tile waits for all of them): its helpers
      // then wait awake for the routine's next call (those kept: at most
      // two for each processor the process may use).
      const TThreads forced(8);
      std::mutex lock;
      std::condition_variable all8;
      int started = 0;
      detail::RunTiles(8, 1e12, [&](int32_t) {
        std::unique_lock hold(lock);
        if (++started == 8) all8.notify_all();
        all8.wait(hold, [&] { return started == 8; });
      });
    }
    const int32_t kept = detail::SettledPoolHelpers().Living;
    if (kept < 2) return 10;
    while (detail::LingeringHelperCount() != kept) sched_yield();
    // The count read before the helpers began to wait, and one read while
    // they wait.
    if (detail::ThreadsForWork(flops) != 1) return 30 + detail::ThreadsForWork(flops);
    MachineClock += 2000000;
    if (detail::ThreadsForWork(flops) != 1) return 40 + detail::ThreadsForWork(flops);
    // A quiet machine, then two processors left to the call; work enough
    // for threads beside other work.
    OtherWork = 0;
    MachineClock += 2000000;
    if (detail::ThreadsForWork(flops) != all) return 50 + detail::ThreadsForWork(flops);
    OtherWork = std::max(online - 2, 0);
    MachineClock += 2000000;
    if (detail::ThreadsForWork(flops) != std::min(2, all)) return 60 + detail::ThreadsForWork(flops);
    if (detail::ThreadsForWork(1e9) != std::min(10, all)) return 70 + detail::ThreadsForWork(1e9);
    return 0;
  });
  if (ExitedWith(status, 10)) GTEST_SKIP() << "fewer than two idle helpers may stay (a limit of the user's threads)";
  EXPECT_TRUE(ExitedWith(status, 0)) << Describe(status);
}

// Threads that count as other work yet leave their processors to whoever
// comes (threads that spin, yielding, as OpenBLAS's do after its calls):
// a call offers one helper more than the count allows, on trial, and one
// that comes is offered to the next calls too.
TEST(Pool, AHelperOnTrialThatComesIsOfferedAgain) {
  if (detail::ThreadLimit() < 2) GTEST_SKIP() << "a single processor leaves no helper to try";
  detail::SetMachineReading(RunnableThreads, ReadMachineClock);
  struct TRestoreMachine {
    ~TRestoreMachine() { detail::SetMachineReading(nullptr, nullptr); }
  } restore;
  MachineClock += 2000000;
  OtherWork = static_cast<int32_t>(std::max(sysconf(_SC_NPROCESSORS_ONLN), 1L));
  const double flops = 1e7;
  ASSERT_EQ(detail::ThreadsForWork(flops), 1);
  // Two tiles; a helper given to the call runs one of them (each waits for
  // the other then), or the caller runs both.  On the own loops: a helper
  // that found no buffer of the BLAS copy would leave its tile to the caller.
  const detail::TArithmetic own(1.0);
  std::mutex lock;
  std::condition_variable changed;
  int started = 0;
  detail::Tiling() = {};
  detail::RunTiles(2, flops, [&](int32_t) {
    const bool helped = detail::PoolHelpers().Given > 0;
    std::unique_lock hold(lock);
    ++started;
    changed.notify_all();
    if (helped) changed.wait(hold, [&] { return started == 2; });
  });
  EXPECT_EQ(detail::Tiling(), (detail::TTiling{1, 2, 2}));
  EXPECT_EQ(detail::ThreadsForWork(flops), 2);
}

namespace {
// Helpers offered a call wait here before they enter it until let go.
std::mutex ArrivalLock;
std::condition_variable ArrivalChanged;
int Arrived = 0, Departed = 0;
bool LetGo = false;
void HoldHelperBack() {
  std::unique_lock hold(ArrivalLock);
  ++Arrived;
  ArrivalChanged.notify_all();
  ArrivalChanged.wait(hold, [] { return LetGo; });
  ++Departed;
  ArrivalChanged.notify_all();
}
}  // namespace

// A helper that has not come (its processor held by other work) is no
// reason to wait: the caller takes its tiles and returns, and the helper is
// not offered the next calls beyond the count.  Coming late, it finds its
// offer withdrawn, touches nothing of the call and serves the next one.
TEST(Pool, TheCallerTakesTheTilesOfAHelperThatHasNotCome) {
  if (detail::ThreadLimit() < 2) GTEST_SKIP() << "a single processor leaves no helper to try";
  Arrived = Departed = 0;
  LetGo = false;
  detail::SetMachineReading(RunnableThreads, ReadMachineClock);
  detail::SetHelperArrivalHook(HoldHelperBack);
  struct TRestore {
    ~TRestore() {
      {
        const std::lock_guard hold(ArrivalLock);
        LetGo = true;
        ArrivalChanged.notify_all();
      }
      detail::SetHelperArrivalHook(nullptr);
      detail::SetMachineReading(nullptr, nullptr);
    }
  } restore;
  MachineClock += 2000000;
  OtherWork = static_cast<int32_t>(std::max(sysconf(_SC_NPROCESSORS_ONLN), 1L));
  const double flops = 1e7;
  ASSERT_EQ(detail::ThreadsForWork(flops), 1);
  // One helper on trial is offered the call of four tiles; held back, it
  // leaves them all to the caller.
  const std::thread::id caller = std::this_thread::get_id();
  std::vector<std::thread::id> ranOn(4);
  detail::Tiling() = {};
  detail::RunTiles(4, flops, [&](int32_t t) { ranOn[t] = std::this_thread::get_id(); });
  EXPECT_EQ(detail::Tiling(), (detail::TTiling{1, 4, 2}));
  EXPECT_EQ(ranOn, std::vector<std::thread::id>(4, caller));
  EXPECT_EQ(detail::ThreadsForWork(flops), 1);
  // Let go (if it woke before its offer was withdrawn), the helper finds
  // the call gone and is idle again; the next call has its helper.
  {
    std::unique_lock hold(ArrivalLock);
    LetGo = true;
    ArrivalChanged.notify_all();
    ArrivalChanged.wait(hold, [&] { return Departed == Arrived; });
  }
  const detail::TPoolHelpers settled = detail::SettledPoolHelpers();
  EXPECT_EQ(settled.Serving, 0);
  EXPECT_EQ(settled.Living, settled.Idle);
  const TThreads forced(2);
  std::mutex lock;
  std::condition_variable changed;
  int started = 0;
  detail::RunTiles(2, flops, [&](int32_t t) {
    std::unique_lock hold(lock);
    ++started;
    changed.notify_all();
    changed.wait(hold, [&] { return started == 2; });
    ranOn[t] = std::this_thread::get_id();
  });
  EXPECT_NE(ranOn[0], ranOn[1]);
}

// A helper counts as serving a call while it runs the call's tile and no
// longer once the call has returned, whichever way: the count the
// cancellation tests read at once to know that no helper is left in a call
// whose caller is gone.
TEST(Pool, AHelperServesACallUntilItReturns) {
  const TThreads forced(2);
  for (const bool throws : {false, true}) {
    std::mutex lock;
    std::condition_variable changed;
    int started = 0;
    bool read = false;
    detail::TPoolHelpers during;
    try {
      // Both tiles at once, each on its own thread, until the count is read.
      detail::RunTiles(2, 1e12, [&](int32_t t) {
        std::unique_lock hold(lock);
        ++started;
        changed.notify_all();
        changed.wait(hold, [&] { return started == 2; });
        if (t == 0) {
          during = detail::PoolHelpers();
          read = true;
          changed.notify_all();
        }
        changed.wait(hold, [&] { return read; });
        if (throws) throw std::runtime_error("a tile's failure");
      });
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(during.Serving, 1) << throws;
    EXPECT_EQ(during.Given, 1) << throws;
    EXPECT_EQ(during.Living, during.Idle + during.Given + during.Ending) << throws;
    const detail::TPoolHelpers after = detail::PoolHelpers();
    EXPECT_EQ(after.Serving, 0) << throws;
    EXPECT_EQ(after.Given, 0) << throws;
    EXPECT_EQ(after.Living, after.Idle + after.Ending) << throws;
  }
}

// A burst of callers, each with a helper in its call at the same moment:
// once they have returned, every helper is idle and at most IdleHelpers()
// are left; the next calls find helpers as before.
TEST(Pool, ABurstOfCallersLeavesABoundedPool) {
  const detail::TPoolHelpers after = AfterABurst(64);
  EXPECT_EQ(after.Living, after.Idle);
  EXPECT_LE(after.Idle, detail::IdleHelpers());
  const TThreads forced(2);
  detail::Tiling() = {};
  std::vector<std::atomic<int>> seen(100);
  detail::RunTiles(100, 1e12, [&](int32_t t) { ++seen[t]; });
  for (auto& s : seen) EXPECT_EQ(s.load(), 1);
  EXPECT_EQ(detail::Tiling(), (detail::TTiling{1, 100, 2}));
}

// A burst of 32 callers in a process allowed two processors (the machine
// pretending to have 8): at most two idle helpers per allowed processor
// stay.
TEST(Pool, IdleHelpersFollowTheProcessorsTheProcessMayUse) {
  if (ThreadSanitizer) GTEST_SKIP() << "the thread sanitizer starts no threads after a fork";
  const int status = InChild([] {
    cpu_set_t all, two;
    if (sched_getaffinity(0, sizeof all, &all) != 0) return 10;
    CPU_ZERO(&two);
    for (int c = 0, n = 0; c < CPU_SETSIZE && n < 2; ++c)
      if (CPU_ISSET(c, &all)) CPU_SET(c, &two), ++n;
    if (sched_setaffinity(0, sizeof two, &two) != 0) return 11;
    detail::SetProcessorCount(8);
    const detail::TPoolHelpers after = AfterABurst(32);
    if (after.Living != after.Idle) return 12;
    return after.Idle <= 2 * CPU_COUNT(&two) ? 0 : 20 + after.Idle;
  });
  EXPECT_TRUE(ExitedWith(status, 0)) << Describe(status);
}

namespace {
int TasksOfProcess() {
  int n = 0;
  for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}
}  // namespace

// Under a limit of the user's threads (RLIMIT_NPROC, as a user with no
// other process), helpers that fall idle leave the application at least
// half the room: after a call on twelve threads it can still start seven
// threads of its own under a limit of 16 (the eleven idle helpers left it
// four).  A call that wants more threads than the limit allows runs on
// fewer, every tile once.
TEST(Pool, IdleHelpersLeaveTheApplicationRoomUnderAThreadLimit) {
  if (ThreadSanitizer) GTEST_SKIP() << "the thread sanitizer starts no threads after a fork";
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run as a user of its own";
  const int status = InChild([] {
    const auto uid = static_cast<uid_t>(61000 + getpid() % 4000);  // no process runs as it
    if (setgroups(0, nullptr) != 0 || setgid(uid) != 0 || setuid(uid) != 0) return 10;
    constexpr rlim_t Limit = 16;
    const rlimit limit{Limit, Limit};
    if (setrlimit(RLIMIT_NPROC, &limit) != 0) return 11;
    detail::SetProcessorCount(8);
    {
      const TThreads forced(12);
      std::mutex lock;
      std::condition_variable all;
      int started = 0;
      detail::Tiling() = {};
      detail::RunTiles(12, 1e12, [&](int32_t) {
        std::unique_lock hold(lock);
        if (++started == 12) all.notify_all();
        all.wait(hold, [&] { return started == 12; });
      });
      if (detail::Tiling().Threads != 12) return 30 + detail::Tiling().Threads;
    }
    // Helpers beyond those kept end on their own: wait until they have
    // counted themselves out, then until their threads are gone.
    const int32_t living = detail::SettledPoolHelpers().Living;
    while (TasksOfProcess() != 1 + living) sched_yield();
    std::atomic<bool> release{false};
    std::vector<pthread_t> own;
    for (int i = 0; i < 7; ++i) {
      pthread_t t;
      if (pthread_create(&t, nullptr, [](void* Release) -> void* {
            while (!static_cast<std::atomic<bool>*>(Release)->load()) sched_yield();
            return nullptr;
          }, &release) != 0)
        break;
      own.push_back(t);
    }
    release = true;
    for (const pthread_t t : own) pthread_join(t, nullptr);
    if (own.size() != 7) return 20 + static_cast<int>(own.size());
    const TThreads forced(40);
    std::vector<std::atomic<int>> seen(40);
    detail::RunTiles(40, 1e12, [&](int32_t t) { ++seen[t]; });
    for (auto& x : seen)
      if (x.load() != 1) return 13;
    return 0;
  });
  // Root without the right to change its user (a container that keeps it
  // from root): nothing to try here.
  if (ExitedWith(status, 10)) GTEST_SKIP() << "this root may not become another user";
  EXPECT_TRUE(ExitedWith(status, 0)) << Describe(status);
}

// Fork handlers an application registers at its start, before its first
// call of the library: the usual pattern (prepare takes the lock of the
// application's model, under which another thread computes; parent and
// child release it) with each handler calling the library itself.  fork
// returns in time and every call, in the handlers, the parent and the
// child, gives the bits of a call made alone.  (The pool registered its
// own handlers at its first use, after the application's: its prepare
// handler held the pool's lock while the application's called Invert.)
TEST(Pool, TheApplicationsForkHandlersMayCallTheLibrary) {
  if (ThreadSanitizer) GTEST_SKIP() << "the thread sanitizer starts no threads after a fork";
  const int status = InChild([] {
    static std::mutex model;
    static std::atomic<int> wrong{0};
    static std::unique_ptr<TMatrix> a;
    static std::vector<uint64_t> want;
    static const auto check = [] {
      TMatrix m(nullptr);
      m.Assign(a.get());
      if (!m.Invert() || Bits(m) != want) wrong.fetch_add(1);
    };
    pthread_atfork([] { check(); model.lock(); }, [] { model.unlock(); check(); },
                   [] { model.unlock(); check(); });
    // The process's first call of the library comes after.
    const TThreads forced(4);
    std::mt19937_64 rng(96);
    a = FromRows(RandomRows(rng, 800, 800));
    for (int32_t i = 1; i <= 800; ++i) a->SetVal(i, i, a->GetVal(i, i) + 40);
    {
      TMatrix m(nullptr);
      m.Assign(a.get());
      if (!m.Invert()) return 10;
      want = Bits(m);
    }
    std::atomic<bool> stop{false};
    std::thread worker([&] {
      while (!stop.load()) {
        const std::lock_guard hold(model);
        check();
      }
    });
    int failed = 0;
    for (int i = 0; i < 2; ++i) {
      std::fflush(nullptr);
      const pid_t child = fork();
      if (child == 0) {
        check();
        _exit(wrong.load() == 0 ? 0 : 1);
      }
      int status = -1;
      failed += child < 0 || waitpid(child, &status, 0) != child || !ExitedWith(status, 0);
    }
    stop = true;
    worker.join();
    return failed == 0 && wrong.load() == 0 ? 0 : 11;
  });
  EXPECT_TRUE(ExitedWith(status, 0)) << Describe(status);
}

// A watch opened while another routine clears an abort at its entry (the
// clear half done) never reports that abort after the clear; one opened
// before the clear reports it.
TEST(Pool, AClearedAbortReachesOnlyTheWatchesItWasPendingFor) {
  TRestore<std::atomic<bool>> keepAbort(AbortMathProc, false);
  static std::atomic<int> phase{0};
  detail::SetAbortClearHook([] {
    phase = 1;
    while (phase.load() != 2) std::this_thread::yield();
  });
  AbortMathProc = true;
  bool before = false, during = true, clearerAborted = true;
  {
    const detail::TCallWatch earlier;
    std::thread clearer([&] {
      const detail::TCallWatch watch(true);
      phase = 3;
      clearerAborted = detail::Aborted();
    });
    while (phase.load() != 1) std::this_thread::yield();
    std::thread opened([&] {
      const detail::TCallWatch watch;
      phase = 2;
      while (phase.load() != 3) std::this_thread::yield();
      during = detail::Aborted();
    });
    clearer.join();
    opened.join();
    before = detail::Aborted();
  }
  detail::SetAbortClearHook(nullptr);
  phase = 0;
  EXPECT_FALSE(AbortMathProc.load());
  EXPECT_FALSE(clearerAborted);
  EXPECT_FALSE(during);
  EXPECT_TRUE(before);
}

// A caller that leaves its background tiles without waiting (an exception
// or an abort of its own) starts none of those not begun (on one thread
// none runs at all), and those that ran have ended when it has left.
TEST(Pool, BackgroundTilesLeftUnwaitedStopAtOnce) {
  for (const int32_t threads : {1, 4}) {
    const TThreads forced(threads);
    std::atomic<int> started{0}, running{0};
    try {
      const detail::TTilesInBackground background(64, 1e12, [&](int32_t) {
        ++started;
        ++running;
        std::this_thread::yield();
        --running;
      });
      throw std::runtime_error("the caller's own failure");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(running.load(), 0) << threads;
    if (threads == 1) {
      EXPECT_EQ(started.load(), 0);
    }
  }
}
