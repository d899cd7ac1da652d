// The draw grid (events for drawing, selecting and editing) and the string
// grid (sparse texts and objects per cell).
#include <algorithm>
#include <iterator>

#include "qel/platform/Grids.h"
#include "qel/platform/SysUtils.h"

namespace qel {

// ---- TCustomDrawGrid -------------------------------------------------------------------

void TCustomDrawGrid::MouseToCell(int32_t X, int32_t Y, int32_t& ACol, int32_t& ARow) const {
  const TGridCoord c = MouseCoord(X, Y);
  ACol = c.X;
  ARow = c.Y;
}

void TCustomDrawGrid::DrawCell(int32_t ACol, int32_t ARow, const TRect& ARect, TGridDrawState AState) {
  if (OnDrawCell) OnDrawCell(this, ACol, ARow, ARect, AState);
}

// With no handler assigned, every cell can be selected. A handler refuses a cell by setting the
// flag to false.
bool TCustomDrawGrid::SelectCell(int32_t ACol, int32_t ARow) {
  bool can = true;
  if (OnSelectCell) OnSelectCell(this, ACol, ARow, can);
  return can;
}

std::string TCustomDrawGrid::GetEditText(int32_t ACol, int32_t ARow) {
  std::string value;
  if (OnGetEditText) OnGetEditText(this, ACol, ARow, value);
  return value;
}

void TCustomDrawGrid::SetEditText(int32_t ACol, int32_t ARow, const std::string& Value) {
  if (OnSetEditText) OnSetEditText(this, ACol, ARow, Value);
}

void TCustomDrawGrid::TopLeftChanged() {
  if (OnTopLeftChanged) OnTopLeftChanged(this);
}

void TCustomDrawGrid::ColumnMoved(int32_t FromIndex, int32_t ToIndex) {
  if (OnColumnMoved) OnColumnMoved(this, FromIndex, ToIndex);
}

void TCustomDrawGrid::RowMoved(int32_t FromIndex, int32_t ToIndex) {
  if (OnRowMoved) OnRowMoved(this, FromIndex, ToIndex);
}

TEditStyle TCustomDrawGrid::GetEditStyle(int32_t ACol, int32_t ARow) {
  TEditStyle style = esSimple;
  if (OnGetEditStyle) OnGetEditStyle(this, ACol, ARow, style);
  return style;
}

// Both lambdas read the grid's events when they fire, not when the editor is made, so a handler
// assigned to the grid later still takes effect.
TInplaceEdit* TCustomDrawGrid::CreateEditor() {
  auto* ed = new TInplaceEditList(this);
  ed->OnGetPickListItems = [this](int32_t ACol, int32_t ARow, TStringList& Items) {
    if (OnGetPickListItems) OnGetPickListItems(this, ACol, ARow, Items);
  };
  // The lambda is kept inside the editor it points to, so capturing the bare pointer is enough.
  // The cell is asked for at the click, because one editor serves many cells.
  ed->OnEditButtonClick = [this, ed](TObject*) {
    if (OnEditButtonClick) OnEditButtonClick(this, ed->Cell().X, ed->Cell().Y);
  };
  return ed;
}

// ---- TStringGrid: storage ----------------------------------------------------------------

namespace {
// Cells() returns a reference, so a cell that is not stored needs a string that outlives the call.
const std::string kEmpty;

// Gives the new index of i after the item at From moves to To; the items in between close the gap.
// Moving 1 to 3 turns 1, 2, 3 into 3, 1, 2, and moving 3 to 1 turns them into 2, 3, 1. The result
// is one-to-one, so no two indexes ever collide.
int32_t Shifted(int32_t i, int32_t From, int32_t To) {
  if (i == From) return To;
  if (From < To && i > From && i <= To) return i - 1;
  if (From > To && i >= To && i < From) return i + 1;
  return i;
}
}  // namespace

// Tries the row found last, then the one stored after it, and searches the map only when both
// fail, so a walk down the rows costs almost no searching. FLastRow must be end() or point to a
// row still in FData: code that erases or rekeys rows has to reset it.
const TStringGrid::TRowCells* TStringGrid::RowCells(int32_t ARow) const {
  if (FLastRow != FData.end()) {
    if (FLastRow->first == ARow) return &FLastRow->second;
    const auto next = std::next(FLastRow);
    if (next != FData.end() && next->first == ARow) {
      FLastRow = next;
      return &next->second;
    }
  }
  const auto it = FData.find(ARow);
  if (it == FData.end()) return nullptr;
  FLastRow = it;
  return &it->second;
}

// The binary search relies on each row being sorted by Col with no column twice. MakeCell and
// ColumnMoved keep that order.
const TStringGrid::TCell* TStringGrid::FindCell(int32_t ACol, int32_t ARow) const {
  const TRowCells* row = RowCells(ARow);
  if (!row) return nullptr;
  const auto it = std::lower_bound(row->begin(), row->end(), ACol, [](const TCell& c, int32_t col) { return c.Col < col; });
  return it != row->end() && it->Col == ACol ? &*it : nullptr;
}

TStringGrid::TCell* TStringGrid::FindCell(int32_t ACol, int32_t ARow) {
  return const_cast<TCell*>(static_cast<const TStringGrid*>(this)->FindCell(ACol, ARow));
}

// Creates the row and the cell when they are missing, inserting at the sorted position. The caller
// must then store a text or an object, or an empty cell stays behind. The reference holds only
// until the row next gains or loses a cell.
TStringGrid::TCell& TStringGrid::MakeCell(int32_t ACol, int32_t ARow) {
  TRowCells& row = FData[ARow];
  const auto it = std::lower_bound(row.begin(), row.end(), ACol, [](const TCell& c, int32_t col) { return c.Col < col; });
  if (it != row.end() && it->Col == ACol) return *it;
  return *row.insert(it, TCell{ACol, std::string(), nullptr});
}

// A cell goes only when it has neither text nor object, so clearing one of them keeps the other. A
// row left without cells goes too, which keeps the storage sparse.
void TStringGrid::DropIfEmpty(int32_t ACol, int32_t ARow) {
  const auto r = FData.find(ARow);
  if (r == FData.end()) return;
  TRowCells& row = r->second;
  row.erase(std::remove_if(row.begin(), row.end(),
                           [ACol](const TCell& c) { return c.Col == ACol && c.Text.empty() && !c.Object; }),
            row.end());
  if (row.empty()) {
    // The cached iterator may point to the row about to be erased.
    FLastRow = FData.end();
    FData.erase(r);
  }
}

const std::string& TStringGrid::Cells(int32_t ACol, int32_t ARow) const {
  const TCell* c = FindCell(ACol, ARow);
  return c ? c->Text : kEmpty;
}

// Positions outside the grid are ignored without an error. An empty text is never stored: it
// clears an existing cell and drops it if no object is left.
void TStringGrid::SetCells(int32_t ACol, int32_t ARow, const std::string& Value) {
  if (ACol < 0 || ARow < 0 || ACol >= ColCount() || ARow >= RowCount()) return;
  if (Value.empty()) {
    TCell* c = FindCell(ACol, ARow);
    if (!c) return;
    c->Text.clear();
    DropIfEmpty(ACol, ARow);
  } else {
    MakeCell(ACol, ARow).Text = Value;
  }
  Invalidate();
  // An open editor on this cell has to reload the new text, unless the text has just come from
  // that editor.
  if (!FStoringEdit && ACol == Col() && ARow == Row()) InvalidateEditor();
}

TObject* TStringGrid::Objects(int32_t ACol, int32_t ARow) const {
  const TCell* c = FindCell(ACol, ARow);
  return c ? c->Object : nullptr;
}

// Only the pointer is kept: replacing or clearing it does not delete the object.
void TStringGrid::SetObjects(int32_t ACol, int32_t ARow, TObject* Value) {
  if (ACol < 0 || ARow < 0 || ACol >= ColCount() || ARow >= RowCount()) return;
  if (!Value) {
    TCell* c = FindCell(ACol, ARow);
    if (!c) return;
    c->Object = nullptr;
    DropIfEmpty(ACol, ARow);
  } else {
    MakeCell(ACol, ARow).Object = Value;
  }
}

int64_t TStringGrid::StoredCellCount() const {
  int64_t n = 0;
  for (const auto& [row, cells] : FData) n += static_cast<int64_t>(cells.size());
  return n;
}

// Cells that are not stored add empty strings, so the index in the list is the column. A row
// outside the grid gives an empty list.
TStringList TStringGrid::Rows(int32_t ARow) const {
  TStringList list;
  if (ARow < 0 || ARow >= RowCount()) return list;
  // The list is dense even when the grid is nearly empty, so its length is checked before anything
  // is added.
  if (ColCount() > MaxListCount) throw EInvalidGridOperation("Grid too large for a string list");
  for (int32_t c = 0; c < ColCount(); ++c) list.Add(Cells(c, ARow));
  return list;
}

TStringList TStringGrid::Cols(int32_t ACol) const {
  TStringList list;
  if (ACol < 0 || ACol >= ColCount()) return list;
  if (RowCount() > MaxListCount) throw EInvalidGridOperation("Grid too large for a string list");
  for (int32_t r = 0; r < RowCount(); ++r) list.Add(Cells(ACol, r));
  return list;
}

// With 5 columns and a list of 3 texts, columns 0 to 2 take the texts and columns 3 and 4 are
// cleared. Texts past the last column are ignored.
void TStringGrid::SetRows(int32_t ARow, const TStringList& Value) {
  if (ARow < 0 || ARow >= RowCount()) return;
  const int32_t n = std::min(Value.Count(), ColCount());
  // The texts beyond the list go; only stored cells can hold one.
  if (const TRowCells* row = RowCells(ARow)) {
    // The columns are collected first because SetCells can erase cells, or the whole row, while
    // the loop would still be walking them.
    std::vector<int32_t> beyond;
    for (const TCell& c : *row)
      if (c.Col >= n) beyond.push_back(c.Col);
    for (int32_t col : beyond) SetCells(col, ARow, std::string());
  }
  for (int32_t c = 0; c < n; ++c) SetCells(c, ARow, Value[c]);
}

void TStringGrid::SetCols(int32_t ACol, const TStringList& Value) {
  if (ACol < 0 || ACol >= ColCount()) return;
  const int32_t n = std::min(Value.Count(), RowCount());
  std::vector<int32_t> beyond;
  // Visits stored rows only, so a tall sparse grid stays cheap. The row numbers are gathered
  // before any change, since SetCells may erase map entries.
  for (const auto& [row, cells] : FData)
    if (row >= n && std::any_of(cells.begin(), cells.end(), [ACol](const TCell& c) { return c.Col == ACol; }))
      beyond.push_back(row);
  for (int32_t r : beyond) SetCells(ACol, r, std::string());
  for (int32_t r = 0; r < n; ++r) SetCells(ACol, r, Value[r]);
}

// ---- TStringGrid: the grid's hooks ----------------------------------------------------------

void TStringGrid::SizeChanged(int32_t OldColCount, int32_t OldRowCount) {
  // The map is ordered by row, so everything from the new row count on is one range at its end.
  if (RowCount() < OldRowCount) FData.erase(FData.lower_bound(RowCount()), FData.end());
  if (ColCount() < OldColCount) {
    // Each row is cut at the first column that no longer exists. A row left empty is erased, and
    // erase returns the next one to visit.
    for (auto it = FData.begin(); it != FData.end();) {
      TRowCells& row = it->second;
      row.erase(std::lower_bound(row.begin(), row.end(), ColCount(),
                                 [](const TCell& c, int32_t col) { return c.Col < col; }),
                row.end());
      it = row.empty() ? FData.erase(it) : std::next(it);
    }
  }
  FLastRow = FData.end();
  TCustomDrawGrid::SizeChanged(OldColCount, OldRowCount);
}

void TStringGrid::ColumnMoved(int32_t FromIndex, int32_t ToIndex) {
  for (auto& [row, cells] : FData) {
    for (TCell& c : cells) c.Col = Shifted(c.Col, FromIndex, ToIndex);
    // Renumbering breaks the order: columns 1, 2, 3 become 3, 1, 2 when 1 moves to 3. FindCell
    // needs them sorted again.
    std::sort(cells.begin(), cells.end(), [](const TCell& a, const TCell& b) { return a.Col < b.Col; });
  }
  FLastRow = FData.end();
  Invalidate();
  TCustomDrawGrid::ColumnMoved(FromIndex, ToIndex);
}

void TStringGrid::RowMoved(int32_t FromIndex, int32_t ToIndex) {
  // Only the rows between the two places change their keys.
  const int32_t lo = std::min(FromIndex, ToIndex), hi = std::max(FromIndex, ToIndex);
  // A key cannot change while its node is in the map, so the nodes are taken out, renumbered and
  // put back without copying their cells. All come out before any goes back, or a new key could
  // meet a row that has not moved yet.
  std::vector<decltype(FData)::node_type> moved;
  for (auto it = FData.lower_bound(lo); it != FData.end() && it->first <= hi;) {
    const auto next = std::next(it);
    moved.push_back(FData.extract(it));
    it = next;
  }
  for (auto& node : moved) {
    node.key() = Shifted(node.key(), FromIndex, ToIndex);
    FData.insert(std::move(node));
  }
  // The cached iterator may point to a row that now has another number.
  FLastRow = FData.end();
  Invalidate();
  TCustomDrawGrid::RowMoved(FromIndex, ToIndex);
}

void TStringGrid::DrawCell(int32_t ACol, int32_t ARow, const TRect& ARect, TGridDrawState AState) {
  if (DefaultDrawing()) {
    const std::string& text = Cells(ACol, ARow);
    if (!text.empty()) {
      TCanvas& c = Canvas();
      // No glyph is narrower than a pixel in practice: more bytes than four per
      // pixel of the cell never show, however long the text.
      const size_t room = static_cast<size_t>(std::max(0, ARect.Width())) * 4 + 16;
      // A cell 100 pixels wide allows 416 bytes. The max() above keeps a negative width from
      // becoming a huge unsigned number.
      const std::string_view shown = Utf8Head(text, room);
      const int32_t y = ARect.Top + (ARect.Height() - c.TextHeight(shown)) / 2;
      c.Brush().SetStyle(bsClear);
      c.TextRect(ARect, ARect.Left + look::TextMargin, y, shown);
      c.Brush().SetStyle(bsSolid);
    }
  }
  // The event comes last, so a handler paints over the default text. With DefaultDrawing off it is
  // the only drawing done here.
  TCustomDrawGrid::DrawCell(ACol, ARow, ARect, AState);
}

// Calls the event directly instead of the inherited method, which would start the handler with an
// empty string rather than the stored text.
std::string TStringGrid::GetEditText(int32_t ACol, int32_t ARow) {
  std::string value = Cells(ACol, ARow);
  if (OnGetEditText) OnGetEditText(this, ACol, ARow, value);
  return value;
}

void TStringGrid::SetEditText(int32_t ACol, int32_t ARow, const std::string& Value) {
  // The editor already shows the text: storing it must not reload it.
  FStoringEdit = true;
  SetCells(ACol, ARow, Value);
  FStoringEdit = false;
  // The event fires after the text is stored, so a handler that reads Cells() sees the new value.
  TCustomDrawGrid::SetEditText(ACol, ARow, Value);
}

}  // namespace qel
