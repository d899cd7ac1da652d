/*
 * Drives popup menus without a display: the tests queue scripted answers, post clicks and keys,
 * let the application process them and then look at what the menu recorded. Scene builds the
 * common setup, in which a click on an item adds its caption to a log. A script has to be queued
 * before the menu opens, since each opening takes the next one from the queue and counts as
 * dismissed when there is none. Further tests cover lifetimes, shortcut texts and painting.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "qel/platform/Controls.h"
#include "qel/platform/Forms.h"
#include "qel/platform/Menus.h"
#include "qel/platform/tests/AppGuard.h"
#include "qel/platform/tests/Probes.h"

using namespace qel;
using probes::TGraphicProbe;
using probes::TProbe;

namespace {

using Lines = std::vector<std::string>;

// Items get no owner and are handed to Parent. The handler keeps the pointer Log, so the log must
// live as long as clicks can happen. The logged name has no '&', so "&Copy" appears as "Copy";
// without a log the item has no handler.
TMenuItem* AddItem(TMenuItem& Parent, const std::string& Caption, Lines* Log = nullptr,
                   TShortCut Key = scNone) {
  auto* item = new TMenuItem(nullptr);
  item->SetCaption(Caption);
  item->SetShortCut(Key);
  std::string name = Caption;
  std::erase(name, '&');
  if (Log) item->OnClick = [Log, name](TObject*) { Log->push_back(name); };
  Parent.Add(item);
  return item;
}

// A form with a panel and a graphic control on it; the panel names the menu.
struct Scene {
  // Members are destroyed in reverse order, so with app first the form goes away while the guard
  // still stands.
  TAppGuard app;
  std::unique_ptr<TForm> form = std::make_unique<TForm>(nullptr);
  TProbe* panel;
  TGraphicProbe* mark;
  TPopupMenu* menu;
  Lines log;
  Scene() {
    form->SetBounds(100, 50, 200, 150);
    panel = new TProbe(form.get(), form.get(), "Panel", TRect(10, 10, 110, 110));
    mark = new TGraphicProbe(form.get(), panel, "Mark", TRect(20, 20, 40, 40));
    menu = new TPopupMenu(form.get());
    AddItem(menu->Items(), "&Copy", &log, ShortCut('C', {ssCtrl}));
    AddItem(menu->Items(), "-");
    TMenuItem* zoom = AddItem(menu->Items(), "Zoom");
    AddItem(*zoom, "In", &log, ShortCut(VK_ADD, {}));
    AddItem(*zoom, "Reset", &log);
    AddItem(menu->Items(), "Grid", &log)->SetAutoCheck(true);
    panel->SetPopupMenu(menu);
    form->Show();
    // Handles what Show has left in the queue, so a test begins with its own messages.
    Application().ProcessMessages();
  }
};

}  // namespace

TEST(PopupMenu, RightClickPopsUpAtThePointAndRunsTheScriptedChoice) {
  Scene s;
  // The path names the captions from the outer menu inwards, separated by bars.
  QueuePopupChoice("Zoom|Reset");
  Application().PostClick(s.panel, 30, 40, mbRight);
  Application().ProcessMessages();
  EXPECT_EQ(s.log, Lines{"Reset"});
  EXPECT_EQ(s.menu->PopupCount(), 1);
  EXPECT_EQ(s.menu->PopupComponent(), s.panel);
  EXPECT_EQ(s.menu->PopupPoint(), s.panel->ClientToScreen(TPoint{30, 40}));
  EXPECT_EQ(PendingPopupScripts(), 0);

  // The graphic child names no menu: the request goes up to the panel, with
  // the point in the panel's coordinates.
  Application().PostClick(s.mark, 5, 5, mbRight);
  Application().ProcessMessages();
  EXPECT_EQ(s.menu->PopupCount(), 2);
  // The mark sits at (20, 20) on the panel, so its point (5, 5) is (25, 25) there. On the screen
  // both are the same place.
  EXPECT_EQ(s.menu->PopupPoint(), s.mark->ClientToScreen(TPoint{5, 5}));
  EXPECT_EQ(s.log, Lines{"Reset"});  // no script: dismissed

  // A left click or a right press released outside pops up nothing.
  Application().PostClick(s.panel, 30, 40, mbLeft);
  Application().Post(TMessage::MouseDown(s.panel, mbRight, {}, 30, 40));
  // The panel is 100 wide, so x = 300 lies outside it and press and release do not make a click.
  Application().Post(TMessage::MouseUp(s.panel, mbRight, {}, 300, 40));
  Application().ProcessMessages();
  EXPECT_EQ(s.menu->PopupCount(), 2);
}

TEST(PopupMenu, OnContextPopupCanKeepTheMenuClosed) {
  Scene s;
  std::vector<TPoint> asked;
  s.panel->OnContextPopup = [&](TObject*, TPoint p, bool& handled) {
    asked.push_back(p);
    // Setting handled keeps the menu closed. Of the two clicks at x = 20 and x = 70 only the
    // second opens it, though the handler is asked both times.
    handled = p.X < 50;
  };
  Application().PostClick(s.panel, 20, 60, mbRight);
  Application().PostClick(s.panel, 70, 60, mbRight);
  Application().ProcessMessages();
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0], (TPoint{20, 60}));
  EXPECT_EQ(s.menu->PopupCount(), 1);

  s.menu->SetAutoPopup(false);
  Application().PostClick(s.panel, 70, 60, mbRight);
  Application().ProcessMessages();
  EXPECT_EQ(s.menu->PopupCount(), 1);
}

TEST(PopupMenu, ContextKeyAndShortcutsOfTheFocusedControl) {
  Scene s;
  // Keys posted with nullptr go to the focused control, so the panel needs the focus first.
  s.panel->SetFocus();
  QueuePopupChoice("Copy");
  Application().PostKey(nullptr, VK_APPS);
  Application().PostKey(nullptr, VK_F10, {ssShift});  // no script: dismissed
  Application().ProcessMessages();
  EXPECT_EQ(s.menu->PopupCount(), 2);
  // A request from the keyboard has no mouse position, so the menu opens at the top left corner of
  // the control.
  EXPECT_EQ(s.menu->PopupPoint(), s.panel->ClientToScreen(TPoint{0, 0}));
  EXPECT_EQ(s.log, Lines{"Copy"});

  Lines keys;
  s.panel->OnKeyDown = [&](TObject*, uint16_t& k, TShiftState) { keys.push_back(std::to_string(k)); };
  Application().PostKey(nullptr, 'C', {ssCtrl});    // shortcut: the item, not the control
  Application().PostKey(nullptr, VK_ADD);           // shortcut inside a sub-menu
  Application().PostKey(nullptr, 'C');              // not a shortcut
  Application().ProcessMessages();
  EXPECT_EQ(s.log, (Lines{"Copy", "Copy", "In"}));
  // 67 is the code of 'C'. The two shortcuts were used up by their items and never reached
  // OnKeyDown.
  EXPECT_EQ(keys, Lines{"67"});

  // Disabled items, and items under a disabled sub-menu, do not answer.
  s.menu->Items().Find("Copy")->SetEnabled(false);
  s.menu->Items().Find("Zoom")->SetEnabled(false);
  Application().PostKey(nullptr, 'C', {ssCtrl});
  Application().PostKey(nullptr, VK_ADD);
  Application().ProcessMessages();
  EXPECT_EQ(s.log.size(), 3u);
  // The log stays at three, while both keys now reach the control as ordinary ones and raise its
  // count from one to three.
  EXPECT_EQ(keys.size(), 3u);
}

TEST(PopupMenu, ChoicesThatCannotBeClicked) {
  Scene s;
  // The caption is "Zoom", so Find does not mind upper or lower case.
  TMenuItem* zoom = s.menu->Items().Find("zoom");
  ASSERT_NE(zoom, nullptr);
  TPopupMenu other(nullptr);
  TMenuItem* foreign = AddItem(other.Items(), "Elsewhere", &s.log);
  QueuePopupScript([&](TPopupMenu&) { return zoom; });     // opens a sub-menu only
  QueuePopupScript([&](TPopupMenu&) { return foreign; });  // not this menu's
  QueuePopupChoice("Zoom|Nothing");
  // A script runs when the menu opens and may change it. Here it hides the very item it then
  // returns, and an item that is not visible cannot be chosen.
  QueuePopupScript([&](TPopupMenu& m) {
    m.Items().Find("Grid")->SetVisible(false);
    return m.Items().Find("Grid");
  });
  // One round for each of the four scripts above; nullptr means that nothing was chosen.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(s.menu->Popup(0, 0), nullptr);
  EXPECT_TRUE(s.log.empty());
}

TEST(PopupMenu, OnPopupPreparesTheItemsAndChecksFollowClicks) {
  Scene s;
  TMenuItem* grid = s.menu->Items().Find("Grid");
  // OnPopup runs before the script is answered, so Copy is already disabled when the first choice
  // asks for it.
  s.menu->OnPopup = [&](TObject*) { s.menu->Items().Find("Copy")->SetEnabled(false); };
  QueuePopupChoice("Copy");
  QueuePopupChoice("Grid");
  QueuePopupChoice("Grid");
  EXPECT_EQ(s.menu->Popup(0, 0), nullptr);
  EXPECT_EQ(s.menu->Popup(0, 0), grid);
  EXPECT_TRUE(grid->Checked());
  // Grid checks itself on a click, so this second choice takes the mark away again.
  s.menu->Popup(0, 0);
  EXPECT_FALSE(grid->Checked());

  // Radio items of one group exclude each other.
  TMenuItem* a = AddItem(s.menu->Items(), "A");
  TMenuItem* b = AddItem(s.menu->Items(), "B");
  for (TMenuItem* i : {a, b}) i->SetRadioItem(true), i->SetGroupIndex(3);
  a->SetChecked(true);
  b->SetChecked(true);
  EXPECT_FALSE(a->Checked());
  EXPECT_TRUE(b->Checked());
}

TEST(PopupMenu, LifetimesOfMenusItemsAndControls) {
  TAppGuard app;
  auto panel = std::make_unique<TProbe>(nullptr, nullptr, "P", TRect(0, 0, 50, 50));
  {
    TPopupMenu menu(nullptr);
    panel->SetPopupMenu(&menu);
    TMenuItem* sub = AddItem(menu.Items(), "Sub");
    AddItem(*sub, "Leaf");
    delete sub;  // leaves its parent
    EXPECT_EQ(menu.Items().Count(), 0);
    TMenuItem* item = AddItem(menu.Items(), "X");
    // An item has one parent at a time, so adding it again raises instead of listing it twice.
    EXPECT_THROW(menu.Items().Add(item), EInvalidOperation);
    EXPECT_THROW(menu.Items().Items(5), EListError);
  }
  EXPECT_EQ(panel->PopupMenu(), nullptr);  // the deleted menu is forgotten
  // A control deleted before its menu leaves it.
  TPopupMenu menu(nullptr);
  panel->SetPopupMenu(&menu);
  // Here the control goes first; the menu must drop it, or its own destructor at the end of the
  // test would reach a deleted control.
  panel.reset();
}

TEST(PopupMenu, ShortCutTexts) {
  struct Case {
    TShortCut Value;
    const char* Text;
  };
  const Case cases[] = {{ShortCut('Z', {ssCtrl, ssShift}), "Ctrl+Shift+Z"},
                        {ShortCut(VK_DELETE, {}), "Del"},
                        {ShortCut(VK_F5, {ssAlt}), "Alt+F5"},
                        {ShortCut('7', {}), "7"}};
  for (const Case& c : cases) {
    EXPECT_EQ(ShortCutToText(c.Value), c.Text);
    EXPECT_EQ(TextToShortCut(c.Text), c.Value) << c.Text;
  }
  EXPECT_EQ(TextToShortCut("ctrl+shift+z"), ShortCut('Z', {ssCtrl, ssShift}));
  // A modifier without a key, or an unknown modifier, gives scNone and no exception.
  EXPECT_EQ(TextToShortCut("Ctrl+"), scNone);
  EXPECT_EQ(TextToShortCut("Hyper+Q"), scNone);
  EXPECT_EQ(ShortCutToText(scNone), "");
}

TEST(PopupMenu, PaintsItsEntries) {
  Scene s;
  s.menu->Items().Find("Grid")->SetChecked(true);
  TBitmap bmp;
  // The second argument is the index of the row to draw as highlighted.
  s.menu->PaintTo(bmp, 0);
  ASSERT_GT(bmp.Width(), 60);
  ASSERT_GT(bmp.Height(), 4 * 20);
  // The highlighted first row is in the highlight colour; the frame in the shadow colour.
  EXPECT_EQ(bmp.Canvas().Pixels(4, 6), ColorToRGB(clHighlight));
  // The system colours are turned into real ones first, because a painted pixel holds a plain RGB
  // value.
  EXPECT_EQ(bmp.Canvas().Pixels(0, 0), ColorToRGB(clBtnShadow));
}
