/*
 * Checks the conversion of extended values to text in four ways: against tables written by hand,
 * against a file of reference lines, against texts built from the C library's decimal expansion,
 * and by scanning the text back to the same double. The decimals argument chooses the layout: zero
 * or more gives the fixed form, -2 a two-digit exponent and -1 a four-digit one. The random tests
 * use fixed seeds, so a failure repeats. The reference builders round the decimal digits
 * themselves, so the library's own rounding decides no digit.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "qel/core/Qel_qelbase.h"
#include "qel/core/Qel_stringl.h"

using namespace qel;

namespace {

// One call and its expected text. X is Extended because some cases, such as 1e4000L, lie beyond
// the range of a double.
struct FmtCase {
  Extended X;
  int32_t Width;
  int32_t Decimals;
  const char* Text;
};

}  // namespace

TEST(Strff, ExamplesAndEdgeCases) {
  // A negative width pads with zeros after the sign: -3.5 at -8 with two decimals gives
  // "-0003.50". A number longer than the width is written in full in the fixed form. In the -2
  // form an exponent of three digits does not fit and the field is filled with stars; this can
  // come from rounding, as 9.999999e99 with five decimals would become 1.00000E+100.
  const FmtCase cases[] = {
      {3.14159, 8, 2, "    3.14"},
      {3.14159, 0, 3, "3.142"},
      {-3.5, -8, 2, "-0003.50"},
      {42, -5, 0, "00042"},
      {1.5, 10, -2, " 1.500E+00"},
      {1.5, -10, -2, "01.500E+00"},
      {3.14159265, 12, -2, " 3.14159E+00"},
      {-2718.5, 12, -2, "-2.71850E+03"},
      {0, 12, -2, " 0.00000E+00"},
      {1e100, 12, -2, "************"},
      {1e-100, 12, -2, "************"},
      {9.9999999, 10, -2, " 1.000E+01"},
      {0.125, 0, 2, "0.13"},  // ties go away from zero
      {2.5, 0, 0, "3"},
      {-2.5, 0, 0, "-3"},
      {0.5, 0, 0, "1"},
      {1.005, 0, 2, "1.00"},  // the double lies below the tie
      {-0.001, 0, 2, "-0.00"},
      {-0.0, 6, 2, "  0.00"},
      {1234.5, 2, 1, "1234.5"},  // never cut
      {0, 10, -1, " 0.0E+0000"},
      {1.5, 0, -1, " 1.5E+0000"},
      {-1.5, 30, -1, "    -1.50000000000000000E+0000"},
      {1e4000L, 12, -1, " 1.000E+4000"},
      {1e-4000L, 12, -1, " 1.000E-4000"},
      {99.5, 0, 0, "100"},
      {9.96, 3, -2, " 1.0E+01"},
      {-9.75, 3, -2, "-9.8E+00"},
      {-9.75, -3, -2, "-9.8E+00"},
      {7, -7, -2, "07.0E+00"},
      {1e99, 12, -2, " 1.00000E+99"},
      {9.99999e99, 12, -2, " 9.99999E+99"},
      {9.999999e99, 12, -2, "************"},
      {9.9999999e99, 10, -2, "**********"},  // rounds up to 1E+100
      {1e-99, 10, -2, " 1.000E-99"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(strff(c.X, c.Width, c.Decimals), c.Text) << static_cast<double>(c.X) << " " << c.Width << " "
                                                        << c.Decimals;
}

TEST(Strff, ShortFormWidthsBelowEightGiveEightCharacters) {
  for (int32_t w = -7; w <= 7; ++w) {
    // The least short form is a sign place, a digit, the point, a digit and E+00, eight
    // characters. The first one is skipped below because negative widths put a zero there. 2.25 is
    // a tie and goes up to 2.3.
    const std::string s = strff(2.25, w, -2);
    EXPECT_EQ(s.size(), 8u) << w;
    EXPECT_EQ(s.substr(1), "2.3E+00") << w;  // one digit after the point
  }
  EXPECT_EQ(strff(2.25, 24, -2).size(), 24u);
  // At most 18 significant digits are written; the rest of the width is filled with blanks.
  EXPECT_EQ(strff(2.25, 30, -2), "       2.25000000000000000E+00");
}

TEST(Strff, NonFiniteValuesHaveFixedTexts) {
  const Extended inf = std::numeric_limits<Extended>::infinity();
  const Extended nan = std::numeric_limits<Extended>::quiet_NaN();
  EXPECT_EQ(strff(nan, 8, 2), "     NAN");
  EXPECT_EQ(strff(inf, 0, 2), "INF");
  EXPECT_EQ(strff(-inf, 6, 0), "  -INF");
  EXPECT_EQ(strff(nan, 12, -2), "         NAN");
  EXPECT_EQ(strff(-inf, 5, -2), "    -INF");  // the 8 characters of a short form
  EXPECT_EQ(strff(inf, 10, -1), "       INF");
  EXPECT_EQ(strff(-inf, -8, 2), "    -INF");  // no zero padding
  EXPECT_EQ(strffForcePlus(inf, 6, 0), "  +INF");
  EXPECT_EQ(strffForcePlus(nan, 0, 0), "+NAN");
  EXPECT_EQ(strffForcePlus(-inf, 0, 0), "-INF");
}

TEST(Strff, ForcePlus) {
  // The plus counts in the width, so 42 at -5 gives "+0042". Negative zero gets a plus here, while
  // strff writes its minus.
  const FmtCase cases[] = {
      {3.14159, 8, 2, "   +3.14"}, {42, -5, 0, "+0042"}, {0.5, 0, 1, "+0.5"}, {3.14, 0, 2, "+3.14"},
      {0, 0, 0, "+0"},             {-2, 0, 0, "-2"},     {5, 4, 0, "  +5"},   {1.5, -10, -2, "+1.500E+00"},
      {-0.0, 0, 0, "+0"},          {1.5, 10, -2, "+1.500E+00"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(strffForcePlus(c.X, c.Width, c.Decimals), c.Text) << static_cast<double>(c.X);
}

// Reference texts computed with exact decimal arithmetic (data/strff_cases.py).
TEST(Strff, AgreesWithExactDecimalReference) {
  std::ifstream in(std::string(QEL_TEST_DATA_DIR) + "/strff_cases.txt");
  ASSERT_TRUE(in.good());
  std::string line;
  int n = 0;
  while (std::getline(in, line)) {
    // A line holds value, width, decimals and text, split by tabs. The text is taken whole after
    // the third tab because leading blanks belong to it, and atoi stops at the next tab by itself.
    const size_t t1 = line.find('\t'), t2 = line.find('\t', t1 + 1), t3 = line.find('\t', t2 + 1);
    ASSERT_NE(t3, std::string::npos) << line;
    const Extended x = std::strtold(line.substr(0, t1).c_str(), nullptr);
    const int32_t w = std::atoi(line.substr(t1 + 1).c_str());
    const int32_t d = std::atoi(line.substr(t2 + 1).c_str());
    EXPECT_EQ(strff(x, w, d), line.substr(t3 + 1)) << line;
    ++n;
  }
  // A file cut short would otherwise pass, as the loop would simply run fewer times.
  EXPECT_GT(n, 1000);
}

TEST(Strff, LongFixedTextsAreExact) {
  EXPECT_EQ(strff(0x1p200L, 0, 0), "1606938044258990275541962092341162602522202993782792835301376");
  const std::string big = strff(LDBL_MAX, 0, 0);
  EXPECT_EQ(big.size(), 4933u);
  EXPECT_EQ(big.substr(0, 25), "1189731495357231765021263");
  EXPECT_EQ(big.substr(big.size() - 25), "6604419552086811989770240");
  // The smallest 80-bit value is 2^-16445. Each halving adds one decimal, so 16445 decimals are
  // exact, and "0." makes 16447 characters. With one decimal less, the final 5 is a tie and
  // ...703125 becomes ...70313.
  const std::string tiny = strff(0x1p-16445L, 0, 16445);
  EXPECT_EQ(tiny.size(), 16447u);
  EXPECT_EQ(tiny.substr(tiny.size() - 30), "249364447779953479766845703125");
  const std::string cut = strff(0x1p-16445L, 0, 16444);  // ends in an exact tie
  EXPECT_EQ(cut.substr(cut.size() - 30), "224936444777995347976684570313");
  EXPECT_EQ(strff(1, 0, 40), "1." + std::string(40, '0'));
  // 32769 is "1." and 32767 zeros; the width below is held at 32767 as well.
  EXPECT_EQ(strff(1, 0, 100000).size(), 32769u);  // decimals are limited
  EXPECT_EQ(strff(1, 100000, 0).size(), 32767u);
}

TEST(Strff, SeventeenDigitsScanBackToTheSameDouble) {
  std::mt19937_64 gen(2024);
  int checked = 0;
  for (int i = 0; i < 20000; ++i) {
    uint64_t bits = gen();
    double x;
    std::memcpy(&x, &bits, sizeof x);
    if (!std::isfinite(x) || std::fabs(x) > 1.7e308) continue;
    // Width 25 is a sign, 17 digits, the point and six characters of exponent. Seventeen
    // significant digits are enough to tell any two doubles apart.
    const std::string s = strff(x, 25, -1);
    ASSERT_EQ(s.size(), 25u);
    int32_t pos = 1;
    const double back = ScanFPNum(s, true, 1, pos);
    ASSERT_EQ(back, x) << s;
    // Positions count from 1, so 26 means that all 25 characters were read.
    ASSERT_EQ(pos, 26);
    ++checked;
  }
  // and values of everyday size
  std::uniform_real_distribution<double> uni(-1e6, 1e6);
  for (int i = 0; i < 5000; ++i) {
    const double x = uni(gen);
    int32_t pos = 1;
    ASSERT_EQ(ScanFPNum(strff(x, 25, -1), true, 1, pos), x);
  }
  EXPECT_GT(checked, 19000);
}

namespace {

// Rounds the digit string half up after `keep` digits; true when a carry ran
// out of the front (the result then lacks its leading '1').
bool RoundDigitsHalfUp(std::string& digits, size_t keep) {
  const bool up = keep < digits.size() && digits[keep] >= '5';
  digits.resize(keep, '0');
  if (!up) return false;
  // The carry runs back over nines: "996" with keep 2 becomes "00" and returns true, and the
  // caller puts a '1' in front to get "100".
  for (size_t i = keep; i-- > 0;) {
    if (digits[i] != '9') {
      ++digits[i];
      return false;
    }
    digits[i] = '0';
  }
  return true;
}

// The fixed form built from the C library's exact decimal expansion.
std::string FixedReference(double x, int decimals) {
  std::vector<char> buf(1500);
  // A double has at most 1074 decimals, so 1100 give its exact value and a '5' at the cut is a
  // real tie or more. The sign is added later, so rounding up means away from zero.
  std::snprintf(buf.data(), buf.size(), "%.1100f", std::fabs(x));
  const std::string s(buf.data());
  const size_t point = s.find('.');
  std::string digits = s.substr(0, point) + s.substr(point + 1);
  size_t intLen = point;
  if (RoundDigitsHalfUp(digits, point + static_cast<size_t>(decimals))) {
    digits.insert(digits.begin(), '1');
    ++intLen;
  }
  std::string out = (x < 0 ? "-" : "") + digits.substr(0, intLen);
  if (decimals > 0) out += "." + digits.substr(intLen);
  return out;
}

// The long scientific form with n significant digits from the exact expansion.
std::string ScientificReference(double x, int n) {
  std::vector<char> buf(1000);
  std::snprintf(buf.data(), buf.size(), "%.780e", std::fabs(x));
  const std::string s(buf.data());
  const size_t e = s.find('e');
  std::string digits = s.substr(0, 1) + s.substr(2, e - 2);
  int exp10 = std::atoi(s.c_str() + e + 1);
  if (RoundDigitsHalfUp(digits, static_cast<size_t>(n))) {
    digits.insert(digits.begin(), '1');
    // The carry added a digit in front; the last one goes so that n remain, and the exponent rises
    // instead.
    digits.pop_back();
    ++exp10;
  }
  char tail[16];
  std::snprintf(tail, sizeof tail, "E%c%04d", exp10 < 0 ? '-' : '+', std::abs(exp10));
  return std::string(x < 0 ? "-" : " ") + digits[0] + "." + digits.substr(1) + tail;
}

}  // namespace

TEST(Strff, RandomDoublesAgreeWithTheExactExpansion) {
  std::mt19937_64 gen(99);
  for (int i = 0; i < 1500; ++i) {
    uint64_t bits = gen();
    double x;
    std::memcpy(&x, &bits, sizeof x);
    if (!std::isfinite(x) || x == 0) continue;
    // 2 to 18 significant digits; n + 8 is the width that holds exactly n.
    const int n = 2 + static_cast<int>(gen() % 17);
    ASSERT_EQ(strff(x, n + 8, -1), ScientificReference(x, n)) << x;
    // fixed form for magnitudes that give texts of reasonable length, with
    // values built to lie on or near ties
    const double y = std::ldexp(static_cast<double>(gen() >> 20), -static_cast<int>(gen() % 60));
    const int d = static_cast<int>(gen() % 20);
    const double v = gen() & 1 ? -y : y;
    ASSERT_EQ(strff(v, 0, d), FixedReference(v, d)) << v << " " << d;
  }
}
