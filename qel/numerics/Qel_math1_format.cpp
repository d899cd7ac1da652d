// Number formatting and conversion: engineering and exponential forms, angles
// in degrees, minutes and seconds, Roman numerals, bit-exact hexadecimal forms
// of floating-point values, octal, binary and Gray code.
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "qel/core/Qel_stringl.h"
#include "qel/core/detail/Entry.h"
#include "qel/numerics/Qel_math1.h"
#include "qel/numerics/detail/Math1.h"
#include "qel/platform/System.h"

namespace qel {

namespace {

// Unit prefixes by power of 1000 from -6 to 4 (none at 0).
constexpr std::string_view UnitPrefixes = "afpnum kMGT";

constexpr std::string_view DegreeSign = "\xC2\xB0";

// The ascending order matters: StepUp takes the first step that fits and StepDown keeps the last
// one. The first nine, 1 to 60, serve minutes and seconds; all twelve serve degrees.
constexpr std::array<int32_t, 12> AngleSteps{1, 2, 3, 5, 10, 15, 20, 30, 60, 90, 180, 360};

struct RomanPair {
  int32_t value;
  std::string_view text;
};
constexpr std::array<RomanPair, 13> RomanTable{{{1000, "M"},
                                                 {900, "CM"},
                                                 {500, "D"},
                                                 {400, "CD"},
                                                 {100, "C"},
                                                 {90, "XC"},
                                                 {50, "L"},
                                                 {40, "XL"},
                                                 {10, "X"},
                                                 {9, "IX"},
                                                 {5, "V"},
                                                 {4, "IV"},
                                                 {1, "I"}}};

constexpr char HexDigits[] = "0123456789ABCDEF";

// Smallest step (scaled by unit) not below x, at most the last of the first
// `count` steps; and the largest step not above x, at least the first one.
// x and the steps are compared in whole seconds, so no rounding can tip them.
int32_t StepUp(int64_t x, int64_t unit, size_t count) {
  for (size_t i = 0; i < count; ++i)
    if (AngleSteps[i] * unit >= x) return AngleSteps[i];
  return AngleSteps[count - 1];
}
int32_t StepDown(int64_t x, int64_t unit, size_t count) {
  int32_t best = AngleSteps[0];
  for (size_t i = 0; i < count; ++i)
    if (AngleSteps[i] * unit <= x) best = AngleSteps[i];
  return best;
}

// The bytes of a value, most significant first, as upper-case hexadecimal.
std::string BytesToHex(const unsigned char* bytes, size_t count) {
  std::string s(2 * count, '0');
  for (size_t i = 0; i < count; ++i) {
    const unsigned char b = bytes[count - 1 - i];
    s[2 * i] = HexDigits[b >> 4];
    s[2 * i + 1] = HexDigits[b & 15];
  }
  return s;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Fills bytes (least significant first) from exactly 2 * count hexadecimal
// digits; otherwise EQELError "<Routine>: invalid hex string "<S>"".
void HexToBytes(std::string_view s, unsigned char* bytes, size_t count, const char* routine) {
  // The length test comes first so that both digit indexes stay inside s: with ok false the loop
  // does not start.
  bool ok = s.size() == 2 * count;
  for (size_t i = 0; ok && i < count; ++i) {
    const int hi = HexValue(s[2 * i]), lo = HexValue(s[2 * i + 1]);
    ok = hi >= 0 && lo >= 0;
    if (ok) bytes[count - 1 - i] = static_cast<unsigned char>(hi * 16 + lo);
  }
  if (!ok) throw EQELError(std::string(routine) + ": invalid hex string \"" + std::string(s) + "\"");
}

// The machine representation of x (its first N bytes, little-endian) and back.
template <typename T, size_t N = sizeof(T)>
std::string ValueToHex(T x) {
  // With N below sizeof(T), as for Extended with its ten bytes, the padding behind the value stays
  // out of the text and cannot make equal numbers look different. The double 1.0 gives
  // 3FF0000000000000.
  unsigned char b[sizeof(T)];
  std::memcpy(b, &x, sizeof b);
  return BytesToHex(b, N);
}

template <typename T, size_t N = sizeof(T)>
T HexToValue(std::string_view s, const char* routine) {
  unsigned char b[sizeof(T)] = {};
  HexToBytes(s, b, N, routine);
  T x;
  std::memcpy(&x, b, sizeof b);
  return x;
}

// Digits are cut off the low end and written from right to left, so a value too long for the field
// loses its high digits: 64, octal 100, yields 00 with two digits.
std::string DigitsOf(uint32_t value, int bitsPerDigit, int digits) {
  std::string s(static_cast<size_t>(digits), '0');
  const uint32_t mask = (1u << bitsPerDigit) - 1;
  for (int i = digits - 1; i >= 0; --i) {
    s[static_cast<size_t>(i)] = HexDigits[value & mask];
    value >>= bitsPerDigit;
  }
  return s;
}

// x rounded to `decimals` decimals, halves away from zero on its exact binary
// value (the rounding of strff).
double RoundHalfAway(double x, int decimals) {
  const std::string t = strff(x, 0, decimals);
  // from_chars leaves r alone when it cannot parse the text, so x itself is then the result.
  double r = x;
  std::from_chars(t.data(), t.data() + t.size(), r);
  return r;
}

// Values within 3e-12 of an integer become that integer.
double Snap(double x) {
  // A quotient such as 10.999999999999998 would otherwise lose a whole degree or minute when Int
  // truncates it. NaN fails the comparison and is passed through.
  const double n = std::nearbyint(x);
  return std::fabs(x - n) < 3e-12 ? n : x;
}

// The degree part of an angle: "-0" for small negative angles.
std::string DegreePart(double v) {
  // Truncation turns -0.5 into 0 and would drop the sign, which no later field shows because
  // DegreeToStr forms minutes and seconds from the absolute value.
  return Int(v) == 0 && v < 0 ? std::string("-0") : strff(Int(v), 1, 0);
}

// ScanDegrees: an unsigned decimal number (digits with an optional point) at i.
bool ReadNumber(std::string_view s, size_t& i, double& value) {
  // j runs ahead and i moves at the end, so a failed read leaves the caller's position unchanged.
  // A point without digits on either side is refused.
  size_t j = i, digits = 0;
  while (j < s.size() && s[j] >= '0' && s[j] <= '9') ++j, ++digits;
  if (j < s.size() && s[j] == '.') {
    ++j;
    while (j < s.size() && s[j] >= '0' && s[j] <= '9') ++j, ++digits;
  }
  if (digits == 0) return false;
  std::string text(s.substr(i, j - i));
  if (text.back() == '.') text.pop_back();
  if (text.front() == '.') text.insert(text.begin(), '0');
  std::from_chars(text.data(), text.data() + text.size(), value);
  i = j;
  return true;
}

bool ReadMark(std::string_view s, size_t& i, std::string_view mark) {
  if (s.substr(i, mark.size()) != mark) return false;
  i += mark.size();
  return true;
}

size_t SkipBlanks(std::string_view s, size_t i) {
  while (i < s.size() && s[i] == ' ') ++i;
  return i;
}

}  // namespace

// The magnitude of Digits sets the number of significant digits, its sign the notation: 12345
// becomes 12.3k with 3, and 12k3 with -3, where the prefix replaces the point.
std::string EEngStr(double x, int32_t Digits) {
  return detail::Entry([] { detail::Math1NoMemory("EEngStr"); }, [&]() -> std::string {
    Digits = std::clamp(Digits, -9, 9);
    const int b = Digits >= 2 ? Digits - 1 : (Digits <= -2 ? Digits + 1 : 0);
    const int decimals = std::abs(b);
    // Zero and non-finite values leave here, because lg throws for 0 and no prefix can be derived
    // from the others.
    if (x == 0 || !std::isfinite(x)) return strff(x, 1, decimals);
    const double ax = std::fabs(x);
    const double l = lg(ax);
    const int e = IntNeg(l);
    // Rounding down scales the value to at least 1 and below 1000. The clamp keeps g + 6 inside
    // UnitPrefixes, so larger values get more digits instead: 1e16 becomes 10000T.
    const int g = std::clamp(IntNeg(l / 3), -6, 4);
    // Scaling by an exact power of ten keeps 1000 at 1 and 0.001 at 1.
    const Extended scaled = g >= 0 ? static_cast<Extended>(ax) / detail::Pow10Ext(3 * g)
                                   : static_cast<Extended>(ax) * detail::Pow10Ext(-3 * g);
    // Digits before the point, after the first, are taken off the decimals: for 12345 with Digits
    // 3, e = 4 and g = 1 give 2 + 3 - 4 = 1 decimal.
    std::string text = strff(scaled, 1, std::max(0, decimals + 3 * g - e));
    if (g != 0) {
      const char prefix = UnitPrefixes[static_cast<size_t>(g + 6)];
      const size_t point = text.find('.');
      if (Digits <= -2 && point != std::string::npos)
        text[point] = prefix;
      else
        text += prefix;
    }
    return x < 0 ? "-" + text : text;
  });
}

std::string MakeEFormat(double x, int32_t Width, int32_t Digits) {
  return detail::Entry([] { detail::Math1NoMemory("MakeEFormat"); }, [&]() -> std::string {
    Digits = std::clamp(Digits, 2, 15);
    Width = std::clamp(Width, 8, 40);
    std::string text;
    if (!std::isfinite(x)) {
      text = std::string(x < 0 ? "-" : " ") + (std::isnan(x) ? "NAN" : "INF");
    } else {
      // The long scientific form of strff rounds to Digits significant digits
      // (ties away from zero) and carries into the exponent: " d.dddE+xxxx".
      const std::string s = strff(std::fabs(x), Digits + 8, -1);
      const size_t e = s.find('E');
      // The leading digit is at index 1 and the point at 2. Putting all digits behind "0." moves
      // the point one place, which the exponent makes up for with + 1: 1.234E+0003 becomes
      // 0.1234E+04.
      const std::string digits = s.substr(1, 1) + s.substr(3, e - 3);
      int32_t at = static_cast<int32_t>(e) + 2;  // 1-based, just after the 'E'
      // Zero keeps exponent 0; the shift would otherwise turn it into E+01.
      const int exponent = x == 0 ? 0 : ScanDecimal(s, at) + 1;
      const std::string mag = std::to_string(std::abs(exponent));
      text = std::string(x < 0 ? "-" : " ") + "0." + digits + "E" + (exponent < 0 ? "-" : "+") +
             (mag.size() < 2 ? "0" : "") + mag;
    }
    if (text.size() < static_cast<size_t>(Width)) text.insert(0, static_cast<size_t>(Width) - text.size(), ' ');
    return text;
  });
}

std::string strf(double x, int32_t Width, int32_t Decimals) {
  return detail::Entry([] { detail::Math1NoMemory("strf"); }, [&]() -> std::string {
    return strff(x, std::max(Width, 0), Decimals);
  });
}

std::string DegreeToStr(double Angle, TDegreeFormat Format, int32_t Decimals) {
  return detail::Entry([] { detail::Math1NoMemory("DegreeToStr"); }, [&]() -> std::string {
    Decimals = std::clamp(Decimals, 0, 8);
    if (Format == dfNumeric) return strff(Angle, 1, Decimals);
    if (Format == dfDeg || !std::isfinite(Angle)) return strff(Angle, 1, Decimals) + std::string(DegreeSign);
    if (Format == dfDegMin) {
      // Rounding comes before splitting, in units of the last field shown, so a carry reaches the
      // degrees: 10.99999 with 1 decimal is 659.9994 minutes, rounds to 660.0 and prints as 11
      // degrees 0.0 minutes, not 10 degrees 60.0.
      const double v = Snap(RoundHalfAway(Angle * 60, Decimals) / 60);
      return DegreePart(v) + std::string(DegreeSign) + " " + strff(Frac(std::fabs(v)) * 60, Decimals + 3, Decimals) +
             "'";
    }
    const double v = Snap(RoundHalfAway(Angle * 3600, Decimals) / 3600);
    // Taking the fraction of v times 60 can bring in a new rounding error, so m is snapped as
    // well. For 1.5125 degrees m is 30.75, giving 30 minutes and 45 seconds.
    const double m = Snap(Frac(std::fabs(v)) * 60);
    return DegreePart(v) + std::string(DegreeSign) + " " + strff(Int(m), 2, 0) + "' " +
           strff(Frac(m) * 60, Decimals + 3, Decimals) + "\"";
  });
}

double ScanDegrees(std::string_view S, int32_t& Pos, bool AllowCompass, int32_t& Format) {
  return detail::Entry([] { detail::Math1NoMemory("ScanDegrees"); }, [&]() -> double {
    // Pos counts from 1 and moves only after a successful scan. Format -1 marks failure, which the
    // result 0 alone could not show, as 0 is a valid angle too.
    Format = -1;
    if (Pos < 1 || static_cast<size_t>(Pos) > S.size()) return 0;
    size_t i = SkipBlanks(S, static_cast<size_t>(Pos) - 1);
    bool negative = false;
    if (i < S.size() && (S[i] == '+' || S[i] == '-')) negative = S[i++] == '-';
    double degrees = 0, minutes = 0, seconds = 0;
    if (!ReadNumber(S, i, degrees)) return 0;
    int32_t format = dfNumeric;
    // The degree sign in UTF-8 or as the Latin-1 byte.
    if (ReadMark(S, i, DegreeSign) || ReadMark(S, i, "\xB0")) {
      format = dfDeg;
      // j looks ahead while i stays behind the last complete part. A number without its mark is
      // not consumed, so 30 after a degree sign, but without the minute mark, is left unread and
      // the format stays dfDeg.
      size_t j = SkipBlanks(S, i);
      double value;
      if (ReadNumber(S, j, value) && ReadMark(S, j, "'")) {
        minutes = value;
        format = dfDegMin;
        i = j;
        j = SkipBlanks(S, i);
        if (ReadNumber(S, j, value) && ReadMark(S, j, "\"")) {
          seconds = value;
          format = dfDegMinSec;
          i = j;
        }
      }
    }
    if (AllowCompass) {
      const size_t j = SkipBlanks(S, i);
      if (j < S.size()) {
        const char c = static_cast<char>(S[j] & ~0x20);
        if (c == 'N' || c == 'E' || c == 'S' || c == 'W') {
          // South and west flip the sign instead of setting it: -5S gives 5.
          if (c == 'S' || c == 'W') negative = !negative;
          i = j + 1;
        }
      }
    }
    // The parts are added as magnitudes and the sign is applied last, so -1 degree 30 minutes
    // gives -1.5 and not -0.5.
    const double angle = degrees + minutes / 60 + seconds / 3600;
    Pos = static_cast<int32_t>(i) + 1;
    Format = format;
    return negative ? -angle : angle;
  });
}

// The first non-zero field decides the unit; the fields below it count towards x and are then
// cleared. A negative field sets the whole angle to zero.
void RoundDegrees(int32_t& Degrees, int32_t& Minutes, int32_t& Seconds, bool Upward) {
  if (Degrees < 0 || Minutes < 0 || Seconds < 0) {
    Degrees = Minutes = Seconds = 0;
    return;
  }
  if (Minutes > 59) Minutes = 59;
  if (Seconds > 59) Seconds = 59;
  // 64 bits are needed because a large degree count times 3600 exceeds int32. x must be formed
  // before the branches below overwrite the fields.
  const int64_t x = int64_t{Degrees} * 3600 + Minutes * 60 + Seconds;  // the angle in seconds
  if (Degrees >= 1) {
    Minutes = Seconds = 0;
    // For 12 degrees 30 minutes x is 45000: upward 15 * 3600 = 54000 is the first step that fits,
    // downward 10 * 3600 = 36000 is the last. Beyond 360 degrees both directions give 360.
    Degrees = Upward ? StepUp(x, 3600, 12) : StepDown(x, 3600, 12);
  } else if (Minutes >= 1) {
    Seconds = 0;
    if (Upward) {
      Minutes = StepUp(x, 60, 9);
      // The ninth step, 60, is carried into the next field: 30 minutes and 1 second (1801) exceed
      // 30 * 60 and become 1 degree. Rounding down needs no carry, as x stays below 3600 here.
      if (Minutes == 60) {
        Degrees = 1;
        Minutes = 0;
      }
    } else {
      Minutes = StepDown(x, 60, 9);
    }
  } else if (Seconds >= 1) {
    if (Upward) {
      Seconds = StepUp(x, 1, 9);
      if (Seconds == 60) {
        Minutes = 1;
        Seconds = 0;
      }
    } else {
      Seconds = StepDown(x, 1, 9);
    }
  }
}

void ConvertDegrees(double& Degrees, double& Minutes, double& Seconds, TDegreeFormat Source, TDegreeFormat Target) {
  if (Minutes < 0 || Minutes > 60) throw EQELMath1Error("ConvertDegrees: invalid range of minutes");
  if (Seconds < 0 || Seconds > 60) throw EQELMath1Error("ConvertDegrees: invalid range of seconds");
  if (Source == dfNumeric || Target == dfNumeric) return;
  switch (Target) {
    case dfDeg:
      if (Source == dfDegMin) Degrees = Int(Degrees) + Minutes / 60;
      else if (Source == dfDegMinSec) Degrees = Int(Degrees) + Int(Minutes) / 60 + Seconds / 3600;
      Minutes = Seconds = 0;
      break;
    case dfDegMin:
      if (Source == dfDeg) {
        // The fraction must be read before Degrees is truncated. The absolute value keeps minutes
        // non-negative: -1.5 becomes -1 and 30.
        Minutes = Frac(std::fabs(Degrees)) * 60;
        Degrees = Int(Degrees);
      } else if (Source == dfDegMinSec) {
        Minutes = Minutes + Seconds / 60;
      }
      Seconds = 0;
      break;
    case dfDegMinSec:
      if (Source == dfDeg) {
        const double m = Frac(std::fabs(Degrees)) * 60;
        Degrees = Int(Degrees);
        Minutes = Int(m);
        Seconds = Frac(std::fabs(m)) * 60;
      } else if (Source == dfDegMin) {
        Seconds = Frac(std::fabs(Minutes)) * 60;
        Minutes = Int(Minutes);
      }
      break;
    default:
      break;
  }
}

std::string Roman(int32_t Value) {
  return detail::Entry([] { detail::Math1NoMemory("Roman"); }, [&]() -> std::string {
    std::string s;
    if (Value <= 0 || Value >= 30000) return s;
    // Each entry repeats while it fits, so 1994 gives M, CM, XC and IV. The table ends at M, so
    // thousands repeat: 5000 is MMMMM.
    for (const RomanPair& p : RomanTable)
      while (Value >= p.value) {
        s += p.text;
        Value -= p.value;
      }
    return s;
  });
}

int32_t StrToIntDefault(std::string_view S, int32_t Default) {
  return detail::Entry([] { detail::Math1NoMemory("StrToIntDefault"); }, [&]() -> int32_t {
    int32_t v;
    return !S.empty() && TryStrToInt(S, v) ? v : Default;
  });
}

std::string FPNumToHex(double x) {
  return detail::Entry([] { detail::Math1NoMemory("FPNumToHex"); }, [&]() -> std::string {
    return ValueToHex(x);
  });
}
std::string FPNumToHex(float x) {
  return detail::Entry([] { detail::Math1NoMemory("FPNumToHex"); }, [&]() -> std::string {
    return ValueToHex(x);
  });
}
// The 80-bit format fills the first ten bytes of the long double.
std::string FPNumToHex(Extended x) {
  return detail::Entry([] { detail::Math1NoMemory("FPNumToHex"); }, [&]() -> std::string {
    return ValueToHex<Extended, 10>(x);
  });
}

double HexToDouble(std::string_view S) {
  return detail::Entry([] { detail::Math1NoMemory("HexToDouble"); }, [&]() -> double {
    // The text needs exactly 16 digits, without prefix or blanks; HexToSingle needs 8 and
    // HexToExtended 20.
    return HexToValue<double>(S, "HexToDouble");
  });
}
float HexToSingle(std::string_view S) {
  return detail::Entry([] { detail::Math1NoMemory("HexToSingle"); }, [&]() -> float {
    return HexToValue<float>(S, "HexToSingle");
  });
}
Extended HexToExtended(std::string_view S) {
  return detail::Entry([] { detail::Math1NoMemory("HexToExtended"); }, [&]() -> Extended {
    return HexToValue<Extended, 10>(S, "HexToExtended");
  });
}

std::string Octal(int32_t Value, uint8_t Digits) {
  return detail::Entry([] { detail::Math1NoMemory("Octal"); }, [&]() -> std::string {
    // Eleven octal digits hold 33 bits and so cover all 32; the unsigned conversion prints -1 as
    // 37777777777.
    const int d = Digits == 0 ? 1 : (Digits > 11 ? 11 : Digits);
    return DigitsOf(static_cast<uint32_t>(Value), 3, d);
  });
}

std::string Bin(int32_t Value, uint8_t Digits) {
  return detail::Entry([] { detail::Math1NoMemory("Bin"); }, [&]() -> std::string {
    const int d = Digits == 0 ? 1 : (Digits > 32 ? 32 : Digits);
    return DigitsOf(static_cast<uint32_t>(Value), 1, d);
  });
}

// Neighbouring values differ in one bit of the code: 3 gives binary 010 and 4 gives 110.
uint16_t GrayCode(uint16_t Value) { return static_cast<uint16_t>(Value ^ (Value >> 1)); }

}  // namespace qel
