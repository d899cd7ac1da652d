/*
 * Checks the crosshair, the date/time label format and the text label: their defaults, which
 * setters fire OnChange, and what Assign copies. A Counter hooked to OnChange counts the events,
 * and tests reset it or attach it late to leave out the setup calls. The TextLabelXml fixture
 * writes labels to a file in a temporary folder and reads them back, covering the exact text, the
 * search by id, and damaged, cut or unwritable files. A label is expected to change completely or
 * not at all when it is read.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>

#include "qel/core/Qel_qelbase.h"
#include "qel/platform/Graphics.h"
#include "qel/platform/TextFile.h"
#include "qel/platform/tests/TempDir.h"

using namespace qel;

namespace {

// Counts the change events of an object.
struct Counter {
  int n = 0;
  // The handler holds a pointer to this counter, so the counter must stay in place while any
  // object can still fire. Assign copies the handler, so a copy counts here as well.
  TNotifyEvent Handler() {
    return [this](TObject*) { ++n; };
  }
};

std::string ReadAll(const std::string& path) {
  // Binary mode keeps CR LF as written, which the exact comparisons below depend on.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

// ---- crosshair and date/time label format -----------------------------------------------

TEST(CrossHair, SettersAndEvents) {
  TCrossHair c;
  EXPECT_EQ(c.PosX(), 0);
  EXPECT_EQ(c.Layer(), 0);
  EXPECT_EQ(c.Mode(), chOff);
  EXPECT_EQ(c.LineType(), psSolid);
  Counter n;
  c.OnChange = n.Handler();
  // Values are clamped to 1..2 rather than refused: 7 is stored as 2 and -5 as 1. The initial 0
  // cannot be set again, since SetLayer(0) stores 1.
  const std::vector<std::pair<int32_t, int32_t>> layers{{0, 1}, {7, 2}, {2, 2}, {-5, 1}, {1, 1}};
  for (const auto& [set, stored] : layers) {
    c.SetLayer(set);
    EXPECT_EQ(c.Layer(), stored) << set;
  }
  EXPECT_EQ(n.n, 5);  // every call fires
  n.n = 0;
  // These setters do not compare with the old value: chOff and psSolid, for example, are already
  // set and still fire.
  const std::vector<std::function<void()>> alwaysFire{
      [&] { c.SetPosX(0); }, [&] { c.SetPosY(0); }, [&] { c.SetColor(0); }, [&] { c.SetMode(chOff); },
      [&] { c.SetLineType(psSolid); }, [&] { c.SetLineWid(0); }};
  for (size_t i = 0; i < alwaysFire.size(); ++i) {
    alwaysFire[i]();
    EXPECT_EQ(n.n, static_cast<int>(i) + 1);
  }
  n.n = 0;
  // SetPos does compare. Both coordinates are 0 after the calls above, so nothing fires; a change
  // in one of them gives one event.
  c.SetPos(0, 0);
  EXPECT_EQ(n.n, 0);
  c.SetPos(0, 2.5);
  EXPECT_EQ(n.n, 1);
  EXPECT_EQ(c.PosY(), 2.5);
  c.SetPos(1, 2.5);
  EXPECT_EQ(n.n, 2);
}

TEST(CrossHair, AssignCopiesSettingsAndHandler) {
  TCrossHair a;
  Counter n;
  a.SetPos(1.5, -2);
  a.SetColor(clRed);
  a.SetLayer(2);
  a.SetMode(chCrossBox);
  a.SetLineType(psDashDot);
  a.SetLineWid(3);
  a.OnChange = n.Handler();
  TCrossHair b;
  b.Assign(&a);
  // The handler is copied along with the settings, but the copying itself must not fire it.
  EXPECT_EQ(n.n, 0);
  EXPECT_EQ(std::make_tuple(b.PosX(), b.PosY(), b.Color(), b.Layer(), b.Mode(), b.LineType(), b.LineWid()),
            std::make_tuple(1.5, -2.0, clRed, 2, chCrossBox, psDashDot, 3));
  b.SetLineWid(1);  // reports to a's owner now
  EXPECT_EQ(n.n, 1);
  TDTLabel d;
  // The two classes refuse each other in both directions.
  EXPECT_THROW(b.Assign(&d), EConvertError);
  EXPECT_THROW(d.Assign(&b), EConvertError);
}

TEST(DTLabel, DefaultsChangeRulesAndAssign) {
  TDTLabel d;
  EXPECT_EQ(d.DateSeparator(), '.');
  EXPECT_EQ(d.TimeSeparator(), ':');
  EXPECT_EQ(d.YearLength(), ylYYYY);
  EXPECT_EQ(d.DateOrder(), doYYMMDD);
  EXPECT_EQ(d.DateForTime(), dtOnePerChart);
  EXPECT_FALSE(d.MonthName());
  EXPECT_EQ(d.TimeFormat(), tfHHMMSS);
  Counter n;
  d.OnChange = n.Handler();
  struct Case {
    std::function<void()> set;
    int events;
  };
  // The cases run in order on one label. In each pair the first call repeats the current value and
  // stays silent, the second changes it. SetDateOrder and SetTimeFormat fire even for the value
  // already set. The values left behind are the ones the Assign check below expects.
  const Case cases[] = {
      {[&] { d.SetDateSeparator('.'); }, 0},      {[&] { d.SetDateSeparator('/'); }, 1},
      {[&] { d.SetTimeSeparator(':'); }, 0},      {[&] { d.SetTimeSeparator('h'); }, 1},
      {[&] { d.SetYearLength(ylYYYY); }, 0},      {[&] { d.SetYearLength(ylYY); }, 1},
      {[&] { d.SetDateForTime(dtOnePerChart); }, 0}, {[&] { d.SetDateForTime(dtAllTicks); }, 1},
      {[&] { d.SetMonthName(false); }, 0},        {[&] { d.SetMonthName(true); }, 1},
      {[&] { d.SetDateOrder(doYYMMDD); }, 1},     {[&] { d.SetTimeFormat(tfHHMMSS); }, 1},
      {[&] { d.SetTimeFormat(tfAMPM); }, 1},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    n.n = 0;
    cases[i].set();
    EXPECT_EQ(n.n, cases[i].events) << i;
  }
  // Moves the last field still at its default away from it, so that a field forgotten by Assign
  // would show.
  d.SetDateOrder(doDDMMYY);
  n.n = 0;
  TDTLabel e;
  e.Assign(&d);
  EXPECT_EQ(n.n, 0);
  EXPECT_EQ(std::make_tuple(e.DateSeparator(), e.TimeSeparator(), e.YearLength(), e.MonthName(), e.DateOrder(),
                            e.DateForTime(), e.TimeFormat()),
            std::make_tuple('/', 'h', ylYY, true, doDDMMYY, dtAllTicks, tfAMPM));
  // The event reaches n because Assign also copied the handler.
  e.SetDateOrder(doMMDDYY);
  EXPECT_EQ(n.n, 1);
}

// ---- text label -----------------------------------------------------------------------

TEST(TextLabel, DefaultsAndSetters) {
  TCustomTextLabel l;
  EXPECT_EQ(std::make_tuple(l.PosX(), l.PosY(), l.Layer(), l.Mode(), l.Visible(), l.ColorBkg(), l.ColorShadow(),
                            l.ColorBorder(), l.Alignment(), l.VerticalAlignment(), l.AttachToData(),
                            l.Transparent(), l.Caption()),
            std::make_tuple(100.0, 10.0, 1, tlsimple, true, clSilver, clGray, clBlack, taCenter, vaBottom, tlamNone,
                            false, std::string()));
  EXPECT_EQ(l.Font().Name(), TFont().Name());
  Counter n;
  l.OnChange = n.Handler();
  // Unlike the crosshair, the label ignores a layer outside 1..16 instead of clamping it, and
  // fires nothing.
  l.SetLayer(17);
  l.SetLayer(0);
  EXPECT_EQ(n.n, 0);
  l.SetLayer(16);
  EXPECT_EQ(l.Layer(), 16);
  EXPECT_EQ(n.n, 1);
  // Control characters become blanks, except the line feed, which separates caption lines.
  l.SetCaption("a\tb\rc\nd\x01");
  EXPECT_EQ(l.Caption(), "a b c\nd ");
  l.SetPosX(100);  // fires also without a change
  // One event each from SetLayer(16), SetCaption and SetPosX.
  EXPECT_EQ(n.n, 3);
  TFont f;
  f.SetName("Courier New");
  f.SetSize(14);
  l.SetFont(&f);
  // A null font is ignored: the font set before stays and no event is added, so the count below
  // rises by one only.
  l.SetFont(nullptr);
  EXPECT_EQ(l.Font().Name(), "Courier New");
  EXPECT_EQ(l.Font().Size(), 14);
  EXPECT_EQ(n.n, 4);
}

TEST(TextLabel, AssignCopiesEverything) {
  TCustomTextLabel a;
  Counter n;
  TFont f;
  f.SetStyle({fsUnderline});
  a.SetFont(&f);
  a.SetPosX(-3);
  a.SetPosY(4e10);
  a.SetLayer(5);
  a.SetShadowDx(2);
  a.SetShadowDy(-2);
  a.SetColorShadow(1);
  a.SetAlignment(taRightJustify);
  a.SetVerticalAlignment(vaTop);
  a.SetAttachToData(tlamBoth);
  a.SetColorBkg(2);
  a.SetColorBorder(3);
  a.SetTransparent(true);
  a.SetCaption("x");
  a.SetMode(tlShadow);
  a.SetVisible(false);
  // Attached after the setters, so that n counts only what Assign and the later SetVisible cause.
  a.OnChange = n.Handler();
  TCustomTextLabel b;
  // The fields compared below were set to values other than the defaults, so a field that is not
  // copied fails the comparison.
  b.Assign(&a);
  EXPECT_EQ(n.n, 0);
  EXPECT_EQ(std::make_tuple(b.PosX(), b.PosY(), b.Layer(), b.ShadowDx(), b.ShadowDy(), b.ColorShadow(),
                            b.Alignment(), b.VerticalAlignment(), b.AttachToData(), b.ColorBkg(), b.ColorBorder(),
                            b.Transparent(), b.Caption(), b.Mode(), b.Visible()),
            std::make_tuple(-3.0, 4e10, 5, 2, -2, 1u, taRightJustify, vaTop, tlamBoth, 2u, 3u, true,
                            std::string("x"), tlShadow, false));
  EXPECT_EQ(b.Font().Style(), TFontStyles{fsUnderline});
  b.SetVisible(true);
  EXPECT_EQ(n.n, 1);
  TCrossHair c;
  EXPECT_THROW(b.Assign(&c), EConvertError);
}

// ---- the XML element --------------------------------------------------------------------

class TextLabelXml : public ::testing::Test {
 protected:
  // Writes the labels with their ids into one file and returns its path.
  std::string Write(std::initializer_list<std::pair<const TCustomTextLabel*, std::string>> labels,
                    bool header = false, int32_t indent = 0) {
    // The same name is used each time, so a second Write in a test replaces the file of the first.
    const std::string path = Tmp.Path("labels.xml");
    TTextFile f(path);
    f.Rewrite();
    for (const auto& [l, id] : labels) l->WriteToOpenXMLFile(f, header, id, indent);
    // The file has to be closed before ReadAll or Read opens it again by its path.
    f.Close();
    return path;
  }
  // Reads one label per id in turn from one open file.
  std::vector<bool> Read(const std::string& path, std::initializer_list<std::pair<TCustomTextLabel*, std::string>> labels) {
    // The file stays open over all ids, so each search starts where the one before stopped.
    TTextFile f(path);
    f.Reset();
    std::vector<bool> ok;
    for (const auto& [l, id] : labels) ok.push_back(l->ReadFromOpenXMLFile(f, id));
    return ok;
  }
  // Googletest builds a new fixture for each test, so tests do not see each other's files.
  TTempDir Tmp;
};

TEST_F(TextLabelXml, WritesTheElement) {
  TCustomTextLabel l;
  TFont f;
  f.SetName("Arial");
  f.SetSize(10);
  f.SetColor(clBlack);
  f.SetStyle({fsBold, fsItalic});
  l.SetFont(&f);
  // Fixes the format byte for byte. Indent 0 still gives one blank, numbers keep a place for the
  // sign and have a four-digit exponent, and the flags are written as 0 or 1.
  EXPECT_EQ(ReadAll(Write({{&l, "L1"}}, true, 0)),
            " <?xml version=\"1.0\"?>\r\n"
            "\r\n"
            " <!-- TCustomTextLabel / Qel Component Suite -->\r\n"
            " <custtextlbl sig=\"Qelvantor\" vers=\"1.0\" id=\"L1\">\r\n"
            "   <posxy x= 1.000E+0002 y= 1.000E+0001 />\r\n"
            "   <caption></caption>\r\n"
            "   <colors brd=$000000 bg=$C0C0C0 shdw=$808080 />\r\n"
            "   <shadowofs dx=0 dy=0 />\r\n"
            "   <layer val=1 />\r\n"
            "   <transparent val=0 />\r\n"
            "   <visible val=1 />\r\n"
            "   <alignment horiz=taCenter vert=vaBottom />\r\n"
            "   <attachmode val=tlamNone />\r\n"
            "   <font name=\"Arial\" size=10 color=$000000 style=\"fsBold fsItalic\" />\r\n"
            "   <style val=tlsimple />\r\n"
            " </custtextlbl>\r\n");
  // Indent 300 gives 255 blanks; texts are escaped.
  f.SetStyle({});
  f.SetName("A&B");
  l.SetFont(&f);
  l.SetCaption("<b>\"x\" & 'y'</b>");
  l.SetPosX(-0.00125);
  // Without the header the output starts with an empty line. This copy is also used by the checks
  // further down, after the label itself has been given other positions.
  const std::string text = ReadAll(Write({{&l, "<&>"}}, false, 300));
  const std::string ind(255, ' ');
  // 2 characters for CR LF, 255 blanks and the "<" make up the 258 compared.
  EXPECT_EQ(text.substr(0, 2 + 256), "\r\n" + ind + "<");
  EXPECT_NE(text.find(ind + "<custtextlbl sig=\"Qelvantor\" vers=\"1.0\" id=\"&lt;&amp;&gt;\">\r\n"), std::string::npos);
  // The minus sign takes the place of the leading blank; -0.00125 fits into four digits without
  // loss.
  EXPECT_NE(text.find(ind + "  <posxy x=-1.250E-0003 y= 1.000E+0001 />\r\n"), std::string::npos);
  l.SetPosX(45000.5);  // a date: four digits would move it by half a day
  l.SetPosY(0.1);  // read back exactly from four digits
  // Four digits would give 4.500E+0004, which is 45000, so 17 digits are written. The choice is
  // made per number: 0.1 next to it keeps the short form.
  EXPECT_NE(ReadAll(Write({{&l, ""}})).find("<posxy x= 4.5000500000000000E+0004 y= 1.000E-0001 />"),
            std::string::npos);
  EXPECT_NE(text.find(ind + "  <caption>&lt;b&gt;&quot;x&quot; &amp; &apos;y&apos;&lt;/b&gt;</caption>\r\n"),
            std::string::npos);
  EXPECT_NE(text.find(ind + "  <font name=\"A&amp;B\" size=10 color=$000000 style=\"\" />\r\n"), std::string::npos);
}

TEST_F(TextLabelXml, RoundTripOfEveryField) {
  TCustomTextLabel a;
  a.SetPosX(-123.25);
  a.SetPosY(6.5e-7);
  a.SetLayer(12);
  a.SetShadowDx(-4);
  a.SetShadowDy(7);
  a.SetColorShadow(0x010203);
  a.SetColorBkg(0xFF00000F);  // a system colour loses its high byte
  a.SetColorBorder(0xABCDEF);
  a.SetTransparent(true);
  a.SetVisible(false);
  a.SetAlignment(taLeftJustify);
  a.SetVerticalAlignment(vaCenter);
  a.SetAttachToData(tlamXOnly);
  a.SetMode(tlBox);
  // Holds the element's own closing tag and a second layer tag. If they were not escaped, the
  // caption would end early and layer 9 could replace 12. The line feed and the multi-byte
  // characters must survive too.
  const std::string caption = "<tag> & \"quoted\" 'single' </caption><layer val=9 />\nZeile 2: Größe ∑ 🙂";
  a.SetCaption(caption);
  const std::string path = Write({{&a, "Label1"}});

  TCustomTextLabel b;
  TFont f;
  f.SetName("Courier New");
  b.SetFont(&f);
  // The font, attach mode and drawing style of b differ from those written for a, so the last
  // check can tell that they were not read.
  b.SetAttachToData(tlamYOnly);
  b.SetMode(tlUnderline);
  Counter n;
  b.OnChange = n.Handler();
  // Ids are compared without regard to case: the file has "Label1".
  EXPECT_EQ(Read(path, {{&b, "label1"}}), std::vector<bool>{true});
  // Reading fires one event for the whole label, not one per field.
  EXPECT_EQ(n.n, 1);
  EXPECT_EQ(std::make_tuple(b.PosX(), b.PosY(), b.Layer(), b.ShadowDx(), b.ShadowDy(), b.ColorShadow(),
                            b.ColorBkg(), b.ColorBorder(), b.Transparent(), b.Visible(), b.Alignment(),
                            b.VerticalAlignment(), b.Caption()),
            std::make_tuple(-123.25, 6.5e-7, 12, -4, 7, 0x010203u, 0x00000Fu, 0xABCDEFu, true, false, taLeftJustify,
                            vaCenter, caption));
  // Attach mode, font and drawing style are not read.
  EXPECT_EQ(std::make_tuple(b.AttachToData(), b.Mode(), b.Font().Name()),
            std::make_tuple(tlamYOnly, tlUnderline, std::string("Courier New")));
}

TEST_F(TextLabelXml, FindsElementsById) {
  TCustomTextLabel a, b, c;
  a.SetCaption("A");
  b.SetCaption("B");
  c.SetCaption("C");
  // The middle id is written with outer blanks, which are dropped when ids are compared.
  const std::string path = Write({{&a, "A"}, {&b, " Label1 "}, {&c, "C"}});
  TCustomTextLabel r;
  EXPECT_EQ(Read(path, {{&r, "label1"}}), std::vector<bool>{true});
  EXPECT_EQ(r.Caption(), "B");
  EXPECT_EQ(Read(path, {{&r, ""}}), std::vector<bool>{true});  // the first element
  EXPECT_EQ(r.Caption(), "A");
  EXPECT_EQ(Read(path, {{&r, "label2"}}), std::vector<bool>{false});
  // the id asked for loses its outer blanks too: " Label1 " finds what it wrote
  EXPECT_EQ(Read(path, {{&r, " Label1 "}}), std::vector<bool>{true});
  EXPECT_EQ(r.Caption(), "B");
  // Consecutive elements read in order from one open file; an element already
  // passed is not found again.
  TCustomTextLabel x, y, z;
  // The third search fails because reading only goes forward and the "A" element lies behind the
  // file position.
  EXPECT_EQ(Read(path, {{&x, "A"}, {&y, "LABEL1"}, {&z, "A"}}), (std::vector<bool>{true, true, false}));
  EXPECT_EQ(x.Caption() + y.Caption(), "AB");
  // An empty id takes the next element from the current position; behind the last one there is
  // none left.
  EXPECT_EQ(Read(path, {{&x, "c"}, {&y, ""}}), (std::vector<bool>{true, false}));
  // an id of blanks asks for the element written with one, not for the first
  EXPECT_EQ(Read(path, {{&r, " "}}), std::vector<bool>{false});
  // One blank finds the element written with two, because both are trimmed before they are
  // compared.
  EXPECT_EQ(Read(Write({{&a, "A"}, {&c, "  "}}), {{&r, " "}}), std::vector<bool>{true});
  EXPECT_EQ(r.Caption(), "C");
}

TEST_F(TextLabelXml, StopsBehindItsClosingTag) {
  TCustomTextLabel a;
  const std::string path = Write({{&a, "A"}});
  {
    TTextFile f(path);
    f.Append();
    f.WriteLn("after");
  }
  TTextFile f(path);
  f.Reset();
  ASSERT_TRUE(a.ReadFromOpenXMLFile(f, "A"));
  // Reading stops directly behind the closing tag, so the first line read is the empty rest of
  // that tag's line. Text that follows the element stays available to the caller.
  EXPECT_EQ(f.ReadLn(), "");
  EXPECT_EQ(f.ReadLn(), "after");
}

// A file that is damaged, has no matching start line or ends inside the element
// reads nothing: false, the label unchanged and no event.
TEST_F(TextLabelXml, BadFilesChangeNothing) {
  TCustomTextLabel src;
  src.SetCaption("written");
  src.SetLayer(3);
  const std::string good = ReadAll(Write({{&src, "L"}}));
  auto replaced = [&](std::string_view from, std::string_view to) {
    std::string s = good;
    // If the text is not found, find returns npos and replace throws out_of_range, so a case that
    // no longer matches the written format cannot pass unnoticed.
    s.replace(s.find(from), from.size(), to);
    return s;
  };
  // Each case spoils one thing in a file that is otherwise good. The second keeps the 9 characters
  // of "<caption>" and three letters of the text, so it ends after "wri".
  const std::string cases[] = {
      good.substr(0, good.find("</custtextlbl>")),          // ends before the closing tag
      good.substr(0, good.find("<caption>") + 12),           // ends inside the caption
      replaced("<layer val=3 />", "<layer val=3"),           // a tag closed only by the next one
      replaced("<posxy x= 1.000E+0002 y= 1.000E+0001 />", "<posxy x= 1.0"),  // cut off
      replaced("<visible val=1 />", "<visible val=1>"),      // an element that is never closed
      replaced("sig=\"Qelvantor\"", "sig=\"Other\""),         // wrong signature
      replaced("id=\"L\"", "name=\"L\""),                    // no id
      replaced("<custtextlbl", "<textlbl"),                  // another element
      "",
  };
  for (const std::string& text : cases) {
    TCustomTextLabel l;
    l.SetCaption("mine");
    Counter n;
    l.OnChange = n.Handler();
    TTextFile f(Tmp.Make("bad.xml", text));
    f.Reset();
    EXPECT_FALSE(l.ReadFromOpenXMLFile(f, "L")) << text;
    EXPECT_EQ(l.Caption(), "mine") << text;
    // The file holds layer 3 and a new label has 1, so a partly applied read would show here.
    EXPECT_EQ(l.Layer(), 1) << text;
    EXPECT_EQ(n.n, 0);
  }
  // Values out of the setters' range are not taken; missing attributes read as 0.
  for (const auto& [from, to] : {std::pair{"<layer val=3 />", "<layer val=99 />"},
                                 std::pair{"<layer val=3 />", "<layer val=0 />"}}) {
    TCustomTextLabel l;
    TTextFile f(Tmp.Make("odd.xml", replaced(from, to)));
    f.Reset();
    EXPECT_TRUE(l.ReadFromOpenXMLFile(f, "L"));
    // The read itself succeeds; only the layer outside 1..16 is passed over, and the label keeps
    // its default of 1.
    EXPECT_EQ(l.Layer(), 1) << to;
  }
  std::string odd = replaced("dx=0 dy=0", "dy=5");
  // Unknown elements, closed in themselves or with text inside, are skipped without upsetting the
  // fields behind them.
  odd.insert(odd.find("<alignment"), "<unknown a=1 /><more>text</more>");
  TCustomTextLabel l;
  TTextFile f(Tmp.Make("odd.xml", odd));
  f.Reset();
  EXPECT_TRUE(l.ReadFromOpenXMLFile(f, "L"));
  EXPECT_EQ(std::make_tuple(l.ShadowDx(), l.ShadowDy(), l.Caption()), std::make_tuple(0, 5, std::string("written")));
}

TEST_F(TextLabelXml, TruncatedFilesAreRefused) {
  TCustomTextLabel src;
  src.SetCaption("written");
  const std::string good = ReadAll(Write({{&src, "L"}}));
  // 14 is the length of "</custtextlbl>", so end lies just behind the closing tag. The line end
  // after it is left out because the element is complete without it.
  const size_t end = good.rfind("</custtextlbl>") + 14;
  // Tries each shorter length, from the empty file to the one that lacks only the final '>'.
  for (size_t n = 0; n < end; ++n) {
    TCustomTextLabel l;
    l.SetCaption("mine");
    TTextFile f(Tmp.Make("cut.xml", good.substr(0, n)));
    f.Reset();
    EXPECT_FALSE(l.ReadFromOpenXMLFile(f, "L")) << n;
    EXPECT_EQ(l.Caption(), "mine");
  }
}

TEST_F(TextLabelXml, ReportsOutputErrors) {
  TCustomTextLabel l;
  // On Linux this device opens normally but fails each write as if the disk were full, so the
  // error arises while writing and not in Rewrite.
  TTextFile full("/dev/full");
  full.Rewrite();
  EXPECT_THROW(l.WriteToOpenXMLFile(full, true, "x", 2), EInOutError);
  // This file was never opened with Rewrite; writing to it has to raise the same exception type.
  TTextFile closed(Tmp.Path("c.xml"));
  EXPECT_THROW(l.WriteToOpenXMLFile(closed, true, "x", 2), EInOutError);
}
