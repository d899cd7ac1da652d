// Library start-up; the numerics (and with them the foundation) start first.
#include "qel/numerics/Qel_math1.h"

namespace qel::widget {
namespace {
const bool initialized = (numerics::Initialize(), true);
}  // namespace
}  // namespace qel::widget
