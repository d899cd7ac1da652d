/*
 * Checks date and time conversion on serial day numbers, where day 0 is 1899-12-30 and the
 * fraction is the time of day. Fixed anchors come first, then a walk over every valid day, then
 * negative serials, rounding, formatting and the clock.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "qel/platform/System.h"
#include "qel/platform/SysUtils.h"
#include "qel/platform/tests/Guards.h"

using namespace qel;

TEST(DateTime, Anchors) {
  struct Case {
    int y, m, d;
    double serial;
  } cases[] = {{1899, 12, 30, 0},      {1900, 1, 1, 2},          {2000, 1, 1, 36526},
               {1, 1, 1, -693593},     {9999, 12, 31, 2958465},  {2000, 2, 29, 36585},
               {1899, 12, 29, -1},     {1970, 1, 1, 25569}};
  for (const auto& c : cases) EXPECT_EQ(EncodeDate(c.y, c.m, c.d), c.serial) << c.y << "-" << c.m << "-" << c.d;
  EXPECT_THROW(EncodeDate(1900, 2, 29), EConvertError);
  EXPECT_THROW(EncodeDate(0, 1, 1), EConvertError);
  EXPECT_THROW(EncodeDate(2021, 13, 1), EConvertError);
  EXPECT_THROW(EncodeTime(24, 0, 0, 0), EConvertError);
  // Days count from Sunday as 1.
  EXPECT_EQ(DayOfWeek(0), 7);                          // Saturday
  EXPECT_EQ(DayOfWeek(EncodeDate(2026, 12, 14)), 2);  // Monday
}

TEST(DateTime, EveryDayRoundTrips) {
  // Walk the whole valid range and check that decoding gives the successor date.
  int y = 1, m = 1, d = 1;
  // From 1 January 0001 to 31 December 9999. The 0.75 makes negative serials such as -2.75, which
  // must still decode to day -2.
  for (int serial = -693593; serial <= 2958465; ++serial) {
    uint16_t yy, mm, dd;
    DecodeDate(ComposeDateTime(serial, 0.75), yy, mm, dd);
    ASSERT_TRUE(yy == y && mm == m && dd == d) << serial;
    if (++d > DaysInAMonth(y, m)) {
      d = 1;
      if (++m > 12) {
        m = 1;
        ++y;
      }
    }
  }
  EXPECT_EQ(y, 10000);
}

TEST(DateTime, TimesAndNegativeDates) {
  const TDateTime t = EncodeTime(6, 30, 15, 250);
  uint16_t h, mi, s, ms;
  DecodeTime(t, h, mi, s, ms);
  // Packs the fields into one number, 63015250, so a single comparison covers all four.
  EXPECT_EQ(h * 10000000 + mi * 100000 + s * 1000 + ms, 6 * 10000000 + 30 * 100000 + 15250);
  // before 1899-12-30 the fraction still adds time
  const TDateTime dt = ComposeDateTime(EncodeDate(1899, 12, 29), EncodeTime(6, 0, 0, 0));
  // Six hours is 0.25, taken away from -1; a plain sum would give -0.75, a time on the next day.
  EXPECT_DOUBLE_EQ(dt, -1.25);
  uint16_t y, mo, d;
  DecodeDateTime(dt, y, mo, d, h, mi, s, ms);
  EXPECT_EQ(std::vector<int>({y, mo, d, h, mi}), std::vector<int>({1899, 12, 29, 6, 0}));
  // rounding to the millisecond carries into the date
  DecodeDateTime(1.0 - 1e-10, y, mo, d, h, mi, s, ms);
  // 1e-10 of a day is under 0.01 ms, so this rounds up to midnight of day 1.
  EXPECT_EQ(std::vector<int>({y, mo, d, h}), std::vector<int>({1899, 12, 31, 0}));
  // outside the calendar
  DecodeDate(1e9, y, mo, d);
  // Decoding reports year 0 here, whereas EncodeDate throws.
  EXPECT_EQ(y, 0);
}

TEST(DateTime, FormatDateTime) {
  const TDateTime dt = EncodeDate(2021, 3, 7) + EncodeTime(14, 5, 9, 42);
  struct Case {
    const char* fmt;
    const char* out;
  } cases[] = {
      {"yyyy-mm-dd hh:nn:ss.zzz", "2021-03-07 14:05:09.042"},
      {"d/m/yy", "7-3-21"},
      {"dddd, mmmm d", "Sunday, March 7"},
      {"ddd mmm", "Sun Mar"},
      {"h:mm am/pm", "2:05 pm"},
      {"hh:mm 'o''clock' \"m\"", "14:05 oclock m"},
      {"c", "2021-03-07 14:05:09"},
      {"ddddd", "2021-03-07"},
  };
  // "mm" after an hour means minutes, and "/" prints the date separator.
  for (const auto& c : cases) EXPECT_EQ(FormatDateTime(c.fmt, dt), c.out) << c.fmt;
}

TEST(DateTime, NowReadsTheClockSource) {
  // Now gives local time, so it equals the Unix conversion only with the zone at UTC.
  setenv("TZ", "UTC", 1);
  tzset();
  TClockGuard clock([] { return std::chrono::system_clock::time_point(std::chrono::seconds(1700000000)); });
  EXPECT_DOUBLE_EQ(Now(), DateTimeFromUnix(1700000000));
  EXPECT_EQ(CurrentYear(), 2023);
}
