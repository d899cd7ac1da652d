// The grid: properties, geometry on screen, scrolling, selection and painting.
// Input (mouse, keys, sizing, moving) is in Grids_input.cpp, the in-place
// editor in Grids_editor.cpp, the draw and string grids in Grids_string.cpp.
#include <algorithm>

#include "qel/platform/Grids.h"
#include "qel/platform/SysUtils.h"
#include "qel/platform/System.h"

namespace qel {

namespace {
// Thickness in pixels that UpdateLayout takes off each side of the control when the border style
// is bsSingle.
constexpr int32_t kBorder = 1;
const char* const kIndexError = "Grid index out of range";

// Takes 64-bit values because sums of axis offsets can exceed int32; the narrowing is exact as
// long as lo <= hi and both bounds fit in int32.
int32_t Clamp32(int64_t v, int64_t lo, int64_t hi) { return static_cast<int32_t>(std::clamp(v, lo, hi)); }

// The smallest t in [Lo, Hi] with Start(t) >= Value (Hi when none).
int32_t FirstStartingFrom(const TGridAxis& A, int32_t Lo, int32_t Hi, int64_t Value) {
  // Binary search that relies on Start never decreasing with the index. Start(Hi) itself is not
  // tested, which is why Hi comes back when nothing below it qualifies. With starts 0, 65, 130,
  // 195 and Value 100 over [0, 3], mid 1 gives 65 and raises Lo to 2, then mid 2 gives 130 and
  // lowers Hi to 2, the result.
  while (Lo < Hi) {
    const int32_t mid = Lo + (Hi - Lo) / 2;
    if (A.Start(mid) >= Value)
      Hi = mid;
    else
      Lo = mid + 1;
  }
  return Lo;
}
}  // namespace

TCustomGrid::TCustomGrid(TComponent* AOwner) : TCustomControl(AOwner) {
  // The options must be set before ApplyLineWidths, which derives the line widths of both axes
  // from them.
  FOptions = {goFixedVertLine, goFixedHorzLine, goVertLine, goHorzLine, goRangeSelect};
  FCols.SetDefaultSize(64);
  FRows.SetDefaultSize(24);
  ApplyLineWidths();
  FCols.SetCount(5);
  FRows.SetCount(5);
  SetTabStop(true);
  FHBar.Kind = sbHorizontal;
  FVBar.Kind = sbVertical;
  // Pos is passed by reference so that ScrollBarScrolled can hand back the position the grid
  // really took.
  FHBar.OnScroll = [this](TScrollCode Code, int32_t& Pos) { ScrollBarScrolled(true, Code, Pos); };
  FVBar.OnScroll = [this](TScrollCode Code, int32_t& Pos) { ScrollBarScrolled(false, Code, Pos); };
  FHBar.OnChange = [this] { Invalidate(); };
  FVBar.OnChange = [this] { Invalidate(); };
  SetBounds(0, 0, 320, 120);
  // SetBounds lays out only when the size differs from the one before, so this call makes the cell
  // area and the bars valid in either case.
  UpdateLayout();
}

TCustomGrid::~TCustomGrid() = default;

// ---- geometry ----------------------------------------------------------------------

TCustomGrid::TAxisView TCustomGrid::View(bool Horz) const {
  // Gathers the pixel origin and length of the cell area, the fixed count and the first scrolling
  // index of one axis, so that the geometry below is written once for columns and rows.
  TAxisView v;
  v.Origin = Horz ? FArea.Left : FArea.Top;
  v.Length = Horz ? FArea.Width() : FArea.Height();
  v.Fixed = Horz ? FFixedCols : FFixedRows;
  v.First = Horz ? FTop.X : FTop.Y;
  return v;
}

// Fixed cells sit at their plain axis offset; scrolling cells follow the fixed part, less what is
// scrolled away; INT64_MIN marks a cell scrolled out of view. With cells 65 apart, origin 1, one
// fixed column and first column 3, column 4 lies at 1 + 65 + 260 - 195 = 131. The result may lie
// beyond the area, so callers compare it with the far edge.
int64_t TCustomGrid::PosOf(bool Horz, int32_t Index) const {
  const TAxisView v = View(Horz);
  const TGridAxis& a = Axis(Horz);
  if (Index < v.Fixed) return v.Origin + a.Start(Index);
  if (Index < v.First) return INT64_MIN;
  return v.Origin + a.Start(v.Fixed) + a.Start(Index) - a.Start(v.First);
}

// The inverse of PosOf: offsets past the fixed part skip the cells that are scrolled away. In the
// example there, pixel 140 gives q = 139, then 139 - 65 + 195 = 269, which falls in column 4 (260
// to 324). Positions outside the cell area or behind the last cell give -1.
int32_t TCustomGrid::IndexAtPos(bool Horz, int32_t Pos) const {
  const TAxisView v = View(Horz);
  const TGridAxis& a = Axis(Horz);
  const int64_t q = int64_t{Pos} - v.Origin;
  if (q < 0 || q >= v.Length) return -1;
  const int64_t fe = a.Start(v.Fixed);
  const int32_t i = q < fe ? a.IndexAt(q) : a.IndexAt(q - fe + a.Start(v.First));
  return i >= 0 && i < a.Count() ? i : -1;
}

// The furthest first index worth scrolling to: from there the remaining cells fit into the room
// beside the fixed ones. Ten rows 25 apart with one fixed and Length 110 leave room 85, so the
// search wants a start of at least 250 - 85 = 165 and finds row 7 at 175.
int32_t TCustomGrid::MaxFirst(bool Horz, int32_t Length) const {
  const TGridAxis& a = Axis(Horz);
  const int32_t fixed = Horz ? FFixedCols : FFixedRows;
  const int32_t n = a.Count();
  const int64_t fe = a.Start(fixed), total = a.Total();
  const int64_t room = int64_t{Length} - fe;
  if (total - fe <= room) return fixed;
  // A last cell larger than the room would push the search to n, so the result is capped at the
  // last cell. As the fixed count stays below n, the result is never below fixed, which the
  // std::clamp calls using it as upper bound depend on.
  return std::min(n - 1, FirstStartingFrom(a, fixed, n, total - room));
}

int32_t TCustomGrid::LastFullyVisible(bool Horz) const {
  const TAxisView v = View(Horz);
  const TGridAxis& a = Axis(Horz);
  // The axis offset where the cell area ends.
  const int64_t end = a.Start(v.First) + (int64_t{v.Length} - a.Start(v.Fixed));
  // No room is left beside the fixed cells; First - 1 makes the visible counts come out as 0.
  if (end <= a.Start(v.First)) return v.First - 1;
  const int32_t j = a.IndexAt(end - 1);
  if (j >= a.Count()) return a.Count() - 1;
  // Size leaves out the grid line, so a cell still counts as fully visible when only its line is
  // cut off. With a start of 130, a size of 64 and end at 194 the cell counts; with end at 193 the
  // one before it is returned.
  return a.Start(j) + a.Size(j) <= end ? j : j - 1;
}

int32_t TCustomGrid::VisibleRowCount() const { return std::max(0, LastFullyVisible(false) - FTop.Y + 1); }
int32_t TCustomGrid::VisibleColCount() const { return std::max(0, LastFullyVisible(true) - FTop.X + 1); }

// Width of the fixed columns plus everything from the first scrolling column on, cut to the cell
// area. Five columns 65 apart, one fixed and the first at 3, give 65 + 325 - 195 = 195.
int32_t TCustomGrid::GridWidth() const {
  const TAxisView v = View(true);
  const int64_t ext = FCols.Start(v.Fixed) + FCols.Total() - FCols.Start(v.First);
  return Clamp32(ext, 0, v.Length);
}

int32_t TCustomGrid::GridHeight() const {
  const TAxisView v = View(false);
  const int64_t ext = FRows.Start(v.Fixed) + FRows.Total() - FRows.Start(v.First);
  return Clamp32(ext, 0, v.Length);
}

// A miss on either axis makes both coordinates -1, so callers need to test just one of them.
TGridCoord TCustomGrid::MouseCoord(int32_t X, int32_t Y) const {
  const int32_t c = IndexAtPos(true, X), r = IndexAtPos(false, Y);
  if (c < 0 || r < 0) return TGridCoord{-1, -1};
  return TGridCoord{c, r};
}

// Empty for an index out of range, a cell scrolled away or one that starts behind the area. A cell
// that is partly in view gets its full size, so the rectangle can reach beyond FArea.
TRect TCustomGrid::CellRect(int32_t ACol, int32_t ARow) const {
  if (ACol < 0 || ARow < 0 || ACol >= ColCount() || ARow >= RowCount()) return TRect();
  const int64_t x = PosOf(true, ACol), y = PosOf(false, ARow);
  // This test and the next one come before the narrowing casts, since the marker value and far
  // positions do not fit in int32.
  if (x == INT64_MIN || y == INT64_MIN) return TRect();
  // In view when the cell starts inside the cell area.
  if (x >= FArea.Right || y >= FArea.Bottom) return TRect();
  return TRect(static_cast<int32_t>(x), static_cast<int32_t>(y), static_cast<int32_t>(x + FCols.Size(ACol)),
               static_cast<int32_t>(y + FRows.Size(ARow)));
}

// ---- layout and scrolling ---------------------------------------------------------

bool TCustomGrid::UpdateLayout() {
  // Works out the cell area and the bars, then pulls FTop back into its valid range. It calls no
  // hook itself; the result tells whether FTop moved, and Relayout reports that.
  const int32_t b = FBorderStyle == bsSingle ? kBorder : 0;
  // The maximum keeps the rectangle from turning inside out when the control is smaller than its
  // borders.
  const TRect inner(b, b, std::max(b, Width() - b), std::max(b, Height() - b));
  const bool allowH = FScrollBars == ssHorizontal || FScrollBars == ssBoth;
  const bool allowV = FScrollBars == ssVertical || FScrollBars == ssBoth;
  auto fits = [&](bool horz, int32_t length) {
    const TGridAxis& a = Axis(horz);
    // The second test covers content that is too long but cannot scroll: with a single scrolling
    // cell larger than the room, MaxFirst is the fixed count and a bar would have nowhere to go.
    return a.Total() <= length || MaxFirst(horz, length) == (horz ? FFixedCols : FFixedRows);
  };
  const int32_t s = look::ScrollBarSize;
  // Each bar takes space from the other axis, so the vertical one is tested again once the
  // horizontal one is shown. With bars of 16 pixels, rows totalling 110 fit a height of 118 but
  // not the 102 left above a horizontal bar. A third pass is not needed because h is already set
  // by then.
  bool v = allowV && !fits(false, inner.Height());
  const bool h = allowH && !fits(true, inner.Width() - (v ? s : 0));
  if (h && !v) v = allowV && !fits(false, inner.Height() - s);
  FArea = TRect(inner.Left, inner.Top, std::max(inner.Left, inner.Right - (v ? s : 0)),
                std::max(inner.Top, inner.Bottom - (h ? s : 0)));
  FVBar.Bounds = v ? TRect(FArea.Right, inner.Top, inner.Right, FArea.Bottom) : TRect();
  FHBar.Bounds = h ? TRect(inner.Left, FArea.Bottom, FArea.Right, inner.Bottom) : TRect();
  FHBarShown = h;
  FVBarShown = v;
  const TGridCoord old = FTop;
  // Must follow the assignment of FArea, since MaxFirst depends on the new lengths.
  FTop.X = std::clamp(FTop.X, FFixedCols, MaxFirst(true, FArea.Width()));
  FTop.Y = std::clamp(FTop.Y, FFixedRows, MaxFirst(false, FArea.Height()));
  SyncScrollBars();
  return !(FTop == old);
}

// Expects FArea, FTop and the shown flags to be up to date, so it runs after each change of them.
void TCustomGrid::SyncScrollBars() {
  const int32_t maxX = MaxFirst(true, FArea.Width()), maxY = MaxFirst(false, FArea.Height());
  FHBar.Enabled = FHBarShown;
  FVBar.Enabled = FVBarShown;
  // At least 1, so that a page step still moves when no cell fits completely.
  FHBar.LargeChange = std::max(1, VisibleColCount());
  FVBar.LargeChange = std::max(1, VisibleRowCount());
  // Max - Page + 1 is the last first index that fills the view.
  FHBar.SetParams(FTop.X, FFixedCols, ColCount() - 1, ColCount() - maxX);
  // Ten rows with maxY 7 give a page of 3, and 9 - 3 + 1 = 7 is the last position the thumb
  // reaches.
  FVBar.SetParams(FTop.Y, FFixedRows, RowCount() - 1, RowCount() - maxY);
}

// Common path for changes that affect sizes, counts or the area. The hook comes last so that it
// sees the finished layout, and is skipped if the grid was destroyed along the way.
void TCustomGrid::Relayout() {
  TAliveToken alive(this);
  const bool moved = UpdateLayout();
  Invalidate();
  UpdateEditor();
  if (moved && alive) TopLeftChanged();
}

// Scrolling by property, by bar and by ScrollInView goes through here. Requests out of range land
// on the nearest valid index, and a request that changes nothing causes no repaint and no
// TopLeftChanged.
void TCustomGrid::SetFirst(int32_t ACol, int32_t ARow) {
  ACol = std::clamp(ACol, FFixedCols, MaxFirst(true, FArea.Width()));
  ARow = std::clamp(ARow, FFixedRows, MaxFirst(false, FArea.Height()));
  if (ACol == FTop.X && ARow == FTop.Y) return;
  FTop = TGridCoord{ACol, ARow};
  SyncScrollBars();
  Invalidate();
  TAliveToken alive(this);
  UpdateEditor();
  if (alive) TopLeftChanged();
}

void TCustomGrid::SetTopRow(int32_t Value) { SetFirst(FTop.X, Value); }
void TCustomGrid::SetLeftCol(int32_t Value) { SetFirst(Value, FTop.Y); }

// Scrolls as little as possible: a cell before the view becomes the first one, a cell behind it
// becomes the last full one, and a fixed index leaves its axis alone.
void TCustomGrid::ScrollInView(int32_t ACol, int32_t ARow) {
  int32_t first[2] = {FTop.X, FTop.Y};
  const int32_t index[2] = {ACol, ARow};
  for (int k = 0; k < 2; ++k) {
    const bool horz = k == 0;
    const TAxisView v = View(horz);
    const TGridAxis& a = Axis(horz);
    const int32_t i = index[k];
    if (i < v.Fixed) continue;
    if (i < v.First) {
      first[k] = i;
    } else if (i > LastFullyVisible(horz)) {
      // The first index from which the cell ends inside the area.
      const int64_t room = int64_t{v.Length} - a.Start(v.Fixed);
      // Rows of 24 pixels, 25 apart, with room 85: row 6 ends at 174, so the first row must start
      // at 89 or later, which is row 4 at 100. The upper limit i shows a cell larger than the room
      // from its start.
      first[k] = FirstStartingFrom(a, v.First, i, a.Start(i) + a.Size(i) - room);
    }
  }
  // Both axes move in one call, so a diagonal jump reports TopLeftChanged once.
  SetFirst(first[0], first[1]);
}

void TCustomGrid::ScrollBarScrolled(bool Horz, TScrollCode Code, int32_t& Pos) {
  if (Code == scEndScroll) return;
  // Without thumb tracking the thumb moves alone and the view follows on release.
  if (Code == scTrack && !FOptions.Contains(goThumbTracking)) return;
  TAliveToken alive(this);
  if (Horz)
    SetFirst(Pos, FTop.Y);
  else
    SetFirst(FTop.X, Pos);
  // Writes back the clamped index so that the bar agrees with the view; FTop may be read only
  // while the grid still exists.
  if (alive) Pos = Horz ? FTop.X : FTop.Y;
}

// ---- the current cell and the selection --------------------------------------------

TGridRect TCustomGrid::Selection() const {
  // Anchor and current cell are opposite corners in either order, so a selection dragged up or to
  // the left is normalised here.
  TGridRect r{std::min(FAnchor.X, FCurrent.X), std::min(FAnchor.Y, FCurrent.Y), std::max(FAnchor.X, FCurrent.X),
              std::max(FAnchor.Y, FCurrent.Y)};
  if (FOptions.Contains(goRowSelect)) {
    r.Left = FFixedCols;
    r.Right = ColCount() - 1;
  }
  return r;
}

void TCustomGrid::SetSelection(const TGridRect& Value) {
  // Positions one step outside the cells, -1 and the count, are accepted, so neither corner is
  // sure to name a real cell afterwards. Unlike MoveColRow, this neither asks SelectCell nor
  // scrolls.
  auto cx = [&](int32_t v) { return std::clamp(v, -1, ColCount()); };
  auto cy = [&](int32_t v) { return std::clamp(v, -1, RowCount()); };
  FAnchor = TGridCoord{cx(Value.Left), cy(Value.Top)};
  FCurrent = TGridCoord{cx(Value.Right), cy(Value.Bottom)};
  SelectionChanged();
}

void TCustomGrid::SelectionChanged() {
  Invalidate();
  UpdateEditor();
}

// Needs each fixed count to be below its cell count, or the clamp bounds would cross; callers
// therefore adjust the fixed count first.
void TCustomGrid::ClampCurrent() {
  for (TGridCoord* p : {&FCurrent, &FAnchor}) {
    p->X = std::clamp(p->X, FFixedCols, ColCount() - 1);
    p->Y = std::clamp(p->Y, FFixedRows, RowCount() - 1);
  }
}

// Moves the current cell if SelectCell agrees. With MoveAnchor false the anchor stays put and the
// selection stretches from it to the new cell; Show also scrolls the cell into view.
void TCustomGrid::MoveColRow(int32_t ACol, int32_t ARow, bool MoveAnchor, bool Show) {
  if (ACol < 0 || ARow < 0 || ACol >= ColCount() || ARow >= RowCount()) throw EInvalidGridOperation(kIndexError);
  // SelectCell and the scrolling hooks are overridable and may destroy the grid, so the token is
  // tested after each before a member is touched.
  TAliveToken alive(this);
  const bool allowed = SelectCell(ACol, ARow);
  if (!alive || !allowed) return;
  // Read after SelectCell, so that a move made inside that hook counts as part of the old state.
  const TGridCoord oldCurrent = FCurrent, oldAnchor = FAnchor;
  FCurrent = TGridCoord{ACol, ARow};
  // Without goRangeSelect the anchor follows every move, which keeps the selection to a single
  // cell.
  if (MoveAnchor || !FOptions.Contains(goRangeSelect)) FAnchor = FCurrent;
  if (Show) {
    ScrollInView(ACol, ARow);
    if (!alive) return;
  }
  if (!(FCurrent == oldCurrent) || !(FAnchor == oldAnchor)) SelectionChanged();
}

void TCustomGrid::FocusCell(int32_t ACol, int32_t ARow, bool MoveAnchor) { MoveColRow(ACol, ARow, MoveAnchor, true); }
void TCustomGrid::SetCol(int32_t Value) { MoveColRow(Value, FCurrent.Y, true, true); }
void TCustomGrid::SetRow(int32_t Value) { MoveColRow(FCurrent.X, Value, true, true); }

// ---- properties --------------------------------------------------------------------

void TCustomGrid::SetColCount(int32_t Value) {
  // There is at least one column, which leaves room for the rule that the fixed count is below the
  // column count.
  Value = std::clamp(Value, 1, MaxGridCount);
  const int32_t old = ColCount();
  if (Value == old) return;
  FCols.SetCount(Value);
  // Keeps one scrolling column: going from 5 columns with 2 fixed down to 2 columns leaves 1
  // fixed. This has to precede ClampCurrent.
  FFixedCols = std::min(FFixedCols, Value - 1);
  ClampCurrent();
  TAliveToken alive(this);
  Relayout();
  // The hook receives the former counts; the row count did not change, so the present one serves.
  if (alive) SizeChanged(old, RowCount());
}

void TCustomGrid::SetRowCount(int32_t Value) {
  Value = std::clamp(Value, 1, MaxGridCount);
  const int32_t old = RowCount();
  if (Value == old) return;
  FRows.SetCount(Value);
  FFixedRows = std::min(FFixedRows, Value - 1);
  ClampCurrent();
  TAliveToken alive(this);
  Relayout();
  if (alive) SizeChanged(ColCount(), old);
}

// Rejects bad values with an exception, where SetColCount adjusts them.
void TCustomGrid::SetFixedCols(int32_t Value) {
  if (Value < 0) throw EInvalidGridOperation(kIndexError);
  if (Value >= ColCount()) throw EInvalidGridOperation("Fixed column count must be less than column count");
  if (Value == FFixedCols) return;
  FFixedCols = Value;
  // Moves the current cell and the anchor out of columns that have just become fixed.
  ClampCurrent();
  Relayout();
}

void TCustomGrid::SetFixedRows(int32_t Value) {
  if (Value < 0) throw EInvalidGridOperation(kIndexError);
  if (Value >= RowCount()) throw EInvalidGridOperation("Fixed row count must be less than row count");
  if (Value == FFixedRows) return;
  FFixedRows = Value;
  ClampCurrent();
  Relayout();
}

void TCustomGrid::SetDefaultColWidth(int32_t Value) {
  // There is no test for an equal value, so setting the present width again still lays out and
  // calls ColWidthsChanged.
  FCols.SetDefaultSize(Value);
  TAliveToken alive(this);
  Relayout();
  if (alive) ColWidthsChanged();
}

void TCustomGrid::SetDefaultRowHeight(int32_t Value) {
  FRows.SetDefaultSize(Value);
  TAliveToken alive(this);
  Relayout();
  if (alive) RowHeightsChanged();
}

void TCustomGrid::SetColWidths(int32_t Index, int32_t Value) {
  // An index out of range is ignored without an exception. The comparison uses the clamped value,
  // so asking for -5 on a column of width 0 counts as no change.
  if (Index < 0 || Index >= ColCount() || FCols.Size(Index) == std::clamp(Value, 0, MaxGridSize)) return;
  FCols.SetSize(Index, Value);
  TAliveToken alive(this);
  Relayout();
  if (alive) ColWidthsChanged();
}

void TCustomGrid::SetRowHeights(int32_t Index, int32_t Value) {
  if (Index < 0 || Index >= RowCount() || FRows.Size(Index) == std::clamp(Value, 0, MaxGridSize)) return;
  FRows.SetSize(Index, Value);
  TAliveToken alive(this);
  Relayout();
  if (alive) RowHeightsChanged();
}

// An axis has one line width for all its cells, so space is reserved everywhere as soon as either
// the fixed or the normal line option is set; Paint decides which of the lines are drawn.
void TCustomGrid::ApplyLineWidths() {
  const bool vert = FOptions.Contains(goFixedVertLine) || FOptions.Contains(goVertLine);
  const bool horz = FOptions.Contains(goFixedHorzLine) || FOptions.Contains(goHorzLine);
  FCols.SetLineWidth(vert ? FGridLineWidth : 0);
  FRows.SetLineWidth(horz ? FGridLineWidth : 0);
}

void TCustomGrid::SetGridLineWidth(int32_t Value) {
  Value = std::clamp(Value, 0, MaxGridSize);
  if (Value == FGridLineWidth) return;
  FGridLineWidth = Value;
  ApplyLineWidths();
  Relayout();
}

void TCustomGrid::SetOptions(TGridOptions Value) {
  // Row selection rules out the permanent editor. Excluding it before the comparison lets a
  // request for both match the options already stored.
  if (Value.Contains(goRowSelect)) Value.Exclude(goAlwaysShowEditor);
  if (Value == FOptions) return;
  FOptions = Value;
  if (FOptions.Contains(goRowSelect)) FAnchor = FCurrent;
  const int32_t oldX = FCols.LineWidth(), oldY = FRows.LineWidth();
  ApplyLineWidths();
  // Compares effective widths: dropping goVertLine while goFixedVertLine stays set moves no cell
  // and needs no new layout.
  if (FCols.LineWidth() != oldX || FRows.LineWidth() != oldY) {
    TAliveToken alive(this);
    Relayout();
    if (!alive) return;
  }
  Invalidate();
  // An editor opened through editor mode survives a change of options unless row selection is on;
  // otherwise goAlwaysShowEditor alone decides.
  if (!FEditorMode) {
    if (FOptions.Contains(goAlwaysShowEditor))
      ShowEditor();
    else
      HideEditor();
  } else if (FOptions.Contains(goRowSelect)) {
    HideEditor();
  }
}

void TCustomGrid::SetFixedColor(TColor Value) {
  if (SetField(FFixedColor, Value)) Invalidate();
}

void TCustomGrid::SetDefaultDrawing(bool Value) {
  if (SetField(FDefaultDrawing, Value)) Invalidate();
}

void TCustomGrid::SetScrollBars(TScrollStyle Value) {
  if (SetField(FScrollBars, Value)) Relayout();
}

void TCustomGrid::SetBorderStyle(TBorderStyle Value) {
  // Any style other than bsNone is stored as bsSingle, so the rest of the code has just two cases.
  Value = Value == bsNone ? bsNone : bsSingle;
  if (SetField(FBorderStyle, Value)) Relayout();
}

void TCustomGrid::SetDrawingStyle(TGridDrawingStyle Value) {
  if (SetField(FDrawingStyle, Value)) Invalidate();
}

void TCustomGrid::SetGradientStartColor(TColor Value) {
  // SetField stands first so that the colour is stored even while the gradient style is off; the
  // repaint is then left out.
  if (SetField(FGradientStart, Value) && FDrawingStyle == gdsGradient) Invalidate();
}

void TCustomGrid::SetGradientEndColor(TColor Value) {
  if (SetField(FGradientEnd, Value) && FDrawingStyle == gdsGradient) Invalidate();
}

void TCustomGrid::FillFixedCell(const TRect& R) {
  TCanvas& c = Canvas();
  if (FDrawingStyle != gdsGradient) {
    look::Fill(c, R, FFixedColor);
    return;
  }
  // Channels are taken apart below, so system colours must be resolved first: clBtnFace is
  // 0xFF00000F and would blend as a red of 15.
  const TColor a = ColorToRGB(FGradientStart), b = ColorToRGB(FGradientEnd);
  const int32_t h = R.Height();
  for (int32_t i = 0; i < h; ++i) {
    // Dividing by h - 1 makes the last line reach the end colour exactly, and the test avoids a
    // division by zero for a height of 1. Over 5 lines a channel going from 200 to 100 takes 200,
    // 175, 150, 125 and 100.
    const double t = h > 1 ? static_cast<double>(i) / (h - 1) : 0.0;
    TColor rgb = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
      const double from = (a >> shift) & 0xFF, to = (b >> shift) & 0xFF;
      rgb |= static_cast<TColor>(Round<int32_t>(from + (to - from) * t)) << shift;
    }
    look::Fill(c, TRect(R.Left, R.Top + i, R.Right, R.Top + i + 1), rgb);
  }
}

void TCustomGrid::SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) {
  // Compared before the base call, which replaces the old size.
  const bool sized = AWidth != Width() || AHeight != Height();
  TAliveToken alive(this);
  TCustomControl::SetBounds(ALeft, ATop, AWidth, AHeight);
  // Descendants may handle WMSize without the base: lay out here as well.
  if (sized && alive) Relayout();
}

void TCustomGrid::WMSize(int32_t NewClientWidth, int32_t NewClientHeight) {
  // Lays out before the base class handles the message, so that code run from there finds the new
  // cell area.
  TAliveToken alive(this);
  Relayout();
  if (alive) TCustomControl::WMSize(NewClientWidth, NewClientHeight);
}

// ---- hooks -------------------------------------------------------------------------

void TCustomGrid::DrawCell(int32_t, int32_t, const TRect&, TGridDrawState) {}
// An override returning false makes MoveColRow leave the current cell, the anchor and the scroll
// position as they are.
bool TCustomGrid::SelectCell(int32_t, int32_t) { return true; }
void TCustomGrid::TopLeftChanged() {}
void TCustomGrid::ColWidthsChanged() {}
void TCustomGrid::RowHeightsChanged() {}
void TCustomGrid::SizeChanged(int32_t, int32_t) {}
void TCustomGrid::ColumnMoved(int32_t, int32_t) {}
void TCustomGrid::RowMoved(int32_t, int32_t) {}

// ---- moving columns and rows -------------------------------------------------------

namespace {
// Where an index lands when From moves to To.
int32_t Shifted(int32_t i, int32_t From, int32_t To) {
  // The cells between the two places close up by one. Moving 1 to 3 sends 1 to 3, 2 to 1 and 3 to
  // 2; moving 3 to 1 sends 3 to 1, 1 to 2 and 2 to 3.
  if (i == From) return To;
  if (From < To && i > From && i <= To) return i - 1;
  if (From > To && i >= To && i < From) return i + 1;
  return i;
}
}  // namespace

void TCustomGrid::MoveColumn(int32_t FromIndex, int32_t ToIndex) {
  if (FromIndex < 0 || ToIndex < 0 || FromIndex >= ColCount() || ToIndex >= ColCount())
    throw EInvalidGridOperation(kIndexError);
  if (FromIndex == ToIndex) return;
  FCols.Move(FromIndex, ToIndex);
  // The current cell and the anchor stay with their columns rather than with their old indices.
  FCurrent.X = Shifted(FCurrent.X, FromIndex, ToIndex);
  FAnchor.X = Shifted(FAnchor.X, FromIndex, ToIndex);
  TAliveToken alive(this);
  Relayout();
  if (alive) ColumnMoved(FromIndex, ToIndex);
}

void TCustomGrid::MoveRow(int32_t FromIndex, int32_t ToIndex) {
  if (FromIndex < 0 || ToIndex < 0 || FromIndex >= RowCount() || ToIndex >= RowCount())
    throw EInvalidGridOperation(kIndexError);
  if (FromIndex == ToIndex) return;
  FRows.Move(FromIndex, ToIndex);
  FCurrent.Y = Shifted(FCurrent.Y, FromIndex, ToIndex);
  FAnchor.Y = Shifted(FAnchor.Y, FromIndex, ToIndex);
  TAliveToken alive(this);
  Relayout();
  if (alive) RowMoved(FromIndex, ToIndex);
}

// ---- painting ----------------------------------------------------------------------

void TCustomGrid::VisibleSpans(bool Horz, std::vector<TSpan>& Out, size_t& FixedSpans) const {
  // Lists the cells in view on one axis, fixed ones first; FixedSpans is the number of these and
  // so the index of the first scrolling span. The walk stops at the end of the area, so its cost
  // follows what is visible.
  const TAxisView v = View(Horz);
  const TGridAxis& a = Axis(Horz);
  const int64_t end = int64_t{v.Origin} + v.Length;
  const int64_t def = a.DefaultSize(), line = a.LineWidth();
  Out.clear();
  // The cells of [From, Limit) that start before the end, placed from Pos on.
  auto collect = [&](int32_t From, int32_t Limit, int64_t Pos) {
    // The next index with a size of its own; cells before it take the default size without a
    // lookup.
    int32_t nextOwn = a.NextOwn(From);
    for (int32_t i = From; i < Limit && Pos < end;) {
      // Cells without extent would never advance Pos, and the loop would visit every one of a
      // possibly huge count, so the whole run is skipped.
      if (i < nextOwn && def + line == 0) {
        i = nextOwn;  // a run of cells of no extent
        continue;
      }
      int64_t size = def;
      if (i == nextOwn) {
        size = a.Size(i);
        nextOwn = a.NextOwn(i + 1);
      }
      // Pos is below end here, so it fits in int32. A cell of size 0 is listed too when lines have
      // a width, because its line still takes space.
      Out.push_back(TSpan{i, static_cast<int32_t>(Pos), static_cast<int32_t>(size)});
      Pos += size + line;
      ++i;
    }
  };
  collect(0, v.Fixed, v.Origin);
  FixedSpans = Out.size();
  collect(v.First, a.Count(), v.Origin + a.Start(v.Fixed));
}

void TCustomGrid::Paint() {
  TCustomControl::Paint();
  TCanvas& c = Canvas();
  const TAxisView vx = View(true), vy = View(false);
  // The widths of the vertical and the horizontal lines (0 for an axis without lines).
  const int32_t lx = FCols.LineWidth(), ly = FRows.LineWidth();

  // The columns and rows in view: the fixed ones, then the scrolling ones.
  std::vector<TSpan> cols, rows;
  size_t fixedColSpans = 0, fixedRowSpans = 0;
  VisibleSpans(true, cols, fixedColSpans);
  VisibleSpans(false, rows, fixedRowSpans);

  // Cells cut off at the edge are drawn in full size, and the clip keeps them off the scroll bars
  // and the border.
  c.SetClipRect(FArea);
  c.Pen().SetMode(pmCopy);

  // Grid lines first: what a cell draws beyond its rectangle stays on top.
  if ((lx > 0 || ly > 0) && !cols.empty() && !rows.empty()) {
    // Where the spans [From, To) end; an empty part ends where it starts:
    // at Start, or at the next span in view.
    auto end = [](const std::vector<TSpan>& s, size_t from, size_t to, int32_t line, int32_t start) {
      return from < to ? s[to - 1].Pos + s[to - 1].Size + line : from < s.size() ? s[from].Pos : start;
    };
    const int32_t fixedRowsTop = vy.Origin, fixedRowsEnd = end(rows, 0, fixedRowSpans, ly, vy.Origin);
    const int32_t rowsTop = fixedRowSpans < rows.size() ? rows[fixedRowSpans].Pos : fixedRowsEnd;
    const int32_t rowsEnd = end(rows, fixedRowSpans, rows.size(), ly, rowsTop);
    const int32_t fixedColsLeft = vx.Origin, fixedColsEnd = end(cols, 0, fixedColSpans, lx, vx.Origin);
    const int32_t colsLeft = fixedColSpans < cols.size() ? cols[fixedColSpans].Pos : fixedColsEnd;
    const int32_t colsEnd = end(cols, fixedColSpans, cols.size(), lx, colsLeft);
    const bool fv = FOptions.Contains(goFixedVertLine), nv = FOptions.Contains(goVertLine);
    const bool fh = FOptions.Contains(goFixedHorzLine), nh = FOptions.Contains(goHorzLine);
    // A column's line runs down its right side in two pieces. The piece beside the fixed rows
    // follows goFixedVertLine for every column; the piece beside the scrolling rows follows that
    // option for fixed columns and goVertLine for the others.
    for (size_t k = 0; k < cols.size() && lx > 0; ++k) {
      const int32_t x = cols[k].Pos + cols[k].Size;
      const bool fixedCol = k < fixedColSpans;
      if (fv) look::Fill(c, TRect(x, fixedRowsTop, x + lx, fixedRowsEnd), look::FixedGridLine);
      if (fixedCol ? fv : nv)
        look::Fill(c, TRect(x, rowsTop, x + lx, rowsEnd), fixedCol ? look::FixedGridLine : look::GridLine);
    }
    for (size_t k = 0; k < rows.size() && ly > 0; ++k) {
      const int32_t y = rows[k].Pos + rows[k].Size;
      const bool fixedRow = k < fixedRowSpans;
      if (fh) look::Fill(c, TRect(fixedColsLeft, y, fixedColsEnd, y + ly), look::FixedGridLine);
      if (fixedRow ? fh : nh)
        look::Fill(c, TRect(colsLeft, y, colsEnd, y + ly), fixedRow ? look::FixedGridLine : look::GridLine);
    }
  }

  // The cells.
  const TGridRect sel = Selection();
  const bool focused = GridFocused();
  const bool rowSelect = FOptions.Contains(goRowSelect);
  const bool focusSelected = FOptions.Contains(goDrawFocusSelected) || rowSelect;
  const TColor selBack = focused ? look::Selection : look::SelectionInactive;
  const TColor selText = focused ? look::SelectionText : look::SelectionInactiveText;
  c.Font().Assign(&Font());
  const TColor textColor = Font().Color();
  uint64_t fontVersion = c.Font().Version();
  bool editorShown = EditorShowing();
  TRect focusRect;
  TAliveToken alive(this);
  for (size_t ry = 0; ry < rows.size(); ++ry) {
    const TSpan& r = rows[ry];
    for (size_t cx = 0; cx < cols.size(); ++cx) {
      const TSpan& col = cols[cx];
      if (col.Size <= 0 || r.Size <= 0) continue;
      const TRect rect(col.Pos, r.Pos, col.Pos + col.Size, r.Pos + r.Size);
      TGridDrawState state;
      const bool fixed = cx < fixedColSpans || ry < fixedRowSpans;
      if (fixed) {
        state.Include(gdFixed);
      } else {
        const bool current = col.Index == FCurrent.X && r.Index == FCurrent.Y;
        if (current && focused) state.Include(gdFocused);
        // The focused cell is left out of the selection colours unless goDrawFocusSelected or row
        // selection is on: in a focused 2 x 2 selection three cells are highlighted and the
        // current one keeps the normal background.
        if (sel.Contains(col.Index, r.Index) && !(state.Contains(gdFocused) && !focusSelected))
          state.Include(gdSelected);
      }
      if (c.Font().Version() != fontVersion) {
        // A cell drew with a font of its own: start the next with the control's.
        c.Font().Assign(&Font());
        fontVersion = c.Font().Version();
      }
      const TColor back = fixed ? FFixedColor : state.Contains(gdSelected) ? selBack : Color();
      c.Font().SetColor(state.Contains(gdSelected) ? selText : textColor);
      // Read again because SetColor may itself raise the version, which would look like a font
      // changed by the cell.
      fontVersion = c.Font().Version();
      // The brush is set for every cell, as DrawCell may have altered it, and also without default
      // drawing, so that an override finds the cell's background colour ready.
      c.Brush().SetStyle(bsSolid);
      c.Brush().SetColor(back);
      if (FDefaultDrawing) {
        if (fixed && FDrawingStyle == gdsGradient)
          FillFixedCell(rect);
        else
          c.FillRect(rect);
      }
      DrawCell(col.Index, r.Index, rect, state);
      if (!alive) return;
      // Only remembered here and drawn after the loop, so that cells painted later cannot cover
      // the focus frame.
      if (FDefaultDrawing && state.Contains(gdFocused) && !rowSelect && !editorShown) focusRect = rect;
    }
  }
  if (!focusRect.IsEmpty()) look::DrawFocus(c, focusRect);

  // Dragging a column or row: a bar where it will land.
  if (FGridState == gsColMoving || FGridState == gsRowMoving) {
    const bool horz = FGridState == gsColMoving;
    const int64_t p = PosOf(horz, FDragTarget);
    if (p != INT64_MIN) {
      // Moving forward, the dragged item lands behind the target, so the bar goes to its far side;
      // moving back, it goes to the near side. Dragging 1 to 3 marks the end of 3, dragging 3 to 1
      // the start of 1.
      const int32_t at = static_cast<int32_t>(FDragTarget > FDragIndex ? p + Axis(horz).Size(FDragTarget) : p);
      const TRect bar = horz ? TRect(at - 1, FArea.Top, at + 1, FArea.Bottom) : TRect(FArea.Left, at - 1, FArea.Right, at + 1);
      look::Fill(c, bar, look::Selection);
    }
  }

  // The bars, the corner between them and the border lie outside FArea and would be clipped away
  // otherwise.
  c.ResetClipRect();
  if (FHBarShown) FHBar.Paint(c);
  if (FVBarShown) FVBar.Paint(c);
  if (FHBarShown && FVBarShown)
    look::Fill(c, TRect(FVBar.Bounds.Left, FHBar.Bounds.Top, FVBar.Bounds.Right, FHBar.Bounds.Bottom), look::Face);
  if (FBorderStyle == bsSingle) look::DrawBorder(c, ClientRect(), focused ? look::FocusBorder : look::FieldBorder);
}

}  // namespace qel
