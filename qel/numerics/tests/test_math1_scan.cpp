/*
 * Checks the text scanners and validators of Qel_math1: binary, octal, decimal, hexadecimal and
 * floating-point text, then ScanDateTime with its format patterns. The number scanners take a
 * 1-based position by reference and move it past what they used, so both the value and the new
 * position are checked. ScanDateTime reports a mismatch through a status code but raises
 * EConvertError when the text fits the pattern and the values make no date or time. Separators and
 * the century window are read from the global FormatSettings, so tests that change it also hold a
 * restore object, and the fixture fixes the clock.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>

#include "qel/numerics/Qel_math1.h"
#include "qel/platform/System.h"
#include "qel/platform/tests/Guards.h"

using namespace qel;

TEST(Math1Scan, BinaryAndOctalScanners) {
  struct Case {
    const char* text;
    int radix;
    // posAfter is the first character not consumed. In "  101x" the blanks at 1 and 2 are skipped,
    // the digits at 3 to 5 give 5, and the position stops at the x, which is 6. A string of blanks
    // stops on its last blank, and a sign or prefix ends the scan at once with value 0.
    int32_t pos, value, posAfter;
  };
  // 32 ones fill all the bits of an int32, which reads as -1. The string is a named variable
  // because the case keeps only a pointer to its characters.
  const std::string ones(32, '1');
  for (const Case& c : {Case{"  101x", 2, 1, 5, 6}, Case{"", 2, 1, 0, 1}, Case{"   ", 2, 1, 0, 3},
                        Case{ones.c_str(), 2, 1, -1, 33}, Case{"0778", 8, 1, 63, 4}, Case{"-7", 8, 1, 0, 1},
                        Case{"+1", 2, 1, 0, 1}, Case{"%101", 2, 1, 0, 1}, Case{"x 17", 8, 2, 15, 5},
                        Case{"12", 2, 1, 1, 2}, Case{"7", 8, 2, 0, 2}, Case{"77", 8, 9, 0, 9}, Case{"1 ", 2, 2, 0, 2}}) {
    int32_t pos = c.pos;
    const int32_t v = c.radix == 2 ? ScanBin(c.text, pos) : ScanOctal(c.text, pos);
    EXPECT_EQ(v, c.value) << "'" << c.text << "'";
    EXPECT_EQ(pos, c.posAfter) << "'" << c.text << "'";
  }
  int32_t pos = 1;
  // Octal 37777777777 is 2 bits plus ten times 3 bits, exactly 32 ones.
  EXPECT_EQ(ScanOctal("37777777777", pos), -1);
  pos = 1;
  EXPECT_EQ(ScanOctal("777777777777", pos), -1);  // the oldest digits shift out
}

TEST(Math1Scan, DigitValidators) {
  // The validators accept digits alone: no prefix, sign or blank, and not the empty string. The $
  // refused here is taken by math1::ScanHex.
  EXPECT_FALSE(IsValidHex("$1F"));
  EXPECT_FALSE(IsValidHex(""));
  EXPECT_TRUE(IsValidHex("1fA"));
  EXPECT_FALSE(IsValidHex("1g"));
  EXPECT_FALSE(IsValidOct("78"));
  EXPECT_TRUE(IsValidOct("0717"));
  EXPECT_FALSE(IsValidOct(""));
  EXPECT_FALSE(IsValidBin(" 01"));
  EXPECT_TRUE(IsValidBin("0110"));
  EXPECT_FALSE(IsValidBin("-1"));
}

TEST(Math1Scan, FixedPointNumbersBeingTyped) {
  // Meant for input still being typed, so a lone sign or separator passes as the start of a number
  // although it has no value yet.
  for (const char* s : {"+", "-", ".", "-.", "12.", ".5", "-0.25", "0", "+7"}) EXPECT_TRUE(IsValidFPNum(s, dsDot)) << s;
  for (const char* s : {"", "1e3", "1.2.3", "+-1", "1-", " 1", "1 ", "--", "1,5", "1.5."})
    EXPECT_FALSE(IsValidFPNum(s, dsDot)) << s;
  EXPECT_FALSE(IsValidFPNum(",5", dsDot));
  // dsBoth lets either separator stand, but still only one in the number, which is why "1.5,"
  // fails below.
  EXPECT_TRUE(IsValidFPNum(",5", dsBoth));
  EXPECT_TRUE(IsValidFPNum(",5", dsComma));
  EXPECT_FALSE(IsValidFPNum("1.5", dsComma));
  EXPECT_FALSE(IsValidFPNum("1.5,", dsBoth));
  TRestore keep(FormatSettings);
  FormatSettings.DecimalSeparator = ',';
  // dsSystem takes the separator from FormatSettings at the time of the call, so the assignment
  // just above takes effect at once.
  EXPECT_TRUE(IsValidFPNum("1,5", dsSystem));
  EXPECT_FALSE(IsValidFPNum("1.5", dsSystem));
  FormatSettings.DecimalSeparator = '.';
  EXPECT_TRUE(IsValidFPNum("1.5", dsSystem));
}

TEST(Math1Scan, FoundationScannersUnderThisUnitsName) {
  int32_t pos = 1;
  EXPECT_EQ(math1::ScanDecimal("  12ab", pos), 12);
  // The position ends on the a, the fifth character when counted from 1.
  EXPECT_EQ(pos, 5);
  pos = 1;
  EXPECT_EQ(math1::ScanHex("$ff", pos), 255);
  pos = 1;
  EXPECT_EQ(math1::ScanFPNum("3.14", true, 1, pos), 3.14);
  EXPECT_TRUE(math1::IsValidDecInt("-05"));
  EXPECT_TRUE(math1::IsValidDouble("1,5", true, dsBoth));
  // The second argument is a minimum width, filled with leading zeros.
  EXPECT_EQ(math1::Hex(255, 4), "00FF");
}

namespace {

// The clock stands at 15 June 2026, noon, for the two-digit-year window.
class ScanDateTimeTest : public ::testing::Test {
 protected:
  TClockGuard clock{[] {
    using namespace std::chrono;
    return system_clock::time_point(sys_days(year(2026) / June / 15)) + hours(12);
  }};
  // Tests of this fixture change the century window in FormatSettings; restoring it keeps those
  // changes from reaching the next test.
  TRestore<TFormatSettings> keep{FormatSettings};
};

TDateTime Scan(const std::string& text, const std::string& format, TLanguage lang, int32_t& status) {
  // No case expects 99, so a scan that returned without setting its status would be noticed.
  status = 99;
  return ScanDateTime(text, format, lang, status);
}

}  // namespace

TEST_F(ScanDateTimeTest, DatesTimesAndTokens) {
  struct Case {
    const char* text;
    const char* format;
    TLanguage lang;
    // Days since 30 December 1899, with the time as a fraction of a day. Before day 0 the time is
    // still added to the magnitude: 06:00:30 on day -18109 is -18109 - 0.25 - 30 / 86400, not a
    // step toward zero.
    double expected;
  };
  // 19:05 is minute 1145 of the 1440 in a day.
  const double t1905 = (19 * 60 + 5) / 1440.0;
  for (const Case& c : {
           Case{"24.12.2021", "dd.MM.yyyy", lgEnglish, 44554},
           Case{"07:05 pm", "hh:mm tt", lgEnglish, t1905},
           Case{"07:05 PM", "hh:mm tt", lgEnglish, t1905},
           Case{"12:30 am", "hh:mm tt", lgEnglish, 30 / 1440.0},
           Case{"12:30 pm", "hh:mm tt", lgEnglish, 750 / 1440.0},
           Case{"12:30", "hh:mm", lgEnglish, 30 / 1440.0},   // h switches to the 12-hour clock, before noon
           Case{"12:30", "HH:mm", lgEnglish, 750 / 1440.0},  // H keeps the 24-hour clock
           Case{"14:10 pm", "HH:mm tt", lgEnglish, 850 / 1440.0},
           Case{"7:5p", "h:mt", lgEnglish, t1905},
           Case{"7:5a", "h:mt", lgEnglish, 425 / 1440.0},
           Case{"5/3/21", "d/M/yy", lgEnglish, 44260},
           Case{"3 janvier 2022", "d MMMM yyyy", lgFrench, 44564},
           Case{"3 JANVIER 2022", "d MMMM yyyy", lgFrench, 44564},
           Case{"1 février 2022", "d MMMM yyyy", lgFrench, 44564 + 29},
           Case{"1 FÉVRIER 2022", "d MMMM yyyy", lgFrench, 44564 + 29},
           Case{"2 juin 2021", "d MMM yyyy", lgFrench, 44349},  // a four-letter short name
           Case{"1 mayo 2021", "d MMMM yyyy", lgSpanish, 44317},
           Case{"Dec 1 2020", "MMM d yyyy", lgEnglish, 44166},
           Case{"M12 1 2020", "MMM d yyyy", lgUnknown, 44166},
           Case{"Monday 2021-01-04", "dddd yyyy-MM-dd", lgEnglish, 44200},
           Case{"Mon 2021-01-04", "ddd yyyy-MM-dd", lgEnglish, 44200},
           Case{"Fri 2021-01-04", "ddd yyyy-MM-dd", lgEnglish, 44200},  // the weekday is not checked
           Case{"at 14:10", "'at' HH:mm", lgEnglish, 850 / 1440.0},
           Case{"it's 09", "'it''s' HH", lgEnglish, 9 / 24.0},
           Case{"12-03-04", "yy-MM-dd", lgEnglish, 40972},
           Case{"80-03-04", "yy-MM-dd", lgEnglish, 29284},
           Case{"1850-06-01 06:00:30", "yyyy-MM-dd HH:mm:ss", lgEnglish, -18109 - 0.25 - 30 / 86400.0},
           Case{"2021-12-24T23:59:59 and more", "yyyy-MM-dd'T'HH:mm:ss", lgEnglish, 44554 + 86399 / 86400.0},
           Case{" 1/ 2/2021", "d/M/yyyy", lgEnglish, 44228},
           Case{"d12:30", "dHH:mm", lgEnglish, 750 / 1440.0},  // a single letter finding no number stands for itself
           // with a year, a month or day the pattern leaves out is the first
           Case{"12", "yy", lgEnglish, 40909},
           Case{"3/2021", "M/yyyy", lgEnglish, 44256},
           Case{"2021 5", "yyyy d", lgEnglish, 44201},
       }) {
    int32_t status;
    const TDateTime v = Scan(c.text, c.format, c.lang, status);
    // Status 0 means the whole pattern was matched; text left over after it, as in "23:59:59 and
    // more", is no error.
    EXPECT_EQ(status, 0) << c.text << " / " << c.format;
    // 1e-9 of a day is below a tenth of a millisecond, while one second is about 1.2e-5, so an
    // error of a second cannot hide.
    EXPECT_NEAR(v, c.expected, 1e-9) << c.text << " / " << c.format;
  }
}

TEST_F(ScanDateTimeTest, TwoDigitYearsFollowTheCenturyWindow) {
  int32_t status;
  // The window opens 50 years before the fixed clock's 2026, which is why 76 falls into 1976 and
  // 75 into 2075.
  FormatSettings.TwoDigitYearCenturyWindow = 50;  // 1976 .. 2075
  EXPECT_EQ(Scan("75-01-01", "yy-MM-dd", lgEnglish, status), EncodeDate(2075, 1, 1));
  EXPECT_EQ(Scan("76-01-01", "yy-MM-dd", lgEnglish, status), EncodeDate(1976, 1, 1));
  FormatSettings.TwoDigitYearCenturyWindow = 0;  // the current century
  EXPECT_EQ(Scan("99-01-01", "yy-MM-dd", lgEnglish, status), EncodeDate(2099, 1, 1));
  EXPECT_EQ(Scan("12-01-01", "yy-MM-dd", lgEnglish, status), EncodeDate(2012, 1, 1));
}

TEST_F(ScanDateTimeTest, StatusCodes) {
  struct Case {
    const char* text;
    const char* format;
    TLanguage lang;
    // -2 means a token repeated a number of times that has no meaning, such as yyy. -3 means the
    // text does not supply what a fixed-width or name token needs. -1 means a literal did not
    // match; a single-letter token that finds no number counts as a literal, so "x" against d
    // gives -1 while "" against dd gives -3.
    int32_t status;
  };
  for (const Case& c : {
           Case{"2021", "yyy", lgEnglish, -2},         Case{"2021", "y", lgEnglish, -2},
           Case{"12", "mmm", lgEnglish, -2},           Case{"May", "MMMMM", lgEnglish, -2},
           Case{"Monday", "ddddd", lgEnglish, -2},     Case{"123", "hhh", lgEnglish, -2},
           Case{"pm", "ttt", lgEnglish, -2},           Case{"12", "sss", lgEnglish, -2},
           Case{"x2021", "yyyy", lgEnglish, -3},       Case{"1x", "yy", lgEnglish, -3},
           Case{"24/12", "dd.MM", lgEnglish, -1},      Case{"", "dd", lgEnglish, -3},
           Case{"3 janvier 2022", "d MMMM yyyy", lgEnglish, -3},
           Case{"Dez 1", "MMM d", lgEnglish, -3},      Case{"Someday", "dddd", lgEnglish, -3},
           Case{"at 14:10", "'on' HH:mm", lgEnglish, -1}, Case{"x", "d", lgEnglish, -1},
           Case{"", "d", lgEnglish, -1},               Case{"12 :", "HH:", lgEnglish, -1},
           Case{"1.5", "dd.MM", lgEnglish, -3},
           // blanks or a sign without digits are no number
           Case{" x", "d", lgEnglish, -1},             Case{"-", "d", lgEnglish, -1},
           Case{" +", "M", lgEnglish, -1},
       }) {
    int32_t status;
    // The value is 0 on failure, but 0 is also a valid result, so callers have to look at the
    // status.
    EXPECT_EQ(Scan(c.text, c.format, c.lang, status), 0) << c.text << " / " << c.format;
    EXPECT_EQ(status, c.status) << c.text << " / " << c.format;
  }
}

TEST_F(ScanDateTimeTest, ImpossibleValuesRaiseTheConversionError) {
  int32_t status;
  // The digits fit the pattern and only the month is impossible, so the failure comes as an
  // exception and not as a status.
  EXPECT_THROW(Scan("2021-13-01", "yyyy-MM-dd", lgEnglish, status), EConvertError);
  EXPECT_THROW(Scan("Dec 1", "MMM d", lgEnglish, status), EConvertError);  // year 0
  EXPECT_THROW(Scan("25:00", "HH:mm", lgEnglish, status), EConvertError);
  EXPECT_THROW(Scan("12", "MM", lgEnglish, status), EConvertError);  // no year: day and year 0
  // Hours that the 12-hour clock cannot move into range (no signed overflow).
  for (const char* text : {"2147483647 p", "2147483636 pm", "-2147483648 p", "2147483647 a"}) {
    SCOPED_TRACE(text);
    EXPECT_THROW(Scan(text, "h t", lgEnglish, status), EConvertError);
  }
  // An empty pattern is matched by empty text and succeeds with date 0.
  EXPECT_EQ(Scan("", "", lgEnglish, status), 0);
  EXPECT_EQ(status, 0);
  // An unterminated quoted literal runs to the end of the pattern.
  EXPECT_EQ(Scan("10 o'clock", "HH' o''clock", lgEnglish, status), 10 / 24.0);
  EXPECT_EQ(status, 0);
}
