// The numeric display label: one number in a framed value field, with a text
// to the left of the field (a name, say) and one to the right (a unit).
//
// Layout: the field's frame runs from x = LeftSpace + 1 to LeftSpace +
// LabelWidth and from y = 0 to Height - 2; the number is clipped to
// (LeftSpace + 3, 2)-(LeftSpace + LabelWidth - 1, Height - 3) and placed by
// Alignment; every text is centred vertically on the height of the sample
// "(8g]}ÜÄ§".  A number wider than LabelWidth - 6 pixels shows
// OverflowIndicator instead (never for dtState).
//
// The value as text, by DisplayType, P being Precision (0..15), through the
// platform's Format (SysUtils.h):
//   dtFloat      Format("%*.*g", [1, P, Value])      dtFixP  "%*.*f"
//   dtExp        Format("%*.*e", [1, P, Value])      dtInt   "%*.*d" of Round(Value), precision 0
//   dtZeroInt    Round(Value) with at least P digits, zeros in front ("%.*d")
//   dtHex        Round(Value) in upper-case hexadecimal with at least P digits;
//                a negative value of the 32-bit range as its 32-bit pattern,
//                others as their 64-bit one
//   dtBin, dtOct Round(Value), limited to the 32-bit range, as the binary or
//                octal digits of its 32-bit pattern without leading zeros,
//                at least P of them
//   dtDateTime   FormatDateTime(DTFormat, Value)
//   dtState      StateText
//   dtDeg, dtDegMin, dtDegMinSec   DegreeToStr with P decimals (at most 8)
//   dtEEng       engineering notation: a mantissa of 1 to below 1000 with P
//                decimals, "E", the sign and the exponent, a multiple of 3
//                ("12.35E+3"; 0 gives "0.00E+0")
//   dtEEngNoDP   the same with the mantissa rounded to a whole number ("12E+3")
// Integers come from Round (halves to even), limited to 64 bits; NaN and the
// infinities give "NAN", "INF" and "-INF" in every numeric type.  Then, but
// for dtHex, dtDateTime, dtState and dtBin, every '.' becomes ',' with
// Comma set and every ',' a '.' without, and ForcePlusSign puts '+' before
// a Value above 0.  OnBeforeDisplay may change the text last.
//
// Painting: every setter that changes something paints at once (Transparent
// on and Enabled excepted, which invalidate and refresh).  Transparent: the
// area outside the field shows what lies beneath (the picture is combined
// with it by AND, so its white leaves the parent's pixels as they are).
// Units: pixels.  Failures: nothing raises; negative LeftSpace, LabelWidth
// and Precision are ignored, larger ones limited (LeftSpace to Width,
// LabelWidth to 1048576, Precision to 15).
// Owners: every constructor's AOwner may be nullptr; an owner deletes what it
// owns, an object without one is the caller's to delete.
// Threads: one owner at a time (the user-interface thread).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "qel/core/Qel_qelbase.h"
#include "qel/platform/Controls.h"

namespace qel {

enum TDisplay : uint8_t {
  dtFloat, dtFixP, dtExp, dtHex, dtZeroInt, dtInt, dtDateTime, dtState,
  dtBin, dtOct, dtDeg, dtDegMin, dtDegMinSec, dtEEng, dtEEngNoDP
};

using TBeforeDisplayEvent = std::function<void(TObject* Sender, std::string& Text)>;

class TNumLab : public TGraphicControl {
 public:
  // 160 x 28 pixels, the value 0 with two decimals centred in a lowered
  // field 80 pixels wide at x = 35.
  explicit TNumLab(TComponent* AOwner);

  // From another numeric label: the settings, texts, value and colours (not
  // Comma, ForcePlusSign, Enabled, DTFormat or the event), then Paint.
  void Assign(const TPersistent* Source) override;
  void Paint() override;
  // Stores the state always, then refreshes.
  void SetEnabled(bool Value) override;

  // The area under the mouse at its last move: 0 the left text, 1 the field,
  // 2 the right text.
  int32_t MouseAreaCode() const { return FMouseAreaCode; }

  double Value() const { return FLabValue; }
  void SetValue(double Value);
  TDisplay DisplayType() const { return FDisplayType; }
  void SetDisplayType(TDisplay Value);
  int32_t Precision() const { return FDecP; }
  void SetPrecision(int32_t Value);
  bool Comma() const { return FComma; }
  void SetComma(bool Value);
  bool ForcePlusSign() const { return FPlusSign; }
  void SetForcePlusSign(bool Value);
  bool Empty() const { return FEmpty; }
  void SetEmpty(bool Value);
  const std::string& StateText() const { return FStateText; }
  void SetStateText(const std::string& Value);
  const std::string& DTFormat() const { return FDtFormat; }
  void SetDTFormat(const std::string& Value);
  const std::string& OverflowIndicator() const { return FOverFlowIndi; }
  void SetOverflowIndicator(const std::string& Value);

  int32_t LeftSpace() const { return FLeftSpace; }
  void SetLeftSpace(int32_t Value);
  int32_t LabelWidth() const { return FLabWidth; }
  void SetLabelWidth(int32_t Value);
  TAlignment Alignment() const { return FAlignment; }
  void SetAlignment(TAlignment Value);
  const std::string& LeftText() const { return FLeftText; }
  void SetLeftText(const std::string& Value);
  TAlignment LeftTextAlignment() const { return FLTAlignment; }
  void SetLeftTextAlignment(TAlignment Value);
  const std::string& RightText() const { return FRightText; }
  void SetRightText(const std::string& Value);
  TAlignment RightTextAlignment() const { return FRTAlignment; }
  void SetRightTextAlignment(TAlignment Value);
  TFrameStyle FrameStyle() const { return FFrameStyle; }
  void SetFrameStyle(TFrameStyle Value);
  bool Transparent() const { return FTransParent; }
  void SetTransparent(bool Value);

  TColor ColorLabBakG() const { return FColorLabBakG; }
  void SetColorLabBakG(TColor Value);
  TColor ColorLabText() const { return FColorLabText; }
  void SetColorLabText(TColor Value);
  TColor ColorOutBakG() const { return FColorOutBakG; }
  void SetColorOutBakG(TColor Value);
  TColor ColorOutText() const { return FColorOutText; }
  void SetColorOutText(TColor Value);
  // Sets the grey and white line colours, which the drawing does not use.
  TColorScheme ColorScheme() const { return FColorScheme; }
  void SetColorScheme(TColorScheme Value);

  TBeforeDisplayEvent OnBeforeDisplay;

 protected:
  void AssignTo(TPersistent* Dest) const override;
  void MouseMove(TShiftState Shift, int32_t X, int32_t Y) override;

 private:
  template <class T, class V>
  void Store(T& Field, V&& Value);
  // The text of Value by the display type, before the separator rule.
  std::string ValueText() const;

  int32_t FLeftSpace = 35;
  bool FEmpty = false;
  int32_t FLabWidth = 80;
  int32_t FDecP = 2;
  bool FComma = false;
  bool FPlusSign = false;
  bool FTransParent = false;
  std::string FLeftText, FRightText;
  TFrameStyle FFrameStyle = fsLowered;
  std::string FStateText = "undefined";
  TAlignment FAlignment = taCenter;
  TAlignment FLTAlignment = taRightJustify;
  TAlignment FRTAlignment = taLeftJustify;
  int32_t FMouseAreaCode = 0;
  std::string FOverFlowIndi = "*********";
  double FLabValue = 0;
  TColor FColorLabBakG = clBtnFace;
  TColor FColorLabText = clBlack;
  TColor FColorOutBakG = clBtnFace;
  TColor FColorOutText = clBlack;
  TColor FColBlackLine = clBlack, FColGrayLine = 0x808080, FColWhiteLine = clWhite;
  TColorScheme FColorScheme = csBWG;
  TDisplay FDisplayType = dtFixP;
  std::string FDtFormat = "mmm-dd, yyyy";
};

}  // namespace qel
