// The numeric input control: keys and their validation, the clipboard, spin
// buttons with and without pivots, the gauge, Value and IntegerValue, the
// setters' rules, the caret timer on the virtual clock, caret pixels and bad
// input.
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <iterator>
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

// A shift state travels with each posted key, so a test types "$" as '4' with kShift and copies
// with 'C' and kCtrl, without pressing VK_SHIFT or VK_CONTROL first.
const TShiftState kShift{ssShift}, kCtrl{ssCtrl};

// One application, one shown form and one focused control, built anew for each case so that text,
// caret, beeps and changes start from a known state. Input goes through the application's queue:
// the helpers post messages to the control and then run ProcessMessages, so results can be read as
// soon as a helper returns. Tests that need several messages in one run post them themselves.
struct Fixture {
  // Declared first and therefore destroyed last: the form and its controls still have their
  // application while they go.
  TAppGuard App;
  std::unique_ptr<TForm> Form;
  // The form owns the control, so the fixture doesn't delete it. A handler that deletes the
  // control itself has to clear this pointer.
  TNumIO2* Num = nullptr;
  // Counts OnChange calls. Writes by the program, such as SetText or SetValue, are expected to
  // leave it alone; edits by key, spin button or gauge raise it.
  int Changes = 0;

  explicit Fixture(TInFormat Format = itFloat) {
    Form = std::make_unique<TForm>(nullptr);
    Form->SetBounds(0, 0, 300, 200);
    Num = New(10);
    Num->SetName("Num");
    Num->SetInputFormat(Format);
    Num->SetText("");  // the format wrote the value 0
    Num->OnChange = [this](TObject*) { ++Changes; };
    Form->Show();
    // The focus comes last, once the form is shown; it is what starts the blinking caret that some
    // tests look at.
    Num->SetFocus();
  }
  // Adds a control of 160 by 28 pixels at column 10. The form is both its owner and its parent.
  // The limits in the setter tests and the mouse coordinates elsewhere follow from this size.
  TNumIO2* New(int32_t Top) {
    auto* n = new TNumIO2(Form.get());
    n->SetParent(Form.get());
    n->SetBounds(10, Top, 160, 28);
    return n;
  }
  // Posts all the codes with the same shift state and runs the queue once, so a caller sees only
  // the state after the last key. The keys go to Num even when another control has the focus.
  void Keys(const std::vector<uint16_t>& Codes, TShiftState Shift = {}) {
    for (uint16_t k : Codes) Application().PostKey(Num, k, Shift);
    Application().ProcessMessages();
  }
  // The coordinates are relative to the control, not to the form.
  void Click(int32_t X, int32_t Y) {
    Application().PostClick(Num, X, Y);
    Application().ProcessMessages();
  }
};

// One key with its shift state.
struct K {
  uint16_t Code;
  TShiftState Shift{};
};

}  // namespace

// Each case starts with a new control, puts the caret at the end of the start text and posts its
// keys in one batch. For "0.00", Home and two Rights put the caret at 2, where '5' replaces the
// first decimal and '7' the second, giving "0.57" with the caret at 4.
TEST(NumIO2, KeysTypeMoveAndValidate) {
  struct Case {
    const char* Name;
    TInFormat Format;
    std::string Start;  // the text, with the caret at its end
    std::vector<K> Keys;
    std::string Text;
    int32_t Caret;
  };
  // The limit on integers is one of value, not of length. "-214748364" takes an 8, giving the
  // lowest 32-bit integer, but not a 9. "FFFFFFFF" refuses a 1 at its end, which would need more
  // than 32 bits, yet takes a 0 in front. "37777777777" already has all 32 bits set, so no further
  // octal digit fits.
  const Case cases[] = {
      {"a first fixed-point digit takes the decimals", itFixPoint, "", {{'1'}}, "1.00", 1},
      {"decimal at the caret is overwritten", itFixPoint, "0.00",
       {{VK_HOME}, {VK_RIGHT}, {VK_RIGHT}, {'5'}, {'7'}}, "0.57", 4},
      {"a digit over a lone whole 0", itFixPoint, "0.00", {{VK_HOME}, {'1'}}, "1.00", 1},
      {"a digit before another whole digit", itFixPoint, "1.00", {{VK_HOME}, {'2'}}, "21.00", 1},
      {"dynamic takes a lone $ on the way to a number", itDynamic, "", {{'4', kShift}, {'F'}, {'F'}}, "$FF", 3},
      {"... but not a letter without it", itDynamic, "", {{'F'}}, "", 0},
      {"dynamic prefix before digits", itDynamic, "", {{'1'}, {VK_HOME}, {'4', kShift}}, "$1", 1},
      {"an exponent typed, no other letter", itExp, "", {{'1'}, {'2'}, {'E'}, {'A'}, {'5'}}, "12E5", 4},
      {"pad digits and decimal key", itFloat, "", {{VK_NUMPAD1}, {VK_DECIMAL}, {VK_NUMPAD5}}, "1.5", 3},
      {"OEM minus, comma, period", itFloat, "", {{VK_OEM_MINUS}, {'1'}, {VK_OEM_PERIOD}, {'5'}}, "-1.5", 4},
      {"second point refused", itFloat, "1.5", {{VK_OEM_PERIOD}}, "1.5", 3},
      {"letters refused in itFloat", itFloat, "1", {{'B'}, {'4', kShift}}, "1", 1},
      {"backspace and delete", itFloat, "123", {{VK_LEFT}, {VK_LEFT}, {VK_BACK}, {VK_DELETE}, {VK_END}}, "3", 1},
      {"arrows stop at the ends", itFloat, "12", {{VK_RIGHT}, {VK_DOWN}, {VK_UP}, {VK_UP}, {VK_LEFT}}, "12", 0},
      {"signs in an integer", itInt, "", {{VK_SUBTRACT}, {'4'}, {'2'}, {VK_ADD}}, "-42", 3},
      {"a lone plus passes", itInt, "", {{VK_OEM_PLUS}}, "+", 1},
      {"hexadecimal digits", itHex, "", {{'A'}, {'0'}, {'F'}, {'G'}, {VK_OEM_PERIOD}}, "A0F", 3},
      {"octal refuses 8", itOct, "", {{'7'}, {'8'}}, "7", 1},
      {"binary refuses 2", itBin, "", {{'1'}, {'2'}, {VK_NUMPAD0}}, "10", 2},
      {"a ninth hexadecimal digit", itHex, "FFFFFFFF", {{'1'}, {VK_HOME}, {'0'}}, "0FFFFFFFF", 1},
      {"a twelfth octal digit", itOct, "37777777777", {{'7'}}, "37777777777", 11},
      {"an integer beyond 32 bits", itInt, "-214748364", {{'9'}}, "-214748364", 10},
      {"... and the last one within", itInt, "-214748364", {{'8'}}, "-2147483648", 11},
      {"a 33rd bit", itDynamic, "%" + std::string(32, '1'), {{'1'}}, "%" + std::string(32, '1'), 33},
      {"unknown keys change nothing", itFloat, "7", {{VK_F5}, {'Z'}, {VK_RETURN}}, "7", 1},
      {"alt keys type nothing", itFloat, "7", {{'1', TShiftState{ssAlt}}}, "7", 1},
  };
  for (const Case& c : cases) {
    Fixture f(c.Format);
    f.Num->SetText(c.Start);
    // The caret goes to the end before any key is posted; keys such as the ninth hexadecimal digit
    // depend on where they are typed.
    f.Num->SetSelBegin(static_cast<int32_t>(c.Start.size()));
    for (const K& k : c.Keys) Application().PostKey(f.Num, k.Code, k.Shift);
    Application().ProcessMessages();
    EXPECT_EQ(f.Num->Text(), c.Text) << c.Name;
    EXPECT_EQ(f.Num->CaretPos(), c.Caret) << c.Name;
  }
}

// In "0.00" position 1 is the point, so nothing is selected there. Position 2 is a decimal, and
// the caret's arrival selects 2..3, so that the next digit overwrites it and the number of
// decimals stays at two.
TEST(NumIO2, FixedPointSelectsTheDigitAtTheCaret) {
  Fixture f(itFixPoint);
  f.Num->SetValue(0);
  EXPECT_EQ(f.Num->Text(), "0.00");
  f.Keys({VK_HOME, VK_RIGHT});
  EXPECT_EQ(f.Num->SelBegin(), f.Num->SelEnd());
  f.Keys({VK_RIGHT});
  EXPECT_EQ(f.Num->SelBegin(), 2);
  EXPECT_EQ(f.Num->SelEnd(), 3);
  f.Keys({VK_END});  // at the end there is no digit to take
  EXPECT_EQ(f.Num->SelBegin(), 4);
  EXPECT_EQ(f.Num->SelEnd(), 4);
}

// A fixed-point text written by the program, edited as a user does: the
// point stays where it is, so a key that would leave the text without it,
// or with it elsewhere, is refused and leaves text, caret and selection as
// they were.  Typed over everything, the keys give a new number whichever
// way the mouse dragged.
TEST(NumIO2, FixedPointTypedOverAWrittenValue) {
  struct Case {
    const char* Name;
    int32_t DragFrom, DragTo;  // character positions of a mouse drag (-1: none)
    std::vector<K> Keys;
    std::string Text;
    int32_t Caret, SelBegin, SelEnd;
    int Beeps;
  };
  const K kPoint{VK_OEM_PERIOD};
  // In the first case the whole 0 is deleted, '7' takes its place before the point, Right steps
  // over the point to position 2, and '2' and '5' overwrite the decimals: "7.25", caret 4, no
  // beep. In the letter case the refused 'X' beeps once and leaves the selection 1..3 and the
  // caret at 1.
  const Case cases[] = {
      {"the whole part deleted, typed, then the decimals", -1, -1,
       {{VK_HOME}, {VK_DELETE}, {'7'}, {VK_RIGHT}, {'2'}, {'5'}}, "7.25", 4, 4, 4, 0},
      {"the whole part selected, typed, then the decimals", 0, 1, {{'7'}, {VK_RIGHT}, {'2'}, {'5'}}, "7.25", 4, 4, 4,
       0},
      {"everything selected left to right", 0, 4, {{'7'}, kPoint, {'2'}, {'5'}}, "7.25", 4, 4, 4, 0},
      {"everything selected right to left", 4, 0, {{'7'}, kPoint, {'2'}, {'5'}}, "7.25", 4, 4, 4, 0},
      {"a letter over a selection", 1, 3, {{'X'}}, "0.00", 1, 1, 3, 1},
      {"home and four deletes", -1, -1,
       {{VK_HOME}, {VK_DELETE}, {VK_DELETE}, {VK_DELETE}, {VK_DELETE}, {VK_HOME}, {'7'}, kPoint, {'2'}, {'5'}}, "7.25",
       4, 4, 4, 0},
  };
  for (const Case& c : cases) {
    Fixture f(itFixPoint);
    f.Num->SetAlignment(taLeftJustify);
    f.Num->SetBeep(true);
    f.Num->SetValue(0);
    // Taken after the setup, so that the difference at the end counts just the beeps caused by the
    // mouse and the keys.
    const int32_t beeps = Application().MessageBeepCount();
    if (c.DragFrom >= 0) {
      TApplication& app = Application();
      // Both positions are turned into columns before anything is posted, while the text is still
      // "0.00". A drag from 4 to 0 gives the same selection as one from 0 to 4, only with the
      // press at the other end.
      const int32_t from = f.Num->CharPosToXCoords(c.DragFrom), to = f.Num->CharPosToXCoords(c.DragTo);
      app.Post(TMessage::MouseDown(f.Num, mbLeft, {}, from, 10));
      app.Post(TMessage::MouseMove(f.Num, {ssLeft}, to, 10));
      app.Post(TMessage::MouseUp(f.Num, mbLeft, {}, to, 10));
      app.ProcessMessages();
    }
    for (const K& k : c.Keys) Application().PostKey(f.Num, k.Code, k.Shift);
    Application().ProcessMessages();
    EXPECT_EQ(f.Num->Text(), c.Text) << c.Name;
    EXPECT_EQ(f.Num->CaretPos(), c.Caret) << c.Name;
    EXPECT_EQ(f.Num->SelBegin(), c.SelBegin) << c.Name;
    EXPECT_EQ(f.Num->SelEnd(), c.SelEnd) << c.Name;
    EXPECT_EQ(Application().MessageBeepCount() - beeps, c.Beeps) << c.Name;
  }
}

// A refused key beeps only when SetBeep is on, and it never counts as a change. The first 'X' is
// therefore silent, and '1' is the single change so far.
TEST(NumIO2, BeepsAndChangesFollowTheText) {
  Fixture f(itFloat);
  f.Keys({'1', 'X'});
  EXPECT_EQ(Application().MessageBeepCount(), 0);
  EXPECT_EQ(f.Changes, 1);
  f.Num->SetBeep(true);
  // Five keys, three beeps: 'X' and the second point are refused and F1 is unknown, while the
  // first point is accepted and VK_LEFT only moves the caret. The accepted point is the second
  // change.
  f.Keys({'X', VK_OEM_PERIOD, VK_OEM_PERIOD, VK_LEFT, VK_F1});
  EXPECT_EQ(Application().MessageBeepCount(), 3);  // X, the second point, F1
  EXPECT_EQ(Application().LastMessageBeep(), 0xFFFFu);
  EXPECT_EQ(f.Changes, 2);
  EXPECT_EQ(f.Num->Text(), "1.");
  // Shift and Ctrl alone do nothing.
  f.Keys({VK_SHIFT, VK_CONTROL});
  EXPECT_EQ(Application().MessageBeepCount(), 3);
}

// The steps build on each other, so their order matters: the "23" copied first is cut again,
// pasted back in its old place and then pasted over other characters. Beep is on throughout, and
// the count of 1 after the refused "x" also shows that the copy, the cut and the good pastes were
// silent.
TEST(NumIO2, ClipboardKeys) {
  Fixture f(itFloat);
  f.Num->SetBeep(true);
  f.Num->SetText("123.45");
  f.Num->SetSelBegin(1);
  f.Num->SetSelEnd(3);
  Clipboard().Clear();
  f.Keys({'C'}, kCtrl);
  EXPECT_EQ(Clipboard().AsText(), "23");
  EXPECT_EQ(f.Changes, 0);
  // The selection is set again so that the cut doesn't depend on what the copy left selected.
  f.Num->SetSelBegin(1);
  f.Num->SetSelEnd(3);
  f.Keys({'X'}, kCtrl);
  EXPECT_EQ(f.Num->Text(), "1.45");
  EXPECT_EQ(f.Num->CaretPos(), 1);
  EXPECT_EQ(f.Changes, 1);
  // Pasting inserts at the caret, in place of the selection.
  f.Keys({'V'}, kCtrl);
  EXPECT_EQ(f.Num->Text(), "123.45");
  EXPECT_EQ(f.Num->CaretPos(), 3);
  // Selects ".4" in "123.45". The pasted "23" takes its place between "123" and "5", which gives
  // "123235" and puts the caret behind the pasted text, at 3 + 2 = 5.
  f.Num->SetSelBegin(3);
  f.Num->SetSelEnd(5);
  f.Keys({'V'}, kCtrl);
  EXPECT_EQ(f.Num->Text(), "123235");
  EXPECT_EQ(f.Num->CaretPos(), 5);
  f.Num->SetText("123.45");
  Clipboard().SetAsText("x");
  f.Keys({'V'}, kCtrl);
  EXPECT_EQ(f.Num->Text(), "123.45");
  EXPECT_EQ(Application().MessageBeepCount(), 1);
  // Ctrl with a key that has no command is refused like a bad character, with a beep.
  f.Keys({'Z'}, kCtrl);
  EXPECT_EQ(Application().MessageBeepCount(), 2);
  // Cutting everything writes the value 0.
  f.Num->SetSelBegin(0);
  f.Num->SetSelEnd(6);
  f.Keys({'X'}, kCtrl);
  EXPECT_EQ(Clipboard().AsText(), "123.45");
  EXPECT_EQ(f.Num->Text(), "0.00");
  // Backspace on a selection: the same without the clipboard.
  f.Num->SetSelBegin(0);
  f.Num->SetSelEnd(4);
  f.Keys({VK_BACK});
  EXPECT_EQ(f.Num->Text(), "0.00");
  EXPECT_EQ(Clipboard().AsText(), "123.45");
  // itDynamic: a pasted hexadecimal text.
  Fixture g(itDynamic);
  // Pasting turns the digits into capitals, as typing them does. SetText, by contrast, leaves
  // "$ff" as it was given.
  Clipboard().SetAsText("$ff");
  g.Keys({'V'}, kCtrl);
  EXPECT_EQ(g.Num->Text(), "$FF");
  EXPECT_EQ(g.Num->Value(), 255);
}

// Whatever a key removes or inserts, the selection and the caret stay within
// the text, at once and not only after the next key.
TEST(NumIO2, EditingKeepsTheSelectionWithinTheText) {
  struct Case {
    const char* Name;
    std::string Start;
    int32_t SelBegin, SelEnd;  // set in this order
    std::string Clip;
    std::vector<K> Keys;
    std::string Text;  // at the end
  };
  // Removing everything at once and removing it bit by bit end differently: cutting all of "123.5"
  // writes "0.00", while single deletes, or a cut down to "1" followed by Backspace, leave the
  // empty text. In the paste case Home drops the caret to 0, "45" goes in front to give "45123",
  // and Delete at position 2 takes the 1: "4523".
  const Case cases[] = {
      {"delete the last characters", "12", 2, 2, "", {{VK_HOME}, {VK_DELETE}, {VK_DELETE}}, ""},
      {"backspace from the end", "123", 3, 3, "", {{VK_BACK}, {VK_BACK}}, "1"},
      {"backspace after the caret moved", "123", 3, 3, "", {{VK_LEFT}, {VK_BACK}, {VK_BACK}}, "3"},
      {"cut a selection", "123.5", 1, 5, "", {{'X', kCtrl}, {VK_BACK}}, ""},
      {"cut everything", "123.5", 0, 5, "", {{'X', kCtrl}}, "0.00"},
      {"type over a selection", "123.5", 2, 5, "", {{'9'}, {VK_DELETE}}, "129"},
      {"paste before a selection", "123", 3, 3, "45", {{VK_HOME}, {'V', kCtrl}, {VK_DELETE}}, "4523"},
      {"a refused paste", "12", 2, 2, "x", {{VK_HOME}, {'V', kCtrl}, {VK_DELETE}}, "2"},
  };
  for (const Case& c : cases) {
    Fixture f(itFloat);
    f.Num->SetText(c.Start);
    f.Num->SetSelBegin(c.SelBegin);
    f.Num->SetSelEnd(c.SelEnd);
    Clipboard().SetAsText(c.Clip);
    // The keys run one at a time here, not in a batch, because the limits must hold after each of
    // them. A selection left beyond a shortened text would otherwise be hidden by the next key's
    // correction.
    for (const K& k : c.Keys) {
      f.Keys({k.Code}, k.Shift);
      const int32_t n = static_cast<int32_t>(f.Num->Text().size());
      EXPECT_LE(0, f.Num->SelBegin()) << c.Name;
      EXPECT_LE(f.Num->SelBegin(), f.Num->SelEnd()) << c.Name;
      EXPECT_LE(f.Num->SelEnd(), n) << c.Name << " after key " << k.Code;
      EXPECT_LE(f.Num->CaretPos(), n) << c.Name;
    }
    EXPECT_EQ(f.Num->Text(), c.Text) << c.Name;
  }
  // The reported case: text "", selection 0..0.
  Fixture f(itFloat);
  f.Num->SetText("12");
  // With the selection's end at 2, the two deletes shorten the text below that position; the end
  // has to come down with the text.
  f.Num->SetSelEnd(2);
  f.Keys({VK_HOME, VK_DELETE, VK_DELETE});
  EXPECT_EQ(f.Num->Text(), "");
  EXPECT_EQ(f.Num->SelBegin(), 0);
  EXPECT_EQ(f.Num->SelEnd(), 0);
}

// Read-only stops typing, deleting and cutting but leaves the selection and Ctrl+C working. The
// caret is hidden even though the control has the focus.
TEST(NumIO2, ReadOnlyOnlyCopies) {
  Fixture f(itFloat);
  f.Num->SetText("42");
  f.Num->SetReadOnly(true);
  EXPECT_FALSE(f.Num->CaretVisible());
  f.Num->SetSelBegin(0);
  f.Num->SetSelEnd(2);
  f.Keys({'1', VK_BACK, VK_DELETE});
  f.Keys({'X'}, kCtrl);
  EXPECT_EQ(f.Num->Text(), "42");
  f.Num->SetSelEnd(2);
  f.Keys({'C'}, kCtrl);
  EXPECT_EQ(Clipboard().AsText(), "42");
  EXPECT_EQ(f.Changes, 0);
}

TEST(NumIO2, TabMovesTheFocusOn) {
  Fixture f;
  // Placed below the first control on the same form, so that Tab has somewhere to go and Shift+Tab
  // a way back.
  TNumIO2* second = f.New(50);
  f.Keys({VK_TAB});
  EXPECT_TRUE(second->Focused());
  // Read-only, Tab still leaves (the form moves the focus, backwards with Shift).
  second->SetReadOnly(true);
  // Posted directly because Keys sends to Num, and here the key must reach the second control.
  Application().PostKey(second, VK_TAB, kShift);
  Application().ProcessMessages();
  EXPECT_TRUE(f.Num->Focused());
  second->SetReadOnly(false);
  second->SetFocus();
  // With key preview the form sees the key first; OnKeyDown of the control
  // comes after the key took effect.
  std::string seen;
  f.Form->SetKeyPreview(true);
  // Both handlers note the text at the moment they run. The form's sees it still empty and the
  // control's finds the '5' already in it, so the string shows both the order of the calls and
  // where the edit falls between them.
  f.Form->OnKeyDown = [&](TObject*, uint16_t&, TShiftState) { seen += "form[" + second->Text() + "] "; };
  second->OnKeyDown = [&](TObject*, uint16_t&, TShiftState) { seen += "control[" + second->Text() + "]"; };
  Application().PostKey(second, '5');
  Application().ProcessMessages();
  EXPECT_EQ(seen, "form[] control[5]");
}

// With pivots a click goes to the next pivot in its direction and stays put at the last one: 14
// goes up to 20 or down to 10, and 20 up stays 20. Without pivots the step is 1 and stops at the
// range, so 999.5 goes up to 1000 and 0.5 down to 0.
TEST(NumIO2, SpinButtonsStepAndSnapToPivots) {
  struct Case {
    std::vector<double> Pivots;
    double Start;
    bool Up;
    double Want;
  };
  // 10.001 is written with two decimals as 10.00 and so sits on the pivot 10: down leads to 0 and
  // up to 20. In contrast 9.98 is still below it and goes up to 10. Pivots that are NaN are passed
  // over, so from 3 the only place to go is 7.
  const Case cases[] = {
      {{0, 10, 20}, 14, true, 20},    {{0, 10, 20}, 14, false, 10},   {{0, 10, 20}, 10.001, false, 0},
      {{0, 10, 20}, 10.001, true, 20}, {{0, 10, 20}, 20, true, 20},    {{0, 10, 20}, 0, false, 0},
      {{0, 10, 20}, 5, true, 10},      {{0, 10, 20}, 5, false, 0},     {{0, 10, 20}, 9.98, true, 10},   {{}, 999.5, true, 1000},        {{}, 0.5, false, 0},
      {{}, 12, true, 13},              {{NAN, 7, NAN}, 3, true, 7},
  };
  for (const Case& c : cases) {
    Fixture f(itFixPoint);
    f.Num->SetButVisible(true);
    f.Num->ButtonPivots = c.Pivots;
    f.Num->SetValue(c.Start);
    // the buttons: x 119..135 right of the box (35 + 80 + 3), up in the upper half
    f.Click(127, c.Up ? 5 : 20);
    EXPECT_DOUBLE_EQ(f.Num->Value(), c.Want) << c.Start << (c.Up ? " up" : " down");
    // One change for each click, even when the value was already at the last pivot and stays
    // there.
    EXPECT_EQ(f.Changes, 1);
  }
  // Read-only blocks the keys, not the buttons.
  Fixture f(itFloat);
  f.Num->SetButVisible(true);
  f.Num->SetReadOnly(true);
  // The text is still empty and reads as 0, so one step up gives 1.
  f.Click(127, 5);
  EXPECT_EQ(f.Num->Value(), 1);
}

// The column decides the value: it is the share of the 82 steps between columns 35 and 117,
// applied to the range, here 0 to 1000. Column 76 is 41 steps in, so it gives 500.
TEST(NumIO2, GaugeClicksAndDrags) {
  Fixture f(itFloat);
  f.Num->SetHeight(40);
  f.Num->SetGaugeVisible(true);  // band: rows 28..39, columns 35..117
  double gaugeValue = -1;
  f.Num->OnGaugeChange = [&](TObject*, TShiftState, double v) { gaugeValue = v; };
  f.Click(35, 32);
  EXPECT_EQ(f.Num->Value(), 0);  // the left edge: RangeLow
  EXPECT_EQ(f.Changes, 1);
  f.Click(35 + 41, 32);
  EXPECT_EQ(f.Num->Value(), 500);
  f.Click(34, 32);  // beside the bar
  EXPECT_EQ(f.Num->Value(), 500);
  // With pivots the bar snaps as well. Column 76 stands for 500, which is 200 away from 300 and
  // 500 away from 1000, so the click ends on 300.
  f.Num->ButtonPivots = {0, 300, 1000};
  f.Click(35 + 41, 32);
  EXPECT_EQ(f.Num->Value(), 300);
  f.Num->ButtonPivots.clear();
  // A drag reports every step and changes once, at the release.
  TApplication& app = Application();
  const int before = f.Changes;
  app.Post(TMessage::MouseDown(f.Num, mbLeft, {}, 40, 32));
  // One column beyond the end of the bar. A drag that has begun on the bar may leave it, and the
  // value then stays at the end of the range, 1000.
  app.Post(TMessage::MouseMove(f.Num, {ssLeft}, 117 + 1, 32));
  app.ProcessMessages();
  EXPECT_EQ(gaugeValue, 1000);
  // OnGaugeChange has already reported the new value, but OnChange waits for the release.
  EXPECT_EQ(f.Changes, before);
  app.Post(TMessage::MouseUp(f.Num, mbLeft, {}, 117, 32));
  app.ProcessMessages();
  EXPECT_EQ(f.Changes, before + 1);
  EXPECT_EQ(f.Num->Value(), 1000);
  // Between the ends, the number reported is the one the field shows.
  app.Post(TMessage::MouseDown(f.Num, mbLeft, {}, 40, 32));
  // 37 / 82 of 1000 is 451.2195 and a bit more. The field shows 451.22, and the handler must
  // report this rounded number and not the unrounded one.
  app.Post(TMessage::MouseMove(f.Num, {ssLeft}, 72, 32));
  app.ProcessMessages();
  EXPECT_EQ(gaugeValue, f.Num->Value());
  EXPECT_EQ(f.Num->Text(), "451.22");  // (72 - 35) / 82 of 1000, two decimals
  app.Post(TMessage::MouseUp(f.Num, mbLeft, {}, 72, 32));
  app.ProcessMessages();
  // The widest range: the ends exactly, no overflow.
  f.Num->SetRangeLow(-1.7e308);
  // The distance between these two ends is 3.4e308, more than a double can hold. Computed as high
  // minus low it would be infinite and spoil the value at the left edge.
  f.Num->SetRangeHigh(1.7e308);
  f.Click(35, 32);
  EXPECT_EQ(f.Num->Value(), -1.7e308);
}

// The caret stays where the button went down, at 1, while the selection grows to 1..4 with the
// mouse.
TEST(NumIO2, MouseSelectsText) {
  Fixture f(itFloat);
  f.Num->SetAlignment(taLeftJustify);
  f.Num->SetText("12345");
  TApplication& app = Application();
  app.Post(TMessage::MouseDown(f.Num, mbLeft, {}, f.Num->CharPosToXCoords(1), 10));
  app.Post(TMessage::MouseMove(f.Num, {ssLeft}, f.Num->CharPosToXCoords(4), 10));
  app.Post(TMessage::MouseUp(f.Num, mbLeft, {}, f.Num->CharPosToXCoords(4), 10));
  app.ProcessMessages();
  EXPECT_EQ(f.Num->CaretPos(), 1);
  EXPECT_EQ(f.Num->SelBegin(), 1);
  EXPECT_EQ(f.Num->SelEnd(), 4);
  // A move without a button only updates MouseAreaCode. The selection 1..4 survives both moves,
  // which the '9' typed afterwards shows by replacing "234".
  app.Post(TMessage::MouseMove(f.Num, {}, 150, 10));
  app.ProcessMessages();
  EXPECT_EQ(f.Num->MouseAreaCode(), 2);
  app.Post(TMessage::MouseMove(f.Num, {}, 50, 10));
  app.ProcessMessages();
  EXPECT_EQ(f.Num->MouseAreaCode(), 1);
  // Typing replaces the selection.
  f.Keys({'9'});
  EXPECT_EQ(f.Num->Text(), "195");
}

namespace {

// Runs one table of clicks and drags for the given separator. All cases share one control, so each
// begins by writing its own value and pressing the mouse anew. After the mouse is checked, one key
// shows what the selection means for editing.
void FixedPointClicksAndDrags(TDecPSep Sep) {
  Fixture f(itFixPoint);
  f.Num->SetDecPlaceSep(Sep);
  f.Num->SetAlignment(taLeftJustify);
  TApplication& app = Application();
  // Presses at From, moves through each position in Path and releases where the last move ended; x
  // carries that column along. An empty Path is a plain click. Mouse messages don't alter the
  // text, so all columns can be worked out before the queue runs.
  const auto mouse = [&](int32_t From, const std::vector<int32_t>& Path) {
    int32_t x = f.Num->CharPosToXCoords(From);
    app.Post(TMessage::MouseDown(f.Num, mbLeft, {}, x, 10));
    for (int32_t p : Path) app.Post(TMessage::MouseMove(f.Num, {ssLeft}, x = f.Num->CharPosToXCoords(p), 10));
    app.Post(TMessage::MouseUp(f.Num, mbLeft, {}, x, 10));
    app.ProcessMessages();
  };
  struct Case {
    const char* Name;
    double Start;
    int32_t From;
    std::vector<int32_t> Path;
    int32_t Caret, SelBegin, SelEnd;
    uint16_t Key;
    const char* Text;
  };
  // Delete keeps the point and the number of decimals: decimals in the selection become 0 and
  // whole digits vanish. In 17.25 the drag from 4 to 1 selects "7.2", and Delete leaves "1.05". A
  // drag that returns to its press counts as a click, so the decimal at 2 is selected again. At
  // the end of the text there is no decimal to overwrite, and '9' is refused.
  const Case cases[] = {
      {"a click on the first decimal", 7.25, 2, {}, 2, 2, 3, '5', "7.55"},
      {"a click on the last decimal", 7.25, 3, {}, 3, 3, 4, '9', "7.29"},
      {"a click at the end", 7.25, 4, {}, 4, 4, 4, '9', "7.25"},
      {"a click on a whole digit", 7.25, 0, {}, 0, 0, 0, '1', "17.25"},
      {"a click on a lone whole 0", 0.25, 0, {}, 0, 0, 1, '3', "3.25"},
      {"a drag to the right", 7.25, 1, {4}, 1, 1, 4, VK_DELETE, "7.00"},
      {"a drag to the left", 17.25, 4, {1}, 4, 1, 4, VK_DELETE, "1.05"},
      {"a drag there and back", 17.25, 1, {5, 0}, 1, 0, 1, VK_DELETE, "7.25"},
      {"a drag back to the press", 7.25, 2, {4, 2}, 2, 2, 3, '5', "7.55"},
  };
  for (const Case& c : cases) {
    const std::string where = std::string(c.Name) + (Sep == dsComma ? " (comma)" : "");
    f.Num->SetValue(c.Start);
    mouse(c.From, c.Path);
    EXPECT_EQ(f.Num->CaretPos(), c.Caret) << where;
    EXPECT_EQ(f.Num->SelBegin(), c.SelBegin) << where;
    EXPECT_EQ(f.Num->SelEnd(), c.SelEnd) << where;
    f.Keys({c.Key});
    std::string want = c.Text;
    // The table is written with points; with dsComma the field shows a comma in the same place.
    if (Sep == dsComma) std::replace(want.begin(), want.end(), '.', ',');
    EXPECT_EQ(f.Num->Text(), want) << where;
  }
}

}  // namespace

// A click in a fixed-point text leaves the caret as a key would: on a
// decimal, or on a lone whole 0, that digit is selected and the next one
// typed replaces it.  A drag selects what lies between the press and the
// mouse, whichever way it went.  With the point and with the comma.
TEST(NumIO2, FixedPointClicksAndDrags) {
  for (TDecPSep sep : {dsDot, dsComma}) {
    FixedPointClicksAndDrags(sep);
  }
}

// Hexadecimal, octal and binary texts are read as 32-bit patterns in two's complement, so
// "FFFFFFFF" is -1. An exponent that has been begun but has no digits yet counts as absent: "12E"
// reads as 12.
TEST(NumIO2, ReadsEveryFormat) {
  struct Case {
    TInFormat Format;
    const char* Text;
    double Value;
    const char* Shown = nullptr;  // nullptr: as set
  };
  const Case cases[] = {
      {itFloat, "2.50", 2.5},           {itExp, "12E", 12},               {itExp, "-1.5e3", -1500},
      {itFixPoint, "3.25", 3.25},       {itInt, "", 0},                   {itInt, "-17", -17},
      {itInt, "2147483647", 2147483647}, {itInt, "-2147483648", -2147483648.0},
      {itHex, "FF", 255},               {itHex, "FFFFFFFF", -1},          {itOct, "17", 15},
      {itBin, "101", 5},                {itDynamic, "$ff", 255},          {itDynamic, "%101", 5},
      {itDynamic, "&17", 15},           {itDynamic, "2.5e1", 25},         {itDynamic, "", 0},
      // one separator in a field that takes both: the one it writes
      {itFloat, "1,25", 1.25, "1.25"},
      // a decimal integer beyond 32 bits would read as another number
      {itInt, "2147483648", 0, ""},     {itInt, "-99999999999", 0, ""},
  };
  for (const Case& c : cases) {
    // The fixture leaves the text empty, so a text that SetText refuses shows up as "" with the
    // value 0.
    Fixture f(c.Format);
    f.Num->SetText(c.Text);
    EXPECT_EQ(f.Num->Text(), c.Shown ? c.Shown : c.Text);
    EXPECT_EQ(f.Num->Value(), c.Value) << c.Text;
  }
}

// The texts on the way to a number that the keys let stand (the empty text,
// a sign, a lone prefix of itDynamic) pass CheckValidity and SetText as well,
// and read as 0.
TEST(NumIO2, WhatTheKeysLetStandIsValid) {
  struct Case {
    TInFormat Format;
    std::vector<K> Keys;  // typed over everything
    const char* Text;
  };
  const Case cases[] = {
      {itDynamic, {{'4', kShift}}, "$"},  {itDynamic, {{'5', kShift}}, "%"}, {itDynamic, {{'6', kShift}}, "&"},
      {itDynamic, {{VK_OEM_MINUS}}, "-"}, {itFloat, {{VK_OEM_PLUS}}, "+"},   {itExp, {{VK_OEM_MINUS}}, "-"},
      {itInt, {{VK_OEM_MINUS}}, "-"},     {itInt, {{VK_OEM_PLUS}}, "+"},     {itHex, {{VK_OEM_MINUS}}, "-"},
  };
  for (const Case& c : cases) {
    const std::string where = std::string("\"") + c.Text + "\" in format " + std::to_string(c.Format);
    Fixture f(c.Format);
    f.Num->SetBeep(true);
    f.Num->SetValue(0);
    // Ctrl+A selects the whole written value, so that the first key replaces it and the text on
    // the way to a number stands alone.
    f.Keys({'A'}, kCtrl);
    for (const K& k : c.Keys) Application().PostKey(f.Num, k.Code, k.Shift);
    Application().ProcessMessages();
    EXPECT_EQ(f.Num->Text(), c.Text) << where;
    EXPECT_EQ(Application().MessageBeepCount(), 0) << where;
    EXPECT_TRUE(f.Num->CheckValidity(c.Text)) << where;
    EXPECT_EQ(f.Num->Value(), 0) << where;
    // Puts another text in between, so that the check after SetText can't pass on what the keys
    // left behind.
    f.Num->SetValue(5);
    f.Num->SetText(c.Text);
    EXPECT_EQ(f.Num->Text(), c.Text) << where << " set";
  }
  // The empty text, which the program may set, in every format.
  for (TInFormat format : {itExp, itFloat, itFixPoint, itInt, itHex, itOct, itBin, itDynamic}) {
    Fixture f(format);
    EXPECT_TRUE(f.Num->CheckValidity("")) << "format " << format;
  }
}

// Halves go to the even neighbour: 2.50 gives 2, 3.50 gives 4 and -2.5 gives -2. The range is
// tested before rounding, so 2147483647.4 overflows although it would round to the largest 32-bit
// integer.
TEST(NumIO2, IntegerValueRoundsAndRefusesOverflow) {
  struct Case {
    TInFormat Format;
    const char* Text;
    int32_t Want;
    bool Overflow;
  };
  const Case cases[] = {
      {itFloat, "2.50", 2, false},          {itFloat, "3.50", 4, false},
      {itFloat, "-2.5", -2, false},         {itInt, "-2147483648", INT32_MIN, false},
      {itFloat, "2147483647", 2147483647, false},
      {itFloat, "2147483647.4", 0, true},   {itExp, "-1e10", 0, true},
  };
  for (const Case& c : cases) {
    Fixture f(c.Format);
    f.Num->SetText(c.Text);
    if (c.Overflow) {
      // Caught by hand because the message is checked too. It carries the control's name, "Num",
      // which the fixture set. A return without an exception fails the case.
      try {
        f.Num->IntegerValue();
        ADD_FAILURE() << c.Text;
      } catch (const EQELNumIO2Error& e) {
        EXPECT_STREQ(e.what(), "Component \"Num\": integer overflow");
      }
    } else {
      EXPECT_EQ(f.Num->IntegerValue(), c.Want) << c.Text;
    }
  }
}

// Numbers in the integer formats are rounded first and then held within 32 bits, so 1e20 becomes
// 7FFFFFFF in hexadecimal. Hexadecimal, octal and binary texts are padded to 8, 11 and 32 digits,
// enough for any 32-bit pattern. SetValue doesn't hold the value within RangeLow and RangeHigh:
// 1234.5 is written in full.
TEST(NumIO2, WritesEveryFormat) {
  struct Case {
    TInFormat Format;
    double Value;
    std::string Text;
  };
  const Case cases[] = {
      {itExp, 1234.5, " 1.23450E+03"},
      {itFloat, 2.375, "2.38"},
      {itFixPoint, -0.004, "-0.00"},
      {itInt, 2.5, "2"},
      {itInt, -0.4, "0"},
      // the nearest 32-bit integer, which the text reads as
      {itInt, 1e20, "2147483647"},
      {itInt, 4294967295, "2147483647"},
      {itInt, 2147483647.5, "2147483647"},
      {itInt, -1e300, "-2147483648"},
      {itDynamic, 3.5, "4"},
      {itHex, 255, "000000FF"},
      {itHex, 1e20, "7FFFFFFF"},
      {itOct, 8, "00000000010"},
      {itBin, 5, std::string(29, '0') + "101"},
      {itBin, -1, std::string(32, '1')},
  };
  for (const Case& c : cases) {
    Fixture f(c.Format);
    f.Num->SetText("");
    f.Num->SetValue(c.Value);
    EXPECT_EQ(f.Num->Text(), c.Text) << c.Value;
    // The value read back must match the number shown, not the one passed in: after writing 1e20,
    // Value gives 2147483647. The shown text is parsed here independently of the control.
    if (c.Format == itInt) {
      int64_t shown = 0;
      std::from_chars(c.Text.data(), c.Text.data() + c.Text.size(), shown);
      EXPECT_EQ(f.Num->Value(), static_cast<double>(shown)) << c.Value;
    }
    EXPECT_EQ(f.Changes, 0);
  }
  // The caret stays, within the new text.
  Fixture f(itFloat);
  f.Num->SetText("12345.5");
  // Caret and selection end start at 7. The new text "1.00" has four characters, so both come down
  // to 4.
  f.Num->SetSelEnd(7);
  f.Num->SetValue(1);
  EXPECT_EQ(f.Num->CaretPos(), 4);
  EXPECT_EQ(f.Num->SelEnd(), 4);
}

// Exponents of three digits widen the field by one character instead of
// turning it into asterisks: every value written reads back.
TEST(NumIO2, ExponentFormKeepsThreeDigitExponents) {
  struct Case {
    double Value;
    int32_t Digits;
    std::string Text;
  };
  // The width depends on the exponent after rounding, not before: 9.9999996e99 at six digits
  // rounds up to 10.0000E+99, which has to be written as 1.00000E+100. The leading blank stands
  // where a minus sign would go.
  const Case cases[] = {
      {1e100, 6, " 1.00000E+100"},
      {-2.5e-150, 6, "-2.50000E-150"},
      {1e-99, 6, " 1.00000E-99"},
      {9.99e99, 6, " 9.99000E+99"},
      {9.9999996e99, 6, " 1.00000E+100"},  // rounds up into three digits
      {1.5e-100, 1, " 1.5E-100"},           // one digit: as the short form, two
      {-1.7e308, 15, "-1.70000000000000E+308"},  // the scanners' limit
      {4.9406564584124654e-324, 3, " 4.94E-324"},
  };
  for (const Case& c : cases) {
    Fixture f(itExp);
    f.Num->SetRangeLow(-1e308);
    f.Num->SetRangeHigh(1.7976931348623157e308);
    f.Num->SetSignificantDigits(c.Digits);
    f.Num->SetValue(c.Value);
    EXPECT_EQ(f.Num->Text(), c.Text) << c.Value;
    // The text holds only the chosen number of digits, hence a tolerance relative to the value.
    // For the smallest double in the table that tolerance itself rounds to 0, so there the value
    // must come back exactly.
    EXPECT_NEAR(f.Num->Value(), c.Value, std::fabs(c.Value) * 1e-2) << c.Value;
    EXPECT_TRUE(f.Num->CheckValidity(f.Num->Text())) << c.Text;
  }
  // Typed, then written again with fewer digits: the value stays.
  Fixture f(itExp);
  // Raised so that 1e200 counts as within the range when OutOfRange is asked below.
  f.Num->SetRangeHigh(1e300);
  f.Keys({'1', 'E', '2', '0', '0'});
  ASSERT_EQ(f.Num->Text(), "1E200");
  f.Num->SetSignificantDigits(5);
  EXPECT_EQ(f.Num->Text(), " 1.0000E+200");
  EXPECT_EQ(f.Num->Value(), 1e200);
  EXPECT_FALSE(f.Num->OutOfRange());
  // and keys still edit it
  f.Keys({VK_END, VK_BACK, '1'});
  // Backspace takes the last digit of "+200" and '1' follows, so the exponent ends as "+201".
  EXPECT_EQ(f.Num->Text(), " 1.0000E+201");
}

// One control goes through the whole table, so later limits depend on values set earlier. The
// sizes follow from its 160 by 28 pixels: with 35 pixels on the left the gauge can be 125 wide,
// and at that width its left margin can be no more than 35.
TEST(NumIO2, SettersKeepTheirRules) {
  Fixture f;
  TNumIO2& n = *f.Num;
  struct Case {
    const char* Name;
    // Setter and getter as member pointers, which lets a single loop serve every property of this
    // type.
    void (TNumIO2::*Set)(int32_t);
    int32_t (TNumIO2::*Get)() const;
    int32_t Value, Want;
  };
  const Case cases[] = {
      {"ButWidth low", &TNumIO2::SetButWidth, &TNumIO2::ButWidth, 5, 8},
      {"ButWidth high", &TNumIO2::SetButWidth, &TNumIO2::ButWidth, 60, 50},
      {"ButSpace low", &TNumIO2::SetButSpace, &TNumIO2::ButSpace, -1, 0},
      {"ButSpace high", &TNumIO2::SetButSpace, &TNumIO2::ButSpace, 99, 50},
      {"ButHeight low", &TNumIO2::SetButHeight, &TNumIO2::ButHeight, 10, 18},
      {"ButHeight high", &TNumIO2::SetButHeight, &TNumIO2::ButHeight, 100, 28},
      {"GaugeHeight high", &TNumIO2::SetGaugeHeight, &TNumIO2::GaugeHeight, 100, 7},
      {"GaugeHeight low", &TNumIO2::SetGaugeHeight, &TNumIO2::GaugeHeight, 1, 3},
      {"GaugeWidth low", &TNumIO2::SetGaugeWidth, &TNumIO2::GaugeWidth, 5, 10},
      {"GaugeWidth high", &TNumIO2::SetGaugeWidth, &TNumIO2::GaugeWidth, 500, 125},
      {"GaugeLeftMargin high", &TNumIO2::SetGaugeLeftMargin, &TNumIO2::GaugeLeftMargin, 200, 35},
      {"GaugeLeftMargin low", &TNumIO2::SetGaugeLeftMargin, &TNumIO2::GaugeLeftMargin, -5, 0},
      {"GaugeTopMargin high", &TNumIO2::SetGaugeTopMargin, &TNumIO2::GaugeTopMargin, 100, 7},
      {"LeftSpace negative", &TNumIO2::SetLeftSpace, &TNumIO2::LeftSpace, -3, 35},
      {"LeftSpace wide", &TNumIO2::SetLeftSpace, &TNumIO2::LeftSpace, 500, 160},
      {"FixPointDecPlaces 0", &TNumIO2::SetFixPointDecPlaces, &TNumIO2::FixPointDecPlaces, 0, 2},
      {"FixPointDecPlaces 20", &TNumIO2::SetFixPointDecPlaces, &TNumIO2::FixPointDecPlaces, 20, 15},
      {"SignificantDigits 0", &TNumIO2::SetSignificantDigits, &TNumIO2::SignificantDigits, 0, 6},
      {"SignificantDigits 99", &TNumIO2::SetSignificantDigits, &TNumIO2::SignificantDigits, 99, 15},
      {"TextBoxWidth negative", &TNumIO2::SetTextBoxWidth, &TNumIO2::TextBoxWidth, -5, 0},
  };
  // In table order: GaugeWidth ends at 125 before GaugeLeftMargin, GaugeHeight
  // at 3 before GaugeTopMargin.
  for (const Case& c : cases) {
    (n.*c.Set)(c.Value);
    EXPECT_EQ((n.*c.Get)(), c.Want) << c.Name;
  }
  // The height itself has a lower limit of 18, and the button height, 28 after the table, follows
  // it down.
  n.SetHeight(10);
  EXPECT_EQ(n.Height(), 18);
  EXPECT_EQ(n.ButHeight(), 18);
  // The ends of the range never cross: setting one beyond the other takes the other along. 2000 as
  // the low end lifts the high end from 1000, and -5 as the high end pulls the low end down. NaN
  // changes neither.
  n.SetRangeLow(2000);
  EXPECT_EQ(n.RangeHigh(), 2000);
  n.SetRangeHigh(-5);
  EXPECT_EQ(n.RangeLow(), -5);
  n.SetRangeLow(NAN);
  n.SetRangeHigh(NAN);
  EXPECT_EQ(n.RangeLow(), -5);
  EXPECT_EQ(n.RangeHigh(), -5);
  // Decimals rewrite the value; Text takes only valid texts.
  n.SetInputFormat(itFloat);
  n.SetValue(1.5);
  n.SetFixPointDecPlaces(3);
  EXPECT_EQ(n.Text(), "1.500");
  n.SetText("abc");
  EXPECT_EQ(n.Text(), "1.500");
  // 99 is cut to the length of "1.500", and the end of the selection moves with its beginning.
  n.SetSelBegin(99);
  EXPECT_EQ(n.SelBegin(), 5);
  EXPECT_EQ(n.SelEnd(), 5);
  // An end before the beginning pulls the beginning back, so the selection becomes 2..2 with the
  // caret there.
  n.SetSelEnd(2);
  EXPECT_EQ(n.SelBegin(), 2);
  EXPECT_EQ(n.CaretPos(), 2);
  // Not one of the setters above may call OnChange; it is kept for edits by the user.
  EXPECT_EQ(f.Changes, 0);
}

TEST(NumIO2, FormatAndSeparatorChanges) {
  Fixture f(itFloat);
  f.Num->SetValue(255);
  // The formats are set one after the other on the same control, so 255 has to survive each change
  // from the text before it. A format that lost digits would spoil all that follow.
  for (auto [format, text] : {std::pair{itHex, "000000FF"}, std::pair{itBin, "00000000000000000000000011111111"},
                              std::pair{itOct, "00000000377"}, std::pair{itFloat, "255.00"},
                              std::pair{itExp, " 2.55000E+02"}, std::pair{itDynamic, "255"}}) {
    f.Num->SetInputFormat(format);
    EXPECT_EQ(f.Num->Text(), text);
  }
  struct Case {
    TDecPSep From;
    const char* Text;
    TDecPSep To;
    const char* Want;
  };
  const Case cases[] = {
      {dsBoth, "1.5", dsComma, "1,5"},  {dsComma, "1,5", dsBoth, "1.5"}, {dsComma, "1,5", dsDot, "1.5"},
      {dsDot, "1.5", dsBoth, "1.5"},    {dsDot, "1.5", dsSystem, "1.5"}, {dsComma, "1,5", dsSystem, "1.5"},
  };
  for (const Case& c : cases) {
    Fixture g(itFloat);
    g.Num->SetDecPlaceSep(c.From);
    g.Num->SetText(c.Text);
    // Makes sure the starting text was accepted, since otherwise the change of separator would be
    // tested on another text.
    ASSERT_EQ(g.Num->Text(), c.Text);
    g.Num->SetDecPlaceSep(c.To);
    EXPECT_EQ(g.Num->Text(), c.Want);
  }
}

// The caret turns over every 500 milliseconds of the virtual clock, which moves only when the test
// advances it, so nothing here depends on real time.
TEST(NumIO2, CaretBlinksWhileFocused) {
  Fixture f;
  TNumIO2* other = f.New(50);
  TApplication& app = Application();
  EXPECT_TRUE(f.Num->CaretVisible());
  app.AdvanceClock(500);
  EXPECT_FALSE(f.Num->CaretVisible());
  app.AdvanceClock(500);
  EXPECT_TRUE(f.Num->CaretVisible());
  // The other control lost its timer at its first tick.
  EXPECT_FALSE(other->CaretVisible());
  // At this point f.Num still has its timer. Moving the focus adds one for the other control, and
  // the timer left behind goes only at its next tick, so the count rises by one and is back after
  // 500 milliseconds.
  const int32_t timers = app.TimerCount();
  other->SetFocus();
  EXPECT_TRUE(other->CaretVisible());
  EXPECT_EQ(app.TimerCount(), timers + 1);
  app.AdvanceClock(500);
  EXPECT_FALSE(f.Num->CaretVisible());  // stopped, hidden
  EXPECT_FALSE(other->CaretVisible());  // blinking
  EXPECT_EQ(app.TimerCount(), timers);
  // No timer left: the caret cannot start.
  app.SetTimerLimit(app.TimerCount());
  try {
    // The constructor itself needs a timer and so throws at the limit. The control has no name
    // yet, which is why the message shows an empty one.
    TNumIO2 n(nullptr);
    ADD_FAILURE();
  } catch (const EQELNumIO2Error& e) {
    EXPECT_STREQ(e.what(), "Component \"\": no timer available");
  }
  // Taking the focus back needs a new timer as well, and the error reaches the caller of SetFocus.
  EXPECT_THROW(f.Num->SetFocus(), EQELNumIO2Error);
}

TEST(NumIO2, CaretPixelsAndPositions) {
  Fixture f(itExp);
  for (TAlignment a : {taLeftJustify, taRightJustify, taCenter}) {
    f.Num->SetAlignment(a);
    // digits of one width: the average width finds every position again
    f.Num->SetText("12345678");
    // The way from a position to its column and back must return the same position, including 8,
    // the place behind the last character. Columns far outside the text give its nearest end.
    for (int32_t n = 0; n <= 8; ++n)
      EXPECT_EQ(f.Num->XCoordsToCharPos(f.Num->CharPosToXCoords(n)), n) << a << " " << n;
    EXPECT_EQ(f.Num->XCoordsToCharPos(-1000), 0);
    EXPECT_EQ(f.Num->XCoordsToCharPos(1000), 8);
  }
  f.Num->SetAlignment(taLeftJustify);
  // The bitmap serves only to measure text in the control's font, as an independent check of the
  // column: 35 to the left edge of the box, the width of "12" and 4 more pixels.
  TBitmap b(1, 1);
  b.Canvas().Font().Assign(&f.Num->Font());
  EXPECT_EQ(f.Num->CharPosToXCoords(2), 35 + b.Canvas().TextWidth("12") + 4);
  f.Num->SetText("");
  EXPECT_EQ(f.Num->XCoordsToCharPos(60), 0);
  // Characters narrower than a pixel: the leading blanks of a number in a
  // font one pixel high.
  const std::string s = std::string(20, ' ') + "1";
  f.Num->Font().SetHeight(-1);
  b.Canvas().Font().Assign(&f.Num->Font());
  f.Num->SetText(s);
  ASSERT_EQ(f.Num->Text(), s);
  // Makes sure of the premise: 21 characters take fewer than 21 pixels, so their average width is
  // less than one pixel. In whole pixels that is 0, and the search for a position must not divide
  // by it.
  ASSERT_LT(b.Canvas().TextWidth(s), static_cast<int32_t>(s.size()));
  EXPECT_EQ(f.Num->XCoordsToCharPos(60), 0);
}

// Text, caret, range, format, left text and color scheme are copied. The visibility of buttons and
// gauge and the pivots stay with the target, which had none of them.
TEST(NumIO2, AssignCopiesTheBoxNotItsButtons) {
  Fixture f(itHex);
  TNumIO2& a = *f.Num;
  a.SetLeftText("left");
  a.SetRangeHigh(5000);
  a.SetText("1F");
  a.SetSelEnd(2);
  a.SetButVisible(true);
  a.SetGaugeVisible(true);
  a.SetColorScheme(csSystem);
  a.ButtonPivots = {1, 2};
  TNumIO2* b = f.New(50);
  b->Assign(&a);
  EXPECT_EQ(b->LeftText(), "left");
  EXPECT_EQ(b->RangeHigh(), 5000);
  EXPECT_EQ(b->InputFormat(), itHex);
  EXPECT_EQ(b->Text(), "1F");
  EXPECT_EQ(b->CaretPos(), 2);
  EXPECT_EQ(b->ColorScheme(), csSystem);
  EXPECT_FALSE(b->ButVisible());
  EXPECT_FALSE(b->GaugeVisible());
  EXPECT_TRUE(b->ButtonPivots.empty());
  // A control of another class can't be the source, and Assign has to say so with EConvertError
  // instead of copying a part.
  TNumIO edit(nullptr);
  EXPECT_THROW(b->Assign(&edit), EConvertError);
}

// OnChange deletes its own control in the middle of handling a key, a spin button click or a gauge
// click. The code that called the handler must not touch the control afterwards, and the form,
// which lives on to the end of the round, must no longer hold it.
TEST(NumIO2, HandlersMayFreeTheControl) {
  for (int how = 0; how < 3; ++how) {
    Fixture f(itFloat);
    f.Num->SetButVisible(true);
    f.Num->SetHeight(40);
    f.Num->SetGaugeVisible(true);
    f.Num->OnChange = [&](TObject*) {
      // the handler goes with the control: nothing of it is touched after the delete
      delete std::exchange(f.Num, nullptr);
    };
    // A copy for the posts, because the handler sets f.Num to null.
    TNumIO2* n = f.Num;
    if (how == 0) Application().PostKey(n, '1');
    if (how == 1) Application().PostClick(n, 127, 5);
    if (how == 2) Application().PostClick(n, 40, 32);
    Application().ProcessMessages();
    EXPECT_EQ(f.Num, nullptr) << how;
  }
}

TEST(NumIO2, BadInputNeverCrashes) {
  Fixture f(itDynamic);
  f.Num->SetButVisible(true);
  f.Num->SetHeight(40);
  f.Num->SetGaugeVisible(true);
  // A fixed seed makes a failing run repeatable. The arithmetic is unsigned, so it wraps around
  // without undefined behaviour.
  uint32_t seed = 987;
  auto next = [&] { return seed = seed * 1103515245u + 12345u; };
  const uint16_t keys[] = {'0', '1', '9', 'A', 'F', VK_BACK, VK_DELETE, VK_LEFT, VK_RIGHT, VK_HOME, VK_END,
                           VK_OEM_PERIOD, VK_OEM_COMMA, VK_OEM_MINUS, VK_ADD, '4', '5', '6', 'C', 'X', 'V'};
  TApplication& app = Application();
  for (TInFormat fmt : {itExp, itFloat, itFixPoint, itInt, itHex, itOct, itBin, itDynamic}) {
    f.Num->SetInputFormat(fmt);
    for (int i = 0; i < 300; ++i) {
      const uint32_t r = next();
      if (r % 17 == 0) {
        // Up to 29 arbitrary bytes, zero bytes included. They are taken from bits 8 to 15, since
        // the lowest bits of such a generator repeat after a few steps.
        std::string clip(next() % 30, '\0');
        for (char& c : clip) c = static_cast<char>(next() >> 8);
        Clipboard().SetAsText(clip);
      }
      TShiftState shift;
      // Separate bits of r choose the keys: Shift comes with about half of them, Ctrl needs both
      // of its bits and comes with about a quarter, and the bits from 12 up pick the code.
      if (r & 0x100) shift.Include(ssShift);
      if ((r & 0x600) == 0x600) shift.Include(ssCtrl);
      app.PostKey(f.Num, keys[(r >> 12) % std::size(keys)], shift);
      // Columns run from -20 to 179 and rows from 0 to 49, so some clicks miss the control, which
      // is 160 by 40.
      if (r % 23 == 0) app.PostClick(f.Num, static_cast<int32_t>(next() % 200) - 20, static_cast<int32_t>(next() % 50));
    }
    app.ProcessMessages();
    const int32_t n = static_cast<int32_t>(f.Num->Text().size());
    EXPECT_LE(f.Num->CaretPos(), n);
    EXPECT_LE(f.Num->SelBegin(), f.Num->SelEnd());
    EXPECT_LE(f.Num->SelEnd(), n);
    for (double v : {double(NAN), double(INFINITY), -1e308, 1e308, 4.9e-324}) {
      f.Num->SetValue(v);
      // An integer overflow is an allowed answer here, and the test goes on after it. An exception
      // of another type isn't caught and fails the test.
      try {
        f.Num->IntegerValue();
      } catch (const EQELNumIO2Error&) {
      }
    }
  }
}
