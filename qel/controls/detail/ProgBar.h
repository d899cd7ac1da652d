// The progress bar's mapping of bar lines onto its colour ramp.
#pragma once

#include <cstdint>

#include "qel/controls/Qel_progbar.h"

namespace qel::widget::detail {

// The ramp entry (0..1023 before clamping) of line K of a bar L lines long
// in an inner length of S pixels: cgmCover Round(1023 K / S), cgmStretch
// Round(1023 K / L), cgmMove Round(1023 K / S) - Round(1023 (L - 1) / S) +
// 1023; Round to the nearest, halves to even, of the exact ratio.  A length
// of 0 or less counts the ratio over it as 0.
int32_t RampEntry(TColorMapping Mode, int32_t K, int32_t L, int32_t S);

}  // namespace qel::widget::detail
