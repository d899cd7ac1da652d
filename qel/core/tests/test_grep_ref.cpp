// The pattern compiler on thousands of patterns, hand-picked and generated
// from the syntax's characters, with and without IgnoreCase, against
// fingerprints recorded from the compiler as it was when this test was
// written: the error code, every token (kind, count, all 256 parameter
// bytes) and the matches in a few texts.  QEL_WRITE_GOLDEN=1 writes the file
// anew.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "qel/core/Qel_stringl.h"
#include "qel/core/tests/Recorded.h"

using namespace qel;

namespace {

using test::TFnv;

std::vector<std::string> Patterns() {
  std::vector<std::string> v = {
      "", "a", "abc", ".", "^", "$", "^a$", "a*", "ab*", "ab+c", "ab?c", "(ab)", "(ab)(cd)", "(ab)*", "()*",
      "(a\\)b)", "[abc]", "[a-c]", "[c-a]", "[^a-c]", "[a-]", "[-a]", "[]", "[^]", "[a^b]", "[a\\]b]", "[\\^a]",
      "a[", "a]", "(a", "a)", "*a", "+a", "?a", "$a", "a$b", "a^", "a**", "[ab]*+", ".*", ".+$", "a.?",
      "\\#41", "\\\\#41", "x\\#4", "\\#zz", "\\", "a\\", "[a\\", "[a-", "(\\", "A[B-D]e", "ABC*", "(AB)+[Cd]?",
      "\xC3\xA4+", "[\xC3\xA4]", std::string(64, '.'), std::string(65, '.'), std::string(63, '.') + "ab*",
      std::string(255, 'a'), std::string(256, 'a'), "(" + std::string(300, 'b') + ")",
      "(" + std::string(200, 'b') + ")(" + std::string(56, 'c') + ")", std::string(40, 'x') + "(y)*" + std::string(40, 'z'),
  };
  // generated: the syntax's characters and a few letters, 0..24 long
  const char alphabet[] = "abAB.()[]^$*+?\\-#4z";
  uint32_t s = 12345;
  auto next = [&s] {
    s = s * 1664525u + 1013904223u;
    return s >> 9;
  };
  for (int k = 0; k < 4000; ++k) {
    std::string p;
    const uint32_t len = next() % 25;
    for (uint32_t i = 0; i < len; ++i) p.push_back(alphabet[next() % (sizeof alphabet - 1)]);
    v.push_back(p);
  }
  return v;
}

std::vector<std::string> GrepFingerprints() {
  const std::vector<std::string> patterns = Patterns();
  const std::string texts[] = {"", "abc", "xAbBa(b)[c]^$*+?\\-#A4z aab abab", "zzzz4#--\\?+*$^][)(.BAba"};
  std::vector<std::string> lines;
  TGrep g(nullptr);
  g.SetStopOnError(false);
  const size_t block = 100;
  for (size_t from = 0; from < patterns.size(); from += block) {
    TFnv f;
    for (size_t k = from; k < std::min(patterns.size(), from + block); ++k)
      for (bool ignoreCase : {false, true}) {
        g.SetIgnoreCase(ignoreCase);
        f.Add(static_cast<uint32_t>(g.CompileRegExp(patterns[k])), 4);
        f.Add(static_cast<uint32_t>(g.NrOfRegExpTokens()), 4);
        for (int32_t t = 1; t <= g.NrOfRegExpTokens(); ++t) {
          const TGrepToken tok = g.RegExpToken(t);
          f.Add(tok.Action, 1);
          f.Add(static_cast<uint32_t>(tok.NumChars), 4);
          for (char c : tok.Params) f.Add(static_cast<uint8_t>(c), 1);
        }
        if (g.LastError() != 0) continue;
        for (const std::string& t : texts) {
          int32_t pos = 0;
          const bool found = g.MatchString(t, pos);
          f.Add(found, 1);
          f.Add(static_cast<uint32_t>(pos), 4);
          f.Add(static_cast<uint32_t>(g.MatchStartPos()), 4);
          f.Add(static_cast<uint32_t>(g.MatchEndPos()), 4);
        }
      }
    char line[64];
    std::snprintf(line, sizeof line, "%zu %016llx", from, static_cast<unsigned long long>(f.H));
    lines.push_back(line);
  }
  return lines;
}

}  // namespace

TEST(GrepReference, CompiledTokensAsRecorded) {
  test::ExpectAsRecorded("grep_ref.txt", GrepFingerprints());
}
