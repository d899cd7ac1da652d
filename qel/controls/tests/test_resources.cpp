/*
 * Checks the pictures and the dot font built into the widget library against what the drawing code
 * relies on. It loads each picture by name, compares sizes, and counts pixels by colour to prove
 * shapes, fills and backgrounds. The segment pictures are also recoloured and put together into
 * whole characters, since a fault may show only in the combination. The last test reads the font
 * table byte by byte and checks that its stored bounds agree with its dots.
 */
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "qel/controls/detail/Resources.h"
#include "qel/platform/Graphics.h"

using namespace qel;

namespace {

HINST Lib() { return widget::HInstance(); }

std::unique_ptr<TBitmap> Load(const char* name) {
  auto b = std::make_unique<TBitmap>();
  b->LoadFromResourceName(Lib(), name);
  return b;
}

struct TSize2 {
  const char* Name;
  int32_t W, H;
};

// The seven-segment pictures, where the master digit places them, and the
// points their flood fills start from.
struct TSegPicture {
  const char* Name;
  int32_t W, H;
  // One starting point per separate shape. The colon has two dots that do not touch, so it needs
  // two.
  std::vector<TPoint> Seeds;
};
const TSegPicture kSegments[] = {{"SEGHORZ", 200, 38, {{100, 19}}},      {"SEGVERT", 68, 190, {{34, 95}}},
                                 {"SEGDOT", 38, 38, {{19, 19}}},         {"SEGPLUS", 200, 190, {{100, 95}}},
                                 {"SEGCOLON", 68, 190, {{18, 172}, {50, 18}}}, {"SEGDEG", 160, 138, {{25, 69}}}};

constexpr TColor kLit = 0x3366CC, kBack = 0x333333;

// Counts exact matches only; a pixel that is off by one in any colour channel is not counted.
size_t Count(const TBitmap& b, TColor c) {
  size_t n = 0;
  for (int32_t y = 0; y < b.Height(); ++y)
    for (int32_t x = 0; x < b.Width(); ++x) n += b.GetPixel(x, y) == c;
  return n;
}

// A segment picture recoloured as the display does it: 32-bit, each seed's
// surface filled with the lit colour.
std::unique_ptr<TBitmap> Colorized(const TSegPicture& s) {
  auto b = Load(s.Name);
  // At 32 bits the lit colour is stored exactly, so the later counts by colour can find it.
  b->SetPixelFormat(pf32bit);
  b->Canvas().Brush().SetColor(kLit);
  // The fill replaces the colour found at the seed, so it spreads over the connected area of that
  // colour and stops at the edge of the shape.
  for (TPoint p : s.Seeds) b->Canvas().FloodFill(p.X, p.Y, b->GetPixel(p.X, p.Y), fsSurface);
  return b;
}

}  // namespace

TEST(WidgetResources, EveryPictureHasItsSize) {
  const TSize2 sizes[] = {{"CHECKEDBOX", 16, 16}, {"EMPTYBOX", 16, 16},   {"SEGHORZ", 200, 38},
                          {"SEGVERT", 68, 190},   {"SEGDOT", 38, 38},     {"SEGPLUS", 200, 190},
                          {"SEGCOLON", 68, 190},  {"SEGDEG", 160, 138},   {"CHECKBOX", 32, 32},
                          {"RADIOBUT", 28, 28},   {"SLIDETOPBOT", 36, 60}, {"SLIDELFTRGT", 60, 36},
                          {"COLSLIDETB", 36, 60}, {"COLSLIDELR", 60, 36}, {"LEDREDGREEN", 28, 28},
                          {"ARROWTR", 50, 50},    {"ARROWUD", 50, 50},    {"ARROWLR", 50, 50},
                          {"TRAFFICLGT", 62, 62}, {"BEVELEDLED", 34, 34}, {"SMILEYS", 36, 36},
                          {"SMILEYRG", 36, 36},   {"BULB", 78, 98},       {"BUTLAMP", 98, 48},
                          {"HDLEFT", 96, 32},     {"HDRIGHT", 96, 32},    {"USER1", 48, 48},
                          {"USER2", 48, 48},      {"USER3", 48, 48},      {"USER4", 48, 48},
                          {"USER5", 48, 48}};
  ASSERT_NE(Lib(), nullptr);
  EXPECT_EQ(FindResourceModule("qelwidget"), Lib());
  // Comparing the number as well catches a picture that was added to the library but not to this
  // table.
  EXPECT_EQ(ResourceNames(Lib(), TResourceType::Bitmap).size(), std::size(sizes));
  for (const TSize2& s : sizes) {
    const auto b = Load(s.Name);
    EXPECT_EQ(b->Width(), s.W) << s.Name;
    EXPECT_EQ(b->Height(), s.H) << s.Name;
  }
  EXPECT_EQ(ResourceNames(Lib(), TResourceType::Data), std::vector<std::string>{"DOTFONT7X12"});
  EXPECT_TRUE(ResourceNames(Lib(), TResourceType::Cursor).empty());
  // the atlas's pictures belong to the mapping library, not here
  EXPECT_FALSE(ResourceExists(Lib(), "POINTR", TResourceType::Bitmap));
  TBitmap b;
  // Loading an unknown name must raise an error, not leave an empty bitmap behind.
  EXPECT_THROW(b.LoadFromResourceName(Lib(), "POINTR"), EResNotFound);
}

// A fill works on exact colours. A single in-between shade at an edge would be left standing as a
// fringe, so the pictures may contain nothing but pure black and pure white.
TEST(WidgetResources, EachSegmentIsOneBlackShapeThatItsSeedsFillExactly) {
  for (const TSegPicture& s : kSegments) {
    const auto picture = Load(s.Name);
    const TBitmap& b = *picture;
    const size_t black = Count(b, clBlack), white = Count(b, clWhite);
    EXPECT_EQ(black + white, static_cast<size_t>(s.W) * s.H) << s.Name << ": black shapes on white only";
    for (TPoint p : s.Seeds) EXPECT_EQ(b.GetPixel(p.X, p.Y), clBlack) << s.Name;
    // the fill from the seeds reaches every black pixel and no white one
    const auto colored = Colorized(s);
    const TBitmap& c = *colored;
    // Equal counts on both sides mean that the fill missed no black pixel and did not run out into
    // the white.
    EXPECT_EQ(Count(c, kLit), black) << s.Name;
    EXPECT_EQ(Count(c, clWhite), white) << s.Name;
  }
}

// Every character the display shows, composed on the master digit as the
// display composes it: no lit piece may enclose white (the background fill
// from (1, 1) would miss it) or touch (1, 1).
TEST(WidgetResources, EveryCharacterComposesOnTheMasterDigitWithoutEnclosedWhite) {
  std::vector<std::unique_ptr<TBitmap>> seg;
  for (const TSegPicture& s : kSegments) seg.push_back(Colorized(s));
  enum { Horz, Vert, Dot, Plus, Colon, Deg };
  // The upper left corner of each segment, in the order of the digits '1' to '7' used in the table
  // below. Places 1, 4 and 7 are the horizontal bars from top to bottom, the others the vertical
  // ones.
  const TPoint segPos[7] = {{94, 0}, {37, 23}, {244, 23}, {57, 197}, {0, 220}, {207, 220}, {20, 394}};
  const std::pair<char, const char*> lit[] = {
      {'0', "123567"}, {'1', "36"},   {'2', "13457"}, {'3', "13467"}, {'4', "2346"},
      {'5', "12467"},  {'6', "124567"}, {'7', "136"}, {'8', "1234567"}, {'9', "123467"},
      {'-', "4"},      {'A', "123456"}, {'B', "24567"}, {'C', "1257"}, {'D', "34567"},
      {'E', "12457"},  {'F', "1245"},  {'+', ""},     {':', ""},      {'o', ""}};  // 'o': the degree sign
  for (const auto& [ch, segments] : lit) {
    for (bool point : {false, true}) {
      TBitmap m(312, 432);
      m.SetPixelFormat(pf32bit);
      TCanvas& c = m.Canvas();
      c.Brush().SetColor(clWhite);
      c.FillRect(Rect(0, 0, 312, 432));
      // Combining by AND lets white leave the ground as it is, so the white corners of one picture
      // do not wipe out a neighbour drawn before. Lit over lit stays lit.
      c.SetCopyMode(cmSrcAnd);
      if (ch == '+') c.Draw(57, 120, *seg[Plus]);
      if (ch == ':') c.Draw(122, 121, *seg[Colon]);
      if (ch == 'o') c.Draw(150, 0, *seg[Deg]);
      for (const char* k = segments; *k; ++k) {
        // '1' becomes index 0, so the indexes 0, 3 and 6 are the bars and take the horizontal
        // picture.
        const int i = *k - '1';
        c.Draw(segPos[i].X, segPos[i].Y, *seg[i == 0 || i == 3 || i == 6 ? Horz : Vert]);
      }
      if (point) c.Draw(269, 394, *seg[Dot]);
      ASSERT_EQ(m.GetPixel(1, 1), clWhite) << ch;
      c.Brush().SetColor(kBack);
      c.FloodFill(1, 1, clWhite, fsSurface);
      const size_t litPixels = Count(m, kLit), back = Count(m, kBack);
      // After the background fill each of the 312 by 432 pixels has to be lit or background. White
      // shut in by segments, or black that was never recoloured, would make the sum too small.
      EXPECT_EQ(litPixels + back, size_t{312} * 432) << ch << (point ? "." : "") << ": enclosed white or unlit black";
      EXPECT_GT(litPixels, 0u) << ch;
    }
  }
}

// A switch sheet holds two by two cells: on and off differ between the columns, enabled and
// disabled between the rows. The key colour marks what is background.
TEST(WidgetResources, SwitchSheetsAreFourCellsOnTheKeyColour) {
  const TColor key = 0xEBBEEB;
  const char* const sheets[] = {"CHECKBOX",  "RADIOBUT",  "SLIDETOPBOT", "SLIDELFTRGT", "COLSLIDETB", "COLSLIDELR",
                                "LEDREDGREEN", "ARROWTR", "ARROWUD",     "ARROWLR",     "TRAFFICLGT", "BEVELEDLED",
                                "SMILEYS",   "SMILEYRG",  "BULB",        "BUTLAMP",     "HDLEFT",     "HDRIGHT",
                                "USER1",     "USER2",     "USER3",       "USER4",       "USER5"};
  for (const char* name : sheets) {
    const auto sheet = Load(name);
    const TBitmap& b = *sheet;
    ASSERT_EQ(b.Width() % 2, 0) << name;
    ASSERT_EQ(b.Height() % 2, 0) << name;
    const int32_t w = b.Width() / 2, h = b.Height() / 2;
    std::array<std::vector<TColor>, 4> cells;
    for (int cell = 0; cell < 4; ++cell) {
      // The remainder picks the column and the quotient the row: cell 2 starts at (0, h), the
      // lower left.
      const int32_t x0 = (cell % 2) * w, y0 = (cell / 2) * h;
      size_t keyed = 0, grey = 0, drawn = 0;
      for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
          const TColor p = b.GetPixel(x0 + x, y0 + y);
          cells[cell].push_back(p);
          if (p == key) {
            ++keyed;
            continue;
          }
          ++drawn;
          // A pixel is grey when its red, green and blue parts are equal.
          grey += GetRValue(p) == GetGValue(p) && GetGValue(p) == GetBValue(p);
        }
      // a picture on a key-colour background: its corner is background
      EXPECT_EQ(b.GetPixel(x0, y0), key) << name << " cell " << cell;
      EXPECT_GT(keyed, 0u) << name << " cell " << cell;
      // More than an eighth of the cell must be drawn, so a cell of 16 by 16 needs over 32 pixels.
      // This catches cells that are nearly blank.
      EXPECT_GT(drawn, static_cast<size_t>(w * h / 8)) << name << " cell " << cell;
      if (cell >= 2) {
        EXPECT_EQ(grey, drawn) << name << ": the disabled cells are grey";
      }
    }
    EXPECT_NE(cells[0], cells[1]) << name << ": on and off differ";
    EXPECT_NE(cells[2], cells[3]) << name << ": on and off differ when disabled";
    EXPECT_NE(cells[0], cells[2]) << name << ": enabled and disabled differ";
  }
}

TEST(WidgetResources, TheDotFontHoldsTheFixedGlyphsAndConsistentBounds) {
  const std::span<const uint8_t> font = LoadResourceData(Lib(), "DOTFONT7X12");
  // There are 224 entries for the codes 32 to 255, with 14 bytes each: two for the left and right
  // bounds, then one per row for 12 rows.
  ASSERT_EQ(font.size(), 224u * 14);
  // Code 32 is the first entry, so 'A' with code 65 starts at byte 33 * 14 = 462.
  const auto entry = [&](int code) { return font.subspan(static_cast<size_t>(code - 32) * 14, 14); };
  const auto expect = [&](int code, int left, int right, std::vector<int> rows) {
    const auto e = entry(code);
    EXPECT_EQ(e[0], left) << code;
    EXPECT_EQ(e[1], right) << code;
    for (size_t r = 0; r < 12; ++r) EXPECT_EQ(e[2 + r], rows[r]) << "code " << code << " row " << r;
  };
  expect(' ', 0, 6, std::vector<int>(12, 0));
  expect('0', 1, 5, {0, 28, 34, 34, 34, 34, 34, 34, 34, 28, 0, 0});
  expect('A', 0, 6, {0, 8, 8, 20, 20, 34, 62, 34, 34, 119, 0, 0});
  expect('.', 3, 3, {0, 0, 0, 0, 0, 0, 0, 0, 0, 8, 0, 0});
  expect('g', 0, 6, {0, 0, 0, 0, 126, 33, 33, 33, 62, 32, 32, 30});

  std::set<std::vector<uint8_t>> shapes;
  for (int code = 32; code <= 255; ++code) {
    const auto e = entry(code);
    uint8_t ink = 0;
    // Joining the 12 rows by OR leaves a bit set for each column that has a dot anywhere in the
    // glyph.
    for (size_t r = 2; r < 14; ++r) ink |= e[r];
    EXPECT_EQ(ink & 0x80, 0) << code << ": 7 columns";
    if (ink == 0) {
      EXPECT_TRUE(code == 0x20 || code == 0xA0) << code << " shows nothing";
      continue;
    }
    // the bounds are the columns of the outermost dots
    EXPECT_EQ(e[0], std::countr_zero(ink)) << code;
    // With the lowest bit as column 0, the highest set bit is the right bound. For '.', the joined
    // rows give 8: three zero bits below and four above, so both bounds are 3.
    EXPECT_EQ(e[1], 7 - std::countl_zero(ink)) << code;
    // The codes 0x7F to 0x9F are left out. That leaves 95 and 96 codes; less the two blanks
    // skipped above and the one shared hyphen, 188 different shapes remain.
    if (code < 0x7F || code >= 0xA0) shapes.insert(std::vector<uint8_t>(e.begin(), e.end()));
  }
  // every printable character has a shape of its own, apart from the soft
  // hyphen drawn as the hyphen
  EXPECT_EQ(shapes.size(), size_t{95 - 1 + 96 - 2});
}
