// The meter's data, layout, value rules and conversions; the painting is in
// Qel_meter_paint.cpp.
#include "qel/controls/Qel_meter.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "qel/numerics/Qel_math1.h"
#include "qel/platform/SysUtils.h"
#include "qel/platform/System.h"

namespace qel {

namespace {

// Lower bound for range ends and thresholds on a logarithmic scale, which keeps their logarithms
// finite.
constexpr double kLogFloor = 1e-100;
// Rims and the anchor stay within the platform's range of sizes, so that the
// pixel arithmetic of the painting stays within 32 bits.
constexpr int32_t kMaxExtent = 1048576;
int32_t Extent(int32_t v) { return std::clamp(v, -kMaxExtent, kMaxExtent); }

}  // namespace

// ---- TNeedleLayout ------------------------------------------------------------------

void TNeedleLayout::Changed() {
  // TMeter hooks its repaint in here; without a handler a change is just stored.
  if (OnChange) OnChange(this);
}

void TNeedleLayout::SetColorBody(TColor Value) {
  if (SetField(FColorFill, Value)) Changed();
}
void TNeedleLayout::SetColorOutline(TColor Value) {
  if (SetField(FColorLine, Value)) Changed();
}
void TNeedleLayout::SetHeadSize(int32_t Value) {
  if (SetField(FSize1, Value)) Changed();
}
void TNeedleLayout::SetThickness(int32_t Value) {
  if (SetField(FThickness, Value)) Changed();
}
void TNeedleLayout::SetPercentNeedleLength(int32_t Value) {
  // Limited before the comparison, so asking for 150 when 100 is stored changes nothing and fires
  // nothing.
  if (SetField(FPctNeedleLeng, std::clamp(Value, 0, 100))) Changed();
}
void TNeedleLayout::SetHeadAngle(int32_t Value) {
  if (SetField(FAngle1, std::clamp(Value, 0, 180))) Changed();
}
void TNeedleLayout::SetHeadMidLeng(int32_t Value) {
  if (SetField(FBackShift1, Value)) Changed();
}
void TNeedleLayout::SetShadowDx(int32_t Value) {
  if (SetField(FShadowDx, Value)) Changed();
}
void TNeedleLayout::SetShadowDy(int32_t Value) {
  if (SetField(FShadowDy, Value)) Changed();
}
void TNeedleLayout::SetShadowColor(TColor Value) {
  if (SetField(FShadowColor, Value)) Changed();
}
void TNeedleLayout::SetVisible(bool Value) {
  if (SetField(FVisible, Value)) Changed();
}

void TNeedleLayout::Assign(const TPersistent* Source) {
  const auto* s = dynamic_cast<const TNeedleLayout*>(Source);
  if (!s) {
    // Any other source type, or a null one, is left to the base class.
    TPersistent::Assign(Source);
    return;
  }
  // The fields are copied directly instead of through the setters, so that OnChange fires once,
  // with the whole new look in place. OnChange itself stays, because it ties this layout to its
  // own meter.
  FColorFill = s->FColorFill;
  FColorLine = s->FColorLine;
  FSize1 = s->FSize1;
  FThickness = s->FThickness;
  FPctNeedleLeng = s->FPctNeedleLeng;
  FAngle1 = s->FAngle1;
  FBackShift1 = s->FBackShift1;
  FShadowDx = s->FShadowDx;
  FShadowDy = s->FShadowDy;
  FShadowColor = s->FShadowColor;
  FVisible = s->FVisible;
  Changed();
}

// ---- TMeter: construction and layout ------------------------------------------------

TMeter::TMeter(TComponent* AOwner)
    : TGraphicControl(AOwner),
      AuxBGBmp(std::make_unique<TBitmap>(10, 10)),
      AuxACBmp(std::make_unique<TBitmap>(10, 10)),
      AuxACMaskBmp(std::make_unique<TBitmap>(10, 10)),
      FFontCaption(std::make_unique<TFont>()),
      FNeedleLayout(std::make_unique<TNeedleLayout>()),
      FNeedle2Layout(std::make_unique<TNeedleLayout>()) {
  // Done before OnChange is hooked up, as is the font's Assign below, so that neither starts a
  // paint in a half-built meter.
  FNeedle2Layout->SetVisible(false);
  FNeedleLayout->OnChange = [this](TObject*) { PaintNow(); };
  FNeedle2Layout->OnChange = [this](TObject*) { PaintNow(); };
  FFontCaption->Assign(&Font());
  FFontCaption->OnChange = [this](TObject*) { PaintNow(); };
  SetBounds(Left(), Top(), 297, 209);  // computes the layout
}

TMeter::~TMeter() = default;

void TMeter::SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) {
  // The inherited call comes first because the layout is computed from the resulting Width and
  // Height.
  TGraphicControl::SetBounds(ALeft, ATop, AWidth, AHeight);
  CalcMeterLayoutParams();
}

void TMeter::CalcMeterLayoutParams() {
  // in doubles, so that no sum of sizes and rims can overflow
  const double w = Width(), h = Height(), s = FSRim, t = FTRim, b = FBRim;
  const double halfDiv = std::floor(w / 2);  // W div 2 (W >= 0)
  // The height left for the dial after the rims and 8 pixels of margin above and below. The
  // default 297 x 209 control gives 209 - 10 - 8 - 16 = 175, so the 90-degree dial has R = 175 and
  // its pivot at (148, 191).
  const double vertical = h - b - t - 16;
  double r = 0, cy = 0;
  int32_t a = 90;
  switch (FMeterLayout) {
    case mlCirc120:
      a = 120;
      // A 120-degree arc is 2 R sin 60 wide, and 1.1547 is 1 / sin 60. At the default size the
      // width allows 130.5 * 1.1547 = 150.7, which is less than 175 and therefore decides.
      r = std::min(vertical, (w / 2 - s - 8) * 1.1547);
      cy = h - b - 8;
      break;
    case mlCirc180:
      a = 180;
      r = std::min(vertical, w / 2 - s - 8);
      cy = h - b - 8;
      break;
    case mlCirc270:
    case mlCirc300:
    case mlCirc360: {
      a = FMeterLayout == mlCirc270 ? 270 : FMeterLayout == mlCirc300 ? 300 : 360;
      // Height of the open dial in radii: one above the pivot plus the cosine of half the gap
      // below it, which is 45 degrees for the 270-degree dial and 30 for the 300-degree one. At
      // the default size the 270-degree dial gets min(130, 175 / 1.7071) = 102.5.
      const double fit = FMeterLayout == mlCirc270 ? 1.7071 : FMeterLayout == mlCirc300 ? 1.866 : 2.0;
      r = std::min(halfDiv - s - 8, vertical / fit);
      cy = std::nearbyint(t + 8 + r);
      break;
    }
    default:
      // This is the 90-degree dial; only the height limits its radius.
      r = vertical;
      cy = h - b - 8;
      break;
  }
  FMeterAngle = a;
  FMeterRadius = r;
  FMeterCenterX = static_cast<int32_t>(halfDiv);
  FMeterCenterY = Round<int32_t>(cy);
}

void TMeter::PaintNow() {
  // Setters called during loading only store their values; Loaded paints once at the end.
  if (!IsLoading()) Paint();
}

// ---- conversions ----------------------------------------------------------------------

double TMeter::Fraction(double Value) const {
  long double f = 0;
  // All three numbers must be positive to have a logarithm; otherwise the linear rule applies. On
  // a logarithmic scale from 1 to 1000 the value 10 lies at 1/3.
  if (FLogarithmic && Value > 0 && FMinValue > 0 && FMaxValue > 0) {
    const long double lo = std::log(static_cast<long double>(FMinValue));
    const long double span = std::log(static_cast<long double>(FMaxValue)) - lo;
    if (span != 0) f = (std::log(static_cast<long double>(Value)) - lo) / span;
  } else {
    // long double: max - min of doubles never overflows there
    const long double span = static_cast<long double>(FMaxValue) - FMinValue;
    if (span != 0) f = (static_cast<long double>(Value) - FMinValue) / span;
  }
  // An infinite or NaN result counts as 0, so that no such number reaches the angle and pixel
  // arithmetic.
  return std::isfinite(static_cast<double>(f)) ? static_cast<double>(f) : 0;
}

double TMeter::CalcNeedleAngle(double Value) const {
  // while loading the limits may stand crossed
  const double f = Fraction(std::clamp(Value, std::min(FMinValue, FMaxValue), std::max(FMinValue, FMaxValue)));
  // The scale is centred on 180, straight up. On the 90-degree dial with range 0..1, the value 0
  // gives 135, 0.5 gives 180 and 1 gives 225.
  return 180.0 - FMeterAngle / 2.0 + FMeterAngle * std::clamp(f, 0.0, 1.0);
}

void TMeter::ConvertToPixelCoords(double Value, double pctradius, int32_t& X, int32_t& Y) const {
  // Turns the clockwise angle from straight down into a counter-clockwise one from the positive x
  // axis: 180 becomes -270, which is the same direction as 90, straight up.
  const double a = (-90.0 - CalcNeedleAngle(Value)) * std::numbers::pi / 180.0;
  const double r = pctradius * 0.01 * FMeterRadius;
  X = Round<int32_t>(FMeterCenterX + r * std::cos(a));
  // Subtracted because pixel rows count downwards. On the default dial the value 0.5 at 100
  // percent lands on (148, 191 - 175) = (148, 16).
  Y = Round<int32_t>(FMeterCenterY - r * std::sin(a));
}

bool TMeter::ConvertPixelToValue(int32_t XPos, int32_t YPos, double& MeterValue) const {
  double angle = AngleToXAxis(static_cast<double>(XPos) - FMeterCenterX, static_cast<double>(YPos) - FMeterCenterY) *
                     180.0 / std::numbers::pi -
                 90.0;
  // Taking off 90 moves the zero direction to straight down and leaves the quarter between right
  // and down negative; this brings it to 270..360, the measure CalcNeedleAngle uses.
  if (angle < 0) angle += 360;
  const double lo = 180.0 - FMeterAngle / 2.0;
  // The 90-degree dial accepts 135..225 only; the full circle accepts every direction.
  if (angle < lo || angle > 180.0 + FMeterAngle / 2.0) {
    MeterValue = 0;
    return false;
  }
  const double f = (angle - lo) / FMeterAngle;
  // The inverse of Fraction, on the same kind of scale: at a third of the way from 1 to 1000 the
  // logarithmic branch gives 10.
  if (FLogarithmic && FMinValue > 0 && FMaxValue > 0)
    MeterValue = std::exp((std::log(FMaxValue) - std::log(FMinValue)) * f + std::log(FMinValue));
  else
    MeterValue = static_cast<double>(FMinValue + (static_cast<long double>(FMaxValue) - FMinValue) * f);
  return true;
}

// ---- values, range and thresholds -----------------------------------------------------

void TMeter::SetValueOf(bool Second, double Value) {
  double& field = Second ? FValue2 : FValue;
  // NaN would pass through the clamp below and stay in the field, since every comparison with it
  // is false.
  if (std::isnan(Value)) return;
  // Stored unclamped, because the range may be loaded after the value; Loaded applies the limits.
  if (IsLoading()) {
    field = Value;
    return;
  }
  // Compares the value as given, before clamping. On a range of 0..1, setting 5 twice therefore
  // runs the limit events twice, since the field holds 1.
  if (Value == field) return;
  field = std::clamp(Value, FMinValue, FMaxValue);
  // Both needles share these two flags, so they describe the value that was set last.
  FOFL = false;
  FUFL = false;
  const TNeedleLayout& layout = Second ? *FNeedle2Layout : *FNeedleLayout;
  TAliveToken alive(this);
  if (layout.Visible()) {
    // The high limit is tested first, so a value that meets both equal thresholds counts as
    // overflow. With the default thresholds 1 is overflow, 0 underflow and 0.5 normal.
    if (field >= FHighThreshold) {
      FOFL = true;
      if (OnOverFlow) OnOverFlow(this);
    } else if (field <= FLowThreshold) {
      FUFL = true;
      if (OnUnderFlow) OnUnderFlow(this);
    } else if (OnNormalRange) {
      OnNormalRange(this);
    }
  }
  // An event handler may have deleted the meter.
  if (!alive) return;
  // A hidden second needle does not show, so its new value needs no repaint.
  if (!Second || layout.Visible()) PaintNow();
}

void TMeter::SetValue(double Value) { SetValueOf(false, Value); }
void TMeter::SetValueSec(double Value) { SetValueOf(true, Value); }

void TMeter::SetMeterMinValue(double Value) {
  if (!std::isfinite(Value) || (FLogarithmic && Value < kLogFloor)) return;
  if (IsLoading()) {
    FMinValue = Value;
    return;
  }
  if (Value == FMinValue) return;
  FMinValue = Value;
  // The range may never become empty: a minimum of 5 on 0..1 moves the maximum to 6.
  if (FMinValue >= FMaxValue) FMaxValue = FMinValue + 1;
  // Both values and both thresholds are lifted into the new range. No limit event fires for this.
  for (double* v : {&FValue, &FValue2, &FLowThreshold, &FHighThreshold}) *v = std::max(*v, FMinValue);
  PaintNow();
}

void TMeter::SetMeterMaxValue(double Value) {
  if (!std::isfinite(Value) || (FLogarithmic && Value < kLogFloor)) return;
  if (IsLoading()) {
    FMaxValue = Value;
    return;
  }
  if (Value == FMaxValue) return;
  FMaxValue = Value;
  if (FMaxValue <= FMinValue) {
    FMinValue = FMaxValue - 1;
    // One below the maximum may be zero or negative, which has no logarithm. A maximum of 0.5 on a
    // scale from 1 gives -0.5 first and then 0.05.
    if (FLogarithmic && FMinValue <= 0) FMinValue = FMaxValue / 10;
  }
  for (double* v : {&FValue, &FValue2, &FLowThreshold, &FHighThreshold}) *v = std::min(*v, FMaxValue);
  PaintNow();
}

void TMeter::SetThresholdLow(double Value) {
  if (std::isnan(Value) || (FLogarithmic && Value < kLogFloor)) return;
  if (IsLoading()) {
    FLowThreshold = Value;
    return;
  }
  if (Value == FLowThreshold) return;
  FLowThreshold = std::clamp(Value, FMinValue, FMaxValue);
  // Keeps low <= high by pushing the high threshold up; SetThresholdHigh pushes the low one down
  // in the same way.
  FHighThreshold = std::max(FHighThreshold, FLowThreshold);
  FUFL = false;
  TAliveToken alive(this);
  // Only the first needle's value is tested again. With a value of 0.2, raising the low threshold
  // to 0.3 reports underflow at once.
  if (FValue <= FLowThreshold) {
    FUFL = true;
    if (OnUnderFlow) OnUnderFlow(this);
  }
  if (alive) PaintNow();
}

void TMeter::SetThresholdHigh(double Value) {
  if (std::isnan(Value) || (FLogarithmic && Value < kLogFloor)) return;
  if (IsLoading()) {
    FHighThreshold = Value;
    return;
  }
  if (Value == FHighThreshold) return;
  FHighThreshold = std::clamp(Value, FMinValue, FMaxValue);
  FLowThreshold = std::min(FLowThreshold, FHighThreshold);
  FOFL = false;
  TAliveToken alive(this);
  // The mirror of the test in SetThresholdLow: lowering the threshold to or below the first value
  // reports overflow.
  if (FValue >= FHighThreshold) {
    FOFL = true;
    if (OnOverFlow) OnOverFlow(this);
  }
  if (alive) PaintNow();
}

void TMeter::SetLogarithmic(bool Value) {
  if (IsLoading()) {
    FLogarithmic = Value;
    return;
  }
  if (Value == FLogarithmic) return;
  // A range that does not qualify keeps the scale linear without notice. The default minimum of 0
  // does not, so a caller has to set a positive minimum before asking for the logarithmic scale.
  FLogarithmic = Value && FMinValue > kLogFloor && FMaxValue > kLogFloor;
  PaintNow();
}

void TMeter::Loaded() {
  TGraphicControl::Loaded();
  // what loading stored went by no rule: make it a state the run-time
  // setters could have left
  if (!std::isfinite(FMinValue)) FMinValue = 0;
  // Follows the check of the minimum because the replacement is derived from it.
  if (!std::isfinite(FMaxValue) || FMaxValue <= FMinValue) FMaxValue = FMinValue + 1;
  // Tested only after the range has been repaired, since the repair may have replaced either end.
  if (FLogarithmic && !(FMinValue > kLogFloor && FMaxValue > kLogFloor)) FLogarithmic = false;
  auto inRange = [this](double& v, double fallback) {
    // std::clamp needs its lower limit not to exceed the upper one, which the lines above have
    // ensured.
    v = std::isnan(v) ? fallback : std::clamp(v, FMinValue, FMaxValue);
  };
  inRange(FLowThreshold, FMinValue);
  inRange(FHighThreshold, FMaxValue);
  FHighThreshold = std::max(FHighThreshold, FLowThreshold);
  inRange(FValue, FMinValue);
  inRange(FValue2, FMinValue);
  if (!FBakGndFName.empty()) {
    // A file that cannot be read clears the name here, whereas SetBackGroundImg passes the
    // exception on to its caller.
    try {
      AuxBGBmp->LoadFromFile(FBakGndFName);
    } catch (const std::exception&) {
      FBakGndFName.clear();
    }
  }
  LoadAnchorImage();
  CalcMeterLayoutParams();
  Paint();
}

// ---- layout, scale and look -------------------------------------------------------------

void TMeter::Store(TColor& Field, TColor Value) {
  if (SetField(Field, Value)) PaintNow();
}
void TMeter::Store(bool& Field, bool Value) {
  if (SetField(Field, Value)) PaintNow();
}

void TMeter::SetMeterLayout(TMeterLayout Value) {
  FMeterLayout = Value;
  CalcMeterLayoutParams();
  PaintNow();
}

void TMeter::SetRimBottom(int32_t Value) {
  FBRim = Extent(Value);
  // The rims enter the radius and the pivot, so the layout has to be computed before the repaint
  // uses it.
  CalcMeterLayoutParams();
  PaintNow();
}
void TMeter::SetRimTop(int32_t Value) {
  FTRim = Extent(Value);
  CalcMeterLayoutParams();
  PaintNow();
}
void TMeter::SetRimSide(int32_t Value) {
  FSRim = Extent(Value);
  CalcMeterLayoutParams();
  PaintNow();
}

void TMeter::SetMeterDecPlaces(int32_t Value) {
  if (Value == FDecPlaces) return;
  FDecPlaces = std::clamp(Value, 0, 4);
  PaintNow();
}

void TMeter::SetMeterNrTicks(int32_t Value) {
  if (Value == FNrTicks) return;
  // The unclamped value was compared, so a request outside 2..21 is stored as the nearest limit
  // and repaints each time.
  FNrTicks = std::clamp(Value, 2, 21);
  PaintNow();
}

void TMeter::SetMeterShortTicks(bool Value) { Store(FShortTicks, Value); }
void TMeter::SetMeterScaleLine(bool Value) { Store(FScaleLine, Value); }

void TMeter::SetScaleVisible(bool Value) {
  FScaleVis = Value;
  PaintNow();
}

void TMeter::SetScaleBkVisible(bool Value) {
  FScaleBkVis = Value;
  PaintNow();
}

void TMeter::SetScaleBkWidth(double Value) {
  // NaN fails the comparison and so becomes 0; 150 becomes 100.
  FScaleBakWidth = Value > 0 ? std::min(Value, 100.0) : 0;
  PaintNow();
}

void TMeter::SetNeedleLayout(const TNeedleLayout& Value) {
  // Copies the settings into the meter's own layout; the caller keeps its object.
  FNeedleLayout->Assign(&Value);
  PaintNow();
}

void TMeter::SetNeedleLayoutSec(const TNeedleLayout& Value) {
  FNeedle2Layout->Assign(&Value);
  PaintNow();
}

void TMeter::SetAnchorSize(int32_t Value) {
  if (SetField(FSizeAnchor, Extent(Value))) PaintNow();
}
void TMeter::SetAnchorCovered(bool Value) { Store(FAnchorCovrd, Value); }

// The mask: white where the picture is black, black elsewhere, pixel by
// pixel whatever format the file had (so that black lets the dial through).
void TMeter::LoadAnchorImage() {
  if (FACoverFName.empty()) return;
  try {
    AuxACBmp->LoadFromFile(FACoverFName);
    AuxACMaskBmp->LoadFromFile(FACoverFName);
  } catch (const std::exception&) {
    FACoverFName.clear();
    return;
  }
  // Gives each pixel one 32-bit word, which the loop below relies on when it walks through Bits.
  AuxACMaskBmp->SetPixelFormat(pf32bit);
  // Multiplied in 64 bits, so that a large picture cannot overflow the count.
  const int64_t n = int64_t{AuxACMaskBmp->Width()} * AuxACMaskBmp->Height();
  uint32_t* p = AuxACMaskBmp->Bits();
  // The top byte is masked off because it holds no colour; a pixel counts as black when its three
  // colour bytes are zero.
  for (int64_t i = 0; i < n; ++i) p[i] = (p[i] & 0xFFFFFF) == 0 ? 0xFFFFFF : 0;
}

void TMeter::SetAnchorImage(const std::string& Value) {
  // With an empty name LoadAnchorImage returns at once and leaves both bitmaps as they were.
  FACoverFName = FileExists(Value) ? Value : std::string();
  LoadAnchorImage();
  PaintNow();
}

void TMeter::SetBackGroundImg(const std::string& Value) {
  if (FileExists(Value)) {
    AuxBGBmp->LoadFromFile(Value);  // a refused file raises and changes nothing
    FBakGndFName = Value;
  } else {
    FBakGndFName.clear();
  }
  PaintNow();
}

void TMeter::SetBkgndFillMode(TBkgFill Value) {
  FBGFillMode = Value;
  PaintNow();
}

void TMeter::SetCaption(const std::string& Value) {
  FCaption = Value;
  PaintNow();
}

// There is no repaint call here: it comes from the font's OnChange, which the constructor hooked
// up.
void TMeter::SetFontCaption(const TFont& Value) { FFontCaption->Assign(&Value); }

void TMeter::SetFrameStyle(TFrameStyle Value) {
  if (SetField(FFrameStyle, Value)) PaintNow();
}

void TMeter::SetColorScheme(TColorScheme Value) {
  if (!SetField(FColorScheme, Value)) return;
  FColGrayLine = Value == csSystem ? clBtnShadow : clGray;
  FColWhiteLine = Value == csSystem ? clBtnHighlight : clWhite;
  PaintNow();
}

void TMeter::SetColorBakG(TColor Value) { Store(FColorBakG, Value); }
void TMeter::SetColorCover(TColor Value) { Store(FColorCover, Value); }
void TMeter::SetColorScale(TColor Value) { Store(FColorScale, Value); }
void TMeter::SetColorSclBkLow(TColor Value) { Store(FColorBakGLow, Value); }
void TMeter::SetColorSclBkNorm(TColor Value) { Store(FColorBakGNorm, Value); }
void TMeter::SetColorSclBkHigh(TColor Value) { Store(FColorBakGHigh, Value); }
void TMeter::SetLimWatchHighOn(bool Value) { Store(FLimWatHighOn, Value); }
void TMeter::SetLimWatchLowOn(bool Value) { Store(FLimWatLowOn, Value); }
void TMeter::SetLimWatchActColor(TColor Value) { Store(FLimWatActCol, Value); }
void TMeter::SetLimWatchPsvColor(TColor Value) { Store(FLimWatPsvCol, Value); }

// ---- mouse ---------------------------------------------------------------------------------

void TMeter::WMMouseMove(TWMMouse& Message) {
  TAliveToken alive(this);
  TGraphicControl::WMMouseMove(Message);
  // The inherited handling may run user code that deletes the meter, so the token is tested before
  // any member is read.
  if (!alive || !OnMouseMoveInMeter) return;
  double value = 0;
  // Outside the scale's angle the event still fires, with within false and a value of 0.
  const bool within = ConvertPixelToValue(Message.X, Message.Y, value);
  OnMouseMoveInMeter(this, within, Message.Shift, value);
}

}  // namespace qel
