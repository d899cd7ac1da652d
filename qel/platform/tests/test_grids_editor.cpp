// In-place editing in grids by synthetic input: typing, F2 and Enter,
// Escape, moving on while editing, scrolling, read-only cells, pick lists and
// the "..." button, and handlers that delete the grid.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "qel/platform/Grids.h"
#include "qel/platform/tests/AppGuard.h"
#include "qel/platform/tests/PixelSet.h"

using namespace qel;

namespace {

// A shown form with a string grid of 5 x 5 cells (goEditing) that holds the focus.
class EditorTest : public ::testing::Test {
 protected:
  EditorTest() {
    form = std::make_unique<TForm>(nullptr);
    form->SetBounds(0, 0, 420, 320);
    grid = new TStringGrid(form.get());
    grid->SetParent(form.get());
    grid->SetBounds(10, 10, 330, 200);
    grid->SetOptions(grid->Options() + TGridOptions{goEditing});
    grid->OnSetEditText = [this](TObject*, int32_t c, int32_t r, const std::string& v) {
      sets.push_back(std::to_string(c) + "," + std::to_string(r) + "=" + v);
    };
    form->Show();
    grid->SetFocus();
  }

  // Keys to the focused control, as a host sends them.
  void Key(uint16_t key, TShiftState shift = {}, char ch = 0) {
    Application().PostKey(nullptr, key, shift, ch);
    Application().ProcessMessages();
  }
  void Type(const std::string& text) {
    Application().PostText(nullptr, text);
    Application().ProcessMessages();
  }
  TInplaceEditList* Editor() const { return dynamic_cast<TInplaceEditList*>(grid->InplaceEditor()); }
  bool Editing() const { return grid->InplaceEditor() && grid->InplaceEditor()->Visible(); }

  TAppGuard app;
  std::unique_ptr<TForm> form;
  TStringGrid* grid = nullptr;
  std::vector<std::string> sets;
};

}  // namespace

TEST_F(EditorTest, TypingOpensTheEditorAndEveryChangeReachesTheCell) {
  Type("ab");
  ASSERT_TRUE(Editing());
  EXPECT_TRUE(grid->EditorMode());
  EXPECT_TRUE(Editor()->Focused());
  EXPECT_EQ(grid->Cells(1, 1), "ab");
  EXPECT_EQ(sets, (std::vector<std::string>{"1,1=a", "1,1=ab"}));
  // The editor lies on the cell.
  const TRect cell = grid->CellRect(1, 1);
  EXPECT_EQ(Editor()->BoundsRect(), cell);
  // Enter closes it and gives the keys back to the grid.
  Key(VK_RETURN, {}, '\r');
  EXPECT_FALSE(Editing());
  EXPECT_FALSE(grid->EditorMode());
  EXPECT_TRUE(grid->Focused());
  EXPECT_EQ(grid->Cells(1, 1), "ab");
  // A character beyond ASCII arrives as its bytes and stays whole.
  Key(VK_DOWN);
  Type("\xc3\xa9t\xc3\xa9");
  EXPECT_EQ(grid->Cells(1, 2), "\xc3\xa9t\xc3\xa9");
}

TEST_F(EditorTest, F2AndEnterOpenWithTheTextAndEscapeTakesItBack) {
  grid->SetCells(1, 1, "old");
  for (uint16_t open : {VK_F2, VK_RETURN}) {
    sets.clear();
    Key(open, {}, open == VK_RETURN ? '\r' : 0);
    ASSERT_TRUE(Editing());
    EXPECT_EQ(Editor()->Text(), "old");
    EXPECT_EQ(Editor()->SelLength(), 3);  // all selected: typing replaces
    Type("new");
    EXPECT_EQ(grid->Cells(1, 1), "new");
    Key(VK_ESCAPE, {}, 27);
    EXPECT_FALSE(Editing());
    EXPECT_EQ(grid->Cells(1, 1), "old");
    EXPECT_EQ(sets.back(), "1,1=old");
    EXPECT_TRUE(grid->Focused());
  }
  // Without goEditing nothing opens.
  grid->SetOptions(grid->Options() - TGridOptions{goEditing});
  Key(VK_F2);
  Type("x");
  EXPECT_FALSE(Editing());
  EXPECT_EQ(grid->Cells(1, 1), "old");
}

// The editor's text stands where the cell showed it (the same ink rows and
// first column), in a plain string grid and in one that draws its text
// elsewhere and says where.
TEST_F(EditorTest, TheEditorsTextStandsWhereTheCellShowedIt) {
  class TOwnPlaceGrid : public TStringGrid {
   public:
    using TStringGrid::TStringGrid;

   protected:
    void DrawCell(int32_t ACol, int32_t ARow, const TRect& ARect, TGridDrawState AState) override {
      if (ACol == 0 || ARow == 0) return TStringGrid::DrawCell(ACol, ARow, ARect, AState);
      Canvas().TextRect(ARect, ARect.Left + 9, ARect.Top + 1, Cells(ACol, ARow));
    }
    std::optional<TPoint> CellTextOrigin(int32_t, int32_t, const TRect& ARect) override {
      return TPoint{ARect.Left + 9, ARect.Top + 1};
    }
  };
  auto* own = new TOwnPlaceGrid(form.get());
  own->SetParent(form.get());
  own->SetBounds(10, 10, 330, 200);
  own->SetOptions(grid->Options());
  own->SetDefaultRowHeight(30);
  for (TStringGrid* g : {static_cast<TStringGrid*>(own), grid}) {
    SCOPED_TRACE(g == grid ? "plain" : "own place");
    own->SetVisible(g == own);
    g->SetFocus();
    // The text of cell 2 as it shows against the editor's on cell 1 (the
    // current cell carries the focus frame).
    g->SetCells(1, 1, "HHHH");
    g->SetCells(1, 2, "HHHH");
    TBitmap m(1, 1);
    m.Canvas().Font().Assign(&g->Font());
    const int width = 10 + m.Canvas().TextWidth("HH");  // short of the caret at the end
    Application().ProcessMessages();
    TBitmap shown;
    g->PaintTo(shown);
    Key(VK_F2);
    Key(VK_END);
    ASSERT_TRUE(g->InplaceEditor() && g->InplaceEditor()->Visible());
    TBitmap edited;
    g->PaintTo(edited);
    const TRect cellText = TextInkIn(shown, g->CellRect(1, 2), width);
    EXPECT_GE(cellText.Right, 0);
    EXPECT_EQ(TextInkIn(edited, g->CellRect(1, 1), width), cellText);
    Key(VK_ESCAPE, {}, 27);
  }
}

TEST_F(EditorTest, EnterIsConsumedByTheGrid) {
  // What descendants see after the grid's own key press handling.
  struct TProbeGrid : TStringGrid {
    using TStringGrid::TStringGrid;
    std::vector<int> after;
    void KeyPress(char& Key) override {
      TStringGrid::KeyPress(Key);
      after.push_back(static_cast<unsigned char>(Key));
    }
  };
  auto* g = new TProbeGrid(form.get());
  g->SetParent(form.get());
  g->SetOptions(g->Options() + TGridOptions{goEditing});
  g->SetFocus();
  Key(VK_RETURN, {}, '\r');  // opens: the key is used up
  Type("z");                 // typed in the editor, still seen by the grid first
  Key(VK_RETURN, {}, '\r');  // closes
  EXPECT_EQ(g->after, (std::vector<int>{0, 'z', 0}));
  EXPECT_EQ(g->Cells(1, 1), "z");
}

TEST_F(EditorTest, MovingOnWhileEditingTakesTheEditorAlong) {
  grid->SetCells(1, 2, "below");
  grid->SetCells(2, 2, "right");
  Type("x");
  Key(VK_DOWN);
  EXPECT_EQ(grid->Row(), 2);
  ASSERT_TRUE(Editing());
  EXPECT_EQ(Editor()->Text(), "below");
  EXPECT_EQ(Editor()->BoundsRect(), grid->CellRect(1, 2));
  EXPECT_EQ(grid->Cells(1, 1), "x");
  // Left and Right stay in the text...
  Key(VK_RIGHT);
  EXPECT_EQ(grid->Col(), 1);
  // ...unless goAlwaysShowEditor, where they leave it at its ends.
  grid->SetOptions(grid->Options() + TGridOptions{goAlwaysShowEditor});
  Editor()->SetSelStart(Editor()->GetTextLen());
  Key(VK_RIGHT);
  EXPECT_EQ(grid->Col(), 2);
  EXPECT_EQ(Editor()->Text(), "right");
  // Tab moves on with goTabs.
  grid->SetOptions(grid->Options() + TGridOptions{goTabs});
  Key(VK_TAB);
  EXPECT_EQ(grid->Col(), 3);
  // A click on another cell moves the editor there.
  const TRect r = grid->CellRect(1, 3);
  Application().PostClick(grid, r.Left + 5, r.Top + 5);
  Application().ProcessMessages();
  EXPECT_EQ(grid->Row(), 3);
  EXPECT_EQ(Editor()->BoundsRect(), r);
}

TEST_F(EditorTest, TheEditorHidesWhileItsCellIsScrolledAway) {
  grid->SetRowCount(100);
  grid->SetCells(1, 1, "top");
  Key(VK_F2);
  ASSERT_TRUE(Editing());
  grid->SetTopRow(50);
  EXPECT_FALSE(Editing());
  EXPECT_TRUE(grid->EditorMode());
  EXPECT_TRUE(grid->Focused());
  grid->SetTopRow(1);
  ASSERT_TRUE(Editing());
  EXPECT_EQ(Editor()->Text(), "top");
  // Focus elsewhere closes it until the grid has the focus again.
  auto* other = new TStringGrid(form.get());
  other->SetParent(form.get());
  other->SetBounds(10, 215, 100, 50);
  other->SetFocus();
  EXPECT_FALSE(Editing());
  grid->SetFocus();
  EXPECT_TRUE(Editing());
  EXPECT_TRUE(Editor()->Focused());
}

TEST_F(EditorTest, ClickOnTheCurrentCellEditsAndRowSelectNever) {
  const TRect r = grid->CellRect(2, 2);
  Application().PostClick(grid, r.Left + 5, r.Top + 5);
  Application().ProcessMessages();
  EXPECT_FALSE(Editing());  // the first click selects
  Application().PostClick(grid, r.Left + 5, r.Top + 5);
  Application().ProcessMessages();
  EXPECT_TRUE(Editing());  // the second edits
  grid->SetOptions(grid->Options() + TGridOptions{goRowSelect});
  EXPECT_FALSE(Editing());
  Key(VK_F2);
  Type("q");
  EXPECT_FALSE(Editing());
  EXPECT_EQ(grid->Cells(2, 2), "");
}

// Keys the grid does not take are refused aloud, keys while it takes no
// change change nothing.
TEST_F(EditorTest, WithoutModifyOrAcceptedKeysTheTextStays) {
  struct TPicky : TStringGrid {
    using TStringGrid::TStringGrid;
    bool modify = true;
    bool CanEditModify() override { return modify && TStringGrid::CanEditModify(); }
    bool CanEditAcceptKey(char Key) override { return Key >= '0' && Key <= '9'; }
  };
  auto* g = new TPicky(form.get());
  g->SetParent(form.get());
  g->SetOptions(g->Options() + TGridOptions{goEditing});
  g->SetFocus();
  // A refused key is heard, once, whether it would open the editor or type
  // into it.
  Type("a");
  EXPECT_FALSE(g->InplaceEditor() && g->InplaceEditor()->Visible());
  EXPECT_EQ(Application().MessageBeepCount(), 1);
  Key(VK_F2);
  Type("1a2");
  EXPECT_EQ(g->Cells(1, 1), "12");
  EXPECT_EQ(Application().MessageBeepCount(), 2);
  g->modify = false;
  Type("3");
  Key(VK_BACK, {}, 8);
  Key(VK_DELETE);
  EXPECT_EQ(g->Cells(1, 1), "12");
}

TEST_F(EditorTest, PickListsChooseByKeysTypingAndTheMouse) {
  grid->OnGetEditStyle = [](TObject*, int32_t c, int32_t, TEditStyle& s) {
    if (c == 2) s = esPickList;
    if (c == 3) s = esEllipsis;
  };
  int asked = 0;
  grid->OnGetPickListItems = [&](TObject*, int32_t, int32_t, TStringList& items) {
    ++asked;
    for (const char* s : {"alpha", "beta", "gamma", "delta"}) items.Add(s);
  };
  grid->FocusCell(2, 1, true);
  Key(VK_F2);
  ASSERT_TRUE(Editing());
  TInplaceEditList* ed = Editor();
  EXPECT_EQ(ed->EditStyle(), esPickList);
  EXPECT_FALSE(ed->ButtonRect().IsEmpty());
  ed->SetDropDownRows(3);
  // Alt+Down opens, the arrows move, Enter takes the choice.
  Key(VK_DOWN, {ssAlt});
  ASSERT_TRUE(ed->ListVisible());
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(ed->List()->Height(), 3 * ed->List()->ItemHeight() + 2);  // three of four rows
  Key(VK_DOWN);
  Key(VK_DOWN);
  Key(VK_RETURN, {}, '\r');
  EXPECT_FALSE(ed->ListVisible());
  EXPECT_TRUE(Editing());  // the Enter went to the list, not to the grid
  EXPECT_EQ(grid->Cells(2, 1), "beta");
  // Typed text picks the first choice that starts with it.
  Key(VK_F4);
  ASSERT_TRUE(ed->ListVisible());
  Type("G");
  EXPECT_EQ(ed->List()->ItemIndex(), 2);
  Key(VK_RETURN, {}, '\r');
  EXPECT_EQ(grid->Cells(2, 1), "gamma");
  // Escape closes the list without a choice, then a second one closes the editor.
  Key(VK_F4);
  Key(VK_DOWN);
  Key(VK_ESCAPE, {}, 27);
  EXPECT_FALSE(ed->ListVisible());
  EXPECT_TRUE(Editing());
  EXPECT_EQ(grid->Cells(2, 1), "gamma");
  // The mouse: a press on the button opens, a release on a choice takes it.
  const TRect b = ed->ButtonRect();
  Application().Dispatch(TMessage::MouseDown(ed, mbLeft, {}, b.Left + 3, b.Top + 3));
  ASSERT_TRUE(ed->ListVisible());
  TPopupListBox* list = ed->List();
  const TRect item = list->ItemRect(3);
  const TPoint onItem = ed->ScreenToClient(list->ClientToScreen(TPoint{item.Left + 5, item.Top + 3}));
  Application().Dispatch(TMessage::MouseMove(ed, {}, onItem.X, onItem.Y));
  Application().Dispatch(TMessage::MouseUp(ed, mbLeft, {}, onItem.X, onItem.Y));
  EXPECT_FALSE(ed->ListVisible());
  EXPECT_EQ(grid->Cells(2, 1), "delta");
  // A double click steps to the next choice, round to the first; while the
  // grid has a double-click handler it is the grid's, and the choice stays.
  Application().PostDoubleClick(ed, 5, 5);
  Application().ProcessMessages();
  EXPECT_EQ(grid->Cells(2, 1), "alpha");
  int gridDouble = 0;
  grid->OnDblClick = [&](TObject* Sender) { gridDouble += Sender == grid; };
  Application().PostDoubleClick(ed, 5, 5);
  Application().ProcessMessages();
  EXPECT_EQ(gridDouble, 1);
  EXPECT_EQ(grid->Cells(2, 1), "alpha");
  grid->OnDblClick = nullptr;
  // Moving on to a plain cell hides the button; "..." fires its event.
  std::vector<std::string> clicked;
  grid->OnEditButtonClick = [&](TObject*, int32_t c, int32_t r) {
    clicked.push_back(std::to_string(c) + "," + std::to_string(r));
  };
  Key(VK_LEFT, {}, 0);  // inside the text: stays
  grid->FocusCell(1, 1, true);
  EXPECT_EQ(ed->EditStyle(), esSimple);
  EXPECT_TRUE(ed->ButtonRect().IsEmpty());
  grid->FocusCell(3, 1, true);
  EXPECT_EQ(ed->EditStyle(), esEllipsis);
  const TRect e = ed->ButtonRect();
  Application().PostClick(ed, e.Left + 3, e.Top + 3);
  Application().ProcessMessages();
  EXPECT_EQ(clicked, std::vector<std::string>{"3,1"});
}

TEST_F(EditorTest, HandlersThatDeleteTheGridStopIt) {
  static int deleted;
  deleted = 0;
  grid->OnSetEditText = [](TObject* s, int32_t, int32_t, const std::string&) {
    ++deleted;
    delete static_cast<TStringGrid*>(s);
  };
  Type("abc");
  EXPECT_EQ(deleted, 1);
  auto* g = new TStringGrid(form.get());
  g->SetParent(form.get());
  g->SetOptions(g->Options() + TGridOptions{goEditing});
  g->SetFocus();
  g->OnGetEditText = [](TObject* s, int32_t, int32_t, std::string&) {
    ++deleted;
    delete static_cast<TStringGrid*>(s);
  };
  Key(VK_F2);
  EXPECT_EQ(deleted, 2);
  Type("x");  // nobody has the focus any more
}
