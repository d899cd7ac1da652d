// Library start-up; the numerics (and with them the foundation) start first.
#include "qel/numerics/Qel_math1.h"

namespace qel::molec {
namespace {
const bool initialized = (numerics::Initialize(), true);
}  // namespace
}  // namespace qel::molec
