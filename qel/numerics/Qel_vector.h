// Vectors of the numerical core: TVector holds Double elements, TIntVector
// 32-bit integers.  Both are 1-based components with a flag telling whether
// any value was stored, OnChange after every change of their contents and
// OnSortExchange for every exchange while they sort; they offer arithmetic,
// statistics, searches, sorting, histograms, a checksum text and three file
// formats (a binary stream record, the ASC data file and a plain text file).
//
// Storage is one contiguous buffer: element k (1-based) is Data()[k - 1].
// NrOfElem is always at least 1.  Element numbers outside 1..NrOfElem read 0
// and are not written; ranges (LowElem, HighElem) are repaired by
// MakeValidElemRange unless a method says otherwise, so they never fail.
//
// Units: none of their own; Integrate takes the element numbers as abscissae.
// Failures: EQELVectorError with the component message (Component "<Name>":
// <reason>) for allocation failures, vectors of different lengths and invalid
// arguments of the means; the vector keeps its state then.  The file and
// stream readers report by their result and never leave a half-read header
// behind: counts read from a file are checked against what the file holds
// before anything is allocated.  Integer arithmetic (sums, products, absolute
// values) wraps around in 32 bits.  NaN elements never stall a sort or search.
//
// Statistics: means, variances, standard deviations, skewness, kurtosis and
// Pearson's r come from centred sums (two passes over the values, each
// variable scaled by its own power of two), so an offset (readings around
// 1e8 that vary in the last digits) or a scale (times 2^600 or 2^-600) costs
// nothing.  Measured against exact moments: the mean to a few roundings of
// |mean| + sd (of integers: their exact sum divided and rounded once, the
// correctly rounded mean), the variance
// and sd to 1e-13 relative, skewness, kurtosis and r to 1e-12; a variance
// beyond the doubles is inf or 0, while the sd Standardize reports is right
// at any scale.  A NaN or an infinity among the values gives NaN, except
// where a failure value is stated.
//
// Owners: every constructor's AOwner may be nullptr; an owner deletes what it
// owns, an object without one is the caller's to delete.
// Threads: one owner at a time; events run on the thread that changes the
// vector.  ShuffleElems reseeds the process-wide run-time generator.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "qel/core/Qel_qelbase.h"
#include "qel/platform/Streams.h"

namespace qel {

enum TIntegMethod : uint8_t { imSimple, imTrapezoidal, imSimpson };

// What TVector and TIntVector share; T is double or int32_t.
template <typename T>
class TNumVector : public TComponent {
 public:
  using TElem = T;

  // Frees the storage with the thread's cancellation held off.
  ~TNumVector() override;

  // ---- size, access and events ----------------------------------------------------

  int32_t NrOfElem() const { return static_cast<int32_t>(FVec.size()); }
  // Resizes when NE > 0 and differs from the count.
  void SetNrOfElem(int32_t NE) {
    if (NE > 0 && NE != NrOfElem()) Resize(NE);
  }
  // NE = NrOfElem: true, nothing happens.  NE <= 0: false, nothing happens.
  // Otherwise existing values stay, new ones are 0, OnChange fires: true.
  // EQELVectorError "not enough memory" when the storage cannot grow.
  bool Resize(int32_t NE);

  T GetVal(int32_t Elem) const { return Elem >= 1 && Elem <= NrOfElem() ? FVec[Elem - 1] : T(0); }
  // Outside 1..NrOfElem ignored; else stores, clears IsEmpty and fires OnChange.
  void SetVal(int32_t Elem, T Value) {
    if (Elem < 1 || Elem > NrOfElem()) return;
    FVec[Elem - 1] = Value;
    FIsEmpty = false;
    Changed();
  }
  // The indexed property Elem: GetVal and SetVal.
  T Elem(int32_t Index) const { return GetVal(Index); }
  void SetElem(int32_t Index, T Value) { SetVal(Index, Value); }

  // True while nothing was stored since creation or the last Clear.
  bool IsEmpty() const { return FIsEmpty; }
  void SetIsEmpty(bool Value) { FIsEmpty = Value; }

  // The storage, NrOfElem elements, element 1 first.  Writing through it fires
  // no event and leaves IsEmpty alone: call Changed (and SetIsEmpty) where
  // owners must know.  Valid until the next size change.
  T* Data() { return FVec.data(); }
  const T* Data() const { return FVec.data(); }

  // Euclidean length: the square root of the sum of squares.
  double Leng() const;

  // Fires OnChange(this) when assigned.
  void Changed() {
    if (OnChange) FireChange();
  }
  // Fires OnSortExchange(this, ...) when assigned.
  void SortExchange(uint8_t ExchgWhat, int32_t index1, int32_t index2, int32_t first, int32_t last);
  // (0, 0) becomes (1, NrOfElem); otherwise each end is clamped to 1..NrOfElem
  // and the two are exchanged when reversed.
  void MakeValidElemRange(int32_t& LowElem, int32_t& HighElem) const;

  // From a vector of the same class: the count, IsEmpty, the elements and both
  // event handlers, without an event.  Other sources as TPersistent says.
  void Assign(const TPersistent* Source) override;

  // ---- copying and filling -----------------------------------------------------------

  // Resize to the source's count, every element through SetVal, then Changed.
  // Nothing for a nil source.
  void Clone(const TNumVector* VecSource);
  // Source elements SourceElemLo..SourceElemHi (each clamped to the source's
  // 1..count, 0 counting as 1, exchanged when reversed) go through SetVal to
  // DestElem onward (positions outside this vector are skipped); then Changed.
  void CopyFrom(const TNumVector* VecSource, int32_t SourceElemLo, int32_t SourceElemHi, int32_t DestElem);
  // DestArray receives the repaired range, LowElem at index 0.
  void CopyToArray(std::vector<T>& DestArray, int32_t LowElem, int32_t HighElem) const;
  // Array index i goes to element Elem + i through SetVal; no final Changed.
  void CopyFromArray(std::span<const T> SrcArray, int32_t Elem);
  // Every element := value, IsEmpty false, Changed.
  void Fill(T value);
  // Every element := 0, IsEmpty true, Changed.
  void Clear();
  // One CRC-32 register per byte of the little-endian element (8 for TVector,
  // 4 for TIntVector), fed with that byte of every element in order; the
  // complemented registers as 8 upper-case hexadecimal digits each, register 0
  // first.
  std::string CRCofData() const;

  // ---- arithmetic and order ------------------------------------------------------------

  // Element by element; EQELVectorError "vectors have different dimensions"
  // when the counts differ; nothing for nil.  Changed.
  void Add(const TNumVector* OtherVec) { AddElems(OtherVec, false); }
  void Subtract(const TNumVector* OtherVec) { AddElems(OtherVec, true); }
  void SMult(T scalar);  // Changed
  void AbsVal();         // Changed
  void Mirror();         // reverses the order; Changed
  // Reseeds the run-time generator from the clock, then NrOfElem times
  // exchanges two elements drawn uniformly (they may coincide); no event.
  void ShuffleElems();
  // Comb sort of the range ((0, 0) all; ends exchanged when reversed, then
  // clamped): the gap starts from RangeLast - RangeFirst, every exchange of i
  // and i + gap fires OnSortExchange(this, 0, i, i + gap, 0, 0), and OnChange
  // fires once at the end.  A range of one element does nothing.  NaN elements
  // are never exchanged.  No progress is reported.
  void SortElems(bool Ascending, int32_t RangeFirst, int32_t RangeLast);

  // ---- measures and statistics (ranges repaired) ----------------------------------------

  // Sum of products; EQELVectorError "vectors have different dimensions" when
  // the counts differ; 0 for nil.
  T DotProduct(const TNumVector* OtherVec) const;
  // sqrt(sum (x - y)^2), without overflow or underflow on the way (to n eps
  // / 2); EQELVectorError "EuclideanDistance: dimensions of vectors do not
  // match" when the counts differ; 0 for nil.
  double EuclideanDistance(const TNumVector* OtherVec) const;
  // Pearson's r; 0 for nil, different counts, fewer than 2 elements, a
  // constant vector or a NaN or an infinity among the elements.
  double PearsonCorrCoeff(const TNumVector* OtherVec) const;
  T Sum(int32_t LowElem, int32_t HighElem) const;
  // The extremes of the range and their first positions; NaN elements are
  // passed over (a range of NaN only gives 1.7e308, -1.7e308 and positions 0).
  void MinMax(int32_t LowElem, int32_t HighElem, T& Minimum, T& Maximum) const;
  void MinMax(int32_t LowElem, int32_t HighElem, T& Minimum, T& Maximum, int32_t& MinIx, int32_t& MaxIx) const;
  // Mean and sample variance; the variance is 1 for one or two elements and
  // never negative.
  void MeanVar(int32_t LowElem, int32_t HighElem, double& Mean, double& Variance) const;
  // Skewness sum d^3 / n / s^3 and kurtosis sum d^4 / n / s^4 - 3 (d the
  // deviations from the mean, s the sample standard deviation); both 0 for
  // n <= 3 or s = 0.
  void SkewKurt(int32_t LowElem, int32_t HighElem, double& Skewness, double& Kurtosis) const;
  // The same corrected for sample bias (the usual G1 and G2); 0 for n < 4.
  void SkewKurtSample(int32_t LowElem, int32_t HighElem, double& Skewness, double& Kurtosis) const;
  // exp(mean of ln x); 0 when an element is 0.  EQELVectorError "negative
  // argument passed to GeometricMean" for a negative (or NaN) element, also
  // after a zero.
  double GeometricMean(int32_t LowElem, int32_t HighElem) const;
  // n / sum 1/x; EQELVectorError "negative or zero argument passed to
  // HarmonicMean" for an element <= 0 (or NaN).
  double HarmonicMean(int32_t LowElem, int32_t HighElem) const;
  // The value of the longest run of equal values of the sorted range (the
  // first on ties; the smallest value without repeats).  Sorts a copy with
  // SortArray, which reports progress per pass.
  T Mode(int32_t LowElem, int32_t HighElem) const;
  // Quartiles at the positions (n + 1) p of the sorted range, interpolated
  // between neighbours (one element: that element three times).  Sorts a copy
  // with SortArray, which reports progress per pass.  Always true.
  // EQELVectorError "not enough memory on heap" when the copy fails.
  bool Quartiles(int32_t LowElem, int32_t HighElem, double& Q1, double& Q2, double& Q3) const;
  // The prob-th percentile (prob clamped to 0..100) interpolated at the
  // 0-based position (n - 1) prob / 100 of the ordered range; 100 gives the
  // largest value.  NaN elements rank above every number.  Selects on a copy
  // (expected linear time) and reports no progress.  EQELVectorError "not
  // enough memory on heap" when the copy fails.
  double Percentile(double prob, int32_t LowElem, int32_t HighElem) const;
  // True for at least 2 elements holding at most two distinct values; v1 the
  // first element, v2 the first one differing from it (v2 = v1 when all are
  // equal).  One element: false with v1 = v2 = 0.
  bool IsDichotomous(T& v1, T& v2) const;
  // Position of the element nearest to value in the range (the first on ties).
  int32_t Find(int32_t LowElem, int32_t HighElem, T value) const;
  // Bisection in a vector sorted in the given direction: the position of an
  // element equal to Value, else the nearer of the last two bounds (the upper
  // one on ties).
  int32_t FindInSortedVector(bool Ascending, T Value) const;

  // ---- files -------------------------------------------------------------------------------
  // The stream record: LowElem, HighElem, then the elements LowElem..HighElem,
  // little-endian, at the stream's position.  TVector writes 10-byte extended
  // values (bounds included), TIntVector 32-bit integers.

  // Writes the repaired range.  A nil memory stream is created and handed back
  // (the caller owns it); a nil file stream writes nothing.
  void SaveToStream(TMemoryStream*& OutStream, int32_t LowElem, int32_t HighElem) const;
  void SaveToStream(TFileStream* OutStream, int32_t LowElem, int32_t HighElem) const;
  // Reads a record.  False without any change or event for nil, for bounds that
  // cannot be read or lie outside the 32-bit integers (TVector rounds its
  // 10-byte bounds to the nearest integer, ties to even, first), for reversed
  // bounds (HighElem < LowElem: such a record holds no values to size the
  // vector by) and for a record longer than the rest of the stream.  With AdjustVectorSize the vector is resized to HighElem;
  // when it then has fewer than HighElem elements nothing more is read and the
  // result is false.  Otherwise the elements go through SetVal (numbers below 1
  // ignored).  OnChange fires once at the end in both cases.
  bool LoadFromStream(TStream* InStream, bool AdjustVectorSize);
  // Reads an ASC data file of one column (row attributes, column and row names
  // allowed).  0 success; -8 no such file; -7 more than one column; -6 a value
  // that cannot be read (the vector then ends with that row's element); -5 a
  // row attribute that cannot be read; or the header reader's code (252..255).
  // "NAN" and "###" read as 0.  The vector is sized from the rows that are
  // actually there, never ahead from the header.
  int32_t ImportASC(const std::string& FName, std::string& Comment);
  // Reads the plain text file: "FirstElem LastElem", then the values.  False
  // without change for a file that cannot be read, a header that cannot, and a
  // file holding fewer values than its header announces.  With AdjustVectorSize
  // the vector is resized to LastElem; when it has fewer than LastElem elements
  // the result is false and nothing is read.  Values that cannot be read are
  // skipped.  OnChange fires once at the end.
  bool LoadFromFile(const std::string& FileName, bool AdjustVectorSize);

  TNotifyEvent OnChange;
  TSortExchgEvent OnSortExchange;

 protected:
  explicit TNumVector(TComponent* AOwner);
  void AssignTo(TPersistent* Dest) const override;
  [[noreturn]] void Fail(std::string_view Reason) const;
  void AddElems(const TNumVector* OtherVec, bool Negate);

  // Stores Values from element First on as SetVal would, one event per element.
  void StoreFrom(int64_t First, std::span<const T> Values);
  // The text files: the ASC table and the plain file, values formatted by
  // Format.  WriteASC gives 0 or -1 and raises EInOutError for write errors;
  // WritePlain gives false for any failure.
  template <class FormatFn>
  int32_t WriteASC(const std::string& FName, const std::string& Comment, std::string_view ClassText,
                   FormatFn&& Format) const;
  template <class FormatFn>
  bool WritePlain(int32_t FirstElem, int32_t LastElem, const std::string& FileName, FormatFn&& Format) const;

  std::vector<T> FVec;
  bool FIsEmpty = true;

 private:
  void FireChange();
};

extern template class TNumVector<double>;
extern template class TNumVector<int32_t>;

class TIntVector;

class TVector : public TNumVector<double> {
 public:
  // One element of value 0, IsEmpty true.
  explicit TVector(TComponent* AOwner);

  // The writers of NrOfElem and Leng.
  void SetVecSize(int32_t NE) { SetNrOfElem(NE); }
  // Rescales to the length Value when the current length is > 0 (Changed);
  // else nothing.
  void SetLeng(double Value);
  void SetVecLeng(double Value) { SetLeng(Value); }

  // RangeLow + r (RangeHigh - RangeLow) with r from the run-time generator
  // (not reseeded); IsEmpty false; Changed.
  void FillRandomUniform(double RangeLow, double RangeHigh);
  // Mean + StdDev * GRandom(); IsEmpty false; Changed.
  void FillRandomGauss(double Mean, double StdDev);
  // MeanVar of all elements, stddev = sqrt(variance) (taken from the centred
  // sums, so that it is right where the variance over- or underflows); when
  // 0 < stddev <= DBL_MAX every element becomes (x - mean) / stddev (right
  // also where x - mean lies beyond the doubles).  x - mean is taken from
  // the mean as the centred sums keep it, not from Mean rounded to a double,
  // so an offset costs nothing: z-scores of 1e8 + 1 + 1 ulp, 1e8 + 1, 1e8 +
  // 1 are (1.1547, -0.5774, -0.5774) to a few roundings.  No event.
  void Standardize(double& Mean, double& StdDev);
  // Subtracts the mean of all elements (the mean as Standardize takes it:
  // each x - mean rounded once) and returns the mean rounded.  No event.
  double MeanCenter();
  // Median = Percentile(50), QuantDiff = |Median - Percentile(RefQuant)| over
  // all elements; when QuantDiff > 0 every element becomes
  // (x - Median) / QuantDiff.  No event.
  void QNormalize(double RefQuant, double& Median, double& QuantDiff);
  // sum x[i] y[i - ElemShift] over the overlap; 0 for nil or an overlap of
  // fewer than two elements.
  double Correlate(const TVector* OtherVec, int32_t ElemShift) const;
  // The integral of the samples f(k) = element k at abscissae k = 1..n between
  // the bounds (clamped to [1, n], exchanged when reversed; values between
  // samples interpolated linearly): imSimple the mean of the samples inside
  // times the width, imTrapezoidal the trapezoid rule, imSimpson closed
  // Newton-Cotes and extended Simpson weights inside with trapezoids at the
  // ends.  Other methods 0; a NaN bound gives NaN.
  double Integrate(double BoundLow, double BoundHigh, TIntegMethod Method) const;
  // Frequency distribution of the elements FirstElem..LastElem (not repaired;
  // numbers outside the vector count as 0) in Round(|LastBin - FirstBin| /
  // BinWidth) + 1 bins of width BinWidth from FirstBin, counted through
  // Histo's SetVal.  Values below FirstBin go to Underflow; values at or
  // beyond the end of the last bin, and NaN, to Overflow; MaxCnt is the
  // largest bin count.  False with nothing changed for a nil Histo, a BinWidth
  // not above 0 and more than 500 bins.
  bool Histogram(int32_t FirstElem, int32_t LastElem, double FirstBin, double LastBin, double BinWidth,
                 TIntVector* Histo, int32_t& Underflow, int32_t& Overflow, int32_t& MaxCnt) const;

  // The ASC data file: the comment (LF made blank; when empty
  // "Exported by Qel TVector component: " and FName), the column and row
  // counts, "FALSE FALSE FALSE FALSE", then strff(x, 12, Precision) per line.
  // -1 when the file cannot be created, else 0; write errors raise EInOutError.
  int32_t ExportAsASC(const std::string& FName, int32_t Precision, const std::string& Comment) const;
  // The plain text file of the range (exchanged when reversed, then repaired):
  // "FirstElem LastElem", then one value per line with Precision decimals
  // (0..20; -1 the long scientific form of width 13, -2 of width 26; below -2
  // counts as 2, above 20 as 20).  False when the file cannot be created or a
  // write fails.
  bool StoreOnFile(int32_t FirstElem, int32_t LastElem, int32_t Precision, const std::string& FileName) const;
  using TNumVector::LoadFromFile;
  // With AutoDetect the file has no header: the vector takes one element per
  // non-empty line holding a digit (with AdjustVectorSize), and the numbers of
  // the file fill it from element 1 (ones that cannot be read are skipped).
  // OnChange fires; true unless the file cannot be read.  Without AutoDetect
  // the plain form.  The readers accept NAN, INF and -INF.
  bool LoadFromFile(const std::string& FileName, bool AdjustVectorSize, bool AutoDetect);
};

class TIntVector : public TNumVector<int32_t> {
 public:
  // One element of value 0, IsEmpty true.
  explicit TIntVector(TComponent* AOwner);

  void SetIntVecSize(int32_t NE) { SetNrOfElem(NE); }
  // sum over i = 1..NrOfElem of x[i] y[i + ElemShift], y outside the other
  // vector counting as 0; wraps in 32 bits; 0 for nil.
  int32_t Correlate(const TIntVector* OtherVec, int32_t ElemShift) const;
  // The first position in the range whose element equals value, 0 when none.
  int32_t FindExact(int32_t LowElem, int32_t HighElem, int32_t value) const;
  // As TVector.Histogram with integer bins: a BinWidth <= 0 counts as 1,
  // |LastBin - FirstBin| div BinWidth + 1 bins, x goes to bin
  // (x - FirstBin) div BinWidth + 1.  False for a nil Histo; more than 500
  // bins raise EQELVectorError (Component "<Name>.Histogram": invalid number
  // of bins).  Histo may be this vector.
  bool Histogram(int32_t FirstElem, int32_t LastElem, int32_t FirstBin, int32_t LastBin, int32_t BinWidth,
                 TIntVector* Histo, int32_t& Underflow, int32_t& Overflow, int32_t& MaxCnt) const;

  // As TVector's, the values in decimal without padding.
  int32_t ExportAsASC(const std::string& FName, const std::string& Comment) const;
  // As TVector's, the values in decimal; the range is exchanged when reversed
  // and cut to 1..NrOfElem but not otherwise repaired ((0, 0) writes "1 0").
  bool StoreOnFile(int32_t FirstElem, int32_t LastElem, const std::string& FileName) const;
};

}  // namespace qel
