// The application: the message queue and its dispatcher (routing of mouse and
// key messages, capture, hover, focus), the clock and the timers, and the
// exception handler.
#include <cxxabi.h>
#include <errno.h>

#include <algorithm>
#include <limits>
#include <thread>

#include "qel/platform/Forms.h"
#include "qel/platform/Menus.h"
#include "qel/platform/detail/Controls.h"
#include "qel/platform/detail/Desktop.h"
#include "qel/platform/detail/Drag.h"
#include "qel/platform/detail/Layout.h"
#include "qel/platform/detail/NoCancel.h"

namespace qel {

namespace detail {

AppState& State() {
  // Never destroyed: controls that die during static destruction still find it.
  static AppState* state = new AppState;
  return *state;
}

TControl* RootOf(const TControl* C) {
  while (C && C->Parent()) C = C->Parent();
  return const_cast<TControl*>(C);
}

bool Contains(const TControl* Outer, const TControl* Inner) {
  for (const TControl* c = Inner; c; c = c->Parent())
    if (c == Outer) return true;
  return false;
}

TControl* HitTest(TControl* Root, TPoint Screen) {
  if (!Root || !Root->Visible() || !Root->Enabled()) return nullptr;
  if (!Root->ClientRect().Contains(Root->ScreenToClient(Screen))) return nullptr;
  TControl* c = Root;
  while (auto* w = dynamic_cast<TWinControl*>(c)) {
    TControl* child = w->ControlAtPos(w->ScreenToClient(Screen));
    if (!child) break;
    c = child;
  }
  return c;
}

TCustomForm* TopFormAt(TPoint Screen, const std::vector<const TControl*>& Skip) {
  const AppState& s = State();
  TControl* top = nullptr;
  if (!HostTopLevelAt(Screen, Skip, top)) {
    std::vector<TCustomForm*> order;
    if (s.ActiveForm) order.push_back(s.ActiveForm);
    for (auto it = s.Forms.rbegin(); it != s.Forms.rend(); ++it)
      if (*it != s.ActiveForm) order.push_back(*it);
    for (TCustomForm* f : order) {
      if (f->Parent() || !f->Visible() || std::find(Skip.begin(), Skip.end(), f) != Skip.end()) continue;
      if (!f->BoundsRect().Contains(Screen)) continue;
      top = f;
      break;
    }
  }
  auto* form = dynamic_cast<TCustomForm*>(top);
  if (!form || (!s.Modal.empty() && s.Modal.back().Form != form)) return nullptr;
  return form;
}

void ChangeFocus(TWinControl* New) {
  AppState& s = State();
  TWinControl* old = s.Focus;
  if (old == New) return;
  s.Focus = New;
  TWinControl* oldRoot = old ? DialogRoot(old) : nullptr;
  const TAliveToken oldRootAlive(oldRoot);
  if (old) old->WMKillFocus();
  // A handler may have moved the focus on.
  if (New && s.Focus == New) New->WMSetFocus();
  if (s.Focus != New) return;
  // The forms' controls learn of it (default buttons change their look).
  TWinControl* newRoot = New ? DialogRoot(New) : nullptr;
  if (newRoot) {
    TControlMessage m{CM_FOCUSCHANGED, 0, New, 0, 0};
    SendToTree(*newRoot, m);
    if (s.Focus != New) return;
  }
  if (oldRoot && oldRoot != newRoot && oldRootAlive) {
    TControlMessage m{CM_FOCUSCHANGED, 0, New, 0, 0};
    SendToTree(*oldRoot, m);
  }
}

namespace {
constexpr int32_t kMaxInputCoord = 1 << 28;
int32_t ClampInput(int32_t v) { return std::clamp(v, -kMaxInputCoord, kMaxInputCoord); }
}  // namespace

void Forget(TControl* C) {
  AppState& s = State();
  DragForget(C);
  // A release still ends its button for the control its press went to:
  // it stays, naming nobody, at its point of the screen.
  for (TMessage& m : s.Queue)
    if (m.Target == C && m.Kind == mkMouseUp) {
      const TPoint p = C->ClientToScreen(TPoint{ClampInput(m.X), ClampInput(m.Y)});
      m.Target = nullptr;
      m.X = p.X;
      m.Y = p.Y;
    }
  s.Queue.erase(std::remove_if(s.Queue.begin(), s.Queue.end(), [C](const TMessage& m) { return m.Target == C; }),
                s.Queue.end());
  for (TMessage& m : s.Queue)
    if (m.Control.Sender == C) m.Control.Sender = nullptr;
  s.Timers.erase(std::remove_if(s.Timers.begin(), s.Timers.end(),
                                [C](const TimerEntry& t) { return t.Control == C; }),
                 s.Timers.end());
  s.Invalid.erase(std::remove(s.Invalid.begin(), s.Invalid.end(), C), s.Invalid.end());
  if (s.Capture == C) s.Capture = nullptr;
  for (TControl*& owner : s.ButtonOwners)
    if (owner == C) owner = nullptr;
  s.CancelOwed.erase(std::remove(s.CancelOwed.begin(), s.CancelOwed.end(), C), s.CancelOwed.end());
  if (s.MouseControl == C) s.MouseControl = nullptr;
  if (s.Focus == C) s.Focus = nullptr;
  if (s.ActiveForm == C) s.ActiveForm = nullptr;
  s.Forms.erase(std::remove(s.Forms.begin(), s.Forms.end(), C), s.Forms.end());
  for (TCustomForm* f : s.Forms)
    if (ControlAccess::ActiveControlOf(*f) == C) ControlAccess::ActiveControlOf(*f) = nullptr;
  for (ModalEntry& e : s.Modal) {
    if (e.PrevFocus == C) e.PrevFocus = nullptr;
    if (e.PrevActiveForm == C) e.PrevActiveForm = nullptr;
  }
  if (s.KeyGrab == C) s.KeyGrab = nullptr;
  s.MenuWindows.erase(std::remove(s.MenuWindows.begin(), s.MenuWindows.end(), C), s.MenuWindows.end());
  s.Popups.erase(std::remove(s.Popups.begin(), s.Popups.end(), C), s.Popups.end());
  for (TWinControl* p : s.Popups)
    if (p->PopupOwner() == C) p->SetPopupOwner(nullptr);
  if (DesktopOpen) HostFormGone(*C);
}

namespace {
void Owe(TControl* C) {
  auto& owed = State().CancelOwed;
  if (C && std::find(owed.begin(), owed.end(), C) == owed.end()) owed.push_back(C);
}
}  // namespace

void SendOwedCancels() {
  auto& owed = State().CancelOwed;
  // Taken off the list before the call: its handler may owe more, or delete
  // controls (Forget strikes them off).
  while (!owed.empty()) {
    TControl* c = owed.front();
    owed.erase(owed.begin());
    TControlMessage m{CM_CANCELMODE, 0, nullptr, 0, 0};
    c->ControlMessage(m);
  }
}

void TakeButton(size_t Index, TControl* C) {
  auto& owners = State().ButtonOwners;
  TControl* loser = owners[Index];
  if (loser && loser != C) {
    // Told to drop what its presses began, it keeps none of its buttons.
    for (TControl*& owner : owners)
      if (owner == loser) owner = nullptr;
    Owe(loser);
  }
  owners[Index] = C;
}

void TakeMouse(TControl* Also) {
  AppState& s = State();
  Owe(std::exchange(s.Capture, nullptr));
  for (size_t i = 0; i < s.ButtonOwners.size(); ++i) TakeButton(i, nullptr);
  if (Also) {
    s.CancelOwed.erase(std::remove(s.CancelOwed.begin(), s.CancelOwed.end(), Also), s.CancelOwed.end());
    s.CancelOwed.insert(s.CancelOwed.begin(), Also);
  }
  SendOwedCancels();
}

}  // namespace detail

namespace {

using detail::AppState;
using detail::State;

using detail::ClampInput;

TShiftStateItem ButtonBit(TMouseButton Button) {
  return Button == mbRight ? ssRight : Button == mbMiddle ? ssMiddle : ssLeft;
}

constexpr TShiftState kButtons{ssLeft, ssRight, ssMiddle};

size_t ButtonIndex(TMouseButton Button) { return Button == mbRight ? 1 : Button == mbMiddle ? 2 : 0; }

// The held buttons that went down on C.
TShiftState ButtonsOf(const TControl* C) {
  const AppState& s = State();
  TShiftState held;
  for (TMouseButton b : {mbLeft, mbRight, mbMiddle})
    if (C && s.ButtonOwners[ButtonIndex(b)] == C) held.Include(ButtonBit(b));
  return held * s.Buttons;
}

// While a modal form is up, input reaches only its controls and its popups.
bool Blocked(const TControl* Target) {
  const AppState& s = State();
  if (s.Modal.empty()) return false;
  const TControl* root = detail::RootOf(Target);
  if (root == s.Modal.back().Form) return false;
  const auto* popup = dynamic_cast<const TWinControl*>(root);
  return !(popup && popup->PopupOwner() && detail::RootOf(popup->PopupOwner()) == s.Modal.back().Form);
}

// Whether Pressed lies in popup P, its owner, or a popup opened from P (a
// sub-menu), at any depth.
bool InsidePopup(const TWinControl* P, const TControl* Pressed) {
  if (!Pressed) return false;
  if (P->PopupOwner() && detail::Contains(P->PopupOwner(), Pressed)) return true;
  for (int depth = 0; Pressed && depth < 64; ++depth) {
    if (detail::Contains(P, Pressed)) return true;
    const auto* root = dynamic_cast<const TWinControl*>(detail::RootOf(Pressed));
    Pressed = root ? root->PopupOwner() : nullptr;
  }
  return false;
}

// A press anywhere but on a popup, its owner or a popup opened from it
// closes the popup.
void CancelPopups(const TControl* Pressed) {
  const std::vector<TWinControl*> popups = State().Popups;
  for (TWinControl* p : popups) {
    const auto& now = State().Popups;
    if (std::find(now.begin(), now.end(), p) == now.end() || !p->Visible()) continue;
    if (InsidePopup(p, Pressed)) continue;
    TControlMessage m{CM_CANCELMODE, 0, nullptr, 0, 0};
    p->ControlMessage(m);
  }
}

void SetMouseControl(TControl* Under) {
  AppState& s = State();
  if (s.MouseControl == Under) return;
  const TAliveToken underAlive(Under);
  if (TControl* old = std::exchange(s.MouseControl, nullptr)) {
    old->CMMouseLeave();
    // The leave's handler moved the pointer on (a nested dispatch entered a
    // control), or took the control away: that one stands, entered or not.
    if (s.MouseControl || !underAlive) return;
  }
  if (!Under) return;
  for (const TControl* c = Under; c; c = c->Parent())
    if (!c->Visible() || !c->Enabled()) return;
  s.MouseControl = Under;
  Under->CMMouseEnter();
}

// The capture ends with a release that leaves every button up, whichever
// way the delivery ends (a drag or a menu took it, a handler threw).
struct EndCapture {
  bool Release;
  void operator()() const {
    AppState& s = State();
    if (Release && (s.Buttons * kButtons).Empty()) s.Capture = nullptr;
  }
  ~EndCapture() { (*this)(); }
};

void DeliverMouse(const TMessage& M) {
  AppState& s = State();
  const bool press = M.Kind == mkMouseDown || M.Kind == mkMouseDblClick;
  const bool release = M.Kind == mkMouseUp;
  const size_t index = ButtonIndex(M.Button);
  // A release ends its button for the control the press went to, whatever
  // the message names and whatever became of that control since (hidden,
  // disabled, the capture given up): only its deletion, or the button taken
  // from it, spares it the release.
  TControl* pressedOn = nullptr;
  if (release) {
    s.Buttons.Exclude(ButtonBit(M.Button));
    pressedOn = std::exchange(s.ButtonOwners[index], nullptr);
  }
  const TAliveToken pressedAlive(pressedOn);
  const EndCapture endCapture{release};
  // A release naming nobody lost its control before it came (Forget): its
  // point is on the screen.
  if (!M.Target && !release) return;
  if (!pressedOn && M.Target && Blocked(M.Target) && !s.Capture) return;
  const TPoint point{ClampInput(M.X), ClampInput(M.Y)};
  const TPoint screen = M.Target ? M.Target->ClientToScreen(point) : point;
  s.CursorPos = screen;
  if (press) {
    s.Buttons.Include(ButtonBit(M.Button));
    // Pressed again, the button's release was lost: it ends for the control
    // it went down on.
    if (s.ButtonOwners[index]) {
      const TAliveToken target(M.Target);
      detail::TakeButton(index, nullptr);
      detail::SendOwedCancels();
      if (!target) return;
    }
  }
  if (detail::DragMouse(M, screen)) return;  // a drag holds the mouse

  bool hover = M.Target != nullptr;
  if (!s.MenuWindows.empty()) {
    // While a menu is open the other windows take no pointer input (the
    // release of the press that opened it included); a press beside the
    // menu closes it unseen.
    TControl* under = M.Target ? detail::HitTest(detail::RootOf(M.Target), screen) : nullptr;
    const auto* root = dynamic_cast<TWinControl*>(under ? detail::RootOf(under) : nullptr);
    if (std::find(s.MenuWindows.begin(), s.MenuWindows.end(), root) == s.MenuWindows.end()) {
      if (press) {
        const std::vector<TWinControl*> menus = s.MenuWindows;
        for (TWinControl* m : menus) {
          TControlMessage cancel{CM_CANCELMODE, 0, nullptr, 0, 0};
          if (std::find(s.MenuWindows.begin(), s.MenuWindows.end(), m) != s.MenuWindows.end()) m->ControlMessage(cancel);
        }
        s.Buttons.Exclude(ButtonBit(M.Button));
        return;
      }
      if (!pressedOn) return;
      hover = false;  // the release of a press on the menu, beside it
    }
  }
  if (hover) SetMouseControl(detail::HitTest(detail::RootOf(M.Target), screen));
  detail::HintMouse(M.Kind);
  if (press && !s.Popups.empty()) CancelPopups(s.Capture ? s.Capture : s.MouseControl);
  if (!pressedAlive) pressedOn = nullptr;
  TControl* receiver = s.Capture ? s.Capture : s.MouseControl;
  // A drag belongs to the control where its button went down: another one
  // that the pointer reaches sees the button neither held nor let go.  A
  // release that belongs to nobody while a menu is open (the menu took the
  // pointer) chooses over it.
  if (release && (pressedOn || s.MenuWindows.empty())) receiver = pressedOn;
  TAliveToken alive(receiver);
  if (receiver && press) {
    // The handlers run so far may have pressed the button elsewhere (a
    // nested loop): that control is told its press ended, as any control
    // whose button is taken.
    detail::TakeButton(index, receiver);
    detail::SendOwedCancels();
    if (!alive) return;
    // Pressed once more by those handlers: the later press holds it.
    if (s.ButtonOwners[index] != receiver) return;
    if (!s.Capture && receiver->ControlStyle().Contains(csCaptureMouse)) s.Capture = receiver;
  }
  if (receiver) {
    const TPoint local = receiver->ScreenToClient(screen);
    const TShiftState shift = M.Shift - kButtons + ButtonsOf(receiver);
    TWMMouse message{M.Button, shift, local.X, local.Y};
    switch (M.Kind) {
      case mkMouseDown:
        receiver->WMMouseDown(message);
        if (alive) detail::DragAutoBegin(receiver, M);
        break;
      case mkMouseUp:
        receiver->WMMouseUp(message);
        break;
      case mkMouseMove:
        receiver->WMMouseMove(message);
        break;
      case mkMouseDblClick:
        if (receiver->ControlStyle().Contains(csDoubleClicks))
          receiver->WMMouseDblClick(message);
        else
          receiver->WMMouseDown(message);
        if (alive) detail::DragAutoBegin(receiver, M);
        break;
      default: {
        TWMMouseWheel wheel{shift, M.WheelDelta, screen.X, screen.Y, 0};
        receiver->WMMouseWheel(wheel);
        break;
      }
    }
  }
  // The context menu follows a right release inside the receiver, unless
  // its handler deleted it (Forget took it from the capture and the mouse).
  const bool context = receiver && alive && release && M.Button == mbRight &&
                       (s.Capture == receiver || s.MouseControl == receiver);
  endCapture();
  if (context) {
    const TPoint local = receiver->ScreenToClient(screen);
    if (receiver->ClientRect().Contains(local)) receiver->WMContextMenu(local);
  }
}

// A shortcut of a menu named by the target or one of its parents, or the
// context key: true when the key down went there.
bool MenuKey(TWinControl* Target, const TMessage& M) {
  for (TControl* c = Target; c; c = c->Parent())
    if (c->PopupMenu() && c->PopupMenu()->IsShortCut(M.Key, M.Shift)) return true;
  const bool contextKey = M.Key == VK_APPS || (M.Key == VK_F10 && M.Shift == TShiftState{ssShift});
  if (!contextKey) return false;
  Target->WMContextMenu(TPoint{-1, -1});
  return true;
}

void DeliverKey(const TMessage& M) {
  AppState& s = State();
  // Escape ends a drag, wherever the key was going.
  if (M.Kind == mkKeyDown && detail::DragKey(M.Key)) {
    s.DropNextChar = true;
    return;
  }
  TWinControl* target = s.KeyGrab   ? s.KeyGrab
                        : M.Target ? dynamic_cast<TWinControl*>(M.Target)
                                   : s.Focus;
  if (!target || (Blocked(target) && target != s.KeyGrab)) return;
  for (const TControl* c = target; c; c = c->Parent())
    if (!c->Enabled()) return;
  if (M.Kind == mkKeyPress) {
    if (s.DropNextChar) {
      s.DropNextChar = false;
      return;
    }
    TWMChar message{M.Char, 0};
    TAliveToken alive(target);
    target->CNChar(message);
    if (message.Result == 0 && alive) target->WMChar(message);
    return;
  }
  s.DropNextChar = false;
  TWMKey message{M.Key, M.Shift, 0};
  if (M.Kind == mkKeyDown) detail::HintKeyDown();
  if (M.Kind == mkKeyDown) {
    if (target != s.KeyGrab && MenuKey(target, M)) {
      s.DropNextChar = true;
      return;
    }
    TAliveToken alive(target);
    target->CNKeyDown(message);
    if (message.Result != 0) {
      s.DropNextChar = true;
      return;
    }
    if (alive) target->WMKeyDown(message);
    if (alive && message.CharCode == VK_F1 && (M.Shift * TShiftState{ssShift, ssCtrl, ssAlt}).Empty())
      detail::HelpKey(target);
  } else {
    TAliveToken alive(target);
    target->CNKeyUp(message);
    if (message.Result == 0 && alive) target->WMKeyUp(message);
  }
}

void Deliver(const TMessage& M) {
  AppState& s = State();
  switch (M.Kind) {
    case mkMouseDown:
    case mkMouseUp:
    case mkMouseMove:
    case mkMouseDblClick:
    case mkMouseWheel:
      DeliverMouse(M);
      break;
    case mkKeyDown:
    case mkKeyUp:
    case mkKeyPress:
      DeliverKey(M);
      break;
    case mkTimer: {
      if (!M.Target) break;
      for (detail::TimerEntry& t : s.Timers)
        if (t.Control == M.Target && t.ID == M.TimerID) t.Pending = false;
      M.Target->WMTimer(M.TimerID);
      break;
    }
    case mkControl: {
      if (!M.Target) break;
      TControlMessage message = M.Control;
      M.Target->ControlMessage(message);
      break;
    }
    case mkInvoke:
      if (M.Proc) M.Proc();
      break;
  }
}

std::vector<detail::TimerEntry>::iterator FindTimer(const TControl* C, int32_t ID) {
  auto& timers = State().Timers;
  return std::find_if(timers.begin(), timers.end(),
                      [&](const detail::TimerEntry& t) { return t.Control == C && t.ID == ID; });
}

void DropTimerMessages(const TControl* C, int32_t ID) {
  auto& q = State().Queue;
  q.erase(std::remove_if(q.begin(), q.end(),
                         [&](const TMessage& m) { return m.Kind == mkTimer && m.Target == C && m.TimerID == ID; }),
          q.end());
}

}  // namespace

// ---- the application object --------------------------------------------------------

TApplication::TApplication() : TComponent(nullptr) { Title = program_invocation_short_name; }
TApplication::~TApplication() = default;

TApplication& Application() {
  // Never destroyed (see State).
  static TApplication* app = new TApplication;
  return *app;
}

void TApplication::Post(TMessage Message) { State().Queue.push_back(std::move(Message)); }

void TApplication::Dispatch(const TMessage& Message) {
  Deliver(Message);
  detail::SendOwedCancels();
}

int32_t TApplication::MessageCount() const { return static_cast<int32_t>(State().Queue.size()); }

void TApplication::ClearMessages() {
  detail::DragCancelAll();
  AppState& s = State();
  s.Queue.clear();
  for (detail::TimerEntry& t : s.Timers) t.Pending = false;
  s.Buttons = {};
  s.DropNextChar = false;
  // The releases went with the queue.
  detail::TakeMouse();
}

namespace {
void PostDueTimers(uint64_t Now) {
  AppState& s = State();
  std::vector<detail::TimerEntry*> due;
  for (detail::TimerEntry& t : s.Timers)
    if (!t.Pending && t.Due <= Now) due.push_back(&t);
  std::sort(due.begin(), due.end(), [](const detail::TimerEntry* a, const detail::TimerEntry* b) {
    return a->Due != b->Due ? a->Due < b->Due : a->Serial < b->Serial;
  });
  for (detail::TimerEntry* t : due) {
    t->Pending = true;
    t->Due += t->Interval;
    if (t->Due <= Now) t->Due = Now + t->Interval;  // missed firings coalesce
    s.Queue.push_back(TMessage::Timer(t->Control, t->ID));
  }
}
}  // namespace

namespace {
// Sends the cancels that a throwing handler left owed (each is struck off
// before it is sent, so this ends).
QEL_PASSES_FORCED_UNWIND void SendOwedCancels(TApplication& A) {
  while (!State().CancelOwed.empty()) {
    try {
      detail::SendOwedCancels();
    } catch (const abi::__forced_unwind&) {
      throw;  // the thread's cancellation, acting in a handler
    } catch (...) {
      A.HandleException(nullptr);
    }
  }
}
}  // namespace

QEL_PASSES_FORCED_UNWIND bool ControlAccess::RunQueue(TApplication& A, const std::function<bool()>& Stop) {
  AppState& s = State();
  detail::HostPoll();
  PostDueTimers(A.TickCount());
  SendOwedCancels(A);
  bool any = false;
  std::vector<TControl*> painted;
  for (;;) {
    while (!s.Queue.empty()) {
      TMessage m = std::move(s.Queue.front());
      s.Queue.pop_front();
      any = true;
      try {
        Deliver(m);
      } catch (const abi::__forced_unwind&) {
        throw;
      } catch (...) {
        A.HandleException(m.Target);
      }
      SendOwedCancels(A);
      if (Stop && Stop()) {
        detail::HostFlush();
        return true;
      }
    }
    if (!ControlAccess::PaintInvalidControls(painted)) break;
    any = true;
  }
  detail::HostFlush();
  return any;
}

bool ControlAccess::WaitForMessage(TApplication& A, const std::function<bool()>& Stop) {
  if (RunQueue(A, Stop)) return true;
  AppState& s = State();
  // Input can arrive while a window shows; timers fire on the real clock.
  const bool windows = detail::HostWindowsShowing();
  const bool timers = !A.FVirtualClock && !s.Timers.empty();
  if (!windows && !timers) return false;
  int64_t timeout = -1;
  if (timers) {
    uint64_t next = std::numeric_limits<uint64_t>::max();
    for (const detail::TimerEntry& t : s.Timers) next = std::min(next, t.Due);
    const uint64_t now = A.TickCount();
    timeout = next > now ? static_cast<int64_t>(std::min<uint64_t>(next - now, 1u << 30)) : 0;
  }
  if (windows)
    detail::HostWait(timeout);
  else if (timeout > 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(timeout));
  RunQueue(A, Stop);
  return true;
}

bool TApplication::ProcessMessages() { return ControlAccess::RunQueue(*this, nullptr); }

bool TApplication::HandleMessage() { return ControlAccess::WaitForMessage(*this, nullptr); }

bool TApplication::WaitUntil(TControl* Control, const std::function<bool()>& Done) {
  const TAliveToken alive(Control);
  // A control that never showed (a test's, a form not shown yet) can still
  // take posted input: only one that showed and stopped is given up.
  const bool showed = Control && Control->Showing();
  const auto gone = [&] { return Control && !alive; };
  const auto over = [&] { return gone() || Done() || FTerminated || (showed && !Control->Showing()); };
  while (!over() && ControlAccess::WaitForMessage(*this, over)) {
  }
  return !gone() && Done();
}

void TApplication::Run() {
  if (FMainForm && !FMainForm->Visible()) FMainForm->Show();
  while (!FTerminated)
    if (!HandleMessage()) break;
  FTerminated = false;
}

void TApplication::PostClick(TControl* Target, int32_t X, int32_t Y, TMouseButton Button, TShiftState Shift) {
  Post(TMessage::MouseDown(Target, Button, Shift, X, Y));
  Post(TMessage::MouseUp(Target, Button, Shift, X, Y));
}

void TApplication::PostDoubleClick(TControl* Target, int32_t X, int32_t Y, TMouseButton Button,
                                   TShiftState Shift) {
  PostClick(Target, X, Y, Button, Shift);
  Post(TMessage::MouseDblClick(Target, Button, Shift, X, Y));
  Post(TMessage::MouseUp(Target, Button, Shift, X, Y));
}

void TApplication::PostKey(TWinControl* Target, uint16_t Key, TShiftState Shift, char Char) {
  Post(TMessage::KeyDown(Target, Key, Shift));
  if (Char != 0) Post(TMessage::KeyPress(Target, Char));
  Post(TMessage::KeyUp(Target, Key, Shift));
}

void TApplication::PostText(TWinControl* Target, std::string_view Text) {
  for (char c : Text) Post(TMessage::KeyPress(Target, c));
}

// ---- clock and timers -------------------------------------------------------------

uint64_t TApplication::TickCount() const {
  const AppState& s = State();
  if (FVirtualClock) return s.VirtualNow;
  const auto elapsed = std::chrono::steady_clock::now() - s.RealStart;
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

void TApplication::SetVirtualClock(bool Value) {
  if (Value == FVirtualClock) return;
  AppState& s = State();
  const uint64_t before = TickCount();
  FVirtualClock = Value;
  if (Value) s.VirtualNow = 0;
  const uint64_t after = TickCount();
  for (detail::TimerEntry& t : s.Timers) t.Due = after + (t.Due > before ? t.Due - before : 0);
}

void TApplication::AdvanceClock(uint64_t Milliseconds) {
  if (!FVirtualClock) throw EInvalidOperation("The clock is not virtual");
  AppState& s = State();
  const uint64_t end =
      s.VirtualNow > std::numeric_limits<uint64_t>::max() - Milliseconds ? std::numeric_limits<uint64_t>::max()
                                                                         : s.VirtualNow + Milliseconds;
  for (;;) {
    uint64_t next = std::numeric_limits<uint64_t>::max();
    for (const detail::TimerEntry& t : s.Timers)
      if (t.Due <= end) next = std::min(next, t.Due);
    if (next == std::numeric_limits<uint64_t>::max()) break;
    s.VirtualNow = std::max(s.VirtualNow, next);
    const uint64_t before = s.VirtualNow;
    ProcessMessages();
    // Every due timer moved on; stop should a handler have left one behind.
    if (std::any_of(s.Timers.begin(), s.Timers.end(), [&](const detail::TimerEntry& t) { return t.Due <= before; }))
      break;
  }
  s.VirtualNow = std::max(s.VirtualNow, end);
}

int32_t TApplication::TimerCount() const { return static_cast<int32_t>(State().Timers.size()); }

bool TControl::SetTimer(int32_t TimerID, uint32_t Interval) {
  AppState& s = State();
  TApplication& app = Application();
  Interval = std::clamp<uint32_t>(Interval, 10, 0x7FFFFFFF);
  auto it = FindTimer(this, TimerID);
  if (it == s.Timers.end()) {
    if (app.TimerLimit() >= 0 && s.Timers.size() >= static_cast<size_t>(app.TimerLimit())) return false;
    s.Timers.push_back(detail::TimerEntry{this, TimerID});
    it = s.Timers.end() - 1;
  } else {
    DropTimerMessages(this, TimerID);
  }
  it->Interval = Interval;
  it->Due = app.TickCount() + Interval;
  it->Pending = false;
  it->Serial = ++s.TimerSerial;
  return true;
}

bool TControl::KillTimer(int32_t TimerID) {
  AppState& s = State();
  auto it = FindTimer(this, TimerID);
  if (it == s.Timers.end()) return false;
  s.Timers.erase(it);
  DropTimerMessages(this, TimerID);
  return true;
}

// ---- exceptions ------------------------------------------------------------------

QEL_PASSES_FORCED_UNWIND void TApplication::HandleException(TObject* Sender) {
  const std::exception_ptr current = std::current_exception();
  if (!current) return;
  try {
    std::rethrow_exception(current);
  } catch (const std::exception& e) {
    if (OnException)
      OnException(Sender, e);
    else
      ShowException(e);
  } catch (const abi::__forced_unwind&) {
    throw;
  } catch (...) {
    const Exception unknown("Unknown exception");
    if (OnException)
      OnException(Sender, unknown);
    else
      ShowException(unknown);
  }
}

void TApplication::ShowException(const std::exception& E) { AskBox(E.what(), Title, mtError, {mbOK}); }

}  // namespace qel
