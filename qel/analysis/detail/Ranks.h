// Ranks with ties, shared by CalcRanks and the Friedman test.
#pragma once

#include <cstdint>

namespace qel::detail {

// Ranks[i] := the rank (1-based, ties the mean of their ranks, NaN above
// every number) of x[i], i < n; returns the tie sum sum(t^3 - t).
double RankWithTies(const double* x, int32_t n, double* ranks);

}  // namespace qel::detail
