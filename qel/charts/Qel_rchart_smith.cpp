// The Smith chart: settings, conversions between impedance and reflection
// coefficient, the range setters and the drawing of the diagram.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <numbers>
#include <string>
#include <utility>

#include "qel/charts/Qel_rchart.h"
#include "qel/charts/detail/Scale.h"
#include "qel/core/Qel_univconst.h"
#include "qel/platform/Printers.h"

namespace qel {

namespace {

// One row of the diagram: the value v (resistance of circle k and, from
// k = 1, reactance of arc pair k), major rows in the dark colour, the diagram
// level from which its labels show, the half-angle a left out of the circle
// about (1, 0), and the real-axis point c towards which the arcs end.
struct TDiagramRow {
  double v;
  bool major;
  int32_t level;
  double a;
  double c;
};

// 5 comes after 10: the order in which the rows are drawn.
constexpr TDiagramRow kRows[] = {
    {0.0, true, 1, 3.142, 0.0},    {0.1, false, 3, 0.829, 0.2},   {0.2, true, 1, 0.578, 0.33},
    {0.3, false, 3, 0.957, 0.498}, {0.4, false, 3, 1.019, 0.18},  {0.5, true, 1, 0.42, 0.819},
    {0.6, false, 5, 1.14, 0.15},   {0.7, false, 2, 0.801, 0.133}, {0.8, false, 5, 1.248, 0.48},
    {0.9, false, 5, 1.296, 0.084}, {1.0, true, 1, 0.395, 1.0},    {1.2, false, 3, 0.834, 0.45},
    {1.5, false, 2, 0.921, 0.645}, {2.0, true, 1, 1.073, 0.625},  {2.5, false, 4, 0.673, 0.81},
    {3.0, false, 3, 1.036, 0.558}, {4.0, false, 4, 0.92, 0.669},  {7.0, false, 4, 1.35, 0.7},
    {10.0, true, 1, 3.142, 1.0},   {5.0, true, 1, 3.142, 0.95},
};

// A value label: no decimals when the fraction is at most 0.01, one otherwise.
std::string LabelText(double v) {
  char buf[48];
  const int precision = std::abs(v - std::trunc(v)) <= 0.01 ? 0 : 1;
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, precision);
  return std::string(buf, r.ptr);
}

int32_t ToPix(double v) {
  if (!(v < 2e9)) return 2000000000;  // NaN too
  return v < -2e9 ? -2000000000 : static_cast<int32_t>(std::lrint(v));
}

}  // namespace

TSmithChart::TSmithChart(TComponent* AOwner) : TCustomRChart(AOwner) {
  RcGridStyle = gsPoints;
  RcGridDx = RcGridDy = 0;
  FPanGridDx = FPanGridDy = 1;
  FPanGridOffsX = FPanGridOffsY = 0;
  Scale1X().SetRangeLow(-1.2);
  Scale1X().SetRangeHigh(1.2);
  Scale1Y().SetRangeLow(-1.2);
  Scale1Y().SetRangeHigh(1.2);
  Scale1X().SetVisible(false);
  Scale1Y().SetVisible(false);
  Scale2X().SetVisible(false);
  Scale2Y().SetVisible(false);
  FIsoHoldsSquare = true;  // the diagram stays round and whole in any plot area
  SetIsometric(true);
}

void TSmithChart::Assign(const TPersistent* Source) {
  // The colours first: the chart's Assign ends with the paint.
  if (const auto* s = dynamic_cast<const TSmithChart*>(Source)) {
    FGridColLight = s->FGridColLight;
    FGridColDark = s->FGridColDark;
    FDiagramColor = s->FDiagramColor;
  }
  TCustomRChart::Assign(Source);
}

void TSmithChart::Paint() {
  TCustomControl::Paint();
  if (!MayPaint()) return;
  BuildImages(false, false);
  ChartBmp->Canvas().Draw(RcLRim, RcTRim, *GrafBmp);
  DrawFinish(0, 0, *ChartBmp, Canvas());
}

// ---- settings -------------------------------------------------------------------------------

void TSmithChart::SetGridColorLight(TColor Value) {
  if (Value == FGridColLight) return;
  FGridColLight = Value;
  Paint();
}
void TSmithChart::SetGridColorDark(TColor Value) {
  if (Value == FGridColDark) return;
  FGridColDark = Value;
  Paint();
}
void TSmithChart::SetDiagramColor(TColor Value) {
  if (Value == FDiagramColor) return;
  FDiagramColor = Value;
  Paint();
}

void TSmithChart::SetCrossHair(const TCrossHair& Value) {
  detail::AssignKeepingHandler(CrossHair(), Value);
  ConditionalRepaint();
}

void TSmithChart::SetRangeEnd(TScaleProps& Axis, bool Low, double Value) {
  FSuppressPaint = true;
  // X back to the side of the square shown (where a wide plot area widened
  // it), so that the end not set stays where it was set and Y's end moves
  // the square without changing its side.
  TScaleProps &x = Scale1X(), &y = Scale1Y();
  const double side = std::min(std::fabs(x.RangeHigh() - x.RangeLow()), std::fabs(y.RangeHigh() - y.RangeLow()));
  if (side > 0 && side < std::fabs(x.RangeHigh() - x.RangeLow())) {
    const double c = x.RangeLow() / 2 + x.RangeHigh() / 2, half = x.RangeHigh() < x.RangeLow() ? -side / 2 : side / 2;
    x.SetRangeHigh(c + half);
    x.SetRangeLow(c - half);
  }
  if (Low)
    Axis.SetRangeLow(Value);
  else
    Axis.SetRangeHigh(Value);
  SetIsometric(true);
  SetSuppressPaint(false);
}
void TSmithChart::SetRangeXLow(double Value) { SetRangeEnd(Scale1X(), true, Value); }
void TSmithChart::SetRangeXHigh(double Value) { SetRangeEnd(Scale1X(), false, Value); }
void TSmithChart::SetRangeYLow(double Value) { SetRangeEnd(Scale1Y(), true, Value); }

void TSmithChart::CenterChart() {
  const double wx = RangeXHigh() - RangeXLow(), wy = RangeYHigh() - RangeYLow();
  // The side of the square shown is the X span that gives these ranges again.
  const double side = std::copysign(std::min(std::fabs(wx), std::fabs(wy)), wx);
  SetRange(-side / 2, -wy / 2, side / 2, wy / 2);
}

// ---- conversions ----------------------------------------------------------------------------

// The closed forms in extended precision: (r - 1)(r + 1) + x^2 and
// (1 - u)(1 + u) - w^2 keep their accuracy where the parts cancel (z near 1
// or on the unit circle), and squares of any double stay finite.
double TSmithChart::CalcReflectionReal(double Resistance, double Reactance) {
  const Extended r = Resistance, x = Reactance;
  const Extended den = (r + 1) * (r + 1) + x * x;
  // The pole z = -1: 1, the limit along the real axis.
  if (den == 0) return 1;
  return static_cast<double>(((r - 1) * (r + 1) + x * x) / den);
}

double TSmithChart::CalcReflectionImag(double Resistance, double Reactance) {
  if (Reactance == 0) return 0;
  const Extended r = Resistance, x = Reactance;
  return static_cast<double>(2 * x / ((r + 1) * (r + 1) + x * x));
}

double TSmithChart::CalcResistance(double ReflectionReal, double ReflectionImag) {
  const Extended u = ReflectionReal, w = ReflectionImag;
  const Extended d = (u - 1) * (u - 1) + w * w;
  if (d == 0) return static_cast<double>(uc_MaxReal);
  return static_cast<double>(((1 - u) * (1 + u) - w * w) / d);
}

double TSmithChart::CalcReactance(double ReflectionReal, double ReflectionImag) {
  const Extended u = ReflectionReal, w = ReflectionImag;
  const Extended d = (u - 1) * (u - 1) + w * w;
  if (d == 0) return static_cast<double>(uc_MaxReal);
  return static_cast<double>(2 * w / d);
}

// ---- the diagram ----------------------------------------------------------------------------

void TSmithChart::InitGraf(TCanvas& Canvas, int32_t Left, int32_t Top, int32_t W, int32_t H) {
  TCustomRChart::InitGraf(Canvas, Left, Top, W, H);
  DrawDiagram(Canvas, Left, Top);
}

void TSmithChart::DrawDiagram(TCanvas& Canvas, int32_t Left, int32_t Top) {
  const int64_t ox = int64_t{Left} - RcLRim, oy = int64_t{Top} - RcTRim;
  auto map = [&](double u, double w) {
    int32_t x, y;
    R2M(u, w, x, y);
    return TPoint{ToPix(static_cast<double>(x + ox)), ToPix(static_cast<double>(y + oy))};
  };
  double kx, dx, ky, dy;
  GetTransformParams(kx, dx, ky, dy);
  // A point far out on the ray from the world point (u, w) in the world
  // direction (du, dw): far enough that rounding it turns the ray by at most
  // a micro-radian.
  auto rayPoint = [&](double u, double w, double du, double dw) {
    const TPoint c = map(u, w);
    const double px = kx * du, py = ky * dw, len = std::hypot(px, py);
    if (!(len > 0)) return TPoint{c.X + 1, c.Y};
    return TPoint{ToPix(c.X + 1e6 * px / len), ToPix(c.Y + 1e6 * py / len)};
  };
  // With one axis mirrored, counter-clockwise in the world is clockwise on the screen.
  const bool mirrored = (kx > 0) == (ky > 0);
  auto arc = [&](double u1, double w1, double u2, double w2, TPoint start, TPoint end) {
    const TPoint a = map(u1, w1), b = map(u2, w2);
    if (mirrored) std::swap(start, end);
    Canvas.Arc(a.X, a.Y, b.X, b.Y, start.X, start.Y, end.X, end.Y);
  };

  Canvas.Pen().SetColor(FGridColDark);
  Canvas.Pen().SetStyle(psSolid);
  Canvas.Pen().SetWidth(1);
  Canvas.Pen().SetMode(pmCopy);
  Canvas.Brush().SetStyle(bsSolid);
  Canvas.Brush().SetColor(FDiagramColor);
  Canvas.Font().Assign(&Font());

  const TPoint cen = map(0, 0), p1 = map(-1, -1), p2 = map(1, 1);
  Canvas.Ellipse(p1.X, p1.Y, p2.X, p2.Y);
  Canvas.MoveTo(p1.X, cen.Y);
  Canvas.LineTo(p2.X, cen.Y);

  const int64_t D = int64_t{p2.X} - p1.X;
  const int32_t level = 1 + (D > 300) + (D > 500) + (D > 750) + (D > 900);

  // Resistance circles: centre (m, 0), radius q, without the part within a
  // of (1, 0); a at or beyond pi leaves out nothing.
  Canvas.Brush().SetStyle(bsClear);
  for (const TDiagramRow& row : kRows) {
    Canvas.Pen().SetColor(row.major ? FGridColDark : FGridColLight);
    const double r = row.v, m = r / (r + 1), q = 1 / (r + 1);
    const TPoint start = rayPoint(m, 0, std::cos(row.a), std::sin(row.a));
    const TPoint end = row.a >= std::numbers::pi ? start : rayPoint(m, 0, std::cos(row.a), -std::sin(row.a));
    arc(m - q, -q, m + q, q, start, end);
  }

  if (Canvas.IsPrinterCanvas()) {
    // Sizes as on the screen, so that the labels keep their size against the circles.
    TFont& f = Canvas.Font();
    f.SetPixelsPerInch(ScreenPixelsPerInch);
    f.SetSize(Font().Size());
    f.SetPixelsPerInch(Printer().Resolution());
  }

  // A label centred 10 pixels out from the unit-circle point p along the ray
  // from the diagram's centre (Up: above the real axis).
  auto outerLabel = [&](TPoint p, bool Up, const std::string& Text) {
    int32_t x = p.X, y = Up ? p.Y - 10 : p.Y + 10;
    if (p.X != cen.X) {
      const double s = static_cast<double>(p.Y - cen.Y) / (p.X - cen.X);
      const double ex = 10 / std::sqrt(1 + s * s);
      const double ey = s == 0 ? 0 : 10 / std::sqrt(1 + 1 / (s * s));
      const double sx = (s >= 0) == Up ? -1 : 1;
      x = ToPix(std::nearbyint(p.X + sx * ex));
      y = ToPix(std::nearbyint(Up ? p.Y - ey : p.Y + ey));
    }
    Canvas.TextOut(x - Canvas.TextWidth(Text) / 2, y - Canvas.TextHeight(Text) / 2, Text);
  };

  // Reactance arcs +-x: circles of centre (1, +-o), radius o = 1/x, from the
  // unit circle to the ray towards (c, 0).
  for (size_t k = 1; k < std::size(kRows); ++k) {
    const TDiagramRow& row = kRows[k];
    Canvas.Pen().SetColor(row.major ? FGridColDark : FGridColLight);
    const double o = 1 / row.v, pu = (1 - o * o) / (1 + o * o), pw = 2 * o / (1 + o * o);
    arc(1 - o, 2 * o, 1 + o, 0, rayPoint(1, o, pu - 1, pw - o), rayPoint(1, o, row.c - 1, -o));
    if (row.level <= level) outerLabel(map(pu, pw), true, LabelText(row.v));
    arc(1 - o, 0, 1 + o, -2 * o, rayPoint(1, -o, row.c - 1, o), rayPoint(1, -o, pu - 1, o - pw));
    if (row.level <= level) outerLabel(map(pu, -pw), false, LabelText(-row.v));
  }

  // Resistance labels on the left ends of the circles, on the diagram colour.
  Canvas.Brush().SetStyle(bsSolid);
  Canvas.Brush().SetColor(FDiagramColor);
  for (const TDiagramRow& row : kRows) {
    if (row.level > level) continue;
    const std::string text = LabelText(row.v);
    const TPoint p = map((row.v - 1) / (row.v + 1), 0);
    Canvas.TextOut(p.X - Canvas.TextWidth(text) / 2, cen.Y - Canvas.TextHeight(text) / 2, text);
  }
}

}  // namespace qel
