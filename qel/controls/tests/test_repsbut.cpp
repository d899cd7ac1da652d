/*
 * Runs a speed button that repeats its click while held, on the application's simulated clock, so
 * the expected times are exact. The fixture puts the button on a form and records the tick of each
 * repetition and the number of ordinary clicks. The tests press, advance the clock and release,
 * then compare both records. They also cover interval limits, dragging off the button and errors
 * in handlers or timers.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "qel/controls/Qel_repsbut.h"
#include "qel/platform/Forms.h"
#include "qel/platform/tests/AppGuard.h"

using namespace qel;

namespace {

// The form owns the button, so B is a plain pointer. App is declared first and therefore destroyed
// last, after the form that needs it.
struct Fixture {
  TAppGuard App;
  std::unique_ptr<TForm> Form;
  TRepSpeedButton* B = nullptr;
  std::vector<uint64_t> Repeats;
  int Clicks = 0;

  Fixture() {
    Form = std::make_unique<TForm>(nullptr);
    Form->SetBounds(0, 0, 200, 100);
    B = new TRepSpeedButton(Form.get());
    B->SetParent(Form.get());
    B->SetBounds(10, 10, 40, 30);
    B->SetName("Step");
    B->SetOnRepeatClick([this](TObject*) { Repeats.push_back(Application().TickCount()); });
    B->OnClick = [this](TObject*) { ++Clicks; };
    Form->Show();
  }
  void Press() { Application().Dispatch(TMessage::MouseDown(B, mbLeft, {}, 20, 15)); }
  void Release(int x = 20, int y = 15) { Application().Dispatch(TMessage::MouseUp(B, mbLeft, {}, x, y)); }
};

}  // namespace

TEST(RepSpeedButton, RepeatsWhileHeld) {
  Fixture f;
  f.Press();
  Application().AdvanceClock(1000);
  f.Release();
  // The press is at tick 0: the first repetition comes after 500 and the next ones every 200. The
  // release still counts as one ordinary click.
  EXPECT_EQ(f.Repeats, (std::vector<uint64_t>{500, 700, 900}));
  EXPECT_EQ(f.Clicks, 1);
  Application().AdvanceClock(1000);
  EXPECT_EQ(f.Repeats.size(), 3u);
  // a short click: no repetition, the ordinary click
  f.Press();
  // One tick short of the start interval, so no repetition has begun.
  Application().AdvanceClock(499);
  f.Release();
  Application().AdvanceClock(1000);
  EXPECT_EQ(f.Repeats.size(), 3u);
  EXPECT_EQ(f.Clicks, 2);
  // the right button does not repeat
  Application().Dispatch(TMessage::MouseDown(f.B, mbRight, {}, 20, 15));
  Application().AdvanceClock(1000);
  Application().Dispatch(TMessage::MouseUp(f.B, mbRight, {}, 20, 15));
  EXPECT_EQ(f.Repeats.size(), 3u);
}

TEST(RepSpeedButton, IntervalsAndChangesWhileHeld) {
  Fixture f;
  // Anything below 10, negative values included, is raised to 10.
  struct Case { int32_t in, expect; } cases[] = {{0, 10}, {-5, 10}, {9, 10}, {10, 10}, {350, 350}};
  for (const Case& c : cases) {
    f.B->SetStartClickInterval(c.in);
    EXPECT_EQ(f.B->StartClickInterval(), c.expect);
    f.B->SetRepeatClickInterval(c.in);
    EXPECT_EQ(f.B->RepeatClickInterval(), c.expect);
  }
  f.B->SetStartClickInterval(100);
  f.B->SetRepeatClickInterval(50);
  Application().AdvanceClock(1000);  // not held: nothing runs
  EXPECT_TRUE(f.Repeats.empty());
  f.Press();
  Application().AdvanceClock(160);  // 1100, 1150
  f.B->SetRepeatClickInterval(30);  // the repeat phase at the new interval: 1190, 1220
  Application().AdvanceClock(70);
  f.Release();
  EXPECT_EQ(f.Repeats, (std::vector<uint64_t>{1100, 1150, 1190, 1220}));
}

TEST(RepSpeedButton, LeavingStopsAndCancels) {
  Fixture f;
  f.Press();
  Application().AdvanceClock(600);
  // dragged off the button: the pointer is now over the form
  Application().Dispatch(TMessage::MouseMove(f.B, {ssLeft}, 120, 60));
  // Only the repetition at 500 came before the pointer left; another 1000 ticks add none, and a
  // release outside the button is no click.
  Application().AdvanceClock(1000);
  f.Release(120, 60);
  EXPECT_EQ(f.Repeats, (std::vector<uint64_t>{500}));
  EXPECT_EQ(f.Clicks, 0);
}

TEST(RepSpeedButton, ErrorsAndFailingHandlers) {
  Fixture f;
  std::vector<std::string> errors;
  Application().OnException = [&](TObject*, const std::exception& e) { errors.push_back(e.what()); };
  int n = 0;
  f.B->SetOnRepeatClick([&](TObject*) {
    if (++n == 1) throw EQELError("first repeat fails");
  });
  f.Press();
  // Repetitions are due at 500, 700 and 900. The first one throws, and the other two must still
  // come.
  Application().AdvanceClock(900);
  f.Release();
  EXPECT_EQ(n, 3);  // the repetition went on
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], "first repeat fails");

  Application().SetTimerLimit(0);
  // The press is posted and not dispatched directly, so the error from starting the timer passes
  // through the message loop to OnException.
  Application().Post(TMessage::MouseDown(f.B, mbLeft, {}, 20, 15));
  Application().ProcessMessages();
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[1], "Component \"Step\": no timer available");
  f.Release();
}
