/*
 * Drives on/off buttons with mouse messages sent straight to them and checks their states, click
 * counts and pictures. Group builds a form with three buttons sharing one group index, and its
 * States string shows which of them are on. Members of a group learn of each other's changes
 * through a message broadcast over the form, so several tests are about who reacts to it. The
 * later tests cover picture sizes, spaces and colours, painting the form into a bitmap where the
 * background matters.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "qel/controls/Qel_onoffbut.h"
#include "qel/controls/tests/Pictures.h"
#include "qel/platform/Buttons.h"
#include "qel/platform/Forms.h"
#include "qel/platform/tests/AppGuard.h"

using namespace qel;
using widgettest::CountColor;

namespace {

// App comes first, so it is built before the form and destroyed after it. The buttons belong to
// the form, and their handlers hold this, so a Group must stay where it was built.
struct Group {
  TAppGuard App;
  std::unique_ptr<TForm> Form;
  TOnOffBut* B[3] = {};
  int Clicks[3] = {};

  explicit Group(bool AllowAllOff) {
    Form = std::make_unique<TForm>(nullptr);
    Form->SetBounds(0, 0, 400, 100);
    for (int i = 0; i < 3; ++i) {
      B[i] = new TOnOffBut(Form.get());
      B[i]->SetParent(Form.get());
      B[i]->SetBounds(10 + 120 * i, 10, 100, 50);
      B[i]->SetOnOff(i == 0);
      B[i]->SetAllowAllOff(AllowAllOff);
      // The group index comes last, so each button joins with its state already set, the first on
      // and the others off.
      B[i]->SetGroupIndex(1);
      B[i]->OnClick = [this, i](TObject*) { ++Clicks[i]; };
    }
    Form->Show();
  }
  // A left click at the centre of button i's picture.
  void Click(int i) { ClickAt(i, 50, 25); }
  // Coordinates are relative to the button. Dispatch runs the handlers directly, so the state can
  // be read as soon as it returns.
  void ClickAt(int i, int x, int y) {
    Application().Dispatch(TMessage::MouseDown(B[i], mbLeft, {}, x, y));
    Application().Dispatch(TMessage::MouseUp(B[i], mbLeft, {}, x, y));
  }
  std::string States() const {
    std::string s;
    for (auto* b : B) s += b->OnOff() ? '1' : '0';
    return s;
  }
};

}  // namespace

TEST(OnOffBut, GroupWithoutAllOff) {
  Group g(false);
  EXPECT_EQ(g.States(), "100");
  g.Click(0);  // the one that is on stays on, OnClick still fires
  EXPECT_EQ(g.States(), "100");
  EXPECT_EQ(g.Clicks[0], 1);
  g.Click(2);
  EXPECT_EQ(g.States(), "001");
  // Switching off the only button that is on would leave the group with none, which it does not
  // allow.
  g.B[2]->SetOnOff(false);  // refused
  EXPECT_EQ(g.States(), "001");
  g.B[1]->SetOnOff(true);
  EXPECT_EQ(g.States(), "010");
}

TEST(OnOffBut, GroupWithAllOff) {
  Group g(true);
  // Here the only button that is on may go off, so the same click that changed nothing in the test
  // above empties the group.
  g.Click(0);
  EXPECT_EQ(g.States(), "000");
  g.Click(1);
  g.Click(2);
  EXPECT_EQ(g.States(), "001");
  // a different group index, or none, stays out of it
  g.B[0]->SetGroupIndex(2);
  // Button 0 now has group index 2, so turning it on leaves button 2 on as well.
  g.B[0]->SetOnOff(true);
  EXPECT_EQ(g.States(), "101");
}

// A speed button broadcasting the same message with the same group index is
// no switch button: it is ignored, and it ignores the switch buttons.
TEST(OnOffBut, BroadcastsFromOtherClassesAreIgnored) {
  Group g(true);
  auto* sb = new TSpeedButton(g.Form.get());
  sb->SetParent(g.Form.get());
  sb->SetGroupIndex(1);
  sb->SetAllowAllUp(true);
  sb->SetDown(true);
  EXPECT_EQ(g.States(), "100");
  // Sends the message once more by hand, with the speed button as sender, and then with no sender
  // at all. Neither may change a state.
  TControlMessage m{CM_BUTTONPRESSED, 1, sb, 0, 0};
  g.Form->Broadcast(m);
  TControlMessage stray{CM_BUTTONPRESSED, 1, nullptr, 0, 0};
  g.Form->Broadcast(stray);
  EXPECT_EQ(g.States(), "100");
  EXPECT_TRUE(g.B[0]->AllowAllOff());
  // The group still works among its own kind: button 1 turns button 0 off, and the speed button
  // stays down.
  g.Click(1);
  EXPECT_EQ(g.States(), "010");
  EXPECT_TRUE(sb->Down());
}

TEST(OnOffBut, MouseActionsAndSpeedMode) {
  Group g(true);
  TOnOffBut* b = g.B[1];
  // Index 0 takes the button out of the group, so it toggles by itself.
  b->SetGroupIndex(0);
  // the 30 x 18 picture at the default spaces; strictly inside counts
  EXPECT_EQ(b->LeftSpace(), 35);
  EXPECT_EQ(b->TopSpace(), 18);
  // The picture starts at x = 35, and that edge column does not count as a hit. The next click, at
  // 90, is well to the right of the picture, which ends at 65.
  g.ClickAt(1, 35, 25);
  g.ClickAt(1, 90, 25);
  EXPECT_FALSE(b->OnOff());
  EXPECT_EQ(g.Clicks[1], 0);
  // With this action the whole button takes the click, so the same point at 90 now switches it.
  b->SetMouseAction(oomaPlain);
  g.ClickAt(1, 90, 25);
  EXPECT_TRUE(b->OnOff());
  EXPECT_EQ(g.Clicks[1], 1);
  b->SetMouseAction(oomaNone);
  g.ClickAt(1, 50, 25);
  EXPECT_TRUE(b->OnOff());
  EXPECT_EQ(g.Clicks[1], 1);

  b->SetMouseAction(oomaFocused);
  // Changing to this mode turns off a button that was on. From then on it is on only while
  // pressed, and OnClick waits for the release.
  b->SetMode(oobmSpeedBut);
  EXPECT_FALSE(b->OnOff());
  Application().Dispatch(TMessage::MouseDown(b, mbLeft, {}, 50, 25));
  EXPECT_TRUE(b->OnOff());
  EXPECT_EQ(g.Clicks[1], 1);
  Application().Dispatch(TMessage::MouseUp(b, mbLeft, {}, 50, 25));
  EXPECT_FALSE(b->OnOff());
  EXPECT_EQ(g.Clicks[1], 2);
  // pressed on the picture, released beside it: off all the same
  Application().Dispatch(TMessage::MouseDown(b, mbLeft, {}, 50, 25));
  Application().Dispatch(TMessage::MouseMove(b, {ssLeft}, 95, 45));
  Application().Dispatch(TMessage::MouseUp(b, mbLeft, {}, 95, 45));
  EXPECT_FALSE(b->OnOff());
  EXPECT_EQ(g.Clicks[1], 2);
}

TEST(OnOffBut, StylesSpacesAndUserPictures) {
  TAppGuard app;
  TForm form(nullptr);
  auto* b = new TOnOffBut(&form);
  b->SetParent(&form);
  b->SetButtonStyle(oobsBulb);
  EXPECT_EQ(b->GlyphWidth(), 39);
  EXPECT_EQ(b->GlyphHeight(), 49);
  EXPECT_EQ(b->LeftSpace(), 30);
  EXPECT_EQ(b->TopSpace(), 0);
  // The bulb is 39 by 49, so the spaces become (200 - 39) / 2 = 80, rounded down, and (99 - 49) /
  // 2 = 25.
  b->SetBounds(0, 0, 200, 99);  // the resize recentres
  EXPECT_EQ(b->LeftSpace(), 80);
  EXPECT_EQ(b->TopSpace(), 25);
  b->SetAutoCenter(false);
  // A space too large is cut to the button's size, 99 in height and 200 in width; a negative one
  // is ignored.
  b->SetTopSpace(500);
  EXPECT_EQ(b->TopSpace(), 99);
  b->SetTopSpace(-3);
  EXPECT_EQ(b->TopSpace(), 99);
  b->SetLeftSpace(500);
  EXPECT_EQ(b->LeftSpace(), 200);

  // every sheet: four cells of half its size
  struct Sz { TOnOffButStyle s; int w, h; } sizes[] = {
      {oobsCheckbox, 16, 16}, {oobsRadioBut, 14, 14}, {oobsSlideTB, 18, 30}, {oobsSlideLR, 30, 18},
      {oobsColSlideTB, 18, 30}, {oobsColSlideLR, 30, 18}, {oobsLedRedGreen, 14, 14}, {oobsArrowTopRgt, 25, 25},
      {oobsArrowUpDown, 25, 25}, {oobsArrowLeftRight, 25, 25}, {oobsTrafficLPed, 31, 31}, {oobsBeveledLed, 17, 17},
      {oobsSmileyYellow, 18, 18}, {oobsSmileyRedGrn, 18, 18}, {oobsBulb, 39, 49}, {oobsButLamp, 49, 24},
      {oobsHDLeft, 48, 16}, {oobsHDRight, 48, 16}, {oobsUser1, 24, 24}, {oobsUser5, 24, 24}};
  for (const Sz& s : sizes) {
    b->SetButtonStyle(s.s);
    // Packs both sizes into one number, 39 by 49 giving 3949, so a failure shows width and height
    // together. This works while heights stay below 100.
    EXPECT_EQ(b->GlyphWidth() * 100 + b->GlyphHeight(), s.w * 100 + s.h) << int(s.s);
    EXPECT_EQ(b->Glyph(true, false).Width(), s.w);
  }

  // the default user pictures, then a sheet of one's own
  b->SetButtonStyle(oobsUser);
  EXPECT_EQ(b->GlyphWidth(), 20);
  // A sheet of 40 by 30 splits into four cells of 20 by 15. Only the upper left one is red, and
  // that is the cell Glyph(true, true) must return.
  TBitmap sheet(40, 30);
  sheet.Canvas().Brush().SetColor(clRed);
  sheet.Canvas().FillRect(TRect(0, 0, 20, 15));
  b->SetUserGlyph(&sheet);
  EXPECT_EQ(b->GlyphWidth(), 20);
  EXPECT_EQ(b->GlyphHeight(), 15);
  EXPECT_EQ(b->Glyph(true, true).GetPixel(3, 3), clRed);
  // One pixel cannot be halved into cells, so this sheet is refused. A null sheet and a failed
  // load must keep the red one too.
  TBitmap tiny(1, 1);
  b->SetUserGlyph(&tiny);
  b->SetUserGlyph(nullptr);
  EXPECT_EQ(b->GlyphHeight(), 15);
  EXPECT_ANY_THROW(b->LoadUserGlyph("/nonexistent/sheet.bmp"));
  EXPECT_EQ(b->Glyph(true, true).GetPixel(3, 3), clRed);
  b->SetBounds(0, 0, 0, 0);
  b->Paint();
}

TEST(OnOffBut, KeyColourAndTransparency) {
  TAppGuard app;
  TForm form(nullptr);
  // The form is lime and the button yellow, so a pixel shows whose background came through.
  form.SetColor(clLime);
  form.SetBounds(0, 0, 300, 100);
  auto* b = new TOnOffBut(&form);
  b->SetParent(&form);
  b->SetButtonStyle(oobsLedRedGreen);
  b->SetColorBackgnd(clYellow);
  b->SetFrameStyle(fsNone);
  TBitmap shot;
  form.PaintTo(shot);
  EXPECT_EQ(CountColor(shot, TOnOffBut::KeyColor), 0u);
  // the LED's corners are key colour: they show the background
  const int x = b->LeftSpace() + 1, y = b->TopSpace() + 1;
  EXPECT_EQ(shot.GetPixel(x, y), clYellow);
  b->SetTransparent(true);
  form.PaintTo(shot);
  EXPECT_EQ(shot.GetPixel(x, y), clLime);
  EXPECT_EQ(shot.GetPixel(2, 2), clLime);
  // Near the middle of the 14-pixel LED the picture must still cover the form.
  EXPECT_NE(shot.GetPixel(x + 7, y + 7), clLime);
}

TEST(OnOffBut, Picture) {
  TAppGuard app;
  TForm form(nullptr);
  form.SetBounds(0, 0, 330, 150);
  form.SetColor(clBtnFace);
  const TOnOffButStyle styles[] = {oobsCheckbox, oobsColSlideTB, oobsBulb, oobsTrafficLPed,
                                   oobsSmileyRedGrn, oobsArrowUpDown};
  for (int i = 0; i < 6; ++i) {
    auto* b = new TOnOffBut(&form);
    b->SetParent(&form);
    b->Font().SetName("DejaVu Sans");
    b->Font().SetSize(8);
    // Three columns 108 pixels apart and two rows 72 apart; button 4 lands at 113, 77.
    b->SetBounds(5 + 108 * (i % 3), 5 + 72 * (i / 3), 104, 68);
    b->SetButtonStyle(styles[i]);
    b->SetOnOff(i % 2 == 0);
    b->SetEnabled(i != 4);
    // Automatic centring goes off first, so that the spaces of 8 set below are kept.
    b->SetAutoCenter(false);
    b->SetLeftSpace(8);
    b->SetTopSpace(8);
    b->SetRightText(i % 2 ? "off" : "on");
  }
  TBitmap shot;
  form.PaintTo(shot);
  widgettest::ExpectGolden(shot, "onoffbut.png");
}
