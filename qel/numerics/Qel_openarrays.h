// Routines on the foundation's dynamic arrays (TDoubleArray .. TDouble4DArray,
// TIntArray .. TInt4DArray, TBoolArray, TBool2DArray, TSingleArray, TStrArray):
// sorting, searching, counting and distributions; flips, conversions, clones,
// comparison and extremes; copying and filling; inversion, hat matrices and
// arithmetic; dichotomization and discretization; image output, masked fills,
// row and column removal, distances, marginal vectors and the flood fill; text
// and binary array files.
//
// Conventions of every routine:
// - Indices count from 0 in every dimension.  A two-dimensional array is
//   [column][row]: its length is the number of columns, the length of an inner
//   array the number of rows.  Dimensions are numbered 1 to 4 in index order.
// - The extent of each dimension is the length of the first element of the
//   level before it (columns = length, rows = length of [0], ...).  An array is
//   empty when any of these extents is 0.
// - Arrays must be rectangular.  An array whose inner arrays differ in length
//   (a ragged array) is refused with a negative status, as documented per
//   routine (usually -2, "extents not accepted"); nothing is then changed and
//   nothing is read outside any inner array.
// - Status results: 0 success, -1 an empty array, -2 a bad index, range,
//   dimension number or extents, -3 and below per routine.  Ranges are checked,
//   never repaired; on a failure in-out and result arrays are unchanged unless a
//   routine says otherwise.  Result arrays are sized by the routine.
// - A Double becomes an Integer by clamping to -2147483648..2147483647 (NaN
//   gives 2147483647) and rounding half to even.  Integer arithmetic wraps.
// - The values carry no unit of measure; images hold colours as 0x00BBGGRR.
// - No routine raises an error of its own.  Errors of the platform reach the
//   caller: a file that cannot be written, EZeroDivide for a Jaccard or Dice
//   distance of two all-zero objects, EOverflow for a Double beyond the range
//   of Single converted to Single, EOutOfMemory "Out of memory" for storage
//   that cannot be had (InvertArray returns -2 then).
//
// Routines whose names other units use with other rules (SortArray,
// CalcHatMatrix, DistanceOfObjects, EdgeVector, RemoveRow, RemoveColumn,
// CountValues, FillRandomUniform, IsDichotomous) live in qel::openarrays.
//
// Threads: the routines keep no state and may run concurrently on distinct
// arrays; MatMul (double) and InvertArray (double) run their large steps on
// the library's worker threads (see Qel_matrix.h).  InvertArray (double) and SortAndRemoveDuplicates use the
// process-wide, unlocked progress globals, the random fills and ShuffleArray
// the process-wide run-time generator, and SaveArrayAsImg with an empty file
// name the clipboard.
#pragma once

#include <concepts>
#include <cstdint>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "qel/core/Qel_qelbase.h"

namespace qel {

// ---- array traits --------------------------------------------------------------------

template <class T>
struct TArrayShape {
  static constexpr int Rank = 0;
  using Element = T;
};
template <class T, class Alloc>
struct TArrayShape<std::vector<T, Alloc>> {
  static constexpr int Rank = TArrayShape<T>::Rank + 1;
  using Element = typename TArrayShape<T>::Element;
};
// Number of dimensions and element type of a (nested) dynamic array.
template <class A>
inline constexpr int ArrayRank = TArrayShape<std::remove_cvref_t<A>>::Rank;
template <class A>
using ArrayElement = typename TArrayShape<std::remove_cvref_t<A>>::Element;

template <class T>
using T2DArrayOf = std::vector<std::vector<T>>;
template <class T>
using T3DArrayOf = std::vector<T2DArrayOf<T>>;
template <class T>
using T4DArrayOf = std::vector<T3DArrayOf<T>>;

// The numeric element types: Double and Integer.
template <class T>
concept ArrayNumber = std::same_as<T, double> || std::same_as<T, int32_t>;
// Double or Integer arrays of 1 to 4 dimensions, and of a range of dimensions.
template <class A>
concept NumArray = ArrayNumber<ArrayElement<A>> && ArrayRank<A> >= 1 && ArrayRank<A> <= 4;
template <class A, int Lo, int Hi>
concept NumArrayOfRank = NumArray<A> && ArrayRank<A> >= Lo && ArrayRank<A> <= Hi;
// NumArray, or Boolean arrays of one or two dimensions.
template <class A>
concept FillableArray = NumArray<A> || (std::same_as<ArrayElement<A>, bool> && ArrayRank<A> <= 2);
// The pairs of element types that the copies convert between: the same type
// (Double, Integer; Boolean up to two dimensions), Double <-> Integer, and for
// one dimension Single <-> Double.
template <class S, class D>
concept ArrayConversion =
    ArrayRank<S> == ArrayRank<D> && ArrayRank<S> >= 1 && ArrayRank<S> <= 4 &&
    ((ArrayNumber<ArrayElement<S>> && ArrayNumber<ArrayElement<D>>) ||
     (std::same_as<ArrayElement<S>, bool> && std::same_as<ArrayElement<D>, bool> && ArrayRank<S> <= 2) ||
     (ArrayRank<S> == 1 && ((std::same_as<ArrayElement<S>, float> && std::same_as<ArrayElement<D>, double>) ||
                            (std::same_as<ArrayElement<S>, double> && std::same_as<ArrayElement<D>, float>))));

// =====================================================================================
// Images, masks and geometry
// =====================================================================================

// Writes the colour array as an image in which every element is a square of
// Magnification x Magnification pixels (element [x][y] at the block in column
// x, row y; row 0 at the top).  The lower-cased extension of FileName (".bmp",
// ".png", ".jpg") selects the format; an empty FileName puts the image on the
// clipboard.  0 success; -1 an extension other than these three, or none on a
// non-empty name (".jpeg" included); -2 Magnification outside 1..10, or a
// magnified width or height beyond the Integer range (-1 wins); -3 the array
// is empty or ragged.  Nothing is written on a failure.  File errors and a
// bitmap too large for memory (EOutOfMemory) are raised.
int32_t SaveArrayAsImg(const std::string& FileName, const TInt2DArray& Arr, int32_t Magnification);

// Sets every element whose mask element is false to Value.  Double: a mask
// without columns fills everything; 0; -2 the array is empty; -1 the mask's
// extents differ from the array's (or either is ragged).  Integer: the same,
// except that a mask without columns gives -2.
int32_t FillArrayMasked(TDouble2DArray& Arr, double Value, const TBool2DArray& Mask);
int32_t FillArrayMasked(TInt2DArray& Arr, int32_t Value, const TBool2DArray& Mask);

namespace openarrays {

// Removes row Row from every column (RemoveRow) or column Col (RemoveColumn).
// False, with nothing changed, for an index outside the array or a ragged
// array.  Removing the only row leaves the columns without rows; removing the
// only column leaves no columns.
template <class A>
  requires NumArrayOfRank<A, 2, 2>
bool RemoveRow(A& Arr, int32_t Row);
template <class A>
  requires NumArrayOfRank<A, 2, 2>
bool RemoveColumn(A& Arr, int32_t Col);

// Distance (or similarity) of the objects (rows) Obj1 and Obj2 over the
// variables (columns) FirstVar..LastVar: dmJaccard Sxy / (Sxx + Syy - Sxy),
// dmManhattan sum |x - y|, dmEuclid sqrt(sum (x - y)^2), dmEuclidSqr
// sum (x - y)^2, dmDice 2 Sxy / (Sxx + Syy).  Distance is 0 first and stays 0
// on a failure.  0; -1 dmUserDef (or no known mode); -2 an object index
// outside the rows (or a ragged array); -3 a variable index outside the
// columns; -4 LastVar < FirstVar; a later code replaces an earlier one.
// Jaccard and Dice of two objects that are 0 on every variable raise
// EZeroDivide "Floating point division by zero".  Right at any scale: only a
// distance beyond the doubles is inf (or 0); a NaN gives NaN.
int32_t DistanceOfObjects(const TDouble2DArray& Data, TDistMode Mode, int32_t Obj1, int32_t Obj2, int32_t FirstVar,
                          int32_t LastVar, double& Distance);

// One value per column (orHoriz) or per row (orVert): the minimum (starting
// from uc_MaxDouble), the maximum (from -uc_MaxDouble), the sum or the mean of
// that column or row.  0; -1 the array is empty; -2 ragged.  Result is left
// alone on a failure.
template <class A>
  requires NumArrayOfRank<A, 2, 2>
int32_t EdgeVector(const A& Arr, TOrientation Orient, TEdgeOp EdgeOp, TDoubleArray& Result);

}  // namespace openarrays

// Fills the 4-connected region of elements around the seed [SeedCol][SeedRow]
// that equal the seed value (Integer) or lie within seed value +-|Tolerance|
// (Double) with NewValue.  Returns the number of elements filled (at least 1)
// and their bounding box in the four out values; -1 the seed lies outside the
// array; -2 NewValue belongs to the region itself (equal, or within the band;
// also a band that is no interval because the seed value or the tolerance is
// NaN); -3 a ragged array.  On a failure nothing is written, the out values
// neither.  Keeps its own queue of pending runs: any region size is safe.
int32_t FloodFillArray(int32_t SeedCol, int32_t SeedRow, int32_t NewValue, TInt2DArray& Arr, int32_t& MaxRow,
                       int32_t& MinRow, int32_t& MinCol, int32_t& MaxCol);
int32_t FloodFillArray(int32_t SeedCol, int32_t SeedRow, double Tolerance, double NewValue, TDouble2DArray& Arr,
                       int32_t& MaxRow, int32_t& MinRow, int32_t& MinCol, int32_t& MaxCol);

// =====================================================================================
// Sorting, searching, counting and distributions
// =====================================================================================

namespace openarrays {

// Sorts Data by the library's comb sort (gap starting from n - 1) and sets
// Perm[k] to the 1-based position the element at k held before.  Equal
// elements and comparisons with NaN never exchange.  0; -1 fewer than two
// elements (Perm is still set to 1..n).
int32_t SortArray(bool Ascending, TDoubleArray& Data, TIntArray& Perm);
int32_t SortArray(bool Ascending, TIntArray& Data, TIntArray& Perm);

}  // namespace openarrays

// Sorts Data (through math1::SortArray, which reports progress) and keeps one
// element of every run of equal values.  Returns the number of elements
// removed; -1 fewer than two elements.
int32_t SortAndRemoveDuplicates(TIntArray& Data, bool Ascending);

// Random cyclic permutation (every element leaves its place) drawn from the
// run-time generator.  0; -1 fewer than two elements.
int32_t ShuffleArray(TIntArray& Data);
int32_t ShuffleArray(TDoubleArray& Data);

// The value of rank Round(m * Percentage / 100) (at most m - 1) among the m
// values; Percentage is limited to 0..100 (NaN as 0).  No interpolation.  The
// box form limits its indices to the array and gives 0 for a reversed box.
// 0 for an empty or ragged array.
double PercentileArray(double Percentage, const TDoubleArray& Data);
double PercentileArray(double Percentage, const TDouble2DArray& Data, int32_t LowCol, int32_t LowRow,
                       int32_t HighCol, int32_t HighRow);

// Frequency distribution of Data[Low..High] (all when every index is 0) in
// bins of width BinWidth from LowBound: Round(|HighBound - LowBound| /
// BinWidth) + 1 bins (at most 1000).  Values below LowBound count in Below,
// values from HighBound + BinWidth on, values whose bin lies beyond the last,
// and NaN in Above; MaxBinCount is the largest bin count.  0; -1 an index
// outside the data (or ragged data); -2 High < Low; -3 HighBound not above
// LowBound; -4 BinWidth not above 0; -6 (masked form) the mask's extents
// differ from the data's; -5 more than 1000 bins.  The masked form counts the
// elements whose mask element is false.  Nothing is written on a failure.
int32_t FrequDistOfArray(const TDoubleArray& Data, int32_t Low, int32_t High, double LowBound, double HighBound,
                         double BinWidth, TIntArray& Bins, int32_t& Below, int32_t& Above, int32_t& MaxBinCount);
int32_t FrequDistOfArray(const TDouble2DArray& Data, int32_t LowCol, int32_t LowRow, int32_t HighCol,
                         int32_t HighRow, double LowBound, double HighBound, double BinWidth, TIntArray& Bins,
                         int32_t& Below, int32_t& Above, int32_t& MaxBinCount);
int32_t FrequDistOfArray(const TDouble2DArray& Data, const TBool2DArray& Mask, int32_t LowCol, int32_t LowRow,
                         int32_t HighCol, int32_t HighRow, double LowBound, double HighBound, double BinWidth,
                         TIntArray& Bins, int32_t& Below, int32_t& Above, int32_t& MaxBinCount);

// Index of the first element equal to Value; -1 empty; -2 not found.  The text
// form compares in ASCII lower case with IgnoreCase and finds Text inside an
// element with Partial (an empty Text then never matches).
int32_t FindInArray(int32_t Value, const TIntArray& Data);
int32_t FindInArray(const std::string& Text, const TStrArray& Data, bool IgnoreCase, bool Partial);

// Binary search in data sorted in the stated direction: the index of an
// element equal to Value, else of the nearer of the two elements around it
// (the later one at equal distance).  -1 empty; -2 Value outside the data's
// range (or NaN).
int32_t FindInSortedArray(double Value, const TDoubleArray& Data, bool Ascending);

namespace openarrays {

// Number of elements of the box (a low and a high index for each dimension,
// in index order) whose value v satisfies LowVal <= v <= HighVal.  -1 empty;
// -2 a bad index range, HighVal < LowVal, or a ragged array.  For four
// dimensions only the first three levels decide emptiness; an empty fourth
// level makes every fourth index bad (-2).
template <ArrayNumber T>
int32_t CountValues(const std::vector<T>& Data, int32_t Low, int32_t High, std::type_identity_t<T> LowVal,
                    std::type_identity_t<T> HighVal);
template <ArrayNumber T>
int32_t CountValues(const T2DArrayOf<T>& Data, int32_t LowCol, int32_t HighCol, int32_t LowRow, int32_t HighRow,
                    std::type_identity_t<T> LowVal, std::type_identity_t<T> HighVal);
template <ArrayNumber T>
int32_t CountValues(const T3DArrayOf<T>& Data, int32_t Low1, int32_t High1, int32_t Low2, int32_t High2,
                    int32_t Low3, int32_t High3, std::type_identity_t<T> LowVal, std::type_identity_t<T> HighVal);
template <ArrayNumber T>
int32_t CountValues(const T4DArrayOf<T>& Data, int32_t Low1, int32_t High1, int32_t Low2, int32_t High2,
                    int32_t Low3, int32_t High3, int32_t Low4, int32_t High4, std::type_identity_t<T> LowVal,
                    std::type_identity_t<T> HighVal);

}  // namespace openarrays

// =====================================================================================
// Flips, conversions, clones, comparison and extremes
// =====================================================================================

// Reverses the order along dimension Dim (1 .. the array's dimension).
// 0; -1 empty; -2 a bad Dim or a ragged array.
template <NumArray A>
int32_t FlipDimArray(A& Arr, int32_t Dim);

// Absolute values; Integer -2147483648 stays (wrap-around).  0; -1 empty;
// -2 ragged.
template <NumArray A>
int32_t AbsValArray(A& Arr);

// Result := TrueValue where the Boolean element is true, FalseValue elsewhere.
// 0; -1 empty; -2 ragged.
template <ArrayNumber T>
int32_t BoolToNumArray(const TBoolArray& Source, std::type_identity_t<T> FalseValue, std::type_identity_t<T> TrueValue,
                       std::vector<T>& Result);
template <ArrayNumber T>
int32_t BoolToNumArray(const TBool2DArray& Source, std::type_identity_t<T> FalseValue,
                       std::type_identity_t<T> TrueValue, T2DArrayOf<T>& Result);

// Copy with conversion of the element type (Double -> Integer clamped and
// rounded half to even; Double -> Single rounded, raising EOverflow for a
// finite value beyond Single, after the elements before it have been
// converted).  The reversed form puts element n - 1 - i at i.  0; -1 empty;
// -2 ragged.
template <class S, class D>
  requires ArrayConversion<S, D>
int32_t CloneArray(const S& Source, D& Copy);
template <class S, class D>
  requires ArrayConversion<S, D> && (ArrayRank<S> == 1)
int32_t CloneAndReverseArray(const S& Source, D& Copy);

// True when both arrays have the same shape and equal elements.
template <class A>
  requires NumArray<A> && std::same_as<ArrayElement<A>, int32_t>
bool EqualArrays(const A& First, const A& Second);

// The largest (smallest) value, scanning with the first index outermost; among
// equal extremes the first in that order.  An empty or ragged array gives the
// sentinel -2147483648 / -uc_MaxDouble (MaxArray) or 2147483647 / uc_MaxDouble
// (MinArray), and the position is then not written.
template <NumArray A>
ArrayElement<A> MaxArray(const A& Arr);
template <NumArray A>
ArrayElement<A> MinArray(const A& Arr);
int32_t MaxArray(const TIntArray& Arr, int32_t& Ix);
int32_t MaxArray(const TInt2DArray& Arr, int32_t& Col, int32_t& Row);
int32_t MinArray(const TIntArray& Arr, int32_t& Ix);
int32_t MinArray(const TInt2DArray& Arr, int32_t& Col, int32_t& Row);

// Both extremes.  The outputs are first set to the start values (smallest
// 2147483647 / uc_MaxDouble / uc_MaxSingle, largest their negatives, positions
// 0).  0; -1 empty; -2 ragged, or (range forms) an index outside the array.
// A range whose high index lies below its low index holds nothing: 0 with the
// start values.  Otherwise the extremes of the range and the positions of
// their first occurrence.
template <NumArray A>
int32_t MinMaxArray(const A& Arr, ArrayElement<A>& Smallest, ArrayElement<A>& Largest);
int32_t MinMaxArray(const TSingleArray& Arr, double& Smallest, double& Largest);
int32_t MinMaxArray(std::span<const double> Arr, double& Smallest, double& Largest);
int32_t MinMaxArray(std::span<const int32_t> Arr, int32_t& Smallest, int32_t& Largest);
template <ArrayNumber T>
int32_t MinMaxArray(const std::vector<T>& Arr, int32_t Low, int32_t High, T& Smallest, T& Largest,
                    int32_t& SmallestIx, int32_t& LargestIx);
template <ArrayNumber T>
int32_t MinMaxArray(const T2DArrayOf<T>& Arr, int32_t LowCol, int32_t LowRow, int32_t HighCol, int32_t HighRow,
                    T& Smallest, T& Largest, int32_t& SmallestCol, int32_t& SmallestRow, int32_t& LargestCol,
                    int32_t& LargestRow);

// =====================================================================================
// Copying and filling
// =====================================================================================

// Copies the whole source (or the box Low..High of it) into Dest so that
// source index i lands at Pos + i (Pos + i - Low).  Dest keeps its extents.
// 0; -1 source or destination empty; -2 a position outside Dest, a block that
// does not fit, a bad box, or a ragged array.
template <class T>
  requires ArrayNumber<T> || std::same_as<T, bool>
int32_t CopyArray(const std::vector<T>& Source, int32_t Pos, std::vector<T>& Dest);
template <class T>
  requires ArrayNumber<T> || std::same_as<T, bool>
int32_t CopyArray(const T2DArrayOf<T>& Source, int32_t PosCol, int32_t PosRow, T2DArrayOf<T>& Dest);
template <ArrayNumber T>
int32_t CopyArray(const T3DArrayOf<T>& Source, int32_t Pos1, int32_t Pos2, int32_t Pos3, T3DArrayOf<T>& Dest);
template <ArrayNumber T>
int32_t CopyArray(const T4DArrayOf<T>& Source, int32_t Pos1, int32_t Pos2, int32_t Pos3, int32_t Pos4,
                  T4DArrayOf<T>& Dest);
template <ArrayNumber T>
int32_t CopyArray(const std::vector<T>& Source, int32_t Low, int32_t High, int32_t Pos, std::vector<T>& Dest);
template <ArrayNumber T>
int32_t CopyArray(const T2DArrayOf<T>& Source, int32_t LowCol, int32_t LowRow, int32_t HighCol, int32_t HighRow,
                  int32_t PosCol, int32_t PosRow, T2DArrayOf<T>& Dest);
template <ArrayNumber T>
int32_t CopyArray(const T3DArrayOf<T>& Source, int32_t Low1, int32_t Low2, int32_t Low3, int32_t High1,
                  int32_t High2, int32_t High3, int32_t Pos1, int32_t Pos2, int32_t Pos3, T3DArrayOf<T>& Dest);
template <ArrayNumber T>
int32_t CopyArray(const T4DArrayOf<T>& Source, int32_t Low1, int32_t Low2, int32_t Low3, int32_t Low4,
                  int32_t High1, int32_t High2, int32_t High3, int32_t High4, int32_t Pos1, int32_t Pos2,
                  int32_t Pos3, int32_t Pos4, T4DArrayOf<T>& Dest);

// Result := Source[Col][FirstRow..LastRow] (CopyArrayColumn) or
// Source[FirstCol..LastCol][Row] (CopyArrayRow).  0; -1 no columns or no rows;
// -2 a bad range (or a ragged source); -3 Col (Row) outside the array; -2
// wins over -3.
template <class T>
  requires ArrayNumber<T> || std::same_as<T, bool>
int32_t CopyArrayColumn(const T2DArrayOf<T>& Source, int32_t Col, int32_t FirstRow, int32_t LastRow,
                        std::vector<T>& Result);
template <class T>
  requires ArrayNumber<T> || std::same_as<T, bool>
int32_t CopyArrayRow(const T2DArrayOf<T>& Source, int32_t Row, int32_t FirstCol, int32_t LastCol,
                     std::vector<T>& Result);

// Source[First..Last] (everything when both are 0) into consecutive rows of
// column Col from StartRow on, or consecutive columns of row Row from
// StartCol on; what would pass the end of the column (row) is left out.
// 0 (also when nothing was copied, as for First > Last); -1 First or Last
// outside the source; -2 the position lies outside Dest, Dest is empty or
// ragged (-2 wins).
template <class T>
  requires ArrayNumber<T> || std::same_as<T, bool>
int32_t CopyVectorToArrayColumn(const std::vector<T>& Source, int32_t First, int32_t Last, int32_t Col,
                                int32_t StartRow, T2DArrayOf<T>& Dest);
template <class T>
  requires ArrayNumber<T> || std::same_as<T, bool>
int32_t CopyVectorToArrayRow(const std::vector<T>& Source, int32_t First, int32_t Last, int32_t StartCol,
                             int32_t Row, T2DArrayOf<T>& Dest);

// Number of true elements; -1 empty; -2 ragged.
int32_t CountTrueCellsOfArray(const TBool2DArray& Arr);
int32_t CountTrueCellsOfArray(const TBoolArray& Arr);

// Every element := Value.  0; -1 empty; -2 ragged.
template <FillableArray A>
int32_t FillArray(A& Arr, ArrayElement<A> Value);
// Every element of the box Low..High := Value.  0; -1 empty; -2 a bad box or
// a ragged array.
template <ArrayNumber T>
int32_t FillArray(std::vector<T>& Arr, std::type_identity_t<T> Value, int32_t Low, int32_t High);
template <ArrayNumber T>
int32_t FillArray(T2DArrayOf<T>& Arr, std::type_identity_t<T> Value, int32_t LowCol, int32_t LowRow,
                  int32_t HighCol, int32_t HighRow);
template <ArrayNumber T>
int32_t FillArray(T3DArrayOf<T>& Arr, std::type_identity_t<T> Value, int32_t Low1, int32_t Low2, int32_t Low3,
                  int32_t High1, int32_t High2, int32_t High3);
template <ArrayNumber T>
int32_t FillArray(T4DArrayOf<T>& Arr, std::type_identity_t<T> Value, int32_t Low1, int32_t Low2, int32_t Low3,
                  int32_t Low4, int32_t High1, int32_t High2, int32_t High3, int32_t High4);

// Running numbers: [i] := i; [c][r] := c * rows + r; [i][j][k] := i + C * (j +
// R * k).  0; -1 empty; -2 ragged.
template <class A>
  requires NumArrayOfRank<A, 1, 3>
int32_t FillArrayRix(A& Arr);

// Value on the main diagonal (all indices equal), 0 elsewhere.  0; -1 empty;
// -2 extents not all equal, or ragged.
template <class A>
  requires NumArrayOfRank<A, 2, 4>
int32_t FillDiagArray(A& Arr, ArrayElement<A> Value);

// Random fills.  Every call first reseeds the run-time generator from the
// clock (Randomize), then checks.  Normal: RandG(Mean, StdDev); -2 StdDev
// negative or NaN.  Uniform: Double (High - Low) * Random() + Low in
// [Low, High); Integer Floor(Low + (High - Low) * Random()), from Low to
// High - 1 (Low when equal); -2 High < Low (or NaN).  -1 empty; -2 ragged.
template <class A>
  requires NumArray<A> && std::same_as<ArrayElement<A>, double>
int32_t FillRandomNormal(A& Arr, double Mean, double StdDev);
namespace openarrays {
template <NumArray A>
int32_t FillRandomUniform(A& Arr, ArrayElement<A> Low, ArrayElement<A> High);
}  // namespace openarrays

// =====================================================================================
// Inversion and arithmetic
// =====================================================================================

// Boolean forms: every element negated; 0; -1 empty; -2 ragged.
int32_t InvertArray(TBoolArray& Arr);
int32_t InvertArray(TBool2DArray& Arr);
// Replaces the square array by its inverse (TMatrix::Invert's: Crout's
// implicit scaling and partial pivoting, rows and columns far from 1
// equilibrated by powers of two first; either reading of [column][row]
// gives the inverse).  Reports 2n progress units and stops when AbortMathProc
// is set.  0; -1 not square, empty or ragged; -2 a fault during the work (an
// element or a result that is not a finite number, an allocation failure, an
// exception from MathFeedBackProc); -3 singular (a zero row, a pivot below
// 1e-100) or aborted.  On every failure the array keeps its values.
int32_t InvertArray(TDouble2DArray& Arr);

// From centred sums (each run along the last index in two passes scaled by
// its power of two, the runs merged): right at any offset and scale, the mean
// to a few roundings of |mean| + sd, the sd and variance to 1e-13 relative
// (a variance beyond the doubles is inf or 0); a NaN among the values gives
// NaN.
// Mean (MeanArray) and sample standard deviation (StdDevArray, divisor n - 1,
// 0 for one element) of the box Low..High (one low, then one high index per
// dimension).  The output is 0 first.  0; -1 empty; -2 a bad box or a ragged
// array.  MeanVarArray gives the mean and the sample variance.
template <ArrayNumber T>
int32_t MeanArray(const std::vector<T>& Arr, int32_t Low, int32_t High, double& Mean);
template <ArrayNumber T>
int32_t MeanArray(const T2DArrayOf<T>& Arr, int32_t LowCol, int32_t LowRow, int32_t HighCol, int32_t HighRow,
                  double& Mean);
template <ArrayNumber T>
int32_t MeanArray(const T3DArrayOf<T>& Arr, int32_t Low1, int32_t Low2, int32_t Low3, int32_t High1, int32_t High2,
                  int32_t High3, double& Mean);
template <ArrayNumber T>
int32_t MeanArray(const T4DArrayOf<T>& Arr, int32_t Low1, int32_t Low2, int32_t Low3, int32_t Low4, int32_t High1,
                  int32_t High2, int32_t High3, int32_t High4, double& Mean);
template <ArrayNumber T>
int32_t StdDevArray(const std::vector<T>& Arr, int32_t Low, int32_t High, double& StdDev);
template <ArrayNumber T>
int32_t StdDevArray(const T2DArrayOf<T>& Arr, int32_t LowCol, int32_t LowRow, int32_t HighCol, int32_t HighRow,
                    double& StdDev);
template <ArrayNumber T>
int32_t StdDevArray(const T3DArrayOf<T>& Arr, int32_t Low1, int32_t Low2, int32_t Low3, int32_t High1,
                    int32_t High2, int32_t High3, double& StdDev);
template <ArrayNumber T>
int32_t StdDevArray(const T4DArrayOf<T>& Arr, int32_t Low1, int32_t Low2, int32_t Low3, int32_t Low4,
                    int32_t High1, int32_t High2, int32_t High3, int32_t High4, double& StdDev);
template <ArrayNumber T>
int32_t MeanVarArray(const std::vector<T>& Arr, int32_t Low, int32_t High, double& Mean, double& Variance);
template <ArrayNumber T>
int32_t MeanVarArray(const T2DArrayOf<T>& Arr, int32_t LowCol, int32_t LowRow, int32_t HighCol, int32_t HighRow,
                     double& Mean, double& Variance);

// Element-wise First + Second, First - Second, First * Second into Result
// (sized to First).  0; -1 either source empty; -2 extents differ (or a
// ragged source); Result is untouched on a failure and may be a source.
template <NumArray A>
int32_t AddArrays(const A& First, const A& Second, A& Result);
template <NumArray A>
int32_t SubtractArrays(const A& First, const A& Second, A& Result);
template <class A>
  requires NumArrayOfRank<A, 1, 2>
int32_t MultiplyArraysElemw(const A& First, const A& Second, A& Result);
// Accum := Accum + Factor * Other.  0; -1 either empty; -2 extents differ.
template <NumArray A>
int32_t AccumulateArray(A& Accum, const A& Other, ArrayElement<A> Factor);

// Factor * element into Result, or in place; Addend + element into Result
// (AddScalarToArray) or in place (IncArray).  0; -1 empty; -2 ragged.
template <NumArray A>
int32_t MultiplyArrayByScalar(const A& Source, ArrayElement<A> Factor, A& Result);
template <NumArray A>
int32_t MultiplyArrayByScalar(A& Arr, ArrayElement<A> Factor);
template <NumArray A>
int32_t AddScalarToArray(const A& Source, ArrayElement<A> Addend, A& Result);
template <NumArray A>
int32_t IncArray(A& Arr, ArrayElement<A> Addend);

// Matrix product in the matrix view (element [c][r] is row r, column c):
// Result := First * Second, with as many rows as First and as many columns as
// Second.  The one-dimensional form is the outer product of the column First
// and the row Second: Result[c][r] = First[r] * Second[c].  0; -1 either
// empty; -2 First's columns differ from Second's rows (or a ragged source).
int32_t MultiplyArrays(const TDouble2DArray& First, const TDouble2DArray& Second, TDouble2DArray& Result);
int32_t MultiplyArrays(const TDoubleArray& First, const TDoubleArray& Second, TDouble2DArray& Result);
int32_t MultiplyArrays(const TInt2DArray& First, const TInt2DArray& Second, TInt2DArray& Result);
int32_t MultiplyArrays(const TIntArray& First, const TIntArray& Second, TInt2DArray& Result);

// Cross product of two three-element vectors; 0; -1 either empty; -2 not both
// of length 3.  Dot product (Result 0 first); 0; -1 either empty; -2 lengths
// differ.
template <ArrayNumber T>
int32_t VectorCrossProduct(const std::vector<T>& First, const std::vector<T>& Second, std::vector<T>& Result);
template <ArrayNumber T>
int32_t VectorDotProduct(const std::vector<T>& First, const std::vector<T>& Second, T& Result);

// Sum over i of (First[i] - Second[i])^2, without overflow or underflow on
// the way (to n eps / 2; inf or 0 only beyond the doubles); -1.0 either
// empty; -2.0 lengths differ.  The column form compares Vec with column Col of Arr: -1.0 Vec
// empty or Arr without columns; -2.0 Vec's length differs from the rows (or
// Arr is ragged); -3.0 Col outside the columns.
double SumOfSquaredDiffs(const TDoubleArray& First, const TDoubleArray& Second);
double SumOfSquaredDiffs(const TDoubleArray& Vec, const TDouble2DArray& Arr, int32_t Col);

// Sum of the diagonal ([i][i]); Trace is 0 first.  0; -1 empty; -2 not square
// (or ragged).  Integer sums wrap.
int32_t TraceOfArray(const TDouble2DArray& Arr, double& Trace);
int32_t TraceOfArray(const TInt2DArray& Arr, int32_t& Trace);

// Swaps rows and columns in place.  0; -1 empty; -2 ragged.
template <class A>
  requires(ArrayRank<A> == 2 &&
           (ArrayNumber<ArrayElement<A>> || std::same_as<ArrayElement<A>, bool>))
int32_t TransposeArray(A& Arr);

namespace openarrays {

// Hat matrix H = X (X^T X)^-1 X^T of the data matrix X (objects are rows,
// variables columns); H has one row and one column per object.  0; -1 X is
// empty; -2 X is ragged or the inversion failed with a fault; -3 X^T X is
// singular or the inversion was aborted.  H is untouched on a failure.
int32_t CalcHatMatrix(const TDouble2DArray& X, TDouble2DArray& H);

}  // namespace openarrays

// =====================================================================================
// Dichotomization and discretization
// =====================================================================================

namespace openarrays {

// True when Data has at least two elements and exactly two distinct values,
// which then come out in ascending order.  Otherwise false with 0 and 0 (fewer
// than two elements), the single value twice (all equal), or element 0 and
// the first element that differs from it, in ascending order (a third value
// occurs).
template <ArrayNumber T>
bool IsDichotomous(const std::vector<T>& Data, T& Value1, T& Value2);

}  // namespace openarrays

// Mask := element > Threshold, or Low <= element <= High (bounds exchanged
// when reversed); a NaN element gives true.  0; -1 empty; -2 ragged; the mask
// is untouched on a failure.
template <ArrayNumber T>
int32_t DichotomizeArray(const T2DArrayOf<T>& Source, std::type_identity_t<T> Threshold, TBool2DArray& Mask);
template <ArrayNumber T>
int32_t DichotomizeArray(const T2DArrayOf<T>& Source, std::type_identity_t<T> Low, std::type_identity_t<T> High,
                         TBool2DArray& Mask);

// Replaces every element by one of Levels values LowValue + k * (HighValue -
// LowValue) / (Levels - 1): k = 0 at or below LowThreshold (and for NaN),
// Levels - 1 at or above HighThreshold, and between them Floor((x -
// LowThreshold) / w) + 1 with w = (HighThreshold - LowThreshold) / (Levels -
// 2).  0 (also for an empty array); -1 fewer than 3 levels; -2 HighThreshold
// not above LowThreshold (or their distance not a finite number; -2 wins);
// -3 a ragged array.
int32_t DiscretizeArray(TDouble2DArray& Arr, int32_t Levels, double LowThreshold, double HighThreshold,
                        double LowValue, double HighValue);

// =====================================================================================
// Array files
// =====================================================================================

// Text file: the text Comment (line ends made blanks), the extents, then the
// values: one line per row (columns across) for two dimensions, blocks of
// rows for every layer (and time slot) separated by empty lines, with a
// heading "layer k" ("layer k slot t") before each block when LayerHeadings is
// set; numbers in the shortest form that reads back exactly.  0; -1 empty;
// -2 ragged.  File errors are raised.
template <NumArray A>
int32_t StoreArray(const std::string& FileName, const A& Arr, const std::string& Comment);
template <class A>
  requires NumArrayOfRank<A, 3, 4>
int32_t StoreArray(const std::string& FileName, const A& Arr, bool LayerHeadings, const std::string& Comment);
// Reads such a file into Arr (sized to the file) and its comment.  0; -1 the
// file cannot be read; -2 no valid header, another number of dimensions, or
// more values announced than the file can hold; -3 a value that is missing or
// cannot be read.  Arr and Comment change only on success.
template <class A>
  requires NumArrayOfRank<A, 1, 3>
int32_t LoadArray(const std::string& FileName, A& Arr, std::string& Comment);

// The binary matrix file: a 4096-byte header record (columns, rows, layers or
// 0, time slots or 0, the length-prefixed DataID of at most 255 bytes, the
// format 1 = doubles or 2 = integers), then the elements column index
// fastest, then row, layer and time slot, 512 doubles or 1024 integers per
// 4096-byte record.  0; -1 empty; -2 ragged.  File errors are raised.
template <class A>
  requires std::same_as<A, TInt2DArray> || std::same_as<A, TDouble2DArray> || std::same_as<A, TDouble3DArray> ||
           std::same_as<A, TDouble4DArray>
int32_t SaveBinaryArray(const std::string& FileName, const A& Arr, const std::string& DataID);
// Reads such a file.  With AdjustSize Arr takes the file's extents, otherwise
// it must already have them.  0; -1 the file cannot be read or is shorter than
// a header; -2 the header does not describe an array of this type (counts,
// dimensions, format); -3 the extents differ from Arr's (without
// AdjustSize); -4 the file holds fewer elements than its header announces.
// Arr and DataID change only on success.
template <class A>
  requires std::same_as<A, TInt2DArray> || std::same_as<A, TDouble2DArray> || std::same_as<A, TDouble3DArray> ||
           std::same_as<A, TDouble4DArray>
int32_t LoadBinaryArray(const std::string& FileName, A& Arr, std::string& DataID, bool AdjustSize);
// The header alone: 0; -1 the file cannot be read or is shorter than a
// header; -2 negative counts or an unknown format.  The outputs change only
// on success.
int32_t ReadBinaryArrayHeader(const std::string& FileName, int32_t& NrColumns, int32_t& NrRows, int32_t& NrLayers,
                              int32_t& NrTimeSlots, std::string& DataID, int32_t& Format);

}  // namespace qel
