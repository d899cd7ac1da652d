#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "qel/core/Qel_streams.h"
#include "qel/analysis/Qel_datatable.h"
#include "qel/analysis/detail/DataTable.h"
#include "qel/analysis/tests/DataTableTestUtil.h"
#include "qel/numerics/tests/MatrixTestUtil.h"
#include "qel/platform/Clipbrd.h"
#include "qel/platform/Streams.h"
#include "qel/platform/TextFile.h"
#include "qel/platform/tests/TempDir.h"

using namespace qel;
using namespace qel::test;

namespace {

// Three columns (nominal with labels, interval, ratio) and four rows with
// every kind of content.  WithQuotes adds texts that the ASC file cannot
// carry unchanged.
std::unique_ptr<TDataTable> Sample(bool WithQuotes) {
  auto t = std::make_unique<TDataTable>(nullptr);
  t->Resize(3, 4);
  t->SetComment(WithQuotes ? "a <comment> & \"more\"" : "a <comment> & more");
  t->SetColName(1, "colour");
  t->SetColName(2, WithQuotes ? "x \"raw\"" : "x, raw; value");
  t->SetColName(3, "größe");
  t->SetRowName(1, "first row");
  t->SetRowName(2, "");
  t->SetRowName(3, "a&b<c>");
  for (int32_t r = 1; r <= 4; ++r) t->SetRowAttrib(r, r == 2 ? -7 : r * 100);
  t->SetColAttrib(2, 42);
  t->SetMScaleType(1, stNominal);
  t->SetNominalID(1, 1, "red");
  t->SetNominalID(1, 3, "dark blue");
  t->SetMScaleType(3, stRatio);
  const double v[4][3] = {{1, 0.1, 1e-300}, {3, -2.5, 3.141592653589793}, {1, 123456789.123, 0}, {3, -0.0, 6.02e23}};
  for (int32_t r = 1; r <= 4; ++r)
    for (int32_t c = 1; c <= 3; ++c) t->NumericData()->SetVal(c, r, v[r - 1][c - 1]);
  t->SetCellState(3, 3, 0x02);  // empty, value 0
  t->SetCellState(2, 4, 0x20 | 0x40);
  t->SetCellState(1, 2, 0x80);
  return t;
}

std::string XmlOf(const TDataTable& t) {
  TStringStream s;
  t.WriteToXMLStream(s, false, 0, "snap");
  return s.DataString();
}

// What the ASC and CSV forms keep: size, names, values and the empty bit.
void ExpectSameCells(const TDataTable& a, const TDataTable& b, bool Names) {
  ASSERT_EQ(a.NrOfColumns(), b.NrOfColumns());
  ASSERT_EQ(a.NrOfRows(), b.NrOfRows());
  if (Names) {
    EXPECT_EQ(ColNames(a), ColNames(b));
    EXPECT_EQ(RowNames(a), RowNames(b));
  }
  for (int32_t c = 1; c <= a.NrOfColumns(); ++c)
    for (int32_t r = 1; r <= a.NrOfRows(); ++r) {
      EXPECT_EQ(a.IsEmpty(c, r), b.IsEmpty(c, r)) << c << "," << r;
      EXPECT_EQ(a.NumericData()->GetVal(c, r), b.NumericData()->GetVal(c, r)) << c << "," << r;
    }
}

}  // namespace

TEST(DataTableFiles, XmlRoundTripsEverything) {
  TTempDir dir;
  auto src = Sample(true);
  src->NumericData()->SetVal(2, 2, std::numeric_limits<double>::quiet_NaN());
  src->NumericData()->SetVal(3, 1, -INFINITY);
  const std::string expected = XmlOf(*src);

  // A string holding a decoy table before the wanted one.
  TStringStream s;
  WriteLnStream(s, "prefix text");
  TDataTable decoy(nullptr);
  decoy.WriteToXMLStream(s, false, 0, "other");
  src->WriteToXMLStream(s, false, 0, "Model A");
  WriteLnStream(s, "after");
  const std::string text = s.DataString();
  {
    TDataTable t(nullptr);
    int calls = 0;
    t.OnChange = [&](TObject*) { ++calls; };
    int32_t at = 1;
    ASSERT_TRUE(t.ReadFromXMLString(text, at, "  model a "));
    EXPECT_EQ(XmlOf(t), expected);
    EXPECT_EQ(text.substr(static_cast<size_t>(at - 1)), "\r\nafter\r\n");
    EXPECT_GE(calls, 1);
    calls = 0;
    t.NumericData()->SetVal(1, 1, 2);  // still hooked
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(std::bit_cast<uint64_t>(t.NumericData()->GetVal(2, 4)), std::bit_cast<uint64_t>(-0.0));
  }
  {
    src->SaveAsXMLFile(dir.Path("t.xml"), 17, "x");
    TDataTable t(nullptr);
    ASSERT_TRUE(t.LoadFromXMLFile(dir.Path("t.xml"), ""));
    EXPECT_EQ(XmlOf(t), expected);
    EXPECT_FALSE(t.LoadFromXMLFile(dir.Path("t.xml"), "y"));
    EXPECT_FALSE(t.LoadFromXMLFile(dir.Path("none.xml"), ""));
  }
  {
    TStringStream in(text);
    TDataTable t(nullptr);
    ASSERT_TRUE(t.ReadFromXMLStream(&in, "model A"));
    EXPECT_EQ(XmlOf(t), expected);
  }
  {
    // A few significant digits on request.
    TStringStream out;
    src->WriteToXMLStream(out, true, 3, "");
    EXPECT_NE(out.DataString().find(">3.14</cell>"), std::string::npos);
  }
}

TEST(DataTableFiles, DamagedXmlLeavesTableUnchanged) {
  auto src = Sample(false);
  TStringStream s;
  src->WriteToXMLStream(s, false, 0, "id");
  const std::string good = s.DataString();
  auto replaced = [&good](const std::string& from, const std::string& to) {
    std::string t = good;
    t.replace(t.find(from), from.size(), to);
    return t;
  };
  const std::vector<std::string> bad = {
      good.substr(0, good.size() / 2),                               // cut
      replaced("</datatable>", ""),                                  // no end
      replaced("<size>3 4</size>", "<size>3 x</size>"),              // count no number
      replaced("<size>3 4</size>", "<size>100000 100000</size>"),    // more than the input holds
      replaced("<size>3 4</size>", "<size>-1 4</size>"),             //
      replaced("<cell ix=\"1\" iy=\"1\">", "<cell ix=\"4\" iy=\"1\">"),  // outside
      replaced(">0.10000000000000001</cell>", ">0.1x</cell>"),       // bad value
      replaced("<comment>", "<strange>x</strange><comment>"),        // unknown element
      replaced("scale=\"Nominal\"", "scale=\"Tiny\""),               //
      replaced("<idf ix=\"3\">", "<idf ix=\"151\">"),                //
      replaced("<col ix=\"2\">42</col>", "<col ix=\"2\">4.5</col>"),  // attribute no integer
      "",
  };
  TDataTable t(nullptr);
  t.SetComment("keep me");
  const std::string before = XmlOf(t);
  for (size_t k = 0; k < bad.size(); ++k) {
    int32_t at = 1;
    EXPECT_FALSE(t.ReadFromXMLString(bad[k], at, "id")) << k;
    EXPECT_EQ(at, 1);
    EXPECT_EQ(XmlOf(t), before) << k;
  }
  int32_t at = 1;
  EXPECT_TRUE(t.ReadFromXMLString(good, at, "id"));
}

// An element cut anywhere before the end tag of the table is refused by the
// string, stream and file readers alike.
TEST(DataTableFiles, TruncatedXmlIsRefused) {
  TTempDir dir;
  auto src = Sample(false);
  src->SaveAsXMLFile(dir.Path("whole.xml"), 0, "id");
  const std::string good = dir.Read("whole.xml");
  const size_t end = good.rfind("</datatable>") + 12;
  TDataTable t(nullptr);
  t.SetComment("keep me");
  const std::string before = XmlOf(t);
  for (size_t n = 0; n < end; ++n) {
    const std::string text = good.substr(0, n);
    int32_t at = 1;
    EXPECT_FALSE(t.ReadFromXMLString(text, at, "id")) << n;
    TStringStream in(text);
    EXPECT_FALSE(t.ReadFromXMLStream(&in, "id")) << n;
    if (n % 5 == 0 || n + 1 == end) {
      EXPECT_FALSE(t.LoadFromXMLFile(dir.Make("cut.xml", text), "id")) << n;
    }
  }
  EXPECT_EQ(XmlOf(t), before);
  // A list element without its end tag inside a whole table.
  std::string open = good;
  open.erase(open.find("</colnames>"), 11);
  EXPECT_FALSE(t.LoadFromXMLFile(dir.Make("open.xml", open), "id"));
  EXPECT_TRUE(t.LoadFromXMLFile(dir.Path("whole.xml"), "id"));
}

// Labels stay with a column whose scale is not categorical (the table keeps
// them for when it becomes categorical again), and so does the ASC file.
TEST(DataTableFiles, AscKeepsTheLabelsOfNumericColumns) {
  for (TMScaleType scale : {stRatio, stInterval}) {
    TDataTable t(nullptr);
    t.Resize(1, 2);
    t.SetMScaleType(1, stNominal);
    t.SetNominalID(1, 1, "lo");
    t.SetNominalID(1, 4, "high");
    t.SetMScaleType(1, scale);
    TStringStream out;
    ASSERT_EQ(t.ExportAsASC(&out, 3), "");
    TDataTable u(nullptr);
    TStringStream in(out.DataString());
    ASSERT_EQ(u.ImportASC(&in), 0) << out.DataString();
    EXPECT_EQ(u.MScaleType(1), scale);
    EXPECT_EQ(u.NominalID(1, 1), "");  // not categorical: no labels shown
    u.SetMScaleType(1, stNominal);
    EXPECT_EQ(u.NominalID(1, 1), "lo") << MScaleTypeNames[scale];
    EXPECT_EQ(u.NominalID(1, 4), "high");
    EXPECT_EQ(u.NominalID(1, 2), "");
  }
}

TEST(DataTableFiles, AscRoundTrip) {
  TTempDir dir;
  auto src = Sample(false);
  const TStr2DArray cust = {{"a", "b\tc", "", "d"}, {"e"}};
  ASSERT_EQ(src->ExportAsASC(dir.Path("t.asc"), -1, cust), "");
  const std::string bytes = dir.Read("t.asc");
  EXPECT_EQ(bytes.substr(0, bytes.find("\r\n\"")),
            "a <comment> & more\r\n3\t;nr. of columns\r\n4\t;nr. of rows\r\n"
            "TRUE TRUE TRUE TRUE\t;row attributes, column names, row names, nominal variables");
  EXPECT_NE(bytes.find("\r\nNominal\t1 \"red\"\t3 \"dark blue\"\r\nInterval\r\nRatio\r\n"), std::string::npos);

  TDataTable t(nullptr);
  TStr2DArray back;
  ASSERT_EQ(t.ImportASC(dir.Path("t.asc"), back), 0);
  ExpectSameCells(*src, t, true);
  EXPECT_EQ(t.Comment(), src->Comment());
  for (int32_t r = 1; r <= 4; ++r) EXPECT_EQ(t.RowAttrib(r), src->RowAttrib(r));
  EXPECT_EQ(t.MScaleType(1), stNominal);
  EXPECT_EQ(t.MScaleType(3), stRatio);
  EXPECT_EQ(t.NominalID(1, 3), "dark blue");
  EXPECT_EQ(t.ElemNominal(1, 2), "dark blue");
  EXPECT_EQ(back, (TStr2DArray{{"a", "b c", "", "d"}, {"e", "", "", ""}}));

  // The stream form, two decimals.
  TStringStream out;
  ASSERT_EQ(src->ExportAsASC(&out, 2), "");
  TStringStream in(out.DataString());
  TDataTable u(nullptr);
  ASSERT_EQ(u.ImportASC(&in), 0);
  EXPECT_EQ(u.NumericData()->GetVal(3, 2), 3.14);
  EXPECT_EQ(u.NumericData()->GetVal(2, 3), 123456789.12);
  EXPECT_EQ(ColNames(u), ColNames(*src));

  // An open text file takes the same text.
  {
    TTextFile f(dir.Path("o.asc"));
    f.Rewrite();
    src->ExportAsASC(f, 2);
    f.Close();
    EXPECT_EQ(dir.Read("o.asc").substr(out.DataString().find("\r\n")),
              out.DataString().substr(out.DataString().find("\r\n")));
  }

  // A file of the matrix writer (all flags FALSE) reads too.
  TMatrix m(nullptr);
  m.Resize(2, 2);
  m.SetVal(2, 1, 1.5);
  ASSERT_EQ(m.ExportAsASC(dir.Path("m.asc"), 3, ""), 0);
  ASSERT_EQ(t.ImportASC(dir.Path("m.asc")), 0);
  EXPECT_EQ(t.NumericData()->GetVal(2, 1), 1.5);
  EXPECT_EQ(ColNames(t), (std::vector<std::string>{"C-1", "C-2"}));
  EXPECT_EQ(t.MScaleType(1), stInterval);

  EXPECT_EQ(src->ExportAsASC(dir.Path("no/such/dir.asc"), 2), "cannot create " + dir.Path("no/such/dir.asc"));
  EXPECT_EQ(src->ExportAsASC(static_cast<TStream*>(nullptr), 2), "no stream");
}

TEST(DataTableFiles, DamagedAscLeavesTableUnchanged) {
  const std::string head = "c\r\n2\r\n2\r\nTRUE TRUE TRUE FALSE\r\n\"A\"\t\"B\"\r\n";
  const struct {
    std::string text;
    int32_t code;
  } cases[] = {
      {"c\r\nx\r\n2\r\nFALSE FALSE FALSE FALSE\r\n1 2\r\n3 4\r\n", -2},
      {"c\r\n2\r\n2\r\nMAYBE FALSE FALSE FALSE\r\n1 2\r\n3 4\r\n", -2},
      {"c\r\n100000\r\n100000\r\nFALSE FALSE FALSE FALSE\r\n1 2\r\n", -3},
      {"c\r\n2\r\n1\r\nTRUE TRUE TRUE TRUE\r\n\"A\"\t\"B\"\r\nHuge\r\nInterval\r\n1\t\"r\"\t1\t2\r\n", -4},
      {"c\r\n2\r\n1\r\nTRUE TRUE TRUE TRUE\r\n\"A\"\t\"B\"\r\nNominal\t0 \"x\"\r\nInterval\r\n1\t\"r\"\t1\t2\r\n", -4},
      {head + "x\t\"r\"\t1\t2\r\n1\t\"s\"\t3\t4\r\n", -5},
      {head + "1\t\"r\"\t1\t2\r\n", -6},
      {head + "1\t\"r\"\t1\tzz\r\n1\t\"s\"\t3\t4\r\n", -6},
      {head + "1\t\"r\"\t1\r\n1\t\"s\"\t3\t4\r\n", -6},
  };
  TTempDir dir;
  auto t = Sample(false);
  const std::string before = XmlOf(*t);
  for (const auto& k : cases) {
    TStringStream in(k.text);
    EXPECT_EQ(t->ImportASC(&in), k.code) << k.text;
    EXPECT_EQ(t->ReadFromASC(dir.Make("d.asc", k.text), 1, 1, true), k.code) << k.text;
    EXPECT_EQ(XmlOf(*t), before);
  }
  EXPECT_EQ(t->ImportASC(dir.Path("missing.asc")), -1);
  EXPECT_EQ(t->ImportASC(static_cast<TStream*>(nullptr)), -1);
  EXPECT_EQ(XmlOf(*t), before);
  // The good form of the same file reads.
  TStringStream ok(head + "1\t\"r\"\t1\t2\r\n2\t\"s\"\t3\t###\r\n");
  EXPECT_EQ(t->ImportASC(&ok), 0);
  EXPECT_TRUE(t->IsEmpty(2, 2));
  EXPECT_EQ(t->RowName(2), "s");
}

TEST(DataTableFiles, ReadFromAscPlacesTheBlock) {
  const std::string block =
      "c\r\n2\r\n1\r\nTRUE TRUE TRUE TRUE\r\n\"P\"\t\"Q\"\r\nNominal\t2 \"two\"\r\nRatio\r\n9\t\"new\"\t2\t7.5\r\n";
  auto make = [] {
    auto t = TableFromRows({{1, 2}, {3, 4}});
    t->SetMScaleType(2, stOrdinal);
    t->SetNominalID(2, 1, "one");
    return t;
  };
  {
    auto t = make();
    TStringStream in(block);
    int resized = 0;
    t->OnResize = [&](TObject*, int32_t, int32_t, int32_t nc, int32_t nr) { resized = nc * 10 + nr; };
    ASSERT_EQ(t->ReadFromASC(&in, 2, 3, false), 0);
    EXPECT_EQ(resized, 33);
    EXPECT_EQ(ColumnValues(*t, 2), (std::vector<double>{2, 4, 2}));
    EXPECT_EQ(ColumnValues(*t, 3), (std::vector<double>{0, 0, 7.5}));
    EXPECT_EQ(ColNames(*t), (std::vector<std::string>{"C-1", "P", "Q"}));
    EXPECT_EQ(RowNames(*t), (std::vector<std::string>{"R-1", "R-2", "new"}));
    EXPECT_EQ(t->RowAttrib(3), 9);
    EXPECT_EQ(t->MScaleType(2), stOrdinal);  // labels kept without ReplaceIDs
    EXPECT_EQ(t->NominalID(2, 1), "one");
  }
  {
    auto t = make();
    TStringStream in(block);
    ASSERT_EQ(t->ReadFromASC(&in, 1, 1, true), 0);
    EXPECT_EQ(t->NrOfColumns(), 2);
    EXPECT_EQ(ColumnValues(*t, 1), (std::vector<double>{2, 3}));
    EXPECT_EQ(t->MScaleType(1), stNominal);
    EXPECT_EQ(t->NominalID(1, 2), "two");
    EXPECT_EQ(t->MScaleType(2), stRatio);
    EXPECT_EQ(t->CountNominalIDs(2), 0);
  }
  for (auto [x, y] : {std::pair{0, 1}, {1, 0}, {4, 1}, {1, 4}}) {
    auto t = make();
    TStringStream in(block);
    EXPECT_EQ(t->ReadFromASC(&in, x, y, true), -7);
    EXPECT_EQ(t->NrOfColumns(), 2);
  }
}

TEST(DataTableFiles, ClipboardAsc) {
  auto src = Sample(false);
  TStringStream out;
  ASSERT_EQ(src->ExportAsASC(&out, -1), "");
  Clipboard().SetAsText(out.DataString());
  TDataTable t(nullptr);
  EXPECT_EQ(t.ImportASC(Clipboard()), 0);
  ExpectSameCells(*src, t, true);
  EXPECT_EQ(t.ReadFromASC(Clipboard(), 4, 1, false), 0);
  EXPECT_EQ(t.NrOfColumns(), 6);
  Clipboard().Clear();
  EXPECT_EQ(t.ImportASC(Clipboard()), -1);
}

TEST(DataTableFiles, CsvRoundTrips) {
  TTempDir dir;
  auto src = Sample(true);
  src->SetColName(1, "line\r\nbreak");
  src->SetRowName(2, " padded ");
  for (TCSVDelimiters d : {csvTab, csvComma, csvSemicolon, csvBlank, csvColon}) {
    ASSERT_EQ(src->ExportAsCSV(dir.Path("t.csv"), -1, d, true, true), "");
    TDataTable t(nullptr);
    t.SetComment("mine");
    ASSERT_EQ(t.ImportFromCSV(dir.Path("t.csv"), d, true, true), 0) << int(d);
    ExpectSameCells(*src, t, true);
    EXPECT_EQ(t.Comment(), "mine");
    EXPECT_EQ(t.ImportFromCSV(dir.Path("t.csv"), d == csvBlank ? csvUnknown : d, true, true), 0);
  }
  // Without headers, with attributes and comment.
  auto small = TableFromRows({{1.25, -3}, {0, 2}});
  small->SetComment("say \"hi\"");
  small->SetRowAttrib(2, 5);
  small->SetCellState(1, 2, 0x02);
  ASSERT_EQ(small->ExportAsCSV(dir.Path("s.csv"), 2, csvComma, true, true, true, true), "");
  EXPECT_EQ(dir.Read("s.csv"), "\"say \"\"hi\"\"\"\r\n,,C-1,C-2\r\nR-1,0,1.25,-3.00\r\nR-2,5,,2.00\r\n");
  ASSERT_EQ(small->ExportAsCSV(dir.Path("s.csv"), 1, csvSemicolon, false, false), "");
  EXPECT_EQ(dir.Read("s.csv"), "1.3;-3.0\r\n;2.0\r\n");
  TDataTable t(nullptr);
  ASSERT_EQ(t.ImportFromCSV(dir.Path("s.csv"), csvSemicolon, false, false), 0);
  EXPECT_EQ(ColumnValues(t, 1), (std::vector<double>{1.3, 0}));
  EXPECT_TRUE(t.IsEmpty(1, 2));
  EXPECT_EQ(small->ExportAsCSV(dir.Path("s.csv"), 1, csvUnknown, false, false), "no delimiter");

  // Ragged rows, text cells and damaged files.
  ASSERT_EQ(t.ImportFromCSV(dir.Make("r.csv", "1,abc\n2\n\n3,4,5\n"), csvComma, false, false), 0);
  EXPECT_EQ(t.NrOfColumns(), 3);
  EXPECT_EQ(t.NrOfRows(), 3);
  EXPECT_EQ(t.CellState(2, 1), 0x01);
  EXPECT_EQ(t.CellState(3, 2), 0x02);
  EXPECT_EQ(t.NumericData()->GetVal(3, 3), 5);
  ASSERT_EQ(t.ImportFromCSV(dir.Make("one.csv", "7.5\n-1\n"), csvUnknown, false, false), 0);
  EXPECT_EQ(ColumnValues(t, 1), (std::vector<double>{7.5, -1}));
  ASSERT_EQ(t.ImportFromCSV(dir.Make("r.csv", "1,abc\n2\n\n3,4,5\n"), csvComma, false, false), 0);
  const std::string before = XmlOf(t);
  const struct {
    std::string text;
    int32_t code;
  } cases[] = {{"1,\"open\n2,3\n", -4}, {"", -2}, {"a,b\n", -2}};
  for (const auto& k : cases) EXPECT_EQ(t.ImportFromCSV(dir.Make("b.csv", k.text), csvComma, true, false), k.code);
  EXPECT_EQ(t.ImportFromCSV(dir.Path("none.csv"), csvComma, true, false), -1);
  EXPECT_EQ(XmlOf(t), before);
}

namespace {

// A random table of nc x nr cells: names from an alphabet that holds every
// delimiter, quotes and blanks (empty names too), values of every kind and
// empty cells.
std::unique_ptr<TDataTable> RandomTable(std::mt19937& rng, int32_t nc, int32_t nr) {
  const std::string alphabet = "ab ,;:\t\"'x";
  auto name = [&] {
    std::string s;
    for (int n = static_cast<int>(rng() % 5); n > 0; --n) s += alphabet[rng() % alphabet.size()];
    return s;
  };
  const double values[] = {0.0, -0.0, 1.5, -2.25e-300, 6.02e23, 1.0 / 3, -7, 123456789.123456789,
                           std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()};
  auto t = std::make_unique<TDataTable>(nullptr);
  t->Resize(nc, nr);
  for (int32_t c = 1; c <= nc; ++c) t->SetColName(c, name());
  for (int32_t r = 1; r <= nr; ++r) {
    t->SetRowName(r, name());
    t->SetRowAttrib(r, static_cast<int32_t>(rng() % 2001) - 1000);
    for (int32_t c = 1; c <= nc; ++c) {
      t->NumericData()->SetVal(c, r, values[rng() % std::size(values)]);
      if (rng() % 4 == 0) {
        t->NumericData()->SetVal(c, r, 0);
        t->SetCellState(c, r, 0x02);
      }
    }
  }
  return t;
}

std::string Escaped(const std::string& s) {
  std::string t;
  for (char c : s) t += c == '\r' ? std::string("\\r") : c == '\t' ? std::string("\\t") : std::string(1, c);
  return t;
}

// Values by their bits (every NaN alike), and the empty bit.
void ExpectSameValues(const TDataTable& a, const TDataTable& b, const std::string& Where) {
  ASSERT_EQ(a.NrOfColumns(), b.NrOfColumns()) << Where;
  ASSERT_EQ(a.NrOfRows(), b.NrOfRows()) << Where;
  for (int32_t c = 1; c <= a.NrOfColumns(); ++c)
    for (int32_t r = 1; r <= a.NrOfRows(); ++r) {
      const double x = a.NumericData()->GetVal(c, r), y = b.NumericData()->GetVal(c, r);
      EXPECT_EQ(a.IsEmpty(c, r), b.IsEmpty(c, r)) << Where << " cell " << c << "," << r;
      if (std::isnan(x))
        EXPECT_TRUE(std::isnan(y)) << Where << " cell " << c << "," << r;
      else
        EXPECT_EQ(std::bit_cast<uint64_t>(x), std::bit_cast<uint64_t>(y)) << Where << " cell " << c << "," << r << ": "
                                                                          << x << " came back " << y;
    }
}

}  // namespace

// Random tables of every shape up to 4 x 4 through every delimiter, with and
// without the header line and row names, read back as they were written.
TEST(DataTableFiles, CsvRoundTripsOfRandomTables) {
  TTempDir dir;
  std::mt19937 rng(27);
  const std::string f = dir.Path("r.csv");
  for (int32_t nc = 1; nc <= 4; ++nc)
    for (int32_t nr = 1; nr <= 4; ++nr)
      for (TCSVDelimiters d : {csvBlank, csvSemicolon, csvComma, csvColon, csvTab})
        for (int heads = 0; heads < 4; ++heads) {
          const bool colHeads = heads & 1, rowHeads = heads & 2;
          auto src = RandomTable(rng, nc, nr);
          ASSERT_EQ(src->ExportAsCSV(f, -1, d, colHeads, rowHeads), "");
          TDataTable t(nullptr);
          const std::string where = std::to_string(nc) + "x" + std::to_string(nr) + " delimiter " +
                                    std::to_string(int(d)) + " heads " + std::to_string(heads) + ":\n" + Escaped(dir.Read("r.csv"));
          ASSERT_EQ(t.ImportFromCSV(f, d, colHeads, rowHeads), 0) << where;
          ExpectSameValues(*src, t, where);
          if (colHeads) {
            EXPECT_EQ(ColNames(t), ColNames(*src)) << where;
          }
          if (rowHeads) {
            EXPECT_EQ(RowNames(t), RowNames(*src)) << where;
          }
        }
  // One column: an empty cell and an empty name are written as "".
  auto one = TableFromRows({{1}, {0}, {2}});
  one->SetCellState(1, 2, 0x02);
  one->SetColName(1, "");
  ASSERT_EQ(one->ExportAsCSV(f, 1, csvComma, true, false), "");
  EXPECT_EQ(dir.Read("r.csv"), "\"\"\r\n1.0\r\n\"\"\r\n2.0\r\n");
}

namespace {

// Sets the block in which ImportFromCSV reads for the life of a test.
class TCsvBlock {
 public:
  explicit TCsvBlock(size_t Bytes) : FOld(detail::CsvBlockBytes) { detail::CsvBlockBytes = Bytes; }
  ~TCsvBlock() { detail::CsvBlockBytes = FOld; }

 private:
  size_t FOld;
};

double Exact(std::string_view Text) {
  double x = 0;
  std::from_chars(Text.data(), Text.data() + Text.size(), x);
  return x;
}

}  // namespace

// The file is read in blocks; a block border anywhere (inside a number, a
// quoted field, a CR LF pair or the header) changes nothing.
TEST(DataTableFiles, CsvReadsAlikeAtEveryBlockBorder) {
  TTempDir dir;
  const std::string f = dir.Make(
      "s.csv", "name;a;\"b;\"\"c\"\"\"\r\n\r\nr1;1.5;-2e3\r\n\"multi\nline\";\"7\"; 8 \nr3;x;;9\n;-.25;1e-400;1e400\n\"q\"tail");
  TDataTable whole(nullptr), part(nullptr);
  ASSERT_EQ(whole.ImportFromCSV(f, csvSemicolon, true, true), 0);
  EXPECT_EQ(ColNames(whole), (std::vector<std::string>{"a", "b;\"c\"", "C-3"}));
  EXPECT_EQ(RowNames(whole), (std::vector<std::string>{"r1", "multi\nline", "r3", "", "qtail"}));
  EXPECT_EQ(ColumnValues(whole, 1), (std::vector<double>{1.5, 7, 0, -0.25, 0}));
  EXPECT_EQ(ColumnValues(whole, 2), (std::vector<double>{-2000, 8, 0, 0, 0}));
  EXPECT_EQ(whole.CellState(1, 3), 0x01);
  EXPECT_EQ(whole.CellState(2, 3), 0x02);
  EXPECT_EQ(whole.CellState(2, 4), 0x00);  // too small: 0
  EXPECT_EQ(whole.CellState(3, 4), 0x01);  // too large
  EXPECT_EQ(whole.CellState(3, 1), 0x02);
  EXPECT_EQ(whole.NumericData()->GetVal(3, 3), 9);
  const std::string expected = XmlOf(whole);
  for (size_t bytes = 1; bytes <= 12; ++bytes) {
    TCsvBlock block(bytes);
    ASSERT_EQ(part.ImportFromCSV(f, csvSemicolon, true, true), 0) << bytes;
    EXPECT_EQ(XmlOf(part), expected) << bytes;
  }
}

// The storage is sized by the bytes per row of the first rows.  Files whose
// rows later grow shorter (more rows than estimated: the columns move apart)
// or longer (a surplus to give back), and wider (columns added late, empty
// above), read every cell right in any block size.
TEST(DataTableFiles, CsvStorageFollowsTheRows) {
  TTempDir dir;
  std::mt19937 rng(3);
  for (const bool shorter : {true, false}) {
    std::string text;
    std::vector<std::vector<std::string>> cells;
    for (int32_t r = 0; r < 6000; ++r) {
      const bool wide = shorter ? r < 1500 : r >= 2000;
      const int32_t width = r >= 5900 ? 6 : wide ? 4 : 1;
      cells.emplace_back();
      for (int32_t c = 0; c < width; ++c) {
        const uint32_t k = rng() % 50;
        char buf[32];
        const double v = static_cast<double>(static_cast<int64_t>(rng() % 2000001) - 1000000) / 1000;
        // (a row of one empty field would be a blank line)
        cells.back().push_back(k == 0 && width > 1 ? ""
                               : k == 1            ? "text"
                                                   : std::string(buf, std::to_chars(buf, buf + 32, v).ptr));
        text += (c > 0 ? "," : "") + cells.back().back();
      }
      text += r % 3 == 0 ? "\r\n" : "\n";
    }
    const std::string f = dir.Make("l.csv", text);
    TDataTable whole(nullptr), part(nullptr);
    ASSERT_EQ(whole.ImportFromCSV(f, csvComma, false, false), 0);
    ASSERT_EQ(whole.NrOfColumns(), 6);
    ASSERT_EQ(whole.NrOfRows(), 6000);
    for (int32_t r = 1; r <= 6000; ++r)
      for (int32_t c = 1; c <= 6; ++c) {
        const std::vector<std::string>& row = cells[static_cast<size_t>(r - 1)];
        const std::string cell = c <= static_cast<int32_t>(row.size()) ? row[static_cast<size_t>(c - 1)] : "";
        const uint8_t state = cell.empty() ? 0x02 : cell == "text" ? 0x01 : 0;
        ASSERT_EQ(whole.CellState(c, r), state) << c << "," << r;
        ASSERT_EQ(whole.NumericData()->GetVal(c, r), state ? 0 : Exact(cell)) << c << "," << r;
      }
    const std::string expected = XmlOf(whole);
    for (size_t bytes : {3, 4096}) {
      TCsvBlock block(bytes);
      ASSERT_EQ(part.ImportFromCSV(f, csvComma, false, false), 0) << bytes;
      EXPECT_EQ(XmlOf(part), expected) << bytes;
    }
  }
}

// Numbers come out correctly rounded whichever way they are read: the
// short ones by one division, the others by from_chars.
TEST(DataTableFiles, CsvNumbersAreExact) {
  TTempDir dir;
  const std::vector<std::string> texts = {"0.1", "-0", "0.3", "2.675", "9007199254740992", "9007199254740993",
                                          "123456789012345678", "0.000000000000000000000123", "1.7976931348623157e308",
                                          "4.9e-324", "-.5", "5.", "3.141592653589793238462643", "1234567890.123456789",
                                          "0.9999999999999999444888487687421729788184165954589843750"};
  std::string text;
  for (const std::string& t : texts) text += t + "\n";
  TDataTable t(nullptr);
  ASSERT_EQ(t.ImportFromCSV(dir.Make("n.csv", text), csvComma, false, false), 0);
  ASSERT_EQ(t.NrOfRows(), static_cast<int32_t>(texts.size()));
  for (int32_t r = 1; r <= t.NrOfRows(); ++r) {
    const double x = t.NumericData()->GetVal(1, r), y = Exact(texts[static_cast<size_t>(r - 1)]);
    EXPECT_EQ(std::bit_cast<uint64_t>(x), std::bit_cast<uint64_t>(y)) << texts[static_cast<size_t>(r - 1)];
  }
}

// Random tables through the ASC file with 17 digits: everything but the
// column attributes and cell states other than empty comes back.
TEST(DataTableFiles, AscRoundTripsOfRandomTables) {
  TTempDir dir;
  std::mt19937 rng(5);
  const std::string f = dir.Path("r.asc");
  const TMScaleType scales[] = {stUnknown, stNominal, stOrdinal, stInterval, stRatio};
  for (int32_t nc = 1; nc <= 4; ++nc)
    for (int32_t nr = 1; nr <= 3; ++nr)
      for (int k = 0; k < 4; ++k) {
        auto src = RandomTable(rng, nc, nr);
        src->SetComment("comment " + std::to_string(k));
        for (int32_t c = 1; c <= nc; ++c) {
          src->SetColName(c, "col " + std::to_string(rng() % 100));
          src->SetMScaleType(c, scales[rng() % 5]);
          if (rng() % 2) src->SetNominalID(c, 1 + static_cast<int32_t>(rng() % MaxNominalIDs), "lab" + std::to_string(c));
        }
        for (int32_t r = 1; r <= nr; ++r) src->SetRowName(r, "row " + std::to_string(rng() % 100));
        // Categorical columns hold whole numbers, as every writer of them does.
        for (int32_t c = 1; c <= nc; ++c)
          if (src->MScaleType(c) == stNominal || src->MScaleType(c) == stOrdinal)
            for (int32_t r = 1; r <= nr; ++r)
              if (!src->IsEmpty(c, r)) src->NumericData()->SetVal(c, r, static_cast<double>(rng() % 4));
        ASSERT_EQ(src->ExportAsASC(f, -1), "");
        TDataTable t(nullptr);
        const std::string where = std::to_string(nc) + "x" + std::to_string(nr) + ":\n" + Escaped(dir.Read("r.asc"));
        ASSERT_EQ(t.ImportASC(f), 0) << where;
        ExpectSameValues(*src, t, where);
        EXPECT_EQ(t.Comment(), src->Comment());
        EXPECT_EQ(ColNames(t), ColNames(*src)) << where;
        EXPECT_EQ(RowNames(t), RowNames(*src)) << where;
        for (int32_t r = 1; r <= nr; ++r) EXPECT_EQ(t.RowAttrib(r), src->RowAttrib(r)) << where;
        for (int32_t c = 1; c <= nc; ++c) {
          EXPECT_EQ(t.MScaleType(c), src->MScaleType(c)) << where;
          for (int32_t n = 1; n <= MaxNominalIDs; ++n) EXPECT_EQ(t.NominalID(c, n), src->NominalID(c, n)) << where;
        }
      }
}

// ---- cancellation and memory --------------------------------------------------------------

namespace {

// Each reader and writer of files: Input names the sample's file it reads
// (made beforehand), or is empty for a writer, which writes "out".
struct TFileCall {
  const char* Name;
  std::string_view Input;
  std::function<std::string(TDataTable&, const std::string& Path)> Call;
};

const TFileCall FileCalls[] = {
    {"ImportASC", "in.asc", [](TDataTable& t, const std::string& f) { return std::to_string(t.ImportASC(f)); }},
    {"ReadFromASC", "in.asc",
     [](TDataTable& t, const std::string& f) { return std::to_string(t.ReadFromASC(f, 1, 2, true)); }},
    {"ImportFromCSV", "in.csv",
     [](TDataTable& t, const std::string& f) { return std::to_string(t.ImportFromCSV(f, csvUnknown, true, true)); }},
    {"LoadFromXMLFile", "in.xml",
     [](TDataTable& t, const std::string& f) { return std::to_string(t.LoadFromXMLFile(f, "s")); }},
    {"ExportAsASC", "", [](TDataTable& t, const std::string& f) { return t.ExportAsASC(f, 5); }},
    {"ExportAsCSV", "",
     [](TDataTable& t, const std::string& f) { return t.ExportAsCSV(f, 3, csvTab, true, true, true, true); }},
    {"SaveAsXMLFile", "", [](TDataTable& t, const std::string& f) {
       t.SaveAsXMLFile(f, 8, "id");
       return std::string();
     }},
};

// The call's file: the sample's input written by the library, or the
// writer's output file.
std::string FileOf(const TFileCall& c, const TTempDir& d) {
  if (c.Input.empty()) return d.Path("out");
  const auto t = Sample(false);
  const std::string f = d.Path(c.Input);
  if (c.Input.ends_with(".asc")) t->ExportAsASC(f, -1);
  if (c.Input.ends_with(".csv")) t->ExportAsCSV(f, -1, csvComma, true, true);
  if (c.Input.ends_with(".xml")) t->SaveAsXMLFile(f, 0, "s");
  return f;
}

// What the call left: its result, the table and the file it wrote.
std::string Outcome(const std::string& Result, const TDataTable& t, const TTempDir& d) {
  return Result + "|" + XmlOf(t) + "|" + d.Read("out");
}

}  // namespace

// A thread with a deferred cancellation pending as it calls a reader or
// writer: the call runs to its end with its result (its opens, reads,
// writes and closes hold the cancellation off), and the thread ends at its
// next cancellation point after the call.
TEST(DataTableFiles, ReadersAndWritersFinishWithACancellationPending) {
  if (ThreadSanitizer) GTEST_SKIP() << "the thread sanitizer starts no threads after a fork";
  for (const TFileCall& c : FileCalls) {
    TTempDir dir;
    const std::string f = FileOf(c, dir);
    std::string want;
    {
      const auto t = Sample(true);
      want = Outcome(c.Call(*t, f), *t, dir);
    }
    const int status = InChild([&] {
      const auto t = Sample(true);
      std::string got;
      const TThreadEnd end = OnThread([&] { got = c.Call(*t, f); }, true);
      if (!end.Returned) return 1;
      if (!end.Cancelled) return 2;
      return Outcome(got, *t, dir) == want ? 0 : 3;
    });
    EXPECT_TRUE(ExitedWith(status, 0)) << c.Name << ": " << Describe(status)
                                       << " (1: cancelled inside the call, 2: the thread lived on, 3: other outcome)";
  }
}

// The application's handler of an event that a reader fires ends its thread
// there: the cancellation passes through the reader, the table keeps its
// hook on its matrix, and the same read on another thread then gives what
// it gives untroubled.
TEST(DataTableFiles, ACancellationInAReadersEventPassesThrough) {
  if (ThreadSanitizer) GTEST_SKIP() << "the thread sanitizer starts no threads after a fork";
  for (const TFileCall& c : FileCalls) {
    if (c.Input.empty()) continue;
    TTempDir dir;
    const std::string f = FileOf(c, dir);
    std::string want;
    {
      TDataTable t(nullptr);
      want = Outcome(c.Call(t, f), t, dir);
    }
    const int status = InChild([&] {
      TDataTable t(nullptr);
      t.OnChangeSetup = [](TObject*) { CancelHere(); };
      const TThreadEnd end = OnThread([&] { c.Call(t, f); }, false);
      if (end.Returned || !end.Cancelled) return 1;
      t.OnChangeSetup = nullptr;
      int changes = 0;
      t.OnChange = [&changes](TObject*) { ++changes; };
      t.NumericData()->SetVal(1, 1, 5);
      t.OnChange = nullptr;
      if (changes != 1) return 2;
      TDataTable u(nullptr);
      std::string got;
      const TThreadEnd again = OnThread([&] { got = c.Call(u, f); }, false);
      if (!again.Returned || again.Cancelled) return 3;
      return Outcome(got, u, dir) == want ? 0 : 4;
    });
    EXPECT_TRUE(ExitedWith(status, 0)) << c.Name << ": " << Describe(status);
  }
}

namespace {

// A stream whose size claims far more than it holds: the XML reader's bound
// on the counts then admits a table that no memory holds.
class TBoastingStream : public TStream {
 public:
  explicit TBoastingStream(std::string Text) : FText(std::move(Text)) {}
  int64_t Read(void* Buffer, int64_t Count) override {
    const int64_t n = std::clamp<int64_t>(static_cast<int64_t>(FText.size()) - FPos, 0, Count);
    std::memcpy(Buffer, FText.data() + FPos, static_cast<size_t>(n));
    FPos += n;
    return n;
  }
  int64_t Write(const void*, int64_t) override { return 0; }
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override {
    const int64_t p = Offset + (Origin == soCurrent ? FPos : Origin == soEnd ? Size() : 0);
    return p < 0 ? -1 : (FPos = p);
  }
  int64_t Size() const override { return int64_t{1} << 62; }
  void SetSize(int64_t) override {}
  int64_t Position() const override { return FPos; }

 private:
  std::string FText;
  int64_t FPos = 0;
};

}  // namespace

// A size the input can describe but no memory holds is the table's memory
// error, not a damaged element (false).
TEST(DataTableFiles, XmlSizeBeyondMemoryIsTheMemoryError) {
  TDataTable t(nullptr);
  t.SetName("target");
  TBoastingStream s("<datatable id=\"big\">\r\n  <size>536870912 536870912</size>\r\n</datatable>\r\n");
  try {
    t.ReadFromXMLStream(&s, "big");
    ADD_FAILURE() << "no error";
  } catch (const EQELDataTableError& e) {
    EXPECT_EQ(e.Message(), "Component \"target\": not enough memory on heap");
  }
  EXPECT_EQ(t.NrOfColumns(), 1);
  EXPECT_EQ(t.NrOfRows(), 1);
}
