// Data table: copies to and from arrays, vectors and tables, the long format,
// markings and the category scan.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "qel/analysis/Qel_datatable.h"
#include "qel/analysis/tests/DataTableTestUtil.h"
#include "qel/numerics/Qel_matrix.h"
#include "qel/numerics/Qel_vector.h"

using namespace qel;
using namespace qel::test;

TEST(DataTableCopy, Arrays) {
  auto t = TableFromRows({{1, 2, 3, 4, 5}, {6, 7, 8, 9, 10}, {11, 12, 13, 14, 15}});
  TDoubleArray a;
  EXPECT_EQ(t->CopyDataRowToArray(2, a), 0);
  EXPECT_EQ(a, (TDoubleArray{6, 7, 8, 9, 10}));
  EXPECT_EQ(t->CopyDataColumnToArray(6, a), -1);
  EXPECT_EQ(t->CopyDataColumnToArray(3, a), 0);
  EXPECT_EQ(a, (TDoubleArray{3, 8, 13}));
  EventRecorder rec(*t);
  // The array is longer than the column: the three rows take the first three of the ten values and
  // the rest are ignored.
  EXPECT_EQ(t->CopyDataColumnFromArray(1, std::vector<double>(10, -1.0)), 0);
  EXPECT_EQ(ColumnValues(*t, 1), (std::vector<double>{-1, -1, -1}));
  EXPECT_EQ(rec.Take().size(), 3u);  // one OnChange per value, through the hook
  // Two values for five columns change only columns 1 and 2 of row 3; column 3 keeps its 13. Cells
  // are addressed column first, so GetVal(2, 3) is column 2, row 3.
  EXPECT_EQ(t->CopyDataRowFromArray(3, std::vector<double>{7, 7}), 0);
  EXPECT_EQ(t->NumericData()->GetVal(2, 3), 7);
  EXPECT_EQ(t->NumericData()->GetVal(3, 3), 13);
  EXPECT_EQ(t->CopyDataRowFromArray(0, std::vector<double>{1}), -1);

  TDouble2DArray all;
  t->CopyDataToArray(all);
  ASSERT_EQ(all.size(), 5u);
  // The outer index is the column and both count from 0, so [4][2] is column 5, row 3.
  EXPECT_EQ(all[4][2], 15);
  // Three inner arrays on five columns: -1, but the three columns are copied;
  // a short later inner array is read only as far as it goes.
  EXPECT_EQ(t->CopyDataFromArray(TDouble2DArray{{0, 0, 0}, {1}, {2, 2, 2}}), -1);
  // Column 2 stood at 2, 7, 7 after the row copy above; the one-element array replaces just the 2.
  EXPECT_EQ(ColumnValues(*t, 2), (std::vector<double>{1, 7, 7}));
  EXPECT_EQ(ColumnValues(*t, 3), (std::vector<double>{2, 2, 2}));
  EXPECT_EQ(t->CopyDataFromArray(TInt2DArray(5, TIntArray{4, 5, 6})), 0);
  EXPECT_EQ(t->NumericData()->GetVal(5, 3), 6);
  EXPECT_EQ(t->CopyDataFromArray(TDouble2DArray{}), -1);
}

TEST(DataTableCopy, CellsToVector) {
  auto t = TableFromRows({{1, 2}, {3, 4}, {5, 6}});
  t->SetCellState(1, 2, 0x40);
  t->SetCellState(2, 1, 0x42);  // empty: never copied
  t->SetCellState(2, 3, 0x40);
  TVector v(nullptr);
  // Four zeros take in the whole table here, unlike in CopyFrom below. Of the three cells with bit
  // 0x40, (2, 1) is also empty, which leaves the 3 and the 6.
  EXPECT_EQ(t->CopyCellsToVector(0, 0, 0, 0, 0x40, &v), 2);
  EXPECT_EQ(v.NrOfElem(), 2);
  EXPECT_EQ(v.GetVal(1), 3);
  EXPECT_EQ(v.GetVal(2), 6);
  // The mask 0xFF also lets through the cells given no state: six cells less the empty one.
  EXPECT_EQ(t->CopyCellsToVector(0, 0, 0, 0, 0xFF, &v), 5);
  // nothing passes: the vector keeps the block's size
  EXPECT_EQ(t->CopyCellsToVector(1, 1, 2, 2, 0x80, &v), 0);
  EXPECT_EQ(v.NrOfElem(), 4);
}

TEST(DataTableCopy, TablesAndBlocks) {
  auto src = TableFromRows({{1.4, 2}, {3, 4}, {5, 6}});
  src->SetColName(1, "first");
  src->SetRowAttrib(2, 7);
  src->SetMScaleType(1, stNominal);
  src->SetNominalID(1, 1, "one");
  src->SetCellState(2, 3, 0x40);
  src->SetComment("a\ncomment");
  auto dst = TableFromRows({{9}});
  // Attached before the copy, since the order of the events is checked as well as the contents.
  EventRecorder rec(*dst);
  dst->CopyContentsFrom(*src);
  EXPECT_EQ(dst->NrOfColumns(), 2);
  EXPECT_EQ(dst->NrOfRows(), 3);
  EXPECT_EQ(dst->ColName(1), "first");
  EXPECT_EQ(dst->RowAttrib(2), 7);
  EXPECT_EQ(dst->NominalID(1, 1), "one");
  EXPECT_EQ(dst->NumericData()->GetVal(1, 1), 1);  // a nominal value arrives rounded
  EXPECT_EQ(dst->CellState(2, 3), 0x40);
  EXPECT_EQ(dst->Comment(), src->Comment());
  // The six values come as a single Change, and the resize from 1 x 1 to 2 x 3 is reported both
  // first and last.
  const Events want{"Resize(1,1,2,3)", "Change", "States", "Setup", "Names", "Attrib", "Resize(1,1,2,3)"};
  EXPECT_EQ(rec.Take(), want);

  auto small = TableFromRows({{0}});
  // Cell states are copied only between tables that fit: the 1 x 1 table refuses, while dst has
  // had the source's size since the copy above.
  EXPECT_FALSE(small->CopyCellStatesFrom(*src));
  EXPECT_TRUE(dst->CopyCellStatesFrom(*src));

  // (0, 0, 0, 0) is cell (1, 1) only.
  auto t = TableFromRows({{0, 0, 0}, {0, 0, 0}, {0, 0, 0}});
  t->CopyFrom(src.get(), 0, 0, 0, 0, 3, 3);
  EXPECT_EQ(t->NumericData()->GetVal(3, 3), 1);
  EXPECT_EQ(t->NumericData()->GetVal(2, 2), 0);
  // A block within one table, overlapping itself, reads before it writes.
  auto u = TableFromRows({{1, 2, 3}});
  // Columns 1 and 2 go to columns 2 and 3, so 1, 2, 3 becomes 1, 1, 2. Writing while reading from
  // the left would carry the 1 on into column 3.
  u->CopyFrom(u.get(), 1, 1, 2, 1, 2, 1);
  EXPECT_EQ(ColumnValues(*u, 3), (std::vector<double>{2}));
  EXPECT_EQ(ColumnValues(*u, 2), (std::vector<double>{1}));
  // A null source must simply be survived; there is no result to check.
  u->CopyFrom(nullptr, 1, 1, 1, 1, 1, 1);
}

TEST(DataTableCopy, LongFormat) {
  auto t = TableFromRows({{11, 12}, {21, 22}, {31, 32}});
  t->SetColName(1, "alpha");
  t->SetColName(2, "beta-long-name");
  t->SetRowName(1, "r1");
  t->SetCellState(2, 1, 0x80);
  EventRecorder rec(*t);
  t->Serialize(true, true);
  EXPECT_EQ(ColNames(*t), (std::vector<std::string>{"(column)", "(col. index)", "(row index)", "(data)"}));
  // One row for each former cell, column after column: column 2, row 1 lands in row (2 - 1) * 3 +
  // 1 = 4.
  ASSERT_EQ(t->NrOfRows(), 6);
  // row 4: former column 2, row 1
  EXPECT_EQ(t->NumericData()->GetVal(1, 4), 2);
  EXPECT_EQ(t->NumericData()->GetVal(2, 4), 2);
  EXPECT_EQ(t->NumericData()->GetVal(3, 4), 1);
  EXPECT_EQ(t->NumericData()->GetVal(4, 4), 12);
  EXPECT_EQ(t->CellState(4, 4), 0x80);
  EXPECT_EQ(t->RowName(4), "r1");
  EXPECT_EQ(t->MScaleType(1), stNominal);
  EXPECT_EQ(t->NominalID(1, 1), "1:alpha");
  // The label is the column's index and its name, of which the first eight characters remain here.
  EXPECT_EQ(t->NominalID(1, 2), "2:beta-lon");
  const Events events = rec.Take();
  // However many cells are rewritten, listeners hear one Change, and only after everything else.
  EXPECT_EQ(std::count(events.begin(), events.end(), "Change"), 1);
  EXPECT_EQ(events.back(), "Change");

  auto plain = TableFromRows({{1, 4}, {2, 5}, {3, 6}});
  plain->Serialize(false, false);
  EXPECT_EQ(ColNames(*plain), (std::vector<std::string>{"(data)"}));
  EXPECT_EQ(ColumnValues(*plain, 1), (std::vector<double>{1, 2, 3, 4, 5, 6}));
}

TEST(DataTableCopy, Markings) {
  auto t = TableFromRows({{1, 2}, {3, 4}});
  EventRecorder rec(*t);
  // With no cell marked yet, nothing is filled and no event fires.
  EXPECT_EQ(t->FillMarkedCells(0, 0x40), 0);
  EXPECT_TRUE(rec.Take().empty());
  t->SetCellState(1, 1, 0x41);
  t->SetCellState(2, 2, 0xC0);
  // Bits 0x40 and 0x80 trade places and the others stay: 0x41 becomes 0x81, while 0xC0 has both
  // and looks the same.
  t->ExchangeMarkings();
  EXPECT_EQ(t->CellState(1, 1), 0x81);
  EXPECT_EQ(t->CellState(2, 2), 0xC0);
  EXPECT_EQ(t->CountMarkedCellsInRow(1, 0x80), 1);
  EXPECT_EQ(t->CountMarkedCellsInColumn(2, 0x40), 1);
  EXPECT_EQ(t->CountMarkedCellsInColumn(3, 0x40), 0);
  EXPECT_TRUE(t->IfAnyCellHasCellState(2, 2, 2, 2, 0x40));
  EXPECT_FALSE(t->IfAnyCellHasCellState(1, 2, 1, 2, 0xFF));
  // Drops the events so far, so that the later checks see only what follows.
  rec.Take();
  EXPECT_EQ(t->FillMarkedCells(-1, 0x80), 2);
  EXPECT_EQ(t->NumericData()->GetVal(1, 1), -1);
  EXPECT_EQ(rec.Take().back(), "Change");
  // Clears just the two marking bits, so 0x81 keeps its 0x01.
  t->UnmarkAllCells();
  EXPECT_EQ(t->CellState(1, 1), 0x01);
  // Flips the bits of the mask in every cell: 0x01 turns into 0x02, and 0x00 into 0x03.
  t->InvertCellStates(0x03);
  EXPECT_EQ(t->CellState(1, 1), 0x02);
  EXPECT_EQ(t->CellState(1, 2), 0x03);
  t->SetAllCellStates(0x20);
  EXPECT_EQ(t->CellState(2, 1), 0x20);
  // One event per call, not one for each of the four cells.
  EXPECT_EQ(rec.Take(), (Events{"States", "States", "States"}));
}

TEST(DataTableCopy, CategoryScan) {
  auto t = TableFromRows({{1}, {1}, {3}, {0}, {0}});
  t->SetIsEmpty(1, 5, true);
  TIntArray ord{9};
  EXPECT_EQ(t->ScanForCatValues(1, 0, 0, ord), 0);  // not categorical: nothing
  EXPECT_EQ(ord, TIntArray{9});
  t->SetMScaleType(1, stNominal);
  // Two categories, 1 and 3: neither the 0 in row 4 nor the empty row 5 counts.
  EXPECT_EQ(t->ScanForCatValues(1, 0, 0, ord), 2);
  ASSERT_EQ(ord.size(), 150u);
  // The count of value v is at index v - 1: two cells hold 1 and one holds 3.
  EXPECT_EQ(ord[0], 2);
  EXPECT_EQ(ord[2], 1);
  EXPECT_EQ(t->ScanForCatValues(2, 0, 0, ord), -1);
}
