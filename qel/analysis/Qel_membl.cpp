// The memory-based learner: settings, distances, neighbour search and the
// local models.

#include "qel/analysis/Qel_membl.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "qel/analysis/Qel_math2.h"
#include "qel/analysis/detail/DataTable.h"
#include "qel/platform/detail/NoCancel.h"
#include "qel/analysis/detail/NoMemory.h"
#include "qel/core/detail/Entry.h"
#include "qel/numerics/detail/Abort.h"
#include "qel/numerics/detail/Moments.h"
#include "qel/platform/System.h"

namespace qel {

namespace {
// Length of every neighbour list and the upper limit of the neighbour count; the rank checks, the
// lists and the contingency table all depend on it.
constexpr int32_t NbCap = 100;
constexpr double Largest = std::numeric_limits<double>::max();
}  // namespace

// The matrix and the table both exist before Hook connects them, because the change handler writes
// into FMeanVarRange through the learner.
TMemBasedLearner::TMemBasedLearner(TComponent* AOwner) {
  detail::Entry(this, [&] {
    JoinOwner(AOwner);
    FMeanVarRange = std::make_unique<TMatrix>(nullptr);
    FModelData = std::make_unique<TDataTable>(nullptr);
    Hook();
  });
}

// The table is released in the body, not by the member destructors, so that it goes while the hold
// on cancellation lasts and while the members its hooks reach still exist.
TMemBasedLearner::~TMemBasedLearner() {
  const detail::TNoCancel hold;
  FModelData.reset();
}

void TMemBasedLearner::RaiseNoMemory() const {
  throw EQELDataTableError(ComponentMessage(this, "not enough memory on heap"));
}

namespace detail {

void TLearnerChangeHook::operator()(TObject* Sender) const { Learner->DataTableChanged(Sender); }
void TLearnerPercentHook::operator()(TObject* Sender, int32_t PercentDone) const {
  Learner->PercDone(Sender, PercentDone);
}

}  // namespace detail

// The hooks keep a bare pointer to this learner. A table that replaces FModelData needs this call
// again, or the column statistics stop following its data.
void TMemBasedLearner::Hook() {
  FModelData->OnChange = detail::TLearnerChangeHook{this};
  FModelData->OnPercentDone = detail::TLearnerPercentHook{this};
}
// Passes the table's progress on with the learner, not the table, as Sender.
void TMemBasedLearner::PercDone(TObject*, int32_t PercentDone) {
  detail::Entry(this, [&] {
    detail::CallApplication(OnPercentDone, this, PercentDone);
  });
}

// Refreshes the statistics that standardised distances and the majority vote read: for column c,
// the mean in row 1 and the standard deviation in row 2. The stored neighbour lists are not
// touched, so they go on describing the data of the last CalcNNOfModelData.
void TMemBasedLearner::DataTableChanged(TObject*) {
  detail::Entry(this, [&] {
    const TMatrix* m = FModelData->NumericData();
    const int32_t nc = FModelData->NrOfColumns(), nr = FModelData->NrOfRows();
    FMeanVarRange->Resize(std::max(nc, 1), 2);
    for (int32_t c = 1; c <= nc; ++c) {
      // Mean and standard deviation (as the matrix's MeanVar has them) from
      // the centred sums.
      const detail::TMoments<2> s =
          m && nr > 0 ? detail::MomentsOf<2>(m->Column(c).data(), nr) : detail::TMoments<2>{};
      FMeanVarRange->SetVal(c, 1, static_cast<double>(s.Mean()));
      FMeanVarRange->SetVal(c, 2, static_cast<double>(detail::StdDevOrOne(s)));
    }
  });
}

// The lower limit comes last so that an empty table still gives 1: 5 becomes 0 by the row count,
// then 1. The limit holds for the rows present now; ApplyModel compares again in case the table
// has shrunk since.
void TMemBasedLearner::SetNumNearestNb(int32_t a) {
  a = std::min(a, FModelData->NrOfRows());
  a = std::min(a, NbCap);
  FNumNearestNb = std::max(a, 1);
}

TMBLVarType TMemBasedLearner::VarType(int32_t ix) const {
  if (ix < 1 || ix > FModelData->NrOfColumns()) return mblVarIgnore;
  const int32_t a = FModelData->ColAttrib(ix);
  return a == 1 ? mblVarIndep : a == 2 ? mblVarTarget : mblVarIgnore;
}

void TMemBasedLearner::SetVarType(int32_t ix, TMBLVarType Value) {
  detail::Entry(this, [&] {
    if (ix >= 1 && ix <= FModelData->NrOfColumns()) FModelData->SetColAttrib(ix, Value);
  });
}

void TMemBasedLearner::SetAllVars(TMBLVarType VarType) {
  detail::Entry(this, [&] {
    FModelData->SetColAttributes(VarType);
  });
}

int32_t TMemBasedLearner::CountIndependentVars() const {
  return detail::Entry(this, [&]() -> int32_t {
    int32_t n = 0;
    for (int32_t c = 1; c <= FModelData->NrOfColumns(); ++c) n += FModelData->ColAttrib(c) == 1;
    return n;
  });
}

int32_t TMemBasedLearner::CountTargetVars() const {
  return detail::Entry(this, [&]() -> int32_t {
    int32_t n = 0;
    for (int32_t c = 1; c <= FModelData->NrOfColumns(); ++c) n += FModelData->ColAttrib(c) == 2;
    return n;
  });
}

int32_t TMemBasedLearner::kNNOfModelData(int32_t k, int32_t obj) const {
  if (k < 1 || k > NbCap || obj < 1 || obj > FModelData->NrOfRows()) return -1;
  // The lists may be empty or older than the table. If they were built for 50 rows and the table
  // now has 60, row 55 passes the first test and is stopped here.
  if (static_cast<size_t>(k) > FNNList.size() || static_cast<size_t>(obj) > FNNList[k - 1].size()) return -1;
  return FNNList[k - 1][obj - 1];
}

double TMemBasedLearner::kNNDistOfModelData(int32_t k, int32_t obj) const {
  if (k < 1 || k > NbCap || obj < 1 || obj > FModelData->NrOfRows()) return -1;
  if (static_cast<size_t>(k) > FNNDist.size() || static_cast<size_t>(obj) > FNNDist[k - 1].size()) return -1;
  return FNNDist[k - 1][obj - 1];
}

double TMemBasedLearner::CalcDist(const TDoubleArray& Sensor, int32_t ix) const {
  return detail::Entry(this, [&] { return Distance(Sensor, ix); });
}

// Works without an Entry of its own, since Search calls it once per row from routines that already
// hold one. The row number ix is not checked here.
double TMemBasedLearner::Distance(const TDoubleArray& Sensor, int32_t ix) const {
  const int32_t nc = FModelData->NrOfColumns();
  // f(x - y) for every independent column, standardised when asked.
  auto each = [&](auto&& f) {
    for (int32_t c = 1; c <= nc; ++c) {
      if (FModelData->ColAttrib(c) != 1) continue;
      double x = static_cast<size_t>(c) <= Sensor.size() ? Sensor[c - 1] : 0.0;
      double y = FModelData->Elem(c, ix);
      if (FScalingMode == mblStandardized) {
        const double m = FMeanVarRange->GetVal(c, 1), s = FMeanVarRange->GetVal(c, 2);
        // A zero deviation would divide by zero, so the column is only centred and its raw
        // difference counts. With m = 5 and s = 2, the values 7 and 5 become 1 and 0, a difference
        // of 1.
        if (s != 0) {
          x = (x - m) / s;
          y = (y - m) / s;
        } else {
          x -= m;
          y -= m;
        }
      }
      f(x - y);
    }
  };
  double sum = 0;
  if (FDistMode == mblDistManhattan) {
    each([&](double d) { sum += std::fabs(d); });
    return sum;
  }
  each([&](double d) { sum += d * d; });
  // A sum of squares that overflowed or may have lost digits to underflow
  // (data far from 1, unscaled) is summed again in long double, whose range
  // holds the square of any double.
  if (!(sum >= 0x1p-968 && sum <= 0x1p1000) && sum == sum) {
    long double wide = 0;
    each([&](double d) { wide += static_cast<long double>(d) * d; });
    return static_cast<double>(std::sqrt(wide));
  }
  return std::sqrt(sum);
}

// Keeps Out sorted by insertion while it walks the rows once. Rows count from 1, so ExcludeObj 0
// leaves none out. Sigma covers every candidate row, not just those that stay in the list.
void TMemBasedLearner::Search(const TDoubleArray& Sensor, int32_t ExcludeObj, TNearest& Out, double* Sigma) const {
  Out.I.assign(NbCap, 0);
  Out.D.assign(NbCap, Largest);
  detail::TMoments<2> spread;
  for (int32_t a = 1; a <= FModelData->NrOfRows(); ++a) {
    if (a == ExcludeObj) continue;
    const double d = Distance(Sensor, a);
    if (Sigma) spread.Add(d);
    // Equality passes, so a later row at the same distance displaces the last entry. A NaN or
    // infinite distance fails the test and its row never enters the list.
    if (!(Out.D[NbCap - 1] >= d)) continue;
    // lower_bound finds the first place not below d, which puts a later row ahead of its equals:
    // with distances 1, 2, 2 a new 2 goes to index 1.
    const size_t p = std::lower_bound(Out.D.begin(), Out.D.end(), d) - Out.D.begin();
    for (size_t j = NbCap - 1; j > p; --j) {
      Out.D[j] = Out.D[j - 1];
      Out.I[j] = Out.I[j - 1];
    }
    Out.D[p] = d;
    Out.I[p] = a;
  }
  // Fewer than three candidates give 0, which the Gaussian model takes as a call for equal
  // weights.
  if (Sigma) *Sigma = spread.N < 3 ? 0.0 : static_cast<double>(spread.StdDev());
}

// Compares every row with every row, so the time grows with the square of the row count. The lists
// are built in locals and swapped in at the end; an exception on the way leaves the previous ones
// in place.
void TMemBasedLearner::CalcNNOfModelData() {
  detail::Entry(this, [&] {
    const int32_t nr = FModelData->NrOfRows(), nc = FModelData->NrOfColumns();
    TInt2DArray list(NbCap, TIntArray(nr));
    TDouble2DArray dist(NbCap, TDoubleArray(nr));
    TDoubleArray sensor(nc);
    TNearest nb;
    for (int32_t i = 1; i <= nr; ++i) {
      for (int32_t c = 1; c <= nc; ++c) sensor[c - 1] = FModelData->NumericData()->GetVal(c, i);
      // No row is excluded, so each row also meets itself at distance 0. If rows 3 and 7 are
      // identical, both lists name 7 before 3.
      Search(sensor, 0, nb, nullptr);
      for (int32_t k = 0; k < NbCap; ++k) {
        list[k][i - 1] = nb.I[k];
        dist[k][i - 1] = nb.D[k];
      }
    }
    FNNList.swap(list);
    FNNDist.swap(dist);
  });
}

// Sensor is input and output: target elements are overwritten and the others kept, except that -2
// and -3 set the whole array to 0. A wrong length returns before the search and fires no event.
int32_t TMemBasedLearner::ApplyModel(TDoubleArray& Sensor, int32_t ExcludeObj, int32_t Tag) {
  return detail::Entry<detail::TCallWatch>(this, [&]() -> int32_t {
    const int32_t nr = FModelData->NrOfRows(), nc = FModelData->NrOfColumns();
    if (Sensor.size() != static_cast<size_t>(nc)) {
      std::fill(Sensor.begin(), Sensor.end(), 0.0);
      return -3;
    }
    TNearest nb;
    double sigma = 0;
    Search(Sensor, ExcludeObj, nb, &sigma);
    int32_t result = 0;
    // Demands one row more than the neighbour count, so that K candidates remain after ExcludeObj
    // is left out: 3 neighbours need at least 4 rows.
    if (FNumNearestNb >= nr) {
      std::fill(Sensor.begin(), Sensor.end(), 0.0);
      result = -2;
    } else {
      // A count from a model file may lie outside 1..100.
      const int32_t K = std::clamp(FNumNearestNb, 1, NbCap);
      std::vector<int32_t> indep;
      for (int32_t c = 1; c <= nc; ++c)
        if (FModelData->ColAttrib(c) == 1) indep.push_back(c);
      const TDoubleArray input = Sensor;  // the estimates must not feed each other
      std::vector<double> y(K);
      for (int32_t c = 1; c <= nc; ++c) {
        if (FModelData->ColAttrib(c) != 2) continue;
        for (int32_t k = 0; k < K; ++k) y[k] = FModelData->Elem(c, nb.I[k]);
        double mean = 0;
        for (double v : y) mean += v;
        mean /= K;
        // The plain mean is the fallback; a local model replaces it only when it reaches a result
        // of its own.
        double e = mean;
        switch (FLocModel) {
          case mblLMWgtGauss: {
            if (sigma == 0) break;  // no spread: equal weights
            double sw = 0, swy = 0;
            for (int32_t k = 0; k < K; ++k) {
              // The weight is exp(-(d / sigma)^2), without a factor of one half: 1 at distance 0,
              // about 0.37 at one sigma. Values 10 and 20 at those distances give about 12.7.
              const double t = nb.D[k] / sigma;
              const double w = std::exp(-(t * t));
              sw += w;
              swy += w * y[k];
            }
            // Neighbours many sigmas away can all have weights that underflow to 0; the mean then
            // stands.
            if (sw > 0) e = swy / sw;
            break;
          }
          case mblLMMajority: {
            const double sd = FMeanVarRange->GetVal(c, 2);
            if (sd == 0) {
              e = FModelData->Elem(c, 1);
              break;
            }
            int32_t bestCount = -1;
            // Each neighbour's value collects a vote from every value closer than sd, its own
            // included. Values 1, 2, 2 with sd 0.8 get 1, 2 and 2 votes, so the estimate is 2. The
            // strict comparison of counts gives a tie to the nearer neighbour.
            for (int32_t i = 0; i < K; ++i) {
              int32_t cnt = 0;
              for (int32_t j = 0; j < K; ++j) cnt += std::fabs(y[i] - y[j]) < sd;
              if (cnt > bestCount) {
                bestCount = cnt;
                e = y[i];
              }
            }
            break;
          }
          case mblLMRegress: {
            const int32_t nI = static_cast<int32_t>(indep.size());
            TMatrix X(nullptr);
            TVector Y(nullptr), B(nullptr);
            // One matrix column per independent variable, one row per neighbour, and a last column
            // of ones whose coefficient is the constant term.
            X.Resize(nI + 1, K);
            Y.Resize(K);
            for (int32_t k = 1; k <= K; ++k) {
              for (int32_t j = 1; j <= nI; ++j) X.SetVal(j, k, FModelData->Elem(indep[j - 1], nb.I[k - 1]));
              X.SetVal(nI + 1, k, 1);
            }
            std::copy(y.begin(), y.end(), Y.Data());
            // Dependent columns among the neighbours (K <= nI, a constant
            // variable) still give the least-norm fit; only a fit without a
            // result counts as failed.
            bool nearSingular = false;
            if (MultiLinReg(&X, &Y, &B, nullptr, nearSingular) && !detail::StepAborted()) {
              e = B.GetVal(nI + 1);
              for (int32_t j = 1; j <= nI; ++j) e += B.GetVal(j) * input[indep[j - 1] - 1];
            } else {
              // The code survives later targets that succeed, so -1 means that at least one
              // regression failed while the other estimates still hold.
              result = -1;  // the estimate stays the plain mean
            }
            break;
          }
          default: break;
        }
        Sensor[c - 1] = e;
      }
    }
    // Fires after Sensor holds the results, for 0, -1 and -2 alike, with the full lists and not
    // just the K rows used.
    detail::CallApplication(OnModelApplied, this, Tag, nb.I, nb.D, result);
    return result;
  });
}

int32_t TMemBasedLearner::CalcContingencyTable(int32_t VarIx, int32_t NumNb, TInt2DArray& ContTab) {
  return detail::Entry(this, [&]() -> int32_t {
    if (VarIx < 0 || VarIx > FModelData->NrOfColumns()) return -1;
    const TMScaleType st = FModelData->MScaleType(VarIx);
    if (st != stNominal && st != stOrdinal) return -2;
    double lo = 0, hi = 0;
    FModelData->MinMaxOfValidCells(VarIx, 1, VarIx, FModelData->NrOfRows(), lo, hi);
    const double rlo = std::nearbyint(lo), rhi = std::nearbyint(hi);
    const double nd = rhi - rlo + 1;
    // The negated form also rejects NaN, and the upper bound keeps the conversion to int32_t in
    // range.
    if (!(nd >= 2 && nd <= 100)) return -3;
    if (rlo < 1) return -4;
    const auto n = static_cast<int32_t>(nd);
    // Replaces the learner's stored neighbour lists as a side effect. It runs after the checks, so
    // a negative result leaves both those lists and ContTab unchanged.
    CalcNNOfModelData();
    TInt2DArray tab(n + 1, TIntArray(n + 1, 0));
    const int32_t nr = FModelData->NrOfRows();
    // Rank nb + 1 must still lie within the lists, hence NbCap - 1. A NumNb of 0 or less counts no
    // neighbours and yields a table of zeros with result 0.
    const int32_t nb = std::min({NumNb, NbCap - 1, nr - 1});
    auto category = [&](int32_t row) -> int32_t {  // 0 when not a valid category 1..n
      // Row 0 marks an unfilled place in the neighbour lists and must not reach the table's cells.
      if (row < 1 || row > nr) return 0;
      const uint8_t s = FModelData->CellState(VarIx, row);
      if (s & 0x03) return 0;
      const int64_t v = Round<int64_t>(FModelData->Elem(VarIx, row));
      return v >= 1 && v <= n ? static_cast<int32_t>(v) : 0;
    };
    for (int32_t r = 2; r <= nb + 1; ++r)
      for (int32_t j = 1; j <= nr; ++j) {
        // Counts ordered pairs: j may have a neighbour that does not have j among its own, so the
        // table need not be symmetric.
        const int32_t o = category(j), q = category(FNNList[r - 1][j - 1]);
        if (o > 0 && q > 0) ++tab[o - 1][q - 1];
      }
    for (int32_t a = 0; a < n; ++a) {
      int32_t s = 0;
      for (int32_t b = 0; b < n; ++b) s += tab[a][b];
      tab[a][n] = s;
    }
    // The grand total is summed from the column margins and equals the sum of the row margins:
    // counts 3, 1 and 2, 4 give rows 4 and 6, columns 5 and 5, total 10.
    int32_t total = 0;
    for (int32_t b = 0; b < n; ++b) {
      int32_t s = 0;
      for (int32_t a = 0; a < n; ++a) s += tab[a][b];
      tab[n][b] = s;
      total += s;
    }
    tab[n][n] = total;
    ContTab.swap(tab);
    return 0;
  });
}

}  // namespace qel
