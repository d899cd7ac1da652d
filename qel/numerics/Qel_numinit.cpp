// Start-up of the numerics library.  The foundation starts first, so the
// run-time generator is already seeded when the numerics draw from it.
#include <mutex>

#include "qel/core/Qel_qelbase.h"
#include "qel/numerics/Qel_math1.h"
#include "qel/numerics/detail/Complex.h"
#include "qel/numerics/detail/Math1.h"

namespace qel {

namespace numerics {

void Initialize() {
  static std::once_flag once;
  std::call_once(once, [] {
    core::Initialize();
    detail::InitMath1();  // draws the LongRand seeds right after the foundation's seeding
    detail::InitComplex();
  });
}

namespace {
const bool initialized = (Initialize(), true);
}  // namespace

}  // namespace numerics
}  // namespace qel
