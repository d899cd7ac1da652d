// Huge pages for large buffers, one policy for every library: a buffer asks
// the kernel for 2 MiB pages under each whole 2 MiB page it holds (its
// 2 MiB-aligned interior), so that its first writes fault a few times
// rather than once per 4 KiB page and it takes few address-cache entries.
// A buffer that holds no whole 2 MiB page asks for nothing.  Where the
// buffer comes from (the heap, or the system on 2 MiB boundaries) is its
// owner's choice.
#pragma once

#include <cstddef>

namespace qel::detail {

inline constexpr size_t HugePageBytes = size_t{2} << 20;

// Call it before the buffer is first written; a no-op where the system has
// no huge pages to ask for.
void AdviseHugePages(void* p, size_t bytes);

}  // namespace qel::detail
