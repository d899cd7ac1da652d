// Kernels and helpers shared by the implementation files of Qel_matrix (not
// part of its interface): the LU factorisation and inverse behind Invert and
// LUdecomposition, the Golub-Reinsch singular value decomposition on plain
// column-major arrays, and what the matrix classes share (storage, range
// repair, percentile ranks, moments, checksum lanes).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "qel/core/Qel_dstruct.h"
#include "qel/core/Qel_qelbase.h"
#include "qel/numerics/Qel_math1.h"
#include "qel/numerics/detail/Moments.h"
#include "qel/numerics/detail/Scalar.h"
#include "qel/numerics/detail/Threads.h"
#include "qel/platform/System.h"
#include "qel/platform/detail/HugePages.h"

namespace qel::detail {

// ---- LU (Crout's implicit row scaling and partial pivoting) ----

// Unresolved: a pivot within the rounding of the products it is the
// difference of (PivotResolution), which the arithmetic cannot tell from 0.
enum class TLUStatus : uint8_t { Ok, ZeroRow, TinyPivot, Aborted, NotFinite, Overflow, Unresolved };

// When CroutLU scales the rows and columns by powers of two: only where a
// row's or a column's largest magnitude lies outside [2^-500, 2^501)
// (WhenFar), or always (Always: the factors of D A C, for D and C diagonal
// of powers of two, are then those of A scaled, bit for bit).
enum class TScaling : uint8_t { WhenFar, Always };

// The floor below which a pivot makes the matrix singular: that of the
// matrix as given (its rows and columns unscaled).
inline constexpr double TinyPivot = 1e-100;

// A pivot of column k (0-based) whose magnitude is at most this times the
// sum of |L(k, j) U(j, k)| over j < k is no pivot: it lies within the
// rounding of those products (Unit: the arithmetic's unit roundoff, each of
// the k + 1 terms rounded at most once and the sum of them), so that it may
// be all rounding, as where an exactly singular matrix would have a zero
// pivot.  The margin of 4 covers the rounding of the factors that make the
// products.
template <class T>
constexpr T PivotResolution(int32_t k, T Unit) {
  return 4 * static_cast<T>(k + 1) * Unit;
}

// Factorises the n x n column-major array a (leading dimension lda) in place
// into unit lower L (below the diagonal) and U, with P R a C = L U: each row
// is first scaled by the power of two (R) that brings its largest magnitude
// to [1, 2), then each column by the power (C) that brings its largest
// magnitude in the scaled rows to [1, 2), as LAPACK's dgeequb does (every
// element scaled at once, exact but for elements that fall below the
// normal range), so that huge and tiny rows and columns neither overflow
// nor lose digits on the way, and the factors have the unscaled ones'
// digits wherever those stay in range (WhenFar: R and C are I unless the
// matrix is far from the ordinary, see below).  Report (when given) tells
// whether the matrix is far from the ordinary (Far: a row's or a column's
// largest magnitude outside [2^-500, 2^501), or an element other than 0
// below 2^-500, whose products and multipliers may fall below the normal
// range unscaled) and whether every element that is not zero stays a
// normal number in the matrix that is factorised (Lossless: where one does
// not, the factors may miss the digits it lost).  The pivot of column j is the row i >= j with the
// largest magnitude relative to its row's largest in the matrix as given
// (each candidate divided by that once, so that equal ratios tie; the later
// row on a tie), and rows are exchanged over all columns; piv[j] receives
// that row (0-based), Exponents[j] the exponent of the power of two that
// scaled the row that ends at j and ColExponents[j] that of column j (0 for
// every row and column when the factorisation stops before it starts).  An
// element that is not a finite number stops before anything is changed
// (NotFinite); so does a zero row (ZeroRow).  NumPerm flips with every
// exchange.  The columns go in panels: inside one each column is finished
// before the next (its pivot sees every earlier column's elimination), then
// the rest of the matrix loses the panel's products at once.  A pivot whose
// magnitude in the matrix as given (the scaled pivot times 2^-(R's and C's
// exponents)) lies below TinyPivot is replaced by TinyPivot (at its scale,
// within the normal range) and the factorisation goes on (TinyPivot).
// Otherwise a factor that is not a finite number (growth beyond the double
// range) gives Overflow, and a pivot within the rounding of its products
// (PivotResolution, with the unit roundoff of double) Unresolved.  With
// Progress, every column is one progress unit
// followed by the abort test (Aborted: a is then partly factorised).  An
// empty matrix is factorised (Ok).
struct TLUReport {
  bool Lossless = true;
  bool Far = false;
  // The largest multiplier's magnitude, where the factors are unscaled and
  // the factorisation ends (else -1: MultipliersBelow tells).
  double LargestMultiplier = -1;
};
TLUStatus CroutLU(double* a, int64_t lda, int32_t n, int32_t* piv, int32_t& NumPerm, bool Progress, TScaling Scaling,
                  int32_t* Exponents, int32_t* ColExponents, TLUReport* Report = nullptr);

// The largest (|L| |U|)(k, k) / |U(k, k)| of CroutLU's factors a: how far
// a pivot fell below the products it is the difference of (the same for
// the factors of the matrix scaled and as given).  The determinant carries
// the rounding of those products.
double PivotCancellation(const double* a, int64_t lda, int32_t n);

// The order up to which a matrix far from the ordinary is inverted (and
// its determinant taken) on the wide path below, whatever its factors.
inline constexpr int32_t WideOrder = 32;

// Whether the n x n a is singular, decided in exact arithmetic (its
// determinant modulo primes; Qel_matrix_singular.cpp): up to WideOrder the
// routines that factorise refuse exactly the singular matrices this way,
// whatever rounding left in place of a zero pivot.  False for an element
// that is not a finite number.
bool ExactlySingular(const double* a, int64_t lda, int32_t n);

// Whether every multiplier of CroutLU's factors (a), in the matrix as given
// (L(i, k) 2^(Exponents[k] - Exponents[i])), is below 2^Log2Bound in
// magnitude.  A pivot chosen relative to its row's largest may be far below
// the largest candidate of its column; where the multipliers stay small,
// the pivots are nearly those of partial pivoting, and so is the accuracy
// of every element.
bool MultipliersBelow(const double* a, int64_t lda, int32_t n, const int32_t* Exponents, int32_t Log2Bound);
// The same from CroutLU's report where it holds the answer.
inline bool MultipliersBelow(const double* a, int64_t lda, int32_t n, const int32_t* Exponents, int32_t Log2Bound,
                             const TLUReport& Report) {
  if (Report.LargestMultiplier >= 0) return Report.LargestMultiplier < std::ldexp(1.0, Log2Bound);
  return MultipliersBelow(a, lda, n, Exponents, Log2Bound);
}
// The bound for the inverse and the determinant.
inline constexpr int32_t MultiplierLog2 = 4;
// The order up to which every inverse is refined (RefinedInverse below):
// there two products cost little, and the smallest matrices are where a
// pivot's choice among candidates of nearly the same size (or the same,
// relative to their rows) decides most digits of an element.
inline constexpr int32_t RefineOrder = 16;

enum class TInvertStatus : uint8_t { Ok, Singular, Aborted, NotFinite, Lossy };

// The inverse of the factorised matrix into Out (leading dimension LdOut; a
// itself when Out is null), the packed factors left as they are unless Out
// is a; with Exponents and ColExponents (CroutLU's), of the matrix before
// its rows and columns were scaled (each element rounded once).  With
// Progress, n units, each followed by the abort test.  Out is written only
// when the inverse is had: not after an abort (Aborted), nor when an
// element of it is not a finite number (NotFinite), nor when scaling back
// would raise an element other than 0 that lies below the normal range
// in the scaled inverse (Lossy: what underflowed there cannot be had
// back), nor (Lossy too) when an element other than 0 lies below Smallest
// in magnitude (a caller's bound below which the double solves may have
// lost its digits).
TInvertStatus InverseFromLU(double* a, int64_t lda, int32_t n, const int32_t* piv, bool Progress,
                            double* Out = nullptr, int64_t LdOut = 0, const int32_t* Exponents = nullptr,
                            const int32_t* ColExponents = nullptr, double Smallest = 0);

// The inverse of the matrix Source (n x n, leading dimension LdSource)
// from CroutLU's factors a (leading dimension n, pivots and exponents as
// CroutLU gives them, nothing lost to the scaling) with Newton's steps X :=
// X + X (I - A X) on the scaled matrix (the BLAS's products; a second step
// where the first moved a column by more than 2^-20 of its largest
// element): each element then ends within about eps (|X| |A| |X|) of the
// exact one, whatever the growth of the factors' products over the
// elements they change.  Into Out (written only on Ok); with Progress units
// as InverseFromLU's.  Lossy where the inverse of the scaled matrix
// overflows, scaling back raises an element below the normal range, or an
// element other than 0 lies below Smallest.
TInvertStatus RefinedInverse(const double* Source, int64_t LdSource, double* a, int32_t n, const int32_t* piv,
                             const int32_t* Exponents, const int32_t* ColExponents, double* Out, int64_t LdOut,
                             double Smallest = 0);

// Whether the packed factors (L strictly below the diagonal, U on and
// above it; n x n, leading dimension n) of the rows of a exchanged as Piv
// tells give those rows back, each element within 4 n eps (|L| |U|)(i, j)
// (and DBL_MIN times the other factor for a factor below the normal range).
bool FactorsGiveRows(const double* a, int64_t lda, int32_t n, const int32_t* Piv, const double* Packed);

// Whether each column x of the n x n X (leading dimension n) meets
// max |r(i)| / (|a| |x| + |e_c|)(i) <= n eps / 2 for r = e_c - a x (in
// long double): then every element of X lies within about n eps (|X| |a|
// |X|) of the exact inverse's, whatever the factors it came from.
bool Certified(const double* a, int64_t lda, int32_t n, const double* X);

// The bound below which an element of an inverse made in double sends a
// small matrix to the wide path: the solves' products and quotients near
// it may have fallen below the normal range.
inline constexpr double TinyInverseElement = 0x1p-600;

// The wide path, for what the double factors cannot give: long double
// (whose exponent range holds every product of doubles, and whose rounding
// is 2^-11 of a double's) on the n x n a as given, with the given pivots
// Piv (CroutLU's) or partial pivoting's (the first row of the largest
// magnitude, as LAPACK's dgetrf).  Each result is rounded to a double once.
// The inverse: each column refined against a in long double until its
// componentwise backward error max |r(i)| / (|a| |x| + |e_c|)(i) falls
// below 2^-62 (or stops falling), from the first of the factorisations
// (partial pivoting's, Piv's (when given) and CroutLU's rule's on a as
// given, partial and complete pivoting's on a scaled by powers of two as
// Curtis and Reid scale, complete pivoting's on a whose rows' and columns'
// largest are scaled to 1) that gets it there, else from quadruple
// precision's factors (CroutLU's rule's, partial and complete pivoting's),
// each column kept from the factors of its least error; into Out (leading
// dimension LdOut; written only on Ok; a may be Out), with Progress n
// units (one per column) each followed by the abort test; Singular where a
// column has no factors to come from (every factorisation met a zero
// pivot, or one within long double's rounding of its products and 0 in
// quadruple precision), NotFinite for an element beyond the double range.
TInvertStatus WideInverse(const double* a, int64_t lda, int32_t n, const int32_t* Piv, bool Progress, double* Out,
                          int64_t LdOut);
// The determinant, from quadruple precision's factors: partial pivoting's
// pivots unless complete pivoting's or CroutLU's rule's cancel 2^20 times
// less in U's diagonal; 0 where every factorisation meets a zero pivot,
// +-inf and +-0 beyond the range.
double WideDeterminant(const double* a, int64_t lda, int32_t n, const int32_t* Piv);
// Whether the pivots of CroutLU's rule stay at or above TinyPivot when the
// factors are made in quadruple precision: CroutLU's double factors (and
// long double's) may lose a pivot to the rounding of far larger products
// (where those of a matrix far from the ordinary swamp its small elements).
bool WidePivotsAboveFloor(const double* a, int64_t lda, int32_t n);
// The factors for the pivots Piv (CroutLU's), or with Crout those of
// CroutLU's rule made in long double (into Piv), n x n each, leading
// dimension n, and NumPerm; false at a zero pivot or one within the
// rounding of its products, and with Crout at one below TinyPivot (with
// Crout, where long double's pivots drown in that rounding, quadruple
// precision's factors, the floor judging their pivots).
bool WideFactors(const double* a, int64_t lda, int32_t n, int32_t* Piv, bool Crout, double* L, double* U,
                 int32_t& NumPerm);

// ---- singular value decomposition ----

// NotFinite: an input element that is not a finite number; Overflow: a
// singular value beyond the double range.
enum class TSvdStatus : uint8_t { Converged, NotConverged, Aborted, NotFinite, Overflow };

// Golub-Reinsch on the m x n array a (leading dimension lda >= max(m, 1)):
// on return a holds U (when WantU), w[0..n-1] the singular values and v (n x n,
// leading dimension ldv; may be null when !WantV) the matrix V.  4n progress
// units, each followed by the abort test.  MaxIterations is the number of QR
// sweeps allowed for each singular value; a value that has not converged
// then makes the result NotConverged and the next value is taken up.
TSvdStatus SvdGolubReinsch(int32_t m, int32_t n, double* a, int64_t lda, double* w, double* v, int64_t ldv,
                           bool WantU, bool WantV, int32_t MaxIterations);

// The number of sweeps per singular value that SVDecompose allows for n
// columns.
int32_t SvdIterationLimit(int32_t n);

// SvdGolubReinsch with that limit, for any finite input: an element that is
// not a finite number gives NotFinite with nothing touched.  a is scaled by
// the power of two that brings its largest element to [0.5, 1) before (and W
// after), so 2^k a gives the same U and V and 2^k W, bit for bit, wherever
// 2^k a and 2^k W are exact; a W beyond the double range gives Overflow.
TSvdStatus SvdOfArray(int32_t m, int32_t n, double* a, int64_t lda, double* w, double* v, int64_t ldv,
                      bool WantVectors);

// ---- inversion of a plain square array ----

// Whether every element of the rows x cols column-major array a (leading
// dimension lda) is a finite number.
bool AllFinite(const double* a, int64_t lda, int32_t rows, int32_t cols);

// Inverts the n x n column-major array Source (leading dimension LdSource)
// with CroutLU (on Work, n x n, which holds a copy of Source) and
// InverseFromLU, into Out (leading dimension LdOut; it may be Source),
// reporting progress (2n units) and honouring AbortMathProc.  Singular: a
// zero row or a pivot of the matrix as given below TinyPivot; NotFinite: an
// element of the input or of the inverse that is not a finite number.
// Where the factors may miss digits of an element of the inverse (an
// element lost to the scaling, a pivot far below the largest candidate of
// its column, growth beyond the double range), the inverse comes from the
// wide path instead.  On every status but Ok, Work holds intermediate
// values and Out is untouched.
TInvertStatus InvertSquare(const double* Source, int64_t LdSource, double* Work, int32_t n, double* Out,
                           int64_t LdOut);
// The same on a alone (the inverse into a, or into Out when given).
TInvertStatus InvertSquare(double* a, int32_t n, double* Out = nullptr, int64_t LdOut = 0);

}  // namespace qel::detail

namespace qel::detail {

// ---- helpers shared by the matrix classes ----

// Beyond this many bytes a request cannot be met on any machine we run on;
// refusing it up front keeps the size arithmetic far from overflow.
inline constexpr uint64_t MaxStorageBytes = uint64_t{1} << 46;

// Element storage released with free: calloc hands out fresh zeroed pages
// without touching them, which matters for large arrays.
struct TFreeMemory {
  void operator()(void* p) const noexcept { std::free(p); }
};
template <class T>
using TStorageOf = std::unique_ptr<T[], TFreeMemory>;

// Count elements of T, zeroed unless the caller overwrites them all; empty on
// a count of 0, on a count beyond MaxStorageBytes and when memory is short.
// A large block asks for huge pages (AdviseHugePages): it may come fresh from
// the system (always beyond 32 MiB, and often in threads other than the
// first), and then its first writes fault page by page; on a virtual machine
// a fresh 1000 x 1000 product spent up to half as long again in 4 KiB faults
// as in the product.  Blocks stay malloc's own, so it still hands a freed one
// out again (calloc's fresh pages stay untouched until written).
template <class T>
TStorageOf<T> AllocateElements(uint64_t Count, bool Zeroed = true) {
  if (Count == 0 || Count > MaxStorageBytes / sizeof(T)) return TStorageOf<T>();
  void* p = Zeroed ? std::calloc(Count, sizeof(T)) : std::malloc(Count * sizeof(T));
  if (p) AdviseHugePages(p, Count * sizeof(T));
  return TStorageOf<T>(static_cast<T*>(p));
}

// Work space of Count doubles (contents undefined) kept between calls: on a
// virtual machine the pages of a block fresh from the system cost more than
// much of the work done in them.  Each thread keeps two blocks of at most
// ThreadScratchBytes (a routine may need two at once); larger ones are the
// process's, lent to one call at a time and kept up to SharedScratchBytes
// in all (the smallest go first); what neither keeps is the object's own.
// A thread's blocks go when it ends, but the main thread's and the
// process's are never torn down: a static object's destructor may compute
// at exit, and helpers still working on a block when the process exits
// find it there.  std::bad_alloc when it cannot be had.
inline constexpr size_t ThreadScratchBytes = size_t{256} << 10;
inline constexpr size_t SharedScratchBytes = size_t{64} << 20;
class TScratch {
 public:
  explicit TScratch(size_t Count);
  ~TScratch();
  TScratch(const TScratch&) = delete;
  TScratch& operator=(const TScratch&) = delete;
  double* data() { return FData; }

 private:
  double* FData = nullptr;
  size_t FBytes = 0;
  int FKept = -1;  // the thread's block it holds; -1: a block of the process's or its own
};

// The bytes of work space kept now, every thread's and the process's.
int64_t KeptScratchBytes();
// Registers the fork handlers of the process's blocks (their lock held
// across fork), once; the pool registers its own after them when the
// library loads (detail/Threads.h).
void ScratchForkHandlers();

// The product of the counts when every count is at least 1 and the product
// stays below MaxStorageBytes / ElemSize elements; 0 otherwise.
inline uint64_t CheckedCount(std::initializer_list<int64_t> Counts, uint64_t ElemSize = 8) {
  uint64_t n = 1;
  for (const int64_t c : Counts) {
    if (c < 1) return 0;
    if (static_cast<uint64_t>(c) > MaxStorageBytes / ElemSize / n) return 0;
    n *= static_cast<uint64_t>(c);
  }
  return n;
}

// The range repair of every matrix class: (0, 0) is the whole dimension;
// otherwise each bound is raised to 1 and lowered to Count, and a reversed
// pair is exchanged.
inline void MakeValidRange(int32_t Count, int32_t& Low, int32_t& High) {
  if (Low == 0 && High == 0) {
    Low = 1;
    High = Count;
    return;
  }
  if (Low < 1) Low = 1;
  if (High < 1) High = 1;
  if (Low > Count) Low = Count;
  if (High > Count) High = Count;
  if (High < Low) std::swap(Low, High);
}

// CopyRowToVec (ByRow) and CopyColToVec of both 2-D classes: Dest is filled
// with 0, the line is clamped into the matrix, the range repaired and cut to
// the vector's length; element k of the range goes to element k of Dest.
template <class Mat, class Vec>
void CopyLineToVec(const Mat& M, Vec* Dest, bool ByRow, int32_t Line, int32_t First, int32_t Last) {
  if (!Dest) return;
  Dest->Fill(0);
  const int32_t nc = M.NrOfColumns(), nr = M.NrOfRows();
  if (nc <= 0 || nr <= 0) return;
  Line = std::clamp(Line, 1, ByRow ? nr : nc);
  MakeValidRange(ByRow ? nc : nr, First, Last);
  Last = static_cast<int32_t>(std::min<int64_t>(Last, int64_t{First} + Dest->NrOfElem() - 1));
  for (int32_t k = First; k <= Last; ++k) Dest->SetVal(k - First + 1, ByRow ? M.GetVal(k, Line) : M.GetVal(Line, k));
}

// Percentile probability clamped to 0..100, NaN counting as 0.
inline double ClampProb(double prob) { return prob > 0 ? std::min(prob, 100.0) : 0.0; }

// 0-based rank Round(n prob / 100), at most n - 1.
inline int32_t PercentileRank(int64_t n, double prob) {
  return static_cast<int32_t>(std::min<int64_t>(Round(static_cast<double>(n) * prob / 100.0), n - 1));
}

// The percentile of SampleSize values drawn with replacement (Draw gives
// one) after seeding the run-time generator from the clock: the value of
// rank min(Round(SampleSize prob / 100), SampleSize - 1).  Raise is called
// when the sample cannot be held.
template <class DrawFn, class RaiseFn>
double SampledPercentile(double prob, int32_t SampleSize, DrawFn Draw, RaiseFn Raise) {
  Randomize();
  std::vector<double> sample;
  try {
    sample.resize(static_cast<size_t>(SampleSize));
  } catch (const std::exception&) {
    Raise();
  }
  for (double& v : sample) v = Draw();
  return QuickSelect(std::span<double>(sample), PercentileRank(SampleSize, prob), 0, SampleSize - 1);
}

// Quartiles at (n + 1) p of n sorted values, interpolated between ranks.
template <class T>
void QuartilesOfSorted(const T* x, int64_t n, double& Q1, double& Q2, double& Q3) {
  Q1 = Q2 = Q3 = 0;
  if (n <= 0) return;
  if (n < 2) {
    Q1 = Q2 = Q3 = static_cast<double>(x[0]);
    return;
  }
  double* q[3] = {&Q1, &Q2, &Q3};
  const double p[3] = {0.25, 0.5, 0.75};
  for (int i = 0; i < 3; ++i) {
    const double pos = static_cast<double>(n + 1) * p[i];
    const int64_t k = Trunc(pos);
    const double f = pos - static_cast<double>(k);
    if (k == 0)
      *q[i] = static_cast<double>(x[0]);
    else if (k >= n)
      *q[i] = static_cast<double>(x[n - 1]);
    else
      *q[i] = static_cast<double>(x[k - 1]) + (static_cast<double>(x[k]) - static_cast<double>(x[k - 1])) * f;
  }
}

// The centred sums of the Cols x Rows values x(c Ld + r) of an area stored
// column by column (x(k) gives a double): in one go where the area is one
// run of equal steps, else column by column, merged.
template <int Order, class Get>
TMoments<Order> AreaMoments(int64_t Rows, int64_t Cols, int64_t Ld, Get&& x) {
  if (Cols == 1 || Rows == Ld) return MomentsOf<Order>(Rows * Cols, x);
  if (Rows == 1) return MomentsOf<Order>(Cols, [&](int64_t c) { return x(c * Ld); });
  auto at = [&](int64_t i) { return x(i / Rows * Ld + i % Rows); };
  if (Rows < 64) return MomentsOf<Order>(Rows * Cols, at);
  TMoments<Order> m;
  for (int64_t c = 0; c < Cols; ++c) m.Merge(MomentsOf<Order>(Rows, [&](int64_t r) { return x(c * Ld + r); }));
  return m;
}

// The distance (dmManhattan, dmEuclid, dmEuclidSqr) or similarity
// (dmJaccard, dmDice) of two objects of n variables, x(i) and y(i), right at
// any scale; Quotient(num, den) gives the similarities' ratios.
template <class GetX, class GetY, class QuotientFn>
double DistanceOfRows(TDistMode Mode, int64_t n, GetX&& x, GetY&& y, QuotientFn&& Quotient) {
  switch (Mode) {
    case dmManhattan: {
      double sum = 0;
      for (int64_t i = 0; i < n; ++i) sum += std::fabs(x(i) - y(i));
      return sum;
    }
    case dmEuclid: return EuclideanDistance(n, x, y);
    case dmEuclidSqr: return SquaredDistance(n, x, y);
    case dmJaccard: {
      const TProductSums p = ProductSumsOf(n, x, y);
      return Quotient(p.Sxy, p.Sxx + p.Syy - p.Sxy);
    }
    case dmDice: {
      const TProductSums p = ProductSumsOf(n, x, y);
      return Quotient(2 * p.Sxy, p.Sxx + p.Syy);
    }
    default: return 0;
  }
}

// Skewness sum d^3 / n / s^3 and excess kurtosis sum d^4 / n / s^4 - 3 from
// the centred sums of n values (d their deviations from the mean, s their
// sample standard deviation), or with Sample these corrected for the sample
// size, n^2 S / ((n - 1)(n - 2)) and n^2 (n + 1)(K + 3) / ((n - 1)(n - 2)(n - 3))
// - 3 (n - 1)^2 / ((n - 2)(n - 3)) (the unbiased G1 and G2), all in long
// double.  False with both 0 for fewer than two values (four with Sample)
// or no spread; NaN where a value is not finite.
inline bool SkewKurtOf(const TMoments<4>& M, bool Sample, double& Skewness, double& Kurtosis) {
  Skewness = Kurtosis = 0;
  if (M.N < (Sample ? 4 : 2) || M.M2 == 0) return false;
  const long double n = static_cast<long double>(M.N), v = M.M2 / (n - 1);  // s^2, in range at any scale
  long double skew = M.M3 / n / (v * std::sqrt(v)), kurt = M.M4 / n / (v * v) - 3;
  if (Sample) {
    skew = n * n * skew / ((n - 1) * (n - 2));
    kurt = n * n * (n + 1) * (kurt + 3) / ((n - 1) * (n - 2) * (n - 3)) - 3 * (n - 1) * (n - 1) / ((n - 2) * (n - 3));
  }
  Skewness = static_cast<double>(skew);
  Kurtosis = static_cast<double>(kurt);
  return true;
}

// Lanes CRC-32 registers side by side, register i taking byte i (least
// significant first) of every value added; Text gives the complemented
// registers as 8 upper-case hexadecimal digits each.
template <int Lanes>
class TLaneCRC {
 public:
  TLaneCRC() { std::fill(std::begin(FLane), std::end(FLane), 0xFFFFFFFFu); }
  void Add(uint64_t Bits) {
    for (int i = 0; i < Lanes; ++i) FBytes[i][FFill] = static_cast<uint8_t>(Bits >> (8 * i));
    if (++FFill == Block) Flush();
  }
  std::string Text() {
    Flush();
    std::string text;
    for (uint32_t lane : FLane) text += Hex(static_cast<int32_t>(~lane), 8);
    return text;
  }

 private:
  // Each register sees one byte position of every value: gather a block of
  // those bytes and feed it through the fast CRC in one go.
  static constexpr int Block = 512;
  void Flush() {
    for (int i = 0; i < Lanes; ++i) FLane[i] = UpdateCRC32(FLane[i], std::span<const uint8_t>(FBytes[i], FFill));
    FFill = 0;
  }
  uint32_t FLane[Lanes];
  uint8_t FBytes[Lanes][Block];
  int FFill = 0;
};

// Percent progress: Fire(Round(count 100 / total)) (OnPercentDone) whenever
// count is a multiple of total div 100 (at least 1).
template <class Fire>
class TPercentProgress {
 public:
  TPercentProgress(int64_t Total, Fire F)
      : FTotal(std::max<int64_t>(Total, 1)), FStep(std::max<int64_t>(Total / 100, 1)), FFire(F) {}
  void Next() {
    if (++FCount % FStep == 0) FFire(static_cast<int32_t>(Round(static_cast<double>(FCount) * 100.0 / FTotal)));
  }

 private:
  int64_t FTotal, FStep, FCount = 0;
  Fire FFire;
};

// The global progress of the 3-D and 4-D statistics: one unit (ProcStat and
// MathFeedBackProc) whenever the count of (column, row) pairs is a multiple
// of Pairs div 100 + 1.
class TPairProgress {
 public:
  explicit TPairProgress(int64_t Pairs) : FStep(Pairs / 100 + 1) {}
  void Next() {
    if (++FCount % FStep == 0) ReportProgress(1.0);
  }

 private:
  int64_t FStep;
  int64_t FCount = 0;
};

}  // namespace qel::detail
