// Hints on the virtual clock: the pause, the hide pause, moving away, keys and
// presses, short and long texts, ParentShowHint, and texts of any length and
// bytes cut to the screen.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "qel/platform/Forms.h"
#include "qel/platform/detail/Layout.h"
#include "qel/platform/tests/AppGuard.h"
#include "qel/platform/tests/Probes.h"

using namespace qel;
using probes::TProbe;

namespace {

// A shown form at (100, 100) with: A (own hint, ShowHint on), B (hint "B",
// ShowHint from the form), C (no hint), and the application's OnHint
// recorded.
struct THintFixture {
  TAppGuard App;
  TForm Form{nullptr};
  TProbe* A;
  TProbe* B;
  TProbe* C;
  std::vector<std::string> Hints;

  THintFixture() {
    Application().CancelHint();
    Form.SetBounds(100, 100, 400, 300);
    A = new TProbe(&Form, &Form, "A", Rect(20, 20, 120, 70), clSilver);
    B = new TProbe(&Form, &Form, "B", Rect(200, 20, 300, 70), clSilver);
    C = new TProbe(&Form, &Form, "C", Rect(20, 150, 120, 200), clSilver);
    A->SetHint("Short A|The long hint of A");
    A->SetShowHint(true);
    B->SetHint("B");
    Form.SetShowHint(true);
    Form.Show();
    Application().OnHint = [this](TObject* s) {
      EXPECT_EQ(s, &Application());
      Hints.push_back(Application().Hint());
    };
  }
  ~THintFixture() {
    Application().OnHint = nullptr;
    Application().CancelHint();
    Application().SetHint("");
  }
  void Move(TControl* C, int32_t X = 10, int32_t Y = 10) {
    Application().Post(TMessage::MouseMove(C, {}, X, Y));
    Application().ProcessMessages();
  }
  void Wait(uint64_t Ms) { Application().AdvanceClock(Ms); }
  // The hint showing ("" for none).
  static std::string Showing() {
    THintWindow* w = detail::AppHintWindow();
    return w && w->Visible() ? w->Caption() : std::string();
  }
};

}  // namespace

TEST(Hints, ShortAndLongTextsOfAHint) {
  struct Case {
    const char *Hint, *Short, *Long;
  } cases[] = {{"a|b", "a", "b"}, {"abc", "abc", "abc"}, {"|x", "", "x"}, {"a|", "a", ""},
               {"a|b|c", "a", "b|c"}, {"", "", ""}, {"\xC3\xA4|\xC3\xB6", "\xC3\xA4", "\xC3\xB6"}};
  for (const Case& c : cases) {
    EXPECT_EQ(GetShortHint(c.Hint), c.Short) << c.Hint;
    EXPECT_EQ(GetLongHint(c.Hint), c.Long) << c.Hint;
  }
}

TEST(Hints, ShowAfterThePauseAndHideAfterTheHidePause) {
  THintFixture f;
  EXPECT_EQ(Application().HintPause(), 500);
  EXPECT_EQ(Application().HintShortPause(), 50);
  EXPECT_EQ(Application().HintHidePause(), 2500);
  EXPECT_EQ(Application().HintColor(), clInfoBk);
  f.Move(f.A);
  EXPECT_EQ(f.Hints, std::vector<std::string>{"The long hint of A"});
  f.Wait(499);
  EXPECT_EQ(f.Showing(), "");
  f.Move(f.A, 12, 14);  // resting inside the control does not restart the pause
  f.Wait(1);
  EXPECT_EQ(f.Showing(), "Short A");
  // 20 pixels below the pointer at its last position, at (100+20+12, 100+20+14).
  THintWindow* w = detail::AppHintWindow();
  EXPECT_EQ(w->Left(), 132);
  EXPECT_EQ(w->Top(), 154);
  EXPECT_EQ(w->PopupOwner(), f.A);
  // Part of the form's picture: a frame, the hint colour, the text.
  TBitmap b;
  f.Form.PaintTo(b);
  EXPECT_EQ(b.GetPixel(32, 54), ColorToRGB(clWindowFrame));
  EXPECT_EQ(b.GetPixel(33, 55), ColorToRGB(clInfoBk));
  int ink = 0;
  for (int y = 55; y < 54 + w->Height() - 1; ++y)
    for (int x = 33; x < 32 + w->Width() - 1; ++x) ink += b.GetPixel(x, y) != ColorToRGB(clInfoBk);
  EXPECT_GT(ink, 20);

  f.Wait(2499);
  EXPECT_EQ(f.Showing(), "Short A");
  f.Wait(1);
  EXPECT_EQ(f.Showing(), "");
  // Over the same control it stays away until the pointer moved on and back.
  f.Move(f.A, 30, 30);
  f.Wait(5000);
  EXPECT_EQ(f.Showing(), "");
  f.Move(f.C);
  f.Move(f.A);
  f.Wait(500);
  EXPECT_EQ(f.Showing(), "Short A");
}

TEST(Hints, MovingAwayKeysAndPressesHideIt) {
  THintFixture f;
  f.Move(f.A);
  f.Wait(500);
  ASSERT_EQ(f.Showing(), "Short A");
  // To B: hidden at once; B's own hint (ShowHint from the form) follows after
  // the short pause while hints are showing.
  f.Move(f.B);
  EXPECT_EQ(f.Showing(), "");
  f.Wait(49);
  EXPECT_EQ(f.Showing(), "");
  f.Wait(1);
  EXPECT_EQ(f.Showing(), "B");
  // Over C (no hint): gone, and the next hint waits the whole pause again.
  f.Move(f.C);
  EXPECT_EQ(f.Showing(), "");
  f.Move(f.A);
  f.Wait(499);
  EXPECT_EQ(f.Showing(), "");
  f.Wait(1);
  EXPECT_EQ(f.Showing(), "Short A");
  EXPECT_EQ(f.Hints, (std::vector<std::string>{"The long hint of A", "B", "", "The long hint of A"}));

  // A key: hidden; a later move over the same control waits the pause again.
  Application().PostKey(nullptr, 'X');
  Application().ProcessMessages();
  EXPECT_EQ(f.Showing(), "");
  f.Wait(3000);
  EXPECT_EQ(f.Showing(), "");
  f.Move(f.A, 11, 11);
  f.Wait(500);
  EXPECT_EQ(f.Showing(), "Short A");
  // A press, and the wheel.
  Application().PostClick(f.A, 11, 11);
  Application().ProcessMessages();
  EXPECT_EQ(f.Showing(), "");
  f.Move(f.A, 12, 12);
  f.Wait(500);
  ASSERT_EQ(f.Showing(), "Short A");
  Application().Post(TMessage::MouseWheel(f.A, {}, WHEEL_DELTA, 12, 12));
  Application().ProcessMessages();
  EXPECT_EQ(f.Showing(), "");
  // A press that a handler answers with a modal form: no hint while it is up.
  f.Move(f.A, 13, 13);
  f.Wait(100);
  TForm dialog(nullptr);
  f.A->OnClick = [&](TObject*) { dialog.ShowModal(); };
  Application().QueueModalScript([&](TCustomForm&) {
    Application().AdvanceClock(1000);
    EXPECT_EQ(f.Showing(), "");
  });
  Application().PostClick(f.A, 13, 13);
  Application().ProcessMessages();
  EXPECT_EQ(f.Showing(), "");
}

TEST(Hints, ParentShowHintAndTheParentsText) {
  THintFixture f;
  auto* panel = new TProbe(&f.Form, &f.Form, "Panel", Rect(150, 120, 350, 280));
  panel->SetHint("Panel|All about the panel");
  auto* inner = new TProbe(&f.Form, panel, "Inner", Rect(10, 10, 60, 60));  // no text: the panel's
  EXPECT_TRUE(inner->ParentShowHint());
  EXPECT_TRUE(inner->ShowHint());
  f.Move(inner);
  EXPECT_EQ(f.Hints.back(), "All about the panel");
  f.Wait(500);
  EXPECT_EQ(f.Showing(), "Panel");
  // Its own ShowHint off: none; back to the parent's: again.
  inner->SetShowHint(false);
  EXPECT_FALSE(inner->ParentShowHint());
  f.Move(f.C);
  f.Move(inner);
  f.Wait(1000);
  EXPECT_EQ(f.Showing(), "");
  inner->SetParentShowHint(true);
  f.Move(f.C);
  f.Move(inner);
  f.Wait(500);
  EXPECT_EQ(f.Showing(), "Panel");
  // The form's ShowHint off reaches the children that take it.
  f.Form.SetShowHint(false);
  EXPECT_FALSE(inner->ShowHint());
  EXPECT_TRUE(f.A->ShowHint());
  f.Move(f.C);
  f.Move(inner);
  f.Wait(1000);
  EXPECT_EQ(f.Showing(), "");
  // The application's switch: OnHint goes on, no window.
  Application().SetShowHint(false);
  f.Move(f.A);
  f.Wait(1000);
  EXPECT_EQ(f.Showing(), "");
  EXPECT_EQ(f.Hints.back(), "The long hint of A");
  Application().SetShowHint(true);
  // Only a long hint: OnHint, no window.
  f.A->SetHint("|only long");
  f.Move(f.C);
  f.Move(f.A);
  f.Wait(1000);
  EXPECT_EQ(f.Showing(), "");
  EXPECT_EQ(f.Hints.back(), "only long");
}

TEST(Hints, AnyTextIsCutToTheScreenAndTheWindowStaysOnIt) {
  THintFixture f;
  // A megabyte of every byte value, line ends included.
  std::string text;
  while (text.size() < (1u << 20))
    for (int b = 0; b < 256; ++b) text += static_cast<char>(b);
  f.A->SetHint(text.substr(1));  // no '|' at the front
  f.Move(f.A);
  f.Wait(500);
  THintWindow* w = detail::AppHintWindow();
  ASSERT_TRUE(w->Visible());
  EXPECT_GE(w->Left(), 0);
  EXPECT_GE(w->Top(), 0);
  EXPECT_LE(w->Left() + w->Width(), 1920);
  EXPECT_LE(w->Top() + w->Height(), 1080);
  TBitmap b;
  f.Form.PaintTo(b);
  w->PaintTo(b);
  EXPECT_LE(w->Width(), 1920);

  // Near the screen's bottom-right corner: moved left, and above the pointer.
  f.A->SetHint("A hint of some length near the corner");
  f.Form.SetBounds(1700, 1000, 200, 80);
  f.Move(f.C);
  f.Move(f.A, 50, 40);  // the pointer at (1770, 1060)
  f.Wait(500);
  ASSERT_EQ(f.Showing(), "A hint of some length near the corner");
  EXPECT_EQ(w->Left() + w->Width(), 1920);
  EXPECT_EQ(w->Top() + w->Height(), 1060);

  // A window of one's own, asked for a width below the smallest.
  THintWindow own(nullptr);
  const TRect r = own.CalcHintRect(-5, "x");
  EXPECT_EQ(r.Left, 0);
  EXPECT_LE(r.Width(), 20);
  EXPECT_GT(r.Height(), 0);
  own.ActivateHint(TRect(5, 5, 5 + r.Width(), 5 + r.Height()), "x", f.C);
  EXPECT_TRUE(own.Visible());
  own.ReleaseHint();
  EXPECT_FALSE(own.Visible());
}

TEST(Hints, ActivateCancelAndAControlDeletedUnderTheHint) {
  THintFixture f;
  Application().ActivateHint(TPoint{100 + 210, 100 + 30});
  EXPECT_EQ(f.Showing(), "B");
  Application().CancelHint();
  EXPECT_EQ(f.Showing(), "");
  Application().ActivateHint(TPoint{5000, 5000});  // nothing there
  EXPECT_EQ(f.Showing(), "");

  f.Move(f.A);
  f.Wait(500);
  ASSERT_EQ(f.Showing(), "Short A");
  Application().SetHintColor(clYellow);
  Application().HideHint();
  EXPECT_EQ(f.Showing(), "");
  delete f.A;
  f.A = nullptr;
  f.Wait(3000);
  f.Move(f.C);
  f.Move(f.B);
  f.Wait(500);
  EXPECT_EQ(f.Showing(), "B");
  EXPECT_EQ(detail::AppHintWindow()->Color(), clYellow);
  delete f.B;  // while its hint shows
  f.Wait(3000);
  EXPECT_EQ(f.Showing(), "");
  TBitmap b;
  f.Form.PaintTo(b);
  Application().SetHintColor(clInfoBk);
}

// ActivateHint takes the form on top at the point, as a drop does: a later
// form covers an earlier one that is not active, and while a modal form is
// up no other form shows a hint.
TEST(Hints, ActivateTakesTheFormOnTopAndNoneBesideAModalOne) {
  THintFixture f;
  const TPoint overB{100 + 210, 100 + 30};
  TForm cover(nullptr);
  cover.SetBounds(250, 100, 300, 200);  // over B
  auto* d = new TProbe(&cover, &cover, "D", Rect(0, 0, 200, 100), clSilver);
  d->SetHint("D");
  d->SetShowHint(true);
  cover.Show();
  TForm elsewhere(nullptr);
  elsewhere.SetBounds(900, 600, 200, 100);
  elsewhere.Show();
  ASSERT_EQ(Screen().ActiveForm(), &elsewhere);
  Application().ActivateHint(overB);
  EXPECT_EQ(f.Showing(), "D");
  cover.Hide();
  Application().ActivateHint(overB);
  EXPECT_EQ(f.Showing(), "B");
  Application().CancelHint();

  TForm dialog(nullptr);
  dialog.SetBounds(900, 100, 200, 100);
  auto* e = new TProbe(&dialog, &dialog, "E", Rect(0, 0, 200, 100), clSilver);
  e->SetHint("E");
  e->SetShowHint(true);
  std::vector<std::string> shown;
  Application().QueueModalScript([&](TCustomForm& m) {
    Application().ActivateHint(overB);
    shown.push_back(f.Showing());
    Application().ActivateHint(TPoint{950, 150});
    shown.push_back(f.Showing());
    m.SetModalResult(mrOk);
  });
  EXPECT_EQ(dialog.ShowModal(), mrOk);
  EXPECT_EQ(shown, (std::vector<std::string>{"", "E"}));
  Application().ActivateHint(overB);
  EXPECT_EQ(f.Showing(), "B");
}
