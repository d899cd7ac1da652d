// Internals of the text drawing shared with tests.
#pragma once

#include <cstdint>

namespace qel::detail {

// The number of font instances in the cache (at most FontInstanceCacheSize).
int32_t FontInstanceCount();

}  // namespace qel::detail
