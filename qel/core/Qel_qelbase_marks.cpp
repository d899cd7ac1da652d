// Chart marks: 52 drawn shapes (seven of them 7 x 7 pixel patterns on screen),
// each family drawn by a step of its own, and character marks.
#include <array>

#include "qel/core/Qel_qelbase.h"
#include "qel/core/detail/Coords.h"
#include "qel/platform/Graphics.h"
#include "qel/platform/Printers.h"
#include "qel/platform/SysUtils.h"

namespace qel {

using detail::CanvasCoord;

namespace {

// Rows from Y-3 to Y+3; bit 0 is the pixel at X+3, bit 6 the pixel at X-3.
struct MarkGlyph {
  uint8_t mark;
  std::array<uint8_t, 7> rows;
};
constexpr std::array<MarkGlyph, 7> kGlyphs{{
    {1, {0x00, 0x00, 0x08, 0x1C, 0x08, 0x00, 0x00}},
    {2, {0x00, 0x08, 0x08, 0x3E, 0x08, 0x08, 0x00}},
    {3, {0x08, 0x08, 0x08, 0x7F, 0x08, 0x08, 0x08}},
    {4, {0x00, 0x00, 0x14, 0x08, 0x14, 0x00, 0x00}},
    {5, {0x00, 0x22, 0x14, 0x08, 0x14, 0x22, 0x00}},
    {6, {0x41, 0x22, 0x14, 0x08, 0x14, 0x22, 0x41}},
    {18, {0x55, 0x2A, 0x55, 0x2A, 0x55, 0x2A, 0x55}},
}};

const std::array<uint8_t, 7>& GlyphOf(uint8_t mark) {
  for (const MarkGlyph& g : kGlyphs)
    if (g.mark == mark) return g.rows;
  return kGlyphs[0].rows;
}

// The shapes are computed from the centre in 64 bits; the canvas gets the
// points saturated to int32, so a mark at a limit of the range draws nothing
// instead of wrapping round.  (Saturation changes only marks centred within 9
// pixels of a limit, which lie outside every bitmap narrower than 2^31 - 20.)
struct Pt {
  int64_t X, Y;
};
TPoint P32(Pt p) { return {CanvasCoord(p.X), CanvasCoord(p.Y)}; }

void Pixel(TCanvas& c, int64_t x, int64_t y) { c.SetPixels(CanvasCoord(x), CanvasCoord(y), c.Pen().Color()); }

void DrawGlyph(TCanvas& c, uint8_t mark, int64_t X, int64_t Y) {
  const auto& rows = GlyphOf(mark);
  for (int32_t r = 0; r < 7; ++r)
    for (int32_t k = 0; k < 7; ++k)
      if ((rows[static_cast<size_t>(r)] >> k) & 1) Pixel(c, X + 3 - k, Y - 3 + r);
}

void Line(TCanvas& c, int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
  c.MoveTo(CanvasCoord(x0), CanvasCoord(y0));
  c.LineTo(CanvasCoord(x1), CanvasCoord(y1));
}

void Path(TCanvas& c, std::initializer_list<Pt> pts) {
  auto it = pts.begin();
  const TPoint p = P32(*it);
  c.MoveTo(p.X, p.Y);
  for (++it; it != pts.end(); ++it) {
    const TPoint q = P32(*it);
    c.LineTo(q.X, q.Y);
  }
}

template <size_t N>
void Poly(TCanvas& c, const Pt (&pts)[N]) {
  std::array<TPoint, N> v;
  for (size_t i = 0; i < N; ++i) v[i] = P32(pts[i]);
  c.Polygon(v);
}

void Rectangle(TCanvas& c, int64_t x1, int64_t y1, int64_t x2, int64_t y2) {
  c.Rectangle(CanvasCoord(x1), CanvasCoord(y1), CanvasCoord(x2), CanvasCoord(y2));
}

void Ellipse(TCanvas& c, int64_t x1, int64_t y1, int64_t x2, int64_t y2) {
  c.Ellipse(CanvasCoord(x1), CanvasCoord(y1), CanvasCoord(x2), CanvasCoord(y2));
}

// Shapes filled with the current brush style in the pen colour; hollow ones
// drawn with a clear brush, which is left solid afterwards.
void Filled(TCanvas& c) { c.Brush().SetColor(c.Pen().Color()); }
void HollowBegin(TCanvas& c) { c.Brush().SetStyle(bsClear); }
void HollowEnd(TCanvas& c) { c.Brush().SetStyle(bsSolid); }
template <typename Draw>
void WithBrush(TCanvas& c, bool hollow, Draw draw) {
  if (hollow) HollowBegin(c);
  else Filled(c);
  draw();
  if (hollow) HollowEnd(c);
}

// ---- the marks, family by family ------------------------------------------------
// On the screen the smallest marks are 7 x 7 pixel patterns; the printer gets
// line forms of them, which stay visible at its resolution with wide pens.

// 1..3: a plus of growing size.
void CrossMark(TCanvas& c, uint8_t mk, int64_t X, int64_t Y, bool printer) {
  if (!printer) return DrawGlyph(c, mk, X, Y);
  const int32_t a = mk + 1;
  Line(c, X - a, Y, X + a, Y);
  Line(c, X, Y - a, X, Y + a);
}

// 4..6: a diagonal cross of growing size.
void SaltireMark(TCanvas& c, uint8_t mk, int64_t X, int64_t Y, bool printer) {
  if (!printer) return DrawGlyph(c, mk, X, Y);
  const int32_t a = mk - 2;
  Line(c, X - a, Y - a, X + a, Y + a);
  Line(c, X - a, Y + a, X + a, Y - a);
}

// 18: a 7 x 7 checkerboard; on the printer dots, which only a wide pen shows.
void CheckerMark(TCanvas& c, int64_t X, int64_t Y, bool printer) {
  if (!printer) return DrawGlyph(c, 18, X, Y);
  for (int32_t dy = -3; dy <= 3; ++dy)
    for (int32_t dx = -3; dx <= 3; ++dx)
      if (((dx + dy) & 1) == 0) Line(c, X + dx, Y + dy, X + dx, Y + dy);
}

// 7..9 filled, 10..12 outlined: squares of half side a.
void FilledSquare(TCanvas& c, int64_t X, int64_t Y, int32_t a) {
  Filled(c);
  Rectangle(c, X - a, Y - a, X + a + 1, Y + a + 1);
}
void SquareOutline(TCanvas& c, int64_t X, int64_t Y, int32_t a) {
  Path(c, {{X - a, Y - a}, {X - a, Y + a}, {X + a, Y + a}, {X + a, Y - a}, {X - a, Y - a}});
}

// 13 (with a dot in the middle) and 19: the outline of a diamond; 14, 15: filled.
void DiamondOutline(TCanvas& c, int64_t X, int64_t Y, bool dot) {
  Path(c, {{X - 3, Y}, {X, Y + 3}, {X + 3, Y}, {X, Y - 3}, {X - 3, Y}});
  if (dot) Pixel(c, X, Y);
}
void FilledDiamond(TCanvas& c, int64_t X, int64_t Y, int32_t a) {
  Filled(c);
  Poly(c, {{X - a, Y}, {X, Y + a}, {X + a, Y}, {X, Y - a}});
}

// 16, 17, 24, 26, 27, 28: circles and discs in the box from (x1, y1) to
// (x2, y2), its right and bottom edges excluded.
void RoundMark(TCanvas& c, int64_t x1, int64_t y1, int64_t x2, int64_t y2, bool hollow) {
  WithBrush(c, hollow, [&] { Ellipse(c, x1, y1, x2, y2); });
}

// 20, 21: a V opening downwards, 22, 23: upwards, arms of length a.
void ChevronMark(TCanvas& c, int64_t X, int64_t Y, int32_t a, bool down) {
  const int32_t dy = down ? a : -a;
  Line(c, X, Y, X - a, Y + dy);
  Line(c, X, Y, X + a, Y + dy);
}

// 25: a diagonal cross three lines wide.
void HatchedCrossMark(TCanvas& c, int64_t X, int64_t Y, bool printer) {
  const int32_t s = printer ? 1 : 0;  // the printer's lines end one pixel shorter
  Line(c, X - 3, Y - 3, X + 4 - s, Y + 4 - s);
  Line(c, X - 3, Y - 2, X + 3 - s, Y + 4 - s);
  Line(c, X - 2, Y - 3, X + 4 - s, Y + 3 - s);
  Line(c, X - 3, Y + 3, X + 4 - s, Y - 4 + s);
  Line(c, X - 3, Y + 2, X + 3 - s, Y - 4 + s);
  Line(c, X - 2, Y + 3, X + 4 - s, Y - 3 + s);
}

// 29..32: small triangles pointing down (29, 31 of half width 2, 30, 32 of 3;
// 31, 32 hollow); 33..36: larger ones, 33, 34 pointing down, 35, 36 up (33,
// 35 hollow).
void TriangleMark(TCanvas& c, uint8_t mk, int64_t X, int64_t Y) {
  if (mk <= 32) {
    const int32_t a = (mk == 29 || mk == 31) ? 2 : 3;
    WithBrush(c, mk >= 31, [&] { Poly(c, {{X - a, Y}, {X, Y + a}, {X + a, Y}}); });
    return;
  }
  WithBrush(c, mk == 33 || mk == 35, [&] {
    if (mk <= 34) Poly(c, {{X - 4, Y - 3}, {X, Y + 4}, {X + 4, Y - 3}});
    else Poly(c, {{X - 4, Y + 3}, {X, Y - 4}, {X + 4, Y + 3}});
  });
}

// 40..43: arrow heads pointing left, 44..47 right; 40, 41, 44, 45 small; the
// even ones hollow.
void ArrowMark(TCanvas& c, uint8_t mk, int64_t X, int64_t Y) {
  const bool small = mk == 40 || mk == 41 || mk == 44 || mk == 45;
  const int32_t a = small ? 3 : 4, b = small ? 2 : 3;
  WithBrush(c, (mk % 2) == 0, [&] {
    if (mk <= 43) Poly(c, {{X + a, Y - b}, {X - b, Y}, {X + a, Y + b}});
    else Poly(c, {{X - a, Y - b}, {X + b, Y}, {X - a, Y + b}});
  });
}

// 37: an inverted T, 38: an I, 39: a circle with a plus, 48: a square with a
// plus, 49: a small square with a long plus, 50: a star of four lines, 51: a
// plus with short bars across its arms.
void StemMark(TCanvas& c, int64_t X, int64_t Y) {
  Line(c, X - 3, Y, X + 4, Y);
  Line(c, X, Y, X, Y - 8);
}
void IBeamMark(TCanvas& c, int64_t X, int64_t Y) {
  Line(c, X - 3, Y - 2, X + 4, Y - 2);
  Line(c, X - 3, Y + 2, X + 4, Y + 2);
  Line(c, X, Y - 2, X, Y + 2);
}
void CircleCrossMark(TCanvas& c, int64_t X, int64_t Y) {
  RoundMark(c, X - 3, Y - 3, X + 4, Y + 4, true);
  Line(c, X - 3, Y, X + 4, Y);
  Line(c, X, Y - 3, X, Y + 4);
}
void SquareCrossMark(TCanvas& c, int64_t X, int64_t Y, int32_t half, int32_t arm) {
  HollowBegin(c);
  Rectangle(c, X - half, Y - half, X + half + 1, Y + half + 1);
  HollowEnd(c);
  Line(c, X - arm, Y, X + arm + 1, Y);
  Line(c, X, Y - arm, X, Y + arm + 1);
}
void StarMark(TCanvas& c, int64_t X, int64_t Y) {
  c.Brush().SetStyle(bsSolid);
  Line(c, X - 4, Y, X + 5, Y);
  Line(c, X, Y - 4, X, Y + 5);
  Line(c, X - 3, Y - 3, X + 4, Y + 4);
  Line(c, X - 3, Y + 3, X + 4, Y - 4);
}
void BarredCrossMark(TCanvas& c, int64_t X, int64_t Y) {
  c.Brush().SetStyle(bsSolid);
  Line(c, X - 4, Y, X + 5, Y);
  Line(c, X, Y - 4, X, Y + 5);
  Line(c, X - 1, Y - 3, X + 2, Y - 3);
  Line(c, X - 1, Y + 3, X + 2, Y + 3);
  Line(c, X - 3, Y - 1, X - 3, Y + 2);
  Line(c, X + 3, Y - 1, X + 3, Y + 2);
}

void DrawShapeMark(TCanvas& c, uint8_t mk, int64_t X, int64_t Y, bool printer) {
  switch (mk) {
    case 0: Pixel(c, X, Y); break;
    case 1: case 2: case 3: CrossMark(c, mk, X, Y, printer); break;
    case 4: case 5: case 6: SaltireMark(c, mk, X, Y, printer); break;
    case 7: case 8: case 9: FilledSquare(c, X, Y, mk - 6); break;
    case 10: case 11: case 12: SquareOutline(c, X, Y, mk - 9); break;
    case 13: case 19: DiamondOutline(c, X, Y, mk == 13); break;
    case 14: case 15: FilledDiamond(c, X, Y, mk - 12); break;
    case 16: case 17: RoundMark(c, X - (mk - 14), Y - (mk - 14), X + (mk - 14) + 1, Y + (mk - 14) + 1, true); break;
    case 18: CheckerMark(c, X, Y, printer); break;
    case 20: case 21: ChevronMark(c, X, Y, mk - 17, true); break;
    case 22: case 23: ChevronMark(c, X, Y, mk - 19, false); break;
    case 24: RoundMark(c, X - 3, Y - 3, X + 4, Y + 4, false); break;
    case 25: HatchedCrossMark(c, X, Y, printer); break;
    case 26: RoundMark(c, X - 2, Y - 2, X + 3, Y + 3, false); break;
    case 27: RoundMark(c, X - 2, Y - 2, X + 2, Y + 2, true); break;
    case 28: RoundMark(c, X - 2, Y - 2, X + 2, Y + 2, false); break;
    case 29: case 30: case 31: case 32: case 33: case 34: case 35: case 36: TriangleMark(c, mk, X, Y); break;
    case 37: StemMark(c, X, Y); break;
    case 38: IBeamMark(c, X, Y); break;
    case 39: CircleCrossMark(c, X, Y); break;
    case 40: case 41: case 42: case 43: case 44: case 45: case 46: case 47: ArrowMark(c, mk, X, Y); break;
    case 48: SquareCrossMark(c, X, Y, 3, 3); break;
    case 49: SquareCrossMark(c, X, Y, 2, 4); break;
    case 50: StarMark(c, X, Y); break;
    case 51: BarredCrossMark(c, X, Y); break;
    default: break;
  }
}

}  // namespace

void DrawMarkOnCanvas(TCanvas& Canvas, uint8_t Mark, int32_t X, int32_t Y) {
  if (Mark <= 51) {
    const TColor brushColor = Canvas.Brush().Color();
    DrawShapeMark(Canvas, Mark, X, Y, &Canvas == &Printer().Canvas() || Canvas.IsPrinterCanvas());
    Canvas.Brush().SetColor(brushColor);
    return;
  }
  // character marks; 200..209 are the digits
  const uint32_t code = (Mark >= 200 && Mark <= 209) ? Mark - 152u : Mark;
  std::string text;
  AppendUtf8(text, code);
  const int32_t w = Canvas.TextWidth(text), h = Canvas.TextHeight(text);
  Canvas.Font().SetColor(Canvas.Pen().Color());
  Canvas.Brush().SetStyle(bsClear);
  Canvas.TextOut(CanvasCoord(int64_t{X} - w / 2), CanvasCoord(int64_t{Y} - h / 2), text);
}

std::unique_ptr<TBitmap> CreateMarkAsBitmap(uint8_t Mark, TColor MarkColor, TColor BkgColor, int32_t Margin) {
  Margin = std::clamp(Margin, 0, 255);
  const int32_t side = 2 * Margin + 7;
  auto bmp = std::make_unique<TBitmap>(side, side);
  TCanvas& c = bmp->Canvas();
  c.Pen().SetColor(BkgColor);
  c.Brush().SetColor(BkgColor);
  c.Brush().SetStyle(bsSolid);
  c.Rectangle(0, 0, side, side);
  c.Pen().SetColor(MarkColor);
  DrawMarkOnCanvas(c, Mark, Margin + 3, Margin + 3);
  return bmp;
}

}  // namespace qel
