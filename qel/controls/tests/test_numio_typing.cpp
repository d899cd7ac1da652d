// Both numeric boxes typed as users type, with the decimal point and with
// the decimal comma: every text a box shows (typed, written by Value, kept
// through a change of the separator mode) is one it accepts, digits typed
// with a comma give the number they give with the point, and a key sequence
// gives the number its characters spell, or its refused keys change nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "qel/controls/Qel_numio.h"
#include "qel/platform/Clipbrd.h"
#include "qel/platform/Forms.h"
#include "qel/platform/SysUtils.h"
#include "qel/platform/tests/AppGuard.h"
#include "qel/platform/tests/CommaLocale.h"
#include "qel/platform/tests/Guards.h"

using namespace qel;

namespace {

struct TKey {
  uint16_t Code;
  TShiftState Shift;
  char Char;  // the key press an edit receives (0: none)
};

// A key sequence: characters are typed as they stand ('$', '%' and '&' are
// Shift with 4, 5 and 6); braces name other keys, with "S-" for Shift and
// "C-" for Ctrl: {Home} {End} {Left} {Right} {Del} {Ins} {BS} {C-A} {C-V}
// {S-Home} ...; the number pad's decimal key as a host sends it: {Dec} with
// the text ".", {Sep} with "," (a keyboard layout with the decimal comma).
std::vector<TKey> KeysOf(std::string_view S) {
  std::vector<TKey> keys;
  for (size_t i = 0; i < S.size(); ++i) {
    const char c = S[i];
    if (c == '{') {
      const size_t end = S.find('}', i);
      std::string_view name = S.substr(i + 1, end - i - 1);
      i = end;
      TShiftState shift;
      if (name.starts_with("S-")) shift.Include(ssShift);
      if (name.starts_with("C-")) shift.Include(ssCtrl);
      if (!shift.Empty()) name.remove_prefix(2);
      if (name == "Home") keys.push_back({VK_HOME, shift, 0});
      else if (name == "End") keys.push_back({VK_END, shift, 0});
      else if (name == "Left") keys.push_back({VK_LEFT, shift, 0});
      else if (name == "Right") keys.push_back({VK_RIGHT, shift, 0});
      else if (name == "Del") keys.push_back({VK_DELETE, shift, 0});
      else if (name == "Ins") keys.push_back({VK_INSERT, shift, 0});
      else if (name == "BS") keys.push_back({VK_BACK, shift, '\b'});
      else if (name == "Dec") keys.push_back({VK_DECIMAL, shift, '.'});
      else if (name == "Sep") keys.push_back({VK_SEPARATOR, shift, ','});
      else if (name.size() == 1) keys.push_back({static_cast<uint16_t>(name[0]), shift, 0});
      else ADD_FAILURE() << "no key " << name;
      continue;
    }
    TShiftState shift;
    uint16_t code = 0;
    if (c >= '0' && c <= '9') code = static_cast<uint16_t>(c);
    else if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) code = static_cast<uint16_t>(c & ~0x20);
    else if (c == '.') code = VK_OEM_PERIOD;
    else if (c == ',') code = VK_OEM_COMMA;
    else if (c == '-') code = VK_OEM_MINUS;
    else if (c == '+') code = VK_OEM_PLUS;
    else if (c == '$' || c == '%' || c == '&') {
      code = static_cast<uint16_t>("456"[c == '$' ? 0 : c == '%' ? 1 : 2]);
      shift.Include(ssShift);
    } else ADD_FAILURE() << "no key for " << c;
    keys.push_back({code, shift, c});
  }
  return keys;
}

// The text with the separator c in place of every '.' and the other one in
// place of every '~'.
std::string With(std::string_view Text, char C) {
  std::string s(Text);
  for (char& ch : s)
    if (ch == '.')
      ch = C;
    else if (ch == '~')
      ch = C == '.' ? ',' : '.';
  return s;
}

// A text with its caret '|' and selection "[...]" marked.
struct TMarked {
  std::string Text;
  int32_t Caret = -1, SelBegin = -1, SelEnd = -1;
};

TMarked Unmark(std::string_view Marked) {
  TMarked m;
  for (char c : Marked) {
    const auto at = static_cast<int32_t>(m.Text.size());
    if (c == '|') m.Caret = at;
    else if (c == '[') m.SelBegin = at;
    else if (c == ']') m.SelEnd = at;
    else m.Text += c;
  }
  return m;
}

// Caret and selection as both boxes report them.
struct TSel {
  int32_t Caret, Begin, End;
};
TSel SelOf(const TNumIO& B) { return {B.CaretPos().X, B.SelStart(), B.SelStart() + B.SelLength()}; }
TSel SelOf(const TNumIO2& B) { return {B.CaretPos(), B.SelBegin(), B.SelEnd()}; }

// The one separator a mode writes.
char WrittenSep(TDecPSep Mode) {
  return Mode == dsComma || (Mode == dsSystem && FormatSettings.DecimalSeparator == ',') ? ',' : '.';
}

const char* ModeName(TDecPSep Mode) {
  static const char* const names[] = {"dsSystem", "dsDot", "dsComma", "dsBoth"};
  return names[Mode];
}

void SetSep(TNumIO& B, TDecPSep S) { B.SetDecPSep(S); }
void SetSep(TNumIO2& B, TDecPSep S) { B.SetDecPlaceSep(S); }
bool Accepts(const TNumIO& B) {
  double v = 0;
  return B.ConvertNumString(B.Text(), v);
}
bool Accepts(const TNumIO2& B) { return B.CheckValidity(B.Text()); }

// One box on a form, focused, beeping on a refused key, 2 fixed-point
// decimals; Range is the edit box's (the field accepts every value).
template <class Box>
struct TBench {
  TAppGuard App;
  std::unique_ptr<TForm> Form;
  Box* B = nullptr;

  TBench(TInFormat Format, TDecPSep Sep, double Low = -1e300, double High = 1e300) {
    Form = std::make_unique<TForm>(nullptr);
    Form->SetBounds(0, 0, 300, 100);
    B = new Box(Form.get());
    B->SetParent(Form.get());
    B->SetBounds(10, 10, 200, 28);
    B->SetInputFormat(Format);
    SetSep(*B, Sep);
    B->SetRangeHigh(High);
    B->SetRangeLow(Low);
    if constexpr (std::is_same_v<Box, TNumIO2>) B->SetText("");
    B->SetBeep(true);
    Form->Show();
    B->SetFocus();
    Application().ProcessMessages();
    Application().ResetMessageBeeps();
  }
  void Type(std::string_view Keys) {
    for (const TKey& k : KeysOf(Keys)) Application().PostKey(B, k.Code, k.Shift, k.Char);
    Application().ProcessMessages();
  }
  int Beeps() const { return Application().MessageBeepCount(); }
};

// Per format: a value, the text each box writes for it ('.' for the
// separator) and the value read back; keys typed into that text and the
// value they leave; keys typed into the empty box (or the value 0 in
// itFixPoint, whose field takes no first digit) and their value.
struct TSepRow {
  TInFormat Format;
  double Value;
  const char *Shown1, *Shown2;
  double Read1, Read2;
  const char* Edit;
  double Edited1, Edited2;
  const char* Typed;
  double TypedValue;
};

const TSepRow kSepRows[] = {
    {itExp, -1.5, "-1.50000E+00", "-1.50000E+00", -1.5, -1.5, "{End}{BS}1", -15, -15, "-12.5e1", -125},
    {itFloat, 2.25, "2.25000000", "2.25", 2.25, 2.25, "{Home}1", 12.25, 12.25, "-12.5", -12.5},
    {itFixPoint, 2.25, "2.25", "2.25", 2.25, 2.25, "{Home}1", 12.25, 12.25, "{Home}{Del}-12.5", -12.5},
    {itFixPoint, 1e15, "1000000000000000.00", "1000000000000000.00", 1e15, 1e15, "{Home}{Right}9", 1.9e16, 1.9e16,
     "{Home}{Del}1.5", 1.5},
    {itInt, 125, "125", "125", 125, 125, "{End}0", 1250, 1250, "-125", -125},
    {itHex, 125, "0000007D", "0000007D", 125, 125, "{End}{BS}0", 112, 112, "7D", 125},
    {itOct, 125, "00000175", "00000000175", 125, 125, "{End}{BS}0", 120, 120, "175", 125},
    {itBin, 5, "00000101", "00000000000000000000000000000101", 5, 5, "{End}{BS}0", 4, 4, "101", 5},
    {itDynamic, -1.5, "-1.50000E+00", "-2", -1.5, -2, "{End}{BS}1", -15, -1, "-12.5e1", -125},
};

template <class Box>
void CheckSeparators(bool Field) {
  const TDecPSep modes[] = {dsDot, dsComma, dsBoth, dsSystem};
  for (char system : {'.', ','}) {
    TRestore keep(FormatSettings.DecimalSeparator, system);
    for (TDecPSep mode : modes) {
      for (const TSepRow& r : kSepRows) {
        const std::string shown = Field ? r.Shown2 : r.Shown1;
        const double read = Field ? r.Read2 : r.Read1, edited = Field ? r.Edited2 : r.Edited1;
        const std::string where = std::string(Field ? "field " : "edit ") + ModeName(mode) + " under '" + system +
                                  "', format " + std::to_string(r.Format) + ", " + shown;
        // Written by Value, and by Value in another mode before the switch.
        for (TDecPSep from : modes) {
          TBench<Box> b(r.Format, from);
          b.B->SetValue(r.Value);
          SetSep(*b.B, mode);
          const char sep = WrittenSep(mode);
          EXPECT_EQ(b.B->Text(), With(shown, sep)) << where << " from " << ModeName(from);
          EXPECT_TRUE(Accepts(*b.B)) << where << " from " << ModeName(from);
          EXPECT_DOUBLE_EQ(b.B->Value(), read) << where << " from " << ModeName(from);
          b.Type(r.Edit);
          EXPECT_DOUBLE_EQ(b.B->Value(), edited) << where << " from " << ModeName(from) << ", " << r.Edit;
          EXPECT_EQ(b.Beeps(), 0) << where << " from " << ModeName(from) << ", " << r.Edit;
          EXPECT_TRUE(Accepts(*b.B)) << where << " from " << ModeName(from) << ", " << r.Edit;
        }
        // Typed, with every separator the mode takes.
        const std::string seps = mode == dsBoth ? ".," : std::string(1, WrittenSep(mode));
        for (char sep : seps) {
          TBench<Box> b(r.Format, mode);
          if (r.Format == itFixPoint) b.B->SetValue(0);
          const std::string keys = With(r.Typed, sep);
          b.Type(keys);
          EXPECT_DOUBLE_EQ(b.B->Value(), r.TypedValue) << where << ", typed " << keys;
          EXPECT_EQ(b.Beeps(), 0) << where << ", typed " << keys;
          EXPECT_TRUE(Accepts(*b.B)) << where << ", typed " << keys << ": " << b.B->Text();
          // one separator in a box, the one it writes
          EXPECT_EQ(b.B->Text().find(WrittenSep(mode) == '.' ? ',' : '.'), std::string::npos) << where << ", typed "
                                                                                             << keys;
        }
      }
    }
  }
}

// A key sequence from a start value (NaN: the empty text), with '.' for the
// separator and '~' for the one the box does not take in the keys, the
// clipboard and the text; the text with its caret and selection marked, the
// value and the refusals (beeps) it leaves.
struct TTyping {
  const char* Name;
  TInFormat Format;
  double Start;
  const char* Keys;
  const char* Text;
  double Value;
  int Beeps;
  const char* Clip = "";
};

// Each sequence with the point, the comma, and the comma of the system (or
// in the modes given, with the system's separator).
using TModes = std::vector<std::pair<TDecPSep, char>>;
template <class Box>
void CheckTyping(const std::vector<TTyping>& Rows, double Low, double High,
                 const TModes& Modes = {{dsDot, '.'}, {dsComma, '.'}, {dsSystem, ','}}) {
  for (const auto& [mode, system] : Modes) {
    TRestore keep(FormatSettings.DecimalSeparator, system);
    const char sep = WrittenSep(mode);
    for (const TTyping& r : Rows) {
      TBench<Box> b(r.Format, mode, Low, High);
      if (!std::isnan(r.Start)) b.B->SetValue(r.Start);
      Clipboard().SetAsText(With(r.Clip, sep));
      b.Type(With(r.Keys, sep));
      const std::string where = std::string(r.Name) + " (" + ModeName(mode) + ")";
      const TMarked want = Unmark(With(r.Text, sep));
      const TSel got = SelOf(*b.B);
      EXPECT_EQ(b.B->Text(), want.Text) << where;
      EXPECT_EQ(got.Caret, want.Caret) << where;
      if (want.SelBegin >= 0) {
        EXPECT_EQ(got.Begin, want.SelBegin) << where;
        EXPECT_EQ(got.End, want.SelEnd) << where;
      } else {
        EXPECT_EQ(got.Begin, got.End) << where << ": no selection";
      }
      EXPECT_DOUBLE_EQ(b.B->Value(), r.Value) << where;
      EXPECT_EQ(b.Beeps(), r.Beeps) << where;
      EXPECT_TRUE(b.B->Text().empty() || Accepts(*b.B)) << where;
    }
  }
  Clipboard().Clear();
}

}  // namespace

TEST(NumIOTyping, EditBoxAcceptsWhatItShowsInEverySeparatorMode) { CheckSeparators<TNumIO>(false); }

TEST(NumIOTyping, FieldAcceptsWhatItShowsInEverySeparatorMode) { CheckSeparators<TNumIO2>(true); }

// The fixed-point edit box: the text keeps FixPointDecPlaces decimals and
// shows no whole digit the user has not typed; a point typed in front of
// the point (or over a selection before it) takes the caret behind it.
TEST(NumIOTyping, EditBoxSequences) {
  const double kNone = NAN;
  CheckTyping<TNumIO>(
      {
          {"a sign over everything", itFixPoint, 1.5, "{Home}{S-End}-2{Right}25", "-2.25|", -2.25, 0},
          {"everything typed over", itFixPoint, 1.5, "{C-A}3.14", "3.14|", 3.14, 0},
          {"into the empty box", itFixPoint, kNone, "3.14", "3.14|", 3.14, 0},
          {"the point over a whole part selected", itFixPoint, 1.5, "{Home}{S-Right}.7", "0.7|0", 0.7, 0},
          {"the only whole digit deleted", itFixPoint, 1.5, "{Home}{Right}{BS}", "|.50", 0.5, 0},
          {"... and a new one typed", itFixPoint, 1.5, "{Home}{Right}{BS}7", "7|.50", 7.5, 0},
          {"... and a sign typed", itFixPoint, 1.5, "{Home}{Del}-", "-|.50", -0.5, 0},
          {"a sign and the point", itFixPoint, 1.5, "{C-A}-.5", "-0.5|0", -0.5, 0},
          {"the point alone", itFixPoint, 1.5, "{C-A}.25", "0.25|", 0.25, 0},
          {"a decimal inserted, rounded", itFixPoint, 1.5, "{End}{Left}7", "1.57|", 1.57, 0},
          {"a point behind the point", itFixPoint, 1.5, "{End}.", "1.50|", 1.5, 1},
          {"a point over the point", itFixPoint, 1.5, "{Home}{Right}{S-Right}.5", "1.5|5", 1.55, 0},
          {"outside the range", itFixPoint, 1.5, "{C-A}12", "1|.00", 1, 1},
          {"pasted over everything", itFixPoint, 1.5, "{C-A}{C-V}", "-7.13|", -7.13, 0, "-7.125"},
          {"a float typed over", itFloat, 1.5, "{C-A}-2.5e", "-2.5|", -2.5, 1},
          {"an exponent", itExp, kNone, "-2.5e-1", "-2.5e-1|", -0.25, 0},
          // Emptied, the box keeps its last number for Value.
          {"four Backspaces from the end", itFixPoint, 1.5, "{End}{BS}{BS}{BS}{BS}", "|", 1, 0},
          {"... and a new number", itFixPoint, 1.5, "{End}{BS}{BS}{BS}{BS}-2.5", "-2.5|0", -2.5, 0},
          {"the point deleted behind zeros", itFixPoint, 2, "{End}{BS}{BS}{BS}", "2|.00", 2, 0},
          {"the point deleted before digits", itFixPoint, 1.5, "{Home}{Right}{Del}", "1|.50", 1.5, 1},
          {"everything deleted", itFixPoint, 1.5, "{C-A}{Del}", "|", 1.5, 0},
          {"a shorter number pasted", itFixPoint, 1.5, "{C-A}{C-V}", "3.5|0", 3.5, 0, "3.5"},
          {"a refused key in the emptied box", itFixPoint, 1.5, "{C-A}{Del}x", "|", 1.5, 1},
      },
      -10, 10);
  // The float box of the example: a number corrected with Backspace.
  CheckTyping<TNumIO>(
      {
          {"two digits deleted, two typed", itFloat, kNone, "42{BS}{BS}57", "57|", 57, 0},
          {"two digits deleted", itFloat, kNone, "42{BS}{BS}", "|", 4, 0},
          {"outside the range", itFloat, kNone, "42{BS}{BS}570", "57|", 57, 1},
      },
      0, 100);
  // A text is a number of the format, or its beginning, and nothing else.
  CheckTyping<TNumIO>(
      {
          {"an exponent, then another", itExp, kNone, "1e5e", "1e5|", 1e5, 1},
          {"... with a sign", itExp, kNone, "1e5e-", "1e5|", 1e5, 2},
          {"... behind a negative exponent", itExp, kNone, "1.5e-14e", "1.5e-14|", 1.5e-14, 1},
          {"... in the dynamic format", itDynamic, kNone, "2e3e", "2e3|", 2000, 1},
          {"an exponent being typed", itDynamic, kNone, "2.5e-", "2.5e-|", 2.5, 0},
          {"an exponent without digits before it", itExp, kNone, "-e", "-|", 0, 1},
          {"the other separator", itExp, 2, "{Home}{Right}{Right}~", " 2|.00000E+00", 2, 1},
          // Seventeen digits: no digit changes that the keys did not touch.
          {"a decimal deleted from a long number", itFixPoint, kNone, "123456789012345.67{BS}", "123456789012345.6|0",
           123456789012345.6, 0},
          {"a negative number cleared from the end", itFixPoint, -1.5, "{End}{BS}{BS}{BS}{BS}{BS}", "|", 0, 0},
      },
      -1e300, 1e300);
}

// The field checks every key: where its rules take the text, the keys give
// the number they spell; a refused key leaves everything as it was.
TEST(NumIOTyping, FieldSequences) {
  const double kNone = NAN;
  CheckTyping<TNumIO2>(
      {
          {"the whole part deleted, then 7.25", itFixPoint, 0, "{Home}{Del}7.25", "7.25|", 7.25, 0},
          {"the point where it stands", itFixPoint, 0, "{Home}{Del}12.5", "12.5|[0]", 12.5, 0},
          {"the point before any digit", itFixPoint, 0, "{Home}{Del}.5", "0.5|[0]", 0.5, 0},
          {"a sign, then the number", itFixPoint, 0, "{Home}{Del}-3.5", "-3.5|[0]", -3.5, 0},
          {"a point in the decimals", itFixPoint, 0, "{Home}{Del}7.2.5", "7.25|", 7.25, 1},
          {"the whole part selected, the point", itFixPoint, 11.5, "{Home}{S-End}{S-Left}{S-Left}{S-Left}.7", "0.7|[0]",
           0.7, 0},
          {"paste over the whole part", itFixPoint, 11.5, "{Home}{S-Right}{S-Right}{C-V}", "5|.50", 5.5, 0, "5"},
          {"paste over everything", itFloat, 11.5, "{C-A}{C-V}", "2.5|", 2.5, 0, "2.5"},
          {"paste refused", itFloat, 11.5, "{C-A}{C-V}", "[11.50]|", 11.5, 1, "x"},
          {"Shift+Home", itFloat, 123.45, "{End}{S-Home}7", "7|", 7, 0},
          {"Shift+End", itFloat, 123.45, "{Home}{Right}{S-End}9", "19|", 19, 0},
          {"Shift+Left, Shift+Right", itFloat, 123.45, "{End}{S-Left}{S-Left}{S-Left}{S-Right}9", "123.9|", 123.9, 0},
          {"Ctrl+A, a sign", itFloat, 11.5, "{C-A}-2.25", "-2.25|", -2.25, 0},
          {"the pad's decimal key", itFloat, kNone, "1{Dec}5", "1.5|", 1.5, 0},
          {"a second point", itFloat, kNone, "1.5.", "1.5|", 1.5, 1},
          {"the whole part deleted to the point", itFixPoint, 0, "{Home}{Del}{Home}7.25", "7.25|", 7.25, 0},
          // The point and the places of the decimals stay: a decimal
          // deleted becomes 0; behind the point Backspace takes the whole
          // digit in front of it, in front of it Delete the first decimal.
          // The last whole digit deleted leaves a 0 in its place, which the
          // next digit typed replaces.
          {"Backspace at the end", itFixPoint, 2.25, "{End}{BS}", "2.2|[0]", 2.2, 0},
          {"... three times", itFixPoint, 2.25, "{End}{BS}{BS}{BS}", "|[0].00", 0, 0},
          {"... and a number typed", itFixPoint, 2.25, "{End}{BS}{BS}{BS}7.5", "7.5|[0]", 7.5, 0},
          {"... and a digit typed", itFixPoint, 2.25, "{End}{BS}{BS}{BS}7", "7|.00", 7, 0},
          {"... from a negative number", itFixPoint, -2.25, "{End}{BS}{BS}{BS}", "-|[0].00", 0, 0},
          {"... four times", itFixPoint, -2.25, "{End}{BS}{BS}{BS}{BS}", "|[0].00", 0, 0},
          {"the whole digit deleted with Delete", itFixPoint, 7.25, "{Home}{Del}", "|[0].25", 0.25, 0},
          {"... and a digit typed", itFixPoint, 7.25, "{Home}{Del}3", "3|.25", 3.25, 0},
          {"two whole digits deleted", itFixPoint, 12.5, "{Home}{Right}{Right}{BS}{BS}", "|[0].50", 0.5, 0},
          {"a sign over everything", itFixPoint, 2.25, "{C-A}-", "-|[0].00", 0, 0},
          {"Home at a lone 0", itFixPoint, 0.25, "{Home}5", "5|.25", 5.25, 0},
          {"... behind a sign", itFixPoint, -0.25, "{Home}{Right}5", "-5|.25", -5.25, 0},
          {"Home at another whole digit", itFixPoint, 1.25, "{Home}5", "5|1.25", 51.25, 0},
          {"Backspace where the caret overwrites", itFixPoint, 2.25, "{End}{Left}{BS}", "2.|[0]5", 2.05, 0},
          {"Backspace after a paste", itFixPoint, 11.5, "{C-A}{C-V}{BS}", "3.|[0]0", 3, 0, "3.5"},
          {"Delete in front of the point", itFixPoint, 2.25, "{Home}{Right}{Del}", "2.0|[5]", 2.05, 0},
          {"... twice", itFixPoint, 2.25, "{Home}{Right}{Del}{Del}", "2.00|", 2, 0},
          {"a selection across the point deleted", itFixPoint, 12.25, "{Home}{Right}{S-Right}{S-Right}{S-Right}{Del}",
           "1|.05", 1.05, 0},
          {"the decimals cut", itFixPoint, 2.25, "{End}{S-Left}{S-Left}{C-X}", "2.|[0]0", 2, 0},
          {"everything cut", itFixPoint, 2.25, "{C-A}{C-X}", "|[0].00", 0, 0},
          {"the other separator", itExp, 2, "{Home}{Right}{Right}~", " 2|.00000E+00", 2, 1},
          {"a letter behind a number", itExp, kNone, "12A", "12|", 12, 1},
          {"a shorter number pasted", itFixPoint, 11.5, "{C-A}{C-V}", "3.5|[0]", 3.5, 0, "3.5"},
          {"a long number pasted, rounded on its digits", itFixPoint, 11.5, "{C-A}{C-V}", "123456789012345.68|",
           123456789012345.68, 0, "123456789012345.675"},
      },
      -1e300, 1e300);
}

namespace {

// Sequences both boxes take alike.
std::vector<TTyping> BothBoxesRows() {
  const double kNone = NAN;
  return {
      {"digits over everything", itFixPoint, 1.5, "{C-A}7", "7|.00", 7, 0},
      {"Ctrl+A, a sign, a number", itFixPoint, 1.5, "{C-A}-7.25", "-7.25|", -7.25, 0},
      {"Ctrl+A, the point", itFixPoint, 1.5, "{C-A}.25", "0.25|", 0.25, 0},
      {"into the empty box", itFixPoint, kNone, "7.25", "7.25|", 7.25, 0},
      {"Shift+Left from the end", itFixPoint, 7.95, "{End}{S-Left}", "7.9|[5]", 7.95, 0},
      {"... twice", itFixPoint, 7.95, "{End}{S-Left}{S-Left}", "7.|[95]", 7.95, 0},
      {"... four times", itFixPoint, 7.95, "{End}{S-Left}{S-Left}{S-Left}{S-Left}", "|[7.95]", 7.95, 0},
      {"... and a number typed", itFixPoint, 7.95, "{End}{S-Left}{S-Left}{S-Left}{S-Left}3.25", "3.25|", 3.25, 0},
      {"a shorter number pasted, a digit typed", itFixPoint, 1.5, "{C-A}{C-V}7", "3.57|", 3.57, 0, "3.5"},
      {"a longer number pasted", itFixPoint, 1.5, "{C-A}{C-V}", "3.57|", 3.57, 0, "3.567"},
      {"the pad's decimal key", itFixPoint, 1.5, "{C-A}3{Dec}25", "3.25|", 3.25, 0},
      {"... sending a comma", itFixPoint, 1.5, "{C-A}3{Sep}25", "3.25|", 3.25, 0},
      {"... in a float box", itFloat, kNone, "3{Dec}25", "3.25|", 3.25, 0},
      {"the other separator", itFixPoint, 1.5, "{C-A}3~", "3|.00", 3, 1},
  };
}

}  // namespace

TEST(NumIOTyping, BothBoxesSequences) {
  CheckTyping<TNumIO>(BothBoxesRows(), -10, 10);
  CheckTyping<TNumIO2>(BothBoxesRows(), -10, 10);
}

// A host program's comma-decimal C locale changes nothing: the boxes follow
// their separator mode and FormatSettings alone.
TEST(NumIOTyping, AHostsCommaLocaleChangesNothing) {
  TCommaLocale locale;
  if (!locale.Active()) GTEST_SKIP() << locale.Why();
  CheckSeparators<TNumIO>(false);
  CheckSeparators<TNumIO2>(true);
  CheckTyping<TNumIO>(BothBoxesRows(), -10, 10);
  CheckTyping<TNumIO2>(BothBoxesRows(), -10, 10);
}

// A box that takes both separators writes one, the point, whether the comma
// is typed or pasted ('~' stands for the comma here).
TEST(NumIOTyping, BothSeparatorsTakenThePointWritten) {
  const double kNone = NAN;
  const std::vector<TTyping> rows = {
      {"a comma pasted into the fixed point", itFixPoint, 1.5, "{C-A}{C-V}7", "5.57|", 5.57, 0, "5~5"},
      {"a comma typed into the fixed point", itFixPoint, 1.5, "{C-A}1~57", "1.57|", 1.57, 0},
      {"a comma typed into the float box", itFloat, kNone, "1~5", "1.5|", 1.5, 0},
      {"a comma pasted into the float box", itFloat, kNone, "{C-V}", "5.5|", 5.5, 0, "5~5"},
      {"a comma in an exponent form", itExp, kNone, "-2~5E3", "-2.5E3|", -2500, 0},
  };
  const TModes both = {{dsBoth, '.'}, {dsBoth, ','}};
  CheckTyping<TNumIO>(rows, -1e4, 1e4, both);
  CheckTyping<TNumIO2>(rows, -1e4, 1e4, both);
}

// What a spreadsheet cell or a text editor copies: a number with white
// space around it, which both boxes drop from a pasted text (white space
// inside it stays refused), with the point and with the comma.
TEST(NumIOTyping, PastedNumbersLoseTheWhiteSpaceAroundThem) {
  const double kNone = NAN;
  const std::vector<TTyping> rows = {
      {"a spreadsheet cell", itFloat, kNone, "{C-V}", "42|", 42, 0, "42\n"},
      {"a cell with its tab", itFloat, kNone, "{C-V}", "4.5|", 4.5, 0, "4.5\t"},
      {"blanks around a fixed-point number", itFixPoint, 1.5, "{C-A}{C-V}", "4.25|", 4.25, 0, " 4.25 "},
      {"line breaks around it", itFixPoint, 1.5, "{C-A}{C-V}", "-7.25|", -7.25, 0, "\r\n-7.25\r\n"},
      {"an integer", itInt, kNone, "{C-V}", "-12|", -12, 0, "\t-12\r\n"},
      {"hexadecimal digits", itHex, kNone, "{C-V}", "0000003F|", 63, 0, " 3F\n"},
      {"a prefixed dynamic number", itDynamic, kNone, "{C-V}", "$3F|", 63, 0, "\n$3F\n"},
      {"an exponent", itExp, kNone, "{C-V}", "2.5e1|", 25, 0, "2.5e1\f\v"},
      {"into a number, at the caret", itFloat, kNone, "1{Left}{C-V}", "3|1", 31, 0, "3\r\n"},
      {"white space inside", itFloat, kNone, "{C-V}", "|", 0, 1, "4 2\n"},
      {"a second line", itFloat, kNone, "{C-V}", "|", 0, 1, "4\n2"},
      {"nothing but white space", itFloat, kNone, "{C-V}", "|", 0, 0, " \t\r\n"},
      {"behind a byte-order mark", itFloat, kNone, "{C-V}", "7.5|", 7.5, 0, "\xEF\xBB\xBF" "7.5\r\n"},
  };
  CheckTyping<TNumIO>(rows, -100, 100);
  CheckTyping<TNumIO2>(rows, -100, 100);
  // The edit box's other ways to paste: Shift+Insert and the program's call.
  TBench<TNumIO> b(itFixPoint, dsComma, -100, 100);
  Clipboard().SetAsText(" 4,25\t\n");
  b.Type("{S-Ins}");
  EXPECT_EQ(b.B->Text(), "4,25");
  b.B->SelectAll();
  Clipboard().SetAsText("\t-1,50 ");
  b.B->PasteFromClipboard();
  EXPECT_EQ(b.B->Text(), "-1,50");
  EXPECT_EQ(b.Beeps(), 0);
  Clipboard().Clear();
}

// What a box shows is the number it reads: digits beyond the largest double
// (where the scanners stop, at 1.7E+308) or below the smallest (read as 0)
// are refused, typed or pasted; so is their beginning where it already
// lies beyond.  Hexadecimal digits show in one form: upper case, and a
// number pasted over everything as Value writes it.
TEST(NumIOTyping, WhatABoxShowsIsTheNumberItReads) {
  const double kNone = NAN;
  static const std::string nines(400, '9');
  static const std::string scaled = nines + "E-300", scaledShown = scaled + "|";
  static const std::string zeros = "0." + std::string(400, '0') + "1";
  const std::vector<TTyping> rows = {
      {"400 nines pasted", itFloat, kNone, "{C-V}", "|", 0, 1, nines.c_str()},
      {"400 nines with an exponent that brings them in", itExp, kNone, "{C-V}", scaledShown.c_str(), 1e100, 0,
       scaled.c_str()},
      {"a tiny fraction pasted", itFloat, kNone, "{C-V}", "|", 0, 1, zeros.c_str()},
      {"the largest number typed", itExp, kNone, "1.7E308", "1.7E308|", 1.7e308, 0},
      {"the largest number in other digits", itExp, kNone, "17E307", "17E307|", 1.7e308, 0},
      {"beyond it by a digit", itExp, kNone, "1.70001E308", "1.70001E30|", 1.70001e30, 1},
      {"beyond it by the exponent", itExp, kNone, "2E308", "2E30|", 2e30, 1},
      {"below the smallest double", itExp, kNone, "1E-400", "1E-40|", 1e-40, 1},
      {"the smallest double", itExp, kNone, "5E-324", "5E-324|", 5e-324, 0},
      {"hexadecimal letters typed in lower case", itHex, kNone, "beef", "BEEF|", 48879, 0},
      {"hexadecimal digits pasted over everything", itHex, 0x1234, "{C-A}{C-V}", "0000BEEF|", 48879, 0, "beef"},
      {"hexadecimal digits pasted into others", itHex, 0x1234, "{End}{Left}{Left}{C-V}", "000012A|34", 0x12A34, 0,
       "a"},
      {"a prefixed hexadecimal number", itDynamic, kNone, "{C-V}", "$BEEF|", 48879, 0, "$beef"},
  };
  const double big = 1.7e308;
  CheckTyping<TNumIO>(rows, -big, big);
  CheckTyping<TNumIO2>(rows, -big, big);
  // The binary and octal patterns pasted over everything: all their digits,
  // as each box writes its value.
  for (const auto& [format, edit, field] :
       {std::tuple{itBin, "00000101", "00000000000000000000000000000101"},
        std::tuple{itOct, "00000017", "00000000017"}}) {
    TBench<TNumIO> b(format, dsDot, 0, 1000);
    TBench<TNumIO2> n(format, dsDot, 0, 1000);
    Clipboard().SetAsText(format == itBin ? "101" : "17");
    b.Type("{C-V}");
    n.Type("{C-V}");
    EXPECT_EQ(b.B->Text(), edit);
    EXPECT_EQ(n.B->Text(), field);
  }
  Clipboard().Clear();
}

// A refused key is told to the program (OnRefused), after the beep and with
// the box as it was; an accepted one is not.
TEST(NumIOTyping, RefusedKeysAreToldToTheProgram) {
  const auto check = [](auto& B, const char* Keys, int Refusals) {
    int told = 0;
    B.B->OnRefused = [&told, &B](TObject* Sender) {
      ++told;
      EXPECT_EQ(Sender, B.B);
      EXPECT_EQ(B.Beeps(), told);
    };
    B.Type(Keys);
    EXPECT_EQ(told, Refusals) << Keys;
  };
  for (const char* keys : {"12", "1x2", "1..2", "1{C-V}"}) {
    const int refusals = keys[1] == '2' ? 0 : 1;
    Clipboard().SetAsText("4\n2");
    TBench<TNumIO> b(itFloat, dsDot, 0, 100);
    check(b, keys, refusals);
    EXPECT_EQ(b.B->Text().substr(0, 1), "1");
    TBench<TNumIO2> n(itFloat, dsDot, 0, 100);
    check(n, keys, refusals);
  }
  Clipboard().Clear();
}

// A box takes exactly the texts of its format and separator, in every path:
// a text set, pasted, or checked; Value reads what the box shows.  The field
// also asks for exactly FixPointDecPlaces decimals behind the point.
TEST(NumIOTyping, BoxesTakeExactlyTheTextsOfTheirFormat) {
  struct Case {
    TInFormat Format;
    TDecPSep Sep;
    const char* Text;
    bool Edit, Field;  // taken by each
    double Value;
  };
  const Case cases[] = {
      {itExp, dsDot, "1e5", true, true, 1e5},
      {itExp, dsDot, "1e5e", false, false, 0},
      {itExp, dsDot, "1e5e-", false, false, 0},
      {itExp, dsDot, "1.5e-14e", false, false, 0},
      {itDynamic, dsDot, "2e3e", false, false, 0},
      {itExp, dsDot, "1e-", true, true, 1},
      {itExp, dsDot, "-", true, true, 0},
      {itExp, dsDot, "e5", false, false, 0},
      {itExp, dsDot, ".e5", false, false, 0},
      {itExp, dsDot, "1.e5", true, true, 1e5},
      {itExp, dsDot, " 2.5E+01", true, true, 25},
      {itExp, dsDot, "12A", false, false, 0},
      {itExp, dsComma, " 2,00000E+00", true, true, 2},
      {itExp, dsComma, " 2.,00000E+00", false, false, 0},
      {itExp, dsComma, "2.,5 0,00000E+00", false, false, 0},
      {itExp, dsBoth, "2.,5", false, false, 0},
      {itExp, dsDot, "4,293967295", false, false, 0},
      {itExp, dsComma, "4,293967295", true, true, 4.293967295},
      {itFloat, dsDot, "4,29", false, false, 0},
      {itFloat, dsComma, "-4,", true, true, -4},
      {itFloat, dsDot, "1e3", false, false, 0},
      {itFixPoint, dsDot, "3.50", true, true, 3.5},
      {itFixPoint, dsDot, "3.5", true, false, 3.5},
      {itFixPoint, dsDot, "-7", true, false, -7},
      {itFixPoint, dsComma, "-,25", true, true, -0.25},
  };
  for (const Case& c : cases) {
    const std::string where = std::string(c.Text) + " in format " + std::to_string(c.Format) + " " + ModeName(c.Sep);
    TBench<TNumIO> e(c.Format, c.Sep);
    double v = -1;
    EXPECT_EQ(e.B->ConvertNumString(c.Text, v), c.Edit) << where;
    if (c.Edit) {
      EXPECT_DOUBLE_EQ(v, c.Value) << where;
    }
    if (c.Format != itFixPoint) {
      e.B->SetText(c.Text);
      EXPECT_EQ(e.B->Text(), c.Edit ? c.Text : "") << where;
      EXPECT_DOUBLE_EQ(e.B->Value(), c.Value) << where;
    }
    TBench<TNumIO2> f(c.Format, c.Sep);
    EXPECT_EQ(f.B->CheckValidity(c.Text), c.Field) << where;
    f.B->SetText(c.Text);
    EXPECT_EQ(f.B->Text(), c.Field ? c.Text : "") << where;
    EXPECT_DOUBLE_EQ(f.B->Value(), c.Field ? c.Value : 0) << where;
    Clipboard().SetAsText(c.Text);
    f.Type("{C-V}");
    if (c.Format != itFixPoint) {
      EXPECT_EQ(f.B->Text(), c.Field ? c.Text : "") << where << " pasted";
    }
  }
  Clipboard().Clear();
}

// What the selection keys select, and that the field copies it.
TEST(NumIOTyping, FieldSelectionKeys) {
  struct Case {
    const char* Keys;
    int32_t SelBegin, SelEnd, Caret;
  };
  const Case cases[] = {
      {"{C-A}", 0, 6, 6},
      {"{End}{S-Home}", 0, 6, 0},
      {"{Home}{Right}{S-End}", 1, 6, 6},
      {"{Home}{S-Right}{S-Right}", 0, 2, 2},
      {"{Home}{S-Right}{S-Right}{S-Left}", 0, 1, 1},
      {"{End}{S-Left}{S-Left}{S-Right}{S-Right}{S-Right}", 6, 6, 6},
  };
  for (bool readOnly : {false, true}) {
    for (const Case& c : cases) {
      TBench<TNumIO2> b(itFloat, dsDot);
      b.B->SetValue(123.45);
      b.B->SetReadOnly(readOnly);
      b.Type(c.Keys);
      EXPECT_EQ(b.B->SelBegin(), c.SelBegin) << c.Keys << (readOnly ? " read-only" : "");
      EXPECT_EQ(b.B->SelEnd(), c.SelEnd) << c.Keys << (readOnly ? " read-only" : "");
      EXPECT_EQ(b.B->CaretPos(), c.Caret) << c.Keys << (readOnly ? " read-only" : "");
      EXPECT_EQ(b.Beeps(), 0) << c.Keys;
    }
  }
  // Read-only, the keys select what Ctrl+C copies.
  TBench<TNumIO2> b(itFloat, dsDot);
  b.B->SetValue(123.45);
  b.B->SetReadOnly(true);
  Clipboard().Clear();
  b.Type("{C-A}{C-C}");
  EXPECT_EQ(Clipboard().AsText(), "123.45");
  b.Type("{End}{S-Left}{S-Left}{C-C}7");
  EXPECT_EQ(Clipboard().AsText(), "45");
  EXPECT_EQ(b.B->Text(), "123.45");
  Clipboard().Clear();
}
