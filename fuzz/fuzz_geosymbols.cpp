// The symbol repository's file reader.  Any text: a file without a matching
// root leaves the entries as they were; one that is read gives names within
// their capacity, and what the writer then produces reads back to the same
// entries.
#include <string>

#include "fuzz/FuzzSupport.h"
#include "qel/geo/Qel_geomap.h"
#include "qel/platform/Streams.h"

using namespace qel;

namespace {

std::string Written(const TSymbolRepository& R) {
  const std::string name = qelfuzz::ScratchFile("written.xml", "");
  R.StoreOnFile(name, "fuzz");
  TFileStream f(name, fmOpenRead);
  std::string s(static_cast<size_t>(f.Size()), '\0');
  if (!s.empty()) f.ReadBuffer(s.data(), static_cast<int64_t>(s.size()));
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  qelfuzz::TInput in(Data, Size);
  const bool anyId = in.Bool();
  const std::string_view text = in.Rest();

  TSymbolRepository r(nullptr), copy(nullptr);
  r.SetNumEntries(1);
  r.SetSymbols(1, DefaultSymbolRecord());
  const std::string start = Written(r);

  const bool ok = r.LoadFromFile(qelfuzz::ScratchFile("sym.xml", text), anyId ? "" : "marks");
  const std::string after = Written(r);
  if (!ok) FUZZ_CHECK(after == start);
  for (int32_t k = 1; k <= r.NumEntries(); ++k) FUZZ_CHECK(r.Symbols(k).Name.size() <= SymbolNameLength);
  // The writer's file reads back to itself.
  FUZZ_CHECK(copy.LoadFromFile(qelfuzz::ScratchFile("again.xml", after), "fuzz"));
  FUZZ_CHECK(copy.NumEntries() == r.NumEntries());
  for (int32_t k = 1; k <= r.NumEntries(); ++k) FUZZ_CHECK(copy.Symbols(k) == r.Symbols(k));
  return 0;
}
