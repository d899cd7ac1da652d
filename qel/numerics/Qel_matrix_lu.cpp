// LU factorisation with implicit row scaling (Crout's pivots), and the
// inverse from its factors.  The factorisation runs in panels of columns:
// inside a panel every column is finished before the next one starts, so
// each column still makes one progress unit, and then the rest of the matrix
// takes the panel's exchanges, solve and product: the next panel's columns
// at once, the others in strips on the library's worker threads
// (detail/Threads.h) while the next panel is factored.  The inverse solves
// L Y = I and U X = Y for strips of columns in one call (as many operations
// as LAPACK's dgetri, whose blocks of columns would need a call each).  The
// element-wise work of the columns (the pivot search, exchanges, division
// by the pivot, row magnitudes) runs in vector kernels (detail/OwnVector.h).
#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "qel/core/Qel_qelbase.h"
#include "qel/numerics/detail/Blas.h"
#include "qel/numerics/detail/Matrix.h"
#include "qel/numerics/detail/OwnBlas.h"
#include "qel/numerics/detail/OwnVector.h"
#include "qel/numerics/detail/Scalar.h"

namespace qel::detail {

namespace {

constexpr int32_t PanelWidth = 64;

inline bool Unit(bool Progress) {
  if (!Progress) return false;
  ReportProgress(1.0);
  return Aborted();
}

// Exchanges rows piv[j] and j for j = j0..j1-1 in columns c0..c1-1.
void SwapRows(double* a, int64_t lda, const int32_t* piv, int32_t j0, int32_t j1, int32_t c0, int32_t c1) {
  for (int32_t c = c0; c < c1; ++c) {
    double* x = a + c * lda;
    for (int32_t j = j0; j < j1; ++j)
      if (piv[j] != j) std::swap(x[j], x[piv[j]]);
  }
}

// The edges of Strips strips of the inverse's n columns (multiples of 8),
// each of about the same work: column c of a strip from c0 solves (n -
// c0)^2 / 2 terms of L Y = I and n^2 / 2 of U X = Y.
std::vector<int64_t> StripEdges(int64_t n, int32_t Strips) {
  const double m = static_cast<double>(n);
  // The work of columns 0..c.
  const auto work = [m](double c) { return (m * m * m - (m - c) * (m - c) * (m - c)) / 6 + m * m * c / 2; };
  std::vector<int64_t> edges(static_cast<size_t>(Strips) + 1, n);
  edges[0] = 0;
  for (int32_t t = 1; t < Strips; ++t) {
    const double want = work(m) * t / Strips;
    double lo = 0, hi = m;
    for (int i = 0; i < 60; ++i) {
      const double mid = (lo + hi) / 2;
      (work(mid) < want ? lo : hi) = mid;
    }
    edges[t] = std::clamp<int64_t>(std::llround(lo / 8) * 8, edges[t - 1], n);
  }
  return edges;
}

// ---- the kernels of the columns (detail/OwnVector.h) ----

// The largest magnitude of each of the n rows and of each of the Cols
// columns of the n x Cols a into RowBig and ColBig, and the smallest
// magnitude that is not zero into Smallest (HUGE_VAL for a zero matrix);
// Finite tells whether every element is a finite number (x * 0 is 0 for
// every finite x and NaN otherwise).
template <int W>
QEL_KERNEL_INLINE void MagnitudesRun(const double* a, int64_t lda, int32_t n, int32_t Cols, double* RowBig, double* ColBig, bool& Finite,
                   double& Smallest) {
  using namespace own;
  std::fill(RowBig, RowBig + n, 0.0);
  const V<W> zero{};
  V<W> nan{}, lo = zero + HUGE_VAL;
  double nanTail = 0, loTail = HUGE_VAL;
  for (int32_t c = 0; c < Cols; ++c) {
    const double* x = a + c * lda;
    V<W> col{};
    double colTail = 0;
    int32_t i = 0;
    for (; i + W <= n; i += W) {
      const V<W> v = Load<W>(x + i), b = Load<W>(RowBig + i);
      const V<W> m = v < 0 ? -v : v;
      Store<W>(RowBig + i, m > b ? m : b);
      col = m > col ? m : col;
      nan = nan + v * 0.0;
      lo = ((m > zero) & (m < lo)) ? m : lo;
    }
    for (; i < n; ++i) {
      const double m = std::fabs(x[i]);
      RowBig[i] = std::max(RowBig[i], m);
      colTail = std::max(colTail, m);
      nanTail += x[i] * 0.0;
      if (m > 0 && m < loTail) loTail = m;
    }
    double lanes[W];
    Store<W>(lanes, col);
    for (int w = 0; w < W; ++w) colTail = std::max(colTail, lanes[w]);
    ColBig[c] = colTail;
  }
  double lanes[W], los[W];
  Store<W>(lanes, nan);
  Store<W>(los, lo);
  Finite = nanTail == 0;
  Smallest = loTail;
  for (int i = 0; i < W; ++i) {
    Finite = Finite && lanes[i] == 0;
    Smallest = std::min(Smallest, los[i]);
  }
}

// Column j of Crout's step on a stretch of columns c0..c1-1 (j in it), rows
// from c0 down, which hold what the columns before c0 left of them.
struct TColumnStep {
  double* a;
  int64_t lda;
  int32_t n, c0, c1, j;
  double* RowBig;          // the largest magnitude of each row (scaled with it), exchanged with the rows
  int32_t* Exps;           // the power of two each row was scaled by, exchanged with the rows
  const int32_t* ColExps;  // and each column
  int32_t* Piv;
  bool Exchanged = false, Tiny = false;  // out
};

// U's part of column j solves the stretch's unit lower triangle above it;
// the rest loses the products of the stretch's columns left of it (as a
// matrix-vector product would: each sum from zero in index order, then
// taken from the element).  The pivot is the row of the largest magnitude
// relative to its row's largest, the later row on a tie: each candidate is
// divided by its row's largest (rounded once, so that candidates equal
// before rounding stay equal; a reciprocal's product would round twice and
// break ties by rounding).  It is exchanged with row j within the stretch
// (the caller exchanges the panel's other columns) and takes over row j's
// largest.  A pivot whose magnitude in the matrix as given (the scaled one
// times 2^-e, e its row's and column's powers) lies below TinyPivot becomes
// TinyPivot (at its scale, within the normal range); the rows below divide
// by it.
template <int W>
QEL_KERNEL_INLINE void ColumnStepRun(TColumnStep& s) {
  using namespace own;
  const int64_t n = s.n, j = s.j, c0 = s.c0, k = j - c0, lda = s.lda;
  double* x = s.a + j * lda;
  for (int64_t l = 0; l < k; ++l) {
    const double* col = s.a + (c0 + l) * lda;
    const double xl = x[c0 + l];
    for (int64_t i = c0 + l + 1; i < c0 + k; ++i) x[i] = x[i] - col[i] * xl;
  }
  int64_t i = j;
  if (k > 0) {
    const double* left = s.a + c0 * lda;
    for (; i + W <= n; i += W) {
      V<W> sum{};
      for (int64_t l = 0; l < k; ++l) {
        const V<W> p = Load<W>(left + l * lda + i) * x[c0 + l];
        sum = sum + p;
      }
      const V<W> neg = sum * -1.0, keep = Load<W>(x + i) * 1.0;
      Store<W>(x + i, neg + keep);
    }
    for (; i < n; ++i) {
      double sum = 0;
      for (int64_t l = 0; l < k; ++l) sum += left[l * lda + i] * x[c0 + l];
      x[i] = sum * -1.0 + x[i] * 1.0;
    }
  }
  // The pivot: in each lane the last row whose relative magnitude is at
  // least the lane's largest so far, then the latest of the lanes' rows that
  // hold the largest of all, then the rows left over one by one.
  double iota[W], none[W];
  for (int w = 0; w < W; ++w) {
    iota[w] = w;
    none[w] = -1;
  }
  V<W> big{}, at = Load<W>(none);
  i = j;
  for (; i + W <= n; i += W) {
    const V<W> v = Load<W>(x + i);
    const V<W> cand = (v < 0 ? -v : v) / Load<W>(s.RowBig + i);
    const auto take = cand >= big;
    big = take ? cand : big;
    at = take ? Load<W>(iota) + static_cast<double>(i) : at;
  }
  double bigs[W], ats[W];
  Store<W>(bigs, big);
  Store<W>(ats, at);
  double best = 0, last = -1;
  for (int w = 0; w < W; ++w) best = std::max(best, bigs[w]);
  for (int w = 0; w < W; ++w)
    if (bigs[w] == best) last = std::max(last, ats[w]);
  int64_t p = last >= 0 ? static_cast<int64_t>(last) : j;
  for (; i < n; ++i) {
    const double cand = std::fabs(x[i]) / s.RowBig[i];
    if (cand >= best) {
      best = cand;
      p = i;
    }
  }
  s.Piv[j] = static_cast<int32_t>(p);
  if (p != j) {
    for (int64_t c = s.c0; c < s.c1; ++c) std::swap(s.a[c * lda + p], s.a[c * lda + j]);
    s.RowBig[p] = s.RowBig[j];
    std::swap(s.Exps[p], s.Exps[j]);
    s.Exchanged = true;
  }
  // Rounded once, the pivot as given is below the floor exactly when it is
  // unrounded (the floor is a double).
  const int32_t e = s.Exps[j] + s.ColExps[j];
  if (x[j] == 0 || TimesPowerOfTwo(std::fabs(x[j]), -e) < TinyPivot) {
    x[j] = std::clamp(TimesPowerOfTwo(TinyPivot, e), DBL_MIN, DBL_MAX);
    s.Tiny = true;
  }
  const double pivot = x[j];
  i = j + 1;
  for (; i + W <= n; i += W) Store<W>(x + i, Load<W>(x + i) / pivot);
  for (; i < n; ++i) x[i] = x[i] / pivot;
}

// Whether every one of the n elements of x is a finite number.
template <int W>
QEL_KERNEL_INLINE void AllFiniteRun(const double* x, int64_t n, bool& Finite) {
  using namespace own;
  V<W> s[4] = {};
  int64_t i = 0;
  for (; i + 4 * W <= n; i += 4 * W)
    for (int k = 0; k < 4; ++k) s[k] = s[k] + Load<W>(x + i + k * W) * 0.0;
  double tail = 0, lanes[W];
  for (; i < n; ++i) tail += x[i] * 0.0;
  Store<W>(lanes, (s[0] + s[1]) + (s[2] + s[3]));
  Finite = tail == 0;
  for (int w = 0; w < W; ++w) Finite = Finite && lanes[w] == 0;
}

// Column c of the rows x cols x (leading dimension ld) times F[r] G[c]
// (powers of two whose product is exact), each element rounded once;
// columns whose G[c] is 0 are left.
template <int W>
QEL_KERNEL_INLINE void ScaleByProductsRun(double* x, int64_t ld, int64_t rows, int64_t cols, const double* F, const double* G) {
  using namespace own;
  for (int64_t c = 0; c < cols; ++c) {
    const double g = G[c];
    if (g == 0) continue;
    double* y = x + c * ld;
    int64_t r = 0;
    for (; r + W <= rows; r += W) Store<W>(y + r, Load<W>(y + r) * (Load<W>(F + r) * g));
    for (; r < rows; ++r) y[r] = y[r] * (F[r] * g);
  }
}

// The largest |x(r, c)| F[r] of each of the cols columns of x (rows x cols,
// leading dimension ld) into ColMax.
template <int W>
QEL_KERNEL_INLINE void ScaledColumnMaximaRun(const double* x, int64_t ld, int64_t rows, int64_t cols, const double* F, double* ColMax) {
  using namespace own;
  for (int64_t c = 0; c < cols; ++c) {
    const double* y = x + c * ld;
    V<W> big{};
    int64_t r = 0;
    for (; r + W <= rows; r += W) {
      const V<W> v = Load<W>(y + r) * Load<W>(F + r);
      const V<W> m = v < 0 ? -v : v;
      big = m > big ? m : big;
    }
    double lanes[W], top = 0;
    Store<W>(lanes, big);
    for (int w = 0; w < W; ++w) top = std::max(top, lanes[w]);
    for (; r < rows; ++r) top = std::max(top, std::fabs(y[r] * F[r]));
    ColMax[c] = top;
  }
}

// The largest magnitude of the n elements of x into Big.
template <int W>
QEL_KERNEL_INLINE void LargestMagnitudeRun(const double* x, int64_t n, double& Big) {
  using namespace own;
  V<W> big{};
  int64_t i = 0;
  for (; i + W <= n; i += W) {
    const V<W> v = Load<W>(x + i);
    const V<W> m = v < 0 ? -v : v;
    big = m > big ? m : big;
  }
  double lanes[W], top = 0;
  Store<W>(lanes, big);
  for (int w = 0; w < W; ++w) top = std::max(top, lanes[w]);
  for (; i < n; ++i) top = std::max(top, std::fabs(x[i]));
  Big = top;
}

QEL_OWN_PATHS(LargestMagnitude, LargestMagnitudeRun, (const double* x, int64_t n, double& Big), (x, n, Big))
QEL_OWN_PATHS(ScaledColumnMaxima, ScaledColumnMaximaRun,
              (const double* x, int64_t ld, int64_t rows, int64_t cols, const double* F, double* ColMax),
              (x, ld, rows, cols, F, ColMax))
QEL_OWN_PATHS(ScaleByProducts, ScaleByProductsRun,
              (double* x, int64_t ld, int64_t rows, int64_t cols, const double* F, const double* G),
              (x, ld, rows, cols, F, G))
QEL_OWN_PATHS(AllFinite, AllFiniteRun, (const double* x, int64_t n, bool& Finite), (x, n, Finite))
QEL_OWN_PATHS(Magnitudes, MagnitudesRun,
              (const double* a, int64_t lda, int32_t n, int32_t Cols, double* RowBig, double* ColBig, bool& Finite,
               double& Smallest),
              (a, lda, n, Cols, RowBig, ColBig, Finite, Smallest))

// Magnitudes of the n x n a, in strips of columns on the pool where the
// pass would take as long as a panel's update on one thread.
void AllMagnitudes(const double* a, int64_t lda, int32_t n, double* RowBig, double* ColBig, bool& Finite,
                   double& Smallest) {
  const double pass = 16.0 * n * n;  // an element read costs about what 16 flops of a product do
  const int32_t strips = Pieces(n, pass, 32);
  if (strips <= 1) {
    Magnitudes(a, lda, n, n, RowBig, ColBig, Finite, Smallest);
    return;
  }
  std::vector<double> rows(static_cast<size_t>(strips) * n), smallest(strips);
  std::vector<uint8_t> finite(strips);
  RunTiles(strips, pass, [&](int32_t t) {
    const auto c0 = static_cast<int32_t>(PieceEdge(n, strips, t)), c1 = static_cast<int32_t>(PieceEdge(n, strips, t + 1));
    bool f = true;
    Magnitudes(a + c0 * lda, lda, n, c1 - c0, rows.data() + static_cast<size_t>(t) * n, ColBig + c0, f, smallest[t]);
    finite[t] = f;
  });
  std::copy_n(rows.data(), n, RowBig);
  for (int32_t t = 1; t < strips; ++t)
    for (int32_t i = 0; i < n; ++i) RowBig[i] = std::max(RowBig[i], rows[static_cast<size_t>(t) * n + i]);
  Finite = std::all_of(finite.begin(), finite.end(), [](uint8_t f) { return f != 0; });
  Smallest = *std::min_element(smallest.begin(), smallest.end());
}
QEL_OWN_PATHS(ColumnStep, ColumnStepRun, (TColumnStep & s), (s))

// Whether 2^k is a double.
constexpr bool PowerIsDouble(int64_t k) { return k >= -1074 && k <= 1023; }

// Element (r, c) of a matrix times 2^(Row[r] + Col[c]), rounded once (as
// TimesPowerOfTwo rounds): by the one factor 2^Row[r] 2^Col[c] wherever the
// two powers and their product are doubles, in the vector kernel, and
// element by element in the columns where they are not.  Space holds Rows +
// Cols doubles while it is used.
class TTwoSidedScale {
 public:
  TTwoSidedScale(const int32_t* Row, int32_t Rows, const int32_t* Col, int32_t Cols, double* Space)
      : FRow(Row), FCol(Col), FRows(Rows), FF(Space), FG(Space + Rows) {
    std::fill(FG, FG + Cols, 0.0);
    if (Rows <= 0) return;
    const auto [lo, hi] = std::minmax_element(Row, Row + Rows);
    if (!PowerIsDouble(*lo) || !PowerIsDouble(*hi)) return;
    for (int32_t r = 0; r < Rows; ++r) FF[r] = PowerOfTwo(Row[r]);
    for (int32_t c = 0; c < Cols; ++c)
      if (PowerIsDouble(Col[c]) && PowerIsDouble(int64_t{*lo} + Col[c]) && PowerIsDouble(int64_t{*hi} + Col[c]))
        FG[c] = PowerOfTwo(Col[c]);
  }

  // Columns c0..c1-1, x pointing at column c0 (leading dimension ld).
  void Apply(double* x, int64_t ld, int32_t c0, int32_t c1) const {
    ScaleByProducts(x, ld, FRows, c1 - c0, FF, FG + c0);
    for (int32_t c = c0; c < c1; ++c)
      if (FG[c] == 0) {
        double* y = x + int64_t{c - c0} * ld;
        for (int32_t r = 0; r < FRows; ++r) y[r] = TimesPowerOfTwo(y[r], FRow[r] + FCol[c]);
      }
  }

  // Whether Apply would scale up no element of those columns that lies
  // below the normal range: one there has lost digits to the rounding
  // there.  (A 0 stays 0: structural zeros of an inverse are many, and a
  // number that underflowed to 0 in the scaled inverse lay more than 2^-1074
  // below its balanced elements.)
  bool RaisesNoTiny(const double* x, int64_t ld, int32_t c0, int32_t c1) const {
    for (int32_t c = c0; c < c1; ++c) {
      const double* y = x + int64_t{c - c0} * ld;
      for (int32_t r = 0; r < FRows; ++r)
        if (y[r] != 0 && std::fabs(y[r]) < DBL_MIN && FRow[r] + FCol[c] > 0) return false;
    }
    return true;
  }

 private:
  const int32_t *FRow, *FCol;
  int32_t FRows;
  double *FF, *FG;  // 2^Row[r], and 2^Col[c] (0: column c element by element)
};

// Whether 2^(Row[r] + Col[c]) times each element (r, c) of the rows x cols
// x that is not zero is a normal number (so exact).
bool ScalesIntoRange(const double* x, int64_t ld, int32_t rows, int32_t cols, const int32_t* Row, const int32_t* Col) {
  for (int32_t c = 0; c < cols; ++c) {
    const double* y = x + int64_t{c} * ld;
    for (int32_t r = 0; r < rows; ++r)
      if (y[r] != 0 && BinaryExponent(y[r]) + int64_t{Row[r]} + Col[c] < DBL_MIN_EXP) return false;
  }
  return true;
}

// The powers of two of the rows (Exps) and of the columns (ColExps) that
// equilibrate the n x n a, as LAPACK's dgeequb does: each row's largest
// magnitude to [1, 2), then each column's largest in the scaled rows (the
// columns only grow); every element then takes its row's and its column's
// power at once, exact but for elements that fall below the normal range.
// Huge and tiny rows and columns then neither overflow nor lose digits on
// the way, and every operation gives the unscaled one's digits.  RowBig[i]
// is the largest magnitude of row i, scaled by its own power only: the
// pivots are those of the rows as given.  WhenFar leaves a matrix that is
// not far from the ordinary (Report.Far: its rows' and columns' largest
// magnitudes lie between 2^-500 and 2^501, and no element but 0 lies below
// 2^-500) as it is (a pass over it each way that small inversions would
// feel).  Lossless tells whether every element that is not zero is a normal
// number after the scaling.  NotFinite for an element
// that is not a finite number and ZeroRow for a zero row, a untouched then.
// Work holds 3n doubles.
TLUStatus Equilibrate(double* a, int64_t lda, int32_t n, TScaling Scaling, double* RowBig, int32_t* Exps,
                      int32_t* ColExps, double* Work, TLUReport& Report) {
  double* colBig = Work;
  bool finite = true;
  double smallest = HUGE_VAL;
  AllMagnitudes(a, lda, n, RowBig, colBig, finite, smallest);
  if (!finite) return TLUStatus::NotFinite;
  for (int32_t i = 0; i < n; ++i)
    if (RowBig[i] == 0) return TLUStatus::ZeroRow;
  const auto far = [](double big) {
    const int e = 1 - BinaryExponent(big);  // the power that brings big to [1, 2)
    return big != 0 && (e < -500 || e > 500);
  };
  // Elements below 2^-500 make products and multipliers that may fall below
  // the normal range unscaled.
  Report.Far = std::any_of(RowBig, RowBig + n, far) || std::any_of(colBig, colBig + n, far) || smallest < 0x1p-500;
  if (Scaling == TScaling::WhenFar && !Report.Far) return TLUStatus::Ok;
  bool rowsFit = true;
  for (int32_t i = 0; i < n; ++i) {
    Exps[i] = 1 - BinaryExponent(RowBig[i]);
    rowsFit = rowsFit && PowerIsDouble(Exps[i]);
    const TPowerOfTwo f = PowerOfTwoFactors(Exps[i]);
    RowBig[i] = RowBig[i] * f.F1 * f.F2;
  }
  // Each column's largest magnitude in the scaled rows: exact where it is a
  // normal number, else from the elements' exponents (the scaled elements
  // themselves may fall below the range).
  double *f = Work + n, *top = colBig;
  if (rowsFit) {
    for (int32_t i = 0; i < n; ++i) f[i] = PowerOfTwo(Exps[i]);
    ScaledColumnMaxima(a, lda, n, n, f, top);
  }
  for (int32_t c = 0; c < n; ++c) {
    if (rowsFit && top[c] >= DBL_MIN) {
      ColExps[c] = 1 - BinaryExponent(top[c]);
      continue;
    }
    const double* x = a + c * lda;
    int32_t e = INT32_MIN;
    for (int32_t r = 0; r < n; ++r)
      if (x[r] != 0) e = std::max(e, BinaryExponent(x[r]) + Exps[r]);
    ColExps[c] = e == INT32_MIN ? 0 : 1 - e;
  }
  Report.Lossless = ScalesIntoRange(a, lda, n, n, Exps, ColExps);
  TTwoSidedScale(Exps, n, ColExps, n, Work + n).Apply(a, lda, 0, n);
  return TLUStatus::Ok;
}

// Crout's factorisation of the scaled rows, panel by panel.
class TCrout {
 public:
  TCrout(double* a, int64_t lda, int32_t n, int32_t* piv, int32_t& NumPerm, bool Progress, double* RowBig,
         int32_t* Exps, const int32_t* ColExps)
      : FA(a),
        FLda(lda),
        FN(n),
        FPiv(piv),
        FNumPerm(NumPerm),
        FProgress(Progress),
        FRowBig(RowBig),
        FExps(Exps),
        FColExps(ColExps) {}

  // Every panel: its columns, then the rest of the matrix takes the panel's
  // exchanges, U's rows of the panel and its products (the columns left of
  // it take their exchanges at the end).  The next panel's columns first,
  // here; then, once the previous panel's update of the columns beyond has
  // ended, those strip by strip in the background while the next panel is
  // factored.  False on an abort.
  bool Panels() {
    const int32_t n = FN;
    std::optional<TTilesInBackground> rest;  // the previous panel's update beyond the next panel
    for (int32_t j0 = 0; j0 < n; j0 += PanelWidth) {
      const int32_t jb = std::min(PanelWidth, n - j0), j1 = j0 + jb;
      // The panel's columns hold what the earlier panels left of them.
      if (!Factor(j0, j1, j0, j1)) return false;
      if (rest) {
        rest->Wait();  // a failure there goes on to the caller
        rest.reset();
      }
      if (j1 >= n) continue;
      const int32_t j2 = std::min(j1 + PanelWidth, n);
      Update(j0, j1, j1, j2);
      if (j2 >= n) continue;
      const int64_t w = n - j2;
      const double flops = (2.0 * (n - j1) + jb) * jb * static_cast<double>(w);
      // Strips of at least 64 columns: each packs the panel's part of L
      // again.
      const int32_t strips = Pieces(w, flops, 64);
      rest.emplace(strips, flops, [=, this](int32_t t) {
        const auto c0 = static_cast<int32_t>(j2 + PieceEdge(w, strips, t));
        const auto c1 = static_cast<int32_t>(j2 + PieceEdge(w, strips, t + 1));
        if (c1 > c0) Update(j0, j1, c0, c1);
      });
    }
    if (rest) rest->Wait();
    return true;
  }

  TLUStatus Status() const { return FStatus; }

 private:
  double* A(int32_t r, int32_t c) const { return FA + c * FLda + r; }

  // Columns c0..c1-1 take the panel j0..j1-1.
  void Update(int32_t j0, int32_t j1, int32_t c0, int32_t c1) const {
    const int32_t jb = j1 - j0;
    SwapRows(FA, FLda, FPiv, j0, j1, c0, c1);
    blas::Trsm('L', 'L', false, 'U', jb, c1 - c0, 1.0, A(j0, j0), FLda, A(j0, c0), FLda);
    blas::Gemm(false, false, FN - j1, c1 - c0, jb, -1.0, A(j1, j0), FLda, A(j0, c0), FLda, 1.0, A(j1, c0), FLda);
  }

  // Columns c0..c1-1 of the panel j0..j1-1, rows from c0 down, which hold
  // what the columns before c0 left of them: column by column (as Crout
  // does) below 8 columns, else the left half, then the right half's rows of
  // U and what the left half takes from the rest of it (products, not one
  // matrix-vector product a column), then the right half.  The panel's steps
  // compute on the own loops whatever the size of the matrix (they are small
  // and many; the BLAS's calls cost more than their work).  A stretch of
  // columns exchanges rows within itself, and the rest of the panel takes
  // its exchanges when it is done.  False on an abort.
  bool Factor(int32_t j0, int32_t j1, int32_t c0, int32_t c1) {
    if (c1 - c0 > 8) {
      const int32_t h = (c1 - c0) / 2;
      if (!Factor(j0, j1, c0, c0 + h)) return false;
      own::Trsm('L', 'L', false, 'U', h, c1 - c0 - h, 1.0, A(c0, c0), FLda, A(c0, c0 + h), FLda);
      own::Gemm(false, false, FN - c0 - h, c1 - c0 - h, h, -1.0, A(c0 + h, c0), FLda, A(c0, c0 + h), FLda, 1.0,
                A(c0 + h, c0 + h), FLda);
      return Factor(j0, j1, c0 + h, c1);
    }
    for (int32_t j = c0; j < c1; ++j) {
      if (Unit(FProgress)) return false;
      TColumnStep step{FA, FLda, FN, c0, c1, j, FRowBig, FExps, FColExps, FPiv};
      ColumnStep(step);
      if (step.Exchanged) FNumPerm = -FNumPerm;
      if (step.Tiny) FStatus = TLUStatus::TinyPivot;
    }
    // The rest of the panel takes the stretch's exchanges.
    SwapRows(FA, FLda, FPiv, c0, c1, j0, c0);
    SwapRows(FA, FLda, FPiv, c0, c1, c1, j1);
    return true;
  }

  double* FA;
  int64_t FLda;
  int32_t FN;
  int32_t* FPiv;
  int32_t& FNumPerm;
  bool FProgress;
  double* FRowBig;
  int32_t* FExps;
  const int32_t* FColExps;
  TLUStatus FStatus = TLUStatus::Ok;
};

// Each panel's columns take the exchanges of the panels after it, in their
// order: nothing but exchanges changes a column once its panel is done, so
// taking them late gives the same columns.
void LaterExchanges(double* a, int64_t lda, int32_t n, const int32_t* piv) {
  const double swaps = 16.0 * n * n;  // an exchange costs about what 16 flops of a product do
  const int32_t strips = Pieces(n, swaps, 32);
  RunTiles(strips, swaps, [&](int32_t t) {
    const auto c0 = static_cast<int32_t>(PieceEdge(n, strips, t)), c1 = static_cast<int32_t>(PieceEdge(n, strips, t + 1));
    for (int32_t c = c0; c < c1; ++c) SwapRows(a, lda, piv, (c / PanelWidth + 1) * PanelWidth, n, c, c + 1);
  });
}

// Whether every element of the n x n factors a is a finite number, and the
// largest magnitude below the diagonal (the multipliers), in strips of
// columns on the pool (a pass over the factors that would take as long as
// a panel's update on one thread).
bool FactorsFinite(const double* a, int64_t lda, int32_t n, double& LargestMultiplier) {
  const double pass = 16.0 * n * n;  // an element read costs about what 16 flops of a product do
  const int32_t strips = Pieces(n, pass, 32);
  std::vector<double> largest(strips, 0.0);
  std::atomic<bool> finite{true};
  RunTiles(strips, pass, [&](int32_t t) {
    double big = 0;
    for (int64_t c = PieceEdge(n, strips, t), e = PieceEdge(n, strips, t + 1); c < e; ++c) {
      const double* x = a + c * lda;
      bool all = true;
      AllFinite(x, n, all);
      if (!all) finite.store(false, std::memory_order_relaxed);
      double column = 0;
      LargestMagnitude(x + c + 1, n - c - 1, column);
      big = std::max(big, column);
    }
    largest[t] = big;
  });
  LargestMultiplier = *std::max_element(largest.begin(), largest.end());
  return finite.load();
}

// Whether every pivot of the n x n factors a (scaled or not: the test is
// the same for both) is more than the rounding of the products it is the
// difference of (PivotResolution).  The sums in long double, which holds
// every product of doubles; tiles of 64 x 64 of L and U, so that the rows
// of L are read from the cache.
bool PivotsResolved(const double* a, int64_t lda, int32_t n) {
  constexpr int32_t Tile = 64;
  long double products[Tile];
  for (int32_t k0 = 0; k0 < n; k0 += Tile) {
    const int32_t k1 = std::min(k0 + Tile, n);
    std::fill(products, products + Tile, 0.0L);
    for (int32_t j0 = 0; j0 < k1; j0 += Tile)
      for (int32_t k = std::max(k0, j0 + 1); k < k1; ++k) {
        const double* u = a + k * lda;  // U(j, k) = u[j]
        long double sum = 0;
        for (int32_t j = j0, e = std::min(j0 + Tile, k); j < e; ++j)
          sum += std::fabs(static_cast<long double>(a[j * lda + k]) * u[j]);
        products[k - k0] += sum;
      }
    for (int32_t k = k0; k < k1; ++k)
      if (!(std::fabs(a[k * lda + k]) > PivotResolution(k, 0x1p-53L) * products[k - k0])) return false;
  }
  return true;
}

}  // namespace

TLUStatus CroutLU(double* a, int64_t lda, int32_t n, int32_t* piv, int32_t& NumPerm, bool Progress, TScaling Scaling,
                  int32_t* Exponents, int32_t* ColExponents, TLUReport* Report) {
  TLUReport report;
  if (Report) *Report = report;
  if (Progress && Aborted()) return TLUStatus::Aborted;
  if (n <= 0) return TLUStatus::Ok;
  const TArithmetic arithmetic(static_cast<double>(n) * n * n);
  const TKeepHelpersAwake awake;
  std::fill(Exponents, Exponents + n, 0);
  std::fill(ColExponents, ColExponents + n, 0);
  // The rows' largest magnitudes and the equilibration's work (one
  // allocation: small inversions feel each).
  std::vector<double> work(4 * static_cast<size_t>(n));
  double* rowBig = work.data();
  if (const TLUStatus status = Equilibrate(a, lda, n, Scaling, rowBig, Exponents, ColExponents, rowBig + n, report);
      status != TLUStatus::Ok)
    return status;
  if (Report) *Report = report;
  TCrout crout(a, lda, n, piv, NumPerm, Progress, rowBig, Exponents, ColExponents);
  if (!crout.Panels()) return TLUStatus::Aborted;
  LaterExchanges(a, lda, n, piv);
  // A tiny pivot refuses the matrix; else the scaled rows' growth may still
  // overflow.
  if (crout.Status() != TLUStatus::Ok) return crout.Status();
  double largest = 0;
  const bool finite = FactorsFinite(a, lda, n, largest);
  if (Report && std::all_of(Exponents, Exponents + n, [](int32_t e) { return e == 0; }))
    Report->LargestMultiplier = largest;
  if (!finite) return TLUStatus::Overflow;
  return PivotsResolved(a, lda, n) ? TLUStatus::Ok : TLUStatus::Unresolved;
}

double PivotCancellation(const double* a, int64_t lda, int32_t n) {
  double worst = 1;
  for (int32_t k = 0; k < n; ++k) {
    double sum = std::fabs(a[k * lda + k]);
    for (int32_t j = 0; j < k; ++j) sum += std::fabs(a[j * lda + k]) * std::fabs(a[k * lda + j]);
    worst = std::max(worst, sum / std::fabs(a[k * lda + k]));
  }
  return worst;
}

bool MultipliersBelow(const double* a, int64_t lda, int32_t n, const int32_t* Exponents, int32_t Log2Bound) {
  const bool scaled = std::any_of(Exponents, Exponents + n, [](int32_t e) { return e != 0; });
  const double bound = PowerOfTwo(Log2Bound);
  for (int32_t k = 0; k + 1 < n; ++k) {
    const double* l = a + k * lda;
    if (!scaled) {
      double big = 0;
      LargestMagnitude(l + k + 1, n - k - 1, big);
      if (!(big < bound)) return false;
      continue;
    }
    // |L(i, k)| = |l(i, k)| 2^(e[k] - e[i]) < 2^Log2Bound where the exponent
    // of |l(i, k)| 2^(e[k] - e[i]) is at most Log2Bound.
    for (int32_t i = k + 1; i < n; ++i)
      if (l[i] != 0 && BinaryExponent(l[i]) + int64_t{Exponents[k]} - Exponents[i] > Log2Bound) return false;
  }
  return true;
}

// Whether an element of the rows x cols x (leading dimension ld) other
// than 0 lies below Smallest in magnitude.
bool HoldsTiny(const double* x, int64_t ld, int64_t rows, int64_t cols, double Smallest) {
  if (Smallest <= 0) return false;
  for (int64_t c = 0; c < cols; ++c)
    for (int64_t r = 0; r < rows; ++r)
      if (const double y = std::fabs(x[c * ld + r]); y != 0 && y < Smallest) return true;
  return false;
}

TInvertStatus InverseFromLU(double* a, int64_t lda, int32_t n, const int32_t* piv, bool Progress, double* Out,
                            int64_t LdOut, const int32_t* Exponents, const int32_t* ColExponents, double Smallest) {
  if (n <= 0) return TInvertStatus::Ok;
  // inv(A) = C inv(L U) P R for the rows of A scaled by R and its columns by
  // C: element (i, j) of inv(L U) times 2^(ColExponents[i] + Exponents[j])
  // (before the exchanges, rounded once).
  const auto any = [n](const int32_t* e) { return e && std::any_of(e, e + n, [](int32_t k) { return k != 0; }); };
  const bool scaled = any(Exponents) || any(ColExponents);
  std::vector<int32_t> zeros;  // for the exponents not given
  std::vector<double> space;   // the scaling's
  if (scaled) {
    zeros.assign(static_cast<size_t>(n), 0);
    space.resize(2 * static_cast<size_t>(n));
    if (!Exponents) Exponents = zeros.data();
    if (!ColExponents) ColExponents = zeros.data();
  }
  std::optional<TTwoSidedScale> scaleX;
  if (!Out) {
    Out = a;
    LdOut = lda;
  }
  const TArithmetic arithmetic(static_cast<double>(n) * n * n);
  auto A = [a, lda](int64_t r, int64_t c) -> double* { return a + c * lda + r; };
  TScratch x(static_cast<size_t>(n) * n);
  int32_t reported = 0;
  bool aborted = false;
  std::atomic<bool> finite{true}, lossy{false};
  const auto isFinite = [](const double* y, int64_t count) {
    bool all = true;
    AllFinite(y, count, all);
    return all;
  };
  const bool small = OwnArithmetic(static_cast<double>(n) * n * n);
  if (small) {
    // X^T, whose rows lie side by side in memory for a solve that takes
    // them as its systems: Y^T L^T = I, then X^T U^T = Y^T, the same
    // operations as on X's columns.  A block of rows starts at its first
    // column: a sum then starts at its first term that is not zero, and the
    // zeros before it give the same bits as taking them.
    constexpr int32_t Block = 32;
    double* z = x.data();
    std::fill(z, z + int64_t{n} * n, 0.0);
    for (int64_t i = 0; i < n; ++i) z[i * n + i] = 1.0;
    for (int32_t b0 = 0; b0 < n; b0 += Block)
      blas::Trsm('R', 'L', true, 'U', std::min(Block, n - b0), n - b0, 1.0, A(b0, b0), lda, z + int64_t{b0} * n + b0,
                 n);
    blas::Trsm('R', 'U', true, 'N', n, n, 1.0, a, lda, z, n);
    if (scaled) {
      const TTwoSidedScale back(Exponents, n, ColExponents, n, space.data());
      lossy.store(!back.RaisesNoTiny(z, n, 0, n));
      back.Apply(z, n, 0, n);
    }
    finite.store(isFinite(z, int64_t{n} * n));
    if (HoldsTiny(z, n, n, n, Smallest)) lossy.store(true);
  } else {
    // X = inv(U) inv(L): each strip of X's columns on its own, in one call
    // that every thread serves to the end: its columns of the identity solve
    // L Y = I (zeros above the strip stay zeros) and then U X = Y.  The
    // strips take about the same work each, the first ones (with more of L
    // Y = I) narrower.
    if (scaled) scaleX.emplace(ColExponents, n, Exponents, n, space.data());
    const double flops = 4.0 / 3.0 * n * static_cast<double>(n) * n;
    const int32_t strips = Pieces(n, flops, 64);
    const std::vector<int64_t> edges = StripEdges(n, strips);
    RunTiles(
        strips, flops,
        [&](int32_t t) {
          const int64_t c0 = edges[t], c1 = edges[t + 1];
          if (c1 <= c0) return;
          double* y = x.data() + c0 * n;  // each strip clears its own
          std::fill(y, y + (c1 - c0) * n, 0.0);
          for (int64_t c = c0; c < c1; ++c) y[(c - c0) * n + c] = 1.0;
          // A strip of all the columns goes in blocks of 16, each from its
          // first row down (a third of the work of L Y = I instead of half).
          const int64_t block = strips == 1 ? 16 : c1 - c0;
          for (int64_t b0 = c0; b0 < c1; b0 += block)
            blas::Trsm('L', 'L', false, 'U', n - b0, std::min(block, c1 - b0), 1.0, A(b0, b0), lda,
                       y + (b0 - c0) * n + b0, n);
          blas::Trsm('L', 'U', false, 'N', n, c1 - c0, 1.0, a, lda, y, n);
          if (scaleX) {
            if (!scaleX->RaisesNoTiny(y, n, static_cast<int32_t>(c0), static_cast<int32_t>(c1)))
              lossy.store(true, std::memory_order_relaxed);
            scaleX->Apply(y, n, static_cast<int32_t>(c0), static_cast<int32_t>(c1));
          }
          if (!isFinite(y, (c1 - c0) * n)) finite.store(false, std::memory_order_relaxed);
          if (HoldsTiny(y, n, n, c1 - c0, Smallest)) lossy.store(true, std::memory_order_relaxed);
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
  }
  while (!aborted && reported < n) {
    ++reported;
    aborted = Unit(Progress);
  }
  if (aborted) return TInvertStatus::Aborted;
  if (lossy.load()) return TInvertStatus::Lossy;
  if (!finite.load()) return TInvertStatus::NotFinite;
  // inv(A) = X P: the row exchanges undone as column exchanges, last first.
  std::vector<int32_t> from(n);
  for (int32_t c = 0; c < n; ++c) from[c] = c;
  for (int32_t j = n - 2; j >= 0; --j) std::swap(from[j], from[piv[j]]);
  if (small) {
    // Column c of the inverse is row from[c] of X^T: tiles of 16 x 16.
    const double* z = x.data();
    for (int64_t r0 = 0; r0 < n; r0 += 16)
      for (int64_t c = 0; c < n; ++c) {
        const double* row = z + from[c];
        double* out = Out + c * LdOut;
        for (int64_t r = r0, e = std::min<int64_t>(r0 + 16, n); r < e; ++r) out[r] = row[r * n];
      }
    return TInvertStatus::Ok;
  }
  const int32_t parts = Pieces(n, 16.0 * n * n, 32);  // a copied element costs about what 16 flops do
  RunTiles(parts, 16.0 * n * n, [&](int32_t t) {
    for (int64_t c = PieceEdge(n, parts, t), e = PieceEdge(n, parts, t + 1); c < e; ++c)
      std::copy_n(x.data() + static_cast<int64_t>(from[c]) * n, n, Out + c * LdOut);
  });
  return TInvertStatus::Ok;
}

}  // namespace qel::detail

namespace qel::detail {

// ---- refinement of the inverse ----

TInvertStatus RefinedInverse(const double* Source, int64_t LdSource, double* a, int32_t n, const int32_t* piv,
                             const int32_t* Exponents, const int32_t* ColExponents, double* Out, int64_t LdOut,
                             double Smallest) {
  // The inverse T of the scaled matrix A' = R A C (the factors' own), A'
  // itself (exact: nothing was lost to the scaling), then Newton's steps T
  // := T + T (I - A' T): the residual's rounding is that of A' T's products,
  // |A'| |T| eps, so each element ends within about eps (|T| |A'| |T|) of
  // the exact one, plus the square of what T missed.  The rows' exponents
  // go with the rows as given.
  const size_t count = static_cast<size_t>(n) * n;
  TScratch t(count), s(count);
  switch (const TInvertStatus status = InverseFromLU(a, n, n, piv, true, t.data(), n); status) {
    case TInvertStatus::Ok: break;
    case TInvertStatus::Aborted: return status;
    default: return TInvertStatus::Lossy;  // the scaled inverse overflows: the wide path decides
  }
  // One allocation for the small arrays (small inversions feel each).
  std::vector<int32_t> ints(2 * static_cast<size_t>(n));
  int32_t *rowExps = ints.data(), *order = rowExps + n;
  for (int32_t r = 0; r < n; ++r) order[r] = r;
  for (int32_t k = 0; k < n; ++k) std::swap(order[k], order[piv[k]]);
  for (int32_t k = 0; k < n; ++k) rowExps[order[k]] = Exponents[k];
  std::vector<double> doubles(2 * count + 2 * static_cast<size_t>(n));
  double *residual = doubles.data(), *step = residual + count, *space = step + count;
  double* scaled = s.data();
  for (int32_t c = 0; c < n; ++c) std::copy_n(Source + c * LdSource, n, scaled + int64_t{c} * n);
  TTwoSidedScale(rowExps, n, ColExponents, n, space).Apply(scaled, n, 0, n);
  const TArithmetic arithmetic(static_cast<double>(n) * n * n);  // the inversion's, as its bits promise
  for (int pass = 0; pass < 2; ++pass) {
    blas::Gemm(false, false, n, n, n, -1.0, scaled, n, t.data(), n, 0.0, residual, n);
    for (int64_t i = 0; i < n; ++i) residual[i * n + i] += 1.0;
    blas::Gemm(false, false, n, n, n, 1.0, t.data(), n, residual, n, 0.0, step, n);
    // A second step where the first moved a column by more than 2^-20 of
    // its largest element: its square may then still show.
    bool small = true;
    for (int64_t c = 0; c < n; ++c) {
      double big = 0, moved = 0;
      double* x = t.data() + c * n;
      const double* d = step + c * n;
      for (int64_t r = 0; r < n; ++r) {
        big = std::max(big, std::fabs(x[r]));
        moved = std::max(moved, std::fabs(d[r]));
        x[r] += d[r];
      }
      small = small && moved <= 0x1p-20 * big;
    }
    if (small) break;
  }
  // X = C T R, each element rounded once; an element below the normal
  // range that this raises may be what is left of one that underflowed.
  const TTwoSidedScale back(ColExponents, n, rowExps, n, space);
  if (!back.RaisesNoTiny(t.data(), n, 0, n)) return TInvertStatus::Lossy;
  back.Apply(t.data(), n, 0, n);
  if (HoldsTiny(t.data(), n, n, n, Smallest)) return TInvertStatus::Lossy;
  bool finite = true;
  AllFinite(t.data(), int64_t{n} * n, finite);
  if (!finite) return TInvertStatus::NotFinite;
  if (n <= WideOrder && !Certified(Source, LdSource, n, t.data())) return TInvertStatus::Lossy;
  for (int32_t c = 0; c < n; ++c) std::copy_n(t.data() + int64_t{c} * n, n, Out + c * LdOut);
  return TInvertStatus::Ok;
}

bool FactorsGiveRows(const double* a, int64_t lda, int32_t n, const int32_t* Piv, const double* Packed) {
  std::vector<int32_t> order(n);
  for (int32_t r = 0; r < n; ++r) order[r] = r;
  for (int32_t k = 0; k < n; ++k) std::swap(order[k], order[Piv[k]]);
  const long double eps = std::numeric_limits<double>::epsilon();
  for (int32_t i = 0; i < n; ++i)
    for (int32_t j = 0; j < n; ++j) {
      // (L U)(i, j) in long double, which holds every product of doubles;
      // a factor below the normal range may have lost up to DBL_MIN.
      long double sum = 0, size = 0, lost = 0;
      for (int32_t k = 0; k <= std::min(i, j); ++k) {
        const long double l = k == i ? 1.0L : Packed[int64_t{k} * n + i], u = Packed[int64_t{j} * n + k];
        sum += l * u;
        size += std::fabs(l * u);
        if (std::fabs(l) < DBL_MIN) lost += DBL_MIN * std::fabs(u);
        if (std::fabs(u) < DBL_MIN) lost += DBL_MIN * std::fabs(l);
      }
      if (!(std::fabs(sum - a[j * lda + order[i]]) <= 4 * n * eps * size + lost)) return false;
    }
  return true;
}

namespace {

// r := e_c - a x and Size := |a| |x| + |e_c|, in long double.
template <class T>
void ColumnResidual(const double* a, int64_t lda, int32_t n, int32_t c, const T* x, long double* r, long double* Size) {
  std::fill(r, r + n, 0.0L);
  std::fill(Size, Size + n, 0.0L);
  r[c] = 1;
  Size[c] = 1;
  for (int32_t k = 0; k < n; ++k)
    if (const long double y = x[k]; y != 0) {
      const double* col = a + k * lda;
      for (int32_t i = 0; i < n; ++i) {
        const long double p = col[i] * y;
        r[i] -= p;
        Size[i] += std::fabs(p);
      }
    }
}

}  // namespace

bool Certified(const double* a, int64_t lda, int32_t n, const double* X) {
  // The exact column c is x - X r (r = e_c - a x): an element's error is at
  // most the componentwise backward error max |r(i)| / (|a| |x| + |e_c|)(i)
  // times (|X| (|a| |x| + |e_c|)), about twice (|X| |a| |X|).  The
  // residual in long double, whose products of doubles round 2^-11 as far.
  const long double bound = 0.5L * n * std::numeric_limits<double>::epsilon();
  std::vector<long double> r(2 * static_cast<size_t>(n));
  long double* size = r.data() + n;
  for (int32_t c = 0; c < n; ++c) {
    ColumnResidual(a, lda, n, c, X + int64_t{c} * n, r.data(), size);
    for (int32_t i = 0; i < n; ++i)
      if (!(std::fabs(r[i]) <= bound * size[i])) return false;
  }
  return true;
}

}  // namespace qel::detail

// ---- the wide path ----

namespace qel::detail {

namespace {

// The pivots of the wide path: partial pivoting's (the first row of the
// largest magnitude, as LAPACK's dgetrf takes them), CroutLU's rule (the
// largest magnitude relative to its row's largest in the matrix as given,
// the later row on a tie), given ones, or complete pivoting's on the
// matrix scaled by powers of two (Curtis and Reid's scaling), whose growth
// stays small whatever the scales, partial pivoting's on that scaled
// matrix, or complete pivoting's on the matrix whose rows and then columns
// are scaled to largest magnitudes in [1, 2) (as dgeequb scales).
enum class TWidePivots : uint8_t { Partial, Crout, Given, Complete, ScaledPartial, LargestComplete };

// The factors of the n x n a in long double, column-major: its exponent
// range holds every product of doubles, so that nothing overflows or
// underflows on the way, and its 64 digits make its rounding 2^-11 of a
// double's.
class TWideLU {
 public:
  TWideLU(const double* a, int64_t lda, int32_t n)
      : FN(n), FW(static_cast<size_t>(n) * n), FPiv(n), FColPiv(n), FRowExp(n, 0), FColExp(n, 0) {
    for (int32_t c = 0; c < n; ++c)
      for (int32_t r = 0; r < n; ++r) W(r, c) = a[c * lda + r];
  }

  // False on an abort (Progress: the abort test every few columns) or at a
  // zero pivot; Tiny() then tells whether a pivot lies below TinyPivot.
  bool Factor(TWidePivots Pivots, const int32_t* Given, bool Progress) {
    const int32_t n = FN;
    std::vector<long double> rowBig;
    if (Pivots == TWidePivots::Crout) {
      rowBig.assign(n, 0.0L);
      for (int32_t c = 0; c < n; ++c)
        for (int32_t r = 0; r < n; ++r) rowBig[r] = std::max(rowBig[r], std::fabs(W(r, c)));
    }
    if (Pivots == TWidePivots::Complete || Pivots == TWidePivots::ScaledPartial) Equilibrate();
    if (Pivots == TWidePivots::LargestComplete) ScaleLargest();
    const bool complete = Pivots == TWidePivots::Complete || Pivots == TWidePivots::LargestComplete;
    for (int32_t k = 0; k < n; ++k) {
      if (Progress && k % 16 == 15 && Aborted()) return false;
      int32_t p = k, q = k;
      if (Pivots == TWidePivots::Given) {
        p = Given[k];
      } else if (Pivots == TWidePivots::Crout) {
        long double big = -1;
        for (int32_t i = k; i < n; ++i)
          if (rowBig[i] > 0 && std::fabs(W(i, k)) / rowBig[i] >= big) {
            big = std::fabs(W(i, k)) / rowBig[i];
            p = i;
          }
        std::swap(rowBig[k], rowBig[p]);
      } else if (complete) {
        long double big = -1;
        for (int32_t c = k; c < n; ++c)
          for (int32_t i = k; i < n; ++i)
            if (std::fabs(W(i, c)) > big) {
              big = std::fabs(W(i, c));
              p = i;
              q = c;
            }
      } else {
        long double big = std::fabs(W(k, k));
        for (int32_t i = k + 1; i < n; ++i)
          if (std::fabs(W(i, k)) > big) {
            big = std::fabs(W(i, k));
            p = i;
          }
      }
      FPiv[k] = p;
      FColPiv[k] = q;
      if (p != k) {
        FSign = -FSign;
        for (int32_t c = 0; c < n; ++c) std::swap(W(k, c), W(p, c));
      }
      if (q != k) {
        FSign = -FSign;
        for (int32_t r = 0; r < n; ++r) std::swap(W(r, k), W(r, q));
      }
      const long double pivot = W(k, k);
      if (!Resolved(k)) return false;
      FTiny = FTiny || std::fabs(pivot) < TinyPivot;  // (not judged after the equilibration)
      for (int32_t i = k + 1; i < n; ++i) W(i, k) /= pivot;
      const int32_t rest = n - k - 1;
      const double flops = 2.0 * rest * rest;
      const int32_t strips = rest >= 256 ? Pieces(rest, flops, 64) : 1;
      const auto update = [&, k](int32_t t) {
        const long double* l = &W(0, k);
        for (int64_t c = k + 1 + PieceEdge(rest, strips, t), e = k + 1 + PieceEdge(rest, strips, t + 1); c < e; ++c) {
          long double* x = &W(0, static_cast<int32_t>(c));
          const long double f = x[k];
          if (f != 0)
            for (int32_t i = k + 1; i < n; ++i) x[i] -= l[i] * f;
        }
      };
      if (strips > 1)
        RunTiles(strips, flops, update);
      else
        update(0);
    }
    return true;
  }

  // Whether the pivot of column k (its row and column in place) is more
  // than the rounding of the products it is the difference of: one within
  // it may be all rounding (an exactly singular matrix leaves such a
  // remainder where its zero pivot would be), and is taken for 0.
  bool Resolved(int32_t k) {
    long double products = 0;
    for (int32_t j = 0; j < k; ++j) products += std::fabs(W(k, j) * W(j, k));
    return std::fabs(W(k, k)) > PivotResolution(k, 0x1p-64L) * products;
  }

  // How far the pivots fell below the products they are the difference of:
  // the largest (|L| |U|)(k, k) / |U(k, k)|.  A pivot computed with much
  // cancellation carries the rounding of those products.
  long double Cancellation() {
    long double worst = 1;
    for (int32_t k = 0; k < FN; ++k) {
      long double sum = std::fabs(W(k, k));
      for (int32_t j = 0; j < k; ++j) sum += std::fabs(W(k, j) * W(j, k));
      worst = std::max(worst, sum / std::fabs(W(k, k)));
    }
    return worst;
  }

  // The determinant: the product with its exponent kept apart (and the
  // equilibration's undone), rounded to a double once (+-inf and +-0
  // beyond the range).
  double Determinant() {
    long double m = FSign;
    int64_t exponent = 0;
    for (int32_t k = 0; k < FN; ++k) {
      int e = 0;
      m = std::frexp(m * W(k, k), &e);
      exponent += e - int64_t{FRowExp[k]} - FColExp[k];
    }
    const int64_t range = LDBL_MAX_EXP - LDBL_MIN_EXP;
    return static_cast<double>(std::ldexp(m, static_cast<int>(std::clamp(exponent, -range, range))));
  }

  long double& W(int32_t r, int32_t c) { return FW[static_cast<size_t>(c) * FN + r]; }
  const int32_t* Piv() const { return FPiv.data(); }
  // Whether these factors have the pivots of Other (the same rows and
  // columns, in the same order): then their roundings differ only by the
  // scaling, and one confirms nothing of the other.
  bool SamePivots(const TWideLU& Other) const { return FPiv == Other.FPiv && FColPiv == Other.FColPiv; }
  int32_t Sign() const { return FSign; }
  bool Tiny() const { return FTiny; }

  // x := the solution of the factorised system for x (n elements):
  // x = C Q U^-1 L^-1 P R x.
  void Solve(long double* x) {
    const int32_t n = FN;
    for (int32_t k = 0; k < n; ++k) x[k] = std::ldexp(x[k], FRowExp[k]);
    for (int32_t k = 0; k < n; ++k) std::swap(x[k], x[FPiv[k]]);
    for (int32_t k = 0; k < n; ++k)
      if (const long double y = x[k]; y != 0)
        for (int32_t i = k + 1; i < n; ++i) x[i] -= W(i, k) * y;
    for (int32_t k = n - 1; k >= 0; --k) {
      const long double y = x[k] /= W(k, k);
      if (y != 0)
        for (int32_t i = 0; i < k; ++i) x[i] -= W(i, k) * y;
    }
    for (int32_t k = n - 1; k >= 0; --k) std::swap(x[k], x[FColPiv[k]]);
    for (int32_t k = 0; k < n; ++k) x[k] = std::ldexp(x[k], FColExp[k]);
  }

  // Column c of the inverse of a (the matrix factorised, leading dimension
  // lda) into x, refined against a: r = e_c - a x (each product rounded in
  // long double, 2^-11 of a double's rounding) and x += the solution for
  // r, until the componentwise backward error max |r(i)| / (|a| |x| +
  // |e_c|)(i) falls below 2^-62 or stops falling (at most 16 steps).  The
  // exact column is x - X r, so each element lies within that error times
  // (|X| (|a| |x| + |e_c|))(i), about twice the promise's (|X| |a| |X|)(i,
  // c): a certificate that holds whatever the factors' pivots.  Returns
  // the error of the x given back (the best of the steps).  Work holds 3n
  // elements.
  long double InverseColumn(int32_t c, const double* a, int64_t lda, long double* x, long double* Work) {
    const int32_t n = FN;
    std::fill(x, x + n, 0.0L);
    x[c] = 1;
    Solve(x);
    long double *r = Work, *best = Work + n, *size = Work + 2 * n;
    long double bestError = HUGE_VALL;
    for (int step = 0, stalled = 0; step <= 16; ++step) {
      const long double error = Residual(c, a, lda, x, r, size);
      if (error < bestError) {
        stalled = error > bestError * 0.5L ? stalled + 1 : 0;
        bestError = error;
        std::copy_n(x, n, best);
      } else {
        ++stalled;
      }
      if (!(bestError > 0x1p-62L) || stalled >= 2 || step == 16) break;
      Solve(r);
      for (int32_t i = 0; i < n; ++i) x[i] += r[i];
    }
    std::copy_n(best, n, x);
    return bestError;
  }

  // r := e_c - a x and its componentwise backward error (Size: |a| |x|).
  long double Residual(int32_t c, const double* a, int64_t lda, const long double* x, long double* r,
                       long double* Size) const {
    const int32_t n = FN;
    ColumnResidual(a, lda, n, c, x, r, Size);
    long double error = 0;
    for (int32_t i = 0; i < n; ++i) {
      if (!std::isfinite(r[i])) return HUGE_VALL;
      if (r[i] != 0) error = std::max(error, Size[i] > 0 ? std::fabs(r[i]) / Size[i] : HUGE_VALL);
    }
    return error;
  }

 private:
  // W := R W C for the powers of two nearest those that bring the
  // magnitudes of W's nonzero elements closest to 1 in the least squares
  // of their logarithms (Curtis and Reid's scaling; the exponents kept).
  // Where W is D1 B D2 with B's elements near 1, this finds D1 and D2 also
  // where B is sparse, which scaling each row's and column's largest
  // element to 1 does not: an element of the inverse far below its row's
  // and column's largest may lie far below the rounding of the solves
  // there.  The normal equations (rows and columns the unknowns, the
  // bipartite graph of the nonzero elements their matrix) by conjugate
  // gradients, with a small multiple of the identity added for their
  // null space.
  void Equilibrate() {
    const int32_t n = FN;
    const size_t m = 2 * static_cast<size_t>(n);
    std::vector<uint8_t> nonzero(static_cast<size_t>(n) * n);
    std::vector<double> count(m, 0.0), rhs(m, 0.0);
    for (int32_t c = 0; c < n; ++c)
      for (int32_t r = 0; r < n; ++r)
        if (const long double w = W(r, c); w != 0) {
          nonzero[static_cast<size_t>(c) * n + r] = 1;
          const double l = static_cast<double>(std::log2(std::fabs(w)));
          count[r] += 1, count[n + c] += 1;
          rhs[r] -= l, rhs[n + c] -= l;
        }
    constexpr double Shift = 1e-3;
    const auto apply = [&](const std::vector<double>& v, std::vector<double>& out) {
      for (size_t k = 0; k < m; ++k) out[k] = (count[k] + Shift) * v[k];
      for (int32_t c = 0; c < n; ++c)
        for (int32_t r = 0; r < n; ++r)
          if (nonzero[static_cast<size_t>(c) * n + r]) {
            out[r] += v[n + c];
            out[n + c] += v[r];
          }
    };
    std::vector<double> x(m, 0.0), res = rhs, dir = rhs, q(m);
    double rr = 0, first = 0;
    for (const double v : res) rr += v * v;
    first = rr;
    for (int iteration = 0; iteration < 200 && rr > 1e-24 * first; ++iteration) {
      apply(dir, q);
      double dq = 0;
      for (size_t k = 0; k < m; ++k) dq += dir[k] * q[k];
      if (!(dq > 0)) break;
      const double alpha = rr / dq;
      double next = 0;
      for (size_t k = 0; k < m; ++k) {
        x[k] += alpha * dir[k];
        res[k] -= alpha * q[k];
        next += res[k] * res[k];
      }
      for (size_t k = 0; k < m; ++k) dir[k] = res[k] + next / rr * dir[k];
      rr = next;
    }
    // Whole powers, within what keeps every product of the scaled
    // elements inside long double's range.
    for (int32_t k = 0; k < n; ++k) {
      FRowExp[k] = static_cast<int32_t>(std::clamp(std::nearbyint(x[k]), -4000.0, 4000.0));
      FColExp[k] = static_cast<int32_t>(std::clamp(std::nearbyint(x[n + k]), -4000.0, 4000.0));
    }
    for (int32_t c = 0; c < n; ++c)
      for (int32_t r = 0; r < n; ++r) W(r, c) = std::ldexp(W(r, c), FRowExp[r] + FColExp[c]);
  }

  // W := R W C, each row's largest magnitude to [1, 2), then each
  // column's (as dgeequb scales; the exponents kept).
  void ScaleLargest() {
    const int32_t n = FN;
    for (int32_t r = 0; r < n; ++r) {
      long double big = 0;
      for (int32_t c = 0; c < n; ++c) big = std::max(big, std::fabs(W(r, c)));
      int e = 0;
      if (big > 0) std::frexp(big, &e);
      FRowExp[r] = 1 - e;
      for (int32_t c = 0; c < n; ++c) W(r, c) = std::ldexp(W(r, c), FRowExp[r]);
    }
    for (int32_t c = 0; c < n; ++c) {
      long double big = 0;
      for (int32_t r = 0; r < n; ++r) big = std::max(big, std::fabs(W(r, c)));
      int e = 0;
      if (big > 0) std::frexp(big, &e);
      FColExp[c] = 1 - e;
      for (int32_t r = 0; r < n; ++r) W(r, c) = std::ldexp(W(r, c), FColExp[c]);
    }
  }

  int32_t FN;
  std::vector<long double> FW;
  std::vector<int32_t> FPiv, FColPiv, FRowExp, FColExp;
  int32_t FSign = 1;
  bool FTiny = false;
};

// The factors of the n x n a in quadruple precision (113 digits, long
// double's exponent range), for the columns whose refinement from long
// double's factors stalls: where the products of the factors swamp what
// the elements they change hold by more than 2^64 (elements of the matrix
// far apart in magnitude with exact cancellation between them), their
// rounding carried through |X| |L| |U| stays above 1 and no step gains.
// Partial pivoting's, CroutLU's rule's and complete pivoting's on a as
// given (its scaling leaves these factors' rounding as it is for given
// pivots; the pivots decide the growth).
class TQuadLU {
 public:
  using Q = __float128;
  static Q Abs(Q x) { return x < 0 ? -x : x; }

  TQuadLU(const double* a, int64_t lda, int32_t n) : FN(n), FW(static_cast<size_t>(n) * n), FRow(n), FCol(n) {
    for (int32_t c = 0; c < n; ++c)
      for (int32_t r = 0; r < n; ++r) W(r, c) = a[c * lda + r];
  }

  // False at a zero pivot.
  bool Factor(TWidePivots Pivots) {
    const int32_t n = FN;
    std::vector<Q> rowBig(n, 0);
    for (int32_t c = 0; c < n; ++c)
      for (int32_t r = 0; r < n; ++r) rowBig[r] = std::max(rowBig[r], Abs(W(r, c)));
    for (int32_t k = 0; k < n; ++k) {
      int32_t p = k, q = k;
      Q big = -1;
      for (int32_t c = k; c < (Pivots == TWidePivots::Complete ? n : k + 1); ++c)
        for (int32_t i = k; i < n; ++i) {
          const Q m = Pivots == TWidePivots::Crout ? (rowBig[i] > 0 ? Abs(W(i, c)) / rowBig[i] : Q(0)) : Abs(W(i, c));
          if (Pivots == TWidePivots::Crout ? m >= big : m > big) {
            big = m;
            p = i;
            q = c;
          }
        }
      FRow[k] = p;
      FCol[k] = q;
      if (p != k) FSign = -FSign;
      if (q != k) FSign = -FSign;
      std::swap(rowBig[k], rowBig[p]);
      for (int32_t c = 0; c < n; ++c) std::swap(W(k, c), W(p, c));
      for (int32_t r = 0; r < n; ++r) std::swap(W(r, k), W(r, q));
      const Q pivot = W(k, k);
      if (pivot == 0) return false;
      for (int32_t i = k + 1; i < n; ++i) W(i, k) /= pivot;
      for (int32_t c = k + 1; c < n; ++c)
        if (const Q f = W(k, c); f != 0)
          for (int32_t i = k + 1; i < n; ++i) W(i, c) -= W(i, k) * f;
    }
    return true;
  }

  // Column c of the inverse of a refined against a as TWideLU's
  // InverseColumn does (the residual's products rounded to 113 digits),
  // into x (as long double); its componentwise backward error.
  long double InverseColumn(int32_t c, const double* a, int64_t lda, long double* Out) {
    const int32_t n = FN;
    std::vector<Q> work(4 * static_cast<size_t>(n));
    Q *x = work.data(), *r = x + n, *best = r + n, *size = best + n;
    std::fill(x, x + n, Q(0));
    x[c] = 1;
    Solve(x);
    long double bestError = HUGE_VALL;
    for (int step = 0, stalled = 0; step <= 16; ++step) {
      std::fill(r, r + n, Q(0));
      std::fill(size, size + n, Q(0));
      r[c] = 1;
      size[c] = 1;
      for (int32_t k = 0; k < n; ++k)
        if (const Q y = x[k]; y != 0)
          for (int32_t i = 0; i < n; ++i) {
            const Q p = a[k * lda + i] * y;
            r[i] -= p;
            size[i] += Abs(p);
          }
      long double error = 0;
      for (int32_t i = 0; i < n; ++i)
        if (r[i] != 0) error = std::max(error, size[i] > 0 ? static_cast<long double>(Abs(r[i]) / size[i]) : HUGE_VALL);
      if (!(error == error)) error = HUGE_VALL;
      if (error < bestError) {
        stalled = error > bestError * 0.5L ? stalled + 1 : 0;
        bestError = error;
        std::copy_n(x, n, best);
      } else {
        ++stalled;
      }
      if (!(bestError > 0x1p-62L) || stalled >= 2 || step == 16) break;
      Solve(r);
      for (int32_t i = 0; i < n; ++i) x[i] += r[i];
    }
    for (int32_t i = 0; i < n; ++i) Out[i] = static_cast<long double>(best[i]);
    return bestError;
  }

  // Whether every pivot lies at or above Floor in magnitude.
  bool PivotsAbove(double Floor) {
    for (int32_t k = 0; k < FN; ++k)
      if (!(Abs(W(k, k)) >= Floor)) return false;
    return true;
  }
  // The determinant, its exponent kept apart, rounded to a double once.
  double Determinant() {
    long double m = FSign;
    int64_t exponent = 0;
    for (int32_t k = 0; k < FN; ++k) {
      int e = 0;
      m = std::frexp(m * static_cast<long double>(W(k, k)), &e);
      exponent += e;
    }
    const int64_t range = LDBL_MAX_EXP - LDBL_MIN_EXP;
    return static_cast<double>(std::ldexp(m, static_cast<int>(std::clamp(exponent, -range, range))));
  }
  // The largest (|L| |U|)(k, k) / |U(k, k)|, as TWideLU's.
  long double Cancellation() {
    long double worst = 1;
    for (int32_t k = 0; k < FN; ++k) {
      Q sum = Abs(W(k, k));
      for (int32_t j = 0; j < k; ++j) sum += Abs(W(k, j) * W(j, k));
      worst = std::max(worst, static_cast<long double>(sum / Abs(W(k, k))));
    }
    return worst;
  }
  const int32_t* Piv() const { return FRow.data(); }
  int32_t Sign() const { return FSign; }
  Q& W(int32_t r, int32_t c) { return FW[static_cast<size_t>(c) * FN + r]; }

 private:
  void Solve(Q* x) {
    const int32_t n = FN;
    for (int32_t k = 0; k < n; ++k) std::swap(x[k], x[FRow[k]]);
    for (int32_t k = 0; k < n; ++k)
      if (const Q y = x[k]; y != 0)
        for (int32_t i = k + 1; i < n; ++i) x[i] -= W(i, k) * y;
    for (int32_t k = n - 1; k >= 0; --k) {
      const Q y = x[k] /= W(k, k);
      if (y != 0)
        for (int32_t i = 0; i < k; ++i) x[i] -= W(i, k) * y;
    }
    for (int32_t k = n - 1; k >= 0; --k) std::swap(x[k], x[FCol[k]]);
  }

  int32_t FN;
  std::vector<Q> FW;
  std::vector<int32_t> FRow, FCol;
  int32_t FSign = 1;
};

// The inverse of a from lu (its factors), each column refined, into X (n x
// n, long double) and each column's componentwise backward error into
// Error.  With Progress, a unit for each column as its strip ends, and the
// abort test (Aborted set then).
void WideColumns(TWideLU& lu, const double* a, int64_t lda, int32_t n, bool Progress, long double* X,
                 long double* Error, bool& Aborted) {
  const double flops = 40.0 * n * static_cast<double>(n) * n;
  const int32_t strips = Pieces(n, flops, 8);
  int32_t reported = 0;
  bool aborted = false;
  RunTiles(
      strips, flops,
      [&](int32_t t) {
        std::vector<long double> work(3 * static_cast<size_t>(n));
        for (int64_t c = PieceEdge(n, strips, t), e = PieceEdge(n, strips, t + 1); c < e; ++c)
          Error[c] = lu.InverseColumn(static_cast<int32_t>(c), a, lda, X + c * n, work.data());
      },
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
  Aborted = aborted;
}

}  // namespace

TInvertStatus WideInverse(const double* a, int64_t lda, int32_t n, const int32_t* Piv, bool Progress, double* Out,
                          int64_t LdOut) {
  if (n <= 0) return TInvertStatus::Ok;
  // Each column refined against a in long double until its componentwise
  // backward error is below 2^-62 (InverseColumn): that error bounds every
  // element's against the promise, whatever the factors.  Refinement
  // converges where the factors' rounding, carried through |X| |L| |U|,
  // stays below 1; no one set of pivots does so for every scaling (an
  // element far below its row's and column's largest needs factors whose
  // products do not swamp it), so the factorisations follow one another
  // (partial pivoting's, the given pivots' and CroutLU's rule's of the
  // matrix as given, partial and complete pivoting's of the matrix scaled
  // by Curtis and Reid, complete pivoting's of the matrix whose rows' and
  // columns' largest are scaled to 1) only for the columns none before
  // certified, each column kept from the factors of its least error.  A
  // pivot within the rounding of its products rules its factors out;
  // where it rules out all, the matrix is singular as far as 64 digits
  // tell.
  constexpr TWidePivots Kinds[] = {TWidePivots::Partial,       TWidePivots::Given,    TWidePivots::Crout,
                                   TWidePivots::ScaledPartial, TWidePivots::Complete, TWidePivots::LargestComplete};
  constexpr long double Certified = 0x1p-60L;
  const size_t count = static_cast<size_t>(n) * n;
  std::vector<long double> best(count), errors(n, HUGE_VALL), x(count), e(n);
  bool reported = false;
  std::vector<TWideLU> done;  // the factors taken, for their pivots
  for (const TWidePivots kind : Kinds) {
    if (kind == TWidePivots::Given && !Piv) continue;
    if (std::all_of(errors.begin(), errors.end(), [&](long double v) { return v <= Certified; })) break;
    TWideLU lu(a, lda, n);
    if (!lu.Factor(kind, Piv, Progress)) {
      if (Progress && Aborted()) return TInvertStatus::Aborted;
      continue;
    }
    if (std::any_of(done.begin(), done.end(), [&](const TWideLU& d) { return lu.SamePivots(d); })) continue;
    bool aborted = false;
    WideColumns(lu, a, lda, n, Progress && !reported, x.data(), e.data(), aborted);
    reported = true;
    if (aborted) return TInvertStatus::Aborted;
    for (int32_t c = 0; c < n; ++c)
      if (e[c] < errors[c]) {
        errors[c] = e[c];
        std::copy_n(x.data() + static_cast<size_t>(c) * n, n, best.data() + static_cast<size_t>(c) * n);
      }
    done.push_back(std::move(lu));
  }
  // The columns left uncertified: from quadruple precision's factors (also
  // where every long double factorisation met a pivot within its rounding).
  for (const TWidePivots kind : {TWidePivots::Crout, TWidePivots::Partial, TWidePivots::Complete}) {
    if (std::all_of(errors.begin(), errors.end(), [&](long double v) { return v <= Certified; })) break;
    if (Progress && Aborted()) return TInvertStatus::Aborted;
    TQuadLU lu(a, lda, n);
    if (!lu.Factor(kind)) continue;
    for (int32_t c = 0; c < n; ++c) {
      if (errors[c] <= Certified) continue;
      long double* y = x.data() + static_cast<size_t>(c) * n;
      const long double error = lu.InverseColumn(c, a, lda, y);
      if (error < errors[c]) {
        errors[c] = error;
        std::copy_n(y, n, best.data() + static_cast<size_t>(c) * n);
      }
    }
  }
  if (std::any_of(errors.begin(), errors.end(), [](long double v) { return v == HUGE_VALL; }))
    return TInvertStatus::Singular;
  for (int32_t c = 0; c < n && !reported; ++c)
    if (Unit(Progress)) return TInvertStatus::Aborted;
  TScratch out(count);
  for (size_t k = 0; k < count; ++k) out.data()[k] = static_cast<double>(best[k]);
  bool finite = true;
  AllFinite(out.data(), int64_t{n} * n, finite);
  if (!finite) return TInvertStatus::NotFinite;
  for (int32_t c = 0; c < n; ++c) std::copy_n(out.data() + int64_t{c} * n, n, Out + c * LdOut);
  return TInvertStatus::Ok;
}

double WideDeterminant(const double* a, int64_t lda, int32_t n, const int32_t*) {
  // In quadruple precision: a pivot that is the difference of products C
  // times larger carries C times their rounding, and long double's 2^-64
  // leaves that above the promise where C passes about 2^10.  Partial
  // pivoting's pivots (LAPACK's), unless they cancel far more than
  // complete pivoting's or CroutLU's rule's: then the least cancelling.
  double det = 0;
  long double best = HUGE_VALL;
  for (const TWidePivots pivots : {TWidePivots::Partial, TWidePivots::Complete, TWidePivots::Crout}) {
    TQuadLU lu(a, lda, n);
    if (!lu.Factor(pivots)) continue;
    const long double cancellation = lu.Cancellation();
    if (best == HUGE_VALL || cancellation < best * 0x1p-20L) {
      best = cancellation;
      det = lu.Determinant();
    }
    if (best <= 0x1p20L) break;
  }
  return det;
}

bool WidePivotsAboveFloor(const double* a, int64_t lda, int32_t n) {
  // In quadruple precision: a pivot below the floor may be the difference
  // of products 2^64 times larger, which long double's rounding swamps.
  TQuadLU lu(a, lda, n);
  return lu.Factor(TWidePivots::Crout) && lu.PivotsAbove(TinyPivot);
}

bool WideFactors(const double* a, int64_t lda, int32_t n, int32_t* Piv, bool Crout, double* L, double* U,
                 int32_t& NumPerm) {
  TWideLU lu(a, lda, n);
  if (!lu.Factor(Crout ? TWidePivots::Crout : TWidePivots::Given, Piv, false) || lu.Tiny()) {
    // A pivot within long double's rounding of its products: quadruple
    // precision's factors, the floor judging their pivots.
    if (!Crout) return false;
    TQuadLU quad(a, lda, n);
    if (!quad.Factor(TWidePivots::Crout) || !quad.PivotsAbove(TinyPivot)) return false;
    std::copy_n(quad.Piv(), n, Piv);
    NumPerm = quad.Sign();
    for (int32_t c = 0; c < n; ++c)
      for (int32_t r = 0; r < n; ++r) {
        const size_t at = static_cast<size_t>(c) * n + r;
        const double w = static_cast<double>(quad.W(r, c));
        L[at] = r > c ? w : r == c ? 1.0 : 0.0;
        U[at] = r <= c ? w : 0.0;
      }
    return true;
  }
  if (Crout) std::copy_n(lu.Piv(), n, Piv);
  NumPerm = lu.Sign();
  for (int32_t c = 0; c < n; ++c)
    for (int32_t r = 0; r < n; ++r) {
      const size_t at = static_cast<size_t>(c) * n + r;
      const long double w = lu.W(r, c);
      L[at] = r > c ? static_cast<double>(w) : r == c ? 1.0 : 0.0;
      U[at] = r <= c ? static_cast<double>(w) : 0.0;
    }
  return true;
}

}  // namespace qel::detail
