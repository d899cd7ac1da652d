// The reading of FormatDateTime's patterns, shared by FormatDateTime (which
// joins the texts) and the date picker (which keeps the parts as fields).
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "qel/platform/SysUtils.h"

namespace qel::detail {

enum class TDatePart : uint8_t { Literal, Year, Month, Day, Weekday, Hour, Minute, Second, AmPm, Milliseconds };

// Twelve: an hour shown on the 12-hour clock.
using TDatePartSink = std::function<void(TDatePart Part, std::string_view Text, bool Twelve)>;

// Hands the parts of Pattern for DT to Sink in order.  "c" shows the time of
// a value at midnight only with TimeAtMidnight (FormatDateTime leaves it out).
void ReadDatePattern(std::string_view Pattern, TDateTime DT, const TFormatSettings& FS, bool TimeAtMidnight,
                     const TDatePartSink& Sink);

}  // namespace qel::detail
