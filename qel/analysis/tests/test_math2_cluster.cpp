// Nearest neighbours, k-means, FindCenters and agglomerative clustering,
// against scikit-learn and scipy values in tests/data/cluster_reference.txt,
// and at an offset against exact values (make_cluster_offset_reference.py).

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "qel/analysis/Qel_math2.h"
#include "qel/analysis/detail/Agglom.h"
#include "qel/numerics/detail/Threads.h"
#include "qel/platform/Cpu.h"
#include "qel/platform/System.h"
#include "qel/analysis/tests/ReferenceFile.h"
#include "qel/platform/tests/Guards.h"

namespace qel {
namespace {

// Hands out a reference to values kept by the reference reader, so the tests bind it with const
// auto& and read it throughout their bodies without a copy. The key names one array of the
// reference file.
const std::vector<double>& R(const std::string& key) {
  return test::ReferenceValues("cluster_reference.txt", key);
}

// A matrix of Cols columns from row-major values.
std::unique_ptr<TMatrix> Mat(const std::vector<double>& v, int32_t Cols) {
  auto m = std::make_unique<TMatrix>(nullptr);
  // The row count is an integer quotient, so v should hold a multiple of Cols values; a remainder
  // would be dropped. Seven values in 2 columns would give 3 rows.
  const int32_t rows = static_cast<int32_t>(v.size()) / Cols;
  m->Resize(Cols, rows);
  // SetVal takes the column first and counts from 1, while v is read row by row from 0. With Cols
  // = 2, v[3] lands in column 2 of row 2.
  for (int32_t r = 0; r < rows; ++r)
    for (int32_t c = 0; c < Cols; ++c) m->SetVal(c + 1, r + 1, v[static_cast<size_t>(r) * Cols + c]);
  return m;
}

// A vector with v[i] as element i + 1. The caller owns it, and the analysis routines get the raw
// pointer from get(), so the result must stay alive until the call returns.
std::unique_ptr<TVector> Vec(const std::vector<double>& v) {
  auto x = std::make_unique<TVector>(nullptr);
  x->Resize(static_cast<int32_t>(v.size()));
  for (size_t i = 0; i < v.size(); ++i) x->SetVal(static_cast<int32_t>(i + 1), v[i]);
  return x;
}

TEST(Math2Cluster, NearestNeighborsMatchReference) {
  const auto X = Mat(R("knn_X"), 4);
  const auto& Q = R("knn_Q");
  const auto& dist = R("knn_dist");
  const auto& ind = R("knn_ind");
  const auto& avg = R("knn_avg");
  const auto y = Vec(R("knn_y"));
  // The second pass holds a TForcePortableKernels for its whole length, so the same checks run on
  // both kernel paths. The guard is declared inside the loop so that it ends with its pass and
  // does not reach later tests.
  for (int forced = 0; forced < 2; ++forced) {
    std::unique_ptr<TForcePortableKernels> force;
    if (forced) force = std::make_unique<TForcePortableKernels>();
    for (int q = 0; q < 5; ++q) {
      // The braces build a vector from two iterators, not from two numbers: point q is the four
      // values Q[4q] to Q[4q + 3], so q = 2 takes Q[8] to Q[11].
      const auto p = Vec({Q.begin() + 4 * q, Q.begin() + 4 * q + 4});
      TMatrix knn(nullptr);
      // The single-point search writes into a matrix that the caller has sized: one row per
      // neighbour, nearest first, with the row number in column 1 and the distance in column 2.
      knn.Resize(2, 7);
      FindNearestNeighbors(7, X.get(), 1, 60, p.get(), &knn, {});
      for (int i = 0; i < 7; ++i) {
        // Row numbers are whole numbers held in doubles and must match exactly; the distances come
        // from another library's arithmetic and get a small tolerance.
        EXPECT_EQ(knn.GetVal(1, i + 1), ind[7 * q + i]) << q << " " << i;
        EXPECT_NEAR(knn.GetVal(2, i + 1), dist[7 * q + i], 1e-13);
      }
      // With kwmAverage the estimate is the plain mean of the neighbours' targets, and the last
      // argument receives the mean of the 7 distances, which is recomputed below from the
      // reference.
      double est = 0, md = 0;
      EstimateByKNN(X.get(), y.get(), 7, kwmAverage, 1.0, p.get(), est, md);
      EXPECT_NEAR(est, avg[q], 1e-14);
      double s = 0;
      for (int i = 0; i < 7; ++i) s += dist[7 * q + i];
      EXPECT_NEAR(md, s / 7, 1e-14);
    }
  }
}

// Many rows of 16 columns: groups of rows are left out early once the list
// is full; the result must equal a full sort of all distances.
TEST(Math2Cluster, NearestNeighborsEqualFullSort) {
  std::vector<double> v;
  uint32_t seed = 99;
  auto next = [&] {
    // The unsigned product wraps modulo 2^32, which is defined, so the sequence is the same on
    // every platform. Dropping the low 8 bits leaves 24, and dividing by 2^24 gives values from
    // -0.5 up to but not including 0.5.
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 8) / 16777216.0 - 0.5;
  };
  for (int i = 0; i < 3000 * 16; ++i) v.push_back(next());
  const auto X = Mat(v, 16);
  for (int forced = 0; forced < 2; ++forced) {
    std::unique_ptr<TForcePortableKernels> force;
    if (forced) force = std::make_unique<TForcePortableKernels>();
    for (int q = 0; q < 4; ++q) {
      std::vector<double> pt(17);
      // All 17 values are drawn even for q = 0, where 16 are used; the last one is then
      // overwritten. At q = 3 the extra element is 0.03 and adds 0.0009 to every squared distance,
      // because the missing column reads as zero.
      for (double& x : pt) x = next();
      pt[16] = 0.01 * q;  // one element beyond the columns from q = 1 on
      const auto p = Vec(std::vector<double>(pt.begin(), pt.begin() + (q ? 17 : 16)));
      std::vector<std::pair<double, int>> all;
      for (int r = 1; r <= 3000; ++r) {
        double s = 0;
        for (int c = 1; c <= p->NrOfElem(); ++c) {
          const double d = X->GetVal(c, r) - p->GetVal(c);
          s += d * d;
        }
        // Pairs sort by distance and then by the negated row number. Rows 5 and 9 at the same
        // distance become -5 and -9, so row 9 comes first, as the search is expected to order
        // them.
        all.push_back({std::sqrt(s), -r});  // later rows first on ties
      }
      std::sort(all.begin(), all.end());
      TMatrix knn(nullptr);
      knn.Resize(2, 20);
      FindNearestNeighbors(20, X.get(), 1, 3000, p.get(), &knn, {});
      for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(knn.GetVal(1, i + 1), -all[i].second);
        // The distance must equal the plain loop's value exactly, not nearly, so a kernel that
        // adds the squares in an order with other rounding would fail here.
        EXPECT_EQ(knn.GetVal(2, i + 1), all[i].first);
      }
    }
  }
}

// Many points at once: every point gets what a search of its own gives,
// across tiles of rows, with tied rows, and for ranges beyond the matrix.
TEST(Math2Cluster, NearestNeighborsOfManyPointsEqualSingleSearches) {
  std::vector<double> v, q;
  uint32_t seed = 7;
  auto next = [&] {
    seed = seed * 1664525u + 1013904223u;
    // The scaled value lies in [-4, 4) and rounds to a whole number from -4 to 4; divided by 4 it
    // is one of nine multiples of 0.25 between -1 and 1. Squares and sums of such numbers are
    // exact, so equal distances are truly equal.
    return std::round(((seed >> 8) / 16777216.0 - 0.5) * 8) / 4;  // coarse: many ties
  };
  for (int i = 0; i < 5000 * 16; ++i) v.push_back(next());
  for (int i = 0; i < 40 * 16; ++i) q.push_back(next());
  const auto X = Mat(v, 16), P = Mat(q, 16);
  struct TCase {
    int32_t k, first, last, cols;
  };
  // The cases take k above the limit of 100, a range inside the matrix, one that runs past both
  // ends, one given in reverse, and points of 3 elements against 16 columns.
  for (const TCase& t : {TCase{10, 1, 5000, 16}, TCase{150, 1, 5000, 16}, TCase{7, 1200, 4700, 16},
                         TCase{5, -2, 5003, 16}, TCase{3, 4000, 3000, 16}, TCase{4, 1, 5000, 3}})
    for (int forced = 0; forced < 2; ++forced) {
      std::unique_ptr<TForcePortableKernels> force;
      if (forced) force = std::make_unique<TForcePortableKernels>();
      // Points keep their stride of 16 in q whatever t.cols is; the first t.cols values of each
      // are copied. With 3 columns, point 2 starts at q[16], not at q[3].
      const auto Pc = Mat([&] {
        std::vector<double> w;
        for (int i = 0; i < 40; ++i) w.insert(w.end(), q.begin() + 16 * i, q.begin() + 16 * i + t.cols);
        return w;
      }(), t.cols);
      TIntMatrix index(nullptr);
      TMatrix dist(nullptr);
      FindNearestNeighbors(t.k, X.get(), t.first, t.last, Pc.get(), &index, &dist);
      // This overload sizes its results itself: one row per point and one column per neighbour, at
      // most 100. A request for 150 must therefore give 100 columns.
      const int32_t kk = std::min(t.k, 100);
      ASSERT_EQ(index.NrOfColumns(), kk);
      ASSERT_EQ(index.NrOfRows(), 40);
      for (int32_t i = 1; i <= 40; ++i) {
        const auto p = Vec({q.begin() + 16 * (i - 1), q.begin() + 16 * (i - 1) + t.cols});
        TMatrix knn(nullptr);
        knn.Resize(2, kk);
        FindNearestNeighbors(t.k, X.get(), t.first, t.last, p.get(), &knn, {});
        for (int32_t j = 1; j <= kk; ++j) {
          // The layouts differ: here the neighbour is the column and the point the row, while the
          // single search puts its neighbours in rows. The order among tied rows has to agree too,
          // since the row numbers are compared.
          EXPECT_EQ(index.GetVal(j, i), knn.GetVal(1, j)) << t.k << " " << t.first << " " << i << " " << j;
          EXPECT_EQ(dist.GetVal(j, i), knn.GetVal(2, j));
        }
      }
    }
}

// A search large enough for threads gives the same bits on 1, 2 and 8 of
// them (groups of points end in odd places; ties are many), equals the
// searches of single points, and reports no progress.
TEST(Math2Cluster, NearestNeighborsOfManyPointsTheSameOnEveryThreadCount) {
  std::vector<double> v, q;
  uint32_t seed = 11;
  auto next = [&] {
    seed = seed * 1664525u + 1013904223u;
    return std::round(((seed >> 8) / 16777216.0 - 0.5) * 8) / 4;
  };
  for (int i = 0; i < 6000 * 16; ++i) v.push_back(next());
  for (int i = 0; i < 77 * 16; ++i) q.push_back(next());
  const auto X = Mat(v, 16), P = Mat(q, 16);
  // Sets the processor count for one scope and puts it back to 0 at the end, also when an ASSERT
  // leaves the test early. Without that, later tests would run with the count of the last pass.
  struct TProcessors {
    explicit TProcessors(int32_t n) { detail::SetProcessorCount(n); }
    ~TProcessors() { detail::SetProcessorCount(0); }
  };
  // The feedback procedure and ProcStat are global, and the test replaces both; these guards give
  // the old values back however the test ends.
  TRestore<FeedBackProcType> keepFeedback(MathFeedBackProc);
  TRestore<std::atomic<double>> keepStat(ProcStat);
  int feedback = 0;
  MathFeedBackProc = [&](double) { ++feedback; };
  // An arbitrary mark: the search must leave it as it is, which the last check of the test
  // confirms.
  ProcStat = 5;
  for (const int32_t k : {10, 100}) {
    std::vector<std::vector<double>> results;
    for (const int32_t threads : {1, 2, 8}) {
      const TProcessors processors(threads);
      // Atomic because the hook is called from several workers at once.
      std::atomic<int> items{0};
      detail::SetWorkerItemHook([&](int32_t) { ++items; });
      TIntMatrix index(nullptr);
      TMatrix dist(nullptr);
      FindNearestNeighbors(k, X.get(), 1, 6000, P.get(), &index, &dist);
      // The hook holds a reference to items, which ends with this pass, so it is removed right
      // after the search and before any check that could leave the function.
      detail::SetWorkerItemHook(nullptr);
      if (threads == 1) {
        // On one thread the work is done without handing items to workers, so the hook stays
        // silent.
        EXPECT_EQ(items, 0);
      } else {
        EXPECT_GT(items, threads);  // groups of points on a pool
      }
      ASSERT_EQ(index.NrOfRows(), 77);
      std::vector<double> r;
      // Row number and distance alternate, point after point. Neighbour j of point i is at 2 * ((i
      // - 1) * k + j - 1) and its distance one further: for k = 10, the first neighbour of point 2
      // is at 20 and 21. The checks below rely on this layout.
      for (int32_t i = 1; i <= 77; ++i)
        for (int32_t j = 1; j <= k; ++j) {
          r.push_back(index.GetVal(j, i));
          r.push_back(dist.GetVal(j, i));
        }
      results.push_back(r);
    }
    EXPECT_EQ(results[1], results[0]) << k;
    EXPECT_EQ(results[2], results[0]) << k;
    // The first, a middle and the last point are compared with searches of their own. The 8-thread
    // result is used; it has just been compared with the 1-thread one.
    for (const int32_t i : {1, 40, 77}) {
      const auto p = Vec({q.begin() + 16 * (i - 1), q.begin() + 16 * i});
      TMatrix knn(nullptr);
      knn.Resize(2, k);
      FindNearestNeighbors(k, X.get(), 1, 6000, p.get(), &knn, {});
      for (int32_t j = 1; j <= k; ++j) {
        EXPECT_EQ(results[2][2 * ((i - 1) * k + j - 1)], knn.GetVal(1, j)) << i << " " << j;
        EXPECT_EQ(results[2][2 * ((i - 1) * k + j - 1) + 1], knn.GetVal(2, j)) << i << " " << j;
      }
    }
  }
  EXPECT_EQ(feedback, 0);
  EXPECT_EQ(ProcStat.load(), 5);
}

TEST(Math2Cluster, NearestNeighborsLimitsTiesAndUserDistance) {
  // Row r holds r - 1, so seen from the point 0 the j-th neighbour is row j.
  std::vector<double> v(300);
  for (int i = 0; i < 300; ++i) v[i] = i;
  const auto X = Mat(v, 1);
  const auto p = Vec({0.0});
  TMatrix knn(nullptr);
  knn.Resize(2, 150);
  // The fill of -5 can be neither a row number nor a distance, so any cell that still holds it was
  // not written.
  knn.Fill(-5);
  FindNearestNeighbors(150, X.get(), 1, 300, p.get(), &knn, {});
  EXPECT_EQ(knn.GetVal(1, 100), 100);
  EXPECT_EQ(knn.GetVal(1, 101), -5);  // only 100 are written
  // More than the rows: one per row; equal distances put the later row first.
  const auto T = Mat({1, 3, 1}, 1);
  const auto two = Vec({2.0});
  knn.Fill(-5);
  // The three rows 1, 3, 1 all lie at distance 1 from the point 2, so the order 3, 2, 1 comes from
  // the tie rule alone. The fourth row of the result keeps its mark because there is no fourth
  // neighbour.
  FindNearestNeighbors(9, T.get(), 1, 3, two.get(), &knn, {});
  EXPECT_EQ(knn.GetVal(1, 1), 3);
  EXPECT_EQ(knn.GetVal(1, 2), 2);
  EXPECT_EQ(knn.GetVal(1, 3), 1);
  EXPECT_EQ(knn.GetVal(1, 4), -5);
  // Rows outside the matrix read as zeros; a user distance replaces the
  // Euclidean one.
  knn.Fill(-5);
  // Row 0 reads as the value 0, at distance 2 from the point, and so loses to the rows at distance
  // 1.
  FindNearestNeighbors(2, T.get(), 0, 3, two.get(), &knn, {});
  EXPECT_EQ(knn.GetVal(1, 1), 3);
  EXPECT_EQ(knn.GetVal(1, 2), 2);
  // Point elements beyond the matrix's columns meet zeros.
  const auto longer = Vec({2.5, 1.0});
  // The squared distances are 1.5^2 + 1 = 3.25 for rows 1 and 3 and 0.5^2 + 1 = 1.25 for row 2,
  // which therefore wins.
  FindNearestNeighbors(1, T.get(), 1, 3, longer.get(), &knn, {});
  EXPECT_EQ(knn.GetVal(1, 1), 2);
  EXPECT_EQ(knn.GetVal(2, 1), std::sqrt(0.25 + 1.0));
  // No point is needed when the distance comes from a function of the row number. Rows 1 to 3 get
  // 9, 8 and 7, so row 3 is the nearest, at 7.
  FindNearestNeighbors(2, T.get(), 1, 3, nullptr, &knn, [](int32_t ix) { return 10.0 - ix; });
  EXPECT_EQ(knn.GetVal(1, 1), 3);
  EXPECT_EQ(knn.GetVal(2, 1), 7);
}

TEST(Math2Cluster, EstimateModes) {
  // y = 1 + 2 a - b + 0.5 a^2 + 0.25 a b - b^2 on a grid: the quadratic fit is exact.
  std::vector<double> pts, ys;
  auto f = [](double a, double b) { return 1 + 2 * a - b + 0.5 * a * a + 0.25 * a * b - b * b; };
  for (int i = -3; i <= 3; ++i)
    for (int j = -3; j <= 3; ++j) {
      // Coordinates and target are appended together, so row i of the matrix belongs to element i
      // of ys. The grid has 49 rows, of which the fit uses the 15 nearest to its point; six
      // coefficients need at least six of them.
      pts.push_back(i);
      pts.push_back(j * 0.7);
      ys.push_back(f(i, j * 0.7));
    }
  const auto X = Mat(pts, 2);
  const auto y = Vec(ys);
  const auto p = Vec({0.3, -0.4});
  double est = 0, md = 0;
  EstimateByKNN(X.get(), y.get(), 15, kwmBiQuad, 1, p.get(), est, md);
  EXPECT_NEAR(est, f(0.3, -0.4), 1e-11);
  // Median of the targets of the 3 nearest.
  const auto L = Mat({0, 1, 2, 10}, 1);
  const auto t = Vec({5, 1, 3, 100});
  const auto q = Vec({0.9});
  // From 0.9 the distances are 0.9, 0.1, 1.1 and 9.1, so the targets taken are 1, 5 and 3, with
  // the median 3. The fourth row and its target 100 stay out.
  EstimateByKNN(L.get(), t.get(), 3, kwmMedian, 1, q.get(), est, md);
  EXPECT_EQ(est, 3);
  // Linear weights: none positive gives 0; Gauss weights by hand.
  EstimateByKNN(L.get(), t.get(), 2, kwmLinear, 0.1, q.get(), est, md);
  EXPECT_EQ(est, 0);
  EstimateByKNN(L.get(), t.get(), 2, kwmGauss, 2, q.get(), est, md);
  // The two nearest are row 2 at 0.1 with target 1 and row 1 at 0.9 with target 5; their mean
  // distance is 0.5. The factor 2 gives exponents of -0.16 and -12.96, so the estimate stays very
  // close to 1.
  const double d1 = 0.1, d2 = 0.9, dm = 0.5;
  const double w1 = std::exp(-std::pow(2 * d1 / dm, 2)), w2 = std::exp(-std::pow(2 * d2 / dm, 2));
  EXPECT_NEAR(est, (1 * w1 + 5 * w2) / (w1 + w2), 1e-14);
  EXPECT_NEAR(md, dm, 1e-15);
  // All neighbours at distance 0: MeanDist 0, weights with dm = 0.001.
  const auto Z = Mat({2, 2, 2}, 1);
  const auto z = Vec({1, 2, 6});
  const auto two = Vec({2.0});
  // Every distance is 0, so every weight is exp(0) = 1 and the estimate is the plain mean (1 + 2 +
  // 6) / 3 = 3. Dividing by a mean distance of 0 would give NaN instead.
  EstimateByKNN(Z.get(), z.get(), 3, kwmGauss, 1, two.get(), est, md);
  EXPECT_EQ(md, 0);
  EXPECT_DOUBLE_EQ(est, 3);
  // Both outputs start at 7, so the zeros below show that a call with k = 0 writes them rather
  // than leaving them.
  est = md = 7;
  EstimateByKNN(Z.get(), z.get(), 0, kwmAverage, 1, two.get(), est, md);
  EXPECT_EQ(est, 0);
  EXPECT_EQ(md, 0);
}

TEST(Math2Cluster, MeanDistanceKNN) {
  const auto X = Mat({0, 1, 3, 7, 15}, 1);
  TVector d(nullptr);
  d.Resize(5);
  // With k = 1 a row finds itself at distance 0, so a row counts as its own neighbour and every
  // mean is 0.
  MeanDistanceKNN(X.get(), 1, 1, 5, &d);
  for (int i = 1; i <= 5; ++i) EXPECT_EQ(d.GetVal(i), 0);
  // k = 3 over rows 2..4 (given reversed): row 3 (value 3) has 0, 2, 4.
  d.Fill(-1);
  // Neighbours are sought inside the range too: row 2 (value 1) gets 0, 2 and 6 from the values 1,
  // 3 and 7. Row 1 with value 0 is nearer, at distance 1, but lies outside the range. Elements 1
  // and 5 of the result keep the -1.
  MeanDistanceKNN(X.get(), 3, 4, 2, &d);
  EXPECT_EQ(d.GetVal(1), -1);
  EXPECT_DOUBLE_EQ(d.GetVal(2), (0 + 2 + 6) / 3.0);
  EXPECT_DOUBLE_EQ(d.GetVal(3), (0 + 2 + 4) / 3.0);
  EXPECT_DOUBLE_EQ(d.GetVal(4), (0 + 4 + 6) / 3.0);
  EXPECT_EQ(d.GetVal(5), -1);
}

TEST(Math2Cluster, FindCentersLeavesTheMatrixAndTheFolderAlone) {
  // Two close pairs, (0, 5) with (1, 5) and (10, 0) with (11, 0), and a far fifth row that the
  // first call leaves out by its range of 1 to 4.
  const auto X = Mat({0, 5, 1, 5, 10, 0, 11, 0, 30, 30}, 2);
  std::vector<double> before;
  for (int c = 1; c <= 2; ++c)
    for (double v : X->Column(c)) before.push_back(v);
  // The file may already lie in the working folder, so the test compares its presence before and
  // after instead of demanding that it be absent.
  const bool hadFile = std::filesystem::exists("MAT.$$$");
  TMatrix centres(nullptr);
  centres.Resize(2, 2);
  double md = 0;
  FindCenters(X.get(), 1, 4, 2, &centres, md);
  std::vector<double> after;
  for (int c = 1; c <= 2; ++c)
    for (double v : X->Column(c)) after.push_back(v);
  ASSERT_EQ(before.size(), after.size());
  // The comparison is of bytes, so even a change from 0 to -0, which == would let pass, counts as
  // a change of the caller's matrix.
  EXPECT_EQ(0, std::memcmp(before.data(), after.data(), before.size() * sizeof(double)));
  EXPECT_EQ(std::filesystem::exists("MAT.$$$"), hadFile);
  EXPECT_EQ(centres.GetVal(1, 1), 0.5);
  EXPECT_EQ(centres.GetVal(2, 1), 5);
  EXPECT_EQ(centres.GetVal(1, 2), 10.5);
  EXPECT_EQ(centres.GetVal(2, 2), 0);
  // The remaining centres (0.5, 5) and (10.5, 0) differ by 10 and 5, and md is the Euclidean
  // distance between them.
  EXPECT_DOUBLE_EQ(md, std::sqrt(100 + 25));
  FindCenters(X.get(), 1, 5, 1, &centres, md);
  EXPECT_EQ(md, 1e5);  // one centre: the search start
  // Weighted means: three points merge into their centroid.
  const auto W = Mat({0, 1, 2, 100}, 1);
  centres.Resize(1, 2);
  // Rows 0 and 1 merge into 0.5, then 2 joins: (2 * 0.5 + 2) / 3 = 1. An average that ignored the
  // member counts would give 1.25.
  FindCenters(W.get(), 1, 4, 2, &centres, md);
  EXPECT_DOUBLE_EQ(centres.GetVal(1, 1), 1);
  EXPECT_EQ(centres.GetVal(1, 2), 100);
  centres.Fill(-3);
  // Asked for no centres, the routine leaves the matrix as it was; the fill of -3 shows it.
  FindCenters(W.get(), 1, 4, 0, &centres, md);
  EXPECT_EQ(centres.GetVal(1, 1), -3);
}

TEST(Math2Cluster, KMeansSmallCasesAndErrors) {
  const auto X = Mat({0, 1, 10, 11}, 1);
  TMatrix c(nullptr);
  TIntVector ix(nullptr), sz(nullptr);
  // The centres are 0.5 and 10.5 and the four rows are 0.5 away from theirs, so the return value 4
  // * 0.25 = 1 is the sum of squared distances. Both clusters have two rows, so the checks below
  // accept either numbering.
  EXPECT_DOUBLE_EQ(kMeansClustering(X.get(), 0, 0, 2, &c, &ix), 1.0);
  EXPECT_EQ(c.NrOfColumns(), 1);
  EXPECT_EQ(c.NrOfRows(), 2);
  EXPECT_EQ(c.GetVal(1, 1) + c.GetVal(1, 2), 11);
  EXPECT_EQ(std::min(c.GetVal(1, 1), c.GetVal(1, 2)), 0.5);
  // As many clusters as rows: each row is its own centre, the sum is 0 and each size is 1.
  EXPECT_EQ(kMeansClustering(X.get(), 0, 0, 4, 0, &c, &ix, &sz), 0);
  for (int j = 1; j <= 4; ++j) EXPECT_EQ(sz.GetVal(j), 1);
  // Renumbering by size: the largest cluster is number 1.
  const auto Y = Mat({10, 0, 11, 1, 2, 12, 0.5}, 1);
  kMeansClustering(Y.get(), 0, 0, 2, 0, &c, &ix, &sz);
  EXPECT_EQ(sz.GetVal(1), 4);
  EXPECT_EQ(sz.GetVal(2), 3);
  EXPECT_DOUBLE_EQ(c.GetVal(1, 1), 0.875);
  EXPECT_EQ(ix.GetVal(1), 2);
  EXPECT_EQ(ix.GetVal(2), 1);
  // Written as try and catch because the text of the message is checked as well; ADD_FAILURE
  // reports a call that returns without throwing.
  try {
    kMeansClustering(X.get(), 0, 0, 5, &c, &ix);
    ADD_FAILURE();
  } catch (const EQELMath2Error& e) {
    EXPECT_STREQ(e.what(), "kMeansClustering: number of clusters is greater than number of objects");
  }
  EXPECT_THROW(kMeansClustering(X.get(), 0, 0, 0, &c, &ix), EQELMath2Error);
  // A seed draws the initial centres from rows and leaves the generator seeded.
  kMeansClustering(Y.get(), 0, 0, 2, 7, &c, &ix, &sz);
  // The start depends on the draw, so the check does not name a partition, just that the sizes add
  // up to the 7 rows.
  EXPECT_EQ(sz.GetVal(1) + sz.GetVal(2), 7);
  EXPECT_EQ(kMeansEstimatedSteps(10, 2, 3), 20);
  // 182.32 - 108 - 92.427 - 17.557 + 122.62 = 86.95
  EXPECT_EQ(kMeansEstimatedSteps(100000, 10, 1), 87);
}

TEST(Math2Cluster, KMeansMatchesReference) {
  const auto X = Mat(R("km_X"), 3);
  const auto& rc = R("km_centres");
  const auto& lab = R("km_labels");
  for (int forced = 0; forced < 2; ++forced) {
    std::unique_ptr<TForcePortableKernels> force;
    if (forced) force = std::make_unique<TForcePortableKernels>();
    TMatrix c(nullptr);
    TIntVector ix(nullptr), sz(nullptr);
    const double sse = kMeansClustering(X.get(), 0, 0, 4, 0, &c, &ix, &sz);
    EXPECT_NEAR(sse, R("km_inertia")[0], 1e-10);
    for (int j = 2; j <= 4; ++j) EXPECT_GE(sz.GetVal(j - 1), sz.GetVal(j));
    for (int i = 0; i < X->NrOfRows(); ++i) {
      // The reference may number its clusters differently, so centres are matched through the
      // rows: the centre of row i's cluster here must be that of its cluster there. The reference
      // labels count from 1, hence the subtraction.
      const int ours = ix.GetVal(i + 1), theirs = static_cast<int>(lab[i]) - 1;
      for (int col = 0; col < 3; ++col) EXPECT_NEAR(c.GetVal(col + 1, ours), rc[3 * theirs + col], 1e-12);
    }
  }
}

// One k-means case of the reference data: X is row-major with two columns, Labels has one cluster
// number per row, counted from 1, and Centres holds the three centres as consecutive pairs. Offset
// appears in the failure messages.
struct TKMeansOffset {
  double Offset;
  std::vector<double> X;
  std::vector<int32_t> Labels;
  std::vector<double> Centres;
};
// One case of the local fit: X has two columns with the targets in Y. PointAndEstimate holds three
// numbers, the two coordinates of the point and then the value expected there.
struct TBiQuadOffset {
  double Offset, Spread;
  std::vector<double> X, Y, PointAndEstimate;
};
#include "data/cluster_offset_reference.inc"

// Three clusters of 300, 200 and 100 rows at 1e8 and 1e12 (spread 1): the
// exact Lloyd's clusters, and their means within a unit in the last place
// on both kernel paths (a plain sum of the members, divided, was 3 units
// off at 1e12).
TEST(Math2Cluster, KMeansCentresAtAnOffset) {
  for (const TKMeansOffset& k : KMeansOffset) {
    const auto X = Mat(k.X, 2);
    for (int forced = 0; forced < 2; ++forced) {
      std::unique_ptr<TForcePortableKernels> force;
      if (forced) force = std::make_unique<TForcePortableKernels>();
      TMatrix c(nullptr);
      TIntVector ix(nullptr), sz(nullptr);
      kMeansClustering(X.get(), 0, 0, 3, 0, &c, &ix, &sz);
      // Labels are compared directly, without matching centres first: clusters are numbered by
      // size, and 300, 200 and 100 rows leave no doubt about the order.
      for (int32_t i = 0; i < X->NrOfRows(); ++i)
        ASSERT_EQ(ix.GetVal(i + 1), k.Labels[static_cast<size_t>(i)]) << k.Offset << " row " << i + 1;
      for (int32_t j = 0; j < 3; ++j)
        for (int32_t col = 0; col < 2; ++col) {
          const double want = k.Centres[static_cast<size_t>(2 * j + col)];
          // The gap between the expected value and the next larger double, which grows with the
          // magnitude: about 1.5e-8 at 1e8 and 1.2e-4 at 1e12. A fixed tolerance could not suit
          // both offsets.
          const double ulp = std::nextafter(std::fabs(want), HUGE_VAL) - std::fabs(want);
          EXPECT_LE(std::fabs(c.GetVal(col + 1, j + 1) - want), ulp) << k.Offset << " centre " << j + 1;
        }
    }
  }
}

// The local quadratic fit of the 30 nearest of 200 rows at offsets 1e3 to
// 1e8 and spreads 1 and 0.01: the exact fit's value at the point within
// 1e-13 (a raw solve lost 1e-9 at 1e3 with spread 1, 20% at 1e5).
TEST(Math2Cluster, BiQuadEstimateAtAnOffset) {
  for (const TBiQuadOffset& q : BiQuadOffset) {
    const auto X = Mat(q.X, 2);
    const auto y = Vec(q.Y);
    const auto p = Vec({q.PointAndEstimate[0], q.PointAndEstimate[1]});
    const double want = q.PointAndEstimate[2];
    double est = 0, md = 0;
    EstimateByKNN(X.get(), y.get(), 30, kwmBiQuad, 1, p.get(), est, md);
    // The tolerance scales with the expected value, so it means the same relative precision at
    // every offset.
    EXPECT_NEAR(est, want, 1e-13 * std::fabs(want)) << q.Offset << " spread " << q.Spread;
  }
}

// Both kernel paths give the same bits for every column count (the vector
// path keeps up to 8 columns in registers, more go another way; row counts
// leave tails), with tied distances in the data.
TEST(Math2Cluster, KMeansPathsAgreeBitForBit) {
  uint32_t seed = 11;
  auto next = [&] {
    seed = seed * 1664525u + 1013904223u;
    // The values are multiples of 0.125 from 0 to 5, few enough that rows often lie equally far
    // from two centres; both paths must then choose the same one.
    return std::round(((seed >> 8) / 16777216.0) * 40) / 8;
  };
  for (const int32_t cols : {1, 3, 4, 7, 8, 9, 13})
    for (const int32_t rows : {1003, 64}) {
      std::vector<double> v(static_cast<size_t>(rows) * cols);
      for (double& x : v) x = next();
      const auto X = Mat(v, cols);
      const int32_t k = rows > 100 ? 11 : 5;
      // Index 0 holds the results of the default path and index 1 those of the portable one, so
      // that both outlive the loop and can be compared afterwards.
      TMatrix c[2] = {TMatrix(nullptr), TMatrix(nullptr)};
      TIntVector ix[2] = {TIntVector(nullptr), TIntVector(nullptr)}, sz[2] = {TIntVector(nullptr), TIntVector(nullptr)};
      double sse[2];
      for (int forced = 0; forced < 2; ++forced) {
        std::unique_ptr<TForcePortableKernels> force;
        if (forced) force = std::make_unique<TForcePortableKernels>();
        sse[forced] = kMeansClustering(X.get(), 0, 0, k, 0, &c[forced], &ix[forced], &sz[forced]);
      }
      EXPECT_EQ(sse[0], sse[1]) << cols << " " << rows;
      for (int32_t j = 1; j <= k; ++j) {
        EXPECT_EQ(sz[0].GetVal(j), sz[1].GetVal(j));
        for (int32_t col = 1; col <= cols; ++col) EXPECT_EQ(c[0].GetVal(col, j), c[1].GetVal(col, j)) << cols;
      }
      for (int32_t i = 1; i <= rows; ++i) EXPECT_EQ(ix[0].GetVal(i), ix[1].GetVal(i));
    }
}

TEST(Math2Cluster, AgglomSpecExampleAndFlexClamp) {
  const auto X = Mat({0, 1, 5}, 1);
  TIntMatrix L(nullptr);
  TVector md(nullptr), np(nullptr);
  int calls = 0;
  TFeedbackProc fb = [&](TObject*, double, double pct) {
    EXPECT_LE(pct, 100);
    ++calls;
  };
  EXPECT_EQ(AgglomClustering(nullptr, X.get(), dmEuclid, cmSingleLink, 0.5, &L, &md, &np, fb, {}), 0);
  // One report per row for this input: 3 for the 3 points.
  EXPECT_EQ(calls, 3);
  // Rows are the two merges: 1 and 2 join at distance 1 as cluster 4, then 4 and object 3 join at
  // distance 4 (from 1 to 5) as cluster 5.
  const int want[2][3] = {{1, 2, 4}, {4, 3, 5}};
  for (int s = 0; s < 2; ++s)
    for (int c = 0; c < 3; ++c) EXPECT_EQ(L.Elem(c + 1, s + 1), want[s][c]);
  EXPECT_EQ(md.GetVal(1), 1);
  EXPECT_EQ(md.GetVal(2), 4);
  // Objects 1, 2 and 3 stand at 2, 1 and 3. A cluster stands midway between its two parts: cluster
  // 4 at (2 + 1) / 2 = 1.5 and cluster 5 at (1.5 + 3) / 2 = 2.25.
  const double pos[5] = {2, 1, 3, 1.5, 2.25};
  for (int e = 0; e < 5; ++e) EXPECT_EQ(np.GetVal(e + 1), pos[e]);

  // FlexParam 0.2 acts as 0.5, 3 as 1.
  const auto Y = Mat({0, 1, 3, 7, 8.5, 20}, 1);
  auto run = [&](double beta) {
    TIntMatrix l(nullptr);
    TVector m(nullptr), p(nullptr);
    AgglomClustering(nullptr, Y.get(), dmEuclid, cmFlexLink, beta, &l, &m, &p, {}, {});
    std::vector<double> r;
    for (int s = 1; s <= 5; ++s) r.push_back(m.GetVal(s));
    return r;
  };
  EXPECT_EQ(run(0.2), run(0.5));
  EXPECT_EQ(run(3), run(1));
  // Shows that the parameter has an effect inside its range; without this the two equalities above
  // would also hold for a routine that ignored it.
  EXPECT_NE(run(0.5), run(1));
}

TEST(Math2Cluster, AgglomMatchesScipy) {
  const auto X = Mat(R("ag_X"), 2);
  const int32_t n = X->NrOfRows();
  // The name is the middle part of the reference keys, as in ag_single_pairs. The reference's
  // weighted linkage belongs to cmAvgLink and its average linkage to cmUpgma, which weights by
  // cluster size; Ward's rule is given squared distances.
  struct Case {
    const char* name;
    TClusterMethod method;
    TDistMode mode;
    double beta;
  } cases[] = {{"single", cmSingleLink, dmEuclid, 0.5},  {"complete", cmCompleteLink, dmEuclid, 0.5},
               {"weighted", cmAvgLink, dmEuclid, 0.5},   {"average", cmUpgma, dmEuclid, 0.5},
               {"ward", cmWard, dmEuclidSqr, 0.5},       {"flex", cmFlexLink, dmEuclid, 0.7}};
  for (int forced = 0; forced < 2; ++forced) {
    std::unique_ptr<TForcePortableKernels> force;
    if (forced) force = std::make_unique<TForcePortableKernels>();
    for (const auto& k : cases) {
      SCOPED_TRACE(k.name);
      TIntMatrix L(nullptr);
      TVector md(nullptr), np(nullptr);
      ASSERT_EQ(AgglomClustering(nullptr, X.get(), k.mode, k.method, k.beta, &L, &md, &np, {}, {}), 0);
      const auto& pairs = R(std::string("ag_") + k.name + "_pairs");
      const auto& dist = R(std::string("ag_") + k.name + "_dist");
      const auto& pos = R(std::string("ag_") + k.name + "_pos");
      for (int s = 1; s < n; ++s) {
        EXPECT_EQ(L.Elem(1, s), pairs[2 * (s - 1)]) << s;
        EXPECT_EQ(L.Elem(2, s), pairs[2 * (s - 1) + 1]) << s;
        EXPECT_EQ(L.Elem(3, s), n + s);
        // The bound is absolute for small distances and relative for large ones, so it neither
        // vanishes at 0 nor becomes too strict as the distances grow.
        EXPECT_NEAR(md.GetVal(s), dist[s - 1], 1e-13 * (1 + dist[s - 1]));
      }
      // There are n objects and n - 1 merged clusters, hence 2n - 1 positions.
      for (int e = 1; e <= 2 * n - 1; ++e) EXPECT_EQ(np.GetVal(e), pos[e - 1]) << e;
    }
  }
}

// The cached partners must give the plain greedy order, ties included: a
// direct transcription (full scan per step) on integer points with many ties.
TEST(Math2Cluster, AgglomEqualsFullScanWithTies) {
  // 301 rows: many panels, the last one partly filled, and compactions into
  // triangles of 150, 75, 37 and 18 rows.
  for (const int32_t n : {70, 301}) {
    for (int method = 0; method < 6; ++method) {
      SCOPED_TRACE(testing::Message() << "n " << n << " rule " << method);
      std::vector<double> v;
      uint32_t seed = 12345;
      for (int i = 0; i < 2 * n; ++i) {
        seed = seed * 1103515245u + 12345u;
        // Coordinates run from 0 to 5, so there are at most 36 different points. Even 70 rows must
        // repeat some, which gives pairs at distance 0 besides many equal distances.
        v.push_back(static_cast<double>((seed >> 16) % 6));
      }
      const auto X = Mat(v, 2);
      const auto m = static_cast<TClusterMethod>(method);
      const double beta = 0.8;
      std::vector<std::vector<double>> D(n, std::vector<double>(n));
      for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) D[i][j] = X->DistanceOfObjects(dmEuclidSqr, i + 1, j + 1);
      // For the cluster in slot i, id is its number in the merge list and sz its count of objects;
      // act marks the slots still in use.
      std::vector<int> id(n), sz(n, 1);
      std::vector<bool> act(n, true);
      for (int i = 0; i < n; ++i) id[i] = i + 1;
      TIntMatrix L(nullptr);
      TVector md(nullptr), np(nullptr);
      AgglomClustering(nullptr, X.get(), dmEuclidSqr, m, beta, &L, &md, &np, {}, {});
      for (int s = 1; s < n; ++s) {
        double best = 1.7e38;
        int a = -1, b = -1;
        // The strict comparison keeps the first pair found on a tie, scanning by the lower slot
        // and then by the higher one. The routine under test has to resolve ties in the same way,
        // or its merge list differs from this one.
        for (int i = 0; i < n; ++i)
          for (int j = i + 1; j < n; ++j)
            if (act[i] && act[j] && D[i][j] < best) {
              best = D[i][j];
              a = i;
              b = j;
            }
        const double dab = D[a][b];
        for (int k = 0; k < n; ++k) {
          if (!act[k] || k == a || k == b) continue;
          // Both old distances are read before D[b][k] is overwritten below. The merge distances
          // are compared exactly later on, so even the order of operations in these formulas
          // matters.
          const double dak = D[a][k], dbk = D[b][k], na = sz[a], nb = sz[b], nk = sz[k];
          double r = 0;
          switch (m) {
            case cmSingleLink: r = std::min(dak, dbk); break;
            case cmCompleteLink: r = std::max(dak, dbk); break;
            case cmWard: r = (dak * (na + nk) + dbk * (nb + nk) - dab * nk) / (na + nb + nk); break;
            case cmAvgLink: r = (dak + dbk) / 2; break;
            case cmFlexLink: r = beta * (dak + dbk) + (1 - 2 * beta) * dab; break;
            case cmUpgma: r = dak * na / (na + nb) + dbk * nb / (na + nb); break;
          }
          // The merged cluster lives on in slot b, and both halves of the matrix are kept equal.
          // Slot a keeps stale distances, which the scan skips through act.
          D[b][k] = D[k][b] = r;
        }
        ASSERT_EQ(L.Elem(1, s), id[a]) << s;
        ASSERT_EQ(L.Elem(2, s), id[b]) << s;
        ASSERT_EQ(md.GetVal(s), dab) << s;
        // The cluster made by merge s gets number n + s, so the first merge of 70 objects gives
        // 71. The checks above come first because they need the old numbers.
        id[b] = n + s;
        sz[b] += sz[a];
        act[a] = false;
      }
    }
  }
}

// The exact bits of every result for each rule, so that a change of the
// code's structure cannot pass unnoticed: scattered points (many panels,
// compactions, stale partners), points on a grid (ties) and a caller's
// distance.
TEST(Math2Cluster, AgglomKeepsItsBits) {
  // Mixes the eight bytes of x into h, lowest first, with a product that wraps modulo 2^64. The
  // result depends on the order of the values, so the loops below must keep theirs.
  auto fnv = [](uint64_t h, double x) {
    const auto b = std::bit_cast<uint64_t>(x);
    for (int i = 0; i < 8; ++i) h = (h ^ ((b >> (8 * i)) & 0xff)) * 0x100000001b3ull;
    return h;
  };
  // One data set: its size, whether the points lie on a coarse grid, and the distance. The first
  // two cases differ in mode alone and so share their points.
  struct TCase {
    int32_t n, cols;
    bool grid;
    TDistMode mode;
  };
  const TCase cases[] = {
      {157, 3, false, dmEuclid}, {157, 3, false, dmEuclidSqr}, {90, 2, true, dmEuclid}, {40, 2, false, dmUserDef}};
  // Per case, per rule.
  const uint64_t hashes[4][6] = {{0x2be0a9247e5cb5c7, 0xccef8b39c53a6d8c, 0xfe09bd3b1d0e2480, 0x95c09c2174affc01,
                                  0xb8d8872bc493ddda, 0x15e4b1fe4fa9a4de},
                                 {0xd111c82358862410, 0x1e365d8f1cf4b208, 0x83448b4282f423d1, 0xecb995963fd0340d,
                                  0xe04008784221fd33, 0x13cd5fd0416f8424},
                                 {0x10353a2e7547faec, 0x0f6ead4821c27022, 0xb176ca7bc2bd81bb, 0xb2602617eac244d2,
                                  0x6576d157e0b8e518, 0x193499639e0fa7b4},
                                 {0xda10358299635870, 0xf758a7cb90e60891, 0xcdc57c6507219e5d, 0x2f94cb84bccbd3a2,
                                  0xb780f6c3e829bc1c, 0x710457e8cd1cbd44}};
  // The distance is not symmetric: (1, 2) gives 0.481 - 0.099 + 0.003 = 0.385 and (2, 1) gives
  // 0.382. The hashes therefore also depend on the order in which the routine passes the two
  // object numbers.
  const TOnCalcDistanceEvent user = [](TObject*, int32_t i, int32_t j, double& d) {
    d = std::fabs((i * 37 % 101) * 0.013 - (j * 53 % 97) * 0.011) + 1e-3 * (i + j);
  };
  for (int ci = 0; ci < 4; ++ci) {
    const TCase& t = cases[ci];
    uint64_t seed = 0x2545f4914f6cdd1dull + t.n + t.cols;
    std::vector<double> v;
    for (int i = 0; i < t.n * t.cols; ++i) {
      seed = seed * 6364136223846793005ull + 1442695040888963407ull;
      // The upper 53 bits times 2^-53 give a double in [0, 1) without rounding; the grid takes
      // whole numbers from 0 to 6.
      v.push_back(t.grid ? static_cast<double>((seed >> 40) % 7) : static_cast<double>(seed >> 11) * 0x1p-53);
    }
    const auto X = Mat(v, t.cols);
    // Both kernel passes are compared with the same hash, so the table also demands that the two
    // paths agree bit for bit.
    for (int forced = 0; forced < 2; ++forced)
      for (int method = 0; method < 6; ++method) {
        std::unique_ptr<TForcePortableKernels> force;
        if (forced) force = std::make_unique<TForcePortableKernels>();
        TIntMatrix L(nullptr);
        TVector md(nullptr), np(nullptr);
        ASSERT_EQ(AgglomClustering(nullptr, X.get(), t.mode, static_cast<TClusterMethod>(method), 0.7, &L, &md, &np, {},
                                   t.mode == dmUserDef ? user : TOnCalcDistanceEvent{}),
                  0);
        uint64_t h = 0xcbf29ce484222325ull;
        // The order hashed is, per merge, the two parts, the new number and the distance, and
        // after the merges all positions. Any other order would change the constants of the table.
        for (int32_t s = 1; s < t.n; ++s) {
          for (int32_t c = 1; c <= 3; ++c) h = fnv(h, L.Elem(c, s));
          h = fnv(h, md.GetVal(s));
        }
        for (int32_t e = 1; e <= 2 * t.n - 1; ++e) h = fnv(h, np.GetVal(e));
        // A failure prints the hash obtained in hexadecimal; std::hex comes late in the chain so
        // that the size, mode and rule stay decimal.
        EXPECT_EQ(h, hashes[ci][method]) << "n " << t.n << " mode " << int(t.mode) << " rule " << method << std::hex
                                         << " 0x" << h;
      }
  }
}

// The steps one by one: the triangle holds DistanceOfObjects' values, a
// merge takes the closest pair and keeps the rule's distances, the
// compaction renumbers the active rows without changing a distance, and the
// dendrogram walks from the last merge.
TEST(Math2Cluster, AgglomSteps) {
  const int32_t n = 40;
  std::vector<double> v;
  uint64_t seed = 99;
  for (int i = 0; i < 2 * n; ++i) {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    v.push_back(static_cast<double>(seed >> 11) * 0x1p-53);
  }
  const auto X = Mat(v, 2);
  detail::TAgglomeration tree(n);
  tree.EuclideanDistances(*X, true);
  // A plain model of the clustering, indexed by object and never renumbered, against which the
  // tree's shrinking triangle is checked after every step.
  std::vector<std::vector<double>> D(n, std::vector<double>(n));
  for (int32_t i = 0; i < n; ++i)
    for (int32_t j = i + 1; j < n; ++j) {
      D[i][j] = D[j][i] = X->DistanceOfObjects(dmEuclid, i + 1, j + 1);
      ASSERT_EQ(tree.Distance(i, j), D[i][j]) << i << " " << j;
    }
  std::vector<int32_t> rows(n);  // the object in each row of the triangle
  for (int32_t i = 0; i < n; ++i) rows[i] = i;
  int compactions = 0;
  for (int32_t s = 1; s < n; ++s) {
    int32_t a, b;
    // Merge is not told which pair to join; the checks below expect it to take the a and b found
    // here, so this call has to precede it in each step.
    tree.ClosestPair(a, b);
    // A copy, since Merge changes the tree's own list, and the row numbers from before the merge
    // are needed to follow a compaction.
    std::vector<int32_t> expected = tree.Active();
    double best = INFINITY;
    // The minimum is compared, not the pair, so any pair at the smallest distance would do.
    for (size_t p = 0; p < expected.size(); ++p)
      for (size_t q = p + 1; q < expected.size(); ++q) best = std::min(best, D[rows[expected[p]]][rows[expected[q]]]);
    ASSERT_EQ(tree.Distance(a, b), best) << s;
    const int32_t oa = rows[a], ob = rows[b];
    tree.Merge(s, cmCompleteLink, 0.5);
    EXPECT_EQ(tree.MergeDistances()[s - 1], best);
    // Complete linkage keeps the larger distance, and the cluster continues as object ob. The loop
    // also changes the diagonal entry of ob, which does no harm because the comparisons read pairs
    // of different rows.
    for (int32_t k = 0; k < n; ++k) D[ob][k] = D[k][ob] = std::max(D[oa][k], D[ob][k]);
    expected.erase(std::find(expected.begin(), expected.end(), a));
    const auto& now = tree.Active();
    if (now != expected) {  // compacted: the active rows are 0..m-1, in order
      ++compactions;
      std::vector<int32_t> moved(expected.size());
      for (size_t i = 0; i < expected.size(); ++i) {
        ASSERT_EQ(now[i], static_cast<int32_t>(i));
        // Row i of the compacted triangle holds what was in row expected[i]. If rows 0, 2 and 5
        // were left, the new rows 0, 1 and 2 take the objects of those three.
        moved[i] = rows[expected[i]];
      }
      rows = moved;
    }
    for (size_t p = 0; p < now.size(); ++p)
      for (size_t q = p + 1; q < now.size(); ++q)
        ASSERT_EQ(tree.Distance(now[p], now[q]), D[rows[now[p]]][rows[now[q]]]) << s;
  }
  EXPECT_EQ(compactions, 1);  // 40 rows to 20; the next would be at 10 (< 16)
  // Three leaves: 1 and 2 merge into 4, then 3 and 4 into 5.
  const std::vector<double> pos = detail::DendrogramPositions({1, 2, 4, 3, 4, 5}, 3);
  EXPECT_EQ(pos, (std::vector<double>{0, 3, 2, 1, 2.5, 1.75}));
}

TEST(Math2Cluster, AgglomUserDistanceAndAbort) {
  const auto X = Mat({0, 1, 5, 6}, 1);
  bool ownCalled = false;
  // The matrix gets a handler of its own, which must neither be used for the clustering nor be
  // lost through it.
  X->OnCalcDistance = [&](TObject*, int32_t, int32_t, double& d) {
    ownCalled = true;
    d = 0;
  };
  TIntMatrix L(nullptr);
  TVector md(nullptr), np(nullptr);
  // A distance by the caller: |i - j| squared on the row numbers.
  TOnCalcDistanceEvent user = [](TObject*, int32_t i, int32_t j, double& d) { d = (i - j) * (i - j) + 0.1 * i; };
  EXPECT_EQ(AgglomClustering(nullptr, X.get(), dmUserDef, cmCompleteLink, 0.5, &L, &md, &np, {}, user), 0);
  EXPECT_FALSE(ownCalled);
  EXPECT_DOUBLE_EQ(md.GetVal(1), 1.1);
  double d = -1;
  X->OnCalcDistance(nullptr, 1, 2, d);  // the matrix's own handler is back
  EXPECT_TRUE(ownCalled);

  // Raises the abort flag from inside the feedback once more than 30 percent is reported, so the
  // routine has to notice it in the middle of its work.
  TFeedbackProc stopper = [](TObject*, double, double pct) {
    if (pct > 30) AbortMathProc = true;
  };
  AbortMathProc = true;  // cleared by the routine before its loop
  EXPECT_EQ(AgglomClustering(nullptr, X.get(), dmEuclid, cmSingleLink, 0.5, &L, &md, &np, stopper, {}), -1);
  // The flag is global; left set, it would still be raised for whatever runs next.
  AbortMathProc = false;
  // L, md and np still held the results of the successful run above, so the zeros show that an
  // aborted call clears its outputs and leaves neither old nor partial values.
  for (int s = 1; s <= 3; ++s) {
    EXPECT_EQ(md.GetVal(s), 0);
    for (int c = 1; c <= 3; ++c) EXPECT_EQ(L.Elem(c, s), 0);
  }
  for (int e = 1; e <= 7; ++e) EXPECT_EQ(np.GetVal(e), 0);
}

TEST(Math2Cluster, GaussKernels) {
  const auto a = Vec({1, 2, 3});
  const auto b = Vec({1, 2, 3});
  const auto far = Vec({1, 2, 30});
  EXPECT_EQ(CalcGaussKernel(a.get(), b.get(), 2), 1);
  // The squared distance is 27^2 = 729, which over the squared width 4 is about 182; the exponent
  // is held at -20, so the kernel does not fall below exp(-20).
  EXPECT_EQ(CalcGaussKernel(a.get(), far.get(), 2), std::exp(-20.0));
  // The squared distance 4 over the squared width 4 gives the exponent -1. The temporary vector
  // lives until the end of the statement, so its pointer stays valid during the call.
  EXPECT_DOUBLE_EQ(CalcGaussKernel(a.get(), Vec({1, 2, 5}).get(), 2), std::exp(-1.0));
  EXPECT_EQ(CalcGaussKernel(a.get(), b.get(), 0), std::exp(-20.0));  // 0 / 0
  const auto M = Mat({9, 9, 9, 1, 2, 4}, 3);
  // The third argument is the row and the fourth the width: row 2 is (1, 2, 4), one away from a,
  // so the exponent is -1. Row 1 would be far off.
  EXPECT_DOUBLE_EQ(CalcGaussKernelMat(a.get(), M.get(), 2, 1), std::exp(-1.0));
}

}  // namespace
}  // namespace qel
