// Hypothesis tests and their critical-value tables.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "qel/analysis/Qel_statis.h"
#include "qel/numerics/Qel_matrix.h"
#include "qel/numerics/Qel_vector.h"
#include "qel/analysis/tests/ReferenceFile.h"

namespace qel {
namespace {

using Values = std::vector<double>;

// Hands on the reference it gets, and the median test keeps it across later calls, so the
// looked-up values must outlive the call.
const Values& Ref(const std::string& key) { return test::ReferenceValues("statis_hyptests_reference.txt", key); }

// Replaces the whole content. The size is set first because the copy writes through the raw
// pointer without a bounds check.
void Fill(TVector& v, const Values& x) {
  v.Resize(static_cast<int32_t>(x.size()));
  std::copy(x.begin(), x.end(), v.Data());
}

// [column][row] from "cols x rows" values, margins appended.
TInt2DArray WithMargins(const Values& v, size_t cols, size_t rows) {
  // One extra column and row hold the totals; they must start at 0 because the loop below adds
  // into them.
  TInt2DArray t(cols + 1, TIntArray(rows + 1, 0));
  for (size_t c = 0; c < cols; ++c)
    for (size_t r = 0; r < rows; ++r) {
      // The values lie column after column: with 3 rows, column 1 and row 2 is element 5. The cast
      // drops fractions, so the counts must be whole.
      const auto x = static_cast<int32_t>(v[c * rows + r]);
      t[c][r] = x;
      // Each cell goes into its column total, its row total and the grand total, so the margins
      // agree with the cells by construction.
      t[c][rows] += x;
      t[cols][r] += x;
      t[cols][rows] += x;
    }
  return t;
}

TEST(StatisTables, DixonTellingRows) {
  // The pairs 7/8, 10/11 and 13/14 straddle the sizes where the ratio changes and the critical
  // value rises with n, as from 0.763 to 0.799 in the first column.
  const std::map<int32_t, Values> rows = {
      {3, {0.999, 0.998, 0.994, 0.988, 0.976, 0.941, 0.886, 0.782, 0.501}},
      {4, {0.964, 0.949, 0.921, 0.889, 0.847, 0.766, 0.679, 0.561, 0.324}},
      {7, {0.763, 0.731, 0.681, 0.636, 0.587, 0.507, 0.433, 0.344, 0.184}},
      {8, {0.799, 0.769, 0.724, 0.682, 0.633, 0.554, 0.480, 0.386, 0.211}},
      {10, {0.713, 0.683, 0.637, 0.597, 0.551, 0.477, 0.409, 0.325, 0.174}},
      {11, {0.770, 0.746, 0.708, 0.674, 0.636, 0.575, 0.518, 0.445, 0.304}},
      {13, {0.713, 0.687, 0.649, 0.617, 0.580, 0.522, 0.467, 0.399, 0.269}},
      {14, {0.732, 0.708, 0.672, 0.640, 0.603, 0.546, 0.491, 0.422, 0.287}},
      {20, {0.627, 0.604, 0.568, 0.538, 0.503, 0.450, 0.401, 0.339, 0.224}},
      {30, {0.539, 0.517, 0.484, 0.456, 0.425, 0.376, 0.332, 0.278, 0.179}},
      {50, {0.460, 0.439, 0.410, 0.384, 0.355, 0.312, 0.272, 0.226, 0.143}},
      {100, {0.387, 0.368, 0.341, 0.317, 0.292, 0.253, 0.219, 0.179, 0.111}}};
  // The column index is cast to the level, so the columns must stay in the order of the
  // enumerators.
  for (const auto& [n, v] : rows)
    for (int l = 0; l < 9; ++l) EXPECT_EQ(DeanDixonCriticalValues(n, static_cast<TSignifLevelEx>(l)), v[l]) << n;
  // Every row falls with n inside each ratio's range and with the level.
  for (int32_t n = 3; n <= 100; ++n)
    for (int l = 1; l < 9; ++l)
      EXPECT_LT(DeanDixonCriticalValues(n, static_cast<TSignifLevelEx>(l)),
                DeanDixonCriticalValues(n, static_cast<TSignifLevelEx>(l - 1)));
  EXPECT_EQ(DeanDixonCriticalValues(5, Dot050), 0.643);
  // Sizes on either side of 3..100 answer -1 instead of a critical value.
  EXPECT_EQ(DeanDixonCriticalValues(2, Dot050), -1.0);
  EXPECT_EQ(DeanDixonCriticalValues(101, Dot050), -1.0);
}

TEST(StatisTables, DurbinWatsonBounds) {
  struct Row {
    int32_t n, k;
    double dl, du;
  };
  for (const Row& r : {Row{6, 1, 0.610, 1.400}, {10, 1, 0.879, 1.320}, {10, 2, 0.697, 1.641}, {10, 5, 0.243, 2.822},
                       {20, 1, 1.201, 1.411}, {20, 2, 1.100, 1.537}, {20, 5, 0.792, 1.991}, {50, 1, 1.503, 1.585},
                       {50, 2, 1.462, 1.628}, {50, 5, 1.335, 1.771}, {100, 1, 1.654, 1.694}, {100, 2, 1.634, 1.715},
                       {100, 5, 1.571, 1.780}}) {
    double dl = 0, du = 0;
    ASSERT_TRUE(DurbinWatsonCrit5pct(r.n, r.k, dl, du));
    EXPECT_EQ(dl, r.dl) << r.n << " " << r.k;
    EXPECT_EQ(du, r.du) << r.n << " " << r.k;
  }
  // The odd start value shows that refused calls leave dl untouched.
  double dl = -7, du = -7;
  // The permitted k depends on n: 6 points are accepted above with k = 1 but not with k = 2. The
  // next two calls exceed the largest n and the largest k.
  EXPECT_FALSE(DurbinWatsonCrit5pct(6, 2, dl, du));
  EXPECT_FALSE(DurbinWatsonCrit5pct(2001, 1, dl, du));
  EXPECT_FALSE(DurbinWatsonCrit5pct(50, 21, dl, du));
  EXPECT_EQ(dl, -7.0);
  ASSERT_TRUE(DurbinWatsonCrit5pct(101, 1, dl, du));
  EXPECT_NEAR(dl, 1.6558, 5e-5);
  EXPECT_NEAR(du, 1.6958, 5e-5);
  ASSERT_TRUE(DurbinWatsonCrit5pct(501, 1, dl, du));
  EXPECT_NEAR(dl, 1.8493, 5e-5);
  // The tails join the table and each other for every k: the step across a
  // joint is no larger than the step before it (plus the table's rounding).
  for (int32_t k = 1; k <= 20; ++k) {
    double lm, um, l0, u0, l1, u1;
    // At each joint the sizes n - 1, n and n + 1 give one step before it and one across it.
    for (int32_t n : {100, 200, 500}) {
      ASSERT_TRUE(DurbinWatsonCrit5pct(n - 1, k, lm, um));
      ASSERT_TRUE(DurbinWatsonCrit5pct(n, k, l0, u0));
      ASSERT_TRUE(DurbinWatsonCrit5pct(n + 1, k, l1, u1));
      // The constant 1e-3 keeps the limit usable where the step before the joint is rounded to
      // almost nothing.
      EXPECT_LE(std::fabs(l1 - l0), 1.5 * std::fabs(l0 - lm) + 1e-3) << n << " " << k;
      EXPECT_LE(std::fabs(u1 - u0), 1.5 * std::fabs(u0 - um) + 1e-3) << n << " " << k;
      EXPECT_LT(l1, u1);
    }
  }
}

TEST(StatisTables, WilcoxonCriticalValues) {
  // The table rows through the fitted parabola: near the tabulated values.
  EXPECT_NEAR(WilcoxonSRQuantile(10, 0.05, true), 8, 1);
  EXPECT_NEAR(WilcoxonSRQuantile(20, 0.05, true), 52, 1);
  EXPECT_NEAR(WilcoxonSRQuantile(100, 0.01, true), 1779, 4);
  // One-sided 0.025 is the same cut as two-sided 0.05, so this row also checks how the flag treats
  // the level.
  EXPECT_NEAR(WilcoxonSRQuantile(100, 0.025, false), 1955, 4);
  // Refusals give -1: too few pairs (8 are accepted below), a level too large, one too small, and
  // n above a million.
  EXPECT_EQ(WilcoxonSRQuantile(7, 0.05, true), -1);
  EXPECT_EQ(WilcoxonSRQuantile(10, 0.3, true), -1);
  EXPECT_EQ(WilcoxonSRQuantile(10, 0.0001, true), -1);
  EXPECT_EQ(WilcoxonSRQuantile(1000001, 0.05, true), -1);
  EXPECT_GE(WilcoxonSRQuantile(8, 0.001, true), 0);
  // Normal approximation beyond the table, and past 32 bits without wrapping.
  const double n = 1000000;
  // The two-sided 0.05 puts 0.025 in each tail, whose normal quantile is negative, so the result
  // lies below the mean. With n a double the products cannot wrap.
  const double want = n * (n + 1) / 4 + nDistriQuantile(0.025) * std::sqrt(n * (n + 1) * (2 * n + 1) / 24);
  EXPECT_EQ(WilcoxonSRQuantile(1000000, 0.05, true), std::llround(want));
  // The mean is about 2.5e9 and the quantile term takes off about 1.8e7, which still leaves more
  // than 2^31 = 2147483648.
  EXPECT_GT(WilcoxonSRQuantile(100000, 0.05, true), int64_t{1} << 31);
}

TEST(StatisOutliers, DixonAndGrubbs) {
  TVector v(nullptr);
  Fill(v, {1, 2, 3, 4, 100});
  double ratio = 0;
  // The result is the 1-based position of the outlier, and 0 means none was found.
  EXPECT_EQ(DeanDixonTest(&v, Dot050, ratio), 5);
  // The gap to the nearest neighbour over the whole range: (100 - 4) / (100 - 1).
  EXPECT_NEAR(ratio, 96.0 / 99, 1e-15);
  Fill(v, {-50, 3, 2, 4, 1, 3});
  // The data are unsorted, so the 1 shows that the position refers to the order of entry, not to
  // the sorted order.
  EXPECT_EQ(DeanDixonTest(&v, Dot050, ratio), 1);
  Fill(v, {4, 4, 4, 4});
  EXPECT_EQ(DeanDixonTest(&v, Dot050, ratio), 0);
  // Equal values have a range of 0; the ratio must come out as 0, not as 0 / 0.
  EXPECT_EQ(ratio, 0.0);
  Fill(v, {1, 2});
  // Caught by hand so that the message can be compared too; ADD_FAILURE catches the case that
  // nothing is thrown.
  try {
    DeanDixonTest(&v, Dot050, ratio);
    ADD_FAILURE();
  } catch (const EQELStatisError& e) {
    EXPECT_STREQ(e.what(), "DeanDixonTest: number of data points is too low");
  }
  v.Resize(101);
  EXPECT_THROW(DeanDixonTest(&v, Dot050, ratio), EQELStatisError);

  // Grubbs: n = 10, alpha 0.05 two-sided critical value 2.2900 (tables).
  EXPECT_NEAR(GrubbsCriticalValues(10, 0.05, true), 2.2900, 5e-5);
  EXPECT_EQ(GrubbsCriticalValues(2, 0.05, true), -1.0);
  EXPECT_EQ(GrubbsCriticalValues(10, 1.0, true), -1.0);
  Fill(v, {5.1, 4.9, 5.0, 5.2, 4.8, 5.0, 9.5, 5.1, 4.9, 5.0});
  double g = 0;
  EXPECT_EQ(GrubbsTest(&v, 0.05, g), 7);
  EXPECT_GT(g, 2.29);
  Fill(v, {1, 2});
  try {
    // Both the level and the number of points are invalid here; the message shows that the level
    // is checked first.
    GrubbsTest(&v, 1.0, g);
    ADD_FAILURE();
  } catch (const EQELStatisError& e) {
    EXPECT_STREQ(e.what(), "GrubbsTest: invalid level of significance");
  }
  try {
    GrubbsTest(&v, 0.05, g);
    ADD_FAILURE();
  } catch (const EQELStatisError& e) {
    EXPECT_STREQ(e.what(), "GrubbsTest: number of data points is too low");
  }
  Fill(v, {3, 3, 3, 3, 3});
  // Without any spread no value can stand out, so the answer is 0.
  EXPECT_EQ(GrubbsTest(&v, 0.05, g), 0);
}

TEST(StatisSerial, DurbinWatson) {
  // The squared steps sum to 4 + 4 + 4 = 12 and the squares to 4, giving 3.
  EXPECT_EQ(DurbinWatson({1, -1, 1, -1}), 3.0);
  EXPECT_EQ(DurbinWatson({1, 2}), 2.0);
  // A zero sum of squares gives 0 rather than NaN.
  EXPECT_EQ(DurbinWatson({0, 0, 0}), 0.0);
  EXPECT_NEAR(DurbinWatson(Ref("dw_data")), Ref("dw")[0], 1e-14);
}

TEST(StatisContingency, ChiSquareYatesMedian) {
  double chi2, p;
  ASSERT_EQ(Chi2OfContTab(WithMargins(Ref("ct_table"), 4, 3), chi2, p), 0);
  EXPECT_NEAR(chi2, Ref("ct_chi2_p")[0], 1e-12);
  EXPECT_NEAR(p, Ref("ct_chi2_p")[1], 1e-15);
  ASSERT_EQ(Chi2OfContTabYates(WithMargins(Ref("yates_table"), 2, 2), chi2, p), 0);
  EXPECT_NEAR(chi2, Ref("yates_chi2_p")[0], 1e-12);
  // Compared as a quotient, which keeps the check relative even if p is tiny.
  EXPECT_NEAR(p / Ref("yates_chi2_p")[1], 1, 1e-12);

  // Margins count towards the size, so this is a single cell with its totals, not a 2 x 2 table.
  EXPECT_EQ(Chi2OfContTabYates({{1, 2}, {3, 4}}, chi2, p), -1);
  // The first row is empty in both columns, so its total is 0 and the expected counts would divide
  // by it. This has its own code, -2, and p is set to 0.
  EXPECT_EQ(Chi2OfContTabYates({{0, 3, 3}, {0, 4, 4}, {0, 7, 7}}, chi2, p), -2);
  EXPECT_EQ(p, 0.0);
  EXPECT_EQ(Chi2OfContTab({{1, 1}, {1, 1}}, chi2, p), -1);
  EXPECT_EQ(Chi2OfContTab({{1, 1, 2}, {1, 1}, {2, 2, 4}}, chi2, p), -1);  // ragged

  double c, pc, cy, py, pf;
  ASSERT_EQ(MedianTest(Ref("median_d1"), Ref("median_d2"), c, pc, cy, py, pf), 0);
  // The reference holds the five outputs in the order of the parameters.
  const Values& want = Ref("median_result");
  EXPECT_NEAR(c, want[0], 1e-12);
  EXPECT_NEAR(pc, want[1], 1e-12);
  EXPECT_NEAR(cy, want[2], 1e-12);
  EXPECT_NEAR(py, want[3], 1e-12);
  EXPECT_NEAR(pf, want[4], 1e-12);
  EXPECT_EQ(MedianTest({}, {1.0}, c, pc, cy, py, pf), -1);
  EXPECT_EQ(pf, -1.0);
  // Nothing above the median: a zero margin for Yates.
  EXPECT_EQ(MedianTest({2, 2}, {2, 2, 2}, c, pc, cy, py, pf), -2);
  EXPECT_EQ(cy, 0.0);
}

TEST(StatisContingency, BinnedComparison) {
  double chi2 = -1, p = -1;
  int32_t df = 0, n1 = 0, n2 = 0;
  EXPECT_EQ(PerformChi2DistComp({1, 2, 3}, {1, 2, 3, 4}, chi2, p, df, n1, n2), -1);
  // The lengths differ here as well, yet the code is -2: the empty first sample takes precedence
  // over the mismatch.
  EXPECT_EQ(PerformChi2DistComp({}, {1, 2, 3, 4}, chi2, p, df, n1, n2), -2);
  EXPECT_EQ(PerformChi2DistComp({1, 2, 3}, {0, 0, 0}, chi2, p, df, n1, n2), -3);
  EXPECT_EQ(PerformChi2DistComp({1, -2, 3}, {1, 2, 3}, chi2, p, df, n1, n2), -1);
  // Equal shapes: chi2 = 0; groups {0..1}, {2}, {3}: 3 groups, df 2.
  ASSERT_EQ(PerformChi2DistComp({3, 4, 8, 10}, {3, 4, 8, 10}, chi2, p, df, n1, n2), 0);
  EXPECT_EQ(df, 2);
  EXPECT_EQ(chi2, 0.0);
  EXPECT_EQ(p, 1.0);
  EXPECT_EQ(n1, 25);
  // Hand-computed: n1 = n2 (a = b = 1), groups {6, 8} and {2, 9}.
  ASSERT_EQ(PerformChi2DistComp({2, 4, 2}, {3, 5, 9}, chi2, p, df, n1, n2), 0);
  EXPECT_EQ(df, 1);
  // The totals are 8 and 17. These factors bring both samples to the same weight, a * 8 = b * 17,
  // so equal shapes of different size would give 0.
  const double a = std::sqrt(17.0 / 8), b = 1 / a;
  // The scaled differences are about 3.26 and -3.26; their squares over 8 and 9 add up to about
  // 2.51.
  const double want = std::pow(a * 6 - b * 8, 2) / 8 + std::pow(a * 2 - b * 9, 2) / 9;
  EXPECT_NEAR(chi2, want, 1e-13);
  EXPECT_NEAR(p, 1 - chi2DistriIntegral(want, 1), 1e-13);
  // A single group: df = 0 gives -4.
  EXPECT_EQ(PerformChi2DistComp({2, 4, 5}, {3, 5, 0}, chi2, p, df, n1, n2), -4);
  // The value of the previous comparison must not survive the failure.
  EXPECT_EQ(chi2, 0.0);
}

TEST(StatisNormality, KSAndLilliefors) {
  TVector v(nullptr);
  Fill(v, Ref("ks_data"));
  EXPECT_NEAR(PerformKSNormalityTest(&v, false), Ref("ks_d")[0], 1e-14);
  // The test sorts the caller's vector in place, which is why it is filled again before the next
  // one.
  for (int32_t i = 2; i <= v.NrOfElem(); ++i) EXPECT_LE(v.Data()[i - 2], v.Data()[i - 1]);
  Fill(v, Ref("ks_data"));
  EXPECT_NEAR(PerformLillieforsTest(&v, false), Ref("lillie_d")[0], 1e-14);
  double mean = 0;
  // Lilliefors leaves the data centred on 0. The loop reads 40 elements through the raw pointer,
  // so the reference sample needs at least that many.
  for (int32_t i = 0; i < 40; ++i) mean += v.Data()[i];
  EXPECT_NEAR(mean, 0, 1e-12);
}

TEST(StatisRanks, Friedman) {
  const Values& d = Ref("friedman_data");
  TMatrix m(nullptr);
  // Columns come first: 4 treatments by 7 blocks. The reference lists block after block, hence r *
  // 4 + c, while the matrix counts from 1.
  m.Resize(4, 7);
  for (int32_t r = 0; r < 7; ++r)
    for (int32_t c = 0; c < 4; ++c) m.SetElem(c + 1, r + 1, d[r * 4 + c]);
  double chi2 = 0;
  EXPECT_NEAR(FriedmanTest(&m, chi2), Ref("friedman_chi2_p")[1], 1e-14);
  EXPECT_NEAR(chi2, Ref("friedman_chi2_p")[0], 1e-12);
  m.Resize(2, 7);
  // Two treatments are too few, and -1 stands in for the probability.
  EXPECT_EQ(FriedmanTest(&m, chi2), -1.0);
  m.Resize(3, 2);
  m.Fill(1.0);
  // With every value tied the ranks cannot differ: chi2 is 0 and the probability 1, not NaN.
  EXPECT_EQ(FriedmanTest(&m, chi2), 1.0);
  EXPECT_EQ(chi2, 0.0);
}

}  // namespace
}  // namespace qel
