// Month calendars, progress bars, switch buttons, repeating buttons, a mark
// selector and a rotated label on one form, after a scripted session of
// clicks and held buttons: calendar_buttons [folder]
//   calendar_buttons.png
// On a desktop and without a folder the form opens as a window instead:
// click days and the navigation buttons (or Tab to a calendar and move its
// day with the arrow and page keys), switch the buttons, hold "+" or "-" to
// step the bar.
// A switch button switches on a click on its picture, not on its caption
// (MouseAction oomaFocused, the default); the heater takes a click anywhere
// on it (oomaPlain).  The form says so under the buttons.  It is laid out
// for its first size, which is its least.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <string>

#include "qel/controls/Qel_marksel.h"
#include "qel/controls/Qel_minical.h"
#include "qel/controls/Qel_onoffbut.h"
#include "qel/controls/Qel_progbar.h"
#include "qel/controls/Qel_repsbut.h"
#include "qel/controls/Qel_rotlab.h"
#include "qel/platform/Forms.h"
#include "qel/platform/StdCtrls.h"
#include "qel/platform/SysUtils.h"
#include "qel/platform/System.h"
#include "least_size.h"
#include "picture_output.h"

using namespace qel;

namespace {

template <class T>
T* Place(TForm& Form, T* c, int32_t X, int32_t Y, int32_t W, int32_t H) {
  c->SetParent(&Form);
  c->Font().SetName("DejaVu Sans");
  c->Font().SetSize(8);
  c->SetBounds(X, Y, W, H);
  return c;
}

// The centre of a calendar cell, for a scripted click.
TPoint Cell(TMiniCal& c, int col, int row) {
  int x = 1, y = 1;
  for (int i = 0; i < col; ++i) x += c.ColWidths(i) + 1;
  for (int i = 0; i < row; ++i) y += c.RowHeights(i) + 1;
  return {x + c.ColWidths(col) / 2, y + c.RowHeights(row) / 2};
}

int Run(const TPictureOutput& Out) {
  TApplication& app = Application();
  const bool desktop = Out.Window();
  if (!desktop) {
    app.SetVirtualClock(true);
    // "today" is 12 June 2024 on every run
    SetClockSource([] { return std::chrono::system_clock::from_time_t(1718193600); });
  }

  TForm form(nullptr);
  form.SetBounds(0, 0, 640, 420);
  form.SetCaption("Calendar and buttons");

  auto* de = Place(form, new TMiniCal(&form), 10, 10, 300, 180);
  de->SetLanguage(lgGerman);
  de->SetShowMonthShort(false);
  de->AddHoliday(12, 6, 2024, "Betriebsausflug");
  de->SetDate(EncodeDate(2024, 5, 20));
  auto* en = Place(form, new TMiniCal(&form), 330, 10, 300, 180);
  en->SetFirstDayOfWeek(dwSun);
  en->SetDate(EncodeDate(2024, 3, 4));

  auto* bar = Place(form, new TProgBar(&form), 10, 202, 300, 28);
  bar->SetShowColorGradient(true);
  bar->SetGridDist(12);
  bar->SetValue(45);
  bar->SetTextPosX(150);
  auto* minus = Place(form, new TRepSpeedButton(&form), 318, 202, 28, 28);
  minus->SetCaption("-");
  auto* plus = Place(form, new TRepSpeedButton(&form), 350, 202, 28, 28);
  plus->SetCaption("+");
  auto step = [bar](double d) { bar->SetValue(std::clamp(bar->Value() + d, 0.0, 100.0)); };
  minus->OnClick = [step](TObject*) { step(-1); };
  minus->SetOnRepeatClick([step](TObject*) { step(-5); });
  plus->OnClick = [step](TObject*) { step(1); };
  plus->SetOnRepeatClick([step](TObject*) { step(5); });

  auto* cover = Place(form, new TProgBar(&form), 10, 238, 368, 28);
  cover->SetShowColorGradient(true);
  cover->SetColorMapMode(cgmCover);
  cover->SetColorMin(0x00A000);
  cover->SetColorMax(0x0000E0);
  cover->SetFrameStyleOuter(fsEngraved);
  cover->SetValue(72.5);
  cover->SetTextDecPlaces(1);
  cover->SetTextPosX(360);
  cover->SetTextAlignment(taRightJustify);
  cover->OnShowValue = [](TObject*, std::string& t) { t += " %"; };

  auto* level = Place(form, new TProgBar(&form), 388, 202, 36, 124);
  level->SetDirection(dirUpward);
  level->SetShowColorGradient(true);
  level->SetColorMapMode(cgmMove);
  level->SetColorMin(0xFFC000);
  level->SetGridDist(10);
  level->SetValue(64);
  level->SetTextAngle(90);
  level->SetTextPosX(18);
  level->SetTextPosY(62);

  const char* pumps[] = {"Pump 1", "Pump 2", "Pump 3"};
  TOnOffBut* leds[3];
  for (int i = 0; i < 3; ++i) {
    auto* b = leds[i] = Place(form, new TOnOffBut(&form), 10 + 74 * i, 274, 70, 52);
    b->SetButtonStyle(oobsLedRedGreen);
    b->SetAutoCenter(false);
    b->SetLeftSpace(27);
    b->SetTopSpace(8);
    b->SetBottomText(pumps[i]);
    b->SetOnOff(i == 0);
    b->SetAllowAllOff(false);
    b->SetGroupIndex(1);
  }
  auto* slide = Place(form, new TOnOffBut(&form), 232, 274, 70, 52);
  slide->SetButtonStyle(oobsColSlideLR);
  slide->SetTopText("Heater");
  slide->SetAutoCenter(false);
  slide->SetLeftSpace(19);
  slide->SetTopSpace(24);
  slide->SetMouseAction(oomaPlain);
  auto* bulb = Place(form, new TOnOffBut(&form), 306, 274, 72, 116);
  bulb->SetButtonStyle(oobsBulb);
  bulb->SetMode(oobmSpeedBut);
  bulb->SetBottomText("hold");
  bulb->SetAutoCenter(false);
  bulb->SetLeftSpace(16);
  bulb->SetTopSpace(20);
  auto* pedestrian = Place(form, new TOnOffBut(&form), 10, 332, 144, 58);
  pedestrian->SetButtonStyle(oobsTrafficLPed);
  pedestrian->SetAutoCenter(false);
  pedestrian->SetLeftSpace(8);
  pedestrian->SetTopSpace(12);
  pedestrian->SetRightText("Walk");
  pedestrian->SetOnOff(false);
  auto* check = Place(form, new TOnOffBut(&form), 158, 332, 144, 58);
  check->SetButtonStyle(oobsCheckbox);
  check->SetAutoCenter(false);
  check->SetLeftSpace(10);
  check->SetTopSpace(20);
  check->SetRightText("Log to file");
  check->SetEnabled(false);

  auto* marks = Place(form, new TMarkSel(&form), 434, 202, 196, 128);
  marks->SetNrOfRows(7);
  marks->SetSelected(3);
  auto* title = Place(form, new TRotLab(&form), 434, 336, 196, 54);
  title->Font().SetSize(12);
  title->SetCaption("Qel controls");
  title->SetTextAngle(8);
  title->SetFrameStyle(fsRaised);
  title->SetColor(0xF4E8D8);
  title->SetTransparent(false);
  title->SetBounds(434, 336, 196, 54);

  auto* where = Place(form, new TLabel(&form), 10, 398, 620, 16);
  where->SetCaption("Switch buttons switch on a click on their picture, not on their caption; the heater on a click anywhere.");
  form.SetMinSize(form.Width(), form.Height());

  if (desktop) {
    app.SetMainForm(&form);
    app.Run();
    return 0;
  }
  form.Show();

  // The session: the German calendar one month on and the 21st picked; the
  // English one on Easter Sunday; "+" held for a second (three repeats
  // after the first half second), "-" clicked once; pump 2 switched on; the
  // pedestrian light on (its caption clicked too, which does nothing); the
  // heater off through its caption; a mark picked and another under the
  // mouse.
  TPoint p = Cell(*de, 6, 0);
  app.PostClick(de, p.X, p.Y);
  app.ProcessMessages();
  p = Cell(*de, 5, 5);
  app.PostClick(de, p.X, p.Y);
  p = Cell(*en, 1, 7);
  app.PostClick(en, p.X, p.Y);
  app.Post(TMessage::MouseDown(plus, mbLeft, {}, 14, 14));
  app.ProcessMessages();
  app.AdvanceClock(1000);
  app.Post(TMessage::MouseUp(plus, mbLeft, {}, 14, 14));
  app.PostClick(minus, 14, 14);
  app.PostClick(leds[1], 35, 15);
  app.PostClick(pedestrian, 24, 28);
  app.PostClick(pedestrian, 100, 28);  // on its caption: nothing happens
  app.PostClick(slide, 35, 8);         // on the heater's caption: it switches off
  app.PostClick(marks, 12 + 24 * 5, 9 + 17 * 2);
  app.Post(TMessage::MouseMove(marks, {}, 12 + 24 * 2, 9 + 17 * 4));
  app.ProcessMessages();

  TBitmap shot;
  form.PaintTo(shot);
  Out.Save(shot, "calendar_buttons.png");
  std::printf("German calendar on %s, English on %s, bar at %g, mark %d\n",
              FormatDateTime("yyyy-mm-dd", de->Date()).c_str(), FormatDateTime("yyyy-mm-dd", en->Date()).c_str(),
              bar->Value(), marks->Selected());
  std::printf("%s\n", LeastSize(form).c_str());
  SetClockSource(nullptr);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(TPictureOutput(argc, argv));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "calendar_buttons: %s\n", e.what());
    return 1;
  }
}
