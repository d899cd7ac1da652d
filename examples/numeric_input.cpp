// The numeric edit box and the numeric input control on one form.  On a
// desktop it opens as a window to type into (and prints the values when it is
// closed); without one (or with QEL_HOST=headless) it runs a scripted session
// of typing, a refused key, spin-button presses and a gauge drag and saves
// what the form shows as PNG:  numeric_input [folder]
//
// A refused edit is told at the foot of the form when it happens, until the
// next accepted change.  The fixed-point boxes start with a value (the edit
// box's with a decimal comma), and the form says how to type into them: the
// point stays where it is, and typed in front of it the point takes the
// caret behind it, so select all and type the number; in the self-drawn
// field each decimal then takes the place of the digit at the caret.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <functional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "qel/controls/Qel_numio.h"
#include "qel/platform/Clipbrd.h"
#include "qel/platform/Forms.h"
#include "qel/platform/StdCtrls.h"
#include "qel/platform/SysUtils.h"

using namespace qel;

namespace {

// Both controls beep on a refused edit (with Beep set); these tell the form
// which edit it was.
using TRefusedEvent = std::function<void(const std::string& Box, const std::string& Why)>;

// A byte as an escape: \n, \r, \t, \\ or \xNN.
std::string Escape(unsigned char C) {
  switch (C) {
    case '\\': return "\\\\";
    case '\n': return "\\n";
    case '\r': return "\\r";
    case '\t': return "\\t";
    default: return std::string("\\x") + "0123456789ABCDEF"[C >> 4] + "0123456789ABCDEF"[C & 15];
  }
}

// A text told on the form: control characters (a pasted line break or tab)
// and stray bytes shown as escapes ("42\n"), so the quote around it stays on
// its line; cut to a length that fits the line, never inside a character.
std::string Told(const std::string& Text) {
  std::vector<std::string> shown;
  for (size_t i = 0; i < Text.size();) {
    const auto c = static_cast<unsigned char>(Text[i]);
    // the bytes of one UTF-8 character (0: a stray byte)
    size_t n = c < 0x80 ? 1 : c >= 0xC2 && c < 0xE0 ? 2 : c >= 0xE0 && c < 0xF0 ? 3 : c >= 0xF0 && c < 0xF5 ? 4 : 0;
    for (size_t k = 1; k < n; ++k)
      if (i + k >= Text.size() || (static_cast<unsigned char>(Text[i + k]) & 0xC0) != 0x80) n = 0;
    const bool escaped = c < 0x20 || c == 0x7F || c == '\\' || n == 0;
    shown.push_back(escaped ? Escape(c) : Text.substr(i, n));
    i += std::max<size_t>(n, 1);
  }
  // one column for a character, one for each character of an escape
  const auto width = [](const std::string& Piece) { return Piece[0] == '\\' ? Piece.size() : size_t{1}; };
  size_t total = 0;
  for (const std::string& piece : shown) total += width(piece);
  std::string out;
  size_t used = 0;
  for (const std::string& piece : shown) {
    if (total > 24 && used + width(piece) > 21) return out + "...";
    out += piece;
    used += width(piece);
  }
  return out;
}

// The separator a box writes, and what it takes in words.
char Separator(TDecPSep Sep) {
  return Sep == dsComma || (Sep == dsSystem && FormatSettings.DecimalSeparator == ',') ? ',' : '.';
}

// A limit in the digits of the format: hexadecimal for itHex, whose texts
// are 32-bit patterns read as signed numbers (FFFFFFFF is -1).
std::string Limit(TInFormat Format, double Value) {
  if (Format != itHex || Value < -2147483648.0 || Value > 2147483647.0) return FloatToStr(Value);
  const auto v = static_cast<int64_t>(Value);
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, v < 0 ? -v : v, 16).ptr;
  std::string s(digits, end);
  std::transform(s.begin(), s.end(), s.begin(), [](char c) { return c >= 'a' ? static_cast<char>(c - 32) : c; });
  return (v < 0 ? "-" : "") + s;
}

std::string Wants(TInFormat Format, TDecPSep Sep, int32_t Decimals, double Low, double High) {
  const std::string c(1, Separator(Sep));
  const std::string point = Sep == dsBoth ? "a point (or comma)" : c == "," ? "a decimal comma" : "a decimal point";
  switch (Format) {
    case itExp: return "a number with " + point + " and an exponent, as 6" + c + "022e23";
    case itFloat: return "a number with " + point + ", as 42" + c + "5";
    case itFixPoint:
      return "a number with " + std::to_string(Decimals) + (Decimals == 1 ? " decimal" : " decimals") + " behind " +
             point + ", as -3" + c + "14" + std::string(static_cast<size_t>(std::max(Decimals - 2, 0)), '0');
    case itInt: return "a whole number from -2147483648 to 2147483647";
    case itHex:
      return "hexadecimal digits, " + Limit(Format, Low) + " to " + Limit(Format, High);
    case itOct: return "up to 11 octal digits, 0 to 7 (32 bits)";
    case itBin: return "up to 32 binary digits, 0 and 1";
    default: return "a number as 1" + c + "5e3, or $, % or & and hexadecimal, binary or octal digits";
  }
}

// The edit box checks the text after the change: a beep during the check is
// a refusal of the text typed.
class TTellingNumIO : public TNumIO {
 public:
  TTellingNumIO(TComponent* AOwner, std::string Name, TRefusedEvent Refused)
      : TNumIO(AOwner), FName(std::move(Name)), FRefused(std::move(Refused)) {}

  // A text of several lines is refused before any change: told here.
  void PasteFromClipboard() override {
    const int32_t beeps = Application().MessageBeepCount();
    FTold = false;
    TNumIO::PasteFromClipboard();
    if (Application().MessageBeepCount() != beeps && !FTold)
      FRefused(FName + ": the text pasted, \"" + Told(Clipboard().AsText()) + "\"", FName + " takes one number.");
  }

 protected:
  void Change() override {
    const std::string typed = Text();
    const int32_t beeps = Application().MessageBeepCount();
    TNumIO::Change();
    if (Application().MessageBeepCount() == beeps) return;
    FTold = true;
    FRefused(FName + ": \"" + Told(typed) + "\"", Why(typed));
  }

 private:
  std::string Why(const std::string& Typed) const {
    double v = 0;
    const char own = Separator(DecPlaceSep()), other = own == '.' ? ',' : '.';
    std::string mended = Typed;
    std::replace(mended.begin(), mended.end(), other, own);
    const std::string takes = FName + " takes ";
    if (ConvertNumString(Typed, v))
      return takes + "numbers from " + Limit(InputFormat(), RangeLow()) + " to " + Limit(InputFormat(), RangeHigh()) +
             "; " + Told(Typed) + " lies outside.";
    // the other separator: the one the box takes, in plain words
    if (DecPlaceSep() != dsBoth && mended != Typed && ConvertNumString(mended, v))
      return takes + (own == ',' ? "a decimal comma: " : "a decimal point: ") + Told(mended) + ", not " + Told(Typed) +
             ".";
    return takes + Wants(InputFormat(), DecPlaceSep(), FixPointDecPlaces(), RangeLow(), RangeHigh()) + ".";
  }

  std::string FName;
  TRefusedEvent FRefused;
  bool FTold = false;
};

// What a key of the self-drawn field is called in a refusal.
std::string KeyName(uint16_t Key, TShiftState Shift) {
  if (Shift.Contains(ssCtrl) && Key == 'V') return "the text pasted, \"" + Told(Clipboard().AsText()) + "\"";
  const std::string ctrl = Shift.Contains(ssCtrl) ? "Ctrl+" : "";
  if ((Key >= '0' && Key <= '9') || (Key >= 'A' && Key <= 'Z')) {
    const char shifted = Shift.Contains(ssShift) && Key >= '4' && Key <= '6' ? "$%&"[Key - '4'] : char(Key);
    return "the key " + ctrl + std::string(1, shifted);
  }
  switch (Key) {
    case VK_OEM_PERIOD: return "the key .";
    case VK_OEM_COMMA: return "the key ,";
    case VK_OEM_MINUS:
    case VK_SUBTRACT: return "the key -";
    case VK_OEM_PLUS:
    case VK_ADD: return "the key +";
    case VK_DECIMAL:
    case VK_SEPARATOR: return "the pad's decimal key";
    default: return "a key it has no use for";
  }
}

// Whether a pasted text is a decimal number too large for any field (beyond
// 1.7E+308, where the library's scanners stop).
bool BeyondTheDoubles(const std::string& Clip) {
  std::string t;
  for (char c : Clip)
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') t += c == ',' ? '.' : c;
  double v = 0;
  const auto [end, error] = std::from_chars(t.data(), t.data() + t.size(), v);
  return end == t.data() + t.size() && !t.empty() && (error == std::errc::result_out_of_range || std::fabs(v) > 1.7e308);
}

// The self-drawn field checks every key before it takes effect.
class TTellingNumIO2 : public TNumIO2 {
 public:
  TTellingNumIO2(TComponent* AOwner, TRefusedEvent Refused) : TNumIO2(AOwner), FRefused(std::move(Refused)) {
    SetBeep(true);
  }

 protected:
  void KeyDown(uint16_t& Key, TShiftState Shift) override {
    const std::string name = KeyName(Key, Shift);
    const bool tooLarge = Shift.Contains(ssCtrl) && Key == 'V' && BeyondTheDoubles(Clipboard().AsText());
    const int32_t beeps = Application().MessageBeepCount();
    TNumIO2::KeyDown(Key, Shift);
    if (Application().MessageBeepCount() == beeps) return;
    const std::string takes =
        tooLarge ? "numbers up to 1.7E+308 in size"
                 : Wants(InputFormat(), DecPlaceSep(), FixPointDecPlaces(), RangeLow(), RangeHigh());
    FRefused(LeftText() + ": " + name, LeftText() + " takes " + takes + "; " + Told(Text()) + " stays.");
  }

 private:
  TRefusedEvent FRefused;
};

TLabel* Caption(TForm& Form, int32_t X, int32_t Y, const std::string& Text, bool Bold = false) {
  auto* l = new TLabel(&Form);
  l->SetParent(&Form);
  l->SetLeft(X);
  l->SetTop(Y);
  if (Bold) l->Font().SetStyle({fsBold});
  l->SetCaption(Text);
  return l;
}

TNumIO* Box(TForm& Form, int32_t Y, TInFormat Format, TDecPSep Sep, double Low, double High,
            const std::string& Label, const std::string& Name, const TRefusedEvent& Refused,
            const TNotifyEvent& Accepted) {
  Caption(Form, 12, Y + 4, Label);
  auto* e = new TTellingNumIO(&Form, Name, Refused);
  e->SetParent(&Form);
  e->SetBounds(150, Y, 110, 23);
  e->SetInputFormat(Format);
  e->SetDecPSep(Sep);
  e->SetRangeHigh(High);
  e->SetRangeLow(Low);
  // Last: every setting checks the text, and a refusal would be told.
  e->SetBeep(true);
  e->OnChange = Accepted;
  return e;
}

TNumIO2* Field(TForm& Form, int32_t Y, const std::string& Left, const std::string& Right, const TRefusedEvent& Refused,
               const TNotifyEvent& Accepted) {
  auto* n = new TTellingNumIO2(&Form, Refused);
  n->SetParent(&Form);
  n->SetBounds(284, Y, 240, 28);
  n->SetLeftSpace(70);
  n->SetTextBoxWidth(90);
  n->SetLeftText(Left);
  n->SetRightText(Right);
  n->OnChange = Accepted;
  return n;
}

int Run(const std::string& Folder) {
  const std::string file = Folder + "/numeric_input.png";
  TApplication& app = Application();
  const bool desktop = DesktopHost();
  // without a desktop: the same session, tick for tick, on every run
  if (!desktop) app.SetVirtualClock(true);

  TForm form(nullptr);
  form.SetBounds(0, 0, 540, 466);
  form.SetCaption("Numeric input");
  // smaller, the window would cut the controls and texts off
  form.Constraints().SetMinWidth(540);
  form.Constraints().SetMinHeight(466);

  Caption(form, 12, 10, "TNumIO: edit boxes that refuse", true);
  Caption(form, 284, 10, "TNumIO2: self-drawn numeric fields", true);
  // The last refused edit, told when it happens and until a change is
  // accepted, under everything (where a long text meets no control).
  TLabel* refused = Caption(form, 12, 424, "", true);
  TLabel* why = Caption(form, 12, 442, "");
  // the texts told name '&' as it is
  refused->SetShowAccelChar(false);
  why->SetShowAccelChar(false);
  const TRefusedEvent tell = [refused, why](const std::string& Box, const std::string& Why) {
    refused->SetCaption("Refused in " + Box);
    why->SetCaption(Why);
  };
  const TNotifyEvent accepted = [refused, why](TObject*) {
    refused->SetCaption("");
    why->SetCaption("");
  };

  TNumIO* real = Box(form, 40, itFloat, dsBoth, 0, 100, "Float 0..100", "Float 0..100", tell, accepted);
  TNumIO* fixed = Box(form, 72, itFixPoint, dsComma, -10, 10, "Fixed point, comma", "Fixed point", tell, accepted);
  fixed->SetValue(1.5);
  TNumIO* hex = Box(form, 104, itHex, dsBoth, 0, 65535, "Hexadecimal", "Hexadecimal", tell, accepted);
  TNumIO* dynamic = Box(form, 136, itDynamic, dsBoth, -1e6, 1e6, "Dynamic ($ % &&)", "Dynamic", tell, accepted);
  TNumIO* exp = Box(form, 168, itExp, dsBoth, -1e30, 1e30, "Exponent", "Exponent", tell, accepted);
  TNumIO* bin = Box(form, 200, itBin, dsBoth, 0, 1023, "Binary, Value := 300", "Binary", tell, accepted);
  bin->SetValue(300);

  TNumIO2* volts = Field(form, 38, "Supply", "V", tell, accepted);
  volts->SetRangeHigh(24);
  volts->SetButVisible(true);
  volts->SetButIncrem(0.5);
  volts->SetValue(11.5);

  TNumIO2* gain = Field(form, 74, "Gain", "dB", tell, accepted);
  gain->SetHeight(40);
  gain->SetGaugeVisible(true);
  gain->SetGaugeLeftMargin(72);
  gain->SetGaugeWidth(90);
  gain->SetGaugeColor(clTeal);
  gain->SetRangeLow(-20);
  gain->SetRangeHigh(20);
  gain->SetFrameStyle(fsRaised);
  gain->SetValue(0);

  TNumIO2* steps = Field(form, 122, "Aperture", "f", tell, accepted);
  steps->SetHeight(40);
  steps->SetInputFormat(itFixPoint);
  steps->SetFixPointDecPlaces(1);
  steps->ButtonPivots = {1.4, 2, 2.8, 4, 5.6, 8, 11, 16};
  steps->SetRangeLow(1.4);
  steps->SetRangeHigh(16);
  steps->SetButVisible(true);
  steps->SetGaugeVisible(true);
  steps->SetGaugeLeftMargin(72);
  steps->SetGaugeWidth(90);
  steps->SetGaugeFrameStyle(fsSimple);
  steps->SetValue(4);

  // Eight hexadecimal digits are a 32-bit pattern read as a signed number
  // (FFFFFFFF is -1): the mask takes the positive ones, and says so.
  TNumIO2* mask = Field(form, 170, "Mask", "hex", tell, accepted);
  mask->SetInputFormat(itHex);
  mask->SetFrameStyle(fsEmbossed);
  mask->SetColorScheme(csSystem);
  mask->SetAlignment(taRightJustify);
  mask->SetLeftTextAlignment(taLeftJustify);
  mask->SetRangeHigh(0x7FFFFFFF);
  mask->SetHint("0 to 7FFFFFFF: FFFFFFFF would read as -1");
  mask->SetShowHint(true);

  TNumIO2* load = Field(form, 206, "Load", "%", tell, accepted);
  load->SetRangeHigh(100);
  load->SetValue(112.5);

  TNumIO2* off = Field(form, 242, "Disabled", "mm", tell, accepted);
  off->SetButVisible(true);
  off->SetValue(3.25);
  off->SetEnabled(false);

  TNumIO2* typed = Field(form, 278, "Typed", "kg", tell, accepted);
  typed->SetInputFormat(itFixPoint);
  typed->SetAlignment(taLeftJustify);
  typed->SetValue(0);

  // How the fixed-point boxes take a number: the point never moves.
  Caption(form, 12, 322, "Fixed point: the point stays put; typed again, the caret steps behind it.", true);
  Caption(form, 12, 342, "Select all and type the number: -3,14 in the edit box, 7.25 in the field,");
  Caption(form, 12, 360, "where each decimal takes the place of the digit at the caret and Backspace");
  Caption(form, 12, 378, "puts a 0 in place of the one before it.  An emptied edit box keeps its last");
  Caption(form, 12, 396, "number until you type a new one.");

  // Setting the boxes up refuses nothing.
  if (!refused->Caption().empty()) {
    std::fprintf(stderr, "numeric_input: %s before any input\n", refused->Caption().c_str());
    return 1;
  }
  // The mask's range holds only numbers its text can show: both ends read
  // back as written, within the range.
  for (double limit : {mask->RangeLow(), mask->RangeHigh()}) {
    mask->SetValue(limit);
    if (mask->Value() != limit || mask->OutOfRange()) {
      std::fprintf(stderr, "numeric_input: the mask's limit %g shows as %s\n", limit, mask->Text().c_str());
      return 1;
    }
  }
  mask->SetValue(0xBEEF);

  auto report = [&] {
    std::printf("float %s, fixed %s, hex %s = %g, dynamic %s = %g, exponent %g\n", real->Text().c_str(),
                fixed->Text().c_str(), hex->Text().c_str(), hex->Value(), dynamic->Text().c_str(),
                dynamic->Value(), exp->Value());
    std::printf("supply %g, gain %g, aperture %g, typed %s\n", volts->Value(), gain->Value(), steps->Value(),
                typed->Text().c_str());
  };
  if (desktop) {
    app.SetMainForm(&form);
    app.Run();
    report();
    return 0;
  }
  form.Show();

  // The session.  Edit boxes: typing, 3,14 typed into the fixed-point box as
  // the form says and a '-' put in front, a pasted hexadecimal text, a number
  // with an exponent.
  app.PostText(real, "42.5");
  app.PostKey(fixed, VK_HOME);
  app.PostKey(fixed, VK_END, {ssShift});
  app.PostText(fixed, "3,14");
  app.PostKey(fixed, VK_HOME);
  app.PostText(fixed, "-");
  app.PostText(hex, "BEEF");
  Clipboard().SetAsText("$ff");
  app.PostKey(dynamic, 'V', {ssCtrl});
  app.PostText(exp, "6.022e23");
  // Fields: three presses on the supply's up button, a gauge drag to the
  // right, the aperture's down button twice, 7.25 typed over everything in
  // the last field as the form says.
  for (int i = 0; i < 3; ++i) app.PostClick(volts, 70 + 90 + 3 + 9, 6);
  app.Post(TMessage::MouseDown(gain, mbLeft, {}, 80, 34));
  app.Post(TMessage::MouseMove(gain, {ssLeft}, 120, 34));
  app.Post(TMessage::MouseMove(gain, {ssLeft}, 140, 34));
  app.Post(TMessage::MouseUp(gain, mbLeft, {}, 140, 34));
  for (int i = 0; i < 2; ++i) app.PostClick(steps, 70 + 90 + 3 + 9, 22);
  app.ProcessMessages();
  app.PostClick(typed, 80, 14);
  app.PostKey(typed, 'A', {ssCtrl});
  for (uint16_t key : {uint16_t('7'), uint16_t(VK_OEM_PERIOD), uint16_t('2'), uint16_t('5')}) app.PostKey(typed, key);
  // Corrected with Backspace: the last decimal becomes 0, and 5 typed again.
  app.PostKey(typed, VK_END);
  app.PostKey(typed, VK_BACK);
  app.ProcessMessages();
  if (typed->Text() != "7.20" || !refused->Caption().empty()) {
    std::fprintf(stderr, "numeric_input: Backspace at the end of 7.25 gives \"%s\" (%s)\n", typed->Text().c_str(),
                 why->Caption().c_str());
    return 1;
  }
  app.PostKey(typed, '5');
  // Last, a refused key, told at the foot of the form (the next accepted
  // change would clear it).
  app.PostKey(real, VK_HOME);
  app.PostText(real, "9");
  app.ProcessMessages();
  // Half a second: the caret of the focused field blinks off and on again,
  // the others stop.
  app.AdvanceClock(1000);

  TBitmap shot;
  form.PaintTo(shot);
  shot.SaveToFile(file);
  report();
  // The refusal says what the box takes: a pasted "3.5" in the comma box.
  Clipboard().SetAsText("3.5");
  app.PostKey(fixed, 'A', {ssCtrl});
  app.PostKey(fixed, 'V', {ssCtrl});
  app.ProcessMessages();
  if (why->Caption() != "Fixed point takes a decimal comma: 3,5, not 3.5.") {
    std::fprintf(stderr, "numeric_input: a pasted 3.5 in the comma box is told as \"%s\"\n", why->Caption().c_str());
    return 1;
  }
  // The refusal told stays until the next accepted change, and no longer.
  const bool told = !refused->Caption().empty();
  app.PostKey(real, VK_END);
  app.PostText(real, "1");
  app.ProcessMessages();
  if (!told || !refused->Caption().empty() || !why->Caption().empty()) {
    std::fprintf(stderr, "numeric_input: the refused edit is not told until the next accepted change\n");
    return 1;
  }
  // Pasted as a spreadsheet cell copies it: the white space around the
  // number goes, in the field and in the comma box alike; a tab inside is
  // refused and told as an escape, on the line of the quote.
  const auto paste = [&](TWinControl* Box, const std::string& Clip) {
    Clipboard().SetAsText(Clip);
    app.PostKey(Box, 'A', {ssCtrl});
    app.PostKey(Box, 'V', {ssCtrl});
    app.ProcessMessages();
  };
  paste(typed, "42\n");
  paste(fixed, " 4,25 ");
  if (typed->Text() != "42.00" || fixed->Text() != "4,25" || !refused->Caption().empty()) {
    std::fprintf(stderr, "numeric_input: pasted cells give %s and %s (%s)\n", typed->Text().c_str(),
                 fixed->Text().c_str(), why->Caption().c_str());
    return 1;
  }
  paste(typed, "4\t2");
  if (refused->Caption() != "Refused in Typed: the text pasted, \"4\\t2\"") {
    std::fprintf(stderr, "numeric_input: a pasted tab is told as \"%s\"\n", refused->Caption().c_str());
    return 1;
  }
  // Backspace from the end of 7.25 down to the whole digit leaves 0.00, and
  // a digit typed then takes the place of that 0.
  app.PostKey(typed, 'A', {ssCtrl});
  for (uint16_t key : {uint16_t('7'), uint16_t(VK_OEM_PERIOD), uint16_t('2'), uint16_t('5'), uint16_t(VK_END)})
    app.PostKey(typed, key);
  for (int i = 0; i < 3; ++i) app.PostKey(typed, VK_BACK);
  app.ProcessMessages();
  const std::string cleared = typed->Text();
  app.PostKey(typed, '3');
  app.ProcessMessages();
  if (cleared != "0.00" || typed->Text() != "3.00") {
    std::fprintf(stderr, "numeric_input: 7.25 cleared with Backspace gives %s, then %s\n", cleared.c_str(),
                 typed->Text().c_str());
    return 1;
  }
  // What a field shows is what it reads: a run of 400 nines (beyond the
  // largest double) is refused and told; hexadecimal digits pasted over the
  // mask show as the mask writes them.
  const double supply = volts->Value();
  paste(volts, std::string(400, '9'));
  if (volts->Value() != supply || refused->Caption() != "Refused in Supply: the text pasted, \"999999999999999999999...\"" ||
      why->Caption() != "Supply takes numbers up to 1.7E+308 in size; 13.00 stays.") {
    std::fprintf(stderr, "numeric_input: 400 nines pasted give %s, %g (%s)\n", volts->Text().c_str(), volts->Value(),
                 refused->Caption().c_str());
    return 1;
  }
  paste(mask, "beef");
  if (mask->Text() != "0000BEEF" || mask->Value() != 0xBEEF) {
    std::fprintf(stderr, "numeric_input: beef pasted over the mask shows %s\n", mask->Text().c_str());
    return 1;
  }
  std::printf("wrote %s\n", file.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(argc > 1 ? argv[1] : ".");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "numeric_input: %s\n", e.what());
    return 1;
  }
}
