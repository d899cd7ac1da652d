/*
 * Drives click repetition from one timer, number 1. A left press sets FRClickTimerEnabled and arms
 * the start interval; the first tick switches to the repeat interval, and each tick runs
 * RepeatClickEvent, then the handler. Release or leaving clears the flag and re-arms, which then
 * only kills the timer.
 */
#include "qel/controls/Qel_repsbut.h"

#include <algorithm>

namespace qel {

void TRepSpeedButton::Arm(int32_t Interval) {
  // Killing first lets a new interval replace the old one; while FRClickTimerEnabled is false
  // nothing is set again, so the property setters start no timer on an idle button.
  KillTimer(1);
  if (Interval > 0 && FRClickTimerEnabled && !SetTimer(1, static_cast<uint32_t>(Interval)))
    throw EQELRepSpeedButton("Component \"" + Name() + "\": no timer available");
}

void TRepSpeedButton::InitTimer() {
  FIsStart = true;
  Arm(FStartIv);
}

void TRepSpeedButton::UpdateTimer() {
  FIsStart = false;
  Arm(FRepClickIv);
}

void TRepSpeedButton::SetRepeatClickInterval(int32_t Value) {
  Value = std::max(Value, 10);
  if (Value == FRepClickIv) return;
  FRepClickIv = Value;
  UpdateTimer();
}

void TRepSpeedButton::SetStartClickInterval(int32_t Value) {
  Value = std::max(Value, 10);
  if (Value == FStartIv) return;
  FStartIv = Value;
  InitTimer();
}

void TRepSpeedButton::SetOnRepeatClick(TNotifyEvent Value) {
  FOnRepeatClick = std::move(Value);
  UpdateTimer();
}

void TRepSpeedButton::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  TSpeedButton::MouseDown(Button, Shift, X, Y);
  if (Button != mbLeft) return;
  FRClickTimerEnabled = true;
  InitTimer();
}

void TRepSpeedButton::MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  TSpeedButton::MouseUp(Button, Shift, X, Y);
  if (Button != mbLeft) return;
  FRClickTimerEnabled = false;
  UpdateTimer();
}

// Leaving while held stops the repetition; the release that follows
// elsewhere is no click.
void TRepSpeedButton::CMMouseLeave() {
  TSpeedButton::CMMouseLeave();
  if (!FRClickTimerEnabled) return;
  FRClickTimerEnabled = false;
  UpdateTimer();
}

void TRepSpeedButton::WMTimer(int32_t TimerID) {
  if (TimerID == 1) DoTimer();
}

void TRepSpeedButton::DoTimer() {
  // Re-arming comes before the events, so with the default intervals they run about 500, 700 and
  // 900 ms after the press.
  if (FIsStart) UpdateTimer();
  RepeatClickEvent(this);
  if (FOnRepeatClick) FOnRepeatClick(this);
}

void TRepSpeedButton::RepeatClickEvent(TObject*) {}

}  // namespace qel
