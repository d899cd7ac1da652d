// The numeric input control under any sequence of keys, clipboard texts,
// selections, formats, separators, digits and values.  After every step the
// selection and the caret lie within the text, and the field holds a text
// it takes (in the decimal formats exactly as NumioFuzz.h states them, or
// "", "-", "+", a lone prefix in itDynamic) with the one separator it
// writes, whose number Value reads; Backspace and Delete in a fixed-point
// text are never refused; a value written (SetValue) within the range reads
// back as the format rounds it (itInt: the nearest 32-bit integer), and
// rewriting the value with other digits (SignificantDigits,
// FixPointDecPlaces) or another separator keeps it; Shift with a caret key moves only the caret's end of a selection
// made so; a number typed or pasted over everything (its separator from the
// main keys or the pad) gives that number.
//
// Input: format, separator mode, decimals, digits and range from the front,
// then steps of an operation byte and its parameters.  Keys are indices into
// kKeys; operations 0-4 a key and its Shift (1), Ctrl (2) and Alt (12) bits,
// 5 and 6 SelBegin and SelEnd, 7 SetText, 8 a paste, 9 SetValue, 10 and 11
// digits, 12 the format, 13 a click, 14 a number typed or pasted over
// everything, 15 another separator.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <string>

#include "fuzz/NumioFuzz.h"
#include "qel/controls/Qel_numio.h"
#include "qel/platform/Clipbrd.h"
#include "qel/platform/Forms.h"
#include "qel/platform/tests/AppGuard.h"

using namespace qel;

namespace {

const int kHeadless = setenv("QEL_HOST", "headless", 1);

const uint16_t kKeys[] = {'0', '1', '2', '5', '9', 'A', 'B', 'E', 'F', '4', '6', VK_BACK, VK_DELETE, VK_HOME,
                          VK_END, VK_LEFT, VK_RIGHT, VK_UP, VK_DOWN, VK_OEM_PERIOD, VK_OEM_COMMA, VK_OEM_MINUS,
                          VK_OEM_PLUS, VK_ADD, VK_SUBTRACT, VK_DECIMAL, VK_NUMPAD7, 'C', 'X', 'V', 'Z', VK_TAB,
                          VK_SEPARATOR, '3', '7', '8'};

void CheckSelection(const TNumIO2& N) {
  const int32_t n = static_cast<int32_t>(N.Text().size());
  FUZZ_CHECK(0 <= N.SelBegin());
  FUZZ_CHECK(N.SelBegin() <= N.SelEnd());
  FUZZ_CHECK(N.SelEnd() <= n);
  FUZZ_CHECK(0 <= N.CaretPos() && N.CaretPos() <= n);
}

// The field holds a text it takes, whose number Value reads, with the one
// separator it writes.
void CheckText(const TNumIO2& N) {
  const std::string& t = N.Text();
  const TInFormat f = N.InputFormat();
  const bool prefix = f == itDynamic && (t == "$" || t == "%" || t == "&");
  if (t.empty() || t == "-" || t == "+" || prefix) {
    FUZZ_CHECK(N.Value() == 0);
    return;
  }
  FUZZ_CHECK(N.CheckValidity(t));
  if (N.DecPlaceSep() == dsBoth) FUZZ_CHECK(t.find(',') == std::string::npos);
  // a decimal integer shown is the number Value reads
  if (f == itInt) FUZZ_CHECK(N.Value() == static_cast<double>(std::strtoll(t.c_str(), nullptr, 10)));
  const bool prefixed = t[0] == '$' || t[0] == '%' || t[0] == '&';
  if (f == itExp || f == itFloat || f == itFixPoint || (f == itDynamic && !prefixed)) {
    const std::string seps = qelfuzz::SeparatorsOf(N.DecPlaceSep());
    const bool exp = f == itExp || f == itDynamic;
    FUZZ_CHECK(qelfuzz::TakesDecimal(t, seps, exp, f == itFixPoint ? N.FixPointDecPlaces() : -1));
    FUZZ_CHECK(qelfuzz::Near(N.Value(), qelfuzz::DecimalValue(t, seps, exp)));
  }
}

// A value of any magnitude: the bits of a double, or m * 10^e.
double AnyValue(qelfuzz::TInput& In) {
  if (In.Bool()) return In.Double();
  const double m = In.Int32() / 65536.0;
  const int32_t e = In.Small(0, 255) + In.Small(0, 255) - 330;
  return m * std::pow(10.0, e);
}

// How far the text of V in the current format may read from V.
bool ReadsBack(const TNumIO2& N, double V) {
  const double got = N.Value();
  const double a = std::fabs(V);
  switch (N.InputFormat()) {
    case itExp: {
      // at least two significant digits are written
      const int32_t d = std::max(N.SignificantDigits(), 2);
      return std::fabs(got - V) <= a * std::pow(10.0, 1 - d) + 1e-322;
    }
    case itFloat:
    case itFixPoint:
      return std::fabs(got - V) <= 0.5 * std::pow(10.0, -N.FixPointDecPlaces()) * (1 + 1e-9) + a * 4e-16;
    case itDynamic: return std::fabs(got - V) <= 0.5 + a * 4e-16;
    case itInt: return std::fabs(got - std::clamp(V, -2147483648.0, 2147483647.0)) <= 0.5;
    default:
      // 32-bit integers and patterns: only values that fit are kept
      return a > 2147483647.0 || V < 0 || std::fabs(got - V) <= 0.5;
  }
}

bool InRange(const TNumIO2& N, double V) {
  return std::isfinite(V) && V >= N.RangeLow() && V <= N.RangeHigh() && std::fabs(V) <= 1.7e308;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  (void)kHeadless;
  qelfuzz::TInput in(Data, Size);
  TAppGuard app;
  auto form = std::make_unique<TForm>(nullptr);
  form->SetBounds(0, 0, 215, 55);  // small: every control draws into a bitmap of its size
  auto* num = new TNumIO2(form.get());
  num->SetParent(form.get());
  num->SetBounds(10, 10, 200, 40);
  num->SetInputFormat(static_cast<TInFormat>(in.Small(0, 7)));
  num->SetDecPlaceSep(static_cast<TDecPSep>(in.Small(0, 3)));
  num->SetFixPointDecPlaces(in.Small(0, 16));
  num->SetSignificantDigits(in.Small(0, 16));
  switch (in.Small(0, 3)) {
    case 0: break;  // 0..1000
    case 1:
      num->SetRangeLow(-1.7e308);
      num->SetRangeHigh(1.7e308);
      break;
    case 2:
      num->SetRangeLow(AnyValue(in));
      num->SetRangeHigh(AnyValue(in));
      break;
    default:
      num->SetRangeLow(-100);
      num->SetRangeHigh(100);
      break;
  }
  num->SetBeep(true);
  form->Show();
  num->SetFocus();
  TApplication& a = Application();
  CheckSelection(*num);
  CheckText(*num);
  bool shiftSelecting = false;  // the last step selected with Shift and a caret key
  for (int steps = 0; in.Left() > 0 && steps < 200; ++steps) {
    const bool wasSelecting = shiftSelecting;
    shiftSelecting = false;
    switch (in.Small(0, 15)) {
      case 0:
      case 1:
      case 2:
      case 3:
      case 4: {
        const uint16_t key = kKeys[in.Byte() % std::size(kKeys)];
        const uint8_t bits = in.Byte();
        TShiftState shift;
        if (bits & 1) shift.Include(ssShift);
        if (bits & 2) shift.Include(ssCtrl);
        if ((bits & 12) == 12) shift.Include(ssAlt);
        const int32_t caret = num->CaretPos();
        const int32_t anchor = caret == num->SelBegin() ? num->SelEnd() : num->SelBegin();
        // Backspace and Delete keep a fixed-point text's point: never refused.
        const bool fixedDeletion = (key == VK_BACK || key == VK_DELETE) && shift.Empty() &&
                                   num->InputFormat() == itFixPoint && num->CheckValidity(num->Text());
        const int32_t beeps = a.MessageBeepCount();
        a.PostKey(num, key, shift);
        a.ProcessMessages();
        if (fixedDeletion) FUZZ_CHECK(a.MessageBeepCount() == beeps);
        if ((key == VK_HOME || key == VK_END || key == VK_LEFT || key == VK_RIGHT) && shift == TShiftState{ssShift}) {
          // A selection made with the keys grows or shrinks at the caret.
          const int32_t c = num->CaretPos();
          if (wasSelecting) FUZZ_CHECK(num->SelBegin() == std::min(anchor, c) && num->SelEnd() == std::max(anchor, c));
          shiftSelecting = true;
        }
        break;
      }
      case 5: num->SetSelBegin(in.Small(-2, 40)); break;
      case 6: num->SetSelEnd(in.Small(-2, 40)); break;
      case 7: num->SetText(in.Field()); break;
      case 8:
        Clipboard().SetAsText(std::string(in.Field()));
        a.PostKey(num, 'V', TShiftState{ssCtrl});
        a.ProcessMessages();
        break;
      case 9: {
        const double v = AnyValue(in);
        num->SetValue(v);
        if (InRange(*num, v)) FUZZ_CHECK(ReadsBack(*num, v));
        break;
      }
      case 10:
      case 11: {
        // Rewriting the value with other digits keeps it.
        const double before = num->Value();
        const TInFormat f = num->InputFormat();
        if (in.Bool())
          num->SetSignificantDigits(in.Small(0, 16));
        else
          num->SetFixPointDecPlaces(in.Small(0, 16));
        const bool rewritten = f == itExp || f == itFloat || f == itFixPoint;
        if (rewritten && InRange(*num, before)) FUZZ_CHECK(ReadsBack(*num, before));
        break;
      }
      case 12: num->SetInputFormat(static_cast<TInFormat>(in.Small(0, 7))); break;
      case 13: {
        const int32_t x = in.Small(0, 220);
        a.PostClick(num, x, in.Small(0, 45));
        a.ProcessMessages();
        break;
      }
      case 14: {
        // A number typed or pasted over everything gives that number.
        double v = 0;
        const TInFormat f = num->InputFormat();
        std::string text = qelfuzz::NumberText(f, num->FixPointDecPlaces(), in, v);
        const std::string seps = qelfuzz::SeparatorsOf(num->DecPlaceSep());
        const bool paste = in.Bool(), pad = in.Bool();
        const char c = seps[in.Byte() % seps.size()];
        for (char& ch : text)
          if (ch == '.') ch = c;
        a.PostKey(num, 'A', TShiftState{ssCtrl});
        if (paste) {
          Clipboard().SetAsText(text);
          a.PostKey(num, 'V', TShiftState{ssCtrl});
        } else {
          for (const qelfuzz::TKeyStroke& k : qelfuzz::KeysFor(text, pad, in.Bool() ? ',' : '.'))
            a.PostKey(num, k.Code, k.Shift ? TShiftState{ssShift} : TShiftState{});
        }
        a.ProcessMessages();
        FUZZ_CHECK(qelfuzz::Near(num->Value(), v));
        break;
      }
      default: {
        // Another separator keeps the number.
        const double before = num->Value();
        num->SetDecPlaceSep(static_cast<TDecPSep>(in.Small(0, 3)));
        FUZZ_CHECK(num->Value() == before);
        break;
      }
    }
    CheckSelection(*num);
    CheckText(*num);
  }
  form.reset();
  Clipboard().Clear();
  return 0;
}
