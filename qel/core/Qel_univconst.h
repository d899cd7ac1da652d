// Mathematical constants, limits of the number types and ln(n!) for n = 0..1000.
//
// Threads: constant tables; safe to share.
#pragma once

#include <array>
#include <cstdint>

#include "qel/platform/Types.h"

namespace qel {

// Stored in the 80-bit extended format.
inline constexpr Extended uc_e = 2.7182818284590452352L;
inline constexpr Extended uc_etom1 = 0.36787944117144232161L;
inline constexpr Extended uc_lg2 = 0.30102999566398119520L;
inline constexpr Extended uc_lg5 = 0.69897000433601880480L;
inline constexpr Extended uc_lge = 0.43429448190325182765L;
inline constexpr Extended uc_lgPi = 0.49714987269413385437L;
inline constexpr Extended uc_ln10 = 2.3025850929940456840L;
inline constexpr Extended uc_ln2 = 0.69314718055994530937L;
inline constexpr Extended uc_lnPi = 1.1447298858494001741L;
inline constexpr Extended uc_PiH = 1.5707963267948966193L;
inline constexpr Extended uc_PiSqr = 9.8696044010893586185L;
inline constexpr Extended uc_Pitom1 = 0.31830988618379067151L;
inline constexpr Extended uc_sqrt2 = 1.4142135623730950489L;
inline constexpr Extended uc_sqrt2pi = 2.5066282746310005023L;
inline constexpr Extended uc_sqrt2pitom1 = 0.39894228040143267793L;
inline constexpr Extended uc_GoldenR = 1.6180339887498948481L;

// Limits.  uc_MaxDouble is the library's "infinite" value and clamp limit; it is
// deliberately below the largest representable double.
inline constexpr Extended uc_MinReal = 2.9e-39L;
inline constexpr Extended uc_MaxReal = 1.7e38L;
inline constexpr Extended uc_MinSingle = 1.5e-45L;
inline constexpr Extended uc_MaxSingle = 3.4e38L;
inline constexpr Extended uc_MinDouble = 5.0e-324L;
inline constexpr Extended uc_MaxDouble = 1.7e308L;
inline constexpr int64_t uc_MaxInt64 = 9223372036854775807LL;
inline constexpr Extended uc_MinExtended = 0x1p-16445L;  // the smallest denormal
inline constexpr Extended uc_MaxExtended = 1.1e4932L;
inline constexpr Extended uc_lnMinDouble = -744.42813221763670128L;
inline constexpr Extended uc_lnMaxDouble = 709.72683689322824108L;
inline constexpr Extended uc_lnMaxExtended = 11356.444988826437639L;
inline constexpr Extended uc_lnMinExtended = -11398.817861568058117L;
inline constexpr Extended uc_lnMaxInt64 = 43.668272375276554493L;
inline constexpr Extended uc_lnMinReal = -88.736107889775353331L;
inline constexpr Extended uc_lnMaxReal = 88.028861784835906394L;
inline constexpr Extended uc_lnMinSingle = -103.21086407662389140L;
inline constexpr Extended uc_lnMaxSingle = 88.722008965395851701L;

// ln(n!) to 15 significant digits, n = 0..1000.
extern const std::array<double, 1001> uc_LnFactorial;

}  // namespace qel
