// The stream readers: lines, number scanners, searches and whole-stream
// readers give the same results however the stream hands out its bytes,
// consume exactly what they say, and read back what the writers wrote.
#include <algorithm>
#include <bit>
#include <cmath>
#include <string>

#include "qel/core/Qel_qelbase.h"
#include "qel/core/Qel_streams.h"
#include "qel/core/Qel_stringl.h"
#include "qel/core/Qel_univconst.h"
#include "fuzz/FuzzSupport.h"
#include "qel/platform/SysUtils.h"

using namespace qel;
using qelfuzz::TTrickleStream;

namespace {

void CheckLines(std::string_view Text, int32_t Mode, int64_t Chunk) {
  TTrickleStream a(Text, 1 << 20), b(Text, Chunk);
  for (int n = 0;; ++n) {
    FUZZ_CHECK(n <= static_cast<int>(Text.size()) + 1);
    const int64_t from = a.Position();
    bool endA = false, endB = false;
    const std::string line = ReadLnStream(a, endA, Mode);
    FUZZ_CHECK(ReadLnStream(b, endB, Mode) == line && endA == endB && a.Position() == b.Position());
    // the line is what was consumed less at most two line-end characters
    const std::string_view used = Text.substr(from, a.Position() - from);
    FUZZ_CHECK(used.substr(0, line.size()) == line && used.size() - line.size() <= 2);
    FUZZ_CHECK(used.substr(line.size()).find_first_not_of("\r\n") == std::string_view::npos);
    if (endA) {
      FUZZ_CHECK(a.Position() == static_cast<int64_t>(Text.size()) && used == line);
      break;
    }
    FUZZ_CHECK(a.Position() > from);
  }
}

// ScanStreamDecimal: white space, a sign and digits, and the byte after them.
void CheckDecimal(std::string_view Text, int64_t Chunk) {
  TTrickleStream s(Text, Chunk);
  const int32_t v = ScanStreamDecimal(s);
  size_t i = 0;
  while (i < Text.size() && (Text[i] == ' ' || Text[i] == '\r' || Text[i] == '\n')) ++i;
  bool negative = false;
  if (i < Text.size() && (Text[i] == '-' || Text[i] == '+')) negative = Text[i++] == '-';
  uint32_t expect = 0;
  for (; i < Text.size() && Text[i] >= '0' && Text[i] <= '9'; ++i) expect = expect * 10 + uint32_t(Text[i] - '0');
  if (negative) expect = 0u - expect;
  FUZZ_CHECK(static_cast<uint32_t>(v) == expect);
  FUZZ_CHECK(s.Position() == static_cast<int64_t>(std::min(i + 1, Text.size())));
}

// (ReadStreamUntil and StreamAsByteString take a short read for the end, as
// the stream classes promise: they read as much as they can)
void CheckSearches(std::string_view Text, std::string_view Delim, int64_t Chunk) {
  TStringStream a(Text);
  int32_t sa = 1;
  const std::string found = ReadStreamUntil(a, Delim, sa);
  FUZZ_CHECK(Text.substr(0, found.size()) == found && a.Position() == static_cast<int64_t>(found.size()));
  if (sa == 0) {
    // ends with the delimiter (A..Z in any case), found nowhere earlier
    FUZZ_CHECK(!Delim.empty() && found.size() >= Delim.size());
    FUZZ_CHECK(SameText(found.substr(found.size() - Delim.size()), Delim));
    FUZZ_CHECK(LowerCase(found).find(LowerCase(Delim)) == found.size() - Delim.size());
  } else {
    FUZZ_CHECK(sa == -1 && found == Text);
    FUZZ_CHECK(Delim.empty() || LowerCase(Text).find(LowerCase(Delim)) == std::string::npos);
  }
  const uint8_t byte = Delim.empty() ? 0 : static_cast<uint8_t>(Delim[0]);
  TTrickleStream f(Text, Chunk);
  const size_t hit = Text.find(static_cast<char>(byte));
  FUZZ_CHECK(FindInStream(f, byte) == (hit != std::string_view::npos));
  FUZZ_CHECK(f.Position() == (hit == std::string_view::npos ? static_cast<int64_t>(Text.size()) : int64_t(hit) + 1));
  TTrickleStream c(Text, Chunk);
  FUZZ_CHECK(CountLinesInStream(c) == std::count(Text.begin(), Text.end(), '\n'));
  TStringStream w(Text);
  FUZZ_CHECK(StreamAsByteString(w) == Text);
  TStringStream u(Text);
  const std::string utf8 = StreamAsString(u);
  FUZZ_CHECK(utf8.size() <= Text.size() / 2 * 3 && u.Position() == static_cast<int64_t>(Text.size()));
}

void CheckFloat(std::string_view Text, bool AllowExp, int32_t Mode, int64_t Chunk) {
  TTrickleStream a(Text, 1 << 20), b(Text, Chunk);
  const double v = ScanStreamFPNum(a, AllowExp, Mode);
  const double w = ScanStreamFPNum(b, AllowExp, Mode);
  FUZZ_CHECK(std::isfinite(v) && std::bit_cast<uint64_t>(v) == std::bit_cast<uint64_t>(w));
  FUZZ_CHECK(a.Position() == b.Position() && a.Position() <= static_cast<int64_t>(Text.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  qelfuzz::TInput in(Data, Size);
  const int64_t chunk = in.Small(1, 40);
  const int32_t mode = in.Small(0, 5);
  const bool allowExp = in.Bool();
  const double x = in.Double();
  const int32_t k = in.Int32();
  const std::string_view delim = in.Field();
  const std::string_view text = in.Rest();

  CheckLines(text, mode, chunk);
  CheckDecimal(text, chunk);
  CheckSearches(text, delim, chunk);
  CheckFloat(text, allowExp, mode, chunk);

  // raw numbers and the texts the library writes read back exactly
  TMemoryStream m;
  WriteDoubleToStream(m, x);
  WriteExtendedToStream(m, x);
  WriteSingleToStream(m, static_cast<float>(x));
  WriteLongintToStream(m, k);
  const double xf = std::isfinite(x) ? x : 0;
  WriteLnStream(m, strff(xf, 25, -1));
  WriteStringStream(m, IntToStr(k) + "\r\nend");
  m.SetPosition(0);
  bool e1, e2, e3, e4, e5, e6;
  const double d = ReadDoubleFromStream(m, e1);
  const Extended ext = ReadExtendedFromStream(m, e2);
  const float f = ReadSingleFromStream(m, e3);
  FUZZ_CHECK(std::bit_cast<uint64_t>(d) == std::bit_cast<uint64_t>(x) && !e1 && !e2 && !e3);
  FUZZ_CHECK((ext == x || std::isnan(x)) && (f == static_cast<float>(x) || std::isnan(x)));
  FUZZ_CHECK(ReadLongintFromStream(m, e4) == k && !e4);
  // (the scanner clamps to +-1.7e308)
  const double limit = static_cast<double>(uc_MaxDouble);
  FUZZ_CHECK(ScanStreamFPNum(m, true, 1) == std::clamp(xf, -limit, limit));
  FUZZ_CHECK(ScanStreamDecimal(m) == k);
  const std::string tail = ReadLnStream(m, e5, 0);
  FUZZ_CHECK(tail.empty() && !e5);  // the rest of the line after the number
  FUZZ_CHECK(ReadLnStream(m, e6, 0) == "end" && e6);
  ReadDoubleFromStream(m, e6);
  FUZZ_CHECK(e6);
  return 0;
}
