// The numeric edit box and the numeric input control on one form.  On a
// desktop it opens as a window to type into (and prints the values when it is
// closed); without one (or with QEL_HOST=headless) it runs a scripted session
// of typing, a refused key, spin-button presses and a gauge drag and saves
// what the form shows as PNG:  numeric_input [folder]
#include <cstdio>
#include <exception>
#include <string>

#include "qel/controls/Qel_numio.h"
#include "qel/platform/Clipbrd.h"
#include "qel/platform/Forms.h"
#include "qel/platform/StdCtrls.h"

using namespace qel;

namespace {

TLabel* Caption(TForm& Form, int32_t X, int32_t Y, const std::string& Text, bool Bold = false) {
  auto* l = new TLabel(&Form);
  l->SetParent(&Form);
  l->SetLeft(X);
  l->SetTop(Y);
  if (Bold) l->Font().SetStyle({fsBold});
  l->SetCaption(Text);
  return l;
}

TNumIO* Box(TForm& Form, int32_t Y, TInFormat Format, double Low, double High, const std::string& Label) {
  Caption(Form, 12, Y + 4, Label);
  auto* e = new TNumIO(&Form);
  e->SetParent(&Form);
  e->SetBounds(150, Y, 110, 23);
  e->SetInputFormat(Format);
  e->SetDecPSep(dsBoth);
  e->SetRangeHigh(High);
  e->SetRangeLow(Low);
  return e;
}

TNumIO2* Field(TForm& Form, int32_t Y, const std::string& Left, const std::string& Right) {
  auto* n = new TNumIO2(&Form);
  n->SetParent(&Form);
  n->SetBounds(284, Y, 240, 28);
  n->SetLeftSpace(70);
  n->SetTextBoxWidth(90);
  n->SetLeftText(Left);
  n->SetRightText(Right);
  return n;
}

int Run(const std::string& Folder) {
  const std::string file = Folder + "/numeric_input.png";
  TApplication& app = Application();
  const bool desktop = DesktopHost();
  // without a desktop: the same session, tick for tick, on every run
  if (!desktop) app.SetVirtualClock(true);

  TForm form(nullptr);
  form.SetBounds(0, 0, 540, 330);
  form.SetCaption("Numeric input");

  Caption(form, 12, 10, "TNumIO: edit boxes that refuse", true);
  Caption(form, 284, 10, "TNumIO2: self-drawn numeric fields", true);

  TNumIO* real = Box(form, 40, itFloat, 0, 100, "Float 0..100");
  TNumIO* fixed = Box(form, 72, itFixPoint, -10, 10, "Fixed point, 2 places");
  TNumIO* hex = Box(form, 104, itHex, 0, 65535, "Hexadecimal");
  TNumIO* dynamic = Box(form, 136, itDynamic, -1e6, 1e6, "Dynamic ($ % &&)");
  TNumIO* exp = Box(form, 168, itExp, -1e30, 1e30, "Exponent");
  TNumIO* bin = Box(form, 200, itBin, 0, 1023, "Binary, Value := 300");
  bin->SetValue(300);
  Caption(form, 12, 240, "A 9 typed in front of 42.5 was refused:");
  Caption(form, 12, 258, "942.5 lies outside 0..100.");

  TNumIO2* volts = Field(form, 38, "Supply", "V");
  volts->SetRangeHigh(24);
  volts->SetButVisible(true);
  volts->SetButIncrem(0.5);
  volts->SetValue(11.5);

  TNumIO2* gain = Field(form, 74, "Gain", "dB");
  gain->SetHeight(40);
  gain->SetGaugeVisible(true);
  gain->SetGaugeLeftMargin(72);
  gain->SetGaugeWidth(90);
  gain->SetGaugeColor(clTeal);
  gain->SetRangeLow(-20);
  gain->SetRangeHigh(20);
  gain->SetFrameStyle(fsRaised);
  gain->SetValue(0);

  TNumIO2* steps = Field(form, 122, "Aperture", "f");
  steps->SetHeight(40);
  steps->SetInputFormat(itFixPoint);
  steps->SetFixPointDecPlaces(1);
  steps->ButtonPivots = {1.4, 2, 2.8, 4, 5.6, 8, 11, 16};
  steps->SetRangeLow(1.4);
  steps->SetRangeHigh(16);
  steps->SetButVisible(true);
  steps->SetGaugeVisible(true);
  steps->SetGaugeLeftMargin(72);
  steps->SetGaugeWidth(90);
  steps->SetGaugeFrameStyle(fsSimple);
  steps->SetValue(4);

  TNumIO2* mask = Field(form, 170, "Mask", "hex");
  mask->SetInputFormat(itHex);
  mask->SetFrameStyle(fsEmbossed);
  mask->SetColorScheme(csSystem);
  mask->SetAlignment(taRightJustify);
  mask->SetLeftTextAlignment(taLeftJustify);
  mask->SetRangeHigh(1e10);
  mask->SetValue(0xBEEF);

  TNumIO2* load = Field(form, 206, "Load", "%");
  load->SetRangeHigh(100);
  load->SetValue(112.5);

  TNumIO2* off = Field(form, 242, "Disabled", "mm");
  off->SetButVisible(true);
  off->SetValue(3.25);
  off->SetEnabled(false);

  TNumIO2* typed = Field(form, 278, "Typed", "kg");
  typed->SetInputFormat(itFixPoint);
  typed->SetAlignment(taLeftJustify);

  auto report = [&] {
    std::printf("float %s, fixed %s, hex %s = %g, dynamic %s = %g, exponent %g\n", real->Text().c_str(),
                fixed->Text().c_str(), hex->Text().c_str(), hex->Value(), dynamic->Text().c_str(),
                dynamic->Value(), exp->Value());
    std::printf("supply %g, gain %g, aperture %g, typed %s\n", volts->Value(), gain->Value(), steps->Value(),
                typed->Text().c_str());
  };
  if (desktop) {
    app.SetMainForm(&form);
    app.Run();
    report();
    return 0;
  }
  form.Show();

  // The session.  Edit boxes: typing, a refused key, the fixed-point box
  // rounding "3" to "3.00" with the caret in front, where the '-' goes, a
  // pasted hexadecimal text, a number with an exponent.
  app.PostText(real, "42.5");
  app.PostKey(real, VK_HOME);
  app.PostText(real, "9");
  app.PostText(fixed, "3-");
  app.PostText(hex, "BEEF");
  Clipboard().SetAsText("$ff");
  app.PostKey(dynamic, 'V', {ssCtrl});
  app.PostText(exp, "6.022e23");
  // Fields: three presses on the supply's up button, a gauge drag to the
  // right, the aperture's down button twice, typing into the last field.
  for (int i = 0; i < 3; ++i) app.PostClick(volts, 70 + 90 + 3 + 9, 6);
  app.Post(TMessage::MouseDown(gain, mbLeft, {}, 80, 34));
  app.Post(TMessage::MouseMove(gain, {ssLeft}, 120, 34));
  app.Post(TMessage::MouseMove(gain, {ssLeft}, 140, 34));
  app.Post(TMessage::MouseUp(gain, mbLeft, {}, 140, 34));
  for (int i = 0; i < 2; ++i) app.PostClick(steps, 70 + 90 + 3 + 9, 22);
  app.ProcessMessages();
  typed->SetValue(0);
  app.PostClick(typed, 80, 14);
  for (uint16_t key : {uint16_t(VK_END), uint16_t(VK_LEFT), uint16_t('7')}) app.PostKey(typed, key);
  app.ProcessMessages();
  // Half a second: the caret of the focused field blinks off and on again,
  // the others stop.
  app.AdvanceClock(1000);

  TBitmap shot;
  form.PaintTo(shot);
  shot.SaveToFile(file);
  report();
  std::printf("wrote %s\n", file.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(argc > 1 ? argv[1] : ".");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "numeric_input: %s\n", e.what());
    return 1;
  }
}
