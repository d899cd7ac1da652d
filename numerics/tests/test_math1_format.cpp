/*
 * These tests pin down the angle, numeral and number-to-text helpers of Qel_math1 by exact
 * results. The degree functions work in place on three fields, so their tests walk through tables
 * of input and expected output and call the function on copies of each row. Failures are tested
 * through ErrorOf, which turns a thrown exception into its message, so the wording of the errors
 * is part of what is fixed here.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>

#include "numerics/Qel_math1.h"

using namespace qel;

namespace {
// A call that returns normally yields "no error", so a missing exception shows up as a plain text
// mismatch. Whatever does not derive from Exception passes through to the test framework.
template <typename F>
std::string ErrorOf(F&& f) {
  try {
    f();
  } catch (const Exception& e) {
    return e.Message();
  }
  return "no error";
}
}  // namespace

// Rounding goes to coarse steps, not to the nearest unit: 4 degrees 30 minutes becomes 5 degrees
// upwards and 3 downwards. A value already on a step stays, as 20 minutes does, while one second
// more goes up to 30 minutes. A negative field zeroes all three, and 400 degrees comes back as
// 360.
TEST(Math1Format, RoundDegrees) {
  struct Case {
    int32_t d, m, s;
    bool up;
    int32_t rd, rm, rs;
  };
  for (const Case& c : {Case{4, 30, 0, true, 5, 0, 0}, Case{4, 30, 0, false, 3, 0, 0}, Case{0, 40, 0, true, 1, 0, 0},
                        Case{0, 40, 0, false, 0, 30, 0}, Case{0, 0, 7, true, 0, 0, 10}, Case{0, 0, 7, false, 0, 0, 5},
                        Case{-1, 5, 5, true, 0, 0, 0}, Case{3, -5, 5, false, 0, 0, 0}, Case{0, 0, 0, true, 0, 0, 0},
                        Case{0, 20, 0, true, 0, 20, 0}, Case{0, 20, 1, true, 0, 30, 0}, Case{0, 0, 59, true, 0, 1, 0},
                        Case{400, 0, 0, true, 360, 0, 0}, Case{0, 90, 0, false, 0, 30, 0},
                        Case{15, 0, 0, false, 15, 0, 0}, Case{0, 0, 70, false, 0, 0, 30}}) {
    int32_t d = c.d, m = c.m, s = c.s;
    RoundDegrees(d, m, s, c.up);
    EXPECT_EQ(d, c.rd) << c.d << " " << c.m << " " << c.s << " " << c.up;
    EXPECT_EQ(m, c.rm) << c.d << " " << c.m << " " << c.s << " " << c.up;
    EXPECT_EQ(s, c.rs) << c.d << " " << c.m << " " << c.s << " " << c.up;
  }
}

// Fields that the source format does not use are dropped: 12.5, 7, 9 read as dfDeg is just 12.5.
// With seconds in use the minutes lose their fraction, so 12, 30.9, 36 gives 12 + 30/60 + 36/3600
// = 12.51. The sign stays on the degrees, and dfNumeric on either side leaves the fields as they
// are, even 60 minutes.
TEST(Math1Format, ConvertDegrees) {
  struct Case {
    double d, m, s;
    TDegreeFormat from, to;
    double rd, rm, rs;
  };
  for (const Case& c : {Case{12, 30.5, 0, dfDegMin, dfDegMinSec, 12, 30, 30},
                        Case{-12.75, 0, 0, dfDeg, dfDegMin, -12, 45, 0},
                        Case{12.5, 7, 9, dfDeg, dfDeg, 12.5, 0, 0}, Case{12, 30, 0, dfDegMin, dfDeg, 12.5, 0, 0},
                        Case{12, 30.9, 36, dfDegMinSec, dfDeg, 12.51, 0, 0},
                        Case{-1.5125, 0, 0, dfDeg, dfDegMinSec, -1, 30, 45},
                        Case{12, 30, 30, dfDegMinSec, dfDegMin, 12, 30.5, 0},
                        Case{12, 30, 30, dfDegMin, dfDegMin, 12, 30, 0},
                        Case{12, 30, 30, dfDegMinSec, dfDegMinSec, 12, 30, 30},
                        Case{12, 30, 30, dfNumeric, dfDeg, 12, 30, 30}, Case{12, 60, 60, dfDeg, dfNumeric, 12, 60, 60}}) {
    double d = c.d, m = c.m, s = c.s;
    ConvertDegrees(d, m, s, c.from, c.to);
    EXPECT_NEAR(d, c.rd, 1e-12) << c.d << " " << c.from << "->" << c.to;
    EXPECT_NEAR(m, c.rm, 1e-9) << c.d << " " << c.from << "->" << c.to;
    EXPECT_NEAR(s, c.rs, 1e-9) << c.d << " " << c.from << "->" << c.to;
  }
  double d = 1, m = 60.5, s = 0;
  EXPECT_EQ(ErrorOf([&] { ConvertDegrees(d, m, s, dfDegMin, dfDeg); }),
            "ConvertDegrees: invalid range of minutes");
  // A refused conversion must leave its arguments untouched.
  EXPECT_EQ(d, 1);
  m = -1;
  s = 99;  // the minutes are checked first
  EXPECT_EQ(ErrorOf([&] { ConvertDegrees(d, m, s, dfDegMin, dfDeg); }),
            "ConvertDegrees: invalid range of minutes");
  // The minutes are valid now, so the 99 seconds are reported, although dfDegMin does not use
  // them.
  m = 3;
  EXPECT_EQ(ErrorOf([&] { ConvertDegrees(d, m, s, dfDegMin, dfDeg); }),
            "ConvertDegrees: invalid range of seconds");
  try {
    ConvertDegrees(d, m, s, dfDeg, dfDeg);
  } catch (const EQELError&) {
    SUCCEED();  // the unit's class derives from EQELError
  }
}

// Thousands are written as repeated M, so 29999 starts with 29 of them; zero, negative numbers and
// 30000 upwards give an empty string.
TEST(Math1Format, RomanNumerals) {
  EXPECT_EQ(Roman(1994), "MCMXCIV");
  EXPECT_EQ(Roman(3888), "MMMDCCCLXXXVIII");
  EXPECT_EQ(Roman(4), "IV");
  EXPECT_EQ(Roman(0), "");
  EXPECT_EQ(Roman(-5), "");
  EXPECT_EQ(Roman(30000), "");
  EXPECT_EQ(Roman(29999), std::string(29, 'M') + "CMXCIX");
}

// The default also replaces numbers too large for 32 bits and digits followed by other characters;
// a leading $ marks hexadecimal.
TEST(Math1Format, StrToIntDefault) {
  EXPECT_EQ(StrToIntDefault("", 7), 7);
  EXPECT_EQ(StrToIntDefault("x", 7), 7);
  EXPECT_EQ(StrToIntDefault("-42", 7), -42);
  EXPECT_EQ(StrToIntDefault("$1F", 7), 31);
  EXPECT_EQ(StrToIntDefault("99999999999", 7), 7);
  EXPECT_EQ(StrToIntDefault("12a", 7), 7);
}

// The digits run from the sign bit down. An 80-bit value takes 20 of them, four for sign and
// exponent and 16 for a mantissa with an explicit leading bit: -2.5 is -1.25 * 2, hence C000 and
// A000 followed by zeros.
TEST(Math1Format, HexadecimalFormsOfFloatingPointValues) {
  EXPECT_EQ(FPNumToHex(1.0), "3FF0000000000000");
  EXPECT_EQ(FPNumToHex(std::numbers::pi), "400921FB54442D18");
  EXPECT_EQ(FPNumToHex(-0.0), "8000000000000000");
  EXPECT_EQ(FPNumToHex(1.0f), "3F800000");
  EXPECT_EQ(FPNumToHex(1.0L), "3FFF8000000000000000");
  EXPECT_EQ(FPNumToHex(-2.5L), "C000A000000000000000");
  EXPECT_EQ(FPNumToHex(std::numbers::pi_v<long double>), "4000C90FDAA22168C235");

  EXPECT_EQ(HexToDouble("3ff0000000000000"), 1.0);
  EXPECT_EQ(HexToSingle("3F800000"), 1.0f);
  EXPECT_EQ(HexToExtended("4000c90fdaa22168c235"), std::numbers::pi_v<long double>);
  // Bit for bit, NaN payloads and infinities included.
  for (const char* h : {"7FF8000000000123", "FFF0000000000000", "0000000000000001", "8000000000000000"})
    EXPECT_EQ(FPNumToHex(HexToDouble(h)), h);
  // The texts are compared, not the values, because a NaN is unequal to itself.
  EXPECT_EQ(FPNumToHex(HexToSingle("7FC00001")), "7FC00001");
  EXPECT_EQ(FPNumToHex(HexToExtended("7FFFC000000000000001")), "7FFFC000000000000001");

  EXPECT_EQ(ErrorOf([] { HexToSingle("3F80000"); }), "HexToSingle: invalid hex string \"3F80000\"");
  EXPECT_EQ(ErrorOf([] { HexToDouble("3FF000000000000G"); }),
            "HexToDouble: invalid hex string \"3FF000000000000G\"");
  EXPECT_EQ(ErrorOf([] { HexToExtended(""); }), "HexToExtended: invalid hex string \"\"");
  EXPECT_THROW(HexToDouble("$FF0000000000000"), EQELError);
  // The derived class has to be caught first; behind the EQELError handler it would never be
  // reached.
  try {
    HexToDouble("x");
  } catch (const EQELMath1Error&) {
    FAIL() << "the foundation's class, not the unit's";
  } catch (const EQELError&) {
  }
}

// Negative numbers are shown as their 32 bits: -1 has eleven octal digits, the top one holding two
// bits, and a larger width adds no zeros beyond that. A width below one counts as one, and a short
// width keeps the low digits, so 511 in two digits is 77.
TEST(Math1Format, OctalBinaryAndGray) {
  EXPECT_EQ(Octal(-1, 12), "3" + std::string(10, '7'));
  EXPECT_EQ(Octal(8, 0), "0");
  EXPECT_EQ(Octal(8, 3), "010");
  EXPECT_EQ(Octal(511, 2), "77");
  EXPECT_EQ(Bin(5, 0), "1");
  EXPECT_EQ(Bin(5, 8), "00000101");
  EXPECT_EQ(Bin(-1, 40), std::string(32, '1'));
  EXPECT_EQ(Bin(INT32_MIN, 32), "1" + std::string(31, '0'));
  EXPECT_EQ(GrayCode(2), 3);
  // Neighbouring Gray codes differ in exactly one bit, so their exclusive-or has a single bit set.
  for (uint16_t v = 0; v < 1000; ++v) EXPECT_EQ(std::popcount(static_cast<unsigned>(GrayCode(v) ^ GrayCode(v + 1))), 1);
}
