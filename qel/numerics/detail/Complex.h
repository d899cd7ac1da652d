// Start-up of the complex-number unit (not part of its interface).
#pragma once

namespace qel::detail {

// Sets CpxNearZero to its start value 1e-15.
void InitComplex();

}  // namespace qel::detail
