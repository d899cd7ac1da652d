// pthread_cancel of an asynchronously cancellable caller inside the
// analysis routines on the dense algebra (the scene is the matrix tests').
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <thread>
#include <vector>

#include "qel/analysis/Qel_math2.h"
#include "qel/numerics/Qel_matrix.h"
#include "qel/numerics/tests/MatrixTestUtil.h"
#include "qel/platform/tests/Guards.h"

using namespace qel;
using namespace qel::test;

// Cancelled while it is in the BLAS copy, CalcCovar of 300 x 300 (on one
// thread and with helpers) finishes its work and the thread ends as the
// call returns; the process and the next calls are unharmed.
TEST(Math2Cancel, AnAsynchronousCallerOfCalcCovarEndsAsItsCallReturns) {
  if (ThreadSanitizer) GTEST_SKIP() << "the thread sanitizer starts no threads after a fork";
  // An asynchronous cancellation unwinds the thread's frames without the
  // address sanitizer seeing it, whose own teardown of the thread then
  // trips over their stale redzones.
  if (AddressSanitizer) GTEST_SKIP() << "the address sanitizer keeps the redzones of frames a cancellation unwinds";
  TRestore<FeedBackProcType> keepFeedback(MathFeedBackProc, nullptr);
  std::mt19937_64 rng(97);
  const auto data = FromRows(RandomRows(rng, 300, 300));
  TMatrix cov(nullptr);
  cov.Resize(300, 300);
  const std::function<bool()> call = [&] { return CalcCovar(data.get(), &cov, 0, 0, 0, 0, 1); };
  const std::function<std::vector<uint64_t>()> result = [&] { return Bits(cov); };
  for (const int32_t threads : {1, 4}) {
    const TThreads forced(threads);
    ASSERT_TRUE(call());
    const int status = AsynchronousCancelScene(call, result, result(), TCancelPoint::InTheCopy, 1);
    EXPECT_TRUE(ExitedWith(status, 0)) << threads << " threads: " << Describe(status);
  }
}

// Application code an analysis routine calls in the middle of its work (a
// feedback, a user's distance) runs with the caller's cancellation state
// and type.
TEST(Math2Cancel, ApplicationCodeRunsWithTheApplicationsCancellation) {
  const auto data = FromRows({{0, 1}, {1, 0}, {5, 5}, {6, 4}});
  const std::pair<const char*, std::function<void(TSeenSettings&)>> calls[] = {
      {"AgglomClustering's feedback and user distance",
       [&](TSeenSettings& seen) {
         TMatrix m(nullptr);
         m.Assign(data.get());
         TIntMatrix link(nullptr);
         TVector dist(nullptr), pos(nullptr);
         AgglomClustering(
             nullptr, &m, dmUserDef, cmSingleLink, 0.5, &link, &dist, &pos,
             [&](TObject*, double, double) { seen.insert(CancelSettings()); },
             [&](TObject*, int32_t a, int32_t b, double& d) {
               seen.insert(CancelSettings());
               d = std::abs(a - b);
             });
       }},
      {"FindNearestNeighbors' distance function", [&](TSeenSettings& seen) {
         TMatrix knn(nullptr);
         FindNearestNeighbors(2, data.get(), 1, 4, static_cast<const TVector*>(nullptr), &knn, [&](int32_t ix) {
           seen.insert(CancelSettings());
           return double(ix);
         });
       }}};
  constexpr TCancelSettings settings[] = {{PTHREAD_CANCEL_ENABLE, PTHREAD_CANCEL_DEFERRED},
                                          {PTHREAD_CANCEL_ENABLE, PTHREAD_CANCEL_ASYNCHRONOUS},
                                          {PTHREAD_CANCEL_DISABLE, PTHREAD_CANCEL_ASYNCHRONOUS}};
  for (const auto& [name, call] : calls)
    for (const TCancelSettings& s : settings) EXPECT_EQ(SeenWith(s, call), TSeenSettings{s}) << name;
}

// A routine that fails (CalcParabolFit of two points raises EQELMath2Error)
// gives the caller's cancellation state and type back as they were when it
// began, and a type the caller sets afterwards stays as it set it through
// its next calls.
TEST(Math2Cancel, AFailedCallGivesBackTheCallersSettings) {
  std::thread([] {
    TCurveFit two(nullptr), three(nullptr);
    for (TCurveFit* f : {&two, &three}) {
      f->EnterStatValue(1, 1);
      f->EnterStatValue(2, 3);
    }
    three.EnterStatValue(3, 2);
    double k0 = 0, k1 = 0, k2 = 0, fitQ = 0;
    for (const TCancelSettings& s : {TCancelSettings{PTHREAD_CANCEL_ENABLE, PTHREAD_CANCEL_ASYNCHRONOUS},
                                     TCancelSettings{PTHREAD_CANCEL_DISABLE, PTHREAD_CANCEL_ASYNCHRONOUS},
                                     TCancelSettings{PTHREAD_CANCEL_ENABLE, PTHREAD_CANCEL_DEFERRED}}) {
      SetCancelSettings(s);
      EXPECT_THROW(two.CalcParabolFit(k0, k1, k2, fitQ), EQELMath2Error);
      EXPECT_EQ(CancelSettings(), s);
      const TCancelSettings own{s.first, PTHREAD_CANCEL_DEFERRED};
      SetCancelSettings(own);
      three.CalcParabolFit(k0, k1, k2, fitQ);
      EXPECT_EQ(CancelSettings(), own);
    }
    SetCancelSettings({PTHREAD_CANCEL_ENABLE, PTHREAD_CANCEL_DEFERRED});
  }).join();
}
