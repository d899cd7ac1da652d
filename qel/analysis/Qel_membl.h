// The memory-based learner, TMemBasedLearner: a nearest-neighbour model whose
// memory is a data table (ModelData).  Every row is a stored observation;
// every column is ignored, independent or a target according to its column
// attribute (0/other, 1, 2).  ApplyModel finds the NumNearestNb rows nearest
// to a sensor vector over the independent columns (Euclidean or Manhattan,
// raw or standardised by the column means and variances; "Mahalanobis" is
// the Euclidean distance) and estimates every target column by the plain
// mean, a Gaussian-weighted mean (width: the spread of all candidate
// distances), a majority vote within one standard deviation, or a local
// linear least-squares regression (MultiLinReg with a constant: the
// least-norm fit of the centred columns, so dependent columns among the
// neighbours still give an estimate, and neighbours at an offset keep
// their digits).  The learner also lists the 100 nearest rows of every
// model row and builds the neighbourhood contingency table of a categorical
// column.  The model goes to an XML file (the table in its own XML form) or
// a binary file of length-prefixed lines and raw little-endian numbers.
//
// Neighbour lists keep the 100 nearest in ascending distance; among equal
// distances the later row ranks first; unfilled places hold row 0 and
// 1.7976931348623157e308.
//
// Accuracy: the average model equals scikit-learn's KNeighborsRegressor
// (brute force) and the regression numpy.linalg.lstsq to 1e-12 on the test
// data.  The column means and standard deviations and the spread of the
// distances come from the library's centred sums, and a distance whose
// squares leave the double range is summed in long double, so an offset or
// a scale of the data (2^600, 2^-600) costs no digits.  Values carry the
// units of the table's columns.
//
// Failure values: ApplyModel -3 (sensor length), -2 (too few rows), -1
// (failed regression, AbortMathProc set during the call included);
// CalcContingencyTable -1..-4; kNNOfModelData and
// kNNDistOfModelData -1 outside the stored lists.  LoadModelXML returns -1
// (also for a file that ends before its root element or one of its elements
// is whole) and LoadModelBin -1 (foreign header) or -2 (anything else:
// missing, truncated or inconsistent file, counts the file cannot hold, a
// value out of range) and both leave the learner as it was on failure.  The
// writers raise the platform's I/O and stream errors.  Storage that cannot
// be had raises EQELDataTableError "Component "<Name>": not enough memory
// on heap" in every routine (from the model table's own routines with the
// table's name), the readers included, which answer no -1 or -2 for it and
// leave the learner as it was.
//
// Owners: every constructor's AOwner may be nullptr; an owner deletes what it
// owns, an object without one is the caller's to delete.
// Threads: one owner at a time.  Every routine holds the thread's
// cancellation off for the call (its file reads and writes included) and
// runs OnModelApplied, OnPercentDone and the model table's events with the
// application's own cancellation state and type; the learner's hooks on its
// table run as the library's code.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "qel/analysis/Qel_datatable.h"
#include "qel/core/Qel_qelbase.h"
#include "qel/numerics/Qel_matrix.h"

namespace qel {

enum TMBLVarType : uint8_t { mblVarIgnore, mblVarIndep, mblVarTarget };
enum TMBLDistMode : uint8_t { mblDistEuclid, mblDistManhattan, mblDistMahalanobis };
enum TMBLScalingMode : uint8_t { mblUnscaled, mblStandardized };
enum TMBLLocalModel : uint8_t { mblLMAverage, mblLMWgtGauss, mblLMMajority, mblLMRegress };

inline constexpr std::array<std::string_view, 3> MBLDistModeID{"Euclidean", "Manhattan", "Mahalanobis"};
inline constexpr std::array<std::string_view, 2> MBLScalingModeID{"Unscaled", "Standardized"};
inline constexpr std::array<std::string_view, 4> MBLLocalModelID{"Average", "Weighted Average", "Majority Vote",
                                                                 "Regression"};

// The child elements of the XML model file (scoped: other units have an
// xmlComment and an xmlInvalid).
enum class TMBLxmlTags : uint8_t {
  xmlMBLId, xmlComment, xmlModelName, xmlModelData, xmlDistMode, xmlSclMode, xmlLocalModel, xmlNumNNb, xmlInvalid
};
inline constexpr std::array<std::string_view, 9> MBLxmlTagNames{
    "membasedlearner", "comment", "modelname", "modeldata", "distmode", "scaling", "locmodel", "numnnb",
    "$invalidtag$"};

// Fired by ApplyModel with the full lists of 100 row numbers and distances.
using TOnMBLModelApplied = std::function<void(TObject* Sender, int32_t Tag, const TIntArray& NearNix,
                                              const TDoubleArray& NearNDist, int32_t errnum)>;

class TMemBasedLearner : public TComponent {
 public:
  // ModelName "undefined", 3 neighbours, average, Euclidean, unscaled, a
  // 1 x 1 model table whose OnChange and OnPercentDone belong to the learner.
  explicit TMemBasedLearner(TComponent* AOwner);
  ~TMemBasedLearner() override;

  TDataTable* ModelData() const { return FModelData.get(); }

  const std::string& Comment() const { return FComment; }
  void SetComment(std::string_view Value) { FComment = Value; }
  const std::string& ModelName() const { return FModelName; }
  void SetModelName(std::string_view Value) { FModelName = Value; }
  TMBLDistMode DistMode() const { return FDistMode; }
  void SetDistMode(TMBLDistMode Value) { FDistMode = Value; }
  TMBLScalingMode ScalingMode() const { return FScalingMode; }
  void SetScalingMode(TMBLScalingMode Value) { FScalingMode = Value; }
  TMBLLocalModel LocalModel() const { return FLocModel; }
  void SetLocalModel(TMBLLocalModel Value) { FLocModel = Value; }
  int32_t NumNearestNb() const { return FNumNearestNb; }
  // min(a, rows of ModelData), then min(a, 100), then max(a, 1).
  void SetNumNearestNb(int32_t a);

  // mblVarIgnore outside 1..NrOfColumns, else the column attribute (any
  // value other than 1 and 2 reads as mblVarIgnore).
  TMBLVarType VarType(int32_t ix) const;
  void SetVarType(int32_t ix, TMBLVarType Value);
  void SetAllVars(TMBLVarType VarType);
  int32_t CountIndependentVars() const;
  int32_t CountTargetVars() const;

  // The stored neighbour of rank k (1..100) of model row obj, and its
  // distance; -1 outside the lists of the last CalcNNOfModelData.
  int32_t kNNOfModelData(int32_t k, int32_t obj) const;
  double kNNDistOfModelData(int32_t k, int32_t obj) const;

  // Distance of Sensor (element c - 1 for column c; missing elements read
  // 0) to model row ix over the independent columns.
  double CalcDist(const TDoubleArray& Sensor, int32_t ix) const;
  // The 100 nearest rows of every model row (itself included).
  void CalcNNOfModelData();
  // Estimates the target elements of Sensor from the NumNearestNb nearest
  // rows other than ExcludeObj; 0, -1, -2 or -3 (see the opening block).
  int32_t ApplyModel(TDoubleArray& Sensor, int32_t ExcludeObj, int32_t Tag);
  // ContTab[own category - 1][neighbour category - 1] over the neighbours of
  // ranks 2..NumNb + 1 (NumNb limited to 99 and to rows - 1), margins in row
  // and column n; rows whose own or neighbour cell is not a valid category
  // 1..n are left out.  0; -1 column outside 0..NrOfColumns, -2 not
  // categorical, -3 n outside 2..100, -4 smallest category below 1.
  int32_t CalcContingencyTable(int32_t VarIx, int32_t NumNb, TInt2DArray& ContTab);

  // ---- model files ----
  // Texts are entity-encoded, so markup in a comment or name survives.  The
  // XML form keeps 10 significant digits of each model value, as its layout
  // fixes (the table's XML form with precision 10): 0x1.721fbfcc6244bp+590
  // reads back as 0x1.721fbfcc1faa6p+590.  A value whose 10 digits would
  // round beyond the doubles (DBL_MAX) is written with 17, so every file
  // written reads back.  The binary form keeps every bit.
  void StoreModelXML(const std::string& FName, const std::string& DataID) const;
  // 0 and the file's id, or -1 (no root element, an element cut short by the
  // end of the file, no readable model table); the learner changes only on
  // success.  Raises EInOutError when the file cannot be read and
  // EConvertError for a whole "numnnb" element that holds no integer.
  int32_t LoadModelXML(const std::string& FName, std::string& DataId);
  // Applies one element: -1 for xmlInvalid and for a model table that cannot
  // be read, 0 otherwise.  A NumNearestNb is limited to 1..100.
  int32_t ProcessXmlTag(TMBLxmlTags xmlTag, std::string_view Attr, std::string_view Text, std::string_view Extra,
                        int32_t Level);
  // Texts are count-prefixed: they come back byte for byte, control
  // characters included, except the outer blanks of row and column names.
  void StoreModelBin(const std::string& FName, const std::string& DataID) const;
  // 0 and the data id, -1 when the file does not start with the learner's
  // header line, -2 for every other problem.  The scaling parameters keep
  // their values until ModelData next fires OnChange.
  int32_t LoadModelBin(const std::string& FName, std::string& DataId);

  // The handlers the learner installs on ModelData.
  void PercDone(TObject* Sender, int32_t PercentDone);
  void DataTableChanged(TObject* Sender);

  TOnMBLModelApplied OnModelApplied;
  TOnPercentDoneEvent OnPercentDone;

 private:
  struct TNearest {
    TIntArray I;
    TDoubleArray D;
  };
  // The 100 nearest of Sensor over the rows (ExcludeObj left out); Sigma the
  // standard deviation of the candidate distances when wanted.
  void Search(const TDoubleArray& Sensor, int32_t ExcludeObj, TNearest& Out, double* Sigma) const;
  // CalcDist's body.
  double Distance(const TDoubleArray& Sensor, int32_t ix) const;
  void Hook();
  [[noreturn]] void RaiseNoMemory() const;

  std::string FModelName = "undefined";
  std::string FComment;
  // Mean and standard deviation of each column; made in the constructor's
  // entry, as everything the learner allocates.
  std::unique_ptr<TMatrix> FMeanVarRange;
  int32_t FNumNearestNb = 3;
  TMBLLocalModel FLocModel = mblLMAverage;
  TMBLDistMode FDistMode = mblDistEuclid;
  TMBLScalingMode FScalingMode = mblUnscaled;
  TInt2DArray FNNList;
  TDouble2DArray FNNDist;
  std::unique_ptr<TDataTable> FModelData;
};

}  // namespace qel
