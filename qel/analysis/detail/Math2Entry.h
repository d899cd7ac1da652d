// The entry of the data-analysis routines of Qel_math2 (internal to qelnum):
// their answer to storage that cannot be had, for detail::Entry.
#pragma once

#include <string>

#include "qel/analysis/Qel_math2_error.h"
#include "qel/core/detail/Entry.h"
#include "qel/numerics/detail/Abort.h"

namespace qel::detail {

// Raises EQELMath2Error "<Routine>: not enough memory", the unit's failure
// for a lack of memory (Qel_math2.h).
inline auto Math2NoMemory(const char* Routine) {
  return [Routine] { throw EQELMath2Error(std::string(Routine) + ": not enough memory"); };
}

}  // namespace qel::detail
