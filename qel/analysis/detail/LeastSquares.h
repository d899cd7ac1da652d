// Least squares through the singular value decomposition of the matrix unit,
// for the local regressions of the nearest-neighbour estimate and the
// memory-based learner: singular values below 1e-14 of the largest count as
// 0, the solution is the one of least norm.
#pragma once

#include <cstdint>
#include <vector>

namespace qel::detail {

// A is m x n, row-major (A[r * n + c]); b has m values.  x receives n
// coefficients.  False (x untouched) when the decomposition fails or is
// aborted; NearSingular tells whether a singular value was discarded.
bool SolveLeastSquares(int32_t m, int32_t n, const std::vector<double>& A, const std::vector<double>& b,
                       std::vector<double>& x, bool& NearSingular);

}  // namespace qel::detail
