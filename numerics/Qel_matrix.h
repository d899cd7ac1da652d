// The dense matrix of double-precision numbers, TMatrix: storage and element
// access with change events, range repair, copying between matrices and
// arrays, fills, rearranging, searches and the checksum text; scalar and
// element-wise arithmetic, the matrix products, transposition, inversion, LU
// and Cholesky decompositions, determinant, hat matrix, balancing, norms and
// the singular value decomposition; descriptive statistics, sorting and
// distances between rows.
//
// Indices are 1-based: columns 1..NrOfColumns, rows 1..NrOfRows; a matrix with
// m rows and n columns is the m x n matrix of linear algebra, so a(r, c) is
// GetVal(c, r).  Values carry no unit of measure.
//
// Failure values: element reads outside the matrix give 0.0 and writes there
// are ignored; index ranges are repaired, never reported; operations with
// absent, mismatched or singular operands return false (or -1/-2, 0 where
// stated) and leave their results untouched; storage that cannot be allocated
// raises EQELMatrixError "Component "<Name>": not enough memory on heap" and
// leaves the matrix as it was.  Statistics raise EQELMatrixError where stated.
//
// Level-3 work (products, inversion) runs in the BLAS on the calling thread:
// the library sets OpenBLAS to one thread when it starts (see
// numerics::Initialize), so it never starts BLAS threads of its own.
//
// Threads: one owner at a time; events run on the thread that made the
// change.  Invert and SVDecompose use the process-wide, unlocked progress
// globals (ProcStat, MathFeedBackProc, AbortMathProc).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/Qel_qelbase.h"

namespace qel {

class TVector;
class TIntVector;

enum TNormType : uint8_t { ntColwise, ntRowwise, ntSpectral, ntFrobenius };

// Fired by DistanceOfObjects in mode dmUserDef; the handler sets Distance.
using TOnCalcDistanceEvent = std::function<void(TObject* Sender, int32_t Row1, int32_t Row2, double& Distance)>;

class TMatrix : public TComponent {
 public:
  // A 1 x 1 matrix holding 0.0; DataID empty, Precision 15 and -1.
  explicit TMatrix(TComponent* AOwner);
  ~TMatrix() override;

  // From another TMatrix: dimensions, DataID, every element, both Precision
  // values and the handlers of OnChange, OnSortExchange and OnCalcDistance
  // (not OnPercentDone); the storage becomes exactly the source's size.  Fires
  // nothing.  Other classes: EConvertError.
  void Assign(const TPersistent* Source) override;
  // Resizes to MatSource's dimensions and copies the elements one by one
  // through SetVal (one OnChange per element, once more at the end); DataID,
  // Precision and handlers stay.  Nothing happens when MatSource is absent.
  void Clone(const TMatrix* MatSource);

  // ---- size and settings ----
  int32_t NrOfColumns() const { return FNCol; }
  int32_t NrOfRows() const { return FNRow; }
  void SetNrOfColumns(int32_t Value);  // Resize(max(Value, 0), NrOfRows)
  void SetNrOfRows(int32_t Value);     // Resize(NrOfColumns, max(Value, 0))
  const std::string& DataID() const { return FDataID; }
  void SetDataID(const std::string& Value) { FDataID = Value; }
  // Stored only; ix > 1 selects the second value, anything else the first.
  // Values are clamped to -1..25.
  int32_t Precision(int32_t ix) const { return ix > 1 ? FPrecis[1] : FPrecis[0]; }
  void SetPrecision(int32_t ix, int32_t Value);

  // New size; negative counts count as 0.  Overlapping elements keep their
  // values, new ones are 0.0.  OnChange fires once when the size changes.
  // Always true; a size whose storage cannot be had raises (see above).
  bool Resize(int32_t Nc, int32_t Nr);
  // Resize, then Fill(0).
  bool ResizeAndClear(int32_t Nc, int32_t Nr);
  // Removes one column (row), moving the later ones; false for an index
  // outside the matrix or when only one column (row) is left.
  bool RemoveColumn(int32_t col);
  bool RemoveRow(int32_t row);
  // Replaces every column by its Order-th forward differences (the matrix
  // loses Order rows); nothing unless 1 <= Order <= 10 and Order < NrOfRows.
  void Diff(int32_t Order);

  // ---- elements ----
  double GetVal(int32_t Nc, int32_t Nr) const {
    if (Nc < 1 || Nc > FNCol || Nr < 1 || Nr > FNRow) return 0.0;
    return FData[Offset(Nc, Nr)];
  }
  // Stores Value inside the matrix and fires OnChange; a write outside is
  // ignored without an event.
  void SetVal(int32_t Nc, int32_t Nr, double Value);
  double Elem(int32_t Nc, int32_t Nr) const { return GetVal(Nc, Nr); }
  void SetElem(int32_t Nc, int32_t Nr, double Value) { SetVal(Nc, Nr, Value); }
  double operator()(int32_t Nc, int32_t Nr) const { return GetVal(Nc, Nr); }

  // Range repair: (0, 0) is everything; otherwise bounds below 1 become 1,
  // bounds beyond the count become the count, and a reversed pair is
  // exchanged.  On a matrix without columns (rows) the range visits nothing.
  void MakeValidColRange(int32_t& LowCol, int32_t& HighCol) const;
  void MakeValidRowRange(int32_t& LowRow, int32_t& HighRow) const;

  // ---- filling (one OnChange each) ----
  void Fill(double value);
  void Fill(int32_t LowCol, int32_t HighCol, int32_t LowRow, int32_t HighRow, double value);
  // value in (i, i) for i = 1..min(NrOfColumns, NrOfRows).
  void FillDiag(double value);
  // RangeLow + u (RangeHigh - RangeLow), u from the run-time generator
  // (Random), column by column.
  void FillRandomUniform(double RangeLow, double RangeHigh);
  void FillRandomUniform(int32_t LowCol, int32_t HighCol, int32_t LowRow, int32_t HighRow, double RangeLow,
                         double RangeHigh);
  // Mean + StdDev g, g a standard normal value of GRandom.
  void FillRandomGauss(double Mean, double StdDev);
  void FillRandomGauss(int32_t LowCol, int32_t HighCol, int32_t LowRow, int32_t HighRow, double Mean,
                       double StdDev);

  // ---- copying ----
  // Copies the source area (bounds clamped to the source, reversed pairs
  // exchanged; (0, 0) has no special meaning here) through SetVal so that its
  // first cell lands on (DestCol, DestRow); cells outside this matrix are
  // dropped, nothing is resized.  One OnChange per element written and one at
  // the end.  Nothing when MatSource is absent.  MatSource may be this matrix.
  void CopyFrom(const TMatrix* MatSource, int32_t SourceColLo, int32_t SourceRowLo, int32_t SourceColHi,
                int32_t SourceRowHi, int32_t DestCol, int32_t DestRow);
  // The repaired area as [column][row], 0-based; the integer form rounds
  // halves to even (and clamps to the Integer range).
  void CopyToArray(TDouble2DArray& DestArray, int32_t LowCol, int32_t HighCol, int32_t LowRow,
                   int32_t HighRow) const;
  void CopyToArray(TInt2DArray& DestArray, int32_t LowCol, int32_t HighCol, int32_t LowRow, int32_t HighRow) const;
  // SrcArray[i][j] goes to (Col + i, Row + j) through SetVal, j running over
  // the length of SrcArray[0] (shorter inner arrays give what they have).  No
  // resizing, no event at the end.
  void CopyFromArray(const TDouble2DArray& SrcArray, int32_t Col, int32_t Row);
  void CopyFromArray(const TInt2DArray& SrcArray, int32_t Col, int32_t Row);
  // DestVec is filled with 0 (its Fill) and never resized; then its element k
  // receives (LowCol + k - 1, Row) through its SetVal, for the repaired column
  // range cut to DestVec's size.  Row below 1 counts as 1, beyond NrOfRows as
  // NrOfRows.  Nothing when DestVec is absent; a matrix without rows or
  // columns only clears the vector.  No event of this matrix.
  void CopyRowToVec(TVector* DestVec, int32_t Row, int32_t FirstCol, int32_t LastCol) const;
  // The same along column Col (clamped to 1..NrOfColumns).
  void CopyColToVec(TVector* DestVec, int32_t Col, int32_t FirstRow, int32_t LastRow) const;
  // Element e of VecSource's repaired range goes through SetVal to
  // (DestCol + e - Source1stElem, DestRow) with dimX, to (DestCol, DestRow + e
  // - Source1stElem) with dimY; dimL and dimT write nothing.  No resizing; one
  // OnChange per element written and one at the end (also for dimL, dimT).
  // Nothing when VecSource is absent.
  void CopyFromVec(TDims Dim, const TVector* VecSource, int32_t Source1stElem, int32_t SourceLastElem,
                   int32_t DestCol, int32_t DestRow);
  // CopyFromVec(dimY, ...): down column DestCol from row DestRow.
  void CopyFromVec(const TVector* VecSource, int32_t Source1stElem, int32_t SourceLastElem, int32_t DestCol,
                   int32_t DestRow);

  // ---- rearranging (one OnChange each; indices outside the matrix: nothing) ----
  void ExchangeColumns(int32_t c1, int32_t c2);
  void ExchangeRows(int32_t r1, int32_t r2);
  void MirrorColumns();
  void MirrorRows();

  // ---- searches and aggregates (no events) ----
  // Smallest and largest element of the area (NaN elements are passed over);
  // +-1.7e38 when the area holds no number.
  void MinMax(int32_t LowCol, int32_t LowRow, int32_t HighCol, int32_t HighRow, double& Minimum,
              double& Maximum) const;
  // Position of the element nearest to Value (the first one in column order
  // on ties); 0, 0 when the area is empty.
  void Find(int32_t LowCol, int32_t HighCol, int32_t LowRow, int32_t HighRow, double Value, int32_t& ColIx,
            int32_t& RowIx) const;
  // Row of Value, or of the nearest value, in a sorted column by bisection
  // (ties between two neighbours go to the higher row); 0 for a column outside
  // the matrix or a matrix without rows.
  int32_t FindInSortedColumn(int32_t Col, bool ColIsAscending, double Value) const;
  double Sum(int32_t LoC, int32_t LoR, int32_t HiC, int32_t HiR) const;
  // Sum of the diagonal; 0 unless the matrix is square and not empty.
  double Trace() const;
  // Number of elements x with RangeLow <= x <= RangeHigh.
  int32_t CountValues(int32_t LowCol, int32_t HighCol, int32_t LowRow, int32_t HighRow, double RangeLow,
                      double RangeHigh) const;
  // ResultArray [column][row] is true where the element exceeds Threshold;
  // returns the number of true cells.
  int32_t Dichotomize(double Threshold, TBool2DArray& ResultArray) const;
  // 64 hexadecimal digits: eight CRC-32 registers, register i taking byte i
  // (little-endian) of every element in column order.
  std::string CRCofData() const;

  // ---- arithmetic ----
  void SMult(double Scalar);
  void SAdd(double Scalar);
  // this := this +- MatB; false when MatB is absent or its size differs.
  bool Add(const TMatrix* MatB);
  bool Subtract(const TMatrix* MatB);
  // MatRes := element-wise product (sized like this matrix, written through
  // SetVal); false when an argument is absent or the sizes differ.
  bool EMult(const TMatrix* MatB, TMatrix* MatRes);

  // Products of this matrix A with MatB; MatRes is resized and written
  // element by element (its OnChange, when assigned, fires per element), then
  // A's OnChange fires once.  False, with nothing changed, when an argument is
  // absent or the inner dimensions differ.  MatRes may be one of the
  // operands.  The sums are formed by the BLAS, so their rounding may differ
  // from a plain loop in the last bits.
  bool Multiply(const TMatrix* MatB, TMatrix* MatRes);              // A B
  bool MultiplyTransposed(const TMatrix* MatB, TMatrix* MatRes);    // A B^T
  bool TransposeAndMultiply(const TMatrix* MatB, TMatrix* MatRes);  // A^T B
  // VecRes := A b (NrOfRows elements) and A^T b (NrOfColumns elements), each
  // element one plain sum over the shared index in increasing order, written
  // through VecRes's SetVal after VecRes is resized; then A's OnChange fires
  // once.  False, with nothing changed, when an argument is absent, the
  // dimensions differ or the result would have no element (a vector cannot be
  // empty).  VecRes may be VecB.
  bool Multiply(const TVector* VecB, TVector* VecRes);
  bool TransposeAndMultiply(const TVector* VecB, TVector* VecRes);

  // ---- linear algebra ----
  // Replaces the matrix by its transpose (storage exactly the new size).
  bool Transpose();
  // Replaces a square matrix by its inverse: LU decomposition in Crout order
  // with implicit row scaling and partial pivoting (the scaled largest
  // candidate wins, the later row on a tie; a pivot below 1e-100 in magnitude
  // makes the matrix singular), then the inverse from the factors.  Progress:
  // 2n units (one per column of the decomposition, one per column of the
  // inverse), each followed by the abort test.  False for a matrix that is not
  // square or empty (no event), that has a zero row, a tiny pivot or an
  // element that is not a finite number, whose inverse overflows, or on
  // abort; the matrix then keeps its values.  OnChange fires once otherwise.
  bool Invert();
  // MatL (unit lower) and MatU (upper) with L U = this matrix with its rows
  // permuted; NumPerm is the sign of the permutation.  On a singular matrix:
  // false, MatL zero, MatU the packed factors (or the copy, after a zero
  // row).  False and nothing else done when the matrix is not square or an
  // argument is absent.  This matrix is not changed.
  bool LUdecomposition(TMatrix* MatL, TMatrix* MatU, int32_t& NumPerm);
  // NumPerm times the product of U's diagonal; 0 when the decomposition fails.
  double Determinant();
  // Cholesky factor of a symmetric positive definite matrix, read from the
  // lower triangle: MatL (n x n) receives L with zeros above the diagonal,
  // and this matrix's strict upper triangle receives L's transpose.  False
  // when the matrix is not square, MatL is absent, or a diagonal value is not
  // positive (then MatL is zero and the computation stops there).
  bool CholeskyDecomp(TMatrix* MatL);
  // HatMat := X (X^T X)^-1 X^T with X this matrix; false (HatMat untouched)
  // when HatMat is absent or X^T X cannot be inverted.
  bool CalcHatMatrix(TMatrix* HatMat);
  // Diagonal similarity scaling that evens out the off-diagonal row and
  // column sums (sweeps until every factor of a sweep is below 1.05); false
  // for a matrix that is not square.  Fires nothing.
  bool Balance();
  // Largest absolute column sum, largest absolute row sum, largest singular
  // value, square root of the sum of squares; 0 for an empty matrix.  The
  // spectral norm raises EQELMatrixError "near singular covariance matrix"
  // when the decomposition fails.
  double Norm(TNormType nt);

  // ---- statistics of an area (no events) ----
  // Mean and variance (sum of squared deviations / (N - 1)) of the N elements;
  // Variance is 1 when N < 3.  Mean 0 for an empty area.
  void MeanVar(int32_t LowCol, int32_t LowRow, int32_t HighCol, int32_t HighRow, double& Mean,
               double& Variance) const;
  // exp(mean of ln x); 0 when an element is 0.  EQELMatrixError "negative
  // argument passed to GeometricMean" for a negative element (or NaN).
  double GeometricMean(int32_t LowCol, int32_t LowRow, int32_t HighCol, int32_t HighRow) const;
  // N / sum(1/x); EQELMatrixError "negative or zero argument passed to
  // HarmonicMean" for an element that is not positive.
  double HarmonicMean(int32_t LowCol, int32_t LowRow, int32_t HighCol, int32_t HighRow) const;
  // Population skewness and excess kurtosis; for N < 2 or no spread they hold
  // the third and fourth central sums instead.
  void SkewKurt(int32_t LowCol, int32_t LowRow, int32_t HighCol, int32_t HighRow, double& Skewness,
                double& Kurtosis) const;
  // The same corrected for the sample size; both 0 when N < 4.
  void SkewKurtSample(int32_t LowCol, int32_t LowRow, int32_t HighCol, int32_t HighRow, double& Skewness,
                      double& Kurtosis) const;
  // Quartiles at (N + 1) p of the sorted values, interpolated (a sort with
  // SortArray, which reports its passes as progress); false with zeros for an
  // empty area.
  bool Quartiles(int32_t LowCol, int32_t LowRow, int32_t HighCol, int32_t HighRow, double& Q1, double& Q2,
                 double& Q3) const;
  // The value of 0-based rank min(Round(N prob / 100), N - 1) (prob clamped to
  // 0..100, NaN counting as 0); 0 for an empty area.
  double Percentile(double prob, int32_t LowCol, int32_t LowRow, int32_t HighCol, int32_t HighRow) const;
  // The same estimated from SampleSize elements drawn with replacement after
  // reseeding the run-time generator from the clock; exact when SampleSize is
  // not positive or not smaller than N.  Returns 0 when the percentile falls
  // among sampled zeros.
  double Percentile(double prob, int32_t LowCol, int32_t LowRow, int32_t HighCol, int32_t HighRow,
                    int32_t SampleSize) const;
  // Pearson correlation of corresponding elements; 0 for fewer than three
  // elements or no spread.  EQELMatrixError "matrices do not match" when the
  // sizes differ or OtherMat is absent.
  double Correlate(const TMatrix* OtherMat) const;
  // Frequency distribution of the area (LoX..HiX columns, LoY..HiY rows):
  // Round(|LastBin - FirstBin| / BinWidth) + 1 bins, Histo resized to that
  // count when it differs and cleared.  x < FirstBin (or NaN) is underflow;
  // x < LastBin + BinWidth goes to bin Floor((x - FirstBin) / BinWidth) + 1,
  // and to the overflow when that bin does not exist; larger values are
  // overflow.  MaxCnt is the largest bin count.  False, with nothing changed,
  // for more than 500 bins, a BinWidth that is not positive, bounds that are
  // not numbers, or no Histo.
  bool Histogram(int32_t LoX, int32_t LoY, int32_t HiX, int32_t HiY, double FirstBin, double LastBin,
                 double BinWidth, TIntVector* Histo, int32_t& Underflow, int32_t& Overflow, int32_t& MaxCnt) const;
  // dimX: Means sized to NrOfColumns, element c the mean of column c; dimY:
  // sized to NrOfRows, element r the mean of row r; the means over no element
  // are 0.  dimL, dimT, an absent vector or a matrix without columns (rows)
  // for dimX (dimY): nothing.
  void MeanVec(TDims Dim, TVector* Means) const;
  // One value per column (orHoriz) or per row (orVert), written through
  // DestVec's SetVal after it is sized: the smallest (starting from
  // uc_MaxDouble), the largest (from -uc_MaxDouble), the sum, or the mean
  // (0 over no element).  Nothing when DestVec is absent or there is nothing
  // to size it to.
  void EdgeVector(TOrientation Orient, TEdgeOp EdgeOp, TVector* DestVec) const;

  // ---- normalisations (in place; OnChange once at the end; absent vectors skipped,
  //      given ones written element by element and not resized unless stated) ----
  // Per column (row): MeanVar gives mean and variance; with a variance above
  // 0 every element becomes (x - mean) / sqrt(variance); Means[c] := mean,
  // StdDevs[c] := sqrt(variance).
  void StandardizeColumns(TVector* Means, TVector* StdDevs);
  void StandardizeRows(TVector* Means, TVector* StdDevs);
  // Per column (row): q := Percentile(RefQuant), med := Percentile(50),
  // d := |med - q|; with d > 0 every element becomes (x - med) / d;
  // Medians[c] := med, QuantDiffs[c] := d.
  void QNormalizeColumns(double RefQuant, TVector* Medians, TVector* QuantDiffs);
  void QNormalizeRows(double RefQuant, TVector* Medians, TVector* QuantDiffs);
  // Subtracts each column's (row's) mean from its elements; Means, when
  // given, is sized to NrOfColumns (NrOfRows) and receives the means.
  void MeanCenterColumns(TVector* Means);
  void MeanCenterRows(TVector* Means);

  // ---- sorting (comb sort; OnSortExchange after every exchange, OnChange at the end) ----
  // Sorts rows LowRow..HighRow by column SortColIx, moving columns
  // LowCol..HighCol (and the key column) with each exchange
  // (OnSortExchange(this, 2, i, j, LowCol, HighCol)).  NaN keys never move.
  // Nothing when the key column lies outside the matrix.
  void SortRows(int32_t SortColIx, bool Ascending, int32_t LowCol, int32_t LowRow, int32_t HighCol,
                int32_t HighRow);
  // The same for columns by row SortRowIx (OnSortExchange(this, 1, ...)).
  void SortCols(int32_t SortRowIx, bool Ascending, int32_t LowCol, int32_t LowRow, int32_t HighCol,
                int32_t HighRow);

  // ---- distances between rows (the rows are the objects) ----
  // Jaccard and Dice give similarities (0 for two rows of zeros); dmUserDef
  // asks OnCalcDistance (0 when unassigned).  Rows outside read as zeros.
  double DistanceOfObjects(TDistMode Mode, int32_t obj1, int32_t obj2);
  // Fills DMat (NrOfRows x NrOfRows, sized by the caller) through SetVal; 0 on
  // success, -1 when DMat is absent or not square, -2 when its column count
  // is not this matrix's row count.
  int32_t CalcDistMat(TDistMode Mode, TMatrix* DMat);

  // ---- events ----
  void Changed();
  void SortExchange(uint8_t ExchgWhat, int32_t index1, int32_t index2, int32_t first, int32_t last);
  // Fires OnPercentDone(this, PercentDone) (not Sender).
  void PercDone(TObject* Sender, int32_t PercentDone);

  // ---- read-only storage view ----
  // The NrOfRows values of column Nc (row 1 first); empty outside the matrix.
  // Valid until the matrix changes size or is assigned.
  std::span<const double> Column(int32_t Nc) const {
    if (Nc < 1 || Nc > FNCol || FNRow < 1) return {};
    return {Col(Nc), static_cast<size_t>(FNRow)};
  }

  TNotifyEvent OnChange;
  TSortExchgEvent OnSortExchange;
  TOnCalcDistanceEvent OnCalcDistance;
  TOnPercentDoneEvent OnPercentDone;

 protected:
  void AssignTo(TPersistent* Dest) const override;

 private:
  struct TFreeStorage {
    void operator()(double* p) const noexcept;
  };
  using TStorage = std::unique_ptr<double[], TFreeStorage>;

  int64_t Offset(int32_t Nc, int32_t Nr) const { return (int64_t{Nc} - 1) * FAllocRows + (Nr - 1); }
  double* Col(int32_t Nc) { return FData.get() + (int64_t{Nc} - 1) * FAllocRows; }
  const double* Col(int32_t Nc) const { return FData.get() + (int64_t{Nc} - 1) * FAllocRows; }
  bool HasStorage() const { return FData != nullptr; }
  // Storage of Cols x Rows elements, zeroed unless the caller overwrites
  // every element anyway; raises the allocation error.
  TStorage Allocate(int64_t Cols, int64_t Rows, bool Zeroed = true) const;
  [[noreturn]] void RaiseNoMemory() const;
  // Zeroed working array of Count values; raises the allocation error.
  std::vector<double> Scratch(int64_t Count) const;
  // Resize for a result whose every element is about to be written: with
  // nobody watching OnChange and no hidden cell, new storage is neither
  // zeroed nor filled from the old.
  void ResizeForResult(int32_t Nc, int32_t Nr);
  // Replaces size and storage in one step (nothing fires).
  void Adopt(TStorage Data, int32_t NCol, int32_t NRow, int32_t AllocCols, int32_t AllocRows);
  // The normalisations by columns (ByRow false) or rows.
  void Standardize(bool ByRow, TVector* Means, TVector* StdDevs);
  void QNormalize(bool ByRow, double RefQuant, TVector* Medians, TVector* QuantDiffs);
  void MeanCenter(bool ByRow, TVector* Means);
  // Repaired area; false when it holds no element.
  bool ValidArea(int32_t& LowCol, int32_t& HighCol, int32_t& LowRow, int32_t& HighRow) const;
  // Writes Cols x Rows values (column-major, leading dimension Ld) into this
  // matrix after resizing it: element by element through SetVal when OnChange
  // is assigned, straight into the storage otherwise.
  void StoreResult(const double* Src, int64_t Ld, int32_t Cols, int32_t Rows);
  void StoreResult(const TMatrix& Src) { StoreResult(Src.FData.get(), Src.FAllocRows, Src.FNCol, Src.FNRow); }
  bool MultiplyImpl(const TMatrix* MatB, TMatrix* MatRes, bool TransA, bool TransB);
  // Copies the area column by column into a working array.
  std::vector<double> AreaValues(int32_t LowCol, int32_t LowRow, int32_t HighCol, int32_t HighRow) const;
  void SkewKurtIntern(int32_t LowCol, int32_t LowRow, int32_t HighCol, int32_t HighRow, double& Skewness,
                      double& Kurtosis, int32_t& N) const;

  friend bool SVDecompose(TMatrix* A, TMatrix* V, std::span<double> W);
  // The data table keeps its values here and moves them in bulk.
  friend class TDataTable;

  int32_t FNCol = 0;
  int32_t FNRow = 0;
  std::string FDataID;
  int32_t FPrecis[2] = {15, -1};
  TStorage FData;
  int32_t FAllocCols = 0;  // the storage holds FAllocCols columns of FAllocRows rows
  int32_t FAllocRows = 0;
};

// Singular value decomposition A = U diag(W) V^T by the Golub-Reinsch
// algorithm, with m = A's NrOfRows and n = its NrOfColumns.  V must already
// be at least n x n and W hold at least n elements (neither is resized);
// otherwise the result is false and nothing is touched.  On success A holds U
// (m x n), W[0..n-1] the singular values (>= 0, in the order the algorithm
// leaves them, not sorted) and the top left n x n of V the matrix V; the
// columns of V are orthonormal, and so are those of U when m >= n.  Rows
// beyond m (m < n) are treated as zeros that are never stored.  Progress: 4n
// units (one per step of each of the four stages), each followed by the abort
// test; on abort the result is false and A, V, W hold intermediate values.
// False also when A holds an element that is not a finite number (nothing is
// touched then) or when a singular value has not converged after 30 + n QR
// sweeps; the outputs are then an approximation.
// A and V each fire OnChange once at the end, when they changed.
bool SVDecompose(TMatrix* A, TMatrix* V, std::span<double> W);
// The same with the singular values in W[1..n] (W must hold at least n
// elements; it is not resized); W fires OnChange once at the end, when the
// decomposition ran.  False, with nothing touched, when W is absent.
bool SVDecompose(TMatrix* A, TMatrix* V, TVector* W);

}  // namespace qel
