// The numeric edit box: what typing leaves in the box, the range and its
// setters, conversions of every format, Value in both directions, texts whose
// digits overflow 32 bits, beeps, OnChange and bad input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "qel/controls/Qel_numio.h"
#include "qel/platform/Clipbrd.h"
#include "qel/platform/Forms.h"
#include "qel/platform/tests/AppGuard.h"

using namespace qel;

namespace {

struct Fixture {
  TAppGuard App;
  std::unique_ptr<TForm> Form;
  TNumIO* Box = nullptr;
  int Changes = 0;

  explicit Fixture(TInFormat Format = itDynamic, double Low = 0, double High = 0) {
    Form = std::make_unique<TForm>(nullptr);
    Form->SetBounds(0, 0, 300, 200);
    Box = new TNumIO(Form.get());
    Box->SetParent(Form.get());
    Box->SetBounds(10, 10, 120, 23);
    Box->SetInputFormat(Format);
    Box->SetDecPSep(dsBoth);
    if (High != 0 || Low != 0) {
      Box->SetRangeHigh(High);
      Box->SetRangeLow(Low);
    }
    Box->OnChange = [this](TObject*) { ++Changes; };
    Form->Show();
  }
  void Type(const std::string& Text) {
    Application().PostText(Box, Text);
    Application().ProcessMessages();
  }
  void Key(uint16_t K, TShiftState Shift = {}) {
    // the edit deletes backwards on the key press #8
    Application().PostKey(Box, K, Shift, K == VK_BACK ? '\b' : 0);
    Application().ProcessMessages();
  }
  // A character key as the keyboard sends it: key down, key press, key up.
  void Press(char C) {
    const uint16_t vk = C == '.' ? VK_OEM_PERIOD : C == '-' ? VK_OEM_MINUS : static_cast<uint16_t>(C & ~0x20);
    Application().PostKey(Box, C >= '0' && C <= '9' ? static_cast<uint16_t>(C) : vk, {}, C);
    Application().ProcessMessages();
  }
  // A mouse drag across the box from one side to the other: all selected.
  void DragAll(bool LeftToRight) {
    const int32_t a = 3, b = Box->Width() - 4;
    const int32_t from = LeftToRight ? a : b, to = LeftToRight ? b : a;
    TApplication& app = Application();
    app.Post(TMessage::MouseDown(Box, mbLeft, {}, from, 10));
    app.Post(TMessage::MouseMove(Box, {ssLeft}, (from + to) / 2, 10));
    app.Post(TMessage::MouseMove(Box, {ssLeft}, to, 10));
    app.Post(TMessage::MouseUp(Box, mbLeft, {}, to, 10));
    app.ProcessMessages();
  }
};

}  // namespace

// Typing character by character: what the box shows after each text.
TEST(NumIO, TypingKeepsOnlyAcceptedTexts) {
  struct Case {
    const char* Name;
    TInFormat Format;
    double Low, High;
    TDecPSep Sep;
    std::vector<std::string> Typed;  // typed in turn
    std::vector<std::string> Shown;  // the text after each
  };
  const Case cases[] = {
      {"range 1..10 takes 0 and -", itFloat, 1, 10, dsBoth, {"0"}, {"0"}},
      {"minus first", itFloat, 1, 10, dsBoth, {"-"}, {"-"}},
      {"11 refused, 1 stays", itFloat, 1, 10, dsBoth, {"1", "1"}, {"1", "1"}},
      {"created in code: only 0", itFloat, 0, 0, dsBoth, {"5", "0", "0.0"}, {"", "0", "00.0"}},
      {"exponent while typing", itExp, -1e9, 1e9, dsBoth, {"1", "e", "-", "3"}, {"1", "1e", "1e-", "1e-3"}},
      {"inner blank refused", itExp, -1e9, 1e9, dsBoth, {"1", " ", "2"}, {"1", "1", "12"}},
      {"leading blanks ignored", itExp, -1e9, 1e9, dsBoth, {"  ", "5"}, {"  ", "  5"}},
      {"comma only", itFloat, 0, 10, dsComma, {"1", ",", "5", "."}, {"1", "1,", "1,5", "1,5"}},
      {"dot refused with dsComma", itFloat, 0, 10, dsComma, {"1", "."}, {"1", "1"}},
      {"hex with $", itHex, 0, 300, dsBoth, {"$", "f", "f", "f"}, {"$", "$F", "$FF", "$FF"}},
      {"octal digits", itOct, 0, 300, dsBoth, {"1", "7", "8"}, {"1", "17", "17"}},
      {"binary digits", itBin, 0, 300, dsBoth, {"1", "0", "2"}, {"1", "10", "10"}},
      {"integer refuses a point", itInt, -50, 50, dsBoth, {"-", "4", "."}, {"-", "-4", "-4"}},
  };
  for (const Case& c : cases) {
    Fixture f(c.Format, c.Low, c.High);
    f.Box->SetDecPSep(c.Sep);
    for (size_t i = 0; i < c.Typed.size(); ++i) {
      f.Type(c.Typed[i]);
      EXPECT_EQ(f.Box->Text(), c.Shown[i]) << c.Name << " after " << i;
    }
  }
}

TEST(NumIO, FixedPointRoundsAndRestoresAsShown) {
  Fixture f(itFixPoint, 0, 1000);
  f.Box->SetText("1.23");
  EXPECT_EQ(f.Box->Text(), "1.23");
  f.Box->SetSelStart(4);
  f.Type("9");
  EXPECT_EQ(f.Box->Text(), "1.24");
  EXPECT_EQ(f.Box->Value(), 1.24);
  // A second point is refused: the box shows the rounded text it showed.
  f.Type(".");
  EXPECT_EQ(f.Box->Text(), "1.24");
  EXPECT_EQ(f.Box->SelStart(), 4);
  // Deleting the point: the caret goes to where the old point stood (one
  // less), the number is rounded again.
  f.Box->SetText("1.23");
  f.Box->SetSelStart(2);
  f.Key(VK_BACK);
  EXPECT_EQ(f.Box->Text(), "123.00");
  EXPECT_EQ(f.Box->SelStart(), 1);
  // The first digit of an empty box: rounded, the caret behind it.
  Fixture g(itFixPoint, -10, 10);
  g.Type("3");
  EXPECT_EQ(g.Box->Text(), "3.00");
  EXPECT_EQ(g.Box->SelStart(), 1);
  g.Box->SetSelStart(0);
  g.Type("-");
  EXPECT_EQ(g.Box->Text(), "-3.00");
  g.Box->SetFixPointDecPlaces(0);
  EXPECT_EQ(g.Box->FixPointDecPlaces(), 1);
  g.Box->SetFixPointDecPlaces(12);
  EXPECT_EQ(g.Box->FixPointDecPlaces(), 8);
  EXPECT_EQ(g.Box->Text(), "-3.00");  // not rewritten
}

// Typed into the fixed-point box as a user does: a mouse drag selects, keys
// type.  The point is always there: typed in front of it, it takes the caret
// behind it with the decimals selected, so the digits after it replace them;
// a refused key leaves text, caret and selection as they were.
TEST(NumIO, FixedPointTypedAsAUserDoes) {
  struct Case {
    const char* Name;
    double Low, High;
    bool Written;                    // the box starts with Value 1.5
    int Drag;                        // 1: drag left to right over all, -1: right to left, 0: none
    std::vector<std::string> Typed;  // "->": the right arrow, "del", "bs"
    std::vector<std::string> Shown;  // the text after each
    std::vector<int32_t> Caret;      // the caret after each
    int32_t SelLength;               // at the end
    int Beeps;
  };
  const Case cases[] = {
      {"drag left to right, 3.14", -10, 10, true, 1, {"3", ".", "1", "4"}, {"3.00", "3.00", "3.10", "3.14"},
       {1, 4, 3, 4}, 0, 0},
      {"drag right to left, 3.14", -10, 10, true, -1, {"3", ".", "1", "4"}, {"3.00", "3.00", "3.10", "3.14"},
       {1, 4, 3, 4}, 0, 0},
      {"over the point with the arrow", -10, 10, true, 1, {"3", "->", "1", "4"}, {"3.00", "3.00", "3.10", "3.14"},
       {1, 2, 3, 4}, 0, 0},
      {"a refused key keeps the selection", -10, 10, true, 1, {"x", "x"}, {"1.50", "1.50"}, {4, 4}, 4, 2},
      {"... dragged the other way", -10, 10, true, -1, {"x"}, {"1.50"}, {0}, 4, 1},
      {"the point deleted: 150 refused", -10, 10, true, 0, {"->", "del", "->", "bs"}, {"1.50", "1.50", "1.50", "1.50"},
       {1, 1, 2, 2}, 0, 2},
      {"into the empty box", 0, 100, false, 0, {"3", "1", ".", "4"}, {"3.00", "31.00", "31.00", "31.40"},
       {1, 2, 5, 4}, 0, 0},
  };
  for (const Case& c : cases) {
    Fixture f(itFixPoint, c.Low, c.High);
    f.Box->SetBeep(true);
    const int32_t beeps = Application().MessageBeepCount();
    if (c.Written) f.Box->SetValue(1.5);
    f.Box->SetFocus();
    f.Box->SetSelStart(0);
    if (c.Drag) f.DragAll(c.Drag > 0);
    for (size_t i = 0; i < c.Typed.size(); ++i) {
      const std::string& k = c.Typed[i];
      if (k == "->")
        f.Key(VK_RIGHT);
      else if (k == "del")
        f.Key(VK_DELETE);
      else if (k == "bs")
        f.Key(VK_BACK);
      else
        f.Press(k[0]);
      EXPECT_EQ(f.Box->Text(), c.Shown[i]) << c.Name << " after " << i;
      EXPECT_EQ(f.Box->CaretPos().X, c.Caret[i]) << c.Name << " after " << i;
    }
    EXPECT_EQ(f.Box->SelLength(), c.SelLength) << c.Name;
    EXPECT_EQ(Application().MessageBeepCount() - beeps, c.Beeps) << c.Name;
  }
}

// While the box is empty Value keeps the last number it held; leaving the
// box empty puts that number's text back, without OnChange (the number
// stayed).
TEST(NumIO, AnEmptiedBoxKeepsItsLastNumber) {
  Fixture f(itFloat, 0, 100);
  auto* other = new TEdit(f.Form.get());
  other->SetParent(f.Form.get());
  other->SetBounds(10, 50, 100, 23);
  const auto leave = [&] {
    other->SetFocus();
    Application().ProcessMessages();
    f.Box->SetFocus();
  };
  f.Box->SetFocus();
  f.Type("42");
  f.Box->SelectAll();
  f.Key(VK_DELETE);
  EXPECT_EQ(f.Box->Text(), "");
  EXPECT_EQ(f.Box->Value(), 42);
  EXPECT_EQ(f.Changes, 3);
  leave();
  EXPECT_EQ(f.Box->Text(), "42");
  EXPECT_EQ(f.Changes, 3);
  // Left with a number, the box keeps it.
  f.Box->SelectAll();
  f.Type("7");
  leave();
  EXPECT_EQ(f.Box->Text(), "7");
  // A single blank is a number: 0.
  f.Box->SelectAll();
  f.Type(" ");
  EXPECT_EQ(f.Box->Text(), " ");
  EXPECT_EQ(f.Box->Value(), 0);
  // A change of format that the number does not survive forgets it.
  f.Box->SetText("4.5");
  f.Box->SelectAll();
  f.Key(VK_DELETE);
  f.Box->SetInputFormat(itInt);
  EXPECT_EQ(f.Box->Value(), 0);
  leave();
  EXPECT_EQ(f.Box->Text(), "");
  // The last number follows a change of the separator.
  f.Box->SetInputFormat(itFixPoint);
  f.Box->SetValue(1.5);
  f.Box->SelectAll();
  f.Key(VK_DELETE);
  f.Box->SetDecPSep(dsComma);
  EXPECT_EQ(f.Box->Value(), 1.5);
  leave();
  EXPECT_EQ(f.Box->Text(), "1,50");
  EXPECT_EQ(Fixture().Box->Value(), 0);  // the empty text, no number yet
}

// A change of the separator mode keeps the number shown, whatever its
// decimals; an empty box switches without a refusal.
TEST(NumIO, ASeparatorSwitchKeepsTheNumberShown) {
  struct Case {
    TInFormat Format;
    int32_t Places;  // when the value is written (2 afterwards)
    double Value;
    const char* Text;
  };
  const Case cases[] = {
      {itFixPoint, 3, 0.001, "0.001"},
      {itFixPoint, 2, -1.5, "-1.50"},
      {itFloat, 2, 0.125, "0.12500000"},
      {itExp, 2, -2.5e-3, "-2.50000E-03"},
      {itFloat, 2, 50, "50.00000000"},  // outside the range, as the program wrote it
  };
  for (const Case& c : cases) {
    Fixture f(c.Format, -10, 10);
    f.Box->SetBeep(true);
    f.Box->SetDecPSep(dsDot);
    f.Box->SetFixPointDecPlaces(c.Places);
    f.Box->SetValue(c.Value);
    f.Box->SetFixPointDecPlaces(2);
    const int32_t beeps = Application().MessageBeepCount();
    for (TDecPSep to : {dsComma, dsDot, dsBoth, dsComma}) {
      f.Box->SetDecPSep(to);
      std::string want = c.Text;
      if (to == dsComma) std::replace(want.begin(), want.end(), '.', ',');
      EXPECT_EQ(f.Box->Text(), want) << c.Text << " to " << to;
      EXPECT_DOUBLE_EQ(f.Box->Value(), c.Value) << c.Text << " to " << to;
    }
    EXPECT_EQ(Application().MessageBeepCount(), beeps) << c.Text;
  }
  Fixture g(itFixPoint, -10, 10);
  g.Box->SetBeep(true);
  g.Box->SetDecPSep(dsComma);
  EXPECT_EQ(g.Box->Text(), "");
  EXPECT_EQ(Application().MessageBeepCount(), 0);
}

TEST(NumIO, DynamicAndOtherFormatsConvert) {
  struct Case {
    TInFormat Format;
    const char* Text;
    bool Ok;
    double Value;
  };
  const Case cases[] = {
      {itDynamic, "$ff", true, 255},      {itDynamic, "%101", true, 5},     {itDynamic, "&17", true, 15},
      {itDynamic, "1.5e3", true, 1500},   {itDynamic, "$FF", true, 255},    {itDynamic, "$", true, 0},
      {itDynamic, "%2", false, 0},        {itExp, "1e", true, 1},           {itExp, "-2.5E-", true, -2.5},
      {itExp, "1e5e", false, 0},          {itExp, "1 2", false, 0},         {itExp, "   ", true, 0},
      {itFloat, "1,5", true, 1.5},        {itFloat, "1e3", false, 0},       {itFixPoint, "-0.25", true, -0.25},
      {itInt, "-123", true, -123},        {itInt, "1.0", false, 0},         {itHex, "$1fA", true, 506},
      {itOct, "777", true, 511},          {itBin, "1101", true, 13},        {itHex, "g", false, 0},
      {itExp, "e", false, 0},             {itDynamic, ".e5", false, 0},
  };
  for (const Case& c : cases) {
    Fixture f(c.Format);
    double v = -99;
    EXPECT_EQ(f.Box->ConvertNumString(c.Text, v), c.Ok) << c.Text;
    if (c.Ok) {
      EXPECT_EQ(v, c.Value) << c.Text;
    }
  }
  Fixture f;
  double v = -99;
  EXPECT_FALSE(f.Box->ConvertNumString("", v));
  EXPECT_EQ(v, -99);  // the empty text leaves the value alone
}

// Texts whose digits do not fit 32 bits would wrap to another number.
TEST(NumIO, DigitsBeyond32BitsAreRefused) {
  struct Case {
    TInFormat Format;
    std::string Text;
    bool Ok;
    double Value;
  };
  const Case cases[] = {
      {itInt, "2147483647", true, 2147483647},    {itInt, "2147483648", false, 0},
      {itInt, "-2147483648", true, -2147483648.0}, {itInt, "-2147483649", false, 0},
      {itInt, "4294967297", false, 0},            {itInt, "+0002147483647", true, 2147483647},
      {itHex, "FFFFFFFF", true, -1},              {itHex, "$0000000ffffffff", true, -1},
      {itHex, "1FFFFFFFF", false, 0},             {itOct, "37777777777", true, -1},
      {itOct, "40000000000", false, 0},           {itOct, "0017777777777", true, 2147483647},
      {itBin, std::string(32, '1'), true, -1},
      {itBin, "1" + std::string(32, '0'), false, 0},
      {itDynamic, "$100000000", false, 0},        {itDynamic, "%11", true, 3},
  };
  for (const Case& c : cases) {
    Fixture f(c.Format, -1e10, 1e10);
    double v = 0;
    EXPECT_EQ(f.Box->ConvertNumString(c.Text, v), c.Ok) << c.Text;
    if (c.Ok) {
      EXPECT_EQ(v, c.Value) << c.Text;
    }
  }
  // Typed, the ninth hexadecimal digit is refused.
  Fixture f(itHex, -1e10, 1e10);
  f.Type("123456789");
  EXPECT_EQ(f.Box->Text(), "12345678");
}

TEST(NumIO, ValueWritesEveryFormatAndReadsBack) {
  struct Case {
    TInFormat Format;
    double Value;
    const char* Text;
    double Back;
  };
  const Case cases[] = {
      {itExp, 1234.5, " 1.23450E+03", 1234.5},
      {itDynamic, -0.000125, "-1.25000E-04", -0.000125},
      {itExp, 1e100, " 1.00000E+100", 1e100},  // three exponent digits, one character more
      {itDynamic, -2.5e-200, "-2.50000E-200", -2.5e-200},
      {itFloat, 2.0 / 3, "0.66666667", 0.66666667},
      {itFixPoint, 2.375, "2.38", 2.38},  // the tie away from zero
      {itInt, 2.5, "2", 2},
      {itInt, 3.5, "4", 4},
      {itInt, 1e20, "2147483647", 2147483647},
      {itHex, 255, "000000FF", 255},
      {itHex, -1, "FFFFFFFF", -1},
      // every significant digit of the 32-bit pattern, at least 8
      {itOct, 8, "00000010", 8},
      {itOct, 16777216, "100000000", 16777216},
      {itOct, -1, "37777777777", -1},
      {itBin, 5, "00000101", 5},
      {itBin, 256, "100000000", 256},
      {itBin, -2, "11111111111111111111111111111110", -2},
      {itBin, 2.5, "00000010", 2},
  };
  for (const Case& c : cases) {
    Fixture f(c.Format, -1e300, 1e300);
    f.Box->SetValue(c.Value);
    EXPECT_EQ(f.Box->Text(), c.Text) << c.Value;
    EXPECT_DOUBLE_EQ(f.Box->Value(), c.Back) << c.Text;
    EXPECT_EQ(f.Changes, 0);  // writes are not reported
  }
}

TEST(NumIO, RefusedEditReturnsToTheWrittenValue) {
  Fixture f(itFloat, 0, 100);
  f.Box->SetValue(5);
  f.Box->SetSelStart(10);
  f.Type("x");
  EXPECT_EQ(f.Box->Text(), "5.00000000");
}

TEST(NumIO, RangeSettersSwapInvertedLimits) {
  Fixture f(itFloat, 0, 10);
  f.Box->SetRangeLow(20);
  EXPECT_EQ(f.Box->RangeLow(), 10);
  EXPECT_EQ(f.Box->RangeHigh(), 20);
  f.Box->SetRangeHigh(5);
  EXPECT_EQ(f.Box->RangeLow(), 5);
  EXPECT_EQ(f.Box->RangeHigh(), 10);
  f.Box->SetRangeLow(NAN);
  f.Box->SetRangeHigh(NAN);
  EXPECT_EQ(f.Box->RangeLow(), 5);
  EXPECT_EQ(f.Box->RangeHigh(), 10);
  // A text the new range does not hold is dropped at once.
  f.Box->SetText("7");
  f.Box->SetRangeLow(8);
  EXPECT_EQ(f.Box->Text(), "");
  // The designer's range is the widest.
  TAppGuard app;
  TForm designer(nullptr);
  designer.SetDesigning(true);
  TNumIO d(&designer);
  EXPECT_DOUBLE_EQ(d.RangeHigh(), 1.7e308);
  EXPECT_DOUBLE_EQ(d.RangeLow(), -1.7e308);
}

TEST(NumIO, BeepsAndChangesCountOnlyWhatTheyShould) {
  Fixture f(itFloat, 0, 10);
  f.Type("5x");
  EXPECT_EQ(Application().MessageBeepCount(), 0);
  EXPECT_EQ(f.Changes, 1);
  f.Box->SetBeep(true);
  f.Type("x");
  EXPECT_EQ(Application().MessageBeepCount(), 1);
  EXPECT_EQ(Application().LastMessageBeep(), MB_OK);
  f.Type("1");  // 51 is out of range
  EXPECT_EQ(Application().MessageBeepCount(), 2);
  EXPECT_EQ(f.Changes, 1);
  f.Box->SetSelStart(0);
  f.Type("-");
  EXPECT_EQ(f.Box->Text(), "5");  // -5 lies outside 0..10
  EXPECT_EQ(Application().MessageBeepCount(), 3);
  EXPECT_EQ(f.Changes, 1);
  // An edit whose rounded text is the text already shown does not swallow
  // the next change.
  Fixture g(itFixPoint, 0, 10);
  g.Box->SetText("1.50");
  g.Box->SetSelStart(3);
  g.Box->SetSelLength(1);
  g.Type("0");
  EXPECT_EQ(g.Box->Text(), "1.50");
  g.Type("x");
  EXPECT_EQ(g.Box->Text(), "1.50");
}

TEST(NumIO, AssignCopiesTheSettingsNotTheText) {
  Fixture f(itHex, 5, 50);
  f.Box->SetBeep(true);
  f.Box->SetDecPSep(dsComma);
  f.Box->SetFixPointDecPlaces(5);
  f.Box->SetText("1F");
  Fixture g;
  g.Box->Assign(f.Box);
  EXPECT_EQ(g.Box->InputFormat(), itHex);
  EXPECT_TRUE(g.Box->Beep());
  EXPECT_EQ(g.Box->RangeLow(), 5);
  EXPECT_EQ(g.Box->RangeHigh(), 50);
  EXPECT_EQ(g.Box->DecPlaceSep(), dsComma);
  EXPECT_EQ(g.Box->FixPointDecPlaces(), 2);
  EXPECT_EQ(g.Box->Text(), "");
  TEdit plain(nullptr);
  EXPECT_THROW(g.Box->Assign(&plain), EConvertError);
}

TEST(NumIO, HandlerMayFreeTheBox) {
  Fixture f(itFloat, 0, 100);
  f.Box->OnChange = [&](TObject*) {
    // the handler goes with the control: nothing of it is touched after the delete
    delete std::exchange(f.Box, nullptr);
  };
  Application().PostText(f.Box, "1");
  Application().ProcessMessages();
  EXPECT_EQ(f.Box, nullptr);
}

TEST(NumIO, BadInputNeverCrashes) {
  Fixture f(itDynamic, -1e300, 1e300);
  uint32_t seed = 12345;
  auto next = [&] { return seed = seed * 1103515245u + 12345u; };
  for (TInFormat fmt : {itExp, itFloat, itFixPoint, itInt, itHex, itOct, itBin, itDynamic}) {
    f.Box->SetInputFormat(fmt);
    for (int i = 0; i < 200; ++i) {
      std::string s(next() % 40, '\0');
      for (char& c : s) c = "0123456789+-.,eE$%& \x80\xff\t"[next() % 21];
      f.Box->SetText(s);
      double v;
      f.Box->ConvertNumString(s, v);
      EXPECT_FALSE(std::isnan(f.Box->Value()));
    }
    f.Box->SetText(std::string(100000, '9'));
    for (double v : {double(NAN), double(INFINITY), -double(INFINITY), 1e308, -1e308, 5e-324})
      f.Box->SetValue(v);
  }
}
