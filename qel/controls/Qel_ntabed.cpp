// TNTabEd: construction and the coupling to its table, the notifiers, the
// layout (offsets, counts, widths, heights, precisions) and the drawing of
// every cell.  Editing and input are in Qel_ntabed_edit.cpp, the menus and
// the clipboard in Qel_ntabed_menus.cpp.
#include <algorithm>
#include <cmath>
#include <new>

#include "qel/controls/Qel_ntabed.h"
#include "qel/controls/detail/NTabEd.h"
#include "qel/controls/detail/NoMemory.h"
#include "qel/core/Qel_stringl.h"
#include "qel/platform/SysUtils.h"
#include "qel/platform/System.h"

namespace qel {

using namespace detail;

namespace {
// Pixels for grid column 0, which holds the row names. SetDefaultColWidth sets it again each time
// the default width changes.
constexpr int32_t kNameColWidth = 80;
// Precision of each column of the first table, and of columns added to a table that had none to
// copy from.
constexpr int8_t kStartPrecision = 3;
constexpr TColor kTeal = 0x808000;

// The count arrives in 64 bits, so callers can add offsets to a large int32_t without overflow.
// The result lies in 1..MaxGridCount, so the grid keeps at least one column or row even for an
// empty table.
int32_t GridCount(int64_t n) { return static_cast<int32_t>(std::clamp<int64_t>(n, 1, MaxGridCount)); }

// The heading and comment editors keep Enter and Escape from the form's
// buttons: they end the editing.
class THeadingEdit : public TEdit {
 public:
  using TEdit::TEdit;
  uint32_t WMGetDlgCode() override { return TEdit::WMGetDlgCode() | DLGC_WANTALLKEYS; }
};
class TCommentMemo : public TMemo {
 public:
  using TMemo::TMemo;
  uint32_t WMGetDlgCode() override { return TMemo::WMGetDlgCode() | DLGC_WANTALLKEYS; }
};

// More bytes than four per pixel of a cell never show, however long the text.
std::string_view Shown(std::string_view Text, const TRect& R) {
  // A cell 80 pixels wide gets at most 80 * 4 + 16 = 336 bytes. A negative width counts as 0 and
  // leaves 16.
  return Utf8Head(Text, static_cast<size_t>(std::max(0, R.Width())) * 4 + 16);
}
}  // namespace

// ---- construction -------------------------------------------------------------------------

TNTabEd::TNTabEd(TComponent* AOwner) : TCustomGrid(AOwner) {
  // Held until the constructor returns, so the sizing and colouring below neither fire events nor
  // repaint a half-built editor.
  TInternalSuppress quiet(*this);
  SetFixedCols(2);
  // At design time neither editor is created, so code that uses them has to allow for their
  // absence.
  if (!ComponentState().Contains(csDesigning)) {
    FNameEd = new THeadingEdit(this);
    FNameEd->SetParent(this);
    FNameEd->Hide();
    FNameEd->OnKeyPress = [this](TObject* Sender, char& Key) { HeadingKeyPress(Sender, Key); };
    FCommentMM = new TCommentMemo(this);
    FCommentMM->SetParent(this);
    FCommentMM->Hide();
    FCommentMM->OnKeyPress = [this](TObject* Sender, char& Key) { CommentKeyPress(Sender, Key); };
  }
  // The base class is named on purpose: it counts grid columns, where 1 is the attribute column.
  // The editor's own SetColWidths counts data columns, where 1 is the first column of numbers.
  TCustomGrid::SetColWidths(1, FClassColWidth);
  TCustomGrid::SetColWidths(0, kNameColWidth);
  FDataCopy = std::make_unique<TDataTable>(nullptr);
  FOwnedData = std::make_unique<TDataTable>(nullptr);
  // FData is the table in use and does not own it; FOwnedData holds the ownership of this first
  // one.
  FData = FOwnedData.get();
  // Grid columns 0 and 1 hold the row names and attributes, and row 0 the column names. A grid of
  // 5 x 5 therefore gives a table of 3 columns and 4 rows.
  FData->Resize(ColCount() - 2, RowCount() - 1);
  FData->NumericData()->Fill(0.0);
  try {
    FDecP.assign(static_cast<size_t>(FData->NrOfColumns()), kStartPrecision);
  } catch (const std::bad_alloc&) {
    throw EQELNTabedError(ComponentMessage(this, "failed to initialize table editor (out of memory)"));
  }
  // The handlers are attached only after the table is sized and filled, so those steps do not call
  // back into the editor before FDecP exists.
  HookData();
  BuildMenus();
  SetColorBackground(clWindow);
  SetColorFixed(clBtnFace);
  Canvas().Font().Assign(&Font());
}

TNTabEd::~TNTabEd() {
  UnhookData();
  delete FNameEd;
  delete FCommentMM;
}

// ---- the table's events -----------------------------------------------------------------------

void TNTabEd::HookData() {
  // The token records that this table exists, and UnhookData asks it later. It belongs to the
  // current FData, so a change of table needs UnhookData before and HookData after.
  FDataAlive = TAliveToken(FData);
  FData->OnChange = [this](TObject* Sender) { DataHasChanged(Sender); };
  FData->OnChangeSetup = [this](TObject* Sender) { SetupHasChanged(Sender); };
  FData->OnPercentDone = [this](TObject* Sender, int32_t p) { NTPercDone(Sender, p); };
  FData->OnResize = [this](TObject* Sender, int32_t oc, int32_t orows, int32_t nc, int32_t nr) {
    DataHasBeenResized(Sender, oc, orows, nc, nr);
  };
  FData->OnSortExchange = [this](TObject* Sender, uint8_t what, int32_t i1, int32_t i2, int32_t first,
                                 int32_t last) { ExchangeDuringSort(Sender, what, i1, i2, first, last); };
}

// Every handler of the editor goes: a table that stays behind (adopted, or
// one whose editor is gone) never calls into a freed editor.
void TNTabEd::UnhookData() {
  // A table owned elsewhere may be deleted before the editor. FData then points to freed memory,
  // so the token is asked before the table is touched.
  if (!FData || !FDataAlive) return;
  FData->OnChange = nullptr;
  FData->OnChangeSetup = nullptr;
  FData->OnPercentDone = nullptr;
  FData->OnResize = nullptr;
  FData->OnSortExchange = nullptr;
}

// The application's OnChange handler may delete the editor. The token notices this, and the
// repaint is then skipped because no member may be used any more. The other methods that hold a
// TAliveToken do so for the same reason.
void TNTabEd::DataHasChanged(TObject*) {
  TAliveToken alive(this);
  ChangedData();
  if (alive) PaintNow();
}

void TNTabEd::SetupHasChanged(TObject*) {
  TAliveToken alive(this);
  ChangedSetup();
  if (alive) PaintNow();
}

// Progress is passed on directly and not through FireIfLive, so it is reported even while painting
// and events are suppressed.
void TNTabEd::NTPercDone(TObject*, int32_t PercentDone) {
  if (OnPercentDone) OnPercentDone(this, PercentDone);
}

// Keeps the layout with its data while the table sorts, if FSortIncludeHd is on. ExchgWhat 1 swaps
// the precisions and widths of two columns, 2 the heights of two rows. Indexes are data
// coordinates from 1: exchanging columns 2 and 5 swaps FDecP[1] and FDecP[4].
void TNTabEd::ExchangeDuringSort(TObject*, uint8_t ExchgWhat, int32_t index1, int32_t index2, int32_t, int32_t) {
  if (!FSortIncludeHd || index1 < 1 || index2 < 1) return;
  if (ExchgWhat == 1) {
    const auto n = static_cast<int64_t>(FDecP.size());
    if (index1 <= n && index2 <= n)
      std::swap(FDecP[static_cast<size_t>(index1 - 1)], FDecP[static_cast<size_t>(index2 - 1)]);
    SwapColWidths(index1, index2);
  } else if (ExchgWhat == 2) {
    SwapRowHeights(index1, index2);
  }
}

// ---- columns and rows that move with their sizes ------------------------------------------------------

TGridRect TNTabEd::SelectionAsSet() const {
  // Returns the selection with the current cell in Right and Bottom and the opposite corner in
  // Left and Top, so that SetSelection can restore the current cell as well as the range. With
  // columns 2..5 selected and Col() at 2, the result has Left 5 and Right 2.
  const TGridRect s = Selection();
  const int32_t x = Col(), y = Row();
  return TGridRect{x == s.Left ? s.Right : s.Left, y == s.Top ? s.Bottom : s.Top, x, y};
}

// Takes grid coordinates, not data coordinates. The move carries the column's width along, while
// the selection stays at the same grid position.
void TNTabEd::MoveGridColumn(int32_t From, int32_t To) {
  if (From == To || From < 0 || To < 0 || From >= ColCount() || To >= ColCount()) return;
  // The selection only passes through where the move takes it.
  const TGridRect sel = SelectionAsSet(), reported = FOldSel;
  MoveColumn(From, To);
  SetSelection(sel);
  // SetOldSelIfMoved compares with FOldSel. Restoring the value last reported keeps the
  // selection's passage during the move from counting as a change at the next comparison.
  FOldSel = reported;
}

void TNTabEd::MoveGridRow(int32_t From, int32_t To) {
  if (From == To || From < 0 || To < 0 || From >= RowCount() || To >= RowCount()) return;
  // The selection only passes through where the move takes it.
  const TGridRect sel = SelectionAsSet(), reported = FOldSel;
  MoveRow(From, To);
  SetSelection(sel);
  FOldSel = reported;
}

// Data coordinates; a column or row the grid does not hold is left alone.
void TNTabEd::SwapColWidths(int32_t c1, int32_t c2) {
  // The sums are made in 64 bits so that a large index cannot overflow before the range test. With
  // FColOffset 1, data column 2 is grid column 3. Indexes below 1 are not tested here;
  // ExchangeDuringSort has already turned them away.
  const int64_t g1 = int64_t{c1} + FColOffset, g2 = int64_t{c2} + FColOffset;
  if (c1 == c2 || g1 >= ColCount() || g2 >= ColCount()) return;
  const int32_t w1 = TCustomGrid::ColWidths(static_cast<int32_t>(g1)),
                w2 = TCustomGrid::ColWidths(static_cast<int32_t>(g2));
  TCustomGrid::SetColWidths(static_cast<int32_t>(g1), w2);
  TCustomGrid::SetColWidths(static_cast<int32_t>(g2), w1);
}

void TNTabEd::SwapRowHeights(int32_t r1, int32_t r2) {
  const int64_t g1 = int64_t{r1} + FRowOffset, g2 = int64_t{r2} + FRowOffset;
  if (r1 == r2 || g1 >= RowCount() || g2 >= RowCount()) return;
  const int32_t h1 = TCustomGrid::RowHeights(static_cast<int32_t>(g1)),
                h2 = TCustomGrid::RowHeights(static_cast<int32_t>(g2));
  TCustomGrid::SetRowHeights(static_cast<int32_t>(g1), h2);
  TCustomGrid::SetRowHeights(static_cast<int32_t>(g2), h1);
}

// Fits the grid to the table's new size. Added columns take the width and precision of the old
// last column. Growing from 3 to 5 columns, the loop runs over 3, 4 and 5, and column 3 merely
// gets its own width again. When the table shrinks, the loop does not run.
void TNTabEd::DataHasBeenResized(TObject*, int32_t OldColumns, int32_t, int32_t NewColumns, int32_t) {
  detail::Entry(this, [&] {
    // Both values must be read before SyncGridCounts and ResizePrecisions, because afterwards the
    // last grid column and the end of FDecP belong to the new size.
    const int32_t width = OldColumns >= 1 ? TCustomGrid::ColWidths(ColCount() - 1) : TCustomGrid::DefaultColWidth();
    const int8_t prec = OldColumns >= 1 ? Precision(OldColumns) : kStartPrecision;
    {
      TInternalSuppress quiet(*this);
      SyncGridCounts();
      for (int32_t c = std::max(OldColumns, 1); c <= NewColumns; ++c) TCustomGrid::SetColWidths(c + FColOffset, width);
      ResizePrecisions(NewColumns, prec);
    }
    PaintNow();
  });
}

// The table runs OnResize as the application's code (where a cancellation
// may act): the editor sizes it with its handler off and follows the new
// size itself, inside its own call.
void TNTabEd::ResizeData(int32_t NrCols, int32_t NrRows) {
  const int32_t oldCols = FData->NrOfColumns(), oldRows = FData->NrOfRows();
  {
    const detail::TEventOff off(FData->OnResize);
    FData->Resize(NrCols, NrRows);
  }
  // The new size is read back from the table rather than taken from the arguments, so the grid
  // follows what the table really did, and a call that changes nothing costs no new layout.
  if (FData->NrOfColumns() != oldCols || FData->NrOfRows() != oldRows)
    DataHasBeenResized(FData, oldCols, oldRows, FData->NrOfColumns(), FData->NrOfRows());
}

// Derives the grid's counts from the table and the two offsets. With 4 columns, 10 rows,
// FColOffset 1 and FRowOffset 0, the grid gets 6 columns, 2 of them fixed, and 11 rows, 1 of them
// fixed. The offsets must be up to date before the call.
void TNTabEd::SyncGridCounts() {
  SetColCount(GridCount(int64_t{FData->NrOfColumns()} + FColOffset + 1));
  SetRowCount(GridCount(int64_t{FData->NrOfRows()} + FRowOffset + 1));
  // At least one column has to stay unfixed. For a table without columns and FColOffset 1 the
  // count is 2, so only 1 column is fixed instead of 2.
  SetFixedCols(std::min(1 + FColOffset, ColCount() - 1));
  SetFixedRows(std::min(1 + FRowOffset, RowCount() - 1));
}

void TNTabEd::ResizePrecisions(int32_t NewColumns, int8_t Fill) {
  try {
    // Fill reaches only the entries that are added; the precisions of the remaining columns stay
    // as they are.
    FDecP.resize(static_cast<size_t>(std::max(NewColumns, 0)), Fill);
  } catch (const std::bad_alloc&) {
    throw EQELNTabedError(ComponentMessage(this, "not enough memory on heap"));
  }
}

// ---- notifiers and painting -------------------------------------------------------------------------

void TNTabEd::FireIfLive(const TNotifyEvent& Event) {
  // The Changed methods below all pass through here. An event that falls into a suppressed stretch
  // is dropped, not kept for later, so a caller that wants it heard must fire it after the
  // suppression has ended.
  if (Event && !Suppressed()) Event(this);
}

void TNTabEd::ChangedData() { FireIfLive(OnChange); }
void TNTabEd::ChangedHeading() { FireIfLive(OnHeadingChanged); }
void TNTabEd::ChangedAttrib() { FireIfLive(OnAttributeChanged); }
void TNTabEd::ChangedLayout() { FireIfLive(OnLayoutChanged); }
void TNTabEd::ChangedCellStates() { FireIfLive(OnCellStateChanged); }
void TNTabEd::ChangedSelection() { FireIfLive(OnSelectionChanged); }
void TNTabEd::ChangedSetup() { FireIfLive(OnChangeSetup); }

void TNTabEd::PaintNow() {
  if (!Suppressed()) Repaint();
}

void TNTabEd::SetSuppressPaint(bool Value) {
  if (Value == FSuppressPaint) return;
  FSuppressPaint = Value;
  // While suppressed the framework leaves the last picture standing.
  TControlStyle style = ControlStyle();
  if (Value)
    style.Include(csOpaque);
  else
    style.Exclude(csOpaque);
  SetControlStyle(style);
  // The flag is already off here, because PaintNow asks Suppressed() first. This single repaint
  // shows whatever changed in the meantime.
  if (!Value) PaintNow();
}

// While suppressed, the grid's own painting is bypassed. Otherwise the cells are drawn first and
// the row height is checked afterwards.
void TNTabEd::Paint() {
  if (Suppressed()) {
    TCustomControl::Paint();
    return;
  }
  TAliveToken alive(this);
  TCustomGrid::Paint();
  if (!alive || !FOptRowHeight) return;
  // Index -1 sets the attribute row, if shown, and the returned height then becomes the default
  // for the others. The comparison ends the cycle: a changed default brings another paint, which
  // finds the height already right.
  const int32_t h = AutoRowHeight(-1, 2);
  if (h != TCustomGrid::DefaultRowHeight()) SetDefaultRowHeight(h);
}

void TNTabEd::CMFontChanged() {
  TCustomGrid::CMFontChanged();
  Canvas().Font().Assign(&Font());
  PaintNow();
}

// Both the inherited call and the selection event can run application code, so the token is asked
// after each of them.
void TNTabEd::TopLeftChanged() {
  TAliveToken alive(this);
  TCustomGrid::TopLeftChanged();
  if (!alive) return;
  SetOldSelIfMoved();
  if (alive && OnTopLeftChanged) OnTopLeftChanged(this);
}

void TNTabEd::SetOldSelIfMoved() {
  const TGridRect sel = Selection();
  if (sel == FOldSel) return;
  // Stored before the event fires, so a handler that leads back here with the same selection finds
  // no difference and the event is not repeated.
  FOldSel = sel;
  ChangedSelection();
}

// ---- simple properties ----------------------------------------------------------------------------

void TNTabEd::SetComment(std::string_view Value) {
  FData->SetComment(RemoveControlChars(Value));
  ChangedData();
}

void TNTabEd::SetColorBackground(TColor Value) {
  FColorBkgnd = Value;
  SetColor(Value);
}

void TNTabEd::SetColorFixed(TColor Value) {
  FColorFixed = Value;
  SetFixedColor(Value);
}

// Each of these setters stores the colour, repaints and then reports the change, even if the
// colour is the same. The repaint can run OnBeforeRenderCell, whose handler may delete the editor,
// hence the token.
#define QEL_NTABED_COLOR_SETTER(Setter, Field) \
  void TNTabEd::Setter(TColor Value) {         \
    Field = Value;                             \
    TAliveToken alive(this);                   \
    PaintNow();                                \
    if (alive) ChangedLayout();                \
  }
QEL_NTABED_COLOR_SETTER(SetColorNormal, FColorNormal)
QEL_NTABED_COLOR_SETTER(SetColorSelected, FColorSelected)
QEL_NTABED_COLOR_SETTER(SetColorMarkedA, FColorMarkA)
QEL_NTABED_COLOR_SETTER(SetColorMarkedB, FColorMarkB)
QEL_NTABED_COLOR_SETTER(SetColorMarkedBoth, FColorMarkBoth)
QEL_NTABED_COLOR_SETTER(SetColorRangeSelFG, FColorRngSelFG)
QEL_NTABED_COLOR_SETTER(SetColorRangeSelBG, FColorRngSelBG)
#undef QEL_NTABED_COLOR_SETTER

void TNTabEd::SetBoldMarks(bool Value) {
  if (!SetField(FBoldMarks, Value)) return;
  Invalidate();
  ChangedLayout();
}

void TNTabEd::SetBoldSelHeads(bool Value) {
  if (!SetField(FBoldSelHeads, Value)) return;
  Invalidate();
  ChangedLayout();
}

void TNTabEd::SetNumWidth(int32_t Value) {
  TAliveToken alive(this);
  // A value outside 1..20 leaves the width as it was, but the layout event is fired in either
  // case.
  if (Value >= 1 && Value <= 20) {
    FNumWidth = Value;
    PaintNow();
  }
  if (alive) ChangedLayout();
}

void TNTabEd::SetOptimizeRowHeight(bool Value) {
  if (SetField(FOptRowHeight, Value)) PaintNow();
}

void TNTabEd::SetShowCellCursor(bool Value) {
  if (SetField(FShowCellCursor, Value)) Invalidate();
}

void TNTabEd::SetNomEditDropDownCount(int32_t Value) {
  FDropdownCount = Value;
  // The count is kept in FDropdownCount as well, since there may be no in-place editor yet, or one
  // of another kind.
  if (auto* ed = dynamic_cast<TInplaceEditList*>(InplaceEditor())) ed->SetDropDownRows(Value);
}

void TNTabEd::SetLeftCol(int32_t Value) {
  // Value counts data columns from 1. With FColOffset 1 and 10 columns the limits are grid columns
  // 2 and 11, so 0 becomes 2 and 20 becomes 11. For an empty table hi is raised to lo, as clamp
  // needs lo <= hi.
  const int32_t lo = FColOffset + 1, hi = std::max(lo, FColOffset + NrOfColumns());
  TCustomGrid::SetLeftCol(static_cast<int32_t>(std::clamp<int64_t>(int64_t{Value} + FColOffset, lo, hi)));
}

void TNTabEd::SetTopRow(int32_t Value) {
  const int32_t lo = FRowOffset + 1, hi = std::max(lo, FRowOffset + NrOfRows());
  TCustomGrid::SetTopRow(static_cast<int32_t>(std::clamp<int64_t>(int64_t{Value} + FRowOffset, lo, hi)));
  Invalidate();
}

// ---- size of the table --------------------------------------------------------------------------

void TNTabEd::SetNrOfColumns(int32_t Value) {
  detail::Entry(this, [&] {
    {
      // The suppression covers only the inner block. It silences the resize itself, and
      // ChangedSetup after it can then report the new size once.
      TInternalSuppress quiet(*this);
      ResizeData(Value, FData->NrOfRows());
    }
    ChangedSetup();
  });
}

void TNTabEd::SetNrOfRows(int32_t Value) {
  detail::Entry(this, [&] {
    {
      TInternalSuppress quiet(*this);
      ResizeData(FData->NrOfColumns(), Value);
    }
    ChangedSetup();
  });
}

// Changes both sizes in one step, so the grid is laid out once and one event and one repaint
// follow, where two separate calls would fire two events.
void TNTabEd::Redimension(int32_t NrCols, int32_t NrRows) {
  detail::Entry(this, [&] {
    {
      TInternalSuppress quiet(*this);
      ResizeData(NrCols, NrRows);
    }
    TAliveToken alive(this);
    ChangedSetup();
    if (alive) PaintNow();
  });
}

// ---- attribute row and column ---------------------------------------------------------------------

void TNTabEd::SetAttribRowVisible(bool Value) {
  // The attributes of the rows stand in grid column 1, so in spite of its name this method adds or
  // removes a column and changes FColOffset.
  if (Value == AttribRowVisible()) return;
  {
    TInternalSuppress quiet(*this);
    if (Value) {
      // A new column at the end moves to grid column 1; the data columns
      // shift right with their widths.
      FColOffset = 1;
      SetColCount(GridCount(int64_t{NrOfColumns()} + 2));
      MoveColumn(ColCount() - 1, 1);
      TCustomGrid::SetColWidths(1, FClassColWidth);
    } else {
      // The column is unfixed, moved to the end and cut off there by the smaller count, so the
      // data columns keep their widths. With 4 data columns, grid column 1 moves to 5 and the
      // count drops from 6 to 5.
      FColOffset = 0;
      SetFixedCols(1);
      MoveColumn(1, ColCount() - 1);
      SetColCount(GridCount(int64_t{NrOfColumns()} + 1));
    }
    SyncGridCounts();
  }
  Invalidate();
  ChangedLayout();
}

void TNTabEd::SetAttribColVisible(bool Value) {
  // The counterpart for grid row 1, which holds the attributes of the columns and is counted by
  // FRowOffset.
  if (Value == AttribColVisible()) return;
  {
    TInternalSuppress quiet(*this);
    if (Value) {
      FRowOffset = 1;
      SetRowCount(GridCount(int64_t{NrOfRows()} + 2));
      MoveRow(RowCount() - 1, 1);
      // No height is remembered for this row, unlike FClassColWidth for the column, so it takes
      // that of the heading row.
      TCustomGrid::SetRowHeights(1, TCustomGrid::RowHeights(0));
    } else {
      FRowOffset = 0;
      SetFixedRows(1);
      MoveRow(1, RowCount() - 1);
      SetRowCount(GridCount(int64_t{NrOfRows()} + 1));
    }
    SyncGridCounts();
  }
  Invalidate();
  ChangedLayout();
}

// ---- widths, heights, precisions -------------------------------------------------------------------

int32_t TNTabEd::ColWidths(int32_t Index) const {
  // Index counts data columns from 1; 0 is the name column and a negative index the attribute
  // column, which has width 0 while hidden. Past the last column the default width is returned.
  if (Index >= 1) {
    if (Index > NrOfColumns()) return TCustomGrid::DefaultColWidth();
    return TCustomGrid::ColWidths(Index + FColOffset);
  }
  if (Index == 0) return TCustomGrid::ColWidths(0);
  return FColOffset == 1 ? TCustomGrid::ColWidths(1) : 0;
}

void TNTabEd::SetColWidths(int32_t Index, int32_t Value) {
  TAliveToken alive(this);
  if (Index >= 1) {
    if (Index <= NrOfColumns()) TCustomGrid::SetColWidths(Index + FColOffset, Value);
  } else if (Index == 0) {
    TCustomGrid::SetColWidths(0, Value);
  } else if (FColOffset == 1) {
    // Remembered so that the column gets this width back when it is hidden and shown again, or
    // when the default width changes.
    FClassColWidth = std::clamp(Value, 0, MaxGridSize);
    TCustomGrid::SetColWidths(1, Value);
  }
  if (alive) ChangedLayout();
}

void TNTabEd::SetDefaultColWidth(int32_t Value) {
  TAliveToken alive(this);
  TCustomGrid::SetDefaultColWidth(Value);
  if (!alive) return;
  // A new default width replaces the individual widths, so the name and attribute columns must be
  // given theirs again.
  TCustomGrid::SetColWidths(0, kNameColWidth);
  if (FColOffset == 1) TCustomGrid::SetColWidths(1, FClassColWidth);
  ChangedLayout();
}

// Uses the same indexes as SetColWidths but fires no layout event; Paint comes through here by way
// of AutoRowHeight.
void TNTabEd::SetRowHeightOf(int32_t RowNr, int32_t Height) {
  if (RowNr >= 1) {
    if (int64_t{RowNr} <= int64_t{RowCount()} - FRowOffset - 1) TCustomGrid::SetRowHeights(RowNr + FRowOffset, Height);
  } else if (RowNr == 0) {
    TCustomGrid::SetRowHeights(0, Height);
  } else if (FRowOffset == 1) {
    TCustomGrid::SetRowHeights(1, Height);
  }
}

int32_t TNTabEd::AutoRowHeight(int32_t RowNr, int32_t Addon) {
  TCanvas& c = Canvas();
  c.Font().Assign(&Font());
  // A fixed sample is measured instead of the row's own texts, so the height depends only on the
  // font and Addon. A text height of 13 with Addon 2 gives 17, and the result is never below 8.
  const int32_t h = std::max<int32_t>(8, c.TextHeight("9GM\x67\xc3\x9c$\xc2\xa7[{|") + Addon + 2);
  SetRowHeightOf(RowNr, h);
  return h;
}

// Measures the column's text in every row, so the time grows with the table. A widest text of 40
// pixels with Addon 2 gives 40 + 2 + 8 = 50. Setting the width also fires the layout event.
int32_t TNTabEd::AutoColWidth(int32_t ColNr, bool IncludeHeader, int32_t Addon) {
  TCanvas& cv = Canvas();
  cv.Font().Assign(&Font());
  int32_t w = 0;
  if (ColNr == -1) {
    w = cv.TextWidth(IncludeHeader ? "Attrib" : "255");
  } else if (ColNr == 0) {
    w = cv.TextWidth("999:9999");
    for (int32_t r = 1; r <= NrOfRows(); ++r) w = std::max(w, cv.TextWidth(FData->RowName(r)));
  } else if (ColNr >= 1 && ColNr <= NrOfColumns()) {
    if (IncludeHeader) w = cv.TextWidth(FData->ColName(ColNr));
    // The attribute is measured even without IncludeHeader, which governs only the column's name.
    w = std::max(w, cv.TextWidth(IntToStr(ColAttrib(ColNr))));
    for (int32_t r = 1; r <= NrOfRows(); ++r) w = std::max(w, cv.TextWidth(CellText(ColNr, r)));
  }
  const int32_t width = static_cast<int32_t>(std::max<int64_t>(4, int64_t{w} + Addon + 8));
  SetColWidths(ColNr, width);
  return width;
}

int8_t TNTabEd::Precision(int32_t ColNr) const {
  if (ColNr < 1 || ColNr > static_cast<int64_t>(FDecP.size())) return 0;
  return FDecP[static_cast<size_t>(ColNr - 1)];
}

void TNTabEd::SetPrecision(int32_t ColNr, int32_t Value) {
  if (ColNr < 1 || ColNr > NrOfColumns() || ColNr > static_cast<int64_t>(FDecP.size())) return;
  // The value is clamped before it is narrowed to int8_t: 300 becomes 10, whereas a bare cast
  // would wrap it to 44.
  FDecP[static_cast<size_t>(ColNr - 1)] = static_cast<int8_t>(std::clamp(Value, -1, 10));
  TAliveToken alive(this);
  PaintNow();
  if (alive) ChangedLayout();
}

// ---- drawing ---------------------------------------------------------------------------------------

std::string TNTabEd::CellText(int32_t c, int32_t r) const {
  if (c < 1 || c > NrOfColumns() || r < 1 || r > NrOfRows()) return std::string();
  const uint8_t s = FData->CellState(c, r);
  // The state is tested before the number is read, and empty comes before invalid, so a cell with
  // both flags shows nothing.
  if (s & tsEmpty) return std::string();
  if (s & tsInvalid) return "-nan-";
  const double v = FData->Elem(c, r);
  const TMScaleType scale = FData->MScaleType(c);
  if (scale == stNominal || scale == stOrdinal) {
    // A number beyond the whole numbers of 64 bits is shown as it is, not as
    // the code it would be cut to.
    if (!(std::fabs(v) < 0x1p63)) return std::string(MScaleTypeNames[scale]) + ":" + ExactNumberText(v);
    // The test above has turned away NaN and everything from 2^63 upwards in size, so the rounded
    // value fits. A 2 shows the label stored for 2; without a label it shows the scale's name, a
    // colon and 2.
    const int64_t n = Round(v);
    if (n >= 1 && n <= MaxNominalIDs) {
      std::string label = FData->NominalID(c, static_cast<int32_t>(n));
      if (!label.empty()) return label;
    }
    return std::string(MScaleTypeNames[scale]) + ":" + IntToStr(n);
  }
  return FormatData(v, FNumWidth, Precision(c));
}

// These are the offsets at which DrawCell writes the text of a data cell. Both places must change
// together, or the reported origin no longer matches the picture.
std::optional<TPoint> TNTabEd::CellTextOrigin(int32_t, int32_t, const TRect& ARect) {
  return TPoint{ARect.Left + 2, ARect.Top + 1};
}

// Takes grid coordinates and handles three cases in turn: data cells, the top left corner, then
// names and attributes. The offsets turn grid positions into data positions from 1.
void TNTabEd::DrawCell(int32_t ACol, int32_t ARow, const TRect& ARect, TGridDrawState AState) {
  TCanvas& cv = Canvas();
  cv.Brush().SetStyle(bsSolid);
  if (ACol > FColOffset && ARow > FRowOffset) {
    const int32_t c = ACol - FColOffset, r = ARow - FRowOffset;
    const uint8_t s = FData->CellState(c, r);
    std::string text = CellText(c, r);
    const bool selected = AState.Contains(gdSelected);
    TColor fore = FColorNormal;
    // A mark decides the text colour even in a selected cell; the selection then shows only in the
    // background.
    switch (s & (tsMarkA | tsMarkB)) {
      case tsMarkA: fore = FColorMarkA; break;
      case tsMarkB: fore = FColorMarkB; break;
      case tsMarkA | tsMarkB: fore = FColorMarkBoth; break;
      default: fore = selected ? FColorRngSelFG : FColorNormal; break;
    }
    TFontStyles style = cv.Font().Style();
    if ((s & (tsMarkA | tsMarkB)) && FBoldMarks) style = TFontStyles{fsBold};
    TColor back = selected ? FColorRngSelBG : cv.Brush().Color();
    // The handler sees the finished text, colours and style before they reach the canvas. It may
    // also delete the editor, and then nothing more may be drawn.
    if (OnBeforeRenderCell) {
      TAliveToken alive(this);
      OnBeforeRenderCell(this, c, r, text, fore, back, style);
      if (!alive) return;
    }
    cv.Brush().SetColor(back);
    cv.Font().SetColor(fore);
    cv.Font().SetStyle(style);
    cv.TextRect(ARect, ARect.Left + 2, ARect.Top + 1, Shown(text, ARect));
    return;
  }

  const TGridRect sel = Selection();
  // The gradient lies under the fixed cells already: their texts go over it.
  const bool gradient = DrawingStyle() == gdsGradient;
  if (ACol == 0 && ARow == 0) {
    if (FCommentMMActive) {
      cv.Brush().SetColor(kTeal);
      cv.Font().SetColor(clWhite);
      cv.Font().SetStyle({});
      cv.TextRect(ARect, ARect.Left + 2, ARect.Top + 1, "Comment:");
    } else {
      cv.Brush().SetColor(clWindow);
      if (gradient) cv.Brush().SetStyle(bsClear);
      cv.Font().SetColor(FColorNormal);
      // The corner shows the left and top of the selection in data coordinates: grid column 4 and
      // row 3 with FColOffset 1 and FRowOffset 0 give "3:3".
      const std::string text =
          FShowCellCursor ? IntToStr(sel.Left - FColOffset) + ":" + IntToStr(sel.Top - FRowOffset) : std::string();
      cv.TextRect(ARect, ARect.Left + 3, ARect.Top + 2, text);
      cv.Brush().SetStyle(bsSolid);
    }
    return;
  }

  TRect r = ARect;
  // One pixel is left free on each side so that filling the text's background does not paint over
  // the cell's edge.
  if (r.Width() >= 1) {
    ++r.Left;
    --r.Right;
  }
  if (r.Height() >= 1) {
    ++r.Top;
    --r.Bottom;
  }
  std::string text;
  int32_t dy = 1;
  bool headOfData = false, current = false;
  if (ACol > FColOffset) {
    // A name or attribute of a data column.
    const int32_t c = ACol - FColOffset;
    text = ARow == 0 ? FData->ColName(c) : IntToStr(ColAttrib(c));
    headOfData = true;
    // Only the first column of a selected range has its heading highlighted; for rows it is
    // likewise the top one.
    current = ACol == sel.Left;
  } else if (ARow > FRowOffset) {
    const int32_t rr = ARow - FRowOffset;
    if (ACol == 0) {
      text = FData->RowName(rr);
      dy = 0;
    } else {
      text = IntToStr(RowAttrib(rr));
    }
    headOfData = true;
    current = ARow == sel.Top;
  } else if (ACol == 0) {
    // Row 0 of this column was dealt with as the corner, so this is the title of the attribute
    // row. The next branch titles the attribute column.
    text = "Attribute";
  } else if (ARow == 0) {
    text = "Attrib";
  } else {
    return;  // where the attribute row meets the attribute column
  }
  r.Right -= 2;
  if (headOfData) {
    cv.Font().SetColor(current ? FColorSelected : FColorNormal);
    if (current && FBoldSelHeads) cv.Font().SetStyle(TFontStyles{fsBold});
  }
  if (gradient) cv.Brush().SetStyle(bsClear);
  cv.TextRect(r, ARect.Left + 2, ARect.Top + dy, Shown(text, r));
  cv.Brush().SetStyle(bsSolid);
  // Data cells start from the canvas font's present style, so a bold heading left in place would
  // make the cells drawn after it bold too.
  cv.Font().SetStyle(Font().Style());
}

// Redraws only the corner, so the position can be updated without repainting the grid. ACol and
// ARow are grid coordinates, and the text has the same form and place as in DrawCell.
void TNTabEd::DisplayCellCursor(int32_t ACol, int32_t ARow) {
  if (!FShowCellCursor) return;
  const TRect r = CellRect(0, 0);
  if (r.IsEmpty()) return;
  TCanvas& cv = Canvas();
  cv.Font().Assign(&Font());
  cv.Font().SetColor(FColorNormal);
  cv.Font().SetStyle({});
  cv.Brush().SetStyle(bsSolid);
  cv.Brush().SetColor(clWindow);
  if (DrawingStyle() == gdsGradient) {
    // With a gradient the text is drawn without a background, so the cell must be filled afresh
    // first or the old digits would show through the new ones.
    FillFixedCell(r);
    cv.Brush().SetStyle(bsClear);
  }
  cv.TextRect(r, r.Left + 3, r.Top + 2, IntToStr(int64_t{ACol} - FColOffset) + ":" + IntToStr(int64_t{ARow} - FRowOffset));
  cv.Brush().SetStyle(bsSolid);
}

}  // namespace qel
