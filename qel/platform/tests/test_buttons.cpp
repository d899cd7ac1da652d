#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "qel/platform/Buttons.h"
#include "qel/platform/ComCtrls.h"
#include "qel/platform/Forms.h"
#include "qel/platform/StdCtrls.h"
#include "qel/platform/tests/AppGuard.h"
#include "qel/platform/tests/Probes.h"

using namespace qel;
using probes::TProbe;

namespace {

using Lines = std::vector<std::string>;

std::unique_ptr<TForm> MakeForm(int width = 300, int height = 200) {
  auto form = std::make_unique<TForm>(nullptr);
  form->SetName("F");
  form->SetBounds(100, 50, width, height);
  return form;
}

template <class T>
T* Make(TForm& form, const char* name, TRect bounds, const char* caption = "") {
  auto* c = new T(&form);
  c->SetName(name);
  c->SetParent(&form);
  c->SetBoundsRect(bounds);
  c->SetCaption(caption);
  return c;
}

void Key(uint16_t key, TShiftState shift = {}, char ch = 0) {
  Application().PostKey(nullptr, key, shift, ch);
  Application().ProcessMessages();
}

void Click(TControl* c, int x = 5, int y = 5) {
  Application().PostClick(c, x, y);
  Application().ProcessMessages();
}

TColor SurfaceAt(const TControl& c, int x, int y) { return ColorToRGB(c.Surface().GetPixel(x, y)); }

}  // namespace

// ---- push buttons -----------------------------------------------------------------

TEST(Buttons, PressReleaseAndModalResult) {
  TAppGuard app;
  auto form = MakeForm();
  auto* b = Make<TButton>(*form, "B", Rect(10, 10, 85, 35), "&OK");
  b->SetModalResult(mrOk);
  int clicks = 0;
  b->OnClick = [&](TObject* s) {
    EXPECT_EQ(s, b);
    ++clicks;
  };
  form->Show();
  EXPECT_EQ(b->Width(), 75);
  EXPECT_TRUE(b->TabStop());

  TApplication& a = Application();
  a.Post(TMessage::MouseDown(b, mbLeft, {}, 5, 5));
  a.ProcessMessages();
  EXPECT_TRUE(b->Pressed());
  EXPECT_TRUE(b->Focused());  // a press takes the focus
  const TColor pressedFace = SurfaceAt(*b, 10, 12);
  a.Post(TMessage::MouseMove(b, {}, 200, 5));  // dragged off: shown up
  a.ProcessMessages();
  EXPECT_FALSE(b->Pressed());
  a.Post(TMessage::MouseUp(b, mbLeft, {}, 200, 5));  // released off: no click
  a.ProcessMessages();
  EXPECT_EQ(clicks, 0);
  EXPECT_NE(SurfaceAt(*b, 10, 12), pressedFace);
  EXPECT_EQ(pressedFace, ColorToRGB(look::ButtonFacePressed));

  Click(b);
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(form->ModalResult(), mrOk);  // also on a form that is not modal
  // Space held shows it pressed; its release clicks.
  a.Post(TMessage::KeyDown(nullptr, VK_SPACE));
  a.ProcessMessages();
  EXPECT_TRUE(b->Pressed());
  a.Post(TMessage::KeyUp(nullptr, VK_SPACE));
  a.ProcessMessages();
  EXPECT_EQ(clicks, 2);
  // A disabled button neither takes the mouse nor its accelerator.
  b->SetEnabled(false);
  Click(b);
  Key('O', {ssAlt});
  EXPECT_EQ(clicks, 2);
}

TEST(Buttons, DefaultAndCancelEndAModalForm) {
  TAppGuard app;
  auto form = MakeForm();
  auto* edit = new TProbe(form.get(), form.get(), "Edit", Rect(10, 10, 100, 30));
  edit->SetTabStop(true);
  auto* ok = Make<TButton>(*form, "Ok", Rect(10, 50, 85, 75), "OK");
  auto* cancel = Make<TButton>(*form, "Cancel", Rect(100, 50, 175, 75), "Cancel");
  auto* other = Make<TButton>(*form, "Other", Rect(190, 50, 265, 75), "&Apply");
  ok->SetDefault(true);
  ok->SetModalResult(mrOk);
  cancel->SetCancel(true);
  cancel->SetModalResult(mrCancel);
  int applied = 0;
  other->OnClick = [&](TObject*) { ++applied; };
  TApplication& a = Application();

  struct Case {
    const char* What;
    std::function<void()> Input;
    TModalResult Result;
    int Applied;
  };
  const Case cases[] = {
      {"Enter in an edit clicks the default button", [&] { a.PostKey(nullptr, VK_RETURN, {}, '\r'); }, mrOk, 0},
      {"Escape clicks the cancel button", [&] { a.PostKey(nullptr, VK_ESCAPE, {}, 27); }, mrCancel, 0},
      {"Enter on a focused button clicks that button",
       [&] {
         other->SetFocus();
         EXPECT_FALSE(ok->Active());
         EXPECT_TRUE(other->Active());
         a.PostKey(nullptr, VK_RETURN, {}, '\r');
         a.Post(TMessage::Invoke([&] { form->SetModalResult(mrRetry); }));
       },
       mrRetry, 1},
      {"a control that wants all keys keeps Enter",
       [&] {
         edit->DlgCode = DLGC_WANTALLKEYS;
         a.PostKey(nullptr, VK_RETURN, {}, '\r');
         a.Post(TMessage::Invoke([&] { form->SetModalResult(mrAbort); }));
       },
       mrAbort, 0},
      {"Ctrl+Enter is no dialog key",
       [&] {
         a.PostKey(nullptr, VK_RETURN, {ssCtrl}, '\r');
         a.Post(TMessage::Invoke([&] { form->SetModalResult(mrIgnore); }));
       },
       mrIgnore, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    edit->DlgCode = 0;
    applied = 0;
    form->SetActiveControl(edit);
    a.QueueModalScript([&](TCustomForm&) {
      EXPECT_TRUE(edit->Focused());
      EXPECT_TRUE(ok->Active());
      c.Input();
    });
    EXPECT_EQ(form->ShowModal(), c.Result);
    EXPECT_EQ(applied, c.Applied);
    a.ClearMessages();
  }
}

// What Enter and Escape do in the standard controls of a dialog: an open
// drop-down list (a combo box's, a date picker's calendar) takes them, and
// their key presses end there (an OnKeyPress that ends the dialog on them
// does not see them); a memo keeps Enter for its line breaks and leaves
// Escape to the cancel button; with the list closed both are the dialog's.
TEST(Buttons, DialogKeysInListsCalendarsAndMemos) {
  TAppGuard app;
  auto form = MakeForm(400, 300);
  auto* ok = Make<TButton>(*form, "Ok", Rect(10, 250, 85, 275), "OK");
  auto* cancel = Make<TButton>(*form, "Cancel", Rect(100, 250, 175, 275), "Cancel");
  ok->SetDefault(true);
  ok->SetModalResult(mrOk);
  cancel->SetCancel(true);
  cancel->SetModalResult(mrCancel);
  auto* list = new TComboBox(form.get());
  list->SetParent(form.get());
  list->SetBounds(10, 10, 150, 23);
  list->SetStyle(csDropDownList);
  auto* edit = new TComboBox(form.get());
  edit->SetParent(form.get());
  edit->SetBounds(10, 40, 150, 23);
  for (TComboBox* c : {list, edit})
    for (const char* s : {"Probe", "Titration", "Lab"}) c->Items().Add(s);
  auto* picker = new TDateTimePicker(form.get());
  picker->SetParent(form.get());
  picker->SetBounds(10, 70, 150, 23);
  picker->SetDateTime(EncodeDate(2024, 4, 3));
  auto* memo = new TMemo(form.get());
  memo->SetParent(form.get());
  memo->SetBounds(200, 10, 150, 80);
  Lines presses;
  auto logPresses = [&](TObject*, char& Key) { presses.push_back(std::to_string(static_cast<unsigned char>(Key))); };
  list->OnKeyPress = edit->OnKeyPress = picker->OnKeyPress = memo->OnKeyPress = logPresses;
  TApplication& a = Application();
  auto open = [&](TWinControl* c) {
    if (auto* box = dynamic_cast<TComboBox*>(c)) box->SetDroppedDown(true);
    if (c == picker) picker->DropDown();
  };
  auto isOpen = [&](TWinControl* c) {
    if (auto* box = dynamic_cast<TComboBox*>(c)) return box->DroppedDown();
    return c == picker && picker->DroppedDown();
  };

  struct Case {
    const char* What;
    TWinControl* Control;
    bool Open;
    uint16_t Key;
    TModalResult Result;  // mrNone: the dialog goes on
    Lines Presses;        // what OnKeyPress saw
  };
  const Case cases[] = {
      {"Escape in an open drop-down list", list, true, VK_ESCAPE, mrNone, {}},
      {"Enter in an open drop-down list", list, true, VK_RETURN, mrNone, {}},
      {"Escape in an editable box's open list", edit, true, VK_ESCAPE, mrNone, {}},
      {"Enter in an editable box's open list", edit, true, VK_RETURN, mrNone, {}},
      {"Escape in the open calendar", picker, true, VK_ESCAPE, mrNone, {}},
      {"Enter in the open calendar", picker, true, VK_RETURN, mrNone, {}},
      {"Escape in a closed list", list, false, VK_ESCAPE, mrCancel, {}},
      {"Enter in a closed list", list, false, VK_RETURN, mrOk, {}},
      {"Escape at a closed calendar", picker, false, VK_ESCAPE, mrCancel, {}},
      {"Escape in a memo", memo, false, VK_ESCAPE, mrCancel, {}},
      {"Enter in a memo breaks the line", memo, false, VK_RETURN, mrNone, {"13"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    presses.clear();
    memo->Clear();
    form->SetActiveControl(c.Control);
    a.QueueModalScript([&](TCustomForm& F) {
      if (c.Open) open(c.Control);
      EXPECT_EQ(isOpen(c.Control), c.Open);
      a.PostKey(nullptr, c.Key, {}, c.Key == VK_RETURN ? '\r' : '\x1B');
      a.ProcessMessages();
      EXPECT_FALSE(isOpen(c.Control));
      EXPECT_EQ(presses, c.Presses);
      if (F.ModalResult() == mrNone) F.SetModalResult(mrNone + 100);
    });
    EXPECT_EQ(form->ShowModal(), c.Result == mrNone ? mrNone + 100 : c.Result);
    a.ClearMessages();
  }
  EXPECT_EQ(memo->Text(), "\r\n");  // the last case's line break
}

TEST(Buttons, DefaultBorderFollowsTheFocus) {
  TAppGuard app;
  auto form = MakeForm();
  auto* edit = new TProbe(form.get(), form.get(), "Edit", Rect(10, 10, 100, 30));
  edit->SetTabStop(true);
  auto* ok = Make<TButton>(*form, "Ok", Rect(10, 50, 85, 75), "OK");
  auto* other = Make<TButton>(*form, "Other", Rect(100, 50, 175, 75), "Other");
  ok->SetDefault(true);
  form->Show();
  Application().ProcessMessages();
  const TColor focus = ColorToRGB(look::FocusBorder), plain = ColorToRGB(look::ButtonBorder);
  // The default button draws a double border in the focus colour.
  EXPECT_EQ(SurfaceAt(*ok, 0, 10), focus);
  EXPECT_EQ(SurfaceAt(*ok, 1, 10), focus);
  EXPECT_EQ(SurfaceAt(*other, 0, 10), plain);
  other->SetFocus();
  Application().ProcessMessages();
  EXPECT_EQ(SurfaceAt(*ok, 0, 10), plain);
  EXPECT_EQ(SurfaceAt(*other, 0, 10), focus);
  edit->SetFocus();
  Application().ProcessMessages();
  EXPECT_EQ(SurfaceAt(*ok, 0, 10), focus);
  EXPECT_EQ(SurfaceAt(*other, 0, 10), plain);
}

// ---- check boxes and radio buttons --------------------------------------------------

TEST(Buttons, CheckBoxStates) {
  TAppGuard app;
  auto form = MakeForm();
  auto* cb = Make<TCheckBox>(*form, "Cb", Rect(10, 10, 110, 27), "&Bold");
  Lines log;
  cb->OnClick = [&](TObject*) { log.push_back(std::to_string(cb->State())); };
  form->Show();
  struct Step {
    bool AllowGrayed;
    std::function<void()> Act;
    TCheckBoxState State;
  };
  const Step steps[] = {
      {false, [&] { Click(cb); }, cbChecked},
      {false, [&] { Click(cb); }, cbUnchecked},
      {true, [&] { Click(cb); }, cbGrayed},
      {true, [&] { Click(cb); }, cbChecked},
      {true, [&] { Click(cb); }, cbUnchecked},
      {false, [&] { Key(VK_SPACE, {}, ' '); }, cbChecked},  // space toggles the focused box
      {false, [&] { Key('B', {ssAlt}); }, cbUnchecked},     // its accelerator
      {false, [&] { cb->SetState(cbGrayed); }, cbGrayed},   // programs may set grayed
      {false, [&] { cb->SetChecked(true); }, cbChecked},
  };
  for (const Step& s : steps) {
    cb->SetAllowGrayed(s.AllowGrayed);
    s.Act();
    EXPECT_EQ(cb->State(), s.State);
  }
  EXPECT_EQ(log, (Lines{"1", "0", "2", "1", "0", "1", "0", "2", "1"}));
  cb->SetChecked(true);  // no change, no event
  EXPECT_EQ(log.size(), 9u);
  // Drawn: the tick in the box, the box left of the caption or right of it.
  Application().ProcessMessages();
  const TColor mark = ColorToRGB(look::Mark);
  const int boxY = (17 - look::CheckSize) / 2;
  EXPECT_EQ(SurfaceAt(*cb, 5, boxY + 7), mark);  // on the tick's stroke
  cb->SetAlignment(taLeftJustify);
  Application().ProcessMessages();
  EXPECT_EQ(SurfaceAt(*cb, 100 - look::CheckSize + 5, boxY + 7), mark);
}

TEST(Buttons, RadioGroupsByParent) {
  TAppGuard app;
  auto form = MakeForm();
  TRadioButton* r[3];
  for (int i = 0; i < 3; ++i) {
    const std::string name = "R" + std::to_string(i);
    r[i] = Make<TRadioButton>(*form, name.c_str(), Rect(10, 10 + 20 * i, 120, 27 + 20 * i), "Option");
  }
  auto* panel = new TProbe(form.get(), form.get(), "P", Rect(150, 10, 290, 100));
  auto* elsewhere = new TRadioButton(form.get());
  elsewhere->SetParent(panel);
  elsewhere->SetChecked(true);
  Lines log;
  for (auto* rb : r) rb->OnClick = [&log](TObject* s) { log.push_back(static_cast<TRadioButton*>(s)->Name()); };
  form->Show();
  EXPECT_TRUE(r[0]->Focused());  // none checked: each is a tab stop

  Click(r[1]);
  EXPECT_TRUE(r[1]->Checked());
  EXPECT_TRUE(elsewhere->Checked());  // another parent, another group
  Click(r[1]);                        // checked already: no event
  r[2]->SetChecked(true);
  EXPECT_FALSE(r[1]->Checked());
  EXPECT_EQ(log, (Lines{"R1", "R2"}));
  EXPECT_FALSE(r[0]->TabStop());
  EXPECT_TRUE(r[2]->TabStop());

  // Arrows move the focus to the next radio button and check it, wrapping.
  r[2]->SetFocus();
  struct Step {
    uint16_t Key;
    int Checked;
  };
  const Step steps[] = {{VK_DOWN, 0}, {VK_RIGHT, 1}, {VK_UP, 0}, {VK_LEFT, 2}};
  for (const Step& s : steps) {
    Key(s.Key);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(r[i]->Checked(), i == s.Checked) << s.Key;
    EXPECT_TRUE(r[s.Checked]->Focused());
  }
  // A disabled one is skipped.
  r[0]->SetEnabled(false);
  Key(VK_DOWN);
  EXPECT_TRUE(r[1]->Checked());
  // Tab enters the group at its checked button.
  panel->SetTabStop(true);
  panel->SetFocus();
  Key(VK_TAB, {ssShift}, '\t');
  EXPECT_TRUE(r[1]->Focused());
}

// Without a caption the focus shows on the box itself (a check column's mark
// in a dialog); with one it stays around the caption.
TEST(Buttons, CaptionlessMarksShowTheFocusOnTheBox) {
  TAppGuard app;
  auto form = MakeForm();
  auto* bare = Make<TCheckBox>(*form, "Bare", Rect(10, 10, 27, 27));
  auto* radio = Make<TRadioButton>(*form, "Radio", Rect(10, 40, 27, 57));
  auto* titled = Make<TCheckBox>(*form, "Titled", Rect(10, 70, 110, 87), "Bold");
  form->Show();
  const int boxY = (17 - look::CheckSize) / 2;
  // The left side of the box (or ring), half-way down.
  auto edge = [&](TButtonControl* c) { return SurfaceAt(*c, 0, boxY + look::CheckSize / 2); };
  for (TButtonControl* c : {static_cast<TButtonControl*>(bare), static_cast<TButtonControl*>(radio),
                            static_cast<TButtonControl*>(titled)}) {
    SCOPED_TRACE(c->Name());
    c->SetFocus();
    Application().ProcessMessages();
    ASSERT_TRUE(c->Focused());
    EXPECT_EQ(edge(c) == ColorToRGB(look::FocusBorder), c != titled);
  }
}

// ---- accelerators, focus messages ---------------------------------------------------

TEST(Buttons, AcceleratorsReachTheFormsControls) {
  TAppGuard app;
  auto form = MakeForm();
  auto* edit = new TProbe(form.get(), form.get(), "Edit", Rect(10, 10, 100, 30));
  edit->SetTabStop(true);
  auto* save = Make<TButton>(*form, "Save", Rect(10, 50, 85, 75), "&Save");
  auto* panel = new TProbe(form.get(), form.get(), "P", Rect(100, 40, 290, 190));
  auto* bold = new TCheckBox(form.get());
  bold->SetParent(panel);
  bold->SetCaption("B&old");
  auto* tool = new TSpeedButton(form.get());
  tool->SetParent(panel);
  tool->SetLeft(120);
  tool->SetCaption("&Zoom");
  Lines log;
  save->OnClick = [&](TObject*) { log.push_back("save"); };
  tool->OnClick = [&](TObject*) { log.push_back("zoom"); };
  std::vector<char> typed;
  edit->OnKeyPress = [&](TObject*, char& k) { typed.push_back(k); };
  form->Show();
  ASSERT_TRUE(edit->Focused());

  struct Case {
    const char* What;
    uint16_t Key;
    TShiftState Shift;
    char Char;
    uint32_t EditWants;
    Lines Log;
    bool Bold;
  };
  const Case cases[] = {
      {"Alt+S clicks Save", 'S', {ssAlt}, 0, DLGC_WANTCHARS, {"save"}, false},
      {"Alt+O toggles the box in the panel", 'O', {ssAlt}, 0, DLGC_WANTALLKEYS, {}, true},
      {"Alt+Z clicks the speed button", 'Z', {ssAlt}, 0, 0, {"zoom"}, true},
      {"s alone goes to a control that wants characters", 'S', {}, 's', DLGC_WANTCHARS, {}, true},
      {"s alone clicks Save when the control wants none", 'S', {}, 's', 0, {"save"}, true},
      {"Ctrl+Alt is no accelerator", 'S', {ssAlt, ssCtrl}, 0, 0, {}, true},
      {"a key without an accelerator", 'Q', {ssAlt}, 0, 0, {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    log.clear();
    typed.clear();
    edit->SetFocus();
    edit->DlgCode = c.EditWants;
    Key(c.Key, c.Shift, c.Char);
    EXPECT_EQ(log, c.Log);
    EXPECT_EQ(bold->Checked(), c.Bold);
  }
  // The box took the focus with its accelerator; the last typed 's' reached the edit.
  bold->SetChecked(false);
  edit->DlgCode = 0;
  Key('O', {ssAlt});
  EXPECT_TRUE(bold->Focused());
  // A hidden control's accelerator does nothing.
  save->Hide();
  log.clear();
  Key('S', {ssAlt});
  EXPECT_TRUE(log.empty());
}

TEST(Buttons, NextDialogControlMessageAndTabOrder) {
  TAppGuard app;
  auto form = MakeForm();
  TButton* b[4];
  for (int i = 0; i < 4; ++i) {
    const std::string name = "B" + std::to_string(i);
    b[i] = Make<TButton>(*form, name.c_str(),
                         Rect(10 + 80 * (i % 3), 10 + 30 * (i / 3), 85 + 80 * (i % 3), 35 + 30 * (i / 3)));
  }
  form->Show();
  ASSERT_TRUE(b[0]->Focused());
  TApplication& a = Application();
  // Posted to any control of the form: next, previous, or the sender itself.
  a.Post(TMessage::ControlMsg(b[3], TControlMessage{WM_NEXTDLGCTL, 0, b[0], 0, 0}));
  a.ProcessMessages();
  EXPECT_TRUE(b[1]->Focused());
  a.Post(TMessage::ControlMsg(b[1], TControlMessage{WM_NEXTDLGCTL, 1, b[1], 0, 0}));
  a.ProcessMessages();
  EXPECT_TRUE(b[0]->Focused());
  a.Post(TMessage::ControlMsg(form.get(), TControlMessage{WM_NEXTDLGCTL, 0, b[2], 1, 0}));
  a.ProcessMessages();
  EXPECT_TRUE(b[2]->Focused());

  // A control that leaves closes the gap in the tab order.
  EXPECT_EQ(b[3]->TabOrder(), 3);
  delete b[1];
  EXPECT_EQ(b[2]->TabOrder(), 1);
  EXPECT_EQ(b[3]->TabOrder(), 2);
  b[2]->SetParent(nullptr);
  EXPECT_EQ(b[3]->TabOrder(), 1);
  delete b[2];
}

// ---- handlers that delete their control -------------------------------------------

TEST(Buttons, HandlersMayDeleteTheirControl) {
  TAppGuard app;
  TApplication& a = Application();
  auto form = MakeForm();
  auto* edit = new TProbe(form.get(), form.get(), "Edit", Rect(10, 10, 100, 30));
  edit->SetTabStop(true);
  form->Show();
  struct Case {
    const char* What;
    std::function<void(TControl*)> Input;
  };
  const Case cases[] = {
      {"mouse click", [&](TControl* c) { a.PostClick(c, 3, 3); }},
      {"Enter on the default button", [&](TControl*) { a.PostKey(nullptr, VK_RETURN, {}, '\r'); }},
      {"Escape on the cancel button", [&](TControl*) { a.PostKey(nullptr, VK_ESCAPE); }},
      {"accelerator", [&](TControl*) { a.PostKey(nullptr, 'K', {ssAlt}); }},
      {"space on the focused button",
       [&](TControl* c) {
         static_cast<TWinControl*>(c)->SetFocus();
         a.PostKey(nullptr, VK_SPACE, {}, ' ');
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    edit->SetFocus();
    auto* b = Make<TButton>(*form, "Kill", Rect(10, 50, 85, 75), "&Kill");
    b->SetDefault(true);
    b->SetCancel(true);
    b->OnClick = [](TObject* s) { delete static_cast<TButton*>(s); };
    c.Input(b);
    a.ProcessMessages();
    EXPECT_EQ(form->FindComponent("Kill"), nullptr);
  }
  for (auto make : {+[](TForm& f) -> TControl* { return Make<TSpeedButton>(f, "Kill", Rect(10, 50, 40, 80)); },
                    +[](TForm& f) -> TControl* { return Make<TCheckBox>(f, "Kill", Rect(10, 50, 90, 70)); },
                    +[](TForm& f) -> TControl* { return Make<TRadioButton>(f, "Kill", Rect(10, 50, 90, 70)); }}) {
    TControl* c = make(*form);
    c->OnClick = [](TObject* s) { delete static_cast<TControl*>(s); };
    a.PostClick(c, 3, 3);
    a.ProcessMessages();
    EXPECT_EQ(form->FindComponent("Kill"), nullptr);
  }

  // A modal form deleted by its OK button: ShowModal returns the result.
  edit->SetFocus();
  auto* dlg = new TForm(nullptr);
  auto* ok = new TButton(dlg);
  ok->SetParent(dlg);
  ok->SetModalResult(mrOk);
  ok->OnClick = [dlg](TObject*) { delete dlg; };
  a.QueueModalScript([&](TCustomForm&) { a.PostClick(ok, 3, 3); });
  EXPECT_EQ(dlg->ShowModal(), mrOk);
  EXPECT_EQ(Screen().ActiveForm(), form.get());
  EXPECT_TRUE(edit->Focused());
}

// ---- speed buttons ----------------------------------------------------------------

TEST(SpeedButtons, GroupsAreExclusive) {
  TAppGuard app;
  auto form = MakeForm();
  TSpeedButton* s[3];
  for (int i = 0; i < 3; ++i) {
    const std::string name = "S" + std::to_string(i);
    s[i] = Make<TSpeedButton>(*form, name.c_str(), Rect(10 + 30 * i, 10, 36 + 30 * i, 36));
    s[i]->SetGroupIndex(999);
  }
  auto* loose = Make<TSpeedButton>(*form, "Loose", Rect(200, 10, 226, 36));
  int clicks = 0;
  for (auto* b : s) b->OnClick = [&](TObject*) { ++clicks; };
  form->Show();

  s[0]->SetDown(true);
  struct Step {
    std::function<void()> Act;
    bool Down[3];
  };
  const Step steps[] = {
      {[&] { Click(s[1]); }, {false, true, false}},
      {[&] { Click(s[1]); }, {false, true, false}},  // stays down: AllowAllUp is false
      {[&] { s[2]->SetDown(true); }, {false, false, true}},
      {[&] { s[0]->SetAllowAllUp(true); }, {false, false, true}},  // the group takes it
      {[&] { Click(s[2]); }, {false, false, false}},
      {[&] { Click(s[0]); }, {true, false, false}},
  };
  for (const Step& st : steps) {
    st.Act();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(s[i]->Down(), st.Down[i]);
  }
  EXPECT_EQ(clicks, 4);
  EXPECT_TRUE(s[1]->AllowAllUp());

  // Without a group a button is never down; a click still fires.
  loose->SetDown(true);
  EXPECT_FALSE(loose->Down());
  // A release beside the button neither clicks nor changes Down.
  TApplication& a = Application();
  a.Post(TMessage::MouseDown(s[1], mbLeft, {}, 5, 5));
  a.ProcessMessages();
  EXPECT_EQ(s[1]->State(), bsDown);
  a.Post(TMessage::MouseUp(s[1], mbLeft, {}, 50, 50));
  a.ProcessMessages();
  EXPECT_FALSE(s[1]->Down());
  EXPECT_EQ(s[1]->State(), bsUp);
  EXPECT_EQ(clicks, 4);

  // Another class broadcasting the message with the group's index is ignored.
  TProbe stranger(nullptr, nullptr, "Stranger", Rect(0, 0, 5, 5));
  TControlMessage m{CM_BUTTONPRESSED, 999, &stranger, 0, 0};
  form->Broadcast(m);
  EXPECT_TRUE(s[0]->Down());
}

TEST(SpeedButtons, FlatGlyphsAndStates) {
  TAppGuard app;
  auto form = MakeForm();
  form->SetColor(clYellow);
  auto* b = Make<TSpeedButton>(*form, "B", Rect(10, 10, 36, 36));
  b->SetFlat(true);
  b->SetGroupIndex(1);
  b->SetAllowAllUp(true);
  // Two 8 x 8 images: red on white up, blue on white disabled; the
  // bottom-left pixel (white) is transparent.
  TBitmap glyph(16, 8);
  glyph.Canvas().Brush().SetColor(clWhite);
  glyph.Canvas().FillRect(Rect(0, 0, 16, 8));
  glyph.Canvas().Brush().SetColor(clRed);
  glyph.Canvas().FillRect(Rect(2, 2, 6, 6));
  glyph.Canvas().Brush().SetColor(clBlue);
  glyph.Canvas().FillRect(Rect(10, 2, 14, 6));
  b->SetGlyph(&glyph);
  b->SetNumGlyphs(2);
  form->Show();
  Application().ProcessMessages();
  // Centred: the image's top-left at (9, 9).
  struct Probe {
    const char* What;
    std::function<void()> Set;
    TColor Corner;  // (1, 1): face or the parent
    TColor Inside;  // (12, 12): the picture
    TColor Around;  // (9, 9): a transparent pixel of the image
  };
  const TColor face = ColorToRGB(look::ButtonFaceHot), checked = ColorToRGB(look::ButtonFacePressed);
  const Probe probes[] = {
      {"at rest the parent shows", [] {}, clYellow, clRed, clYellow},
      {"hot", [&] { Application().Dispatch(TMessage::MouseMove(b, {}, 3, 3)); }, face, clRed, face},
      {"down (shifted by a pixel)", [&] { b->SetDown(true); }, checked, clRed, checked},
      {"disabled shows the second image",
       [&] {
         b->SetEnabled(false);
         b->SetDown(false);
       },
       clYellow, clBlue, clYellow},
  };
  for (const Probe& p : probes) {
    SCOPED_TRACE(p.What);
    p.Set();
    Application().ProcessMessages();
    EXPECT_EQ(SurfaceAt(*b, 1, 1), p.Corner);
    EXPECT_EQ(SurfaceAt(*b, 12, 12), p.Inside);
    EXPECT_EQ(SurfaceAt(*b, 9, 9), p.Around);
  }
  // A single image is greyed for the disabled look.
  b->SetNumGlyphs(1);
  Application().ProcessMessages();
  const TColor grey = SurfaceAt(*b, 8, 12);
  EXPECT_EQ(GetRValue(grey), GetGValue(grey));
  EXPECT_EQ(GetRValue(grey), GetBValue(grey));
  EXPECT_GT(GetRValue(grey), 140);
  // Bad values are clamped.
  b->SetNumGlyphs(-3);
  EXPECT_EQ(b->NumGlyphs(), 1);
  b->SetNumGlyphs(1 << 30);
  EXPECT_EQ(b->NumGlyphs(), 4);
  b->SetMargin(-100);
  EXPECT_EQ(b->Margin(), -1);
  b->SetCaption(std::string(5000, 'W') + "\xFF\xFE");
  Application().ProcessMessages();  // a long caption with stray bytes paints, cut
}
