// Sweep cases of the report list's and the table editor's sizing routines
// (qel/numerics/tests/entry/Sweep.h): a lack of memory is the unit's error,
// never std::bad_alloc, and never the string table's error.
#include <cstdint>
#include <string>

#include "qel/controls/Qel_ntabed.h"
#include "qel/controls/Qel_replist.h"
#include "qel/numerics/tests/entry/Sweep.h"

using namespace qel;
using qel::test::sweep::TRun;

namespace {

// Feeds the table's state after the call to the run in a fixed order: the counts, the headers from
// column 1, then the cells row by row. The cells start at column 0 because Fill writes that column
// as well.
template <class L>
void Put(TRun& Run, const L& d) {
  Run.Output(d.NrOfColumns()), Run.Output(d.NrOfRows());
  for (int32_t c = 1; c <= d.NrOfColumns(); ++c) Run.Output(d.Header(c));
  for (int32_t r = 1; r <= d.NrOfRows(); ++r)
    for (int32_t c = 0; c <= d.NrOfColumns(); ++c) Run.Output(d.GetElem(c, r));
}

// As a non-template with an exact match, this overload wins over the template above for an editor.
// The editor has numbers and precisions instead of texts and headers, and its columns are read
// from 1.
void Put(TRun& Run, const TNTabEd& e) {
  Run.Output(e.NrOfColumns()), Run.Output(e.NrOfRows());
  for (int32_t c = 1; c <= e.NrOfColumns(); ++c) Run.Output(e.Precision(c));
  for (int32_t r = 1; r <= e.NrOfRows(); ++r)
    for (int32_t c = 1; c <= e.NrOfColumns(); ++c) Run.Output(e.Elem(c, r));
}

// A few rows of texts longer than a short string; row 2 empty.
template <class L>
void Fill(L& d) {
  d.SetNrCols(3);
  d.SetNrRows(4);
  // A text such as "cell 0,1 of the report list" has 27 characters, too many for the buffer that
  // the usual std::string keeps in itself, so filled cells need heap memory. Row 2 stays empty to
  // give RemoveEmptyRows something to remove.
  for (int32_t r = 1; r <= 4; ++r)
    for (int32_t c = 0; c <= 3; ++c)
      if (r != 2) d.SetElem(c, r, "cell " + std::to_string(c) + "," + std::to_string(r) + " of the report list");
}

void Fill(TNTabEd& e) {
  e.Redimension(3, 4);
  // The values are exact in binary and differ from cell to cell (column 1 holds 1.25 to 2, column
  // 2 holds 2.25 to 3), so a misplaced cell shows in the output.
  for (int32_t r = 1; r <= 4; ++r)
    for (int32_t c = 1; c <= 3; ++c) e.SetElem(c, r, c + 0.25 * r);
  e.SetPrecision(3, 5);
}

// The data and the view of the report list: each routine on each.
template <class L>
void Sizes(TRun& Run, void (*Routine)(L&)) {
  // Setting up and reading back stay outside Run.Call, so that the routine alone runs inside it.
  // Callers must name L, since it cannot be deduced from a lambda that still has to convert to the
  // function pointer.
  L d(nullptr);
  Fill(d);
  Run.Call([&] { Routine(d); });
  Put(Run, d);
}

}  // namespace

QEL_SWEEP("qel::TRLData::SetNrRows") { Sizes<TRLData>(Run, [](TRLData& d) { d.SetNrRows(40); }); }
QEL_SWEEP("qel::TRLData::SetNrRows") { Sizes<TRLData>(Run, [](TRLData& d) { d.SetNrRows(0); }); }
QEL_SWEEP("qel::TRLData::SetNrCols") { Sizes<TRLData>(Run, [](TRLData& d) { d.SetNrCols(12); }); }
QEL_SWEEP("qel::TRLData::InsertColumn") { Sizes<TRLData>(Run, [](TRLData& d) { d.InsertColumn(2); }); }
QEL_SWEEP("qel::TRLData::InsertRow") { Sizes<TRLData>(Run, [](TRLData& d) { d.InsertRow(3); }); }
QEL_SWEEP("qel::TRLData::RemoveEmptyRows") { Sizes<TRLData>(Run, [](TRLData& d) { d.RemoveEmptyRows(); }); }

QEL_SWEEP("qel::TRLData::Assign") {
  TRLData a(nullptr), b(nullptr);
  Fill(a);
  a.SetColName(2, "second column");
  Run.Call([&] { b.Assign(&a); });
  Put(Run, b);
}

QEL_SWEEP("qel::TRLData::AssignTo") {
  // The using declaration makes AssignTo callable from the test, and the constructor supplies the
  // null owner, so that the object can be declared without arguments.
  struct TOpen : TRLData {
    using TRLData::AssignTo;
    TOpen() : TRLData(nullptr) {}
  } a;
  TRLData b(nullptr);
  Fill(a);
  Run.Call([&] { a.AssignTo(&b); });
  Put(Run, b);
}

QEL_SWEEP("qel::TReportListView::SetNrRows") {
  Sizes<TReportListView>(Run, [](TReportListView& d) { d.SetNrRows(40); });
}
QEL_SWEEP("qel::TReportListView::SetNrCols") {
  Sizes<TReportListView>(Run, [](TReportListView& d) { d.SetNrCols(12); });
}
QEL_SWEEP("qel::TReportListView::AddRow") { Sizes<TReportListView>(Run, [](TReportListView& d) { d.AddRow(); }); }
QEL_SWEEP("qel::TReportListView::InsertRow") {
  Sizes<TReportListView>(Run, [](TReportListView& d) { d.InsertRow(3); });
}
QEL_SWEEP("qel::TReportListView::InsertColumn") {
  Sizes<TReportListView>(Run, [](TReportListView& d) { d.InsertColumn(2); });
}
QEL_SWEEP("qel::TReportListView::RemoveEmptyRows") {
  Sizes<TReportListView>(Run, [](TReportListView& d) { d.RemoveEmptyRows(); });
}

QEL_SWEEP("qel::TReportListView::Assign") {
  TReportListView a(nullptr), b(nullptr);
  Fill(a);
  Run.Call([&] { b.Assign(&a); });
  Put(Run, b);
}

QEL_SWEEP("qel::TReportListView::AssignTo") {
  struct TOpen : TReportListView {
    using TReportListView::AssignTo;
    TOpen() : TReportListView(nullptr) {}
  } a;
  TReportListView b(nullptr);
  Fill(a);
  Run.Call([&] { a.AssignTo(&b); });
  Put(Run, b);
}

QEL_SWEEP("qel::TNTabEd::Redimension") {
  TNTabEd e(nullptr);
  Fill(e);
  // Grows both dimensions in one call, from 3 by 4 to 7 by 9; the two cases below change one
  // dimension each.
  Run.Call([&] { e.Redimension(7, 9); });
  Put(Run, e);
}

QEL_SWEEP("qel::TNTabEd::SetNrOfColumns") {
  TNTabEd e(nullptr);
  Fill(e);
  Run.Call([&] { e.SetNrOfColumns(8); });
  Put(Run, e);
}

QEL_SWEEP("qel::TNTabEd::SetNrOfRows") {
  TNTabEd e(nullptr);
  Fill(e);
  Run.Call([&] { e.SetNrOfRows(12); });
  Put(Run, e);
}
