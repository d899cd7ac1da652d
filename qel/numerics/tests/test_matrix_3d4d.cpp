// TMat3D and TMat4D: storage, fills, statistics, restructuring and copies.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "qel/numerics/Qel_matrix.h"
#include "qel/numerics/Qel_vector.h"
#include "qel/numerics/tests/MatrixTestUtil.h"
#include "qel/numerics/tests/MemoryLimit.h"
#include "qel/platform/System.h"
#include "qel/platform/tests/Guards.h"

using namespace qel;
using namespace qel::test;

namespace {

// Counts the change events of one matrix. The handler holds the address of this object, so the
// counter must stay where it was built for as long as the matrix can fire; a copy would not
// receive the counts.
template <class M>
struct Changes {
  int n = 0;
  explicit Changes(M& m) {
    m.OnChange = [this](TObject*) { ++n; };
  }
};

// Element (x, y, z) = x + 10 y + 100 z + 0.5.
std::unique_ptr<TMat3D> Numbered3D(int nx, int ny, int nz) {
  auto m = std::make_unique<TMat3D>(nullptr);
  m->Resize(nx, ny, nz);
  for (int x = 1; x <= nx; ++x)
    for (int y = 1; y <= ny; ++y)
      for (int z = 1; z <= nz; ++z) m->SetVal(x, y, z, x + 10 * y + 100 * z + 0.5);
  return m;
}

// Element (x, y, z, t) = x + 10 y + 100 z + 1000 t.
std::unique_ptr<TMat4D> Numbered4D(int nx, int ny, int nz, int nt) {
  auto m = std::make_unique<TMat4D>(nullptr);
  m->Resize(nx, ny, nz, nt);
  for (int t = 1; t <= nt; ++t)
    for (int z = 1; z <= nz; ++z)
      for (int y = 1; y <= ny; ++y)
        for (int x = 1; x <= nx; ++x) m->SetVal(x, y, z, t, x + 10 * y + 100 * z + 1000 * t);
  return m;
}

// Repeats the formula of Numbered4D, so an expectation can name the source cell instead of a
// number. With coordinates up to 9 the digits show the cell: V4(3, 2, 1, 2) is 2123, read
// backwards as column 3, row 2, layer 1, slot 2.
double V4(int x, int y, int z, int t) { return x + 10 * y + 100 * z + 1000 * t; }

std::string LayerMessage() { return "Component \"\": specified layer beyond data range"; }

}  // namespace

// ---- TMat3D ----

TEST(Mat3D, SizeAndEvents) {
  TMat3D m(nullptr);
  EXPECT_EQ(m.NrOfColumns() * m.NrOfRows() * m.NrOfLayers(), 1);
  Changes ev(m);
  // One extent of 0 reduces the whole matrix to 1 x 1 x 1, not just the axis concerned, which is
  // why the rows are checked although 5 were asked for.
  EXPECT_TRUE(m.Resize(0, 5, 5));
  EXPECT_EQ(m.NrOfRows(), 1);
  m.Resize(2, 3, 2);
  m.SetVal(2, 3, 2, 7.5);  // writing an element fires nothing
  m.SetVal(3, 1, 1, 1.0);  // outside: ignored
  // A single event covers both resizes and both writes so far: the matrix was already 1 x 1 x 1
  // before the first Resize, so only the second changed its size.
  EXPECT_EQ(ev.n, 1);
  m.Resize(3, 3, 2);  // the overlap stays
  EXPECT_EQ(m.GetVal(2, 3, 2), 7.5);
  EXPECT_EQ(m.GetVal(3, 3, 2), 0.0);
  m.SetNrOfColumns(0);
  EXPECT_EQ(m.NrOfColumns(), 1);
  EXPECT_EQ(ev.n, 3);
  // Fill leaves the count alone here, whereas FillDiag and FillRandomUniform below add one each.
  // TMat4D differs: its Fill does fire.
  m.Fill(2.5);
  m.Fill(0);
  EXPECT_EQ(ev.n, 3);
  m.SetVal(1, 2, 2, 4);
  // SetNrOfColumns(0) above left one column, so 1 x 3 x 2 is the present size.
  EXPECT_TRUE(m.ResizeAndClear(1, 3, 2));  // same size: cleared, no event
  EXPECT_EQ(m.GetVal(1, 2, 2), 0.0);
  EXPECT_EQ(ev.n, 3);
  m.FillDiag(9);
  EXPECT_EQ(m.GetVal(1, 1, 1), 9.0);
  EXPECT_EQ(ev.n, 4);
  // The fill has to start from seed 99, because the loop below sets the same seed and replays the
  // draws one by one. An additional draw inside the fill would shift the later elements.
  TRestore keep(RandSeed, 99u);
  m.FillRandomUniform(1, 3);
  EXPECT_EQ(ev.n, 5);
  // Elements by column, then row, then layer from the run-time generator.
  RandSeed = 99;
  for (int y = 1; y <= 3; ++y)
    for (int z = 1; z <= 2; ++z) EXPECT_EQ(m.GetVal(1, y, z), 1 + Random() * 2);
}

TEST(Mat3D, LayerCopies) {
  auto m = Numbered3D(3, 2, 2);
  TMatrix d(nullptr);
  try {
    // Zeros for the column and row bounds select the full range, but the layer has no such meaning
    // for 0: it must name an existing layer, and 0 raises the error.
    m->CopyLayerToMatrix(&d, 0, 0, 0, 0, 0);
    FAIL();
  } catch (const EQELMatrixError& e) {
    EXPECT_EQ(e.Message(), LayerMessage());
  }
  m->CopyLayerToMatrix(&d, 0, 0, 0, 0, 2);
  EXPECT_EQ(ToRows(d), (Rows{{211.5, 212.5, 213.5}, {221.5, 222.5, 223.5}}));
  // Bounds given in reverse are put in order: columns 3 to 2 are read as 2 to 3. Row 2 of layer 1
  // then gives 2 + 20 + 100 + 0.5 = 122.5 and 123.5.
  m->CopyLayerToMatrix(&d, 3, 2, 2, 2, 1);
  EXPECT_EQ(ToRows(d), (Rows{{122.5, 123.5}}));
  // A target column 0 drops the first source column.
  auto src = FromRows({{1, 2, 3}, {4, 5, 6}});
  // Source columns 1 to 3 go to target columns 0 to 2. Column 0 does not exist, so source column 2
  // lands in column 1, and target column 3 keeps its old 113.5.
  m->CopyMatrixToLayer(src.get(), 1, 3, 1, 2, 1, 0, 1);
  EXPECT_EQ(m->GetVal(1, 1, 1), 2.0);
  EXPECT_EQ(m->GetVal(2, 2, 1), 6.0);
  EXPECT_EQ(m->GetVal(3, 1, 1), 113.5);
  EXPECT_THROW(m->CopyMatrixToLayer(src.get(), 1, 1, 1, 1, 3, 1, 1), EQELMatrixError);
  m->CopyLayerToMatrix(nullptr, 0, 0, 0, 0, 1);  // nothing
  // TMatrix.CopyFrom reads one layer (clamped to the layers).
  TMatrix t(nullptr);
  t.Resize(2, 2);
  // The bounds come as two corners here, (column 2, row 1) and (column 3, row 2), not as a column
  // range followed by a row range as in CopyLayerToMatrix. Layer 7 is read as layer 2.
  t.CopyFrom(m.get(), 2, 1, 3, 2, 7, 1, 1);
  EXPECT_EQ(ToRows(t), (Rows{{212.5, 213.5}, {222.5, 223.5}}));
  TMat3D c(nullptr);
  c.Clone(m.get());
  EXPECT_EQ(c.CRCofData(), m->CRCofData());
}

TEST(Mat3D, Statistics) {
  TRestore<std::atomic<double>> keepStat(ProcStat);
  TRestore<FeedBackProcType> keepFeedback(MathFeedBackProc, nullptr);
  TMat3D m(nullptr);
  m.Resize(2, 1, 1);
  m.SetVal(1, 1, 1, 1);
  m.SetVal(2, 1, 1, 3);
  double mean, var, lo, hi;
  // With two elements the squared deviations are divided by their count: (1 + 1) / 2 = 1. Dividing
  // by one less would give 2, which is the rule used for the four elements further down.
  m.MeanVar(0, 0, 0, 0, 0, 0, mean, var);
  EXPECT_EQ(mean, 2.0);
  EXPECT_EQ(var, 1.0);  // fewer than three elements
  m.Resize(10, 25, 2);
  m.Fill(1e300);
  ProcStat = 0;
  m.MinMax(0, 0, 0, 0, 0, 0, lo, hi);
  EXPECT_EQ(lo, 1e300);  // the true extremes, not the 1.7e38 start values
  EXPECT_EQ(hi, 1e300);
  EXPECT_EQ(ProcStat.load(), 83.0);  // 250 pairs, step 3
  // Comparisons with NaN are false, so no element replaces the start values. The result then has
  // its minimum above its maximum, which real data cannot produce.
  m.Fill(std::numeric_limits<double>::quiet_NaN());
  m.MinMax(0, 0, 0, 0, 0, 0, lo, hi);
  EXPECT_EQ(lo, 1.7e38);
  EXPECT_EQ(hi, -1.7e38);

  auto n = Numbered3D(3, 2, 2);
  // The box is columns 2 to 3, both rows and layer 2. Its mean is 872 / 4 = 218, the deviations
  // are 5.5 and 4.5 on either side, and their squares are divided by 4 - 1.
  n->MeanVar(2, 3, 0, 0, 2, 2, mean, var);
  EXPECT_EQ(mean, 218.0);  // 212.5 213.5 222.5 223.5 as 0.5 + ...
  EXPECT_DOUBLE_EQ(var, (2 * 5.5 * 5.5 + 2 * 4.5 * 4.5) / 3);
  EXPECT_EQ(n->Percentile(100, 0, 0, 0, 0, 0, 0), 223.5);
  EXPECT_EQ(n->Percentile(0, 0, 0, 0, 0, 0, 0), 111.5);
  // The rank counts from 0. In ascending order the six elements of layer 1 take ranks 0 to 5, so
  // rank 6 is the smallest element of layer 2, 211.5.
  EXPECT_EQ(n->Percentile(50, 0, 0, 0, 0, 0, 0), 211.5);  // rank 6 of 12
  EXPECT_EQ(n->Percentile(50, 0, 0, 0, 0, 0, 0, 0), 211.5);
  int32_t c, r, l;
  n->Find(0, 0, 0, 0, 0, 0, 117.5, c, r, l);
  EXPECT_EQ(c, 1);  // 113.5 and 121.5 are 4 away; the earlier column wins
  EXPECT_EQ(r, 2);
  EXPECT_EQ(l, 1);
  // zlib, a register per byte position of the doubles by column, row, layer.
  EXPECT_EQ(Numbered3D(2, 2, 2)->CRCofData(), "6522DF696522DF696522DF696522DF696522DF69675C549EA00D3A6F3234E1B0");
}

// ---- TMat4D ----

TEST(Mat4D, SizeAssignAndEvents) {
  TMat4D m(nullptr);
  EXPECT_EQ(m.NrOfColumns() * m.NrOfRows() * m.NrOfLayers() * m.NrOfTimeSlots(), 1);
  EXPECT_EQ(m.GetVal(1, 1, 1, 1), 0.0);
  m.SetNrOfTimeSlots(0);
  EXPECT_EQ(m.NrOfTimeSlots(), 1);
  Changes ev(m);
  // As in TMat3D, one extent of 0 resets all four axes to 1, so the two columns asked for are not
  // created.
  EXPECT_TRUE(m.Resize(2, 2, 2, 0));
  EXPECT_EQ(m.NrOfColumns(), 1);
  m.Resize(2, 3, 2, 2);
  m.SetVal(2, 3, 2, 2, 5);
  EXPECT_EQ(ev.n, 1);
  // The size is unchanged, but the clearing goes through Fill, which fires in this class. The same
  // call on a TMat3D fires nothing.
  EXPECT_TRUE(m.ResizeAndClear(2, 3, 2, 2));
  EXPECT_EQ(m.GetVal(2, 3, 2, 2), 0.0);
  EXPECT_EQ(ev.n, 2);  // from Fill
  // Without a time slot argument the layer is filled in both slots; the element checked lies in
  // slot 2.
  m.FillLayer(2, 3.0);
  EXPECT_EQ(m.GetVal(1, 1, 2, 2), 3.0);
  EXPECT_EQ(ev.n, 2);
  // 2 x 3 x 2 x 2 = 24 doubles of 8 bytes, expressed in units of 1048576 bytes.
  EXPECT_EQ(m.MemoryConsumed(), 24 * 8 / 1048576.0);

  auto src = Numbered4D(2, 2, 2, 2);
  TMat4D a(nullptr);
  int percents = 0;
  // The counter is captured by reference, so calls through the source's handler and through its
  // copy in the other matrix add up. The 8 expected below is two passes over the 2 x 2 pairs.
  src->OnPercentDone = [&](TObject*, int32_t) { ++percents; };
  a.Assign(src.get());
  EXPECT_EQ(a.CRCofData(), src->CRCofData());
  EXPECT_EQ(percents, 8);  // the copied handler: one call per (column, row) pair
  a.Assign(&a);
  TMatrix notSame(nullptr);
  // A TMatrix is not an acceptable source for a four-dimensional matrix, and the refusal is a
  // conversion error rather than the matrix's own error type.
  EXPECT_THROW(a.Assign(&notSame), EConvertError);
}

// A lack of storage anywhere in Assign (here the DataID's copy, after the
// elements' storage could be had) raises the matrix's error and leaves it as
// it was.  Under an address-space limit, in a fresh process of this program
// with one malloc arena: in a child of this process the arena of a thread
// that an earlier test started grows within the address space it reserved,
// and served the copy under any limit.
TEST(Mat4D, AssignWithoutStorageLeavesTheMatrix) {
  if (AddressSanitizer || ThreadSanitizer) GTEST_SKIP() << "the sanitizers reserve address space of their own";
  const int status = InFreshProcess([] {
    auto src = Numbered4D(2, 2, 2, 2);
    // The text is 24 MiB while the limit set below leaves 8 MiB to grow, so its copy cannot
    // succeed. The elements need only 16 x 8 = 128 bytes. Both matrices must be built before the
    // limit is in force.
    src->SetDataID(std::string(size_t{24} << 20, 'd'));
    TMat4D m(nullptr);
    m.Resize(3, 1, 1, 1);
    m.SetVal(3, 1, 1, 1, 7.5);
    m.SetDataID("kept");
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) != 0) return 10;
    // Only the soft limit is lowered, starting from the address space already in use. The return
    // values of this function become exit codes, and 10 means that the limit could not be read or
    // set.
    limit.rlim_cur = static_cast<rlim_t>(AddressSpace() + (int64_t{8} << 20));
    if (setrlimit(RLIMIT_AS, &limit) != 0) return 10;
    int code = 0;
    try {
      m.Assign(src.get());
      code = 1;  // no failure at all
    } catch (const EQELMatrixError& e) {
      code = e.Message() == "Component \"\": not enough memory on heap" ? 0 : 2;
    } catch (const std::bad_alloc&) {
      code = 3;
    }
    // The state is compared only after the expected error, so an earlier failure code is not
    // overwritten. Size, element and DataID are all checked, because a partial assignment could
    // have replaced any one of them.
    if (code == 0 && (m.NrOfColumns() != 3 || m.NrOfRows() * m.NrOfLayers() * m.NrOfTimeSlots() != 1 ||
                      m.GetVal(3, 1, 1, 1) != 7.5 || m.DataID() != "kept"))
      code = 4;
    return code;
  });
  // An exit code has meaning only if the process ended by itself; after a signal WEXITSTATUS would
  // tell nothing, so this must stop the test first.
  ASSERT_TRUE(WIFEXITED(status)) << Describe(status);
  // Indexed by the exit code, so the order must match the codes 0 to 4 returned above. Larger
  // values, such as 10, are reported as a missing limit.
  const char* what[] = {"", "Assign did not fail", "another message", "std::bad_alloc left Assign",
                        "the matrix changed"};
  EXPECT_EQ(WEXITSTATUS(status), 0) << (WEXITSTATUS(status) < 5 ? what[WEXITSTATUS(status)] : "no limit");
}

TEST(Mat4D, FillsAndAccumulation) {
  TMat4D m(nullptr);
  m.Resize(3, 2, 2, 2);
  // The outer index is the column and the inner one the row, so the 6 belongs to column 3, row 2.
  TDouble2DArray layer{{1, 2}, {3, 4}, {5, 6}};
  EXPECT_EQ(m.AccumulateLayer(1, 1, TDouble2DArray{{1, 2}}), -1);
  EXPECT_EQ(m.AccumulateLayer(0, 1, layer), -2);
  // Layer 0 and slot 3 are both invalid, and the code for the slot is returned: the later check
  // decides.
  EXPECT_EQ(m.AccumulateLayer(0, 3, layer), -3);
  EXPECT_EQ(m.AccumulateLayer(2, 1, TDouble2DArray{{1, 2}, {3}, {5, 6}}), -1);  // ragged
  EXPECT_EQ(m.AccumulateLayer(2, 1, layer), 0);
  EXPECT_EQ(m.AccumulateLayer(2, 1, layer), 0);
  // 6 was added twice. The ragged array above holds the same 6 for this cell, so a call that added
  // values before finding the short column would have left 18.
  EXPECT_EQ(m.GetVal(3, 2, 2, 1), 12.0);
  EXPECT_EQ(m.GetVal(3, 2, 2, 2), 0.0);
  EXPECT_EQ(m.FillLayer(3, 1, 0, 1, 1), -1);
  EXPECT_EQ(m.FillLayer(3, 3, 0, 1, 1), -2);
  // The arguments are layer, time slot and kind of fill. Each line adds one more invalid argument,
  // and the code of the last one is returned.
  EXPECT_EQ(m.FillLayer(3, 3, 4, 1, 1), -3);
  // Kind 0 writes the first number as a constant. Kind 1, used below, draws uniformly between the
  // two numbers, here 10 + Random() * 10, by column and then row.
  EXPECT_EQ(m.FillLayer(1, 2, 0, 7.5, 0), 0);
  EXPECT_EQ(m.GetVal(2, 2, 1, 2), 7.5);
  TRestore keep(RandSeed, 5u);
  EXPECT_EQ(m.FillLayer(1, 1, 1, 10, 20), 0);
  RandSeed = 5;
  for (int x = 1; x <= 3; ++x)
    for (int y = 1; y <= 2; ++y) EXPECT_EQ(m.GetVal(x, y, 1, 1), 10 + Random() * 10);
  m.FillDiag(-1);
  EXPECT_EQ(m.GetVal(2, 2, 2, 2), -1.0);
  RandSeed = 8;
  m.FillRandomUniform(0, 1);
  RandSeed = 8;
  // Time slot innermost.
  EXPECT_EQ(m.GetVal(1, 1, 1, 1), Random());
  EXPECT_EQ(m.GetVal(1, 1, 1, 2), Random());
  EXPECT_EQ(m.GetVal(1, 1, 2, 1), Random());
}

TEST(Mat4D, BoxStatistics) {
  auto m = Numbered4D(3, 2, 2, 2);
  double lo, hi, mean, var;
  m->MinMax(2, 3, 0, 0, 2, 2, 1, 1, lo, hi);
  EXPECT_EQ(lo, V4(2, 1, 2, 1));
  EXPECT_EQ(hi, V4(3, 2, 2, 1));
  m->MeanVar(0, 0, 0, 0, 0, 0, 0, 0, mean, var);
  // The mean is the sum of the means per axis: 2 for the columns, 10 x 1.5 for the rows, 100 x 1.5
  // for the layers and 1000 x 1.5 for the slots, 1667 in all.
  EXPECT_EQ(mean, 2 + 15 + 150 + 1500);
  EXPECT_EQ(m->Sum(1, 1, 1, 1, 0, 0, 0, 0), V4(1, 1, 1, 1) + V4(1, 1, 2, 1) + V4(1, 1, 1, 2) + V4(1, 1, 2, 2));
  EXPECT_EQ(m->SquaredSum(1, 1, 1, 1, 1, 1, 2, 2), V4(1, 1, 1, 2) * V4(1, 1, 1, 2));
  // Slot 1 holds 1111 to 1123 in layer 1 and 1211 to 1223 in layer 2, six elements each. Slot 2
  // starts at 2111, above the upper limit.
  EXPECT_EQ(m->CountValues(0, 0, 0, 0, 0, 0, 0, 0, 1100, 1300), 12);
  int32_t c, r, l, t;
  // The nearest element is 1211 at a distance of 5.5; layer 1 of the same slot ends at 1123, far
  // below.
  m->Find(0, 0, 0, 0, 0, 0, 0, 0, 1205.5, c, r, l, t);
  EXPECT_EQ(std::vector<int32_t>({c, r, l, t}), (std::vector<int32_t>{1, 1, 2, 1}));
  // Extremes beyond +-1.7e38 are reported as they are.
  TMat4D big(nullptr);
  big.Fill(1e300);
  big.MinMax(0, 0, 0, 0, 0, 0, 0, 0, lo, hi);
  EXPECT_EQ(lo, 1e300);
  // zlib: layers 2 and 4 of a 2 x 1 x 4 x 2 matrix, element x + 10 z + 100 t.
  TMat4D s(nullptr);
  s.Resize(2, 1, 4, 2);
  for (int x = 1; x <= 2; ++x)
    for (int z = 1; z <= 4; ++z)
      for (int tt = 1; tt <= 2; ++tt) s.SetVal(x, 1, z, tt, x + 10 * z + 100 * tt);
  const std::string crc = "6522DF696522DF696522DF696522DF696522DF69121946A5F02979B83234E1B0";
  EXPECT_EQ(s.CRCofData(5), crc);  // lowered to 2
  EXPECT_EQ(s.CRCofData(2), crc);
  EXPECT_NE(s.CRCofData(), crc);
}

TEST(Mat4D, Percentiles) {
  auto m = Numbered4D(3, 2, 2, 2);
  EXPECT_EQ(m->Percentile(100, 0, 0, 0, 0, 0, 0, 0, 0), V4(3, 2, 2, 2));
  EXPECT_EQ(m->Percentile(0, 0, 0, 0, 0, 0, 0, 0, 0), V4(1, 1, 1, 1));
  TRestore keep(RandSeed);
  // Three fifths fives and two fifths ones: the 10th percentile is 1 for
  // every state of the generator, although the draws mostly name 5.
  TMat4D f(nullptr);
  f.Resize(10, 10, 1, 1);
  f.Fill(5);
  for (int x = 1; x <= 4; ++x)
    for (int y = 1; y <= 10; ++y) f.SetVal(x, y, 1, 1, 1);
  TMat4D z(nullptr);
  z.Resize(10, 10, 1, 1);
  // Four cells of 100 are not 0, so the 10th percentile falls among the zeros, while the 100th has
  // to find the single 4 for each of the seeds.
  for (int x = 1; x <= 4; ++x) z.SetVal(x, 1, 1, 1, x);  // mostly 0
  for (uint32_t seed = 1; seed <= 20; ++seed) {
    RandSeed = seed;
    EXPECT_EQ(f.Percentile(10, 0, 0, 0, 0, 0, 0, 0, 0), 1.0);
    EXPECT_EQ(f.Percentile(90, 0, 0, 0, 0, 0, 0, 0, 0), 5.0);
    EXPECT_EQ(z.Percentile(10, 0, 0, 0, 0, 0, 0, 0, 0), 0.0);
    EXPECT_EQ(z.Percentile(100, 0, 0, 0, 0, 0, 0, 0, 0), 4.0);
  }
}

TEST(Mat4D, CutResampleTranspose) {
  auto m = Numbered4D(5, 4, 1, 1);
  TMat4D cut(nullptr);
  cut.Assign(m.get());
  // A pair of zeros leaves an axis whole. Columns 2 to 3 and row 4 remain and are renumbered from
  // 1, so the new cell (2, 1) is the old (3, 4).
  cut.Cut(2, 3, 4, 4, 0, 0, 0, 0);
  ASSERT_EQ(cut.NrOfColumns(), 2);
  ASSERT_EQ(cut.NrOfRows(), 1);
  EXPECT_EQ(cut.GetVal(2, 1, 1, 1), V4(3, 4, 1, 1));

  TMat4D r(nullptr);
  r.Assign(m.get());
  int percents = 0;
  r.OnPercentDone = [&](TObject*, int32_t) { ++percents; };
  // The arguments are a factor and an offset per axis, then whether to average. Five columns by 2
  // give three, the last block being incomplete.
  r.Resample(2, 0, 2, 0, 1, 0, 1, 0, true);
  ASSERT_EQ(r.NrOfColumns(), 3);
  ASSERT_EQ(r.NrOfRows(), 2);
  // Cells beyond the edge count as 0 and the divisor stays at the full block size: (1115 + 1125) /
  // 4 = 560, not the 1120 of the two existing cells.
  EXPECT_EQ(r.GetVal(3, 1, 1, 1), (V4(5, 1, 1, 1) + V4(5, 2, 1, 1)) / 4);  // column 6 lies beyond
  EXPECT_EQ(r.GetVal(1, 2, 1, 1), (V4(1, 3, 1, 1) + V4(2, 3, 1, 1) + V4(1, 4, 1, 1) + V4(2, 4, 1, 1)) / 4);
  EXPECT_EQ(percents, 1);
  r.Assign(m.get());
  r.Resample(2, 0, 2, 0, 1, 0, 1, 0, false);
  // Without averaging the first cell of a block is taken: new column 3 starts at 1 + 2 x 2 = 5 and
  // new row 2 at 1 + 1 x 2 = 3.
  EXPECT_EQ(r.GetVal(3, 2, 1, 1), V4(5, 3, 1, 1));
  r.Assign(m.get());
  // Starting at column 2 with a factor of 2 picks columns 2 and 4, hence two columns.
  r.Resample(2, 3, 1, 0, 1, 0, 1, 0, false);  // offset 3 counts as 1
  ASSERT_EQ(r.NrOfColumns(), 2);
  EXPECT_EQ(r.GetVal(1, 1, 1, 1), V4(2, 1, 1, 1));
  r.Resample(0, 0, 1, 0, 1, 0, 1, 0, false);  // nothing
  EXPECT_EQ(r.NrOfColumns(), 2);

  // The flag is cleared first, so that the first transposition can run to its end, and the guard
  // also covers the true set further down.
  TRestore<std::atomic<bool>> keepAbort(AbortMathProc, false);
  auto t = Numbered4D(3, 2, 2, 2);
  EXPECT_TRUE(t->Transpose());
  ASSERT_EQ(t->NrOfColumns(), 2);
  ASSERT_EQ(t->NrOfRows(), 3);
  EXPECT_EQ(t->GetVal(2, 3, 1, 2), V4(3, 2, 1, 2));
  // A stopped transposition changes nothing and says so.
  AbortMathProc = true;
  const std::string before = t->CRCofData();
  EXPECT_FALSE(t->Transpose());
  EXPECT_EQ(t->NrOfColumns(), 2);
  EXPECT_EQ(t->CRCofData(), before);
}

TEST(Mat4D, MirrorsAndAddresses) {
  for (int dim = 0; dim < 4; ++dim) {
    auto m = Numbered4D(3, 2, 4, 3);
    switch (dim) {
      case 0: m->MirrorColumns(); break;
      case 1: m->MirrorRows(); break;
      case 2: m->MirrorLayers(); break;
      default: m->MirrorTimeSlots(); break;
    }
    const int n[4] = {3, 2, 4, 3};
    for (int x = 1; x <= 3; ++x)
      for (int y = 1; y <= 2; ++y)
        for (int z = 1; z <= 4; ++z)
          for (int t = 1; t <= 3; ++t) {
            int i[4] = {x, y, z, t};
            // A mirrored cell i holds what was at n + 1 - i. With four layers, layer 1 shows the
            // old layer 4; with three columns, column 2 stays in place. The extents in n must
            // equal those given to Numbered4D.
            i[dim] = n[dim] + 1 - i[dim];
            EXPECT_EQ(m->GetVal(x, y, z, t), V4(i[0], i[1], i[2], i[3]));
          }
  }
  TMat4D a(nullptr);
  a.Resize(3, 2, 2, 1);
  EXPECT_EQ(a.Lin3DAddr(1, 1, 1), 0);
  // One column further moves the address by 2, so another axis of two cells runs faster than the
  // columns. Addresses start at 0: the last of the 12 cells has 11, and -1 stands for a cell
  // outside.
  EXPECT_EQ(a.Lin3DAddr(2, 1, 1), 2);
  EXPECT_EQ(a.Lin3DAddr(3, 2, 2), 11);
  EXPECT_EQ(a.Lin3DAddr(4, 1, 1), -1);
  int32_t x, y, z;
  EXPECT_TRUE(a.ConvertLinTo3DAddr(2, x, y, z));
  EXPECT_EQ(std::vector<int32_t>({x, y, z}), (std::vector<int32_t>{2, 1, 1}));
  EXPECT_TRUE(a.ConvertLinTo3DAddr(11, x, y, z));
  EXPECT_EQ(std::vector<int32_t>({x, y, z}), (std::vector<int32_t>{3, 2, 2}));
  EXPECT_FALSE(a.ConvertLinTo3DAddr(12, x, y, z));
  EXPECT_FALSE(a.ConvertLinTo3DAddr(-1, x, y, z));
}

TEST(Mat4D, CopiesOfParts) {
  auto m = Numbered4D(3, 2, 2, 2);
  TMatrix d(nullptr);
  try {
    m->CopyLayerToMatrix(&d, 0, 0, 0, 0, 3, 5);  // the layer is judged first
    FAIL();
  } catch (const EQELMatrixError& e) {
    EXPECT_EQ(e.Message(), LayerMessage());
  }
  try {
    m->CopyLayerToMatrix(&d, 0, 0, 0, 0, 1, 5);
    FAIL();
  } catch (const EQELMatrixError& e) {
    EXPECT_EQ(e.Message(), "Component \"\": specified time slot beyond data range");
  }
  // Only a pair of zeros means the full range. Here 2 and 0 are put in order and cut to columns 1
  // to 2, giving 1221 and 1222.
  m->CopyLayerToMatrix(&d, 2, 0, 2, 2, 2, 1);
  EXPECT_EQ(ToRows(d), (Rows{{V4(1, 2, 2, 1), V4(2, 2, 2, 1)}}));
  TDouble2DArray arr;
  EXPECT_EQ(m->CopyLayerToArray(arr, 0, 0, 0, 0, 3, 3), -2);
  EXPECT_EQ(m->CopyLayerToArray(arr, 3, 3, 0, 0, 1, 2), 0);
  EXPECT_EQ(arr, (TDouble2DArray{{V4(3, 1, 1, 2), V4(3, 2, 1, 2)}}));

  auto src = FromRows({{1, 2, 3}, {4, 5, 6}});
  TMat4D t(nullptr);
  t.Resize(3, 2, 1, 1);
  t.CopyMatrixToLayer(src.get(), 2, 3, 1, 2, 1, 1, 1, 1);
  EXPECT_EQ(t.GetVal(1, 2, 1, 1), 5.0);
  EXPECT_EQ(t.GetVal(3, 1, 1, 1), 0.0);
  EXPECT_EQ(t.CopyArrayToLayer(TDouble2DArray{{7, 8}, {9}}, 2, 1, 1, 1), 0);  // the short column stops early
  EXPECT_EQ(t.GetVal(2, 2, 1, 1), 8.0);
  EXPECT_EQ(t.GetVal(3, 1, 1, 1), 9.0);
  EXPECT_EQ(t.CopyArrayToLayer(TDouble2DArray{{1}}, 1, 1, 2, 2), -2);

  TDouble3DArray slot;
  EXPECT_EQ(m->CopyTimeSlotToArray(slot, 0, 0, 2, 2, 2, 2, 3), -1);
  EXPECT_EQ(m->CopyTimeSlotToArray(slot, 2, 3, 2, 2, 2, 2, 2), 0);
  EXPECT_EQ(slot, (TDouble3DArray{{{V4(2, 2, 2, 2)}}, {{V4(3, 2, 2, 2)}}}));
  TMat3D m3(nullptr);
  m->CopyTimeSlotToMat3D(&m3, 0, 0, 0, 0, 0, 0, 2);
  EXPECT_EQ(m3.GetVal(3, 2, 2), V4(3, 2, 2, 2));
  EXPECT_THROW(m->CopyTimeSlotToMat3D(&m3, 0, 0, 0, 0, 0, 0, 0), EQELMatrixError);
  TMat4D back(nullptr);
  back.Resize(3, 2, 2, 1);
  // The source is columns 2 to 3 and rows 1 to 2 of layer 1, placed from column 1, row 1, layer 2.
  // Target (2, 2, 2) therefore receives source (3, 2, 1), which is 2123.
  back.CopyMat3DToTimeSlot(&m3, 2, 3, 1, 2, 1, 1, 1, 1, 1, 2);
  EXPECT_EQ(back.GetVal(2, 2, 2, 1), V4(3, 2, 1, 2));
  EXPECT_EQ(back.GetVal(1, 1, 1, 1), 0.0);

  const TDouble3DArray a3{{{1, 2}, {3, 4}}, {{5, 6}, {7, 8}}};
  EXPECT_EQ(back.CopyArrayToTimeSlot(a3, 5, 5, 0, 0, 0, 0, 9, 0, 1, 1), -5);  // the later test wins
  // A row range of 0 to 2 is refused for an array with two rows; it is not cut to fit as the
  // matrix ranges are.
  EXPECT_EQ(back.CopyArrayToTimeSlot(a3, 0, 0, 0, 2, 0, 0, 1, 1, 1, 1), -2);
  EXPECT_EQ(back.CopyArrayToTimeSlot(a3, 0, 0, 0, 0, 0, 0, 1, 2, 1, 1), 0);
  EXPECT_EQ(back.GetVal(3, 2, 2, 1), 8.0);
  EXPECT_EQ(back.GetVal(2, 1, 2, 1), 2.0);
  EXPECT_EQ(back.CopyArrayToTimeSlot(TDouble3DArray{}, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1), -3);

  TDoubleArray pixel;
  EXPECT_EQ(m->CopyPixelTo1DArray(pixel, 4, 3, 0), -3);
  EXPECT_EQ(m->CopyPixelTo1DArray(pixel, 2, 1, 2), 0);
  EXPECT_EQ(pixel, (TDoubleArray{V4(2, 1, 1, 2), V4(2, 1, 2, 2)}));
  TMat4D p(nullptr);
  p.Resize(1, 1, 4, 1);
  // Writing starts at layer 3, so only 1 and 2 find room in the four layers; the surplus values
  // are dropped and the call still returns 0.
  EXPECT_EQ(p.Copy1DArrayToPixel({1, 2, 3, 4, 5}, 1, 1, 3, 1), 0);
  EXPECT_EQ(p.GetVal(1, 1, 2, 1), 0.0);
  EXPECT_EQ(p.GetVal(1, 1, 3, 1), 1.0);
  EXPECT_EQ(p.GetVal(1, 1, 4, 1), 2.0);
  EXPECT_EQ(p.Copy1DArrayToPixel({1}, 1, 1, 5, 2), -4);
  // Column 2 and layer 5 are both invalid, and the layer's code is returned, being the later one.
  EXPECT_EQ(p.Copy1DArrayToPixel({1}, 2, 1, 5, 1), -3);
  // The vector forms: the same codes, the vector taking the layers.
  TVector vec(nullptr);
  EXPECT_EQ(m->CopyPixelToVector(&vec, 2, 3, 2), -2);
  EXPECT_EQ(m->CopyPixelToVector(&vec, 2, 1, 2), 0);
  ASSERT_EQ(vec.NrOfElem(), 2);
  EXPECT_EQ(vec.GetVal(2), V4(2, 1, 2, 2));
  // A null vector is accepted as nothing to do and returns 0, not an error code; the same holds
  // for the null source below.
  EXPECT_EQ(m->CopyPixelToVector(nullptr, 2, 1, 2), 0);
  vec.Resize(5);
  for (int32_t i = 1; i <= 5; ++i) vec.SetVal(i, 10 + i);
  EXPECT_EQ(p.CopyVectorToPixel(&vec, 1, 1, 2, 1), 0);
  EXPECT_EQ(p.GetVal(1, 1, 1, 1), 0.0);
  EXPECT_EQ(p.GetVal(1, 1, 2, 1), 11.0);
  EXPECT_EQ(p.GetVal(1, 1, 4, 1), 13.0);
  EXPECT_EQ(p.CopyVectorToPixel(&vec, 1, 1, 1, 3), -4);
  EXPECT_EQ(p.CopyVectorToPixel(nullptr, 1, 1, 1, 1), 0);
  EXPECT_EQ(p.GetVal(1, 1, 2, 1), 11.0);

  // The whole-matrix copy through SetVal, also onto itself.
  auto w = Numbered4D(3, 2, 2, 2);
  // Columns 1 to 2 are copied to columns 2 to 3 of the same matrix. Column 2 is both source and
  // target, so its old value 1112 must be read before it is overwritten; a plain ascending copy
  // would leave 1111 in column 3 too.
  w->CopyFrom(w.get(), 1, 2, 1, 1, 1, 1, 1, 1, 2, 1, 1, 1);
  EXPECT_EQ(w->GetVal(2, 1, 1, 1), V4(1, 1, 1, 1));
  EXPECT_EQ(w->GetVal(3, 1, 1, 1), V4(2, 1, 1, 1));
  TMat4D cl(nullptr);
  cl.Clone(w.get());
  EXPECT_EQ(cl.CRCofData(), w->CRCofData());
}

TEST(Mat4D, ArrayCopies) {
  const TDouble3DArray a{{{1, 2}, {3, 4}}, {{5, 6}, {7}}};
  TMatrix d(nullptr);
  // These free functions count array cells from 0. The cells are a[0][1][1] = 4, then a[1][1][1],
  // missing because that row holds only the 7, then a[2], which does not exist.
  CopyArr3DLayerToMatrix(a, &d, 0, 2, 1, 1, 1);  // cells beyond the array read 0
  EXPECT_EQ(ToRows(d), (Rows{{4, 0, 0}}));
  TDouble2DArray b;
  CopyArr3DLayerToArr2D(a, b, 1, 1, 0, 1, 0);
  EXPECT_EQ(b, (TDouble2DArray{{5, 7}}));
  // A reversed range yields an empty result here; it is not put in order as in the matrix methods.
  // The former content of the array is dropped.
  CopyArr3DLayerToArr2D(a, b, 1, 0, 0, 1, 0);
  EXPECT_TRUE(b.empty());
  auto m = FromRows({{1, 2}, {3, 4}});
  // Matrix cells count from 1, so row 0 and column 3 lie outside and read 0. Only column 2, row 1
  // exists and supplies the 2.
  CopyMatrixToArray(m.get(), b, 2, 3, 0, 1);
  EXPECT_EQ(b, (TDouble2DArray{{0, 2}, {0, 0}}));
  CopyMatrixToArray(nullptr, b, 1, 1, 1, 1);
  EXPECT_TRUE(b.empty());
  // The bytes for this many doubles exceed a 64-bit size, and the failure must arrive as the
  // matrix error, not as a standard library exception.
  EXPECT_THROW(CopyMatrixToArray(m.get(), b, 1, INT32_MAX, 1, INT32_MAX), EQELMatrixError);
}
