// Charts sharing one list of data items (UseDataOf groups).
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "qel/charts/Qel_rchart.h"
#include "qel/charts/tests/CountingChart.h"
#include "qel/platform/Forms.h"
#include "qel/platform/tests/AppGuard.h"
#include "qel/platform/tests/TempDir.h"

using namespace qel;
using enum TrcItem;
using charttest::TCountingChart;

namespace {

constexpr const char* kSelf = "RChart: Cannot share data with myself";
constexpr const char* kForeign = "RChart: Cannot use foreign data. Other RCharts are using my own data.";
constexpr const char* kMax = "RChart: Max. number of data shares exceeded";

std::vector<std::unique_ptr<TCountingChart>> MakeCharts(int n) {
  std::vector<std::unique_ptr<TCountingChart>> v;
  for (int i = 0; i < n; ++i) {
    v.push_back(std::make_unique<TCountingChart>(nullptr));
    v.back()->SetName("C" + std::to_string(i));
  }
  return v;
}

std::vector<TCustomRChart*> Users(const TCustomRChart& c) {
  std::vector<TCustomRChart*> v;
  for (int32_t i = 0; i < c.DataUsersNum(); ++i) v.push_back(c.DataUsers(i));
  return v;
}

// The boxes shown since the log was cleared: texts in order; every one an
// information box with a single OK button.
std::vector<std::string> Boxes() {
  std::vector<std::string> texts;
  for (const TMessageRecord& r : Application().MessageLog()) {
    EXPECT_EQ(r.DlgType, mtInformation);
    EXPECT_TRUE(r.Buttons == TMsgDlgButtons{mbOK});
    texts.push_back(r.Text);
  }
  Application().ClearMessageLog();
  return texts;
}

// Every chart shows the same items with the same counters.
void ExpectSameData(const std::vector<TCustomRChart*>& group, int32_t n) {
  for (TCustomRChart* c : group) {
    SCOPED_TRACE(c->Name());
    ASSERT_EQ(c->NumItems(), n);
    for (int32_t k = 0; k < kNumItemKinds; ++k)
      EXPECT_EQ(c->ItemCount(static_cast<TrcItem>(k)), group[0]->ItemCount(static_cast<TrcItem>(k)));
    for (int32_t i = 0; i < n; ++i) {
      EXPECT_EQ(c->DataContainer(i).x, group[0]->DataContainer(i).x);
      EXPECT_EQ(c->DataContainer(i).ItemKind, group[0]->DataContainer(i).ItemKind);
      EXPECT_EQ(c->DataLongText(i), group[0]->DataLongText(i));
    }
  }
}

}  // namespace

TEST(RChartShare, GroupRulesAndTheirMessages) {
  TAppGuard app;
  auto c = MakeCharts(7);
  TCustomRChart *A = c[0].get(), *B = c[1].get(), *C = c[2].get(), *D = c[3].get(), *E = c[4].get(),
                *F = c[5].get(), *G = c[6].get();

  A->SetUseDataOf(A);
  EXPECT_EQ(Boxes(), std::vector<std::string>{kSelf});
  EXPECT_EQ(A->UseDataOf(), nullptr);

  B->SetUseDataOf(A);
  C->SetUseDataOf(B);  // a user's data is its owner's
  EXPECT_EQ(C->UseDataOf(), A);
  EXPECT_EQ(Users(*A), (std::vector<TCustomRChart*>{B, C}));
  EXPECT_EQ(B->DataUsersNum(), 0);

  C->SetUseDataOf(A);  // the current owner: nothing at all
  EXPECT_TRUE(Boxes().empty());
  EXPECT_EQ(Users(*A), (std::vector<TCustomRChart*>{B, C}));

  A->SetUseDataOf(D);
  EXPECT_EQ(Boxes(), std::vector<std::string>{kForeign});
  EXPECT_EQ(A->UseDataOf(), nullptr);
  A->SetUseDataOf(nullptr);  // the owner check comes before "nothing to do"
  EXPECT_EQ(Boxes(), std::vector<std::string>{kForeign});

  D->SetUseDataOf(A);
  E->SetUseDataOf(C);
  EXPECT_EQ(Users(*A), (std::vector<TCustomRChart*>{B, C, D, E}));
  F->SetUseDataOf(A);
  G->SetUseDataOf(E);
  EXPECT_EQ(Boxes(), (std::vector<std::string>{kMax, kMax}));
  EXPECT_EQ(F->UseDataOf(), nullptr);
  EXPECT_EQ(G->UseDataOf(), nullptr);
  EXPECT_EQ(Users(*A), (std::vector<TCustomRChart*>{B, C, D, E}));

  // Leaving: the later users move one place down.
  C->SetUseDataOf(nullptr);
  EXPECT_EQ(C->UseDataOf(), nullptr);
  EXPECT_EQ(Users(*A), (std::vector<TCustomRChart*>{B, D, E}));
  EXPECT_EQ(A->DataUsers(3), nullptr);
  EXPECT_EQ(A->DataUsers(-1), nullptr);

  // Moving to another owner leaves the first group.
  D->SetUseDataOf(F);
  EXPECT_EQ(Users(*A), (std::vector<TCustomRChart*>{B, E}));
  EXPECT_EQ(Users(*F), std::vector<TCustomRChart*>{D});
  // The user of a full owner asking for a fellow user: still one owner too many.
  for (TCustomRChart* x : {C, G}) x->SetUseDataOf(A);
  E->SetUseDataOf(B);
  EXPECT_EQ(Boxes(), std::vector<std::string>{kMax});
  EXPECT_EQ(Users(*A), (std::vector<TCustomRChart*>{B, E, C, G}));
  EXPECT_TRUE(Boxes().empty());
}

TEST(RChartShare, EveryDataChangeReachesTheWholeGroup) {
  TAppGuard app;
  TTempDir tmp;
  auto c = MakeCharts(4);
  TCustomRChart *A = c[0].get(), *B = c[1].get(), *C = c[2].get(), *D = c[3].get();
  {
    auto src = std::make_unique<TCustomRChart>(nullptr);
    src->MarkAt(7.0, 7.0, 1);
    src->Text(1.0, 1.0, 10, "a long text stored in a slot of its own");
    src->SaveData(tmp.Path("f.dat"));
  }
  for (TCustomRChart* x : {B, C}) x->SetUseDataOf(A);
  const std::vector<TCustomRChart*> group{A, B, C};

  // Each step runs on one member; afterwards every member counts `n` items.
  struct Step {
    const char* what;
    std::function<void()> run;
    int32_t n;
  };
  TrcChartItem rect;
  ClearChartItem(rect);
  rect.ItemKind = tkRect;
  rect.x = 42;
  const Step steps[] = {
      {"user appends a mark", [&] { B->MarkAt(1.0, 2.0, 3); }, 1},
      {"owner appends a line", [&] { A->Line(0.0, 0.0, 1.0, 1.0); }, 2},
      {"user appends a long text", [&] { C->Text(3.0, 3.0, 12, "more than fifteen bytes of text"); }, 3},
      {"user adds an annotation (its own)",
       [&] {
         B->SetAnnoMode(true);
         B->MarkAt(4.0, 4.0, 1);
         B->SetAnnoMode(false);
         EXPECT_EQ(B->NumAnnos(), 1);
         EXPECT_EQ(A->NumAnnos(), 0);
       },
       3},
      {"user loads, appending", [&] { EXPECT_EQ(B->LoadData(tmp.Path("f.dat"), true), 2); }, 5},
      {"user sets item params", [&] { C->SetItemParams(0, rect); }, 5},
      {"owner removes an item", [&] { A->RemoveItem(1); }, 4},
      {"user removes by class", [&] { B->RemoveItemsByClass(99); }, 4},
      {"user removes the last", [&] { C->RemoveLastItem(); }, 3},
      {"user loads, replacing", [&] { EXPECT_EQ(C->LoadData(tmp.Path("f.dat"), false), 2); }, 2},
      {"user clears", [&] { B->ClearGraf(); }, 0},
      {"user appends after clearing", [&] { B->MarkAt(5.0, 5.0, 1); }, 1},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    s.run();
    ExpectSameData(group, s.n);
  }
  // A chart joining later takes the group's items in place of its own.
  D->MarkAt(9.0, 9.0, 1);
  D->MarkAt(9.0, 9.0, 1);
  D->SetUseDataOf(C);
  ExpectSameData({A, B, C, D}, 1);

  // The long texts travel with the items.
  B->Text(1.0, 1.0, 10, "another text longer than the inline part");
  EXPECT_EQ(A->DataLongText(1), "another text longer than the inline part");
  EXPECT_EQ(A->NumLongTextsData(), B->NumLongTextsData());
}

TEST(RChartShare, ShowGrafRepaintsTheOtherMembers) {
  TAppGuard app;
  auto c = MakeCharts(4);
  TCountingChart *A = c[0].get(), *B = c[1].get(), *C = c[2].get(), *X = c[3].get();
  for (auto& x : c) x->SetSuppressPaint(false);
  B->SetUseDataOf(A);
  C->SetUseDataOf(A);
  for (int i = 0; i < 5; ++i) B->MarkAt(1.0 * i, 1.0 * i, 1);

  auto paints = [&] { return std::array<int, 4>{A->Paints, B->Paints, C->Paints, X->Paints}; };
  auto since = [&](const std::array<int, 4>& before) {
    const std::array<int, 4> now = paints();
    return std::array<int, 4>{now[0] - before[0], now[1] - before[1], now[2] - before[2], now[3] - before[3]};
  };
  // B draws itself through the plot image, then owner and users (B too)
  // repaint as a style change does.
  auto before = paints();
  B->ShowGraf();
  EXPECT_EQ(since(before), (std::array<int, 4>{1, 1, 1, 0}));
  before = paints();
  A->ShowGraf();
  EXPECT_EQ(since(before), (std::array<int, 4>{0, 1, 1, 0}));
  // Hidden, B shows nothing itself but the others still repaint.
  B->SetVisible(false);
  before = paints();
  B->ShowGraf();
  EXPECT_EQ(since(before), (std::array<int, 4>{1, 1, 1, 0}));
  // Without AutoRedraw the style changes do not repaint.
  for (auto& x : c) x->SetAutoRedraw(false);
  B->SetVisible(true);
  before = paints();
  B->ShowGraf();
  EXPECT_EQ(since(before), (std::array<int, 4>{0, 1, 0, 0}));
  for (auto& x : c) x->SetAutoRedraw(true);

  // Membership changes repaint conditionally.
  before = paints();
  C->SetUseDataOf(nullptr);
  X->SetUseDataOf(A);
  EXPECT_EQ(since(before), (std::array<int, 4>{0, 0, 1, 1}));
}

TEST(RChartShare, LeavingKeepsAPrivateCopy) {
  TAppGuard app;
  auto c = MakeCharts(3);
  TCustomRChart *A = c[0].get(), *B = c[1].get(), *C = c[2].get();
  B->SetUseDataOf(A);
  C->SetUseDataOf(A);
  B->MarkAt(1.0, 1.0, 1);
  B->Text(2.0, 2.0, 10, "a text of more than fifteen bytes");
  B->SetUseDataOf(nullptr);
  ExpectSameData({A, B, C}, 2);
  B->MarkAt(3.0, 3.0, 1);
  A->ClearGraf();
  EXPECT_EQ(B->NumItems(), 3);
  EXPECT_EQ(B->DataLongText(1), "a text of more than fifteen bytes");
  EXPECT_EQ(C->NumItems(), 0);
  EXPECT_EQ(A->NumItems(), 0);
}

TEST(RChartShare, DestroyingOrResettingAMemberLeavesTheOthersWorking) {
  TAppGuard app;
  // Which member goes (0 the owner), and whether it is reset or destroyed.
  for (int gone = 0; gone < 3; ++gone) {
    for (bool reset : {false, true}) {
      SCOPED_TRACE(std::to_string(gone) + (reset ? " reset" : " destroyed"));
      auto c = MakeCharts(3);
      for (auto& x : c) x->SetSuppressPaint(false);
      c[1]->SetUseDataOf(c[0].get());
      c[2]->SetUseDataOf(c[0].get());
      c[1]->MarkAt(1.0, 1.0, 1);
      c[2]->Text(2.0, 2.0, 10, "a text of more than fifteen bytes");
      TCustomRChart* goneChart = c[gone].get();
      if (reset) {
        c[gone]->ResetComp();
        EXPECT_EQ(c[gone]->UseDataOf(), nullptr);
        EXPECT_EQ(c[gone]->DataUsersNum(), 0);
        EXPECT_EQ(c[gone]->NumItems(), 0);
        EXPECT_EQ(c[gone]->ItemCount(tkNone), 1);
      } else {
        c[gone].reset();
      }
      std::vector<TCustomRChart*> rest;
      for (auto& x : c)
        if (x && x.get() != goneChart) rest.push_back(x.get());
      // Everybody still holds the items; nobody refers to the gone chart.
      for (TCustomRChart* x : rest) {
        EXPECT_EQ(x->NumItems(), 2);
        EXPECT_EQ(x->DataLongText(1), "a text of more than fifteen bytes");
        EXPECT_NE(x->UseDataOf(), goneChart);
        for (int32_t i = 0; i < x->DataUsersNum(); ++i) EXPECT_NE(x->DataUsers(i), goneChart);
      }
      // The owner going releases its users into charts of their own.
      if (gone == 0) {
        EXPECT_EQ(rest[0]->UseDataOf(), nullptr);
        rest[0]->MarkAt(3.0, 3.0, 1);
        EXPECT_EQ(rest[1]->NumItems(), 2);
      } else {
        EXPECT_EQ(Users(*c[0]).size(), 1u);
        rest.back()->MarkAt(3.0, 3.0, 1);
        EXPECT_EQ(rest.front()->NumItems(), 3);
      }
      for (TCustomRChart* x : rest) x->ShowGraf();
      if (reset) {
        c[gone]->MarkAt(4.0, 4.0, 1);
        for (TCustomRChart* x : rest) EXPECT_LE(x->NumItems(), 3);
      }
    }
  }
}

TEST(RChartShare, GrowingTheSharedListNeverCutsItBelowTheGroupsItems) {
  TAppGuard app;
  auto c = MakeCharts(2);
  TCustomRChart *A = c[0].get(), *B = c[1].get();
  A->SetAllocSize(1000);
  B->SetAllocSize(3);
  B->SetUseDataOf(A);
  for (int i = 0; i < 1500; ++i) A->MarkAt(1.0 * i, 0.0, 1);
  for (int i = 0; i < 700; ++i) B->MarkAt(1.0 * (1500 + i), 0.0, 1);
  ASSERT_EQ(A->NumItems(), 2200);
  EXPECT_GE(A->NumAllocData(), 2200);
  EXPECT_EQ(A->NumAllocData(), B->NumAllocData());
  for (int32_t i : {0, 1499, 1500, 2199}) EXPECT_EQ(A->DataContainer(i).x, i);
  A->MarkAt(-1.0, 0.0, 1);
  EXPECT_EQ(B->DataContainer(2200).x, -1.0);
}

TEST(RChartShare, AssignWithinAndAcrossGroups) {
  TAppGuard app;
  auto c = MakeCharts(3);
  TCustomRChart *A = c[0].get(), *B = c[1].get(), *S = c[2].get();
  B->SetUseDataOf(A);
  A->MarkAt(1.0, 1.0, 1);
  A->MarkAt(2.0, 2.0, 1);
  B->Assign(A);  // the same items: nothing may be lost
  ExpectSameData({A, B}, 2);
  EXPECT_EQ(B->DataContainer(1).x, 2.0);
  for (int i = 0; i < 5; ++i) S->Line(1.0 * i, 0.0, 1.0, 1.0);
  B->Assign(S);  // the group takes the copied items
  ExpectSameData({A, B, S}, 5);
  EXPECT_EQ(B->UseDataOf(), A);
  S->ClearGraf();  // a copy, not a share
  EXPECT_EQ(A->NumItems(), 5);
}
