// TCFEvaluator: true/score pairs, the confusion matrix, the rates derived
// from it, the ROC curve and the threshold scan.
#include <algorithm>
#include <cmath>

#include "qel/analysis/Qel_statis.h"
#include "qel/analysis/detail/StatisDist.h"
#include "qel/core/detail/Entry.h"
#include "qel/numerics/Qel_openarrays.h"

namespace qel {

// Holds true values and scores as two parallel arrays and derives confusion counts, rates, an ROC
// curve and good thresholds from them. Confusion sorts the pairs by score and leaves its four
// counts in the object; the rates only read those counts, so CalcConfusionMatrix has to run before
// them and again after the data change. Two flags track the state: FIsSorted for the order of the
// scores and FDichoStale for the cached pair of class values. OptimizeThresholds walks the sorted
// scores once for the curve, then calls Confusion for every threshold of its scan and so
// overwrites the counts.
TCFEvaluator::TCFEvaluator(TComponent* AOwner) {
  detail::Entry(statis_detail::TNoMemory{"TCFEvaluator"}, [&] {
    JoinOwner(AOwner);
    FTrueVec.assign(1, 0.0);
    FEstVec.assign(1, 0.0);
  });
}

TCFEvaluator::~TCFEvaluator() { const detail::TNoCancel hold; }

// ---- data ----

int32_t TCFEvaluator::NData() const {
  // Returns -1 while the arrays differ in length, which happens between two matrix copies with
  // different row counts. Sort and Confusion refuse to work in that state.
  return FTrueVec.size() == FEstVec.size() ? static_cast<int32_t>(FTrueVec.size()) : -1;
}

void TCFEvaluator::SetNData(int32_t n) {
  detail::Entry(statis_detail::TNoMemory{"TCFEvaluator.SetNData"}, [&] {
    if (n <= 0) return;
    TestDichotomy();  // the flag describes the values before the resize
    // Growing appends scores of 0, which may belong before the existing ones; cutting a sorted
    // array leaves it sorted.
    if (static_cast<size_t>(n) > FEstVec.size()) FIsSorted = false;
    FTrueVec.resize(static_cast<size_t>(n), 0.0);
    FEstVec.resize(static_cast<size_t>(n), 0.0);
  });
}

// Indices are 1-based throughout. Reading outside the range gives 0, and writing outside it is
// ignored.
double TCFEvaluator::TrueData(int32_t ix) const {
  return ix >= 1 && static_cast<size_t>(ix) <= FTrueVec.size() ? FTrueVec[ix - 1] : 0.0;
}

void TCFEvaluator::SetTrueData(int32_t ix, double value) {
  if (ix < 1 || static_cast<size_t>(ix) > FTrueVec.size()) return;
  FTrueVec[ix - 1] = value;
  // The order flag stays as it is, because only the scores are the sort key.
  FDichoStale = true;
}

double TCFEvaluator::EstimData(int32_t ix) const {
  return ix >= 1 && static_cast<size_t>(ix) <= FEstVec.size() ? FEstVec[ix - 1] : 0.0;
}

void TCFEvaluator::SetEstimData(int32_t ix, double value) {
  if (ix < 1 || static_cast<size_t>(ix) > FEstVec.size()) return;
  FEstVec[ix - 1] = value;
  // Until the next sort the rates return their "not sorted" code instead of values from outdated
  // counts.
  FIsSorted = false;
}

// Runs the dichotomy test lazily, so a series of SetTrueData calls costs one pass over the data at
// the next query.
void TCFEvaluator::TestDichotomy() const {
  if (!FDichoStale) return;
  // A NaN as class value is rejected here: the midpoint used by Confusion would be NaN too, and
  // every comparison with it false.
  FIsDicho = openarrays::IsDichotomous(FTrueVec, FDichoV1, FDichoV2) && !std::isnan(FDichoV1) &&
             !std::isnan(FDichoV2);
  FDichoStale = false;
}

bool TCFEvaluator::IsDicho() const {
  TestDichotomy();
  return FIsDicho;
}

double TCFEvaluator::DichoV1() const {
  return detail::Entry(statis_detail::TNoMemory{"TCFEvaluator.DichoV1"}, [&]() -> double {
    TestDichotomy();
    return FDichoV1;
  });
}

double TCFEvaluator::DichoV2() const {
  return detail::Entry(statis_detail::TNoMemory{"TCFEvaluator.DichoV2"}, [&]() -> double {
    TestDichotomy();
    return FDichoV2;
  });
}

// Returns -1 for a null matrix or a column out of range, with the data unchanged, and -2 if the
// column was copied but is not dichotomous.
int32_t TCFEvaluator::CopyTrueFromMatrix(int32_t Col, const TMatrix* SrcMat) {
  return detail::Entry(statis_detail::TNoMemory{"TCFEvaluator.CopyTrueFromMatrix"}, [&]() -> int32_t {
    if (!SrcMat || Col < 1 || Col > SrcMat->NrOfColumns()) return -1;
    // The column is read into a local array first, so an exception while reading leaves the old
    // values in place.
    TDoubleArray v(static_cast<size_t>(SrcMat->NrOfRows()));
    for (int32_t r = 1; r <= SrcMat->NrOfRows(); ++r) v[r - 1] = SrcMat->GetVal(Col, r);
    FTrueVec = std::move(v);
    FIsSorted = false;
    FDichoStale = true;
    return IsDicho() ? 0 : -2;
  });
}

int32_t TCFEvaluator::CopyEstFromMatrix(int32_t Col, const TMatrix* SrcMat) {
  return detail::Entry(statis_detail::TNoMemory{"TCFEvaluator.CopyEstFromMatrix"}, [&]() -> int32_t {
    if (!SrcMat || Col < 1 || Col > SrcMat->NrOfColumns()) return -1;
    TDoubleArray v(static_cast<size_t>(SrcMat->NrOfRows()));
    for (int32_t r = 1; r <= SrcMat->NrOfRows(); ++r) v[r - 1] = SrcMat->GetVal(Col, r);
    FEstVec = std::move(v);
    FIsSorted = false;
    return 0;
  });
}

// Tests the current values afresh, without the NaN check of TestDichotomy, and leaves the cached
// pair alone.
bool TCFEvaluator::GetActualDichoValues(double& v1, double& v2) const {
  return detail::Entry(statis_detail::TNoMemory{"TCFEvaluator.GetActualDichoValues"},
                       [&]() -> bool { return openarrays::IsDichotomous(FTrueVec, v1, v2); });
}

// ---- sorting and the confusion matrix ----

int32_t TCFEvaluator::SortEstimated() {
  return detail::Entry(statis_detail::TNoMemory{"TCFEvaluator.SortEstimated"}, [&] { return Sort(); });
}

// Sorts ascending by score and moves the true values along, so pairs stay together but positions
// no longer match the source rows. The order among equal scores is irrelevant, since
// OptimizeThresholds treats them as one group.
int32_t TCFEvaluator::Sort() {
  if (NData() < 0) return -1;
  if (FIsSorted) return 0;
  const int32_t n = static_cast<int32_t>(FEstVec.size());
  CombSort(
      0, n - 1, n, [this](int32_t i, int32_t j) { return FEstVec[i] < FEstVec[j]; },
      [this](int32_t i, int32_t j) {
        std::swap(FEstVec[i], FEstVec[j]);
        std::swap(FTrueVec[i], FTrueVec[j]);
      },
      [] {});
  FIsSorted = true;
  return 0;
}

int32_t TCFEvaluator::CalcConfusionMatrix(double CFThresh) {
  return detail::Entry(statis_detail::TNoMemory{"TCFEvaluator.CalcConfusionMatrix"},
                       [&] { return Confusion(CFThresh); });
}

int32_t TCFEvaluator::Confusion(double CFThresh) {
  if (!IsDicho()) return -2;
  if (NData() < 0) return -1;
  // The counts are cleared only after both checks, so a refused call keeps the previous matrix.
  Ftp = Ffp = Ftn = Ffn = 0;
  FCFThresh = CFThresh;
  // Counting needs no order, but the rates and GetConfMatValues demand FIsSorted.
  Sort();
  // The larger class value is the positive one, whichever of the two came first: classes 1 and 2
  // give mid = 1.5, and 2 is positive.
  const double mid = (FDichoV1 + FDichoV2) / 2;
  for (size_t i = 0; i < FTrueVec.size(); ++i) {
    // A score equal to the threshold is predicted positive. Truths 0, 1, 1 with scores 0.2, 0.4,
    // 0.9 at threshold 0.5 give tn = 1, fn = 1, tp = 1, fp = 0.
    const bool positive = FTrueVec[i] > mid, predicted = FEstVec[i] - CFThresh >= 0;
    if (positive)
      ++(predicted ? Ftp : Ffn);
    else
      ++(predicted ? Ffp : Ftn);
  }
  return 0;
}

// On -2 (not dichotomous) or -1 (not sorted) the output arguments are left untouched.
int32_t TCFEvaluator::GetConfMatValues(int32_t& tp, int32_t& fp, int32_t& tn, int32_t& fn, double& Thresh) const {
  return detail::Entry(statis_detail::TNoMemory{"TCFEvaluator.GetConfMatValues"}, [&]() -> int32_t {
    if (!IsDicho()) return -2;
    if (!FIsSorted) return -1;
    tp = static_cast<int32_t>(Ftp);
    fp = static_cast<int32_t>(Ffp);
    tn = static_cast<int32_t>(Ftn);
    fn = static_cast<int32_t>(Ffn);
    Thresh = FCFThresh;
    return 0;
  });
}

// ---- rates ----

namespace {

// Makes a rate with an empty denominator 0, such as Precision when nothing is predicted positive.
double Quot(double a, double b) { return b == 0 ? 0.0 : a / b; }

}  // namespace

double TCFEvaluator::RateError(double NotSorted, double NotDicho) const {
  if (!IsDicho()) return NotDicho;
  if (!FIsSorted) return NotSorted;
  return 0;
}

// Each rate of the four counts (Name##Of), and the member that checks the
// evaluator's state first.
#define QEL_RATE(Name, NotSorted, NotDicho, Expr)                                                        \
  namespace {                                                                                            \
  [[maybe_unused]] double Name##Of(int64_t tpCount, int64_t fpCount, int64_t tnCount, int64_t fnCount) { \
    const double tp = static_cast<double>(tpCount), fp = static_cast<double>(fpCount);                   \
    const double tn = static_cast<double>(tnCount), fn = static_cast<double>(fnCount);                   \
    (void)tp, (void)fp, (void)tn, (void)fn;                                                              \
    return Expr;                                                                                         \
  }                                                                                                      \
  }                                                                                                      \
  double TCFEvaluator::Name() const {                                                                    \
    return detail::Entry(statis_detail::TNoMemory{"TCFEvaluator." #Name}, [&] {                          \
      const double e = RateError(NotSorted, NotDicho);                                                   \
      return e != 0 ? e : Name##Of(Ftp, Ffp, Ftn, Ffn);                                                  \
    });                                                                                                  \
  }

// The two numbers are the codes for unsorted and for non-dichotomous data. Informedness and
// MatthewsCorr can truly reach -1, so their codes start at -2.
QEL_RATE(TpRate, -1, -2, Quot(tp, tp + fn))
QEL_RATE(FnRate, -1, -2, Quot(fn, tp + fn))
QEL_RATE(TnRate, -1, -2, Quot(tn, tn + fp))
QEL_RATE(FpRate, -1, -2, Quot(fp, tn + fp))
QEL_RATE(Precision, -1, -2, Quot(tp, tp + fp))
QEL_RATE(NegPredVal, -1, -2, Quot(tn, tn + fn))
QEL_RATE(ThreatScore, -1, -2, Quot(tp, tp + fn + fp))
QEL_RATE(F1Score, -1, -2, Quot(2 * tp, 2 * tp + fn + fp))
QEL_RATE(Accuracy, -1, -2, Quot(tp + tn, tp + tn + fp + fn))
QEL_RATE(Informedness, -2, -3, Quot(tp, tp + fn) + Quot(tn, tn + fp) - 1)
QEL_RATE(MatthewsCorr, -3, -2, Quot(tp * tn - fp * fn, std::sqrt((tp + fp) * (tp + fn) * (fp + tn) * (fn + tn))))

#undef QEL_RATE

double TCFEvaluator::UncertCoeff() const {
  return detail::Entry(statis_detail::TNoMemory{"TCFEvaluator.UncertCoeff"}, [&]() -> double {
    if (const double e = RateError(-1, -2); e != 0) return e;
    const double n = static_cast<double>(Ftp + Ffp + Ftn + Ffn);
    // Entropy of a split of the n pairs. Empty cells are skipped because 0 * log(0) would give
    // NaN.
    const auto h = [n](std::initializer_list<int64_t> counts) {
      double s = 0;
      for (int64_t c : counts)
        if (c > 0) {
          const double p = static_cast<double>(c) / n;
          s -= p * std::log(p);
        }
      return s;
    };
    const double hp = h({Ftp + Ffp, Ffn + Ftn}), ht = h({Ftp + Ffn, Ffp + Ftn}), hj = h({Ftp, Ftn, Ffp, Ffn});
    // Shared information of prediction and truth, scaled by their mean entropy: tp = tn = 5 with
    // no errors makes all three entropies ln 2 and the result 1. The 1e-15 avoids 0/0 when all
    // pairs fall into one cell.
    return 2 * (hp + ht - hj) / (hp + ht + 1e-15);
  });
}

// ---- ROC and the threshold scan ----

int32_t TCFEvaluator::OptimizeThresholds(TDouble2DArray& ROCCoords, int32_t& BestROC, double& AUC, double& ThreshMMC,
                                         double& ThreshAccuracy, double& ThreshInformedness) {
  // Returns -3 for unequal lengths, -1 for non-dichotomous data and -2 if one class is missing; in
  // the last case ROCCoords is already resized and zeroed.
  return detail::Entry(statis_detail::TNoMemory{"TCFEvaluator.OptimizeThresholds"}, [&]() -> int32_t {
    Sort();
    if (NData() < 0) return -3;
    if (!IsDicho()) return -1;
    const size_t n = FTrueVec.size();
    const double mid = (FDichoV1 + FDichoV2) / 2;
    int64_t P = 0;
    for (double t : FTrueVec) P += t >= mid;
    const int64_t N = static_cast<int64_t>(n) - P;
    // Room for at most n score groups and the closing point; the unused tail is cut off below.
    ROCCoords.assign(3, TDoubleArray(n + 1, 0.0));
    if (P == 0 || N == 0) return -2;

    // One ROC point after every group of equal scores: the rates of the
    // threshold at that score; the trapezoid spans the whole group.  The
    // trapezoids are summed in integers (twice their area times N P), so the
    // area has a single rounding.
    int64_t twiceArea = 0;
    BestROC = 0;
    double bestDist = 0;
    int64_t cp = 0, cn = 0, cpGroup = 0, cnGroup = 0;
    size_t k = 0;
    const double dP = static_cast<double>(P), dN = static_cast<double>(N);
    for (size_t i = 0; i < n; ++i) {
      (FTrueVec[i] >= mid ? cp : cn)++;
      // Only the last member of a run of equal scores produces a point. Scores 0.2 (negative), 0.4
      // (positive), 0.4 (negative), 0.9 (positive) give the points (0.5, 0), (1, 0.5), (1, 1), a
      // twiceArea of 1 and an AUC of 1/8.
      if (i + 1 < n && FEstVec[i + 1] == FEstVec[i]) continue;
      const double fpr = static_cast<double>(cn) / dN, tpr = static_cast<double>(cp) / dP;
      ROCCoords[0][k] = fpr;
      ROCCoords[1][k] = tpr;
      ROCCoords[2][k] = FEstVec[i];
      ++k;
      // BestROC is a 0-based index into the points. The strict comparison keeps the first of
      // equally distant points.
      if (std::fabs(fpr - tpr) > bestDist) bestDist = std::fabs(fpr - tpr), BestROC = static_cast<int32_t>(k - 1);
      twiceArea += (cn - cnGroup) * (cp + cpGroup);
      cpGroup = cp, cnGroup = cn;
    }
    AUC = static_cast<double>(twiceArea) / (2 * dN * dP);
    ROCCoords[0][k] = 1;
    ROCCoords[1][k] = 1;
    ROCCoords[2][k] = FEstVec[n - 1];
    for (auto& c : ROCCoords) c.resize(k + 1);

    // The threshold scan.  The steps are counted as well, so that a step too
    // small to move t (scores far from 0 with a narrow range) cannot stall it.
    double lo, hi;
    MinMaxArray(std::span<const double>(FEstVec), lo, hi);
    // For scores from 0 to 1 the step is 0.01 and the scan runs from -0.05 to about 1.05. If all
    // scores are equal the step is 0, the loop never runs and the three thresholds keep the
    // caller's values.
    const double step = (hi - lo) * 0.01;
    // Tracks the best value so far and averages the thresholds of the unbroken run that reaches
    // it, which puts the result in the middle of a plateau: equal bests at 0.30, 0.31 and 0.32
    // give 0.31.
    struct Best {
      double value = 0, runSum = 0;
      int64_t runCount = 0;
      void Take(double v, double t, double& out) {
        if (v > value) {
          value = v, out = t, runSum = t, runCount = 1;
        } else if (v == value) {
          runSum += t, ++runCount;
          out = runSum / static_cast<double>(runCount);
        } else {
          // A lower value ends the run, so a later run at the same best value starts its own mean
          // and replaces the earlier result.
          runSum = 0, runCount = 0;
        }
      }
    } mcc, acc, inf;
    int steps = 0;
    // Afterwards the counts and FCFThresh belong to the last threshold scanned, so call
    // CalcConfusionMatrix again for the chosen one.
    for (double t = lo - 5 * step; t < hi + 5 * step && steps < 120; t += step, ++steps) {
      Confusion(t);  // sorted and dichotomous: the rates are valid
      mcc.Take(MatthewsCorrOf(Ftp, Ffp, Ftn, Ffn), t, ThreshMMC);
      acc.Take(AccuracyOf(Ftp, Ffp, Ftn, Ffn), t, ThreshAccuracy);
      inf.Take(InformednessOf(Ftp, Ffp, Ftn, Ffn), t, ThreshInformedness);
    }
    return 0;
  });
}

}  // namespace qel
