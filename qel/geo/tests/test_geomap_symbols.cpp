// The landmark symbols: pixels worked out by hand for each kind, halo and
// transparent forms, and the canvas state the routine leaves.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "qel/geo/Qel_geomap.h"
#include "qel/geo/detail/GeoMap.h"
#include "qel/geo/tests/GeoMapSupport.h"
#include "qel/platform/CanvasRecorder.h"
#include "qel/platform/Graphics.h"

using namespace qel;

namespace {

constexpr TColor FG = clBlack, BG = clRed;

// The symbol drawn at (C, C) of a white (2C+1)-square bitmap, as rows of
// '.' (white), 'F' (foreground), 'B' (background).
std::vector<std::string> Draw(TLandMarkElement Kind, int32_t r, bool Transparent, int32_t Dir = 0, int32_t Len = 0,
                              int32_t C = 10) {
  TBitmap b(2 * C + 1, 2 * C + 1);
  DrawLandMarkSymbolOnCanvas(b.Canvas(), C, C, Kind, FG, BG, r, Dir, Len, Transparent);
  std::vector<std::string> rows;
  for (int32_t y = 0; y < b.Height(); ++y) {
    std::string row;
    for (int32_t x = 0; x < b.Width(); ++x) {
      const TColor p = b.GetPixel(x, y);
      row += p == clWhite ? '.' : p == FG ? 'F' : p == BG ? 'B' : '?';
    }
    rows.push_back(row);
  }
  return rows;
}

// Rows From..From+Art.size()-1, columns From..; everything else white.
void ExpectArt(const std::vector<std::string>& Got, int32_t From, const std::vector<std::string>& Art,
               const std::string& What) {
  for (int32_t y = 0; y < static_cast<int32_t>(Got.size()); ++y)
    for (int32_t x = 0; x < static_cast<int32_t>(Got[0].size()); ++x) {
      const int32_t ay = y - From, ax = x - From;
      const bool in = ay >= 0 && ay < static_cast<int32_t>(Art.size()) && ax >= 0 && ax < static_cast<int32_t>(Art[0].size());
      const char want = in ? Art[static_cast<size_t>(ay)][static_cast<size_t>(ax)] : '.';
      EXPECT_EQ(Got[static_cast<size_t>(y)][static_cast<size_t>(x)], want) << What << " at (" << x << ", " << y << ")";
    }
}

// The symbol whose foreground is the set Fg (dx, dy from the centre) and,
// with a halo, whose background covers the 3 x 3 neighbourhood of Fg.
template <class Fn>
std::vector<std::string> HaloArt(int32_t C, bool Halo, const Fn& Fg) {
  std::vector<std::string> art(static_cast<size_t>(2 * C + 1), std::string(static_cast<size_t>(2 * C + 1), '.'));
  for (int32_t y = 0; y <= 2 * C; ++y)
    for (int32_t x = 0; x <= 2 * C; ++x) {
      if (Fg(x - C, y - C)) {
        art[static_cast<size_t>(y)][static_cast<size_t>(x)] = 'F';
        continue;
      }
      if (!Halo) continue;
      for (int32_t dy = -1; dy <= 1; ++dy)
        for (int32_t dx = -1; dx <= 1; ++dx)
          if (Fg(x - C + dx, y - C + dy)) art[static_cast<size_t>(y)][static_cast<size_t>(x)] = 'B';
    }
  return art;
}

}  // namespace

TEST(GeoMapSymbols, PlusAndCrossHaveAThreePixelHalo) {
  // Plus of size 3: the arms reach 3 pixels from the centre; the cross's
  // diagonals likewise.
  const auto plus = [](int32_t dx, int32_t dy) { return (dx == 0 && dy >= -3 && dy <= 3) || (dy == 0 && dx >= -3 && dx <= 3); };
  const auto cross = [](int32_t dx, int32_t dy) { return (dx == dy || dx == -dy) && dx >= -3 && dx <= 3; };
  for (bool transparent : {false, true}) {
    ExpectArt(Draw(lmPlus, 3, transparent), 0, HaloArt(10, !transparent, plus), "plus");
    ExpectArt(Draw(lmCross, 3, transparent), 0, HaloArt(10, !transparent, cross), "cross");
  }
  // Spelled out once: the plus with its halo.
  ExpectArt(Draw(lmPlus, 3, false), 6,
            {"...BBB...",
             "...BFB...",
             "...BFB...",
             "BBBBFBBBB",
             "BFFFFFFFB",
             "BBBBFBBBB",
             "...BFB...",
             "...BFB...",
             "...BBB..."},
            "plus");
}

TEST(GeoMapSymbols, SquaresAndCrossBoxes) {
  ExpectArt(Draw(lmSquare, 3, false), 7,
            {"BBBBBBB",
             "BFFFFFB",
             "BFBBBFB",
             "BFBBBFB",
             "BFBBBFB",
             "BFFFFFB",
             "BBBBBBB"},
            "square");
  ExpectArt(Draw(lmSquare, 3, true), 7,
            {"FFFFFFF",
             "F.....F",
             "F.....F",
             "F.....F",
             "F.....F",
             "F.....F",
             "FFFFFFF"},
            "transparent square");
  ExpectArt(Draw(lmCrossBox, 3, false), 7,
            {"BBBBBBB",
             "BFFFFFB",
             "BFFBFFB",
             "BFBFBFB",
             "BFFBFFB",
             "BFFFFFB",
             "BBBBBBB"},
            "cross box");
  ExpectArt(Draw(lmCrossBox, 3, true), 7,
            {"FFFFFFF",
             "FF...FF",
             "F.F.F.F",
             "F..F..F",
             "F.F.F.F",
             "FF...FF",
             "FFFFFFF"},
            "transparent cross box");
}

TEST(GeoMapSymbols, SpadeIsADiamond) {
  const auto edge = [](int32_t dx, int32_t dy) { return std::abs(dx) + std::abs(dy) == 3; };
  for (bool transparent : {false, true}) {
    std::vector<std::string> art = HaloArt(10, false, edge);
    if (!transparent)
      for (int32_t y = 0; y <= 20; ++y)
        for (int32_t x = 0; x <= 20; ++x)
          if (std::abs(x - 10) + std::abs(y - 10) < 3) art[static_cast<size_t>(y)][static_cast<size_t>(x)] = 'B';
    ExpectArt(Draw(lmSpade, 3, transparent), 0, art, transparent ? "transparent spade" : "spade");
  }
}

TEST(GeoMapSymbols, TrianglesAndArrowsPointWhereTheyShould) {
  struct Case {
    TLandMarkElement kind;
    int32_t dir, len;
    std::vector<TPoint> polygon;  // worked out from the angles
    TPoint tip;                   // a pixel of the outline the symbol must reach
  };
  // Centre (20, 20), size 10 (triangles) or 5 (arrow heads).
  const std::vector<Case> cases = {
      {lmTriangle, 0, 0, {{20, 10}, {29, 25}, {11, 25}}, {20, 10}},
      {lmTriangle, 90, 0, {{30, 20}, {15, 29}, {15, 11}}, {30, 20}},
      {lmArrowFrom, 90, 20, {{40, 20}, {35, 18}, {35, 22}}, {40, 20}},
      {lmArrowTo, 90, 20, {{20, 20}, {25, 22}, {25, 18}}, {20, 20}},
  };
  for (const Case& c : cases) {
    const int32_t r = c.kind == lmTriangle ? 10 : 5;
    for (bool transparent : {false, true}) {
      TBitmap b(61, 41);
      TCanvasRecorder rec(b.Canvas());
      DrawLandMarkSymbolOnCanvas(b.Canvas(), 20, 20, c.kind, FG, BG, r, c.dir, c.len, transparent);
      const auto polys = rec.Calls(TCanvasOp::Polygon);
      if (transparent) {
        EXPECT_TRUE(polys.empty());
      } else {
        ASSERT_EQ(polys.size(), 1u);
        EXPECT_EQ(polys[0]->Points, c.polygon) << c.kind << " " << c.dir;
      }
      EXPECT_EQ(b.GetPixel(c.tip.X, c.tip.Y), FG) << c.kind;
    }
  }
  // A filled triangle is filled at its centre; the outline form is not.
  EXPECT_EQ(Draw(lmTriangle, 10, false, 0, 0, 20)[20][20], 'B');
  EXPECT_EQ(Draw(lmTriangle, 10, true, 0, 0, 20)[20][20], '.');
  // The arrows' shafts: from the landmark to the tip, and from the tail to
  // the landmark.
  const std::vector<std::string> from = Draw(lmArrowFrom, 5, true, 90, 20, 30);
  const std::vector<std::string> to = Draw(lmArrowTo, 5, true, 90, 20, 30);
  for (int32_t x = 31; x < 50; ++x) {
    EXPECT_EQ(from[30][static_cast<size_t>(x)], 'F') << x;
    EXPECT_EQ(to[30][static_cast<size_t>(x)], 'F') << x;
  }
  EXPECT_EQ(from[28][46], 'F');  // a barb of the head at the tip (its end excluded)
  EXPECT_EQ(to[28][34], 'F');    // ... at the landmark
}

TEST(GeoMapSymbols, CirclesUserDefinedAndUnknownKinds) {
  {
    TBitmap b(21, 21);
    TCanvasRecorder rec(b.Canvas());
    DrawLandMarkSymbolOnCanvas(b.Canvas(), 10, 10, lmCircle, FG, BG, 4, 0, 0, false);
    ASSERT_EQ(rec.Calls(TCanvasOp::Ellipse).size(), 1u);
    EXPECT_EQ(rec.Calls(TCanvasOp::Ellipse)[0]->Points, (std::vector<TPoint>{{6, 6}, {14, 14}}));
    EXPECT_EQ(b.GetPixel(10, 10), BG);
    EXPECT_EQ(b.GetPixel(6, 10), FG);
    EXPECT_EQ(b.Canvas().Brush().Style(), bsSolid);
  }
  {
    TBitmap b(21, 21);
    DrawLandMarkSymbolOnCanvas(b.Canvas(), 10, 10, lmCircle, FG, BG, 4, 0, 0, true);
    EXPECT_EQ(b.GetPixel(10, 10), clWhite);
    EXPECT_EQ(b.GetPixel(6, 10), FG);
    EXPECT_EQ(b.Canvas().Brush().Style(), bsClear);  // left so
  }
  {
    TBitmap b(21, 21);
    b.Canvas().Pen().SetColor(clGreen);
    DrawLandMarkSymbolOnCanvas(b.Canvas(), 10, 10, lmUserDef, FG, BG, 4, 0, 0, false);
    ExpectArt(Draw(lmUserDef, 4, false), 0, {}, "user-defined");
    EXPECT_EQ(b.Canvas().Pen().Color(), clGreen);
  }
  // A kind beyond the ten: a plus of 4 pixels each way.
  const auto small = [](int32_t dx, int32_t dy) { return (dx == 0 && std::abs(dy) <= 4) || (dy == 0 && std::abs(dx) <= 4); };
  ExpectArt(Draw(static_cast<TLandMarkElement>(42), 9, false), 0, HaloArt(10, false, small), "unknown kind");
}

TEST(GeoMapSymbols, PenWidthStyleAndModeStayTheCanvas) {
  TBitmap b(41, 41);
  TCanvas& c = b.Canvas();
  c.Pen().SetWidth(3);
  c.Pen().SetStyle(psDot);
  c.Pen().SetMode(pmXor);
  for (int k = 0; k <= 9; ++k)
    DrawLandMarkSymbolOnCanvas(c, 20, 20, static_cast<TLandMarkElement>(k), FG, BG, 5, 30, 10, false);
  EXPECT_EQ(c.Pen().Width(), 3);
  EXPECT_EQ(c.Pen().Style(), psDot);
  EXPECT_EQ(c.Pen().Mode(), pmXor);
  EXPECT_EQ(c.Pen().Color(), FG);
}

// Sizes, directions and lengths are used as given: the ends of the integers
// draw what reaches the canvas and never overflow.
TEST(GeoMapSymbols, ExtremeArguments) {
  TBitmap b(64, 64);
  for (int k = 0; k <= 10; ++k)
    for (int32_t v : {INT32_MIN, -1, 0, INT32_MAX})
      for (bool t : {false, true})
        DrawLandMarkSymbolOnCanvas(b.Canvas(), 32, 32, static_cast<TLandMarkElement>(k), FG, BG, v, v, v, t);
  DrawLandMarkSymbolOnCanvas(b.Canvas(), INT32_MAX, INT32_MIN, lmCross, FG, BG, 7, 0, 10, false);
  SUCCEED();
}

// The renderer's copies of symbols give exactly the pixels and the canvas
// state that drawing gives: every kind, sizes from 0 to beyond what is kept
// as a picture, both forms, at the edges of the surface and of a clip
// rectangle; and canvases that do not allow copies are drawn on.
TEST(GeoMapSymbols, CopiedSymbolsMatchDrawnOnes) {
  std::mt19937 rng(17);
  std::uniform_int_distribution<int32_t> pos(-30, 110), size(-3, 40), dir(-400, 400), len(-50, 200);
  for (int32_t k = 0; k < 600; ++k) {
    const auto kind = static_cast<TLandMarkElement>(k % 11);
    const int32_t x = pos(rng), y = pos(rng), r = k % 50 == 0 ? 170 : size(rng), d = dir(rng), l = len(rng);
    const bool transparent = (k / 11) % 2 == 1;
    const TColor fg = 0x010203u * uint32_t(k % 7), bg = 0xFFFFFFu - fg;
    TBitmap a(80, 80), b(80, 80);
    for (TBitmap* p : {&a, &b}) {
      p->Canvas().Brush().SetColor(clAqua);
      p->Canvas().FillRect(TRect(0, 0, 80, 80));
      if (k % 3 == 0) p->Canvas().SetClipRect(TRect(10, 5, 70, 60));
      p->Canvas().SetPenPos({1, 2});
    }
    geomap::DrawSymbol(a.Canvas(), x, y, kind, fg, bg, r, d, l, transparent);
    DrawLandMarkSymbolOnCanvas(b.Canvas(), x, y, kind, fg, bg, r, d, l, transparent);
    for (int32_t py = 0; py < 80; ++py)
      for (int32_t px = 0; px < 80; ++px)
        ASSERT_EQ(a.GetPixel(px, py), b.GetPixel(px, py)) << "symbol " << k << " kind " << int(kind) << " at (" << px
                                                          << ", " << py << ")";
    EXPECT_EQ(a.Canvas().Pen().Color(), b.Canvas().Pen().Color()) << k;
    EXPECT_EQ(a.Canvas().Brush().Color(), b.Canvas().Brush().Color()) << k;
    EXPECT_EQ(a.Canvas().Brush().Style(), b.Canvas().Brush().Style()) << k;
    EXPECT_EQ(a.Canvas().PenPos(), b.Canvas().PenPos()) << k;
  }
  // A styled or wide pen, an XOR pen and a recorded canvas are drawn on.
  for (int k = 0; k < 3; ++k) {
    TBitmap a(40, 40), b(40, 40);
    for (TBitmap* p : {&a, &b}) {
      TCanvas& c = p->Canvas();
      if (k == 0) c.Pen().SetWidth(3);
      if (k == 1) c.Pen().SetMode(pmXor);
      if (k == 2) c.Pen().SetStyle(psDot);
    }
    geomap::DrawSymbol(a.Canvas(), 20, 20, lmCrossBox, FG, BG, 6, 0, 0, false);
    DrawLandMarkSymbolOnCanvas(b.Canvas(), 20, 20, lmCrossBox, FG, BG, 6, 0, 0, false);
    for (int32_t py = 0; py < 40; ++py)
      for (int32_t px = 0; px < 40; ++px) ASSERT_EQ(a.GetPixel(px, py), b.GetPixel(px, py)) << k;
  }
  TBitmap c(40, 40);
  TCanvasRecorder rec(c.Canvas());
  geomap::DrawSymbol(c.Canvas(), 20, 20, lmSquare, FG, BG, 6, 0, 0, false);
  EXPECT_EQ(rec.Calls(TCanvasOp::Rectangle).size(), 1u);
}
