// Start-up of the foundation library: the units' initializations in order.
#include <mutex>

#include "qel/core/Qel_qelbase.h"

namespace qel {

namespace detail {
void InitQelbase();
void InitStringl();
}  // namespace detail

namespace core {

void Initialize() {
  static std::once_flag once;
  std::call_once(once, [] {
    detail::InitQelbase();
    detail::InitStringl();  // also fixes the run-time generator's state
  });
}

}  // namespace core

namespace {
// Runs when the library is loaded.
const bool initialized = (core::Initialize(), true);
}  // namespace

}  // namespace qel
