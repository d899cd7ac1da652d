// Format: the expected texts of the rounding cases come from Python's decimal
// module on the exact binary values (ROUND_HALF_UP).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "qel/platform/SysUtils.h"
#include "qel/platform/tests/Guards.h"

using namespace qel;

namespace {

// One row of the table below: the pattern, the single double it formats, and the whole expected
// text, with padding and sign.
struct TFloatCase {
  const char* Fmt;
  double X;
  const char* Expected;
};

}  // namespace

TEST(Format, FloatSpecifiers) {
  const double inf = std::numeric_limits<double>::infinity();
  // For %e and %g the precision counts significant digits, not decimals: %.2e of 3.14159 is
  // 3.1E+000, and plain %e shows 15. A carry moves the exponent, so 9.96 at one digit becomes
  // 1E+001. %g keeps fixed notation while the integer digits fit the precision: 1234 stays plain
  // at 4 but turns to 1.23E+003 at 3.
  const TFloatCase cases[] = {
      {"%.2f", 3.14159, "3.14"},
      {"%.2f", 0.125, "0.13"},    // a tie on the exact value goes away from zero
      {"%.2f", -0.125, "-0.13"},
      {"%.2f", 2.675, "2.67"},    // 2.67499999... in binary
      {"%.2f", -0.001, "0.00"},   // rounds to zero: no sign
      {"%.0f", 2.5, "3"},
      {"%.0f", 0.5, "1"},
      {"%f", 1e20, "100000000000000000000.00"},
      {"%.3f", 0.0006, "0.001"},
      {"%.2f", 0.004, "0.00"},
      {"%.25f", 0.1, "0.100000000000000006"},  // precision 18 at most
      {"%.2n", 1234567.891, "1,234,567.89"},
      {"%.0n", -999.5, "-1,000"},
      {"%.2e", 3.14159, "3.1E+000"},
      {"%e", 12345.678, "1.23456780000000E+004"},
      {"%.1e", 9.96, "1E+001"},
      {"%.3e", 1e-300, "1.00E-300"},
      {"%.3e", 0.0, "0.00E+000"},
      {"%.0e", 7.7, "8E+000"},
      {"%.2g", 3.14159, "3.1"},
      {"%g", 0.1, "0.1"},
      {"%g", 0.1 + 0.2, "0.3"},
      {"%g", 1e20, "1E+020"},
      {"%.3g", 1234.0, "1.23E+003"},
      {"%.4g", 1234.0, "1234"},
      {"%g", 0.00001, "0.00001"},
      {"%g", 0.000001, "1E-006"},
      {"%.2g", 99.5, "1E+002"},
      {"%g", -0.0, "0"},
      {"%g", -2.5e-7, "-2.5E-007"},
      {"%.2f", std::nan(""), "NAN"},
      {"%e", inf, "INF"},
      {"%g", -inf, "-INF"},
      {"%8.2f", -1.5, "   -1.50"},
      {"%-8.2f|", 1.5, "1.50    |"},
  };
  for (const TFloatCase& c : cases) EXPECT_EQ(Format(c.Fmt, {c.X}), c.Expected) << c.Fmt << " " << c.X;
}

TEST(Format, IntegersTextsWidthsAndIndices) {
  // Each star takes one argument ahead of the value: width 1, precision 0, then 42.
  EXPECT_EQ(Format("%*.*d", {1, 0, 42}), "42");
  // On an integer the precision is a minimum digit count, and the sign does not count towards it.
  EXPECT_EQ(Format("%.5d", {-42}), "-00042");
  EXPECT_EQ(Format("%5d|%-5d|", {42, 42}), "   42|42   |");
  // The lowest int64 is built by subtraction because its positive counterpart does not fit the
  // type.
  EXPECT_EQ(Format("%d", {int64_t{-9223372036854775807LL - 1}}), "-9223372036854775808");
  // The argument's own type sets the hex width of a negative number: 8 digits for an int, 16 for
  // an int64_t.
  EXPECT_EQ(Format("%x %x %.4x", {-1, int64_t{-1}, 255}), "FFFFFFFF FFFFFFFFFFFFFFFF 00FF");
  EXPECT_EQ(Format("%*.*f", {1, 2, 3}), "3.00");  // integers serve floating-point specifiers
  EXPECT_EQ(Format("%s=%.3s%%", {"name", std::string("valuable")}), "name=val%");
  // An index also moves the running position: after %0:s the plain %s takes argument 1.
  EXPECT_EQ(Format("%1:s %0:s %s", {"a", "b"}), "b a b");
  EXPECT_EQ(Format("%.1s", {"\xC3\x9C" "x"}), "");  // never half a character
  EXPECT_EQ(Format("no specifiers", {}), "no specifiers");
}

TEST(Format, SeparatorsComeFromTheSettings) {
  // FormatSettings is shared by the whole program, so the guard comes before the first change.
  TRestore keep(FormatSettings);
  FormatSettings.DecimalSeparator = ',';
  FormatSettings.ThousandSeparator = '.';
  EXPECT_EQ(Format("%.2f %.2e %g %.1n", {3.14159, 3.14159, 0.5, 12345.25}), "3,14 3,1E+000 0,5 12.345,3");
  // Settings passed as an argument win over the changed global ones.
  TFormatSettings dot;
  EXPECT_EQ(Format("%.2f", {3.14159}, dot), "3.14");
}

TEST(Format, BadPatternsAndArgumentsRaise) {
  // In turn: no argument for the specifier, an unknown type letter, and two patterns that end
  // before their type letter.
  const char* const bad[] = {"%d", "%q", "%", "%.2"};
  for (const char* f : bad) EXPECT_THROW(Format(f, {}), EConvertError) << f;
  // The conversion goes one way: integers serve %f, but a double does not serve %d.
  EXPECT_THROW(Format("%d", {1.5}), EConvertError);
  EXPECT_THROW(Format("%f", {"x"}), EConvertError);
  EXPECT_THROW(Format("%s", {1}), EConvertError);
  EXPECT_THROW(Format("%*d", {1.0, 2}), EConvertError);
  try {
    // The first %d is satisfied and the second finds no argument; the message quotes the entire
    // pattern.
    Format("%d%d", {1});
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "Format '%d%d' invalid or incompatible with argument");
  }
}
