// Test controls: a windowed and a graphic control whose painting, dialog
// code and control messages a test sets.
#pragma once

#include <functional>

#include "qel/platform/Controls.h"

namespace probes {

using namespace qel;

// A windowed control that fills itself with Fill (or runs Draw) and can
// answer dialog-code queries and control messages.
class TProbe : public TCustomControl {
 public:
  TProbe(TComponent* Owner, TWinControl* AParent, const char* AName, TRect Bounds, TColor AFill = clRed)
      : TCustomControl(Owner), Fill(AFill) {
    SetName(AName);
    SetParent(AParent);
    SetBoundsRect(Bounds);
  }
  void Paint() override {
    TCustomControl::Paint();
    if (Draw) {
      Draw(Canvas());
      return;
    }
    Canvas().Brush().SetStyle(bsSolid);
    Canvas().Brush().SetColor(Fill);
    Canvas().FillRect(ClientRect());
  }
  uint32_t WMGetDlgCode() override { return DlgCode; }
  void ControlMessage(TControlMessage& Message) override {
    if (OnControl) OnControl(Message);
  }
  TColor Fill;
  uint32_t DlgCode = 0;
  int CreateWndCount = 0;
  std::function<void(TCanvas&)> Draw;
  std::function<void(TControlMessage&)> OnControl;
  std::function<void(int32_t)> OnTimer;

  void WMTimer(int32_t TimerID) override {
    if (OnTimer) OnTimer(TimerID);
  }

 protected:
  void CreateWnd() override { ++CreateWndCount; }
};

class TGraphicProbe : public TGraphicControl {
 public:
  TGraphicProbe(TComponent* Owner, TWinControl* AParent, const char* AName, TRect Bounds)
      : TGraphicControl(Owner) {
    SetName(AName);
    SetParent(AParent);
    SetBoundsRect(Bounds);
  }
  void Paint() override {
    TGraphicControl::Paint();
    if (Draw) Draw(Canvas());
  }
  std::function<void(TCanvas&)> Draw;
};

}  // namespace probes
