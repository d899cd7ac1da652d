// The work space the library keeps between calls: bounded however many
// threads have made large calls and live on.
#include <gtest/gtest.h>
#include <malloc.h>

#include <bit>
#include <condition_variable>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "qel/numerics/Qel_matrix.h"
#include "qel/numerics/detail/Matrix.h"
#include "qel/numerics/detail/Threads.h"
#include "qel/numerics/tests/MatrixTestUtil.h"

using namespace qel;
using namespace qel::test;

namespace {

// The bytes malloc has handed out and not had back (0 under a sanitizer,
// whose allocator it does not see).
int64_t HeapInUse() {
  const struct mallinfo2 info = mallinfo2();
  return static_cast<int64_t>(info.uordblks + info.hblkhd);
}

}  // namespace

// Threads that each inverted a 600 x 600 matrix (two blocks of 2.9 MB of
// work space) and live on: what the library keeps stays within its bound,
// and the part that was theirs goes when they end.
TEST(KeptScratch, LivingThreadsKeepABoundedAmount) {
  const TThreads forced(1);
  constexpr int Threads = 24;
  constexpr int64_t Slack = int64_t{4} << 20;  // the test's own odds and ends
  constexpr int64_t Bound = Threads * int64_t{detail::ThreadScratchBytes} + int64_t{detail::SharedScratchBytes};
  std::mt19937_64 rng(4);
  auto a = FromRows(RandomRows(rng, 600, 600));
  std::vector<uint64_t> want;
  {
    TMatrix m(nullptr);
    m.Assign(a.get());
    ASSERT_TRUE(m.Invert());
    want = Bits(m);
  }
  const int64_t heapBefore = HeapInUse(), keptBefore = detail::KeptScratchBytes();
  std::mutex lock;
  std::condition_variable changed;
  int done = 0, wrong = 0;
  bool release = false;
  std::vector<std::thread> threads;
  for (int t = 0; t < Threads; ++t)
    threads.emplace_back([&] {
      bool same = false;
      {
        TMatrix m(nullptr);
        m.Assign(a.get());
        same = m.Invert() && Bits(m) == want;
      }
      std::unique_lock hold(lock);
      ++done;
      wrong += !same;
      changed.notify_all();
      changed.wait(hold, [&] { return release; });
    });
  {
    std::unique_lock hold(lock);
    changed.wait(hold, [&] { return done == Threads; });
  }
  const int64_t heapAlive = HeapInUse(), keptAlive = detail::KeptScratchBytes();
  {
    const std::lock_guard hold(lock);
    release = true;
  }
  changed.notify_all();
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong, 0);
  EXPECT_LE(heapAlive - heapBefore, Bound + Slack);
  EXPECT_LE(keptAlive, Bound);
  EXPECT_LE(detail::KeptScratchBytes(), keptBefore + int64_t{detail::SharedScratchBytes});
  EXPECT_LE(HeapInUse() - heapBefore, int64_t{detail::SharedScratchBytes} + Slack);
}
