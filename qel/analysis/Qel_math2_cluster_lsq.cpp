/*
 * Solves A x = b in the least-squares sense by singular value decomposition, as x = V diag(1/w)
 * U^T b, with A stored row by row as m x n. Sizes that are too small and a failed decomposition
 * return false and leave x untouched.
 */
#include "qel/analysis/detail/LeastSquares.h"

#include <algorithm>
#include <span>

#include "qel/numerics/Qel_matrix.h"

namespace qel::detail {

bool SolveLeastSquares(int32_t m, int32_t n, const std::vector<double>& A, const std::vector<double>& b,
                       std::vector<double>& x, bool& NearSingular) {
  NearSingular = false;
  if (m < 1 || n < 1 || A.size() < static_cast<size_t>(m) * n || b.size() < static_cast<size_t>(m)) return false;
  TMatrix U(nullptr), V(nullptr);
  U.Resize(n, m);
  for (int32_t r = 0; r < m; ++r)
    for (int32_t c = 0; c < n; ++c) U.SetVal(c + 1, r + 1, A[static_cast<size_t>(r) * n + c]);
  V.Resize(n, n);
  std::vector<double> w(n);
  if (!SVDecompose(&U, &V, std::span<double>(w))) return false;
  double wmax = 0;
  for (double v : w) wmax = std::max(wmax, v);
  // Singular values below this relative limit are dropped instead of inverted: with wmax = 100, a
  // value under 1e-12 becomes 0 and its direction adds nothing to x.
  const double thresh = 1e-14 * wmax;
  for (double& v : w)
    if (v < thresh) {
      v = 0;
      NearSingular = true;
    }
  std::vector<double> t(n, 0.0);
  for (int32_t j = 0; j < n; ++j) {
    if (w[j] == 0) continue;
    double s = 0;
    for (int32_t r = 0; r < m; ++r) s += U.GetVal(j + 1, r + 1) * b[r];
    t[j] = s / w[j];
  }
  x.assign(n, 0.0);
  for (int32_t r = 0; r < n; ++r) {
    double s = 0;
    for (int32_t c = 0; c < n; ++c) s += V.GetVal(c + 1, r + 1) * t[c];
    x[r] = s;
  }
  return true;
}

}  // namespace qel::detail
