// The data-table editor, TNTabEd: a grid that shows and edits one TDataTable.
// Grid column 0 holds the row names, grid column 1 the row attributes (while
// AttribRowVisible), then the data columns; grid row 0 holds the column
// names, grid row 1 the column attributes (while AttribColVisible), then the
// data rows.  Cell (0, 0) shows the cell cursor ("column:row" of the current
// cell) or "Comment:" while the table's comment is edited.
//
// Data cells show their number with FormatData(value, NumWidth, precision of
// the column) (precisions -1..10 per column, 3 to start with; -1, 9 and 10
// always give the exponent form; a column's precision and width go with it
// when the editor inserts, removes, mirrors or sorts columns, and a row's
// height with its row), "-nan-" for an invalid cell (state 0x01),
// nothing for an empty one (0x02), and in nominal and ordinal columns the
// label of the rounded number, or "Nominal:<n>" / "Ordinal:<n>" without one
// (the number itself, "Nominal:1E+20", "Nominal:NAN", beyond 64-bit codes).
// Marked cells (0x40 mark A, 0x80 mark B) draw in their colours and bold;
// selected cells on ColorRangeSelBG.  State bit 0x10 locks a cell against
// editing (the editor never sets it).
//
// Editing: typing opens the in-place editor (a pick list of the labels in
// nominal and ordinal columns); every change of its text is converted at
// once: a label (the whole text, any case) or a whole number in categorical
// columns, a decimal number with '.' or ',' elsewhere; text that cannot be
// read sets the invalid bit and keeps the value; Escape puts the cell back
// as it was.  A locked cell, or any cell while DataReadOnly is set, refuses
// typing with a beep.
//
// DataReadOnly keeps the table as it is: values, empty and invalid states,
// names, attributes, the comment and the structure.  The menu entries that
// would change them are disabled (Clear, Paste, Extract from Clipboard,
// Toggle Empty State, Edit Heading, Insert, Delete), their actions do
// nothing when called, PasteText and PasteFromClipboard paste nothing, and
// the comment editor opens read-only.  Marks (A and B), the selection,
// precisions and widths stay free: they mark and show the data without
// changing it.  Locked cells (0x10) are left alone by every paste, Extract,
// Clear and Toggle Empty State.
//
// The first press on a cell selects it, a second press on the same cell
// edits it.  A right
// press opens the editor's own menus: on a data cell marks, clear, copy,
// paste, read-only, extraction of numbers from the clipboard, select all and
// the empty state; on a name or attribute cell the heading editor,
// precision, select, insert and delete; on the corner the comment editor.  On hosts without interactive popup menus a
// queued popup script (Menus.h) chooses the entry.
//
// Clipboard: the data menu's Copy (PopupMenuClickCopy) writes the selection
// as text, a blank before each row's first cell and a TAB before the others,
// CR LF after each row (full precision: strff(v, 22, -1), else strff(v, 1,
// precision)), "####" for empty and invalid cells, and keeps values and
// states for its Paste, which pastes that private copy only.  What a user
// copies to other programs and back is the other pair: CopyToClipboard puts
// the selection on the clipboard as the cells show it (ShownText), for other
// programs, and beside it the same cells with every number in full
// (ExactText, type "application/x-qel-ntabed"); PasteFromClipboard pastes
// the full form where the clipboard holds one, else the text (PasteText), so
// a copy pasted back in place or elsewhere keeps every value to the bit (a
// column shown with 1 decimal, pasted back, shows its 3 decimals again, a
// category its code whatever the labels), and text of other programs reads
// as typed (a UTF-8 byte-order mark at its start is ignored); an
// application offers them where its user copies (Ctrl+C and Ctrl+V, or the
// data menu's Copy and Paste rebound in OnBeforePopup).  Extract
// reads every number of any clipboard text into the cells from the current
// cell on: TAB, CR, ',' and blanks separate numbers, every line feed starts
// the next row (also text with bare line feeds).  GetClipMatrixSize counts
// with the same rules: the most numbers of any line (the last one too) and
// the line feeds + 1.
//
// The last mouse cell and the previous press are kept per editor, so two
// editors never see each other's presses.
//
// Every paste (PasteText, PasteFromClipboard, the menu's Paste and Extract)
// leaves in LastPaste how many cells it read and which it left out: beyond
// the table, locked, or (text) unreadable, so that an application can say
// so.
//
// Units: pixels, values as the table holds them.  Failures: out-of-range
// indices are ignored on writing and read as empty, 0 or false; a table
// that cannot be resized raises the table's EQELDataTableError; the
// editor's own failures raise EQELNTabedError with the component message
// (its own lack of memory in following a new size: "not enough memory on
// heap"; the sizing routines hold the thread's cancellation off).
// An adopted table (AssignAnotherDataMatrix) must outlive the editor or be
// replaced before it goes.
// Owners: every constructor's AOwner may be nullptr; an owner deletes what it
// owns, an object without one is the caller's to delete.
// Threads: the user-interface thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "qel/analysis/Qel_datatable.h"
#include "qel/core/Qel_qelbase.h"
#include "qel/platform/Grids.h"
#include "qel/platform/Menus.h"
#include "qel/platform/StdCtrls.h"

namespace qel {

QEL_DECLARE_EXCEPTION(EQELNTabedError, EQELError);

using TBeforePopupEvent = std::function<void(TObject* Sender, TPopupMenu* PMenu)>;
// Before each data cell is drawn (data coordinates): the handler may change
// the text, the text and background colours and the font style.
using TBeforeRenderCellEvent = std::function<void(TObject* Sender, int32_t colix, int32_t rowix, std::string& Text,
                                                  TColor& ColorText, TColor& ColorBakg, TFontStyles& FontStyles)>;

class TNTabEd : public TCustomGrid {
 public:
  // A 3 x 4 table of zeros ("C-1".."C-3", "R-1".."R-4"), precision 3, the
  // attribute column shown and the attribute row hidden.
  explicit TNTabEd(TComponent* AOwner);
  ~TNTabEd() override;

  // The edited table: owned, or adopted through AssignAnotherDataMatrix.
  TDataTable* Data() const { return FData; }

  // ---- appearance and behaviour ---------------------------------------------------------
  bool AutoAdvance() const { return FAutoAdvance; }
  void SetAutoAdvance(bool Value) { FAutoAdvance = Value; }
  TOrientation AutoAdvanceDir() const { return FAutoAdvDir; }
  void SetAutoAdvanceDir(TOrientation Value) { FAutoAdvDir = Value; }
  bool AttribRowVisible() const { return FColOffset == 1; }
  void SetAttribRowVisible(bool Value);
  bool AttribColVisible() const { return FRowOffset == 1; }
  void SetAttribColVisible(bool Value);
  bool BlockInternalPopup() const { return FBlockIntPopup; }
  void SetBlockInternalPopup(bool Value) { FBlockIntPopup = Value; }
  bool CommentEditingAllowed() const { return FCommEdAllowed; }
  void SetCommentEditingAllowed(bool Value) { FCommEdAllowed = Value; }
  const std::string& Comment() const { return FData->Comment(); }
  // Control characters removed; OnChange.
  void SetComment(std::string_view Value);
  TColor ColorBackground() const { return FColorBkgnd; }
  void SetColorBackground(TColor Value);
  TColor ColorFixed() const { return FColorFixed; }
  void SetColorFixed(TColor Value);
  // The text colours (each repaints and fires OnLayoutChanged).
  TColor ColorNormal() const { return FColorNormal; }
  void SetColorNormal(TColor Value);
  TColor ColorSelected() const { return FColorSelected; }
  void SetColorSelected(TColor Value);
  TColor ColorMarkedA() const { return FColorMarkA; }
  void SetColorMarkedA(TColor Value);
  TColor ColorMarkedB() const { return FColorMarkB; }
  void SetColorMarkedB(TColor Value);
  TColor ColorMarkedBoth() const { return FColorMarkBoth; }
  void SetColorMarkedBoth(TColor Value);
  TColor ColorRangeSelFG() const { return FColorRngSelFG; }
  void SetColorRangeSelFG(TColor Value);
  TColor ColorRangeSelBG() const { return FColorRngSelBG; }
  void SetColorRangeSelBG(TColor Value);
  int32_t DefaultColWidth() const { return TCustomGrid::DefaultColWidth(); }
  // Every column takes it; then the row-name column 80 and a shown attribute
  // column its own width; OnLayoutChanged.
  void SetDefaultColWidth(int32_t Value);
  bool BoldMarks() const { return FBoldMarks; }
  void SetBoldMarks(bool Value);
  bool BoldSelHeads() const { return FBoldSelHeads; }
  void SetBoldSelHeads(bool Value);
  bool ClipboardUseFullPrec() const { return FClipUseFullPrec; }
  void SetClipboardUseFullPrec(bool Value) { FClipUseFullPrec = Value; }
  // The first data column (row) in view; writing scrolls (clamped to the table).
  int32_t LeftCol() const { return TCustomGrid::LeftCol() - FColOffset; }
  void SetLeftCol(int32_t Value);
  int32_t TopRow() const { return TCustomGrid::TopRow() - FRowOffset; }
  void SetTopRow(int32_t Value);
  int32_t NomEditDropDownCount() const { return FDropdownCount; }
  void SetNomEditDropDownCount(int32_t Value);
  int32_t NrOfColumns() const { return FData->NrOfColumns(); }
  void SetNrOfColumns(int32_t Value);
  int32_t NrOfRows() const { return FData->NrOfRows(); }
  void SetNrOfRows(int32_t Value);
  // The least width of number texts, 1..20 (other values are ignored);
  // OnLayoutChanged in any case.
  int32_t NumWidth() const { return FNumWidth; }
  void SetNumWidth(int32_t Value);
  bool DataReadOnly() const { return FReadOnly; }
  void SetDataReadOnly(bool Value);
  // After each paint the default row height follows the font.
  bool OptimizeRowHeight() const { return FOptRowHeight; }
  void SetOptimizeRowHeight(bool Value);
  bool ShowCellCursor() const { return FShowCellCursor; }
  void SetShowCellCursor(bool Value);
  // While set nothing paints and no notifier fires; clearing it paints.
  bool SuppressPaint() const { return FSuppressPaint; }
  void SetSuppressPaint(bool Value);

  // ---- sizes -------------------------------------------------------------------------------
  // Data column Index (>= 1), the row-name column (0), the attribute column
  // (negative; 0 while it is hidden).  Writing a negative index while the
  // attribute column shows also keeps the width for later showings;
  // OnLayoutChanged.
  int32_t ColWidths(int32_t Index) const;
  void SetColWidths(int32_t Index, int32_t Value);
  // Precision (decimal places, -1..10) of a data column; 0 outside.  Writes
  // outside are ignored; values are clamped; repaint and OnLayoutChanged.
  int8_t Precision(int32_t ColNr) const;
  void SetPrecision(int32_t ColNr, int32_t Value);
  // Both sizes in one step.
  void Redimension(int32_t NrCols, int32_t NrRows);
  // Width for the texts of a column (-1 the attribute column, 0 the row
  // names, 1.. data columns; IncludeHeader measures the name too) plus Addon
  // + 8, at least 4; it becomes the column's width and is returned.
  int32_t AutoColWidth(int32_t ColNr, bool IncludeHeader, int32_t Addon);
  // Height for the font plus Addon + 2, at least 8, given to data row RowNr
  // (0 the name row, negative the attribute row) and returned.
  int32_t AutoRowHeight(int32_t RowNr, int32_t Addon);

  // ---- cells (data coordinates, 1-based) -------------------------------------------------------
  double Elem(int32_t ACol, int32_t ARow) const { return FData->Elem(ACol, ARow); }
  void SetElem(int32_t ACol, int32_t ARow, double Value) { FData->SetElem(ACol, ARow, Value); }
  uint8_t CellState(int32_t ACol, int32_t ARow) const { return FData->CellState(ACol, ARow); }
  // The table's state byte; repaint and OnCellStateChanged.
  void SetCellState(int32_t ACol, int32_t ARow, uint8_t Value);
  bool IsNumber(int32_t ACol, int32_t ARow) const { return FData->IsNumber(ACol, ARow); }
  bool IsEmpty(int32_t ACol, int32_t ARow) const { return FData->IsEmpty(ACol, ARow); }
  // The text the cell shows (see the top: nothing, "-nan-", a label or the
  // number in its column's precision), empty outside the table: what a
  // printout of the table holds.
  std::string CellText(int32_t ACol, int32_t ARow) const;
  void SetIsEmpty(int32_t ACol, int32_t ARow, bool Value);
  bool ElemMarkedA(int32_t ACol, int32_t ARow) const { return (CellState(ACol, ARow) & 0x40) != 0; }
  void SetElemMarkedA(int32_t ACol, int32_t ARow, bool Value);
  bool ElemMarkedB(int32_t ACol, int32_t ARow) const { return (CellState(ACol, ARow) & 0x80) != 0; }
  void SetElemMarkedB(int32_t ACol, int32_t ARow, bool Value);
  TDTNameStr ColName(int32_t ColNr) const { return FData->ColName(ColNr); }
  void SetColName(int32_t ColNr, std::string_view Value);
  TDTNameStr RowName(int32_t RowNr) const { return FData->RowName(RowNr); }
  void SetRowName(int32_t RowNr, std::string_view Value);
  // The low byte of the table's attribute.
  uint8_t ColAttrib(int32_t ColNr) const { return static_cast<uint8_t>(FData->ColAttrib(ColNr) & 0xFF); }
  void SetColAttrib(int32_t ColNr, uint8_t Value);
  uint8_t RowAttrib(int32_t RowNr) const { return static_cast<uint8_t>(FData->RowAttrib(RowNr) & 0xFF); }
  void SetRowAttrib(int32_t RowNr, uint8_t Value);

  // ---- whole-table operations ------------------------------------------------------------------
  void Fill(double Value);
  // Value into every cell sharing a bit with Statemask; their number.
  int32_t FillMarkedCells(double Value, uint8_t Statemask);
  // Names "C-n"/"R-n", values and states 0, every precision 3.
  void Clear();
  void InvertCellStates(uint8_t StateMask);
  void ExchangeMarkings();
  void UnMarkAllElems();
  void MarkAllElemsA();
  void MarkAllElemsB();
  int32_t NrOfMarkedDataA() const;
  int32_t NrOfMarkedDataB() const;
  bool IfRowMarked(int32_t row) const;
  bool IfColumnMarked(int32_t col) const;
  bool IfAnyMarked() const;
  // 1 <= ix <= NrOfRows + 1 (insert) or NrOfRows (remove, at least 2 rows).
  // The rows (columns) after ix move with their heights (widths and
  // precisions); a new row takes the default height, a new column the
  // default width and precision 3.  Mirroring reverses them as well.
  void InsertRow(int32_t ix);
  void RemoveRow(int32_t ix);
  void InsertColumn(int32_t ix);
  void RemoveColumn(int32_t ix);
  void MirrorColumns();
  void MirrorRows();
  // The table's sorts; with IncludeHeaders the precisions and widths move
  // with the columns (heights with the rows), as in the sorts by names and
  // attributes, which always move the headers.
  void SortCols(int32_t SortRowIx, bool Ascending, int32_t LowCol, int32_t LowRow, int32_t HighCol, int32_t HighRow,
                bool IncludeHeaders);
  void SortRows(int32_t SortColIx, bool Ascending, int32_t LowCol, int32_t LowRow, int32_t HighCol, int32_t HighRow,
                bool IncludeHeaders);
  void SortRowAttributes(bool Ascending, int32_t LowCol, int32_t LowRow, int32_t HighCol, int32_t HighRow);
  void SortColAttributes(bool Ascending, int32_t LowCol, int32_t LowRow, int32_t HighCol, int32_t HighRow);
  void SortColNames(bool Ascending, int32_t LowCol, int32_t LowRow, int32_t HighCol, int32_t HighRow);
  void SortColNames(bool Ascending, bool IgnoreCase, int32_t LowCol, int32_t LowRow, int32_t HighCol, int32_t HighRow);
  void SortRowNames(bool Ascending, int32_t LowCol, int32_t LowRow, int32_t HighCol, int32_t HighRow);
  void SortRowNames(bool Ascending, bool IgnoreCase, int32_t LowCol, int32_t LowRow, int32_t HighCol, int32_t HighRow);
  int32_t FindColIndex(std::string_view ColID) const { return FData->FindColIndex(ColID); }
  int32_t FindRowIndex(std::string_view RowID) const { return FData->FindRowIndex(RowID); }
  // Makes NewDTab the edited table (not owned; nothing for nullptr): an owned
  // table is freed, the grid takes the new table's size.
  void AssignAnotherDataMatrix(TDataTable* NewDTab);
  // The table of another editor: contents (size, names, values, states ...)
  // and, when the sizes agree, cell states.
  void CopyContentsFrom(const TNTabEd* ExtTab);
  bool CopyCellStatesFrom(const TNTabEd* ExtTab);

  // ---- notifiers: each fires its event unless painting is suppressed ---------------------------------
  void ChangedData();
  void ChangedHeading();
  void ChangedAttrib();
  void ChangedLayout();
  void ChangedCellStates();
  void ChangedSelection();
  void ChangedSetup();
  // Draws the cell cursor of grid cell (ACol, ARow) into the corner at once.
  void DisplayCellCursor(int32_t ACol, int32_t ARow);

  // ---- popup menus ---------------------------------------------------------------------------------
  // Enable masks: bit i-1 enables item i; OnChangeSetup.
  int32_t PopupDMask() const { return FPopupDMask; }
  void SetPopupDMask(int32_t Value);
  int32_t PopupHMask() const { return FPopupHMask; }
  void SetPopupHMask(int32_t Value);
  // Captions of this editor's menus (at most 50 bytes): data items 1..12,
  // header items 1..5, the entries 1..4 of both mark and both unmark
  // sub-menus; empty outside, writes outside ignored.
  TDTNameStr PopupDCaptions(int32_t ix) const;
  void SetPopupDCaptions(int32_t ix, std::string_view Value);
  TDTNameStr PopupHCaptions(int32_t ix) const;
  void SetPopupHCaptions(int32_t ix, std::string_view Value);
  TDTNameStr PopupMCaptions(int32_t ix) const;
  void SetPopupMCaptions(int32_t ix, std::string_view Value);
  TDTNameStr PopupUCaptions(int32_t ix) const;
  void SetPopupUCaptions(int32_t ix, std::string_view Value);
  // The grid cell of the last mouse press or release (the menus act on it).
  TGridCoord LastMouseCell() const { return FLastMouseCell; }

  // The menu actions (Sender: the clicked item, or any object).
  void PopupMenuClickMarkARange(TObject* Sender);
  void PopupMenuClickMarkAColumn(TObject* Sender);
  void PopupMenuClickMarkARow(TObject* Sender);
  void PopupMenuClickMarkAAll(TObject* Sender);
  void PopupMenuClickMarkBRange(TObject* Sender);
  void PopupMenuClickMarkBColumn(TObject* Sender);
  void PopupMenuClickMarkBRow(TObject* Sender);
  void PopupMenuClickMarkBAll(TObject* Sender);
  void PopupMenuClickUnMarkARange(TObject* Sender);
  void PopupMenuClickUnMarkAColumn(TObject* Sender);
  void PopupMenuClickUnMarkARow(TObject* Sender);
  void PopupMenuClickUnMarkAAll(TObject* Sender);
  void PopupMenuClickUnMarkBRange(TObject* Sender);
  void PopupMenuClickUnMarkBColumn(TObject* Sender);
  void PopupMenuClickUnMarkBRow(TObject* Sender);
  void PopupMenuClickUnMarkBAll(TObject* Sender);
  void PopupMenuClickUnMarkAll(TObject* Sender);
  void PopupMenuClickClear(TObject* Sender);
  void PopupMenuClickCopy(TObject* Sender);
  void PopupMenuClickPaste(TObject* Sender);
  void PopupMenuClickEdit(TObject* Sender);
  void PopupMenuClickExtClip(TObject* Sender);
  void PopupMenuClickSelAll(TObject* Sender);
  void PopupMenuClickEmptyCells(TObject* Sender);
  void PopupMenuClickChangeID(TObject* Sender);
  void PopupMenuClickPrecision(TObject* Sender);
  void PopupMenuClickSelectCol(TObject* Sender);
  void PopupMenuClickSelectRow(TObject* Sender);
  void PopupMenuClickInsertCol(TObject* Sender);
  void PopupMenuClickInsertRow(TObject* Sender);
  void PopupMenuClickDeleteCol(TObject* Sender);
  void PopupMenuClickDeleteRow(TObject* Sender);
  // The selected data cells as they show (CellText without the blanks of
  // NumWidth): a TAB between the cells of a row and a line feed after each
  // row, as spreadsheets exchange them; labels for nominal and ordinal codes.
  // Written so that PasteText reads every cell back as it shows: a number
  // too wide for its column (shown as '*') in full ("1E+300"), a code whose
  // label would not find it again as "Nominal:<n>" / "Ordinal:<n>", and as
  // "Nominal:<n>.0" where that text is a label too (of another case or
  // code; no label holds more than 10 bytes).  Empty when the selection
  // holds no data cell (names and attributes only).
  std::string ShownText() const;
  // The same cells with every value in full, so that PasteText gives each
  // its value back to the bit (NaN as NAN, its payload not kept): after a
  // first line "#qel-ntabed exact 2" that tells PasteText so, numbers in
  // the shortest text that reads back to the same double ("5.17" where the
  // cell shows 5.2, "0.0325" where it shows 3.3E-02) and categories always
  // as their codes, never as labels ("Nominal:3", "Nominal:2.5"); empty
  // cells as nothing, invalid ones as "-nan-".  Empty when the selection
  // holds no data cell.
  std::string ExactText() const;
  // ShownText on the clipboard with ExactText beside it (see above).
  void CopyToClipboard();
  // ExactText from the clipboard where it holds one, else its text, through
  // PasteText; nothing without either.
  void PasteFromClipboard();
  // Whether PasteFromClipboard would paste: not DataReadOnly, and the
  // clipboard holds the full form or text (what an application's Paste
  // entry and its Ctrl+V both ask).
  bool CanPasteFromClipboard() const;
  // Text of that form (rows may end with LF, CR LF or CR; a UTF-8
  // byte-order mark at the start is ignored) into the cells from the current
  // cell on, each as typing would take it: a label (the whole text, any
  // case), "Nominal:<n>" / "Ordinal:<n>" (n any number a cell shows there,
  // "NAN" too) or a whole number in nominal and ordinal columns, a number
  // with '.' or ',' (or "NAN", "INF", "-INF") elsewhere; an empty text makes
  // the cell empty, a text of '*' only (a number too wide for a screen's
  // column) leaves it alone, other unreadable text ("-nan-" too) marks it
  // invalid and keeps its value.  ExactText (its first line) is read as
  // numbers only: every cell takes the number as it stands, with or without
  // "Nominal:" / "Ordinal:", in any column; labels are not looked up.
  // Copies of the full form made before it had its first line read as any
  // text.  Marks stay; locked cells and cells beyond the table are left
  // alone; nothing while DataReadOnly.  Then as Paste: repaint, OnChange,
  // OnCellStateChanged, OnPaste, and the selection covers the block
  // (OnSelectionChanged).
  void PasteText(std::string_view Text);

  // What the last paste did (PasteText, PasteFromClipboard, the menu's
  // Paste and Extract from Clipboard; reset by each, also when it pastes
  // nothing): Cells the fields (numbers for Extract) it read, Outside those
  // beyond the table and Locked those on locked cells (both left out),
  // Unread the texts it could not read (their cells marked invalid), with
  // the first 1000 of them and their cells (data coordinates) in
  // UnreadCells; ReadOnly when DataReadOnly refused it.
  struct TUnreadField {
    int32_t Col = 0, Row = 0;
    std::string Text;
  };
  struct TPasteReport {
    int64_t Cells = 0;
    int64_t Outside = 0;
    int64_t Locked = 0;
    int64_t Unread = 0;
    std::vector<TUnreadField> UnreadCells;
    bool ReadOnly = false;
  };
  const TPasteReport& LastPaste() const { return FLastPaste; }
  // The size of the numbers in the clipboard's text, counted as Extract reads
  // them: NCols the most numbers in a line, NRows the line feeds + 1; false
  // (1 x 1) without text or without a number.
  bool GetClipMatrixSize(int32_t& NCols, int32_t& NRows) const;

  // ---- the grid's published parts ---------------------------------------------------------------------
  using TCustomGrid::ColCount;
  using TCustomGrid::DefaultRowHeight;
  // gdsGradient: the name, attribute and corner cells on the grid's gradient
  // (their texts drawn over it); gdsClassic and gdsThemed as always.
  using TCustomGrid::DrawingStyle;
  using TCustomGrid::SetDrawingStyle;
  using TCustomGrid::GradientStartColor;
  using TCustomGrid::SetGradientStartColor;
  using TCustomGrid::GradientEndColor;
  using TCustomGrid::SetGradientEndColor;
  using TCustomGrid::FixedCols;
  using TCustomGrid::FixedRows;
  using TCustomGrid::GridLineWidth;
  using TCustomGrid::Options;
  using TCustomGrid::RowCount;
  using TCustomGrid::SetDefaultRowHeight;
  using TCustomGrid::SetOptions;

  void Paint() override;
  // The grid's answer and Tab.
  uint32_t WMGetDlgCode() override;
  // The canvas takes the new font; repaint.
  void CMFontChanged() override;

  TNotifyEvent OnChange;
  TNotifyEvent OnChangeSetup;
  TNotifyEvent OnHeadingChanged;
  TNotifyEvent OnAttributeChanged;
  TNotifyEvent OnLayoutChanged;
  TNotifyEvent OnCellStateChanged;
  // The selection moved: by keys, the wheel, a drag, a click (at its
  // release) or a menu.
  TNotifyEvent OnSelectionChanged;
  TNotifyEvent OnTopLeftChanged;
  TBeforePopupEvent OnBeforePopup;
  TBeforeRenderCellEvent OnBeforeRenderCell;
  TNotifyEvent OnPaste;
  TNotifyEvent OnClear;
  TOnPercentDoneEvent OnPercentDone;
  // Grid coordinates; the text the editor starts with and each change of it.
  TGetEditEvent OnGetEditText;
  TSetEditEvent OnSetEditText;

 protected:
  void DrawCell(int32_t ACol, int32_t ARow, const TRect& ARect, TGridDrawState AState) override;
  // Where DrawCell puts a data cell's text.
  std::optional<TPoint> CellTextOrigin(int32_t ACol, int32_t ARow, const TRect& ARect) override;
  TInplaceEdit* CreateEditor() override;
  TEditStyle GetEditStyle(int32_t ACol, int32_t ARow) override;
  std::string GetEditText(int32_t ACol, int32_t ARow) override;
  void SetEditText(int32_t ACol, int32_t ARow, const std::string& Value) override;
  void KeyPress(char& Key) override;
  void KeyDown(uint16_t& Key, TShiftState Shift) override;
  bool DoMouseWheelDown(TShiftState Shift, TPoint MousePos) override;
  bool DoMouseWheelUp(TShiftState Shift, TPoint MousePos) override;
  void MouseMove(TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void TopLeftChanged() override;

 private:
  // Painting and the notifiers stay off while the editor works in bulk; the
  // old state comes back when the guard goes, also on an exception.
  class TInternalSuppress;
  // The table's OnChange leaves the editor for a while.
  class TDetachChange;

  bool Suppressed() const { return FSuppressPaint || FInternSuppPaint; }
  // "Repaint": at once while the control shows, nothing while suppressed.
  void PaintNow();
  void FireIfLive(const TNotifyEvent& Event);
  // The table's events.
  void HookData();
  void UnhookData();
  void DataHasChanged(TObject* Sender);
  void SetupHasChanged(TObject* Sender);
  void NTPercDone(TObject* Sender, int32_t PercentDone);
  void DataHasBeenResized(TObject* Sender, int32_t OldColumns, int32_t OldRows, int32_t NewColumns, int32_t NewRows);
  void ExchangeDuringSort(TObject* Sender, uint8_t ExchgWhat, int32_t index1, int32_t index2, int32_t first,
                          int32_t last);
  // Sizes the table and follows its new size.
  void ResizeData(int32_t NrCols, int32_t NrRows);
  // Grid counts and fixed counts for the table's size and the offsets.
  void SyncGridCounts();
  // The anchor and current cell as SetSelection takes them, to put back
  // after a column or row moved under them.
  TGridRect SelectionAsSet() const;
  // A column (row) at the end of the grid moves to data position ix, or one
  // at ix to the end, with its width (height); the selection stays.
  void MoveGridColumn(int32_t From, int32_t To);
  void MoveGridRow(int32_t From, int32_t To);
  void SwapColWidths(int32_t c1, int32_t c2);
  void SwapRowHeights(int32_t r1, int32_t r2);
  // A field of pasted text read for column c as PasteText takes it (Text
  // without blanks around it, not empty, not '*' only): false when it is
  // not readable there.
  bool ReadField(int32_t c, std::string_view Text, bool Exact, double& X) const;
  void ResizePrecisions(int32_t NewColumns, int8_t Fill);
  // Selection and cells in data coordinates.
  TGridRect DataSelection() const;
  // ShownText, or ExactText.
  std::string SelectionText(bool Exact) const;
  // The grid cells from the corner of Sel over DCol columns and DRow rows
  // more, as far as the grid reaches (a corner past it stays alone).
  TGridRect BlockFrom(const TGridRect& Sel, int64_t DCol, int64_t DRow) const;
  bool IsDataCell(TGridCoord Cell) const { return Cell.X > FColOffset && Cell.Y > FRowOffset; }
  bool CellLocked(TGridCoord Cell) const;
  bool CurrentLocked() const;
  void SetEditing(bool On);
  // The cell the editor opened on, back as it was (when it is still current).
  void RestoreEditStart();
  // Writes a cell's state (unless negative) and value with the table's
  // change note held back, then gives that note: a handler that frees the
  // editor, and its table with it, never runs inside the table's own call.
  // False when the editor went meanwhile.
  bool WriteCell(int32_t ACol, int32_t ARow, int32_t State, double Value);
  void SetRowHeightOf(int32_t RowNr, int32_t Height);
  void SetOldSelIfMoved();
  // Comment and heading editors.
  void OpenCommentEditor();
  void CloseCommentEditor(bool Save);
  void CommentKeyPress(TObject* Sender, char& Key);
  void OpenHeadingEditor();
  void HeadingKeyPress(TObject* Sender, char& Key);
  // Menus.
  void BuildMenus();
  void ApplyMask(TPopupMenu* Menu, int32_t Mask, int32_t Count, const char* Prefix);
  TMenuItem* MenuItem(TPopupMenu* Menu, const std::string& Name) const;
  void OpenDataMenu(int32_t X, int32_t Y);
  void OpenHeaderMenu();
  void PopupMenuDLoadPopup(TObject* Sender);
  void InvertCellFrame(TGridCoord Cell);
  void MarkCells(uint8_t Bit, bool Set, int Shape);  // shape: 0 range, 1 column, 2 row, 3 all
  void ColumnsGetPickListItems(int32_t ACol, int32_t ARow, TStringList& Items);

  TDataTable* FData = nullptr;
  std::unique_ptr<TDataTable> FOwnedData;
  std::unique_ptr<TDataTable> FDataCopy;
  TAliveToken FDataAlive;
  bool FExtMatAssigned = false;
  bool FDataCopyAvail = false;

  bool FAutoAdvance = true;
  TOrientation FAutoAdvDir = orVert;
  TGridRect FOldSel{-1, -1, -1, -1};
  int32_t FClassColWidth = 32;
  bool FOptRowHeight = false;
  int32_t FColOffset = 1;
  int32_t FRowOffset = 0;
  std::vector<int8_t> FDecP;
  bool FClipUseFullPrec = true;
  bool FShowCellCursor = true;
  int32_t FNumWidth = 1;
  bool FSortIncludeHd = false;
  bool FSuppressPaint = false;
  bool FInternSuppPaint = false;
  bool FBlockIntPopup = false;
  bool FCommEdAllowed = true;
  bool FReadOnly = false;
  TPopupMenu* FPopupD = nullptr;
  int32_t FPopupDMask = 0x7FFFFFFF;
  TPopupMenu* FPopupH = nullptr;
  int32_t FPopupHMask = 0x7FFFFFFF;
  TColor FColorBkgnd = clWindow;
  TColor FColorFixed = clBtnFace;
  TColor FColorNormal = 0x002000;
  TColor FColorSelected = 0x404040;
  TColor FColorMarkA = clRed;
  TColor FColorMarkB = clBlue;
  TColor FColorMarkBoth = 0xCC00BB;
  TColor FColorRngSelFG = 0x80552C;
  TColor FColorRngSelBG = 0xF8E8E0;
  bool FBoldSelHeads = true;
  bool FBoldMarks = true;
  bool FNameEdActive = false;
  TEdit* FNameEd = nullptr;
  TGridCoord FNameEdCell{-1, -1};
  bool FCommentMMActive = false;
  TMemo* FCommentMM = nullptr;
  int32_t FDropdownCount = 8;
  TStringList FColPickList;
  // The mouse: the cell of the last press or release, the cell of the press
  // before, and where that press was (client pixels).
  TGridCoord FLastMouseCell{-1, -1};
  // The data cell the in-place editor last opened on, as it was then:
  // Escape puts value and state back exactly, not as the text read back.
  struct TEditStart {
    int32_t Col = 0, Row = 0;
    double Value = 0;
    uint8_t State = 0;
  };
  TEditStart FEditStart;
  bool FRestoreOnEscape = false;
  TGridCoord FPrevCell{-1, -1};
  TPoint FPrevPress{-1, -1};
  TPasteReport FLastPaste;
};

}  // namespace qel
