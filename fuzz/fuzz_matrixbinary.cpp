// The binary matrix file of the four matrix classes and the layer readers of
// 4-D files: a file of any content is read or refused, a refused one leaves
// the matrix (or the array) as it was, what is read is no larger than the
// file's data records justify and agrees with the file's header, and what
// the writers produce reads back bit for bit.
#include <functional>
#include <string>

#include "fuzz/MatrixFuzz.h"
#include "qel/platform/SysUtils.h"

using namespace qel;
using qelfuzz::Print;

namespace {

// Loader(m) on a matrix filled from the input: refused, it is unchanged; read,
// it holds at most what the file's bytes carry, in ElemBytes each.
template <class M, class Loader>
void Load(M& m, qelfuzz::TInput& In, size_t FileBytes, int32_t ElemBytes, Loader Load) {
  qelfuzz::Fill(m, In);
  const auto before = Print(m);
  int32_t code;
  try {
    code = Load(m);
  } catch (const EQELMatrixError&) {
    code = 1;  // storage that cannot be had: refused as well
  }
  if (code != 0) {
    FUZZ_CHECK(Print(m) == before);
    return;
  }
  FUZZ_CHECK(qelfuzz::Elements(m) * ElemBytes <= static_cast<int64_t>(FileBytes));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  qelfuzz::TInput in(Data, Size);
  const int kind = in.Small(0, 8);
  const int32_t a = in.Bool() ? in.Int32() : in.Small(0, 3), b = in.Bool() ? in.Int32() : in.Small(0, 3);
  if (kind < 7) {
    const std::string_view bytes = in.Rest();
    const std::string f = qelfuzz::ScratchFile("matrix.bin", bytes);
    int32_t nc, nr, nl, nt, fmt;
    std::string id;
    qelfuzz::TInput fill(Data, Size);  // the matrices read into start from the input's own bytes
    switch (kind) {
      case 0: {
        TMatrix m(nullptr);
        Load(m, fill, bytes.size(), 8, [&](TMatrix& x) { return x.LoadBinary(f); });
        if (m.LoadBinary(f) == 0)
          FUZZ_CHECK(m.ReadBinaryHeader(f, nc, nr, id, fmt) && nc == m.NrOfColumns() && nr == m.NrOfRows() &&
                     id == m.DataID());
        break;
      }
      case 1:
      case 2: {
        TIntMatrix dense(nullptr), sparse(nullptr, TIntMatrix::TSparse{a & 7});
        TIntMatrix& m = kind == 1 ? dense : sparse;
        Load(m, fill, bytes.size(), 4, [&](TIntMatrix& x) { return x.LoadBinary(f); });
        break;
      }
      case 3: {
        TMat3D m(nullptr);
        Load(m, fill, bytes.size(), 8, [&](TMat3D& x) { return x.LoadBinary(f); });
        if (m.LoadBinary(f) == 0)
          FUZZ_CHECK(m.ReadBinaryHeader(f, nc, nr, nl, nt, id, fmt) && nl == m.NrOfLayers());
        break;
      }
      case 4: {
        TMat4D m(nullptr);
        Load(m, fill, bytes.size(), 8, [&](TMat4D& x) { return x.LoadBinary(f, a, b); });
        Load(m, fill, bytes.size(), 8, [&](TMat4D& x) { return x.LoadBinaryNoFmtCheck(f, a, b); });
        Load(m, fill, bytes.size(), 8, [&](TMat4D& x) { return x.ReadLayer(f, a, b); });
        break;
      }
      case 5: {
        // Elements handed out one by one: no more than the file holds, and
        // the matrix itself untouched.
        TMat4D m(nullptr);
        qelfuzz::Fill(m, fill);
        const auto before = Print(m);
        int64_t count = 0;
        m.OnReadElement = [&](TObject*, int32_t, int32_t, int32_t, int32_t, double) { ++count; };
        try {
          (void)m.ReadBinary(f, a, b);
        } catch (const EInOutError&) {
        }
        FUZZ_CHECK(count * 8 <= static_cast<int64_t>(bytes.size()));
        FUZZ_CHECK(Print(m) == before);
        break;
      }
      default: {
        TDouble2DArray d{{1, 2}, {3, 4}};
        const TDouble2DArray keep = d;
        if (Read4DLayer(f, a, b, d) != 0) FUZZ_CHECK(d == keep);
        else FUZZ_CHECK(static_cast<int64_t>(d.size() * (d.empty() ? 0 : d[0].size())) * 8 <= static_cast<int64_t>(bytes.size()));
        const TDouble2DArray now = d;
        if (Read4DLayerAndAccumulate(f, a, b, d) != 0) FUZZ_CHECK(d == now);
      }
    }
    return 0;
  }

  // the writers: matrices from the input, saved and read back
  const std::string f = qelfuzz::ScratchFile("written.bin", "");
  if (kind == 7) {
    TMatrix m(nullptr), r(nullptr);
    qelfuzz::Fill(m, in);
    m.SaveBinary(f);
    FUZZ_CHECK(r.LoadBinary(f) == 0 && Print(r) == Print(m));
    TIntMatrix im(nullptr), ir(nullptr);
    qelfuzz::Fill(im, in);
    im.SaveBinary(f);
    FUZZ_CHECK(ir.LoadBinary(f) == 0 && Print(ir) == Print(im));
  } else {
    TMat3D m(nullptr), r(nullptr);
    qelfuzz::Fill(m, in);
    m.SaveBinary(f);
    FUZZ_CHECK(r.LoadBinary(f) == 0 && Print(r) == Print(m));
    TMat4D m4(nullptr), r4(nullptr);
    qelfuzz::Fill(m4, in);
    FUZZ_CHECK(m4.SaveBinary(f, 0, 0) == 0);
    FUZZ_CHECK(r4.LoadBinary(f, 0, 0) == 0 && Print(r4) == Print(m4));
    // each layer of each time slot as the layer reader gives it
    TDouble2DArray d;
    for (int32_t t = 1; t <= m4.NrOfTimeSlots(); ++t)
      for (int32_t l = 1; l <= m4.NrOfLayers(); ++l) {
        FUZZ_CHECK(Read4DLayer(f, l, t, d) == 0);
        for (int32_t x = 1; x <= m4.NrOfColumns(); ++x)
          for (int32_t y = 1; y <= m4.NrOfRows(); ++y) {
            const double u = d[x - 1][y - 1], v = m4.GetVal(x, y, l, t);
            FUZZ_CHECK(u == v || (u != u && v != v));
          }
      }
  }
  return 0;
}
