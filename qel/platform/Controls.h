// Visual controls: the base of every chart and control.  TControl has bounds,
// a parent, visibility, colour, font, cursor and the mouse; TGraphicControl
// paints over its parent's pixels; TWinControl holds children, takes the
// focus, gets the keyboard and has a window (CreateWnd); TCustomControl adds a
// canvas to it.  Input arrives as messages through one dispatcher
// (Application() in Forms.h), posted by a program or test or made by the
// desktop host from real input; a control shows on a bitmap surface of its
// own, which PaintTo composes with the children into any bitmap and the
// desktop host into the window of its form.  A control never knows which host
// it runs on.
//
// Units: pixels.  X grows to the right, Y downwards.  Left and Top are in the
// parent's client coordinates (a control without parent: screen coordinates);
// mouse positions are in the receiving control's client coordinates; the
// client area is the whole control (no borders, no caption bar).
// Failures: EInvalidOperation for impossible requests (focusing a hidden or
// disabled control, making a control the parent of one of its ancestors);
// out-of-range positions and sizes are clamped (see SetBounds).
// Owners: every constructor's AOwner may be nullptr; an owner deletes what it
// owns, an object without one is the caller's to delete.
// Threads: the user-interface thread only; nothing here is locked.
//
// Painting
// - Every control has a surface, a bitmap of its size (at most 8192 x 8192
//   pixels are kept; a larger control shows its top-left part).  A windowed
//   control's surface holds its own drawing; a graphic control's surface holds
//   the pixels of its parent (and of graphic siblings below it) with its own
//   drawing on top, so whatever a graphic control leaves alone, or combines
//   with copy modes such as cmSrcAnd, shows the parent through it.
// - Invalidate only marks a control; the paint follows when the message queue
//   runs empty (Application().ProcessMessages), or at once through Update.
//   Repaint and Refresh are Invalidate plus Update.  Marks coalesce: a control
//   invalidated three times paints once.
// - A paint of the framework: a windowed control's surface is filled with
//   Color (unless csOpaque), then Paint runs, then its visible graphic
//   children paint (their background changed).  A graphic control first takes
//   the pixels beneath it, then its Paint runs; graphic siblings above it that
//   overlap it paint again.  The same siblings paint again when a graphic
//   control leaves an area: it is hidden, moved, resized, deleted or given
//   another parent.  Windowed children are separate surfaces and do
//   not repaint with their parent.  A window shows what a paint drew once
//   the paint has ended, also when the paint ran the queue meanwhile.
// - Nothing paints through the framework while a control is loading
//   (csLoading) or is already painting (a Paint that runs the queue does not
//   paint itself again); only PaintTo paints controls that are not Showing.
// - Paint may also be called directly ("paints at once"): it draws on the
//   surface as it stands.  Every override of Paint calls its base class's
//   Paint first, as it would call the inherited method: TControl::Paint counts
//   the paints (PaintCount), whoever asked for them.
// - The framework never changes the canvas's pen, brush or font: Paint sets
//   what it draws with.
// - PaintTo brings the control and its children up to date and composes what
//   they show: the surface, the graphic children, then the windowed children
//   (above the graphic ones, as on a screen), each cut to its parent; last
//   the visible popups of controls inside it (a dropped-down list), at their
//   screen places.
//
// Mouse (messages built with TMessage below)
// - A mouse message names a control and a point in its client coordinates.
//   While a control holds the capture it receives every mouse message, with
//   the point converted to its coordinates (beyond its edges and negative as
//   the pointer goes).  Otherwise the deepest visible and enabled control
//   under the point receives it, searched from the top-level control of the
//   one named: windowed children lie above graphic ones, later siblings above
//   earlier ones, and a disabled control lets the mouse through to its parent.
//   A point outside the top-level control reaches nobody.
// - A press captures the mouse for its receiver (csCaptureMouse) until every
//   button is up again.  Shift holds the message's keys plus the buttons held
//   that went down on the receiver (a release no longer counts its own
//   button): a drag belongs to the control where its button went down.  A
//   control the pointer reaches with a button held since a press elsewhere
//   (outside the windows, or on a control that lost the capture since) sees
//   no button in the moves, and the release reaches only the control the
//   press went to.
// - Every control that saw a press sees its button end, whatever its
//   handlers do.  The release reaches it wherever the pointer is and
//   whatever the message names, also after it gave up the capture, was
//   hidden or disabled (then it clicks nothing), and after the control the
//   release named was deleted (see TMessage).  Or the button is taken from
//   it, and it gets CM_CANCELMODE (ControlMessage) at once, and the release
//   of none of the buttons it held: a drag or a menu that takes the
//   pointer, a form that shows, ClearMessages, the button pressed again
//   (its release was lost), and SetMouseCapture(true) of another control,
//   which gets the held buttons and their releases.  Only its deletion
//   spares it both.
// - Click follows a left release over the control that received the left
//   press (csClickEvents), when it shows and is enabled.
// - The double click is a message of its own, never made up from the timing
//   of two presses.  The fixed sequence of a double click (PostDoubleClick):
//     press        -> MouseDown
//     release      -> MouseUp, Click
//     double click -> DblClick, then MouseDown with ssDouble in Shift
//     release      -> MouseUp (no second Click)
//   A control without csDoubleClicks gets the double click as a plain press.
// - Enter and leave: when the control under the pointer changes, the old one
//   gets CMMouseLeave and the new one CMMouseEnter (before the message).  The
//   control under the pointer that is hidden, disabled or taken from its
//   parent (with a parent of its) gets its CMMouseLeave then; enters and
//   leaves of a control alternate, whatever their handlers do.
// - The wheel goes to the control under the pointer (or holding the capture):
//   DoMouseWheel, then DoMouseWheelDown/Up when not handled; when still not
//   handled the parent gets its turn, up to the top.  MousePos is the pointer
//   in screen coordinates.
// - While a modal form is up, mouse and key messages for controls of other
//   top-level controls are dropped.
//
// Layout
// - Aligned children (SetAlign) are laid out whenever the parent's size
//   changes (WMSize), then the parent's other children follow their Anchors:
//   an edge anchored to the parent's same edge keeps its distance to it; with
//   both edges of an axis anchored the control stretches, with neither its
//   centre stays at the same fraction of the parent's size (the left or top
//   edge rounded to the nearest pixel, halves up).  Anchors take their
//   distances from where a program last placed the control (SetBounds,
//   SetParent, SetAnchors, SetAlign, the end of loading), against the
//   parent's size then; a control without parent takes them when it gets
//   one.  While a parent loads (csLoading) its children stay where they are
//   put.  A parent of size 0
//   then keeps a centred control where it is.
// - An aligned control keeps its aligned edges where the alignment puts them
//   whatever their anchors; its free edge (the bottom of alTop, the top of
//   alBottom, the right of alLeft, the left of alRight) keeps its distance to
//   the parent's same edge when it is anchored: the control grows and shrinks
//   with the parent.
// - Constraints hold every size within their limits (a stretched control
//   stops growing at MaxWidth and keeps its left edge; a centred one is
//   centred with its constrained size).  Sizes below 0 count as 0.
//
// Keyboard
// - A key message goes to the windowed control it names, or, naming none, to
//   the focused control (Screen().ActiveControl()); to nobody when that is
//   missing or disabled.
// - Key down: CNKeyDown runs first (dialog keys); unless it set Result,
//   WMKeyDown follows: the parent form's KeyDown when its KeyPreview is on,
//   then, unless that set Key to 0, KeyDown (OnKeyDown).  Key up and key
//   press (WMChar, KeyPress, OnKeyPress) go the same way.
// - Dialog keys: Tab (without Ctrl and Alt) moves the focus to the next tab
//   stop of the top-level control, Shift+Tab to the previous one, unless
//   WMGetDlgCode wants tabs; the arrow keys move it among the focusable
//   controls of the parent (Right and Down forward) unless it wants arrows.
//   Enter and Escape (without Alt and Ctrl) go to the form as CM_DIALOGKEY
//   unless the control wants them (DLGC_WANTALLKEYS; Enter alone
//   DLGC_WANTRETURN): the form's default button takes Enter, its cancel
//   button Escape (Buttons.h).
//   A key down consumed this way also swallows the key press that follows.
// - Accelerators: a '&' in a caption marks its key (StdLook.h).  A key down
//   with Alt (without Ctrl), and the key press of a printable character for
//   a control that wants no characters (no DLGC_WANTCHARS), go to the form's
//   controls as CM_DIALOGCHAR: the button, check box or radio button with
//   that accelerator clicks, a label focuses its FocusControl.  Controls that take typed characters answer
//   DLGC_WANTCHARS.
// - Control messages of the dialog manager go through the whole tree of the
//   form, visible controls only, depth first, the top of each z-order first,
//   until a control sets Result: CM_DIALOGKEY and CM_DIALOGCHAR (WParam the
//   key code, LParam the shift state's Bits()), and CM_FOCUSCHANGED (Sender
//   the newly focused control or nullptr) after every change of the focus.
// - WM_NEXTDLGCTL posted to (or sent to) any control of a form moves the
//   form's focus as the dialog manager does: with LParam 0 to the next tab
//   stop after the focused control (WParam 0) or the one before it (WParam not
//   0); with LParam not 0 to Sender, when Sender is a control of that form
//   that can take the focus.
// - F1 (without Shift, Ctrl and Alt) that no handler took (Key left at VK_F1)
//   asks for help about the focused control (see HelpContext).
// - Key codes are virtual-key codes (VK_ below; letters and digits are their
//   upper-case ASCII codes).  A key press carries one byte: ASCII and control
//   characters; text beyond ASCII arrives as its UTF-8 bytes, one press each.
//
// Drag and drop (one manager for the whole program)
// - A drag carries a control, or what a drag object stands for, from its
//   source control to a target control.  BeginDrag starts it at once
//   (Immediate), or leaves it pending until the pointer has moved Threshold
//   pixels from where it was, along either axis (-1: Mouse().DragThreshold(),
//   5).  A pending drag holds the mouse: moves reach nobody; a release before
//   the threshold forgets it and reaches the control as usual (MouseUp,
//   Click), so a control that calls BeginDrag(false) in OnMouseDown still
//   clicks.  Pending, nothing else happens: no drag event, no cursor.
// - DragMode dmAutomatic: a left press (or double click) reaches the control
//   as usual and then begins a drag: at once when Mouse().DragImmediate()
//   (the default), else after the threshold; dkDock always waits for the
//   threshold, so a click never undocks.  Forms are never dragged.
// - The start: the source gets CM_CANCELMODE (its own press modes end, no
//   Click follows), then the controls that other held buttons went down on
//   and the capture's holder, then OnStartDrag (dkDock: OnStartDock), whose DragObject
//   may name a drag object of the program's; that one stays the program's
//   (the framework never deletes it).  Without one the framework makes a
//   TDragControlObject (TDragDockObject) of the source, gone after the end.
// - Going, the drag holds the mouse: every mouse message, whatever control or
//   form it names, only moves the drag (presses and the wheel do nothing).
//   The target is the deepest visible, enabled control under the pointer on
//   the program's shown forms: on the desktop its windows as they are stacked
//   on the screen (another program's window above them hides them), headless
//   the active form above the others and later forms above earlier ones;
//   while a modal form is up, only that form.  Entering a target it gets
//   OnDragOver with dsDragEnter, on each move dsDragMove, leaving it
//   dsDragLeave, with the pointer in its client coordinates and Source the
//   dragged control (of a TDragControlObject; else the drag object itself).
//   Accept starts true when OnDragOver is set, false without it.  The source
//   may be its own target.
// - The cursor: while the drag goes, Screen().Cursor() is the drag's cursor
//   (TDragObject::GetDragCursor: the source's DragCursor, crDrag by default,
//   over a target that accepted, crNoDrop elsewhere), so every window of the
//   program shows it; when the drag ends the screen's cursor is what it was.
// - Releasing any button drops: the target gets OnDragOver with dsDragLeave,
//   whose Accept decides; accepted, OnDragDrop(Source, X, Y) follows.  Then
//   the source gets OnEndDrag(Target, X, Y): the target and the point in its
//   client coordinates, or nullptr and 0, 0 when the drop was refused or fell
//   on no control.  Escape (its key down, consumed) and EndDrag(false)
//   cancel: dsDragLeave, then OnEndDrag(nullptr, 0, 0).  Dragging() is false
//   during these end events.  Buttons still held when a drag ends are
//   released to nobody.  Escape while a drag is pending only forgets it and
//   goes on to the focused control.
// - A target deleted during the drag is forgotten (the drag goes on without
//   a target); a source deleted ends the drag at once, without events.  A
//   source that stops showing (its form closed or hidden) cancels the drag
//   as EndDrag(false) does, once the queue runs.
//
// Docking
// - A drag with DragKind dkDock moves the control itself.  Its targets are
//   dock sites (windowed controls with DockSite true): the nearest one at or
//   above the control under the pointer, outside the dragged control and its
//   floating form.  The site gets OnDockOver as a target gets OnDragOver
//   (Accept starts true); the cursor is the DragCursor over a site that
//   accepted and crDefault elsewhere, where a drop floats the control.
// - A drop on a site that accepts docks the control there, aligned to the
//   nearest edge of the site's client area (alLeft, alTop, alRight, alBottom;
//   ties in that order), or alClient when the point lies in the middle third
//   both across and down; it keeps its undocked width (alLeft, alRight) or
//   height (alTop, alBottom).  The site's OnDockDrop(Source, X, Y) follows,
//   then the control's OnEndDock(Site, X, Y).
// - A drop anywhere else floats the control: it moves into its floating form
//   (TCustomDockForm in Forms.h: a tool window UndockWidth x UndockHeight,
//   placed so that the point where the control was grabbed lies under the
//   pointer, the control aligned alClient inside), which shows; then
//   OnEndDock(nullptr, 0, 0).
// - Leaving its host dock site asks the site first: OnUnDock(Client,
//   NewTarget (nullptr: floating), Allow); Allow false leaves everything as
//   it was (the drag ends with OnEndDock(nullptr, 0, 0)).  Docking again
//   into the same site asks nothing.
// - The floating form belongs to its control: kept hidden while the control
//   is docked, used again when it floats, deleted with it.  Closing it hides
//   it with the control inside (never deletes it); a dock site deleted while
//   the control floats changes nothing for it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "qel/platform/Classes.h"
#include "qel/platform/Graphics.h"
#include "qel/platform/Types.h"

namespace qel {

class TControl;
class TWinControl;
class TPopupMenu;
class TDragObject;
class TDragDockObject;

// ---- basic types ------------------------------------------------------------------

enum TMouseButton : uint8_t { mbLeft, mbRight, mbMiddle };
enum TShiftStateItem : uint8_t { ssShift, ssAlt, ssCtrl, ssLeft, ssRight, ssMiddle, ssDouble };
using TShiftState = TSet<TShiftStateItem>;

enum TAlign : uint8_t { alNone, alTop, alBottom, alLeft, alRight, alClient };

// -- anchors and constraints --
// The edges of a control that keep their distance to the same edges of the
// parent when the parent changes size (see Layout at the top).
enum TAnchorKind : uint8_t { akLeft, akTop, akRight, akBottom };
using TAnchors = TSet<TAnchorKind>;

// -- help and look --
// What F1 asks for: the control's HelpKeyword or its HelpContext.
enum THelpType : uint8_t { htKeyword, htContext };
using THelpContext = int32_t;

// What the framework does for a control: take the capture on a press, turn a
// left press and release into Click, turn a double-click message into
// DblClick, and (csOpaque) skip filling a windowed control's surface with Color
// before Paint.
enum TControlStyleItem : uint8_t { csCaptureMouse, csClickEvents, csDoubleClicks, csOpaque };
using TControlStyle = TSet<TControlStyleItem>;

// Which parts of a control take their colours from a visual style (none is
// ever active here; see StyleServices).
enum TStyleElement : uint8_t { seFont, seClient, seBorder };
using TStyleElements = TSet<TStyleElement>;

// Mouse cursors: the built-in ones below, and slots 1 and up that programs
// fill with named cursors (TScreen in Forms.h).
using TCursor = int16_t;
constexpr TCursor crDefault = 0;
constexpr TCursor crNone = -1;
constexpr TCursor crArrow = -2;
constexpr TCursor crCross = -3;
constexpr TCursor crIBeam = -4;
constexpr TCursor crSizeNESW = -6;
constexpr TCursor crSizeNS = -7;
constexpr TCursor crSizeNWSE = -8;
constexpr TCursor crSizeWE = -9;
constexpr TCursor crUpArrow = -10;
constexpr TCursor crHourGlass = -11;
constexpr TCursor crDrag = -12;
constexpr TCursor crNoDrop = -13;
constexpr TCursor crHSplit = -14;
constexpr TCursor crVSplit = -15;
constexpr TCursor crMultiDrag = -16;
constexpr TCursor crSQLWait = -17;
constexpr TCursor crNo = -18;
constexpr TCursor crAppStart = -19;
constexpr TCursor crHelp = -20;
constexpr TCursor crHandPoint = -21;
constexpr TCursor crSizeAll = -22;

// Virtual-key codes.
constexpr uint16_t VK_LBUTTON = 1, VK_RBUTTON = 2, VK_CANCEL = 3, VK_MBUTTON = 4;
constexpr uint16_t VK_BACK = 8, VK_TAB = 9, VK_CLEAR = 12, VK_RETURN = 13;
constexpr uint16_t VK_SHIFT = 16, VK_CONTROL = 17, VK_MENU = 18, VK_PAUSE = 19, VK_CAPITAL = 20;
constexpr uint16_t VK_ESCAPE = 27, VK_SPACE = 32, VK_PRIOR = 33, VK_NEXT = 34, VK_END = 35, VK_HOME = 36;
constexpr uint16_t VK_LEFT = 37, VK_UP = 38, VK_RIGHT = 39, VK_DOWN = 40;
constexpr uint16_t VK_SNAPSHOT = 44, VK_INSERT = 45, VK_DELETE = 46, VK_HELP = 47;
constexpr uint16_t VK_APPS = 93;  // the context-menu key
constexpr uint16_t VK_NUMPAD0 = 96, VK_NUMPAD1 = 97, VK_NUMPAD2 = 98, VK_NUMPAD3 = 99, VK_NUMPAD4 = 100;
constexpr uint16_t VK_NUMPAD5 = 101, VK_NUMPAD6 = 102, VK_NUMPAD7 = 103, VK_NUMPAD8 = 104, VK_NUMPAD9 = 105;
constexpr uint16_t VK_MULTIPLY = 106, VK_ADD = 107, VK_SEPARATOR = 108, VK_SUBTRACT = 109, VK_DECIMAL = 110;
constexpr uint16_t VK_DIVIDE = 111, VK_F1 = 112, VK_F2 = 113, VK_F3 = 114, VK_F4 = 115, VK_F5 = 116;
constexpr uint16_t VK_F6 = 117, VK_F7 = 118, VK_F8 = 119, VK_F9 = 120, VK_F10 = 121, VK_F11 = 122, VK_F12 = 123;
constexpr uint16_t VK_NUMLOCK = 144, VK_SCROLL = 145;
constexpr uint16_t VK_OEM_1 = 186, VK_OEM_PLUS = 187, VK_OEM_COMMA = 188, VK_OEM_MINUS = 189, VK_OEM_PERIOD = 190;
constexpr uint16_t VK_OEM_2 = 191, VK_OEM_3 = 192, VK_OEM_4 = 219, VK_OEM_5 = 220, VK_OEM_6 = 221, VK_OEM_7 = 222;

// Answers of WMGetDlgCode: the keys a control wants for itself instead of
// letting them move the focus: the arrows, Tab, Enter and Escape
// (DLGC_WANTALLKEYS: an open drop-down list, an in-place editor), Enter
// alone (DLGC_WANTRETURN: a memo's line breaks; Escape still cancels the
// form), typed characters.
constexpr uint32_t DLGC_WANTARROWS = 0x0001;
constexpr uint32_t DLGC_WANTTAB = 0x0002;
constexpr uint32_t DLGC_WANTALLKEYS = 0x0004;
constexpr uint32_t DLGC_WANTRETURN = 0x0008;
constexpr uint32_t DLGC_WANTCHARS = 0x0080;

// One notch of the wheel; positive deltas turn away from the user (up).
constexpr int32_t WHEEL_DELTA = 120;

// ---- events -------------------------------------------------------------------------

using TMouseEvent = std::function<void(TObject* Sender, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y)>;
using TMouseMoveEvent = std::function<void(TObject* Sender, TShiftState Shift, int32_t X, int32_t Y)>;
using TMouseWheelEvent =
    std::function<void(TObject* Sender, TShiftState Shift, int32_t WheelDelta, TPoint MousePos, bool& Handled)>;
using TMouseWheelUpDownEvent = std::function<void(TObject* Sender, TShiftState Shift, TPoint MousePos, bool& Handled)>;
using TKeyEvent = std::function<void(TObject* Sender, uint16_t& Key, TShiftState Shift)>;
using TKeyPressEvent = std::function<void(TObject* Sender, char& Key)>;
using TCanResizeEvent = std::function<void(TObject* Sender, int32_t& NewWidth, int32_t& NewHeight, bool& Resize)>;
// MousePos: client coordinates, (-1, -1) when the context key asked.
using TContextPopupEvent = std::function<void(TObject* Sender, TPoint MousePos, bool& Handled)>;

// ---- drag and drop, docking: types (see the blocks at the top) --------------------

enum TDragMode : uint8_t { dmManual, dmAutomatic };
enum TDragKind : uint8_t { dkDrag, dkDock };
enum TDragState : uint8_t { dsDragEnter, dsDragLeave, dsDragMove };

// DragObject: nullptr at first; a handler may name a drag object of its own.
using TStartDragEvent = std::function<void(TObject* Sender, TDragObject*& DragObject)>;
// X, Y: the pointer in Sender's client coordinates.
using TDragOverEvent =
    std::function<void(TObject* Sender, TObject* Source, int32_t X, int32_t Y, TDragState State, bool& Accept)>;
using TDragDropEvent = std::function<void(TObject* Sender, TObject* Source, int32_t X, int32_t Y)>;
// Target nullptr (and X, Y 0): cancelled, refused or dropped on no control.
using TEndDragEvent = std::function<void(TObject* Sender, TObject* Target, int32_t X, int32_t Y)>;
using TStartDockEvent = std::function<void(TObject* Sender, TDragDockObject*& DragObject)>;
using TDockOverEvent = std::function<void(TObject* Sender, TDragDockObject* Source, int32_t X, int32_t Y,
                                          TDragState State, bool& Accept)>;
using TDockDropEvent = std::function<void(TObject* Sender, TDragDockObject* Source, int32_t X, int32_t Y)>;
// NewTarget nullptr: the client is about to float.
using TUnDockEvent = std::function<void(TObject* Sender, TControl* Client, TWinControl* NewTarget, bool& Allow)>;

// ---- messages -----------------------------------------------------------------------
// What the message handlers of a control receive.

struct TWMMouse {
  TMouseButton Button = mbLeft;  // the button pressed or released (moves: mbLeft, unused)
  TShiftState Shift;
  int32_t X = 0;  // client coordinates of the receiver
  int32_t Y = 0;
};

struct TWMMouseWheel {
  TShiftState Shift;
  int32_t WheelDelta = 0;
  int32_t X = 0;  // screen coordinates
  int32_t Y = 0;
  int32_t Result = 0;  // 1 once a control handled it
};

struct TWMKey {
  uint16_t CharCode = 0;  // virtual-key code; a handler may set it to 0
  TShiftState Shift;
  int32_t Result = 0;  // CNKeyDown/CNKeyUp: not 0 ends the message there
};

struct TWMChar {
  char CharCode = 0;  // a handler may set it to 0
  int32_t Result = 0;
};

// Notifications between controls (broadcast to a parent's children, posted to
// one control).  Sender is the control that sent it: handlers check its class
// (dynamic_cast) before they use it.  Msg values from CM_BASE up belong to the
// library; programs use their own values below CM_BASE.
struct TControlMessage {
  uint32_t Msg = 0;
  int64_t WParam = 0;
  TObject* Sender = nullptr;
  int64_t LParam = 0;
  int64_t Result = 0;
};
constexpr uint32_t CM_BASE = 0xB000;
// Close what is open and drop what is going on: a popup gets it when the
// mouse is pressed outside it (see SetPopupOwner), a control when a button
// held since a press on it is taken from it (see Mouse at the top).
constexpr uint32_t CM_CANCELMODE = CM_BASE + 4;
// The dialog manager's messages (see Keyboard at the top).
constexpr uint32_t CM_DIALOGKEY = CM_BASE + 5;
constexpr uint32_t CM_DIALOGCHAR = CM_BASE + 6;
constexpr uint32_t CM_FOCUSCHANGED = CM_BASE + 7;
// A button of a group went down: WParam the group, Sender the button.
constexpr uint32_t CM_BUTTONPRESSED = CM_BASE + 24;
constexpr uint32_t WM_NEXTDLGCTL = 0x0028;

enum TMessageKind : uint8_t {
  mkMouseDown, mkMouseUp, mkMouseMove, mkMouseDblClick, mkMouseWheel,
  mkKeyDown, mkKeyUp, mkKeyPress, mkTimer, mkControl, mkInvoke
};

// A message for the dispatcher: Application().Post(...) queues it,
// Application().Dispatch(...) delivers it at once.  Build it with the
// functions below; Target is the control named (keyboard: nullptr = the
// focused control).  Messages for a control are dropped when it is deleted,
// but a mouse release: it stays, naming nobody (Target nullptr) with X and Y
// on the screen, for the control its press went to.  A release posted
// naming nobody is such a release; other messages naming nobody (but keys)
// are dropped.
struct TMessage {
  TMessageKind Kind = mkInvoke;
  TControl* Target = nullptr;
  TMouseButton Button = mbLeft;
  TShiftState Shift;
  int32_t X = 0;           // mouse: client coordinates of Target (none: the screen's)
  int32_t Y = 0;
  int32_t WheelDelta = 0;  // mkMouseWheel
  uint16_t Key = 0;        // mkKeyDown, mkKeyUp
  char Char = 0;           // mkKeyPress
  int32_t TimerID = 0;     // mkTimer
  TControlMessage Control; // mkControl
  std::function<void()> Proc;  // mkInvoke

  static TMessage MouseDown(TControl* Target, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
  static TMessage MouseUp(TControl* Target, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
  static TMessage MouseMove(TControl* Target, TShiftState Shift, int32_t X, int32_t Y);
  static TMessage MouseDblClick(TControl* Target, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
  static TMessage MouseWheel(TControl* Target, TShiftState Shift, int32_t WheelDelta, int32_t X, int32_t Y);
  static TMessage KeyDown(TWinControl* Target, uint16_t Key, TShiftState Shift = {});
  static TMessage KeyUp(TWinControl* Target, uint16_t Key, TShiftState Shift = {});
  static TMessage KeyPress(TWinControl* Target, char Key);
  static TMessage Timer(TControl* Target, int32_t TimerID);
  static TMessage ControlMsg(TControl* Target, const TControlMessage& Message);
  // Runs Proc; with an Owner, the message goes when the owner is deleted.
  static TMessage Invoke(std::function<void()> Proc, TControl* Owner = nullptr);
};

// ---- TSizeConstraints ------------------------------------------------------------
// The smallest and largest size of a control, in pixels; 0 is no limit.
// Values are stored as set (negative ones as 0, at most 1048576).  Where a
// minimum lies above its maximum, the maximum wins.  Every change fires
// OnChange; a control's Constraints().OnChange belongs to the control, which
// takes its new limits at once.
class TSizeConstraints : public TPersistent {
 public:
  int32_t MinWidth() const { return FMinWidth; }
  int32_t MinHeight() const { return FMinHeight; }
  int32_t MaxWidth() const { return FMaxWidth; }
  int32_t MaxHeight() const { return FMaxHeight; }
  void SetMinWidth(int32_t Value);
  void SetMinHeight(int32_t Value);
  void SetMaxWidth(int32_t Value);
  void SetMaxHeight(int32_t Value);
  // A width or height held within the limits (Max wins over Min).
  int32_t ConstrainWidth(int32_t Width) const;
  int32_t ConstrainHeight(int32_t Height) const;
  // Copies the four limits from another TSizeConstraints (one OnChange).
  void Assign(const TPersistent* Source) override;
  TNotifyEvent OnChange;

 protected:
  virtual void Change();

 private:
  int32_t FMinWidth = 0, FMinHeight = 0, FMaxWidth = 0, FMaxHeight = 0;
};

// ---- TControl ---------------------------------------------------------------------

class TControl : public TComponent {
 public:
  explicit TControl(TComponent* AOwner);
  ~TControl() override;

  // -- position and size --
  int32_t Left() const { return FLeft; }
  int32_t Top() const { return FTop; }
  int32_t Width() const { return FWidth; }
  int32_t Height() const { return FHeight; }
  void SetLeft(int32_t Value) { SetBounds(Value, FTop, FWidth, FHeight); }
  void SetTop(int32_t Value) { SetBounds(FLeft, Value, FWidth, FHeight); }
  void SetWidth(int32_t Value) { SetBounds(FLeft, FTop, Value, FHeight); }
  void SetHeight(int32_t Value) { SetBounds(FLeft, FTop, FWidth, Value); }
  // The one place where position and size change.  Positions are limited to
  // -1048576..1048576 and sizes to 0..1048576.  A new size is offered to
  // CanResize (OnCanResize) first, which may change or refuse it.  A new size
  // resizes the surface (keeping its top-left pixels) and invalidates; so does
  // moving a graphic control.  Then WMSize (windowed) or Resize (graphic) runs
  // when the size changed, and an aligned control's parent realigns.  The
  // size is held within Constraints after CanResize.  A call from a program
  // (not from the parent's alignment or anchors) is where the anchors take
  // their distances from.
  virtual void SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight);
  TRect BoundsRect() const { return TRect(FLeft, FTop, FLeft + FWidth, FTop + FHeight); }
  void SetBoundsRect(const TRect& R) { SetBounds(R.Left, R.Top, R.Width(), R.Height()); }
  TRect ClientRect() const { return TRect(0, 0, FWidth, FHeight); }
  int32_t ClientWidth() const { return FWidth; }
  int32_t ClientHeight() const { return FHeight; }
  void SetClientWidth(int32_t Value) { SetWidth(Value); }
  void SetClientHeight(int32_t Value) { SetHeight(Value); }
  // The screen position of the client point (0, 0).
  TPoint ClientOrigin() const;
  TPoint ClientToScreen(TPoint P) const;
  TPoint ScreenToClient(TPoint P) const;
  // alTop, alBottom, alLeft and alRight keep the control's height or width
  // and stretch it along that side of what the parent's client area has left;
  // alClient takes the rest.  Siblings align in that order of kinds, each kind
  // in z-order.  Setting Align sets Anchors to the edges it holds.
  TAlign Align() const { return FAlign; }
  void SetAlign(TAlign Value);

  // -- place in the tree --
  TWinControl* Parent() const { return FParent; }
  // A control joins the top of its parent's z-order and the end of its tab
  // order.  A windowed control loses its window (DestroyWnd) and gets a new
  // one when needed.  EInvalidOperation "A control cannot have itself as its
  // parent" when the new parent lies inside the control.
  void SetParent(TWinControl* AParent);
  void BringToFront();
  void SendToBack();

  // -- state and appearance --
  bool Visible() const { return FVisible; }
  void SetVisible(bool Value);
  void Show() { SetVisible(true); }
  void Hide() { SetVisible(false); }
  // Visible, with every parent showing; a top-level control shows when visible.
  bool Showing() const;
  bool Enabled() const { return FEnabled; }
  // Overrides call the base, which stores the value, invalidates, and on
  // disabling releases the capture and the focus held inside the control.
  virtual void SetEnabled(bool Value);
  TColor Color() const { return FColor.Value; }
  void SetColor(TColor Value);
  bool ParentColor() const { return FColor.FromParent; }
  void SetParentColor(bool Value);
  // The font; changing it (through its setters or SetFont) clears ParentFont,
  // invalidates and passes it on to children that use their parent's font.
  // Font().OnChange belongs to the control.
  TFont& Font() { return FFont.Value; }
  const TFont& Font() const { return FFont.Value; }
  void SetFont(const TFont& Value) { FFont.Value.Assign(&Value); }
  bool ParentFont() const { return FFont.FromParent; }
  void SetParentFont(bool Value);
  const std::string& Caption() const { return FCaption; }
  void SetCaption(const std::string& Value);
  // The hint: up to the first '|' the short hint that the hint window shows,
  // after it the long one (the whole text without '|'); a control without
  // hint text has its parent's (Application().Hint, OnHint).  The hint window
  // shows for a control whose ShowHint is on (ParentShowHint, the default,
  // takes the parent's) while Application().ShowHint is on (Forms.h, Hints).
  const std::string& Hint() const { return FHint; }
  void SetHint(const std::string& Value) { FHint = Value; }
  bool ShowHint() const { return FShowHint.Value; }
  void SetShowHint(bool Value);
  bool ParentShowHint() const { return FShowHint.FromParent; }
  void SetParentShowHint(bool Value);
  TCursor Cursor() const { return FCursor; }
  void SetCursor(TCursor Value) { FCursor = Value; }
  TControlStyle ControlStyle() const { return FControlStyle; }
  void SetControlStyle(TControlStyle Value) { FControlStyle = Value; }
  TStyleElements StyleElements() const { return FStyleElements; }
  void SetStyleElements(TStyleElements Value);

  // -- anchors and constraints (see Layout at the top) --
  // Default akLeft and akTop.  SetAlign sets them to the edges the alignment
  // holds (alTop: left, top, right; alBottom: left, right, bottom; alLeft:
  // left, top, bottom; alRight: right, top, bottom; alClient: all four;
  // alNone: left and top); set Anchors after Align to add the free edge.
  TAnchors Anchors() const { return FAnchors; }
  void SetAnchors(TAnchors Value);
  // Every size change is held within them (SetBounds, alignment, anchors,
  // AutoSize, a form resized on the desktop, whose window manager gets them as
  // size hints).
  TSizeConstraints& Constraints() { return FConstraints; }
  const TSizeConstraints& Constraints() const { return FConstraints; }
  void SetConstraints(const TSizeConstraints& Value) { FConstraints.Assign(&Value); }

  // -- help and look --
  // The three-dimensional look (default on); ParentCtl3D (default on) takes
  // the parent's, as ParentColor does the colour.  The flat look draws the
  // same either way; controls that draw a 3-D frame only with Ctl3D ask it.
  bool Ctl3D() const { return FCtl3D.Value; }
  void SetCtl3D(bool Value);
  bool ParentCtl3D() const { return FCtl3D.FromParent; }
  void SetParentCtl3D(bool Value);
  // Stored only, and taken from the parent the same way: every control paints
  // into a surface of its own and is shown from there, always buffered.
  bool DoubleBuffered() const { return FDoubleBuffered.Value; }
  void SetDoubleBuffered(bool Value);
  bool ParentDoubleBuffered() const { return FDoubleBuffered.FromParent; }
  void SetParentDoubleBuffered(bool Value);
  // F1 on the focused control asks Application().OnHelp about the first
  // control, going up from it through the parents, that names a topic: with
  // HelpType htKeyword a non-empty HelpKeyword, with htContext a HelpContext
  // other than 0 (Forms.h: TApplication::HelpKeyword, HelpContext).  Setting
  // HelpKeyword sets HelpType to htKeyword, setting HelpContext to htContext
  // (the default).
  THelpContext HelpContext() const { return FHelpContext; }
  void SetHelpContext(THelpContext Value);
  const std::string& HelpKeyword() const { return FHelpKeyword; }
  void SetHelpKeyword(const std::string& Value);
  THelpType HelpType() const { return FHelpType; }
  void SetHelpType(THelpType Value) { FHelpType = Value; }

  // -- painting (see the block at the top) --
  void Invalidate();
  void Update();
  void Repaint();
  void Refresh() { Repaint(); }
  // Paints run (TControl::Paint calls) and Invalidate calls, the framework's
  // own included (setters, resizing, a font taken from the parent); tests
  // compare counts before and after.  The first paint of a new control needs
  // no Invalidate.
  int64_t PaintCount() const { return FPaintCount; }
  int64_t InvalidateCount() const { return FInvalidateCount; }
  // True while the control waits for a paint.
  bool PaintPending() const { return FInvalid; }
  // What the control shows of itself (see Painting); windowed children are
  // not on it.
  const TBitmap& Surface() const { return *FSurface; }
  // The control with its children at (X, Y) of the canvas (copy mode source
  // copy, cut to the canvas's clip rectangle); the bitmap form sizes the
  // bitmap to the control first.  Children that are not visible are left out;
  // the control itself is drawn even when it is hidden.
  void PaintTo(TCanvas& Canvas, int32_t X, int32_t Y);
  void PaintTo(TBitmap& Bitmap);
  // Draws the control; see the block at the top.  Overrides call the base first.
  virtual void Paint();

  // -- mouse --
  bool MouseCapture() const;
  void SetMouseCapture(bool Value);

  // -- context menu (see Menus.h) --
  // The menu is not owned: it may belong to any component, and a menu that is
  // deleted is forgotten by the controls that name it.
  TPopupMenu* PopupMenu() const { return FPopupMenu; }
  void SetPopupMenu(TPopupMenu* Value);
  // A right click (the release, inside the control) or the context key:
  // DoContextPopup (OnContextPopup); unless handled, PopupMenu pops up at
  // MousePos (the client origin for the key) when its AutoPopup is on, or,
  // without a menu, the parent gets the same request.
  virtual void WMContextMenu(TPoint MousePos);

  // -- timers --
  // Timer TimerID of this control fires every Interval milliseconds (10 and
  // up; smaller values count as 10) of the application's clock, first
  // Interval after this call; each firing is a timer message in the queue
  // (never more than one waiting) that calls WMTimer.  Setting a running
  // TimerID restarts it.  False when no timer is available
  // (Application().SetTimerLimit).  KillTimer stops it and drops its waiting
  // message; false when it was not running.  Timers go with the control.
  bool SetTimer(int32_t TimerID, uint32_t Interval);
  bool KillTimer(int32_t TimerID);

  // -- drag and drop (see the block at the top) --
  TDragMode DragMode() const { return FDragMode; }
  void SetDragMode(TDragMode Value) { FDragMode = Value; }
  TCursor DragCursor() const { return FDragCursor; }
  void SetDragCursor(TCursor Value) { FDragCursor = Value; }
  TDragKind DragKind() const { return FDragKind; }
  void SetDragKind(TDragKind Value) { FDragKind = Value; }
  // Starts a drag of this control, from where the pointer was at the last
  // mouse message; ignored while another drag is pending or going.
  // EInvalidOperation "Cannot drag a form" for a form.
  void BeginDrag(bool Immediate, int32_t Threshold = -1);
  // Ends this control's drag: Drop offers it to the target as a release
  // does, else it is cancelled.  A pending drag is forgotten; nothing
  // happens when this control is not dragged.
  void EndDrag(bool Drop);
  // From BeginDrag until the drag ends (pending included).
  bool Dragging() const;
  // The target's handlers: DragOver runs OnDragOver (Accept false without
  // it), DragDrop OnDragDrop; overrides may accept sources themselves.
  virtual void DragOver(TObject* Source, int32_t X, int32_t Y, TDragState State, bool& Accept);
  virtual void DragDrop(TObject* Source, int32_t X, int32_t Y);
  TStartDragEvent OnStartDrag;
  TDragOverEvent OnDragOver;
  TDragDropEvent OnDragDrop;
  TEndDragEvent OnEndDrag;

  // -- docking (see the block at the top) --
  // In its floating form (a TCustomDockForm is its parent).
  bool Floating() const;
  // The dock site it is docked in, or its floating form; nullptr when its
  // parent is neither.
  TWinControl* HostDockSite() const;
  // Floats the control in its floating form at ScreenPos (screen
  // coordinates; the size becomes UndockWidth and UndockHeight) and shows
  // it.  False when the host dock site refuses (OnUnDock).
  bool ManualFloat(const TRect& ScreenPos);
  // Docks the control into NewDockSite with the alignment ControlSide (alNone:
  // unaligned at the site's top-left, its undocked size), after its host dock
  // site allowed it (OnUnDock) when that is another one; the site's
  // OnDockDrop follows (X, Y 0).  NewDockSite nullptr floats it where it
  // shows (ManualFloat).  DropControl is not used (no dock manager).  False
  // when refused, or when NewDockSite is the control or lies inside it.
  bool ManualDock(TWinControl* NewDockSite, TControl* DropControl = nullptr, TAlign ControlSide = alNone);
  // The size it floats with: taken when it docks from a floating form or
  // from a parent that is no dock site, and by ManualFloat; 0 until then
  // (the size it has is used).
  int32_t UndockWidth() const { return FUndockWidth; }
  int32_t UndockHeight() const { return FUndockHeight; }
  void SetUndockWidth(int32_t Value);
  void SetUndockHeight(int32_t Value);
  TStartDockEvent OnStartDock;
  TEndDragEvent OnEndDock;

  // -- message handlers: the dispatcher calls them; overrides call the base
  //    unless they replace the standard handling --
  // Press: marks a left press for Click (csClickEvents), then MouseDown.
  virtual void WMMouseDown(TWMMouse& Message);
  // Release: MouseUp, then Click after a marked left press when the point
  // lies in the client area and the control shows and is enabled (it and
  // its parents).
  virtual void WMMouseUp(TWMMouse& Message);
  virtual void WMMouseMove(TWMMouse& Message);
  // Double click: DblClick, then MouseDown with ssDouble.
  virtual void WMMouseDblClick(TWMMouse& Message);
  // Wheel: DoMouseWheel of this control, then of its parents, until handled.
  virtual void WMMouseWheel(TWMMouseWheel& Message);
  virtual void CMMouseEnter();  // OnMouseEnter
  virtual void CMMouseLeave();  // OnMouseLeave
  // After Caption changed (SetCaption), and after the font changed (its own
  // or one taken from the parent); nothing by default.  Controls that size
  // themselves to their text (labels with AutoSize) act here.
  virtual void CMTextChanged() {}
  virtual void CMFontChanged() {}
  // A timer of this control fired (nothing by default).  An exception from it
  // goes to Application().HandleException.
  virtual void WMTimer(int32_t TimerID);
  // Broadcast and posted control messages.  The base answers WM_NEXTDLGCTL
  // (see Keyboard at the top); overrides pass on what they do not handle.
  virtual void ControlMessage(TControlMessage& Message);

  TNotifyEvent OnClick;
  TNotifyEvent OnDblClick;
  TMouseEvent OnMouseDown;
  TMouseEvent OnMouseUp;
  TMouseMoveEvent OnMouseMove;
  TNotifyEvent OnMouseEnter;
  TNotifyEvent OnMouseLeave;
  TMouseWheelEvent OnMouseWheel;
  TMouseWheelUpDownEvent OnMouseWheelDown;
  TMouseWheelUpDownEvent OnMouseWheelUp;
  TNotifyEvent OnResize;
  TCanResizeEvent OnCanResize;
  TContextPopupEvent OnContextPopup;

 protected:
  // The dynamic methods: each fires its event.
  virtual void Click();
  virtual void DblClick();
  virtual void MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
  virtual void MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
  virtual void MouseMove(TShiftState Shift, int32_t X, int32_t Y);
  // OnMouseWheel; when not handled, DoMouseWheelDown (delta < 0) or
  // DoMouseWheelUp (delta > 0).  True when handled.
  virtual bool DoMouseWheel(TShiftState Shift, int32_t WheelDelta, TPoint MousePos);
  virtual bool DoMouseWheelDown(TShiftState Shift, TPoint MousePos);
  virtual bool DoMouseWheelUp(TShiftState Shift, TPoint MousePos);
  // OnContextPopup; Handled true keeps the menu closed.
  virtual void DoContextPopup(TPoint MousePos, bool& Handled);
  virtual void Resize();
  // OnCanResize; false refuses the new size.
  virtual bool CanResize(int32_t& NewWidth, int32_t& NewHeight);
  // After Visible changed (forms show and hide here).
  virtual void VisibleChanged() {}
  void Loaded() override;

  // The canvas on the surface (TGraphicControl and TCustomControl publish it).
  // Drawing on it outside Paint shows on the desktop too: the whole control
  // is shown again once the queue has run.
  TCanvas& SurfaceCanvas();

  // -- drag and drop, docking: the dynamic methods, each firing its event --
  virtual void DoStartDrag(TDragObject*& DragObject);
  virtual void DoEndDrag(TObject* Target, int32_t X, int32_t Y);
  virtual void DoStartDock(TDragDockObject*& DragObject);
  virtual void DoEndDock(TObject* Target, int32_t X, int32_t Y);

 private:
  friend class TWinControl;
  friend class TPopupMenu;
  friend struct ControlAccess;
  // A property the control takes from its parent while FromParent is on
  // (ParentFont, ParentColor, ParentShowHint, ParentCtl3D,
  // ParentDoubleBuffered): a new value repaints the control where Repaints
  // and reaches the children that take it from here.  Inherit stores a value
  // so; SetOwn is the property's setter (FromParent goes off), SetFromParent
  // its ParentX setter, TakeFrom what a new parent gives.
  template <class T, bool Repaints>
  struct TFromParent {
    T Value;
    bool FromParent;
  };
  template <class T, bool Repaints>
  using TFromParentField = TFromParent<T, Repaints> TControl::*;
  template <class T, bool R>
  void Inherit(TFromParentField<T, R> P, const T& Value);
  void Inherit(TFromParentField<TFont, true> P, const TFont& Value);
  template <class T, bool R>
  void PassOn(TFromParentField<T, R> P);
  template <class T, bool R>
  void TakeFrom(const TControl& Parent, TFromParentField<T, R> P);
  template <class T, bool R>
  void SetOwn(TFromParentField<T, R> P, const T& Value);
  template <class T, bool R>
  void SetFromParent(TFromParentField<T, R> P, bool Value);
  void FontChanged();
  void SizeSurface();
  void MarkInvalid();

  TWinControl* FParent = nullptr;
  TPopupMenu* FPopupMenu = nullptr;
  int32_t FLeft = 0, FTop = 0, FWidth = 0, FHeight = 0;
  TAlign FAlign = alNone;
  bool FVisible = true;
  bool FEnabled = true;
  TFromParent<TColor, true> FColor{.Value = clWindow, .FromParent = false};
  TFromParent<TFont, true> FFont{.Value = {}, .FromParent = true};
  // True while the parent's font is copied in: that change keeps ParentFont.
  bool FInheritingFont = false;
  std::string FCaption;
  std::string FHint;
  TFromParent<bool, false> FShowHint{.Value = false, .FromParent = true};
  TCursor FCursor = crDefault;
  TControlStyle FControlStyle{csCaptureMouse, csClickEvents, csDoubleClicks};
  TStyleElements FStyleElements{seFont, seClient, seBorder};
  std::unique_ptr<TBitmap> FSurface;
  bool FWindowed = false;
  bool FInvalid = true;
  bool FPainting = false;
  bool FClicked = false;
  int64_t FPaintCount = 0;
  int64_t FInvalidateCount = 0;

  // -- anchors and constraints --
  friend struct LayoutAccess;
  void ConstraintsChanged();
  TAnchors FAnchors{akLeft, akTop};
  // The bounds the anchors keep to, and the parent's client size then: taken
  // whenever a program places the control (never when the framework does).
  TRect FAnchorBase;
  TPoint FAnchorParentSize{0, 0};
  TSizeConstraints FConstraints;

  // -- help and look --
  TFromParent<bool, true> FCtl3D{.Value = true, .FromParent = true};
  TFromParent<bool, false> FDoubleBuffered{.Value = false, .FromParent = true};
  THelpContext FHelpContext = 0;
  std::string FHelpKeyword;
  THelpType FHelpType = htContext;

  // -- drag and drop, docking --
  friend struct DragAccess;
  TDragMode FDragMode = dmManual;
  TDragKind FDragKind = dkDrag;
  TCursor FDragCursor = crDrag;
  int32_t FUndockWidth = 0, FUndockHeight = 0;
};

// ---- TGraphicControl --------------------------------------------------------------
// A control without window: no focus, no keyboard, no children; it shows over
// its parent's pixels (see Painting).  A graphic control without parent shows
// over its own Color.
class TGraphicControl : public TControl {
 public:
  explicit TGraphicControl(TComponent* AOwner);
  TCanvas& Canvas() { return SurfaceCanvas(); }
};

// ---- TWinControl ----------------------------------------------------------------

class TWinControl : public TControl {
 public:
  explicit TWinControl(TComponent* AOwner);
  // Frees the child controls still on it (last first), then the control.
  ~TWinControl() override;

  // -- children --
  int32_t ControlCount() const { return static_cast<int32_t>(FControls.size()); }
  // In z-order, the bottom one first; EListError outside 0..ControlCount-1.
  TControl* Controls(int32_t Index) const;
  // The top-most visible child at a client point (windowed children above
  // graphic ones); disabled children only with AllowDisabled.  nullptr: none.
  TControl* ControlAtPos(TPoint Pos, bool AllowDisabled = false) const;
  // Sends Message to every child in z-order until one sets Result.
  void Broadcast(TControlMessage& Message);
  // Lays the aligned children out again (see SetAlign).
  void Realign();

  // -- focus and tab order --
  bool TabStop() const { return FTabStop; }
  void SetTabStop(bool Value) { FTabStop = Value; }
  // Position among the parent's windowed children for Tab (-1 without
  // parent); a value out of range moves the control to the end.
  int32_t TabOrder() const;
  void SetTabOrder(int32_t Value);
  // Visible and enabled, with every parent.  A control on a form that is not
  // shown cannot take the focus.
  bool CanFocus() const;
  bool Focused() const;
  // Makes this the focused control (and its form's ActiveControl): the old
  // one gets WMKillFocus, this one WMSetFocus.  EInvalidOperation "Cannot
  // focus a disabled or invisible window" when CanFocus is false.
  virtual void SetFocus();
  // Focuses the control after (GoForward) or before CurControl in the tab
  // order of this control's descendants (depth first, by TabOrder), wrapping
  // around; only controls that can take the focus, and with CheckTabStop only
  // tab stops.  CurControl may be nullptr or outside: the search starts at
  // the ends.  False when none was found.
  bool SelectNext(TWinControl* CurControl, bool GoForward, bool CheckTabStop);

  // -- popups --
  // A popup is a control without parent that shows over the screen for a
  // control of a form (the list of a combo box, the calendar of a date
  // picker); its Left and Top are screen coordinates.  While it is visible it
  // takes the input of its owner's form, also while that form is modal, and
  // a mouse press anywhere but on the popup or on its owner sends it
  // CM_CANCELMODE, on which it closes.  A popup never takes the focus: its
  // owner keeps it and passes the keys on.  The desktop host shows it as a
  // window without frame above the others.  nullptr: not a popup.
  TControl* PopupOwner() const { return FPopupOwner; }
  void SetPopupOwner(TControl* Value);

  // -- window --
  // A windowed control gets its window (CreateWnd runs once) the first time
  // it is painted through the framework, focused, shown on a showing form, or
  // asked by HandleNeeded; its parents get theirs first.
  bool HandleAllocated() const { return FHandleAllocated; }
  void HandleNeeded();

  // -- keyboard message handlers (see Keyboard at the top) --
  // Dialog keys: Tab and arrows move the focus unless WMGetDlgCode wants them.
  virtual void CNKeyDown(TWMKey& Message);
  virtual void CNKeyUp(TWMKey& Message);
  virtual void CNChar(TWMChar& Message);
  // The parent form's key preview, then KeyDown / KeyUp / KeyPress.
  virtual void WMKeyDown(TWMKey& Message);
  virtual void WMKeyUp(TWMKey& Message);
  virtual void WMChar(TWMChar& Message);
  // The keys the control wants for itself (DLGC_ flags); 0 by default.
  virtual uint32_t WMGetDlgCode();
  virtual void WMSetFocus();   // DoEnter
  virtual void WMKillFocus();  // DoExit
  // After the size changed: realigns the children, then Resize.
  virtual void WMSize(int32_t NewClientWidth, int32_t NewClientHeight);
  // The part of the client area that aligned children share (Realign): the
  // whole of it by default; a panel keeps its bevels and border free.
  virtual void AdjustClientRect(TRect& Rect) const;

  TKeyEvent OnKeyDown;
  TKeyEvent OnKeyUp;
  TKeyPressEvent OnKeyPress;
  TNotifyEvent OnEnter;
  TNotifyEvent OnExit;

  // -- docking (see the block at the top) --
  // Whether dock drags may drop controls here.
  bool DockSite() const { return FDockSite; }
  void SetDockSite(bool Value) { FDockSite = Value; }
  // The site's handlers: DockOver runs OnDockOver (Accept comes in true),
  // DockDrop OnDockDrop, DoUnDock OnUnDock and tells whether Client may go.
  virtual void DockOver(TDragDockObject* Source, int32_t X, int32_t Y, TDragState State, bool& Accept);
  virtual void DockDrop(TDragDockObject* Source, int32_t X, int32_t Y);
  virtual bool DoUnDock(TWinControl* NewTarget, TControl* Client);
  TDockOverEvent OnDockOver;
  TDockDropEvent OnDockDrop;
  TUnDockEvent OnUnDock;

 protected:
  // Runs when the window comes into being (see HandleNeeded); DestroyWnd when
  // it goes (a new parent).  The bases do nothing.
  virtual void CreateWnd() {}
  virtual void DestroyWnd() {}
  virtual void KeyDown(uint16_t& Key, TShiftState Shift);
  virtual void KeyUp(uint16_t& Key, TShiftState Shift);
  virtual void KeyPress(char& Key);
  virtual void DoEnter();
  virtual void DoExit();

 private:
  friend class TControl;
  friend struct ControlAccess;
  void InsertControl(TControl* C);
  void RemoveControl(TControl* C);
  void DestroyHandles();
  std::vector<TControl*> FControls;
  std::vector<TWinControl*> FTabList;
  TControl* FPopupOwner = nullptr;
  bool FTabStop = false;
  bool FHandleAllocated = false;
  bool FAligning = false;

  // -- anchors and constraints --
  friend struct LayoutAccess;

  // -- docking --
  bool FDockSite = false;
};

// ---- TCustomControl -------------------------------------------------------------
// A windowed control with a canvas of its own: the base of the charts and of
// most controls.
class TCustomControl : public TWinControl {
 public:
  explicit TCustomControl(TComponent* AOwner);
  TCanvas& Canvas() { return SurfaceCanvas(); }
};

// ---- hints --------------------------------------------------------------------------
// A hint's text up to its first '|' (all of it without one), and after it
// (all of it without one).
std::string GetShortHint(const std::string& Hint);
std::string GetLongHint(const std::string& Hint);

// ---- drag objects and the mouse settings ---------------------------------------------
// What a drag carries (see Drag and drop at the top).  The manager keeps the
// position and the target up to date while the drag goes.
class TDragObject : public TObject {
 public:
  // The pointer (screen coordinates), the control the drag is offered to
  // (nullptr: none) and the pointer in its client coordinates.
  TPoint DragPos() const { return FDragPos; }
  TControl* DragTarget() const { return FDragTarget; }
  TPoint DragTargetPos() const { return FDragTargetPos; }
  // True once the drag was dropped on a target that accepted it.
  bool Dropped() const { return FDropped; }
  // The cursor while the pointer is over a target that accepted (Accepted)
  // or not, at (X, Y) of the screen: crDrag or crNoDrop here.
  virtual TCursor GetDragCursor(bool Accepted, int32_t X, int32_t Y);

 private:
  friend struct DragAccess;
  TPoint FDragPos{0, 0};
  TControl* FDragTarget = nullptr;
  TPoint FDragTargetPos{0, 0};
  bool FDropped = false;
};

// A drag of a control: targets see the control as Source.  Control() becomes
// nullptr when the control is deleted.
class TDragControlObject : public TDragObject {
 public:
  explicit TDragControlObject(TControl* AControl) : FControl(AControl) {}
  TControl* Control() const { return FControl; }
  // The control's DragCursor when accepted, else crNoDrop.
  TCursor GetDragCursor(bool Accepted, int32_t X, int32_t Y) override;

 private:
  friend struct DragAccess;
  TControl* FControl;
};

// A dock drag: where the control would go if dropped now.
class TDragDockObject : public TDragControlObject {
 public:
  using TDragControlObject::TDragControlObject;
  // The place (screen coordinates) the control takes: its place in the site
  // under the pointer, or its floating form's bounds.
  TRect DockRect() const { return FDockRect; }
  // The alignment it would take in the site (alNone when it floats).
  TAlign DropAlign() const { return FDropAlign; }
  // Always nullptr: controls dock into sites, never onto other controls.
  TControl* DropOnControl() const { return nullptr; }
  // True while a drop would float the control.
  bool Floating() const { return FFloating; }
  // The DragCursor over a site that accepted, else crDefault.
  TCursor GetDragCursor(bool Accepted, int32_t X, int32_t Y) override;

 private:
  friend struct DragAccess;
  TRect FDockRect;
  TAlign FDropAlign = alNone;
  bool FFloating = true;
};

// The program's mouse settings for dragging (Mouse()).
class TMouseSettings {
 public:
  // Whether dmAutomatic drags start at the press (true, the default) or
  // after DragThreshold pixels (5 by default; 0 and up, larger values are
  // cut to 1048576).
  bool DragImmediate() const { return FDragImmediate; }
  void SetDragImmediate(bool Value) { FDragImmediate = Value; }
  int32_t DragThreshold() const { return FDragThreshold; }
  void SetDragThreshold(int32_t Value);
  // A drag is going (past its threshold).
  bool IsDragging() const;

 private:
  bool FDragImmediate = true;
  int32_t FDragThreshold = 5;
};

TMouseSettings& Mouse();

// ---- styles -----------------------------------------------------------------------
// No visual style is ever active here; controls that branch on a style take
// the plain branch.  The colours are the system colours a style would
// replace: scBorder clWindowFrame, scButtonNormal and scPanel clBtnFace,
// scGrid clBtnShadow, scWindow clWindow; text colours clBtnText (buttons),
// clWindowText (panels, windows), clGrayText when disabled.
enum TStyleColor : uint8_t { scBorder, scButtonNormal, scGrid, scPanel, scWindow };
enum TStyleFont : uint8_t {
  sfButtonTextNormal, sfButtonTextDisabled, sfPanelTextNormal, sfPanelTextDisabled,
  sfWindowTextNormal, sfWindowTextDisabled
};

class TCustomStyleServices {
 public:
  // Whether a style is active: always false.
  bool Enabled() const { return false; }
  bool Available() const { return false; }
  bool IsSystemStyle() const { return true; }
  TColor GetSystemColor(TColor Color) const { return Color; }
  TColor GetStyleColor(TStyleColor Color) const;
  TColor GetStyleFontColor(TStyleFont Font) const;
};

const TCustomStyleServices& StyleServices();

}  // namespace qel
