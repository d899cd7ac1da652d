// The number scanners on any text from any position: they read only the
// characters of their syntax, stay within the text, and give the value of
// exactly the text they passed over; the floating-point scanner agrees with a
// correctly rounding conversion and with TryStrToFloat.
#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include "qel/core/Qel_qelbase.h"
#include "qel/core/Qel_univconst.h"
#include "fuzz/FuzzSupport.h"
#include "qel/numerics/Qel_math1.h"
#include "qel/platform/SysUtils.h"

using namespace qel;

namespace {

bool IsDigitOf(char c, int Radix) {
  if (Radix == 16) return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f');
  return c >= '0' && c < '0' + Radix;
}

uint32_t DigitValue(char c) { return c <= '9' ? uint32_t(c - '0') : uint32_t((c | 0x20) - 'a' + 10); }

// Checks one integer scanner at Pos: blanks, for decimals a sign, then digits,
// all of the passed text used and the value taken modulo 2^32.
void CheckIntegerScan(std::string_view S, int32_t Pos, int Radix, int32_t (*Scan)(std::string_view, int32_t&)) {
  int32_t p = Pos;
  const int32_t v = Scan(S, p);
  if (Pos < 1 || Pos > static_cast<int32_t>(S.size())) {
    FUZZ_CHECK(v == 0 && p == Pos);
    return;
  }
  FUZZ_CHECK(p >= Pos && p <= static_cast<int32_t>(S.size()) + 1);
  std::string_view used = S.substr(Pos - 1, p - Pos);
  while (!used.empty() && used[0] == ' ') used.remove_prefix(1);
  bool negative = false;
  if (Radix == 10 && !used.empty() && (used[0] == '-' || used[0] == '+')) {
    negative = used[0] == '-';
    used.remove_prefix(1);
  }
  if (Radix == 16 && Pos == 1 && !used.empty() && used[0] == '$' && S[0] == '$') used.remove_prefix(1);
  uint32_t expect = 0;
  for (char c : used) {
    FUZZ_CHECK(IsDigitOf(c, Radix));
    expect = expect * static_cast<uint32_t>(Radix) + DigitValue(c);
  }
  if (negative) expect = 0u - expect;
  FUZZ_CHECK(static_cast<uint32_t>(v) == expect);
  // the scan stopped at the first character that is no digit
  if (p <= static_cast<int32_t>(S.size()) && p > Pos) FUZZ_CHECK(!IsDigitOf(S[p - 1], Radix) || S[p - 1] == ' ');
}

// The value of the exponent digits (saturated), 0 without an exponent.
int64_t ExponentValue(std::string_view Number) {
  const size_t e = Number.find_first_of("eE");
  int64_t v = 0;
  if (e != std::string_view::npos)
    for (char c : Number.substr(e + 1))
      if (c >= '0' && c <= '9') v = std::min<int64_t>(v * 10 + (c - '0'), 1000000);
  return v;
}


// Whether ScanFPNum succeeds at the front of S, from IsValidDouble, which
// follows the same syntax (without a separator, '.' and ',' end a number as
// any other character does).  Exponents above 4200 are refused by the
// validator but read by the scanner, so such texts say nothing.
bool ScansANumber(std::string_view S, bool AllowExp, int32_t Mode, bool& Known) {
  std::string text(S);
  TDecPSep sep = dsDot;
  if (Mode == 2) sep = dsComma;
  else if (Mode == 3) sep = dsBoth;
  else if (Mode != 1)
    for (char& c : text)
      if (c == '.' || c == ',') c = '#';
  const bool valid = IsValidDouble(text, AllowExp, sep);
  Known = valid || !AllowExp || ExponentValue(text) <= 4200;
  return valid;
}

void CheckFloatScan(std::string_view S, int32_t Pos, bool AllowExp, int32_t Mode) {
  int32_t p = Pos;
  const double v = ScanFPNum(S, AllowExp, Mode, p);
  FUZZ_CHECK(std::isfinite(v));
  if (Pos < 1 || Pos > static_cast<int32_t>(S.size())) {
    FUZZ_CHECK(v == 0 && p == Pos);
    return;
  }
  FUZZ_CHECK(p >= Pos && p <= static_cast<int32_t>(S.size()) + 1);
  bool known;
  const bool read = ScansANumber(S.substr(Pos - 1), AllowExp, Mode, known);
  if (!known) return;
  // a text that does not start a number gives 0
  if (!read) {
    FUZZ_CHECK(v == 0);
    return;
  }
  // a number read is the text passed over read alone
  const std::string used(S.substr(Pos - 1, p - Pos));
  int32_t q = 1;
  const double again = ScanFPNum(used, AllowExp, Mode, q);
  FUZZ_CHECK(std::bit_cast<uint64_t>(again) == std::bit_cast<uint64_t>(v));
  FUZZ_CHECK(q == static_cast<int32_t>(used.size()) + 1);

  // with '.' for the separator it converts as TryStrToFloat does, clamped to
  // +-uc_MaxDouble, within one unit in the last place (the extended
  // intermediate may round a value next to halfway between two doubles onto
  // it; subnormal results are rounded twice as well)
  std::string number = used;
  for (char& c : number)
    if (c == ',') c = '.';
  double ref;
  if (ExponentValue(number) <= 4200 && TryStrToFloat(number, ref, '.') && std::isfinite(ref)) {
    const double limit = static_cast<double>(uc_MaxDouble);
    ref = std::clamp(ref, -limit, limit);
    if (ref == 0 || std::fabs(ref) >= std::numeric_limits<double>::min())
      FUZZ_CHECK(v == ref || std::nextafter(ref, v) == v);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  qelfuzz::TInput in(Data, Size);
  const int32_t pos = in.Small(-1, 12);
  const bool allowExp = in.Bool();
  const int32_t mode = in.Small(0, 4);
  const std::string_view text = in.Rest();

  CheckIntegerScan(text, pos, 10, ScanDecimal);
  CheckIntegerScan(text, pos, 16, ScanHex);
  CheckIntegerScan(text, pos, 2, ScanBin);
  CheckIntegerScan(text, pos, 8, ScanOctal);
  CheckFloatScan(text, pos, allowExp, mode);

  // the validators agree with the scanners
  int32_t one = 1;
  if (IsValidDecInt(text)) {
    ScanDecimal(text, one);
    FUZZ_CHECK(one == static_cast<int32_t>(text.size()) + 1);
  }
  if (IsValidHex(text)) {
    one = 1;
    ScanHex(text, one);
    FUZZ_CHECK(one == static_cast<int32_t>(text.size()) + 1);
  }
  double d;
  if (TryStrToFloat(text, d, '.')) {
    FUZZ_CHECK(std::isfinite(d));
    FUZZ_CHECK(IsValidDouble(Trim(text), true, dsDot) || Trim(text).find_first_of("eE") != std::string::npos);
    Extended x;
    FUZZ_CHECK(TryStrToFloat(text, x, '.'));
    FUZZ_CHECK(static_cast<double>(x) == d || std::fabs(static_cast<double>(x)) > std::numeric_limits<double>::max() ||
               std::nextafter(d, static_cast<double>(x)) == static_cast<double>(x) || d == 0);
  }
  return 0;
}
