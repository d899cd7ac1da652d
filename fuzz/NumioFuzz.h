// What the numeric box targets share: the decimal texts a box takes and the
// numbers they stand for, stated here on their own (strtod reads the value),
// and the keys that type a text as a keyboard sends them.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "qel/controls/Qel_numio.h"
#include "qel/platform/Controls.h"
#include "qel/platform/SysUtils.h"

namespace qelfuzz {

// A decimal text cut into its pieces: blanks, sign, whole digits, separator,
// decimals, exponent mark, exponent sign, exponent digits.
struct TDecimalText {
  bool Ok = false;        // nothing else in the text
  size_t Digits = 0;      // whole digits and decimals
  bool Separator = false;
  size_t Decimals = 0;
  bool Mark = false;      // an exponent begun
  size_t ExpDigits = 0;
  long ExpValue = 0;      // saturated at 100000
  std::string Number;     // sign, digits, '.' and a complete exponent, for strtod
};

inline TDecimalText CutDecimal(std::string_view S, std::string_view Separators, bool Exp) {
  TDecimalText d;
  const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  size_t i = S.find_first_not_of(' ');
  if (i == std::string_view::npos) {
    d.Ok = true;
    return d;
  }
  if (S[i] == '+' || S[i] == '-') d.Number += S[i++];
  for (; i < S.size() && isDigit(S[i]); ++i, ++d.Digits) d.Number += S[i];
  if (i < S.size() && Separators.find(S[i]) != std::string_view::npos) {
    d.Separator = true;
    d.Number += '.';
    for (++i; i < S.size() && isDigit(S[i]); ++i, ++d.Decimals) d.Number += S[i];
    d.Digits += d.Decimals;
  }
  std::string exponent = "e";
  if (Exp && i < S.size() && (S[i] == 'e' || S[i] == 'E')) {
    d.Mark = true;
    ++i;
    if (i < S.size() && (S[i] == '+' || S[i] == '-')) exponent += S[i++];
    for (; i < S.size() && isDigit(S[i]); ++i, ++d.ExpDigits) {
      exponent += S[i];
      d.ExpValue = std::min<long>(d.ExpValue * 10 + (S[i] - '0'), 100000);
    }
    if (d.ExpDigits > 0) d.Number += exponent;
  }
  d.Ok = i == S.size();
  return d;
}

// Whether a box takes S: a number or the beginning of one, an exponent only
// behind a digit and at most 4200, that reads as the number it shows (none
// beyond 1.7e308, where the scanners stop, and no digits other than 0 that
// read as 0); Decimals >= 0: exactly that many behind the separator, which
// must be there (the field's fixed point).
inline bool TakesDecimal(std::string_view S, std::string_view Separators, bool Exp, int32_t Decimals) {
  const TDecimalText d = CutDecimal(S, Separators, Exp);
  if (!d.Ok || (d.Mark && (d.Digits == 0 || d.ExpValue > 4200))) return false;
  if (d.Digits > 0) {
    const double v = std::strtod(d.Number.c_str(), nullptr);
    const bool zeros = d.Number.find_first_of("123456789") >= d.Number.find_first_of("eE");
    if (!(std::fabs(v) <= 1.7e308) || (v == 0 && !zeros)) return false;
  }
  return Decimals < 0 || (d.Separator && d.Decimals == static_cast<size_t>(Decimals));
}

// The number S stands for (0 without digits).
inline double DecimalValue(std::string_view S, std::string_view Separators, bool Exp) {
  const TDecimalText d = CutDecimal(S, Separators, Exp);
  if (d.Digits == 0) return 0;
  return std::strtod(d.Number.c_str(), nullptr);
}

// The separators a mode takes.
inline std::string SeparatorsOf(qel::TDecPSep Sep) {
  switch (Sep) {
    case qel::dsDot: return ".";
    case qel::dsComma: return ",";
    case qel::dsBoth: return ".,";
    default: return std::string(1, qel::FormatSettings.DecimalSeparator);
  }
}

// Equal but for the last bits (the scanner rounds in extended precision).
inline bool Near(double A, double B) { return std::fabs(A - B) <= 4e-16 * std::fabs(B) + 1e-300; }

// One key as a keyboard sends it: the key down, the key press (0: none).
struct TKeyStroke {
  uint16_t Code;
  bool Shift;
  char Char;
};

// The keys that type Text; a separator from the number pad where Pad says
// so (its key press as a layout with PadChar on that key sends it).
inline std::vector<TKeyStroke> KeysFor(std::string_view Text, bool Pad, char PadChar) {
  std::vector<TKeyStroke> keys;
  for (char c : Text) {
    if (c >= '0' && c <= '9') {
      keys.push_back({static_cast<uint16_t>(c), false, c});
    } else if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
      keys.push_back({static_cast<uint16_t>(c & ~0x20), false, c});
    } else if ((c == '.' || c == ',') && Pad) {
      keys.push_back({PadChar == ',' ? qel::VK_SEPARATOR : qel::VK_DECIMAL, false, PadChar});
    } else if (c == '.') {
      keys.push_back({qel::VK_OEM_PERIOD, false, c});
    } else if (c == ',') {
      keys.push_back({qel::VK_OEM_COMMA, false, c});
    } else if (c == '-') {
      keys.push_back({qel::VK_OEM_MINUS, false, c});
    } else if (c == '+') {
      keys.push_back({qel::VK_OEM_PLUS, true, c});
    }
  }
  return keys;
}

// A number of the format as a user types it ('.' for the separator) from
// parameters of the input; Value receives it.
inline std::string NumberText(qel::TInFormat Format, int32_t Decimals, TInput& In, double& Value) {
  const int32_t m = In.Int32();
  char buf[64];
  switch (Format) {
    case qel::itExp:
    case qel::itDynamic:
      std::snprintf(buf, sizeof buf, "%.*e", In.Small(0, 5), m / 4096.0 * std::pow(10.0, In.Small(-20, 20)));
      break;
    case qel::itFloat:
    case qel::itFixPoint:
      std::snprintf(buf, sizeof buf, "%.*f", std::min(In.Small(0, 6), Decimals), m / 65536.0);
      break;
    case qel::itInt: std::snprintf(buf, sizeof buf, "%d", m % 1000000); break;
    case qel::itHex: std::snprintf(buf, sizeof buf, "%X", static_cast<uint32_t>(m) >> 1); break;
    case qel::itOct: std::snprintf(buf, sizeof buf, "%o", static_cast<uint32_t>(m) >> 1); break;
    default: {
      std::string bits;
      for (auto v = static_cast<uint32_t>(m) >> 20; bits.empty() || v != 0; v >>= 1) bits.insert(0, 1, "01"[v & 1]);
      Value = static_cast<double>(std::strtoul(bits.c_str(), nullptr, 2));
      return bits;
    }
  }
  const std::string s = buf;
  Value = Format == qel::itHex   ? static_cast<double>(std::strtoul(buf, nullptr, 16))
          : Format == qel::itOct ? static_cast<double>(std::strtoul(buf, nullptr, 8))
                                 : std::strtod(buf, nullptr);
  return s;
}

}  // namespace qelfuzz
