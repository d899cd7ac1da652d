// ScanDegrees: any text from any position reads an angle or nothing, never
// beyond the text, and every angle written by DegreeToStr in any format, with
// or without a compass letter, reads back in that format within its last digit.
#include <cmath>
#include <string>

#include "fuzz/FuzzSupport.h"
#include "qel/numerics/Qel_math1.h"

using namespace qel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  qelfuzz::TInput in(Data, Size);
  const int32_t start = in.Small(-1, 10);
  const bool compass = in.Bool();
  if (in.Bool()) {
    const std::string_view text = in.Rest();
    int32_t pos = start, format = 9;
    const double a = ScanDegrees(text, pos, compass, format);
    FUZZ_CHECK(format >= -1 && format <= dfNumeric);
    if (format < 0) {
      FUZZ_CHECK(a == 0 && pos == start);
    } else {
      FUZZ_CHECK(!std::isnan(a) && pos > start && pos <= static_cast<int32_t>(text.size()) + 1);
      int32_t again = start, f2;
      FUZZ_CHECK(ScanDegrees(text, again, compass, f2) == a && again == pos && f2 == format);
    }
    return 0;
  }
  double angle = in.Double();
  if (!std::isfinite(angle) || std::fabs(angle) > 1e7) angle = std::fmod(in.Int32(), 3600000) / 1000.0;
  const auto format = static_cast<TDegreeFormat>(in.Small(0, 3));
  const int32_t decimals = in.Small(0, 8);
  std::string text = DegreeToStr(angle, format, decimals);
  const bool south = compass && angle > 0 && in.Bool();
  if (south) text += " S";
  text += std::string(in.Bool() ? "" : "x");
  int32_t pos = 1, got = -1;
  const double back = ScanDegrees(text, pos, compass, got);
  FUZZ_CHECK(got == format);
  const double scale = format == dfDegMin ? 60 : format == dfDegMinSec ? 3600 : 1;
  // within one unit of the last digit written (the minutes and seconds are
  // derived from the rounded angle, so a value next to zero can lose its half),
  // and the snapping of the rounded angle and its minutes: values within 3e-12
  // of a whole degree or minute become whole
  FUZZ_CHECK(std::fabs((south ? -back : back) - angle) <=
             std::pow(10.0, -decimals) / scale * (1 + 1e-9) + (scale > 1 ? 3.1e-12 : 0) + 1e-14 * std::fabs(angle));
  return 0;
}
