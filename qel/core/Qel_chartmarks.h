// Names of the chart marks: the mark numbers 0..255 that DrawMarkOnCanvas
// (qel/core/Qel_qelbase.h) draws and the charts' MarkAt, MarkErrorBar and
// the 3-D plots take.  A mark stays a plain number there, so any value 0..255
// is a mark and these names only say what the numbers draw.
//
// Sizes are the extent in screen pixels (the printer's canvas draws some
// small marks larger); "filled" shapes are filled in the pen colour, the
// others are outlines.  docs/gallery/chart_marks.png shows every mark.
// Threads: constants only.
#pragma once

#include <cstdint>

namespace qel {

enum TChartMark : uint8_t {
  mrkPixel = 0,
  mrkPlusSmall = 1,  // + 3 px
  mrkPlus = 2,       // + 5 px
  mrkPlusLarge = 3,  // + 7 px
  mrkCrossSmall = 4,  // x 3 px
  mrkCross = 5,       // x 5 px
  mrkCrossLarge = 6,  // x 7 px
  mrkSquareFilledSmall = 7,  // 3 px
  mrkSquareFilled = 8,       // 5 px
  mrkSquareFilledLarge = 9,  // 7 px
  mrkSquareSmall = 10,  // 3 px
  mrkSquare = 11,       // 5 px
  mrkSquareLarge = 12,  // 7 px
  mrkDiamondDot = 13,          // 7 px outline with its centre pixel
  mrkDiamondFilled = 14,       // 5 px
  mrkDiamondFilledLarge = 15,  // 7 px
  mrkCircle = 16,       // 5 px
  mrkCircleLarge = 17,  // 7 px
  mrkChecker = 18,      // 7 x 7 checkerboard
  mrkDiamond = 19,      // 7 px
  mrkCaretSmall = 20,   // two strokes down and out from the centre: ^
  mrkCaret = 21,
  mrkVeeSmall = 22,  // two strokes up and out from the centre: v
  mrkVee = 23,
  mrkCircleFilledLarge = 24,  // 7 px
  mrkCrossBold = 25,          // x of three strokes each way
  mrkCircleFilled = 26,       // 5 px
  mrkCircleSmall = 27,        // 4 px
  mrkCircleFilledSmall = 28,  // 4 px
  mrkWedgeFilledSmall = 29,   // half a diamond below the centre line
  mrkWedgeFilled = 30,
  mrkWedgeSmall = 31,
  mrkWedge = 32,
  mrkTriangleDown = 33,
  mrkTriangleDownFilled = 34,
  mrkTriangleUp = 35,
  mrkTriangleUpFilled = 36,
  mrkPin = 37,    // a stem 8 px up from a 7 px base through the centre
  mrkIBeam = 38,  // two 7 px bars joined by a stem
  mrkCirclePlus = 39,
  mrkTriangleLeftSmall = 40,
  mrkTriangleLeftFilledSmall = 41,
  mrkTriangleLeft = 42,
  mrkTriangleLeftFilled = 43,
  mrkTriangleRightSmall = 44,
  mrkTriangleRightFilledSmall = 45,
  mrkTriangleRight = 46,
  mrkTriangleRightFilled = 47,
  mrkSquarePlus = 48,
  mrkSquareCrosshair = 49,  // a 5 px square on a 9 px +
  mrkStar = 50,             // eight rays
  mrkRingPlus = 51,         // a 9 px + in a ring of four short bars
  // 52..255: the character of that code (Latin-1) in the canvas font, centred;
  // 200..209 are the digits 0 to 9 (48..51 being shapes).
  mrkFirstCharacter = 52,
  mrkDigit0 = 200,
  mrkLastCharacter = 255,
};

}  // namespace qel
