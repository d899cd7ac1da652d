// The XML element of the four matrix classes: a text of any content is read
// or refused, the stream and the file forms give the same result and the same
// matrix, a refused text leaves the matrix as it was, a dense matrix read
// holds no more elements than the text has bytes, and what the writers
// produce reads back bit for bit under any id.
#include <string>

#include "fuzz/MatrixFuzz.h"
#include "qel/platform/Streams.h"
#include "qel/platform/TextFile.h"

using namespace qel;
using qelfuzz::Print;

namespace {

// The file form through an open text file.
template <class M>
bool FromOpenFile(M& m, const std::string& f, std::string_view Id) {
  TTextFile t(f);
  t.Reset();
  const bool ok = m.ReadFromOpenXMLFile(t, Id);
  t.Close();
  return ok;
}

// Two matrices alike, one read from the stream (or the open file), one from
// the file by name.
template <class M, class Make>
void ReadBoth(Make make, std::string_view Text, std::string_view Id, bool Dense, qelfuzz::TInput& In) {
  const std::string f = qelfuzz::ScratchFile("matrix.xml", Text);
  auto a = make(), b = make();
  qelfuzz::TInput fa = In, fb = In;
  qelfuzz::Fill(*a, fa);
  qelfuzz::Fill(*b, fb);
  const auto before = Print(*a);
  bool okA;
  if constexpr (requires(M m, TStream* s) { m.ReadFromXMLStream(s, Id); }) {
    TStringStream s(Text);
    okA = a->ReadFromXMLStream(&s, Id);
  } else {
    okA = FromOpenFile(*a, f, Id);
  }
  const bool okB = b->LoadFromXMLFile(f, Id);
  FUZZ_CHECK(okA == okB);
  FUZZ_CHECK(Print(*a) == Print(*b));
  if (!okA) FUZZ_CHECK(Print(*a) == before);
  else if (Dense) FUZZ_CHECK(qelfuzz::Justified(qelfuzz::Elements(*a), Text.size()));
}

template <class M, class Make>
void WriteAndRead(Make make, qelfuzz::TInput& In) {
  auto m = make(), r = make();
  qelfuzz::Fill(*m, In);
  qelfuzz::CanonicalNaN(*m);
  const std::string id(In.Field());
  const std::string f = qelfuzz::ScratchFile("written.xml", "");
  m->SaveAsXMLFile(f, id);
  FUZZ_CHECK(r->LoadFromXMLFile(f, id));
  // The file keeps the id it was asked for, not the matrix's own.
  m->SetDataID(r->DataID());
  FUZZ_CHECK(Print(*r) == Print(*m));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  qelfuzz::TInput in(Data, Size);
  const int kind = in.Small(0, 9);
  auto mat = [] { return std::make_unique<TMatrix>(nullptr); };
  auto dense = [] { return std::make_unique<TIntMatrix>(nullptr); };
  auto sparse = [] { return std::make_unique<TIntMatrix>(nullptr, TIntMatrix::TSparse{3}); };
  auto m3 = [] { return std::make_unique<TMat3D>(nullptr); };
  auto m4 = [] { return std::make_unique<TMat4D>(nullptr); };
  if (kind < 5) {
    const std::string id(in.Field());
    const std::string_view text = in.Rest();
    qelfuzz::TInput fill(Data, Size);
    switch (kind) {
      case 0: ReadBoth<TMatrix>(mat, text, id, true, fill); break;
      case 1: ReadBoth<TIntMatrix>(dense, text, id, true, fill); break;
      case 2: ReadBoth<TIntMatrix>(sparse, text, id, false, fill); break;
      case 3: ReadBoth<TMat3D>(m3, text, id, true, fill); break;
      default: ReadBoth<TMat4D>(m4, text, id, true, fill);
    }
    return 0;
  }
  switch (kind) {
    case 5: WriteAndRead<TMatrix>(mat, in); break;
    case 6: WriteAndRead<TIntMatrix>(dense, in); break;
    case 7: WriteAndRead<TIntMatrix>(sparse, in); break;
    case 8: WriteAndRead<TMat3D>(m3, in); break;
    default: WriteAndRead<TMat4D>(m4, in);
  }
  return 0;
}
