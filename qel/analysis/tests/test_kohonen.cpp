// The self-organising map: the training rules (rate, radius, cyclic grid,
// abort and resume), standardised data, and the XML form (round trips of
// all six operations, and damaged files that leave the map unchanged).
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "qel/analysis/Qel_kohonen.h"
#include "qel/platform/Streams.h"
#include "qel/platform/System.h"
#include "qel/platform/TextFile.h"
#include "qel/platform/tests/TempDir.h"

using namespace qel;

namespace {

std::unique_ptr<TMatrix> Rows(const std::vector<std::vector<double>>& rows) {
  auto m = std::make_unique<TMatrix>(nullptr);
  m->Resize(static_cast<int32_t>(rows[0].size()), static_cast<int32_t>(rows.size()));
  for (size_t r = 0; r < rows.size(); ++r)
    for (size_t c = 0; c < rows[r].size(); ++c)
      m->SetVal(static_cast<int32_t>(c + 1), static_cast<int32_t>(r + 1), rows[r][c]);
  return m;
}

std::string Xml(const TKohonen& k, std::string_view id = "map") {
  TStringStream s;
  k.WriteToXMLStream(s, true, id);
  return s.DataString();
}

int CountNonZero(const TKohonen& k) {
  int n = 0;
  for (int32_t x = 1; x <= k.SizeX(); ++x)
    for (int32_t y = 1; y <= k.SizeY(); ++y) n += k.GetWeight(x, y, 1) != 0;
  return n;
}

// A trained 3 x 2 map of two clusters in two inputs, standardised.
std::unique_ptr<TKohonen> Trained() {
  RandSeed = 99;
  auto k = std::make_unique<TKohonen>(nullptr);
  std::vector<std::vector<double>> rows;
  for (int i = 0; i < 20; ++i) rows.push_back({10 + 0.1 * i, -5 + 0.05 * i});
  for (int i = 0; i < 20; ++i) rows.push_back({30 - 0.1 * i, 5 - 0.05 * i});
  k->SetDataMat(Rows(rows).get());
  k->SetSizeX(3);
  k->SetSizeY(2);
  k->SetNrOfTrnSteps(40);
  k->StandardizeData();
  k->SetComment("two <clusters> & \"more\"");
  k->Trainit();
  return k;
}

}  // namespace

TEST(Kohonen, DefaultsAndTheSingleCell) {
  TKohonen k(nullptr);
  EXPECT_EQ(k.InitialNeighbors(), 2);
  EXPECT_EQ(k.NrOfTrnSteps(), 200);
  EXPECT_EQ(k.InitialAlpha(), 1.0);
  EXPECT_EQ(k.SizeX(), 1);
  EXPECT_EQ(k.NrOfInSens(), 1);
  EXPECT_FALSE(k.Cyclic());
  EXPECT_LT(std::fabs(k.GetWeight(1, 1, 1)), 0.1);  // random in [-0.1, 0.1)
  EXPECT_EQ(k.GetWeight(2, 1, 1), 0);

  // One step (T = 2, t = 1): the rate is ((2 - 1) / 2)^2 = 0.25 and the one
  // cell moves towards each object in turn.
  k.SetDataMat(Rows({{1}, {3}}).get());
  EXPECT_EQ(k.GetWeight(1, 1, 1), 0);  // new data: weights 0
  k.SetNrOfTrnSteps(2);
  k.ContinueTraining();
  EXPECT_EQ(k.CurAlpha(), 0.25);
  EXPECT_EQ(k.GetWeight(1, 1, 1), 0.25 + (3 - 0.25) * 0.25);
  EXPECT_EQ(k.CurStep(), 2);
  // Training once more goes one step with rate 0 and stops (t >= T).
  k.ContinueTraining();
  EXPECT_EQ(k.CurStep(), 3);
  EXPECT_EQ(k.CurAlpha(), 0);
  // A step count below 1 counts as 1.
  k.SetNrOfTrnSteps(0);
  k.Trainit();
  EXPECT_EQ(k.CurStep(), 2);

  // Sizes that are not positive are ignored; a new size zeroes the weights.
  k.SetSizeX(0);
  k.SetNumInsens(-1);
  EXPECT_EQ(k.SizeX(), 1);
  EXPECT_NE(k.GetWeight(1, 1, 1), 0);
  k.SetSizeX(1);
  EXPECT_EQ(k.GetWeight(1, 1, 1), 0);
  k.SetNumInsens(3);
  EXPECT_EQ(k.TrainData()->NrOfColumns(), 3);
  EXPECT_EQ(k.TrainData()->NrOfRows(), 2);
}

TEST(Kohonen, RadiusScheduleCyclicGridAndAbort) {
  TKohonen k(nullptr);
  k.SetDataMat(Rows({{1}}).get());
  k.SetInitialNeighbors(5);
  std::vector<int32_t> radius, percent;
  k.OnFeedback = [&](TObject* s, int32_t p) {
    EXPECT_EQ(s, &k);
    radius.push_back(k.CurNeighb());
    percent.push_back(p);
  };
  k.Trainit();
  ASSERT_EQ(radius.size(), 199u);  // t = 1 .. 199
  EXPECT_EQ(radius[0], 5);
  EXPECT_EQ(radius[128], 2);  // t = 129
  EXPECT_EQ(radius[129], 1);  // t = 130
  EXPECT_EQ(radius[198], 1);
  EXPECT_EQ(percent[0], 0);   // Round(0.5) = 0
  EXPECT_EQ(percent[1], 1);
  EXPECT_EQ(percent[198], 100);  // Round(99.5) = 100

  // A 4 x 4 grid with radius 4 at the first step: the flat grid reaches
  // every cell from the winner (1, 1); the cyclic one cuts the radius to 1
  // and wraps, reaching the 9 cells around (1, 1) once each.
  for (bool cyclic : {false, true}) {
    TKohonen g(nullptr);
    g.SetDataMat(Rows({{1}}).get());
    g.SetSizeX(4);
    g.SetSizeY(4);
    g.SetInitialNeighbors(4);
    g.SetNrOfTrnSteps(1000);
    g.SetCyclic(cyclic);
    g.OnFeedback = [&g](TObject*, int32_t) { g.AbortTraining(); };
    g.ContinueTraining();
    EXPECT_EQ(g.CurStep(), 2);  // stopped after one step
    EXPECT_EQ(CountNonZero(g), cyclic ? 9 : 16);
    if (cyclic) {
      for (auto [x, y] : {std::pair{4, 4}, {1, 4}, {2, 4}, {4, 1}, {2, 2}}) EXPECT_NE(g.GetWeight(x, y, 1), 0);
      EXPECT_EQ(g.GetWeight(3, 3, 1), 0);
    }
    // The winner moves with the full rate; ContinueTraining resumes at t = 2.
    EXPECT_DOUBLE_EQ(g.GetWeight(1, 1, 1), std::pow(999.0 / 1000, 2));
    g.OnFeedback = nullptr;
    g.SetNrOfTrnSteps(4);
    g.ContinueTraining();
    EXPECT_EQ(g.CurStep(), 4);
  }
}

TEST(Kohonen, StandardisedDataAndApply) {
  auto k = Trained();
  EXPECT_NEAR(k->Mean(1), 20, 1e-12);
  EXPECT_GT(k->StdDev(1), 5);
  // Winners in data units: each cluster has a cell near its centre.
  TVector in(nullptr);
  in.Resize(2);
  for (auto [x, y] : {std::pair{11.0, -4.5}, {29.0, 4.5}}) {
    in.SetVal(1, x);
    in.SetVal(2, y);
    int32_t bx = 0, by = 0;
    double d = -1;
    k->ApplyIt(in, bx, by, d);
    EXPECT_NEAR(k->GetWeight(bx, by, 1), x, 2.0);
    EXPECT_NEAR(k->GetWeight(bx, by, 2), y, 1.0);
    EXPECT_GE(d, 0);
    EXPECT_LT(d, 0.1);
  }
  // Objects with a value that is not finite are skipped, not spread.
  TKohonen n(nullptr);
  n.SetDataMat(Rows({{1, NAN}, {2, 2}}).get());
  n.Trainit();
  EXPECT_TRUE(std::isfinite(n.GetWeight(1, 1, 1)));
  EXPECT_TRUE(std::isfinite(n.GetWeight(1, 1, 2)));
}

// Data far from 1 and not standardised: the distances are compared scaled,
// so the cells learn the two clusters as they do from the plain data (their
// squares would overflow at 2^600 and vanish at 2^-600, every cell tying).
TEST(Kohonen, TrainsAndAppliesAtEveryScale) {
  for (const int k : {0, 600, -600}) {
    SCOPED_TRACE(k);
    const auto at = [k](double v) { return std::ldexp(v, k); };
    std::vector<std::vector<double>> rows;
    for (int i = 0; i < 20; ++i) rows.push_back({at(10 + 0.1 * i), at(-5 + 0.05 * i)});
    for (int i = 0; i < 20; ++i) rows.push_back({at(30 - 0.1 * i), at(5 - 0.05 * i)});
    RandSeed = 99;
    TKohonen map(nullptr);
    map.SetDataMat(Rows(rows).get());
    map.SetSizeX(3);
    map.SetSizeY(2);
    map.SetNrOfTrnSteps(40);
    map.Trainit();
    TVector in(nullptr);
    in.Resize(2);
    std::vector<std::pair<int32_t, int32_t>> cells;
    for (auto [x, y] : {std::pair{11.0, -4.5}, {29.0, 4.5}}) {
      in.SetVal(1, at(x));
      in.SetVal(2, at(y));
      int32_t bx = 0, by = 0;
      double d = -1;
      map.ApplyIt(in, bx, by, d);
      cells.emplace_back(bx, by);
      EXPECT_NEAR(std::ldexp(map.GetWeight(bx, by, 1), -k), x, 2.0);
      EXPECT_NEAR(std::ldexp(map.GetWeight(bx, by, 2), -k), y, 1.0);
      // Squared, in the data's units: beyond the double range at 2^600.
      if (k < 500)
        EXPECT_LT(std::ldexp(d, -2 * k), 4.0);
      else
        EXPECT_EQ(d, HUGE_VAL);
    }
    EXPECT_NE(cells[0], cells[1]);
  }
}

TEST(KohonenXml, RoundTripsOfAllSixOperations) {
  auto k = Trained();
  k->SetCyclic(true);
  const std::string text = Xml(*k);
  EXPECT_NE(text.find("<comment>two &lt;clusters&gt; &amp; &quot;more&quot;</comment>"), std::string::npos);

  // Stream: the second of two elements by its id.
  TStringStream two(Xml(TKohonen(nullptr), "first") + text);
  TKohonen s(nullptr);
  ASSERT_TRUE(s.ReadFromXMLStream(&two, "  MAP "));
  EXPECT_EQ(Xml(s), text);
  EXPECT_EQ(s.Comment(), k->Comment());
  EXPECT_TRUE(s.Cyclic());
  EXPECT_EQ(s.CurStep(), k->CurStep());
  EXPECT_EQ(s.TrainData()->NrOfColumns(), 2);
  EXPECT_EQ(s.TrainData()->NrOfRows(), 1);
  for (int32_t x = 1; x <= 3; ++x)
    for (int32_t y = 1; y <= 2; ++y)
      for (int32_t w = 1; w <= 2; ++w) EXPECT_EQ(s.GetWeight(x, y, w), k->GetWeight(x, y, w));

  // Files, whole and open.
  TTempDir dir;
  k->SaveAsXMLFile(dir.Path("map.xml"), "map");
  TKohonen f(nullptr);
  ASSERT_TRUE(f.LoadFromXMLFile(dir.Path("map.xml"), ""));
  EXPECT_EQ(Xml(f), text);
  {
    TTextFile out(dir.Path("two.xml"));
    out.Rewrite();
    out.WriteLn("<?xml version=\"1.0\"?>");
    k->WriteToOpenXMLFile(out, false, "a");
    f.SetComment("second");
    f.WriteToOpenXMLFile(out, false, "b");
    out.Close();
  }
  TKohonen o(nullptr);
  TTextFile in(dir.Path("two.xml"));
  in.Reset();
  ASSERT_TRUE(o.ReadFromOpenXMLFile(in, "b"));
  EXPECT_EQ(o.Comment(), "second");
  in.Close();
  EXPECT_FALSE(o.LoadFromXMLFile(dir.Path("missing.xml"), ""));
  // Control characters of the comment are written as blanks.
  k->SetComment("line1\r\nline2");
  TStringStream s2(Xml(*k));
  ASSERT_TRUE(o.ReadFromXMLStream(&s2, "map"));
  EXPECT_EQ(o.Comment(), "line1  line2");
}

TEST(KohonenXml, TruncatedInputIsRefused) {
  auto k = Trained();
  const std::string good = Xml(*k);
  const size_t end = good.rfind("</kohonen>") + 10;
  TKohonen m(nullptr);
  const std::string before = Xml(m);
  for (size_t n = 0; n < end; ++n) {
    TStringStream in(good.substr(0, n));
    EXPECT_FALSE(m.ReadFromXMLStream(&in, "map")) << n;
  }
  EXPECT_EQ(Xml(m), before);
  TStringStream whole(good);
  EXPECT_TRUE(m.ReadFromXMLStream(&whole, "map"));
}

TEST(KohonenXml, DamagedInputLeavesTheMapUnchanged) {
  auto k = Trained();
  const std::string good = Xml(*k);
  auto replace = [&](const std::string& from, const std::string& to) {
    std::string s = good;
    const size_t at = s.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? s : s.replace(at, from.size(), to);
  };
  const std::vector<std::string> bad = {
      good.substr(0, good.size() / 2),                                     // cut short
      replace("</kohonen>", ""),                                           // no end tag
      replace("<cell ix=\"3\" iy=\"2\">", "<cell ix=\"3\" iy=\"1\">"),      // a cell twice, one missing
      replace("<cell ix=\"1\" iy=\"1\">", "<cell ix=\"0\" iy=\"1\">"),      // outside the grid
      replace("<cell ix=\"2\" iy=\"2\">", "<cell ix=\"2\" iy=\"2\">1 "),    // one number too many
      replace("<meanstddev ix=\"2\">", "<meanstddev ix=\"1\">"),           // an input twice
      replace("<sizex>3</sizex>", "<sizex>2147483647</sizex>"),            // more weights than bytes
      replace("<sizey>2</sizey>", "<sizey>-2</sizey>"),
      replace("<nrinsens>2</nrinsens>", "<nrinsens>two</nrinsens>"),
      replace("<cyclic>false</cyclic>", "<cyclic>maybe</cyclic>"),
      replace("<maxalpha>1</maxalpha>", "<maxalpha>1x</maxalpha>"),
      replace("<comment>", "<remark>x</remark><comment>"),                 // an unknown tag
      replace("<kohonen", "<kohonan"),                                     // no element
      "",
  };
  TKohonen target(nullptr);
  target.SetSizeX(2);
  target.SetComment("keep me");
  const std::string before = Xml(target);
  for (size_t i = 0; i < bad.size(); ++i) {
    TStringStream s(bad[i]);
    EXPECT_FALSE(target.ReadFromXMLStream(&s, "map")) << i;
    EXPECT_EQ(Xml(target), before) << i;
  }
  TStringStream other(good);
  EXPECT_FALSE(target.ReadFromXMLStream(&other, "another id"));
  EXPECT_FALSE(target.ReadFromXMLStream(nullptr, ""));
  EXPECT_EQ(Xml(target), before);
  // A size line moved behind the first cell is refused too.
  std::string late = replace("  <sizey>2</sizey>\r\n", "");
  late = late.replace(late.find("</kohonen>"), 0, "  <sizey>2</sizey>\r\n");
  TStringStream ls(late);
  EXPECT_FALSE(target.ReadFromXMLStream(&ls, "map"));
}
