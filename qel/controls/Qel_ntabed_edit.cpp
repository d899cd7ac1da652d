// TNTabEd: the cells, names, attributes and marks, the structure operations,
// the in-place editor with its conversion of typed text, keys, wheel and
// mouse, and the comment and heading editors.
#include <algorithm>
#include <cmath>
#include <utility>

#include "qel/controls/Qel_ntabed.h"
#include "qel/controls/detail/NTabEd.h"
#include "qel/core/Qel_stringl.h"
#include "qel/platform/Forms.h"
#include "qel/platform/SysUtils.h"
#include "qel/platform/System.h"

namespace qel {

using namespace detail;

namespace {
constexpr TColor kTeal = 0x808000;
// Length limit for names, applied by SetColName and SetRowName, so names set by the program and
// names typed in the heading editor are cut alike.
constexpr size_t kNameLength = 50;
// Precision of a column added by InsertColumn. Clear writes the same 3 as a literal of its own, so
// change both together.
constexpr int8_t kStartPrecision = 3;

// Cells of such columns hold a category number, while the editor shows and accepts the label
// belonging to it.
bool Categorical(TMScaleType t) { return t == stNominal || t == stOrdinal; }

// A key that would type into a cell (the grid opens its editor with it).
bool TypingKey(char Key) {
  // Where char is signed, a byte such as 0xC3 would be negative and fail the comparison with 0x20.
  // As unsigned it is 195 and counts as typing.
  const auto u = static_cast<unsigned char>(Key);
  return u >= 0x20 && u != 0x7F;
}

// A flag set for a while, back as it was afterwards (also on an exception).
class TFlagHold {
 public:
  // FFlag must stay declared before FOld, as members are initialized in the order of their
  // declaration.
  TFlagHold(bool& Flag, bool Value) : FFlag(Flag), FOld(std::exchange(Flag, Value)) {}
  ~TFlagHold() { FFlag = FOld; }
  TFlagHold(const TFlagHold&) = delete;
  TFlagHold& operator=(const TFlagHold&) = delete;

 private:
  // A reference, so the flag has to outlive the holder.
  bool& FFlag;
  bool FOld;
};

// Holds SuppressPaint on and gives back the state it found (which repaints
// when that was off).
class THoldSuppressPaint {
 public:
  // FOld is read before the body turns suppression on. With nested holds the inner one finds true
  // and gives back true, so the repaint waits for the outermost.
  explicit THoldSuppressPaint(TNTabEd& Ed) : FEd(Ed), FAlive(&Ed), FOld(Ed.SuppressPaint()) { FEd.SetSuppressPaint(true); }
  ~THoldSuppressPaint() {
    // The control may be destroyed while the hold is still on the stack. The token then keeps the
    // destructor from touching it.
    if (FAlive) FEd.SetSuppressPaint(FOld);
  }
  THoldSuppressPaint(const THoldSuppressPaint&) = delete;
  THoldSuppressPaint& operator=(const THoldSuppressPaint&) = delete;

 private:
  TNTabEd& FEd;
  TAliveToken FAlive;
  bool FOld;
};
}  // namespace

// ---- cells, names, attributes, marks ----------------------------------------------------------

void TNTabEd::SetCellState(int32_t ACol, int32_t ARow, uint8_t Value) {
  // Value replaces the whole state byte. To change one flag, read the state first and combine the
  // bits, as SetElemMarkedA does.
  FData->SetCellState(ACol, ARow, Value);
  // The control can be gone once PaintNow returns, so the change event is raised only while the
  // token still holds.
  TAliveToken alive(this);
  PaintNow();
  if (alive) ChangedCellStates();
}

void TNTabEd::SetIsEmpty(int32_t ACol, int32_t ARow, bool Value) {
  // The token is taken before the table call here, so it also covers what that call sets off.
  TAliveToken alive(this);
  FData->SetIsEmpty(ACol, ARow, Value);
  if (alive) ChangedCellStates();
}

void TNTabEd::SetElemMarkedA(int32_t ACol, int32_t ARow, bool Value) {
  const uint8_t s = FData->CellState(ACol, ARow);
  // Just the A bit changes. A mark B, a lock or an invalid flag on the cell survives.
  FData->SetCellState(ACol, ARow, Value ? s | tsMarkA : s & ~tsMarkA);
  TAliveToken alive(this);
  PaintNow();
  if (alive) ChangedCellStates();
}

void TNTabEd::SetElemMarkedB(int32_t ACol, int32_t ARow, bool Value) {
  const uint8_t s = FData->CellState(ACol, ARow);
  // The B bit is independent of A, so a cell can carry both marks and is then counted by both
  // NrOfMarkedData methods.
  FData->SetCellState(ACol, ARow, Value ? s | tsMarkB : s & ~tsMarkB);
  TAliveToken alive(this);
  PaintNow();
  if (alive) ChangedCellStates();
}

void TNTabEd::SetColName(int32_t ColNr, std::string_view Value) {
  // Column numbers are those of the data, from 1, without FColOffset. One out of range is ignored
  // silently.
  if (ColNr < 1 || ColNr > NrOfColumns()) return;
  FData->SetColName(ColNr, Utf8Head(Value, kNameLength));
  TAliveToken alive(this);
  // The event comes before the paint, the other way round than for cell states, so what a handler
  // changes is already in the repaint.
  ChangedHeading();
  if (alive) PaintNow();
}

void TNTabEd::SetRowName(int32_t RowNr, std::string_view Value) {
  if (RowNr < 1 || RowNr > NrOfRows()) return;
  FData->SetRowName(RowNr, Utf8Head(Value, kNameLength));
  TAliveToken alive(this);
  ChangedHeading();
  if (alive) PaintNow();
}

void TNTabEd::SetColAttrib(int32_t ColNr, uint8_t Value) {
  if (ColNr < 1 || ColNr > NrOfColumns()) return;
  FData->SetColAttrib(ColNr, Value);
  TAliveToken alive(this);
  PaintNow();
  if (alive) ChangedAttrib();
}

void TNTabEd::SetRowAttrib(int32_t RowNr, uint8_t Value) {
  if (RowNr < 1 || RowNr > NrOfRows()) return;
  FData->SetRowAttrib(RowNr, Value);
  TAliveToken alive(this);
  PaintNow();
  if (alive) ChangedAttrib();
}

// ---- whole-table operations ----------------------------------------------------------------------

void TNTabEd::Fill(double Value) { FData->NumericData()->Fill(Value); }

int32_t TNTabEd::FillMarkedCells(double Value, uint8_t Statemask) {
  // The returned count is worked out before hold is destroyed, so suppression ends after the cells
  // have been filled.
  THoldSuppressPaint hold(*this);
  return FData->FillMarkedCells(Value, Statemask);
}

void TNTabEd::Clear() {
  THoldSuppressPaint hold(*this);
  FData->Clear();
  // The default names go back in as well: three columns become C-1, C-2 and C-3, and the rows
  // follow with R-.
  for (int32_t c = 1; c <= NrOfColumns(); ++c) FData->SetColName(c, "C-" + IntToStr(c));
  for (int32_t r = 1; r <= NrOfRows(); ++r) FData->SetRowName(r, "R-" + IntToStr(r));
  std::fill(FDecP.begin(), FDecP.end(), int8_t{3});
}

void TNTabEd::InvertCellStates(uint8_t StateMask) {
  FData->InvertCellStates(StateMask);
  TAliveToken alive(this);
  PaintNow();
  if (alive) ChangedCellStates();
}

void TNTabEd::ExchangeMarkings() {
  FData->ExchangeMarkings();
  TAliveToken alive(this);
  PaintNow();
  if (alive) ChangedCellStates();
}

void TNTabEd::UnMarkAllElems() { MarkCells(tsMarkA | tsMarkB, false, 3); }
void TNTabEd::MarkAllElemsA() { MarkCells(tsMarkA, true, 3); }
void TNTabEd::MarkAllElemsB() { MarkCells(tsMarkB, true, 3); }

int32_t TNTabEd::NrOfMarkedDataA() const {
  // Summed in 64 bits and capped at INT32_MAX: 50000 columns of 50000 marked rows make 2500000000,
  // which an int32_t cannot hold.
  int64_t n = 0;
  for (int32_t c = 1; c <= NrOfColumns(); ++c) n += FData->CountMarkedCellsInColumn(c, tsMarkA);
  return static_cast<int32_t>(std::min<int64_t>(n, INT32_MAX));
}

int32_t TNTabEd::NrOfMarkedDataB() const {
  int64_t n = 0;
  for (int32_t c = 1; c <= NrOfColumns(); ++c) n += FData->CountMarkedCellsInColumn(c, tsMarkB);
  return static_cast<int32_t>(std::min<int64_t>(n, INT32_MAX));
}

bool TNTabEd::IfRowMarked(int32_t row) const { return FData->IfRowHasCellState(row, tsMarkA | tsMarkB); }
bool TNTabEd::IfColumnMarked(int32_t col) const { return FData->IfColHasCellState(col, tsMarkA | tsMarkB); }

bool TNTabEd::IfAnyMarked() const {
  for (int32_t c = 1; c <= NrOfColumns(); ++c)
    if (IfColumnMarked(c)) return true;
  return false;
}

// The table appends a row (column) at the end of the grid as it grows, with
// the size of the last one: the grid's row moves to ix and takes the
// default size; one that goes first moves to the end, where the table's
// shrinking drops it.  Precisions go the same way.
void TNTabEd::InsertRow(int32_t ix) {
  // One past the last row is allowed and appends.
  if (ix < 1 || ix > NrOfRows() + 1) return;
  THoldSuppressPaint hold(*this);
  const int32_t before = NrOfRows();
  FData->InsertRow(ix);
  // Goes on only if the table really grew by one and the grid has followed, with rows 0 to
  // FRowOffset in front of the data. The 64-bit sum cannot overflow.
  if (NrOfRows() != before + 1 || RowCount() != int64_t{NrOfRows()} + FRowOffset + 1) return;
  const int32_t at = ix + FRowOffset;
  // With FRowOffset 1 and five rows growing to six, RowCount is 8. For ix 2 the new grid row 7
  // moves to 3, and the rows from there on shift down with their heights.
  MoveGridRow(RowCount() - 1, at);
  TCustomGrid::SetRowHeights(at, TCustomGrid::DefaultRowHeight());
}

void TNTabEd::RemoveRow(int32_t ix) {
  // The last remaining row is never removed.
  if (ix < 1 || ix > NrOfRows() || NrOfRows() < 2) return;
  THoldSuppressPaint hold(*this);
  // Closed before the rows move, so that the editor does not stay open over a row that shifts or
  // goes.
  HideEditor();
  const int32_t before = NrOfRows(), at = ix + FRowOffset, last = RowCount() - 1;
  // The grid's rows are moved only while their number matches the table's. Otherwise the index at
  // could belong to a different row.
  const bool sized = RowCount() == int64_t{before} + FRowOffset + 1;
  // This has to precede the removal, since the shrinking grid drops its last row, whichever that
  // is.
  if (sized) MoveGridRow(at, last);
  try {
    FData->RemoveRow(ix);
  } catch (...) {
    // The table threw without removing anything, so the grid row goes back to its place before the
    // exception travels on.
    if (sized && NrOfRows() == before) MoveGridRow(last, at);
    throw;
  }
  // The same way back for a table that declined the removal without throwing.
  if (sized && NrOfRows() == before) MoveGridRow(last, at);
}

void TNTabEd::InsertColumn(int32_t ix) {
  if (ix < 1 || ix > NrOfColumns() + 1) return;
  THoldSuppressPaint hold(*this);
  const int32_t before = NrOfColumns();
  FData->InsertColumn(ix);
  // FDecP must already have grown along with the table. If not, there is no appended entry to move
  // and the list stays as it is.
  if (NrOfColumns() != before + 1 || FDecP.size() != static_cast<size_t>(before) + 1) return;
  FDecP.pop_back();
  // The appended entry is dropped and the start precision put in at ix: {1, 2, 4, x} with ix 2
  // becomes {1, 3, 2, 4}.
  FDecP.insert(FDecP.begin() + (ix - 1), kStartPrecision);
  if (ColCount() != int64_t{NrOfColumns()} + FColOffset + 1) return;
  const int32_t at = ix + FColOffset;
  MoveGridColumn(ColCount() - 1, at);
  TCustomGrid::SetColWidths(at, TCustomGrid::DefaultColWidth());
}

void TNTabEd::RemoveColumn(int32_t ix) {
  if (ix < 1 || ix > NrOfColumns() || NrOfColumns() < 2) return;
  THoldSuppressPaint hold(*this);
  HideEditor();
  const int32_t before = NrOfColumns(), at = ix + FColOffset, last = ColCount() - 1;
  const bool sized = ColCount() == int64_t{before} + FColOffset + 1;
  // Copied before the table shrinks, because the shrinking takes the last precision and not the
  // one at ix.
  std::vector<int8_t> decp = FDecP;
  if (sized) MoveGridColumn(at, last);
  try {
    FData->RemoveColumn(ix);
  } catch (...) {
    if (sized && NrOfColumns() == before) MoveGridColumn(last, at);
    throw;
  }
  if (NrOfColumns() == before) {
    if (sized) MoveGridColumn(last, at);
    return;
  }
  // The list is rebuilt from the copy: {1, 2, 4} without column 2 gives {1, 4}, where cutting the
  // end would have left {1, 2}.
  if (decp.size() == static_cast<size_t>(before)) {
    decp.erase(decp.begin() + (ix - 1));
    FDecP = std::move(decp);
  }
}

void TNTabEd::MirrorColumns() {
  THoldSuppressPaint hold(*this);
  FData->MirrorColumns();
  std::reverse(FDecP.begin(), FDecP.end());
  // Widths are swapped in pairs from both ends inwards. Of five columns, 1 and 5 then 2 and 4
  // trade places, and 3 keeps its width.
  for (int32_t lo = 1, hi = NrOfColumns(); lo < hi; ++lo, --hi) SwapColWidths(lo, hi);
}

void TNTabEd::MirrorRows() {
  THoldSuppressPaint hold(*this);
  FData->MirrorRows();
  for (int32_t lo = 1, hi = NrOfRows(); lo < hi; ++lo, --hi) SwapRowHeights(lo, hi);
}

// The sorts move cells one exchange at a time: painting waits for the end.
#define QEL_NTABED_SORT(Call)        \
  {                                  \
    TInternalSuppress quiet(*this);  \
    Call;                            \
  }                                  \
  TAliveToken alive(this);           \
  ChangedData();                     \
  if (alive) PaintNow();

void TNTabEd::SortCols(int32_t SortRowIx, bool Ascending, int32_t LowCol, int32_t LowRow, int32_t HighCol,
                       int32_t HighRow, bool IncludeHeaders) {
  // Set ahead of the sort and left set afterwards, unlike in the header sorts, which put the old
  // value back.
  FSortIncludeHd = IncludeHeaders;
  // The macro's inner block closes before ChangedData, so the painting hold has ended when a
  // handler runs. The argument commas stand inside the call's own parentheses, so the macro still
  // sees one argument.
  QEL_NTABED_SORT(FData->SortCols(SortRowIx, Ascending, LowCol, LowRow, HighCol, HighRow, IncludeHeaders))
}

void TNTabEd::SortRows(int32_t SortColIx, bool Ascending, int32_t LowCol, int32_t LowRow, int32_t HighCol,
                       int32_t HighRow, bool IncludeHeaders) {
  FSortIncludeHd = IncludeHeaders;
  QEL_NTABED_SORT(FData->SortRows(SortColIx, Ascending, LowCol, LowRow, HighCol, HighRow, IncludeHeaders))
}

// The sorts by names and attributes move the headers, and the sizes and
// precisions with them; sorts the application starts on the matrix itself
// keep following the last SortCols or SortRows.
#define QEL_NTABED_HEADER_SORT(Call)             \
  {                                              \
    TInternalSuppress quiet(*this);              \
    TFlagHold withHeaders(FSortIncludeHd, true); \
    Call;                                        \
  }                                              \
  TAliveToken alive(this);                       \
  ChangedData();                                 \
  if (alive) PaintNow();

void TNTabEd::SortRowAttributes(bool Ascending, int32_t LowCol, int32_t LowRow, int32_t HighCol, int32_t HighRow) {
  // The header flag is true just for the sort itself. It has its former value again, even after an
  // exception, before ChangedData is raised.
  QEL_NTABED_HEADER_SORT(FData->SortRowAttributes(Ascending, LowCol, LowRow, HighCol, HighRow))
}

void TNTabEd::SortColAttributes(bool Ascending, int32_t LowCol, int32_t LowRow, int32_t HighCol, int32_t HighRow) {
  QEL_NTABED_HEADER_SORT(FData->SortColAttributes(Ascending, LowCol, LowRow, HighCol, HighRow))
}

void TNTabEd::SortColNames(bool Ascending, int32_t LowCol, int32_t LowRow, int32_t HighCol, int32_t HighRow) {
  QEL_NTABED_HEADER_SORT(FData->SortColNames(Ascending, LowCol, LowRow, HighCol, HighRow))
}

void TNTabEd::SortColNames(bool Ascending, bool IgnoreCase, int32_t LowCol, int32_t LowRow, int32_t HighCol,
                           int32_t HighRow) {
  QEL_NTABED_HEADER_SORT(FData->SortColNames(Ascending, IgnoreCase, LowCol, LowRow, HighCol, HighRow))
}

void TNTabEd::SortRowNames(bool Ascending, int32_t LowCol, int32_t LowRow, int32_t HighCol, int32_t HighRow) {
  QEL_NTABED_HEADER_SORT(FData->SortRowNames(Ascending, LowCol, LowRow, HighCol, HighRow))
}

void TNTabEd::SortRowNames(bool Ascending, bool IgnoreCase, int32_t LowCol, int32_t LowRow, int32_t HighCol,
                           int32_t HighRow) {
  QEL_NTABED_HEADER_SORT(FData->SortRowNames(Ascending, IgnoreCase, LowCol, LowRow, HighCol, HighRow))
}
#undef QEL_NTABED_HEADER_SORT
#undef QEL_NTABED_SORT

void TNTabEd::AssignAnotherDataMatrix(TDataTable* NewDTab) {
  // Null and the table already in use are ignored. The latter matters because FOwnedData is
  // released below and might be that very table.
  if (!NewDTab || NewDTab == FData) return;
  HideEditor();
  // Taken before the switch, since DataHasBeenResized needs the old number of columns.
  const int32_t oldCols = NrOfColumns();
  UnhookData();
  // FData is redirected before FOwnedData is released, so it never points at a destroyed table.
  // The new table is not put into FOwnedData, so its owner must keep it alive while it is in use
  // here.
  FData = NewDTab;
  FOwnedData.reset();
  FExtMatAssigned = true;
  HookData();
  // Called by hand, as a table that is merely swapped in reports no resize of its own.
  DataHasBeenResized(FData, oldCols, 0, FData->NrOfColumns(), FData->NrOfRows());
  TAliveToken alive(this);
  ChangedSetup();
  if (alive) PaintNow();
}

void TNTabEd::CopyContentsFrom(const TNTabEd* ExtTab) {
  if (!ExtTab || ExtTab == this) return;
  HideEditor();
  FData->CopyContentsFrom(*ExtTab->Data());
}

bool TNTabEd::CopyCellStatesFrom(const TNTabEd* ExtTab) {
  // False means that nothing was copied: no source, the control itself, or a refusal by the table.
  // No paint or event follows then.
  if (!ExtTab || ExtTab == this) return false;
  if (!FData->CopyCellStatesFrom(*ExtTab->Data())) return false;
  TAliveToken alive(this);
  PaintNow();
  if (alive) ChangedCellStates();
  return true;
}

// ---- editing state ----------------------------------------------------------------------------

TGridRect TNTabEd::DataSelection() const {
  // With three columns and FColOffset 1, grid columns 2 to 4 give 1 to 3. A selection in column 5
  // gives Left 4 and Right 3, and one in column 0 gives Left 1 and Right 0, both empty.
  const TGridRect s = Selection();
  const int32_t nc = NrOfColumns(), nr = NrOfRows();
  // A selection past the last column or row holds no data cell: Left > Right
  // (Top > Bottom) then.
  return TGridRect{std::clamp(s.Left - FColOffset, 1, nc + 1), std::clamp(s.Top - FRowOffset, 1, nr + 1),
                   std::clamp(s.Right - FColOffset, 0, nc), std::clamp(s.Bottom - FRowOffset, 0, nr)};
}

bool TNTabEd::CellLocked(TGridCoord Cell) const {
  // The test for a data cell comes first, so header cells count as unlocked and the table is not
  // asked about numbers outside its range.
  return IsDataCell(Cell) && (FData->CellState(Cell.X - FColOffset, Cell.Y - FRowOffset) & tsLocked) != 0;
}

bool TNTabEd::CurrentLocked() const {
  // The top left cell of the selection decides, even when a range is selected.
  const TGridRect s = Selection();
  return CellLocked(TGridCoord{s.Left, s.Top});
}

void TNTabEd::SetEditing(bool On) {
  TGridOptions o = Options();
  if (On)
    o.Include(goEditing);
  else
    o.Exclude(goEditing);
  SetOptions(o);
}

void TNTabEd::SetDataReadOnly(bool Value) {
  // An unchanged value ends here, so setting it again neither closes the editor nor touches the
  // grid options.
  if (!SetField(FReadOnly, Value)) return;
  if (Value) {
    HideEditor();
    SetEditing(false);
  } else {
    // Turned on without regard to a lock on the current cell. KeyPress and the mouse handlers turn
    // it off again for locked cells.
    SetEditing(true);
  }
}

// ---- the in-place editor ----------------------------------------------------------------------

TInplaceEdit* TNTabEd::CreateEditor() {
  auto* ed = new TInplaceEditList(this);
  ed->SetDropDownRows(FDropdownCount);
  ed->OnGetPickListItems = [this](int32_t ACol, int32_t ARow, TStringList& Items) {
    ColumnsGetPickListItems(ACol, ARow, Items);
  };
  return ed;
}

TEditStyle TNTabEd::GetEditStyle(int32_t ACol, int32_t ARow) {
  if (!IsDataCell(TGridCoord{ACol, ARow})) return esSimple;
  return Categorical(FData->MScaleType(ACol - FColOffset)) ? esPickList : esSimple;
}

void TNTabEd::ColumnsGetPickListItems(int32_t ACol, int32_t, TStringList& Items) {
  // Rebuilt on each request, so the list shows the labels as they are now.
  FColPickList.Clear();
  const int32_t c = ACol - FColOffset;
  // Numbers without a label are skipped: labels for 1 and 3 give two entries. A list position is
  // therefore no category number, and SetEditText looks the label up by its text.
  for (int32_t n = 1; n <= MaxNominalIDs; ++n) {
    const std::string id = FData->NominalID(c, n);
    if (!id.empty()) FColPickList.Add(id);
  }
  Items.Assign(&FColPickList);
}

std::string TNTabEd::GetEditText(int32_t ACol, int32_t ARow) {
  std::string text;
  if (IsDataCell(TGridCoord{ACol, ARow})) {
    const int32_t c = ACol - FColOffset, r = ARow - FRowOffset;
    const double v = FData->Elem(c, r);
    // Keeps the full value and state for Escape. The text below is rounded to the column's
    // precision and could not bring the value back.
    FEditStart = {c, r, FData->NumericData()->Elem(c, r), FData->CellState(c, r)};
    if (Categorical(FData->MScaleType(c))) {
      // A category without a label is shown as its number, so a cell holding 7 with no label for
      // it reads "7".
      const int64_t n = Round(v);
      if (n >= 1 && n <= MaxNominalIDs) text = FData->NominalID(c, static_cast<int32_t>(n));
      if (text.empty()) text = IntToStr(n);
    } else {
      text = FormatData(v, FNumWidth, Precision(c));
    }
  }
  // The handler comes last and may replace the text, also for cells outside the data.
  if (OnGetEditText) OnGetEditText(this, ACol, ARow, text);
  return text;
}

void TNTabEd::SetEditText(int32_t ACol, int32_t ARow, const std::string& Value) {
  if (IsDataCell(TGridCoord{ACol, ARow})) {
    const int32_t c = ACol - FColOffset, r = ARow - FRowOffset;
    // The state as it was before this edit. The branches below set or clear tsInvalid on it and
    // leave the other flags alone.
    const uint8_t s = FData->CellState(c, r);
    bool ok = false;
    double x = 0;
    if (std::exchange(FRestoreOnEscape, false)) {
      // Escape: the text put back would read as the value rounded to the
      // column's precision.
      TAliveToken alive(this);
      // Value is ignored for the cell here, and ok stays false, so nothing is written after the
      // restore.
      RestoreEditStart();
      if (!alive) return;
    } else if (Categorical(FData->MScaleType(c))) {
      const int32_t n = FData->OrdinalOfNominalID(c, Value, true);
      int32_t i = 0;
      if (n > 0) {
        // A label: the cell is a plain category again, marks and all.
        if (!WriteCell(c, r, 0, n)) return;
        // The label has been written already; ok must stay false, or the common write below would
        // store x, which is 0.
        ok = false;
      } else if (IsValidDecInt(Value) && TryStrToInt(Value, i)) {
        // Text that is no label but a whole number is stored as the category number itself.
        ok = true;
        x = i;
      } else {
        // Unreadable text leaves the old value in place and just flags the cell.
        FData->SetCellState(c, r, s | tsInvalid);
      }
    } else {
      std::string t = Value;
      // A comma is taken as the decimal sign: "1,5" reads as 1.5 and "1,234" as 1.234. "1,234.5"
      // turns into "1.234.5", which is no number, and flags the cell.
      std::replace(t.begin(), t.end(), ',', '.');
      if (TryStrToFloat(StripLTBlanks(t), x, '.'))
        ok = true;
      else
        FData->SetCellState(c, r, s | tsInvalid);
    }
    // The state first, so that the repaint of the value's change shows both.
    if (ok && !WriteCell(c, r, s & ~tsInvalid, x)) return;
    Invalidate();
  }
  // The grid and the handler get the text as typed, even if it could not be converted.
  TCustomGrid::SetEditText(ACol, ARow, Value);
  if (OnSetEditText) OnSetEditText(this, ACol, ARow, Value);
}

// ---- keys and wheel --------------------------------------------------------------------------------

uint32_t TNTabEd::WMGetDlgCode() { return TCustomGrid::WMGetDlgCode() | DLGC_WANTTAB; }

void TNTabEd::RestoreEditStart() {
  const int32_t c = Col() - FColOffset, r = Row() - FRowOffset;
  // Restores only while the current cell is the one GetEditText recorded. After a move the record
  // belongs to another cell.
  if (FEditStart.Col != c || FEditStart.Row != r) return;
  if (FData->CellState(c, r) != FEditStart.State) FData->SetCellState(c, r, FEditStart.State);
  // A State of -1 leaves the state set above alone. Skipping an equal value avoids reporting a
  // change that did not happen.
  if (FData->NumericData()->Elem(c, r) != FEditStart.Value) WriteCell(c, r, -1, FEditStart.Value);
}

bool TNTabEd::WriteCell(int32_t ACol, int32_t ARow, int32_t State, double Value) {
  {
    // The table's change notice is detached while state and value go in, so the two writes lead to
    // the one DataHasChanged below.
    TDetachChange detach(*this);
    if (State >= 0) FData->SetCellState(ACol, ARow, static_cast<uint8_t>(State));
    FData->SetElem(ACol, ARow, Value);
  }
  TAliveToken alive(this);
  DataHasChanged(FData);
  // False tells the caller that the control was destroyed by a handler. It must then return
  // without touching a member.
  return static_cast<bool>(alive);
}

void TNTabEd::KeyPress(char& Key) {
  TAliveToken alive(this);
  // Escape whose editor text had not changed: nothing was put back yet.
  if (std::exchange(FRestoreOnEscape, false) && Key == 27) {
    // The exchange in the condition clears the flag for whatever key arrives, so an old Escape
    // cannot undo a later edit.
    RestoreEditStart();
    if (!alive) return;
  }
  if (CurrentLocked() || FReadOnly) {
    SetEditing(false);
    // Refused aloud: a user typing into a locked or read-only cell learns
    // why nothing shows.
    if (TypingKey(Key)) MessageBeep(MB_OK);
  } else {
    // Editing goes on before the inherited call, which opens the editor with this key. An earlier
    // locked cell may have left it off.
    SetEditing(true);
    TCustomGrid::KeyPress(Key);
    if (!alive) return;
  }
  // Key is passed by reference, so 0 here can mean that the inherited call has used it up. That
  // moves on just like Return, and a locked cell is left this way too.
  if (FAutoAdvance && (Key == '\r' || Key == 0)) {
    uint16_t k = FAutoAdvDir == orVert ? VK_DOWN : VK_RIGHT;
    // Goes through this class's KeyDown, so that the selection event and the cell cursor follow
    // the move.
    KeyDown(k, {});
    if (!alive) return;
  }
  if (Key == 27 && InplaceEditor()) {
    // Editing is turned off before the editor is hidden, so the grid does not bring it back at
    // once. The next key allowed to type turns it on again.
    SetEditing(false);
    HideEditor();
  }
}

void TNTabEd::KeyDown(uint16_t& Key, TShiftState Shift) {
  // The open in-place editor hands Escape here before it puts its first text back.
  FRestoreOnEscape = Key == VK_ESCAPE && InplaceEditor() && InplaceEditor()->Visible();
  const bool locked = CurrentLocked();
  if (Key == VK_F2 && Shift == TShiftState{} && (locked || FReadOnly)) MessageBeep(MB_OK);
  // On a locked cell only Return and the four arrows, codes 37 to 40, reach the grid. Tab, Home
  // and the paging keys stop here along with the typing keys.
  if (locked && Key != 0 && Key != VK_RETURN && (Key < VK_LEFT || Key > VK_DOWN)) {
    SetEditing(false);
    return;
  }
  TAliveToken alive(this);
  TCustomGrid::KeyDown(Key, Shift);
  if (!alive) return;
  // Raised after each key that gets this far, whether or not the selection moved.
  ChangedSelection();
  if (!alive) return;
  DisplayCellCursor(Col(), Row());
  Invalidate();
}

bool TNTabEd::DoMouseWheelDown(TShiftState Shift, TPoint MousePos) {
  TAliveToken alive(this);
  const bool handled = TCustomGrid::DoMouseWheelDown(Shift, MousePos);
  if (!alive) return handled;
  // Scrolling by wheel can change the current cell, so cursor display and selection event are
  // brought up to date as after a key.
  DisplayCellCursor(Col(), Row());
  ChangedSelection();
  if (alive) Invalidate();
  return handled;
}

bool TNTabEd::DoMouseWheelUp(TShiftState Shift, TPoint MousePos) {
  TAliveToken alive(this);
  const bool handled = TCustomGrid::DoMouseWheelUp(Shift, MousePos);
  if (!alive) return handled;
  DisplayCellCursor(Col(), Row());
  ChangedSelection();
  if (alive) Invalidate();
  return handled;
}

// ---- mouse -------------------------------------------------------------------------------------------

void TNTabEd::MouseMove(TShiftState Shift, int32_t X, int32_t Y) {
  TAliveToken alive(this);
  TCustomGrid::MouseMove(Shift, X, Y);
  if (alive) SetOldSelIfMoved();
}

void TNTabEd::MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  TAliveToken alive(this);
  TCustomGrid::MouseUp(Button, Shift, X, Y);
  if (!alive) return;
  FLastMouseCell = MouseCoord(X, Y);
  // Decided by the cell under the release, which after a drag may differ from the one pressed.
  SetEditing(!(CellLocked(FLastMouseCell) || FReadOnly));
  // A click moves the selection without a move of the mouse.
  SetOldSelIfMoved();
}

void TNTabEd::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  TAliveToken alive(this);
  if (FCommentMMActive) {
    // Only a press on the corner matters: it closes the comment unsaved.
    TCustomGrid::MouseDown(Button, Shift, X, Y);
    if (!alive) return;
    FLastMouseCell = MouseCoord(X, Y);
    if (FLastMouseCell == TGridCoord{0, 0}) CloseCommentEditor(false);
    return;
  }
  // While the heading editor is open, presses on the grid are dropped; Return or Escape closes it.
  if (FNameEdActive) return;
  // The last press is kept as a point and turned into a cell only now, to tell a second press on
  // the same cell from a first one.
  FPrevCell = MouseCoord(FPrevPress.X, FPrevPress.Y);
  FLastMouseCell = MouseCoord(X, Y);
  // Has to come before the inherited call, so that a press on a new cell selects it and does not
  // open the editor.
  if (!(FPrevCell == FLastMouseCell)) SetEditing(false);
  TCustomGrid::MouseDown(Button, Shift, X, Y);
  if (!alive) return;
  Invalidate();
  const TRect area = CellArea();
  // Presses beside the drawn cells end here and do not replace the remembered point.
  if (X < area.Left || X >= area.Left + GridWidth() || Y < area.Top || Y >= area.Top + GridHeight()) return;
  FPrevPress = TPoint{X, Y};
  const TGridCoord cell = FLastMouseCell;
  if (IsDataCell(cell)) {
    // A second press on the same cell edits it.
    if (FPrevCell == cell && !FReadOnly) SetEditing(true);
    // Comes after the line that turns editing on, so that a lock or read-only state wins over a
    // second press.
    if (CellLocked(cell) || FReadOnly) SetEditing(false);
    // A popup menu set by the application takes the place of the built-in one.
    if (Button == mbRight && !PopupMenu() && !FBlockIntPopup) {
      OpenDataMenu(X, Y);
      if (!alive) return;
    }
    if (Button == mbLeft) DisplayCellCursor(Col(), Row());
  } else if (cell == TGridCoord{0, 0}) {
    if (Button == mbRight && !FBlockIntPopup && FCommEdAllowed) OpenCommentEditor();
  } else if ((cell.X > FColOffset || cell.Y > FRowOffset) && Button == mbRight && !PopupMenu() && !FBlockIntPopup) {
    OpenHeaderMenu();
  }
}

// ---- the comment editor ----------------------------------------------------------------------------

void TNTabEd::OpenCommentEditor() {
  if (!FCommentMM) return;
  // The label is painted straight onto the corner cell and lasts until the next repaint.
  // CloseCommentEditor invalidates the grid, which brings the normal corner back.
  const TRect r = CellRect(0, 0);
  TCanvas& cv = Canvas();
  cv.Font().Assign(&Font());
  cv.Font().SetColor(clWhite);
  cv.Font().SetStyle({});
  cv.Brush().SetStyle(bsSolid);
  cv.Brush().SetColor(kTeal);
  if (!r.IsEmpty()) cv.TextRect(r, r.Left + 3, r.Top + 2, "Comment:");
  const int32_t left = TCustomGrid::ColWidths(0);
  // The editor begins right of the first column: at a width of 400 and a column of 64 it gets 316.
  // The maximum keeps a narrow control from asking for a negative width.
  FCommentMM->SetBounds(left, 0, std::max(0, Width() - left - 20), 80);
  FCommentMM->SetText(FData->Comment());
  // Read-only: the comment shows, and stays as it is.
  FCommentMM->SetReadOnly(FReadOnly);
  // Typing goes on where the comment ends.
  FCommentMM->SetSelStart(FCommentMM->GetTextLen());
  FCommentMM->SetColor(kTeal);
  FCommentMM->Font().SetColor(clWhite);
  // Set before Show and SetFocus, so that events raised by them already find the comment editor
  // active.
  FCommentMMActive = true;
  FCommentMM->Show();
  if (FCommentMM->CanFocus()) FCommentMM->SetFocus();
}

void TNTabEd::CloseCommentEditor(bool Save) {
  if (!FCommentMM || !FCommentMMActive) return;
  TAliveToken alive(this);
  // Asked before Hide, because a hidden control no longer has the focus.
  const bool hadFocus = FCommentMM->Focused();
  FCommentMM->Hide();
  FCommentMMActive = false;
  // In a read-only table Return closes the editor just as Escape does, without writing.
  if (Save && !FReadOnly) {
    FData->SetComment(FCommentMM->Text());
    ChangedData();
    if (!alive) return;
  }
  Invalidate();
  DisplayCellCursor(Col(), Row());
  if (hadFocus && CanFocus()) SetFocus();
}

void TNTabEd::CommentKeyPress(TObject*, char& Key) {
  if (FCommentMM->ReadOnly() && TypingKey(Key)) MessageBeep(MB_OK);
  if (Key != '\r' && Key != 27) return;
  const bool save = Key == '\r';
  // Zeroed so that the comment editor does not handle the key itself, for instance by starting a
  // new line.
  Key = 0;
  CloseCommentEditor(save);
}

// ---- the heading editor -------------------------------------------------------------------------------

void TNTabEd::OpenHeadingEditor() {
  const TGridCoord cell = FLastMouseCell;
  // One coordinate must lie past its offset, which rules out the corner and the header crossing.
  // Negative ones come from a point outside the cells.
  if (!FNameEd || FReadOnly || cell.X < 0 || cell.Y < 0 || !(cell.X > FColOffset || cell.Y > FRowOffset)) return;
  std::string text;
  if (cell.X > FColOffset) {
    const int32_t c = cell.X - FColOffset;
    // Grid row 0 holds the column names; the other header row cells show the attribute as a
    // number. Rows are treated alike below, with grid column 0.
    text = cell.Y == 0 ? FData->ColName(c) : IntToStr(ColAttrib(c));
  } else {
    const int32_t r = cell.Y - FRowOffset;
    text = cell.X == 0 ? FData->RowName(r) : IntToStr(RowAttrib(r));
  }
  const TRect r = CellRect(cell.X, cell.Y);
  FNameEd->SetBounds(r.Left + 30, r.Bottom + 5, FNameEd->Width(), FNameEd->Height());
  FNameEd->SetText(text);
  FNameEd->SelectAll();
  // Remembered apart from FLastMouseCell, which further mouse events may change while the user is
  // typing.
  FNameEdCell = cell;
  FNameEdActive = true;
  FNameEd->Show();
  if (FNameEd->CanFocus()) FNameEd->SetFocus();
}

void TNTabEd::HeadingKeyPress(TObject*, char& Key) {
  if (Key != '\r' && Key != 27) return;
  const bool save = Key == '\r';
  Key = 0;
  if (!FNameEdActive) return;
  TAliveToken alive(this);
  const bool hadFocus = FNameEd->Focused();
  FNameEd->Hide();
  // Lowered before anything is saved, so handlers called by the setters find the heading editor
  // closed.
  FNameEdActive = false;
  Invalidate();
  if (save && !FReadOnly) {
    const TGridCoord cell = FNameEdCell;
    const std::string text = FNameEd->Text();
    const bool column = cell.X > FColOffset;
    const int32_t ix = column ? cell.X - FColOffset : cell.Y - FRowOffset;
    // Must match the choice made in OpenHeadingEditor, or an attribute would be stored as a name.
    if (column ? cell.Y == 0 : cell.X == 0) {
      if (column)
        SetColName(ix, text);
      else
        SetRowName(ix, text);
    } else {
      double v = 0;
      // NaN is refused here since std::clamp would let it through to the rounding. Other text that
      // is no number changes nothing.
      if (TryStrToFloat(StripLTBlanks(text), v) && !std::isnan(v)) {
        // Limited to what a uint8_t holds before rounding: 300 becomes 255 and -4 becomes 0.
        const auto a = static_cast<uint8_t>(Round<int32_t>(std::clamp(v, 0.0, 255.0)));
        if (column)
          SetColAttrib(ix, a);
        else
          SetRowAttrib(ix, a);
        // SetColAttrib and SetRowAttrib raise just ChangedAttrib, while the name setters raise
        // ChangedHeading themselves, so it is added for this path.
        if (alive) ChangedHeading();
      }
    }
    if (!alive) return;
  }
  // The grid takes the focus only if the heading editor had it, so it is not pulled away from
  // another control.
  if (hadFocus && CanFocus()) SetFocus();
}

}  // namespace qel
