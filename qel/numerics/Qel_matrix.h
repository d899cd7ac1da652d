// The dense matrix of double-precision numbers, TMatrix: storage and element
// access with change events, range repair, copying between matrices and
// arrays, fills, rearranging, searches and the checksum text; scalar and
// element-wise arithmetic, the matrix products, transposition, inversion, LU
// and Cholesky decompositions, determinant, hat matrix, balancing, norms and
// the singular value decomposition; descriptive statistics, sorting and
// distances between rows; the squared product of the columns on a worker
// pool.  Beside it the integer matrix TIntMatrix (dense or sparse), the
// three-dimensional TMat3D and the four-dimensional TMat4D with its layer
// statistics on a worker pool, and the files all four classes share: the
// binary matrix file of 4096-byte records and the XML matrix element.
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
// The same holds for every routine of the four classes, the file readers
// among them: their failure values tell of the file, never of a lack of
// memory, and a handler of an event that throws std::bad_alloc ends its
// routine with that error too.
//
// Statistics (all four classes): means, variances, standard deviations,
// skewness, kurtosis and correlations come from centred sums (two passes,
// each variable scaled by its own power of two; pieces merged), so data
// with a large offset or far from 1 (times 2^600 or 2^-600) is ordinary.
// Measured against exact moments: means to a few roundings of |mean| + sd
// (of integers: their exact sum's, rounded once), variances and standard
// deviations to 1e-13 relative, skewness, kurtosis and r to 1e-12, distances
// (plain sums of squares, scaled only where they would leave the doubles)
// to n eps / 2.  A variance beyond the doubles is inf or 0; the standard
// deviations the normalisations use are right at any scale.  A NaN or an
// infinity among the values gives NaN, except where a failure value is
// stated.
//
// Dense algebra (products, inversion, LU, determinant, the singular value
// decomposition and the spectral norm) calls a copy of OpenBLAS private to
// the library, held at one thread: the host's own OpenBLAS, and the thread
// count it sets there, are never touched.  Large products and the large
// steps of inversion, LU and the SVD run in tiles on the library's own worker
// threads, which sleep while they wait (a routine keeps them awake between
// its own steps): as many as the count the host gave its OpenBLAS (or
// OPENBLAS_NUM_THREADS; =1 keeps these routines on the calling thread), at
// most the processors the calling thread may run on and the CPU quota of the
// process's control group, fewer while other work keeps the processors
// busy (as the machine counts its runnable threads at that moment; a worker
// that has not come by the time the caller has taken every tile is not
// waited for).
// The tiles depend on the sizes alone, and every tile computes in the
// calling thread's floating-point environment (rounding mode, FTZ and DAZ),
// so the results have the same bits on any number of threads in any
// environment the caller sets.  Problems of at most 2^20 (m n k for a product, n^3
// for inversion, m n^2 for the SVD of an m x n matrix) compute on the
// library's own loops, and have the same bits on every processor; larger
// ones on the BLAS kernels chosen for the processor, whose last bits differ
// from one kind of processor to another.  Each call into the copy holds a
// work buffer of it (128 MB of address space, pages taken as touched); one
// that cannot be had under an address-space limit counts as storage that
// cannot be allocated, as do sizes the copy's 32-bit integers cannot hold.
// Under such a limit the worker threads take no buffer the call's own
// storage needs: the call runs on fewer threads instead.  A thread that
// calls these routines needs 64 KB of stack besides what the process's
// thread-local storage takes of it; with less than 40 KB left where a call
// enters the copy the call fails as storage that cannot be allocated
// (instead of overrunning the stack).  fork and exit() may come while other
// threads compute in these routines: fork never waits for them, and nothing
// is torn down at exit under them.  Storage of 4 MB
// and more asks the system for 2 MB pages: a result written into memory
// fresh from the system then faults a few times, not once per 4 KB.
//
// Files: every reader checks the counts of a file against its size before it
// allocates or seeks (offsets are 64-bit), reads into temporaries and changes
// the object only when the whole file was good; a damaged file gives the
// reader's failure value.
//
// Owners: every constructor's AOwner may be nullptr; an owner deletes what it
// owns, an object without one is the caller's to delete.
// Threads: one owner at a time; events run on the thread that made the
// change.  Multiply, MultiplyTransposed, TransposeAndMultiply, Invert,
// LUdecomposition, Determinant, CalcHatMatrix, Norm(ntSpectral) and
// SVDecompose run their large steps on the library's worker threads and
// everything else on the calling thread (see above).  Invert, SVDecompose,
// Square and the 3-D and 4-D statistics report to the process-wide progress
// globals, and any number of them may run at once on different threads,
// progress on or off: each adds its units to ProcStat atomically (which then
// counts the units of all of them) and calls MathFeedBackProc on its own
// calling thread, so a callback must allow calls from several threads at
// once; AbortMathProc stops every one that runs when it is set (a routine
// that clears it at its entry takes it from none of them): set at any moment
// of a call up to its last test, which follows its last step and comes
// before it writes its results, it is the call's failure.  CalcHatMatrix
// and Norm(ntSpectral) report and stop so through Invert and the
// decomposition, and fail as they do then.  MathFeedBackProc
// itself is unlocked: assign it while none of them runs.  The callback runs
// as the application's own code: a call made inside it computes the bits,
// and takes the threads, it would alone.  An exception it throws (a way to cancel)
// reaches the routine's caller once all of the routine's work has ended,
// with the matrices as an abort leaves them (Invert's unchanged) and the
// worker threads ready for the next call.  Square and the four layer
// statistics of TMat4D run on the same worker threads and wait for all of
// their work before they return; the workers only read the source and write
// disjoint parts of the result, which nobody else may touch during the call,
// and they never fire events or call MathFeedBackProc.  The worker threads
// start on first need and then sleep (at most two per processor the process
// may use stay when idle, and under a limit of the user's threads at most
// half the room the process leaves; the others end), and they block every
// asynchronous signal, so that signals meant for the process reach the
// application's threads.  A child of fork starts its own; one forked from a
// progress callback finishes the call it was made in, on the forking
// thread, to the same bits.  The library's fork handlers are registered
// when it loads: an application's own, registered at its start, may call
// these routines in prepare, parent and child.
// pthread_cancel: every routine of these classes (the element writers
// while their event runs) holds the thread's cancellation off (deferred,
// whatever type the caller set) while it works, and runs the
// progress callback and events with the caller's own state and type: a
// thread cancelled during a call ends at its next cancellation point, in a
// callback (a callback that waits or tests is cancelled there; the forced
// unwind leaves the routine as a callback's exception does, the worker
// threads ready for the next call) or after the call (an asynchronously
// cancellable thread as the call returns; when the call raises, it comes
// back deferred until a later call of the library returns).
// Exit: nothing the library tears down at exit is still in use
// (MathFeedBackProc is never destroyed), so exit() may come while other
// threads compute or report progress (or from a callback), and a static
// object's destructor may call these routines after main used them.  Work
// space kept between calls is bounded: 512 KB a thread, and 64 MB for the
// process besides.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "qel/core/Qel_qelbase.h"

namespace qel {

class TFileStream;
class TIntMatrix;
class TIntVector;
class TMat3D;
class TMat4D;
class TMemoryStream;
class TStream;
class TTextFile;
class TVector;

enum TNormType : uint8_t { ntColwise, ntRowwise, ntSpectral, ntFrobenius };

// ---- the XML matrix element ----
// <matrix sig="Qelvantor" vers="1.0" id="..."> on a line of its own, the
// counts (<numcols>, <numrows>, <numplanes> for layers, <numtimeslots>), then
// one <cell ix="1" iy="1" ...>value</cell> per element (attributes iz for a
// TMat3D layer, il and it for a TMat4D layer and time slot), then </matrix>.
// Values are written so that they read back exactly (NAN, INF and -INF for
// the values that are not numbers).
enum TMatXmlTag : uint8_t {
  xmlMatNumCols, xmlMatNumRows, xmlMatNumLayers, xmlMatNumTimeSlots, xmlMatCell, xmlMatBegin, xmlMatEnd, xmlInvalid
};
inline constexpr std::array<std::string_view, 8> MatXmlTagText{
    "numcols", "numrows", "numplanes", "numtimeslots", "cell", "matrix", "/matrix", "invalidtag"};

// The counts an XML matrix element announced so far; the first cell (or the
// end tag, when no cell came) applies them.
struct TMatXmlCounts {
  int32_t Cols = 0, Rows = 0, Layers = 0, TimeSlots = 0;
};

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
  // operands.  The sums of large products are formed by the BLAS, so their
  // rounding may differ from a plain loop in the last bits.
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
  // Replaces a square matrix by its inverse: LU decomposition with Crout's
  // implicit row scaling and partial pivoting, then the inverse from the
  // factors.  The pivot of each column is the candidate whose magnitude is
  // largest relative to the largest magnitude of its row in the matrix as
  // given (each candidate divided by that once, so that equal ratios tie;
  // the later row on a tie).  The floor: the matrix is singular when one of
  // these pivots, taken as the matrix is given (its rows and columns
  // unscaled), lies below 1e-100 in magnitude, whatever its inverse (1e-120
  // I is refused, 1e-50 I inverted).  A singular matrix is refused
  // whatever its rounding leaves in place of the zero pivot: for orders up
  // to 32 decided in exact arithmetic (the determinant of its rows scaled
  // to integers, modulo primes until one leaves a remainder or their
  // product passes Hadamard's bound), above that where a pivot lies within
  // 4 (k + 1) eps of the sum of the |L(k, j) U(j, k)| it is the difference
  // of (the rounding of those products).  A matrix far from the ordinary (a
  // row's or a column's largest magnitude outside [2^-500, 2^501), or an
  // element other than 0 below 2^-500) is first equilibrated by powers of
  // two, as LAPACK's dgeequb does (each row's largest magnitude to [1, 2),
  // then each column's), and the inverse scaled back, each element rounded
  // once, so that huge and tiny rows and columns neither overflow nor lose
  // digits on the way.  Accuracy: each element of the inverse that is a
  // normal double is within a few eps (|X| |A| |X|)(i, j) of the exact one
  // X(i, j), the rounding of a relative change of eps in each element of A
  // (measured: within 0.6 n eps of it on matrices with rows and columns
  // scaled over the whole exponent range, with elements below the normal
  // range and graded symmetric ones, where LAPACK's dgetrf and dgetri miss
  // it by up to 10^15); it meets LAPACK's ratio ||A X - I|| / (n ||A|| ||X||
  // eps) < 30.  For that the inverse takes Newton's step X + X (I - A X)
  // (two more matrix products) where a pivot lies more than 16 times below
  // the largest candidate of its column (as in graded matrices) and for
  // orders up to 16; for orders up to 32 far from the ordinary or with an
  // element of the inverse below 2^-600, where a column of the inverse
  // made in double misses max |r(i)| / (|A| |x| + |e_c|)(i) <= n eps / 2
  // for its residual r = e_c - A x (in long double; this bounds each
  // element's error by about n eps (|X| |A| |X|)(i, c)), and where the
  // scaling would lose an element, it comes from long double (whose
  // exponent range holds every product of doubles), a hundred times
  // slower: each column refined against the matrix until that backward
  // error falls below 2^-62, from the first factorisation that gets it
  // there (partial pivoting's and the rule above on the matrix as given,
  // partial and complete pivoting's on the matrix scaled by powers of two
  // as Curtis and Reid scale, complete pivoting's on the matrix
  // equilibrated as dgeequb does), else from quadruple precision's factors
  // (where elements far apart in magnitude cancel exactly, the factors'
  // products may swamp what they change by more than 2^64); where a pivot
  // falls below the floor in double at such orders, or within the rounding
  // of its products, the floor judges the pivots made in quadruple
  // precision.  Progress: 2n units
  // (one per column of the decomposition, one per column of the inverse),
  // each followed by the abort test.  False for a matrix that is not square or empty (no event),
  // that has a zero row, a pivot below the floor or an element that is not
  // a finite number, whose inverse has an element beyond the double range,
  // or on abort; the matrix then keeps its values.  OnChange fires once
  // otherwise.
  bool Invert();
  // MatL (unit lower) and MatU (upper) with L U = this matrix with its rows
  // permuted; NumPerm is the sign of the permutation.  The factorisation is
  // Invert's (its pivots and its floor), on the matrix equilibrated by
  // powers of two where it is far from the ordinary, its factors scaled
  // back (each element rounded once; where the scaling would lose an
  // element, or the factors scaled back do not give the rows of A back
  // within 4 n eps (|L| |U|) as a product that fell below the double range
  // in the scaled matrix leaves them, the factors for the same pivots from
  // long double).  On a
  // singular matrix (as Invert tells it), or when a factor lies beyond the
  // double range (a multiplier that overflows, or one that falls below the
  // normal range losing digits that show in L U beyond LAPACK's ratio for
  // its row, ||row of (P A - L U)|| / (n eps ||row of A||) < 30): false,
  // MatL zero, MatU the packed factors (or the copy, after a zero row).  False and nothing else
  // done when the matrix is not square or an argument is absent.  The empty
  // matrix gives empty factors and true.  This matrix is not changed.
  bool LUdecomposition(TMatrix* MatL, TMatrix* MatU, int32_t& NumPerm);
  // NumPerm times the product of U's diagonal, of Invert's factorisation:
  // 0 where Invert refuses the matrix as singular (a zero row, a pivot
  // below the floor, a singular matrix as Invert tells it) and where an
  // element is not a finite number; 1 for the
  // empty matrix.  The product keeps its exponent apart and is rounded
  // once, so that only a determinant beyond the range of doubles overflows
  // or underflows (+-inf or +-0).  Accuracy: for orders up to 32 within a
  // few eps sum |a(i, j) X(j, i)| |det| of the exact one (the rounding of a
  // relative change of eps in each element): where a pivot lies more than
  // 16 times below the largest candidate of its column or is the
  // difference of products 64 times larger, and where the scaling would
  // lose an element, the product comes from quadruple precision (partial
  // pivoting's pivots unless those of complete pivoting or of the rule
  // above cancel 2^20 times less); for larger orders where both hold.
  // Scaling the matrix by a power of two scales the determinant, to the last
  // bit, while its pivots stay above the floor and its elements normal
  // numbers.
  double Determinant();
  // Cholesky factor of a symmetric positive definite matrix, read from the
  // lower triangle: MatL (n x n) receives L with zeros above the diagonal,
  // and this matrix's strict upper triangle receives L's transpose.  False
  // when the matrix is not square, MatL is absent, a diagonal value is not
  // positive or an element read or computed is not a finite number (then
  // MatL is zero and the computation stops there).  A singular matrix is
  // refused whatever rounding leaves in place of its zero value: for
  // orders up to 32 decided in exact arithmetic, as Invert decides it
  // (before anything is written), above that where the value lies within
  // 4 (k + 1) eps / 2 of the sum of the squares it is the difference of.
  bool CholeskyDecomp(TMatrix* MatL);
  // HatMat := X (X^T X)^-1 X^T with X this matrix; false (HatMat untouched)
  // when HatMat is absent, X^T X cannot be inverted or on an abort.
  bool CalcHatMatrix(TMatrix* HatMat);
  // Diagonal similarity scaling that evens out the off-diagonal row and
  // column sums (sweeps until every factor of a sweep is below 1.05); false
  // for a matrix that is not square.  Fires nothing.
  bool Balance();
  // Largest absolute column sum, largest absolute row sum, largest singular
  // value, square root of the sum of squares; 0 for an empty matrix.  The
  // spectral norm raises EQELMatrixError "near singular covariance matrix"
  // when the decomposition fails (an abort included).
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
  // Skewness sum d^3 / N / s^3 and excess kurtosis sum d^4 / N / s^4 - 3 (d
  // the deviations from the mean, s the sample standard deviation, as
  // TVector's): the population moments over the sample variance.  Both 0
  // for N < 2 or no spread.
  void SkewKurt(int32_t LowCol, int32_t LowRow, int32_t HighCol, int32_t HighRow, double& Skewness,
                double& Kurtosis) const;
  // The same corrected for the sample size (the unbiased G1 and G2); both 0
  // when N < 4 or without spread.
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
  // elements, no spread, or a NaN or an infinity among them.
  // EQELMatrixError "matrices do not match" when the sizes differ or
  // OtherMat is absent.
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
  // Per column (row): mean and sd as MeanVar's (sd = sqrt(variance), 1 for
  // fewer than three elements, taken from the centred sums so that it is
  // right where the variance over- or underflows); with 0 < sd <= DBL_MAX
  // every element becomes (x - mean) / sd, x - mean taken from the mean as
  // the centred sums keep it, beyond its rounding to a double (z-scores at
  // an offset such as 1e8 or 1e12 stay right to a few roundings); Means[c]
  // := mean (rounded), StdDevs[c] := sd.
  void StandardizeColumns(TVector* Means, TVector* StdDevs);
  void StandardizeRows(TVector* Means, TVector* StdDevs);
  // Per column (row): q := Percentile(RefQuant), med := Percentile(50),
  // d := |med - q|; with d > 0 every element becomes (x - med) / d;
  // Medians[c] := med, QuantDiffs[c] := d.
  void QNormalizeColumns(double RefQuant, TVector* Medians, TVector* QuantDiffs);
  void QNormalizeRows(double RefQuant, TVector* Medians, TVector* QuantDiffs);
  // Subtracts each column's (row's) mean from its elements (the mean as the
  // centred sums keep it, as in StandardizeColumns: x - mean rounded once);
  // Means, when given, is sized to NrOfColumns (NrOfRows) and receives the
  // means rounded to doubles.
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
  // Right at any scale: only a distance beyond the doubles is inf (or 0).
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

  // ---- the squared product of the columns (worker pool) ----
  // MatRes := X^T X / Norm with X this matrix: MatRes becomes n x n (n =
  // NrOfColumns) and (i, j) = (j, i) = the sum over the rows of x(r, i) x(r, j),
  // divided by Norm.  The work goes out in blocks (panels of columns, cut
  // into pieces of rows, the cut depending on n only) to min(NThreads,
  // blocks) of the library's worker threads (NThreads below 1 counts as 1;
  // one thread works on the calling thread), each block one BLAS call, so
  // the result is the same for every thread count.  Progress: one unit per column,
  // shared among its blocks as they finish; the calling thread calls
  // MathFeedBackProc at least every 10 ms and tests AbortMathProc (on abort
  // no further block starts, the call waits for the running ones and returns
  // false; MatRes then holds the finished blocks).  The elements are written
  // into MatRes's storage: only its Resize fires OnChange.  False, with
  // MatRes untouched, when MatRes is absent or Norm is 0; false also when a
  // worker fails.  Storage that cannot be had on any of its threads (work
  // space, a buffer of the BLAS copy) raises EQELMatrixError "not enough
  // memory on heap" (MatRes then holds the finished blocks).  MatRes may be
  // this matrix.
  bool Square(TMatrix* MatRes, double Norm, int32_t NThreads);
  // The same with one thread per logical processor.
  bool Square(TMatrix* MatRes, double Norm);

  // ---- copies from the other matrix classes ----
  // As CopyFrom of a TMatrix, reading the integer matrix through GetVal (dense
  // or sparse alike).
  void CopyFrom(const TIntMatrix* MatSource, int32_t SourceColLo, int32_t SourceRowLo, int32_t SourceColHi,
                int32_t SourceRowHi, int32_t DestCol, int32_t DestRow);
  // As CopyFrom of a TMatrix, reading layer SourceLayer (clamped to the
  // layers) of a 3-D matrix.
  void CopyFrom(const TMat3D* MatSource, int32_t SourceColLo, int32_t SourceRowLo, int32_t SourceColHi,
                int32_t SourceRowHi, int32_t SourceLayer, int32_t DestCol, int32_t DestRow);

  // ---- files ----
  // The header of a binary matrix file: the counts, DataID and Format as the
  // file has them (set also when the result is false); true for a 2-D file
  // of doubles (no layers, no time slots, Format 1).  EInOutError when the
  // file cannot be opened or is shorter than one record.
  bool ReadBinaryHeader(const std::string& FName, int32_t& NrColumns, int32_t& NrRows, std::string& DataID,
                        int32_t& Format);
  // The binary matrix file: the header with DataID, then the elements as
  // doubles, row by row (the column index running fastest), 512 to a record,
  // the last record padded with zeros.  EInOutError when the file cannot be
  // written.
  void SaveBinary(const std::string& FName) const;
  // Reads a file written by SaveBinary: 0 success (size, elements and DataID
  // taken, OnChange once); -1 the file cannot be opened or read; -2 it is not
  // a 2-D file of doubles; -3 its counts are negative, its data records are
  // missing, or it declares no cells but a side whose storage (the longer
  // side of an empty matrix keeps one element each) exceeds the file's size
  // and a megabyte.  On failure the matrix is unchanged.
  int32_t LoadBinary(const std::string& FName);
  // The XML element (see TMatXmlTag) from the current position on; DataID is
  // its id.  With CreateHeader the XML declaration comes first.  Output
  // errors raise (EInOutError, EWriteError).
  void WriteToOpenXMLFile(TTextFile& OutFile, bool CreateHeader, std::string_view DataID) const;
  void WriteToXMLStream(TStream& OutStream, bool CreateHeader, std::string_view DataID) const;
  void SaveAsXMLFile(const std::string& FName, std::string_view DataID) const;
  // Reads the first matrix element (with that id, ignoring case and outer
  // blanks, unless DataID is empty) from the current position on, through
  // ProcessXmlTag.  True when the element was complete: size and elements are
  // taken and OnChange fires once.  False, with the matrix unchanged, when no
  // element is found, the input ends inside it, a tag is not one of the
  // element's, or the counts declare more elements than the input has bytes.
  bool ReadFromXMLStream(TStream* InStream, std::string_view DataID);
  bool ReadFromOpenXMLFile(TTextFile& InFile, std::string_view DataID);
  // False also when the file cannot be opened.
  bool LoadFromXMLFile(const std::string& FName, std::string_view DataID);
  // A text file of the repaired area: a line "LoC LoR HiC HiR", then one line
  // per row of the area with its values separated by blanks, written so that
  // they read back exactly.  False when the file cannot be created or
  // written.
  bool StoreOnFile(int32_t LoC, int32_t LoR, int32_t HiC, int32_t HiR, const std::string& FileName) const;
  // Reads a file of StoreOnFile into the same cells.  With AdjustMatrixSize
  // the matrix first takes HiC columns and HiR rows.  True when every value
  // was read; false, with the matrix unchanged, when the file cannot be read,
  // its bounds are not 1 <= Lo <= Hi, the matrix is smaller than (HiC, HiR),
  // or a value is missing or not a number.  OnChange fires once on success.
  bool LoadFromFile(const std::string& FileName, bool AdjustMatrixSize);
  // With AutoDetect the file has no bounds line: its non-empty lines that hold
  // a digit are the rows, the numbers of the first of them the columns, and
  // the values go to the cells from (1, 1) on.
  bool LoadFromFile(const std::string& FileName, bool AdjustMatrixSize, bool AutoDetect);
  // The repaired area as a binary record at the stream's position: LoC, LoR,
  // HiC, HiR as 32-bit integers, then the values as doubles, column by
  // column (little-endian).  An absent memory stream is created and handed
  // back once the record is in it (the caller owns it); an absent stream of any other kind gets
  // nothing.  Write errors raise EWriteError.
  void SaveToStream(TMemoryStream*& OutStream, int32_t LoC, int32_t LoR, int32_t HiC, int32_t HiR) const;
  void SaveToStream(TStream* OutStream, int32_t LoC, int32_t LoR, int32_t HiC, int32_t HiR) const;
  // Reads a record of SaveToStream as LoadFromFile reads its file; false
  // (nothing changed) also for an absent stream or one that ends early.
  bool LoadFromStream(TStream* InStream, bool AdjustMatrixSize);
  // The ASC data file: the header of four lines (the comment, or "Exported by
  // Qel TMatrix component: " and FName when it is empty, its line feeds
  // turned into blanks; the column and row counts; four FALSE flags), then one
  // line per row with the values of its columns as strff(x, 12, Precision)
  // separated by tabs.  With CustData, column k of it adds a further field
  // to every row (row r takes CustData[k][r - 1], empty where that is
  // missing; tabs and line ends in it become blanks).  0, or -1 when the file
  // cannot be created; a write error after that raises EInOutError.  A matrix
  // without columns or rows writes a header that no reader accepts.
  int32_t ExportAsASC(const std::string& FName, int32_t Precision, const std::string& Comment) const;
  int32_t ExportAsASC(const std::string& FName, int32_t Precision, const std::string& Comment,
                      const TStr2DArray& CustData) const;
  // Reads an ASC data file: the matrix takes the header's size and the values
  // (NAN and ### read as 0); quoted column names, row attributes and quoted
  // row names are skipped where the header's flags announce them.  With
  // CustData, the tab-separated fields after the values of each row (or the
  // rest of the row when no tab follows them) come back as its columns, one
  // entry per row.  0 on success (OnChange fires); otherwise the matrix and
  // CustData are unchanged and the result is -8 (no such file), -6 (a value
  // is missing or no number, or the custom fields are so ragged that their
  // table would hold more than four entries per byte of the file), -5 (a row
  // attribute is no number) or the header reader's status (252 to 255).
  // Comment receives the first line.
  int32_t ImportASC(const std::string& FName, std::string& Comment);
  int32_t ImportASC(const std::string& FName, std::string& Comment, TStr2DArray& CustData);

 protected:
  void AssignTo(TPersistent* Dest) const override;
  // Applies one tag of an XML matrix element: counts are recorded; the first
  // cell resizes the matrix to them (a count product beyond the reader's
  // limit gives -1) and every cell is stored through SetVal; 1 at the end
  // tag, -1 for a tag that is none of the element's, 0 otherwise.
  int32_t ProcessXmlTag(TMatXmlTag xmlTag, std::string_view attr, std::string_view cont);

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

  // The XML element from any input or to any line sink.
  template <class Input>
  bool ReadXml(const Input& In, std::string_view DataID);
  template <class Sink>
  void WriteXml(const Sink& Line, bool CreateHeader, std::string_view DataID) const;
  // The copy of CopyFrom from any source of SrcCols x SrcRows cells, read
  // through Get(column, row).
  template <class GetFn>
  void CopyFromSource(const GetFn& Get, int32_t SrcCols, int32_t SrcRows, int32_t SourceColLo, int32_t SourceRowLo,
                      int32_t SourceColHi, int32_t SourceRowHi, int32_t DestCol, int32_t DestRow);

  friend bool SVDecompose(TMatrix* A, TMatrix* V, std::span<double> W);
  friend class TMat3D;
  friend class TMat4D;
  // The data table keeps its values here and moves them in bulk.
  friend class TDataTable;

  int32_t FNCol = 0;
  int32_t FNRow = 0;
  std::string FDataID;
  int32_t FPrecis[2] = {15, -1};
  TStorage FData;
  int32_t FAllocCols = 0;  // the storage holds FAllocCols columns of FAllocRows rows
  int32_t FAllocRows = 0;
  // XML reading state: armed by the readers before an element's first tag.
  bool FirstCell = false;
  TMatXmlCounts FXmlCounts;
  int64_t FXmlLimit = INT64_MAX;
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
// touched then), when a singular value has not converged after 30 + n QR
// sweeps (the outputs are then an approximation) or when the largest
// singular value lies beyond the double range.  Work space that cannot be
// had raises A's EQELMatrixError "not enough memory on heap" (A, V and W then
// hold intermediate values, as after an abort).
// Scale: A is first scaled by the power of two that brings its largest
// element to [0.5, 1), so 2^k A gives the same U and V and 2^k W, bit for
// bit, wherever 2^k A and 2^k W are exact, from subnormal to huge elements;
// reflections are formed as LAPACK's (scaled up from tiny columns) and the
// rotations' hypotenuses without needless overflow or underflow, so a finite
// A never gives a number that is not finite, and U diag(W) V^T gives A back
// (and U and V are orthonormal) to LAPACK's test ratios whatever the sizes
// of its rows and columns.  Rounding mode: an element of the bidiagonal
// form is negligible when its magnitude is at most 2^-53 anorm (what anorm
// + e == anorm tests when rounding to nearest), so the iteration converges
// in every rounding mode the caller sets; rounding upward or downward the
// errors add up instead of cancelling, and ||V^T V - I|| / (n eps) reaches
// up to 58 on random matrices from 100 x 100 to 600 x 300 (LAPACK's dgesvd
// up to 40 on the same ones, both below 1.1 rounding to nearest).
// A and V each fire OnChange once at the end, when they changed.
bool SVDecompose(TMatrix* A, TMatrix* V, std::span<double> W);
// The same with the singular values in W[1..n] (W must hold at least n
// elements; it is not resized); W fires OnChange once at the end, when the
// decomposition ran.  False, with nothing touched, when W is absent.
bool SVDecompose(TMatrix* A, TMatrix* V, TVector* W);

// ---- the integer matrix ---------------------------------------------------------------

// One stored element of a sparse integer matrix.
struct TSpMatElemInt {
  int32_t colidx;
  int32_t rowidx;
  int32_t value;
};

// A matrix of 32-bit integers, 1-based like TMatrix, kept dense (an array of
// columns) or sparse (entries sorted by column and row, found by bisection;
// cells without an entry read 0).  Arithmetic wraps in 32 bits.  Apart from
// the storage it follows TMatrix: reads outside give 0 and writes there are
// ignored (a sparse matrix grows instead), ranges are repaired, SetVal fires
// OnChange, storage that cannot be had raises EQELMatrixError "not enough
// memory on heap".
//
// Operations marked "dense" work on the dense form only: on a sparse matrix
// they change nothing, fire nothing and give their empty result (false, 0,
// indices 0, an empty array, the checksum of no values); use SparseToArray
// first.
class TIntMatrix : public TComponent {
 public:
  // A dense 1 x 1 matrix holding 0.
  explicit TIntMatrix(TComponent* AOwner);
  // CreateSparse: an empty sparse 0 x 0 matrix whose list grows by AllocBy
  // entries (at least 1).
  struct TSparse {
    int32_t AllocBy;
  };
  TIntMatrix(TComponent* AOwner, TSparse Sparse);
  ~TIntMatrix() override;

  bool IsSparse() const { return FIsSparse; }
  // Sparse to dense: NrOfColumns x NrOfRows cells holding the entries (the
  // counts stay, except that a count of 0 becomes 1).  No event.
  void SparseToArray();
  // Dense to sparse: every cell that is not 0, column by column; the counts
  // stay.  AllocBy below 1 counts as 1.  No event.
  void ArrayToSparse(int32_t AllocBy);

  int32_t NrOfColumns() const { return FNCol; }
  int32_t NrOfRows() const { return FNRow; }
  void SetNrOfColumns(int32_t Value);  // Resize(max(Value, 0), NrOfRows)
  void SetNrOfRows(int32_t Value);
  const std::string& DataID() const { return FDataID; }
  void SetDataID(const std::string& Value) { FDataID = Value; }
  // Number of stored entries of the sparse form (0 when dense).
  int32_t NrOfEntries() const { return FIsSparse ? FSparseNumElem : 0; }
  // Entry k (1-based) of the sparse list; {0, 0, 0} outside 1..NrOfEntries.
  TSpMatElemInt Entry(int32_t k) const;

  // Dense: new size keeping the overlap, new cells 0, OnChange, true; false
  // when the size does not change.  Sparse: the counts change and the entries
  // beyond them go; false and no event.  Negative counts count as 0.
  bool Resize(int32_t Nc, int32_t Nr);
  // Resize, then Fill(0) (also when the size did not change); Resize's result.
  bool ResizeAndClear(int32_t Nc, int32_t Nr);
  // A copy of a matrix of the same form (counts, cells or entries; dense via
  // SetVal, OnChange at the end); nothing for an absent source or one of the
  // other form.  DataID and events stay.
  void Clone(const TIntMatrix* MatSource);

  int32_t GetVal(int32_t Nc, int32_t Nr) const;
  // Dense: stores inside the matrix and fires OnChange.  Sparse: any Nc, Nr >=
  // 1 is stored (a 0 too: entries are never removed) and the matrix grows to
  // hold it; OnChange.
  void SetVal(int32_t Nc, int32_t Nr, int32_t Value);
  int32_t Elem(int32_t Nc, int32_t Nr) const { return GetVal(Nc, Nr); }
  void SetElem(int32_t Nc, int32_t Nr, int32_t Value) { SetVal(Nc, Nr, Value); }
  int32_t operator()(int32_t Nc, int32_t Nr) const { return GetVal(Nc, Nr); }
  void MakeValidColRange(int32_t& LowCol, int32_t& HighCol) const;
  void MakeValidRowRange(int32_t& LowRow, int32_t& HighRow) const;

  // ---- structure (dense unless stated) ----
  bool RemoveColumn(int32_t col);
  bool RemoveRow(int32_t row);
  // Both forms; OnChange; true.
  bool Transpose();
  void MirrorColumns();
  void MirrorRows();
  // Indices outside the matrix: nothing.
  void ExchangeColumns(int32_t c1, int32_t c2);
  void ExchangeRows(int32_t r1, int32_t r2);

  // ---- copies ----
  // Dense: the repaired area as [column][row].
  void CopyToArray(TInt2DArray& DestArray, int32_t LowCol, int32_t HighCol, int32_t LowRow, int32_t HighRow) const;
  // Both forms: SrcArray[i][j] to (Col + i, Row + j) through SetVal, j over
  // the length of SrcArray[0] (shorter columns give what they have).
  void CopyFromArray(const TInt2DArray& SrcArray, int32_t Col, int32_t Row);
  // Both forms: the source area (bounds clamped to the source, reversed pairs
  // exchanged) through SetVal to (DestCol, DestRow) on; OnChange at the end.
  void CopyFrom(const TIntMatrix* MatSource, int32_t SourceColLo, int32_t SourceRowLo, int32_t SourceColHi,
                int32_t SourceRowHi, int32_t DestCol, int32_t DestRow);
  // Both forms, as TMatrix's: DestVec (its size kept) is filled with 0, then
  // takes the repaired range of the row or column from element 1 on, as far
  // as it is long.
  void CopyRowToVec(TIntVector* DestVec, int32_t Row, int32_t FirstCol, int32_t LastCol) const;
  void CopyColToVec(TIntVector* DestVec, int32_t Col, int32_t FirstRow, int32_t LastRow) const;

  // ---- fills ----
  // Both forms.  Sparse: 0 empties the list, other values go into every
  // stored entry.  OnChange.
  void Fill(int32_t value);
  void Fill(int32_t LowCol, int32_t HighCol, int32_t LowRow, int32_t HighRow, int32_t value);  // dense
  void FillDiag(int32_t value);                                                                  // dense

  // ---- searches and counts (dense) ----
  // Row of Value, or of the nearest value (the higher row on a tie), in a
  // sorted column; 0 for a column outside the matrix.
  int32_t FindInSortedColumn(int32_t Col, bool ColIsAscending, int32_t Value) const;
  void Find(int32_t LowCol, int32_t HighCol, int32_t LowRow, int32_t HighRow, int32_t Value, int32_t& ColIx,
            int32_t& RowIx) const;
  int32_t CountValues(int32_t LowCol, int32_t HighCol, int32_t LowRow, int32_t HighRow, int32_t RangeLow,
                      int32_t RangeHigh) const;
  // Cells whose value AND Bitmask is 0.
  int32_t CountMaskedZeros(int32_t LowCol, int32_t HighCol, int32_t LowRow, int32_t HighRow,
                           uint32_t Bitmask) const;
  int32_t Dichotomize(int32_t Threshold, TBool2DArray& ResultArray) const;
  // 32 hexadecimal digits: four CRC-32 registers, register i taking byte i of
  // every cell in column order.
  std::string CRCofData() const;

  // ---- statistics ----
  // Both forms (32-bit sum; sparse: the entries inside the area).
  int32_t Sum(int32_t LoC, int32_t LoR, int32_t HiC, int32_t HiR) const;
  // Both forms: the 32-bit sum of the diagonal; 0 unless the matrix (the size
  // the caller set) is square and not empty.
  int32_t Trace() const;
  // Both forms: the extremes of the area's cells (sparse: of its entries);
  // 2147483647 and -2147483647 when there is none.
  void MinMax(int32_t LowCol, int32_t LowRow, int32_t HighCol, int32_t HighRow, int32_t& Minimum,
              int32_t& Maximum) const;
  // Both forms, as TMatrix's (absent sparse cells count as 0).
  void MeanVar(int32_t LowCol, int32_t LowRow, int32_t HighCol, int32_t HighRow, double& Mean,
               double& Variance) const;
  void SkewKurt(int32_t LowCol, int32_t LowRow, int32_t HighCol, int32_t HighRow, double& Skewness,
                double& Kurtosis) const;
  void SkewKurtSample(int32_t LowCol, int32_t LowRow, int32_t HighCol, int32_t HighRow, double& Skewness,
                      double& Kurtosis) const;
  // Dense, as TMatrix's.
  double GeometricMean(int32_t LowCol, int32_t LowRow, int32_t HighCol, int32_t HighRow) const;
  double HarmonicMean(int32_t LowCol, int32_t LowRow, int32_t HighCol, int32_t HighRow) const;
  bool Quartiles(int32_t LowCol, int32_t LowRow, int32_t HighCol, int32_t HighRow, double& Q1, double& Q2,
                 double& Q3) const;
  double Percentile(double prob, int32_t LowCol, int32_t LowRow, int32_t HighCol, int32_t HighRow) const;
  // From SampleSize cells drawn with replacement after Randomize; exact when
  // SampleSize is not positive or not below the number of cells.
  double Percentile(double prob, int32_t LowCol, int32_t LowRow, int32_t HighCol, int32_t HighRow,
                    int32_t SampleSize) const;
  // Dense, as TMatrix's: the column (dimX) or row (dimY) means, and the
  // minimum, maximum, sum or mean of every row (orVert) or column (orHoriz).
  void MeanVec(TDims Dim, TVector* Means) const;
  void EdgeVector(TOrientation Orient, TEdgeOp EdgeOp, TVector* DestVec) const;

  // ---- arithmetic (wrapping) ----
  // this += MatB; this matrix must be dense.  A sparse MatB adds its entries
  // when they fit in this matrix, a dense one needs the same size.
  bool Add(const TIntMatrix* MatB);
  bool Subtract(const TIntMatrix* MatB);  // dense, same size
  void SMult(int32_t Scalar);             // dense
  void SAdd(int32_t Scalar);              // dense
  // Dense products into MatRes (resized, written through SetVal), then this
  // matrix's OnChange; false with nothing changed for an absent argument,
  // unfitting sizes or a sparse operand.  MatRes may be an operand.
  bool Multiply(const TIntMatrix* MatB, TIntMatrix* MatRes);              // A B
  bool MultiplyTransposed(const TIntMatrix* MatB, TIntMatrix* MatRes);    // A B^T
  bool TransposeAndMultiply(const TIntMatrix* MatB, TIntMatrix* MatRes);  // A^T B
  bool EMult(const TIntMatrix* MatB, TIntMatrix* MatRes);                 // element-wise
  // Dense: VecRes (resized) := A VecB, or A^T VecB, then this matrix's
  // OnChange; false with nothing changed for an absent vector, a sparse
  // matrix or a VecB whose length is not the column (row) count.
  bool Multiply(const TIntVector* VecB, TIntVector* VecRes);
  bool TransposeAndMultiply(const TIntVector* VecB, TIntVector* VecRes);

  // ---- sorting (dense; comb sort, OnSortExchange per exchange, OnChange at the end) ----
  void SortRows(int32_t SortColIx, bool Ascending, int32_t LowCol, int32_t LowRow, int32_t HighCol,
                int32_t HighRow);
  void SortCols(int32_t SortRowIx, bool Ascending, int32_t LowCol, int32_t LowRow, int32_t HighCol,
                int32_t HighRow);

  // ---- files (both forms; see TMatrix for the common rules) ----
  // True for a 2-D file of integers (Format 2).
  bool ReadBinaryHeader(const std::string& FName, int32_t& NrColumns, int32_t& NrRows, std::string& DataID,
                        int32_t& Format);
  // The binary matrix file with Format 2: the cells as 32-bit integers, row
  // by row, 1024 to a record.
  void SaveBinary(const std::string& FName) const;
  // 0, -1, -2, -3 as TMatrix::LoadBinary; the matrix keeps its form.
  int32_t LoadBinary(const std::string& FName);
  // The XML element; a sparse matrix writes its stored entries only.
  void WriteToOpenXMLFile(TTextFile& OutFile, bool CreateHeader, std::string_view DataID) const;
  void WriteToXMLStream(TStream& OutStream, bool CreateHeader, std::string_view DataID) const;
  void SaveAsXMLFile(const std::string& FName, std::string_view DataID) const;
  bool ReadFromXMLStream(TStream* InStream, std::string_view DataID);
  bool ReadFromOpenXMLFile(TTextFile& InFile, std::string_view DataID);
  bool LoadFromXMLFile(const std::string& FName, std::string_view DataID);
  // As TMatrix's, with integers.
  bool StoreOnFile(int32_t LoC, int32_t LoR, int32_t HiC, int32_t HiR, const std::string& FileName) const;
  bool LoadFromFile(const std::string& FileName, bool AdjustMatrixSize);
  // The record with 32-bit values.
  void SaveToStream(TMemoryStream*& OutStream, int32_t LoC, int32_t LoR, int32_t HiC, int32_t HiR) const;
  void SaveToStream(TStream* OutStream, int32_t LoC, int32_t LoR, int32_t HiC, int32_t HiR) const;
  bool LoadFromStream(TStream* InStream, bool AdjustMatrixSize);
  // The ASC data file as TMatrix's, with the integers in decimal ("Exported by
  // Qel TIntMatrix component: " without a comment); ImportASC rounds the
  // values to integers (ties to even) and counts one beyond 32 bits as no
  // number.
  int32_t ExportAsASC(const std::string& FName, const std::string& Comment) const;
  int32_t ExportAsASC(const std::string& FName, const std::string& Comment, const TStr2DArray& CustData) const;
  int32_t ImportASC(const std::string& FName, std::string& Comment);
  int32_t ImportASC(const std::string& FName, std::string& Comment, TStr2DArray& CustData);
  // A text file of the sparse form: a line "NrOfColumns NrOfRows
  // NrOfEntries", then one line "column row value" per entry.  False when the
  // matrix is dense or the file cannot be written.
  bool StoreSparseMat(const std::string& FileName) const;
  // Reads such a file into a sparse matrix (the growth step stays); false,
  // with the matrix unchanged, when it is dense, the file cannot be read or
  // holds a bad line (indices outside 1..counts, cells not in ascending order).
  bool LoadSparseMat(const std::string& FileName);

  void Changed();

  TNotifyEvent OnChange;
  TSortExchgEvent OnSortExchange;
  TOnPercentDoneEvent OnPercentDone;  // no routine of this class fires it

 protected:
  void SortExchange(uint8_t ExchgWhat, int32_t index1, int32_t index2, int32_t first, int32_t last);
  void PercDone(int32_t PercentDone);
  // As TMatrix's; cells are read as decimal integers.
  int32_t ProcessXmlTag(TMatXmlTag xmlTag, std::string_view attr, std::string_view cont);

 private:
  int32_t* ColPtr(int32_t Nc) { return FMat.data() + static_cast<size_t>(Nc - 1) * FAllocRows; }
  const int32_t* ColPtr(int32_t Nc) const { return FMat.data() + static_cast<size_t>(Nc - 1) * FAllocRows; }
  [[noreturn]] void RaiseNoMemory() const;
  bool Dense() const { return !FIsSparse; }
  bool ValidArea(int32_t& LowCol, int32_t& HighCol, int32_t& LowRow, int32_t& HighRow) const;
  std::vector<int32_t> NewDense(int64_t Cols, int64_t Rows) const;
  // 0-based position of the first entry not below (Nc, Nr).
  int32_t SparseLowerBound(int32_t Nc, int32_t Nr) const;
  void SparseReserve(int64_t Count);
  void AreaMoments(int32_t LowCol, int32_t LowRow, int32_t HighCol, int32_t HighRow, double& N, double (&S)[5]) const;
  std::vector<double> AreaValues(int32_t LowCol, int32_t LowRow, int32_t HighCol, int32_t HighRow) const;
  void Adopt(TIntMatrix& Other);
  // Stores an entry of the sparse form (Nc, Nr >= 1), growing the matrix; no event.
  void SparsePut(int32_t Nc, int32_t Nr, int32_t Value);
  // A loaded cell: stored in the dense form; in the sparse form only when it
  // is not 0 or replaces an entry.  No event.
  void PutLoaded(int32_t Nc, int32_t Nr, int32_t Value);
  // The XML element from any input or to any line sink.
  template <class Input>
  bool ReadXml(const Input& In, std::string_view DataID);
  template <class Sink>
  void WriteXml(const Sink& Line, bool CreateHeader, std::string_view DataID) const;

  int32_t FNCol = 0;
  int32_t FNRow = 0;
  std::string FDataID;
  bool FIsSparse = false;
  // dense form
  std::vector<int32_t> FMat;
  int32_t FAllocRows = 1;
  // sparse form; SpMat's size is the number of entries allocated
  int32_t FAllocBy = 1;
  int32_t FSparseNumElem = 0;
  int32_t FSparseLowCol = 2147483647, FSparseHighCol = 1, FSparseLowRow = 2147483647, FSparseHighRow = 1;
  std::vector<TSpMatElemInt> SpMat;
  // XML reading state
  bool FirstCell = false;
  TMatXmlCounts FXmlCounts;
  int64_t FXmlLimit = INT64_MAX;
};

// ---- the three-dimensional matrix ----------------------------------------------------

// A 3-D array of doubles, 1-based (column x, row y, layer z), at least 1 x 1
// x 1.  Writing an element fires no event; the whole-array operations named
// below do.  Area parameters come as LowCol, HighCol, LowRow, HighRow,
// LowLayer, HighLayer.
class TMat3D : public TComponent {
 public:
  // 1 x 1 x 1 holding 0.
  explicit TMat3D(TComponent* AOwner);
  ~TMat3D() override;

  int32_t NrOfColumns() const { return FNumX; }
  int32_t NrOfRows() const { return FNumY; }
  int32_t NrOfLayers() const { return FNumZ; }
  // Resize with the value (below 1: 1) and the other counts.
  void SetNrOfColumns(int32_t Value);
  void SetNrOfRows(int32_t Value);
  void SetNrOfLayers(int32_t Value);
  const std::string& DataID() const { return FDataID; }
  void SetDataID(const std::string& Value) { FDataID = Value; }

  double GetVal(int32_t Nx, int32_t Ny, int32_t Nz) const {
    return Inside(Nx, Ny, Nz) ? FData[Ix(Nx, Ny, Nz)] : 0.0;
  }
  void SetVal(int32_t Nx, int32_t Ny, int32_t Nz, double Value) {
    if (Inside(Nx, Ny, Nz)) FData[Ix(Nx, Ny, Nz)] = Value;
  }
  double Elem(int32_t Nx, int32_t Ny, int32_t Nz) const { return GetVal(Nx, Ny, Nz); }
  void SetElem(int32_t Nx, int32_t Ny, int32_t Nz, double Value) { SetVal(Nx, Ny, Nz, Value); }
  double operator()(int32_t Nx, int32_t Ny, int32_t Nz) const { return GetVal(Nx, Ny, Nz); }
  void MakeValidColRange(int32_t& LowCol, int32_t& HighCol) const;
  void MakeValidRowRange(int32_t& LowRow, int32_t& HighRow) const;
  void MakeValidLayerRange(int32_t& LowLayer, int32_t& HighLayer) const;

  // Always true.  When a count changes and all are at least 1: new storage
  // keeping the overlap (new elements 0), OnChange.  Counts below 1 change
  // nothing.
  bool Resize(int32_t Nc, int32_t Nr, int32_t Nl);
  bool ResizeAndClear(int32_t Nc, int32_t Nr, int32_t Nl);
  // Size and elements of MatSource, OnChange; nothing when it is absent.
  void Clone(const TMat3D* MatSource);

  // DestMat (resized to the repaired area) receives layer Layer through its
  // SetVal.  EQELMatrixError "specified layer beyond data range" for a layer
  // outside; nothing for an absent DestMat.
  void CopyLayerToMatrix(TMatrix* DestMat, int32_t LowCol, int32_t HighCol, int32_t LowRow, int32_t HighRow,
                         int32_t Layer);
  // Source cell (c, r) (read with GetVal; the area is not repaired, a
  // reversed one copies nothing) to (c - SrcLowCol + LayLowCol, r - SrcLowRow
  // + LayLowRow, Layer) where that lies inside.  The same layer error; no
  // event.
  void CopyMatrixToLayer(const TMatrix* SrcMat, int32_t SrcLowCol, int32_t SrcHighCol, int32_t SrcLowRow,
                         int32_t SrcHighRow, int32_t Layer, int32_t LayLowCol, int32_t LayLowRow);
  // 64 hexadecimal digits: eight CRC-32 registers, register i taking byte i
  // of every element by column, row, layer.
  std::string CRCofData() const;

  // No event (exactly 0 included).
  void Fill(double value);
  // (i, i, i) := value; OnChange.
  void FillDiag(double value);
  // Elements by column, then row, then layer, from the run-time generator
  // (RangeLow + Random (RangeHigh - RangeLow)) or GRandom (g StdDev + Mean);
  // OnChange.
  void FillRandomUniform(double RangeLow, double RangeHigh);
  void FillRandomGauss(double Mean, double StdDev);
  // The element nearest to Value (the first one by column, row, layer on ties).
  void Find(int32_t LowCol, int32_t HighCol, int32_t LowRow, int32_t HighRow, int32_t LowLayer, int32_t HighLayer,
            double Value, int32_t& ColIx, int32_t& RowIx, int32_t& LayerIx) const;
  // The extremes of the box (NaN passed over; +-1.7e38 when none).  Progress:
  // one unit whenever the count of (column, row) pairs is a multiple of
  // pairs div 100 + 1.
  void MinMax(int32_t LowCol, int32_t HighCol, int32_t LowRow, int32_t HighRow, int32_t LowLayer,
              int32_t HighLayer, double& Minimum, double& Maximum) const;
  // Mean and variance (1 for fewer than three elements); progress as MinMax.
  void MeanVar(int32_t LowCol, int32_t HighCol, int32_t LowRow, int32_t HighRow, int32_t LowLayer,
               int32_t HighLayer, double& Mean, double& Variance) const;
  // The value of rank min(Round(n prob / 100), n - 1); sampled as TMatrix's.
  double Percentile(double prob, int32_t LowCol, int32_t HighCol, int32_t LowRow, int32_t HighRow,
                    int32_t LowLayer, int32_t HighLayer) const;
  double Percentile(double prob, int32_t LowCol, int32_t HighCol, int32_t LowRow, int32_t HighRow,
                    int32_t LowLayer, int32_t HighLayer, int32_t SampleSize) const;

  // ---- files (see TMatrix for the common rules) ----
  // The file's counts (NrTimeSlots too); true for a 3-D file of doubles
  // (layers > 0, no time slots, Format 1).
  bool ReadBinaryHeader(const std::string& FName, int32_t& NrColumns, int32_t& NrRows, int32_t& NrLayers,
                        int32_t& NrTimeSlots, std::string& DataID, int32_t& Format);
  // Doubles with the column index fastest, then the row, then the layer.
  void SaveBinary(const std::string& FName) const;
  int32_t LoadBinary(const std::string& FName);
  void WriteToOpenXMLFile(TTextFile& OutFile, bool CreateHeader, std::string_view DataID) const;
  void WriteToXMLStream(TStream& OutStream, bool CreateHeader, std::string_view DataID) const;
  void SaveAsXMLFile(const std::string& FName, std::string_view DataID) const;
  bool ReadFromXMLStream(TStream* InStream, std::string_view DataID);
  bool ReadFromOpenXMLFile(TTextFile& InFile, std::string_view DataID);
  bool LoadFromXMLFile(const std::string& FName, std::string_view DataID);

  void Changed();

  TNotifyEvent OnChange;
  TOnPercentDoneEvent OnPercentDone;  // no routine of this class fires it

 protected:
  // As TMatrix's, with the layer count and the attribute iz.
  int32_t ProcessXmlTag(TMatXmlTag xmlTag, std::string_view attr, std::string_view cont);

 private:
  friend class TMatrix;
  friend class TMat4D;
  bool Inside(int32_t Nx, int32_t Ny, int32_t Nz) const {
    return Nx >= 1 && Nx <= FNumX && Ny >= 1 && Ny <= FNumY && Nz >= 1 && Nz <= FNumZ;
  }
  // The layer index runs fastest, then the row, then the column.
  int64_t Ix(int32_t Nx, int32_t Ny, int32_t Nz) const {
    return ((int64_t{Nx} - 1) * FNumY + (Ny - 1)) * FNumZ + (Nz - 1);
  }
  [[noreturn]] void RaiseNoMemory() const;
  bool ValidBox(int32_t& LowCol, int32_t& HighCol, int32_t& LowRow, int32_t& HighRow, int32_t& LowLayer,
                int32_t& HighLayer) const;
  void Adopt(TMat3D& Other);
  // The XML element from any input or to any line sink.
  template <class Input>
  bool ReadXml(const Input& In, std::string_view DataID);
  template <class Sink>
  void WriteXml(const Sink& Line, bool CreateHeader, std::string_view DataID) const;

  int32_t FNumX = 1, FNumY = 1, FNumZ = 1;
  std::string FDataID;
  TMatrix::TStorage FData;
  bool FirstCell = false;
  TMatXmlCounts FXmlCounts;
  int64_t FXmlLimit = INT64_MAX;
};

// ---- the four-dimensional matrix -----------------------------------------------------

using TOnReadMat4DElementEvent =
    std::function<void(TObject* Sender, int32_t ix, int32_t iy, int32_t il, int32_t it, double Value)>;

// A 4-D array of doubles, 1-based (column x, row y, layer z, time slot t), at
// least 1 x 1 x 1 x 1, stored with the column index fastest, then the row,
// the layer and the time slot (the order of the binary file).  Writing an
// element fires no event; whole-array operations do where stated.  Area
// parameters come as LowCol, HighCol, LowRow, HighRow, LowLayer, HighLayer,
// LowTimeSlot, HighTimeSlot, each pair repaired as TMatrix's.
//
// Progress: "percent" routines fire OnPercentDone(this, Round(count 100 /
// total)) whenever count is a multiple of total div 100 (at least 1);
// "global" routines add 1 to ProcStat and call MathFeedBackProc whenever the
// count of (column, row) pairs is a multiple of pairs div 100 + 1.
//
// Failure values: element reads outside give 0 and writes are ignored;
// "specified layer beyond data range" and "specified time slot beyond data
// range" (EQELMatrixError) from the copies that have no result code; the
// others return their negative codes and change nothing.
class TMat4D : public TComponent {
 public:
  explicit TMat4D(TComponent* AOwner);
  ~TMat4D() override;

  // From another TMat4D: counts, DataID, elements and the three handlers; no
  // event.  Other classes: EConvertError.
  void Assign(const TPersistent* Source) override;

  int32_t NrOfColumns() const { return FNumX; }
  int32_t NrOfRows() const { return FNumY; }
  int32_t NrOfLayers() const { return FNumZ; }
  int32_t NrOfTimeSlots() const { return FNumT; }
  // Resize with the value (below 1: 1) and the other counts.
  void SetNrOfColumns(int32_t Value);
  void SetNrOfRows(int32_t Value);
  void SetNrOfLayers(int32_t Value);
  void SetNrOfTimeSlots(int32_t Value);
  const std::string& DataID() const { return FDataID; }
  void SetDataID(const std::string& Value) { FDataID = Value; }

  double GetVal(int32_t Nx, int32_t Ny, int32_t Nz, int32_t Nt) const {
    return Inside(Nx, Ny, Nz, Nt) ? FData[Ix(Nx, Ny, Nz, Nt)] : 0.0;
  }
  void SetVal(int32_t Nx, int32_t Ny, int32_t Nz, int32_t Nt, double Value) {
    if (Inside(Nx, Ny, Nz, Nt)) FData[Ix(Nx, Ny, Nz, Nt)] = Value;
  }
  double Elem(int32_t Nx, int32_t Ny, int32_t Nz, int32_t Nt) const { return GetVal(Nx, Ny, Nz, Nt); }
  void SetElem(int32_t Nx, int32_t Ny, int32_t Nz, int32_t Nt, double Value) { SetVal(Nx, Ny, Nz, Nt, Value); }
  double operator()(int32_t Nx, int32_t Ny, int32_t Nz, int32_t Nt) const { return GetVal(Nx, Ny, Nz, Nt); }
  void MakeValidColRange(int32_t& LowCol, int32_t& HighCol) const;
  void MakeValidRowRange(int32_t& LowRow, int32_t& HighRow) const;
  void MakeValidLayerRange(int32_t& LowLayer, int32_t& HighLayer) const;
  void MakeValidTSlotRange(int32_t& LowTimeSlot, int32_t& HighTimeSlot) const;

  // ---- size and copies of the whole ----
  // As TMat3D's.
  bool Resize(int32_t Nc, int32_t Nr, int32_t Nl, int32_t Nt);
  bool ResizeAndClear(int32_t Nc, int32_t Nr, int32_t Nl, int32_t Nt);
  // Size and elements of MatSource; global progress; OnChange.
  void Clone(const TMat4D* MatSource);
  // The repaired source box through SetVal to (DestCol, DestRow, DestLayer,
  // DestTSlot) on (dropped outside); global progress; OnChange.
  void CopyFrom(const TMat4D* MatSource, int32_t SrcLowCol, int32_t SrcHighCol, int32_t SrcLowRow,
                int32_t SrcHighRow, int32_t SrcLowLayer, int32_t SrcHighLayer, int32_t SrcLowTSlot,
                int32_t SrcHighTSlot, int32_t DestCol, int32_t DestRow, int32_t DestLayer, int32_t DestTSlot);
  // Keeps only the box; percent progress; OnChange.
  void Cut(int32_t LowCol, int32_t HighCol, int32_t LowRow, int32_t HighRow, int32_t LowLayer, int32_t HighLayer,
           int32_t LowTimeslot, int32_t HighTimeslot);
  // Blocks of Div elements from behind Offset (taken modulo Div) in every
  // dimension become one element: their sum divided by the full block size
  // (Average) or their first element.  Nothing for a divisor below 1 or a
  // negative offset.  Percent progress; OnChange.
  void Resample(int32_t XDiv, int32_t XOffset, int32_t YDiv, int32_t YOffset, int32_t ZDiv, int32_t ZOffset,
                int32_t TDiv, int32_t TOffset, bool Average);
  // Exchanges columns and rows in every layer and time slot; percent
  // progress; AbortMathProc is tested before every column: on abort the
  // matrix keeps its counts and elements and the result is false.
  bool Transpose();
  // Reverse the order along one dimension; global progress; OnChange.
  void MirrorColumns();
  void MirrorRows();
  void MirrorLayers();
  void MirrorTimeSlots();
  // The element storage in binary megabytes.
  double MemoryConsumed() const;
  // ((iy - 1) NrOfColumns + ix - 1) NrOfLayers + il - 1; -1 for an index
  // outside, -2 when columns x rows x layers exceed 2147483647.
  int32_t Lin3DAddr(int32_t ix, int32_t iy, int32_t il) const;
  bool ConvertLinTo3DAddr(int32_t LinAddr, int32_t& ix, int32_t& iy, int32_t& il) const;

  // ---- fills ----
  void Fill(double value);      // OnChange
  void FillDiag(double value);  // (i, i, i, i); OnChange
  // Every element of the layer in every time slot; no event.
  void FillLayer(int32_t Layer, double value);
  // Mode 0 par1; 1 uniform in [par1, par2); 2 par1 + par2 g (GRandom); by
  // column, then row; OnChange; 0.  -1 layer outside, -2 time slot outside,
  // -3 mode outside 0..2 (the later overriding).
  int32_t FillLayer(int32_t Layer, int32_t TimeSlot, int32_t Mode, double par1, double par2);
  // Adds Src ([column][row], NrOfColumns x NrOfRows) to the layer; no event.
  // -1 wrong size, -2 layer outside, -3 time slot outside (later overriding).
  int32_t AccumulateLayer(int32_t Layer, int32_t TimeSlot, const TDouble2DArray& Src);
  // By column, row, layer, time slot (time slot innermost); OnChange.
  void FillRandomUniform(double RangeLow, double RangeHigh);
  void FillRandomGauss(double Mean, double StdDev);

  // ---- search and statistics of a box ----
  void Find(int32_t LowCol, int32_t HighCol, int32_t LowRow, int32_t HighRow, int32_t LowLayer, int32_t HighLayer,
            int32_t LowTimeSlot, int32_t HighTimeSlot, double Value, int32_t& ColIx, int32_t& RowIx,
            int32_t& LayerIx, int32_t& TimeSlotIx) const;
  int32_t CountValues(int32_t LowCol, int32_t HighCol, int32_t LowRow, int32_t HighRow, int32_t LowLayer,
                      int32_t HighLayer, int32_t LowTimeSlot, int32_t HighTimeSlot, double RangeLow,
                      double RangeHigh) const;
  // Global progress for these four.  MinMax passes NaN over (+-1.7e38 when
  // the box holds no number); MeanVar as TMat3D's.
  void MinMax(int32_t LowCol, int32_t HighCol, int32_t LowRow, int32_t HighRow, int32_t LowLayer,
              int32_t HighLayer, int32_t LowTimeSlot, int32_t HighTimeSlot, double& Minimum,
              double& Maximum) const;
  void MeanVar(int32_t LowCol, int32_t HighCol, int32_t LowRow, int32_t HighRow, int32_t LowLayer,
               int32_t HighLayer, int32_t LowTimeSlot, int32_t HighTimeSlot, double& Mean, double& Variance) const;
  double Sum(int32_t LowCol, int32_t HighCol, int32_t LowRow, int32_t HighRow, int32_t LowLayer, int32_t HighLayer,
             int32_t LowTimeSlot, int32_t HighTimeSlot) const;
  double SquaredSum(int32_t LowCol, int32_t HighCol, int32_t LowRow, int32_t HighRow, int32_t LowLayer,
                    int32_t HighLayer, int32_t LowTimeSlot, int32_t HighTimeSlot) const;
  // The value of rank min(Round(n prob / 100), n - 1).  Draws 15 elements from
  // the run-time generator first (without reseeding it).
  double Percentile(double prob, int32_t LowCol, int32_t HighCol, int32_t LowRow, int32_t HighRow,
                    int32_t LowLayer, int32_t HighLayer, int32_t LowTimeSlot, int32_t HighTimeSlot) const;
  // From SampleSize elements drawn with replacement after Randomize; exact
  // when SampleSize is not positive or not below the number of elements.
  double Percentile(double prob, int32_t LowCol, int32_t HighCol, int32_t LowRow, int32_t HighRow,
                    int32_t LowLayer, int32_t HighLayer, int32_t LowTimeSlot, int32_t HighTimeSlot,
                    int32_t SampleSize) const;
  // 64 hexadecimal digits over the layers whose number is a multiple of
  // Sample (lowered to NrOfLayers div 2, raised to 1); percent progress.
  std::string CRCofData() const;
  std::string CRCofData(int32_t Sample) const;

  // ---- copies of parts ----
  void CopyLayerToMatrix(TMatrix* DestMat, int32_t LowCol, int32_t HighCol, int32_t LowRow, int32_t HighRow,
                         int32_t Layer, int32_t TimeSlot);
  int32_t CopyLayerToArray(TDouble2DArray& DestArray, int32_t LowCol, int32_t HighCol, int32_t LowRow,
                           int32_t HighRow, int32_t Layer, int32_t TimeSlot) const;
  void CopyMatrixToLayer(const TMatrix* SrcMat, int32_t SrcLowCol, int32_t SrcHighCol, int32_t SrcLowRow,
                         int32_t SrcHighRow, int32_t Layer, int32_t TimeSlot, int32_t LayLowCol, int32_t LayLowRow);
  int32_t CopyArrayToLayer(const TDouble2DArray& SrcArray, int32_t Col, int32_t Row, int32_t Layer,
                           int32_t TimeSlot);
  int32_t CopyTimeSlotToArray(TDouble3DArray& DestMat, int32_t LowCol, int32_t HighCol, int32_t LowRow,
                              int32_t HighRow, int32_t LowLay, int32_t HighLay, int32_t TimeSlot) const;
  void CopyTimeSlotToMat3D(TMat3D* DestMat, int32_t LowCol, int32_t HighCol, int32_t LowRow, int32_t HighRow,
                           int32_t LowLay, int32_t HighLay, int32_t TimeSlot);
  void CopyMat3DToTimeSlot(const TMat3D* SrcMat, int32_t SrcLowCol, int32_t SrcHighCol, int32_t SrcLowRow,
                           int32_t SrcHighRow, int32_t SrcLowLay, int32_t SrcHighLay, int32_t TimeSlot,
                           int32_t DestCol, int32_t DestRow, int32_t DestLayer);
  // Source indices 0-based; (0, 0) the whole dimension.  -1..-3 a source
  // bound outside its dimension, -4 time slot, -5..-7 destination column,
  // row, layer outside (each later test overriding).
  int32_t CopyArrayToTimeSlot(const TDouble3DArray& SrcMat, int32_t SrcLowCol, int32_t SrcHighCol,
                              int32_t SrcLowRow, int32_t SrcHighRow, int32_t SrcLowLay, int32_t SrcHighLay,
                              int32_t TimeSlot, int32_t DestCol, int32_t DestRow, int32_t DestLayer);
  // The layers of one pixel: -1 column, -2 row, -3 time slot outside.
  int32_t CopyPixelTo1DArray(TDoubleArray& Dest, int32_t Col, int32_t Row, int32_t TimeSlot) const;
  // Src to the layers FirstLayer.. of one pixel (as far as there are layers):
  // -1 column, -2 row, -3 first layer, -4 time slot outside.
  int32_t Copy1DArrayToPixel(const TDoubleArray& Src, int32_t Col, int32_t Row, int32_t FirstLayer,
                             int32_t TimeSlot);
  // The same with a vector (element 1 for the first layer; the vector is
  // resized to the layers); an absent vector: the code, nothing copied.
  int32_t CopyPixelToVector(TVector* Dest, int32_t Col, int32_t Row, int32_t TimeSlot) const;
  int32_t CopyVectorToPixel(const TVector* Src, int32_t Col, int32_t Row, int32_t FirstLayer, int32_t TimeSlot);

  // ---- layer statistics (worker pool) ----
  // DestMat (resized to the repaired columns x rows and filled with 0, both
  // firing its OnChange) gets, for every cell (c, r) of the box, the mean,
  // maximum, minimum or standard deviation (divisor n) of its n values over
  // the layers and time slots (layers outer, time slots inner).  Maximum and
  // minimum are the true extremes; a NaN is taken when it comes last.  The
  // mean and the standard deviation come from each cell's deviations from
  // its first value (scaled by its power of two), in one pass, checked, and
  // from two passes over the cell where the first value lies more than four
  // standard deviations from the mean or the sums met an infinity, a NaN or
  // an underflow: right at any offset and scale (mean to a few roundings of
  // |mean| + sd, sd to 1e-13).  A NaN or an infinity among a cell's values
  // gives it the mean NaN (or +-inf) and the standard deviation 0, as
  // without spread.
  // NThreads below 1 counts as 1, above the processor count as the processor
  // count.  One thread works on the calling thread and stores every cell
  // through SetVal (Trunc(cells / step) progress units, step = cells div 100
  // + 1); more threads take blocks of rows (contiguous in the storage), write
  // DestMat's storage and add 100 units in all, after which DestMat's
  // OnChange fires once.  The results are the same for every thread count.  Nothing for an absent DestMat;
  // EQELMatrixError "worker thread failed" when a worker fails.
  void MeanOfLayersToMatrix(TMatrix* DestMat, int32_t LowCol, int32_t HighCol, int32_t LowRow, int32_t HighRow,
                            int32_t LowLayer, int32_t HighLayer, int32_t LowTimeSlot, int32_t HighTimeSlot,
                            int32_t NThreads);
  void MaximumOfLayersToMatrix(TMatrix* DestMat, int32_t LowCol, int32_t HighCol, int32_t LowRow,
                               int32_t HighRow, int32_t LowLayer, int32_t HighLayer, int32_t LowTimeSlot,
                               int32_t HighTimeSlot, int32_t NThreads);
  void MinimumOfLayersToMatrix(TMatrix* DestMat, int32_t LowCol, int32_t HighCol, int32_t LowRow,
                               int32_t HighRow, int32_t LowLayer, int32_t HighLayer, int32_t LowTimeSlot,
                               int32_t HighTimeSlot, int32_t NThreads);
  void StdDevOfLayersToMatrix(TMatrix* DestMat, int32_t LowCol, int32_t HighCol, int32_t LowRow, int32_t HighRow,
                              int32_t LowLayer, int32_t HighLayer, int32_t LowTimeSlot, int32_t HighTimeSlot,
                              int32_t NThreads);
  // The same with one thread per logical processor.
  void MeanOfLayersToMatrix(TMatrix* DestMat, int32_t LowCol, int32_t HighCol, int32_t LowRow, int32_t HighRow,
                            int32_t LowLayer, int32_t HighLayer, int32_t LowTimeSlot, int32_t HighTimeSlot);
  void MaximumOfLayersToMatrix(TMatrix* DestMat, int32_t LowCol, int32_t HighCol, int32_t LowRow,
                               int32_t HighRow, int32_t LowLayer, int32_t HighLayer, int32_t LowTimeSlot,
                               int32_t HighTimeSlot);
  void MinimumOfLayersToMatrix(TMatrix* DestMat, int32_t LowCol, int32_t HighCol, int32_t LowRow,
                               int32_t HighRow, int32_t LowLayer, int32_t HighLayer, int32_t LowTimeSlot,
                               int32_t HighTimeSlot);
  void StdDevOfLayersToMatrix(TMatrix* DestMat, int32_t LowCol, int32_t HighCol, int32_t LowRow, int32_t HighRow,
                              int32_t LowLayer, int32_t HighLayer, int32_t LowTimeSlot, int32_t HighTimeSlot);

  // ---- binary file ----
  // The file's four counts, DataID and Format; true for a 4-D file of
  // doubles (layers and time slots > 0, Format 1).  EInOutError when the
  // file cannot be opened or is shorter than one record.
  bool ReadBinaryHeader(const std::string& FName, int32_t& NrColumns, int32_t& NrRows, int32_t& NrLayers,
                        int32_t& NrTimeSlots, std::string& DataID, int32_t& Format);
  // Hands every element of the time slots TSlotStart..TSlotEnd (cut to the
  // file's; either below 1: all) to OnReadElement (time slots counted from 1
  // at TSlotStart), with percent progress; the matrix itself is not changed.
  // -1 when TSlotStart lies beyond the file's time slots; EInOutError when
  // the file cannot be opened, a count is not positive or its data records
  // are missing (checked before the first element).
  int32_t ReadBinary(const std::string& FName, int32_t TSlotStart, int32_t TSlotEnd);
  // One layer of one time slot into the same place of the matrix: 0; -1 bad
  // time slot, -2 bad layer, -3 the file's columns or rows differ (the later
  // overriding); -4 the file cannot be opened, is damaged or lacks the
  // layer's records (the matrix is then unchanged; a lack of memory raises
  // instead).  Percent progress; no
  // event.
  int32_t ReadLayer(const std::string& FName, int32_t Layer, int32_t TSlot);
  // Writes the time slots TSlotStart..TSlotEnd (repaired; (0, 0) all) as a
  // 4-D file: 0, or -1 when the file cannot be created or written.
  int32_t SaveBinary(const std::string& FName, int32_t TSlotStart, int32_t TSlotEnd) const;
  // Reads the time slots TSlotStart..TSlotEnd of a file (cut to the file's;
  // either below 1: all) into a matrix of that size: 0; -1 the file cannot be
  // opened or read; -2 not a 4-D file of doubles; -3 damaged counts or
  // missing data records; -4 TSlotStart beyond the file's time slots.  The
  // matrix is unchanged on failure; on success DataID is taken and OnChange
  // fires.
  int32_t LoadBinary(const std::string& FName, int32_t TSlotStart, int32_t TSlotEnd);
  // The same without judging Format, layers or time slots (0 counts as 1):
  // the data are read as doubles whatever the file says they are.
  int32_t LoadBinaryNoFmtCheck(const std::string& FName, int32_t TSlotStart, int32_t TSlotEnd);
  // Appends the time slots TSlotStart..TSlotEnd (repaired) to a 4-D file of
  // the same columns, rows and layers (a missing file is created): 0; -1 the
  // file cannot be opened, created or written; -2 it is not a 4-D file of
  // doubles; -3 its other counts differ or its data records are incomplete.
  int32_t AppendToBinaryFile(const std::string& FName, int32_t TSlotStart, int32_t TSlotEnd) const;

  // ---- XML (see TMatrix for the common rules) ----
  void WriteToOpenXMLFile(TTextFile& OutFile, bool CreateHeader, std::string_view DataID) const;
  void SaveAsXMLFile(const std::string& FName, std::string_view DataID) const;
  bool ReadFromOpenXMLFile(TTextFile& InFile, std::string_view DataID);
  bool LoadFromXMLFile(const std::string& FName, std::string_view DataID);

  void Changed();

  TNotifyEvent OnChange;
  TOnPercentDoneEvent OnPercentDone;
  TOnReadMat4DElementEvent OnReadElement;

 protected:
  void AssignTo(TPersistent* Dest) const override;
  void PercDone(int32_t PercentDone);
  // Fires OnReadElement with this matrix as Sender.
  void ReadElement(TObject* Sender, int32_t ix, int32_t iy, int32_t il, int32_t it, double Value);
  // As TMatrix's, with the layer and time-slot counts and the attributes il
  // and it.
  int32_t ProcessXmlTag(TMatXmlTag xmlTag, std::string_view attr, std::string_view cont);

 private:
  bool Inside(int32_t Nx, int32_t Ny, int32_t Nz, int32_t Nt) const {
    return Nx >= 1 && Nx <= FNumX && Ny >= 1 && Ny <= FNumY && Nz >= 1 && Nz <= FNumZ && Nt >= 1 && Nt <= FNumT;
  }
  int64_t Ix(int32_t Nx, int32_t Ny, int32_t Nz, int32_t Nt) const {
    return (((int64_t{Nt} - 1) * FNumZ + (Nz - 1)) * FNumY + (Ny - 1)) * FNumX + (Nx - 1);
  }
  int64_t Count() const { return int64_t{FNumX} * FNumY * FNumZ * FNumT; }
  [[noreturn]] void RaiseNoMemory() const;
  [[noreturn]] void RaiseLayer() const;
  [[noreturn]] void RaiseTimeSlot() const;
  TMatrix::TStorage NewStorage(int64_t Nx, int64_t Ny, int64_t Nz, int64_t Nt, bool Zeroed) const;
  void Adopt(TMatrix::TStorage Data, int32_t Nx, int32_t Ny, int32_t Nz, int32_t Nt);
  bool ValidBox(int32_t& LowCol, int32_t& HighCol, int32_t& LowRow, int32_t& HighRow, int32_t& LowLayer,
                int32_t& HighLayer, int32_t& LowTimeSlot, int32_t& HighTimeSlot) const;
  enum TLayerStat : uint8_t { lsMean, lsMax, lsMin, lsStdDev };
  void LayerStatistic(TLayerStat Stat, TMatrix* DestMat, int32_t LowCol, int32_t HighCol, int32_t LowRow,
                      int32_t HighRow, int32_t LowLayer, int32_t HighLayer, int32_t LowTimeSlot,
                      int32_t HighTimeSlot, int32_t NThreads);
  int32_t LoadBinaryIntern(const std::string& FName, int32_t TSlotStart, int32_t TSlotEnd, bool FmtCheck);
  // The XML element from any input or to any line sink.
  template <class Input>
  bool ReadXml(const Input& In, std::string_view DataID);
  template <class Sink>
  void WriteXml(const Sink& Line, bool CreateHeader, std::string_view DataID) const;

  int32_t FNumX = 1, FNumY = 1, FNumZ = 1, FNumT = 1;
  std::string FDataID;
  TMatrix::TStorage FData;
  bool FirstCell = false;
  TMatXmlCounts FXmlCounts;
  int64_t FXmlLimit = INT64_MAX;
};

// ---- copies between arrays and matrices ----
// Indices into the dynamic arrays are 0-based, those of a TMatrix 1-based;
// array cells that do not exist read as 0.

// DestMat (resized to (HighCol - LowCol + 1) x (HighRow - LowRow + 1))
// receives Src[i][j][Layer] at (i - LowCol + 1, j - LowRow + 1) through its
// SetVal.  Nothing for an absent DestMat or a reversed range.
void CopyArr3DLayerToMatrix(const TDouble3DArray& Src, TMatrix* DestMat, int32_t LowCol, int32_t HighCol,
                            int32_t LowRow, int32_t HighRow, int32_t Layer);
// Dest[c - LowCol][r - LowRow] := Mat's element (c, r) (0 outside it); an
// absent Mat or a reversed range gives an empty Dest.  An area that cannot be
// held raises EQELMatrixError "not enough memory on heap" (all three).
void CopyMatrixToArray(const TMatrix* Mat, TDouble2DArray& Dest, int32_t LowCol, int32_t HighCol, int32_t LowRow,
                       int32_t HighRow);
// Dest[i - LowCol][j - LowRow] := Src[i][j][Layer]; a reversed range gives an
// empty Dest.
void CopyArr3DLayerToArr2D(const TDouble3DArray& Src, TDouble2DArray& Dest, int32_t LowCol, int32_t HighCol,
                           int32_t LowRow, int32_t HighRow, int32_t Layer);

// ---- layers of 4-D binary files ----
// One layer of one time slot of a 4-D file into Data ([column][row], sized
// to the file's columns x rows): 0; -1 bad time slot, -2 bad layer (the
// later overriding); -3 the file cannot be opened, is damaged (an empty
// layer among that) or lacks the layer's records.  Data is untouched on
// failure.  A lack of memory raises EQELMatrixError "not enough memory on
// heap" (both readers), never one of these values.
int32_t Read4DLayer(const std::string& FName, int32_t Layer, int32_t TSlot, TDouble2DArray& Data);
// Adds that layer to Data: 0; -1 bad layer, -2 bad time slot, -3 Data is
// not the file's columns x rows (every column is checked), the later
// overriding; -4 the file cannot be opened, is damaged (an empty layer
// among that) or lacks the layer's records.  Data is untouched on failure.
int32_t Read4DLayerAndAccumulate(const std::string& FName, int32_t Layer, int32_t TSlot, TDouble2DArray& Data);

}  // namespace qel
