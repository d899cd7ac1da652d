// Application code the library calls in the middle of its work (the
// progress callback): a callback that throws, a call made inside one, and
// several threads reporting progress at once.
#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <functional>
#include <new>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "qel/numerics/Qel_matrix.h"
#include "qel/numerics/Qel_vector.h"
#include "qel/numerics/detail/Threads.h"
#include "qel/numerics/tests/MatrixTestUtil.h"
#include "qel/platform/tests/Guards.h"

using namespace qel;
using namespace qel::test;

namespace {

// What a callback throws to cancel a call.
struct TCancel {};

std::unique_ptr<TMatrix> Random(int Rows, int Cols, unsigned Seed) {
  std::mt19937_64 rng(Seed);
  return FromRows(RandomRows(rng, Rows, Cols));
}

// The calling thread is in no tile and under no routine's decisions.
void ExpectCleanThread(const std::string& Where) {
  EXPECT_TRUE(detail::CallContext() == detail::TCallContext{}) << Where;
}

// A routine run through its progress callback: the call, and its result's
// bits.
struct TRoutine {
  std::string Name;
  std::function<bool()> Call;
  std::function<std::vector<uint64_t>()> Result;
};

}  // namespace

// A callback that throws at its k-th call, in the factorisation (calls 1 to
// n) or in the inverse (n + 1 to 2n): the exception reaches the caller, the
// matrix keeps its values, and the next Invert gives the same bits on as
// many threads as before.
TEST(Callbacks, ACallbackThatThrowsInsideInvertLeavesEverythingFit) {
  const TThreads forced(4);
  TRestore<FeedBackProcType> keepFeedback(MathFeedBackProc, nullptr);
  TRestore<std::atomic<bool>> keepAbort(AbortMathProc, false);
  auto a = Random(500, 500, 86);
  TMatrix m(nullptr);
  m.Assign(a.get());
  ASSERT_TRUE(m.Invert());
  const auto want = Bits(m);
  detail::Tiling() = {};
  m.Assign(a.get());
  ASSERT_TRUE(m.Invert());
  const detail::TTiling tiling = detail::Tiling();
  ASSERT_GT(tiling.Threads, tiling.Calls);  // several threads
  for (const int k : {1, 320, 500, 501, 502, 700, 900, 1000}) {
    int calls = 0;
    MathFeedBackProc = [&](double) {
      if (++calls == k) throw TCancel{};
    };
    m.Assign(a.get());
    EXPECT_THROW(m.Invert(), TCancel) << k;
    EXPECT_EQ(Bits(m), Bits(*a)) << k;
    ExpectCleanThread("after a throw at " + std::to_string(k));
    MathFeedBackProc = nullptr;
    detail::Tiling() = {};
    ASSERT_TRUE(m.Invert()) << k;
    EXPECT_EQ(Bits(m), want) << k;
    EXPECT_EQ(detail::Tiling(), tiling) << k;
  }
}

// The same for the other routines that report progress, on the pool and on
// the calling thread, on both sides of the own loops' limit.
TEST(Callbacks, ACallbackThatThrowsInsideOtherRoutinesLeavesEverythingFit) {
  const TThreads forced(4);
  TRestore<FeedBackProcType> keepFeedback(MathFeedBackProc, nullptr);
  TRestore<std::atomic<bool>> keepAbort(AbortMathProc, false);
  auto small = Random(100, 100, 1), big = Random(300, 200, 2), wide = Random(40, 200, 3);
  TMatrix m(nullptr), u(nullptr), v(nullptr), sq(nullptr);
  std::vector<double> w(200);
  const auto svd = [&](const TMatrix* A) {
    return [&, A] {
      u.Assign(A);
      v.Resize(A->NrOfColumns(), A->NrOfColumns());
      return SVDecompose(&u, &v, std::span(w).first(static_cast<size_t>(A->NrOfColumns())));
    };
  };
  const auto square = [&](int32_t Threads) { return [&, Threads] { return wide->Square(&sq, 2.0, Threads); }; };
  const auto svdBits = [&] {
    auto bits = Bits(u);
    for (double x : w) bits.push_back(std::bit_cast<uint64_t>(x));
    return bits;
  };
  const std::vector<std::pair<TRoutine, std::vector<int>>> table = {
      {{"Invert 100", [&] { m.Assign(small.get()); return m.Invert(); }, [&] { return Bits(m); }}, {1, 60, 101, 150}},
      {{"SVDecompose 100 x 100", svd(small.get()), svdBits}, {1, 150, 399}},
      {{"SVDecompose 300 x 200", svd(big.get()), svdBits}, {1, 250, 700}},
      {{"Square on one thread", square(1), [&] { return Bits(sq); }}, {1, 100}},
      {{"Square on the pool", square(4), [&] { return Bits(sq); }}, {1}},
  };
  for (const auto& [routine, ks] : table) {
    ASSERT_TRUE(routine.Call()) << routine.Name;
    const auto want = routine.Result();
    for (const int k : ks) {
      int calls = 0;
      MathFeedBackProc = [&](double) {
        if (++calls == k) throw TCancel{};
      };
      EXPECT_THROW(routine.Call(), TCancel) << routine.Name << " " << k;
      ExpectCleanThread(routine.Name);
      MathFeedBackProc = nullptr;
      ASSERT_TRUE(routine.Call()) << routine.Name << " " << k;
      EXPECT_EQ(routine.Result(), want) << routine.Name << " " << k;
    }
  }
}

// The application's own exceptions out of its callbacks and events reach
// the caller as they were thrown, also those whose types the library takes
// for a lack of memory: never the unit's memory error.
TEST(Callbacks, TheApplicationsExceptionsPassAsTheyWereThrown) {
  struct TTooLong : std::length_error {
    TTooLong() : std::length_error("the application's") {}
    int Mark = 17;
  };
  struct TNoRoom : std::bad_alloc {
    int Mark = 23;
  };
  TRestore<FeedBackProcType> keepFeedback(MathFeedBackProc, nullptr);
  auto a = Random(200, 200, 7);
  TMatrix m(nullptr);
  TVector v(nullptr);
  v.Resize(3);
  const std::pair<const char*, std::function<void(const std::function<void()>&)>> calls[] = {
      {"TMatrix::Invert, MathFeedBackProc",
       [&](const std::function<void()>& Throw) {
         MathFeedBackProc = [&](double) { Throw(); };
         m.Assign(a.get());
         m.Invert();
       }},
      {"TVector::SetVal, OnChange", [&](const std::function<void()>& Throw) {
         v.OnChange = [&](TObject*) { Throw(); };
         v.SetVal(2, 5);
       }}};
  for (const auto& [name, call] : calls) {
    int marks = 0;
    try {
      call([] { throw TTooLong(); });
    } catch (const TTooLong& e) {
      marks += e.Mark;
    } catch (const std::exception& e) {
      ADD_FAILURE() << name << ": " << e.what();
    }
    try {
      call([] { throw TNoRoom(); });
    } catch (const TNoRoom& e) {
      marks += e.Mark;
    } catch (const std::exception& e) {
      ADD_FAILURE() << name << ": " << e.what();
    }
    EXPECT_EQ(marks, 17 + 23) << name;
    MathFeedBackProc = nullptr;
    v.OnChange = nullptr;
  }
}

// A call made inside the progress callback of a routine, in each of its
// phases, on both sides of the own loops' limit (the routine's and the
// call's): the bits and the tiles and threads of the same call made alone.
TEST(Callbacks, ACallInsideACallbackIsTheCallAlone) {
  const TThreads forced(4);
  TRestore<FeedBackProcType> keepFeedback(MathFeedBackProc, nullptr);
  TRestore<std::atomic<bool>> keepAbort(AbortMathProc, false);
  auto a100 = Random(100, 100, 4), a400 = Random(400, 400, 5), s1 = Random(120, 80, 6), s2 = Random(300, 200, 7);
  auto x1 = Random(20, 150, 8), x2 = Random(100, 200, 9);
  auto b50 = Random(50, 50, 10), b600 = Random(600, 600, 11), c300 = Random(300, 300, 12);
  // The enclosing routines: their call, and the progress unit that makes
  // the call inside.
  TMatrix m(nullptr), u(nullptr), v(nullptr), sq(nullptr);
  std::vector<double> w(200);
  const auto invert = [&](const TMatrix* A) {
    return [&, A] {
      m.Assign(A);
      return m.Invert();
    };
  };
  const auto svd = [&](const TMatrix* A) {
    return [&, A] {
      u.Assign(A);
      v.Resize(A->NrOfColumns(), A->NrOfColumns());
      return SVDecompose(&u, &v, std::span(w).first(static_cast<size_t>(A->NrOfColumns())));
    };
  };
  const auto square = [&](TMatrix* X, int32_t Threads) {
    return [&, X, Threads] { return X->Square(&sq, 1.0, Threads); };
  };
  struct TEnclosing {
    std::string Name;
    std::function<bool()> Call;
    int At;
  };
  const TEnclosing enclosing[] = {
      {"Invert 100, factorisation", invert(a100.get()), 10},
      {"Invert 100, inverse", invert(a100.get()), 150},
      {"Invert 400, factorisation", invert(a400.get()), 10},
      {"Invert 400, inverse", invert(a400.get()), 600},
      {"SVDecompose 120 x 80", svd(s1.get()), 100},
      {"SVDecompose 300 x 200", svd(s2.get()), 300},
      {"Square 150 on one thread", square(x1.get(), 1), 50},
      {"Square 200 on one thread", square(x2.get(), 1), 100},
      {"Square 200 on the pool", square(x2.get(), 4), 1},
  };
  // The calls made inside: their bits and tiling alone.
  TMatrix p(nullptr);
  struct TInner {
    std::string Name;
    std::function<void()> Call;
  };
  const TInner inner[] = {
      {"Multiply 50", [&] { ASSERT_TRUE(b50->Multiply(b50.get(), &p)); }},
      {"Multiply 600", [&] { ASSERT_TRUE(b600->Multiply(b600.get(), &p)); }},
      {"Invert 300",
       [&] {
         p.Assign(c300.get());
         ASSERT_TRUE(p.Invert());
       }},
  };
  for (const TInner& in : inner) {
    detail::Tiling() = {};
    in.Call();
    const auto want = Bits(p);
    const detail::TTiling tiling = detail::Tiling();
    for (const TEnclosing& e : enclosing) {
      int calls = 0;
      bool made = false;
      std::vector<uint64_t> got;
      detail::TTiling gotTiling;
      MathFeedBackProc = [&](double) {
        if (++calls != e.At) return;
        const detail::TTiling outer = detail::Tiling();
        detail::Tiling() = {};
        in.Call();
        got = Bits(p);
        gotTiling = detail::Tiling();
        detail::Tiling() = outer;
        made = true;
      };
      EXPECT_TRUE(e.Call()) << e.Name;
      MathFeedBackProc = nullptr;
      ASSERT_TRUE(made) << e.Name;
      EXPECT_EQ(got, want) << in.Name << " inside " << e.Name;
      EXPECT_EQ(gotTiling, tiling) << in.Name << " inside " << e.Name;
    }
  }
}

// Several threads inverting, decomposing and squaring at once, with progress
// on: every result has the bits of the call alone, and ProcStat counts every
// unit of every call.
TEST(Callbacks, SeveralThreadsReportProgressAtOnce) {
  const TThreads forced(2);
  TRestore<FeedBackProcType> keepFeedback(MathFeedBackProc, nullptr);
  TRestore<std::atomic<double>> keepStat(ProcStat, 0.0);
  TRestore<std::atomic<bool>> keepAbort(AbortMathProc, false);
  std::atomic<int64_t> calls{0};
  MathFeedBackProc = [&](double) { calls.fetch_add(1, std::memory_order_relaxed); };
  auto a = Random(200, 200, 13), s = Random(150, 100, 14), x = Random(30, 120, 15);
  // Each round: Invert (2 n units), SVDecompose (4 n) and Square (one a
  // column) on the pool.
  const auto round = [&](std::vector<uint64_t>& Inv, std::vector<uint64_t>& Svd, std::vector<uint64_t>& Sq) {
    TMatrix m(nullptr), u(nullptr), v(nullptr), q(nullptr);
    m.Assign(a.get());
    ASSERT_TRUE(m.Invert());
    Inv = Bits(m);
    u.Assign(s.get());
    v.Resize(100, 100);
    std::vector<double> w(100);
    ASSERT_TRUE(SVDecompose(&u, &v, w));
    Svd = Bits(u);
    ASSERT_TRUE(x->Square(&q, 1.0, 3));
    Sq = Bits(q);
  };
  constexpr double Units = 2 * 200 + 4 * 100 + 120;
  std::vector<uint64_t> inv, svd, sq;
  round(inv, svd, sq);
  EXPECT_EQ(ProcStat.load(), Units);
  constexpr int Threads = 6, Rounds = 3;
  ProcStat = 0;
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < Threads; ++t)
    threads.emplace_back([&] {
      for (int r = 0; r < Rounds; ++r) {
        std::vector<uint64_t> i, v, q;
        round(i, v, q);
        wrong += (i != inv) + (v != svd) + (q != sq);
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(ProcStat.load(), Threads * Rounds * Units);
  EXPECT_GE(calls.load(), Threads * Rounds * (2 * 200 + 4 * 100));
}
