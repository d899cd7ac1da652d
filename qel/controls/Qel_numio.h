// Numeric input: TNumIO, an edit box of the platform that takes only numbers
// of its input format within its range, and TNumIO2, a self-drawn numeric
// field with its own text buffer, caret, selection and clipboard keys, side
// texts, optional spin buttons (steps or preset values) and an optional gauge
// under the box that shows the value in its range and can be clicked or
// dragged.
//
// Both controls take exactly the texts of their format and separator: a
// number, or the beginning of one as it is typed ("-", ".", "1.", "1e-"),
// with nothing after it; in the decimal formats (itExp, itFloat, itFixPoint
// and itDynamic without a prefix) after optional blanks, with the
// separator(s) of DecPlaceSep and, in itExp and itDynamic, an exponent (at
// most 4200, the scanners' limit) behind at least one digit, and whose digits
// read as the number they show: none beyond 1.7E+308 (where the scanners
// stop), none so small that they read as 0.  Every path (typing, pasting,
// SetText, Value, a change of DecPlaceSep) follows that one rule per format.
// Hexadecimal digits (itHex, itDynamic after '$') are written in upper case
// as they are typed or pasted.
//
// TNumIO lets the edit do the typing and checks the text after every change:
// a text that is not a number of the format (ConvertNumString), or whose
// value lies outside RangeLow..RangeHigh, is replaced by the last accepted
// text (the value 0 is always accepted, so "-", "." and "0" can be typed on
// the way to a number).  The box may be empty while it is edited: Value is
// then the last number it held, and leaving the box (DoExit) empty puts that
// number's text back.  Integer formats refuse texts whose digits do not fit 32
// bits (a decimal beyond -2147483648..2147483647, more than 8 hexadecimal, 32
// binary or 11 octal digits of a 32-bit pattern), which the scanners would
// wrap.  Texts written by the control itself (Value, the rounded fixed-point
// text) are not checked again; a written Value is the text a refused edit
// returns to.  A refused key leaves the box as it was before the key: text (in
// itFixPoint the rounded text shown), caret and selection.  In itFixPoint an
// accepted text is shown with FixPointDecPlaces decimals (the digits typed,
// rounded half away from zero, not a binary value), keeping a typed '-' while
// the number is 0 and, while the caret is in front of the point, adding no
// whole digit the user has not typed (".50" once the only whole digit is
// deleted); the caret keeps its place before or behind the point, and the
// point typed in front of the point (or over a selection there, which it
// replaces) takes the caret behind it with the decimals selected, so "-2.25"
// or "3.14" typed over everything gives that number.  A point deleted alone
// with only zeros behind it takes them along (the number stays), and a
// deletion that leaves nothing but blanks, the point and zeros empties the
// box: Backspace from the end clears "1.50" in four strokes.
//
// TNumIO2 checks every keystroke before it takes effect (CheckValidity),
// which takes every text the keys let stand: the empty text, "-", "+" and
// in itDynamic a lone '$', '%' or '&' (the beginnings of a number, read as
// 0), and the numbers of the format; decimal integers beyond 32 bits and
// hexadecimal, octal and binary digits beyond a 32-bit pattern do not pass.
// A refused key (also one that types nothing) changes nothing, the selection
// included.  Keys (virtual-key codes): digits, 'A'..'F' and the number pad
// type; Shift with '4', '5', '6' types '$', '%', '&'; plus, minus, comma and
// period keys type their sign ('+', '-', ',', '.'); typing replaces the
// selection; Backspace, Delete, Home, End, the arrows (with Shift they
// select; Up and Down as Left and Right); Ctrl+A selects all; Tab moves the
// focus to the next control (Shift too; read-only, the form moves it as for
// any control); Ctrl+C, Ctrl+X and Ctrl+V (in place of the selection) use the
// clipboard's text.  Read-only, only the keys that change no text work.
//
// In itFixPoint the digit a typed one takes the place of is selected after
// every key and click: the decimal at the caret, or a lone whole digit 0 in
// front of the caret (Shift with an arrow selects from the caret, not from
// that digit; a drag selects from the press to the mouse); the point typed
// in front of the point (or over a selection there, which it deletes) takes
// the caret behind it: Home, Delete, "7.25" in "0.00" gives 7.25.  A number
// typed or pasted over a selection, or into a text without the point, gets
// the decimals: "-" over everything shows "-0.00" with the 0 selected, so
// "-7.25" typed over everything gives that number, a pasted "3.5" becomes
// "3.50" and "3.567" "3.57"; the point typed first gets the whole digit 0
// ("0.00").  The point and the places of the decimals stay when something is
// deleted: a decimal deleted becomes 0, Backspace behind the point takes the
// whole digit in front of it, Delete in front of it the first decimal, and
// each moves the caret over what it deleted ("2.25", End, Backspace gives
// "2.20" with the caret behind "2.2"; two more give "0.00" with the 0
// selected: the whole part never stays empty, and the next digit typed
// replaces that 0); the digit the caret overwrites is no selection to
// delete.
//
// Pasting: both controls paste the clipboard's text without the white space
// around it (blanks, tabs, line breaks: what a copied spreadsheet cell or
// line brings along), by the rules of typing; white space inside it, or a
// text of several lines, is refused.  A hexadecimal, octal or binary number
// pasted over the whole text shows as Value writes it (all the digits of
// the pattern: "beef" shows "0000BEEF").  A clipboard that did not answer
// (TClipboard::NoAnswer) pastes nothing, and the user is told.
// With a Shift or Ctrl key the state delivered with the key counts.  A key
// held with Alt types nothing.  Enter and Escape go to the form's default and
// cancel buttons first.  The caret blinks on timer 1 of the control every
// 500 ms of the application's clock while it has the focus.
//
// Decimal separators: DecPlaceSep chooses the separator both controls take
// (dsSystem: the one of FormatSettings, never the C locale's; dsBoth: '.'
// and ','); a box holds only the one it writes ('.' for dsBoth: a ','
// typed, pasted or set becomes '.'), and a change of DecPlaceSep rewrites
// the separators of the text, so the number shown stays (its decimals too,
// in itFixPoint).  The number pad's decimal key (VK_DECIMAL,
// VK_SEPARATOR) types that separator whatever character the keyboard
// layout gives it.
//
// Values are read with the library's scanners (ScanFPNum, ScanDecimal,
// ScanHex, ScanOctal, ScanBin) and written with strff, Hex, Octal and Bin;
// integers round to the nearest, halves to even.  Hexadecimal, octal and
// binary texts are 32-bit patterns read as signed numbers: "FFFFFFFF" is -1
// and "80000000" -2147483648, so a range for these formats should lie within
// -2147483648..2147483647 (0..7FFFFFFF for the positive patterns).  A NaN
// written (SetValue) is ignored, an infinity written as +-1.7E+308; itInt
// writes the nearest 32-bit integer, the number its text reads as.
//
// Units: the values are the caller's; geometry in pixels of the control.
// Failures: a refused edit puts the last good text back (and beeps with Beep
// set), then fires OnRefused; nothing else raises except EQELNumIO2Error "Component "<name>": no
// timer available" when the platform has no timer left for the caret, and
// "Component "<name>": integer overflow" from IntegerValue beyond 32 bits.
// Range limits that are not numbers (NaN) are ignored.
// Owners: every constructor's AOwner may be nullptr; an owner deletes what it
// owns, an object without one is the caller's to delete.
// Threads: the user-interface thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "qel/core/Qel_qelbase.h"
#include "qel/platform/Controls.h"
#include "qel/platform/StdCtrls.h"

namespace qel {

// The input formats of the numeric edit box, the numeric input control and
// the row editor.  itDynamic: the first character chooses ('$' hexadecimal,
// '%' binary, '&' octal, anything else as itExp).
enum TInFormat : uint8_t { itExp, itFloat, itFixPoint, itInt, itHex, itOct, itBin, itDynamic };

QEL_DECLARE_EXCEPTION(EQELNumIO2Error, EQELError);

// ---- TNumIO --------------------------------------------------------------------------
// Starts as itDynamic, 2 fixed-point decimals, no beep, the locale's decimal
// separator and an empty text.  The range is 0..0 for a control created at
// run time (it accepts only texts of value 0 until the program sets a range)
// and -uc_MaxDouble..uc_MaxDouble in the form designer.
class TNumIO : public TCustomEdit {
 public:
  explicit TNumIO(TComponent* AOwner);

  // From another TNumIO: format, beep, range and separator mode (not the
  // fixed-point decimals, not the text).  Other sources: the platform's error.
  void Assign(const TPersistent* Source) override;

  // A changed format or separator mode, and every range write, forget the
  // last accepted text and check the text at once as it stands (see Change;
  // the fixed-point text is not rounded then).  A changed separator mode
  // first rewrites the separators of the text and then checks only its
  // format, so the number stays, within the range or not.  A last number
  // (of an empty box) that the new settings do not take is forgotten.
  TInFormat InputFormat() const { return FInFormat; }
  void SetInputFormat(TInFormat Value);
  bool Beep() const { return FBeep; }
  void SetBeep(bool Value) { FBeep = Value; }
  TDecPSep DecPlaceSep() const { return FDecPSep; }
  void SetDecPSep(TDecPSep Value);
  // Decimals of itFixPoint, clamped to 1..8; the text is not rewritten.
  int32_t FixPointDecPlaces() const { return FFixPDecPl; }
  void SetFixPointDecPlaces(int32_t Value);
  // A limit written beyond the other one swaps roles with it: the old other
  // limit becomes this one and the written value the other.
  double RangeLow() const { return FMinimum; }
  void SetRangeLow(double Value);
  double RangeHigh() const { return FMaximum; }
  void SetRangeHigh(double Value);

  // The text read as ConvertNumString reads it; 0 when it is no number of
  // the box.  While the box is empty: the last number it held (0 before any).
  double Value() const;
  // Writes Value as its format shows it (itExp and itDynamic scientific with
  // 5 decimals, one character wider for a three-digit exponent, itFloat 8
  // decimals, itFixPoint FixPointDecPlaces, each with the separator of
  // DecPlaceSep; itInt the nearest 32-bit integer, itHex 8 digits, itOct and
  // itBin all digits of the 32-bit pattern, at least 8), unchecked and
  // without OnChange.
  void SetValue(double Value);

  // True when Text is a number of the current format and separator, or its
  // beginning (leading blanks ignored, no inner blank; a text of blanks is
  // 0); Value receives it (0 on failure, unchanged for the empty text, which
  // is no number).
  bool ConvertNumString(std::string_view Text, double& Value) const;
  // Writes the text without checking it or firing OnChange.
  void SetEditText(std::string_view Text);
  // Ctrl+V, Shift+Insert and the program's call paste the clipboard's text
  // without the white space around it; a text of several lines is refused
  // (a beep with Beep set), one of white space alone pastes nothing.  In
  // itHex, itOct and itBin a number pasted over the whole text is then
  // written as Value writes it (all the digits of the pattern).
  void PasteFromClipboard() override;

  // After every refused edit (a key, a paste, a setting the text no longer
  // meets), once the box shows its last accepted text again and has beeped
  // (with Beep set): a program tells its user here why (a hint line, a
  // status line).
  TNotifyEvent OnRefused;

 protected:
  void AssignTo(TPersistent* Dest) const override;
  // Checks the new text; fires OnChange only for an accepted one (the empty
  // text included).
  void Change() override;
  void KeyDown(uint16_t& Key, TShiftState Shift) override;
  void KeyPress(char& Key) override;
  // Leaving an empty box puts the text of its last number back.
  void DoExit() override;

 private:
  // Whether Text is a number of the box within its range (0 always is).
  bool Accepts(std::string_view Text, double& Value) const;
  // What Change checks: an edit; after a changed setting the text as it
  // stands (not rewritten); after a changed separator only the format, so
  // that the number stays.  A last number the box no longer takes is
  // forgotten.
  enum TCheck : uint8_t { ckEdit, ckSetting, ckSeparator };
  void CheckAgain(TCheck Check);
  // A fixed-point text after a key that deleted part of it (false: the key
  // did more than delete).
  bool FixedDeletion(std::string& Text) const;
  // The beep (with Beep set) and OnRefused.
  void Refused();
  // The box as the user saw it before the key being handled: a key refused
  // leaves text, caret and selection as they were.
  struct TBeforeKey {
    bool Valid = false;
    std::string Text;
    int32_t Anchor = 0, Caret = 0;
    char Char = 0;  // the character typed (0: another key)
  };
  void RememberBeforeKey(char Char = 0);
  TBeforeKey FBeforeKey;
  TInFormat FInFormat = itDynamic;
  int32_t FFixPDecPl = 2;
  std::string FOldText;
  // The last number the box held (its text): Value while the box is empty.
  std::string FLastText;
  bool FInternalChg = false;
  TCheck FCheck = ckEdit;
  bool FPadKey = false;  // the key down is the number pad's decimal key
  bool FBeep = false;
  double FMinimum = 0;
  double FMaximum = 0;
  TDecPSep FDecPSep = dsSystem;
};

// ---- TNumIO2 -------------------------------------------------------------------------

using TOnGaugeChangeEvent = std::function<void(TObject* Sender, TShiftState Shift, double GaugeValue)>;

// Layout, left to right: the left text in a zone LeftSpace wide, the text
// box (TextBoxWidth), the spin buttons (ButSpace away, ButWidth wide,
// ButHeight high, up in the upper half), the right text.  The gauge bar lies
// under them (GaugeLeftMargin, GaugeWidth, GaugeHeight, GaugeTopMargin below
// the text zone).  Every paint draws the whole control into a bitmap first.
//
// Starts 160 x 28 pixels, itFloat with 2 decimals (6 significant digits for
// itExp), range 0..1000, both separators, centred number, lowered frames, no
// buttons and no gauge, a tab stop.
class TNumIO2 : public TCustomControl {
 public:
  // Starts the caret timer: EQELNumIO2Error when none is available.
  explicit TNumIO2(TComponent* AOwner);

  // From another TNumIO2: the box's geometry, decimals, texts, frame,
  // alignments, colours, format, text with caret and selection, separator
  // mode, range and the flags (not buttons, gauge, pivots or events).
  void Assign(const TPersistent* Source) override;
  // Height at least 18 (lowering ButHeight to it when smaller).
  void SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) override;
  // Stores, passes it to the platform and repaints at once.
  void SetEnabled(bool Value) override;
  // Focuses the control and restarts the caret's blinking (not read-only).
  void SetFocus() override;
  void Paint() override;

  // -- the number --
  double Value() const;
  // Replaces the text by the value in the format (itExp: SignificantDigits
  // in the short scientific form " d.dddE+xx", one character wider for a
  // three-digit exponent (1E+100 and above, below 1E-99), so that the text
  // reads back as the value (magnitudes beyond 1.7E+308 read as 1.7E+308,
  // the scanners' limit); itFloat and itFixPoint: FixPointDecPlaces
  // decimals; these three with the separator of DecPlaceSep; itInt: the
  // nearest 32-bit integer; itDynamic: the rounded integer; itHex 8, itOct
  // 11, itBin 32 digits of the rounded 32-bit value).  Caret and selection stay (within the text); no
  // OnChange.
  void SetValue(double Value);
  // Value rounded; EQELNumIO2Error "integer overflow" beyond 32 bits.
  int32_t IntegerValue() const;
  bool OutOfRange() const;
  // Whether a text may stand in the box in the current format and separator:
  // a number (in itFixPoint with exactly FixPointDecPlaces decimals behind
  // its separator) or the beginning of one that the keys let stand ("", "-",
  // "+", a lone prefix of itDynamic); Value reads texts by the same rule (0
  // for the beginnings and for others).
  bool CheckValidity(std::string_view Instring) const;
  // Fires OnChange.
  void Changed();

  // -- text, caret and selection (byte offsets) --
  const std::string& Text() const { return FInBuffer; }
  // Taken when empty or valid (caret and selection go to 0; in dsBoth a ','
  // becomes '.'), else ignored.
  void SetText(std::string_view Value);
  // Clamped to the text; the caret goes there; the other end follows when
  // the selection would be inverted.  Every key, paste and cut leaves
  // 0 <= SelBegin <= SelEnd <= the text's length, and the caret within it.
  int32_t SelBegin() const { return FSelBegin; }
  void SetSelBegin(int32_t Value);
  int32_t SelEnd() const { return FSelEnd; }
  void SetSelEnd(int32_t Value);
  int32_t CaretPos() const { return FCaretPos; }
  // The caret's blink phase: shown or not.
  bool CaretVisible() const { return FCaretVisib; }
  // 0 over the left zone, 1 over the text box, 2 right of it (last move).
  int32_t MouseAreaCode() const { return FMouseAreaCode; }
  // The x of caret position n, and the caret position nearest to x (0 when
  // the text is empty or its characters are narrower than a pixel).
  int32_t CharPosToXCoords(int32_t CharPos);
  int32_t XCoordsToCharPos(int32_t X);

  // -- format and range --
  TInFormat InputFormat() const { return FInputFormat; }
  // Reads the value in the old format and writes it in the new one.
  void SetInputFormat(TInFormat Value);
  TDecPSep DecPlaceSep() const { return FDecPSep; }
  // Rewrites the separators in the text to the new mode's (dsBoth: '.').
  void SetDecPlaceSep(TDecPSep Value);
  // 1..15 (smaller values are ignored); the value is written again.
  int32_t FixPointDecPlaces() const { return FDecP; }
  void SetFixPointDecPlaces(int32_t Value);
  int32_t SignificantDigits() const { return FSigDig; }
  void SetSignificantDigits(int32_t Value);
  // A limit written beyond the other one moves the other one with it.
  double RangeLow() const { return FMinimum; }
  void SetRangeLow(double Value);
  double RangeHigh() const { return FMaximum; }
  void SetRangeHigh(double Value);
  bool Beep() const { return FBeep; }
  void SetBeep(bool Value);
  // Blocks keyboard editing (copying stays); buttons and gauge still work.
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool Value);
  // The height follows the font at every paint ("E0" + 6 pixels).
  bool AutoSize() const { return FAutoSize; }
  void SetAutoSize(bool Value);
  bool HideSelection() const { return FHideSel; }
  void SetHideSelection(bool Value);

  // -- layout and look --
  int32_t LeftSpace() const { return FLeftSpace; }
  void SetLeftSpace(int32_t Value);
  int32_t TextBoxWidth() const { return FTextBoxWidth; }
  void SetTextBoxWidth(int32_t Value);  // 0..1048576
  const std::string& LeftText() const { return FLeftText; }
  void SetLeftText(const std::string& Value);
  const std::string& RightText() const { return FRightText; }
  void SetRightText(const std::string& Value);
  TAlignment Alignment() const { return FAlignment; }
  void SetAlignment(TAlignment Value);
  TAlignment LeftTextAlignment() const { return FLTAlignment; }
  void SetLeftTextAlignment(TAlignment Value);
  TAlignment RightTextAlignment() const { return FRTAlignment; }
  void SetRightTextAlignment(TAlignment Value);
  TFrameStyle FrameStyle() const { return FFrameStyle; }
  void SetFrameStyle(TFrameStyle Value);
  // csBWG: grey and white frame lines clGray and clWhite; csSystem: the
  // button shadow and highlight colours.
  TColorScheme ColorScheme() const { return FColorScheme; }
  void SetColorScheme(TColorScheme Value);
  TColor ColorBoxBG() const { return FColorBoxBG; }
  void SetColorBoxBG(TColor Value);
  TColor ColorBoxText() const { return FColorBoxText; }
  void SetColorBoxText(TColor Value);
  TColor ColorOutBG() const { return FColorOutBG; }
  void SetColorOutBG(TColor Value);
  TColor ColorOutText() const { return FColorOutText; }
  void SetColorOutText(TColor Value);
  // The box and number while the value lies outside the range.
  TColor ColorWarnBG() const { return FColorWarnBG; }
  void SetColorWarnBG(TColor Value);
  TColor ColorWarnText() const { return FColorWarnTxt; }
  void SetColorWarnText(TColor Value);

  // -- spin buttons --
  bool ButVisible() const { return FButVisible; }
  void SetButVisible(bool Value);
  bool But3D() const { return FBut3D; }
  void SetBut3D(bool Value);
  int32_t ButWidth() const { return FButWidth; }
  void SetButWidth(int32_t Value);     // 8..50
  int32_t ButHeight() const { return FButHeight; }
  void SetButHeight(int32_t Value);    // 18..Height
  int32_t ButSpace() const { return FButSpace; }
  void SetButSpace(int32_t Value);     // 0..50
  // The step without pivots.
  double ButIncrem() const { return FButIncrem; }
  void SetButIncrem(double Value);
  TColor ButColor() const { return FButColor; }
  void SetButColor(TColor Value);
  // Preset values (ascending) the buttons step through and the gauge snaps
  // to; empty: steps of ButIncrem within the range.
  std::vector<double> ButtonPivots;

  // -- gauge --
  bool GaugeVisible() const { return FGaugeVisib; }
  void SetGaugeVisible(bool Value);
  int32_t GaugeHeight() const { return FGaugeHeight; }
  void SetGaugeHeight(int32_t Value);
  int32_t GaugeWidth() const { return FGaugeWidth; }
  void SetGaugeWidth(int32_t Value);
  int32_t GaugeLeftMargin() const { return FGaugeLeftMarg; }
  void SetGaugeLeftMargin(int32_t Value);
  int32_t GaugeTopMargin() const { return FGaugeTopMarg; }
  void SetGaugeTopMargin(int32_t Value);
  TColor GaugeColor() const { return FGaugeColor; }
  void SetGaugeColor(TColor Value);
  TColor GaugeColorBg() const { return FGaugeColorBg; }
  void SetGaugeColorBg(TColor Value);
  TColor GaugeColorFrame() const { return FGaugeColorFrm; }
  void SetGaugeColorFrame(TColor Value);
  TFrameStyle GaugeFrameStyle() const { return FGaugeFrameSt; }
  void SetGaugeFrameStyle(TFrameStyle Value);

  // After every change of the value by the user (keys, buttons, the gauge
  // once the mouse is released).
  TNotifyEvent OnChange;
  // After every refused key (one the field has no use for, one whose text
  // the format refuses, a paste included), once it has beeped (with Beep
  // set); the field is as it was before the key.
  TNotifyEvent OnRefused;
  // While the gauge is dragged, with the new value: the number the field
  // shows and Value reads (rounded to its decimals), not the one under the
  // pointer.
  TOnGaugeChangeEvent OnGaugeChange;

  uint32_t WMGetDlgCode() override;
  void WMSetFocus() override;
  void WMTimer(int32_t TimerID) override;

  // The caret's timer.
  static constexpr int32_t CaretTimer = 1;

 protected:
  void AssignTo(TPersistent* Dest) const override;
  void CreateWnd() override;
  void KeyDown(uint16_t& Key, TShiftState Shift) override;
  void KeyUp(uint16_t& Key, TShiftState Shift) override;
  void MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseMove(TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void Click() override;

 private:
  void RestartCaretTimer();
  // Runs a key on the buffer; false when the control went away meanwhile.
  bool EditKey(uint16_t Key);
  void DeleteSelection();
  // EditKey's steps: a deleted selection that leaves nothing writes 0; the
  // Ctrl keys (true: refused); the caret keys; a typed character.
  void CutSelection();
  // itFixPoint keeps its point and the number of its decimals: a deletion
  // takes the whole digits (and sign) of From..To and writes 0 for the
  // decimals there; false (nothing done) for other formats, a text without
  // the point, or all of it.
  size_t FixedPoint() const;
  bool FixedRemove(int32_t From, int32_t To);
  // Backspace and Delete without a selection of the user's.
  void RemoveBack();
  void RemoveForward();
  // The selection is the digit a fixed-point caret overwrites.
  bool DigitSelected() const;
  // A text on the way to a number that no key may be refused for: "", "-",
  // "+", and in itDynamic a lone prefix.
  bool Beginning(std::string_view S) const;
  bool ControlKey(uint16_t Key, bool Selection, bool& Selecting);
  void CaretKey(uint16_t Key, bool Selection, bool& Selecting);
  void InsertTyped(char Typed, bool Selection);
  // In itFixPoint: a number without all its decimals gets them.
  void FitDecimals();
  // In itFixPoint the whole part never stays empty: a deletion or a sign
  // that leaves no whole digit gets the digit 0 in front of the point.
  void KeepWholeDigit();
  // In itFixPoint the digit a typed one takes the place of is selected: the
  // decimal at the caret, or the lone whole digit 0 in front of it.
  bool SelectDigit();
  void ClampCaret();
  // The format's rule, which CheckValidity and Value share.
  bool ReadText(std::string_view S, double& Value) const;
  int32_t GaugeBand() const;
  // Sets the value of gauge column X; returns it.
  double SetGaugeValue(int32_t X);
  void StepValue(bool Up);
  void DrawPicture(TBitmap& Picture, int32_t B);
  // The steps of DrawPicture (B: the text box's last inner row).
  void DrawSideText(TCanvas& c, const std::string& Text, int32_t X, int32_t Y);
  void DrawSpinButtons(TCanvas& c);
  void DrawGauge(TCanvas& c, double Value);
  void DrawTextBox(TCanvas& c, int32_t B, bool OutOfRange);
  void DrawNumber(TCanvas& c, int32_t B, int32_t Y, bool OutOfRange);
  void FrameColours(TFrameStyle Style, TColor& A, TColor& Bc) const;

  int32_t FLeftSpace = 35;
  bool FSuppressPaint = true;
  int32_t FTextBoxWidth = 80;
  bool FValueChanged = false;
  int32_t FDecP = 2;
  int32_t FSigDig = 6;
  int32_t FButWidth = 18;
  int32_t FButSpace = 3;
  double FButIncrem = 1.0;
  bool FButVisible = false;
  bool FBut3D = true;
  int32_t FButHeight = 28;
  TColor FButColor = clSilver;
  std::string FInBuffer;
  int32_t FCaretPos = 0;
  bool FCaretVisib = true;
  bool FGaugeVisib = false;
  int32_t FGaugeHeight = 8;
  int32_t FGaugeWidth = 82;
  int32_t FGaugeLeftMarg = 35;
  int32_t FGaugeTopMarg = 3;
  TColor FGaugeColor = clNavy;
  TColor FGaugeColorBg = clSilver;
  TColor FGaugeColorFrm = clGray;
  TFrameStyle FGaugeFrameSt = fsLowered;
  std::string FLeftText;
  std::string FRightText;
  TFrameStyle FFrameStyle = fsLowered;
  TAlignment FAlignment = taCenter;
  TAlignment FLTAlignment = taRightJustify;
  TAlignment FRTAlignment = taLeftJustify;
  int32_t FMouseAreaCode = 0;
  TColor FColorBoxBG = clWhite;
  TColor FColorBoxText = clBlack;
  TColor FColorOutBG = clBtnFace;
  TColor FColorOutText = clBlack;
  TColor FColBlackLine = clBlack;
  TColor FColGrayLine = clGray;
  TColor FColWhiteLine = clWhite;
  TColor FColorWarnBG = 0x6088FFF0;
  TColor FColorWarnTxt = clRed;
  TColorScheme FColorScheme = csBWG;
  int32_t FSelBegin = 0;
  int32_t FSelEnd = 0;
  // The caret whose digit the field selected itself (itFixPoint), else -1.
  int32_t FDigitAt = -1;
  TDecPSep FDecPSep = dsBoth;
  TInFormat FInputFormat = itFloat;
  bool FKeyShifted = false;
  bool FKeyCntrl = false;
  bool FHideSel = true;
  double FMaximum = 1000.0;
  double FMinimum = 0.0;
  bool FOnlineCheck = true;
  bool FBeep = false;
  bool FReadOnly = false;
  bool FAutoSize = false;
  std::unique_ptr<TBitmap> FPicture;
};

}  // namespace qel
