/*
 * Converts numbers, text, dates and file names between their string and binary forms, and wraps a
 * few file system calls. The Try functions do the parsing and report failure as false, while the
 * throwing and default-value variants call them. DecodeUtf8 is the shared basis for stepping
 * through characters and for Latin-1 case mapping. Dates are day counts held in a double:
 * SplitDateTime and CivilFromDays take them apart, and ReadPattern hands the formatted pieces to a
 * sink. Functions called without settings or a separator read the global FormatSettings, so
 * changing it changes their results.
 */
#include "qel/platform/SysUtils.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <sys/stat.h>
#include <unistd.h>

#include "qel/platform/System.h"
#include "qel/platform/detail/DatePattern.h"

namespace qel {

// It is read without a lock, so it must not be changed while another thread converts or formats
// with it.
TFormatSettings FormatSettings;

// ---- integers ------------------------------------------------------------------

std::string IntToStr(int64_t value) { return std::to_string(value); }

// Digits come out lowest first and are reversed at the end; the do loop makes zero give one digit.
// The digits argument is a minimum and never cuts: 255 with 4 gives "00FF", 4096 with 2 gives
// "1000".
std::string IntToHex(uint64_t value, int32_t digits) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  do {
    out.push_back(hex[value & 15u]);
    value >>= 4;
  } while (value != 0);
  while (static_cast<int32_t>(out.size()) < digits) out.push_back('0');
  std::reverse(out.begin(), out.end());
  return out;
}

namespace {
std::string_view TrimView(std::string_view s) {
  // Control characters count as blanks along with the space. The unsigned comparison keeps UTF-8
  // bytes from 0x80 up, which a signed char would make negative. The result points into s and
  // lives no longer than its text.
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return s.substr(b, e - b);
}
}  // namespace

// Accepts surrounding blanks, one sign, and hexadecimal after '$' or "0x". On failure value is
// left untouched.
bool TryStrToInt64(std::string_view s, int64_t& value) {
  s = TrimView(s);
  bool neg = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  int base = 10;
  if (!s.empty() && s[0] == '$') {
    base = 16;
    s.remove_prefix(1);
  } else if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    base = 16;
    s.remove_prefix(2);
  }
  if (s.empty()) return false;
  uint64_t mag = 0;
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), mag, base);
  // Trailing characters as in "12a", a second sign, and magnitudes beyond 64 bits all end here.
  if (ec != std::errc() || ptr != s.data() + s.size()) return false;
  if (base == 16) {  // hexadecimal texts give the bit pattern
    // "$FFFFFFFFFFFFFFFF" gives -1. The negation is done on the unsigned value, where wrapping is
    // defined.
    value = static_cast<int64_t>(neg ? (~mag + 1) : mag);
    return true;
  }
  if (neg) {
    // The negative side reaches one further than the positive: a magnitude of 2^63 is allowed here
    // and becomes INT64_MIN.
    if (mag > uint64_t{1} << 63) return false;
    value = static_cast<int64_t>(~mag + 1);
  } else {
    if (mag > static_cast<uint64_t>(INT64_MAX)) return false;
    value = static_cast<int64_t>(mag);
  }
  return true;
}

bool TryStrToInt(std::string_view s, int32_t& value) {
  int64_t v;
  if (!TryStrToInt64(s, v)) return false;
  if (v < INT32_MIN || v > INT32_MAX) {
    // '$FFFFFFFF' style texts are 32-bit patterns
    std::string_view t = TrimView(s);
    if (!t.empty() && (t[0] == '+' || t[0] == '-')) t.remove_prefix(1);
    const bool hex = !t.empty() && (t[0] == '$' || (t.size() > 2 && t[1] == 'x'));
    // "$FFFFFFFF" parses as 4294967295, fits in 32 bits and becomes -1 in the cast below, while
    // the decimal text 4294967295 is refused. The unsigned comparison also refuses negative values
    // that are out of range.
    if (!hex || static_cast<uint64_t>(v) > 0xFFFFFFFFull) return false;
  }
  value = static_cast<int32_t>(static_cast<uint32_t>(v));
  return true;
}

int32_t StrToInt(std::string_view s) {
  int32_t v;
  if (!TryStrToInt(s, v)) throw EConvertError("'" + std::string(s) + "' is not a valid integer value");
  return v;
}

int64_t StrToInt64(std::string_view s) {
  int64_t v;
  if (!TryStrToInt64(s, v)) throw EConvertError("'" + std::string(s) + "' is not a valid integer value");
  return v;
}

int32_t StrToIntDef(std::string_view s, int32_t def) {
  int32_t v;
  return TryStrToInt(s, v) ? v : def;
}

// ---- floating point --------------------------------------------------------------

std::string FloatToStr(double value) { return FloatToStr(value, FormatSettings.DecimalSeparator); }

// Rounds to 15 significant digits, drops trailing zeros, and writes plain notation for decimal
// exponents from -5 to 14 and E notation otherwise. So 1e14 gives "100000000000000" and 1e15 gives
// "1E15".
std::string FloatToStr(double value, char decimalSeparator) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
  // This also catches negative zero, which is therefore shown without a sign.
  if (value == 0) return "0";
  char buf[40];
  // One digit before the point and 14 after it make the 15. The longest result, with sign and a
  // three-digit exponent, has 22 characters, so the buffer always suffices.
  const char* const end = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, 14).ptr;
  // buf: [-]d.dddddddddddddde[+-]xx
  const std::string_view s(buf, static_cast<size_t>(end - buf));
  const size_t epos = s.find('e');
  int exp10 = 0;
  // from_chars refuses a leading '+', so that is skipped; a '-' is left for it to read.
  std::from_chars(buf + epos + (s[epos + 1] == '+' ? 2 : 1), end, exp10);
  const bool neg = s[0] == '-';
  std::string digits;
  for (size_t i = neg ? 1 : 0; i < epos; ++i)
    if (s[i] != '.') digits.push_back(s[i]);
  // Parsing the rounded text again shows whether rounding left the double range. The largest
  // double arrives as 1.79769313486232e+308, which is too large, and its digits are changed to end
  // in 231.
  double readBack;
  if (std::from_chars(buf, end, readBack).ec == std::errc::result_out_of_range) {
    // The largest doubles round up beyond the double range at 15 digits; one
    // unit less in the last digit keeps the text readable.
    size_t i = digits.size();
    while (digits[--i] == '0') digits[i] = '9';
    --digits[i];
  }
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  std::string out = neg ? "-" : "";
  if (exp10 >= -5 && exp10 < 15) {
    if (exp10 < 0) {
      out += '0';
      out += decimalSeparator;
      // 0.00125 has the digits 125 and exponent -3, so two zeros go between the separator and the
      // digits.
      out.append(static_cast<size_t>(-exp10 - 1), '0');
      out += digits;
    } else {
      const size_t intDigits = static_cast<size_t>(exp10) + 1;
      // With digits 12 and exponent 3 there are four integer places, so two zeros are appended for
      // 1200. With digits 125 and exponent 1 the separator goes after the second digit, giving
      // 12.5.
      if (digits.size() <= intDigits) {
        out += digits;
        out.append(intDigits - digits.size(), '0');
      } else {
        out += digits.substr(0, intDigits);
        out += decimalSeparator;
        out += digits.substr(intDigits);
      }
    }
  } else {
    out += digits[0];
    if (digits.size() > 1) {
      out += decimalSeparator;
      out += digits.substr(1);
    }
    out += 'E';
    out += std::to_string(exp10);
  }
  return out;
}

namespace {
// Checks the shape [sign] digits [sep digits] [E [sign] digits] (at least one
// mantissa digit) and copies it with '.' as separator.
bool NormaliseFloatText(std::string_view s, char sep, std::string& out) {
  s = TrimView(s);
  out.clear();
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    // A '+' is dropped because from_chars does not accept one in front of a number.
    if (s[i] == '-') out += '-';
    ++i;
  }
  int mant = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') out += s[i++], ++mant;
  if (i < s.size() && s[i] == sep) {
    out += '.';
    ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') out += s[i++], ++mant;
  }
  // Digits on either side of the separator are enough, so "5." and ".5" pass while a lone
  // separator does not.
  if (mant == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    out += 'e';
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) out += s[i++];
    int ed = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') out += s[i++], ++ed;
    if (ed == 0) return false;
  }
  // Anything left over, such as a thousands separator, makes the text invalid.
  return i == s.size();
}

// Whether a normalised number text that does not fit the type is too large
// rather than too small: the decimal exponent of its first significant digit
// is not negative.
bool Overflows(std::string_view t) {
  // For "0.001e400" lead ends at -3, and -3 + 400 is not negative, so the number is too large. For
  // "123e-400" lead is 2, and 2 - 400 is negative, so it is too small.
  int64_t lead = 0;
  bool seen = false, frac = false;
  size_t i = 0;
  for (; i < t.size() && t[i] != 'e'; ++i) {
    const char c = t[i];
    if (c == '.') {
      frac = true;
    } else if (c >= '0' && c <= '9') {
      if (!seen) {
        seen = c != '0';
        if (frac) --lead;  // each fraction digit up to the first significant one
      } else if (!frac) {
        ++lead;  // each integer digit after the first significant one
      }
    }
  }
  if (!seen) return false;
  int64_t exp = 0;
  if (i < t.size()) {
    size_t k = i + 1;
    const bool neg = k < t.size() && t[k] == '-';
    if (k < t.size() && (t[k] == '-' || t[k] == '+')) ++k;
    // The cap keeps a very long exponent from overflowing exp.
    for (; k < t.size(); ++k) exp = std::min<int64_t>(exp * 10 + (t[k] - '0'), int64_t{1} << 40);
    if (neg) exp = -exp;
  }
  return lead + exp >= 0;
}

// Text to a floating-point type; underflow gives zero, overflow fails.
template <typename T>
bool TextToFloat(std::string_view s, char decimalSeparator, T& value) {
  std::string t;
  if (!NormaliseFloatText(s, decimalSeparator, t)) return false;
  T v;
  auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (ec == std::errc::result_out_of_range) {
    // from_chars reports too large and too small with the same code and leaves v unwritten, so the
    // text itself decides, and zero is stored by hand.
    if (Overflows(t)) return false;
    v = 0;
  } else if (ec != std::errc()) {
    return false;
  }
  value = v;
  return true;
}
}  // namespace

bool TryStrToFloat(std::string_view s, double& value, char decimalSeparator) {
  return TextToFloat(s, decimalSeparator, value);
}

bool TryStrToFloat(std::string_view s, Extended& value, char decimalSeparator) {
  return TextToFloat(s, decimalSeparator, value);
}

bool TryStrToFloat(std::string_view s, double& value) {
  return TryStrToFloat(s, value, FormatSettings.DecimalSeparator);
}

double StrToFloat(std::string_view s) {
  double v;
  // The message quotes the text as it was passed in, blanks included.
  if (!TryStrToFloat(s, v)) throw EConvertError("'" + std::string(s) + "' is not a valid floating point value");
  return v;
}

double StrToFloatDef(std::string_view s, double def) {
  double v;
  return TryStrToFloat(s, v) ? v : def;
}

// ---- case and trimming ---------------------------------------------------------------

std::string UpperCase(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return r;
}

std::string LowerCase(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return r;
}

std::string_view Utf8Head(std::string_view s, size_t MaxBytes) {
  if (MaxBytes >= s.size()) return s;
  // Steps back while the first byte to be dropped is a continuation byte, so no character is cut
  // in half. For "aé", three bytes long, a limit of 2 lands inside the é and gives "a".
  size_t n = MaxBytes;
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  return s.substr(0, n);
}

// i must be below s.size() on entry. It moves forward by at least one byte whatever the input, so
// a loop over a text always ends.
uint32_t DecodeUtf8(std::string_view s, size_t& i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  auto cont = [&](size_t k) {
    return i + k < s.size() && (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
  };
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  // Lead bytes 0xC0 and 0xC1 are left out because they could only encode ASCII in an overlong
  // form.
  if (b0 >= 0xC2 && b0 < 0xE0 && cont(1)) {
    const uint32_t cp = ((b0 & 0x1Fu) << 6) | (static_cast<unsigned char>(s[i + 1]) & 0x3Fu);
    i += 2;
    return cp;
  }
  if (b0 >= 0xE0 && b0 < 0xF0 && cont(1) && cont(2)) {
    const uint32_t cp = ((b0 & 0x0Fu) << 12) | ((static_cast<unsigned char>(s[i + 1]) & 0x3Fu) << 6) |
                        (static_cast<unsigned char>(s[i + 2]) & 0x3Fu);
    // Refuses overlong forms and the surrogate range. The lead byte then falls through to the end
    // and is taken as a single byte.
    if (cp >= 0x800 && (cp < 0xD800 || cp > 0xDFFF)) {
      i += 3;
      return cp;
    }
  }
  if (b0 >= 0xF0 && b0 < 0xF5 && cont(1) && cont(2) && cont(3)) {
    const uint32_t cp = ((b0 & 0x07u) << 18) | ((static_cast<unsigned char>(s[i + 1]) & 0x3Fu) << 12) |
                        ((static_cast<unsigned char>(s[i + 2]) & 0x3Fu) << 6) |
                        (static_cast<unsigned char>(s[i + 3]) & 0x3Fu);
    // Refuses overlong forms and values above the last Unicode code point.
    if (cp >= 0x10000 && cp <= 0x10FFFF) {
      i += 4;
      return cp;
    }
  }
  ++i;  // a stray byte stands for itself
  // The result can equal a real character from U+0080 to U+00FF. A caller that needs to tell them
  // apart must look at how far i moved: one byte here, two for the real character.
  return b0;
}

size_t Utf8NextChar(std::string_view s, size_t i) {
  if (i >= s.size()) return s.size();
  if (static_cast<unsigned char>(s[i]) < 0x80) return i + 1;
  // i is a copy here, so the caller's index does not move.
  DecodeUtf8(s, i);
  return i;
}

namespace {
bool IsContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }
}  // namespace

size_t Utf8PrevChar(std::string_view s, size_t i) {
  if (i == 0) return 0;
  if (i > s.size()) i = s.size();
  // Every byte that is not a continuation byte starts a character; a
  // continuation byte belongs to the valid sequence of the lead before it
  // (at most three bytes back) or stands alone.
  const size_t last = i - 1;
  for (size_t j = last + 1; j-- > 0 && last - j <= 3;) {
    if (IsContinuation(s[j])) continue;
    // The lead counts only if its sequence reaches the last byte. In the bytes C3 A9 A9 with i =
    // 3, the character at 0 ends at 2, so the final A9 stands alone and 2 is returned.
    return Utf8NextChar(s, j) > last ? j : last;
  }
  return last;
}

bool Utf8IsBoundary(std::string_view s, size_t i) {
  // Both the start and the end of the text are boundaries; a position past the end is not.
  if (i == 0 || i >= s.size()) return i <= s.size();
  if (!IsContinuation(s[i])) return true;
  // i lies inside the character that starts at the lead before it, if any
  const size_t p = Utf8PrevChar(s, i);
  return Utf8NextChar(s, p) == i;
}

void AppendUtf8(std::string& out, uint32_t cp) {
  // The value decides the length: one byte below 0x80, two below 0x800, three below 0x10000,
  // otherwise four. U+00E9 becomes C3 A9, from 0xC0 | 3 and 0x80 | 0x29.
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

namespace {
uint32_t Latin1Upper(uint32_t c) {
  if (c >= 'a' && c <= 'z') return c - 32;
  // The capitals lie 32 below the small letters; 0xF7 is the division sign. The sharp s (0xDF) and
  // y with diaeresis (0xFF) stay, having no single capital within Latin-1.
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 32;
  return c;
}
uint32_t Latin1Lower(uint32_t c) {
  if (c >= 'A' && c <= 'Z') return c + 32;
  // 0xD7 is the multiplication sign, which has no lower case.
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;
  return c;
}
template <typename F>
std::string MapLatin1(std::string_view s, F f) {
  std::string out;
  // Latin1Upper and Latin1Lower keep a character in its one-byte or two-byte range, so the result
  // is as long as the input.
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    const size_t start = i;
    const uint32_t cp = DecodeUtf8(s, i);
    // The two-byte test separates a real U+00E9 from a stray byte E9, which decodes to the same
    // value and must be copied unchanged.
    if (cp < 0x80 || (i - start == 2 && cp < 0x100)) {
      AppendUtf8(out, f(cp));
    } else {
      out.append(s.substr(start, i - start));  // stray bytes and other scripts stay
    }
  }
  return out;
}
}  // namespace

std::string AnsiUpperCase(std::string_view s) { return MapLatin1(s, Latin1Upper); }
std::string AnsiLowerCase(std::string_view s) { return MapLatin1(s, Latin1Lower); }

int32_t CompareStr(std::string_view a, std::string_view b) {
  // Bytes compare as unsigned, so valid UTF-8 texts sort by code point. The sign is reduced to -1,
  // 0 or 1.
  const int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// Folding to upper case puts '_' after the letters, while AnsiCompareText folds to lower case and
// puts it before them. The two orders must not be mixed for one sorted list.
int32_t CompareText(std::string_view a, std::string_view b) { return CompareStr(UpperCase(a), UpperCase(b)); }
bool SameText(std::string_view a, std::string_view b) {
  // ASCII folding never changes the length, so texts of different size cannot match.
  if (a.size() != b.size()) return false;
  const auto up = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
  for (size_t i = 0; i < a.size(); ++i)
    if (up(a[i]) != up(b[i])) return false;
  return true;
}
int32_t AnsiCompareText(std::string_view a, std::string_view b) {
  return CompareStr(AnsiLowerCase(a), AnsiLowerCase(b));
}
bool AnsiSameText(std::string_view a, std::string_view b) { return AnsiCompareText(a, b) == 0; }

std::string Trim(std::string_view s) { return std::string(TrimView(s)); }

std::string TrimLeft(std::string_view s) {
  size_t b = 0;
  while (b < s.size() && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  return std::string(s.substr(b));
}

std::string TrimRight(std::string_view s) {
  size_t e = s.size();
  while (e > 0 && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return std::string(s.substr(0, e));
}

// Positions count from 1 and are bytes, with 0 for not found. Searching for "b" in "abcb" from
// offset 3 gives 4. An empty sub is never found.
int32_t Pos(std::string_view sub, std::string_view s, int32_t offset) {
  if (sub.empty() || offset < 1 || static_cast<size_t>(offset) > s.size()) return 0;
  const size_t p = s.find(sub, static_cast<size_t>(offset - 1));
  return p == std::string_view::npos ? 0 : static_cast<int32_t>(p + 1);
}

std::string Copy(std::string_view s, int64_t index, int64_t count) {
  // An index below 1 moves to the start without shortening count, and a count past the end is cut:
  // "abc" from 2 with count 100 gives "bc".
  if (index < 1) index = 1;
  if (count <= 0 || index > static_cast<int64_t>(s.size())) return {};
  const auto start = static_cast<size_t>(index - 1);
  return std::string(s.substr(start, static_cast<size_t>(std::min<int64_t>(count, static_cast<int64_t>(s.size() - start)))));
}

std::string StringOfChar(char c, int64_t count) { return count > 0 ? std::string(static_cast<size_t>(count), c) : std::string(); }

// ---- dates and times ------------------------------------------------------------

namespace {
// Days since 1970-01-01 of a proleptic Gregorian date and back.
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
  // Years are counted from March, so the leap day comes last and January and February belong to
  // the year before. For 1970-01-01, y is 1969, era 4, yoe 369, doy 306 and doe 135080; 4 * 146097
  // + 135080 - 719468 is 0.
  y -= m <= 2;
  // Division truncates toward zero, so negative years are shifted first to round down and keep yoe
  // within 0 to 399.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t z, int64_t& y, int64_t& m, int64_t& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  // Takes out the leap days passed so far before dividing by 365. On the last day of a 400-year
  // era, doe 146096, this gives 145999 / 365 = 399 and not 400.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = yoe + era * 400;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  // January and February go back to the calendar year that follows the March-based one.
  y += m <= 2;
}

constexpr int64_t UnixDateDelta = 25569;  // 1970-01-01 as a day number
constexpr double MinDateTime = -693593.0;  // 0001-01-01
constexpr double MaxDateTime = 2958466.0;  // 10000-01-01

// Day number and milliseconds of the day, rounded to the millisecond.
bool SplitDateTime(TDateTime dt, int64_t& day, int64_t& msec) {
  // Written as a negated condition so that NaN fails too. The extra day below the minimum is
  // needed because times on negative days count away from zero: noon on 0001-01-01 is -693593.5.
  if (!(dt > MinDateTime - 1.0 && dt < MaxDateTime)) return false;
  day = static_cast<int64_t>(std::trunc(dt));
  // The fraction is a time of day whatever the sign, so -1.25 is day -1 at 06:00, not 18:00 of the
  // day before.
  msec = static_cast<int64_t>(std::nearbyint(std::fabs(dt - static_cast<double>(day)) * MSecsPerDay));
  // Rounding can reach a full day; the carry then goes away from zero, in the direction in which
  // the fraction grows.
  if (msec >= static_cast<int64_t>(MSecsPerDay)) {
    msec -= static_cast<int64_t>(MSecsPerDay);
    day += dt >= 0 ? 1 : -1;
  }
  return true;
}
}  // namespace

bool IsLeapYear(int32_t year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int32_t DaysInAMonth(int32_t year, int32_t month) {
  static const int32_t days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The result 0 for a month outside 1 to 12 also keeps the table index in range.
  if (month < 1 || month > 12) return 0;
  return month == 2 && IsLeapYear(year) ? 29 : days[month - 1];
}

bool TryEncodeDate(int32_t year, int32_t month, int32_t day, TDateTime& date) {
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInAMonth(year, month))
    return false;
  date = static_cast<double>(DaysFromCivil(year, month, day) + UnixDateDelta);
  return true;
}

TDateTime EncodeDate(int32_t year, int32_t month, int32_t day) {
  TDateTime d;
  if (!TryEncodeDate(year, month, day, d)) throw EConvertError("Invalid argument to date encode");
  return d;
}

bool TryEncodeTime(int32_t hour, int32_t min, int32_t sec, int32_t msec, TDateTime& time) {
  if (hour < 0 || hour > 23 || min < 0 || min > 59 || sec < 0 || sec > 59 || msec < 0 || msec > 999) return false;
  time = (((hour * 60.0 + min) * 60.0 + sec) * 1000.0 + msec) / MSecsPerDay;
  return true;
}

TDateTime EncodeTime(int32_t hour, int32_t min, int32_t sec, int32_t msec) {
  TDateTime t;
  if (!TryEncodeTime(hour, min, sec, msec, t)) throw EConvertError("Invalid argument to time encode");
  return t;
}

TDateTime ComposeDateTime(TDateTime date, TDateTime time) {
  // Matches how SplitDateTime reads negative values: date -1 with time 0.25 gives -1.25.
  return date < 0 ? date - std::fabs(time) : date + std::fabs(time);
}

void DecodeDateTime(TDateTime dt, uint16_t& year, uint16_t& month, uint16_t& day, uint16_t& hour,
                    uint16_t& min, uint16_t& sec, uint16_t& msec) {
  int64_t dn, ms;
  if (!SplitDateTime(dt, dn, ms)) {
    year = month = day = hour = min = sec = msec = 0;
    return;
  }
  int64_t y, m, d;
  CivilFromDays(dn - UnixDateDelta, y, m, d);
  // Rounding up at the end of 9999 can carry into year 10000. Only the date is zeroed then; the
  // time fields are still filled.
  if (y < 1 || y > 9999) {
    year = month = day = 0;
  } else {
    year = static_cast<uint16_t>(y);
    month = static_cast<uint16_t>(m);
    day = static_cast<uint16_t>(d);
  }
  hour = static_cast<uint16_t>(ms / 3600000);
  min = static_cast<uint16_t>(ms / 60000 % 60);
  sec = static_cast<uint16_t>(ms / 1000 % 60);
  msec = static_cast<uint16_t>(ms % 1000);
}

void DecodeDate(TDateTime dt, uint16_t& year, uint16_t& month, uint16_t& day) {
  uint16_t h, mi, s, ms;
  DecodeDateTime(dt, year, month, day, h, mi, s, ms);
}

void DecodeTime(TDateTime dt, uint16_t& hour, uint16_t& min, uint16_t& sec, uint16_t& msec) {
  uint16_t y, m, d;
  DecodeDateTime(dt, y, m, d, hour, min, sec, msec);
}

int32_t DayOfWeek(TDateTime dt) {
  int64_t dn, ms;
  if (!SplitDateTime(dt, dn, ms)) return 0;
  // The second modulo makes negative days positive: day -1 gives 6, a Friday. Results run from 1
  // for Sunday to 7 for Saturday, and 0 is left for dates out of range.
  const int64_t r = ((dn % 7) + 7) % 7;  // day 0 (1899-12-30) was a Saturday
  return r == 0 ? 7 : static_cast<int32_t>(r);
}

TDateTime Now() {
  const auto tp = ClockNow();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(tp.time_since_epoch()).count();
  // Rounds down for times before 1970, so that msec stays within 0 to 999: -1 ms gives second -1
  // and 999 ms.
  std::time_t secs = static_cast<std::time_t>(ms >= 0 ? ms / 1000 : (ms - 999) / 1000);
  const auto msec = static_cast<int32_t>(ms - static_cast<int64_t>(secs) * 1000);
  std::tm tm{};
  localtime_r(&secs, &tm);
  TDateTime d, t;
  if (!TryEncodeDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, d)) return 0;
  // localtime_r may report second 60 for a leap second, which TryEncodeTime would refuse.
  TryEncodeTime(tm.tm_hour, tm.tm_min, std::min(tm.tm_sec, 59), msec, t);
  return ComposeDateTime(d, t);
}

TDateTime Date() { return std::trunc(Now()); }
TDateTime Time() { return Frac(Now()); }

int32_t CurrentYear() {
  uint16_t y, m, d;
  DecodeDate(Now(), y, m, d);
  return y;
}

TDateTime DateTimeFromUnix(int64_t secondsSinceEpoch) {
  // No time zone is applied, unlike in Now, so the result is in UTC: 43200 gives 25569.5, noon on
  // 1970-01-01.
  return static_cast<double>(UnixDateDelta) + static_cast<double>(secondsSinceEpoch) / SecsPerDay;
}

namespace {
std::string Pad2(int v) {
  std::string s = std::to_string(v);
  return s.size() < 2 ? "0" + s : s;
}

bool StartsWithNoCase(std::string_view s, size_t i, std::string_view what) {
  // i must not exceed s.size(), or the subtraction would wrap. The text in what must be lower
  // case, since only s is folded.
  if (s.size() - i < what.size()) return false;
  for (size_t k = 0; k < what.size(); ++k) {
    char a = s[i + k];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a + 32);
    if (a != what[k]) return false;
  }
  return true;
}

// Walks the pattern once and passes each piece to sink in order. Many pieces are views of
// temporary strings, so a sink must copy what it wants to keep. A nested pattern runs through the
// same function with its own twelve-hour setting and a greater depth.
void ReadPattern(std::string_view f, TDateTime dt, const TFormatSettings& fs, bool timeAtMidnight, int depth,
                 const detail::TDatePartSink& sink) {
  using detail::TDatePart;
  uint16_t y, mo, d, h, mi, s, ms;
  DecodeDateTime(dt, y, mo, d, h, mi, s, ms);
  // Hour shown on a 12-hour clock when the format holds an am/pm part.
  bool twelve = false;
  // The whole pattern is searched first because the hour usually stands before the am/pm part that
  // changes how it is shown.
  for (size_t k = 0; k < f.size(); ++k)
    if (StartsWithNoCase(f, k, "am/pm") || StartsWithNoCase(f, k, "a/p") || StartsWithNoCase(f, k, "ampm"))
      twelve = true;
  const int hourShown = twelve ? (h % 12 == 0 ? 12 : h % 12) : h;
  auto part = [&](TDatePart p, std::string_view text) { sink(p, text, p == TDatePart::Hour && twelve); };
  auto nested = [&](std::string_view pattern) {
    ReadPattern(pattern, dt, fs, timeAtMidnight, depth + 1, sink);
  };
  // Lets "hh:mm" show minutes while "mm/dd" shows the month. Separators, quoted texts and am/pm
  // parts leave the flag set.
  bool afterHour = false;
  size_t i = 0;
  while (i < f.size()) {
    const char c = f[i];
    const char lc = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
    // Repeated letters count together regardless of case, so "Mm" equals "mm". Any other character
    // forms a run of one.
    size_t run = 1;
    while (i + run < f.size() && ((f[i + run] | 0x20) == lc) && lc >= 'a' && lc <= 'z') ++run;
    if (c == '\'' || c == '"') {
      const size_t end = f.find(c, i + 1);
      // A quote without its partner takes the rest of the pattern as literal text.
      const size_t stop = end == std::string_view::npos ? f.size() : end;
      part(TDatePart::Literal, f.substr(i + 1, stop - i - 1));
      i = stop == f.size() ? stop : stop + 1;
      continue;
    }
    if (StartsWithNoCase(f, i, "am/pm")) {
      // The case of the pattern's first letter decides the case of the output.
      part(TDatePart::AmPm, h < 12 ? (c == 'A' ? "AM" : "am") : (c == 'A' ? "PM" : "pm"));
      i += 5;
      continue;
    }
    if (StartsWithNoCase(f, i, "a/p")) {
      part(TDatePart::AmPm, h < 12 ? (c == 'A' ? "A" : "a") : (c == 'A' ? "P" : "p"));
      i += 3;
      continue;
    }
    if (StartsWithNoCase(f, i, "ampm")) {
      part(TDatePart::AmPm, h < 12 ? fs.TimeAMString : fs.TimePMString);
      i += 4;
      continue;
    }
    switch (lc) {
      case 'y':
        // Three or more letters give four digits, so year 7 shows as "0007"; fewer give the last
        // two digits.
        if (run >= 3)
          part(TDatePart::Year, std::to_string(y).insert(0, 4 - std::min<size_t>(4, std::to_string(y).size()), '0'));
        else
          part(TDatePart::Year, Pad2(y % 100));
        afterHour = false;
        break;
      case 'm':
        // Only one or two letters can mean minutes; "mmm" and longer is a month name even right
        // after an hour. Month 0, from a date that could not be decoded, gives an empty name.
        if (afterHour && run <= 2)
          part(TDatePart::Minute, run == 1 ? std::to_string(mi) : Pad2(mi));
        else if (run <= 2)
          part(TDatePart::Month, run == 1 ? std::to_string(mo) : Pad2(mo));
        else
          part(TDatePart::Month, mo >= 1 ? (run == 3 ? fs.ShortMonthNames[mo - 1] : fs.LongMonthNames[mo - 1]) : "");
        afterHour = false;
        break;
      case 'd': {
        const int dow = DayOfWeek(dt);
        // One or two letters give the day number, three or four the weekday name, and five or more
        // the date pattern from the settings. That last form works only at depth 0, so a settings
        // pattern that contains it cannot recurse without end.
        if (run <= 2)
          part(TDatePart::Day, run == 1 ? std::to_string(d) : Pad2(d));
        else if (run <= 4)
          part(TDatePart::Weekday, dow ? (run == 3 ? fs.ShortDayNames[dow - 1] : fs.LongDayNames[dow - 1]) : "");
        else if (depth == 0)
          nested(run == 5 ? fs.ShortDateFormat : fs.LongDateFormat);
        afterHour = false;
        break;
      }
      case 'h':
        part(TDatePart::Hour, run == 1 ? std::to_string(hourShown) : Pad2(hourShown));
        afterHour = true;
        break;
      case 'n':
        part(TDatePart::Minute, run == 1 ? std::to_string(mi) : Pad2(mi));
        afterHour = false;
        break;
      case 's':
        part(TDatePart::Second, run == 1 ? std::to_string(s) : Pad2(s));
        afterHour = false;
        break;
      case 'z':
        if (run >= 3) {
          const std::string z = std::to_string(ms);
          // Milliseconds are padded on the left: 7 shows as "007" for "zzz" but as "7" for "z".
          part(TDatePart::Milliseconds, std::string(3 - z.size(), '0') + z);
        } else {
          part(TDatePart::Milliseconds, std::to_string(ms));
        }
        break;
      case 'c':
        if (depth == 0) {
          nested(fs.ShortDateFormat);
          // At exactly midnight the time is left out unless the caller asked for it.
          if (timeAtMidnight || h || mi || s || ms) {
            part(TDatePart::Literal, " ");
            nested(fs.LongTimeFormat);
          }
        }
        break;
      case 't':
        if (depth == 0) nested(run == 1 ? fs.ShortTimeFormat : fs.LongTimeFormat);
        break;
      case '/':
        part(TDatePart::Literal, std::string_view(&fs.DateSeparator, 1));
        break;
      case ':':
        part(TDatePart::Literal, std::string_view(&fs.TimeSeparator, 1));
        break;
      default:
        part(TDatePart::Literal, f.substr(i, run));
        break;
    }
    i += run;
  }
}
}  // namespace

void detail::ReadDatePattern(std::string_view Pattern, TDateTime DT, const TFormatSettings& FS, bool TimeAtMidnight,
                             const TDatePartSink& Sink) {
  ReadPattern(Pattern, DT, FS, TimeAtMidnight, 0, Sink);
}

std::string FormatDateTime(std::string_view format, TDateTime dt, const TFormatSettings& fs) {
  std::string out;
  // An empty format means "c", and the false argument leaves the time out at midnight.
  ReadPattern(format.empty() ? std::string_view("c") : format, dt, fs, false, 0,
              [&out](detail::TDatePart, std::string_view text, bool) { out += text; });
  return out;
}

std::string FormatDateTime(std::string_view format, TDateTime dt) { return FormatDateTime(format, dt, FormatSettings); }
std::string DateToStr(TDateTime dt) { return FormatDateTime("ddddd", dt); }
std::string TimeToStr(TDateTime dt) { return FormatDateTime("tt", dt); }
std::string DateTimeToStr(TDateTime dt) { return FormatDateTime("c", dt); }

// ---- file names and files ---------------------------------------------------------

namespace {
bool IsSep(char c) { return c == '/' || c == '\\'; }
size_t LastSep(std::string_view p) {
  // i stays one above the index under test, so the unsigned counter can stop at 0 without
  // wrapping.
  for (size_t i = p.size(); i > 0; --i)
    if (IsSep(p[i - 1])) return i - 1;
  return std::string_view::npos;
}
}  // namespace

std::string ExtractFileName(std::string_view path) {
  const size_t s = LastSep(path);
  return std::string(s == std::string_view::npos ? path : path.substr(s + 1));
}

std::string ExtractFilePath(std::string_view path) {
  const size_t s = LastSep(path);
  return s == std::string_view::npos ? std::string() : std::string(path.substr(0, s + 1));
}

std::string ExtractFileExt(std::string_view path) {
  // Working on the name alone keeps a dot in a folder from counting: "a.b/c" has no extension. A
  // name such as ".profile" is all extension.
  const std::string name = ExtractFileName(path);
  const size_t dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(dot);
}

std::string ChangeFileExt(std::string_view path, std::string_view ext) {
  const size_t s = LastSep(path);
  const size_t dot = path.rfind('.');
  std::string base(path);
  // The dot must lie after the last separator, so "a.b/c" with ".txt" becomes "a.b/c.txt" and
  // keeps its folder.
  if (dot != std::string_view::npos && (s == std::string_view::npos || dot > s)) base.resize(dot);
  return base + std::string(ext);
}

std::string IncludeTrailingPathDelimiter(std::string_view path) {
  std::string p(path);
  if (p.empty() || !IsSep(p.back())) p += '/';
  return p;
}

std::string ExcludeTrailingPathDelimiter(std::string_view path) {
  std::string p(path);
  while (p.size() > 1 && IsSep(p.back())) p.pop_back();
  return p;
}

std::string NativePath(std::string_view path) {
  std::string p(path);
  std::replace(p.begin(), p.end(), '\\', '/');
  return p;
}

bool FileExists(std::string_view path) {
  struct stat st;
  // stat follows symbolic links, so a link to a regular file counts as a file; a folder or device
  // does not.
  return !path.empty() && ::stat(NativePath(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool DirectoryExists(std::string_view path) {
  struct stat st;
  return !path.empty() && ::stat(NativePath(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool DeleteFile(std::string_view path) { return !path.empty() && ::unlink(NativePath(path).c_str()) == 0; }

bool RenameFile(std::string_view from, std::string_view to) {
  // On POSIX, rename replaces an existing target file, so a caller that must keep it has to check
  // first. A move to another file system fails and gives false.
  return std::rename(NativePath(from).c_str(), NativePath(to).c_str()) == 0;
}

}  // namespace qel
