// A test's application: the virtual clock from 0, an empty queue, no modal or
// popup scripts, message boxes or beeps left over, no timer limit, no
// exception handler, no main form, no hint and the hint settings as new, no
// help handler; and the same again (with the real clock)
// when the test ends.
// Declare it before the test's controls, so they go first.
#pragma once

#include "qel/platform/Forms.h"
#include "qel/platform/Menus.h"

class TAppGuard {
 public:
  TAppGuard() {
    Reset();
    qel::Application().SetVirtualClock(true);
  }
  ~TAppGuard() { Reset(); }
  TAppGuard(const TAppGuard&) = delete;
  TAppGuard& operator=(const TAppGuard&) = delete;

 private:
  static void Reset() {
    qel::TApplication& app = qel::Application();
    app.ClearMessages();
    app.ClearScripts();
    qel::ClearPopupScripts();
    app.ClearMessageLog();
    app.ResetMessageBeeps();
    app.SetTimerLimit(-1);
    app.OnException = nullptr;
    app.SetMainForm(nullptr);
    if (app.Terminated()) app.Run();  // returns at once and clears the flag
    app.SetVirtualClock(false);
    qel::Screen().SetCursor(qel::crDefault);
    // no hint waiting or showing, the hint settings as new, no help handler
    app.CancelHint();
    app.OnHint = nullptr;
    app.SetHint("");
    app.SetShowHint(true);
    app.SetHintPause(500);
    app.SetHintShortPause(50);
    app.SetHintHidePause(2500);
    app.SetHintColor(qel::clInfoBk);
    app.OnHelp = nullptr;
  }
};
