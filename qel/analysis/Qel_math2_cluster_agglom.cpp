// Agglomerative clustering with the Lance-Williams update rules.
//
// The merge order is the plain greedy one (the closest active pair, the first
// in row order on ties), which the flexible rule needs: an NN-chain would
// merge reciprocal pairs in another order there.  Each row caches its nearest
// later partner, so a step costs a scan of the cached minima plus the update
// of the merged cluster's distances.  A row whose partner left or moved away
// keeps its old minimum as a lower bound and is scanned afresh only when that
// bound wins the search.
// The distances fill the upper triangle (half of the square) in panels of 4
// columns, each panel row by row, so that a cache line holds 4 columns of 2
// rows.  A step reads the columns of the merged pair for the rows above it
// and their rows for those below.  In a plain row-by-row triangle each row
// above costs a line of its own far from the others; here two rows share a
// line and the lines of a column follow each other, which the processor
// fetches ahead by itself, while a row costs half a line per panel, fetched
// ahead of use.  At 8,000 points a step then moves a third fewer lines from
// main memory, most of them in sequence.  The distances are written a panel
// at a time, each page once while it is fresh in the cache.  Whenever half
// the rows have left, the active ones move together into the leading
// panels, in place and in order: later steps then touch fewer pages and,
// from some size on, run from cache.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <new>
#include <vector>

#include "qel/analysis/Qel_math2.h"
#include "qel/analysis/detail/Math2Entry.h"
#include "qel/platform/detail/NoCancel.h"
#include "qel/analysis/detail/Agglom.h"
#include "qel/analysis/detail/Cluster.h"
#include "qel/numerics/detail/Abort.h"
#include "qel/numerics/detail/Scalar.h"
#include "qel/platform/detail/HugePages.h"

namespace qel {

namespace {

// Storage for Count distances, on 2 MB pages where the system gives them on
// request: each step touches a line in every panel right of the merged pair,
// and with small pages each of those would also miss the address cache.
double* DistanceStorage(size_t Count) {
  constexpr size_t Huge = detail::HugePageBytes;
  const size_t bytes = (Count * sizeof(double) + Huge - 1) / Huge * Huge;
  void* p = std::aligned_alloc(Huge, bytes);
  if (!p) throw std::bad_alloc();
  detail::AdviseHugePages(p, bytes);
  return static_cast<double*>(p);
}

// Columns per panel: a row's part of a panel is half a cache line.
constexpr int32_t W = 4;
// The first place of panel p: panel q holds the rows 0..W q + W - 1 of its
// columns, W (W q + W) places.
constexpr int64_t PanelBase(int32_t p) { return int64_t{W * W / 2} * p * (p + 1); }
// How many active rows ahead the lines of a row are asked for: 32 panels
// while all rows are active.
constexpr size_t Ahead = 128;
// The first place of row i in a panel.
constexpr int64_t RowOff(int32_t i) { return W * int64_t{i}; }

constexpr double Inf = std::numeric_limits<double>::infinity();

}  // namespace

namespace detail {

// The distance of the rows i < j is D[colBase[j] + W i]: panel j / W, row i,
// column j % W.  A place depends on i and j only, not on n.  Per active row
// the cache holds the smallest distance to a later active row and that row
// (the first on ties), -1 when none compares below infinity.
TAgglomeration::TAgglomeration(int32_t n)
    : FN(n),
      FColBase(n),
      FD(DistanceStorage(static_cast<size_t>(PanelBase((n - 1) / W + 1)))),
      FRowMin(n, Inf),
      FRowArg(n, -1),
      FStale(n, 0),
      FIdent(n),
      FSize(n, 1),
      FAct(n),
      FDim(n),
      FLink(3 * static_cast<size_t>(n - 1)),
      FMerge(n - 1) {
  for (int32_t j = 0; j < n; ++j) FColBase[j] = PanelBase(j / W) + j % W;
  for (int32_t i = 0; i < n; ++i) {
    FAct[i] = i;
    FIdent[i] = i + 1;
  }
}

double& TAgglomeration::At(int32_t i, int32_t j) { return FD[FColBase[j] + RowOff(i)]; }
double TAgglomeration::Distance(int32_t i, int32_t j) const { return FD[FColBase[j] + RowOff(i)]; }

void TAgglomeration::EuclideanDistances(const TMatrix& DataMat, bool Root) {
  // A panel at a time, its places in order (each is written once, while its
  // page is fresh in the cache): the columns' distances to the rows above
  // them.
  const int32_t n = FN;
  const size_t N = static_cast<size_t>(n);
  const int32_t nc = DataMat.NrOfColumns();
  std::vector<const double*> cols(nc);
  for (int32_t c = 1; c <= nc; ++c) cols[c - 1] = DataMat.Column(c).data();
  std::vector<double> point(nc), buf(W * N);
  const auto kernel = SqDistKernel();
  double* rowMin = FRowMin.data();
  int32_t* rowArg = FRowArg.data();
  for (int32_t j0 = 0; j0 < n; j0 += W) {
    const int32_t j1 = std::min(j0 + W, n);
    for (int32_t j = j0; j < j1; ++j) {
      double* col = &buf[(j - j0) * N];  // col[i] is the pair (i, j)
      for (int32_t c = 0; c < nc; ++c) point[c] = cols[c][j];
      kernel(cols.data(), nc, point.data(), 0, j, col);
      if (Root)
        for (int32_t i = 0; i < j; ++i) col[i] = std::sqrt(col[i]);
    }
    double* panel = &FD[PanelBase(j0 / W)];
    for (int32_t i = 0; i + 1 < j1; ++i)
      for (int32_t j = std::max(j0, i + 1); j < j1; ++j) {
        const double d = buf[(j - j0) * N + i];
        panel[RowOff(i) + j - j0] = d;
        if (d < rowMin[i]) {
          rowMin[i] = d;
          rowArg[i] = j;
        }
      }
  }
}

void TAgglomeration::CallerDistances(TMatrix& DataMat, TDistMode Mode, const TOnCalcDistanceEvent& CalcDist) {
  // Called row by row.
  struct TRestore {
    TMatrix& M;
    TOnCalcDistanceEvent Saved;
    ~TRestore() { M.OnCalcDistance = std::move(Saved); }
  } restore{DataMat, DataMat.OnCalcDistance};
  DataMat.OnCalcDistance = CalcDist;
  for (int32_t i = 0; i + 1 < FN; ++i)
    for (int32_t j = i + 1; j < FN; ++j) {
      const double d = DataMat.DistanceOfObjects(Mode, i + 1, j + 1);
      At(i, j) = d;
      if (d < FRowMin[i]) {
        FRowMin[i] = d;
        FRowArg[i] = j;
      }
    }
}

void TAgglomeration::Rescan(int32_t i) {
  double best = Inf;
  int32_t arg = -1;
  const std::vector<int32_t>& act = FAct;
  const int64_t* colBase = FColBase.data();
  const size_t from = std::upper_bound(act.begin(), act.end(), i) - act.begin();
  const double* row = &FD[RowOff(i)];  // row[colBase[j]] is the pair (i, j)
  for (size_t ix = from; ix < act.size(); ++ix) {
    // Half a line per panel, the panels far apart: asked for well ahead,
    // their misses overlap.
    if (ix + Ahead < act.size()) __builtin_prefetch(&row[colBase[act[ix + Ahead]]], 0, 1);
    const double d = row[colBase[act[ix]]];
    if (d < best) {
      best = d;
      arg = act[ix];
    }
  }
  FRowMin[i] = best;
  FRowArg[i] = arg;
  FStale[i] = 0;
}

void TAgglomeration::ClosestPair(int32_t& a, int32_t& b) {
  a = b = -1;
  while (true) {
    // A stale row's minimum is a lower bound: scan it afresh when it wins.
    double best = Inf;
    int32_t pick = -1;
    for (int32_t i : FAct)
      if (FRowMin[i] < best) {
        best = FRowMin[i];
        pick = i;
      }
    if (pick < 0) break;
    if (FStale[pick]) {
      Rescan(pick);
      continue;
    }
    a = pick;
    b = FRowArg[pick];
    break;
  }
  if (a < 0) {  // no distance below infinity (NaN or infinite distances)
    a = FAct[0];
    b = FAct[1];
  }
}

// The cached minimum of a row above b follows its new distance v to b.
inline void TAgglomeration::Note(int32_t k, double v, int32_t a, int32_t b) {
  double& rowMin = FRowMin[k];
  int32_t& rowArg = FRowArg[k];
  char& stale = FStale[k];
  if (!stale) {
    if (rowArg == a || (rowArg == b && !(v <= rowMin))) {
      stale = 1;  // rowMin stays a lower bound
    } else if (rowArg == b) {
      rowMin = v;
    } else if (v < rowMin || (v == rowMin && rowArg >= 0 && b < rowArg)) {
      rowMin = v;
      rowArg = b;
    }
  }
  if (stale && v < rowMin) {  // below the bound: the new minimum
    rowMin = v;
    rowArg = b;
    stale = 0;
  }
}

template <class Rule>
void TAgglomeration::UpdateDistances(int32_t a, int32_t b, size_t ia, size_t ib, Rule rule) {
  double* D = FD.get();
  const int64_t* colBase = FColBase.data();
  const int32_t* size = FSize.data();
  const size_t nact = FAct.size();
  const int32_t* ks = FAct.data();
  const double* colA = &D[colBase[a]];  // colA[W k] is the pair (k, a), k < a
  double* colB = &D[colBase[b]];
  const double* rowA = &D[RowOff(a)];  // rowA[colBase[k]] is the pair (a, k), k > a
  double* rowB = &D[RowOff(b)];
  double bMin = Inf;  // the row of the new cluster, for its cached minimum
  int32_t bArg = -1;
  for (size_t ix = 0; ix < ia; ++ix) {
    const int32_t k = ks[ix];
    const int64_t o = RowOff(k);
    const double v = rule(colA[o], colB[o], size[k]);
    colB[o] = v;
    Note(k, v, a, b);
  }
  for (size_t ix = ia + 1; ix < ib; ++ix) {
    const int32_t k = ks[ix];
    if (ix + Ahead < ib) __builtin_prefetch(&rowA[colBase[ks[ix + Ahead]]], 0, 1);
    const int64_t o = RowOff(k);
    const double v = rule(rowA[colBase[k]], colB[o], size[k]);
    colB[o] = v;
    Note(k, v, a, b);
  }
  for (size_t ix = ib + 1; ix < nact; ++ix) {
    const int32_t k = ks[ix];
    if (ix + Ahead < nact) {
      __builtin_prefetch(&rowA[colBase[ks[ix + Ahead]]], 0, 1);
      __builtin_prefetch(&rowB[colBase[ks[ix + Ahead]]], 1, 1);
    }
    const int64_t o = colBase[k];
    const double v = rule(rowA[o], rowB[o], size[k]);
    rowB[o] = v;
    if (v < bMin) {
      bMin = v;
      bArg = k;
    }
  }
  FRowMin[b] = bMin;
  FRowArg[b] = bArg;
  FStale[b] = 0;
}

void TAgglomeration::Merge(int32_t s, TClusterMethod Method, double Beta) {
  int32_t a, b;
  ClosestPair(a, b);
  const double dab = At(a, b);
  const double na = FSize[a], nb = FSize[b];
  const size_t ia = std::lower_bound(FAct.begin(), FAct.end(), a) - FAct.begin();
  const size_t ib = std::lower_bound(FAct.begin() + ia, FAct.end(), b) - FAct.begin();
  // The rules take their constants by value: through references each
  // element would load them afresh, as the stores to D might change them.
  switch (Method) {
    case cmSingleLink:
      UpdateDistances(a, b, ia, ib, [](double dak, double dbk, double) { return std::min(dak, dbk); });
      break;
    case cmCompleteLink:
      UpdateDistances(a, b, ia, ib, [](double dak, double dbk, double) { return std::max(dak, dbk); });
      break;
    case cmWard:
      UpdateDistances(a, b, ia, ib, [na, nb, dab](double dak, double dbk, double nk) {
        return (dak * (na + nk) + dbk * (nb + nk) - dab * nk) / (na + nb + nk);
      });
      break;
    case cmAvgLink:
      UpdateDistances(a, b, ia, ib, [](double dak, double dbk, double) { return (dak + dbk) / 2; });
      break;
    case cmFlexLink:
      UpdateDistances(a, b, ia, ib, [Beta, dab](double dak, double dbk, double) {
        return Beta * (dak + dbk) + (1 - 2 * Beta) * dab;
      });
      break;
    case cmUpgma:
      UpdateDistances(a, b, ia, ib,
                      [na, nb](double dak, double dbk, double) { return dak * na / (na + nb) + dbk * nb / (na + nb); });
      break;
    default:
      UpdateDistances(a, b, ia, ib, [](double dak, double, double) { return dak; });
      break;
  }
  const size_t o = 3 * static_cast<size_t>(s - 1);
  FLink[o] = FIdent[a];
  FLink[o + 1] = FIdent[b];
  FLink[o + 2] = FN + s;
  FMerge[s - 1] = dab;
  FIdent[b] = FN + s;
  FSize[b] = FSize[a] + FSize[b];
  FAct.erase(FAct.begin() + ia);
  if (2 * FAct.size() <= static_cast<size_t>(FDim) && FAct.size() >= 16) Compact();
}

void TAgglomeration::Compact() {
  // Row and column act[i] become i.  A pair's place only depends on its row
  // and column and grows with both, so none moves to a later place; filled
  // in the order of the places, none is overwritten before it is read.
  std::vector<int32_t>& act = FAct;
  const int32_t m = static_cast<int32_t>(act.size());
  for (int32_t j0 = 0; j0 < m; j0 += W) {
    const int32_t j1 = std::min(j0 + W, m);
    int64_t from[W];
    for (int32_t j = j0; j < j1; ++j) from[j - j0] = FColBase[act[j]];
    double* panel = &FD[PanelBase(j0 / W)];
    for (int32_t i = 0; i + 1 < j1; ++i) {
      const double* src = &FD[RowOff(act[i])];
      for (int32_t j = std::max(j0, i + 1); j < j1; ++j) panel[RowOff(i) + j - j0] = src[from[j - j0]];
    }
  }
  std::vector<int32_t> to(FDim, -1);
  for (int32_t i = 0; i < m; ++i) to[act[i]] = i;
  for (int32_t i = 0; i < m; ++i) {
    const int32_t k = act[i];  // k >= i: the moves run forward safely
    FIdent[i] = FIdent[k];
    FSize[i] = FSize[k];
    FRowMin[i] = FRowMin[k];
    FStale[i] = FStale[k];
    // A stale row's partner may have left; it is scanned afresh anyway.
    FRowArg[i] = FStale[k] || FRowArg[k] < 0 ? -1 : to[FRowArg[k]];
    act[i] = i;
  }
  FDim = m;
}

std::vector<double> DendrogramPositions(const std::vector<int32_t>& Linkage, int32_t n) {
  std::vector<double> pos(2 * static_cast<size_t>(n), 0.0);
  std::vector<int32_t> stack;
  const size_t last = 3 * static_cast<size_t>(n - 2);
  stack.push_back(Linkage[last + 1]);
  stack.push_back(Linkage[last]);
  int32_t p = 0;
  while (!stack.empty()) {
    const int32_t e = stack.back();
    stack.pop_back();
    if (e <= n) {
      pos[e] = ++p;
    } else {
      const size_t r = 3 * static_cast<size_t>(e - n - 1);
      stack.push_back(Linkage[r]);
      stack.push_back(Linkage[r + 1]);
    }
  }
  for (int32_t s = 1; s <= n - 1; ++s) {
    const size_t o = 3 * static_cast<size_t>(s - 1);
    pos[n + s] = (pos[Linkage[o]] + pos[Linkage[o + 1]]) / 2;
  }
  return pos;
}

}  // namespace detail

int32_t AgglomClustering(TObject* Sender, TMatrix* DataMat, TDistMode DistMode, TClusterMethod Method, double FlexParam,
                         TIntMatrix* Linkage, TVector* MergeDist, TVector* NodePos, const TFeedbackProc& FeedBack,
                         const TOnCalcDistanceEvent& CalcDist) {
  return detail::Entry<detail::TClearingCallWatch>(detail::Math2NoMemory("AgglomClustering"), [&]() -> int32_t {
    if (!DataMat || !Linkage || !MergeDist || !NodePos) return 0;
    detail::CallApplication(FeedBack, Sender, ProcStat, 0.0);
    const double beta = std::isnan(FlexParam) ? 0.5 : std::clamp(FlexParam, 0.5, 1.0);
    const int32_t n = DataMat->NrOfRows();
    if (n < 2) {
      if (n == 1) NodePos->SetVal(1, 1);
      return 0;
    }
    detail::TAgglomeration tree(n);
    // Euclidean distances of data far from 1 are those of the data scaled by a
    // power of two; every update rule is linear in the distances, so the
    // merges are the same and their distances scale back.
    int e = 0;
    if (DistMode == dmEuclid || DistMode == dmEuclidSqr) {
      const int32_t nc = DataMat->NrOfColumns();
      e = detail::DistanceExponent(detail::LargestMagnitude(*DataMat, nc, 1, n));
      const auto scaled = e != 0 ? detail::ScaledCopy(*DataMat, nc, e) : nullptr;
      tree.EuclideanDistances(scaled ? *scaled : *DataMat, DistMode == dmEuclid);
      if (DistMode == dmEuclidSqr) e *= 2;
    } else {
      tree.CallerDistances(*DataMat, DistMode, CalcDist);
    }
    if (MergeDist->NrOfElem() != n - 1) MergeDist->Resize(n - 1);
    if (NodePos->NrOfElem() != 2 * n - 1) NodePos->Resize(2 * n - 1);
    if (Linkage->NrOfColumns() != 3 || Linkage->NrOfRows() != n - 1) Linkage->Resize(3, n - 1);

    bool aborted = false;
    for (int32_t s = 1; s <= n - 1 && !(aborted = detail::Aborted()); ++s) {
      ReportProgress();
      detail::CallApplication(FeedBack, Sender, ProcStat, 100.0 * s / n);
      tree.Merge(s, Method, beta);
    }
    if (aborted || detail::StepAborted()) {
      NodePos->Fill(0);
      MergeDist->Fill(0);
      Linkage->Fill(0);
      return -1;
    }
    const std::vector<int32_t>& link = tree.Linkage();
    for (int32_t s = 1; s <= n - 1; ++s) {
      const size_t o = 3 * static_cast<size_t>(s - 1);
      Linkage->SetVal(1, s, link[o]);
      Linkage->SetVal(2, s, link[o + 1]);
      Linkage->SetVal(3, s, link[o + 2]);
      MergeDist->SetVal(s, detail::TimesPowerOfTwo(tree.MergeDistances()[s - 1], e));
    }
    const std::vector<double> pos = detail::DendrogramPositions(link, n);
    for (int32_t e = 1; e <= 2 * n - 1; ++e) NodePos->SetVal(e, pos[e]);
    return 0;
  });
}

}  // namespace qel
