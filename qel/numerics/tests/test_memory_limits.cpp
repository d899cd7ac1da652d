// Every routine of the numerical core that allocates, under address-space
// limits from what the process maps upward: each call gives the right
// result, its failure value or its unit's memory error, never
// std::bad_alloc (MemoryLimit.h runs each routine in a child of fork).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "qel/numerics/Qel_math1.h"
#include "qel/numerics/Qel_matrix.h"
#include "qel/numerics/Qel_openarrays.h"
#include "qel/numerics/Qel_vector.h"
#include "qel/numerics/tests/MatrixTestUtil.h"
#include "qel/numerics/tests/MemoryLimit.h"
#include "qel/platform/Streams.h"
#include "qel/platform/System.h"

using namespace qel;
using namespace qel::test;

namespace {

// Runs the numerical routines under address-space limits, each as a named case. In() builds one
// set of inputs and files in the parent process; each TFix copies what a call needs, takes its
// outputs, and folds both into one hash, so that a wrong result or a damaged operand shows. Case,
// Void, Saved and Kept wrap a routine by the way it reports failure, and Sweep hands the finished
// list to the limit runner after making sure that the inputs exist. Temporary file names carry the
// process id, so that test runs side by side do not share files.
std::string TempFile(const std::string& Name) {
  return (std::filesystem::temp_directory_path() / (Name + "_" + std::to_string(getpid()))).string();
}

// The inputs, made once: each block of data is larger than what malloc
// serves from its heap, so every copy of it is an allocation of its own.
struct TInputs {
  // These objects are shared by all cases and reached only through a const reference; a case that
  // changes data works on the copies in TFix.
  TMatrix A{nullptr}, S{nullptr}, Wide{nullptr}, Small{nullptr};
  TVector V{nullptr}, V2{nullptr};
  TIntVector IV{nullptr};
  TIntMatrix IM{nullptr}, Sparse{nullptr, TIntMatrix::TSparse{64}};
  TMat3D M3{nullptr};
  TMat4D M4{nullptr};
  // Open arrays hold the same data as a vector of columns and count from 0: A2[0][0] is element
  // (1, 1) of the matrix.
  TDouble2DArray A2, Sq2;
  TDoubleArray A1;
  TInt2DArray I2;
  // By index: 0 binary matrix, 1 matrix as text, 2 vector as text, 3 binary 3D matrix, 4 binary 4D
  // matrix, 5 XML, 6 integer matrix. The cases refer to these numbers, so a new file belongs at
  // the end.
  std::string Files[7];
  TInputs() {
    // A fixed seed gives the same inputs in every run. The fills below draw from this one
    // sequence, so moving or adding one changes all the data after it.
    TLcg g{5};
    A.Resize(60, 200);  // 60 columns of 200 rows
    // The raised diagonal helps to keep the columns linearly independent for the decompositions.
    for (int32_t c = 1; c <= 60; ++c)
      for (int32_t r = 1; r <= 200; ++r) A.SetVal(c, r, g.Next() + (c == r ? 4 : 0));
    S.Resize(60, 60);
    // Symmetric by construction: (1, 2) and (2, 1) are both A(1, 2) + A(2, 1). The 120 on the
    // diagonal weighs against the 59 other entries of a column, to make the matrix positive
    // definite as a Cholesky decomposition needs. A must be filled first.
    for (int32_t c = 1; c <= 60; ++c)
      for (int32_t r = 1; r <= 60; ++r) S.SetVal(c, r, A.GetVal(c, r) + A.GetVal(r, c) + (c == r ? 120 : 0));
    Wide.Resize(300, 40);
    for (int32_t c = 1; c <= 300; ++c)
      for (int32_t r = 1; r <= 40; ++r) Wide.SetVal(c, r, g.Next());
    V.Resize(12000);
    V2.Resize(12000);
    IV.Resize(12000);
    for (int32_t i = 1; i <= 12000; ++i) {
      V.SetVal(i, g.Next() + 2);
      // Half of the first vector is mixed in, so that the two are correlated; element i of that
      // vector must be set already.
      V2.SetVal(i, g.Next() + 0.5 * V.GetVal(i));
      IV.SetVal(i, static_cast<int32_t>(100 * g.Next()));
    }
    IM.Resize(80, 100);
    Sparse.Resize(300, 300);
    for (int32_t c = 1; c <= 80; ++c)
      for (int32_t r = 1; r <= 100; ++r) IM.SetVal(c, r, static_cast<int32_t>(50 * g.Next()));
    // Both factors share no divisor with 300, so the positions repeat after 300 steps: k = 1 and k
    // = 301 both go to column 38, row 92. The 2000 writes thus reach 300 distinct cells, which
    // exercises both new entries and writes to existing ones.
    for (int32_t k = 1; k <= 2000; ++k) Sparse.SetVal(1 + (k * 37) % 300, 1 + (k * 91) % 300, k);
    M3.Resize(40, 30, 12);
    for (int32_t x = 1; x <= 40; ++x)
      for (int32_t y = 1; y <= 30; ++y)
        for (int32_t z = 1; z <= 12; ++z) M3.SetVal(x, y, z, g.Next());
    M4.Resize(24, 20, 6, 5);
    for (int32_t x = 1; x <= 24; ++x)
      for (int32_t y = 1; y <= 20; ++y)
        for (int32_t z = 1; z <= 6; ++z)
          for (int32_t t = 1; t <= 5; ++t) M4.SetVal(x, y, z, t, g.Next());
    Small.Resize(24, 30);
    // The upper left block of A, raised diagonal included, so this must follow the filling of A.
    Small.CopyFrom(&A, 1, 1, 24, 30, 1, 1);
    A.CopyToArray(A2, 1, 60, 1, 200);
    S.CopyToArray(Sq2, 1, 60, 1, 60);
    A1.assign(V.Data(), V.Data() + 12000);
    IM.CopyToArray(I2, 1, 80, 1, 100);
    // The names are formed once and kept. A child of fork has another process id and would arrive
    // at other names if it called TempFile for them again.
    for (int i = 0; i < 7; ++i) Files[i] = TempFile("qel_limits_" + std::to_string(i));
    // The files are written here, with no limit set, so that the loading cases measure only the
    // reader. They need the filled matrices, hence their place at the end.
    Small.SaveBinary(Files[0]);
    Small.ExportAsASC(Files[1], 6, "a");
    V.ExportAsASC(Files[2], 6, "v");
    M3.SaveBinary(Files[3]);
    M4.SaveBinary(Files[4], 1, 5);
    Small.SaveAsXMLFile(Files[5], "a");
    IM.StoreOnFile(1, 1, 80, 100, Files[6]);
  }
  // Runs wherever the static object is destroyed. A forked child inherits that object, so it has
  // to leave without running static destructors, or the files vanish while the parent still needs
  // them.
  ~TInputs() {
    for (const std::string& f : Files) std::remove(f.c_str());
  }
};

const TInputs& In() {
  // Built on the first call and then kept for the life of the process, so the lambdas of the tests
  // can hold references to it.
  static const TInputs inputs;
  return inputs;
}

// Fresh copies of the inputs and empty outputs for one call.
struct TFix {
  // The first three are filled by the constructor; R and R2 start empty and receive results. The
  // other types follow the same split between copied operands and empty outputs.
  TMatrix A{nullptr}, S{nullptr}, Small{nullptr}, R{nullptr}, R2{nullptr};
  TVector V{nullptr}, R1{nullptr}, R1b{nullptr};
  TIntVector IV{nullptr}, IR{nullptr};
  TIntMatrix IM{nullptr}, IMR{nullptr}, Sparse{nullptr, TIntMatrix::TSparse{64}};
  TMat3D M3{nullptr}, M3R{nullptr};
  TMat4D M4{nullptr};
  TDouble2DArray A2, D2, Sq2;
  TDoubleArray A1, D1;
  TIntArray I1;
  TInt2DArray I2, J2;
  TBool2DArray B2;
  TDouble3DArray D3;
  // Text takes checksums and messages. Out names the file that the exporting cases write.
  std::string Text, Out = TempFile("qel_limits_out");
  // Scalar results and return codes go here. They start at zero because Hash reads all of them,
  // also those that a case never sets.
  double D[4] = {0, 0, 0, 0};
  int32_t N[4] = {0, 0, 0, 0};
  // The copying allocates too, about as much as a call does, which is why the fixture is made
  // apart from the call under test.
  TFix() {
    const TInputs& in = In();
    A.Assign(&in.A);
    S.Assign(&in.S);
    Small.Assign(&in.Small);
    V.Assign(&in.V);
    IV.Assign(&in.IV);
    IM.Clone(&in.IM);
    Sparse.Clone(&in.Sparse);
    M3.Clone(&in.M3);
    M4.Clone(&in.M4);
    A2 = in.A2;
    Sq2 = in.Sq2;
    A1 = in.A1;
    I2 = in.I2;
    // The 80 columns of 100 values laid end to end: 8000 integers in one array.
    for (const TIntArray& col : I2) I1.insert(I1.end(), col.begin(), col.end());
  }
  // Most cases write no file; removing one that does not exist merely returns an error, which is
  // ignored.
  ~TFix() { std::remove(Out.c_str()); }
  // Folds operands and outputs in a fixed order, each step starting from the hash so far, so that
  // equal values in different places do not cancel out. A new member has to be added here, or a
  // wrong value in it goes unnoticed.
  uint64_t Hash() const {
    // Qualified, because inside the struct the member of the same name hides the free function.
    uint64_t h = qel::test::Hash(A);
    for (const TMatrix* m : {&S, &Small, &R, &R2}) h = qel::test::Hash(*m, h);
    for (const TVector* v : {&V, &R1, &R1b}) h = qel::test::Hash(*v, h);
    // Integers, characters and flags go through double, which holds every 32-bit integer exactly.
    auto add = [&h](double x) { h = qel::test::Hash({&x, 1}, h); };
    for (const TIntVector* v : {&IV, &IR})
      for (int32_t i = 1; i <= v->NrOfElem(); ++i) add(v->GetVal(i));
    for (const TIntMatrix* m : {&IM, &IMR, &Sparse}) {
      // The size counts too, so a transposed shape differs: 80 columns by 100 rows gives 10000080,
      // 100 by 80 gives 8000100.
      add(m->NrOfColumns() + 1e5 * m->NrOfRows());
      // Sparse matrices are read entry by entry, in stored order.
      for (int32_t k = 1; k <= m->NrOfEntries(); ++k) {
        const TSpMatElemInt e = m->Entry(k);
        for (const int32_t v : {e.colidx, e.rowidx, e.value}) add(v);
      }
      // Without entries the matrix is read cell by cell. This serves the dense ones, and the cases
      // that convert between the two forms need no hash of their own.
      if (m->NrOfEntries() == 0)
        for (int32_t c = 1; c <= m->NrOfColumns(); ++c)
          for (int32_t r = 1; r <= m->NrOfRows(); ++r) add(m->GetVal(c, r));
    }
    for (const TMat3D* m : {&M3, &M3R})
      for (int32_t z = 1; z <= m->NrOfLayers(); ++z)
        for (int32_t y = 1; y <= m->NrOfRows(); ++y)
          for (int32_t c = 1; c <= m->NrOfColumns(); ++c) add(m->GetVal(c, y, z));
    // Distinguishes the layout after a transpose: 24 by 20 gives 20024, 20 by 24 gives 24020.
    add(M4.NrOfColumns() + 1000.0 * M4.NrOfRows());
    for (int32_t t = 1; t <= M4.NrOfTimeSlots(); ++t)
      for (int32_t z = 1; z <= M4.NrOfLayers(); ++z)
        for (int32_t y = 1; y <= M4.NrOfRows(); ++y)
          for (int32_t c = 1; c <= M4.NrOfColumns(); ++c) add(M4.GetVal(c, y, z, t));
    for (const auto* a : {&A2, &D2}) {
      // The number of columns is hashed as well, so empty columns still count.
      add(static_cast<double>(a->size()));
      for (const auto& col : *a) h = qel::test::Hash(col, h);
    }
    for (const auto* a : {&A1, &D1}) h = qel::test::Hash(*a, h);
    for (const int32_t v : I1) add(v);
    for (const auto* a : {&I2, &J2})
      for (const auto& col : *a)
        for (const int32_t v : col) add(v);
    for (const auto& col : B2)
      for (const bool v : col) add(v);
    for (const auto& layer : D3)
      for (const auto& col : layer) h = qel::test::Hash(col, h);
    for (const char c : Text) add(c);
    for (const double d : D) add(d);
    for (const int32_t n : N) add(n);
    return h;
  }
};

// The call returns false for its routine's own failure value and true for a result to be compared;
// exceptions pass through to the runner.
TLimitCase Case(std::string Name, std::function<bool(TFix&)> Call) {
  return FixtureCase<TFix>(std::move(Name), std::move(Call));
}
// For routines without a failure value that a limit may cause. A return code stored in N becomes
// part of the hash, so a code that differs under a limit counts as a wrong result, not as an
// accepted failure.
template <class F>
TLimitCase Void(std::string Name, F Call) {
  return Case(std::move(Name), [Call](TFix& f) {
    Call(f);
    return true;
  });
}

// A routine that saves into a memory stream it makes (Save(s)): false where
// the stream could not grow (the platform's write error).
template <class F>
TLimitCase Saved(std::string Name, F Save) {
  return Case(std::move(Name), [Save](TFix& f) {
    // Save sets this pointer through a reference. It starts null so that the delete below is
    // harmless if the error comes before the stream exists.
    TMemoryStream* s = nullptr;
    try {
      // Only the write error is turned into a failure value; other exceptions go on to the runner.
      Save(f, s);
    } catch (const EWriteError&) {
      delete s;
      return false;
    }
    // The length enters the hash; the bytes in the stream do not.
    f.N[0] = static_cast<int32_t>(s->Size());
    delete s;
    return true;
  });
}

// The inputs must exist before the first limit. Otherwise a child would build them under its
// limit, and their failed allocations would be blamed on the routine.
void Sweep(const std::vector<TLimitCase>& Cases) {
  In();  // the inputs and their files, made once in this process
  ExpectEveryLimitHandled(Cases);
}

}  // namespace

// The sweep's own promise: a block that the room cannot hold is refused.
// Here a thread of this process left a malloc arena with free room in the
// address space it reserved: in a child of fork that arena took requests
// the main one refused, under any limit.
TEST(MemoryLimits, TheSweepSeesEveryRefusal) {
  if (AddressSanitizer || ThreadSanitizer) GTEST_SKIP() << "the sanitizers reserve address space of their own";
  // Joined before the sweep, so the thread is gone when the children are forked and only its arena
  // remains.
  std::thread([] { std::free(std::malloc(64)); }).join();
  constexpr int64_t Block = 1 << 20;
  const TLimitCase probe{"a block beyond the room", [] {
                           const auto call = [] {
                             // Made before the block is requested, since building the message
                             // needs memory that may be missing later.
                             static const std::logic_error served("a block beyond the room was served");
                             // What the process maps, read without an allocation.
                             char text[64] = {};
                             // The first number in this file is the size of the process's address
                             // space in pages. It must be read before the malloc below, which
                             // would change it.
                             const int fd = open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
                             const ssize_t got = fd >= 0 ? read(fd, text, sizeof text - 1) : -1;
                             if (fd >= 0) close(fd);
                             // Parsing stops at the first space. If the read failed, the count
                             // stays 0.
                             int64_t pages = 0;
                             if (got > 0) std::from_chars(text, text + got, pages);
                             rlimit limit{};
                             getrlimit(RLIMIT_AS, &limit);
                             // With 4096-byte pages, 1000 pages and the block make 4096000 +
                             // 1048576 = 5144576 bytes, which is beyond a limit of 5000000. The
                             // unlimited case is excluded first, because its value is the largest
                             // unsigned number and would become -1 in the cast.
                             const bool beyond = limit.rlim_cur != RLIM_INFINITY &&
                                                 pages * sysconf(_SC_PAGESIZE) + Block > int64_t(limit.rlim_cur);
                             void* p = std::malloc(Block);
                             // Freed before the throw, so that neither way out keeps the block.
                             std::free(p);
                             if (p && beyond) throw served;
                             // A refused block is an accepted failure, reported as false.
                             return p != nullptr;
                           };
                           // There is no result to compare, so the hash is a constant.
                           return TLimitCall{call, [] { return uint64_t{1}; }};
                         }};
  for (const std::string& failure : SweepLimits({probe})) ADD_FAILURE() << failure;
}

// Results go into the fixture's outputs or its D, N and Text, where the hash sees them. CopyFrom
// uses the vector as its own source, shifted by one element, which tests an overlapping copy along
// with the limit.
TEST(MemoryLimits, Vectors) {
  const TInputs& in = In();
  Sweep({
      Void("TVector::Resize", [](TFix& f) { f.V.Resize(40000); }),
      Void("TVector::Assign", [&](TFix& f) { f.R1.Assign(&in.V); }),
      Void("TVector::Clone", [&](TFix& f) { f.R1.Clone(&in.V); }),
      Void("TVector::CopyFrom", [&](TFix& f) { f.V.CopyFrom(&f.V, 1, 12000, 2); }),
      Void("TVector::CopyToArray", [](TFix& f) { f.V.CopyToArray(f.D1, 1, 12000); }),
      Void("TVector::CopyFromArray", [&](TFix& f) { f.V.CopyFromArray(in.A1, 3); }),
      Void("TVector::CRCofData", [](TFix& f) { f.Text = f.V.CRCofData(); }),
      Void("TVector::Add", [&](TFix& f) { f.V.Add(&in.V2); }),
      Void("TVector::ShuffleElems",  // from a seed of the clock: the values sorted
           [](TFix& f) {
             f.V.ShuffleElems();
             // The hash no longer depends on the order drawn, yet an element lost or doubled by
             // the shuffle would still change it.
             f.V.SortElems(true, 1, 12000);
           }),
      Void("TVector::SortElems", [](TFix& f) { f.V.SortElems(true, 1, 12000); }),
      Void("TVector::PearsonCorrCoeff", [&](TFix& f) { f.D[0] = f.V.PearsonCorrCoeff(&in.V2); }),
      Void("TVector::MeanVar", [](TFix& f) { f.V.MeanVar(1, 12000, f.D[0], f.D[1]); }),
      Void("TVector::SkewKurt", [](TFix& f) { f.V.SkewKurt(1, 12000, f.D[0], f.D[1]); }),
      Void("TVector::Mode", [](TFix& f) { f.D[0] = f.V.Mode(1, 12000); }),
      Void("TVector::Quartiles", [](TFix& f) { f.V.Quartiles(1, 12000, f.D[0], f.D[1], f.D[2]); }),
      Void("TVector::Percentile", [](TFix& f) { f.D[0] = f.V.Percentile(30, 1, 12000); }),
      Void("TVector::Standardize", [](TFix& f) { f.V.Standardize(f.D[0], f.D[1]); }),
      Void("TVector::QNormalize", [](TFix& f) { f.V.QNormalize(25, f.D[0], f.D[1]); }),
      Void("TVector::Correlate", [&](TFix& f) { f.D[0] = f.V.Correlate(&in.V2, 7); }),
      Void("TVector::Integrate", [](TFix& f) { f.D[0] = f.V.Integrate(1, 12000, imSimpson); }),
      Void("TVector::Histogram", [](TFix& f) { f.V.Histogram(1, 12000, 1, 3, 0.001, &f.IR, f.N[0], f.N[1], f.N[2]); }),
      Saved("TVector::SaveToStream", [](TFix& f, TMemoryStream*& s) { f.V.SaveToStream(s, 1, 12000); }),
      Void("TVector::ImportASC", [&](TFix& f) { f.N[0] = f.R1.ImportASC(in.Files[2], f.Text); }),
      Void("TVector::ExportAsASC", [](TFix& f) { f.N[0] = f.V.ExportAsASC(f.Out, 6, "v"); }),
      Void("TVector::StoreOnFile", [](TFix& f) { f.N[0] = f.V.StoreOnFile(1, 12000, 6, f.Out); }),
      Void("TIntVector::CRCofData", [](TFix& f) { f.Text = f.IV.CRCofData(); }),
      Void("TIntVector::SortElems", [](TFix& f) { f.IV.SortElems(false, 1, 12000); }),
      Void("TIntVector::Quartiles", [](TFix& f) { f.IV.Quartiles(1, 12000, f.D[0], f.D[1], f.D[2]); }),
      Void("TIntVector::Mode", [](TFix& f) { f.N[0] = f.IV.Mode(1, 12000); }),
      Void("TIntVector::Histogram",
           [](TFix& f) { f.IV.Histogram(1, 12000, -100, 100, 1, &f.IR, f.N[0], f.N[1], f.N[2]); }),
  });
}

// Inversion, determinant, LU and Cholesky need a square matrix and use S; the others mostly take
// the 60 by 200 one. Two cases write the result into their own operand, where the routine needs
// room for both at once. Square runs with one worker, with three, and with the count left to the
// routine.
TEST(MemoryLimits, Matrices) {
  const TInputs& in = In();
  Sweep({
      Void("TMatrix::Resize", [](TFix& f) { f.A.Resize(90, 300); }),
      Void("TMatrix::Assign", [&](TFix& f) { f.R.Assign(&in.A); }),
      Void("TMatrix::Clone", [&](TFix& f) { f.R.Clone(&in.A); }),
      Void("TMatrix::RemoveColumn", [](TFix& f) { f.A.RemoveColumn(3); }),
      Void("TMatrix::RemoveRow", [](TFix& f) { f.A.RemoveRow(3); }),
      Void("TMatrix::Diff", [](TFix& f) { f.A.Diff(2); }),
      Void("TMatrix::CopyFrom", [&](TFix& f) { f.A.CopyFrom(&f.A, 1, 1, 60, 200, 2, 2); }),
      Void("TMatrix::CopyToArray", [](TFix& f) { f.A.CopyToArray(f.D2, 1, 60, 1, 200); }),
      Void("TMatrix::CopyFromArray", [&](TFix& f) { f.A.CopyFromArray(in.A2, 2, 1); }),
      Void("TMatrix::CopyColToVec", [](TFix& f) { f.A.CopyColToVec(&f.R1, 2, 1, 200); }),
      Void("TMatrix::CopyFrom(TIntMatrix)", [&](TFix& f) { f.R.CopyFrom(&in.IM, 1, 1, 80, 100, 1, 1); }),
      Void("TMatrix::Dichotomize", [](TFix& f) { f.N[0] = f.A.Dichotomize(0.2, f.B2); }),
      Void("TMatrix::CRCofData", [](TFix& f) { f.Text = f.A.CRCofData(); }),
      Void("TMatrix::EMult", [&](TFix& f) { f.A.EMult(&in.A, &f.R); }),
      Void("TMatrix::Multiply", [&](TFix& f) { f.S.Multiply(&in.S, &f.R); }),
      Void("TMatrix::Multiply in place", [&](TFix& f) { f.S.Multiply(&in.S, &f.S); }),
      Void("TMatrix::TransposeAndMultiply", [&](TFix& f) { f.A.TransposeAndMultiply(&in.A, &f.R); }),
      Void("TMatrix::MultiplyTransposed", [&](TFix& f) { f.A.MultiplyTransposed(&in.A, &f.R); }),
      Void("TMatrix::Multiply(TVector)",
           [](TFix& f) {
             // One element for each of the 60 columns. With all of them 1, the product holds the
             // 200 row sums.
             f.R1.Resize(60);
             f.R1.Fill(1);
             f.A.Multiply(&f.R1, &f.R1b);
           }),
      Void("TMatrix::Transpose", [](TFix& f) { f.A.Transpose(); }),
      Void("TMatrix::Invert", [](TFix& f) { f.S.Invert(); }),
      Void("TMatrix::LUdecomposition", [](TFix& f) { f.S.LUdecomposition(&f.R, &f.R2, f.N[0]); }),
      Void("TMatrix::Determinant", [](TFix& f) { f.D[0] = f.S.Determinant(); }),
      Void("TMatrix::CholeskyDecomp", [](TFix& f) { f.S.CholeskyDecomp(&f.R); }),
      Void("TMatrix::CalcHatMatrix", [](TFix& f) { f.Small.CalcHatMatrix(&f.R); }),
      Void("TMatrix::Norm(ntRowwise)", [](TFix& f) { f.D[0] = f.A.Norm(ntRowwise); }),
      Void("TMatrix::Norm(ntSpectral)", [](TFix& f) { f.D[0] = f.A.Norm(ntSpectral); }),
      Void("TMatrix::SVDecompose",
           [](TFix& f) {
             // SVDecompose does not size its outputs: a vector shorter than the column count makes
             // it return false. Both are therefore given room for 60 columns first.
             f.R.Resize(60, 60);
             f.R1.Resize(60);
             SVDecompose(&f.A, &f.R, &f.R1);
           }),
      Void("TMatrix::Square 1", [](TFix& f) { f.A.Square(&f.R, 1.0, 1); }),
      Void("TMatrix::Square 3", [](TFix& f) { f.A.Square(&f.R, 1.0, 3); }),
      Void("TMatrix::Square on every processor", [](TFix& f) { f.A.Square(&f.R, 1.0); }),
      Void("TMatrix::Square in place", [](TFix& f) { f.A.Square(&f.A, 1.0, 1); }),
      Void("TMatrix::SkewKurt", [](TFix& f) { f.A.SkewKurt(1, 1, 60, 200, f.D[0], f.D[1]); }),
      Void("TMatrix::Quartiles", [](TFix& f) { f.A.Quartiles(1, 1, 60, 200, f.D[0], f.D[1], f.D[2]); }),
      Void("TMatrix::Percentile", [](TFix& f) { f.D[0] = f.A.Percentile(20, 1, 1, 60, 200); }),
      Void("TMatrix::Correlate", [&](TFix& f) { f.D[0] = f.A.Correlate(&in.A); }),
      Void("TMatrix::Histogram",
           [](TFix& f) { f.A.Histogram(1, 1, 60, 200, -1, 5, 0.0005, &f.IR, f.N[0], f.N[1], f.N[2]); }),
      Void("TMatrix::MeanVec", [](TFix& f) { f.A.MeanVec(dimY, &f.R1); }),
      Void("TMatrix::EdgeVector", [](TFix& f) { f.A.EdgeVector(orHoriz, eopMean, &f.R1); }),
      Void("TMatrix::StandardizeColumns", [](TFix& f) { f.A.StandardizeColumns(&f.R1, &f.R1b); }),
      Void("TMatrix::StandardizeRows", [](TFix& f) { f.A.StandardizeRows(&f.R1, &f.R1b); }),
      Void("TMatrix::QNormalizeColumns", [](TFix& f) { f.A.QNormalizeColumns(25, &f.R1, &f.R1b); }),
      Void("TMatrix::QNormalizeRows", [](TFix& f) { f.A.QNormalizeRows(25, &f.R1, &f.R1b); }),
      Void("TMatrix::MeanCenterRows", [](TFix& f) { f.A.MeanCenterRows(&f.R1); }),
      Void("TMatrix::SortRows", [](TFix& f) { f.A.SortRows(2, true, 1, 1, 60, 200); }),
      Void("TMatrix::SortCols", [](TFix& f) { f.A.SortCols(2, false, 1, 1, 60, 200); }),
      Void("TMatrix::CalcDistMat", [](TFix& f) { f.N[0] = f.A.CalcDistMat(dmEuclid, &f.R); }),
      Saved("TMatrix::SaveToStream", [](TFix& f, TMemoryStream*& s) { f.Small.SaveToStream(s, 1, 1, 24, 30); }),
      Void("TMatrix::LoadBinary", [&](TFix& f) { f.N[0] = f.R.LoadBinary(in.Files[0]); }),
      Void("TMatrix::SaveBinary", [](TFix& f) { f.Small.SaveBinary(f.Out); }),
      Void("TMatrix::ImportASC", [&](TFix& f) { f.N[0] = f.R.ImportASC(in.Files[1], f.Text); }),
      Void("TMatrix::ExportAsASC", [](TFix& f) { f.N[0] = f.Small.ExportAsASC(f.Out, 6, "a"); }),
      Void("TMatrix::StoreOnFile", [](TFix& f) { f.N[0] = f.Small.StoreOnFile(1, 1, 24, 30, f.Out); }),
      Void("TMatrix::LoadFromXMLFile", [&](TFix& f) { f.N[0] = f.R.LoadFromXMLFile(in.Files[5], "a"); }),
      Void("TMatrix::SaveAsXMLFile", [](TFix& f) { f.Small.SaveAsXMLFile(f.Out, "a"); }),
  });
}

// The ranges cover the full extents set in TInputs, such as 24, 20, 6 and 5 for the 4D matrix, and
// must follow them if they change. The case named TIntMatrix::Multiply calls TransposeAndMultiply,
// because two operands of 80 columns and 100 rows fit only that way. The sparse conversions work
// in place, and the hash reads whichever form results.
TEST(MemoryLimits, IntegerAnd3DAnd4DMatrices) {
  const TInputs& in = In();
  Sweep({
      Void("TIntMatrix::Resize", [](TFix& f) { f.IM.Resize(200, 300); }),
      Void("TIntMatrix::Clone", [&](TFix& f) { f.IMR.Clone(&in.IM); }),
      Void("TIntMatrix::Transpose", [](TFix& f) { f.IM.Transpose(); }),
      Void("TIntMatrix::Transpose sparse", [](TFix& f) { f.Sparse.Transpose(); }),
      Void("TIntMatrix::SparseToArray", [](TFix& f) { f.Sparse.SparseToArray(); }),
      Void("TIntMatrix::ArrayToSparse", [](TFix& f) { f.IM.ArrayToSparse(16); }),
      Void("TIntMatrix::RemoveRow", [](TFix& f) { f.IM.RemoveRow(2); }),
      Void("TIntMatrix::CopyToArray", [](TFix& f) { f.IM.CopyToArray(f.J2, 1, 80, 1, 100); }),
      Void("TIntMatrix::CRCofData", [](TFix& f) { f.Text = f.IM.CRCofData(); }),
      Void("TIntMatrix::Quartiles", [](TFix& f) { f.IM.Quartiles(1, 1, 80, 100, f.D[0], f.D[1], f.D[2]); }),
      Void("TIntMatrix::Multiply", [&](TFix& f) { f.IM.TransposeAndMultiply(&in.IM, &f.IMR); }),
      Void("TIntMatrix::SortRows", [](TFix& f) { f.IM.SortRows(1, true, 1, 1, 80, 100); }),
      Void("TIntMatrix::StoreSparseMat", [](TFix& f) { f.N[0] = f.Sparse.StoreSparseMat(f.Out); }),
      Void("TMat3D::Resize", [](TFix& f) { f.M3.Resize(50, 40, 20); }),
      Void("TMat3D::Clone", [&](TFix& f) { f.M3R.Clone(&in.M3); }),
      Void("TMat3D::CRCofData", [](TFix& f) { f.Text = f.M3.CRCofData(); }),
      Void("TMat3D::Percentile", [](TFix& f) { f.D[0] = f.M3.Percentile(40, 1, 40, 1, 30, 1, 12); }),
      Void("TMat3D::CopyLayerToMatrix", [](TFix& f) { f.M3.CopyLayerToMatrix(&f.R, 1, 40, 1, 30, 2); }),
      Void("TMat3D::LoadBinary", [&](TFix& f) { f.N[0] = f.M3R.LoadBinary(in.Files[3]); }),
      Void("TMat3D::SaveBinary", [](TFix& f) { f.M3.SaveBinary(f.Out); }),
      Void("TMat4D::Resize", [](TFix& f) { f.M4.Resize(30, 30, 8, 6); }),
      Void("TMat4D::CopyFrom", [](TFix& f) { f.M4.CopyFrom(&f.M4, 1, 24, 1, 20, 1, 6, 1, 5, 2, 2, 1, 1); }),
      Void("TMat4D::Cut", [](TFix& f) { f.M4.Cut(2, 20, 2, 18, 1, 5, 1, 4); }),
      Void("TMat4D::Resample", [](TFix& f) { f.M4.Resample(2, 0, 2, 1, 1, 0, 1, 0, true); }),
      Void("TMat4D::Transpose", [](TFix& f) { f.M4.Transpose(); }),
      Void("TMat4D::MirrorLayers", [](TFix& f) { f.M4.MirrorLayers(); }),
      Void("TMat4D::Percentile", [](TFix& f) { f.D[0] = f.M4.Percentile(40, 1, 24, 1, 20, 1, 6, 1, 5); }),
      Void("TMat4D::CRCofData", [](TFix& f) { f.Text = f.M4.CRCofData(); }),
      Void("TMat4D::CopyTimeSlotToArray",
           [](TFix& f) { f.N[0] = f.M4.CopyTimeSlotToArray(f.D3, 1, 24, 1, 20, 1, 6, 2); }),
      Void("TMat4D::CopyTimeSlotToMat3D", [](TFix& f) { f.M4.CopyTimeSlotToMat3D(&f.M3R, 1, 24, 1, 20, 1, 6, 2); }),
      Void("TMat4D::MeanOfLayersToMatrix 1",
           [](TFix& f) { f.M4.MeanOfLayersToMatrix(&f.R, 1, 24, 1, 20, 1, 6, 1, 5, 1); }),
      Void("TMat4D::StdDevOfLayersToMatrix 1",
           [](TFix& f) { f.M4.StdDevOfLayersToMatrix(&f.R, 1, 24, 1, 20, 1, 6, 1, 5, 1); }),
      Void("TMat4D::StdDevOfLayersToMatrix 3",
           [](TFix& f) { f.M4.StdDevOfLayersToMatrix(&f.R, 1, 24, 1, 20, 1, 6, 1, 5, 3); }),
      Void("TMat4D::LoadBinary", [&](TFix& f) { f.N[0] = f.M4.LoadBinary(in.Files[4], 1, 5); }),
      Void("TMat4D::SaveBinary", [](TFix& f) { f.N[0] = f.M4.SaveBinary(f.Out, 1, 5); }),
  });
}

// Positions count from 0 here, so the last element of a 60 by 200 array is [59][199]. InvertArray
// alone has a failure value that a lack of memory may cause; for the others the return code goes
// into N and must match.
TEST(MemoryLimits, OpenArraysAndSorts) {
  const TInputs& in = In();
  Sweep({
      Case("InvertArray", [](TFix& f) { return InvertArray(f.Sq2) != -2; }),  // -2: a fault, a lack of memory included
      Void("openarrays::CalcHatMatrix", [](TFix& f) { f.N[0] = openarrays::CalcHatMatrix(f.Sq2, f.D2); }),
      Void("MultiplyArrays", [&](TFix& f) { f.N[0] = MultiplyArrays(in.Sq2, f.A2, f.D2); }),
      Void("MultiplyArrays(TIntArray)", [](TFix& f) { f.N[0] = MultiplyArrays(f.I2[0], f.I2[1], f.J2); }),
      Void("TransposeArray", [](TFix& f) { f.N[0] = TransposeArray(f.A2); }),
      Void("CloneArray", [](TFix& f) { f.N[0] = CloneArray(f.A2, f.D2); }),
      Void("CloneAndReverseArray", [](TFix& f) { f.N[0] = CloneAndReverseArray(f.A1, f.D1); }),
      Void("CopyArray", [](TFix& f) { f.N[0] = CopyArray(f.A2, 1, 1, 50, 150, 0, 0, f.D2); }),
      Void("CopyArrayColumn", [](TFix& f) { f.N[0] = CopyArrayColumn(f.A2, 3, 0, 199, f.D1); }),
      Void("AddArrays", [](TFix& f) { f.N[0] = AddArrays(f.A2, f.A2, f.D2); }),
      Void("MultiplyArrayByScalar", [](TFix& f) { f.N[0] = MultiplyArrayByScalar(f.A2, 2.0, f.D2); }),
      Void("BoolToNumArray",
           [](TFix& f) {
             // Prepares the flags within the limited call, so a memory error raised here counts
             // for this case too.
             f.A.Dichotomize(0.1, f.B2);
             f.N[0] = BoolToNumArray<double>(f.B2, 0.0, 1.0, f.D2);
           }),
      Void("DichotomizeArray", [](TFix& f) { f.N[0] = DichotomizeArray(f.A2, 0.2, f.B2); }),
      Void("RemoveRow", [](TFix& f) { f.N[0] = openarrays::RemoveRow(f.A2, 5); }),
      Void("RemoveColumn", [](TFix& f) { f.N[0] = openarrays::RemoveColumn(f.A2, 5); }),
      Void("EdgeVector", [](TFix& f) { f.N[0] = openarrays::EdgeVector(f.A2, orVert, eopSum, f.D1); }),
      Void("FloodFillArray",
           [](TFix& f) {
             // Positive values become 1 and the rest 0, which leaves connected areas of equal
             // value for the fill.
             for (auto& col : f.I2)
               for (auto& v : col) v = v > 0;
             f.N[0] = FloodFillArray(5, 5, 7, f.I2, f.N[1], f.N[2], f.N[3], f.N[0]);
           }),
      Void("SortArray",
           [](TFix& f) {
             // A local array is not part of the hash, so one of its elements is copied to N below.
             // Index 17 exists because the sorted array has 12000 elements.
             TIntArray perm;
             f.N[0] = openarrays::SortArray(true, f.A1, perm);
             f.N[1] = perm[17];
           }),
      Void("SortAndRemoveDuplicates", [](TFix& f) { f.N[0] = SortAndRemoveDuplicates(f.I1, true); }),
      Void("PercentileArray", [](TFix& f) { f.D[0] = PercentileArray(30, f.A2, 0, 0, 59, 199); }),
      Void("FrequDistOfArray",
           [](TFix& f) {
             // The bins stay local as well; only the return code and the counts in N are compared.
             // A range of 2 at width 0.0002 makes about 10000 bins, enough for a sizeable
             // allocation.
             TIntArray bins;
             f.N[0] = FrequDistOfArray(f.A1, 0, 11999, 1, 3, 0.0002, bins, f.N[1], f.N[2], f.N[3]);
           }),
      Void("DiscretizeArray", [](TFix& f) { f.N[0] = DiscretizeArray(f.A2, 40, -0.5, 0.5, 0, 1); }),
      Void("StoreArray", [](TFix& f) { f.N[0] = StoreArray(f.Out, f.A2, "a"); }),
      Void("SaveBinaryArray", [](TFix& f) { f.N[0] = SaveBinaryArray(f.Out, f.A2, "a"); }),
      Void("math1::SortArray", [](TFix& f) { math1::SortArray(std::span<double>(f.A1), true); }),
  });
}

// Where a routine raises its memory error, the matrix it works on is as it
// was before the call; and the layer readers, whose failure values tell of
// the file, raise it too instead of blaming the file.
namespace {

// Op(f) on the matrix whose bits State(f) gives: a memory error that leaves
// them changed becomes another exception (one made before the limit).
template <class StateFn, class OpFn>
TLimitCase Kept(std::string Name, StateFn State, OpFn Op) {
  // Adds a check to the memory error only. When the call succeeds, the usual hash judges the
  // result.
  return Case(std::move(Name), [State, Op](TFix& f) {
    static const std::logic_error changed("the memory error left the matrix changed");
    // Taken before the call, as the reference for the comparison in the handler.
    const uint64_t before = State(f);
    try {
      Op(f);
    } catch (const EQELMatrixError&) {
      // State runs while memory is still short, so a new state function has to manage without
      // allocating.
      if (State(f) != before) throw changed;
      // Rethrows the same exception, so that the runner sees the memory error it accepts.
      throw;
    }
    return true;
  });
}

// For the cases that change the dense matrix in place.
uint64_t StateOfA(TFix& f) { return qel::test::Hash(f.A); }

uint64_t StateOfSparse(TFix& f) {
  // Columns fill the upper 32 bits and rows the lower. The unsigned cast keeps a negative number
  // from spreading its sign into the upper half.
  uint64_t h = uint64_t(f.Sparse.NrOfColumns()) << 32 | uint32_t(f.Sparse.NrOfRows());
  for (int32_t k = 1; k <= f.Sparse.NrOfEntries(); ++k) {
    const TSpMatElemInt e = f.Sparse.Entry(k);
    // Column, row and value are shifted apart and mixed into the hash so far. A value of -1 is
    // cast to 32 bits first and so touches only the low half. The odd factor makes the
    // multiplication reversible in 64 bits, so an earlier difference is not wiped out, and the
    // same entries in another order give another hash.
    h = (h ^ (uint64_t(uint32_t(e.colidx)) << 40 ^ uint64_t(uint32_t(e.rowidx)) << 20 ^ uint32_t(e.value))) *
        1099511628211ull;
  }
  return h;
}

}  // namespace

// The normalisations get null vectors here, so the matrix is the only thing they change. The
// sparse loaders read files written from dense matrices, and a memory error halfway must leave the
// old entries in place. The layer readers put their code into N: a code that blames the file under
// a limit differs from the good one and fails the comparison.
TEST(MemoryLimits, MemoryErrorsKeepTheMatrixAndBlameNoFile) {
  const TInputs& in = In();
  Sweep({
      Kept("TMatrix::RemoveColumn", StateOfA, [](TFix& f) { f.A.RemoveColumn(3); }),
      Kept("TMatrix::RemoveRow", StateOfA, [](TFix& f) { f.A.RemoveRow(3); }),
      Kept("TMatrix::Diff", StateOfA, [](TFix& f) { f.A.Diff(2); }),
      Kept("TMatrix::QNormalizeColumns", StateOfA, [](TFix& f) { f.A.QNormalizeColumns(25, nullptr, nullptr); }),
      Kept("TMatrix::QNormalizeRows", StateOfA, [](TFix& f) { f.A.QNormalizeRows(25, nullptr, nullptr); }),
      Kept("TIntMatrix::LoadFromFile sparse", StateOfSparse,
           [&](TFix& f) { f.N[0] = f.Sparse.LoadFromFile(in.Files[6], false); }),
      Kept("TIntMatrix::ImportASC sparse", StateOfSparse,
           [&](TFix& f) { f.N[0] = f.Sparse.ImportASC(in.Files[1], f.Text); }),
      // Failure values of the file only: a lack of memory raises.
      Void("Read4DLayer", [&](TFix& f) { f.N[0] = Read4DLayer(in.Files[4], 2, 3, f.D2); }),
      FixtureCase<TFix>(
          "Read4DLayerAndAccumulate",
          [&](TFix& f) {
            // This reader adds to what the array holds. The setup below therefore gives it 24
            // columns of 20 ones, the size of one layer, and the ones show in the sum if they were
            // kept.
            f.N[0] = Read4DLayerAndAccumulate(in.Files[4], 2, 3, f.D2);
            return true;
          },
          [](TFix& f) { f.D2.assign(24, TDoubleArray(20, 1.0)); }),
      Void("TMat4D::ReadLayer", [&](TFix& f) { f.N[0] = f.M4.ReadLayer(in.Files[4], 2, 3); }),
  });
}
