// Hints and help: the hint window, the application's hint that follows the
// pointer on the application's clock, and F1 asking the application for help.
#include <algorithm>
#include <string_view>

#include "qel/platform/Forms.h"
#include "qel/platform/StdLook.h"
#include "qel/platform/detail/Controls.h"
#include "qel/platform/detail/Desktop.h"
#include "qel/platform/detail/Layout.h"

namespace qel {

namespace {

// The window's top-left corner below the pointer, clear of its picture.
constexpr int32_t kBelowPointer = 20;
// The text inside the one-pixel frame.
constexpr int32_t kPadX = 3, kPadY = 2;
// What a hint window looks at of a longer text: more than any screen shows.
constexpr size_t kMaxHintBytes = 16384;
constexpr int32_t kShowTimer = 1, kHideTimer = 2;

// The lines of Text within Width pixels, at most MaxLines of them.
std::vector<std::string> HintLines(TCanvas& Canvas, std::string_view Text, int32_t Width, size_t MaxLines) {
  std::vector<std::string> lines;
  Text = Text.substr(0, kMaxHintBytes);
  size_t start = 0;
  while (lines.size() < MaxLines) {
    const size_t end = Text.find_first_of("\r\n", start);
    const std::string_view para = Text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    for (std::string& l : look::WrapText(Canvas, para, Width, true)) {
      if (lines.size() == MaxLines) break;
      lines.push_back(std::move(l));
    }
    if (end == std::string_view::npos) break;
    start = end + (Text[end] == '\r' && end + 1 < Text.size() && Text[end + 1] == '\n' ? 2 : 1);
  }
  return lines;
}

// The hint a control shows: its own, else its nearest parent's.
std::string HintTextOf(const TControl* C) {
  for (; C; C = C->Parent())
    if (!C->Hint().empty()) return C->Hint();
  return {};
}

bool WantsHint(const TControl* C) {
  return C && Application().ShowHint() && C->ShowHint() && !GetShortHint(HintTextOf(C)).empty();
}

class TAppHintWindow final : public THintWindow {
 public:
  using THintWindow::THintWindow;
  void WMTimer(int32_t TimerID) override;
};

struct THintState {
  TAppHintWindow* Window = nullptr;
  // The control under the pointer as far as hints go (shown, waited for, or
  // done with until the pointer moves on).
  TControl* Control = nullptr;
  TAliveToken ControlAlive;
  // A hint showed and the pointer has not left the controls with hints since:
  // the next one waits only HintShortPause.
  bool Active = false;
};

THintState& HS() {
  static auto* state = new THintState;  // never destroyed, as the application
  return *state;
}

TAppHintWindow& Window() {
  THintState& h = HS();
  if (!h.Window) h.Window = new TAppHintWindow(&Application());
  return *h.Window;
}

TControl* HintControl() {
  THintState& h = HS();
  return h.ControlAlive ? h.Control : nullptr;
}

void StopTimers() {
  if (TAppHintWindow* w = HS().Window) {
    w->KillTimer(kShowTimer);
    w->KillTimer(kHideTimer);
  }
}

void HideWindow() {
  if (TAppHintWindow* w = HS().Window) w->ReleaseHint();
}

// Shows C's short hint with the pointer at Pointer (screen coordinates).
void ShowFor(TControl* C, TPoint Pointer) {
  THintState& h = HS();
  TApplication& app = Application();
  const std::string text = GetShortHint(HintTextOf(C));
  if (text.empty() || !app.ShowHint()) return;
  TAppHintWindow& w = Window();
  const int32_t sw = Screen().Width(), sh = Screen().Height();
  TRect r = w.CalcHintRect(sw, text);
  const int32_t width = r.Width(), height = r.Height();
  int32_t left = Pointer.X, top = Pointer.Y + kBelowPointer;
  if (left + width > sw) left = sw - width;
  if (top + height > sh) top = Pointer.Y - height;
  left = std::max(left, 0);
  top = std::max(top, 0);
  r = TRect(left, top, left + width, top + height);
  w.ActivateHint(r, text, C);
  h.Active = true;
  w.KillTimer(kShowTimer);
  if (app.HintHidePause() > 0) w.SetTimer(kHideTimer, static_cast<uint32_t>(app.HintHidePause()));
}

void TAppHintWindow::WMTimer(int32_t TimerID) {
  KillTimer(TimerID);
  if (TimerID == kHideTimer) {
    ReleaseHint();
    HS().Active = false;
    return;
  }
  TControl* c = HintControl();
  const detail::AppState& s = detail::State();
  if (!c || s.MouseControl != c || s.Capture || !c->Showing() || !WantsHint(c)) return;
  ShowFor(c, s.CursorPos);
}

}  // namespace

// ---- the hint window -----------------------------------------------------------------

THintWindow::THintWindow(TComponent* AOwner) : TCustomControl(AOwner) {
  ControlAccess::SetDefaults(*this, false, clInfoBk, 0, 0);
  Font().SetColor(clInfoText);
}

TRect THintWindow::CalcHintRect(int32_t MaxWidth, const std::string& AHint) {
  MaxWidth = std::max(MaxWidth, 20);
  TBitmap measure;
  TCanvas& c = measure.Canvas();
  c.Font().Assign(&Font());
  const int32_t lineH = std::max(look::LineHeight(c), 1);
  const int32_t maxH = std::max(Screen().Height(), 2 * kPadY + 2 + lineH);
  const auto maxLines = static_cast<size_t>((maxH - 2 * kPadY - 2) / lineH);
  const std::vector<std::string> lines = HintLines(c, AHint, MaxWidth - 2 * kPadX - 2, maxLines);
  int32_t textW = 0;
  for (const std::string& l : lines) textW = std::max(textW, c.TextWidth(l));
  const int32_t width = std::min(textW + 2 * kPadX + 2, MaxWidth);
  const int32_t height = static_cast<int32_t>(lines.size()) * lineH + 2 * kPadY + 2;
  return TRect(0, 0, width, height);
}

void THintWindow::ActivateHint(const TRect& Rect, const std::string& AHint, TControl* Control) {
  TBitmap measure;
  TCanvas& c = measure.Canvas();
  c.Font().Assign(&Font());
  const int32_t lineH = std::max(look::LineHeight(c), 1);
  const int32_t lines = std::max(Rect.Height() - 2 * kPadY - 2, 0) / lineH;
  FLines = HintLines(c, AHint, std::max(Rect.Width() - 2 * kPadX - 2, 1), static_cast<size_t>(lines));
  SetCaption(AHint.substr(0, kMaxHintBytes));
  SetColor(Application().HintColor());
  if (!Control) Control = Screen().ActiveForm();
  if (Control != PopupOwner()) {
    // The old owner's form shows it no more.
    if (Visible()) ReleaseHint();
    SetPopupOwner(Control);
  }
  SetBoundsRect(Rect);
  Invalidate();
  Show();
}

void THintWindow::ReleaseHint() {
  Hide();
  // Hidden also where its owner went first.
  detail::HostPopupVisible(*this);
  SetPopupOwner(nullptr);
}

void THintWindow::Paint() {
  TCustomControl::Paint();
  TCanvas& c = Canvas();
  c.Font().Assign(&Font());
  look::DrawBorder(c, ClientRect(), clWindowFrame);
  c.SetClipRect(TRect(1, 1, Width() - 1, Height() - 1));
  c.Brush().SetStyle(bsClear);
  const int32_t lineH = look::LineHeight(c);
  int32_t y = 1 + kPadY;
  for (const std::string& l : FLines) {
    c.TextOut(1 + kPadX, y, l);
    y += lineH;
  }
  c.ResetClipRect();
}

void THintWindow::ControlMessage(TControlMessage& Message) {
  if (Message.Msg == CM_CANCELMODE) {
    ReleaseHint();
    return;
  }
  TCustomControl::ControlMessage(Message);
}

// ---- the application's hint ----------------------------------------------------------

void TApplication::SetShowHint(bool Value) {
  if (FShowHint == Value) return;
  FShowHint = Value;
  if (!Value) CancelHint();
}

void TApplication::SetHint(const std::string& Value) {
  if (FHint == Value) return;
  FHint = Value;
  if (OnHint) OnHint(this);
}

void TApplication::CancelHint() {
  THintState& h = HS();
  StopTimers();
  HideWindow();
  h.Control = nullptr;
  h.ControlAlive = TAliveToken();
  h.Active = false;
}

void TApplication::HideHint() {
  StopTimers();
  HideWindow();
  HS().Active = false;
}

void TApplication::ActivateHint(TPoint CursorPos) {
  THintState& h = HS();
  // The hint window shows what lies below it.
  std::vector<const TControl*> skip;
  if (h.Window) skip.push_back(h.Window);
  TControl* c = detail::HitTest(detail::TopFormAt(CursorPos, skip), CursorPos);
  if (!c) return;
  StopTimers();
  h.Control = c;
  h.ControlAlive = TAliveToken(c);
  ShowFor(c, CursorPos);
}

namespace detail {

void HintMouse(TMessageKind Kind) {
  THintState& h = HS();
  TControl* under = State().MouseControl;
  // Over the hint window itself: over none of the controls.
  if (under && h.Window && RootOf(under) == h.Window) under = nullptr;
  TAliveToken alive(under);
  Application().SetHint(GetLongHint(HintTextOf(under)));
  if (under && !alive) under = nullptr;  // OnHint deleted it
  if (Kind == mkMouseUp) return;
  if (Kind != mkMouseMove) {
    Application().CancelHint();
    return;
  }
  if (under == HintControl() && under) return;  // the same control: its hint waits or shows on
  const bool quick = h.Active || (h.Window && h.Window->Visible());
  StopTimers();
  HideWindow();
  h.Control = under;
  h.ControlAlive = TAliveToken(under);
  if (!WantsHint(under)) {
    h.Active = false;
    return;
  }
  h.Active = quick;
  TApplication& app = Application();
  const int32_t pause = quick ? app.HintShortPause() : app.HintPause();
  if (pause <= 0) {
    if (!State().Capture) ShowFor(under, State().CursorPos);
    return;
  }
  Window().SetTimer(kShowTimer, static_cast<uint32_t>(pause));
}

void HintPointerLeft() { HintMouse(mkMouseMove); }

void HintKeyDown() {
  THintState& h = HS();
  if (h.Control || h.Active || (h.Window && h.Window->Visible())) Application().CancelHint();
}

THintWindow* AppHintWindow() { return HS().Window; }

// ---- help -------------------------------------------------------------------------

void HelpKey(TWinControl* Target) {
  for (TControl* c = Target; c; c = c->Parent()) {
    if (c->HelpType() == htKeyword && !c->HelpKeyword().empty()) {
      Application().HelpKeyword(c->HelpKeyword());
      return;
    }
    if (c->HelpType() == htContext && c->HelpContext() != 0) {
      Application().HelpContext(c->HelpContext());
      return;
    }
  }
}

}  // namespace detail

bool TApplication::HelpCommand(uint16_t Command, int64_t Data) {
  if (!OnHelp) return false;
  bool callHelp = true;
  return OnHelp(Command, Data, callHelp);
}

bool TApplication::HelpContext(THelpContext Context) { return HelpCommand(HELP_CONTEXT, Context); }

bool TApplication::HelpKeyword(const std::string& Keyword) {
  const std::string copy = Keyword;  // the handler may change the control's keyword
  return HelpCommand(HELP_COMMAND, reinterpret_cast<int64_t>(copy.c_str()));
}

}  // namespace qel
