#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "qel/platform/Forms.h"
#include "qel/platform/tests/AppGuard.h"
#include "qel/platform/tests/Probes.h"

using namespace qel;
using probes::TProbe;

namespace {
using Lines = std::vector<std::string>;
using Firings = std::vector<std::pair<uint64_t, int32_t>>;

// Records when its timers fire.
struct TTicker {
  TProbe Control{nullptr, nullptr, "Ticker", Rect(0, 0, 1, 1)};
  Firings Fired;
  std::function<void(int32_t)> Then;
  TTicker() {
    Control.OnTimer = [this](int32_t id) {
      Fired.emplace_back(Application().TickCount(), id);
      if (Then) Then(id);
    };
  }
};
}  // namespace

// ---- timers -------------------------------------------------------------------------

TEST(Timers, FireAtTheirVirtualTimesAndNotAfterKillTimer) {
  TAppGuard app;
  TApplication& a = Application();
  TTicker t;
  ASSERT_TRUE(t.Control.SetTimer(1, 100));
  ASSERT_TRUE(t.Control.SetTimer(2, 150));
  EXPECT_EQ(a.TimerCount(), 2);
  a.AdvanceClock(300);
  EXPECT_EQ(t.Fired, (Firings{{100, 1}, {150, 2}, {200, 1}, {300, 1}, {300, 2}}));
  EXPECT_EQ(a.TickCount(), 300u);

  t.Fired.clear();
  EXPECT_TRUE(t.Control.KillTimer(1));
  EXPECT_FALSE(t.Control.KillTimer(1));
  a.AdvanceClock(200);
  EXPECT_EQ(t.Fired, (Firings{{450, 2}}));

  // Killing a timer drops its message already waiting in the queue.
  t.Fired.clear();
  a.Post(TMessage::Invoke([&] { t.Control.KillTimer(2); }));
  a.AdvanceClock(100);
  EXPECT_TRUE(t.Fired.empty());
  EXPECT_EQ(a.TimerCount(), 0);
  EXPECT_EQ(a.TickCount(), 600u);

  {
    // Intervals below 10 count as 10; timers go with their control.
    TTicker u;
    u.Control.SetTimer(5, 0);
    a.AdvanceClock(25);
    EXPECT_EQ(u.Fired, (Firings{{610, 5}, {620, 5}}));
  }
  EXPECT_EQ(a.TimerCount(), 0);
}

TEST(Timers, AHandlerThatRestartsItsTimerCountsFromThatMoment) {
  // A start delay of 500 ms, then a repeat every 200 ms: held for one second
  // it fires at 500, 700 and 900.
  TAppGuard app;
  TTicker t;
  bool starting = true;
  t.Then = [&](int32_t id) {
    if (!starting) return;
    starting = false;
    t.Control.KillTimer(id);
    t.Control.SetTimer(id, 200);
  };
  t.Control.SetTimer(1, 500);
  Application().AdvanceClock(1000);
  EXPECT_EQ(t.Fired, (Firings{{500, 1}, {700, 1}, {900, 1}}));
}

TEST(Timers, NoTimerAvailable) {
  TAppGuard app;
  TApplication& a = Application();
  TTicker t, u;
  a.SetTimerLimit(1);
  EXPECT_TRUE(t.Control.SetTimer(1, 50));
  EXPECT_FALSE(u.Control.SetTimer(1, 50));
  EXPECT_TRUE(t.Control.SetTimer(1, 70));  // restarting a running timer always works
  a.SetTimerLimit(0);
  EXPECT_FALSE(t.Control.SetTimer(2, 10));
  a.SetTimerLimit(-7);
  EXPECT_EQ(a.TimerLimit(), -1);
  EXPECT_TRUE(u.Control.SetTimer(1, 50));
  a.SetVirtualClock(false);
  EXPECT_THROW(a.AdvanceClock(1), EInvalidOperation);
}

TEST(Application, ExceptionsFromQueuedMessagesGoToTheHandler) {
  TAppGuard app;
  TApplication& a = Application();
  TTicker t;
  t.Then = [](int32_t) { throw EConvertError("bad tick"); };
  t.Control.SetTimer(1, 70);
  Lines caught;
  TObject* sender = nullptr;
  a.OnException = [&](TObject* s, const std::exception& e) {
    caught.emplace_back(e.what());
    sender = s;
  };
  a.AdvanceClock(140);  // the timer keeps running after a failure
  EXPECT_EQ(caught, (Lines{"bad tick", "bad tick"}));
  EXPECT_EQ(sender, &t.Control);

  // Without handler the message shows in a message box.
  a.OnException = nullptr;
  a.AdvanceClock(70);
  t.Then = [](int32_t) { throw 42; };
  a.AdvanceClock(70);
  // From posted input and from painting alike.
  TProbe clicker(nullptr, nullptr, "Clicker", Rect(0, 0, 10, 10));
  clicker.OnClick = [](TObject*) { throw EListError("bad click"); };
  clicker.Draw = [](TCanvas&) { throw EInvalidOperation("bad paint"); };
  a.PostClick(&clicker, 1, 1);
  EXPECT_TRUE(a.ProcessMessages());
  ASSERT_EQ(a.MessageLog().size(), 4u);
  const char* texts[] = {"bad tick", "Unknown exception", "bad click", "bad paint"};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(a.MessageLog()[i].Text, texts[i]);
    EXPECT_EQ(a.MessageLog()[i].DlgType, mtError);
    EXPECT_EQ(a.MessageLog()[i].Caption, a.Title);
  }
  EXPECT_EQ(clicker.PaintCount(), 1);  // a failed paint is not tried again in the same pass

  // Dispatch hands them to the caller.
  EXPECT_THROW(a.Dispatch(TMessage::Timer(&t.Control, 1)), int);
}

// ---- the queue ----------------------------------------------------------------------

TEST(MessageQueue, ProcessMessagesReentersAndEndsWhenEmpty) {
  TAppGuard app;
  TApplication& a = Application();
  Lines log;
  a.Post(TMessage::Invoke([&] {
    log.push_back("A begin");
    log.push_back(a.ProcessMessages() ? "inner worked" : "inner idle");
    log.push_back("A end");
  }));
  a.Post(TMessage::Invoke([&] {
    log.push_back("B");
    a.Post(TMessage::Invoke([&] { log.push_back("D"); }));
  }));
  a.Post(TMessage::Invoke([&] { log.push_back("C"); }));
  EXPECT_EQ(a.MessageCount(), 3);
  EXPECT_TRUE(a.ProcessMessages());
  EXPECT_EQ(log, (Lines{"A begin", "B", "C", "D", "inner worked", "A end"}));
  EXPECT_EQ(a.MessageCount(), 0);
  EXPECT_FALSE(a.ProcessMessages());
  EXPECT_FALSE(a.HandleMessage());
}

TEST(MessageQueue, AModalSelectionLoopFinishesOrGivesUp) {
  // A press starts a selection that runs the queue until the release.
  TAppGuard app;
  TApplication& a = Application();
  TProbe box(nullptr, nullptr, "Box", Rect(0, 0, 100, 100));
  bool selecting = false, aborted = false;
  TPoint corner{-1, -1};
  box.OnMouseDown = [&](TObject*, TMouseButton, TShiftState, int32_t, int32_t) {
    selecting = true;
    aborted = false;
    while (selecting)
      if (!a.HandleMessage()) {
        aborted = true;
        break;
      }
  };
  box.OnMouseUp = [&](TObject*, TMouseButton, TShiftState, int32_t x, int32_t y) {
    selecting = false;
    corner = Point(x, y);
  };
  a.Post(TMessage::MouseDown(&box, mbLeft, {}, 10, 10));
  a.Post(TMessage::MouseMove(&box, {}, 50, 60));
  a.Post(TMessage::MouseUp(&box, mbLeft, {}, 150, -5));  // captured: beyond the box
  a.ProcessMessages();
  EXPECT_FALSE(aborted);
  EXPECT_EQ(corner, Point(150, -5));

  a.Post(TMessage::MouseDown(&box, mbLeft, {}, 10, 10));  // nothing follows: the loop gives up
  a.ProcessMessages();
  EXPECT_TRUE(aborted);
  a.ClearMessages();
}

// A call that waits for the user ends with its Done, and gives up when its
// control's form closes or hides, the control goes, the application ends or
// nothing can arrive; input queued behind what ended it stays queued.
TEST(MessageQueue, AWaitEndsWithItsFormItsControlOrTheApplication) {
  struct Case {
    const char* Name;
    std::function<void(TForm& Form, TProbe*& Control)> End;  // posted first; nullptr: nothing
    bool Result;
  };
  const Case cases[] = {
      {"done", nullptr, true},
      {"form closed", [](TForm& f, TProbe*&) { f.Close(); }, false},
      {"form hidden", [](TForm& f, TProbe*&) { f.Hide(); }, false},
      {"control hidden", [](TForm&, TProbe*& c) { c->Hide(); }, false},
      {"main form closed",
       [](TForm& f, TProbe*&) {
         Application().SetMainForm(&f);
         f.Close();
       },
       false},
      {"terminated", [](TForm&, TProbe*&) { Application().Terminate(); }, false},
      {"control deleted",
       [](TForm&, TProbe*& c) {
         delete c;
         c = nullptr;
       },
       false},
  };
  for (const Case& t : cases) {
    TAppGuard app;
    TApplication& a = Application();
    TForm form(nullptr);
    auto* control = new TProbe(&form, &form, "Control", Rect(0, 0, 20, 20));
    form.Show();
    a.ProcessMessages();
    bool done = false;
    int asked = 0;
    if (t.End) a.Post(TMessage::Invoke([&] { t.End(form, control); }));
    a.Post(TMessage::Invoke([&] { done = true; }));
    a.Post(TMessage::Invoke([] {}));
    TProbe* const waiter = control;
    EXPECT_EQ(a.WaitUntil(waiter, [&] {
      ++asked;
      EXPECT_NE(control, nullptr) << t.Name << ": asked after the control went";
      return done;
    }),
              t.Result)
        << t.Name;
    EXPECT_EQ(done, t.Result) << t.Name;
    EXPECT_EQ(a.MessageCount(), t.Result ? 1 : 2) << t.Name;
    EXPECT_GT(asked, 0) << t.Name;
  }
  // A control that never showed still takes posted input; without input the
  // wait ends.
  TAppGuard app;
  TApplication& a = Application();
  TForm hidden(nullptr);
  auto* control = new TProbe(&hidden, &hidden, "Control", Rect(0, 0, 20, 20));
  bool done = false;
  a.Post(TMessage::Invoke([&] { done = true; }));
  EXPECT_TRUE(a.WaitUntil(control, [&] { return done; }));
  EXPECT_FALSE(a.WaitUntil(control, [] { return false; }));
  EXPECT_FALSE(a.WaitUntil(nullptr, [] { return false; }));
}

// ---- forms --------------------------------------------------------------------------

TEST(Forms, ModalScriptsAndResults) {
  TAppGuard app;
  TApplication& a = Application();
  Lines log;
  TForm main(nullptr);
  auto* edit = new TProbe(&main, &main, "Edit", Rect(0, 0, 20, 20));
  edit->SetTabStop(true);
  edit->OnClick = [&](TObject*) { log.push_back("edit click"); };
  main.Show();
  EXPECT_TRUE(edit->Focused());

  TForm dlg(nullptr);
  auto* ok = new TProbe(&dlg, &dlg, "Ok", Rect(10, 10, 50, 30));
  ok->SetTabStop(true);
  ok->OnClick = [&](TObject*) { dlg.SetModalResult(mrOk); };
  dlg.OnShow = [&](TObject*) { log.push_back("show"); };
  dlg.OnHide = [&](TObject*) { log.push_back("hide"); };
  dlg.OnClose = [&](TObject*, TCloseAction&) { log.push_back("close"); };

  // The script clicks OK; a click on the main form meanwhile goes nowhere.
  a.QueueModalScript([&](TCustomForm& f) {
    log.push_back(std::string("script") + (f.Visible() ? " visible" : "") + (f.Modal() ? " modal" : "") +
                  (f.Active() ? " active" : ""));
    EXPECT_EQ(Screen().ActiveControl(), ok);
    a.PostClick(edit, 1, 1);
    a.PostClick(ok, 5, 5);
  });
  EXPECT_EQ(dlg.ShowModal(), mrOk);
  EXPECT_EQ(log, (Lines{"show", "script visible modal active", "close", "hide"}));
  EXPECT_FALSE(dlg.Visible());
  EXPECT_FALSE(dlg.Modal());
  EXPECT_TRUE(edit->Focused());
  EXPECT_EQ(Screen().ActiveForm(), &main);

  // The loop ends with the message that set the result; later input stays
  // queued.
  auto* abort = new TProbe(&dlg, &dlg, "Abort", Rect(60, 10, 90, 30));
  abort->OnClick = [&](TObject*) { dlg.SetModalResult(mrAbort); };
  a.QueueModalScript([&](TCustomForm&) {
    a.PostClick(ok, 5, 5);
    a.PostClick(abort, 5, 5);
  });
  log.clear();
  EXPECT_EQ(dlg.ShowModal(), mrOk);
  EXPECT_EQ(a.MessageCount(), 2);
  a.ClearMessages();
  delete abort;

  // Without a script nothing can arrive: the form closes with mrCancel.
  log.clear();
  EXPECT_EQ(dlg.ShowModal(), mrCancel);
  EXPECT_EQ(log, (Lines{"show", "hide"}));

  // Hidden by a handler, it can take no input: it closes with mrCancel, the
  // input behind stays queued.
  a.QueueModalScript([&](TCustomForm& f) {
    a.Post(TMessage::Invoke([&f] { f.Hide(); }));
    a.PostClick(ok, 5, 5);
  });
  EXPECT_EQ(dlg.ShowModal(), mrCancel);
  EXPECT_EQ(a.MessageCount(), 2);
  a.ClearMessages();

  // Close asks CloseQuery; a refusal keeps the form up until the next result.
  int asked = 0;
  dlg.OnCloseQuery = [&](TObject*, bool& canClose) { canClose = ++asked > 1; };
  a.QueueModalScript([&](TCustomForm& f) {
    f.Close();
    a.Post(TMessage::Invoke([&] { dlg.SetModalResult(mrRetry); }));
  });
  EXPECT_EQ(dlg.ShowModal(), mrRetry);
  EXPECT_EQ(asked, 2);
  dlg.OnCloseQuery = nullptr;

  // Modal forms nest; each takes the next script.
  TForm inner(nullptr);
  TModalResult innerResult = mrNone;
  a.QueueModalScript([&](TCustomForm&) {
    innerResult = inner.ShowModal();
    dlg.SetModalResult(mrYes);
  });
  a.QueueModalScript([&](TCustomForm& f) {
    EXPECT_EQ(&f, &inner);
    f.SetModalResult(mrNo);
  });
  EXPECT_EQ(dlg.ShowModal(), mrYes);
  EXPECT_EQ(innerResult, mrNo);
  EXPECT_EQ(a.PendingScripts(), 0);

  try {
    main.ShowModal();
    ADD_FAILURE();
  } catch (const EInvalidOperation& e) {
    EXPECT_EQ(e.Message(), "Cannot make a visible window modal");
  }
  EXPECT_EQ(std::count(log.begin(), log.end(), "edit click"), 0);  // the main form got no input
}

TEST(Forms, CloseReleaseAndTheMainForm) {
  TAppGuard app;
  TApplication& a = Application();
  TComponent owner(nullptr);
  auto* f = new TForm(&owner);
  f->Show();
  EXPECT_TRUE(f->Active());
  f->OnClose = [](TObject*, TCloseAction& action) { action = caFree; };
  f->Close();
  EXPECT_FALSE(f->Visible());
  EXPECT_EQ(owner.ComponentCount(), 1);
  a.ProcessMessages();  // released: deleted from the queue
  EXPECT_EQ(owner.ComponentCount(), 0);

  // Released while modal: deleted only after ShowModal returned.
  auto* d = new TForm(&owner);
  a.QueueModalScript([&](TCustomForm& dialog) {
    dialog.Release();
    a.ProcessMessages();
    EXPECT_EQ(owner.ComponentCount(), 1);
    dialog.SetModalResult(mrOk);
  });
  EXPECT_EQ(d->ShowModal(), mrOk);
  a.ProcessMessages();
  EXPECT_EQ(owner.ComponentCount(), 0);

  TForm m(nullptr);
  a.SetMainForm(&m);
  EXPECT_EQ(Screen().FormCount(), 1);
  EXPECT_EQ(Screen().Forms(0), &m);
  EXPECT_THROW(Screen().Forms(1), EListError);
  a.Run();  // shows the main form, returns when nothing can arrive
  EXPECT_TRUE(m.Visible());
  EXPECT_EQ(m.PaintCount(), 1);
  m.OnClose = [](TObject*, TCloseAction& action) { action = caNone; };
  m.Close();
  EXPECT_TRUE(m.Visible());
  EXPECT_FALSE(a.Terminated());
  m.OnClose = nullptr;
  m.Close();
  EXPECT_FALSE(m.Visible());
  EXPECT_TRUE(a.Terminated());
  EXPECT_EQ(m.ShowModal(), mrCancel);  // a terminated application shows no modal form
  a.Run();                             // returns at once and clears the flag
  EXPECT_FALSE(a.Terminated());
}

// Showing a form takes the mouse from the controls holding it; a handler of
// that (CM_CANCELMODE of the form itself, which holds a press made before it
// was hidden) or of OnShow may delete the form: showing stops there and
// touches it no more.
TEST(Forms, AFormDeletedByAHandlerOfItsShowingIsNotTouchedAgain) {
  class TDeletedByCancel : public TForm {
   public:
    using TForm::TForm;
    void ControlMessage(TControlMessage& Message) override {
      if (Message.Msg == CM_CANCELMODE) {
        delete this;
        return;
      }
      TForm::ControlMessage(Message);
    }
  };
  for (bool inOnShow : {false, true}) {
    SCOPED_TRACE(inOnShow ? "in OnShow" : "in its cancel");
    TAppGuard app;
    TForm* f = inOnShow ? new TForm(nullptr) : new TDeletedByCancel(nullptr);
    f->SetBounds(100, 50, 200, 100);
    f->Show();
    Application().Dispatch(TMessage::MouseDown(f, mbLeft, {}, 5, 5));
    f->Hide();
    int shown = 0, activated = 0;
    f->OnShow = [&shown, f, inOnShow](TObject*) {
      ++shown;
      if (inOnShow) delete f;
    };
    auto* c = new TProbe(f, f, "C", Rect(0, 0, 50, 30));
    c->SetTabStop(true);
    c->OnEnter = [&activated](TObject*) { ++activated; };
    const TAliveToken alive(f);
    f->Show();
    EXPECT_FALSE(alive);
    EXPECT_EQ(shown, inOnShow ? 1 : 0);
    EXPECT_EQ(activated, 0);
    EXPECT_EQ(Screen().ActiveForm(), nullptr);
  }
}

TEST(Forms, MessageBoxesAreRecordedAndAnswered) {
  TAppGuard app;
  TApplication& a = Application();
  EXPECT_EQ(MessageDlg("Saved.", mtInformation, {mbOK}), mrOk);
  a.QueueMessageAnswer(mrNo);
  EXPECT_EQ(MessageDlg("Overwrite?", mtConfirmation, {mbYes, mbNo, mbCancel}), mrNo);
  EXPECT_EQ(MessageDlg("Overwrite?", mtConfirmation, {mbCancel, mbNo}), mrNo);
  ShowMessage("Hello");
  EXPECT_EQ(a.MessageBox("Retry?", "Disk", MB_RETRYCANCEL | MB_ICONEXCLAMATION), IDCANCEL);
  a.QueueMessageAnswer(mrRetry);
  EXPECT_EQ(a.MessageBox("Retry?", "Disk", MB_RETRYCANCEL | MB_ICONEXCLAMATION), IDRETRY);
  EXPECT_EQ(a.MessageBox("Sure?", "Q", MB_YESNO | MB_ICONQUESTION), IDYES);
  const TMessageRecord expected[] = {
      {"Saved.", "Information", mtInformation, {mbOK}, mrOk},
      {"Overwrite?", "Confirmation", mtConfirmation, {mbYes, mbNo, mbCancel}, mrNo},
      {"Overwrite?", "Confirmation", mtConfirmation, {mbNo, mbCancel}, mrNo},
      {"Hello", a.Title, mtCustom, {mbOK}, mrOk},
      {"Retry?", "Disk", mtWarning, {mbRetry, mbCancel}, mrCancel},
      {"Retry?", "Disk", mtWarning, {mbRetry, mbCancel}, mrRetry},
      {"Sure?", "Q", mtConfirmation, {mbYes, mbNo}, mrYes},
  };
  ASSERT_EQ(a.MessageLog().size(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    const TMessageRecord& r = a.MessageLog()[i];
    EXPECT_EQ(r.Text, expected[i].Text) << i;
    EXPECT_EQ(r.Caption, expected[i].Caption) << i;
    EXPECT_EQ(r.DlgType, expected[i].DlgType) << i;
    EXPECT_EQ(r.Buttons, expected[i].Buttons) << i;
    EXPECT_EQ(r.Result, expected[i].Result) << i;
  }
  EXPECT_EQ(ModalResultOf(mbClose), mrClose);
  EXPECT_EQ(a.Title, "test_platform");

  EXPECT_TRUE(MessageBeep(MB_OK));
  MessageBeep(0xFFFFFFFF);
  EXPECT_EQ(a.MessageBeepCount(), 2);
  EXPECT_EQ(a.LastMessageBeep(), 0xFFFFFFFFu);
  a.ResetMessageBeeps();
  EXPECT_EQ(a.MessageBeepCount(), 0);
}

// ---- the screen ---------------------------------------------------------------------

TEST(Screen, CursorSlotsAndNamedCursors) {
  TAppGuard app;
  const HCURSOR hand = RegisterCursorResource("CURHAND");
  EXPECT_NE(hand, 0u);
  EXPECT_EQ(RegisterCursorResource("curHand"), hand);
  EXPECT_EQ(LoadCursorResource("CURHAND"), hand);
  EXPECT_EQ(LoadCursorResource("NOSUCHCURSOR"), 0u);
  EXPECT_EQ(RegisterCursorResource(""), 0u);
  EXPECT_EQ(CursorResourceName(hand), "CURHAND");
  EXPECT_EQ(CursorResourceName(0), "");
  EXPECT_EQ(CursorResourceName(999999), "");

  TScreen& s = Screen();
  EXPECT_EQ(CursorResourceName(s.Cursors(crCross)), "crCross");
  EXPECT_EQ(CursorResourceName(s.Cursors(crHandPoint)), "crHandPoint");
  EXPECT_EQ(s.Cursors(1), s.Cursors(crDefault));  // an empty slot
  EXPECT_EQ(s.Cursors(-5), s.Cursors(crDefault));
  s.SetCursors(1, hand);
  EXPECT_EQ(s.Cursors(1), hand);
  s.SetCursors(1, LoadCursorResource("NOSUCHCURSOR"));  // a missing cursor empties the slot
  EXPECT_EQ(s.Cursors(1), s.Cursors(crDefault));
  s.SetCursors(crCross, hand);
  EXPECT_EQ(s.Cursors(crCross), hand);
  s.SetCursors(crCross, 0);
  EXPECT_EQ(CursorResourceName(s.Cursors(crCross)), "crCross");

  s.SetCursor(crHourGlass);
  EXPECT_EQ(s.Cursor(), crHourGlass);
  EXPECT_EQ(s.PixelsPerInch(), 96);
}
