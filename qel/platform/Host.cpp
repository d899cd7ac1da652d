// The hosts: choosing one, the headless host, loading the X11 module, and the
// framework's side of the seam (the windows of shown forms, damage and
// presenting, events turned into messages, cursors).
#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <limits>
#include <memory>
#include <thread>
#include <unordered_map>

#include "qel/platform/Forms.h"
#include "qel/platform/detail/Controls.h"
#include "qel/platform/detail/Desktop.h"
#include "qel/platform/detail/Layout.h"

namespace qel {
namespace detail {

// Lets the hooks return early without touching the state. While it is true, DS().Desktop is set:
// Choose() raises the flag and CloseDesktop() lowers it.
bool DesktopOpen = false;

namespace {

// No windows; timers are waited for by sleeping; the clipboard stays in the
// process (Clipbrd.cpp keeps it).
class THeadlessHost final : public THost {
 public:
  bool Desktop() const override { return false; }
  // Zero stands for no window throughout. HostFormShown leaves before asking for one when the host
  // is not a desktop.
  THostWindow CreateWindow(const THostWindowSpec&) override { return 0; }
  void DestroyWindow(THostWindow) override {}
  void ShowWindow(THostWindow, bool) override {}
  void SetTitle(THostWindow, const std::string&) override {}
  void MoveWindow(THostWindow, int32_t, int32_t, int32_t, int32_t) override {}
  void SetMinSize(THostWindow, int32_t, int32_t) override {}
  void Activate(THostWindow) override {}
  uint32_t* Image(THostWindow, int32_t, int32_t, int32_t&) override { return nullptr; }
  void Present(THostWindow, const THostRect&) override {}
  void SetCursor(THostWindow, int16_t) override {}
  void SetCursorPicture(THostWindow, uint64_t, const uint32_t*, int32_t, int32_t, int32_t, int32_t) override {}
  THostWindow WindowAt(int32_t, int32_t, const std::vector<THostWindow>&) override { return 0; }
  // Adds no events and never reports a lost connection. A timeout of zero or less returns at once.
  bool Wait(int32_t TimeoutMs, std::vector<THostEvent>&) override {
    if (TimeoutMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(TimeoutMs));
    return true;
  }
  std::string Error() const override { return {}; }
  // There is no real screen, so a fixed size is reported.
  void ScreenSize(int32_t& Width, int32_t& Height) override {
    Width = 1920;
    Height = 1080;
  }
  void Beep() override {}
  bool ClipboardSet(std::vector<THostClip>) override { return false; }
  std::vector<std::string> ClipboardFormats() override { return {}; }
  bool ClipboardGet(const std::string&, std::string&, size_t) override { return false; }
  void SetMaxSize(THostWindow, int32_t, int32_t) override {}
  void CorrectSize(THostWindow, int32_t, int32_t, int32_t, int32_t) override {}
  bool ClipboardSilent() override { return false; }
};

// One shown (or once shown) top-level form or popup.
struct FormWindow {
  // Not owned. HostFormGone removes the record by this address.
  TWinControl* Control = nullptr;
  TCustomForm* Form = nullptr;  // nullptr for a popup
  // Stays 0 until the first show. Hiding keeps the window, and the next show uses it again.
  THostWindow Window = 0;
  bool Mapped = false;
  // Starting at 0 makes the first flush see a changed size and paint the whole window.
  int32_t ImageWidth = 0, ImageHeight = 0;  // of the host's image
  std::vector<TRect> Damage;   // form coordinates
  int16_t Cursor = crDefault - 100;  // none set yet
};

struct DesktopState {
  THostKind Requested = hkAuto;
  std::string Display;
  // Set once a choice has been made, even one that ended in an error, so Choose() does not try
  // again until SelectHost clears it.
  bool Chosen = false;
  THeadlessHost Headless;
  std::unique_ptr<THost> Desktop;  // nullptr: headless
  // Kept loaded when the desktop closes, so opening a display again skips the search for the file.
  void* Module = nullptr;
  // Held by pointer so that a FormWindow* from Find stays good when the vector grows.
  std::vector<std::unique_ptr<FormWindow>> Windows;
  // True while a size is being applied to the control that its window has, or is about to get.
  // HostTopLevelChangedSlow then does not send it back, which would start a loop of resizes.
  bool ApplyingConfigure = false;
  uint64_t Presented = 0;
  // The last press, for double clicks.
  THostWindow PressWindow = 0;
  uint8_t PressButton = 0;
  uint32_t PressTime = 0;
  int32_t PressX = 0, PressY = 0;
  // Keeps a third quick press from pairing with the second as another double click.
  bool PressWasDouble = false;
};

DesktopState& DS() {
  static DesktopState* s = new DesktopState;  // never destroyed, as the application
  return *s;
}

FormWindow* Find(const TControl* F) {
  for (auto& w : DS().Windows)
    if (w->Control == F) return w.get();
  return nullptr;
}

FormWindow* FindWindow(THostWindow W) {
  // Records whose window has not been created also hold 0, so 0 must not match them.
  if (W == 0) return nullptr;
  for (auto& w : DS().Windows)
    if (w->Window == W) return w.get();
  return nullptr;
}

// The folder of the library (or, built statically, of the program).
std::string OwnFolder() {
  // dladdr reports which loaded binary contains this very function, and from that its path. A path
  // without a slash gives ".".
  Dl_info info{};
  if (!dladdr(reinterpret_cast<void*>(&OwnFolder), &info) || !info.dli_fname) return ".";
  std::string path = info.dli_fname;
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

// Opens the X11 module and the display; nullptr with the reason in Error.
std::unique_ptr<THost> OpenDesktop(const std::string& Display, std::string& Error) {
  DesktopState& ds = DS();
  const std::string name = Display.empty() ? (getenv("DISPLAY") ? getenv("DISPLAY") : "") : Display;
  if (name.empty()) {
    Error = "no display (DISPLAY is not set)";
    return nullptr;
  }
  // The module is looked for beside the library first, then in a neighbouring lib folder, and only
  // until it has been loaded once.
  if (!ds.Module) {
    const std::string folder = OwnFolder();
    for (const std::string& path : {folder + "/libqelx11.so", folder + "/../lib/libqelx11.so"}) {
      // RTLD_NOW makes a missing symbol fail here instead of at some later call. RTLD_LOCAL keeps
      // the module's symbols out of the lookups of others.
      ds.Module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
      if (ds.Module) break;
    }
    if (!ds.Module) {
      Error = "the X11 host libqelx11.so is not installed beside " + folder;
      return nullptr;
    }
  }
  auto abi = reinterpret_cast<THostAbiFn>(dlsym(ds.Module, "qel_host_abi"));
  auto open = reinterpret_cast<THostOpenFn>(dlsym(ds.Module, "qel_host_open"));
  // The version is compared before the module is asked for a host, because THost is a C++ class
  // used across the border and both sides must agree on its layout.
  if (!abi || !open || abi() != kHostAbi) {
    Error = "libqelx11.so belongs to another version of the library";
    return nullptr;
  }
  // Zero-filled, so the message still ends properly if the module writes no reason.
  char reason[256] = {};
  THost* host = open(name.c_str(), reason, sizeof reason);
  if (!host) Error = std::string("cannot open the display \"") + name + "\": " + reason;
  return std::unique_ptr<THost>(host);
}

// The windows are destroyed while the host still exists, then their records and the host itself
// go. Chosen is left as it was, so Host() answers with the headless host until SelectHost asks for
// a new choice.
void CloseDesktop() {
  DesktopState& ds = DS();
  if (ds.Desktop)
    for (auto& w : ds.Windows)
      if (w->Window) ds.Desktop->DestroyWindow(w->Window);
  ds.Windows.clear();
  ds.Desktop.reset();
  DesktopOpen = false;
}

void Choose() {
  DesktopState& ds = DS();
  if (ds.Chosen) return;
  THostKind kind = ds.Requested;
  // The environment counts only when the program asked for no particular host. An unknown value
  // throws before Chosen is set, so each later call complains again.
  if (kind == hkAuto) {
    const char* env = getenv("QEL_HOST");
    const std::string value = env ? env : "";
    if (value == "headless")
      kind = hkHeadless;
    else if (value == "x11")
      kind = hkDesktop;
    else if (!value.empty())
      throw EHostError("QEL_HOST must be \"headless\" or \"x11\", not \"" + value + "\"");
  }
  if (kind != hkHeadless) {
    std::string error;
    ds.Desktop = OpenDesktop(ds.Display, error);
    // Only a desktop that was asked for by name is an error when it cannot open. With hkAuto the
    // failure is silent and the headless host serves.
    if (!ds.Desktop && kind == hkDesktop) {
      // Said once; the headless host goes on.
      ds.Chosen = true;
      throw EHostError("The desktop cannot be used: " + error);
    }
  }
  DesktopOpen = ds.Desktop != nullptr;
  ds.Chosen = true;
}

// The display went away: the windows are gone, the headless host takes
// over, and the application ends.
[[noreturn]] void Lost() {
  // The reason has to be read first, as CloseDesktop deletes the host that holds it.
  const std::string why = DS().Desktop ? DS().Desktop->Error() : std::string();
  CloseDesktop();
  Application().Terminate();
  throw EHostError("The display connection was lost" + (why.empty() ? std::string() : ": " + why));
}

// A rectangle wholly outside comes back with its edges crossed, so callers test IsEmpty() before
// using it.
TRect ClipTo(const TRect& R, int32_t Width, int32_t Height) {
  return TRect(std::max(R.Left, 0), std::max(R.Top, 0), std::min(R.Right, Width), std::min(R.Bottom, Height));
}

void AddDamage(FormWindow& W, const TRect& R) {
  if (R.IsEmpty()) return;
  // An area already covered by one waiting rectangle adds nothing to paint.
  for (const TRect& d : W.Damage)
    if (d.Left <= R.Left && d.Top <= R.Top && d.Right >= R.Right && d.Bottom >= R.Bottom) return;
  // Many small rectangles are shown as their bounding box.
  if (W.Damage.size() >= 16) {
    // With 16 rectangles waiting, the next one folds them all into the first and then joins it, so
    // the list drops to one entry. This may repaint more than was damaged, but never less.
    TRect& b = W.Damage.front();
    for (const TRect& d : W.Damage) b = TRect(std::min(b.Left, d.Left), std::min(b.Top, d.Top),
                                                std::max(b.Right, d.Right), std::max(b.Bottom, d.Bottom));
    W.Damage.resize(1);
    b = TRect(std::min(b.Left, R.Left), std::min(b.Top, R.Top), std::max(b.Right, R.Right),
              std::max(b.Bottom, R.Bottom));
    return;
  }
  W.Damage.push_back(R);
}

// The size of a form's window: the form's, within the screen and the most a
// surface keeps.
void WindowSize(int32_t& Width, int32_t& Height) {
  // Needs an open desktop. On a 1920 by 1080 screen, 3000 by 0 becomes 1920 by 1. The inner clamp
  // keeps the upper bound at 1 or more, because std::clamp requires its bounds in order.
  int32_t sw = 0, sh = 0;
  DS().Desktop->ScreenSize(sw, sh);
  Width = std::clamp(Width, 1, std::clamp(sw, 1, 8192));
  Height = std::clamp(Height, 1, std::clamp(sh, 1, 8192));
}

TShiftState ShiftOf(uint8_t Bits) {
  TShiftState s;
  if (Bits & hsShift) s.Include(ssShift);
  if (Bits & hsCtrl) s.Include(ssCtrl);
  if (Bits & hsAlt) s.Include(ssAlt);
  return s;
}

bool BlockedByModal(const TCustomForm* F) {
  // Only the modal form on top of the stack takes input. If A opened B and both are modal, A is
  // blocked as well.
  const auto& modal = State().Modal;
  return !modal.empty() && modal.back().Form != F;
}

// A window of the form got the keyboard: the form becomes the active one.
void Activate(TCustomForm* F) {
  AppState& s = State();
  if (!F->Visible() || BlockedByModal(F)) return;
  s.ActiveForm = F;
  // Focus already inside the form stays where it is. Otherwise it goes to the form's active
  // control, then to the first control that accepts it, and last to the form itself.
  if (s.Focus && RootOf(s.Focus) == F) return;
  TWinControl* c = F->ActiveControl();
  if (c && c->CanFocus())
    c->SetFocus();
  else if (!F->SelectNext(nullptr, true, true) && F->CanFocus())
    ChangeFocus(F);
}

// Closes the popups of a form.
void CancelPopups(const TControl* Form) {
  // Works on a copy, as closing one popup can change the list. Each pointer is looked up in the
  // current list before it is used, since its popup may be gone by then.
  const std::vector<TWinControl*> popups = State().Popups;
  for (TWinControl* p : popups) {
    const auto& now = State().Popups;
    if (std::find(now.begin(), now.end(), p) == now.end() || !p->Visible() || !p->PopupOwner() ||
        RootOf(p->PopupOwner()) != Form)
      continue;
    TControlMessage m{CM_CANCELMODE, 0, nullptr, 0, 0};
    p->ControlMessage(m);
  }
}

void Translate(const THostEvent& E) {
  // Turns one host event into posted messages. Only damage and the click record are updated on the
  // spot; forms and controls react when the queue is worked off, so their order is that of the
  // events.
  DesktopState& ds = DS();
  FormWindow* w = FindWindow(E.Window);
  if (!w) return;  // a window that is gone
  TWinControl* control = w->Control;
  TCustomForm* form = w->Form;
  TApplication& app = Application();
  const TShiftState shift = ShiftOf(E.Shift);
  const auto button = static_cast<TMouseButton>(std::min<uint8_t>(E.Button, mbMiddle));
  switch (E.Kind) {
    case heExpose:
      // Nothing is painted here: the area waits for the next HostFlush.
      AddDamage(*w, TRect(E.Area.Left, E.Area.Top, E.Area.Right, E.Area.Bottom));
      break;
    case heConfigure: {
      // Copied, because the event no longer exists when the message runs.
      const THostRect a = E.Area;
      app.Post(TMessage::Invoke(
          [control, a] {
            DesktopState& st = DS();
            st.ApplyingConfigure = true;
            try {
              control->SetBounds(a.Left, a.Top, a.Width(), a.Height());
            } catch (...) {
              st.ApplyingConfigure = false;
              throw;
            }
            st.ApplyingConfigure = false;
            // A size the form refused (its constraints) goes back to the
            // window, unless a newer size has come meanwhile.
            int32_t width = control->Width(), height = control->Height();
            WindowSize(width, height);
            // Looked up only after SetBounds, whose handlers may have closed the window or the
            // desktop.
            const FormWindow* fw = Find(control);
            if ((width != a.Width() || height != a.Height()) && fw && fw->Window && st.Desktop)
              st.Desktop->CorrectSize(fw->Window, a.Width(), a.Height(), width, height);
          },
          control));
      break;
    }
    case heMouseDown: {
      // A double click needs the same window and button, at most 500 units of E.Time between the
      // presses and at most 4 pixels of movement each way. Four quick presses in place give
      // single, double, single, double.
      const bool dbl = !ds.PressWasDouble && ds.PressWindow == E.Window && ds.PressButton == E.Button &&
                       E.Time - ds.PressTime <= 500 && std::abs(E.X - ds.PressX) <= 4 &&
                       std::abs(E.Y - ds.PressY) <= 4;
      ds.PressWindow = E.Window;
      ds.PressButton = E.Button;
      ds.PressTime = E.Time;
      ds.PressX = E.X;
      ds.PressY = E.Y;
      ds.PressWasDouble = dbl;
      app.Post(dbl ? TMessage::MouseDblClick(control, button, shift, E.X, E.Y)
                   : TMessage::MouseDown(control, button, shift, E.X, E.Y));
      break;
    }
    case heMouseUp:
      app.Post(TMessage::MouseUp(control, button, shift, E.X, E.Y));
      break;
    case heMouseMove:
      app.Post(TMessage::MouseMove(control, shift, E.X, E.Y));
      break;
    case heWheel:
      app.Post(TMessage::MouseWheel(control, shift, E.WheelDelta, E.X, E.Y));
      break;
    case heKeyDown:
    case heKeyUp: {
      // Keys go to the focused control when it lies in this window, else to
      // the control that will get the focus.
      if (!form) break;
      AppState& s = State();
      TWinControl* target = nullptr;
      // The target stays nullptr when the focus is already in this window, which leaves the key to
      // the focused control.
      if (!s.Focus || RootOf(s.Focus) != form) target = form->ActiveControl() ? form->ActiveControl() : form;
      if (E.Kind == heKeyUp) {
        if (E.Key) app.Post(TMessage::KeyUp(target, E.Key, shift));
        break;
      }
      // Key is 0 when the event carries only text. The KeyDown is posted ahead of the characters
      // it produces.
      if (E.Key) app.Post(TMessage::KeyDown(target, E.Key, shift));
      for (const char* c = E.Text; *c && c < E.Text + sizeof E.Text; ++c) app.Post(TMessage::KeyPress(target, *c));
      break;
    }
    case heFocusIn:
      if (form) app.Post(TMessage::Invoke([form] { Activate(form); }, form));
      break;
    case heFocusOut:
      // Another program took the keyboard: the form's popups close.
      if (form) app.Post(TMessage::Invoke([form] { CancelPopups(form); }, form));
      break;
    case heLeave:
      app.Post(TMessage::Invoke(
          [control] {
            AppState& s = State();
            TControl* old = s.MouseControl;
            // Nothing to do if the mouse is captured, or if the pointer has already been noted
            // over a control of another window.
            if (!old || s.Capture || RootOf(old) != control) return;
            // Cleared before the control is told, so code run by CMMouseLeave no longer finds it
            // as the control under the mouse.
            s.MouseControl = nullptr;
            old->CMMouseLeave();
            HintPointerLeft();
          },
          control));
      break;
    case heClose:
      // A form behind a modal one ignores its close button.
      if (form && !BlockedByModal(form)) app.Post(TMessage::Invoke([form] { form->Close(); }, form));
      break;
    case heEnter:
      break;
  }
}

void TranslateAll(const std::vector<THostEvent>& Events) {
  for (const THostEvent& e : Events) Translate(e);
}

// The cursor a form's (or popup's) window shows now.
int16_t CursorFor(const TControl* F) {
  const AppState& s = State();
  // A cursor set for the whole screen wins. Next comes the control that captured the mouse, or
  // else the one under it, and the nearest parent with a cursor of its own decides. A window the
  // pointer is not in shows the default.
  if (s.ScreenCursor != crDefault) return s.ScreenCursor;
  const TControl* under = s.Capture ? s.Capture : s.MouseControl;
  if (!under || RootOf(under) != F) return crDefault;
  for (const TControl* c = under; c; c = c->Parent())
    if (c->Cursor() != crDefault) return c->Cursor();
  return crDefault;
}

// Shows a cursor: the picture of a cursor resource in its slot, else the
// built-in cursor of the handle's name.
void ShowCursor(THostWindow W, TCursor Cursor) {
  THost& host = *DS().Desktop;
  const HCURSOR handle = Screen().Cursors(Cursor);
  const TCursorImage image = CursorImage(handle);
  // A handle without a picture, or with an empty one, falls through to the built-in cursor.
  if (const TBitmap* p = image.Picture; p && !p->Empty()) {
    host.SetCursorPicture(W, handle, p->Bits(), p->Width(), p->Height(), image.HotSpot.X, image.HotSpot.Y);
    return;
  }
  host.SetCursor(W, BuiltInCursorOf(CursorResourceName(handle)));
}

}  // namespace

// The first call makes the choice, so it may load the module and open the display, and it can
// throw EHostError.
THost& Host() {
  Choose();
  DesktopState& ds = DS();
  return ds.Desktop ? *ds.Desktop : static_cast<THost&>(ds.Headless);
}

void HostFormShown(TCustomForm& F) {
  // A form placed inside another control is drawn as part of that control's window.
  if (F.Parent()) return;
  THost& host = Host();
  if (!host.Desktop()) return;
  DesktopState& ds = DS();
  FormWindow* w = Find(&F);
  if (!w) {
    ds.Windows.push_back(std::make_unique<FormWindow>());
    w = ds.Windows.back().get();
    w->Control = &F;
    w->Form = &F;
  }
  int32_t width = F.Width(), height = F.Height();
  WindowSize(width, height);
  // A form too big for its window is shrunk to fit, so 3000 pixels become 1920 on a screen that
  // wide. The flag keeps HostTopLevelChangedSlow from sending this size to the window as well.
  if (width != F.Width() || height != F.Height()) {
    ds.ApplyingConfigure = true;
    try {
      F.SetBounds(F.Left(), F.Top(), width, height);
    } catch (...) {
      ds.ApplyingConfigure = false;
      throw;
    }
    ds.ApplyingConfigure = false;
  }
  if (!w->Window) {
    THostWindowSpec spec;
    spec.Title = F.Caption();
    spec.Left = F.Left();
    spec.Top = F.Top();
    spec.Width = width;
    spec.Height = height;
    EffectiveConstraints(F, spec.MinWidth, spec.MinHeight, spec.MaxWidth, spec.MaxHeight);
    spec.Sizeable = F.BorderStyle() == bsSizeable || F.BorderStyle() == bsSizeToolWin;
    spec.Dialog = F.Modal() || F.BorderStyle() == bsDialog;
    const AppState& s = State();
    // Searches from the newest modal form down and takes the first previously active form that has
    // a record here as the owner.
    for (auto it = s.Modal.rbegin(); it != s.Modal.rend() && !spec.Owner; ++it)
      if (it->PrevActiveForm)
        if (FormWindow* o = Find(it->PrevActiveForm)) spec.Owner = o->Window;
    w->Window = host.CreateWindow(spec);
    // The record stays with Window at 0, so showing the form again makes another attempt.
    if (!w->Window) throw EHostError("Cannot create a window: " + host.Error());
  }
  host.ShowWindow(w->Window, true);
  host.Activate(w->Window);
  w->Mapped = true;
  // A value no cursor has been set to, so the next flush sends the cursor again.
  w->Cursor = crDefault - 100;
  AddDamage(*w, F.ClientRect());
}

void HostFormHidden(TCustomForm& F) {
  if (!DesktopOpen) return;
  if (FormWindow* w = Find(&F); w && w->Window) {
    DS().Desktop->ShowWindow(w->Window, false);
    w->Mapped = false;
    // Whatever was waiting can go, since showing the form again damages its whole client area.
    w->Damage.clear();
  }
}

void HostPopupVisibleSlow(TWinControl& P) {
  // Call only while the desktop is open, as the host is used without a check. One call covers
  // showing, moving and hiding, according to the popup's present state.
  DesktopState& ds = DS();
  FormWindow* w = Find(&P);
  if (!P.Visible() || !P.PopupOwner()) {
    if (w && w->Window) {
      ds.Desktop->ShowWindow(w->Window, false);
      w->Mapped = false;
      w->Damage.clear();
    }
    return;
  }
  if (!w) {
    ds.Windows.push_back(std::make_unique<FormWindow>());
    w = ds.Windows.back().get();
    w->Control = &P;
  }
  int32_t width = P.Width(), height = P.Height();
  WindowSize(width, height);
  if (!w->Window) {
    THostWindowSpec spec;
    spec.Left = P.Left();
    spec.Top = P.Top();
    spec.Width = width;
    spec.Height = height;
    spec.Popup = true;
    if (FormWindow* o = Find(RootOf(P.PopupOwner()))) spec.Owner = o->Window;
    w->Window = ds.Desktop->CreateWindow(spec);
    if (!w->Window) throw EHostError("Cannot create a window: " + ds.Desktop->Error());
  } else {
    // A popup that already has a window may have changed place or size since, so it is moved
    // before it is shown.
    ds.Desktop->MoveWindow(w->Window, P.Left(), P.Top(), width, height);
  }
  // Unlike a form, a popup is not activated, so the form below can keep the keyboard.
  ds.Desktop->ShowWindow(w->Window, true);
  w->Mapped = true;
  w->Cursor = crDefault - 100;
  AddDamage(*w, P.ClientRect());
}

void HostFormGone(const TControl& F) {
  DesktopState& ds = DS();
  // Compares addresses only and calls nothing on the control.
  auto it = std::find_if(ds.Windows.begin(), ds.Windows.end(), [&](const auto& w) { return w->Control == &F; });
  if (it == ds.Windows.end()) return;
  if ((*it)->Window && ds.Desktop) ds.Desktop->DestroyWindow((*it)->Window);
  ds.Windows.erase(it);
}

void HostTopLevelChangedSlow(TControl& C) {
  DesktopState& ds = DS();
  FormWindow* w = Find(&C);
  if (!w || !w->Window) return;
  ds.Desktop->SetTitle(w->Window, C.Caption());
  // The title is sent in any case, but a size that came from the window must not go back to it.
  if (ds.ApplyingConfigure) return;
  int32_t width = C.Width(), height = C.Height();
  WindowSize(width, height);
  ds.Desktop->MoveWindow(w->Window, C.Left(), C.Top(), width, height);
  // Popups have no size limits to pass on.
  if (dynamic_cast<TCustomForm*>(&C)) {
    int32_t minW = 0, minH = 0, maxW = 0, maxH = 0;
    EffectiveConstraints(C, minW, minH, maxW, maxH);
    ds.Desktop->SetMinSize(w->Window, minW, minH);
    ds.Desktop->SetMaxSize(w->Window, maxW, maxH);
  }
}

void HostDamageSlow(const TControl& C, const TRect& Area) {
  const TControl* root = RootOf(&C);
  FormWindow* w = Find(root);
  // A window that is not mapped needs no record of damage: the next show marks all of it.
  if (!w || !w->Mapped) return;
  const TPoint o = C.ClientOrigin(), r = root->ClientOrigin();
  // Moves the area from the control's coordinates to those of its top-level window. With origins
  // at (100, 80) and (40, 50), an area starting at (0, 0) starts at (60, 30) in the window.
  const int32_t dx = o.X - r.X, dy = o.Y - r.Y;
  AddDamage(*w, TRect(Area.Left + dx, Area.Top + dy, Area.Right + dx, Area.Bottom + dy));
}

void HostPoll() {
  if (!DesktopOpen) return;
  std::vector<THostEvent> events;
  // A zero timeout only collects what has already arrived. Lost() throws, so no event is
  // translated once the connection is gone.
  if (!DS().Desktop->Wait(0, events)) Lost();
  TranslateAll(events);
}

void HostWait(int64_t TimeoutMs) {
  std::vector<THostEvent> events;
  // Any negative timeout becomes -1. Longer ones are cut to 3600000 ms, one hour, which also makes
  // the value fit 32 bits, so a caller with a longer wait has to call again.
  const int32_t timeout = TimeoutMs < 0 ? -1 : static_cast<int32_t>(std::min<int64_t>(TimeoutMs, 3600000));
  if (!Host().Wait(timeout, events)) Lost();
  TranslateAll(events);
}

bool HostWindowsShowing() {
  if (!DesktopOpen) return false;
  return std::any_of(DS().Windows.begin(), DS().Windows.end(), [](const auto& w) { return w->Mapped; });
}

void HostFlush() {
  if (!DesktopOpen) return;
  DesktopState& ds = DS();
  for (auto& up : ds.Windows) {
    FormWindow& w = *up;
    if (!w.Mapped || !w.Window) continue;
    int32_t width = w.Control->Width(), height = w.Control->Height();
    WindowSize(width, height);
    // After a change of size the whole window is painted, which replaces the smaller areas
    // collected so far.
    if (w.ImageWidth != width || w.ImageHeight != height) {
      w.ImageWidth = width;
      w.ImageHeight = height;
      w.Damage.assign(1, TRect(0, 0, width, height));
    }
    const int16_t cursor = CursorFor(w.Control);
    // The host is told only of changes, so flushing often costs no needless cursor requests.
    if (cursor != w.Cursor) {
      w.Cursor = cursor;
      ShowCursor(w.Window, cursor);
    }
    if (w.Damage.empty()) continue;
    std::vector<TRect> damage;
    // The list is emptied before painting, so damage reported while the controls draw waits for
    // the next flush instead of changing the list being walked.
    damage.swap(w.Damage);
    int32_t stride = 0;
    uint32_t* pixels = ds.Desktop->Image(w.Window, width, height, stride);
    if (!pixels) continue;
    const TPixelView image{pixels, width, height, stride};
    for (const TRect& d : damage) {
      // Damage may reach past the image, as it is recorded without clipping.
      const TRect r = ClipTo(d, width, height);
      if (r.IsEmpty()) continue;
      ControlAccess::Compose(*w.Control, image, 0, 0, r);
      ds.Desktop->Present(w.Window, THostRect{r.Left, r.Top, r.Right, r.Bottom});
      // Counts every pixel handed to the host, so overlapping rectangles count twice. The factors
      // are widened first so the product is computed in 64 bits.
      ds.Presented += static_cast<uint64_t>(r.Width()) * static_cast<uint64_t>(r.Height());
    }
  }
}

void HostBeep() {
  if (DesktopOpen) DS().Desktop->Beep();
}

THostWindow HostWindowOf(const TControl& F) {
  const FormWindow* w = Find(&F);
  // Gives 0 both for a control without a record and for one whose window has not been created.
  return w ? w->Window : 0;
}

bool HostTopLevelAt(TPoint Screen, const std::vector<const TControl*>& Skip, TControl*& Found) {
  Found = nullptr;
  // False means there is no desktop to ask. True with Found at nullptr means the desktop was asked
  // and none of the program's mapped windows is at that point.
  if (!DesktopOpen) return false;
  std::vector<THostWindow> skip;
  for (const TControl* c : Skip)
    if (const FormWindow* w = Find(c); w && w->Window) skip.push_back(w->Window);
  if (const FormWindow* w = FindWindow(DS().Desktop->WindowAt(Screen.X, Screen.Y, skip)); w && w->Mapped)
    Found = w->Control;
  return true;
}

uint64_t HostPresentedPixels() { return DS().Presented; }

int16_t HostCursorOf(const TControl& F) {
  const FormWindow* w = Find(&F);
  // Until the first flush after a show this is the marker crDefault - 100, not a real cursor.
  return w ? w->Cursor : crDefault;
}

}  // namespace detail

void SelectHost(THostKind Kind, const std::string& Display) {
  detail::DesktopState& ds = detail::DS();
  // The old desktop and its windows go first, and then Chosen is cleared so the new request can
  // take effect.
  detail::CloseDesktop();
  ds.Requested = Kind;
  ds.Display = Display;
  ds.Chosen = false;
  // A host asked for by name is opened at once, so a failure reaches this caller. With hkAuto the
  // choice waits for the first use of Host().
  if (Kind != hkAuto) detail::Choose();
}

// Asking also makes the choice if none has been made, so it can throw like Host().
bool DesktopHost() { return detail::Host().Desktop(); }

}  // namespace qel
