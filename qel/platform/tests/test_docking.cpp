// Docking with posted mouse messages: a control dragged out of its parent
// floats in a form of its own and docks back to each edge of a dock site;
// OnUnDock and OnDockOver refusing; ManualDock and ManualFloat; the floating
// form closed, and dock sites and floating forms deleted.
#include <gtest/gtest.h>

#include <algorithm>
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

std::string NameOf(TObject* O) {
  if (!O) return "null";
  auto* c = dynamic_cast<TComponent*>(O);
  return c ? (c->Name().empty() ? "form" : c->Name()) : "object";
}

std::string RectText(const TRect& R) {
  return XY(R.Left, R.Top) + "-" + XY(R.Right, R.Bottom);
}

// A shown form with a plain panel Home holding Tool (80 x 60, dkDock,
// dmAutomatic), and two dock sites: Site (300 x 200) and Dock2.
class DockTest : public ::testing::Test {
 protected:
  DockTest() {
    Form.SetName("F");
    Form.SetBounds(100, 50, 500, 400);
    Home = new TProbe(&Form, &Form, "Home", TRect(10, 10, 190, 390));
    Site = new TProbe(&Form, &Form, "Site", TRect(200, 10, 500, 210), clAqua);
    Dock2 = new TProbe(&Form, &Form, "Dock2", TRect(200, 250, 500, 390), clYellow);
    Tool = new TProbe(&Form, Home, "Tool", TRect(10, 10, 90, 70), clNavy);
    Tool->SetCaption("Tools");
    Tool->SetDragKind(dkDock);
    Tool->SetDragMode(dmAutomatic);
    for (TProbe* s : {Site, Dock2}) {
      s->SetDockSite(true);
      s->OnDockOver = [this](TObject* S, TDragDockObject* D, int32_t X, int32_t Y, TDragState St, bool&) {
        Log.push_back(NameOf(S) + " " + StateName(St) + " " + NameOf(D->Control()) + " " + XY(X, Y));
      };
      s->OnDockDrop = [this](TObject* S, TDragDockObject* D, int32_t X, int32_t Y) {
        Log.push_back(NameOf(S) + " dockdrop " + NameOf(D->Control()) + " " + XY(X, Y));
      };
    }
    Tool->OnStartDock = [this](TObject* S, TDragDockObject*&) { Log.push_back(NameOf(S) + " startdock"); };
    Tool->OnEndDock = [this](TObject* S, TObject* T, int32_t X, int32_t Y) {
      Log.push_back(NameOf(S) + " enddock " + NameOf(T) + " " + XY(X, Y));
    };
    Form.Show();
    Application().ProcessMessages();
  }

  void Run() { Application().ProcessMessages(); }
  // A dock drag of Tool, grabbed at (20, 15) of it, to the screen point P;
  // the press and every message name Tool.
  void DragToolTo(TPoint P, bool Release = true) {
    Application().Post(TMessage::MouseDown(Tool, mbLeft, {}, 20, 15));
    Application().Post(TMessage::MouseMove(Tool, {ssLeft}, 26, 15));  // past the threshold
    const TPoint p = Tool->ScreenToClient(P);
    Application().Post(TMessage::MouseMove(Tool, {ssLeft}, p.X, p.Y));
    if (Release) Application().Post(TMessage::MouseUp(Tool, mbLeft, {}, p.X, p.Y));
    Run();
  }
  TPoint At(const TControl& C, int32_t X, int32_t Y) { return C.ClientToScreen(TPoint{X, Y}); }
  TCustomDockForm* FloatingForm() { return dynamic_cast<TCustomDockForm*>(Tool->HostDockSite()); }

  TAppGuard Guard;
  TForm Form{nullptr};
  TProbe* Home;
  TProbe* Site;
  TProbe* Dock2;
  TProbe* Tool;
  Lines Log;
};

}  // namespace

TEST_F(DockTest, AControlDraggedOutFloatsInAToolWindowOfItsSizeWhereItWasDropped) {
  EXPECT_FALSE(Tool->Floating());
  EXPECT_EQ(Tool->HostDockSite(), nullptr);  // Home is no dock site
  const int32_t forms = Screen().FormCount();
  // The press alone is no dock drag: a click never undocks.
  Application().PostClick(Tool, 20, 15);
  Run();
  EXPECT_EQ(Tool->Parent(), Home);
  EXPECT_FALSE(Tool->Dragging());

  DragToolTo(TPoint{700, 600}, false);
  EXPECT_TRUE(Mouse().IsDragging());
  EXPECT_EQ(Screen().Cursor(), crDefault);  // no site here: a drop floats it
  Application().Post(TMessage::MouseUp(Tool, mbLeft, {}, 700 - 120, 600 - 70));
  Run();
  EXPECT_EQ(Joined(Log), "Tool startdock; Tool enddock null 0,0; ");
  ASSERT_TRUE(Tool->Floating());
  TCustomDockForm* f = FloatingForm();
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(Screen().FormCount(), forms + 1);
  EXPECT_EQ(f->Owner(), Tool);
  EXPECT_TRUE(f->Visible());
  EXPECT_EQ(f->BorderStyle(), bsSizeToolWin);
  EXPECT_EQ(f->Caption(), "Tools");
  // The point grabbed, (20, 15) of Tool, lies under the pointer.
  EXPECT_EQ(RectText(f->BoundsRect()), RectText(TRect(680, 585, 760, 645)));
  EXPECT_EQ(Tool->Align(), alClient);
  EXPECT_EQ(RectText(Tool->BoundsRect()), RectText(TRect(0, 0, 80, 60)));
  EXPECT_EQ(Home->ControlCount(), 0);
  EXPECT_EQ(Screen().Cursor(), crDefault);

  // Dragged on while floating, it moves with its form.
  Log.clear();
  DragToolTo(TPoint{300, 700});
  EXPECT_EQ(f, FloatingForm());
  EXPECT_EQ(RectText(f->BoundsRect()), RectText(TRect(280, 685, 360, 745)));
  EXPECT_EQ(Joined(Log), "Tool startdock; Tool enddock null 0,0; ");
}

TEST_F(DockTest, DroppedOnADockSiteItDocksToTheNearestEdgeOrFillsTheMiddleThird) {
  struct Case {
    int32_t X, Y;  // in Site
    TAlign Align;
    TRect Bounds;  // in Site
  };
  const Case cases[] = {
      {5, 100, alLeft, TRect(0, 0, 80, 200)},     {150, 3, alTop, TRect(0, 0, 300, 60)},
      {294, 100, alRight, TRect(220, 0, 300, 200)}, {150, 197, alBottom, TRect(0, 140, 300, 200)},
      {150, 100, alClient, TRect(0, 0, 300, 200)}, {100, 67, alClient, TRect(0, 0, 300, 200)},
      {99, 100, alLeft, TRect(0, 0, 80, 200)},     {150, 66, alTop, TRect(0, 0, 300, 60)},
      {0, 0, alLeft, TRect(0, 0, 80, 200)},        {299, 199, alRight, TRect(220, 0, 300, 200)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(XY(c.X, c.Y));
    // Out to float, then onto the site.
    DragToolTo(TPoint{900, 700});
    ASSERT_TRUE(Tool->Floating());
    TCustomDockForm* f = FloatingForm();
    Log.clear();
    DragToolTo(At(*Site, c.X, c.Y));
    EXPECT_EQ(Tool->Parent(), Site);
    EXPECT_EQ(Tool->HostDockSite(), Site);
    EXPECT_FALSE(Tool->Floating());
    EXPECT_EQ(Tool->Align(), c.Align);
    EXPECT_EQ(RectText(Tool->BoundsRect()), RectText(c.Bounds));
    EXPECT_FALSE(f->Visible());  // kept, hidden, for the next float
    EXPECT_EQ(f->ControlCount(), 0);
    const std::string at = XY(c.X, c.Y);
    EXPECT_EQ(Joined(Log), "Tool startdock; Site enter Tool " + at + "; Site leave Tool " + at +
                               "; Site dockdrop Tool " + at + "; Tool enddock Site " + at + "; ");
  }
  // It floats again with its own size, in the same form.
  TCustomDockForm* f = Tool->Components(0) ? dynamic_cast<TCustomDockForm*>(Tool->Components(0)) : nullptr;
  DragToolTo(TPoint{900, 700});
  EXPECT_EQ(FloatingForm(), f);
  EXPECT_EQ(RectText(f->BoundsRect()), RectText(TRect(880, 685, 960, 745)));
  EXPECT_EQ(Tool->ComponentCount(), 1);
}

TEST_F(DockTest, TheDragObjectTellsWhereTheControlWouldGoAndTheCursorShowsASite) {
  TRect rect;
  TAlign align = alNone;
  bool floating = true;
  Site->OnDockOver = [&](TObject*, TDragDockObject* D, int32_t, int32_t, TDragState, bool&) {
    rect = D->DockRect();
    align = D->DropAlign();
    floating = D->Floating();
    EXPECT_EQ(D->DropOnControl(), nullptr);
  };
  Tool->SetDragCursor(crHandPoint);
  DragToolTo(At(*Site, 290, 100), false);
  EXPECT_EQ(align, alRight);
  EXPECT_FALSE(floating);
  EXPECT_EQ(RectText(rect), RectText(TRect(At(*Site, 220, 0), At(*Site, 300, 200))));
  EXPECT_EQ(Screen().Cursor(), crHandPoint);
  // Refused: the cursor says it would float.
  Site->OnDockOver = [](TObject*, TDragDockObject*, int32_t, int32_t, TDragState, bool& A) { A = false; };
  const TPoint p = Tool->ScreenToClient(At(*Site, 150, 100));
  Application().Post(TMessage::MouseMove(Tool, {ssLeft}, p.X, p.Y));
  Run();
  EXPECT_EQ(Screen().Cursor(), crDefault);
  // Escape: nothing moves.
  Log.clear();
  Application().PostKey(nullptr, VK_ESCAPE);
  Run();
  EXPECT_EQ(Tool->Parent(), Home);
  EXPECT_EQ(Joined(Log), "Tool enddock null 0,0; ");
  Application().Post(TMessage::MouseUp(Tool, mbLeft, {}, p.X, p.Y));
  Run();
  EXPECT_EQ(Tool->Parent(), Home);
  // A drop on the refusing site floats it there.
  DragToolTo(At(*Site, 150, 100));
  EXPECT_TRUE(Tool->Floating());
  EXPECT_EQ(FloatingForm()->BoundsRect().TopLeft(), At(*Site, 130, 85));
}

TEST_F(DockTest, OnUnDockRefusingKeepsTheControlInItsSite) {
  ASSERT_TRUE(Tool->ManualDock(Site, nullptr, alLeft));
  EXPECT_EQ(Joined(Log), "Site dockdrop Tool 0,0; ");
  EXPECT_EQ(Tool->HostDockSite(), Site);
  EXPECT_EQ(RectText(Tool->BoundsRect()), RectText(TRect(0, 0, 80, 200)));
  bool allow = false;
  Site->OnUnDock = [&](TObject* S, TControl* Client, TWinControl* NewTarget, bool& Allow) {
    Log.push_back(NameOf(S) + " undock " + NameOf(Client) + " " + NameOf(NewTarget));
    Allow = allow;
  };
  Log.clear();
  DragToolTo(TPoint{900, 700});  // to float
  DragToolTo(At(*Dock2, 150, 70));
  EXPECT_EQ(Tool->Parent(), Site);
  EXPECT_EQ(Tool->Align(), alLeft);
  EXPECT_EQ(Tool->ComponentCount(), 0);  // no floating form was made
  // A docked control's drag starts over its own site.
  EXPECT_EQ(Joined(Log), "Tool startdock; Site enter Tool 26,15; Site leave Tool 600,640; "
                         "Site undock Tool null; Tool enddock null 0,0; "
                         "Tool startdock; Site enter Tool 26,15; Site leave Tool 150,310; "
                         "Dock2 enter Tool 150,70; Dock2 leave Tool 150,70; "
                         "Site undock Tool Dock2; Tool enddock null 0,0; ");
  EXPECT_FALSE(Tool->ManualFloat(TRect(0, 0, 50, 50)));
  EXPECT_FALSE(Tool->ManualDock(Dock2, nullptr, alTop));
  EXPECT_EQ(Tool->Parent(), Site);
  // Within its site it moves without asking.
  Log.clear();
  DragToolTo(At(*Site, 150, 5));
  EXPECT_EQ(Tool->Align(), alTop);
  EXPECT_EQ(Tool->Height(), 60);
  EXPECT_EQ(Joined(Log), "Tool startdock; Site enter Tool 26,15; Site move Tool 150,5; Site leave Tool 150,5; "
                         "Site dockdrop Tool 150,5; Tool enddock Site 150,5; ");
  allow = true;
  Log.clear();
  DragToolTo(At(*Dock2, 150, 70));
  EXPECT_EQ(Tool->Parent(), Dock2);
  EXPECT_EQ(Tool->Align(), alClient);
  EXPECT_NE(std::find(Log.begin(), Log.end(), "Site undock Tool Dock2"), Log.end()) << Joined(Log);
}

TEST_F(DockTest, ManualDockAndManualFloat) {
  ASSERT_TRUE(Tool->ManualDock(Site));  // alNone: unaligned at the top-left, its size
  EXPECT_EQ(Tool->Align(), alNone);
  EXPECT_EQ(RectText(Tool->BoundsRect()), RectText(TRect(0, 0, 80, 60)));
  ASSERT_TRUE(Tool->ManualDock(Dock2, nullptr, alBottom));
  EXPECT_EQ(RectText(Tool->BoundsRect()), RectText(TRect(0, 80, 300, 140)));
  // Floats where it shows, with its undocked size.
  const TPoint origin = Tool->ClientOrigin();
  ASSERT_TRUE(Tool->ManualDock(nullptr));
  ASSERT_TRUE(Tool->Floating());
  EXPECT_EQ(RectText(FloatingForm()->BoundsRect()), RectText(TRect(origin, TPoint{origin.X + 80, origin.Y + 60})));
  ASSERT_TRUE(Tool->ManualFloat(TRect(30, 40, 230, 140)));
  EXPECT_EQ(RectText(FloatingForm()->BoundsRect()), RectText(TRect(30, 40, 230, 140)));
  EXPECT_EQ(Tool->UndockWidth(), 200);
  EXPECT_EQ(RectText(Tool->BoundsRect()), RectText(TRect(0, 0, 200, 100)));
  // Empty: the size stays.
  ASSERT_TRUE(Tool->ManualFloat(TRect(10, 10, 10, 5)));
  EXPECT_EQ(RectText(FloatingForm()->BoundsRect()), RectText(TRect(10, 10, 210, 110)));
  // Never into itself.
  auto* inner = new TProbe(&Form, Tool, "Inner", TRect(0, 0, 10, 10));
  inner->SetDockSite(true);
  EXPECT_FALSE(Tool->ManualDock(inner));
  EXPECT_FALSE(Tool->ManualDock(Tool));
  EXPECT_TRUE(Tool->Floating());
  // Forms are never docked.
  TForm other(nullptr);
  EXPECT_FALSE(other.ManualDock(Site));
  EXPECT_FALSE(other.ManualFloat(TRect(0, 0, 10, 10)));
  EXPECT_EQ(other.Parent(), nullptr);
}

TEST_F(DockTest, AClosedFloatingFormHidesWithItsControlAndComesBack) {
  ASSERT_TRUE(Tool->ManualFloat(TRect(700, 100, 780, 160)));
  TCustomDockForm* f = FloatingForm();
  f->OnClose = [](TObject*, TCloseAction& A) { A = caFree; };
  f->Close();
  Run();
  ASSERT_EQ(FloatingForm(), f);  // still there, with Tool in it
  EXPECT_FALSE(f->Visible());
  EXPECT_TRUE(Tool->Floating());
  EXPECT_TRUE(Tool->Visible());
  ASSERT_TRUE(Tool->ManualFloat(TRect(700, 100, 780, 160)));
  EXPECT_TRUE(f->Visible());
}

// A dock drag whose form closes ends cancelled: the control stays where it
// was, docked or floating.
TEST_F(DockTest, ADockDragWhoseFormClosesEndsWhereItBegan) {
  DragToolTo(At(*Site, 150, 20), false);
  ASSERT_TRUE(Mouse().IsDragging());
  Application().Post(TMessage::Invoke([this] { Form.Close(); }));
  const TPoint p = Tool->ScreenToClient(At(*Site, 150, 20));
  Application().Post(TMessage::MouseUp(Tool, mbLeft, {}, p.X, p.Y));
  Run();
  EXPECT_EQ(Joined(Log), "Tool startdock; Site enter Tool 150,20; Site leave Tool 150,20; Tool enddock null 0,0; ");
  EXPECT_EQ(Tool->Parent(), Home);
  EXPECT_FALSE(Mouse().IsDragging());
  Form.Show();
  // Floating: its floating form closed.
  ASSERT_TRUE(Tool->ManualFloat(TRect(700, 100, 780, 160)));
  TCustomDockForm* f = FloatingForm();
  Log.clear();
  DragToolTo(At(*Site, 150, 20), false);
  ASSERT_TRUE(Mouse().IsDragging());
  Application().Post(TMessage::Invoke([f] { f->Close(); }));
  const TPoint q = Tool->ScreenToClient(At(*Site, 150, 20));
  Application().Post(TMessage::MouseUp(Tool, mbLeft, {}, q.X, q.Y));
  Run();
  EXPECT_EQ(Joined(Log), "Tool startdock; Site enter Tool 150,20; Site leave Tool 150,20; Tool enddock null 0,0; ");
  EXPECT_EQ(FloatingForm(), f);
  EXPECT_FALSE(f->Visible());
  EXPECT_FALSE(Mouse().IsDragging());
}

TEST_F(DockTest, ASiteDeletedWhileTheControlFloatsChangesNothingForIt) {
  ASSERT_TRUE(Tool->ManualDock(Site, nullptr, alTop));
  DragToolTo(TPoint{900, 700});
  ASSERT_TRUE(Tool->Floating());
  TCustomDockForm* f = FloatingForm();
  delete Site;
  Site = nullptr;
  Run();
  EXPECT_TRUE(Tool->Floating());
  EXPECT_EQ(FloatingForm(), f);
  EXPECT_TRUE(f->Visible());
  // Docked again elsewhere, and out again.
  DragToolTo(At(*Dock2, 150, 130));
  EXPECT_EQ(Tool->Parent(), Dock2);
  EXPECT_EQ(Tool->Align(), alBottom);
  DragToolTo(TPoint{900, 700});
  EXPECT_EQ(FloatingForm(), f);
}

TEST_F(DockTest, TheFloatingFormGoesWithItsControlAndTakesItWhenDeleted) {
  const int32_t forms = Screen().FormCount();
  // A site deleted with the control docked in it: the control and its
  // hidden floating form go with it.
  ASSERT_TRUE(Tool->ManualFloat(TRect(700, 100, 780, 160)));
  ASSERT_TRUE(Tool->ManualDock(Site, nullptr, alTop));
  EXPECT_EQ(Screen().FormCount(), forms + 1);
  delete Site;
  Site = nullptr;
  Tool = nullptr;
  EXPECT_EQ(Screen().FormCount(), forms);
  // A floating form deleted: its control goes too, once.
  Tool = new TProbe(&Form, Home, "Tool2", TRect(10, 10, 90, 70));
  ASSERT_TRUE(Tool->ManualFloat(TRect(700, 100, 780, 160)));
  delete FloatingForm();
  Tool = nullptr;
  EXPECT_EQ(Screen().FormCount(), forms);
  EXPECT_EQ(Form.FindComponent("Tool2"), nullptr);
  // A floating control deleted while its drag goes.
  Tool = new TProbe(&Form, Home, "Tool3", TRect(10, 10, 90, 70));
  Tool->SetDragKind(dkDock);
  Tool->SetDragMode(dmAutomatic);
  ASSERT_TRUE(Tool->ManualFloat(TRect(700, 100, 780, 160)));
  DragToolTo(At(*Dock2, 10, 10), false);
  EXPECT_TRUE(Mouse().IsDragging());
  delete Tool;
  Tool = nullptr;
  EXPECT_FALSE(Mouse().IsDragging());
  EXPECT_EQ(Screen().FormCount(), forms);
  Application().Post(TMessage::MouseUp(Dock2, mbLeft, {}, 10, 10));
  Run();
  EXPECT_EQ(Dock2->ControlCount(), 0);
}
