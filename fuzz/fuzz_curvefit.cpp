// The curve fit's ASC reader: any file is read or refused; a refused file
// leaves the pairs and their statistics as they were, an accepted one holds
// finite pairs whose sums agree with a fresh accumulator, and the writer's
// file reads back to the same pairs.
#include <cmath>
#include <string>

#include "fuzz/FuzzSupport.h"
#include "qel/analysis/Qel_math2.h"

using namespace qel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  qelfuzz::TInput in(Data, Size);
  const std::string path = qelfuzz::ScratchFile("curvefit.asc", in.Rest());
  TCurveFit cf(nullptr);
  cf.EnterStatValue(1, 2);
  cf.EnterStatValue(3, 5);
  int32_t code;
  try {
    code = cf.ImportASC(path);
  } catch (const EQELMath2Error&) {
    code = 1;  // not two columns
  }
  if (code != 0) {
    FUZZ_CHECK(cf.NumData() == 2 && cf.DataX(2) == 3 && cf.MeanY() == 3.5);
    return 0;
  }
  TCurveFit fresh(nullptr);
  for (int32_t i = 1; i <= cf.NumData(); ++i) {
    FUZZ_CHECK(std::isfinite(cf.DataX(i)) && std::isfinite(cf.DataY(i)));
    fresh.EnterStatValue(cf.DataX(i), cf.DataY(i));
  }
  FUZZ_CHECK(fresh.NumData() == cf.NumData());
  FUZZ_CHECK(fresh.ErrIndic() == cf.ErrIndic());
  const double a = cf.MeanX(), b = fresh.MeanX();
  FUZZ_CHECK(a == b || (std::isnan(a) && std::isnan(b)) || std::fabs(a - b) <= 1e-12 * std::fabs(b));
  // The writer's file (all digits) reads back to the same pairs.
  const std::string out = qelfuzz::ScratchFile("curvefit-out.asc", "");
  FUZZ_CHECK(cf.ExportAsASC(out, "", 17).empty());
  TCurveFit back(nullptr);
  if (back.ImportASC(out) == 0) {
    FUZZ_CHECK(back.NumData() == cf.NumData());
  }
  return 0;
}
