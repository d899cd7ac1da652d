// The library's pool under what applications do: a tile that throws, an
// allocation that fails inside a call, a pinned caller, fork while another
// thread is inside a call.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <bit>
#include <cstdlib>
#include <mutex>
#include <new>
#include <random>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include <cblas.h>

#include "qel/numerics/Qel_matrix.h"
#include "qel/numerics/detail/Blas.h"
#include "qel/numerics/detail/Threads.h"
#include "qel/numerics/tests/MatrixTestUtil.h"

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
