// The scroll bar control: ranges, keys, mouse steps with auto-repeat on the
// virtual clock, the thumb, OnScroll changing the position, and handlers
// that free the bar.
#include <gtest/gtest.h>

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
  form->SetBounds(0, 0, 300, 200);
  form->Show();
  return form;
}

// A horizontal bar 217 pixels long: arrows of 17, a track of 183.
TScrollBar* NewBar(TForm& form, Lines& log) {
  auto* b = new TScrollBar(&form);
  b->SetParent(&form);
  b->SetBounds(10, 10, 217, 17);
  // Both handlers write to one log, so the tests can check how OnScroll and OnChange interleave.
  // Scroll codes are logged as numbers: 1 is a line step forward, 4 the final position, 5 tracking
  // and 8 the end of the sequence.
  b->OnChange = [&log](TObject* s) { log.push_back("change " + std::to_string(static_cast<TScrollBar*>(s)->Position())); };
  b->OnScroll = [&log](TObject*, TScrollCode c, int32_t& p) {
    log.push_back("scroll " + std::to_string(int(c)) + " " + std::to_string(p));
  };
  return b;
}

}  // namespace

TEST(ScrollBar, RangesClampAndChangeFollowsThePosition) {
  TAppGuard app;
  auto form = ShownForm();
  Lines log;
  TScrollBar* b = NewBar(*form, log);
  EXPECT_EQ(b->Kind(), sbHorizontal);
  EXPECT_EQ(b->Min(), 0);
  EXPECT_EQ(b->Max(), 100);
  struct Case {
    int Pos, Min, Max, Page;
    int WantPos, WantMax;
  };
  // The highest position is Max - Page + 1 when a page is set: 100 - 10 + 1 = 91 for the fourth
  // case. A Max below Min is raised to Min, and a page larger than the range leaves only Min.
  const Case cases[] = {
      {50, 0, 100, 0, 50, 100},  {150, 0, 100, 0, 100, 100}, {-5, 0, 100, 0, 0, 100},
      {95, 0, 100, 10, 91, 100}, {5, 10, 3, 0, 10, 10},      {INT32_MAX, INT32_MIN, INT32_MAX, 0, INT32_MAX, INT32_MAX},
      {0, -1000000, 1000000, 1 << 30, -1000000, 1000000},
  };
  for (const Case& k : cases) {
    // The page of the previous case is cleared first, or it would limit the position passed to
    // SetParams. The new page is set last, so it has to pull the position back itself.
    b->SetPageSize(0);
    b->SetParams(k.Pos, k.Min, k.Max);
    b->SetPageSize(k.Page);
    EXPECT_EQ(b->Position(), k.WantPos) << k.Pos;
    EXPECT_EQ(b->Max(), k.WantMax) << k.Pos;
  }
  log.clear();
  // The position comes from -1000000, so this logs "change 0". Clearing the page and setting 30 a
  // second time move nothing and log nothing, while SetMax(20) pulls the position from 30 to 20.
  b->SetParams(0, 0, 100);
  b->SetPageSize(0);
  b->SetPosition(30);
  b->SetPosition(30);
  b->SetMax(20);
  EXPECT_EQ(log, (Lines{"change 0", "change 30", "change 20"}));  // programs never get OnScroll
  b->SetSmallChange(-4);
  EXPECT_EQ(b->SmallChange(), 1);
  // Changing the direction swaps width and height.
  b->SetKind(sbVertical);
  EXPECT_EQ(b->Width(), 17);
  EXPECT_EQ(b->Height(), 217);
}

TEST(ScrollBar, KeysStep) {
  TAppGuard app;
  auto form = ShownForm();
  Lines log;
  TScrollBar* b = NewBar(*form, log);
  b->SetParams(50, 0, 100);
  b->SetSmallChange(2);
  b->SetLargeChange(10);
  b->SetFocus();
  struct Case {
    uint16_t Key;
    int Want;
  };
  // The cases share one bar, and each starts where the one before ended: arrows move by 2, pages
  // by 10, and a step at the end stays at 100.
  const Case cases[] = {{VK_RIGHT, 52}, {VK_DOWN, 54}, {VK_LEFT, 52}, {VK_UP, 50}, {VK_NEXT, 60},
                        {VK_PRIOR, 50}, {VK_END, 100}, {VK_RIGHT, 100}, {VK_HOME, 0}, {VK_TAB, 0}};
  for (const Case& k : cases) {
    Application().PostKey(b, k.Key);
    Application().ProcessMessages();
    EXPECT_EQ(b->Position(), k.Want) << k.Key;
  }
  log.clear();
  // The last case pressed Tab, which may have taken the focus away.
  b->SetFocus();
  Application().PostKey(b, VK_RIGHT);
  Application().ProcessMessages();
  // OnScroll comes first, while the step can still be altered, then OnChange for the new position,
  // and last the end of the sequence.
  EXPECT_EQ(log, (Lines{"scroll 1 2", "change 2", "scroll 8 2"}));
}

TEST(ScrollBar, MouseStepsRepeatAndDrag) {
  TAppGuard app;
  auto form = ShownForm();
  Lines log;
  TScrollBar* b = NewBar(*form, log);
  b->SetParams(0, 0, 100);
  b->SetLargeChange(10);
  // A click on the right arrow: one line step, then the end of the sequence.
  Application().PostClick(b, 210, 8);
  Application().ProcessMessages();
  EXPECT_EQ(b->Position(), 1);
  EXPECT_EQ(log, (Lines{"scroll 1 1", "change 1", "scroll 8 1"}));
  EXPECT_TRUE(b->Focused());
  // Held, it repeats after the delay, then every interval, until released.
  Application().Post(TMessage::MouseDown(b, mbLeft, {}, 210, 8));
  Application().ProcessMessages();
  EXPECT_EQ(b->Position(), 2);
  // The press itself steps at once. One millisecond short of the delay nothing more happens; the
  // next one brings the first repeat, and three intervals add three steps, from 3 to 6.
  Application().AdvanceClock(look::RepeatDelay - 1);
  EXPECT_EQ(b->Position(), 2);
  Application().AdvanceClock(1);
  EXPECT_EQ(b->Position(), 3);
  Application().AdvanceClock(3 * look::RepeatInterval);
  EXPECT_EQ(b->Position(), 6);
  Application().Post(TMessage::MouseUp(b, mbLeft, {}, 210, 8));
  Application().ProcessMessages();
  // Time passing after the release must bring no further step.
  Application().AdvanceClock(1000);
  EXPECT_EQ(b->Position(), 6);
  // The track pages towards the pointer.
  Application().PostClick(b, 150, 8);
  Application().ProcessMessages();
  EXPECT_EQ(b->Position(), 16);
  // The thumb follows a drag: scTrack on the way, scPosition where it stops.
  b->SetPosition(0);
  log.clear();
  // The press is 5 pixels inside the thumb. The thumb moves by the pointer's travel, so 83 of 166
  // free pixels give 50 of 100.
  Application().Post(TMessage::MouseDown(b, mbLeft, {}, 17 + 5, 8));
  Application().Post(TMessage::MouseMove(b, {}, 17 + 5 + 83, 8));
  Application().Post(TMessage::MouseUp(b, mbLeft, {}, 17 + 5 + 83, 8));
  Application().ProcessMessages();
  EXPECT_EQ(b->Position(), 50);  // half of the free track (183 - 17) is 83
  EXPECT_EQ(log, (Lines{"scroll 5 50", "change 50", "scroll 4 50", "scroll 8 50"}));
  // A disabled bar takes no steps.
  b->SetEnabled(false);
  Application().PostClick(b, 210, 8);
  Application().ProcessMessages();
  EXPECT_EQ(b->Position(), 50);
}

TEST(ScrollBar, OnScrollMayChangeThePosition) {
  TAppGuard app;
  auto form = ShownForm();
  Lines log;
  TScrollBar* b = NewBar(*form, log);
  b->SetFocus();
  b->OnScroll = [](TObject*, TScrollCode, int32_t& p) { p = (p + 9) / 10 * 10; };
  // The step proposes 1, which the handler rounds up: (1 + 9) / 10 * 10 = 10.
  Application().PostKey(b, VK_RIGHT);
  Application().ProcessMessages();
  EXPECT_EQ(b->Position(), 10);
  b->OnScroll = [](TObject*, TScrollCode, int32_t& p) { p = 1000; };
  Application().PostKey(b, VK_RIGHT);
  Application().ProcessMessages();
  EXPECT_EQ(b->Position(), 100);  // clamped
}

TEST(ScrollBar, PaintsTheThumbWhereThePositionIs) {
  TAppGuard app;
  auto form = ShownForm();
  Lines log;
  TScrollBar* b = NewBar(*form, log);
  for (int pos : {0, 50, 100}) {
    b->SetPosition(pos);
    Application().ProcessMessages();
    // The thumb is 17 long, which leaves 166 pixels of travel: it starts at 17, 100 and 183 for
    // the three positions.
    const int left = 17 + pos * (183 - 17) / 100;
    EXPECT_EQ(b->Surface().GetPixel(left + 8, 8), ColorToRGB(look::ScrollThumb)) << pos;
    // The track is sampled just left of the thumb. At position 0 there is no track there, so the
    // sample is 25 to the right, at 42, past the thumb's end at 34.
    EXPECT_EQ(b->Surface().GetPixel(left > 40 ? left - 4 : left + 25, 8), ColorToRGB(look::ScrollTrack)) << pos;
  }
}

TEST(ScrollBar, HandlersMayFreeTheBar) {
  TAppGuard app;
  struct Case {
    const char* Name;
    bool InScroll;
    std::function<void(TScrollBar*)> Input;
  };
  const Case cases[] = {
      {"OnChange of a key", false, [](TScrollBar* b) { Application().PostKey(b, VK_RIGHT); }},
      {"OnScroll of a key", true, [](TScrollBar* b) { Application().PostKey(b, VK_END); }},
      {"OnChange of a click", false, [](TScrollBar* b) { Application().PostClick(b, 210, 8); }},
      {"OnScroll of a thumb drag", true,
       [](TScrollBar* b) {
         // The drag frees the bar at the move, so the release is still queued for a bar that is
         // gone.
         Application().Post(TMessage::MouseDown(b, mbLeft, {}, 22, 8));
         Application().Post(TMessage::MouseMove(b, {}, 60, 8));
         Application().Post(TMessage::MouseUp(b, mbLeft, {}, 60, 8));
       }},
      {"OnChange of a repeat", false,
       [](TScrollBar* b) {
         // The press makes a step of its own, so the handler is taken off until that is done. The
         // deleting one is then set, and the clock moves just far enough for the first repeat to
         // call it.
         b->OnChange = nullptr;
         Application().Post(TMessage::MouseDown(b, mbLeft, {}, 210, 8));
         Application().ProcessMessages();
         b->OnChange = [b](TObject*) { delete b; };
         Application().AdvanceClock(look::RepeatDelay);
       }},
  };
  for (const Case& k : cases) {
    auto form = ShownForm();
    Lines log;
    TScrollBar* b = NewBar(*form, log);
    b->SetFocus();
    TAliveToken alive(b);
    if (k.InScroll)
      b->OnScroll = [b](TObject*, TScrollCode, int32_t&) { delete b; };
    else
      b->OnChange = [b](TObject*) { delete b; };
    k.Input(b);
    Application().ProcessMessages();
    // A repeat timer that outlived the bar would fire here.
    Application().AdvanceClock(1000);
    EXPECT_FALSE(alive) << k.Name;
  }
}
