// F1 help and the look properties children take from their parents.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qel/platform/Forms.h"
#include "qel/platform/Grids.h"
#include "qel/platform/StdCtrls.h"
#include "qel/platform/tests/AppGuard.h"
#include "qel/platform/tests/Probes.h"

using namespace qel;
using probes::TProbe;

TEST(Help, F1AsksForTheFirstTopicGoingUpTheParents) {
  TAppGuard app;
  std::vector<std::string> asked;
  Application().OnHelp = [&](uint16_t Command, int64_t Data, bool& CallHelp) {
    EXPECT_TRUE(CallHelp);
    if (Command == HELP_CONTEXT)
      asked.push_back("context " + std::to_string(Data));
    else if (Command == HELP_COMMAND)
      asked.push_back(std::string("keyword ") + reinterpret_cast<const char*>(Data));
    return true;
  };
  TForm form(nullptr);
  auto* panel = new TProbe(&form, &form, "Panel", Rect(0, 0, 200, 200));
  auto* edit = new TProbe(&form, panel, "Edit", Rect(10, 10, 100, 30));
  edit->SetTabStop(true);
  form.Show();
  ASSERT_TRUE(edit->Focused());
  auto f1 = [&](TShiftState Shift = {}) {
    Application().PostKey(nullptr, VK_F1, Shift);
    Application().ProcessMessages();
  };
  f1();  // no topic anywhere: nobody asked
  form.SetHelpContext(7);
  panel->SetHelpContext(42);
  f1();
  edit->SetHelpKeyword("editing");
  EXPECT_EQ(edit->HelpType(), htKeyword);
  f1();
  edit->SetHelpKeyword("");  // a keyword type without keyword: the parents'
  f1();
  panel->SetHelpType(htKeyword);  // a keyword type on a context: nothing there
  f1();
  EXPECT_EQ(asked, (std::vector<std::string>{"context 42", "keyword editing", "context 42", "context 7"}));
  // Taken by a handler, or with a modifier: no help.
  asked.clear();
  edit->OnKeyDown = [](TObject*, uint16_t& Key, TShiftState) {
    if (Key == VK_F1) Key = 0;
  };
  f1();
  edit->OnKeyDown = nullptr;
  f1({ssShift});
  f1({ssCtrl});
  EXPECT_TRUE(asked.empty());
  // The routines: without a handler false, with one its answer.
  EXPECT_TRUE(Application().HelpContext(3));
  EXPECT_TRUE(Application().HelpKeyword("x"));
  Application().OnHelp = nullptr;
  EXPECT_FALSE(Application().HelpContext(3));
  f1();
  EXPECT_EQ(asked, (std::vector<std::string>{"context 3", "keyword x"}));
}

TEST(LookProperties, Ctl3DAndDoubleBufferedComeFromTheParent) {
  TAppGuard app;
  TForm form(nullptr);
  auto* panel = new TProbe(&form, &form, "Panel", Rect(0, 0, 200, 200));
  auto* inner = new TProbe(&form, panel, "Inner", Rect(0, 0, 20, 20));
  for (TControl* c : std::vector<TControl*>{&form, panel, inner}) {
    EXPECT_TRUE(c->Ctl3D());
    EXPECT_TRUE(c->ParentCtl3D());
    EXPECT_FALSE(c->DoubleBuffered());
    EXPECT_TRUE(c->ParentDoubleBuffered());
  }
  form.SetCtl3D(false);
  form.SetDoubleBuffered(true);
  EXPECT_FALSE(form.ParentCtl3D());
  EXPECT_FALSE(inner->Ctl3D());
  EXPECT_TRUE(inner->DoubleBuffered());
  // A value of its own stops taking the parent's, until asked again.
  panel->SetCtl3D(true);
  EXPECT_FALSE(panel->ParentCtl3D());
  EXPECT_TRUE(inner->Ctl3D());
  panel->SetParentCtl3D(true);
  EXPECT_FALSE(panel->Ctl3D());
  EXPECT_FALSE(inner->Ctl3D());
  panel->SetDoubleBuffered(false);
  EXPECT_FALSE(inner->DoubleBuffered());
  // A control joining a parent takes its values.
  auto* late = new TLabel(&form);
  late->SetParent(&form);
  EXPECT_FALSE(late->Ctl3D());
  EXPECT_TRUE(late->DoubleBuffered());
  // A grid is a control like the others.
  auto* grid = new TStringGrid(&form);
  grid->SetParent(panel);
  EXPECT_FALSE(grid->Ctl3D());
  grid->SetCtl3D(true);
  EXPECT_TRUE(grid->Ctl3D());
  // Stored as set.
  EXPECT_EQ(late->StyleElements(), (TStyleElements{seFont, seClient, seBorder}));
  late->SetStyleElements({seFont});
  EXPECT_EQ(late->StyleElements(), TStyleElements{seFont});
}
