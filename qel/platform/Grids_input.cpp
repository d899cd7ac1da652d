// The grid's input: mouse (selecting, sizing, moving, scroll bars), keys,
// wheel, focus and the timers behind held scroll arrows and drag scrolling.
#include <algorithm>

#include "qel/platform/Forms.h"
#include "qel/platform/Grids.h"

namespace qel {

namespace {
// Timers of the grid (ids a descendant is unlikely to take for itself).
constexpr int32_t kRepeatTimer = 0x4752;  // a held scroll bar part
constexpr int32_t kDragTimer = 0x4753;    // selecting beyond the cell area
constexpr uint32_t kDragInterval = 60;

// Distance from X to a grid line that starts at Border and is Line pixels wide, zero on the line
// itself. For a border at 100 and a line of 2, X = 98 gives 2, X = 101 gives 0 and X = 103 gives
// 2.
int32_t BorderDistance(int32_t X, int32_t Border, int32_t Line) {
  if (X < Border) return Border - X;
  if (X >= Border + Line) return X - (Border + Line - 1);
  return 0;
}
}  // namespace

// ---- sizing and moving -----------------------------------------------------------

bool TCustomGrid::SizingHit(int32_t X, int32_t Y, bool& Horz, int32_t& Index) const {
  // Columns are tried first, so where a column border and a row border are both in reach, the
  // column wins. Index can be written even when the result is false, so callers may use it only on
  // true.
  std::vector<TSpan> spans;
  size_t fixedSpans = 0;
  for (int k = 0; k < 2; ++k) {
    const bool horz = k == 0;
    if (!FOptions.Contains(horz ? goColSizing : goRowSizing)) continue;
    // Columns size from the fixed rows, rows from the fixed columns.
    const int32_t across = IndexAtPos(!horz, horz ? Y : X);
    if (across < 0 || across >= (horz ? FFixedRows : FFixedCols)) continue;
    const int32_t p = horz ? X : Y;
    VisibleSpans(horz, spans, fixedSpans);
    int32_t best = GridSizingZone + 1;
    for (const TSpan& s : spans) {
      // Ties go to the later border, so a column of width 0 can be widened.
      const int32_t d = BorderDistance(p, s.Pos + s.Size, Axis(horz).LineWidth());
      if (d <= best) {
        best = d;
        Index = s.Index;
      }
    }
    if (best <= GridSizingZone) {
      Horz = horz;
      return true;
    }
  }
  return false;
}

void TCustomGrid::UpdateHoverCursor(int32_t X, int32_t Y) {
  bool horz = false;
  int32_t index = 0;
  if (FGridState == gsNormal && SizingHit(X, Y, horz, index)) {
    // Saved only on entering the zone; a second move along the border would otherwise save the
    // split cursor as the one to restore.
    if (!FHoverSizing) FSavedCursor = Cursor();
    FHoverSizing = true;
    SetCursor(horz ? crHSplit : crVSplit);
  } else if (FHoverSizing && FGridState != gsColSizing && FGridState != gsRowSizing) {
    FHoverSizing = false;
    SetCursor(FSavedCursor);
  }
}

// ---- selecting by dragging ------------------------------------------------------------

void TCustomGrid::DragSelect(int32_t X, int32_t Y) {
  // Kept for the drag timer, which goes on selecting from this point while the pointer rests
  // outside the cells.
  FDragMouse = TPoint{X, Y};
  int32_t target[2];
  for (int k = 0; k < 2; ++k) {
    const bool horz = k == 0;
    const TAxisView v = View(horz);
    const TGridAxis& a = Axis(horz);
    const int32_t p = horz ? X : Y;
    // Each axis picks its target by itself. Before the scrolling cells it is the first one in
    // view, past the end the cell under the last pixel, so the drag stays on cells in view and
    // leaves scrolling to the timer.
    const int64_t scrollStart = int64_t{v.Origin} + a.Start(v.Fixed);
    int32_t i;
    if (p < scrollStart)
      i = v.First;
    else if (p >= v.Origin + v.Length)
      i = std::max(v.First, IndexAtPos(horz, v.Origin + v.Length - 1));
    else
      i = IndexAtPos(horz, p);
    if (i < 0) i = a.Count() - 1;  // beyond the last cell
    target[k] = std::clamp(i, v.Fixed, a.Count() - 1);
  }
  if (target[0] == FCurrent.X && target[1] == FCurrent.Y) return;
  // The first false extends the selection, just as MoveTo passes !Extend in this place.
  MoveColRow(target[0], target[1], false, false);
}

// ---- mouse ---------------------------------------------------------------------------

void TCustomGrid::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  TAliveToken alive(this);
  if (!GridFocused() && CanFocus()) {
    SetFocus();
    if (!alive) return;
  }
  if (Button == mbLeft) {
    const TPoint p{X, Y};
    for (TScrollBarPart* bar : {&FVBar, &FHBar}) {
      if ((bar == &FVBar ? FVBarShown : FHBarShown) && bar->HitTest(p) != shNone) {
        FGridState = gsScrolling;
        FPressedBar = bar;
        bar->MouseDown(p);
        if (!alive) return;
        // Only a held part that repeats gets the timer. The first wait is RepeatDelay; WMTimer
        // then changes to RepeatInterval.
        if (FGridState == gsScrolling && bar->Repeating()) SetTimer(kRepeatTimer, look::RepeatDelay);
        return;  // scroll bars are no cells: no OnMouseDown
      }
    }
    bool horz = false;
    int32_t index = 0;
    const TGridCoord cell = MouseCoord(X, Y);
    // Tested before the cells, because a border's zone reaches into the cells beside it and a
    // press there would otherwise count as a press on the cell.
    if (SizingHit(X, Y, horz, index)) {
      FGridState = horz ? gsColSizing : gsRowSizing;
      FDragIndex = index;
      FDragStart = Axis(horz).Size(index);
      FDragMouse = p;
    } else if (cell.X >= 0 && (cell.X < FFixedCols || cell.Y < FFixedRows)) {
      if (cell.Y < FFixedRows && cell.X >= FFixedCols && FOptions.Contains(goColMoving)) {
        FGridState = gsColMoving;
        // A target equal to the index means no move, so a press and release without dragging
        // leaves the order alone.
        FDragIndex = FDragTarget = cell.X;
        Invalidate();
      } else if (cell.X < FFixedCols && cell.Y >= FFixedRows && FOptions.Contains(goRowMoving)) {
        FGridState = gsRowMoving;
        FDragIndex = FDragTarget = cell.Y;
        Invalidate();
      }
    } else if (cell.X >= 0) {
      // A press on the cell that is already current opens the editor; a press on another cell only
      // moves there. With goRowSelect CanEditShow would refuse the editor, so the press selects
      // instead.
      if (FOptions.Contains(goEditing) && !FOptions.Contains(goRowSelect) && cell == FCurrent &&
          !Shift.Contains(ssShift)) {
        ShowEditor();
      } else {
        const bool extend = Shift.Contains(ssShift) && FOptions.Contains(goRangeSelect);
        MoveColRow(cell.X, cell.Y, !extend, true);
        if (!alive) return;
        FGridState = gsSelecting;
        FDragMouse = p;
        FDragMoved = false;
        // Runs for the whole drag, since a pointer resting outside the cells sends no mouse moves
        // but must keep the view scrolling.
        SetTimer(kDragTimer, kDragInterval);
      }
    }
    if (!alive) return;
  }
  TCustomControl::MouseDown(Button, Shift, X, Y);
}

void TCustomGrid::MouseMove(TShiftState Shift, int32_t X, int32_t Y) {
  TAliveToken alive(this);
  const TPoint p{X, Y};
  switch (FGridState) {
    case gsScrolling:
      FPressedBar->MouseMove(p);
      break;
    case gsSelecting:
      // A press that scrolled its cell into view leaves the pointer over
      // another cell: only a move of the pointer selects on.
      if (FDragMoved || !(p == FDragMouse)) {
        FDragMoved = true;
        DragSelect(X, Y);
      }
      break;
    case gsColSizing:
    case gsRowSizing: {
      const bool horz = FGridState == gsColSizing;
      // Worked out from the start of the drag, not from the last move, so clamping loses nothing.
      // With a size of 64 and a press at 200, the pointer at 150 gives 14, at 100 gives -36 and so
      // 0, and back at 200 gives 64 again.
      const int64_t size = int64_t{FDragStart} + (horz ? int64_t{X} - FDragMouse.X : int64_t{Y} - FDragMouse.Y);
      const int32_t v = static_cast<int32_t>(std::clamp<int64_t>(size, 0, MaxGridSize));
      if (horz)
        SetColWidths(FDragIndex, v);
      else
        SetRowHeights(FDragIndex, v);
      break;
    }
    case gsColMoving:
    case gsRowMoving: {
      const bool horz = FGridState == gsColMoving;
      const int32_t fixed = horz ? FFixedCols : FFixedRows, count = Axis(horz).Count();
      int32_t i = IndexAtPos(horz, horz ? X : Y);
      // With no cell under the pointer, a place before the area means the first cell that is not
      // fixed, and other places mean the last. The clamp below keeps fixed cells from becoming a
      // target.
      if (i < 0) i = (horz ? X : Y) < (horz ? FArea.Left : FArea.Top) ? fixed : count - 1;
      i = std::clamp(i, fixed, count - 1);
      if (i != FDragTarget) {
        // Only the target changes during the drag; MouseUp moves the column or row itself.
        FDragTarget = i;
        Invalidate();
      }
      break;
    }
    case gsNormal:
      UpdateHoverCursor(X, Y);
      if (FVBarShown) FVBar.MouseMove(p);
      if (FHBarShown) FHBar.MouseMove(p);
      break;
  }
  if (alive) TCustomControl::MouseMove(Shift, X, Y);
}

void TCustomGrid::MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  TAliveToken alive(this);
  const TGridState state = FGridState;
  if (Button == mbLeft && state != gsNormal) {
    // Set back before the work below, so that handlers run from it find no drag in progress. The
    // copy in state still tells which one ended.
    FGridState = gsNormal;
    KillTimer(kRepeatTimer);
    KillTimer(kDragTimer);
    switch (state) {
      case gsScrolling: {
        TScrollBarPart* bar = FPressedBar;
        FPressedBar = nullptr;
        bar->MouseUp(TPoint{X, Y});
        return;  // no OnMouseUp, as for the press
      }
      case gsSelecting:
        // A release at the point of the press selects nothing more, because scrolling may have put
        // another cell under the pointer since.
        if (FDragMoved || !(TPoint{X, Y} == FDragMouse)) DragSelect(X, Y);
        // In editing mode the editor goes to the cell where the drag ended.
        if (alive) UpdateEditor();
        break;
      case gsColMoving:
      case gsRowMoving:
        Invalidate();
        if (FDragTarget != FDragIndex) {
          if (state == gsColMoving)
            MoveColumn(FDragIndex, FDragTarget);
          else
            MoveRow(FDragIndex, FDragTarget);
        }
        break;
      default:
        break;
    }
    if (!alive) return;
    UpdateHoverCursor(X, Y);
  }
  TCustomControl::MouseUp(Button, Shift, X, Y);
}

void TCustomGrid::ControlMessage(TControlMessage& Message) {
  // Abandons a drag. A column or row being moved stays where it was, as only MouseUp moves it,
  // while a size already set by MouseMove remains.
  if (Message.Msg == CM_CANCELMODE && FGridState != gsNormal && FGridState != gsScrolling) {
    FGridState = gsNormal;
    KillTimer(kRepeatTimer);
    KillTimer(kDragTimer);
    Invalidate();
  }
  TCustomControl::ControlMessage(Message);
}

void TCustomGrid::CMMouseLeave() {
  FHBar.MouseLeave();
  FVBar.MouseLeave();
  // During sizing the pointer may leave the grid and the split cursor has to stay, so it is
  // restored only in the normal state.
  if (FHoverSizing && FGridState == gsNormal) {
    FHoverSizing = false;
    SetCursor(FSavedCursor);
  }
  TCustomControl::CMMouseLeave();
}

void TCustomGrid::WMTimer(int32_t TimerID) {
  if (TimerID == kRepeatTimer) {
    if (FGridState != gsScrolling || !FPressedBar->Repeating()) {
      KillTimer(kRepeatTimer);
      return;
    }
    // Set again because the first wait was RepeatDelay. RepeatStep comes last: its scrolling can
    // run application code, and nothing of the grid is touched after it.
    SetTimer(kRepeatTimer, look::RepeatInterval);
    FPressedBar->RepeatStep();
    return;
  }
  if (TimerID == kDragTimer) {
    if (FGridState != gsSelecting) {
      KillTimer(kDragTimer);
      return;
    }
    // Beyond an edge of the cell area the view scrolls towards the pointer.
    const TPoint m = FDragMouse;
    // The scrolling cells begin after the fixed ones. The 64-bit width of the fixed columns is cut
    // to that of the area before the cast, so very wide ones cannot overflow.
    const int32_t scrollLeft = FArea.Left + static_cast<int32_t>(std::min<int64_t>(FCols.Start(FFixedCols), FArea.Width()));
    const int32_t scrollTop = FArea.Top + static_cast<int32_t>(std::min<int64_t>(FRows.Start(FFixedRows), FArea.Height()));
    const int32_t dx = m.X >= FArea.Right ? 1 : m.X < scrollLeft ? -1 : 0;
    const int32_t dy = m.Y >= FArea.Bottom ? 1 : m.Y < scrollTop ? -1 : 0;
    // The timer keeps running here, as the pointer may leave the cells again during the same drag.
    if (dx == 0 && dy == 0) return;
    TAliveToken alive(this);
    // Each tick scrolls by one cell per axis, and DragSelect then extends the selection to the
    // cell now at the edge.
    SetFirst(FTop.X + dx, FTop.Y + dy);
    if (alive) DragSelect(m.X, m.Y);
    return;
  }
  TCustomControl::WMTimer(TimerID);
}

bool TCustomGrid::DoMouseWheelDown(TShiftState Shift, TPoint MousePos) {
  TAliveToken alive(this);
  // A grid destroyed by the handler also returns true, so that nothing below touches it.
  if (TCustomControl::DoMouseWheelDown(Shift, MousePos) || !alive) return true;
  // The wheel moves the current cell by a row instead of only scrolling the view.
  MoveBy(0, 1, false);
  return true;
}

bool TCustomGrid::DoMouseWheelUp(TShiftState Shift, TPoint MousePos) {
  TAliveToken alive(this);
  if (TCustomControl::DoMouseWheelUp(Shift, MousePos) || !alive) return true;
  MoveBy(0, -1, false);
  return true;
}

// ---- keys ------------------------------------------------------------------------------

uint32_t TCustomGrid::WMGetDlgCode() {
  uint32_t code = DLGC_WANTARROWS;
  if (FOptions.Contains(goRowSelect)) return code;
  if (FOptions.Contains(goTabs)) code |= DLGC_WANTTAB;
  if (FOptions.Contains(goEditing)) code |= DLGC_WANTCHARS;
  return code;
}

TGridCoord TCustomGrid::CurrentInside() const {
  // Moves start from the nearest cell that is not fixed. std::clamp needs a lower bound no higher
  // than the upper one, so at least one column and one row must not be fixed.
  return TGridCoord{std::clamp(FCurrent.X, FFixedCols, ColCount() - 1),
                    std::clamp(FCurrent.Y, FFixedRows, RowCount() - 1)};
}

void TCustomGrid::MoveTo(int32_t ACol, int32_t ARow, bool Extend) {
  ACol = std::clamp(ACol, FFixedCols, ColCount() - 1);
  ARow = std::clamp(ARow, FFixedRows, RowCount() - 1);
  MoveColRow(ACol, ARow, !Extend, true);
}

void TCustomGrid::MoveBy(int32_t DCol, int32_t DRow, bool Extend) {
  const TGridCoord c = CurrentInside();
  // Added in 64 bits so that a large step cannot overflow; MoveTo then cuts the result to existing
  // cells.
  MoveTo(static_cast<int32_t>(std::clamp<int64_t>(int64_t{c.X} + DCol, 0, MaxGridCount)),
         static_cast<int32_t>(std::clamp<int64_t>(int64_t{c.Y} + DRow, 0, MaxGridCount)), Extend);
}

void TCustomGrid::Page(int32_t Direction, bool Extend) {
  // The view and the current cell move by the rows in view.
  const int32_t page = std::max(1, VisibleRowCount());
  TAliveToken alive(this);
  // With 10 rows in view, the top at 20 and the current row at 23, paging down asks for top 30 and
  // then row 33, so the cell keeps its place on the screen. The page size is read before this
  // call, since scrolling can change it.
  SetTopRow(static_cast<int32_t>(std::clamp<int64_t>(int64_t{FTop.Y} + int64_t{Direction} * page, 0, MaxGridCount)));
  if (alive) MoveBy(0, Direction * page, Extend);
}

// Returns whether Key is a navigation key, even if nothing moves, as with Tab in the last cell.
// KeyDown does not use the answer.
bool TCustomGrid::Navigate(uint16_t Key, TShiftState Shift) {
  const bool ctrl = Shift.Contains(ssCtrl);
  const bool extend = Shift.Contains(ssShift) && FOptions.Contains(goRangeSelect);
  const bool rowSelect = FOptions.Contains(goRowSelect);
  const TGridCoord c = CurrentInside();
  switch (Key) {
    case VK_UP: MoveBy(0, -1, extend); break;
    case VK_DOWN: MoveBy(0, 1, extend); break;
    case VK_LEFT:
      // With whole rows selected there is no column to step through, so Left and Right scroll the
      // view instead.
      if (rowSelect)
        SetLeftCol(FTop.X - 1);
      else
        MoveBy(-1, 0, extend);
      break;
    case VK_RIGHT:
      if (rowSelect)
        SetLeftCol(FTop.X + 1);
      else
        MoveBy(1, 0, extend);
      break;
    case VK_PRIOR: Page(-1, extend); break;
    case VK_NEXT: Page(1, extend); break;
    case VK_HOME:
      // Ctrl goes to the first cell that is not fixed. With goRowSelect alone only the row
      // changes, and the column stays.
      if (ctrl || rowSelect)
        MoveTo(ctrl ? FFixedCols : c.X, FFixedRows, extend);
      else
        MoveTo(FFixedCols, c.Y, extend);
      break;
    case VK_END:
      if (ctrl || rowSelect)
        MoveTo(ctrl ? ColCount() - 1 : c.X, RowCount() - 1, extend);
      else
        MoveTo(ColCount() - 1, c.Y, extend);
      break;
    case VK_TAB: {
      if (!FOptions.Contains(goTabs) || ctrl || Shift.Contains(ssAlt)) return false;
      const bool back = Shift.Contains(ssShift);
      if (rowSelect) {
        MoveBy(0, back ? -1 : 1, false);
        break;
      }
      // On to the next cell, and at the end of a row into the next row.
      int32_t col = c.X + (back ? -1 : 1), row = c.Y;
      // With five columns, one of them fixed, Tab in column 4 gives column 5, which becomes column
      // 1 of the next row. Shift+Tab in column 1 goes to column 4 of the row above.
      if (col >= ColCount()) {
        col = FFixedCols;
        ++row;
      } else if (col < FFixedCols) {
        col = ColCount() - 1;
        --row;
      }
      if (row >= FFixedRows && row < RowCount()) MoveTo(col, row, false);
      break;
    }
    default:
      return false;
  }
  return true;
}

void TCustomGrid::KeyDown(uint16_t& Key, TShiftState Shift) {
  TAliveToken alive(this);
  TCustomControl::KeyDown(Key, Shift);
  // The application's handler has run by now and can zero the key to keep the grid from acting on
  // it.
  if (!alive || Key == 0) return;
  if (Key == VK_F2 && FOptions.Contains(goEditing)) {
    SetEditorMode(true);
    return;
  }
  Navigate(Key, Shift);
}

void TCustomGrid::KeyPress(char& Key) {
  TAliveToken alive(this);
  TCustomControl::KeyPress(Key);
  if (!alive || Key == 0 || !FOptions.Contains(goEditing)) return;
  // An editor that shows passes Enter on to here, which is how the second Enter closes it. With
  // goAlwaysShowEditor the key is consumed without effect.
  if (Key == '\r') {
    // Enter opens the editor, and closes it again.
    if (!FOptions.Contains(goAlwaysShowEditor)) {
      if (FEditorMode)
        HideEditor();
      else
        ShowEditor();
    }
    Key = 0;
    return;
  }
  // Bytes above 0x7F belong to UTF-8 characters. Where char is signed they are negative and would
  // pass for control characters without this cast.
  const auto u = static_cast<unsigned char>(Key);
  // The editor that shows (and asked the grid first) refuses on its own.
  if (u < 0x20 || u == 0x7F || !CanEditModify() || EditorShowing()) return;
  if (CanEditAcceptKey(Key))
    ShowEditorChar(Key);
  else
    MessageBeep(MB_OK);  // refused aloud, never dropped unheard
}

// ---- focus ---------------------------------------------------------------------------------

void TCustomGrid::WMSetFocus() {
  Invalidate();
  TAliveToken alive(this);
  TCustomControl::WMSetFocus();
  // In editing mode this shows the editor again and hands the focus on to it.
  if (alive) UpdateEditor();
}

void TCustomGrid::WMKillFocus() {
  // Only repaints, as the focus may just be going from the grid to its own editor. Hiding the
  // editor is left to TInplaceEdit::WMKillFocus.
  Invalidate();
  TCustomControl::WMKillFocus();
}

}  // namespace qel
