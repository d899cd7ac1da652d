// The ten landmark symbols, each with its background halo or fill and its
// transparent (outline) form.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>

#include "qel/geo/Qel_geomap.h"
#include "qel/platform/Graphics.h"
#include "qel/platform/System.h"

namespace qel {

namespace {

constexpr double Pi = std::numbers::pi;

// Symbol arithmetic runs in 64 bits; what reaches the canvas is clamped to
// its coordinates (sizes and lengths are the caller's, unchecked).
int32_t C32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }
int32_t RoundC(double v) { return Round<int32_t>(v); }

struct TPen64 {
  TCanvas& C;
  void Move(int64_t x, int64_t y) { C.MoveTo(C32(x), C32(y)); }
  void Line(int64_t x, int64_t y) { C.LineTo(C32(x), C32(y)); }
  void Seg(int64_t x1, int64_t y1, int64_t x2, int64_t y2) {
    Move(x1, y1);
    Line(x2, y2);
  }
  TPoint P(int64_t x, int64_t y) const { return {C32(x), C32(y)}; }
};

}  // namespace

void DrawLandMarkSymbolOnCanvas(TCanvas& Canvas, int32_t x, int32_t y, TLandMarkElement Kind, TColor ColorFG,
                                TColor ColorBG, int32_t Size, int32_t Direction, int32_t Length, bool Transparent) {
  TPen64 d{Canvas};
  const int64_t X = x, Y = y, r = Size;
  const double theta = Direction * Pi / 180;
  const auto pen = [&](TColor c) { Canvas.Pen().SetColor(c); };
  const auto square = [&] {
    d.Move(X - r, Y - r);
    d.Line(X - r, Y + r);
    d.Line(X + r, Y + r);
    d.Line(X + r, Y - r);
    d.Line(X - r, Y - r);
  };
  switch (Kind) {
    case lmPlus:
      if (!Transparent) {
        pen(ColorBG);
        for (int64_t dx = -1; dx <= 1; ++dx)
          for (int64_t dy = -1; dy <= 1; ++dy) {
            d.Seg(X + dx, Y + dy - r, X + dx, Y + dy + r + 1);
            d.Seg(X + dx - r, Y + dy, X + dx + r + 1, Y + dy);
          }
      }
      pen(ColorFG);
      d.Seg(X, Y - r, X, Y + r + 1);
      d.Seg(X - r, Y, X + r + 1, Y);
      break;
    case lmSquare:
      if (Transparent) {
        pen(ColorFG);
        square();
      } else {
        pen(ColorBG);
        square();
        pen(ColorFG);
        Canvas.Brush().SetColor(ColorBG);
        Canvas.Rectangle(C32(X - r + 1), C32(Y - r + 1), C32(X + r), C32(Y + r));
      }
      break;
    case lmTriangle: {
      std::array<TPoint, 3> p;
      const double phi[3] = {theta, theta + 2 * Pi / 3, theta - 2 * Pi / 3};
      for (int k = 0; k < 3; ++k)
        p[static_cast<size_t>(k)] = {RoundC(x + Size * std::sin(phi[k])), RoundC(y - Size * std::cos(phi[k]))};
      pen(ColorFG);
      Canvas.Brush().SetColor(ColorBG);
      if (Transparent) {
        Canvas.MoveTo(p[0].X, p[0].Y);
        Canvas.LineTo(p[1].X, p[1].Y);
        Canvas.LineTo(p[2].X, p[2].Y);
        Canvas.LineTo(p[0].X, p[0].Y);
      } else {
        Canvas.Polygon(p);
      }
      break;
    }
    case lmCircle:
      pen(ColorFG);
      Canvas.Brush().SetColor(ColorBG);
      if (Transparent) Canvas.Brush().SetStyle(bsClear);
      Canvas.Ellipse(C32(X - r), C32(Y - r), C32(X + r), C32(Y + r));
      break;
    case lmArrowFrom:
    case lmArrowTo: {
      pen(ColorFG);
      Canvas.Brush().SetColor(ColorBG);
      const TPoint far{RoundC(x + Length * std::sin(theta)), RoundC(y - Length * std::cos(theta))};
      const double a1 = theta + 20 * Pi / 180, a2 = theta - 20 * Pi / 180;
      const int64_t s1 = RoundC(Size * std::sin(a1)), c1 = RoundC(Size * std::cos(a1));
      const int64_t s2 = RoundC(Size * std::sin(a2)), c2 = RoundC(Size * std::cos(a2));
      // The head stands at the tip (ArrowFrom) or at the landmark (ArrowTo).
      TPoint tip, h1, h2;
      if (Kind == lmArrowFrom) {
        tip = far;
        h1 = d.P(far.X - s1, far.Y + c1);
        h2 = d.P(far.X - s2, far.Y + c2);
        Canvas.MoveTo(x, y);
        Canvas.LineTo(far.X, far.Y);
      } else {
        tip = {x, y};
        h1 = d.P(X + s1, Y - c1);
        h2 = d.P(X + s2, Y - c2);
        Canvas.MoveTo(far.X, far.Y);
        Canvas.LineTo(x, y);
      }
      if (Transparent) {
        Canvas.LineTo(h1.X, h1.Y);
        Canvas.MoveTo(tip.X, tip.Y);
        Canvas.LineTo(h2.X, h2.Y);
      } else {
        const std::array<TPoint, 3> head = {tip, h1, h2};
        Canvas.Polygon(head);
      }
      break;
    }
    case lmCrossBox:
      if (Transparent) {
        pen(ColorFG);
        square();
        d.Line(X + r, Y + r);
        d.Seg(X - r, Y + r, X + r, Y - r);
      } else {
        pen(ColorBG);
        square();
        pen(ColorFG);
        Canvas.Brush().SetColor(ColorBG);
        Canvas.Rectangle(C32(X - r + 1), C32(Y - r + 1), C32(X + r), C32(Y + r));
        d.Seg(X - r + 1, Y + r - 1, X + r, Y - r);
        d.Seg(X + r - 1, Y + r - 1, X - r, Y - r);
      }
      break;
    case lmSpade:
      pen(ColorFG);
      Canvas.Brush().SetColor(ColorBG);
      if (Transparent) {
        d.Move(X, Y - r);
        d.Line(X + r, Y);
        d.Line(X, Y + r);
        d.Line(X - r, Y);
        d.Line(X, Y - r);
      } else {
        const std::array<TPoint, 4> p = {d.P(X + r, Y), d.P(X, Y + r), d.P(X - r, Y), d.P(X, Y - r)};
        Canvas.Polygon(p);
      }
      break;
    case lmCross:
      if (!Transparent) {
        pen(ColorBG);
        for (int64_t dx = -1; dx <= 1; ++dx)
          for (int64_t dy = -1; dy <= 1; ++dy) {
            d.Seg(X + r + dx, Y + dy - r, X - r + dx - 1, Y + dy + r + 1);
            d.Seg(X + dx - r, Y + dy - r, X + dx + r + 1, Y + dy + r + 1);
          }
      }
      pen(ColorFG);
      d.Seg(X - r, Y - r, X + r + 1, Y + r + 1);
      d.Seg(X - r, Y + r, X + r + 1, Y - r - 1);
      break;
    case lmUserDef: break;  // the application's to draw
    default:
      pen(ColorFG);
      d.Seg(X - 4, Y, X + 5, Y);
      d.Seg(X, Y - 4, X, Y + 5);
      break;
  }
}

}  // namespace qel
