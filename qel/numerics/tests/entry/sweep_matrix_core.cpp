// Sweep cases (Sweep.h) of TMatrix's storage, statistics, vectors and files,
// and of the files of TIntMatrix, TMat3D and TMat4D.
#include <stdlib.h>
#include <unistd.h>

#include <bit>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "qel/numerics/Qel_matrix.h"
#include "qel/numerics/Qel_vector.h"
#include "qel/numerics/tests/entry/Sweep.h"
#include "qel/platform/Classes.h"
#include "qel/platform/Streams.h"
#include "qel/platform/System.h"
#include "qel/platform/TextFile.h"

using namespace qel;

namespace {

using qel::test::sweep::TRun;

// 3 x 4 distinct values, a NaN-free spread with ties.
void Small(TMatrix& a, int32_t Cols = 3, int32_t Rows = 4) {
  // The value carries its own position: c * 10 + r, plus a quarter for each unit of (c * r) % 3,
  // so (2, 4) is 24.5 because 8 % 3 is 2. By default the columns are 11.25, 12.5, 13, 14.25, then
  // 21.5, 22.25, 23, 24.5, then 31, 32, 33, 34. The bounds and search values in the cases below
  // have to be read against these numbers.
  a.Resize(Cols, Rows);
  for (int32_t c = 1; c <= Cols; ++c)
    for (int32_t r = 1; r <= Rows; ++r) a.SetVal(c, r, c * 10 + r + 0.25 * ((c * r) % 3));
}

// The remainder lies between 0 and 4, so the elements run from -1 to 3: (1, 1) gives 10 % 5 - 1 =
// -1 and (1, 3) gives 16 % 5 - 1 = 0. Two of the twelve elements are zero, (1, 3) and (2, 4),
// which matters where this matrix is read into a sparse one.
void Small(TIntMatrix& a) {
  a.Resize(3, 4);
  for (int32_t c = 1; c <= 3; ++c)
    for (int32_t r = 1; r <= 4; ++r) a.SetVal(c, r, (c * 7 + r * 3) % 5 - 1);
}

// A sparse 4 x 5 matrix of three entries (its list grows by AllocBy).
void Fill(TIntMatrix& a) {
  a.Resize(4, 5);
  a.SetVal(1, 2, 7);
  a.SetVal(3, 1, -4);
  a.SetVal(4, 5, 9);
}
// Expands to a declaration and a call, so the name stays visible in the case's own scope. It
// therefore needs a block around it and cannot be the single statement of an if. The last
// semicolon comes from the place of use.
#define QEL_SPARSE(name, allocBy) \
  TIntMatrix name(nullptr, TIntMatrix::TSparse{allocBy}); \
  Fill(name)

void Small(TMat3D& a) {
  // Each index has a decimal place of its own, so exchanged axes show in the values: (2, 3, 1) is
  // 2 + 30 + 100 + 0.5 = 132.5. The three sizes are not all equal either.
  a.Resize(2, 3, 2);
  for (int32_t x = 1; x <= 2; ++x)
    for (int32_t y = 1; y <= 3; ++y)
      for (int32_t z = 1; z <= 2; ++z) a.SetVal(x, y, z, x + 10 * y + 100 * z + 0.5);
}

void Small(TMat4D& a) {
  // The same scheme with thousands for the fourth index: (2, 1, 2, 3) is 2 + 10 + 200 + 3000 +
  // 0.25 = 3212.25. Only the fourth size is 3, so an argument of 3 in the file cases fits nothing
  // but a time slot.
  a.Resize(2, 2, 2, 3);
  for (int32_t x = 1; x <= 2; ++x)
    for (int32_t y = 1; y <= 2; ++y)
      for (int32_t z = 1; z <= 2; ++z)
        for (int32_t t = 1; t <= 3; ++t) a.SetVal(x, y, z, t, x + 10 * y + 100 * z + 1000 * t + 0.25);
}

void Small(TVector& v, int32_t n) {
  // Begins -0.5, 1, 2.5, 4: one negative element, no zero and no two alike.
  v.Resize(n);
  for (int32_t i = 1; i <= n; ++i) v.SetVal(i, 1.5 * i - 2);
}

// TRun's own output of an integer matrix covers its size and values only. This one puts the
// storage form and the number of stored entries in front, so a sparse matrix that holds the right
// values in a different number of entries gives another hash.
void Output(TRun& Run, const TIntMatrix& m) {
  Run.Output(m.IsSparse());
  Run.Output(m.NrOfEntries());
  Run.Output(m);
}

// A folder of the case's own, made before the call and removed after it.
// The removal may run as the thread ends cancelled: it uses no
// cancellation point (unlink and rmdir are none).
struct TTempDir {
  std::string Path;
  std::vector<std::string> Files;
  TTempDir() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/qel_sweep_XXXXXX";
    // mkdtemp writes the final name over the X's, so it needs the string's own writable buffer.
    // Path stays empty if no folder could be made, and the destructor then skips rmdir.
    if (mkdtemp(pattern.data())) Path = pattern;
    // The complete list of files a case may use. A new name has to be added here: File aborts on a
    // name it does not find, and rmdir fails on a folder that still holds an unlisted file.
    for (const char* name : {"a.txt", "a.asc", "a.bin", "a.xml", "s.txt"}) Files.push_back(Path + "/" + name);
  }
  ~TTempDir() {
    // Goes through all five names, though a case writes only one or so; unlink on a name that was
    // never created just fails. The files have to go first, since rmdir removes only an empty
    // folder.
    for (const std::string& f : Files) unlink(f.c_str());
    if (!Path.empty()) rmdir(Path.c_str());
  }
  // The path of one of the names above, made before the call: naming it
  // inside the call allocates nothing.
  const std::string& File(std::string_view Name) const {
    // Compares the end of each path with the name and wants a slash right before it, so only a
    // whole file name matches: "txt" would not find "a.txt". The size test comes first, which
    // keeps the index of the slash from going below zero.
    for (const std::string& f : Files)
      if (f.size() > Name.size() && std::string_view(f).substr(f.size() - Name.size()) == Name &&
          f[f.size() - Name.size() - 1] == '/')
        return f;
    // Reached only by a name missing from the constructor's list. Every case runs in its own child
    // process, so the abort ends that case alone.
    std::abort();
  }
};

// An open text file for the routines that take one.  It is closed only
// where the case goes on after the call: a thread that ends cancelled
// leaves it to the child's exit (a close is a cancellation point).
struct TOpenFile {
  // Owned through a plain pointer with no destructor to release it, so a case that goes on after
  // its call must use Close.
  TTextFile* File;
  TOpenFile(const std::string& Name, bool Write) : File(new TTextFile(Name)) { Write ? File->Rewrite() : File->Reset(); }
  // Leaves File pointing at a deleted object, so it is called once and the file is not used after
  // it.
  void Close() {
    File->Close();
    delete File;
  }
};

// Reads the bytes without newline translation. A file that cannot be opened gives an empty string,
// so a call that wrote nothing still has a definite output. The cases use it after Run.Call, where
// its own allocations are not part of the sweep.
std::string Contents(const std::string& FName) {
  std::ifstream f(FName, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// The stream closes as the function returns, so the text is complete on disk before the swept call
// opens the file.
void Write(const std::string& FName, const std::string& Text) {
  std::ofstream f(FName, std::ios::binary);
  f << Text;
}

// Takes the whole buffer from its start, whatever the stream's current position, so no rewind is
// needed before it. The length is given explicitly, so zero bytes do not cut the text short.
std::string StreamText(const TMemoryStream& s) {
  return std::string(reinterpret_cast<const char*>(s.Memory()), static_cast<size_t>(s.Size()));
}

}  // namespace

// ---- storage and size ----------------------------------------------------------------------

QEL_SWEEP("qel::TMatrix::TMatrix") {
  TComponent owner(nullptr);  // its list takes the new component inside the entry
  // The object is built in storage on the stack, so an allocation counted in the call comes from
  // the constructor and not from a new expression around it.
  alignas(TMatrix) unsigned char place[sizeof(TMatrix)];
  TMatrix* m = nullptr;
  Run.Call([&] { m = new (place) TMatrix(&owner); });
  // Output even when the constructor raised, so an entry left behind in the owner's list by a
  // failed construction changes the hash.
  Run.Output(owner.ComponentCount());
  // m stays null if the constructor did not finish, and then there is no object to read or
  // destroy. Otherwise the destructor has to be called by hand because of the placement new, and
  // it runs while the owner still exists.
  if (m) {
    Run.Output(*m);
    m->~TMatrix();
  }
}

QEL_SWEEP("qel::TMatrix::Assign") {
  TMatrix a(nullptr), b(nullptr);
  Small(a);
  // The identifier and the precision are set apart from the elements, so the output shows whether
  // Assign carries them over as well: Precision(2) is 7 in the source.
  a.SetDataID("src");
  a.SetPrecision(2, 7);
  Run.Call([&] { b.Assign(&a); });
  Run.Output(b);
  Run.Output(b.DataID());
  Run.Output(b.Precision(2));
}

QEL_SWEEP("qel::TMatrix::AssignTo") {
  // TPersistent's Assign asks the source to assign itself.
  TMatrix a(nullptr), b(nullptr);
  Small(a);
  // The qualified name switches off virtual dispatch, so the base class's Assign runs even if
  // TMatrix overrides it.
  Run.Call([&] { b.TPersistent::Assign(&a); });
  Run.Output(b);
}

QEL_SWEEP("qel::TMatrix::Clone") {
  TMatrix a(nullptr), b(nullptr);
  Small(a);
  int32_t changes = 0;
  // The handler sits on the target and is set before the call, so only events raised on b by Clone
  // are counted.
  b.OnChange = [&](TObject*) { ++changes; };
  Run.Call([&] { b.Clone(&a); });
  Run.Output(b);
  Run.Output(changes);
}

QEL_SWEEP("qel::TMatrix::Resize") {
  TMatrix a(nullptr);
  Small(a);
  bool ok = false;
  // From 3 by 4 to 5 by 2: one dimension grows while the other shrinks.
  Run.Call([&] { ok = a.Resize(5, 2); });
  Run.Output(ok);
  Run.Output(a);
}

QEL_SWEEP("qel::TMatrix::ResizeAndClear") {
  TMatrix a(nullptr);
  Small(a);
  bool ok = false;
  // From 3 by 4 to 2 by 6: the shape changes while the number of elements stays at 12.
  Run.Call([&] { ok = a.ResizeAndClear(2, 6); });
  Run.Output(ok);
  Run.Output(a);
}

QEL_SWEEP("qel::TMatrix::SetNrOfColumns") {
  TMatrix a(nullptr);
  Small(a);
  Run.Call([&] { a.SetNrOfColumns(5); });
  Run.Output(a);
}

QEL_SWEEP("qel::TMatrix::SetNrOfRows") {
  TMatrix a(nullptr);
  Small(a);
  Run.Call([&] { a.SetNrOfRows(2); });
  Run.Output(a);
}

QEL_SWEEP("qel::TMatrix::RemoveColumn") {
  TMatrix a(nullptr);
  Small(a);
  bool ok = false;
  // The middle one of three columns, so there is a column on either side of the gap.
  Run.Call([&] { ok = a.RemoveColumn(2); });
  Run.Output(ok);
  Run.Output(a);
}

QEL_SWEEP("qel::TMatrix::RemoveRow") {
  TMatrix a(nullptr);
  Small(a);
  bool ok = false;
  // Row 4 lies behind the removed row, so this is not the simple case of dropping the last one.
  Run.Call([&] { ok = a.RemoveRow(3); });
  Run.Output(ok);
  Run.Output(a);
}

QEL_SWEEP("qel::TMatrix::Diff") {
  TMatrix a(nullptr);
  Small(a);
  Run.Call([&] { a.Diff(2); });
  Run.Output(a);
}

// ---- elements, fills, copies -----------------------------------------------------------------

QEL_SWEEP("qel::TMatrix::SetVal") {
  // With a handler: the store's event runs through the entry.
  TMatrix a(nullptr);
  Small(a);
  int32_t changes = 0;
  // Set after Small, whose twelve stores would otherwise be counted along with the one in the
  // call.
  a.OnChange = [&](TObject*) { ++changes; };
  Run.Call([&] { a.SetVal(2, 3, -1.5); });
  Run.Output(a);
  Run.Output(changes);
}

QEL_SWEEP("qel::TMatrix::Fill") {
  TMatrix a(nullptr);
  Small(a);
  // 0.5 is below every element of Small (the lowest is 11.25), so each cell the call fills can be
  // told from the others.
  Run.Call([&] { a.Fill(2, 3, 2, 4, 0.5); });
  Run.Output(a);
}

QEL_SWEEP("qel::TMatrix::FillDiag") {
  TMatrix a(nullptr);
  Small(a);
  // The matrix is not square: with 3 columns and 4 rows the diagonal has three cells and row 4 has
  // none.
  Run.Call([&] { a.FillDiag(-3); });
  Run.Output(a);
}

QEL_SWEEP("qel::TMatrix::FillRandomUniform") {
  TMatrix a(nullptr);
  Small(a);
  // The seed is state outside the matrix. Without setting it right before the call, the numbers
  // drawn would depend on what ran earlier, and repeating the call would not give the same bits.
  RandSeed = 12345;
  Run.Call([&] { a.FillRandomUniform(-1, 1); });
  Run.Output(a);
}

QEL_SWEEP("qel::TMatrix::FillRandomGauss") {
  TMatrix a(nullptr);
  Small(a);
  // Seeded for the same reason as in the uniform case: the draws have to be repeatable.
  RandSeed = 54321;
  Run.Call([&] { a.FillRandomGauss(1, 3, 1, 2, 5, 2); });
  Run.Output(a);
}

QEL_SWEEP("qel::TMatrix::CopyFrom") {
  // From itself: the overlap is copied from a snapshot.
  TMatrix a(nullptr);
  Small(a);
  // An area of 3 by 4 put at (2, 2) overlaps its source and also reaches past the last column and
  // row, so both conditions meet in one call.
  Run.Call([&] { a.CopyFrom(&a, 1, 1, 3, 4, 2, 2); });
  Run.Output(a);
}

QEL_SWEEP("qel::TMatrix::CopyFrom") {
  TMatrix a(nullptr);
  Small(a);
  TMat3D m(nullptr);
  Small(m);
  // The area of 2 by 3 is one full layer of m. Put at (2, 2) it ends at (3, 4), the last cell of
  // the matrix, so here nothing reaches over the edge.
  Run.Call([&] { a.CopyFrom(&m, 1, 1, 2, 3, 2, 2, 1); });
  Run.Output(a);
}

QEL_SWEEP("qel::TMatrix::CopyToArray") {
  TMatrix a(nullptr);
  Small(a);
  // Passed in empty, so whatever storage the result needs is taken inside the call and is part of
  // the sweep.
  TDouble2DArray d;
  Run.Call([&] { a.CopyToArray(d, 2, 3, 1, 4); });
  Run.Output(d);
}

QEL_SWEEP("qel::TMatrix::CopyFromArray") {
  TMatrix a(nullptr);
  Small(a);
  // The two inner arrays have lengths 3 and 2, so the routine is given an array that is not
  // rectangular.
  const TDouble2DArray d{{1, 2, 3}, {4, 5}};
  Run.Call([&] { a.CopyFromArray(d, 2, 2); });
  Run.Output(a);
}

QEL_SWEEP("qel::TMatrix::CopyRowToVec") {
  TMatrix a(nullptr);
  Small(a);
  TVector v(nullptr);
  // Sized before the call, which keeps this storage out of the count. The vector has 4 elements
  // while columns 1 to 3 of row 2 supply three, 12.5, 22.25 and 32, so it is longer than the copy.
  v.Resize(4);
  Run.Call([&] { a.CopyRowToVec(&v, 2, 1, 3); });
  Run.Output(v);
}

QEL_SWEEP("qel::TMatrix::CopyColToVec") {
  TMatrix a(nullptr);
  Small(a);
  TVector v(nullptr);
  // Here the vector fits exactly: rows 2 to 4 of column 3 are the three values 32, 33 and 34.
  v.Resize(3);
  Run.Call([&] { a.CopyColToVec(&v, 3, 2, 4); });
  Run.Output(v);
}

QEL_SWEEP("qel::TMatrix::CopyFromVec") {
  TMatrix a(nullptr);
  Small(a);
  TVector v(nullptr);
  // Gives -0.5, 1 and 2.5, none of which occurs in a, so the cells that were written stand out in
  // the output.
  Small(v, 3);
  Run.Call([&] { a.CopyFromVec(dimX, &v, 1, 3, 1, 2); });
  Run.Output(a);
}

// ---- rearranging, searches and aggregates -------------------------------------------------

QEL_SWEEP("qel::TMatrix::ExchangeColumns") {
  TMatrix a(nullptr);
  Small(a);
  Run.Call([&] { a.ExchangeColumns(1, 3); });
  Run.Output(a);
}

QEL_SWEEP("qel::TMatrix::ExchangeRows") {
  TMatrix a(nullptr);
  Small(a);
  Run.Call([&] { a.ExchangeRows(1, 4); });
  Run.Output(a);
}

QEL_SWEEP("qel::TMatrix::MirrorColumns") {
  TMatrix a(nullptr);
  Small(a);
  // With three columns the middle one is its own mirror image; the four rows of the next case have
  // no such middle.
  Run.Call([&] { a.MirrorColumns(); });
  Run.Output(a);
}

QEL_SWEEP("qel::TMatrix::MirrorRows") {
  TMatrix a(nullptr);
  Small(a);
  Run.Call([&] { a.MirrorRows(); });
  Run.Output(a);
}

QEL_SWEEP("qel::TMatrix::MinMax") {
  TMatrix a(nullptr);
  Small(a);
  // Set before the call because Output reads them even when the call ended in a qel::Exception.
  // Left unset, they would put undefined bits into the hash. The same holds for the start values
  // in the other cases.
  double lo = 0, hi = 0;
  Run.Call([&] { a.MinMax(0, 0, 0, 0, lo, hi); });
  Run.Output(lo);
  Run.Output(hi);
}

QEL_SWEEP("qel::TMatrix::Find") {
  TMatrix a(nullptr);
  Small(a);
  int32_t c = 0, r = 0;
  // 22.4 is not an element of the matrix. The closest one is 22.25 at column 2, row 2, and the
  // next is 23 in the row below, so the search has no exact match to stop at.
  Run.Call([&] { a.Find(0, 0, 0, 0, 22.4, c, r); });
  Run.Output(c);
  Run.Output(r);
}

QEL_SWEEP("qel::TMatrix::FindInSortedColumn") {
  TMatrix a(nullptr);
  Small(a);
  int32_t r = 0;
  // Column 2 ascends, 21.5, 22.25, 23, 24.5, as a search in a sorted column requires. The value
  // 23.1 falls between rows 3 and 4.
  Run.Call([&] { r = a.FindInSortedColumn(2, true, 23.1); });
  Run.Output(r);
}

QEL_SWEEP("qel::TMatrix::Sum") {
  TMatrix a(nullptr);
  Small(a);
  double s = 0;
  Run.Call([&] { s = a.Sum(1, 2, 3, 4); });
  Run.Output(s);
}

QEL_SWEEP("qel::TMatrix::Trace") {
  TMatrix a(nullptr);
  // A square matrix this time, with the diagonal 11.25, 22.25 and 33, whose sum is 66.5.
  Small(a, 3, 3);
  double s = 0;
  Run.Call([&] { s = a.Trace(); });
  Run.Output(s);
}

QEL_SWEEP("qel::TMatrix::CountValues") {
  TMatrix a(nullptr);
  Small(a);
  int32_t n = 0;
  // Seven elements lie between 12 and 30, from 12.5 to 24.5. One is lower (11.25), four are higher
  // (31 to 34), and none equals a bound, so the result does not depend on whether the bounds are
  // included.
  Run.Call([&] { n = a.CountValues(0, 0, 0, 0, 12, 30); });
  Run.Output(n);
}

QEL_SWEEP("qel::TMatrix::Dichotomize") {
  TMatrix a(nullptr);
  Small(a);
  TBool2DArray b;
  int32_t n = 0;
  // The threshold 21 separates column 1, where the highest value is 14.25, from columns 2 and 3,
  // where the lowest is 21.5. That puts four elements below it, eight above and none on it.
  Run.Call([&] { n = a.Dichotomize(21, b); });
  Run.Output(n);
  Run.Output(b);
}

QEL_SWEEP("qel::TMatrix::CRCofData") {
  TMatrix a(nullptr);
  Small(a);
  std::string crc;
  Run.Call([&] { crc = a.CRCofData(); });
  Run.Output(crc);
}

// ---- events --------------------------------------------------------------------------------

QEL_SWEEP("qel::TMatrix::Changed") {
  TMatrix a(nullptr);
  int32_t changes = 0;
  // Checks the sender and the count in one number: a single event sent by a gives 1, two give 2,
  // and an event with another sender adds 100.
  a.OnChange = [&](TObject* s) { changes += s == &a ? 1 : 100; };
  Run.Call([&] { a.Changed(); });
  Run.Output(changes);
}

QEL_SWEEP("qel::TMatrix::SortExchange") {
  TMatrix a(nullptr);
  int64_t seen = 0;
  a.OnSortExchange = [&](TObject*, uint8_t w, int32_t i, int32_t j, int32_t f, int32_t l) {
    // Each argument gets its own decimal place, so exchanged arguments show. Handed on in order,
    // 2, 3, 4, 1, 5 gives 2 + 30 + 400 + 1000 + 50000 = 51432. The factor 7 makes a second event
    // change the result as well.
    seen = seen * 7 + w + 10 * i + 100 * j + 1000 * f + 10000 * l;
  };
  Run.Call([&] { a.SortExchange(2, 3, 4, 1, 5); });
  Run.Output(seen);
}

QEL_SWEEP("qel::TMatrix::PercDone") {
  TMatrix a(nullptr);
  int32_t seen = 0;
  // The call passes a null sender, and the handler tells what arrives: 40 if the event names a as
  // its sender, -1000 if it names anything else.
  a.OnPercentDone = [&](TObject* s, int32_t p) { seen += s == &a ? p : -1000; };
  Run.Call([&] { a.PercDone(nullptr, 40); });
  Run.Output(seen);
}

// ---- statistics ------------------------------------------------------------------------------

QEL_SWEEP("qel::TMatrix::MeanVar") {
  TMatrix a(nullptr);
  Small(a);
  double mean = 0, var = 0;
  Run.Call([&] { a.MeanVar(0, 0, 0, 0, mean, var); });
  Run.Output(mean);
  Run.Output(var);
}

QEL_SWEEP("qel::TMatrix::GeometricMean") {
  TMatrix a(nullptr);
  Small(a);
  double g = 0;
  // Every element is positive, the lowest being 11.25, so the logarithms of a geometric mean and
  // the reciprocals of the harmonic mean below are defined.
  Run.Call([&] { g = a.GeometricMean(1, 1, 3, 4); });
  Run.Output(g);
}

QEL_SWEEP("qel::TMatrix::HarmonicMean") {
  TMatrix a(nullptr);
  Small(a);
  double h = 0;
  Run.Call([&] { h = a.HarmonicMean(1, 1, 3, 4); });
  Run.Output(h);
}

QEL_SWEEP("qel::TMatrix::SkewKurt") {
  TMatrix a(nullptr);
  Small(a);
  double s = 0, k = 0;
  // The elements are not all equal, so the variance that skewness and kurtosis are divided by is
  // not zero.
  Run.Call([&] { a.SkewKurt(0, 0, 0, 0, s, k); });
  Run.Output(s);
  Run.Output(k);
}

QEL_SWEEP("qel::TMatrix::SkewKurtSample") {
  TMatrix a(nullptr);
  Small(a);
  double s = 0, k = 0;
  Run.Call([&] { a.SkewKurtSample(0, 0, 0, 0, s, k); });
  Run.Output(s);
  Run.Output(k);
}

QEL_SWEEP("qel::TMatrix::Quartiles") {
  TMatrix a(nullptr);
  Small(a);
  double q1 = 0, q2 = 0, q3 = 0;
  bool ok = false;
  Run.Call([&] { ok = a.Quartiles(0, 0, 0, 0, q1, q2, q3); });
  Run.Output(ok);
  Run.Output(q1);
  Run.Output(q2);
  Run.Output(q3);
}

QEL_SWEEP("qel::TMatrix::Percentile") {
  TMatrix a(nullptr);
  Small(a);
  double p = 0, q = 0;
  // Only this form runs inside the sweep. The second one is an ordinary call after it, with no
  // failures or cancellations injected, though its result goes into the same hash.
  Run.Call([&] { p = a.Percentile(30, 1, 1, 3, 4); });
  // A sample as large as the area: the exact value, no draw from the clock.
  q = a.Percentile(30, 1, 1, 3, 4, 12);
  Run.Output(p);
  Run.Output(q);
}

QEL_SWEEP("qel::TMatrix::Correlate") {
  TMatrix a(nullptr), b(nullptr);
  Small(a);
  Small(b);
  // Both matrices start out equal. Exchanging two rows makes them differ, so the correlation is
  // not the trivial 1 of a matrix with itself.
  b.ExchangeRows(1, 2);
  double r = 0;
  Run.Call([&] { r = a.Correlate(&b); });
  Run.Output(r);
}

QEL_SWEEP("qel::TMatrix::Histogram") {
  TMatrix a(nullptr);
  Small(a);
  TIntVector h(nullptr);
  int32_t under = 0, over = 0, most = 0;
  bool ok = false;
  // The range 12 to 30 leaves elements outside at both ends, 11.25 below it and the four of column
  // 3 above it, so under and over both have something to count.
  Run.Call([&] { ok = a.Histogram(1, 1, 3, 4, 12, 30, 4, &h, under, over, most); });
  Run.Output(ok);
  Run.Output(h);
  Run.Output(under);
  Run.Output(over);
  Run.Output(most);
}

QEL_SWEEP("qel::TMatrix::MeanVec") {
  TMatrix a(nullptr);
  Small(a);
  // Not sized here, unlike the vectors of the standardizing cases, so any storage it needs is
  // taken within the call.
  TVector v(nullptr);
  Run.Call([&] { a.MeanVec(dimY, &v); });
  Run.Output(v);
}

QEL_SWEEP("qel::TMatrix::EdgeVector") {
  TMatrix a(nullptr);
  Small(a);
  TVector v(nullptr);
  Run.Call([&] { a.EdgeVector(orHoriz, eopMean, &v); });
  Run.Output(v);
}

// ---- normalisations ----------------------------------------------------------------------

QEL_SWEEP("qel::TMatrix::StandardizeColumns") {
  TMatrix a(nullptr);
  Small(a);
  TVector m(nullptr), s(nullptr);
  // One element for each of the three columns, sized before the call. No column is constant, so no
  // standard deviation is zero.
  m.Resize(3);
  s.Resize(3);
  Run.Call([&] { a.StandardizeColumns(&m, &s); });
  Run.Output(a);
  Run.Output(m);
  Run.Output(s);
}

QEL_SWEEP("qel::TMatrix::StandardizeRows") {
  TMatrix a(nullptr);
  Small(a);
  TVector m(nullptr), s(nullptr);
  // One element per row here, hence 4 instead of 3. The rows are not constant either: row 1 is
  // 11.25, 21.5, 31.
  m.Resize(4);
  s.Resize(4);
  Run.Call([&] { a.StandardizeRows(&m, &s); });
  Run.Output(a);
  Run.Output(m);
  Run.Output(s);
}

QEL_SWEEP("qel::TMatrix::QNormalizeColumns") {
  TMatrix a(nullptr);
  Small(a);
  TVector m(nullptr), d(nullptr);
  // Sized by the number of columns, as for StandardizeColumns; the row form below takes 4.
  m.Resize(3);
  d.Resize(3);
  Run.Call([&] { a.QNormalizeColumns(25, &m, &d); });
  Run.Output(a);
  Run.Output(m);
  Run.Output(d);
}

QEL_SWEEP("qel::TMatrix::QNormalizeRows") {
  TMatrix a(nullptr);
  Small(a);
  TVector m(nullptr), d(nullptr);
  m.Resize(4);
  d.Resize(4);
  Run.Call([&] { a.QNormalizeRows(75, &m, &d); });
  Run.Output(a);
  Run.Output(m);
  Run.Output(d);
}

QEL_SWEEP("qel::TMatrix::MeanCenterColumns") {
  TMatrix a(nullptr);
  Small(a);
  // Left without a size, in contrast to the vectors of the standardizing cases above.
  TVector m(nullptr);
  Run.Call([&] { a.MeanCenterColumns(&m); });
  Run.Output(a);
  Run.Output(m);
}

QEL_SWEEP("qel::TMatrix::MeanCenterRows") {
  TMatrix a(nullptr);
  Small(a);
  TVector m(nullptr);
  Run.Call([&] { a.MeanCenterRows(&m); });
  Run.Output(a);
  Run.Output(m);
}

// ---- sorting and distances -----------------------------------------------------------------

QEL_SWEEP("qel::TMatrix::SortRows") {
  TMatrix a(nullptr);
  Small(a);
  // Column 2 already ascends from 21.5 to 24.5, so an ascending sort by it would leave the rows
  // where they are.
  Run.Call([&] { a.SortRows(2, false, 1, 1, 3, 4); });
  Run.Output(a);
}

QEL_SWEEP("qel::TMatrix::SortCols") {
  TMatrix a(nullptr);
  Small(a);
  int32_t exchanges = 0;
  // Counts the exchanges the sort reports. The hash then covers the number of exchanges made as
  // well as the sorted matrix.
  a.OnSortExchange = [&](TObject*, uint8_t, int32_t, int32_t, int32_t, int32_t) { ++exchanges; };
  Run.Call([&] { a.SortCols(3, false, 1, 1, 3, 4); });
  Run.Output(a);
  Run.Output(exchanges);
}

QEL_SWEEP("qel::TMatrix::DistanceOfObjects") {
  TMatrix a(nullptr);
  Small(a);
  double d = 0;
  // With only three columns, 4 can only be a row, so the objects are rows. Rows 1 and 4 differ by
  // 3 in each column, which makes their Euclidean distance the square root of 27, about 5.196.
  Run.Call([&] { d = a.DistanceOfObjects(dmEuclid, 1, 4); });
  Run.Output(d);
}

QEL_SWEEP("qel::TMatrix::CalcDistMat") {
  TMatrix a(nullptr), d(nullptr);
  Small(a);
  // One row and one column for each of the four objects, sized before the call. For the Manhattan
  // measure, objects 1 and 4 are 3 + 3 + 3 = 9 apart.
  d.Resize(4, 4);
  int32_t r = 1;
  Run.Call([&] { r = a.CalcDistMat(dmManhattan, &d); });
  Run.Output(r);
  Run.Output(d);
}

// ---- products with a vector and the vector SVD ------------------------------------------

QEL_SWEEP("qel::TMatrix::Multiply") {
  TMatrix a(nullptr);
  Small(a);
  TVector b(nullptr), r(nullptr);
  // One element per column: -0.5, 1, 2.5. The first element of the product is 11.25 * -0.5 + 21.5
  // * 1 + 31 * 2.5 = 93.375. The result vector is left unsized.
  Small(b, 3);
  bool ok = false;
  Run.Call([&] { ok = a.Multiply(&b, &r); });
  Run.Output(ok);
  Run.Output(r);
}

QEL_SWEEP("qel::TMatrix::TransposeAndMultiply") {
  TMatrix a(nullptr);
  Small(a);
  TVector b(nullptr), r(nullptr);
  // The transposed matrix needs one element per row, so 4. Column 1 then gives 11.25 * -0.5 + 12.5
  // * 1 + 13 * 2.5 + 14.25 * 4 = 96.375.
  Small(b, 4);
  bool ok = false;
  Run.Call([&] { ok = a.TransposeAndMultiply(&b, &r); });
  Run.Output(ok);
  Run.Output(r);
}

QEL_SWEEP("qel::SVDecompose") {
  // The vector form.
  TMatrix a(nullptr), v(nullptr);
  Small(a);
  // v is square in the number of columns, 3, and w has one element per column; both are sized
  // before the call. The matrix a has more rows than columns.
  v.Resize(3, 3);
  TVector w(nullptr);
  w.Resize(3);
  bool ok = false;
  Run.Call([&] { ok = SVDecompose(&a, &v, &w); });
  Run.Output(ok);
  Run.Output(a);
  Run.Output(v);
  Run.Output(w);
}

// ---- text files and stream records --------------------------------------------------------

QEL_SWEEP("qel::TMatrix::StoreOnFile") {
  TTempDir dir;
  TMatrix a(nullptr);
  Small(a);
  bool ok = false;
  Run.Call([&] { ok = a.StoreOnFile(1, 2, 3, 4, dir.File("a.txt")); });
  Run.Output(ok);
  // The file is read back as raw bytes after the call, so a change in the number format or the
  // line ends shows as well.
  Run.Output(Contents(dir.File("a.txt")));
}

QEL_SWEEP("qel::TMatrix::LoadFromFile") {
  TTempDir dir;
  // The first line gives the bounds (1, 1) to (2, 3), which match the three lines of two values
  // that follow. The numbers come in several notations, one with an exponent and one NAN. Outputs
  // are hashed by bits, so a NaN can be compared like any other value.
  Write(dir.File("a.txt"), "1 1 2 3\n0.5 -1\n2.25 3\n1e3 NAN\n");
  TMatrix a(nullptr);
  bool ok = false;
  Run.Call([&] { ok = a.LoadFromFile(dir.File("a.txt"), true); });
  Run.Output(ok);
  Run.Output(a);
}

QEL_SWEEP("qel::TMatrix::LoadFromFile") {
  // The form without a bounds line.
  TTempDir dir;
  // A comment line, then two lines of three values. With no bounds line, the size has to follow
  // from the data itself.
  Write(dir.File("a.txt"), "# values\n1 2 3\n4.5 -6 7\n");
  TMatrix a(nullptr);
  bool ok = false;
  Run.Call([&] { ok = a.LoadFromFile(dir.File("a.txt"), true, true); });
  Run.Output(ok);
  Run.Output(a);
}

QEL_SWEEP("qel::TMatrix::SaveToStream") {
  // A stream the call makes.
  TMatrix a(nullptr);
  Small(a);
  TMemoryStream* s = nullptr;
  Run.Call([&] { a.SaveToStream(s, 1, 1, 2, 3); });
  // A call that raised may leave s null, so whether there is a stream is an output of its own and
  // the text is read only if there is one. The case owns the stream; delete accepts a null
  // pointer.
  Run.Output(s != nullptr);
  if (s) Run.Output(StreamText(*s));
  delete s;
}

QEL_SWEEP("qel::TMatrix::LoadFromStream") {
  TMatrix a(nullptr), b(nullptr);
  Small(a);
  TMemoryStream s;
  a.SaveToStream(&s, 1, 1, 3, 2);
  // Writing left the position at the end of the data, so the stream is rewound for the call to
  // read from the start.
  s.SetPosition(0);
  bool ok = false;
  Run.Call([&] { ok = b.LoadFromStream(&s, true); });
  Run.Output(ok);
  Run.Output(b);
}

QEL_SWEEP("qel::TMatrix::ExportAsASC") {
  TTempDir dir;
  TMatrix a(nullptr);
  Small(a);
  // Built before the call, so the nested strings' storage does not count as the routine's.
  const TStr2DArray cust{{"x", "y"}};
  int32_t r = 1;
  Run.Call([&] { r = a.ExportAsASC(dir.File("a.asc"), 4, "comment", cust); });
  Run.Output(r);
  Run.Output(Contents(dir.File("a.asc")));
}

QEL_SWEEP("qel::TMatrix::ImportASC") {
  TTempDir dir;
  TMatrix a(nullptr), b(nullptr);
  Small(a);
  // The export only prepares the file and is outside the sweep. Matrix, comment and custom strings
  // all come back from the import, and all three are output.
  a.ExportAsASC(dir.File("a.asc"), 4, "comment", TStr2DArray{{"x", "y", "z"}});
  std::string comment;
  TStr2DArray cust;
  int32_t r = 1;
  Run.Call([&] { r = b.ImportASC(dir.File("a.asc"), comment, cust); });
  Run.Output(r);
  Run.Output(b);
  Run.Output(comment);
  Run.Output(cust);
}

QEL_SWEEP("qel::TIntMatrix::StoreOnFile") {
  TTempDir dir;
  TIntMatrix a(nullptr);
  Small(a);
  bool ok = false;
  Run.Call([&] { ok = a.StoreOnFile(1, 1, 3, 4, dir.File("a.txt")); });
  Run.Output(ok);
  Run.Output(Contents(dir.File("a.txt")));
}

QEL_SWEEP("qel::TIntMatrix::LoadFromFile") {
  // Into a sparse matrix, which grows by two entries at a time.
  TTempDir dir;
  // Bounds for two columns and three rows, then six values of which two are zero. The four others,
  // 5, -2, 7 and 1, are more than one growth step of two entries can hold.
  Write(dir.File("a.txt"), "1 1 2 3\n0 5\n-2 0\n7 1\n");
  QEL_SPARSE(a, 2);
  bool ok = false;
  Run.Call([&] { ok = a.LoadFromFile(dir.File("a.txt"), false); });
  Run.Output(ok);
  Output(Run, a);
}

QEL_SWEEP("qel::TIntMatrix::SaveToStream") {
  TIntMatrix a(nullptr);
  Small(a);
  TMemoryStream s;
  Run.Call([&] { a.SaveToStream(&s, 1, 1, 3, 2); });
  Run.Output(StreamText(s));
}

QEL_SWEEP("qel::TIntMatrix::LoadFromStream") {
  TIntMatrix a(nullptr);
  Small(a);
  TMemoryStream s;
  a.SaveToStream(&s, 1, 1, 3, 4);
  s.SetPosition(0);
  // The data was saved from a dense matrix and is loaded into a sparse one, so the call crosses
  // storage forms. Ten of the twelve saved values are not zero, and the list grows by a single
  // entry at a time, so growth comes up as often as it can.
  QEL_SPARSE(b, 1);
  bool ok = false;
  Run.Call([&] { ok = b.LoadFromStream(&s, true); });
  Run.Output(ok);
  Output(Run, b);
}

QEL_SWEEP("qel::TIntMatrix::ExportAsASC") {
  TTempDir dir;
  TIntMatrix a(nullptr);
  Small(a);
  int32_t r = 1;
  Run.Call([&] { r = a.ExportAsASC(dir.File("a.asc"), "ints"); });
  Run.Output(r);
  Run.Output(Contents(dir.File("a.asc")));
}

QEL_SWEEP("qel::TIntMatrix::ImportASC") {
  TTempDir dir;
  TIntMatrix a(nullptr);
  Small(a);
  a.ExportAsASC(dir.File("a.asc"), "ints", TStr2DArray{{"p", "q"}});
  // The file comes from a dense matrix and the target is sparse, with old entries and a size of 4
  // by 5 that differs from the file's 3 by 4.
  QEL_SPARSE(b, 2);
  std::string comment;
  TStr2DArray cust;
  int32_t r = 1;
  Run.Call([&] { r = b.ImportASC(dir.File("a.asc"), comment, cust); });
  Run.Output(r);
  Output(Run, b);
  Run.Output(comment);
  Run.Output(cust);
}

QEL_SWEEP("qel::TIntMatrix::StoreSparseMat") {
  TTempDir dir;
  QEL_SPARSE(a, 2);
  bool ok = false;
  Run.Call([&] { ok = a.StoreSparseMat(dir.File("s.txt")); });
  Run.Output(ok);
  Run.Output(Contents(dir.File("s.txt")));
}

QEL_SWEEP("qel::TIntMatrix::LoadSparseMat") {
  TTempDir dir;
  // The first line fits what follows: a size of 5 by 6 and three entries, each given as a position
  // and a value. The target starts as 4 by 5, so its size has to change too.
  Write(dir.File("s.txt"), "5 6 3\n1 1 4\n2 6 -3\n5 2 8\n");
  QEL_SPARSE(a, 2);
  bool ok = false;
  Run.Call([&] { ok = a.LoadSparseMat(dir.File("s.txt")); });
  Run.Output(ok);
  Output(Run, a);
}

// ---- binary files ----------------------------------------------------------------------------

QEL_SWEEP("qel::TMatrix::SaveBinary") {
  TTempDir dir;
  TMatrix a(nullptr);
  Small(a);
  a.SetDataID("id");
  Run.Call([&] { a.SaveBinary(dir.File("a.bin")); });
  Run.Output(Contents(dir.File("a.bin")));
}

QEL_SWEEP("qel::TMatrix::LoadBinary") {
  TTempDir dir;
  TMatrix a(nullptr), b(nullptr);
  Small(a);
  // Stored with the matrix, so that the identifier read back can be output next to the values.
  a.SetDataID("id");
  a.SaveBinary(dir.File("a.bin"));
  int32_t r = 1;
  Run.Call([&] { r = b.LoadBinary(dir.File("a.bin")); });
  Run.Output(r);
  Run.Output(b);
  Run.Output(b.DataID());
}

QEL_SWEEP("qel::TMatrix::ReadBinaryHeader") {
  TTempDir dir;
  TMatrix a(nullptr);
  Small(a);
  a.SetDataID("head");
  a.SaveBinary(dir.File("a.bin"));
  // Separate variables for everything the header yields. The matrix a still holds its elements,
  // but only what the call reports from the file is output.
  int32_t c = 0, r = 0, f = 0;
  std::string id;
  bool ok = false;
  Run.Call([&] { ok = a.ReadBinaryHeader(dir.File("a.bin"), c, r, id, f); });
  Run.Output(ok);
  Run.Output(c);
  Run.Output(r);
  Run.Output(f);
  Run.Output(id);
}

QEL_SWEEP("qel::TIntMatrix::SaveBinary") {
  TTempDir dir;
  QEL_SPARSE(a, 2);
  Run.Call([&] { a.SaveBinary(dir.File("a.bin")); });
  Run.Output(Contents(dir.File("a.bin")));
}

QEL_SWEEP("qel::TIntMatrix::LoadBinary") {
  TTempDir dir;
  TIntMatrix a(nullptr);
  Small(a);
  a.SaveBinary(dir.File("a.bin"));
  // Another crossing of forms: a dense matrix's file read into a sparse one that already has
  // entries.
  QEL_SPARSE(b, 2);
  int32_t r = 1;
  Run.Call([&] { r = b.LoadBinary(dir.File("a.bin")); });
  Run.Output(r);
  Output(Run, b);
}

QEL_SWEEP("qel::TIntMatrix::ReadBinaryHeader") {
  TTempDir dir;
  TIntMatrix a(nullptr);
  Small(a);
  a.SaveBinary(dir.File("a.bin"));
  int32_t c = 0, r = 0, f = 0;
  std::string id;
  bool ok = false;
  Run.Call([&] { ok = a.ReadBinaryHeader(dir.File("a.bin"), c, r, id, f); });
  Run.Output(ok);
  Run.Output(c);
  Run.Output(r);
  Run.Output(f);
}

QEL_SWEEP("qel::TMat3D::SaveBinary") {
  TTempDir dir;
  TMat3D a(nullptr);
  Small(a);
  Run.Call([&] { a.SaveBinary(dir.File("a.bin")); });
  Run.Output(Contents(dir.File("a.bin")));
}

QEL_SWEEP("qel::TMat3D::LoadBinary") {
  TTempDir dir;
  TMat3D a(nullptr), b(nullptr);
  Small(a);
  a.SaveBinary(dir.File("a.bin"));
  int32_t r = 1;
  Run.Call([&] { r = b.LoadBinary(dir.File("a.bin")); });
  Run.Output(r);
  Run.Output(b);
}

QEL_SWEEP("qel::TMat3D::ReadBinaryHeader") {
  TTempDir dir;
  TMat3D a(nullptr);
  Small(a);
  a.SaveBinary(dir.File("a.bin"));
  int32_t c = 0, r = 0, l = 0, t = 0, f = 0;
  std::string id;
  bool ok = false;
  Run.Call([&] { ok = a.ReadBinaryHeader(dir.File("a.bin"), c, r, l, t, id, f); });
  Run.Output(ok);
  // Packs the sizes into one number with two digits for each after the first, which works while
  // they stay below 100. Sizes 2, 3 and 2 give 2030200 plus t.
  Run.Output(c * 1000000 + r * 10000 + l * 100 + t);
  Run.Output(f);
}

QEL_SWEEP("qel::TMat4D::SaveBinary") {
  TTempDir dir;
  TMat4D a(nullptr);
  Small(a);
  int32_t r = 1;
  // Saves time slots 2 to 3 only, so the range does not begin with the first slot.
  Run.Call([&] { r = a.SaveBinary(dir.File("a.bin"), 2, 3); });
  Run.Output(r);
  Run.Output(Contents(dir.File("a.bin")));
}

QEL_SWEEP("qel::TMat4D::AppendToBinaryFile") {
  TTempDir dir;
  TMat4D a(nullptr);
  Small(a);
  // Begins the file with slot 1 alone. The call then adds slots 2 to 3, so the finished file
  // covers all three slots of a.
  a.SaveBinary(dir.File("a.bin"), 1, 1);
  int32_t r = 1;
  Run.Call([&] { r = a.AppendToBinaryFile(dir.File("a.bin"), 2, 3); });
  Run.Output(r);
  Run.Output(Contents(dir.File("a.bin")));
}

QEL_SWEEP("qel::TMat4D::LoadBinary") {
  TTempDir dir;
  TMat4D a(nullptr), b(nullptr);
  Small(a);
  a.SaveBinary(dir.File("a.bin"), 1, 3);
  int32_t r = 1;
  // The file holds slots 1 to 3 and the call asks for the last two, so it has to pass over the
  // first.
  Run.Call([&] { r = b.LoadBinary(dir.File("a.bin"), 2, 3); });
  Run.Output(r);
  Run.Output(b);
}

QEL_SWEEP("qel::TMat4D::LoadBinaryNoFmtCheck") {
  TTempDir dir;
  TMatrix a(nullptr);
  Small(a);
  // The file is written by a two-dimensional TMatrix and read by a TMat4D, a mismatch of kinds
  // that only this loader is given.
  a.SaveBinary(dir.File("a.bin"));
  TMat4D b(nullptr);
  int32_t r = 1;
  Run.Call([&] { r = b.LoadBinaryNoFmtCheck(dir.File("a.bin"), 0, 0); });
  Run.Output(r);
  Run.Output(b);
}

QEL_SWEEP("qel::TMat4D::ReadBinaryHeader") {
  TTempDir dir;
  TMat4D a(nullptr);
  Small(a);
  a.SaveBinary(dir.File("a.bin"), 1, 3);
  int32_t c = 0, r = 0, l = 0, t = 0, f = 0;
  std::string id;
  bool ok = false;
  Run.Call([&] { ok = a.ReadBinaryHeader(dir.File("a.bin"), c, r, l, t, id, f); });
  Run.Output(ok);
  // The same packing as for TMat3D: sizes 2, 2, 2 and 3 give 2020203.
  Run.Output(c * 1000000 + r * 10000 + l * 100 + t);
  Run.Output(f);
}

QEL_SWEEP("qel::TMat4D::ReadBinary") {
  TTempDir dir;
  TMat4D a(nullptr);
  Small(a);
  a.SaveBinary(dir.File("a.bin"), 1, 3);
  uint64_t seen = 0;
  a.OnReadElement = [&](TObject*, int32_t x, int32_t y, int32_t z, int32_t t, double v) {
    // Folds the value's bits and its position into one number; for (1, 1, 1, 2) the indices add 1
    // + 3 + 7 + 22 = 33. Multiplying before each step makes the result depend on the order of the
    // elements too. The arithmetic is unsigned, so overflow wraps in a defined way.
    seen = (seen * 1000003) ^ (std::bit_cast<uint64_t>(v) + x + 3 * y + 7 * z + 11 * t);
  };
  int32_t r = 1;
  Run.Call([&] { r = a.ReadBinary(dir.File("a.bin"), 2, 3); });
  Run.Output(r);
  Run.Output(seen);
}

QEL_SWEEP("qel::TMat4D::ReadLayer") {
  TTempDir dir;
  TMat4D a(nullptr), b(nullptr);
  Small(a);
  a.SaveBinary(dir.File("a.bin"), 1, 3);
  // Sized like a before the call, because the call reads just layer 2 of slot 3 and the other
  // cells keep what Resize gave them.
  b.Resize(2, 2, 2, 3);
  int32_t r = 1;
  Run.Call([&] { r = b.ReadLayer(dir.File("a.bin"), 2, 3); });
  Run.Output(r);
  Run.Output(b);
}

QEL_SWEEP("qel::Read4DLayer") {
  TTempDir dir;
  TMat4D a(nullptr);
  Small(a);
  a.SaveBinary(dir.File("a.bin"), 1, 3);
  TDouble2DArray d;
  int32_t r = 1;
  Run.Call([&] { r = Read4DLayer(dir.File("a.bin"), 1, 2, d); });
  Run.Output(r);
  Run.Output(d);
}

QEL_SWEEP("qel::Read4DLayerAndAccumulate") {
  TTempDir dir;
  TMat4D a(nullptr);
  Small(a);
  a.SaveBinary(dir.File("a.bin"), 1, 3);
  // Has the layer's size, 2 by 2, and starts from four different values, so adding to them can be
  // told from overwriting them. The first element of layer 2 in slot 3 is 3211.25, which added to
  // 1 makes 3212.25.
  TDouble2DArray d{{1, 2}, {3, 4}};
  int32_t r = 1;
  Run.Call([&] { r = Read4DLayerAndAccumulate(dir.File("a.bin"), 2, 3, d); });
  Run.Output(r);
  Run.Output(d);
}

// ---- XML ---------------------------------------------------------------------------------------

QEL_SWEEP("qel::TMatrix::WriteToXMLStream") {
  TMatrix a(nullptr);
  Small(a);
  TMemoryStream s;
  // An ampersand may not stand unescaped in XML, so this identifier reaches the escaping as well.
  Run.Call([&] { a.WriteToXMLStream(s, true, "a&b"); });
  Run.Output(StreamText(s));
}

QEL_SWEEP("qel::TMatrix::ReadFromXMLStream") {
  TMatrix a(nullptr), b(nullptr);
  Small(a);
  TMemoryStream s;
  a.WriteToXMLStream(s, true, "a");
  s.SetPosition(0);
  bool ok = false;
  // Asks for the same identifier, "a", that the matrix was written with.
  Run.Call([&] { ok = b.ReadFromXMLStream(&s, "a"); });
  Run.Output(ok);
  Run.Output(b);
}

QEL_SWEEP("qel::TMatrix::WriteToOpenXMLFile") {
  TTempDir dir;
  TMatrix a(nullptr);
  Small(a);
  TOpenFile f(dir.File("a.xml"), true);
  Run.Call([&] { a.WriteToOpenXMLFile(*f.File, false, "a"); });
  // Closed before the file is read back, since text may still be buffered until then.
  f.Close();
  Run.Output(Contents(dir.File("a.xml")));
}

QEL_SWEEP("qel::TMatrix::ReadFromOpenXMLFile") {
  TTempDir dir;
  TMatrix a(nullptr), b(nullptr);
  Small(a);
  // Written and closed by a routine outside the sweep; the file is then opened again for reading,
  // so the call itself only parses.
  a.SaveAsXMLFile(dir.File("a.xml"), "a");
  TOpenFile f(dir.File("a.xml"), false);
  bool ok = false;
  Run.Call([&] { ok = b.ReadFromOpenXMLFile(*f.File, "a"); });
  f.Close();
  Run.Output(ok);
  Run.Output(b);
}

QEL_SWEEP("qel::TMatrix::SaveAsXMLFile") {
  TTempDir dir;
  TMatrix a(nullptr);
  Small(a);
  Run.Call([&] { a.SaveAsXMLFile(dir.File("a.xml"), "a"); });
  Run.Output(Contents(dir.File("a.xml")));
}

QEL_SWEEP("qel::TMatrix::LoadFromXMLFile") {
  TTempDir dir;
  TMatrix a(nullptr), b(nullptr);
  Small(a);
  a.SaveAsXMLFile(dir.File("a.xml"), "a");
  bool ok = false;
  Run.Call([&] { ok = b.LoadFromXMLFile(dir.File("a.xml"), "a"); });
  Run.Output(ok);
  Run.Output(b);
}

QEL_SWEEP("qel::TIntMatrix::WriteToXMLStream") {
  QEL_SPARSE(a, 2);
  TMemoryStream s;
  Run.Call([&] { a.WriteToXMLStream(s, false, "s"); });
  Run.Output(StreamText(s));
}

QEL_SWEEP("qel::TIntMatrix::ReadFromXMLStream") {
  TIntMatrix a(nullptr);
  Small(a);
  TMemoryStream s;
  a.WriteToXMLStream(s, true, "i");
  s.SetPosition(0);
  QEL_SPARSE(b, 2);
  bool ok = false;
  // A dense matrix's XML read into a sparse matrix that already has three entries.
  Run.Call([&] { ok = b.ReadFromXMLStream(&s, "i"); });
  Run.Output(ok);
  Output(Run, b);
}

QEL_SWEEP("qel::TIntMatrix::WriteToOpenXMLFile") {
  TTempDir dir;
  TIntMatrix a(nullptr);
  Small(a);
  TOpenFile f(dir.File("a.xml"), true);
  Run.Call([&] { a.WriteToOpenXMLFile(*f.File, true, "i"); });
  f.Close();
  Run.Output(Contents(dir.File("a.xml")));
}

QEL_SWEEP("qel::TIntMatrix::ReadFromOpenXMLFile") {
  TTempDir dir;
  TIntMatrix a(nullptr), b(nullptr);
  Small(a);
  a.SaveAsXMLFile(dir.File("a.xml"), "i");
  TOpenFile f(dir.File("a.xml"), false);
  bool ok = false;
  Run.Call([&] { ok = b.ReadFromOpenXMLFile(*f.File, "i"); });
  f.Close();
  Run.Output(ok);
  Output(Run, b);
}

QEL_SWEEP("qel::TIntMatrix::SaveAsXMLFile") {
  TTempDir dir;
  TIntMatrix a(nullptr);
  Small(a);
  Run.Call([&] { a.SaveAsXMLFile(dir.File("a.xml"), "i"); });
  Run.Output(Contents(dir.File("a.xml")));
}

QEL_SWEEP("qel::TIntMatrix::LoadFromXMLFile") {
  TTempDir dir;
  QEL_SPARSE(a, 2);
  QEL_SPARSE(b, 3);
  // Shrunk so that the target's size differs from the stored 4 by 5, and the load has to change
  // it. The growth step differs as well, 3 against 2.
  b.Resize(1, 1);
  a.SaveAsXMLFile(dir.File("a.xml"), "s");
  bool ok = false;
  Run.Call([&] { ok = b.LoadFromXMLFile(dir.File("a.xml"), "s"); });
  Run.Output(ok);
  Output(Run, b);
}

QEL_SWEEP("qel::TMat3D::WriteToXMLStream") {
  TMat3D a(nullptr);
  Small(a);
  TMemoryStream s;
  Run.Call([&] { a.WriteToXMLStream(s, true, "m"); });
  Run.Output(StreamText(s));
}

QEL_SWEEP("qel::TMat3D::ReadFromXMLStream") {
  TMat3D a(nullptr), b(nullptr);
  Small(a);
  TMemoryStream s;
  a.WriteToXMLStream(s, true, "m");
  s.SetPosition(0);
  bool ok = false;
  Run.Call([&] { ok = b.ReadFromXMLStream(&s, "m"); });
  Run.Output(ok);
  Run.Output(b);
}

QEL_SWEEP("qel::TMat3D::WriteToOpenXMLFile") {
  TTempDir dir;
  TMat3D a(nullptr);
  Small(a);
  TOpenFile f(dir.File("a.xml"), true);
  Run.Call([&] { a.WriteToOpenXMLFile(*f.File, false, "m"); });
  f.Close();
  Run.Output(Contents(dir.File("a.xml")));
}

QEL_SWEEP("qel::TMat3D::ReadFromOpenXMLFile") {
  TTempDir dir;
  TMat3D a(nullptr), b(nullptr);
  Small(a);
  a.SaveAsXMLFile(dir.File("a.xml"), "m");
  TOpenFile f(dir.File("a.xml"), false);
  bool ok = false;
  Run.Call([&] { ok = b.ReadFromOpenXMLFile(*f.File, "m"); });
  f.Close();
  Run.Output(ok);
  Run.Output(b);
}

QEL_SWEEP("qel::TMat3D::SaveAsXMLFile") {
  TTempDir dir;
  TMat3D a(nullptr);
  Small(a);
  Run.Call([&] { a.SaveAsXMLFile(dir.File("a.xml"), "m"); });
  Run.Output(Contents(dir.File("a.xml")));
}

QEL_SWEEP("qel::TMat3D::LoadFromXMLFile") {
  TTempDir dir;
  TMat3D a(nullptr), b(nullptr);
  Small(a);
  a.SaveAsXMLFile(dir.File("a.xml"), "m");
  bool ok = false;
  Run.Call([&] { ok = b.LoadFromXMLFile(dir.File("a.xml"), "m"); });
  Run.Output(ok);
  Run.Output(b);
}

QEL_SWEEP("qel::TMat4D::WriteToOpenXMLFile") {
  TTempDir dir;
  TMat4D a(nullptr);
  Small(a);
  // Opened before the call, so opening the file is not part of what is swept.
  TOpenFile f(dir.File("a.xml"), true);
  Run.Call([&] { a.WriteToOpenXMLFile(*f.File, true, "t"); });
  f.Close();
  Run.Output(Contents(dir.File("a.xml")));
}

QEL_SWEEP("qel::TMat4D::ReadFromOpenXMLFile") {
  TTempDir dir;
  TMat4D a(nullptr), b(nullptr);
  Small(a);
  a.SaveAsXMLFile(dir.File("a.xml"), "t");
  TOpenFile f(dir.File("a.xml"), false);
  bool ok = false;
  Run.Call([&] { ok = b.ReadFromOpenXMLFile(*f.File, "t"); });
  f.Close();
  Run.Output(ok);
  Run.Output(b);
}

QEL_SWEEP("qel::TMat4D::SaveAsXMLFile") {
  TTempDir dir;
  TMat4D a(nullptr);
  Small(a);
  Run.Call([&] { a.SaveAsXMLFile(dir.File("a.xml"), "t"); });
  Run.Output(Contents(dir.File("a.xml")));
}

QEL_SWEEP("qel::TMat4D::LoadFromXMLFile") {
  TTempDir dir;
  TMat4D a(nullptr), b(nullptr);
  Small(a);
  a.SaveAsXMLFile(dir.File("a.xml"), "t");
  bool ok = false;
  Run.Call([&] { ok = b.LoadFromXMLFile(dir.File("a.xml"), "t"); });
  Run.Output(ok);
  Run.Output(b);
}

// ---- protected members: a subclass may call them, so they open the entry ---------------------

namespace {
// The using declaration makes the protected member public here, so a case can call it directly;
// the inherited constructors allow the same null owner as elsewhere.
struct TOpenMatrix : TMatrix {
  using TMatrix::TMatrix;
  using TMatrix::ProcessXmlTag;
};
}  // namespace

QEL_SWEEP("qel::TMatrix::ProcessXmlTag") {
  TOpenMatrix m(nullptr);
  Small(m);
  int32_t r = 0;
  // Passes a single cell by hand, without a file or a parser around it. The attributes name column
  // 2, row 1, which holds 21.5 beforehand, so a stored 9.5 shows in the matrix output.
  Run.Call([&] { r = m.ProcessXmlTag(xmlMatCell, "ix=\"2\" iy=\"1\"", "9.5"); });
  Run.Output(r);
  Run.Output(m);
}
