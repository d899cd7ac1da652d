// Internal state of the control framework, shared by Controls.cpp, Forms.cpp
// and Forms_application.cpp: the message queue, timers, focus, capture, the
// controls waiting for a paint, the forms and the cursor table.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "qel/platform/Forms.h"

namespace qel {

// Pixels to compose into: a bitmap's, or a window's image of the host.
struct TPixelView {
  uint32_t* Bits = nullptr;
  int32_t Width = 0, Height = 0;
  int32_t Stride = 0;  // pixels from one row to the next
};

// Reaches the private parts of controls for the framework's own code.
struct ControlAccess {
  static TWinControl*& ActiveControlOf(TCustomForm& F) { return F.FActiveControl; }
  // Starting values set without events or invalidation (forms).
  static void SetDefaults(TControl& C, bool Visible, TColor Color, int32_t Width, int32_t Height);
  // The painting machinery (Controls.cpp).
  static void PaintWindowed(TWinControl& W);
  static void PaintGraphicAndAbove(TControl& G);
  static void PaintGraphic(TControl& G);
  // W when it waits for a paint, else its graphic children that wait.
  static void PaintPending(TWinControl& W);
  static void UpdateTree(TControl& C);
  static void Compose(const TControl& C, const TPixelView& Dst, int64_t DX, int64_t DY, TRect Clip);
  static bool PaintInvalidControls(std::vector<TControl*>& Done);
  static void CollectTabOrder(const TWinControl& W, std::vector<TWinControl*>& List);
  // False when a handler it ran (the leave, the focus lost) deleted C.
  static bool LoseInputState(TControl& C);
  static void MoveInZOrder(TControl& C, bool ToFront);
  // Graphic siblings above graphic control C that show Area (the parent's
  // coordinates) took their background from C: they paint again.
  static void ExposeArea(const TControl& C, const TRect& Area);
  // ProcessMessages and HandleMessage of the application that end as soon as
  // a delivered message makes Stop true, leaving the rest queued.
  static bool RunQueue(TApplication& A, const std::function<bool()>& Stop);
  static bool WaitForMessage(TApplication& A, const std::function<bool()>& Stop);
  static bool Loading(const TControl& C) { return C.ComponentState().Contains(csLoading); }
};

namespace detail {

struct TimerEntry {
  TControl* Control = nullptr;
  int32_t ID = 0;
  uint32_t Interval = 0;
  uint64_t Due = 0;      // tick at which it fires next
  bool Pending = false;  // a message of it waits in the queue
  uint64_t Serial = 0;   // order of equal due times
};

struct ModalEntry {
  TCustomForm* Form = nullptr;
  // The form was deleted while its ShowModal ran, with this result.
  bool Deleted = false;
  TModalResult Result = mrNone;
  TCustomForm* PrevActiveForm = nullptr;
  TWinControl* PrevFocus = nullptr;
};

struct AppState {
  std::deque<TMessage> Queue;
  std::vector<TimerEntry> Timers;
  uint64_t TimerSerial = 0;
  uint64_t VirtualNow = 0;
  std::chrono::steady_clock::time_point RealStart = std::chrono::steady_clock::now();
  // Controls marked by Invalidate (or new), in the order of marking.
  std::vector<TControl*> Invalid;
  // Mouse: the control holding the capture, the control under the pointer,
  // the buttons held, the pointer in screen coordinates.
  TControl* Capture = nullptr;
  TControl* MouseControl = nullptr;
  TShiftState Buttons;
  // The control each held button (left, right, middle) went down on: its
  // moves show the button, its release reaches only that control.  nullptr
  // when the press reached none (outside the windows) or the button was
  // taken (TakeMouse, another control's capture).
  std::array<TControl*, 3> ButtonOwners{};
  // Controls whose held buttons were taken and that still wait for their
  // CM_CANCELMODE: a handler that throws leaves the rest to the next
  // message.
  std::vector<TControl*> CancelOwed;
  TPoint CursorPos{0, 0};
  // Keyboard: the focused control; a key down consumed as a dialog key drops
  // the key press right after it.
  TWinControl* Focus = nullptr;
  bool DropNextChar = false;
  TCustomForm* ActiveForm = nullptr;
  std::vector<TCustomForm*> Forms;
  std::vector<ModalEntry> Modal;
  // Controls with a popup owner (TWinControl::SetPopupOwner).
  std::vector<TWinControl*> Popups;
  // An open popup menu takes every key while it is up (the level the keys
  // work on), and a press on anything but its windows closes it unseen.
  TWinControl* KeyGrab = nullptr;
  std::vector<TWinControl*> MenuWindows;
  // Screen cursor, cursor table and the names of cursor handles (handle - 1).
  TCursor ScreenCursor = crDefault;
  std::map<TCursor, HCURSOR> CursorSlots;
  std::vector<std::string> CursorNames;
};

AppState& State();

// Drops every reference to a control that is being deleted: its messages
// (a release stays, naming nobody, at its point of the screen), timers,
// capture, held buttons, owed cancel, focus, paint mark and its place as a
// form.
void Forget(TControl* C);
// The pointer is taken from the controls that hold it (a drag or a menu
// takes it, a form shows, the queue is cleared): the capture is released,
// the buttons held go to nobody (until they are released no control sees
// them in a message), and the capture's holder, every control a held button
// went down on and Also (when not nullptr) get CM_CANCELMODE, each once;
// Also first.
void TakeMouse(TControl* Also = nullptr);
// Held button Index goes to C (nullptr: nobody): the control it went down
// on, when another, is owed CM_CANCELMODE and keeps none of its buttons.
void TakeButton(size_t Index, TControl* C);
// Sends the CM_CANCELMODE messages still owed.
void SendOwedCancels();
// Moves the focus (nullptr: nobody): WMKillFocus for the old control,
// WMSetFocus for the new one.  Quiet drops no event.
void ChangeFocus(TWinControl* New);
// The top-level control of C.
TControl* RootOf(const TControl* C);
// The deepest visible, enabled control under a screen point in Root's tree.
TControl* HitTest(TControl* Root, TPoint Screen);
// The program's form shown top-most at a screen point, leaving out those in
// Skip: on the desktop as its windows are stacked on the screen (another
// program's window or a popup above it hides it), headless the active form
// above the others and later forms above earlier ones.  nullptr where none
// is, and while a modal form is up for every form but that one.  Drops and
// hints go to the control under the point in it.
TCustomForm* TopFormAt(TPoint Screen, const std::vector<const TControl*>& Skip = {});
// Whether the focus or the capture lies inside C (C included).
bool Contains(const TControl* Outer, const TControl* Inner);
// Sends M to Root's visible controls at any depth (Root first, then each
// z-order from the top) until one sets Result; true when one did.  Returns at
// once after that, touching nothing: the handler may have deleted controls.
bool SendToTree(TWinControl& Root, TControlMessage& M);
// The top-level control whose dialog messages a control's keys reach: its
// form, else its top-level control.
TWinControl* DialogRoot(TControl* C);

}  // namespace detail
}  // namespace qel
