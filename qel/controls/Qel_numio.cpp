// The numeric edit box and the number texts both numeric controls share.
#include "qel/controls/Qel_numio.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "qel/controls/detail/NumText.h"
#include "qel/core/Qel_stringl.h"
#include "qel/core/Qel_univconst.h"
#include "qel/numerics/Qel_math1.h"
#include "qel/platform/Clipbrd.h"
#include "qel/platform/Forms.h"
#include "qel/platform/SysUtils.h"
#include "qel/platform/System.h"

namespace qel {

namespace widget::detail {

int32_t SeparatorMode(TDecPSep Sep) {
  switch (Sep) {
    case dsDot: return 1;
    case dsComma: return 2;
    case dsBoth: return 3;
    default: return FormatSettings.DecimalSeparator == ',' ? 2 : 1;
  }
}

char SeparatorChar(TDecPSep Sep) { return SeparatorMode(Sep) == 2 ? ',' : '.'; }

bool IsSeparator(char C, TDecPSep Sep) {
  const int32_t mode = SeparatorMode(Sep);
  return (C == '.' && mode != 2) || (C == ',' && mode != 1);
}

size_t FindSeparator(std::string_view S, TDecPSep Sep) {
  for (size_t i = 0; i < S.size(); ++i)
    if (IsSeparator(S[i], Sep)) return i;
  return std::string_view::npos;
}

std::string WithSeparator(std::string S, TDecPSep Sep) {
  const char sep = SeparatorChar(Sep);
  if (sep != '.')
    for (char& c : S)
      if (c == '.') c = sep;
  return S;
}

void ChangeSeparators(std::string& S, TDecPSep From, TDecPSep To) {
  if (From == To) return;
  const char to = SeparatorChar(To), from = SeparatorChar(From);
  for (char& c : S)
    if (From == dsBoth ? (c == '.' || c == ',') : c == from) c = to;
}

void OwnSeparator(std::string& S, TDecPSep Sep) {
  if (Sep == dsBoth) std::replace(S.begin(), S.end(), ',', '.');
}

int32_t SaturatedDecimal(std::string_view S, bool& Fits) {
  bool negative = false;
  size_t i = 0;
  if (!S.empty() && (S[0] == '+' || S[0] == '-')) {
    negative = S[0] == '-';
    i = 1;
  }
  // Accumulation stops growing once past the 32-bit range.
  uint64_t magnitude = 0;
  for (; i < S.size() && S[i] >= '0' && S[i] <= '9'; ++i)
    magnitude = std::min<uint64_t>(magnitude * 10 + static_cast<uint64_t>(S[i] - '0'), uint64_t{1} << 33);
  const uint64_t limit = negative ? 2147483648u : 2147483647u;
  Fits = magnitude <= limit;
  if (!Fits) return negative ? INT32_MIN : INT32_MAX;
  return negative ? static_cast<int32_t>(-static_cast<int64_t>(magnitude)) : static_cast<int32_t>(magnitude);
}

bool PatternFits32(std::string_view Digits, int32_t Bits) {
  const size_t first = Digits.find_first_not_of('0');
  if (first == std::string_view::npos) return true;
  const std::string_view d = Digits.substr(first);
  if (d.size() > 32) return false;
  const char c = static_cast<char>(d[0] | 0x20);
  int32_t lead = c >= 'a' ? c - 'a' + 10 : c - '0';
  int32_t bits = 0;
  for (; lead > 0; lead >>= 1) ++bits;
  return bits + static_cast<int32_t>(d.size() - 1) * Bits <= 32;
}

void UpperHexDigits(std::string& S, TInFormat Format) {
  if (Format == itDynamic) {
    const size_t first = S.find_first_not_of(' ');
    if (first == std::string::npos || S[first] != '$') return;
  } else if (Format != itHex) {
    return;
  }
  for (char& c : S)
    if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 32);
}

std::string_view PastedNumber(std::string_view Clip) {
  constexpr std::string_view space = " \t\r\n\v\f";
  const size_t first = Clip.find_first_not_of(space);
  if (first == std::string_view::npos) return {};
  return Clip.substr(first, Clip.find_last_not_of(space) - first + 1);
}

namespace {

// Whether the number of the significant digits Digits (no leading zeros, a
// first digit at 10^Exponent) lies beyond uc_MaxDouble = 1.7E+308, where
// the scanners stop.
bool BeyondMaxDouble(std::string_view Digits, int64_t Exponent) {
  if (Exponent != 308) return Exponent > 308;
  const size_t last = Digits.find_last_not_of('0');
  const std::string_view d = Digits.substr(0, last + 1);
  const int order = d.substr(0, 2).compare("17");
  return order > 0 || (order == 0 && d.size() > 2);
}

}  // namespace

bool ReadDecimal(std::string_view S, bool AllowExp, TDecPSep Sep, double& Value) {
  Value = 0;
  const size_t n = S.size();
  size_t i = 0;
  const auto skipSign = [&] {
    const bool minus = i < n && S[i] == '-';
    if (i < n && (S[i] == '+' || S[i] == '-')) ++i;
    return minus;
  };
  const auto digits = [&] {
    const size_t from = i;
    while (i < n && S[i] >= '0' && S[i] <= '9') ++i;
    return i - from;
  };
  while (i < n && S[i] == ' ') ++i;
  skipSign();
  const size_t wholeFrom = i, whole = digits();
  size_t fractionFrom = i, fraction = 0;
  if (i < n && IsSeparator(S[i], Sep)) {
    fractionFrom = ++i;
    fraction = digits();
  }
  size_t end = i;
  int32_t exp10 = 0;
  if (AllowExp && whole + fraction > 0 && i < n && (S[i] == 'e' || S[i] == 'E')) {
    ++i;
    const bool negative = skipSign();
    const size_t from = i, count = digits();
    // beyond the scanners' exponent limit the text would read as another number
    int32_t e = 0;
    for (size_t k = from; k < i; ++k)
      if ((e = e * 10 + (S[k] - '0')) > 4200) return false;
    if (count > 0) {
      end = i;
      exp10 = negative ? -e : e;
    }
  }
  if (i != n) return false;
  int32_t pos = 1;
  Value = ScanFPNum(S.substr(0, end), AllowExp, SeparatorMode(Sep), pos);
  // Digits that the scanners read as another number (clamped at their
  // limit, or 0 below the smallest double) are no number of the box.
  std::string significant(S.substr(wholeFrom, whole));
  significant.append(S.substr(fractionFrom, fraction));
  const size_t first = significant.find_first_not_of('0');
  if (first == std::string::npos) return true;
  const int64_t exponent = static_cast<int64_t>(whole) - 1 - static_cast<int64_t>(first) + exp10;
  return Value != 0 && !BeyondMaxDouble(std::string_view(significant).substr(first), exponent);
}

std::string FixedText(std::string_view Typed, int32_t Decimals, TDecPSep Sep, bool InWhole) {
  const size_t start = Typed.find_first_not_of(' ');
  std::string_view t = start == std::string_view::npos ? std::string_view() : Typed.substr(start);
  const bool minus = !t.empty() && t[0] == '-';
  if (!t.empty() && (t[0] == '-' || t[0] == '+')) t.remove_prefix(1);
  const size_t sep = FindSeparator(t, Sep);
  const char c = sep == std::string_view::npos ? SeparatorChar(Sep) : t[sep];
  const std::string_view whole = t.substr(0, sep);
  const std::string_view decimals = sep == std::string_view::npos ? std::string_view() : t.substr(sep + 1);
  const auto n = static_cast<size_t>(Decimals);
  std::string digits(whole);
  digits += decimals.substr(0, n);
  digits.append(n - std::min(n, decimals.size()), '0');
  if (decimals.size() > n && decimals[n] >= '5') {
    size_t i = digits.size();
    while (i > 0 && digits[i - 1] == '9') digits[--i] = '0';
    if (i == 0)
      digits.insert(0, 1, '1');
    else
      ++digits[i - 1];
  }
  std::string w = digits.substr(0, digits.size() - n);
  w.erase(0, std::min(w.find_first_not_of('0'), w.size()));
  if (w.empty() && !(InWhole && whole.empty())) w = "0";
  return (minus ? "-" : "") + w + c + digits.substr(digits.size() - n);
}

std::string ExpText(double V, int32_t Digits) {
  std::string s = strff(V, Digits + 6, -2);
  if (s.find('*') == std::string::npos) return s;
  s = strff(V, Digits + 8, -1);
  const size_t e = s.find('E');
  // " d.dddE+0xxx": the first of four exponent digits is a 0 for every double
  if (e != std::string::npos && e + 2 < s.size() && s[e + 2] == '0') s.erase(e + 2, 1);
  return s;
}

}  // namespace widget::detail

namespace {

using namespace widget::detail;

// The whole text as a number of the format; see TNumIO::ConvertNumString.
bool Convert(std::string_view Text, TInFormat Format, TDecPSep Sep, double& Value) {
  if (Text.empty()) return false;
  Value = 0;
  const size_t start = Text.find_first_not_of(' ');
  std::string t(start == std::string_view::npos ? std::string_view() : Text.substr(start));
  if (t.find(' ') != std::string::npos) return false;
  for (char& c : t)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  if (t.empty()) return true;
  if (Format == itDynamic) {
    switch (t[0]) {
      case '$': Format = itHex; break;
      case '%': Format = itBin; break;
      case '&': Format = itOct; break;
      default: Format = itExp; break;
    }
    if (Format != itExp) t.erase(0, 1);
  }
  int32_t pos = 1;
  bool fits = true;
  switch (Format) {
    case itExp: return ReadDecimal(t, true, Sep, Value);
    case itFloat:
    case itFixPoint: return ReadDecimal(t, false, Sep, Value);
    case itInt:
      Value = ScanDecimal(t, pos);
      SaturatedDecimal(t, fits);
      break;
    case itHex:
      Value = ScanHex(t, pos);
      fits = PatternFits32(std::string_view(t).substr(t[0] == '$' ? 1 : 0), 4);
      break;
    case itOct:
      Value = ScanOctal(t, pos);
      fits = PatternFits32(t, 3);
      break;
    default:
      Value = ScanBin(t, pos);
      fits = PatternFits32(t, 1);
      break;
  }
  // Digits beyond 32 bits would wrap to a number other than the one shown.
  return static_cast<size_t>(pos) == t.size() + 1 && fits;
}

// All significant digits, at least Keep.
std::string TrimZeros(std::string S, size_t Keep) {
  const size_t first = S.find_first_not_of('0');
  const size_t cut = std::min(first == std::string::npos ? S.size() : first, S.size() - std::min(Keep, S.size()));
  return S.erase(0, cut);
}

}  // namespace

// ---- TNumIO --------------------------------------------------------------------------

TNumIO::TNumIO(TComponent* AOwner) : TCustomEdit(AOwner) {
  if (ComponentState().Contains(csDesigning)) {
    FMinimum = -static_cast<double>(uc_MaxDouble);
    FMaximum = static_cast<double>(uc_MaxDouble);
  }
  SetEditText({});
}

void TNumIO::Assign(const TPersistent* Source) {
  if (const auto* s = dynamic_cast<const TNumIO*>(Source)) {
    FInFormat = s->FInFormat;
    FBeep = s->FBeep;
    FMinimum = s->FMinimum;
    FMaximum = s->FMaximum;
    FDecPSep = s->FDecPSep;
    return;
  }
  TCustomEdit::Assign(Source);
}

void TNumIO::AssignTo(TPersistent* Dest) const {
  if (auto* d = dynamic_cast<TNumIO*>(Dest))
    d->Assign(this);
  else
    TCustomEdit::AssignTo(Dest);
}

void TNumIO::SetInputFormat(TInFormat Value) {
  if (Value == FInFormat) return;
  FInFormat = Value;
  CheckAgain(ckSetting);
}

void TNumIO::SetDecPSep(TDecPSep Value) {
  if (Value == FDecPSep) return;
  // The number shown stays, with the new mode's separator.
  std::string t = Text();
  ChangeSeparators(t, FDecPSep, Value);
  ChangeSeparators(FLastText, FDecPSep, Value);
  if (t != Text()) SetEditText(t);
  FDecPSep = Value;
  CheckAgain(ckSeparator);
}

void TNumIO::SetFixPointDecPlaces(int32_t Value) { FFixPDecPl = std::clamp(Value, 1, 8); }

void TNumIO::SetRangeLow(double Value) {
  if (std::isnan(Value)) return;
  if (Value < FMaximum) {
    FMinimum = Value;
  } else {
    FMinimum = FMaximum;
    FMaximum = Value;
  }
  CheckAgain(ckSetting);
}

void TNumIO::SetRangeHigh(double Value) {
  if (std::isnan(Value)) return;
  if (Value > FMinimum) {
    FMaximum = Value;
  } else {
    FMaximum = FMinimum;
    FMinimum = Value;
  }
  CheckAgain(ckSetting);
}

bool TNumIO::ConvertNumString(std::string_view Text, double& Value) const {
  return Convert(Text, FInFormat, FDecPSep, Value);
}

bool TNumIO::Accepts(std::string_view Text, double& Value) const {
  return ConvertNumString(Text, Value) && ((Value >= FMinimum && Value <= FMaximum) || Value == 0);
}

double TNumIO::Value() const {
  const std::string t = Text();
  double v = 0;
  return ConvertNumString(t.empty() ? FLastText : t, v) ? v : 0;
}

void TNumIO::SetValue(double Value) {
  if (std::isnan(Value)) return;
  // the scanners read no magnitude beyond uc_MaxDouble
  Value = std::clamp(Value, -static_cast<double>(uc_MaxDouble), static_cast<double>(uc_MaxDouble));
  std::string t;
  switch (FInFormat) {
    case itExp:
    case itDynamic: t = WithSeparator(ExpText(Value, 6), FDecPSep); break;
    case itFloat: t = WithSeparator(strff(Value, 1, 8), FDecPSep); break;
    case itFixPoint: t = WithSeparator(strff(Value, 1, FFixPDecPl), FDecPSep); break;
    // integers are 32-bit and rounded halves to even, so the text reads back
    case itInt: t = std::to_string(Round<int32_t>(Value)); break;
    case itHex: t = Hex(Round<int32_t>(Value), 8); break;
    case itOct: t = TrimZeros(Octal(Round<int32_t>(Value), 11), 8); break;
    case itBin: t = TrimZeros(Bin(Round<int32_t>(Value), 32), 8); break;
  }
  SetEditText(t);
  // A refused edit returns to the value the program wrote.
  FOldText = FLastText = t;
}

void TNumIO::SetEditText(std::string_view Text) {
  FInternalChg = true;
  SetText(Text);
  // Cleared here too: an unchanged text runs no Change to clear it.
  FInternalChg = false;
}

void TNumIO::RememberBeforeKey(char Char) {
  const int32_t start = SelStart(), caret = CaretPos().X;
  FBeforeKey = {true, Text(), caret == start ? start + SelLength() : start, caret, Char};
}

void TNumIO::KeyDown(uint16_t& Key, TShiftState Shift) {
  FPadKey = Key == VK_DECIMAL || Key == VK_SEPARATOR;
  RememberBeforeKey();
  TAliveToken alive(this);
  TCustomEdit::KeyDown(Key, Shift);
  if (alive) FBeforeKey.Valid = false;
}

void TNumIO::KeyPress(char& Key) {
  // The pad's decimal key types the box's separator, whatever the keyboard
  // layout makes of it.
  if (FPadKey && (Key == '.' || Key == ',')) Key = SeparatorChar(FDecPSep);
  FPadKey = false;
  RememberBeforeKey(Key);
  TAliveToken alive(this);
  TCustomEdit::KeyPress(Key);
  if (alive) FBeforeKey.Valid = false;
}

void TNumIO::PasteFromClipboard() {
  if (ReadOnly()) return;
  const bool text = Clipboard().HasFormat(cfText);
  const std::string clip = text ? Clipboard().AsText() : std::string();
  if (TellClipboardNoAnswer() || !text) return;
  const std::string_view number = PastedNumber(clip);
  if (number.empty()) return;
  // The edit would take the first of several lines: they are no number.
  if (number.find_first_of("\r\n") != std::string_view::npos) {
    Refused();
    return;
  }
  const bool whole = SelLength() >= GetTextLen();
  const TAliveToken alive(this);
  const std::string before = Text();
  UserReplace(number);
  // A pattern pasted over everything is shown as the box writes its value:
  // all its digits.
  double v = 0;
  if (alive && whole && Pattern(FInFormat) && Text() != before && !Text().empty() && Accepts(Text(), v)) {
    SetValue(v);
    SetSelStart(GetTextLen());
  }
}

void TNumIO::DoExit() {
  if (Text().empty() && !FLastText.empty()) {
    SetEditText(FLastText);
    FOldText = FLastText;
  }
  TCustomEdit::DoExit();
}

void TNumIO::CheckAgain(TCheck Check) {
  double v = 0;
  if (Check == ckSetting ? !Accepts(FLastText, v) : !ConvertNumString(FLastText, v)) FLastText.clear();
  FOldText.clear();
  FCheck = Check;
  Change();
  FCheck = ckEdit;
}

bool TNumIO::FixedDeletion(std::string& Text) const {
  const std::string& before = FBeforeKey.Text;
  if (Text.size() >= before.size()) return false;
  size_t at = 0;
  while (at < Text.size() && Text[at] == before[at]) ++at;
  const size_t cut = before.size() - Text.size();
  if (before.compare(at + cut, std::string::npos, Text, at) != 0) return false;  // more than a deletion
  // Deleted alone, a point with only zeros behind it takes them along: the
  // number stays instead of growing by powers of ten.
  if (cut == 1 && at == FindSeparator(before, FDecPSep) && before.find_first_not_of('0', at + 1) == std::string::npos)
    Text.erase(at);
  // What is left of a number whose digits were all deleted (blanks, the
  // point and zeros) is no number the user typed: the box is emptied.
  const size_t first = Text.find_first_not_of(' ');
  if (first == std::string::npos ||
      (IsSeparator(Text[first], FDecPSep) && Text.find_first_not_of('0', first + 1) == std::string::npos))
    Text.clear();
  return true;
}

void TNumIO::Change() {
  if (ComponentState().Contains(csDesigning)) return;
  if (FInternalChg) {
    FInternalChg = false;
    return;
  }
  std::string text = Text();
  // A ',' typed or pasted into a box that takes both separators is written
  // as the '.' the box writes.
  if (FCheck == ckEdit) {
    OwnSeparator(text, FDecPSep);
    UpperHexDigits(text, FInFormat);
  }
  // A check after a changed setting keeps the text as it stands.
  const bool fixed = FInFormat == itFixPoint && FCheck == ckEdit;
  const bool byKey = fixed && FBeforeKey.Valid;
  // The point typed in front of the point the box has takes the place of a
  // selection there and the caret behind the point, with the decimals
  // selected: the digits typed next replace them.
  bool pointTyped = false, deleted = false;
  if (byKey && IsSeparator(FBeforeKey.Char, FDecPSep)) {
    const size_t sep = FindSeparator(FBeforeKey.Text, FDecPSep);
    const int32_t from = std::min(FBeforeKey.Anchor, FBeforeKey.Caret);
    const int32_t to = std::max(FBeforeKey.Anchor, FBeforeKey.Caret);
    if (sep != std::string::npos && to <= static_cast<int64_t>(sep)) {
      text = FBeforeKey.Text;
      text.erase(static_cast<size_t>(from), static_cast<size_t>(to - from));
      pointTyped = true;
    }
  } else if (byKey) {
    deleted = FixedDeletion(text);
  }
  double v = 0;
  // The box may be empty while it is edited; another separator keeps the
  // number, in the range or not.
  const bool accepted = text.empty() || (FCheck == ckSeparator ? ConvertNumString(text, v) : Accepts(text, v));
  if (accepted) {
    const auto pointOf = [this](const std::string& s) {
      const size_t p = FindSeparator(s, FDecPSep);
      return static_cast<int64_t>(p == std::string::npos ? s.size() : p);
    };
    // The caret keeps its place before or behind the point.
    const int64_t fromPoint = pointTyped ? 1 : CaretPos().X - pointOf(text);
    // What the box shows, so that a refused key returns to what the user saw
    // (a fixed-point box never shows a number without its decimals); a
    // deletion adds no whole digit either.
    const bool format = fixed && !text.empty();
    const std::string shown = format ? FixedText(text, FFixPDecPl, FDecPSep, fromPoint <= 0 || deleted) : text;
    const int64_t caret = std::clamp<int64_t>(pointOf(shown) + fromPoint, 0, static_cast<int64_t>(shown.size()));
    const bool changed = !pointTyped || text != FBeforeKey.Text;
    FOldText = shown;
    if (!shown.empty()) FLastText = shown;
    TAliveToken alive(this);
    if (changed) {
      // OnChange sees the text typed, as for the other keys
      if (text != Text()) SetEditText(text);
      TCustomEdit::Change();
    }
    if (alive && format) {
      SetEditText(shown);
      SetSelStart(static_cast<int32_t>(caret));
      if (pointTyped) SetSelLength(static_cast<int32_t>(shown.size() - static_cast<size_t>(caret)));
    }
    return;
  }
  // A refused key leaves the box as it was before it; an edit of the
  // program's steps the caret back over what it inserted.
  const bool asBefore = FBeforeKey.Valid && FBeforeKey.Text == FOldText;
  if (!asBefore) SetSelStart(std::max(0, SelStart() - 1));
  Update();
  SetEditText(FOldText);
  if (asBefore) {
    SetSelStart(FBeforeKey.Anchor);
    SetSelLength(FBeforeKey.Caret - FBeforeKey.Anchor);
  }
  Refused();
}

void TNumIO::Refused() {
  if (FBeep) MessageBeep(MB_OK);
  if (OnRefused) OnRefused(this);
}

}  // namespace qel
