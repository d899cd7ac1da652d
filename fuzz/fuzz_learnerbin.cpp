// The learner's binary model reader on any bytes: -1 and -2 leave the
// learner as it was, an accepted file gives a usable learner, and no count
// in the file makes the reader allocate more than the file can hold.
#include "fuzz/LearnerFuzz.h"

using namespace qel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::string name =
      qelfuzz::ScratchFile("in.bin", std::string_view(reinterpret_cast<const char*>(Data), Size));
  TMemBasedLearner L(nullptr);
  qelfuzz::FillLearner(L);
  const std::string before = qelfuzz::Fingerprint(L);
  std::string id;
  const int32_t r = L.LoadModelBin(name, id);
  FUZZ_CHECK(r == 0 || r == -1 || r == -2);
  if (r != 0) {
    FUZZ_CHECK(qelfuzz::Fingerprint(L) == before);
  } else {
    // Every cell costs at least 9 bytes of the file.
    FUZZ_CHECK(int64_t{L.ModelData()->NrOfColumns()} * L.ModelData()->NrOfRows() * 9 <= static_cast<int64_t>(Size));
    qelfuzz::CheckAccepted(L);
  }
  return 0;
}
