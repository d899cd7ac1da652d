// Canvas coordinates of the drawing helpers (internal to qelcore).
#pragma once

#include <algorithm>
#include <cstdint>

namespace qel::detail {

// A point computed in 64 bits (an int32 plus an offset), handed to the canvas's
// int32 interface: saturated, so that a shape near a limit of the range never
// wraps round to the far side of the bitmap.
constexpr int32_t CanvasCoord(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

}  // namespace qel::detail
