// Linked into every test binary: unit tests run on the headless host even
// when a display is there (the desktop tests choose theirs with SelectHost).
#include <cstdlib>

namespace {
const int kHeadless = setenv("QEL_HOST", "headless", 1);
}  // namespace
