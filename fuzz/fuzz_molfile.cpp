// The MDL molfile and connection-table readers on any bytes, from a text file
// and from a stream (handing out few bytes per read): both agree, a refused
// record leaves the table as it was, an accepted one is complete and scaled,
// and what the molfile writer makes of it reads back with the same atoms,
// charges and bonds.
#include <string>

#include "fuzz/ChemFuzz.h"
#include "qel/platform/Streams.h"
#include "qel/platform/TextFile.h"

using namespace qel;

namespace {

void CheckSameBonds(const TCTab& A, const TCTab& B) {
  FUZZ_CHECK(A.NAtoms() == B.NAtoms());
  for (int32_t i = 1; i <= A.NAtoms(); ++i) {
    FUZZ_CHECK(A.AtNum(i) == B.AtNum(i) && A.AtCharge(i) == B.AtCharge(i) && A.NBonds(i) == B.NBonds(i));
    for (int32_t k = 1; k <= A.NBonds(i); ++k) FUZZ_CHECK(B.CheckConnect(i, A.AtConnTo(i, k)) == A.AtTypConn(i, k));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  qelfuzz::TInput in(Data, Size);
  const bool ctabOnly = in.Bool();
  const int64_t chunk = in.Small(1, 64);
  const std::string_view text = in.Rest();
  const std::string name = qelfuzz::ScratchFile("in.mol", text);

  TCTab fromFile(nullptr), fromStream(nullptr), sample(nullptr);
  qelfuzz::FillSample(fromFile);
  qelfuzz::FillSample(fromStream);
  qelfuzz::FillSample(sample);
  TTextFile f(name);
  f.Reset();
  qelfuzz::TTrickleStream s(text, chunk);
  const bool a = ctabOnly ? fromFile.ReadFromMDLCTabFile(f) : fromFile.ReadFromMDLMolFile(f);
  const bool b = ctabOnly ? fromStream.ReadFromMDLCTabStream(s) : fromStream.ReadFromMDLMolStream(s);
  FUZZ_CHECK(a == b);
  FUZZ_CHECK(fromFile.CompareWith(fromStream) == 0);
  qelfuzz::CheckTable(fromFile);
  if (fromFile.CompareWith(sample) == 0) return 0;  // refused
  qelfuzz::CheckSymmetric(fromFile);
  qelfuzz::CheckScaled(fromFile);

  TMemoryStream out;
  fromFile.WriteToMDLMolStream(out, "FZ", "fuzz", 1, "round trip");
  out.SetPosition(0);
  TCTab back(nullptr);
  FUZZ_CHECK(back.ReadFromMDLMolStream(out));
  CheckSameBonds(fromFile, back);
  return 0;
}
