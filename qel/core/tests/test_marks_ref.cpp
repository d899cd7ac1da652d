// Every shape mark, on the screen's and the printer's canvas, with a range of
// pens, brushes and positions (clipped, and at the ends of the coordinate
// range), against fingerprints recorded from the marks as they were drawn
// when this test was written: the pixels, the brush and the pen position
// afterwards.  QEL_WRITE_GOLDEN=1 writes the file anew.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "qel/core/Qel_qelbase.h"
#include "qel/core/tests/Recorded.h"
#include "qel/platform/Graphics.h"

using namespace qel;

namespace {

using test::TFnv;

// One line per mark and canvas kind: the fingerprint of all its cases.
std::vector<std::string> MarkFingerprints() {
  std::vector<std::string> lines;
  TBitmap b(40, 40);
  TCanvas& c = b.Canvas();
  struct TPos {
    int32_t X, Y;
  };
  // a background with structure, so that XOR and clear brushes show
  std::vector<uint32_t> background(40 * 40);
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 40; ++x) b.SetPixel(x, y, ((x ^ y) & 4) ? 0xF0E0D0 : 0x102030);
  std::copy(b.Bits(), b.Bits() + 40 * 40, background.begin());
  const TPos positions[] = {{20, 20}, {1, 38}, {39, 0}, {-3, 22}, {INT32_MAX - 2, 20}, {20, INT32_MIN + 1}};
  for (int mark = 0; mark <= 51; ++mark)
    for (bool printer : {false, true}) {
      TFnv f;
      for (int32_t width : {1, 2, 3, 5})
        for (TPenMode mode : {pmCopy, pmXor})
          for (TPenStyle style : {psSolid, psDash})
            for (TBrushStyle brush : {bsSolid, bsClear, bsCross})
              for (const TPos& at : positions) {
                std::copy(background.begin(), background.end(), b.Bits());
                c.SetPrinterCanvas(printer);
                c.Pen().SetColor(0x3366CC);
                c.Pen().SetWidth(width);
                c.Pen().SetMode(mode);
                c.Pen().SetStyle(style);
                c.Brush().SetColor(0x00A0FF);
                c.Brush().SetStyle(brush);
                c.MoveTo(7, 9);
                DrawMarkOnCanvas(c, static_cast<uint8_t>(mark), at.X, at.Y);
                const uint32_t* px = b.Bits();
                for (int i = 0; i < 40 * 40; ++i) f.Add(px[i], 4);
                f.Add(c.Brush().Color(), 4);
                f.Add(c.Brush().Style(), 1);
                f.Add(static_cast<uint32_t>(c.PenPos().X), 4);
                f.Add(static_cast<uint32_t>(c.PenPos().Y), 4);
              }
      char line[64];
      std::snprintf(line, sizeof line, "%d %d %016llx", mark, printer ? 1 : 0, static_cast<unsigned long long>(f.H));
      lines.push_back(line);
    }
  return lines;
}

}  // namespace

TEST(MarksReference, EveryMarkAsRecorded) {
  test::ExpectAsRecorded("marks_ref.txt", MarkFingerprints());
}
