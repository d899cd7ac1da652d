// Helpers shared by the implementation files of Qel_math1 (not part of its
// interface).
#pragma once

#include "platform/Types.h"

namespace qel::detail {

// 10^k, correctly rounded for |k| <= 27 (extended) and |k| <= 22 (double).
Extended Pow10Ext(int k);
double Pow10(int k);

// The unit's start-up work: draws the LongRand seeds.
void InitMath1();
// GRandom's next call draws a new pair instead of returning a cached partner,
// so that a caller who sets RandSeed knows the values that follow.
void ForgetGaussianPartner();

}  // namespace qel::detail
