// The repeating speed button: while the left button holds it down it fires
// OnRepeatClick, first StartClickInterval ms after the press, then every
// RepeatClickInterval ms, as spin and step buttons do.  Release, or the
// pointer leaving the button, stops the repetition; the ordinary OnClick of
// the speed button fires on a release over the button only (leaving the
// button while it is held cancels the click as well).
//
// Units: milliseconds (at least 10).  Failures: EQELRepSpeedButton
// "Component \"<Name>\": no timer available" when no timer can be set; an
// exception from OnRepeatClick goes to Application().HandleException and the
// repetition goes on.
// Owners: every constructor's AOwner may be nullptr; an owner deletes what it
// owns, an object without one is the caller's to delete.
// Threads: the user-interface thread; the timer runs on the application's
// clock (virtual in tests).
#pragma once

#include <cstdint>

#include "qel/core/Qel_qelbase.h"
#include "qel/platform/Buttons.h"

namespace qel {

QEL_DECLARE_EXCEPTION(EQELRepSpeedButton, EQELError);

class TRepSpeedButton : public TSpeedButton {
 public:
  explicit TRepSpeedButton(TComponent* AOwner) : TSpeedButton(AOwner) {}

  int32_t RepeatClickInterval() const { return FRepClickIv; }
  void SetRepeatClickInterval(int32_t Value);
  int32_t StartClickInterval() const { return FStartIv; }
  void SetStartClickInterval(int32_t Value);
  const TNotifyEvent& OnRepeatClick() const { return FOnRepeatClick; }
  void SetOnRepeatClick(TNotifyEvent Value);

  void WMTimer(int32_t TimerID) override;
  void CMMouseLeave() override;

 protected:
  void MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  virtual void DoTimer();
  // Runs before OnRepeatClick at every repetition; nothing by default.
  virtual void RepeatClickEvent(TObject* Sender);

 private:
  void InitTimer();
  void UpdateTimer();
  void Arm(int32_t Interval);

  bool FRClickTimerEnabled = false;
  TNotifyEvent FOnRepeatClick;
  int32_t FRepClickIv = 200;
  int32_t FStartIv = 500;
  bool FIsStart = true;
};

}  // namespace qel
