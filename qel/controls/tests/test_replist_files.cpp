// The report list as text: the clipboard forms, the recognition of its XML
// file, and random lists of hostile texts through every file routine and
// back; broken, truncated, foreign and oversized files refused with the list
// unchanged.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "qel/controls/Qel_replist.h"
#include "qel/controls/detail/Replist.h"
#include "qel/controls/tests/ReplistTables.h"
#include "qel/platform/Clipbrd.h"
#include "qel/platform/Streams.h"
#include "qel/platform/TextFile.h"
#include "qel/platform/tests/TempDir.h"

using namespace qel;

namespace {

// Everything a list holds, for comparing before and after.
std::string Dump(const TRLData& d) {
  // The sizes come first, so two lists that differ only in empty rows or columns still dump
  // differently. DataID isn't part of the dump; a test that cares about it compares it separately.
  std::string s = std::to_string(d.NrOfColumns()) + "x" + std::to_string(d.NrOfRows()) + "|" + d.CommonHeader() +
                  "|" + d.Comment() + "\n";
  for (int32_t c = 1; c <= d.NrOfColumns(); ++c)
    s += d.Header(c) + "|" + d.ColumnFormat(c) + "|" + std::to_string(d.ColumnCheckMode(c)) + "\n";
  // Takes the stored texts, not Elem: in a check column these carry the check character in front,
  // so a lost check mark shows up too. Column 0 is included.
  for (int32_t r = 1; r <= d.NrOfRows(); ++r)
    for (int32_t c = 0; c <= d.NrOfColumns(); ++c) s += d.Strings()->Elem(c, r) + "\x01";
  return s;
}

// The visible texts of columns 1.. with their names.
std::vector<std::vector<std::string>> Visible(const TRLData& d) {
  // Uses Elem, so check characters stay out, and starts at column 1: this is the part of a list
  // that CSV carries. The names form row 0 of the result, and a list without rows still gives that
  // one row.
  std::vector<std::vector<std::string>> v;
  std::vector<std::string> head;
  for (int32_t c = 1; c <= d.NrOfColumns(); ++c) head.push_back(d.Header(c));
  v.push_back(head);
  for (int32_t r = 1; r <= d.NrOfRows(); ++r) {
    std::vector<std::string> row;
    for (int32_t c = 1; c <= d.NrOfColumns(); ++c) row.push_back(d.Elem(c, r));
    v.push_back(row);
  }
  return v;
}

}  // namespace

// ---- clipboard --------------------------------------------------------------------------

TEST(RLDataText, ClipboardForms) {
  TRLData d(nullptr);
  d.SetNrCols(3);
  d.SetNrRows(2);
  d.SetHeader(1, "A");
  d.SetHeader(2, "Bb");
  d.SetElem(1, 1, "x");
  d.SetElem(2, 1, "yyy");
  // With blanks, a column is padded to its widest text plus one: column 2 is 3 + 1 wide, so "Bb"
  // gets two blanks and "yyy" one. The names are followed by an empty line.
  d.CopyToClipBoard(1, 1, 2, 1, true, false);
  EXPECT_EQ(Clipboard().AsText(), "A Bb  \n\nx yyy \n");
  // With tabs nothing is padded, and the separator stands between fields only, not after the last
  // one.
  d.CopyToClipBoard(1, 1, 2, 1, true, true);
  EXPECT_EQ(Clipboard().AsText(), "A\tBb\n\nx\tyyy\n");
  d.CopyToClipBoard(1, 1, 2, 1, false, true);
  EXPECT_EQ(Clipboard().AsText(), "x\tyyy\n");
  // The form with a separator string works like the tab form. Row 2 is empty but still gives its
  // line, with just the separator in it.
  d.CopyToClipBoard(1, 1, 2, 2, true, " | ");
  EXPECT_EQ(Clipboard().AsText(), "A | Bb\n\nx | yyy\n | \n");
  d.CopyToClipBoard(1, 1, 2, 1, false, ";");
  EXPECT_EQ(Clipboard().AsText(), "x;yyy\n");
  // A check column's width counts its check character.
  d.SetColCheckMode(2, cmBox);
  // Width 3 for the text, 1 for the check character and 1 blank make 5 characters, hence two
  // blanks behind "yyy".
  d.CopyToClipBoard(2, 1, 2, 1, false, false);
  EXPECT_EQ(Clipboard().AsText(), "yyy  \n");
  // Nothing is clamped: outside the list the entries are empty.
  d.CopyToClipBoard(0, 0, 1, 1, true, true);
  EXPECT_EQ(Clipboard().AsText(), "\tA\n\n\t\n\tx\n");
  // The start column lies behind the end column, so the lines have no fields, but the line ends
  // remain: one for the names, one for the empty line and one for the single row.
  d.CopyToClipBoard(2, 1, 1, 1, true, false);  // no columns
  EXPECT_EQ(Clipboard().AsText(), "\n\n\n");
  d.CopyToClipBoard(1, 2, 2, 1, false, false);  // no rows
  EXPECT_EQ(Clipboard().AsText(), "");
  // 255 bytes are padded to 256.
  d.SetElem(1, 2, std::string(300, 'w'));
  d.CopyToClipBoard(1, 2, 1, 2, false, false);
  EXPECT_EQ(Clipboard().AsText(), std::string(255, 'w') + " \n");
  // A range of this size must end in the list's own exception, not in an endless loop or an
  // attempt to build the text.
  EXPECT_THROW(d.CopyToClipBoard(1, 1, 2000000000, 2000000000, false, false), EQELRLDataError);
}

// ---- recognition --------------------------------------------------------------------------

TEST(RLDataText, RecognisesTheRootLine) {
  TTempDir tmp;
  // The id has a trailing blank and capitals, and the signature is in capitals: the calls below
  // show that neither the blank nor the case matters, and that an empty DataID accepts whatever id
  // is there.
  const std::string root = "<?xml version=\"1.0\"?>\r\n<replist sig=\"QELVANTOR\" id=\"Data 1 \">\r\n</replist>\r\n";
  const std::string f = tmp.Make("a.xml", root);
  EXPECT_TRUE(CheckIfValidReplist(f, "data 1"));
  EXPECT_TRUE(CheckIfValidReplist(f, "DATA 1"));
  EXPECT_TRUE(CheckIfValidReplist(f, ""));
  EXPECT_FALSE(CheckIfValidReplist(f, "data 2"));
  // Without an id only an empty DataID matches; a later line still counts.
  const std::string two = "<replist sig=\"qelvantor\">\n<replist qelvantor id=\"second\">\n";
  const std::string g = tmp.Make("b.xml", two);
  EXPECT_TRUE(CheckIfValidReplist(g, ""));
  EXPECT_TRUE(CheckIfValidReplist(g, "second"));
  EXPECT_FALSE(CheckIfValidReplist(tmp.Make("c.xml", "<replist sig=\"qelvantor\">"), "x"));
  EXPECT_FALSE(CheckIfValidReplist(tmp.Make("d.xml", "<replist id=\"x\">"), "x"));  // no signature
  EXPECT_FALSE(CheckIfValidReplist(tmp.Make("e.xml", ""), ""));
  // The quote behind the id never closes, so there is no id to compare, although the text itself
  // would match.
  EXPECT_FALSE(CheckIfValidReplist(tmp.Make("f.xml", "<replist qelvantor id=\"unclosed"), "unclosed"));
  // The id is unescaped before the comparison: a&amp;b is read as a&b and then matches A&B without
  // regard to case.
  EXPECT_TRUE(CheckIfValidReplist(tmp.Make("g.xml", "<replist qelvantor id=\"a&amp;b\">"), "A&B"));
  // A missing file throws; false is kept for files that could be read but hold no matching root
  // line.
  EXPECT_THROW(CheckIfValidReplist(tmp.Path("missing.xml"), ""), EInOutError);

  // The stream form reads from its position and is not rewound.
  TStringStream s("line one\n<replist qelvantor id=\"x\">\nrest\n");
  EXPECT_TRUE(CheckIfValidReplist(s, "x"));
  // 9 bytes for the first line and 27 for the root line with its line end: reading stops right
  // behind the matching line. The second call therefore sees only "rest" and runs to the end of
  // the stream.
  EXPECT_EQ(s.Position(), 36);
  EXPECT_FALSE(CheckIfValidReplist(s, "x"));
  EXPECT_EQ(s.Position(), s.Size());
}

// ---- XML ----------------------------------------------------------------------------------

TEST(RLDataText, XmlRoundTripsHostileLists) {
  TTempDir tmp;
  // A fixed seed, so a failing round number can be run again with the same lists.
  std::mt19937 rng(5);
  for (int round = 0; round < 30; ++round) {
    TRLData a(nullptr);
    // 1 to 5 columns and 0 to 6 rows, so lists without rows are written and read back too.
    replist_test::FillHostile(a, 1 + round % 5, round % 7, rng, true);
    // Every third round sorts the list, in alternating directions, so that the shown order can
    // differ from the order of entry. The file has to hold the shown one.
    if (round % 3 == 0) a.Sort(1, 0, round % 2);
    const std::string id = round % 4 ? "list " + std::to_string(round) : "";
    const std::string path = tmp.Path("r.xml");
    a.SaveAsXMLFile(path, id);
    EXPECT_TRUE(CheckIfValidReplist(path, id));
    TStringStream s;
    // Text before and after the list: the reader must skip the first, and must stop so exactly
    // that the second is the next thing read from the stream.
    s.WriteString("leading text\r\n");
    a.WriteToXMLStream(s, true, id);
    s.WriteString("after");

    // What comes back: the rows in the order they were shown in.
    TRLData expect(nullptr);
    expect.SetNrCols(a.NrOfColumns());
    expect.SetNrRows(a.NrOfRows());
    for (int32_t col = 1; col <= a.NrOfColumns(); ++col) {
      expect.SetHeader(col, a.Header(col));
      expect.SetColumnFormat(col, a.ColumnFormat(col));
      expect.SetColCheckMode(col, a.ColumnCheckMode(col));
    }
    // The check modes are set by now, and the stored texts are copied with their check characters,
    // column 0 included. Going through Elem would lose the check marks.
    for (int32_t r = 1; r <= a.NrOfRows(); ++r)
      for (int32_t col = 0; col <= a.NrOfColumns(); ++col) expect.Strings()->SetElem(col, r, a.Strings()->Elem(col, r));
    expect.SetComment(a.Comment());
    expect.SetCommonHeader(a.CommonHeader());

    // The file form, the stream form and the string form read the same.
    TRLData b(nullptr), c(nullptr), e(nullptr);
    // An assertion, because after a failed load the comparisons below would only repeat the same
    // failure. The dumps are compared inside EXPECT_TRUE, so a mismatch prints the round and not
    // the hostile bytes.
    ASSERT_TRUE(b.LoadFromXMLFile(path, id)) << round;
    EXPECT_TRUE(Dump(b) == Dump(expect)) << round;
    EXPECT_EQ(b.DataID(), id);

    // Writing left the position at the end of the stream; without going back the reader would find
    // nothing.
    s.SetPosition(0);
    ASSERT_TRUE(c.ReadFromXMLStream(s, id));
    EXPECT_TRUE(Dump(c) == Dump(b));
    EXPECT_EQ(s.ReadString(5), "after");
    // DataString is the whole stream whatever its position, so the string form has to get past the
    // leading text as well.
    ASSERT_TRUE(e.ReadFromXMLString(s.DataString(), id));
    EXPECT_TRUE(Dump(e) == Dump(b));
  }
}

// Several lists in one file, told apart by id. An id is compared without regard to case, an empty
// one takes the first list found, and an id with a line break, a quote and angle brackets must
// come back from its escaped form to be found at all.
TEST(RLDataText, XmlFindsItsIdAmongOthers) {
  TTempDir tmp;
  TRLData a(nullptr), b(nullptr), r(nullptr);
  a.SetElem(0, 0, "");
  a.SetNrRows(1);
  a.SetElem(1, 1, "first");
  b.SetNrRows(1);
  b.SetElem(1, 1, "second");
  TTextFile f(tmp.Path("two.xml"));
  f.Rewrite();
  a.WriteToOpenXMLFile(f, true, "one");
  b.WriteToOpenXMLFile(f, false, "two");
  a.WriteToOpenXMLFile(f, false, "a\nb\"<c>");
  f.Close();
  EXPECT_TRUE(r.LoadFromXMLFile(tmp.Path("two.xml"), "TWO"));
  EXPECT_EQ(r.Elem(1, 1), "second");
  EXPECT_TRUE(r.LoadFromXMLFile(tmp.Path("two.xml"), ""));
  EXPECT_EQ(r.Elem(1, 1), "first");
  EXPECT_TRUE(r.LoadFromXMLFile(tmp.Path("two.xml"), "a\nb\"<c>"));
  EXPECT_FALSE(r.LoadFromXMLFile(tmp.Path("two.xml"), "three"));
  // The open-file form goes on after the list it read.
  f.Reset();
  EXPECT_TRUE(r.ReadFromOpenXMLFile(f, "one"));
  // With an empty id the next list from the current position is taken. List "one" has been read
  // already, so this is "two"; a search from the start of the file would give "first" again.
  EXPECT_TRUE(r.ReadFromOpenXMLFile(f, ""));
  EXPECT_EQ(r.Elem(1, 1), "second");
  f.Close();
}

// A failed read must leave sizes, names and texts as they were. Each broken text goes through the
// string form and the stream form on the same copy of a good list, which is compared with its
// earlier dump after both.
TEST(RLDataText, BrokenXmlLeavesTheListAlone) {
  TRLData good(nullptr);
  good.SetNrCols(2);
  good.SetNrRows(2);
  good.SetElem(1, 1, "a");
  good.SetElem(2, 2, "line\nbreak");
  TStringStream s;
  good.WriteToXMLStream(s, false, "id");
  const std::string text = s.DataString();
  // A root line that is accepted, so that the entries built on it are refused for what follows it
  // and not for a missing signature or id.
  const std::string head = "<replist sig=\"Qelvantor\" vers=\"1.0\" id=\"id\">\n";
  // Each entry breaks one rule: the sizes must be there and be usable numbers, cells and names
  // must lie inside them, elements must not nest, and the end tag must come. The huge size asks
  // for 1000 times 100000000 cells in a few bytes of text. "another id" fails only because the id
  // asked for isn't in it.
  const std::vector<std::pair<std::string, std::string>> bad{
      {"cut inside a cell", text.substr(0, text.find("break"))},
      {"cut before the end tag", text.substr(0, text.find("</replist>"))},
      {"no sizes", head + "<cell col=\"1\" row=\"1\">a</cell></replist>"},
      {"cell outside", head + "<numcols>1</numcols><numrows>1</numrows><cell col=\"2\" row=\"1\">a</cell></replist>"},
      {"row 0", head + "<numcols>1</numcols><numrows>1</numrows><cell col=\"1\" row=\"0\">a</cell></replist>"},
      {"name outside", head + "<numcols>1</numcols><numrows>1</numrows><colname col=\"0\">a</colname></replist>"},
      {"huge size", head + "<numcols>1000</numcols><numrows>100000000</numrows></replist>"},
      {"negative", head + "<numcols>-1</numcols><numrows>1</numrows></replist>"},
      {"no number", head + "<numcols>x</numcols><numrows>1</numrows></replist>"},
      {"bad base64", head + "<numcols>1</numcols><numrows>1</numrows><cell col=\"1\" row=\"1\" enc=\"base64\">!!</cell></replist>"},
      {"nested", head + "<numcols>1</numcols><numrows>1</numrows><cell col=\"1\" row=\"1\">a<cell col=\"1\" row=\"1\">b</cell></replist>"},
      {"bad mode", head + "<numcols>1</numcols><numrows>1</numrows><checkedcolumn col=\"1\">maybe</checkedcolumn></replist>"},
      {"another id", text.substr(0, text.find("id=\"")) + "id=\"other\">" + text.substr(text.find('\n'))},
      {"csv", "a,b,c\r\n1,2,3\r\n"},
      {"nothing", ""},
  };
  for (const auto& [what, t] : bad) {
    TRLData d(nullptr);
    d.Assign(&good);
    const std::string before = Dump(d);
    EXPECT_FALSE(d.ReadFromXMLString(t, "id")) << what;
    EXPECT_EQ(Dump(d), before) << what;
    TStringStream st(t);
    EXPECT_FALSE(d.ReadFromXMLStream(st, "id")) << what;
    EXPECT_EQ(Dump(d), before) << what;
  }
  // The counter-check: the unbroken text reads back in full, so the refusals above come from the
  // damage and not from a reader that refuses everything.
  TRLData d(nullptr);
  EXPECT_TRUE(d.ReadFromXMLString(text, "id"));
  EXPECT_EQ(Dump(d), Dump(good));
}

// Three ways to write a text: markup characters as entities, CR as a character reference, and
// Base64 for a text with something XML 1.0 can't hold. The two detail functions tested here draw
// the lines between them.
TEST(RLDataText, XmlEscapesEveryText) {
  TRLData d(nullptr);
  d.SetNrRows(1);
  d.SetHeader(1, "<h>");
  d.SetElem(1, 1, "a<b>&\"c'");
  d.SetElem(0, 1, "cr\rhere");
  TStringStream s;
  d.WriteToXMLStream(s, false, "x\"y");
  const std::string t = s.DataString();
  EXPECT_NE(t.find("id=\"x&quot;y\""), std::string::npos);
  EXPECT_NE(t.find("<colname col=\"1\">&lt;h&gt;</colname>"), std::string::npos);
  EXPECT_NE(t.find(">a&lt;b&gt;&amp;&quot;c&apos;</cell>"), std::string::npos);
  // CR as a character reference (a parser turns a CR as it is into LF).
  EXPECT_NE(t.find(">cr&#13;here</cell>"), std::string::npos);
  EXPECT_EQ(t.find("enc="), std::string::npos);
  EXPECT_EQ(t.find("\r\rhere"), std::string::npos);
  using detail::XmlHoldsAsIs;
  EXPECT_TRUE(XmlHoldsAsIs("plain \t\n \xC3\xA9 \xF0\x9F\x98\x80"));
  // In order: a bare CR, a control character, a cut UTF-8 sequence, an overlong form of NUL, the
  // surrogate U+D800, the noncharacter U+FFFE, and U+110000, one past the last code point.
  for (const char* s2 : {"\r", "\x01", "\xC3", "\xC0\x80", "\xED\xA0\x80", "\xEF\xBF\xBE", "\xF4\x90\x80\x80"})
    EXPECT_FALSE(XmlHoldsAsIs(s2)) << s2;
  // Base64 only for what XML 1.0 cannot hold at all.
  using detail::XmlCanHold;
  // CR is accepted here though XmlHoldsAsIs refuses it: it can be held, but only as a reference.
  EXPECT_TRUE(XmlCanHold("a\r\nb \t \xC3\xA9 \xF0\x9F\x98\x80"));
  for (const char* s2 : {"\x01", "\x1F\r", "\xC3", "\xC0\x80", "\xED\xA0\x80", "\xEF\xBF\xBE", "\xF4\x90\x80\x80"})
    EXPECT_FALSE(XmlCanHold(s2)) << s2;
  // One text for each side of the line: CR and LF need only a reference for the CR, while the bell
  // character forces the whole text of its cell into Base64, marked by the enc attribute.
  d.SetElem(1, 1, "a\r\nb");
  d.SetElem(0, 1, "bell\x07");
  TStringStream s3;
  d.WriteToXMLStream(s3, false, "x");
  const std::string t3 = s3.DataString();
  EXPECT_NE(t3.find(">a&#13;\nb</cell>"), std::string::npos);
  EXPECT_NE(t3.find("<cell col=\"0\" row=\"1\" enc=\"base64\">YmVsbAc=</cell>"), std::string::npos);
}

// Files of other writers and of earlier versions: character references of
// every form, Base64 for any text; what is not a reference stays as text.
TEST(RLDataText, XmlReadsCharacterReferencesAndBase64) {
  // Seven rows are announced but cells are given for six: a row without a cell is no error.
  const std::string head = "<replist sig=\"Qelvantor\" vers=\"1.0\" id=\"r\">\n<numcols>1</numcols><numrows>7</numrows>";
  const std::string file = head +
                           "<cell col=\"1\" row=\"1\">a&#13;&#10;b</cell>"
                           "<cell col=\"1\" row=\"2\">&#x0d;&#x0A;&#xE9;&#233;&#x1F600;&#0000013;</cell>"
                           "<cell col=\"1\" row=\"3\" enc=\"base64\">YQ0KYg==</cell>"
                           "<cell col=\"1\" row=\"4\">&amp;#13; &amp;amp;</cell>"
                           "<cell col=\"1\" row=\"5\">&#1; &#xD800; &#; &#x; &#13 &#99999999999; &nbsp; &#X41; &#xFFFE;</cell>"
                           "<cell col=\"1\" row=\"6\">&lt;&gt;&quot;&apos;</cell>"
                           "<colname col=\"1\">t&#9;ab</colname>"
                           "</replist>";
  TRLData d(nullptr);
  ASSERT_TRUE(d.ReadFromXMLString(file, "r"));
  EXPECT_EQ(d.Elem(1, 1), "a\r\nb");
  // Hexadecimal digits in either case, decimal numbers and leading zeros are all read: CR, LF,
  // U+00E9 twice, U+1F600 as four UTF-8 bytes, and CR again from 0000013.
  EXPECT_EQ(d.Elem(1, 2), "\r\n\xC3\xA9\xC3\xA9\xF0\x9F\x98\x80\r");
  EXPECT_EQ(d.Elem(1, 3), "a\r\nb");
  // References are resolved once only: &amp;#13; becomes the text &#13; and isn't turned into a CR
  // in a second pass.
  EXPECT_EQ(d.Elem(1, 4), "&#13; &amp;");
  // References to characters XML leaves out are read all the same (a
  // surrogate stays text: it is no character).
  EXPECT_EQ(d.Elem(1, 5), "\x01 &#xD800; &#; &#x; &#13 &#99999999999; &nbsp; &#X41; \xEF\xBF\xBE");
  EXPECT_EQ(d.Elem(1, 6), "<>\"'");
  EXPECT_EQ(d.Header(1), "t\tab");
}

// ---- CSV and lines ----------------------------------------------------------------------

TEST(RLDataText, CsvRoundTripsHostileListsWithEveryDelimiter) {
  TTempDir tmp;
  std::mt19937 rng(9);
  for (int round = 0; round < 40; ++round) {
    TRLData a(nullptr);
    replist_test::FillHostile(a, 1 + round % 4, round % 9, rng, false);
    // The column count repeats after 4 rounds and the delimiter after 5, so 20 rounds pair each
    // count with each delimiter, and the 40 rounds do so twice.
    const auto delim = static_cast<TCSVDelimiters>(1 + round % 5);
    const std::string path = tmp.Path("t.csv");
    // Four zeros as the range mean the whole list. The result counts the data rows, without the
    // line of names.
    ASSERT_EQ(a.ExportCSV(path, delim, true, false, 0, 0, 0, 0), a.NrOfRows());
    TRLData b(nullptr);
    ASSERT_EQ(b.ImportCSV(path, delim, true), a.NrOfRows()) << round;
    if (a.NrOfRows() > 0 || a.NrOfColumns() > 0) {
      EXPECT_EQ(Visible(b), Visible(a)) << round << " delimiter " << int(delim);
    }
    // Column 0 isn't written to CSV, so it comes back empty.
    EXPECT_EQ(b.Elem(0, 1), "");
  }
}

// Pins the bytes of the file. A field is quoted for a delimiter, a quote, a line break or a
// leading blank, but not for a blank inside it ("b b"). The check column gives its text alone: the
// checked but empty cell in row 2 is an empty field.
TEST(RLDataText, CsvLayout) {
  TTempDir tmp;
  TRLData d(nullptr);
  d.SetNrCols(3);
  d.SetNrRows(3);
  d.SetCommonHeader("Head, \"quoted\"");
  d.SetHeader(1, "a");
  d.SetHeader(2, "b b");
  d.SetHeader(3, "c");
  d.SetColCheckMode(3, cmBox);
  d.SetElem(1, 1, "1,5");
  d.SetElem(2, 1, " lead");
  d.SetElem(3, 1, "x");
  d.SetElem(1, 2, "multi\nline");
  d.SetElemChecked(3, 2, true);
  const std::string f = tmp.Path("l.csv");
  EXPECT_EQ(d.ExportCSV(f, csvComma, true, true, 0, 0, 0, 0), 3);
  EXPECT_EQ(tmp.Read("l.csv"),
            "\"Head, \"\"quoted\"\"\"\r\na,b b,c\r\n\"1,5\",\" lead\",x\r\n\"multi\nline\",,\r\n,,\r\n");
  // Ranges: reversed and clamped; one column writes "" for empty fields.
  EXPECT_EQ(d.ExportCSV(f, csvSemicolon, false, false, 1, 3, 1, -7), 3);
  // With a semicolon as delimiter the comma in 1,5 needs no quotes. The range from row 3 to row -7
  // became rows 1 to 3. The last row is written as "" because the import skips an empty line, and
  // the row would be lost.
  EXPECT_EQ(tmp.Read("l.csv"), "1,5\r\n\"multi\nline\"\r\n\"\"\r\n");
  EXPECT_EQ(d.ExportCSV(f, csvUnknown, false, false, 0, 0, 0, 0), -2);
  EXPECT_EQ(d.ExportCSV(tmp.Path("no/such/dir.csv"), csvTab, false, false, 0, 0, 0, 0), -1);
  // The length is given because the literal would otherwise end at its NUL. Such a text is refused
  // before the target is opened, so the file already there keeps its contents.
  d.SetElem(2, 3, std::string("nul\0byte", 8));
  tmp.Make("l.csv", "kept");
  EXPECT_EQ(d.ExportCSV(f, csvTab, false, false, 0, 0, 0, 0), -3);
  EXPECT_EQ(tmp.Read("l.csv"), "kept");
}

TEST(RLDataText, CsvImportRefusesBadFilesAndKeepsTheList) {
  TTempDir tmp;
  TRLData good(nullptr);
  good.SetNrCols(2);
  good.SetNrRows(2);
  good.SetElem(1, 1, "keep");
  // The codes differ from those of ExportCSV: -2 no rows, -3 too large, -4 a quote still open at
  // the end, -5 NUL bytes. The ragged file has 100001 fields in its first row and 200 short rows
  // after it: about 20 million cells from some 100 KB.
  const std::vector<std::tuple<std::string, std::string, int32_t>> cases{
      {"empty", "", -2},
      {"only line ends", "\r\n\n\r", -2},
      {"open quote", "a,\"b\r\nc,d\r\n", -4},
      {"binary", std::string("PNG\0\x01\x02", 6), -5},
      {"ragged huge", std::string(100000, ',') + "\n" + std::string(1000, '\n') + [] {
         std::string s;
         for (int i = 0; i < 200; ++i) s += "x\n";
         return s;
       }(), -3},
  };
  for (const auto& [what, bytes, rc] : cases) {
    TRLData d(nullptr);
    d.Assign(&good);
    const std::string before = Dump(d);
    EXPECT_EQ(d.ImportCSV(tmp.Make("bad.csv", bytes), csvComma, false), rc) << what;
    EXPECT_TRUE(Dump(d) == before) << what;
  }
  TRLData d(nullptr);
  EXPECT_EQ(d.ImportCSV(tmp.Path("missing.csv"), csvComma, false), -1);
  // Line ends of every kind, quotes inside fields, ragged rows, a detected
  // delimiter; the list takes the widest row.
  EXPECT_EQ(d.ImportCSV(tmp.Make("ok.csv", "h1;h2;h3\ra;\"b;\"\"c\"\"\"x;d\nq\"r\r\n\r\n\"\""), csvUnknown, true), 3);
  // The quoted field closes after its doubled quotes and the x behind it is added, giving b;"c"x.
  // A quote in the middle of an unquoted field is plain text. The empty line gives no row but the
  // final "" does, so the count is 3.
  EXPECT_EQ(Visible(d), (std::vector<std::vector<std::string>>{
                            {"h1", "h2", "h3"}, {"a", "b;\"c\"x", "d"}, {"q\"r", "", ""}, {"", "", ""}}));
  EXPECT_EQ(d.ImportCSV(tmp.Make("one.csv", "nodelimiterhere\nsecond"), csvUnknown, false), 2);
  EXPECT_EQ(d.NrOfColumns(), 1);
  EXPECT_EQ(d.Elem(1, 2), "second");
  // Without a line of names the column gets its default name; h1 from the import before must not
  // remain.
  EXPECT_EQ(d.Header(1), "C-1");
  // Fields over 255 bytes are cut like every stored text.
  EXPECT_EQ(d.ImportCSV(tmp.Make("long.csv", std::string(300, 'x')), csvComma, false), 1);
  EXPECT_EQ(d.Elem(1, 1), std::string(255, 'x'));
}

// Loads a text file into one column, one line per row from a given row on. The list grows as
// needed, but the start may lie at most one row behind the last, and a failed call changes no row
// count.
TEST(RLDataText, LoadLines) {
  TTempDir tmp;
  TRLData d(nullptr);
  d.SetNrCols(2);
  d.SetNrRows(2);
  d.SetColCheckMode(2, cmBox);
  d.SetElem(1, 1, "old");
  // Five lines: the empty one counts, the last needs no line end, and a lone CR stays inside its
  // line, unlike in the CSV import.
  const std::string f = tmp.Make("lines.txt", "one\r\ntwo\n\nfour\rfour\n" + std::string(300, 'l'));
  EXPECT_EQ(d.LoadLinesFromFile(2, 2, f), 5);
  EXPECT_EQ(d.NrOfRows(), 6);
  EXPECT_EQ(d.Elem(1, 1), "old");
  // In a check column the stored text begins with the check character, a blank for unchecked. It
  // takes one of the 255 bytes, which is why the long line below keeps 254 here but 255 in column
  // 0.
  EXPECT_EQ(d.Strings()->Elem(2, 2), " one");
  EXPECT_EQ(d.Elem(2, 4), "");
  EXPECT_EQ(d.Elem(2, 5), "four\rfour");
  EXPECT_EQ(d.Elem(2, 6), std::string(254, 'l'));
  EXPECT_EQ(d.LoadLinesFromFile(0, 7, f), 5);
  EXPECT_EQ(d.Elem(0, 11), std::string(255, 'l'));
  // Column and row just outside on both sides. The list now has 11 rows, so row 12 would still
  // append, while 13 would leave a gap.
  for (const auto& [col, row] : std::vector<std::pair<int, int>>{{3, 1}, {-1, 1}, {1, 0}, {1, 13}})
    EXPECT_EQ(d.LoadLinesFromFile(col, row, f), -2);
  EXPECT_EQ(d.LoadLinesFromFile(1, 1, tmp.Path("none")), -1);
  EXPECT_EQ(d.LoadLinesFromFile(1, 1, tmp.Make("bin", std::string("\0\0", 2))), -5);
  EXPECT_EQ(d.NrOfRows(), 11);
}

// ---- HTML -------------------------------------------------------------------------------

TEST(RLDataText, HtmlEscapesTextsAndClassNames) {
  TTempDir tmp;
  TRLData d(nullptr);
  d.SetNrCols(3);
  d.SetNrRows(2);
  d.SetCommonHeader("T<i>tle");
  d.SetHeader(1, "a&b");
  d.SetElem(1, 1, "<script>x</script>");
  d.SetElem(2, 1, "\"q\"");
  d.SetElem(3, 2, "three");
  std::vector<std::string> seen;
  // The handler may replace a text before it is written, also in the names, which it sees as row
  // 0. Its text is escaped like a stored one, so it can't bring in markup of its own.
  d.OnBeforeHTMLExport = [&](TObject* Sender, std::string& Text, int32_t Col, int32_t Row) {
    EXPECT_EQ(Sender, &d);
    seen.push_back(std::to_string(Col) + "," + std::to_string(Row));
    if (Col == 2 && Row == 2) Text = "<b>made</b>";
  };
  const std::vector<int32_t> sel{1, 2};
  // The zeros take the whole range, from which the selection leaves columns 1 and 2. The -1 puts
  // no attribute into the table tag, while the 0 before it is written as cellspacing.
  ASSERT_TRUE(d.ExportHTMLTable(tmp.Path("t.html"), 0, 0, 0, 0, sel, 1, 0, -1, true, "h\"x", "c<y>", "t&z"));
  const std::string t = tmp.Read("t.html");
  EXPECT_NE(t.find("<title>T&lt;i&gt;tle</title>"), std::string::npos) << t;
  EXPECT_NE(t.find("<table border=\"1\" cellspacing=\"0\" class=\"t&amp;z\">"), std::string::npos);
  EXPECT_NE(t.find("<th class=\"h&quot;x\">a&amp;b</th>"), std::string::npos);
  EXPECT_NE(t.find("<td class=\"c&lt;y&gt;\">&lt;script&gt;x&lt;/script&gt;</td>"), std::string::npos);
  EXPECT_NE(t.find("&quot;q&quot;"), std::string::npos);
  EXPECT_NE(t.find("&lt;b&gt;made&lt;/b&gt;"), std::string::npos);
  EXPECT_EQ(t.find("three"), std::string::npos);  // column 3 not selected
  // Row by row with the names first; for the unselected column 3 the handler isn't called.
  EXPECT_EQ(seen, (std::vector<std::string>{"1,0", "2,0", "1,1", "2,1", "1,2", "2,2"}));
  EXPECT_FALSE(d.ExportHTMLTable(tmp.Path("no/dir.html"), 0, 0, 0, 0, {}, 0, 0, 0, false, "", "", ""));
}

// Column 0 counts as well: 5 times 500 gives 2500 cells. The step of 26 is one more than a
// hundredth of that, which keeps the number of reports below 100.
TEST(RLDataText, ProgressOfTheFiles) {
  TTempDir tmp;
  TRLData d(nullptr);
  d.SetNrCols(4);
  d.SetNrRows(500);
  EXPECT_EQ(d.FeedbackNumCells(), 2500);
  EXPECT_EQ(d.FeedbackStep(), 26);
  std::vector<int32_t> p;
  d.OnPercentDone = [&](TObject*, int32_t v) { p.push_back(v); };
  d.ExportCSV(tmp.Path("p.csv"), csvComma, false, false, 0, 0, 0, 0);
  // Must be an assertion: back() on an empty vector is undefined.
  ASSERT_FALSE(p.empty());
  EXPECT_TRUE(std::is_sorted(p.begin(), p.end()));
  EXPECT_LE(p.back(), 100);
}

// ---- the exports as other parsers read them ---------------------------------------------

namespace {

// A list of hostile texts, fixed so that its exports can be committed; what
// Python's csv, xml.etree and html.parser read from those files
// (tools/read_replist_exports.py) is committed beside them.
void FillFixed(TRLData& d) {
  // The order is part of the committed files: moving or adding a text changes which cell gets it.
  // The literal with \x9F is split because the e after it would be read as another hex digit.
  const std::vector<std::string> texts{
      "plain", "", "\"quoted\" and \"\"twice\"\"", "tab\there", "line\r\nbreak", "lone\rcr", "lone\nlf",
      "<script>alert('x')</script>", "a & b &amp; c", "it's", "  outer blanks  ", ",;:|", "]]></cell></replist>",
      "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC \xF0\x9F\x98\x80", std::string(300, 'w'), "-1.5e3", "\xFF\xFEnot utf-8",
      "=cmd|' /c calc'!A0", "\"", " ", "\r", "two\r\r\nends\r", "<\r>&#13;\r\n"};
  d.SetNrCols(5);
  d.SetNrRows(4);
  d.SetCommonHeader("Hostile <list> & \"friends\"");
  // One counter runs through names and cells. The names take every seventh text, wrapping at 23:
  // texts 0, 7, 14, 21 and 5. The cells go on from text 5 to 22 and then take 0 and 1.
  size_t k = 0;
  for (int32_t c = 1; c <= 5; ++c) d.SetHeader(c, texts[(k++ * 7) % texts.size()]);
  for (int32_t r = 1; r <= 4; ++r)
    for (int32_t c = 1; c <= 5; ++c) d.SetElem(c, r, texts[k++ % texts.size()]);
}

std::string ReadFile(const std::string& Path) {
  TFileStream f(Path, fmOpenRead);
  std::string bytes(static_cast<size_t>(f.Size()), '\0');
  f.ReadBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  return bytes;
}

// Hex keeps commas and line breaks in the texts from mixing with those of the table. The cast
// matters where char is signed: a byte such as 0xC3 would otherwise give a negative index.
std::string Hex(std::string_view s) {
  static const char* digits = "0123456789abcdef";
  std::string h;
  for (const char ch : s) {
    h += digits[static_cast<unsigned char>(ch) >> 4];
    h += digits[static_cast<unsigned char>(ch) & 15];
  }
  return h;
}

}  // namespace

// Works in two steps without running the parsers: the exports must equal the committed files byte
// for byte, and what the parsers read from those files must equal the list. The second says
// something about today's exports only while the first holds.
TEST(RLDataText, ExportsReadByOtherParsers) {
  TTempDir tmp;
  TRLData d(nullptr);
  FillFixed(d);
  ASSERT_EQ(d.ExportCSV(tmp.Path("replist_hostile.csv"), csvComma, true, false, 0, 0, 0, 0), 4);
  d.SaveAsXMLFile(tmp.Path("replist_hostile.xml"), "hostile");
  ASSERT_TRUE(d.ExportHTMLTable(tmp.Path("replist_hostile.html"), 0, 0, 0, 0, {}, 1, 0, 2, true, "h", "c", "t"));
  // The files are those the parsers read (a change here means running
  // tools/read_replist_exports.py on the new files).
  const std::string data = QEL_TEST_DATA_DIR;
  for (const std::string kind : {"csv", "xml", "html"}) {
    const std::string name = "replist_hostile." + kind;
    EXPECT_TRUE(tmp.Read(name) == ReadFile(data + "/" + name)) << name << " differs from the committed file";
  }
  // The list's texts, as the hex lines the tool writes.
  std::string header;
  for (int32_t c = 1; c <= d.NrOfColumns(); ++c) header += (c > 1 ? "," : "") + Hex(d.Header(c));
  std::string rows;
  for (int32_t r = 1; r <= d.NrOfRows(); ++r) {
    for (int32_t c = 1; c <= d.NrOfColumns(); ++c) rows += (c > 1 ? "," : "") + Hex(d.Elem(c, r));
    rows += "\n";
  }
  const std::string table = header + "\n" + rows;
  // The same table three times: all three formats must give back identical texts, including the
  // cut 300-byte one and the one that isn't UTF-8.
  const std::string expected = "[csv]\n" + table + "[xml]\n" + table + "[html]\n" + table;
  EXPECT_EQ(ReadFile(data + "/replist_hostile_read.txt"), expected);
}
