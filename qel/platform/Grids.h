// Grids: the grid framework.  TCustomGrid lays out, scrolls, selects and
// paints a table of cells and lets the user move through it, size its columns
// and rows, move them and edit cells in place; TCustomDrawGrid hands the
// drawing, selecting and editing of each cell to events; TDrawGrid publishes
// all of it; TStringGrid keeps a text and an object per cell and draws the
// texts.  The in-place editors TInplaceEdit and TInplaceEditList (with a pick
// list) float over the current cell.
//
// Geometry
// - Columns and rows are counted from 0; the first FixedCols columns and
//   FixedRows rows are fixed: they stay at the left and top while the others
//   scroll.  Scrolling goes by whole columns and rows: LeftCol and TopRow are
//   the first scrolling column and row in view.
// - Every column has its width (ColWidths) and every row its height
//   (RowHeights); each is followed by a grid line of GridLineWidth pixels
//   while a line option of its axis is on (goFixedVertLine or goVertLine for
//   columns, goFixedHorzLine or goHorzLine for rows), reserved then even
//   where that option draws none; with both options of an axis off its cells
//   touch.  A cell of column c spans ColWidths(c) pixels; the pixels of the
//   line after it count as the cell's for MouseCoord.
// - Sizes are DefaultColWidth / DefaultRowHeight unless a column or row was
//   given its own; only those take memory (TGridAxis), so a grid of 10^9 rows
//   costs no more than one of ten.  Offsets cost O(log k) for k own sizes.
// - Coordinates are the control's client pixels.  With BorderStyle bsSingle a
//   one-pixel border runs round the control and the cells start at (1, 1);
//   scroll bars take the right and bottom edges inside the border when there
//   is more to see than fits (ScrollBars says which may show).
//
// Selection and the current cell
// - The current cell (Col, Row) and the anchor span Selection; with
//   goRowSelect it spans whole rows.  Moving the current cell asks SelectCell
//   (OnSelectCell), which may refuse; moving with the anchor (a plain click or
//   arrow key) collapses the selection to the current cell, moving without it
//   (Shift with goRangeSelect, or MoveColRow) extends it.
// - Keys: arrows, Page Up/Down (a page of rows), Home/End (first/last column,
//   or first/last row with goRowSelect), Ctrl+Home/End (first/last cell), Tab
//   and Shift+Tab (next/previous cell, wrapping into the next/previous row)
//   with goTabs; Shift extends the selection with goRangeSelect.  F2 and Enter
//   open the editor (Enter closes it again), a typed character opens it with
//   that character, Escape in the editor takes back what was typed.
// - Mouse: a left press selects a cell (dragging extends the selection with
//   goRangeSelect and scrolls beyond the edges); a press on the current cell
//   opens the editor with goEditing.  In the fixed row (column), within
//   GridSizingZone pixels of a column's (row's) right (bottom) grid line, a
//   press sizes that column (row) by dragging with goColSizing (goRowSizing);
//   the cursor shows crHSplit (crVSplit) there.  Elsewhere in the fixed row
//   (column) a press drags the column (row) to a new place with goColMoving
//   (goRowMoving).  The wheel moves the current row up or down by one.
//
// Painting
// - Only the cells in view are drawn: fixed cells in FixedColor, the others
//   in Color, selected ones in the selection colour (look::Selection, or
//   look::SelectionInactive without the focus), then DrawCell for each (with
//   the canvas's font, brush and colours set for the cell); with
//   DefaultDrawing off the grid draws no backgrounds and no focus rectangle.
//   The grid lines come first (look::FixedGridLine between fixed cells,
//   look::GridLine between the others), so what a cell draws beyond its
//   rectangle stays on top; the canvas is cut to the cell area.
// - Texts of any length draw: a text is cut to what could fit the cell before
//   it is measured; bytes that start no UTF-8 character draw as U+FFFD.
// - DrawingStyle: gdsClassic and gdsThemed draw as above (one flat look);
//   gdsGradient fills each fixed cell with a vertical gradient from
//   GradientStartColor at its top row to GradientEndColor at its bottom row
//   (each channel rounded, halves to even), and DrawCell draws on it.
//
// Units: pixels; indices of columns and rows from 0.
// Failures: EInvalidGridOperation "Grid index out of range" for a current
// cell, a moved column or row or a negative fixed count outside the grid;
// "Fixed column count must be less than column count" and "Fixed row count
// must be less than row count".  Counts are clamped to 1..MaxGridCount, sizes
// to 0..MaxGridSize, scroll positions to what can be scrolled to; sizes and
// cells outside the grid read as the default (or empty) and their writes are
// ignored.
// Handlers may delete the grid (OnSelectCell, OnDrawCell, ...): the grid
// stops at once and touches nothing of itself afterwards.
// Owners: every constructor's AOwner may be nullptr; an owner deletes what it
// owns, an object without one is the caller's to delete.
// Threads: the user-interface thread only.
#pragma once

#include <climits>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "qel/platform/Controls.h"
#include "qel/platform/Forms.h"
#include "qel/platform/StdCtrls.h"
#include "qel/platform/StdLook.h"
#include "qel/platform/StringList.h"

namespace qel {

QEL_DECLARE_EXCEPTION(EInvalidGridOperation, Exception);

constexpr int32_t MaxGridCount = INT32_MAX - 1;
constexpr int32_t MaxGridSize = 1 << 20;
// How close to a grid line a press in a fixed cell sizes instead of selecting.
constexpr int32_t GridSizingZone = 4;

struct TGridCoord {
  int32_t X = 0;  // column
  int32_t Y = 0;  // row
  friend constexpr bool operator==(const TGridCoord&, const TGridCoord&) = default;
};

// Columns Left..Right and rows Top..Bottom, both ends included.
struct TGridRect {
  int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
  constexpr TGridCoord TopLeft() const { return {Left, Top}; }
  constexpr TGridCoord BottomRight() const { return {Right, Bottom}; }
  constexpr bool Contains(int32_t ACol, int32_t ARow) const {
    return ACol >= Left && ACol <= Right && ARow >= Top && ARow <= Bottom;
  }
  friend constexpr bool operator==(const TGridRect&, const TGridRect&) = default;
};

enum TGridOption : uint8_t {
  goFixedVertLine, goFixedHorzLine, goVertLine, goHorzLine, goRangeSelect, goDrawFocusSelected,
  goRowSizing, goColSizing, goRowMoving, goColMoving, goEditing, goTabs, goRowSelect,
  goAlwaysShowEditor, goThumbTracking
};
using TGridOptions = TSet<TGridOption>;

enum TGridDrawStateItem : uint8_t { gdSelected, gdFocused, gdFixed };
using TGridDrawState = TSet<TGridDrawStateItem>;

// What a press started and the mouse now does; gsScrolling: a scroll bar holds it.
enum TGridState : uint8_t { gsNormal, gsSelecting, gsRowSizing, gsColSizing, gsRowMoving, gsColMoving, gsScrolling };

// How the grid draws its fixed cells (see Painting).
enum TGridDrawingStyle : uint8_t { gdsClassic, gdsThemed, gdsGradient };

// How a cell is edited: a plain edit, one with a "..." button, one with a
// drop-down list of choices.
enum TEditStyle : uint8_t { esSimple, esEllipsis, esPickList };

// TScrollStyle (ssNone, ssHorizontal, ssVertical, ssBoth) and TBorderStyle
// come from StdCtrls.h.

// ---- one axis of a grid ------------------------------------------------------------
// The sizes of the columns (or the rows) of a grid: DefaultSize for all but
// those given their own, each followed by a line of LineWidth pixels.  Own
// sizes live in a tree ordered by index that keeps the sums of its subtrees,
// so Start, IndexAt and the rest cost O(log k) (IndexAt O(log n log k)) for k
// own sizes and any count; nothing is kept per index otherwise.
class TGridAxis {
 public:
  int32_t Count() const { return FCount; }
  // Clamped to 0..MaxGridCount; own sizes beyond the new count go.
  void SetCount(int32_t Value);
  int32_t DefaultSize() const { return FDefault; }
  // Clamped to 0..MaxGridSize; every index takes it (own sizes go).
  void SetDefaultSize(int32_t Value);
  int32_t LineWidth() const { return FLine; }
  void SetLineWidth(int32_t Value);  // clamped to 0..MaxGridSize
  // DefaultSize outside 0..Count-1.
  int32_t Size(int32_t Index) const;
  // Clamped to 0..MaxGridSize; ignored outside 0..Count-1.
  void SetSize(int32_t Index, int32_t Value);
  // Pixels from the start of index 0 to the start of Index (Index clamped to
  // 0..Count): the sizes and lines before it.
  int64_t Start(int32_t Index) const;
  int64_t Total() const { return Start(FCount); }
  // The index whose size and line hold Offset: -1 before the start, Count at
  // and beyond Total.  Cells of no extent hold nothing.
  int32_t IndexAt(int64_t Offset) const;
  // The smallest Index >= From with a size of its own; Count when none.
  int32_t NextOwn(int32_t From) const;
  // How many indices have a size of their own.
  int32_t OwnCount() const { return FNodeCount; }
  // The size at From moves to To; those between shift by one towards From.
  void Move(int32_t From, int32_t To);

 private:
  struct Node {
    int32_t Key, Size;
    int64_t Sum;  // sum of Size - default over the subtree
    uint32_t Prio;
    int32_t L, R;
  };
  int32_t NewNode(int32_t Key, int32_t Size);
  void Pull(int32_t t);
  void Split(int32_t t, int32_t Key, int32_t& L, int32_t& R);
  int32_t Merge(int32_t L, int32_t R);
  void Free(int32_t t);
  int32_t Find(int32_t Key) const;
  int64_t DeltaBefore(int32_t Key) const;
  void Clear();
  std::vector<Node> FNodes;
  std::vector<int32_t> FFree;
  int32_t FRoot = -1;
  int32_t FNodeCount = 0;
  int32_t FCount = 0;
  int32_t FDefault = 0;
  int32_t FLine = 0;
};

class TInplaceEdit;

// ---- TCustomGrid ------------------------------------------------------------------
// The properties of the protected section are published by TDrawGrid and
// TStringGrid (descendants choose what to publish).  A new grid is 320 x 120
// pixels with 5 x 5 cells, 1 fixed column and row, DefaultColWidth 64,
// DefaultRowHeight 24, GridLineWidth 1, the options goFixedVertLine,
// goFixedHorzLine, goVertLine, goHorzLine and goRangeSelect, both scroll bars
// allowed, a single border, Color clWindow, FixedColor clBtnFace,
// DefaultDrawing on and DrawingStyle gdsThemed with the gradient from clWhite
// to $DDDDDD; it is a tab stop.
class TCustomGrid : public TCustomControl {
 public:
  explicit TCustomGrid(TComponent* AOwner);
  ~TCustomGrid() override;

  // -- the current cell and the selection --
  int32_t Col() const { return FCurrent.X; }
  int32_t Row() const { return FCurrent.Y; }
  // Moves the current cell there with the anchor and scrolls it into view
  // (MoveColRow with MoveAnchor and Show).
  void SetCol(int32_t Value);
  void SetRow(int32_t Value);
  // Normalised (Left <= Right, Top <= Bottom); whole rows (FixedCols..ColCount-1)
  // with goRowSelect.
  TGridRect Selection() const;
  // The anchor becomes the top-left and the current cell the bottom-right
  // corner, as given (clamped to -1..count: a selection outside the grid shows
  // nothing selected); no SelectCell, no scrolling.
  void SetSelection(const TGridRect& Value);
  // MoveColRow(ACol, ARow, MoveAnchor, true).
  void FocusCell(int32_t ACol, int32_t ARow, bool MoveAnchor);

  // -- scrolling --
  int32_t TopRow() const { return FTop.Y; }
  int32_t LeftCol() const { return FTop.X; }
  // Clamped to FixedRows..the last top row that still fills the view
  // (FixedCols.. for columns); TopLeftChanged when it moved.
  void SetTopRow(int32_t Value);
  void SetLeftCol(int32_t Value);
  // Scrolling rows (columns) in view from TopRow (LeftCol) on, wholly shown;
  // at least 0.
  int32_t VisibleRowCount() const;
  int32_t VisibleColCount() const;

  // -- sizes --
  int32_t ColWidths(int32_t Index) const { return FCols.Size(Index); }
  void SetColWidths(int32_t Index, int32_t Value);
  int32_t RowHeights(int32_t Index) const { return FRows.Size(Index); }
  void SetRowHeights(int32_t Index, int32_t Value);
  // The extent of the cells drawn in view (to the last line drawn), at most the
  // cell area.
  int32_t GridWidth() const;
  int32_t GridHeight() const;

  // -- hit testing --
  // The cell at a client point; (-1, -1) outside the cells (border, scroll
  // bars, beyond the last column or row, cells scrolled away).
  TGridCoord MouseCoord(int32_t X, int32_t Y) const;
  // The client rectangle of a cell in view (its line excluded; a cell cut by
  // the edge of the cell area reaches beyond it); an empty rectangle for cells
  // out of view and outside the grid.
  TRect CellRect(int32_t ACol, int32_t ARow) const;
  // The part of the client area where cells show (inside the border, without
  // the scroll bars).
  TRect CellArea() const { return FArea; }

  // -- the in-place editor --
  bool EditorMode() const { return FEditorMode; }
  void SetEditorMode(bool Value);
  // Opens the editor on the current cell when CanEditShow allows it.
  void ShowEditor();
  // Closes it (what was typed is kept: SetEditText ran with every change).
  void HideEditor();
  // The editor, once made (nullptr before); it is a child of the grid.
  TInplaceEdit* InplaceEditor() const { return Editor(); }
  // Fetches the cell's text into the open editor again.
  void InvalidateEditor();

  // What the mouse is doing.
  TGridState GridState() const { return FGridState; }

  void Paint() override;
  void SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) override;
  // DLGC_WANTARROWS; unless goRowSelect also DLGC_WANTTAB with goTabs and
  // DLGC_WANTCHARS with goEditing.  Enter and Escape reach the form's default
  // and cancel buttons first (the open editor keeps them).
  uint32_t WMGetDlgCode() override;
  void WMSize(int32_t NewClientWidth, int32_t NewClientHeight) override;
  void WMTimer(int32_t TimerID) override;
  void WMSetFocus() override;
  void WMKillFocus() override;
  void CMMouseLeave() override;

 protected:
  // -- the properties descendants publish --
  int32_t ColCount() const { return FCols.Count(); }
  int32_t RowCount() const { return FRows.Count(); }
  // Clamped to 1..MaxGridCount; fixed counts shrink below a smaller count,
  // the current cell and anchor move inside; then SizeChanged.
  void SetColCount(int32_t Value);
  void SetRowCount(int32_t Value);
  int32_t FixedCols() const { return FFixedCols; }
  int32_t FixedRows() const { return FFixedRows; }
  // 0..ColCount-1 (RowCount-1), else EInvalidGridOperation.
  void SetFixedCols(int32_t Value);
  void SetFixedRows(int32_t Value);
  int32_t DefaultColWidth() const { return FCols.DefaultSize(); }
  int32_t DefaultRowHeight() const { return FRows.DefaultSize(); }
  // Every column (row) takes the new default; clamped to 0..MaxGridSize.
  void SetDefaultColWidth(int32_t Value);
  void SetDefaultRowHeight(int32_t Value);
  // The width the lines take where the options draw them (see Geometry).
  int32_t GridLineWidth() const { return FGridLineWidth; }
  void SetGridLineWidth(int32_t Value);
  TGridOptions Options() const { return FOptions; }
  // A change of the line options lays the cells out again.
  void SetOptions(TGridOptions Value);
  TColor FixedColor() const { return FFixedColor; }
  void SetFixedColor(TColor Value);
  bool DefaultDrawing() const { return FDefaultDrawing; }
  void SetDefaultDrawing(bool Value);
  TScrollStyle ScrollBars() const { return FScrollBars; }
  void SetScrollBars(TScrollStyle Value);
  TBorderStyle BorderStyle() const { return FBorderStyle; }
  void SetBorderStyle(TBorderStyle Value);
  TGridDrawingStyle DrawingStyle() const { return FDrawingStyle; }
  void SetDrawingStyle(TGridDrawingStyle Value);
  TColor GradientStartColor() const { return FGradientStart; }
  void SetGradientStartColor(TColor Value);
  TColor GradientEndColor() const { return FGradientEnd; }
  void SetGradientEndColor(TColor Value);
  // Fills R on the canvas as a fixed cell's background: FixedColor, or the
  // gradient with gdsGradient.
  void FillFixedCell(const TRect& R);

  // -- hooks --
  // Draws one cell; the canvas is set up for it (font, brush, colours).  The
  // base draws nothing.
  virtual void DrawCell(int32_t ACol, int32_t ARow, const TRect& ARect, TGridDrawState AState);
  // Whether the current cell may move there (true).
  virtual bool SelectCell(int32_t ACol, int32_t ARow);
  virtual void TopLeftChanged();
  virtual void ColWidthsChanged();
  virtual void RowHeightsChanged();
  virtual void SizeChanged(int32_t OldColCount, int32_t OldRowCount);
  virtual void ColumnMoved(int32_t FromIndex, int32_t ToIndex);
  virtual void RowMoved(int32_t FromIndex, int32_t ToIndex);
  // Editing: whether the editor may show now (goEditing without goRowSelect,
  // EditorMode or goAlwaysShowEditor, the current cell a scrolling cell in
  // the grid); whether the cell may be changed (goEditing: a descendant that
  // takes goEditing away while the editor is open makes it read-only); which
  // characters the editor takes.
  virtual bool CanEditShow();
  virtual bool CanEditModify();
  virtual bool CanEditAcceptKey(char Key);
  // The text the editor starts with ("") and what it hands back after every
  // change (nothing).
  virtual std::string GetEditText(int32_t ACol, int32_t ARow);
  virtual void SetEditText(int32_t ACol, int32_t ARow, const std::string& Value);
  virtual TEditStyle GetEditStyle(int32_t ACol, int32_t ARow);
  // Makes the editor the first time it is needed, owned by the grid: a
  // TInplaceEditList (a plain edit for cells of esSimple).
  virtual TInplaceEdit* CreateEditor();
  // Where the grid draws the text of cell (ACol, ARow) at ARect: the top left
  // of its first line, in client pixels; the in-place editor puts its text
  // there, so that the text stays in place when editing starts.  The base
  // gives none: the editor then centres its line between the cell's top and
  // bottom, TextMargin from its left edge, as TStringGrid draws.
  virtual std::optional<TPoint> CellTextOrigin(int32_t ACol, int32_t ARow, const TRect& ARect);

  // Moves the current cell to (ACol, ARow): EInvalidGridOperation outside the
  // grid; SelectCell may refuse.  MoveAnchor: the anchor goes along (always
  // without goRangeSelect); Show: scrolls the cell into view.
  void MoveColRow(int32_t ACol, int32_t ARow, bool MoveAnchor, bool Show);
  // Moves column (row) FromIndex to ToIndex with its size; ColumnMoved (RowMoved).
  void MoveColumn(int32_t FromIndex, int32_t ToIndex);
  void MoveRow(int32_t FromIndex, int32_t ToIndex);

  void MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseMove(TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  // CM_CANCELMODE (a menu took the pointer) ends a selecting, sizing or moving
  // drag where it stands, moving nothing.
  void ControlMessage(TControlMessage& Message) override;
  void KeyDown(uint16_t& Key, TShiftState Shift) override;
  void KeyPress(char& Key) override;
  bool DoMouseWheelDown(TShiftState Shift, TPoint MousePos) override;
  bool DoMouseWheelUp(TShiftState Shift, TPoint MousePos) override;

 private:
  friend class TInplaceEdit;
  friend class TInplaceEditList;
  // The geometry of one axis on screen.
  struct TAxisView {
    int32_t Origin = 0;  // client pixel where index 0 starts
    int32_t Length = 0;  // pixels of the cell area along the axis, from Origin
    int32_t Fixed = 0;   // fixed count
    int32_t First = 0;   // first scrolling index in view
  };
  TAxisView View(bool Horz) const;
  // The line widths of the axes from GridLineWidth and the line options.
  void ApplyLineWidths();
  TGridAxis& Axis(bool Horz) { return Horz ? FCols : FRows; }
  const TGridAxis& Axis(bool Horz) const { return Horz ? FCols : FRows; }
  int32_t& FirstOf(bool Horz) { return Horz ? FTop.X : FTop.Y; }
  // Client position of the start of Index, or INT64_MIN when scrolled away.
  int64_t PosOf(bool Horz, int32_t Index) const;
  // Index at a client position: -1 outside the cells.
  int32_t IndexAtPos(bool Horz, int32_t Pos) const;
  int32_t MaxFirst(bool Horz, int32_t Length) const;
  int32_t LastFullyVisible(bool Horz) const;
  // Lays out border, scroll bars and cell area and clamps the scroll
  // position (true when it moved).  Relayout adds the repaint, the editor and
  // TopLeftChanged.
  bool UpdateLayout();
  void Relayout();
  void SyncScrollBars();
  void SetFirst(int32_t Col, int32_t Row);
  void ScrollInView(int32_t ACol, int32_t ARow);
  void ClampCurrent();
  void SelectionChanged();
  // Navigation by a key; false when the key is not a navigation key.
  bool Navigate(uint16_t Key, TShiftState Shift);
  void MoveBy(int32_t DCol, int32_t DRow, bool Extend);
  void MoveTo(int32_t ACol, int32_t ARow, bool Extend);
  void Page(int32_t Direction, bool Extend);
  // The current cell, inside the grid's scrolling cells.
  TGridCoord CurrentInside() const;
  void ShowEditorChar(char Ch);
  // The cells of an axis in view: the fixed ones, then the scrolling ones
  // (FixedSpans says how many are fixed).
  struct TSpan {
    int32_t Index;
    int32_t Pos;   // client pixel of its start
    int32_t Size;  // its size, the line excluded
  };
  void VisibleSpans(bool Horz, std::vector<TSpan>& Out, size_t& FixedSpans) const;
  // Sizing and moving by the mouse.
  bool SizingHit(int32_t X, int32_t Y, bool& Horz, int32_t& Index) const;
  void UpdateHoverCursor(int32_t X, int32_t Y);
  void DragSelect(int32_t X, int32_t Y);
  void ScrollBarScrolled(bool Horz, TScrollCode Code, int32_t& Pos);
  // Places, fills and shows or hides the editor as the state asks.
  void UpdateEditor();
  void HideEditorControl();
  bool EditorShowing() const;
  // The editor while it exists.
  TInplaceEdit* Editor() const { return FEditorAlive ? FInplaceEdit : nullptr; }
  // The grid or its editor holds the focus.
  bool GridFocused() const;

  TGridAxis FCols, FRows;
  int32_t FFixedCols = 1, FFixedRows = 1;
  TGridCoord FCurrent{1, 1}, FAnchor{1, 1}, FTop{1, 1};
  TGridOptions FOptions;
  int32_t FGridLineWidth = 1;
  TColor FFixedColor = look::Face;
  bool FDefaultDrawing = true;
  TScrollStyle FScrollBars = ssBoth;
  TBorderStyle FBorderStyle = bsSingle;
  TGridDrawingStyle FDrawingStyle = gdsThemed;
  TColor FGradientStart = clWhite;
  TColor FGradientEnd = 0xDDDDDD;
  TRect FArea;
  TScrollBarPart FHBar, FVBar;
  bool FHBarShown = false, FVBarShown = false;
  bool FSyncing = false;
  TScrollBarPart* FPressedBar = nullptr;
  TGridState FGridState = gsNormal;
  // Sizing / moving: the index, where it started (client pixel) and its
  // extent then; the target of a move.
  int32_t FDragIndex = 0, FDragTarget = 0;
  int32_t FDragStart = 0;
  TPoint FDragMouse{0, 0};
  bool FDragMoved = false;
  bool FHoverSizing = false;
  TCursor FSavedCursor = crDefault;
  bool FEditorMode = false;
  TInplaceEdit* FInplaceEdit = nullptr;
  TAliveToken FEditorAlive;
};

// ---- the in-place editors ------------------------------------------------------------
// The edit the grid floats over the current cell while it edits: a child of
// the grid without border in the cell's rectangle (cut to the cell area),
// hidden while the cell is scrolled away or the focus is elsewhere (unless
// goAlwaysShowEditor).  It starts with the cell's GetEditText, all selected,
// and hands every change of its text to the grid's SetEditText.
// Keys: each typed character passes the grid's KeyPress first (Enter there
// closes the editor; a character the grid sets to 0 goes no further), and
// is refused with a beep (MessageBeep) unless CanEditAcceptKey, so is one
// typed on the grid that would open the editor; while CanEditModify is false the text
// is read-only.  Up, Down, Page Up and Page Down (and Tab with goTabs) go to
// the grid's KeyDown, which moves the current cell; the editor follows with
// the new cell's text.  With goAlwaysShowEditor, Left and Home at the start
// of the text and Right and End at its end go there too.  Escape puts back
// the text the editing began with (through SetEditText) and closes the
// editor (unless goAlwaysShowEditor).  The editor keeps Enter and Escape from
// the form's default and cancel buttons (DLGC_WANTALLKEYS).  A double click
// in it is the grid's (DblClick, OnDblClick) while the grid has an
// OnDblClick handler, as on the grid's cells; else the edit's own.
class TInplaceEdit : public TCustomEdit {
 public:
  explicit TInplaceEdit(TComponent* AOwner);
  // The grid it edits for (set when the grid takes it from CreateEditor).
  TCustomGrid* Grid() const { return FGridAlive ? FGrid : nullptr; }
  // The cell it edits ((-1, -1) before the first).
  TGridCoord Cell() const { return FCell; }

  uint32_t WMGetDlgCode() override;
  void WMKillFocus() override;
  // From the grid's CellTextOrigin, when it gives one.
  TRect EditRect() const override;

 protected:
  // The text changed: SetEditText of the grid (and OnChange).
  void Change() override;
  void KeyDown(uint16_t& Key, TShiftState Shift) override;
  void KeyPress(char& Key) override;
  // Takes the cell's text from the grid (GetEditText) without handing it
  // back, all selected; descendants take more of the cell here.
  virtual void UpdateContents();
  // Puts back the text the editing began with.
  void RestoreText();
  void DblClick() override;
  // Whether a double click in the editor is the grid's (see above).
  bool GridTakesDblClick() const;

 private:
  friend class TCustomGrid;
  bool PassToGrid(uint16_t Key, TShiftState Shift) const;
  TCustomGrid* FGrid = nullptr;
  TAliveToken FGridAlive;
  TGridCoord FCell{-1, -1};
  std::string FOriginal;
  bool FFilling = false;
  bool FFromGrid = false;  // a character the grid already saw opens the editor
};

using TOnGetPickListItems = std::function<void(int32_t ACol, int32_t ARow, TStringList& Items)>;

// The editor with a button at its right: for esPickList an arrow that drops
// down the cell's choices (TPopupListBox, at most DropDownRows rows), for
// esEllipsis "..." that fires OnEditButtonClick; esSimple is a plain edit.
// The choices come from OnGetPickListItems each time the list opens.  The
// list opens with a press on the button, Alt+Down or F4; while it is open the
// arrows, Page Up, Page Down, Home and End move in it, typed text goes into
// the edit and selects the first choice that starts with it (ASCII case
// ignored), Enter or a release on a choice takes it into the edit (as typing
// would: SetEditText follows), Escape, Alt+Up, F4 or a press elsewhere close
// it without a choice.  A double click steps to the next choice (unless it
// is the grid's).
class TInplaceEditList : public TInplaceEdit {
 public:
  explicit TInplaceEditList(TComponent* AOwner);

  TEditStyle EditStyle() const { return FStyle; }
  // The grid sets it for each cell from GetEditStyle.
  void SetEditStyle(TEditStyle Value);
  // 1..1000 (clamped); 7 at first.
  int32_t DropDownRows() const { return FDropDownRows; }
  void SetDropDownRows(int32_t Value);
  // The choices of the last opening.
  const TStringList& PickList() const { return FPickList; }
  bool ListVisible() const;
  void DropDown();
  // Closes the list; Accept takes its highlighted choice.
  void CloseUp(bool Accept);
  // The list once it was opened (nullptr before).
  TPopupListBox* List() const { return FList; }
  // The button, empty for esSimple.
  TRect ButtonRect() const;
  TRect EditRect() const override;

  TOnGetPickListItems OnGetPickListItems;
  TNotifyEvent OnEditButtonClick;

  void Paint() override;
  void WMKillFocus() override;

 protected:
  void UpdateContents() override;
  void Change() override;
  void KeyDown(uint16_t& Key, TShiftState Shift) override;
  void KeyPress(char& Key) override;
  void MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseMove(TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void DblClick() override;
  void VisibleChanged() override;
  // OnEditButtonClick.
  virtual void EditButtonClick();
  // Fills PickList through OnGetPickListItems.
  virtual void GetPickListItems();

 private:
  void TakeChoice(const std::string& Text);
  TEditStyle FStyle = esSimple;
  int32_t FDropDownRows = 7;
  TStringList FPickList;
  TPopupListBox* FList = nullptr;
  bool FButtonDown = false;   // a press on the button holds the mouse
  bool FButtonInside = false; // the pointer is over the pressed button
  bool FTracking = false;     // the press opened the list and goes on in it
  bool FSwallowChar = false;  // the list took Enter or Escape: drop its key press
};

// ---- TCustomDrawGrid ---------------------------------------------------------------

using TDrawCellEvent =
    std::function<void(TObject* Sender, int32_t ACol, int32_t ARow, const TRect& Rect, TGridDrawState State)>;
using TSelectCellEvent = std::function<void(TObject* Sender, int32_t ACol, int32_t ARow, bool& CanSelect)>;
using TGetEditEvent = std::function<void(TObject* Sender, int32_t ACol, int32_t ARow, std::string& Value)>;
using TSetEditEvent = std::function<void(TObject* Sender, int32_t ACol, int32_t ARow, const std::string& Value)>;
using TMovedEvent = std::function<void(TObject* Sender, int32_t FromIndex, int32_t ToIndex)>;
using TGetEditStyleEvent = std::function<void(TObject* Sender, int32_t ACol, int32_t ARow, TEditStyle& Style)>;
using TGetPickListEvent = std::function<void(TObject* Sender, int32_t ACol, int32_t ARow, TStringList& Items)>;
using TEditButtonEvent = std::function<void(TObject* Sender, int32_t ACol, int32_t ARow)>;

// A grid whose cells the program draws (OnDrawCell) and edits (OnGetEditText,
// OnSetEditText).
class TCustomDrawGrid : public TCustomGrid {
 public:
  explicit TCustomDrawGrid(TComponent* AOwner) : TCustomGrid(AOwner) {}
  // The cell at a client point ((-1, -1) outside the cells).
  void MouseToCell(int32_t X, int32_t Y, int32_t& ACol, int32_t& ARow) const;

  TDrawCellEvent OnDrawCell;
  TSelectCellEvent OnSelectCell;
  TGetEditEvent OnGetEditText;
  TSetEditEvent OnSetEditText;
  TNotifyEvent OnTopLeftChanged;
  TMovedEvent OnColumnMoved;
  TMovedEvent OnRowMoved;
  // The editor of a cell: its style (esSimple unless set), its choices, the
  // click on its "..." button.
  TGetEditStyleEvent OnGetEditStyle;
  TGetPickListEvent OnGetPickListItems;
  TEditButtonEvent OnEditButtonClick;

 protected:
  // OnDrawCell.
  void DrawCell(int32_t ACol, int32_t ARow, const TRect& ARect, TGridDrawState AState) override;
  // OnSelectCell with CanSelect true.
  bool SelectCell(int32_t ACol, int32_t ARow) override;
  // "" given to OnGetEditText.
  std::string GetEditText(int32_t ACol, int32_t ARow) override;
  void SetEditText(int32_t ACol, int32_t ARow, const std::string& Value) override;
  void TopLeftChanged() override;
  void ColumnMoved(int32_t FromIndex, int32_t ToIndex) override;
  void RowMoved(int32_t FromIndex, int32_t ToIndex) override;
  // OnGetEditStyle with esSimple.
  TEditStyle GetEditStyle(int32_t ACol, int32_t ARow) override;
  // The list editor, its choices and button relayed to the events above.
  TInplaceEdit* CreateEditor() override;
};

// Publishes the protected properties of the grid.
#define QEL_PUBLISH_GRID_PROPERTIES                                                                           \
  using TCustomGrid::ColCount;                                                                                \
  using TCustomGrid::SetColCount;                                                                             \
  using TCustomGrid::RowCount;                                                                                \
  using TCustomGrid::SetRowCount;                                                                             \
  using TCustomGrid::FixedCols;                                                                               \
  using TCustomGrid::SetFixedCols;                                                                            \
  using TCustomGrid::FixedRows;                                                                               \
  using TCustomGrid::SetFixedRows;                                                                            \
  using TCustomGrid::DefaultColWidth;                                                                         \
  using TCustomGrid::SetDefaultColWidth;                                                                      \
  using TCustomGrid::DefaultRowHeight;                                                                        \
  using TCustomGrid::SetDefaultRowHeight;                                                                     \
  using TCustomGrid::GridLineWidth;                                                                           \
  using TCustomGrid::SetGridLineWidth;                                                                        \
  using TCustomGrid::Options;                                                                                 \
  using TCustomGrid::SetOptions;                                                                              \
  using TCustomGrid::FixedColor;                                                                              \
  using TCustomGrid::SetFixedColor;                                                                           \
  using TCustomGrid::DefaultDrawing;                                                                          \
  using TCustomGrid::SetDefaultDrawing;                                                                       \
  using TCustomGrid::ScrollBars;                                                                              \
  using TCustomGrid::SetScrollBars;                                                                           \
  using TCustomGrid::BorderStyle;                                                                             \
  using TCustomGrid::SetBorderStyle;                                                                          \
  using TCustomGrid::DrawingStyle;                                                                            \
  using TCustomGrid::SetDrawingStyle;                                                                         \
  using TCustomGrid::GradientStartColor;                                                                      \
  using TCustomGrid::SetGradientStartColor;                                                                   \
  using TCustomGrid::GradientEndColor;                                                                        \
  using TCustomGrid::SetGradientEndColor;                                                                     \
  using TCustomGrid::MoveColRow

class TDrawGrid : public TCustomDrawGrid {
 public:
  explicit TDrawGrid(TComponent* AOwner) : TCustomDrawGrid(AOwner) {}
  QEL_PUBLISH_GRID_PROPERTIES;
};

// ---- TStringGrid ---------------------------------------------------------------------
// A text and an object (not owned) per cell, kept only for cells that hold
// one: a grid of 10^9 rows with ten texts holds ten texts.  With
// DefaultDrawing each cell's text is drawn look::TextMargin pixels from its
// left edge, centred in its height, cut to the cell.  Cells shrinking out of
// the grid (smaller counts) lose their texts and objects; moving a column or
// row moves its cells.  The editor starts with the cell's text and writes
// every change back into it.
class TStringGrid : public TCustomDrawGrid {
 public:
  explicit TStringGrid(TComponent* AOwner) : TCustomDrawGrid(AOwner) {}
  QEL_PUBLISH_GRID_PROPERTIES;

  // Outside the grid: "" and nullptr; writes there are ignored.  An empty
  // text with no object frees the cell.
  const std::string& Cells(int32_t ACol, int32_t ARow) const;
  void SetCells(int32_t ACol, int32_t ARow, const std::string& Value);
  TObject* Objects(int32_t ACol, int32_t ARow) const;
  void SetObjects(int32_t ACol, int32_t ARow, TObject* Value);
  // A row (column) as a string list of ColCount (RowCount) texts with their
  // objects; writing takes the list's first ColCount (RowCount) entries and
  // empties the rest.  EInvalidGridOperation "Grid too large for a string
  // list" beyond MaxListCount cells; an index outside the grid reads an empty
  // list and ignores writes.
  static constexpr int32_t MaxListCount = 1 << 20;
  TStringList Rows(int32_t ARow) const;
  void SetRows(int32_t ARow, const TStringList& Value);
  TStringList Cols(int32_t ACol) const;
  void SetCols(int32_t ACol, const TStringList& Value);
  // Cells that hold a text or an object.
  int64_t StoredCellCount() const;

 protected:
  void DrawCell(int32_t ACol, int32_t ARow, const TRect& ARect, TGridDrawState AState) override;
  std::string GetEditText(int32_t ACol, int32_t ARow) override;
  void SetEditText(int32_t ACol, int32_t ARow, const std::string& Value) override;
  void SizeChanged(int32_t OldColCount, int32_t OldRowCount) override;
  void ColumnMoved(int32_t FromIndex, int32_t ToIndex) override;
  void RowMoved(int32_t FromIndex, int32_t ToIndex) override;

 private:
  struct TCell {
    int32_t Col;
    std::string Text;
    TObject* Object;
  };
  using TRowCells = std::vector<TCell>;  // sorted by Col
  TCell* FindCell(int32_t ACol, int32_t ARow);
  const TCell* FindCell(int32_t ACol, int32_t ARow) const;
  TCell& MakeCell(int32_t ACol, int32_t ARow);
  void DropIfEmpty(int32_t ACol, int32_t ARow);
  const TRowCells* RowCells(int32_t ARow) const;
  std::map<int32_t, TRowCells> FData;
  bool FStoringEdit = false;
  // The row last looked up: painting asks for the cells of one row after
  // another.
  mutable std::map<int32_t, TRowCells>::const_iterator FLastRow = FData.end();
};

}  // namespace qel
