// Start-up of the numerics library.  The foundation starts first, so the
// run-time generator is already seeded when the numerics draw from it.
#include <mutex>

#include "core/Qel_qelbase.h"

namespace qel::numerics {

void Initialize() {
  static std::once_flag once;
  std::call_once(once, [] { core::Initialize(); });
}

namespace {
const bool initialized = (Initialize(), true);
}  // namespace

}  // namespace qel::numerics
