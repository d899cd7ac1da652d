// Combo boxes: dropping down by mouse and keys, choosing and cancelling,
// events in order, typing in an editable box, typed search, owner-drawn
// items in the list and the field, the simple style, item changes, and
// handlers that free the box.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "qel/platform/StdCtrls.h"
#include "qel/platform/tests/AppGuard.h"

using namespace qel;

namespace {

using Lines = std::vector<std::string>;

std::unique_ptr<TForm> ShownForm() {
  auto form = std::make_unique<TForm>(nullptr);
  form->SetBounds(0, 0, 320, 260);
  form->Show();
  return form;
}

TComboBox* NewCombo(TForm& form, TComboBoxStyle style, Lines& log) {
  auto* c = new TComboBox(&form);
  c->SetParent(&form);
  c->SetBounds(20, 20, 150, 23);
  c->SetStyle(style);
  for (const char* s : {"red", "green", "blue", "cyan", "black"}) c->Items().Add(s);
  c->OnDropDown = [&log](TObject*) { log.push_back("dropdown"); };
  c->OnCloseUp = [&log](TObject*) { log.push_back("closeup"); };
  c->OnClick = [&log](TObject*) { log.push_back("click"); };
  c->OnSelect = [&log](TObject*) { log.push_back("select"); };
  c->OnChange = [&log](TObject* s) { log.push_back("change " + static_cast<TComboBox*>(s)->Text()); };
  return c;
}

// The box's drop-down list while it is open.
TCustomListBox* OpenList(TComboBox& c) {
  for (int i = 0; i < c.ComponentCount(); ++i)
    if (auto* l = dynamic_cast<TPopupListBox*>(c.Components(i))) return l->IsOpen() ? l : nullptr;
  return nullptr;
}

TPoint At(TCustomListBox& l, int index) {
  const TRect r = l.ItemRect(index);
  return TPoint{r.Left + r.Width() / 2, r.Top + r.Height() / 2};
}

void Key(TWinControl* c, uint16_t key, TShiftState shift = {}, char ch = 0) {
  Application().PostKey(c, key, shift, ch);
  Application().ProcessMessages();
}

void Click(TControl* c, TPoint p) {
  Application().PostClick(c, p.X, p.Y);
  Application().ProcessMessages();
}

const TShiftState kAlt{ssAlt};

}  // namespace

TEST(ComboBox, DropDownListChoosesByMouse) {
  TAppGuard app;
  auto form = ShownForm();
  Lines log;
  TComboBox* c = NewCombo(*form, csDropDownList, log);
  EXPECT_EQ(c->ItemIndex(), -1);
  EXPECT_EQ(c->Text(), "");
  // A press anywhere on the field opens the list below the box.
  Click(c, TPoint{10, 10});
  ASSERT_TRUE(c->DroppedDown());
  EXPECT_TRUE(c->Focused());
  TCustomListBox* list = OpenList(*c);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->Left(), 20);
  EXPECT_EQ(list->Top(), 43);
  EXPECT_EQ(list->Width(), 150);
  EXPECT_EQ(list->Count(), 5);
  // The form's picture shows the open list with its items.
  TBitmap pic;
  form->PaintTo(pic);
  bool ink = false;
  for (int x = 22; x < 60; ++x) ink |= pic.GetPixel(x, 43 + At(*list, 2).Y) != ColorToRGB(look::Field);
  EXPECT_TRUE(ink);
  // A click on an item chooses it: the list closes first, then the events.
  log.clear();
  Click(list, At(*list, 2));
  EXPECT_FALSE(c->DroppedDown());
  EXPECT_EQ(c->ItemIndex(), 2);
  EXPECT_EQ(c->Text(), "blue");
  EXPECT_EQ(log, (Lines{"closeup", "click", "select", "change blue"}));
  // Choosing the same item again changes nothing.
  log.clear();
  Click(c, TPoint{10, 10});
  Click(OpenList(*c), At(*OpenList(*c), 2));
  EXPECT_EQ(log, (Lines{"dropdown", "closeup"}));
  // A press outside closes the list without a choice and goes on.
  auto* other = new TEdit(form.get());
  other->SetParent(form.get());
  other->SetBounds(200, 200, 100, 23);
  log.clear();
  Click(c, TPoint{10, 10});
  Click(other, TPoint{5, 5});
  EXPECT_FALSE(c->DroppedDown());
  EXPECT_TRUE(other->Focused());
  EXPECT_EQ(log, (Lines{"dropdown", "closeup"}));
  // Pressing the box again while open closes it.
  Click(c, TPoint{10, 10});
  Click(c, TPoint{10, 10});
  EXPECT_FALSE(c->DroppedDown());
  // Press on the box, drag into the list, let go on an item: that item.
  Application().Post(TMessage::MouseDown(c, mbLeft, {}, 10, 10));
  Application().ProcessMessages();
  list = OpenList(*c);
  ASSERT_NE(list, nullptr);
  const TPoint p = c->ScreenToClient(list->ClientToScreen(At(*list, 4)));
  Application().Post(TMessage::MouseMove(c, {}, p.X, p.Y));
  Application().Post(TMessage::MouseUp(c, mbLeft, {}, p.X, p.Y));
  Application().ProcessMessages();
  EXPECT_EQ(c->Text(), "black");
  EXPECT_FALSE(c->DroppedDown());
}

TEST(ComboBox, KeysOpenMoveChooseAndSearch) {
  TAppGuard app;
  auto form = ShownForm();
  Lines log;
  TComboBox* c = NewCombo(*form, csDropDownList, log);
  c->SetFocus();
  struct Case {
    const char* Name;
    std::vector<std::function<void()>> Steps;
    int Want;
    bool Open;
  };
  auto key = [c](uint16_t k, TShiftState s = {}, char ch = 0) { return [=] { Key(c, k, s, ch); }; };
  const Case cases[] = {
      {"down chooses the first", {key(VK_DOWN)}, 0, false},
      {"down again", {key(VK_DOWN)}, 1, false},
      {"end and home", {key(VK_END)}, 4, false},
      {"up", {key(VK_UP)}, 3, false},
      {"home", {key(VK_HOME)}, 0, false},
      {"typed c", {key('C', {}, 'c')}, 3, false},
      {"typed b: black after cyan", {[] { Application().AdvanceClock(2000); }, key('B', {}, 'b')}, 4, false},
      {"b again: round to blue", {key('B', {}, 'b')}, 2, false},
      {"alt+down opens", {key(VK_DOWN, kAlt)}, 2, true},
      {"up moves only the highlight", {key(VK_UP), key(VK_UP)}, 2, true},
      {"enter chooses", {key(VK_RETURN, {}, '\r')}, 0, false},
      {"f4 opens, down, escape cancels", {key(VK_F4), key(VK_DOWN), key(VK_ESCAPE, {}, 27)}, 0, false},
      {"alt+up toggles", {key(VK_UP, kAlt), key(VK_UP, kAlt)}, 0, false},
  };
  for (const Case& k : cases) {
    for (const auto& s : k.Steps) s();
    EXPECT_EQ(c->ItemIndex(), k.Want) << k.Name;
    EXPECT_EQ(c->DroppedDown(), k.Open) << k.Name;
  }
  EXPECT_EQ(c->Text(), "red");
  // Enter and Escape with the list closed are not the box's (default and cancel buttons).
  EXPECT_EQ(c->WMGetDlgCode() & DLGC_WANTALLKEYS, 0u);
  c->SetDroppedDown(true);
  EXPECT_NE(c->WMGetDlgCode() & DLGC_WANTALLKEYS, 0u);
  // Losing the focus closes it.
  auto* other = new TEdit(form.get());
  other->SetParent(form.get());
  other->SetBounds(200, 200, 100, 23);
  other->SetFocus();
  EXPECT_FALSE(c->DroppedDown());
}

TEST(ComboBox, EditableBoxTypesAndFollowsItems) {
  TAppGuard app;
  auto form = ShownForm();
  Lines log;
  TComboBox* c = NewCombo(*form, csDropDown, log);
  c->SetFocus();
  Application().PostText(c, "Gre");
  Application().ProcessMessages();
  EXPECT_EQ(log, (Lines{"change G", "change Gr", "change Gre"}));
  EXPECT_EQ(c->ItemIndex(), -1);
  Application().PostText(c, "en");
  Application().ProcessMessages();
  EXPECT_EQ(c->ItemIndex(), 1);  // "Green" is the item "green"
  // The button opens the list; typing and caret keys still edit.
  log.clear();
  Click(c, TPoint{c->ButtonRect().Left + 5, 10});
  ASSERT_TRUE(c->DroppedDown());
  Key(c, VK_LEFT);
  Key(c, VK_BACK, {}, '\b');
  EXPECT_EQ(c->Text(), "Gren");
  EXPECT_TRUE(c->DroppedDown());
  // "Gren" is no item: the highlight is gone, and Down starts at the first.
  Key(c, VK_DOWN);
  Key(c, VK_DOWN);
  Key(c, VK_RETURN, {}, '\r');
  EXPECT_EQ(c->Text(), "green");
  EXPECT_EQ(c->SelLength(), 5);  // chosen text is selected whole
  EXPECT_EQ(log.back(), "change green");
  // Up and Down with the list closed choose; the text follows.
  Key(c, VK_DOWN);
  EXPECT_EQ(c->Text(), "blue");
  // SetItemIndex and Items by program run no event; SetText runs Change.
  log.clear();
  c->SetItemIndex(4);
  EXPECT_EQ(c->Text(), "black");
  c->Items().Insert(0, "white");
  EXPECT_EQ(c->ItemIndex(), 5);
  EXPECT_TRUE(log.empty());
  c->SetText("cyan");
  EXPECT_EQ(c->ItemIndex(), 4);
  EXPECT_EQ(log, Lines{"change cyan"});
  c->SetItemIndex(99);
  EXPECT_EQ(c->ItemIndex(), -1);
  EXPECT_EQ(c->Text(), "");
}

TEST(ComboBox, ListStyleFollowsItemChanges) {
  TAppGuard app;
  auto form = ShownForm();
  Lines log;
  TComboBox* c = NewCombo(*form, csDropDownList, log);
  c->SetItemIndex(2);
  c->Items().Delete(0);
  EXPECT_EQ(c->ItemIndex(), 1);
  EXPECT_EQ(c->Text(), "blue");
  c->Items().SetStrings(1, "navy");
  c->Items().Delete(1);
  EXPECT_EQ(c->ItemIndex(), -1);
  EXPECT_EQ(c->Text(), "");
  c->SetText("cyan");  // a list style chooses the item of that text
  EXPECT_EQ(c->ItemIndex(), 1);
  c->SetText("nothing");
  EXPECT_EQ(c->ItemIndex(), -1);
  c->SetSorted(true);
  EXPECT_EQ(c->Items().Strings(0), "black");
  c->Clear();
  EXPECT_EQ(c->Items().Count(), 0);
  c->SetDropDownCount(0);
  EXPECT_EQ(c->DropDownCount(), 1);
  c->SetDropDownCount(INT32_MAX);
  c->SetStyle(csOwnerDrawFixed);
  c->SetItemHeight(INT32_MAX);
  EXPECT_EQ(c->ItemHeight(), kMaxItemHeight);
  c->SetItemHeight(16);
  c->SetStyle(csDropDownList);
  EXPECT_TRUE(log.empty());
  // An empty list still drops down (one empty row) and closes.
  c->SetFocus();
  Key(c, VK_F4);
  EXPECT_TRUE(c->DroppedDown());
  Key(c, VK_RETURN, {}, '\r');
  EXPECT_FALSE(c->DroppedDown());
  EXPECT_EQ(c->ItemIndex(), -1);
}

TEST(ComboBox, OwnerDrawnItemsInTheListAndTheField) {
  TAppGuard app;
  auto form = ShownForm();
  Lines log;
  TComboBox* c = NewCombo(*form, csOwnerDrawFixed, log);
  c->SetItemHeight(20);
  const TColor colors[] = {clRed, clGreen, clBlue, clAqua, clBlack};
  std::vector<std::pair<int, bool>> calls;  // index, in the field
  c->OnDrawItem = [&](TWinControl* ctl, int32_t i, TRect r, TOwnerDrawState st) {
    calls.push_back({i, st.Contains(odComboBoxEdit)});
    TCanvas& cv = static_cast<TComboBox*>(ctl)->Canvas();
    cv.FillRect(r);
    if (i >= 0) {
      cv.Brush().SetColor(colors[i]);
      cv.FillRect(TRect(r.Left + 2, r.Top + 2, r.Left + 20, r.Bottom - 2));
    }
  };
  c->SetItemIndex(1);
  Application().ProcessMessages();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back(), (std::pair<int, bool>{1, true}));
  const TRect field = c->EditRect();
  EXPECT_EQ(c->Surface().GetPixel(field.Left + 5, field.Top + field.Height() / 2), clGreen);
  EXPECT_GE(c->Height(), 20 + 4);
  // The list's items are drawn through the same handler on the list's surface.
  calls.clear();
  c->SetDroppedDown(true);
  TCustomListBox* list = OpenList(*c);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->ItemHeight(), 20);
  Application().ProcessMessages();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), std::pair<int, bool>{0, false}), 1);
  EXPECT_EQ(std::count_if(calls.begin(), calls.end(), [](auto& k) { return !k.second; }), 5);
  for (int i = 0; i < 5; ++i) {
    const TRect r = list->ItemRect(i);
    EXPECT_EQ(list->Surface().GetPixel(r.Left + 5, r.Top + 10), colors[i]) << i;
  }
  // Drawing stays inside each item; the box's own surface is untouched meanwhile.
  EXPECT_EQ(c->Surface().GetPixel(field.Left + 5, field.Top + field.Height() / 2), clGreen);
}

// A drawer that covers the selection colours with its own still leaves the
// current item marked, in view when the list opens and as the keys move it.
TEST(ComboBox, OwnerDrawnListMarksItsCurrentItem) {
  TAppGuard app;
  auto form = ShownForm();
  Lines log;
  TComboBox* c = NewCombo(*form, csOwnerDrawFixed, log);
  c->Items().Clear();
  for (int i = 0; i < 30; ++i) c->Items().Add("item " + std::to_string(i));
  c->SetItemHeight(16);
  c->OnDrawItem = [c](TWinControl*, int32_t, TRect r, TOwnerDrawState) {
    c->Canvas().Brush().SetColor(clWhite);
    c->Canvas().FillRect(r);
  };
  // Pixels of an item's frame that are not white.
  auto marked = [](TCustomListBox& l, int i) {
    const TRect r = l.ItemRect(i);
    int n = 0;
    for (int x = r.Left; x < r.Right; ++x)
      for (int y : {r.Top, r.Bottom - 1}) n += l.Surface().GetPixel(x, y) != clWhite;
    return n;
  };
  c->SetItemIndex(20);
  c->SetFocus();
  Key(c, VK_F4);
  TCustomListBox* list = OpenList(*c);
  ASSERT_NE(list, nullptr);
  Application().ProcessMessages();
  EXPECT_EQ(list->ItemIndex(), 20);
  EXPECT_TRUE(list->ItemsArea().Contains(TPoint{list->ItemRect(20).Left, list->ItemRect(20).Bottom - 1}));
  EXPECT_GT(marked(*list, 20), 0);
  EXPECT_EQ(marked(*list, 19), 0);
  Key(c, VK_DOWN);
  Application().ProcessMessages();
  EXPECT_EQ(marked(*list, 20), 0);
  EXPECT_GT(marked(*list, 21), 0);
}

TEST(ComboBox, SimpleStyleShowsItsList) {
  TAppGuard app;
  auto form = ShownForm();
  Lines log;
  TComboBox* c = NewCombo(*form, csSimple, log);
  c->SetBounds(20, 20, 150, 140);
  EXPECT_EQ(c->Height(), 140);
  ASSERT_EQ(c->ControlCount(), 1);
  auto* list = dynamic_cast<TCustomListBox*>(c->Controls(0));
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->Top() + list->Height(), 140);
  EXPECT_TRUE(c->ButtonRect().IsEmpty());
  Click(list, At(*list, 3));
  EXPECT_TRUE(c->Focused());
  EXPECT_EQ(c->Text(), "cyan");
  EXPECT_EQ(log, (Lines{"click", "select", "change cyan"}));
  Key(c, VK_DOWN);
  EXPECT_EQ(c->Text(), "black");
  EXPECT_EQ(list->ItemIndex(), 4);
  Key(c, VK_F4);
  EXPECT_FALSE(c->DroppedDown());
  EXPECT_TRUE(list->Visible());
}

TEST(ComboBox, HandlersMayFreeTheBox) {
  TAppGuard app;
  struct Case {
    const char* Name;
    std::function<void(TComboBox*, std::function<void()>)> Wire;
    std::function<void(TComboBox*, TForm&)> Input;
  };
  auto choose = [](TComboBox* c, TForm&) {
    TAliveToken alive(c);
    Click(c, TPoint{10, 10});
    if (!alive) return;
    if (TCustomListBox* l = OpenList(*c)) Click(l, At(*l, 1));
  };
  const Case cases[] = {
      {"OnDropDown", [](TComboBox* c, std::function<void()> kill) { c->OnDropDown = [kill](TObject*) { kill(); }; },
       choose},
      {"OnCloseUp", [](TComboBox* c, std::function<void()> kill) { c->OnCloseUp = [kill](TObject*) { kill(); }; },
       choose},
      {"OnClick", [](TComboBox* c, std::function<void()> kill) { c->OnClick = [kill](TObject*) { kill(); }; }, choose},
      {"OnSelect", [](TComboBox* c, std::function<void()> kill) { c->OnSelect = [kill](TObject*) { kill(); }; },
       choose},
      {"OnChange of a choice", [](TComboBox* c, std::function<void()> kill) { c->OnChange = [kill](TObject*) { kill(); }; },
       choose},
      {"OnChange of a key", [](TComboBox* c, std::function<void()> kill) { c->OnChange = [kill](TObject*) { kill(); }; },
       [](TComboBox* c, TForm&) { Key(c, VK_DOWN); }},
      {"OnChange of typing", [](TComboBox* c, std::function<void()> kill) { c->OnChange = [kill](TObject*) { kill(); }; },
       [](TComboBox* c, TForm&) {
         c->SetStyle(csDropDown);
         Application().PostText(c, "xy");
       }},
      {"OnCloseUp of Enter", [](TComboBox* c, std::function<void()> kill) { c->OnCloseUp = [kill](TObject*) { kill(); }; },
       [](TComboBox* c, TForm&) {
         TAliveToken alive(c);
         for (uint16_t k : {VK_F4, VK_DOWN, VK_RETURN})
           if (alive) Key(c, k, {}, k == VK_RETURN ? '\r' : 0);
       }},
  };
  for (const Case& k : cases) {
    for (bool wholeForm : {false, true}) {
      auto form = ShownForm();
      Lines log;
      TComboBox* c = NewCombo(*form, csDropDownList, log);
      c->SetFocus();
      TAliveToken alive(c);
      std::function<void()> kill = wholeForm ? std::function<void()>([&form] { form.reset(); })
                                             : std::function<void()>([c] { delete c; });
      k.Wire(c, kill);
      TForm& f = *form;
      k.Input(c, f);
      Application().ProcessMessages();
      EXPECT_FALSE(alive) << k.Name << (wholeForm ? " (form)" : "");
    }
  }
}
