// The scale gauge control.

#include "qel/charts/Qel_gauge.h"

#include <algorithm>
#include <cmath>

#include "qel/core/Qel_qelcolors.h"

namespace qel {

namespace gauge {
void Register() {}
}  // namespace gauge

namespace {
// Stores Value and reports whether it differed, so a setter repaints only after a real change.
// Both arguments must have the same type T. NaN never equals itself, so storing NaN counts as a
// change each time.
template <class T>
bool Changed(T& Field, const T& Value) {
  if (Field == Value) return false;
  Field = Value;
  return true;
}
}  // namespace

// Builds the control and its helper axis, which draws into FGrafBmp instead of a window of its
// own. FScale is null until it is created here, so the first size is set through the base class,
// and SetScaleDims passes the geometry on at the end.
TScaleGauge::TScaleGauge(TComponent* AOwner) : TCustomControl(AOwner), FGrafBmp(std::make_unique<TBitmap>()) {
  TCustomControl::SetBounds(Left(), Top(), 300, 75);
  FScale = new TScale(this);
  // The helper keeps its SuppressPaint for good: give it its window first,
  // whose creation would clear it.
  FScale->SetVisible(false);
  FScale->HandleNeeded();
  FScale->SetSuppressPaint(true);
  FScale->SetVisible(true);
  FScale->SetIsHelperComponent(true);
  // The helper gets the address of this canvas once, here. FGrafBmp must therefore stay the same
  // object for the helper's whole life; Paint resizes the bitmap and never replaces it.
  FScale->UseForeignCanvas(&FGrafBmp->Canvas(), 0, 0);
  FScale->SetName("GaugeScale");
  FScale->SetBounds(0, 0, 300, 75);
  FScale->SetFrameStyle(fsNone);
  FScale->SetTransparent(true);
  FScale->SetRange(-10, 10);
  FScale->SetLogarithmic(false);
  SetScaleDims();
}

// The helper goes first because it draws on the canvas of FGrafBmp. Left to the base class as an
// owned component, it would outlive the bitmap, since members are destroyed before the base
// destructor runs.
TScaleGauge::~TScaleGauge() {
  delete FScale;
  FScale = nullptr;
}

// Passes the gauge's size and margins on to the helper; it has to run after each change of size,
// margins or orientation. The side that carries the axis gets 10 pixels more, which keeps the
// index strip free: with the default bottom margin of 20, the helper's is 30.
void TScaleGauge::SetScaleDims() {
  // There is no helper before the constructor creates it or after the destructor deletes it; a
  // resize then changes only the control.
  if (!FScale) return;
  const int32_t W = Width(), H = Height();
  FScale->SetBounds(0, 0, W, H);
  if (FGaugeOrient == goHorizontal) {
    FScale->SetScaleType(sctXB);
    FScale->SetMarginBottom(FCovMargBottom + 10);
    FScale->SetMarginTop(FCovMargTop);
    FScale->SetMarginLeft(FCovMargLeft);
    FScale->SetMarginRight(FCovMargRight);
  } else {
    FScale->SetScaleType(sctYR);
    FScale->SetMarginLeft(FCovMargLeft);
    FScale->SetMarginRight(FCovMargRight + 10);
    FScale->SetMarginTop(FCovMargTop);
    FScale->SetMarginBottom(FCovMargBottom);
  }
}

void TScaleGauge::SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) {
  TCustomControl::SetBounds(ALeft, ATop, AWidth, AHeight);
  SetScaleDims();
}

double TScaleGauge::ConvertPixelToScale(int32_t PixelCoord) const { return FScale->ConvertPixelToScale(PixelCoord); }

// ---- properties --------------------------------------------------------------------------

void TScaleGauge::SetFrameStyleInner(TFrameStyle Value) {
  if (Changed(FInnerFrameSt, Value)) Paint();
}
void TScaleGauge::SetFrameStyleOuter(TFrameStyle Value) {
  if (Changed(FOuterFrameSt, Value)) Paint();
}
void TScaleGauge::SetCaption(const std::string& Value) {
  if (Changed(FCaption, Value)) Paint();
}
void TScaleGauge::SetCaptionColor(TColor Value) {
  if (Changed(FCaptColor, Value)) Paint();
}
void TScaleGauge::SetCaptionPosX(int32_t Value) {
  if (Changed(FCaptPosX, Value)) Paint();
}
void TScaleGauge::SetCaptionPosY(int32_t Value) {
  if (Changed(FCaptPosY, Value)) Paint();
}
void TScaleGauge::SetCaptionSize(int32_t Value) {
  if (Changed(FCaptSize, Value)) Paint();
}
void TScaleGauge::SetCaptionStyle(TFontStyles Value) {
  if (Changed(FCaptStyle, Value)) Paint();
}
void TScaleGauge::SetColorBg1(TColor Value) {
  if (Changed(FColorSclBG1, Value)) Paint();
}
void TScaleGauge::SetColorBg2(TColor Value) {
  if (Changed(FColorSclBG2, Value)) Paint();
}
void TScaleGauge::SetColorIndex1(TColor Value) {
  if (Changed(FColorIndex1, Value)) Paint();
}
void TScaleGauge::SetColorIndex2(TColor Value) {
  if (Changed(FColorIndex2, Value)) Paint();
}
void TScaleGauge::SetColorCover(TColor Value) {
  if (Changed(FColorCover, Value)) Paint();
}
void TScaleGauge::SetColorScale(TColor Value) {
  if (Changed(FColorScale, Value)) Paint();
}
void TScaleGauge::SetBackground(TGaugeBackground Value) {
  if (Changed(FGaugeBG, Value)) Paint();
}
void TScaleGauge::SetIndexMode(TGaugeIndexMode Value) {
  if (Changed(FGaugeIdxMode, Value)) Paint();
}
void TScaleGauge::SetGaugeZero(double Value) {
  if (Changed(FGaugeZero, Value)) Paint();
}

// The grey and white frame lines are derived from the scheme here and kept in fields that
// PaintFrames reads. The black line is the same in each scheme.
void TScaleGauge::SetColorScheme(TColorScheme Value) {
  if (!Changed(FColorScheme, Value)) return;
  FColGrayLine = Value == csSystem ? clBtnShadow : 0x808080;
  FColWhiteLine = Value == csSystem ? clBtnHighlight : 0xFFFFFF;
  Paint();
}

void TScaleGauge::SetEnabled(bool Value) {
  FEnabled = Value;
  TCustomControl::SetEnabled(Value);
  Paint();
}

// Limits the value to the range, which may run either way: with Min -10 and Max 10, 15 becomes 10;
// with Min 10 and Max -10, the second branch also turns 15 into 10.
void TScaleGauge::SetValue(double Value) {
  if (Value == FGaugeValue) return;
  if (FGaugeMin < FGaugeMax) {
    if (Value > FGaugeMax) Value = FGaugeMax;
    if (Value < FGaugeMin) Value = FGaugeMin;
  } else {
    if (Value < FGaugeMax) Value = FGaugeMax;
    if (Value > FGaugeMin) Value = FGaugeMin;
  }
  // NaN fails each comparison above and arrives here unchanged, so the previous value stays and
  // nothing is repainted.
  if (std::isnan(Value)) return;  // no value to show
  FGaugeValue = Value;
  Paint();
}

// Infinite values and NaN are ignored, as are values of 0 or below while the dial is logarithmic.
// Min may exceed Max; SetValue handles that order. On a floating dial the range set here is
// replaced by CenterScaleOnValue in the Paint that follows.
void TScaleGauge::SetMin(double Value) {
  if (Value == FGaugeMin || !std::isfinite(Value) || (FLogarithmic && !(Value > 0))) return;
  FGaugeMin = Value;
  FScale->SetRangeLow(Value);
  Paint();
}

void TScaleGauge::SetMax(double Value) {
  if (Value == FGaugeMax || !std::isfinite(Value) || (FLogarithmic && !(Value > 0))) return;
  FGaugeMax = Value;
  FScale->SetRangeHigh(Value);
  Paint();
}

// Both ends must be above 0 because CenterScaleOnValue divides them and takes the root. SetMin and
// SetMax keep them so while the dial is logarithmic, so switching back to linear is not blocked by
// this test.
void TScaleGauge::SetLogarithmic(bool Value) {
  if (Value == FLogarithmic || !(FGaugeMin > 0) || !(FGaugeMax > 0)) return;
  FLogarithmic = Value;
  FScale->SetLogarithmic(Value);
  Paint();
}

void TScaleGauge::SetShortTicks(bool Value) {
  if (!Changed(FShortTicks, Value)) return;
  FScale->SetShortTicks(Value);
  Paint();
}

void TScaleGauge::SetMinTicks(int32_t Value) {
  if (Value == FMinTicks) return;
  FScale->SetMinTicks(Value);
  // The helper may limit the number, so the value it really uses is read back and MinTicks()
  // reports what is drawn.
  FMinTicks = FScale->MinTicks();
  Paint();
}

void TScaleGauge::SetFixedDial(bool Value) {
  if (!Changed(FScaleFixed, Value)) return;
  // While the dial floated, CenterScaleOnValue moved the helper's range along with the value, so
  // Min and Max must be put back. The other direction needs no such step, as the next Paint
  // centres the range.
  if (Value) {
    FScale->SetRangeLow(FGaugeMin);
    FScale->SetRangeHigh(FGaugeMax);
    SetScaleDims();
  }
  Paint();
}

// Only the upper side is limited, so that 20 pixels remain between the opposite margins: at width
// 300 with a right margin of 10, the left one can reach 270. The limit uses the present width and
// is not applied again on a resize.
void TScaleGauge::SetMarginLeft(int32_t Value) {
  Value = std::min(Value, Width() - FCovMargRight - 20);
  if (!Changed(FCovMargLeft, Value)) return;
  SetScaleDims();
  Paint();
}
void TScaleGauge::SetMarginRight(int32_t Value) {
  Value = std::min(Value, Width() - FCovMargLeft - 20);
  if (!Changed(FCovMargRight, Value)) return;
  SetScaleDims();
  Paint();
}
void TScaleGauge::SetMarginTop(int32_t Value) {
  Value = std::min(Value, Height() - FCovMargBottom - 20);
  if (!Changed(FCovMargTop, Value)) return;
  SetScaleDims();
  Paint();
}
void TScaleGauge::SetMarginBottom(int32_t Value) {
  Value = std::min(Value, Height() - FCovMargTop - 20);
  if (!Changed(FCovMargBottom, Value)) return;
  SetScaleDims();
  Paint();
}

void TScaleGauge::SetGaugeOrientation(TGaugeOrientation Value) {
  if (!Changed(FGaugeOrient, Value)) return;
  // The helper takes the geometry of the new direction from fresh margins.
  FScale->SetMarginTop(0);
  FScale->SetMarginBottom(0);
  FScale->SetMarginLeft(0);
  FScale->SetMarginRight(0);
  SetScaleDims();
  Paint();
}

// ---- painting ----------------------------------------------------------------------------

namespace {

// LineTo leaves out its end point, so the line covers rows y0 to y1 - 1. Callers pass one past the
// last pixel they want.
void VLine(TCanvas& c, int32_t x, int32_t y0, int32_t y1) {
  c.MoveTo(x, y0);
  c.LineTo(x, y1);
}

void HLine(TCanvas& c, int32_t y, int32_t x0, int32_t x1) {
  c.MoveTo(x0, y);
  c.LineTo(x1, y);
}

}  // namespace

// The values in both lists follow the field order of TPaintColors. The disabled look uses one
// colour for both background ends, so a gradient turns into a flat area.
TScaleGauge::TPaintColors TScaleGauge::PaintColors() const {
  constexpr TColor kDisabledBg = 0xE9E9EE, kDisabled = 0x808080;
  if (!FEnabled) return {kDisabledBg, kDisabledBg, kDisabled, kDisabled, kDisabled, clGray, clGray};
  return {FColorSclBG1, FColorSclBG2, FColorScale, FColorIndex1, FColorIndex2, Font().Color(), FCaptColor};
}

// Moves a floating dial so that the value falls in its middle, where PaintIndex puts the index.
// Paint must call it before PaintScale and PaintIndex, which both use the helper's range.
void TScaleGauge::CenterScaleOnValue() {
  if (FScaleFixed) return;
  if (FLogarithmic) {
    // Dividing and multiplying by the root keeps the ratio Max / Min: for 1..100, q is 10, so a
    // value of 20 gives 2..200.
    const double q = std::sqrt(FGaugeMax / FGaugeMin);
    FScale->SetRange(FGaugeValue / q, FGaugeValue * q);
  } else {
    // Half the width of the range goes to each side: for -10..10, h is 10, so a value of 4 gives
    // -6..14. The absolute value keeps the dial ascending when Min exceeds Max.
    const double h = std::fabs(FGaugeMax - FGaugeMin) / 2;
    FScale->SetRange(FGaugeValue - h, FGaugeValue + h);
  }
}

// Gradients run between the margins, but their lines cross the whole control; PaintCoverAndCaption
// later paints over the parts in the margins.
void TScaleGauge::PaintBackground(TCanvas& c, TColor Bg1, TColor Bg2) const {
  const int32_t W = Width(), H = Height(), ML = FCovMargLeft, MR = FCovMargRight, MT = FCovMargTop, MB = FCovMargBottom;
  // A run without length draws its single line in the first colour.
  auto blend = [&](int32_t i, int32_t n) { return n > 0 ? InterpolateColor(Bg1, Bg2, double(i) / n) : Bg1; };
  switch (FGaugeBG) {
    case gbPlain:
      c.Pen().SetColor(Bg1);
      c.Brush().SetColor(Bg1);
      c.Rectangle(0, 0, W, H);
      break;
    case gbVertGrad: {
      const int32_t n = W - ML - MR;
      for (int32_t i = 0; i <= n; ++i) {
        c.Pen().SetColor(blend(i, n));
        VLine(c, ML + i, 0, H);
      }
      break;
    }
    case gbHorizGrad: {
      const int32_t n = H - MT - MB;
      for (int32_t i = 0; i <= n; ++i) {
        c.Pen().SetColor(blend(i, n));
        HLine(c, MT + i, 0, W);
      }
      break;
    }
    case gbVertMidBand: {
      const int32_t n = W - ML - MR, m = n / 2;
      // Two lines per step move from the edges to the middle, and 2 * i lets the blend reach the
      // second colour there: for n = 270, i ends at 135 and the fraction is 1. The test of n is
      // needed because -1 / 2 is 0, which would still draw one step.
      for (int32_t i = 0; i <= m && n >= 0; ++i) {
        c.Pen().SetColor(blend(2 * i, n));
        VLine(c, ML + i, 0, H);
        VLine(c, W - MR - i, 0, H);
      }
      break;
    }
    case gbHorizMidBand: {
      const int32_t n = H - MT - MB, m = n / 2;
      for (int32_t i = 0; i <= m && n >= 0; ++i) {
        c.Pen().SetColor(blend(2 * i, n));
        HLine(c, MT + i, 0, W);
        HLine(c, H - MB - i, 0, W);
      }
      break;
    }
  }
}

// The label colour goes into a copy of the font, so the control's own font stays as it is. The
// helper's painting is suppressed, hence the explicit ForcePaint once font and colour are set.
void TScaleGauge::PaintScale(TColor Labels, TColor Axis) {
  TFont font;
  font.Assign(&Font());
  font.SetColor(Labels);
  FScale->SetFont(font);
  FScale->SetColorScale(Axis);
  FScale->ForcePaint();
}

void TScaleGauge::PaintIndex(TCanvas& c, TColor C1, TColor C2) const {
  const int32_t W = Width(), H = Height(), ML = FCovMargLeft, MR = FCovMargRight, MT = FCovMargTop, MB = FCovMargBottom;
  const bool horizontal = FGaugeOrient == goHorizontal;
  // A fixed dial asks the helper for the value's pixel. A floating one takes the middle between
  // the margins: for width 300 and margins 20 and 10, that is 270 / 2 + 20 = 155.
  const int32_t p = FScaleFixed  ? FScale->ConvertToPixelCoords(FGaugeValue)
                    : horizontal ? (W - ML - MR) / 2 + ML
                                 : (H - MT - MB) / 2 + MT;
  // The first row or column of the 10-pixel index strip: with height 75 and bottom margin 20, b is
  // 45 and the strip covers rows 45 to 54.
  const int32_t b = H - MB - 10, r = W - MR - 10;
  auto thread = [&](TColor col) {
    c.Pen().SetColor(col);
    horizontal ? VLine(c, p, 0, H) : HLine(c, p, 0, W);
  };
  // Triangle row i (1..10) spans p - i/2 .. p + i/2 across the gauge.
  auto triangle = [&](TColor col, bool opposite) {
    c.Pen().SetColor(col);
    for (int32_t i = 1; i <= 10; ++i) {
      // Both triangles point into the dial. With b = 45 the normal one has its tip at row 45 and
      // its base at row 54; with MT = 10 the opposite one has its tip at row 19 and its base at
      // row 10.
      const int32_t at = horizontal ? (opposite ? MT + 10 - i : b + i - 1) : (opposite ? ML + 10 - i : r + i - 1);
      if (horizontal)
        HLine(c, at, p - i / 2, p + i / 2 + 1);
      else
        VLine(c, at, p - i / 2, p + i / 2 + 1);
    }
  };
  switch (FGaugeIdxMode) {
    case gimThread:
      thread(C1);
      break;
    case gimTriangle:
      triangle(C1, false);
      break;
    case gimThreadTriangle:
      thread(C1);
      triangle(C2, false);
      break;
    case gimThreadTwoTriangles:
      thread(C1);
      triangle(C2, false);
      triangle(C2, true);
      break;
    case gimBand:
      if (horizontal) {
        const int32_t span = W - MR - ML;
        for (int32_t x = ML; x <= p && p >= ML; ++x) {
          // The colour depends on the position between the margins, not on the value, so a growing
          // band uncovers more of a fixed gradient. The test of span avoids a division by zero.
          c.Pen().SetColor(InterpolateColor(C1, C2, span > 0 ? double(x - ML) / span : 0));
          VLine(c, x, b, b + 7);
        }
      } else {
        const int32_t y0 = H - MB;
        // Rows count downwards, so the band climbs from the bottom margin to p. Both differences
        // in the fraction are negative, giving 0 at the bottom and 1 at the top margin.
        for (int32_t y = y0; y >= p && p <= y0; --y) {
          c.Pen().SetColor(InterpolateColor(C1, C2, MT != y0 ? double(y - y0) / (MT - y0) : 0));
          HLine(c, y, r, r + 7);
        }
      }
      break;
    case gimDualColorBand: {
      const int32_t z = FScale->ConvertToPixelCoords(FGaugeZero);
      // The band joins the zero point and the value, in the second colour when the value lies
      // below zero and in the first otherwise. from is the end with the smaller value, so on an
      // ascending dial it is the left or the lower end. When both are equal, a single line in the
      // first colour remains.
      const bool below = FGaugeZero > FGaugeValue;
      c.Pen().SetColor(below ? C2 : C1);
      const int32_t from = below ? p : z, to = below ? z : p;
      if (horizontal) {
        if (from <= to)
          for (int32_t x = from; x <= to; ++x) VLine(c, x, b, b + 7);
      } else if (from >= to) {
        for (int32_t y = from; y >= to; --y) HLine(c, y, r, r + 7);
      }
      break;
    }
    case gimBar:
      c.Pen().SetColor(C1);
      if (horizontal) {
        // Three lines side by side; the middle one starts a pixel earlier and gives the bar a
        // pointed tip.
        VLine(c, p - 1, b + 2, b + 10);
        VLine(c, p, b + 1, b + 10);
        VLine(c, p + 1, b + 2, b + 10);
      } else {
        HLine(c, p - 1, r + 2, r + 10);
        HLine(c, p, r + 1, r + 10);
        HLine(c, p + 1, r + 2, r + 10);
      }
      break;
  }
}

// Must run after the background and the index, whose lines cross the margins and are cut off by
// these four rectangles. The caption comes last because it may lie on the cover, as its default
// column 10 does with a left margin of 20.
void TScaleGauge::PaintCoverAndCaption(TCanvas& c, TColor Caption) const {
  const int32_t W = Width(), H = Height();
  c.Pen().SetColor(FColorCover);
  c.Brush().SetColor(FColorCover);
  c.Brush().SetStyle(bsSolid);
  c.Rectangle(0, 0, FCovMargLeft, H);
  c.Rectangle(W - FCovMargRight, 0, W, H);
  c.Rectangle(0, 0, W, FCovMargTop);
  c.Rectangle(0, H - FCovMargBottom, W, H);

  c.Font().Assign(&Font());
  c.Font().SetSize(FCaptSize);
  c.Font().SetStyle(FCaptStyle);
  c.Font().SetColor(Caption);
  // A clear brush keeps the text from filling its background. The style stays on the canvas, so
  // Paint sets it back to solid at its next start.
  c.Brush().SetStyle(bsClear);
  c.TextOut(FCaptPosX, FCaptPosY, FCaption);
}

void TScaleGauge::PaintFrames(TCanvas& c) const {
  const int32_t W = Width(), H = Height();
  // The inner frame lies on the outermost pixels that the cover leaves free: with width 300 and
  // right margin 10 the cover starts at column 290 and the frame at 289.
  DrawFrame(c, FInnerFrameSt, FCovMargLeft, FCovMargTop, W - FCovMargRight - 1, H - FCovMargBottom - 1, FColWhiteLine,
            0xC0C0C0, FColGrayLine, FColBlackLine, FColBlackLine);
  DrawFrame(c, FOuterFrameSt, 0, 0, W - 1, H - 1, FColWhiteLine, 0xC0C0C0, FColGrayLine, FColBlackLine,
            FColBlackLine);
}

// The background, the scale (drawn by the helper onto this bitmap), the
// index, the cover with the caption, then the frames.
void TScaleGauge::Paint() {
  TCustomControl::Paint();
  // A hidden gauge keeps its last image, except in the designer, where it is drawn all the same.
  if (!Visible() && !ComponentState().Contains(csDesigning)) return;
  const TPaintColors col = PaintColors();
  FGrafBmp->SetSize(Width(), Height());
  TCanvas& c = FGrafBmp->Canvas();
  c.Pen().SetStyle(psSolid);
  c.Pen().SetWidth(1);
  c.Brush().SetStyle(bsSolid);
  CenterScaleOnValue();
  PaintBackground(c, col.Bg1, col.Bg2);
  PaintScale(col.Labels, col.Axis);
  PaintIndex(c, col.Index1, col.Index2);
  PaintCoverAndCaption(c, col.Caption);
  PaintFrames(c);
  Canvas().Draw(0, 0, *FGrafBmp);
}

// ---- mouse and copying ---------------------------------------------------------------------

void TScaleGauge::WMMouseMove(TWMMouse& Message) {
  TCustomControl::WMMouseMove(Message);
  const int32_t X = Message.X, Y = Message.Y;
  const double v = FScale->ConvertPixelToScale(FGaugeOrient == goHorizontal ? X : Y);
  const TScale& s = *FScale;
  // The test uses the helper's margins, so the index strip counts as outside: at the default size,
  // columns 20 to 290 and rows 10 to 45 are inside. The event is also sent for moves outside, with
  // InGauge false.
  const bool in = s.MarginLeft() <= X && X <= s.Width() - s.MarginRight() && s.MarginTop() <= Y &&
                  Y <= Height() - s.MarginBottom();
  if (OnMouseMoveInGauge) OnMouseMoveInGauge(this, in, Message.Shift, v);
}

// Assign finds a gauge as its source here and copies directly, so the two methods do not call each
// other in a loop.
void TScaleGauge::AssignTo(TPersistent* Dest) const {
  if (auto* d = dynamic_cast<TScaleGauge*>(Dest))
    d->Assign(this);
  else
    TCustomControl::AssignTo(Dest);
}

void TScaleGauge::Assign(const TPersistent* Source) {
  const auto* s = dynamic_cast<const TScaleGauge*>(Source);
  if (!s) {
    TCustomControl::Assign(Source);
    return;
  }
  if (s == this) return;
  // The cast restricts the assignment to the settings base, leaving the helper, the bitmap and the
  // event handler alone. No setter runs, so one Paint shows all the changes; the frame line
  // colours come along with the scheme they belong to.
  static_cast<detail::TGaugeSettings&>(*this) = *s;
  Paint();
}

}  // namespace qel
