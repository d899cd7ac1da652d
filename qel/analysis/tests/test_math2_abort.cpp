// AbortMathProc set while routines run on other threads reaches every one
// of them, also when a routine that clears it at its entry starts meanwhile.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "qel/analysis/Qel_datatable.h"
#include "qel/analysis/Qel_math2_eigen.h"
#include "qel/analysis/tests/DataTableTestUtil.h"
#include "qel/numerics/Qel_matrix.h"
#include "qel/numerics/tests/MatrixTestUtil.h"
#include "qel/platform/tests/Guards.h"

using namespace qel;
using namespace qel::test;

namespace {
thread_local bool Worker = false;
}  // namespace

// A routine runs on another thread and is held in its progress callback
// while this thread sets AbortMathProc and calls a routine that clears it at
// its entry (which then computes as usual): the held routine, let go, stops
// as aborted (Invert keeps the matrix, SVDecompose gives false).
TEST(Math2Abort, AnAbortReachesRoutinesRunningWhenAClearingRoutineStarts) {
  TRestore<FeedBackProcType> keepFeedback(MathFeedBackProc, nullptr);
  TRestore<std::atomic<bool>> keepAbort(AbortMathProc, false);
  std::mt19937_64 rng(70);
  const auto a = FromRows(RandomRows(rng, 300, 300)), s = FromRows(RandomRows(rng, 200, 150));
  const auto data = FromRows(RandomRows(rng, 40, 5));
  const auto table = TableFromRows(ToRows(*data));
  TMatrix sym(nullptr);
  ASSERT_TRUE(data->Square(&sym, 1.0, 1));
  struct TClearing {
    std::string Name;
    std::function<bool()> Call;
  };
  TMatrix cov(nullptr), eig(nullptr);
  cov.Resize(5, 5);
  const TClearing clearing[] = {
      {"CalcCovar", [&] { return CalcCovar(data.get(), &cov, 1, 5, 1, 40, 1); }},
      {"CalcEigVec",
       [&] {
         eig.Assign(&sym);
         return CalcEigVec(&eig);
       }},
      {"TDataTable::CalcCovar", [&] { return table->CalcCovar(&cov, 1, 5, 1, 40, 1); }},
  };
  TMatrix m(nullptr), u(nullptr), v(nullptr);
  std::vector<double> w(150);
  struct TRunning {
    std::string Name;
    std::function<bool()> Call;
    std::function<bool()> Unchanged;
  };
  const TRunning running[] = {
      {"Invert 300",
       [&] {
         m.Assign(a.get());
         return m.Invert();
       },
       [&] { return Bits(m) == Bits(*a); }},
      {"SVDecompose 200 x 150",
       [&] {
         u.Assign(s.get());
         v.Resize(150, 150);
         return SVDecompose(&u, &v, w);
       },
       [] { return true; }},
  };
  for (const TRunning& r : running)
    for (const TClearing& c : clearing) {
      std::mutex lock;
      std::condition_variable changed;
      bool held = false, letGo = false;
      int calls = 0;
      MathFeedBackProc = [&](double) {
        if (!Worker || ++calls != 50) return;
        std::unique_lock hold(lock);
        held = true;
        changed.notify_all();
        changed.wait(hold, [&] { return letGo; });
      };
      bool ok = true;
      std::thread t([&] {
        Worker = true;
        ok = r.Call();
      });
      {
        std::unique_lock hold(lock);
        changed.wait(hold, [&] { return held; });
      }
      AbortMathProc = true;
      EXPECT_TRUE(c.Call()) << c.Name;
      EXPECT_FALSE(AbortMathProc.load()) << c.Name;
      {
        const std::lock_guard hold(lock);
        letGo = true;
      }
      changed.notify_all();
      t.join();
      EXPECT_FALSE(ok) << r.Name << " with " << c.Name;
      EXPECT_TRUE(r.Unchanged()) << r.Name << " with " << c.Name;
      // A routine started after the clearing computes on.
      MathFeedBackProc = nullptr;
      EXPECT_TRUE(r.Call()) << r.Name << " after " << c.Name;
    }
}
