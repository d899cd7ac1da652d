// Every chart mark with its number and name: the 52 shapes at their size and
// enlarged, and the character marks 52..255 in the canvas font:
//   chart_marks [folder]
#include <cstdio>
#include <exception>
#include <string>

#include "qel/core/Qel_chartmarks.h"
#include "qel/core/Qel_qelbase.h"
#include "qel/platform/Graphics.h"
#include "picture_output.h"

using namespace qel;

namespace {

// Indexed by mark number, so the order has to follow the mark constants. A name too many does not
// compile, but one too few leaves a null pointer at the end, which the caption loop would turn
// into a std::string.
constexpr const char* kShapeNames[52] = {
    "mrkPixel", "mrkPlusSmall", "mrkPlus", "mrkPlusLarge", "mrkCrossSmall", "mrkCross", "mrkCrossLarge",
    "mrkSquareFilledSmall", "mrkSquareFilled", "mrkSquareFilledLarge", "mrkSquareSmall", "mrkSquare",
    "mrkSquareLarge", "mrkDiamondDot", "mrkDiamondFilled", "mrkDiamondFilledLarge", "mrkCircle",
    "mrkCircleLarge", "mrkChecker", "mrkDiamond", "mrkCaretSmall", "mrkCaret", "mrkVeeSmall", "mrkVee",
    "mrkCircleFilledLarge", "mrkCrossBold", "mrkCircleFilled", "mrkCircleSmall", "mrkCircleFilledSmall",
    "mrkWedgeFilledSmall", "mrkWedgeFilled", "mrkWedgeSmall", "mrkWedge", "mrkTriangleDown",
    "mrkTriangleDownFilled", "mrkTriangleUp", "mrkTriangleUpFilled", "mrkPin", "mrkIBeam", "mrkCirclePlus",
    "mrkTriangleLeftSmall", "mrkTriangleLeftFilledSmall", "mrkTriangleLeft", "mrkTriangleLeftFilled",
    "mrkTriangleRightSmall", "mrkTriangleRightFilledSmall", "mrkTriangleRight", "mrkTriangleRightFilled",
    "mrkSquarePlus", "mrkSquareCrosshair", "mrkStar", "mrkRingPlus",
};
// Ties both ends of the numbering to the table: the last shape is its last index, and the
// characters start right after it.
static_assert(mrkRingPlus == 51 && mrkFirstCharacter == 52);

// 4 columns of 13 rows give exactly 52 cells, each 260 pixels wide.
constexpr int32_t kWidth = 1040, kShapeCols = 4, kShapeRows = 13, kCellW = kWidth / kShapeCols, kCellH = 40;
constexpr int32_t kCharCols = 24, kCharW = 42, kCharH = 36;

// Sets size, colour and style on each call, but takes the font name from the canvas, so the caller
// sets that once beforehand. The brush is clear while the text is drawn, which keeps the cell's
// background, and is solid on return whatever it was before; callers that need another style set
// it again.
void Text(TCanvas& c, int32_t x, int32_t y, const std::string& s, int32_t size, TColor color, bool bold = false) {
  c.Font().SetSize(size);
  c.Font().SetColor(color);
  c.Font().SetStyle(bold ? TFontStyles{fsBold} : TFontStyles{});
  c.Brush().SetStyle(bsClear);
  c.TextOut(x, y, s);
  c.Brush().SetStyle(bsSolid);
}

}  // namespace

int main(int argc, char** argv) try {
  const TPictureOutput out(argc, argv);
  // The shapes end at 34 + 13 * 40 = 554, and the 34 pixels after them hold the second heading, so
  // the characters start at 588.
  const int32_t shapesTop = 34, charsTop = shapesTop + kShapeRows * kCellH + 34;
  // 204 character marks at 24 to a row need 8.5 rows, hence 9; the picture becomes 588 + 324 + 12
  // = 924 high.
  const int32_t height = charsTop + 9 * kCharH + 12;
  TBitmap bmp;
  bmp.SetSize(kWidth, height);
  TCanvas& c = bmp.Canvas();
  c.Brush().SetColor(clWhite);
  c.FillRect(Rect(0, 0, kWidth, height));
  c.Font().SetName("DejaVu Sans");
  Text(c, 12, 8, "Chart marks 0..51: shapes (number, name, drawn size, enlarged 2x)", 11, clBlack, true);

  for (int32_t m = 0; m < 52; ++m) {
    // Numbers run down the columns: mark 14 is in column 1, row 1, at x 260, y 74.
    const int32_t x = (m / kShapeRows) * kCellW, y = shapesTop + (m % kShapeRows) * kCellH;
    if ((m % kShapeRows) % 2 == 0) {
      c.Brush().SetColor(TColor{0xF4F4F4});
      c.FillRect(Rect(x + 4, y, x + kCellW - 4, y + kCellH));
    }
    // the enlarged copy: the mark on a 19 x 19 square, every pixel 2 x 2
    const auto glyph = CreateMarkAsBitmap(static_cast<uint8_t>(m), clNavy, clWhite, 6);
    c.StretchDraw(Rect(x + 8, y + 1, x + 8 + 38, y + 1 + 38), *glyph);
    c.Pen().SetColor(TColor{0xC8C8C8});
    // With a solid brush the frame would be filled and would cover the enlarged mark just drawn.
    c.Brush().SetStyle(bsClear);
    c.Rectangle(x + 7, y, x + 8 + 39, y + 40);
    c.Brush().SetStyle(bsSolid);
    c.Pen().SetColor(clNavy);
    c.Brush().SetColor(clWhite);
    DrawMarkOnCanvas(c, static_cast<uint8_t>(m), x + 60, y + kCellH / 2);
    Text(c, x + 72, y + 4, std::to_string(m), 9, clGray);
    Text(c, x + 72, y + 20, kShapeNames[m], 9, clBlack);
  }

  Text(c, 12, charsTop - 26,
       "Marks 52..255: the character of that code in the canvas font (DejaVu Sans 12 pt); "
       "200..209: digits; 127..159: no glyph",
       11, clBlack, true);
  // The counter is wider than the uint8_t a mark takes: a uint8_t would wrap from 255 to 0 and the
  // loop would not end.
  for (int32_t m = mrkFirstCharacter; m <= mrkLastCharacter; ++m) {
    const int32_t k = m - mrkFirstCharacter;
    // These run along the rows instead: mark 100 has k = 48, so column 0 of row 2, at x 12, y 660.
    const int32_t x = 12 + (k % kCharCols) * kCharW, y = charsTop + (k / kCharCols) * kCharH;
    const bool digit = m >= mrkDigit0 && m <= mrkDigit0 + 9, control = m >= 127 && m <= 159;
    c.Brush().SetStyle(bsSolid);  // a character mark leaves the brush clear
    c.Brush().SetColor(digit ? TColor{0xFFF0D8} : control ? TColor{0xDCDCDC} : TColor{0xF4F4F4});
    c.FillRect(Rect(x + 1, y + 1, x + kCharW - 1, y + kCharH - 1));
    Text(c, x + 3, y + 1, std::to_string(m), 7, clGray);
    // The number above was written at size 7, and the mark is drawn in the canvas font, so size
    // and style are set again here.
    c.Font().SetSize(12);
    c.Font().SetStyle({});
    c.Pen().SetColor(clNavy);
    DrawMarkOnCanvas(c, static_cast<uint8_t>(m), x + kCharW / 2, y + 22);
  }

  out.Save(bmp, "chart_marks.png");
  return 0;
} catch (const std::exception& e) {
  std::fprintf(stderr, "chart_marks: %s\n", e.what());
  return 1;
}
