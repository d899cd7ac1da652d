// The abort test between the steps of a routine (detail/Abort.h).
#include <atomic>

#include "qel/numerics/detail/Abort.h"

namespace qel::detail {

namespace {
std::atomic<void (*)()> StepHook{nullptr};
}  // namespace

bool StepAborted() {
  void (*hook)() = StepHook.load(std::memory_order_relaxed);
  if (hook) hook();
  const bool aborted = Aborted();
  if (hook) hook();
  return aborted;
}

void SetStepHook(void (*Hook)()) { StepHook.store(Hook, std::memory_order_relaxed); }

}  // namespace qel::detail
