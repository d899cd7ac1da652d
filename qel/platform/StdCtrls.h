// The standard controls: single-line edits and memos (TCustomEdit, TEdit,
// TCustomMemo, TMemo).  Every one draws itself through StdLook.h, in the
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

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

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

}  // namespace qel
