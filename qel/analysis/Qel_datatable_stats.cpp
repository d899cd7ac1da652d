// TDataTable: statistics over blocks of numeric, marked and valid cells,
// transforms in place, attribute and scale levels, column tests, the
// covariance-type matrix, the fingerprints and the contingency table.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <new>
#include <span>
#include <utility>
#include <vector>

#include "qel/analysis/detail/NoMemory.h"
#include "qel/core/Qel_dstruct.h"
#include "qel/core/Qel_qelbase.h"
#include "qel/core/Qel_univconst.h"
#include "qel/analysis/Qel_datatable.h"
#include "qel/numerics/Qel_vector.h"
#include "qel/numerics/Qel_math1.h"
#include "qel/analysis/detail/DataTable.h"
#include "qel/numerics/detail/Abort.h"
#include "qel/numerics/detail/Matrix.h"
#include "qel/numerics/detail/Moments.h"
#include "qel/numerics/detail/Scalar.h"
#include "qel/platform/System.h"

namespace qel {

using namespace detail;

namespace {

// Cells are counted in 64 bits because columns times rows can pass the 32-bit range; the result
// saturates at 2147483647 instead of wrapping to a negative count.
int32_t ClampCount(int64_t n) { return static_cast<int32_t>(std::min<int64_t>(n, std::numeric_limits<int32_t>::max())); }

// The memory failure of the percentiles: the matrix unit's error.
auto MatrixNoMemory(const TDataTable* T) {
  // The lambda keeps only the pointer, so the message is put together when the handler runs and
  // nothing is allocated beforehand.
  return [T] { throw EQELMatrixError(ComponentMessage(T, "not enough memory on heap")); };
}

}  // namespace

// ---- visiting cells -----------------------------------------------------------------------------

bool TDataTable::Block(int32_t& LowCol, int32_t& LowRow, int32_t& HighCol, int32_t& HighRow) const {
  // The bounds are in-out: the caller goes on with the clipped values, as MeanVarOf does when it
  // reads whole columns directly.
  MakeValidColRange(LowCol, HighCol);
  MakeValidRowRange(LowRow, HighRow);
  // A matrix resized behind the table's back holds fewer cells than it says.
  HighCol = std::min(HighCol, FNumericData->NrOfColumns());
  HighRow = std::min(HighRow, FNumericData->NrOfRows());
  // False means that nothing is left to visit, and the bounds must then not be used for access.
  return LowCol <= HighCol && LowRow <= HighRow;
}

// Visits the cells of a block column by column with ascending rows, handing Visit the column's
// scale and the value. A cell that is not valid is left out for each class; a marked class also
// needs at least one bit of Mask in the cell's state. The bounds are copies, so clipping them here
// does not reach the caller.
template <class Fn>
void TDataTable::ForCells(int32_t LowCol, int32_t LowRow, int32_t HighCol, int32_t HighRow, TCellClass Class,
                          Fn&& Visit) const {
  // No state can share a bit with an empty mask, so the scan is skipped.
  if (!Block(LowCol, LowRow, HighCol, HighRow) || (Class.Marked && Class.Mask == 0)) return;
  for (int32_t c = LowCol; c <= HighCol; ++c) {
    const TMScaleType scale = FVType[c - 1].MScaleType;
    // The scale belongs to the column, so a categorical column is passed over without reading its
    // states.
    if (Class.NumericOnly && !IsNumericScale(scale)) continue;
    const double* x = FNumericData->Column(c).data();
    // The states are read as one run per column, from the state of row 1; s and x therefore share
    // the zero-based row r. This rests on StateIx placing the rows of a column next to each other.
    const uint8_t* s = FCState.data() + StateIx(c, 1);
    for (int32_t r = LowRow - 1; r < HighRow; ++r)
      if ((s[r] & csNotValid) == 0 && (!Class.Marked || (s[r] & Class.Mask) != 0)) Visit(scale, x[r]);
  }
}

// Tells whether ForCells would visit each cell of the block for an unmarked class, which lets
// MeanVarOf read the columns without a test per cell. It does no clipping, so the bounds must have
// gone through Block first.
bool TDataTable::AllNumeric(int32_t LowCol, int32_t LowRow, int32_t HighCol, int32_t HighRow) const {
  for (int32_t c = LowCol; c <= HighCol; ++c) {
    if (!IsNumeric(c)) return false;
    const uint8_t* s = FCState.data() + StateIx(c, 1);
    // Eight states at a time.
    uint64_t any = 0;
    // For rows 1 to 20 the first loop takes two words (rows 1 to 16) and the second the four
    // states left over.
    int32_t r = LowRow - 1;
    for (; r + 8 <= HighRow; r += 8) {
      uint64_t w;
      // The copy avoids an unaligned read, as LowRow may start the run at any byte.
      std::memcpy(&w, s + r, sizeof w);
      any |= w;
    }
    for (; r < HighRow; ++r) any |= s[r];
    // The product repeats csNotValid in each of the eight bytes. The order of bytes within a word
    // does not matter, and the single states or-ed in by the tail loop sit in the lowest byte,
    // which the mask covers too.
    if (any & (uint64_t{csNotValid} * 0x0101010101010101u)) return false;
  }
  return true;
}

// Copies the chosen cells into one array, column after column, so that the quartiles and
// percentiles can sort without touching the table.
std::vector<double> TDataTable::Gather(int32_t LowCol, int32_t LowRow, int32_t HighCol, int32_t HighRow,
                                       TCellClass Class) const {
  int64_t n = 0;
  // A first pass only counts, so the second one fills the vector with a single allocation.
  ForCells(LowCol, LowRow, HighCol, HighRow, Class, [&](TMScaleType, double) { ++n; });
  std::vector<double> values;
  values.reserve(static_cast<size_t>(n));
  ForCells(LowCol, LowRow, HighCol, HighRow, Class, [&](TMScaleType, double x) { values.push_back(x); });
  return values;
}

// ---- counts and sums ----------------------------------------------------------------------------

int32_t TDataTable::CountNumCells(int32_t LowCol, int32_t LowRow, int32_t HighCol, int32_t HighRow) const {
  return detail::Entry(this, [&]() -> int32_t {
    int64_t n = 0;
    ForCells(LowCol, LowRow, HighCol, HighRow, NumCells, [&](TMScaleType, double) { ++n; });
    return ClampCount(n);
  });
}

int32_t TDataTable::CountValidCells(int32_t LowCol, int32_t LowRow, int32_t HighCol, int32_t HighRow) const {
  return detail::Entry(this, [&]() -> int32_t {
    int64_t n = 0;
    ForCells(LowCol, LowRow, HighCol, HighRow, ValidCells, [&](TMScaleType, double) { ++n; });
    return ClampCount(n);
  });
}

// Counts by state alone: neither the scale nor the validity of a cell matters, which is why this
// does not go through ForCells, where cells that are not valid never arrive. With several bits in
// Bit a cell counts once if it has at least one of them.
int32_t TDataTable::CountStates(int32_t LowCol, int32_t LowRow, int32_t HighCol, int32_t HighRow,
                                uint8_t Bit) const {
  MakeValidColRange(LowCol, HighCol);
  MakeValidRowRange(LowRow, HighRow);
  int64_t n = 0;
  for (int32_t c = LowCol; c <= HighCol; ++c)
    for (int32_t r = LowRow; r <= HighRow; ++r) n += (FCState[StateIx(c, r)] & Bit) != 0;
  return ClampCount(n);
}

int32_t TDataTable::CountEmptyCells(int32_t LowCol, int32_t LowRow, int32_t HighCol, int32_t HighRow) const {
  return detail::Entry(this, [&]() -> int32_t {
    return CountStates(LowCol, LowRow, HighCol, HighRow, csEmpty);
  });
}

int32_t TDataTable::CountImputedCells(int32_t LowCol, int32_t LowRow, int32_t HighCol, int32_t HighRow) const {
  return detail::Entry(this, [&]() -> int32_t {
    return CountStates(LowCol, LowRow, HighCol, HighRow, csImputed);
  });
}

// The sum and the count come from the same pass, so NumData is the number of terms in the sum; a
// block without matching cells gives 0 and a count of 0.
double TDataTable::SumOf(int32_t LowCol, int32_t LowRow, int32_t HighCol, int32_t HighRow, TCellClass Class,
                         bool Squares, int32_t& NumData) const {
  int64_t n = 0;
  double sum = 0;
  ForCells(LowCol, LowRow, HighCol, HighRow, Class, [&](TMScaleType, double x) {
    sum += Squares ? x * x : x;
    ++n;
  });
  NumData = ClampCount(n);
  return sum;
}

double TDataTable::SumOfNumCells(int32_t LowCol, int32_t LowRow, int32_t HighCol, int32_t HighRow,
                                 int32_t& NumData) const {
  return detail::Entry(this, [&]() -> double {
    return SumOf(LowCol, LowRow, HighCol, HighRow, NumCells, false, NumData);
  });
}

double TDataTable::SumOfMarkedCells(int32_t LowCol, int32_t LowRow, int32_t HighCol, int32_t HighRow,
                                    uint8_t CellState, int32_t& NumData) const {
  return detail::Entry(this, [&]() -> double {
    return SumOf(LowCol, LowRow, HighCol, HighRow, MarkedCells(CellState), false, NumData);
  });
}

double TDataTable::SumOfSquaredNumCells(int32_t LowCol, int32_t LowRow, int32_t HighCol, int32_t HighRow,
                                        int32_t& NumData) const {
  return detail::Entry(this, [&]() -> double {
    return SumOf(LowCol, LowRow, HighCol, HighRow, NumCells, true, NumData);
  });
}

double TDataTable::SumOfSquaredMarkedCells(int32_t LowCol, int32_t LowRow, int32_t HighCol, int32_t HighRow,
                                           uint8_t CellState, int32_t& NumData) const {
  return detail::Entry(this, [&]() -> double {
    return SumOf(LowCol, LowRow, HighCol, HighRow, MarkedCells(CellState), true, NumData);
  });
}

// ---- means and variances ------------------------------------------------------------------------

int32_t TDataTable::MeanVarOf(int32_t LowCol, int32_t LowRow, int32_t HighCol, int32_t HighRow, TCellClass Class,
                              double& Mean, double& Variance, long double* Rest, double* StdDev) const {
  // These are the results for a block without matching cells: mean 0, variance 1 and deviation 1,
  // with a returned count of 0. They are set first so that the early return below leaves nothing
  // undefined.
  Mean = 0;
  Variance = 1;
  if (Rest) *Rest = 0;
  if (StdDev) *StdDev = 1;
  // Pieces small enough for the first-level cache, each summed in two passes
  // and merged: exact at any offset and scale with one pass over memory.
  constexpr int32_t Piece = 1024;
  detail::TMoments<2> all;
  // The order of the tests matters: Block clips the bounds in place and AllNumeric relies on that.
  // When all three hold, no cell needs a test and the pieces are read straight from the matrix
  // without a copy.
  if (!Class.Marked && Block(LowCol, LowRow, HighCol, HighRow) && AllNumeric(LowCol, LowRow, HighCol, HighRow)) {
    for (int32_t c = LowCol; c <= HighCol; ++c) {
      const double* x = FNumericData->Column(c).data();
      // Each column is cut on its own and the last piece takes what remains: 2500 rows give pieces
      // of 1024, 1024 and 452.
      for (int32_t r = LowRow - 1; r < HighRow; r += Piece)
        all.Merge(detail::MomentsOf<2>(x + r, std::min(Piece, HighRow - r)));
    }
  } else {
    // Otherwise the matching cells are collected in a buffer, which runs on across column
    // boundaries; only the number of collected cells decides when a piece is complete.
    double piece[Piece];
    int32_t k = 0;
    ForCells(LowCol, LowRow, HighCol, HighRow, Class, [&](TMScaleType, double x) {
      piece[k++] = x;
      // The exchange passes the full length and resets k in one step, so the next cell starts the
      // buffer again.
      if (k == Piece) all.Merge(detail::MomentsOf<2>(piece, std::exchange(k, 0)));
    });
    // The incomplete last piece, which has no cells when the count is a multiple of 1024 or
    // nothing matched.
    all.Merge(detail::MomentsOf<2>(piece, k));
  }
  if (all.N == 0) return 0;
  Mean = static_cast<double>(all.Mean());
  // The sign is such that Mean + *Rest gives the mean beyond double precision, the form in which
  // ShiftAndScale and CalcCovar subtract it.
  if (Rest) *Rest = -all.Deviation(Mean);
  Variance = static_cast<double>(detail::VarianceOrOne(all));
  // The negated test also catches NaN, which a plain Variance < 0 would let through. With 0 here,
  // callers that scale only when the variance is positive leave such data alone.
  if (!(Variance >= 0)) Variance = 0;  // a value that is not finite: the mean tells
  // Below three values the deviation is given as 1, so dividing by it changes nothing, whatever
  // the variance is.
  if (StdDev) {
    *StdDev = all.N >= 3 ? static_cast<double>(all.StdDev()) : 1.0;
    if (!(*StdDev >= 0)) *StdDev = 0;
  }
  return ClampCount(all.N);
}

int32_t TDataTable::MeanVarOfNumCells(int32_t LowCol, int32_t LowRow, int32_t HighCol, int32_t HighRow,
                                      double& Mean, double& Variance) const {
  return detail::Entry(this, [&]() -> int32_t {
    return MeanVarOf(LowCol, LowRow, HighCol, HighRow, NumCells, Mean, Variance);
  });
}

int32_t TDataTable::MeanVarOfMarkedCells(int32_t LowCol, int32_t LowRow, int32_t HighCol, int32_t HighRow,
                                         uint8_t CellState, double& Mean, double& Variance) const {
  return detail::Entry(this, [&]() -> int32_t {
    return MeanVarOf(LowCol, LowRow, HighCol, HighRow, MarkedCells(CellState), Mean, Variance);
  });
}

// Averages the logarithms and takes the exponential, so a long product cannot overflow: 1, 10 and
// 100 have logarithms adding up to about 6.908, a third of that is 2.303, and the result is 10.
double TDataTable::GeometricMeanOfNumCells(int32_t LowCol, int32_t LowRow, int32_t HighCol, int32_t HighRow,
                                           int32_t& NumData) const {
  return detail::Entry(this, [&]() -> double {
    // Cleared before the scan because a refused value leaves by exception, and the count is then
    // 0.
    NumData = 0;
    int64_t n = 0;
    double sumLn = 0;
    bool zero = false;
    ForCells(LowCol, LowRow, HighCol, HighRow, NumCells, [&](TMScaleType, double x) {
      // Written as a negation so that NaN is refused along with negative values.
      if (!(x >= 0)) throw EQELMatrixError(ComponentMessage(this, "negative argument passed to GeometricMean"));
      // One zero makes the whole mean 0, while its logarithm would be minus infinity. Zeros are
      // left out of the count too: 0, 4 and 9 give a mean of 0 with NumData 2.
      if (x == 0) {
        zero = true;
      } else {
        sumLn += std::log(x);
        ++n;
      }
    });
    NumData = ClampCount(n);
    if (zero || n == 0) return 0;
    return std::exp(sumLn / static_cast<double>(n));
  });
}

// Divides the count by the sum of the reciprocals: 1, 2 and 4 give 3 / 1.75, about 1.714.
double TDataTable::HarmonicMeanOfNumCells(int32_t LowCol, int32_t LowRow, int32_t HighCol, int32_t HighRow,
                                          int32_t& NumData) const {
  return detail::Entry(this, [&]() -> double {
    NumData = 0;
    int64_t n = 0;
    double sumInv = 0;
    ForCells(LowCol, LowRow, HighCol, HighRow, NumCells, [&](TMScaleType, double x) {
      // Zero is refused here, unlike in the geometric mean, since its reciprocal does not exist;
      // the negated test refuses NaN as well.
      if (!(x > 0))
        throw EQELMatrixError(ComponentMessage(this, "negative or zero argument passed to HarmonicMean"));
      sumInv += 1.0 / x;
      ++n;
    });
    NumData = ClampCount(n);
    // Without cells the sum of reciprocals is 0, so the quotient must not be formed.
    return n == 0 ? 0.0 : static_cast<double>(n) / sumInv;
  });
}

// ---- extremes -----------------------------------------------------------------------------------

int32_t TDataTable::MinMaxOf(int32_t LowCol, int32_t LowRow, int32_t HighCol, int32_t HighRow, TCellClass Class,
                             bool RoundCategories, double& Minimum, double& Maximum) const {
  // The limits start the wrong way round so that the first ordinary value replaces both. Without
  // matching cells they stay so, with Minimum above Maximum, and the returned count of 0 is what
  // tells the caller.
  Minimum = static_cast<double>(uc_MaxReal);
  Maximum = -static_cast<double>(uc_MaxReal);
  int64_t n = 0;
  ForCells(LowCol, LowRow, HighCol, HighRow, Class, [&](TMScaleType scale, double x) {
    // Categories are compared as whole numbers when asked for, so a stored 2.9 counts as 3; the
    // scale is that of the cell's own column, as a block may mix scales.
    if (RoundCategories && IsCategoricalScale(scale)) x = std::nearbyint(x);
    // NaN fails both comparisons: it moves neither limit but is still counted.
    if (x < Minimum) Minimum = x;
    if (x > Maximum) Maximum = x;
    ++n;
  });
  return ClampCount(n);
}

int32_t TDataTable::MinMaxOfNumCells(int32_t LowCol, int32_t LowRow, int32_t HighCol, int32_t HighRow,
                                     double& Minimum, double& Maximum) const {
  return detail::Entry(this, [&]() -> int32_t {
    return MinMaxOf(LowCol, LowRow, HighCol, HighRow, NumCells, false, Minimum, Maximum);
  });
}

int32_t TDataTable::MinMaxOfMarkedCells(int32_t LowCol, int32_t LowRow, int32_t HighCol, int32_t HighRow,
                                        uint8_t CellState, double& Minimum, double& Maximum) const {
  return detail::Entry(this, [&]() -> int32_t {
    return MinMaxOf(LowCol, LowRow, HighCol, HighRow, MarkedCells(CellState, false), false, Minimum, Maximum);
  });
}

int32_t TDataTable::MinMaxOfValidCells(int32_t LowCol, int32_t LowRow, int32_t HighCol, int32_t HighRow,
                                       double& Minimum, double& Maximum) const {
  return detail::Entry(this, [&]() -> int32_t {
    // Of the three public methods only this one rounds categorical cells.
    return MinMaxOf(LowCol, LowRow, HighCol, HighRow, ValidCells, true, Minimum, Maximum);
  });
}

// ---- quartiles and percentiles ------------------------------------------------------------------

bool TDataTable::QuartilesOf(int32_t LowCol, int32_t LowRow, int32_t HighCol, int32_t HighRow, TCellClass Class,
                             double& Q1, double& Q2, double& Q3, int32_t& NumData) const {
  // Works on a copy, so sorting leaves the order of the rows in the table as it is.
  std::vector<double> x = Gather(LowCol, LowRow, HighCol, HighRow, Class);
  NumData = ClampCount(static_cast<int64_t>(x.size()));
  math1::SortArray(std::span<double>(x), true);
  QuartilesOfSorted(x.data(), static_cast<int64_t>(x.size()), Q1, Q2, Q3);
  // The result is true for an empty block as well; NumData tells whether there were values.
  return true;
}

bool TDataTable::QuartilesOfNumCells(int32_t LowCol, int32_t LowRow, int32_t HighCol, int32_t HighRow, double& Q1,
                                     double& Q2, double& Q3, int32_t& NumData) const {
  return detail::Entry(this, [&]() -> bool {
    return QuartilesOf(LowCol, LowRow, HighCol, HighRow, NumCells, Q1, Q2, Q3, NumData);
  });
}

bool TDataTable::QuartilesOfMarkedCells(int32_t LowCol, int32_t LowRow, int32_t HighCol, int32_t HighRow,
                                        double& Q1, double& Q2, double& Q3, uint8_t CellState,
                                        int32_t& NumData) const {
  return detail::Entry(this, [&]() -> bool {
    return QuartilesOf(LowCol, LowRow, HighCol, HighRow, MarkedCells(CellState), Q1, Q2, Q3, NumData);
  });
}

// Interpolates linearly between the sorted values around position prob * (n - 1) / 100. For 10,
// 20, 30, 40 and prob 25 the position is 0.75, which gives 10 + 10 * 0.75 = 17.5; for prob 50 it
// is 1.5, which gives 25.
double TDataTable::PercentileOf(double prob, int32_t LowCol, int32_t LowRow, int32_t HighCol, int32_t HighRow,
                                TCellClass Class, int32_t& NumData) const {
  // The negated test turns NaN into 0 too, so a prob that is not a number yields the smallest
  // value.
  if (!(prob >= 0)) prob = 0;
  if (prob > 100) prob = 100;
  std::vector<double> y = Gather(LowCol, LowRow, HighCol, HighRow, Class);
  NumData = ClampCount(static_cast<int64_t>(y.size()));
  math1::SortArray(std::span<double>(y), true);
  const size_t n = y.size();
  // From here on n is at least 1, so that n - 1, which is unsigned, cannot wrap.
  if (n == 0) return 0;
  if (n == 1 || prob == 100) return y[n - 1];
  const double t = prob * static_cast<double>(n - 1) / 100;
  const auto i = static_cast<size_t>(t);
  // Guards the read of y[i + 1] below against a position that reaches the last index.
  if (i >= n - 1) return y[n - 1];
  return y[i] + (y[i + 1] - y[i]) * (t - static_cast<double>(i));
}

double TDataTable::PercentileOfNumCells(double prob, int32_t LowCol, int32_t LowRow, int32_t HighCol,
                                        int32_t HighRow, int32_t& NumData) const {
  // The handler goes in as an argument because Gather allocates a copy of the block; a memory
  // failure is then reported as the matrix unit's error.
  return detail::Entry(MatrixNoMemory(this), [&]() -> double {
    return PercentileOf(prob, LowCol, LowRow, HighCol, HighRow, NumCells, NumData);
  });
}

double TDataTable::PercentileOfMarkedCells(double prob, int32_t LowCol, int32_t LowRow, int32_t HighCol,
                                           int32_t HighRow, uint8_t CellState, int32_t& NumData) const {
  return detail::Entry(MatrixNoMemory(this), [&]() -> double {
    return PercentileOf(prob, LowCol, LowRow, HighCol, HighRow, MarkedCells(CellState), NumData);
  });
}

// ---- transforms in place ------------------------------------------------------------------------

namespace {
// A null vector means that the caller does not want these results, so the transforms need no test
// of their own.
void Put(TVector* v, int32_t k, double x) {
  if (v) v->SetVal(k, x);
}
}  // namespace

// Every valid cell x of column c (row r when ByRow) becomes (x - mean) / d,
// the mean being m + Rest (m rounded, Rest what MeanVarOf keeps beyond it).
void TDataTable::ShiftAndScale(int32_t k, bool ByRow, double m, long double Rest, double d) {
  const TMatrix& mat = *FNumericData;
  const double rest = static_cast<double>(Rest);
  const auto put = [&](int32_t c, int32_t r) {
    // The two parts of the mean are taken off one after the other. Adding them first would round
    // the sum back to m and lose the part kept in Rest.
    const double x = mat.GetVal(c, r), z = ((x - m) - rest) / d;
    // A deviation beyond the doubles (values of both signs near DBL_MAX) in
    // long double.
    StoreValue(c, r, std::isfinite(z) || !std::isfinite(x) ? z : static_cast<double>(((x - m) - Rest) / d));
  };
  // Only the validity of a cell is tested here, not its scale. The callers see to that: the column
  // transforms skip columns that are not numeric and TransformRows refuses tables with categorical
  // ones.
  if (ByRow) {
    for (int32_t c = 1; c <= FNrOfCols; ++c)
      if ((FCState[StateIx(c, k)] & csNotValid) == 0) put(c, k);
  } else {
    for (int32_t r = 1; r <= FNrOfRows; ++r)
      if ((FCState[StateIx(k, r)] & csNotValid) == 0) put(k, r);
  }
}

void TDataTable::StandardizeNumCellColumns(TVector* Means, TVector* StdDevs) {
  detail::Entry(this, [&] {
    bool transformed = false;
    for (int32_t c = 1; c <= FNrOfCols; ++c) {
      // A skipped column leaves its element of Means and StdDevs as it was, since the vectors are
      // indexed by column number and not packed.
      if (!IsNumeric(c)) continue;
      double m, v, sd;
      long double rest;
      MeanVarOf(c, 1, c, FNrOfRows, NumCells, m, v, &rest, &sd);
      // A column without spread stays unchanged, which avoids a division by zero, but its mean and
      // deviation are still reported below. With two values the deviation is 1, so 3 and 5 become
      // -1 and 1.
      if (v > 0) {
        ShiftAndScale(c, false, m, rest, sd);
        transformed = true;
      }
      Put(Means, c, m);
      Put(StdDevs, c, sd);
    }
    // Called once after the last column, and only when at least one column was rewritten.
    if (transformed) ChangedData();
  });
}

void TDataTable::MeanCenterNumCellColumns(TVector* Means) {
  detail::Entry(this, [&] {
    for (int32_t c = 1; c <= FNrOfCols; ++c) {
      if (!IsNumeric(c)) continue;
      double m, v;
      long double rest;
      MeanVarOf(c, 1, c, FNrOfRows, NumCells, m, v, &rest);
      // The divisor 1 makes this a pure shift, so no test of the variance is needed; a constant
      // column becomes zeros.
      ShiftAndScale(c, false, m, rest, 1);
      Put(Means, c, m);
    }
    ChangedData();
  });
}

void TDataTable::TransformRows(TVector* Means, TVector* StdDevs, bool Scale,
                               const char* Refusal) {
  // All columns are checked before the first write, so a refusal leaves the table unchanged.
  for (int32_t c = 1; c <= FNrOfCols; ++c)
    if (IsCategorical(c)) throw EQELDataTableError(Refusal);
  for (int32_t r = 1; r <= FNrOfRows; ++r) {
    double m, v, sd;
    long double rest;
    // The block is a single row across all columns; rows are independent, so rewriting one does
    // not affect the mean of the next.
    MeanVarOf(1, r, FNrOfCols, r, NumCells, m, v, &rest, &sd);
    // Centering applies to each row, while scaling leaves a row without spread as it is.
    if (!Scale)
      ShiftAndScale(r, true, m, rest, 1);
    else if (v > 0)
      ShiftAndScale(r, true, m, rest, sd);
    Put(Means, r, m);
    Put(StdDevs, r, sd);
  }
  ChangedData();
}

void TDataTable::StandardizeNumCellRows(TVector* Means, TVector* StdDevs) {
  detail::Entry(this, [&] {
    TransformRows(Means, StdDevs, true, "standardization of rows is not possible with nominal or ordinal variables");
  });
}

void TDataTable::MeanCenterNumCellRows(TVector* Means) {
  detail::Entry(this, [&] {
    TransformRows(Means, nullptr, false, "mean centering of rows is not possible with nominal or ordinal variables");
  });
}

// ---- attributes and scales ----------------------------------------------------------------------

namespace {
// The extreme of a[Low - 1 .. High - 1] (the first one on ties) and its 1-based index.
template <class Better>
int32_t Extreme(const std::vector<int32_t>& a, int32_t Low, int32_t High, int32_t& Ix, Better better) {
  // An empty range returns 0 with index 0. As real indices start at 1, Ix tells it apart from an
  // attribute that is 0.
  Ix = 0;
  if (Low > High) return 0;
  Ix = Low;
  // The comparison passed in must be strict, or a later equal value would take over: for 3, 7, 7
  // and std::greater the index stays 2.
  for (int32_t i = Low + 1; i <= High; ++i)
    if (better(a[i - 1], a[Ix - 1])) Ix = i;
  return a[Ix - 1];
}

// Takes the vector by value because sorting would otherwise reorder the table's attributes.
// std::unique drops only neighbouring duplicates, hence the sort: 2, 1, 2, 5 becomes 1, 2, 5 and
// counts as 3 levels.
int32_t Levels(std::vector<int32_t> a) {
  std::sort(a.begin(), a.end());
  return static_cast<int32_t>(std::unique(a.begin(), a.end()) - a.begin());
}
}  // namespace

int32_t TDataTable::MaxRowAttrib(int32_t FirstRow, int32_t LastRow, int32_t& Row) const {
  return detail::Entry(this, [&]() -> int32_t {
    // Must come before the call, as Extreme indexes the vector without checks of its own.
    MakeValidRowRange(FirstRow, LastRow);
    return Extreme(FRowAtt, FirstRow, LastRow, Row, std::greater<>());
  });
}

int32_t TDataTable::MinRowAttrib(int32_t FirstRow, int32_t LastRow, int32_t& Row) const {
  return detail::Entry(this, [&]() -> int32_t {
    MakeValidRowRange(FirstRow, LastRow);
    return Extreme(FRowAtt, FirstRow, LastRow, Row, std::less<>());
  });
}

int32_t TDataTable::MaxColAttrib(int32_t FirstCol, int32_t LastCol, int32_t& Col) const {
  return detail::Entry(this, [&]() -> int32_t {
    MakeValidColRange(FirstCol, LastCol);
    return Extreme(FColAtt, FirstCol, LastCol, Col, std::greater<>());
  });
}

int32_t TDataTable::MinColAttrib(int32_t FirstCol, int32_t LastCol, int32_t& Col) const {
  return detail::Entry(this, [&]() -> int32_t {
    MakeValidColRange(FirstCol, LastCol);
    return Extreme(FColAtt, FirstCol, LastCol, Col, std::less<>());
  });
}

int32_t TDataTable::RowAttribLevels() const {
  return detail::Entry(this, [&]() -> int32_t {
    return Levels(FRowAtt);
  });
}
int32_t TDataTable::ColAttribLevels() const {
  return detail::Entry(this, [&]() -> int32_t {
    return Levels(FColAtt);
  });
}

TMScaleType TDataTable::FindHighestMLevel(int32_t FirstCol, int32_t LastCol) const {
  return detail::Entry(this, [&]() -> TMScaleType {
    MakeValidColRange(FirstCol, LastCol);
    // Starts at the low end of the scale order, so the first column can only raise it; an empty
    // range returns stNominal. The comparison uses the numeric order of the TMScaleType values.
    TMScaleType level = stNominal;
    for (int32_t c = FirstCol; c <= LastCol; ++c) level = std::max(level, FVType[c - 1].MScaleType);
    return level;
  });
}

TMScaleType TDataTable::FindLowestMLevel(int32_t FirstCol, int32_t LastCol) const {
  return detail::Entry(this, [&]() -> TMScaleType {
    MakeValidColRange(FirstCol, LastCol);
    // The counterpart of FindHighestMLevel: it starts at the top, and an empty range returns
    // stRatio.
    TMScaleType level = stRatio;
    for (int32_t c = FirstCol; c <= LastCol; ++c) level = std::min(level, FVType[c - 1].MScaleType);
    return level;
  });
}

// ---- column tests -------------------------------------------------------------------------------

bool TDataTable::CheckDichotomousColumn(int32_t col, double& v1, double& v2) const {
  // Compares the stored values exactly, without rounding, and does not look at the cell states.
  // Even when the answer is false, v1 and v2 hold what was found: a constant column of 4 leaves
  // both at 4.
  return detail::Entry(this, [&]() -> bool {
    v1 = v2 = 0;
    const std::span<const double> x = FNumericData->Column(col);
    if (col > FNrOfCols || FNrOfRows < 2 || x.size() < 2) return false;
    v1 = v2 = x[0];
    bool second = false, third = false;
    // The scan ends at the third distinct value, since the answer can no longer change.
    for (size_t r = 1; r < x.size() && !third; ++r) {
      if (x[r] == v1 || (second && x[r] == v2)) continue;
      if (second)
        third = true;
      else {
        v2 = x[r];
        second = true;
      }
    }
    // Values are met in row order, but the caller gets them ascending: 5, 2, 5 ends with v1 = 2
    // and v2 = 5.
    if (second && v2 < v1) std::swap(v1, v2);
    return second && !third;
  });
}

bool TDataTable::IsConstantColumn(int32_t ColIx) const {
  return detail::Entry(this, [&]() -> bool {
    if (ColIx < 1 || ColIx > FNrOfCols) return false;
    const std::span<const double> x = FNumericData->Column(ColIx);
    // The captured first value guards against reading x[0] of an empty column, which counts as
    // constant. A column holding NaN never does, because NaN is not equal to itself.
    return std::all_of(x.begin(), x.end(), [first = x.empty() ? 0.0 : x[0]](double v) { return v == first; });
  });
}

// ---- covariance-type matrix ---------------------------------------------------------------------

namespace {

// A column of the member CalcCovar (its rules are not those of the free
// CalcCovar of Qel_math2), scaled by the power of two 2^-e that brings its
// largest value to [0.5, 1) (f1 f2 = 2^-e, two factors so that each is a
// double): the sums then neither overflow nor underflow unless the result
// does, and for data of ordinary size the scaling is exact.
struct TCovarColumn {
  const double* x = nullptr;  // null: a column outside the table, all valid zeros
  const uint8_t* s = nullptr;
  // Set for categorical columns, whose values enter the sums as whole numbers.
  bool round = false;
  double mean = 0;
  long double rest = 0;  // what mean cannot hold of the column's mean
  // Value(r) is the cell's value times 2^-e; whoever needs the true size, such as CovarOfPair, has
  // to multiply the exponent back in.
  int e = 0;
  double f1 = 1, f2 = 1;

  // Takes the zero-based row, as Raw and Value do. The null test comes first because a column
  // outside the table has no states either.
  bool Valid(int32_t r) const { return !x || !(s[r] & csNotValid); }
  double Raw(int32_t r) const { return round ? std::nearbyint(x[r]) : x[r]; }
  double Value(int32_t r) const { return x ? Raw(r) * f1 * f2 : 0.0; }
  // Must run after mean and rest are set, since it brings them to the same scale as the values.
  // The mean also takes part in the search for the largest size.
  void Scale(int32_t r0, int32_t r1) {
    double big = std::fabs(mean);
    for (int32_t r = r0 - 1; r < r1; ++r)
      if (Valid(r)) big = std::max(big, std::fabs(Raw(r)));
    // For a column of zeros, or one with an infinite value, e stays 0 and both factors are 1, so
    // the data pass through unscaled.
    if (big > 0 && std::isfinite(big)) e = detail::BinaryExponent(big);
    // The exponent is split in halves, the second factor taking the odd step. A largest value of
    // 1000 has e = 10, so both factors are 2^-5 and 1000 becomes about 0.977; for e = 7 the
    // factors are 2^-3 and 2^-4.
    const int h = -e / 2;
    f1 = detail::PowerOfTwo(h);
    f2 = detail::PowerOfTwo(-e - h);
    mean = mean * f1 * f2;
    rest = rest * f1 * f2;
  }
};

// The rows of a pair: r0..r1 (1-based, inside the table) where both cells
// are valid, and Outside rows beyond the table holding valid zeros.
struct TCovarPair {
  // References, so the vector of columns must outlive the pair and must not be resized meanwhile.
  const TCovarColumn& a;
  const TCovarColumn& b;
  int32_t r0, r1;
  double outside;

  // Visit(x, y, w) for the rows, w rows at once (those beyond the table
  // first, as one); returns the count.
  template <class Fn>
  double ForRows(Fn&& Visit) const {
    // One call stands for all rows beyond the table, however many there are, so a huge range costs
    // no more than the table's own rows.
    if (outside > 0) Visit(0.0, 0.0, outside);
    double n = outside;
    // A row takes part only if both cells are valid, so the count can differ from pair to pair.
    for (int32_t r = r0 - 1; r < r1; ++r)
      if (a.Valid(r) && b.Valid(r)) {
        Visit(a.Value(r), b.Value(r), 1.0);
        n += 1;
      }
    return n;
  }
};

// Modes 0, 1 and 4 in one pass, on the columns' scales (mode 4 takes x - y
// on the larger of the two).
double CovarOfPair(const TCovarPair& p, int32_t Mode) {
  const TCovarColumn &a = p.a, &b = p.b;
  const int e = std::max(a.e, b.e);
  // Neither factor exceeds 1, as e is the larger exponent. With a.e = 10 and b.e = 3, ga is 1 and
  // gb is 2^-7, which brings b from the scale 2^-3 to 2^-10, the one a is on.
  const double ga = detail::TimesPowerOfTwo(1.0, a.e - e), gb = detail::TimesPowerOfTwo(1.0, b.e - e);
  double s = 0;
  const double n = p.ForRows([&](double x, double y, double w) {
    if (Mode == 0) {
      s += w * (x * y);
    } else if (Mode == 1) {
      // The means are those of the whole columns, taken once in CalcCovar, and not of the rows
      // that this pair shares.
      s += w * static_cast<double>((x - a.mean - a.rest) * (y - b.mean - b.rest));
    } else {
      const double d = x * ga - y * gb;
      s += w * (d * d);
    }
  });
  // With fewer than two rows n - 1 would not be a usable divisor, so the result is 0; a sum that
  // is not finite still becomes NaN, so that CalcCovar reports the failure.
  if (n < 2) return std::isfinite(s) ? 0.0 : NAN;
  // Takes the scaling back: a product carries both exponents (10 and 3 give 2^13), a squared
  // difference twice the common one (2^20).
  return detail::TimesPowerOfTwo(s / (n - 1), Mode == 4 ? 2 * e : a.e + b.e);
}

// Pearson's r from the pair's centred sums, pieces of valid rows at a time
// merged; NaN for a value that is not finite.
double CorrelationOfPair(const TCovarPair& p) {
  constexpr int32_t Piece = 1024;
  double x[Piece], y[Piece];
  int32_t k = 0;
  detail::TCoMoments all;
  auto flush = [&] {
    all.Merge(detail::CoMomentsOf(
        k, [&x](int64_t i) { return x[i]; }, [&y](int64_t i) { return y[i]; }));
    k = 0;
  };
  p.ForRows([&](double u, double v, double w) {
    // A single outside row arrives with weight 1 and goes through the buffer as an ordinary pair
    // of zeros, which leads to the same sums.
    if (w != 1) {  // the rows beyond the table: w zeros
      detail::TCoMoments zeros;
      zeros.N = static_cast<int64_t>(w);
      all.Merge(zeros);
      return;
    }
    x[k] = u;
    y[k++] = v;
    if (k == Piece) flush();
  });
  // Takes in the rows left in the buffer; without it up to 1023 of them would be lost.
  flush();
  // Only NaN differs from itself, so this finds values that have spoiled one of the three sums.
  const bool finite = all.Sxx == all.Sxx && all.Syy == all.Syy && all.Sxy == all.Sxy;
  // Fewer than three rows give 0 by convention, as two points would always correlate perfectly.
  if (all.N < 3 || !finite) return finite ? 0.0 : NAN;
  // A column without spread would lead to a division by zero.
  if (all.Sxx == 0 || all.Syy == 0) return 0;
  return static_cast<double>(all.Correlation());
}

}  // namespace

// Fills CovarMat for the columns LoC..HiC, element (1, 1) belonging to LoC. Mode 0 takes products,
// 1 centred products, 2 Pearson's r, 3 its square and 4 squared differences; 0, 1 and 4 are
// divided by n - 1. On false the matrix may already be partly filled.
bool TDataTable::CalcCovar(TMatrix* CovarMat, int32_t LoC, int32_t HiC, int32_t LoR, int32_t HiR, int32_t Mode) {
  return detail::Entry<detail::TClearingCallWatch>(this, [&]() -> bool {
    // Computed in 64 bits, since the difference of two 32-bit bounds may not fit in 32.
    const int64_t nv = int64_t{HiC} - LoC + 1;
    if (!CovarMat || CovarMat->NrOfColumns() < nv || CovarMat->NrOfRows() < nv) return false;
    // Rows of LoR..HiR outside the table count as valid cells holding 0.
    const int64_t given = std::max<int64_t>(int64_t{HiR} - LoR + 1, 0);
    // The rows that can really be read, limited by both the table and its matrix. For rows -1 to
    // 12 of a 10-row table, given is 14 and inside is 10, which leaves 4 outside rows.
    const int32_t r0 = std::max(LoR, 1), r1 = std::min({HiR, FNrOfRows, FNumericData->NrOfRows()});
    const int64_t inside = std::max(r1 - r0 + 1, 0);
    const double outside = static_cast<double>(given - inside);
    std::vector<TCovarColumn> cols(static_cast<size_t>(std::max<int64_t>(nv, 0)));
    for (int64_t i = 0; i < nv; ++i) {
      const int32_t c = static_cast<int32_t>(LoC + i);
      TCovarColumn& col = cols[static_cast<size_t>(i)];
      // A column that fails this test keeps x null and so acts as a column of valid zeros.
      if (c >= 1 && c <= FNrOfCols && c <= FNumericData->NrOfColumns()) {
        col.x = FNumericData->Column(c).data();
        col.s = FCState.data() + StateIx(c, 1);
        col.round = IsCategorical(c);
      }
      if (Mode > 0) {
        double v;
        if (col.x) MeanVarOf(c, LoR, c, HiR, NumCells, col.mean, v, &col.rest);
        ReportProgress();
      }
      // Placed after MeanVarOf because the mean has to be scaled along with the values.
      if (col.x) col.Scale(r0, r1);
    }
    const bool correlation = Mode == 2 || Mode == 3;
    for (int64_t i = 0; i < nv; ++i) {
      if (detail::Aborted()) return false;
      ReportProgress();
      // The matrix is symmetric, so each pair is computed once and stored at both places.
      for (int64_t j = 0; j <= i; ++j) {
        const TCovarPair pair{cols[static_cast<size_t>(i)], cols[static_cast<size_t>(j)], r0, r1, outside};
        double v = 0;
        if (correlation) {
          v = CorrelationOfPair(pair);
          if (Mode == 3) v *= v;
        } else if (Mode == 0 || Mode == 1 || Mode == 4) {
          v = CovarOfPair(pair, Mode);
        }
        // Values of the pairs done so far stay in the matrix.
        if (!std::isfinite(v)) return false;
        CovarMat->SetVal(static_cast<int32_t>(j + 1), static_cast<int32_t>(i + 1), v);
        CovarMat->SetVal(static_cast<int32_t>(i + 1), static_cast<int32_t>(j + 1), v);
      }
      // The diagonal is set to exactly 1, which removes rounding and also replaces the 0 that
      // CorrelationOfPair returns for a constant column.
      if (correlation) CovarMat->SetVal(static_cast<int32_t>(i + 1), static_cast<int32_t>(i + 1), 1.0);
    }
    return !detail::StepAborted();
  });
}

// ---- fingerprints -------------------------------------------------------------------------------

namespace {
// Eight CRC-32 registers; byte number k goes to register k mod 8.  Bytes are
// gathered per register and fed in pieces through the fast CRC, which gives
// the register CalcNextCRC32 would give byte by byte.
class TCrcLanes {
 public:
  TCrcLanes() { std::fill(std::begin(FReg), std::end(FReg), 0xFFFFFFFFu); }
  void Feed(int64_t k, uint8_t b) {
    // Numbers usually start at 1, so bytes 1, 9 and 17 go to register 1 and byte 8 to register 0.
    const int l = static_cast<int>(k & 7);
    FBuf[l][FFill[l]++] = b;
    // Emptying the buffer as soon as it is full keeps the write above within its 256 bytes.
    if (FFill[l] == Piece) Flush(l);
  }
  void Feed(std::string_view Text) {
    // Each text starts again at number 1, so the register of a character depends on its place in
    // its own text and not on what was fed before.
    for (size_t i = 0; i < Text.size(); ++i) Feed(static_cast<int64_t>(i) + 1, static_cast<uint8_t>(Text[i]));
  }
  std::string Text() {
    std::string text;
    for (int l = 0; l < 8; ++l) {
      // Buffered bytes must reach the register before it is printed. The complement is applied
      // only to the printed value, so the register itself stays fit for further feeding.
      Flush(l);
      text += Hex(static_cast<int32_t>(~FReg[l]), 8);
    }
    return text;
  }

 private:
  static constexpr int Piece = 256;
  void Flush(int l) {
    FReg[l] = UpdateCRC32(FReg[l], std::span<const uint8_t>(FBuf[l], static_cast<size_t>(FFill[l])));
    FFill[l] = 0;
  }
  uint32_t FReg[8];
  uint8_t FBuf[8][Piece];
  int FFill[8] = {0, 0, 0, 0, 0, 0, 0, 0};
};
}  // namespace

std::string TDataTable::CRCofNamesAndAttributes() const {
  return detail::Entry(this, [&]() -> std::string {
    // The order of the feeds is part of the fingerprint: moving one of them changes the result for
    // the same table.
    TCrcLanes crc;
    crc.Feed(FComment);
    for (const TDTNameStr& name : FColName) crc.Feed(name);
    // An attribute is a 32-bit number, of which the low eight bits enter the fingerprint.
    for (int32_t c = 1; c <= FNrOfCols; ++c) crc.Feed(c, static_cast<uint8_t>(FColAtt[c - 1]));
    for (const TDTNameStr& name : FRowName) crc.Feed(name);
    for (int32_t r = 1; r <= FNrOfRows; ++r) crc.Feed(r, static_cast<uint8_t>(FRowAtt[r - 1]));
    for (int32_t c = 1; c <= FNrOfCols; ++c) crc.Feed(c, FVType[c - 1].MScaleType);
    for (const TVTypeSpec& t : FVType)
      for (const TNominalIDStr& label : t.IDs) crc.Feed(label);
    return crc.Text();
  });
}

std::string TDataTable::CRCofCellStates() const {
  return detail::Entry(this, [&]() -> std::string {
    TCrcLanes crc;
    for (int32_t c = 1; c <= FNrOfCols; ++c) {
      const uint8_t* s = FCState.data() + StateIx(c, 1);
      // The row number restarts with each column, so register 1 takes rows 1, 9, 17 and so on of
      // each column in turn.
      for (int32_t r = 1; r <= FNrOfRows; ++r) crc.Feed(r, s[r - 1]);
    }
    return crc.Text();
  });
}

// ---- contingency table --------------------------------------------------------------------------

int32_t TDataTable::CreateContingencyTable(int32_t Col1, int32_t Col2, int32_t LowRow, int32_t HighRow,
                                           TInt2DArray& ContTab) const {
  return detail::Entry(this, [&]() -> int32_t {
    // The codes -1 (a column outside the table) and -2 (a column that is not categorical) return
    // before ContTab is touched.
    if (Col1 < 1 || Col1 > FNrOfCols || Col2 < 1 || Col2 > FNrOfCols) return -1;
    if (!IsCategorical(Col1) || !IsCategorical(Col2)) return -2;
    MakeValidRowRange(LowRow, HighRow);
    // Sized for the largest possible categories plus one line for the margins and cut down later,
    // so the counting loop needs no resizing.
    TInt2DArray tab(MaxNominalIDs + 1, TIntArray(MaxNominalIDs + 1, 0));
    int32_t A = 0, B = 0;
    bool outside = false;
    for (int32_t r = LowRow; r <= HighRow; ++r) {
      const int64_t a = Round(FNumericData->GetVal(Col1, r)), b = Round(FNumericData->GetVal(Col2, r));
      if (a < 1 || a > MaxNominalIDs || b < 1 || b > MaxNominalIDs) {
        outside = true;
        continue;
      }
      // Or-ing the two states drops the row if either cell is not valid.
      if (((FCState[StateIx(Col1, r)] | FCState[StateIx(Col2, r)]) & csNotValid) != 0) continue;
      ++tab[a - 1][b - 1];
      // A and B end as the highest categories that were counted, and they set the size of the
      // result.
      A = std::max(A, static_cast<int32_t>(a));
      B = std::max(B, static_cast<int32_t>(b));
    }
    // Cuts the table to the categories in use plus a margin row and column. These still hold
    // zeros, as nothing was counted above A or B. If no row was counted, a single cell with 0
    // remains.
    tab.resize(static_cast<size_t>(A) + 1);
    for (TIntArray& row : tab) row.resize(static_cast<size_t>(B) + 1);
    // Column B collects the row sums, row A the column sums and the corner the total. The pairs
    // (1,1), (1,2) and (2,2) give row sums 2 and 1, column sums 1 and 2, and a total of 3.
    for (int32_t i = 0; i < A; ++i)
      for (int32_t j = 0; j < B; ++j) {
        tab[i][B] += tab[i][j];
        tab[A][j] += tab[i][j];
        tab[A][B] += tab[i][j];
      }
    ContTab = std::move(tab);
    // With -3 the table is still delivered, but without the rows whose categories lie outside
    // 1..MaxNominalIDs.
    return outside ? -3 : 0;
  });
}

}  // namespace qel
