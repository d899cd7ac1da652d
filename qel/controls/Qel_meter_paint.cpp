// The meter's painting: layer by layer into an off-screen bitmap, which is
// then copied onto the control.
#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "qel/controls/Qel_meter.h"
#include "qel/core/Qel_stringl.h"
#include "qel/numerics/Qel_math1.h"
#include "qel/platform/System.h"

namespace qel {

namespace {

constexpr double kDeg = std::numbers::pi / 180.0;

// The point at radius r in direction phi (degrees counter-clockwise from +x).
TPoint Radial(int32_t cx, int32_t cy, double r, double phi) {
  // Screen y grows downwards, so the sine is subtracted: centre (100, 100), r 50 and phi 90 give
  // (100, 50), straight above the centre.
  return TPoint{Round<int32_t>(cx + r * std::cos(phi * kDeg)), Round<int32_t>(cy - r * std::sin(phi * kDeg))};
}

void Line(TCanvas& C, TPoint a, TPoint b) {
  C.MoveTo(a.X, a.Y);
  C.LineTo(b.X, b.Y);
}

// Colour, style and width are set together, so nothing that an earlier layer or a handler left in
// the pen carries over.
void Pen(TCanvas& C, TColor Color) {
  C.Pen().SetColor(Color);
  C.Pen().SetStyle(psSolid);
  C.Pen().SetWidth(1);
}

void Fill(TCanvas& C, TColor Color) {
  // The pen takes the fill colour too, so a shape drawn next gets no contrasting outline. Callers
  // that want one set the pen afterwards.
  Pen(C, Color);
  C.Brush().SetStyle(bsSolid);
  C.Brush().SetColor(Color);
}

// A path of lines in one colour, each without its end point.
void Path(TCanvas& C, TColor Color, std::initializer_list<TPoint> Points) {
  Pen(C, Color);
  // The list must hold at least one point, as the first is read unchecked. The pen position stays
  // at the last point, and callers rely on that to go on with LineTo in another colour.
  const TPoint* p = Points.begin();
  C.MoveTo(p->X, p->Y);
  for (++p; p != Points.end(); ++p) C.LineTo(p->X, p->Y);
}

}  // namespace

// Values run clockwise. With FMeterAngle 270 the fractions 0, 0.5 and 1 give 225, 90 and -45
// degrees, so a higher value has the smaller angle.
double TMeter::Phi(double Value) const { return 90.0 + FMeterAngle / 2.0 - FMeterAngle * Fraction(Value); }

void TMeter::Paint() {
  TGraphicControl::Paint();
  // The negated comparison also stops a radius that is not a number.
  if (!(FMeterRadius > 0)) return;
  const int32_t W = Width(), H = Height();
  // the picture as far as the control's surface shows it
  const TBitmap* surface = Canvas().Surface();
  // A missing surface gives size 0. W and H remain those of the whole control and go on to the
  // layers, so a cut-off picture keeps its layout.
  TBitmap bmp(std::min(W, surface ? surface->Width() : 0), std::min(H, surface ? surface->Height() : 0));
  bmp.SetPixelFormat(pf32bit);
  TCanvas& C = bmp.Canvas();
  PaintBackground(C, W, H);
  if (FScaleBkVis) PaintSectors(C);
  C.Brush().SetStyle(bsClear);
  if (FScaleVis) PaintScale(C);
  C.Font().Assign(FFontCaption.get());
  // Set again because PaintScale hands the canvas to a label handler, which may leave another
  // brush behind.
  C.Brush().SetStyle(bsClear);
  const TSize ext = C.TextExtent(FCaption);
  // The caption is centred a third of the radius above the meter's centre: centre y 100 and radius
  // 90 put its middle at 70.
  C.TextOut(FMeterCenterX - ext.cx / 2, Round<int32_t>(FMeterCenterY - FMeterRadius / 3) - ext.cy / 2, FCaption);
  // The two handlers called below may destroy the meter. The token is therefore tested after them,
  // before another member is touched; bmp and C are locals and outlive the object.
  TAliveToken alive(this);
  bool drawn = false;
  if (OnBeforeDrawNeedle) OnBeforeDrawNeedle(this, C, drawn);
  if (!alive) return;
  if (!drawn) {
    // The second needle goes first, so the main one lies on top where they cross. If drawn comes
    // back true, both are left out.
    if (FNeedle2Layout->Visible()) PaintNeedle(C, *FNeedle2Layout, FValue2);
    PaintNeedle(C, *FNeedleLayout, FValue);
  }
  // Must follow the needles: the rims and the anchor cover the needle parts that reach under them.
  PaintRimsAndAnchor(C, W, H);
  PaintLamps(C, W);
  if (OnMeterRendered) OnMeterRendered(this, C);
  if (!alive) return;
  // Comes after OnMeterRendered, so the frame lies over whatever the handler drew along the edge.
  PaintFrame(C, W, H);
  Canvas().SetCopyMode(cmSrcCopy);
  Canvas().Draw(0, 0, bmp);
}

void TMeter::PaintBackground(TCanvas& C, int32_t W, int32_t H) {
  if (FBakGndFName.empty()) {
    C.Font().Assign(&Font());
    Fill(C, FColorBakG);
    C.FillRect(Rect(0, 0, W, H));
    return;
  }
  const TBitmap& img = *AuxBGBmp;
  switch (FBGFillMode) {
    case bfStretch:
      // Stretches to the control's full size, not the bitmap's, so the scale of the picture does
      // not depend on how much is visible.
      C.StretchDraw(Rect(0, 0, W, H), img);
      break;
    case bfTile: {
      // An image without width or height would make the divisions below divide by zero.
      if (img.Width() <= 0 || img.Height() <= 0) break;
      // the tiles the bitmap shows
      const int32_t cols = (std::max(C.Surface()->Width(), 1) - 1) / img.Width() + 1;
      // Division rounded up: a height of 100 with tiles of 30 gives 99 / 30 + 1 = 4 rows, while 90
      // gives exactly 3.
      const int32_t rows = (std::max(C.Surface()->Height(), 1) - 1) / img.Height() + 1;
      for (int32_t r = 0; r < rows; ++r)
        for (int32_t c = 0; c < cols; ++c) C.Draw(c * img.Width(), r * img.Height(), img);
      break;
    }
    default:
      C.Rectangle(0, 0, W, H);  // the canvas's first pen and brush: black on white
      C.Draw(0, 0, img);
      break;
  }
}

// Paints three pies reaching 4 pixels beyond the scale radius, then covers their inner part with a
// disc, which leaves a coloured ring. FScaleBakWidth is a percentage of the radius: 20 with radius
// 100 gives an inner disc of 80.
void TMeter::PaintSectors(TCanvas& C) {
  const int32_t cx = FMeterCenterX, cy = FMeterCenterY;
  const int32_t ro = Round<int32_t>(FMeterRadius + 4);
  const int32_t ri = Round<int32_t>((100 - FScaleBakWidth) * FMeterRadius / 100);
  const double phiMin = 90.0 + FMeterAngle / 2.0, phiMax = 90.0 - FMeterAngle / 2.0;
  auto pie = [&](TColor Color, double From, double To) {
    // The two rays of an empty sector end in the same point, which no longer tells nothing from a
    // full turn, so it is not drawn.
    if (std::fabs(To - From) * kDeg <= 1e-6) return;
    Fill(C, Color);
    const TPoint a = Radial(cx, cy, FMeterRadius, From), b = Radial(cx, cy, FMeterRadius, To);
    C.Pie(cx - ro, cy - ro, cx + ro + 1, cy + ro, a.X, a.Y, b.X, b.Y);
  };
  pie(FColorBakGLow, Phi(FLowThreshold), phiMin);
  pie(FColorBakGNorm, Phi(FHighThreshold), Phi(FLowThreshold));
  pie(FColorBakGHigh, phiMax, Phi(FHighThreshold));
  // Has to come after the pies, since it erases their centre with the background colour.
  Fill(C, FColorBakG);
  C.Ellipse(cx - ri, cy - ri, cx + ri + 1, cy + ri);
}

void TMeter::PaintScale(TCanvas& C) {
  const int32_t cx = FMeterCenterX, cy = FMeterCenterY;
  const double R = FMeterRadius;
  const double phiMin = 90.0 + FMeterAngle / 2.0, phiMax = 90.0 - FMeterAngle / 2.0;
  Pen(C, FColorScale);
  if (FScaleLine) {
    const int32_t r = Round<int32_t>(R);
    const TPoint a = Radial(cx, cy, R, phiMax), b = Radial(cx, cy, R, phiMin);
    C.Arc(cx - r, cy - r, cx + r + 1, cy + r, a.X, a.Y, b.X, b.Y);
  }
  // Ticks start on the scale radius and point inwards; the short ones get length 4, the main ones
  // 8.
  auto tick = [&](long double t, double Length) {
    const double phi = Phi(static_cast<double>(t));
    Line(C, Radial(cx, cy, R, phi), Radial(cx, cy, R - Length, phi));
  };
  Extended first = 0, step = 0;
  uint16_t nSub = 1;
  CalcScalePars(FNrTicks, FMinValue, FMaxValue, first, step, nSub);
  // a range too narrow for the numbers (or empty) has no ticks; the caps
  // only guard against rounding that would keep a loop from moving on
  constexpr int32_t kMaxTicks = 100000;
  // A step below half an epsilon of first would vanish when added to it, and the loops would stay
  // on one value. The test on nSub protects the division that follows.
  const bool ticks = step > 0 && std::isfinite(static_cast<double>(step)) && nSub > 0 &&
                     step > std::fabs(first) * (std::numeric_limits<Extended>::epsilon() / 2);
  if (ticks && FShortTicks) {
    const Extended m = step / nSub;
    for (int32_t j = 0; j < kMaxTicks; ++j) {
      // Starts one step before first to reach the short ticks between the minimum and the first
      // main tick. With first 20, step 20, nSub 4 and minimum 7, t runs 0, 5, 10, 15, 20: 0 and 5
      // lie below the minimum, 20 belongs to a main tick. Multiplying instead of adding up keeps
      // rounding errors from piling up.
      const Extended t = first - step + j * m;
      // The tolerance of a thousandth keeps a tick that rounding pushed just past the maximum.
      if (t - FMaxValue > 0.001L * m) break;
      const Extended k = (t - first) / step;
      if (std::fabs(k - std::trunc(k)) <= 1e-5L || t < FMinValue) continue;
      tick(t, 4);
    }
  }
  // labels sit inside the scale by the half size of the widest one, the maximum's
  C.Font().Assign(&Font());
  C.Brush().SetStyle(bsClear);
  const TSize maxExt = C.TextExtent(strff(FMaxValue, 1, FDecPlaces));
  // The labels follow an ellipse, as width and height are allowed for separately. A widest label
  // of 30 by 12 moves them 30 pixels inwards horizontally and 21 vertically, clear of the 8 pixel
  // ticks.
  const double ix = maxExt.cx / 2.0 + 15, iy = maxExt.cy / 2.0 + 15;
  bool labelAtMin = false;
  auto label = [&](Extended t) {
    const double phi = Phi(static_cast<double>(t));
    // the full circle puts the maximum onto the minimum
    if (FMeterAngle >= 360 && phi <= phiMax + 1e-9 && labelAtMin) return;
    // Relies on labels being drawn in rising order: the minimum is noted first, so that a maximum
    // on the same spot can be dropped.
    if (phi >= phiMin - 1e-9) labelAtMin = true;
    const int32_t x = Round<int32_t>(cx + (R - ix) * std::cos(phi * kDeg));
    const int32_t y = Round<int32_t>(cy - (R - iy) * std::sin(phi * kDeg));
    std::string text = strff(t, 1, FDecPlaces);
    if (OnBeforeDrawScaleLabel) {
      const TSize e = C.TextExtent(text);
      OnBeforeDrawScaleLabel(this, C, text, x - e.cx / 2, y - e.cy / 2);
    }
    // An empty text means no label. The extent is taken anew below because the handler may have
    // changed the text or the font.
    if (text.empty()) return;
    const TSize e = C.TextExtent(text);
    C.TextOut(x - e.cx / 2, y - e.cy / 2, text);
  };
  // Decade ticks need positive limits at least a factor of ten apart: 1 to 1000 qualifies, 2 to 15
  // does not and gets the evenly stepped ticks.
  const bool decades = FLogarithmic && FMinValue > 0 && FMaxValue > 0 && std::fabs(std::log10(FMaxValue / FMinValue)) >= 1;
  if (!decades) {
    if (!ticks) return;
    for (int32_t j = 0; j < kMaxTicks; ++j) {
      const Extended t = first + j * step;
      tick(t, 8);
      label(t);
      if (first + (j + 1) * step - FMaxValue > 0.001L * step) break;
    }
    return;
  }
  constexpr double c = 0.999999999;
  const double p = std::pow(10.0, IntNeg(std::log10(c * FMinValue)));
  double pk = p;
  // With limits 1 and 100 the decades give ticks at 1 to 9, 10 to 90 and 100, and labels at 1, 2,
  // 5, 10, 20, 50 and 100. A double spans fewer than 700 powers of ten, so the cap cuts nothing
  // off.
  for (int32_t decade = 0; decade < 700; ++decade) {
    for (int32_t j = 1; j <= 9; ++j) {
      const double t = j * pk;
      // The factor c, just below one, lets ticks lying exactly on a limit pass in spite of
      // rounding.
      if (!(t > c * FMinValue && FMaxValue > c * t)) continue;
      tick(t, 8);
      if (j == 1 || j == 2 || j == 5) label(t);
    }
    pk *= 10;
    if (!(FMaxValue >= c * pk)) break;
  }
}

void TMeter::PaintNeedle(TCanvas& C, const TNeedleLayout& L, double Value) {
  const double theta = Phi(Value) * kDeg;
  const double len = L.PercentNeedleLength() * (FMeterRadius - 4) * 0.01;
  // The tip is rounded before the head is built around it, so the head's corners refer to a whole
  // pixel.
  const double tx = std::nearbyint(FMeterCenterX + len * std::cos(theta));
  const double ty = std::nearbyint(FMeterCenterY - len * std::sin(theta));
  const double alpha = L.HeadAngle() * kDeg, h = L.HeadSize(), b = L.HeadMidLeng();
  const double sx = std::sin(theta) * L.Thickness() / 2, sy = std::cos(theta) * L.Thickness() / 2;
  const double cx = FMeterCenterX, cy = FMeterCenterY;
  // The points go round the outline: one barb, the tip, the other barb, down one side of the shaft
  // to the centre and back up the other. Another order would make the polygon cross itself.
  const double pts[7][2] = {{tx - h * std::cos(theta + alpha / 2), ty + h * std::sin(theta + alpha / 2)},
                            {tx, ty},
                            {tx - h * std::cos(theta - alpha / 2), ty + h * std::sin(theta - alpha / 2)},
                            {tx - sx - b * std::cos(theta), ty - sy + b * std::sin(theta)},
                            {cx - sx, cy - sy},
                            {cx + sx, cy + sy},
                            {tx + sx - b * std::cos(theta), ty + sy + b * std::sin(theta)}};
  TPoint poly[7];
  for (int i = 0; i < 7; ++i) poly[i] = TPoint{Round<int32_t>(pts[i][0]), Round<int32_t>(pts[i][1])};
  // The shadow lies beneath the needle, so it is drawn first. Positive offsets move it left and
  // up; the 64-bit difference is clamped so that extreme offsets cannot overflow.
  if (L.ShadowDx() != 0 || L.ShadowDy() != 0) {
    TPoint shadow[7];
    for (int i = 0; i < 7; ++i)
      shadow[i] = TPoint{ClampToInt<int32_t>(int64_t{poly[i].X} - L.ShadowDx()),
                         ClampToInt<int32_t>(int64_t{poly[i].Y} - L.ShadowDy())};
    Fill(C, L.ShadowColor());
    C.Polygon(shadow);
  }
  Pen(C, L.ColorOutline());
  // Paint leaves the brush clear before the needles, and without a shadow nothing has made it
  // solid yet.
  C.Brush().SetStyle(bsSolid);
  C.Brush().SetColor(L.ColorBody());
  C.Polygon(poly);
}

void TMeter::PaintRimsAndAnchor(TCanvas& C, int32_t W, int32_t H) {
  const int32_t S = FSRim, T = FTRim, B = FBRim, cx = FMeterCenterX, cy = FMeterCenterY;
  Fill(C, FColorCover);
  C.Rectangle(0, 0, S - 1, H);
  C.Rectangle(0, 0, W, T);
  C.Rectangle(W - S, 0, W, H);
  C.Rectangle(0, H - B, W, H);
  // Grey above and on the left, white below and on the right make the window look sunken. The grey
  // lines go on from where Path left the pen.
  auto windowEdge = [&] {
    Path(C, clWhite, {{S - 1, H - B}, {W - S, H - B}, {W - S, T}});
    C.Pen().SetColor(clGray);
    C.LineTo(S - 1, T);
    C.LineTo(S - 1, H - B);
  };
  if (!FAnchorCovrd) {
    windowEdge();
    return;
  }
  const int32_t a = FSizeAnchor;
  if (!FACoverFName.empty()) {
    windowEdge();
    const int32_t w = AuxACBmp->Width(), h = AuxACBmp->Height();
    // Width and height are kept exactly, odd sizes included: a width of 15 runs from cx - 7 to cx
    // + 8, so nothing is scaled.
    const TRect dest(cx - w / 2, cy - h / 2, cx - w / 2 + w, cy - h / 2 + h);
    // The AND step keeps the background where the mask is white and blackens it where the mask is
    // black; the OR step then adds the picture. That needs a picture that is black wherever the
    // mask is white.
    C.SetCopyMode(cmSrcAnd);
    C.CopyRect(dest, *AuxACMaskBmp, Rect(0, 0, w, h));
    C.SetCopyMode(cmSrcPaint);
    C.CopyRect(dest, *AuxACBmp, Rect(0, 0, w, h));
    // Later layers and the OnMeterRendered handler use the same canvas, so the copy mode is put
    // back.
    C.SetCopyMode(cmSrcCopy);
    return;
  }
  C.Brush().SetStyle(bsSolid);
  if (FMeterLayout == mlCirc270 || FMeterLayout == mlCirc300 || FMeterLayout == mlCirc360) {
    Fill(C, FColorCover);
    C.Ellipse(cx - a, cy - a, cx + a, cy + a);
    windowEdge();
    Pen(C, clWhite);
    // White on the upper left half and grey on the lower right make the round anchor look raised.
    C.Arc(cx - a, cy - a, cx + a, cy + a, cx + a, cy - a, cx - a, cy + a);
    Pen(C, clGray);
    C.Arc(cx - a, cy - a, cx + a, cy + a, cx - a, cy + a, cx + a, cy - a);
    return;
  }
  Fill(C, FColorCover);
  C.Pie(cx - a, cy - a, cx + a, cy + a, W, cy, 0, cy);
  C.Rectangle(cx - a, cy, cx + a, H - B);
  // From here one continuous line runs down the anchor's right side, around the window and up its
  // left side, leaving the window's lower edge open where the anchor meets the rim. The LineTo
  // calls depend on this order.
  Path(C, clGray, {{cx + a - 1, cy}, {cx + a - 1, H - B}});
  C.Pen().SetColor(clWhite);
  C.LineTo(W - S, H - B);
  C.LineTo(W - S, T);
  C.Pen().SetColor(clGray);
  C.LineTo(S - 1, T);
  C.LineTo(S - 1, H - B);
  C.Pen().SetColor(clWhite);
  C.LineTo(cx - a, H - B);
  C.LineTo(cx - a, cy - 1);
  C.Arc(cx - a, cy - a, cx + a, cy + a, W, cy, 0, cy);
  Pen(C, clGray);
  C.Arc(cx - a, cy - a, cx + a, cy + a, cx + a, cy, cx + a, cy - a);
}

void TMeter::PaintLamps(TCanvas& C, int32_t W) {
  const int32_t T = FTRim;
  // A lamp is 10 pixels wide and stands 8 from the rim, hence the 18 on the right: width 200 and
  // rim 10 give 172 to 182, with the rim at 190.
  auto lamp = [&](int32_t x0, bool Lit) {
    Pen(C, clBlack);
    C.Brush().SetStyle(bsSolid);
    C.Brush().SetColor(Lit ? FLimWatActCol : FLimWatPsvCol);
    C.Rectangle(x0, T + 8, x0 + 10, T + 18);
    Path(C, clWhite, {{x0 + 1, T + 17}, {x0 + 9, T + 17}, {x0 + 9, T + 8}});
    Path(C, clSilver, {{x0 + 2, T + 16}, {x0 + 8, T + 16}, {x0 + 8, T + 9}});
    Path(C, clGray, {{x0 + 1, T + 16}, {x0 + 1, T + 9}, {x0 + 9, T + 9}});
  };
  if (FLimWatHighOn) lamp(W - FSRim - 18, FOFL);
  if (FLimWatLowOn) lamp(FSRim + 8, FUFL);
}

void TMeter::PaintFrame(TCanvas& C, int32_t W, int32_t H) {
  const TColor grey = FColGrayLine, white = FColWhiteLine;
  switch (FFrameStyle) {
    case fsSimple:
      Path(C, FColorBakG, {{0, H - 1}, {0, 0}, {W - 1, 0}, {W - 1, H - 1}, {0, H - 1}});
      break;
    case fsLowered:
    case fsRaised: {
      // Lowered and raised differ in nothing but swapped colours. The first path ends at the top
      // right corner, where the second colour takes over.
      const bool lowered = FFrameStyle == fsLowered;
      Path(C, lowered ? grey : white, {{0, H - 1}, {0, 0}, {W - 1, 0}});
      C.Pen().SetColor(lowered ? white : grey);
      C.LineTo(W - 1, H - 1);
      C.LineTo(0, H - 1);
      break;
    }
    case fsEmbossed:
    case fsEngraved: {
      const bool embossed = FFrameStyle == fsEmbossed;
      const TColor first = embossed ? white : grey, second = embossed ? grey : white;
      // Two outlines one pixel apart form a ridge or a groove. The second colour is drawn later
      // and wins where they meet.
      Path(C, first, {{0, 0}, {W - 2, 0}, {W - 2, H - 2}, {0, H - 2}, {0, 0}});
      Path(C, second, {{1, H - 3}, {1, 1}, {W - 2, 1}});
      Path(C, second, {{1, H - 1}, {W - 1, H - 1}, {W - 1, 0}});
      break;
    }
    default:
      break;
  }
}

}  // namespace qel
