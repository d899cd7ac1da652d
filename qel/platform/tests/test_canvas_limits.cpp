// Drawing at the limits of the int32 coordinate range: no wrap-round, no
// overflow, the visible pixels exactly as for ordinary coordinates, and no more
// work than those pixels.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <vector>

#include "qel/platform/Graphics.h"
#include "qel/platform/tests/PixelSet.h"
#include "qel/platform/tests/WorkMeter.h"

using namespace qel;

namespace {

// kMax - kMin is 2^32 - 1, which an int32 cannot hold, so widths, steps and centres of shapes
// spanning the range need wider arithmetic.
constexpr int32_t kMin = INT32_MIN, kMax = INT32_MAX;
constexpr int kSide = 50;

// Joins a name for failure messages with an action on a canvas. Setups and drawing calls share
// this type: a setup runs first and changes state, then a call draws with that state.
struct Step {
  const char* name;
  std::function<void(TCanvas&)> run;
};

// Built on first use and kept until the program ends, so references to it stay valid inside the
// static tables. The four colours differ, which tells mirrored, shifted and averaged copies apart.
const TBitmap& Source2x2() {
  static const TBitmap* b = [] {
    auto* s = new TBitmap(2, 2);
    s->SetPixel(0, 0, 0x0000F0);
    s->SetPixel(1, 0, 0x00F000);
    s->SetPixel(0, 1, 0xF00000);
    s->SetPixel(1, 1, 0x0F0F0F);
    return s;
  }();
  return *b;
}

// Sets the start explicitly, so the result does not depend on where an earlier call left the pen.
// The end point itself is not drawn by a thin pen.
void Line(TCanvas& c, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  c.MoveTo(x0, y0);
  c.LineTo(x1, y1);
}

// Pens, brushes, fonts and clips every drawing call is tried with.
const std::vector<Step>& Setups() {
  // The first entry changes nothing and gives the plain case. Setups run after Paper and override
  // its pen and brush; a call may override them in turn.
  static const std::vector<Step> v = {
      {"thin pen", [](TCanvas&) {}},
      {"pen width 5", [](TCanvas& c) { c.Pen().SetWidth(5); }},
      {"pen width 4", [](TCanvas& c) { c.Pen().SetWidth(4); }},
      {"dashed pen", [](TCanvas& c) { c.Pen().SetStyle(psDash); }},
      {"inside frame",
       [](TCanvas& c) {
         c.Pen().SetStyle(psInsideFrame);
         c.Pen().SetWidth(3);
       }},
      {"pen width 9, hatched brush, xor",
       [](TCanvas& c) {
         // This pen is the widest among the setups and reaches 4 pixels to either side of a line,
         // so strokes at -10 still stay clear of row and column 0.
         c.Pen().SetWidth(9);
         c.Pen().SetMode(pmXor);
         c.Brush().SetStyle(bsDiagCross);
       }},
      {"turned text, halftone", [](TCanvas& c) {
         c.Font().SetOrientation(450);
         c.SetStretchBltMode(smHalftone);
       }},
      {"clip rectangle", [](TCanvas& c) { c.SetClipRect(Rect(5, 5, 45, 45)); }},
  };
  return v;
}

// Calls whose shapes lie wholly outside a 50 x 50 bitmap although their
// coordinates span (or sit at) the limits of the range.
const std::vector<Step>& CallsBeyondTheBitmap() {
  // Shapes stroked with the pen keep at least 10 pixels from the bitmap, room enough for the wide
  // pens. Fills may end right at 0, because their right and bottom are excluded. New entries must
  // keep to this, as each one runs with each setup.
  static const std::vector<Step> v = {
      {"line near max", [](TCanvas& c) { Line(c, kMax, kMax, kMax - 30, kMax - 5); }},
      {"line near min", [](TCanvas& c) { Line(c, kMin + 10, kMin + 3, kMin, kMin); }},
      {"line above", [](TCanvas& c) { Line(c, kMin, -10, kMax, -10); }},
      {"line left", [](TCanvas& c) { Line(c, -10, kMax, -10, kMin); }},
      {"polyline near max",
       [](TCanvas& c) {
         // The last edge runs through the whole range of y while x stays within 9 of kMax, so its
         // steps are huge although it never comes near the bitmap.
         const TPoint p[] = {{kMax, 0}, {kMax - 5, 40}, {kMax, kMax}, {kMax - 9, kMin}};
         c.Polyline(p);
       }},
      {"polygon near max",
       [](TCanvas& c) {
         const TPoint p[] = {{kMax - 8, 10}, {kMax, 20}, {kMax - 3, kMax}};
         c.Polygon(p);
       }},
      {"polygon near min",
       [](TCanvas& c) {
         const TPoint p[] = {{kMin, kMin}, {kMin + 9, kMin}, {kMin, kMin + 9}};
         c.Polygon(p);
       }},
      {"polygon left, tall",
       [](TCanvas& c) {
         // The shape covers all rows of the bitmap and ends at x = -20, so it cannot be dropped by
         // looking at its rows alone.
         const TPoint p[] = {{kMin, kMin}, {-20, kMin}, {-20, kMax}, {kMin, kMax}};
         c.Polygon(p);
       }},
      {"rectangle near max", [](TCanvas& c) { c.Rectangle(kMax - 5, 10, kMax, 20); }},
      {"rectangle near min", [](TCanvas& c) { c.Rectangle(10, kMin, 20, kMin + 5); }},
      {"rectangle inverted at max", [](TCanvas& c) { c.Rectangle(kMax, kMax, kMax - 7, kMax - 7); }},
      {"rectangle left, tall", [](TCanvas& c) { c.Rectangle(kMin, kMin, -20, kMax); }},
      {"round rectangle, huge corners", [](TCanvas& c) { c.RoundRect(kMin, kMin, kMin + 20, kMin + 20, kMax, kMin); }},
      {"round rectangle above, wide", [](TCanvas& c) { c.RoundRect(kMin, kMin, kMax, -20, kMax, kMax); }},
      {"ellipse near max", [](TCanvas& c) { c.Ellipse(kMax - 7, kMax - 7, kMax, kMax); }},
      {"ellipse near min", [](TCanvas& c) { c.Ellipse(kMin, 10, kMin + 7, 17); }},
      {"huge ellipse left and above", [](TCanvas& c) { c.Ellipse(kMin, kMin, -20, -20); }},
      {"arc near max", [](TCanvas& c) { c.Arc(kMax - 7, 0, kMax, 7, kMin, kMin, kMax, kMax); }},
      {"huge arc left and above", [](TCanvas& c) { c.Arc(kMin, kMin, -20, -20, kMax, kMax, kMin, kMax); }},
      {"huge pie left and above", [](TCanvas& c) { c.Pie(kMin, kMin, -20, -20, kMax, kMin, kMin, kMax); }},
      {"huge chord left and above", [](TCanvas& c) { c.Chord(kMin, kMin, -20, -20, kMin, kMin, kMax, kMin); }},
      {"pie near min", [](TCanvas& c) { c.Pie(kMin, kMin, kMin + 9, kMin + 9, kMax, kMax, kMin, kMin); }},
      {"chord near max", [](TCanvas& c) { c.Chord(kMax - 9, kMax - 9, kMax, kMax, kMax, kMin, kMin, kMax); }},
      {"fill near max", [](TCanvas& c) { c.FillRect(Rect(kMax - 3, kMin, kMax, kMax)); }},
      {"fill above", [](TCanvas& c) { c.FillRect(Rect(kMin, kMin, kMax, 0)); }},
      {"frame around", [](TCanvas& c) { c.FrameRect(Rect(kMin, kMin, kMax, kMax)); }},
      {"frame above", [](TCanvas& c) { c.FrameRect(Rect(kMin, -5, kMax, -1)); }},
      {"focus frame around", [](TCanvas& c) { c.DrawFocusRect(Rect(kMin, kMin, kMax, kMax)); }},
      {"flood fill", [](TCanvas& c) {
         // A start outside the bitmap must fill nothing. Moving it to the nearest pixel instead
         // would flood the white paper, in border mode as well, since there is no black to stop
         // it.
         c.FloodFill(kMax, kMax, clWhite, fsSurface);
         c.FloodFill(kMin, kMin, clBlack, fsBorder);
       }},
      {"pixels", [](TCanvas& c) {
         c.SetPixels(kMax, 0, clBlack);
         c.SetPixels(kMin, kMin, clBlack);
         EXPECT_EQ(c.Pixels(kMax, kMin), clInvalidPixel);
       }},
      {"text near max y", [](TCanvas& c) { c.TextOut(3, kMax - 2, "Hello"); }},
      {"text near max x", [](TCanvas& c) { c.TextOut(kMax - 2, 3, "Hello"); }},
      {"text at min", [](TCanvas& c) { c.TextOut(kMin, kMin, "Hello"); }},
      {"text near min x", [](TCanvas& c) { c.TextOut(kMin + 1, 10, "Hello"); }},
      {"text rectangle near max", [](TCanvas& c) { c.TextRect(Rect(kMax - 10, 0, kMax, 50), kMax - 2, 3, "Hello"); }},
      {"text rectangle, text beyond", [](TCanvas& c) {
         // TextRect paints its rectangle with the brush, and here that rectangle covers the
         // bitmap. The clear brush leaves just the text, which starts at the limits of the range.
         c.Brush().SetStyle(bsClear);
         c.TextRect(Rect(kMin, kMin, kMax, kMax), kMax - 2, kMax - 2, "Hello");
         c.TextRect(Rect(kMin, kMin, kMax, kMax), kMin, kMin, "Hello");
       }},
      {"draw near max", [](TCanvas& c) { c.Draw(kMax - 1, kMax - 1, Source2x2()); }},
      {"draw at min", [](TCanvas& c) { c.Draw(kMin, 0, Source2x2()); }},
      {"stretch near max, mirrored",
       [](TCanvas& c) { c.StretchDraw(Rect(kMax, kMax, kMax - 9, kMax - 9), Source2x2()); }},
      {"copy from beyond the source",
       [](TCanvas& c) { c.CopyRect(Rect(0, 0, kSide, kSide), Source2x2(), Rect(kMin, kMin, kMin + 3, kMin + 3)); }},
  };
  return v;
}

// want gives the expected colour for a pixel, so a whole picture is written as a rule in x and y.
// run draws on paper prepared with the pen and brush colours named below.
struct Expected {
  const char* name;
  std::function<void(TCanvas&)> run;
  std::function<TColor(int x, int y)> want;
};

constexpr TColor kPen = clBlack, kBrush = clRed, kPaper = clWhite;

// The average of the four source pixels, channel by channel, with 2 added to round to nearest.
// Each channel sums to 240 + 15 = 255, so the result is 257 / 4 = 64 three times over.
TColor Average2x2() {
  const TBitmap& s = Source2x2();
  int sum[3] = {0, 0, 0};
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 2; ++x) {
      const TColor c = s.GetPixel(x, y);
      sum[0] += GetRValue(c), sum[1] += GetGValue(c), sum[2] += GetBValue(c);
    }
  return RGBToColor(static_cast<uint8_t>((sum[0] + 2) / 4), static_cast<uint8_t>((sum[1] + 2) / 4),
                    static_cast<uint8_t>((sum[2] + 2) / 4));
}

// Calls that reach into the bitmap from the limits of the range, with the
// picture they must leave on a white 50 x 50 bitmap (black pen, red brush).
const std::vector<Expected>& CallsIntoTheBitmap() {
  // The inner lambda holds c by value, because it is stored in the static table and called long
  // after this function has returned.
  auto all = [](TColor c) { return [c](int, int) { return c; }; };
  // In the stretch entries the source column for target x is (x - kMin) * 2 / (2^32 - 1). At x = 0
  // this is just above 1, so the bitmap shows source pixel (1, 1), or (0, 0) when mirrored. On the
  // anti-diagonal the coordinates of both ends add up to kMin + 49 + kMax = 48, hence its rule x +
  // y == 48.
  static const std::vector<Expected> v = {
      {"fill all", [](TCanvas& c) { c.FillRect(Rect(kMin, kMin, kMax, kMax)); }, all(kBrush)},
      {"fill inverted", [](TCanvas& c) { c.FillRect(Rect(kMax, kMax, 10, 20)); },
       [](int x, int y) { return x >= 10 && y >= 20 ? kBrush : kPaper; }},
      {"rectangle all", [](TCanvas& c) { c.Rectangle(kMin, kMin, kMax, kMax); }, all(kBrush)},
      {"rectangle to max", [](TCanvas& c) { c.Rectangle(10, 20, kMax, kMax); },
       [](int x, int y) {
         // The left and top edges are the visible ones; the right and bottom edges lie at kMax -
         // 1, far off the bitmap.
         if (x < 10 || y < 20) return kPaper;
         return x == 10 || y == 20 ? kPen : kBrush;
       }},
      {"dashed rectangle from min",
       [](TCanvas& c) {
         c.Pen().SetStyle(psDash);
         c.Rectangle(kMin, kMin, 30, 40);
       },
       [](int x, int y) {
         // the pattern runs round the frame from its top left corner; gaps in the brush colour
         auto dash = [](int64_t step) { return step % 24 < 18 ? kPen : kBrush; };
         // 64 bits are needed to count steps round this frame. At (29, 0) the step is 29 + 2^32 =
         // 4294967325, and modulo 24 that is 21, so the pixel is a gap in the brush colour.
         const int64_t l = kMin, t = kMin, r = 29, b = 39;
         // y < b leaves the corner (29, 39) to the bottom edge, so it is counted once and the
         // pattern runs on without a jump.
         if (x == r && y < b) return dash((r - l) + (y - t));
         if (y == b && x <= r) return dash((r - l) + (b - t) + (r - x));
         return x < r && y < b ? kBrush : kPaper;
       }},
      {"ellipse all", [](TCanvas& c) { c.Ellipse(kMin, kMin, kMax, kMax); }, all(kBrush)},
      // the pen's band reaches 2^31 pixels beyond the box, the brush is a dot far away
      {"ellipse with a huge pen",
       [](TCanvas& c) {
         c.Pen().SetWidth(kMax);
         c.Ellipse(kMin, kMin, 10, 10);
       },
       all(kPen)},
      {"dashed ellipse all",
       [](TCanvas& c) {
         // The outline touches the edges of the range, so no dash or gap may show on the bitmap,
         // just the brush.
         c.Pen().SetStyle(psDash);
         c.Ellipse(kMin, kMin, kMax, kMax);
       },
       all(kBrush)},
      {"round rectangle all", [](TCanvas& c) { c.RoundRect(kMin, kMin, kMax, kMax, kMax, kMax); }, all(kBrush)},
      // centre (-1, -1); the lower right quarter holds the bitmap, edges outside it
      {"pie all", [](TCanvas& c) { c.Pie(kMin, kMin, kMax, kMax, -1, 100, 100, -1); }, all(kBrush)},
      // all but the upper left quarter; the straight edges run left and up from the centre
      {"wide pie all",
       [](TCanvas& c) {
         c.Pen().SetWidth(4);
         c.Pie(kMin, kMin, kMax, kMax, -100, -1, -1, -100);
       },
       all(kBrush)},
      {"wide chord all",
       [](TCanvas& c) {
         c.Pen().SetWidth(4);
         // The straight edge joins the far left and the far top of the ellipse and passes more
         // than a billion pixels from the bitmap, so the brush covers everything visible.
         c.Chord(kMin, kMin, kMax, kMax, -100, -1, -1, -100);
       },
       all(kBrush)},
      {"polygon all",
       [](TCanvas& c) {
         const TPoint p[] = {{kMin, kMin}, {kMax, kMin}, {kMax, kMax}, {kMin, kMax}};
         c.Polygon(p);
       },
       all(kBrush)},
      {"polygon from the corner",
       [](TCanvas& c) {
         // Two edges run along row 0 and column 0 and are visible. The third, where x + y equals
         // kMax, is far away, so the rest is brush.
         const TPoint p[] = {{0, 0}, {kMax, 0}, {0, kMax}};
         c.Polygon(p);
       },
       [](int x, int y) { return x == 0 || y == 0 ? kPen : kBrush; }},
      {"diagonal", [](TCanvas& c) { Line(c, kMin, kMin, kMax, kMax); },
       [](int x, int y) { return x == y ? kPen : kPaper; }},
      {"anti-diagonal", [](TCanvas& c) { Line(c, kMin + 49, kMax, kMax, kMin + 49); },
       [](int x, int y) { return x + y == 48 ? kPen : kPaper; }},
      {"row", [](TCanvas& c) { Line(c, kMax, 7, kMin, 7); }, [](int, int y) { return y == 7 ? kPen : kPaper; }},
      {"wide row",
       [](TCanvas& c) {
         c.Pen().SetWidth(5);
         // A pen of width 5 reaches two pixels to either side of row 25, which gives rows 23 to
         // 27.
         Line(c, kMin, 25, kMax, 25);
       },
       [](int, int y) { return y >= 23 && y <= 27 ? kPen : kPaper; }},
      {"frame to max", [](TCanvas& c) { c.FrameRect(Rect(10, 20, kMax, kMax)); },
       [](int x, int y) { return (x == 10 && y >= 20) || (y == 20 && x >= 10) ? kBrush : kPaper; }},
      {"frame from min", [](TCanvas& c) { c.FrameRect(Rect(kMin, kMin, 30, 40)); },
       [](int x, int y) { return (x == 29 && y < 40) || (y == 39 && x < 30) ? kBrush : kPaper; }},
      {"focus frame to max", [](TCanvas& c) { c.DrawFocusRect(Rect(10, 20, kMax, kMax)); },
       [](int x, int y) {
         const bool frame = (x == 10 && y >= 20) || (y == 20 && x >= 10);
         // The dots follow the sum of the coordinates: (10, 20) has the even sum 30 and turns
         // black, while (11, 20) stays paper.
         return frame && (x + y) % 2 == 0 ? clBlack : kPaper;
       }},
      {"stretch all", [](TCanvas& c) { c.StretchDraw(Rect(kMin, kMin, kMax, kMax), Source2x2()); },
       all(Source2x2().GetPixel(1, 1))},
      {"stretch all, mirrored", [](TCanvas& c) { c.StretchDraw(Rect(kMax, kMax, kMin, kMin), Source2x2()); },
       all(Source2x2().GetPixel(0, 0))},
      {"copy from the whole range",
       [](TCanvas& c) { c.CopyRect(Rect(0, 0, kSide, kSide), Source2x2(), Rect(kMin, kMin, kMax, kMax)); },
       all(kPaper)},
      // the whole source falls into the footprint of target pixel (25, 25)
      {"copy from the whole range, averaged",
       [](TCanvas& c) {
         // Source pixel 0 lies 2^31 from the left of a rectangle 2^32 - 1 wide, and 2^31 * 50 /
         // (2^32 - 1) is just above 25. Pixels beyond the source must not enter the average, or
         // the four colours would vanish among billions of empty positions.
         c.SetStretchBltMode(smHalftone);
         c.CopyRect(Rect(0, 0, kSide, kSide), Source2x2(), Rect(kMin, kMin, kMax, kMax));
       },
       [](int x, int y) { return x == 25 && y == 25 ? Average2x2() : kPaper; }},
      {"text rectangle all", [](TCanvas& c) { c.TextRect(Rect(kMin, kMin, kMax, kMax), kMax - 2, kMax - 2, "Hello"); },
       all(kBrush)},
  };
  return v;
}

// Prepares a white 50 x 50 picture with a black pen and a red brush, and returns the same bitmap
// for chaining. It sets no pen width, style or mode and no font or clip, so tests that check
// pixels start from a new bitmap.
TBitmap& Paper(TBitmap& b) {
  b.SetSize(kSide, kSide);
  // An earlier setup or call may have left a hatched or clear brush, which would not cover the old
  // picture. The red brush is set after the fill for the same reason.
  b.Canvas().Brush().SetStyle(bsSolid);
  b.Canvas().Brush().SetColor(kPaper);
  b.Canvas().FillRect(Rect(0, 0, kSide, kSide));
  b.Canvas().Pen().SetColor(kPen);
  b.Canvas().Brush().SetColor(kBrush);
  return b;
}

}  // namespace

TEST(CanvasLimits, ShapesBeyondTheBitmapDrawNothing) {
  for (const Step& setup : Setups())
    for (const Step& call : CallsBeyondTheBitmap()) {
      // A new bitmap for each pair, so the pen, clip or font of one setup cannot influence the
      // next.
      TBitmap b;
      Paper(b);
      setup.run(b.Canvas());
      call.run(b.Canvas());
      EXPECT_TRUE(Ink(b).empty()) << call.name << " with " << setup.name << ": " << Ink(b).size() << " pixels";
    }
}

TEST(CanvasLimits, ShapesReachingIntoTheBitmapArePixelExact) {
  for (const Expected& p : CallsIntoTheBitmap()) {
    TBitmap b;
    Paper(b);
    p.run(b.Canvas());
    // Counts the wrong pixels of one picture. Because of the &&, the counter is evaluated for a
    // mismatch alone, and at most three of the 2500 pixels are reported per entry.
    int wrong = 0;
    for (int y = 0; y < kSide; ++y)
      for (int x = 0; x < kSide; ++x)
        if (b.GetPixel(x, y) != p.want(x, y) && wrong++ < 3)
          ADD_FAILURE() << p.name << " at " << x << "," << y << ": " << std::hex << b.GetPixel(x, y) << " not "
                        << p.want(x, y);
  }
}

TEST(CanvasLimits, NoCallCostsMoreThanItsVisiblePixels) {
  // each call walked the whole int32 range once: seconds for a frame
  const TWorkMeter meter;
  // One bitmap serves the whole measurement, and its picture is not checked here; just the time
  // spent counts.
  TBitmap b;
  for (int pass = 0; pass < 10; ++pass) {
    for (const Step& setup : Setups())
      for (const Step& call : CallsBeyondTheBitmap()) {
        Paper(b);
        setup.run(b.Canvas());
        call.run(b.Canvas());
      }
    // These entries run after the last setup and get their paper from the same helper, which
    // restores the colours and a solid brush before each call.
    for (const Expected& p : CallsIntoTheBitmap()) p.run(Paper(b).Canvas());
    Paper(b);
    // In each frame at least one side is 2^31 pixels long or more while some of its edges cross
    // the bitmap. Drawing must cut the edges to the visible part first, not step along them.
    for (const TRect& r : {Rect(0, 0, 30, kMax), Rect(0, kMin, 30, 30), Rect(kMin, 0, kMax, 30)}) {
      b.Canvas().FrameRect(r);
      b.Canvas().DrawFocusRect(r);
    }
  }
  // The limit covers all ten passes together, including the white fills done by Paper. It is CPU
  // time, so waiting for other processes should not count.
  EXPECT_LT(meter.CpuSeconds(), 1.0);
}
