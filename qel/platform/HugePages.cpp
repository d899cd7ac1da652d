/*
 * Asks the kernel to use huge pages for a range, a no-op without MADV_HUGEPAGE.
 */
#include "qel/platform/detail/HugePages.h"

#include <sys/mman.h>

#include <cstdint>

namespace qel::detail {

void AdviseHugePages(void* p, size_t bytes) {
#if defined(MADV_HUGEPAGE)
  // Rounds the start up, and the end below down, so neighbouring memory is never advised.
  const uintptr_t lo = (reinterpret_cast<uintptr_t>(p) + HugePageBytes - 1) & ~(HugePageBytes - 1);
  const uintptr_t hi = (reinterpret_cast<uintptr_t>(p) + bytes) & ~(HugePageBytes - 1);
  // Without one whole huge page inside, hi - lo could wrap.
  if (hi > lo) ::madvise(reinterpret_cast<void*>(lo), hi - lo, MADV_HUGEPAGE);
#else
  (void)p;
  (void)bytes;
#endif
}

}  // namespace qel::detail
