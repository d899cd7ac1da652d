// Number text must not follow the C locale a host program sets: every
// conversion gives under a comma-decimal locale what it gives under "C".
#include <gtest/gtest.h>

#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "qel/core/Qel_qelbase.h"
#include "qel/core/Qel_streams.h"
#include "qel/platform/Exceptions.h"
#include "qel/platform/SysUtils.h"
#include "qel/platform/Variant.h"
#include "qel/platform/tests/CommaLocale.h"
#include "qel/platform/tests/TempDir.h"

using namespace qel;

TEST(Locale, NumberTextIgnoresACommaDecimalLocale) {
  TCommaLocale locale;
  if (!locale.Active()) GTEST_SKIP() << locale.Why();

  const std::pair<double, const char*> written[] = {
      {1.5e20, "1.5E20"}, {0.1, "0.1"}, {-2.5, "-2.5"}, {1e-7, "1E-7"}, {123456.789, "123456.789"},
      {1.0 / 3, "0.333333333333333"}, {5e-324, "4.94065645841247E-324"},
  };
  for (const auto& [value, text] : written) {
    EXPECT_EQ(FloatToStr(value), text);
    EXPECT_EQ(Variant(value).AsString(), text);
  }
  EXPECT_EQ(Variant(2.5f).AsString(), "2.5");

  // text to number: underflow is 0, as under "C"; overflow fails
  const std::pair<const char*, double> read[] = {
      {"2.5", 2.5}, {" -0.125 ", -0.125}, {"1.5e-400", 0.0}, {"1e-310", 1e-310}, {"1.7976931348623157e308", 1.7976931348623157e308},
  };
  for (const auto& [text, value] : read) {
    double d = -1;
    EXPECT_TRUE(TryStrToFloat(text, d)) << text;
    EXPECT_EQ(d, value) << text;
    EXPECT_EQ(StrToFloat(text), value) << text;
    EXPECT_EQ(Variant(text).AsDouble(), value) << text;
  }
  double d = 7;
  EXPECT_FALSE(TryStrToFloat("1e400", d));
  EXPECT_EQ(d, 7);
  Extended x = 7;
  EXPECT_TRUE(TryStrToFloat("-1.5e-5000", x, '.'));
  EXPECT_EQ(x, 0);
  EXPECT_FALSE(TryStrToFloat("1.5e5000", x, '.'));
  EXPECT_TRUE(TryStrToFloat("0,75", x, ','));
  EXPECT_EQ(x, 0.75L);

  // the scanners, also on their slow path (more than 19 digits, far exponents)
  const std::pair<const char*, double> scanned[] = {
      {"2.5 ", 2.5},
      {"3.25", 3.25},
      {"-0.1000000000000000000000000001E1", -1.0},
      {"1234567890.12345678901234567890", 1234567890.12345678901234567890},
      {"2.5E300", 2.5e300},
      {"1E-4000", 0.0},
      {"1E4000", 1.7e308},
  };
  for (const auto& [text, value] : scanned) {
    int32_t pos = 1;
    EXPECT_EQ(ScanFPNum(text, true, 1, pos), value) << text;
    TStringStream s(text);
    EXPECT_EQ(ScanStreamFPNum(s, true, 1), value) << text;
  }
  TTempDir tmp;
  TMixedFStream f(tmp.Make("n.txt", "3.25"), fmOpenRead);
  EXPECT_EQ(f.ReadFPNum(true, 1), 3.25);

  // system error texts in exception messages stay those of "C"
  EXPECT_EQ(SysErrorMessage(ENOENT), "No such file or directory");
}
