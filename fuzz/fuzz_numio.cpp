// The numeric edit box under any sequence of keys, clipboard texts,
// selections, texts set, values written, settings and focus changes.  After
// every step the selection lies within the text and the box holds a text it
// takes (in the decimal formats exactly as NumioFuzz.h states them) with the
// one separator it writes, whose number Value reads; an emptied box keeps its last number for Value and
// gets its text back when the focus leaves; a change of the separator keeps
// the number and refuses nothing; Shift with a caret key moves only the
// caret's end of a selection made so; Backspace or Delete is never refused
// where what it leaves is a number the box takes (outside itFixPoint, which
// rewrites the text); End and one Backspace per character empty the box
// when every beginning of its text lies in the range; a number typed into
// the emptied box (its separator from the main keys or the pad) gives that
// number.
//
// Input: format, separator mode, the system's separator, decimals and range
// from the front, then steps of an operation byte and its parameters.  Keys
// are indices into kKeys; operations 0-4 a key and its Shift (1), Ctrl (2)
// and Alt (12) bits, 5 SelStart, 6 SelLength, 7 SetText, 8 a paste, 9
// SetValue, 10 another separator, 11 the format, decimals or low end, 12
// the focus away, 13 a number typed into the emptied box, 14 Backspace from
// the end.
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <string>

#include "fuzz/NumioFuzz.h"
#include "qel/controls/Qel_numio.h"
#include "qel/platform/Clipbrd.h"
#include "qel/platform/Forms.h"
#include "qel/platform/SysUtils.h"
#include "qel/platform/tests/AppGuard.h"

using namespace qel;

namespace {

const int kHeadless = setenv("QEL_HOST", "headless", 1);

// Keys with the key press a keyboard sends (Shift with 4, 5 and 6: '$', '%',
// '&'): the digits at 0..9, then letters, signs, editing keys, the pad's
// decimal key with '.' (30) and with ',' (31), Ctrl's letters and Tab.
const qelfuzz::TKeyStroke kKeys[] = {
    {'0', false, '0'},         {'1', false, '1'},         {'2', false, '2'},          {'3', false, '3'},
    {'4', false, '4'},         {'5', false, '5'},         {'6', false, '6'},          {'7', false, '7'},
    {'8', false, '8'},         {'9', false, '9'},         {'A', false, 'a'},          {'B', false, 'b'},
    {'E', false, 'e'},         {'F', false, 'F'},         {'4', true, '$'},           {'5', true, '%'},
    {'6', true, '&'},          {VK_BACK, false, '\b'},    {VK_DELETE, false, 0},      {VK_HOME, false, 0},
    {VK_END, false, 0},        {VK_LEFT, false, 0},       {VK_RIGHT, false, 0},       {VK_UP, false, 0},
    {VK_DOWN, false, 0},       {VK_OEM_PERIOD, false, '.'}, {VK_OEM_COMMA, false, ','}, {VK_OEM_MINUS, false, '-'},
    {VK_OEM_PLUS, true, '+'},  {VK_SPACE, false, ' '},    {VK_DECIMAL, false, '.'},   {VK_SEPARATOR, false, ','},
    {VK_NUMPAD7, false, '7'},  {'C', false, 'c'},         {'X', false, 'x'},          {'V', false, 'v'},
    {'Z', false, 'z'},         {VK_TAB, false, 0},
};

// Whether Text is read as a decimal number.
bool IsDecimal(const TNumIO& B, std::string_view Text) {
  const size_t first = Text.find_first_not_of(' ');
  const char c = first == std::string_view::npos ? ' ' : Text[first];
  const bool prefixed = c == '$' || c == '%' || c == '&';
  switch (B.InputFormat()) {
    case itExp:
    case itFloat:
    case itFixPoint: return true;
    case itDynamic: return !prefixed;
    default: return false;
  }
}

// The box holds a text it takes, whose number Value reads.
void CheckText(const TNumIO& b, const std::string& Separators) {
  const std::string t = b.Text();
  const int32_t n = static_cast<int32_t>(t.size());
  FUZZ_CHECK(0 <= b.SelStart() && b.SelStart() + b.SelLength() <= n);
  FUZZ_CHECK(0 <= b.CaretPos().X && b.CaretPos().X <= n);
  if (t.empty()) return;
  double v = 0;
  FUZZ_CHECK(b.ConvertNumString(t, v));
  // one separator in a box: the one it writes
  if (b.DecPlaceSep() == dsBoth) FUZZ_CHECK(t.find(',') == std::string::npos);
  if (IsDecimal(b, t)) {
    const bool exp = b.InputFormat() != itFloat && b.InputFormat() != itFixPoint;
    FUZZ_CHECK(qelfuzz::TakesDecimal(t, Separators, exp, -1));
    FUZZ_CHECK(qelfuzz::Near(b.Value(), qelfuzz::DecimalValue(t, Separators, exp)));
  } else {
    FUZZ_CHECK(b.Value() == v);
  }
}

bool InRange(const TNumIO& B, double V) { return V == 0 || (V >= B.RangeLow() && V <= B.RangeHigh()); }

// Whether the box takes Text when it is typed (the empty text too).
bool Takes(const TNumIO& B, const std::string& Text) {
  double v = 0;
  return Text.empty() || (B.ConvertNumString(Text, v) && InRange(B, v));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  (void)kHeadless;
  qelfuzz::TInput in(Data, Size);
  TAppGuard app;
  const char system = FormatSettings.DecimalSeparator;
  auto form = std::make_unique<TForm>(nullptr);
  form->SetBounds(0, 0, 215, 80);
  auto* num = new TNumIO(form.get());
  num->SetParent(form.get());
  num->SetBounds(10, 10, 120, 23);
  auto* other = new TEdit(form.get());
  other->SetParent(form.get());
  other->SetBounds(10, 40, 120, 23);
  num->SetInputFormat(static_cast<TInFormat>(in.Small(0, 7)));
  const auto sep = static_cast<TDecPSep>(in.Small(0, 3));
  FormatSettings.DecimalSeparator = in.Bool() ? ',' : '.';
  num->SetDecPSep(sep);
  num->SetFixPointDecPlaces(in.Small(0, 9));
  switch (in.Small(0, 3)) {
    case 0: num->SetRangeHigh(100); break;
    case 1:
      num->SetRangeHigh(1.7e308);
      num->SetRangeLow(-1.7e308);
      break;
    case 2:
      num->SetRangeHigh(in.Int32() / 256.0);
      num->SetRangeLow(-static_cast<double>(in.Small(0, 255)));
      break;
    default:
      num->SetRangeHigh(10);
      num->SetRangeLow(-10);
      break;
  }
  num->SetBeep(true);
  form->Show();
  num->SetFocus();
  TApplication& a = Application();
  std::string seps = qelfuzz::SeparatorsOf(sep);
  CheckText(*num, seps);
  bool shiftSelecting = false;  // the last step selected with Shift and a caret key
  for (int steps = 0; in.Left() > 0 && steps < 200; ++steps) {
    const bool wasSelecting = shiftSelecting;
    shiftSelecting = false;
    switch (in.Small(0, 14)) {
      case 0:
      case 1:
      case 2:
      case 3:
      case 4: {
        const qelfuzz::TKeyStroke k = kKeys[in.Byte() % std::size(kKeys)];
        const uint8_t bits = in.Byte();
        TShiftState shift;
        if (k.Shift || (bits & 1)) shift.Include(ssShift);
        if (bits & 2) shift.Include(ssCtrl);
        if ((bits & 12) == 12) shift.Include(ssAlt);
        const bool caretKey = k.Code == VK_HOME || k.Code == VK_END || k.Code == VK_LEFT || k.Code == VK_RIGHT;
        const int32_t start = num->SelStart(), end = start + num->SelLength(), caret = num->CaretPos().X;
        const int32_t anchor = caret == start ? end : start;
        // what a Backspace or Delete leaves
        std::string left = num->Text();
        if (start < end)
          left.erase(static_cast<size_t>(start), static_cast<size_t>(end - start));
        else if (k.Code == VK_BACK && caret > 0)
          left.erase(static_cast<size_t>(caret - 1), 1);
        else if (k.Code == VK_DELETE && caret < static_cast<int32_t>(left.size()))
          left.erase(static_cast<size_t>(caret), 1);
        const bool deletes = (k.Code == VK_BACK || k.Code == VK_DELETE) && shift.Empty() &&
                             num->InputFormat() != itFixPoint && Takes(*num, left);
        a.PostKey(num, k.Code, shift, shift.Contains(ssCtrl) || shift.Contains(ssAlt) ? 0 : k.Char);
        a.ProcessMessages();
        if (deletes) FUZZ_CHECK(num->Text() == left);
        if (caretKey && shift == TShiftState{ssShift}) {
          // A selection made with the keys grows or shrinks at the caret.
          const int32_t c = num->CaretPos().X;
          if (wasSelecting) {
            FUZZ_CHECK(num->SelStart() == std::min(anchor, c));
            FUZZ_CHECK(num->SelStart() + num->SelLength() == std::max(anchor, c));
          }
          shiftSelecting = true;
        }
        break;
      }
      case 5: num->SetSelStart(in.Small(-2, 40)); break;
      case 6: num->SetSelLength(in.Small(-40, 40)); break;
      case 7: num->SetText(in.Field()); break;
      case 8:
        Clipboard().SetAsText(std::string(in.Field()));
        a.PostKey(num, 'V', TShiftState{ssCtrl});
        a.ProcessMessages();
        break;
      case 9: num->SetValue(in.Bool() ? in.Double() : in.Int32() / 256.0); break;
      case 10: {
        // Another separator keeps the number and refuses nothing.
        const double before = num->Value();
        const int32_t beeps = a.MessageBeepCount();
        double v = 0;
        const bool taken = num->Text().empty() || num->ConvertNumString(num->Text(), v);
        const auto to = static_cast<TDecPSep>(in.Small(0, 3));
        num->SetDecPSep(to);
        seps = qelfuzz::SeparatorsOf(to);
        if (taken) {
          FUZZ_CHECK(a.MessageBeepCount() == beeps);
          FUZZ_CHECK(num->Value() == before);
        }
        break;
      }
      case 11:
        switch (in.Small(0, 2)) {
          case 0: num->SetInputFormat(static_cast<TInFormat>(in.Small(0, 7))); break;
          case 1: num->SetFixPointDecPlaces(in.Small(0, 9)); break;
          default: num->SetRangeLow(-static_cast<double>(in.Small(0, 255))); break;
        }
        break;
      case 12: {
        // Leaving keeps the number; an empty box gets its text back.
        const bool empty = num->Text().empty() && num->Focused();
        const double before = num->Value();
        other->SetFocus();
        a.ProcessMessages();
        FUZZ_CHECK(num->Value() == before);
        if (empty) FUZZ_CHECK(!num->Text().empty() || before == 0);
        num->SetFocus();
        break;
      }
      case 13: {
        // A number typed into the emptied box gives that number.
        double v = 0;
        const TInFormat f = num->InputFormat();
        std::string text = qelfuzz::NumberText(f, num->FixPointDecPlaces(), in, v);
        const bool pad = in.Bool();
        const char c = seps[in.Byte() % seps.size()];
        for (char& ch : text)
          if (ch == '.') ch = c;
        const double before = num->Value();
        a.PostKey(num, 'A', TShiftState{ssCtrl});
        a.PostKey(num, VK_DELETE);
        a.ProcessMessages();
        FUZZ_CHECK(num->Text().empty());
        FUZZ_CHECK(num->Value() == before);
        // every beginning of the number lies in the range, so that no key is refused
        bool typeable = true;
        for (size_t i = 1; i <= text.size() && typeable; ++i) {
          double p = 0;
          typeable = num->ConvertNumString(text.substr(0, i), p) && InRange(*num, p);
        }
        for (const qelfuzz::TKeyStroke& k : qelfuzz::KeysFor(text, pad, in.Bool() ? ',' : '.'))
          a.PostKey(num, k.Code, k.Shift ? TShiftState{ssShift} : TShiftState{}, k.Char);
        a.ProcessMessages();
        if (typeable) FUZZ_CHECK(qelfuzz::Near(num->Value(), v));
        break;
      }
      default: {
        // End and a Backspace per character clear what the user sees.
        const std::string t = num->Text();
        bool clears = true;
        for (size_t i = 0; i < t.size() && clears; ++i) clears = Takes(*num, t.substr(0, i));
        a.PostKey(num, VK_END);
        for (size_t i = 0; i < t.size(); ++i) a.PostKey(num, VK_BACK, {}, '\b');
        a.ProcessMessages();
        if (clears) FUZZ_CHECK(num->Text().empty());
        break;
      }
    }
    CheckText(*num, seps);
  }
  form.reset();
  Clipboard().Clear();
  FormatSettings.DecimalSeparator = system;
  return 0;
}
