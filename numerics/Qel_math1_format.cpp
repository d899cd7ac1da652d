// Number formatting and conversion: angles, Roman numerals, bit-exact
// hexadecimal forms of floating-point values, octal, binary and Gray code.
#include <array>
#include <cmath>
#include <cstring>
#include <string_view>

#include "numerics/Qel_math1.h"
#include "platform/System.h"

namespace qel {

namespace {

// Must stay in ascending order: StepUp returns the first step that fits and StepDown the last. The
// first nine entries end at 60 and serve minutes and seconds; all twelve serve degrees.
constexpr std::array<int32_t, 12> AngleSteps{1, 2, 3, 5, 10, 15, 20, 30, 60, 90, 180, 360};

struct RomanPair {
  int32_t value;
  std::string_view text;
};
// Descending values, with pairs such as CM and IV as entries of their own, let Roman take the
// largest fitting value each time without a separate subtraction rule.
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
  // An angle above the last step is cut to it, so 400 degrees rounded up gives 360.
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
    // Values lie in memory least significant byte first, so reading from the end puts the sign and
    // exponent at the front of the text.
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
  // The length is tested before any indexing, and the loop condition on ok keeps a string of the
  // wrong length from being read at all.
  bool ok = s.size() == 2 * count;
  for (size_t i = 0; ok && i < count; ++i) {
    const int hi = HexValue(s[2 * i]), lo = HexValue(s[2 * i + 1]);
    ok = hi >= 0 && lo >= 0;
    if (ok) bytes[count - 1 - i] = static_cast<unsigned char>(hi * 16 + lo);
  }
  if (!ok) throw EQELError(std::string(routine) + ": invalid hex string \"" + std::string(s) + "\"");
}

// Fills from the right, so missing high digits stay '0' and bits beyond the requested digits are
// dropped. Value 10 with 3 bits per digit and 3 digits gives "012".
std::string DigitsOf(uint32_t value, int bitsPerDigit, int digits) {
  std::string s(static_cast<size_t>(digits), '0');
  const uint32_t mask = (1u << bitsPerDigit) - 1;
  for (int i = digits - 1; i >= 0; --i) {
    s[static_cast<size_t>(i)] = HexDigits[value & mask];
    value >>= bitsPerDigit;
  }
  return s;
}

}  // namespace

// Rounds to a step of the largest non-zero unit and clears the smaller ones. 12 degrees 30 minutes
// is 45000 seconds, which gives 15 degrees upward and 10 downward.
void RoundDegrees(int32_t& Degrees, int32_t& Minutes, int32_t& Seconds, bool Upward) {
  if (Degrees < 0 || Minutes < 0 || Seconds < 0) {
    Degrees = Minutes = Seconds = 0;
    return;
  }
  // Excess is cut, not carried: 75 minutes become 59 and leave Degrees alone.
  if (Minutes > 59) Minutes = 59;
  if (Seconds > 59) Seconds = 59;
  // The 64-bit product keeps large degree counts from overflowing.
  const int64_t x = int64_t{Degrees} * 3600 + Minutes * 60 + Seconds;  // the angle in seconds
  if (Degrees >= 1) {
    Minutes = Seconds = 0;
    Degrees = Upward ? StepUp(x, 3600, 12) : StepDown(x, 3600, 12);
  } else if (Minutes >= 1) {
    Seconds = 0;
    if (Upward) {
      Minutes = StepUp(x, 60, 9);
      // A step of 60 is carried into the next unit: 0 degrees 45 minutes upward becomes 1 degree 0
      // minutes.
      if (Minutes == 60) {
        Degrees = 1;
        Minutes = 0;
      }
    } else {
      // No carry is needed here, since the angle is below 3600 seconds and the step of 60 cannot
      // fit.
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
  // The range checks come before the dfNumeric return, so bad minutes or seconds raise even when
  // nothing would be converted. Exactly 60 is accepted.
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
        Minutes = Frac(std::fabs(Degrees)) * 60;
        Degrees = Int(Degrees);
      } else if (Source == dfDegMinSec) {
        Minutes = Minutes + Seconds / 60;
      }
      Seconds = 0;
      break;
    case dfDegMinSec:
      if (Source == dfDeg) {
        // The unrounded minutes are kept in m because their fraction supplies the seconds: 10.5125
        // degrees gives m = 30.75, hence 30 minutes and 45 seconds.
        const double m = Frac(std::fabs(Degrees)) * 60;
        Degrees = Int(Degrees);
        Minutes = Int(m);
        Seconds = Frac(std::fabs(m)) * 60;
      } else if (Source == dfDegMin) {
        // Must run before Minutes loses its fraction in the next step.
        Seconds = Frac(std::fabs(Minutes)) * 60;
        Minutes = Int(Minutes);
      }
      break;
    default:
      break;
  }
}

// Values outside 1..29999 give an empty string. 1994 is taken apart as 1000, 900, 90 and 4, giving
// "MCMXCIV"; thousands simply repeat M.
std::string Roman(int32_t Value) {
  std::string s;
  if (Value <= 0 || Value >= 30000) return s;
  for (const RomanPair& p : RomanTable)
    while (Value >= p.value) {
      s += p.text;
      Value -= p.value;
    }
  return s;
}

int32_t StrToIntDefault(std::string_view S, int32_t Default) {
  int32_t v;
  return !S.empty() && TryStrToInt(S, v) ? v : Default;
}

// Copies the bit pattern without conversion, so the sign of zero and NaN bits survive. 1.0 gives
// "3FF0000000000000".
std::string FPNumToHex(double x) {
  unsigned char b[8];
  std::memcpy(b, &x, 8);
  return BytesToHex(b, 8);
}

std::string FPNumToHex(float x) {
  unsigned char b[4];
  std::memcpy(b, &x, 4);
  return BytesToHex(b, 4);
}

// The 80-bit format fills the first ten bytes of the long double (little-endian
// x87 layout: 64-bit mantissa with explicit integer bit, then sign and exponent).
std::string FPNumToHex(Extended x) {
  unsigned char b[sizeof(Extended)];
  std::memcpy(b, &x, sizeof b);
  return BytesToHex(b, 10);
}

// Reverses FPNumToHex for double. Digits may be in either case, but exactly 16 are needed, with no
// prefix or spaces.
double HexToDouble(std::string_view S) {
  unsigned char b[8];
  HexToBytes(S, b, 8, "HexToDouble");
  double x;
  std::memcpy(&x, b, 8);
  return x;
}

float HexToSingle(std::string_view S) {
  unsigned char b[4];
  HexToBytes(S, b, 4, "HexToSingle");
  float x;
  std::memcpy(&x, b, 4);
  return x;
}

Extended HexToExtended(std::string_view S) {
  // Zeroed because HexToBytes fills only ten bytes, while the memcpy below copies the whole
  // object, padding included.
  unsigned char b[sizeof(Extended)] = {};
  HexToBytes(S, b, 10, "HexToExtended");
  Extended x;
  std::memcpy(&x, b, sizeof b);
  return x;
}

std::string Octal(int32_t Value, uint8_t Digits) {
  // Eleven octal digits cover all 32 bits, so -1 at full width reads "37777777777". A count of 0
  // is treated as 1.
  const int d = Digits == 0 ? 1 : (Digits > 11 ? 11 : Digits);
  return DigitsOf(static_cast<uint32_t>(Value), 3, d);
}

// Shows the two's complement bits, keeping only the lowest Digits of them: 5 gives "101" with
// three digits and "01" with two.
std::string Bin(int32_t Value, uint8_t Digits) {
  const int d = Digits == 0 ? 1 : (Digits > 32 ? 32 : Digits);
  return DigitsOf(static_cast<uint32_t>(Value), 1, d);
}

// Neighbouring values differ in one bit of the result: 5 becomes 7 (111) and 6 becomes 5 (101).
uint16_t GrayCode(uint16_t Value) { return static_cast<uint16_t>(Value ^ (Value >> 1)); }

}  // namespace qel
