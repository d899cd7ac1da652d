// Binary and octal scanners, digit-string validators, the check of decimal
// fractions being typed, and the pattern-driven date and time scanner.
#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#include "qel/core/detail/Entry.h"
#include "qel/numerics/Qel_math1.h"
#include "qel/numerics/detail/Math1.h"

namespace qel {

namespace {

// Works only for radixes up to ten, since it accepts a contiguous run of characters starting at
// '0'.
bool IsDigitOfRadix(char c, int radix) { return c >= '0' && c < '0' + radix; }

// Pos is 1-based and is left one past the last digit read. With "  101x", radix 2 and Pos 1, the
// blanks move Pos to 3, the digits move it to 6, and the result is 5. Without digits the result is
// 0 and Pos moves past blanks at most.
int32_t ScanRadix(std::string_view S, int32_t& Pos, int radix) {
  const int64_t len = static_cast<int64_t>(S.size());
  if (Pos < 1 || Pos > len) return 0;
  while (Pos < len && S[Pos - 1] == ' ') ++Pos;
  // Unsigned arithmetic makes an overlong digit string wrap modulo 2^32 instead of overflowing a
  // signed integer; the 32 bits are then returned as a signed value.
  uint32_t value = 0;
  while (Pos <= len && IsDigitOfRadix(S[Pos - 1], radix)) {
    value = value * static_cast<uint32_t>(radix) + static_cast<uint32_t>(S[Pos - 1] - '0');
    ++Pos;
  }
  return static_cast<int32_t>(value);
}

template <typename Pred>
bool AllOf(std::string_view S, Pred pred) {
  // Without this test the loop would accept an empty string, as no character could fail.
  if (S.empty()) return false;
  for (char c : S)
    if (!pred(c)) return false;
  return true;
}

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// ---- ScanDateTime ---------------------------------------------------------------------

bool IsPatternLetter(char c) {
  return c == 'y' || c == 'M' || c == 'd' || c == 'h' || c == 'H' || c == 'm' || c == 's' || c == 't';
}

// The integer conversion of a date field: optional blanks, an optional sign and
// digits, nothing after them.
bool FieldToInt(std::string_view s, int32_t& value) {
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  // Also catches input made up of blanks or a lone sign. On every failure the caller's value is
  // left unchanged.
  if (i == s.size()) return false;
  int32_t v = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');  // at most four characters
  }
  value = negative ? -v : v;
  return true;
}

// Consumes the text from the front while ScanDateTime walks the pattern. Each step either removes
// what it matched or sets Status: -1 for literal text that differs, -2 for an unsupported pattern
// field, -3 for a field that cannot be read. The caller must stop at the first nonzero Status.
class DateTimeScanner {
 public:
  // The language indexes the name tables, so a value above lgSpanish is replaced before it can
  // reach them.
  DateTimeScanner(std::string_view text, TLanguage language)
      : FText(text), FLang(language <= lgSpanish ? language : lgUnknown) {}

  int32_t Status = 0;
  int32_t Year = 0, Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0;
  bool TwelveHour = false, BeforeNoon = true;
  // which date fields the pattern names
  bool HasYear = false, HasMonth = false, HasDay = false;

  void Literal(std::string_view lit) {
    // substr clamps at the end of the text, so a text that is too short simply compares unequal.
    if (FText.substr(0, lit.size()) == lit)
      FText.remove_prefix(lit.size());
    else
      Status = -1;
  }

  void Token(char letter, size_t count) {
    switch (letter) {
      case 'y':
        HasYear = true;
        if (count == 4) {
          Field(4, Year);
        } else if (count == 2) {
          int32_t yy = 0;
          if (Field(2, yy)) Year = TwoDigitYear(yy);
        } else {
          Status = -2;
        }
        break;
      case 'M':
        HasMonth = true;
        if (count == 4) Name(MonthLong[FLang], Month);
        else if (count == 3) Name(MonthShort[FLang], Month);
        else Number(letter, count, Month);
        break;
      case 'd':
        // Three or four letters mean a weekday name, which must be present but does not count as a
        // day; HasDay therefore stays false.
        if (count == 3 || count == 4) {
          int32_t weekday = 0;  // read past, not used
          Name(count == 4 ? WeekDayLong[FLang] : WeekDayShort[FLang], weekday);
        } else {
          HasDay = true;
          Number(letter, count, Day);
        }
        break;
      case 'H': Number(letter, count, Hour); break;
      case 'h':
        Number(letter, count, Hour);
        TwelveHour = true;
        break;
      case 'm': Number(letter, count, Minute); break;
      case 's': Number(letter, count, Second); break;
      case 't':
        if (count == 1) {
          // Anything but an a, including the end of the text, counts as afternoon, and the
          // characters are consumed either way. The flag has an effect only if an h field sets
          // TwelveHour.
          BeforeNoon = !FText.empty() && (FText[0] == 'a' || FText[0] == 'A');
        } else if (count == 2) {
          BeforeNoon = LowerCase(FText.substr(0, 2)) == "am";
        } else {
          Status = -2;
          break;
        }
        FText.remove_prefix(std::min(count, FText.size()));
        break;
      default: Status = -2; break;
    }
  }

 private:
  // A field of exactly `width` characters (fewer at the end of the text).
  bool Field(size_t width, int32_t& target) {
    int32_t v;
    // The width is fixed, so "dd" on "5.3" takes "5." and fails, while " 5" or a final "5" gives
    // 5. Text is removed only after a successful conversion.
    if (FText.empty() || !FieldToInt(FText.substr(0, width), v)) {
      Status = -3;
      return false;
    }
    target = v;
    FText.remove_prefix(std::min(width, FText.size()));
    return true;
  }

  // "MM" style fields and single letters; a single letter that finds no number
  // must stand in the text itself.
  void Number(char letter, size_t count, int32_t& target) {
    if (count == 2) {
      Field(2, target);
    } else if (count == 1) {
      // blanks and a sign alone are no number
      size_t i = 0;
      while (i < FText.size() && FText[i] == ' ') ++i;
      if (i < FText.size() && (FText[i] == '+' || FText[i] == '-')) ++i;
      const bool digits = i < FText.size() && FText[i] >= '0' && FText[i] <= '9';
      int32_t pos = 1;
      // A pos still at 1 afterwards means that no number was read; the letter is then matched at
      // the unskipped start of the text.
      const int32_t v = digits ? ScanDecimal(FText, pos) : 0;
      if (pos > 1) {
        target = v;
        FText.remove_prefix(static_cast<size_t>(pos - 1));
      } else {
        Literal(std::string_view(&letter, 1));
      }
    } else {
      Status = -2;
    }
  }

  // The first name of the table that begins the text, compared ignoring case.
  template <size_t N>
  void Name(const std::array<std::string_view, N>& names, int32_t& index) {
    // The table order decides when one name begins another: the earlier entry wins. The stored
    // index is 1-based, so it serves directly as a month number.
    for (size_t i = 0; i < N; ++i) {
      const std::string_view name = names[i];
      if (FText.size() >= name.size() && AnsiSameText(FText.substr(0, name.size()), name)) {
        index = static_cast<int32_t>(i) + 1;
        FText.remove_prefix(name.size());
        return;
      }
    }
    Status = -3;
  }

  // Places the year in the hundred years starting at the current year less the window. With 2024
  // and a window of 50, c is 1974: 80 gives 1980, while 30 gives 1930, which is below c and
  // becomes 2030. A window of 0 keeps the current century.
  static int32_t TwoDigitYear(int32_t yy) {
    const int32_t window = FormatSettings.TwoDigitYearCenturyWindow;
    const int32_t c = CurrentYear() - window;
    int32_t year = yy + 100 * (c / 100);
    if (window > 0 && year < c) year += 100;
    return year;
  }

  std::string_view FText;
  TLanguage FLang;
};

}  // namespace

int32_t ScanBin(std::string_view S, int32_t& Pos) {
  return detail::Entry([] { detail::Math1NoMemory("ScanBin"); }, [&]() -> int32_t {
    return ScanRadix(S, Pos, 2);
  });
}
int32_t ScanOctal(std::string_view S, int32_t& Pos) {
  return detail::Entry([] { detail::Math1NoMemory("ScanOctal"); }, [&]() -> int32_t {
    return ScanRadix(S, Pos, 8);
  });
}

bool IsValidBin(std::string_view S) {
  return detail::Entry([] { detail::Math1NoMemory("IsValidBin"); }, [&]() -> bool {
    return AllOf(S, [](char c) { return c == '0' || c == '1'; });
  });
}
bool IsValidOct(std::string_view S) {
  return detail::Entry([] { detail::Math1NoMemory("IsValidOct"); }, [&]() -> bool {
    return AllOf(S, [](char c) { return c >= '0' && c <= '7'; });
  });
}
bool IsValidHex(std::string_view S) {
  return detail::Entry([] { detail::Math1NoMemory("IsValidHex"); }, [&]() -> bool {
    return AllOf(S, IsHexDigit);
  });
}

bool IsValidFPNum(std::string_view S, TDecPSep DecPSep) {
  return detail::Entry([] { detail::Math1NoMemory("IsValidFPNum"); }, [&]() -> bool {
    if (S.empty()) return false;
    // Must be resolved before isSeparator is created, because the lambda copies DecPSep.
    if (DecPSep == dsSystem) DecPSep = FormatSettings.DecimalSeparator == '.' ? dsDot : dsComma;
    const auto isSeparator = [DecPSep](char c) {
      return (c == '.' && DecPSep != dsComma) || (c == ',' && DecPSep != dsDot);
    };
    // The states only move forward, which limits a sign to the first character and allows one
    // separator. "-.5" passes through Sign, Point and Fraction; "1.2.3" fails at the second
    // separator. Ending in any state is accepted, so an unfinished "-" or "1." passes.
    enum { Start, Sign, Integer, Point, Fraction } state = Start;
    for (char c : S) {
      const bool digit = c >= '0' && c <= '9';
      if (digit) {
        state = state == Point || state == Fraction ? Fraction : Integer;
      } else if (isSeparator(c) && state != Point && state != Fraction) {
        state = Point;
      } else if ((c == '+' || c == '-') && state == Start) {
        state = Sign;
      } else {
        return false;
      }
    }
    return true;
  });
}

// Pos is purely an output here: it receives the scanner's status, 0 for success or a negative
// code, and not a text position. Text remaining after the pattern is used up does not change the
// result.
TDateTime ScanDateTime(std::string_view S, std::string_view Format, TLanguage Language, int32_t& Pos) {
  return detail::Entry([] { detail::Math1NoMemory("ScanDateTime"); }, [&]() -> TDateTime {
    DateTimeScanner scan(S, Language);
    std::string_view fmt = Format;
    while (!fmt.empty() && scan.Status == 0) {
      const char c = fmt[0];
      if (IsPatternLetter(c)) {
        // A run of one letter forms a single field, and its length selects the form, as in "MM"
        // against "MMMM".
        size_t n = 1;
        while (n < fmt.size() && fmt[n] == c) ++n;
        fmt.remove_prefix(n);
        scan.Token(c, n);
      } else if (c == '\'') {
        // Up to the closing quote; two quotes inside stand for one.
        std::string lit;
        size_t i = 1;
        // The pattern 'o''clock' yields o'clock. Without a closing quote the literal runs to the
        // end of the pattern.
        while (i < fmt.size()) {
          if (fmt[i] == '\'') {
            if (i + 1 < fmt.size() && fmt[i + 1] == '\'') {
              lit += '\'';
              i += 2;
              continue;
            }
            ++i;
            break;
          }
          lit += fmt[i++];
        }
        fmt.remove_prefix(i);
        scan.Literal(lit);
      } else {
        // Unquoted literal text ends at the next pattern letter, so words containing one, such as
        // the h in "Uhr", need quotes.
        size_t n = 1;
        while (n < fmt.size() && !IsPatternLetter(fmt[n]) && fmt[n] != '\'') ++n;
        scan.Literal(fmt.substr(0, n));
        fmt.remove_prefix(n);
      }
    }
    Pos = scan.Status;
    // Done after the loop because the t field may stand before or after the hour. 12 am becomes 0,
    // 12 pm stays 12 and 3 pm becomes 15.
    if (scan.TwelveHour) {
      if (scan.BeforeNoon) {
        if (scan.Hour == 12) scan.Hour = 0;
      } else if (scan.Hour != 12 && scan.Hour <= 23) {  // a larger hour stays out of range
        scan.Hour += 12;
      }
    }
    if (Pos != 0) return 0;
    // A pattern with a year but without month or day means the first of them.
    if (scan.HasYear) {
      if (!scan.HasMonth) scan.Month = 1;
      if (!scan.HasDay) scan.Day = 1;
    }
    // A pattern with time fields only leaves all three at zero, and the result is then a time of
    // day without a date.
    if (scan.Year == 0 && scan.Month == 0 && scan.Day == 0) return EncodeTime(scan.Hour, scan.Minute, scan.Second, 0);
    const TDateTime date = EncodeDate(scan.Year, scan.Month, scan.Day);
    return ComposeDateTime(date, EncodeTime(scan.Hour, scan.Minute, scan.Second, 0));
  });
}

}  // namespace qel
