// TReportListView: geometry, relays to the data object, selection, sorting,
// columns, the mouse and the keyboard.
#include <algorithm>
#include <string>
#include <utility>

#include "qel/controls/Qel_replist.h"
#include "qel/controls/detail/NoMemory.h"
#include "qel/controls/detail/Replist.h"
#include "qel/core/Qel_stringl.h"
#include "qel/platform/Clipbrd.h"
#include "qel/platform/Streams.h"
#include "qel/platform/SysUtils.h"

namespace qel {

// ---- construction -----------------------------------------------------------------------

TReportListView::TReportListView(TComponent* AOwner)
    : TCustomDrawGrid(AOwner), FRLData(new TRLData(nullptr)), FOwnedData(FRLData) {
  SetDefaultDrawing(false);
  SetFixedCols(0);
  SetFixedRows(1);
  // The grid counts its header row among its rows and the data object does not, so the data gets
  // one row less: a grid of 5 rows starts with 4 data rows.
  FRLData->SetNrCols(ColCount());
  FRLData->SetNrRows(RowCount() - 1);
  FRLData->Strings()->Clear();
  // A failed allocation of the column arrays leaves the constructor as the list's own exception
  // type, so callers have one type to catch.
  try {
    ResetColumnArrays(true);
  } catch (const std::bad_alloc&) {
    throw EQELRepListError(ComponentMessage(this, "failed to initialize table editor (out of memory)"));
  }
  // Connecting after the first sizing and clearing means that these steps do not yet reach
  // StringsHasChanged.
  ConnectData();
  SetOptions({goFixedVertLine, goFixedHorzLine, goColSizing, goRowSelect, goThumbTracking});
  ApplyGeometry();
  // The qualified call takes a grid row counted from 0, so the number of header rows is itself the
  // first row below them. The list's own SetTopRow takes a data row counted from 1.
  TCustomGrid::SetTopRow(CountHeadRows());
  SetDoubleBuffered(true);
}

TReportListView::~TReportListView() = default;

// Points the events of the data object and its string table at this list. The lambdas look up the
// list's own handlers only when they fire, so a handler set later works without connecting again.
// Assign runs this once more after the data has been copied, so that the events lead to this list
// whatever the copy did to them.
void TReportListView::ConnectData() {
  TStringArray* s = FRLData->Strings();
  s->OnChange = [this](TObject*) { StringsHasChanged(this); };
  auto percent = [this](TObject*, int32_t p) {
    if (OnPercentDone) OnPercentDone(this, p);
  };
  s->OnPercentDone = percent;
  FRLData->OnPercentDone = percent;
  // The relay holds the address of the handler, not a copy of it. The sort can thus see at the
  // time of sorting whether a handler is set, and reads the stored texts directly as keys when
  // there is none.
  s->OnBeforeSortExchange = detail::TSortKeyRelay{this, &OnBeforeSortExchange};
  FRLData->OnBeforeHTMLExport = [this](TObject*, std::string& Text, int32_t Col, int32_t Row) {
    if (OnBeforeHTMLExport) OnBeforeHTMLExport(this, Text, Col, Row);
  };
}

void TReportListView::StringsHasChanged(TObject*) {
  Changed();
  RepaintView();
}

// Brings the arrays kept per column to the present column count. Entries that stay keep their
// values and new ones start left-aligned, not editable and not a password. FColOrder holds data
// columns counted from 0, by grid position, and is rebuilt when asked for or when its size no
// longer fits. With no columns the arrays still hold one entry, as the grid still shows one
// column.
void TReportListView::ResetColumnArrays(bool Identity) {
  const auto n = static_cast<size_t>(std::max(NrOfColumns(), 1));
  FColAlignment.resize(n, taLeftJustify);
  FColumnEditable.resize(n, false);
  FColumnIsPwd.resize(n, false);
  if (Identity || FColOrder.size() != n) {
    FColOrder.resize(n);
    for (size_t i = 0; i < n; ++i) FColOrder[i] = static_cast<int32_t>(i);
  }
}

void TReportListView::Assign(const TPersistent* Source) {
  detail::Entry(this, [&] {
    const auto* src = dynamic_cast<const TReportListView*>(Source);
    if (!src) {
      TCustomDrawGrid::Assign(Source);
      return;
    }
    // Copying a list onto itself ends here, before any member or the data object is touched.
    if (src == this) return;
    FAutoAdvance = src->FAutoAdvance;
    FLastMousePosX = src->FLastMousePosX;
    FLastMousePosY = src->FLastMousePosY;
    OnChange = src->OnChange;
    OnChangeSetup = src->OnChangeSetup;
    OnSelectedChange = src->OnSelectedChange;
    FHeaderAlignment = src->FHeaderAlignment;
    FComHdVis = src->FComHdVis;
    FComHdColor = src->FComHdColor;
    FComHdTxtColor = src->FComHdTxtColor;
    FColHdVis = src->FColHdVis;
    FColHdColor = src->FColHdColor;
    FColHdTxtColor = src->FColHdTxtColor;
    // The grid paints by its own fixed colour, which has to follow the column header colour just
    // copied; SetColorColumnHd keeps the same pair together.
    SetFixedColor(FColHdColor);
    FSelectAnchor = src->FSelectAnchor;
    FRowSelectMode = src->FRowSelectMode;
    FSortEnabled = src->FSortEnabled;
    OnCheckedChange = src->OnCheckedChange;
    OnBeforeCheckedChange = src->OnBeforeCheckedChange;
    OnBeforeFilter = src->OnBeforeFilter;
    OnRequestEditFormat = src->OnRequestEditFormat;
    OnGetEditText = src->OnGetEditText;
    OnSetEditText = src->OnSetEditText;
    OnMouseWheelDown = src->OnMouseWheelDown;
    OnMouseWheelUp = src->OnMouseWheelUp;
    FSelRowColor = src->FSelRowColor;
    FSelRowTextColor = src->FSelRowTextColor;
    FSelColColor = src->FSelColColor;
    FSelColTextColor = src->FSelColTextColor;
    FSelBothColor = src->FSelBothColor;
    FSelBothTextColor = src->FSelBothTextColor;
    FShowEmptyCBx = src->FShowEmptyCBx;
    FHiLgtColor = src->FHiLgtColor;
    FHiLgtTextColor = src->FHiLgtTextColor;
    FHiLgtBold = src->FHiLgtBold;
    FHiLgtRow = src->FHiLgtRow;
    FHiLgtColumn = src->FHiLgtColumn;
    OnPercentDone = src->OnPercentDone;
    OnBeforeRenderCell = src->OnBeforeRenderCell;
    OnBeforeSortExchange = src->OnBeforeSortExchange;
    OnBeforeHTMLExport = src->OnBeforeHTMLExport;
    FColorNormal = src->FColorNormal;
    FRColorNormal = src->FRColorNormal;
    FRColorShaded = src->FRColorShaded;
    FRowColPattern = src->FRowColPattern;
    FInterRowIndi = src->FInterRowIndi;
    FInterRowColor = src->FInterRowColor;
    FInterRowWidth = src->FInterRowWidth;
    FFixedColOne = src->FFixedColOne;
    FExportPasswords = src->FExportPasswords;
    try {
      FRLData->Assign(src->FRLData);
    } catch (const EQELRLDataError&) {
      EntryNoMemory(this);
    }
    // Must come after the data is copied and before the geometry and the repaint, so that later
    // changes of the table are reported by this list.
    ConnectData();
    FColAlignment = src->FColAlignment;
    FColumnEditable = src->FColumnEditable;
    FColumnIsPwd = src->FColumnIsPwd;
    FColOrder = src->FColOrder;
    ApplyGeometry();
    // The flag is copied directly and not through SetSuppressPaint. The RepaintView that follows
    // then obeys the copied state and does nothing if the source was holding its painting back.
    FSuppressPaint = src->FSuppressPaint;
    RepaintView();
  });
}

void TReportListView::AssignTo(TPersistent* Dest) const {
  detail::Entry(this, [&] {
    // When the target is also a report list the call is turned round, so that the copying of the
    // list's members is written once, in Assign.
    if (auto* d = dynamic_cast<TReportListView*>(Dest)) {
      d->Assign(this);
      return;
    }
    TCustomDrawGrid::AssignTo(Dest);
  });
}

// ---- painting control and events --------------------------------------------------------

void TReportListView::RepaintView() {
  // The gate for nearly all repaints of the list. Requests made while FSuppressPaint is set are
  // dropped, not queued, which is why SetSuppressPaint asks for a full repaint when the flag is
  // cleared.
  if (!FSuppressPaint) Invalidate();
}

void TReportListView::SetColorField(TColor& Field, TColor Value) {
  Field = Value;
  RepaintView();
  ChangedSetup();
}

void TReportListView::SetSuppressPaint(bool Value) {
  if (Value == FSuppressPaint) return;
  FSuppressPaint = Value;
  if (!Value) RepaintView();
}

void TReportListView::CreateWnd() {
  TCustomDrawGrid::CreateWnd();
  // Painting held back before the window existed is released here, and the direct Invalidate draws
  // the new window in full.
  FSuppressPaint = false;
  Invalidate();
}

void TReportListView::SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) {
  TCustomDrawGrid::SetBounds(ALeft, ATop, AWidth, AHeight);
  RepaintView();
}

void TReportListView::SetEnabled(bool Value) {
  TCustomDrawGrid::SetEnabled(Value);
  RepaintView();
}

void TReportListView::TopLeftChanged() {
  // The common header spans the columns: draw all of it again.
  Invalidate();
  TCustomDrawGrid::TopLeftChanged();
}

void TReportListView::Changed() {
  if (OnChange) OnChange(this);
}
void TReportListView::ChangedSetup() {
  if (OnChangeSetup) OnChangeSetup(this);
}
void TReportListView::ChangedSelection() {
  if (OnSelectedChange) OnSelectedChange(this);
}
void TReportListView::CursorKeyAction(uint16_t Key) {
  if (OnCursorKeyAction) OnCursorKeyAction(this, Key);
}

// ---- geometry ---------------------------------------------------------------------------

void TReportListView::ApplyGeometry() {
  // Derives the grid's size from the data and the header rows. With 2 header rows and 10 data rows
  // the grid gets 12 rows, the first 2 fixed. An empty table still shows one column and one data
  // row. It has to run after each change of the row count, the column count or the visible
  // headers.
  const int32_t heads = CountHeadRows();
  SetColCount(std::max(NrOfColumns(), 1));
  SetRowCount(heads + std::max(NrOfRows(), 1));
  SetFixedRows(heads);
  // The first column is fixed only if another one remains to scroll.
  SetFixedCols(FFixedColOne && ColCount() > 1 ? 1 : 0);
  SetHeaderHeights();
}

void TReportListView::SetHeaderHeights() {
  // Row 1 is the column header row whenever both headers show, whatever the
  // number of data rows.
  if (FComHdVis && FColHdVis) {
    SetRowHeights(0, FComHdHgt);
    SetRowHeights(1, FColHdHgt);
  } else {
    // With one header showing, row 0 takes that header's height. Row 1 is then a data row and has
    // to go back to the default, because it may have been the column header row a moment ago.
    SetRowHeights(0, FComHdVis ? FComHdHgt : FColHdVis ? FColHdHgt : DefaultRowHeight());
    SetRowHeights(1, DefaultRowHeight());
  }
}

// Maps a grid column, counted from 0, to a data column, counted from 1. With FColOrder {2, 0, 1}
// grid column 0 shows data column 3 and grid column 1 shows data column 1. A position outside the
// array maps to itself plus 1.
int32_t TReportListView::DataCol(int32_t GridCol) const {
  if (GridCol >= 0 && GridCol < static_cast<int32_t>(FColOrder.size()))
    return FColOrder[static_cast<size_t>(GridCol)] + 1;
  return GridCol + 1;
}

// The way back from DataCol, by a search through the order. With {2, 0, 1} data column 3 is found
// at position 0. A column that the order does not contain is taken to stand in its natural place.
int32_t TReportListView::GridColOf(int32_t DataColumn) const {
  for (size_t p = 0; p < FColOrder.size(); ++p)
    if (FColOrder[p] == DataColumn - 1) return static_cast<int32_t>(p);
  return DataColumn - 1;
}

// Returns 1 for the common header, 2 for the column headers and 0 for any other row. The column
// headers move up to grid row 0 when the common header is hidden, so callers must test this result
// and not the row number.
int32_t TReportListView::HeaderRowOf(int32_t GridRow) const {
  if (FComHdVis && GridRow == 0) return 1;
  if (FColHdVis && GridRow == (FComHdVis ? 1 : 0)) return 2;
  return 0;
}

// ---- structure --------------------------------------------------------------------------

void TReportListView::SetNrRows(int32_t n) {
  detail::Entry(this, [&] {
    const int32_t rows = NrOfRows();
    {
      // The table's own change event is held off during the resize. StringsHasChanged is called
      // once below instead, and only if the number of rows really changed, so a call with the
      // present count merely refreshes geometry and selection.
      const detail::TEventOff off(FRLData->Strings()->OnChange);
      FRLData->SetNrRows(n);
    }
    if (NrOfRows() != rows) StringsHasChanged(this);
    ApplyGeometry();
    SetSelection({FixedCols(), FixedRows(), FixedCols(), FixedRows()});
    RepaintView();
    ChangedSetup();
  });
}

void TReportListView::SetNrCols(int32_t n) {
  detail::Entry(this, [&] {
    // The last column's position and width are read before the resize, because new columns are to
    // take that width.
    const int32_t oldLast = ColCount() - 1;
    const int32_t width = TCustomGrid::ColWidths(oldLast);
    const int32_t columns = NrOfColumns();
    try {
      const detail::TEventOff off(FRLData->Strings()->OnChange);
      FRLData->SetNrCols(n);
    } catch (const EQELRLDataError&) {
      throw EQELRepListError(ComponentMessage(this, "not enough memory on heap"));
    }
    if (NrOfColumns() != columns) StringsHasChanged(this);
    ApplyGeometry();
    // Going from 3 to 5 columns, oldLast is 2 and grid columns 2, 3 and 4 get the width. When
    // columns are removed oldLast is at or past the new count and the loop does not run.
    for (int32_t g = oldLast; g < ColCount(); ++g) TCustomGrid::SetColWidths(g, width);
    try {
      // A column order made for the old number of columns is not kept: every change through here
      // returns to the natural order.
      ResetColumnArrays(true);
    } catch (const std::bad_alloc&) {
      throw EQELRepListError(ComponentMessage(this, "not enough memory on heap"));
    }
    SetTopRow(1);
    RepaintView();
    ChangedSetup();
  });
}

int32_t TReportListView::AddRow() {
  return detail::Entry(this, [&]() -> int32_t {
    HideEditor();
    SetNrRows(NrOfRows() + 1);
    return NrOfRows();
  });
}

int32_t TReportListView::InsertRow(int32_t r) {
  return detail::Entry(this, [&]() -> int32_t {
    HideEditor();
    if (r < 1) return r;
    {
      THoldPaint hold(*this);
      // A row number past the end appends exactly one row, however far past it lies. With 5 rows,
      // inserting at 9 makes row 6, and 6 is returned. Numbers below 1 were handed back above
      // without any change.
      if (r > NrOfRows()) {
        SetNrRows(NrOfRows() + 1);
        r = NrOfRows();
      } else {
        {
          const detail::TEventOff off(FRLData->Strings()->OnChange);
          FRLData->InsertRow(r);
        }
        StringsHasChanged(this);
        // The data already has its new row, so SetNrRows finds the count unchanged. It reports no
        // second content change and only adapts the grid and puts the selection back to the first
        // cell.
        SetNrRows(NrOfRows());
        ChangedSetup();
      }
      // A new row need not fit the order of the last sort, so no column counts as sorted any more.
      FRLData->FSortColumn = -1;
      FRLData->FSortColumnSec = -1;
    }
    return r;
  });
}

int32_t TReportListView::InsertColumn(int32_t c) {
  return detail::Entry(this, [&]() -> int32_t {
    HideEditor();
    if (c < 1) return c;
    THoldPaint hold(*this);
    if (c > NrOfColumns()) {
      SetNrCols(NrOfColumns() + 1);
      return NrOfColumns();
    }
    // SetNrCols lengthens the arrays at their end, which would shift the settings of the columns
    // behind the new one. Copies are taken first, get a default entry at c - 1 and replace the
    // arrays afterwards. Inserting at 2 in a table of 3 puts the new entry at index 1, and the old
    // columns 2 and 3 keep their settings as 3 and 4.
    auto align = FColAlignment;
    auto edit = FColumnEditable;
    auto pwd = FColumnIsPwd;
    {
      const detail::TEventOff off(FRLData->Strings()->OnChange);
      FRLData->InsertColumn(c);
    }
    StringsHasChanged(this);
    SetNrCols(NrOfColumns());
    const auto at = static_cast<ptrdiff_t>(c - 1);
    align.insert(align.begin() + at, taLeftJustify);
    edit.insert(edit.begin() + at, false);
    pwd.insert(pwd.begin() + at, false);
    FColAlignment = std::move(align);
    FColumnEditable = std::move(edit);
    FColumnIsPwd = std::move(pwd);
    ResetColumnArrays(true);
    ChangedSetup();
    return c;
  });
}

void TReportListView::RemoveRow(int32_t r) {
  HideEditor();
  if (r < 1 || r > NrOfRows()) return;
  THoldPaint hold(*this);
  // Whether the data object keeps a cleared row or none, the grid shows one data row in both
  // cases, so its geometry can stay as it is.
  const bool only = NrOfRows() == 1;
  FRLData->RemoveRow(r);
  if (only) return;
  ApplyGeometry();
  ChangedSetup();
}

void TReportListView::RemoveColumn(int32_t c) {
  HideEditor();
  if (c < 1 || c > NrOfColumns()) return;
  THoldPaint hold(*this);
  if (NrOfColumns() == 1) {
    FRLData->RemoveColumn(c);
    return;
  }
  const auto at = static_cast<ptrdiff_t>(c - 1);
  // The arrays go by data column, so entry c - 1 leaves with its column and those behind it move
  // down by one, as their columns do. ResetColumnArrays then finds the sizes right and only
  // restores the natural order.
  FColAlignment.erase(FColAlignment.begin() + at);
  FColumnEditable.erase(FColumnEditable.begin() + at);
  FColumnIsPwd.erase(FColumnIsPwd.begin() + at);
  FRLData->RemoveColumn(c);
  ResetColumnArrays(true);
  ApplyGeometry();
  ChangedSetup();
}

void TReportListView::RemoveEmptyRows() {
  detail::Entry(this, [&] {
    HideEditor();
    THoldPaint hold(*this);
    const int32_t before = NrOfRows();
    {
      const detail::TEventOff off(FRLData->Strings()->OnChange);
      FRLData->RemoveEmptyRows();
    }
    // When no row was empty there is nothing to report, and the change handlers are not called.
    if (NrOfRows() == before) return;
    StringsHasChanged(this);
    ApplyGeometry();
    ChangedSetup();
  });
}

void TReportListView::Fill(std::string_view s) {
  HideEditor();
  THoldPaint hold(*this);
  FRLData->Fill(s);
}

void TReportListView::Clear() {
  HideEditor();
  FRLData->Clear();
  std::fill(FColAlignment.begin(), FColAlignment.end(), taLeftJustify);
  std::fill(FColumnEditable.begin(), FColumnEditable.end(), false);
  std::fill(FColumnIsPwd.begin(), FColumnIsPwd.end(), false);
  ResetColumnArrays(true);
  RepaintView();
}

// ---- relays -----------------------------------------------------------------------------

std::string TReportListView::GetElem(int32_t ACol, int32_t ARow) const {
  // The handler may replace the text that a caller sees, but not the stored one. Code that reads
  // FRLData or the string table directly, such as FilterAndSort and the sorting, works on the
  // stored text.
  std::string s = FRLData->GetElem(ACol, ARow);
  if (OnReadCell) OnReadCell(const_cast<TReportListView*>(this), ACol, ARow, s);
  return s;
}

void TReportListView::SetHeader(int32_t ColNr, const std::string& Value) {
  FRLData->SetColName(ColNr, Value);
  Changed();
  RepaintView();
}

void TReportListView::SetColumnFormat(int32_t ColNr, const std::string& Value) {
  FRLData->SetColumnFormat(ColNr, Value);
  Changed();
  RepaintView();
}

void TReportListView::SetColumnCheckMode(int32_t ColNr, TCheckMode Value) {
  FRLData->SetColCheckMode(ColNr, Value);
  Changed();
  RepaintView();
}

void TReportListView::SetIsCheckedColumn(int32_t ColNr, bool Value) {
  FRLData->SetCheckedCol(ColNr, Value);
  Changed();
  RepaintView();
}

void TReportListView::SetCommonHeader(const std::string& Value) {
  if (Value == CommonHeader()) return;
  FRLData->SetCommonHeader(Value);
  Changed();
  RepaintView();
}

int32_t TReportListView::CountCheckedElemsInCol(int32_t Column) const {
  int32_t n = 0;
  // Marks in disabled rows are not counted, and a column without check marks gives 0.
  if (FRLData->IsCheckCol(Column))
    for (int32_t r = 1; r <= NrOfRows(); ++r)
      n += !RowEnabled(r) ? 0 : FRLData->GetElemChecked(Column, r);
  return n;
}

void TReportListView::SetAllCheckmarksOfCol(int32_t Column, bool Checked) {
  THoldPaint hold(*this);
  FRLData->SetAllCheckmarksOfCol(Column, Checked);
}

void TReportListView::SetAllCheckmarksOfCol(int32_t Column, bool Checked, bool AffectEnabledRowsOnly) {
  const TCheckMode m = ColumnCheckMode(Column);
  // Setting every mark makes sense for check boxes only, as a radio column is to hold one mark.
  // Clearing them all is allowed for both kinds; in other columns nothing happens.
  if (m != cmBox && !(m == cmRadio && !Checked)) return;
  THoldPaint hold(*this);
  FRLData->SetAllCheckmarksOfColIntern(Column, Checked, AffectEnabledRowsOnly);
}

void TReportListView::InvertAllCheckmarksOfCol(int32_t Column) { InvertAllCheckmarksOfCol(Column, false); }

void TReportListView::InvertAllCheckmarksOfCol(int32_t Column, bool AffectEnabledRowsOnly) {
  THoldPaint hold(*this);
  FRLData->InvertAllCheckmarksOfColIntern(Column, AffectEnabledRowsOnly);
}

// ---- selection --------------------------------------------------------------------------

bool TReportListView::RowSelected(int32_t r) const {
  // The range test has to stand first, as the attribute is read only for existing rows. A row
  // outside the table counts as neither selected nor, in RowEnabled, enabled.
  return r >= 1 && r <= NrOfRows() && (Strings()->RowAttrib(r) & rlRowSelected);
}

bool TReportListView::RowEnabled(int32_t r) const {
  return r >= 1 && r <= NrOfRows() && !(Strings()->RowAttrib(r) & rlRowDisabled);
}

bool TReportListView::ColumnSelected(int32_t c) const {
  return c >= 1 && c <= NrOfColumns() && (Strings()->ColAttrib(c) & rlColSelected);
}

// Changes one attribute bit of a row and leaves the others alone, writing only if the value
// differs. It checks no range and does not itself call the selection handler. Callers make sure
// that r is in 1..NrOfRows(), and report a whole batch of changes once at its end.
void TReportListView::SetRowBit(int32_t r, uint8_t Bit, bool On) {
  const uint8_t a = Strings()->RowAttrib(r);
  const uint8_t b = On ? a | Bit : a & ~Bit;
  if (a != b) Strings()->SetRowAttrib(r, b);
}

void TReportListView::SetRowSelected(int32_t r, bool Value) {
  if (r < 1 || r > NrOfRows()) return;
  SetRowBit(r, rlRowSelected, Value);
  ChangedSelection();
  RepaintView();
}

void TReportListView::SetRowEnabled(int32_t r, bool Value) {
  if (r < 1 || r > NrOfRows()) return;
  // The table stores the opposite of what this property says: the bit marks a disabled row, so the
  // value is inverted.
  SetRowBit(r, rlRowDisabled, !Value);
  ChangedSelection();
  RepaintView();
}

void TReportListView::SetColumnSelected(int32_t c, bool Value) {
  if (c < 1 || c > NrOfColumns()) return;
  const uint8_t a = Strings()->ColAttrib(c);
  const uint8_t b = Value ? a | rlColSelected : a & ~rlColSelected;
  if (a != b) Strings()->SetColAttrib(c, b);
  ChangedSelection();
  RepaintView();
}

void TReportListView::SelectRow(int32_t RowNr) {
  {
    THoldPaint hold(*this);
    // Each row is visited, so the old selection is cleared in the same pass. A RowNr outside the
    // table matches no row and thereby deselects all of them. The block around the loop ends the
    // paint hold before the handler is called.
    for (int32_t r = 1; r <= NrOfRows(); ++r) SetRowBit(r, rlRowSelected, r == RowNr);
  }
  ChangedSelection();
}

void TReportListView::SelectAllRows() {
  {
    THoldPaint hold(*this);
    for (int32_t r = 1; r <= NrOfRows(); ++r) SetRowBit(r, rlRowSelected, true);
  }
  ChangedSelection();
}

void TReportListView::DeselectAllRows() {
  {
    THoldPaint hold(*this);
    for (int32_t r = 1; r <= NrOfRows(); ++r) SetRowBit(r, rlRowSelected, false);
  }
  ChangedSelection();
}

void TReportListView::EnableAllRows() {
  {
    THoldPaint hold(*this);
    for (int32_t r = 1; r <= NrOfRows(); ++r) SetRowBit(r, rlRowDisabled, false);
  }
  ChangedSelection();
}

void TReportListView::DisableAllRows() {
  {
    THoldPaint hold(*this);
    for (int32_t r = 1; r <= NrOfRows(); ++r) SetRowBit(r, rlRowDisabled, true);
  }
  ChangedSelection();
}

void TReportListView::SelectColumn(int32_t ColNr) {
  {
    THoldPaint hold(*this);
    for (int32_t c = 1; c <= NrOfColumns(); ++c) {
      const uint8_t a = Strings()->ColAttrib(c);
      const uint8_t b = c == ColNr ? a | rlColSelected : a & ~rlColSelected;
      if (a != b) Strings()->SetColAttrib(c, b);
    }
  }
  ChangedSelection();
}

void TReportListView::SelectAllColumns() {
  {
    THoldPaint hold(*this);
    for (int32_t c = 1; c <= NrOfColumns(); ++c)
      if (!ColumnSelected(c)) Strings()->SetColAttrib(c, Strings()->ColAttrib(c) | rlColSelected);
  }
  ChangedSelection();
}

void TReportListView::DeselectAllColumns() {
  {
    THoldPaint hold(*this);
    for (int32_t c = 1; c <= NrOfColumns(); ++c)
      if (ColumnSelected(c)) Strings()->SetColAttrib(c, Strings()->ColAttrib(c) & ~rlColSelected);
  }
  ChangedSelection();
}

int32_t TReportListView::FirstSelectedRow() const {
  // Only the first selected row decides. If rows 2 and 5 are selected and row 2 is disabled, the
  // result is 0 and not 5.
  for (int32_t r = 1; r <= NrOfRows(); ++r)
    if (RowSelected(r)) return RowEnabled(r) ? r : 0;
  return 0;
}

int32_t TReportListView::FirstSelectedColumn() const {
  for (int32_t c = 1; c <= NrOfColumns(); ++c)
    if (ColumnSelected(c)) return c;
  return 0;
}

int32_t TReportListView::NumSelectedRows() const {
  int32_t n = 0;
  for (int32_t r = 1; r <= NrOfRows(); ++r) n += RowSelected(r);
  return n;
}

int32_t TReportListView::NumSelectedColumns() const {
  int32_t n = 0;
  for (int32_t c = 1; c <= NrOfColumns(); ++c) n += ColumnSelected(c);
  return n;
}

int32_t TReportListView::NumEnabledRows() const {
  int32_t n = 0;
  for (int32_t r = 1; r <= NrOfRows(); ++r) n += RowEnabled(r);
  return n;
}

void TReportListView::CenterScrollAndSelect(int32_t Row) {
  if (Row < 1 || Row > NrOfRows()) return;
  SelectRow(Row);
  const int32_t visible = std::max(VisibleRowCount(), 1);
  // With 100 rows of which 10 are visible, row 50 gives top row 45. Row 98 would give 93, which
  // leaves empty space at the end, so the top becomes 91. Row 2 gives -3, which is raised to 1.
  int32_t top = Row - visible / 2;
  if (top + visible - 1 > NrOfRows()) top = NrOfRows() - visible + 1;
  SetTopRow(std::max(top, 1));
  // Data rows count from 1 and grid rows from 0 with the headers included: with 2 header rows,
  // data row 50 is grid row 51.
  const int32_t g = Row + CountHeadRows() - 1;
  SetSelection({FixedCols(), g, ColCount() - 1, g});
}

void TReportListView::SetRowSelectMode(int32_t m) {
  FRowSelectMode = m;
  // Mode 2, in which several rows can be selected, keeps the present selection. Every other mode
  // starts with no row selected, and mode 0 also moves the grid's own selection past the last cell
  // so that none is marked.
  if (m == 2) return;
  {
    THoldPaint hold(*this);
    for (int32_t r = 1; r <= NrOfRows(); ++r) SetRowBit(r, rlRowSelected, false);
    if (m == 0) SetSelection({ColCount(), RowCount(), ColCount(), RowCount()});
  }
  RepaintView();
  ChangedSelection();
}

// ---- sorting ----------------------------------------------------------------------------

void TReportListView::Sort(int32_t Col, int32_t ColSec, bool Ascending) {
  FRLData->Sort(Col, ColSec, Ascending);
  RepaintView();
}

void TReportListView::UnSort() {
  FRLData->UnSort();
  RepaintView();
}

void TReportListView::SetSecondarySortColumn(int32_t Value) {
  if (Value < -1 || Value > NrOfColumns()) return;
  FRLData->SetSecondarySortColumn(Value);
  ChangedSetup();
}

void TReportListView::SortEnabledState(int32_t SortColumn1, int32_t SortColumn2, bool Ascending) {
  const int32_t n = NrOfRows();
  TStringArray& s = *Strings();
  // The sort state is recorded even for a table of fewer than two rows, where there is nothing to
  // order.
  FRLData->FSortColumn = SortColumn1;
  FRLData->FSortColumnSec = SortColumn2;
  FRLData->FSortOrder = Ascending;
  if (n < 2) return;
  // The keys of each row once, row by row; then the comb sort's passes over
  // their ranks, those of disabled rows above all others.
  TSortKeys k1, k2;
  k1.Reserve(static_cast<size_t>(n), 16 * static_cast<size_t>(n));
  if (SortColumn2 >= 1) k2.Reserve(static_cast<size_t>(n), 16 * static_cast<size_t>(n));
  std::vector<uint8_t> disabled(static_cast<size_t>(n));
  std::string in, out;
  auto key = [&](TSortKeys& K, int32_t c, int32_t r) {
    if (!OnBeforeSortExchange) return K.Add(s.ElemView(c, r));
    in = s.ElemView(c, r);
    // The result starts as a copy of the text, so a handler that leaves it alone sorts by the text
    // itself.
    out = in;
    OnBeforeSortExchange(this, in, out);
    K.Add(out);
  };
  for (int32_t r = 1; r <= n; ++r) {
    disabled[static_cast<size_t>(r - 1)] = (s.RowAttrib(r) & rlRowDisabled) != 0;
    key(k1, SortColumn1, r);
    if (SortColumn2 >= 1) key(k2, SortColumn2, r);
  }
  // A handler may have resized the table while the keys were read. Keys and flags then no longer
  // belong to the rows, and the order is left as it is.
  if (NrOfRows() != n) return;
  s.SortByKeys(k1, SortColumn2 >= 1 ? &k2 : nullptr, Ascending, &disabled);
  s.Changed();
  RepaintView();
}

int32_t TReportListView::FilterAndSort(const std::string& FilterExp, std::span<const int32_t> FilterColumns,
                                       bool IgnoreCase, TFilterMode FilterMode, int32_t SortColumn, bool Ascending) {
  // Column numbers outside 0..NrOfColumns() are dropped. All columns are searched only if the
  // given list itself is empty; a list with nothing but dropped numbers leaves no column to
  // search.
  std::vector<int32_t> cols;
  for (const int32_t c : FilterColumns)
    if (c >= 0 && c <= NrOfColumns()) cols.push_back(c);
  if (FilterColumns.empty())
    for (int32_t c = 1; c <= NrOfColumns(); ++c) cols.push_back(c);
  auto fold = [&](std::string t) { return IgnoreCase ? LowerCase(t) : t; };
  const std::string exp = fold(FilterExp);
  std::vector<std::pair<std::string, bool>> words;  // text, must occur
  if (FilterMode == fmBoolean) {
    // Splits the expression at blanks, where empty pieces from repeated blanks are skipped. From
    // "red  -blue -" come "red", which must occur, "blue", which must not, and "-", which must
    // occur, because a minus sign with nothing after it is an ordinary word.
    for (size_t i = 0; i < exp.size();) {
      const size_t j = std::min(exp.find(' ', i), exp.size());
      if (j > i) {
        const bool neg = exp[i] == '-' && j > i + 1;
        words.emplace_back(exp.substr(neg ? i + 1 : i, j - i - (neg ? 1 : 0)), !neg);
      }
      i = j + 1;
    }
  }
  TGrep grep(nullptr);
  bool grepOk = false;
  if (FilterMode == fmGrep) {
    grep.SetStopOnError(false);
    grep.SetIgnoreCase(IgnoreCase);
    // The expression goes in unfolded, since the matcher handles case itself and folding could
    // alter the pattern. If it is faulty or yields no tokens, grepOk stays false and no row
    // matches by it.
    grep.SetRegExp(FilterExp);
    grepOk = grep.LastError() == 0 && grep.NrOfRegExpTokens() > 0;
  }
  int32_t found = 0;
  THoldPaint hold(*this);
  // The filter handler below may destroy the list, so the loop must not touch a member after the
  // call before it has asked this token.
  TAliveToken alive(this);
  for (int32_t r = 1; r <= NrOfRows(); ++r) {
    bool match = false;
    if (FilterMode == fmBoolean) {
      // A row matches if each required word occurs in at least one searched column and no excluded
      // word occurs in any. The words may be spread over columns: "red -blue" takes a row with
      // "red" in column 1, but not if "blue" stands in column 2. Without words no row matches.
      match = !words.empty();
      for (const auto& [w, must] : words) {
        bool occurs = false;
        for (const int32_t c : cols) occurs = occurs || fold(FRLData->GetElem(c, r)).find(w) != std::string::npos;
        if (occurs != must) match = false;
      }
    } else {
      for (const int32_t c : cols) {
        if (match) break;
        const std::string t = FRLData->GetElem(c, r);
        if (FilterMode == fmGrep) {
          int32_t pos = 0;
          match = grepOk && grep.MatchString(t, pos);
        } else {
          // An empty expression matches no row, so without a handler it disables the whole table.
          match = !exp.empty() && fold(t).find(exp) != std::string::npos;
        }
      }
    }
    if (OnBeforeFilter) {
      // With these starting values a handler that changes nothing leaves the match as found.
      // Otherwise its own verdict stands on the left of the operation: own false with loORNot
      // turns a row that did not match into a match.
      bool own = true;
      TLogicOp op = loAND;
      OnBeforeFilter(this, r, own, op);
      if (!alive) return found;
      switch (op) {
        case loAND: match = own && match; break;
        case loOR: match = own || match; break;
        case loXOR: match = own != match; break;
        case loANDNot: match = own && !match; break;
        case loORNot: match = own || !match; break;
        case loXORNot: match = own == match; break;
      }
    }
    // Rows that fail are disabled and stay in the table; the sort below moves them behind the
    // enabled ones. A later filter can therefore enable them again.
    SetRowBit(r, rlRowDisabled, !match);
    found += match;
  }
  SortEnabledState(SortColumn, -1, Ascending);
  return found;
}

// ---- columns ----------------------------------------------------------------------------

TAlignment TReportListView::ColumnAlignment(int32_t ColNr) const {
  return ColNr >= 1 && ColNr <= NrOfColumns() ? FColAlignment[static_cast<size_t>(ColNr - 1)] : taLeftJustify;
}

void TReportListView::SetColumnAlignment(int32_t ColNr, TAlignment Value) {
  if (ColNr < 1 || ColNr > NrOfColumns() || FColAlignment[static_cast<size_t>(ColNr - 1)] == Value) return;
  FColAlignment[static_cast<size_t>(ColNr - 1)] = Value;
  Changed();
  RepaintView();
}

bool TReportListView::ColumnEditable(int32_t ColNr) const {
  return ColNr >= 1 && ColNr <= NrOfColumns() && FColumnEditable[static_cast<size_t>(ColNr - 1)];
}

void TReportListView::SetColumnEditable(int32_t ColNr, bool Value) {
  if (ColNr >= 1 && ColNr <= NrOfColumns()) FColumnEditable[static_cast<size_t>(ColNr - 1)] = Value;
}

bool TReportListView::ColumnIsPwd(int32_t ColNr) const {
  return ColNr >= 1 && ColNr <= NrOfColumns() && FColumnIsPwd[static_cast<size_t>(ColNr - 1)];
}

void TReportListView::SetColumnIsPwd(int32_t ColNr, bool Value) {
  if (ColNr < 1 || ColNr > NrOfColumns() || FColumnIsPwd[static_cast<size_t>(ColNr - 1)] == Value) return;
  FColumnIsPwd[static_cast<size_t>(ColNr - 1)] = Value;
  Changed();
  RepaintView();
}

TRLData::TMask TReportListView::PasswordMask() const {
  // One entry per data column, where true means that its texts are to be hidden in copies and
  // exports. With FExportPasswords set all entries stay false. The mask is built anew for each
  // export, so changed settings count from the next one on.
  TRLData::TMask m(static_cast<size_t>(NrOfColumns()), false);
  if (!FExportPasswords)
    for (int32_t c = 1; c <= NrOfColumns(); ++c) m[static_cast<size_t>(c - 1)] = ColumnIsPwd(c);
  return m;
}

int32_t TReportListView::ColumnOrder(int32_t ColNr) const {
  return ColNr >= 1 && ColNr <= NrOfColumns() ? FColOrder[static_cast<size_t>(ColNr - 1)] + 1 : 0;
}

bool TReportListView::SetColumnOrder(std::span<const int32_t> ColList) {
  if (static_cast<int32_t>(ColList.size()) != NrOfColumns() || NrOfColumns() < 1) return false;
  // A number outside 1..NrOfColumns() leaves its position as it was while the others are still
  // taken, and the result is then false. A list of the wrong length is refused above before
  // anything changes.
  bool ok = true;
  for (size_t i = 0; i < ColList.size(); ++i) {
    if (ColList[i] < 1 || ColList[i] > NrOfColumns()) {
      ok = false;
      continue;
    }
    FColOrder[i] = ColList[i] - 1;
  }
  return ok;
}

int32_t TReportListView::ColWidths(int32_t Index) const {
  return Index < 1 ? 0 : TCustomGrid::ColWidths(GridColOf(Index));
}

void TReportListView::SetColWidths(int32_t Index, int32_t Value) {
  if (Index >= 1 && Index <= NrOfColumns()) TCustomGrid::SetColWidths(GridColOf(Index), Value);
  ChangedSetup();
}

int32_t TReportListView::DetermineMaxColWidth(int32_t ColNr, bool IncludeHeader) {
  if (ColNr < 1 || ColNr > NrOfColumns()) return 10;
  TCanvas& cv = Canvas();
  // Texts are measured with the canvas, whose font can differ from the list's after painting, so
  // it is set first.
  cv.Font().Assign(&Font());
  const int32_t italic = Font().Style().Contains(fsItalic) ? 2 : 0;
  const int32_t box = ColumnCheckMode(ColNr) == cmBox ? 16 : 0;
  int32_t w = 0;
  for (int32_t r = 1; r <= NrOfRows(); ++r)
    w = std::max(w, cv.TextWidth(FRLData->Stored(ColNr, r)) + box + italic);
  if (IncludeHeader) {
    const std::string name = Header(ColNr);
    int32_t hw = 0;
    // A header may have several lines, and the widest one counts. "Net\nprice" is measured as
    // "Net" from 0 to 3 and "price" from 4 to 9. The comparison with <= lets an empty name run
    // once, with width 0.
    for (size_t i = 0; i <= name.size();) {
      const size_t j = std::min(name.find('\n', i), name.size());
      hw = std::max(hw, cv.TextWidth(std::string_view(name).substr(i, j - i)));
      i = j + 1;
    }
    w = std::max(w, hw + (ColNr == LastSortColumn() ? 13 : 0) + italic);
  }
  return w + 10;
}

void TReportListView::AutoColWidth(int32_t ColNr, bool IncludeHeader, int32_t Addon) {
  if (ColNr < 1 || ColNr > NrOfColumns()) return;
  SetColWidths(ColNr, std::max(DetermineMaxColWidth(ColNr, IncludeHeader) + Addon, 4));
}

void TReportListView::AutoColWidth(int32_t ColNr, bool IncludeHeader, int32_t Addon, int32_t MaxWidth) {
  if (ColNr < 1 || ColNr > NrOfColumns()) return;
  // The upper limit is applied last and wins over the minimum of 4, so a MaxWidth of 2 gives a
  // column of width 2.
  SetColWidths(ColNr, std::min(MaxWidth, std::max(DetermineMaxColWidth(ColNr, IncludeHeader) + Addon, 4)));
}

void TReportListView::ExpandColWidth(int32_t ColIx, int32_t RightMargin) {
  if (ColIx >= 1 && ColIx <= NrOfColumns()) {
    // The lines after the columns take their room as well.
    const int32_t line = GridLineWidth();
    // The column gets what the others leave. With an area of 500, no margin, lines of 1 and two
    // other columns of 100 and 150 this is 499 - 101 - 151 = 247. The sum is kept in 64 bits
    // because many wide columns could exceed 32, and the clamp then gives at least 16 even if
    // nothing is left.
    int64_t w = int64_t{CellArea().Width()} - RightMargin - line;
    for (int32_t c = 1; c <= NrOfColumns(); ++c)
      if (c != ColIx) w -= int64_t{ColWidths(c)} + line;
    TCustomGrid::SetColWidths(GridColOf(ColIx), static_cast<int32_t>(std::clamp<int64_t>(w, 16, MaxGridSize)));
  }
  ChangedSetup();
}

void TReportListView::FitAllColWidths(int32_t ExpandColumn, bool IncludeHeader, int32_t Addon, int32_t MaxWidth,
                                      int32_t RightMargin) {
  THoldPaint hold(*this);
  for (int32_t c = 1; c <= NrOfColumns(); ++c)
    if (c != ExpandColumn) AutoColWidth(c, IncludeHeader, Addon, MaxWidth);
  // This has to come last, since the width of this column depends on the final widths of all
  // others.
  ExpandColWidth(ExpandColumn, RightMargin);
}

void TReportListView::SetDefaultColWidth(int32_t Value) {
  TCustomGrid::SetDefaultColWidth(Value);
  RepaintView();
  ChangedSetup();
}

void TReportListView::SetDefaultRowHeight(int32_t Value) {
  TCustomGrid::SetDefaultRowHeight(Value);
  // The header rows have heights of their own, which are put back after the grid has taken the new
  // default.
  SetHeaderHeights();
  RepaintView();
  ChangedSetup();
}

void TReportListView::SetFixedFirstColumn(bool Value) {
  FFixedColOne = Value;
  SetFixedCols(Value && ColCount() > 1 ? 1 : 0);
  Changed();
  RepaintView();
}

// ---- headers ----------------------------------------------------------------------------

void TReportListView::SetCommonHeaderVisible(bool Value) {
  if (Value == FComHdVis) return;
  FComHdVis = Value;
  // Showing or hiding a header changes the number of fixed rows and shifts every data row, so the
  // whole geometry is set again and not only the heights.
  ApplyGeometry();
  Changed();
  RepaintView();
}

void TReportListView::SetColumnHeadersVisible(bool Value) {
  if (Value == FColHdVis) return;
  FColHdVis = Value;
  ApplyGeometry();
  Changed();
  RepaintView();
}

void TReportListView::SetCommonHeaderHeight(int32_t Value) {
  FComHdHgt = std::clamp(Value, 8, 127);
  SetHeaderHeights();
  Changed();
  RepaintView();
}

void TReportListView::SetColumnHeadersHeight(int32_t Value) {
  FColHdHgt = std::clamp(Value, 8, 127);
  SetHeaderHeights();
  Changed();
  RepaintView();
}

void TReportListView::SetCommonHeaderAlignment(TAlignment Value) {
  if (Value == FHeaderAlignment) return;
  FHeaderAlignment = Value;
  Changed();
  RepaintView();
}

// ---- look -------------------------------------------------------------------------------

void TReportListView::SetColorColumnHd(TColor Value) {
  FColHdColor = Value;
  SetFixedColor(Value);
  RepaintView();
  ChangedSetup();
}

void TReportListView::SetColorEmptyMsg(TColor Value) {
  if (Value == FColorEmptyMsg) return;
  FColorEmptyMsg = Value;
  RepaintView();
  ChangedSetup();
}

void TReportListView::SetEmptyMessage(const std::string& Value) {
  if (Value == FEmptyMsg) return;
  FEmptyMsg = Value;
  RepaintView();
  ChangedSetup();
}

void TReportListView::SetHighLightBold(bool Value) {
  FHiLgtBold = Value;
  RepaintView();
  ChangedSetup();
}

void TReportListView::SetHighLightRow(int32_t Value) {
  FHiLgtRow = Value;
  RepaintView();
  ChangedSetup();
}

void TReportListView::SetHighLightColumn(int32_t Value) {
  FHiLgtColumn = Value;
  RepaintView();
  ChangedSetup();
}

void TReportListView::SetRowColPattern(int32_t Value) {
  FRowColPattern = Value;
  RepaintView();
  ChangedSetup();
}

void TReportListView::SetInterRowIndicatorColor(TColor Value) { SetColorField(FInterRowColor, Value); }

void TReportListView::SetInterRowIndicatorWidth(int32_t Value) {
  FInterRowWidth = Value;
  RepaintView();
  ChangedSetup();
}

void TReportListView::SetInterRowIndicatorPos(int32_t Value) {
  if (Value == FInterRowIndi) return;
  FInterRowIndi = Value;
  RepaintView();
}

void TReportListView::SetCheckMarksReadOnly(bool Value) {
  if (Value == FROCheckMarks) return;
  FROCheckMarks = Value;
  RepaintView();
}

void TReportListView::SetShowEmptyCheckBoxes(bool Value) {
  if (Value == FShowEmptyCBx) return;
  FShowEmptyCBx = Value;
  RepaintView();
}

// ---- navigation -------------------------------------------------------------------------

void TReportListView::SetLeftCol(int32_t n) {
  // The argument counts positions from 1 and the grid from 0. With one fixed column and 5 columns,
  // 1 becomes 2 and 9 becomes 5. The lower limit is applied last, so it also holds when there are
  // fewer columns than it asks for.
  n = std::max(std::min(n, NrOfColumns()), FixedCols() + 1);
  TCustomGrid::SetLeftCol(n - 1);
}

void TReportListView::SetTopRow(int32_t n) {
  const int32_t heads = CountHeadRows();
  // Data row 1 lies directly below the headers: with 2 header rows and 20 data rows, 1 gives grid
  // row 2, and 50 gives 51, which is cut to 21. The sum is made in 64 bits so that a very large n
  // cannot overflow. The inner maximum keeps the upper bound from falling below the lower one in
  // an empty table, which std::clamp does not allow.
  const int64_t g = int64_t{n} + heads - 1;
  TCustomGrid::SetTopRow(
      static_cast<int32_t>(std::clamp<int64_t>(g, heads, std::max<int64_t>(heads, int64_t{heads} + NrOfRows() - 1))));
}

TGridCoord TReportListView::MouseCell(int32_t X, int32_t Y) const {
  // Columns come back as positions counted from 1, not as data columns, and 0 means left of or
  // outside the cells. Rows come back as -2 for the common header, -1 for the column headers and
  // otherwise as the data row.
  const TGridCoord c = MouseCoord(X, Y);
  TGridCoord r;
  r.X = c.X >= 0 ? c.X + 1 : 0;
  if (c.Y >= 0) {
    const int32_t h = HeaderRowOf(c.Y);
    r.Y = h == 1 ? -2 : h == 2 ? -1 : DataRowOf(c.Y);
  }
  return r;
}

// ---- mouse and keys ---------------------------------------------------------------------

void TReportListView::HeaderClick(int32_t GridCol) {
  const TCursor saved = Screen().Cursor();
  Screen().SetCursor(crHourGlass);
  const TGridRect sel = Selection();
  const int32_t selRow = DataRowOf(sel.Top);
  // The physical row behind the selected one is remembered, because its logical number changes
  // with the sort. If physical row 7 stood at logical row 2 and is found at 5 afterwards, the
  // selection moves to 5, which is grid row 6 below 2 header rows.
  const int32_t stored = Strings()->SortOrder(selRow);
  // One direction flag serves all columns, so each header click reverses the direction of the
  // click before, also on another column.
  FRLData->FSortToggle = !FRLData->FSortToggle;
  TAliveToken alive(this);
  Sort(DataCol(GridCol), SecondarySortColumn(), FRLData->FSortToggle);
  if (!alive) return;
  for (int32_t r = 1; r <= NrOfRows() && stored > 0; ++r)
    if (Strings()->SortOrder(r) == stored) {
      const int32_t g = r + TCustomGrid::FixedRows() - 1;
      SetSelection({sel.Left, g, sel.Right, g});
      break;
    }
  Screen().SetCursor(saved);
}

void TReportListView::ToggleCheck(int32_t Col, int32_t Row) {
  TAliveToken alive(this);
  bool state = !FRLData->GetElemChecked(Col, Row);
  if (OnBeforeCheckedChange) {
    OnBeforeCheckedChange(this, state, Col, Row);
    if (!alive) return;
  }
  if (ColumnCheckMode(Col) == cmRadio) {
    // A radio column holds one mark, so all are cleared before this one is set. A click on the
    // marked row leaves it marked.
    FRLData->SetAllCheckmarksOfColIntern(Col, false, false);
    FRLData->SetMark(Col, Row, true);
  } else {
    FRLData->SetMark(Col, Row, state);
  }
  bool previous = !state;
  if (OnCheckedChange) OnCheckedChange(this, previous, Col, Row);
}

void TReportListView::SelectAfterClick(TShiftState Shift) {
  // The grid's current row is what counts here, so the inherited MouseDown must already have moved
  // it to the clicked cell.
  const int32_t cur = DataRowOf(TCustomGrid::Row());
  switch (FRowSelectMode) {
    case 1:
      for (int32_t r = 1; r <= NrOfRows(); ++r) SetRowBit(r, rlRowSelected, r == cur);
      ChangedSelection();
      break;
    case 2:
      if (Shift.Contains(ssShift)) {
        // The rows from the anchor to the clicked one take the anchor's state, and the anchor
        // stays. With row 3 selected as anchor, a click on 7 selects 3 to 7; with row 3 not
        // selected it deselects them. The loop is limited to existing rows because the anchor may
        // lie outside a table that has shrunk since.
        const bool bit = RowSelected(FSelectAnchor);
        const int32_t lo = std::min(FSelectAnchor, cur), hi = std::max(FSelectAnchor, cur);
        for (int32_t r = std::max(lo, 1); r <= std::min(hi, NrOfRows()); ++r) SetRowBit(r, rlRowSelected, bit);
      } else {
        FSelectAnchor = cur;
        // With Ctrl, or always if FCtrlForMultiSel is off, a click switches just this row.
        // Otherwise it makes it the only selected one.
        if (Shift.Contains(ssCtrl) || !FCtrlForMultiSel) {
          if (cur >= 1 && cur <= NrOfRows()) SetRowBit(cur, rlRowSelected, !RowSelected(cur));
        } else {
          for (int32_t r = 1; r <= NrOfRows(); ++r) SetRowBit(r, rlRowSelected, r == cur);
        }
      }
      ChangedSelection();
      break;
    default:
      break;
  }
}

void TReportListView::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  // A press that no move came before (posted input) is where the mouse is.
  FLastMousePosX = X;
  FLastMousePosY = Y;
  // DblClick sets the flag when the list has a double-click handler. The press that belongs to
  // that double click is dropped here, so it does not toggle, sort or select again. The flag is
  // cleared by any press, so it cannot swallow a later one.
  if (std::exchange(FDblClickTaken, false) && Shift.Contains(ssDouble)) return;
  TAliveToken alive(this);
  const TGridCoord cell = MouseCoord(X, Y);
  if (Button == mbLeft && cell.X >= 0 && cell.Y >= 0) {
    const int32_t head = HeaderRowOf(cell.Y);
    if (head == 2) {
      const TRect r = CellRect(cell.X, cell.Y);
      // Near the left and right edge of a header cell a press is meant for resizing the column, so
      // only one further inside sorts.
      if (FSortEnabled && X - r.Left > GridSizingZone && r.Right - X > GridSizingZone) {
        HeaderClick(cell.X);
        if (!alive) return;
      }
    } else if (head == 0 && cell.Y >= TCustomGrid::FixedRows()) {
      THoldPaint hold(*this);
      const int32_t col = DataCol(cell.X), row = DataRowOf(cell.Y);
      const bool inList = row >= 1 && row <= NrOfRows();
      const bool disabled = inList && !RowEnabled(row);
      // Editing is a setting of the whole grid, so it is switched for the clicked cell before the
      // inherited MouseDown can open the editor.
      TGridOptions opts = Options();
      if (ColumnEditable(col) && !disabled) opts.Include(goEditing);
      else opts.Exclude(goEditing);
      SetOptions(opts);
      const TRect r = CellRect(cell.X, cell.Y);
      // The mark reacts only in the first 18 pixels of the cell, and only if the row is enabled
      // and marks may be changed. A cell with a stored text of at most one character has no box to
      // click unless empty ones are shown.
      if (inList && FRLData->IsCheckCol(col) && X - r.Left < 18 && !FROCheckMarks && !disabled &&
          (FRLData->Stored(col, row).size() > 1 || FShowEmptyCBx)) {
        ToggleCheck(col, row);
        if (!alive) return;
      }
      TCustomDrawGrid::MouseDown(Button, Shift, X, Y);
      if (!alive) return;
      // Runs after the inherited handler, which moves the current row that this reads.
      SelectAfterClick(Shift);
      return;
    }
  }
  TCustomDrawGrid::MouseDown(Button, Shift, X, Y);
}

void TReportListView::MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  TAliveToken alive(this);
  TCustomDrawGrid::MouseUp(Button, Shift, X, Y);
  if (!alive || FRowSelectMode != 2) return;
  const TRect area = CellArea();
  const bool inside = X >= area.Left && X < area.Right && Y >= area.Top && Y < area.Bottom;
  // In mode 2 a release on the empty area beside the columns deselects all rows, with any button;
  // below the last row only the left button does so.
  if (inside && (X >= area.Left + GridWidth() || (Button == mbLeft && Y >= area.Top + GridHeight()))) {
    for (int32_t r = 1; r <= NrOfRows(); ++r) SetRowBit(r, rlRowSelected, false);
    ChangedSelection();
  }
}

void TReportListView::MouseMove(TShiftState Shift, int32_t X, int32_t Y) {
  FLastMousePosX = X;
  FLastMousePosY = Y;
  TCustomDrawGrid::MouseMove(Shift, X, Y);
}

void TReportListView::DblClick() {
  FDblClickTaken = false;
  // A double click brings no position of its own, so the last one noted by MouseDown or MouseMove
  // is used.
  const int32_t x = FLastMousePosX, y = FLastMousePosY;
  const TGridCoord cell = MouseCoord(x, y);
  if (FColHdVis && y < CellArea().Top + GridHeight() && cell.X >= 0 && HeaderRowOf(cell.Y) == 2) {
    const TRect r = CellRect(cell.X, cell.Y);
    // A border belongs to the column on its left: close to the right edge that is the clicked
    // column, close to the left edge the one before it. At the left edge of the first column this
    // gives -1 and nothing is resized.
    int32_t g = -1;
    if (r.Right - x <= GridSizingZone) g = cell.X;
    else if (x - r.Left <= GridSizingZone) g = cell.X - 1;
    // Columns of width 0 cannot be seen, so the border is taken to belong to the next visible
    // column to the left.
    if (g >= 0) {
      while (g > 0 && TCustomGrid::ColWidths(g) == 0) --g;
      AutoColWidth(DataCol(g), true, 0);
    }
    return;
  }
  FDblClickTaken = static_cast<bool>(OnDblClick);
  TCustomDrawGrid::DblClick();
}

void TReportListView::KeyDown(uint16_t& Key, TShiftState Shift) {
  TAliveToken alive(this);
  // The key is kept because the inherited handler may change or clear it. The codes from VK_PRIOR
  // to VK_DOWN are the paging keys, End, Home and the four arrows; after one of these the row
  // under the cursor is the only selected one, whatever the selection mode.
  const uint16_t key = Key;
  TCustomDrawGrid::KeyDown(Key, Shift);
  if (!alive || key < VK_PRIOR || key > VK_DOWN) return;
  {
    THoldPaint hold(*this);
    const int32_t cur = DataRowOf(TCustomGrid::Row());
    for (int32_t r = 1; r <= NrOfRows(); ++r) SetRowBit(r, rlRowSelected, r == cur);
  }
  RepaintView();
  CursorKeyAction(key);
  if (!alive) return;
  ChangedSelection();
}

void TReportListView::KeyPress(char& Key) {
  TAliveToken alive(this);
  const char key = Key;
  TCustomDrawGrid::KeyPress(Key);
  // Moves on after Enter, or when the inherited handler has used up the key by setting it to 0.
  // The step goes through KeyDown, so selection and events follow as for a real cursor key.
  if (!alive || !FAutoAdvance || (key != '\r' && Key != 0)) return;
  uint16_t down = VK_DOWN;
  KeyDown(down, {});
}

bool TReportListView::DoMouseWheelDown(TShiftState Shift, TPoint MousePos) {
  bool handled = false;
  if (OnMouseWheelDown) OnMouseWheelDown(this, Shift, MousePos, handled);
  return handled;
}

bool TReportListView::DoMouseWheelUp(TShiftState Shift, TPoint MousePos) {
  bool handled = false;
  if (OnMouseWheelUp) OnMouseWheelUp(this, Shift, MousePos, handled);
  return handled;
}

// ---- the in-place editor ----------------------------------------------------------------

bool TReportListView::SelectCell(int32_t ACol, int32_t ARow) {
  TGridOptions opts = Options();
  if (ARow != 0 && ColumnEditable(DataCol(ACol))) opts.Include(goEditing);
  else opts.Exclude(goEditing);
  SetOptions(opts);
  return TCustomDrawGrid::SelectCell(ACol, ARow);
}

std::string TReportListView::GetEditText(int32_t ACol, int32_t ARow) {
  const int32_t col = DataCol(ACol), row = DataRowOf(ARow);
  std::string v = FRLData->GetElem(col, row);
  // The password character is set for each cell, also back to 0, so that an editor used for a
  // password column does not go on hiding the texts of others.
  if (TInplaceEdit* e = InplaceEditor()) e->SetPasswordChar(ColumnIsPwd(col) ? '*' : 0);
  if (OnGetEditText) OnGetEditText(this, ACol, row, v);
  return v;
}

void TReportListView::SetEditText(int32_t ACol, int32_t ARow, const std::string& Value) {
  const int32_t col = DataCol(ACol), row = DataRowOf(ARow);
  // Storing the text can run the change handler, and that may destroy the list. The token is
  // therefore asked after each call that can lead to foreign code.
  TAliveToken alive(this);
  FRLData->SetElem(col, row, Value);
  if (!alive) return;
  TCustomDrawGrid::SetEditText(col, row, Value);
  if (!alive) return;
  if (OnSetEditText) OnSetEditText(this, ACol, row, Value);
}

// ---- texts and files --------------------------------------------------------------------

void TReportListView::CopyToClipBoard(int32_t LeftCol, int32_t TopRow, int32_t RightCol, int32_t BottomRow,
                                      bool AddHeader, bool UseTabs) const {
  const TRLData::TMask mask = PasswordMask();
  Clipboard().SetAsText(FRLData->ClipText(LeftCol, TopRow, RightCol, BottomRow, AddHeader, !UseTabs, "\t", &mask));
}

void TReportListView::CopyToClipBoard(int32_t LeftCol, int32_t TopRow, int32_t RightCol, int32_t BottomRow,
                                      bool AddHeader, const std::string& Separator) const {
  const TRLData::TMask mask = PasswordMask();
  Clipboard().SetAsText(FRLData->ClipText(LeftCol, TopRow, RightCol, BottomRow, AddHeader, false, Separator, &mask));
}

int32_t TReportListView::ImportCSV(const std::string& FName, TCSVDelimiters Delimiter, bool IncludeColHeaders) {
  HideEditor();
  const int32_t n = FRLData->ImportCSV(FName, Delimiter, IncludeColHeaders);
  // A negative result reports failure, and the columns and the layout are then left as they are.
  if (n >= 0) DataReplaced();
  return n;
}

int32_t TReportListView::ExportCSV(const std::string& FName, TCSVDelimiters Delimiter, bool IncludeColHeaders,
                                   bool IncludeCommonHeader, int32_t FirstCol, int32_t FirstRow, int32_t LastCol,
                                   int32_t LastRow) const {
  const TRLData::TMask mask = PasswordMask();
  return FRLData->ExportCSVMasked(FName, Delimiter, IncludeColHeaders, IncludeCommonHeader, FirstCol, FirstRow,
                                  LastCol, LastRow, &mask);
}

int32_t TReportListView::LoadLinesFromFile(int32_t Column, int32_t FirstRow, const std::string& FName) {
  HideEditor();
  const int32_t n = FRLData->LoadLinesFromFile(Column, FirstRow, FName);
  if (n >= 0) {
    // New lines can add rows, so the geometry is adapted, but alignments, flags and column order
    // are kept, unlike after an import through DataReplaced.
    ApplyGeometry();
    RepaintView();
    ChangedSetup();
  }
  return n;
}

// The common last step after the whole content was read anew: arrays first, as the column count
// may differ, then geometry, painting and the setup event. Alignments and flags of columns that
// still exist carry over to the new data, while the order becomes the natural one.
void TReportListView::DataReplaced() {
  ResetColumnArrays(true);
  ApplyGeometry();
  RepaintView();
  ChangedSetup();
}

bool TReportListView::ReadFromXMLString(const std::string& InString, const std::string& DataID) {
  HideEditor();
  // On failure the view is not refreshed and no setup change is reported.
  if (!FRLData->ReadFromXMLString(InString, DataID)) return false;
  DataReplaced();
  return true;
}

bool TReportListView::ReadFromXMLStream(TStream& InStream, const std::string& DataID) {
  HideEditor();
  if (!FRLData->ReadFromXMLStream(InStream, DataID)) return false;
  DataReplaced();
  return true;
}

bool TReportListView::ReadFromOpenXMLFile(TTextFile& InFile, const std::string& DataID) {
  HideEditor();
  if (!FRLData->ReadFromOpenXMLFile(InFile, DataID)) return false;
  DataReplaced();
  return true;
}

bool TReportListView::LoadFromXMLFile(const std::string& FName, const std::string& DataID) {
  HideEditor();
  if (!FRLData->LoadFromXMLFile(FName, DataID)) return false;
  DataReplaced();
  return true;
}

void TReportListView::WriteToOpenXMLFile(TTextFile& OutFile, bool CreateHeader, const std::string& DataID) const {
  const TRLData::TMask mask = PasswordMask();
  OutFile.Write(FRLData->XMLText(CreateHeader, DataID, &mask));
}

void TReportListView::WriteToXMLStream(TStream& OutStream, bool CreateHeader, const std::string& DataID) const {
  const TRLData::TMask mask = PasswordMask();
  const std::string s = FRLData->XMLText(CreateHeader, DataID, &mask);
  // Only the bytes of the text are written, without a length before or a terminator after them.
  OutStream.WriteBuffer(s.data(), static_cast<int64_t>(s.size()));
}

void TReportListView::SaveAsXMLFile(const std::string& FName, const std::string& DataID) const {
  TTextFile f(FName);
  f.Rewrite();
  WriteToOpenXMLFile(f, true, DataID);
  f.Close();
}

bool TReportListView::ExportHTMLTable(const std::string& FName, int32_t LoC, int32_t LoR, int32_t HiC, int32_t HiR,
                                      std::span<const int32_t> ColumnSelection, int32_t Border, int32_t CellSpacing,
                                      int32_t CellPadding, bool IncludeHeader, const std::string& HeadClass,
                                      const std::string& CellClass, const std::string& TableClass) {
  const TRLData::TMask mask = PasswordMask();
  return FRLData->ExportHTMLMasked(FName, LoC, LoR, HiC, HiR, ColumnSelection, Border, CellSpacing, CellPadding,
                                   IncludeHeader, HeadClass, CellClass, TableClass, &mask);
}

}  // namespace qel
