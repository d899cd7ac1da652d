// Sweep cases of the data table and the memory-based learner (Sweep.h):
// every routine that opens the entry, on a table of a few cells.  Where a
// call changes a table, the case counts its events beside its contents.
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "qel/analysis/Qel_datatable.h"
#include "qel/analysis/Qel_membl.h"
#include "qel/numerics/Qel_matrix.h"
#include "qel/numerics/Qel_vector.h"
#include "qel/numerics/tests/entry/Sweep.h"
#include "qel/platform/Classes.h"
#include "qel/platform/Streams.h"
#include "qel/platform/TextFile.h"

using namespace qel;
using qel::test::sweep::TRun;

namespace {

// A table of 3 columns and 4 rows: numbers in columns 1 and 3, categories
// 1..3 labelled in column 2, names, attributes, marks, an empty and an
// invalid cell, and a comment.
void Small(TDataTable& t) {
  // Sized first, since each later call addresses cells, columns or rows by index from 1 and needs
  // them to exist.
  t.Resize(3, 4);
  // Written one column at a time: x[0] is column 1, so cell (1, 3) is x[0][2] = 4.25. Column 1 has
  // four distinct keys, column 2 ties rows 1 and 4, and the sort cases rely on both.
  const double x[3][4] = {{1.5, -2, 4.25, 8}, {1, 3, 2, 1}, {10, 0.5, -7, 3.75}};
  for (int32_t c = 1; c <= 3; ++c)
    for (int32_t r = 1; r <= 4; ++r) t.NumericData()->SetVal(c, r, x[c - 1][r - 1]);
  // The numbers already in column 2 become ordinals into the labels set next: 1, 3, 2, 1 read as
  // red, blue, green, red.
  t.SetMScaleType(2, stNominal);
  t.SetNominalID(2, 1, "red");
  t.SetNominalID(2, 2, "green");
  t.SetNominalID(2, 3, "blue");
  for (int32_t c = 1; c <= 3; ++c) {
    // Gives "col a", "col b", "col c". The cast is needed because 'a' + c - 1 is an int, which
    // cannot be appended to a string as a letter.
    t.SetColName(c, std::string("col ") + char('a' + c - 1));
    // Column attributes are 3, 2, 1, against the column order, so a rising sort has to move
    // columns.
    t.SetColAttrib(c, 4 - c);
  }
  for (int32_t r = 1; r <= 4; ++r) {
    t.SetRowName(r, "row " + std::to_string(r));
    // Row attributes are 1, 0, 1, 0: two levels, each held by two rows, so sorting by them meets
    // ties.
    t.SetRowAttrib(r, r % 2);
  }
  // Five cells get one state bit each and the rest none. The bits of 0xC0 lie on (1, 2), (3, 3)
  // and (1, 4), whose values are -2, -7 and 8; many cases below choose their masks and cells from
  // this layout, so moving a mark changes what they exercise.
  t.SetCellState(1, 2, 0x40);
  t.SetCellState(3, 3, 0x40);
  t.SetCellState(1, 4, 0x80);
  t.SetCellState(3, 4, 0x02);
  t.SetCellState(3, 1, 0x01);
  t.SetComment("a small table");
}

// The same with every column numeric and every cell valid.
void Numeric(TDataTable& t) {
  Small(t);
  // Must follow Small, which makes column 2 nominal and sets the states; called before it, both
  // settings would be overwritten.
  t.SetMScaleType(2, stInterval);
  t.SetAllCellStates(0);
}

// Counts of a table's events, which the sweep runs as the application's
// code (TRun::Application), kept without allocating.
struct TEvents {
  // Slots 0 to 4 are plain counts, slot 5 is the sum of the percentages, and slots 6 and 7 are
  // weighted sums of the arguments. A fixed array needs no memory when an event fires inside the
  // measured call.
  int64_t N[8] = {};
  // The handlers keep this pointer, so the object has to stay where it was built for as long as
  // the table can fire; a copy would leave the handlers counting in the first one.
  TEvents(TRun& Run, TDataTable& t) {
    TRun* run = &Run;
    t.OnChange = [this, run](TObject*) { run->Application([&] { ++N[0]; }); };
    t.OnChangeSetup = [this, run](TObject*) { run->Application([&] { ++N[1]; }); };
    t.OnChangeNames = [this, run](TObject*) { run->Application([&] { ++N[2]; }); };
    t.OnChangeAttrib = [this, run](TObject*) { run->Application([&] { ++N[3]; }); };
    t.OnChangeCellState = [this, run](TObject*) { run->Application([&] { ++N[4]; }); };
    // Adds the percentage instead of counting, so a wrong value shows as well as a missing event:
    // one event of 42 leaves 42 here.
    t.OnPercentDone = [this, run](TObject*, int32_t p) { run->Application([&] { N[5] += p; }); };
    t.OnResize = [this, run](TObject*, int32_t a, int32_t b, int32_t c, int32_t d) {
      // Different weights make swapped arguments change the sum, and the 1 lets an event of four
      // zeros still count. Arguments 3, 4, 5, 2 add 1 + 3 + 8 + 20 + 16 = 48.
      run->Application([&] { N[6] += 1 + a + 2 * b + 4 * c + 8 * d; });
    };
    // The same idea with weights 1, 3, 5, 7 and 11, so that i and j, or f and l, cannot change
    // places unseen unless they are equal.
    t.OnSortExchange = [this, run](TObject*, uint8_t w, int32_t i, int32_t j, int32_t f, int32_t l) {
      run->Application([&] { N[7] += w + 3 * i + 5 * j + 7 * f + 11 * l; });
    };
  }
};

// Everything a table holds, and its events.
void Output(TRun& Run, const TDataTable& t, const TEvents* Events = nullptr) {
  // The dimensions go out first, so two tables with the same cells in a different shape still give
  // different output.
  Run.Output(t.NrOfColumns());
  Run.Output(t.NrOfRows());
  Run.Output(t.Comment());
  for (int32_t c = 1; c <= t.NrOfColumns(); ++c) {
    Run.Output(t.ColName(c));
    Run.Output(t.ColAttrib(c));
    Run.Output(t.MScaleType(c));
    Run.Output(t.CountNominalIDs(c));
    // Goes through the whole range of ordinals, not just up to the count, so a label that stands
    // after a gap, such as 7 with 4 to 6 unset, is in the output too.
    for (int32_t k = 1; k <= MaxNominalIDs; ++k) Run.Output(t.NominalID(c, k));
  }
  for (int32_t r = 1; r <= t.NrOfRows(); ++r) {
    Run.Output(t.RowName(r));
    Run.Output(t.RowAttrib(r));
  }
  // The raw matrix, independent of scale types and cell states; those are output on their own, so
  // a value and its state can be told apart when a case fails.
  Run.Output(*t.NumericData());
  for (int32_t c = 1; c <= t.NrOfColumns(); ++c)
    for (int32_t r = 1; r <= t.NrOfRows(); ++r) Run.Output(t.CellState(c, r));
  // Read last, so the numbers include an event fired by one of the reads above. Without a counter
  // nothing is written for events, which makes the output eight numbers shorter.
  if (Events)
    for (const int64_t n : Events->N) Run.Output(n);
}

// The number of inner arrays goes out first; each is then handed over whole, so inner arrays of
// unequal length are no problem.
void Output(TRun& Run, const TInt2DArray& a) {
  Run.Output(static_cast<int64_t>(a.size()));
  for (const TIntArray& v : a) Run.Output(v);
}

// Same form as the integer version, for the copies of cell values.
void Output(TRun& Run, const TDouble2DArray& a) {
  Run.Output(static_cast<int64_t>(a.size()));
  for (const TDoubleArray& v : a) Run.Output(v);
}

// A folder of the case's own, made before the call and removed after it,
// also when the thread ends cancelled (unlink and rmdir are no
// cancellation points).
struct TTempDir {
  // Stays empty when mkdtemp fails, and the destructor then leaves out rmdir.
  std::string Path;
  // Full paths, built in the constructor so that File can hand out references and a measured call
  // has no path to put together.
  std::vector<std::string> Files;
  TTempDir() {
    const char* tmp = std::getenv("TMPDIR");
    // An unset and an empty TMPDIR both fall back to /tmp.
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/qel_dtsweep_XXXXXX";
    // mkdtemp replaces the six X in place, so it needs the string's own writable buffer, and
    // pattern holds the real name only after the call.
    if (mkdtemp(pattern.data())) Path = pattern;
    // File accepts just these names; a case that needs another file has to add it here, which also
    // gets it removed at the end.
    for (const char* name : {"t.asc", "t.csv", "t.xml", "m.bin", "m.xml"}) Files.push_back(Path + "/" + name);
  }
  ~TTempDir() {
    // Files go before the folder, since rmdir refuses a folder that is not empty. Unlinking a name
    // the case never created simply fails, and the result is ignored.
    for (const std::string& f : Files) unlink(f.c_str());
    if (!Path.empty()) rmdir(Path.c_str());
  }
  // Two owners of one folder would both remove it, the first while the other may still be using
  // it.
  TTempDir(const TTempDir&) = delete;
  TTempDir& operator=(const TTempDir&) = delete;
  // The path of one of the names above, made before the call.
  const std::string& File(std::string_view Name) const {
    // Compares the end of each path with Name, so "t.xml" finds the path whose last five
    // characters are "t.xml". The reference points into Files and holds as long as this object
    // lives.
    for (const std::string& f : Files)
      if (std::string_view(f).substr(f.size() - Name.size()) == Name) return f;
    // A name outside the list is a mistake in the case itself, so it stops the program instead of
    // passing as a result.
    std::abort();
  }
};

// Reads the file byte for byte: binary mode leaves line ends alone and the stream iterators skip
// no blanks. A file that cannot be opened gives an empty string.
std::string Contents(const std::string& FName) {
  std::ifstream f(FName, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Replaces what the file held. The stream is flushed and closed when the function returns, so the
// text is complete on disk before the measured call opens it; binary mode keeps the "\r\n" of the
// inputs as written.
void Write(const std::string& FName, const std::string& Text) {
  std::ofstream f(FName, std::ios::binary);
  f << Text;
}

// Takes the whole buffer by its size, so neither the stream's position after writing nor a zero
// byte in the text cuts the result short.
std::string StreamText(const TMemoryStream& s) {
  return std::string(reinterpret_cast<const char*>(s.Memory()), static_cast<size_t>(s.Size()));
}

// The table's ASC file and XML form, made by the library before the call.
std::string AscText() {
  // A table of its own, so making the input fires nothing into the event counter of the case that
  // uses it.
  TDataTable t(nullptr);
  Small(t);
  TMemoryStream s;
  t.ExportAsASC(&s, -1);
  return StreamText(s);
}

// The table goes out under the ID "tab", which the reading cases ask for, one of them in capitals.
std::string XmlText() {
  TDataTable t(nullptr);
  Small(t);
  TMemoryStream s;
  t.WriteToXMLStream(s, true, 0, "tab");
  return StreamText(s);
}

// The protected conversion, for its case.
class TExposedTable : public TDataTable {
 public:
  using TDataTable::TDataTable;
  using TDataTable::AssignTo;
};

// A learner of 6 rows: columns 1 and 2 independent, column 3 the target,
// column 4 categories 1..2.
void Small(TMemBasedLearner& L) {
  // The learner's own table is filled in place; there is no separate data set to hand over.
  TDataTable& t = *L.ModelData();
  t.Resize(4, 6);
  // Written one row at a time, the other way round from the table above: x[2] is row 3 with 0, 1,
  // 2.5, 2. The loops below index it as [r - 1][c - 1] to match.
  const double x[6][4] = {{0, 0, 1, 1}, {1, 0, 2, 1}, {0, 1, 2.5, 2}, {1, 1, 4, 2}, {2, 1, 5.5, 1}, {2, 2, 7, 2}};
  for (int32_t r = 1; r <= 6; ++r)
    for (int32_t c = 1; c <= 4; ++c) t.SetElem(c, r, x[r - 1][c - 1]);
  t.SetMScaleType(4, stNominal);
  // Variable types are given per column, so they follow the Resize that creates the four columns.
  // Column 4 gets none here, which leaves it free for the case that turns it into a second target.
  L.SetVarType(1, mblVarIndep);
  L.SetVarType(2, mblVarIndep);
  L.SetVarType(3, mblVarTarget);
  L.SetNumNearestNb(2);
  L.SetModelName("six rows");
  L.SetComment("a small model");
}

// Settings first, then the model's table without event numbers, then the neighbours. A learner
// whose table has no rows adds nothing in the last part.
void Output(TRun& Run, const TMemBasedLearner& L) {
  Run.Output(L.ModelName());
  Run.Output(L.Comment());
  Run.Output(L.NumNearestNb());
  Run.Output(L.DistMode());
  Run.Output(L.ScalingMode());
  Run.Output(L.LocalModel());
  Output(Run, *L.ModelData());
  // Runs to 3, one more than the two neighbours Small asks for, so the answer for a neighbour
  // beyond that number is part of the output as well.
  for (int32_t k = 1; k <= 3; ++k)
    for (int32_t obj = 1; obj <= L.ModelData()->NrOfRows(); ++obj) {
      Run.Output(L.kNNOfModelData(k, obj));
      Run.Output(L.kNNDistOfModelData(k, obj));
    }
}

}  // namespace

// ---- the table: creation, copying, size ----------------------------------------------------------

QEL_SWEEP("qel::TDataTable::TDataTable") {
  TComponent owner(nullptr);  // its list takes the new component inside the entry
  // Storage for the object on the stack, aligned for its type, so that placement new fetches no
  // memory for the object itself and what the call allocates comes from the constructor.
  alignas(TDataTable) unsigned char place[sizeof(TDataTable)];
  TDataTable* t = nullptr;
  Run.Call([&] { t = new (place) TDataTable(&owner); });
  // Read before the early return, so the owner's list is reported even when no table came out of
  // the call.
  Run.Output(owner.ComponentCount());
  // Still null when the call ended before the assignment; there is then nothing to read or
  // destroy.
  if (!t) return;
  Output(Run, *t);
  // An object made by placement new has to be destroyed by hand, and here that happens while the
  // owner still exists.
  t->~TDataTable();
}

QEL_SWEEP("qel::TDataTable::Assign") {
  TDataTable a(nullptr), b(nullptr);
  Small(a);
  // Attached after the filling, so the numbers hold the events of the measured call and not those
  // of the setup. It listens to b, the table being written. The cases below keep this order.
  TEvents e(Run, b);
  Run.Call([&] { b.Assign(&a); });
  Output(Run, b, &e);
}

QEL_SWEEP("qel::TDataTable::AssignTo") {
  TExposedTable a(nullptr);
  TDataTable b(nullptr);
  Small(a);
  TEvents e(Run, b);
  // Source and target change places compared with Assign: the call is made on a, but b is the
  // table that changes and the one whose events are counted.
  Run.Call([&] { a.AssignTo(&b); });
  Output(Run, b, &e);
}

QEL_SWEEP("qel::TDataTable::AssignAnotherDataMatrix") {
  // Declared before the table, so it is destroyed after it and is still there for as long as the
  // table lives.
  TMatrix m(nullptr);
  m.Resize(2, 5);
  // Each value tells its place: column 2, row 3 holds 23. Two columns and five rows differ from
  // the table's three and four in both directions, one smaller and one larger.
  for (int32_t c = 1; c <= 2; ++c)
    for (int32_t r = 1; r <= 5; ++r) m.SetVal(c, r, c * 10 + r);
  TDataTable t(nullptr);
  Small(t);
  TEvents e(Run, t);
  Run.Call([&] { t.AssignAnotherDataMatrix(&m); });
  Output(Run, t, &e);
}

QEL_SWEEP("qel::TDataTable::Clear") {
  TDataTable t(nullptr);
  Small(t);
  TEvents e(Run, t);
  Run.Call([&] { t.Clear(); });
  Output(Run, t, &e);
}

QEL_SWEEP("qel::TDataTable::Resize") {
  TDataTable t(nullptr);
  Small(t);
  TEvents e(Run, t);
  // From 3 by 4 to 5 by 2, so one call both adds columns and drops rows.
  Run.Call([&] { t.Resize(5, 2); });
  Output(Run, t, &e);
}

// ---- cells, names, attributes, labels ------------------------------------------------------------

QEL_SWEEP("qel::TDataTable::SetElem") {
  TDataTable t(nullptr);
  Small(t);
  TEvents e(Run, t);
  // Replaces 0.5. The value -0.125 is a power of two and therefore exact in binary, so no rounding
  // enters the output.
  Run.Call([&] { t.SetElem(3, 2, -0.125); });
  Output(Run, t, &e);
}

QEL_SWEEP("qel::TDataTable::ElemNominal") {
  TDataTable t(nullptr);
  Small(t);
  std::string a;
  // Cell (2, 2) holds 3, the ordinal labelled "blue".
  Run.Call([&] { a = t.ElemNominal(2, 2); });
  Run.Output(a);
}

QEL_SWEEP("qel::TDataTable::SetElemNominal") {
  TDataTable t(nullptr);
  Small(t);
  TEvents e(Run, t);
  // "Violet" is none of the three labels, so the call has to deal with a text the column does not
  // know yet. The cell held 1 before.
  Run.Call([&] { t.SetElemNominal(2, 4, "Violet"); });
  Output(Run, t, &e);
}

QEL_SWEEP("qel::TDataTable::SetCellState") {
  TDataTable t(nullptr);
  Small(t);
  TEvents e(Run, t);
  Run.Call([&] { t.SetCellState(2, 3, 0x20); });
  Output(Run, t, &e);
}

QEL_SWEEP("qel::TDataTable::SetIsEmpty") {
  TDataTable t(nullptr);
  Small(t);
  TEvents e(Run, t);
  // A cell with a value, 1.5, and no state bit set by the fixture.
  Run.Call([&] { t.SetIsEmpty(1, 1, true); });
  Output(Run, t, &e);
}

QEL_SWEEP("qel::TDataTable::SetIsImputed") {
  TDataTable t(nullptr);
  Small(t);
  TEvents e(Run, t);
  // The cell already carries 0x40, so the output also shows what becomes of an existing mark.
  Run.Call([&] { t.SetIsImputed(1, 2, true); });
  Output(Run, t, &e);
}

QEL_SWEEP("qel::TDataTable::SetComment") {
  TDataTable t(nullptr);
  Small(t);
  TEvents e(Run, t);
  // A tab and a control character test that the text is taken as it is. A hex escape runs on over
  // every hex digit that follows; here it ends at the i of "itself", and a word starting with a to
  // f would be swallowed into it.
  Run.Call([&] { t.SetComment("a comment long enough to be kept apart from the string\t\x01itself"); });
  Output(Run, t, &e);
}

QEL_SWEEP("qel::TDataTable::ColName") {
  TDataTable t(nullptr);
  Small(t);
  // Set before the call, so the measured part is just the making of the returned string.
  t.SetColName(2, "a column name long enough to be kept apart");
  std::string s;
  Run.Call([&] { s = t.ColName(2); });
  Run.Output(s);
}

QEL_SWEEP("qel::TDataTable::RowName") {
  TDataTable t(nullptr);
  Small(t);
  t.SetRowName(3, "a row name long enough to be kept apart");
  std::string s;
  Run.Call([&] { s = t.RowName(3); });
  Run.Output(s);
}

QEL_SWEEP("qel::TDataTable::SetColName") {
  TDataTable t(nullptr);
  Small(t);
  TEvents e(Run, t);
  // The text has 59 bytes, nine more than the fifty it speaks of; shortening it below that would
  // take the cut out of the case.
  Run.Call([&] { t.SetColName(1, "a column name that is longer than fifty bytes, so it is cut"); });
  Output(Run, t, &e);
}

QEL_SWEEP("qel::TDataTable::SetRowName") {
  TDataTable t(nullptr);
  Small(t);
  TEvents e(Run, t);
  Run.Call([&] { t.SetRowName(4, "a row name long enough to be kept apart"); });
  Output(Run, t, &e);
}

QEL_SWEEP("qel::TDataTable::MaxColNameLength") {
  TDataTable t(nullptr);
  Small(t);
  int32_t n = 0;
  Run.Call([&] { n = t.MaxColNameLength(); });
  Run.Output(n);
}

QEL_SWEEP("qel::TDataTable::MaxRowNameLength") {
  TDataTable t(nullptr);
  Small(t);
  int32_t n = 0;
  Run.Call([&] { n = t.MaxRowNameLength(); });
  Run.Output(n);
}

QEL_SWEEP("qel::TDataTable::SetColAttrib") {
  TDataTable t(nullptr);
  Small(t);
  TEvents e(Run, t);
  // A negative attribute, in place of the 2 set by the fixture.
  Run.Call([&] { t.SetColAttrib(2, -9); });
  Output(Run, t, &e);
}

QEL_SWEEP("qel::TDataTable::SetRowAttrib") {
  TDataTable t(nullptr);
  Small(t);
  TEvents e(Run, t);
  Run.Call([&] { t.SetRowAttrib(2, 77); });
  Output(Run, t, &e);
}

QEL_SWEEP("qel::TDataTable::SetColAttributes") {
  TDataTable t(nullptr);
  Small(t);
  TEvents e(Run, t);
  // 0x35 has bits both inside and outside 0x0F: their common part is 5.
  Run.Call([&] { t.SetColAttributes(0x35, 0x0F); });
  Output(Run, t, &e);
}

QEL_SWEEP("qel::TDataTable::SetRowAttributes") {
  TDataTable t(nullptr);
  Small(t);
  TEvents e(Run, t);
  Run.Call([&] { t.SetRowAttributes(6); });
  Output(Run, t, &e);
}

QEL_SWEEP("qel::TDataTable::SetMScaleType") {
  TDataTable t(nullptr);
  Small(t);
  TEvents e(Run, t);
  Run.Call([&] { t.SetMScaleType(3, stOrdinal); });
  Output(Run, t, &e);
}

QEL_SWEEP("qel::TDataTable::NominalID") {
  TDataTable t(nullptr);
  Small(t);
  // Ordinals 4 to 6 stay without a label, so the one read back stands behind a gap.
  t.SetNominalID(2, 7, "ten bytes!");
  std::string s;
  Run.Call([&] { s = t.NominalID(2, 7); });
  Run.Output(s);
}

QEL_SWEEP("qel::TDataTable::SetNominalID") {
  TDataTable t(nullptr);
  Small(t);
  TEvents e(Run, t);
  Run.Call([&] { t.SetNominalID(2, 150, "the last one"); });
  Output(Run, t, &e);
}

QEL_SWEEP("qel::TDataTable::OrdinalOfNominalID") {
  TDataTable t(nullptr);
  Small(t);
  int32_t n = 0;
  // Differs from the stored "blue", ordinal 3, in case alone.
  Run.Call([&] { n = t.OrdinalOfNominalID(2, "BLUE", true); });
  Run.Output(n);
}

QEL_SWEEP("qel::TDataTable::AddNominalID") {
  TDataTable t(nullptr);
  Small(t);
  TEvents e(Run, t);
  int32_t n = 0;
  // Column 1 has no labels and was never made nominal, so the list starts from nothing.
  Run.Call([&] { n = t.AddNominalID(1, "first label"); });
  Run.Output(n);
  Output(Run, t, &e);
}

QEL_SWEEP("qel::TDataTable::ClearNominalIDs") {
  TDataTable t(nullptr);
  Small(t);
  TEvents e(Run, t);
  Run.Call([&] { t.ClearNominalIDs(2); });
  Output(Run, t, &e);
}

QEL_SWEEP("qel::TDataTable::CountNominalIDs") {
  TDataTable t(nullptr);
  Small(t);
  int32_t n = 0;
  Run.Call([&] { n = t.CountNominalIDs(2); });
  Run.Output(n);
}

QEL_SWEEP("qel::TDataTable::ListOfCategorialVars") {
  TDataTable t(nullptr);
  Small(t);
  // A second column that is not an interval column, next to the nominal column 2, so the list can
  // have more than one entry.
  t.SetMScaleType(3, stOrdinal);
  TIntArray v;
  Run.Call([&] { v = t.ListOfCategorialVars(); });
  Run.Output(v);
}

// ---- structure -----------------------------------------------------------------------------------

QEL_SWEEP("qel::TDataTable::InsertRow") {
  TDataTable t(nullptr);
  Small(t);
  TEvents e(Run, t);
  // In the middle of the table: rows stand on both sides, and names, attributes and marks have to
  // stay with their values when rows move.
  Run.Call([&] { t.InsertRow(2); });
  Output(Run, t, &e);
}

QEL_SWEEP("qel::TDataTable::InsertColumn") {
  TDataTable t(nullptr);
  Small(t);
  TEvents e(Run, t);
  Run.Call([&] { t.InsertColumn(2); });
  Output(Run, t, &e);
}

QEL_SWEEP("qel::TDataTable::RemoveRow") {
  TDataTable t(nullptr);
  Small(t);
  TEvents e(Run, t);
  // Row 2 holds a marked cell and has rows after it, so the states have to move up along with the
  // values.
  Run.Call([&] { t.RemoveRow(2); });
  Output(Run, t, &e);
}

QEL_SWEEP("qel::TDataTable::RemoveColumn") {
  TDataTable t(nullptr);
  Small(t);
  TEvents e(Run, t);
  // With column 1 gone, the nominal column and its labels move from index 2 to index 1.
  Run.Call([&] { t.RemoveColumn(1); });
  Output(Run, t, &e);
}

QEL_SWEEP("qel::TDataTable::RemoveMarkedRows") {
  TDataTable t(nullptr);
  Small(t);
  TEvents e(Run, t);
  int32_t n = 0;
  // The 0x40 marks lie in rows 2 and 3, next to each other. Removing one row shifts the other,
  // which is where a loop could skip a row.
  Run.Call([&] { n = t.RemoveMarkedRows(0, 0, 0x40); });
  Run.Output(n);
  Output(Run, t, &e);
}

QEL_SWEEP("qel::TDataTable::ExchangeColumns") {
  TDataTable t(nullptr);
  Small(t);
  TEvents e(Run, t);
  // A numeric and a nominal column, so scale type and labels have to change places along with the
  // numbers.
  Run.Call([&] { t.ExchangeColumns(1, 2); });
  Output(Run, t, &e);
}

QEL_SWEEP("qel::TDataTable::ExchangeRows") {
  TDataTable t(nullptr);
  Small(t);
  TEvents e(Run, t);
  Run.Call([&] { t.ExchangeRows(1, 4); });
  Output(Run, t, &e);
}

QEL_SWEEP("qel::TDataTable::MirrorColumns") {
  TDataTable t(nullptr);
  Small(t);
  TEvents e(Run, t);
  // With three columns the middle one stays in place; the four rows of the next case have no
  // middle.
  Run.Call([&] { t.MirrorColumns(); });
  Output(Run, t, &e);
}

QEL_SWEEP("qel::TDataTable::MirrorRows") {
  TDataTable t(nullptr);
  Small(t);
  TEvents e(Run, t);
  Run.Call([&] { t.MirrorRows(); });
  Output(Run, t, &e);
}

QEL_SWEEP("qel::TDataTable::SortRows") {
  // Distinct keys, nobody listening to the exchanges: the permutation.
  TDataTable t(nullptr);
  Small(t);
  TEvents e(Run, t);
  // The keys are 1.5, -2, 4.25 and 8, so rising order is rows 2, 1, 3, 4.
  Run.Call([&] { t.SortRows(1, true, 0, 0, 0, 0, true); });
  Output(Run, t, &e);
}

QEL_SWEEP("qel::TDataTable::SortRows") {
  // Tied keys and an exchange handler: the matrix's comb sort.
  TDataTable t(nullptr);
  Small(t);
  TEvents e(Run, t);
  // The keys are 1, 3, 2, 1, with rows 1 and 4 equal; falling order starts with rows 2 and 3, and
  // the output shows in which order the tie was left.
  Run.Call([&] { t.SortRows(2, false, 0, 0, 0, 0, true); });
  Output(Run, t, &e);
}

QEL_SWEEP("qel::TDataTable::SortCols") {
  TDataTable t(nullptr);
  Small(t);
  TEvents e(Run, t);
  // The keys are the cells of row 2: -2, 3 and 0.5. Rising order is columns 1, 3, 2, which moves
  // the nominal column to the end.
  Run.Call([&] { t.SortCols(2, true, 0, 0, 0, 0, true); });
  Output(Run, t, &e);
}

QEL_SWEEP("qel::TDataTable::ExchangeDuringSort") {
  TDataTable t(nullptr);
  Small(t);
  TEvents e(Run, t);
  // Called directly, with no sort running, and with the table as sender. If the arguments reach
  // the handler unchanged, slot 7 gets 2 + 3 + 15 + 7 + 33 = 60.
  Run.Call([&] { t.ExchangeDuringSort(&t, 2, 1, 3, 1, 3); });
  Output(Run, t, &e);
}

QEL_SWEEP("qel::TDataTable::SortRowAttributes") {
  TDataTable t(nullptr);
  Small(t);
  TEvents e(Run, t);
  // Attributes 1, 0, 1, 0 hold two ties, so names and cells show how equal rows end up.
  Run.Call([&] { t.SortRowAttributes(false, 0, 0, 0, 0); });
  Output(Run, t, &e);
}

QEL_SWEEP("qel::TDataTable::SortRowNames") {
  TDataTable t(nullptr);
  Small(t);
  TEvents e(Run, t);
  // The names "row 1" to "row 4" already rise with the row number, so a falling order turns all
  // four rows round.
  Run.Call([&] { t.SortRowNames(false, true, 0, 0, 0, 0); });
  Output(Run, t, &e);
}

QEL_SWEEP("qel::TDataTable::SortColAttributes") {
  TDataTable t(nullptr);
  Small(t);
  TEvents e(Run, t);
  Run.Call([&] { t.SortColAttributes(true, 0, 0, 0, 0); });
  Output(Run, t, &e);
}

QEL_SWEEP("qel::TDataTable::SortColNames") {
  TDataTable t(nullptr);
  Small(t);
  TEvents e(Run, t);
  Run.Call([&] { t.SortColNames(false, 0, 0, 0, 0); });
  Output(Run, t, &e);
}

QEL_SWEEP("qel::TDataTable::FindColIndex") {
  TDataTable t(nullptr);
  Small(t);
  int32_t n = 0;
  // Two blanks in front, one behind and capitals set the text apart from the stored "col b" of
  // column 2.
  Run.Call([&] { n = t.FindColIndex("  COL B "); });
  Run.Output(n);
}

QEL_SWEEP("qel::TDataTable::FindRowIndex") {
  TDataTable t(nullptr);
  Small(t);
  int32_t n = 0;
  Run.Call([&] { n = t.FindRowIndex("Row 3"); });
  Run.Output(n);
}

QEL_SWEEP("qel::TDataTable::IfRowHasCellState") {
  TDataTable t(nullptr);
  Small(t);
  bool b = false;
  Run.Call([&] { b = t.IfRowHasCellState(4, 0x80); });
  Run.Output(b);
}

QEL_SWEEP("qel::TDataTable::IfColHasCellState") {
  TDataTable t(nullptr);
  Small(t);
  bool b = false;
  Run.Call([&] { b = t.IfColHasCellState(3, 0x02); });
  Run.Output(b);
}

// ---- events and hooks ----------------------------------------------------------------------------

QEL_SWEEP("qel::TDataTable::ChangedData") {
  TDataTable t(nullptr);
  TEvents e(Run, t);
  // The table was never filled, so little more than the event itself stands in the output; the
  // cases of the other change calls are built alike.
  Run.Call([&] { t.ChangedData(); });
  Output(Run, t, &e);
}

QEL_SWEEP("qel::TDataTable::ChangedSetup") {
  TDataTable t(nullptr);
  TEvents e(Run, t);
  Run.Call([&] { t.ChangedSetup(); });
  Output(Run, t, &e);
}

QEL_SWEEP("qel::TDataTable::ChangedNames") {
  TDataTable t(nullptr);
  TEvents e(Run, t);
  Run.Call([&] { t.ChangedNames(); });
  Output(Run, t, &e);
}

QEL_SWEEP("qel::TDataTable::ChangedAttrib") {
  TDataTable t(nullptr);
  TEvents e(Run, t);
  Run.Call([&] { t.ChangedAttrib(); });
  Output(Run, t, &e);
}

QEL_SWEEP("qel::TDataTable::ChangedCellStates") {
  TDataTable t(nullptr);
  TEvents e(Run, t);
  Run.Call([&] { t.ChangedCellStates(); });
  Output(Run, t, &e);
}

QEL_SWEEP("qel::TDataTable::DataHasChanged") {
  // The matrix resized behind the table's back: the table follows.
  TDataTable t(nullptr);
  Small(t);
  TMatrix& m = *t.NumericData();
  // The matrix's handler is kept, taken off for the Resize and put back before the measured call.
  // Left in place, it would run during the Resize, before the call this case is about.
  auto hook = m.OnChange;
  m.OnChange = nullptr;
  // From 3 by 4 to 4 by 6, larger in both directions, so the table has columns and rows to add.
  m.Resize(4, 6);
  m.OnChange = hook;
  TEvents e(Run, t);
  Run.Call([&] { t.DataHasChanged(&m); });
  Output(Run, t, &e);
}

QEL_SWEEP("qel::TDataTable::PercDone") {
  TDataTable t(nullptr);
  TEvents e(Run, t);
  Run.Call([&] { t.PercDone(&t, 42); });
  Output(Run, t, &e);
}

// ---- copies and markings -------------------------------------------------------------------------

QEL_SWEEP("qel::TDataTable::CopyDataColumnToArray") {
  TDataTable t(nullptr);
  Small(t);
  TDoubleArray a;
  int32_t r = 0;
  Run.Call([&] { r = t.CopyDataColumnToArray(2, a); });
  Run.Output(r);
  Run.Output(a);
}

QEL_SWEEP("qel::TDataTable::CopyDataRowToArray") {
  TDataTable t(nullptr);
  Small(t);
  TDoubleArray a;
  int32_t r = 0;
  Run.Call([&] { r = t.CopyDataRowToArray(3, a); });
  Run.Output(r);
  Run.Output(a);
}

QEL_SWEEP("qel::TDataTable::CopyDataColumnFromArray") {
  TDataTable t(nullptr);
  Small(t);
  TEvents e(Run, t);
  // Five values for four rows: one too many. The returned number is output beside the table to
  // show how the surplus was handled.
  const std::vector<double> a{9, 8, 7, 6, 5};
  int32_t r = 0;
  Run.Call([&] { r = t.CopyDataColumnFromArray(3, a); });
  Run.Output(r);
  Output(Run, t, &e);
}

QEL_SWEEP("qel::TDataTable::CopyDataRowFromArray") {
  TDataTable t(nullptr);
  Small(t);
  TEvents e(Run, t);
  // Two values for three columns, the opposite of the case before: the row's last cell has no
  // value to take.
  const std::vector<double> a{-1, -2};
  int32_t r = 0;
  Run.Call([&] { r = t.CopyDataRowFromArray(2, a); });
  Run.Output(r);
  Output(Run, t, &e);
}

QEL_SWEEP("qel::TDataTable::CopyDataToArray") {
  TDataTable t(nullptr);
  Small(t);
  TDouble2DArray a;
  Run.Call([&] { t.CopyDataToArray(a); });
  Output(Run, a);
}

QEL_SWEEP("qel::TDataTable::CopyDataFromArray") {
  TDataTable t(nullptr);
  Small(t);
  TEvents e(Run, t);
  // The second inner array has two values where the table has four rows, so the columns are not
  // equally long.
  const TDouble2DArray a{{1, 2, 3, 4}, {5, 6}, {7, 8, 9, 10}};
  int32_t r = 0;
  Run.Call([&] { r = t.CopyDataFromArray(a); });
  Run.Output(r);
  Output(Run, t, &e);
}

QEL_SWEEP("qel::TDataTable::CopyDataFromArray") {
  TDataTable t(nullptr);
  Small(t);
  TEvents e(Run, t);
  // Selects the integer overload, this time with three full columns of four values.
  const TInt2DArray a{{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}};
  int32_t r = 0;
  Run.Call([&] { r = t.CopyDataFromArray(a); });
  Run.Output(r);
  Output(Run, t, &e);
}

QEL_SWEEP("qel::TDataTable::CopyCellsToVector") {
  TDataTable t(nullptr);
  Small(t);
  TVector v(nullptr);
  int32_t n = 0;
  // The mask has all eight bits set, so it meets each state the fixture uses.
  Run.Call([&] { n = t.CopyCellsToVector(0, 0, 0, 0, 0xFF, &v); });
  Run.Output(n);
  Run.Output(v);
}

QEL_SWEEP("qel::TDataTable::CopyContentsFrom") {
  TDataTable a(nullptr), b(nullptr);
  Small(a);
  TEvents e(Run, b);
  Run.Call([&] { b.CopyContentsFrom(a); });
  Output(Run, b, &e);
}

QEL_SWEEP("qel::TDataTable::CopyCellStatesFrom") {
  TDataTable a(nullptr), b(nullptr);
  Small(a);
  Small(b);
  // Gives the target a state in every cell first, so a cell whose source state is 0 shows whether
  // it was copied or skipped.
  b.SetAllCellStates(0x20);
  TEvents e(Run, b);
  bool ok = false;
  Run.Call([&] { ok = b.CopyCellStatesFrom(a); });
  Run.Output(ok);
  Output(Run, b, &e);
}

QEL_SWEEP("qel::TDataTable::CopyFrom") {
  // Within one table, the blocks overlapping.
  TDataTable t(nullptr);
  Small(t);
  TEvents e(Run, t);
  Run.Call([&] { t.CopyFrom(&t, 1, 1, 2, 3, 2, 2); });
  Output(Run, t, &e);
}

QEL_SWEEP("qel::TDataTable::Serialize") {
  TDataTable t(nullptr);
  Small(t);
  TEvents e(Run, t);
  Run.Call([&] { t.Serialize(true, true); });
  Output(Run, t, &e);
}

QEL_SWEEP("qel::TDataTable::SetAllCellStates") {
  TDataTable t(nullptr);
  Small(t);
  TEvents e(Run, t);
  // A bit the fixture never uses, so cells already marked differently show whether old bits stay.
  Run.Call([&] { t.SetAllCellStates(0x04); });
  Output(Run, t, &e);
}

QEL_SWEEP("qel::TDataTable::UnmarkAllCells") {
  TDataTable t(nullptr);
  Small(t);
  TEvents e(Run, t);
  Run.Call([&] { t.UnmarkAllCells(); });
  Output(Run, t, &e);
}

QEL_SWEEP("qel::TDataTable::InvertCellStates") {
  TDataTable t(nullptr);
  Small(t);
  TEvents e(Run, t);
  // The fixture offers cells with 0x40, with 0x80 and with neither, and two cells with bits
  // outside the mask that show whether those are left alone.
  Run.Call([&] { t.InvertCellStates(0xC0); });
  Output(Run, t, &e);
}

QEL_SWEEP("qel::TDataTable::ExchangeMarkings") {
  TDataTable t(nullptr);
  Small(t);
  TEvents e(Run, t);
  Run.Call([&] { t.ExchangeMarkings(); });
  Output(Run, t, &e);
}

QEL_SWEEP("qel::TDataTable::FillMarkedCells") {
  TDataTable t(nullptr);
  Small(t);
  TEvents e(Run, t);
  int32_t n = 0;
  // Cells (1, 2) and (3, 3) carry 0x40, with the values -2 and -7; 99.5 occurs nowhere else in the
  // table.
  Run.Call([&] { n = t.FillMarkedCells(99.5, 0x40); });
  Run.Output(n);
  Output(Run, t, &e);
}

QEL_SWEEP("qel::TDataTable::IfAnyCellHasCellState") {
  TDataTable t(nullptr);
  Small(t);
  bool b = false;
  Run.Call([&] { b = t.IfAnyCellHasCellState(2, 2, 3, 4, 0x40); });
  Run.Output(b);
}

QEL_SWEEP("qel::TDataTable::CountMarkedCellsInRow") {
  TDataTable t(nullptr);
  Small(t);
  int32_t n = 0;
  // In row 4, cell 1 has 0x80 and cell 3 has 0x02, so each has one bit of the mask and neither has
  // both. The number tells whether one common bit is enough.
  Run.Call([&] { n = t.CountMarkedCellsInRow(4, 0x82); });
  Run.Output(n);
}

QEL_SWEEP("qel::TDataTable::CountMarkedCellsInColumn") {
  TDataTable t(nullptr);
  Small(t);
  int32_t n = 0;
  // As for the row: 0x40 in row 2 and 0x80 in row 4, one bit of the mask each.
  Run.Call([&] { n = t.CountMarkedCellsInColumn(1, 0xC0); });
  Run.Output(n);
}

QEL_SWEEP("qel::TDataTable::ScanForCatValues") {
  TDataTable t(nullptr);
  Small(t);
  TIntArray a;
  int32_t n = 0;
  // The column holds 1, 3, 2, 1, so one value repeats and they do not come in rising order.
  Run.Call([&] { n = t.ScanForCatValues(2, 0, 0, a); });
  Run.Output(n);
  Run.Output(a);
}

// ---- statistics ----------------------------------------------------------------------------------

// The statistics that give a count and a number.
#define QEL_DT_STAT_SWEEP(Routine, Expr)   \
  QEL_SWEEP("qel::TDataTable::" Routine) { \
    TDataTable t(nullptr);                 \
    Small(t);                              \
    int32_t n = 0;                         \
    double x = 0;                          \
    Run.Call([&] { x = Expr; });           \
    Run.Output(x);                         \
    Run.Output(n);                         \
  }

// The expression is pasted into the case body, so t and n in it name the local table and count.
// Whole numbers and truth values are converted to double, and a routine that is not given n leaves
// it at 0 in the output.
QEL_DT_STAT_SWEEP("CountNumCells", t.CountNumCells(0, 0, 0, 0))
QEL_DT_STAT_SWEEP("CountValidCells", t.CountValidCells(0, 0, 0, 0))
QEL_DT_STAT_SWEEP("CountEmptyCells", t.CountEmptyCells(0, 0, 0, 0))
QEL_DT_STAT_SWEEP("CountImputedCells", t.CountImputedCells(1, 1, 3, 4))
QEL_DT_STAT_SWEEP("SumOfNumCells", t.SumOfNumCells(0, 0, 0, 0, n))
QEL_DT_STAT_SWEEP("SumOfMarkedCells", t.SumOfMarkedCells(0, 0, 0, 0, 0xC0, n))
QEL_DT_STAT_SWEEP("SumOfSquaredNumCells", t.SumOfSquaredNumCells(0, 0, 0, 0, n))
QEL_DT_STAT_SWEEP("SumOfSquaredMarkedCells", t.SumOfSquaredMarkedCells(0, 0, 0, 0, 0x40, n))
QEL_DT_STAT_SWEEP("GeometricMeanOfNumCells", t.GeometricMeanOfNumCells(3, 2, 3, 4, n))
QEL_DT_STAT_SWEEP("HarmonicMeanOfNumCells", t.HarmonicMeanOfNumCells(3, 2, 3, 2, n))
QEL_DT_STAT_SWEEP("PercentileOfNumCells", t.PercentileOfNumCells(37.5, 0, 0, 0, 0, n))
QEL_DT_STAT_SWEEP("PercentileOfMarkedCells", t.PercentileOfMarkedCells(80, 0, 0, 0, 0, 0xC0, n))
QEL_DT_STAT_SWEEP("MaxRowAttrib", t.MaxRowAttrib(0, 0, n))
QEL_DT_STAT_SWEEP("MinRowAttrib", t.MinRowAttrib(2, 4, n))
QEL_DT_STAT_SWEEP("MaxColAttrib", t.MaxColAttrib(0, 0, n))
QEL_DT_STAT_SWEEP("MinColAttrib", t.MinColAttrib(0, 0, n))
QEL_DT_STAT_SWEEP("RowAttribLevels", t.RowAttribLevels())
QEL_DT_STAT_SWEEP("ColAttribLevels", t.ColAttribLevels())
QEL_DT_STAT_SWEEP("FindHighestMLevel", t.FindHighestMLevel(0, 0))
QEL_DT_STAT_SWEEP("FindLowestMLevel", t.FindLowestMLevel(0, 0))
QEL_DT_STAT_SWEEP("IsConstantColumn", t.IsConstantColumn(2))

QEL_SWEEP("qel::TDataTable::MeanVarOfNumCells") {
  TDataTable t(nullptr);
  Small(t);
  double m = 0, v = 0;
  int32_t n = 0;
  // The count is the return value, while mean and variance come back through references that start
  // at 0, so the output is defined even if the call sets neither.
  Run.Call([&] { n = t.MeanVarOfNumCells(0, 0, 0, 0, m, v); });
  Run.Output(n), Run.Output(m), Run.Output(v);
}

QEL_SWEEP("qel::TDataTable::MeanVarOfMarkedCells") {
  TDataTable t(nullptr);
  Small(t);
  double m = 0, v = 0;
  int32_t n = 0;
  Run.Call([&] { n = t.MeanVarOfMarkedCells(0, 0, 0, 0, 0xC0, m, v); });
  Run.Output(n), Run.Output(m), Run.Output(v);
}

QEL_SWEEP("qel::TDataTable::MinMaxOfNumCells") {
  TDataTable t(nullptr);
  Small(t);
  double lo = 0, hi = 0;
  int32_t n = 0;
  Run.Call([&] { n = t.MinMaxOfNumCells(0, 0, 0, 0, lo, hi); });
  Run.Output(n), Run.Output(lo), Run.Output(hi);
}

QEL_SWEEP("qel::TDataTable::MinMaxOfMarkedCells") {
  TDataTable t(nullptr);
  Small(t);
  double lo = 0, hi = 0;
  int32_t n = 0;
  // The cells with a bit of 0xC0 hold -2, 8 and -7.
  Run.Call([&] { n = t.MinMaxOfMarkedCells(0, 0, 0, 0, 0xC0, lo, hi); });
  Run.Output(n), Run.Output(lo), Run.Output(hi);
}

QEL_SWEEP("qel::TDataTable::MinMaxOfValidCells") {
  TDataTable t(nullptr);
  Small(t);
  double lo = 0, hi = 0;
  int32_t n = 0;
  Run.Call([&] { n = t.MinMaxOfValidCells(0, 0, 0, 0, lo, hi); });
  Run.Output(n), Run.Output(lo), Run.Output(hi);
}

QEL_SWEEP("qel::TDataTable::QuartilesOfNumCells") {
  TDataTable t(nullptr);
  Small(t);
  double q1 = 0, q2 = 0, q3 = 0;
  int32_t n = 0;
  bool ok = false;
  // Success, count and the three quartiles are all reported; the zeros set above stand in when a
  // quartile is not written.
  Run.Call([&] { ok = t.QuartilesOfNumCells(0, 0, 0, 0, q1, q2, q3, n); });
  Run.Output(ok), Run.Output(n), Run.Output(q1), Run.Output(q2), Run.Output(q3);
}

QEL_SWEEP("qel::TDataTable::QuartilesOfMarkedCells") {
  TDataTable t(nullptr);
  Small(t);
  double q1 = 0, q2 = 0, q3 = 0;
  int32_t n = 0;
  bool ok = false;
  Run.Call([&] { ok = t.QuartilesOfMarkedCells(0, 0, 0, 0, q1, q2, q3, 0xC0, n); });
  Run.Output(ok), Run.Output(n), Run.Output(q1), Run.Output(q2), Run.Output(q3);
}

QEL_SWEEP("qel::TDataTable::CheckDichotomousColumn") {
  TDataTable t(nullptr);
  Small(t);
  // Together these leave 1, 1, 2, 1 in column 2, just two distinct values; the 3 in row 2 would be
  // a third one.
  t.SetElem(2, 2, 1);
  t.SetElem(2, 3, 2);
  double a = 0, b = 0;
  bool ok = false;
  Run.Call([&] { ok = t.CheckDichotomousColumn(2, a, b); });
  Run.Output(ok), Run.Output(a), Run.Output(b);
}

QEL_SWEEP("qel::TDataTable::StandardizeNumCellColumns") {
  TDataTable t(nullptr);
  Small(t);
  TVector m(nullptr), s(nullptr);
  // One element per column, sized outside the measured call.
  m.Resize(3);
  s.Resize(3);
  TEvents e(Run, t);
  Run.Call([&] { t.StandardizeNumCellColumns(&m, &s); });
  Output(Run, t, &e);
  Run.Output(m), Run.Output(s);
}

QEL_SWEEP("qel::TDataTable::StandardizeNumCellRows") {
  TDataTable t(nullptr);
  // A row runs across all columns, so the nominal column 2 and the marked cells of the plain
  // fixture would come into each row's numbers. Here all are numeric and without state.
  Numeric(t);
  TVector m(nullptr), s(nullptr);
  // One element per row this time, four instead of the three of the column case.
  m.Resize(4);
  s.Resize(4);
  TEvents e(Run, t);
  Run.Call([&] { t.StandardizeNumCellRows(&m, &s); });
  Output(Run, t, &e);
  Run.Output(m), Run.Output(s);
}

QEL_SWEEP("qel::TDataTable::MeanCenterNumCellColumns") {
  TDataTable t(nullptr);
  Small(t);
  TVector m(nullptr);
  m.Resize(3);
  TEvents e(Run, t);
  Run.Call([&] { t.MeanCenterNumCellColumns(&m); });
  Output(Run, t, &e);
  Run.Output(m);
}

QEL_SWEEP("qel::TDataTable::MeanCenterNumCellRows") {
  TDataTable t(nullptr);
  Numeric(t);
  TVector m(nullptr);
  m.Resize(4);
  TEvents e(Run, t);
  Run.Call([&] { t.MeanCenterNumCellRows(&m); });
  Output(Run, t, &e);
  Run.Output(m);
}

QEL_SWEEP("qel::TDataTable::CalcCovar") {
  TDataTable t(nullptr);
  Small(t);
  TMatrix c(nullptr);
  // One row and one column for each of the three table columns.
  c.Resize(3, 3);
  bool ok = false;
  Run.Call([&] { ok = t.CalcCovar(&c, 1, 3, 1, 4, 2); });
  Run.Output(ok);
  Run.Output(c);
}

QEL_SWEEP("qel::TDataTable::CRCofNamesAndAttributes") {
  TDataTable t(nullptr);
  Small(t);
  std::string s;
  Run.Call([&] { s = t.CRCofNamesAndAttributes(); });
  Run.Output(s);
}

QEL_SWEEP("qel::TDataTable::CRCofCellStates") {
  TDataTable t(nullptr);
  Small(t);
  std::string s;
  Run.Call([&] { s = t.CRCofCellStates(); });
  Run.Output(s);
}

QEL_SWEEP("qel::TDataTable::CreateContingencyTable") {
  TDataTable t(nullptr);
  Small(t);
  t.SetMScaleType(1, stOrdinal);
  // Odd rows get 2 and even rows 1, so column 1 reads 2, 1, 2, 1 against 1, 3, 2, 1 in column 2.
  // The pairs are (2, 1), (1, 3), (2, 2), (1, 1), each occurring once.
  for (int32_t r = 1; r <= 4; ++r) t.SetElem(1, r, 1 + r % 2);
  // Comes after the last SetElem and clears the marks the fixture left in both rows 2 and 4 of
  // column 1, so the states have no say in which rows are counted.
  t.SetAllCellStates(0);
  TInt2DArray tab;
  int32_t n = 0;
  Run.Call([&] { n = t.CreateContingencyTable(1, 2, 0, 0, tab); });
  Run.Output(n);
  Output(Run, tab);
}

// ---- files ---------------------------------------------------------------------------------------

QEL_SWEEP("qel::TDataTable::ExportAsASC") {
  TTempDir dir;
  TDataTable t(nullptr);
  Small(t);
  std::string r;
  Run.Call([&] { r = t.ExportAsASC(dir.File("t.asc"), 3); });
  Run.Output(r);
  // Has to be read here, as the destructor of dir deletes the file at the end of the case.
  Run.Output(Contents(dir.File("t.asc")));
}

QEL_SWEEP("qel::TDataTable::ExportAsASC") {
  // To a stream, every bit kept.
  TDataTable t(nullptr);
  Small(t);
  TMemoryStream s;
  std::string r;
  Run.Call([&] { r = t.ExportAsASC(&s, -1); });
  Run.Output(r);
  Run.Output(StreamText(s));
}

QEL_SWEEP("qel::TDataTable::ImportASC") {
  TTempDir dir;
  // The input is the library's own export, so the result can be compared with the fixture.
  Write(dir.File("t.asc"), AscText());
  TDataTable t(nullptr);
  TEvents e(Run, t);
  int32_t r = 0;
  Run.Call([&] { r = t.ImportASC(dir.File("t.asc")); });
  Run.Output(r);
  Output(Run, t, &e);
}

QEL_SWEEP("qel::TDataTable::ImportASC") {
  // From a stream, with custom fields.
  TTempDir dir;
  // Two columns and two rows by the second line. Each row brings a number, a quoted name and two
  // cells, one of them "###" or "NAN" in place of a number, and then one more field with text of
  // its own.
  Write(dir.File("t.asc"), "a comment\r\n2 2 TRUE TRUE TRUE FALSE\r\n\"x\"\t\"y\"\r\n1\t\"r1\"\t1.5\t###\tcustom one\r\n"
                           "2\t\"r2\"\tNAN\t-4\tcustom two\r\n");
  TDataTable t(nullptr);
  TEvents e(Run, t);
  TStr2DArray cust;
  int32_t r = 0;
  Run.Call([&] { r = t.ImportASC(dir.File("t.asc"), cust); });
  Run.Output(r);
  Output(Run, t, &e);
  for (const TStrArray& c : cust)
    for (const std::string& s : c) Run.Output(s);
}

QEL_SWEEP("qel::TDataTable::ReadFromASC") {
  TTempDir dir;
  Write(dir.File("t.asc"), AscText());
  TDataTable t(nullptr);
  Small(t);
  TEvents e(Run, t);
  int32_t r = 0;
  // The table is filled already, unlike in the import cases, so the output shows how what it held
  // and what the file brings come together.
  Run.Call([&] { r = t.ReadFromASC(dir.File("t.asc"), 2, 3, true); });
  Run.Output(r);
  Output(Run, t, &e);
}

QEL_SWEEP("qel::TDataTable::ExportAsCSV") {
  TTempDir dir;
  TDataTable t(nullptr);
  Small(t);
  std::string r;
  // The name of column 2 and its labels contain no separator; the quoted field with one is in the
  // import case that follows.
  Run.Call([&] { r = t.ExportAsCSV(dir.File("t.csv"), -1, csvSemicolon, true, true, true, true); });
  Run.Output(r);
  Run.Output(Contents(dir.File("t.csv")));
}

QEL_SWEEP("qel::TDataTable::ImportFromCSV") {
  TTempDir dir;
  // Awkward on purpose: a quoted name with the separator in it, an empty field, text where a
  // number belongs, a row one value short, a blank line, a quoted number, and a last row with four
  // values for three names.
  Write(dir.File("t.csv"), ";x;\"y;z\";w\r\nr1;1.5;;abc\r\nr2;-2e3;0.125\r\n\r\nr3;\"7\";8;9;10\r\n");
  TDataTable t(nullptr);
  TEvents e(Run, t);
  int32_t r = 0;
  // The separator is passed as unknown, so the semicolon has to be found from the text.
  Run.Call([&] { r = t.ImportFromCSV(dir.File("t.csv"), csvUnknown, true, true); });
  Run.Output(r);
  Output(Run, t, &e);
}

QEL_SWEEP("qel::TDataTable::WriteToOpenXMLFile") {
  TTempDir dir;
  TDataTable t(nullptr);
  Small(t);
  TTextFile f(dir.File("t.xml"));
  f.Rewrite();
  Run.Call([&] { t.WriteToOpenXMLFile(f, true, 6, "tab"); });
  // Closed before the contents are read, so text still held in the file's buffer has reached the
  // disk.
  f.Close();
  Run.Output(Contents(dir.File("t.xml")));
}

QEL_SWEEP("qel::TDataTable::WriteToXMLStream") {
  TDataTable t(nullptr);
  Small(t);
  TMemoryStream s;
  Run.Call([&] { t.WriteToXMLStream(s, false, 0, "tab"); });
  Run.Output(StreamText(s));
}

QEL_SWEEP("qel::TDataTable::SaveAsXMLFile") {
  TTempDir dir;
  TDataTable t(nullptr);
  Small(t);
  Run.Call([&] { t.SaveAsXMLFile(dir.File("t.xml"), 17, "tab"); });
  Run.Output(Contents(dir.File("t.xml")));
}

QEL_SWEEP("qel::TDataTable::ReadFromXMLString") {
  // The table does not start at the first character, so the search has to get past other text.
  const std::string text = "noise before\n" + XmlText();
  TDataTable t(nullptr);
  TEvents e(Run, t);
  // Passed in as the starting position and output afterwards, so a position moved by the call
  // shows.
  int32_t at = 1;
  bool ok = false;
  // The ID is written in capitals, while the text has "tab".
  Run.Call([&] { ok = t.ReadFromXMLString(text, at, "TAB"); });
  Run.Output(ok);
  Run.Output(at);
  Output(Run, t, &e);
}

QEL_SWEEP("qel::TDataTable::ReadFromXMLStream") {
  TStringStream s(XmlText());
  TDataTable t(nullptr);
  TEvents e(Run, t);
  bool ok = false;
  Run.Call([&] { ok = t.ReadFromXMLStream(&s, ""); });
  Run.Output(ok);
  Output(Run, t, &e);
}

QEL_SWEEP("qel::TDataTable::ReadFromOpenXMLFile") {
  TTempDir dir;
  Write(dir.File("t.xml"), XmlText());
  TTextFile f(dir.File("t.xml"));
  // Opened for reading before the call and closed after it; the call itself gets a file that is
  // already open.
  f.Reset();
  TDataTable t(nullptr);
  TEvents e(Run, t);
  bool ok = false;
  Run.Call([&] { ok = t.ReadFromOpenXMLFile(f, "tab"); });
  f.Close();
  Run.Output(ok);
  Output(Run, t, &e);
}

QEL_SWEEP("qel::TDataTable::LoadFromXMLFile") {
  TTempDir dir;
  Write(dir.File("t.xml"), XmlText());
  TDataTable t(nullptr);
  TEvents e(Run, t);
  bool ok = false;
  Run.Call([&] { ok = t.LoadFromXMLFile(dir.File("t.xml"), "tab"); });
  Run.Output(ok);
  Output(Run, t, &e);
}

QEL_SWEEP("qel::TDataTable::ProcessXmlTag") {
  TDataTable t(nullptr);
  Small(t);
  TEvents e(Run, t);
  // Hands over one piece of XML directly, with no file or stream around it. It names row 2 alone,
  // so the other three names show whether they were left as they were.
  Run.Call([&] { t.ProcessXmlTag(TDTxmlTags::xmlRowNames, "", "<row ix=\"2\">a row's new name</row>", "", 0); });
  Output(Run, t, &e);
}

// ---- the memory-based learner --------------------------------------------------------------------

QEL_SWEEP("qel::TMemBasedLearner::TMemBasedLearner") {
  TComponent owner(nullptr);  // its list takes the new component inside the entry
  // Built in place for the same reason as the table above, and likewise destroyed by hand at the
  // end.
  alignas(TMemBasedLearner) unsigned char place[sizeof(TMemBasedLearner)];
  TMemBasedLearner* L = nullptr;
  Run.Call([&] { L = new (place) TMemBasedLearner(&owner); });
  Run.Output(owner.ComponentCount());
  if (!L) return;
  Output(Run, *L);
  L->~TMemBasedLearner();
}

QEL_SWEEP("qel::TMemBasedLearner::SetVarType") {
  TMemBasedLearner L(nullptr);
  Small(L);
  // Column 4 becomes a target beside column 3.
  Run.Call([&] { L.SetVarType(4, mblVarTarget); });
  Output(Run, L);
}

QEL_SWEEP("qel::TMemBasedLearner::SetAllVars") {
  TMemBasedLearner L(nullptr);
  Small(L);
  Run.Call([&] { L.SetAllVars(mblVarIndep); });
  Output(Run, L);
}

QEL_SWEEP("qel::TMemBasedLearner::CountIndependentVars") {
  TMemBasedLearner L(nullptr);
  Small(L);
  int32_t n = 0;
  Run.Call([&] { n = L.CountIndependentVars(); });
  Run.Output(n);
}

QEL_SWEEP("qel::TMemBasedLearner::CountTargetVars") {
  TMemBasedLearner L(nullptr);
  Small(L);
  int32_t n = 0;
  Run.Call([&] { n = L.CountTargetVars(); });
  Run.Output(n);
}

QEL_SWEEP("qel::TMemBasedLearner::CalcDist") {
  TMemBasedLearner L(nullptr);
  Small(L);
  L.SetScalingMode(mblStandardized);
  // One entry per table column. The distance is asked to row 4, whose independent values are 1 and
  // 1; the last two entries belong to the target and the categories.
  const TDoubleArray s{0.5, 1.5, 0, 0};
  double d = 0;
  Run.Call([&] { d = L.CalcDist(s, 4); });
  Run.Output(d);
}

QEL_SWEEP("qel::TMemBasedLearner::CalcNNOfModelData") {
  TMemBasedLearner L(nullptr);
  Small(L);
  // The call returns nothing, so its result is what Output reads afterwards: neighbours 1 to 3 of
  // each row and their distances.
  Run.Call([&] { L.CalcNNOfModelData(); });
  Output(Run, L);
}

QEL_SWEEP("qel::TMemBasedLearner::ApplyModel") {
  TMemBasedLearner L(nullptr);
  Small(L);
  L.SetLocalModel(mblLMWgtGauss);
  int64_t seen = 0;
  // Folds the arguments into one whole number without allocating. Multiplying a distance by 1024
  // keeps about three decimals before the cast cuts the rest. D[1] needs two neighbours, which
  // Small asks for, so do not lower that number for this case.
  L.OnModelApplied = [&](TObject*, int32_t Tag, const TIntArray& I, const TDoubleArray& D, int32_t e) {
    Run.Application([&] { seen += Tag + 3 * I[0] + 5 * e + static_cast<int64_t>(D[1] * 1024); });
  };
  // Not const: the call gets it as a writable array, and it is output afterwards together with
  // what the call put there.
  TDoubleArray s{0.75, 0.5, 0, 0};
  int32_t r = 0;
  Run.Call([&] { r = L.ApplyModel(s, 0, 7); });
  Run.Output(r), Run.Output(s), Run.Output(seen);
}

QEL_SWEEP("qel::TMemBasedLearner::ApplyModel") {
  // The local regression, through the least-squares fit.
  TMemBasedLearner L(nullptr);
  Small(L);
  L.SetLocalModel(mblLMRegress);
  // Four neighbours instead of two, so the fit over two independent columns has more points than
  // variables.
  L.SetNumNearestNb(4);
  TDoubleArray s{0.75, 0.5, 0, 0};
  int32_t r = 0;
  Run.Call([&] { r = L.ApplyModel(s, 2, 0); });
  Run.Output(r), Run.Output(s);
}

QEL_SWEEP("qel::TMemBasedLearner::CalcContingencyTable") {
  TMemBasedLearner L(nullptr);
  Small(L);
  TInt2DArray tab;
  int32_t r = 0;
  // Column 4 is the one with categories, 1 and 2, three rows of each.
  Run.Call([&] { r = L.CalcContingencyTable(4, 2, tab); });
  Run.Output(r);
  Output(Run, tab);
}

QEL_SWEEP("qel::TMemBasedLearner::DataTableChanged") {
  TMemBasedLearner L(nullptr);
  Small(L);
  L.SetScalingMode(mblStandardized);
  const TDoubleArray s{0.5, 1.5, 0, 0};
  // Called directly with the learner's own table, though no cell has changed since the setup.
  Run.Call([&] { L.DataTableChanged(L.ModelData()); });
  // The call has no result of its own, so a standardized distance taken after it, outside the
  // measured part, shows the state it left behind.
  Run.Output(L.CalcDist(s, 2));
}

QEL_SWEEP("qel::TMemBasedLearner::PercDone") {
  TMemBasedLearner L(nullptr);
  int64_t seen = 0;
  L.OnPercentDone = [&](TObject*, int32_t p) { Run.Application([&] { seen += p; }); };
  Run.Call([&] { L.PercDone(&L, 17); });
  Run.Output(seen);
}

QEL_SWEEP("qel::TMemBasedLearner::StoreModelXML") {
  TTempDir dir;
  TMemBasedLearner L(nullptr);
  Small(L);
  // The angle brackets in the ID are markup characters in XML, so the written file shows how they
  // are escaped.
  Run.Call([&] { L.StoreModelXML(dir.File("m.xml"), "model <one>"); });
  Run.Output(Contents(dir.File("m.xml")));
}

QEL_SWEEP("qel::TMemBasedLearner::LoadModelXML") {
  TTempDir dir;
  {
    // The storing learner lives in a block of its own and is gone before the loading one is made,
    // so the model can reach the second one through the file alone.
    TMemBasedLearner L(nullptr);
    Small(L);
    L.StoreModelXML(dir.File("m.xml"), "model <one>");
  }
  TMemBasedLearner L(nullptr);
  std::string id;
  int32_t r = 0;
  Run.Call([&] { r = L.LoadModelXML(dir.File("m.xml"), id); });
  // The ID is output next to the result code, so a bracket lost between storing and loading would
  // show.
  Run.Output(r), Run.Output(id);
  Output(Run, L);
}

QEL_SWEEP("qel::TMemBasedLearner::ProcessXmlTag") {
  TMemBasedLearner L(nullptr);
  Small(L);
  int32_t r = 0;
  // One tag handed over directly, replacing the name "six rows"; the rest of the model is output
  // to show that it stayed.
  Run.Call([&] { r = L.ProcessXmlTag(TMBLxmlTags::xmlModelName, "", "a model name long enough to be apart", "", 0); });
  Run.Output(r);
  Output(Run, L);
}

QEL_SWEEP("qel::TMemBasedLearner::StoreModelBin") {
  TTempDir dir;
  TMemBasedLearner L(nullptr);
  Small(L);
  Run.Call([&] { L.StoreModelBin(dir.File("m.bin"), "model one"); });
  // The whole file as bytes, zeros included, so a change in the binary layout shows even if
  // loading still works.
  Run.Output(Contents(dir.File("m.bin")));
}

QEL_SWEEP("qel::TMemBasedLearner::LoadModelBin") {
  TTempDir dir;
  {
    // Again stored by a learner that no longer exists when the file is loaded.
    TMemBasedLearner L(nullptr);
    Small(L);
    L.StoreModelBin(dir.File("m.bin"), "model one");
  }
  TMemBasedLearner L(nullptr);
  std::string id;
  int32_t r = 0;
  Run.Call([&] { r = L.LoadModelBin(dir.File("m.bin"), id); });
  Run.Output(r), Run.Output(id);
  Output(Run, L);
}
