// Agglomerative clustering with the Lance-Williams update rules.
//
// The merge order is the plain greedy one (the closest active pair, the first
// in row order on ties), which the flexible rule needs: an NN-chain would
// merge reciprocal pairs in another order there.  Each row caches its nearest
// later partner, so a step costs a scan of the cached minima plus the update
// of the merged cluster's distances.  A row whose partner left or moved away
// keeps its old minimum as a lower bound and is scanned afresh only when that
// bound wins the search.  The distances are the upper triangle (half of the
// square); those of the rows above the merged pair are one per row, so they
// are fetched ahead of use.  Whenever half the rows of the triangle have
// left, the active ones move together into a smaller one, in place and in
// order: later steps then touch fewer pages and, from some size on, run
// from cache.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <new>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "qel/analysis/Qel_math2.h"
#include "qel/analysis/detail/Cluster.h"

namespace qel {

namespace {

struct TFreeDistances {
  void operator()(double* p) const noexcept { std::free(p); }
};

// Storage for Count distances, on 2 MB pages where the system gives them on
// request: each step touches one pair in every row above the merged pair,
// and with small pages each of those would also miss the address cache.
std::unique_ptr<double[], TFreeDistances> DistanceStorage(size_t Count) {
  constexpr size_t Huge = size_t{2} << 20;
  const size_t bytes = (Count * sizeof(double) + Huge - 1) / Huge * Huge;
  void* p = std::aligned_alloc(Huge, bytes);
  if (!p) throw std::bad_alloc();
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  madvise(p, bytes, MADV_HUGEPAGE);
#endif
  return std::unique_ptr<double[], TFreeDistances>(static_cast<double*>(p));
}

}  // namespace

int32_t AgglomClustering(TObject* Sender, TMatrix* DataMat, TDistMode DistMode, TClusterMethod Method,
                         double FlexParam, TIntMatrix* Linkage, TVector* MergeDist, TVector* NodePos,
                         const TFeedbackProc& FeedBack, const TOnCalcDistanceEvent& CalcDist) {
  if (!DataMat || !Linkage || !MergeDist || !NodePos) return 0;
  if (FeedBack) FeedBack(Sender, ProcStat, 0);
  const double beta = std::isnan(FlexParam) ? 0.5 : std::clamp(FlexParam, 0.5, 1.0);
  const int32_t n = DataMat->NrOfRows();
  if (n < 2) {
    if (n == 1) NodePos->SetVal(1, 1);
    return 0;
  }

  // Distances between the rows: the upper triangle, row by row (row i holds
  // the pairs (i, j), j > i, one after the other), 4 n (n - 1) bytes.  The
  // later partners of a row, which its cached minimum covers, lie together.
  const size_t N = static_cast<size_t>(n);
  const auto D = DistanceStorage(N * (N - 1) / 2);
  // D[start[i] + j] is the pair (i, j), j > i, of a triangle of Dim rows.
  auto startsOf = [](int32_t Dim) {
    std::vector<int64_t> st(Dim);
    for (int32_t i = 0; i < Dim; ++i) st[i] = int64_t{i} * Dim - int64_t{i} * (i + 1) / 2 - (i + 1);
    return st;
  };
  std::vector<int64_t> start = startsOf(n);
  auto at = [&](int32_t i, int32_t j) -> double& { return i < j ? D[start[i] + j] : D[start[j] + i]; };
  if (DistMode == dmEuclid || DistMode == dmEuclidSqr) {
    // Each sum in column order, as DistanceOfObjects has it.
    const int32_t nc = DataMat->NrOfColumns();
    std::vector<const double*> cols(nc);
    for (int32_t c = 1; c <= nc; ++c) cols[c - 1] = DataMat->Column(c).data();
    std::vector<double> point(nc);
    const auto kernel = detail::SqDistKernel();
    for (int32_t i = 0; i + 1 < n; ++i) {
      for (int32_t c = 0; c < nc; ++c) point[c] = cols[c][i];
      double* row = &D[start[i] + i + 1];
      kernel(cols.data(), nc, point.data(), i + 1, n - i - 1, row);
      if (DistMode == dmEuclid)
        for (int32_t j = 0; j < n - i - 1; ++j) row[j] = std::sqrt(row[j]);
    }
  } else {
    // The caller's distance stands in for the matrix's own handler meanwhile.
    struct TRestore {
      TMatrix* M;
      TOnCalcDistanceEvent Saved;
      ~TRestore() { M->OnCalcDistance = std::move(Saved); }
    } restore{DataMat, DataMat->OnCalcDistance};
    DataMat->OnCalcDistance = CalcDist;
    for (int32_t i = 0; i + 1 < n; ++i)
      for (int32_t j = i + 1; j < n; ++j) at(i, j) = DataMat->DistanceOfObjects(DistMode, i + 1, j + 1);
  }

  if (MergeDist->NrOfElem() != n - 1) MergeDist->Resize(n - 1);
  if (NodePos->NrOfElem() != 2 * n - 1) NodePos->Resize(2 * n - 1);
  if (Linkage->NrOfColumns() != 3 || Linkage->NrOfRows() != n - 1) Linkage->Resize(3, n - 1);

  std::vector<int32_t> ident(n), size(n, 1), act(n);
  for (int32_t i = 0; i < n; ++i) {
    act[i] = i;
    ident[i] = i + 1;
  }
  // Per active row: the smallest distance to a later active row and that
  // row (the first on ties), -1 when none compares below infinity.
  constexpr double Inf = std::numeric_limits<double>::infinity();
  std::vector<double> rowMin(n, Inf);
  std::vector<int32_t> rowArg(n, -1);
  std::vector<char> stale(n, 0);
  auto rescan = [&](int32_t i) {
    double best = Inf;
    int32_t arg = -1;
    const auto from = std::upper_bound(act.begin(), act.end(), i);
    const double* row = &D[start[i]];
    for (auto it = from; it != act.end(); ++it) {
      const double d = row[*it];
      if (d < best) {
        best = d;
        arg = *it;
      }
    }
    rowMin[i] = best;
    rowArg[i] = arg;
    stale[i] = 0;
  };
  for (int32_t i = 0; i < n; ++i) rescan(i);

  std::vector<int32_t> link(3 * static_cast<size_t>(n - 1));
  std::vector<double> merge(n - 1);
  AbortMathProc = false;
  bool aborted = false;
  for (int32_t s = 1; s <= n - 1; ++s) {
    if (AbortMathProc) {
      aborted = true;
      break;
    }
    ReportProgress();
    if (FeedBack) FeedBack(Sender, ProcStat, 100.0 * s / n);
    int32_t a = -1, b = -1;
    while (true) {
      // A stale row's minimum is a lower bound: scan it afresh when it wins.
      double best = Inf;
      int32_t pick = -1;
      for (int32_t i : act)
        if (rowMin[i] < best) {
          best = rowMin[i];
          pick = i;
        }
      if (pick < 0) break;
      if (stale[pick]) {
        rescan(pick);
        continue;
      }
      a = pick;
      b = rowArg[pick];
      break;
    }
    if (a < 0) {  // no distance below infinity (NaN or infinite distances)
      a = act[0];
      b = act[1];
    }
    const double dab = at(a, b);
    const double* ra = &D[start[a]];
    double* rb = &D[start[b]];
    const double na = size[a], nb = size[b];
    const size_t nact = act.size();
    for (size_t ix = 0; ix < nact; ++ix) {
      // The pairs (k, b) of the rows above b lie a row apart each: asked for
      // well ahead, their misses overlap.
      if (ix + 32 < nact && act[ix + 32] < b) {
        __builtin_prefetch(&D[start[act[ix + 32]] + b], 1, 1);
        if (act[ix + 32] < a) __builtin_prefetch(&D[start[act[ix + 32]] + a], 0, 1);
      }
      const int32_t k = act[ix];
      if (k == a || k == b) continue;
      // (k, a) and (k, b) lie in row k for k < a, b; in rows a and b after.
      const double dak = k < a ? D[start[k] + a] : ra[k];
      double& dbkRef = k < b ? D[start[k] + b] : rb[k];
      const double dbk = dbkRef, nk = size[k];
      double v;
      switch (Method) {
        case cmSingleLink: v = std::min(dak, dbk); break;
        case cmCompleteLink: v = std::max(dak, dbk); break;
        case cmWard: v = (dak * (na + nk) + dbk * (nb + nk) - dab * nk) / (na + nb + nk); break;
        case cmAvgLink: v = (dak + dbk) / 2; break;
        case cmFlexLink: v = beta * (dak + dbk) + (1 - 2 * beta) * dab; break;
        case cmUpgma: v = dak * na / (na + nb) + dbk * nb / (na + nb); break;
        default: v = dak; break;
      }
      dbkRef = v;
      if (k < b) {
        if (!stale[k]) {
          if (rowArg[k] == a || (rowArg[k] == b && !(v <= rowMin[k]))) {
            stale[k] = 1;  // rowMin[k] stays a lower bound
          } else if (rowArg[k] == b) {
            rowMin[k] = v;
          } else if (v < rowMin[k] || (v == rowMin[k] && rowArg[k] >= 0 && b < rowArg[k])) {
            rowMin[k] = v;
            rowArg[k] = b;
          }
        }
        if (stale[k] && v < rowMin[k]) {  // below the bound: the new minimum
          rowMin[k] = v;
          rowArg[k] = b;
          stale[k] = 0;
        }
      }
    }
    const size_t o = 3 * static_cast<size_t>(s - 1);
    link[o] = ident[a];
    link[o + 1] = ident[b];
    link[o + 2] = n + s;
    merge[s - 1] = dab;
    ident[b] = n + s;
    size[b] = size[a] + size[b];
    act.erase(std::lower_bound(act.begin(), act.end(), a));
    rescan(b);
    if (2 * act.size() <= start.size() && act.size() >= 16) {
      // Row act[i] becomes row i.  No pair moves to a later place, and the
      // places are filled in order, so none is overwritten before it is read.
      const int32_t m = static_cast<int32_t>(act.size());
      const std::vector<int64_t> st = startsOf(m);
      for (int32_t i = 0; i + 1 < m; ++i) {
        const double* src = &D[start[act[i]]];
        double* dst = &D[st[i]];
        for (int32_t j = i + 1; j < m; ++j) dst[j] = src[act[j]];
      }
      std::vector<int32_t> to(start.size(), -1);
      for (int32_t i = 0; i < m; ++i) to[act[i]] = i;
      for (int32_t i = 0; i < m; ++i) {
        const int32_t k = act[i];  // k >= i: the moves run forward safely
        ident[i] = ident[k];
        size[i] = size[k];
        rowMin[i] = rowMin[k];
        stale[i] = stale[k];
        // A stale row's partner may have left; it is scanned afresh anyway.
        rowArg[i] = stale[k] || rowArg[k] < 0 ? -1 : to[rowArg[k]];
        act[i] = i;
      }
      start = st;
    }
  }

  if (aborted) {
    NodePos->Fill(0);
    MergeDist->Fill(0);
    Linkage->Fill(0);
    return -1;
  }
  for (int32_t s = 1; s <= n - 1; ++s) {
    const size_t o = 3 * static_cast<size_t>(s - 1);
    Linkage->SetVal(1, s, link[o]);
    Linkage->SetVal(2, s, link[o + 1]);
    Linkage->SetVal(3, s, link[o + 2]);
    MergeDist->SetVal(s, merge[s - 1]);
  }
  // Leaf order from the last merge: a node gives its second member, then its
  // first.
  std::vector<double> pos(2 * static_cast<size_t>(n), 0.0);
  {
    std::vector<int32_t> stack;
    const size_t last = 3 * static_cast<size_t>(n - 2);
    stack.push_back(link[last + 1]);
    stack.push_back(link[last]);
    int32_t p = 0;
    while (!stack.empty()) {
      const int32_t e = stack.back();
      stack.pop_back();
      if (e <= n) {
        pos[e] = ++p;
      } else {
        const size_t r = 3 * static_cast<size_t>(e - n - 1);
        stack.push_back(link[r]);
        stack.push_back(link[r + 1]);
      }
    }
  }
  for (int32_t s = 1; s <= n - 1; ++s) {
    const size_t o = 3 * static_cast<size_t>(s - 1);
    pos[n + s] = (pos[link[o]] + pos[link[o + 1]]) / 2;
  }
  for (int32_t e = 1; e <= 2 * n - 1; ++e) NodePos->SetVal(e, pos[e]);
  return 0;
}

}  // namespace qel
