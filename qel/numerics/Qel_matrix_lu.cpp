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
constexpr double TinyPivot = 1e-100;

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

// The largest magnitude of each of the n rows and of each of the n columns
// of the n x n a into RowBig and ColBig; Finite tells whether every element
// is a finite number (x * 0 is 0 for every finite x and NaN otherwise).
template <int W>
void MagnitudesRun(const double* a, int64_t lda, int32_t n, double* RowBig, double* ColBig, bool& Finite) {
  using namespace own;
  std::fill(RowBig, RowBig + n, 0.0);
  V<W> nan{};
  double nanTail = 0;
  for (int32_t c = 0; c < n; ++c) {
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
    }
    for (; i < n; ++i) {
      RowBig[i] = std::max(RowBig[i], std::fabs(x[i]));
      colTail = std::max(colTail, std::fabs(x[i]));
      nanTail += x[i] * 0.0;
    }
    double lanes[W];
    Store<W>(lanes, col);
    for (int w = 0; w < W; ++w) colTail = std::max(colTail, lanes[w]);
    ColBig[c] = colTail;
  }
  double lanes[W];
  Store<W>(lanes, nan);
  Finite = nanTail == 0;
  for (int i = 0; i < W; ++i) Finite = Finite && lanes[i] == 0;
}

// Column j of Crout's step on a stretch of columns c0..c1-1 (j in it), rows
// from c0 down, which hold what the columns before c0 left of them.
struct TColumnStep {
  double* a;
  int64_t lda;
  int32_t n, c0, c1, j;
  double* Scale;          // 1 / the largest magnitude of each row, exchanged with the rows
  int32_t* Exps;          // the power of two each row was scaled by, exchanged with the rows
  const int32_t* ColExps;  // and each column
  bool FloorScaled;       // the pivot floor judges the scaled pivot (else the unscaled one)
  int32_t* Piv;
  bool Exchanged = false, Tiny = false;  // out
};

// U's part of column j solves the stretch's unit lower triangle above it;
// the rest loses the products of the stretch's columns left of it (as a
// matrix-vector product would: each sum from zero in index order, then
// taken from the element).  The pivot is the row of the largest scaled
// magnitude, the later row on a tie; it is exchanged with row j within the
// stretch (the caller exchanges the panel's other columns) and takes over
// row j's scale.  A pivot below TinyPivot in magnitude (scaled or unscaled,
// as asked) becomes TinyPivot (at its scale, within the normal range); the
// rows below divide by it.
template <int W>
void ColumnStepRun(TColumnStep& s) {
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
  // The pivot: in each lane the last row whose scaled magnitude is at least
  // the lane's largest so far, then the latest of the lanes' rows that hold
  // the largest of all, then the rows left over one by one.
  double iota[W], none[W];
  for (int w = 0; w < W; ++w) {
    iota[w] = w;
    none[w] = -1;
  }
  V<W> big{}, at = Load<W>(none);
  i = j;
  for (; i + W <= n; i += W) {
    const V<W> v = Load<W>(x + i);
    const V<W> cand = Load<W>(s.Scale + i) * (v < 0 ? -v : v);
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
    const double cand = s.Scale[i] * std::fabs(x[i]);
    if (cand >= best) {
      best = cand;
      p = i;
    }
  }
  s.Piv[j] = static_cast<int32_t>(p);
  if (p != j) {
    for (int64_t c = s.c0; c < s.c1; ++c) std::swap(s.a[c * lda + p], s.a[c * lda + j]);
    s.Scale[p] = s.Scale[j];
    std::swap(s.Exps[p], s.Exps[j]);
    s.Exchanged = true;
  }
  // The unscaled pivot is the scaled one times 2^-e, e its row's and
  // column's powers: rounded once, it is below the floor exactly when it
  // is unrounded (the floor is a double).
  const int32_t e = s.FloorScaled ? 0 : s.Exps[j] + s.ColExps[j];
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
void AllFiniteRun(const double* x, int64_t n, bool& Finite) {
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
void ScaleByProductsRun(double* x, int64_t ld, int64_t rows, int64_t cols, const double* F, const double* G) {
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
void ScaledColumnMaximaRun(const double* x, int64_t ld, int64_t rows, int64_t cols, const double* F, double* ColMax) {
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

QEL_OWN_PATHS(ScaledColumnMaxima, ScaledColumnMaximaRun,
              (const double* x, int64_t ld, int64_t rows, int64_t cols, const double* F, double* ColMax),
              (x, ld, rows, cols, F, ColMax))
QEL_OWN_PATHS(ScaleByProducts, ScaleByProductsRun,
              (double* x, int64_t ld, int64_t rows, int64_t cols, const double* F, const double* G),
              (x, ld, rows, cols, F, G))
QEL_OWN_PATHS(AllFinite, AllFiniteRun, (const double* x, int64_t n, bool& Finite), (x, n, Finite))
QEL_OWN_PATHS(Magnitudes, MagnitudesRun,
              (const double* a, int64_t lda, int32_t n, double* RowBig, double* ColBig, bool& Finite),
              (a, lda, n, RowBig, ColBig, Finite))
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

 private:
  const int32_t *FRow, *FCol;
  int32_t FRows;
  double *FF, *FG;  // 2^Row[r], and 2^Col[c] (0: column c element by element)
};

// The powers of two of the rows (Exps) and of the columns (ColExps) that
// equilibrate the n x n a, as LAPACK's dgeequb does: each row's largest
// magnitude to [1, 2), then each column's largest in the scaled rows (the
// columns only grow); every element then takes its row's and its column's
// power at once, exact but for elements below the normal range.  Huge and
// tiny rows and columns then neither overflow nor lose digits on the way
// (nor the inverse's elements in their range), and every operation gives
// the unscaled one's digits.  Scale[i] is 1 / the largest magnitude of row
// i scaled by its own power only: the pivots are those of the rows as
// given.  The unscaled floor leaves a matrix whose rows' and columns'
// largest magnitudes lie between 2^-500 and 2^501 as it is (a pass over it
// each way that small inversions would feel).  NotFinite for an element
// that is not a finite number and ZeroRow for a zero row, a untouched then.
// Work holds 3n doubles.
TLUStatus Equilibrate(double* a, int64_t lda, int32_t n, TPivotFloor Floor, double* Scale, int32_t* Exps,
                      int32_t* ColExps, double* Work) {
  double* colBig = Work;
  bool finite = true;
  Magnitudes(a, lda, n, Scale, colBig, finite);
  if (!finite) return TLUStatus::NotFinite;
  for (int32_t i = 0; i < n; ++i)
    if (Scale[i] == 0) return TLUStatus::ZeroRow;
  const auto far = [](double big) {
    const int e = 1 - BinaryExponent(big);  // the power that brings big to [1, 2)
    return big != 0 && (e < -500 || e > 500);
  };
  const bool scale = Floor == TPivotFloor::Scaled || std::any_of(Scale, Scale + n, far) ||
                     std::any_of(colBig, colBig + n, far);
  if (!scale) {
    for (int32_t i = 0; i < n; ++i) Scale[i] = 1.0 / Scale[i];
    return TLUStatus::Ok;
  }
  bool rowsFit = true;
  for (int32_t i = 0; i < n; ++i) {
    Exps[i] = 1 - BinaryExponent(Scale[i]);
    rowsFit = rowsFit && PowerIsDouble(Exps[i]);
    const TPowerOfTwo f = PowerOfTwoFactors(Exps[i]);
    Scale[i] = 1.0 / (Scale[i] * f.F1 * f.F2);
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
  TTwoSidedScale(Exps, n, ColExps, n, Work + n).Apply(a, lda, 0, n);
  return TLUStatus::Ok;
}

// Crout's factorisation of the scaled rows, panel by panel.
class TCrout {
 public:
  TCrout(double* a, int64_t lda, int32_t n, int32_t* piv, int32_t& NumPerm, bool Progress, TPivotFloor Floor,
         double* Scale, int32_t* Exps, const int32_t* ColExps)
      : FA(a),
        FLda(lda),
        FN(n),
        FPiv(piv),
        FNumPerm(NumPerm),
        FProgress(Progress),
        FFloor(Floor),
        FScale(Scale),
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
      TColumnStep step{FA, FLda, FN, c0, c1, j, FScale, FExps, FColExps, FFloor == TPivotFloor::Scaled, FPiv};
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
  TPivotFloor FFloor;
  double* FScale;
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

// Whether every element of the n x n a is a finite number.
bool FactorsFinite(const double* a, int64_t lda, int32_t n) {
  for (int32_t c = 0; c < n; c += lda == n ? n : 1) {
    bool finite = true;
    AllFinite(a + c * lda, lda == n ? int64_t{n} * n : n, finite);
    if (!finite) return false;
  }
  return true;
}

}  // namespace

TLUStatus CroutLU(double* a, int64_t lda, int32_t n, int32_t* piv, int32_t& NumPerm, bool Progress, TPivotFloor Floor,
                  int32_t* Exponents, int32_t* ColExponents) {
  if (Progress && Aborted()) return TLUStatus::Aborted;
  const TArithmetic arithmetic(static_cast<double>(n) * n * n);
  const TKeepHelpersAwake awake;
  std::fill(Exponents, Exponents + n, 0);
  std::fill(ColExponents, ColExponents + n, 0);
  // The implicit scaling and the equilibration's work (one allocation:
  // small inversions feel each).
  std::vector<double> work(4 * static_cast<size_t>(n));
  double* scale = work.data();
  if (const TLUStatus status = Equilibrate(a, lda, n, Floor, scale, Exponents, ColExponents, scale + n);
      status != TLUStatus::Ok)
    return status;
  TCrout crout(a, lda, n, piv, NumPerm, Progress, Floor, scale, Exponents, ColExponents);
  if (!crout.Panels()) return TLUStatus::Aborted;
  LaterExchanges(a, lda, n, piv);
  // The scaled rows' growth may still overflow.
  if (!FactorsFinite(a, lda, n)) return TLUStatus::NotFinite;
  return crout.Status();
}

TInvertStatus InverseFromLU(double* a, int64_t lda, int32_t n, const int32_t* piv, bool Progress, double* Out,
                            int64_t LdOut, const int32_t* Exponents, const int32_t* ColExponents) {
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
  std::atomic<bool> finite{true};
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
    if (scaled) TTwoSidedScale(Exponents, n, ColExponents, n, space.data()).Apply(z, n, 0, n);
    finite.store(isFinite(z, int64_t{n} * n));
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
          if (scaleX) scaleX->Apply(y, n, static_cast<int32_t>(c0), static_cast<int32_t>(c1));
          if (!isFinite(y, (c1 - c0) * n)) finite.store(false, std::memory_order_relaxed);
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
