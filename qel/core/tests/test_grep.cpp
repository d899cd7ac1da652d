#include <gtest/gtest.h>

#include <random>
#include <regex>
#include <string>
#include <vector>

#include "qel/core/Qel_stringl.h"
#include "qel/core/detail/GrepCompiler.h"
#include "qel/core/tests/GrepModel.h"
#include "qel/platform/TextFile.h"
#include "qel/platform/tests/TempDir.h"

using namespace qel;

namespace {

struct MatchCase {
  const char* Pattern;
  std::string Text;
  bool Found;
  int32_t Start, End;  // expected only when found
};

// Worked out by hand from the token rules: shortest extent first, only the
// last token extends, and the end-of-text rules of the continuations.
const MatchCase HandCases[] = {
    {"a*", "xyz", true, 1, 3},         // a lone x* token matches any text
    {"a*", "", true, 1, 0},
    {"ab*c", "xabbbc", true, 2, 6},
    {"ab*", "a", false, 0, 0},         // the repetition cannot start after the end
    {"ab*", "abbx", true, 1, 3},
    {"[a-c]+", "xxabcay", true, 3, 6},
    {"[^0-9]", "123a", true, 4, 4},
    {"^abc", "xabc", false, 0, 0},
    {"^abc", "abcd", true, 1, 3},
    {"abc$", "xxabc", true, 3, 5},
    {"abc$", "abcx", false, 0, 0},
    {"a.*$", "ab", false, 0, 0},       // x* never hands on the position after the end
    {"a.*$", "a", false, 0, 0},
    {".+$", "ab", true, 2, 2},         // x+ hands on the position after its first item
    {"x+$", "abxx", true, 3, 4},
    {"[a-c]+$", "xxabc", true, 5, 5},
    {"a.*b", "axbxb", true, 1, 3},     // shortest first
    {"a.+b", "axb", true, 1, 3},
    {"a.c", "abxc abc", true, 6, 8},
    {"(ab)+c", "xababc", true, 2, 6},
    {"x(ab)(cd)*", "xabcdabcdab", true, 1, 9},
    {"^a*b", "aab", true, 1, 3},
    {"^a*b", "xab", false, 0, 0},
    {"a[bc]?d", "acd", true, 1, 3},
    {"ab?c", "abcx", true, 1, 3},
    {"ab?c", "abc", false, 0, 0},      // an optional string never ends at L - 1 or later
    {"ab?", "ab", true, 1, 1},         // nor takes the last characters as last token
    {"ab?", "abxx", true, 1, 2},
    {"a.?", "ab", true, 1, 2},         // an optional '.' at the end does
    {"a[xy]?", "ax", true, 1, 1},
    {"a[xy]?", "axz", true, 1, 2},
    {"a[xy]*", "axyxz", true, 1, 4},
    {"a(xy)*", "axyxyx", true, 1, 5},
    {"[^a-]", "x-^b", true, 3, 3},     // the range a..']' swapped; unclosed, so not negated
    {"a\\.b", "axb a.b", true, 5, 7},
    {"()b", "ab", true, 2, 2},         // an empty group matches the empty text
    {"a()*b", "axyb", true, 1, 4},     // repeated, it stands for any character
    {"a()*b", "ab", true, 1, 2},
    {"x()?y", "xzy", true, 1, 3},
    {"x()?y", "xy", true, 1, 2},
    {"x()+y", "xy", false, 0, 0},
    {"a\\#2Ab", "xaaab", true, 2, 5},
    {"\\#41\\#42", "xAB", true, 2, 3},
};

}  // namespace

TEST(Grep, HandWorkedMatches) {
  TGrep g(nullptr);
  for (const MatchCase& c : HandCases) {
    SCOPED_TRACE(std::string(c.Pattern) + " on \"" + c.Text + "\"");
    g.SetRegExp(c.Pattern);
    int32_t pos = -1;
    ASSERT_EQ(g.MatchString(c.Text, pos), c.Found);
    if (c.Found) {
      EXPECT_EQ(pos, c.Start);
      EXPECT_EQ(g.MatchStartPos(), c.Start);
      EXPECT_EQ(g.MatchEndPos(), c.End);
    }
  }
}

namespace {

// The tokens as text: kind, then the characters or members.
std::string Describe(const TGrep& g) {
  static const char* kinds[] = {"N", "A", "E", "B", "S", "M0", "M1", "O"};
  std::string out;
  for (int32_t k = 1; k <= g.NrOfRegExpTokens(); ++k) {
    const TGrepToken t = g.RegExpToken(k);
    if (!out.empty()) out += ' ';
    out += kinds[t.Action];
    if (t.NumChars < 0) {
      out += "[";
      for (int c = 0; c < 256; ++c)
        if (t.Params[c] == '*') out += static_cast<char>(c);
      out += "]";
    } else if (t.NumChars > 0) {
      out += "'" + std::string(t.Params.data() + 1, t.NumChars) + "'";
    }
  }
  return out;
}

struct CompileCase {
  const char* Pattern;
  int32_t Error;
  const char* Tokens;
};

const CompileCase CompileCases[] = {
    {"a*", 0, "M0'a'"},
    {"abc*d", 0, "N'ab' M0'c' N'd'"},
    {"a\\#2Ab", 0, "M0'a' N'b'"},
    {"^a.[xy]", 0, "B N'a' A S[xy]"},
    {"[c-a]", 0, "S[abc]"},
    {"[\\]x]", 0, "S[]x]"},
    {"[^abc", 0, "S[abc]"},        // an unclosed set loses its negation
    {"(a.b", 0, "N'a.b'"},         // an unclosed group is closed at the end
    {"(ab)(cd)*", 0, "M0'abcd'"},  // groups in a row are one group
    {"(ab)*(cd)", 0, "M0'ab' N'cd'"},
    {"(a\\)b)+", 0, "M1'a)b'"},
    {"(a$*.[)", 0, "N'a$*.['"},
    {".*", 0, "M0"},
    {"[a-b]?x", 0, "O[ab] N'x'"},
    {"[a-z]*-", 0, "M0[abcdefghijklmnopqrstuvwxyz] N'-'"},
    {"a\\", 0, "N'a\\'"},          // a final backslash stands for itself
    {"\\\\#41", 0, "N'\\#41'"},     // an escaped backslash keeps "#41"
    {"\\#5C\\#41", 0, "N'\\#41'"},  // so does an inserted one
    {"()*x", 0, "M0 N'x'"},          // an empty group repeated is any character
    {"x()?y", 0, "N'x' O N'y'"},
    {"abc$d", 3, "N'abc' E"},
    {"*a", 1, ""},
    {"$", 1, ""},
    {"a^", 2, "N'a'"},
    {"(a^b)", 2, "N'a'"},
    {"[]", 4, "S[]"},
    {"[a^]", 5, "S[a]"},
    {"a]", 6, "N'a'"},
    {"[-a]", 7, "S[]"},
    {"[a]-", 7, "S[a]"},
    {"[^-a]", 7, "S[]"},
    {"a)", 8, "N'a'"},
    {"^*", 9, "B"},
    {"a**", 9, "M0'a'"},
    {"[ab]*+", 9, "M0[ab]"},
    {"(ab)?*", 9, "O'ab'"},
    {"()**", 9, "M0"},
};

}  // namespace

TEST(Grep, CompilesTokens) {
  TGrep g(nullptr);
  for (const CompileCase& c : CompileCases) {
    SCOPED_TRACE(c.Pattern);
    EXPECT_EQ(g.CompileRegExp(c.Pattern), c.Error);
    EXPECT_EQ(g.LastError(), c.Error);
    EXPECT_EQ(Describe(g), c.Tokens);
  }
  g.CompileRegExp("[^a-y]");
  const TGrepToken t = g.RegExpToken(1);
  EXPECT_EQ(t.NumChars, -1);
  int members = 0;
  for (int c = 0; c < 256; ++c) members += t.Params[c] == '*';
  EXPECT_EQ(members, 256 - 25);
  EXPECT_EQ(t.Params['z'], '*');
  EXPECT_EQ(t.Params['b'], ' ');
  // RegExpToken clamps its index.
  g.CompileRegExp("ab.");
  EXPECT_EQ(g.RegExpToken(0).Action, taNormal);
  EXPECT_EQ(g.RegExpToken(99).Action, taAnyByte);
}

TEST(Grep, LimitsAreRefused) {
  TGrep g(nullptr);
  EXPECT_EQ(g.CompileRegExp(std::string(64, '.')), 0);
  EXPECT_EQ(g.NrOfRegExpTokens(), 64);
  EXPECT_EQ(g.CompileRegExp(std::string(65, '.')), 10);
  EXPECT_EQ(g.NrOfRegExpTokens(), 64);
  EXPECT_EQ(g.CompileRegExp(std::string(63, '.') + "ab*"), 10);  // the split needs a 65th token
  EXPECT_EQ(g.RegExpToken(64).NumChars, 2);                       // and is not begun
  EXPECT_EQ(g.CompileRegExp(std::string(255, 'a')), 0);
  EXPECT_EQ(g.RegExpToken(1).NumChars, 255);
  EXPECT_EQ(g.CompileRegExp(std::string(256, 'a')), 11);
  EXPECT_EQ(g.RegExpToken(1).NumChars, 255);
  EXPECT_EQ(g.CompileRegExp("(" + std::string(300, 'b') + ")"), 11);
  EXPECT_EQ(g.CompileRegExp("(" + std::string(200, 'b') + ")(" + std::string(56, 'c') + ")"), 11);

  // A pattern stopped by its error still searches with the tokens it has.
  int32_t pos = 0;
  g.CompileRegExp("ab$c");
  EXPECT_TRUE(g.MatchString("xab", pos));
  EXPECT_EQ(pos, 2);
}

TEST(Grep, ErrorMessagesAndStopOnError) {
  TGrep g(nullptr);
  g.SetName("Finder");
  try {
    g.SetRegExp("*a");
    FAIL() << "no exception";
  } catch (const EQELStringlError& e) {
    EXPECT_EQ(e.Message(),
              "Component \"Finder\": error in regular expression - reg.exp. must not start with $, *, ?, or +");
  }
  EXPECT_EQ(g.RegExp(), "*a");
  EXPECT_EQ(g.LastError(), 1);
  try {
    g.SetRegExp(std::string(65, '.'));
    FAIL() << "no exception";
  } catch (const EQELError& e) {
    EXPECT_EQ(e.Message(), "Component \"Finder\": error in regular expression - too many tokens");
  }
  g.SetStopOnError(false);
  EXPECT_NO_THROW(g.SetRegExp("a)"));
  EXPECT_EQ(g.LastError(), 8);
  g.SetStopOnError(true);
  EXPECT_NO_THROW(g.SetIgnoreCase(true));  // recompiles "a)" without raising
  EXPECT_EQ(g.LastError(), 8);
}

TEST(Grep, IgnoreCase) {
  TGrep g(nullptr);
  g.SetRegExp("ABC");
  g.SetIgnoreCase(true);
  EXPECT_EQ(Describe(g), "N'abc'");
  int32_t pos = 0;
  EXPECT_TRUE(g.MatchString("xabc", pos));
  EXPECT_EQ(pos, 2);
  EXPECT_TRUE(g.MatchString("XABC", pos));
  EXPECT_EQ(pos, 2);
  g.SetRegExp("[A-C]+x");
  EXPECT_TRUE(g.MatchString("zzaBcX", pos));
  EXPECT_EQ(pos, 3);
  EXPECT_EQ(g.MatchEndPos(), 6);
  // Escapes are resolved after lower-casing: "\#41" stays an upper-case A,
  // which a lower-cased text never holds.
  g.SetRegExp("\\#41");
  EXPECT_FALSE(g.MatchString("aA", pos));
  g.SetIgnoreCase(false);
  EXPECT_TRUE(g.MatchString("aA", pos));
  EXPECT_EQ(pos, 2);
}

TEST(Grep, StartPositionsAndFailures) {
  TGrep g(nullptr);
  int32_t pos = 0;
  g.SetRegExp("b");
  g.SetSearchStartPos(3);
  EXPECT_TRUE(g.MatchString("abab", pos));
  EXPECT_EQ(pos, 4);
  g.SetSearchStartPos(0);  // counts as 1
  EXPECT_TRUE(g.MatchString("abab", pos));
  EXPECT_EQ(pos, 2);

  // x* alone: every text, unless it is shorter than the start position.
  g.SetRegExp("b*");
  g.SetSearchStartPos(5);
  EXPECT_FALSE(g.MatchString("abc", pos));
  EXPECT_TRUE(g.MatchString("", pos));
  EXPECT_EQ(g.MatchEndPos(), 0);
  // A start beyond the text: only that position is tried.
  g.SetRegExp("a?$");
  EXPECT_TRUE(g.MatchString("abc", pos));
  EXPECT_EQ(pos, 5);
  EXPECT_EQ(g.MatchEndPos(), 3);
  g.SetSearchStartPos(1);

  // After a failure MatchPos is where the first token last matched...
  g.SetRegExp("a[0-9]");
  EXPECT_TRUE(g.MatchString("xxa5", pos));
  EXPECT_EQ(g.MatchEndPos(), 4);
  EXPECT_FALSE(g.MatchString("axbaz", pos));
  EXPECT_EQ(pos, 4);
  EXPECT_EQ(g.MatchStartPos(), 4);
  EXPECT_EQ(g.MatchEndPos(), 4);  // unchanged by the failure
  // ...or what an earlier search left when it never matched.
  EXPECT_FALSE(g.MatchString("zzz", pos));
  EXPECT_EQ(pos, 4);
  // The starts a repetition's walk already ruled out count as well: the first
  // token matched at each of them.
  struct {
    const char* Pattern;
    const char* Text;
    int32_t Pos;
  } const lastStarts[] = {{"a*b", "aaa", 3}, {"a+b", "aaa", 3}, {"[ab]*c", "abab", 4}, {".*x", "abc", 3},
                          {"[ab]+c", "xabab", 5}, {"(ab)*c", "abab", 4}, {"(ab)+c", "ababx", 3}};
  for (const auto& c : lastStarts) {
    SCOPED_TRACE(std::string(c.Pattern) + " on " + c.Text);
    g.SetRegExp(c.Pattern);
    pos = -1;
    EXPECT_FALSE(g.MatchString(c.Text, pos));
    EXPECT_EQ(pos, c.Pos);
    EXPECT_EQ(g.MatchStartPos(), c.Pos);
  }
  // "^abc" tries one position only; its '^' matched there.
  g.SetRegExp("^abc");
  EXPECT_FALSE(g.MatchString("xabc", pos));
  EXPECT_EQ(pos, 1);
  // On success every token holds its place in the match.
  g.SetRegExp("a[0-9]+x*y");
  EXPECT_TRUE(g.MatchString("ba12xxy", pos));
  EXPECT_EQ(g.RegExpToken(1).ValidFrom, 2);
  EXPECT_EQ(g.RegExpToken(2).ValidFrom, 3);
  EXPECT_EQ(g.RegExpToken(3).ValidFrom, 5);
  EXPECT_EQ(g.RegExpToken(4).ValidFrom, 7);

  // No tokens: no match.
  g.SetRegExp("");
  EXPECT_FALSE(g.MatchString("abc", pos));
  EXPECT_EQ(pos, 0);
}

TEST(Grep, PrintRegExp) {
  TTempDir dir;
  TGrep g(nullptr);
  g.SetRegExp("^a.[yx](bc)*d+[0-1]?$");
  g.PrintRegExp(dir.Path("tokens.txt"));
  TTextFile f(dir.Path("tokens.txt"));
  f.Reset();
  std::vector<std::string> lines;
  while (!f.Eof()) lines.push_back(f.ReadLn());
  const std::vector<std::string> expected{"    taBol: ",          " taNormal: a",          "taAnyByte: ",
                                          "    taSet: xy",        "  taMult0: (string) bc", "  taMult1: (string) d",
                                          "   taOpti: (set) 01",  "    taEol: ",            "no errors"};
  EXPECT_EQ(lines, expected);

  g.SetStopOnError(false);
  g.SetRegExp(".*a[");
  g.PrintRegExp(dir.Path("tokens.txt"));
  f.Reset();
  lines.clear();
  while (!f.Eof()) lines.push_back(f.ReadLn());
  EXPECT_EQ(lines, (std::vector<std::string>{"  taMult0: (anychar) ", " taNormal: a", "    taSet: ", "no errors"}));

  EXPECT_THROW(g.PrintRegExp(dir.Path("no/such/folder/x.txt")), EInOutError);
}

// Patterns that drive a backtracking search into exponential or high
// polynomial time finish at once.
TEST(Grep, PathologicalPatternsAreBounded) {
  TGrep g(nullptr);
  int32_t pos = 0;
  const std::string run(20000, 'a');
  g.SetRegExp("a*a*a*a*a*a*a*a*a*a*a*b");
  EXPECT_FALSE(g.MatchString(run, pos));
  EXPECT_TRUE(g.MatchString(run + "b", pos));
  EXPECT_EQ(pos, 1);
  EXPECT_EQ(g.MatchEndPos(), 20001);
  g.SetRegExp(".*.*.*.*.*.*x");
  EXPECT_FALSE(g.MatchString(run, pos));
  g.SetRegExp("(aa)*(a)*[a]+.+a?b");
  EXPECT_FALSE(g.MatchString(run, pos));
  g.SetRegExp("[a]+[a]+[a]+[a]+c$");
  EXPECT_FALSE(g.MatchString(run + "c" + run, pos));
  g.SetRegExp("a?a?a?a?a?a?a?a?a?a?a?a?a?a?a?a?a?a?a?a?aaaaaaaaaaaaaaaaaaaab");
  EXPECT_FALSE(g.MatchString(run, pos));
}

namespace {

// A random pattern over a, b, c in both syntaxes: TGrep's and ECMAScript's with
// every repetition but a final one lazy (TGrep tries the shortest extent
// first and extends only its last token).
struct PatternPair {
  std::string Grep, Ecma;
  bool SingleStar = false;
};

PatternPair RandomPattern(std::mt19937& gen, bool upper) {
  auto pick = [&](int n) { return static_cast<int>(gen() % static_cast<unsigned>(n)); };
  auto letter = [&] {
    const char c = static_cast<char>('a' + pick(3));
    return upper && pick(2) ? static_cast<char>(c - 32) : c;
  };
  PatternPair p;
  const int items = 1 + pick(5);
  if (pick(6) == 0) p.Grep = p.Ecma = "^";
  std::vector<std::pair<std::string, std::string>> parts;  // item, quantifier
  bool afterGroup = false;
  for (int i = 0; i < items; ++i) {
    std::string g, e;
    // A group right after a group would join it.
    switch (afterGroup ? pick(5) : pick(6)) {
      case 0:
      case 1: g = e = std::string(1, letter()); break;
      case 2: g = e = "."; break;
      case 3: {
        if (pick(2)) {
          g = e = std::string("[^") + letter() + "]";
          break;
        }
        // Range ends of one case, which lower-casing keeps in order.
        char lo = static_cast<char>('a' + pick(3)), hi = static_cast<char>('a' + pick(3));
        if (upper && pick(2)) lo = static_cast<char>(lo - 32), hi = static_cast<char>(hi - 32);
        g = std::string("[") + lo + "-" + hi + "]";
        e = std::string("[") + std::min(lo, hi) + "-" + std::max(lo, hi) + "]";
        break;
      }
      case 4: g = e = "[" + std::string(1, letter()) + letter() + "]"; break;
      default: {
        std::string s(1, letter());
        s += letter();
        g = "(" + s + ")";
        e = "(?:" + s + ")";
      }
    }
    const char* q[] = {"", "", "*", "+", "?"};
    parts.emplace_back(g + "|" + e, q[pick(5)]);
    afterGroup = g[0] == '(' && parts.back().second.empty();
  }
  for (size_t i = 0; i < parts.size(); ++i) {
    const std::string& both = parts[i].first;
    const size_t bar = both.find('|');
    const std::string quant = parts[i].second;
    p.Grep += both.substr(0, bar) + quant;
    p.Ecma += both.substr(bar + 1) + quant;
    if (!quant.empty() && i + 1 < parts.size()) p.Ecma += "?";
  }
  return p;
}

}  // namespace

// Where both syntaxes mean the same, TGrep finds what std::regex finds: the
// leftmost start and, with lazy repetitions before a greedy last one, the same
// end.  Matches that reach the last two characters are left out, since the
// end-of-text rules of the repetitions differ there.
TEST(Grep, AgreesWithStdRegex) {
  std::mt19937 gen(20240131);
  TGrep g(nullptr);
  int compared = 0, misses = 0;
  for (int round = 0; round < 4000; ++round) {
    const bool icase = round % 4 == 3;
    const PatternPair p = RandomPattern(gen, icase);
    g.SetIgnoreCase(icase);
    g.SetRegExp(p.Grep);
    if (g.NrOfRegExpTokens() == 1 && g.RegExpToken(1).Action == taMult0) continue;
    std::string text;
    const int len = static_cast<int>(gen() % 14);
    for (int i = 0; i < len; ++i) {
      char c = static_cast<char>('a' + gen() % 4);
      if (icase && gen() % 2) c = static_cast<char>(c - 32);
      text += c;
    }
    const std::regex re(p.Ecma, icase ? std::regex::ECMAScript | std::regex::icase : std::regex::ECMAScript);
    std::smatch m;
    const bool found = std::regex_search(text, m, re);
    int32_t pos = 0;
    const bool grepFound = g.MatchString(text, pos);
    SCOPED_TRACE(p.Grep + " / " + p.Ecma + " on \"" + text + "\"");
    if (!found) {
      EXPECT_FALSE(grepFound);
      ++misses;
      continue;
    }
    const auto start = static_cast<int32_t>(m.position(0)) + 1;
    const auto end = start + static_cast<int32_t>(m.length(0)) - 1;
    if (end > len - 2) continue;
    ++compared;
    ASSERT_TRUE(grepFound);
    EXPECT_EQ(pos, start);
    EXPECT_EQ(g.MatchEndPos(), end);
  }
  EXPECT_GT(compared, 800);
  EXPECT_GT(misses, 200);
}

// Every pattern of a small alphabet with all the metacharacters, on short
// texts from several start positions, against the plain backtracking model:
// success, both ends, and MatchPos also after a failure.
TEST(Grep, AgreesWithBacktrackingModel) {
  std::mt19937 gen(7);
  const std::string_view alphabet = "abAB.^$[]()*+?-\\";
  TGrep g(nullptr);
  g.SetStopOnError(false);
  int compared = 0, misses = 0;
  for (int round = 0; round < 60000; ++round) {
    std::string pattern, text;
    for (int n = 1 + static_cast<int>(gen() % 9); n > 0; --n) pattern += alphabet[gen() % alphabet.size()];
    for (int n = static_cast<int>(gen() % 10); n > 0; --n) text += "abAB"[gen() % 4];
    g.SetIgnoreCase(gen() % 4 == 0);
    g.SetRegExp(pattern);
    if (g.LastError() != 0 || g.NrOfRegExpTokens() == 0) continue;
    const int32_t from = static_cast<int32_t>(gen() % 12);
    g.SetSearchStartPos(from);
    const int32_t before = g.RegExpToken(1).ValidFrom;
    grepmodel::TModel model(g, text, before);
    const grepmodel::TResult want = model.Search(from);
    if (!want.Decided) continue;
    int32_t pos = -1;
    SCOPED_TRACE("\"" + pattern + "\" on \"" + text + "\" from " + std::to_string(from));
    const bool found = g.MatchString(text, pos);
    ASSERT_EQ(found, want.Found);
    EXPECT_EQ(pos, want.MatchPos);
    EXPECT_EQ(g.MatchStartPos(), want.MatchPos);
    if (found) {
      EXPECT_EQ(g.MatchEndPos(), want.End);
    }
    ++compared;
    misses += !found;
  }
  EXPECT_GT(compared, 15000);
  EXPECT_GT(misses, 2000);
}

TEST(GrepCompiler, StatesTheStepsLeave) {
  struct Case {
    const char* Pattern;
    qel::detail::TGrepCompState State;
    int32_t Count, Error;
  };
  using namespace qel::detail;
  const Case cases[] = {
      {"", csStart, 0, 0},          {"ab", csNormal, 1, 0},      {"ab*", csNormal, 2, 0},
      {"[", csSetFirst, 1, 0},      {"[a", csInSet, 1, 0},       {"[a]", csAfterSet, 1, 0},
      {"[a]+", csNormal, 1, 0},     {"(a", csGroup, 1, 0},       {"(a)", csAfterGroup, 1, 0},
      {"(a)(b)", csAfterGroup, 1, 0}, {"a$", csEnd, 2, 0},       {"a$b", csEnd, 2, 3},
      {"[-", csInSet, 1, 7},        {"a[b]-", csAfterSet, 2, 7}, {"^*", csNormal, 1, 9},
  };
  for (const Case& c : cases) {
    TRegExp tokens{};
    TGrepCompiler comp(tokens);
    comp.Run(c.Pattern);
    EXPECT_EQ(comp.State(), c.State) << c.Pattern;
    EXPECT_EQ(comp.Count(), c.Count) << c.Pattern;
    EXPECT_EQ(comp.Error(), c.Error) << c.Pattern;
  }
  // the steps one at a time: a negated set closed
  TRegExp tokens{};
  TGrepCompiler comp(tokens);
  comp.Start('[');
  comp.SetFirst('^');
  comp.InSet('a');
  EXPECT_EQ(comp.State(), csInSet);
  EXPECT_EQ(tokens[0].Params['a'], '*');
  comp.InSet(']');
  EXPECT_EQ(comp.State(), csAfterSet);
  EXPECT_EQ(tokens[0].Params['a'], ' ');
  EXPECT_EQ(tokens[0].Params['b'], '*');

  EXPECT_EQ(ResolveHexEscapes("a\\#41\\#7e"), "aA~");
  EXPECT_EQ(ResolveHexEscapes("\\\\#41"), "\\\\#41");  // after a backslash it stays
  EXPECT_EQ(ResolveHexEscapes("\\#4"), "\x04");
  EXPECT_EQ(ResolveHexEscapes("\\#"), std::string(1, '\0'));
}
