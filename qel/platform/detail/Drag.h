// The drag-and-drop manager's side of the framework (Controls_drag.cpp) and
// docking (Forms_dock.cpp): the hooks the dispatcher calls, and what the two
// share.  See Drag and drop and Docking in Controls.h.
#pragma once

#include <cstdint>

#include "qel/platform/Controls.h"

namespace qel {

class TCustomDockForm;

// Reaches the private parts that drags change.
struct DragAccess {
  static bool& Clicked(TControl& C) { return C.FClicked; }
  static TPoint& Pos(TDragObject& O) { return O.FDragPos; }
  static TControl*& Target(TDragObject& O) { return O.FDragTarget; }
  static TPoint& TargetPos(TDragObject& O) { return O.FDragTargetPos; }
  static bool& Dropped(TDragObject& O) { return O.FDropped; }
  static TControl*& Control(TDragControlObject& O) { return O.FControl; }
  static TRect& DockRect(TDragDockObject& O) { return O.FDockRect; }
  static TAlign& DropAlign(TDragDockObject& O) { return O.FDropAlign; }
  static bool& Floating(TDragDockObject& O) { return O.FFloating; }
  static int32_t& UndockWidth(TControl& C) { return C.FUndockWidth; }
  static int32_t& UndockHeight(TControl& C) { return C.FUndockHeight; }
  static void StartDrag(TControl& C, TDragObject*& O) { C.DoStartDrag(O); }
  static void StartDock(TControl& C, TDragDockObject*& O) { C.DoStartDock(O); }
  static void EndDrag(TControl& C, TObject* Target, int32_t X, int32_t Y) { C.DoEndDrag(Target, X, Y); }
  static void EndDock(TControl& C, TObject* Target, int32_t X, int32_t Y) { C.DoEndDock(Target, X, Y); }
};

namespace detail {

// -- the dispatcher's hooks --
// A mouse message while a drag is pending or going (Screen: its point in
// screen coordinates); true when the drag took it.
bool DragMouse(const TMessage& M, TPoint Screen);
// After a press reached Receiver: a control with dmAutomatic begins its drag.
void DragAutoBegin(TControl* Receiver, const TMessage& M);
// A key down: Escape ends what is pending or going; true when taken.
bool DragKey(uint16_t Key);
// C is being deleted: the manager forgets it.
void DragForget(TControl* C);
// C stopped showing (its form closed or hidden): a drag from inside it ends
// cancelled, from the queue.
void DragHidden(TControl* C);
// Cancels what is pending or going, as Escape does.
void DragCancelAll();

// -- docking, for the manager --
// The size C floats with: UndockWidth and UndockHeight, or its own size
// where they are 0.
TPoint UndockSize(const TControl& C);
// The alignment a drop at Point (Site's client coordinates) gives.
TAlign DockAlignAt(const TWinControl& Site, TPoint Point);
// Where C would lie in Site with Align (screen coordinates; the other docked
// controls are not counted).
TRect DockRectIn(const TControl& C, const TWinControl& Site, TAlign Align);
// Docks C into Site (after OnUnDock of its host when that is another one);
// false when refused or impossible.
bool DockInto(TControl& C, TWinControl& Site, TAlign Align);
// Floats C in its floating form at ScreenRect (after OnUnDock of its host
// site); false when refused or impossible.
bool FloatAt(TControl& C, const TRect& ScreenRect);

}  // namespace detail
}  // namespace qel
