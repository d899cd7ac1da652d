// Sweep cases of TIntMatrix, TMat3D, TMat4D and the unit's array copies
// (Sweep.h).
#include <chrono>
#include <optional>

#include "qel/numerics/Qel_math1.h"
#include "qel/numerics/Qel_matrix.h"
#include "qel/numerics/Qel_vector.h"
#include "qel/numerics/detail/Math1.h"
#include "qel/numerics/tests/entry/Sweep.h"
#include "qel/platform/Classes.h"
#include "qel/platform/System.h"

using namespace qel;

namespace {

// A dense Cols x Rows integer matrix holding 10 c + r - 7 (some negative).
void Ints(TIntMatrix& m, int32_t Cols, int32_t Rows) {
  // The size is set before the fill, columns first. Indices start at 1, so a 3 x 2 fill gives
  // column 1 = 4, 5, column 2 = 14, 15 and column 3 = 24, 25. The tens tell the column and the
  // units the row, which makes a moved cell easy to trace in the output.
  m.Resize(Cols, Rows);
  for (int32_t c = 1; c <= Cols; ++c)
    for (int32_t r = 1; r <= Rows; ++r) m.SetVal(c, r, 10 * c + r - 7);
}

// A sparse matrix of five entries in a 4 x 3 frame.
void SparseInts(TIntMatrix& m) {
  // Each triple is column, row, value. The order is deliberately not sorted: column 2 gets its
  // second entry last. There is no Resize here, so the caller hands over a matrix already built
  // with TSparse and the frame follows from the cells written.
  const int32_t cells[][3] = {{1, 2, 5}, {2, 1, -3}, {3, 3, 8}, {4, 2, 1}, {2, 3, 6}};
  for (const auto& e : cells) m.SetVal(e[0], e[1], e[2]);
}

// Holds c + r / 4, so (1,1) is 1.25 and (2,2) is 2.5. Quarters are exact in binary, so no rounding
// enters the outputs. Values stay distinct up to four rows; with five, (1,5) and (2,1) would both
// be 2.25.
void Doubles(TMatrix& m, int32_t Cols, int32_t Rows) {
  m.Resize(Cols, Rows);
  for (int32_t c = 1; c <= Cols; ++c)
    for (int32_t r = 1; r <= Rows; ++r) m.SetVal(c, r, c + 0.25 * r);
}

// The digits before the point spell the coordinates: cell (2,1,2) holds 212.5. The default 3 x 2 x
// 2 frame has 12 cells running from 111.5 to 322.5, and an extent above 9 would blur that reading.
void Mat3(TMat3D& m, int32_t Nx = 3, int32_t Ny = 2, int32_t Nz = 2) {
  m.Resize(Nx, Ny, Nz);
  for (int32_t x = 1; x <= Nx; ++x)
    for (int32_t y = 1; y <= Ny; ++y)
      for (int32_t z = 1; z <= Nz; ++z) m.SetVal(x, y, z, 100.0 * x + 10 * y + z + 0.5);
}

// Same idea with four digits, but the half is subtracted: (2,1,2,1) holds 2120.5 and (2,1,2,2)
// holds 2121.5. So the part after the tens is 0.5 in time slot 1 and 1.5 in slot 2. The default
// frame has 24 cells from 1110.5 to 3221.5.
void Mat4(TMat4D& m, int32_t Nx = 3, int32_t Ny = 2, int32_t Nz = 2, int32_t Nt = 2) {
  m.Resize(Nx, Ny, Nz, Nt);
  for (int32_t x = 1; x <= Nx; ++x)
    for (int32_t y = 1; y <= Ny; ++y)
      for (int32_t z = 1; z <= Nz; ++z)
        for (int32_t t = 1; t <= Nt; ++t) m.SetVal(x, y, z, t, 1000.0 * x + 100 * y + 10 * z + t - 0.5);
}

// Unlike the matrix fills, this array counts from 0, with the column as the outer index. Area(3,
// 2) is {0, -1}, {7, 6}, {14, 13}.
TDouble2DArray Area(int32_t Cols, int32_t Rows) {
  TDouble2DArray a(Cols, TDoubleArray(Rows));
  for (int32_t c = 0; c < Cols; ++c)
    for (int32_t r = 0; r < Rows; ++r) a[c][r] = 7.0 * c - r;
  return a;
}

// Each x slice starts as a copy of the same Area, and then only its [0][0] corner is overwritten
// with x + 0.5, so slices can be told apart there and nowhere else. Ny and Nz must be at least 1,
// or that corner does not exist.
TDouble3DArray Box(int32_t Nx, int32_t Ny, int32_t Nz) {
  TDouble3DArray a(Nx, Area(Ny, Nz));
  for (int32_t x = 0; x < Nx; ++x) a[x][0][0] = x + 0.5;
  return a;
}

// The generators as a routine that draws finds them: seeded, no Gaussian
// kept back, and a clock that stands still for Randomize.
void SameRandom() {
  // RandSeed and the clock source are shared by the whole program, so a case calls this right
  // before its Run.Call. Anything drawn between the two would shift the numbers the entry sees.
  RandSeed = 12345;
  detail::ForgetGaussianPartner();
  SetClockSource([] { return std::chrono::system_clock::time_point(std::chrono::milliseconds(987654321)); });
}

}  // namespace

// ---- TIntMatrix: storage and form -------------------------------------------------------

QEL_SWEEP("qel::TIntMatrix::TIntMatrix") {
  TComponent owner(nullptr);  // its list takes the new component inside the entry
  // The optional puts off construction until emplace runs inside Run.Call, so the constructor
  // itself is the measured step. It is declared after owner and is therefore destroyed first. If
  // the constructor throws, the optional stays empty, which is why the outputs below test it.
  std::optional<TIntMatrix> m;
  Run.Call([&] { m.emplace(&owner); });
  Run.Output(owner.ComponentCount());
  if (m) Run.Output(*m);
}

// An entry name may be used by more than one sweep; the repeats cover another overload or another
// storage form. Here it is the constructor that takes TSparse.
QEL_SWEEP("qel::TIntMatrix::TIntMatrix") {
  TComponent owner(nullptr);  // its list takes the new component inside the entry
  std::optional<TIntMatrix> m;
  Run.Call([&] { m.emplace(&owner, TIntMatrix::TSparse{3}); });
  Run.Output(owner.ComponentCount());
  if (m) Run.Output(*m);
  if (m) Run.Output(m->IsSparse());
}

QEL_SWEEP("qel::TIntMatrix::SparseToArray") {
  TIntMatrix m(nullptr, TIntMatrix::TSparse{2});
  // Five of the 12 cells are written, so the output also shows what the dense form holds in the
  // seven cells that never had an entry.
  SparseInts(m);
  Run.Call([&] { m.SparseToArray(); });
  Run.Output(m.IsSparse());
  Run.Output(m);
}

QEL_SWEEP("qel::TIntMatrix::ArrayToSparse") {
  TIntMatrix m(nullptr);
  Ints(m, 3, 3);
  // Puts one zero among nine nonzero cells. The entry count printed below then tells whether the
  // conversion stores zeros: 8 if it drops them, 9 if it keeps them.
  m.SetVal(2, 2, 0);
  Run.Call([&] { m.ArrayToSparse(2); });
  Run.Output(m.IsSparse());
  Run.Output(m.NrOfEntries());
  Run.Output(m);
}

QEL_SWEEP("qel::TIntMatrix::SetNrOfColumns") {
  TIntMatrix m(nullptr);
  Ints(m, 2, 3);
  // Grows from 2 to 4 columns, so the output shows both whether the old cells stay in place and
  // what the new ones hold.
  Run.Call([&] { m.SetNrOfColumns(4); });
  Run.Output(m);
}

QEL_SWEEP("qel::TIntMatrix::SetNrOfRows") {
  TIntMatrix m(nullptr);
  Ints(m, 2, 3);
  Run.Call([&] { m.SetNrOfRows(5); });
  Run.Output(m);
}

QEL_SWEEP("qel::TIntMatrix::Resize") {
  TIntMatrix m(nullptr);
  Ints(m, 3, 2);
  // The result is printed even if the call never assigns it, so it needs a defined starting value.
  bool r = false;
  // One axis shrinks (3 to 2 columns) while the other grows (2 to 4 rows), so cells must be
  // dropped and added in the same call.
  Run.Call([&] { r = m.Resize(2, 4); });
  Run.Output(r);
  Run.Output(m);
}

QEL_SWEEP("qel::TIntMatrix::Resize") {
  TIntMatrix m(nullptr, TIntMatrix::TSparse{2});
  SparseInts(m);
  bool r = true;
  // Only two of the five entries, (1,2) and (2,1), lie inside the new 3 x 2 frame. The entry count
  // shows what becomes of (3,3), (4,2) and (2,3).
  Run.Call([&] { r = m.Resize(3, 2); });
  Run.Output(r);
  Run.Output(m.NrOfEntries());
  Run.Output(m);
}

QEL_SWEEP("qel::TIntMatrix::ResizeAndClear") {
  TIntMatrix m(nullptr);
  Ints(m, 3, 2);
  bool r = false;
  // The column count stays at 3 on purpose: an old value left behind would still sit at its old
  // place and be easy to spot.
  Run.Call([&] { r = m.ResizeAndClear(3, 3); });
  Run.Output(r);
  Run.Output(m);
}

QEL_SWEEP("qel::TIntMatrix::Clone") {
  TIntMatrix a(nullptr), b(nullptr);
  Ints(a, 3, 2);
  Run.Call([&] { b.Clone(&a); });
  Run.Output(b);
}

QEL_SWEEP("qel::TIntMatrix::Clone") {
  // The two matrices are built with different TSparse arguments, so the target does not start out
  // in the same state as the source.
  TIntMatrix a(nullptr, TIntMatrix::TSparse{2}), b(nullptr, TIntMatrix::TSparse{1});
  SparseInts(a);
  Run.Call([&] { b.Clone(&a); });
  Run.Output(b.NrOfEntries());
  Run.Output(b);
}

QEL_SWEEP("qel::TIntMatrix::SetVal") {
  TIntMatrix m(nullptr, TIntMatrix::TSparse{1});
  SparseInts(m);
  // Cell (3,1) has no entry yet, while column 3 already has one at row 3. The new entry has to go
  // in before it, and the count goes from five to six.
  Run.Call([&] { m.SetVal(3, 1, 42); });
  Run.Output(m.NrOfEntries());
  Run.Output(m);
}

QEL_SWEEP("qel::TIntMatrix::SetVal") {
  TIntMatrix m(nullptr);
  Ints(m, 2, 2);
  int32_t changes = 0;
  // The handler is attached after the fill, so the changes made by Ints are not counted. Attached
  // earlier, the counter would mix them with those of the single SetVal.
  m.OnChange = [&changes](TObject*) { ++changes; };
  Run.Call([&] { m.SetVal(2, 1, 42); });
  Run.Output(changes);
  Run.Output(m);
}

QEL_SWEEP("qel::TIntMatrix::Changed") {
  TIntMatrix m(nullptr);
  int32_t changes = 0;
  m.OnChange = [&changes](TObject*) { ++changes; };
  Run.Call([&] { m.Changed(); });
  Run.Output(changes);
}

// ---- TIntMatrix: structure, copies, fills --------------------------------------------------

QEL_SWEEP("qel::TIntMatrix::RemoveColumn") {
  TIntMatrix m(nullptr);
  Ints(m, 3, 2);
  bool r = false;
  // Removes the middle column (14, 15), so column 3 has to move down over it; removing the last
  // one would not show that.
  Run.Call([&] { r = m.RemoveColumn(2); });
  Run.Output(r);
  Run.Output(m);
}

QEL_SWEEP("qel::TIntMatrix::RemoveRow") {
  TIntMatrix m(nullptr);
  Ints(m, 2, 3);
  bool r = false;
  // Removes the first row, so the remaining rows 5, 15 and 6, 16 have to move up.
  Run.Call([&] { r = m.RemoveRow(1); });
  Run.Output(r);
  Run.Output(m);
}

QEL_SWEEP("qel::TIntMatrix::Transpose") {
  TIntMatrix m(nullptr);
  Ints(m, 3, 2);
  bool r = false;
  // The matrix is not square, so a transpose must swap the frame from 3 x 2 to 2 x 3 as well as
  // the cells.
  Run.Call([&] { r = m.Transpose(); });
  Run.Output(r);
  Run.Output(m);
}

QEL_SWEEP("qel::TIntMatrix::MirrorColumns") {
  TIntMatrix m(nullptr);
  Ints(m, 3, 2);
  // With three columns the middle one is its own mirror image and 14, 15 should stay where they
  // are.
  Run.Call([&] { m.MirrorColumns(); });
  Run.Output(m);
}

QEL_SWEEP("qel::TIntMatrix::MirrorRows") {
  TIntMatrix m(nullptr);
  Ints(m, 3, 2);
  Run.Call([&] { m.MirrorRows(); });
  Run.Output(m);
}

QEL_SWEEP("qel::TIntMatrix::ExchangeColumns") {
  TIntMatrix m(nullptr);
  Ints(m, 3, 2);
  Run.Call([&] { m.ExchangeColumns(1, 3); });
  Run.Output(m);
}

QEL_SWEEP("qel::TIntMatrix::ExchangeRows") {
  TIntMatrix m(nullptr);
  Ints(m, 3, 2);
  Run.Call([&] { m.ExchangeRows(1, 2); });
  Run.Output(m);
}

QEL_SWEEP("qel::TIntMatrix::CopyToArray") {
  TIntMatrix m(nullptr);
  Ints(m, 3, 3);
  TInt2DArray a;
  // The two ranges, 2 to 3 and 1 to 2, differ, so mixing up the axes would give other values.
  Run.Call([&] { m.CopyToArray(a, 2, 3, 1, 2); });
  Run.Output(a);
}

QEL_SWEEP("qel::TIntMatrix::CopyFromArray") {
  TIntMatrix m(nullptr, TIntMatrix::TSparse{1});
  // The inner lists have different lengths and one value is 0. Copied into an empty sparse matrix,
  // this shows through the entry count how short columns and zeros are treated.
  const TInt2DArray a = {{1, 2}, {0, 4}, {5}};
  Run.Call([&] { m.CopyFromArray(a, 2, 1); });
  Run.Output(m.NrOfEntries());
  Run.Output(m);
}

QEL_SWEEP("qel::TIntMatrix::CopyFrom") {
  TIntMatrix a(nullptr), b(nullptr);
  Ints(a, 3, 3);
  Ints(b, 2, 2);
  // The target is 2 x 2 and the source 3 x 3, so the output also tells which size the target has
  // after the copy.
  Run.Call([&] { b.CopyFrom(&a, 2, 1, 3, 3, 1, 1); });
  Run.Output(b);
}

QEL_SWEEP("qel::TIntMatrix::Fill") {
  TIntMatrix m(nullptr, TIntMatrix::TSparse{3});
  SparseInts(m);
  // Fills a sparse matrix with zero; the entry count tells whether the five old entries are gone
  // or kept as stored zeros.
  Run.Call([&] { m.Fill(0); });
  Run.Output(m.NrOfEntries());
  Run.Output(m);
}

QEL_SWEEP("qel::TIntMatrix::Fill") {
  TIntMatrix m(nullptr);
  Ints(m, 3, 3);
  Run.Call([&] { m.Fill(2, 3, 1, 2, -9); });
  Run.Output(m);
}

QEL_SWEEP("qel::TIntMatrix::FillDiag") {
  TIntMatrix m(nullptr);
  Ints(m, 3, 2);
  // In a 3 x 2 frame only (1,1) and (2,2) have equal indices. Column 3 has no diagonal cell, so
  // the fill has to stop at the shorter side.
  Run.Call([&] { m.FillDiag(77); });
  Run.Output(m);
}

// ---- TIntMatrix: searches, counts, statistics ------------------------------------------------

QEL_SWEEP("qel::TIntMatrix::FindInSortedColumn") {
  TIntMatrix m(nullptr);
  Ints(m, 2, 5);
  int32_t r = 0;
  // Column 2 holds 14 to 18 in rising order, as a search in a sorted column needs, and 15 sits in
  // row 2.
  Run.Call([&] { r = m.FindInSortedColumn(2, true, 15); });
  Run.Output(r);
}

QEL_SWEEP("qel::TIntMatrix::Find") {
  TIntMatrix m(nullptr);
  Ints(m, 3, 3);
  // Both start at 0, which is no valid index in a matrix counted from 1, so an untouched result
  // can be told from a hit. The value sought, 14, occurs once, at (2,1).
  int32_t c = 0, r = 0;
  Run.Call([&] { m.Find(0, 0, 0, 0, 14, c, r); });
  Run.Output(c);
  Run.Output(r);
}

QEL_SWEEP("qel::TIntMatrix::CountValues") {
  TIntMatrix m(nullptr);
  Ints(m, 3, 3);
  int32_t n = 0;
  // Both limits are themselves cell values, so the count depends on whether they are included: 5,
  // 6, 14 and 15 give 4, while strictly between them there are only 6 and 14.
  Run.Call([&] { n = m.CountValues(0, 0, 0, 0, 5, 15); });
  Run.Output(n);
}

QEL_SWEEP("qel::TIntMatrix::CountMaskedZeros") {
  TIntMatrix m(nullptr);
  Ints(m, 3, 3);
  int32_t n = 0;
  // Among the nine values, v & 3 is zero for 4, 16 and 24.
  Run.Call([&] { n = m.CountMaskedZeros(0, 0, 0, 0, 3); });
  Run.Output(n);
}

QEL_SWEEP("qel::TIntMatrix::Dichotomize") {
  TIntMatrix m(nullptr);
  Ints(m, 3, 2);
  TBool2DArray a;
  int32_t n = 0;
  // No cell equals the threshold 12: 4 and 5 lie below it, the other four above.
  Run.Call([&] { n = m.Dichotomize(12, a); });
  Run.Output(n);
  Run.Output(a);
}

QEL_SWEEP("qel::TIntMatrix::CRCofData") {
  TIntMatrix m(nullptr);
  Ints(m, 3, 2);
  std::string crc;
  Run.Call([&] { crc = m.CRCofData(); });
  Run.Output(crc);
}

QEL_SWEEP("qel::TIntMatrix::Sum") {
  TIntMatrix m(nullptr, TIntMatrix::TSparse{2});
  SparseInts(m);
  int32_t s = 0;
  // The first three columns and rows add up to 5 - 3 + 8 + 6 = 16. The entry at (4,2) lies
  // outside; taking it in would give 17.
  Run.Call([&] { s = m.Sum(1, 1, 3, 3); });
  Run.Output(s);
}

QEL_SWEEP("qel::TIntMatrix::Trace") {
  TIntMatrix m(nullptr);
  Ints(m, 3, 3);
  int32_t s = 0;
  // The diagonal is 4 + 15 + 26 = 45.
  Run.Call([&] { s = m.Trace(); });
  Run.Output(s);
}

QEL_SWEEP("qel::TIntMatrix::MinMax") {
  TIntMatrix m(nullptr);
  Ints(m, 3, 3);
  int32_t lo = 0, hi = 0;
  Run.Call([&] { m.MinMax(1, 2, 2, 3, lo, hi); });
  Run.Output(lo);
  Run.Output(hi);
}

QEL_SWEEP("qel::TIntMatrix::MeanVar") {
  TIntMatrix m(nullptr, TIntMatrix::TSparse{2});
  SparseInts(m);
  double mean = 0, var = 0;
  // The entries add up to 17. Over the 12 cells of the frame the mean is about 1.417, over the
  // five stored entries 3.4, so the output shows whether the empty cells count.
  Run.Call([&] { m.MeanVar(0, 0, 0, 0, mean, var); });
  Run.Output(mean);
  Run.Output(var);
}

QEL_SWEEP("qel::TIntMatrix::SkewKurt") {
  TIntMatrix m(nullptr);
  Ints(m, 3, 3);
  // The plain 3 x 3 fill is symmetric around 15 (4 with 26, 5 with 25 and so on), so its skewness
  // would be 0. Replacing the 4 by 40 gives both moments something to measure.
  m.SetVal(1, 1, 40);
  double s = 0, k = 0;
  Run.Call([&] { m.SkewKurt(0, 0, 0, 0, s, k); });
  Run.Output(s);
  Run.Output(k);
}

QEL_SWEEP("qel::TIntMatrix::SkewKurtSample") {
  TIntMatrix m(nullptr);
  Ints(m, 3, 3);
  // The same data as for SkewKurt, so the two results can be compared directly.
  m.SetVal(1, 1, 40);
  double s = 0, k = 0;
  Run.Call([&] { m.SkewKurtSample(0, 0, 0, 0, s, k); });
  Run.Output(s);
  Run.Output(k);
}

QEL_SWEEP("qel::TIntMatrix::GeometricMean") {
  TIntMatrix m(nullptr);
  Ints(m, 3, 3);
  double g = 0;
  // The fill runs from 4 to 26. A geometric or harmonic mean needs that, since a zero or a
  // negative value would spoil the logarithm or the reciprocal.
  Run.Call([&] { g = m.GeometricMean(2, 1, 3, 3); });
  Run.Output(g);
}

QEL_SWEEP("qel::TIntMatrix::HarmonicMean") {
  TIntMatrix m(nullptr);
  Ints(m, 3, 3);
  double h = 0;
  Run.Call([&] { h = m.HarmonicMean(2, 1, 3, 3); });
  Run.Output(h);
}

QEL_SWEEP("qel::TIntMatrix::Quartiles") {
  TIntMatrix m(nullptr);
  Ints(m, 3, 3);
  double q1 = 0, q2 = 0, q3 = 0;
  bool r = false;
  // Sorted, the nine values are 4, 5, 6, 14, 15, 16, 24, 25, 26, so the median is 15. The outer
  // quartiles depend on the rule for positions between ranks.
  Run.Call([&] { r = m.Quartiles(0, 0, 0, 0, q1, q2, q3); });
  Run.Output(r);
  Run.Output(q1);
  Run.Output(q2);
  Run.Output(q3);
}

QEL_SWEEP("qel::TIntMatrix::Percentile") {
  TIntMatrix m(nullptr);
  Ints(m, 3, 3);
  double p = 0;
  // 40 percent of nine values is 3.6, not a whole rank, so the result shows how the call settles
  // between neighbours.
  Run.Call([&] { p = m.Percentile(40, 0, 0, 0, 0); });
  Run.Output(p);
}

QEL_SWEEP("qel::TIntMatrix::Percentile") {
  TIntMatrix m(nullptr);
  Ints(m, 3, 3);
  SameRandom();
  double p = 0;
  Run.Call([&] { p = m.Percentile(40, 0, 0, 0, 0, 5); });
  Run.Output(p);
  // The seed is part of the output: it shows whether the call drew random numbers, and a different
  // number of draws would normally leave a different seed.
  Run.Output(RandSeed);
}

// ---- TIntMatrix: arithmetic, sorting, vectors ----------------------------------------------

QEL_SWEEP("qel::TIntMatrix::Add") {
  // A dense and a sparse operand are mixed here. The 4 x 3 fill matches the frame of SparseInts;
  // cell (2,1), for example, becomes 14 - 3 = 11.
  TIntMatrix a(nullptr), b(nullptr, TIntMatrix::TSparse{2});
  Ints(a, 4, 3);
  SparseInts(b);
  bool r = false;
  Run.Call([&] { r = a.Add(&b); });
  Run.Output(r);
  Run.Output(a);
}

QEL_SWEEP("qel::TIntMatrix::Subtract") {
  TIntMatrix a(nullptr), b(nullptr);
  Ints(a, 3, 2);
  Ints(b, 3, 2);
  // Takes the subtraction close to the lower end of the range without leaving it: 4 - 2147483647 =
  // -2147483643, which still fits 32 bits.
  b.SetVal(1, 1, 2147483647);
  bool r = false;
  Run.Call([&] { r = a.Subtract(&b); });
  Run.Output(r);
  Run.Output(a);
}

QEL_SWEEP("qel::TIntMatrix::SMult") {
  TIntMatrix m(nullptr);
  Ints(m, 3, 2);
  Run.Call([&] { m.SMult(-3); });
  Run.Output(m);
}

QEL_SWEEP("qel::TIntMatrix::SAdd") {
  TIntMatrix m(nullptr);
  Ints(m, 3, 2);
  // The largest cell is 25, giving 2147483625, just under the limit of 2147483647. A fill with a
  // cell above 47 would overflow here.
  Run.Call([&] { m.SAdd(2147483600); });
  Run.Output(m);
}

QEL_SWEEP("qel::TIntMatrix::Multiply") {
  TIntMatrix a(nullptr), b(nullptr), c(nullptr);
  // Sizes are given as columns, rows: the 3 columns of a meet the 3 rows of b and the product is 2
  // x 2. Its first cell is 4 * 4 + 14 * 5 + 24 * 6 = 230.
  Ints(a, 3, 2);
  Ints(b, 2, 3);
  bool r = false;
  Run.Call([&] { r = a.Multiply(&b, &c); });
  Run.Output(r);
  Run.Output(c);
}

QEL_SWEEP("qel::TIntMatrix::Multiply") {
  TIntMatrix a(nullptr);
  TIntVector v(nullptr), w(nullptr);
  Ints(a, 3, 2);
  v.Resize(3);
  // Gives -1, 1, 3, so the product has mixed signs in its terms: row 1 is -4 + 14 + 72 = 82 and
  // row 2 is -5 + 15 + 75 = 85.
  for (int32_t i = 1; i <= 3; ++i) v.SetVal(i, 2 * i - 3);
  bool r = false;
  Run.Call([&] { r = a.Multiply(&v, &w); });
  Run.Output(r);
  Run.Output(w);
}

QEL_SWEEP("qel::TIntMatrix::MultiplyTransposed") {
  TIntMatrix a(nullptr), b(nullptr), c(nullptr);
  Ints(a, 3, 2);
  // With b transposed, the inner dimension is the column count, 3 in both operands. The row counts
  // 2 and 4 differ, so the shape of the result shows which operand was transposed.
  Ints(b, 3, 4);
  bool r = false;
  Run.Call([&] { r = a.MultiplyTransposed(&b, &c); });
  Run.Output(r);
  Run.Output(c);
}

QEL_SWEEP("qel::TIntMatrix::TransposeAndMultiply") {
  TIntMatrix a(nullptr), b(nullptr);
  Ints(a, 3, 2);
  // The product has 2 columns and 3 rows, while b is 2 x 2. As b is also the target, it must
  // change its size although its old values are still needed as factors; writing into it too early
  // would spoil the later cells.
  Ints(b, 2, 2);
  bool r = false;
  // The result into an operand.
  Run.Call([&] { r = a.TransposeAndMultiply(&b, &b); });
  Run.Output(r);
  Run.Output(b);
}

QEL_SWEEP("qel::TIntMatrix::TransposeAndMultiply") {
  TIntMatrix a(nullptr);
  TIntVector v(nullptr), w(nullptr);
  Ints(a, 3, 2);
  v.Resize(2);
  v.SetVal(1, 4);
  // With v = (4, -1) the three column products are 16 - 5 = 11, 56 - 15 = 41 and 96 - 25 = 71.
  v.SetVal(2, -1);
  bool r = false;
  Run.Call([&] { r = a.TransposeAndMultiply(&v, &w); });
  Run.Output(r);
  Run.Output(w);
}

QEL_SWEEP("qel::TIntMatrix::EMult") {
  TIntMatrix a(nullptr), b(nullptr), c(nullptr);
  Ints(a, 3, 2);
  Ints(b, 3, 2);
  bool r = false;
  // Both operands hold the same values, so the products cell by cell are squares: 16, 25, 196,
  // 225, 576, 625.
  Run.Call([&] { r = a.EMult(&b, &c); });
  Run.Output(r);
  Run.Output(c);
}

QEL_SWEEP("qel::TIntMatrix::SortRows") {
  TIntMatrix m(nullptr);
  Ints(m, 3, 4);
  int32_t exchanges = 0;
  // The number of exchanges belongs to the output, so a sort that reaches the same order by other
  // steps still gives a different result. Column 2 holds 14 to 17, rising, before the call.
  m.OnSortExchange = [&exchanges](TObject*, uint8_t, int32_t, int32_t, int32_t, int32_t) { ++exchanges; };
  Run.Call([&] { m.SortRows(2, false, 0, 0, 0, 0); });
  Run.Output(exchanges);
  Run.Output(m);
}

QEL_SWEEP("qel::TIntMatrix::SortCols") {
  TIntMatrix m(nullptr);
  Ints(m, 4, 2);
  Run.Call([&] { m.SortCols(1, false, 0, 0, 0, 0); });
  Run.Output(m);
}

QEL_SWEEP("qel::TIntMatrix::CopyRowToVec") {
  TIntMatrix m(nullptr);
  TIntVector v(nullptr);
  Ints(m, 3, 2);
  // One element more than the row has cells: row 2 gives 5, 15, 25, and the output shows what
  // becomes of the fourth.
  v.Resize(4);
  Run.Call([&] { m.CopyRowToVec(&v, 2, 0, 0); });
  Run.Output(v);
}

QEL_SWEEP("qel::TIntMatrix::CopyColToVec") {
  TIntMatrix m(nullptr);
  TIntVector v(nullptr);
  Ints(m, 3, 2);
  v.Resize(2);
  Run.Call([&] { m.CopyColToVec(&v, 3, 0, 0); });
  Run.Output(v);
}

QEL_SWEEP("qel::TIntMatrix::MeanVec") {
  TIntMatrix m(nullptr);
  TVector v(nullptr);
  Ints(m, 3, 2);
  // The length of the result tells the direction: per column the means are 4.5, 14.5, 24.5, per
  // row only 14 and 15.
  Run.Call([&] { m.MeanVec(dimX, &v); });
  Run.Output(v);
}

QEL_SWEEP("qel::TIntMatrix::EdgeVector") {
  TIntMatrix m(nullptr);
  TVector v(nullptr);
  Ints(m, 3, 2);
  // Again the length gives the direction away: the largest values are 5, 15, 25 per column but 24,
  // 25 per row.
  Run.Call([&] { m.EdgeVector(orVert, eopMax, &v); });
  Run.Output(v);
}

// ---- TMat3D --------------------------------------------------------------------------------

QEL_SWEEP("qel::TMat3D::TMat3D") {
  TComponent owner(nullptr);  // its list takes the new component inside the entry
  std::optional<TMat3D> m;
  Run.Call([&] { m.emplace(&owner); });
  Run.Output(owner.ComponentCount());
  if (m) Run.Output(*m);
}

QEL_SWEEP("qel::TMat3D::SetNrOfColumns") {
  TMat3D m(nullptr);
  Mat3(m);
  Run.Call([&] { m.SetNrOfColumns(2); });
  Run.Output(m);
}

QEL_SWEEP("qel::TMat3D::SetNrOfRows") {
  TMat3D m(nullptr);
  Mat3(m);
  Run.Call([&] { m.SetNrOfRows(3); });
  Run.Output(m);
}

QEL_SWEEP("qel::TMat3D::SetNrOfLayers") {
  TMat3D m(nullptr);
  Mat3(m);
  Run.Call([&] { m.SetNrOfLayers(1); });
  Run.Output(m);
}

QEL_SWEEP("qel::TMat3D::Resize") {
  TMat3D m(nullptr);
  Mat3(m);
  bool r = false;
  // Both frames have 12 cells. A resize that looked only at the total would find nothing to do,
  // although every axis but the last has changed.
  Run.Call([&] { r = m.Resize(2, 3, 2); });
  Run.Output(r);
  Run.Output(m);
}

QEL_SWEEP("qel::TMat3D::ResizeAndClear") {
  TMat3D m(nullptr);
  Mat3(m);
  bool r = false;
  Run.Call([&] { r = m.ResizeAndClear(2, 2, 2); });
  Run.Output(r);
  Run.Output(m);
}

QEL_SWEEP("qel::TMat3D::Clone") {
  TMat3D a(nullptr), b(nullptr);
  Mat3(a);
  Run.Call([&] { b.Clone(&a); });
  Run.Output(b);
}

QEL_SWEEP("qel::TMat3D::CopyLayerToMatrix") {
  TMat3D m(nullptr);
  TMatrix d(nullptr);
  Mat3(m);
  // The cells with z = 2 are those whose value ends in 2.5, from 112.5 to 322.5, so a wrong layer
  // is plain to see.
  Run.Call([&] { m.CopyLayerToMatrix(&d, 0, 0, 0, 0, 2); });
  Run.Output(d);
}

QEL_SWEEP("qel::TMat3D::CopyMatrixToLayer") {
  TMat3D m(nullptr);
  TMatrix s(nullptr);
  Mat3(m);
  // These values do not exceed 2.5 while the smallest in m is 111.5, so the copied cells stand out
  // from the untouched ones.
  Doubles(s, 2, 2);
  Run.Call([&] { m.CopyMatrixToLayer(&s, 1, 2, 1, 2, 1, 2, 1); });
  Run.Output(m);
}

QEL_SWEEP("qel::TMat3D::CRCofData") {
  TMat3D m(nullptr);
  Mat3(m);
  std::string crc;
  Run.Call([&] { crc = m.CRCofData(); });
  Run.Output(crc);
}

QEL_SWEEP("qel::TMat3D::Fill") {
  TMat3D m(nullptr);
  Mat3(m);
  Run.Call([&] { m.Fill(-1.5); });
  Run.Output(m);
}

QEL_SWEEP("qel::TMat3D::FillDiag") {
  TMat3D m(nullptr);
  Mat3(m);
  // Only (1,1,1) and (2,2,2) have three equal indices in this frame; the third column has none.
  Run.Call([&] { m.FillDiag(9); });
  Run.Output(m);
}

QEL_SWEEP("qel::TMat3D::FillRandomUniform") {
  TMat3D m(nullptr);
  Mat3(m);
  SameRandom();
  Run.Call([&] { m.FillRandomUniform(-1, 1); });
  Run.Output(m);
}

QEL_SWEEP("qel::TMat3D::FillRandomGauss") {
  TMat3D m(nullptr);
  Mat3(m);
  // Without this, a Gaussian value left over from an earlier case could be used first and shift
  // the whole fill.
  SameRandom();
  Run.Call([&] { m.FillRandomGauss(3, 0.5); });
  Run.Output(m);
}

QEL_SWEEP("qel::TMat3D::Find") {
  TMat3D m(nullptr);
  Mat3(m);
  int32_t x = 0, y = 0, z = 0;
  // No cell holds exactly 221; the closest is 221.5 at (2,2,1). The result therefore tells a
  // search for the nearest value from one for an equal value.
  Run.Call([&] { m.Find(0, 0, 0, 0, 0, 0, 221, x, y, z); });
  Run.Output(x);
  Run.Output(y);
  Run.Output(z);
}

QEL_SWEEP("qel::TMat3D::MinMax") {
  TMat3D m(nullptr);
  Mat3(m);
  double lo = 0, hi = 0;
  Run.Call([&] { m.MinMax(0, 0, 0, 0, 0, 0, lo, hi); });
  Run.Output(lo);
  Run.Output(hi);
}

QEL_SWEEP("qel::TMat3D::MeanVar") {
  TMat3D m(nullptr);
  Mat3(m);
  double mean = 0, var = 0;
  // The mean can be added up by axis: 200 + 15 + 1.5 + 0.5 = 217.
  Run.Call([&] { m.MeanVar(0, 0, 0, 0, 0, 0, mean, var); });
  Run.Output(mean);
  Run.Output(var);
}

QEL_SWEEP("qel::TMat3D::Percentile") {
  TMat3D m(nullptr);
  Mat3(m);
  double p = 0;
  Run.Call([&] { p = m.Percentile(60, 0, 0, 0, 0, 0, 0); });
  Run.Output(p);
}

QEL_SWEEP("qel::TMat3D::Percentile") {
  TMat3D m(nullptr);
  Mat3(m);
  SameRandom();
  double p = 0;
  Run.Call([&] { p = m.Percentile(60, 0, 0, 0, 0, 0, 0, 4); });
  Run.Output(p);
  Run.Output(RandSeed);
}

QEL_SWEEP("qel::TMat3D::Changed") {
  TMat3D m(nullptr);
  int32_t changes = 0;
  m.OnChange = [&changes](TObject*) { ++changes; };
  Run.Call([&] { m.Changed(); });
  Run.Output(changes);
}

// ---- TMat4D: storage and the whole ------------------------------------------------------------

QEL_SWEEP("qel::TMat4D::TMat4D") {
  TComponent owner(nullptr);  // its list takes the new component inside the entry
  std::optional<TMat4D> m;
  Run.Call([&] { m.emplace(&owner); });
  Run.Output(owner.ComponentCount());
  if (m) Run.Output(*m);
}

QEL_SWEEP("qel::TMat4D::Assign") {
  TMat4D a(nullptr), b(nullptr);
  Mat4(a);
  // The identifier is set on the source alone, so printing it from b shows whether Assign takes it
  // along with the cells.
  a.SetDataID("four");
  Run.Call([&] { b.Assign(&a); });
  Run.Output(b);
  Run.Output(b.DataID());
}

QEL_SWEEP("qel::TMat4D::SetNrOfColumns") {
  TMat4D m(nullptr);
  Mat4(m);
  Run.Call([&] { m.SetNrOfColumns(2); });
  Run.Output(m);
}

QEL_SWEEP("qel::TMat4D::SetNrOfRows") {
  TMat4D m(nullptr);
  Mat4(m);
  Run.Call([&] { m.SetNrOfRows(3); });
  Run.Output(m);
}

QEL_SWEEP("qel::TMat4D::SetNrOfLayers") {
  TMat4D m(nullptr);
  Mat4(m);
  Run.Call([&] { m.SetNrOfLayers(1); });
  Run.Output(m);
}

QEL_SWEEP("qel::TMat4D::SetNrOfTimeSlots") {
  TMat4D m(nullptr);
  Mat4(m);
  Run.Call([&] { m.SetNrOfTimeSlots(3); });
  Run.Output(m);
}

QEL_SWEEP("qel::TMat4D::Resize") {
  TMat4D m(nullptr);
  Mat4(m);
  bool r = false;
  // Here the total does change, from 24 cells to 12, with columns and slots shrinking while rows
  // grow.
  Run.Call([&] { r = m.Resize(2, 3, 2, 1); });
  Run.Output(r);
  Run.Output(m);
}

QEL_SWEEP("qel::TMat4D::ResizeAndClear") {
  TMat4D m(nullptr);
  Mat4(m);
  bool r = false;
  Run.Call([&] { r = m.ResizeAndClear(2, 2, 2, 2); });
  Run.Output(r);
  Run.Output(m);
}

QEL_SWEEP("qel::TMat4D::Clone") {
  TMat4D a(nullptr), b(nullptr);
  Mat4(a);
  Run.Call([&] { b.Clone(&a); });
  Run.Output(b);
}

QEL_SWEEP("qel::TMat4D::CopyFrom") {
  TMat4D a(nullptr), b(nullptr);
  Mat4(a);
  Mat4(b, 2, 2, 2, 2);
  // The ranges cover 2 x 2 x 2 x 1 = 8 of the 16 cells in b, so half of b keeps its fill. Its
  // first cell changes from 1110.5 to 2111.5, the value of a at (2,1,1,2).
  Run.Call([&] { b.CopyFrom(&a, 2, 3, 1, 2, 1, 2, 2, 2, 1, 1, 1, 1); });
  Run.Output(b);
}

// Onto itself: through a copy of the whole.
QEL_SWEEP("qel::TMat4D::CopyFrom") {
  TMat4D m(nullptr);
  Mat4(m);
  // Columns 1 to 2 go to columns 2 to 3, so column 2 is both read and written. A direct copy from
  // left to right would overwrite it before it is read and carry column 1 into column 3 too.
  Run.Call([&] { m.CopyFrom(&m, 1, 2, 1, 2, 1, 2, 1, 2, 2, 1, 1, 1); });
  Run.Output(m);
}

QEL_SWEEP("qel::TMat4D::Cut") {
  TMat4D m(nullptr);
  Mat4(m);
  // The ranges cover 2 x 2 x 1 x 2 = 8 of the 24 cells, each axis by its own bounds.
  Run.Call([&] { m.Cut(2, 3, 1, 2, 2, 2, 1, 2); });
  Run.Output(m);
}

QEL_SWEEP("qel::TMat4D::Resample") {
  TMat4D m(nullptr);
  Mat4(m);
  Run.Call([&] { m.Resample(2, 1, 1, 0, 2, 0, 1, 0, true); });
  Run.Output(m);
}

QEL_SWEEP("qel::TMat4D::Transpose") {
  TMat4D m(nullptr);
  Mat4(m);
  bool r = false;
  Run.Call([&] { r = m.Transpose(); });
  Run.Output(r);
  Run.Output(m);
}

QEL_SWEEP("qel::TMat4D::MirrorColumns") {
  TMat4D m(nullptr);
  Mat4(m);
  Run.Call([&] { m.MirrorColumns(); });
  Run.Output(m);
}

QEL_SWEEP("qel::TMat4D::MirrorRows") {
  TMat4D m(nullptr);
  Mat4(m);
  Run.Call([&] { m.MirrorRows(); });
  Run.Output(m);
}

QEL_SWEEP("qel::TMat4D::MirrorLayers") {
  TMat4D m(nullptr);
  Mat4(m);
  // With two layers, mirroring amounts to a swap: 1110.5 at (1,1,1,1) changes places with 1120.5
  // at (1,1,2,1).
  Run.Call([&] { m.MirrorLayers(); });
  Run.Output(m);
}

QEL_SWEEP("qel::TMat4D::MirrorTimeSlots") {
  TMat4D m(nullptr);
  Mat4(m);
  Run.Call([&] { m.MirrorTimeSlots(); });
  Run.Output(m);
}

QEL_SWEEP("qel::TMat4D::Changed") {
  TMat4D m(nullptr);
  int32_t changes = 0;
  m.OnChange = [&changes](TObject*) { ++changes; };
  Run.Call([&] { m.Changed(); });
  Run.Output(changes);
}

// ---- TMat4D: fills, search, statistics ------------------------------------------------------

QEL_SWEEP("qel::TMat4D::Fill") {
  TMat4D m(nullptr);
  Mat4(m);
  Run.Call([&] { m.Fill(0.75); });
  Run.Output(m);
}

QEL_SWEEP("qel::TMat4D::FillDiag") {
  TMat4D m(nullptr);
  Mat4(m);
  Run.Call([&] { m.FillDiag(-2); });
  Run.Output(m);
}

QEL_SWEEP("qel::TMat4D::FillLayer") {
  TMat4D m(nullptr);
  Mat4(m);
  Run.Call([&] { m.FillLayer(2, 6.5); });
  Run.Output(m);
}

QEL_SWEEP("qel::TMat4D::FillLayer") {
  TMat4D m(nullptr);
  Mat4(m);
  SameRandom();
  int32_t r = 0;
  Run.Call([&] { r = m.FillLayer(1, 2, 2, 10, 3); });
  Run.Output(r);
  Run.Output(m);
}

QEL_SWEEP("qel::TMat4D::AccumulateLayer") {
  TMat4D m(nullptr);
  Mat4(m);
  // Matches the 3 columns and 2 rows of a layer. Its first element is 0, so one cell of the sum
  // stays as it was, and its second is -1, so another goes down.
  const TDouble2DArray a = Area(3, 2);
  int32_t r = 0;
  Run.Call([&] { r = m.AccumulateLayer(2, 1, a); });
  Run.Output(r);
  Run.Output(m);
}

QEL_SWEEP("qel::TMat4D::FillRandomUniform") {
  TMat4D m(nullptr);
  Mat4(m);
  SameRandom();
  Run.Call([&] { m.FillRandomUniform(5, 6); });
  Run.Output(m);
}

QEL_SWEEP("qel::TMat4D::FillRandomGauss") {
  TMat4D m(nullptr);
  Mat4(m);
  SameRandom();
  Run.Call([&] { m.FillRandomGauss(-1, 2); });
  Run.Output(m);
}

QEL_SWEEP("qel::TMat4D::Find") {
  TMat4D m(nullptr);
  Mat4(m);
  int32_t x = 0, y = 0, z = 0, t = 0;
  // The nearest cell to 2222 is 2221.5 at (2,2,2,2), half a unit away; as in the case of TMat3D
  // there is no exact match.
  Run.Call([&] { m.Find(0, 0, 0, 0, 0, 0, 0, 0, 2222, x, y, z, t); });
  Run.Output(x);
  Run.Output(y);
  Run.Output(z);
  Run.Output(t);
}

QEL_SWEEP("qel::TMat4D::CountValues") {
  TMat4D m(nullptr);
  Mat4(m);
  int32_t n = 0;
  // Within the limits are the four cells with x = 1, y = 2 and the eight with x = 2, so 12. No
  // cell equals a limit, so including the ends makes no difference.
  Run.Call([&] { n = m.CountValues(0, 0, 0, 0, 0, 0, 0, 0, 1200, 2300); });
  Run.Output(n);
}

QEL_SWEEP("qel::TMat4D::MinMax") {
  TMat4D m(nullptr);
  Mat4(m);
  double lo = 0, hi = 0;
  Run.Call([&] { m.MinMax(0, 0, 0, 0, 0, 0, 0, 0, lo, hi); });
  Run.Output(lo);
  Run.Output(hi);
}

QEL_SWEEP("qel::TMat4D::MeanVar") {
  TMat4D m(nullptr);
  Mat4(m);
  double mean = 0, var = 0;
  Run.Call([&] { m.MeanVar(0, 0, 0, 0, 0, 0, 0, 0, mean, var); });
  Run.Output(mean);
  Run.Output(var);
}

QEL_SWEEP("qel::TMat4D::Sum") {
  TMat4D m(nullptr);
  Mat4(m);
  double s = 0;
  // The mean of the fill is 2000 + 150 + 15 + 1 = 2166, so the 24 cells add up to 51984. Halves
  // are exact in binary and the order of adding does not matter.
  Run.Call([&] { s = m.Sum(0, 0, 0, 0, 0, 0, 0, 0); });
  Run.Output(s);
}

QEL_SWEEP("qel::TMat4D::SquaredSum") {
  TMat4D m(nullptr);
  Mat4(m);
  double s = 0;
  // The squares themselves add up to 128657950, the squared deviations from the mean to 16060606,
  // so the output tells which of the two is meant.
  Run.Call([&] { s = m.SquaredSum(0, 0, 0, 0, 0, 0, 0, 0); });
  Run.Output(s);
}

QEL_SWEEP("qel::TMat4D::Percentile") {
  TMat4D m(nullptr);
  Mat4(m);
  SameRandom();
  double p = 0;
  Run.Call([&] { p = m.Percentile(30, 0, 0, 0, 0, 0, 0, 0, 0); });
  Run.Output(p);
  // If the call draws nothing, this is still the 12345 set by SameRandom.
  Run.Output(RandSeed);
}

QEL_SWEEP("qel::TMat4D::Percentile") {
  TMat4D m(nullptr);
  Mat4(m);
  SameRandom();
  double p = 0;
  Run.Call([&] { p = m.Percentile(30, 0, 0, 0, 0, 0, 0, 0, 0, 6); });
  Run.Output(p);
  Run.Output(RandSeed);
}

QEL_SWEEP("qel::TMat4D::CRCofData") {
  TMat4D m(nullptr);
  Mat4(m);
  std::string crc;
  Run.Call([&] { crc = m.CRCofData(); });
  Run.Output(crc);
}

// ---- TMat4D: copies of parts ------------------------------------------------------------------

QEL_SWEEP("qel::TMat4D::CopyLayerToMatrix") {
  TMat4D m(nullptr);
  TMatrix d(nullptr);
  Mat4(m);
  // The last two arguments differ, so confusing layer and time slot would show: the first cell is
  // 1120.5 for layer 2 in slot 1, but 1111.5 for layer 1 in slot 2.
  Run.Call([&] { m.CopyLayerToMatrix(&d, 0, 0, 0, 0, 2, 1); });
  Run.Output(d);
}

QEL_SWEEP("qel::TMat4D::CopyLayerToArray") {
  TMat4D m(nullptr);
  Mat4(m);
  TDouble2DArray a;
  int32_t r = 0;
  Run.Call([&] { r = m.CopyLayerToArray(a, 2, 3, 0, 0, 1, 2); });
  Run.Output(r);
  Run.Output(a);
}

QEL_SWEEP("qel::TMat4D::CopyMatrixToLayer") {
  TMat4D m(nullptr);
  TMatrix s(nullptr);
  Mat4(m);
  Doubles(s, 2, 2);
  Run.Call([&] { m.CopyMatrixToLayer(&s, 1, 2, 1, 2, 2, 2, 2, 1); });
  Run.Output(m);
}

QEL_SWEEP("qel::TMat4D::CopyArrayToLayer") {
  TMat4D m(nullptr);
  Mat4(m);
  const TDouble2DArray a = Area(2, 2);
  int32_t r = 0;
  Run.Call([&] { r = m.CopyArrayToLayer(a, 2, 1, 1, 2); });
  Run.Output(r);
  Run.Output(m);
}

QEL_SWEEP("qel::TMat4D::CopyTimeSlotToArray") {
  TMat4D m(nullptr);
  Mat4(m);
  TDouble3DArray a;
  int32_t r = 0;
  // The target array starts empty, so its size comes from the call. Cells of slot 2 can be
  // recognised by their ending in 1.5, those of slot 1 by 0.5.
  Run.Call([&] { r = m.CopyTimeSlotToArray(a, 0, 0, 0, 0, 0, 0, 2); });
  Run.Output(r);
  Run.Output(a);
}

QEL_SWEEP("qel::TMat4D::CopyTimeSlotToMat3D") {
  TMat4D m(nullptr);
  TMat3D d(nullptr);
  Mat4(m);
  Run.Call([&] { m.CopyTimeSlotToMat3D(&d, 0, 0, 0, 0, 0, 0, 1); });
  Run.Output(d);
}

QEL_SWEEP("qel::TMat4D::CopyMat3DToTimeSlot") {
  TMat4D m(nullptr);
  TMat3D s(nullptr);
  Mat4(m);
  // A smaller source of four cells, from 111.5 to 221.5. They all lie below the smallest value in
  // m, so the output shows exactly where they landed.
  Mat3(s, 2, 2, 1);
  Run.Call([&] { m.CopyMat3DToTimeSlot(&s, 0, 0, 0, 0, 0, 0, 2, 2, 1, 2); });
  Run.Output(m);
}

QEL_SWEEP("qel::TMat4D::CopyArrayToTimeSlot") {
  TMat4D m(nullptr);
  Mat4(m);
  const TDouble3DArray a = Box(2, 2, 2);
  int32_t r = 0;
  Run.Call([&] { r = m.CopyArrayToTimeSlot(a, 0, 0, 0, 0, 0, 0, 1, 2, 1, 1); });
  Run.Output(r);
  Run.Output(m);
}

QEL_SWEEP("qel::TMat4D::CopyPixelTo1DArray") {
  TMat4D m(nullptr);
  Mat4(m);
  TDoubleArray a;
  int32_t r = 0;
  // Reads one position through time: at (3,2,2) the two slots hold 3220.5 and 3221.5.
  Run.Call([&] { r = m.CopyPixelTo1DArray(a, 3, 2, 2); });
  Run.Output(r);
  Run.Output(a);
}

QEL_SWEEP("qel::TMat4D::Copy1DArrayToPixel") {
  TMat4D m(nullptr);
  Mat4(m);
  // Three values against the two time slots of m, so the list is longer than the series it is
  // written to. The negative signs keep them apart from the fill.
  const TDoubleArray a = {-1, -2, -3};
  int32_t r = 0;
  Run.Call([&] { r = m.Copy1DArrayToPixel(a, 2, 1, 1, 2); });
  Run.Output(r);
  Run.Output(m);
}

QEL_SWEEP("qel::TMat4D::CopyPixelToVector") {
  TMat4D m(nullptr);
  TVector v(nullptr);
  Mat4(m);
  int32_t r = 0;
  Run.Call([&] { r = m.CopyPixelToVector(&v, 1, 2, 1); });
  Run.Output(r);
  Run.Output(v);
}

QEL_SWEEP("qel::TMat4D::CopyVectorToPixel") {
  TMat4D m(nullptr);
  TVector v(nullptr);
  Mat4(m);
  v.Resize(2);
  v.SetVal(1, 0.125);
  v.SetVal(2, -8);
  int32_t r = 0;
  Run.Call([&] { r = m.CopyVectorToPixel(&v, 3, 1, 1, 1); });
  Run.Output(r);
  Run.Output(m);
}

// ---- copies between arrays and matrices -----------------------------------------------------------

QEL_SWEEP("qel::CopyArr3DLayerToMatrix") {
  const TDouble3DArray a = Box(3, 2, 2);
  TMatrix d(nullptr);
  // The upper bound 3 is one past the last first index of the array, which counts from 0 to 2, so
  // the output shows how the range is handled at its end.
  Run.Call([&] { CopyArr3DLayerToMatrix(a, &d, 1, 3, 0, 1, 0); });
  Run.Output(d);
}

QEL_SWEEP("qel::CopyMatrixToArray") {
  TMatrix m(nullptr);
  Doubles(m, 3, 2);
  TDouble2DArray a;
  // The matrix has three columns and two rows, so the bound 4 reaches beyond it and the size of
  // the array shows how the call deals with that.
  Run.Call([&] { CopyMatrixToArray(&m, a, 2, 4, 1, 2); });
  Run.Output(a);
}

QEL_SWEEP("qel::CopyArr3DLayerToArr2D") {
  const TDouble3DArray a = Box(3, 2, 2);
  TDouble2DArray d;
  // With the last index at 1 the x + 0.5 corners are not touched: each slice gives the same pair,
  // -1 and 6. The case above reads index 0, where the corners are.
  Run.Call([&] { CopyArr3DLayerToArr2D(a, d, 0, 2, 0, 1, 1); });
  Run.Output(d);
}

// ---- protected members: a subclass may call them, so they open the entry ---------------------

namespace {

// The using declarations only make protected names public and take over the constructors. No
// member is added or overridden, so the calls below run the code of the base class.
struct TOpenIntMatrix : TIntMatrix {
  using TIntMatrix::TIntMatrix;
  using TIntMatrix::PercDone;
  using TIntMatrix::ProcessXmlTag;
  using TIntMatrix::SortExchange;
};
struct TOpenMat3D : TMat3D {
  using TMat3D::TMat3D;
  using TMat3D::ProcessXmlTag;
};
struct TOpenMat4D : TMat4D {
  using TMat4D::TMat4D;
  using TMat4D::AssignTo;
  using TMat4D::PercDone;
  using TMat4D::ProcessXmlTag;
  using TMat4D::ReadElement;
};

}  // namespace

QEL_SWEEP("qel::TIntMatrix::PercDone") {
  TOpenIntMatrix m(nullptr);
  // -1 is no percentage, so a handler that was never called can be told from one that received 0.
  int32_t seen = -1;
  // The handler runs while Run.Call is still active. Its own work goes through Run.Application,
  // which separates it from the work of the entry; seen is captured by reference and must outlive
  // the call.
  m.OnPercentDone = [&](TObject*, int32_t p) { Run.Application([&] { seen = p; }); };
  Run.Call([&] { m.PercDone(40); });
  Run.Output(seen);
}

QEL_SWEEP("qel::TIntMatrix::SortExchange") {
  TOpenIntMatrix m(nullptr);
  std::vector<int32_t> seen;
  // Of the arguments passed to the handler only the first two indices are kept. If it is never
  // called, seen stays empty.
  m.OnSortExchange = [&](TObject*, uint8_t, int32_t a, int32_t b, int32_t, int32_t) {
    Run.Application([&] { seen.assign({a, b}); });
  };
  Run.Call([&] { m.SortExchange(1, 2, 3, 1, 4); });
  Run.Output(seen);
}

QEL_SWEEP("qel::TIntMatrix::ProcessXmlTag") {
  TOpenIntMatrix m(nullptr);
  Ints(m, 2, 2);
  int32_t r = 0;
  // The attributes name column 2, row 1, where the fill has put 14, so the 9 is clearly visible if
  // the tag is taken. The quotes are part of the attribute text.
  Run.Call([&] { r = m.ProcessXmlTag(xmlMatCell, "ix=\"2\" iy=\"1\"", "9"); });
  Run.Output(r);
  Run.Output(m);
}

QEL_SWEEP("qel::TMat3D::ProcessXmlTag") {
  TOpenMat3D m(nullptr);
  Mat3(m);
  int32_t r = 0;
  // The target cell (2,1,2) held 212.5 before. The text has a fraction, which the integer case
  // does not cover.
  Run.Call([&] { r = m.ProcessXmlTag(xmlMatCell, "ix=\"2\" iy=\"1\" iz=\"2\"", "9.5"); });
  Run.Output(r);
  Run.Output(m);
}

QEL_SWEEP("qel::TMat4D::ProcessXmlTag") {
  TOpenMat4D m(nullptr);
  Mat4(m);
  int32_t r = 0;
  // Layer and time slot are called il and it here, where the tag of TMat3D uses iz. The cell
  // addressed, (2,1,2,1), held 2120.5.
  Run.Call([&] { r = m.ProcessXmlTag(xmlMatCell, "ix=\"2\" iy=\"1\" il=\"2\" it=\"1\"", "9.5"); });
  Run.Output(r);
  Run.Output(m);
}

QEL_SWEEP("qel::TMat4D::AssignTo") {
  TOpenMat4D m(nullptr);
  TMat4D b(nullptr);
  Mat4(m);
  // The opposite direction of Assign: the source is the object called and the target is the
  // argument.
  Run.Call([&] { m.AssignTo(&b); });
  Run.Output(b);
}

QEL_SWEEP("qel::TMat4D::PercDone") {
  TOpenMat4D m(nullptr);
  int32_t seen = -1;
  m.OnPercentDone = [&](TObject*, int32_t p) { Run.Application([&] { seen = p; }); };
  Run.Call([&] { m.PercDone(60); });
  Run.Output(seen);
}

QEL_SWEEP("qel::TMat4D::ReadElement") {
  TOpenMat4D m(nullptr);
  double seen = 0;
  // The handler keeps only the value and ignores the coordinates, so this case does not show in
  // which order they arrive.
  m.OnReadElement = [&](TObject*, int32_t, int32_t, int32_t, int32_t, double v) { Run.Application([&] { seen = v; }); };
  // The matrix passes itself as the sender. It has never been sized or filled, so the 4.5 can only
  // come from the argument.
  Run.Call([&] { m.ReadElement(&m, 1, 2, 1, 1, 4.5); });
  Run.Output(seen);
}
