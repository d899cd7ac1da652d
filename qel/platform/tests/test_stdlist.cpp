// List boxes and the drop-down list: selection by keys, mouse and typed
// search, multi-selection, scrolling, item changes, owner drawing, huge
// lists, handlers that free the list, and the drop-down's opening, choosing
// and closing.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "qel/platform/StdCtrls.h"
#include "qel/platform/tests/AppGuard.h"
#include "qel/platform/tests/Probes.h"

using namespace qel;

namespace {

std::unique_ptr<TForm> ShownForm() {
  auto form = std::make_unique<TForm>(nullptr);
  form->SetBounds(0, 0, 300, 240);
  form->Show();
  return form;
}

TListBox* NewList(TForm& form, std::initializer_list<const char*> items, int height = 97) {
  auto* l = new TListBox(&form);
  l->SetParent(&form);
  l->SetBounds(10, 10, 120, height);
  for (const char* s : items) l->Items().Add(s);
  return l;
}

// The centre of an item, in the list's client coordinates.
TPoint At(TCustomListBox& l, int index) {
  const TRect r = l.ItemRect(index);
  return TPoint{r.Left + r.Width() / 2, r.Top + r.Height() / 2};
}

void Key(TWinControl* c, uint16_t key, TShiftState shift = {}, char ch = 0) {
  Application().PostKey(c, key, shift, ch);
  Application().ProcessMessages();
}

void Click(TControl* c, TPoint p, TShiftState shift = {}) {
  Application().PostClick(c, p.X, p.Y, mbLeft, shift);
  Application().ProcessMessages();
}

std::vector<int> SelectedItems(const TCustomListBox& l) {
  std::vector<int> v;
  for (int i = 0; i < l.Count(); ++i)
    if (l.Selected(i)) v.push_back(i);
  return v;
}

const TShiftState kShift{ssShift}, kCtrl{ssCtrl};

}  // namespace

TEST(ListBox, IndicesClampOrRaise) {
  TAppGuard app;
  auto form = ShownForm();
  TListBox* l = NewList(*form, {"a", "b", "c"});
  EXPECT_EQ(l->ItemIndex(), -1);
  for (int v : {-7, 3, 1 << 30}) {
    l->SetItemIndex(v);
    EXPECT_EQ(l->ItemIndex(), -1) << v;
  }
  l->SetItemIndex(2);
  EXPECT_TRUE(l->Selected(2));
  EXPECT_EQ(l->SelCount(), 1);
  EXPECT_THROW(l->Selected(3), EListError);
  EXPECT_THROW(l->SetSelected(-1, true), EListError);
  EXPECT_THROW(l->Items().Strings(5), EListError);
  l->SetTopIndex(1 << 30);
  EXPECT_EQ(l->TopIndex(), 0);  // everything fits
  l->SetItemHeight(-5);
  l->SetStyle(lbOwnerDrawFixed);
  EXPECT_EQ(l->ItemHeight(), 1);
  l->SetItemHeight(INT32_MAX);
  EXPECT_EQ(l->ItemHeight(), kMaxItemHeight);
  EXPECT_EQ(l->VisibleItems(), 1);
  Application().ProcessMessages();
  TBitmap pic;
  l->PaintTo(pic);
  EXPECT_EQ(l->ItemAtPos(TPoint{-3, 5}, true), -1);
}

TEST(ListBox, KeysAndTypedSearch) {
  TAppGuard app;
  auto form = ShownForm();
  TListBox* l = NewList(*form, {"apple", "banana", "Blueberry", "cherry", "bravo", "date", "elder", "fig", "grape"});
  int clicks = 0;
  l->OnClick = [&](TObject*) { ++clicks; };
  l->SetFocus();
  ASSERT_EQ(l->VisibleItems(), 5);
  struct Case {
    const char* Name;
    uint16_t Key;
    char Char;
    int Want;
    int Clicks;
  };
  const Case cases[] = {
      {"down from none", VK_DOWN, 0, 0, 1},  {"down", VK_DOWN, 0, 1, 1},         {"up", VK_UP, 0, 0, 1},
      {"up at the top", VK_UP, 0, 0, 0},     {"end", VK_END, 0, 8, 1},          {"down at the end", VK_DOWN, 0, 8, 0},
      {"home", VK_HOME, 0, 0, 1},            {"page down: a page less one", VK_NEXT, 0, 4, 1},   {"page up", VK_PRIOR, 0, 0, 1},
      {"b finds banana", 'B', 'b', 1, 1},    {"b again: the next b", 'B', 'b', 2, 1},
      {"and the next", 'B', 'B', 4, 1},      {"and round again", 'B', 'b', 1, 1},
  };
  for (const Case& k : cases) {
    clicks = 0;
    Key(l, k.Key, {}, k.Char);
    EXPECT_EQ(l->ItemIndex(), k.Want) << k.Name;
    EXPECT_EQ(clicks, k.Clicks) << k.Name;
  }
  // Characters typed within a second make one search; after a pause they start anew.
  Application().AdvanceClock(1500);
  Application().PostText(l, "ch");
  Application().ProcessMessages();
  EXPECT_EQ(l->ItemIndex(), 3);
  Application().PostText(l, "e");
  Application().ProcessMessages();
  EXPECT_EQ(l->ItemIndex(), 3);  // "che" still cherry
  Application().AdvanceClock(1500);
  Application().PostText(l, "e");
  Application().ProcessMessages();
  EXPECT_EQ(l->ItemIndex(), 6);
  Application().PostText(l, "zz");
  Application().ProcessMessages();
  EXPECT_EQ(l->ItemIndex(), 6);  // no item: nothing moves
}

TEST(ListBox, MultiSelection) {
  TAppGuard app;
  auto form = ShownForm();
  TListBox* l = NewList(*form, {"0", "1", "2", "3", "4", "5"}, 130);
  l->SetMultiSelect(true);
  l->SetFocus();
  int clicks = 0;
  l->OnClick = [&](TObject*) { ++clicks; };
  Click(l, At(*l, 1));
  EXPECT_EQ(SelectedItems(*l), (std::vector<int>{1}));
  Click(l, At(*l, 3), kShift);
  EXPECT_EQ(SelectedItems(*l), (std::vector<int>{1, 2, 3}));
  Click(l, At(*l, 5), kCtrl);
  EXPECT_EQ(SelectedItems(*l), (std::vector<int>{1, 2, 3, 5}));
  Click(l, At(*l, 2), kCtrl);
  EXPECT_EQ(SelectedItems(*l), (std::vector<int>{1, 3, 5}));
  EXPECT_EQ(l->SelCount(), 3);
  EXPECT_EQ(clicks, 4);
  Key(l, VK_UP, kShift);  // from the anchor 2 up to 1
  EXPECT_EQ(SelectedItems(*l), (std::vector<int>{1, 2}));
  Key(l, VK_DOWN, kCtrl);  // the focus moves alone
  EXPECT_EQ(l->ItemIndex(), 2);
  EXPECT_EQ(SelectedItems(*l), (std::vector<int>{1, 2}));
  Key(l, VK_DOWN, kCtrl);
  Key(l, VK_SPACE, kCtrl, ' ');
  EXPECT_EQ(SelectedItems(*l), (std::vector<int>{1, 2, 3}));
  Key(l, VK_DOWN);
  EXPECT_EQ(SelectedItems(*l), (std::vector<int>{4}));
  // A drag selects the range it passes over.
  Application().Post(TMessage::MouseDown(l, mbLeft, {}, At(*l, 0).X, At(*l, 0).Y));
  Application().Post(TMessage::MouseMove(l, {}, At(*l, 2).X, At(*l, 2).Y));
  Application().Post(TMessage::MouseUp(l, mbLeft, {}, At(*l, 2).X, At(*l, 2).Y));
  Application().ProcessMessages();
  EXPECT_EQ(SelectedItems(*l), (std::vector<int>{0, 1, 2}));
  // Without ExtendedSelect a press toggles.
  l->SetExtendedSelect(false);
  Click(l, At(*l, 4));
  Click(l, At(*l, 0));
  EXPECT_EQ(SelectedItems(*l), (std::vector<int>{1, 2, 4}));
  l->SelectAll();
  EXPECT_EQ(l->SelCount(), 6);
  l->ClearSelection();
  EXPECT_EQ(l->SelCount(), 0);
}

TEST(ListBox, SelectionFollowsItemChanges) {
  TAppGuard app;
  auto form = ShownForm();
  TListBox* l = NewList(*form, {"b", "d", "f"});
  l->SetItemIndex(1);
  l->Items().Insert(0, "a");
  EXPECT_EQ(l->ItemIndex(), 2);
  l->Items().Delete(3);
  EXPECT_EQ(l->ItemIndex(), 2);
  l->Items().Exchange(2, 0);
  EXPECT_EQ(l->ItemIndex(), 0);
  l->Items().Delete(0);
  EXPECT_EQ(l->ItemIndex(), -1);
  l->SetMultiSelect(true);
  l->SetSelected(1, true);
  l->Items().Insert(0, "x");
  EXPECT_EQ(SelectedItems(*l), (std::vector<int>{2}));
  l->SetSorted(true);
  EXPECT_EQ(l->SelCount(), 0);  // sorting starts afresh
  EXPECT_EQ(l->Items().Strings(0), "a");
  l->Clear();
  EXPECT_EQ(l->Count(), 0);
  EXPECT_EQ(l->ItemIndex(), -1);
}

TEST(ListBox, ScrollBarWheelAndMouse) {
  TAppGuard app;
  auto form = ShownForm();
  TListBox* l = NewList(*form, {});
  for (int i = 0; i < 50; ++i) l->Items().Add("item " + std::to_string(i));
  const int vis = l->VisibleItems();
  EXPECT_EQ(l->ItemsArea().Right, l->Width() - 1 - look::ScrollBarSize);
  Application().Post(TMessage::MouseWheel(l, {}, -WHEEL_DELTA, 20, 20));
  Application().ProcessMessages();
  EXPECT_EQ(l->TopIndex(), 3);
  Application().Post(TMessage::MouseWheel(l, {}, 2 * WHEEL_DELTA, 20, 20));
  Application().ProcessMessages();
  EXPECT_EQ(l->TopIndex(), 0);
  // The bar's lower arrow scrolls one item, and repeats while held.
  const TPoint arrow{l->Width() - 5, l->Height() - 5};
  Click(l, arrow);
  EXPECT_EQ(l->TopIndex(), 1);
  Application().Post(TMessage::MouseDown(l, mbLeft, {}, arrow.X, arrow.Y));
  Application().ProcessMessages();
  Application().AdvanceClock(look::RepeatDelay + 2 * look::RepeatInterval);
  Application().Post(TMessage::MouseUp(l, mbLeft, {}, arrow.X, arrow.Y));
  Application().ProcessMessages();
  EXPECT_EQ(l->TopIndex(), 5);
  // A press selects the item under it; End scrolls to the last page.
  Click(l, At(*l, 7));
  EXPECT_EQ(l->ItemIndex(), 7);
  EXPECT_EQ(l->ItemAtPos(At(*l, 7), true), 7);
  Key(l, VK_END);
  EXPECT_EQ(l->TopIndex(), 50 - vis);
  EXPECT_FALSE(l->ItemRect(49).IsEmpty());
  // A double click fires OnDblClick.
  int dbl = 0;
  l->OnDblClick = [&](TObject*) { ++dbl; };
  Application().PostDoubleClick(l, At(*l, 45).X, At(*l, 45).Y);
  Application().ProcessMessages();
  EXPECT_EQ(dbl, 1);
  EXPECT_EQ(l->ItemIndex(), 45);
}

TEST(ListBox, OwnerDrawAndHugeLists) {
  TAppGuard app;
  auto form = ShownForm();
  TListBox* l = NewList(*form, {});
  constexpr int n = 200000;
  std::string text;
  for (int i = 0; i < n; ++i) text += std::to_string(i) + "\n";
  l->Items().SetText(text);
  l->SetStyle(lbOwnerDrawFixed);
  l->SetItemHeight(20);
  l->SetFocus();
  std::vector<int> drawn;
  std::vector<TOwnerDrawState> states;
  l->OnDrawItem = [&](TWinControl* c, int32_t i, TRect r, TOwnerDrawState st) {
    drawn.push_back(i);
    states.push_back(st);
    TCanvas& cv = static_cast<TListBox*>(c)->Canvas();
    cv.FillRect(r);
    // drawing beyond the item is cut off
    cv.Brush().SetColor(clRed);
    cv.FillRect(TRect(r.Left, r.Top - 40, r.Right, r.Top));
  };
  Key(l, VK_END);
  Application().ProcessMessages();
  EXPECT_EQ(l->ItemIndex(), n - 1);
  ASSERT_FALSE(drawn.empty());
  EXPECT_LE(drawn.size(), 6u);  // only what shows: four and a half items
  EXPECT_EQ(drawn.back(), n - 1);
  EXPECT_TRUE(states.back().Contains(odSelected));
  EXPECT_TRUE(states.back().Contains(odFocused));
  EXPECT_FALSE(states.front().Contains(odSelected));
  // the red above each item is painted over by the item before it, or cut at the area
  const TRect area = l->ItemsArea();
  EXPECT_NE(l->Surface().GetPixel(area.Left + 5, area.Top - 1), clRed);
  l->SetTopIndex(INT32_MAX);
  EXPECT_EQ(l->TopIndex(), n - l->VisibleItems());
}

TEST(ListBox, HandlersMayFreeTheList) {
  TAppGuard app;
  struct Case {
    const char* Name;
    std::function<void(TListBox*)> Input;
  };
  const Case cases[] = {
      {"a key", [](TListBox* l) { Application().PostKey(l, VK_DOWN); }},
      {"a search", [](TListBox* l) { Application().PostText(l, "bb"); }},
      {"a press", [](TListBox* l) { Application().PostClick(l, At(*l, 1).X, At(*l, 1).Y); }},
  };
  for (const Case& k : cases) {
    auto form = ShownForm();
    TListBox* l = NewList(*form, {"a", "b", "bb"});
    l->SetFocus();
    TAliveToken alive(l);
    l->OnClick = [l](TObject*) { delete l; };
    k.Input(l);
    Application().ProcessMessages();
    EXPECT_FALSE(alive) << k.Name;
  }
}

// ---- the drop-down list ---------------------------------------------------------------------

TEST(PopupListBox, OpensChoosesAndCloses) {
  TAppGuard app;
  auto form = ShownForm();
  auto* owner = new probes::TProbe(form.get(), form.get(), "Owner", Rect(20, 20, 140, 43));
  auto* under = new probes::TProbe(form.get(), form.get(), "Under", Rect(200, 150, 280, 200));
  int underPresses = 0;
  under->OnMouseDown = [&](TObject*, TMouseButton, TShiftState, int32_t, int32_t) { ++underPresses; };
  auto& list = *new TPopupListBox(owner);
  for (const char* s : {"red", "green", "blue", "black"}) list.Items().Add(s);
  std::vector<int> closes;
  list.OnCloseUp = [&](TPopupListBox* l, bool ok) { closes.push_back(ok ? l->ItemIndex() : -2); };

  // Below the owner, as wide as asked, as many rows as there are items.
  list.SetItemIndex(1);
  list.Popup(owner, owner->ClientRect(), 120, 8);
  EXPECT_TRUE(list.IsOpen());
  EXPECT_TRUE(list.Visible());
  EXPECT_EQ(list.PopupOwner(), owner);
  // screen places: the form stands at (0, 0)
  EXPECT_EQ(list.BoundsRect(), Rect(20, 43, 140, 43 + 4 * list.ItemHeight() + 2));
  EXPECT_EQ(list.ForControl(), owner);
  // The form's picture shows it, the highlighted item in the selection colour.
  TBitmap pic;
  form->PaintTo(pic);
  const TRect r1 = list.ItemRect(1);
  EXPECT_EQ(pic.GetPixel(20 + r1.Right - 3, 43 + r1.Top + 1), ColorToRGB(look::Selection));
  // Keys from the owner move the highlight; Enter accepts.
  EXPECT_TRUE(list.HandleKey(VK_DOWN, {}));
  EXPECT_TRUE(list.HandleKey(VK_DOWN, {}));
  EXPECT_FALSE(list.HandleKey(VK_TAB, {}));
  EXPECT_TRUE(list.HandleKey(VK_RETURN, {}));
  EXPECT_FALSE(list.IsOpen());
  EXPECT_FALSE(list.Visible());
  EXPECT_EQ(closes, (std::vector<int>{3}));
  EXPECT_FALSE(list.HandleKey(VK_DOWN, {}));  // closed: no keys

  // The pointer highlights; a click on an item accepts it.
  list.Popup(owner, owner->ClientRect(), 120, 8);
  Application().Post(TMessage::MouseMove(&list, {}, At(list, 2).X, At(list, 2).Y));
  Application().ProcessMessages();
  EXPECT_EQ(list.ItemIndex(), 2);
  Click(&list, At(list, 0));
  EXPECT_EQ(closes.back(), 0);
  EXPECT_FALSE(owner->Focused());  // the list never takes the focus

  // A press outside closes it without a choice and goes on; one on the owner
  // leaves it to the owner.
  list.Popup(owner, owner->ClientRect(), 120, 8);
  Click(owner, TPoint{10, 10});
  EXPECT_TRUE(list.IsOpen());
  Click(under, TPoint{10, 10});
  EXPECT_EQ(closes.back(), -2);
  EXPECT_EQ(underPresses, 1);
  // Escape cancels; a typed character searches.
  list.Popup(owner, owner->ClientRect(), 120, 8);
  EXPECT_TRUE(list.HandleChar('b'));
  EXPECT_EQ(list.ItemIndex(), 2);
  EXPECT_TRUE(list.HandleKey(VK_ESCAPE, {}));
  EXPECT_EQ(closes.back(), -2);

  // Without room below it opens above, cut to whole rows.
  owner->SetBounds(20, 200, 120, 23);
  for (int i = 0; i < 30; ++i) list.Items().Add("more");
  list.Popup(owner, owner->ClientRect(), 120, 20);
  EXPECT_EQ(list.Top() + list.Height(), 200);
  EXPECT_GE(list.Top(), 0);
  EXPECT_EQ((list.Height() - 2) % list.ItemHeight(), 0);
  // The owner's held press drags into the list and lets go on an item.
  const TPoint p = list.ClientToScreen(At(list, 1));
  list.Track(p, false);
  EXPECT_EQ(list.ItemIndex(), list.TopIndex() + 1);
  list.Track(p, true);
  EXPECT_FALSE(list.IsOpen());
  // Deleting the form while the list is open deletes the list with its owner.
  list.Popup(owner, owner->ClientRect(), 120, 8);
  TAliveToken alive(&list);
  form.reset();
  EXPECT_FALSE(alive);
}
