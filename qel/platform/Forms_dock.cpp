// Docking: dock sites, the floating form of a control, docking and floating
// by hand and at the end of a dock drag (Controls_drag.cpp runs the drag).
#include <algorithm>

#include "qel/platform/Forms.h"
#include "qel/platform/detail/Controls.h"
#include "qel/platform/detail/Drag.h"

namespace qel {

namespace {

TCustomDockForm* FloatingFormOf(const TControl& C) {
  for (int32_t i = 0; i < C.ComponentCount(); ++i)
    if (auto* f = dynamic_cast<TCustomDockForm*>(C.Components(i))) return f;
  return nullptr;
}

// The part of a site's client area that docked controls share.
TRect DockArea(const TWinControl& Site) {
  TRect r = Site.ClientRect();
  Site.AdjustClientRect(r);
  return r;
}

// A control leaving a parent that is no dock site (or its floating form)
// floats with the size it has there.
void KeepUndockSize(TControl& C) {
  TWinControl* p = C.Parent();
  if (p && !C.Floating() && p->DockSite()) return;
  DragAccess::UndockWidth(C) = C.Width();
  DragAccess::UndockHeight(C) = C.Height();
}

// Asks C's host dock site whether C may go to NewTarget; true when there is
// nothing to ask.
bool MayLeave(TControl& C, TWinControl* NewTarget) {
  TWinControl* host = C.HostDockSite();
  if (!host || host == NewTarget) return true;
  const TAliveToken alive(&C);
  return host->DoUnDock(NewTarget, &C) && alive;
}

}  // namespace

// ---- the floating form -------------------------------------------------------------

TCustomDockForm::TCustomDockForm(TComponent* AOwner) : TCustomForm(AOwner) { SetBorderStyle(bsSizeToolWin); }

TCustomDockForm::~TCustomDockForm() {
  // Deleted by anyone but its control: the control goes with it as a child,
  // and must not delete it a second time as its owner.
  if (Owner()) Owner()->RemoveComponent(this);
}

void TCustomDockForm::DoClose(TCloseAction& Action) {
  TCustomForm::DoClose(Action);
  if (Action == caFree) Action = caHide;
}

// ---- controls ------------------------------------------------------------------------

bool TControl::Floating() const { return dynamic_cast<const TCustomDockForm*>(FParent) != nullptr; }

TWinControl* TControl::HostDockSite() const {
  if (!FParent) return nullptr;
  return Floating() || FParent->DockSite() ? FParent : nullptr;
}

void TControl::SetUndockWidth(int32_t Value) { FUndockWidth = std::clamp(Value, 0, 1 << 20); }
void TControl::SetUndockHeight(int32_t Value) { FUndockHeight = std::clamp(Value, 0, 1 << 20); }

bool TControl::ManualFloat(const TRect& ScreenPos) { return detail::FloatAt(*this, ScreenPos); }

bool TControl::ManualDock(TWinControl* NewDockSite, TControl*, TAlign ControlSide) {
  if (!NewDockSite) {
    const TPoint at = ClientOrigin();
    const TPoint size = detail::UndockSize(*this);
    return ManualFloat(TRect(at.X, at.Y, at.X + size.X, at.Y + size.Y));
  }
  const TAliveToken site(NewDockSite);
  if (!detail::DockInto(*this, *NewDockSite, ControlSide)) return false;
  TDragDockObject source(this);
  DragAccess::Floating(source) = false;
  DragAccess::DropAlign(source) = ControlSide;
  DragAccess::DockRect(source) = detail::DockRectIn(*this, *NewDockSite, ControlSide);
  DragAccess::Dropped(source) = true;
  if (site) NewDockSite->DockDrop(&source, 0, 0);
  return true;
}

void TControl::DoStartDock(TDragDockObject*& DragObject) {
  if (OnStartDock) OnStartDock(this, DragObject);
}

void TControl::DoEndDock(TObject* Target, int32_t X, int32_t Y) {
  if (OnEndDock) OnEndDock(this, Target, X, Y);
}

// ---- dock sites ------------------------------------------------------------------------

void TWinControl::DockOver(TDragDockObject* Source, int32_t X, int32_t Y, TDragState State, bool& Accept) {
  if (OnDockOver) OnDockOver(this, Source, X, Y, State, Accept);
}

void TWinControl::DockDrop(TDragDockObject* Source, int32_t X, int32_t Y) {
  if (OnDockDrop) OnDockDrop(this, Source, X, Y);
}

bool TWinControl::DoUnDock(TWinControl* NewTarget, TControl* Client) {
  bool allow = true;
  if (OnUnDock) OnUnDock(this, Client, NewTarget, allow);
  return allow;
}

// ---- for the manager -------------------------------------------------------------------

namespace detail {

TPoint UndockSize(const TControl& C) {
  return TPoint{C.UndockWidth() > 0 ? C.UndockWidth() : C.Width(), C.UndockHeight() > 0 ? C.UndockHeight() : C.Height()};
}

TAlign DockAlignAt(const TWinControl& Site, TPoint Point) {
  const TRect r = DockArea(Site);
  const int64_t w = r.Width(), h = r.Height();
  const int64_t x = int64_t{Point.X} - r.Left, y = int64_t{Point.Y} - r.Top;
  if (3 * x >= w && 3 * x < 2 * w && 3 * y >= h && 3 * y < 2 * h) return alClient;
  const int64_t left = x, top = y, right = w - 1 - x, bottom = h - 1 - y;
  const int64_t nearest = std::min({left, top, right, bottom});
  if (left == nearest) return alLeft;
  if (top == nearest) return alTop;
  if (right == nearest) return alRight;
  return alBottom;
}

TRect DockRectIn(const TControl& C, const TWinControl& Site, TAlign Align) {
  const TRect a = DockArea(Site);
  const TPoint size = UndockSize(C);
  const int32_t w = std::min(size.X, std::max(a.Width(), 0)), h = std::min(size.Y, std::max(a.Height(), 0));
  TRect r = a;
  switch (Align) {
    case alLeft:
      r.Right = a.Left + w;
      break;
    case alRight:
      r.Left = a.Right - w;
      break;
    case alTop:
      r.Bottom = a.Top + h;
      break;
    case alBottom:
      r.Top = a.Bottom - h;
      break;
    case alNone:
      r = TRect(a.Left, a.Top, a.Left + size.X, a.Top + size.Y);
      break;
    default:
      break;
  }
  const TPoint o = Site.ClientOrigin();
  return TRect(r.Left + o.X, r.Top + o.Y, r.Right + o.X, r.Bottom + o.Y);
}

bool DockInto(TControl& C, TWinControl& Site, TAlign Align) {
  if (dynamic_cast<TCustomForm*>(&C) || Contains(&C, &Site)) return false;
  const TAliveToken site(&Site), alive(&C);
  if (!MayLeave(C, &Site) || !site) return false;
  if (C.Parent() != &Site) KeepUndockSize(C);
  TCustomDockForm* floating = C.Floating() ? static_cast<TCustomDockForm*>(C.Parent()) : nullptr;
  const TPoint size = UndockSize(C);
  const TRect area = DockArea(Site);
  // Unaligned first, so that it takes its place and size in the site.
  C.SetAlign(alNone);
  C.SetParent(&Site);
  C.SetBounds(area.Left, area.Top, size.X, size.Y);
  C.SetAlign(Align);
  if (!C.Visible()) C.Show();
  if (floating && floating->Visible() && alive) floating->Hide();
  return true;
}

bool FloatAt(TControl& C, const TRect& ScreenRect) {
  if (dynamic_cast<TCustomForm*>(&C)) return false;
  TCustomDockForm* form = FloatingFormOf(C);
  if (C.Parent() != form || !form) {
    if (!MayLeave(C, nullptr)) return false;
    if (!form) form = new TCustomDockForm(&C);
  }
  const TAliveToken alive(form);
  // An empty rectangle keeps the size it floats with.
  const TPoint size = UndockSize(C);
  C.SetUndockWidth(ScreenRect.Width() > 0 ? ScreenRect.Width() : size.X);
  C.SetUndockHeight(ScreenRect.Height() > 0 ? ScreenRect.Height() : size.Y);
  form->SetCaption(C.Caption());
  if (C.Parent() != form) {
    C.SetAlign(alNone);
    C.SetParent(form);
  }
  C.SetAlign(alClient);
  if (!C.Visible()) C.Show();
  form->SetBounds(ScreenRect.Left, ScreenRect.Top, C.UndockWidth(), C.UndockHeight());
  if (alive && !form->Visible()) form->Show();
  return true;
}

}  // namespace detail
}  // namespace qel
