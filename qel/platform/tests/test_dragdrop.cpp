// Drag and drop with posted mouse messages: the threshold, automatic drags,
// accepting and refusing targets, the cursors, the end events on both sides
// in their order, Escape, drags across forms, program drag objects, and
// targets and sources deleted while a drag goes.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "qel/platform/Controls.h"
#include "qel/platform/Forms.h"
#include "qel/platform/tests/AppGuard.h"
#include "qel/platform/tests/EventLog.h"
#include "qel/platform/tests/Probes.h"

using namespace qel;
using probes::TProbe;
using eventlog::Joined;
using eventlog::Lines;
using eventlog::StateName;
using eventlog::XY;

namespace {

// The target side of a log line. A null object gives "null", a component its name, and a drag
// object that is no component gives "object".
std::string NameOf(TObject* O) {
  if (!O) return "null";
  auto* c = dynamic_cast<TComponent*>(O);
  return c ? c->Name() : "object";
}

// A shown form with a source and three would-be targets: Yes accepts, No
// refuses, Mute has no OnDragOver.  Every event lands in Log.
class DragTest : public ::testing::Test {
 protected:
  // The four controls are laid out apart from each other, so one point belongs to one of them. Yes
  // starts 140 pixels right of Src at the same height, and No lies 140 below Yes; the coordinates
  // expected in the tests follow from these offsets.
  DragTest() {
    Form.SetName("F");
    Form.SetBounds(100, 50, 400, 300);
    Src = new TProbe(&Form, &Form, "Src", TRect(10, 10, 110, 60));
    Yes = new TProbe(&Form, &Form, "Yes", TRect(150, 10, 250, 110));
    No = new TProbe(&Form, &Form, "No", TRect(150, 150, 250, 250));
    Mute = new TProbe(&Form, &Form, "Mute", TRect(10, 150, 110, 250));
    Form.Show();
    Application().ProcessMessages();
    WireTarget(*Yes, true);
    WireTarget(*No, false);
    // The drag object parameter is left untouched, so the targets are handed Src itself as the
    // source. A test that sets it sees its own object there instead.
    Src->OnStartDrag = [this](TObject* S, TDragObject*&) { Log.push_back(NameOf(S) + " start"); };
    Src->OnEndDrag = [this](TObject* S, TObject* T, int32_t X, int32_t Y) {
      Log.push_back(NameOf(S) + " end " + NameOf(T) + " " + XY(X, Y));
    };
    Src->OnClick = [this](TObject*) { Log.push_back("Src click"); };
  }
  // The tests change these two settings through the global Mouse(). Without putting them back, a
  // later test would start with a drag mode or threshold it did not choose.
  ~DragTest() override {
    Mouse().SetDragImmediate(true);
    Mouse().SetDragThreshold(5);
  }

  // Accept is answered on each call, whatever the state, leave included. Wiring a control again
  // replaces its handlers; the tests also use this to turn Src into a refusing target.
  void WireTarget(TControl& C, bool Accept) {
    C.OnDragOver = [this, Accept](TObject* S, TObject* From, int32_t X, int32_t Y, TDragState St, bool& A) {
      Log.push_back(NameOf(S) + " " + StateName(St) + " " + NameOf(From) + " " + XY(X, Y));
      A = Accept;
    };
    C.OnDragDrop = [this](TObject* S, TObject* From, int32_t X, int32_t Y) {
      Log.push_back(NameOf(S) + " drop " + NameOf(From) + " " + XY(X, Y));
    };
  }

  // Posted input, run at once.  Moves and releases name Src whatever lies
  // under the point: a drag holds the mouse.
  void Run() { Application().ProcessMessages(); }
  // (X, Y) is in Src's own coordinates. The queue has run when this returns, so a caller can check
  // the log and the cursor straight away.
  void Down(int32_t X, int32_t Y) {
    Application().Post(TMessage::MouseDown(Src, mbLeft, {}, X, Y));
    Run();
  }
  // (X, Y) of control C.
  void MoveOver(TControl& C, int32_t X, int32_t Y) {
    // The message is addressed to Src, so the point has to be in Src's coordinates even when it
    // lies outside it. Example: (5, 5) of Yes is (155, 15) on the form, and that is (145, 5) of
    // Src.
    const TPoint p = Src->ScreenToClient(C.ClientToScreen(TPoint{X, Y}));
    Application().Post(TMessage::MouseMove(Src, {ssLeft}, p.X, p.Y));
    Run();
  }
  // A release at the point of the last move adds no move event. A release at another point during
  // a drag is delivered to the target as a move first.
  void UpOver(TControl& C, int32_t X, int32_t Y) {
    const TPoint p = Src->ScreenToClient(C.ClientToScreen(TPoint{X, Y}));
    Application().Post(TMessage::MouseUp(Src, mbLeft, {}, p.X, p.Y));
    Run();
  }
  // Starts the drag from inside the press handler, as a program would. True needs no motion at
  // all; false leaves the drag pending until the mouse threshold is reached. A later call replaces
  // the handler, so a test can switch between the two.
  void StartOnPress(bool Immediate) {
    Src->OnMouseDown = [Immediate](TObject* S, TMouseButton, TShiftState, int32_t, int32_t) {
      static_cast<TControl*>(S)->BeginDrag(Immediate);
    };
  }
  // Matches a whole log line, not a part of one. It suits tests that care about one event and not
  // about those around it.
  bool Logged(const std::string& Line) const { return std::find(Log.begin(), Log.end(), Line) != Log.end(); }

  // Declared before Form, so it is built first and destroyed last: the form never lives without
  // it.
  TAppGuard Guard;
  TForm Form{nullptr};
  TProbe* Src;
  TProbe* Yes;
  TProbe* No;
  TProbe* Mute;
  // One entry per event in the order of the calls. Joined puts "; " behind each entry, so a single
  // string comparison checks both the order and that nothing extra came.
  Lines Log;
};

}  // namespace

// ---- starting ---------------------------------------------------------------------------

TEST_F(DragTest, AThresholdDragStartsOnceThePointerHasMovedThatFar) {
  struct Case {
    int32_t Threshold;       // BeginDrag's
    int32_t MouseThreshold;  // Mouse().DragThreshold()
    int32_t DX, DY;
    bool Starts;
  };
  // The axes are compared one by one, not by distance: (4, 4) is more than 5 pixels away in a
  // straight line and still does not start, while (3, -6) starts on its Y alone. A threshold of -1
  // takes the mouse's own; 10 overrides the mouse's 5, so (9, 9) is not enough. Zero starts with
  // the first move, even one that goes nowhere.
  const Case cases[] = {
      {-1, 5, 4, 0, false},  {-1, 5, 0, -4, false}, {-1, 5, 4, 4, false}, {-1, 5, -4, 3, false},
      {-1, 5, 5, 0, true},   {-1, 5, 0, 5, true},   {-1, 5, -5, -2, true}, {-1, 5, 3, -6, true},
      {10, 5, 9, 9, false},  {10, 5, 10, 0, true},  {-1, 2, 1, 1, false},  {-1, 2, 0, 2, true},
      {0, 5, 0, 0, true},
  };
  // Captured by reference, so the one handler installed below passes the value of whichever case
  // is running.
  int32_t threshold = -1;
  Src->OnMouseDown = [&threshold](TObject* S, TMouseButton, TShiftState, int32_t, int32_t) {
    static_cast<TControl*>(S)->BeginDrag(false, threshold);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(XY(c.DX, c.DY) + " threshold " + std::to_string(c.Threshold) + "/" + std::to_string(c.MouseThreshold));
    threshold = c.Threshold;
    Mouse().SetDragThreshold(c.MouseThreshold);
    Log.clear();
    // After the press alone the two questions differ: the control already counts as dragging, but
    // the mouse does not until the threshold is met. That holds for the zero threshold too.
    Down(50, 20);
    EXPECT_TRUE(Src->Dragging());  // pending
    EXPECT_FALSE(Mouse().IsDragging());
    Application().Post(TMessage::MouseMove(Src, {ssLeft}, 50 + c.DX, 20 + c.DY));
    Run();
    EXPECT_EQ(Mouse().IsDragging(), c.Starts);
    // Src has no OnDragOver: it refuses itself.
    EXPECT_EQ(Screen().Cursor(), c.Starts ? crNoDrop : crDefault);
    // The release settles both outcomes. A started drag ends over Src, which refuses, so the end
    // event names no target and no click follows; a pending one is dropped and the press completes
    // as a click.
    Application().Post(TMessage::MouseUp(Src, mbLeft, {}, 50 + c.DX, 20 + c.DY));
    Run();
    EXPECT_FALSE(Src->Dragging());
    EXPECT_EQ(Screen().Cursor(), crDefault);
    // Below the threshold the press was a click and no drag happened.
    EXPECT_EQ(Joined(Log), c.Starts ? "Src start; Src end null 0,0; " : "Src click; ");
  }
}

// The log order is the point here: the control's own press handler runs first, then the cancel
// message takes its capture away, and only then does the drag start.
TEST_F(DragTest, AnAutomaticDragStartsAfterThePressReachedTheControlAndEndsItsClick) {
  Src->SetDragMode(dmAutomatic);
  Src->OnMouseDown = [this](TObject*, TMouseButton, TShiftState, int32_t X, int32_t Y) {
    Log.push_back("Src down " + XY(X, Y));
  };
  Src->OnMouseUp = [this](TObject*, TMouseButton, TShiftState, int32_t, int32_t) { Log.push_back("Src up"); };
  Src->OnControl = [this](TControlMessage& M) {
    if (M.Msg == CM_CANCELMODE) Log.push_back("Src cancelmode");
  };
  // Immediate, the default: the drag goes from the press on.
  Down(20, 15);
  EXPECT_TRUE(Mouse().IsDragging());
  EXPECT_FALSE(Src->MouseCapture());
  UpOver(*Src, 20, 15);
  // Neither "Src up" nor "Src click" appears, because the release belongs to the drag even though
  // the pointer never moved.
  EXPECT_EQ(Joined(Log), "Src down 20,15; Src cancelmode; Src start; Src end null 0,0; ");

  // After the threshold: a click stays a click.
  Mouse().SetDragImmediate(false);
  Log.clear();
  Down(20, 15);
  EXPECT_FALSE(Mouse().IsDragging());
  // One pixel on each axis from (20, 15) stays below the threshold of 5, so the release and the
  // click reach Src as usual.
  UpOver(*Src, 21, 16);
  EXPECT_EQ(Joined(Log), "Src down 20,15; Src up; Src click; ");
  Log.clear();
  Down(20, 15);
  // Point (5, 5) of Yes is (145, 5) of Src, well past the threshold. The same move that starts the
  // drag also enters Yes.
  MoveOver(*Yes, 5, 5);
  UpOver(*Yes, 5, 5);
  EXPECT_EQ(Joined(Log), "Src down 20,15; Src cancelmode; Src start; Yes enter Src 5,5; Yes leave Src 5,5; "
                         "Yes drop Src 5,5; Src end Yes 5,5; ");
  // The right button never drags.
  Log.clear();
  Application().PostClick(Src, 20, 15, mbRight);
  Run();
  // The right button gives a press and a release but no OnClick, and Src's automatic mode does not
  // react to it.
  EXPECT_EQ(Joined(Log), "Src down 20,15; Src up; ");
}

TEST_F(DragTest, FormsAreNeverDraggedAndASecondDragWaitsForTheFirst) {
  // An explicit BeginDrag on a form throws, whereas the automatic mode set below is accepted and
  // has no effect.
  EXPECT_THROW(Form.BeginDrag(true), EInvalidOperation);
  Form.SetDragMode(dmAutomatic);
  // The point lies right of and below all four controls, so the press goes to the bare form.
  Application().PostClick(&Form, 300, 280);
  Run();
  EXPECT_FALSE(Mouse().IsDragging());

  StartOnPress(true);
  Down(20, 15);
  // BeginDrag during another control's drag returns quietly and changes nothing: Yes does not
  // become pending, and Src's drag goes on until its own EndDrag.
  Yes->BeginDrag(true);
  EXPECT_FALSE(Yes->Dragging());
  EXPECT_TRUE(Src->Dragging());
  Yes->EndDrag(false);  // not its drag: nothing happens
  EXPECT_TRUE(Src->Dragging());
  Src->EndDrag(false);
  EXPECT_FALSE(Src->Dragging());
}

// ---- the cursor and the end events ---------------------------------------------------------

TEST_F(DragTest, TheCursorIsTheDragCursorOverATargetThatAcceptsAndNoDropElsewhere) {
  StartOnPress(true);
  Screen().SetCursor(crHourGlass);  // as the program had it: back after the drag
  Down(20, 15);
  EXPECT_EQ(Screen().Cursor(), crNoDrop);  // Src refuses itself
  struct Case {
    TControl* Over;
    int32_t X, Y;
    TCursor Cursor;
  };
  // All steps belong to one drag, so each also checks the change from the step before. A control
  // without OnDragOver counts as refusing, and so do the bare form and a point left of and above
  // it. The last step returns to Yes to show that a refusal does not stick.
  const Case cases[] = {
      {Yes, 5, 5, crDrag},    {No, 50, 50, crNoDrop},      {Mute, 50, 50, crNoDrop},
      {&Form, 300, 280, crNoDrop}, {&Form, -40, -30, crNoDrop}, {Yes, 99, 99, crDrag},
  };
  for (const Case& c : cases) {
    MoveOver(*c.Over, c.X, c.Y);
    EXPECT_EQ(Screen().Cursor(), c.Cursor) << NameOf(c.Over) << " " << XY(c.X, c.Y);
  }
  UpOver(*Yes, 99, 99);
  EXPECT_EQ(Screen().Cursor(), crHourGlass);
  // The source's own drag cursor.
  Screen().SetCursor(crDefault);
  // Only the accepting cursor comes from the source; over No the cursor is still crNoDrop.
  Src->SetDragCursor(crHandPoint);
  Down(20, 15);
  MoveOver(*Yes, 5, 5);
  EXPECT_EQ(Screen().Cursor(), crHandPoint);
  MoveOver(*No, 5, 5);
  EXPECT_EQ(Screen().Cursor(), crNoDrop);
  // Ending the drag from code gives the cursor back at once, with no release needed.
  Src->EndDrag(false);
  EXPECT_EQ(Screen().Cursor(), crDefault);
}

TEST_F(DragTest, EnterMoveLeaveAndTheDropComeInTheirOrderOnBothSides) {
  StartOnPress(true);
  WireTarget(*Src, false);  // the source is a target too
  // The suffix would appear if Src still counted as dragging inside the handler. The expected log
  // has none, so the drag is already over when the drop and the end event are called.
  Yes->OnDragDrop = [this](TObject*, TObject* From, int32_t X, int32_t Y) {
    Log.push_back("Yes drop " + NameOf(From) + " " + XY(X, Y) + (Src->Dragging() ? " dragging" : ""));
  };
  Src->OnEndDrag = [this](TObject*, TObject* T, int32_t X, int32_t Y) {
    Log.push_back("Src end " + NameOf(T) + " " + XY(X, Y) + (Src->Dragging() ? " dragging" : ""));
  };
  Down(10, 12);
  MoveOver(*Yes, 5, 5);
  MoveOver(*Yes, 6, 7);
  MoveOver(*No, 1, 2);
  MoveOver(*Yes, 20, 30);
  UpOver(*Yes, 21, 31);  // the release point is a move first
  // Each leave carries the new pointer position in the old target's coordinates, and comes before
  // the next target's enter. Going from Yes to (1, 2) of No logs (1, 142) for Yes, as No lies 140
  // lower; going back to (20, 30) of Yes logs (20, -110) for No. A leave also comes before the
  // drop.
  EXPECT_EQ(Joined(Log),
            "Src start; Src enter Src 10,12; "
            "Src leave Src 145,5; Yes enter Src 5,5; Yes move Src 6,7; "
            "Yes leave Src 1,142; No enter Src 1,2; No leave Src 20,-110; Yes enter Src 20,30; "
            "Yes move Src 21,31; Yes leave Src 21,31; Yes drop Src 21,31; Src end Yes 21,31; ");
}

TEST_F(DragTest, ARefusedDropAnEmptySpotEscapeAndEndDragEndWithoutTarget) {
  StartOnPress(true);
  // There to catch a release that slips through to the control under the pointer. The expected
  // logs never contain its line.
  Yes->OnMouseUp = [this](TObject*, TMouseButton, TShiftState, int32_t, int32_t) { Log.push_back("Yes up"); };
  Src->SetTabStop(true);
  // Posted keys name no control, so the focus decides who hears them. With Src focused, an Escape
  // that the drag failed to take would show up as a key line.
  Src->SetFocus();
  Src->OnKeyDown = [this](TObject*, uint16_t& K, TShiftState) { Log.push_back("key " + std::to_string(K)); };
  Src->OnKeyPress = [this](TObject*, char&) { Log.push_back("char"); };

  Down(20, 15);
  MoveOver(*No, 5, 5);
  UpOver(*No, 5, 5);
  EXPECT_EQ(Joined(Log), "Src start; No enter Src 5,5; No leave Src 5,5; Src end null 0,0; ");
  // Neither spot has a drag handler, so there is no enter and no leave; only the source hears of
  // the start and the end. Point (2, 3) of the form lies outside all the controls, which begin at
  // 10.
  for (TControl* spot : {static_cast<TControl*>(Mute), static_cast<TControl*>(&Form)}) {
    Log.clear();
    Down(20, 15);
    MoveOver(*spot, 2, 3);
    UpOver(*spot, 2, 3);
    EXPECT_EQ(Joined(Log), "Src start; Src end null 0,0; ") << NameOf(spot);
  }

  // Escape goes to the drag, not to the focused control; the release that
  // follows reaches nobody.
  Log.clear();
  Down(20, 15);
  MoveOver(*Yes, 5, 5);
  Application().PostKey(nullptr, VK_ESCAPE, {}, 27);
  Run();
  EXPECT_FALSE(Src->Dragging());
  UpOver(*Yes, 5, 5);
  EXPECT_EQ(Joined(Log), "Src start; Yes enter Src 5,5; Yes leave Src 5,5; Src end null 0,0; ");
  // The keyboard works as before.
  Log.clear();
  Application().PostKey(nullptr, 'A', {}, 'a');
  Run();
  EXPECT_EQ(Joined(Log), "key 65; char; ");
  // Pending, Escape only forgets the drag: the key and the click go on.
  StartOnPress(false);
  Log.clear();
  Down(20, 15);
  Application().PostKey(nullptr, VK_ESCAPE, {}, 27);
  Run();
  EXPECT_FALSE(Src->Dragging());
  // Twenty pixels is far beyond the threshold of 5, yet no drag starts, since Escape has removed
  // the pending one. The release is still inside Src, so it makes a click.
  Application().Post(TMessage::MouseMove(Src, {ssLeft}, 40, 15));
  Application().Post(TMessage::MouseUp(Src, mbLeft, {}, 40, 15));
  Run();
  EXPECT_EQ(Joined(Log), "key 27; char; Src click; ");
  StartOnPress(true);

  // EndDrag: false cancels, true drops as a release would.
  Log.clear();
  Down(20, 15);
  MoveOver(*Yes, 5, 5);
  Src->EndDrag(false);
  EXPECT_EQ(Joined(Log), "Src start; Yes enter Src 5,5; Yes leave Src 5,5; Src end null 0,0; ");
  // The button is still down after EndDrag. Its release is used up here, so that the next press
  // starts from a clean state.
  UpOver(*Yes, 5, 5);
  Log.clear();
  Down(20, 15);
  MoveOver(*Yes, 5, 5);
  Src->EndDrag(true);
  // Posted before the log is compared, so the comparison also shows that the release does not drop
  // a second time.
  UpOver(*Yes, 5, 5);
  EXPECT_EQ(Joined(Log),
            "Src start; Yes enter Src 5,5; Yes leave Src 5,5; Yes drop Src 5,5; Src end Yes 5,5; ");
}

// ---- forms ---------------------------------------------------------------------------------

TEST_F(DragTest, ADragGoesOntoTheProgramsOtherFormsTheTopMostFirst) {
  StartOnPress(true);
  TForm other(nullptr);
  // Beside the fixture's form with no overlap, so the drag crosses from one form to the other.
  other.SetBounds(600, 50, 300, 200);
  auto* far = new TProbe(&other, &other, "Far", TRect(20, 20, 120, 120));
  WireTarget(*far, true);
  other.Show();
  Run();
  Down(20, 15);
  MoveOver(*far, 30, 40);
  UpOver(*far, 30, 40);
  EXPECT_EQ(Joined(Log), "Src start; Far enter Src 30,40; Far leave Src 30,40; Far drop Src 30,40; Src end Far 30,40; ");

  // A form over Yes: the active one lies above.
  other.SetBounds(Form.Left() + 150, Form.Top(), 300, 200);
  EXPECT_EQ(Screen().ActiveForm(), &other);
  Log.clear();
  // The other form now starts 150 pixels right of Form at the same height. Point (40, 40) of Yes
  // is (190, 50) on Form, and that is (20, 30) of Far: both controls lie under the pointer and
  // only the upper one may hear it.
  Down(20, 15);
  MoveOver(*Yes, 40, 40);
  EXPECT_TRUE(Logged("Far enter Src 20,30")) << Joined(Log);
  EXPECT_FALSE(Logged("Yes enter Src 40,40"));
  Src->EndDrag(false);
  UpOver(*Yes, 40, 40);
  Src->SetTabStop(true);
  Src->SetFocus();  // Form is the active one now
  Log.clear();
  // The same press and move as before with the order of the forms reversed: now Yes is entered at
  // that point.
  Down(20, 15);
  MoveOver(*Yes, 40, 40);
  EXPECT_TRUE(Logged("Yes enter Src 40,40")) << Joined(Log);
  Src->EndDrag(false);
  UpOver(*Yes, 40, 40);
  // A hidden form takes nothing.
  other.Hide();
  Log.clear();
  Down(20, 15);
  // A hidden form's coordinates still convert, so the pointer goes to the very spot where Far
  // would be if it were shown.
  MoveOver(*far, 30, 40);
  EXPECT_FALSE(Logged("Far enter Src 30,40"));
  Src->EndDrag(false);
}

// ---- drag objects ----------------------------------------------------------------------

namespace {
// A drag object that reports its own destruction through Gone, which must therefore outlive it.
// Its two cursors differ from the usual drag cursors, so a test can tell that the object was
// asked.
struct TNote : TDragObject {
  explicit TNote(bool* Gone) : FGone(Gone) {}
  ~TNote() override { *FGone = true; }
  TCursor GetDragCursor(bool Accepted, int32_t, int32_t) override { return Accepted ? crHelp : crNo; }
  std::string Text = "note";
  bool* FGone;
};
}  // namespace

TEST_F(DragTest, ADragObjectOfTheProgramIsTheSourceTargetsSeeAndStaysTheProgramsOwn) {
  bool gone = false;
  auto note = std::make_unique<TNote>(&gone);
  StartOnPress(true);
  // Only a raw pointer is handed over; the unique_ptr keeps the ownership, and so the object has
  // to live until the drag has ended.
  Src->OnStartDrag = [&](TObject*, TDragObject*& O) { O = note.get(); };
  Yes->OnDragOver = [&](TObject*, TObject* From, int32_t X, int32_t Y, TDragState St, bool& A) {
    auto* n = dynamic_cast<TNote*>(From);
    A = n != nullptr;
    // On enter and move the object already knows its target and position when the handler runs.
    // The leave call is kept out of this check.
    if (n && St != dsDragLeave) {
      EXPECT_EQ(n->DragTarget(), Yes);
      EXPECT_EQ(n->DragTargetPos(), (TPoint{X, Y}));
      EXPECT_EQ(n->DragPos(), Yes->ClientToScreen(TPoint{X, Y}));
    }
  };
  Yes->OnDragDrop = [&](TObject*, TObject* From, int32_t, int32_t) {
    Log.push_back("drop " + dynamic_cast<TNote*>(From)->Text);
  };
  Down(20, 15);
  MoveOver(*Yes, 5, 5);
  EXPECT_EQ(Screen().Cursor(), crHelp);
  MoveOver(*No, 5, 5);
  EXPECT_EQ(Screen().Cursor(), crNo);
  MoveOver(*Yes, 7, 8);
  UpOver(*Yes, 7, 8);
  // No sees a source that is not a component, hence "object". Its leave point is (7, 8) of Yes
  // seen from 140 pixels further down, which gives -132. The start is missing because this test
  // replaced the handler that logs it.
  EXPECT_EQ(Joined(Log), "No enter object 5,5; No leave object 7,-132; drop note; Src end Yes 7,8; ");
  EXPECT_TRUE(note->Dropped());
  // The end of the drag does not delete the object; only the reset below does.
  EXPECT_FALSE(gone);
  note.reset();
  EXPECT_TRUE(gone);
}

// A drag whose source stops showing (its form closed, or the source hidden)
// ends cancelled: at once when the queue runs, or with the release already
// queued behind the hiding.  The target hears it leave, nothing is dropped,
// and the release reaches nobody.
TEST_F(DragTest, ADragWhoseFormClosesEndsCancelled) {
  StartOnPress(true);
  TForm other(nullptr);
  other.SetBounds(600, 50, 300, 200);
  // The target sits on a second form, so that it stays visible when the source's form closes.
  auto* far = new TProbe(&other, &other, "Far", TRect(20, 20, 120, 120));
  WireTarget(*far, true);
  far->OnMouseUp = [this](TObject*, TMouseButton, TShiftState, int32_t, int32_t) { Log.push_back("Far up"); };
  other.Show();
  Run();
  const std::pair<const char*, std::function<void()>> ends[] = {
      {"form closed", [this] { Form.Close(); }},
      {"source hidden", [this] { Src->Hide(); }},
  };
  for (const auto& [name, end] : ends)
    for (bool queuedBehind : {false, true}) {
      Log.clear();
      Down(20, 15);
      MoveOver(*far, 30, 40);
      // Queued rather than called, so it runs in turn with the mouse messages. In the second round
      // the release is posted before the queue runs, and both are handled in one pass.
      Application().Post(TMessage::Invoke(end));
      if (!queuedBehind) {
        Run();
        EXPECT_FALSE(Mouse().IsDragging()) << name;
        MoveOver(*far, 31, 41);
      }
      UpOver(*far, 31, 41);
      // The release point differs from the last move by a pixel, yet no "Far move" is logged: the
      // drag is cancelled before the release could count as a move.
      EXPECT_EQ(Joined(Log), "Src start; Far enter Src 30,40; Far leave Src 30,40; Src end null 0,0; ")
          << name << " " << queuedBehind;
      EXPECT_FALSE(Mouse().IsDragging()) << name;
      EXPECT_EQ(Screen().Cursor(), crDefault) << name;
      // Both are shown again whichever of them went away, so each round starts alike.
      Form.Show();
      Src->Show();
      Run();
    }
}

// ---- deleted controls ------------------------------------------------------------------------

TEST_F(DragTest, ATargetDeletedDuringTheDragIsForgotten) {
  StartOnPress(true);
  // Yes deletes itself in OnDragOver.
  Yes->OnDragOver = [this](TObject* S, TObject*, int32_t, int32_t, TDragState, bool& A) {
    A = true;
    Log.push_back("Yes goes");
    Yes = nullptr;
    // The delete comes last because the handler belongs to the control it frees; S is used for it,
    // as Yes has been cleared by then.
    delete static_cast<TProbe*>(S);
  };
  Down(20, 15);
  MoveOver(Form, 160, 20);  // over Yes
  EXPECT_EQ(Yes, nullptr);
  // Yes answered true before it went, but the answer of a deleted target does not count.
  EXPECT_EQ(Screen().Cursor(), crNoDrop);
  MoveOver(Form, 161, 21);
  MoveOver(*No, 5, 5);
  // No is deleted from outside while the pointer is over it.
  TProbe* no = No;
  No = nullptr;
  // Deleting the target takes effect without running the queue. It hears no leave, and the
  // source's end event names no target.
  delete no;
  EXPECT_EQ(Screen().Cursor(), crNoDrop);
  MoveOver(Form, 160, 160);
  UpOver(Form, 160, 160);
  EXPECT_EQ(Joined(Log), "Src start; Yes goes; No enter Src 5,5; Src end null 0,0; ");
  EXPECT_EQ(Screen().Cursor(), crDefault);
}

TEST_F(DragTest, ASourceDeletedDuringTheDragEndsItWithoutEvents) {
  StartOnPress(true);
  // Deleted between two moves.
  Down(20, 15);
  MoveOver(*Yes, 5, 5);
  // The drag ends inside the delete itself: the checks below run before any message is handled.
  // Yes gets no leave event, and no end event is logged.
  delete Src;
  Src = nullptr;
  EXPECT_FALSE(Mouse().IsDragging());
  EXPECT_EQ(Screen().Cursor(), crDefault);
  Application().Post(TMessage::MouseMove(Yes, {ssLeft}, 8, 8));
  Application().Post(TMessage::MouseUp(Yes, mbLeft, {}, 8, 8));
  Run();
  EXPECT_EQ(Joined(Log), "Src start; Yes enter Src 5,5; ");

  // Deleted by the target's OnDragOver, and by its OnDragDrop.
  for (bool inDrop : {false, true}) {
    Log.clear();
    Src = new TProbe(&Form, &Form, "Src", TRect(10, 10, 110, 60));
    StartOnPress(true);
    Src->OnEndDrag = [this](TObject*, TObject*, int32_t, int32_t) { Log.push_back("Src end"); };
    // In the first round the enter call deletes the source, so the queued move and release find no
    // drag left. In the second round the source lives until the drop and only its end event is
    // missing.
    Yes->OnDragOver = [this, inDrop](TObject*, TObject*, int32_t, int32_t, TDragState St, bool& A) {
      Log.push_back(StateName(St));
      A = true;
      if (!inDrop) {
        delete Src;
        Src = nullptr;
      }
    };
    Yes->OnDragDrop = [this](TObject*, TObject*, int32_t, int32_t) {
      Log.push_back("drop");
      delete Src;
      Src = nullptr;
    };
    Down(20, 15);
    // Addressed to Yes in its own coordinates: MoveOver converts through Src, which may be gone by
    // the time the later messages are handled.
    Application().Post(TMessage::MouseMove(Yes, {ssLeft}, 5, 5));
    Application().Post(TMessage::MouseMove(Yes, {ssLeft}, 6, 6));
    Application().Post(TMessage::MouseUp(Yes, mbLeft, {}, 6, 6));
    Run();
    EXPECT_EQ(Joined(Log), inDrop ? "enter; move; leave; drop; " : "enter; ");
    EXPECT_EQ(Src, nullptr);
    EXPECT_FALSE(Mouse().IsDragging());
    EXPECT_EQ(Screen().Cursor(), crDefault);
  }
}
