#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "qel/controls/Qel_minical.h"
#include "qel/controls/tests/Pictures.h"
#include "qel/core/Qel_qelcolors.h"
#include "qel/platform/Forms.h"
#include "qel/platform/SysUtils.h"
#include "qel/platform/tests/AppGuard.h"
#include "qel/platform/tests/Guards.h"

using namespace qel;

namespace {

// Noon of a day, as the clock source reports it.
TClockSource At(int y, int m, int d) {
  const int64_t days = static_cast<int64_t>(EncodeDate(y, m, d)) - 25569;  // 1970-01-01
  return [days] { return std::chrono::system_clock::from_time_t(days * 86400 + 12 * 3600); };
}

std::unique_ptr<TMiniCal> NewCal(int y, int m, int d) {
  auto c = std::make_unique<TMiniCal>(nullptr);
  c->Font().SetName("DejaVu Sans");
  c->Font().SetSize(8);
  c->SetDate(EncodeDate(y, m, d));
  return c;
}

// The reference file's lines by kind: "E 1583 ..." -> [E][1583] = "...".
std::map<char, std::map<int, std::string>> Reference() {
  std::ifstream f(std::string(QEL_TEST_DATA_DIR) + "/calendar_reference.txt");
  std::map<char, std::map<int, std::string>> out;
  std::string line;
  while (std::getline(f, line)) {
    std::istringstream s(line);
    char kind;
    int year;
    std::string chars;
    s >> kind >> year >> chars;
    out[kind][year] = chars;
  }
  return out;
}

void Click(TControl* c, int x, int y) {
  Application().Dispatch(TMessage::MouseDown(c, mbLeft, {}, x, y));
  Application().Dispatch(TMessage::MouseUp(c, mbLeft, {}, x, y));
}

// The centre of a grid cell.
TPoint CellCentre(TMiniCal& c, int col, int row) {
  int x = 1, y = 1;
  for (int i = 0; i < col; ++i) x += c.ColWidths(i) + 1;
  for (int i = 0; i < row; ++i) y += c.RowHeights(i) + 1;
  return {x + c.ColWidths(col) / 2, y + c.RowHeights(row) / 2};
}

}  // namespace

TEST(MiniCal, EasterOfEveryYearAgainstDateutil) {
  const auto ref = Reference();
  ASSERT_EQ(ref.at('E').size(), 85u);
  int years = 0;
  for (const auto& [start, chars] : ref.at('E'))
    for (size_t i = 0; i < chars.size(); ++i) {
      const int y = start + static_cast<int>(i);
      int d, m;
      CalcEasterSunday(y, d, m);
      const int after22March = (m == 4 ? d + 31 : d) - 22;
      ASSERT_EQ(after22March, chars[i] - 48) << y;
      ++years;
    }
  EXPECT_EQ(years, 9999 - 1583 + 1);
  // the documented values
  struct Case { int y, d, m; } cases[] = {{2000, 23, 4}, {2008, 23, 3}, {2024, 31, 3}, {2025, 20, 4},
                                          {2038, 25, 4}, {1818, 22, 3}, {2285, 22, 3}};
  for (const Case& c : cases) {
    int d, m;
    CalcEasterSunday(c.y, d, m);
    EXPECT_EQ(d * 100 + m, c.d * 100 + c.m) << c.y;
  }
}

TEST(MiniCal, IsoWeeksOfEveryDayAgainstPython) {
  const auto ref = Reference();
  std::map<int, int> weeksIn, jan1;
  for (const auto& [start, chars] : ref.at('W'))
    for (size_t i = 0; 2 * i + 1 < chars.size(); ++i) {
      weeksIn[start + static_cast<int>(i)] = chars[2 * i] - 48;
      jan1[start + static_cast<int>(i)] = chars[2 * i + 1] - 48;
    }
  ASSERT_EQ(weeksIn.size(), 9999u - 1582 + 1);
  // Walk every day: the week stays the same from Tuesday to Sunday and on
  // Monday turns to 1 after the last week of the ISO year.
  int week = jan1[1583], isoYear = week >= 52 ? 1582 : 1583;
  TDateTime t = EncodeDate(1583, 1, 1);
  for (int y = 1583; y <= 9999; ++y) {
    ASSERT_EQ(IsoWeekNumber(y, 1, 1), jan1[y]) << y;
    for (int m = 1; m <= 12; ++m)
      for (int d = 1; d <= DaysInAMonth(y, m); ++d, t += 1) {
        if (DayOfWeek(t) == 2) {
          if (week == weeksIn[isoYear]) {
            week = 1;
            ++isoYear;
          } else {
            ++week;
          }
        }
        if (IsoWeekNumber(y, m, d) != week) FAIL() << y << "-" << m << "-" << d << " week " << week;
      }
  }
  EXPECT_EQ(IsoWeekNumber(2024, 2, 30), 0);
  EXPECT_EQ(IsoWeekNumber(0, 1, 1), 0);
  EXPECT_EQ(IsoWeekNumber(10000, 1, 1), 0);
}

// Every month of 1900..2100 with every first weekday: day 1 in row 2 under
// its weekday, and the week numbers of the rows as Python gives them.
TEST(MiniCal, LayoutOfEveryMonthAgainstPython) {
  TAppGuard app;
  const auto ref = Reference();
  auto c = NewCal(2000, 1, 1);
  ASSERT_EQ(ref.at('M').size(), 201u);
  for (const auto& [y, chars] : ref.at('M'))
    for (int m = 1; m <= 12; ++m) {
      const char* p = chars.data() + 7 * (m - 1);
      const int isoWd = p[0] - 48;
      c->SetDate(EncodeDate(y, m, 1));
      for (int k = 0; k < 6; ++k) {
        const TDateTime t = EncodeDate(y, m, 1) + 7 * k;
        uint16_t wy, wm, wd;
        DecodeDate(t, wy, wm, wd);
        ASSERT_EQ(IsoWeekNumber(wy, wm, wd), p[1 + k] - 48) << y << "-" << m << " row " << k + 2;
      }
      for (int f = dwMon; f <= dwSun; ++f) {
        c->SetFirstDayOfWeek(static_cast<TDayOfWeek>(f));
        const int col = (isoWd - 1 - f + 7) % 7 + 1;  // the column under the 1st's weekday
        ASSERT_EQ(c->MonOfs() + col - 1, 1) << y << "-" << m << " first " << f;
        ASSERT_EQ(c->Col(), col);
        ASSERT_EQ(c->Row(), 2);
      }
      c->SetFirstDayOfWeek(dwMon);
    }
}

TEST(MiniCal, HolidaysListFirstThenEasterFeasts) {
  TAppGuard app;
  auto c = NewCal(2038, 6, 1);
  std::string cap;
  EXPECT_TRUE(c->CheckHoliday(2038, 6, 24, cap));
  EXPECT_EQ(cap, "Corpus Christi");
  EXPECT_TRUE(c->CheckHoliday(2038, 6, 3, cap));
  EXPECT_EQ(cap, "Ascension Day");
  c->AddHoliday(3, 6, 2038, "Works outing");
  EXPECT_TRUE(c->CheckHoliday(2038, 6, 3, cap));
  EXPECT_EQ(cap, "Works outing");
  EXPECT_TRUE(c->CheckHoliday(2039, 5, 19, cap));  // Ascension 2039: the outing was 2038 only
  EXPECT_EQ(cap, "Ascension Day");
  EXPECT_FALSE(c->CheckHoliday(2038, 6, 4, cap));
  EXPECT_EQ(cap, "");
  c->SetShowMovableHolidays(false);
  EXPECT_FALSE(c->CheckHoliday(2038, 6, 24, cap));
  EXPECT_TRUE(c->CheckHoliday(2038, 12, 25, cap));

  int d, m, y;
  bool rep;
  std::string desc;
  EXPECT_EQ(c->NumHolidays(), 9);
  EXPECT_TRUE(c->RetrieveHoliday(9, d, m, y, rep, desc));
  EXPECT_EQ(d * 10000 + m * 100, 30600);
  EXPECT_EQ(y, 2038);
  EXPECT_FALSE(rep);
  EXPECT_TRUE(c->RetrieveHoliday(1, d, m, y, rep, desc));
  EXPECT_TRUE(rep);
  EXPECT_EQ(y, TMiniCal::EveryYear);
  EXPECT_FALSE(c->RetrieveHoliday(0, d, m, y, rep, desc));
  EXPECT_FALSE(c->RetrieveHoliday(10, d, m, y, rep, desc));

  // the language restores the fixed list and names the feasts
  struct Case { TLanguage l; const char* christmas; const char* whitMonday; } cases[] = {
      {lgEnglish, "Christmas Day", "Whit Monday"}, {lgGerman, "Weihnachten", "Pfingstmontag"},
      {lgFrench, "No\xC3\xABl", "Lundi de Pentec\xC3\xB4te"},
      {lgSpanish, "Navidad", "Lunes de Pentecost\xC3\xA9s"}, {lgUnknown, "Christmas Day", "Whit Monday"}};
  c->SetShowMovableHolidays(true);
  for (const Case& k : cases) {
    c->SetLanguage(k.l);
    EXPECT_EQ(c->NumHolidays(), 8);
    EXPECT_TRUE(c->CheckHoliday(2038, 12, 25, cap));
    EXPECT_EQ(cap, k.christmas);
    EXPECT_TRUE(c->CheckHoliday(2038, 6, 14, cap));
    EXPECT_EQ(cap, k.whitMonday);
  }
  c->ClearHolidayList();
  EXPECT_EQ(c->NumHolidays(), 0);
  EXPECT_FALSE(c->CheckHoliday(2038, 12, 25, cap));

  // the hint names the selected day's holiday
  c->SetLanguage(lgEnglish);
  c->SetDate(EncodeDate(2024, 12, 26));
  EXPECT_EQ(c->Hint(), "Boxing Day");
  c->SetDay(27);
  EXPECT_EQ(c->Hint(), "");
}

TEST(MiniCal, DateSettersNavigationAndChanges) {
  TAppGuard app;
  auto c = NewCal(2024, 2, 29);
  int changes = 0;
  c->OnChange = [&](TObject*) { ++changes; };
  c->NextYear();
  EXPECT_EQ(c->Date(), EncodeDate(2025, 2, 28));
  EXPECT_EQ(changes, 2);

  c->SetDate(EncodeDate(2024, 1, 30));
  changes = 0;
  for (int v : {0, 13}) c->SetMonth(v);
  for (int v : {0, 32, -1}) c->SetDay(v);
  c->SetYear(0);
  EXPECT_EQ(c->Date(), EncodeDate(2024, 1, 30));
  EXPECT_EQ(changes, 6);  // each write fires, changed or not
  EXPECT_THROW(c->SetMonth(2), EConvertError);
  EXPECT_EQ(c->Date(), EncodeDate(2024, 1, 30));
  EXPECT_THROW(c->SetYear(10000), EConvertError);
  for (double bad : {std::nan(""), 1e300, -1e300, -700000.0, 3e6})
    EXPECT_THROW(c->SetDate(bad), EConvertError) << bad;
  EXPECT_EQ(c->Date(), EncodeDate(2024, 1, 30));

  c->SetDate(EncodeDate(2024, 3, 31));
  c->PrevMonth();
  EXPECT_EQ(c->Date(), EncodeDate(2024, 2, 29));
  c->SetDate(EncodeDate(2023, 12, 31));
  c->NextMonth();
  EXPECT_EQ(c->Date(), EncodeDate(2024, 1, 31));
  c->LastDayOfMonth();
  c->NextMonth();
  EXPECT_EQ(c->Date(), EncodeDate(2024, 2, 29));
  c->PrevYear();
  EXPECT_EQ(c->Date(), EncodeDate(2023, 2, 28));
  // the ends of the calendar stay where they are
  c->SetDate(EncodeDate(9999, 12, 31));
  c->NextMonth();
  c->NextYear();
  EXPECT_EQ(c->Date(), EncodeDate(9999, 12, 31));
  c->SetDate(EncodeDate(1, 1, 1));
  c->PrevMonth();
  c->PrevYear();
  EXPECT_EQ(c->Date(), EncodeDate(1, 1, 1));

  // the current cell follows the selected day
  c->SetDate(EncodeDate(2024, 5, 17));  // 1 May 2024 is a Wednesday
  EXPECT_EQ(c->MonOfs(), -1);
  EXPECT_EQ(c->Col(), 5);
  EXPECT_EQ(c->Row(), 4);
  // a month starting on the first weekday and one starting the day before
  c->SetDate(EncodeDate(2024, 4, 1));  // Monday
  EXPECT_EQ(c->MonOfs(), 1);
  c->SetDate(EncodeDate(2024, 9, 1));  // Sunday
  EXPECT_EQ(c->MonOfs(), -5);
  EXPECT_EQ(c->Col(), 7);
  EXPECT_EQ(c->Row(), 2);
}

TEST(MiniCal, SizingAndMouse) {
  TAppGuard app;
  TClockGuard clock(At(2024, 6, 15));
  auto c = NewCal(2024, 12, 10);
  EXPECT_EQ(c->Width(), 300);
  EXPECT_EQ(c->Height(), 180);
  EXPECT_EQ(c->ColWidths(1), 36);
  EXPECT_EQ(c->ColWidths(0), 36);
  EXPECT_EQ(c->RowHeights(1), 21);
  EXPECT_EQ(c->RowHeights(0), 21);
  int changes = 0;
  c->OnChange = [&](TObject*) { ++changes; };

  // December 2024 starts on a Sunday: row 7 ends with 5 January.
  TPoint p = CellCentre(*c, 7, 7);
  c->SetAutoSwitch(false);
  Click(c.get(), p.X, p.Y);
  EXPECT_EQ(c->Date(), EncodeDate(2024, 12, 10));
  EXPECT_EQ(changes, 0);
  c->SetAutoSwitch(true);
  Click(c.get(), p.X, p.Y);
  EXPECT_EQ(c->Date(), EncodeDate(2025, 1, 5));
  EXPECT_EQ(changes, 1);

  // a day of the month, the buttons
  p = CellCentre(*c, 3, 3);  // January 2025 starts on a Wednesday: row 3, col 3 is the 8th
  Click(c.get(), p.X, p.Y);
  EXPECT_EQ(c->Date(), EncodeDate(2025, 1, 8));
  struct Case { int col, row; TDateTime expect; } cases[] = {
      {6, 0, EncodeDate(2025, 2, 8)}, {7, 0, EncodeDate(2026, 2, 8)}, {2, 0, EncodeDate(2026, 1, 8)},
      {1, 0, EncodeDate(2025, 1, 8)}, {4, 0, EncodeDate(2025, 1, 8)}, {0, 1, EncodeDate(2024, 6, 15)}};
  for (const Case& k : cases) {
    p = CellCentre(*c, k.col, k.row);
    Click(c.get(), p.X, p.Y);
    EXPECT_EQ(static_cast<int>(c->Date()), static_cast<int>(k.expect)) << k.col << "," << k.row;
  }
  // the right button does nothing
  p = CellCentre(*c, 6, 0);
  Application().Dispatch(TMessage::MouseDown(c.get(), mbRight, {}, p.X, p.Y));
  EXPECT_EQ(static_cast<int>(c->Date()), static_cast<int>(EncodeDate(2024, 6, 15)));

  // a new size goes to the columns and rows
  c->SetBounds(0, 0, 400, 240);
  EXPECT_EQ(c->ColWidths(1), (400 - 7) / 8);
  EXPECT_EQ(c->ColWidths(0), 400 - 7 * ((400 - 7) / 8 + 2) + 2);
  EXPECT_EQ(c->RowHeights(0), 240 - 7 * ((240 - 7) / 8 + 2) + 2);
  c->SetBounds(0, 0, 0, -5);  // nothing to show, nothing breaks
  TBitmap b;
  c->PaintTo(b);
}

// Focused, a calendar shows it on its selected day, which the keys move;
// Tab takes the mark to the next calendar.
TEST(MiniCal, TheFocusedCalendarMarksItsDayAndTheKeysMoveIt) {
  TAppGuard app;
  TClockGuard clock(At(2024, 3, 12));
  TForm form(nullptr);
  form.SetBounds(0, 0, 640, 200);
  auto* a = new TMiniCal(&form);
  auto* b = new TMiniCal(&form);
  for (TMiniCal* c : {a, b}) {
    c->SetParent(&form);
    c->SetDate(EncodeDate(2024, 5, 15));  // not today: no circle in the cell
  }
  b->SetLeft(320);
  form.Show();
  a->SetFocus();
  // The pixels along the selected cell's inner edge, which the focus
  // rectangle takes.
  const auto edge = [&form](TMiniCal* c) {
    TBitmap shot;
    form.PaintTo(shot);
    const TRect r = c->CellRect(c->Col(), c->Row());
    std::string px;
    for (int32_t x = r.Left + 1; x < r.Right - 1; ++x)
      px += std::to_string(shot.GetPixel(c->Left() + x, c->Top() + r.Top + 1)) + " ";
    return px;
  };
  const std::string aFocused = edge(a), bPlain = edge(b);
  Application().PostKey(a, VK_TAB);
  Application().ProcessMessages();
  ASSERT_TRUE(b->Focused());
  EXPECT_NE(edge(a), aFocused);
  EXPECT_NE(edge(b), bPlain);
  EXPECT_EQ(edge(b), aFocused);  // the same mark on the same day

  int changes = 0;
  b->OnChange = [&](TObject*) { ++changes; };
  struct Case {
    uint16_t Key;
    TShiftState Shift;
    TDateTime From, To;
  } cases[] = {
      {VK_RIGHT, {}, EncodeDate(2024, 5, 31), EncodeDate(2024, 6, 1)},
      {VK_LEFT, {}, EncodeDate(2024, 1, 1), EncodeDate(2023, 12, 31)},
      {VK_DOWN, {}, EncodeDate(2024, 2, 26), EncodeDate(2024, 3, 4)},
      {VK_UP, {}, EncodeDate(2024, 3, 4), EncodeDate(2024, 2, 26)},
      {VK_PRIOR, {}, EncodeDate(2024, 3, 31), EncodeDate(2024, 2, 29)},
      {VK_NEXT, {}, EncodeDate(2024, 1, 31), EncodeDate(2024, 2, 29)},
      {VK_NEXT, {ssCtrl}, EncodeDate(2024, 5, 15), EncodeDate(2025, 5, 15)},
      {VK_PRIOR, {ssCtrl}, EncodeDate(2024, 5, 15), EncodeDate(2023, 5, 15)},
      {VK_HOME, {}, EncodeDate(2024, 5, 15), EncodeDate(2024, 5, 1)},
      {VK_END, {}, EncodeDate(2024, 2, 15), EncodeDate(2024, 2, 29)},
      // the ends of the calendar stay where they are
      {VK_RIGHT, {}, EncodeDate(9999, 12, 31), EncodeDate(9999, 12, 31)},
      {VK_UP, {}, EncodeDate(1, 1, 3), EncodeDate(1, 1, 3)},
  };
  for (const Case& k : cases) {
    b->SetDate(k.From);
    changes = 0;
    Application().PostKey(b, k.Key, k.Shift);
    Application().ProcessMessages();
    EXPECT_EQ(b->Date(), k.To) << k.Key << " from " << FormatDateTime("yyyy-mm-dd", k.From);
    EXPECT_EQ(changes, k.From == k.To ? 0 : 1) << k.Key;
    // the grid's current cell is the selected day's
    EXPECT_EQ(b->Col(), (b->Day() - b->MonOfs()) % 7 + 1) << k.Key;
  }
}

TEST(MiniCal, Picture) {
  TAppGuard app;
  TClockGuard clock(At(2024, 3, 12));
  auto c = NewCal(2024, 3, 31);  // Easter Sunday and a selected holiday
  TBitmap b;
  c->PaintTo(b);
  widgettest::ExpectGolden(b, "minical.png");
  // selected holiday: the mean of both backgrounds
  const TPoint p = CellCentre(*c, 7, 6);
  EXPECT_TRUE(widgettest::ColorNear(b, p.X - 12, p.Y, MeanColor(0xD0A040, 0x9BD8F1), 2));
  // today circled
  const TPoint t = CellCentre(*c, 2, 4);
  EXPECT_GT(widgettest::CountColor(b, clRed, TRect(t.X - 20, t.Y - 12, t.X + 20, t.Y + 12)), 20u);
}

// Ctl3D is the control framework's: taken from the parent, it decides the
// buttons' 3-D frames and, at the next resize, the first column and row.
TEST(MiniCal, Ctl3DFollowsTheFramework) {
  TAppGuard app;
  TClockGuard clock(At(2024, 3, 12));
  TForm form(nullptr);
  form.SetBounds(0, 0, 500, 300);
  auto c = NewCal(2024, 3, 12);
  c->SetParent(&form);
  EXPECT_TRUE(c->Ctl3D());
  EXPECT_TRUE(c->ParentCtl3D());
  TBitmap raised;
  c->PaintTo(raised);
  const TRect all(0, 0, raised.Width(), raised.Height());
  form.SetCtl3D(false);
  EXPECT_FALSE(c->Ctl3D());
  TBitmap flat;
  c->PaintTo(flat);
  // The frames' middle and light lines are theirs alone.
  for (TColor line : {0x9CA0A5u, 0xE6E2E2u}) {
    EXPECT_GT(widgettest::CountColor(raised, line, all), 100u);
    EXPECT_EQ(widgettest::CountColor(flat, line, all), 0u);
  }
  c->SetBounds(0, 0, 400, 240);
  EXPECT_EQ(c->ColWidths(0), 400 - 7 * ((400 - 7) / 8 + 2) + 5);
  EXPECT_EQ(c->RowHeights(0), 240 - 7 * ((240 - 7) / 8 + 2) + 5);
  c->SetParent(nullptr);
}
