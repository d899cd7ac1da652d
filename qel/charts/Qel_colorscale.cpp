// The colour scale control.

#include "qel/charts/Qel_colorscale.h"

#include <algorithm>
#include <cmath>

#include "qel/charts/detail/HeldButtons.h"
#include "qel/charts/detail/Scale.h"
#include "qel/platform/System.h"

namespace qel {

namespace colorscale {
void Register() {}
}  // namespace colorscale

// Builds the control in dependency order: size, colour array and crosshair first, then the helper
// TScale that draws the axis and converts between values and pixels. SetScaleDims comes last, when
// the helper exists and can take its margins from the control.
TColorScale::TColorScale(TComponent* AOwner)
    : TCustomControl(AOwner), ColorArray(new TColorArray(nullptr)), FCrossHair(std::make_unique<TCrossHair>()),
      FGrafBmp(std::make_unique<TBitmap>()) {
  // The base's SetBounds is named explicitly because this class's own version also lays out the
  // helper scale, which has not been created yet.
  TCustomControl::SetBounds(Left(), Top(), 300, 75);
  ColorArray->OnChange = [this](TObject* s) { ColorArrayChange(s); };
  TCrossHair& c = *FCrossHair;
  c.SetPos(0, 0);
  c.SetColor(0x0000FF);
  c.SetMode(chBoth);
  c.SetLineType(psDot);
  c.SetLineWid(1);
  // The handler is hooked only after the initial settings, so they cannot trigger it while FScale
  // is still missing.
  c.OnChange = [this](TObject* s) { ColorArrayChange(s); };
  FScale = new TScale(this);
  // The helper keeps its SuppressPaint for good: give it its window first,
  // whose creation would clear it.
  FScale->SetVisible(false);
  FScale->HandleNeeded();
  FScale->SetSuppressPaint(true);
  FScale->SetVisible(true);
  FScale->SetIsHelperComponent(true);
  // The helper draws into this control's off-screen bitmap at offset 0, 0, so its pixel
  // coordinates are also those of the bitmap and the mouse.
  FScale->UseForeignCanvas(&FGrafBmp->Canvas(), 0, 0);
  FScale->SetName("ColorScale");
  FScale->SetBounds(0, 0, 300, 75);
  FScale->SetFrameStyle(fsNone);
  FScale->SetTransparent(true);
  FScale->SetScaleType(sctXT);
  FScale->SetRange(-10, 10);
  SetScaleDims();
}

TColorScale::~TColorScale() {
  // The helper goes first because it draws on the canvas of FGrafBmp, a member that is destroyed
  // before the base class could free its owned components. The null pointer makes a late
  // SetScaleDims return at once.
  delete FScale;
  FScale = nullptr;
  delete ColorArray;
}

// Lays the helper over the whole control and uses its margins to put the axis at the edge of the
// colour bar: the lower edge when horizontal, the right edge when vertical. With a height of 75
// and a bottom margin of 25, the horizontal axis gets a top margin of 50.
void TColorScale::SetScaleDims() {
  if (!FScale) return;
  const int32_t W = Width(), H = Height();
  if (FColScaleOrient == csoHorizontal) {
    FScale->SetScaleType(sctXT);
    FScale->SetBounds(0, 0, W, H);
    FScale->SetMarginTop(H - FMarginBottom);
    FScale->SetMarginLeft(FMarginLeft);
    FScale->SetMarginRight(FMarginRight);
  } else {
    FScale->SetScaleType(sctYL);
    FScale->SetBounds(0, 0, W, H);
    FScale->SetMarginLeft(W - FMarginRight);
    FScale->SetMarginTop(FMarginTop);
    FScale->SetMarginBottom(FMarginBottom);
  }
}

void TColorScale::SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) {
  // The base must store the new size first, since SetScaleDims reads Width and Height.
  TCustomControl::SetBounds(ALeft, ATop, AWidth, AHeight);
  SetScaleDims();
}

// ---- conversions -----------------------------------------------------------------------

int32_t TColorScale::ValueToPixel(double v) const { return FScale->ConvertToPixelCoords(v); }

// Maps ColorLow..ColorHigh linearly to the colour indices 1..n and holds values outside at the end
// colours. With 100 colours over -10..10, 0 gives 100 * 10 / 20 = index 50, -10 gives 0 and is
// raised to 1, and 25 gives 175 and is cut to 100. An empty span takes the middle colour. Clamping
// comes before rounding, so huge values never reach the integer conversion.
TColor TColorScale::ValueToColor(double v) const {
  const int32_t n = ColorCount();
  const double delta = FColorHigh - FColorLow;
  double a = delta != 0 ? n * (v - FColorLow) / delta : n / 2.0;
  if (!(a >= 1)) a = 1;  // NaN too
  if (a > n) a = n;
  return ColorArray->ColorElem(Round<int32_t>(a));
}

// The reverse of ValueToColor, exact only to one colour step: with 100 colours over -10..10, index
// 25 gives -10 + 0.25 * 20 = -5. The distance reported by the lookup is dropped, so the caller
// does not learn how well the colour matched.
double TColorScale::ColorToValue(TColor cl) const {
  double distance;
  const int32_t k = ColorArray->ColorToIndex(cl, distance);
  return FColorLow + static_cast<double>(k) / ColorCount() * (FColorHigh - FColorLow);
}

// Sets the axis and the colour range together, unlike the separate Low and High setters. Equal
// limits are spread by 1 on each side, so 5, 5 becomes 4..6 and the axis keeps a length.
void TColorScale::SetScaleRange(double lowval, double highval) {
  if (lowval == highval) {
    lowval -= 1;
    highval += 1;
  }
  FColSclMin = lowval;
  FScale->SetRangeLow(lowval);
  FColorLow = lowval;
  FColSclMax = highval;
  FScale->SetRangeHigh(highval);
  FColorHigh = highval;
  Paint();
}

// Copies the image as last painted; nothing is redrawn. A negative position resizes the target to
// the image and draws at 0, 0, while other positions leave the target's size alone.
void TColorScale::CopyToBitMap(TBitmap* ABitmap, int32_t PosX, int32_t PosY) const {
  if (!ABitmap) return;
  if (PosX < 0 || PosY < 0) {
    ABitmap->SetSize(FGrafBmp->Width(), FGrafBmp->Height());
    PosX = PosY = 0;
  }
  ABitmap->Canvas().Draw(PosX, PosY, *FGrafBmp);
}

// ---- properties --------------------------------------------------------------------------

namespace {
// Stores a value and tells whether it differed, so that the setters below repaint only for a real
// change.
template <class T>
bool Changed(T& Field, const T& Value) {
  if (Field == Value) return false;
  Field = Value;
  return true;
}
}  // namespace

void TColorScale::SetFrameStyle(TFrameStyle Value) {
  if (Changed(FFrameSt, Value)) Paint();
}
void TColorScale::SetCaption(const std::string& Value) {
  if (Changed(FCaption, Value)) Paint();
}
void TColorScale::SetCaptionColor(TColor Value) {
  if (Changed(FCaptColor, Value)) Paint();
}
void TColorScale::SetCaptionPosX(int32_t Value) {
  if (Changed(FCaptPosX, Value)) Paint();
}
void TColorScale::SetCaptionPosY(int32_t Value) {
  if (Changed(FCaptPosY, Value)) Paint();
}
void TColorScale::SetCaptionSize(int32_t Value) {
  if (Changed(FCaptSize, Value)) Paint();
}
void TColorScale::SetCaptionStyle(TFontStyles Value) {
  if (Changed(FCaptStyle, Value)) Paint();
}
void TColorScale::SetColorSclBkgd(TColor Value) {
  if (Changed(FColorSclBkgd, Value)) Paint();
}
void TColorScale::SetColorOfScale(TColor Value) {
  if (Changed(FColorScale, Value)) Paint();
}
void TColorScale::SetExtendColors(bool Value) {
  if (Changed(FExtendColors, Value)) Paint();
}
void TColorScale::SetFramedColorScale(bool Value) {
  if (Changed(FFramedColors, Value)) Paint();
}

// Setters keep storing values while painting is suppressed; clearing the flag paints once and
// shows them all.
void TColorScale::SetSuppressPaint(bool Value) {
  if (!Changed(FSuppressPaint, Value)) return;
  if (!Value) Paint();
}

// Only the two edge colours handed to DrawFrame depend on the scheme: system colours for csSystem,
// fixed grey and white otherwise.
void TColorScale::SetColorScheme(TColorScheme Value) {
  if (!Changed(FColorScheme, Value)) return;
  FColGrayLine = Value == csSystem ? clBtnShadow : 0x808080;
  FColWhiteLine = Value == csSystem ? clBtnHighlight : 0xFFFFFF;
  Paint();
}

void TColorScale::SetCrossHair(const TCrossHair& Value) {
  // The settings only: the crosshair keeps repainting this control.
  detail::AssignKeepingHandler(*FCrossHair, Value);
  Paint();
}

int32_t TColorScale::MinTicks() const { return FScale->MinTicks(); }

void TColorScale::SetMinTicks(int32_t Value) {
  if (Value == FScale->MinTicks()) return;
  // Held to 2..10, so a request for 50 stores 10.
  FScale->SetMinTicks(std::clamp(Value, 2, 10));
  Paint();
}

// Moves the axis only; the colour range stays. The limit is read back from the helper so that
// FColSclMin agrees with the axis even if the helper adjusts the value.
void TColorScale::SetScaleRangeLow(double Value) {
  FScale->SetRangeLow(Value);
  FColSclMin = FScale->RangeLow();
  Paint();
}

void TColorScale::SetScaleRangeHigh(double Value) {
  FScale->SetRangeHigh(Value);
  FColSclMax = FScale->RangeHigh();
  Paint();
}

// Keeps ColorLow <= ColorHigh by pushing the other limit along: setting 8 on a range of 0..5 gives
// 8..8, which ValueToColor answers with the middle colour. SetColorHigh does the same downwards.
void TColorScale::SetColorLow(double Value) {
  FColorLow = Value;
  if (Value > FColorHigh) FColorHigh = Value;
  Paint();
}

void TColorScale::SetColorHigh(double Value) {
  FColorHigh = Value;
  if (Value < FColorLow) FColorLow = Value;
  Paint();
}

void TColorScale::SetMarginTop(int32_t Value) {
  // The limit leaves the bar at least one pixel: at height 75 with a bottom margin of 25, the top
  // margin is at most 49. The other margin setters follow the same rule.
  Value = std::min(Value, Height() - FMarginBottom - 1);
  if (!Changed(FMarginTop, Value)) return;
  // In the horizontal layout the helper's top margin is derived from FMarginBottom, so this value
  // must not reach it.
  if (FColScaleOrient == csoVertical) FScale->SetMarginTop(Value);
  Paint();
}

void TColorScale::SetMarginBottom(int32_t Value) {
  Value = std::min(Value, Height() - FMarginTop - 1);
  if (!Changed(FMarginBottom, Value)) return;
  // The bar's lower edge carries the horizontal axis, so the helper needs it as a distance from
  // the top.
  if (FColScaleOrient == csoHorizontal)
    FScale->SetMarginTop(Height() - Value);
  else
    FScale->SetMarginBottom(Value);
  Paint();
}

void TColorScale::SetMarginLeft(int32_t Value) {
  Value = std::min(Value, Width() - FMarginRight - 1);
  if (!Changed(FMarginLeft, Value)) return;
  if (FColScaleOrient == csoHorizontal) FScale->SetMarginLeft(Value);
  Paint();
}

void TColorScale::SetMarginRight(int32_t Value) {
  Value = std::min(Value, Width() - FMarginLeft - 1);
  if (!Changed(FMarginRight, Value)) return;
  // As in SetScaleDims, the vertical axis stands at the bar's right edge, given to the helper as a
  // distance from the left.
  if (FColScaleOrient == csoHorizontal)
    FScale->SetMarginRight(Value);
  else
    FScale->SetMarginLeft(Width() - Value);
  Paint();
}

void TColorScale::SetColScaleOrientation(TColScaleOrientation Value) {
  if (!Changed(FColScaleOrient, Value)) return;
  // The helper takes the geometry of the new direction; its other margins
  // start from the control's own.
  FScale->SetMarginTop(0);
  FScale->SetMarginBottom(0);
  FScale->SetMarginLeft(0);
  FScale->SetMarginRight(0);
  // SetScaleDims sets only three of the four margins for either direction, leaving out the bottom
  // one when horizontal and the right one when vertical. Without the zeros above, a value from the
  // old direction would remain there.
  SetScaleDims();
  Paint();
}

// ---- painting ----------------------------------------------------------------------------

void TColorScale::Paint() {
  TCustomControl::Paint();
  // At design time the control is drawn even when hidden or suppressed.
  if (!ComponentState().Contains(csDesigning) && (!Visible() || FSuppressPaint)) return;
  const int32_t W = Width(), H = Height(), ML = FMarginLeft, MR = FMarginRight, MT = FMarginTop, MB = FMarginBottom;
  const int32_t n = ColorCount();
  // Everything is composed in the bitmap from back to front and copied to the screen in one step
  // at the end, which avoids flicker and gives CopyToBitMap its source.
  FGrafBmp->SetSize(W, H);
  TCanvas& c = FGrafBmp->Canvas();
  c.Pen().SetColor(FColorSclBkgd);
  c.Pen().SetStyle(psSolid);
  c.Pen().SetWidth(1);
  c.Brush().SetColor(FColorSclBkgd);
  c.Brush().SetStyle(bsSolid);
  c.Rectangle(0, 0, W, H);

  // The colour index of the pixel at p between the pixels of ColorLow (lo) and ColorHigh (hi).
  auto colourAt = [&](int32_t p, int32_t lo, int32_t hi, bool single) {
    // With n = 100, lo = 20 and hi = 220, pixel 120 gives index 50, and pixel 20 gives 0, raised
    // to 1. In a vertical bar both differences are negative, so the quotient still runs from 0 to
    // 1. The single case avoids a division by zero when both ends share a pixel.
    int32_t k = single ? n / 2 : Round<int32_t>(static_cast<double>(p - lo) / (hi - lo) * n);
    return std::clamp(k, 1, n);
  };
  if (FColScaleOrient == csoHorizontal) {
    const int32_t xl = ValueToPixel(FColorLow), xh = ValueToPixel(FColorHigh);
    // Only the drawn section is clamped to the bar; the colours are still computed from the
    // unclamped xl and xh. A colour range reaching beyond the bar therefore shows its proper
    // middle part instead of being squeezed.
    const int32_t a = std::min(std::max(xl, ML), W - MR - 1), d = std::min(std::max(xh, ML), W - MR - 1);
    if (d >= a)
      for (int32_t x = a; x <= d; ++x) {
        c.Pen().SetColor(ColorArray->ColorElem(colourAt(x, xl, xh, a == d || xl == xh)));
        c.MoveTo(x, MT);
        c.LineTo(x, H - MB);
      }
    // Fills the rest of the bar with the end colours, matching how ValueToColor treats values
    // outside the colour range.
    if (FExtendColors) {
      if (ML < a) {
        c.Pen().SetColor(ColorArray->ColorElem(1));
        for (int32_t x = ML; x <= a; ++x) c.MoveTo(x, MT), c.LineTo(x, H - MB);
      }
      if (d < W - MR) {
        c.Pen().SetColor(ColorArray->ColorElem(n));
        for (int32_t x = d; x <= W - MR; ++x) c.MoveTo(x, MT), c.LineTo(x, H - MB);
      }
    }
    if (FFramedColors) {
      c.Pen().SetColor(FColorScale);
      // A clear brush makes the rectangle an outline; a solid one would cover the colours.
      c.Brush().SetStyle(bsClear);
      c.Rectangle(ML, MT, W - MR, H - MB + 1);
    }
  } else {
    const int32_t yl = ValueToPixel(FColorLow), yh = ValueToPixel(FColorHigh);
    // Pixels count downwards, so the low value has the larger y and the loop runs up from a to d.
    const int32_t a = std::min(std::max(yl, MT), H - MB - 1), d = std::min(std::max(yh, MT), H - MB - 1);
    if (a >= d)
      for (int32_t y = a; y >= d; --y) {
        c.Pen().SetColor(ColorArray->ColorElem(colourAt(y, yl, yh, a == d || yl == yh)));
        c.MoveTo(ML, y);
        c.LineTo(W - MR, y);
      }
    if (FExtendColors) {
      if (a < H - MB) {
        c.Pen().SetColor(ColorArray->ColorElem(1));
        for (int32_t y = a; y <= H - MB; ++y) c.MoveTo(ML, y), c.LineTo(W - MR, y);
      }
      if (MT < d) {
        c.Pen().SetColor(ColorArray->ColorElem(n));
        for (int32_t y = MT; y <= d; ++y) c.MoveTo(ML, y), c.LineTo(W - MR, y);
      }
    }
    if (FFramedColors) {
      c.Pen().SetColor(FColorScale);
      c.Brush().SetStyle(bsClear);
      c.Rectangle(ML, MT, W - MR + 1, H - MB);
    }
  }

  FScale->SetFont(Font());
  FScale->SetColorScale(FColorScale);
  // The helper stays suppressed for good, so this call is what draws the axis, on top of the
  // colours already in the bitmap.
  FScale->ForcePaint();

  c.Font().Assign(&Font());
  c.Font().SetSize(FCaptSize);
  c.Font().SetStyle(FCaptStyle);
  c.Font().SetColor(FCaptColor);
  c.Brush().SetStyle(bsClear);
  c.TextOut(FCaptPosX, FCaptPosY, FCaption);

  // The handler draws into the bitmap, so its output is part of the copied image and lies beneath
  // the crosshair and the frame.
  if (OnDataRendered) OnDataRendered(this, c);

  const TCrossHair& ch = *FCrossHair;
  // Every mode but chOff draws the same single line across the bar, at PosX when horizontal and at
  // PosY when vertical. Its ends are drawn in by half the line width to stay within the bar.
  if (ch.Mode() != chOff) {
    c.Brush().SetStyle(bsSolid);
    c.Brush().SetColor(clWhite);
    const int32_t w = ch.LineWid();
    c.Pen().SetColor(ch.Color());
    c.Pen().SetWidth(w);
    c.Pen().SetStyle(ch.LineType());
    if (FColScaleOrient == csoHorizontal) {
      const int32_t p = ValueToPixel(ch.PosX());
      c.MoveTo(p, MT + w / 2 + 1);
      c.LineTo(p, H - MB - w / 2);
    } else {
      const int32_t p = ValueToPixel(ch.PosY());
      c.MoveTo(ML + w / 2 + 1, p);
      c.LineTo(W - MR - w / 2, p);
    }
    c.Pen().SetWidth(1);
    c.Pen().SetStyle(psSolid);
  }

  DrawFrame(c, FFrameSt, 0, 0, W - 1, H - 1, FColWhiteLine, 0xC0C0C0, FColGrayLine, FColBlackLine, FColBlackLine);
  Canvas().Draw(0, 0, *FGrafBmp);
}

// ---- mouse -------------------------------------------------------------------------------

void TColorScale::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  // The press is recorded in FHeldHere, which MouseMove and MouseUp consult to tell whether a drag
  // belongs to this control.
  detail::PressedHere(FHeldHere, Button);
  TCustomControl::MouseDown(Button, Shift, X, Y);
  if (FMouseAction != maZoomPanColors || Button != mbLeft) return;
  // MouseMove applies the whole distance from this point to the limits saved here, so successive
  // moves do not add up.
  FMouseAnchorX = X;
  FMouseAnchorY = Y;
  FAnchorSclLow = FScale->RangeLow();
  FAnchorSclHigh = FScale->RangeHigh();
  if (FColScaleOrient == csoHorizontal) {
    const int32_t L = Width() - FMarginLeft - FMarginRight;
    // The outer 42 percent at each side drags one limit, the middle pans. With a bar of 200 pixels
    // and a left margin of 20, X below 104 moves the low limit, X above 136 the high one.
    if (X < Round<int32_t>(0.42 * L) + FMarginLeft)
      FZoomPanMode = zpmColZoomLeft;
    else if (X > Round<int32_t>(0.58 * L) + FMarginLeft)
      FZoomPanMode = zpmColZoomRight;
    else
      FZoomPanMode = zpmPan;
  } else {
    const int32_t L = Height() - FMarginTop - FMarginBottom;
    // The upper part of a vertical bar moves the high limit, since values grow upwards.
    if (Y < Round<int32_t>(0.42 * L) + FMarginTop)
      FZoomPanMode = zpmColZoomRight;
    else if (Y > Round<int32_t>(0.58 * L) + FMarginTop)
      FZoomPanMode = zpmColZoomLeft;
    else
      FZoomPanMode = zpmPan;
  }
}

void TColorScale::MouseMove(TShiftState Shift, int32_t X, int32_t Y) {
  TCustomControl::MouseMove(Shift, X, Y);
  const bool horizontal = FColScaleOrient == csoHorizontal;
  const bool left = detail::HeldHere(FHeldHere, Shift).Contains(ssLeft);
  if (FMouseAction == maDragCrossH) {
    if (!left || FCrossHair->Mode() == chOff) {
      FLeftButWasDown = false;
      return;
    }
    // The first move with the button down only arms the drag; the crosshair follows from the
    // second move on.
    if (FLeftButWasDown) {
      double v = FScale->ConvertPixelToScale(horizontal ? X : Y);
      v = std::min(std::max(v, FScale->RangeLow()), FScale->RangeHigh());
      // The crosshair's handler is set aside while both coordinates change, so one Paint replaces
      // a notification for each. Both get the same value, so either orientation shows the same
      // position.
      TNotifyEvent own = std::move(FCrossHair->OnChange);
      FCrossHair->OnChange = nullptr;
      FCrossHair->SetPosX(v);
      FCrossHair->SetPosY(v);
      FCrossHair->OnChange = std::move(own);
      Paint();
      if (OnCrossHairMove) OnCrossHairMove(this);
    }
    FLeftButWasDown = true;
    return;
  }
  if (FMouseAction == maZoomPanColors && left) {
    const int32_t len = horizontal ? Width() - FMarginLeft - FMarginRight : Height() - FMarginTop - FMarginBottom;
    if (len <= 0) return;  // a bar without length has no scale of its own
    const double rl = FScale->RangeLow(), rh = FScale->RangeHigh();
    // When panning a range of 0..10 on a bar of 200 pixels, 20 pixels to the right give 20 * 10 /
    // 200 = 1 and a new range of -1..9, so the values move with the pointer. Vertically the sign
    // is turned because y grows downwards.
    const double delta = (horizontal ? X - FMouseAnchorX : FMouseAnchorY - Y) * (rh - rl) / len;
    double low = FAnchorSclLow, high = FAnchorSclHigh;
    if (FZoomPanMode == zpmPan) {
      low -= delta;
      high -= delta;
    } else if (FZoomPanMode == zpmColZoomLeft) {
      low -= delta;
    } else {
      high -= delta;
    }
    // A drag sets the colour range equal to the axis range, replacing colour limits that were set
    // separately.
    FColSclMin = FColorLow = low;
    FColSclMax = FColorHigh = high;
    FScale->SetRange(low, high);
    Paint();
  }
}

void TColorScale::MouseUp(TMouseButton Button, TShiftState, int32_t, int32_t) {
  // Must be read before ReleasedHere updates the set. OnZoomPan then fires for a left press that
  // began here, even if the mouse did not move in between.
  const bool dragged = FHeldHere.Contains(ssLeft);
  detail::ReleasedHere(FHeldHere, Button);
  if (FMouseAction == maZoomPanColors && Button == mbLeft && dragged && OnZoomPan) OnZoomPan(this);
}

void TColorScale::WMMouseMove(TWMMouse& Message) {
  TCustomControl::WMMouseMove(Message);
  const int32_t X = Message.X, Y = Message.Y;
  const double v = FScale->ConvertPixelToScale(FColScaleOrient == csoHorizontal ? X : Y);
  const bool in = FMarginLeft <= X && X <= Width() - FMarginRight && FMarginTop <= Y && Y <= Height() - FMarginBottom;
  // The event also fires outside the bar, with the flag false; positions exactly on the margins
  // count as inside.
  if (OnMouseMoveInScale) OnMouseMoveInScale(this, in, Message.Shift, v);
}

// ---- copying -----------------------------------------------------------------------------

void TColorScale::AssignTo(TPersistent* Dest) const {
  // Copying to another colour scale is handed to its Assign, so the list of copied settings exists
  // in one place.
  if (auto* d = dynamic_cast<TColorScale*>(Dest))
    d->Assign(this);
  else
    TCustomControl::AssignTo(Dest);
}

// A source of another type, or nullptr, goes to the base class; assigning the control to itself
// does nothing.
void TColorScale::Assign(const TPersistent* Source) {
  const auto* s = dynamic_cast<const TColorScale*>(Source);
  if (!s) {
    TCustomControl::Assign(Source);
    return;
  }
  if (s == this) return;
  // Copies the whole settings base in one assignment, so a field added to TColorScaleSettings is
  // copied without a change here.
  static_cast<detail::TColorScaleSettings&>(*this) = *s;
  OnDataRendered = s->OnDataRendered;
  detail::AssignKeepingHandler(*FCrossHair, *s->FCrossHair);
  OnMouseMoveInScale = s->OnMouseMoveInScale;
  OnCrossHairMove = s->OnCrossHairMove;
  OnZoomPan = s->OnZoomPan;
  FScale->Assign(s->FScale);
  // Like the crosshair, the colour array keeps its own handler; a copied one would notify the
  // source control instead of this one.
  detail::AssignKeepingHandler(*ColorArray, *s->ColorArray);
  Paint();
}

}  // namespace qel
