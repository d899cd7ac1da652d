// The standard controls: labels (TCustomLabel, TLabel), single-line edits
// and memos (TCustomEdit, TEdit, TCustomMemo, TMemo), and the scroll bar
// (TScrollBar).  Every one draws itself through StdLook.h, in the
// one flat look of the library, and runs the same on every host.
//
// Text is UTF-8.  Caret positions, SelStart and SelLength are 0-based byte
// offsets into Text(), always at character boundaries (Utf8NextChar in
// SysUtils.h: a valid UTF-8 sequence is one character, any other byte one of
// its own, drawn as U+FFFD); offsets given inside a character move back to
// its start.  In a memo a line break counts two bytes (CR LF), as in Text().
// Texts of any length and bytes are accepted; what does not fit the control
// is scrolled, never cut.
//
// Handlers may delete the control that called them (or its form): the
// control stops at once after the call (TAliveToken in Classes.h).
//
// Units: pixels; MaxLength in bytes.
// Failures: setters clamp what is out of range (offsets, lengths, counts);
// EListError for list indices where Items say so.
// Threads: the user-interface thread only.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "qel/platform/Controls.h"
#include "qel/platform/Forms.h"
#include "qel/platform/StdLook.h"

namespace qel {

// Controls take bsNone or bsSingle.
using TBorderStyle = TFormBorderStyle;

enum TEditCharCase : uint8_t { ecNormal, ecUpperCase, ecLowerCase };

// The caret of a focused edit blinks on this timer of the control, every
// CaretBlinkTime milliseconds of the application's clock.
constexpr int32_t CaretTimerID = 0x7E01;
constexpr uint32_t CaretBlinkTime = 500;

// ---- text drawing -------------------------------------------------------------------

// Flags of DrawText and of a label's DoDrawText.
constexpr uint32_t DT_LEFT = 0x0000;
constexpr uint32_t DT_CENTER = 0x0001;
constexpr uint32_t DT_RIGHT = 0x0002;
constexpr uint32_t DT_VCENTER = 0x0004;  // DT_SINGLELINE only
constexpr uint32_t DT_BOTTOM = 0x0008;   // DT_SINGLELINE only
constexpr uint32_t DT_WORDBREAK = 0x0010;
constexpr uint32_t DT_SINGLELINE = 0x0020;
constexpr uint32_t DT_EXPANDTABS = 0x0040;
constexpr uint32_t DT_NOCLIP = 0x0100;
constexpr uint32_t DT_CALCRECT = 0x0400;
constexpr uint32_t DT_NOPREFIX = 0x0800;

// Draws Text in Rect with the canvas's font (and brush: set bsClear to draw
// over what is there): lines break at CR LF, LF and CR (unless
// DT_SINGLELINE) and, with DT_WORDBREAK, between words to fit Rect's width
// (a word wider than that between characters); each line is aligned by
// DT_CENTER or DT_RIGHT; tabs reach stops every eight digits; '&' marks the
// next character as the accelerator, drawn underlined ("&&" is one '&';
// DT_NOPREFIX draws every '&').  Cut to Rect unless DT_NOCLIP.  With
// DT_CALCRECT nothing is drawn: Rect's bottom edge moves to fit the text, and
// its right edge to fit the widest line unless the text wrapped into several
// (an empty text measures as one blank).  Returns the text's height.
int32_t DrawText(TCanvas& Canvas, std::string_view Text, TRect& Rect, uint32_t Flags);

// ---- TCustomLabel --------------------------------------------------------------------
// A caption on its parent's surface.  '&' marks the accelerator (with
// ShowAccelChar): the form offers typed accelerators to its controls as
// CM_DIALOGCHAR (Controls.h), and the label then focuses FocusControl.
// With AutoSize (the default) the label sizes itself to its caption
// whenever the caption, the font, WordWrap or ShowAccelChar change: the width
// of the longest line (with WordWrap: the width stays, the height grows), a
// right-aligned label keeping its right edge.  Not Transparent, it fills
// itself with Color (its parent's by default); disabled, the caption greys.
//
// Paint fills the background, measures the caption through DoDrawText with
// DT_CALCRECT when Layout is not tlTop, then draws it through DoDrawText:
// labels that draw their text otherwise (rotated) override DoDrawText only.
class TCustomLabel : public TGraphicControl {
 public:
  explicit TCustomLabel(TComponent* AOwner);

  TAlignment Alignment() const { return FAlignment; }
  void SetAlignment(TAlignment Value);
  TTextLayout Layout() const { return FLayout; }
  void SetLayout(TTextLayout Value);
  bool AutoSize() const { return FAutoSize; }
  void SetAutoSize(bool Value);
  bool WordWrap() const { return FWordWrap; }
  void SetWordWrap(bool Value);
  bool Transparent() const { return FTransparent; }
  void SetTransparent(bool Value);
  bool ShowAccelChar() const { return FShowAccelChar; }
  void SetShowAccelChar(bool Value);
  // The control the accelerator focuses; nullptr once that control is deleted.
  TWinControl* FocusControl() const { return FFocusAlive ? FFocusControl : nullptr; }
  void SetFocusControl(TWinControl* Value);

  void Paint() override;
  void ControlMessage(TControlMessage& Message) override;
  void CMTextChanged() override;
  void CMFontChanged() override;

 protected:
  // Draws (or with DT_CALCRECT measures) the label's text in Rect on Canvas
  // with the label's font: DrawText with the flags, greyed when disabled.
  virtual void DoDrawText(TRect& Rect, uint32_t Flags);
  // The text DoDrawText draws: the caption.
  virtual std::string GetLabelText() const { return Caption(); }
  // Sizes the label to its text when AutoSize is on.
  void AdjustBounds();
  void Loaded() override;

 private:
  uint32_t DrawFlags() const;
  TAlignment FAlignment = taLeftJustify;
  TTextLayout FLayout = tlTop;
  bool FAutoSize = true;
  bool FWordWrap = false;
  bool FTransparent = false;
  bool FShowAccelChar = true;
  TWinControl* FFocusControl = nullptr;
  TAliveToken FFocusAlive;
};

class TLabel : public TCustomLabel {
 public:
  using TCustomLabel::TCustomLabel;
};

// ---- TCustomEdit -------------------------------------------------------------------
// A single-line edit box (and the base of memos and combo boxes).
//
// Typing replaces the selection with the character; Backspace (the key press
// #8) and Delete remove the character before or after the caret, or the
// selection; Ctrl+Backspace (#127) and Ctrl+Delete a word.  The caret moves
// with Left and Right (Ctrl: by words), Home and End; with Shift they extend
// the selection from where it started.  A press places the caret (Shift:
// extends the selection), a drag selects, a double click selects the word
// (and a drag after it selects by words).  Clipboard: Ctrl+C and Ctrl+Insert
// copy, Ctrl+X and Shift+Delete cut, Ctrl+V and Shift+Insert paste (up to
// the first line break), Ctrl+A selects all, Ctrl+Z and Alt+Backspace undo
// the last edit (a run of typing is one edit; undoing twice redoes).  A
// password edit copies and cuts nothing.
//
// Change runs exactly once after each edit of the text, whether by the user
// or by SetText, with the text, caret and selection already in their new
// state; it fires OnChange.  An override may set the text and the caret again
// (a validating edit puts back the last good text): those setters work inside
// Change, and setting the text there runs Change once more (for the text it
// set).  SetText with the text the edit already has changes nothing and runs
// no Change.
class TCustomEdit : public TCustomControl {
 public:
  explicit TCustomEdit(TComponent* AOwner);
  ~TCustomEdit() override;

  // -- text --
  std::string Text() const;
  // Replaces the text (never cut by MaxLength), keeps the caret's offset
  // where the new text allows (at its end otherwise) without a selection,
  // clears Modified and the undo; runs Change when the text differs.
  void SetText(std::string_view Value);
  // Bytes of Text().
  int32_t GetTextLen() const;
  void Clear() { SetText({}); }

  // -- caret and selection --
  // The start of the selection (the caret without one).  Setting it moves
  // the caret there and drops the selection.
  int32_t SelStart() const;
  void SetSelStart(int32_t Value);
  // Bytes selected.  Setting it selects from SelStart on (a negative value
  // selects backwards), the caret at the far end.
  int32_t SelLength() const;
  void SetSelLength(int32_t Value);
  std::string SelText() const;
  // Replaces the selection as typing would (MaxLength and CharCase apply,
  // ReadOnly does not); runs Change when the text changed.
  void SetSelText(std::string_view Value);
  void SelectAll();
  // Deletes the selected text (Change when there was one).
  void ClearSelection();
  // The caret: X is its byte offset in its line, Y the line (0 in an edit).
  TPoint CaretPos() const;
  void SetCaretPos(TPoint Value);

  // -- clipboard and undo (whatever ReadOnly says, a read-only edit only copies) --
  void CopyToClipboard();
  void CutToClipboard();
  void PasteFromClipboard();
  bool CanUndo() const;
  void Undo();
  void ClearUndo();

  // -- settings --
  // Set by edits of the user (and SetSelText, paste, undo); cleared by SetText.
  bool Modified() const;
  void SetModified(bool Value);
  // The most bytes the user can bring into the text (0: no limit); typed and
  // pasted text is cut to fit, never inside a character.  SetText is not cut.
  int32_t MaxLength() const { return FMaxLength; }
  void SetMaxLength(int32_t Value) { FMaxLength = Value < 0 ? 0 : Value; }
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool Value);
  // Shows every character as this ASCII character (0: the text itself).
  char PasswordChar() const { return FPasswordChar; }
  void SetPasswordChar(char Value);
  // Upper- or lower-cases ASCII letters as they are typed (and the text when
  // set).
  TEditCharCase CharCase() const { return FCharCase; }
  void SetCharCase(TEditCharCase Value);
  // Selects the whole text when the edit takes the focus from the keyboard
  // (Tab), not from a press.
  bool AutoSelect() const { return FAutoSelect; }
  void SetAutoSelect(bool Value) { FAutoSelect = Value; }
  // The height follows the font (single-line edits): one line, the margins
  // and the border.
  bool AutoSize() const { return FAutoSize; }
  void SetAutoSize(bool Value);
  // Without the focus the selection is not shown (with HideSelection off it
  // shows in the inactive selection colour).
  bool HideSelection() const { return FHideSelection; }
  void SetHideSelection(bool Value);
  TBorderStyle BorderStyle() const { return FBorderStyle; }
  void SetBorderStyle(TBorderStyle Value);

  // -- geometry (client coordinates) --
  // Where the text is drawn.
  virtual TRect EditRect() const;
  // The caret's rectangle (one pixel wide, a line high), shown or not.
  TRect CaretRect();
  // The offset (as SelStart counts) nearest to a client point.
  int32_t OffsetAt(TPoint P);

  TNotifyEvent OnChange;

  void Paint() override;
  uint32_t WMGetDlgCode() override;
  void WMSetFocus() override;
  void WMKillFocus() override;
  void WMTimer(int32_t TimerID) override;
  void CMMouseEnter() override;
  void CMMouseLeave() override;
  void CMFontChanged() override;
  void WMSize(int32_t NewClientWidth, int32_t NewClientHeight) override;
  void SetEnabled(bool Value) override;

 protected:
  // After each change of the text; fires OnChange.
  virtual void Change();
  void KeyDown(uint16_t& Key, TShiftState Shift) override;
  void KeyPress(char& Key) override;
  void MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseMove(TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  // Replaces the selection with Text as the user's edit does: MaxLength and
  // CharCase apply, the undo records it, Modified is set and Change runs.
  // False when nothing changed (read-only, nothing fits).  Combo boxes and
  // grid editors type through it.
  bool UserReplace(std::string_view Text);
  // Multi-line editing (memos): Enter and Tab as the memo says, Up, Down,
  // PageUp, PageDown, Ctrl+Home and Ctrl+End, line breaks in pasted text.
  bool MultiLine() const { return FMultiLine; }
  void SetMultiLine(bool Value) { FMultiLine = Value; }

 private:
  friend struct EditAccess;
  struct TEditData;
  std::unique_ptr<TEditData> FData;
  int32_t FMaxLength = 0;
  bool FReadOnly = false;
  char FPasswordChar = 0;
  TEditCharCase FCharCase = ecNormal;
  bool FAutoSelect = true;
  bool FAutoSize = true;
  bool FHideSelection = true;
  bool FModified = false;
  bool FMultiLine = false;
  TBorderStyle FBorderStyle = bsSingle;
};

// An edit box: 121 x 23 pixels (the height follows the font), a tab stop.
class TEdit : public TCustomEdit {
 public:
  using TCustomEdit::TCustomEdit;
};

// ---- TScrollBar -------------------------------------------------------------------------

using TScrollEvent = std::function<void(TObject* Sender, TScrollCode ScrollCode, int32_t& ScrollPos)>;

// A scroll bar control (a tab stop, 121 x 17 pixels, horizontal).  The user
// steps it with the arrows (SmallChange), the track (LargeChange, repeating
// towards the pointer), the thumb (scTrack while dragged, scPosition when
// let go), the arrow keys, PageUp, PageDown, Home and End; a held arrow or
// track repeats after look::RepeatDelay every look::RepeatInterval
// milliseconds.  Each step calls Scroll (OnScroll) with the new position,
// which the handler may change; then the position is taken (clamped) and
// Change (OnChange) runs when it moved.  A press ends with scEndScroll.
// Positions run from Min to Max - PageSize + 1 (Max without a page); every
// setter clamps, and OnChange follows any change of Position.
class TScrollBar : public TCustomControl {
 public:
  explicit TScrollBar(TComponent* AOwner);

  // Changing the kind swaps width and height.
  TScrollBarKind Kind() const { return FBar.Kind; }
  void SetKind(TScrollBarKind Value);
  int32_t Min() const { return FBar.Min(); }
  int32_t Max() const { return FBar.Max(); }
  int32_t Position() const { return FBar.Position(); }
  int32_t PageSize() const { return FBar.PageSize(); }
  void SetMin(int32_t Value) { SetParams(Position(), Value, Max()); }
  void SetMax(int32_t Value) { SetParams(Position(), Min(), Value); }
  void SetPosition(int32_t Value) { SetParams(Value, Min(), Max()); }
  void SetPageSize(int32_t Value);
  // Max below Min counts as Min; the position is clamped into the range.
  void SetParams(int32_t APosition, int32_t AMin, int32_t AMax);
  int32_t SmallChange() const { return FBar.SmallChange; }
  void SetSmallChange(int32_t Value) { FBar.SmallChange = std::max(1, Value); }
  int32_t LargeChange() const { return FBar.LargeChange; }
  void SetLargeChange(int32_t Value) { FBar.LargeChange = std::max(1, Value); }

  TNotifyEvent OnChange;
  TScrollEvent OnScroll;

  void Paint() override;
  uint32_t WMGetDlgCode() override { return DLGC_WANTARROWS; }
  void WMTimer(int32_t TimerID) override;
  void WMSetFocus() override;
  void WMKillFocus() override;
  void CMMouseLeave() override;
  void SetEnabled(bool Value) override;
  void WMSize(int32_t NewClientWidth, int32_t NewClientHeight) override;

  // The timer of the repeating steps.
  static constexpr int32_t RepeatTimerID = 0x7E02;

 protected:
  virtual void Change();
  virtual void Scroll(TScrollCode ScrollCode, int32_t& ScrollPos);
  void KeyDown(uint16_t& Key, TShiftState Shift) override;
  void MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseMove(TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;

 private:
  struct TStep {
    TScrollCode Code;
    int32_t Pos;
  };
  // Runs the steps the bar asked for: Scroll, then the position and Change.
  // False when a handler deleted the control.
  bool RunSteps();
  bool SetPositionNotify(int32_t Value);
  TScrollBarPart FBar;
  std::vector<TStep> FSteps;
  bool FRepeating = false;
};

}  // namespace qel
