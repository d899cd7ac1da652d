// String handling of the foundation: number and value formatting, general string
// utilities, the pattern matcher and the byte scrambler.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/Qel_qelbase.h"

namespace qel {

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
