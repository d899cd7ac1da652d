// The date and time picker and its drop-down month calendar.
#include <algorithm>
#include <cmath>
#include <utility>

#include "qel/platform/ComCtrls.h"
#include "qel/platform/Forms.h"
#include "qel/platform/detail/DatePattern.h"

namespace qel {

namespace {

// Shows a date or a time as a row of text fields, edits one field at a time by key, digit or
// mouse, and offers a month grid to pick a day from. No field is stored: Fields() cuts FDateTime
// into pieces anew on each call, and FField counts just the editable ones. User edits run through
// Step, TypeDigit or PickDay into UserSet, which limits the value, stores it and fires OnChange,
// while the property setters store without that event. The popup keeps its own FDay and touches
// the picker's value through PickDay. Event handlers may destroy the control, hence the
// TAliveToken checks.
enum TFieldKind : uint8_t { fkLiteral, fkDay, fkMonth, fkYear, fkHour, fkMinute, fkSecond, fkAmPm, fkWeekday, fkOther };

// A weekday counts as editable: it can be the current field and be stepped, though TypeDigit
// refuses digits for it.
bool Editable(TFieldKind K) { return K != fkLiteral && K != fkOther; }

// The C++ remainder keeps the sign of v, so n is added and the remainder taken again. Wrap(-1, 12)
// goes -1, 11, 11, and the result lies in 0..n-1.
int Wrap(int v, int n) { return ((v % n) + n) % n; }

// The valid range of TDateTime: 0001-01-01 .. 9999-12-31 23:59:59.999.
TDateTime MinValid() { return EncodeDate(1, 1, 1); }
TDateTime MaxValid() { return EncodeDate(9999, 12, 31) + (MSecsPerDay - 1) / MSecsPerDay; }

// The day and the time of day of a value (before 1899-12-30 the day counts
// back and the fraction still adds time).
TDateTime DayOf(TDateTime V) { return std::trunc(V); }
// For -1.25 the day is -1 and the difference -0.25, which gives 0.25, or 06:00.
TDateTime TimeOf(TDateTime V) { return std::fabs(V - std::trunc(V)); }

// Moves a day by whole months and shortens it to the length of the new month. 2024-01-31 plus 1
// has a total of 24289, so year 2024 and month 2, and day 31 becomes 29.
TDateTime AddMonths(TDateTime Day, int Months) {
  uint16_t y, m, d;
  DecodeDate(Day, y, m, d);
  if (y == 0) return Day;
  const int total = y * 12 + (m - 1) + Months;
  // Beyond the valid years the result stops in January of year 1 or December of 9999. One month
  // back from January of year 1 has a total of 11, whose year 0 is raised to 1 and whose month is
  // set to 1.
  const int ny = std::clamp(total / 12, 1, 9999), nm = total / 12 < 1 ? 1 : total / 12 > 9999 ? 12 : total % 12 + 1;
  return EncodeDate(ny, nm, std::min<int>(d, DaysInAMonth(ny, nm)));
}

}  // namespace

// One piece of the displayed text. Literals are pieces too, so joining the texts in order gives
// the whole display.
struct TDateTimePicker::TField {
  TFieldKind Kind = fkLiteral;
  std::string Text;
  bool Twelve = false;  // an hour shown on the 12-hour clock
};

// ---- the fields of the pattern ---------------------------------------------------

std::vector<TDateTimePicker::TField> TDateTimePicker::Fields() const {
  const TFormatSettings& fs = FormatSettings;
  std::string pattern = FFormat;
  // An explicit format wins over the kind. Without one, a time uses the long time format and a
  // date follows FDateFormat.
  if (pattern.empty())
    pattern = FKind == dtkTime ? fs.LongTimeFormat : FDateFormat == dfLong ? fs.LongDateFormat : fs.ShortDateFormat;
  // Indexed by the numeric value of detail::TDatePart, so the order here must match that
  // enumeration.
  static constexpr TFieldKind kKind[] = {fkLiteral, fkYear,   fkMonth,  fkDay,  fkWeekday,
                                         fkHour,    fkMinute, fkSecond, fkAmPm, fkOther};
  std::vector<TField> out;
  // The time of "c" shows also at midnight: its fields stay while they are edited.
  detail::ReadDatePattern(pattern, FDateTime, fs, true, [&out](detail::TDatePart Part, std::string_view Text, bool Twelve) {
    // The text arrives as a view and is copied, so the field stays valid after the reader returns.
    out.push_back(TField{kKind[static_cast<int>(Part)], std::string(Text), Twelve});
  });
  return out;
}

std::string TDateTimePicker::Text() const {
  std::string s;
  for (const TField& f : Fields()) s += f.Text;
  return s;
}

// Valid values of FField run from 0 to this count less one. The count is 0 for a pattern made of
// literals alone.
int32_t TDateTimePicker::FieldCount() const {
  const auto fields = Fields();
  return static_cast<int32_t>(
      std::count_if(fields.begin(), fields.end(), [](const TField& f) { return Editable(f.Kind); }));
}

// ---- life and properties -------------------------------------------------------------

TDateTimePicker::TDateTimePicker(TComponent* AOwner) : TCustomControl(AOwner) {
  SetTabStop(true);
  SetBounds(0, 0, 186, look::EditHeight);
  FDateTime = Clamp(Now());
}

// A stored limit of 0 means no limit, and the bounds of the valid range take its place.
TDateTime TDateTimePicker::Clamp(TDateTime Value) const {
  const TDateTime lo = FMinDate != 0 ? FMinDate : MinValid(), hi = FMaxDate != 0 ? FMaxDate : MaxValid();
  // NaN compares false with both bounds and would pass through std::clamp unchanged.
  if (std::isnan(Value)) return lo;
  // std::clamp needs a low bound that is not above the high one, which the inner max ensures.
  return std::clamp(Value, lo, std::max(lo, hi));
}

// The field index and the typed digits belong to the old pattern, so both start over. An open
// calendar is closed, as a time has none.
void TDateTimePicker::SetKind(TDateTimeKind Value) {
  if (!SetField(FKind, Value)) return;
  if (FDropped) CloseUp();
  FField = 0;
  FTypedCount = 0;
  Invalidate();
}

// The setters for date, time and limits end here too. A value set by code repaints but does not
// call Change.
void TDateTimePicker::SetDateTime(TDateTime Value) {
  if (SetField(FDateTime, Clamp(Value))) Invalidate();
}

TDateTime TDateTimePicker::Date() const { return DayOf(FDateTime); }
TDateTime TDateTimePicker::Time() const { return TimeOf(FDateTime); }
// The parts are composed, not added: for a day before 1899-12-30 a plain sum goes wrong, as -1 +
// 0.25 is -0.75, which reads as day 0 at 18:00.
void TDateTimePicker::SetDate(TDateTime Value) { SetDateTime(ComposeDateTime(DayOf(Value), Time())); }
void TDateTimePicker::SetTime(TDateTime Value) { SetDateTime(ComposeDateTime(Date(), TimeOf(Value))); }

void TDateTimePicker::SetFormat(const std::string& Value) {
  if (!SetField(FFormat, Value)) return;
  // The new format may have fewer fields. With none, the inner max turns -1 into 0 and the index
  // rests at 0.
  FField = std::clamp(FField, 0, std::max(0, FieldCount() - 1));
  Invalidate();
}

void TDateTimePicker::SetDateFormat(TDTDateFormat Value) {
  if (SetField(FDateFormat, Value)) Invalidate();
}

// The limit set last wins: a maximum below the new minimum is raised to it. A value that is not
// finite clears the limit.
void TDateTimePicker::SetMinDate(TDateTime Value) {
  FMinDate = std::isfinite(Value) ? std::clamp(Value, MinValid(), MaxValid()) : 0;
  if (Value == 0) FMinDate = 0;
  if (FMinDate != 0 && FMaxDate != 0 && FMaxDate < FMinDate) FMaxDate = FMinDate;
  // Setting the present value again pulls it inside the new limits.
  SetDateTime(FDateTime);
}

// Mirrors SetMinDate: a minimum above the new maximum is lowered to it.
void TDateTimePicker::SetMaxDate(TDateTime Value) {
  FMaxDate = std::isfinite(Value) ? std::clamp(Value, MinValid(), MaxValid()) : 0;
  if (Value == 0) FMaxDate = 0;
  if (FMinDate != 0 && FMaxDate != 0 && FMinDate > FMaxDate) FMinDate = FMaxDate;
  SetDateTime(FDateTime);
}

// Typing ends first, so that digits begun in one field are not continued in another. An index
// outside the fields is cut to the nearest one, which is how the arrow keys stop at the ends.
void TDateTimePicker::SetFieldIndex(int32_t Value) {
  const TAliveToken alive(this);
  EndTyping();
  if (!alive) return;
  const int32_t v = std::clamp(Value, 0, std::max(0, FieldCount() - 1));
  if (SetField(FField, v)) Invalidate();
}

void TDateTimePicker::Change() {
  if (OnChange) OnChange(this);
}

// The value is limited before it is compared, so a step against a limit already reached fires no
// event. Change comes last because its handler may destroy the picker; callers that go on
// afterwards hold a token.
void TDateTimePicker::UserSet(TDateTime Value) {
  Value = Clamp(Value);
  if (Value == FDateTime) return;
  FDateTime = Value;
  Invalidate();
  Change();
}

// ---- editing the fields -------------------------------------------------------------

namespace {
// The editable field at an index among the editable ones (nullptr: none).
template <class F>
const F* EditableAt(const std::vector<F>& Fields, int32_t Index) {
  // Counts editable fields and passes over the rest. The result points into the vector handed in,
  // so the caller must keep that vector while using it.
  int32_t k = 0;
  for (const F& f : Fields)
    if (Editable(f.Kind) && k++ == Index) return &f;
  return nullptr;
}
}  // namespace

// Changes the current field by Delta. Month, day, hour, minute and second wrap within themselves
// without a carry: minute 59 plus 1 is 0 in the same hour. The year stops at 1 and 9999.
void TDateTimePicker::Step(int32_t Delta) {
  const auto fields = Fields();
  const TField* f = EditableAt(fields, FField);
  if (!f) return;
  uint16_t y, mo, d, h, mi, s, ms;
  DecodeDateTime(FDateTime, y, mo, d, h, mi, s, ms);
  if (y == 0) return;
  int Y = y, M = mo, D = d, H = h, N = mi, S = s;
  switch (f->Kind) {
    // On January 31 a step up gives Wrap(31, 31) = 0 and so day 1; on the 1st a step down gives
    // Wrap(-1, 31) = 30 and so day 31.
    case fkDay: D = Wrap(D - 1 + Delta, DaysInAMonth(Y, M)) + 1; break;
    // A weekday has no number of its own to change, so the date itself moves by days and may cross
    // into another month.
    case fkWeekday: UserSet(FDateTime + Delta); return;
    case fkMonth: M = Wrap(M - 1 + Delta, 12) + 1; break;
    case fkYear: Y = std::clamp(Y + Delta, 1, 9999); break;
    // The hour wraps at 24 also on a 12-hour display, so a step up from 11 AM reaches 12 PM.
    case fkHour: H = Wrap(H + Delta, 24); break;
    case fkMinute: N = Wrap(N + Delta, 60); break;
    case fkSecond: S = Wrap(S + Delta, 60); break;
    // Either direction switches the half of the day: 15 becomes 27 % 24 = 3.
    case fkAmPm: H = (H + 12) % 24; break;
    default: return;
  }
  // A new month or year may be shorter: one month back from March 31 ends on the last day of
  // February.
  D = std::min(D, DaysInAMonth(Y, M));
  UserSet(ComposeDateTime(EncodeDate(Y, M, D), EncodeTime(H, N, S, ms)));
}

namespace {
// One or two digits of a year fall in the century window.
int ShortYear(int Typed, int Count) {
  if (Count > 2) return Typed;
  // With a current year of 2025 and a window of 50, base is 1975 and its century 1900. A typed 80
  // gives 1980; a typed 30 gives 1930, which lies before base and becomes 2030.
  const int base = CurrentYear() - FormatSettings.TwoDigitYearCenturyWindow;
  const int year = base - ((base % 100 + 100) % 100) + Typed;
  return year < base ? year + 100 : year;
}
}  // namespace

void TDateTimePicker::TypeDigit(int32_t Digit) {
  const auto fields = Fields();
  const TField* f = EditableAt(fields, FField);
  uint16_t y = 0, mo, d, h, mi, s, ms;
  if (f) DecodeDateTime(FDateTime, y, mo, d, h, mi, s, ms);
  int lo = 0, hi = 59, digits = 2;
  // A missing field or an undecodable date is sent to the weekday case, which ends in the beep
  // below. The code after the switch can therefore rely on f and y.
  switch (f && y != 0 ? f->Kind : fkWeekday) {
    case fkDay: lo = 1, hi = DaysInAMonth(y, mo); break;
    case fkMonth: lo = 1, hi = 12; break;
    case fkYear: lo = 1, hi = 9999, digits = 4; break;
    case fkHour: lo = f->Twelve ? 1 : 0, hi = f->Twelve ? 12 : 23; break;
    case fkMinute:
    case fkSecond: break;
    default:
      // A field of names takes no digit: refused aloud.
      MessageBeep(MB_OK);
      return;
  }
  int cand = FTypedCount == 0 ? Digit : FTyped * 10 + Digit;
  // A digit that would overshoot starts a new number: in the month, 1 and then 5 would make 15, so
  // the month becomes 5.
  if (FTypedCount > 0 && cand > hi) {
    cand = Digit;
    FTypedCount = 0;
  }
  FTyped = cand;
  ++FTypedCount;
  int Y = y, M = mo, D = d, H = h, N = mi, S = s;
  // A number below the range is kept but not stored. A leading 0 in the month waits this way, and
  // the 7 of "07" then makes it 7.
  bool apply = cand >= lo && cand <= hi;
  switch (f->Kind) {
    case fkDay: D = cand; break;
    case fkMonth: M = cand; break;
    // The year shows and holds what its digits read at every digit (a
    // dialog's OK may come next).
    case fkYear: Y = ShortYear(cand, FTypedCount), apply = Y >= lo && Y <= hi; break;
    // On the 12-hour clock the half of the day stays as it was. A typed 12 counts as 0, giving
    // hour 0 in the morning and 12 in the afternoon.
    case fkHour: H = f->Twelve ? cand % 12 + (h >= 12 ? 12 : 0) : cand; break;
    case fkMinute: N = cand; break;
    default: S = cand; break;
  }
  if (apply) {
    D = std::min(D, DaysInAMonth(Y, M));
    const TAliveToken alive(this);
    UserSet(ComposeDateTime(EncodeDate(Y, M, D), EncodeTime(H, N, S, ms)));
    if (!alive) return;
  }
  // The caret moves on once no further digit fits.
  if (FTypedCount >= digits || cand * 10 > hi) {
    const TAliveToken alive(this);
    EndTyping();
    // A 4 typed as the day moves on at once since 40 exceeds the month, while a 3 waits for a
    // second digit. In the last field the caret stays, and the next digit begins a new number.
    if (alive && FField + 1 < FieldCount()) SetFieldIndex(FField + 1);
  }
}

// FTyped may keep its old value: TypeDigit ignores it while the count is 0.
void TDateTimePicker::EndTyping() { FTypedCount = 0; }

// ---- drop-down -------------------------------------------------------------------------

void TDateTimePicker::DropDown() {
  if (FKind != dtkDate || FDropped || !Enabled()) return;
  // The popup is made at the first opening and then reused, since CloseUp merely hides it.
  if (!FCalendar) FCalendar = new TCalendarPopup(this);
  FCalendar->Font().Assign(&Font());
  const TSize size = TCalendarPopup::SizeFor(Canvas());
  const TPoint at = ClientToScreen(TPoint{0, Height()});
  FCalendar->SetBounds(at.X, at.Y, size.cx, size.cy);
  // Each opening starts from the picker's date, whatever month was browsed before.
  FCalendar->SetDay(Date());
  FDropped = true;
  FCalendar->Show();
  Invalidate();
  // The event comes last, when the state is complete, as its handler may close the calendar again.
  if (OnDropDown) OnDropDown(this);
}

void TDateTimePicker::CloseUp() {
  if (!FDropped) return;
  // Cleared before hiding, so that a nested CloseUp, for instance from the OnCloseUp handler,
  // returns at once.
  FDropped = false;
  if (FCalendar) FCalendar->Hide();
  Invalidate();
  if (OnCloseUp) OnCloseUp(this);
}

// Keeps the time of day and replaces the date. OnChange comes before OnCloseUp, and the token
// covers a picker destroyed in between.
void TDateTimePicker::PickDay(TDateTime Day) {
  const TAliveToken alive(this);
  UserSet(ComposeDateTime(DayOf(Day), Time()));
  if (alive) CloseUp();
}

// ---- geometry and painting ------------------------------------------------------------

TRect TDateTimePicker::ButtonRect() const {
  const TRect r = ClientRect();
  // In a very narrow control the button shrinks down to width 0 and does not become negative.
  const int32_t w = std::min(look::DropButtonWidth, std::max(0, r.Width() - 2 * look::Border));
  return TRect(r.Right - look::Border - w, r.Top + look::Border, r.Right - look::Border,
               std::max(r.Top + look::Border, r.Bottom - look::Border));
}

// Adds up text widths from the left as Paint does. Font and starting margin must agree with Paint,
// or a click would pick the wrong field. An index without a field gives an empty rectangle.
TRect TDateTimePicker::FieldRect(int32_t Index) {
  Canvas().Font().Assign(&Font());
  TCanvas& c = Canvas();
  const auto fields = Fields();
  const int32_t h = look::LineHeight(c);
  const int32_t top = (Height() - h) / 2;
  int32_t x = look::Border + look::TextMargin, k = 0;
  for (const TField& f : fields) {
    const int32_t w = c.TextWidth(f.Text);
    if (Editable(f.Kind) && k++ == Index) return TRect(x, top, x + w, top + h);
    x += w;
  }
  return TRect();
}

void TDateTimePicker::Paint() {
  TCustomControl::Paint();
  TCanvas& c = Canvas();
  c.Font().Assign(&Font());
  TLookState state;
  if (!Enabled()) state.Include(lsDisabled);
  if (Focused()) state.Include(lsFocused);
  if (FHot) state.Include(lsHot);
  const TRect inner = look::DrawField(c, ClientRect(), state, Color());
  const TRect button = ButtonRect();
  // The text is clipped where the button begins, so a long text does not run beneath it.
  const TRect textArea(inner.Left, inner.Top, std::max(inner.Left, button.Left), inner.Bottom);
  c.SetClipRect(textArea);
  const auto fields = Fields();
  const int32_t h = look::LineHeight(c);
  const int32_t y = (Height() - h) / 2;
  int32_t x = inner.Left + look::TextMargin, k = 0;
  c.Brush().SetStyle(bsClear);
  const TColor text = Enabled() ? Font().Color() : look::TextDisabled;
  for (const TField& f : fields) {
    const int32_t w = c.TextWidth(f.Text);
    // The count k++ stands before the focus tests, so it advances for each editable field even
    // when none is highlighted.
    const bool current = Editable(f.Kind) && k++ == FField && Focused() && Enabled() && !FDropped;
    if (current) look::Fill(c, TRect(x, y, x + w, y + h), look::Selection);
    c.Font().SetColor(current ? look::SelectionText : text);
    c.Brush().SetStyle(bsClear);
    c.TextOut(x, y, f.Text);
    x += w;
  }
  c.ResetClipRect();
  if (button.IsEmpty()) return;
  TLookState bs;
  if (!Enabled()) bs.Include(lsDisabled);
  const TColor arrow = Enabled() ? look::Mark : look::MarkDisabled;
  if (FKind == dtkDate) {
    if (FDropped)
      bs.Include(lsPressed);
    else if (FHot)
      bs.Include(lsHot);
    look::DrawDropButton(c, button, bs, Color());
  } else {
    // The halves meet at the same middle that MouseDown uses to tell up from down.
    const int32_t mid = button.Top + button.Height() / 2;
    const TRect up(button.Left, button.Top, button.Right, mid), down(button.Left, mid, button.Right, button.Bottom);
    TLookState us = bs, ds = bs;
    if (FSpin > 0) us.Include(lsPressed);
    if (FSpin < 0) ds.Include(lsPressed);
    look::DrawButtonFace(c, up, us);
    look::DrawButtonFace(c, down, ds);
    look::DrawArrow(c, up, adUp, arrow);
    look::DrawArrow(c, down, adDown, arrow);
  }
}

// ---- keys, mouse, focus ---------------------------------------------------------------

uint32_t TDateTimePicker::WMGetDlgCode() {
  // With the calendar open the dialog must not take Enter and Esc for its default and cancel
  // buttons.
  return DLGC_WANTARROWS | DLGC_WANTCHARS | (FDropped ? DLGC_WANTALLKEYS : 0);
}

void TDateTimePicker::KeyDown(uint16_t& Key, TShiftState Shift) {
  const TAliveToken alive(this);
  // Reset at each key, so the flag affects just the character that follows the same key.
  FSwallowChar = false;
  TCustomControl::KeyDown(Key, Shift);
  if (!alive || Key == 0 || Shift.Contains(ssCtrl)) return;
  const bool alt = Shift.Contains(ssAlt);
  if (FDropped && FCalendar) {
    // With the calendar open the keys move its day. The picker's value changes when Enter picks
    // the day.
    const TDateTime day = FCalendar->Day();
    switch (Key) {
      case VK_LEFT: FCalendar->SetDay(day - 1); break;
      case VK_RIGHT: FCalendar->SetDay(day + 1); break;
      case VK_UP: alt ? CloseUp() : FCalendar->SetDay(day - 7); break;
      case VK_DOWN: alt ? CloseUp() : FCalendar->SetDay(day + 7); break;
      case VK_PRIOR: FCalendar->SetDay(AddMonths(day, -1)); break;
      case VK_NEXT: FCalendar->SetDay(AddMonths(day, 1)); break;
      case VK_RETURN: PickDay(day); break;
      case VK_ESCAPE:
      case VK_F4: CloseUp(); break;
      default: return;
    }
    if (!alive) return;
    // Enter and Esc are followed by a character message, which arrives when the calendar is
    // already closed. The flag lets KeyPress drop it.
    FSwallowChar = Key == VK_RETURN || Key == VK_ESCAPE;
    Key = 0;
    return;
  }
  if (FKind == dtkDate && (Key == VK_F4 || (alt && Key == VK_DOWN))) {
    // Cleared before opening, so nothing is left to do after OnDropDown has run.
    Key = 0;
    DropDown();
    return;
  }
  if (alt) return;
  switch (Key) {
    case VK_LEFT: SetFieldIndex(FField - 1); break;
    case VK_RIGHT: SetFieldIndex(FField + 1); break;
    case VK_HOME: SetFieldIndex(0); break;
    case VK_END: SetFieldIndex(FieldCount() - 1); break;
    case VK_UP: EndTyping(), Step(1); break;
    case VK_DOWN: EndTyping(), Step(-1); break;
    default: return;
  }
}

void TDateTimePicker::KeyPress(char& Key) {
  // The flag is cleared whichever character arrives; 27 is Esc.
  if (std::exchange(FSwallowChar, false) && (Key == '\r' || Key == 27)) {
    Key = 0;
    return;
  }
  const TAliveToken alive(this);
  TCustomControl::KeyPress(Key);
  if (!alive || FDropped) return;
  if (Key >= '0' && Key <= '9') {
    TypeDigit(Key - '0');
    return;
  }
  const auto fields = Fields();
  const TField* f = EditableAt(fields, FField);
  if (f && f->Kind == fkAmPm && (Key == 'a' || Key == 'A' || Key == 'p' || Key == 'P')) {
    const bool pm = Key == 'p' || Key == 'P';
    const bool isPm = Time() >= 0.5;
    // Step switches the half of the day, so it runs just when the half differs: p at 15:00 changes
    // nothing.
    if (pm != isPm) Step(1);
    return;
  }
  // A separator moves on to the next field; a letter (or another
  // character) is no part of a number: refused aloud.
  const auto u = static_cast<unsigned char>(Key);
  if (u <= ' ' || u == 0x7F) return;
  if (u >= 0x80 || (Key >= 'a' && Key <= 'z') || (Key >= 'A' && Key <= 'Z')) {
    MessageBeep(MB_OK);
    return;
  }
  EndTyping();
  if (FField + 1 < FieldCount()) SetFieldIndex(FField + 1);
}

void TDateTimePicker::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  const TAliveToken alive(this);
  if (Button == mbLeft) {
    if (CanFocus() && !Focused()) SetFocus();
    if (!alive) return;
    const TRect button = ButtonRect();
    if (button.Contains(TPoint{X, Y})) {
      if (FKind == dtkDate) {
        FDropped ? CloseUp() : DropDown();
      } else if (Enabled()) {
        FSpin = Y < button.Top + button.Height() / 2 ? 1 : -1;
        EndTyping();
        Invalidate();
        // The timer starts before the first step, because that step may fire OnChange and destroy
        // the picker.
        SetTimer(1, look::RepeatDelay);
        Step(FSpin);
      }
    } else {
      // The field under the pointer, else the nearest one to its left.
      int32_t pick = 0;
      // The left edges rise with the index, so the last one not beyond X wins. Left of them all,
      // field 0 is taken.
      for (int32_t i = 0, n = FieldCount(); i < n; ++i)
        if (FieldRect(i).Left <= X) pick = i;
      SetFieldIndex(pick);
    }
    if (!alive) return;
  }
  TCustomControl::MouseDown(Button, Shift, X, Y);
}

void TDateTimePicker::MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  if (Button == mbLeft && FSpin != 0) {
    FSpin = 0;
    KillTimer(1);
    Invalidate();
  }
  TCustomControl::MouseUp(Button, Shift, X, Y);
}

void TDateTimePicker::WMTimer(int32_t TimerID) {
  if (TimerID != 1) return;
  // A tick can still arrive after the button was released; it just stops the timer.
  if (FSpin == 0) {
    KillTimer(1);
    return;
  }
  // Setting the timer again replaces the first, separate delay by the repeat interval.
  SetTimer(1, look::RepeatInterval);
  Step(FSpin);
}

void TDateTimePicker::WMSetFocus() {
  Invalidate();
  TCustomControl::WMSetFocus();
}

void TDateTimePicker::WMKillFocus() {
  EndTyping();
  Invalidate();
  const TAliveToken alive(this);
  // Losing the focus closes the calendar without picking its day.
  CloseUp();
  if (alive) TCustomControl::WMKillFocus();
}

void TDateTimePicker::CMMouseEnter() {
  FHot = true;
  Invalidate();
  TCustomControl::CMMouseEnter();
}

void TDateTimePicker::CMMouseLeave() {
  FHot = false;
  Invalidate();
  TCustomControl::CMMouseLeave();
}

// ---- the calendar ---------------------------------------------------------------------

TCalendarPopup::TCalendarPopup(TDateTimePicker* Picker) : TCustomControl(Picker), FPicker(Picker) {
  SetVisible(false);
  SetPopupOwner(Picker);
  SetColor(look::Field);
}

// Seven columns, a header and seven rows (day names and six weeks), plus a pixel of border on each
// side. With a line of 16, rows are 22 and the header 26, which makes 26 + 154 + 2 = 182.
TSize TCalendarPopup::SizeFor(TCanvas& Canvas) {
  const int32_t line = look::LineHeight(Canvas);
  const int32_t cw = std::max(24, Canvas.TextWidth("Wed") + 8), ch = line + 6, hh = line + 10;
  return TSize{7 * cw + 2, hh + 7 * ch + 2};
}

int32_t TCalendarPopup::CellWidth() const { return std::max(1, (Width() - 2) / 7); }
// The header takes what seven rows leave. At height 182 rows are 176 / 8 = 22 and the header 26;
// at 185 rows stay 22 and the header grows to 29.
int32_t TCalendarPopup::HeaderHeight() const { return std::max(1, Height() - 2 - 7 * CellHeight()); }
int32_t TCalendarPopup::CellHeight() const {
  // Rows share what the header (four pixels taller than a row) leaves.
  return std::max(1, (Height() - 2 - 4) / 8);
}

// The limits are applied to the day with the picker's time of day, as PickDay would store it. FDay
// then holds a whole day, which lets Paint compare it exactly.
void TCalendarPopup::SetDay(TDateTime Value) {
  const TDateTime day = DayOf(FPicker->Clamp(ComposeDateTime(DayOf(Value), FPicker->Time())));
  if (SetField(FDay, day)) Invalidate();
}

TDateTime TCalendarPopup::FirstShown() const {
  uint16_t y, m, d;
  DecodeDate(FDay, y, m, d);
  if (y == 0) return FDay;
  const TDateTime first = EncodeDate(y, m, 1);
  // DayOfWeek counts from Sunday as 1: Monday gives (2 + 5) % 7 = 0 and Sunday (1 + 5) % 7 = 6
  // days to go back.
  const int offset = (DayOfWeek(first) + 5) % 7;  // Monday first
  return first - offset;
}

TRect TCalendarPopup::ArrowRect(bool Next) const {
  const int32_t hh = HeaderHeight();
  return Next ? TRect(Width() - 1 - hh, 1, Width() - 1, 1 + hh) : TRect(1, 1, 1 + hh, 1 + hh);
}

TRect TCalendarPopup::DayRect(TDateTime Value) const {
  const int64_t k = static_cast<int64_t>(DayOf(Value) - FirstShown());
  // The 42 cells hold a whole month: at most 6 days before it and 31 in it make 37.
  if (k < 0 || k >= 42) return TRect();
  const int32_t cw = CellWidth(), ch = CellHeight(), top = 1 + HeaderHeight() + ch;
  const auto row = static_cast<int32_t>(k / 7), col = static_cast<int32_t>(k % 7);
  return TRect(1 + col * cw, top + row * ch, 1 + (col + 1) * cw, top + (row + 1) * ch);
}

void TCalendarPopup::Paint() {
  TCustomControl::Paint();
  TCanvas& c = Canvas();
  c.Font().Assign(&Font());
  const TRect all = ClientRect();
  look::Fill(c, all, look::Field);
  look::DrawBorder(c, all, look::FieldBorder);
  const TFormatSettings& fs = FormatSettings;
  uint16_t y, m, d;
  DecodeDate(FDay, y, m, d);
  if (y == 0) return;
  const int32_t cw = CellWidth(), ch = CellHeight(), hh = HeaderHeight();
  // Header: arrows and the month.
  for (bool next : {false, true}) look::DrawArrow(c, ArrowRect(next), next ? adRight : adLeft, look::Mark);
  c.Font().SetStyle({fsBold});
  look::DrawCaption(c, TRect(1 + hh, 1, Width() - 1 - hh, 1 + hh), fs.LongMonthNames[m - 1] + " " + std::to_string(y),
                    taCenter, tlCenter, false, false);
  c.Font().SetStyle({});
  // Day names from Monday.
  const int32_t namesTop = 1 + hh;
  for (int col = 0; col < 7; ++col) {
    // The names start with Sunday at 0, so column 0 takes name 1 and column 6 takes name 0.
    const std::string& name = fs.ShortDayNames[(col + 1) % 7];
    look::DrawCaption(c, TRect(1 + col * cw, namesTop, 1 + (col + 1) * cw, namesTop + ch), name, taCenter, tlCenter,
                      true, false);
  }
  look::Fill(c, TRect(4, namesTop + ch - 1, Width() - 4, namesTop + ch), look::GridLine);
  const TDateTime first = FirstShown(), today = qel::Date();
  for (int k = 0; k < 42; ++k) {
    const TDateTime day = first + k;
    const TRect r = DayRect(day);
    uint16_t dy, dm, dd;
    DecodeDate(day, dy, dm, dd);
    if (dy == 0) continue;
    const TDateTime value = ComposeDateTime(day, FPicker->Time());
    // MouseDown makes the same test before picking. Days of the neighbouring months share the flag
    // passed to DrawCaption below, yet can be picked when in range.
    const bool inRange = FPicker->Clamp(value) == value;
    const bool selected = day == FDay;
    if (selected) look::Fill(c, TRect(r.Left + 1, r.Top + 1, r.Right - 1, r.Bottom - 1), look::Selection);
    if (day == today) look::DrawBorder(c, TRect(r.Left + 1, r.Top + 1, r.Right - 1, r.Bottom - 1), look::FocusBorder);
    const TColor saved = c.Font().Color();
    if (selected) c.Font().SetColor(look::SelectionText);
    look::DrawCaption(c, r, std::to_string(dd), taCenter, tlCenter, !selected && (dm != m || !inRange), false);
    c.Font().SetColor(saved);
  }
}

void TCalendarPopup::ControlMessage(TControlMessage& Message) {
  if (Message.Msg == CM_CANCELMODE) {
    Message.Result = 1;
    // Closing goes through the picker, so that FDropped and OnCloseUp keep in step with the popup.
    FPicker->CloseUp();
    return;
  }
  TCustomControl::ControlMessage(Message);
}

void TCalendarPopup::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  const TAliveToken alive(this);
  TCustomControl::MouseDown(Button, Shift, X, Y);
  if (!alive || Button != mbLeft) return;
  const TPoint p{X, Y};
  if (ArrowRect(false).Contains(p)) {
    // The arrows move just the popup's day; the picker's value stays.
    SetDay(AddMonths(FDay, -1));
    return;
  }
  if (ArrowRect(true).Contains(p)) {
    SetDay(AddMonths(FDay, 1));
    return;
  }
  const TDateTime first = FirstShown();
  for (int k = 0; k < 42; ++k) {
    const TDateTime day = first + k;
    if (!DayRect(day).Contains(p)) continue;
    const TDateTime value = ComposeDateTime(day, FPicker->Time());
    // A day outside the limits is ignored and the calendar stays open.
    if (FPicker->Clamp(value) == value) FPicker->PickDay(day);
    return;
  }
}

}  // namespace qel
