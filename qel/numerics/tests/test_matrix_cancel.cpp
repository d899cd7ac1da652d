// pthread_cancel of threads that call the library: cancellation held off
// while the library works, callbacks run with the application's own, the
// application's settings given back as the call ends, the process and the
// pool unharmed.
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <mutex>
#include <functional>
#include <optional>
#include <random>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "qel/core/detail/Entry.h"
#include "qel/numerics/Qel_matrix.h"
#include "qel/numerics/detail/Blas.h"
#include "qel/numerics/detail/Threads.h"
#include "qel/numerics/tests/MatrixTestUtil.h"
#include "qel/platform/detail/NoCancel.h"
#include "qel/platform/tests/Guards.h"

using namespace qel;
using namespace qel::test;

namespace {

constexpr int Enable = PTHREAD_CANCEL_ENABLE, Disable = PTHREAD_CANCEL_DISABLE;
constexpr int Deferred = PTHREAD_CANCEL_DEFERRED, Async = PTHREAD_CANCEL_ASYNCHRONOUS;
constexpr TCancelSettings Held{Disable, Deferred};
constexpr TCancelSettings AllSettings[] = {{Enable, Deferred}, {Enable, Async}, {Disable, Deferred}, {Disable, Async}};

}  // namespace

// Inside the library the thread's cancellation is disabled and deferred,
// in application code called meanwhile it is the application's, and the
// outermost call gives the application's back: what it had, or what its
// callback set.  A scope that an exception unwinds cannot let a
// cancellation act: it gives an enabled asynchronous thread back deferred,
// and nothing later takes that back.
TEST(PoolCancel, ScopesHoldItOffAndGiveTheApplicationsBack) {
  std::thread([] {
    for (const TCancelSettings& s : AllSettings) {
      SetCancelSettings(s);
      {
        const detail::TEntry call;
        EXPECT_EQ(CancelSettings(), Held);
        {
          const detail::TNoCancel inner;
          const detail::TApplicationCancel callback;
          EXPECT_EQ(CancelSettings(), s);
          {
            const detail::TEntry again;  // a call made by the callback
            EXPECT_EQ(CancelSettings(), Held);
          }
          EXPECT_EQ(CancelSettings(), s);
        }
        EXPECT_EQ(CancelSettings(), Held);
        // Ended in the order they were opened.
        std::optional<detail::TNoCancel> first, second;
        first.emplace();
        second.emplace();
        first.reset();
        EXPECT_EQ(CancelSettings(), Held);
        second.reset();
        EXPECT_EQ(CancelSettings(), Held);
        // The state-only hold inside keeps the type held.
        { const detail::TCancelHeld state; }
        EXPECT_EQ(CancelSettings(), Held);
      }
      EXPECT_EQ(CancelSettings(), s);
      {
        const detail::TApplicationCancel outside;
        EXPECT_EQ(CancelSettings(), s);
      }
      // A hold alone (a destructor) gives back all but an enabled
      // asynchronous thread, which it cannot enable without acting.
      { const detail::TNoCancel alone; }
      const TCancelSettings given = s == TCancelSettings{Enable, Async} ? TCancelSettings{Enable, Deferred} : s;
      EXPECT_EQ(CancelSettings(), given);
      // The state-only hold never touches the type.
      SetCancelSettings(s);
      {
        const detail::TCancelHeld state;
        EXPECT_EQ(CancelSettings(), (TCancelSettings{Disable, s.second}));
      }
      EXPECT_EQ(CancelSettings(), s);
    }
    SetCancelSettings({Enable, Deferred});
    {
      const detail::TEntry call;
      const detail::TApplicationCancel callback;
      pthread_setcanceltype(Async, nullptr);
    }
    EXPECT_EQ(CancelSettings(), (TCancelSettings{Enable, Async}));
    try {
      const detail::TEntry call;
      throw std::runtime_error("the call's failure");
    } catch (const std::runtime_error&) {
      EXPECT_EQ(CancelSettings(), (TCancelSettings{Enable, Deferred}));
    }
    { const detail::TEntry call; }
    EXPECT_EQ(CancelSettings(), (TCancelSettings{Enable, Deferred}));
  }).join();
}

// Every way out of a routine's entry gives back exactly what the
// application had as the call began, a failure's exception included, and
// never touches the type again: a type the application sets after the call
// stays as it set it.
TEST(PoolCancel, TheEntryGivesBackWhatTheCallFoundOnEveryWayOut) {
  std::thread([] {
    const std::function<void()> ways[] = {
        [] { detail::Entry(false, [] { return true; }); },
        [] { EXPECT_FALSE(detail::Entry(false, []() -> bool { throw std::bad_alloc(); })); },
        [] { EXPECT_THROW(detail::Entry(false, []() -> bool { throw std::runtime_error("failed"); }), std::runtime_error); },
        [] { EXPECT_THROW(detail::Entry([] { throw std::range_error("no memory"); }, [] { throw std::length_error("long"); }),
                          std::range_error); },
        [] {
          EXPECT_THROW(detail::Entry(false, [] {
            detail::CallApplication([] { throw std::length_error("the application's"); });
            return true;
          }), std::length_error);
        }};
    for (const TCancelSettings& s : AllSettings)
      for (const auto& way : ways) {
        SetCancelSettings(s);
        way();
        EXPECT_EQ(CancelSettings(), s);
        // The application's own change after a failed call stays.
        const TCancelSettings other{s.first, s.second == Async ? Deferred : Async};
        SetCancelSettings(other);
        way();
        EXPECT_EQ(CancelSettings(), other);
      }
    SetCancelSettings({Enable, Deferred});
  }).join();
}

// A cancellation that comes while the library holds it off acts as the call
// ends where the thread is asynchronously cancellable, whether the call
// returns or fails (its exception gives way to the cancellation), else at
// the thread's next cancellation point (after the exception the call raised
// is caught).
TEST(PoolCancel, APendingCancellationActsWhereTheCallEnds) {
  // The cancellation unwinds frames unseen by the address sanitizer, whose
  // teardown of the thread then trips over their redzones.
  if (AddressSanitizer) GTEST_SKIP() << "the address sanitizer keeps the redzones of frames a cancellation unwinds";
  struct TCase {
    int Type;
    bool Throws;
    int Reached;  // the last step the thread reached
  };
  for (const TCase c : {TCase{Deferred, false, 3}, TCase{Deferred, true, 3}, TCase{Async, false, 1},
                        TCase{Async, true, 1}}) {
    struct TRun {
      TCase Case;
      std::atomic<int> Reached{0};
    } run{c};
    pthread_t thread;
    ASSERT_EQ(pthread_create(&thread, nullptr, [](void* Arg) -> void* {
      auto& r = *static_cast<TRun*>(Arg);
      pthread_setcanceltype(r.Case.Type, nullptr);
      try {
        detail::Entry([] {}, [&] {
          pthread_cancel(pthread_self());
          r.Reached = 1;
          if (r.Case.Throws) throw std::runtime_error("the call's failure");
        });
      } catch (const std::runtime_error&) {
        r.Reached = 2;
      }
      r.Reached = 3;
      pthread_testcancel();
      r.Reached = 4;
      return nullptr;
    }, &run), 0);
    void* result = nullptr;
    ASSERT_EQ(pthread_join(thread, &result), 0);
    EXPECT_EQ(result, PTHREAD_CANCELED);
    EXPECT_EQ(run.Reached.load(), c.Reached) << c.Type << " " << c.Throws;
  }
}

namespace {
std::mutex SeenLock;
std::set<TCancelSettings> SeenInTheCopy;
thread_local bool Watched = false;
void RecordInTheCopy(int32_t Where) {
  if (Where != 0 || !Watched) return;
  const TCancelSettings now = CancelSettings();
  const std::lock_guard hold(SeenLock);
  SeenInTheCopy.insert(now);
}
}  // namespace

// The progress callback runs with the caller's cancellation state and type,
// whatever they are, while the library's own code (a call into the BLAS
// copy) runs with it held off.
TEST(PoolCancel, ACallbackRunsWithTheApplicationsCancellation) {
  const TThreads forced(4);
  TRestore<FeedBackProcType> keepFeedback(MathFeedBackProc, nullptr);
  TProgressRoutines routines;
  detail::SetBlasCopyHook(RecordInTheCopy);
  for (const TProgressRoutine& r : routines.All)
    for (const TCancelSettings& s : AllSettings) {
      std::set<TCancelSettings> inCallback;
      MathFeedBackProc = [&](double) { inCallback.insert(CancelSettings()); };
      SeenInTheCopy.clear();
      bool ok = false;
      std::thread([&] {
        Watched = true;
        SetCancelSettings(s);
        ok = r.Call();
        SetCancelSettings({Enable, Deferred});
      }).join();
      EXPECT_TRUE(ok) << r.Name;
      EXPECT_EQ(inCallback, std::set<TCancelSettings>{s}) << r.Name;
      EXPECT_EQ(SeenInTheCopy, std::set<TCancelSettings>{Held}) << r.Name;
    }
  detail::SetBlasCopyHook(nullptr);
}

// Events a routine fires in the middle of its work (application code, as
// the progress callback) run with the caller's cancellation state and type.
TEST(PoolCancel, EventsRunWithTheApplicationsCancellation) {
  const std::pair<const char*, std::function<void(TSeenSettings&)>> events[] = {
      {"TMatrix OnChange of Invert",
       [](TSeenSettings& seen) {
         TMatrix m(nullptr);
         m.Resize(2, 2);
         m.SetVal(1, 1, 2);
         m.SetVal(2, 2, 4);
         m.OnChange = [&](TObject*) { seen.insert(CancelSettings()); };
         m.Invert();
       }},
      {"TMat4D OnPercentDone and OnChange of Transpose", [](TSeenSettings& seen) {
         TMat4D m(nullptr);
         m.Resize(3, 2, 2, 2);
         m.OnPercentDone = [&](TObject*, int32_t) { seen.insert(CancelSettings()); };
         m.OnChange = [&](TObject*) { seen.insert(CancelSettings()); };
         m.Transpose();
       }}};
  for (const auto& [name, fire] : events)
    for (const TCancelSettings& s : AllSettings) EXPECT_EQ(SeenWith(s, fire), TSeenSettings{s}) << name;
}

namespace {
pthread_mutex_t WaitLock = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t WaitChanged = PTHREAD_COND_INITIALIZER;
bool InWait = false;
}  // namespace

// A callback that waits for the user (pthread_cond_wait) while its thread is
// cancelled, deferred or asynchronous, ends there: the forced unwind passes
// through the library as an exception does (no buffer of the copy held, no
// helper in the call once the thread is joined, every helper idle once those
// told to end have ended), and the next calls, in the process and in a child
// of it, give the same bits.  A deferred thread cancelled before the call, whose
// callbacks reach no cancellation point, ends after the call.
TEST(PoolCancel, ACallbackThatWaitsIsCancelledThere) {
  if (ThreadSanitizer) GTEST_SKIP() << "the thread sanitizer starts no threads after a fork";
  TRestore<FeedBackProcType> keepFeedback(MathFeedBackProc, nullptr);
  TProgressRoutines routines;
  for (const TProgressRoutine& r : routines.All) {
    ASSERT_TRUE(r.Call()) << r.Name;
    const auto want = r.Result();
    for (const int type : {Deferred, Async})
      // The first and the last callback; for a deferred thread also pending
      // when the call starts (an asynchronous one ends at once then).
      for (const int at : {r.At.front(), r.At.back(), type == Deferred ? 0 : r.At.front()}) {
        const int status = InChild([&] {
          const TThreads forced(4);
          struct TRun {
            const TProgressRoutine* Routine;
            int Type, At, Calls = 0;
            bool Ok = false, Returned = false;
          } run{&r, type, at};
          MathFeedBackProc = [&run](double) {
            if (++run.Calls != run.At) return;
            pthread_mutex_lock(&WaitLock);
            pthread_cleanup_push([](void*) { pthread_mutex_unlock(&WaitLock); }, nullptr);
            InWait = true;
            pthread_cond_broadcast(&WaitChanged);
            while (InWait) pthread_cond_wait(&WaitChanged, &WaitLock);  // nobody ends it
            pthread_cleanup_pop(1);
          };
          pthread_t thread;
          const int made = pthread_create(&thread, nullptr, [](void* Arg) -> void* {
            auto& x = *static_cast<TRun*>(Arg);
            pthread_setcanceltype(x.Type, nullptr);
            if (x.At == 0) {
              pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, nullptr);
              pthread_cancel(pthread_self());
              pthread_setcancelstate(PTHREAD_CANCEL_ENABLE, nullptr);  // deferred: pending, not acted on
            }
            x.Ok = x.Routine->Call();
            x.Returned = true;
            pthread_testcancel();
            return nullptr;
          }, &run);
          if (made != 0) return 10;
          if (at > 0) {
            pthread_mutex_lock(&WaitLock);
            while (!InWait) pthread_cond_wait(&WaitChanged, &WaitLock);
            pthread_mutex_unlock(&WaitLock);
            pthread_cancel(thread);
          }
          void* result = nullptr;
          if (pthread_join(thread, &result) != 0 || result != PTHREAD_CANCELED) return 11;
          const bool endsAfterTheCall = at == 0 && type == Deferred;
          if (run.Returned != endsAfterTheCall) return 12;
          if (endsAfterTheCall && (!run.Ok || r.Result() != want)) return 13;
          if (detail::BlasBuffers().InUse != 0) return 14;
          // No helper is left in the call the moment it is gone; helpers
          // taken back from it as too many may still be ending.
          if (const detail::TPoolHelpers h = detail::PoolHelpers(); h.Serving + h.Given != 0 || h.Routines != 0)
            return 15;
          if (const detail::TPoolHelpers h = detail::SettledPoolHelpers(); h.Living != h.Idle) return 18;
          MathFeedBackProc = nullptr;
          if (!r.Call() || r.Result() != want) return 16;
          return ExitedWith(InChild([&] { return r.Call() && r.Result() == want ? 0 : 1; }), 0) ? 0 : 17;
        });
        EXPECT_TRUE(ExitedWith(status, 0))
            << r.Name << (type == Async ? ", asynchronous" : ", deferred") << ", cancelled at " << at << ": "
            << Describe(status);
      }
  }
}

// A caller that set asynchronous cancellation and is cancelled while it is
// inside the library (in its own code or in the BLAS copy, on one thread or
// with helpers) never dies there nor takes the process with it: the call
// finishes its work and the thread ends as it returns (or, where a callback
// disabled the cancellation, at its next cancellation point).
TEST(PoolCancel, AnAsynchronousCallerEndsAsItsCallReturns) {
  if (ThreadSanitizer) GTEST_SKIP() << "the thread sanitizer starts no threads after a fork";
  // An asynchronous cancellation unwinds the thread's frames without the
  // address sanitizer seeing it, whose own teardown of the thread then
  // trips over their stale redzones.
  if (AddressSanitizer) GTEST_SKIP() << "the address sanitizer keeps the redzones of frames a cancellation unwinds";
  TRestore<FeedBackProcType> keepFeedback(MathFeedBackProc, nullptr);
  std::mt19937_64 rng(95);
  struct TCase {
    std::string Name;
    int Size;
    int Kind;  // 0 Invert, 1 SVDecompose, 2 Multiply
    TCancelPoint Point;
    std::vector<int> At;
  };
  const TCase cases[] = {{"Invert 60", 60, 0, TCancelPoint::InACallback, {1, 60}},
                         {"Invert 400", 400, 0, TCancelPoint::InTheCopy, {1, 10}},
                         {"SVDecompose 60", 60, 1, TCancelPoint::InACallback, {1, 40}},
                         {"SVDecompose 200", 200, 1, TCancelPoint::InTheCopy, {1, 10}},
                         {"Multiply 400", 400, 2, TCancelPoint::InTheCopy, {1}}};
  for (const TCase& c : cases) {
    auto a = FromRows(RandomRows(rng, c.Size, c.Size));
    for (int32_t i = 1; i <= c.Size; ++i) a->SetVal(i, i, a->GetVal(i, i) + 20);
    TMatrix m(nullptr), v(nullptr);
    std::vector<double> w(c.Size);
    const std::function<bool()> call = [&] {
      switch (c.Kind) {
        case 0: m.Assign(a.get()); return m.Invert();
        case 1: m.Assign(a.get()); v.Resize(c.Size, c.Size); return SVDecompose(&m, &v, w);
        default: return a->Multiply(a.get(), &m);
      }
    };
    const std::function<std::vector<uint64_t>()> result = [&] {
      auto bits = Bits(m);
      if (c.Kind == 1)
        for (const uint64_t b : Bits(v)) bits.push_back(b);
      return bits;
    };
    for (const int32_t threads : {1, 4}) {
      const TThreads forced(threads);
      ASSERT_TRUE(call()) << c.Name;
      const auto want = result();
      for (const int at : c.At) {
        const int status = AsynchronousCancelScene(call, result, want, c.Point, at);
        EXPECT_TRUE(ExitedWith(status, 0))
            << c.Name << " on " << threads << " threads, cancelled at " << at << ": " << Describe(status);
      }
    }
  }
}
