// The learner's XML model reader on any bytes: a refused file (result -1 or
// an input or conversion error) leaves the learner as it was; an accepted one
// gives a usable learner.
#include "fuzz/LearnerFuzz.h"
#include "qel/platform/Exceptions.h"

using namespace qel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::string name =
      qelfuzz::ScratchFile("in.xml", std::string_view(reinterpret_cast<const char*>(Data), Size));
  TMemBasedLearner L(nullptr);
  qelfuzz::FillLearner(L);
  const std::string before = qelfuzz::Fingerprint(L);
  std::string id;
  int32_t r = -1;
  try {
    r = L.LoadModelXML(name, id);
  } catch (const EConvertError&) {
  } catch (const EInOutError&) {
  }
  if (r != 0)
    FUZZ_CHECK(qelfuzz::Fingerprint(L) == before);
  else
    qelfuzz::CheckAccepted(L);
  return 0;
}
