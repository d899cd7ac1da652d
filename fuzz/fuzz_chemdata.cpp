// CAS numbers and chemical names from any text: the CAS parser accepts only
// its form and agrees with the formatter, and name compression round-trips
// every ASCII name to its lower-case form.
#include <string>

#include "fuzz/FuzzSupport.h"
#include "qel/chem/Qel_cdata.h"

using namespace qel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  qelfuzz::TInput in(Data, Size);
  const int32_t number = in.Int32();
  const std::string_view text = in.Rest();

  int32_t nr = -7;
  const bool ok = ConvertStrToCASNr(text, nr);
  if (ok) {
    FUZZ_CHECK(CheckCASNr(nr));
    if (nr >= 0) {
      int32_t again = -7;
      FUZZ_CHECK(ConvertStrToCASNr(FormatCASNr(nr), again) && again == nr);
    }
  }
  if (number >= 0) {
    int32_t again = -7;
    FUZZ_CHECK(ConvertStrToCASNr(FormatCASNr(number), again) == CheckCASNr(number));
    FUZZ_CHECK(again == number);
  }

  const std::string packed = CompressChemName(text);
  FUZZ_CHECK(packed.size() <= text.size());
  bool ascii = true;
  for (char c : text) ascii &= static_cast<unsigned char>(c) < 128;
  if (ascii) {
    std::string lower(text);
    for (char& c : lower)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    FUZZ_CHECK(DeCompressChemName(packed) == lower);
  }
  return 0;
}
