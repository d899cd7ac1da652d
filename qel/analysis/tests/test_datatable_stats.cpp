#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "qel/core/Qel_qelbase.h"
#include "qel/analysis/Qel_datatable.h"
#include "qel/numerics/Qel_vector.h"
#include "qel/analysis/tests/DataTableTestUtil.h"
#include "qel/platform/tests/Guards.h"

using namespace qel;
using namespace qel::test;

namespace {

using Values = std::vector<double>;
constexpr double Big = 1.7e38;

// One column holding the values, with the given scale.
std::unique_ptr<TDataTable> Column(const Values& x, TMScaleType Scale = stInterval) {
  std::vector<std::vector<double>> rows;
  for (double v : x) rows.push_back({v});
  auto t = TableFromRows(rows);
  t->SetMScaleType(1, Scale);
  return t;
}

// A vector holding the values, and its values back.
struct Vec {
  explicit Vec(const Values& x) {
    v.Resize(static_cast<int32_t>(x.size()));
    for (size_t i = 0; i < x.size(); ++i) v.SetVal(static_cast<int32_t>(i + 1), x[i]);
  }
  Values values() const { return Values(v.Data(), v.Data() + v.NrOfElem()); }
  double operator[](size_t i) const { return v.GetVal(static_cast<int32_t>(i + 1)); }
  TVector v{nullptr};
};

void ExpectClose(double got, double want, double rel, const std::string& what) {
  EXPECT_NEAR(got, want, rel * std::max(1.0, std::fabs(want))) << what;
}

// The table and reference values of tests/data/datatable_reference.txt,
// written once by make_datatable_reference.py (numpy, scipy, zlib).
struct Reference {
  std::unique_ptr<TDataTable> table = std::make_unique<TDataTable>(nullptr);
  std::map<std::string, Values> values;
  std::map<std::string, std::string> texts;

  Reference() {
    const char* dir = std::getenv("QEL_TEST_DATA_DIR");
    std::ifstream in(std::string(dir ? dir : QEL_TEST_DATA_DIR) + "/datatable_reference.txt");
    EXPECT_TRUE(in.good());
    std::string line;
    while (std::getline(in, line)) {
      if (line.empty() || line[0] == '#') continue;
      std::istringstream s(line);
      std::string key;
      s >> key;
      std::string rest;
      std::getline(s >> std::ws, rest);
      std::istringstream r(rest);
      int32_t i = 0, j = 0;
      if (key == "size") {
        r >> i >> j;
        table->Resize(i, j);
      } else if (key == "comment") {
        table->SetComment(rest);
      } else if (key == "scales") {
        for (int32_t c = 1; r >> i; ++c) table->SetMScaleType(c, static_cast<TMScaleType>(i));
      } else if (key == "colname" || key == "rowname") {
        r >> i >> std::ws;
        std::getline(r, rest);
        key == "colname" ? table->SetColName(i, rest) : table->SetRowName(i, rest);
      } else if (key == "colatt" || key == "rowatt") {
        for (int32_t k = 1; r >> i; ++k) key == "colatt" ? table->SetColAttrib(k, i) : table->SetRowAttrib(k, i);
      } else if (key == "label") {
        r >> i >> j >> rest;
        table->SetNominalID(i, j, rest);
      } else if (key == "values" || key == "states") {
        r >> i;
        double v;
        for (int32_t row = 1; r >> v; ++row)
          key == "values" ? table->NumericData()->SetVal(i, row, v)
                          : table->SetCellState(i, row, static_cast<uint8_t>(v));
      } else if (key == "text") {
        r >> key >> texts[key];
      } else {
        double v;
        while (r >> v) values[key].push_back(v);
      }
    }
  }
  const Values& operator[](const std::string& key) {
    EXPECT_TRUE(values.count(key)) << key;
    return values[key];
  }
};

}  // namespace

// Sums, means, variances, extremes, quartiles and percentiles of numeric and
// marked cells against numpy.
TEST(DataTableStats, AgainstNumpy) {
  Reference ref;
  TDataTable& t = *ref.table;
  struct Block {
    std::string key;
    int32_t lc, lr, hc, hr;
    int32_t mask;  // -1: numeric cells
  } blocks[] = {{"num.all", 0, 0, 0, 0, -1},
                {"num.c1r5_30", 1, 5, 1, 30, -1},
                {"num.c6", 6, 0, 6, 0, -1},
                {"marked40.all", 0, 0, 0, 0, 0x40},
                {"markedC0.c1_2", 1, 0, 2, 0, 0xC3}};  // bits 0x01 and 0x02 of a mask are ignored
  for (const Block& b : blocks) {
    const std::string& k = b.key;
    const bool marked = b.mask >= 0;
    const auto mask = static_cast<uint8_t>(b.mask);
    int32_t n = 0, n2 = 0;
    const double sum = marked ? t.SumOfMarkedCells(b.lc, b.lr, b.hc, b.hr, mask, n)
                              : t.SumOfNumCells(b.lc, b.lr, b.hc, b.hr, n);
    const double sumsq = marked ? t.SumOfSquaredMarkedCells(b.lc, b.lr, b.hc, b.hr, mask, n2)
                                : t.SumOfSquaredNumCells(b.lc, b.lr, b.hc, b.hr, n2);
    EXPECT_EQ(n, ref[k + ".n"][0]) << k;
    EXPECT_EQ(n2, n) << k;
    ExpectClose(sum, ref[k + ".sum"][0], 1e-14, k + " sum");
    ExpectClose(sumsq, ref[k + ".sumsq"][0], 1e-14, k + " sumsq");
    double mean, var;
    n = marked ? t.MeanVarOfMarkedCells(b.lc, b.lr, b.hc, b.hr, mask, mean, var)
               : t.MeanVarOfNumCells(b.lc, b.lr, b.hc, b.hr, mean, var);
    EXPECT_EQ(n, ref[k + ".n"][0]) << k;
    ExpectClose(mean, ref[k + ".mean"][0], 1e-14, k + " mean");
    ExpectClose(var, ref[k + ".var"][0], 1e-12, k + " variance");
    if (!marked) {
      EXPECT_EQ(t.CountNumCells(b.lc, b.lr, b.hc, b.hr), n);
      double lo, hi;
      EXPECT_EQ(t.MinMaxOfNumCells(b.lc, b.lr, b.hc, b.hr, lo, hi), n);
      EXPECT_EQ(lo, ref[k + ".minmax"][0]) << k;
      EXPECT_EQ(hi, ref[k + ".minmax"][1]) << k;
    }
    double q[3];
    int32_t nq = 0;
    marked ? t.QuartilesOfMarkedCells(b.lc, b.lr, b.hc, b.hr, q[0], q[1], q[2], mask, nq)
           : t.QuartilesOfNumCells(b.lc, b.lr, b.hc, b.hr, q[0], q[1], q[2], nq);
    EXPECT_EQ(nq, n);
    for (int i = 0; i < 3; ++i) ExpectClose(q[i], ref[k + ".quartiles"][i], 1e-15, k + " Q" + std::to_string(i + 1));
    const Values& probs = ref[k + ".percentile_probs"];
    for (size_t i = 0; i < probs.size(); ++i) {
      const double p = marked ? t.PercentileOfMarkedCells(probs[i], b.lc, b.lr, b.hc, b.hr, mask, nq)
                              : t.PercentileOfNumCells(probs[i], b.lc, b.lr, b.hc, b.hr, nq);
      ExpectClose(p, ref[k + ".percentiles"][i], 1e-15, k + " percentile " + std::to_string(probs[i]));
      EXPECT_EQ(nq, n);
    }
  }
  EXPECT_EQ(t.CountValidCells(0, 0, 0, 0), ref["counts.valid"][0]);
  EXPECT_EQ(t.CountEmptyCells(0, 0, 0, 0), ref["counts.empty"][0]);
  EXPECT_EQ(t.CountImputedCells(0, 0, 0, 0), ref["counts.imputed"][0]);
  double lo, hi;
  t.MinMaxOfValidCells(0, 0, 0, 0, lo, hi);
  EXPECT_EQ(lo, ref["minmax.valid"][0]);
  EXPECT_EQ(hi, ref["minmax.valid"][1]);
  EXPECT_EQ(t.MinMaxOfMarkedCells(0, 0, 0, 0, 0x80, lo, hi), ref["minmax.marked80"][0]);
  EXPECT_EQ(lo, ref["minmax.marked80"][1]);
  EXPECT_EQ(hi, ref["minmax.marked80"][2]);
  int32_t n;
  ExpectClose(t.GeometricMeanOfNumCells(2, 0, 2, 0, n), ref["means.c2"][1], 1e-14, "geometric mean");
  EXPECT_EQ(n, ref["means.c2"][0]);
  ExpectClose(t.HarmonicMeanOfNumCells(2, 0, 2, 0, n), ref["means.c2"][2], 1e-14, "harmonic mean");
  EXPECT_EQ(n, ref["means.c2"][0]);
}

TEST(DataTableStats, CovarianceAgainstNumpy) {
  Reference ref;
  TMatrix m(nullptr);
  m.Resize(4, 4);
  for (int mode = 0; mode <= 4; ++mode) {
    ASSERT_TRUE(ref.table->CalcCovar(&m, 1, 4, 1, 40, mode));
    const Values& want = ref["covar.mode" + std::to_string(mode)];
    for (int32_t i = 1; i <= 4; ++i)
      for (int32_t j = 1; j <= 4; ++j)
        ExpectClose(m.GetVal(j, i), want[(i - 1) * 4 + (j - 1)], 1e-12,
                    "mode " + std::to_string(mode) + " " + std::to_string(i) + "," + std::to_string(j));
  }
}

TEST(DataTableStats, FingerprintsAndContingencyAgainstReference) {
  Reference ref;
  TDataTable& t = *ref.table;
  EXPECT_EQ(t.CRCofNamesAndAttributes(), ref.texts["crc.names"]);
  EXPECT_EQ(t.CRCofCellStates(), ref.texts["crc.states"]);
  TInt2DArray tab;
  EXPECT_EQ(t.CreateContingencyTable(3, 4, 0, 0, tab), ref["contingency.result"][0]);
  const Values& size = ref["contingency.size"];
  ASSERT_EQ(tab.size(), size[0]);
  const Values& want = ref["contingency"];
  for (size_t a = 0; a < tab.size(); ++a) {
    ASSERT_EQ(tab[a].size(), size[1]);
    for (size_t b = 0; b < tab[a].size(); ++b) EXPECT_EQ(tab[a][b], want[a * tab[a].size() + b]) << a << "," << b;
  }
}

TEST(DataTableStats, StandardizeAgainstNumpy) {
  Reference ref;
  TDataTable& t = *ref.table;
  Vec means(Values(8, -1)), sds(Values(3, -1));
  const double nominalBefore = t.NumericData()->GetVal(3, 1);
  t.StandardizeNumCellColumns(&means.v, &sds.v);
  for (int32_t c : {1, 2, 6}) {
    const std::string k = "standardized.c" + std::to_string(c);
    EXPECT_EQ(ColumnValues(t, c).size(), ref[k].size());
    // Column 6 holds values near 1e9: their last bits (1e-7) carry into the
    // standardised values.
    for (int32_t r = 1; r <= t.NrOfRows(); ++r)
      ExpectClose(t.NumericData()->GetVal(c, r), ref[k][r - 1], c == 6 ? 1e-7 : 1e-12, k + " row " + std::to_string(r));
    ExpectClose(means[c - 1], ref[k + ".meansd"][0], 1e-14, k + " mean");
    if (c <= 3) ExpectClose(sds[c - 1], ref[k + ".meansd"][1], 1e-12, k + " sd");
  }
  EXPECT_EQ(means[2], -1.0);  // categorical and unknown columns are left alone
  EXPECT_EQ(means[4], -1.0);
  EXPECT_EQ(means[6], -1.0);  // beyond the table
  EXPECT_EQ(t.NumericData()->GetVal(3, 1), nominalBefore);
}

// The numbers the Part gives.
TEST(DataTableStats, WorkedExamples) {
  struct MV {
    Values x;
    double mean, var;
  } mv[] = {{{1, 3}, 2, 1}, {{1, 2, 3}, 2, 1}, {{1, 2, 3, 4}, 2.5, 5.0 / 3}, {{7}, 7, 1}, {{4, 4, 4}, 4, 0}};
  for (const MV& c : mv) {
    double mean, var;
    EXPECT_EQ(Column(c.x)->MeanVarOfNumCells(0, 0, 0, 0, mean, var), static_cast<int32_t>(c.x.size()));
    EXPECT_DOUBLE_EQ(mean, c.mean);
    EXPECT_DOUBLE_EQ(var, c.var);
  }
  // Quartiles at (n + 1) p; a position at n or beyond takes the largest value.
  struct Q {
    Values x;
    double q1, q2, q3;
  } qs[] = {{{1, 2}, 1, 1.5, 2},      {{1, 2, 3}, 1, 2, 3},         {{4, 1, 3, 2}, 1.25, 2.5, 3.75},
            {{1, 2, 3, 4, 5, 6, 7}, 2, 4, 6}, {{5}, 5, 5, 5}, {{}, 0, 0, 0}};
  for (const Q& c : qs) {
    auto t = Column(c.x.empty() ? Values{9} : c.x);
    if (c.x.empty()) t->SetCellState(1, 1, 0x02);
    double q1, q2, q3;
    int32_t n = -1;
    EXPECT_TRUE(t->QuartilesOfNumCells(0, 0, 0, 0, q1, q2, q3, n));
    EXPECT_EQ(n, static_cast<int32_t>(c.x.size()));
    EXPECT_EQ(q1, c.q1);
    EXPECT_EQ(q2, c.q2);
    EXPECT_EQ(q3, c.q3);
  }
  // Percentiles at (n - 1) p / 100, counted from 0.
  auto t = Column({4, 2, 3, 1});
  struct P {
    double prob, want;
  } ps[] = {{25, 1.75}, {100, 4}, {-5, 1}, {150, 4}, {50, 2.5}, {0, 1}, {std::nan(""), 1}};
  for (const P& c : ps) {
    int32_t n;
    EXPECT_DOUBLE_EQ(t->PercentileOfNumCells(c.prob, 0, 0, 0, 0, n), c.want) << c.prob;
    EXPECT_EQ(n, 4);
  }
  int32_t n;
  EXPECT_EQ(Column({6})->PercentileOfNumCells(30, 0, 0, 0, 0, n), 6.0);
  // Extremes without cells are the start values.
  t->SetMScaleType(1, stUnknown);
  double lo, hi;
  EXPECT_EQ(t->MinMaxOfNumCells(0, 0, 0, 0, lo, hi), 0);
  EXPECT_EQ(lo, Big);
  EXPECT_EQ(hi, -Big);
  EXPECT_EQ(t->PercentileOfNumCells(50, 0, 0, 0, 0, n), 0.0);
  EXPECT_EQ(n, 0);
  double mean, var;
  EXPECT_EQ(t->MeanVarOfNumCells(0, 0, 0, 0, mean, var), 0);
  EXPECT_EQ(mean, 0.0);
  EXPECT_EQ(var, 1.0);
  // Values beyond the start values are not reported.
  EXPECT_EQ(Column({1e300})->MinMaxOfNumCells(0, 0, 0, 0, lo, hi), 1);
  EXPECT_EQ(lo, Big);
  EXPECT_EQ(hi, 1e300);
}

// Which cells count: numeric, marked and valid cells.
TEST(DataTableStats, CellClasses) {
  // Columns: ratio, unknown, nominal, interval; one row each of 1..4 plus
  // states chosen per cell.
  auto t = TableFromRows({{1, 10, 2.6, 100}, {2, 20, 1, 200}, {3, 30, 3, 300}, {4, 40, 1, 400}});
  t->SetMScaleType(1, stRatio);
  t->SetMScaleType(2, stUnknown);
  t->SetMScaleType(3, stNominal);
  t->SetCellState(1, 1, 0x01);  // invalid: never counts
  t->SetCellState(1, 2, 0x42);  // empty and marked: never counts
  t->SetCellState(1, 3, 0x40);
  t->SetCellState(2, 1, 0x40);  // unknown column: only for the valid cells
  t->SetCellState(3, 1, 0x40);  // nominal column: the marked extremes take it raw
  t->SetCellState(4, 4, 0x24);  // imputed and an unnamed bit
  int32_t n;
  EXPECT_EQ(t->CountNumCells(0, 0, 0, 0), 6);
  EXPECT_EQ(t->CountValidCells(0, 0, 0, 0), 14);
  EXPECT_EQ(t->CountEmptyCells(0, 0, 0, 0), 1);
  EXPECT_EQ(t->CountImputedCells(0, 0, 0, 0), 1);
  EXPECT_EQ(t->SumOfNumCells(0, 0, 0, 0, n), 3 + 4 + 1000.0);
  EXPECT_EQ(n, 6);
  EXPECT_EQ(t->SumOfMarkedCells(0, 0, 0, 0, 0x40, n), 3.0);
  EXPECT_EQ(n, 1);
  EXPECT_EQ(t->SumOfMarkedCells(0, 0, 0, 0, 0x03, n), 0.0);  // the validity bits mark nothing
  EXPECT_EQ(n, 0);
  EXPECT_EQ(t->SumOfMarkedCells(0, 0, 0, 0, 0x04, n), 400.0);
  double mean, var, lo, hi;
  EXPECT_EQ(t->MeanVarOfMarkedCells(0, 0, 0, 0, 0x03, mean, var), 0);
  EXPECT_EQ(t->MinMaxOfMarkedCells(0, 0, 0, 0, 0x40, lo, hi), 3);
  EXPECT_EQ(lo, 2.6);  // the nominal cell, not rounded
  EXPECT_EQ(hi, 10.0);
  EXPECT_EQ(t->MinMaxOfValidCells(3, 0, 3, 0, lo, hi), 4);
  EXPECT_EQ(lo, 1.0);
  EXPECT_EQ(hi, 3.0);  // 2.6 reads as 3
  // Blocks are repaired: reversed and clamped bounds.
  EXPECT_EQ(t->CountNumCells(4, 9, 1, 3), t->CountNumCells(1, 3, 4, 4));
  EXPECT_EQ(t->CountValidCells(-3, 0, 0, 0), 2);  // column 1 only: (-3, 0) is not (0, 0)
}

// Over all-numeric cells the table gives the matrix's mean and variance (both
// right to rounding).
TEST(DataTableStats, MeanVarIsTheMatrixRule) {
  TDataTable t(nullptr);
  t.Resize(7, 301);
  TRestore keep(RandSeed, 17u);
  t.NumericData()->FillRandomGauss(1e6, 3);
  double m1, v1, m2, v2;
  t.MeanVarOfNumCells(2, 5, 6, 290, m1, v1);
  t.NumericData()->MeanVar(2, 5, 6, 290, m2, v2);
  EXPECT_DOUBLE_EQ(m1, m2);
  EXPECT_DOUBLE_EQ(v1, v2);
  // With an invalid cell the sums are the table's own, and still right.
  const double x = t.NumericData()->GetVal(3, 7);
  t.SetCellState(3, 7, 0x01);
  double s = 0, q = 0;
  for (int32_t c = 2; c <= 6; ++c)
    for (int32_t r = 5; r <= 290; ++r) s += t.NumericData()->GetVal(c, r) - 1e6;
  s -= x - 1e6;
  const double n = 5 * 286 - 1, mean = 1e6 + s / n;
  for (int32_t c = 2; c <= 6; ++c)
    for (int32_t r = 5; r <= 290; ++r)
      if (t.IsNumber(c, r)) q += (t.NumericData()->GetVal(c, r) - mean) * (t.NumericData()->GetVal(c, r) - mean);
  EXPECT_EQ(t.MeanVarOfNumCells(2, 5, 6, 290, m1, v1), 1429);
  EXPECT_NEAR(m1, mean, 1e-9);
  EXPECT_NEAR(v1, q / (n - 1), 1e-9);
}

TEST(DataTableStats, NotANumber) {
  auto t = Column({1, std::nan(""), 3});
  double mean, var, lo, hi;
  EXPECT_EQ(t->MeanVarOfNumCells(0, 0, 0, 0, mean, var), 3);
  EXPECT_TRUE(std::isnan(mean));
  EXPECT_EQ(var, 0.0);
  EXPECT_EQ(t->MinMaxOfNumCells(0, 0, 0, 0, lo, hi), 3);
  EXPECT_EQ(lo, 1.0);
  EXPECT_EQ(hi, 3.0);
  int32_t n;
  EXPECT_THROW(t->GeometricMeanOfNumCells(0, 0, 0, 0, n), EQELMatrixError);
  // An invalid state keeps the cell out.
  t->SetCellState(1, 2, 0x01);
  EXPECT_EQ(t->MeanVarOfNumCells(0, 0, 0, 0, mean, var), 2);
  EXPECT_EQ(mean, 2.0);
  EXPECT_FALSE(t->IsConstantColumn(1));
}

TEST(DataTableStats, GeometricAndHarmonicMeans) {
  int32_t n;
  EXPECT_EQ(Column({2, 0, 8})->GeometricMeanOfNumCells(0, 0, 0, 0, n), 0.0);
  EXPECT_EQ(n, 2);
  EXPECT_DOUBLE_EQ(Column({2, 8})->GeometricMeanOfNumCells(0, 0, 0, 0, n), 4.0);
  EXPECT_EQ(n, 2);
  EXPECT_DOUBLE_EQ(Column({1, 2, 4})->HarmonicMeanOfNumCells(0, 0, 0, 0, n), 3 / 1.75);
  EXPECT_EQ(n, 3);
  // No cell: 0 and no division by zero.
  auto none = Column({5}, stNominal);
  EXPECT_EQ(none->GeometricMeanOfNumCells(0, 0, 0, 0, n), 0.0);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(none->HarmonicMeanOfNumCells(0, 0, 0, 0, n), 0.0);
  EXPECT_EQ(n, 0);
  // Errors name the table although their class is the matrix unit's.
  auto t = Column({3, -1, 2});
  t->SetName("Tab");
  try {
    t->GeometricMeanOfNumCells(0, 0, 0, 0, n);
    FAIL() << "no error";
  } catch (const EQELMatrixError& e) {
    EXPECT_EQ(e.Message(), "Component \"Tab\": negative argument passed to GeometricMean");
  }
  t->SetElem(1, 2, 0);
  try {
    t->HarmonicMeanOfNumCells(0, 0, 0, 0, n);
    FAIL() << "no error";
  } catch (const EQELMatrixError& e) {
    EXPECT_EQ(e.Message(), "Component \"Tab\": negative or zero argument passed to HarmonicMean");
  }
  t->SetCellState(1, 2, 0x02);  // an empty cell is no argument
  EXPECT_DOUBLE_EQ(t->HarmonicMeanOfNumCells(0, 0, 0, 0, n), 2 / (1.0 / 3 + 0.5));
}

TEST(DataTableStats, StandardizeAndCenter) {
  // Columns: interval 1 2 3 6, ratio with two numeric cells, ordinal, unknown.
  auto t = TableFromRows({{1, 5, 1, 7}, {2, 9, 2, 7}, {3, 0, 3, 7}, {6, 0, 3, 7}});
  t->SetMScaleType(2, stRatio);
  t->SetMScaleType(3, stOrdinal);
  t->SetMScaleType(4, stUnknown);
  t->SetCellState(2, 3, 0x01);
  t->SetCellState(2, 4, 0x02);
  EventRecorder rec(*t);
  Vec means(Values(4, -1)), sds(Values(4, -1));
  t->StandardizeNumCellColumns(&means.v, &sds.v);
  Events want;
  Add(want, "Change", 6);  // one per value written, then one at the end
  want.push_back("Change");
  EXPECT_EQ(rec.Take(), want);
  EXPECT_EQ(means.values(), (Values{3, 7, -1, -1}));
  EXPECT_DOUBLE_EQ(sds[0], std::sqrt(14.0 / 3));
  EXPECT_EQ(sds[1], 1.0);  // two cells: variance 1, so only shifted
  EXPECT_DOUBLE_EQ(t->Elem(1, 4), 3 / std::sqrt(14.0 / 3));
  EXPECT_EQ(ColumnValues(*t, 2), (Values{-2, 2, 0, 0}));
  EXPECT_EQ(ColumnValues(*t, 3), (Values{1, 2, 3, 3}));
  // Rows are refused while a column is categorical, and nothing changes.
  t->SetName("T");
  try {
    t->StandardizeNumCellRows(&means.v, &sds.v);
    FAIL() << "no error";
  } catch (const EQELDataTableError& e) {
    EXPECT_EQ(e.Message(), "standardization of rows is not possible with nominal or ordinal variables");
  }
  EXPECT_THROW(t->MeanCenterNumCellRows(&means.v), EQELDataTableError);
  EXPECT_EQ(rec.list, Events{});
  EXPECT_EQ(ColumnValues(*t, 3), (Values{1, 2, 3, 3}));
  // Rows: mean and variance of the numeric cells; every valid cell moves,
  // also the one of the unknown column.  A constant row stays.
  auto u = TableFromRows({{1, 3, 5, 10}, {2, 2, 2, 2}});
  u->SetMScaleType(4, stUnknown);
  Vec rm(Values(1));
  u->StandardizeNumCellRows(&rm.v, nullptr);
  EXPECT_EQ(rm.values(), (Values{3}));
  EXPECT_EQ(ColumnValues(*u, 1), (Values{-1, 2}));
  EXPECT_EQ(ColumnValues(*u, 4), (Values{3.5, 2}));  // (10 - 3) / 2
  u->MeanCenterNumCellRows(&rm.v);
  EXPECT_EQ(rm.values(), (Values{0}));
  EXPECT_EQ(ColumnValues(*u, 4), (Values{3.5, 0}));
  auto w = TableFromRows({{1, 4}, {3, 4}, {8, 4}});
  Vec cm(Values(2));
  w->MeanCenterNumCellColumns(&cm.v);
  EXPECT_EQ(cm.values(), (Values{4, 4}));
  EXPECT_EQ(ColumnValues(*w, 1), (Values{-3, -1, 4}));
}

// Columns and rows at an offset whose mean a double cannot hold are
// centred on the mean as the centred sums keep it (on the rounded mean,
// 1e8 + 1 + 1 ulp, 1e8 + 1, 1e8 + 1 gave z = 1.732, 0, 0).  Exact values:
// qel/numerics/tests/data/make_standardize_reference.py.
TEST(DataTableStats, StandardizeAndCenterAtAnOffset) {
  struct TCase {
    Values X, Z, Centred;
  } const cases[] = {
#include "qel/numerics/tests/data/standardize_reference.inc"
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.X[0]);
    std::vector<Values> asRows, asColumn;
    for (double x : c.X) asRows.push_back({x});
    asColumn.push_back(c.X);
    const auto check = [&](const char* What, const Values& Got, const Values& Want) {
      ASSERT_EQ(Got.size(), Want.size());
      for (size_t i = 0; i < Got.size(); ++i)
        EXPECT_LE(std::fabs(Got[i] - Want[i]), 1e-15 * std::fabs(Want[i])) << What << " " << i << ": " << Got[i];
    };
    auto t = TableFromRows(asRows);
    t->StandardizeNumCellColumns(nullptr, nullptr);
    check("StandardizeNumCellColumns", ColumnValues(*t, 1), c.Z);
    t = TableFromRows(asRows);
    t->MeanCenterNumCellColumns(nullptr);
    check("MeanCenterNumCellColumns", ColumnValues(*t, 1), c.Centred);
    auto u = TableFromRows(asColumn);
    u->StandardizeNumCellRows(nullptr, nullptr);
    Values row;
    for (int32_t k = 1; k <= u->NrOfColumns(); ++k) row.push_back(u->Elem(k, 1));
    check("StandardizeNumCellRows", row, c.Z);
  }
}

TEST(DataTableStats, AttributesAndScales) {
  TDataTable t(nullptr);
  t.Resize(5, 4);
  const int32_t rowAtt[] = {0, 5, 5, 255};
  for (int32_t r = 1; r <= 4; ++r) t.SetRowAttrib(r, rowAtt[r - 1]);
  EXPECT_EQ(t.RowAttribLevels(), 3);
  int32_t at;
  EXPECT_EQ(t.MaxRowAttrib(0, 0, at), 255);
  EXPECT_EQ(at, 4);
  EXPECT_EQ(t.MaxRowAttrib(1, 3, at), 5);
  EXPECT_EQ(at, 2);  // the first that has it
  EXPECT_EQ(t.MinRowAttrib(3, 2, at), 5);
  EXPECT_EQ(at, 2);
  // Attributes outside 0..255 are counted like the others.
  t.SetRowAttrib(1, -7);
  t.SetRowAttrib(2, 1 << 20);
  EXPECT_EQ(t.RowAttribLevels(), 4);
  const int32_t colAtt[] = {3, -2, 3, 9, -2};
  for (int32_t c = 1; c <= 5; ++c) t.SetColAttrib(c, colAtt[c - 1]);
  EXPECT_EQ(t.ColAttribLevels(), 3);
  EXPECT_EQ(t.MinColAttrib(0, 0, at), -2);
  EXPECT_EQ(at, 2);
  EXPECT_EQ(t.MaxColAttrib(0, 0, at), 9);
  EXPECT_EQ(at, 4);
  const TMScaleType scales[] = {stOrdinal, stUnknown, stNominal, stInterval, stRatio};
  for (int32_t c = 1; c <= 5; ++c) t.SetMScaleType(c, scales[c - 1]);
  struct Case {
    int32_t first, last;
    TMScaleType high, low;
  } cases[] = {{0, 0, stRatio, stUnknown}, {1, 1, stOrdinal, stOrdinal}, {2, 3, stNominal, stUnknown},
               {3, 4, stInterval, stNominal}, {2, 2, stNominal, stUnknown}, {4, 5, stRatio, stInterval}};
  for (const Case& c : cases) {
    EXPECT_EQ(t.FindHighestMLevel(c.first, c.last), c.high) << c.first << " " << c.last;
    EXPECT_EQ(t.FindLowestMLevel(c.first, c.last), c.low) << c.first << " " << c.last;
  }
  TDataTable empty(nullptr);
  empty.Resize(0, 0);
  EXPECT_EQ(empty.MaxRowAttrib(0, 0, at), 0);
  EXPECT_EQ(at, 0);
  EXPECT_EQ(empty.RowAttribLevels(), 0);
  EXPECT_EQ(empty.FindHighestMLevel(0, 0), stNominal);
  EXPECT_EQ(empty.FindLowestMLevel(0, 0), stRatio);
}

TEST(DataTableStats, ColumnTests) {
  struct Case {
    Values x;
    bool dichotomous;
    double v1, v2;
    bool constant;
  } cases[] = {
      {{2, 1, 2, 1}, true, 1, 2, false}, {{1, 1, 1}, false, 1, 1, true}, {{1, 2, 3}, false, 1, 2, false},
      {{5, 3, 3, 5, 5}, true, 3, 5, false}, {{4}, false, 0, 0, true},  {{3, 1, 2}, false, 1, 3, false},
  };
  for (const Case& c : cases) {
    auto t = Column(c.x, stUnknown);
    t->SetCellState(1, 1, 0x03);  // states and scales play no part
    double v1 = -1, v2 = -1;
    EXPECT_EQ(t->CheckDichotomousColumn(1, v1, v2), c.dichotomous) << c.x.size();
    EXPECT_EQ(v1, c.v1);
    EXPECT_EQ(v2, c.v2);
    EXPECT_EQ(t->IsConstantColumn(1), c.constant);
  }
  auto t = Column({1, 2});
  double v1 = -1, v2 = -1;
  EXPECT_FALSE(t->CheckDichotomousColumn(2, v1, v2));
  EXPECT_EQ(v1, 0.0);
  EXPECT_FALSE(t->IsConstantColumn(0));
  EXPECT_FALSE(t->IsConstantColumn(2));
  t->Resize(1, 0);
  EXPECT_TRUE(t->IsConstantColumn(1));
}

TEST(DataTableStats, Covariance) {
  // Two equal columns that are not constant, a column of zeros and a
  // nominal one.
  auto t = TableFromRows({{1, 1, 0, 2}, {2, 2, 0, 1.6}, {4, 4, 0, 1}, {3, 3, 0, 1}});
  t->SetMScaleType(4, stNominal);
  TMatrix m(nullptr);
  m.Resize(4, 4);
  ASSERT_TRUE(t->CalcCovar(&m, 1, 4, 1, 4, 2));
  const double r14 = -0.8944271909999159;  // Pearson's r of 1 2 4 3 with 2 2 1 1 (numpy)
  const double want[4][4] = {{1, 1, 0, r14}, {1, 1, 0, r14}, {0, 0, 1, 0}, {r14, r14, 0, 1}};
  for (int32_t i = 1; i <= 4; ++i)
    for (int32_t j = 1; j <= 4; ++j) EXPECT_NEAR(m.GetVal(j, i), want[i - 1][j - 1], 1e-15) << i << "," << j;
  // A result matrix that is too small is refused and left alone.
  TMatrix small(nullptr);
  small.Resize(3, 4);
  small.Fill(7);
  EXPECT_FALSE(t->CalcCovar(&small, 1, 4, 1, 4, 0));
  EXPECT_EQ(small.GetVal(1, 1), 7.0);
  EXPECT_FALSE(t->CalcCovar(nullptr, 1, 1, 1, 4, 0));
  // Fewer than two usable rows: 0 instead of a division by zero; other
  // modes: 0.
  t->SetCellState(1, 2, 0x02);
  t->SetCellState(1, 3, 0x01);
  t->SetCellState(1, 4, 0x01);
  for (int mode : {0, 1, 4, 7, -1}) {
    m.Fill(9);
    ASSERT_TRUE(t->CalcCovar(&m, 1, 2, 1, 4, mode));
    EXPECT_EQ(m.GetVal(1, 1), 0.0) << mode;
    EXPECT_EQ(m.GetVal(2, 1), 0.0) << mode;
    EXPECT_EQ(m.GetVal(3, 3), 9.0) << mode;  // beyond nv x nv: untouched
  }
  // Rows beyond the table are valid zeros: rows 1..6 of a 2-row table.
  auto u = TableFromRows({{1, 2}, {3, 5}});
  ASSERT_TRUE(u->CalcCovar(&m, 1, 2, 1, 6, 0));
  EXPECT_DOUBLE_EQ(m.GetVal(2, 1), (1 * 2 + 3 * 5) / 5.0);
  ASSERT_TRUE(u->CalcCovar(&m, 1, 2, 1, 2, 4));
  EXPECT_DOUBLE_EQ(m.GetVal(1, 2), (1 + 4) / 1.0);
  ASSERT_TRUE(u->CalcCovar(&m, 1, 2, 1, 6, 2));
  EXPECT_NEAR(m.GetVal(2, 1), 0.9978157964455985, 1e-15);  // numpy's r of 1 3 0 0 0 0 and 2 5 0 0 0 0
}

TEST(DataTableStats, CovarianceProgressAndAbort) {
  TRestore keepStat(ProcStat, 0.0);
  TRestore keepAbort(AbortMathProc, true);  // cleared first
  std::vector<double> seen;
  TRestore keepFeedback(MathFeedBackProc, FeedBackProcType([&](double p) { seen.push_back(p); }));
  auto t = TableFromRows({{1, 2, 3}, {2, 1, 0}, {4, 4, 4}});
  TMatrix m(nullptr);
  m.Resize(3, 3);
  ASSERT_TRUE(t->CalcCovar(&m, 1, 3, 1, 3, 1));
  EXPECT_EQ(seen, (Values{1, 2, 3, 4, 5, 6}));  // three means, three rows of the result
  m.Fill(-1);
  seen.clear();
  MathFeedBackProc = [&](double p) {
    seen.push_back(p);
    if (seen.size() == 2) AbortMathProc = true;
  };
  EXPECT_FALSE(t->CalcCovar(&m, 1, 3, 1, 3, 0));
  EXPECT_EQ(seen.size(), 2u);
  EXPECT_NE(m.GetVal(1, 1), -1.0);  // rows done so far stay
  EXPECT_NE(m.GetVal(1, 2), -1.0);
  EXPECT_EQ(m.GetVal(1, 3), -1.0);
}

TEST(DataTableStats, QuartilesReportProgress) {
  TRestore keepStat(ProcStat, 0.0);
  auto t = Column({5, 4, 3, 2, 1});
  double q1, q2, q3;
  int32_t n;
  t->QuartilesOfNumCells(0, 0, 0, 0, q1, q2, q3, n);
  EXPECT_GT(ProcStat.load(), 0.0);  // one unit per pass of the comb sort
  const double after = ProcStat.load();
  t->PercentileOfNumCells(50, 0, 0, 0, 0, n);
  EXPECT_GT(ProcStat.load(), after);
}

TEST(DataTableStats, Fingerprints) {
  TDataTable t(nullptr);
  // One state byte 0 in register 1; the others stay 0xFFFFFFFF, 0 inverted.
  EXPECT_EQ(t.CRCofCellStates(), "00000000D202EF8D" + std::string(48, '0'));
  const std::string names = t.CRCofNamesAndAttributes();
  EXPECT_EQ(names.size(), 64u);
  // Every part of the headers enters it.
  const std::vector<std::function<void()>> changes{
      [&] { t.SetComment("c"); },         [&] { t.SetColName(1, "x"); },
      [&] { t.SetRowName(1, "y"); },      [&] { t.SetColAttrib(1, 1); },
      [&] { t.SetRowAttrib(1, 1); },      [&] { t.SetMScaleType(1, stNominal); },
      [&] { t.SetNominalID(1, 9, "l"); },
  };
  std::string before = names;
  for (const auto& change : changes) {
    change();
    const std::string now = t.CRCofNamesAndAttributes();
    EXPECT_NE(now, before);
    before = now;
  }
  // Only the lowest byte of an attribute counts.
  t.SetColAttrib(1, 0x101);
  EXPECT_EQ(t.CRCofNamesAndAttributes(), before);
  // States of a longer column spread over all registers.
  auto u = Column(Values(20, 0));
  u->SetCellState(1, 20, 0xAA);
  const std::string crc = u->CRCofCellStates();
  for (int i = 0; i < 8; ++i) EXPECT_NE(crc.substr(8 * i, 8), "00000000") << i;
}

TEST(DataTableStats, ContingencyTable) {
  auto t = TableFromRows({{1, 2, 0}, {2, 2, 0}, {1, 1, 0}});
  t->SetMScaleType(1, stNominal);
  t->SetMScaleType(2, stOrdinal);
  TInt2DArray tab{{42}};
  EXPECT_EQ(t->CreateContingencyTable(1, 2, 0, 0, tab), 0);
  EXPECT_EQ(tab, (TInt2DArray{{1, 1, 2}, {0, 1, 1}, {1, 2, 3}}));
  // A cell holding 0 (an empty one, say) lies outside the categories.
  t->SetElem(2, 3, 0);
  t->SetCellState(2, 3, 0x02);
  EXPECT_EQ(t->CreateContingencyTable(1, 2, 0, 0, tab), -3);
  EXPECT_EQ(tab, (TInt2DArray{{0, 1, 1}, {0, 1, 1}, {0, 2, 2}}));
  // An invalid cell inside the categories is left out without -3.
  t->SetElem(2, 3, 1);
  EXPECT_EQ(t->CreateContingencyTable(1, 2, 0, 0, tab), 0);
  EXPECT_EQ(tab[2][2], 2);
  // Bad columns leave the table alone.
  tab = {{42}};
  EXPECT_EQ(t->CreateContingencyTable(0, 2, 0, 0, tab), -1);
  EXPECT_EQ(t->CreateContingencyTable(1, 4, 0, 0, tab), -1);
  EXPECT_EQ(t->CreateContingencyTable(1, 3, 0, 0, tab), -2);
  EXPECT_EQ(tab, (TInt2DArray{{42}}));
  // Categories are rounded halves to even: 2.5 is 2.
  t->NumericData()->SetVal(1, 1, 2.5);
  EXPECT_EQ(t->CreateContingencyTable(1, 2, 1, 1, tab), 0);
  EXPECT_EQ(tab, (TInt2DArray{{0, 0, 0}, {0, 1, 1}, {0, 1, 1}}));
}

// Huge and infinite cells: the mean is s / n for every finite input and
// follows IEEE for infinite ones, over all cells and over marked ones.
TEST(DataTableStats, MeanVarOfHugeAndInfiniteValues) {
  const double inf = std::numeric_limits<double>::infinity(), nan = std::nan("");
  struct Case {
    Values x;
    double mean, var;  // the variance NaN comes back as 0
  } cases[] = {
      {{inf, 1, 2, 3}, inf, 0},
      {{1, inf, 2, 3}, inf, 0},
      {{inf, 1, -inf}, nan, 0},
      {{1e308, -1e308, 1e308}, 1e308 / 3, inf},
      {{-1e308, 1e308}, 0, 1},
      {{1.5e154, -1.5e154, 1.5e154, -1.5e154}, 0, 4 * 1.5e154 * 1.5e154 / 3},
  };
  for (const Case& c : cases) {
    auto t = Column(c.x);
    for (int32_t r = 1; r <= t->NrOfRows(); ++r) t->SetCellState(1, r, 0x40);
    for (bool marked : {false, true}) {
      double mean, var;
      const int32_t n = marked ? t->MeanVarOfMarkedCells(0, 0, 0, 0, 0x40, mean, var)
                               : t->MeanVarOfNumCells(0, 0, 0, 0, mean, var);
      EXPECT_EQ(n, static_cast<int32_t>(c.x.size()));
      if (std::isnan(c.mean))
        EXPECT_TRUE(std::isnan(mean)) << c.x[0] << " marked " << marked;
      else
        EXPECT_DOUBLE_EQ(mean, c.mean) << c.x[0] << " marked " << marked;
      EXPECT_DOUBLE_EQ(var, c.var) << c.x[0] << " marked " << marked;
    }
  }
}

// 2^k times the data: r and r^2 as for the data itself, the other modes
// 2^2k times theirs while that is a double, and false (never an infinity or
// a NaN reported as a result) where it is not.  Before the sums were scaled,
// r of data near 2^600 was NaN and of data near 2^-600 0.
TEST(DataTableStats, CovarianceAtEveryScale) {
  const std::vector<std::vector<double>> rows = {
      {1.5, -2.25, 0.125, 3},  {2.75, 1.5, -0.5, 2.5}, {-0.375, 0.625, 1.75, -1}, {4.5, -3.125, 2.5, 0.75},
      {0.25, 2.875, -1.25, 1.5}, {-1.75, 0.5, 3.25, -2.25}, {3.125, -0.75, 0.875, 2}};
  auto scaled = [&](int k) {
    auto r = rows;
    for (auto& row : r)
      for (double& x : row) x = std::ldexp(x, k);
    return TableFromRows(r);
  };
  for (int32_t mode = 0; mode <= 4; ++mode) {
    TMatrix ref(nullptr);
    ref.Resize(4, 4);
    ASSERT_TRUE(scaled(0)->CalcCovar(&ref, 1, 4, 1, 7, mode)) << mode;
    for (const int k : {-1000, -600, -300, 300, 500, 600, 1000}) {
      SCOPED_TRACE(testing::Message() << "mode " << mode << ", k " << k);
      TMatrix m(nullptr);
      m.Resize(4, 4);
      const bool scaleFree = mode == 2 || mode == 3;
      bool fits = true;
      for (int32_t i = 1; i <= 4; ++i)
        for (int32_t j = 1; j <= 4; ++j)
          if (!scaleFree && !std::isfinite(std::ldexp(ref.GetVal(j, i), 2 * k))) fits = false;
      const bool ok = scaled(k)->CalcCovar(&m, 1, 4, 1, 7, mode);
      ASSERT_EQ(ok, fits);
      if (!ok) continue;
      for (int32_t i = 1; i <= 4; ++i)
        for (int32_t j = 1; j <= 4; ++j) {
          const double want = scaleFree ? ref.GetVal(j, i) : std::ldexp(ref.GetVal(j, i), 2 * k);
          EXPECT_EQ(m.GetVal(j, i), want) << i << "," << j;
        }
    }
  }
  // A value that is not finite fails the call.
  auto t = TableFromRows({{1, 2}, {2, std::numeric_limits<double>::infinity()}, {4, 1}});
  TMatrix m(nullptr);
  m.Resize(2, 2);
  for (int32_t mode = 0; mode <= 4; ++mode) EXPECT_FALSE(t->CalcCovar(&m, 1, 2, 1, 3, mode)) << mode;
}

// Pearson's r of x = c + 0.001 i and y = c + 0.002 i + noise (i = 1..1000)
// against exact rational arithmetic on the same doubles (tests/data/
// make_scale_reference.py), over all rows and over the rows where y is
// valid from row 301 on.  The one-pass sums lost their digits to the
// offset: r was 0.007 off at 1e6 and far outside [-1, 1] at 1e8 and 1e12.
TEST(DataTableStats, CorrelationAtAnyOffset) {
  struct TCase {
    double c, r, r2, rPart, r2Part;
  };
  const TCase cases[] = {
      {0, 0.99984753478278776, 0.99969509281121782, 0.99968547438792676, 0.99937104770221419},
      {1e6, 0.99984753478264854, 0.99969509281093949, 0.9996854743874457, 0.9993710477012524},
      {1e8, 0.9998475347856608, 0.99969509281696312, 0.99968547438927602, 0.99937104770491192},
      {1e12, 0.99984736855266398, 0.99969476040168681, 0.99968513048091823, 0.99937036010465041}};
  for (const TCase& k : cases) {
    SCOPED_TRACE(k.c);
    std::vector<std::vector<double>> rows;
    uint32_t s = 12345;
    for (int i = 1; i <= 1000; ++i) {
      s = s * 1103515245u + 12345u;
      const double noise = 0.01 * std::sqrt(12.0) * (s / 4294967296.0 - 0.5);
      rows.push_back({k.c + 0.001 * i, k.c + 0.002 * i + noise});
    }
    auto t = TableFromRows(rows);
    TMatrix m(nullptr);
    m.Resize(2, 2);
    for (int32_t mode : {2, 3}) {
      ASSERT_TRUE(t->CalcCovar(&m, 1, 2, 1, 1000, mode));
      EXPECT_NEAR(m.GetVal(1, 2), mode == 2 ? k.r : k.r2, 1e-13) << mode;
      EXPECT_EQ(m.GetVal(2, 1), m.GetVal(1, 2));
      EXPECT_EQ(m.GetVal(1, 1), 1.0);
    }
    // The pair's own means, not the columns'.
    for (int32_t r = 1; r <= 300; ++r) t->SetCellState(2, r, 0x02);
    for (int32_t mode : {2, 3}) {
      ASSERT_TRUE(t->CalcCovar(&m, 1, 2, 1, 1000, mode));
      EXPECT_NEAR(m.GetVal(1, 2), mode == 2 ? k.rPart : k.r2Part, 1e-13) << mode;
    }
  }
  // Equal columns far from 0 correlate exactly 1, opposite ones -1.
  auto t = TableFromRows({{1e15 + 1, -1e15 - 1, 1e15 + 1}, {1e15 + 3, -1e15 - 3, 1e15 + 3},
                          {1e15 + 4, -1e15 - 4, 1e15 + 4}, {1e15 + 9, -1e15 - 9, 1e15 + 9}});
  TMatrix m(nullptr);
  m.Resize(3, 3);
  ASSERT_TRUE(t->CalcCovar(&m, 1, 3, 1, 4, 2));
  EXPECT_EQ(m.GetVal(3, 1), 1.0);
  EXPECT_EQ(m.GetVal(2, 1), -1.0);
  EXPECT_EQ(m.GetVal(3, 2), -1.0);
}

// A value that is not finite in a used cell fails every mode that reads the
// values (r was 0 with success); a mode that fills 0 reads none.
TEST(DataTableStats, CovarianceOfValuesThatAreNotFinite) {
  const double nan = std::nan(""), inf = std::numeric_limits<double>::infinity();
  for (const double bad : {nan, inf, -inf}) {
    for (const bool oneColumn : {true, false}) {
      auto t = oneColumn ? TableFromRows({{-1}, {bad}, {2}, {5}})
                         : TableFromRows({{-1, 1}, {bad, 3}, {2, 2}, {5, 7}});
      const int32_t hi = oneColumn ? 1 : 2;
      TMatrix m(nullptr);
      m.Resize(hi, hi);
      for (int32_t mode = 0; mode <= 4; ++mode)
        EXPECT_FALSE(t->CalcCovar(&m, 1, hi, 1, 4, mode)) << bad << " " << oneColumn << " mode " << mode;
      EXPECT_TRUE(t->CalcCovar(&m, 1, hi, 1, 4, 5));
      EXPECT_EQ(m.GetVal(1, 1), 0.0);
      // Too few rows for r, one of them the bad one: false all the same.
      t->SetCellState(1, 3, 0x01);
      t->SetCellState(1, 4, 0x01);
      for (int32_t mode = 2; mode <= 3; ++mode) EXPECT_FALSE(t->CalcCovar(&m, 1, hi, 1, 4, mode)) << mode;
      // The cell kept out by its state: the other rows' values.
      t->SetCellState(1, 3, 0);
      t->SetCellState(1, 4, 0);
      t->SetCellState(1, 2, 0x01);
      for (int32_t mode = 0; mode <= 4; ++mode) EXPECT_TRUE(t->CalcCovar(&m, 1, hi, 1, 4, mode)) << mode;
    }
  }
}
