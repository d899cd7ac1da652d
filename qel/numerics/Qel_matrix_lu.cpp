// LU factorisation with implicit row scaling (Crout's pivots), and the
// inverse from its factors.  The factorisation runs in panels of columns:
// inside a panel every column is finished before the next one starts, so
// each column still makes one progress unit, and then the rest of the matrix
// takes the panel's exchanges, solve and product: the next panel's columns
// at once, the others in strips on the library's worker threads
// (detail/Threads.h) while the next panel is factored.  The inverse solves L Y = I and U X = Y for
// strips of columns in one call (as many operations as LAPACK's dgetri, whose
// blocks of columns would need a call each).
#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <optional>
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
  ApplicationProgress(1.0);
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
  const TKeepHelpersAwake awake;
  // Implicit scaling: 1 / the largest magnitude of each row; x * 0 is 0 for
  // every finite x and NaN otherwise.
  std::vector<double> scale(n, 0.0);
  double nan = 0;
  for (int32_t c = 0; c < n; ++c) {
    const double* x = a + c * lda;
    for (int32_t i = 0; i < n; ++i) {
      scale[i] = std::max(scale[i], std::fabs(x[i]));
      nan += x[i] * 0.0;
    }
  }
  if (nan != 0) return TLUStatus::NotFinite;
  for (int32_t i = 0; i < n; ++i) {
    if (scale[i] == 0) return TLUStatus::ZeroRow;
    scale[i] = 1.0 / scale[i];
  }
  auto A = [a, lda](int32_t r, int32_t c) -> double& { return a[c * lda + r]; };
  // Columns c0..c1-1 take the panel j0..j1-1.
  const auto Update = [&](int32_t j0, int32_t j1, int32_t c0, int32_t c1) {
    const int32_t jb = j1 - j0;
    SwapRows(a, lda, piv, j0, j1, c0, c1);
    blas::Trsm('L', 'L', false, 'U', jb, c1 - c0, 1.0, &A(j0, j0), lda, &A(j0, c0), lda);
    blas::Gemm(false, false, n - j1, c1 - c0, jb, -1.0, &A(j1, j0), lda, &A(j0, c0), lda, 1.0, &A(j1, c0), lda);
  };
  std::optional<TTilesInBackground> rest;  // the previous panel's update beyond the next panel
  const auto finishRest = [&] {
    if (!rest) return;
    rest->Wait();  // a failure there goes on to the caller
    rest.reset();
  };
  TLUStatus status = TLUStatus::Ok;
  // Columns c0..c1-1 of the panel j0..j1-1, rows from c0 down, which hold
  // what the columns before c0 left of them: column by column (as Crout
  // does) below 8 columns, else the left half, then the right half's rows of
  // U and what the left half takes from the rest of it (products of the
  // BLAS, not one matrix-vector product a column), then the right half.
  // Every exchange of rows goes across the whole panel at once.
  const auto factor = [&](const auto& Self, int32_t j0, int32_t j1, int32_t c0, int32_t c1) -> bool {
    if (c1 - c0 > 8) {
      const int32_t h = (c1 - c0) / 2;
      if (!Self(Self, j0, j1, c0, c0 + h)) return false;
      blas::Trsm('L', 'L', false, 'U', h, c1 - c0 - h, 1.0, &A(c0, c0), lda, &A(c0, c0 + h), lda);
      blas::Gemm(false, false, n - c0 - h, c1 - c0 - h, h, -1.0, &A(c0 + h, c0), lda, &A(c0, c0 + h), lda, 1.0,
                 &A(c0 + h, c0 + h), lda);
      return Self(Self, j0, j1, c0 + h, c1);
    }
    for (int32_t j = c0; j < c1; ++j) {
      if (Unit(Progress)) return false;
      const int32_t k = j - c0;  // finished columns of this stretch
      if (k > 0) {
        blas::Trsv('L', false, 'U', k, &A(c0, c0), lda, &A(c0, j), 1);
        blas::Gemv(false, n - j, k, -1.0, &A(j, c0), lda, &A(c0, j), 1, 1.0, &A(j, j), 1);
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
    return true;
  };
  for (int32_t j0 = 0; j0 < n; j0 += PanelWidth) {
    const int32_t jb = std::min(PanelWidth, n - j0), j1 = j0 + jb;
    // The panel's columns hold what the earlier panels left of them.
    if (!factor(factor, j0, j1, j0, j1)) return TLUStatus::Aborted;
    // Right of the panel: the panel's exchanges, U's rows of the panel, and
    // the rest loses the panel's products (the columns left of it take their
    // exchanges at the end).  The next panel's columns first, here; then,
    // once the previous panel's update of the columns beyond has ended, those
    // strip by strip in the background while the next panel is factored.
    finishRest();
    if (j1 < n) {
      const int32_t j2 = std::min(j1 + PanelWidth, n);
      Update(j0, j1, j1, j2);
      if (j2 < n) {
        const int64_t w = n - j2;
        const double flops = (2.0 * (n - j1) + jb) * jb * static_cast<double>(w);
        const int32_t strips = Pieces(w, flops, 32);
        rest.emplace(strips, flops, [=, &Update](int32_t t) {
          const auto c0 = static_cast<int32_t>(j2 + PieceEdge(w, strips, t));
          const auto c1 = static_cast<int32_t>(j2 + PieceEdge(w, strips, t + 1));
          if (c1 > c0) Update(j0, j1, c0, c1);
        });
      }
    }
  }
  finishRest();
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

TInvertStatus InverseFromLU(double* a, int64_t lda, int32_t n, const int32_t* piv, bool Progress, double* Out,
                            int64_t LdOut) {
  if (n <= 0) return TInvertStatus::Ok;
  if (!Out) {
    Out = a;
    LdOut = lda;
  }
  const TArithmetic arithmetic(static_cast<double>(n) * n * n);
  auto A = [a, lda](int64_t r, int64_t c) -> double* { return a + c * lda + r; };
  // X = inv(U) inv(L): each strip of X's columns on its own, in one call
  // that every thread serves to the end: its columns of the identity solve
  // L Y = I (zeros above the strip stay zeros) and then U X = Y.
  TScratch x(static_cast<size_t>(n) * n);  // each strip clears its own
  const double flops = 4.0 / 3.0 * n * static_cast<double>(n) * n;
  const int32_t strips = Pieces(n, flops, 64);
  int32_t reported = 0;
  bool aborted = false;
  std::atomic<bool> finite{true};
  RunTiles(
      strips, flops,
      [&](int32_t t) {
        const int64_t c0 = PieceEdge(n, strips, t), c1 = PieceEdge(n, strips, t + 1);
        if (c1 <= c0) return;
        double* y = x.data() + c0 * n;
        std::fill(y, y + (c1 - c0) * n, 0.0);
        for (int64_t c = c0; c < c1; ++c) y[(c - c0) * n + c] = 1.0;
        blas::Trsm('L', 'L', false, 'U', n - c0, c1 - c0, 1.0, A(c0, c0), lda, y + c0, n);
        blas::Trsm('L', 'U', false, 'N', n, c1 - c0, 1.0, a, lda, y, n);
        double nan = 0;  // x * 0 is 0 for every finite x and NaN otherwise
        for (int64_t i = 0, e = (c1 - c0) * n; i < e; ++i) nan += y[i] * 0.0;
        if (nan != 0) finite.store(false, std::memory_order_relaxed);
      },
      // A unit for each column, as its strip ends, and the abort test.
      [&](int32_t ended) {
        while (reported < int64_t{n} * ended / strips) {
          ++reported;
          if (Unit(Progress)) aborted = true;
          if (aborted) return false;
        }
        return true;
      });
  while (!aborted && reported < n) {
    ++reported;
    aborted = Unit(Progress);
  }
  if (aborted) return TInvertStatus::Aborted;
  if (!finite.load()) return TInvertStatus::NotFinite;
  // inv(A) = X P: the row exchanges undone as column exchanges, last first.
  std::vector<int32_t> from(n);
  for (int32_t c = 0; c < n; ++c) from[c] = c;
  for (int32_t j = n - 2; j >= 0; --j) std::swap(from[j], from[piv[j]]);
  const int32_t parts = Pieces(n, 16.0 * n * n, 32);  // a copied element costs about what 16 flops do
  RunTiles(parts, 16.0 * n * n, [&](int32_t t) {
    for (int64_t c = PieceEdge(n, parts, t), e = PieceEdge(n, parts, t + 1); c < e; ++c)
      std::copy_n(x.data() + static_cast<int64_t>(from[c]) * n, n, Out + c * LdOut);
  });
  return TInvertStatus::Ok;
}

}  // namespace qel::detail
