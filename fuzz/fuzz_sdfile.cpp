// The SD record reader on any bytes, record after record to the end of the
// file, beside the stream reader and one TSDReader: all three read the same,
// each call moves on, a record refused or raising an input error leaves
// the table as it was, an accepted one is complete, and the data items carry
// known names only.
#include <string>

#include "fuzz/ChemFuzz.h"
#include "qel/platform/Streams.h"
#include "qel/platform/TextFile.h"

using namespace qel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::string_view text(reinterpret_cast<const char*>(Data), Size);
  const std::string name = qelfuzz::ScratchFile("in.sdf", text);
  TTextFile f(name);
  f.Reset();
  TCTab t(nullptr), before(nullptr), u(nullptr);
  qelfuzz::FillSample(t);
  qelfuzz::FillSample(u);
  qelfuzz::TTrickleStream stream(text, 1 + static_cast<int64_t>(Size % 97));
  TProps streamProps, readerProps;
  qelfuzz::TTrickleStream readerStream(text, 1 + static_cast<int64_t>(Size % 89));
  TSDReader reader(readerStream);
  TCTab w(nullptr);
  qelfuzz::FillSample(w);
  TProps props;
  size_t lines = 1;
  for (char c : text) lines += c == '\n';
  for (size_t calls = 0; !f.Eof(); ++calls) {
    FUZZ_CHECK(calls <= lines);
    before.CopyFrom(t);
    try {
      const bool ok = t.ReadFromMDLSDFile(f, props);
      // the stream reader reads the same record and stops where the file stands
      FUZZ_CHECK(u.ReadFromMDLSDStream(stream, streamProps) == ok);
      FUZZ_CHECK(u.CompareWith(t) == 0);
      FUZZ_CHECK(!reader.Eof() && reader.ReadRecord(w, readerProps) == ok && w.CompareWith(t) == 0);
      for (size_t k = 0; k < props.size(); ++k)
        FUZZ_CHECK(props[k].ID == streamProps[k].ID && (props[k].ID.empty() || props[k].Par == streamProps[k].Par));
      qelfuzz::CheckTable(t);
      if (t.CompareWith(before) != 0) {
        qelfuzz::CheckSymmetric(t);
        qelfuzz::CheckScaled(t);
      }
      for (const TPropRec& p : props) FUZZ_CHECK(p.ID.size() <= 5);
    } catch (const EInOutError&) {
      FUZZ_CHECK(t.CompareWith(before) == 0);
      break;
    }
  }
  return 0;
}
