// The chart's item files, text dump and annotation copies.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "qel/charts/Qel_rchart.h"
#include "qel/platform/tests/AppGuard.h"
#include "qel/platform/tests/TempDir.h"

using namespace qel;
using enum TrcItem;

namespace {

// Binary mode hands back the bytes as stored, CR LF pairs included, which the size and offset
// checks below depend on. A file that cannot be opened reads as an empty string.
std::string ReadFile(const std::string& name) {
  std::ifstream f(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}
// The temporary stream closes at the end of the statement, so the bytes are written out before the
// next load. Opening truncates, which lets one path serve for several damaged files in turn.
void WriteFile(const std::string& name, const std::string& bytes) {
  std::ofstream(name, std::ios::binary) << bytes;
}

// One item of every kind the primitives make, with fields set apart.
void FillEveryKind(TCustomRChart& c) {
  // The three bytes differ within and between the colours, so a swapped byte or a mixed-up colour
  // field shows in the comparison.
  c.SetDataColor(0x112233);
  c.SetFillColor(0x445566);
  c.SetDataTag(-7);
  c.SetClassDefault(4);
  c.SetLineWidth(2);
  c.SetTransparentItems(true);
  c.MarkAt(1.5, 2.5, 17);
  c.MarkErrorBar(1, 2, 0.5, 0.25, orHoriz, 3);
  c.Text(1.0, 2.0, 12, "short");
  // These 32 bytes do not fit inline, so in a saved data file the text also takes a line of its
  // own behind the records.
  c.Text(1.0, 2.0, 12, "a text longer than fifteen bytes", 4, -3, taRightJustify);
  c.MoveTo(0.0, 0.0);
  c.MoveToRelPix(3, 4);
  c.DrawTo(1.0, 1.0);
  c.DrawToRelPix(5, 6);
  c.DrawToRelPix(1.0, 2.0, 7, 8);
  c.CursorVert(3.0);
  c.CursorHoriz(4.0);
  c.Line(0.0, 1.0, 2.0, 3.0);
  c.LineOffset(0, 1, 2, 3, -4, 5);
  c.Rectangle(0.0, 0.0, 1.0, 1.0);
  c.RectangleRelPix(1, 1, 9, 10);
  c.RectFrame(0.0, 0.0, 1.0, 1.0, fsEmbossed, 0x010203, 0x040506);
  c.Arrow(0.0, 0.0, 1.0, 1.0, 8);
  c.DoubleArrow(0.0, 0.0, 1.0, 1.0, 9);
  c.Bar3D(0, 0, 1, 1, 6, 45);
  c.Ellipse(1, 1, 0.5, 0.25);
  c.Arc(1, 1, 0.5, 0.25, -1.0, 2.0);
}

bool SameItem(const TrcChartItem& a, const TrcChartItem& b) {
  // Coordinates are compared exactly, since a round trip must not change a bit of their value. A
  // NaN would make an item unequal to itself, so the filled items hold none.
  return a.x == b.x && a.y == b.y && a.x2 == b.x2 && a.y2 == b.y2 && a.Color == b.Color &&
         a.FillColor == b.FillColor && a.ShadowColor == b.ShadowColor && a.HiLightColor == b.HiLightColor &&
         a.PenStyle == b.PenStyle && a.Tag == b.Tag && a.LWid == b.LWid && a.ItemClass == b.ItemClass &&
         a.ItemKind == b.ItemKind && a.Layer == b.Layer && a.Transp == b.Transp && a.FrameStyle == b.FrameStyle &&
         a.InlineText() == b.InlineText() && a.Param1 == b.Param1 && a.Param2 == b.Param2 &&
         a.Param3 == b.Param3 && a.CoordMode == b.CoordMode;
}

}  // namespace

TEST(RChartFiles, EveryKindRoundTripsThroughTheDataAndAnnotationFiles) {
  TAppGuard app;
  TTempDir dir;
  TCustomRChart a(nullptr), b(nullptr);
  FillEveryKind(a);
  // The same calls now fill the annotation list, where integer arguments mean pixels instead of
  // world values; this brings the screen coordinate modes into the round trip.
  a.SetAnnoMode(true);
  FillEveryKind(a);
  a.MarkAt(3, 4, 1);  // a pixel annotation
  a.SetAnnoMode(false);
  const std::string data = dir.Path("d.bin"), anno = dir.Path("a.bin");
  a.SaveData(data);
  a.SaveAnno(anno);
  // A data file is one header record and one record per item, 104 bytes each, followed by the long
  // texts as lines ending in CR LF. The one long text here adds 32 + 2 bytes.
  EXPECT_EQ(ReadFile(data).size(), 104u * (a.NumItems() + 1) + std::string("a text longer than fifteen bytes\r\n").size());
  EXPECT_EQ(b.LoadData(data, false), a.NumItems());
  EXPECT_EQ(b.LoadAnno(anno, false), a.NumAnnos());
  ASSERT_EQ(b.NumItems(), a.NumItems());
  for (int32_t i = 0; i < a.NumItems(); ++i) {
    EXPECT_TRUE(SameItem(a.DataContainer(i), b.DataContainer(i))) << i;
    EXPECT_EQ(a.DataLongText(i), b.DataLongText(i));
  }
  for (int32_t i = 0; i < a.NumAnnos(); ++i) EXPECT_TRUE(SameItem(a.AnnoContainer(i), b.AnnoContainer(i))) << i;
  // The counts per kind must be rebuilt by loading. The bracketed comparison is 1 for kind 0
  // alone, where the loaded chart is expected to count one less than the source.
  for (int k = 0; k < kNumItemKinds; ++k)
    EXPECT_EQ(b.ItemCount(static_cast<TrcItem>(k)), a.ItemCount(static_cast<TrcItem>(k)) - (k == 0)) << k;
  // The other kind of file is refused, and changes nothing.
  EXPECT_EQ(b.LoadAnno(data, false), -2);
  // -1 stands for a file from which no header could be read, -2 for one that was read and refused.
  EXPECT_EQ(b.LoadData(dir.Path("missing"), false), -1);
  // Both failed loads asked for replacement, not appending, so the old list may be dropped no
  // earlier than the file has been accepted.
  EXPECT_EQ(b.NumAnnos(), a.NumAnnos());
}

TEST(RChartFiles, EmptyFilesAndAppending) {
  TAppGuard app;
  TTempDir dir;
  TCustomRChart a(nullptr), b(nullptr);
  const std::string empty = dir.Path("e.bin");
  a.SaveData(empty);
  const std::string bytes = ReadFile(empty);
  ASSERT_EQ(bytes.size(), 104u);
  // The header keeps its marker as a length byte and text: 0x0c is 12, the length of [DATAFORMAT],
  // which makes 13 bytes from offset 70.
  EXPECT_EQ(bytes.substr(70, 13), std::string("\x0c[DATAFORMAT]"));
  int32_t lwid, p1;
  // The header has the layout of an item record, with LWid at offset 56 and Param1, the item
  // count, at 88. Copying the bytes avoids a misaligned read.
  std::memcpy(&lwid, bytes.data() + 56, 4);
  std::memcpy(&p1, bytes.data() + 88, 4);
  EXPECT_EQ(lwid, -2);
  EXPECT_EQ(p1, 0);
  // Something must be there to lose: a valid file without items, loaded without appending, empties
  // the list and returns 0, which is no error.
  for (int i = 0; i < 5; ++i) b.MarkAt(double(i), 0.0, 1);
  EXPECT_EQ(b.LoadData(empty, false), 0);
  EXPECT_EQ(b.NumItems(), 0);

  for (int i = 0; i < 5; ++i) b.MarkAt(double(i), 0.0, 1);
  for (int i = 0; i < 3; ++i) a.Line(double(i), 0.0, 1.0, 1.0);
  const std::string three = dir.Path("3.bin");
  a.SaveData(three);
  // The result is the number of items read, 3, and not the new total of 5 + 3 = 8. The loaded
  // lines take the indices 5 to 7 behind the marks.
  EXPECT_EQ(b.LoadData(three, true), 3);
  EXPECT_EQ(b.NumItems(), 8);
  EXPECT_EQ(b.DataContainer(5).ItemKind, tkLine);
  EXPECT_EQ(b.DataContainer(7).x, 2);
  EXPECT_EQ(b.ItemCount(tkMarkAt), 5);
  EXPECT_EQ(b.ItemCount(tkLine), 3);
}

TEST(RChartFiles, LongTextsFollowTheirItems) {
  TAppGuard app;
  TTempDir dir;
  // Appending a file whose text uses slot 1 to a chart with two long texts: slot 3.
  TCustomRChart a(nullptr), b(nullptr);
  a.Text(0.0, 0.0, 10, "the file's own long text");
  b.Text(0.0, 0.0, 10, "first long text of b....");
  b.Text(0.0, 0.0, 10, "second long text of b...");
  const std::string f = dir.Path("t.bin");
  a.SaveData(f);
  EXPECT_EQ(b.LoadData(f, true), 1);
  // LWid of a text item holds its slot number. The file says 1, two slots are taken in b, so
  // loading must renumber it to 3, or the item would show b's first text.
  EXPECT_EQ(b.DataContainer(2).LWid, 3);
  EXPECT_EQ(b.DataLongText(2), "the file's own long text");
  EXPECT_EQ(b.DataLongText(0), "first long text of b....");

  // After a removal the slots no longer follow the record order: each item
  // still reads its own text back.
  TCustomRChart c(nullptr), d(nullptr);
  c.Text(0.0, 0.0, 10, "text of item A, long");
  c.Text(0.0, 0.0, 10, "text of item B, long");
  // Item B moves to index 0 while its text was stored second, so saving has to go by the item's
  // slot and not by its position.
  c.RemoveItem(0);
  c.SaveData(f);
  EXPECT_EQ(d.LoadData(f, false), 1);
  EXPECT_EQ(d.DataLongText(0), "text of item B, long");
  EXPECT_EQ(d.NumLongTextsData(), 1);
}

TEST(RChartFiles, DamagedFilesLeaveTheChartAsItWas) {
  TAppGuard app;
  TTempDir dir;
  TCustomRChart a(nullptr);
  for (int i = 0; i < 4; ++i) a.MarkAt(double(i), 1.0, 2);
  a.Text(0.0, 0.0, 10, "a long text in the file");
  const std::string good = dir.Path("g.bin"), bad = dir.Path("b.bin");
  a.SaveData(good);
  const std::string bytes = ReadFile(good);

  TCustomRChart c(nullptr);
  c.Line(1.0, 2.0, 3.0, 4.0);
  // The allocation is checked too: 1000 is the one step the single line needed, so a refused count
  // of two thousand million must not have enlarged the list.
  auto unchanged = [&](const char* what) {
    EXPECT_EQ(c.NumItems(), 1) << what;
    EXPECT_EQ(c.NumAllocData(), 1000) << what;
    EXPECT_EQ(c.ItemCount(tkLine), 1) << what;
    EXPECT_EQ(c.NumLongTextsData(), 0) << what;
  };
  struct Case {
    const char* what;
    std::string file;
    int32_t want;
  };
  // Patches four bytes in a copy of the good file, so each case differs from a loadable file in
  // one field.
  auto withInt = [&](size_t at, int32_t v) {
    std::string b = bytes;
    std::memcpy(b.data() + at, &v, 4);
    return b;
  };
  // The first cut leaves 362 bytes: the header, two whole records and 50 bytes of a third, where
  // the header promises five. The second leaves 60 bytes, less than a header, hence -1 instead of
  // -2. Offset 88 holds the item count and 92 the line count; byte 72 is the second character of
  // the marker.
  const Case cases[] = {
      {"cut inside the records", bytes.substr(0, 104 * 3 + 50), -2},
      {"cut inside the header", bytes.substr(0, 60), -1},
      {"a negative count", withInt(88, -1), -2},
      {"a huge count", withInt(88, 2000000000), -2},
      {"a negative line count", withInt(92, -5), -2},
      {"a header LWid of 0", withInt(56, 0), -2},
      {"another marker", [&] { std::string b = bytes; b[72] = 'X'; return b; }(), -2},
  };
  for (const Case& k : cases) {
    WriteFile(bad, k.file);
    EXPECT_EQ(c.LoadData(bad, false), k.want) << k.what;
    // Appending has to refuse the same files with the same result; the check that follows covers
    // both loads.
    EXPECT_EQ(c.LoadData(bad, true), k.want) << k.what;
    unchanged(k.what);
  }
  // Values no record may hold are read as harmless ones; missing lines leave no slot.
  std::string odd = bytes;
  // The first item's record starts at 104, right behind the header, so these offsets are 104 plus
  // the field's place in a record.
  odd[104 + 61] = 99;         // kind
  odd[104 + 100] = 77;        // coordinate mode
  odd[104 + 70] = '\xC8';     // text length byte 200
  odd.resize(odd.size() - 10);  // the long-text line cut short: still read
  WriteFile(bad, odd);
  EXPECT_EQ(c.LoadData(bad, false), 5);
  // An unknown kind becomes tkNone and an unknown coordinate mode cmAllWorld; the record still
  // counts, so the load returns 5.
  EXPECT_EQ(c.DataContainer(0).ItemKind, tkNone);
  EXPECT_EQ(c.DataContainer(0).CoordMode, cmAllWorld);
  EXPECT_LE(c.DataContainer(0).InlineText().size(), 17u);
  // The line had 23 characters and CR LF, 25 bytes; cutting 10 leaves the first 15, trailing blank
  // included.
  EXPECT_EQ(c.DataLongText(4), "a long text in ");
}

TEST(RChartFiles, DescriptionsAndTheTextDump) {
  TAppGuard app;
  TTempDir dir;
  TCustomRChart c(nullptr);
  c.MarkAt(1.5, 2.0, 7);
  c.SetAnnoMode(true);
  c.Text(3, 4, 10, "Hi there!");
  c.SetAnnoMode(false);
  // A line number picks one line of the description, and -1 gives the lines joined by CR LF,
  // without one at the end.
  EXPECT_EQ(ItemDescription(c.DataContainer(0), 1), "elemtype: tkMarkAt");
  const std::string all = ItemDescription(c.DataContainer(0), -1);
  EXPECT_EQ(all.substr(all.rfind("\r\n") + 2), " marktype: 7");
  EXPECT_NE(all.find(" startpnt: [1.5000/2.0000]"), std::string::npos) << all;
  EXPECT_NE(all.find("    color: 00000000"), std::string::npos) << all;
  const std::string text = ItemDescription(c.AnnoContainer(0), -1);
  EXPECT_NE(text.find("(screen coords)"), std::string::npos);
  // The blank and the exclamation mark both come out as underscores in the description.
  EXPECT_NE(text.find("     text: \"Hi_there_\""), std::string::npos) << text;
  const std::string f = dir.Path("dump.txt");
  c.SaveDataASC(f);
  EXPECT_EQ(ReadFile(f).substr(0, 26), "\r\n------ item 0 ------\r\n  ");
  // An exception escaping from here would fail the test; a dump that cannot be written has to
  // return quietly.
  c.SaveDataASC(dir.Path("no/such/folder/dump.txt"));  // swallowed
}

TEST(RChartFiles, CopyAnnoFromFiltersClassesAndCarriesLongTexts) {
  TAppGuard app;
  TCustomRChart src(nullptr), dst(nullptr);
  src.SetAnnoMode(true);
  for (uint8_t cls : {1, 3, 5, 3}) {
    // The source ends up with classes 1, 3, 5, 3 and the text in class 5, five annotations in list
    // order.
    src.SetClassDefault(cls);
    src.MarkAt(int32_t{cls}, 0, 1);
  }
  src.SetClassDefault(5);
  src.Text(0, 0, 10, "an annotation text, long");
  dst.SetAnnoMode(true);
  dst.MarkAt(9, 9, 1);
  const uint8_t filter[] = {3, 5};
  // Without appending, the mark at (9, 9) goes and the four items of classes 3 and 5 replace it in
  // their old order, the text last.
  dst.CopyAnnoFrom(src, filter, false);
  ASSERT_EQ(dst.NumAnnos(), 4);
  EXPECT_EQ(dst.AnnoContainer(0).ItemClass, 3);
  EXPECT_EQ(dst.AnnoLongText(3), "an annotation text, long");
  // An empty filter means no filter: all five are added to the four, and the text comes a second
  // time with a slot of its own.
  dst.CopyAnnoFrom(src, {}, true);
  EXPECT_EQ(dst.NumAnnos(), 9);
  EXPECT_EQ(dst.NumLongTextsAnno(), 2);
  // Source and target are the same list here, so copying must stop at the nine items present at
  // the start instead of chasing its own additions.
  dst.CopyAnnoFrom(dst, {}, true);  // from itself: doubles
  EXPECT_EQ(dst.NumAnnos(), 18);
}
