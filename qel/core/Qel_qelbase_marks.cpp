// Chart marks: 52 drawn shapes (seven of them 7 x 7 pixel patterns on screen)
// and character marks.  The printer's canvas gets line forms of the patterns,
// which stay visible at printer resolution with wide pens.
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

// Shapes filled with the current brush style in the pen colour.
void Filled(TCanvas& c) { c.Brush().SetColor(c.Pen().Color()); }
void HollowBegin(TCanvas& c) { c.Brush().SetStyle(bsClear); }
void HollowEnd(TCanvas& c) { c.Brush().SetStyle(bsSolid); }

void DrawShapeMark(TCanvas& c, uint8_t mk, int64_t X, int64_t Y, bool printer) {
  switch (mk) {
    case 0:
      Pixel(c, X, Y);
      break;
    case 1:
    case 2:
    case 3: {
      if (!printer) {
        DrawGlyph(c, mk, X, Y);
        break;
      }
      const int32_t a = mk + 1;
      Line(c, X - a, Y, X + a, Y);
      Line(c, X, Y - a, X, Y + a);
      break;
    }
    case 4:
    case 5:
    case 6: {
      if (!printer) {
        DrawGlyph(c, mk, X, Y);
        break;
      }
      const int32_t a = mk - 2;
      Line(c, X - a, Y - a, X + a, Y + a);
      Line(c, X - a, Y + a, X + a, Y - a);
      break;
    }
    case 7:
    case 8:
    case 9: {
      const int32_t a = mk - 6;
      Filled(c);
      Rectangle(c, X - a, Y - a, X + a + 1, Y + a + 1);
      break;
    }
    case 10:
    case 11:
    case 12: {
      const int32_t a = mk - 9;
      Path(c, {{X - a, Y - a}, {X - a, Y + a}, {X + a, Y + a}, {X + a, Y - a}, {X - a, Y - a}});
      break;
    }
    case 13:
    case 19:
      Path(c, {{X - 3, Y}, {X, Y + 3}, {X + 3, Y}, {X, Y - 3}, {X - 3, Y}});
      if (mk == 13) Pixel(c, X, Y);
      break;
    case 14:
    case 15: {
      const int32_t a = mk - 12;
      Filled(c);
      Poly(c, {{X - a, Y}, {X, Y + a}, {X + a, Y}, {X, Y - a}});
      break;
    }
    case 16:
    case 17: {
      const int32_t a = mk - 14;
      HollowBegin(c);
      Ellipse(c, X - a, Y - a, X + a + 1, Y + a + 1);
      HollowEnd(c);
      break;
    }
    case 18:
      if (!printer) {
        DrawGlyph(c, mk, X, Y);
        break;
      }
      for (int32_t dy = -3; dy <= 3; ++dy)
        for (int32_t dx = -3; dx <= 3; ++dx)
          if (((dx + dy) & 1) == 0) Line(c, X + dx, Y + dy, X + dx, Y + dy);
      break;
    case 20:
    case 21: {
      const int32_t a = mk - 17;
      Line(c, X, Y, X - a, Y + a);
      Line(c, X, Y, X + a, Y + a);
      break;
    }
    case 22:
    case 23: {
      const int32_t a = mk - 19;
      Line(c, X, Y, X - a, Y - a);
      Line(c, X, Y, X + a, Y - a);
      break;
    }
    case 24:
      Filled(c);
      Ellipse(c, X - 3, Y - 3, X + 4, Y + 4);
      break;
    case 25: {
      const int32_t s = printer ? 1 : 0;  // the printer's lines end one pixel shorter
      Line(c, X - 3, Y - 3, X + 4 - s, Y + 4 - s);
      Line(c, X - 3, Y - 2, X + 3 - s, Y + 4 - s);
      Line(c, X - 2, Y - 3, X + 4 - s, Y + 3 - s);
      Line(c, X - 3, Y + 3, X + 4 - s, Y - 4 + s);
      Line(c, X - 3, Y + 2, X + 3 - s, Y - 4 + s);
      Line(c, X - 2, Y + 3, X + 4 - s, Y - 3 + s);
      break;
    }
    case 26:
      Filled(c);
      Ellipse(c, X - 2, Y - 2, X + 3, Y + 3);
      break;
    case 27:
      HollowBegin(c);
      Ellipse(c, X - 2, Y - 2, X + 2, Y + 2);
      HollowEnd(c);
      break;
    case 28:
      Filled(c);
      Ellipse(c, X - 2, Y - 2, X + 2, Y + 2);
      break;
    case 29:
    case 30:
    case 31:
    case 32: {
      const int32_t a = (mk == 29 || mk == 31) ? 2 : 3;
      const bool hollow = mk >= 31;
      if (hollow) HollowBegin(c);
      else Filled(c);
      Poly(c, {{X - a, Y}, {X, Y + a}, {X + a, Y}});
      if (hollow) HollowEnd(c);
      break;
    }
    case 33:
    case 34:
    case 35:
    case 36: {
      const bool hollow = mk == 33 || mk == 35;
      if (hollow) HollowBegin(c);
      else Filled(c);
      if (mk <= 34) Poly(c, {{X - 4, Y - 3}, {X, Y + 4}, {X + 4, Y - 3}});
      else Poly(c, {{X - 4, Y + 3}, {X, Y - 4}, {X + 4, Y + 3}});
      if (hollow) HollowEnd(c);
      break;
    }
    case 37:
      Line(c, X - 3, Y, X + 4, Y);
      Line(c, X, Y, X, Y - 8);
      break;
    case 38:
      Line(c, X - 3, Y - 2, X + 4, Y - 2);
      Line(c, X - 3, Y + 2, X + 4, Y + 2);
      Line(c, X, Y - 2, X, Y + 2);
      break;
    case 39:
      HollowBegin(c);
      Ellipse(c, X - 3, Y - 3, X + 4, Y + 4);
      HollowEnd(c);
      Line(c, X - 3, Y, X + 4, Y);
      Line(c, X, Y - 3, X, Y + 4);
      break;
    case 40:
    case 41:
    case 42:
    case 43:
    case 44:
    case 45:
    case 46:
    case 47: {
      const bool small = mk == 40 || mk == 41 || mk == 44 || mk == 45;
      const int32_t a = small ? 3 : 4, b = small ? 2 : 3;
      const bool hollow = (mk % 2) == 0;
      if (hollow) HollowBegin(c);
      else Filled(c);
      if (mk <= 43) Poly(c, {{X + a, Y - b}, {X - b, Y}, {X + a, Y + b}});
      else Poly(c, {{X - a, Y - b}, {X + b, Y}, {X - a, Y + b}});
      if (hollow) HollowEnd(c);
      break;
    }
    case 48:
      HollowBegin(c);
      Rectangle(c, X - 3, Y - 3, X + 4, Y + 4);
      HollowEnd(c);
      Line(c, X - 3, Y, X + 4, Y);
      Line(c, X, Y - 3, X, Y + 4);
      break;
    case 49:
      HollowBegin(c);
      Rectangle(c, X - 2, Y - 2, X + 3, Y + 3);
      HollowEnd(c);
      Line(c, X - 4, Y, X + 5, Y);
      Line(c, X, Y - 4, X, Y + 5);
      break;
    case 50:
      c.Brush().SetStyle(bsSolid);
      Line(c, X - 4, Y, X + 5, Y);
      Line(c, X, Y - 4, X, Y + 5);
      Line(c, X - 3, Y - 3, X + 4, Y + 4);
      Line(c, X - 3, Y + 3, X + 4, Y - 4);
      break;
    case 51:
      c.Brush().SetStyle(bsSolid);
      Line(c, X - 4, Y, X + 5, Y);
      Line(c, X, Y - 4, X, Y + 5);
      Line(c, X - 1, Y - 3, X + 2, Y - 3);
      Line(c, X - 1, Y + 3, X + 2, Y + 3);
      Line(c, X - 3, Y - 1, X - 3, Y + 2);
      Line(c, X + 3, Y - 1, X + 3, Y + 2);
      break;
    default:
      break;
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
