// The month calendar: an 8 x 8 grid with a navigation row ("<<" "<" caption
// ">" ">>" and "#" for today), a weekday row, six week rows headed by their
// ISO 8601 week numbers, coloured holidays in four languages, the selected
// day and a circle around today.  The selected date is the only value:
// clicks, the navigation buttons and the properties change it and fire
// OnChange.
//
// Easter: Gauss's rule for the Gregorian calendar in Lichtenberg's form,
// exact for every year 1583..9999 (checked against an independent
// computation for all of them).  ISO weeks: week 1 holds the year's first
// Thursday; weeks start on Monday.
// Holidays: the list (day, month, year or -99999 for every year) is searched
// first; only when nothing is found and ShowMovableHolidays is on do the
// Easter-based feasts (Easter Sunday + 0, 1, 39, 49, 50, 60 days) count.
// With lgUnknown the names are the English ones.
//
// Layout (grid column c, row r): day number d = MonOfs + (c - 1) + 7(r - 2)
// in rows 2..7; d < 1 and d > the month's length are days of the
// neighbouring months.  Day 1 always lies in row 2.
//
// Painting: when all 64 cells are in view (the usual case) the backgrounds,
// grid lines, border and button frames are composed row by row straight into
// the surface, the same pixels the grid's own cell painting gives; then the
// texts follow, one colour after the other.  Focused, the calendar draws the
// focus rectangle in the selected day's cell, which the keys move (see
// KeyDown).
//
// Units: pixels; dates are TDateTime (days since 1899-12-30).
// Failures: Day, Month and Year ignore values outside 1..length, 1..12 and
// >= 1; a combination that is no date (31 January with Month := 2, a year
// beyond 9999), and a Date outside the years 1..9999 (NaN included), raise
// EConvertError and leave the date as it was.  Clicks
// and navigation that would leave the years 1..9999 change nothing.
// Owners: every constructor's AOwner may be nullptr; an owner deletes what it
// owns, an object without one is the caller's to delete.
// Threads: one owner at a time (the user-interface thread).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "qel/core/Qel_qelbase.h"
#include "qel/platform/Grids.h"
#include "qel/platform/SysUtils.h"

namespace qel {

enum TDayOfWeek : uint8_t { dwMon, dwTue, dwWed, dwThu, dwFri, dwSat, dwSun };
using TDayColors = std::array<TColor, 7>;

// Easter Sunday of Year (Gregorian): Month 3 or 4 and its Day.
void CalcEasterSunday(int32_t Year, int32_t& Day, int32_t& Month);
// The ISO 8601 week (1..53) of a date of the years 1..9999; 0 for no date.
int32_t IsoWeekNumber(int32_t Year, int32_t Month, int32_t Day);

class TMiniCal : public TCustomDrawGrid {
 public:
  // 300 x 180 pixels, today selected, the eight fixed holidays in English.
  explicit TMiniCal(TComponent* AOwner);

  // -- the selected date --
  TDateTime Date() const { return FDate; }
  void SetDate(TDateTime Value);
  int32_t Day() const;
  int32_t Month() const;
  int32_t Year() const;
  void SetDay(int32_t Value);
  void SetMonth(int32_t Value);
  void SetYear(int32_t Value);
  void PrevMonth();
  void NextMonth();
  void PrevYear();
  void NextYear();
  void LastDayOfMonth();

  // -- holidays --
  bool CheckHoliday(int32_t Year, int32_t Month, int32_t Day, std::string& Caption) const;
  void ClearHolidayList();
  void AddHoliday(int32_t Day, int32_t Mon, int32_t Year, const std::string& Caption);
  void AddRepeatHoliday(int32_t Day, int32_t Mon, const std::string& Caption);
  // HDIndex from 1; false outside 1..NumHolidays.
  bool RetrieveHoliday(int32_t HDIndex, int32_t& Day, int32_t& Month, int32_t& Year, bool& IsRepeatHDay,
                       std::string& Description) const;
  int32_t NumHolidays() const { return static_cast<int32_t>(FHDayList.size()); }
  static constexpr int32_t EveryYear = -99999;

  // -- appearance --
  bool AutoSwitch() const { return FAutoSwitch; }
  void SetAutoSwitch(bool Value) { FAutoSwitch = Value; }
  TColor ColorActiveMonth() const { return FColorActMon; }
  void SetColorActiveMonth(TColor Value) { StoreColor(FColorActMon, Value); }
  TColor ColorInactiveMonth() const { return FColorInactMon; }
  void SetColorInactiveMonth(TColor Value) { StoreColor(FColorInactMon, Value); }
  TColor ColorWeekNoBg() const { return FColorWknBg; }
  void SetColorWeekNoBg(TColor Value) { StoreColor(FColorWknBg, Value); }
  TColor ColorWeekNoFg() const { return FColorWknFg; }
  void SetColorWeekNoFg(TColor Value) { StoreColor(FColorWknFg, Value); }
  TColor ColorDayIdBg() const { return FColorDayIdBg; }
  void SetColorDayIdBg(TColor Value) { StoreColor(FColorDayIdBg, Value); }
  TColor ColorDayIdFg() const { return FColorDayIdFg; }
  void SetColorDayIdFg(TColor Value) { StoreColor(FColorDayIdFg, Value); }
  TColor ColorSelectedBg() const { return FColorSelBg; }
  void SetColorSelectedBg(TColor Value) { StoreColor(FColorSelBg, Value); }
  TColor ColorSelectedFg() const { return FColorSelFg; }
  void SetColorSelectedFg(TColor Value) { StoreColor(FColorSelFg, Value); }
  TColor ColorHolidayBg() const { return FColorHdayBg; }
  void SetColorHolidayBg(TColor Value) { StoreColor(FColorHdayBg, Value); }
  TColor ColorHolidayFg() const { return FColorHdayFg; }
  void SetColorHolidayFg(TColor Value) { StoreColor(FColorHdayFg, Value); }
  TColor ColorToday() const { return FColorToday; }
  void SetColorToday(TColor Value) { StoreColor(FColorToday, Value); }
  TColor DayColors(TDayOfWeek Day) const { return FDayColors[Day]; }
  void SetDayColors(TDayOfWeek Day, TColor Value);
  TDayOfWeek FirstDayOfWeek() const { return F1stDayWeek; }
  void SetFirstDayOfWeek(TDayOfWeek Value);
  bool IndicateHolidays() const { return FIndicateHolid; }
  void SetIndicateHolidays(bool Value);
  // Restores the eight fixed holidays in that language (added ones go).
  TLanguage Language() const { return FLanguage; }
  void SetLanguage(TLanguage Value);
  bool MarkToday() const { return FMarkToday; }
  void SetMarkToday(bool Value);
  bool ShowHolidayHint() const { return FShowHDayHint; }
  void SetShowHolidayHint(bool Value);
  bool ShowMonthShort() const { return FMonthShort; }
  void SetShowMonthShort(bool Value);
  bool ShowMovableHolidays() const { return FShowMovHdays; }
  void SetShowMovableHolidays(bool Value);

  // The day number in grid cell (1, 2); see the layout above.
  int32_t MonOfs() const { return FMonOfs; }
  // The cells, then their texts grouped by colour (one font change per
  // colour instead of one per cell).
  void Paint() override;
  // Sizes the columns and rows to the new client size.
  void WMSize(int32_t NewClientWidth, int32_t NewClientHeight) override;

  TNotifyEvent OnChange;

  using TCustomGrid::Col;
  using TCustomGrid::Row;
  using TCustomGrid::ColWidths;
  using TCustomGrid::RowHeights;

 protected:
  virtual void Changed();
  void DrawCell(int32_t ACol, int32_t ARow, const TRect& ARect, TGridDrawState AState) override;
  // Left and Right move the date a day, Up and Down a week, Page Up and
  // Page Down a month (with Ctrl a year), Home and End to the month's first
  // and last day; each fires OnChange.
  void KeyDown(uint16_t& Key, TShiftState Shift) override;
  void MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;

 private:
  struct THoliday {
    int32_t Day, Month, Year;
    std::string Caption;
  };
  void StoreColor(TColor& Field, TColor Value);
  void UpdateCal();
  void SetFixedHolidays();
  // Replaces the date by a valid day or raises EConvertError.
  void SetYMD(int32_t Y, int32_t M, int32_t D);
  void Frame3D(const TRect& R);

  // What one paint needs, worked out once before the cells draw.
  struct TPaintState {
    int32_t Y = 0, M = 0, D = 0, Len = 0, PrevLen = 0;
    int32_t TodayDay = 0;  // today's day when today lies in the shown month, else 0
    std::array<bool, 32> Holiday{};
    std::array<std::string, 31> Captions;
  };
  struct TCellText {
    TRect R;
    TColor Color;
    std::string Text;
  };
  // What one cell shows: its rectangle (some reach over their neighbours),
  // background, text and colour; false for cells drawn by a neighbour.
  struct TCellLook {
    TRect R;
    TColor Back = clBlack, Fore = clBlack;
    std::string Text;
    bool Button = false;
  };
  bool CellLook(int32_t ACol, int32_t ARow, const TRect& ARect, TCellLook& Look);
  // The whole grid at once when all 64 cells are in view: backgrounds and
  // lines row by row into the surface.  False when it cannot (the grid paints).
  bool PaintAllCells();
  void DrawTexts();
  TPaintState FPaint;
  std::vector<TCellText> FTexts;
  TRect FTodayRect;
  bool FHasToday = false;
  TRect FSelRect;  // the selected day's cell (empty: not in view)

  bool FAutoSwitch = true;
  TColor FColorActMon = clBlack;
  TColor FColorInactMon = clSilver;
  TColor FColorWknBg = clSilver, FColorWknFg = clBlack;
  TColor FColorDayIdBg = clSilver, FColorDayIdFg = clBlack;
  TColor FColorSelBg = 0xD0A040, FColorSelFg = clWhite;
  TColor FColorHdayBg = 0x9BD8F1, FColorHdayFg = 0x0000C0;
  TColor FColorToday = clRed;
  bool FShowHDayHint = true;
  bool FIndicateHolid = true;
  bool FShowMovHdays = true;
  std::vector<THoliday> FHDayList;
  TDateTime FDate = 0;
  TDayColors FDayColors{0xF8F8F8, 0xF8F8F8, 0xF8F8F8, 0xF8F8F8, 0xF8F8F8, 0xBBDDEE, 0xCCEEFF};
  TLanguage FLanguage = lgEnglish;
  bool FMarkToday = true;
  int32_t FMonOfs = 1;
  bool FMonthShort = true;
  bool FUpdating = false;
  TDayOfWeek F1stDayWeek = dwMon;
};

}  // namespace qel
