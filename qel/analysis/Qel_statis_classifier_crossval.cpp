// TCrossValidator: random test sets, the model requests, PRESS and the 0/1
// confusion counts.
#include <cmath>
#include <vector>

#include "qel/analysis/Qel_statis.h"
#include "qel/analysis/detail/StatisDist.h"
#include "qel/core/detail/Entry.h"
#include "qel/platform/System.h"
#include "qel/platform/detail/NoCancel.h"

namespace qel {

// Cross-validates a model that the application supplies through events. Execute draws random test
// sets until each row has been tested once, has a model built on the remaining rows, and adds up
// squared errors and hit counts for every response column. RMSEP, TPRate and FPRate turn these
// sums into figures, with -1 meaning that no valid result exists. The matrices start as owned
// empty ones, and both request events must be assigned before Execute.
TCrossValidator::TCrossValidator(TComponent* AOwner) {
  detail::Entry(statis_detail::TNoMemory{"TCrossValidator"}, [&] {
    JoinOwner(AOwner);
    FPress = std::make_unique<TVector>(nullptr);
    FTPCnt = std::make_unique<TVector>(nullptr);
    FFPCnt = std::make_unique<TVector>(nullptr);
    FTNCnt = std::make_unique<TVector>(nullptr);
    FFNCnt = std::make_unique<TVector>(nullptr);
    FOwnX = std::make_unique<TMatrix>(nullptr);
    FOwnY = std::make_unique<TMatrix>(nullptr);
    FXMat = FOwnX.get();
    FYMat = FOwnY.get();
  });
}

TCrossValidator::~TCrossValidator() { const detail::TNoCancel hold; }

// Squared errors and counts cannot be negative, so -1 serves as the mark that the accessors test
// for.
void TCrossValidator::Invalidate() {
  for (TVector* v : {FPress.get(), FTPCnt.get(), FFPCnt.get(), FTNCnt.get(), FFNCnt.get()}) v->Fill(-1);
}

void TCrossValidator::SetTestSize(int32_t a) {
  detail::Entry(statis_detail::TNoMemory{"TCrossValidator.SetTestSize"}, [&] {
    // Existing results belong to the old test size and are therefore dropped.
    FTestSize = a < 1 ? 1 : a;
    Invalidate();
  });
}

// The divisor is the current number of rows, since a complete run tests each row once: a PRESS of
// 0.9 over 10 rows gives 0.3.
double TCrossValidator::RMSEP(int32_t ix) const {
  const double press = FPress->GetVal(ix);
  if (press < 0) return -1;
  const int32_t rows = FXMat ? FXMat->NrOfRows() : 0;
  return rows > 0 ? std::sqrt(press / rows) : 0.0;
}

double TCrossValidator::TPRate(int32_t ix) const {
  const double tp = FTPCnt->GetVal(ix), fn = FFNCnt->GetVal(ix);
  if (tp < 0 || fn < 0) return -1;
  return tp + fn == 0 ? 0.0 : tp / (tp + fn);
}

// Without any negative rows the rate is 1, whereas TPRate gives 0 without positive ones.
double TCrossValidator::FPRate(int32_t ix) const {
  const double fp = FFPCnt->GetVal(ix), tn = FTNCnt->GetVal(ix);
  if (fp < 0 || tn < 0) return -1;
  return fp + tn == 0 ? 1.0 : fp / (fp + tn);
}

bool TCrossValidator::Execute() {
  return detail::Entry(statis_detail::TNoMemory{"TCrossValidator.Execute"}, [&]() -> bool {
    if (!FXMat || !FYMat) throw EQELStatisError("TCrossValidator.Execute: data matrix not assigned");
    if (FXMat->NrOfRows() != FYMat->NrOfRows())
      throw EQELStatisError("TCrossValidator.Execute: number of rows of XMat and YMat not equal");
    if (!OnModelApplyRequest) throw EQELStatisError("TCrossValidator: OnModelApplyRequest event is not assigned");
    if (!OnModelCreateRequest) throw EQELStatisError("TCrossValidator: OnModelCreateRequest event is not assigned");

    const int32_t n = FXMat->NrOfRows();
    // Limits a test set to about half the rows, 6 of 10 for example. The reduced size is stored
    // and also applies to later runs.
    if (FTestSize > n / 2 + 1) FTestSize = n / 2 + 1;
    const int32_t ny = FYMat->NrOfColumns(), nx = FXMat->NrOfColumns();
    for (TVector* v : {FPress.get(), FTPCnt.get(), FFPCnt.get(), FTNCnt.get(), FFNCnt.get()}) {
      v->Resize(ny > 0 ? ny : 1);
      v->Fill(0);
    }
    // IsExecuting ends on every way out, also when a handler raises.
    struct Running {
      bool& flag;
      explicit Running(bool& f) : flag(f) { flag = true; }
      ~Running() { flag = false; }
    } running(FIsRunning);

    // Both are indexed by the 1-based row number: used marks rows drawn so far in the run, test
    // those of the current set.
    std::vector<bool> used(static_cast<size_t>(n) + 1, false), test(static_cast<size_t>(n) + 1, false);
    int32_t nUsed = 0, c = 0, failedPasses = 0;
    bool abort = false;
    TIntArray testRows, otherRows;
    TDoubleArray predictors(static_cast<size_t>(nx > 0 ? nx : 0)), response(static_cast<size_t>(ny > 0 ? ny : 0));
    while (nUsed < n && !abort) {
      std::fill(test.begin(), test.end(), false);
      // The last set takes whatever is left, so 10 rows with a test size of 4 give sets of 4, 4
      // and 2. In the other branch more rows are free than are drawn, so the search for a free one
      // always ends.
      if (FTestSize >= n - nUsed) {
        for (int32_t r = 1; r <= n; ++r) test[r] = !used[r], used[r] = true;
        nUsed = n;
      } else {
        for (int32_t k = 0; k < FTestSize; ++k) {
          // A row already used is replaced by the next free one, wrapping at the end: with rows 4
          // and 5 of 5 used, a draw of 4 ends at row 1.
          int32_t r = Random(n) + 1;
          while (used[r]) r = r == n ? 1 : r + 1;
          used[r] = test[r] = true;
          ++nUsed;
        }
      }
      testRows.clear();
      otherRows.clear();
      for (int32_t r = 1; r <= n; ++r) (test[r] ? testRows : otherRows).push_back(r);

      bool success = false;
      // success starts as false, so the handler must set it to report a model.
      detail::CallApplication(OnModelCreateRequest, this, static_cast<int32_t>(Round(100.0 * c / n)), otherRows,
                              success);
      if (success) {
        failedPasses = 0;
        for (int32_t r : testRows) {
          if (abort) break;
          ++c;
          for (int32_t j = 1; j <= nx; ++j) predictors[j - 1] = FXMat->GetVal(j, r);
          detail::CallApplication(OnModelApplyRequest, this, static_cast<int32_t>(Round(100.0 * c / n)), predictors,
                                  response);
          response.resize(static_cast<size_t>(ny > 0 ? ny : 0), 0.0);  // a handler may have changed its length
          for (int32_t j = 1; j <= ny; ++j) {
            const double y = FYMat->GetVal(j, r), d = response[j - 1] - y;
            FPress->SetVal(j, FPress->GetVal(j) + d * d);
            // Only a response of exactly 1 counts as positive. For y = 1 a prediction of 0.7 is a
            // true positive and 0.4 a false negative; for y = 0 a prediction of 0.5 is already a
            // false positive.
            TVector& count =
                y == 1 ? (std::fabs(d) < 0.5 ? *FTPCnt : *FFNCnt) : (std::fabs(d) < 0.5 ? *FTNCnt : *FFPCnt);
            count.SetVal(j, count.GetVal(j) + 1);
          }
          detail::CallApplication(OnCheckAbort, this, abort);
        }
      } else {
        // The rows go back to the pool; a model that can never be built ends
        // the run instead of drawing forever.
        for (int32_t r = 1; r <= n; ++r)
          if (test[r]) used[r] = false, --nUsed;
        detail::CallApplication(OnCheckAbort, this, abort);
        if (++failedPasses >= n) abort = true;
      }
    }
    // An aborted run has tested only some of the rows, so its partial sums are discarded.
    if (abort) Invalidate();
    return !abort;
  });
}

}  // namespace qel
