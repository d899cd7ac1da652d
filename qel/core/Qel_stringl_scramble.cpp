/*
 * Builds a seeded random permutation of the byte values 1 to 255 together with its inverse, and
 * maps strings through either table. Both tables start as zeros, so InitScramble has to run before
 * any mapping; byte 0 maps to itself.
 */
#include <array>

#include "qel/core/Qel_stringl.h"
#include "qel/platform/System.h"

namespace qel {

namespace {
std::array<uint8_t, 256> Forward{};
std::array<uint8_t, 256> Inverse{};

std::string Map(std::string_view s, const std::array<uint8_t, 256>& table) {
  std::string out(s.size(), '\0');
  for (size_t i = 0; i < s.size(); ++i) out[i] = static_cast<char>(table[static_cast<uint8_t>(s[i])]);
  return out;
}
}  // namespace

void InitScramble(int32_t Seed) {
  RandSeed = static_cast<uint32_t>(Seed);
  Forward.fill(0);
  Inverse.fill(0);
  for (int i = 1; i <= 255; ++i) {
    int a;
    // Zero in Inverse means not yet taken, which works because i starts at 1.
    do {
      a = Random(255) + 1;
    } while (Inverse[a] != 0);
    Forward[i] = static_cast<uint8_t>(a);
    Inverse[a] = static_cast<uint8_t>(i);
  }
}

std::string Scramble(std::string_view S) { return Map(S, Forward); }
std::string DeScramble(std::string_view S) { return Map(S, Inverse); }

namespace detail {
void InitStringl() { InitScramble(ScrambleStartSeed); }
}  // namespace detail

}  // namespace qel
