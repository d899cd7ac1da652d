// The clear-text table readers ("/CONTAB", "/CTABG" and the bare CONTAB
// body) on any bytes: a refused table or an input error leaves the table as
// it was; a table taken (true, or false for a bond type outside 1..4) has 1
// to 63 atoms and only bonds between its own atoms, each listed at both of
// them with a type from 1 to 4.
#include <string>

#include "fuzz/ChemFuzz.h"
#include "qel/platform/TextFile.h"

using namespace qel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  qelfuzz::TInput in(Data, Size);
  const int32_t which = in.Small(0, 2);
  const std::string_view text = in.Rest();
  const std::string name = qelfuzz::ScratchFile("in.ctab", text);
  TTextFile f(name);
  f.Reset();
  TCTab t(nullptr), sample(nullptr);
  qelfuzz::FillSample(t);
  qelfuzz::FillSample(sample);
  try {
    bool ok;
    if (which == 0) ok = t.ReadFromClearTextFile(f);
    else if (which == 1) ok = t.ReadFromClearTextFileCTABG(f);
    else ok = t.ReadConnTabBody(f);
    if (ok || t.CompareWith(sample) != 0) {
      FUZZ_CHECK(t.NAtoms() >= 1);
      qelfuzz::CheckSymmetric(t);
      qelfuzz::CheckTypes(t);
    }
    qelfuzz::CheckTable(t);
  } catch (const EInOutError&) {
    FUZZ_CHECK(t.CompareWith(sample) == 0);
  }
  return 0;
}
