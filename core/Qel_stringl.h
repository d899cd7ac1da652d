// String handling of the foundation: number and value formatting, general string
// utilities, the pattern matcher and the byte scrambler.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/Qel_qelbase.h"

namespace qel {

// ---- number formatting --------------------------------------------------------------
// strff is the library's standard way of writing a number into a field; data
// files depend on its texts character for character.  Rounding goes half away
// from zero on the exact binary value of X.
//
// Decimals >= 0: fixed form, '-' for negative values, the integer part, then
//   '.' and exactly Decimals digits, right-aligned in |Width| blanks, never cut.
// Decimals = -2: short scientific form " d.dddE+xx" with |Width| - 7 mantissa
//   digits after the point (1..17), |Width| characters (8 at least); a value
//   whose exponent needs three digits gives a field of '*' instead.
// Other negative Decimals: long scientific form " d.ddddE+xxxx" with |Width| - 8
//   significant digits (2..18), |Width| characters (10 at least).
// Width < 0 pads with zeros instead of blanks: the leading blanks become '0',
//   and a '-' moves to the front ("-0003.50", "01.500E+00").
// NaN and infinities are written "NAN", "INF" and "-INF", right-aligned in the
//   width a finite value would take, and never zero-padded.
// |Width| and Decimals are limited to 32767.
std::string strff(Extended X, int32_t Width, int32_t Decimals);
// As strff, with a '+' for values that are not negative: it takes the place of
// the last leading blank, else of a leading '0' that is not followed by '.'
// (zero-padded fields keep their width), else it goes in front.
std::string strffForcePlus(Extended X, int32_t Width, int32_t Decimals);

// ---- byte scrambler ---------------------------------------------------------------
// A reversible substitution of the byte values 1..255 (0 maps to itself), built
// from a seed.  It is obfuscation, not protection: the start-up tables come from
// a seed built into the library, so anyone holding the library can undo it.

// The seed the tables are built from at start-up.
inline constexpr int32_t ScrambleStartSeed = 0x2F6A3D91;

// Sets the run-time generator's seed to Seed and rebuilds both tables from it.
void InitScramble(int32_t Seed);
// Every byte c of S replaced by forward[c] / inverse[c]; the length is kept.
std::string Scramble(std::string_view S);
std::string DeScramble(std::string_view S);

}  // namespace qel
