/*
 * Checks that scrambling and descrambling are inverse, and that the tables and the shared
 * generator's state depend on the seed alone.
 */
#include <gtest/gtest.h>

#include "qel/core/Qel_stringl.h"
#include "qel/platform/System.h"
#include "qel/platform/tests/Guards.h"

using namespace qel;

TEST(Scrambler, RoundTripAndFixedPoints) {
  std::string all;
  for (int c = 0; c < 256; ++c) all.push_back(static_cast<char>(c));
  const std::string s = Scramble(all);
  EXPECT_EQ(s.size(), 256u);
  EXPECT_EQ(s[0], '\0');
  // Only byte 0 may become 0, so a text without zero bytes has none after scrambling.
  for (int c = 1; c < 256; ++c) EXPECT_NE(s[c], '\0');
  EXPECT_NE(s, all);
  EXPECT_EQ(DeScramble(s), all);
  EXPECT_EQ(Scramble(""), "");
  EXPECT_EQ(DeScramble(Scramble("J\xC3\xA4nner")), "J\xC3\xA4nner");
}

TEST(Scrambler, SameSeedSameTablesAndGeneratorState) {
  // Right after start-up the generator stands where the start-up seeding left it.
  TRestore keep(RandSeed);
  const uint32_t atStartUp = RandSeed;
  InitScramble(ScrambleStartSeed);
  EXPECT_EQ(RandSeed, atStartUp);
  const std::string a = Scramble("abcXYZ");
  InitScramble(77);
  const std::string b = Scramble("abcXYZ");
  EXPECT_NE(a, b);
  const double next77 = Random();
  InitScramble(77);
  EXPECT_EQ(Scramble("abcXYZ"), b);
  EXPECT_EQ(Random(), next77);
  // The guard is given RandSeed only, so the start-up tables are rebuilt here for later tests.
  InitScramble(ScrambleStartSeed);
  EXPECT_EQ(Scramble("abcXYZ"), a);
}
