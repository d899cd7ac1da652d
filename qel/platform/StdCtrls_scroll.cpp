// The scroll bar control.
#include "qel/platform/StdCtrls.h"

namespace qel {

TScrollBar::TScrollBar(TComponent* AOwner) : TCustomControl(AOwner) {
  SetControlStyle(ControlStyle() + TControlStyle{csOpaque});
  SetTabStop(true);
  FBar.Kind = sbHorizontal;
  FBar.LargeChange = 1;
  FBar.SetParams(0, 0, 100, 0);
  // The part only records its steps; events run once it is done with them,
  // so a handler that deletes the control leaves the part alone.
  FBar.OnScroll = [this](TScrollCode Code, int32_t& Pos) {
    FSteps.push_back(TStep{Code, Pos});
    // The old position goes back, so the part does not move itself; the bar moves in RunSteps,
    // once OnScroll has had its say.
    Pos = FBar.Position();
  };
  FBar.OnChange = [this] { Invalidate(); };
  SetBounds(0, 0, 121, look::ScrollBarSize);
}

void TScrollBar::SetKind(TScrollBarKind Value) {
  if (Value == FBar.Kind) return;
  FBar.Kind = Value;
  // Swapping width and height turns the bar about its top left corner. While loading, the size is
  // left as it is.
  if (!ComponentState().Contains(csLoading)) SetBounds(Left(), Top(), Height(), Width());
  Invalidate();
}

void TScrollBar::SetPageSize(int32_t Value) {
  const int32_t old = Position();
  FBar.SetParams(old, Min(), Max(), Value);
  // A larger page lowers the highest position and can pull the bar back: with Max 100 at position
  // 100, a page of 11 moves it to 90.
  if (Position() != old) Change();
}

void TScrollBar::SetParams(int32_t APosition, int32_t AMin, int32_t AMax) {
  const int32_t old = Position();
  FBar.SetParams(APosition, AMin, AMax, PageSize());
  if (Position() != old) Change();
}

void TScrollBar::Change() {
  if (OnChange) OnChange(this);
}

void TScrollBar::Scroll(TScrollCode ScrollCode, int32_t& ScrollPos) {
  if (OnScroll) OnScroll(this, ScrollCode, ScrollPos);
}

// Returns false when OnChange has deleted the control; callers must then touch nothing more of it.
bool TScrollBar::SetPositionNotify(int32_t Value) {
  const int32_t old = Position();
  FBar.SetPosition(Value);
  if (Position() == old) return true;
  TAliveToken alive(this);
  Change();
  return static_cast<bool>(alive);
}

bool TScrollBar::RunSteps() {
  TAliveToken alive(this);
  while (!FSteps.empty()) {
    const TStep step = FSteps.front();
    // Taken off the queue before the handlers run, so that a handler leading back into RunSteps
    // does not run it twice.
    FSteps.erase(FSteps.begin());
    // The end of a sequence reports where the steps before it left the bar.
    int32_t pos = step.Code == scEndScroll ? Position() : step.Pos;
    Scroll(step.Code, pos);
    if (!alive) return false;
    if (!SetPositionNotify(pos)) return false;
  }
  return true;
}

void TScrollBar::KeyDown(uint16_t& Key, TShiftState Shift) {
  TAliveToken alive(this);
  TCustomControl::KeyDown(Key, Shift);
  // Key 0 means that a key handler has used it up.
  if (!alive || Key == 0) return;
  TScrollCode code;
  switch (Key) {
    case VK_LEFT:
    case VK_UP: code = scLineUp; break;
    case VK_RIGHT:
    case VK_DOWN: code = scLineDown; break;
    case VK_PRIOR: code = scPageUp; break;
    case VK_NEXT: code = scPageDown; break;
    case VK_HOME: code = scTop; break;
    case VK_END: code = scBottom; break;
    default: return;
  }
  FBar.Scroll(code);
  // A bar that cannot scroll records no step, and then no end is reported either.
  if (FSteps.empty()) return;
  FBar.Scroll(scEndScroll);
  RunSteps();
}

void TScrollBar::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  TAliveToken alive(this);
  if (Button == mbLeft) {
    if (TabStop() && CanFocus() && !Focused()) {
      // Taking the focus can run handlers that delete the control.
      SetFocus();
      if (!alive) return;
    }
    if (FBar.MouseDown(TPoint{X, Y}) && FBar.Repeating()) {
      FRepeating = false;
      SetTimer(RepeatTimerID, look::RepeatDelay);
    }
    if (!RunSteps()) return;
  }
  TCustomControl::MouseDown(Button, Shift, X, Y);
}

void TScrollBar::MouseMove(TShiftState Shift, int32_t X, int32_t Y) {
  FBar.MouseMove(TPoint{X, Y});
  if (!RunSteps()) return;
  TCustomControl::MouseMove(Shift, X, Y);
}

void TScrollBar::MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  if (Button == mbLeft) {
    // The timer stops first; releasing the bar then queues scEndScroll, after scPosition when the
    // thumb was held.
    KillTimer(RepeatTimerID);
    FBar.MouseUp(TPoint{X, Y});
    if (!RunSteps()) return;
  }
  TCustomControl::MouseUp(Button, Shift, X, Y);
}

void TScrollBar::CMMouseLeave() {
  FBar.MouseLeave();
  TCustomControl::CMMouseLeave();
}

void TScrollBar::WMTimer(int32_t TimerID) {
  if (TimerID != RepeatTimerID) {
    TCustomControl::WMTimer(TimerID);
    return;
  }
  if (!FBar.Repeating()) {
    KillTimer(RepeatTimerID);
    return;
  }
  if (!FRepeating) {
    // The first tick switches from RepeatDelay to RepeatInterval.
    FRepeating = true;
    SetTimer(RepeatTimerID, look::RepeatInterval);
  }
  FBar.RepeatStep();
  RunSteps();
}

// Paint draws the focus frame by Focused(), so gaining or losing the focus needs a repaint.
void TScrollBar::WMSetFocus() {
  Invalidate();
  TCustomControl::WMSetFocus();
}

void TScrollBar::WMKillFocus() {
  Invalidate();
  TCustomControl::WMKillFocus();
}

void TScrollBar::WMSize(int32_t NewClientWidth, int32_t NewClientHeight) {
  // The part's hit tests and painting work from Bounds, so these must follow the client area.
  FBar.Bounds = ClientRect();
  TCustomControl::WMSize(NewClientWidth, NewClientHeight);
}

void TScrollBar::SetEnabled(bool Value) {
  FBar.Enabled = Value;
  TCustomControl::SetEnabled(Value);
}

void TScrollBar::Paint() {
  TCustomControl::Paint();
  FBar.Paint(Canvas());
  const TRect thumb = FBar.ThumbRect();
  if (Focused() && !thumb.IsEmpty())
    look::DrawFocus(Canvas(), TRect(thumb.Left + 2, thumb.Top + 2, thumb.Right - 2, thumb.Bottom - 2));
}

}  // namespace qel
