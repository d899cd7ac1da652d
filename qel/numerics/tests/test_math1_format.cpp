/*
 * Pins the exact output of the number and angle formatting routines, the parsers that read such
 * text back, and the errors for bad input. Tables of cases drive the larger tests; where a routine
 * rewrites its arguments, the row is copied first so that a failure message can still show the
 * input. Round trips join HexToDouble with FPNumToHex and DegreeToStr with ScanDegrees.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>

#include "qel/numerics/Qel_math1.h"

using namespace qel;

namespace {
// A call that returns normally yields "no error", so a missing exception shows up as a plain text
// mismatch.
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

TEST(Math1Format, RoundDegrees) {
  struct Case {
    int32_t d, m, s;
    bool up;
    int32_t rd, rm, rs;
  };
  // Values move to a round step up or down: 4 degrees 30' gives 5 or 3 degrees. A value already on
  // a step stays, so 20' up is 20', but one second more gives 30'. A negative part clears all
  // three, 400 is held at 360, and 90' is not carried into degrees.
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

TEST(Math1Format, ConvertDegrees) {
  struct Case {
    double d, m, s;
    TDegreeFormat from, to;
    double rd, rm, rs;
  };
  // The source format decides which parts count: dfDeg ignores the 7 and 9, and dfDegMinSec drops
  // the fraction of 30.9 minutes, so 12 + 30/60 + 36/3600 = 12.51. In the other direction -1.5125
  // leaves 0.5125 * 60 = 30.75 minutes, then 0.75 * 60 = 45 seconds. dfNumeric on either side
  // changes nothing.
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
  EXPECT_EQ(d, 1);
  m = -1;
  s = 99;  // the minutes are checked first
  EXPECT_EQ(ErrorOf([&] { ConvertDegrees(d, m, s, dfDegMin, dfDeg); }),
            "ConvertDegrees: invalid range of minutes");
  m = 3;
  // Seconds of 99 are refused even though the source format is dfDegMin, which does not use them.
  EXPECT_EQ(ErrorOf([&] { ConvertDegrees(d, m, s, dfDegMin, dfDeg); }),
            "ConvertDegrees: invalid range of seconds");
  // the unit's class derives from EQELError
  EXPECT_THROW(ConvertDegrees(d, m, s, dfDegMin, dfDeg), EQELError);
}

TEST(Math1Format, RomanNumerals) {
  EXPECT_EQ(Roman(1994), "MCMXCIV");
  EXPECT_EQ(Roman(3888), "MMMDCCCLXXXVIII");
  EXPECT_EQ(Roman(4), "IV");
  EXPECT_EQ(Roman(0), "");
  EXPECT_EQ(Roman(-5), "");
  EXPECT_EQ(Roman(30000), "");
  EXPECT_EQ(Roman(29999), std::string(29, 'M') + "CMXCIX");
}

TEST(Math1Format, StrToIntDefault) {
  EXPECT_EQ(StrToIntDefault("", 7), 7);
  EXPECT_EQ(StrToIntDefault("x", 7), 7);
  EXPECT_EQ(StrToIntDefault("-42", 7), -42);
  // A leading $ marks hexadecimal: 1 * 16 + 15 = 31. A number too large for 32 bits or a trailing
  // letter falls back to the default.
  EXPECT_EQ(StrToIntDefault("$1F", 7), 31);
  EXPECT_EQ(StrToIntDefault("99999999999", 7), 7);
  EXPECT_EQ(StrToIntDefault("12a", 7), 7);
}

TEST(Math1Format, HexadecimalFormsOfFloatingPointValues) {
  EXPECT_EQ(FPNumToHex(1.0), "3FF0000000000000");
  EXPECT_EQ(FPNumToHex(std::numbers::pi), "400921FB54442D18");
  EXPECT_EQ(FPNumToHex(-0.0), "8000000000000000");
  EXPECT_EQ(FPNumToHex(1.0f), "3F800000");
  EXPECT_EQ(FPNumToHex(1.0L), "3FFF8000000000000000");
  // Sign and exponent form C000, for -2^1, and the significand A000000000000000 is 1.25 with its
  // leading 1 stored explicitly.
  EXPECT_EQ(FPNumToHex(-2.5L), "C000A000000000000000");
  EXPECT_EQ(FPNumToHex(std::numbers::pi_v<long double>), "4000C90FDAA22168C235");

  EXPECT_EQ(HexToDouble("3ff0000000000000"), 1.0);
  EXPECT_EQ(HexToSingle("3F800000"), 1.0f);
  EXPECT_EQ(HexToExtended("4000c90fdaa22168c235"), std::numbers::pi_v<long double>);
  // Bit for bit, NaN payloads and infinities included.
  for (const char* h : {"7FF8000000000123", "FFF0000000000000", "0000000000000001", "8000000000000000"})
    EXPECT_EQ(FPNumToHex(HexToDouble(h)), h);
  EXPECT_EQ(FPNumToHex(HexToSingle("7FC00001")), "7FC00001");
  EXPECT_EQ(FPNumToHex(HexToExtended("7FFFC000000000000001")), "7FFFC000000000000001");

  EXPECT_EQ(ErrorOf([] { HexToSingle("3F80000"); }), "HexToSingle: invalid hex string \"3F80000\"");
  EXPECT_EQ(ErrorOf([] { HexToDouble("3FF000000000000G"); }),
            "HexToDouble: invalid hex string \"3FF000000000000G\"");
  EXPECT_EQ(ErrorOf([] { HexToExtended(""); }), "HexToExtended: invalid hex string \"\"");
  // The length is right at 16 characters, so it is the $ that is refused here, unlike in
  // StrToIntDefault.
  EXPECT_THROW(HexToDouble("$FF0000000000000"), EQELError);
  try {
    HexToDouble("x");
    ADD_FAILURE() << "no error for \"x\"";
  } catch (const EQELMath1Error&) {
    FAIL() << "the foundation's class, not the unit's";
  } catch (const EQELError&) {
  }
}

TEST(Math1Format, OctalBinaryAndGray) {
  // The 32 bits of -1 need 11 octal digits, and asking for 12 adds no zero. Too small a count
  // keeps the low digits: 511 is 777 in octal and gives 77. A count of 0 still gives one digit.
  EXPECT_EQ(Octal(-1, 12), "3" + std::string(10, '7'));
  EXPECT_EQ(Octal(8, 0), "0");
  EXPECT_EQ(Octal(8, 3), "010");
  EXPECT_EQ(Octal(511, 2), "77");
  EXPECT_EQ(Bin(5, 0), "1");
  EXPECT_EQ(Bin(5, 8), "00000101");
  EXPECT_EQ(Bin(-1, 40), std::string(32, '1'));
  EXPECT_EQ(Bin(INT32_MIN, 32), "1" + std::string(31, '0'));
  EXPECT_EQ(GrayCode(2), 3);
  for (uint16_t v = 0; v < 1000; ++v) EXPECT_EQ(std::popcount(static_cast<unsigned>(GrayCode(v) ^ GrayCode(v + 1))), 1);
}

TEST(Math1Format, EngineeringNotation) {
  struct Case {
    double x;
    int32_t digits;
    const char* text;
  };
  // A negative count puts the prefix in place of the decimal point, so 4700 with -2 is 4k7. A
  // positive one counts significant digits, with 0 treated as 1 and 12 cut to 9. Beyond the prefix
  // range the end prefix stays: 1e15 is 1000T.
  for (const Case& c : {Case{4700, -2, "4k7"}, Case{0.0022, 3, "2.20m"}, Case{-1500000, 2, "-1.5M"}, Case{0, 3, "0.00"},
                        Case{47, 3, "47.0"}, Case{1000, 3, "1.00k"}, Case{999.4, 3, "999"}, Case{0.001, 3, "1.00m"},
                        Case{1e-19, 3, "0.100a"}, Case{1e15, 3, "1000T"}, Case{4700, 1, "5k"}, Case{4700, 0, "5k"},
                        Case{-4.7e-9, -3, "-4n70"}, Case{12, -2, "12"}, Case{0, -4, "0.000"}, Case{1234, 12, "1.23400000k"},
                        Case{2.5e-6, 2, "2.5u"}, Case{3.3e11, 2, "330G"}}) {
    EXPECT_EQ(EEngStr(c.x, c.digits), c.text) << c.x << " " << c.digits;
  }
  // Exact powers of ten come out as exact powers.
  const char* prefixes = "afpnum kMGT";
  for (int k = -18; k <= 14; ++k) {
    const double x = std::stod("1e" + std::to_string(k));
    // Integer division truncates toward zero, so the shift by 2 makes it a floor for negative k: k
    // = -1 gives g = -1 and within = 2, hence 100m, with m at index 5.
    const int g = (k >= 0 ? k : k - 2) / 3;
    const int within = k - 3 * g;
    std::string expected = within == 0 ? "1.00" : within == 1 ? "10.0" : "100";
    if (g != 0) expected += prefixes[g + 6];
    EXPECT_EQ(EEngStr(x, 3), expected) << k;
  }
}

TEST(Math1Format, NormalisedExponentialForm) {
  EXPECT_EQ(MakeEFormat(1234.5, 12, 5), " 0.12345E+04");
  EXPECT_EQ(MakeEFormat(0, 8, 2), " 0.00E+00");
  EXPECT_EQ(MakeEFormat(-0.5, 0, 3), "-0.500E+00");
  // 0.9996 rounds to 1.000 at three digits, so the mantissa is scaled back to 0.100 and the
  // exponent goes from 2 to 3.
  EXPECT_EQ(MakeEFormat(99.96, 0, 3), " 0.100E+03");
  EXPECT_EQ(MakeEFormat(0.00123456, 15, 4), "     0.1235E-02");
  EXPECT_EQ(MakeEFormat(1, 8, 1), " 0.10E+01");
  EXPECT_EQ(MakeEFormat(1e100, 8, 2), " 0.10E+101");
  EXPECT_EQ(MakeEFormat(1e-100, 8, 2), " 0.10E-99");
  EXPECT_EQ(MakeEFormat(0.125, 8, 2), " 0.13E+00");  // ties away from zero
  // The width is capped at 40 and, as the next check shows, the digits at 15.
  EXPECT_EQ(MakeEFormat(2.0 / 3, 50, 20).size(), 40u);
  EXPECT_EQ(MakeEFormat(2.0 / 3, 8, 20), " 0.666666666666667E+00");
}

TEST(Math1Format, FixedFieldsForDoubles) {
  EXPECT_EQ(strf(3.14159, 8, 2), "    3.14");
  EXPECT_EQ(strf(3.14159, 0, 3), "3.142");
  EXPECT_EQ(strf(-3.5, -8, 2), "-3.50");  // no zero padding
  EXPECT_EQ(strf(1.5, 10, -2), " 1.500E+00");
  EXPECT_EQ(strf(1e100, 12, -2), "************");
  EXPECT_EQ(strf(2.5, 0, 0), "3");
}

TEST(Math1Format, DegreeTexts) {
  const std::string deg = "\xC2\xB0";
  struct Case {
    double angle;
    TDegreeFormat format;
    int32_t decimals;
    std::string text;
  };
  // The last field of a minutes or seconds text is decimals + 3 wide, even with 0 decimals.
  // Rounding carries upward: 29.9999999 is 29 degrees 59.999994', which rounds to 60.00 and
  // becomes 30 degrees 0.00'. The minus sign survives when the degrees are 0, and 12 decimals are
  // cut to 8.
  for (const Case& c : {Case{12.5, dfDeg, 1, "12.5" + deg}, Case{12.5, dfNumeric, 2, "12.50"},
                        Case{12.5, dfDegMin, 1, "12" + deg + " 30.0'"}, Case{-0.5, dfDegMin, 0, "-0" + deg + "  30'"},
                        Case{-12.5, dfDegMin, 1, "-12" + deg + " 30.0'"},
                        Case{12.5042, dfDegMinSec, 1, "12" + deg + " 30' 15.1\""},
                        Case{29.9999999, dfDegMin, 2, "30" + deg + "  0.00'"},
                        Case{0.99999999, dfDegMinSec, 0, "1" + deg + "  0'   0\""},
                        Case{-0.0125, dfDegMinSec, 0, "-0" + deg + "  0'  45\""},
                        Case{47.1, dfDegMin, 12, "47" + deg + "  6.00000000'"},
                        Case{1.0 / 3, dfDegMinSec, 2, "0" + deg + " 20'  0.00\""}}) {
    EXPECT_EQ(DegreeToStr(c.angle, c.format, c.decimals), c.text) << c.angle;
  }
}

TEST(Math1Format, ScanDegreesReadsWhatDegreeToStrWrites) {
  for (double angle : {12.5, -0.5, 47.25, -122.41944, 0.0125, 359.99})
    for (TDegreeFormat f : {dfDeg, dfDegMin, dfDegMinSec, dfNumeric}) {
      const std::string text = "  " + DegreeToStr(angle, f, 4) + " rest";
      int32_t pos = 1, format = -9;
      const double v = ScanDegrees(text, pos, false, format);
      // Four decimals of a degree, the coarsest of these forms, can be off by half of 1e-4.
      EXPECT_NEAR(v, angle, 5e-5) << text;
      EXPECT_EQ(format, f) << text;
      EXPECT_EQ(text.substr(static_cast<size_t>(pos) - 1), " rest") << text;
    }
  int32_t pos = 1, format = 0;
  // A lone B0 byte is accepted as the degree sign, like the UTF-8 pair. With the flag set, S or w
  // negates the value, and pos ends one past the 9 bytes read.
  EXPECT_NEAR(ScanDegrees("48\xB0 30' S", pos, true, format), -48.5, 1e-12);
  EXPECT_EQ(format, dfDegMin);
  EXPECT_EQ(pos, 10);
  pos = 1;
  EXPECT_NEAR(ScanDegrees("16.5 w", pos, true, format), -16.5, 1e-12);
  EXPECT_EQ(format, dfNumeric);
  pos = 1;
  EXPECT_NEAR(ScanDegrees("16.5 w", pos, false, format), 16.5, 1e-12);
  EXPECT_EQ(pos, 5);
  pos = 1;
  // The x is no number, so the scan ends right after the degree sign; pos counts bytes, and two
  // digits plus two bytes leave it at 5.
  EXPECT_NEAR(ScanDegrees("10\xC2\xB0 x'", pos, false, format), 10, 1e-12);
  EXPECT_EQ(format, dfDeg);
  EXPECT_EQ(pos, 5);
  pos = 2;
  // A lone minus is no number: the result is 0, format is -1 and pos stays put. A start beyond the
  // text also gives 0 and -1.
  EXPECT_EQ(ScanDegrees("x-", pos, true, format), 0);
  EXPECT_EQ(format, -1);
  EXPECT_EQ(pos, 2);
  pos = 7;
  EXPECT_EQ(ScanDegrees("12", pos, true, format), 0);
  EXPECT_EQ(format, -1);
}
