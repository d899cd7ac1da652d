// Value formatting: strff's fixed and scientific forms hold the exact binary
// value rounded half away from zero (checked against the exact decimal
// expansion), zero padding and the forced plus only move characters, and the
// texts of FloatToStr, FormatData, SigDigStr and AutoFormatData read back
// through the scanners within their rounding.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "qel/core/Qel_qelbase.h"
#include "qel/core/Qel_stringl.h"
#include "fuzz/FuzzSupport.h"
#include "qel/platform/SysUtils.h"

using namespace qel;

namespace {

// Decimal digits with a carry: adds one in the last place; true on overflow.
bool Increment(std::string& Digits) {
  for (size_t i = Digits.size(); i-- > 0;) {
    if (Digits[i] != '9') {
      ++Digits[i];
      return false;
    }
    Digits[i] = '0';
  }
  Digits.insert(Digits.begin(), '1');
  return true;
}

// (The checks of both forms take blank padding; zero padding is checked on its
// own.)

// |X| with Decimals decimals, rounded half away from zero: "int.frac".
std::string ExactFixed(double X, int Decimals) {
  static char buf[2000];
  char* end = std::to_chars(buf, buf + sizeof buf, std::fabs(X), std::chars_format::fixed, 1100).ptr;
  const std::string s(buf, end);
  const size_t dot = s.find('.');
  std::string digits = s.substr(0, dot) + s.substr(dot + 1, Decimals);
  const bool up = s[dot + 1 + Decimals] >= '5';
  if (up) Increment(digits);
  const size_t intLen = digits.size() - Decimals;
  return Decimals == 0 ? digits : digits.substr(0, intLen) + "." + digits.substr(intLen);
}

// |X| with Sig significant digits, rounded half away from zero: digits and the
// decimal exponent of the first.
void ExactScientific(double X, int Sig, std::string& Digits, int& Exp) {
  static char buf[2000];
  char* end = std::to_chars(buf, buf + sizeof buf, std::fabs(X), std::chars_format::scientific, 800).ptr;
  const std::string s(buf, end);
  const size_t e = s.find('e');
  const std::string all = s.substr(0, 1) + s.substr(2, e - 2);
  std::from_chars(s.data() + e + (s[e + 1] == '+' ? 2 : 1), s.data() + s.size(), Exp);
  Digits = all.substr(0, Sig);
  if (all[Sig] >= '5' && Increment(Digits)) {
    Digits.pop_back();
    ++Exp;
  }
  if (X == 0) Exp = 0;
}

void CheckFixed(double X, int32_t Width, int32_t Decimals) {
  const std::string s = strff(X, std::abs(Width), Decimals);
  const std::string t = StripLTBlanks(s);
  FUZZ_CHECK(s.size() >= static_cast<size_t>(std::abs(Width)) && s.size() == std::max<size_t>(t.size(), std::abs(Width)));
  if (!std::isfinite(X)) {
    FUZZ_CHECK(t == (std::isnan(X) ? "NAN" : X < 0 ? "-INF" : "INF"));
    return;
  }
  const std::string magnitude = ExactFixed(X, Decimals);
  const bool zero = magnitude.find_first_not_of("0.") == std::string::npos;
  FUZZ_CHECK(t == magnitude || (t[0] == '-' && t.substr(1) == magnitude && (X < 0 || zero)));
  if (!zero) FUZZ_CHECK((t[0] == '-') == (X < 0));
}

void CheckScientific(double X, int32_t Width, bool Short) {
  const std::string s = strff(X, std::abs(Width), Short ? -2 : -1);
  if (!std::isfinite(X)) return;
  const int32_t w = std::min(std::abs(Width), 32767);
  const int sig = Short ? std::clamp(w - 7, 1, 17) + 1 : std::clamp(w - 8, 2, 18);
  std::string digits;
  int exp;
  ExactScientific(X, sig, digits, exp);
  if (Short && std::abs(exp) > 99) {
    FUZZ_CHECK(s.find_first_not_of('*') == std::string::npos);
    return;
  }
  // [blanks][-]d.ddd E sign exponent
  const std::string t = StripLTBlanks(s);
  const bool neg = t[0] == '-';
  const size_t e = t.find('E');
  FUZZ_CHECK(e != std::string::npos && t[neg + 1] == '.' && (t[e + 1] == '+' || t[e + 1] == '-'));
  FUZZ_CHECK(t.substr(e + 2).size() == (Short ? 2u : 4u));
  const std::string got = t.substr(neg, 1) + t.substr(neg + 2, e - neg - 2);
  int gotExp = 0;
  std::from_chars(t.data() + e + 2, t.data() + t.size(), gotExp);
  if (t[e + 1] == '-') gotExp = -gotExp;
  FUZZ_CHECK(got == digits && gotExp == exp);
  FUZZ_CHECK(neg == std::signbit(X) || (X == 0));
}

// The text read back by ScanFPNum differs from X by at most RelTol of |X| (or
// AbsTol), and the unit in the last place the reading itself may add.
void CheckReadsBack(const std::string& S, double X, double RelTol, double AbsTol, int32_t Mode = 1) {
  if (!std::isfinite(X)) return;
  int32_t pos = 1;
  const double y = ScanFPNum(S, true, Mode, pos);
  FUZZ_CHECK(std::fabs(y - X) <= (RelTol + 0x1p-52) * std::fabs(X) + AbsTol);
}

// The most a text of 15 significant digits read back to a double may differ
// from X: half a unit in the 15th digit (which is up to 5e-15 of |X| when the
// leading digit is 1) and a unit in the last place of the reading.  Near the
// largest double the text rounds down, as rounding up would overflow: a whole
// unit in the 15th digit there.
long double FifteenDigitError(double X) {
  const long double ax = std::fabs(static_cast<long double>(X));
  if (ax == 0) return 0;
  int e = static_cast<int>(std::floor(std::log10(ax)));
  if (std::pow(10.0L, e) > ax) --e;
  if (std::pow(10.0L, e + 1) <= ax) ++e;
  const long double unit = std::pow(10.0L, e - 14) * (1 + 1e-12L);
  const long double half = ax + unit / 2 > std::numeric_limits<double>::max() ? unit : unit / 2;
  return half + std::ldexp(1.0L, std::ilogb(X) - 52);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  qelfuzz::TInput in(Data, Size);
  const double x = in.Double();
  const int32_t width = in.Small(-40, 40), decimals = in.Small(0, 25), sig = in.Small(1, 18);

  CheckFixed(x, width, decimals);
  CheckScientific(x, width, false);
  CheckScientific(x, width, true);

  // zero padding: the blanks become zeros and a '-' moves to the front
  std::string blank = strff(x, std::abs(width), decimals);
  const size_t k = blank.find_first_not_of(' ');
  if (std::isfinite(x) && blank[k] == '-') blank = "-" + std::string(k, '0') + blank.substr(k + 1);
  else if (std::isfinite(x)) blank = std::string(k, '0') + blank.substr(k);
  FUZZ_CHECK(strff(x, -std::abs(width), decimals) == blank);
  const std::string plus = strffForcePlus(x, width, decimals), plain = strff(x, width, decimals);
  FUZZ_CHECK((plus.find('+') != std::string::npos) == !(x < 0));
  FUZZ_CHECK(std::count(plus.begin(), plus.end(), '+') + std::count(plus.begin(), plus.end(), '-') == 1);
  FUZZ_CHECK(plus.size() == plain.size() || plus.size() == plain.size() + 1);

  // FloatToStr keeps 15 significant digits and reads back to a text of its own
  const std::string f = FloatToStr(x);
  double y;
  if (std::isfinite(x)) {
    FUZZ_CHECK(TryStrToFloat(f, y, '.') && FloatToStr(y) == f);
    FUZZ_CHECK(std::fabs(static_cast<long double>(y) - x) <= FifteenDigitError(x));
    FUZZ_CHECK(TryStrToFloat(FloatToStr(x, ','), y, ',') && FloatToStr(y) == f);
  } else {
    FUZZ_CHECK(f == (std::isnan(x) ? "NAN" : x < 0 ? "-INF" : "INF"));
  }

  // (three-digit exponents do not fit the short form: its field is all '*')
  const std::string sd = SigDigStr(x, width, sig);
  if (sd.find('*') == std::string::npos) CheckReadsBack(sd, x, 0.5 * std::pow(10.0, 1 - sig) * (1 + 1e-12), 0);
  // AutoFormatData writes 0.1 <= |x| < 1 with one digit less (0.5 is "0.50")
  const int32_t autoSig = std::clamp(sig, 2, 16) - (std::fabs(x) < 1 ? 1 : 0);
  const std::string a = AutoFormatData(x, sig, decimals % 2 == 1);
  FUZZ_CHECK(a.find(' ') == std::string::npos);
  if (a.find('*') == std::string::npos) CheckReadsBack(a, x, 0.5 * std::pow(10.0, 1 - autoSig) * (1 + 1e-12), 0, 3);
  const int32_t fd = decimals % 9;
  const std::string fdText = FormatData(x, width, fd);
  if (fdText.find('*') != std::string::npos) {
    FUZZ_CHECK(fdText.find_first_not_of('*') == std::string::npos);
  } else if (fdText.find('E') == std::string::npos) {
    CheckReadsBack(fdText, x, 1e-16, 0.5 * std::pow(10.0, -fd) * (1 + 1e-12));
  } else {
    const int32_t mantissa = std::clamp(std::abs(width + 6) - 7, 1, 17);
    CheckReadsBack(fdText, x, 0.5 * std::pow(10.0, -mantissa) * (1 + 1e-12), 0);
  }

  const std::string t = TimeString(x, sig % 7);
  if (sig % 7 == 1 && x >= 0 && x <= 1e15) {
    // hours take as many digits as they need
    int64_t h = 0;
    const char* colon = std::from_chars(t.data(), t.data() + t.size(), h).ptr;
    int32_t p = static_cast<int32_t>(colon - t.data()) + 2;
    const int32_t m = ScanDecimal(t, p), s = ScanDecimal(t, ++p);
    FUZZ_CHECK(m < 60 && s < 60 && std::fabs(h * 3600.0 + m * 60.0 + s - x) < 1 + 1e-9 * x);
  }
  return 0;
}
