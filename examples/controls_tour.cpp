// Builds a form with a few controls, drives it with a scripted session of
// clicks, keys and timer ticks, and saves what the form shows as PNG:
// controls_tour [folder]
// It runs on the headless host also on a desktop: the session is scripted.
#include <cstdio>
#include <exception>
#include <string>

#include "qel/core/Qel_qelbase.h"
#include "qel/platform/Forms.h"
#include "picture_output.h"

using namespace qel;

namespace {

// A push button: a raised frame around its caption, sunken while pressed; the
// space bar clicks it while it has the focus.
class TPushButton : public TCustomControl {
 public:
  explicit TPushButton(TComponent* AOwner) : TCustomControl(AOwner) { SetTabStop(true); }

  void Paint() override {
    TCustomControl::Paint();
    TCanvas& c = Canvas();
    c.Brush().SetStyle(bsSolid);
    c.Brush().SetColor(clBtnFace);
    c.FillRect(ClientRect());
    DrawFrame(c, FDown ? fsLowered : fsRaised, 0, 0, Width() - 1, Height() - 1, clWhite, clSilver, clGray,
              clBlack, clBlack);
    c.Font().Assign(&Font());
    c.Brush().SetStyle(bsClear);
    const int32_t shift = FDown ? 1 : 0;
    c.TextOut((Width() - c.TextWidth(Caption())) / 2 + shift, (Height() - c.TextHeight(Caption())) / 2 + shift,
              Caption());
    if (Focused()) c.DrawFocusRect(Rect(4, 4, Width() - 4, Height() - 4));
  }

 protected:
  void MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override {
    TCustomControl::MouseDown(Button, Shift, X, Y);
    if (Button != mbLeft) return;
    FDown = true;
    Repaint();
  }
  void MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override {
    FDown = false;
    Repaint();
    TCustomControl::MouseUp(Button, Shift, X, Y);
  }
  void KeyPress(char& Key) override {
    TCustomControl::KeyPress(Key);
    if (Key == ' ') Click();
  }
  void DoEnter() override {
    TCustomControl::DoEnter();
    Invalidate();
  }
  void DoExit() override {
    TCustomControl::DoExit();
    Invalidate();
  }

 private:
  bool FDown = false;
};

// Text over whatever its parent shows.
class TCaptionLabel : public TGraphicControl {
 public:
  explicit TCaptionLabel(TComponent* AOwner) : TGraphicControl(AOwner) {}
  void Paint() override {
    TGraphicControl::Paint();
    Canvas().Font().Assign(&Font());
    Canvas().Brush().SetStyle(bsClear);
    Canvas().TextOut(0, 0, Caption());
  }
};

// A check box drawn over the parent: a box, a tick when checked, the caption.
class TTickBox : public TGraphicControl {
 public:
  explicit TTickBox(TComponent* AOwner) : TGraphicControl(AOwner) {}
  bool Checked() const { return FChecked; }
  void Paint() override {
    TGraphicControl::Paint();
    TCanvas& c = Canvas();
    c.Pen().SetColor(clBlack);
    c.Brush().SetStyle(bsSolid);
    c.Brush().SetColor(clWhite);
    c.Rectangle(0, 3, 14, 17);
    if (FChecked) {
      c.Pen().SetWidth(2);
      c.MoveTo(3, 10);
      c.LineTo(6, 13);
      c.LineTo(11, 6);
      c.Pen().SetWidth(1);
    }
    c.Font().Assign(&Font());
    c.Brush().SetStyle(bsClear);
    c.TextOut(20, 2, Caption());
  }

 protected:
  void Click() override {
    FChecked = !FChecked;
    Invalidate();
    TGraphicControl::Click();
  }

 private:
  bool FChecked = false;
};

// A colour field with an optional grid; its timer counts ticks.
class TSwatch : public TCustomControl {
 public:
  explicit TSwatch(TComponent* AOwner) : TCustomControl(AOwner) {}
  bool ShowGrid = false;
  int Ticks = 0;
  std::function<void()> OnTick;
  void Paint() override {
    TCustomControl::Paint();
    TCanvas& c = Canvas();
    c.Brush().SetStyle(bsSolid);
    c.Brush().SetColor(Color());
    c.Pen().SetColor(clBlack);
    c.Rectangle(ClientRect());
    if (!ShowGrid) return;
    c.Pen().SetColor(clWhite);
    for (int32_t x = 20; x < Width() - 1; x += 20) {
      c.MoveTo(x, 1);
      c.LineTo(x, Height() - 1);
    }
    for (int32_t y = 20; y < Height() - 1; y += 20) {
      c.MoveTo(1, y);
      c.LineTo(Width() - 1, y);
    }
  }
  void WMTimer(int32_t) override {
    ++Ticks;
    if (OnTick) OnTick();
  }
};

}  // namespace

int main(int argc, char** argv) try {
  const TPictureOutput out(argc, argv);
  SelectHost(hkHeadless);
  TApplication& app = Application();
  app.SetVirtualClock(true);  // the same session, tick for tick, on every run

  TForm form(nullptr);
  form.SetBounds(0, 0, 360, 200);
  form.SetCaption("Controls tour");
  form.Font().SetName("Arial");
  form.Font().SetSize(10);

  auto* title = new TCaptionLabel(&form);
  title->SetParent(&form);
  title->SetBounds(12, 10, 330, 20);
  title->Font().SetStyle({fsBold});
  title->SetCaption("Qel controls: a scripted session");

  auto* button = new TPushButton(&form);
  button->SetParent(&form);
  button->SetBounds(12, 44, 110, 30);
  button->SetCaption("Click me");

  auto* count = new TCaptionLabel(&form);
  count->SetParent(&form);
  count->SetBounds(12, 84, 160, 18);
  count->SetCaption("Clicks: 0");

  auto* grid = new TTickBox(&form);
  grid->SetParent(&form);
  grid->SetBounds(12, 110, 160, 20);
  grid->SetCaption("Show a grid");

  auto* ticks = new TCaptionLabel(&form);
  ticks->SetParent(&form);
  ticks->SetBounds(12, 140, 160, 18);
  ticks->SetCaption("Ticks: 0");

  auto* swatch = new TSwatch(&form);
  swatch->SetParent(&form);
  swatch->SetBounds(200, 44, 141, 121);
  swatch->SetColor(clSkyBlue);

  int clicks = 0;
  button->OnClick = [&](TObject*) { count->SetCaption("Clicks: " + std::to_string(++clicks)); };
  grid->OnClick = [&](TObject*) {
    swatch->ShowGrid = grid->Checked();
    swatch->Invalidate();
  };
  const TColor colours[] = {clSkyBlue, clMoneyGreen, clCream, clMedGray};
  int colour = 0;
  swatch->OnDblClick = [&](TObject*) { swatch->SetColor(colours[++colour % 4]); };
  swatch->OnTick = [&] { ticks->SetCaption("Ticks: " + std::to_string(swatch->Ticks)); };
  swatch->SetTimer(1, 500);

  form.Show();  // the button, the only tab stop, takes the focus

  // The session: three clicks, the check box, a double click on the swatch,
  // the space bar on the focused button, then one and a half seconds.
  for (int i = 0; i < 3; ++i) app.PostClick(button, 20, 10);
  app.PostClick(grid, 5, 8);
  app.PostDoubleClick(swatch, 30, 30);
  app.PostKey(nullptr, VK_SPACE, {}, ' ');
  app.ProcessMessages();
  app.AdvanceClock(1500);

  TBitmap shot;
  form.PaintTo(shot);
  out.Save(shot, "controls_tour.png");
  std::printf("clicks %d, grid %s, colour %06X, ticks %d\n", clicks, grid->Checked() ? "on" : "off",
              static_cast<unsigned>(swatch->Color()), swatch->Ticks);
  return 0;
} catch (const std::exception& e) {
  std::fprintf(stderr, "controls_tour: %s\n", e.what());
  return 1;
}
