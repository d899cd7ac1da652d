// The numeric input control: value and text, settings, keys, caret timer and
// mouse.  Its painting is in Qel_numio2_paint.cpp.
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "qel/controls/Qel_numio.h"
#include "qel/controls/detail/NumText.h"
#include "qel/core/Qel_stringl.h"
#include "qel/core/Qel_univconst.h"
#include "qel/numerics/Qel_math1.h"
#include "qel/platform/Clipbrd.h"
#include "qel/platform/Forms.h"
#include "qel/platform/System.h"

namespace qel {

namespace {

using namespace widget::detail;

// Holds a number as text in one buffer and passes each edit through an edit, check and roll back
// path. KeyDown hands a key to EditKey, which saves text, caret and selection, lets its helpers
// change FInBuffer unchecked, repairs the result and then keeps it or restores what it saved.
// ReadText is the one rule that turns text into a number, so Value and CheckValidity agree. Gauge
// and spin buttons go the other way, through SetValue, which writes text from a number and leaves
// it to the caller to fire Changed. Caret, selection ends and FDigitAt are offsets into the buffer
// and must be kept within it. An event handler may destroy the control, hence the TAliveToken
// tests after such calls.
constexpr uint32_t kBeep = 0xFFFF;

// The length as the 32-bit offset type of caret and selection, cut at the largest int32_t instead
// of wrapping.
int32_t Len(const std::string& S) {
  return static_cast<int32_t>(std::min<size_t>(S.size(), std::numeric_limits<int32_t>::max()));
}

// The pivot nearest to V (the first of equally near ones); -1 when there is
// no pivot that is a number.
int32_t NearestPivot(const std::vector<double>& Pivots, double V) {
  int32_t best = -1;
  double dist = std::numeric_limits<double>::infinity();
  for (size_t i = 0; i < Pivots.size(); ++i) {
    const double d = std::fabs(Pivots[i] - V);
    // The strict comparison keeps the first of equal distances: pivots 1 and 3 with V = 2 give
    // index 0. The second half takes the first pivot that is a number even when its distance is
    // not finite, so an infinite V still finds one. A NaN pivot passes neither test.
    if (d < dist || (best < 0 && !std::isnan(Pivots[i]))) {
      best = static_cast<int32_t>(i);
      dist = d;
    }
  }
  return best;
}

}  // namespace

TNumIO2::TNumIO2(TComponent* AOwner) : TCustomControl(AOwner) {
  SetControlStyle(ControlStyle() + TControlStyle{csOpaque});
  SetTabStop(true);
  // The height equals the initial FButHeight of 28, so SetBounds leaves the button height as it
  // is.
  SetBounds(0, 0, 160, 28);
  RestartCaretTimer();
}

// Copies fields directly instead of calling the setters. Text, format, separator mode and decimals
// must be copied together, because ReadText judges the text by the other three, and caret and
// selection are offsets into that same text.
void TNumIO2::Assign(const TPersistent* Source) {
  const auto* s = dynamic_cast<const TNumIO2*>(Source);
  if (!s) {
    TCustomControl::Assign(Source);
    return;
  }
  FLeftSpace = s->FLeftSpace;
  FTextBoxWidth = s->FTextBoxWidth;
  FDecP = s->FDecP;
  FSigDig = s->FSigDig;
  FLeftText = s->FLeftText;
  FRightText = s->FRightText;
  FFrameStyle = s->FFrameStyle;
  FAlignment = s->FAlignment;
  FLTAlignment = s->FLTAlignment;
  FRTAlignment = s->FRTAlignment;
  FColorBoxBG = s->FColorBoxBG;
  FColorBoxText = s->FColorBoxText;
  FColorOutBG = s->FColorOutBG;
  FColorOutText = s->FColorOutText;
  FColBlackLine = s->FColBlackLine;
  FColGrayLine = s->FColGrayLine;
  FColWhiteLine = s->FColWhiteLine;
  FColorScheme = s->FColorScheme;
  FInputFormat = s->FInputFormat;
  FInBuffer = s->FInBuffer;
  FCaretPos = s->FCaretPos;
  FCaretVisib = s->FCaretVisib;
  FMouseAreaCode = s->FMouseAreaCode;
  FColorWarnBG = s->FColorWarnBG;
  FColorWarnTxt = s->FColorWarnTxt;
  FSelBegin = s->FSelBegin;
  FSelEnd = s->FSelEnd;
  FDecPSep = s->FDecPSep;
  FKeyShifted = s->FKeyShifted;
  FKeyCntrl = s->FKeyCntrl;
  FHideSel = s->FHideSel;
  FMaximum = s->FMaximum;
  FMinimum = s->FMinimum;
  FOnlineCheck = s->FOnlineCheck;
  FBeep = s->FBeep;
  FReadOnly = s->FReadOnly;
  FAutoSize = s->FAutoSize;
  Repaint();
}

// Mirror of Assign for a copy started from the other side. Assign gets an object that passes its
// type test, so the two do not call each other in a circle.
void TNumIO2::AssignTo(TPersistent* Dest) const {
  if (auto* d = dynamic_cast<TNumIO2*>(Dest))
    d->Assign(this);
  else
    TCustomControl::AssignTo(Dest);
}

void TNumIO2::CreateWnd() {
  TCustomControl::CreateWnd();
  // Cleared after the base call, so the flag stays set until the base class has created the
  // window.
  FSuppressPaint = false;
}

void TNumIO2::SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) {
  // The height is raised to 18 before it is compared with FButHeight, so the button height is
  // never lowered below 18. SetButHeight relies on this minimum too when it limits its value to
  // Height().
  AHeight = std::max(AHeight, 18);
  if (AHeight < FButHeight) FButHeight = AHeight;
  TCustomControl::SetBounds(ALeft, ATop, AWidth, AHeight);
}

void TNumIO2::SetEnabled(bool Value) {
  TCustomControl::SetEnabled(Value);
  Repaint();
}

void TNumIO2::SetFocus() {
  TCustomControl::SetFocus();
  if (!FReadOnly) RestartCaretTimer();
}

// ---- value and text ----------------------------------------------------------------

double TNumIO2::Value() const {
  double v = 0;
  return ReadText(FInBuffer, v) ? v : 0;
}

// Does not look at the range: a value outside it is written and OutOfRange then reports it.
// Changed is not called here, so code acting for the user has to fire it.
void TNumIO2::SetValue(double Value) {
  if (std::isnan(Value)) return;
  // the scanners read no magnitude beyond uc_MaxDouble
  Value = std::clamp(Value, -static_cast<double>(uc_MaxDouble), static_cast<double>(uc_MaxDouble));
  switch (FInputFormat) {
    case itExp: FInBuffer = WithSeparator(ExpText(Value, FSigDig), FDecPSep); break;
    case itFloat:
    case itFixPoint: FInBuffer = WithSeparator(strff(Value, 1, FDecP), FDecPSep); break;
    // the nearest 32-bit integer: the number the text reads as
    case itInt: FInBuffer = std::to_string(Round<int32_t>(Value)); break;
    case itHex: FInBuffer = Hex(Round<int32_t>(Value), 8); break;
    case itOct: FInBuffer = Octal(Round<int32_t>(Value), 11); break;
    case itBin: FInBuffer = Bin(Round<int32_t>(Value), 32); break;
    // itDynamic is always written as a decimal integer without a prefix, so a text "$1F" becomes
    // "31" when its own value is written back.
    default:
      // + 0.0 turns a rounded -0 into 0
      FInBuffer = strff(std::nearbyint(Value) + 0.0, 1, 0);
      break;
  }
  ClampCaret();
  Repaint();
}

int32_t TNumIO2::IntegerValue() const {
  const double v = Value();
  // Tested before Round, while the number is still a double that can hold values beyond the 32-bit
  // limits.
  if (v > 2147483647.0 || v < -2147483648.0) throw EQELNumIO2Error(ComponentMessage(this, "integer overflow"));
  return Round<int32_t>(v);
}

// Both limits belong to the range. Keys are not refused for leaving it, since EditKey checks only
// the format. An empty box counts as 0, so with a range of 5..10 it is out of range.
bool TNumIO2::OutOfRange() const {
  const double v = Value();
  return v < FMinimum || v > FMaximum;
}

bool TNumIO2::CheckValidity(std::string_view S) const {
  double v = 0;
  return Beginning(S) || ReadText(S, v);
}

// Leaves 0 in Value for many refused texts but not for all of them, so callers must use the
// result. In itDynamic the first character picks the format and is cut off before the digits are
// read: "$1F" is read as itHex "1F", which is 31.
bool TNumIO2::ReadText(std::string_view S, double& Value) const {
  Value = 0;
  TInFormat format = FInputFormat;
  if (format == itDynamic) {
    if (S.empty()) return false;
    format = S[0] == '$' ? itHex : S[0] == '%' ? itBin : S[0] == '&' ? itOct : itExp;
    if (format != itExp) S.remove_prefix(1);
  }
  // The scanners count positions from 1.
  int32_t pos = 1;
  switch (format) {
    case itExp: return ReadDecimal(S, true, FDecPSep, Value);
    case itFloat: return ReadDecimal(S, false, FDecPSep, Value);
    // The number of decimals is part of the format. With FDecP = 2, "3.50" has its separator at
    // index 1 and 4 - 1 - 1 = 2 decimals, so it passes; "3.5" has one and fails until FitDecimals
    // has filled it up.
    case itFixPoint: {
      const size_t sep = FindSeparator(S, FDecPSep);
      return sep != std::string_view::npos && S.size() - sep - 1 == static_cast<size_t>(FDecP) &&
             ReadDecimal(S, false, FDecPSep, Value);
    }
    // Digits beyond 32 bits (a decimal integer's range, a pattern's width)
    // would read as another number.
    case itInt: {
      if (!IsValidDecInt(S)) return false;
      bool fits = true;
      Value = SaturatedDecimal(S, fits);
      return fits;
    }
    // The second argument of PatternFits32 is the number of bits one digit carries: 4 for
    // hexadecimal, 3 for octal, 1 for binary. The width is tested before the scan, while a pattern
    // that is too long can still be refused.
    case itHex:
      if (!IsValidHex(S) || !PatternFits32(S, 4)) return false;
      Value = ScanHex(S, pos);
      return true;
    case itOct:
      if (!IsValidOct(S) || !PatternFits32(S, 3)) return false;
      Value = ScanOctal(S, pos);
      return true;
    default:
      if (!IsValidBin(S) || !PatternFits32(S, 1)) return false;
      Value = ScanBin(S, pos);
      return true;
  }
}

// These texts must pass while typing, because a key that led to them would otherwise be rolled
// back and no negative or prefixed number could be started.
bool TNumIO2::Beginning(std::string_view S) const {
  const bool prefix = FInputFormat == itDynamic && S.size() == 1 && (S[0] == '$' || S[0] == '%' || S[0] == '&');
  return S.empty() || S == "-" || S == "+" || prefix;
}

// The handler may delete the control, so callers test their TAliveToken before they touch a member
// again.
void TNumIO2::Changed() {
  if (OnChange) OnChange(this);
}

void TNumIO2::SetText(std::string_view Value) {
  std::string t(Value);
  // The separators are converted before the check, so the check sees the text as it would be
  // stored. Missing decimals are not added as they are for a paste: in itFixPoint with 2 decimals
  // "3.5" is ignored.
  OwnSeparator(t, FDecPSep);
  if (t.empty() || CheckValidity(t)) {
    FInBuffer = std::move(t);
    FCaretPos = FSelBegin = FSelEnd = 0;
  }
  Repaint();
}

// Restores 0 <= FSelBegin <= FSelEnd <= length after the text has changed. FSelEnd goes first
// because FSelBegin is limited by it: a selection 4..6 in a text now 3 long becomes 3..3.
void TNumIO2::ClampCaret() {
  const int32_t n = Len(FInBuffer);
  FCaretPos = std::clamp(FCaretPos, 0, n);
  FSelEnd = std::clamp(FSelEnd, 0, n);
  FSelBegin = std::clamp(FSelBegin, 0, FSelEnd);
}

void TNumIO2::SetSelBegin(int32_t Value) {
  // A selection set from outside is a real one. Without this reset DigitSelected could take a
  // single selected character for the automatic digit, and Backspace would not cut it.
  FDigitAt = -1;
  Value = std::clamp(Value, 0, Len(FInBuffer));
  FSelBegin = FCaretPos = Value;
  // An end left behind is pulled along: with 2..4 selected, writing 5 gives the empty selection
  // 5..5.
  if (FSelEnd < Value) FSelEnd = Value;
  Repaint();
}

void TNumIO2::SetSelEnd(int32_t Value) {
  FDigitAt = -1;
  Value = std::clamp(Value, 0, Len(FInBuffer));
  FSelEnd = FCaretPos = Value;
  if (FSelBegin > Value) FSelBegin = Value;
  Repaint();
}

// ---- settings -----------------------------------------------------------------------

void TNumIO2::SetInputFormat(TInFormat Value) {
  if (Value != FInputFormat) {
    // Read before the format changes, because ReadText goes by FInputFormat: "FF" in itHex is 255
    // and becomes "255" in itInt. Read after the change it would be judged by the wrong rule.
    // Decimals are lost on the way to an integer format.
    const double v = this->Value();
    FInputFormat = Value;
    SetValue(v);
  }
  Repaint();
}

void TNumIO2::SetDecPlaceSep(TDecPSep Value) {
  // Needs the old mode to find the separators, so it has to run before FDecPSep is overwritten.
  ChangeSeparators(FInBuffer, FDecPSep, Value);
  FDecPSep = Value;
  Repaint();
}

void TNumIO2::SetFixPointDecPlaces(int32_t Value) {
  if (Value >= 1) {
    // Read first, because in itFixPoint a text is a number only with exactly FDecP decimals. Once
    // FDecP is 3, "3.14" would no longer read and 0 would be written in place of "3.140".
    const double v = this->Value();
    FDecP = std::min(Value, 15);
    SetValue(v);
  }
  Repaint();
}

void TNumIO2::SetSignificantDigits(int32_t Value) {
  if (Value >= 1) {
    const double v = this->Value();
    FSigDig = std::min(Value, 15);
    SetValue(v);
  }
  Repaint();
}

void TNumIO2::SetRangeLow(double Value) {
  if (!std::isnan(Value)) {
    FMinimum = Value;
    // The limits never cross, so both can be set in either order. From 0..1000 to 2000..3000, the
    // low limit first gives 2000..2000 and then 2000..3000. The text is not touched, even when its
    // value is now out of range.
    if (FMinimum > FMaximum) FMaximum = FMinimum;
  }
  Repaint();
}

void TNumIO2::SetRangeHigh(double Value) {
  if (!std::isnan(Value)) {
    FMaximum = Value;
    if (FMaximum < FMinimum) FMinimum = FMaximum;
  }
  Repaint();
}

void TNumIO2::SetBeep(bool Value) {
  FBeep = Value;
  Repaint();
}

void TNumIO2::SetReadOnly(bool Value) {
  FReadOnly = Value;
  if (Value) {
    // Without the timer nothing turns the caret on again by blinking. The other places that show
    // the caret test FReadOnly themselves.
    KillTimer(CaretTimer);
    FCaretVisib = false;
    Repaint();
  } else {
    RestartCaretTimer();
  }
}

void TNumIO2::SetColorScheme(TColorScheme Value) {
  FColorScheme = Value;
  FColGrayLine = Value == csSystem ? clBtnShadow : clGray;
  FColWhiteLine = Value == csSystem ? clBtnHighlight : clWhite;
  Repaint();
}

void TNumIO2::SetColorWarnBG(TColor Value) {
  FColorWarnBG = Value;
  Repaint();
}

void TNumIO2::SetColorWarnText(TColor Value) {
  FColorWarnTxt = Value;
  Repaint();
}

void TNumIO2::SetLeftSpace(int32_t Value) {
  // A negative value is ignored and the old width stays, while one that is too large is cut to the
  // control's width.
  if (Value >= 0) FLeftSpace = std::min(Value, Width());
  Repaint();
}

void TNumIO2::SetTextBoxWidth(int32_t Value) {
  // no wider than a control can be
  if (SetField(FTextBoxWidth, std::clamp(Value, 0, 1048576))) Repaint();
}

void TNumIO2::SetButWidth(int32_t Value) {
  FButWidth = std::clamp(Value, 8, 50);
  Repaint();
}

void TNumIO2::SetButHeight(int32_t Value) {
  // The control's height is applied last and wins. As SetBounds keeps it at 18 or more, the result
  // lies in 18..Height().
  FButHeight = std::min(std::max(Value, 18), Height());
  Repaint();
}

void TNumIO2::SetButSpace(int32_t Value) {
  FButSpace = std::clamp(Value, 0, 50);
  Repaint();
}

void TNumIO2::SetGaugeHeight(int32_t Value) {
  // Leaves 18 rows for the text box after the top margin. In a control 28 high with a margin of 3,
  // at most 28 - 3 - 18 = 7 can be set. The minimum of 3 is applied last and holds even when there
  // is no room.
  FGaugeHeight = std::max(std::min(Value, Height() - FGaugeTopMarg - 18), 3);
  Repaint();
}

void TNumIO2::SetGaugeWidth(int32_t Value) {
  // The right edge is applied last, so the minimum of 10 gives way in a narrow control and the
  // width can even reach 0 or less. SetGaugeValue tests for that before it divides by it.
  FGaugeWidth = std::min(std::max(Value, 10), Width() - FGaugeLeftMarg);
  Repaint();
}

void TNumIO2::SetGaugeLeftMargin(int32_t Value) {
  // The limit uses the present gauge width: 160 wide with a gauge of 82 allows a margin of up to
  // 78. To move the gauge further right, reduce its width first.
  FGaugeLeftMarg = std::max(std::min(Value, Width() - FGaugeWidth), 0);
  Repaint();
}

void TNumIO2::SetGaugeTopMargin(int32_t Value) {
  // Depends on the present control and gauge heights, so those have to be set before the margin.
  // It falls to 0 when the 18 rows of the box leave nothing over.
  FGaugeTopMarg = std::max(std::min(Value, Height() - FGaugeHeight - 18), 0);
  Repaint();
}

// The setters that store a changed value and repaint.
#define QEL_NUMIO2_SETTER(Name, Type, Field) \
  void TNumIO2::Set##Name(Type Value) {      \
    if (SetField(Field, Value)) Repaint();   \
  }
// The setters made here store any value without limits, so code using such a field has to cope
// with it, as StepValue does with a step that is NaN.
QEL_NUMIO2_SETTER(ButColor, TColor, FButColor)
QEL_NUMIO2_SETTER(ButIncrem, double, FButIncrem)
QEL_NUMIO2_SETTER(ButVisible, bool, FButVisible)
QEL_NUMIO2_SETTER(But3D, bool, FBut3D)
QEL_NUMIO2_SETTER(GaugeVisible, bool, FGaugeVisib)
QEL_NUMIO2_SETTER(GaugeFrameStyle, TFrameStyle, FGaugeFrameSt)
QEL_NUMIO2_SETTER(GaugeColor, TColor, FGaugeColor)
QEL_NUMIO2_SETTER(GaugeColorBg, TColor, FGaugeColorBg)
QEL_NUMIO2_SETTER(GaugeColorFrame, TColor, FGaugeColorFrm)
QEL_NUMIO2_SETTER(HideSelection, bool, FHideSel)
QEL_NUMIO2_SETTER(AutoSize, bool, FAutoSize)
QEL_NUMIO2_SETTER(ColorBoxText, TColor, FColorBoxText)
QEL_NUMIO2_SETTER(ColorOutText, TColor, FColorOutText)
QEL_NUMIO2_SETTER(ColorBoxBG, TColor, FColorBoxBG)
QEL_NUMIO2_SETTER(ColorOutBG, TColor, FColorOutBG)
QEL_NUMIO2_SETTER(LeftText, const std::string&, FLeftText)
QEL_NUMIO2_SETTER(RightText, const std::string&, FRightText)
QEL_NUMIO2_SETTER(FrameStyle, TFrameStyle, FFrameStyle)
QEL_NUMIO2_SETTER(Alignment, TAlignment, FAlignment)
QEL_NUMIO2_SETTER(LeftTextAlignment, TAlignment, FLTAlignment)
QEL_NUMIO2_SETTER(RightTextAlignment, TAlignment, FRTAlignment)
#undef QEL_NUMIO2_SETTER

// ---- keys --------------------------------------------------------------------------------

uint32_t TNumIO2::WMGetDlgCode() {
  // Read-only, the control ignores Tab: the form moves the focus instead, so
  // the keyboard can leave it.
  return DLGC_WANTARROWS | DLGC_WANTCHARS | (FReadOnly ? 0 : DLGC_WANTTAB);
}

void TNumIO2::KeyDown(uint16_t& Key, TShiftState Shift) {
  // The flags also look at the key itself, so pressing Shift or Ctrl counts even if the state does
  // not yet contain it. EditKey and its helpers read the flags, not the Shift parameter, so they
  // must be set first.
  FKeyShifted = Shift.Contains(ssShift) || Key == VK_SHIFT;
  FKeyCntrl = Shift.Contains(ssCtrl) || Key == VK_CONTROL;
  const bool modifier = Key == VK_SHIFT || Key == VK_CONTROL || Key == VK_MENU;
  // a key held with Alt belongs to an accelerator
  const bool accelerator = Shift.Contains(ssAlt) && !Shift.Contains(ssCtrl);
  // False means the control is gone. Nothing of this object may be used then, not even the base
  // class call.
  if (!modifier && !accelerator && !EditKey(Key)) return;
  TCustomControl::KeyDown(Key, Shift);
}

void TNumIO2::KeyUp(uint16_t& Key, TShiftState Shift) {
  FKeyShifted = Shift.Contains(ssShift) && Key != VK_SHIFT;
  FKeyCntrl = Shift.Contains(ssCtrl) && Key != VK_CONTROL;
  TCustomControl::KeyUp(Key, Shift);
}

// Takes out the selection as plain text, the fixed point included. It suits a selection about to
// be replaced, because EditKey then lets FitDecimals and KeepWholeDigit repair the text; for a
// mere deletion use CutSelection.
void TNumIO2::DeleteSelection() {
  ClampCaret();
  FInBuffer.erase(static_cast<size_t>(FSelBegin), static_cast<size_t>(FSelEnd - FSelBegin));
  FCaretPos = FSelEnd = FSelBegin;
}

void TNumIO2::CutSelection() {
  ClampCaret();
  // In itFixPoint the point survives: "12.34" with 1..4 selected becomes "1.04". A selection of
  // the whole text is refused by FixedRemove, is erased below and leaves the written 0.
  if (FixedRemove(FSelBegin, FSelEnd)) {
    FCaretPos = FSelEnd = FSelBegin;
    return;
  }
  DeleteSelection();
  if (FInBuffer.empty()) SetValue(0);
}

size_t TNumIO2::FixedPoint() const {
  return FInputFormat == itFixPoint ? FindSeparator(FInBuffer, FDecPSep) : std::string::npos;
}

bool TNumIO2::FixedRemove(int32_t From, int32_t To) {
  const size_t sep = FixedPoint();
  // everything removed: the value 0 is written
  if (sep == std::string::npos || (From == 0 && To == Len(FInBuffer))) return false;
  const auto p = static_cast<int32_t>(sep);
  // The zeros go in before anything is erased, since erasing whole digits would shift the decimals
  // away from From and To. Limiting both ends to p + 1 keeps the point itself out: removing only
  // the point fills nothing and erases nothing.
  std::fill(FInBuffer.begin() + std::max(From, p + 1), FInBuffer.begin() + std::max(To, p + 1), '0');
  if (From < p) FInBuffer.erase(static_cast<size_t>(From), static_cast<size_t>(std::min(To, p) - From));
  return true;
}

// The caret must be behind at least one character. at can still become -1 when the text starts
// with the point, and then only the caret moves.
void TNumIO2::RemoveBack() {
  const size_t sep = FixedPoint();
  int32_t at = FCaretPos - 1;
  // Behind the point Backspace takes the whole digit in front of it.
  if (sep != std::string::npos && at == static_cast<int64_t>(sep)) --at;
  FCaretPos = std::max(at, 0);
  if (at >= 0 && !FixedRemove(at, at + 1)) FInBuffer.erase(static_cast<size_t>(at), 1);
}

void TNumIO2::RemoveForward() {
  const size_t sep = FixedPoint();
  int32_t at = FCaretPos;
  // In front of the point Delete takes the first decimal.
  if (sep != std::string::npos && at == static_cast<int64_t>(sep)) ++at;
  if (at >= Len(FInBuffer)) return;
  // When FixedRemove has done the work and at lies behind the point, the caret steps over the new
  // 0: "2.25" with the caret at 1 skips the point, becomes "2.05" and leaves the caret at 3. A
  // whole digit is really gone, so there the caret stays.
  if (!FixedRemove(at, at + 1))
    FInBuffer.erase(static_cast<size_t>(at), 1);
  else if (at > static_cast<int64_t>(sep))
    FCaretPos = at + 1;  // a decimal becomes 0 and the caret goes on, as with a 0 typed
}

bool TNumIO2::DigitSelected() const {
  return FDigitAt == FCaretPos && FSelBegin == FCaretPos && FSelEnd == FCaretPos + 1;
}

// Returns true for a refused key. Selecting tells EditKey to keep the selection made here instead
// of reducing it to the caret. Pasted text goes in unchecked, as EditKey validates the whole text
// afterwards.
bool TNumIO2::ControlKey(uint16_t Key, bool Selection, bool& Selecting) {
  switch (Key) {
    case 'A':
      FSelBegin = 0;
      FSelEnd = FCaretPos = Len(FInBuffer);
      Selecting = true;
      return false;
    case 'C':
    case 'X':
      if (Selection) {
        // The text is copied first, because CutSelection changes the buffer and the selection
        // ends.
        Clipboard().SetAsText(
            FInBuffer.substr(static_cast<size_t>(FSelBegin), static_cast<size_t>(FSelEnd - FSelBegin)));
        if (Key == 'X') CutSelection();
      }
      return false;
    case 'V':
      if (Clipboard().HasFormat(cfText)) {
        // without the white space a copied cell or line brings along
        const std::string clip = Clipboard().AsText();
        const std::string s(PastedNumber(clip));
        // the text pasted takes the place of the selection
        if (!s.empty() && Selection) DeleteSelection();
        FInBuffer.insert(static_cast<size_t>(FCaretPos), s);
        // The sum is formed in 64 bits, so a huge paste cannot overflow the caret before it is
        // limited to the text.
        FCaretPos = static_cast<int32_t>(std::min<int64_t>(int64_t{FCaretPos} + Len(s), Len(FInBuffer)));
      }
      // A clipboard that did not answer gave nothing: refused.
      return Clipboard().NoAnswer();
    default:
      return true;
  }
}

void TNumIO2::CaretKey(uint16_t Key, bool Selection, bool& Selecting) {
  const int32_t n = Len(FInBuffer);
  // The move starts at the caret even when something is selected. Without Shift the old selection
  // is left alone here, and EditKey drops it because Selecting stays false.
  const int32_t to = Key == VK_END    ? n
                     : Key == VK_HOME ? 0
                     : Key == VK_LEFT || Key == VK_UP ? std::max(FCaretPos - 1, 0)
                                                      : std::min(FCaretPos + 1, n);
  if (FKeyShifted) {
    // The selection grows or shrinks at the caret's end; the digit a
    // fixed-point caret overwrites is no selection of the user's.
    int32_t anchor = FCaretPos;
    // The anchor is the end away from the caret. With 2..4 selected and the caret at 4 it is 2, so
    // Shift+Left gives 2..3 and repeated presses can carry the selection past the anchor to the
    // other side.
    if (Selection && !DigitSelected()) anchor = FCaretPos == FSelBegin ? FSelEnd : FSelBegin;
    FSelBegin = std::min(anchor, to);
    FSelEnd = std::max(anchor, to);
    Selecting = true;
  }
  FCaretPos = to;
}

void TNumIO2::FitDecimals() {
  double v = 0;
  // Leaves a text alone that already has its decimals, and one that is no decimal number at all;
  // EditKey's check then refuses the latter.
  if (ReadText(FInBuffer, v) || !ReadDecimal(FInBuffer, false, FDecPSep, v)) return;
  const size_t sep = FindSeparator(FInBuffer, FDecPSep);
  const size_t have = sep == std::string::npos ? 0 : FInBuffer.size() - sep - 1;
  const auto want = static_cast<size_t>(FDecP);
  if (have < want) {
    if (sep == std::string::npos) FInBuffer += SeparatorChar(FDecPSep);
    FInBuffer.append(want - have, '0');
    // the point typed first: a whole digit 0, as the edit box shows it
    const size_t p = FindSeparator(FInBuffer, FDecPSep);
    const size_t digit = FInBuffer.find_first_of("0123456789");
    // For "." with 2 decimals the text is now ".00" with the caret at 1, behind the point, and
    // becomes "0.00" with the caret at 2. With the caret in front of the point, as after "-",
    // nothing is inserted: KeepWholeDigit does it later and leaves the caret before the 0, so the
    // next digit replaces it.
    if (FCaretPos > static_cast<int64_t>(p) && digit > p) {
      FInBuffer.insert(p, 1, '0');
      ++FCaretPos;
    }
  } else {
    FInBuffer = FixedText(FInBuffer, FDecP, FDecPSep, false);  // pasted with more decimals
  }
  ClampCaret();
}

void TNumIO2::KeepWholeDigit() {
  const size_t sep = FixedPoint();
  // True only when nothing but signs and blanks stands before the point.
  if (sep == std::string::npos || FInBuffer.find_first_not_of("+- ") != sep) return;
  FInBuffer.insert(sep, 1, '0');
  const auto p = static_cast<int32_t>(sep);
  // Only positions behind the insertion point move. A caret exactly there stays in front of the
  // new 0, where SelectDigit can select it.
  for (int32_t* at : {&FCaretPos, &FSelBegin, &FSelEnd})
    if (*at > p) ++*at;
}

bool TNumIO2::SelectDigit() {
  FDigitAt = -1;
  const size_t sep = FixedPoint();
  if (sep == std::string::npos || FCaretPos >= Len(FInBuffer)) return false;
  const auto c = static_cast<size_t>(FCaretPos);
  const bool decimal = c > sep;
  // A 0 counts as lone only if it is the first character after sign and blanks. In "10.00" with
  // the caret at 1 the 0 belongs to 10, so a typed digit is inserted and does not replace it.
  const bool loneZero = c + 1 == sep && FInBuffer[c] == '0' && FInBuffer.find_first_not_of("+- ") == c;
  if (!decimal && !loneZero) return false;
  FSelBegin = FDigitAt = FCaretPos;
  FSelEnd = FCaretPos + 1;
  return true;
}

void TNumIO2::InsertTyped(char Typed, bool Selection) {
  if (FKeyShifted && Typed >= '4' && Typed <= '6') Typed = "$%&"[Typed - '4'];
  // The point typed in front of the fixed point (after what it replaces)
  // takes the caret behind that point.
  const size_t sep = FInputFormat == itFixPoint && IsSeparator(Typed, FDecPSep) ? FindSeparator(FInBuffer, FDecPSep)
                                                                                 : std::string::npos;
  // Everything to be replaced must end at or before the point. If the selection covers the point,
  // the typed separator is inserted like any character and becomes the new point.
  const int32_t last = Selection ? std::max(FCaretPos, FSelEnd) : FCaretPos;
  const bool point = sep != std::string::npos && last <= static_cast<int64_t>(sep);
  if (Selection) DeleteSelection();
  if (point) {
    // Searched for again, because deleting the selection has moved the point: "12.50" with 0..2
    // selected is ".50" by now, and the caret goes to 1.
    FCaretPos = static_cast<int32_t>(FindSeparator(FInBuffer, FDecPSep)) + 1;
  } else {
    FInBuffer.insert(static_cast<size_t>(FCaretPos), 1, Typed);
    ++FCaretPos;
  }
}

bool TNumIO2::EditKey(uint16_t Key) {
  // Read-only, the keys that change no text still move, select and copy.
  const bool moves = Key == VK_HOME || Key == VK_END || (Key >= VK_LEFT && Key <= VK_DOWN);
  // Returns true without counting the key as refused, so there is no beep and no OnRefused, and
  // the base class still receives it.
  if (FReadOnly && !(FKeyCntrl ? Key == 'C' || Key == 'A' : moves)) return true;
  // The helpers use the offsets in substr, insert and erase, which throw for a position beyond the
  // text.
  ClampCaret();
  const std::string saved = FInBuffer;
  const int32_t savedCaret = FCaretPos, savedBegin = FSelBegin, savedEnd = FSelEnd;
  const bool selection = FSelBegin < FSelEnd;
  // A refused key (one the field has no use for, or one whose text the
  // format refuses) changes nothing, not even the selection it replaced.
  bool refused = false;
  bool selecting = false;
  TAliveToken alive(this);
  char typed = 0;
  if (FKeyCntrl) {
    refused = ControlKey(Key, selection, selecting);
  } else {
    switch (Key) {
      // The digit a fixed-point caret overwrites is no selection to delete.
      case VK_BACK:
        if (selection && !DigitSelected())
          CutSelection();
        else if (FCaretPos > 0)
          RemoveBack();
        break;
      case VK_DELETE:
        if (selection && !DigitSelected())
          CutSelection();
        else
          RemoveForward();
        break;
      case VK_TAB:
        if (Parent()) {
          // The parent handles the focus change and may run other code, so the control's existence
          // is tested before going on.
          TControlMessage m{WM_NEXTDLGCTL, 0, this, 0, 0};
          Parent()->ControlMessage(m);
          if (!alive) return false;
        }
        break;
      case VK_END:
      case VK_HOME:
      case VK_LEFT:
      case VK_UP:
      case VK_RIGHT:
      case VK_DOWN: CaretKey(Key, selection, selecting); break;
      case VK_ADD:
      case VK_OEM_PLUS: typed = '+'; break;
      case VK_SUBTRACT:
      case VK_OEM_MINUS: typed = '-'; break;
      // the pad's decimal key, whatever the keyboard layout makes of it
      case VK_DECIMAL:
      case VK_SEPARATOR: typed = SeparatorChar(FDecPSep); break;
      case VK_OEM_COMMA: typed = ','; break;
      case VK_OEM_PERIOD: typed = '.'; break;
      default:
        if ((Key >= '0' && Key <= '9') || (Key >= 'A' && Key <= 'F'))
          typed = static_cast<char>(Key);
        else if (Key >= VK_NUMPAD0 && Key <= VK_NUMPAD9)
          typed = static_cast<char>('0' + Key - VK_NUMPAD0);
        else
          refused = true;
        break;
    }
    if (typed) InsertTyped(typed, selection);
  }
  const bool pasted = FKeyCntrl && Key == 'V';
  const bool inserted = typed || pasted;
  if (inserted) {
    // Must come before FitDecimals and the check, which expect the separator and digits as the
    // field itself writes them.
    OwnSeparator(FInBuffer, FDecPSep);
    UpperHexDigits(FInBuffer, FInputFormat);
  }
  // A number typed or pasted over a selection, or into a text without the
  // point, takes the fixed-point decimals.
  if (inserted && FInputFormat == itFixPoint && (selection || FindSeparator(saved, FDecPSep) == std::string::npos))
    FitDecimals();
  // The comparison keeps mere caret keys from altering a text such as ".50" that was set by the
  // program.
  if (FInBuffer != saved) KeepWholeDigit();
  if (!CheckValidity(FInBuffer)) refused = true;
  if (refused) {
    FInBuffer = saved;
    FCaretPos = savedCaret;
    FSelBegin = savedBegin;
    FSelEnd = savedEnd;
    if (FBeep) MessageBeep(kBeep);
  } else {
    // A pattern pasted over everything is shown as the field writes its
    // value: all its digits.
    const bool whole = saved.empty() || (savedBegin == 0 && savedEnd == Len(saved));
    // For example, "1f" pasted into an empty itHex field is "1F" here, reads as 31 and is written
    // as "0000001F". A lone prefix or sign is left out, since writing its value 0 would destroy
    // the beginning of the number.
    if (pasted && whole && FInBuffer != saved && Pattern(FInputFormat) && !Beginning(FInBuffer)) {
      SetValue(Value());
      FCaretPos = Len(FInBuffer);
    }
    // A key that shortened the text must not leave the selection beyond it.
    ClampCaret();
    FDigitAt = -1;
    // a selection made with the keys stays
    if (!(selecting && FSelBegin < FSelEnd) && !SelectDigit()) FSelBegin = FSelEnd = FCaretPos;
  }
  // Shown at once after a key, so the caret does not vanish in the dark half of its blink while
  // the user types.
  FCaretVisib = !FReadOnly;
  // Compares with the text before the key, so a refused key, which has restored it, and one that
  // wrote the same text fire no OnChange. Text, caret and selection are final before a handler
  // sees them.
  if (FInBuffer != saved) {
    Changed();
    if (!alive) return false;
  }
  Repaint();
  if (refused && OnRefused) {
    OnRefused(this);
    if (!alive) return false;
  }
  if (refused && pasted) {
    TellClipboardNoAnswer();
    if (!alive) return false;
  }
  return true;
}

// ---- caret timer ------------------------------------------------------------------------

void TNumIO2::RestartCaretTimer() {
  // Stopping first starts a fresh 500 ms with the caret shown, so it stays visible for a full
  // interval after a click or a focus change.
  KillTimer(CaretTimer);
  FCaretVisib = true;
  if (!SetTimer(CaretTimer, 500)) throw EQELNumIO2Error(ComponentMessage(this, "no timer available"));
  Repaint();
}

void TNumIO2::WMSetFocus() {
  if (!FReadOnly) RestartCaretTimer();
  TCustomControl::WMSetFocus();
}

void TNumIO2::WMTimer(int32_t TimerID) {
  if (TimerID != CaretTimer) {
    TCustomControl::WMTimer(TimerID);
    return;
  }
  if (Focused()) {
    FCaretVisib = !FCaretVisib;
  } else {
    // Without the focus the timer ends itself at its next tick. This also stops the one the
    // constructor started if the field has not been focused, and WMSetFocus starts it again.
    KillTimer(CaretTimer);
    FCaretVisib = false;
  }
  Repaint();
}

// ---- mouse -------------------------------------------------------------------------------

int32_t TNumIO2::GaugeBand() const { return FGaugeVisib ? FGaugeHeight + FGaugeTopMarg + 1 : 0; }

double TNumIO2::SetGaugeValue(int32_t X) {
  if (FGaugeWidth <= 0) return Value();
  // The column as a fraction of the gauge: with margin 35 and width 82, X = 76 gives 41 / 82 =
  // 0.5, which is 500 in the range 0..1000.
  const double t = static_cast<double>(X - FGaugeLeftMarg) / FGaugeWidth;
  // (1 - t) lo + t hi stays finite for the widest ranges and gives the ends exactly
  double v = (1 - t) * FMinimum + t * FMaximum;
  const int32_t i = NearestPivot(ButtonPivots, v);
  if (i >= 0) v = ButtonPivots[static_cast<size_t>(i)];
  // An infinite limit multiplied by 0 at an end of the gauge gives NaN; the number then stays as
  // it is.
  if (std::isnan(v)) return Value();
  // Needed for pivots outside the range and for MouseMove, which accepts a column one pixel beyond
  // either end.
  v = std::clamp(v, FMinimum, FMaximum);
  SetValue(v);
  // The number picked is the one the field shows (its decimals), not the
  // one under the pointer.
  return Value();
}

void TNumIO2::StepValue(bool Up) {
  double f = Value();
  const int32_t n = static_cast<int32_t>(std::min<size_t>(ButtonPivots.size(), INT32_MAX));
  int32_t i = NearestPivot(ButtonPivots, f);
  if (i < 0) {
    f = std::clamp(f + (Up ? FButIncrem : -FButIncrem), FMinimum, FMaximum);
  } else {
    // One unit of the last decimal as tolerance, because the field may show a pivot rounded. A
    // pivot 0.333 shows as 0.33; compared exactly, 0.33 would lie below it, and the up button
    // would return to the same pivot for ever.
    const double e = std::pow(10.0, -FDecP);
    const double p = ButtonPivots[static_cast<size_t>(i)];
    // a value between pivots first snaps to the nearest one in the direction pressed
    if (Up) {
      // With pivots 1, 2 and 5, the value 1.4 is nearest to 1 and not below it, so up moves on to
      // 2. The value 1.8 is nearest to 2 and below it, so up stops at 2.
      if (!(f < p - e) && i + 1 < n) ++i;
    } else {
      if (!(f > p + e) && i > 0) --i;
    }
    f = ButtonPivots[static_cast<size_t>(i)];
  }
  if (!std::isnan(f)) SetValue(f);
}

void TNumIO2::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  if (!FReadOnly) FCaretVisib = true;
  const int32_t band = GaugeBand();
  if (Y > 0 && Y < Height() - band) {
    FCaretPos = FSelBegin = FSelEnd = XCoordsToCharPos(X);
    // a click leaves the caret as a key would
    SelectDigit();
  }
  if (band > 0 && Y >= Height() - band && X >= FGaugeLeftMarg && X <= FGaugeLeftMarg + FGaugeWidth) {
    SetGaugeValue(X);
    // Changed is put off until MouseUp, so one drag along the gauge fires OnChange once;
    // OnGaugeChange reports the steps between.
    FValueChanged = true;
  }
  // With the initial layout this is 35 + 80 + 3 = 118, so the buttons answer to columns 119 to
  // 135.
  const int32_t bx = FLeftSpace + FTextBoxWidth + FButSpace;
  TAliveToken alive(this);
  if (FButVisible && X > bx && X < bx + FButWidth && Y > 0 && Y < FButHeight) {
    StepValue(Y <= FButHeight / 2);
    Changed();
    if (!alive) return;
  }
  Repaint();
  TCustomControl::MouseDown(Button, Shift, X, Y);
}

void TNumIO2::MouseMove(TShiftState Shift, int32_t X, int32_t Y) {
  FMouseAreaCode = X > FLeftSpace + FTextBoxWidth ? 2 : X > FLeftSpace ? 1 : 0;
  if (Shift.Contains(ssLeft)) {
    const int32_t band = GaugeBand();
    if (Y > 0 && Y < Height() - band) {
      // from the caret the press put down to the mouse
      const int32_t p = XCoordsToCharPos(X);
      // FCaretPos stays where the press put it and serves as the anchor, so the selection can grow
      // to either side: pressed at 3, the mouse at 1 selects 1..3 and at 5 selects 3..5.
      FSelBegin = std::min(p, FCaretPos);
      FSelEnd = std::max(p, FCaretPos);
      FDigitAt = -1;
      // back where it was pressed: as a click
      if (p == FCaretPos) SelectDigit();
      Repaint();
    } else if (band > 0 && Y >= Height() - band && X >= FGaugeLeftMarg - 1 &&
               X <= FGaugeLeftMarg + FGaugeWidth + 1) {
      const double v = SetGaugeValue(X);
      FValueChanged = true;
      if (OnGaugeChange) {
        TAliveToken alive(this);
        OnGaugeChange(this, Shift, v);
        if (!alive) return;
      }
    }
  }
  TCustomControl::MouseMove(Shift, X, Y);
}

void TNumIO2::MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  if (FValueChanged) {
    // Cleared before the handler runs, so a release handled during OnChange does not report the
    // same change twice.
    FValueChanged = false;
    TAliveToken alive(this);
    Changed();
    if (!alive) return;
  }
  TCustomControl::MouseUp(Button, Shift, X, Y);
}

void TNumIO2::Click() {
  if (CanFocus()) SetFocus();
  // SetFocus restarts the timer itself, but it is skipped when the control cannot take the focus.
  if (!FReadOnly) RestartCaretTimer();
  TCustomControl::Click();
}

}  // namespace qel
