// Number texts shared by the numeric edit box and the numeric input control.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "qel/controls/Qel_numio.h"
#include "qel/core/Qel_qelbase.h"

namespace qel::widget::detail {

// The separator mode of ScanFPNum for a TDecPSep: 1 '.', 2 ',', 3 either;
// dsSystem follows FormatSettings.
int32_t SeparatorMode(TDecPSep Sep);
// The one separator character of a mode (dsBoth: '.'): the one the boxes
// write.
char SeparatorChar(TDecPSep Sep);
// Whether C is a decimal separator of the mode (dsBoth: '.' and ',').
bool IsSeparator(char C, TDecPSep Sep);
// The offset of the first separator of the mode in S (npos: none).
size_t FindSeparator(std::string_view S, TDecPSep Sep);
// S, written with '.', with the mode's separator instead.
std::string WithSeparator(std::string S, TDecPSep Sep);
// The separators of S rewritten for a new mode: from dsBoth every '.' and
// ',' becomes the new separator, otherwise the old mode's separator does
// (to dsBoth: '.', the one it writes).
void ChangeSeparators(std::string& S, TDecPSep From, TDecPSep To);
// A text typed or pasted into a box of mode Sep with the one separator the
// box writes: in dsBoth every ',' becomes '.'.
void OwnSeparator(std::string& S, TDecPSep Sep);
// Whether a format's texts are digits of a 32-bit pattern (itHex, itOct,
// itBin).
inline bool Pattern(TInFormat Format) { return Format == itHex || Format == itOct || Format == itBin; }
// The hexadecimal digits of a text of the format (itHex, or itDynamic after
// '$') in upper case, as the boxes write them.
void UpperHexDigits(std::string& S, TInFormat Format);
// A pasted text without the white space around it (blanks, tabs, line
// breaks, form feeds) that clipboards add to a copied cell or line.
std::string_view PastedNumber(std::string_view Clip);
// The decimal texts both boxes take: blanks, then a number with the
// separator of Sep and, with AllowExp, an exponent ('e' or 'E'), or the
// beginning of one as it is typed ("", "-", ".", "1.", "1e", "1e-"); nothing
// may follow it; an exponent above 4200 (the scanners' limit) is refused.
// Value receives the number (a dangling exponent counts as none; 0 without
// digits).
bool ReadDecimal(std::string_view S, bool AllowExp, TDecPSep Sep, double& Value);
// The fixed-point text of the number Typed (a text ReadDecimal takes):
// Decimals decimals, rounded half away from zero on the digits typed (no
// binary number in between, so no digit changes that the user did not
// touch), with the separator typed (else the mode's), no leading zeros, a
// typed '-' kept while the number is 0 ("-" on the way to "-2"), and with
// InWhole (the caret in front of the point) no whole digit the user has not
// typed (".50" once the only whole digit is deleted), so that the next digit
// typed lands where the user sees the caret.
std::string FixedText(std::string_view Typed, int32_t Decimals, TDecPSep Sep, bool InWhole);
// A decimal integer (optional sign, digits only) as the nearest 32-bit
// value; Fits tells whether it was in range.
int32_t SaturatedDecimal(std::string_view S, bool& Fits);
// Whether the digits of a radix-2^Bits number (leading zeros aside) fit a
// 32-bit pattern.
bool PatternFits32(std::string_view Digits, int32_t Bits);
// The short scientific form of strff with Digits significant digits; a
// value whose exponent needs three digits, for which that form has only
// asterisks, keeps them (the field one character wider).
std::string ExpText(double V, int32_t Digits);

}  // namespace qel::widget::detail
