#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "qel/platform/Buttons.h"
#include "qel/platform/ComCtrls.h"
#include "qel/platform/Forms.h"
#include "qel/platform/tests/AppGuard.h"
#include "qel/platform/tests/Guards.h"

using namespace qel;

namespace {

using Lines = std::vector<std::string>;

// 2026-06-15 12:00 UTC.
TClockSource FixedClock() {
  return [] { return std::chrono::system_clock::time_point(std::chrono::seconds(1781524800)); };
}

struct TPickerFixture {
  TAppGuard App;
  TClockGuard Clock{FixedClock()};
  TRestore<TFormatSettings> Keep{FormatSettings};
  TForm Form{nullptr};
  TDateTimePicker* Picker;
  Lines Log;
  TPickerFixture() {
    Form.SetBounds(100, 100, 400, 300);
    Picker = new TDateTimePicker(&Form);
    Picker->SetParent(&Form);
    Picker->SetBounds(10, 10, 200, 23);
    Picker->OnChange = [this](TObject*) { Log.push_back("change " + Picker->Text()); };
    Picker->OnDropDown = [this](TObject*) { Log.push_back("dropdown"); };
    Picker->OnCloseUp = [this](TObject*) { Log.push_back("closeup"); };
    Form.Show();
  }
  void Key(uint16_t key, TShiftState shift = {}, char ch = 0) {
    Application().PostKey(nullptr, key, shift, ch);
    Application().ProcessMessages();
  }
  void Type(const char* text) {
    Application().PostText(nullptr, text);
    Application().ProcessMessages();
  }
};

}  // namespace

TEST(DatePicker, TextIsFormatDateTimes) {
  TPickerFixture f;
  const TDateTime value = EncodeDate(2024, 2, 9) + EncodeTime(15, 7, 3, 0);
  f.Picker->SetDateTime(value);
  struct Case {
    TDateTimeKind Kind;
    const char* Format;
    int Fields;
  };
  const Case cases[] = {
      {dtkDate, "dd.mm.yyyy", 3},
      {dtkDate, "yyyy/m/d", 3},
      {dtkDate, "d mmmm yyyy", 3},
      {dtkDate, "ddd dd 'of' mmm yy", 4},
      {dtkTime, "hh:nn:ss", 3},
      {dtkTime, "h:mm am/pm", 3},
      {dtkTime, "hh:mm:ss.zzz", 3},
      {dtkDate, "dddddd", 4},
      {dtkDate, "", 3},
      {dtkTime, "", 3},
  };
  for (const Case& c : cases) {
    f.Picker->SetKind(c.Kind);
    f.Picker->SetFormat(c.Format);
    const std::string pattern = *c.Format           ? c.Format
                                : c.Kind == dtkTime ? FormatSettings.LongTimeFormat
                                                    : FormatSettings.ShortDateFormat;
    EXPECT_EQ(f.Picker->Text(), FormatDateTime(pattern, value)) << c.Format;
    EXPECT_EQ(f.Picker->FieldCount(), c.Fields) << c.Format;
  }
  f.Picker->SetKind(dtkDate);
  f.Picker->SetFormat("");
  f.Picker->SetDateFormat(dfLong);
  EXPECT_EQ(f.Picker->Text(), FormatDateTime(FormatSettings.LongDateFormat, value));
  EXPECT_TRUE(f.Log.empty());  // programs' changes fire no event
}

TEST(DatePicker, FieldsStepWithTheArrows) {
  TPickerFixture f;
  f.Picker->SetFormat("dd.mm.yyyy");
  f.Picker->SetDate(EncodeDate(2024, 1, 31));
  ASSERT_TRUE(f.Picker->Focused());
  struct Step {
    uint16_t Key;
    const char* Text;
    int Field;
  };
  const Step steps[] = {
      {VK_UP, "01.01.2024", 0},  // the day wraps within its month
      {VK_DOWN, "31.01.2024", 0}, {VK_RIGHT, "31.01.2024", 1}, {VK_UP, "29.02.2024", 1},  // the day is cut to the month
      {VK_DOWN, "29.01.2024", 1}, {VK_DOWN, "29.12.2024", 1},  // the month wraps; the year stays
      {VK_END, "29.12.2024", 2},  {VK_DOWN, "29.12.2023", 2},  {VK_RIGHT, "29.12.2023", 2},  // no field beyond the last
      {VK_HOME, "29.12.2023", 0}, {VK_LEFT, "29.12.2023", 0},
  };
  for (const Step& s : steps) {
    f.Key(s.Key);
    EXPECT_EQ(f.Picker->Text(), s.Text) << s.Key;
    EXPECT_EQ(f.Picker->FieldIndex(), s.Field) << s.Key;
  }
  EXPECT_EQ(f.Log, (Lines{"change 01.01.2024", "change 31.01.2024", "change 29.02.2024", "change 29.01.2024",
                          "change 29.12.2024", "change 29.12.2023"}));
  // The time of day stays as it was.
  f.Picker->SetTime(EncodeTime(8, 30, 0, 0));
  f.Key(VK_UP);
  EXPECT_NEAR(f.Picker->Time(), EncodeTime(8, 30, 0, 0), 1e-9);
}

TEST(DatePicker, TypedDigitsAndLimits) {
  TPickerFixture f;
  f.Picker->SetFormat("dd.mm.yyyy");
  f.Picker->SetDate(EncodeDate(2024, 1, 31));
  f.Type("05");
  EXPECT_EQ(f.Picker->Text(), "05.01.2024");
  EXPECT_EQ(f.Picker->FieldIndex(), 1);
  f.Type("12");
  EXPECT_EQ(f.Picker->Text(), "05.12.2024");
  EXPECT_EQ(f.Picker->FieldIndex(), 2);
  f.Type("2031");
  EXPECT_EQ(f.Picker->Text(), "05.12.2031");
  f.Key(VK_HOME);
  f.Type("4");  // no second digit fits after 4
  EXPECT_EQ(f.Picker->Text(), "04.12.2031");
  EXPECT_EQ(f.Picker->FieldIndex(), 1);
  f.Type("2/");  // a separator moves on as well
  EXPECT_EQ(f.Picker->Text(), "04.02.2031");
  EXPECT_EQ(f.Picker->FieldIndex(), 2);
  // A letter is no separator: refused aloud, the caret stays.
  f.Type("x");
  EXPECT_EQ(Application().MessageBeepCount(), 1);
  EXPECT_EQ(f.Picker->FieldIndex(), 2);
  EXPECT_EQ(f.Picker->Text(), "04.02.2031");
  // The year holds what its digits read at once: a dialog's OK may come next.
  f.Type("24");
  EXPECT_EQ(f.Picker->Text(), "04.02.2024");
  f.Key(VK_LEFT);
  f.Key(VK_RIGHT);
  // Two digits of a year fall in the century window (current year 2026,
  // window 50: 1976..2075).
  f.Type("99");
  f.Key(VK_LEFT);
  EXPECT_EQ(f.Picker->Text(), "04.02.1999");
  f.Key(VK_RIGHT);
  f.Type("25");
  f.Key(VK_LEFT);
  EXPECT_EQ(f.Picker->Text(), "04.02.2025");

  // Limits: every change stays within them.
  f.Picker->SetMinDate(EncodeDate(2025, 1, 1));
  f.Picker->SetMaxDate(EncodeDate(2025, 12, 31));
  f.Key(VK_END);
  f.Key(VK_UP);
  EXPECT_EQ(f.Picker->Text(), "31.12.2025");  // clamped to MaxDate
  f.Picker->SetDateTime(EncodeDate(1990, 5, 5));
  EXPECT_EQ(f.Picker->Text(), "01.01.2025");
  // Bad values become valid ones.
  f.Picker->SetMinDate(0);
  f.Picker->SetMaxDate(0);
  for (double bad :
       {std::numeric_limits<double>::quiet_NaN(), 1e300, -1e300, std::numeric_limits<double>::infinity()}) {
    f.Picker->SetDateTime(bad);
    uint16_t y, m, d;
    DecodeDate(f.Picker->DateTime(), y, m, d);
    EXPECT_GE(y, 1);
    EXPECT_FALSE(f.Picker->Text().empty());
  }
  f.Picker->SetFieldIndex(-5);
  EXPECT_EQ(f.Picker->FieldIndex(), 0);
  f.Picker->SetFieldIndex(1 << 30);
  EXPECT_EQ(f.Picker->FieldIndex(), 2);
}

TEST(DatePicker, TimeWithSpinButtons) {
  TPickerFixture f;
  f.Picker->SetKind(dtkTime);
  f.Picker->SetFormat("h:nn am/pm");
  f.Picker->SetDateTime(EncodeDate(2024, 3, 1) + EncodeTime(23, 58, 0, 0));
  EXPECT_EQ(f.Picker->Text(), "11:58 pm");
  f.Key(VK_UP);  // hours wrap through midnight; the date stays
  EXPECT_EQ(f.Picker->Text(), "12:58 am");
  EXPECT_DOUBLE_EQ(f.Picker->Date(), EncodeDate(2024, 3, 1));
  f.Type("9");
  EXPECT_EQ(f.Picker->Text(), "9:58 am");
  EXPECT_EQ(f.Picker->FieldIndex(), 1);
  f.Key(VK_END);
  f.Type("p");
  EXPECT_EQ(f.Picker->Text(), "9:58 pm");
  f.Type("1x");  // neither digits nor other letters in a field of names
  EXPECT_EQ(f.Picker->Text(), "9:58 pm");
  EXPECT_EQ(Application().MessageBeepCount(), 2);
  f.Key(VK_HOME);
  f.Key(VK_RIGHT);
  // The up-down pair steps the field under the caret, repeating while held.
  const TRect b = f.Picker->ButtonRect();
  TApplication& a = Application();
  a.PostClick(f.Picker, b.Left + 3, b.Top + 2);
  a.ProcessMessages();
  EXPECT_EQ(f.Picker->Text(), "9:59 pm");
  a.Post(TMessage::MouseDown(f.Picker, mbLeft, {}, b.Left + 3, b.Bottom - 2));
  a.ProcessMessages();
  a.AdvanceClock(look::RepeatDelay + 2 * look::RepeatInterval);
  a.Post(TMessage::MouseUp(f.Picker, mbLeft, {}, b.Left + 3, b.Bottom - 2));
  a.ProcessMessages();
  EXPECT_EQ(f.Picker->Text(), "9:55 pm");
  a.AdvanceClock(1000);  // released: no more steps
  EXPECT_EQ(f.Picker->Text(), "9:55 pm");
  EXPECT_FALSE(f.Picker->DroppedDown());
}

TEST(DatePicker, DropDownCalendar) {
  TPickerFixture f;
  f.Picker->SetFormat("yyyy-mm-dd");
  f.Picker->SetDate(EncodeDate(2024, 2, 10));
  auto* other = new TButton(&f.Form);
  other->SetParent(&f.Form);
  other->SetBounds(250, 10, 75, 25);
  int otherClicks = 0;
  other->OnClick = [&](TObject*) { ++otherClicks; };

  f.Key(VK_DOWN, {ssAlt});
  ASSERT_TRUE(f.Picker->DroppedDown());
  TCalendarPopup* cal = f.Picker->Calendar();
  ASSERT_NE(cal, nullptr);
  EXPECT_TRUE(cal->Visible());
  EXPECT_EQ(cal->PopupOwner(), f.Picker);
  EXPECT_EQ(cal->Left(), 110);  // below the picker, on the screen
  EXPECT_EQ(cal->Top(), 133);
  EXPECT_DOUBLE_EQ(cal->Day(), EncodeDate(2024, 2, 10));
  // February 2024 starts on a Thursday: its first row begins on Monday 29 January.
  const TRect first = cal->DayRect(EncodeDate(2024, 1, 29));
  EXPECT_EQ(first.Left, 1);
  EXPECT_TRUE(cal->DayRect(EncodeDate(2024, 1, 28)).IsEmpty());
  Application().ProcessMessages();
  const TRect sel = cal->DayRect(EncodeDate(2024, 2, 10));
  EXPECT_EQ(ColorToRGB(cal->Surface().GetPixel(sel.Left + 2, sel.Top + 2)), ColorToRGB(look::Selection));

  // A click on a day picks it and closes the calendar.
  const TRect d20 = cal->DayRect(EncodeDate(2024, 2, 20));
  Application().PostClick(cal, d20.Left + 3, d20.Top + 3);
  Application().ProcessMessages();
  EXPECT_EQ(f.Picker->Text(), "2024-02-20");
  EXPECT_FALSE(f.Picker->DroppedDown());
  EXPECT_FALSE(cal->Visible());
  EXPECT_EQ(f.Log, (Lines{"dropdown", "change 2024-02-20", "closeup"}));

  // Keys while it is open: arrows and pages move the day, Enter picks,
  // Escape closes without a change (and does not reach the form's buttons).
  struct Case {
    std::vector<uint16_t> Keys;
    const char* Text;
  };
  const Case cases[] = {
      {{VK_RIGHT, VK_DOWN, VK_RETURN}, "2024-02-28"},
      {{VK_NEXT, VK_LEFT, VK_RETURN}, "2024-03-27"},
      {{VK_UP, VK_ESCAPE}, "2024-03-27"},
      {{VK_PRIOR, VK_PRIOR, VK_F4}, "2024-03-27"},
  };
  other->SetCancel(true);
  for (const Case& c : cases) {
    f.Key(VK_F4);
    ASSERT_TRUE(f.Picker->DroppedDown());
    for (uint16_t k : c.Keys) f.Key(k);
    EXPECT_FALSE(f.Picker->DroppedDown());
    EXPECT_EQ(f.Picker->Text(), c.Text);
  }
  EXPECT_EQ(otherClicks, 0);

  // The drop button toggles; the arrows of the header page; a press elsewhere closes.
  const TRect b = f.Picker->ButtonRect();
  Application().PostClick(f.Picker, b.Left + 3, b.Top + 3);
  Application().ProcessMessages();
  ASSERT_TRUE(f.Picker->DroppedDown());
  const TRect next = cal->ArrowRect(true);
  Application().PostClick(cal, next.Left + 3, next.Top + 3);
  Application().ProcessMessages();
  EXPECT_DOUBLE_EQ(cal->Day(), EncodeDate(2024, 4, 27));
  EXPECT_TRUE(f.Picker->DroppedDown());
  Application().PostClick(f.Picker, b.Left + 3, b.Top + 3);
  Application().ProcessMessages();
  EXPECT_FALSE(f.Picker->DroppedDown());
  f.Key(VK_F4);
  f.Log.clear();
  Application().PostClick(other, 5, 5);
  Application().ProcessMessages();
  EXPECT_FALSE(f.Picker->DroppedDown());
  EXPECT_EQ(f.Log, Lines{"closeup"});
  EXPECT_EQ(otherClicks, 1);

  // Days outside the limits are not picked.
  f.Picker->SetMaxDate(EncodeDate(2024, 3, 27));
  f.Key(VK_TAB, {ssShift}, '\t');
  f.Key(VK_F4);
  const TRect late = cal->DayRect(EncodeDate(2024, 3, 29));
  Application().PostClick(cal, late.Left + 3, late.Top + 3);
  Application().ProcessMessages();
  EXPECT_EQ(f.Picker->Text(), "2024-03-27");
  EXPECT_TRUE(f.Picker->DroppedDown());
  f.Key(VK_ESCAPE);
  // A time picker has no calendar.
  f.Picker->SetKind(dtkTime);
  f.Key(VK_F4);
  EXPECT_FALSE(f.Picker->DroppedDown());
}

TEST(DatePicker, CalendarOfAModalFormAndHandlersThatDeleteThePicker) {
  TPickerFixture f;
  TForm dlg(nullptr);
  dlg.SetBounds(50, 50, 300, 200);
  auto* picker = new TDateTimePicker(&dlg);
  picker->SetParent(&dlg);
  picker->SetBounds(10, 10, 150, 23);
  picker->SetFormat("dd/mm/yyyy");
  picker->SetDate(EncodeDate(2030, 7, 4));
  auto* ok = new TButton(&dlg);
  ok->SetParent(&dlg);
  ok->SetTop(60);
  ok->SetDefault(true);
  ok->SetModalResult(mrOk);
  TApplication& a = Application();
  a.QueueModalScript([&](TCustomForm&) {
    a.PostKey(nullptr, VK_F4);
    a.Post(TMessage::Invoke([&] {
      TCalendarPopup* cal = picker->Calendar();
      const TRect r = cal->DayRect(EncodeDate(2030, 7, 9));
      a.PostClick(cal, r.Left + 3, r.Top + 3);
      a.PostKey(nullptr, VK_RETURN, {}, '\r');  // closed: Enter reaches the default button
    }));
  });
  EXPECT_EQ(dlg.ShowModal(), mrOk);
  EXPECT_EQ(picker->Text(), "09-07-2030");

  // OnChange and OnCloseUp handlers that delete the picker.
  for (int which = 0; which < 3; ++which) {
    auto* p = new TDateTimePicker(&f.Form);
    p->SetParent(&f.Form);
    p->SetBounds(10, 50, 150, 23);
    p->SetFormat("dd.mm.yyyy");
    p->SetDate(EncodeDate(2024, 1, 1));
    p->SetFocus();
    if (which < 2)
      p->OnChange = [p](TObject*) { delete p; };
    else
      p->OnCloseUp = [p](TObject*) { delete p; };
    if (which == 0) {
      f.Type("15");
    } else {
      f.Key(VK_F4);
      f.Key(VK_RIGHT);
      f.Key(VK_RETURN);
    }
    EXPECT_EQ(f.Form.ControlCount(), 1) << which;
  }
}
