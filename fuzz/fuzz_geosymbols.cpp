// The symbol repository's file reader.  Any text: a file without a matching
// root leaves the entries as they were; one that is read gives names within
// their capacity, and what the writer then produces reads back to the same
// entries.  Besides, entries and an id the input picks (any text with blanks
// at either end, quotes, line breaks or an attribute's name at its end) are
// written and read back as they were, the id found as it was written and in
// other letter case.
#include <iterator>
#include <string>

#include "fuzz/FuzzSupport.h"
#include "qel/core/Qel_stringl.h"
#include "qel/geo/Qel_geomap.h"
#include "qel/platform/Streams.h"
#include "qel/platform/SysUtils.h"

using namespace qel;

namespace {

std::string Written(const TSymbolRepository& R, std::string_view Id) {
  const std::string name = qelfuzz::ScratchFile("written.xml", "");
  R.StoreOnFile(name, Id);
  TFileStream f(name, fmOpenRead);
  std::string s(static_cast<size_t>(f.Size()), '\0');
  if (!s.empty()) f.ReadBuffer(s.data(), static_cast<int64_t>(s.size()));
  return s;
}

// A text the input picks, with one of the beginnings and endings that trip
// a reader.
std::string Tricky(qelfuzz::TInput& In) {
  static constexpr std::string_view Ends[] = {"",      " ",     "  ", " id=", "\"", "'",
                                              "&#10;", "&amp;", ">",  "\r\n", "\t", " name=\"x\""};
  std::string s(Ends[In.Byte() % std::size(Ends)]);
  s += In.Field();
  s += Ends[In.Byte() % std::size(Ends)];
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  qelfuzz::TInput in(Data, Size);
  const bool anyId = in.Bool();
  const std::string id = Tricky(in);
  const int32_t n = in.Small(0, 3);
  TSymbolRepository picked(nullptr);
  picked.SetNumEntries(n);
  for (int32_t k = 1; k <= n; ++k) {
    TSymbol s;
    s.Name = Tricky(in);
    s.Category = in.Int32();
    TSymbolProperties& p = s.Properties;
    p.Kind = static_cast<TLandMarkElement>(in.Small(lmPlus, lmUserDef));
    p.Size = in.Int32();
    p.FGColor = static_cast<TColor>(in.Int32());
    p.BGColor = static_cast<TColor>(in.Int32());
    p.Transparent = in.Bool();
    p.Direction = in.Int32();
    p.Length = in.Int32();
    picked.SetSymbols(k, s);
  }
  const std::string_view text = in.Rest();

  TSymbolRepository r(nullptr), copy(nullptr);
  r.SetNumEntries(1);
  r.SetSymbols(1, DefaultSymbolRecord());
  const std::string start = Written(r, "fuzz");

  const bool ok = r.LoadFromFile(qelfuzz::ScratchFile("sym.xml", text), anyId ? "" : "marks");
  const std::string after = Written(r, "fuzz");
  if (!ok) FUZZ_CHECK(after == start);
  for (int32_t k = 1; k <= r.NumEntries(); ++k) FUZZ_CHECK(r.Symbols(k).Name.size() <= SymbolNameLength);
  // The writer's file reads back to itself.
  FUZZ_CHECK(copy.LoadFromFile(qelfuzz::ScratchFile("again.xml", after), "fuzz"));
  FUZZ_CHECK(copy.NumEntries() == r.NumEntries());
  for (int32_t k = 1; k <= r.NumEntries(); ++k) FUZZ_CHECK(copy.Symbols(k) == r.Symbols(k));

  // The picked entries under the picked id: found by that id (and in upper
  // case), read back as they were.
  const std::string file = qelfuzz::ScratchFile("picked.xml", "");
  picked.StoreOnFile(file, id);
  for (const std::string& asked : {id, UpperCase(id)}) {
    TSymbolRepository back(nullptr);
    FUZZ_CHECK(back.LoadFromFile(file, asked));
    FUZZ_CHECK(back.NumEntries() == picked.NumEntries());
    for (int32_t k = 1; k <= picked.NumEntries(); ++k) FUZZ_CHECK(back.Symbols(k) == picked.Symbols(k));
  }
  return 0;
}
