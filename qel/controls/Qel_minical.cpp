/*
 * Shows one month on a grid of eight by eight cells: buttons and caption in row 0, weekday names
 * in row 1, week numbers in column 0 and six weeks of days in the rest. FDate is the central
 * state; keys, clicks and setters change it, then call UpdateCal, which derives the month's offset
 * FMonOfs, the current cell and the hint. Paint first stores the month in FPaint, from which
 * CellLook decides a cell's text and colours. PaintAllCells writes the pixels directly or, if the
 * layout does not suit it, the grid paints through DrawCell; both collect texts that DrawTexts
 * draws last.
 */
#include "qel/controls/Qel_minical.h"

#include <algorithm>
#include <string_view>

#include "qel/core/Qel_qelcolors.h"
#include "qel/platform/StdLook.h"

namespace qel {

namespace {

// Day, month and the captions in English, German, French and Spanish.
struct TFixedHoliday {
  // Names is read through NameIndex, so its order must follow the language constants from
  // lgEnglish to lgSpanish.
  int32_t Day, Month;
  std::array<std::string_view, 4> Names;
};
// Some literals are split after an escape because a following letter such as "a" is a hex digit
// and would be read as part of the escape.
constexpr std::array<TFixedHoliday, 8> kFixedHolidays{{
    {25, 12, {"Christmas Day", "Weihnachten", "No\xC3\xABl", "Navidad"}},
    {26, 12, {"Boxing Day", "Stephanitag", "Jour de boxe", "D\xC3\xAD" "a de San Esteban"}},
    {1, 1, {"New Year's Day", "Neujahrstag", "Nouvel An Jour", "D\xC3\xAD" "a de A\xC3\xB1o Nuevo"}},
    {6, 1, {"Epiphany", "Hl. Drei K\xC3\xB6nige", "\xC3\x89piphanie", "Epifan\xC3\xAD" "a"}},
    {15, 8, {"Assumption of Mary", "Maria Himmelfahrt", "Assomption", "Asunci\xC3\xB3n"}},
    {1, 11, {"All Saints", "Allerheiligen", "La Toussaint", "D\xC3\xAD" "a de Todos los Santos"}},
    {8, 12, {"Immaculate Conception", "Maria Empf\xC3\xA4ngnis", "Immacul\xC3\xA9" "e Conception",
             "Inmaculada Concepci\xC3\xB3n"}},
    {1, 5, {"Labor Day", "Tag der Arbeit", "F\xC3\xAAte du Travail", "D\xC3\xAD" "a del Trabajo"}},
}};

struct TMovableHoliday {
  int32_t Offset;  // days after Easter Sunday
  std::array<std::string_view, 4> Names;
};
constexpr std::array<TMovableHoliday, 6> kMovableHolidays{{
    {0, {"Easter Day", "Ostersonntag", "Le jour de P\xC3\xA2ques", "Domingo de Resurrecci\xC3\xB3n"}},
    {1, {"Easter Monday", "Ostermontag", "Lundi de P\xC3\xA2ques", "Lunes de Pascua"}},
    {39, {"Ascension Day", "Christi Himmelfahrt", "Ascension du Christ", "Ascensi\xC3\xB3n de Cristo"}},
    {49, {"Pentecost", "Pfingstsonntag", "Dimanche de Pentec\xC3\xB4te", "Domingo de Pentecost\xC3\xA9s"}},
    {50, {"Whit Monday", "Pfingstmontag", "Lundi de Pentec\xC3\xB4te", "Lunes de Pentecost\xC3\xA9s"}},
    {60, {"Corpus Christi", "Fronleichnam", "Corpus Christi", "Corpus Cristi"}},
}};

// The name tables have no row for lgUnknown: it reads the English names.
size_t NameIndex(TLanguage L) { return L >= lgGerman && L <= lgSpanish ? L - lgEnglish : 0; }

// Days since 0000-03-01 of the proleptic Gregorian calendar.
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
  // Years are counted from March, so January and February belong to the year before and a leap day
  // comes last, where it shifts no other month.
  y -= m <= 2;
  // Rounds down for negative years as well: y = -1 gives -400 / 400 = -1, and yoe stays within 0
  // to 399.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  // Days since 1 March. The fraction 153 / 5 reproduces the month lengths: April starts at (153 +
  // 2) / 5 = 31, May at (306 + 2) / 5 = 61.
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  // 146097 is the number of days in 400 Gregorian years. The term yoe / 400 is missing because it
  // would be zero.
  return era * 146097 + yoe * 365 + yoe / 4 - yoe / 100 + doy;
}

// Monday 1 .. Sunday 7.
int32_t IsoWeekday(int64_t days) {
  // 0000-03-01 was a Wednesday.
  return static_cast<int32_t>(((days + 2) % 7 + 7) % 7) + 1;
}

int32_t MonthDays(int32_t Year, int32_t Month) { return DaysInAMonth(Year, Month); }

}  // namespace

// Gauss's Easter rule in integers, counting in days of March. For 2025: M = 24, A = 11, D = 23, R
// = 0, so the full moon limit OG is 44; SZ = 2 is a Sunday, OE = 7 and OS = 51, which is 20 April.
void CalcEasterSunday(int32_t Year, int32_t& Day, int32_t& Month) {
  const int32_t K = Year / 100;
  const int32_t M = 15 + (3 * K + 3) / 4 - (8 * K + 13) / 25;
  const int32_t S = 2 - (3 * K + 3) / 4;
  const int32_t A = Year % 19;
  const int32_t D = (19 * A + M) % 30;
  // A is the year's place in the 19-year moon cycle, from which D derives the full moon.
  const int32_t R = (D + A / 11) / 29;
  const int32_t OG = 21 + D - R;
  // SZ is the date of a Sunday in early March, from 1 to 7; the distance to Easter is measured
  // against it.
  const int32_t SZ = 7 - (Year + Year / 4 + S) % 7;
  // Yields 1 to 7, not 0: if the limit itself falls on a Sunday, Easter is the Sunday after it.
  const int32_t OE = 7 - (OG - SZ) % 7;
  const int32_t OS = OG + OE;
  Month = 3;
  Day = OS;
  if (OS > 31) {
    Month = 4;
    Day = OS - 31;
  }
}

int32_t IsoWeekNumber(int32_t Year, int32_t Month, int32_t Day) {
  // An impossible date gives 0, which is no week number, so callers can tell it apart.
  if (Year < 1 || Year > 9999 || Month < 1 || Month > 12 || Day < 1 || Day > MonthDays(Year, Month)) return 0;
  const int64_t days = DaysFromCivil(Year, Month, Day);
  // The week belongs to the year of its Thursday.
  const int64_t thursday = days + 4 - IsoWeekday(days);
  // The search starts a year ahead because late December can belong to week 1 of the next year:
  // the Thursday of 30 December 2024 is 2 January 2025. Early January can likewise fall back to
  // the previous year.
  int64_t y = Year + 1;
  while (DaysFromCivil(y, 1, 1) > thursday) --y;
  return static_cast<int32_t>((thursday - DaysFromCivil(y, 1, 1)) / 7 + 1);
}

// ---- construction --------------------------------------------------------------------

TMiniCal::TMiniCal(TComponent* AOwner) : TCustomDrawGrid(AOwner) {
  // The 8 by 8 layout with one fixed column and two fixed rows is built into CellLook, UpdateCal,
  // MouseDown and PaintAllCells; changing it means changing them too.
  SetColCount(8);
  SetRowCount(8);
  SetFixedCols(1);
  SetFixedRows(2);
  SetCtl3D(true);
  SetGridLineWidth(1);
  SetScrollBars(ssNone);
  SetBorderStyle(bsSingle);
  SetDefaultDrawing(false);
  TGridOptions o = Options();
  o.Exclude(goRangeSelect);
  o.Include(goDrawFocusSelected);
  SetOptions(o);
  // The date and the holiday list must be in place before the final UpdateCal, which reads both.
  FDate = Now();
  SetFixedHolidays();
  SetBounds(Left(), Top(), 300, 180);
  SetDoubleBuffered(true);
  // every pixel is painted by Paint
  TControlStyle style = ControlStyle();
  style.Include(csOpaque);
  SetControlStyle(style);
  UpdateCal();
}

void TMiniCal::SetFixedHolidays() {
  // The whole list is rebuilt, so holidays added by AddHoliday are lost as well. As SetLanguage
  // comes through here, add them after choosing the language.
  FHDayList.clear();
  const size_t l = NameIndex(FLanguage);
  for (const TFixedHoliday& h : kFixedHolidays) FHDayList.push_back({h.Day, h.Month, EveryYear, std::string(h.Names[l])});
}

// ---- the date ---------------------------------------------------------------------

int32_t TMiniCal::Day() const {
  uint16_t y, m, d;
  DecodeDate(FDate, y, m, d);
  return d;
}

int32_t TMiniCal::Month() const {
  uint16_t y, m, d;
  DecodeDate(FDate, y, m, d);
  return m;
}

int32_t TMiniCal::Year() const {
  uint16_t y, m, d;
  DecodeDate(FDate, y, m, d);
  return y;
}

// Replaces the complete value, so a time of day that FDate held is dropped.
void TMiniCal::SetYMD(int32_t Y, int32_t M, int32_t D) { FDate = EncodeDate(Y, M, D); }

void TMiniCal::SetDate(TDateTime Value) {
  uint16_t y, m, d;
  DecodeDate(Value, y, m, d);
  // NaN, infinities and days beyond the years 1..9999 are no date to show
  if (y == 0) throw EConvertError("Invalid argument to date encode");
  FDate = Value;
  UpdateCal();
  Changed();
}

void TMiniCal::SetYear(int32_t Value) {
  // A year below 1 leaves the date alone, yet the calendar is still refreshed and OnChange still
  // fires. SetMonth and SetDay treat values outside their range the same way.
  if (Value >= 1) SetYMD(Value, Month(), Day());
  UpdateCal();
  Changed();
}

void TMiniCal::SetMonth(int32_t Value) {
  if (Value >= 1 && Value <= 12) SetYMD(Year(), Value, Day());
  UpdateCal();
  Changed();
}

void TMiniCal::SetDay(int32_t Value) {
  if (Value >= 1 && Value <= MonthDays(Year(), Month())) SetYMD(Year(), Month(), Value);
  UpdateCal();
  Changed();
}

void TMiniCal::PrevMonth() {
  int32_t y = Year(), m = Month() - 1;
  if (m < 1) {
    m = 12;
    --y;
  }
  // The day is cut to the length of the target month: 31 March 2023 goes to 28 February. From
  // January of year 1 there is no step back.
  if (y >= 1) SetYMD(y, m, std::min(Day(), MonthDays(y, m)));
  UpdateCal();
  Changed();
}

void TMiniCal::NextMonth() {
  int32_t y = Year(), m = Month() + 1;
  if (m > 12) {
    m = 1;
    ++y;
  }
  if (y <= 9999) SetYMD(y, m, std::min(Day(), MonthDays(y, m)));
  UpdateCal();
  Changed();
}

void TMiniCal::PrevYear() {
  // 29 February does not exist in the neighbouring year, so the day moves to 28 first. OnChange
  // then fires twice, once for the day and once for the year.
  if (Month() == 2 && Day() == 29) SetDay(28);
  SetYear(std::max(Year() - 1, 1));
}

void TMiniCal::NextYear() {
  if (Month() == 2 && Day() == 29) SetDay(28);
  // The year stops at 9999, as it stops at 1 in PrevYear.
  SetYear(std::min(Year() + 1, 9999));
}

void TMiniCal::LastDayOfMonth() { SetDay(MonthDays(Year(), Month())); }

void TMiniCal::Changed() {
  if (OnChange) OnChange(this);
}

void TMiniCal::UpdateCal() {
  FUpdating = true;
  const int32_t y = Year(), m = Month(), d = Day();
  // Position of the 1st in its week: 1 for the first column up to 6, and 0 for the last column.
  const int32_t w = (IsoWeekday(DaysFromCivil(y, m, 1)) - F1stDayWeek + 7) % 7;
  // FMonOfs is the day number of the top left day cell, from 1 down to -5. For October 2025 with
  // F1stDayWeek 0 the 1st is a Wednesday, w is 3 and FMonOfs is -1, which CellLook shows as 29
  // September.
  FMonOfs = w == 0 ? -5 : 2 - w;
  // Inverts CellLook's formula for the day. With FMonOfs -1 the 15th lands in column 16 % 7 + 1 =
  // 3 and row 16 / 7 + 2 = 4. The largest difference is 31 + 5 = 36, which is still row 7.
  MoveColRow((d - FMonOfs) % 7 + 1, (d - FMonOfs) / 7 + 2, false, false);
  if (FShowHDayHint) {
    std::string caption;
    // On ordinary days the hint is emptied. While FShowHDayHint is off it is not touched, so a
    // hint set from outside stays.
    SetHint(FIndicateHolid && CheckHoliday(y, m, d, caption) ? caption : std::string());
  }
  Invalidate();
  FUpdating = false;
}

// ---- holidays -----------------------------------------------------------------------

bool TMiniCal::CheckHoliday(int32_t Year, int32_t Month, int32_t Day, std::string& Caption) const {
  // Entries of the list are tried before the movable holidays and the first match wins, so a
  // second entry for the same day does not replace the earlier caption. On false the caption is
  // empty.
  Caption.clear();
  for (const THoliday& h : FHDayList)
    if (h.Day == Day && h.Month == Month && (h.Year == EveryYear || h.Year == Year)) {
      Caption = h.Caption;
      return true;
    }
  // Easter falls between 22 March and 25 April and the largest offset is 60 days, so 24 June is
  // the last possible date and other months need no calculation.
  if (!FShowMovHdays || Month < 3 || Month > 6) return false;
  int32_t ed, em;
  CalcEasterSunday(Year, ed, em);
  const int32_t e = em == 4 ? ed + 31 : ed;
  static constexpr int32_t kBefore[] = {0, 31, 61, 92};
  // Both dates are now counted in days of March. For 9 June 2025, n is 9 + 92 = 101 and e is 51,
  // and the difference of 50 finds Whit Monday.
  const int32_t n = Day + kBefore[Month - 3];
  for (const TMovableHoliday& h : kMovableHolidays)
    if (n - e == h.Offset) {
      Caption = h.Names[NameIndex(FLanguage)];
      return true;
    }
  return false;
}

void TMiniCal::ClearHolidayList() {
  // The fixed holidays go too, but the movable ones remain, as they are calculated and not stored
  // here.
  FHDayList.clear();
  UpdateCal();
  Invalidate();
}

void TMiniCal::AddHoliday(int32_t Day, int32_t Mon, int32_t Year, const std::string& Caption) {
  // The date is not checked; an impossible one simply matches no day. EveryYear in place of a year
  // makes the entry repeat.
  FHDayList.push_back({Day, Mon, Year, Caption});
  UpdateCal();
  Invalidate();
}

void TMiniCal::AddRepeatHoliday(int32_t Day, int32_t Mon, const std::string& Caption) {
  AddHoliday(Day, Mon, EveryYear, Caption);
}

bool TMiniCal::RetrieveHoliday(int32_t HDIndex, int32_t& Day, int32_t& Month, int32_t& Year, bool& IsRepeatHDay,
                               std::string& Description) const {
  // HDIndex counts from 1 to NumHolidays(). On false the output arguments keep their values.
  if (HDIndex < 1 || HDIndex > NumHolidays()) return false;
  const THoliday& h = FHDayList[HDIndex - 1];
  Day = h.Day;
  Month = h.Month;
  Year = h.Year;
  IsRepeatHDay = h.Year == EveryYear;
  Description = h.Caption;
  return true;
}

// ---- properties ----------------------------------------------------------------------

void TMiniCal::StoreColor(TColor& Field, TColor Value) {
  Field = Value;
  // A colour moves no cell and changes no hint, so repainting is enough and UpdateCal is not
  // needed.
  Invalidate();
}

void TMiniCal::SetDayColors(TDayOfWeek Day, TColor Value) {
  // Keeps the index inside FDayColors.
  if (Day > dwSun) return;
  FDayColors[Day] = Value;
  UpdateCal();
  Changed();
}

void TMiniCal::SetFirstDayOfWeek(TDayOfWeek Value) {
  if (Value > dwSun || Value == F1stDayWeek) return;
  F1stDayWeek = Value;
  // Another first day shifts the day columns, so FMonOfs and the current cell must be worked out
  // again.
  UpdateCal();
  Changed();
}

void TMiniCal::SetIndicateHolidays(bool Value) {
  FIndicateHolid = Value;
  UpdateCal();
}

void TMiniCal::SetLanguage(TLanguage Value) {
  FLanguage = Value;
  // The list has to carry the new names before UpdateCal takes the hint from it.
  SetFixedHolidays();
  UpdateCal();
}

void TMiniCal::SetMarkToday(bool Value) {
  FMarkToday = Value;
  Invalidate();
}

void TMiniCal::SetShowHolidayHint(bool Value) {
  FShowHDayHint = Value;
  // Emptied here because UpdateCal leaves the hint alone once the option is off, and an old
  // holiday name would remain. Switching the option on also enables ShowHint, but switching it off
  // does not take that back.
  SetHint("");
  if (Value) SetShowHint(true);
  UpdateCal();
}

void TMiniCal::SetShowMonthShort(bool Value) {
  FMonthShort = Value;
  Invalidate();
}

void TMiniCal::SetShowMovableHolidays(bool Value) {
  FShowMovHdays = Value;
  UpdateCal();
}

// ---- sizing -----------------------------------------------------------------------

void TMiniCal::WMSize(int32_t NewClientWidth, int32_t NewClientHeight) {
  TCustomDrawGrid::WMSize(NewClientWidth, NewClientHeight);
  const int32_t lw = GridLineWidth();
  const int32_t k = Ctl3D() ? 2 : 5;
  SetDefaultColWidth(std::max(0, (NewClientWidth - 7 * lw) / 8));
  SetDefaultRowHeight(std::max(0, (NewClientHeight - 7 * lw) / 8));
  SetRowHeights(0, std::max(0, NewClientHeight - 7 * (DefaultRowHeight() + lw + 1) + k));
  SetColWidths(0, std::max(0, NewClientWidth - 7 * (DefaultColWidth() + lw + 1) + k));
}

// ---- drawing ------------------------------------------------------------------------

void TMiniCal::Frame3D(const TRect& R) {
  // The lower and right edges lie at R.Bottom and R.Right, which is on the grid line after the
  // cell. PaintAllCells draws the same frame pixel by pixel, so a change here is needed there too.
  if (!Ctl3D()) return;
  TCanvas& c = Canvas();
  const int32_t L = R.Left, T = R.Top, Rt = R.Right, B = R.Bottom;
  c.Pen().SetColor(clWhite);
  c.MoveTo(L, B - 1);
  c.LineTo(L, T);
  c.LineTo(Rt, T);
  c.Pen().SetColor(0x686868);
  c.MoveTo(L, B);
  c.LineTo(Rt, B);
  c.LineTo(Rt, T);
  c.Pen().SetColor(0x9CA0A5);
  c.MoveTo(L + 1, B - 1);
  c.LineTo(Rt - 1, B - 1);
  c.LineTo(Rt - 1, T);
  c.Pen().SetColor(0xE6E2E2);
  c.MoveTo(L + 1, B - 2);
  c.LineTo(L + 1, T + 1);
  c.LineTo(Rt - 1, T + 1);
}

void TMiniCal::Paint() {
  // The month is decoded once and kept in FPaint for the cells. This must happen before CellLook
  // runs.
  TPaintState& p = FPaint;
  p.Y = Year();
  p.M = Month();
  p.D = Day();
  p.Len = MonthDays(p.Y, p.M);
  // December is given directly, so January of year 1 does not ask for a month of year 0.
  p.PrevLen = p.M == 1 ? 31 : MonthDays(p.Y, p.M - 1);
  uint16_t ty, tm, td;
  DecodeDate(qel::Date(), ty, tm, td);
  // 0 matches no day, so another month shows no mark for today.
  p.TodayDay = ty == p.Y && tm == p.M ? td : 0;
  std::string caption;
  for (int32_t d = 1; d <= p.Len; ++d) p.Holiday[d] = FIndicateHolid && CheckHoliday(p.Y, p.M, d, caption);
  // CellLook fills these again during painting. Left over from the last time, they would repeat
  // old texts or circle a day in the wrong month.
  FTexts.clear();
  FHasToday = false;
  FSelRect = TRect();

  // On success the fast way has drawn everything, texts included. On false it has painted nothing,
  // and the grid's own painting follows.
  if (PaintAllCells()) return;
  TCanvas& c = Canvas();
  // csOpaque: the strips beside and below the last cells are ours to fill
  const TRect area = CellArea();
  c.Brush().SetStyle(bsSolid);
  c.Brush().SetColor(Color());
  c.FillRect(TRect(area.Left + GridWidth(), area.Top, area.Right, area.Bottom));
  c.FillRect(TRect(area.Left, area.Top + GridHeight(), area.Right, area.Bottom));
  TCustomDrawGrid::Paint();
  DrawTexts();
}

void TMiniCal::DrawTexts() {
  TCanvas& c = Canvas();
  const TRect clip = c.ClipRect();
  c.SetClipRect(CellArea());
  // A clear brush keeps the cell colours behind the texts and leaves the circle around today
  // unfilled.
  c.Brush().SetStyle(bsClear);
  // one colour after the other (the texts do not overlap): one font change each
  std::vector<TColor> colors;
  for (const TCellText& t : FTexts)
    if (std::find(colors.begin(), colors.end(), t.Color) == colors.end()) colors.push_back(t.Color);
  for (TColor color : colors) {
    c.Font().SetColor(color);
    for (const TCellText& t : FTexts) {
      if (t.Color != color) continue;
      const TSize ext = c.TextExtent(t.Text);
      c.TextOut(t.R.Left + (t.R.Width() - ext.cx) / 2, t.R.Top + (t.R.Height() - ext.cy) / 2, t.Text);
    }
  }
  if (FHasToday) {
    c.Pen().SetStyle(psSolid);
    c.Pen().SetColor(FColorToday);
    c.Ellipse(FTodayRect.Left + 2, FTodayRect.Top + 2, FTodayRect.Right - 2, FTodayRect.Bottom - 2);
  }
  // The focus is on the selected day, which the keys move.
  if (Focused() && !FSelRect.IsEmpty())
    look::DrawFocus(c, TRect(FSelRect.Left + 1, FSelRect.Top + 1, FSelRect.Right - 1, FSelRect.Bottom - 1));
  c.SetClipRect(clip);
}

namespace {
// A colour as the surface stores it (0x00RRGGBB).
uint32_t Stored(TColor c) {
  // ColorToRGB turns system colours such as clBtnFace into real ones. A TColor holds red in its
  // lowest byte, so red and blue change places: 0x9CA0A5 becomes 0xA5A09C.
  c = ColorToRGB(c);
  return ((c & 0xFFu) << 16) | (c & 0xFF00u) | ((c >> 16) & 0xFFu);
}
}  // namespace

bool TMiniCal::PaintAllCells() {
  TBitmap* surf = Canvas().Surface();
  // The checks down to the TCustomControl::Paint call establish what the direct writing relies on:
  // 32-bit pixels, one pixel lines and cells without gaps. They must stay ahead of the first
  // drawing, so that false leaves the surface to the grid.
  if (!surf || (surf->PixelFormat() != pfDevice && surf->PixelFormat() != pf32bit) || GridLineWidth() != 1 ||
      ColCount() != 8 || RowCount() != 8 || FixedCols() != 1 || FixedRows() != 2)
    return false;
  const TRect area = CellArea();
  std::array<TRect, 8> col, row;
  for (int32_t i = 0; i < 8; ++i) {
    col[i] = CellRect(i, 0);
    row[i] = CellRect(0, i);
    if (col[i].IsEmpty() || row[i].IsEmpty()) return false;
  }
  // every cell and the line after it lie in the cell area, one after another
  for (int32_t i = 0; i < 8; ++i) {
    if (col[i].Left != (i ? col[i - 1].Right + 1 : area.Left) || row[i].Top != (i ? row[i - 1].Bottom + 1 : area.Top))
      return false;
  }
  // the cell area is the client area inside the border
  const int32_t W = Width(), H = Height(), b = BorderStyle() == bsSingle ? 1 : 0;
  if (area != TRect(b, b, W - b, H - b) || col[7].Right + 1 > area.Right || row[7].Bottom + 1 > area.Bottom ||
      W > surf->Width() || H > surf->Height())
    return false;
  const TGridOptions o = Options();
  if (!o.Contains(goFixedVertLine) || !o.Contains(goVertLine) || !o.Contains(goFixedHorzLine) ||
      !o.Contains(goHorzLine))
    return false;

  // Calls the control's painting and passes over the grid's, whose cells and lines are written
  // below.
  TCustomControl::Paint();
  TCanvas& c = Canvas();
  const int32_t x1 = col[7].Right + 1;  // after the last line
  const uint32_t fixedLine = Stored(look::FixedGridLine), gridLine = Stored(look::GridLine);
  const uint32_t border = Stored(Focused() ? look::FocusBorder : look::FieldBorder), back = Stored(Color());
  // One row of pixels as wide as the control. It is composed once for a band of equal rows and
  // then copied to each of them.
  std::vector<uint32_t> pattern(static_cast<size_t>(W));
  std::array<std::array<TCellLook, 8>, 8> looks;
  std::array<std::array<bool, 8>, 8> drawn{};
  // The looks of all cells are fetched before the first pixel, because row 0 already needs the
  // colour of the "#" cell from row 1. The calls also set FSelRect and the mark for today, which
  // DrawTexts uses.
  for (int32_t r = 0; r < 8; ++r)
    for (int32_t k = 0; k < 8; ++k)
      drawn[r][k] = CellLook(k, r, TRect(col[k].Left, row[r].Top, col[k].Right, row[r].Bottom), looks[r][k]);
  auto put = [&](int32_t from, int32_t to, uint32_t v) {
    from = std::max(from, 0);
    to = std::min(to, W);
    if (from < to) std::fill(pattern.begin() + from, pattern.begin() + to, v);
  };
  // the strip beside the cells and the border's sides
  auto ends = [&] {
    put(x1, W - b, back);
    if (b) {
      pattern[0] = border;
      pattern[W - 1] = border;
    }
  };
  uint32_t* const px = surf->Bits();
  // Rows lie a surface width apart, not a control width. copyRows checks no limits itself; the
  // comparison of W and H with the surface above keeps it inside.
  const size_t stride = static_cast<size_t>(surf->Width());
  auto copyRows = [&](int32_t y0, int32_t y1) {
    for (int32_t y = y0; y < y1; ++y) std::copy(pattern.begin(), pattern.end(), px + y * stride);
  };
  put(0, W, border);
  copyRows(0, b);
  for (int32_t r = 0; r < 8; ++r) {
    // the cells of the row and the vertical lines between them
    for (int32_t k = 0; k < 8; ++k) {
      // Cells that are not drawn get the button colour for now; the caption and the "#" button
      // reach over them.
      put(col[k].Left, col[k].Right, Stored(drawn[r][k] ? looks[r][k].Back : clBtnFace));
      put(col[k].Right, col[k].Right + 1, r < 2 || k == 0 ? fixedLine : gridLine);
    }
    // cells reaching over their neighbours: the caption over columns 3..5
    if (r == 0) put(looks[0][5].R.Left, looks[0][5].R.Right, Stored(looks[0][5].Back));
    ends();
    copyRows(row[r].Top, row[r].Bottom);
    // the line below the row; the "#" button covers it in column 0 under row 0
    put(col[0].Left, col[0].Right + 1, fixedLine);
    put(col[1].Left, x1, r < 2 ? fixedLine : gridLine);
    if (r == 0) put(col[0].Left, col[0].Right, Stored(looks[1][0].Back));
    ends();
    copyRows(row[r].Bottom, row[r].Bottom + 1);
  }
  // Below the last line just the background is left, and ends() then puts the border back at both
  // sides.
  put(b, W - b, back);
  ends();
  copyRows(row[7].Bottom + 1, H - b);
  put(0, W, border);
  copyRows(H - b, H);
  // the buttons' 3-D frames, the lines as LineTo draws them (end excluded)
  auto hline = [&](int32_t xa, int32_t xb, int32_t y, uint32_t v) {  // xa..xb-1
    if (y < area.Top || y >= area.Bottom) return;
    for (int32_t x = std::max(xa, area.Left); x < std::min(xb, area.Right); ++x) px[y * stride + x] = v;
  };
  auto vline = [&](int32_t x, int32_t ya, int32_t yb, uint32_t v) {  // ya..yb-1
    if (x < area.Left || x >= area.Right) return;
    for (int32_t y = std::max(ya, area.Top); y < std::min(yb, area.Bottom); ++y) px[y * stride + x] = v;
  };
  const uint32_t white = Stored(clWhite), dark = Stored(0x686868), mid = Stored(0x9CA0A5), light = Stored(0xE6E2E2);
  for (int32_t r = 0; r < 8; ++r)
    for (int32_t k = 0; k < 8; ++k) {
      if (!drawn[r][k]) continue;
      TCellLook& l = looks[r][k];
      // The frames wait until all rows are copied, because their lower and right edges lie on grid
      // lines that the copying would overwrite.
      if (l.Button && Ctl3D()) {
        const int32_t L = l.R.Left, T = l.R.Top, R = l.R.Right, B = l.R.Bottom;
        vline(L, T + 1, B, white);
        hline(L, R, T, white);
        hline(L, R, B, dark);
        vline(R, T + 1, B + 1, dark);
        hline(L + 1, R - 1, B - 1, mid);
        vline(R - 1, T + 1, B, mid);
        vline(L + 1, T + 2, B - 1, light);
        hline(L + 1, R - 1, T + 1, light);
      }
      FTexts.push_back({l.R, l.Fore, std::move(l.Text)});
    }
  // The pixels above were written past the canvas, so the pen is in no known state; DrawTexts
  // needs a plain one for the circle.
  c.Pen().SetMode(pmCopy);
  c.Pen().SetStyle(psSolid);
  c.Pen().SetWidth(1);
  DrawTexts();
  return true;
}

// Decides a cell's area, text and colours, and returns false where a neighbour's larger area
// covers it. It also records the selected day and today in FSelRect, FHasToday and FTodayRect, so
// it must run before DrawTexts in both ways of painting.
bool TMiniCal::CellLook(int32_t ACol, int32_t ARow, const TRect& ARect, TCellLook& Look) {
  const TPaintState& p = FPaint;
  Look.R = ARect;
  Look.Fore = clBlack;
  Look.Button = false;
  std::string& s = Look.Text;
  s.clear();
  const size_t lang = FLanguage <= lgSpanish ? FLanguage : lgEnglish;
  if (ARow == 0 || (ACol == 0 && ARow == 1)) {
    if (ACol == 3 || ACol == 4 || (ACol == 0 && ARow == 0)) return false;
    Look.Button = true;
    switch (ACol) {
      case 0:
        // The "#" button belongs to row 1 but extends up through row 0 and the line between them.
        Look.R.Top -= RowHeights(0) + 1;
        s = "#";
        break;
      case 1: s = "<<"; break;
      case 2: s = "<"; break;
      case 5:
        // The caption belongs to column 5 and extends left over columns 3 and 4 and their two
        // lines: 74 pixels for columns of 36.
        Look.R.Left -= 2 * DefaultColWidth() + 2;
        s = std::string(FMonthShort ? MonthShort[lang][p.M - 1] : MonthLong[lang][p.M - 1]) + " " +
            std::to_string(p.Y);
        break;
      case 6: s = ">"; break;
      default: s = ">>"; break;
    }
    Look.Back = clBtnFace;
  } else if (ARow == 1) {
    // The modulo wraps round the week: with F1stDayWeek 6, columns 1 and 2 read the entries 6 and
    // 0.
    s = WeekDayShort[lang][(F1stDayWeek + ACol - 1) % 7];
    Look.Back = FColorDayIdBg;
    Look.Fore = FColorDayIdFg;
  } else if (ACol == 0) {
    // the row's date: the 1st + 7 (r - 2) days, at most into the next month
    const int32_t d = 1 + 7 * (ARow - 2);
    // Rows 2 to 7 stand for the days 1, 8, 15, 22, 29 and 36. Past the month's end the rest counts
    // into the next month, and after December into January of the next year.
    s = std::to_string(d <= p.Len ? IsoWeekNumber(p.Y, p.M, d)
                                   : p.M < 12 ? IsoWeekNumber(p.Y, p.M + 1, d - p.Len)
                                              : IsoWeekNumber(p.Y + 1, 1, d - p.Len));
    Look.Back = FColorWknBg;
    Look.Fore = FColorWknFg;
  } else {
    // Numbers below 1 belong to the previous month and those above p.Len to the next. With FMonOfs
    // -1 the first cell of a month after one of 30 days shows -1 + 30 = 29.
    const int32_t d = FMonOfs + ACol - 1 + 7 * (ARow - 2);
    Look.Back = FDayColors[(F1stDayWeek + ACol - 1) % 7];
    if (d < 1) {
      Look.Fore = FColorInactMon;
      s = std::to_string(d + p.PrevLen);
    } else if (d > p.Len) {
      Look.Fore = FColorInactMon;
      s = std::to_string(d - p.Len);
    } else {
      Look.Fore = FColorActMon;
      s = std::to_string(d);
      const bool holiday = p.Holiday[d];
      if (holiday) {
        Look.Back = FColorHdayBg;
        Look.Fore = FColorHdayFg;
      }
      // Comes after the holiday colours in order to override them; on a selected holiday the mean
      // of both backgrounds keeps the holiday visible. Today changes no colour and is merely noted
      // for the circle.
      if (d == p.D) {
        FSelRect = Look.R;
        Look.Fore = FColorSelFg;
        Look.Back = holiday ? MeanColor(FColorSelBg, FColorHdayBg) : FColorSelBg;
      }
      if (FMarkToday && d == p.TodayDay) {
        FHasToday = true;
        FTodayRect = Look.R;
      }
    }
  }
  return true;
}

void TMiniCal::DrawCell(int32_t ACol, int32_t ARow, const TRect& ARect, TGridDrawState) {
  TCellLook l;
  // The way through the grid: it fills the cell itself, but the text only joins the list, for
  // DrawTexts to draw after the last cell.
  if (!CellLook(ACol, ARow, ARect, l)) return;
  TCanvas& c = Canvas();
  c.Pen().SetStyle(psSolid);
  c.Brush().SetStyle(bsSolid);
  c.Brush().SetColor(l.Back);
  c.FillRect(l.R);
  // frames do not touch the centred text: drawn now, the text comes later
  if (l.Button) Frame3D(l.R);
  FTexts.push_back({l.R, l.Fore, std::move(l.Text)});
}

// ---- keys ---------------------------------------------------------------------------

void TMiniCal::KeyDown(uint16_t& Key, TShiftState Shift) {
  // The grid's own navigation stays out: its current cell follows the date.
  TAliveToken alive(this);
  // Calls the control's handler directly, past the grid's. A key handler may destroy the calendar,
  // hence the token.
  TCustomControl::KeyDown(Key, Shift);
  if (!alive) return;
  const bool ctrl = Shift.Contains(ssCtrl);
  int32_t days = 0;
  switch (Key) {
    case VK_LEFT: days = -1; break;
    case VK_RIGHT: days = 1; break;
    case VK_UP: days = -7; break;
    case VK_DOWN: days = 7; break;
    // These methods update the calendar and report the change themselves, so they return instead
    // of reaching the day step below.
    case VK_PRIOR: ctrl ? PrevYear() : PrevMonth(); return;
    case VK_NEXT: ctrl ? NextYear() : NextMonth(); return;
    case VK_HOME: SetDay(1); return;
    case VK_END: LastDayOfMonth(); return;
    default: return;
  }
  uint16_t y, m, d;
  // Adding to the encoded date carries over month and year ends: 31 January plus 1 is 1 February.
  DecodeDate(EncodeDate(Year(), Month(), Day()) + days, y, m, d);
  // no step beyond the years 1..9999
  if (y == 0) return;
  SetYMD(y, m, d);
  UpdateCal();
  Changed();
}

// ---- mouse --------------------------------------------------------------------------

void TMiniCal::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  TCustomDrawGrid::MouseDown(Button, Shift, X, Y);
  if (Button != mbLeft || X <= 0 || Y <= 0 || X >= GridWidth() || Y >= GridHeight()) return;
  int32_t c, r;
  MouseToCell(X, Y, c, r);
  if (c > 0 && r > 1) {
    int32_t y = Year(), m = Month();
    // The same formula as in CellLook, so the number found is the day shown in the clicked cell,
    // below 1 or past the month's end for a neighbouring month.
    int32_t d = FMonOfs + c - 1 + 7 * (r - 2);
    // Without FAutoSwitch such a number stays outside the month and the range check below turns
    // the click down.
    if (FAutoSwitch) {
      if (d < 1) {
        if (--m < 1) {
          m = 12;
          --y;
        }
        // With FMonOfs -1 in October the first cell becomes -1 + 30 = 29 September. Year 0 is
        // replaced just for the length; the check below still refuses it.
        d += MonthDays(std::max(y, 1), m);
      } else if (d > MonthDays(y, m)) {
        // The length of the old month must be taken off before m moves on.
        d -= MonthDays(y, m);
        if (++m > 12) {
          m = 1;
          ++y;
        }
      }
    }
    // A neighbouring month beyond the years 1..9999 is no date to switch to.
    if (y >= 1 && y <= 9999 && d >= 1 && d <= MonthDays(y, m)) {
      SetYMD(y, m, d);
      Changed();
    }
    // Runs for a refused click too, which puts the grid's current cell back on the day of FDate.
    UpdateCal();
  } else if (r == 0 || (c == 0 && r == 1)) {
    // Columns 3 to 5 hold the caption and do nothing. Column 0 is the "#" button, which goes to
    // the present day and takes the time of day along.
    switch (c) {
      case 0: SetDate(Now()); break;
      case 1: PrevYear(); break;
      case 2: PrevMonth(); break;
      case 6: NextMonth(); break;
      case 7: NextYear(); break;
      default: break;
    }
  }
}

// The grid's own release handling stays out: a click has done its work on the press.
void TMiniCal::MouseUp(TMouseButton, TShiftState, int32_t, int32_t) {}

}  // namespace qel
