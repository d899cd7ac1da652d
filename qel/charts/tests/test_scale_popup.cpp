// The axis scale's context menu: a right click pops up its PopupMenu unless
// OnContextPopup handles it, and a right drag does not pan.
#include <gtest/gtest.h>

#include <memory>

#include "qel/charts/Qel_scale.h"
#include "qel/platform/Forms.h"
#include "qel/platform/Menus.h"
#include "qel/platform/tests/AppGuard.h"

using namespace qel;

TEST(ScaleMouse, RightClickPopsUpTheScalesMenu) {
  TAppGuard app;
  TForm form(nullptr);
  form.SetBounds(0, 0, 500, 200);
  auto* s = new TScale(&form);
  s->SetParent(&form);
  s->SetBounds(10, 10, 400, 80);
  s->SetRange(0, 100);
  s->SetMouseAction(maPan);
  TPopupMenu menu(nullptr);
  int clicks = 0;
  auto* item = new TMenuItem(nullptr);
  item->SetCaption("Reset range");
  item->OnClick = [&](TObject*) { ++clicks; };
  menu.Items().Add(item);
  s->SetPopupMenu(&menu);
  form.Show();
  Application().ProcessMessages();

  // The choice is queued first because the menu opens while ProcessMessages below is still
  // dispatching the mouse events.
  QueuePopupChoice("Reset range");
  Application().Post(TMessage::MouseDown(s, mbRight, {}, 150, 40));
  // With maPan set, these moves carry the pressed right button from x 150 to 200. The range must
  // still be 0..100 afterwards, and PopupPoint must be the release point (200, 40), not the press
  // point.
  Application().Post(TMessage::MouseMove(s, {ssRight}, 160, 40));
  Application().Post(TMessage::MouseMove(s, {ssRight}, 200, 40));
  Application().Post(TMessage::MouseUp(s, mbRight, {}, 200, 40));
  Application().ProcessMessages();
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(menu.PopupPoint(), s->ClientToScreen(TPoint{200, 40}));
  EXPECT_DOUBLE_EQ(s->RangeLow(), 0);
  EXPECT_DOUBLE_EQ(s->RangeHigh(), 100);

  bool asked = false;
  // The chained assignment records the call and reports it as handled, so PopupCount stays at the
  // 1 left by the first right click.
  s->OnContextPopup = [&](TObject*, TPoint, bool& handled) { asked = handled = true; };
  Application().PostClick(s, 100, 40, mbRight);
  Application().ProcessMessages();
  EXPECT_TRUE(asked);
  EXPECT_EQ(menu.PopupCount(), 1);
}
