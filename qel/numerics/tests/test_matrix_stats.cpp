/*
 * Checks the statistics, sorting and distance functions of TMatrix against values worked out by
 * hand or taken from a reference. An area is passed as first column, first row, last column, last
 * row, counted from 1, and four zeros select the whole matrix. Tests build small matrices from
 * rows or from one column of values, call a function, then compare its out parameters, return
 * value, events or error text. Tests that depend on random numbers, the clock or the choice of
 * kernel set them through scoped guard objects. The last test also runs TVector, TMat3D and TMat4D
 * on the same data.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "qel/numerics/Qel_matrix.h"
#include "qel/numerics/Qel_vector.h"
#include "qel/numerics/tests/MatrixTestUtil.h"
#include "qel/platform/Cpu.h"
#include "qel/platform/System.h"
#include "qel/platform/tests/Guards.h"

using namespace qel;

using namespace qel::test;

namespace {

// One column holding the values.
std::unique_ptr<TMatrix> Column(const std::vector<double>& x) {
  // Each value becomes a row of its own, so n values give a matrix of 1 column and n rows.
  Rows r;
  for (double v : x) r.push_back({v});
  return FromRows(r);
}

}  // namespace

TEST(MatrixStats, MeanVar) {
  struct Case {
    std::vector<double> x;
    double mean, var;
  } cases[] = {
      {{1, 3}, 2, 1},  // fewer than three values: variance 1
      {{7}, 7, 1},
      {{1, 2, 3, 4}, 2.5, 5.0 / 3},
      {{5, 5, 5, 5, 5}, 5, 0},
      // A large mean does not swallow the spread.
      {{1e9 + 1, 1e9 + 2, 1e9 + 3, 1e9 + 4}, 1e9 + 2.5, 5.0 / 3},
      {{1, 2, 3, 4, 5, 6, 7, 8, 9}, 5, 7.5},
  };
  for (const Case& c : cases) {
    double mean, var;
    // The variance divides by n - 1: for 1, 2, 3, 4 the squared deviations 2.25 + 0.25 + 0.25 +
    // 2.25 make 5, and 5 / 3 is expected.
    Column(c.x)->MeanVar(0, 0, 0, 0, mean, var);
    EXPECT_DOUBLE_EQ(mean, c.mean);
    EXPECT_NEAR(var, c.var, 1e-12);
  }
  // An area of a larger matrix, and an empty one.
  auto m = FromRows({{1, 2, 3}, {4, 5, 6}, {7, 8, 9}});
  double mean, var;
  m->MeanVar(2, 2, 3, 3, mean, var);  // 5 6 8 9
  EXPECT_DOUBLE_EQ(mean, 7.0);
  EXPECT_DOUBLE_EQ(var, 10.0 / 3);
  m->Resize(0, 3);
  // No elements at all falls under the rule for fewer than three values: the variance is 1, and
  // the mean is 0 rather than 0 / 0.
  m->MeanVar(0, 0, 0, 0, mean, var);
  EXPECT_EQ(mean, 0.0);
  EXPECT_EQ(var, 1.0);
}

// The sums run in AVX2 where the processor has it; the portable loop gives
// the same bits, for areas of any shape.
TEST(MatrixStats, MeanVarPortableAndVectorAgree) {
  TMatrix m(nullptr);
  m.Resize(13, 101);
  // A fixed seed makes the random fill, and so the tolerances at the end, repeatable.
  TRestore keep(RandSeed, 99u);
  m.FillRandomGauss(1e3, 5);
  // The shapes vary the run length per column: 101 rows leave one over after groups of four
  // doubles, rows 3..98 are 96 and leave none, 7 leave three, and a single row never fills a
  // group.
  const int32_t areas[][4] = {{0, 0, 0, 0}, {2, 3, 11, 98}, {5, 1, 5, 7}, {1, 1, 13, 1}};
  for (auto& a : areas) {
    double mean, var, pmean, pvar;
    m.MeanVar(a[0], a[1], a[2], a[3], mean, var);
    {
      // The inner block ends the guard before the next area, whose first call must run with the
      // normal choice of kernel again.
      TForcePortableKernels force;
      m.MeanVar(a[0], a[1], a[2], a[3], pmean, pvar);
    }
    // Exact equality is intended: a vector loop that adds in another order than the portable one
    // could differ in the last bits and would fail here.
    EXPECT_EQ(mean, pmean);
    EXPECT_EQ(var, pvar);
  }
  double mean, var;
  m.MeanVar(0, 0, 0, 0, mean, var);
  // With 13 * 101 = 1313 values of standard deviation 5, the mean scatters by about 5 / sqrt(1313)
  // = 0.14 and the variance by about 1, so both limits leave room.
  EXPECT_NEAR(mean, 1e3, 0.5);
  EXPECT_NEAR(var, 25, 2);
}

TEST(MatrixStats, GeometricAndHarmonicMean) {
  EXPECT_DOUBLE_EQ(Column({1, 2, 4})->GeometricMean(0, 0, 0, 0), 2.0);
  EXPECT_EQ(Column({1, 4, 0, 2})->GeometricMean(0, 0, 0, 0), 0.0);
  // The zero stands before the negative value, so a zero, which alone gives the result 0, must not
  // end the scan before -2 is found.
  auto neg = Column({1, 4, 0, -2});
  neg->SetName("G");
  try {
    neg->GeometricMean(0, 0, 0, 0);
    FAIL() << "no error";
  } catch (const EQELMatrixError& e) {
    EXPECT_EQ(e.Message(), "Component \"G\": negative argument passed to GeometricMean");
  }
  // NaN is refused like a negative value, though a plain test for x < 0 is false for it.
  EXPECT_THROW(Column({1, NAN})->GeometricMean(0, 0, 0, 0), EQELMatrixError);
  // 3 / (1 + 1/2 + 1/4) = 3 / 1.75 = 12 / 7.
  EXPECT_DOUBLE_EQ(Column({1, 2, 4})->HarmonicMean(0, 0, 0, 0), 12.0 / 7);
  for (double bad : {0.0, -1.0, std::nan("")}) {
    try {
      Column({1, bad})->HarmonicMean(0, 0, 0, 0);
      FAIL() << bad;
    } catch (const EQELMatrixError& e) {
      EXPECT_EQ(e.Message(), "Component \"\": negative or zero argument passed to HarmonicMean");
    }
  }
}

TEST(MatrixStats, SkewnessAndKurtosis) {
  // Reference: the moment sums over the sample standard deviation, and
  // scipy.stats.skew/kurtosis(bias=False) for the sample-size corrected form.
  auto m = FromRows({{2, 8, 0, 4}, {1, 9, 9, 0}});
  double s, k;
  // The plain form averages over n but scales with the n - 1 deviation. The squared deviations
  // from 4.125 sum to 110.875, so the variance is 110.875 / 7 = 15.839; the cubes sum to 109.406,
  // and 109.406 / 8 / 15.839^1.5 = 0.2169. The kurtosis has 3 subtracted, hence a value near
  // -1.98.
  m->SkewKurt(0, 0, 0, 0, s, k);
  EXPECT_NEAR(s, 0.21694455589273343, 1e-14);
  EXPECT_NEAR(k, -1.978657073264198, 1e-14);
  m->SkewKurtSample(0, 0, 0, 0, s, k);
  EXPECT_NEAR(s, 0.3305821804079746, 1e-14);
  EXPECT_NEAR(k, -2.098602258096087, 1e-14);
  // Without spread the raw third and fourth sums remain; fewer than four
  // values give 0 in the corrected form.
  Column({3, 3, 3})->SkewKurt(0, 0, 0, 0, s, k);
  EXPECT_EQ(s, 0.0);
  // Not -3: the subtraction of 3 is left out when there is no spread to divide by.
  EXPECT_EQ(k, 0.0);
  // These values are skewed, yet the result is 0: the usual kurtosis correction divides by (n -
  // 2)(n - 3), which is zero for three values.
  Column({1, 2, 6})->SkewKurtSample(0, 0, 0, 0, s, k);
  EXPECT_EQ(s, 0.0);
  EXPECT_EQ(k, 0.0);
}

TEST(MatrixStats, Quartiles) {
  struct Case {
    std::vector<double> x;
    double q1, q2, q3;
  } cases[] = {
      {{7, 1, 6, 2, 5, 3, 4}, 2, 4, 6},
      {{3, 1}, 1, 2, 3},
      {{5}, 5, 5, 5},
      {{1, 2, 3, 4}, 1.25, 2.5, 3.75},
  };
  for (const Case& c : cases) {
    double q1, q2, q3;
    // The expected quartiles sit at position p * (n + 1) in the sorted values, interpolated and
    // held within the ends. Four values give 0.25 * 5 = 1.25, so 1.25; two values give 0.75 and
    // 2.25, which fall back to the smallest and the largest.
    EXPECT_TRUE(Column(c.x)->Quartiles(0, 0, 0, 0, q1, q2, q3));
    EXPECT_DOUBLE_EQ(q1, c.q1);
    EXPECT_DOUBLE_EQ(q2, c.q2);
    EXPECT_DOUBLE_EQ(q3, c.q3);
  }
}

TEST(MatrixStats, Percentile) {
  auto m = FromRows({{4, 1}, {2, 3}});
  struct Case {
    double prob, want;
  } cases[] = {{100, 4}, {0, 1}, {50, 3}, {-5, 1}, {250, 4}, {NAN, 1}, {12.5, 1}, {37.5, 3}, {62.5, 3}};
  // The expected element has zero-based index Round(n * prob / 100), halves to even, limited to
  // the last one. In 1, 2, 3, 4, a prob of 12.5 gives 0.5, index 0; 37.5 gives 1.5 and 62.5 gives
  // 2.5, both index 2, value 3. NaN acts like 0.
  for (const Case& c : cases) {
    EXPECT_EQ(m->Percentile(c.prob, 0, 0, 0, 0), c.want) << c.prob;
    // SampleSize 0, negative or not below N: the exact form.
    for (int32_t size : {0, -3, 4, 100}) EXPECT_EQ(m->Percentile(c.prob, 0, 0, 0, 0, size), c.want);
  }
  EXPECT_EQ(m->Percentile(50, 2, 1, 2, 2), 3.0);  // column 2: 1, 3
  // NaN elements: the selection and the sort still end.
  auto n = FromRows({{NAN, 3, 1}, {2, NAN, NAN}, {5, 4, NAN}});
  // Results are not compared, since NaN has no place in an order; only returning at all counts.
  for (double p : {0.0, 50.0, 100.0}) n->Percentile(p, 0, 0, 0, 0);
  double q1, q2, q3;
  EXPECT_TRUE(n->Quartiles(0, 0, 0, 0, q1, q2, q3));
  TMatrix e(nullptr);
  e.Resize(0, 0);
  EXPECT_EQ(e.Percentile(50, 0, 0, 0, 0), 0.0);
  EXPECT_EQ(e.Percentile(50, 0, 0, 0, 0, 5), 0.0);
}

TEST(MatrixStats, SampledPercentile) {
  // Column c, row r holds a distinct value; the clock fixes the sample.
  TMatrix m(nullptr);
  m.Resize(20, 30);
  // With r at most 30, c * 100 + r names one cell, so equal values mean that the same cells were
  // drawn.
  for (int c = 1; c <= 20; ++c)
    for (int r = 1; r <= 30; ++r) m.SetVal(c, r, c * 100 + r);
  TRestore keep(RandSeed);
  TClockGuard clock([] { return std::chrono::system_clock::time_point(std::chrono::milliseconds(123456789)); });
  const double got = m.Percentile(30, 3, 2, 12, 29, 50);
  // The same draws by hand: a column offset first, then a row offset.
  Randomize();
  std::vector<double> sample;
  for (int i = 0; i < 50; ++i) {
    // Column and row are drawn in separate statements because the order of evaluation of function
    // arguments is unspecified; drawing both inside the GetVal call could swap them.
    const int c = 3 + Random(10);
    const int r = 2 + Random(28);
    sample.push_back(m.GetVal(c, r));
  }
  std::sort(sample.begin(), sample.end());
  EXPECT_EQ(got, sample[15]);  // rank Round(50 * 0.3)

  // Half zeros, a quarter each negative and positive: the middle falls
  // among the zeros.
  TMatrix z(nullptr);
  z.Resize(40, 40);
  // Sorted, the 1600 cells are -1 up to 25 %, 0 up to 75 % and 1 beyond. A sample of 400 is read
  // at index 20, 200 and 380, far enough from those borders to absorb the scatter of the draw.
  for (int c = 1; c <= 40; ++c)
    for (int r = 1; r <= 40; ++r) z.SetVal(c, r, c <= 10 ? -1.0 : (c <= 20 ? 1.0 : 0.0));
  EXPECT_EQ(z.Percentile(50, 0, 0, 0, 0, 400), 0.0);
  EXPECT_EQ(z.Percentile(5, 0, 0, 0, 0, 400), -1.0);
  EXPECT_EQ(z.Percentile(95, 0, 0, 0, 0, 400), 1.0);
}

TEST(MatrixStats, Correlate) {
  auto a = FromRows({{1, 2}, {3, 7}});
  EXPECT_DOUBLE_EQ(a->Correlate(a.get()), 1.0);
  auto b = FromRows({{-2, -4}, {-6, -14}});
  EXPECT_DOUBLE_EQ(a->Correlate(b.get()), -1.0);
  // Two points always lie on a line, so fewer than three elements report 0 instead of a
  // meaningless 1.
  EXPECT_EQ(FromRows({{1, 2}})->Correlate(FromRows({{3, 5}}).get()), 0.0);  // two elements
  EXPECT_EQ(a->Correlate(FromRows({{2, 2}, {2, 2}}).get()), 0.0);           // no spread
  auto c = FromRows({{1, 2, 3}});
  c->SetName("C");
  try {
    c->Correlate(a.get());
    FAIL() << "no error";
  } catch (const EQELMatrixError& e) {
    EXPECT_EQ(e.Message(), "Component \"C\": matrices do not match");
  }
  EXPECT_THROW(c->Correlate(nullptr), EQELMatrixError);
}

TEST(MatrixStats, SortRows) {
  auto m = FromRows({{3, 30, 300}, {1, 10, 100}, {2, 20, 200}});
  std::vector<std::vector<int32_t>> ex;
  int changes = 0;
  // The arguments are the kind of exchange (2 for rows, 1 for columns), the two exchanged indices,
  // and the first and last index of the sorted range.
  m->OnSortExchange = [&](TObject*, uint8_t what, int32_t i, int32_t j, int32_t f, int32_t l) {
    ex.push_back({what, i, j, f, l});
  };
  m->OnChange = [&](TObject*) { ++changes; };
  m->SortRows(1, true, 0, 0, 0, 0);
  EXPECT_EQ(ToRows(*m), (Rows{{1, 10, 100}, {2, 20, 200}, {3, 30, 300}}));
  // gap 2 / 1.3 -> 1: (1,2) then (2,3); a second pass finds them in order.
  EXPECT_EQ(ex, (std::vector<std::vector<int32_t>>{{2, 1, 2, 1, 3}, {2, 2, 3, 1, 3}}));
  // OnChange fires once for the whole sort, not once per exchange.
  EXPECT_EQ(changes, 1);
  // The key column outside the range moves along; columns outside stay.
  m->SortRows(1, false, 2, 0, 2, 0);
  EXPECT_EQ(ToRows(*m), (Rows{{3, 30, 100}, {2, 20, 200}, {1, 10, 300}}));
  // A range of one row fires nothing; a bad key column does nothing.
  ex.clear();
  changes = 0;
  m->SortRows(1, true, 0, 2, 0, 2);
  m->SortRows(4, true, 0, 0, 0, 0);
  EXPECT_TRUE(ex.empty());
  EXPECT_EQ(changes, 0);
  // A NaN key never moves, and the sort ends.
  auto n = FromRows({{5}, {NAN}, {1}, {3}});
  n->SortRows(1, true, 0, 0, 0, 0);
  // Comparisons with NaN are false in either direction, so no pair that includes row 2 is
  // exchanged.
  EXPECT_TRUE(std::isnan(n->GetVal(1, 2)));
}

TEST(MatrixStats, SortCols) {
  auto m = FromRows({{3, 1, 2}, {30, 10, 20}, {300, 100, 200}});
  std::vector<std::vector<int32_t>> ex;
  m->OnSortExchange = [&](TObject*, uint8_t what, int32_t i, int32_t j, int32_t f, int32_t l) {
    ex.push_back({what, i, j, f, l});
  };
  m->SortCols(1, true, 0, 0, 0, 0);
  EXPECT_EQ(ToRows(*m), (Rows{{1, 2, 3}, {10, 20, 30}, {100, 200, 300}}));
  EXPECT_EQ(ex.front(), (std::vector<int32_t>{1, 1, 2, 1, 3}));
  m->SortCols(3, false, 0, 2, 0, 2);  // rows 2..2 and the key row 3 move
  // Row 1 lies outside the range and keeps its order, so its values no longer belong to the
  // columns below them.
  EXPECT_EQ(ToRows(*m), (Rows{{1, 2, 3}, {30, 20, 10}, {300, 200, 100}}));
}

TEST(MatrixStats, Distances) {
  auto m = FromRows({{0, 0}, {3, 4}, {3, 4}, {0, 0}});
  struct Case {
    TDistMode mode;
    int32_t a, b;
    double want;
  } cases[] = {
      {dmEuclid, 1, 2, 5},      {dmManhattan, 1, 2, 7}, {dmEuclidSqr, 1, 2, 25}, {dmDice, 2, 3, 1},
      {dmJaccard, 2, 3, 1},     {dmDice, 1, 4, 0},      {dmJaccard, 1, 4, 0},    {dmEuclid, 2, 9, 5},
      {dmUserDef, 1, 2, 0},
  };
  // Objects are rows. Dice and Jaccard measure likeness: equal rows give 1, and two all-zero rows
  // give 0 instead of 0 / 0. Without a handler dmUserDef gives 0.
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(m->DistanceOfObjects(c.mode, c.a, c.b), c.want) << c.mode;
  m->OnCalcDistance = [&](TObject* s, int32_t r1, int32_t r2, double& d) {
    EXPECT_EQ(s, m.get());
    d = r1 * 10 + r2;
  };
  EXPECT_EQ(m->DistanceOfObjects(dmUserDef, 2, 3), 23.0);
  auto j = FromRows({{1, 2}, {2, 1}});
  // The products sum to 1*2 + 2*1 = 4 and the squares to 5 per row: Jaccard is 4 / (5 + 5 - 4),
  // Dice 2 * 4 / (5 + 5).
  EXPECT_DOUBLE_EQ(j->DistanceOfObjects(dmJaccard, 1, 2), 4.0 / 6);
  EXPECT_DOUBLE_EQ(j->DistanceOfObjects(dmDice, 1, 2), 0.8);
}

TEST(MatrixStats, CalcDistMat) {
  auto m = FromRows({{0, 0}, {3, 4}, {6, 8}, {0, 1}});
  struct Case {
    int32_t cols, rows, want;
  } cases[] = {{3, 3, -2}, {4, 3, -1}, {3, 4, -2}, {4, 4, 0}};
  for (const Case& c : cases) {
    TMatrix d(nullptr);
    d.Resize(c.cols, c.rows);
    d.Fill(9);
    // Four rows need a 4 x 4 target. A wrong column count gives -2 and takes precedence over a
    // wrong row count, which gives -1.
    EXPECT_EQ(m->CalcDistMat(dmEuclid, &d), c.want);
    if (c.want != 0) {
      EXPECT_EQ(d.Sum(0, 0, 0, 0), 9.0 * c.cols * c.rows);  // nothing written
    } else {
      EXPECT_EQ(ToRows(d), (Rows{{0, 5, 10, 1}, {5, 0, 5, std::sqrt(18.0)}, {10, 5, 0, std::sqrt(85.0)},
                                 {1, std::sqrt(18.0), std::sqrt(85.0), 0}}));
    }
  }
  EXPECT_EQ(m->CalcDistMat(dmEuclid, nullptr), -1);
  // DMat may be the matrix itself.
  auto sq = FromRows({{0, 0}, {3, 4}});
  EXPECT_EQ(sq->CalcDistMat(dmManhattan, sq.get()), 0);
  EXPECT_EQ(ToRows(*sq), (Rows{{0, 7}, {7, 0}}));
}

// Huge and infinite values: the mean is s / n for every finite input and
// follows IEEE for infinite ones, in every class and through either kernel.
TEST(MatrixStats, MeanVarOfHugeAndInfiniteValues) {
  // The square of big, about 2.25e308, exceeds the largest double, about 1.8e308, so the variance
  // expected for the big case is itself infinite.
  const double inf = std::numeric_limits<double>::infinity(), nan = std::nan(""), big = 1.5e154;
  const double dmax = std::numeric_limits<double>::max();
  struct Case {
    std::vector<double> x;
    double mean, var;
  } cases[] = {
      {{inf, 1, 2, 3}, inf, nan},
      {{1, inf, 2, 3}, inf, nan},
      {{1, -inf, 2}, -inf, nan},
      {{inf, 1, -inf}, nan, nan},
      {{nan, 1, 2}, nan, nan},
      {{1, inf}, inf, 1},
      {{1e308, -1e308, 1e308}, 1e308 / 3, inf},
      {{-1e308, 1e308}, 0, 1},
      {{1e308, 1e308, -1e308}, 1e308 / 3, inf},
      {{dmax, dmax, dmax}, dmax, 0},
      {{big, -big, big, -big}, 0, 4 * big * big / 3},
      {{-dmax, 1, 2, 3, dmax}, 6.0 / 5, inf},
  };
  // NaN equals nothing and inf - inf is NaN, so both need their own test. Finite values get a
  // relative tolerance of about two rounding units, which means that an expected 0 must be met
  // exactly.
  auto same = [](double got, double want) {
    return std::isnan(want) ? std::isnan(got) : std::isinf(want) ? got == want
                                                                : std::abs(got - want) <= 4e-16 * std::abs(want);
  };
  for (const Case& c : cases) {
    for (bool portable : {false, true}) {
      // The optional holds the guard only in the portable round and drops it at the end of that
      // round, so the other classes below run with the normal kernel.
      std::optional<TForcePortableKernels> force;
      if (portable) force.emplace();
      double mean, var;
      Column(c.x)->MeanVar(0, 0, 0, 0, mean, var);
      // The messages read the first two values, so a case needs at least two.
      EXPECT_TRUE(same(mean, c.mean)) << c.x[0] << "," << c.x[1] << ": mean " << mean;
      EXPECT_TRUE(same(var, c.var)) << c.x[0] << "," << c.x[1] << ": variance " << var;
    }
    TVector v(nullptr);
    v.Resize(static_cast<int32_t>(c.x.size()));
    TMat3D m3(nullptr);
    // The values run along the last dimension while the others stay 1, so each class sees the same
    // sequence.
    m3.Resize(1, 1, static_cast<int32_t>(c.x.size()));
    TMat4D m4(nullptr);
    m4.Resize(1, 1, 1, static_cast<int32_t>(c.x.size()));
    for (int32_t k = 1; k <= static_cast<int32_t>(c.x.size()); ++k) {
      v.SetVal(k, c.x[k - 1]);
      m3.SetVal(1, 1, k, c.x[k - 1]);
      m4.SetVal(1, 1, 1, k, c.x[k - 1]);
    }
    double mean[3], var[3];
    v.MeanVar(0, 0, mean[0], var[0]);
    m3.MeanVar(0, 0, 0, 0, 0, 0, mean[1], var[1]);
    m4.MeanVar(0, 0, 0, 0, 0, 0, 0, 0, mean[2], var[2]);
    for (int i = 0; i < 3; ++i) {
      EXPECT_TRUE(same(mean[i], c.mean)) << "class " << i << ", " << c.x[0] << "," << c.x[1] << ": mean " << mean[i];
      EXPECT_TRUE(same(var[i], c.var)) << "class " << i << ", " << c.x[0] << "," << c.x[1] << ": variance " << var[i];
    }
  }
}
