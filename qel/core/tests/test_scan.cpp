#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <cstdlib>
#include <random>
#include <string>

#include "qel/core/Qel_qelbase.h"
#include "qel/core/detail/NumScan.h"
#include "qel/platform/SysUtils.h"
#include "qel/platform/tests/Guards.h"

using namespace qel;

namespace {

struct IntCase {
  std::string S;
  int32_t Value;
  int32_t PosAfter;
};

struct FPCase {
  std::string S;
  bool AllowExp;
  int32_t Mode;
  double Value;
  int32_t PosAfter;
};

}  // namespace

TEST(Scanners, ScanDecimalTable) {
  const IntCase cases[] = {
      {"  12ab", 12, 5},           {"-", 0, 2},   {"+-3", 0, 2}, {"", 0, 1},
      {"2147483648", -2147483647 - 1, 11},        {"-2147483648", -2147483647 - 1, 12},
      {"4294967297", 1, 11},       // wraps modulo 2^32
      {"  ", 0, 2},                // the last blank is not skipped
      {" -007x", -7, 6},           {"12", 12, 3},
  };
  for (const auto& c : cases) {
    int32_t pos = 1;
    EXPECT_EQ(ScanDecimal(c.S, pos), c.Value) << c.S;
    EXPECT_EQ(pos, c.PosAfter) << c.S;
  }
}

TEST(Scanners, ScanHexTable) {
  const IntCase cases[] = {
      {"$ff", 255, 4}, {" $ff", 0, 2}, {"1Gz", 1, 2},           {"-1F", 0, 1},
      {"FFFFFFFF", -1, 9}, {"123456789", 591751049, 10}, {"", 0, 1}, {"  a$", 10, 4},
  };
  for (const auto& c : cases) {
    int32_t pos = 1;
    EXPECT_EQ(ScanHex(c.S, pos), c.Value) << c.S;
    EXPECT_EQ(pos, c.PosAfter) << c.S;
  }
  // A '$' only counts at position 1 of the string, not at the start position.
  int32_t pos = 2;
  EXPECT_EQ(ScanHex("x$1", pos), 0);
  EXPECT_EQ(pos, 2);
}

TEST(Scanners, StartPositionsOutsideTheTextReadNothing) {
  for (int32_t start : {-5, 0, 4, 100}) {
    int32_t pos = start;
    EXPECT_EQ(ScanDecimal("123", pos), 0);
    EXPECT_EQ(pos, start);
    pos = start;
    EXPECT_EQ(ScanHex("123", pos), 0);
    EXPECT_EQ(pos, start);
    pos = start;
    EXPECT_EQ(ScanFPNum("123", true, 1, pos), 0.0);
    EXPECT_EQ(pos, start);
  }
  // Scanning resumes where the previous number ended.
  int32_t pos = 1;
  EXPECT_EQ(ScanDecimal("12 34", pos), 12);
  EXPECT_EQ(ScanDecimal("12 34", pos), 34);
  EXPECT_EQ(pos, 6);
}

TEST(Scanners, ScanFPNumTable) {
  const FPCase cases[] = {
      {"3.14", true, 1, 3.14, 5},
      {"  -2,5e3x", true, 3, -2500, 9},
      {"1,5", true, 1, 1, 2},
      {"1.5.2", true, 1, 0, 4},
      {"1e5", false, 1, 1, 2},
      {"1e5", true, 1, 100000, 4},
      {"7.", true, 1, 7, 3},
      {".5", true, 1, 0.5, 3},
      {"-", true, 1, 0, 2},
      {"abc", true, 1, 0, 1},
      {"1.5", true, 0, 1, 2},
      {"- 5", true, 1, 0, 2},
      {"2 3", true, 1, 2, 2},
      {"1e400", true, 1, 1.7e308, 6},
      {"-1e400", true, 1, -1.7e308, 7},
      {"1e-5000", true, 1, 0, 8},
      // exponent mark without digits: the digits before it count
      {"1E", true, 1, 1, 3},
      {"1E+x", true, 1, 1, 4},
      {"2.5E-", true, 1, 2.5, 6},
      {"1E+-3", true, 1, 0, 4},
      {"1,5", true, 2, 1.5, 4},
      {"1.5", true, 2, 1, 2},
      {"+.25e+1;", true, 3, 2.5, 8},
      {".", true, 1, 0, 2},
      {"e5", true, 1, 0, 1},
      {"1.8e308", true, 1, 1.7e308, 8},  // above uc_MaxDouble but a valid double: clamped
      {"12\t", true, 1, 12, 3},          // a tab is an ordinary character
  };
  for (const auto& c : cases) {
    int32_t pos = 1;
    EXPECT_EQ(ScanFPNum(c.S, c.AllowExp, c.Mode, pos), c.Value) << c.S;
    EXPECT_EQ(pos, c.PosAfter) << c.S;
  }
}

TEST(Scanners, ExponentGuardDropsDigitsAbove4200) {
  // '1' with 430 zeros and the exponent -4201 reads as the text ...E-420: 1e10.
  const std::string s = "1" + std::string(430, '0') + "E-4201";
  int32_t pos = 1;
  EXPECT_EQ(ScanFPNum(s, true, 1, pos), 1e10);
  EXPECT_EQ(pos, static_cast<int32_t>(s.size()) + 1);
  // Leading zeros of the exponent do not count towards the guard, and every
  // digit after the first one above it is dropped as well.
  const std::string t = "1" + std::string(430, '0') + "E-000042017";
  pos = 1;
  EXPECT_EQ(ScanFPNum(t, true, 1, pos), 1e10);
  EXPECT_EQ(pos, static_cast<int32_t>(t.size()) + 1);
}

TEST(Scanners, ScanFPNumRoundsCorrectlyInExtended) {
  // Long mantissas and large exponents leave the fast path; all must agree with
  // the text read as extended and then narrowed to double.
  std::mt19937_64 gen(12345);
  for (int i = 0; i < 3000; ++i) {
    std::string text;
    if (gen() & 1) text.push_back('-');
    const int intDigits = static_cast<int>(gen() % 25);
    const int fracDigits = static_cast<int>(gen() % 25);
    for (int k = 0; k < intDigits; ++k) text.push_back(static_cast<char>('0' + gen() % 10));
    if (intDigits == 0) text.push_back('0');
    text.push_back('.');
    for (int k = 0; k < fracDigits; ++k) text.push_back(static_cast<char>('0' + gen() % 10));
    text.push_back('0');
    text += "E" + std::to_string(static_cast<int>(gen() % 700) - 350);
    long double ref = std::strtold(text.c_str(), nullptr);
    if (ref > 1.7e308L) ref = 1.7e308L;
    if (ref < -1.7e308L) ref = -1.7e308L;
    int32_t pos = 1;
    EXPECT_EQ(ScanFPNum(text, true, 1, pos), static_cast<double>(ref)) << text;
    EXPECT_EQ(pos, static_cast<int32_t>(text.size()) + 1);
  }
  // 19 significant digits and more, exactly halfway cases of extended.
  const char* texts[] = {"18446744073709551615", "18446744073709551616", "9223372036854775808.5",
                         "0.1000000000000000000000000000001", "123456789012345678901234567890e-10",
                         "4.9406564584124654e-324", "2.2250738585072011e-308"};
  for (const char* t : texts) {
    int32_t pos = 1;
    EXPECT_EQ(ScanFPNum(t, true, 1, pos), static_cast<double>(std::strtold(t, nullptr))) << t;
  }
}

// The shortcut for plain fixed-point texts gives what the character machine
// gives, bit for bit and position for position, on texts of every shape.
TEST(Scanners, ScanFPNumShortcutAgreesWithTheMachine) {
  std::mt19937_64 gen(4711);
  const std::string_view alphabet = "0123456789000111..,,++--  eEx";
  int64_t done = 0;
  for (int i = 0; i < 200000; ++i) {
    std::string text;
    const int len = static_cast<int>(gen() % 28);
    const bool digitsOnly = gen() % 3 == 0;
    for (int k = 0; k < len; ++k)
      text.push_back(digitsOnly && k > 1 ? static_cast<char>('0' + gen() % 10) : alphabet[gen() % alphabet.size()]);
    if (digitsOnly && len > 4) text[static_cast<size_t>(gen() % len)] = ".,"[gen() % 2];
    const bool allowExp = gen() % 2;
    const int32_t mode = static_cast<int32_t>(gen() % 5);
    const int32_t from = 1 + static_cast<int32_t>(gen() % (text.size() + 1));
    int32_t p1 = from, p2 = from;
    const double a = ScanFPNum(text, allowExp, mode, p1);
    const double b = detail::ScanFPNumByMachine(text, allowExp, mode, p2);
    ASSERT_EQ(std::memcmp(&a, &b, sizeof a), 0) << "\"" << text << "\" from " << from << " mode " << mode << ": " << a
                                                << " " << b;
    ASSERT_EQ(p1, p2) << "\"" << text << "\" from " << from << " mode " << mode;
    done += a != 0;
  }
  EXPECT_GT(done, 50000);
}

// Fixed-point texts of up to 16 digits: the shortcut's double quotient where it
// equals the extended one, the extended one where they differ (the quotient
// rounded to extended falls on the midpoint of two doubles).
TEST(Scanners, ScanFPNumKeepsTheExtendedRoundingOfQuotients) {
  std::mt19937_64 gen(99);
  int differing = 0;
  for (int i = 0; i < 300000; ++i) {
    const uint64_t w = gen() >> (11 + gen() % 40);
    const int f = 1 + static_cast<int>(gen() % 15);
    std::string digits = std::to_string(w);
    if (digits.size() <= static_cast<size_t>(f)) digits.insert(0, static_cast<size_t>(f) + 1 - digits.size(), '0');
    const std::string text = digits.substr(0, digits.size() - f) + "." + digits.substr(digits.size() - f);
    int32_t p1 = 1, p2 = 1;
    const double a = ScanFPNum(text, true, 1, p1), b = detail::ScanFPNumByMachine(text, true, 1, p2);
    ASSERT_EQ(std::memcmp(&a, &b, sizeof a), 0) << text;
    ASSERT_EQ(p1, p2);
    differing += b != static_cast<double>(w) / std::pow(10.0, f);
  }
  EXPECT_GT(differing, 10);  // the double-rounding cases were met
}

TEST(Scanners, Validators) {
  EXPECT_TRUE(IsValidDouble("12abc", true, dsDot));
  EXPECT_FALSE(IsValidDouble("1.5.3", true, dsDot));
  EXPECT_TRUE(IsValidDouble("1,5", true, dsBoth));
  EXPECT_FALSE(IsValidDouble("", true, dsDot));
  EXPECT_FALSE(IsValidDouble("1e5000", true, dsDot));
  EXPECT_TRUE(IsValidDouble("1e5000", false, dsDot));
  EXPECT_FALSE(IsValidDouble("e5", true, dsDot));
  EXPECT_TRUE(IsValidDouble("1e4200", true, dsDot));
  EXPECT_FALSE(IsValidDouble("-", true, dsDot));
  EXPECT_TRUE(IsValidDouble("12.", true, dsDot));
  EXPECT_TRUE(IsValidDouble("  1E", true, dsDot));
}

TEST(Scanners, ValidatorSystemSeparatorFollowsFormatSettings) {
  TRestore keep(FormatSettings);
  FormatSettings.DecimalSeparator = ',';
  EXPECT_TRUE(IsValidDouble("1,5", true, dsSystem));
  EXPECT_FALSE(IsValidDouble("1,5,", true, dsSystem));
  EXPECT_FALSE(IsValidDouble(".5", true, dsSystem));
  FormatSettings.DecimalSeparator = '.';
  EXPECT_TRUE(IsValidDouble("1.5", true, dsSystem));
  EXPECT_FALSE(IsValidDouble("1.5.", true, dsSystem));
}

TEST(Scanners, IsValidDecInt) {
  for (const char* s : {"+5", "-05", "99999999999", "0", "7"}) EXPECT_TRUE(IsValidDecInt(s)) << s;
  for (const char* s : {"+", "-", " 1", "1.0", "", "1 ", "1-", "x"}) EXPECT_FALSE(IsValidDecInt(s)) << s;
}

TEST(Scanners, HexAndDecimalTexts) {
  EXPECT_EQ(Hex(255, 4), "00FF");
  EXPECT_EQ(Hex(-1, 8), "FFFFFFFF");
  EXPECT_EQ(Hex(-1, 2), "FF");
  EXPECT_EQ(Hex(4660, 0), "4");
  EXPECT_EQ(Hex(255, 12), "000000FF");
  EXPECT_EQ(Hex(-2147483647 - 1, 8), "80000000");
  EXPECT_EQ(Decimal(42, 5), "00042");
  EXPECT_EQ(Decimal(-42, 3), "-042");
  EXPECT_EQ(Decimal(12345, 3), "345");
  EXPECT_EQ(Decimal(7, 0), "7");
  EXPECT_EQ(Decimal(0, 2), "00");
  EXPECT_EQ(Decimal(-2147483647 - 1, 10), "-2147483648");
  EXPECT_EQ(Decimal(-2147483647 - 1, 4), "-3648");
  EXPECT_EQ(Decimal(5, 300).size(), 255u);
}
