// Nearest neighbours and clustering of the rows of a data matrix.

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <exception>
#include <limits>
#include <new>
#include <memory>
#include <vector>

#include "qel/analysis/Qel_math2.h"
#include "qel/analysis/detail/Math2Entry.h"
#include "qel/analysis/detail/Cluster.h"
#include "qel/core/Qel_univconst.h"
#include "qel/numerics/detail/Abort.h"
#include "qel/numerics/detail/Scalar.h"
#include "qel/numerics/detail/Threads.h"
#include "qel/platform/System.h"

namespace qel {

const std::array<std::string_view, 6> ClusterMethodID = {"single linkage",     "complete linkage",
                                                         "Ward's method",      "average linkage",
                                                         "flexible strategy",  "unweighted pair group"};

namespace {

constexpr double MaxRealD = static_cast<double>(uc_MaxReal);
constexpr int32_t Block = 256;

// A sorted list of the Cap nearest: an equal distance goes ahead of the equal
// ones already there, the last entry drops out.
struct TNearList {
  std::vector<double> D;
  std::vector<int32_t> I;
  explicit TNearList(int32_t Cap) : D(Cap, MaxRealD), I(Cap, 0) {}
  void Insert(double d, int32_t ix) {
    const size_t cap = D.size();
    if (cap == 0 || !(D[cap - 1] >= d)) return;
    size_t p = std::lower_bound(D.begin(), D.end(), d) - D.begin();
    for (size_t q = cap - 1; q > p; --q) {
      D[q] = D[q - 1];
      I[q] = I[q - 1];
    }
    D[p] = d;
    I[p] = ix;
  }
};

// Pointers to the storage of the columns 1..np (all inside the matrix).
std::vector<const double*> ColumnPointers(const TMatrix& M, int32_t np) {
  std::vector<const double*> cols(np > 0 ? np : 0);
  for (int32_t c = 1; c <= np; ++c) cols[c - 1] = M.Column(c).data();
  return cols;
}

}  // namespace

// ---- nearest neighbours ----------------------------------------------------------------

namespace {

// A sum of squares above this has a root above the list's last distance, so
// its root need not be taken.
double Bound(const TNearList& List) { return List.D.back() * List.D.back() * (1 + 1e-15); }

// Sorts the sums of squares Buf of the rows R..R + Cnt - 1 into List; only
// the groups of 16 rows flagged in Mask can hold a candidate.
void SortIn(TNearList& List, double& Limit, const double* Buf, uint32_t Mask, int32_t Cnt, int64_t R) {
  for (; Mask; Mask &= Mask - 1) {
    const int32_t g = std::countr_zero(Mask) * 16;
    for (int32_t i = g; i < std::min(g + 16, Cnt); ++i) {
      if (Buf[i] > Limit) continue;
      const double d = std::sqrt(Buf[i]);
      if (d <= List.D.back()) {
        List.Insert(d, static_cast<int32_t>(R + i));
        Limit = Bound(List);
      }
    }
  }
}

// Sorts the rows R0..R1 (1-based, inside the matrix) into List by their
// distance to P: the columns Cols[0..Nc) of the matrix, then NcP - Nc
// columns of zeros.
void ScanRows(const double* const* Cols, int32_t Nc, const double* P, int32_t NcP, int64_t R0, int64_t R1,
              TNearList& List, detail::TSqDistBoundedFn Kernel) {
  double buf[Block];
  double limit = Bound(List);
  for (int64_t r = R0; r <= R1; r += Block) {
    const int32_t cnt = static_cast<int32_t>(std::min<int64_t>(Block, R1 - r + 1));
    uint32_t mask = 0;
    Kernel(Cols, Nc, P, r - 1, cnt, limit, buf, mask);
    if (NcP > Nc) {  // the sums grow: every group needs a look
      for (int32_t c = Nc; c < NcP; ++c)
        for (int32_t i = 0; i < cnt; ++i) buf[i] += (0.0 - P[c]) * (0.0 - P[c]);
      mask = ~uint32_t{0} >> (32 - (cnt + 15) / 16);
    }
    SortIn(List, limit, buf, mask, cnt, r);
  }
}

// ScanRows for two points of Nc values each (all columns inside the matrix).
void ScanRows2(const double* const* Cols, int32_t Nc, const double* P, const double* Q, int64_t R0, int64_t R1,
               TNearList& ListP, TNearList& ListQ, detail::TSqDistBounded2Fn Kernel) {
  double bufP[Block], bufQ[Block];
  double limP = Bound(ListP), limQ = Bound(ListQ);
  for (int64_t r = R0; r <= R1; r += Block) {
    const int32_t cnt = static_cast<int32_t>(std::min<int64_t>(Block, R1 - r + 1));
    uint32_t maskP = 0, maskQ = 0;
    Kernel(Cols, Nc, P, Q, r - 1, cnt, limP, limQ, bufP, bufQ, maskP, maskQ);
    SortIn(ListP, limP, bufP, maskP, cnt, r);
    SortIn(ListQ, limQ, bufQ, maskQ, cnt, r);
  }
}

}  // namespace

namespace {

// The nearest rows FirstRow..LastRow of M to the point p of np values (a
// row outside M reads as zeros, a column beyond it as 0); Visited the rows.
TNearList SearchPoint(int32_t kk, const TMatrix& M, int32_t FirstRow, int32_t LastRow, const double* p, int32_t np,
                      int64_t& Visited) {
  TNearList list(kk);
  const int32_t nr = M.NrOfRows();
  double zeroDist = 0;  // a row outside the matrix reads as zeros
  for (int32_t c = 0; c < np; ++c) zeroDist += (0.0 - p[c]) * (0.0 - p[c]);
  zeroDist = std::sqrt(zeroDist);
  int64_t r = FirstRow;
  for (; r <= LastRow && r < 1; ++r) list.Insert(zeroDist, static_cast<int32_t>(r));
  const int64_t last = std::min<int64_t>(LastRow, nr);
  if (r <= last) {
    const int32_t inMat = std::min(np, M.NrOfColumns());
    const auto cols = ColumnPointers(M, inMat);
    ScanRows(cols.data(), inMat, p, np, r, last, list, detail::SqDistBoundedKernel());
    r = last + 1;
  }
  for (; r <= LastRow; ++r) list.Insert(zeroDist, static_cast<int32_t>(r));
  Visited = std::max<int64_t>(0, int64_t{LastRow} - FirstRow + 1);
  return list;
}

// Whether a list's distances may be off by their scale: the list is not full
// (distances beyond 1.7e38, or NaN), or it holds a distance small enough to
// have lost digits to underflow that is not that of a row equal to the point.
bool Suspect(const TNearList& List, const TMatrix& M, const double* p, int32_t np) {
  if (!(List.D.back() < MaxRealD)) return true;
  for (size_t i = 0; i < List.D.size() && List.D[i] < 0x1p-450; ++i) {
    if (List.D[i] != 0) return true;
    const int32_t r = List.I[i];
    for (int32_t c = 1; c <= np; ++c) {
      const bool inside = r >= 1 && r <= M.NrOfRows() && c <= M.NrOfColumns();
      if ((inside ? M.Column(c)[r - 1] : 0.0) != p[c - 1]) return true;
    }
  }
  return false;
}

// The first min(Visited, kk) distances times 2^E (the rest keep 1.7e38).
void ScaleBack(TNearList& List, int64_t Visited, int E) {
  const size_t n = static_cast<size_t>(std::min<int64_t>(Visited, static_cast<int64_t>(List.D.size())));
  for (size_t i = 0; i < n; ++i) List.D[i] = detail::TimesPowerOfTwo(List.D[i], E);
}

// The kk nearest rows FirstRow..LastRow of M to the point p of np values,
// searched again scaled where the data are far from 1 (only then is the
// scale looked for: it takes a pass over the data).
TNearList NearestToPoint(int32_t kk, const TMatrix& M, int32_t FirstRow, int32_t LastRow, const double* p,
                         int32_t np) {
  int64_t visited;
  TNearList list = SearchPoint(kk, M, FirstRow, LastRow, p, np, visited);
  if (Suspect(list, M, p, np)) {
    const int32_t inMat = std::min(np, M.NrOfColumns());
    double big = detail::LargestMagnitude(M, inMat, std::max(FirstRow, 1), std::min(LastRow, M.NrOfRows()));
    for (int32_t c = 0; c < np; ++c) big = std::max(big, std::fabs(p[c]));
    if (const int e = detail::DistanceExponent(big)) {
      const auto scaled = detail::ScaledCopy(M, inMat, e);
      std::vector<double> ps(p, p + np);
      for (double& v : ps) v = detail::TimesPowerOfTwo(v, -e);
      list = SearchPoint(kk, *scaled, FirstRow, LastRow, ps.data(), np, visited);
      ScaleBack(list, visited, e);
    }
  }
  return list;
}

}  // namespace

void FindNearestNeighbors(int32_t k, const TMatrix* DataMat, int32_t FirstRow, int32_t LastRow, const TVector* Point,
                          TMatrix* KNN, const TCalcDistFunc& DistFunc) {
  detail::Entry(detail::Math2NoMemory("FindNearestNeighbors"), [&] {
    if (!DataMat || !KNN) return;
    const int32_t nr = DataMat->NrOfRows();
    const int32_t kk = std::min({k, 100, nr});
    if (kk < 1) return;
    TNearList list(kk);
    if (DistFunc) {
      for (int64_t r = FirstRow; r <= LastRow; ++r) {
        double d = 0;
        detail::CallApplication([&] { d = DistFunc(static_cast<int32_t>(r)); });
        list.Insert(d, static_cast<int32_t>(r));
      }
    } else if (Point) {
      list = NearestToPoint(kk, *DataMat, FirstRow, LastRow, Point->Data(), Point->NrOfElem());
    } else {
      return;
    }
    for (int32_t i = 1; i <= kk; ++i) {
      KNN->SetVal(1, i, list.I[i - 1]);
      KNN->SetVal(2, i, list.D[i - 1]);
    }
  });
}

void FindNearestNeighbors(int32_t k, const TMatrix* DataMat, int32_t FirstRow, int32_t LastRow, const TMatrix* Points,
                          TIntMatrix* Index, TMatrix* Dist) {
  detail::Entry(detail::Math2NoMemory("FindNearestNeighbors"), [&] {
    if (!DataMat || !Points || !Index || !Dist) return;
    const int32_t nr = DataMat->NrOfRows(), np = Points->NrOfColumns(), nq = Points->NrOfRows();
    const int32_t kk = std::min({k, 100, nr});
    if (kk < 1 || nq < 1) return;
    std::vector<double> pts(static_cast<size_t>(nq) * np);  // row-major: one point after the other
    for (int32_t c = 1; c <= np; ++c) {
      const auto col = Points->Column(c);
      for (int32_t q = 0; q < nq; ++q) pts[static_cast<size_t>(q) * np + c - 1] = col[q];
    }
    std::vector<TNearList> lists(nq, TNearList(kk));
    if (FirstRow < 1 || LastRow > nr || np > DataMat->NrOfColumns()) {
      // Rows or columns beyond the matrix: one point at a time.
      for (int32_t q = 0; q < nq; ++q)
        lists[q] = NearestToPoint(kk, *DataMat, FirstRow, LastRow, pts.data() + static_cast<size_t>(q) * np, np);
    } else if (FirstRow <= LastRow) {
      // Data far from 1 are searched scaled by a power of two.
      double big = detail::LargestMagnitude(*DataMat, np, FirstRow, LastRow);
      for (double v : pts) big = std::max(big, std::fabs(v));
      const int e = detail::DistanceExponent(big);
      std::unique_ptr<TMatrix> scaled;
      if (e != 0) {
        scaled = detail::ScaledCopy(*DataMat, np, e);
        for (double& v : pts) v = detail::TimesPowerOfTwo(v, -e);
      }
      // Tiles of rows small enough to stay in the second-level cache while
      // every point of a group passes over them; each point still meets the
      // rows in increasing order, so its list is the one of a search of its
      // own, whatever the group and the thread.
      const auto cols = ColumnPointers(scaled ? *scaled : *DataMat, np);
      const auto kernel = detail::SqDistBoundedKernel();
      const auto kernel2 = detail::SqDistBounded2Kernel();
      const int64_t tile = std::max<int64_t>(Block, (int64_t{256} << 10) / (8 * std::max(np, 1)) / Block * Block);
      auto group = [&](int32_t q0, int32_t q1) {
        for (int64_t r0 = FirstRow; r0 <= LastRow; r0 += tile) {
          const int64_t r1 = std::min<int64_t>(LastRow, r0 + tile - 1);
          int32_t q = q0;
          for (; q + 1 < q1; q += 2)
            ScanRows2(cols.data(), np, pts.data() + static_cast<size_t>(q) * np,
                      pts.data() + static_cast<size_t>(q + 1) * np, r0, r1, lists[q], lists[q + 1], kernel2);
          if (q < q1) ScanRows(cols.data(), np, pts.data() + static_cast<size_t>(q) * np, np, r0, r1, lists[q], kernel);
        }
      };
      // Groups of an even number of points, a few per processor, so that a
      // late thread does not leave the others waiting; small searches stay on
      // the calling thread.
      const double work = static_cast<double>(nq) * (int64_t{LastRow} - FirstRow + 1) * std::max(np, 1);
      const int32_t threads = work < 4e6 ? 1 : std::min(detail::ProcessorCount(), (nq + 1) / 2);
      if (threads <= 1) {
        group(0, nq);
      } else {
        const int32_t size = std::max(2, (nq + 8 * threads - 1) / (8 * threads) + 1) / 2 * 2;
        const int32_t groups = (nq + size - 1) / size;
        const auto outcome = detail::RunWorkerPool(
            std::min(threads, groups), groups, false,
            [&](int32_t g) { group(g * size, std::min(nq, (g + 1) * size)); }, {});
        if (outcome.Failure) std::rethrow_exception(outcome.Failure);
      }
      if (e != 0)
        for (TNearList& l : lists) ScaleBack(l, int64_t{LastRow} - FirstRow + 1, e);
    }
    Index->Resize(kk, nq);
    Dist->Resize(kk, nq);
    for (int32_t q = 0; q < nq; ++q)
      for (int32_t i = 0; i < kk; ++i) {
        Index->SetVal(i + 1, q + 1, lists[q].I[i]);
        Dist->SetVal(i + 1, q + 1, lists[q].D[i]);
      }
  });
}

void EstimateByKNN(const TMatrix* DataMat, const TVector* Targets, int32_t k, TKnnWMode Mode, double Width,
                   const TVector* Point, double& Estimate, double& MeanDist) {
  detail::Entry<detail::TCallWatch>(detail::Math2NoMemory("EstimateByKNN"), [&] {
    if (!DataMat || !Targets || !Point) return;
    const int32_t nr = DataMat->NrOfRows();
    const int32_t kk = std::min({k, nr, 100});
    if (kk < 1) {
      Estimate = 0;
      MeanDist = 0;
      return;
    }
    const TNearList knn = NearestToPoint(kk, *DataMat, 1, nr, Point->Data(), Point->NrOfElem());
    std::vector<double> y(kk), d(kk);
    std::vector<int32_t> rows(kk);
    double dm = 0;
    for (int32_t i = 0; i < kk; ++i) {
      rows[i] = knn.I[i];
      d[i] = knn.D[i];
      y[i] = Targets->GetVal(rows[i]);
      dm += d[i];
    }
    dm /= kk;
    MeanDist = dm;
    if (dm == 0) dm = 0.001;
    switch (Mode) {
      case kwmGauss: {
        double sw = 0, swy = 0;
        for (int32_t i = 0; i < kk; ++i) {
          const double t = Width * d[i] / dm;
          const double w = std::exp(-(t * t));
          sw += w;
          swy += y[i] * w;
        }
        Estimate = swy / sw;
        break;
      }
      case kwmAverage: {
        double s = 0;
        for (double v : y) s += v;
        Estimate = s / kk;
        break;
      }
      case kwmMedian: {
        TVector v(nullptr);
        v.Resize(kk);
        std::copy(y.begin(), y.end(), v.Data());
        double q1, q2, q3;
        v.Quartiles(1, kk, q1, q2, q3);
        Estimate = q2;
        break;
      }
      case kwmLinear: {
        double sw = 0, swy = 0;
        for (int32_t i = 0; i < kk; ++i) {
          const double w = 1 - d[i] / dm / Width;
          if (w > 0) {
            sw += w;
            swy += y[i] * w;
          }
        }
        Estimate = sw > 0 ? swy / sw : 0.0;
        break;
      }
      case kwmBiQuad: {
        // The terms of the neighbours' deviations from Point, whose fit
        // at Point is its constant: raw terms of data at an offset agree
        // with the constant (and x^2 with x) to many digits, and a raw
        // solve lost them (1e-5 relative at an offset of 1000 and a spread
        // of 0.01).  Where those terms are dependent, or too few rows,
        // the raw terms' minimum-norm fit, which defines the estimate.
        const int32_t n = DataMat->NrOfColumns();
        const int32_t nt = 1 + 2 * n + n * (n - 1) / 2;
        auto terms = [n](auto&& x, double* out) {
          int32_t t = 0;
          out[t++] = 1;
          for (int32_t a = 1; a <= n; ++a) out[t++] = x(a);
          for (int32_t a = 1; a <= n; ++a) out[t++] = x(a) * x(a);
          for (int32_t a = 1; a <= n; ++a)
            for (int32_t b = a + 1; b <= n; ++b) out[t++] = x(a) * x(b);
        };
        TMatrix A(nullptr);
        TVector b(nullptr), coef(nullptr);
        A.Resize(nt, kk);
        b.Resize(kk);
        coef.Resize(nt);
        std::vector<double> row(nt);
        bool nearSingular = true, ok = false;
        if (kk >= nt) {
          for (int32_t i = 0; i < kk; ++i) {
            terms([&](int32_t c) { return DataMat->GetVal(c, rows[i]) - Point->GetVal(c); }, row.data());
            for (int32_t t = 0; t < nt; ++t) A.SetVal(t + 1, i + 1, row[t]);
            b.SetVal(i + 1, y[i]);
          }
          ok = SVDSolve(&A, &b, &coef, nullptr, nearSingular);
          if (ok && !nearSingular) {
            Estimate = detail::StepAborted() ? 0 : coef.GetVal(1);
            break;
          }
        }
        for (int32_t i = 0; i < kk; ++i) {
          terms([&](int32_t c) { return DataMat->GetVal(c, rows[i]); }, row.data());
          for (int32_t t = 0; t < nt; ++t) A.SetVal(t + 1, i + 1, row[t]);
          b.SetVal(i + 1, y[i]);
        }
        if (!SVDSolve(&A, &b, &coef, nullptr, nearSingular)) {
          Estimate = 0;
          break;
        }
        terms([&](int32_t c) { return Point->GetVal(c); }, row.data());
        double e = 0;
        for (int32_t t = 0; t < nt; ++t) e += coef.GetVal(t + 1) * row[t];
        Estimate = detail::StepAborted() ? 0 : e;
        break;
      }
    }
  });
}

void MeanDistanceKNN(const TMatrix* DataMat, int32_t k, int32_t FirstRow, int32_t LastRow, TVector* Dist) {
  detail::Entry(detail::Math2NoMemory("MeanDistanceKNN"), [&] {
    if (!DataMat || !Dist) return;
    const int32_t nr = DataMat->NrOfRows(), nc = DataMat->NrOfColumns();
    if (nr < 1) return;
    FirstRow = std::clamp(FirstRow, 1, nr);
    LastRow = std::clamp(LastRow, 1, nr);
    if (FirstRow > LastRow) std::swap(FirstRow, LastRow);
    const int32_t kk = std::min(std::clamp(k, 1, 50), nr);
    const int32_t m = LastRow - FirstRow + 1;
    const int e = detail::DistanceExponent(detail::LargestMagnitude(*DataMat, nc, FirstRow, LastRow));
    const auto scaled = e != 0 ? detail::ScaledCopy(*DataMat, nc, e) : nullptr;
    const auto cols = ColumnPointers(scaled ? *scaled : *DataMat, nc);
    const auto kernel = detail::SqDistKernel();
    std::vector<double> point(nc), buf(m);
    double* out = Dist->Data();
    const int32_t ne = Dist->NrOfElem();
    for (int32_t i = FirstRow; i <= LastRow; ++i) {
      for (int32_t c = 0; c < nc; ++c) point[c] = cols[c][i - 1];
      kernel(cols.data(), nc, point.data(), FirstRow - 1, m, buf.data());
      TNearList list(kk);
      for (int32_t j = 0; j < m; ++j) {
        const double d = std::sqrt(buf[j]);
        if (d <= list.D[kk - 1]) list.Insert(d, j);
      }
      double s = 0;
      for (int32_t q = 0; q < kk; ++q) s += list.D[q];
      if (i <= ne) out[i - 1] = detail::TimesPowerOfTwo(s / kk, e);
    }
    Dist->SetIsEmpty(false);
    Dist->Changed();
  });
}

// ---- FindCenters ----------------------------------------------------------------------

void FindCenters(const TMatrix* DataMat, int32_t FirstRow, int32_t LastRow, int32_t NumCenters, TMatrix* Centers,
                 double& MeanDist) {
  detail::Entry(detail::Math2NoMemory("FindCenters"), [&] {
    if (!DataMat || !Centers || NumCenters < 1) return;
    // Works on a private copy, so the caller's matrix never changes.
    const int32_t nc = DataMat->NrOfColumns();
    const int64_t m = std::max<int64_t>(0, int64_t{LastRow} - FirstRow + 1);
    std::vector<double> x(static_cast<size_t>(m) * nc);  // row-major
    std::vector<double> w(m, 1.0);
    for (int64_t i = 0; i < m; ++i)
      for (int32_t c = 0; c < nc; ++c)
        x[i * nc + c] = DataMat->GetVal(c + 1, static_cast<int32_t>(FirstRow + i));
    // Data far from 1 are merged scaled by a power of two.
    double big = 0;
    for (double v : x) big = std::max(big, std::fabs(v));
    const int e = detail::DistanceExponent(big);
    if (e != 0)
      for (double& v : x) v = detail::TimesPowerOfTwo(v, -e);
    auto sqd = [&](int64_t i, int64_t j) {
      double s = 0;
      const double* a = &x[i * nc];
      const double* b = &x[j * nc];
      for (int32_t c = 0; c < nc; ++c) s += (a[c] - b[c]) * (a[c] - b[c]);
      return s;
    };
    int64_t cur = m - 1;  // 0-based index of the last live row
    while (cur + 1 > NumCenters) {
      ReportProgress();
      double best = std::numeric_limits<double>::infinity();
      int64_t bi = 0, bj = 1;
      for (int64_t i = 0; i < cur; ++i)
        for (int64_t j = i + 1; j <= cur; ++j) {
          const double d = sqd(i, j);
          if (d < best) {
            best = d;
            bi = i;
            bj = j;
          }
        }
      const double wi = w[bi], wj = w[bj];
      for (int32_t c = 0; c < nc; ++c) x[bi * nc + c] = (x[bi * nc + c] * wi + x[bj * nc + c] * wj) / (wi + wj);
      w[bi] = wi + wj;
      for (int32_t c = 0; c < nc; ++c) x[bj * nc + c] = x[cur * nc + c];
      w[bj] = w[cur];
      --cur;
    }
    auto value = [&](int32_t c, int64_t i) {  // column c (1-based) of centre row i (0-based), scaled
      return i < m ? (c <= nc ? x[i * nc + c - 1] : 0.0)
                   : detail::TimesPowerOfTwo(DataMat->GetVal(c, static_cast<int32_t>(FirstRow + i)), -e);
    };
    for (int32_t i = 1; i <= NumCenters; ++i)
      for (int32_t c = 1; c <= Centers->NrOfColumns(); ++c)
        Centers->SetVal(c, i, detail::TimesPowerOfTwo(value(c, i - 1), e));
    double sum = 0;
    for (int64_t i = 0; i < NumCenters; ++i) {
      double best = std::numeric_limits<double>::infinity();
      for (int64_t j = 0; j < NumCenters; ++j) {
        if (j == i) continue;
        double s = 0;
        for (int32_t c = 1; c <= nc; ++c) s += (value(c, i) - value(c, j)) * (value(c, i) - value(c, j));
        best = std::min(best, s);
      }
      sum += std::min(detail::TimesPowerOfTwo(std::sqrt(best), e), 1e5);
    }
    MeanDist = sum / NumCenters;
  });
}

// ---- k-means ---------------------------------------------------------------------------

namespace detail {

bool KMeansAssign(const TMatrix& DataMat, const std::vector<double>& Centres, int32_t K, std::vector<int32_t>& Ix,
                  std::vector<double>& BestDist) {
  const int32_t nr = DataMat.NrOfRows(), nc = DataMat.NrOfColumns();
  const auto cols = ColumnPointers(DataMat, nc);
  const auto kernel = NearestCentreKernel();
  std::vector<double> wide(Centres.size() * 4);
  for (size_t v = 0; v < Centres.size(); ++v) std::fill_n(wide.begin() + static_cast<ptrdiff_t>(4 * v), 4, Centres[v]);
  bool changed = false;
  int32_t arg[Block];
  for (int64_t r0 = 0; r0 < nr; r0 += Block) {
    const int32_t cnt = static_cast<int32_t>(std::min<int64_t>(Block, nr - r0));
    kernel(cols.data(), nc, Centres.data(), wide.data(), K, r0, cnt, arg, BestDist.data() + r0);
    for (int32_t i = 0; i < cnt; ++i) {
      if (Ix[r0 + i] != arg[i] + 1) changed = true;
      Ix[r0 + i] = arg[i] + 1;
    }
  }
  return changed;
}

void KMeansCentres(const TMatrix& DataMat, const std::vector<int32_t>& Ix, int32_t K, std::vector<double>& Centres,
                   std::vector<int32_t>& Sizes) {
  const int32_t nr = DataMat.NrOfRows(), nc = DataMat.NrOfColumns();
  const int32_t stride = (nc + 3) / 4 * 4;
  std::vector<double> sums(static_cast<size_t>(K) * stride, 0.0);
  std::fill(Sizes.begin(), Sizes.end(), 0);
  const auto cols = ColumnPointers(DataMat, nc);
  CentreSumKernel()(cols.data(), nc, Ix.data(), nr, sums.data(), stride, Sizes.data());
  for (int32_t j = 0; j < K; ++j)
    for (int32_t c = 0; c < nc; ++c) {
      const double s = sums[static_cast<size_t>(j) * stride + c];
      Centres[static_cast<size_t>(j) * nc + c] = Sizes[j] > 0 ? s / Sizes[j] : 0.0;
    }
  // And the mean of the members' deviations from that: a plain sum of data
  // at an offset carries the offset's rounding (centres of 3000 rows at 1e12
  // were 13 units in their last place off, 1e-3 beside a spread of 1).
  std::vector<double> dev(Centres.size(), 0.0);
  for (int32_t c = 0; c < nc; ++c) {
    const double* col = cols[static_cast<size_t>(c)];
    for (int32_t r = 0; r < nr; ++r) {
      const size_t at = static_cast<size_t>(Ix[static_cast<size_t>(r)] - 1) * nc + c;
      dev[at] += col[r] - Centres[at];
    }
  }
  for (int32_t j = 0; j < K; ++j)
    if (Sizes[j] > 0)
      for (int32_t c = 0; c < nc; ++c) {
        const size_t at = static_cast<size_t>(j) * nc + c;
        Centres[at] += dev[at] / Sizes[j];
      }
}

}  // namespace detail

double kMeansClustering(const TMatrix* DataMat, int32_t Unused1, int32_t Unused2, int32_t NumClusters,
                        TMatrix* Centers, TIntVector* ClusterIx) {
  return detail::Entry(detail::Math2NoMemory("kMeansClustering"), [&]() -> double {
    TIntVector sizes(nullptr);
    return kMeansClustering(DataMat, Unused1, Unused2, NumClusters, 0, Centers, ClusterIx, &sizes);
  });
}

double kMeansClustering(const TMatrix* DataMat, int32_t, int32_t, int32_t NumClusters, int32_t RandSeed,
                        TMatrix* Centers, TIntVector* ClusterIx, TIntVector* ClusterSize) {
  return detail::Entry<detail::TCallWatch>(detail::Math2NoMemory("kMeansClustering"), [&]() -> double {
    if (!DataMat || !Centers || !ClusterIx || !ClusterSize) return 0;
    const int32_t nr = DataMat->NrOfRows(), nc = DataMat->NrOfColumns();
    if (NumClusters > nr)
      throw EQELMath2Error("kMeansClustering: number of clusters is greater than number of objects");
    if (NumClusters < 1) throw EQELMath2Error("kMeansClustering: number of clusters must be at least 1");
    // Data far from 1 are clustered scaled by a power of two.
    const int e = detail::DistanceExponent(detail::LargestMagnitude(*DataMat, nc, 1, nr));
    const auto scaled = e != 0 ? detail::ScaledCopy(*DataMat, nc, e) : nullptr;
    const TMatrix& data = scaled ? *scaled : *DataMat;
    const int32_t K = NumClusters;
    if (Centers->NrOfColumns() != nc || Centers->NrOfRows() != K) Centers->Resize(nc, K);
    ClusterIx->SetNrOfElem(nr);
    ClusterSize->SetNrOfElem(K);
    std::vector<double> centres(static_cast<size_t>(K) * nc);
    if (RandSeed > 0) {
      qel::RandSeed = static_cast<uint32_t>(RandSeed);
      for (int32_t j = 0; j < K; ++j) {
        const int32_t row = Random(nr) + 1;
        for (int32_t c = 0; c < nc; ++c) centres[static_cast<size_t>(j) * nc + c] = data.GetVal(c + 1, row);
      }
    } else {
      for (int32_t j = 0; j < K; ++j)
        for (int32_t c = 0; c < nc; ++c) centres[static_cast<size_t>(j) * nc + c] = data.GetVal(c + 1, j + 1);
    }
    std::vector<int32_t> ix(nr, 0), sizes(K, 0);
    std::vector<double> dist(nr);
    int32_t pass = 0;
    bool changed = true, aborted = false;
    while (true) {
      ++pass;
      ReportProgress();
      changed = detail::KMeansAssign(data, centres, K, ix, dist);
      if (!changed) break;
      detail::KMeansCentres(data, ix, K, centres, sizes);
      if (pass >= 1001) break;
      if (detail::Aborted()) {
        aborted = true;
        break;
      }
    }
    aborted = aborted || detail::StepAborted();
    auto store = [&] {
      for (int32_t j = 0; j < K; ++j)
        for (int32_t c = 0; c < nc; ++c)
          Centers->SetVal(c + 1, j + 1, detail::TimesPowerOfTwo(centres[static_cast<size_t>(j) * nc + c], e));
      std::copy(ix.begin(), ix.end(), ClusterIx->Data());
      ClusterIx->SetIsEmpty(false);
      ClusterIx->Changed();
      std::copy(sizes.begin(), sizes.end(), ClusterSize->Data());
      ClusterSize->SetIsEmpty(false);
      ClusterSize->Changed();
    };
    if (aborted) {
      store();
      return -1;
    }
    double result = 0;
    if (!changed) {
      for (double d : dist) result += d;
    } else {  // stopped by the pass limit: distances to the recomputed centres
      for (int32_t i = 0; i < nr; ++i) {
        double s = 0;
        for (int32_t c = 0; c < nc; ++c) {
          const double d = data.GetVal(c + 1, i + 1) - centres[static_cast<size_t>(ix[i] - 1) * nc + c];
          s += d * d;
        }
        result += s;
      }
    }
    // Renumber by decreasing size with the library's comb sort.
    std::vector<int32_t> perm(K);
    for (int32_t j = 0; j < K; ++j) perm[j] = j;
    CombSort(
        0, K - 1, K - 1, [&](int32_t a, int32_t b) { return sizes[a] < sizes[b]; },
        [&](int32_t a, int32_t b) {
          std::swap(sizes[a], sizes[b]);
          std::swap(perm[a], perm[b]);
        },
        [] {});
    std::vector<int32_t> newNo(K);
    std::vector<double> sorted(centres.size());
    for (int32_t j = 0; j < K; ++j) {
      newNo[perm[j]] = j + 1;
      std::copy_n(centres.begin() + static_cast<ptrdiff_t>(perm[j]) * nc, nc,
                  sorted.begin() + static_cast<ptrdiff_t>(j) * nc);
    }
    centres.swap(sorted);
    for (int32_t& v : ix) v = newNo[v - 1];
    store();
    if (pass >= 1001) throw EQELMath2Error("kMeansClustering: max. number of iterations exceeded");
    return detail::TimesPowerOfTwo(result, 2 * e);
  });
}

int32_t kMeansEstimatedSteps(int32_t p, int32_t q, int32_t r) {
  const double P = p, Q = q, R = r;
  const double v = 0.18232 * std::sqrt(P * Q) - 108 - 0.00092427 * P - 0.00017557 * P * R + 0.38775 * std::sqrt(P * R);
  const int32_t n = Round<int32_t>(v);
  return std::max(n, 20);
}

// ---- Gaussian kernels --------------------------------------------------------------------

namespace {
// exp(-min(20, a)) for a = sum (d_i / Width)^2: the differences in units of
// the width, so that neither the squares nor Width^2 leave the double range.
double GaussOf(double a) {
  if (!(a <= 20)) a = 20;
  return std::exp(-a);
}
}  // namespace

double CalcGaussKernel(const TVector* V1, const TVector* V2, double Width) {
  return detail::Entry(detail::Math2NoMemory("CalcGaussKernel"), [&]() -> double {
    if (!V1 || !V2) return 0;
    double a = 0;
    for (int32_t e = 1; e <= V2->NrOfElem(); ++e) {
      const double d = (V1->GetVal(e) - V2->GetVal(e)) / Width;
      a += d * d;
    }
    return GaussOf(a);
  });
}

double CalcGaussKernelMat(const TVector* V, const TMatrix* Mat, int32_t Row, double Width) {
  return detail::Entry(detail::Math2NoMemory("CalcGaussKernelMat"), [&]() -> double {
    if (!V || !Mat) return 0;
    double a = 0;
    for (int32_t c = 1; c <= Mat->NrOfColumns(); ++c) {
      const double d = (V->GetVal(c) - Mat->GetVal(c, Row)) / Width;
      a += d * d;
    }
    return GaussOf(a);
  });
}

namespace detail {

int DistanceExponent(double Largest) {
  if (!(Largest > 0 && Largest <= DBL_MAX) || (Largest >= 0x1p-400 && Largest <= 0x1p100)) return 0;
  return BinaryExponent(Largest);
}

double LargestMagnitude(const TMatrix& M, int32_t Nc, int64_t R0, int64_t R1) {
  double big = 0;
  for (int32_t c = 1; c <= Nc; ++c) {
    const double* x = M.Column(c).data();
    for (int64_t r = R0 - 1; r < R1; ++r) big = std::max(big, std::fabs(x[r]));
  }
  return big;
}

std::unique_ptr<TMatrix> ScaledCopy(const TMatrix& M, int32_t Nc, int E) {
  auto copy = std::make_unique<TMatrix>(nullptr);
  const int32_t nr = M.NrOfRows();
  copy->Resize(Nc, nr);
  for (int32_t c = 1; c <= Nc; ++c) {
    const double* x = M.Column(c).data();
    for (int32_t r = 1; r <= nr; ++r) copy->SetVal(c, r, TimesPowerOfTwo(x[r - 1], -E));
  }
  return copy;
}

}  // namespace detail

}  // namespace qel
