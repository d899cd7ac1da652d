// LU factorisation with implicit row scaling (Crout's pivots), and the
// inverse from its factors.  The factorisation runs in panels of columns:
// inside a panel every column is finished before the next one starts, so
// each column still makes one progress unit, and then the rest of the matrix
// takes the panel's exchanges, solve and product in strips of columns on the
// library's worker threads (detail/Threads.h), one call a panel: on a virtual machine each
// call waits a fraction of a millisecond for sleeping threads to wake.  The
// inverse takes inv(U) by halves and solves X L = inv(U) in blocks of
// columns, each a product and a triangular solve in strips of rows.
#include <algorithm>
#include <cmath>
#include <vector>

#include "qel/core/Qel_qelbase.h"
#include "qel/numerics/detail/Blas.h"
#include "qel/numerics/detail/Matrix.h"

namespace qel::detail {

namespace {

constexpr int32_t PanelWidth = 64;
constexpr double TinyPivot = 1e-100;

inline bool Unit(bool Progress) {
  if (!Progress) return false;
  ReportProgress(1.0);
  return AbortMathProc.load(std::memory_order_relaxed);
}

// Exchanges rows piv[j] and j for j = j0..j1-1 in columns c0..c1-1.
void SwapRows(double* a, int64_t lda, const int32_t* piv, int32_t j0, int32_t j1, int32_t c0, int32_t c1) {
  for (int32_t c = c0; c < c1; ++c) {
    double* x = a + c * lda;
    for (int32_t j = j0; j < j1; ++j)
      if (piv[j] != j) std::swap(x[j], x[piv[j]]);
  }
}

}  // namespace

TLUStatus CroutLU(double* a, int64_t lda, int32_t n, int32_t* piv, int32_t& NumPerm, bool Progress) {
  if (Progress && AbortMathProc.load(std::memory_order_relaxed)) return TLUStatus::Aborted;
  const TArithmetic arithmetic(static_cast<double>(n) * n * n);
  // Implicit scaling: 1 / the largest magnitude of each row.
  std::vector<double> scale(n, 0.0);
  for (int32_t c = 0; c < n; ++c) {
    const double* x = a + c * lda;
    for (int32_t i = 0; i < n; ++i) scale[i] = std::max(scale[i], std::fabs(x[i]));
  }
  for (int32_t i = 0; i < n; ++i) {
    if (scale[i] == 0) return TLUStatus::ZeroRow;
    scale[i] = 1.0 / scale[i];
  }
  auto A = [a, lda](int32_t r, int32_t c) -> double& { return a[c * lda + r]; };
  TLUStatus status = TLUStatus::Ok;
  for (int32_t j0 = 0; j0 < n; j0 += PanelWidth) {
    const int32_t jb = std::min(PanelWidth, n - j0), j1 = j0 + jb;
    // The panel's columns hold what the earlier panels left of them.
    for (int32_t j = j0; j < j1; ++j) {
      if (Unit(Progress)) return TLUStatus::Aborted;
      const int32_t k = j - j0;  // finished columns of this panel
      if (k > 0) {
        blas::Trsv('L', false, 'U', k, &A(j0, j0), lda, &A(j0, j), 1);
        blas::Gemv(false, n - j, k, -1.0, &A(j, j0), lda, &A(j0, j), 1, 1.0, &A(j, j), 1);
      }
      double big = 0.0;
      int32_t p = j;
      const double* x = &A(0, j);
      for (int32_t i = j; i < n; ++i) {
        const double cand = scale[i] * std::fabs(x[i]);
        if (cand >= big) {
          big = cand;
          p = i;
        }
      }
      piv[j] = p;
      if (p != j) {
        for (int32_t c = j0; c < j1; ++c) std::swap(A(p, c), A(j, c));
        scale[p] = scale[j];
        NumPerm = -NumPerm;
      }
      if (std::fabs(A(j, j)) < TinyPivot) {
        A(j, j) = TinyPivot;
        status = TLUStatus::TinyPivot;
      }
      const double pivot = A(j, j);
      double* col = &A(0, j);
      for (int32_t i = j + 1; i < n; ++i) col[i] /= pivot;
    }
    // Right of the panel, strip by strip of columns in one call: the panel's
    // exchanges, U's rows of the panel, and the rest loses the panel's
    // products.  (The columns left of it take their exchanges at the end.)
    if (j1 < n) {
      const int64_t w = n - j1;
      const double flops = (2.0 * (n - j1) + jb) * jb * static_cast<double>(w);
      const int32_t strips = Pieces(w, flops, 32);
      RunTiles(strips, flops, [&](int32_t t) {
        const auto c0 = static_cast<int32_t>(j1 + PieceEdge(w, strips, t));
        const auto c1 = static_cast<int32_t>(j1 + PieceEdge(w, strips, t + 1));
        if (c1 <= c0) return;
        SwapRows(a, lda, piv, j0, j1, c0, c1);
        blas::Trsm('L', 'L', false, 'U', jb, c1 - c0, 1.0, &A(j0, j0), lda, &A(j0, c0), lda);
        blas::Gemm(false, false, n - j1, c1 - c0, jb, -1.0, &A(j1, j0), lda, &A(j0, c0), lda, 1.0, &A(j1, c0), lda);
      });
    }
  }
  // Each panel's columns take the exchanges of the panels after it, in their
  // order: nothing but exchanges changes a column once its panel is done, so
  // taking them late gives the same columns.
  const double swaps = 16.0 * n * n;  // an exchange costs about what 16 flops of a product do
  const int32_t strips = Pieces(n, swaps, 32);
  RunTiles(strips, swaps, [&](int32_t t) {
    const auto c0 = static_cast<int32_t>(PieceEdge(n, strips, t)), c1 = static_cast<int32_t>(PieceEdge(n, strips, t + 1));
    for (int32_t c = c0; c < c1; ++c) SwapRows(a, lda, piv, (c / PanelWidth + 1) * PanelWidth, n, c, c + 1);
  });
  return status;
}

bool InverseFromLU(double* a, int64_t lda, int32_t n, const int32_t* piv, bool Progress) {
  auto A = [a, lda](int32_t r, int32_t c) -> double& { return a[c * lda + r]; };
  const TArithmetic arithmetic(static_cast<double>(n) * n * n);
  // inv(U) in place (U has no zero on its diagonal: CroutLU raised tiny
  // pivots).
  if (blas::TrtriUpper(n, a, lda) != 0) return false;
  // Solve X L = inv(U) for X, block columns from the right.
  std::vector<double> work(static_cast<size_t>(n) * std::min(PanelWidth, n));
  const int32_t last = ((n - 1) / PanelWidth) * PanelWidth;
  for (int32_t j0 = last; j0 >= 0; j0 -= PanelWidth) {
    const int32_t jb = std::min(PanelWidth, n - j0), j1 = j0 + jb;
    for (int32_t u = 0; u < jb; ++u)
      if (Unit(Progress)) return false;
    // work holds rows j0..n-1 of L's block columns (unit diagonal implied).
    const int64_t ldw = n;
    for (int32_t jj = j0; jj < j1; ++jj) {
      double* wcol = work.data() + (jj - j0) * ldw;
      for (int32_t i = jj + 1; i < n; ++i) {
        wcol[i] = A(i, jj);
        A(i, jj) = 0.0;
      }
    }
    // The product and the solve, strip by strip of rows in one call.
    const double flops = (2.0 * (n - j1) + jb) * jb * static_cast<double>(n);
    const int32_t strips = Pieces(n, flops, 32);
    RunTiles(strips, flops, [&](int32_t t) {
      const int64_t r0 = PieceEdge(n, strips, t), r1 = PieceEdge(n, strips, t + 1);
      if (r1 <= r0) return;
      if (j1 < n)
        blas::Gemm(false, false, r1 - r0, jb, n - j1, -1.0, &A(r0, j1), lda, work.data() + j1, ldw, 1.0, &A(r0, j0),
                   lda);
      blas::Trsm('R', 'L', false, 'U', r1 - r0, jb, 1.0, work.data() + j0, ldw, &A(r0, j0), lda);
    });
  }
  // Undo the row exchanges as column exchanges, last first, strip by strip
  // of rows.
  const double swaps = 16.0 * n * n;  // an exchange costs about what 16 flops of a product do
  const int32_t strips = Pieces(n, swaps, 32);
  RunTiles(strips, swaps, [&](int32_t t) {
    const int64_t r0 = PieceEdge(n, strips, t), r1 = PieceEdge(n, strips, t + 1);
    for (int32_t j = n - 2; j >= 0; --j)
      if (piv[j] != j) std::swap_ranges(&A(r0, j), &A(r1, j), &A(r0, piv[j]));
  });
  return true;
}

}  // namespace qel::detail
