// The grid under synthetic input: keys, clicks and drags, sizing and moving
// by the mouse, scroll bars and the wheel, handlers that delete the grid,
// and what the default drawing shows.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "qel/platform/Grids.h"
#include "qel/platform/tests/AppGuard.h"

using namespace qel;

namespace {

std::string Str(const TGridRect& r) {
  return std::to_string(r.Left) + "," + std::to_string(r.Top) + "-" + std::to_string(r.Right) + "," +
         std::to_string(r.Bottom);
}

// 10 x 20 cells of 64 x 24 (1 fixed column and row) in 320 x 160 pixels with
// a border and no scroll bars: the cell area is 318 x 158, three scrolling
// columns and five scrolling rows show whole.
std::unique_ptr<TDrawGrid> MakeGrid(TGridOptions Extra = {}, TScrollStyle Bars = ssNone) {
  auto g = std::make_unique<TDrawGrid>(nullptr);
  g->SetBounds(0, 0, 320, 160);
  g->SetScrollBars(Bars);
  g->SetColCount(10);
  g->SetRowCount(20);
  g->SetOptions(g->Options() + Extra);
  return g;
}

void Key(TWinControl* c, uint16_t key, TShiftState shift = {}) { Application().Dispatch(TMessage::KeyDown(c, key, shift)); }

// The centre of a cell in view.
TPoint Centre(const TCustomGrid& g, int32_t c, int32_t r) {
  const TRect R = g.CellRect(c, r);
  return TPoint{(R.Left + R.Right) / 2, (R.Top + R.Bottom) / 2};
}

void Press(TControl* c, TPoint p, TShiftState s = {}) { Application().Dispatch(TMessage::MouseDown(c, mbLeft, s, p.X, p.Y)); }
void Move(TControl* c, TPoint p, TShiftState s = {}) { Application().Dispatch(TMessage::MouseMove(c, s, p.X, p.Y)); }
void Release(TControl* c, TPoint p, TShiftState s = {}) { Application().Dispatch(TMessage::MouseUp(c, mbLeft, s, p.X, p.Y)); }

}  // namespace

TEST(GridKeys, NavigationTable) {
  TAppGuard app;
  struct Case {
    const char* name;
    int32_t col, row, top, left;  // start (anchor = current)
    TGridOptions extra;
    uint16_t key;
    TShiftState shift;
    int32_t ecol, erow;
    const char* sel;
    int32_t etop, eleft;
  };
  const TGridOptions range{goRangeSelect};
  const Case cases[] = {
      {"down", 1, 1, 1, 1, {}, VK_DOWN, {}, 1, 2, "1,2-1,2", 1, 1},
      {"up at the top", 1, 1, 1, 1, {}, VK_UP, {}, 1, 1, "1,1-1,1", 1, 1},
      {"left at the fixed column", 1, 1, 1, 1, {}, VK_LEFT, {}, 1, 1, "1,1-1,1", 1, 1},
      {"right at the end", 9, 1, 1, 7, {}, VK_RIGHT, {}, 9, 1, "9,1-9,1", 1, 7},
      {"down scrolls", 1, 5, 1, 1, {}, VK_DOWN, {}, 1, 6, "1,6-1,6", 2, 1},
      {"shift extends", 1, 1, 1, 1, {}, VK_DOWN, {ssShift}, 1, 2, "1,1-1,2", 1, 1},
      {"home", 3, 4, 1, 1, {}, VK_HOME, {}, 1, 4, "1,4-1,4", 1, 1},
      {"end scrolls right", 3, 4, 1, 1, {}, VK_END, {}, 9, 4, "9,4-9,4", 1, 7},
      {"ctrl+home", 5, 10, 6, 3, {}, VK_HOME, {ssCtrl}, 1, 1, "1,1-1,1", 1, 1},
      {"ctrl+end", 5, 10, 6, 3, {}, VK_END, {ssCtrl}, 9, 19, "9,19-9,19", 15, 7},
      {"page down", 1, 1, 1, 1, {}, VK_NEXT, {}, 1, 6, "1,6-1,6", 6, 1},
      {"page up", 1, 10, 6, 1, {}, VK_PRIOR, {}, 1, 5, "1,5-1,5", 1, 1},
      {"page down at the end", 1, 17, 15, 1, {}, VK_NEXT, {}, 1, 19, "1,19-1,19", 15, 1},
      {"tab wraps", 9, 3, 1, 7, {goTabs}, VK_TAB, {}, 1, 4, "1,4-1,4", 1, 1},
      {"shift+tab wraps back", 1, 4, 1, 1, {goTabs}, VK_TAB, {ssShift}, 9, 3, "9,3-9,3", 1, 7},
      {"tab at the last cell", 9, 19, 15, 7, {goTabs}, VK_TAB, {}, 9, 19, "9,19-9,19", 15, 7},
      {"tab without goTabs", 9, 3, 1, 7, {}, VK_TAB, {}, 9, 3, "9,3-9,3", 1, 7},
      {"row select: home", 3, 10, 6, 1, {goRowSelect}, VK_HOME, {}, 3, 1, "1,1-9,1", 1, 1},
      {"row select: right scrolls", 3, 10, 6, 1, {goRowSelect}, VK_RIGHT, {}, 3, 10, "1,10-9,10", 6, 2},
  };
  for (const Case& c : cases) {
    for (bool rangeSelect : {true, false}) {
      auto g = MakeGrid(c.extra);
      if (!rangeSelect) g->SetOptions(g->Options() - range);
      g->SetTopRow(c.top);
      g->SetLeftCol(c.left);
      g->MoveColRow(c.col, c.row, true, false);
      Key(g.get(), c.key, c.shift);
      EXPECT_EQ(g->Col(), c.ecol) << c.name;
      EXPECT_EQ(g->Row(), c.erow) << c.name;
      // Without goRangeSelect Shift only moves.
      const std::string sel = rangeSelect || !c.shift.Contains(ssShift) ? std::string(c.sel)
                                                                         : Str(TGridRect{c.ecol, c.erow, c.ecol, c.erow});
      EXPECT_EQ(Str(g->Selection()), sel) << c.name << (rangeSelect ? "" : " without range select");
      EXPECT_EQ(g->TopRow(), c.etop) << c.name;
      EXPECT_EQ(g->LeftCol(), c.eleft) << c.name;
    }
  }
}

TEST(GridKeys, SelectCellRefusesAndTheWheelMovesTheRow) {
  TAppGuard app;
  auto g = MakeGrid();
  std::vector<std::string> asked;
  g->OnSelectCell = [&](TObject*, int32_t c, int32_t r, bool& can) {
    asked.push_back(std::to_string(c) + "," + std::to_string(r));
    can = r != 3;
  };
  Key(g.get(), VK_DOWN);
  Key(g.get(), VK_DOWN);  // row 3 is refused
  EXPECT_EQ(g->Row(), 2);
  EXPECT_EQ(asked, (std::vector<std::string>{"1,2", "1,3"}));
  Application().Dispatch(TMessage::MouseWheel(g.get(), {}, -WHEEL_DELTA, 100, 100));
  EXPECT_EQ(g->Row(), 2);  // the wheel also asks
  g->OnSelectCell = nullptr;
  Application().Dispatch(TMessage::MouseWheel(g.get(), {}, -WHEEL_DELTA, 100, 100));
  EXPECT_EQ(g->Row(), 3);
  Application().Dispatch(TMessage::MouseWheel(g.get(), {}, WHEEL_DELTA, 100, 100));
  EXPECT_EQ(g->Row(), 2);
  // A handled OnMouseWheelDown keeps the row.
  g->OnMouseWheelDown = [](TObject*, TShiftState, TPoint, bool& handled) { handled = true; };
  Application().Dispatch(TMessage::MouseWheel(g.get(), {}, -WHEEL_DELTA, 100, 100));
  EXPECT_EQ(g->Row(), 2);
}

TEST(GridKeys, MoveColRowWithoutAnchorOrScrolling) {
  TAppGuard app;
  for (bool rangeSelect : {true, false}) {
    auto g = MakeGrid();
    if (!rangeSelect) g->SetOptions(g->Options() - TGridOptions{goRangeSelect});
    int topChanges = 0;
    g->OnTopLeftChanged = [&](TObject*) { ++topChanges; };
    g->MoveColRow(3, 15, false, false);
    EXPECT_EQ(g->Row(), 15);
    EXPECT_EQ(g->TopRow(), 1);
    EXPECT_EQ(topChanges, 0);
    // The anchor stays only where ranges may be selected.
    EXPECT_EQ(Str(g->Selection()), rangeSelect ? "1,1-3,15" : "3,15-3,15");
    g->FocusCell(3, 15, true);
    EXPECT_EQ(g->TopRow(), 11);
    EXPECT_EQ(topChanges, 1);
  }
}

TEST(GridMouse, ClicksAndDragsSelect) {
  TAppGuard app;
  auto g = MakeGrid();
  int clicks = 0;
  g->OnClick = [&](TObject*) { ++clicks; };
  Application().PostClick(g.get(), Centre(*g, 3, 2).X, Centre(*g, 3, 2).Y);
  Application().ProcessMessages();
  EXPECT_EQ(Str(g->Selection()), "3,2-3,2");
  EXPECT_EQ(clicks, 1);
  EXPECT_TRUE(g->Focused());
  // Shift extends from the anchor; a cell cut by the edge scrolls into view.
  Application().PostClick(g.get(), Centre(*g, 4, 4).X, Centre(*g, 4, 4).Y, mbLeft, {ssShift});
  Application().ProcessMessages();
  EXPECT_EQ(Str(g->Selection()), "3,2-4,4");
  EXPECT_EQ(g->LeftCol(), 2);
  // A press on a fixed cell changes nothing.
  Application().PostClick(g.get(), Centre(*g, 0, 3).X, Centre(*g, 0, 3).Y);
  Application().ProcessMessages();
  EXPECT_EQ(Str(g->Selection()), "3,2-4,4");
  g->SetLeftCol(1);
  // Dragging selects a range; without goRangeSelect it drags the current cell.
  for (bool rangeSelect : {true, false}) {
    if (!rangeSelect) g->SetOptions(g->Options() - TGridOptions{goRangeSelect});
    Press(g.get(), Centre(*g, 1, 1));
    Move(g.get(), Centre(*g, 2, 3));
    EXPECT_EQ(g->GridState(), gsSelecting);
    Release(g.get(), Centre(*g, 2, 3));
    EXPECT_EQ(g->GridState(), gsNormal);
    EXPECT_EQ(Str(g->Selection()), rangeSelect ? "1,1-2,3" : "2,3-2,3");
  }
  // Row select: a click selects the row.
  g->SetOptions(g->Options() + TGridOptions{goRowSelect});
  Application().PostClick(g.get(), Centre(*g, 2, 4).X, Centre(*g, 2, 4).Y);
  Application().ProcessMessages();
  EXPECT_EQ(Str(g->Selection()), "1,4-9,4");
}

TEST(GridMouse, DraggingBeyondTheEdgeScrollsOnTheClock) {
  TAppGuard app;
  auto g = MakeGrid();
  Press(g.get(), Centre(*g, 1, 2));
  Move(g.get(), TPoint{Centre(*g, 1, 2).X, g->CellArea().Bottom + 10});
  EXPECT_EQ(g->Row(), 6);  // the last row in view, partly shown
  Application().AdvanceClock(60 * 5);
  EXPECT_EQ(g->TopRow(), 6);
  EXPECT_EQ(Str(g->Selection()), "1,2-1,11");
  Release(g.get(), TPoint{Centre(*g, 1, 2).X, g->CellArea().Bottom + 10});
  Application().AdvanceClock(300);
  EXPECT_EQ(g->TopRow(), 6);  // stops with the release
}

TEST(GridMouse, SizingByDraggingNearTheLines) {
  TAppGuard app;
  // Column 1 spans x 66..129, its line is x 130; row 1 spans y 26..49, its line y 50.
  struct Case {
    const char* name;
    TGridOptions options;
    int32_t x, y;  // the press
    int32_t dx, dy;
    int32_t col1, col2, row1;  // sizes afterwards
  };
  const TGridOptions both{goColSizing, goRowSizing};
  const Case cases[] = {
      {"on the line", both, 130, 12, 20, 0, 84, 64, 24},
      {"4 left of it", both, 126, 12, 20, 0, 84, 64, 24},
      {"4 right of it", both, 134, 12, -10, 0, 54, 64, 24},
      {"5 left: no sizing", both, 125, 12, 20, 0, 64, 64, 24},
      {"5 right: no sizing", both, 135, 12, 20, 0, 64, 64, 24},
      {"not in the fixed row", both, 130, 40, 20, 0, 64, 64, 24},
      {"without goColSizing", {goRowSizing}, 130, 12, 20, 0, 64, 64, 24},
      {"narrower than nothing", both, 130, 12, -500, 0, 0, 64, 24},
      {"a row", both, 20, 50, 0, -10, 64, 64, 14},
      {"a row without goRowSizing", {goColSizing}, 20, 50, 0, -10, 64, 64, 24},
  };
  for (const Case& c : cases) {
    auto g = MakeGrid(c.options);
    const TPoint p{c.x, c.y}, q{c.x + c.dx, c.y + c.dy};
    Move(g.get(), p);
    const bool sizing = c.col1 != 64 || c.row1 != 24;
    EXPECT_EQ(g->Cursor(), sizing ? (c.dx != 0 ? crHSplit : crVSplit) : crDefault) << c.name;
    Press(g.get(), p);
    Move(g.get(), q);
    Release(g.get(), q);
    EXPECT_EQ(g->ColWidths(1), c.col1) << c.name;
    EXPECT_EQ(g->ColWidths(2), c.col2) << c.name;
    EXPECT_EQ(g->RowHeights(1), c.row1) << c.name;
    Move(g.get(), TPoint{200, 100});
    EXPECT_EQ(g->Cursor(), crDefault) << c.name;
  }
  // A column of width 0 is taken before its left neighbour, so it can be
  // widened again; a cursor the program chose comes back.
  auto g = MakeGrid({goColSizing});
  g->SetCursor(crHandPoint);
  g->SetColWidths(2, 0);
  Move(g.get(), TPoint{131, 12});
  EXPECT_EQ(g->Cursor(), crHSplit);
  Press(g.get(), TPoint{131, 12});
  Move(g.get(), TPoint{161, 12});
  Release(g.get(), TPoint{161, 12});
  EXPECT_EQ(g->ColWidths(2), 30);
  EXPECT_EQ(g->ColWidths(1), 64);
  Move(g.get(), TPoint{250, 100});
  EXPECT_EQ(g->Cursor(), crHandPoint);
}

TEST(GridMouse, DraggingAHeaderMovesTheColumn) {
  TAppGuard app;
  TStringGrid g(nullptr);
  g.SetBounds(0, 0, 320, 160);
  g.SetOptions(g.Options() + TGridOptions{goColMoving, goRowMoving});
  for (int32_t c = 0; c < 5; ++c) g.SetCells(c, 1, "c" + std::to_string(c));
  std::vector<std::string> log;
  g.OnColumnMoved = [&](TObject*, int32_t f, int32_t t) { log.push_back(std::to_string(f) + ">" + std::to_string(t)); };
  // A press and release on one header moves nothing.
  Press(&g, Centre(g, 1, 0));
  Release(&g, Centre(g, 1, 0));
  EXPECT_TRUE(log.empty());
  Press(&g, Centre(g, 1, 0));
  EXPECT_EQ(g.GridState(), gsColMoving);
  Move(&g, Centre(g, 3, 0));
  Release(&g, Centre(g, 3, 0));
  EXPECT_EQ(log, std::vector<std::string>{"1>3"});
  EXPECT_EQ(g.Cells(3, 1), "c1");
  EXPECT_EQ(g.Cells(1, 1), "c2");
  // Rows move from the fixed column.
  g.SetCells(1, 2, "row2");
  Press(&g, Centre(g, 0, 2));
  Move(&g, Centre(g, 0, 4));
  Release(&g, Centre(g, 0, 4));
  EXPECT_EQ(g.Cells(1, 4), "row2");
}

TEST(GridScrollBars, ArrowsTrackAndThumb) {
  TAppGuard app;
  for (bool tracking : {false, true}) {
    auto g = MakeGrid(tracking ? TGridOptions{goThumbTracking} : TGridOptions{}, ssBoth);
    const TRect area = g->CellArea();
    ASSERT_EQ(area.Right, 320 - 1 - look::ScrollBarSize);
    ASSERT_EQ(area.Bottom, 160 - 1 - look::ScrollBarSize);
    // The lower arrow of the vertical bar: one row per step, repeating while held.
    const TPoint arrow{area.Right + 8, area.Bottom - 8};
    Press(g.get(), arrow);
    EXPECT_EQ(g->TopRow(), 2);
    Application().AdvanceClock(look::RepeatDelay + 2 * look::RepeatInterval);
    EXPECT_EQ(g->TopRow(), 5);
    Release(g.get(), arrow);
    Application().AdvanceClock(500);
    EXPECT_EQ(g->TopRow(), 5);
    EXPECT_EQ(g->Row(), 1);  // scrolling leaves the current cell alone

    // The thumb: a bar of rows FixedRows..RowCount-1 whose page ends at the
    // last top row that fills the view.
    g->SetTopRow(INT32_MAX);
    const int32_t maxTop = g->TopRow();
    g->SetTopRow(1);
    TScrollBarPart model;
    model.Bounds = TRect(area.Right, 1, 319, area.Bottom);
    model.SetParams(1, 1, 19, 20 - maxTop);
    const TRect thumb = model.ThumbRect();
    ASSERT_FALSE(thumb.IsEmpty());
    const TPoint grab{thumb.Left + 5, thumb.Top + 2};
    Press(g.get(), grab);
    Move(g.get(), TPoint{grab.X, grab.Y + 40});
    model.MouseDown(grab);
    model.MouseMove(TPoint{grab.X, grab.Y + 40});
    ASSERT_GT(model.Position(), 1);
    EXPECT_EQ(g->TopRow(), tracking ? model.Position() : 1) << tracking;
    Release(g.get(), TPoint{grab.X, grab.Y + 40});
    EXPECT_EQ(g->TopRow(), model.Position());
  }
}

TEST(GridHandlers, DeletingTheGridInAHandlerStopsIt) {
  TAppGuard app;
  static int deleted;
  deleted = 0;
  auto kill = [](TObject* s) {
    ++deleted;
    delete static_cast<TDrawGrid*>(s);
  };
  {  // selecting a cell
    TDrawGrid* g = MakeGrid().release();
    g->OnSelectCell = [kill](TObject* s, int32_t, int32_t, bool&) { kill(s); };
    Application().PostClick(g, Centre(*g, 2, 2).X, Centre(*g, 2, 2).Y);
    Application().ProcessMessages();
    EXPECT_EQ(deleted, 1);
  }
  {  // drawing a cell
    TDrawGrid* g = MakeGrid().release();
    g->OnDrawCell = [kill](TObject* s, int32_t, int32_t, const TRect&, TGridDrawState) { kill(s); };
    Application().ProcessMessages();
    EXPECT_EQ(deleted, 2);
  }
  {  // scrolling by a key
    TDrawGrid* g = MakeGrid().release();
    g->OnTopLeftChanged = [kill](TObject* s) { kill(s); };
    g->MoveColRow(1, 6, true, false);
    Application().PostKey(g, VK_DOWN);
    Application().ProcessMessages();
    EXPECT_EQ(deleted, 3);
  }
  {  // a key handler
    TDrawGrid* g = MakeGrid().release();
    g->OnKeyDown = [kill](TObject* s, uint16_t&, TShiftState) { kill(s); };
    Application().PostKey(g, VK_DOWN);
    Application().ProcessMessages();
    EXPECT_EQ(deleted, 4);
  }
  {  // a moved column
    TDrawGrid* g = MakeGrid({goColMoving}).release();
    g->OnColumnMoved = [kill](TObject* s, int32_t, int32_t) { kill(s); };
    const TPoint from = Centre(*g, 1, 0), to = Centre(*g, 3, 0);
    Application().Post(TMessage::MouseDown(g, mbLeft, {}, from.X, from.Y));
    Application().Post(TMessage::MouseMove(g, {}, to.X, to.Y));
    Application().Post(TMessage::MouseUp(g, mbLeft, {}, to.X, to.Y));
    Application().ProcessMessages();
    EXPECT_EQ(deleted, 5);
  }
}

// ---- what the default drawing shows ------------------------------------------------------

TEST(GridPaint, DefaultDrawingColoursAndLines) {
  TAppGuard app;
  auto g = MakeGrid();
  g->SetSelection(TGridRect{1, 1, 2, 2});  // anchor (1, 1), current (2, 2)
  TBitmap bmp;
  g->PaintTo(bmp);
  auto at = [&](TPoint p) { return bmp.GetPixel(p.X, p.Y); };
  EXPECT_EQ(at(Centre(*g, 0, 3)), ColorToRGB(clBtnFace));        // fixed
  EXPECT_EQ(at(Centre(*g, 4, 4)), ColorToRGB(clWindow));         // plain
  EXPECT_EQ(at(Centre(*g, 1, 2)), ColorToRGB(look::SelectionInactive));  // selected, no focus
  EXPECT_EQ(at(TPoint{130, 100}), ColorToRGB(look::GridLine));   // the line after column 1
  EXPECT_EQ(at(TPoint{65, 100}), ColorToRGB(look::FixedGridLine));  // after the fixed column
  EXPECT_EQ(at(TPoint{0, 0}), ColorToRGB(look::FieldBorder));
  // Without the options the lines leave the grid's colour.
  g->SetOptions({});
  g->PaintTo(bmp);
  EXPECT_EQ(at(TPoint{130, 100}), ColorToRGB(clWindow));
  // With the focus, selected cells take the selection colour; the focused
  // cell stays plain (with a focus rectangle) unless goDrawFocusSelected.
  g->SetFocus();
  g->PaintTo(bmp);
  EXPECT_EQ(at(TPoint{0, 0}), ColorToRGB(look::FocusBorder));
  EXPECT_EQ(at(Centre(*g, 1, 1)), ColorToRGB(look::Selection));
  EXPECT_EQ(at(Centre(*g, 2, 2)), ColorToRGB(clWindow));
  g->SetOptions(TGridOptions{goDrawFocusSelected});
  g->PaintTo(bmp);
  EXPECT_EQ(at(Centre(*g, 2, 2)), ColorToRGB(look::Selection));
  // DefaultDrawing off: no backgrounds, only what DrawCell draws.
  g->SetDefaultDrawing(false);
  std::vector<TGridDrawState> states;
  g->OnDrawCell = [&](TObject*, int32_t c, int32_t r, const TRect&, TGridDrawState s) {
    if (c == 2 && r == 2) states.push_back(s);
  };
  g->PaintTo(bmp);
  EXPECT_EQ(at(Centre(*g, 0, 3)), ColorToRGB(clWindow));
  ASSERT_EQ(states.size(), 1u);
  EXPECT_EQ(states[0], (TGridDrawState{gdSelected, gdFocused}));
}

// An axis whose both line options are off keeps no room for lines: cells
// sit side by side, and a selected row or the fixed cells show no stripes.
TEST(GridPaint, LinesOffLeaveNoRoomBetweenCells) {
  TAppGuard app;
  struct Case {
    TGridOptions lines;
    TRect cell22;  // CellRect(2, 2)
  };
  const Case cases[] = {
      {{}, TRect(128, 48, 192, 72)},
      {{goVertLine}, TRect(134, 48, 198, 72)},
      {{goFixedHorzLine}, TRect(128, 54, 192, 78)},
      {{goFixedVertLine, goHorzLine}, TRect(134, 54, 198, 78)},
  };
  for (const Case& k : cases) {
    TStringGrid g(nullptr);
    g.SetBounds(0, 0, 400, 200);
    g.SetBorderStyle(bsNone);
    g.SetScrollBars(ssNone);
    g.SetGridLineWidth(3);
    g.SetOptions(k.lines + TGridOptions{goRowSelect, goColSizing});
    EXPECT_EQ(g.CellRect(2, 2), k.cell22) << k.cell22.Left << "," << k.cell22.Top;
    EXPECT_EQ(g.MouseCoord(k.cell22.Left, k.cell22.Top), (TGridCoord{2, 2}));
    EXPECT_EQ(g.MouseCoord(k.cell22.Left - 1, k.cell22.Top - 1), (TGridCoord{1, 1}));
  }
  // All four off: the selected row and the fixed row are one colour from
  // end to end, and the column border still sizes.
  TStringGrid g(nullptr);
  g.SetBounds(0, 0, 400, 200);
  g.SetBorderStyle(bsNone);
  g.SetScrollBars(ssNone);
  g.SetGridLineWidth(3);
  g.SetOptions({goRowSelect, goColSizing});
  g.SetFocus();
  g.SetRow(2);
  TBitmap bmp;
  g.PaintTo(bmp);
  const int32_t right = g.GridWidth();
  EXPECT_EQ(right, 5 * 64);
  for (int32_t x = 64; x < right; ++x) {
    ASSERT_EQ(bmp.GetPixel(x, 60), ColorToRGB(look::Selection)) << x;
    ASSERT_EQ(bmp.GetPixel(x, 10), ColorToRGB(clBtnFace)) << x;
  }
  for (int32_t y = 0; y < 5 * 24; ++y) {
    const TColor expect = y >= 48 && y < 72 ? look::Selection : y < 24 ? clBtnFace : clWindow;
    ASSERT_EQ(bmp.GetPixel(100, y), ColorToRGB(expect)) << y;
  }
  Move(&g, TPoint{131, 10});  // column 1 ends at x 128
  EXPECT_EQ(g.Cursor(), crHSplit);
  Press(&g, TPoint{131, 10});
  Move(&g, TPoint{141, 10});
  Release(&g, TPoint{141, 10});
  EXPECT_EQ(g.ColWidths(1), 74);
  Move(&g, TPoint{300, 100});
  Move(&g, TPoint{206, 10});  // column 2 now ends at x 202
  EXPECT_EQ(g.Cursor(), crDefault);
  Move(&g, TPoint{205, 10});
  EXPECT_EQ(g.Cursor(), crHSplit);
}

// Every grid has the drawing styles: gdsGradient fills the fixed cells with
// the vertical gradient (texts over it), the others draw as before.
TEST(GridPaint, GradientStyleFillsTheFixedCells) {
  TAppGuard app;
  TStringGrid g(nullptr);
  g.SetBounds(0, 0, 320, 160);
  g.SetRowHeights(2, 37);
  g.SetCells(0, 1, "Head");
  TBitmap themed, bmp;
  g.PaintTo(themed);
  EXPECT_EQ(g.DrawingStyle(), gdsThemed);
  EXPECT_EQ(g.GradientStartColor(), clWhite);
  g.SetDrawingStyle(gdsClassic);
  g.PaintTo(bmp);
  for (int32_t y = 0; y < bmp.Height(); ++y)
    for (int32_t x = 0; x < bmp.Width(); ++x) ASSERT_EQ(bmp.GetPixel(x, y), themed.GetPixel(x, y));
  const TColor top = 0x10FF00, bottom = 0xF00105;
  g.SetGradientStartColor(top);
  g.SetGradientEndColor(bottom);
  g.SetDrawingStyle(gdsGradient);
  g.PaintTo(bmp);
  for (const TGridCoord cell : {TGridCoord{0, 0}, TGridCoord{2, 0}, TGridCoord{0, 2}, TGridCoord{0, 1}}) {
    const TRect r = g.CellRect(cell.X, cell.Y);
    for (int32_t y = r.Top; y < r.Bottom; ++y) {
      const double t = double(y - r.Top) / (r.Height() - 1);
      TColor want = 0;
      for (int sh : {0, 8, 16}) {
        const double a = (top >> sh) & 0xFF, b = (bottom >> sh) & 0xFF;
        want |= static_cast<TColor>(std::nearbyint(a + (b - a) * t)) << sh;
      }
      ASSERT_EQ(bmp.GetPixel(r.Right - 1, y), want) << cell.X << "," << cell.Y << " row " << y - r.Top;
    }
  }
  // The text of a fixed cell lies over the gradient; other cells are as before.
  const TRect head = g.CellRect(0, 1);
  EXPECT_EQ(bmp.GetPixel(head.Left, head.Top), top);
  int ink = 0;
  for (int32_t y = head.Top; y < head.Bottom; ++y)
    for (int32_t x = head.Left; x < head.Right; ++x) ink += bmp.GetPixel(x, y) == ColorToRGB(clWindowText);
  EXPECT_GT(ink, 5);
  EXPECT_EQ(bmp.GetPixel(Centre(g, 2, 2).X, Centre(g, 2, 2).Y), ColorToRGB(clWindow));
  EXPECT_EQ(bmp.GetPixel(65, 100), ColorToRGB(look::FixedGridLine));
}

// Fixed rows (columns) that fill the whole view leave no scrolling row
// (column) to show: the lines of that empty part are not looked up past the
// cells in view (the sanitizers saw a read beyond them).
TEST(GridPaint, FixedCellsFillingTheViewPaint) {
  TAppGuard app;
  for (const TScrollStyle bars : {ssNone, ssBoth}) {
    TStringGrid g(nullptr);
    g.SetScrollBars(bars);
    g.SetBounds(0, 0, 50, 20);  // less than one row and one column
    g.SetCells(0, 0, "corner");
    TBitmap bmp;
    g.PaintTo(bmp);
    EXPECT_EQ(bmp.GetPixel(10, 10), ColorToRGB(clBtnFace));
    g.SetBounds(0, 0, 200, 30);  // the fixed row and part of the next
    g.SetFixedRows(2);
    g.PaintTo(bmp);
    EXPECT_EQ(bmp.GetPixel(100, 10), ColorToRGB(clBtnFace));
    g.SetBounds(0, 0, 100, 150);
    g.SetFixedRows(1);
    g.SetFixedCols(2);
    g.PaintTo(bmp);
    EXPECT_EQ(bmp.GetPixel(80, 60), ColorToRGB(clBtnFace));
  }
}

TEST(GridPaint, TextsOfAnyLengthAndBytesStayInTheirCell) {
  TAppGuard app;
  TStringGrid g(nullptr);
  g.SetBounds(0, 0, 320, 160);
  g.SetCells(1, 1, std::string(5000000, 'W'));
  g.SetCells(2, 1, "\xff\xfe\xc3 ok \xe2\x82");
  g.SetCells(1, 2, "Hello");
  TBitmap bmp;
  g.PaintTo(bmp);
  // Ink in the cells with text, none in the next cell or on its line.
  auto inked = [&](const TRect& r) {
    for (int32_t y = r.Top; y < r.Bottom; ++y)
      for (int32_t x = r.Left; x < r.Right; ++x)
        if (bmp.GetPixel(x, y) != ColorToRGB(clWindow) && bmp.GetPixel(x, y) != ColorToRGB(look::SelectionInactive))
          return true;
    return false;
  };
  EXPECT_TRUE(inked(g.CellRect(1, 1)));
  EXPECT_TRUE(inked(g.CellRect(2, 1)));
  EXPECT_TRUE(inked(g.CellRect(1, 2)));
  EXPECT_FALSE(inked(g.CellRect(3, 1)));
  EXPECT_FALSE(inked(g.CellRect(2, 2)));
  EXPECT_EQ(bmp.GetPixel(g.CellRect(1, 1).Right, 30), ColorToRGB(look::GridLine));
}

TEST(GridMouse, CancelModeEndsADragWhereItStands) {
  TAppGuard app;
  auto g = MakeGrid({goRangeSelect});
  Press(g.get(), Centre(*g, 1, 1));
  Move(g.get(), Centre(*g, 2, 3), {ssLeft});
  EXPECT_EQ(Str(g->Selection()), "1,1-2,3");
  // A menu takes the pointer: the release never reaches the grid, and later
  // moves no longer extend the selection.
  Application().Dispatch(TMessage::ControlMsg(g.get(), TControlMessage{CM_CANCELMODE, 0, nullptr, 0, 0}));
  Move(g.get(), Centre(*g, 4, 5));
  EXPECT_EQ(Str(g->Selection()), "1,1-2,3");
  Press(g.get(), Centre(*g, 3, 2));
  Release(g.get(), Centre(*g, 3, 2));
  EXPECT_EQ(Str(g->Selection()), "3,2-3,2");
}
