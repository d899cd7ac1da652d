// ScanDateTime: any text with any pattern gives a status (or EConvertError for
// components out of range) and a date that formats back in that pattern to a
// text that reads as the same date; a date written in one of the patterns in
// any of the languages reads back as that date.
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "qel/core/Qel_qelbase.h"
#include "fuzz/FuzzSupport.h"
#include "qel/numerics/Qel_math1.h"
#include "qel/platform/SysUtils.h"

using namespace qel;

namespace {

// A pattern and the fields it names: Year (4 or 2 digits, 0 none), month, day,
// time, seconds.
struct TPattern {
  std::string_view Text;
  int Year;
  bool Month, Day, Time, Seconds;
};
constexpr TPattern kPatterns[] = {
    {"yyyy-MM-dd HH:mm:ss", 4, true, true, true, true},
    {"dd.MM.yyyy", 4, true, true, false, false},
    {"d/M/yyyy h:mm tt", 4, true, true, true, false},
    {"MMMM d, yyyy H:m:s", 4, true, true, true, true},
    {"dddd, dd MMM yyyy hh:mm t", 4, true, true, true, false},
    {"'at' H 'h' m", 0, false, false, true, false},
    {"yy/M/d", 2, true, true, false, false},
    {"M/yyyy", 4, true, false, false, false},
    {"yyyy", 4, false, false, false, false},
    {"HH:mm", 0, false, false, true, false},
    {"MMM-yy", 2, true, false, false, false},
    {"ddd d MMMM yyyy 'um' HH:mm", 4, true, true, true, false},
};

std::string Num(int32_t v, size_t Width) {
  std::string s = std::to_string(v);
  if (s.size() < Width) s.insert(0, Width - s.size(), '0');
  return s;
}

// The text of the date in Pattern (the pattern's literals are the ones above).
std::string Write(std::string_view Pattern, TLanguage Lang, int32_t Y, int32_t M, int32_t D, int32_t H, int32_t Mi,
                  int32_t S, int32_t WeekDay) {
  std::string out;
  for (size_t i = 0; i < Pattern.size();) {
    const char c = Pattern[i];
    size_t n = 1;
    while (i + n < Pattern.size() && Pattern[i + n] == c) ++n;
    const int32_t h12 = H % 12 == 0 ? 12 : H % 12;
    switch (c) {
      case 'y': out += n == 4 ? Num(Y, 4) : Num(Y % 100, 2); break;
      case 'M': out += n == 4 ? std::string(MonthLong[Lang][M - 1]) : n == 3 ? std::string(MonthShort[Lang][M - 1]) : Num(M, n); break;
      case 'd': out += n == 4 ? std::string(WeekDayLong[Lang][WeekDay]) : n == 3 ? std::string(WeekDayShort[Lang][WeekDay]) : Num(D, n); break;
      case 'H': out += Num(H, n); break;
      case 'h': out += Num(h12, n); break;
      case 'm': out += Num(Mi, n); break;
      case 's': out += Num(S, n); break;
      case 't': out += n == 2 ? (H < 12 ? "am" : "PM") : (H < 12 ? "A" : "p"); break;
      case '\'': {
        const size_t close = Pattern.find('\'', i + 1);
        out += Pattern.substr(i + 1, close - i - 1);
        n = close - i + 1;
        break;
      }
      default: out.append(n, c);
    }
    i += n;
  }
  return out;
}

bool IsPatternLetter(char c) { return std::string_view("yMdhHmst").find(c) != std::string_view::npos; }

// One token of a pattern: a run of one letter (Count > 0) or a literal text.
struct TToken {
  char Letter = 0;
  size_t Count = 0;
  std::string Literal;
};

// The tokens as ScanDateTime takes them: letter runs, quoted texts (two quotes
// inside stand for one; an open quote runs to the end) and other runs.
std::vector<TToken> Tokens(std::string_view Format) {
  std::vector<TToken> out;
  size_t i = 0;
  while (i < Format.size()) {
    TToken t;
    const char c = Format[i];
    if (IsPatternLetter(c)) {
      t.Letter = c;
      while (i < Format.size() && Format[i] == c) ++t.Count, ++i;
    } else if (c == '\'') {
      for (++i; i < Format.size(); ++i) {
        if (Format[i] != '\'') {
          t.Literal += Format[i];
        } else if (i + 1 < Format.size() && Format[i + 1] == '\'') {
          t.Literal += '\'';
          ++i;
        } else {
          ++i;
          break;
        }
      }
    } else {
      while (i < Format.size() && !IsPatternLetter(Format[i]) && Format[i] != '\'') t.Literal += Format[i++];
    }
    out.push_back(std::move(t));
  }
  return out;
}

std::string Padded(int32_t V, size_t Width) {
  std::string s = std::to_string(V);
  if (s.size() < Width) s.insert(0, Width - s.size(), ' ');
  return s;
}

// A date that ScanDateTime read from any text in Format formats back, in that
// format, to a text that reads as the same date: the fields it took are the
// fields of the result.  Fixed-width fields are padded with blanks and single
// letters get a blank in front, so that no two numbers run together.
void CheckFormatsBack(std::string_view Format, TLanguage Lang, TDateTime T) {
  const std::vector<TToken> tokens = Tokens(Format);
  bool twelve = false, date = false, halfDay = false;
  for (size_t k = 0; k < tokens.size(); ++k) {
    const TToken& t = tokens[k];
    twelve |= t.Letter == 'h';
    halfDay |= t.Letter == 't';
    date |= t.Letter == 'y' || t.Letter == 'M' || (t.Letter == 'd' && t.Count <= 2);
    // A single letter that read no number stood in the text itself; a number
    // written in its place would run into a literal that begins with a digit,
    // or into the digits of a fixed-width field.
    if (t.Count == 1 && t.Letter != 't' && k + 1 < tokens.size()) {
      const TToken& u = tokens[k + 1];
      if (!u.Literal.empty() && u.Literal[0] >= '0' && u.Literal[0] <= '9') return;
      if (u.Count >= 2 && u.Letter != 't' && !(u.Letter == 'M' && u.Count >= 3) && !(u.Letter == 'd' && u.Count >= 3))
        return;
    }
  }
  // A day of 0 (no date read) cannot be told from 1899-12-30.
  if (date && std::floor(T) == 0) return;
  uint16_t y, m, d, h, n, s, ms;
  DecodeDateTime(T, y, m, d, h, n, s, ms);
  FUZZ_CHECK(ms == 0);
  const TLanguage names = Lang <= lgSpanish ? Lang : lgUnknown;
  const bool pm = halfDay && h >= 12;
  int32_t hour = h;
  if (twelve) hour = halfDay ? (h % 12 == 0 ? 12 : h % 12) : (h == 0 ? 12 : h);
  std::string text;
  for (const TToken& t : tokens) {
    if (t.Count == 0) {
      text += t.Literal;
      continue;
    }
    auto number = [&](int32_t v) { text += t.Count == 1 ? " " + std::to_string(v) : Padded(v, t.Count); };
    switch (t.Letter) {
      case 'y': number(t.Count == 4 ? y : y % 100); break;
      case 'M':
        if (t.Count >= 3) text += (t.Count == 4 ? MonthLong : MonthShort)[names][m - 1];
        else number(m);
        break;
      case 'd':
        if (t.Count >= 3) text += (t.Count == 4 ? WeekDayLong : WeekDayShort)[names][0];
        else number(d);
        break;
      case 'h':
      case 'H': number(hour); break;
      case 'm': number(n); break;
      case 's': number(s); break;
      case 't': text += t.Count == 1 ? (pm ? "p" : "a") : (pm ? "pm" : "am"); break;
    }
  }
  int32_t status = 7;
  const TDateTime again = ScanDateTime(text, Format, Lang, status);
  FUZZ_CHECK(status == 0 && again == T);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  qelfuzz::TInput in(Data, Size);
  const auto lang = static_cast<TLanguage>(in.Small(0, 5));
  if (in.Bool()) {
    const std::string_view format = in.Field();
    const std::string_view text = in.Rest();
    int32_t status = 7;
    try {
      const TDateTime t = ScanDateTime(text, format, lang, status);
      FUZZ_CHECK(status == 0 || status == -1 || status == -2 || status == -3);
      FUZZ_CHECK(std::isfinite(t) && (status == 0 || t == 0));
      if (status == 0) CheckFormatsBack(format, lang, t);
    } catch (const EConvertError&) {
    }
    return 0;
  }
  const TPattern& p = kPatterns[in.Small(0, std::size(kPatterns) - 1)];
  const int32_t y = 1 + static_cast<uint32_t>(in.Int32()) % 9999, m = in.Small(1, 12);
  // a two-digit year may land in another century, with another February
  const int32_t d = 1 + in.Byte() % (p.Year == 2 ? 28 : DaysInAMonth(y, m));
  const int32_t h = in.Small(0, 23), mi = in.Small(0, 59), s = in.Small(0, 59);
  // anything may follow once a character that is no digit ends the last field
  const std::string text = Write(p.Text, static_cast<TLanguage>(lang % 5), y, m, d, h, mi, s, in.Small(0, 6)) +
                           "|" + std::string(in.Rest());
  int32_t status = 7;
  const TDateTime t = ScanDateTime(text, p.Text, lang, status);
  FUZZ_CHECK(status == 0);
  uint16_t yy, mm, dd, hh, nn, ss, ms;
  DecodeDateTime(t, yy, mm, dd, hh, nn, ss, ms);
  if (p.Year == 0) {
    FUZZ_CHECK(yy == 1899 && mm == 12 && dd == 30);
  } else {
    FUZZ_CHECK(p.Year == 4 ? yy == y : yy % 100 == y % 100);
    FUZZ_CHECK(mm == (p.Month ? m : 1) && dd == (p.Day ? d : 1));
  }
  FUZZ_CHECK(hh == (p.Time ? h : 0) && nn == (p.Time ? mi : 0) && ss == (p.Seconds ? s : 0) && ms == 0);
  return 0;
}
