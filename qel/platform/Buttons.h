// Buttons: the push button, the check box and the radio button (windowed
// controls that take the focus and the keyboard), and the speed button (a
// graphic control for tool bars, with pictures and groups of exclusive
// buttons).  All of them draw through StdLook.h.
//
// Behaviour
// - A left press shows a button pressed while the pointer stays over it; the
//   release over it clicks.  A press takes the focus (speed buttons never
//   take it).  Space held down shows the focused button pressed; its release
//   clicks.
// - Enter anywhere on a form clicks the form's active button: the focused
//   push button, else the Default one; Escape clicks the Cancel button (see
//   Controls.h, Keyboard).  Controls that want Enter for themselves answer
//   DLGC_WANTALLKEYS.
// - '&' in a caption marks an accelerator: Alt with that key, or the key
//   alone while the focused control wants no characters, clicks a push or
//   speed button, toggles a check box and checks a radio button (the last
//   two also take the focus).
// - A push button's click sets its form's ModalResult to its own (when not
//   mrNone), which ends a modal form.
// - Event handlers may delete the control that fired them; nothing is touched
//   after such an event.
//
// Units: pixels.  Failures: none of their own; setters clamp (NumGlyphs to
// 1..4, Margin and Spacing to -1..4096).
// Owners: every constructor's AOwner may be nullptr; an owner deletes what it
// owns, an object without one is the caller's to delete.
// Threads: the user-interface thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "qel/platform/Controls.h"
#include "qel/platform/Forms.h"
#include "qel/platform/StdLook.h"

namespace qel {

// ---- the shared base of push buttons, check boxes and radio buttons -----------------

class TButtonControl : public TCustomControl {
 public:
  explicit TButtonControl(TComponent* AOwner);

  // Shown pressed: the left button held over it, or space held.
  bool Pressed() const { return (FMouseHeld && FMouseInside) || FSpaceHeld; }
  // The pointer is over it.
  bool Hot() const { return FHot; }

  void CMMouseEnter() override;
  void CMMouseLeave() override;
  void WMSetFocus() override;
  void WMKillFocus() override;

 protected:
  // The look of the control now (disabled, focused, hot, pressed).
  TLookState LookState() const;
  // The control's font on its canvas.
  void PrepareCanvas();
  void MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseMove(TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void KeyDown(uint16_t& Key, TShiftState Shift) override;
  void KeyUp(uint16_t& Key, TShiftState Shift) override;

 private:
  bool FHot = false;
  bool FMouseHeld = false;
  bool FMouseInside = false;
  bool FSpaceHeld = false;
};

// ---- TButton --------------------------------------------------------------------------

// A push button, 75 x 25 and a tab stop when new.
class TButton : public TButtonControl {
 public:
  explicit TButton(TComponent* AOwner);

  // Enter on the form clicks the default button while no other push button
  // has the focus.
  bool Default() const { return FDefault; }
  void SetDefault(bool Value);
  // Escape on the form clicks the cancel button.
  bool Cancel() const { return FCancel; }
  void SetCancel(bool Value) { FCancel = Value; }
  TModalResult ModalResult() const { return FModalResult; }
  void SetModalResult(TModalResult Value) { FModalResult = Value; }
  // Whether Enter clicks this button now: it has the focus, or it is the
  // default button and no push button has the focus.  It shows the default
  // border then.
  bool Active() const;

  // Sets the form's ModalResult (unless mrNone), then OnClick.
  void Click() override;
  void Paint() override;
  void ControlMessage(TControlMessage& Message) override;

 private:
  bool FDefault = false;
  bool FCancel = false;
  TModalResult FModalResult = mrNone;
};

// ---- TCheckBox ----------------------------------------------------------------------

// A check box with its caption, 97 x 17 and a tab stop when new.  Every
// change of State (by the user or a program) fires OnClick.
class TCheckBox : public TButtonControl {
 public:
  explicit TCheckBox(TComponent* AOwner);

  TCheckBoxState State() const { return FState; }
  void SetState(TCheckBoxState Value);
  bool Checked() const { return FState == cbChecked; }
  void SetChecked(bool Value) { SetState(Value ? cbChecked : cbUnchecked); }
  // The user's clicks pass through cbGrayed (unchecked, grayed, checked).
  bool AllowGrayed() const { return FAllowGrayed; }
  void SetAllowGrayed(bool Value) { FAllowGrayed = Value; }
  // taLeftJustify puts the caption left of the box; otherwise it stands right.
  TAlignment Alignment() const { return FAlignment; }
  void SetAlignment(TAlignment Value);
  // The next state of a click.
  void Toggle();

  // The user's click: Toggle.
  void Click() override;
  void Paint() override;
  void ControlMessage(TControlMessage& Message) override;

 private:
  TCheckBoxState FState = cbUnchecked;
  bool FAllowGrayed = false;
  TAlignment FAlignment = taRightJustify;
};

// ---- TRadioButton ---------------------------------------------------------------------

// A radio button, 113 x 17 when new.  Checking one unchecks the radio buttons
// of the same parent; OnClick fires when it becomes checked.  Only the
// checked button of a group is a tab stop (every one while none is checked);
// the arrow keys move the focus to the next or previous radio button of the
// group and check it.
class TRadioButton : public TButtonControl {
 public:
  explicit TRadioButton(TComponent* AOwner);

  bool Checked() const { return FChecked; }
  void SetChecked(bool Value);
  TAlignment Alignment() const { return FAlignment; }
  void SetAlignment(TAlignment Value);

  // The user's click: checks it.
  void Click() override;
  void Paint() override;
  void ControlMessage(TControlMessage& Message) override;
  uint32_t WMGetDlgCode() override { return DLGC_WANTARROWS; }

 protected:
  void KeyDown(uint16_t& Key, TShiftState Shift) override;

 private:
  bool FChecked = false;
  TAlignment FAlignment = taRightJustify;
};

// ---- TSpeedButton -----------------------------------------------------------------

enum TButtonLayout : uint8_t { blGlyphLeft, blGlyphRight, blGlyphTop, blGlyphBottom };
// What a speed button shows: up, disabled, pressed (held down by the mouse)
// and down (stays down: Down).  Also the order of the glyph's images.
enum TButtonState : uint8_t { bsUp, bsDisabled, bsDown, bsExclusive };

// A button without focus for tool bars, 23 x 22 when new.
// - Groups: buttons of one parent with the same GroupIndex (not 0) are
//   exclusive: one going Down puts the others up (the parent broadcasts
//   CM_BUTTONPRESSED with the button as Sender; only speed buttons are
//   heeded).  With AllowAllUp false the down button of a group stays down
//   when clicked again.  A button with GroupIndex 0 is never Down.
// - Glyph: NumGlyphs images of equal width side by side: up, disabled,
//   pressed, down; missing ones fall back to the up image (a single image is
//   greyed for the disabled look).  Pixels of the colour of the glyph's
//   bottom-left pixel are transparent.
// - Flat: the face shows only while the pointer is over the button, or while
//   it is pressed or down; otherwise the parent shows through.
// - Layout, Margin, Spacing: where the glyph stands beside the caption;
//   Margin -1 centres glyph and caption together, Spacing -1 spreads them
//   evenly.
// - Click: the release over the button (after Down changed) or its
//   accelerator.  Derived buttons (auto-repeat) override the mouse handlers.
class TSpeedButton : public TGraphicControl {
 public:
  explicit TSpeedButton(TComponent* AOwner);
  ~TSpeedButton() override;

  int32_t GroupIndex() const { return FGroupIndex; }
  void SetGroupIndex(int32_t Value);
  bool Down() const { return FDown; }
  void SetDown(bool Value);
  bool AllowAllUp() const { return FAllowAllUp; }
  void SetAllowAllUp(bool Value);
  bool Flat() const { return FFlat; }
  void SetFlat(bool Value);
  // The picture; changing it repaints the button.
  TBitmap& Glyph() { return *FGlyph; }
  const TBitmap& Glyph() const { return *FGlyph; }
  void SetGlyph(const TBitmap* Value) { FGlyph->Assign(Value); }
  int32_t NumGlyphs() const { return FNumGlyphs; }
  void SetNumGlyphs(int32_t Value);
  TButtonLayout Layout() const { return FLayout; }
  void SetLayout(TButtonLayout Value);
  int32_t Margin() const { return FMargin; }
  void SetMargin(int32_t Value);
  int32_t Spacing() const { return FSpacing; }
  void SetSpacing(int32_t Value);
  // What the button shows now (bsDisabled while not Enabled).
  TButtonState State() const;
  bool MouseInControl() const { return FMouseInControl; }

  void Click() override;
  void Paint() override;
  void ControlMessage(TControlMessage& Message) override;
  void CMMouseEnter() override;
  void CMMouseLeave() override;

 protected:
  void MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseMove(TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  // Tells the group that this button went down.
  void UpdateExclusive();

 private:
  std::unique_ptr<TBitmap> FGlyph;
  int32_t FGroupIndex = 0;
  bool FDown = false;
  bool FAllowAllUp = false;
  bool FFlat = false;
  int32_t FNumGlyphs = 1;
  TButtonLayout FLayout = blGlyphLeft;
  int32_t FMargin = -1;
  int32_t FSpacing = 4;
  TButtonState FState = bsUp;
  bool FDragging = false;
  bool FMouseInControl = false;
};

}  // namespace qel
