// The limit on the text pools of a string table (internal to qelcore): a pool
// number must fit the 16 high bits of a cell reference.  Tests lower it to reach
// the limit without 2 GiB of text.
#pragma once

#include <cstdint>

namespace qel::detail {

extern int32_t MaxStringPools;  // 65535

}  // namespace qel::detail
