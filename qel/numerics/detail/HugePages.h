// Huge pages for large buffers (internal to qelnum).
#pragma once

#include <cstddef>

namespace qel::detail {

// Asks the kernel for huge pages under the 2 MiB-aligned interior of a large
// buffer (far fewer page faults and TLB misses); a no-op elsewhere.  Call it
// before the buffer is first written.
void AdviseHugePages(void* p, size_t bytes);

}  // namespace qel::detail
