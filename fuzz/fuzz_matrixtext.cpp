// The text files, stream records and ASC files of the matrix classes that
// have them (TMatrix, TIntMatrix, its sparse text file): a file of any content
// is read or refused, a refused one leaves the matrix as it was, a stream
// record reads alike from memory and from a file, what is read is no larger
// than the input justifies, and what the writers produce reads back.
#include <algorithm>
#include <sstream>
#include <string>
#include <type_traits>

#include "fuzz/MatrixFuzz.h"
#include "qel/core/Qel_qelbase.h"
#include "qel/platform/Streams.h"

using namespace qel;
using qelfuzz::Print;

namespace {

// Read(m) on a matrix filled from the input: refused, it is unchanged; read,
// it holds no more elements than Bytes justify.
template <class M, class Reader>
void Check(M& m, qelfuzz::TInput& In, size_t Bytes, Reader Read) {
  qelfuzz::Fill(m, In);
  const auto before = Print(m);
  bool ok;
  try {
    ok = Read(m);
  } catch (const EQELMatrixError&) {
    ok = false;  // storage that cannot be had: refused as well
  }
  if (!ok) FUZZ_CHECK(Print(m) == before);
  else FUZZ_CHECK(qelfuzz::Justified(qelfuzz::Elements(m), Bytes));
}

// The stream record from memory and from a file: the same result and matrix.
template <class M, class Make>
void RecordBothWays(Make make, std::string_view Bytes, bool Adjust, qelfuzz::TInput& In) {
  auto a = make(), b = make();
  qelfuzz::TInput fb = In;
  Check(*a, In, Bytes.size(), [&](M& m) {
    TStringStream s(Bytes);
    return m.LoadFromStream(&s, Adjust);
  });
  const std::string f = qelfuzz::ScratchFile("record.bin", Bytes);
  Check(*b, fb, Bytes.size(), [&](M& m) {
    TFileStream s(f, fmOpenRead);
    return m.LoadFromStream(&s, Adjust);
  });
  FUZZ_CHECK(Print(*a) == Print(*b));
}

template <class M>
void Writers(M& m, qelfuzz::TInput& In, bool Exact) {
  qelfuzz::Fill(m, In);
  qelfuzz::CanonicalNaN(m);
  const std::string f = qelfuzz::ScratchFile("written.txt", "");
  M r(nullptr);
  m.SetDataID("");
  if (m.NrOfColumns() > 0 && m.NrOfRows() > 0) {
    FUZZ_CHECK(m.StoreOnFile(0, 0, 0, 0, f));
    FUZZ_CHECK(r.LoadFromFile(f, true) && Print(r) == Print(m));
    std::string comment;
    if constexpr (std::is_same_v<M, TMatrix>) FUZZ_CHECK(m.ExportAsASC(f, -1, "") == 0);
    else FUZZ_CHECK(m.ExportAsASC(f, "") == 0);
    M a(nullptr);
    FUZZ_CHECK(a.ImportASC(f, comment) == 0 && a.NrOfColumns() == m.NrOfColumns() && a.NrOfRows() == m.NrOfRows());
    if (Exact) FUZZ_CHECK(Print(a) == Print(m));
  }
  TMemoryStream s;
  m.SaveToStream(&s, 0, 0, 0, 0);
  s.SetPosition(0);
  M b(nullptr);
  if (m.NrOfColumns() > 0 && m.NrOfRows() > 0) FUZZ_CHECK(b.LoadFromStream(&s, true) && Print(b) == Print(m));
}

// The cells HiC x HiR that a text file (Record false) or a stream record asks
// a matrix to take with AdjustMatrixSize.  The formats let a few bytes ask
// for billions of cells, which the readers allocate as asked; the runs here
// keep to smaller matrices.
int64_t AskedCells(std::string_view Bytes, bool Record) {
  int64_t b[4] = {0, 0, 0, 0};
  if (Record) {
    TStringStream s(Bytes);
    for (int64_t& x : b) {
      int32_t v = 0;
      if (s.Read(&v, 4) == 4) x = v;
    }
  } else {
    std::string line(Bytes.substr(0, Bytes.find_first_of("\r\n")));
    std::istringstream words(line);
    for (int64_t& x : b)
      if (!(words >> x)) x = 0;
  }
  return std::max<int64_t>(b[2], 0) * std::max<int64_t>(b[3], 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  qelfuzz::TInput in(Data, Size);
  const int kind = in.Small(0, 9);
  const bool adjust = in.Bool();
  auto mat = [] { return std::make_unique<TMatrix>(nullptr); };
  auto imat = [] { return std::make_unique<TIntMatrix>(nullptr); };
  if (kind < 8) {
    const std::string_view bytes = in.Rest();
    if (adjust && (kind == 0 || kind == 2 || kind == 4 || kind == 5) &&
        AskedCells(bytes, kind == 2 || kind == 5) > (1 << 22))
      return 0;
    const std::string f = qelfuzz::ScratchFile("matrix.txt", bytes);
    qelfuzz::TInput fill(Data, Size);
    TMatrix m(nullptr);
    TIntMatrix im(nullptr), sp(nullptr, TIntMatrix::TSparse{2});
    std::string comment;
    TStr2DArray cust;
    switch (kind) {
      case 0: Check(m, fill, bytes.size(), [&](TMatrix& x) { return x.LoadFromFile(f, adjust); }); break;
      case 1: Check(m, fill, bytes.size(), [&](TMatrix& x) { return x.LoadFromFile(f, adjust, true); }); break;
      case 2: RecordBothWays<TMatrix>(mat, bytes, adjust, fill); break;
      case 3: {
        Check(m, fill, bytes.size(), [&](TMatrix& x) {
          return (adjust ? x.ImportASC(f, comment, cust) : x.ImportASC(f, comment)) == 0;
        });
        break;
      }
      case 4: Check(im, fill, bytes.size(), [&](TIntMatrix& x) { return x.LoadFromFile(f, adjust); }); break;
      case 5: RecordBothWays<TIntMatrix>(imat, bytes, adjust, fill); break;
      case 6: Check(im, fill, bytes.size(), [&](TIntMatrix& x) { return x.ImportASC(f, comment) == 0; }); break;
      default: {
        // the sparse text file: entries, not the declared size, take storage
        qelfuzz::Fill(sp, fill);
        const auto before = Print(sp);
        if (!sp.LoadSparseMat(f)) FUZZ_CHECK(Print(sp) == before);
        else FUZZ_CHECK(qelfuzz::Justified(sp.NrOfEntries(), bytes.size()));
      }
    }
    return 0;
  }
  if (kind == 8) {
    TMatrix m(nullptr);
    Writers(m, in, false);
  } else {
    TIntMatrix m(nullptr);
    Writers(m, in, true);
  }
  return 0;
}
