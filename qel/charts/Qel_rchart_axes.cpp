// The chart's axis settings and joint layers.

#include <algorithm>
#include <cmath>
#include <string>

#include "qel/charts/Qel_rchart.h"
#include "qel/charts/detail/Scale.h"

namespace qel {

namespace {

// Lowest value an end of a logarithmic range may be set to, and the bound that SetMinRange
// requires its value to exceed.
constexpr double kLogFloor = 1e-100;

}  // namespace

// ---- TScaleProps ---------------------------------------------------------------------

TScaleProps::TScaleProps() { ResetComp(); }

TScaleProps::~TScaleProps() = default;

// Writes the fields directly, so no Changed fires while the object is half reset. FHost is left
// alone: an axis tied to a chart stays tied to it.
void TScaleProps::ResetComp() {
  FCaption.clear();
  FCaptionPosX = FCaptionPosY = 0;
  FCaptAlign = taCenter;
  FCaptAnchor = uaSclTopLft;
  FColorScale = 0;
  OnChange = nullptr;
  if (!FDTFormat) FDTFormat = std::make_unique<TDTLabel>();
  TDTLabel& f = *FDTFormat;
  f.OnChange = nullptr;
  f.SetTimeFormat(tfHHMMSS);
  f.SetDateSeparator('-');
  f.SetTimeSeparator(':');
  f.SetYearLength(ylYYYY);
  f.SetMonthName(true);
  f.SetDateForTime(dtOnePerDay);
  f.SetDateOrder(doDDMMYY);
  FDecPlaces = -2;
  FLogAx = false;
  FLabelType = ftNum;
  if (!FFont) FFont = std::make_unique<TFont>();
  // The handler captures this object, so an edit made through Font() counts as a change of the
  // axis. The capture holds because the class cannot be copied.
  FFont->OnChange = [this](TObject*) { Changed(); };
  FMinTicks = 3;
  FNotYetLoaded = true;
  FRangeLow = 0;
  FRangeHigh = 1;
  FShortTicks = true;
  FScaleInscript.clear();
  FScaleType = sctXT;
  FScalePosX = FScalePosY = 0;
  FMinRngDiff = 1e-10;
  FMouseAction = maNone;
  FUserTickText.clear();
  FVisible = false;
}

void TScaleProps::Changed() {
  if (OnChange) OnChange(this);
}

void TScaleProps::Assign(const TPersistent* Source) {
  const auto* src = dynamic_cast<const TScaleProps*>(Source);
  if (!src) {
    TPersistent::Assign(Source);
    return;
  }
  if (src == this) return;
  // Copies only the TAxisSettings base, in one step and past the setters, so no clamping, range
  // rule or event interferes. FMouseAction and FHost lie outside that base and keep their values.
  static_cast<detail::TAxisSettings&>(*this) = *src;
  OnChange = src->OnChange;
  detail::AssignKeepingHandler(*FDTFormat, *src->FDTFormat);
  {
    // The handler is taken off during the copy so that Assign raises no Changed, then put back so
    // that the font still reports to this axis.
    TNotifyEvent own = FFont->OnChange;
    FFont->OnChange = nullptr;
    FFont->Assign(src->FFont.get());
    FFont->OnChange = std::move(own);
  }
}

// The destination's Assign does the copying. Its cast of this object succeeds, so the two methods
// do not call each other in circles.
void TScaleProps::AssignTo(TPersistent* Dest) const {
  if (auto* d = dynamic_cast<TScaleProps*>(Dest))
    d->Assign(this);
  else
    TPersistent::AssignTo(Dest);
}

// Like the plain setters below, this fires even when the value is unchanged, so a handler that
// sets the property again would re-enter itself.
void TScaleProps::SetCaption(const std::string& Value) {
  FCaption = Value;
  Changed();
}
void TScaleProps::SetCaptionPosX(int32_t Value) {
  FCaptionPosX = Value;
  Changed();
}
void TScaleProps::SetCaptionPosY(int32_t Value) {
  FCaptionPosY = Value;
  Changed();
}
void TScaleProps::SetCaptionAlignment(TAlignment Value) {
  FCaptAlign = Value;
  Changed();
}
void TScaleProps::SetCaptionAnchor(TScaleUnitAnchor Value) {
  FCaptAnchor = Value;
  Changed();
}
void TScaleProps::SetColorScale(TColor Value) {
  FColorScale = Value;
  Changed();
}
void TScaleProps::SetDateFormat(const TDTLabel& Value) {
  detail::AssignKeepingHandler(*FDTFormat, Value);
  Changed();
}
void TScaleProps::SetDecPlaces(int32_t Value) {
  // For example, 15 is stored as 12 and -7 as -3.
  FDecPlaces = std::clamp(Value, -3, 12);
  Changed();
}

bool TScaleProps::NotYetLoaded() const {
  // With a host, both the own flag and the host's csLoading must be set; without one, the flag
  // alone decides.
  return FHost ? FNotYetLoaded && FHost->ComponentState().Contains(csLoading) : FNotYetLoaded;
}

// A refused True leaves FLogAx as it was. The default range 0..1 is refused after loading, since 0
// lies below the floor.
void TScaleProps::SetLogarithmic(bool Value) {
  if (!Value)
    FLogAx = false;
  else if (NotYetLoaded() || (FRangeLow >= kLogFloor && FRangeHigh >= kLogFloor && FLabelType != ftDateTime))
    FLogAx = true;
  Changed();
}

void TScaleProps::SetLabelType(TFigType Value) {
  FLabelType = Value;
  // Choosing another label type later does not bring the logarithmic setting back.
  if (Value == ftDateTime) FLogAx = false;
  if (Value == ftTime) FDecPlaces = 4;
  Changed();
}

void TScaleProps::SetFont(const TFont& Value) {
  if (&Value != FFont.get()) FFont->Assign(&Value);  // fires Changed through the font
}

void TScaleProps::SetMinTicks(int32_t Value) {
  FMinTicks = Value;
  Changed();
}

void TScaleProps::SetRangeLow(double Value) {
  // A NaN takes the storing branch.
  if (std::fabs(Value - FRangeHigh) < FMinRngDiff) {
    // With a high end of 1 and a minimum of 0.5, a Value of 0.8 gives 0.8..1.3. A Value of 1.2
    // gives 1.2..1.7, so this branch always leaves the high end above the low one.
    FRangeLow = Value;
    FRangeHigh = Value + FMinRngDiff;
  } else if (!(FLogAx && Value < kLogFloor)) {
    FRangeLow = Value;
  }
  Changed();
}

void TScaleProps::SetRangeHigh(double Value) {
  if (std::fabs(Value - FRangeLow) < FMinRngDiff) {
    // Mirror of SetRangeLow: with a low end of 0 and a minimum of 0.5, a Value of 0.2 gives
    // -0.3..0.2.
    FRangeHigh = Value;
    FRangeLow = Value - FMinRngDiff;
  } else if (!(FLogAx && Value < kLogFloor)) {
    FRangeHigh = Value;
  }
  Changed();
}

void TScaleProps::SetShortTicks(bool Value) {
  FShortTicks = Value;
  Changed();
}
void TScaleProps::SetScaleInscript(const std::string& Value) {
  FScaleInscript = Value;
  Changed();
}
void TScaleProps::SetScaleType(TScaleType Value) {
  FScaleType = Value;
  Changed();
}

int32_t TScaleProps::ScalePos() const {
  // Both offsets are stored separately, so a change between horizontal and vertical ScaleType
  // switches which one is read and keeps the other.
  return FScaleType == sctXB || FScaleType == sctXT ? FScalePosY : FScalePosX;
}

void TScaleProps::SetScalePos(int32_t Value) {
  if (FScaleType == sctXB || FScaleType == sctXT)
    FScalePosY = Value;
  else
    FScalePosX = Value;
  Changed();
}

void TScaleProps::SetMinRange(double Value) {
  // Written as a negated comparison so that NaN is rejected too.
  if (!(Value > kLogFloor)) return;
  FMinRngDiff = Value;
  if (std::fabs(FRangeHigh - FRangeLow) < Value) {
    // The centre must be taken before either end is overwritten. A range 2..3 with a minimum of 4
    // becomes 0.5..4.5; a reversed 3..2 gives the same, now in ascending order.
    const double c = Center();
    FRangeLow = c - Value / 2;
    FRangeHigh = c + Value / 2;
    Changed();
  }
}

void TScaleProps::SetUserTickText(const std::string& Value) {
  FUserTickText = Value;
  Changed();
}
void TScaleProps::SetVisible(bool Value) {
  FVisible = Value;
  Changed();
}

// The base constructor can only reach its own ResetComp, because virtual calls do not go to a
// class not yet constructed. This second call sets the location as well.
TScalePropsHoriz::TScalePropsHoriz() { ResetComp(); }

void TScalePropsHoriz::ResetComp() {
  FScaleLoc = slBottom;
  TScaleProps::ResetComp();
}

void TScalePropsHoriz::SetScaleLoc(TScaleLocationHoriz Value) {
  FScaleLoc = Value;
  // Changed fires once, from SetScaleType.
  SetScaleType(Value == slTop ? sctXB : sctXT);
}

TScalePropsVert::TScalePropsVert() { ResetComp(); }

void TScalePropsVert::ResetComp() {
  FScaleLoc = slLeft;
  TScaleProps::ResetComp();
}

void TScalePropsVert::SetScaleLoc(TScaleLocationVert Value) {
  // Stored before SetScaleType fires, so a handler sees the location and the type agree.
  FScaleLoc = Value;
  SetScaleType(Value == slLeft ? sctYR : sctYL);
}

// ---- TJointLayers --------------------------------------------------------------------

TJointLayers::TJointLayers(TCustomRChart* AOwner) : FOwner(AOwner) { ResetComp(); }

void TJointLayers::ResetComp() {
  // Entry i holds the master of layer i + 1; a layer that names itself is not joined.
  FMasterLayerX = {1, 2};
  FMasterLayerY = {1, 2};
}

int32_t TJointLayers::MasterX(int32_t Layer) const {
  return Layer == 1 || Layer == 2 ? FMasterLayerX[static_cast<size_t>(Layer - 1)] : Layer;
}

int32_t TJointLayers::MasterY(int32_t Layer) const {
  return Layer == 1 || Layer == 2 ? FMasterLayerY[static_cast<size_t>(Layer - 1)] : Layer;
}

void TJointLayers::SetControlledLayerX(int32_t Index, int32_t Value) { SetControlled(true, Index, Value); }
void TJointLayers::SetControlledLayerY(int32_t Index, int32_t Value) { SetControlled(false, Index, Value); }

// Every check comes before the first write, so a throw leaves the tables unchanged. Value is
// tested first: a bad Value throws even when Index would be ignored.
void TJointLayers::SetControlled(bool X, int32_t Index, int32_t Value) {
  if (Value < 1 || Value > 2)
    throw EQELRChartError("Destination layer " + std::to_string(Value) + " is out of range");
  if (Index < 1 || Index > 2) return;
  auto& table = X ? FMasterLayerX : FMasterLayerY;
  if (Value == Index) {
    table[static_cast<size_t>(Index - 1)] = Value;
    return;
  }
  // The master must control itself. After layer 1 is joined to 2 the table is {2, 2}, so joining 2
  // to 1 throws until layer 1 is set back to itself.
  if (table[static_cast<size_t>(Value - 1)] != Value)
    throw EQELRChartError("Destination layer " + std::to_string(Value) + " is already joined");
  table[static_cast<size_t>(Index - 1)] = Value;
  if (FOwner) {
    // Only the joined axis takes the master's ends; the other axis gets the layer's own ends
    // again. Joining X of layer 1 to 2 reads X from layer 2 and Y from layer 1.
    const TScaleProps& mx = FOwner->ScalePropsX(X ? Value : Index);
    const TScaleProps& my = FOwner->ScalePropsY(X ? Index : Value);
    FOwner->ForceRngIntern(Index, mx.RangeLow(), my.RangeLow(), mx.RangeHigh(), my.RangeHigh(), false, false);
  }
  Changed();
}

void TJointLayers::Changed() {
  if (OnChange) OnChange(this);
}

// Copies the owner too, so later joins act on the source's chart. No ranges are moved and no event
// fires.
void TJointLayers::Assign(const TPersistent* Source) {
  if (const auto* src = dynamic_cast<const TJointLayers*>(Source)) {
    FMasterLayerX = src->FMasterLayerX;
    FMasterLayerY = src->FMasterLayerY;
    OnChange = src->OnChange;
    FOwner = src->FOwner;
    return;
  }
  TPersistent::Assign(Source);
}

void TJointLayers::AssignTo(TPersistent* Dest) const {
  if (auto* d = dynamic_cast<TJointLayers*>(Dest))
    d->Assign(this);
  else
    TPersistent::AssignTo(Dest);
}

}  // namespace qel
