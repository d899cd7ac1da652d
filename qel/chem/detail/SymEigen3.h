// Eigen decomposition of a symmetric 3x3 matrix by cyclic Jacobi rotations,
// for the principal-axis rotation of a connection table.  It stands in for
// the principal components of the data-analysis unit until that unit is
// available to the chemistry package.  Accuracy: off-diagonal elements are
// rotated away to below 1e-15 of the matrix norm (at most 50 sweeps).
#pragma once

#include <algorithm>
#include <array>
#include <cmath>

namespace qel::detail {

// Eigenvalues in decreasing order; Vec[i] is the unit eigenvector of Val[i].
inline void SymEigen3(std::array<std::array<double, 3>, 3> A, std::array<double, 3>& Val,
                      std::array<std::array<double, 3>, 3>& Vec) {
  std::array<std::array<double, 3>, 3> V{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
  for (int sweep = 0; sweep < 50; ++sweep) {
    const double off = std::abs(A[0][1]) + std::abs(A[0][2]) + std::abs(A[1][2]);
    const double norm = std::abs(A[0][0]) + std::abs(A[1][1]) + std::abs(A[2][2]) + off;
    if (off <= 1e-15 * norm) break;
    for (int p = 0; p < 2; ++p)
      for (int q = p + 1; q < 3; ++q) {
        if (A[p][q] == 0) continue;
        const double theta = (A[q][q] - A[p][p]) / (2 * A[p][q]);
        const double t = (theta >= 0 ? 1 : -1) / (std::abs(theta) + std::sqrt(theta * theta + 1));
        const double c = 1 / std::sqrt(t * t + 1), s = t * c;
        for (int k = 0; k < 3; ++k) {  // A := A J
          const double akp = A[k][p], akq = A[k][q];
          A[k][p] = c * akp - s * akq;
          A[k][q] = s * akp + c * akq;
        }
        for (int k = 0; k < 3; ++k) {  // A := J^T A
          const double apk = A[p][k], aqk = A[q][k];
          A[p][k] = c * apk - s * aqk;
          A[q][k] = s * apk + c * aqk;
        }
        for (int k = 0; k < 3; ++k) {
          const double vkp = V[k][p], vkq = V[k][q];
          V[k][p] = c * vkp - s * vkq;
          V[k][q] = s * vkp + c * vkq;
        }
      }
  }
  std::array<int, 3> idx{0, 1, 2};
  // Equal eigenvalues keep their axis order, so a flat structure keeps z last.
  std::stable_sort(idx.begin(), idx.end(), [&](int a, int b) { return A[a][a] > A[b][b]; });
  for (int i = 0; i < 3; ++i) {
    Val[i] = A[idx[i]][idx[i]];
    for (int k = 0; k < 3; ++k) Vec[i][k] = V[k][idx[i]];
  }
}

}  // namespace qel::detail
