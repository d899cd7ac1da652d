#include <gtest/gtest.h>

#include <sys/mman.h>

#include <cstdint>

#include "qel/platform/detail/HugePages.h"
#include "qel/platform/tests/HugePageProbe.h"

using qel::detail::AdviseHugePages;
using qel::detail::HugePageBytes;

// One policy for every buffer: huge pages under each whole 2 MiB page it
// holds, nowhere else.
TEST(HugePages, AskedForUnderTheWholePagesABufferHolds) {
  if (!hugepages::Available()) GTEST_SKIP() << "no huge pages here";
  constexpr size_t H = HugePageBytes;
  void* m = ::mmap(nullptr, 6 * H, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(m, MAP_FAILED);
  char* b = reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(m) + H - 1) & ~(H - 1));
  AdviseHugePages(b + H / 2, 2 * H);  // holds [H, 2H) whole
  EXPECT_FALSE(hugepages::Advised(b + H / 2));
  EXPECT_TRUE(hugepages::Advised(b + H));
  EXPECT_TRUE(hugepages::Advised(b + 2 * H - 1));
  EXPECT_FALSE(hugepages::Advised(b + 2 * H));
  AdviseHugePages(b + 3 * H + 1, H);  // holds no whole page
  EXPECT_FALSE(hugepages::Advised(b + 3 * H + 1));
  EXPECT_FALSE(hugepages::Advised(b + 4 * H - 1));
  AdviseHugePages(b + 3 * H, H);  // exactly one
  EXPECT_TRUE(hugepages::Advised(b + 3 * H));
  EXPECT_TRUE(hugepages::Advised(b + 4 * H - 1));
  EXPECT_FALSE(hugepages::Advised(b + 4 * H));
  ::munmap(m, 6 * H);
}
