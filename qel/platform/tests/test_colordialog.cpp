#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "qel/platform/Buttons.h"
#include "qel/platform/Clipbrd.h"
#include "qel/platform/Dialogs.h"
#include "qel/platform/ExtCtrls.h"
#include "qel/platform/Forms.h"
#include "qel/platform/StdCtrls.h"
#include "qel/platform/tests/AppGuard.h"

using namespace qel;

namespace {

TColorSwatches* Swatches(TCustomForm& f, const char* name) {
  return dynamic_cast<TColorSwatches*>(f.FindComponent(name));
}

void ClickCell(TColorSwatches* g, int32_t index) {
  const TRect r = g->CellRect(index);
  Application().PostClick(g, r.Left + r.Width() / 2, r.Top + r.Height() / 2);
}

void ClickNamed(TCustomForm& f, const char* name) {
  Application().PostClick(static_cast<TControl*>(f.FindComponent(name)), 5, 5);
}

}  // namespace

TEST(ColorDialog, BasicColors) {
  const TColor pure[8] = {clRed, 0x0080FF, clYellow, clLime, clAqua, clBlue, 0xFF0080, clFuchsia};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(TColorDialog::BasicColor(16 + i), pure[i]) << i;
  EXPECT_EQ(TColorDialog::BasicColor(40), clWhite);
  EXPECT_EQ(TColorDialog::BasicColor(47), clBlack);
  EXPECT_EQ(TColorDialog::BasicColor(0), RGBToColor(255, 179, 179));  // light red: lightness 0.85, 178.5 rounded up
  for (int bad : {-1, 48, 1 << 30}) EXPECT_EQ(TColorDialog::BasicColor(bad), clBlack);
}

TEST(ColorDialog, ScriptedPicks) {
  TAppGuard app;
  TApplication& a = Application();
  TColorDialog dlg(nullptr);
  dlg.SetColor(clTeal);
  struct Case {
    const char* What;
    std::function<void(TCustomForm&)> Script;
    bool Result;
    TColor Color;
  };
  const Case cases[] = {
      {"a swatch and OK",
       [](TCustomForm& f) {
         ClickCell(Swatches(f, "BasicColors"), 16);
         ClickNamed(f, "OK");
       },
       true, clRed},
      {"Cancel keeps the colour",
       [](TCustomForm& f) {
         ClickCell(Swatches(f, "BasicColors"), 20);
         ClickNamed(f, "Cancel");
       },
       false, clRed},
      {"Escape is Cancel",
       [&](TCustomForm& f) {
         ClickCell(Swatches(f, "BasicColors"), 21);
         a.PostKey(nullptr, VK_ESCAPE);
       },
       false, clRed},
      {"arrows from the marked swatch, Enter is OK",
       [&](TCustomForm& f) {
         EXPECT_EQ(Swatches(f, "BasicColors")->Selected(), 16);  // the current colour is marked
         EXPECT_EQ(Screen().ActiveControl(), Swatches(f, "BasicColors"));
         for (uint16_t k : {VK_RIGHT, VK_RIGHT, VK_DOWN, VK_LEFT}) a.PostKey(nullptr, k);
         a.PostKey(nullptr, VK_RETURN, {}, '\r');
       },
       true, TColorDialog::BasicColor(25)},
      {"the script sets nothing: the dialog closes cancelled", [](TCustomForm&) {}, false,
       TColorDialog::BasicColor(25)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    a.QueueModalScript(c.Script);
    EXPECT_EQ(dlg.Execute(), c.Result);
    EXPECT_EQ(dlg.Color(), c.Color);
    a.ClearMessages();
  }
  // Without any script nothing can arrive: Cancel.
  EXPECT_FALSE(dlg.Execute());
}

TEST(ColorDialog, CustomColorsAndPreview) {
  TAppGuard app;
  TApplication& a = Application();
  TColorDialog dlg(nullptr);
  // Six hex digits of the TColor (blue first); bad entries show white.
  dlg.CustomColors().SetText("ColorA=FF0000\nColorB=123456\nColorC=XYZ\nColorD=1234567\nOther=1");
  dlg.SetColor(0x123456);
  bool shown = false, closed = false;
  dlg.OnShow = [&](TObject*) { shown = true; };
  dlg.OnClose = [&](TObject*) { closed = true; };
  a.QueueModalScript([&](TCustomForm& f) {
    EXPECT_EQ(f.Caption(), "Color");
    TColorSwatches* custom = Swatches(f, "CustomColors");
    EXPECT_EQ(custom->Colors(0), clBlue);
    EXPECT_EQ(custom->Colors(2), clWhite);
    EXPECT_EQ(custom->Colors(3), clWhite);
    EXPECT_EQ(custom->Selected(), 1);  // the current colour is a custom one
    EXPECT_EQ(Swatches(f, "BasicColors")->Selected(), -1);
    auto* preview = dynamic_cast<TPanel*>(f.FindComponent("Preview"));
    a.ProcessMessages();
    EXPECT_EQ(preview->Surface().GetPixel(30, 30), TColor(0x123456));
    const char* names[3] = {"Red", "Green", "Blue"};
    const char* texts[3] = {"86", "52", "18"};
    for (int i = 0; i < 3; ++i) EXPECT_EQ(dynamic_cast<TEdit*>(f.FindComponent(names[i]))->Text(), texts[i]);
    // A basic pick unmarks the custom slots: yellow goes to slot A, then
    // white (the first grey) to slot B.
    ClickCell(Swatches(f, "BasicColors"), 18);
    a.ProcessMessages();
    EXPECT_EQ(custom->Selected(), -1);
    ClickNamed(f, "AddCustom");
    ClickCell(Swatches(f, "BasicColors"), 40);
    ClickNamed(f, "AddCustom");
    ClickCell(custom, 0);
    a.PostKey(nullptr, 'O', {ssAlt});  // no accelerator on OK: nothing
    a.PostKey(nullptr, VK_RETURN, {}, '\r');
  });
  ASSERT_TRUE(dlg.Execute());
  EXPECT_TRUE(shown);
  EXPECT_TRUE(closed);
  EXPECT_EQ(dlg.Color(), clYellow);  // slot A, clicked last
  const TStringList& cc = dlg.CustomColors();
  EXPECT_EQ(cc.Values("ColorA"), "00FFFF");
  EXPECT_EQ(cc.Values("ColorB"), "FFFFFF");
  EXPECT_EQ(cc.Values("ColorC"), "FFFFFF");
  EXPECT_EQ(cc.Values("ColorP"), "FFFFFF");
  EXPECT_EQ(cc.Values("Other"), "1");
  EXPECT_EQ(cc.Count(), 17);
}

TEST(ColorDialog, SwatchesRefuseBadIndices) {
  TAppGuard app;
  TColorSwatches g(nullptr, 0, 1 << 30);
  EXPECT_EQ(g.Columns(), 1);
  EXPECT_EQ(g.Rows(), 64);
  EXPECT_THROW(g.Colors(-1), EListError);
  EXPECT_THROW(g.SetColors(64, clRed), EListError);
  g.SetSelected(1000);
  EXPECT_EQ(g.Selected(), -1);
  EXPECT_TRUE(g.CellRect(64).IsEmpty());
}

TEST(ColorDialog, TypedChannels) {
  TAppGuard app;
  TApplication& a = Application();
  TColorDialog dlg(nullptr);
  dlg.SetColor(clBlack);
  a.QueueModalScript([&](TCustomForm& f) {
    auto* red = dynamic_cast<TEdit*>(f.FindComponent("Red"));
    auto* blue = dynamic_cast<TEdit*>(f.FindComponent("Blue"));
    ASSERT_TRUE(red && blue);
    // Alt+R focuses the red channel through its label; typing replaces it.
    a.PostKey(nullptr, 'R', {ssAlt});
    a.ProcessMessages();
    EXPECT_TRUE(red->Focused());
    red->SelectAll();
    a.PostText(red, "255");
    a.ProcessMessages();
    EXPECT_EQ(Swatches(f, "BasicColors")->Selected(), Swatches(f, "BasicColors")->IndexOf(clRed));
    // A value out of range or not a number changes nothing.
    blue->SetText("300");
    blue->SetText("x0");
    a.PostKey(nullptr, VK_RETURN, {}, '\r');
  });
  EXPECT_TRUE(dlg.Execute());
  EXPECT_EQ(dlg.Color(), clRed);
  a.QueueModalScript([&](TCustomForm& f) {
    auto* green = dynamic_cast<TEdit*>(f.FindComponent("Green"));
    green->SetFocus();
    green->SelectAll();
    a.PostText(green, "128");
    a.PostKey(nullptr, VK_RETURN, {}, '\r');
  });
  EXPECT_TRUE(dlg.Execute());
  EXPECT_EQ(dlg.Color(), RGBToColor(255, 128, 0));
}

// What the dialog returns is what its channels show: a channel takes only
// numbers 0..255; a key or a paste that would make it anything else is
// refused aloud (a beep, and the hint line says what it takes), and OK with
// an empty channel keeps the dialog open the same way.
TEST(ColorDialog, WhatItReturnsIsWhatTheChannelsShow) {
  TAppGuard app;
  TApplication& a = Application();
  TColorDialog dlg(nullptr);
  dlg.SetColor(RGBToColor(200, 240, 240));
  std::vector<std::string> hints;
  a.OnHint = [&](TObject*) { hints.push_back(a.Hint()); };
  const std::string red = "Red takes a number from 0 to 255.", blue = "Blue takes a number from 0 to 255.";
  a.QueueModalScript([&](TCustomForm& f) {
    TEdit* channel[3];
    const char* names[3] = {"Red", "Green", "Blue"};
    for (int i = 0; i < 3; ++i) ASSERT_NE(channel[i] = dynamic_cast<TEdit*>(f.FindComponent(names[i])), nullptr);
    auto* line = dynamic_cast<TLabel*>(f.FindComponent("Hint"));
    ASSERT_NE(line, nullptr);
    const auto type = [&](TEdit* E, const char* Text) {
      E->SetFocus();
      E->SelectAll();
      a.PostText(E, Text);
      a.ProcessMessages();
    };
    type(channel[0], "300");
    EXPECT_EQ(channel[0]->Text(), "30");
    EXPECT_EQ(channel[0]->SelStart(), 2);
    EXPECT_EQ(a.MessageBeepCount(), 1);
    EXPECT_EQ(line->Caption(), red);
    type(channel[1], "-5");
    EXPECT_EQ(channel[1]->Text(), "5");
    EXPECT_EQ(a.MessageBeepCount(), 2);
    EXPECT_EQ(line->Caption(), "");
    Clipboard().SetAsText("1e2");
    channel[2]->SelectAll();
    a.PostKey(channel[2], 'V', {ssCtrl});
    a.ProcessMessages();
    EXPECT_EQ(channel[2]->Text(), "240");
    EXPECT_EQ(a.MessageBeepCount(), 3);
    // Emptied, the channel keeps the dialog open on OK (the modal loop asks).
    type(channel[2], "");
    a.PostKey(channel[2], VK_BACK, {}, '\b');
    a.ProcessMessages();
    EXPECT_EQ(channel[2]->Text(), "");
    channel[0]->SetFocus();
    a.PostKey(nullptr, VK_RETURN, {}, '\r');
    a.Post(TMessage::Invoke([&a, &f, &blue, line, edit = channel[2]] {
      EXPECT_EQ(f.ModalResult(), mrNone);
      EXPECT_TRUE(edit->Focused());
      EXPECT_EQ(a.MessageBeepCount(), 4);
      EXPECT_EQ(line->Caption(), blue);
    }));
    a.PostText(channel[2], "7");
    a.PostKey(nullptr, VK_RETURN, {}, '\r');
  });
  ASSERT_TRUE(dlg.Execute());
  EXPECT_EQ(dlg.Color(), RGBToColor(30, 5, 7));
  EXPECT_EQ(hints, (std::vector<std::string>{red, "Green takes a number from 0 to 255.", "", blue, "", blue, ""}));
  Clipboard().Clear();
}

// The dialog comes up centred over the active form, or over the screen
// (1920 x 1080 headless) without one.
TEST(ColorDialog, OpensCentredOverTheActiveForm) {
  TAppGuard app;
  TColorDialog dlg(nullptr);
  TRect placed;
  auto record = [&](TCustomForm& f) {
    placed = f.BoundsRect();
    f.SetModalResult(mrCancel);
  };
  Application().QueueModalScript(record);
  dlg.Execute();
  EXPECT_EQ(placed, Rect(779, 409, 779 + 362, 409 + 262));

  TForm owner(nullptr);
  owner.SetBounds(100, 60, 500, 400);
  owner.Show();
  Application().QueueModalScript(record);
  dlg.Execute();
  EXPECT_EQ(placed, Rect(100 + 69, 60 + 69, 100 + 69 + 362, 60 + 69 + 262));
}

// A click in the dialog is the dialog's, also when the dialog was opened by a
// click whose button still held the mouse.
TEST(ColorDialog, TheFirstClickAfterOpeningFromAButtonCounts) {
  TAppGuard app;
  TForm owner(nullptr);
  owner.SetBounds(0, 0, 300, 200);
  auto* open = new TButton(&owner);
  open->SetParent(&owner);
  open->SetBounds(10, 10, 80, 25);
  owner.Show();
  TColorDialog dlg(nullptr);
  dlg.SetColor(clTeal);
  bool result = false;
  int opened = 0;
  open->OnClick = [&](TObject*) {
    ++opened;
    Application().QueueModalScript([](TCustomForm& f) {
      ClickCell(Swatches(f, "BasicColors"), 16);
      ClickNamed(f, "OK");
    });
    result = dlg.Execute();
  };
  Application().PostClick(open, 5, 5);
  Application().ProcessMessages();
  EXPECT_EQ(opened, 1);
  EXPECT_TRUE(result);
  EXPECT_EQ(dlg.Color(), clRed);
  EXPECT_TRUE(Application().MessageLog().empty());
}
