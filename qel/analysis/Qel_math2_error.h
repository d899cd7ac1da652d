// The error class of the data-analysis routines of Qel_math2.h, shared by its
// parts.
// Threads: any.
#pragma once

#include "qel/core/Qel_qelbase.h"

namespace qel {

class TBitmap;

// The unit's error class.
QEL_DECLARE_EXCEPTION(EQELMath2Error, EQELError);

}  // namespace qel
