#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "qel/core/Qel_filesys.h"
#include "qel/analysis/Qel_datatable.h"
#include "qel/analysis/tests/DataTableTestUtil.h"
#include "qel/numerics/tests/MemoryLimit.h"
#include "qel/platform/tests/Guards.h"

using namespace qel;
using namespace qel::test;

namespace {
using Values = std::vector<double>;
using Names = std::vector<std::string>;
}  // namespace

TEST(DataTableStructure, Resize) {
  TDataTable t(nullptr);
  t.SetElem(1, 1, 5);
  t.SetCellState(1, 1, 0x40);
  EventRecorder rec(t);
  t.SetNrOfColumns(3);
  EXPECT_EQ(rec.Take(), Events{"Resize(1,1,3,1)"});
  EXPECT_EQ(ColNames(t), (Names{"C-1", "C-2", "C-3"}));
  for (int32_t c = 2; c <= 3; ++c) {
    EXPECT_EQ(t.MScaleType(c), stInterval);
    EXPECT_EQ(t.Elem(c, 1), 0.0);
    EXPECT_EQ(t.CellState(c, 1), 0);
  }
  EXPECT_EQ(t.Elem(1, 1), 5.0);
  EXPECT_EQ(t.CellState(1, 1), 0x40);
  t.Resize(3, 1);
  t.SetNrOfColumns(3);
  EXPECT_EQ(rec.list, Events{});
  t.SetMScaleType(2, stNominal);
  t.SetNominalID(2, 3, "c");
  t.SetRowAttrib(1, 4);
  t.SetCellState(3, 1, 0x80);
  rec.Take();
  t.Resize(2, 3);
  EXPECT_EQ(rec.Take(), Events{"Resize(3,1,2,3)"});
  EXPECT_EQ(RowNames(t), (Names{"R-1", "R-2", "R-3"}));
  EXPECT_EQ(t.NominalID(2, 3), "c");
  EXPECT_EQ(t.RowAttrib(1), 4);
  EXPECT_EQ(t.CellState(1, 1), 0x40);
  EXPECT_EQ(t.NumericData()->NrOfColumns(), 2);
  EXPECT_EQ(t.NumericData()->NrOfRows(), 3);
  t.Resize(3, 3);  // the state of the dropped column is gone
  EXPECT_EQ(t.CellState(3, 1), 0);
  EXPECT_EQ(t.ColName(3), "C-3");
  t.Resize(-2, 5);
  EXPECT_EQ(t.NrOfColumns(), 0);
  EXPECT_EQ(t.NrOfRows(), 5);
  EXPECT_EQ(t.CountValidCells(0, 0, 0, 0), 0);
  EXPECT_EQ(rec.Take(), (Events{"Resize(2,3,3,3)", "Resize(3,3,0,5)"}));
}

// A size that cannot be had raises and leaves the table as it was.
TEST(DataTableStructure, ResizeBeyondMemory) {
  auto t = TableFromRows({{1, 2}, {3, 4}});
  t->SetName("Big");
  t->SetCellState(2, 2, 0x02);
  EventRecorder rec(*t);
  // Sizes beyond any machine, and beyond a machine of 1 GB: two columns need
  // more than 20 bytes a row.
  TRestore keep(FileSysServices.MemoryStatus);
  FileSysServices.MemoryStatus = [](uint64_t& Total, uint64_t& Available) {
    Total = Available = uint64_t{1} << 30;
    return true;
  };
  for (auto size : {std::pair{INT32_MAX, INT32_MAX}, std::pair{1 << 20, INT32_MAX}, std::pair{INT32_MAX, 1 << 20},
                    std::pair{2, (1 << 30) / 20}}) {
    try {
      t->Resize(size.first, size.second);
      FAIL() << "no error";
    } catch (const EQELDataTableError& e) {
      EXPECT_EQ(e.Message(), "Component \"Big\": not enough memory on heap");
    }
  }
  EXPECT_EQ(rec.list, Events{});
  EXPECT_EQ(t->NrOfColumns(), 2);
  EXPECT_EQ(t->NumericData()->NrOfRows(), 2);
  EXPECT_EQ(t->CellState(2, 2), 0x02);
  t->SetElem(1, 1, 9);  // the hook is back
  EXPECT_EQ(rec.Take(), (Events{"Change", "Change"}));
}

TEST(DataTableStructure, RangeRepair) {
  TDataTable t(nullptr);
  t.Resize(5, 8);
  struct Case {
    int32_t lo, hi, wantLo, wantHi;
  } cases[] = {{0, 0, 1, 8}, {3, 6, 3, 6}, {6, 3, 3, 6}, {-4, 99, 1, 8}, {0, 4, 1, 4}, {9, 9, 8, 8}, {2, 0, 1, 2}};
  for (const Case& c : cases) {
    int32_t lo = c.lo, hi = c.hi;
    t.MakeValidRowRange(lo, hi);
    EXPECT_EQ(lo, c.wantLo) << c.lo << " " << c.hi;
    EXPECT_EQ(hi, c.wantHi) << c.lo << " " << c.hi;
  }
  int32_t lo = 0, hi = 0;
  t.MakeValidColRange(lo, hi);
  EXPECT_EQ(hi, 5);
  t.Resize(0, 0);  // an empty table gives an empty range
  lo = 2;
  hi = 3;
  t.MakeValidColRange(lo, hi);
  EXPECT_GT(lo, hi);
}

namespace {
// 2 x 2: values 1 2 / 3 4, cell (1, 1) marked A, rows named.
std::unique_ptr<TDataTable> Small() {
  auto t = TableFromRows({{1, 2}, {3, 4}});
  t->SetCellState(1, 1, 0x40);
  t->SetRowAttrib(2, 7);
  t->SetColAttrib(2, 9);
  return t;
}

// Events of a column that moves or is cleared through the accessors: its
// attribute, name, scale and 150 label slots, then the values (OnChange per
// event of the value write) with a state event where the state changes.
Events ColumnEvents(int changesPerValue, const std::vector<bool>& stateChanges) {
  Events e{"Attrib", "Names"};
  Add(e, "Setup", 151);
  for (bool changed : stateChanges) {
    Add(e, "Change", changesPerValue);
    if (changed) e.push_back("States");
  }
  return e;
}
}  // namespace

TEST(DataTableStructure, InsertRow) {
  auto t = Small();
  EventRecorder rec(*t);
  t->InsertRow(1);
  Events want{"Resize(2,2,2,3)"};
  // Row 2 moves to row 3 (no state changes), row 1 to row 2 (its mark moves
  // in), and row 1 is cleared (the mark goes): two OnChange per value.
  for (auto row : {std::vector<bool>{false, false}, {true, false}, {true, false}}) {
    want.insert(want.end(), {"Attrib", "Names"});
    for (bool changed : row) {
      Add(want, "Change", 2);
      if (changed) want.push_back("States");
    }
  }
  want.push_back("Setup");
  EXPECT_EQ(rec.Take(), want);
  EXPECT_EQ(RowNames(*t), (Names{"", "R-1", "R-2"}));
  EXPECT_EQ(ColumnValues(*t, 1), (Values{0, 1, 3}));
  EXPECT_EQ(ColumnValues(*t, 2), (Values{0, 2, 4}));
  EXPECT_EQ(t->CellState(1, 2), 0x40);
  EXPECT_EQ(t->CellState(1, 1), 0);
  EXPECT_EQ(t->RowAttrib(3), 7);
  // Appending gives an empty name too, not "R-4".
  t->InsertRow(4);
  EXPECT_EQ(t->RowName(4), "");
  rec.Take();
  for (int32_t ix : {0, 6, -1}) t->InsertRow(ix);
  EXPECT_EQ(rec.list, Events{});
  EXPECT_EQ(t->NrOfRows(), 4);
}

TEST(DataTableStructure, InsertColumn) {
  auto t = Small();
  t->SetMScaleType(2, stNominal);
  t->SetNominalID(2, 1, "one");
  t->SetCellState(2, 1, 0x80);
  t->NumericData()->SetVal(2, 2, 4.5);  // rounded when it moves
  EventRecorder rec(*t);
  t->InsertColumn(2);
  Events want{"Resize(2,2,3,2)"};
  for (const Events& e : {ColumnEvents(2, {true, false}), ColumnEvents(2, {true, false})})
    want.insert(want.end(), e.begin(), e.end());
  want.push_back("Setup");
  EXPECT_EQ(rec.Take(), want);
  EXPECT_EQ(ColNames(*t), (Names{"C-1", "", "C-2"}));
  EXPECT_EQ(ColumnValues(*t, 2), (Values{0, 0}));
  EXPECT_EQ(ColumnValues(*t, 3), (Values{2, 4}));
  EXPECT_EQ(t->MScaleType(2), stInterval);
  EXPECT_EQ(t->MScaleType(3), stNominal);
  EXPECT_EQ(t->NominalID(3, 1), "one");
  EXPECT_EQ(t->CountNominalIDs(2), 0);
  EXPECT_EQ(t->CellState(3, 1), 0x80);
  EXPECT_EQ(t->ColAttrib(3), 9);
  // The labels of a numeric column move with it as well.
  t->SetMScaleType(3, stRatio);
  t->InsertColumn(1);
  EXPECT_EQ(t->CountNominalIDs(4), 1);
  t->SetMScaleType(4, stOrdinal);
  EXPECT_EQ(t->NominalID(4, 1), "one");
}

TEST(DataTableStructure, RemoveRowAndColumn) {
  auto t = TableFromRows({{1, 2}, {3, 4}, {5, 6}});
  t->SetCellState(2, 2, 0x20);
  EventRecorder rec(*t);
  t->RemoveRow(1);
  // Rows 2 and 3 move up with one OnChange per value (the hook is off).
  Events want{"Attrib", "Names", "Change", "Change", "States", "Attrib", "Names", "Change", "Change", "States",
              "Resize(2,3,2,2)", "Setup"};
  EXPECT_EQ(rec.Take(), want);
  EXPECT_EQ(ColumnValues(*t, 1), (Values{3, 5}));
  EXPECT_EQ(RowNames(*t), (Names{"R-2", "R-3"}));
  EXPECT_EQ(t->CellState(2, 1), 0x20);
  EXPECT_EQ(t->CellState(2, 2), 0);
  t->RemoveColumn(1);
  want = ColumnEvents(1, {true, false});
  want.insert(want.end(), {"Resize(2,2,1,2)", "Setup"});
  EXPECT_EQ(rec.Take(), want);
  EXPECT_EQ(ColumnValues(*t, 1), (Values{4, 6}));
  EXPECT_EQ(t->CellState(1, 1), 0x20);
  // Nothing outside, nor for the last row or column.
  t->RemoveColumn(1);
  t->RemoveColumn(0);
  t->RemoveRow(3);
  t->RemoveRow(1);
  t->RemoveRow(1);
  EXPECT_EQ(t->NrOfColumns(), 1);
  EXPECT_EQ(t->NrOfRows(), 1);
  rec.Take();
  t->RemoveRow(1);
  EXPECT_EQ(rec.list, Events{});
}

// A removed column takes its scale and labels with it; the column that moves
// in brings its own.
TEST(DataTableStructure, RemoveColumnMovesLabels) {
  TDataTable t(nullptr);
  t.Resize(3, 1);
  t.SetMScaleType(1, stNominal);
  t.SetNominalID(1, 1, "old");
  t.SetMScaleType(3, stOrdinal);
  t.SetNominalID(3, 2, "kept");
  t.RemoveColumn(1);
  EXPECT_EQ(t.MScaleType(1), stInterval);
  EXPECT_EQ(t.CountNominalIDs(1), 0);
  EXPECT_EQ(t.MScaleType(2), stOrdinal);
  EXPECT_EQ(t.NominalID(2, 2), "kept");
}

TEST(DataTableStructure, RemoveMarkedRows) {
  auto make = [] {
    auto t = TableFromRows({{1}, {2}, {3}, {4}, {5}});
    t->Resize(2, 5);
    t->SetCellState(2, 2, 0x40);
    t->SetCellState(1, 4, 0xC0);
    t->SetCellState(1, 5, 0x80);
    for (int32_t r = 1; r <= 5; ++r) t->SetRowAttrib(r, 10 * r);
    return t;
  };
  struct Case {
    int32_t first, last;
    uint8_t mask;
    int32_t result;
    Values left;
  } cases[] = {
      {0, 0, 0x40, 2, {1, 3, 5}}, {2, 3, 0x40, 1, {1, 3, 4, 5}}, {0, 6, 0x40, -1, {1, 2, 3, 4, 5}},
      {4, 0, 0x40, -1, {1, 2, 3, 4, 5}}, {3, 2, 0x40, 0, {1, 2, 3, 4, 5}}, {1, 5, 0x01, 0, {1, 2, 3, 4, 5}},
      {0, 0, 0xC0, 3, {1, 3}},
  };
  for (const Case& c : cases) {
    auto t = make();
    EventRecorder rec(*t);
    EXPECT_EQ(t->RemoveMarkedRows(c.first, c.last, c.mask), c.result) << c.first << " " << c.last;
    EXPECT_EQ(ColumnValues(*t, 1), c.left) << c.first << " " << c.last;
    for (int32_t r = 1; r <= t->NrOfRows(); ++r) {
      const int32_t was = static_cast<int32_t>(c.left[r - 1]);
      EXPECT_EQ(t->RowName(r), "R-" + std::to_string(was));
      EXPECT_EQ(t->RowAttrib(r), 10 * was);
      EXPECT_EQ(t->CellState(1, r), was == 4 ? 0xC0 : (was == 5 ? 0x80 : 0));
    }
    if (c.result > 0)
      EXPECT_EQ(rec.list, (Events{"Resize(2,5,2," + std::to_string(5 - c.result) + ")", "Setup"}));
    else
      EXPECT_EQ(rec.list, Events{});
  }
  // Every row can go.
  auto t = make();
  t->SetCellState(1, 1, 0x04);
  t->SetCellState(1, 3, 0x04);
  EXPECT_EQ(t->RemoveMarkedRows(0, 0, 0xFF), 5);
  EXPECT_EQ(t->NrOfRows(), 0);
  EXPECT_EQ(t->RemoveMarkedRows(0, 0, 0xFF), 0);
  // New cells after that are 0.
  t->Resize(1, 2);
  EXPECT_EQ(ColumnValues(*t, 1), (Values{0, 0}));
}

// Values moving up in a nominal or ordinal column are rounded, as RemoveRow
// rounds them.
TEST(DataTableStructure, RemovingRowsRoundsCategoricalValues) {
  for (TMScaleType scale : {stNominal, stOrdinal}) {
    for (bool marked : {false, true}) {
      auto t = TableFromRows({{1, 1}, {2.5, 2.5}, {3.5, 3.5}});
      t->SetMScaleType(1, scale);
      t->SetCellState(1, 1, 0x40);
      if (marked)
        EXPECT_EQ(t->RemoveMarkedRows(0, 0, 0x40), 1);
      else
        t->RemoveRow(1);
      EXPECT_EQ(t->NumericData()->GetVal(1, 1), 2.0) << scale << marked;
      EXPECT_EQ(t->NumericData()->GetVal(1, 2), 4.0) << scale << marked;
      EXPECT_EQ(t->NumericData()->GetVal(2, 1), 2.5) << scale << marked;
      EXPECT_EQ(t->NumericData()->GetVal(2, 2), 3.5) << scale << marked;
    }
  }
}

TEST(DataTableStructure, ExchangeAndMirror) {
  auto t = TableFromRows({{1, 2, 3}, {4, 5, 6}});
  t->SetMScaleType(1, stNominal);
  t->SetNominalID(1, 1, "a");
  t->SetColName(3, "third");
  t->SetCellState(1, 2, 0x41);
  EventRecorder rec(*t);
  t->ExchangeColumns(1, 3);
  const Events final{"Change", "States", "Attrib", "Names", "Setup"};
  Events want{"Attrib", "Attrib", "Names", "Names", "States", "States"};
  want.insert(want.end(), final.begin(), final.end());
  EXPECT_EQ(rec.Take(), want);
  EXPECT_EQ(ColNames(*t), (Names{"third", "C-2", "C-1"}));
  EXPECT_EQ(ColumnValues(*t, 1), (Values{3, 6}));
  EXPECT_EQ(t->MScaleType(3), stNominal);
  EXPECT_EQ(t->NominalID(3, 1), "a");
  EXPECT_EQ(t->MScaleType(1), stInterval);
  EXPECT_EQ(t->CellState(3, 2), 0x41);
  EXPECT_EQ(t->CellState(1, 2), 0);
  t->ExchangeRows(1, 2);
  want = {"Attrib", "Attrib", "Names", "Names", "States", "States"};
  want.insert(want.end(), final.begin(), final.end());
  EXPECT_EQ(rec.Take(), want);
  EXPECT_EQ(RowNames(*t), (Names{"R-2", "R-1"}));
  EXPECT_EQ(t->CellState(3, 1), 0x41);
  // Numbers outside: nothing.
  t->ExchangeColumns(0, 1);
  t->ExchangeRows(2, 3);
  EXPECT_EQ(rec.list, Events{});
  // Mirrors: each inner exchange with its events, the final five once more.
  t->MirrorColumns();
  want = {"Attrib", "Attrib", "Names", "Names", "States", "States"};
  want.insert(want.end(), final.begin(), final.end());
  want.insert(want.end(), final.begin(), final.end());
  EXPECT_EQ(rec.Take(), want);
  EXPECT_EQ(ColNames(*t), (Names{"C-1", "C-2", "third"}));
  EXPECT_EQ(ColumnValues(*t, 3), (Values{6, 3}));
  auto u = TableFromRows({{1}, {2}, {3}, {4}, {5}});
  u->MirrorRows();
  EXPECT_EQ(ColumnValues(*u, 1), (Values{5, 4, 3, 2, 1}));
  EXPECT_EQ(RowNames(*u), (Names{"R-5", "R-4", "R-3", "R-2", "R-1"}));
}

TEST(DataTableStructure, SortRowsThroughTheMatrix) {
  auto t = TableFromRows({{3, 30}, {1, 10}, {2, 20}});
  t->SetCellState(2, 1, 0x80);
  t->SetRowAttrib(1, 5);
  EventRecorder rec(*t);
  t->SortRows(1, true, 0, 0, 0, 0, false);
  EXPECT_EQ(rec.Take(), (Events{"Exchange(2,1,2,1,2)", "Exchange(2,2,3,1,2)", "Change"}));
  EXPECT_EQ(ColumnValues(*t, 1), (Values{1, 2, 3}));
  EXPECT_EQ(ColumnValues(*t, 2), (Values{10, 20, 30}));
  EXPECT_EQ(t->CellState(2, 3), 0x80);  // the states moved
  EXPECT_EQ(RowNames(*t), (Names{"R-1", "R-2", "R-3"}));  // the headers did not
  EXPECT_EQ(t->RowAttrib(1), 5);
  // A sort started on the matrix moves the states too.
  t->NumericData()->SortRows(2, false, 0, 0, 0, 0);
  EXPECT_EQ(ColumnValues(*t, 1), (Values{3, 2, 1}));
  EXPECT_EQ(t->CellState(2, 1), 0x80);
  rec.Take();
  // With the headers; the flag stays for later sorts on the matrix.
  t->SortRows(1, true, 0, 0, 0, 0, true);
  Events e = rec.Take();
  ASSERT_GE(e.size(), 3u);
  EXPECT_EQ((Events(e.end() - 3, e.end())), (Events{"Change", "Names", "Attrib"}));
  EXPECT_EQ(RowNames(*t), (Names{"R-3", "R-2", "R-1"}));
  EXPECT_EQ(t->RowAttrib(3), 5);
  t->NumericData()->SortRows(1, false, 0, 0, 0, 0);
  EXPECT_EQ(RowNames(*t), (Names{"R-1", "R-2", "R-3"}));
  // Only the states of the moved columns go along.
  auto u = TableFromRows({{2, 0}, {1, 0}});
  u->SetCellState(2, 1, 0x40);
  u->SortRows(1, true, 1, 0, 1, 0, false);
  EXPECT_EQ(ColumnValues(*u, 1), (Values{1, 2}));
  EXPECT_EQ(u->CellState(2, 1), 0x40);
}

TEST(DataTableStructure, SortColsThroughTheMatrix) {
  auto t = TableFromRows({{3, 1, 2}, {30, 10, 20}});
  t->SetMScaleType(1, stOrdinal);
  t->SetNominalID(1, 3, "three");
  t->SetCellState(1, 2, 0x40);
  EventRecorder rec(*t);
  t->SortCols(1, true, 0, 0, 0, 0, true);
  EXPECT_EQ(rec.Take(), (Events{"Exchange(1,1,2,1,2)", "Exchange(1,2,3,1,2)", "Change", "Names", "Attrib"}));
  EXPECT_EQ(ColNames(*t), (Names{"C-2", "C-3", "C-1"}));
  EXPECT_EQ(t->MScaleType(3), stOrdinal);
  EXPECT_EQ(t->NominalID(3, 3), "three");
  EXPECT_EQ(t->CellState(3, 2), 0x40);
}

// A larger sort keeps every row together: values, states and headers.
TEST(DataTableStructure, SortKeepsRowsTogether) {
  std::mt19937_64 rng(7);
  std::uniform_int_distribution<int> u(0, 99);
  TDataTable t(nullptr);
  const int32_t n = 997;
  t.Resize(3, n);
  for (int32_t r = 1; r <= n; ++r) {
    const double key = u(rng);
    t.NumericData()->SetVal(1, r, key);
    t.NumericData()->SetVal(2, r, r);
    t.NumericData()->SetVal(3, r, 2 * key);
    t.SetCellState(3, r, static_cast<uint8_t>(r));
    t.SetRowAttrib(r, r);
  }
  for (bool ascending : {true, false}) {
    t.SortRows(1, ascending, 0, 0, 0, 0, true);
    for (int32_t r = 1; r <= n; ++r) {
      const int32_t id = static_cast<int32_t>(t.Elem(2, r));
      EXPECT_EQ(t.Elem(3, r), 2 * t.Elem(1, r));
      EXPECT_EQ(t.CellState(3, r), static_cast<uint8_t>(id));
      EXPECT_EQ(t.RowAttrib(r), id);
      EXPECT_EQ(t.RowName(r), "R-" + std::to_string(id));
      if (r > 1) {
        EXPECT_TRUE(ascending ? t.Elem(1, r - 1) <= t.Elem(1, r) : t.Elem(1, r - 1) >= t.Elem(1, r));
      }
    }
  }
}

// Without a listener on OnSortExchange the table moves every row once to
// where the exchanges would have taken it: the same table as with a listener,
// for distinct keys, ties and NaN keys alike.
TEST(DataTableStructure, SortWithoutListenerEndsTheSame) {
  std::mt19937_64 rng(11);
  std::uniform_int_distribution<int> small(0, 9);
  std::normal_distribution<double> g;
  struct Case {
    const char* keys;
    bool ascending, headers;
    int32_t sortCol, lc, lr, hc, hr;
  } cases[] = {
      {"distinct", true, false, 1, 0, 0, 0, 0},  {"distinct", false, true, 1, 0, 0, 0, 0},
      {"ties", true, true, 1, 0, 0, 0, 0},       {"ties", false, false, 1, 2, 30, 3, 250},
      {"nan", true, false, 1, 0, 0, 0, 0},       {"distinct", true, true, 3, 1, 5, 2, 0},
      {"ties", true, false, 2, 3, 9, 4, 300},    {"distinct", false, false, 9, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    TDataTable a(nullptr), b(nullptr);
    a.Resize(4, 300);
    for (int32_t r = 1; r <= 300; ++r) {
      for (int32_t col = 1; col <= 4; ++col) a.NumericData()->SetVal(col, r, g(rng));
      const std::string keys = c.keys;
      if (keys == "ties") a.NumericData()->SetVal(c.sortCol, r, small(rng));
      if (keys == "nan" && r % 7 == 0) a.NumericData()->SetVal(c.sortCol, r, std::nan(""));
      for (int32_t col = 1; col <= 4; ++col) a.SetCellState(col, r, static_cast<uint8_t>(r * col));
      a.SetRowAttrib(r, r);
    }
    b.Assign(&a);
    b.OnSortExchange = [](TObject*, uint8_t, int32_t, int32_t, int32_t, int32_t) {};  // the exchanges one by one
    Events events;  // no recorder: it would listen to OnSortExchange
    a.OnChange = [&](TObject*) { events.push_back("Change"); };
    a.OnChangeNames = [&](TObject*) { events.push_back("Names"); };
    a.OnChangeAttrib = [&](TObject*) { events.push_back("Attrib"); };
    a.SortRows(c.sortCol, c.ascending, c.lc, c.lr, c.hc, c.hr, c.headers);
    b.SortRows(c.sortCol, c.ascending, c.lc, c.lr, c.hc, c.hr, c.headers);
    const std::string what = std::string(c.keys) + " " + std::to_string(c.sortCol);
    EXPECT_EQ(a.NumericData()->CRCofData(), b.NumericData()->CRCofData()) << what;
    EXPECT_EQ(a.CRCofCellStates(), b.CRCofCellStates()) << what;
    EXPECT_EQ(a.CRCofNamesAndAttributes(), b.CRCofNamesAndAttributes()) << what;
    if (c.sortCol <= 4) {
      EXPECT_EQ(events, c.headers ? (Events{"Change", "Names", "Attrib"}) : (Events{"Change"})) << what;
    }
  }
}

TEST(DataTableStructure, SortByNamesAndAttributes) {
  auto t = TableFromRows({{1, 0}, {2, 0}, {3, 0}});
  t->SetRowName(1, "b");
  t->SetRowName(2, "B");
  t->SetRowName(3, "a");
  t->SetCellState(1, 3, 0x40);
  t->SetCellState(2, 3, 0x80);
  EventRecorder rec(*t);
  t->SortRowNames(true, 1, 0, 1, 0);  // values and states move in column 1 only
  EXPECT_EQ(RowNames(*t), (Names{"B", "a", "b"}));
  EXPECT_EQ(ColumnValues(*t, 1), (Values{2, 3, 1}));
  EXPECT_EQ(t->CellState(1, 2), 0x40);
  EXPECT_EQ(t->CellState(2, 3), 0x80);
  // Gap 1 twice: rows 1-2 exchanged, then 2-3; one matrix OnChange per value
  // written; OnChange and OnChangeNames at the end.
  EXPECT_EQ(rec.Take(), (Events{"Change", "Change", "Exchange(2,1,2,1,1)", "Change", "Change",
                                "Exchange(2,2,3,1,1)", "Change", "Names"}));
  t->SortRowNames(true, true, 0, 0, 0, 0);
  EXPECT_EQ(RowNames(*t), (Names{"a", "B", "b"}));  // "B" and "b" are equal and stay
  t->SortRowNames(false, true, 0, 0, 0, 0);
  EXPECT_EQ(RowNames(*t), (Names{"B", "b", "a"}));
  // "a" before "ab"; letters fold to lower case, so "_" (95) comes before
  // them, while by plain codes it stands between the two cases.
  t->SetRowName(1, "ab");
  t->SetRowName(2, "_");
  t->SetRowName(3, "A");
  t->SortRowNames(true, true, 0, 0, 0, 0);
  EXPECT_EQ(RowNames(*t), (Names{"_", "A", "ab"}));
  t->SortRowNames(true, 0, 0, 0, 0);
  EXPECT_EQ(RowNames(*t), (Names{"A", "_", "ab"}));
  // Attributes; a range of one row does nothing at all.
  for (int32_t r = 1; r <= 3; ++r) t->SetRowAttrib(r, 4 - r);
  rec.Take();
  t->SortRowAttributes(true, 0, 2, 0, 2);
  EXPECT_EQ(rec.list, Events{});
  t->SortRowAttributes(true, 0, 0, 0, 0);
  EXPECT_EQ(t->RowAttrib(1), 1);
  EXPECT_EQ(RowNames(*t), (Names{"ab", "_", "A"}));
  EXPECT_EQ(rec.Take().back(), "Attrib");
  // Columns: headers with scales and labels move; values in the rows of the
  // block.
  t->SetColAttrib(1, 5);
  t->SetMScaleType(1, stNominal);
  t->SetNominalID(1, 2, "two");
  t->SetColName(2, "first");
  t->SortColAttributes(true, 0, 1, 0, 1);
  EXPECT_EQ(t->NominalID(2, 2), "two");
  EXPECT_EQ(t->ColAttrib(1), 0);
  EXPECT_EQ(ColumnValues(*t, 1), (Values{0, 1, 3}));
  t->SortColNames(false, 0, 0, 0, 0);
  EXPECT_EQ(ColNames(*t), (Names{"first", "C-1"}));
}

TEST(DataTableStructure, FindByName) {
  TDataTable t(nullptr);
  t.Resize(3, 2);
  t.SetColName(2, "Height");
  t.SetColName(3, "height");
  t.SetRowName(2, "  Mass ");
  EXPECT_EQ(t.FindColIndex(" height "), 2);
  EXPECT_EQ(t.FindColIndex("C-1"), 1);
  EXPECT_EQ(t.FindColIndex("weight"), 0);
  EXPECT_EQ(t.FindRowIndex("MASS"), 2);
  EXPECT_EQ(t.FindRowIndex(""), 0);
  t.SetRowName(1, std::string(50, 'x'));
  EXPECT_EQ(t.FindRowIndex(std::string(55, 'X')), 1);  // compared as stored: 50 characters
}

TEST(DataTableStructure, CellStateTests) {
  auto t = Small();
  EXPECT_TRUE(t->IfRowHasCellState(1, 0x40));
  EXPECT_FALSE(t->IfRowHasCellState(2, 0x40));
  EXPECT_FALSE(t->IfRowHasCellState(3, 0xFF));
  EXPECT_TRUE(t->IfColHasCellState(1, 0xC0));
  EXPECT_FALSE(t->IfColHasCellState(2, 0xFF));
  EXPECT_FALSE(t->IfColHasCellState(0, 0xFF));
}

namespace {

// Under an address-space limit that leaves no room for a second copy of a
// table, removing rows and columns still works (once the table knows its new
// size nothing is allocated; the removals used to move every row and then
// fail on the copy of the new size, the table half moved), and an insertion
// fails whole with the table's memory error.  0, or the check that failed.
int RemovalsAndInsertionsUnderALimit() {
  // Large blocks from mappings of their own, and the heap's free blocks taken.
  mallopt(M_MMAP_THRESHOLD, 64 << 10);
  mallopt(M_TOP_PAD, 0);
  constexpr int32_t NC = 300, NR = 4000;
  TDataTable t(nullptr);
  t.Resize(NC, NR);
  for (int32_t c = 1; c <= NC; ++c) {
    t.SetColName(c, "a column name longer than a short string " + std::to_string(c));
    for (int32_t r = 1; r <= NR; ++r) t.NumericData()->SetVal(c, r, c * 10000.0 + r);
  }
  for (int32_t r = 1; r <= NR; ++r) t.SetRowName(r, "a row name longer than a short string " + std::to_string(r));
  t.SetCellState(2, 3, 0x40);
  const auto snapshot = [&t] {
    return t.CRCofNamesAndAttributes() + t.CRCofCellStates() + std::to_string(Hash(*t.NumericData()));
  };
  const std::vector<void*> plug = detail_limits::PlugHeap();
  rlimit limit{};
  getrlimit(RLIMIT_AS, &limit);
  limit.rlim_cur = static_cast<rlim_t>(AddressSpace() + (int64_t{4} << 20));
  if (setrlimit(RLIMIT_AS, &limit) != 0) return 10;
  try {
    t.RemoveRow(1);
    t.RemoveColumn(1);
    t.RemoveMarkedRows(0, 0, 0x40);
  } catch (const EQELDataTableError&) {
    return 1;
  }
  if (t.NrOfColumns() != NC - 1 || t.NrOfRows() != NR - 2) return 2;
  if (t.RowName(1) != "a row name longer than a short string 2" || t.RowName(2).back() != '4' ||
      t.ColName(1).back() != '2')
    return 3;
  if (t.NumericData()->GetVal(1, 1) != 20002 || t.NumericData()->GetVal(NC - 1, NR - 2) != NC * 10000.0 + NR)
    return 4;
  const std::string before = snapshot();
  for (const bool rows : {true, false}) {
    try {
      rows ? t.InsertRow(1) : t.InsertColumn(1);
      return 5;
    } catch (const EQELDataTableError& e) {
      if (e.Message() != "Component \"\": not enough memory on heap") return 6;
    }
    if (snapshot() != before) return 7;
  }
  return 0;
}

}  // namespace

// The scene runs in a fresh process of this program with one malloc arena:
// there no block that an earlier test freed, and no arena of another
// thread, serves a request under the limit.
TEST(DataTableStructure, RemovalsNeedNoMemoryAndInsertionsFailWhole) {
  if (AddressSanitizer || ThreadSanitizer) GTEST_SKIP() << "the sanitizers reserve address space of their own";
  const int status = InFreshProcess(RemovalsAndInsertionsUnderALimit);
  EXPECT_TRUE(ExitedWith(status, 0)) << Describe(status);
}
