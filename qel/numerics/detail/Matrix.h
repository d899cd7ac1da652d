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

enum class TLUStatus : uint8_t { Ok, ZeroRow, TinyPivot, Aborted, NotFinite };

// Which pivot the floor of 1e-100 judges: the unscaled matrix's, or that of
// the matrix equilibrated by powers of two (so that its rows and columns
// times any powers of two are singular where it is).
enum class TPivotFloor : uint8_t { Unscaled, Scaled };

// Factorises the n x n column-major array a (leading dimension lda) in place
// into unit lower L (below the diagonal) and U, with P R a C = L U: each row
// is first scaled by the power of two (R) that brings its largest magnitude
// to [1, 2), then each column by the power (C) that brings its largest
// magnitude in the scaled rows to [1, 2), as LAPACK's dgeequb does (every
// element scaled at once, exact but for elements that fall below the
// normal range), so that huge and tiny rows and columns neither overflow
// nor lose digits on the way, and the factors have the unscaled ones'
// digits wherever those stay in range (with the unscaled floor, R and C are
// I while every row's and column's largest magnitude lies in [2^-500,
// 2^501), where scaling would change no digit).  The pivot of column j is
// the row i >= j with the largest magnitude relative to its row's largest
// in the matrix as given (the later row on a tie), and rows are exchanged
// over all columns; piv[j] receives that row (0-based), Exponents[j] the
// exponent of the power of two that scaled the row that ends at j and
// ColExponents[j] that of column j (0 for every row and column when the
// factorisation stops before it starts).  An element that is not a finite
// number stops before anything is changed (NotFinite); so does a zero row
// (ZeroRow).  NumPerm flips with every exchange.  The columns go in panels:
// inside one each column is finished before the next (its pivot sees every
// earlier column's elimination), then the rest of the matrix loses the
// panel's products at once.  A pivot below 1e-100 in magnitude (Floor: that
// of the unscaled matrix, or of the scaled one) is replaced by 1e-100 (at
// its scale, within the normal range) and the factorisation goes on
// (TinyPivot).  A factor that is not a finite number (growth beyond the
// double range) gives NotFinite.  With Progress, every column is one
// progress unit followed by the abort test (Aborted: a is then partly
// factorised).
TLUStatus CroutLU(double* a, int64_t lda, int32_t n, int32_t* piv, int32_t& NumPerm, bool Progress, TPivotFloor Floor,
                  int32_t* Exponents, int32_t* ColExponents);

enum class TInvertStatus : uint8_t { Ok, Singular, Aborted, NotFinite };

// The inverse of the factorised matrix into Out (leading dimension LdOut; a
// itself when Out is null), the packed factors left as they are unless Out
// is a; with Exponents and ColExponents (CroutLU's), of the matrix before
// its rows and columns were scaled (each element rounded once).  With Progress, n units, each followed by the abort test.  Out is
// written only when the inverse is had: not after an abort (Aborted), nor
// when an element of it is not a finite number (NotFinite).
TInvertStatus InverseFromLU(double* a, int64_t lda, int32_t n, const int32_t* piv, bool Progress,
                            double* Out = nullptr, int64_t LdOut = 0, const int32_t* Exponents = nullptr,
                            const int32_t* ColExponents = nullptr);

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

// Inverts the n x n column-major array a (leading dimension n) with CroutLU
// and InverseFromLU, into a itself or into Out (leading dimension LdOut),
// reporting progress (2n units) and honouring AbortMathProc.  Singular: a
// zero row or a pivot of the unscaled matrix below 1e-100; NotFinite: an
// element of the input, of the factors or of the inverse that is not a
// finite number.  On every status but Ok, a holds intermediate values
// (callers pass a copy) and Out is untouched.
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
