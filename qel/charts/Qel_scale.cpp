// The axis scale: settings, transform, painting, copying and the mouse.
#include "qel/charts/Qel_scale.h"
#include "qel/charts/detail/HeldButtons.h"
#include "qel/charts/detail/Scale.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "qel/platform/Graphics.h"

namespace qel {

namespace {

// The off-screen picture of an opaque scale is never larger than a control's
// own surface.
constexpr int32_t kMaxPicture = 8192;

bool IsHorizontal(TScaleType t) { return t == sctXB || t == sctXT; }

// The other end of a range whose ends came out equal: one unit away, or the
// nearest double above where a unit is below the resolution of the value, or
// below the largest double, which has none above.
double Separated(double v) {
  // From 2^53 on, neighbouring doubles are at least 2 apart, so v + 1 could round back to v and
  // leave the range empty. Below that limit 100 simply gives 101.
  if (std::fabs(v) < 0x1p53) return v + 1;  // v + 1 != v in every rounding mode
  const double up = std::nextafter(v, std::numeric_limits<double>::infinity());
  return std::isfinite(up) ? up : std::nextafter(v, 0.0);
}

int32_t Clamp32(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

}  // namespace

// ---- construction --------------------------------------------------------------------

TScale::TScale(TComponent* AOwner) : TCustomControl(AOwner), FDTFormat(std::make_unique<TDTLabel>()) {
  // Inside the constructor this call reaches TScale::SetBounds and not an override of a derived
  // class. AdjustScalePars therefore already runs here, before ResetComp has set range and
  // margins, and ResetComp has to compute the transform again at its end.
  SetBounds(Left(), Top(), 400, 400);
  ResetComp();
}

TScale::~TScale() = default;

// Writes the fields directly, not through the setters, and leaves painting suppressed. CreateWnd,
// or SetSuppressPaint(false), has to release it.
void TScale::ResetComp() {
  FSuppressPaint = true;
  FFrameStyle = fsLowered;
  FColorFG = clBlack;
  FColorBG = clBtnFace;
  FColBlackLine = 0x000000;
  FColGrayLine = 0x808080;
  FColWhiteLine = 0xFFFFFF;
  FColorScheme = csBWG;
  OnScaleTickDrawn = nullptr;
  OnBeforeTickLabel = nullptr;
  OnZoomPan = nullptr;
  OnBeforeScaleRendered = nullptr;
  OnAfterScaleRendered = nullptr;
  FAxLog = false;
  FTransf_k = 1;
  FTransf_d = 0;
  FRangeHigh = 100;
  FRangeLow = 0;
  FShortTicks = true;
  FTickCount = 0;
  FNumTicks = 3;
  FDecPlaces = -2;
  FDrawBaseLine = true;
  FTransparent = false;
  FLabelType = ftNum;
  FMarginTop = FMarginBottom = FMarginRight = FMarginLeft = 20;
  FIsHelper = false;
  FLblPosX = FLblPosY = 4;
  FLblAlign = taCenter;
  FLblAnchor = uaSclTopLft;
  FMouseAction = maNone;
  FMAnchorX = FMAnchorY = 0;
  FMAnchorWorldLow = FMAnchorWorldHigh = 0;
  FLButtonWasDown = false;
  FUserTicktext.clear();
  FUnitLabel.clear();
  FForeignCv = nullptr;
  FForCvPosX = FForCvPosY = 0;
  FScaleType = sctXB;
  UpdateOpaqueStyle();

  TDTLabel& f = *FDTFormat;
  // The handler is taken off while the label is set up, so that its changes do not come back
  // through Changed, and is put on again afterwards.
  f.OnChange = nullptr;
  f.SetTimeFormat(tfHHMMSS);
  f.SetDateSeparator('-');
  f.SetTimeSeparator(':');
  f.SetYearLength(ylYYYY);
  f.SetMonthName(true);
  f.SetDateForTime(dtOnePerDay);
  f.SetDateOrder(doDDMMYY);
  f.OnChange = [this](TObject* Sender) { Changed(Sender); };
  // Must stay last, because the transform depends on the range, margins, scale type and
  // logarithmic flag set above.
  AdjustScalePars();
}

void TScale::CreateWnd() {
  TCustomControl::CreateWnd();
  // The field is cleared directly and after the inherited call, so creating the window does not
  // itself trigger a paint. SetSuppressPaint(false) would paint at once.
  FSuppressPaint = false;
}

void TScale::Loaded() {
  TCustomControl::Loaded();
  // AdjustScalePars returns early while csLoading is set, so settings read during loading have not
  // reached the transform yet. It is made up for here, before the first paint.
  AdjustScalePars();
  TriggerPaint();
}

void TScale::SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) {
  TCustomControl::SetBounds(ALeft, ATop, AWidth, AHeight);
  AdjustScalePars();
  TriggerPaint();
}

// ---- repainting -------------------------------------------------------------------------

void TScale::TriggerPaint() {
  // A transparent scale draws only its lines and cannot erase the old ones, so what lies behind it
  // has to be redrawn through Invalidate. An opaque scale fills its own background and can paint
  // directly; a helper also paints directly.
  if (FTransparent && !FIsHelper)
    Invalidate();
  else
    Paint();
}

void TScale::Changed(TObject*) { TriggerPaint(); }

void TScale::ForcePaint() {
  // Lifts only the suppression: a hidden or loading scale still draws nothing. The old state is
  // put back on both ways out, since an event handler called by Paint may throw.
  const bool suppressed = FSuppressPaint;
  FSuppressPaint = false;
  try {
    Paint();
  } catch (...) {
    FSuppressPaint = suppressed;
    throw;
  }
  FSuppressPaint = suppressed;
}

void TScale::SetSuppressPaint(bool Value) {
  if (!SetField(FSuppressPaint, Value)) return;
  // Setters called while painting is suppressed change the fields and the transform but draw
  // nothing, so releasing it has to show their combined result.
  if (!Value) TriggerPaint();
}

// An opaque scale covers its whole surface, so the framework need not fill it first.
void TScale::UpdateOpaqueStyle() {
  TControlStyle s = ControlStyle();
  if (FTransparent)
    s.Exclude(csOpaque);
  else
    s.Include(csOpaque);
  SetControlStyle(s);
}

// ---- range and transform ---------------------------------------------------------------

void TScale::SetRangeLow(double Value) {
  // NaN and infinity are ignored. The two ends must differ, or the transform would divide by zero:
  // with 0..100, a new low end of 100 gives 100..101. A low end above the high end is kept and
  // makes a reversed scale.
  if (!std::isfinite(Value)) return;
  FRangeLow = Value;
  if (FRangeHigh == Value) FRangeHigh = Separated(Value);
  AdjustScalePars();
  TriggerPaint();
}

void TScale::SetRangeHigh(double Value) {
  if (!std::isfinite(Value)) return;
  FRangeHigh = Value;
  if (FRangeLow == Value) FRangeLow = Separated(Value);
  AdjustScalePars();
  TriggerPaint();
}

void TScale::SetRange(double LowVal, double HighVal) {
  // One value that is not finite rejects the pair, so the range is not changed by half.
  if (!std::isfinite(LowVal) || !std::isfinite(HighVal)) return;
  FRangeLow = LowVal;
  FRangeHigh = LowVal == HighVal ? Separated(LowVal) : HighVal;
  AdjustScalePars();
  TriggerPaint();
}

// Switching on is silently refused, leaving the flag as it was, unless both ends are at least
// 1e-100 and the labels are not date/time. While loading it is accepted unchecked, since the range
// may be set later; AdjustScalePars itself guards against ends that are not positive.
void TScale::SetLogarithmic(bool Value) {
  if (!Value)
    FAxLog = false;
  else if (ComponentState().Contains(csLoading))
    FAxLog = true;
  else if (FRangeLow >= 1e-100 && FRangeHigh >= 1e-100 && FLabelType != ftDateTime)
    FAxLog = true;
  AdjustScalePars();
  TriggerPaint();
}

// Finds k and d so that pixel = k * value + d, with the logarithm of the value on a logarithmic
// axis. Width 400, margins 20 and range 0..100 give n = 359, k = 3.59 and d = 20, so 0 lands on
// pixel 20 and 100 on 379. Call it after every change of range, margin, size, type or FAxLog. The
// early returns keep the previous factors.
void TScale::AdjustScalePars() {
  if (ComponentState().Contains(csLoading) || FRangeLow == FRangeHigh) return;
  const double L = FRangeLow, H = FRangeHigh;
  const bool horiz = IsHorizontal(FScaleType);
  const int64_t size = horiz ? Width() : Height();
  const int64_t start = horiz ? FMarginLeft : FMarginTop;
  const int64_t n = size - start - (horiz ? FMarginRight : FMarginBottom) - 1;
  // With no room between the margins, k stays 0 and d is the middle: R2M then gives the middle
  // pixel for linear values and M2R gives Center().
  double k = 0, d = static_cast<double>(size) / 2;
  if (n > 0) {
    // A vertical run starts at the top with the high end.
    const double from = horiz ? L : H, to = horiz ? H : L;
    if (FAxLog) {
      if (L <= 0 || H <= 0) return;
      k = static_cast<double>(n) / (std::log(to) - std::log(from));
      d = static_cast<double>(start) - k * std::log(from);
    } else {
      k = static_cast<double>(n) / (to - from);
      d = static_cast<double>(start) - k * from;
    }
    // A span that overflows, or one too small to resolve, leaves no room.
    if (!std::isfinite(k) || !std::isfinite(d) || k == 0) {
      k = 0;
      d = static_cast<double>(size) / 2;
    }
  }
  FTransf_k = k;
  FTransf_d = d;
}

// On a logarithmic axis, values up to 1e-100 have no usable logarithm and go to a fixed edge
// instead.
int32_t TScale::R2M(double Value) const {
  double p;
  if (!FAxLog)
    p = FTransf_k * Value + FTransf_d;
  else if (Value > 1e-100)
    p = FTransf_k * std::log(Value) + FTransf_d;
  else
    p = FRangeLow > FRangeHigh ? Width() : 0;
  // Converting a double outside the int32_t range is undefined, so the result is limited first,
  // and NaN goes to the upper limit. In the default rounding mode halves go to the even pixel:
  // 199.5 and 200.5 both give 200.
  constexpr double limit = 2147483647.0;
  if (std::isnan(p) || p >= limit) return 2147483647;
  if (p <= -limit) return -2147483647;
  return static_cast<int32_t>(std::nearbyint(p));
}

double TScale::M2R(int32_t PixelCoord) const {
  // Inverse of R2M up to the rounding to whole pixels. A zero factor means that there is no usable
  // run, and dividing by it has to be avoided.
  if (FTransf_k == 0) return Center();
  const double q = (PixelCoord - FTransf_d) / FTransf_k;
  return FAxLog ? std::exp(q) : q;
}

double TScale::TickPos(int32_t ix) const {
  // Ticks count from 1. The 0 returned outside 1..FTickCount can also be a real tick value, so
  // callers should check the index and not the result.
  if (ix < 1 || ix > FTickCount) return 0;
  return FScaleTickPos[ix - 1];
}

// ---- setters ----------------------------------------------------------------------------

void TScale::SetLabelType(TFigType Value) {
  FLabelType = Value;
  if (Value == ftDateTime && FAxLog) {
    // the transform must follow, or values would map through the logarithmic factors
    FAxLog = false;
    AdjustScalePars();
  }
  // Overwrites an earlier SetDecPlaces; a caller who wants another number with time labels must
  // set it after the label type.
  if (Value == ftTime) FDecPlaces = 4;
  TriggerPaint();
}

void TScale::SetDecPlaces(int32_t Value) {
  FDecPlaces = std::clamp(Value, -3, 12);
  AdjustScalePars();
  TriggerPaint();
}

void TScale::SetMinTicks(int32_t Value) {
  // 0 is kept as a value of its own; anything else is brought into 2..10, so 1 and negative
  // numbers become 2.
  FNumTicks = Value == 0 ? 0 : std::clamp(Value, 2, 10);
  TriggerPaint();
}

void TScale::SetMargin(int32_t& Field, int32_t Value) {
  // Negative margins become 0 but there is no upper limit. Margins that leave no room are dealt
  // with in AdjustScalePars.
  Field = std::max(Value, 0);
  AdjustScalePars();
  TriggerPaint();
}

void TScale::SetMarginTop(int32_t Value) { SetMargin(FMarginTop, Value); }
void TScale::SetMarginBottom(int32_t Value) { SetMargin(FMarginBottom, Value); }
void TScale::SetMarginLeft(int32_t Value) { SetMargin(FMarginLeft, Value); }
void TScale::SetMarginRight(int32_t Value) { SetMargin(FMarginRight, Value); }

void TScale::SetScaleType(TScaleType Value) {
  if (!SetField(FScaleType, Value)) return;
  // Changing between horizontal and vertical swaps width for height, uses the other pair of
  // margins and turns the direction of the run.
  AdjustScalePars();
  TriggerPaint();
}

void TScale::SetShortTicks(bool Value) {
  if (SetField(FShortTicks, Value)) TriggerPaint();
}
void TScale::SetColorBackGnd(TColor Value) {
  if (SetField(FColorBG, Value)) TriggerPaint();
}
void TScale::SetColorScale(TColor Value) {
  if (SetField(FColorFG, Value)) TriggerPaint();
}
void TScale::SetFrameStyle(TFrameStyle Value) {
  if (SetField(FFrameStyle, Value)) TriggerPaint();
}
void TScale::SetIsHelperComponent(bool Value) {
  if (SetField(FIsHelper, Value)) TriggerPaint();
}

void TScale::SetColorScheme(TColorScheme Value) {
  if (!SetField(FColorScheme, Value)) return;
  if (Value == csSystem) {
    FColGrayLine = clBtnShadow;
    FColWhiteLine = clBtnHighlight;
  } else {
    FColGrayLine = 0x808080;
    FColWhiteLine = 0xFFFFFF;
  }
  TriggerPaint();
}

void TScale::SetDateFormat(const TDTLabel& Value) {
  // The label's OnChange captures this scale, so the label has to keep its own handler when
  // settings are copied into it.
  if (&Value != FDTFormat.get()) detail::AssignKeepingHandler(*FDTFormat, Value);
  TriggerPaint();
}

void TScale::SetCaption(const std::string& Value) {
  FUnitLabel = Value;
  TriggerPaint();
}
void TScale::SetCaptionPosX(int32_t Value) {
  FLblPosX = Value;
  TriggerPaint();
}
void TScale::SetCaptionPosY(int32_t Value) {
  FLblPosY = Value;
  TriggerPaint();
}
void TScale::SetCaptionAlignment(TAlignment Value) {
  FLblAlign = Value;
  TriggerPaint();
}
void TScale::SetCaptionAnchor(TScaleUnitAnchor Value) {
  FLblAnchor = Value;
  TriggerPaint();
}
void TScale::SetShowBaseLine(bool Value) {
  FDrawBaseLine = Value;
  TriggerPaint();
}
void TScale::SetTransparent(bool Value) {
  FTransparent = Value;
  UpdateOpaqueStyle();
  TriggerPaint();
}
void TScale::SetUserTickText(const std::string& Value) {
  FUserTicktext = Value;
  TriggerPaint();
}
void TScale::SetScaleInscript(const std::string& Value) {
  FScaleInscript = Value;
  TriggerPaint();
}
void TScale::SetForeignCanvasPosX(int32_t Value) {
  FForCvPosX = Value;
  TriggerPaint();
}
void TScale::SetForeignCanvasPosY(int32_t Value) {
  FForCvPosY = Value;
  TriggerPaint();
}

void TScale::UseForeignCanvas(TCanvas* ForeignCv, int32_t x, int32_t y) {
  // The canvas is only referenced, not owned: it must outlive its use here or be replaced, and
  // nullptr returns to the control's own surface. Nothing is repainted by this call.
  FForeignCv = ForeignCv;
  FForCvPosX = x;
  FForCvPosY = y;
}

// ---- painting ---------------------------------------------------------------------------

void TScale::DrawTicksAndBaseLine(TCanvas& C, int32_t px, int32_t py) {
  // The base is a y coordinate for horizontal scales and an x coordinate for vertical ones. It is
  // summed in 64 bits because margins and offsets may be very large. With height 400 and a bottom
  // margin of 20, a bottom scale at offset 0 has its base at 379.
  const bool horiz = IsHorizontal(FScaleType);
  int64_t base;
  switch (FScaleType) {
    case sctXB: base = int64_t{py} + Height() - FMarginBottom - 1; break;
    case sctXT: base = int64_t{py} + FMarginTop; break;
    case sctYL: base = int64_t{px} + FMarginLeft; break;
    default: base = int64_t{px} + Width() - FMarginRight - 1; break;
  }
  // Far beyond any bitmap, and still room for ticks and labels around it.
  const int32_t b = static_cast<int32_t>(std::clamp<int64_t>(base, -1000000000, 1000000000));
  if (horiz)
    DrawXScale(C, b);
  else
    DrawYScale(C, b);
  if (!FDrawBaseLine) return;
  if (horiz) {
    C.MoveTo(FMarginLeft, b);
    C.LineTo(Clamp32(int64_t{Width()} - FMarginRight - 1), b);
  } else {
    C.MoveTo(b, FMarginTop);
    C.LineTo(b, Clamp32(int64_t{Height()} - FMarginBottom - 1));
  }
}

void TScale::Paint() {
  TCustomControl::Paint();
  const TComponentState state = ComponentState();
  // In the designer a hidden scale is still drawn, unless it is a helper.
  if (!Visible() && (!state.Contains(csDesigning) || FIsHelper)) return;
  if (state.Contains(csLoading) || FSuppressPaint) return;
  TCanvas& C = FForeignCv ? *FForeignCv : Canvas();
  const int32_t px = FForeignCv ? FForCvPosX : 0, py = FForeignCv ? FForCvPosY : 0;
  C.Font().Assign(&Font());
  if (OnBeforeScaleRendered) OnBeforeScaleRendered(this, C);
  if (FTransparent) {
    C.Pen().SetColor(FColorFG);
    DrawTicksAndBaseLine(C, px, py);
    if (OnAfterScaleRendered) OnAfterScaleRendered(this, C);
    return;
  }
  // An opaque scale is drawn whole and then shown in one step: on its own
  // surface in place, on a foreign canvas through a picture of its own.
  if (FForeignCv) {
    // The picture is created at the first need and kept for later paints. A scale larger than
    // kMaxPicture is cut off at that size.
    if (!FBmp) FBmp = std::make_unique<TBitmap>();
    FBmp->SetSize(std::min(Width(), kMaxPicture), std::min(Height(), kMaxPicture));
  }
  TCanvas& B = FForeignCv ? FBmp->Canvas() : C;
  if (&B != &C) B.Font().Assign(&Font());
  TPen& pen = B.Pen();
  pen.SetStyle(psSolid);
  pen.SetMode(pmCopy);
  pen.SetWidth(1);
  // The outline takes the background colour too, so that the filled rectangle shows no border of
  // its own.
  pen.SetColor(FColorBG);
  B.Brush().SetStyle(bsSolid);
  B.Brush().SetColor(FColorBG);
  B.Rectangle(0, 0, Width(), Height());
  pen.SetColor(FColorFG);
  // The offset is 0 here even for a foreign canvas, because the picture has its own origin; px and
  // py are applied once, when it is drawn onto C.
  DrawTicksAndBaseLine(B, 0, 0);
  if (OnAfterScaleRendered) OnAfterScaleRendered(this, B);
  // The frame comes last, so it lies over ticks and over whatever the handler drew at the edge.
  DrawFrame(B, FFrameStyle, 0, 0, Width() - 1, Height() - 1, FColWhiteLine, 0xC0C0C0, FColGrayLine, FColBlackLine,
            FColBlackLine);
  if (&B != &C) C.Draw(px, py, *FBmp);
}

// ---- copying ----------------------------------------------------------------------------

void TScale::Assign(const TPersistent* Source) {
  const auto* s = dynamic_cast<const TScale*>(Source);
  if (!s) {
    TCustomControl::Assign(Source);
    return;
  }
  if (s == this) return;
  // The cast selects the assignment of the settings base alone, so the control part is not copied.
  // Handlers and the date label follow one by one.
  static_cast<detail::TScaleSettings&>(*this) = *s;
  OnScaleTickDrawn = s->OnScaleTickDrawn;
  OnBeforeTickLabel = s->OnBeforeTickLabel;
  detail::AssignKeepingHandler(*FDTFormat, *s->FDTFormat);
  OnBeforeScaleRendered = s->OnBeforeScaleRendered;
  OnAfterScaleRendered = s->OnAfterScaleRendered;
  // The copy bypasses SetTransparent, so the control style has to be matched to the new settings
  // here.
  UpdateOpaqueStyle();
  TriggerPaint();
}

void TScale::AssignTo(TPersistent* Dest) const {
  if (auto* d = dynamic_cast<TScale*>(Dest)) {
    d->Assign(this);
    return;
  }
  TCustomControl::AssignTo(Dest);
}

// ---- mouse ------------------------------------------------------------------------------

void TScale::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  // Noted before the inherited call. MouseMove consults this record together with Shift, not Shift
  // alone.
  detail::PressedHere(FHeldHere, Button);
  TCustomControl::MouseDown(Button, Shift, X, Y);
}

void TScale::MouseMove(TShiftState Shift, int32_t X, int32_t Y) {
  TCustomControl::MouseMove(Shift, X, Y);
  const int64_t w = Width(), h = Height();
  // Along the scale the pointer must be strictly between the margins; across it, anywhere within
  // the control. Moves outside are skipped but do not end the drag, which goes on with the same
  // anchor when the pointer returns.
  const bool inside = IsHorizontal(FScaleType)
                          ? FMarginLeft < X && X < w - FMarginRight && 0 < Y && Y < h
                          : 0 < X && X < w && FMarginTop < Y && Y < h - FMarginBottom;
  if (!detail::HeldHere(FHeldHere, Shift).Contains(ssLeft) || !inside) return;
  // The first move with the button held only records position and range. Later moves compute from
  // this anchor and not from the previous step, so rounding errors do not add up.
  if (!FLButtonWasDown) {
    FMAnchorX = X;
    FMAnchorY = Y;
    FMAnchorWorldLow = FRangeLow;
    FMAnchorWorldHigh = FRangeHigh;
  } else {
    double lo = 0, hi = 0;
    if (Rescale(X, Y, FMAnchorX, FMAnchorY, Width(), Height(), FMarginLeft, FMarginRight, FMarginTop,
                FMarginBottom, FMAnchorWorldLow, FMAnchorWorldHigh, FMouseAction, FScaleType, FAxLog, FRangeLow,
                FRangeHigh, lo, hi)) {
      // Holds back the paint in SetRange; restoring the old state then paints once, or not at all
      // if painting was suppressed before. OnZoomPan runs after that and sees the new range.
      const bool suppressed = FSuppressPaint;
      SetSuppressPaint(true);
      SetRange(lo, hi);
      SetSuppressPaint(suppressed);
      if (OnZoomPan) OnZoomPan(this);
    }
  }
  FLButtonWasDown = true;
}

void TScale::MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  detail::ReleasedHere(FHeldHere, Button);
  // The release of any button clears the flag, so a left drag still in progress takes a new anchor
  // at its next move.
  FLButtonWasDown = false;
  TCustomControl::MouseUp(Button, Shift, X, Y);
}

void TScale::DblClick() {
  // Only pan and zoom change places; other mouse modes stay as they are.
  if (FMouseAction == maPan)
    FMouseAction = maZoom;
  else if (FMouseAction == maZoom)
    FMouseAction = maPan;
  TCustomControl::DblClick();
}

bool Rescale(int32_t X, int32_t Y, int32_t AnchorX, int32_t AnchorY, int32_t Width, int32_t Height,
             int32_t MarginLeft, int32_t MarginRight, int32_t MarginTop, int32_t MarginBottom, double AnchorLow,
             double AnchorHigh, TMouseActMode MouseAction, TScaleType ScaleType, bool Logarithmic, double RangeLow,
             double RangeHigh, double& NewLow, double& NewHigh) {
  // The new range is derived from the range at the anchor; the current range only sets the speed
  // of panning. Whenever false is returned, NewLow and NewHigh are untouched.
  if (MouseAction != maPan && MouseAction != maZoom && MouseAction != maZoomDrag) return false;
  if (ScaleType > sctYR) return true;
  const bool horiz = IsHorizontal(ScaleType);
  // All in floating point: the integers may be anything.
  const double x = X, y = Y, ax = AnchorX, ay = AnchorY, w = Width, h = Height;
  const double ml = MarginLeft, mr = MarginRight, mt = MarginTop, mb = MarginBottom;
  const double AL = AnchorLow, AH = AnchorHigh, RL = RangeLow, RH = RangeHigh;
  const double len = horiz ? w - ml - mr : h - mt - mb;
  if (Logarithmic && !(AL > 0 && AH > 0 && RL > 0 && RH > 0)) return false;
  // The geometric mean is the middle of a logarithmic range: 10 for 1..100. Taking the roots first
  // keeps the product of two huge or tiny ends from overflowing or vanishing.
  const double c = Logarithmic ? std::sqrt(AH) * std::sqrt(AL) : 0;
  double lo = 0, hi = 0;
  switch (MouseAction) {
    case maPan: {
      if (len <= 0) return false;
      // Pixel y grows downwards, hence the opposite sign for vertical scales. On 0..100 with len
      // 360, dragging 36 pixels to the left gives delta 10 and the range 10..110. On a logarithmic
      // 1..100, 180 pixels multiply both ends by 10.
      const double move = horiz ? (ax - x) : (y - ay);  // toward higher values
      if (Logarithmic) {
        const double f = std::exp(std::log(RH / RL) * move / len);
        lo = AL * f;
        hi = AH * f;
      } else {
        const double delta = move * (RH - RL) / len;
        lo = AL + delta;
        hi = AH + delta;
      }
      break;
    }
    case maZoomDrag: {
      // z is 1 at the anchor, and both ends move about the middle. Dragging left by a quarter of
      // the width gives z = 1.25 and turns 0..100 into -12.5..112.5. A size of zero yields NaN and
      // is refused.
      const double z = horiz ? (w > 0 ? (ax - x) / w + 1 : NAN) : (h > 0 ? (y - ay) / h + 1 : NAN);
      if (std::isnan(z)) return false;
      if (Logarithmic) {
        const double e = std::exp(std::log(AH / c) * z);
        lo = c / e;
        hi = c * e;
      } else {
        const double m = (AL + AH) / 2, half = (AH - AL) * z / 2;
        lo = m - half;
        hi = m + half;
      }
      break;
    }
    // The half in which the drag began decides which end moves; the other end stays fixed.
    default: {  // maZoom
      if (len <= 0) return false;
      // The half of the high end includes the middle.
      const bool lowHalf = horiz ? ax < len / 2 + ml : ay > len / 2 + mt;
      if (Logarithmic) {
        // z is 1 at the anchor and grows as the pointer moves towards the fixed end. On 1..100,
        // grabbing the low half and moving half of len that way gives z = 1.5, e of about 31.6 and
        // a low end of about 0.316.
        const double z = lowHalf ? (horiz ? (x - ax) : (ay - y)) / len + 1 : (horiz ? (ax - x) : (y - ay)) / len + 1;
        const double e = std::exp(std::log(AH / c) * z);
        lo = lowHalf ? c / e : AL;
        hi = lowHalf ? AH : c * e;
      } else {
        double num, den;
        if (lowHalf) {
          num = horiz ? w - x - mr : y - mt;
          den = horiz ? w - ax - mr : ay - mt;
        } else {
          // q compares the distances of pointer and anchor from the fixed end, so the grabbed
          // value stays under the pointer. With left margin 20 and range 0..100, dragging from 320
          // to 170 gives 150 / 300 = 0.5 and a high end of 200.
          num = horiz ? x - ml : h - y - mb;
          den = horiz ? ax - ml : h - ay - mb;
        }
        // A pointer or an anchor exactly on the fixed end allows no finite ratio, so the range is
        // left alone.
        if (den == 0 || num == 0) return false;
        const double q = num / den;
        lo = lowHalf ? AH - (AH - AL) / q : AL;
        hi = lowHalf ? AH : AL + (AH - AL) / q;
      }
      break;
    }
  }
  // Extreme ranges can overflow above; they are refused here, before the results are written.
  if (!std::isfinite(lo) || !std::isfinite(hi)) return false;
  NewLow = lo;
  NewHigh = hi;
  return true;
}

}  // namespace qel
