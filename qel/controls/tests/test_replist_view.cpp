// The report list view: header geometry, sorting by header clicks, check
// boxes, the selection modes, keys, the wheel, column sizing, structure
// changes, copies of the view, and password columns kept out of copies and
// files.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "qel/controls/Qel_replist.h"
#include "qel/controls/tests/ReplistView.h"
#include "qel/core/Qel_qelbase.h"
#include "qel/platform/Clipbrd.h"
#include "qel/platform/SysUtils.h"
#include "qel/platform/tests/PixelSet.h"
#include "qel/platform/tests/TempDir.h"

using namespace qel;
using replist_test::TViewOnForm;

// Covers how grid rows, data rows and the two header rows relate. The view counts its data rows
// from 1, while the underlying grid counts from 0 and includes the header rows, so the offset
// between the two changes as soon as the common header is shown or hidden.
TEST(ReportListView, NewViewAndHeaderGeometry) {
  TViewOnForm f;
  TReportListView& v = *f.V;
  EXPECT_EQ(v.NrOfColumns(), 5);
  EXPECT_EQ(v.NrOfRows(), 4);
  EXPECT_EQ(v.CountHeadRows(), 1);
  EXPECT_EQ(v.FixedRows(), 1);
  EXPECT_EQ(v.FixedCols(), 0);
  EXPECT_EQ(v.RowSelectMode(), 1);
  EXPECT_TRUE(v.SortEnabled());
  EXPECT_FALSE(v.CommonHeaderVisible());
  EXPECT_FALSE(v.SuppressPaint());  // cleared once the window exists
  EXPECT_EQ(v.CommonHeader(), "Qel Report Listview");
  EXPECT_EQ(v.RowHeights(0), 20);
  EXPECT_TRUE(v.Options().Contains(goRowSelect));
  EXPECT_FALSE(v.DefaultDrawing());

  v.SetCommonHeaderVisible(true);
  EXPECT_EQ(v.CountHeadRows(), 2);
  EXPECT_EQ(v.FixedRows(), 2);
  // With two header rows, data row 1 is grid row 2. The view's own TopRow speaks in data rows and
  // the inherited one in grid rows, which is why the same position reads 1 and 2.
  v.SetTopRow(1);
  EXPECT_EQ(v.TCustomGrid::TopRow(), 2);
  EXPECT_EQ(v.TopRow(), 1);
  // MouseCell answers in data coordinates: -2 for the common header, -1 for the column headers, 0
  // for a point outside the cells. Grid cell (1, 3) below two headers is therefore column 2, row
  // 2.
  EXPECT_EQ(v.MouseCell(f.Centre(1, 0).X, f.Centre(1, 0).Y).Y, -2);
  EXPECT_EQ(v.MouseCell(f.Centre(1, 1).X, f.Centre(1, 1).Y).Y, -1);
  EXPECT_EQ(v.MouseCell(f.Centre(1, 3).X, f.Centre(1, 3).Y).Y, 2);
  EXPECT_EQ(v.MouseCell(f.Centre(1, 3).X, f.Centre(1, 3).Y).X, 2);
  EXPECT_EQ(v.MouseCell(v.Width() - 3, v.Height() - 3).Y, 0);

  // Both headers show their heights whatever the number of rows.
  v.SetNrRows(1);
  EXPECT_EQ(v.RowHeights(1), 20);
  // Header heights are limited at both ends: 200 comes back as 127 here, and 3 as 8 for the common
  // header below.
  v.SetColumnHeadersHeight(200);
  EXPECT_EQ(v.ColumnHeadersHeight(), 127);
  EXPECT_EQ(v.RowHeights(1), 127);
  v.SetCommonHeaderHeight(3);
  EXPECT_EQ(v.CommonHeaderHeight(), 8);
  EXPECT_EQ(v.RowHeights(0), 8);
  // Without the common header the column headers move up to grid row 0 and take their height of
  // 127 with them, so grid row 1 must fall back to the default height of a data row.
  v.SetCommonHeaderVisible(false);
  EXPECT_EQ(v.RowHeights(0), 127);
  EXPECT_EQ(v.RowHeights(1), v.DefaultRowHeight());

  // An empty list keeps one blank grid row.
  v.SetNrRows(0);
  EXPECT_EQ(v.RowCount(), 2);
  // Without headers only the blank row is left, so the row count goes from 2 to 1 and not to 0.
  v.SetColumnHeadersVisible(false);
  EXPECT_EQ(v.FixedRows(), 0);
  EXPECT_EQ(v.RowCount(), 1);
}

// A header click sorts by that column and reverses the direction of the sort before it, even when
// that one was on another column. The rows move under the selection, so the test also follows the
// selected text to its new place.
TEST(ReportListView, HeaderClicksSortAndKeepTheSelectedRow) {
  TViewOnForm f;
  TReportListView& v = *f.V;
  f.FillRows(4);  // r103 r102 r101 r100
  v.SetElem(1, 4, "r099");
  // With one header row the grid row and the data row have the same number, so grid cell (0, 2) is
  // data column 1, row 2.
  f.Click(f.Centre(0, 2));  // select data row 2 ("r102")
  EXPECT_TRUE(v.RowSelected(2));
  f.Click(f.Centre(0, 0));
  EXPECT_EQ(v.LastSortColumn(), 1);
  EXPECT_FALSE(v.LastSortOrder());  // the first click sorts descending
  std::vector<std::string> got;
  for (int32_t r = 1; r <= 4; ++r) got.push_back(v.Elem(1, r));
  EXPECT_EQ(got, (std::vector<std::string>{"r103", "r102", "r101", "r099"}));
  f.Click(f.Centre(1, 0));  // any column: now ascending
  EXPECT_EQ(v.LastSortColumn(), 2);
  EXPECT_TRUE(v.LastSortOrder());
  f.Click(f.Centre(0, 0));
  EXPECT_FALSE(v.LastSortOrder());
  // The row that was selected is still the grid's selected row.
  EXPECT_EQ(v.Elem(1, v.Row() - v.FixedRows() + 1), "r102");
  EXPECT_EQ(Screen().Cursor(), crDefault);

  // Within 4 pixels of a border nothing sorts.
  const TRect h = v.CellRect(1, 0);
  // Clearing the sort sets the last sort column to -1, so a sort started by one of the next clicks
  // would show at once.
  v.UnSort();
  // One point lies 2 pixels inside the left edge, the other 3 pixels inside the right edge, so
  // both borders of the header cell are tried.
  for (const int32_t x : {h.Left + 2, h.Right - 3}) {
    f.Click({x, (h.Top + h.Bottom) / 2});
    EXPECT_EQ(v.LastSortColumn(), -1) << x;
  }
  v.SetSortEnabled(false);
  f.Click(f.Centre(1, 0));
  EXPECT_EQ(v.LastSortColumn(), -1);
}

// Goes through the conditions a click has to meet before a mark changes: the place within the
// cell, the kind of column, read-only marks, disabled rows and empty cells. The columns used are 1
// with boxes and 2 with radio buttons.
TEST(ReportListView, CheckBoxClicks) {
  TViewOnForm f;
  TReportListView& v = *f.V;
  v.SetColumnCheckMode(1, cmBox);
  v.SetColumnCheckMode(2, cmRadio);
  for (int32_t r = 1; r <= 4; ++r) {
    v.SetElem(1, r, "b");
    v.SetElem(2, r, "r");
  }
  std::vector<std::string> log;
  // The two events see different states. The one before the change receives the state about to be
  // set and the one after it the state that was replaced: switching the box on logs "before 1" and
  // "after 0", switching it off "before 0" and "after 1".
  v.OnBeforeCheckedChange = [&](TObject*, bool& State, int32_t Col, int32_t Row) {
    log.push_back("before " + std::to_string(State) + " " + std::to_string(Col) + "," + std::to_string(Row));
  };
  v.OnCheckedChange = [&](TObject*, bool& State, int32_t Col, int32_t Row) {
    log.push_back("after " + std::to_string(State) + " " + std::to_string(Col) + "," + std::to_string(Row));
  };
  // Gives a point on the check box of a grid cell: 8 pixels from the left edge, at half the
  // height. The arguments are grid coordinates, so box(0, 1) is data column 1, row 1.
  auto box = [&](int32_t g, int32_t gr) {
    const TRect r = v.CellRect(g, gr);
    return TPoint{r.Left + 8, (r.Top + r.Bottom) / 2};
  };
  f.Click(box(0, 1));
  EXPECT_TRUE(v.ElemChecked(1, 1));
  f.Click(box(0, 1));
  EXPECT_FALSE(v.ElemChecked(1, 1));
  EXPECT_EQ(log, (std::vector<std::string>{"before 1 1,1", "after 0 1,1", "before 0 1,1", "after 1 1,1"}));
  // Right of the box nothing toggles.
  f.Click(f.Centre(0, 1));
  EXPECT_FALSE(v.ElemChecked(1, 1));
  // A radio cell always ends checked, the others cleared.
  v.OnBeforeCheckedChange = [](TObject*, bool& State, int32_t, int32_t) { State = false; };
  // The handler set above asks for false each time, yet a radio cell ends up checked. Row 2 is
  // checked first and loses its mark to row 3, and the second click on row 3 does not take the
  // mark away again.
  f.Click(box(1, 2));
  f.Click(box(1, 3));
  f.Click(box(1, 3));
  EXPECT_FALSE(v.ElemChecked(2, 2));
  EXPECT_TRUE(v.ElemChecked(2, 3));
  EXPECT_EQ(v.FRLData->CountCheckedElemsInCol(2), 1);
  // Read-only marks and disabled rows do not toggle.
  v.SetCheckMarksReadOnly(true);
  f.Click(box(0, 2));
  EXPECT_FALSE(v.ElemChecked(1, 2));
  v.SetCheckMarksReadOnly(false);
  v.SetRowEnabled(2, false);
  f.Click(box(0, 2));
  EXPECT_FALSE(v.ElemChecked(1, 2));
  // An empty cell toggles only while empty boxes show.
  v.SetElem(1, 4, "");
  // The check mark is kept as a character in front of the text in the string table, so the raw
  // cell is emptied too. Otherwise a remaining check character would make it a cell that is not
  // empty.
  v.Strings()->SetElem(1, 4, "");
  // Without the handler that turns State to false, the second click below can set the mark.
  v.OnBeforeCheckedChange = nullptr;
  v.SetShowEmptyCheckBoxes(false);
  f.Click(box(0, 4));
  EXPECT_EQ(v.Strings()->Elem(1, 4), "");
  v.SetShowEmptyCheckBoxes(true);
  f.Click(box(0, 4));
  EXPECT_EQ(v.Strings()->Elem(1, 4), "X");
  // The view counts only enabled rows.
  v.SetElemChecked(1, 2, true);
  // Rows 2 and 4 are checked, but row 2 is disabled. The view counts row 4 alone and gives 1,
  // while the data object counts both and gives 2.
  EXPECT_EQ(v.CountCheckedElemsInCol(1), 1);
  EXPECT_EQ(v.FRLData->CountCheckedElemsInCol(1), 2);
  // Called with true as its last argument, the clearing passes over the disabled row 2, which
  // keeps its mark, and reaches the enabled row 4.
  v.SetAllCheckmarksOfCol(1, false, true);
  EXPECT_TRUE(v.ElemChecked(1, 2));
  EXPECT_FALSE(v.ElemChecked(1, 4));
}

// Walks one view through single selection, multiple selection and no selection. The steps build on
// each other, since each click starts from the rows and the anchor that the click before it left.
TEST(ReportListView, SelectionModes) {
  TViewOnForm f;
  TReportListView& v = *f.V;
  f.FillRows(6);
  int changes = 0;
  v.OnSelectedChange = [&](TObject*) { ++changes; };
  // Writes the selection as one digit per data row, so "001000" means that row 3 of 6 is selected.
  auto selected = [&] {
    std::string s;
    for (int32_t r = 1; r <= v.NrOfRows(); ++r) s += v.RowSelected(r) ? '1' : '0';
    return s;
  };
  f.Click(f.Centre(1, 3));
  EXPECT_EQ(selected(), "001000");
  EXPECT_EQ(changes, 1);
  // Going from single to multiple selection keeps the row that is already selected.
  v.SetRowSelectMode(2);
  EXPECT_EQ(selected(), "001000");
  f.Click(f.Centre(1, 5));
  EXPECT_EQ(selected(), "000010");
  // Ctrl toggles one row and leaves the others alone; a plain click, as on row 5 before, replaces
  // the whole selection.
  f.Click(f.Centre(1, 2), {ssCtrl});
  EXPECT_EQ(selected(), "010010");
  f.Click(f.Centre(1, 5), {ssCtrl});
  EXPECT_EQ(selected(), "010000");
  // A Shift click gives the range the state of its anchor. Row 5 was just switched off, so rows 4
  // and 5 become unselected and row 2, outside the range, stays selected.
  f.Click(f.Centre(1, 4), {ssShift});  // from the anchor (row 5, unselected now)
  EXPECT_EQ(selected(), "010000");
  f.Click(f.Centre(1, 2), {ssCtrl});  // anchor 2, unselected again
  f.Click(f.Centre(1, 2), {ssCtrl});  // anchor 2, selected
  // Now the anchor, row 2, is selected, so rows 2 to 4 all become selected.
  f.Click(f.Centre(1, 4), {ssShift});
  EXPECT_EQ(selected(), "011100");
  // With Ctrl no longer needed, a plain click toggles: row 6 joins rows 2 to 4 and does not
  // replace them.
  v.SetUseCtrlForMultiSel(false);
  f.Click(f.Centre(1, 6));
  EXPECT_EQ(selected(), "011101");
  // A click right of the last column clears everything.
  v.SetColWidths(1, 30);
  // Five columns of 30 pixels leave a blank strip at the right of the view, which the next click
  // needs.
  for (int32_t c = 2; c <= 5; ++c) v.SetColWidths(c, 30);
  f.Click({v.Width() - 20, f.Centre(0, 2).Y});
  EXPECT_EQ(selected(), "000000");
  EXPECT_EQ(v.NumSelectedRows(), 0);
  v.SelectAllRows();
  EXPECT_EQ(v.NumSelectedRows(), 6);
  v.SetRowEnabled(1, false);
  EXPECT_EQ(v.FirstSelectedRow(), 0);
  EXPECT_EQ(v.NumEnabledRows(), 5);
  // Mode 0 drops the selection that exists and ignores later clicks on rows. The grid's own
  // selection rectangle must not cover the first data row either, or it would still look selected.
  v.SetRowSelectMode(0);
  EXPECT_EQ(v.NumSelectedRows(), 0);
  EXPECT_FALSE(v.Selection().Contains(0, 1));
  f.Click(f.Centre(1, 3));
  EXPECT_EQ(v.NumSelectedRows(), 0);
  // The arrow keys select the row they move to, in every mode.
  std::vector<uint16_t> keys;
  v.OnCursorKeyAction = [&](TObject*, uint16_t K) { keys.push_back(K); };
  v.SetFocus();
  v.Col();
  v.SetRow(3);
  // The grid stands on row 3, so the key moves to row 4 and selects it, although the mode is still
  // 0 and a click selects nothing.
  f.Key(VK_DOWN);
  EXPECT_EQ(selected(), "000100");
  f.Key(VK_HOME);
  EXPECT_EQ(keys, (std::vector<uint16_t>{VK_DOWN, VK_HOME}));
  EXPECT_EQ(v.NumSelectedRows(), 1);
  v.SelectColumn(2);
  EXPECT_EQ(v.FirstSelectedColumn(), 2);
  v.SelectAllColumns();
  EXPECT_EQ(v.NumSelectedColumns(), 5);
  v.DeselectAllColumns();
  EXPECT_EQ(v.NumSelectedColumns(), 0);
}

// Enter moves down one row when auto advance is on, and the row it reaches becomes selected. The
// wheel, by contrast, must leave the current row where it is.
TEST(ReportListView, AutoAdvanceAndWheel) {
  TViewOnForm f;
  TReportListView& v = *f.V;
  f.FillRows(6);
  v.SetFocus();
  v.SetRow(2);
  v.SetAutoAdvance(true);
  char enter = '\r';
  Application().Dispatch(TMessage::KeyPress(&v, enter));
  EXPECT_EQ(v.Row(), 3);
  EXPECT_TRUE(v.RowSelected(3));
  // The wheel only asks the events.
  int asked = 0;
  v.OnMouseWheelDown = [&](TObject*, TShiftState, TPoint, bool& Handled) {
    ++asked;
    Handled = true;
  };
  Application().Dispatch(TMessage::MouseWheel(&v, {}, -WHEEL_DELTA, 20, 40));
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(v.Row(), 3);
  // No handler is attached for the upward direction, and the row still does not move, so the view
  // does not scroll the selection on its own.
  Application().Dispatch(TMessage::MouseWheel(&v, {}, WHEEL_DELTA, 20, 40));
  EXPECT_EQ(v.Row(), 3);
}

// Checks that the grid's row and column counts, the settings per column, the display order and the
// widths stay in step with the data when rows and columns come and go. Later blocks rely on the
// number of columns the earlier ones leave.
TEST(ReportListView, StructureAndColumns) {
  TViewOnForm f;
  TReportListView& v = *f.V;
  f.FillRows(3);
  int setups = 0;
  v.OnChangeSetup = [&](TObject*) { ++setups; };
  // A position past the end is taken as the end: with 3 rows, asking for row 8 adds row 4 and
  // returns 4. Position 0 is refused, returns 0 and adds nothing.
  EXPECT_EQ(v.InsertRow(v.NrOfRows() + 5), 4);
  EXPECT_EQ(v.NrOfRows(), 4);
  EXPECT_EQ(v.InsertRow(0), 0);
  EXPECT_EQ(v.NrOfRows(), 4);
  v.Sort(1, 0, true);
  // A blank row in the middle breaks the sorted order, so the insertion also resets the last sort
  // column to -1.
  EXPECT_EQ(v.InsertRow(2), 2);
  EXPECT_EQ(v.LastSortColumn(), -1);
  EXPECT_EQ(v.Elem(1, 2), "");
  EXPECT_EQ(v.RowCount(), 1 + 5);
  EXPECT_GT(setups, 0);
  EXPECT_EQ(v.AddRow(), 6);

  // Columns: settings move with an inserted column; widths stay in place.
  v.SetColumnAlignment(2, taRightJustify);
  v.SetColumnIsPwd(3, true);
  v.SetColumnEditable(3, true);
  v.SetColWidths(5, 77);
  // The settings of columns 2 and 3 move on to 3 and 4, and the new column 2 starts with left
  // alignment.
  EXPECT_EQ(v.InsertColumn(2), 2);
  EXPECT_EQ(v.NrOfColumns(), 6);
  EXPECT_EQ(v.ColCount(), 6);
  EXPECT_EQ(v.ColumnAlignment(2), taLeftJustify);
  EXPECT_EQ(v.ColumnAlignment(3), taRightJustify);
  EXPECT_TRUE(v.ColumnIsPwd(4));
  EXPECT_TRUE(v.ColumnEditable(4));
  EXPECT_EQ(v.InsertColumn(99), 7);
  // Everything right of the removed column moves back by one, so the password mark goes from
  // column 4 to 3. If it stayed behind, the wrong column would be hidden.
  v.RemoveColumn(3);
  EXPECT_TRUE(v.ColumnIsPwd(3));
  EXPECT_EQ(v.NrOfColumns(), 6);

  // Column order: the right length or nothing.
  EXPECT_FALSE(v.SetColumnOrder(std::vector<int32_t>{2, 1}));
  EXPECT_EQ(v.ColumnOrder(1), 1);
  // Six entries are the right length, so the order is applied although 9 is no column. The valid
  // entries count, position 6 shows column 6, and the result false reports the bad entry.
  EXPECT_FALSE(v.SetColumnOrder(std::vector<int32_t>{2, 1, 3, 4, 5, 9}));
  EXPECT_EQ(v.ColumnOrder(1), 2);
  EXPECT_EQ(v.ColumnOrder(6), 6);
  EXPECT_TRUE(v.SetColumnOrder(std::vector<int32_t>{6, 5, 4, 3, 2, 1}));
  EXPECT_EQ(v.ColumnOrder(1), 6);
  v.SetColWidths(6, 91);  // the data column: shown first now
  EXPECT_EQ(v.TCustomGrid::ColWidths(0), 91);
  // The view's ColWidths takes a data column and the inherited one a display position from 0.
  // Column 6 is shown first, so both calls read the same 91 pixels; there is no data column 0,
  // which gives 0.
  EXPECT_EQ(v.ColWidths(6), 91);
  EXPECT_EQ(v.ColWidths(0), 0);
  // Setting the number of columns puts the display order back to 1, 2, 3 and so on, even when the
  // number stays the same.
  v.SetNrCols(6);
  EXPECT_EQ(v.ColumnOrder(1), 1);

  // Widths: the expanded column takes the rest, at least 16 pixels.
  v.SetNrCols(3);
  for (int32_t c = 1; c <= 3; ++c) v.SetColWidths(c, 100);
  v.ExpandColWidth(2, 10);
  const int32_t line = v.GridLineWidth();
  // What is left for column 2 is the cell area less the margin of 10, the two other columns of 100
  // each and one grid line per column.
  EXPECT_EQ(v.ColWidths(2), v.CellArea().Width() - 10 - 200 - 3 * line);
  // Column 1 alone now takes more than the view has to give, so the remainder falls below the
  // minimum and column 2 gets 16.
  v.SetColWidths(1, 1000);
  v.ExpandColWidth(2, 10);
  EXPECT_EQ(v.ColWidths(2), 16);
  v.SetElem(1, 1, "a much longer text than the others");
  v.SetHeader(3, "h");
  v.FitAllColWidths(3, true, 0, 1000, 0);
  EXPECT_EQ(v.ColWidths(1), v.DetermineMaxColWidth(1, true));
  // A column that does not exist still gets a usable width, 10, and raises no error.
  EXPECT_EQ(v.DetermineMaxColWidth(9, true), 10);
  // The long text needs more than the upper limit of 30, so the limit becomes the width.
  v.AutoColWidth(1, false, 0, 30);
  EXPECT_EQ(v.ColWidths(1), 30);

  // The only column: emptied, one empty grid column.
  v.SetNrCols(1);
  // The data may have no columns at all, but the grid keeps one. The two counts differ here, and
  // reading a cell that is gone gives an empty text.
  v.RemoveColumn(1);
  EXPECT_EQ(v.NrOfColumns(), 0);
  EXPECT_EQ(v.ColCount(), 1);
  EXPECT_EQ(v.Elem(1, 1), "");

  // Removing rows keeps the view's rows in step.
  v.SetNrCols(2);
  f.FillRows(3);
  v.RemoveRow(2);
  EXPECT_EQ(v.NrOfRows(), 2);
  EXPECT_EQ(v.RowCount(), 3);
  // After this every row is empty, so removing the empty rows takes them all. The row count of 2
  // is the header and the one blank row an empty list keeps.
  v.Fill("");
  v.RemoveEmptyRows();
  EXPECT_EQ(v.NrOfRows(), 0);
  EXPECT_EQ(v.RowCount(), 2);
}

// A double click near a border in the header fits the column on the left of that border to its
// text, whichever side of the border was hit, and does not raise OnDblClick.
TEST(ReportListView, DoubleClickSizesTheColumnLeftOfTheBorder) {
  TViewOnForm f;
  TReportListView& v = *f.V;
  v.SetNrRows(2);
  v.SetElem(1, 1, "a rather long cell text");
  v.SetElem(2, 1, "x");
  int dbl = 0;
  v.OnDblClick = [&](TObject*) { ++dbl; };
  const TRect h2 = v.CellRect(1, 0);
  Application().PostDoubleClick(&v, h2.Left + 1, (h2.Top + h2.Bottom) / 2);
  Application().ProcessMessages();
  EXPECT_EQ(v.ColWidths(1), v.DetermineMaxColWidth(1, true));
  EXPECT_EQ(dbl, 0);
  // The rectangle is read again because fitting column 1 has moved column 2; the old coordinates
  // would miss the border.
  const TRect h1 = v.CellRect(1, 0);
  Application().PostDoubleClick(&v, h1.Right - 2, (h1.Top + h1.Bottom) / 2);
  Application().ProcessMessages();
  EXPECT_EQ(v.ColWidths(2), v.DetermineMaxColWidth(2, true));
  // Elsewhere the grid's double click runs.
  Application().PostDoubleClick(&v, f.Centre(0, 1).X, f.Centre(0, 1).Y);
  Application().ProcessMessages();
  EXPECT_EQ(dbl, 1);
}

// Copies a view with nearly every kind of setting changed, sorted and with a row selected, to a
// second one that has no owner. Both must then show the same texts in the same order.
TEST(ReportListView, AssignCopiesDataAndSettings) {
  TViewOnForm f;
  TReportListView& a = *f.V;
  f.FillRows(5);
  a.SetCommonHeaderVisible(true);
  a.SetColumnIsPwd(2, true);
  a.SetColumnAlignment(1, taCenter);
  a.SetColorText(clBlue);
  a.SetEmptyMessage("not copied");
  a.Sort(1, 0, true);
  a.SetRowSelected(3, true);
  a.SetColumnOrder(std::vector<int32_t>{5, 4, 3, 2, 1});
  TReportListView b(nullptr);
  b.Assign(&a);
  EXPECT_EQ(b.NrOfRows(), 5);
  // Five data rows and two header rows make 7; the visible common header is copied too.
  EXPECT_EQ(b.RowCount(), 7);
  EXPECT_EQ(b.FixedRows(), 2);
  EXPECT_TRUE(b.ColumnIsPwd(2));
  EXPECT_EQ(b.ColumnAlignment(1), taCenter);
  EXPECT_EQ(b.ColorText(), clBlue);
  EXPECT_EQ(b.EmptyMessage(), "");
  EXPECT_EQ(b.ColumnOrder(1), 5);
  for (int32_t r = 1; r <= 5; ++r) {
    EXPECT_EQ(b.Elem(1, r), a.Elem(1, r));
    EXPECT_EQ(b.RowSelected(r), a.RowSelected(r));
  }
  // The copy's string table reports to the copy.
  int changes = 0;
  b.OnChange = [&](TObject* Sender) {
    EXPECT_EQ(Sender, &b);
    ++changes;
  };
  b.SetElem(1, 1, "x");
  EXPECT_EQ(changes, 1);
  // A report list data object is no view, and assigning one raises the conversion error.
  EXPECT_THROW(b.Assign(a.FRLData), EConvertError);
}

TEST(ReportListView, EnabledStateFilterAndSort) {
  TViewOnForm f;
  TReportListView& v = *f.V;
  v.SetNrCols(2);
  const std::vector<std::string> names{"apple", "Banana", "cherry", "date", "apricot", "Avocado"};
  v.SetNrRows(static_cast<int32_t>(names.size()));
  for (size_t i = 0; i < names.size(); ++i) {
    v.SetElem(1, static_cast<int32_t>(i + 1), names[i]);
    v.SetElem(2, static_cast<int32_t>(i + 1), std::to_string(i));
  }
  auto list = [&] {
    std::string s;
    for (int32_t r = 1; r <= v.NrOfRows(); ++r) s += v.Elem(1, r) + (v.RowEnabled(r) ? " " : "- ");
    return s;
  };
  // Rows that do not match are disabled, not removed, and sorted behind the matches; the result is
  // the number of matches. Only "cherry" has no "a", which makes 5.
  EXPECT_EQ(v.FilterAndSort("a", std::vector<int32_t>{1}, true, fmSimple, 1, true), 5);
  EXPECT_EQ(list(), "apple apricot Avocado Banana date cherry- ");
  // Descending order turns each group round but keeps the matches in front. The capital in
  // "Avocado" matches "^a" because the search ignores case here.
  EXPECT_EQ(v.FilterAndSort("^a", {}, true, fmGrep, 1, false), 3);
  EXPECT_EQ(list(), "Avocado apricot apple date- cherry- Banana- ");
  // The minus sign excludes: "apple" and "apricot" both contain "ap", and "-apple" takes out the
  // first.
  EXPECT_EQ(v.FilterAndSort("ap -apple", {}, false, fmBoolean, 1, true), 1);
  EXPECT_EQ(list(), "apricot apple- Avocado- Banana- cherry- date- ");
  // An expression that cannot be parsed matches nothing and gives 0; no exception leaves the call.
  EXPECT_EQ(v.FilterAndSort("[", {}, false, fmGrep, 1, true), 0);
  // The row's own say: here OR with the internal search.
  v.OnBeforeFilter = [&](TObject*, int32_t Row, bool& Found, TLogicOp& Op) {
    Found = v.Elem(2, Row) == "3";
    Op = loOR;
  };
  // "cherry" is found by the search and "date" by the handler, as its second column holds "3".
  // Sorting by column 2 gives 2, 3 for the matches and then 0, 1, 4, 5 for the rest.
  EXPECT_EQ(v.FilterAndSort("cherry", {}, false, fmSimple, 2, true), 2);
  EXPECT_EQ(list(), "cherry date apple- Banana- apricot- Avocado- ");
}

namespace {

// The comb sort of SortEnabledState as it was written first: the keys of
// each row kept as lower-cased texts, compared as they are.
std::vector<int32_t> EnabledStateModel(TReportListView& v, int32_t c1, int32_t c2, bool asc) {
  struct TRowKey {
    bool Disabled;
    std::string K1, K2;
    int32_t Phys;
  };
  TStringArray& s = *v.Strings();
  // The output starts as a copy of the input, so a cell keeps its own text when no handler is set.
  // Lower-casing comes after the handler and so applies to what it returns.
  auto key = [&](int32_t c, int32_t r) {
    std::string in = s.Elem(c, r), out = in;
    if (v.OnBeforeSortExchange) v.OnBeforeSortExchange(&v, in, out);
    return LowerCase(out);
  };
  std::vector<TRowKey> rows;
  for (int32_t r = 1; r <= v.NrOfRows(); ++r)
    rows.push_back({(s.RowAttrib(r) & rlRowDisabled) != 0, key(c1, r), c2 >= 1 ? key(c2, r) : "", s.SortOrder(r)});
  // A comb sort is not stable: where rows with equal keys end up depends on the exact run of
  // comparisons and exchanges. The model therefore has to use the same CombSort over the same
  // range, or ties would come out differently.
  CombSort(
      0, v.NrOfRows() - 1, v.NrOfRows(),
      [&](int32_t i, int32_t j) {
        const TRowKey &a = rows[static_cast<size_t>(i)], &b = rows[static_cast<size_t>(j)];
        // True means that row i belongs behind row j. Disabled rows go last whatever the
        // direction, so this test stands before asc is looked at.
        if (a.Disabled != b.Disabled) return a.Disabled;
        int c = a.K1.compare(b.K1);
        if (c == 0) c = a.K2.compare(b.K2);
        return asc ? c > 0 : c < 0;
      },
      [&](int32_t i, int32_t j) { std::swap(rows[static_cast<size_t>(i)], rows[static_cast<size_t>(j)]); }, [] {});
  std::vector<int32_t> order;
  for (const TRowKey& r : rows) order.push_back(r.Phys);
  return order;
}

}  // namespace

// Compares the view's sort with the model on random tables, down to the place of each row among
// equals. The fixed seed makes a failing round repeatable.
TEST(ReportListView, SortEnabledStateAsTheCombSortOfTexts) {
  TViewOnForm f;
  TReportListView& v = *f.V;
  std::mt19937 rng(3);
  // Several words differ only in case and give equal keys, and a short list over many rows gives
  // many more ties. "10" sorts before "9" because the keys are texts.
  const std::vector<std::string> words{"", "a", "A", "b", "ab", "AB", "a b", "\xC3\xA9", "10", "9", "x\0y"};
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  v.SetNrCols(3);
  for (int round = 0; round < 40; ++round) {
    const int32_t n = round < 35 ? pick(2, 200) : 3000;
    v.SetNrRows(n);
    for (int32_t r = 1; r <= n; ++r) {
      for (int32_t c = 1; c <= 3; ++c) v.SetElem(c, r, words[static_cast<size_t>(pick(0, 10))]);
      v.SetRowEnabled(r, pick(0, 3) != 0);
    }
    // Odd rounds start from an order that is already sorted, so the display order and the physical
    // order differ before the sort under test.
    if (round % 2) v.Sort(3, 0, true);
    v.OnBeforeSortExchange = nullptr;
    if (round % 3 == 1)
      v.OnBeforeSortExchange = [](TObject*, const std::string& In, std::string& Out) { Out = In + In; };
    // A second column of -1 or 0 means that there is none; it may also be the same as the first.
    const int32_t c1 = pick(1, 3), c2 = std::vector<int32_t>{-1, 0, 1, 2, 3}[static_cast<size_t>(pick(0, 4))];
    const bool asc = pick(0, 1) == 1;
    // The model reads the current order of the view, so it has to run before the view sorts
    // itself.
    const std::vector<int32_t> want = EnabledStateModel(v, c1, c2, asc);
    v.SortEnabledState(c1, c2, asc);
    for (int32_t r = 1; r <= n; ++r) ASSERT_EQ(v.Strings()->SortOrder(r), want[static_cast<size_t>(r - 1)]) << round;
  }
}

// Runs one password through each way out of the view: clipboard, CSV, XML, HTML and the cell
// editor. The masking belongs to the view; the data object beneath it still gives the plain text.
TEST(ReportListView, PasswordsStayOutOfCopiesAndFiles) {
  TTempDir tmp;
  TViewOnForm f;
  TReportListView& v = *f.V;
  v.SetNrCols(2);
  v.SetNrRows(2);
  v.SetColumnCheckMode(2, cmBox);
  v.SetElem(1, 1, "alice");
  v.SetElem(2, 1, "s3cret");
  v.SetElemChecked(2, 1, true);
  v.SetColumnIsPwd(2, true);
  v.CopyToClipBoard(1, 1, 2, 2, false, true);
  EXPECT_EQ(Clipboard().AsText(), "alice\t******\n\t\n");
  // Without tabs the columns are padded with blanks. The stored text "Xs3cret" is 7 characters
  // wide, so the six stars get one blank to fill the column and one as separator.
  v.CopyToClipBoard(1, 1, 2, 1, false, false);
  EXPECT_EQ(Clipboard().AsText(), "alice ******  \n");  // the check character counts
  v.ExportCSV(tmp.Path("p.csv"), csvComma, false, false, 0, 0, 0, 0);
  EXPECT_EQ(tmp.Read("p.csv"), "alice,******\r\n,\r\n");
  v.SaveAsXMLFile(tmp.Path("p.xml"), "");
  EXPECT_EQ(tmp.Read("p.xml").find("s3cret"), std::string::npos);
  // The check mark is no secret and stays in front of the stars.
  EXPECT_NE(tmp.Read("p.xml").find(">X******</cell>"), std::string::npos);
  v.ExportHTMLTable(tmp.Path("p.html"), 0, 0, 0, 0, {}, 1, 0, 0, true, "", "", "");
  EXPECT_EQ(tmp.Read("p.html").find("s3cret"), std::string::npos);
  // The data object itself and an explicit request write the text.
  v.FRLData->CopyToClipBoard(2, 1, 2, 1, false, true);
  EXPECT_EQ(Clipboard().AsText(), "s3cret\n");
  v.SetExportPasswords(true);
  v.CopyToClipBoard(2, 1, 2, 1, false, true);
  EXPECT_EQ(Clipboard().AsText(), "s3cret\n");
  // The in-place editor of a password column shows stars.
  v.SetExportPasswords(false);
  v.SetOptions(v.Options() - TGridOptions{goRowSelect});
  v.SetColumnEditable(2, true);
  v.SetFocus();
  // These are grid coordinates: column 1, row 1 is data column 2, row 1, the cell with the
  // password.
  v.FocusCell(1, 1, true);
  v.ShowEditor();
  ASSERT_NE(v.InplaceEditor(), nullptr);
  EXPECT_EQ(v.InplaceEditor()->PasswordChar(), '*');
  // The stars are a matter of display only. The editor holds the real text, or an edit would store
  // the stars.
  EXPECT_EQ(v.InplaceEditor()->Text(), "s3cret");
}

// The check character is stored in front of the text but must not reach the editor or its events.
// The test opens the editor by clicks, changes the text and looks at the raw cell.
TEST(ReportListView, InPlaceEditingKeepsTheCheckMark) {
  TViewOnForm f;
  TReportListView& v = *f.V;
  v.SetOptions(v.Options() - TGridOptions{goRowSelect});
  v.SetNrRows(2);
  v.SetColumnCheckMode(1, cmBox);
  v.SetElem(1, 1, "old");
  v.SetElemChecked(1, 1, true);
  std::vector<std::string> log;
  v.OnGetEditText = [&](TObject*, int32_t ACol, int32_t ARow, std::string& Value) {
    log.push_back("get " + std::to_string(ACol) + "," + std::to_string(ARow) + " " + Value);
  };
  v.OnSetEditText = [&](TObject*, int32_t ACol, int32_t ARow, const std::string& Value) {
    log.push_back("set " + std::to_string(ACol) + "," + std::to_string(ARow) + " " + Value);
  };
  v.SetFocus();
  v.FocusCell(0, 1, true);
  // Not editable: no editor.
  v.ShowEditor();
  EXPECT_FALSE(v.EditorMode() && v.InplaceEditor() && v.InplaceEditor()->Visible());
  v.SetColumnEditable(1, true);
  // The focus leaves the cell and comes back to it, and one more click on the cell opens the
  // editor.
  f.Click(f.Centre(0, 2));
  f.Click(f.Centre(0, 1));
  f.Click(f.Centre(0, 1));
  ASSERT_NE(v.InplaceEditor(), nullptr);
  ASSERT_TRUE(v.InplaceEditor()->Visible());
  EXPECT_EQ(v.InplaceEditor()->Text(), "old");
  v.InplaceEditor()->SetText("new");
  // The new text reaches the table while the editor is still open, with the "X" of the check mark
  // put back in front of it.
  EXPECT_EQ(v.Strings()->Elem(1, 1), "Xnew");
  // The events report grid coordinates, so data column 1 appears as 0, and the value comes without
  // the check character.
  EXPECT_NE(std::find(log.begin(), log.end(), "get 0,1 old"), log.end());
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back(), "set 0,1 new");
}

// The in-place editor's text stands where the cell showed it (the same ink
// rows and first column as the same text in the cell below), also after a
// check column's box.
TEST(ReportListView, TheEditorsTextStandsWhereTheCellShowedIt) {
  for (const bool check : {false, true}) {
    SCOPED_TRACE(check ? "check column" : "text column");
    TViewOnForm f;
    TReportListView& v = *f.V;
    v.SetOptions(v.Options() - TGridOptions{goRowSelect});
    v.SetNrRows(2);
    if (check) v.SetColumnCheckMode(1, cmBox);
    v.SetElem(1, 1, "HHHH");
    v.SetElem(1, 2, "HHHH");
    v.SetColumnEditable(1, true);
    // A bitmap of one pixel is enough here, as its canvas only measures text in the view's font.
    TBitmap m(1, 1);
    m.Canvas().Font().Assign(&v.Font());
    // Only the first two of the four letters are compared, which keeps the caret behind the last
    // letter out of the measured strip.
    const int width = (check ? 26 : 10) + m.Canvas().TextWidth("HH");  // short of the caret at the end
    v.SetFocus();
    v.FocusCell(0, 1, true);
    Application().ProcessMessages();
    TBitmap shown;
    // This picture is taken before the editor opens. Its row 2 later serves as the pattern for the
    // edited row 1, which holds the same text.
    v.PaintTo(shown);
    v.ShowEditor();
    Application().PostKey(nullptr, VK_END);  // to the editor
    Application().ProcessMessages();
    ASSERT_TRUE(v.InplaceEditor() && v.InplaceEditor()->Visible());
    TBitmap edited;
    v.PaintTo(edited);
    // Past the box: the box is the cell's, the editor draws none.
    const int from = check ? 20 : 0;
    auto text = [&](const TBitmap& b, int32_t Row) {
      TRect cell = v.CellRect(0, Row);
      cell.Left += from;
      return TextInkIn(b, cell, width - from);
    };
    const TRect cellText = text(shown, 2);
    // Some ink has to be found first, or the comparison below would say nothing.
    EXPECT_GE(cellText.Right, 0);
    EXPECT_EQ(text(edited, 1), cellText);
  }
}
