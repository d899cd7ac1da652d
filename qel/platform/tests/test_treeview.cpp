#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "qel/platform/ComCtrls.h"
#include "qel/platform/ExtCtrls.h"
#include "qel/platform/Forms.h"
#include "qel/platform/tests/AppGuard.h"

using namespace qel;

namespace {

using Lines = std::vector<std::string>;

struct TTreeFixture {
  TAppGuard App;
  TForm Form{nullptr};
  TTreeView* Tree;
  TTreeFixture() {
    Form.SetBounds(0, 0, 300, 300);
    Tree = new TTreeView(&Form);
    Tree->SetParent(&Form);
    Tree->SetBounds(10, 10, 200, 200);
    Form.Show();
  }
  // "a" with children a1, a2 (a2 with a21), "b", "c" with a child c1.
  void Build() {
    TTreeNodes& n = Tree->Items();
    TTreeNode* a = n.Add(nullptr, "a");
    n.AddChild(a, "a1");
    n.AddChild(n.AddChild(a, "a2"), "a21");
    n.Add(a, "b");
    n.AddChild(n.Add(nullptr, "c"), "c1");
  }
  TTreeNode* Find(const std::string& text) {
    for (int32_t i = 0; i < Tree->Items().Count(); ++i)
      if (Tree->Items()[i]->Text() == text) return Tree->Items()[i];
    return nullptr;
  }
  std::string Sel() { return Tree->Selected() ? Tree->Selected()->Text() : "-"; }
  std::string RowsText() {
    std::string s;
    for (TTreeNode* n = Tree->Items().GetFirstNode(); n; n = n->GetNext())
      if (n->IsVisible()) s += (s.empty() ? "" : " ") + n->Text();
    return s;
  }
  void Key(uint16_t key, char ch = 0) {
    Application().PostKey(Tree, key, {}, ch);
    Application().ProcessMessages();
  }
};

Lines Texts(const TTreeNodes& nodes) {
  Lines out;
  for (int32_t i = 0; i < nodes.Count(); ++i) out.push_back(nodes[i]->Text());
  return out;
}

}  // namespace

TEST(TreeView, StructureIndexOrderAndDeletion) {
  TTreeFixture f;
  f.Build();
  TTreeNodes& n = f.Tree->Items();
  TTreeNode* a = f.Find("a");
  n.AddChildFirst(a, "a0");
  n.Insert(f.Find("b"), "ab");
  n.AddFirst(a, "first");
  EXPECT_EQ(Texts(n), (Lines{"first", "a", "a0", "a1", "a2", "a21", "ab", "b", "c", "c1"}));
  EXPECT_EQ(n.Count(), 10);
  TTreeNode* a21 = f.Find("a21");
  EXPECT_EQ(a21->Level(), 2);
  EXPECT_EQ(a21->Parent()->Text(), "a2");
  EXPECT_EQ(a21->AbsoluteIndex(), 5);
  EXPECT_EQ(f.Find("b")->Index(), 3);
  EXPECT_EQ(a->Count(), 3);
  EXPECT_EQ(a->Item(2)->Text(), "a2");
  EXPECT_EQ(f.Find("c1")->GetPrev()->Text(), "c");
  EXPECT_EQ(f.Find("c")->GetPrev()->Text(), "b");
  EXPECT_EQ(f.Find("b")->GetPrev()->Text(), "ab");
  for (int32_t bad : {-1, 10, 1 << 30}) EXPECT_THROW(n.Item(bad), EListError) << bad;
  EXPECT_THROW(a->Item(3), EListError);
  // Backwards after forwards still finds the right nodes.
  EXPECT_EQ(n[9]->Text(), "c1");
  EXPECT_EQ(n[2]->Text(), "a0");

  Lines deleted;
  f.Tree->OnDeletion = [&](TObject*, TTreeNode* node) { deleted.push_back(node->Text()); };
  a->Delete();
  EXPECT_EQ(deleted, (Lines{"a0", "a1", "a21", "a2", "a"}));
  EXPECT_EQ(Texts(n), (Lines{"first", "ab", "b", "c", "c1"}));
  EXPECT_EQ(f.Find("b")->Index(), 2);
  f.Find("c")->DeleteChildren();
  EXPECT_FALSE(f.Find("c")->HasChildren());
  n.Clear();
  EXPECT_EQ(n.Count(), 0);
  EXPECT_EQ(n.GetFirstNode(), nullptr);
  EXPECT_EQ(deleted.size(), 10u);

  // Nodes of another tree are refused.
  TTreeView other(nullptr);
  TTreeNode* stranger = other.Items().Add(nullptr, "x");
  EXPECT_THROW(n.AddChild(stranger, "y"), EInvalidOperation);
}

TEST(TreeView, LazyChildrenInOnExpanding) {
  TTreeFixture f;
  TTreeNodes& n = f.Tree->Items();
  // Folders that say they have children and get them when opened; "empty"
  // gets none, "locked" refuses.
  for (const char* name : {"docs", "empty", "locked"}) n.Add(nullptr, name)->SetHasChildren(true);
  Lines log;
  f.Tree->OnExpanding = [&](TObject*, TTreeNode* node, bool& allow) {
    log.push_back("expanding " + node->Text());
    if (node->Text() == "locked") allow = false;
    if (node->Text() == "docs" && node->Count() == 0)
      for (int i = 0; i < 3; ++i) n.AddChild(node, "doc" + std::to_string(i))->SetHasChildren(i == 0);
  };
  f.Tree->OnExpanded = [&](TObject*, TTreeNode* node) { log.push_back("expanded " + node->Text()); };
  f.Tree->OnCollapsing = [&](TObject*, TTreeNode* node, bool&) { log.push_back("collapsing " + node->Text()); };
  for (const char* name : {"docs", "empty", "locked"}) f.Find(name)->Expand(false);
  EXPECT_EQ(log, (Lines{"expanding docs", "expanded docs", "expanding empty", "expanding locked"}));
  EXPECT_TRUE(f.Find("docs")->Expanded());
  EXPECT_FALSE(f.Find("empty")->HasChildren());  // its button goes
  EXPECT_TRUE(f.Find("locked")->HasChildren());
  EXPECT_FALSE(f.Find("locked")->Expanded());
  EXPECT_EQ(f.RowsText(), "docs doc0 doc1 doc2 empty locked");
  EXPECT_EQ(f.Tree->RowCount(), 6);
  log.clear();
  f.Find("docs")->Collapse(false);
  EXPECT_EQ(log, Lines{"collapsing docs"});
  EXPECT_EQ(f.Tree->RowCount(), 3);
  // Expanding again finds the children there: no second load.
  f.Find("docs")->Expanded();
  f.Find("docs")->SetExpanded(true);
  EXPECT_EQ(f.Find("docs")->Count(), 3);
}

TEST(TreeView, SelectionEventsAndWhereItGoes) {
  TTreeFixture f;
  f.Build();
  Lines log;
  f.Tree->OnChanging = [&](TObject*, TTreeNode* node, bool& allow) {
    log.push_back("changing " + (node ? node->Text() : std::string("-")));
    allow = !node || node->Text() != "b";
  };
  f.Tree->OnChange = [&](TObject*, TTreeNode* node) { log.push_back("change " + (node ? node->Text() : "-")); };
  f.Find("a21")->SetSelected(true);  // opens its parents
  EXPECT_EQ(f.RowsText(), "a a1 a2 a21 b c");
  f.Tree->SetSelected(f.Find("b"));  // refused
  EXPECT_EQ(f.Sel(), "a21");
  EXPECT_EQ(log, (Lines{"changing a21", "change a21", "changing b"}));

  struct Step {
    const char* What;
    std::function<void()> Act;
    const char* Selected;
  };
  const Step steps[] = {
      {"collapsing a parent selects it", [&] { f.Find("a")->Collapse(false); }, "a"},
      {"deleting selects the next sibling",
       [&] {
         f.Tree->SetSelected(f.Find("a1"));
         f.Find("a1")->Delete();
       },
       "a2"},
      {"or the previous one", [&] { f.Find("a2")->Delete(); }, "a"},
      {"or the parent",
       [&] {
         f.Tree->SetSelected(f.Find("c1"));
         f.Find("c1")->Delete();
       },
       "c"},
      {"clearing leaves none", [&] { f.Tree->Items().Clear(); }, "-"},
  };
  for (const Step& s : steps) {
    s.Act();
    EXPECT_EQ(f.Sel(), s.Selected) << s.What;
  }
}

TEST(TreeView, Keyboard) {
  TTreeFixture f;
  f.Build();
  f.Tree->SetFocus();
  struct Step {
    uint16_t Key;
    char Char;
    const char* Selected;
    const char* Rows;
  };
  const Step steps[] = {
      {VK_DOWN, 0, "a", "a b c"},          // nothing selected: the first row
      {VK_RIGHT, 0, "a", "a a1 a2 b c"},   // opens
      {VK_RIGHT, 0, "a1", "a a1 a2 b c"},  // to the first child
      {VK_DOWN, 0, "a2", "a a1 a2 b c"},
      {VK_ADD, '+', "a2", "a a1 a2 a21 b c"},  // numeric + opens
      {VK_END, 0, "c", "a a1 a2 a21 b c"},
      {VK_LEFT, 0, "c", "a a1 a2 a21 b c"},  // closed, no parent: stays
      {VK_MULTIPLY, '*', "c", "a a1 a2 a21 b c c1"},
      {VK_HOME, 0, "a", "a a1 a2 a21 b c c1"},
      {VK_NEXT, 0, "c1", "a a1 a2 a21 b c c1"},  // a page down, clamped to the last row
      {VK_LEFT, 0, "c", "a a1 a2 a21 b c c1"},   // to the parent
      {VK_SUBTRACT, '-', "c", "a a1 a2 a21 b c"},
      {VK_UP, 0, "b", "a a1 a2 a21 b c"},
      {'A', 'a', "a", "a a1 a2 a21 b c"},  // typed characters search on
      {'A', 'a', "a1", "a a1 a2 a21 b c"},
      {'C', 'C', "c", "a a1 a2 a21 b c"},
  };
  for (const Step& s : steps) {
    f.Key(s.Key, s.Char);
    EXPECT_EQ(f.Sel(), s.Selected) << s.Key;
    EXPECT_EQ(f.RowsText(), s.Rows) << s.Key;
  }
}

TEST(TreeView, MouseButtonsRowsAndScrolling) {
  TTreeFixture f;
  f.Build();
  TApplication& a = Application();
  const int32_t h = f.Tree->RowHeight();
  // Row 0 ("a"): the button sits in the first indent column.
  const int32_t buttonX = 1 + 2 + look::TreeIndent / 2, textX = 1 + 2 + look::TreeIndent + 6;
  a.PostClick(f.Tree, buttonX, 1 + h / 2);
  a.ProcessMessages();
  EXPECT_EQ(f.RowsText(), "a a1 a2 b c");
  EXPECT_EQ(f.Sel(), "-");  // a press on a button selects nothing
  EXPECT_TRUE(f.Tree->Focused());
  a.PostClick(f.Tree, textX + look::TreeIndent, 1 + h + h / 2);  // a1
  a.ProcessMessages();
  EXPECT_EQ(f.Sel(), "a1");
  a.PostDoubleClick(f.Tree, textX, 1 + h / 2);  // double click on "a" closes it
  a.ProcessMessages();
  EXPECT_EQ(f.Sel(), "a");
  EXPECT_EQ(f.RowsText(), "a b c");
  EXPECT_EQ(f.Tree->GetNodeAt(textX, 1 + 2 * h + 1)->Text(), "c");
  EXPECT_EQ(f.Tree->GetNodeAt(textX, 1 + 3 * h + 1), nullptr);

  // Many rows: a scroll bar; the wheel and its arrows scroll; keys keep the
  // selection in view.
  TTreeNodes& n = f.Tree->Items();
  n.BeginUpdate();
  for (int i = 0; i < 100; ++i) n.Add(nullptr, "n" + std::to_string(i));
  n.EndUpdate();
  a.ProcessMessages();
  const TScrollBarPart& bar = f.Tree->VertScrollBar();
  ASSERT_FALSE(bar.Bounds.IsEmpty());
  const int32_t visible = f.Tree->VisibleRowCount();
  EXPECT_EQ(visible, 198 / h);
  a.Post(TMessage::MouseWheel(f.Tree, {}, -WHEEL_DELTA, 20, 20));
  a.ProcessMessages();
  EXPECT_EQ(f.Tree->TopItem()->Text(), "n0");                       // three rows: a, b, c went by
  a.PostClick(f.Tree, bar.Bounds.Left + 5, bar.Bounds.Bottom - 5);  // the down arrow
  a.ProcessMessages();
  EXPECT_EQ(f.Tree->TopItem()->Text(), "n1");
  a.Post(TMessage::MouseDown(f.Tree, mbLeft, {}, bar.Bounds.Left + 5, bar.Bounds.Bottom - 5));
  a.ProcessMessages();
  a.AdvanceClock(look::RepeatDelay + 4 * look::RepeatInterval);  // held: repeats
  a.Post(TMessage::MouseUp(f.Tree, mbLeft, {}, bar.Bounds.Left + 5, bar.Bounds.Bottom - 5));
  a.ProcessMessages();
  EXPECT_EQ(f.Tree->TopItem()->Text(), "n7");
  f.Tree->SetSelected(n[n.Count() - 1]);
  EXPECT_EQ(f.Tree->TopItem()->Text(), "n" + std::to_string(100 - visible));
  a.Post(TMessage::MouseWheel(f.Tree, {}, -WHEEL_DELTA * 1000000, 20, 20));  // huge: clamped
  a.Post(TMessage::MouseWheel(f.Tree, {}, WHEEL_DELTA * 1000000, 20, 20));
  a.ProcessMessages();
  EXPECT_EQ(f.Tree->TopItem()->Text(), "a");
}

TEST(TreeView, PaintingSelectionAndButtons) {
  TTreeFixture f;
  f.Build();
  f.Tree->SetSelected(f.Find("b"));
  f.Form.SetFocus();
  Application().ProcessMessages();
  const int32_t h = f.Tree->RowHeight();
  auto at = [&](int x, int y) { return ColorToRGB(f.Tree->Surface().GetPixel(x, y)); };
  const int32_t textX = 1 + 2 + look::TreeIndent + 1;
  const int32_t bRow = 1 + h + h / 2;  // rows a, b, c
  // Unfocused with HideSelection: no highlight.
  EXPECT_EQ(at(textX, bRow), ColorToRGB(clWindow));
  f.Tree->SetHideSelection(false);
  Application().ProcessMessages();
  EXPECT_EQ(at(textX, bRow), ColorToRGB(look::SelectionInactive));
  f.Tree->SetFocus();
  Application().ProcessMessages();
  EXPECT_EQ(at(textX, bRow + 1), ColorToRGB(look::Selection));
  // "a" has a button: its box's border at the left of the first column.
  const int32_t cx = 1 + 2 + look::TreeIndent / 2, cy = 1 + h / 2;
  EXPECT_EQ(at(cx - look::TreeButtonSize / 2, cy), ColorToRGB(look::TreeButton));
  EXPECT_EQ(at(cx, cy - 2), ColorToRGB(look::Mark));  // the plus's upright
  f.Find("a")->Expand(false);
  Application().ProcessMessages();
  EXPECT_EQ(at(cx, cy - 2), ColorToRGB(look::Field));  // a minus now
  // "b" has none: a dotted line passes through its column.
  EXPECT_NE(at(cx - look::TreeButtonSize / 2, 1 + 3 * h + h / 2), ColorToRGB(look::TreeButton));
  EXPECT_EQ(at(cx, 1 + 3 * h + h / 2 + ((cx + 1 + 3 * h + h / 2) & 1)), ColorToRGB(look::TreeLine));
}

// A drag's target node shows in the selection's colours, the selection plain
// meanwhile; deleting the node or clearing the tree forgets it, and a node
// of another tree is refused.
TEST(TreeView, DropTargetShowsAndIsForgotten) {
  TTreeFixture f;
  f.Build();
  f.Tree->SetSelected(f.Find("b"));
  f.Tree->SetFocus();
  Application().ProcessMessages();
  const int32_t h = f.Tree->RowHeight();
  auto at = [&](int x, int y) { return ColorToRGB(f.Tree->Surface().GetPixel(x, y)); };
  const int32_t textX = 1 + 2 + look::TreeIndent + 1;
  const int32_t bRow = 1 + h + h / 2 + 1, cRow = 1 + 2 * h + h / 2 + 1;  // rows a, b, c
  EXPECT_EQ(at(textX, bRow), ColorToRGB(look::Selection));
  f.Find("c")->SetDropTarget(true);
  Application().ProcessMessages();
  EXPECT_EQ(f.Tree->DropTarget(), f.Find("c"));
  EXPECT_EQ(at(textX, cRow), ColorToRGB(look::Selection));
  EXPECT_EQ(at(textX, bRow), ColorToRGB(clWindow));
  EXPECT_EQ(f.Sel(), "b");
  TTreeView other(nullptr);
  TTreeNode* foreign = other.Items().Add(nullptr, "x");
  f.Tree->SetDropTarget(foreign);
  EXPECT_EQ(f.Tree->DropTarget(), f.Find("c"));
  f.Find("c")->Delete();
  EXPECT_EQ(f.Tree->DropTarget(), nullptr);
  Application().ProcessMessages();
  EXPECT_EQ(at(textX, bRow), ColorToRGB(look::Selection));
  f.Find("a")->SetDropTarget(true);
  f.Tree->Items().Clear();
  EXPECT_EQ(f.Tree->DropTarget(), nullptr);
}

// The frame is the panel's: for every mix of kind, bevels, border and widths
// the tree's pixels outside its rows are those of a panel of the same
// settings (a panel whose colour is the tree's), and the rows start inside.
TEST(TreeView, BevelsAndBordersAsAPanelDrawsThem) {
  TTreeFixture f;
  f.Build();
  f.Form.SetFocus();  // the border of a field without the focus
  struct Case {
    TBevelKind kind;
    TBevelCut outer, inner;
    int32_t bevelWidth;
    TBorderStyle border;
    int32_t borderWidth;
    int32_t inset;  // of the rows, on every side
  };
  const Case cases[] = {
      {bkNone, bvNone, bvNone, 1, bsSingle, 0, 1},  // as the tree always was
      {bkNone, bvNone, bvNone, 1, bsNone, 0, 0},
      {bkNone, bvRaised, bvLowered, 2, bsSingle, 3, 1 + 2 + 3 + 2},
      {bkFlat, bvLowered, bvNone, 1, bsNone, 0, 1 + 1},
      {bkTile, bvSpace, bvRaised, 3, bsSingle, 1, 2 + 1 + 3 + 1 + 3},
      {bkSoft, bvNone, bvLowered, 99, bsNone, 2000, 1 + 1024 + 64},  // clamped widths: no rows left
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::to_string(k.inset));
    f.Tree->SetBevelKind(k.kind);
    f.Tree->SetBevelOuter(k.outer);
    f.Tree->SetBevelInner(k.inner);
    f.Tree->SetBevelWidth(k.bevelWidth);
    f.Tree->SetBorderStyle(k.border);
    f.Tree->SetBorderWidth(k.borderWidth);
    TPanel p(nullptr);
    p.SetBounds(0, 0, 200, 200);
    p.SetColor(f.Tree->Color());
    p.SetBevelKind(k.kind);
    p.SetBevelOuter(k.outer);
    p.SetBevelInner(k.inner);
    p.SetBevelWidth(k.bevelWidth);
    p.SetBorderStyle(k.border);
    p.SetBorderWidth(k.borderWidth);
    TBitmap tree, panel;
    f.Tree->PaintTo(tree);
    p.PaintTo(panel);
    const TRect inner = f.Tree->InnerRect();
    const int32_t in = k.inset;
    EXPECT_EQ(inner, TRect(in, in, std::max(in, 200 - in), std::max(in, 200 - in)));
    EXPECT_EQ(inner, p.InnerRect());
    for (int32_t y = 0; y < 200; ++y)
      for (int32_t x = 0; x < 200; ++x)
        if (!inner.Contains(TPoint{x, y})) {
          ASSERT_EQ(tree.GetPixel(x, y), panel.GetPixel(x, y)) << x << "," << y;
        }
    if (inner.Height() >= f.Tree->RowHeight()) {
      EXPECT_EQ(f.Tree->GetNodeAt(inner.Left + 2 + look::TreeIndent + 4, inner.Top + 1)->Text(), "a");
      EXPECT_EQ(f.Tree->VisibleRowCount(), inner.Height() / f.Tree->RowHeight());
    }
  }
  // Focused, the single border takes the focus colour (as every field's).
  f.Tree->SetBevelKind(bkNone);
  f.Tree->SetBorderStyle(bsSingle);
  f.Tree->SetFocus();
  TBitmap b;
  f.Tree->PaintTo(b);
  EXPECT_EQ(b.GetPixel(0, 50), ColorToRGB(look::FocusBorder));
}

// HotTrack: the node under the pointer is underlined in clHotLight, after
// every move, and no longer once the pointer leaves.
TEST(TreeView, HotTrackUnderlinesTheNodeUnderThePointer) {
  TTreeFixture f;
  f.Build();
  TApplication& a = Application();
  const int32_t h = f.Tree->RowHeight();
  const int32_t textX = 1 + 2 + look::TreeIndent + 6;
  auto move = [&](TControl* c, int32_t x, int32_t y) {
    a.Post(TMessage::MouseMove(c, {}, x, y));
    a.ProcessMessages();
  };
  // Ink of the hot-light colour in a row.
  auto hotInk = [&](int32_t row) {
    int n = 0;
    for (int32_t y = 1 + row * h; y < 1 + (row + 1) * h; ++y)
      for (int32_t x = 1; x < 150; ++x) n += f.Tree->Surface().GetPixel(x, y) == ColorToRGB(clHotLight);
    return n;
  };
  move(f.Tree, textX, 1 + h + h / 2);  // over "b", HotTrack off
  EXPECT_EQ(f.Tree->HotNode(), nullptr);
  EXPECT_EQ(hotInk(1), 0);
  f.Tree->SetHotTrack(true);
  a.ProcessMessages();
  ASSERT_NE(f.Tree->HotNode(), nullptr);
  EXPECT_EQ(f.Tree->HotNode()->Text(), "b");
  const int ink = hotInk(1);
  EXPECT_GT(ink, 5);
  // the underline: a run of hot-light pixels under the text
  int run = 0;
  for (int32_t y = 1 + h; y < 1 + 2 * h; ++y) {
    int line = 0;
    for (int32_t x = textX - 4; x < textX + 6; ++x) line += f.Tree->Surface().GetPixel(x, y) == ColorToRGB(clHotLight);
    run = std::max(run, line);
  }
  EXPECT_GE(run, 5);
  move(f.Tree, textX, 1 + 2 * h + h / 2);  // on to "c"
  EXPECT_EQ(f.Tree->HotNode()->Text(), "c");
  EXPECT_EQ(hotInk(1), 0);
  EXPECT_GT(hotInk(2), 5);
  move(&f.Form, 250, 250);  // away: the tree hears the pointer leave
  EXPECT_EQ(f.Tree->HotNode(), nullptr);
  EXPECT_EQ(hotInk(2), 0);
  // The hot node deleted under the pointer: nothing stale is drawn.
  move(f.Tree, textX, 1 + 2 * h + h / 2);
  f.Find("c")->Delete();
  a.ProcessMessages();
  EXPECT_EQ(f.Tree->HotNode(), nullptr);  // no row there any more
  EXPECT_EQ(hotInk(2), 0);
  // Below the last row, nothing is hot.
  move(f.Tree, textX, 190);
  EXPECT_EQ(f.Tree->HotNode(), nullptr);
}

TEST(TreeView, ManyNodesAndHandlersThatDeleteTheTree) {
  TTreeFixture f;
  TTreeNodes& n = f.Tree->Items();
  // A wide and a deep tree: adding, walking by index and painting stay fast.
  TTreeNode* wide = n.Add(nullptr, "wide");
  for (int i = 0; i < 50000; ++i) n.AddChild(wide, "w" + std::to_string(i));
  TTreeNode* deep = n.Add(nullptr, "deep");
  for (int i = 0; i < 5000; ++i) deep = n.AddChild(deep, "d" + std::to_string(i));
  EXPECT_EQ(n.Count(), 55002);
  int64_t letters = 0;
  for (int32_t i = 0; i < n.Count(); ++i) letters += static_cast<int64_t>(n[i]->Text().size());
  EXPECT_GT(letters, 0);
  f.Tree->FullExpand();
  EXPECT_EQ(f.Tree->RowCount(), 55002);
  f.Tree->SetSelected(deep);
  Application().ProcessMessages();
  EXPECT_EQ(f.Tree->TopItem()->Text(), "d" + std::to_string(5000 - f.Tree->VisibleRowCount()));
  wide->AlphaSort();
  EXPECT_EQ(wide->Item(0)->Text(), "w0");
  EXPECT_EQ(wide->Item(1)->Text(), "w1");
  EXPECT_EQ(wide->Item(2)->Text(), "w10");

  // Sorting folds case.
  TTreeNode* s = n.Add(nullptr, "sorted");
  for (const char* t : {"b", "A", "c"}) n.AddChild(s, t);
  s->AlphaSort();
  EXPECT_EQ(s->Item(0)->Text() + s->Item(1)->Text() + s->Item(2)->Text(), "Abc");

  // A change handler that deletes the tree while a click selects.
  auto* doomed = new TTreeView(&f.Form);
  doomed->SetParent(&f.Form);
  doomed->SetBounds(220, 10, 70, 100);
  doomed->Items().Add(nullptr, "x");
  doomed->OnChange = [doomed](TObject*, TTreeNode*) { delete doomed; };
  Application().PostClick(doomed, 30, 5);
  Application().ProcessMessages();
  EXPECT_EQ(f.Form.ControlCount(), 1);
}
