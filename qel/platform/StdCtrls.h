// The standard controls: labels (TCustomLabel, TLabel), single-line edits
// and memos (TCustomEdit, TEdit, TCustomMemo, TMemo), list boxes
// (TCustomListBox, TListBox) with the drop-down list that combo boxes and
// grid editors open (TPopupListBox), combo boxes (TCustomComboBox,
// TComboBox) and the scroll bar (TScrollBar).  Every one draws itself
// through StdLook.h, in the one flat look of the library, and runs the same
// on every host.  Hand-written: no library gives controls with this
// contract (messages, virtual clock, our canvas).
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
// Owners: every constructor's AOwner may be nullptr; an owner deletes what it
// owns, an object without one is the caller's to delete.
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
#include "qel/platform/StringList.h"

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
// right-aligned label keeping its right edge.  Anchored edges keep their gaps
// to the parent's: with both edges of an axis anchored the label keeps its
// size along it (the anchors size it; a longer caption is cut), anchored by
// its right (bottom) edge alone it keeps that edge.  Not Transparent, it fills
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
// (and a drag after it selects by words).  The key press of a key held with
// Alt (not AltGr) types nothing: it belongs to an accelerator, and reaches no
// OnKeyPress either.  Clipboard: Ctrl+C and Ctrl+Insert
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
  // Ctrl+V and Shift+Insert paste through it: an edit that takes only some
  // texts may clean up what it pastes.
  virtual void PasteFromClipboard();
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
  void KeyUp(uint16_t& Key, TShiftState Shift) override;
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

// ---- TCustomMemo ------------------------------------------------------------------------

enum TScrollStyle : uint8_t { ssNone, ssHorizontal, ssVertical, ssBoth };

class TCustomMemo;

// The lines of a memo, seen as a string list: Count lines (a last empty line,
// after a final line break, does not count), each without its line break.
// Every change goes through the memo as one edit of its text (Change runs
// once; the undo is cleared; the caret stays with the text around it).
// Indices outside 0..Count-1 (0..Count for Insert) raise EListError "List
// index out of bounds (<i>)".  A text with line breaks given to a line
// becomes several lines.
class TMemoStrings : public TPersistent {
 public:
  explicit TMemoStrings(TCustomMemo& Memo) : FMemo(Memo) {}
  int32_t Count() const;
  std::string Strings(int32_t Index) const;
  void SetStrings(int32_t Index, std::string_view S);
  std::string operator[](int32_t Index) const { return Strings(Index); }
  // Add appends a line and a line break (so the text ends with one).
  int32_t Add(std::string_view S);
  void Insert(int32_t Index, std::string_view S);
  void Delete(int32_t Index);
  void Clear();
  // The lines, each followed by CR LF; SetText is the memo's SetText.
  std::string Text() const;
  void SetText(std::string_view Value);
  // The first line equal to S (ASCII case ignored); -1: none.
  int32_t IndexOf(std::string_view S) const;
  void AddStrings(const TStringList& Other);
  void LoadFromFile(const std::string& FileName);
  void SaveToFile(const std::string& FileName) const;
  // From a TStringList or another memo's lines; AssignTo fills a TStringList.
  void Assign(const TPersistent* Source) override;

 protected:
  void AssignTo(TPersistent* Dest) const override;

 private:
  void CheckIndex(int32_t Index, int32_t Last) const;
  TCustomMemo& FMemo;
};

// A multi-line edit (a tab stop, 185 x 89 pixels).  Besides the keys of the
// edit: Up and Down move by rows (keeping the column's pixel), PageUp and
// PageDown by a page less a row, Ctrl+Home and Ctrl+End to the ends of the
// text; Enter breaks the line (WantReturns; Ctrl+Enter always), Tab types a
// tab (WantTabs; otherwise it moves the focus); Escape is the form's (its
// cancel button) as in the other controls.  Pasted line breaks (CR LF,
// LF or CR) break lines.  With WordWrap (the default) lines wrap at the
// width between words (a word wider than that between characters), and the
// caret keys go by those rows; without it the text scrolls sideways to keep
// the caret in view.  ScrollBars adds bars inside the border (TScrollBarPart),
// and the wheel scrolls three rows a notch.  The text and selection are
// drawn as in the edit; a typed key repaints only the line it changed.
//
// The lines are kept in blocks: an edit of one line costs that line's
// length, and lines are wrapped (measured) only when they change or when
// the whole text must be known (the first scroll range after a new text,
// width or font).  Caret offsets count each line break as two bytes (CR LF).
class TCustomMemo : public TCustomEdit {
 public:
  explicit TCustomMemo(TComponent* AOwner);
  ~TCustomMemo() override;

  TMemoStrings& Lines() { return *FLines; }
  const TMemoStrings& Lines() const { return *FLines; }
  void SetLines(const TStringList& Value) { FLines->Assign(&Value); }
  bool WordWrap() const;
  void SetWordWrap(bool Value);
  TScrollStyle ScrollBars() const;
  void SetScrollBars(TScrollStyle Value);
  bool WantReturns() const;
  void SetWantReturns(bool Value);
  bool WantTabs() const;
  void SetWantTabs(bool Value);
  // The first row shown (rows of wrapped lines count one each); setting it
  // scrolls, clamped so that the last page is full.
  int32_t TopRow() const;
  void SetTopRow(int32_t Value);
  // Rows that show whole, and rows in all.
  int32_t VisibleRows();
  int32_t RowCount();

  void WMTimer(int32_t TimerID) override;
  void CMMouseLeave() override;

  // The timer of the bars' repeating steps.
  static constexpr int32_t BarTimerID = 0x7E04;

 protected:
  void MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseMove(TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  bool DoMouseWheel(TShiftState Shift, int32_t WheelDelta, TPoint MousePos) override;
  void KeyPress(char& Key) override;

 private:
  std::unique_ptr<TMemoStrings> FLines;
  TScrollBarPart* FPressedBar = nullptr;
  bool FBarRepeating = false;
};

class TMemo : public TCustomMemo {
 public:
  using TCustomMemo::TCustomMemo;
};

// ---- list boxes ---------------------------------------------------------------------------

enum TListBoxStyle : uint8_t { lbStandard, lbOwnerDrawFixed };
// The tallest item a list or combo box takes (taller heights are clamped).
constexpr int32_t kMaxItemHeight = 32767;
// How an item is drawn: selected, disabled, the focused item of a focused
// list, the field of a combo box (odComboBoxEdit); the rest are kept for
// owner-drawn controls elsewhere.
enum TOwnerDrawStateItem : uint8_t {
  odSelected, odGrayed, odDisabled, odChecked, odFocused, odDefault, odHotLight, odInactive, odNoAccel,
  odNoFocusRect, odReserved1, odReserved2, odComboBoxEdit
};
using TOwnerDrawState = TSet<TOwnerDrawStateItem>;
using TDrawItemEvent = std::function<void(TWinControl* Control, int32_t Index, TRect Rect, TOwnerDrawState State)>;

// A list of text items (a tab stop, 121 x 97 pixels) with a vertical scroll
// bar when the items do not fit.  One item is selected, or with MultiSelect
// any number (Selected): a press selects the item under the pointer and a
// drag follows it; with ExtendedSelect (the default) Shift+press and
// Shift+arrows select the range from the anchor, Ctrl+press toggles an item,
// Ctrl+arrows move the focused item alone and Space (Ctrl+Space) toggles it;
// without ExtendedSelect a press and Space toggle.  Keys: Up, Down, PageUp,
// PageDown, Home and End move; typed characters search the items that start
// with what was typed within a second (ASCII case ignored), a character typed
// again stepping to the next item that starts with it; the wheel scrolls
// three items a notch.  Click (OnClick) runs after the user changed the
// selection; a double click fires OnDblClick.
//
// Items belong to the list box: their OnChange and OnListChange are its own.
// Inserting or deleting items moves the selection with them; clearing,
// sorting or setting the items anew drops it.  Owner-drawn lists
// (lbOwnerDrawFixed) draw each item through DrawItem (OnDrawItem) on Canvas,
// which comes with the font and the brush of the item's state and is cut to
// the item; the list draws the focus rectangle around the current item of a
// focused or dropped-down list afterwards.
class TCustomListBox : public TCustomControl {
 public:
  explicit TCustomListBox(TComponent* AOwner);
  ~TCustomListBox() override;

  TStringList& Items() { return *FItems; }
  const TStringList& Items() const { return *FItems; }
  void SetItems(const TStringList& Value) { FItems->Assign(&Value); }
  int32_t Count() const { return FItems->Count(); }
  void Clear() { FItems->Clear(); }
  // The selected item (-1: none); with MultiSelect the focused item (setting
  // it moves the focus only).  Values outside 0..Count-1 select nothing.
  // Setting it fires no Click.
  int32_t ItemIndex() const { return FItemIndex; }
  void SetItemIndex(int32_t Value);
  // EListError "List index out of bounds (<i>)" outside 0..Count-1.
  bool Selected(int32_t Index) const;
  void SetSelected(int32_t Index, bool Value);
  // The number of selected items (0 or 1 without MultiSelect).
  int32_t SelCount() const;
  void SelectAll();
  void ClearSelection();
  bool MultiSelect() const { return FMultiSelect; }
  void SetMultiSelect(bool Value);
  bool ExtendedSelect() const { return FExtendedSelect; }
  void SetExtendedSelect(bool Value) { FExtendedSelect = Value; }
  // The first item shown, clamped so that the last page is full.
  int32_t TopIndex() const { return FTopIndex; }
  void SetTopIndex(int32_t Value);
  // Standard lists take the height from the font (look::ItemHeight);
  // owner-drawn ones keep what is set (1..kMaxItemHeight).
  int32_t ItemHeight() const;
  void SetItemHeight(int32_t Value);
  TListBoxStyle Style() const { return FStyle; }
  void SetStyle(TListBoxStyle Value);
  bool Sorted() const { return FItems->Sorted(); }
  void SetSorted(bool Value) { FItems->SetSorted(Value); }
  TBorderStyle BorderStyle() const { return FBorderStyle; }
  void SetBorderStyle(TBorderStyle Value);
  // The item at a client point: -1 outside the items' area; below the last
  // item -1 with Existing, else Count.
  int32_t ItemAtPos(TPoint Pos, bool Existing) const;
  // An item's rectangle (empty outside the list's range).
  TRect ItemRect(int32_t Index) const;
  // The area the items are drawn in (inside the border, left of the bar).
  TRect ItemsArea() const;
  // Items shown whole.
  int32_t VisibleItems() const;

  TDrawItemEvent OnDrawItem;

  void Paint() override;
  uint32_t WMGetDlgCode() override { return DLGC_WANTARROWS | DLGC_WANTCHARS; }
  void WMSetFocus() override;
  void WMKillFocus() override;
  void WMTimer(int32_t TimerID) override;
  void WMSize(int32_t NewClientWidth, int32_t NewClientHeight) override;
  void CMFontChanged() override;
  void CMMouseLeave() override;

 protected:
  virtual void DrawItem(int32_t Index, TRect Rect, TOwnerDrawState State);
  void KeyDown(uint16_t& Key, TShiftState Shift) override;
  void KeyPress(char& Key) override;
  void MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseMove(TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  bool DoMouseWheel(TShiftState Shift, int32_t WheelDelta, TPoint MousePos) override;
  // Moves the focused item as the keys do (selecting as they do); true when
  // the key was one of them.  Drop-down lists take their owner's keys here.
  bool MoveByKey(uint16_t Key, TShiftState Shift);
  // Selects the next item that starts with the typed text; true when one did.
  bool SearchByChar(char Key);
  // The selection as the user's press at an item makes it.
  void SelectByMouse(int32_t Index, TShiftState Shift, bool Drag);
  // Whether the selection shows in the active colour without the focus
  // (drop-down lists, whose owner keeps the focus).
  bool FActiveLook = false;
  // Whether a press takes the focus.
  bool FFocusOnPress = true;
  // Runs after the user changed the selection: Click (none for drop-down lists).
  virtual void UserSelected();
  // After Items changed (the selection has followed them).
  virtual void ItemsChanged(TStringListChange Change, int32_t Index, int32_t Index2);

 private:
  void UpdateBar();
  void ScrollIntoView(int32_t Index);
  void SetFocusedItem(int32_t Index);
  std::unique_ptr<TStringList> FItems;
  std::vector<uint8_t> FSelected;  // MultiSelect only
  int32_t FItemIndex = -1;
  int32_t FAnchor = -1;
  int32_t FTopIndex = 0;
  int32_t FItemHeight = 0;  // owner-drawn
  TListBoxStyle FStyle = lbStandard;
  bool FMultiSelect = false;
  bool FExtendedSelect = true;
  TBorderStyle FBorderStyle = bsSingle;
  bool FSelecting = false;
  bool FBarPressed = false;
  bool FBarRepeating = false;
  std::string FSearch;
  uint64_t FSearchTime = 0;
  TScrollBarPart FBar;
};

class TListBox : public TCustomListBox {
 public:
  using TCustomListBox::TCustomListBox;
};

// A list that drops down below (or above) a control that keeps the focus: a
// combo box's list, a grid editor's pick list.  It is a popup of that
// control (SetPopupOwner in Controls.h): a control without parent at screen
// coordinates, shown by the form's PaintTo above the form.  The owner fills
// Items and ItemIndex, calls Popup, passes its keys to HandleKey and its
// typed characters to HandleChar while the list is open, and hears the end
// through OnCloseUp.  The pointer highlights the item under it; a release
// over an item accepts it; a press anywhere but on the list or its owner
// closes it without a choice (the press goes on to where it was aimed);
// Enter accepts, Escape and the owner losing the focus cancel.  The list
// never takes the focus and fires no Click.  Create it owned by the control
// it drops down for, so that it goes with that control.
//
//   list->Items().Assign(&pickList);
//   list->SetItemIndex(list->Items().IndexOf(text));
//   list->OnCloseUp = [this](TPopupListBox* l, bool ok) { if (ok) Take(l->ItemIndex()); };
//   list->Popup(this, ClientRect(), Width(), 8);
class TPopupListBox : public TCustomListBox {
 public:
  explicit TPopupListBox(TComponent* AOwner);
  ~TPopupListBox() override;

  // Opens the list for ForControl below its client rectangle Anchor (above
  // when its form has more room there), Width pixels wide, Rows items high
  // at most (fewer when there are fewer items or less room in the form, one
  // at least), within the form's width.  An open list moves.
  void Popup(TWinControl* ForControl, const TRect& Anchor, int32_t Width, int32_t Rows);
  bool IsOpen() const { return FOpen; }
  TWinControl* ForControl() const { return FForAlive ? FFor : nullptr; }
  // Closes an open list and fires OnCloseUp (nothing when it is closed).
  void CloseUp(bool Accept);
  // Up, Down, PageUp, PageDown, Home, End move the highlight; Enter accepts;
  // Escape, Alt+Up, Alt+Down and F4 cancel.  True when the key was used.
  bool HandleKey(uint16_t Key, TShiftState Shift);
  // Typed characters search the items.  True when one was found.
  bool HandleChar(char Key) { return SearchByChar(Key); }
  // An owner that holds the mouse (the press that opened the list) passes
  // its moves and its release (Release) here, at a screen point: the item
  // under it is highlighted, and a release over an item accepts it.
  void Track(TPoint Screen, bool Release);

  std::function<void(TPopupListBox* Sender, bool Accept)> OnCloseUp;

  void ControlMessage(TControlMessage& Message) override;

 protected:
  void MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseMove(TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void UserSelected() override {}

 private:
  bool FOpen = false;
  bool FPressInside = false;
  TWinControl* FFor = nullptr;
  TAliveToken FForAlive;
};

// ---- combo boxes -----------------------------------------------------------------------

// csDropDown: an edit with a drop-down list; csSimple: an edit with the list
// always shown below it; csDropDownList: no typing, the field shows the
// chosen item; csOwnerDrawFixed: as csDropDownList, with items (in the list
// and the field) drawn by DrawItem (OnDrawItem) at a fixed ItemHeight.
enum TComboBoxStyle : uint8_t { csDropDown, csSimple, csDropDownList, csOwnerDrawFixed };

// A combo box (a tab stop, 145 x 23 pixels): the edit of TCustomEdit with a
// list of items.  The list drops down (DroppedDown) on a press on the arrow
// button (anywhere in the list styles), Alt+Down, Alt+Up or F4; DropDown
// (OnDropDown) runs first, then the list shows DropDownCount items at most
// below the box (above it when the form has more room there).  While it is
// open the keys move its highlight, the pointer highlights the item under
// it, a click or Enter chooses, Escape, another press outside or the box
// losing the focus close it without a choice (the key presses of that Enter
// and Escape end there: OnKeyPress does not see them); CloseUp (OnCloseUp)
// runs when it closes.  With the list closed, Up and Down choose the item
// before or after, and in the list styles PageUp, PageDown, Home, End and
// typed characters (as a list box's search) choose too.
//
// A choice of the user sets ItemIndex and the text (selected whole in an
// editable box), then runs Click (OnClick), Select (OnSelect) and Change
// (OnChange), once each, when the item changed.  Typing in an editable box
// runs Change as the edit does, and ItemIndex follows the text (the item
// equal to it, ASCII case ignored, or -1).  Setting ItemIndex or Items by
// program runs no event; SetText runs Change as an edit's does (the list
// styles choose the item of that text instead, without events).
//
// Owner-drawn boxes draw every item through DrawItem on Canvas, which is
// the list's surface while the list draws (with the brush and font of the
// item's state, cut to the item) and the box's own for the field
// (odComboBoxEdit in State).
class TCustomComboBox : public TCustomEdit {
 public:
  explicit TCustomComboBox(TComponent* AOwner);
  ~TCustomComboBox() override;

  TComboBoxStyle Style() const { return FStyle; }
  void SetStyle(TComboBoxStyle Value);
  // The items belong to the box: their OnChange and OnListChange are its own.
  TStringList& Items();
  const TStringList& Items() const;
  void SetItems(const TStringList& Value) { Items().Assign(&Value); }
  // -1 (none) .. Count-1; other values choose none.  No events.
  int32_t ItemIndex() const { return FItemIndex; }
  void SetItemIndex(int32_t Value);
  // Items shown at once in the list (1 and up; default 8).
  int32_t DropDownCount() const { return FDropDownCount; }
  void SetDropDownCount(int32_t Value) { FDropDownCount = std::max(1, Value); }
  bool DroppedDown() const;
  // Opening runs DropDown first; closing by program chooses nothing.
  void SetDroppedDown(bool Value);
  // Owner-drawn boxes keep what is set (1..kMaxItemHeight); the others
  // follow the font.
  int32_t ItemHeight() const;
  void SetItemHeight(int32_t Value);
  bool Sorted() const { return Items().Sorted(); }
  void SetSorted(bool Value) { Items().SetSorted(Value); }
  // Items and text.
  void Clear();
  // See the block above: a list style chooses the item of that text.
  void SetText(std::string_view Value);
  // The arrow button (empty for csSimple).
  TRect ButtonRect() const;
  TRect EditRect() const override;

  TNotifyEvent OnSelect;
  TNotifyEvent OnDropDown;
  TNotifyEvent OnCloseUp;
  TDrawItemEvent OnDrawItem;

  void Paint() override;
  uint32_t WMGetDlgCode() override;
  void WMKillFocus() override;
  void WMTimer(int32_t TimerID) override;
  void WMSize(int32_t NewClientWidth, int32_t NewClientHeight) override;
  void CMFontChanged() override;

 protected:
  virtual void DrawItem(int32_t Index, TRect Rect, TOwnerDrawState State);
  virtual void DropDown();
  virtual void CloseUp();
  virtual void Select();
  void Change() override;
  void KeyDown(uint16_t& Key, TShiftState Shift) override;
  void KeyPress(char& Key) override;
  void MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseMove(TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;

 private:
  friend class TComboList;
  bool ListStyle() const { return FStyle == csDropDownList || FStyle == csOwnerDrawFixed; }
  TPopupListBox* List() const { return FListAlive ? FList : nullptr; }
  // The user's choice of an item (see the block above); false when a handler
  // deleted the box.
  bool Choose(int32_t Index);
  void SetTextQuiet(const std::string& Value);
  void ListClosed(bool Accept);
  void ListItemsChanged(TStringListChange Change, int32_t Index, int32_t Index2);
  void PlaceSimpleList();
  void AdjustHeight();
  void DrawListItem(TCustomListBox& List, int32_t Index, TRect Rect, TOwnerDrawState State);
  TComboBoxStyle FStyle = csDropDown;
  TPopupListBox* FList = nullptr;
  TAliveToken FListAlive;
  int32_t FItemIndex = -1;
  int32_t FDropDownCount = 8;
  int32_t FItemHeight = 0;
  bool FQuiet = false;
  bool FChoosing = false;
  bool FTracking = false;
  bool FSwallowChar = false;  // the open list took Enter or Escape
};

class TComboBox : public TCustomComboBox {
 public:
  using TCustomComboBox::TCustomComboBox;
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
