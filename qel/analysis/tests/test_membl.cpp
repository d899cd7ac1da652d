// The memory-based learner and its model files.

#include <gtest/gtest.h>

#include <cfloat>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <iterator>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "qel/analysis/Qel_membl.h"
#include "qel/analysis/tests/DataTableTestUtil.h"
#include "qel/numerics/tests/MatrixTestUtil.h"
#include "qel/platform/Exceptions.h"
#include "qel/platform/SysUtils.h"

namespace qel {
namespace {

constexpr double Largest = std::numeric_limits<double>::max();

std::vector<double> RefValues(const std::string& key) {
  std::ifstream in(std::string(QEL_TEST_DATA_DIR) + "/cluster_reference.txt");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream s(line);
    std::string k;
    s >> k;
    if (k != key) continue;
    std::vector<double> v;
    double x;
    while (s >> x) v.push_back(x);
    return v;
  }
  ADD_FAILURE() << key;
  return {};
}

// Rows of values; attributes per column.
void Fill(TMemBasedLearner& L, const std::vector<std::vector<double>>& rows, const std::vector<int>& roles) {
  TDataTable& t = *L.ModelData();
  t.Resize(static_cast<int32_t>(roles.size()), static_cast<int32_t>(rows.size()));
  for (size_t r = 0; r < rows.size(); ++r)
    for (size_t c = 0; c < roles.size(); ++c) t.SetElem(c + 1, r + 1, rows[r][c]);
  for (size_t c = 0; c < roles.size(); ++c) L.SetVarType(c + 1, static_cast<TMBLVarType>(roles[c]));
}

std::string TempName(const std::string& stem) {
  return (std::filesystem::temp_directory_path() /
          (stem + "_" + std::to_string(::getpid()) + "_" + std::to_string(std::rand())))
      .string();
}

std::string ReadAll(const std::string& f) {
  std::ifstream in(f, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void WriteAll(const std::string& f, const std::string& s) {
  std::ofstream out(f, std::ios::binary);
  out << s;
}

TEST(MemBasedLearner, DefaultsAndSetters) {
  TMemBasedLearner L(nullptr);
  EXPECT_EQ(L.ModelName(), "undefined");
  EXPECT_EQ(L.NumNearestNb(), 3);
  EXPECT_EQ(L.LocalModel(), mblLMAverage);
  EXPECT_EQ(L.DistMode(), mblDistEuclid);
  EXPECT_EQ(L.ScalingMode(), mblUnscaled);
  EXPECT_EQ(L.ModelData()->NrOfColumns(), 1);
  EXPECT_EQ(L.ModelData()->NrOfRows(), 1);
  L.ModelData()->Resize(3, 10);
  L.SetNumNearestNb(50);
  EXPECT_EQ(L.NumNearestNb(), 10);
  L.ModelData()->Resize(3, 1000);
  L.SetNumNearestNb(500);
  EXPECT_EQ(L.NumNearestNb(), 100);
  L.SetNumNearestNb(0);
  EXPECT_EQ(L.NumNearestNb(), 1);
  L.SetVarType(2, mblVarTarget);
  EXPECT_EQ(L.ModelData()->ColAttrib(2), 2);
  EXPECT_EQ(L.VarType(2), mblVarTarget);
  EXPECT_EQ(L.VarType(4), mblVarIgnore);
  L.SetVarType(1, mblVarIndep);
  EXPECT_EQ(L.CountIndependentVars(), 1);
  EXPECT_EQ(L.CountTargetVars(), 1);
  L.SetAllVars(mblVarIndep);
  EXPECT_EQ(L.CountIndependentVars(), 3);
}

TEST(MemBasedLearner, ApplyModelErrorsAndEvents) {
  TMemBasedLearner L(nullptr);
  Fill(L, {{0, 1}, {1, 2}, {2, 3}}, {1, 2});
  int events = 0, lastErr = 99;
  L.OnModelApplied = [&](TObject*, int32_t Tag, const TIntArray& I, const TDoubleArray& D, int32_t err) {
    ++events;
    lastErr = err;
    EXPECT_EQ(Tag, 17);
    EXPECT_EQ(I.size(), 100u);
    EXPECT_EQ(D.size(), 100u);
  };
  TDoubleArray bad{1, 2, 3};
  EXPECT_EQ(L.ApplyModel(bad, 0, 17), -3);
  EXPECT_EQ(bad, (TDoubleArray{0, 0, 0}));
  EXPECT_EQ(events, 0);
  L.SetNumNearestNb(3);
  TDoubleArray s{0.2, 5};
  EXPECT_EQ(L.ApplyModel(s, 0, 17), -2);
  EXPECT_EQ(s, (TDoubleArray{0, 0}));
  EXPECT_EQ(events, 1);
  EXPECT_EQ(lastErr, -2);
  L.SetNumNearestNb(2);
  s = {0.2, 5};
  EXPECT_EQ(L.ApplyModel(s, 0, 17), 0);
  EXPECT_EQ(s[0], 0.2);
  EXPECT_EQ(s[1], 1.5);
  EXPECT_EQ(lastErr, 0);
  // Excluding row 1 takes rows 2 and 3.
  s = {0.2, 5};
  L.ApplyModel(s, 1, 17);
  EXPECT_EQ(s[1], 2.5);
}

TEST(MemBasedLearner, NeighbourListsTiesAndDistances) {
  TMemBasedLearner L(nullptr);
  Fill(L, {{0, 0}, {3, 0}, {0, 4}, {-3, 0}, {10, 10}}, {1, 1});
  EXPECT_EQ(L.kNNOfModelData(1, 1), -1);  // nothing computed yet
  L.CalcNNOfModelData();
  for (int i = 1; i <= 5; ++i) {
    EXPECT_EQ(L.kNNOfModelData(1, i), i);
    EXPECT_EQ(L.kNNDistOfModelData(1, i), 0);
    for (int k = 6; k <= 100; ++k) {
      EXPECT_EQ(L.kNNOfModelData(k, i), 0);
      EXPECT_EQ(L.kNNDistOfModelData(k, i), Largest);
    }
  }
  // Rows 2 and 4 are both at 3 from row 1: the later ranks first.
  EXPECT_EQ(L.kNNOfModelData(2, 1), 4);
  EXPECT_EQ(L.kNNOfModelData(3, 1), 2);
  EXPECT_EQ(L.kNNOfModelData(4, 1), 3);
  EXPECT_EQ(L.kNNOfModelData(0, 1), -1);
  EXPECT_EQ(L.kNNOfModelData(101, 1), -1);
  EXPECT_EQ(L.kNNDistOfModelData(1, 6), -1);
  L.ModelData()->Resize(2, 6);
  EXPECT_EQ(L.kNNOfModelData(1, 6), -1);  // lists older than the new row

  const TDoubleArray p{1, 2};
  const double euclid = L.CalcDist(p, 5);
  EXPECT_DOUBLE_EQ(euclid, std::hypot(9, 8));
  L.SetDistMode(mblDistMahalanobis);
  EXPECT_EQ(L.CalcDist(p, 5), euclid);
  L.SetDistMode(mblDistManhattan);
  EXPECT_EQ(L.CalcDist(p, 5), 17);
  // Standardised: (x - m) / s per column with the table's means and variances.
  L.SetDistMode(mblDistEuclid);
  L.SetScalingMode(mblStandardized);
  double m1, v1, m2, v2;
  // A resize fires no OnChange: the parameters still describe rows 1..5.
  L.ModelData()->NumericData()->MeanVar(1, 1, 1, 5, m1, v1);
  L.ModelData()->NumericData()->MeanVar(2, 1, 2, 5, m2, v2);
  EXPECT_NEAR(L.CalcDist(p, 5), std::hypot(9 / std::sqrt(v1), 8 / std::sqrt(v2)), 1e-14);
}

TEST(MemBasedLearner, LocalModelsAgainstReference) {
  const auto X = RefValues("mbl_X"), y = RefValues("mbl_y"), Q = RefValues("mbl_Q");
  const auto avg = RefValues("mbl_avg"), reg = RefValues("mbl_reg");
  TMemBasedLearner L(nullptr);
  std::vector<std::vector<double>> rows;
  for (size_t r = 0; r < y.size(); ++r) rows.push_back({X[3 * r], X[3 * r + 1], X[3 * r + 2], y[r]});
  Fill(L, rows, {1, 1, 1, 2});
  for (int q = 0; q < 4; ++q) {
    TDoubleArray s{Q[3 * q], Q[3 * q + 1], Q[3 * q + 2], 0};
    L.SetLocalModel(mblLMAverage);
    L.SetNumNearestNb(5);
    EXPECT_EQ(L.ApplyModel(s, 0, 0), 0);
    EXPECT_NEAR(s[3], avg[q], 1e-13);
    L.SetLocalModel(mblLMRegress);
    L.SetNumNearestNb(8);
    EXPECT_EQ(L.ApplyModel(s, 0, 0), 0);
    EXPECT_NEAR(s[3], reg[q], 1e-12);
    EXPECT_EQ(s[0], Q[3 * q]);  // independent values stay
  }
  // A variable constant among the neighbours makes the columns dependent:
  // the least-norm fit still predicts y = 2 a + 1 there, and it is no failure.
  TMemBasedLearner D(nullptr);
  Fill(D, {{0, 5, 1}, {1, 5, 3}, {2, 5, 5}, {3, 5, 7}, {4, 5, 9}}, {1, 1, 2});
  D.SetLocalModel(mblLMRegress);
  D.SetNumNearestNb(3);
  TDoubleArray s{1.5, 5, 0};
  EXPECT_EQ(D.ApplyModel(s, 0, 0), 0);
  EXPECT_NEAR(s[2], 4, 1e-12);
}

TEST(MemBasedLearner, GaussAndMajority) {
  TMemBasedLearner L(nullptr);
  Fill(L, {{0, 10}, {1, 20}, {3, 40}, {7, 80}}, {1, 2});
  L.SetLocalModel(mblLMWgtGauss);
  L.SetNumNearestNb(2);
  TDoubleArray s{0.5, 0};
  L.ApplyModel(s, 0, 0);
  // candidate distances 0.5, 0.5, 2.5, 6.5: sigma by the sum formula
  const double d[4] = {0.5, 0.5, 2.5, 6.5};
  double S = 0, Q = 0;
  for (double v : d) S += v, Q += v * v;
  const double sigma = std::sqrt((Q - S * S / 4) / 3);
  // Equal distances: row 2 (later) first.
  const double w = std::exp(-std::pow(0.5 / sigma, 2));
  EXPECT_NEAR(s[1], (20 * w + 10 * w) / (2 * w), 1e-13);
  // Two candidates only: sigma 0 gives the plain mean.
  TMemBasedLearner two(nullptr);
  Fill(two, {{0, 10}, {1, 20}}, {1, 2});
  two.SetLocalModel(mblLMWgtGauss);
  two.SetNumNearestNb(1);
  s = {0.9, 0};
  EXPECT_EQ(two.ApplyModel(s, 0, 0), 0);
  EXPECT_EQ(s[1], 20);
  // Majority: the value with most neighbours within one standard deviation.
  TMemBasedLearner M(nullptr);
  Fill(M, {{0, 1}, {1, 1}, {2, 5}, {3, 5}, {4, 5}, {50, 1}, {60, 1}}, {1, 2});
  M.SetLocalModel(mblLMMajority);
  M.SetNumNearestNb(5);
  s = {0, 0};
  M.ApplyModel(s, 0, 0);
  EXPECT_EQ(s[1], 5);
}

TEST(MemBasedLearner, ContingencyTable) {
  TMemBasedLearner L(nullptr);
  Fill(L, {{0, 1}, {0.1, 1}, {5, 2}, {5.1, 3}, {9, 3}, {9.2, 3}}, {1, 0});
  TDataTable& t = *L.ModelData();
  TInt2DArray tab{{7}};
  EXPECT_EQ(L.CalcContingencyTable(2, 1, tab), -2);
  t.SetMScaleType(2, stNominal);
  EXPECT_EQ(L.CalcContingencyTable(3, 1, tab), -1);
  EXPECT_EQ(L.CalcContingencyTable(-1, 1, tab), -1);
  EXPECT_EQ(tab, (TInt2DArray{{7}}));
  ASSERT_EQ(L.CalcContingencyTable(2, 1, tab), 0);
  // own category by nearest other row: 1->1, 1->1, 2->3, 3->2, 3->3, 3->3
  const TInt2DArray want{{2, 0, 0, 2}, {0, 0, 1, 1}, {0, 1, 2, 3}, {2, 1, 3, 6}};
  EXPECT_EQ(tab, want);
  // An empty cell (category 0) is left out instead of writing outside.
  t.SetIsEmpty(2, 6, true);
  t.SetElem(2, 6, 0);
  t.SetIsEmpty(2, 6, true);
  ASSERT_EQ(L.CalcContingencyTable(2, 150, tab), 0);
  EXPECT_EQ(tab[3][3], 4 * 5);  // five other rows each, row 6 left out as own and as neighbour
  t.SetIsEmpty(2, 6, false);
  t.SetElem(2, 6, 200);
  EXPECT_EQ(L.CalcContingencyTable(2, 1, tab), -3);
  t.SetElem(2, 6, 0);
  EXPECT_EQ(L.CalcContingencyTable(2, 1, tab), -4);
}

class LearnerFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    Fill(L, {{1, 2.5, 1}, {2, -3.25, 2}, {3, 1e-7, 1}}, {1, 1, 2});
    TDataTable& t = *L.ModelData();
    t.SetMScaleType(1, stNominal);
    t.SetNominalID(1, 1, "red");
    t.SetNominalID(1, 3, "blue");
    t.SetColName(2, "width");
    t.SetRowName(3, "third");
    t.SetRowAttrib(2, 9);
    t.SetCellState(2, 3, 0x40);
    t.SetComment("table <comment>");
    L.SetComment("a <b>&c</b>\r\nnext");
    L.SetModelName("model one");
    L.SetNumNearestNb(2);
    L.SetDistMode(mblDistManhattan);
    L.SetScalingMode(mblStandardized);
    L.SetLocalModel(mblLMMajority);
  }
  void TearDown() override {
    for (const auto& f : files) std::filesystem::remove(f);
  }
  std::string File(const std::string& stem) {
    files.push_back(TempName(stem));
    return files.back();
  }
  static void ExpectSame(const TMemBasedLearner& a, const TMemBasedLearner& b) {
    EXPECT_EQ(a.Comment(), b.Comment());
    EXPECT_EQ(a.ModelName(), b.ModelName());
    EXPECT_EQ(a.NumNearestNb(), b.NumNearestNb());
    EXPECT_EQ(a.DistMode(), b.DistMode());
    EXPECT_EQ(a.ScalingMode(), b.ScalingMode());
    EXPECT_EQ(a.LocalModel(), b.LocalModel());
    const TDataTable &s = *a.ModelData(), &t = *b.ModelData();
    ASSERT_EQ(s.NrOfColumns(), t.NrOfColumns());
    ASSERT_EQ(s.NrOfRows(), t.NrOfRows());
    EXPECT_EQ(s.Comment(), t.Comment());
    for (int c = 1; c <= s.NrOfColumns(); ++c) {
      EXPECT_EQ(s.MScaleType(c), t.MScaleType(c));
      EXPECT_EQ(s.ColName(c), t.ColName(c));
      EXPECT_EQ(s.ColAttrib(c), t.ColAttrib(c));
      for (int k = 1; k <= 5; ++k) EXPECT_EQ(s.NominalID(c, k), t.NominalID(c, k));
      for (int r = 1; r <= s.NrOfRows(); ++r) {
        EXPECT_EQ(s.Elem(c, r), t.Elem(c, r));
        EXPECT_EQ(s.CellState(c, r), t.CellState(c, r));
      }
    }
    for (int r = 1; r <= s.NrOfRows(); ++r) {
      EXPECT_EQ(s.RowName(r), t.RowName(r));
      EXPECT_EQ(s.RowAttrib(r), t.RowAttrib(r));
    }
  }
  TMemBasedLearner L{nullptr};
  std::vector<std::string> files;
};

TEST_F(LearnerFiles, XmlRoundTripAndDataId) {
  const auto f = File("mbl.xml");
  L.StoreModelXML(f, "set 7");
  const std::string text = ReadAll(f);
  EXPECT_EQ(text.rfind("<?xml version=\"1.0\"?>\r\n<membasedlearner sig=\"Qelvantor\" vers=\"1.000\" id=\"set 7\">\r\n"
                       "<!-- TMemBasedLearner / Quarlin -->\r\n",
                       0),
            0u);
  EXPECT_NE(text.find("<numnnb>2</numnnb>\r\n<distmode>manhattan</distmode>\r\n<scaling>standardized</scaling>\r\n"
                      "<locmodel>majority vote</locmodel>\r\n<modeldata>\r\n"),
            std::string::npos);
  TMemBasedLearner R(nullptr);
  std::string id = "x";
  ASSERT_EQ(R.LoadModelXML(f, id), 0);
  EXPECT_EQ(id, "set 7");
  ExpectSame(L, R);
}

// The XML form keeps 10 significant digits, and every value it writes
// reads back: DBL_MAX, whose 10 digits lie beyond the doubles, keeps 17
// (the file was refused before); subnormal and other values take their 10
// digits' double.
TEST_F(LearnerFiles, XmlValuesAtTheEndsOfTheRangeReadBack) {
  const double values[] = {DBL_MAX, -DBL_MAX, 0x1.fffffffffffffp+1022, DBL_MIN, 0x0.0000000000001p-1022,
                           0x1.721fbfcc6244bp+590};
  TDataTable& t = *L.ModelData();
  ASSERT_GE(t.NrOfRows(), 3);
  const auto f = File("mbl_range.xml");
  for (size_t i = 0; i < std::size(values); i += 3) {
    for (size_t k = 0; k < 3; ++k) t.SetElem(2, 1 + static_cast<int32_t>(k), values[i + k]);
    L.StoreModelXML(f, "range");
    TMemBasedLearner R(nullptr);
    std::string id;
    ASSERT_EQ(R.LoadModelXML(f, id), 0) << values[i];
    for (size_t k = 0; k < 3; ++k) {
      const double v = values[i + k];
      char ten[40];
      const char* end = std::to_chars(ten, ten + sizeof ten, v, std::chars_format::general, 10).ptr;
      double want = v;
      if (std::fabs(v) != DBL_MAX) std::from_chars(ten, end, want);
      EXPECT_EQ(R.ModelData()->Elem(2, 1 + static_cast<int32_t>(k)), want) << v;
    }
  }
}

TEST_F(LearnerFiles, XmlNamesSettingsAndRefusals) {
  const auto f = File("mbl2.xml");
  L.StoreModelXML(f, "a");
  std::string text = ReadAll(f);
  auto replace = [&](std::string s, const std::string& from, const std::string& to) {
    const auto p = s.find(from);
    EXPECT_NE(p, std::string::npos) << from;
    return s.replace(p, from.size(), to);
  };
  // Capitals are accepted; an unknown name leaves the mode as it was.
  std::string t2 = replace(replace(text, "manhattan", "MAHALANOBIS"), "majority vote", "nonsense");
  WriteAll(f, t2);
  TMemBasedLearner R(nullptr);
  R.SetLocalModel(mblLMWgtGauss);
  std::string id;
  ASSERT_EQ(R.LoadModelXML(f, id), 0);
  EXPECT_EQ(R.DistMode(), mblDistMahalanobis);
  EXPECT_EQ(R.LocalModel(), mblLMWgtGauss);
  // A neighbour count beyond the list is limited; a text that is no number raises.
  WriteAll(f, replace(text, "<numnnb>2<", "<numnnb>100000<"));
  ASSERT_EQ(R.LoadModelXML(f, id), 0);
  EXPECT_EQ(R.NumNearestNb(), 100);
  WriteAll(f, replace(text, "<numnnb>2<", "<numnnb>two<"));
  EXPECT_THROW(R.LoadModelXML(f, id), EConvertError);
  // Without a model table, or with a damaged one: -1, nothing changed.
  TMemBasedLearner before(nullptr);
  before.SetModelName("keep");
  const auto md = text.find("<modeldata>");
  const auto me = text.find("</modeldata>") + std::string("</modeldata>\r\n").size();
  WriteAll(f, text.substr(0, md) + text.substr(me));
  EXPECT_EQ(before.LoadModelXML(f, id), -1);
  EXPECT_EQ(before.ModelName(), "keep");
  EXPECT_EQ(before.NumNearestNb(), 3);
  WriteAll(f, replace(text, "<size>", "<size>x"));
  EXPECT_EQ(before.LoadModelXML(f, id), -1);
  EXPECT_EQ(before.ModelName(), "keep");
  WriteAll(f, "<?xml version=\"1.0\"?>\r\n<other/>\r\n");
  EXPECT_EQ(before.LoadModelXML(f, id), -1);
  EXPECT_THROW(before.LoadModelXML(f + ".missing", id), EInOutError);
}

// A file cut anywhere before the end of its root element is refused without
// raising, and the learner keeps what it had.
TEST_F(LearnerFiles, XmlTruncatedFilesAreRefused) {
  const auto f = File("mbl5.xml");
  L.StoreModelXML(f, "t");
  const std::string good = ReadAll(f);
  const size_t end = good.rfind("</membasedlearner>") + 18;
  std::vector<std::string> cuts{good.substr(0, good.find("<numnnb>2") + 9),      // inside an element
                                good.substr(0, good.rfind("</modeldata>")),    // without the last two end tags
                                good.substr(0, end - 1)};                      // without the last '>'
  for (size_t n = 0; n < end; n += 7) cuts.push_back(good.substr(0, n));
  TMemBasedLearner R(nullptr);
  R.SetModelName("unchanged");
  R.SetLocalModel(mblLMRegress);
  for (const std::string& text : cuts) {
    WriteAll(f, text);
    std::string id;
    int32_t r = 0;
    EXPECT_NO_THROW(r = R.LoadModelXML(f, id)) << text.size();
    EXPECT_EQ(r, -1) << text.size();
  }
  EXPECT_EQ(R.ModelName(), "unchanged");
  EXPECT_EQ(R.LocalModel(), mblLMRegress);
  EXPECT_EQ(R.ModelData()->NrOfColumns(), 1);
  // An element without its end tag inside a whole root element is refused too.
  std::string open = good;
  open.replace(open.find("<numnnb>2</numnnb>"), 18, "<numnnb>2");
  WriteAll(f, open);
  std::string id;
  EXPECT_EQ(R.LoadModelXML(f, id), -1);
  WriteAll(f, good);
  EXPECT_EQ(R.LoadModelXML(f, id), 0);
}

TEST_F(LearnerFiles, BinaryLayoutAndRoundTrip) {
  const auto f = File("mbl.bin");
  L.StoreModelBin(f, "id-42");
  const std::string b = ReadAll(f);
  auto i32 = [&](size_t p) {
    uint32_t u = 0;
    for (int i = 0; i < 4; ++i) u |= static_cast<uint32_t>(static_cast<unsigned char>(b[p + i])) << (8 * i);
    return static_cast<int32_t>(u);
  };
  EXPECT_EQ(i32(0), 24);
  EXPECT_EQ(b.substr(4, 26), "TMemBasedLearner/Quarlin\r\n");
  EXPECT_EQ(i32(30), 10);
  EXPECT_EQ(b.substr(34, 12), "vers=1.000\r\n");
  // After the header fields: column 1 nominal with 150 label lines, column 2
  // interval without any.
  const std::string tableComment = "table <comment>";
  const auto p = b.find(tableComment + "\r\n");
  ASSERT_NE(p, std::string::npos);
  size_t q = p + tableComment.size() + 2;
  EXPECT_EQ(i32(q), 3);
  EXPECT_EQ(i32(q + 4), 3);
  EXPECT_EQ(i32(q + 8), 150);
  EXPECT_EQ(i32(q + 12), 1);
  q += 16;
  EXPECT_EQ(b.substr(q, 12), "red\r\n\r\nblue\r");
  for (int k = 0; k < 150; ++k) q = b.find("\r\n", q) + 2;
  EXPECT_EQ(i32(q), 3);
  EXPECT_EQ(i32(q + 4), 3);
  EXPECT_EQ(i32(q + 8), 3);  // the first column name
  EXPECT_EQ(b.substr(q + 12, 5), "C-1\r\n");

  TMemBasedLearner R(nullptr);
  std::string id;
  ASSERT_EQ(R.LoadModelBin(f, id), 0);
  EXPECT_EQ(id, "id-42");
  ExpectSame(L, R);  // the comment with CR LF survives: lines are read by their count
}

// Names are count-prefixed lines: every byte of them comes back except the
// outer blanks, which the format does not keep.
TEST_F(LearnerFiles, BinaryNamesKeepTheirControlCharacters) {
  TDataTable& t = *L.ModelData();
  t.SetColName(1, "\x01" "a\x02");
  t.SetColName(2, "\tb\x1f");
  t.SetRowName(1, "  padded\x1b ");
  t.SetRowName(2, "r\r\n");
  L.SetModelName("\x03model\x04");
  const auto f = File("mbl6.bin");
  L.StoreModelBin(f, "\x05id");
  TMemBasedLearner R(nullptr);
  std::string id;
  ASSERT_EQ(R.LoadModelBin(f, id), 0);
  EXPECT_EQ(id, "\x05id");
  EXPECT_EQ(R.ModelName(), "\x03model\x04");
  const TDataTable& u = *R.ModelData();
  EXPECT_EQ(u.ColName(1), "\x01" "a\x02");
  EXPECT_EQ(u.ColName(2), "\tb\x1f");
  EXPECT_EQ(u.RowName(1), "padded\x1b");
  EXPECT_EQ(u.RowName(2), "r\r\n");
  EXPECT_EQ(u.RowName(3), "third");
}

TEST_F(LearnerFiles, BinaryScalingStaysUntilTheNextChange) {
  const auto f = File("mbl3.bin");
  L.StoreModelBin(f, "s");
  TMemBasedLearner R(nullptr);
  Fill(R, {{0, 0}, {10, 0}, {20, 0}}, {1, 1});  // means 10 and 0, variances 100 and 0
  std::string id;
  ASSERT_EQ(R.LoadModelBin(f, id), 0);
  ASSERT_EQ(R.ScalingMode(), mblStandardized);
  R.SetDistMode(mblDistEuclid);
  const TDoubleArray s{13, 0, 0};
  // Row 1 holds (1, 2.5): column 1 scaled by the old (10, 100), column 2
  // (old variance 0) only centred.
  EXPECT_DOUBLE_EQ(R.CalcDist(s, 1), std::sqrt(1.2 * 1.2 + 2.5 * 2.5));
  R.ModelData()->SetElem(3, 1, 1);  // any change recomputes them
  double m1, v1, m2, v2;
  R.ModelData()->NumericData()->MeanVar(1, 1, 1, 3, m1, v1);
  R.ModelData()->NumericData()->MeanVar(2, 1, 2, 3, m2, v2);
  EXPECT_NEAR(R.CalcDist(s, 1), std::hypot(12 / std::sqrt(v1), 2.5 / std::sqrt(v2)), 1e-14);
}

TEST_F(LearnerFiles, BinaryRefusalsLeaveTheLearnerAlone) {
  const auto f = File("mbl4.bin");
  L.StoreModelBin(f, "good");
  const std::string good = ReadAll(f);
  TMemBasedLearner R(nullptr);
  R.SetModelName("unchanged");
  std::string id = "old";
  EXPECT_EQ(R.LoadModelBin(f + ".missing", id), -2);
  WriteAll(f, "hello world, no learner here");
  EXPECT_EQ(R.LoadModelBin(f, id), -1);
  // Every truncation is refused.
  for (size_t n = 0; n < good.size(); n += (n < 400 ? 1 : 97)) {
    WriteAll(f, good.substr(0, n));
    const int32_t r = R.LoadModelBin(f, id);
    EXPECT_TRUE(r == -1 || r == -2) << n;
  }
  EXPECT_EQ(R.ModelName(), "unchanged");
  EXPECT_EQ(R.ModelData()->NrOfColumns(), 1);
  // Counts beyond the file and values out of range.
  auto patched = [&](size_t pos, int32_t v) {
    std::string s = good;
    for (int i = 0; i < 4; ++i) s[pos + i] = static_cast<char>((static_cast<uint32_t>(v) >> (8 * i)) & 0xFF);
    return s;
  };
  const size_t settings = good.find("model one\r\n") + 11;
  const size_t sizes = good.find("table <comment>\r\n") + 17;
  for (auto [pos, v] : std::vector<std::pair<size_t, int32_t>>{{settings, 0},
                                                               {settings, 101},
                                                               {settings + 4, 3},
                                                               {settings + 8, -1},
                                                               {settings + 12, 4},
                                                               {sizes, 2000000000},
                                                               {sizes + 4, 100000},
                                                               {sizes, 0},
                                                               {sizes + 4, -3},
                                                               {sizes + 12, 7},
                                                               {4 + 24 + 2, 1 << 30}}) {
    WriteAll(f, patched(pos, v));
    EXPECT_EQ(R.LoadModelBin(f, id), -2) << pos << " " << v;
  }
  // Counts near 2^31 whose size products leave 64 bits.
  for (auto [nc, nr] : std::vector<std::pair<int32_t, int32_t>>{
           {2147483647, 477218589}, {2147483647, 2147483647}, {2147483647, 1}, {1, 2147483647}}) {
    std::string s = patched(sizes, nc);
    for (int i = 0; i < 4; ++i) s[sizes + 4 + i] = static_cast<char>((static_cast<uint32_t>(nr) >> (8 * i)) & 0xFF);
    WriteAll(f, s);
    EXPECT_EQ(R.LoadModelBin(f, id), -2) << nc << " " << nr;
  }
  EXPECT_EQ(R.ModelName(), "unchanged");
  EXPECT_EQ(id, "old");
  EXPECT_EQ(R.ModelData()->NrOfRows(), 1);
}

// A thread with a deferred cancellation pending as it loads a model file:
// the load runs to its end (its reads hold the cancellation off; the binary
// reader's catch-all swallowed the forced unwind that a read started, and the
// process ended), and the thread ends at its next cancellation point.  And
// the application's handler of a model-table event that ends its thread in
// the middle of a load: the cancellation passes through the learner, which
// keeps its hook on its table, and the same load then works.
TEST_F(LearnerFiles, LoadsUnderCancellation) {
  if (test::ThreadSanitizer) GTEST_SKIP() << "the thread sanitizer starts no threads after a fork";
  const auto bin = File("mbl7.bin"), xml = File("mbl7.xml"), got = File("mbl7g.bin"), want = File("mbl7w.bin");
  L.StoreModelBin(bin, "seven");
  L.StoreModelXML(xml, "seven");
  for (const bool binary : {true, false}) {
    const auto load = [&](TMemBasedLearner& R, std::string& id) {
      return binary ? R.LoadModelBin(bin, id) : R.LoadModelXML(xml, id);
    };
    // What a load gives untroubled, written out whole.
    const auto same = [&](TMemBasedLearner& R) {
      TMemBasedLearner P(nullptr);
      std::string id;
      load(P, id);
      P.StoreModelBin(want, "");
      R.StoreModelBin(got, "");
      return ReadAll(got) == ReadAll(want);
    };
    const int pending = test::InChild([&] {
      TMemBasedLearner R(nullptr);
      std::string id;
      int32_t r = -9;
      const test::TThreadEnd end = test::OnThread([&] { r = load(R, id); }, true);
      if (!end.Returned) return 1;
      if (!end.Cancelled) return 2;
      return r == 0 && id == "seven" && same(R) ? 0 : 3;
    });
    EXPECT_TRUE(test::ExitedWith(pending, 0)) << binary << ": " << test::Describe(pending);
    const int inEvent = test::InChild([&] {
      TMemBasedLearner R(nullptr);
      R.ModelData()->OnChangeSetup = [](TObject*) { test::CancelHere(); };
      std::string id;
      const test::TThreadEnd end = test::OnThread([&] { load(R, id); }, false);
      if (end.Returned || !end.Cancelled) return 1;
      R.ModelData()->OnChangeSetup = nullptr;
      // The learner still follows its table: a change recomputes the scaling.
      R.SetScalingMode(mblStandardized);
      const TDoubleArray s{5, 0, 0};
      const double before = R.CalcDist(s, 1);
      R.ModelData()->SetElem(1, 2, 1000);
      if (R.CalcDist(s, 1) == before) return 2;
      TMemBasedLearner Q(nullptr);
      int32_t r = -9;
      const test::TThreadEnd again = test::OnThread([&] { r = load(Q, id); }, false);
      return again.Returned && !again.Cancelled && r == 0 && same(Q) ? 0 : 3;
    });
    EXPECT_TRUE(test::ExitedWith(inEvent, 0)) << binary << ": " << test::Describe(inEvent);
  }
}

}  // namespace
}  // namespace qel
