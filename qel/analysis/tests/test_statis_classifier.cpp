// Classifier evaluation and cross-validation: the documented cases, the
// error values, tied scores, and 30 random cases against scikit-learn
// (tests/data/classifier_reference.txt, make_classifier_reference.py).
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "qel/analysis/Qel_statis.h"
#include "qel/platform/System.h"

using namespace qel;

namespace {

// Builds an evaluator from parallel lists; scores must be at least as long as truth. SetNData
// comes first because writes outside the current size are ignored. The evaluator counts from 1,
// the vectors from 0.
std::unique_ptr<TCFEvaluator> Evaluator(const std::vector<double>& truth, const std::vector<double>& scores) {
  auto e = std::make_unique<TCFEvaluator>(nullptr);
  e->SetNData(static_cast<int32_t>(truth.size()));
  for (size_t i = 0; i < truth.size(); ++i) {
    e->SetTrueData(static_cast<int32_t>(i + 1), truth[i]);
    e->SetEstimData(static_cast<int32_t>(i + 1), scores[i]);
  }
  return e;
}

// The order matters to the expected lists below. Entries 9 and 10, Informedness and MatthewsCorr,
// can be -1 as true results, so their error values differ from those of the other rates.
std::vector<double> AllRates(const TCFEvaluator& e) {
  return {e.TpRate(),      e.FnRate(),   e.TnRate(),   e.FpRate(),       e.Precision(),    e.NegPredVal(),
          e.ThreatScore(), e.F1Score(),  e.Accuracy(), e.Informedness(), e.MatthewsCorr(), e.UncertCoeff()};
}

}  // namespace

TEST(CFEvaluator, DocumentedPerfectCase) {
  auto e = Evaluator({0, 1, 1, 0}, {0.1, 0.9, 0.8, 0.3});
  ASSERT_EQ(e->CalcConfusionMatrix(0.5), 0);
  int32_t tp, fp, tn, fn;
  double t;
  ASSERT_EQ(e->GetConfMatValues(tp, fp, tn, fn, t), 0);
  // At 0.5 the scores 0.9 and 0.8 are predicted positive and both are true positives; 0.3 and 0.1
  // are true negatives.
  EXPECT_EQ((std::vector<int32_t>{tp, fp, tn, fn}), (std::vector<int32_t>{2, 0, 2, 0}));
  EXPECT_EQ(t, 0.5);
  EXPECT_EQ(e->Accuracy(), 1);
  EXPECT_EQ(e->MatthewsCorr(), 1);
  EXPECT_EQ(e->Informedness(), 1);
  EXPECT_NEAR(e->UncertCoeff(), 1, 1e-14);
  // The pairs now stand in descending order of score.
  EXPECT_EQ((std::vector<double>{e->EstimData(1), e->EstimData(2), e->EstimData(3), e->EstimData(4)}),
            (std::vector<double>{0.9, 0.8, 0.3, 0.1}));
  EXPECT_EQ((std::vector<double>{e->TrueData(1), e->TrueData(2), e->TrueData(3), e->TrueData(4)}),
            (std::vector<double>{1, 1, 0, 0}));

  TDouble2DArray roc;
  int32_t best = -1;
  double auc = -1, tm = -9, ta = -9, ti = -9;
  ASSERT_EQ(e->OptimizeThresholds(roc, best, auc, tm, ta, ti), 0);
  EXPECT_EQ(auc, 1);
  ASSERT_EQ(roc.size(), 3u);
  // The rows of roc are the false positive rate, the true positive rate and the threshold, one
  // point for each score in descending order. At 0.9 one of two positives is found (0, 0.5), at
  // 0.8 both (0, 1); then the negatives come in. The closing point repeats the last one.
  EXPECT_EQ(roc[0], (TDoubleArray{0, 0, 0.5, 1, 1}));
  EXPECT_EQ(roc[1], (TDoubleArray{0.5, 1, 1, 1, 1}));
  EXPECT_EQ(roc[2], (TDoubleArray{0.9, 0.8, 0.3, 0.1, 0.1}));
  // Counted from 0: point 1 is the corner (0, 1), reached at threshold 0.8.
  EXPECT_EQ(best, 1);
  // Every best threshold separates the classes (0.3 < t <= 0.8).
  for (double x : {tm, ta, ti}) {
    EXPECT_GT(x, 0.3);
    EXPECT_LE(x, 0.8);
  }
}

TEST(CFEvaluator, RatesOfOneMatrix) {
  // tp 3, fn 2, fp 1, tn 4 at threshold 0.5.
  auto e = Evaluator({1, 1, 1, 1, 1, 0, 0, 0, 0, 0}, {0.9, 0.8, 0.7, 0.2, 0.1, 0.6, 0.4, 0.3, 0.2, 0.1});
  ASSERT_EQ(e->CalcConfusionMatrix(0.5), 0);
  // Entropies for the uncertainty coefficient: h5 of the predictions (4 positive, 6 negative), h2
  // of the truth (5 and 5), hj of the four cells 3, 4, 1 and 2 out of 10. The coefficient is twice
  // the shared information, h5 + h2 - hj, over h5 + h2.
  const double h5 = -(0.4 * std::log(0.4) + 0.6 * std::log(0.6)), h2 = -std::log(0.5);
  const double hj = -(0.3 * std::log(0.3) + 0.4 * std::log(0.4) + 0.1 * std::log(0.1) + 0.2 * std::log(0.2));
  // In the order of AllRates. Precision is 3/4, the threat score 3/6, F1 6/9, informedness 0.6 +
  // 0.8 - 1 = 0.4, and the Matthews correlation (3 * 4 - 1 * 2) / sqrt(4 * 5 * 5 * 6).
  const std::vector<double> expected{0.6, 0.4, 0.8, 0.2, 0.75, 4.0 / 6, 0.5, 6.0 / 9, 0.7, 0.4,
                                     (12.0 - 2.0) / std::sqrt(4.0 * 5 * 5 * 6), 2 * (h5 + h2 - hj) / (h5 + h2)};
  const std::vector<double> got = AllRates(*e);
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(got[i], expected[i], 1e-15) << i;
  // A matrix with empty margins gives 0 for the quotients.
  auto all = Evaluator({0, 1}, {0.2, 0.3});
  ASSERT_EQ(all->CalcConfusionMatrix(5), 0);  // nothing predicted positive
  EXPECT_EQ(all->Precision(), 0);
  EXPECT_EQ(all->MatthewsCorr(), 0);
  EXPECT_EQ(all->TpRate(), 0);
}

TEST(CFEvaluator, ErrorValues) {
  // Three classes: "not dichotomous" everywhere.
  auto three = Evaluator({0, 1, 2, 1}, {0.1, 0.2, 0.3, 0.4});
  EXPECT_EQ(three->CalcConfusionMatrix(0.2), -2);
  // Informedness answers -3 where the others answer -2.
  EXPECT_EQ(AllRates(*three), (std::vector<double>{-2, -2, -2, -2, -2, -2, -2, -2, -2, -3, -2, -2}));
  int32_t a, b, c, d;
  double t;
  EXPECT_EQ(three->GetConfMatValues(a, b, c, d, t), -2);
  TDouble2DArray roc;
  int32_t best;
  double auc, t1, t2, t3;
  // The codes belong to each method: the same cause is -2 for the matrix and -1 here.
  EXPECT_EQ(three->OptimizeThresholds(roc, best, auc, t1, t2, t3), -1);
  // A NaN true value is no class.
  auto nan = Evaluator({0, 1, std::numeric_limits<double>::quiet_NaN()}, {1, 2, 3});
  EXPECT_EQ(nan->CalcConfusionMatrix(0), -2);
  // A NaN in first place must not be taken for one of the two classes either.
  auto nanFirst = Evaluator({std::numeric_limits<double>::quiet_NaN(), 1, 1}, {1, 2, 3});
  EXPECT_EQ(nanFirst->CalcConfusionMatrix(0), -2);

  // Not sorted after a new score; valid again after the next matrix.
  auto e = Evaluator({0, 1, 1, 0}, {0.1, 0.9, 0.8, 0.3});
  e->CalcConfusionMatrix(0.5);
  // Index 2 means the sorted order, in which it holds 0.8. Raising it to 0.95 puts it above the
  // 0.9 in front of it, so the descending order is broken.
  e->SetEstimData(2, 0.95);
  // Here Informedness gives -2 and MatthewsCorr -3, the reverse of their codes for data that is
  // not dichotomous.
  EXPECT_EQ(AllRates(*e), (std::vector<double>{-1, -1, -1, -1, -1, -1, -1, -1, -1, -2, -3, -1}));
  EXPECT_EQ(e->GetConfMatValues(a, b, c, d, t), -1);
  e->CalcConfusionMatrix(0.5);
  EXPECT_EQ(e->Accuracy(), 1);

  // All true values equal; SetNData keeps the dichotomy as it was.
  auto same = Evaluator({1, 1, 1}, {1, 2, 3});
  EXPECT_EQ(same->OptimizeThresholds(roc, best, auc, t1, t2, t3), -1);
  auto shrink = Evaluator({0, 1}, {0.3, 0.6});
  // Only the true value 0 is left, but the two classes found earlier still count, so the call gets
  // past the check that gives -1 and fails with -2.
  shrink->SetNData(1);
  EXPECT_EQ(shrink->NData(), 1);
  EXPECT_EQ(shrink->OptimizeThresholds(roc, best, auc, t1, t2, t3), -2);
  EXPECT_EQ(roc.size(), 3u);

  // Lengths differ: -1 from NData, CalcConfusionMatrix and SortEstimated,
  // -3 from OptimizeThresholds.
  auto m = std::make_unique<TMatrix>(nullptr);
  m->Resize(2, 5);
  // Column 1 alternates 1 and 0 and serves as truth; column 2 holds 0.1 to 0.5 and serves as
  // scores.
  for (int32_t r = 1; r <= 5; ++r) m->SetVal(1, r, r % 2), m->SetVal(2, r, r * 0.1);
  auto mis = Evaluator({0, 1, 0}, {0.1, 0.2, 0.3});
  // Five true values now stand against three scores, until the copy of column 2 further down
  // brings both to five.
  EXPECT_EQ(mis->CopyTrueFromMatrix(1, m.get()), 0);
  EXPECT_EQ(mis->NData(), -1);
  EXPECT_EQ(mis->CalcConfusionMatrix(0.1), -1);
  EXPECT_EQ(mis->SortEstimated(), -1);
  EXPECT_EQ(mis->OptimizeThresholds(roc, best, auc, t1, t2, t3), -3);
  EXPECT_EQ(mis->CopyEstFromMatrix(3, m.get()), -1);
  EXPECT_EQ(mis->CopyEstFromMatrix(1, nullptr), -1);
  EXPECT_EQ(mis->CopyEstFromMatrix(2, m.get()), 0);
  EXPECT_EQ(mis->NData(), 5);
  EXPECT_EQ(mis->CopyTrueFromMatrix(2, m.get()), -2);  // five distinct values
  // Outside reads and writes.
  EXPECT_EQ(mis->TrueData(0), 0);
  EXPECT_EQ(mis->EstimData(6), 0);
  mis->SetEstimData(9, 1);
  EXPECT_EQ(mis->NData(), 5);
}

TEST(CFEvaluator, TiedScoresAreOneStep) {
  // 0.9(+), 0.5(+), 0.5(-): the tie is half a pair whatever the order.
  for (auto order : {std::vector<int>{0, 1, 2}, std::vector<int>{0, 2, 1}, std::vector<int>{2, 1, 0}}) {
    const double truth[] = {1, 1, 0}, score[] = {0.9, 0.5, 0.5};
    std::vector<double> tv, sv;
    for (int i : order) tv.push_back(truth[i]), sv.push_back(score[i]);
    auto e = Evaluator(tv, sv);
    TDouble2DArray roc;
    int32_t best;
    double auc, t1, t2, t3;
    ASSERT_EQ(e->OptimizeThresholds(roc, best, auc, t1, t2, t3), 0);
    // The positive at 0.9 beats the negative (1) and the one at 0.5 ties with it (0.5), so the
    // area is 1.5 of 2 pairs. The curve agrees: one straight step from (0, 0.5) to (1, 1) has the
    // area 0.75.
    EXPECT_EQ(auc, 0.75);
    EXPECT_EQ(roc[0], (TDoubleArray{0, 1, 1}));
    EXPECT_EQ(roc[1], (TDoubleArray{0.5, 1, 1}));
    EXPECT_EQ(roc[2], (TDoubleArray{0.9, 0.5, 0.5}));
  }
}

TEST(CFEvaluator, ThresholdScanFindsTheGap) {
  // Accuracy 1 for 1 < t <= 2: the run of equal best values averages to the
  // middle of the gap.
  auto e = Evaluator({0, 0, 1, 1}, {0, 1, 2, 3});
  TDouble2DArray roc;
  int32_t best;
  double auc, tm = -9, ta = -9, ti = -9;
  ASSERT_EQ(e->OptimizeThresholds(roc, best, auc, tm, ta, ti), 0);
  EXPECT_NEAR(ta, 1.5, 0.02);
  EXPECT_NEAR(tm, 1.5, 0.02);
  EXPECT_NEAR(ti, 1.5, 0.02);
  // The last scanned matrix stays: every pair predicted negative.
  EXPECT_EQ(e->TpRate(), 0);
  EXPECT_GT(e->Threshold(), 3);
  // Scores far from 0 in a narrow range cannot stall the scan.
  auto far = Evaluator({0, 1}, {1e17, 1e17 + 16});
  EXPECT_EQ(far->OptimizeThresholds(roc, best, auc, tm, ta, ti), 0);
  EXPECT_EQ(auc, 1);
}

TEST(CFEvaluator, AgreesWithScikitLearn) {
  std::ifstream file(std::string(QEL_TEST_DATA_DIR) + "/classifier_reference.txt");
  ASSERT_TRUE(file.good());
  auto numbers = [](const std::string& line) {
    std::istringstream in(line);
    // The first word of a line is a label and is dropped, so index 0 is the first number after it.
    std::string tok;
    in >> tok;
    std::vector<double> v;
    while (in >> tok) {
      double x = 0;
      std::from_chars(tok.data(), tok.data() + tok.size(), x);
      v.push_back(x);
    }
    return v;
  };
  std::string head, tl, sl, xl;
  int cases = 0;
  // A case takes four lines: header, truth, scores and expected values. In the header h[1] and
  // h[2] are the two classes and h[3] is the threshold. An incomplete last group ends the loop,
  // and the count after it reports the shortage.
  while (std::getline(file, head) && std::getline(file, tl) && std::getline(file, sl) && std::getline(file, xl)) {
    const auto h = numbers(head), truth = numbers(tl), score = numbers(sl), x = numbers(xl);
    auto e = Evaluator(truth, score);
    ASSERT_EQ(e->CalcConfusionMatrix(h[3]), 0);
    EXPECT_EQ(e->DichoV1(), h[1]);
    EXPECT_EQ(e->DichoV2(), h[2]);
    int32_t tp, fp, tn, fn;
    double t;
    e->GetConfMatValues(tp, fp, tn, fn, t);
    EXPECT_EQ((std::vector<double>{double(tp), double(fp), double(tn), double(fn)}),
              (std::vector<double>{x[0], x[1], x[2], x[3]}))
        << cases;
    EXPECT_NEAR(e->MatthewsCorr(), x[4], 1e-15) << cases;
    EXPECT_NEAR(e->F1Score(), x[5], 1e-15) << cases;
    TDouble2DArray roc;
    int32_t best;
    double auc, t1, t2, t3;
    // This has to follow the checks of the rates, because the scan replaces the matrix they are
    // read from.
    ASSERT_EQ(e->OptimizeThresholds(roc, best, auc, t1, t2, t3), 0);
    EXPECT_NEAR(auc, x[6], 1e-15) << cases;
    // One point for each score plus the closing one; this holds only without tied scores, which
    // would share a point.
    EXPECT_EQ(roc[0].size(), truth.size() + 1);
    ++cases;
  }
  EXPECT_EQ(cases, 30);
}

// ---- cross-validation ----

namespace {

struct Fixture {
  std::unique_ptr<TCrossValidator> cv = std::make_unique<TCrossValidator>(nullptr);
  TMatrix x{nullptr}, y{nullptr};
  std::vector<int32_t> createPercent, applyPercent, applied;
  std::vector<size_t> listSizes;
  // How many requests to create a model are refused before the first one succeeds.
  int failFirst = 0;

  // Rows r = 1..n: x = r, y = 2 r (column 1) and r % 2 (column 2); the model
  // predicts 2 x + 0.5 and (x % 2 == 1 ? 0.8 : 0.1).
  explicit Fixture(int32_t n) {
    x.Resize(1, n);
    y.Resize(2, n);
    for (int32_t r = 1; r <= n; ++r) x.SetVal(1, r, r), y.SetVal(1, r, 2 * r), y.SetVal(2, r, r % 2);
    cv->SetXMat(&x);
    cv->SetYMat(&y);
    // The handlers capture this, and the validator is given the addresses of x and y, so a Fixture
    // must stay where it was built.
    cv->OnModelCreateRequest = [this](TObject*, int32_t p, const TIntArray& list, bool& ok) {
      createPercent.push_back(p);
      listSizes.push_back(list.size());
      // With failFirst = 2 the comparisons see 2, 1 and 0, so two requests fail and the third
      // succeeds.
      ok = failFirst-- <= 0;
    };
    cv->OnModelApplyRequest = [this](TObject*, int32_t p, const TDoubleArray& pred, TDoubleArray& resp) {
      applyPercent.push_back(p);
      // x holds the row number, so the predictor tells which row is being tested.
      applied.push_back(static_cast<int32_t>(pred[0]));
      EXPECT_EQ(resp.size(), 2u);
      // Each prediction in column 1 is off by 0.5, which makes the error sums easy to foresee.
      resp[0] = 2 * pred[0] + 0.5;
      resp[1] = static_cast<int32_t>(pred[0]) % 2 == 1 ? 0.8 : 0.1;
    };
  }
  // Sorting removes the random order of the draws; a row left out or tested twice then makes the
  // lists differ.
  void ExpectEveryRowOnce(int32_t n) {
    std::vector<int32_t> rows = applied;
    std::sort(rows.begin(), rows.end());
    std::vector<int32_t> all(n);
    for (int32_t r = 0; r < n; ++r) all[r] = r + 1;
    EXPECT_EQ(rows, all);
  }
};

}  // namespace

TEST(CrossValidator, PassesPercentagesAndResults) {
  RandSeed = 1234;
  Fixture f(10);
  ASSERT_TRUE(f.cv->Execute());
  // Ten rows with two tested in each pass give five passes, each trained on the other 8 rows.
  // Creation reports the share done before the pass, application the share after each row.
  EXPECT_EQ(f.createPercent, (std::vector<int32_t>{0, 20, 40, 60, 80}));
  EXPECT_EQ(f.applyPercent, (std::vector<int32_t>{10, 20, 30, 40, 50, 60, 70, 80, 90, 100}));
  EXPECT_EQ(f.listSizes, (std::vector<size_t>{8, 8, 8, 8, 8}));
  f.ExpectEveryRowOnce(10);
  EXPECT_FALSE(f.cv->IsExecuting());
  // Ten errors of 0.5 give 10 * 0.25 = 2.5, and the root of 2.5 / 10 is 0.5.
  EXPECT_DOUBLE_EQ(f.cv->Press().GetVal(1), 2.5);
  EXPECT_DOUBLE_EQ(f.cv->RMSEP(1), 0.5);
  EXPECT_EQ(f.cv->TPRate(2), 1);  // odd rows: y 1, predicted 0.8
  EXPECT_EQ(f.cv->FPRate(2), 0);  // even rows: y 0, predicted 0.1
  EXPECT_EQ(f.cv->TPCount().GetVal(2), 5);
  // Column 1 holds no 0 or 1: every error counts as a false positive.
  EXPECT_EQ(f.cv->FPRate(1), 1);
  EXPECT_EQ(f.cv->TPRate(1), 0);
  EXPECT_EQ(f.cv->RMSEP(3), 0);  // outside the columns the counts read 0
  EXPECT_EQ(f.cv->TPRate(3), 0);
  EXPECT_EQ(f.cv->FPRate(3), 1);
}

TEST(CrossValidator, TestSizeIsCutAndFailedModelsRedraw) {
  Fixture f(7);
  f.cv->SetTestSize(10);
  ASSERT_TRUE(f.cv->Execute());
  EXPECT_EQ(f.cv->SizeTestSet(), 4);
  EXPECT_EQ(f.listSizes, (std::vector<size_t>{3, 4}));  // 4 tested, then the other 3
  f.ExpectEveryRowOnce(7);

  Fixture g(9);
  g.failFirst = 2;
  ASSERT_TRUE(g.cv->Execute());
  // Nine rows in pairs need five passes, the last with a single row. Rows of a failed pass are not
  // lost: they are still tested once.
  EXPECT_EQ(g.createPercent.size(), 7u);  // two failed passes, then five
  g.ExpectEveryRowOnce(9);
}

TEST(CrossValidator, ChecksAbortAndInvalidResults) {
  TCrossValidator cv(nullptr);
  auto raises = [&](const char* text) {
    try {
      cv.Execute();
      ADD_FAILURE() << "no error";
    } catch (const EQELStatisError& e) {
      EXPECT_EQ(std::string(e.what()), text);
    }
  };
  // Each step from here on removes the cause of the error before it, so the sequence also pins the
  // order of the checks.
  raises("TCrossValidator: OnModelApplyRequest event is not assigned");  // checked before create
  cv.OnModelApplyRequest = [](TObject*, int32_t, const TDoubleArray&, TDoubleArray&) {};
  raises("TCrossValidator: OnModelCreateRequest event is not assigned");
  TMatrix other(nullptr);
  other.Resize(1, 3);
  cv.SetXMat(&other);
  raises("TCrossValidator.Execute: number of rows of XMat and YMat not equal");
  cv.SetYMat(nullptr);
  raises("TCrossValidator.Execute: data matrix not assigned");

  // A handler that raises leaves the validator idle.
  Fixture f(6);
  f.cv->OnModelApplyRequest = [](TObject*, int32_t, const TDoubleArray&, TDoubleArray&) {
    throw std::runtime_error("model failed");
  };
  EXPECT_THROW(f.cv->Execute(), std::runtime_error);
  // The running flag must be cleared on the way out of an exception too.
  EXPECT_FALSE(f.cv->IsExecuting());

  // An abort after the third row: false, results invalid (-1).
  Fixture g(6);
  int calls = 0;
  // The handler writes the flag at each check and sets it only at the third, so three rows have
  // been applied by then.
  g.cv->OnCheckAbort = [&](TObject*, bool& abort) { abort = ++calls == 3; };
  EXPECT_FALSE(g.cv->Execute());
  EXPECT_EQ(g.applied.size(), 3u);
  EXPECT_EQ(g.cv->RMSEP(1), -1);
  EXPECT_EQ(g.cv->TPRate(2), -1);
  EXPECT_EQ(g.cv->FPRate(2), -1);
  // A new run is valid again; a new test size invalidates.
  g.cv->OnCheckAbort = nullptr;
  EXPECT_TRUE(g.cv->Execute());
  EXPECT_GE(g.cv->RMSEP(1), 0);
  g.cv->SetTestSize(0);
  // A size of 0 is raised to 1, and the change alone discards the results of the last run.
  EXPECT_EQ(g.cv->SizeTestSet(), 1);
  EXPECT_EQ(g.cv->RMSEP(1), -1);

  // A model that can never be built ends the run.
  Fixture h(5);
  // More refusals than the run puts up with: it gives up after five requests and returns false
  // without testing a row.
  h.failFirst = 1000;
  EXPECT_FALSE(h.cv->Execute());
  EXPECT_EQ(h.createPercent.size(), 5u);
  EXPECT_TRUE(h.applied.empty());
}
