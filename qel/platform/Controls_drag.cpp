// The drag-and-drop manager: one drag at a time, pending or going, moved by
// the dispatcher's mouse messages and ended by a release, Escape or EndDrag;
// the drag objects and the mouse settings.  Docking's part of a drop lives in
// Forms_dock.cpp.
#include <algorithm>
#include <cstdlib>
#include <memory>

#include "qel/platform/Forms.h"
#include "qel/platform/detail/Controls.h"
#include "qel/platform/detail/Drag.h"

namespace qel {

namespace {

constexpr int32_t kMaxThreshold = 1 << 20;

struct TDrag {
  TControl* Source = nullptr;  // nullptr: no drag
  bool Started = false;        // past the threshold
  bool Dock = false;
  int32_t Threshold = 5;
  TPoint Start{0, 0};  // screen coordinates
  TPoint Grab{0, 0};   // the start in the source's client coordinates
  TDragObject* Object = nullptr;
  std::unique_ptr<TDragObject> Owned;  // when the framework made Object
  TControl* Target = nullptr;
  bool Accepted = false;
  // The screen's cursor before the drag, and the one the drag set.
  bool CursorSet = false;
  TCursor SavedCursor = crDefault, ShownCursor = crDefault;
  // Tells one drag from the next: a handler may end a drag and begin another.
  uint64_t Serial = 0;
  // The object of a drag whose end events run.
  TDragObject* Ending = nullptr;
  // A drag ended with a button still held: its release reaches nobody.
  bool SwallowRelease = false;
  // Something holding the source was hidden: once the source no longer
  // shows, the drag ends cancelled.
  bool SourceHidden = false;
};

TDrag& Drag() {
  static auto* d = new TDrag;  // never destroyed, as the application
  return *d;
}

bool Same(uint64_t Serial) { return Drag().Source && Drag().Serial == Serial; }

// What targets are told the source is.
TObject* SourceOf(TDragObject* O) {
  if (auto* c = dynamic_cast<TDragControlObject*>(O); c && c->Control()) return c->Control();
  return O;
}

// Forgets the drag without events; Flush shows the restored cursor at once
// (not while a control is being deleted).
void Reset(bool Flush) {
  TDrag& d = Drag();
  if (d.CursorSet && Screen().Cursor() == d.ShownCursor) {
    if (Flush)
      Screen().SetCursor(d.SavedCursor);
    else
      detail::State().ScreenCursor = d.SavedCursor;
  }
  d.CursorSet = false;
  d.Source = nullptr;
  d.SourceHidden = false;
  d.Started = false;
  d.Object = nullptr;
  d.Target = nullptr;
  d.Accepted = false;
  d.Owned.reset();
}

void ShowCursor() {
  TDrag& d = Drag();
  const TPoint p = d.Object->DragPos();
  const TCursor c = d.Object->GetDragCursor(d.Accepted, p.X, p.Y);
  if (!Same(d.Serial)) return;
  if (!d.CursorSet) {
    d.SavedCursor = Screen().Cursor();
    d.CursorSet = true;
  }
  d.ShownCursor = c;
  if (Screen().Cursor() != c) Screen().SetCursor(c);
}

bool IsForm(const TControl* C) { return dynamic_cast<const TCustomForm*>(C) != nullptr; }

// The control a drag at P is offered to: the deepest one under the pointer,
// or for a dock drag the dock site at or above it, outside the dragged
// control.
TControl* TargetAt(TPoint P) {
  TDrag& d = Drag();
  std::vector<const TControl*> skip;
  if (d.Dock && d.Source->Floating()) skip.push_back(d.Source->Parent());
  TControl* c = detail::HitTest(detail::TopFormAt(P, skip), P);
  if (!d.Dock) return c;
  for (; c; c = c->Parent()) {
    auto* w = dynamic_cast<TWinControl*>(c);
    if (w && w->DockSite() && !detail::Contains(d.Source, w)) return w;
  }
  return nullptr;
}

// The floating form's bounds for a drop at P: the grabbed point of the
// control under the pointer.
TRect FloatRect(const TControl& C, TPoint P, TPoint Grab) {
  const TPoint size = detail::UndockSize(C);
  const int32_t gx = std::clamp(Grab.X, 0, std::max(size.X - 1, 0));
  const int32_t gy = std::clamp(Grab.Y, 0, std::max(size.Y - 1, 0));
  return TRect(P.X - gx, P.Y - gy, P.X - gx + size.X, P.Y - gy + size.Y);
}

// Where a dock drag would put the control now.
void PlaceDock(TPoint P) {
  TDrag& d = Drag();
  auto& o = static_cast<TDragDockObject&>(*d.Object);
  auto* site = static_cast<TWinControl*>(d.Target);
  if (site && d.Accepted) {
    DragAccess::Floating(o) = false;
    DragAccess::DropAlign(o) = detail::DockAlignAt(*site, site->ScreenToClient(P));
    DragAccess::DockRect(o) = detail::DockRectIn(*d.Source, *site, DragAccess::DropAlign(o));
    return;
  }
  DragAccess::Floating(o) = true;
  DragAccess::DropAlign(o) = alNone;
  DragAccess::DockRect(o) = FloatRect(*d.Source, P, d.Grab);
}

// Offers the drag to T; its answer.
bool Offer(TControl* T, TPoint P, TDragState State) {
  TDrag& d = Drag();
  const TPoint local = T->ScreenToClient(P);
  DragAccess::Target(*d.Object) = T;
  DragAccess::TargetPos(*d.Object) = local;
  if (d.Dock) {
    bool accept = true;
    static_cast<TWinControl*>(T)->DockOver(static_cast<TDragDockObject*>(d.Object), local.X, local.Y, State, accept);
    return accept;
  }
  bool accept = false;
  T->DragOver(SourceOf(d.Object), local.X, local.Y, State, accept);
  return accept;
}

// The drag moves to P (screen coordinates).
void MoveTo(TPoint P) {
  TDrag& d = Drag();
  const uint64_t serial = d.Serial;
  DragAccess::Pos(*d.Object) = P;
  TControl* under = TargetAt(P);
  const TAliveToken underAlive(under);
  if (under != d.Target) {
    if (TControl* old = d.Target) {
      d.Target = nullptr;
      d.Accepted = false;
      if (d.Dock) PlaceDock(P);
      Offer(old, P, dsDragLeave);
      if (!Same(serial)) return;
    }
    if (under && underAlive) {
      d.Target = under;
      d.Accepted = true;
      if (d.Dock) PlaceDock(P);
      const bool accept = Offer(under, P, dsDragEnter);
      if (!Same(serial)) return;
      if (d.Target == under) d.Accepted = accept;
    }
  } else if (d.Target) {
    d.Accepted = true;
    if (d.Dock) PlaceDock(P);
    const bool accept = Offer(d.Target, P, dsDragMove);
    if (!Same(serial)) return;
    if (d.Target == under) d.Accepted = accept;
  }
  if (!d.Target) d.Accepted = false;
  DragAccess::Target(*d.Object) = d.Target;
  DragAccess::TargetPos(*d.Object) = d.Target ? d.Target->ScreenToClient(P) : TPoint{0, 0};
  if (d.Dock) PlaceDock(P);
  ShowCursor();
}

// The drag starts (past its threshold).
void Start() {
  TDrag& d = Drag();
  const uint64_t serial = d.Serial;
  TControl* source = d.Source;
  d.Started = true;
  // The drag holds the mouse now: the press ends without a click and the
  // source drops what its own press began, as do the controls other
  // buttons held went down on.
  DragAccess::Clicked(*source) = false;
  try {
    detail::TakeMouse(source);
    if (!Same(serial)) return;
    TDragObject* object = nullptr;
    if (d.Dock) {
      TDragDockObject* dock = nullptr;
      DragAccess::StartDock(*source, dock);
      object = dock;
    } else {
      DragAccess::StartDrag(*source, object);
    }
    if (!Same(serial)) return;
    if (!object) {
      if (d.Dock)
        d.Owned = std::make_unique<TDragDockObject>(source);
      else
        d.Owned = std::make_unique<TDragControlObject>(source);
      object = d.Owned.get();
    }
    d.Object = object;
  } catch (...) {
    if (Same(serial)) Reset(true);
    throw;
  }
}

// Ends a drag that started: Drop offers it to the target, else it is
// cancelled.  The manager is free again before the first end event.
void Finish(bool Drop) {
  TDrag& d = Drag();
  TControl* source = d.Source;
  TControl* target = d.Target;
  const bool dock = d.Dock;
  TDragObject* object = d.Object;
  std::unique_ptr<TDragObject> owned = std::move(d.Owned);
  const TPoint pos = object->DragPos();
  const TPoint grab = d.Grab;
  Reset(true);
  d.SwallowRelease = !(detail::State().Buttons * TShiftState{ssLeft, ssRight, ssMiddle}).Empty();
  d.Ending = object;
  struct Done {
    ~Done() { Drag().Ending = nullptr; }
  } done;
  const TAliveToken sourceAlive(source), targetAlive(target);
  TObject* endTarget = nullptr;
  TPoint at{0, 0};
  bool refused = false;  // the host dock site kept the control
  if (target) {
    const TPoint local = target->ScreenToClient(pos);
    bool accept = false;
    if (dock) {
      auto* o = static_cast<TDragDockObject*>(object);
      auto* site = static_cast<TWinControl*>(target);
      accept = true;
      site->DockOver(o, local.X, local.Y, dsDragLeave, accept);
      if (Drop && accept && sourceAlive && targetAlive) {
        if (detail::DockInto(*source, *site, detail::DockAlignAt(*site, local)) && targetAlive) {
          DragAccess::Dropped(*object) = true;
          site->DockDrop(o, local.X, local.Y);
          if (targetAlive) {
            endTarget = site;
            at = local;
          }
        } else {
          refused = true;
        }
      }
    } else {
      TObject* from = SourceOf(object);
      target->DragOver(from, local.X, local.Y, dsDragLeave, accept);
      if (Drop && accept && targetAlive) {
        DragAccess::Dropped(*object) = true;
        target->DragDrop(from, local.X, local.Y);
        if (targetAlive) {
          endTarget = target;
          at = local;
        }
      }
    }
  }
  // A dock drag dropped on no site (or one that refused) floats its control.
  if (dock && Drop && !refused && !DragAccess::Dropped(*object) && sourceAlive) {
    auto& o = static_cast<TDragDockObject&>(*object);
    DragAccess::Floating(o) = true;
    DragAccess::DropAlign(o) = alNone;
    DragAccess::DockRect(o) = FloatRect(*source, pos, grab);
    if (detail::FloatAt(*source, DragAccess::DockRect(o))) DragAccess::Dropped(o) = true;
  }
  d.Ending = nullptr;
  if (!sourceAlive) return;
  if (dock)
    DragAccess::EndDock(*source, endTarget, at.X, at.Y);
  else
    DragAccess::EndDrag(*source, endTarget, at.X, at.Y);
}

// Ends the drag cancelled when its source no longer shows after a hiding;
// true when it did.
bool EndIfHidden() {
  TDrag& d = Drag();
  if (!d.Source || !d.SourceHidden || d.Source->Showing()) return false;
  d.Source->EndDrag(false);
  return true;
}

}  // namespace

// ---- the dispatcher's hooks --------------------------------------------------------

namespace detail {

bool DragMouse(const TMessage& M, TPoint Screen) {
  TDrag& d = Drag();
  if (!d.Source) {
    if (!d.SwallowRelease || M.Kind == mkMouseMove || M.Kind == mkMouseWheel) return false;
    if (M.Kind != mkMouseUp) {
      d.SwallowRelease = false;  // a new press goes its own way
      return false;
    }
    if ((State().Buttons * TShiftState{ssLeft, ssRight, ssMiddle}).Empty()) d.SwallowRelease = false;
    return true;
  }
  const uint64_t serial = d.Serial;
  // A going drag's message reaches nobody; a pending one's goes on.
  const bool started = d.Started;
  if (EndIfHidden()) return started;
  if (!d.Started) {
    if (M.Kind == mkMouseWheel) return false;
    if (M.Kind != mkMouseMove) {
      // A release (or another press) before the threshold: no drag; the
      // control has the message as usual.
      Reset(true);
      return false;
    }
    if (std::abs(int64_t{Screen.X} - d.Start.X) < d.Threshold && std::abs(int64_t{Screen.Y} - d.Start.Y) < d.Threshold)
      return true;
    Start();
    if (Same(serial) && d.Object) MoveTo(Screen);
    return true;
  }
  if (!d.Object) return true;  // still starting (a handler runs the queue)
  if (M.Kind == mkMouseMove) {
    MoveTo(Screen);
  } else if (M.Kind == mkMouseUp) {
    if (!(Screen == d.Object->DragPos())) MoveTo(Screen);
    if (Same(serial) && d.Object) Finish(true);
  }
  return true;
}

void DragAutoBegin(TControl* Receiver, const TMessage& M) {
  if (!Receiver || M.Button != mbLeft || Drag().Source || Receiver->DragMode() != dmAutomatic) return;
  if (IsForm(Receiver) || !Receiver->Enabled() || !Receiver->Showing()) return;
  Receiver->BeginDrag(Receiver->DragKind() == dkDrag && Mouse().DragImmediate(), Mouse().DragThreshold());
}

bool DragKey(uint16_t Key) {
  TDrag& d = Drag();
  if (!d.Source || Key != VK_ESCAPE) return false;
  if (!d.Started) {
    // Nothing showed yet: the key goes on, the press stays the control's.
    Reset(true);
    return false;
  }
  if (d.Object) Finish(false);
  return true;
}

void DragCancelAll() {
  TDrag& d = Drag();
  if (d.Source) {
    if (d.Started && d.Object)
      Finish(false);
    else
      Reset(true);
  }
  d.SwallowRelease = false;
}

void DragForget(TControl* C) {
  TDrag& d = Drag();
  for (TDragObject* o : {d.Ending, d.Object})
    if (auto* c = dynamic_cast<TDragControlObject*>(o); c && c->Control() == C) DragAccess::Control(*c) = nullptr;
  if (!d.Source) return;
  if (C == d.Source) {
    if (d.Started) d.SwallowRelease = !(State().Buttons * TShiftState{ssLeft, ssRight, ssMiddle}).Empty();
    Reset(false);
    return;
  }
  if (C != d.Target) return;
  d.Target = nullptr;
  d.Accepted = false;
  if (!d.Object) return;
  DragAccess::Target(*d.Object) = nullptr;
  const TPoint p = d.Object->DragPos();
  if (d.CursorSet && State().ScreenCursor == d.ShownCursor) {
    d.ShownCursor = d.Object->GetDragCursor(false, p.X, p.Y);
    State().ScreenCursor = d.ShownCursor;
  }
}

void DragHidden(TControl* C) {
  TDrag& d = Drag();
  if (!d.Source || !Contains(C, d.Source)) return;
  // Not at once: the hiding may run inside a handler that the end events
  // must not run under.  It ends at the next mouse message or at the one
  // posted here, whichever comes first.
  d.SourceHidden = true;
  const uint64_t serial = d.Serial;
  Application().Post(TMessage::Invoke([serial] {
    if (Same(serial)) EndIfHidden();
  }));
}

}  // namespace detail

// ---- TControl ------------------------------------------------------------------------

void TControl::BeginDrag(bool Immediate, int32_t Threshold) {
  if (IsForm(this)) throw EInvalidOperation("Cannot drag a form");
  TDrag& d = Drag();
  if (d.Source) return;
  d.Source = this;
  d.Started = false;
  d.Dock = FDragKind == dkDock;
  d.Threshold = Threshold < 0 ? Mouse().DragThreshold() : std::min(Threshold, kMaxThreshold);
  d.Start = Screen().CursorPos();
  const TPoint grab = ScreenToClient(d.Start);
  d.Grab = TPoint{std::clamp(grab.X, 0, std::max(FWidth - 1, 0)), std::clamp(grab.Y, 0, std::max(FHeight - 1, 0))};
  d.Target = nullptr;
  d.Accepted = false;
  const uint64_t serial = ++d.Serial;
  if (!Immediate) return;
  Start();
  if (Same(serial) && d.Object) MoveTo(d.Start);
}

void TControl::EndDrag(bool Drop) {
  TDrag& d = Drag();
  if (d.Source != this) return;
  if (!d.Started)
    Reset(true);
  else if (d.Object)
    Finish(Drop);
}

bool TControl::Dragging() const { return Drag().Source == this; }

void TControl::DragOver(TObject* Source, int32_t X, int32_t Y, TDragState State, bool& Accept) {
  Accept = false;
  if (!OnDragOver) return;
  Accept = true;
  OnDragOver(this, Source, X, Y, State, Accept);
}

void TControl::DragDrop(TObject* Source, int32_t X, int32_t Y) {
  if (OnDragDrop) OnDragDrop(this, Source, X, Y);
}

void TControl::DoStartDrag(TDragObject*& DragObject) {
  if (OnStartDrag) OnStartDrag(this, DragObject);
}

void TControl::DoEndDrag(TObject* Target, int32_t X, int32_t Y) {
  if (OnEndDrag) OnEndDrag(this, Target, X, Y);
}

// ---- drag objects and the mouse ---------------------------------------------------------

TCursor TDragObject::GetDragCursor(bool Accepted, int32_t, int32_t) { return Accepted ? crDrag : crNoDrop; }

TCursor TDragControlObject::GetDragCursor(bool Accepted, int32_t, int32_t) {
  if (!Accepted) return crNoDrop;
  return FControl ? FControl->DragCursor() : crDrag;
}

TCursor TDragDockObject::GetDragCursor(bool Accepted, int32_t, int32_t) {
  if (!Accepted) return crDefault;
  return Control() ? Control()->DragCursor() : crDrag;
}

void TMouseSettings::SetDragThreshold(int32_t Value) { FDragThreshold = std::clamp(Value, 0, kMaxThreshold); }

bool TMouseSettings::IsDragging() const { return Drag().Source && Drag().Started; }

TMouseSettings& Mouse() {
  static auto* mouse = new TMouseSettings;
  return *mouse;
}

}  // namespace qel
