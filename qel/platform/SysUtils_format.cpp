// Format: numbers are rounded on their exact decimal expansion, which
// std::to_chars writes out in full (a double has at most 767 significant
// digits), so ties go away from zero whatever the C library's rounding does.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

#include "qel/platform/SysUtils.h"

namespace qel {

namespace {

// Takes the failures of Format: an incomplete or unknown specifier, too few arguments, or an
// argument of the wrong kind.
[[noreturn]] void FormatError(std::string_view Fmt) {
  throw EConvertError("Format '" + std::string(Fmt) + "' invalid or incompatible with argument");
}

// |x| = 0.D * 10^Exp with D the digits (no leading zero); D empty for 0.
struct TDecimal {
  // Trailing zeros are trimmed as well, so 1200 is held as "12" with Exp 4.
  std::string Digits;
  int32_t Exp = 0;
};

TDecimal ExactDecimal(double x) {
  TDecimal d;
  x = std::fabs(x);
  if (x == 0) return d;
  char buf[840];
  // 780 decimals make 781 significant digits, more than a double can need, so nothing is rounded
  // here and RoundTo does the only rounding. The longest result is 787 characters, which fits buf.
  const auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific, 780);
  const std::string_view s(buf, static_cast<size_t>(r.ptr - buf));
  const size_t e = s.find('e');
  for (size_t i = 0; i < e; ++i)
    if (s[i] != '.') d.Digits.push_back(s[i]);
  int32_t exp10 = 0;
  // from_chars does not accept a leading '+', so it is stepped over; a '-' stays.
  std::from_chars(s.data() + e + 1 + (s[e + 1] == '+'), s.data() + s.size(), exp10);
  // Moving the point before the first digit adds one: 1.5e+00 is 0.15 * 10^1.
  d.Exp = exp10 + 1;
  while (!d.Digits.empty() && d.Digits.back() == '0') d.Digits.pop_back();
  return d;
}

// Keeps Keep leading digits, rounding half away from zero; Keep <= 0 leaves
// 0 or one unit of the first dropped position.
void RoundTo(TDecimal& d, int32_t Keep) {
  if (static_cast<int32_t>(d.Digits.size()) <= Keep) return;
  // The value is below a tenth of the unit being kept, so it can only become 0, as 0.004 does at
  // one decimal.
  if (Keep < 0) {
    d.Digits.clear();
    d.Exp = 0;
    return;
  }
  // The first dropped digit decides alone because the digits are exact: 0.125 to two decimals
  // gives 0.13, while 1.005, stored slightly below that, gives 1.00.
  const bool up = d.Digits[static_cast<size_t>(Keep)] >= '5';
  d.Digits.resize(static_cast<size_t>(Keep));
  if (up) {
    int32_t i = Keep - 1;
    while (i >= 0 && d.Digits[static_cast<size_t>(i)] == '9') d.Digits[static_cast<size_t>(i--)] = '0';
    if (i >= 0) {
      ++d.Digits[static_cast<size_t>(i)];
    } else {
      // The carry ran off the front: 9.96 with Keep 2 goes from "99" to "00" to "100", and Exp
      // from 1 to 2, which reads as 10.
      d.Digits.insert(d.Digits.begin(), '1');
      ++d.Exp;
    }
  }
  while (!d.Digits.empty() && d.Digits.back() == '0') d.Digits.pop_back();
  if (d.Digits.empty()) d.Exp = 0;
}

// Positions outside the stored digits read as '0', which restores trimmed zeros and supplies those
// between the point and the first digit of a small number.
char DigitAt(const TDecimal& d, int32_t i) {
  return i >= 0 && i < static_cast<int32_t>(d.Digits.size()) ? d.Digits[static_cast<size_t>(i)] : '0';
}

// NaN is tested first because it compares false with 0 and would otherwise come out as INF.
std::string NonFinite(double x) { return std::isnan(x) ? "NAN" : x < 0 ? "-INF" : "INF"; }

// Fixed form with Decimals decimals; Thousands 0: no grouping.
std::string FixedText(double x, int32_t Decimals, char DecSep, char Thousands) {
  if (!std::isfinite(x)) return NonFinite(x);
  TDecimal d = ExactDecimal(x);
  // Exp is the number of integer digits, so 1234.5678 with 2 decimals keeps 4 + 2 digits. A carry
  // can raise d.Exp, so it must be read after this call.
  RoundTo(d, d.Exp + Decimals);
  std::string intPart;
  for (int32_t i = 0; i < d.Exp; ++i) intPart.push_back(DigitAt(d, i));
  if (intPart.empty()) intPart = "0";
  // The sign is decided after rounding, so -0.004 with two decimals gives 0.00 without a minus.
  std::string out = !d.Digits.empty() && x < 0 ? "-" : "";
  if (Thousands != 0) {
    for (size_t i = 0; i < intPart.size(); ++i) {
      // Counts the digits still to come: 1234567 gets separators before its 2nd and 5th digits,
      // where 6 and 3 remain.
      if (i > 0 && (intPart.size() - i) % 3 == 0) out.push_back(Thousands);
      out.push_back(intPart[i]);
    }
  } else {
    out += intPart;
  }
  if (Decimals > 0) {
    out.push_back(DecSep);
    for (int32_t i = 0; i < Decimals; ++i) out.push_back(DigitAt(d, d.Exp + i));
  }
  return out;
}

// Digits d0 d1 ... (Count of them; TrimZeros drops trailing zeros) as
// "d0.d1...E+xxx".
std::string ScientificText(double x, int32_t Count, bool TrimZeros, char DecSep) {
  if (!std::isfinite(x)) return NonFinite(x);
  TDecimal d = ExactDecimal(x);
  RoundTo(d, Count);
  // The point moves behind the first digit, hence one less than Exp: 1234.5 with Count 3 gives
  // 1.23E+003.
  const int32_t exp10 = d.Digits.empty() ? 0 : d.Exp - 1;
  int32_t shown = TrimZeros ? std::max<int32_t>(1, static_cast<int32_t>(d.Digits.size())) : Count;
  std::string out = !d.Digits.empty() && x < 0 ? "-" : "";
  out.push_back(DigitAt(d, 0));
  if (shown > 1) out.push_back(DecSep);
  for (int32_t i = 1; i < shown; ++i) out.push_back(DigitAt(d, i));
  out += exp10 < 0 ? "E-" : "E+";
  std::string e = std::to_string(exp10 < 0 ? -exp10 : exp10);
  out += std::string(e.size() < 3 ? 3 - e.size() : 0, '0') + e;
  return out;
}

std::string GeneralText(double x, int32_t Precision, char DecSep) {
  if (!std::isfinite(x)) return NonFinite(x);
  TDecimal d = ExactDecimal(x);
  RoundTo(d, Precision);
  if (d.Digits.empty()) return "0";
  // Scientific form is for values with more integer digits than Precision. It gets x, not d, so
  // the digits are rounded once from the exact value; 1234567 at precision 4 gives 1.235E+006.
  if (d.Exp > Precision || std::fabs(x) < 0.00001) return ScientificText(x, Precision, true, DecSep);
  std::string out = x < 0 ? "-" : "";
  if (d.Exp <= 0) {
    out += "0";
    out.push_back(DecSep);
    out += std::string(static_cast<size_t>(-d.Exp), '0') + d.Digits;
    return out;
  }
  for (int32_t i = 0; i < d.Exp; ++i) out.push_back(DigitAt(d, i));
  if (static_cast<int32_t>(d.Digits.size()) > d.Exp) {
    out.push_back(DecSep);
    out += d.Digits.substr(static_cast<size_t>(d.Exp));
  }
  return out;
}

std::string IntegerText(const TFormatArg& a, bool Hex, int32_t Precision) {
  std::string digits;
  bool neg = false;
  if (Hex) {
    // Keeps a negative 32-bit argument to eight hex digits: -1 gives FFFFFFFF, not sixteen Fs.
    const uint64_t mask = a.Bits() == 32 ? 0xFFFFFFFFull : ~0ull;
    digits = IntToHex(static_cast<uint64_t>(a.AsInt()) & mask, 1);
  } else {
    neg = a.AsInt() < 0;
    // Negating in unsigned arithmetic also works for the lowest int64_t, whose magnitude no
    // int64_t can hold.
    const uint64_t mag = neg ? 0 - static_cast<uint64_t>(a.AsInt()) : static_cast<uint64_t>(a.AsInt());
    digits = std::to_string(mag);
  }
  // Precision counts digits without the sign: -5 with precision 3 gives -005.
  if (static_cast<int32_t>(digits.size()) < Precision)
    digits.insert(0, static_cast<size_t>(Precision) - digits.size(), '0');
  return neg ? "-" + digits : digits;
}

}  // namespace

std::string Format(std::string_view Fmt, std::initializer_list<TFormatArg> Args) {
  return Format(Fmt, Args, FormatSettings);
}

std::string Format(std::string_view Fmt, std::initializer_list<TFormatArg> Args, const TFormatSettings& Settings) {
  std::string out;
  const TFormatArg* args = Args.begin();
  const size_t count = Args.size();
  // An explicit index moves this cursor, and later specifiers go on from there: "%1:s %s" uses
  // arguments 1 and 2.
  size_t next = 0;
  size_t i = 0;
  auto take = [&]() -> const TFormatArg& {
    if (next >= count) FormatError(Fmt);
    return args[next++];
  };
  // a number or '*'; -1 when there is none
  auto number = [&]() -> int64_t {
    if (i < Fmt.size() && Fmt[i] == '*') {
      ++i;
      const TFormatArg& a = take();
      if (a.Kind() != TFormatArg::fkInt) FormatError(Fmt);
      // A '*' consumes an argument, so width and precision come before the value. Negative ones
      // become 0, and the cap bounds the padding.
      return std::clamp<int64_t>(a.AsInt(), 0, 1 << 20);
    }
    if (i >= Fmt.size() || Fmt[i] < '0' || Fmt[i] > '9') return -1;
    int64_t v = 0;
    while (i < Fmt.size() && Fmt[i] >= '0' && Fmt[i] <= '9') v = std::min<int64_t>(v * 10 + (Fmt[i++] - '0'), 1 << 20);
    return v;
  };
  while (i < Fmt.size()) {
    const char c = Fmt[i++];
    if (c != '%') {
      out.push_back(c);
      continue;
    }
    if (i < Fmt.size() && Fmt[i] == '%') {
      out.push_back('%');
      ++i;
      continue;
    }
    // an index is a number followed by ':'
    size_t j = i;
    while (j < Fmt.size() && Fmt[j] >= '0' && Fmt[j] <= '9') ++j;
    // Without a colon i has not moved, and the same digits are read again as the width.
    if (j > i && j < Fmt.size() && Fmt[j] == ':') {
      next = static_cast<size_t>(number());
      i = j + 1;
    }
    const bool left = i < Fmt.size() && Fmt[i] == '-';
    if (left) ++i;
    const int64_t width = number();
    int64_t prec = -1;
    if (i < Fmt.size() && Fmt[i] == '.') {
      ++i;
      // A '.' without a number means precision 0, unlike no '.' at all, which leaves -1 and
      // selects the defaults below.
      prec = std::max<int64_t>(number(), 0);
    }
    if (i >= Fmt.size()) FormatError(Fmt);
    // Setting this bit lower-cases ASCII letters, so 'D' works like 'd'.
    const char type = static_cast<char>(Fmt[i++] | 0x20);
    const TFormatArg& a = take();
    const int32_t p = static_cast<int32_t>(prec);
    std::string field;
    switch (type) {
      case 'd':
      case 'x':
        if (a.Kind() != TFormatArg::fkInt) FormatError(Fmt);
        field = IntegerText(a, type == 'x', p);
        break;
      case 'f':
      case 'n':
        if (a.Kind() == TFormatArg::fkText) FormatError(Fmt);
        field = FixedText(a.AsFloat(), prec < 0 ? 2 : std::min(p, 18), Settings.DecimalSeparator,
                          type == 'n' ? Settings.ThousandSeparator : '\0');
        break;
      case 'e':
        if (a.Kind() == TFormatArg::fkText) FormatError(Fmt);
        field = ScientificText(a.AsFloat(), prec < 0 ? 15 : std::clamp(p, 1, 18), false, Settings.DecimalSeparator);
        break;
      case 'g':
        if (a.Kind() == TFormatArg::fkText) FormatError(Fmt);
        field = GeneralText(a.AsFloat(), prec < 0 ? 15 : std::clamp(p, 1, 18), Settings.DecimalSeparator);
        break;
      case 's':
        if (a.Kind() != TFormatArg::fkText) FormatError(Fmt);
        field = prec < 0 ? std::string(a.AsText()) : std::string(Utf8Head(a.AsText(), static_cast<size_t>(prec)));
        break;
      default:
        FormatError(Fmt);
    }
    const size_t w = width < 0 ? 0 : static_cast<size_t>(width);
    // Width only pads; a longer field is kept whole.
    if (field.size() < w) {
      if (left)
        field.append(w - field.size(), ' ');
      else
        field.insert(0, w - field.size(), ' ');
    }
    out += field;
  }
  return out;
}

}  // namespace qel
