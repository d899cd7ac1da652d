// Helpers shared by the implementation files of Qel_math1 and the units built
// on it (not part of any interface).
#pragma once

#include <cstdint>
#include <span>

#include "qel/platform/Types.h"

namespace qel::detail {

// 32-bit two's-complement arithmetic: results wrap around, and the absolute
// value of the smallest integer is itself.
inline int32_t WrapAdd(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
inline int32_t WrapSub(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
inline int32_t WrapMul(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}
inline int32_t WrapAbs(int32_t a) { return a < 0 ? WrapSub(0, a) : a; }

// 10^k, correctly rounded for |k| <= 27 (extended) and |k| <= 22 (double).
Extended Pow10Ext(int k);
double Pow10(int k);

// math1::SortArray for the library's own routines, inside their entry: a
// lack of memory leaves as std::bad_alloc, for the caller's entry to report
// as its unit says.
void CombSortArray(std::span<double> Data, bool Ascending);
void CombSortArray(std::span<int32_t> Data, bool Ascending);

// What the unit's routines raise when storage cannot be had: EQELMath1Error
// "<Routine>: not enough memory".
[[noreturn]] void Math1NoMemory(const char* Routine);

// The unit's start-up work: draws the LongRand seeds.
void InitMath1();
// GRandom's next call draws a new pair instead of returning a cached partner,
// so that a caller who sets RandSeed knows the values that follow.
void ForgetGaussianPartner();

}  // namespace qel::detail
