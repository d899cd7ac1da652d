#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "qel/core/Qel_qelbase.h"
#include "qel/numerics/Qel_matrix.h"
#include "qel/numerics/Qel_vector.h"

namespace qel {

// ==== classifier evaluation and cross-validation ====
// TCFEvaluator evaluates a dichotomous classifier from pairs of a true class
// value and an estimated score: the confusion matrix at a threshold, twelve
// rates and scores derived from it, the ROC curve with its area, and the
// thresholds that maximise the Matthews correlation, the accuracy and the
// informedness.  TCrossValidator cross-validates a model that the
// application builds and applies through two events: the rows of a
// predictor and a response matrix go in random test sets of a fixed size,
// every row is predicted exactly once, and per response column the
// prediction error sum of squares (PRESS) and, for responses coded 0/1, the
// counts of a confusion matrix are kept.
//
// Method and accuracy: the rates are quotients of 64-bit counts formed in
// double precision (a zero denominator gives 0); the area under the ROC
// curve is the trapezoid sum over groups of equal scores, so that tied
// scores count as one step (half a pair for every tied positive-negative
// pair, as the Mann-Whitney statistic counts it) whatever their order.
// Against scikit-learn, confusion_matrix, f1_score and matthews_corrcoef
// agree to the last bit or to 1e-15, roc_auc_score to 1e-15 (untied scores).
//
// Failure values (nothing raises but TCrossValidator::Execute's four checks):
// the status codes and error values of each routine below (-1, -2, -3);
// true values that are not exactly two distinct numbers (more classes, all
// equal, a NaN among them) are "not dichotomous".
//
// Threads: one owner at a time; TCrossValidator draws its test sets from the
// process-wide, unlocked run-time generator (Random).

// shared: also declared by hypothesis tests and distributions
QEL_DECLARE_EXCEPTION(EQELStatisError, EQELError);

class TCFEvaluator : public TComponent {
 public:
  // Both arrays of length 1 (0 and 0); not sorted, not dichotomous.
  explicit TCFEvaluator(TComponent* AOwner);
  ~TCFEvaluator() override;

  // The common length of the two arrays, -1 when they differ.  SetNData
  // (n > 0 only) resizes both, keeping values (new ones 0); it keeps the
  // dichotomy test as it was before the resize.  Growing clears the sorted
  // flag, since the new pairs are not in order.
  int32_t NData() const;
  int32_t GetNData() const { return NData(); }
  void SetNData(int32_t n);
  // 1-based; reads outside give 0, writes outside are ignored.  Writing a
  // true value re-tests the dichotomy; writing a score clears the sorted
  // flag.  After a sort both address the pairs in descending order of score.
  double TrueData(int32_t ix) const;
  double GetTrueData(int32_t ix) const { return TrueData(ix); }
  void SetTrueData(int32_t ix, double value);
  double EstimData(int32_t ix) const;
  double GetEstimData(int32_t ix) const { return EstimData(ix); }
  void SetEstimData(int32_t ix, double value);
  // The threshold of the last confusion matrix, and the two true values
  // (DichoV1 < DichoV2; the larger is the positive class).
  double Threshold() const { return FCFThresh; }
  double DichoV1() const;
  double DichoV2() const;

  // Column Col (all rows) of SrcMat becomes the true values (the sorted flag
  // is cleared, the dichotomy re-tested) or the scores (the sorted flag is
  // cleared).  -1 for an absent matrix or a column outside it (nothing
  // changes); CopyTrueFromMatrix -2 when the values are not dichotomous;
  // else 0.
  int32_t CopyTrueFromMatrix(int32_t Col, const TMatrix* SrcMat);
  int32_t CopyEstFromMatrix(int32_t Col, const TMatrix* SrcMat);
  // The first true value and the first one that differs from it, ascending;
  // true when every value is one of the two.  Fewer than two values give 0,
  // 0 and false; all values equal give false.
  bool GetActualDichoValues(double& v1, double& v2) const;
  // Sorts the pairs by descending score (comb sort, the true values moved
  // along) unless they are sorted; -1 when the lengths differ, else 0.
  int32_t SortEstimated();
  // Counts the confusion matrix at CFThresh (predicted positive when
  // score - CFThresh >= 0), sorting first: 0; -1 the lengths differ; -2 not
  // dichotomous.
  int32_t CalcConfusionMatrix(double CFThresh);
  // The four counts (cut to 32 bits) and Threshold: 0; -1 not sorted; -2 not
  // dichotomous.
  int32_t GetConfMatValues(int32_t& tp, int32_t& fp, int32_t& tn, int32_t& fn, double& Thresh) const;
  // The ROC curve (ROCCoords[0] false positive rates, [1] true positive
  // rates, [2] the scores: one point after every group of equal scores, in
  // descending order of score, and a last point (1, 1) with the lowest
  // score), BestROC (the point farthest from the diagonal), AUC, and the
  // thresholds of best Matthews correlation, accuracy and informedness from
  // a scan of about 110 thresholds over the range of the scores (an output
  // whose measure never reaches 0 is left untouched; ties of the best value
  // give the mean of their run of thresholds).  0; -1 not dichotomous; -2 no
  // positive or no negative pair; -3 the lengths differ.  The confusion
  // matrix afterwards is that of the last threshold scanned.
  int32_t OptimizeThresholds(TDouble2DArray& ROCCoords, int32_t& BestROC, double& AUC, double& ThreshMMC,
                             double& ThreshAccuracy, double& ThreshInformedness);

  // Rates and scores of the confusion matrix; -1 when not sorted, -2 when not
  // dichotomous (which wins), except Informedness (-2, -3) and MatthewsCorr
  // (-3, -2).
  double TpRate() const;        // tp / (tp + fn)
  double FnRate() const;        // fn / (tp + fn)
  double TnRate() const;        // tn / (tn + fp)
  double FpRate() const;        // fp / (tn + fp)
  double Precision() const;     // tp / (tp + fp)
  double NegPredVal() const;    // tn / (tn + fn)
  double ThreatScore() const;   // tp / (tp + fn + fp)
  double F1Score() const;       // 2 tp / (2 tp + fn + fp)
  double Accuracy() const;      // (tp + tn) / all
  double Informedness() const;  // TpRate + TnRate - 1
  double MatthewsCorr() const;  // (tp tn - fp fn) / sqrt of the four margins' product
  double UncertCoeff() const;   // symmetric uncertainty 2 (Hp + Ht - Hj) / (Hp + Ht + 1e-15)

 private:
  // The dichotomy of the true values; re-tested on demand after a change.
  void TestDichotomy() const;
  bool IsDicho() const;
  // The error value of a rate: NotDicho when not dichotomous, NotSorted when
  // not sorted, else 0 (valid).
  double RateError(double NotSorted, double NotDicho) const;

  TDoubleArray FTrueVec{0.0};
  TDoubleArray FEstVec{0.0};
  bool FIsSorted = false;
  int64_t Ftp = 0, Ffp = 0, Ftn = 0, Ffn = 0;
  double FCFThresh = 0;
  mutable bool FDichoStale = false;
  mutable bool FIsDicho = false;
  mutable double FDichoV1 = 0, FDichoV2 = 0;
};

// Predict for the rows of ObjectList (1-based row numbers, ascending): the
// handler builds a model from them and sets Success.
using TOnModelCreateRequestEvent =
    std::function<void(TObject* Sender, int32_t PercentDone, const TIntArray& ObjectList, bool& Success)>;
// Predictors holds one row of XMat; Response arrives with one element per
// column of YMat (the previous call's values) and receives the predictions.
using TOnModelApplyRequestEvent =
    std::function<void(TObject* Sender, int32_t PercentDone, const TDoubleArray& Predictors, TDoubleArray& Response)>;

class TCrossValidator : public TComponent {
 public:
  // Test sets of 2 rows; XMat and YMat are empty matrices of its own.
  explicit TCrossValidator(TComponent* AOwner);
  ~TCrossValidator() override;

  // Rows per test set, at least 1; setting it marks the results invalid.
  int32_t SizeTestSet() const { return FTestSize; }
  void SetTestSize(int32_t a);
  void SetSizeTestSet(int32_t a) { SetTestSize(a); }
  // The predictors and responses, one row per object.  The validator's own
  // matrices live as long as it does; a matrix assigned here stays the
  // caller's (never freed by the validator).  nullptr unassigns.
  TMatrix* XMat() const { return FXMat; }
  void SetXMat(TMatrix* Value) { FXMat = Value; }
  TMatrix* YMat() const { return FYMat; }
  void SetYMat(TMatrix* Value) { FYMat = Value; }
  bool IsExecuting() const { return FIsRunning; }

  // Runs the validation: true when every row was predicted.  False when
  // OnCheckAbort asked to stop or when OnModelCreateRequest failed for as
  // many passes in a row as there are rows; the results are then invalid.
  // EQELStatisError "TCrossValidator.Execute: data matrix not assigned",
  // "TCrossValidator.Execute: number of rows of XMat and YMat not equal",
  // "TCrossValidator: OnModelApplyRequest event is not assigned",
  // "TCrossValidator: OnModelCreateRequest event is not assigned" (checked
  // in this order).  An exception from a handler propagates after
  // IsExecuting is reset.  A TestSize above n div 2 + 1 is lowered to it.
  bool Execute();

  // Per response column (1-based): sqrt(PRESS / rows), TP / (TP + FN) (0
  // when TP + FN = 0, as without 1-coded responses), FP / (FP + TN) (1 when
  // FP + TN = 0); outside the columns the sums and counts read 0, giving 0,
  // 0 and 1.  -1 while the results are invalid (after SetTestSize or a
  // stopped run).
  double RMSEP(int32_t ix) const;
  double TPRate(int32_t ix) const;
  double FPRate(int32_t ix) const;
  double GetRMSEP(int32_t ix) const { return RMSEP(ix); }
  double GetTPRate(int32_t ix) const { return TPRate(ix); }
  double GetFPRate(int32_t ix) const { return FPRate(ix); }
  // The result vectors themselves (PRESS and the four counts per column).
  const TVector& Press() const { return *FPress; }
  const TVector& TPCount() const { return *FTPCnt; }
  const TVector& FPCount() const { return *FFPCnt; }
  const TVector& TNCount() const { return *FTNCnt; }
  const TVector& FNCount() const { return *FFNCnt; }

  TOnModelApplyRequestEvent OnModelApplyRequest;
  TOnModelCreateRequestEvent OnModelCreateRequest;
  TOnCheckAbortEvent OnCheckAbort;

 private:
  void Invalidate();

  int32_t FTestSize = 2;
  std::unique_ptr<TVector> FPress, FTPCnt, FFPCnt, FTNCnt, FFNCnt;
  bool FIsRunning = false;
  std::unique_ptr<TMatrix> FOwnX, FOwnY;
  TMatrix* FXMat = nullptr;
  TMatrix* FYMat = nullptr;
};
// ==== end classifier evaluation and cross-validation ====

}  // namespace qel
