// Internal hooks of the layout, hint and help machinery (Controls_layout.cpp,
// Forms_hint.cpp) that the dispatcher, the forms and the hosts call.
#pragma once

#include <cstdint>

#include "qel/platform/Forms.h"

namespace qel {

// Reaches the anchor and constraint state of controls.
struct LayoutAccess {
  // Takes the anchors' distances from where C stands now.
  static void RecordAnchors(TControl& C);
  // Whether the framework (alignment, anchors) is placing C now.
  static bool PlacedByParent(const TControl& C) { return C.FParent && C.FParent->FAligning; }
  // Moves W's children that follow anchors to W's size; W's Realign calls it
  // before it aligns.
  static void AnchorChildren(TWinControl& W);
  // Align changed: the anchors become the edges the alignment holds.
  static void AlignChanged(TControl& C);
  // Holds a new size within C's constraints.
  static void Constrain(const TControl& C, int32_t& Width, int32_t& Height);
};

namespace detail {

// The limits a window of C keeps to (0: none), with Max winning over Min.
void EffectiveConstraints(const TControl& C, int32_t& MinWidth, int32_t& MinHeight, int32_t& MaxWidth,
                          int32_t& MaxHeight);

// Bounds of a Width x Height form centred over the active form, or over the
// screen without one.
TRect CentredOverActiveForm(int32_t Width, int32_t Height);

// A form is showing: the mouse is taken (TakeMouse: the capture's holder and
// the controls held buttons went down on get CM_CANCELMODE) and the buttons
// held are forgotten, so the next press belongs to whatever lies under it.
void ReleaseMouse();

// Hints.  HintMouse: a mouse message reached the dispatcher with the control
// under the pointer known (State().MouseControl); presses and the wheel
// cancel the hint.  HintPointerLeft: the pointer left the program's windows.
// HintKeyDown: any key down cancels it.
void HintMouse(TMessageKind Kind);
void HintPointerLeft();
void HintKeyDown();
// The application's hint window (nullptr until the first hint).
THintWindow* AppHintWindow();

// F1 reached the dispatcher untaken for Target: asks for help about it.
void HelpKey(TWinControl* Target);

}  // namespace detail
}  // namespace qel
