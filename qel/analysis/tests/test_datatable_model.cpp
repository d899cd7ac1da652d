#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "qel/analysis/Qel_datatable.h"
#include "qel/analysis/tests/DataTableTestUtil.h"

using namespace qel;
using namespace qel::test;

TEST(DataTableModel, NewTable) {
  TDataTable t(nullptr);
  EXPECT_EQ(t.NrOfColumns(), 1);
  EXPECT_EQ(t.NrOfRows(), 1);
  EXPECT_EQ(t.Elem(1, 1), 0.0);
  EXPECT_EQ(t.CellState(1, 1), 0);
  EXPECT_TRUE(t.IsNumber(1, 1));
  EXPECT_EQ(t.ColName(1), "C-1");
  EXPECT_EQ(t.RowName(1), "R-1");
  EXPECT_EQ(t.ColAttrib(1), 0);
  EXPECT_EQ(t.RowAttrib(1), 0);
  EXPECT_EQ(t.MScaleType(1), stInterval);
  EXPECT_EQ(t.CountNominalIDs(1), 0);
  EXPECT_EQ(t.Comment(), "");
  ASSERT_NE(t.NumericData(), nullptr);
  EXPECT_FALSE(t.MatrixIsAdopted());
  EXPECT_EQ(t.NumericData()->NrOfColumns(), 1);
  EXPECT_EQ(t.NumericData()->NrOfRows(), 1);
  EXPECT_EQ(t.NumericData()->Owner(), nullptr);
  EXPECT_EQ(MScaleTypeNames[stUnknown], "Unknown");
  EXPECT_EQ(MScaleTypeNames[stRatio], "Ratio");
}

// Reads outside give the failure values; writes outside change nothing and
// fire nothing.
TEST(DataTableModel, OutsideTheTable) {
  TDataTable t(nullptr);
  t.Resize(2, 3);
  EventRecorder rec(t);
  const int32_t cells[][2] = {{0, 1}, {1, 0}, {3, 1}, {1, 4}, {-1, 2}, {INT32_MAX, INT32_MIN}};
  for (auto& p : cells) {
    EXPECT_EQ(t.Elem(p[0], p[1]), 0.0);
    EXPECT_EQ(t.CellState(p[0], p[1]), 0);
    EXPECT_TRUE(t.IsNumber(p[0], p[1]));
    EXPECT_FALSE(t.IsEmpty(p[0], p[1]));
    EXPECT_EQ(t.ElemNominal(p[0], p[1]), "");
    t.SetElem(p[0], p[1], 7);
    t.SetCellState(p[0], p[1], 0x40);
    t.SetElemNominal(p[0], p[1], "x");
  }
  for (int32_t i : {0, 3, -1, INT32_MAX}) {
    EXPECT_EQ(t.ColName(i), "");
    EXPECT_EQ(t.ColAttrib(i), 0);
    EXPECT_EQ(t.MScaleType(i), stUnknown);
    EXPECT_EQ(t.NominalID(i, 1), "");
    t.SetColName(i, "x");
    t.SetColAttrib(i, 5);
    t.SetMScaleType(i, stNominal);
    t.SetNominalID(i, 1, "x");
    t.ClearNominalIDs(i);
    EXPECT_EQ(t.AddNominalID(i, "x"), 0);
    EXPECT_EQ(t.CountNominalIDs(i), 0);
  }
  for (int32_t i : {0, 4, -2}) {
    EXPECT_EQ(t.RowName(i), "");
    EXPECT_EQ(t.RowAttrib(i), 0);
    t.SetRowName(i, "x");
    t.SetRowAttrib(i, 5);
  }
  t.SetMScaleType(1, static_cast<TMScaleType>(9));  // not a scale
  EXPECT_EQ(rec.list, Events{});
  EXPECT_EQ(t.NumericData()->Sum(0, 0, 0, 0), 0.0);
  // The empty and imputed flags fire OnChange even outside.
  t.SetIsEmpty(0, 1, true);
  t.SetIsImputed(1, 9, true);
  EXPECT_EQ(rec.Take(), (Events{"Change", "Change"}));
}

// Which events each accessor fires, in order.
TEST(DataTableModel, AccessorEvents) {
  TDataTable t(nullptr);
  t.Resize(2, 2);
  t.SetCellState(2, 2, 0x40);
  EventRecorder rec(t);
  struct Case {
    const char* what;
    std::function<void()> op;
    Events events;
  } cases[] = {
      {"SetElem", [&] { t.SetElem(1, 1, 3); }, {"Change", "Change"}},
      {"matrix write", [&] { t.NumericData()->SetVal(2, 1, 4); }, {"Change"}},
      {"state changes", [&] { t.SetCellState(1, 2, 0x80); }, {"States"}},
      {"same state", [&] { t.SetCellState(2, 2, 0x40); }, {}},
      {"empty flag", [&] { t.SetIsEmpty(1, 1, true); }, {"States", "Change"}},
      {"empty flag again", [&] { t.SetIsEmpty(1, 1, true); }, {"Change"}},
      {"imputed flag", [&] { t.SetIsImputed(2, 1, true); }, {"States", "Change"}},
      {"column name", [&] { t.SetColName(1, "a"); }, {"Names"}},
      {"row name", [&] { t.SetRowName(2, "b"); }, {"Names"}},
      {"column attribute", [&] { t.SetColAttrib(2, 3); }, {"Attrib"}},
      {"row attributes", [&] { t.SetRowAttributes(7); }, {"Attrib"}},
      {"masked attributes", [&] { t.SetColAttributes(1, 0xF0); }, {"Attrib"}},
      {"scale", [&] { t.SetMScaleType(1, stNominal); }, {"Setup"}},
      {"label", [&] { t.SetNominalID(1, 2, "two"); }, {"Setup"}},
      {"label refused", [&] { t.SetNominalID(2, 2, "two"); }, {"Setup"}},
      {"add label", [&] { t.AddNominalID(1, "three"); }, {"Setup"}},
      {"add known label", [&] { t.AddNominalID(1, "TWO"); }, {}},
      {"nominal cell", [&] { t.SetElemNominal(1, 2, "four"); }, {"Change", "Change"}},
      {"clear labels", [&] { t.ClearNominalIDs(1); }, {"Setup"}},
      {"comment", [&] { t.SetComment("c"); }, {"Setup"}},
      {"notifiers",
       [&] {
         t.ChangedData();
         t.ChangedSetup();
         t.ChangedNames();
         t.ChangedAttrib();
         t.ChangedCellStates();
         t.PercDone(nullptr, 50);
       },
       {"Change", "Setup", "Names", "Attrib", "States", "Percent(50)"}},
  };
  for (const Case& c : cases) {
    c.op();
    EXPECT_EQ(rec.Take(), c.events) << c.what;
  }
  EXPECT_EQ(t.CellState(1, 1), 0x02);
  EXPECT_EQ(t.CellState(2, 1), 0x20);
  EXPECT_TRUE(t.IsImputed(2, 1));
  EXPECT_FALSE(t.IsNumber(1, 1));
  EXPECT_EQ(t.ColAttrib(1), 0);  // 0 and not 0xF0 or 1 with mask 0xF0
  EXPECT_EQ(t.ColAttrib(2), 3);  // (3 and not 0xF0) or (1 and 0xF0)
  t.SetIsEmpty(1, 1, false);
  EXPECT_TRUE(t.IsNumber(1, 1));
}

TEST(DataTableModel, AttributesWithMask) {
  TDataTable t(nullptr);
  t.Resize(3, 2);
  t.SetColAttrib(1, 0x0F);
  t.SetColAttrib(2, -1);
  t.SetColAttrib(3, 0x100);
  t.SetColAttributes(0x35, 0xF0);
  EXPECT_EQ(t.ColAttrib(1), 0x3F);
  EXPECT_EQ(t.ColAttrib(2), static_cast<int32_t>(0xFFFFFF3F));
  EXPECT_EQ(t.ColAttrib(3), 0x130);
  t.SetRowAttributes(-1, 0x80000000u);  // only the sign bit
  EXPECT_EQ(t.RowAttrib(1), INT32_MIN);
  t.SetRowAttributes(9);
  EXPECT_EQ(t.RowAttrib(2), 9);
}

// Categorical cells read as rounded category numbers; the matrix keeps what
// was written.
TEST(DataTableModel, CategoricalCells) {
  TDataTable t(nullptr);
  t.Resize(2, 1);
  t.SetMScaleType(1, stNominal);
  t.SetNominalID(1, 1, "one");
  t.SetNominalID(1, 7, "");
  struct Case {
    double raw, elem;
    std::string nominal;
  } cases[] = {
      {2.5, 2, ""},      {3.5, 4, ""},   {-2.5, -2, "-2"}, {0, 0, "0"},
      {151, 151, "151"}, {-3, -3, "-3"}, {7, 7, ""},       {0.6, 1, "one"},
      {1.5, 2, ""},      {1e15, 1e15, "1000000000"},
  };
  for (const Case& c : cases) {
    t.NumericData()->SetVal(1, 1, c.raw);
    EXPECT_EQ(t.Elem(1, 1), c.elem) << c.raw;
    EXPECT_EQ(t.ElemNominal(1, 1), c.nominal) << c.raw;
    EXPECT_EQ(t.NumericData()->GetVal(1, 1), c.raw);
  }
  // Ordinal columns round too; numeric and unknown columns do not and have
  // no nominal text.
  t.NumericData()->SetVal(2, 1, 200.5);
  for (TMScaleType s : {stOrdinal, stInterval, stRatio, stUnknown}) {
    t.SetMScaleType(2, s);
    EXPECT_EQ(t.Elem(2, 1), s == stOrdinal ? 200.0 : 200.5);
    EXPECT_EQ(t.ElemNominal(2, 1), s == stOrdinal ? "200" : "");
  }
  // Labels stay when the scale changes, but only categorical columns show
  // them.
  t.SetMScaleType(1, stRatio);
  EXPECT_EQ(t.NominalID(1, 1), "");
  EXPECT_EQ(t.CountNominalIDs(1), 1);
  t.SetMScaleType(1, stOrdinal);
  EXPECT_EQ(t.NominalID(1, 1), "one");
}

TEST(DataTableModel, CategoryLabels) {
  TDataTable t(nullptr);
  t.Resize(3, 2);
  t.SetMScaleType(1, stNominal);
  t.SetNominalID(1, 1, "Male");
  t.SetNominalID(1, 2, "Female");
  // A label that differs only in case finds slot 1 and stores nothing.
  t.SetElemNominal(1, 1, "mALE");
  EXPECT_EQ(t.Elem(1, 1), 1.0);
  EXPECT_EQ(t.NominalID(1, 1), "Male");
  EXPECT_EQ(t.CountNominalIDs(1), 2);
  EXPECT_EQ(t.OrdinalOfNominalID(1, "female", true), 2);
  EXPECT_EQ(t.OrdinalOfNominalID(1, "female", false), 0);
  EXPECT_EQ(t.OrdinalOfNominalID(1, "Female", false), 2);
  EXPECT_EQ(t.OrdinalOfNominalID(1, "", true), 0);
  // A new label takes the lowest unused slot.
  t.SetNominalID(1, 2, "");
  t.SetElemNominal(1, 2, "Other");
  EXPECT_EQ(t.Elem(1, 2), 2.0);
  EXPECT_EQ(t.NominalID(1, 2), "Other");
  // Labels keep the first 10 bytes, never half a character; a lookup
  // compares whole texts, so a longer text is no label, not even one whose
  // first 10 bytes are ("Nominal:123" is not "Nominal:12").  The writers
  // cut as they store: the text that made a label finds it.
  t.SetNominalID(1, 3, "abcdefghijKLM");
  EXPECT_EQ(t.NominalID(1, 3), "abcdefghij");
  EXPECT_EQ(t.OrdinalOfNominalID(1, "ABCDEFGHIJ", true), 3);
  EXPECT_EQ(t.OrdinalOfNominalID(1, "ABCDEFGHIJxyz", true), 0);
  EXPECT_EQ(t.OrdinalOfNominalID(1, "abcdefghi", true), 0);
  t.SetElemNominal(1, 2, "abcdefghijKLM");
  EXPECT_EQ(t.Elem(1, 2), 3.0);
  EXPECT_EQ(t.AddNominalID(1, "ABCDEFGHIJxyz"), 3);
  t.SetNominalID(1, 5, "Nominal:12");
  EXPECT_EQ(t.OrdinalOfNominalID(1, "Nominal:123", true), 0);
  EXPECT_EQ(t.OrdinalOfNominalID(1, "nominal:12", true), 5);
  t.SetNominalID(1, 5, "");
  t.SetNominalID(1, 2, "Other");
  t.SetNominalID(1, 4, "123456789\xC3\xA4");  // an umlaut across the limit
  EXPECT_EQ(t.NominalID(1, 4), "123456789");

  // In a column that is not categorical the lookup finds nothing: every
  // label takes the next unused slot, also one stored before, and the scale
  // stays.
  t.SetMScaleType(2, stInterval);
  t.SetElemNominal(2, 1, "a");
  t.SetElemNominal(2, 2, "a");
  EXPECT_EQ(t.NumericData()->GetVal(2, 1), 1.0);
  EXPECT_EQ(t.NumericData()->GetVal(2, 2), 2.0);
  EXPECT_EQ(t.MScaleType(2), stInterval);
  EXPECT_EQ(t.CountNominalIDs(2), 2);
  EXPECT_EQ(t.NominalID(2, 1), "");  // not shown in a numeric column

  // A non-empty label is not stored into a numeric column; an empty one
  // empties a slot in any column.
  t.SetNominalID(2, 5, "five");
  EXPECT_EQ(t.CountNominalIDs(2), 2);
  t.SetNominalID(2, 1, "");
  EXPECT_EQ(t.CountNominalIDs(2), 1);
  // So slot 1 is the lowest unused one again: a new label goes there, even
  // in an interval column, with the cell value 1.
  t.SetElemNominal(2, 1, "b");
  EXPECT_EQ(t.NumericData()->GetVal(2, 1), 1.0);

  // AddNominalID makes any column nominal when it stores a label.
  t.SetMScaleType(3, stOrdinal);
  t.SetNominalID(3, 1, "low");
  EXPECT_EQ(t.AddNominalID(3, "LOW"), 1);
  EXPECT_EQ(t.MScaleType(3), stOrdinal);
  EXPECT_EQ(t.AddNominalID(3, "high"), 2);
  EXPECT_EQ(t.MScaleType(3), stNominal);
  // An empty label gives the lowest unused slot and changes the scale, but
  // the slot stays unused.
  t.SetMScaleType(3, stRatio);
  EXPECT_EQ(t.AddNominalID(3, ""), 3);
  EXPECT_EQ(t.MScaleType(3), stNominal);
  EXPECT_EQ(t.CountNominalIDs(3), 2);
  EXPECT_EQ(t.ListOfCategorialVars(), (TIntArray{1, 3}));
  t.ClearNominalIDs(3);
  EXPECT_EQ(t.CountNominalIDs(3), 0);
  EXPECT_EQ(t.NominalID(3, 0), "");
  EXPECT_EQ(t.NominalID(3, 151), "");
}

TEST(DataTableModel, AllSlotsUsed) {
  TDataTable t(nullptr);
  t.SetName("Tab");
  t.SetMScaleType(1, stNominal);
  for (int32_t i = 1; i <= MaxNominalIDs; ++i) EXPECT_EQ(t.AddNominalID(1, "L" + std::to_string(i)), i);
  EXPECT_EQ(t.AddNominalID(1, "new"), 0);
  EXPECT_EQ(t.AddNominalID(1, "l150"), 150);
  t.SetElem(1, 1, 5);
  try {
    t.SetElemNominal(1, 1, "new");
    FAIL() << "no error";
  } catch (const EQELDataTableError& e) {
    EXPECT_EQ(e.Message(), "Component \"Tab\": number of available nominal values exceeded");
  }
  EXPECT_EQ(t.Elem(1, 1), 5.0);
  t.SetElemNominal(1, 1, "L77");
  EXPECT_EQ(t.Elem(1, 1), 77.0);
}

TEST(DataTableModel, CommentAndNames) {
  TDataTable t(nullptr);
  t.Resize(3, 2);
  t.SetComment("a\tb\r\nc");
  EXPECT_EQ(t.Comment(), "abc");
  const std::string longName(60, 'x');
  t.SetColName(1, longName);
  EXPECT_EQ(t.ColName(1), std::string(50, 'x'));
  t.SetRowName(2, std::string(49, 'y') + "\xC3\xA9");  // a two-byte character at bytes 50-51
  EXPECT_EQ(t.RowName(2), std::string(49, 'y'));
  t.SetColName(2, "");
  EXPECT_EQ(t.MaxColNameLength(), 50);
  EXPECT_EQ(t.MaxRowNameLength(), 49);
  t.Resize(0, 0);
  EXPECT_EQ(t.MaxColNameLength(), 0);
  EXPECT_EQ(t.MaxRowNameLength(), 0);
}

namespace {
// A 2 x 3 table with something in every part.
std::unique_ptr<TDataTable> Filled() {
  auto t = TableFromRows({{1, 2}, {3, 4}, {5, 6}});
  t->SetComment("source");
  t->SetColName(1, "x");
  t->SetRowName(3, "last");
  t->SetColAttrib(2, 8);
  t->SetRowAttrib(1, -4);
  t->SetMScaleType(2, stOrdinal);
  t->SetNominalID(2, 4, "four");
  t->SetCellState(1, 3, 0x41);
  t->NumericData()->SetDataID("id");
  return t;
}
}  // namespace

TEST(DataTableModel, Assign) {
  auto src = Filled();
  EventRecorder srcEvents(*src);
  src->SortRows(1, true, 0, 0, 0, 0, true);  // sets the sort-header flag
  srcEvents.Take();
  TDataTable t(nullptr);
  TMatrix* own = t.NumericData();
  EventRecorder rec(t);
  t.Assign(src.get());
  EXPECT_EQ(rec.list, Events{});
  EXPECT_EQ(t.NumericData(), own);
  EXPECT_EQ(t.NrOfColumns(), 2);
  EXPECT_EQ(t.NrOfRows(), 3);
  EXPECT_EQ(ColumnValues(t, 2), (std::vector<double>{2, 4, 6}));
  EXPECT_EQ(t.NumericData()->DataID(), "id");
  EXPECT_EQ(t.Comment(), "source");
  EXPECT_EQ(t.ColName(1), "x");
  EXPECT_EQ(t.RowName(3), "last");
  EXPECT_EQ(t.ColAttrib(2), 8);
  EXPECT_EQ(t.RowAttrib(1), -4);
  EXPECT_EQ(t.MScaleType(2), stOrdinal);
  EXPECT_EQ(t.NominalID(2, 4), "four");
  EXPECT_EQ(t.CellState(1, 3), 0x41);
  EXPECT_EQ(t.CRCofNamesAndAttributes(), src->CRCofNamesAndAttributes());
  EXPECT_EQ(t.CRCofCellStates(), src->CRCofCellStates());
  // The handlers came along: they are the source's, so they report the
  // source as the one they were made for.
  t.SetColName(2, "y");
  EXPECT_EQ(srcEvents.Take(), Events{"Sender?"});
  // The matrix still reports to this table, not to the source.
  EventRecorder rec2(t);
  t.NumericData()->SetVal(1, 1, 9);
  EXPECT_EQ(rec2.Take(), Events{"Change"});
  EXPECT_EQ(srcEvents.list, Events{});
  // The sort-header flag came along too: a sort started on the matrix moves
  // the names.
  t.NumericData()->SortRows(1, true, 0, 0, 0, 0);  // keys 9 3 5
  EXPECT_EQ(RowNames(t), (std::vector<std::string>{"R-2", "last", "R-1"}));
  // The source is unchanged.
  EXPECT_EQ(src->NumericData()->GetVal(1, 1), 1.0);
  // Other classes are refused both ways.
  TMatrix m(nullptr);
  EXPECT_THROW(t.Assign(&m), EConvertError);
  EXPECT_THROW(m.Assign(&t), EConvertError);
  t.Assign(&t);
  EXPECT_EQ(t.NrOfRows(), 3);
}

TEST(DataTableModel, AdoptAMatrix) {
  TMatrix m(nullptr);
  m.Resize(3, 4);
  m.SetVal(3, 4, 7);
  m.OnChange = [](TObject*) { FAIL() << "old handler"; };
  auto t = Filled();
  t->SetNominalID(2, 5, "five");
  t->SetMScaleType(1, stNominal);
  EventRecorder rec(*t);
  t->AssignAnotherDataMatrix(&m);
  EXPECT_EQ(rec.Take(), (Events{"Resize(2,3,3,4)", "Resize(2,3,3,4)", "Change", "Setup", "Names", "Attrib",
                                "States"}));
  EXPECT_EQ(t->NumericData(), &m);
  EXPECT_TRUE(t->MatrixIsAdopted());
  EXPECT_EQ(t->NrOfColumns(), 3);
  EXPECT_EQ(t->NrOfRows(), 4);
  EXPECT_EQ(t->Elem(3, 4), 7.0);
  for (int32_t c = 1; c <= 3; ++c) EXPECT_EQ(t->MScaleType(c), stInterval);
  EXPECT_EQ(t->CountNominalIDs(2), 2);  // labels stay
  EXPECT_EQ(ColNames(*t), (std::vector<std::string>{"x", "C-2", "C-3"}));
  EXPECT_EQ((RowNames(*t)), (std::vector<std::string>{"R-1", "R-2", "last", "R-4"}));
  EXPECT_EQ(t->CellState(1, 3), 0x41);
  EXPECT_EQ(t->ColAttrib(2), 8);
  m.SetVal(1, 1, 2);
  EXPECT_EQ(rec.Take(), Events{"Change"});
  // A matrix of the table's size: OnResize only once.
  TMatrix m2(nullptr);
  m2.Resize(3, 4);
  t->AssignAnotherDataMatrix(&m2);
  EXPECT_EQ(rec.Take(), (Events{"Resize(3,4,3,4)", "Change", "Setup", "Names", "Attrib", "States"}));
  EXPECT_FALSE(m.OnChange);  // the first matrix was let go
  EXPECT_FALSE(m.OnSortExchange);
  m.SetVal(1, 1, 3);
  EXPECT_EQ(rec.list, Events{});
  t->AssignAnotherDataMatrix(nullptr);
  EXPECT_EQ(t->NumericData(), &m2);
  t.reset();
  // The table is gone, the matrix lives on without its handlers.
  EXPECT_FALSE(m2.OnChange);
  EXPECT_FALSE(m2.OnSortExchange);
  m2.SetVal(1, 1, 5);
  EXPECT_EQ(m2.GetVal(1, 1), 5.0);
}

TEST(DataTableModel, Clear) {
  auto t = Filled();
  t->SetColName(2, "y");
  EventRecorder rec(*t);
  t->Clear();
  EXPECT_EQ(rec.Take(), (Events{"Change", "Names", "Attrib", "States", "Setup"}));
  EXPECT_EQ(t->NrOfColumns(), 2);
  EXPECT_EQ(t->NrOfRows(), 3);
  EXPECT_EQ(ColNames(*t), (std::vector<std::string>{"C-1", "C-2"}));
  EXPECT_EQ(RowNames(*t), (std::vector<std::string>{"R-1", "R-2", "R-3"}));
  EXPECT_EQ(t->NumericData()->Sum(0, 0, 0, 0), 0.0);
  EXPECT_EQ(t->CellState(1, 3), 0);
  EXPECT_EQ(t->ColAttrib(2), 0);
  EXPECT_EQ(t->RowAttrib(1), 0);
  EXPECT_EQ(t->MScaleType(2), stInterval);
  EXPECT_EQ(t->CountNominalIDs(2), 0);
  EXPECT_EQ(t->Comment(), "");
}

// A matrix changed in size behind the table's back brings the table along.
TEST(DataTableModel, MatrixResizedDirectly) {
  auto t = Filled();
  EventRecorder rec(*t);
  t->NumericData()->Resize(3, 2);
  EXPECT_EQ(rec.Take(), (Events{"Resize(2,3,3,2)", "Change"}));
  EXPECT_EQ(t->NrOfColumns(), 3);
  EXPECT_EQ(t->NrOfRows(), 2);
  EXPECT_EQ(t->ColName(3), "C-3");
  EXPECT_EQ(t->CountValidCells(0, 0, 0, 0), 6);
  t->NumericData()->Transpose();
  EXPECT_EQ(t->NrOfColumns(), 2);
  EXPECT_EQ(t->NrOfRows(), 3);
}
