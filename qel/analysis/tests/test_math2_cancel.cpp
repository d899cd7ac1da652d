// pthread_cancel of an asynchronously cancellable caller inside the
// analysis routines on the dense algebra (the scene is the matrix tests').
#include <gtest/gtest.h>

#include <functional>
#include <random>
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
