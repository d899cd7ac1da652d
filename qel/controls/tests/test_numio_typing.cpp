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
#include <type_traits>
#include <utility>
#include <vector>

#include "qel/controls/Qel_numio.h"
#include "qel/platform/Clipbrd.h"
#include "qel/platform/Forms.h"
#include "qel/platform/SysUtils.h"
#include "qel/platform/tests/AppGuard.h"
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
// "C-" for Ctrl: {Home} {End} {Left} {Right} {Del} {BS} {Dec} (the number
// pad's decimal key) {C-A} {C-V} {S-Home} ...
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
      else if (name == "BS") keys.push_back({VK_BACK, shift, '\b'});
      else if (name == "Dec") keys.push_back({VK_DECIMAL, shift, 0});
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

// The text with the separator c in place of every '.'.
std::string With(std::string_view Text, char C) {
  std::string s(Text);
  for (char& ch : s)
    if (ch == '.') ch = C;
  return s;
}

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
          // dsBoth keeps the text it finds
          const char sep = WrittenSep(mode == dsBoth ? from : mode);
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
        }
      }
    }
  }
}

// A key sequence from a start value (NaN: the empty text), with '.' for the
// separator in the keys, the clipboard and the text; the text, value and
// refusals (beeps) it leaves.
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

// Each sequence with the point, the comma, and the comma of the system.
template <class Box>
void CheckTyping(const std::vector<TTyping>& Rows, double Low, double High) {
  for (const auto& [mode, system] : {std::pair{dsDot, '.'}, std::pair{dsComma, '.'}, std::pair{dsSystem, ','}}) {
    TRestore keep(FormatSettings.DecimalSeparator, system);
    const char sep = WrittenSep(mode);
    for (const TTyping& r : Rows) {
      TBench<Box> b(r.Format, mode, Low, High);
      if (!std::isnan(r.Start)) b.B->SetValue(r.Start);
      Clipboard().SetAsText(With(r.Clip, sep));
      b.Type(With(r.Keys, sep));
      const std::string where = std::string(r.Name) + " (" + ModeName(mode) + ")";
      EXPECT_EQ(b.B->Text(), With(r.Text, sep)) << where;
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
          {"a sign over everything", itFixPoint, 1.5, "{Home}{S-End}-2{Right}25", "-2.25", -2.25, 0},
          {"everything typed over", itFixPoint, 1.5, "{C-A}3.14", "3.14", 3.14, 0},
          {"into the empty box", itFixPoint, kNone, "3.14", "3.14", 3.14, 0},
          {"the point over a whole part selected", itFixPoint, 1.5, "{Home}{S-Right}.7", "0.70", 0.7, 0},
          {"the only whole digit deleted", itFixPoint, 1.5, "{Home}{Right}{BS}", ".50", 0.5, 0},
          {"... and a new one typed", itFixPoint, 1.5, "{Home}{Right}{BS}7", "7.50", 7.5, 0},
          {"... and a sign typed", itFixPoint, 1.5, "{Home}{Del}-", "-.50", -0.5, 0},
          {"a sign and the point", itFixPoint, 1.5, "{C-A}-.5", "-0.50", -0.5, 0},
          {"the point alone", itFixPoint, 1.5, "{C-A}.25", "0.25", 0.25, 0},
          {"a decimal inserted, rounded", itFixPoint, 1.5, "{End}{Left}7", "1.57", 1.57, 0},
          {"a point behind the point", itFixPoint, 1.5, "{End}.", "1.50", 1.5, 1},
          {"a point over the point", itFixPoint, 1.5, "{Home}{Right}{S-Right}.5", "1.55", 1.55, 0},
          {"outside the range", itFixPoint, 1.5, "{C-A}12", "1.00", 1, 1},
          {"pasted over everything", itFixPoint, 1.5, "{C-A}{C-V}", "-7.13", -7.13, 0, "-7.125"},
          {"a float typed over", itFloat, 1.5, "{C-A}-2.5e", "-2.5", -2.5, 1},
          {"an exponent", itExp, kNone, "-2.5e-1", "-2.5e-1", -0.25, 0},
      },
      -10, 10);
}

// The field checks every key: where its rules take the text, the keys give
// the number they spell; a refused key leaves everything as it was.
TEST(NumIOTyping, FieldSequences) {
  const double kNone = NAN;
  CheckTyping<TNumIO2>(
      {
          {"the whole part deleted, then 7.25", itFixPoint, 0, "{Home}{Del}7.25", "7.25", 7.25, 0},
          {"the point where it stands", itFixPoint, 0, "{Home}{Del}12.5", "12.50", 12.5, 0},
          {"the point before any digit", itFixPoint, 0, "{Home}{Del}.5", ".50", 0.5, 0},
          {"a sign, then the number", itFixPoint, 0, "{Home}{Del}-3.5", "-3.50", -3.5, 0},
          {"a point in the decimals", itFixPoint, 0, "{Home}{Del}7.2.5", "7.25", 7.25, 1},
          {"the whole part selected, the point", itFixPoint, 11.5, "{Home}{S-End}{S-Left}{S-Left}{S-Left}.7", ".70", 0.7,
           0},
          {"digits over everything", itFixPoint, 11.5, "{C-A}7", "11.50", 11.5, 1},
          {"paste over the whole part", itFixPoint, 11.5, "{Home}{S-Right}{S-Right}{C-V}", "5.50", 5.5, 0, "5"},
          {"paste over everything", itFloat, 11.5, "{C-A}{C-V}", "2.5", 2.5, 0, "2.5"},
          {"paste refused", itFloat, 11.5, "{C-A}{C-V}", "11.50", 11.5, 1, "x"},
          {"Shift+Home", itFloat, 123.45, "{End}{S-Home}7", "7", 7, 0},
          {"Shift+End", itFloat, 123.45, "{Home}{Right}{S-End}9", "19", 19, 0},
          {"Shift+Left, Shift+Right", itFloat, 123.45, "{End}{S-Left}{S-Left}{S-Left}{S-Right}9", "123.9", 123.9, 0},
          {"Ctrl+A, a sign", itFloat, 11.5, "{C-A}-2.25", "-2.25", -2.25, 0},
          {"the pad's decimal key", itFloat, kNone, "1{Dec}5", "1.5", 1.5, 0},
          {"a second point", itFloat, kNone, "1.5.", "1.5", 1.5, 1},
      },
      -1e300, 1e300);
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
