// The grid framework: axis sizes and screen geometry against plain models,
// string-grid storage, huge counts and bad input, and what the default
// drawing puts on the screen.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "qel/platform/Grids.h"
#include "qel/platform/tests/AppGuard.h"

using namespace qel;

namespace {

// ---- TGridAxis against a vector of sizes -------------------------------------------------

struct AxisModel {
  // One entry per index. Sizes leave out the grid line, which Start adds after each cell.
  std::vector<int64_t> size;
  int64_t def = 0, line = 0;
  int64_t Start(int64_t i) const {
    int64_t s = 0;
    for (int64_t k = 0; k < i; ++k) s += size[static_cast<size_t>(k)] + line;
    return s;
  }
};

// Compares the axis with the model through each of its queries. A failed ASSERT leaves only this
// helper, so the caller has to ask HasFatalFailure before it goes on.
void ExpectAxisMatches(const TGridAxis& a, const AxisModel& m, std::mt19937& rng) {
  const int32_t n = static_cast<int32_t>(m.size.size());
  ASSERT_EQ(a.Count(), n);
  int32_t own = 0;
  for (int32_t i = 0; i <= n; ++i) {
    ASSERT_EQ(a.Start(i), m.Start(i)) << "start of " << i;
    if (i < n) {
      ASSERT_EQ(a.Size(i), m.size[static_cast<size_t>(i)]);
      if (m.size[static_cast<size_t>(i)] != m.def) ++own;
    }
  }
  EXPECT_EQ(a.OwnCount(), own);  // an own size equal to the default is not kept
  const int64_t total = m.Start(n);
  // An axis whose total is 0 has no offset to look up, so this part is skipped for it.
  for (int k = 0; k < 40 && total > 0; ++k) {
    // The range reaches two pixels past either end, so that offsets before the first cell and
    // behind the last one come up too.
    const int64_t off = std::uniform_int_distribution<int64_t>(-2, total + 2)(rng);
    // Expected results outside the cells: -1 before the start, n from the total on.
    int32_t expect = off < 0 ? -1 : n;
    for (int32_t i = 0; i < n && off >= 0; ++i)
      if (off >= m.Start(i) && off < m.Start(i + 1)) expect = i;
    ASSERT_EQ(a.IndexAt(off), expect) << "offset " << off;
  }
  // NextOwn includes the index it starts from and answers n when no own size follows; from equal
  // to n is tried when n is a multiple of 3.
  for (int32_t from = 0; from <= n; from += 3) {
    int32_t expect = n;
    for (int32_t i = from; i < n; ++i)
      if (a.Size(i) != m.def) {
        expect = i;
        break;
      }
    EXPECT_EQ(a.NextOwn(from), expect);
  }
}

}  // namespace

TEST(GridAxis, MatchesAPlainModelThroughRandomChanges) {
  // A fixed seed repeats the same changes on each run, so a failing round can be reproduced.
  std::mt19937 rng(7);
  for (int round = 0; round < 30; ++round) {
    TGridAxis a;
    AxisModel m;
    auto uni = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    // Zero is allowed for both, which gives axes whose cells take no room at all.
    m.def = uni(0, 30);
    m.line = uni(0, 3);
    a.SetDefaultSize(static_cast<int32_t>(m.def));
    a.SetLineWidth(static_cast<int32_t>(m.line));
    const int n = uni(1, 60);
    a.SetCount(n);
    m.size.assign(static_cast<size_t>(n), m.def);
    for (int step = 0; step < 80; ++step) {
      const int op = uni(0, 9);
      const int32_t count = static_cast<int32_t>(m.size.size());
      if (op < 6) {
        // Up to two positions outside either end are drawn; the axis must ignore those writes, as
        // the model does below.
        const int32_t i = uni(-2, count + 1);
        // About one write in four sets the default itself, which has to remove an own size rather
        // than store it. Negative values test the clamp to 0.
        const int32_t v = uni(0, 3) == 0 ? static_cast<int32_t>(m.def) : uni(-5, 50);
        a.SetSize(i, v);
        if (i >= 0 && i < count) m.size[static_cast<size_t>(i)] = std::clamp(v, 0, MaxGridSize);
      } else if (op < 8 && count > 1) {
        // Needs two entries at least; with a single one, these draws fall through to the resize
        // below.
        const int32_t from = uni(0, count - 1), to = uni(0, count - 1);
        a.Move(from, to);
        // The target is the index in the finished order: moving 1 to 3 in a b c d e gives a c d b
        // e. Erasing before inserting produces just that, and keeps the insert position valid for
        // the last index.
        const int64_t moved = m.size[static_cast<size_t>(from)];
        m.size.erase(m.size.begin() + from);
        m.size.insert(m.size.begin() + to, moved);
      } else {
        // Entries gained by growing have the default size, so an own size lost in an earlier
        // shrink must not come back.
        const int32_t c = uni(1, 70);
        a.SetCount(c);
        m.size.resize(static_cast<size_t>(c), m.def);
      }
    }
    ExpectAxisMatches(a, m, rng);
    // Without this return a broken round would go on and bury the first failure under later ones.
    if (HasFatalFailure()) return;
    // A new default drops every own size.
    a.SetDefaultSize(11);
    EXPECT_EQ(a.OwnCount(), 0);
    // With equal sizes a start is a plain product; the index is held to the count because an axis
    // may have fewer than five entries.
    EXPECT_EQ(a.Start(5 > a.Count() ? a.Count() : 5), (5 > a.Count() ? a.Count() : 5) * (11 + m.line));
  }
}

TEST(GridAxis, HugeCountsCostNothingPerIndex) {
  TGridAxis a;
  a.SetDefaultSize(24);
  a.SetLineWidth(1);
  a.SetCount(1000000000);
  a.SetSize(999999999, 100);
  a.SetSize(500000000, 0);
  EXPECT_EQ(a.OwnCount(), 2);
  // The sum is 25,000,000,052, far beyond 32 bits, hence the int64_t factor. Each own size adds
  // only its difference from the default: 76 more for one, 24 less for the other.
  EXPECT_EQ(a.Total(), int64_t{1000000000} * 25 + (100 - 24) + (0 - 24));
  EXPECT_EQ(a.IndexAt(a.Total() - 1), 999999999);
  EXPECT_EQ(a.IndexAt(a.Start(500000000)), 500000000);  // its line
  EXPECT_EQ(a.IndexAt(a.Start(500000001)), 500000001);
  // The search jumps straight to the next own size across half a billion default ones.
  EXPECT_EQ(a.NextOwn(1), 500000000);
  // Shrinking drops own sizes beyond; clamps reach the limits.
  a.SetCount(600000000);
  // The own size at 999999999 is gone, the one at 500000000 is still inside.
  EXPECT_EQ(a.OwnCount(), 1);
  a.SetCount(-3);
  EXPECT_EQ(a.Count(), 0);
  a.SetCount(INT32_MAX);
  EXPECT_EQ(a.Count(), MaxGridCount);
  a.SetSize(7, INT32_MAX);
  EXPECT_EQ(a.Size(7), MaxGridSize);
  // Reading outside the axis gives the default size, not 0 and not an error.
  EXPECT_EQ(a.Size(-1), 24);
  EXPECT_EQ(a.Size(INT32_MAX), 24);
}

// ---- screen geometry against a model ------------------------------------------------------

namespace {

// A grid with everything published, for the tests.
class TTestGrid : public TDrawGrid {
 public:
  using TDrawGrid::TDrawGrid;
};

// Pos is in the grid's own pixels; Size leaves out the line that follows the cell.
struct Placed {
  int32_t Index, Pos, Size;
};

// Where the cells of one axis show: the fixed ones from the area's start, then
// the scrolling ones from First, each while it starts inside the area.
std::vector<Placed> ModelSpans(const std::vector<int32_t>& size, int32_t line, int32_t fixed, int32_t first,
                               int32_t origin, int32_t length) {
  std::vector<Placed> out;
  // Positions are summed in 64 bits and narrowed only for cells that start before the end.
  int64_t pos = origin;
  const int64_t end = int64_t{origin} + length;
  // A cell that starts inside is kept at full size even when it runs past the end, so the
  // rectangles built from these spans are not clipped.
  for (int32_t i = 0; i < fixed && pos < end; ++i) {
    out.push_back({i, static_cast<int32_t>(pos), size[static_cast<size_t>(i)]});
    pos += size[static_cast<size_t>(i)] + line;
  }
  pos = origin;
  for (int32_t i = 0; i < fixed; ++i) pos += size[static_cast<size_t>(i)] + line;
  for (int32_t i = first; i < static_cast<int32_t>(size.size()) && pos < end; ++i) {
    out.push_back({i, static_cast<int32_t>(pos), size[static_cast<size_t>(i)]});
    pos += size[static_cast<size_t>(i)] + line;
  }
  return out;
}

// The largest first scrolling index that still fills the view.
int32_t ModelMaxFirst(const std::vector<int32_t>& size, int32_t line, int32_t fixed, int32_t length) {
  int64_t fe = 0;
  for (int32_t i = 0; i < fixed; ++i) fe += size[static_cast<size_t>(i)] + line;
  const int32_t n = static_cast<int32_t>(size.size());
  // Tries each first index from the lowest and takes the first whose remaining cells fit. Ten
  // columns of 20 without lines, one fixed, in 100 pixels leave room for 80, so the last four fit
  // and the answer is 6. The line behind the last cell counts too.
  for (int32_t t = fixed; t < n; ++t) {
    int64_t rest = 0;
    for (int32_t i = t; i < n; ++i) rest += size[static_cast<size_t>(i)] + line;
    if (rest <= length - fe) return t;
  }
  // Not even the last cell fits beside the fixed ones; scrolling still stops there, so that one
  // cell can be reached.
  return n - 1;
}

// Finds the cell at pixel p, with the line behind a cell belonging to that cell. Points outside
// the area and in the empty space after the last cell give -1.
int32_t ModelHit(const std::vector<Placed>& spans, int32_t line, int32_t p, int32_t origin, int32_t length) {
  if (p < origin || p >= origin + length) return -1;
  for (const Placed& s : spans)
    if (p >= s.Pos && p < s.Pos + s.Size + line) return s.Index;
  return -1;
}

}  // namespace

TEST(GridGeometry, CellRectAndMouseCoordMatchAModel) {
  TAppGuard app;
  std::mt19937 rng(11);
  auto uni = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  for (int round = 0; round < 60; ++round) {
    TTestGrid g(nullptr);
    // Without bars the cell area depends on bounds and border alone, which keeps the model simple.
    g.SetScrollBars(ssNone);
    g.SetBorderStyle(uni(0, 1) ? bsSingle : bsNone);
    g.SetBounds(0, 0, uni(20, 300), uni(20, 200));
    const int32_t nc = uni(1, 25), nr = uni(1, 25);
    // Counts come before the fixed cells: SetFixedCols and SetFixedRows raise unless the number is
    // below the count.
    g.SetColCount(nc);
    g.SetRowCount(nr);
    g.SetFixedCols(uni(0, std::min(3, nc - 1)));
    g.SetFixedRows(uni(0, std::min(3, nr - 1)));
    g.SetDefaultColWidth(uni(0, 50));
    g.SetDefaultRowHeight(uni(0, 30));
    // Any of the four line options, set before or after the width: an axis
    // without lines keeps no room for them.
    TGridOptions opts;
    // Each option is included in two cases out of three, independently of the others.
    for (TGridOption o : {goFixedVertLine, goVertLine, goFixedHorzLine, goHorzLine})
      if (uni(0, 2)) opts.Include(o);
    const bool optionsFirst = uni(0, 1);
    if (optionsFirst) g.SetOptions(opts);
    g.SetGridLineWidth(uni(0, 3));
    if (!optionsFirst) g.SetOptions(opts);
    for (int k = uni(0, 10); k > 0; --k) g.SetColWidths(uni(0, nc - 1), uni(0, 80));
    for (int k = uni(0, 10); k > 0; --k) g.SetRowHeights(uni(0, nr - 1), uni(0, 40));
    // The sizes are read back from the grid, so clamping and repeated writes to one column need no
    // model here; this test is about positions.
    std::vector<int32_t> w, h;
    for (int32_t i = 0; i < nc; ++i) w.push_back(g.ColWidths(i));
    for (int32_t i = 0; i < nr; ++i) h.push_back(g.RowHeights(i));
    // Either option of a direction makes room for lines between all cells of that axis, fixed and
    // scrolling alike; only with both off does the width drop out.
    const bool vert = opts.Contains(goFixedVertLine) || opts.Contains(goVertLine);
    const bool horz = opts.Contains(goFixedHorzLine) || opts.Contains(goHorzLine);
    const int32_t lineX = vert ? g.GridLineWidth() : 0, lineY = horz ? g.GridLineWidth() : 0;
    const TRect area = g.CellArea();
    const int32_t b = g.BorderStyle() == bsSingle ? 1 : 0;
    ASSERT_EQ(area, TRect(b, b, std::max(b, g.Width() - b), std::max(b, g.Height() - b)));

    // Scrolling beyond the end stops at the last position that fills the view.
    const int32_t maxLeft = ModelMaxFirst(w, lineX, g.FixedCols(), area.Width());
    const int32_t maxTop = ModelMaxFirst(h, lineY, g.FixedRows(), area.Height());
    // Both limits are checked before the random positions below, which are drawn between the fixed
    // count and those limits.
    g.SetLeftCol(INT32_MAX);
    g.SetTopRow(INT32_MAX);
    ASSERT_EQ(g.LeftCol(), maxLeft);
    ASSERT_EQ(g.TopRow(), maxTop);
    g.SetLeftCol(-7);
    ASSERT_EQ(g.LeftCol(), g.FixedCols());
    g.SetLeftCol(uni(g.FixedCols(), maxLeft));
    g.SetTopRow(uni(g.FixedRows(), maxTop));

    // Taken only now because the spans depend on the final LeftCol and TopRow.
    const auto cols = ModelSpans(w, lineX, g.FixedCols(), g.LeftCol(), area.Left, area.Width());
    const auto rows = ModelSpans(h, lineY, g.FixedRows(), g.TopRow(), area.Top, area.Height());
    // Runs one index past either end. Those cells, and the ones scrolled out of view, must give
    // the empty rectangle that expect starts with.
    for (int32_t c = -1; c <= nc; ++c) {
      for (int32_t r = -1; r <= nr; ++r) {
        TRect expect;
        for (const Placed& x : cols)
          for (const Placed& y : rows)
            if (x.Index == c && y.Index == r) expect = TRect(x.Pos, y.Pos, x.Pos + x.Size, y.Pos + y.Size);
        ASSERT_EQ(g.CellRect(c, r), expect) << "cell " << c << "," << r << " round " << round;
        // Round trip: a cell in view is found at its own corners.
        if (expect.Width() > 0 && expect.Height() > 0) {
          // A cell may be cut by the area's edge, so its last visible pixel is the smaller of the
          // two edges, less one since edges are exclusive: a cell from 90 to 110 in an area ending
          // at 100 is probed at 99.
          const int32_t rx = std::min(expect.Right, area.Right) - 1, ry = std::min(expect.Bottom, area.Bottom) - 1;
          EXPECT_EQ(g.MouseCoord(expect.Left, expect.Top), (TGridCoord{c, r}));
          EXPECT_EQ(g.MouseCoord(rx, ry), (TGridCoord{c, r}));
        }
      }
    }
    // Random points also land on lines, on the border and in empty space, which the corner checks
    // leave out.
    for (int k = 0; k < 200; ++k) {
      const int32_t x = uni(-3, g.Width() + 3), y = uni(-3, g.Height() + 3);
      const int32_t mc = ModelHit(cols, lineX, x, area.Left, area.Width());
      const int32_t mr = ModelHit(rows, lineY, y, area.Top, area.Height());
      // A miss on one axis makes both coordinates -1, even when the other axis hit a cell.
      const TGridCoord expect = mc < 0 || mr < 0 ? TGridCoord{-1, -1} : TGridCoord{mc, mr};
      ASSERT_EQ(g.MouseCoord(x, y), expect) << x << "," << y << " round " << round;
    }
    // Rows wholly in view from TopRow on.
    int32_t visible = 0;
    // Only the row itself has to fit: its line may fall outside the area and the row still counts.
    for (const Placed& y : rows)
      if (y.Index >= g.TopRow() && y.Pos + y.Size <= area.Bottom) ++visible;
    EXPECT_EQ(g.VisibleRowCount(), visible);
  }
}

TEST(GridGeometry, ScrollBarsShowOnlyWhenTheCellsDoNotFit) {
  TAppGuard app;
  struct Case {
    // Bounds and counts go in; h and v tell which bars must show, the horizontal and the vertical
    // one. Bars take 17 pixels here: at 326 x 127 the horizontal bar leaves 127 - 2 - 17 = 108
    // pixels for rows that need 125, so the vertical one appears as well. At 326 x 144 exactly 125
    // remain and it does not.
    int32_t width, height, cols, rows;
    TScrollStyle bars;
    bool h, v;
  };
  // 64 x 24 cells with 1-pixel lines, a 1-pixel border: 5 x 5 cells need
  // 5 * 65 + 2 = 327 by 5 * 25 + 2 = 127 pixels.
  const Case cases[] = {
      {327, 127, 5, 5, ssBoth, false, false},
      {326, 127, 5, 5, ssBoth, true, true},       // the horizontal bar pushes the rows over
      {326, 127 + 17, 5, 5, ssBoth, true, false}, {327 + 17, 126, 5, 5, ssBoth, false, true},
      {327 + 16, 126, 5, 5, ssBoth, true, true},  // the vertical bar pushes the columns over
      {100, 100, 50, 50, ssNone, false, false}, {100, 100, 50, 50, ssVertical, false, true},
      {100, 100, 50, 50, ssHorizontal, true, false},
  };
  for (const Case& c : cases) {
    TTestGrid g(nullptr);
    g.SetBounds(0, 0, c.width, c.height);
    g.SetColCount(c.cols);
    g.SetRowCount(c.rows);
    g.SetScrollBars(c.bars);
    const TRect area = g.CellArea();
    // The bars are observed through the area they take: a vertical one moves the right edge in, a
    // horizontal one the bottom edge up.
    EXPECT_EQ(area.Right, c.width - 1 - (c.v ? look::ScrollBarSize : 0)) << c.width << "x" << c.height;
    EXPECT_EQ(area.Bottom, c.height - 1 - (c.h ? look::ScrollBarSize : 0)) << c.width << "x" << c.height;
  }
}

// ---- string grid storage ------------------------------------------------------------------

TEST(StringGrid, CellsAndObjectsAreKeptOnlyWhereSet) {
  TAppGuard app;
  TStringGrid g(nullptr);
  g.SetColCount(20);
  g.SetRowCount(1000000000);
  TObject tag;
  g.SetCells(3, 999999998, "far");
  g.SetCells(2, 5, "a");
  g.SetCells(4, 5, "b");
  g.SetObjects(9, 7, &tag);
  // Three texts and one object; the other twenty billion or so cells take no entry.
  EXPECT_EQ(g.StoredCellCount(), 4);
  EXPECT_EQ(g.Cells(3, 999999998), "far");
  EXPECT_EQ(g.Cells(3, 5), "");
  EXPECT_EQ(g.Objects(9, 7), &tag);
  EXPECT_EQ(g.Cells(9, 7), "");
  // Emptying a cell frees it only when it holds neither text nor object.
  g.SetCells(9, 7, "x");
  g.SetCells(9, 7, "");
  EXPECT_EQ(g.StoredCellCount(), 4);
  g.SetObjects(9, 7, nullptr);
  g.SetCells(2, 5, "");
  // The object's cell is now empty on both counts and goes, as does "a"; "far" and "b" remain.
  EXPECT_EQ(g.StoredCellCount(), 2);
  // Outside the grid: empty reads, ignored writes.
  for (auto [c, r] : std::vector<std::pair<int32_t, int32_t>>{{-1, 0}, {20, 0}, {0, -1}, {0, 1000000000}}) {
    g.SetCells(c, r, "no");
    g.SetObjects(c, r, &tag);
    EXPECT_EQ(g.Cells(c, r), "");
    EXPECT_EQ(g.Objects(c, r), nullptr);
  }
  EXPECT_EQ(g.StoredCellCount(), 2);
  // Shrinking drops what falls outside.
  g.SetRowCount(100);
  // Row 999999998 is cut off with "far"; "b" in row 5 stays.
  EXPECT_EQ(g.StoredCellCount(), 1);
  g.SetColCount(4);
  // Four columns end at index 3, so "b" in column 4 goes too.
  EXPECT_EQ(g.StoredCellCount(), 0);
  g.SetColCount(20);
  // Growing again brings back empty cells, not the old text.
  EXPECT_EQ(g.Cells(4, 5), "");
}

TEST(StringGrid, RowsAndColsAsLists) {
  TAppGuard app;
  TStringGrid g(nullptr);
  g.SetColCount(3);
  g.SetRowCount(4);
  TStringList l;
  l.Add("a");
  l.Add("b");
  l.Add("c");
  l.Add("dropped");
  // Entries go to columns 0 to 2; the fourth has no column and is ignored.
  g.SetRows(1, l);
  EXPECT_EQ(g.Cells(0, 1), "a");
  EXPECT_EQ(g.Cells(2, 1), "c");
  EXPECT_EQ(g.Rows(1).Text(), "a\r\nb\r\nc\r\n");
  // One entry for each of the four rows, empty cells included, so the text has four line ends.
  EXPECT_EQ(g.Cols(1).Text(), "\r\nb\r\n\r\n\r\n");
  TStringList one;
  one.Add("x");
  g.SetCols(2, one);  // row 0 gets x, the rest of the column empties
  EXPECT_EQ(g.Cells(2, 0), "x");
  EXPECT_EQ(g.Cells(2, 1), "");
  // A row outside the grid gives an empty list instead of raising.
  EXPECT_EQ(g.Rows(9).Count(), 0);
  g.SetRowCount(MaxGridCount);
  // A column's list needs an entry per row, which is refused at this count, while a row's list
  // still has just three.
  EXPECT_THROW(g.Cols(0), EInvalidGridOperation);
  EXPECT_EQ(g.Rows(5).Count(), 3);
}

TEST(StringGrid, MovingColumnsAndRowsMovesCellsAndSizes) {
  TAppGuard app;
  // The using declarations make the two move methods public in this local type, so the test can
  // call them directly.
  struct TMover : TStringGrid {
    using TStringGrid::TStringGrid;
    using TCustomGrid::MoveColumn;
    using TCustomGrid::MoveRow;
  } g(nullptr);
  g.SetColCount(5);
  g.SetRowCount(5);
  // Each text names its origin, column digit first: "12" was written at column 1, row 2.
  for (int32_t c = 0; c < 5; ++c)
    for (int32_t r = 0; r < 5; ++r) g.SetCells(c, r, std::to_string(c) + std::to_string(r));
  g.SetColWidths(1, 11);
  std::vector<std::string> log;
  g.OnColumnMoved = [&](TObject*, int32_t f, int32_t t) { log.push_back(std::to_string(f) + ">" + std::to_string(t)); };
  g.MoveColumn(1, 3);
  EXPECT_EQ(log, std::vector<std::string>{"1>3"});
  // Column 1 lands at index 3 and columns 2 and 3 close the gap, so index 1 now shows the old
  // column 2.
  EXPECT_EQ(g.Cells(3, 2), "12");
  EXPECT_EQ(g.Cells(1, 2), "22");
  // The width travels with its column, and index 1 takes over the default width of the old column
  // 2.
  EXPECT_EQ(g.ColWidths(3), 11);
  EXPECT_EQ(g.ColWidths(1), 64);
  // Moving towards the start pushes rows 1 to 3 down by one: "01" is now in row 2 and "03" in row
  // 4.
  g.MoveRow(4, 1);
  EXPECT_EQ(g.Cells(0, 1), "04");
  EXPECT_EQ(g.Cells(0, 2), "01");
  EXPECT_EQ(g.Cells(0, 4), "03");
  // A target one past the last row raises; it is not clamped.
  EXPECT_THROW(g.MoveRow(0, 5), EInvalidGridOperation);
}

// ---- counts, fixed cells and bad input ---------------------------------------------------

TEST(GridProperties, DefaultsClampsAndErrors) {
  TAppGuard app;
  TTestGrid g(nullptr);
  EXPECT_EQ(g.ColCount(), 5);
  EXPECT_EQ(g.RowCount(), 5);
  EXPECT_EQ(g.FixedCols(), 1);
  EXPECT_EQ(g.FixedRows(), 1);
  EXPECT_EQ(g.DefaultColWidth(), 64);
  EXPECT_EQ(g.DefaultRowHeight(), 24);
  EXPECT_EQ(g.GridLineWidth(), 1);
  // The starting cell is the first one outside the fixed column and row.
  EXPECT_EQ(g.Col(), 1);
  EXPECT_EQ(g.Row(), 1);
  EXPECT_EQ(g.Options(), (TGridOptions{goFixedVertLine, goFixedHorzLine, goVertLine, goHorzLine, goRangeSelect}));
  EXPECT_TRUE(g.DefaultDrawing());
  EXPECT_EQ(g.FixedColor(), clBtnFace);

  g.SetRowCount(-5);
  // A grid keeps at least one row, unlike a bare TGridAxis, which goes down to 0. Fixed rows must
  // stay below the count, so none is left.
  EXPECT_EQ(g.RowCount(), 1);
  EXPECT_EQ(g.FixedRows(), 0);  // fixed rows shrink with the count
  g.SetRowCount(INT32_MAX);
  EXPECT_EQ(g.RowCount(), MaxGridCount);
  // Fixed counts and the current cell raise on bad values, whereas counts and sizes are clamped.
  EXPECT_THROW(g.SetFixedCols(5), EInvalidGridOperation);
  EXPECT_THROW(g.SetFixedCols(-1), EInvalidGridOperation);
  EXPECT_THROW(g.SetRow(-1), EInvalidGridOperation);
  EXPECT_THROW(g.SetCol(5), EInvalidGridOperation);
  // Widths for columns outside the grid are ignored without an error.
  g.SetColWidths(-1, 10);
  g.SetColWidths(99, 10);
  g.SetColWidths(2, -40);
  EXPECT_EQ(g.ColWidths(2), 0);
  g.SetColWidths(2, INT32_MAX);
  EXPECT_EQ(g.ColWidths(2), MaxGridSize);
  g.SetDefaultRowHeight(-3);
  EXPECT_EQ(g.DefaultRowHeight(), 0);
  g.SetGridLineWidth(-1);
  EXPECT_EQ(g.GridLineWidth(), 0);
  // A selection may lie just outside the grid (nothing shows selected).
  g.SetSelection(TGridRect{-9, -9, 99, INT32_MAX});
  // Each side is clamped to one cell beyond the grid: -1 at the start, the count itself at the
  // end.
  EXPECT_EQ(g.Selection(), (TGridRect{-1, -1, 5, MaxGridCount}));
}

TEST(GridProperties, HugeGridsScrollToTheirEnd) {
  TAppGuard app;
  TStringGrid g(nullptr);
  g.SetColCount(20);
  g.SetRowCount(1000000000);
  g.SetRowHeights(999999999, 50);
  g.SetCells(19, 999999999, "last");
  g.FocusCell(19, 999999999, true);
  EXPECT_EQ(g.Row(), 999999999);
  const TRect r = g.CellRect(19, 999999999);
  // An empty rectangle would mean that focusing did not scroll the cell into view, and the checks
  // below would then say nothing.
  ASSERT_FALSE(r.IsEmpty());
  EXPECT_EQ(r.Height(), 50);
  EXPECT_LE(r.Bottom, g.CellArea().Bottom);
  EXPECT_EQ(g.MouseCoord(r.Left + 1, r.Top + 1), (TGridCoord{19, 999999999}));
  // The vertical bar counts rows.
  g.SetTopRow(1);
  // Going back to row 1 first makes sure that the end position comes from this call and not from
  // FocusCell.
  g.SetTopRow(INT32_MAX);
  // Only a lower bound is checked, since the exact top row depends on how many rows fit in the
  // height.
  EXPECT_GT(g.TopRow(), 999999990);
  // Row sizes, focus and scrolling store no cells; "last" is still the only one.
  EXPECT_EQ(g.StoredCellCount(), 1);
  TBitmap bmp;
  g.PaintTo(bmp);  // paints without touching a billion rows
  EXPECT_EQ(bmp.Width(), g.Width());
}
