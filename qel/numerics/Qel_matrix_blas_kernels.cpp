// The own loops' products and triangular solves and products
// (detail/OwnBlas.h), vectorised across independent elements: each element
// takes the same operations in the same order on every path (AVX-512, AVX2,
// SSE2 and the plain one that TForcePortableKernels forces), with separate
// multiplications and additions (the library is built without fused ones),
// so every path and every processor gives the same bits.  Only the number of
// elements done at once differs.
//
// The orders, fixed by the sizes alone:
// - a product's element sums its k terms in index order from zero, then
//   takes alpha and beta (Gemm, Syrk, Gemv);
// - a triangular solve's element subtracts its terms in index order from
//   the (alpha-scaled) right-hand side, then divides by the diagonal (Trsm,
//   Trsv);
// - a triangular product's element sums its terms in index order from zero,
//   then takes alpha (Trmm, Trmv).
// A product's tile keeps its sums in registers down the whole of k; a solve
// packs the right-hand sides it solves at once as rows (the independent
// systems side by side) and walks them down, so that its inner loop runs
// along contiguous storage.
#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "qel/numerics/detail/Matrix.h"
#include "qel/numerics/detail/OwnBlas.h"
#include "qel/numerics/detail/OwnVector.h"

namespace qel::detail::own {

namespace {

// The register tiles of each width: Gemm's MV vectors down a column by NR
// columns; a solve's panel of NV vectors of right-hand sides, of which a
// lower solve takes MR rows at once.
template <int W>
struct TShape;
template <>
struct TShape<8> {
  static constexpr int MV = 2, NR = 8, NV = 8, MR = 2;
};
template <>
struct TShape<4> {
  static constexpr int MV = 2, NR = 4, NV = 4, MR = 2;
};
template <>
struct TShape<2> {
  static constexpr int MV = 2, NR = 4, NV = 4, MR = 2;
};
template <>
struct TShape<1> {
  static constexpr int MV = 4, NR = 2, NV = 4, MR = 2;
};

// Calls F.template operator()<I>() for the I in 1..N that equals Count.
template <int N, class F>
QEL_KERNEL_INLINE void WithCount(int Count, F&& Fn) {
  [&]<int... I>(std::integer_sequence<int, I...>) QEL_KERNEL_ALWAYS {
    ((Count == I + 1 ? (Fn.template operator()<I + 1>(), 0) : 0), ...);
  }(std::make_integer_sequence<int, N>{});
}

// ---- products ----

// op(A)'s rows go in slivers of MR, packed (when transposed, or at the
// edge) in chunks of KC terms; a chunk's sums go on with the next chunk's
// (stored in Sums between them, which keeps their bits).
constexpr int64_t KC = 128;

struct TGemm {
  bool TransA, TransB;
  int64_t m, n, k;
  double alpha;
  const double* A;
  int64_t lda;
  const double* B;
  int64_t ldb;
  double beta;
  double* C;
  int64_t ldc;
  char Triangle;  // 'U' or 'L': only that triangle of C (Syrk); else all of it
  double* Pack;   // room for MR KC doubles
  double* Sums;   // room for MR n doubles when k > KC
};

// A tile of Rows x NC at (Row0, Col0) takes the terms l0 .. l1 - 1 of op(A)'s
// sliver a (element (r, l) at a[(l - l0) * as + r]) and NC columns of op(B)
// from b (element (l, c) at b[l * bl + c * bc]): its sums start from zero
// (l0 = 0) or from Sums, and go back there (l1 < k) or into C.
template <int W, int NC>
QEL_KERNEL_INLINE void GemmTile(const TGemm& g, const double* a, int64_t as, const double* b, int64_t bl, int64_t bc,
                     int64_t l0, int64_t l1, int64_t Rows, int64_t Row0, int64_t Col0) {
  constexpr int MV = TShape<W>::MV, MR = MV * W;
  double* sums = l0 > 0 || l1 < g.k ? g.Sums + Col0 * MR : nullptr;
  V<W> acc[NC][MV];
  QEL_UNROLL
  for (int c = 0; c < NC; ++c)
    QEL_UNROLL
    for (int v = 0; v < MV; ++v) acc[c][v] = l0 == 0 ? V<W>{} : Load<W>(sums + c * MR + v * W);
  for (int64_t l = l0; l < l1; ++l) {
    const double* al = a + (l - l0) * as;
    V<W> av[MV];
    QEL_UNROLL
    for (int v = 0; v < MV; ++v) av[v] = Load<W>(al + v * W);
    const double* bp = b + l * bl;
    QEL_UNROLL
    for (int c = 0; c < NC; ++c) {
      const double bv = bp[c * bc];
      QEL_UNROLL
      for (int v = 0; v < MV; ++v) {
        const V<W> t = av[v] * bv;
        acc[c][v] = acc[c][v] + t;
      }
    }
  }
  if (l1 < g.k) {
    QEL_UNROLL
    for (int c = 0; c < NC; ++c)
      QEL_UNROLL
      for (int v = 0; v < MV; ++v) Store<W>(sums + c * MR + v * W, acc[c][v]);
    return;
  }
  double* c0 = g.C + Col0 * g.ldc + Row0;
  if (Rows == MR && !g.Triangle) {
    QEL_UNROLL
    for (int c = 0; c < NC; ++c)
      QEL_UNROLL
      for (int v = 0; v < MV; ++v) {
        double* p = c0 + c * g.ldc + v * W;
        const V<W> s = acc[c][v] * g.alpha;
        if (g.beta == 0) {
          Store<W>(p, s);
        } else {
          const V<W> t = Load<W>(p) * g.beta;
          Store<W>(p, s + t);
        }
      }
    return;
  }
  double last[NC][MR];
  QEL_UNROLL
  for (int c = 0; c < NC; ++c)
    QEL_UNROLL
    for (int v = 0; v < MV; ++v) Store<W>(&last[c][v * W], acc[c][v]);
  QEL_UNROLL
  for (int c = 0; c < NC; ++c)
    for (int64_t r = 0; r < Rows; ++r) {
      const int64_t i = Row0 + r, j = Col0 + c;
      if ((g.Triangle == 'U' && i > j) || (g.Triangle == 'L' && i < j)) continue;
      double& e = c0[c * g.ldc + r];
      e = g.beta == 0 ? g.alpha * last[c][r] : g.alpha * last[c][r] + g.beta * e;
    }
}

template <int W>
QEL_KERNEL_INLINE void GemmRun(const TGemm& g) {
  constexpr int MR = TShape<W>::MV * W, NR = TShape<W>::NR;
  for (int64_t i0 = 0; i0 < g.m; i0 += MR) {
    const int64_t rows = std::min<int64_t>(MR, g.m - i0);
    // Whole slivers of a column-major op(A) are read where they are.
    const bool direct = !g.TransA && rows == MR;
    for (int64_t l0 = 0; l0 < g.k || l0 == 0; l0 += direct ? g.k : KC) {
      const int64_t l1 = direct ? g.k : std::min(g.k, l0 + KC);
      const double* a = g.Pack;
      int64_t as = MR;
      if (direct) {
        a = g.A + i0;
        as = g.lda;
      } else {
        for (int64_t l = l0; l < l1; ++l)
          for (int64_t r = 0; r < MR; ++r)
            g.Pack[(l - l0) * MR + r] =
                r >= rows ? 0.0 : g.TransA ? g.A[(i0 + r) * g.lda + l] : g.A[l * g.lda + i0 + r];
      }
      for (int64_t j0 = 0; j0 < g.n; j0 += NR) {
        const int64_t cols = std::min<int64_t>(NR, g.n - j0);
        if ((g.Triangle == 'U' && i0 > j0 + cols - 1) || (g.Triangle == 'L' && i0 + rows - 1 < j0)) continue;
        const double* b = g.TransB ? g.B + j0 : g.B + j0 * g.ldb;
        const int64_t bl = g.TransB ? g.ldb : 1, bc = g.TransB ? 1 : g.ldb;
        WithCount<NR>(static_cast<int>(cols),
                      [&]<int NC>() QEL_KERNEL_ALWAYS { GemmTile<W, NC>(g, a, as, b, bl, bc, l0, l1, rows, i0, j0); });
      }
      if (l1 >= g.k) break;
    }
  }
}

// ---- triangular solves and products on packed right-hand sides ----

// The triangle: T(i, l) of the order-n triangular matrix the solve or
// product works with, from A.
struct TTriangle {
  const double* A;
  int64_t lda;
  bool Trans;  // T(i, l) = A(l, i)
  bool Lower, Unit;
  int64_t n;
  double T(int64_t i, int64_t l) const { return Trans ? A[i * lda + l] : A[l * lda + i]; }
};

// n rows of P doubles each (P = NV W): the right-hand sides solved at once,
// row i holding unknown i of each.
struct TPanel {
  double* X;
  int64_t P;
  double* Row(int64_t i) const { return X + i * P; }
};

// Rows i0 .. i0 + MR - 1 of a lower solve: each subtracts the terms of the
// rows above it in index order, then divides.
template <int W, int NV, int MR>
QEL_KERNEL_INLINE void SolveLowerRows(const TTriangle& t, const TPanel& x, int64_t i0) {
  V<W> acc[MR][NV];
  QEL_UNROLL
  for (int r = 0; r < MR; ++r)
    QEL_UNROLL
    for (int v = 0; v < NV; ++v) acc[r][v] = Load<W>(x.Row(i0 + r) + v * W);
  for (int64_t l = 0; l < i0; ++l) {
    V<W> xv[NV];
    QEL_UNROLL
    for (int v = 0; v < NV; ++v) xv[v] = Load<W>(x.Row(l) + v * W);
    QEL_UNROLL
    for (int r = 0; r < MR; ++r) {
      const double f = t.T(i0 + r, l);
      QEL_UNROLL
      for (int v = 0; v < NV; ++v) {
        const V<W> p = xv[v] * f;
        acc[r][v] = acc[r][v] - p;
      }
    }
  }
  QEL_UNROLL
  for (int r = 0; r < MR; ++r) {
    QEL_UNROLL
    for (int q = 0; q < r; ++q) {
      const double f = t.T(i0 + r, i0 + q);
      QEL_UNROLL
      for (int v = 0; v < NV; ++v) {
        const V<W> p = acc[q][v] * f;
        acc[r][v] = acc[r][v] - p;
      }
    }
    if (!t.Unit) {
      const double d = t.T(i0 + r, i0 + r);
      QEL_UNROLL
      for (int v = 0; v < NV; ++v) acc[r][v] = acc[r][v] / d;
    }
    QEL_UNROLL
    for (int v = 0; v < NV; ++v) Store<W>(x.Row(i0 + r) + v * W, acc[r][v]);
  }
}

// Row i of an upper solve: the terms of the rows below it in index order
// (each needs the row right below it first, so the rows go one by one).
template <int W, int NV>
QEL_KERNEL_INLINE void SolveUpperRow(const TTriangle& t, const TPanel& x, int64_t i) {
  V<W> acc[NV];
  QEL_UNROLL
  for (int v = 0; v < NV; ++v) acc[v] = Load<W>(x.Row(i) + v * W);
  for (int64_t l = i + 1; l < t.n; ++l) {
    const double f = t.T(i, l);
    QEL_UNROLL
    for (int v = 0; v < NV; ++v) {
      const V<W> p = Load<W>(x.Row(l) + v * W) * f;
      acc[v] = acc[v] - p;
    }
  }
  if (!t.Unit) {
    const double d = t.T(i, i);
    QEL_UNROLL
    for (int v = 0; v < NV; ++v) acc[v] = acc[v] / d;
  }
  QEL_UNROLL
  for (int v = 0; v < NV; ++v) Store<W>(x.Row(i) + v * W, acc[v]);
}

template <int W, int NV>
QEL_KERNEL_INLINE void SolvePanel(const TTriangle& t, const TPanel& x) {
  constexpr int MR = TShape<W>::MR;
  if (t.Lower) {
    int64_t i = 0;
    for (; i + MR <= t.n; i += MR) SolveLowerRows<W, NV, MR>(t, x, i);
    for (; i < t.n; ++i) SolveLowerRows<W, NV, 1>(t, x, i);
  } else {
    for (int64_t i = t.n - 1; i >= 0; --i) SolveUpperRow<W, NV>(t, x, i);
  }
}

// Rows i0 .. i0 + MR - 1 of a triangular product, from the rows not yet
// replaced: each sums its terms in index order from zero, then takes alpha.
template <int W, int NV, int MR>
QEL_KERNEL_INLINE void MultiplyRows(const TTriangle& t, const TPanel& x, int64_t i0, double alpha) {
  V<W> acc[MR][NV];
  QEL_UNROLL
  for (int r = 0; r < MR; ++r)
    QEL_UNROLL
    for (int v = 0; v < NV; ++v) acc[r][v] = V<W>{};
  // T(i, l) X(l) added to the rows' sums.
  const auto add = [&](int r, int64_t l) QEL_KERNEL_ALWAYS {
    const double f = l == i0 + r && t.Unit ? 1.0 : t.T(i0 + r, l);
    QEL_UNROLL
    for (int v = 0; v < NV; ++v) {
      const V<W> p = Load<W>(x.Row(l) + v * W) * f;
      acc[r][v] = acc[r][v] + p;
    }
  };
  if (t.Lower) {
    // Row i sums l = 0 .. i: the columns left of the tile first.
    for (int64_t l = 0; l < i0; ++l) {
      V<W> xv[NV];
      QEL_UNROLL
      for (int v = 0; v < NV; ++v) xv[v] = Load<W>(x.Row(l) + v * W);
      QEL_UNROLL
      for (int r = 0; r < MR; ++r) {
        const double f = t.T(i0 + r, l);
        QEL_UNROLL
        for (int v = 0; v < NV; ++v) {
          const V<W> p = xv[v] * f;
          acc[r][v] = acc[r][v] + p;
        }
      }
    }
    QEL_UNROLL
    for (int r = 0; r < MR; ++r)
      for (int64_t l = i0; l <= i0 + r; ++l) add(r, l);
  } else {
    // Row i sums l = i .. n - 1: the tile's own columns first.
    QEL_UNROLL
    for (int r = 0; r < MR; ++r)
      for (int64_t l = i0 + r; l < i0 + MR; ++l) add(r, l);
    for (int64_t l = i0 + MR; l < t.n; ++l) {
      V<W> xv[NV];
      QEL_UNROLL
      for (int v = 0; v < NV; ++v) xv[v] = Load<W>(x.Row(l) + v * W);
      QEL_UNROLL
      for (int r = 0; r < MR; ++r) {
        const double f = t.T(i0 + r, l);
        QEL_UNROLL
        for (int v = 0; v < NV; ++v) {
          const V<W> p = xv[v] * f;
          acc[r][v] = acc[r][v] + p;
        }
      }
    }
  }
  QEL_UNROLL
  for (int r = 0; r < MR; ++r)
    QEL_UNROLL
    for (int v = 0; v < NV; ++v) Store<W>(x.Row(i0 + r) + v * W, acc[r][v] * alpha);
}

template <int W, int NV>
QEL_KERNEL_INLINE void MultiplyPanel(const TTriangle& t, const TPanel& x, double alpha) {
  constexpr int MR = TShape<W>::MR;
  // A lower triangle's rows from the bottom, an upper one's from the top:
  // each tile reads only rows not yet replaced.
  if (t.Lower) {
    int64_t i = t.n;
    for (; i - MR >= 0; i -= MR) MultiplyRows<W, NV, MR>(t, x, i - MR, alpha);
    for (; i > 0; --i) MultiplyRows<W, NV, 1>(t, x, i - 1, alpha);
  } else {
    int64_t i = 0;
    for (; i + MR <= t.n; i += MR) MultiplyRows<W, NV, MR>(t, x, i, alpha);
    for (; i < t.n; ++i) MultiplyRows<W, NV, 1>(t, x, i, alpha);
  }
}

struct TTriangular {
  TTriangle t;
  bool Solve;
  double alpha;
  // The systems: system s's unknown i at B[s * SysStride + i * UnkStride].
  double* B;
  int64_t Systems, SysStride, UnkStride;
  double* Pack;  // room for n P doubles, P the widest panel
};

template <int W>
QEL_KERNEL_INLINE void TriangularRun(const TTriangular& a) {
  constexpr int NVMax = TShape<W>::NV, Wide = NVMax * W;
  const int64_t n = a.t.n;
  for (int64_t s0 = 0; s0 < a.Systems; s0 += Wide) {
    const int64_t w = std::min<int64_t>(Wide, a.Systems - s0);
    const int nv = static_cast<int>((w + W - 1) / W);
    const TPanel x{a.Pack, nv * W};
    // A solve scales the right-hand sides by alpha first; a product takes
    // alpha last.
    const double f = a.Solve ? a.alpha : 1.0;
    for (int64_t i = 0; i < n; ++i) {
      double* row = x.Row(i);
      const double* b = a.B + s0 * a.SysStride + i * a.UnkStride;
      int64_t s = 0;
      if (a.SysStride == 1)
        for (; s + W <= w; s += W) Store<W>(row + s, a.Solve ? Load<W>(b + s) * f : Load<W>(b + s));
      for (; s < w; ++s) row[s] = a.Solve ? b[s * a.SysStride] * f : b[s * a.SysStride];
      for (; s < x.P; ++s) row[s] = 0.0;
    }
    WithCount<NVMax>(nv, [&]<int NV>() QEL_KERNEL_ALWAYS {
      if (a.Solve) {
        SolvePanel<W, NV>(a.t, x);
      } else {
        MultiplyPanel<W, NV>(a.t, x, a.alpha);
      }
    });
    for (int64_t i = 0; i < n; ++i) {
      const double* row = x.Row(i);
      double* b = a.B + s0 * a.SysStride + i * a.UnkStride;
      int64_t s = 0;
      if (a.SysStride == 1)
        for (; s + W <= w; s += W) Store<W>(b + s, Load<W>(row + s));
      for (; s < w; ++s) b[s * a.SysStride] = row[s];
    }
  }
}

// ---- vectors ----

// x := op(A)^-1 x for a lower A, not transposed, x contiguous: column by
// column, each element of x taking the column's term as the unknown above
// it is had (the same terms in the same order as row by row).
template <int W>
QEL_KERNEL_INLINE void SolveLowerColumns(bool Unit, int64_t n, const double* A, int64_t lda, double* x) {
  for (int64_t l = 0; l < n; ++l) {
    const double* a = A + l * lda;
    if (!Unit) x[l] = x[l] / a[l];
    const double xl = x[l];
    int64_t i = l + 1;
    for (; i + W <= n; i += W) {
      const V<W> p = Load<W>(a + i) * xl;
      Store<W>(x + i, Load<W>(x + i) - p);
    }
    for (; i < n; ++i) x[i] = x[i] - a[i] * xl;
  }
}

// s := op(A) x (s zero on entry), A triangular, not transposed, x
// contiguous: column by column, each sum in index order.
template <int W>
QEL_KERNEL_INLINE void MultiplyColumns(bool Upper, bool Unit, int64_t n, const double* A, int64_t lda, const double* x, double* s) {
  for (int64_t l = 0; l < n; ++l) {
    const double* a = A + l * lda;
    const double xl = x[l];
    // Rows i0 .. i1 - 1 of column l, the diagonal apart.
    const int64_t i0 = Upper ? 0 : l + 1, i1 = Upper ? l : n;
    if (!Upper) s[l] = s[l] + (Unit ? 1.0 : a[l]) * xl;
    int64_t i = i0;
    for (; i + W <= i1; i += W) {
      const V<W> p = Load<W>(a + i) * xl;
      Store<W>(s + i, Load<W>(s + i) + p);
    }
    for (; i < i1; ++i) s[i] = s[i] + a[i] * xl;
    if (Upper) s[l] = s[l] + (Unit ? 1.0 : a[l]) * xl;
  }
}

// A += x (alpha y)^T, x contiguous.
template <int W>
QEL_KERNEL_INLINE void RankOne(int64_t m, int64_t n, double alpha, const double* x, const double* y, int64_t incy, double* A,
             int64_t lda) {
  for (int64_t j = 0; j < n; ++j) {
    const double t = alpha * y[j * incy];
    double* a = A + j * lda;
    int64_t i = 0;
    for (; i + W <= m; i += W) {
      const V<W> p = Load<W>(x + i) * t;
      Store<W>(a + i, Load<W>(a + i) + p);
    }
    for (; i < m; ++i) a[i] = a[i] + x[i] * t;
  }
}

// ---- the paths ----

QEL_OWN_PATHS(RunGemm, GemmRun, (const TGemm& g), (g))
QEL_OWN_PATHS(RunTriangular, TriangularRun, (const TTriangular& a), (a))
QEL_OWN_PATHS(RunSolveLowerColumns, SolveLowerColumns,
              (bool Unit, int64_t n, const double* A, int64_t lda, double* x), (Unit, n, A, lda, x))
QEL_OWN_PATHS(RunMultiplyColumns, MultiplyColumns,
              (bool Upper, bool Unit, int64_t n, const double* A, int64_t lda, const double* x, double* s),
              (Upper, Unit, n, A, lda, x, s))
QEL_OWN_PATHS(RunRankOne, RankOne,
              (int64_t m, int64_t n, double alpha, const double* x, const double* y, int64_t incy, double* A,
               int64_t lda),
              (m, n, alpha, x, y, incy, A, lda))

inline bool IsUnit(char D) { return D == 'U' || D == 'u'; }
inline bool IsLeft(char S) { return S == 'L' || S == 'l'; }

// Room for the packed operands: a product's sliver of TallestSliver rows, a
// triangular panel of WidestPanel systems.  It is TScratch's, which the
// thread keeps between calls: the own loops serve many small calls in a row,
// and memory fresh from the system costs more than their work.
constexpr int64_t WidestPanel = 64, TallestSliver = 16;

// Element (r, c) of op(X), X column-major with leading dimension ld.
inline double Op(const double* X, int64_t ld, bool Trans, int64_t r, int64_t c) {
  return Trans ? X[r * ld + c] : X[c * ld + r];
}

// x := op(A)^-1 x one row after another (the order of every solve).
void SolveRows(bool Upper, bool Trans, bool Unit, int64_t n, const double* A, int64_t lda, double* x, int64_t inc) {
  const bool lower = Upper == Trans;  // op(A) is lower triangular
  for (int64_t s = 0; s < n; ++s) {
    const int64_t i = lower ? s : n - 1 - s;
    double v = x[i * inc];
    if (lower) {
      for (int64_t l = 0; l < i; ++l) v -= Op(A, lda, Trans, i, l) * x[l * inc];
    } else {
      for (int64_t l = i + 1; l < n; ++l) v -= Op(A, lda, Trans, i, l) * x[l * inc];
    }
    x[i * inc] = Unit ? v : v / Op(A, lda, Trans, i, i);
  }
}

// x := alpha op(A) x one row after another.
void MultiplyRowsOneByOne(bool Upper, bool Trans, bool Unit, int64_t n, double alpha, const double* A, int64_t lda,
                          double* x, int64_t inc) {
  const bool lower = Upper == Trans;
  for (int64_t s = 0; s < n; ++s) {
    const int64_t i = lower ? n - 1 - s : s;
    const int64_t l0 = lower ? 0 : i, l1 = lower ? i + 1 : n;
    double v = 0;
    for (int64_t l = l0; l < l1; ++l) v += (l == i && Unit ? 1.0 : Op(A, lda, Trans, i, l)) * x[l * inc];
    x[i * inc] = alpha * v;
  }
}

void Triangular(bool Solve, char Side, char Uplo, bool TransA, char Diag, int64_t m, int64_t n, double alpha,
                const double* A, int64_t lda, double* B, int64_t ldb) {
  if (m <= 0 || n <= 0) return;
  const bool left = IsLeft(Side);
  // Left: each column of B solves op(A) x = alpha b; right: each row solves
  // x op(A) = alpha b, that is op(A)^T x^T = alpha b^T.
  const bool trans = left ? TransA : !TransA;
  const int64_t order = left ? m : n;
  TTriangular a;
  a.t = {A, lda, trans, IsUpper(Uplo) == trans, IsUnit(Diag), order};
  a.Solve = Solve;
  a.alpha = alpha;
  a.B = B;
  a.Systems = left ? n : m;
  a.SysStride = left ? ldb : 1;
  a.UnkStride = left ? 1 : ldb;
  TScratch pack(static_cast<size_t>(order * WidestPanel));
  a.Pack = pack.data();
  RunTriangular(a);
}

}  // namespace

void Gemm(bool TransA, bool TransB, int64_t m, int64_t n, int64_t k, double alpha, const double* A, int64_t lda,
          const double* B, int64_t ldb, double beta, double* C, int64_t ldc) {
  if (m <= 0 || n <= 0) return;
  TScratch work(static_cast<size_t>(TallestSliver * (KC + (k > KC ? n : 0))));
  RunGemm({TransA, TransB, m, n, k, alpha, A, lda, B, ldb, beta, C, ldc, 0, work.data(), work.data() + TallestSliver * KC});
}

void Trsm(char Side, char Uplo, bool TransA, char Diag, int64_t m, int64_t n, double alpha, const double* A,
          int64_t lda, double* B, int64_t ldb) {
  Triangular(true, Side, Uplo, TransA, Diag, m, n, alpha, A, lda, B, ldb);
}

void Trmm(char Side, char Uplo, bool TransA, char Diag, int64_t m, int64_t n, double alpha, const double* A,
          int64_t lda, double* B, int64_t ldb) {
  Triangular(false, Side, Uplo, TransA, Diag, m, n, alpha, A, lda, B, ldb);
}

void Syrk(char Uplo, bool Trans, int64_t n, int64_t k, double alpha, const double* A, int64_t lda, double beta,
          double* C, int64_t ldc) {
  if (n <= 0) return;
  // Element (i, j) sums row i of op(A) times row j: the product op(A)
  // op(A)^T on the tiles that meet the triangle.
  TScratch work(static_cast<size_t>(TallestSliver * (KC + (k > KC ? n : 0))));
  RunGemm({Trans, !Trans, n, n, k, alpha, A, lda, A, lda, beta, C, ldc, IsUpper(Uplo) ? 'U' : 'L', work.data(),
           work.data() + TallestSliver * KC});
}

void Gemv(bool Trans, int64_t m, int64_t n, double alpha, const double* A, int64_t lda, const double* x,
          int64_t incx, double beta, double* y, int64_t incy) {
  const int64_t lenY = Trans ? n : m, lenX = Trans ? m : n;
  if (lenY <= 0) return;
  x += FirstOffset(lenX, incx);
  y += FirstOffset(lenY, incy);
  // A product of op(A) by the one column x (op(x)'s element (l, 0) at
  // x[l * incx]), into y itself when it is contiguous.
  TScratch work(static_cast<size_t>(TallestSliver * (KC + (lenX > KC ? 1 : 0))));
  std::vector<double> ys;
  double* c = y;
  if (incy != 1) {
    ys.resize(static_cast<size_t>(lenY));
    for (int64_t i = 0; i < lenY; ++i) ys[i] = y[i * incy];
    c = ys.data();
  }
  RunGemm({Trans, true, lenY, 1, lenX, alpha, A, lda, x, incx, beta, c, lenY, 0, work.data(),
           work.data() + TallestSliver * KC});
  if (incy != 1)
    for (int64_t i = 0; i < lenY; ++i) y[i * incy] = ys[i];
}

void Ger(int64_t m, int64_t n, double alpha, const double* x, int64_t incx, const double* y, int64_t incy, double* A,
         int64_t lda) {
  if (m <= 0 || n <= 0) return;
  x += FirstOffset(m, incx);
  y += FirstOffset(n, incy);
  std::vector<double> xs;
  if (incx != 1) {
    xs.resize(static_cast<size_t>(m));
    for (int64_t i = 0; i < m; ++i) xs[i] = x[i * incx];
    x = xs.data();
  }
  RunRankOne(m, n, alpha, x, y, incy, A, lda);
}

void Trsv(char Uplo, bool TransA, char Diag, int64_t n, const double* A, int64_t lda, double* x, int64_t incx) {
  if (n <= 0) return;
  x += FirstOffset(n, incx);
  if (IsUpper(Uplo) || TransA) {
    // Rows of op(A) run along A's columns here only when it is not
    // transposed and lower; the others go row by row.
    SolveRows(IsUpper(Uplo), TransA, IsUnit(Diag), n, A, lda, x, incx);
    return;
  }
  if (incx == 1) {
    RunSolveLowerColumns(IsUnit(Diag), n, A, lda, x);
    return;
  }
  std::vector<double> xs(static_cast<size_t>(n));
  for (int64_t i = 0; i < n; ++i) xs[i] = x[i * incx];
  RunSolveLowerColumns(IsUnit(Diag), n, A, lda, xs.data());
  for (int64_t i = 0; i < n; ++i) x[i * incx] = xs[i];
}

void Trmv(char Uplo, bool TransA, char Diag, int64_t n, const double* A, int64_t lda, double* x, int64_t incx) {
  if (n <= 0) return;
  x += FirstOffset(n, incx);
  if (TransA) {
    MultiplyRowsOneByOne(IsUpper(Uplo), TransA, IsUnit(Diag), n, 1.0, A, lda, x, incx);
    return;
  }
  std::vector<double> xs(static_cast<size_t>(n)), s(static_cast<size_t>(n), 0.0);
  for (int64_t i = 0; i < n; ++i) xs[i] = x[i * incx];
  RunMultiplyColumns(IsUpper(Uplo), IsUnit(Diag), n, A, lda, xs.data(), s.data());
  // alpha is 1: the product's 1 * v keeps v's bits but for a signalling NaN.
  for (int64_t i = 0; i < n; ++i) x[i * incx] = 1.0 * s[i];
}

}  // namespace qel::detail::own
