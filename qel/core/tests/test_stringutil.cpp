/*
 * Checks the string helpers of qel by calling them with fixed inputs and comparing the exact
 * results. Positions in text count from 1 and a search that finds nothing gives 0, while
 * parameter, substring and tag indexes count from 0. Umlauts and other characters beyond ASCII are
 * written as UTF-8 byte escapes, so the expected values also fix whether a helper works on bytes
 * or on characters. The readers that move through a text keep their place in variables of the
 * caller, passed by reference, so in those tests each call depends on the values left by the call
 * before it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qel/core/Qel_stringl.h"

using namespace qel;

TEST(StringUtil, SearchAndCount) {
  const std::vector<std::string> list{"alpha", "Beta", "gamma"};
  // The list index counts from 1, which leaves 0 free to mean absent. Case matters unless false is
  // passed before the list.
  EXPECT_EQ(StringIx("Beta", list), 2);
  EXPECT_EQ(StringIx("beta", list), 0);
  EXPECT_EQ(StringIx("BETA", false, list), 2);
  EXPECT_EQ(StringIx("x", {"a", "x"}), 2);
  EXPECT_EQ(StringIx("X", false, {"a", "x"}), 2);

  // Arguments are the searched text, the string, the start position, which match to take, and
  // whether to ignore case. "bc" stands at 2 and 5, so the second match from position 1 is 5.
  EXPECT_EQ(NumberedPos("bc", "abcabc", 1, 2, false), 5);
  // Searching backward, a match must lie wholly at or before the start position. "bc" at 5 covers
  // 5 to 6, so it counts from start 6 but not from start 5, where the match at 2 is the first one.
  // A start past the end, such as 99, works like the last position.
  EXPECT_EQ(NumberedPosBw("bc", "abcabc", 6, 1, false), 5);
  EXPECT_EQ(NumberedPosBw("bc", "abcabc", 6, 2, false), 2);
  EXPECT_EQ(NumberedPosBw("bc", "abcabc", 5, 1, false), 2);
  EXPECT_EQ(NumberedPosBw("bc", "abcabc", 99, 1, false), 5);
  // Asking for match number 0 yields 0 in both directions, even where the text does occur.
  EXPECT_EQ(NumberedPos("x", "abc", 1, 0, false), 0);
  EXPECT_EQ(NumberedPosBw("bc", "abcabc", 6, 0, false), 0);
  EXPECT_EQ(NumberedPos("a", "abc", 10, 1, false), 0);
  // A start of 0 works like 1: the matches are at 1 and 4, and the second is wanted.
  EXPECT_EQ(NumberedPos("a", "abca", 0, 2, false), 4);
  EXPECT_EQ(NumberedPos("aa", "aaaa", 1, 2, false), 3);  // no overlap
  EXPECT_EQ(NumberedPos("BC", "abcabc", 3, 1, true), 5);
  EXPECT_EQ(NumberedPosBw("BC", "abcabc", 6, 2, true), 2);
  EXPECT_EQ(NumberedPos("", "abc", 1, 1, false), 0);

  EXPECT_EQ(PosLast("bc", "abcabc"), 5);
  EXPECT_EQ(PosLast("\\", "a\\b\\c"), 4);
  // The result is 1, not 2: matches are taken from the left without overlap, so the "aa" beginning
  // at 2 is not seen.
  EXPECT_EQ(PosLast("aa", "aaa"), 1);
  EXPECT_EQ(PosLast("z", "abc"), 0);
  // Here true means that case matters, the reverse of the last argument of NumberedPos. Mixing the
  // two up compiles without complaint.
  EXPECT_EQ(CountStringInString("aa", "aaaa", true), 2);
  EXPECT_EQ(CountStringInString("AB", "abxab", false), 2);
  EXPECT_EQ(CountStringInString("AB", "abxab", true), 0);
  EXPECT_EQ(CountStringInString("", "abc", true), 0);
  EXPECT_EQ(CountCharInString('a', "aAa", false), 3);
  EXPECT_EQ(CountCharInString('a', "aAa", true), 2);
  EXPECT_EQ(FindFirstNonBlank("  x"), 3);
  // Only the space counts as blank. A text of nothing but spaces gives 0, and a tab is already a
  // hit.
  EXPECT_EQ(FindFirstNonBlank("   "), 0);
  EXPECT_EQ(FindFirstNonBlank("\tx"), 1);
  EXPECT_EQ(FindFirstDigit("ab3"), 3);
  EXPECT_EQ(FindFirstDigit("x"), 0);
  EXPECT_TRUE(TestAllChar("aaa", 'a'));
  // An empty string is false, although no character in it differs from 'a'.
  EXPECT_FALSE(TestAllChar("", 'a'));
  EXPECT_FALSE(TestAllChar("ab", 'a'));
}

TEST(StringUtil, ReplaceAndRemove) {
  EXPECT_EQ(ReplaceCharInString("a.b.c", '.', ','), "a,b,c");
  // The flag set to true ignores case, so both 'X' and 'x' are replaced; with false the 'X' stays.
  EXPECT_EQ(ReplaceStringInString("aXbxc", "x", "--", true), "a--b--c");
  EXPECT_EQ(ReplaceStringInString("aXbxc", "x", "--", false), "aXb--c");
  EXPECT_EQ(ReplaceStringInString("aaa", "a", "aa", false), "aaaaaa");  // inserted text is not searched
  // An empty search text changes nothing, rather than matching between the characters.
  EXPECT_EQ(ReplaceStringInString("abc", "", "x", false), "abc");
  EXPECT_EQ(RemoveCharInString("a-b-c", '-'), "abc");
  // Each run of the character shrinks to a single one, at the ends of the string too; nothing is
  // removed completely.
  EXPECT_EQ(RemoveMultiChars("a  b   c ", ' '), "a b c ");
  EXPECT_EQ(RemoveMultiChars("xxaxx", 'x'), "xax");
  // Characters below the space go, tab and line ends included, while 0x7F stays.
  EXPECT_EQ(RemoveControlChars("a\tb\r\nc\x7f"), "abc\x7f");
  // The literal is split before the 1 because a hex escape takes in every hex digit that follows
  // it; unsplit, the 1 would become part of \xA4.
  EXPECT_EQ(ReduceStringToAZ09("a b-\xC3\xA4" "1"), "a_b__1");  // ä is one character
  EXPECT_EQ(ReduceStringToFN83CompliantChars("a b*c.txt"), "a_b_c.txt");
  EXPECT_EQ(ReduceStringToFN83CompliantChars("!#$%&'()-@^_`{}~"), "!#$%&'()-@^_`{}~");
  EXPECT_EQ(ReduceStringToFN83CompliantChars("a+b=c[d]"), "a_b_c_d_");
}

TEST(StringUtil, ProcessHexCharsAndDiphthongs) {
  // Without the C++ escaping the input is A\#41\\B. The code 41 becomes 'A' and the doubled
  // backslash becomes one.
  EXPECT_EQ(ProcessHexChars("A\\#41\\\\B"), "AA\\B");
  // Two characters after the # are consumed even if the second is no hex digit: the 'g' disappears
  // and only the 4 gives the value.
  EXPECT_EQ(ProcessHexChars("\\#4g!"), std::string("\x04!"));  // the valid prefix of "4g"
  // With no valid digit the value is 0, giving a string of one NUL. It is built by length because
  // a plain literal would end at the NUL.
  EXPECT_EQ(ProcessHexChars("\\#zz"), std::string(1, '\0'));
  // The code is a character number, not a raw byte: E4 comes out as the two UTF-8 bytes of that
  // character.
  EXPECT_EQ(ProcessHexChars("\\#E4"), "\xC3\xA4");
  // A backslash followed by something else, or standing last, is kept as it is.
  EXPECT_EQ(ProcessHexChars("a\\nb\\"), "a\\nb\\");
  EXPECT_EQ(ProcessHexChars("\\\\#41"), "\\#41");  // scanning goes on after the kept backslash
  EXPECT_EQ(ProcessHexChars("\\#5"), std::string("\x05"));

  // The second letter of the pair follows the case of the next character: "Ae" before the small
  // 'p', "AE" before the capital 'R'. At the end of the text a capital umlaut gives two capitals,
  // as the "UE" further down shows.
  EXPECT_EQ(ExpandDiphthongs("\xC3\x84pfel"), "Aepfel");
  EXPECT_EQ(ExpandDiphthongs("\xC3\x84RGER"), "AERGER");
  EXPECT_EQ(ExpandDiphthongs("Gr\xC3\xBC\xC3\x9F" "e"), "Gruesse");
  EXPECT_EQ(ExpandDiphthongs("\xC2\xB5m \xC3\x96l \xC3\x9C"), "um Oel UE");
  // An accented letter that is not an umlaut passes through unchanged.
  EXPECT_EQ(ExpandDiphthongs("caf\xC3\xA9"), "caf\xC3\xA9");
}

TEST(StringUtil, StripAndEnsure) {
  EXPECT_EQ(StripLTBlanks("   "), "");
  // Only spaces are cut. The tab stops the trimming from the right, so it remains while the space
  // after it goes.
  EXPECT_EQ(StripLTBlanks("  a b \t "), "a b \t");
  // On a string of blanks only, the one-sided versions leave one blank, whereas StripLTBlanks
  // leaves nothing.
  EXPECT_EQ(StripTrailingBlanks("   "), " ");
  EXPECT_EQ(StripLeadingBlanks("   "), " ");
  EXPECT_EQ(StripLeadingBlanks("  ab "), "ab ");
  EXPECT_EQ(StripTrailingBlanks(" ab  "), " ab");
  // StripLeadingChars may empty the string, but StripTrailingChars below keeps the last remaining
  // character.
  EXPECT_EQ(StripLeadingChars('x', "xxx"), "");
  EXPECT_EQ(StripLeadingChars('0', "007"), "7");
  EXPECT_EQ(StripTrailingChars('x', "xxx"), "x");
  EXPECT_EQ(StripTrailingChars('0', "1.500"), "1.5");
  // The loop compiles only while the three functions share one signature and none of them is
  // overloaded, since the element type is deduced from their names.
  for (auto f : {StripLTBlanks, StripLeadingBlanks, StripTrailingBlanks}) EXPECT_EQ(f(""), "");
  EXPECT_EQ(StripLeadingChars('x', ""), "");
  EXPECT_EQ(StripTrailingChars('x', ""), "");
  EXPECT_EQ(EnsureTrailingBkSlash("C:\\dir"), "C:\\dir\\");
  EXPECT_EQ(EnsureTrailingBkSlash("C:\\"), "C:\\");
  // An empty string stays empty in the Ensure functions; no separator or prefix is added to it.
  EXPECT_EQ(EnsureTrailingBkSlash(""), "");
  EXPECT_EQ(EnsureTrailingChar('/', "a/"), "a/");
  EXPECT_EQ(EnsureLeadingChar('#', "x"), "#x");
  EXPECT_EQ(EnsureLeadingChar('#', ""), "");
}

TEST(StringUtil, Build) {
  // The count is held between 1 and 255, so 0 still gives one character and 300 gives 255.
  EXPECT_EQ(MultiChar('x', 0), "x");
  EXPECT_EQ(MultiChar('x', 300).size(), 255u);
  EXPECT_EQ(MultiChar('-', 3), "---");
  EXPECT_EQ(ReverseString("abc"), "cba");
  // Whole characters are reversed, so the two bytes of the umlaut keep their order. Reversing
  // single bytes would produce invalid UTF-8.
  EXPECT_EQ(ReverseString("a\xC3\xA4" "b"), "b\xC3\xA4" "a");
  // The limit includes the two dots, which leaves 4 - 2 = 2 for the text. A string that just fits
  // is not shortened.
  EXPECT_EQ(AbbrevString("abcdef", 4), "ab..");
  EXPECT_EQ(AbbrevString("abcd", 4), "abcd");
  EXPECT_EQ(AbbrevString("abcdef", 2), "..");
  // The limit counts bytes: the text has 4 characters but 5 bytes. Two bytes are left beside the
  // dots, and as the umlaut would be cut in half after the first, it is dropped whole, giving 3
  // bytes.
  EXPECT_EQ(AbbrevString("a\xC3\xA4" "bc", 4), "a..");

  const std::vector<int32_t> ints{1, 2, 3};
  // After the values come a flag for a trailing comma, the greatest number of items (0 for no
  // limit) and a flag for brackets. The dots appear only if items were left out, so a limit of 3
  // on three items adds none.
  EXPECT_EQ(CreateParList(ints, false, 2, true), "[1,2,...]");
  EXPECT_EQ(CreateParList(ints, false, 2, false), "1,2,...");
  EXPECT_EQ(CreateParList(ints, true, 0, true), "[1,2,3],");
  EXPECT_EQ(CreateParList(ints, false, 3, false), "1,2,3");
  EXPECT_EQ(CreateParList(std::vector<int32_t>{}, false, 0, true), "[]");
  EXPECT_EQ(CreateParList(std::vector<int32_t>{}, false, 0, false), "");
  EXPECT_EQ(CreateParList(TBoolArray{true, false}, false, 0, true), "[TRUE,FALSE]");
  // The additional 3 is the number of significant digits: 2.5 becomes 2.50 and 45678 becomes
  // 4.57E+04.
  EXPECT_EQ(CreateParList(std::vector<double>{2.5, 45678}, false, 0, 3, true), "[2.50,4.57E+04]");
}

TEST(StringUtil, SplitAndExtract) {
  EXPECT_EQ(ExtractAfterTrigger("key=val", "=", false), "val");
  EXPECT_EQ(ExtractAfterTrigger("key = val ", "=", true), "val");
  // If the trigger does not occur, both extract functions give an empty string, not the whole
  // input.
  EXPECT_EQ(ExtractAfterTrigger("key", "=", true), "");
  EXPECT_EQ(ExtractBeforeTrigger(" key = val", "=", true), "key");
  EXPECT_EQ(ExtractBeforeTrigger("key", "=", false), "");
  // The junk values show that SplitString overwrites both outputs even when it finds no separator.
  // It splits at the first one only, so later colons stay on the right side.
  std::string left = "x", right = "y";
  SplitString("a : b : c", ":", true, left, right);
  EXPECT_EQ(left, "a");
  EXPECT_EQ(right, "b : c");
  SplitString("abc", ":", true, left, right);
  EXPECT_EQ(left, "");
  EXPECT_EQ(right, "");

  EXPECT_EQ(ExtractWordFromString("hello world", 8), "world");
  int32_t b, e;
  // A position on a separator yields that single character, with begin and end both pointing at
  // it.
  EXPECT_EQ(ExtractWordFromString("hello world", 6, b, e), " ");
  EXPECT_EQ(b, 6);
  EXPECT_EQ(e, 6);
  EXPECT_EQ(ExtractWordFromString("hello world", 8, b, e), "world");
  EXPECT_EQ(b, 7);
  EXPECT_EQ(e, 11);
  // '_' and '!' do not end a word here, but the comma does.
  EXPECT_EQ(ExtractWordFromString("a_b!c,d", 1), "a_b!c");
  EXPECT_EQ(ExtractWordFromString("hello", 0, b, e), "");
  EXPECT_EQ(b, 0);
  EXPECT_EQ(ExtractWordFromString("hello", 6), "");

  const char* fields[] = {"a", "b", "", "c", ""};
  // Fields count from 0. Index 4 lies beyond the last field and gives the same empty string as the
  // empty field 2, so the result alone cannot tell them apart.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(ExtractSubString("a;b;;c", i, ";"), fields[i]) << i;
  EXPECT_EQ(ExtractSubString("a;b", -1, ";"), "");
  EXPECT_EQ(ExtractSubString(";a", 0, ";"), "");
  EXPECT_EQ(ExtractSubString(";a", 1, ";"), "a");
  EXPECT_EQ(ExtractSubString("a::b::c", 2, "::"), "c");
  EXPECT_EQ(ExtractSubString("", 0, ";"), "");
}

TEST(StringUtil, Tokenize) {
  TOpenStringArray parts;
  EXPECT_EQ(Tokenize("a,b,", ",", parts), 3);
  // A separator at the end opens one more, empty part. In the same way an empty text gives one
  // empty part, not zero.
  EXPECT_EQ(parts, (TOpenStringArray{"a", "b", ""}));
  EXPECT_EQ(Tokenize("", ",", parts), 1);
  EXPECT_EQ(parts, (TOpenStringArray{""}));
  EXPECT_EQ(Tokenize("abc", "", parts), 1);
  EXPECT_EQ(Tokenize("a<>b<>c", "<>", parts), 3);
  EXPECT_EQ(parts[2], "c");

  std::string many;
  for (int i = 0; i < 1500; ++i) many += "x,";
  // The number of parts stops at 1000: 999 are split off and the last one keeps the rest with its
  // separators.
  EXPECT_EQ(Tokenize(many, ",", parts), 1000);
  EXPECT_EQ(parts.size(), 1000u);
  EXPECT_EQ(parts[998], "x");
  EXPECT_EQ(parts[999].size(), 501u * 2 - 0);  // 501 times "x," are left over
  EXPECT_EQ(parts[999].substr(0, 4), "x,x,");

  EXPECT_EQ(Tokenize("a\\,b,c", ",", '\\', parts), 2);
  EXPECT_EQ(parts, (TOpenStringArray{"a,b", "c"}));
  // A doubled escape character gives one, and an escape at the very end has nothing to act on and
  // is kept.
  EXPECT_EQ(Tokenize("a\\\\b,c\\", ",", '\\', parts), 2);
  EXPECT_EQ(parts, (TOpenStringArray{"a\\b", "c\\"}));
  EXPECT_EQ(Tokenize(",a", ",", '\\', parts), 2);
  EXPECT_EQ(parts[0], "");
  EXPECT_EQ(Tokenize("aXxb;c", ";", 'x', parts), 2);  // the escape pairs ignore case
  EXPECT_EQ(parts[0], "axb");
  // With an empty separator nothing is split, yet the escape pairs are still resolved.
  EXPECT_EQ(Tokenize("a\\\\b", "", '\\', parts), 1);
  EXPECT_EQ(parts[0], "a\\b");
}

TEST(StringUtil, ReadLnString) {
  struct Step {
    std::string Line;
    bool AtEnd;
  };
  auto readAll = [](std::string_view s, int32_t mode) {
    std::vector<Step> out;
    int32_t pos = 1;
    bool atEnd = false;
    // The limit of 10 lines keeps a reader that never reports the end from looping forever.
    while (!atEnd && out.size() < 10) {
      std::string line = ReadLnString(s, pos, atEnd, mode);
      out.push_back({line, atEnd});
    }
    return out;
  };
  auto lines = [](const std::vector<Step>& steps) {
    std::vector<std::string> l;
    for (const auto& s : steps) l.push_back(s.Line);
    return l;
  };
  using V = std::vector<std::string>;
  // The mode selects the line end: 0 is LF, 1 is CR, 2 is either one alone, 3 is LF CR and 4 is CR
  // LF. That is why mode 2 sees an empty line between the CR and the LF of the same text.
  EXPECT_EQ(lines(readAll("a\r\nb", 4)), (V{"a", "b"}));
  // A CR without its LF ends no line in mode 4 and is dropped from the result.
  EXPECT_EQ(lines(readAll("a\rb\r\nc", 4)), (V{"ab", "c"}));
  EXPECT_EQ(lines(readAll("a\r\nb", 2)), (V{"a", "", "b"}));
  EXPECT_EQ(lines(readAll("x\n", 0)), (V{"x", ""}));
  EXPECT_EQ(lines(readAll("a\n\rb", 3)), (V{"a", "b"}));
  EXPECT_EQ(lines(readAll("a\rb", 1)), (V{"a", "b"}));
  // With 9 no line end is recognised; the text comes back as one line without its control
  // characters, the tab included.
  EXPECT_EQ(lines(readAll("a\r\nb\tc", 9)), (V{"abc"}));
  const auto steps = readAll("a\r\nb", 4);
  EXPECT_FALSE(steps[0].AtEnd);
  // The end is reported together with the last line, not by a further call, so a caller must use
  // the line before testing the flag.
  EXPECT_TRUE(steps[1].AtEnd);
  int32_t pos = 0;
  bool atEnd = false;
  EXPECT_EQ(ReadLnString("ab\nc", pos, atEnd, 0), "ab");
  // A start of 0 reads from position 1, and afterwards the position is just behind the LF: "ab"
  // and LF take 1 to 3.
  EXPECT_EQ(pos, 4);
}

TEST(StringUtil, WordsAndDelimiters) {
  EXPECT_EQ(CountWords("hello world."), 2);
  EXPECT_EQ(CountWords("hello world"), 2);  // the last word counts without a separator after it
  // A word needs at least two characters, so single letters do not count.
  EXPECT_EQ(CountWords("a b c."), 0);
  EXPECT_EQ(CountWords("a bc"), 1);
  EXPECT_EQ(CountWords(""), 0);
  EXPECT_EQ(DetectCSVDelimiter("a;b;c,d"), csvSemicolon);
  EXPECT_EQ(DetectCSVDelimiter("abc"), csvUnknown);
  // The comma comes first in this text, so the tie is decided by the order of the candidates, not
  // by their place in the text.
  EXPECT_EQ(DetectCSVDelimiter("a,b;c"), csvSemicolon);  // the first of equal counts
  EXPECT_EQ(DetectCSVDelimiter("a\tb\tc d"), csvTab);
  EXPECT_EQ(DetectCSVDelimiter("1:2:3"), csvColon);
}

TEST(StringUtil, CharacterClasses) {
  EXPECT_TRUE(IsDigit('7'));
  EXPECT_FALSE(IsDigit('a'));
  EXPECT_TRUE(IsLetter('Q'));
  EXPECT_FALSE(IsLetter('\xE4'));
  EXPECT_TRUE(IsDigitLetter('z'));
  EXPECT_TRUE(IsHexChar('f'));
  EXPECT_FALSE(IsHexChar('g'));
  EXPECT_TRUE(IsUmlaut(0xE4));
  EXPECT_TRUE(IsUmlaut(0xDF));
  EXPECT_FALSE(IsUmlaut('a'));

  // Names after // stand for character classes and can be joined, as in "//lc//uc//dig"; other
  // text lists the characters themselves. A single slash is just a slash.
  EXPECT_TRUE(StringContains("x1", "//dig"));
  EXPECT_FALSE(StringContains("xy", "//dig"));
  EXPECT_FALSE(StringContainsOtherThan("abc", "//lc"));
  EXPECT_TRUE(StringContainsOtherThan("abC", "//lc"));
  EXPECT_FALSE(StringContainsOtherThan("aB3", "//lc//uc//dig"));
  EXPECT_TRUE(StringContains("a\tb", "//31dwn"));
  EXPECT_TRUE(StringContains("caf\xC3\xA9", "//128up"));
  EXPECT_FALSE(StringContains("\xE2\x82\xAC", "//128up"));  // the euro sign lies above 255
  EXPECT_TRUE(StringContains("a\xE2\x82\xAC", "\xE2\x82\xAC"));
  EXPECT_TRUE(StringContainsOtherThan("\xE2\x82\xAC", "//128up"));
  EXPECT_TRUE(StringContains("a/b", "/"));
  EXPECT_FALSE(StringContains("", "abc"));

  EXPECT_TRUE(IsAbbreviation("NASA"));
  // The results agree with capitals having to outnumber all other characters: 2 to 1 passes, while
  // 1 to 1 and 2 to 2 fail, whether the others are small letters or digits.
  EXPECT_TRUE(IsAbbreviation("ABc"));
  EXPECT_FALSE(IsAbbreviation("Ab"));
  EXPECT_FALSE(IsAbbreviation("ABcd"));
  EXPECT_FALSE(IsAbbreviation("AB12"));
}

TEST(StringUtil, Case) {
  // A letter after a digit does not begin a word, so the 'r' stays small. Letters after the first
  // keep their case, as "WORLD" below shows.
  EXPECT_EQ(CapitalizeString("3rd street"), "3rd Street");
  EXPECT_EQ(CapitalizeString("hello wORLD-foo"), "Hello WORLD-Foo");
  // A leading umlaut is not raised, but it counts as part of the word, so the 'p' after it stays
  // small too.
  EXPECT_EQ(CapitalizeString("\xC3\xA4pfel und birnen"), "\xC3\xA4pfel Und Birnen");
  EXPECT_EQ(ChangeCase("aBc \xC3\x84\xC3\xB6 1"), "AbC \xC3\xA4\xC3\x96 1");
  EXPECT_TRUE(EqualAnsiStrings("\xC3\x84pfel", "\xC3\xA4PFEL"));
  // The comparison stops at the NUL, so the differing 'x' and 'y' behind it do not matter. The
  // explicit lengths are needed to get the NUL into the views.
  EXPECT_TRUE(EqualAnsiStrings(std::string_view("ab\0x", 4), std::string_view("AB\0y", 4)));
  EXPECT_FALSE(EqualAnsiStrings("ab", "abc"));
}

TEST(StringUtil, ParseQuotedName) {
  // Hands over one character at a time, as the parser expects. The count is raised before the
  // result is tested, so it includes the character that completed the name.
  auto feed = [](std::string_view text, std::string& name, TQuotedStrState& state, size_t& used) {
    for (used = 0; used < text.size();)
      if (ParseQuotedName(text[used++], '"', name, state)) return true;
    return false;
  };
  std::string name;
  TQuotedStrState state = vsStart;
  size_t used = 0;
  EXPECT_TRUE(feed("  \"a b\" next", name, state, used));
  EXPECT_EQ(name, "a b");
  // Two blanks plus the five characters of the quoted name make 7; the closing quote completes the
  // name at once.
  EXPECT_EQ(used, 7u);
  name.clear();
  state = vsStart;
  EXPECT_TRUE(feed("\r\n x   y", name, state, used));
  EXPECT_EQ(name, "x");
  // a further call starts the next name
  EXPECT_TRUE(feed("  y\n", name, state, used));
  // The name still held "x" before this call, so the parser itself empties it when a new name
  // begins.
  EXPECT_EQ(name, "y");
  name.clear();
  state = vsStart;
  EXPECT_TRUE(feed("\"\"", name, state, used));
  EXPECT_EQ(name, "");
  name.clear();
  state = vsStart;
  EXPECT_FALSE(feed("abc", name, state, used));  // not complete before the text ends
  EXPECT_EQ(state, vsNormal);
}

TEST(StringUtil, ReadNextTagInString) {
  const std::vector<std::string> tags{"cell", "matrix", "invalid"};
  std::string attributes, content;
  const std::string a = "<!-- c --><Cell r=1 c=2>3.5</cell>";
  int32_t pos = 1;
  // The result is the index in the tag list, and its last entry doubles as the answer for an
  // unknown tag or none at all. Callers therefore put a dummy such as "invalid" there. Names match
  // without regard to case.
  EXPECT_EQ(ReadNextTagInString(a, pos, tags, attributes, content), 0);
  EXPECT_EQ(attributes, "r=1 c=2");
  EXPECT_EQ(content, "3.5");
  EXPECT_EQ(pos, static_cast<int32_t>(a.size()) + 1);
  EXPECT_EQ(ReadNextTagInString(a, pos, tags, attributes, content), 2);  // nothing follows
  EXPECT_EQ(attributes, "");
  EXPECT_EQ(content, "");
  pos = 1;
  EXPECT_EQ(ReadNextTagInString("<foo/>", pos, tags, attributes, content), 2);
  // For an unknown tag the attributes receive its name, which lets a caller report it.
  EXPECT_EQ(attributes, "foo");

  const std::string seq = "\r\n <numcols>5</numcols>\r\n <point x=1 y=\"2\" />\r\n </matrix>";
  pos = 1;
  EXPECT_EQ(ReadNextTagInString(seq, pos, {"numcols", "point", "/matrix", "invalid"}, attributes, content), 0);
  EXPECT_EQ(content, "5");
  EXPECT_EQ(ReadNextTagInString(seq, pos, {"numcols", "point", "/matrix", "invalid"}, attributes, content), 1);
  EXPECT_EQ(attributes, "x=1 y=\"2\"");
  EXPECT_EQ(content, "");
  // A closing tag can be looked for by listing it with its slash; this is how a caller notices the
  // end of the enclosing element.
  EXPECT_EQ(ReadNextTagInString(seq, pos, {"numcols", "point", "/matrix", "invalid"}, attributes, content), 2);
  EXPECT_EQ(ReadNextTagInString(seq, pos, {"numcols", "point", "/matrix", "invalid"}, attributes, content), 3);
  EXPECT_EQ(pos, static_cast<int32_t>(seq.size()) + 1);

  // nested elements come back as content; an unclosed element keeps the text
  // up to the last '>'
  pos = 1;
  EXPECT_EQ(ReadNextTagInString("<a><b>1</b></A>tail", pos, {"a", "x"}, attributes, content), 0);
  EXPECT_EQ(content, "<b>1</b>");
  // The text up to and including the closing tag is 15 characters long, so reading resumes at 16,
  // on "tail".
  EXPECT_EQ(pos, 16);
  pos = 1;
  EXPECT_EQ(ReadNextTagInString("<a>text>more", pos, {"a", "x"}, attributes, content), 0);
  EXPECT_EQ(content, "text>");
  pos = 99;
  EXPECT_EQ(ReadNextTagInString("<a>", pos, {"a", "x"}, attributes, content), 1);
  // entities in plain content are decoded; content with elements stays as it is
  pos = 1;
  EXPECT_EQ(ReadNextTagInString("<a>x &lt;&amp;&gt; &quot;y&apos; &z;</a>", pos, {"a", "x"}, attributes, content), 0);
  EXPECT_EQ(content, "x <&> \"y' &z;");
  pos = 1;
  EXPECT_EQ(ReadNextTagInString("<a><b>&lt;</b></a>", pos, {"a", "x"}, attributes, content), 0);
  EXPECT_EQ(content, "<b>&lt;</b>");
}

TEST(StringUtil, XMLEntities) {
  EXPECT_EQ(EncodeXMLEntities("a<b>&\"c'"), "a&lt;b&gt;&amp;&quot;c&apos;");
  EXPECT_EQ(DecodeXMLEntities("a&lt;b&gt;&amp;&quot;c&apos;"), "a<b>&\"c'");
  EXPECT_EQ(DecodeXMLEntities("&amp;lt; &nbsp; &"), "&lt; &nbsp; &");  // decoded once; unknown stays
  const std::string tricky = "</caption><layer val=9999 />&amp;";
  EXPECT_EQ(DecodeXMLEntities(EncodeXMLEntities(tricky)), tricky);
  EXPECT_EQ(EncodeXMLEntities(tricky).find('<'), std::string::npos);
  // Character references too, decoded once, as UTF-8; malformed ones stay.
  const std::pair<std::string, std::string> refs[] = {
      {"a&#13;&#10;b", "a\r\nb"},
      {"&#x41;&#X41;&#65;", "A&#X41;A"},
      {"&#233;&#x20AC;&#x1F600;", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {"&#0;&#1;", std::string("\0\x01", 2)},
      {"&amp;#13; &lt;", "&#13; <"},
      {"&#; &#x; &#12 &#1a; &#xD800; &#1114112; &#99999999999;", "&#; &#x; &#12 &#1a; &#xD800; &#1114112; &#99999999999;"},
      {"&#x10FFFF;", "\xF4\x8F\xBF\xBF"},
      {"plain", "plain"}};
  // The cases left unchanged include a capital X, a surrogate (D800) and 1114112, which is one
  // past the highest code point 10FFFF. The reference to 0 does yield a NUL, so that expected
  // string is built with its length.
  for (const auto& [in, out] : refs) EXPECT_EQ(DecodeXMLText(in), out) << in;
  EXPECT_EQ(DecodeXMLText(EncodeXMLEntities(tricky)), tricky);
}

TEST(StringUtil, TextLineCoords) {
  const std::string_view text = "ab\ncd\r\n\nx";
  struct Case {
    int32_t pos, line, column;
  };
  const Case cases[] = {
      {1, 1, 1}, {3, 1, 3},  // the LF belongs to the line it ends
      {4, 2, 1}, {6, 2, 3}, {7, 2, 4}, {8, 3, 1}, {9, 4, 1},
      {10, 4, 2},  // just after the text
      {11, 0, 0}, {0, 0, 0}, {-5, 0, 0},
  };
  for (const Case& c : cases) {
    // The preset -1 shows that 0, 0 is really written for a position outside the text.
    int32_t line = -1, column = -1;
    TextLineCoords(text, c.pos, line, column);
    EXPECT_EQ(line, c.line) << c.pos;
    EXPECT_EQ(column, c.column) << c.pos;
  }
  int32_t line = -1, column = -1;
  TextLineCoords("", 1, line, column);
  // Position 1 of an empty text is the place just after it, and so still valid.
  EXPECT_EQ(line, 1);
  EXPECT_EQ(column, 1);
}

TEST(StringUtil, UUEncoding) {
  // 45 bytes fill one line. Its first character is 32 plus the byte count, here 77 or 'M'.
  std::string first45;
  for (int i = 0; i < 45; ++i) first45.push_back(char(i));
  const std::string full = "M``$\"`P0%!@<(\"0H+#`T.#Q`1$A,4%187&!D:&QP='A\\@(2(C)\"4F)R@I*BLL\r\n";
  // lines as Python's binascii.b2a_uu(data, backtick=True) writes them
  const std::pair<std::string, std::string> cases[] = {
      {"", "`\r\n"},
      {"Cat", "#0V%T\r\n`\r\n"},
      {std::string("\0\0\0\xff", 4), "$````_P``\r\n`\r\n"},
      {"\xff\xfe", "\"__X`\r\n`\r\n"},
      {"Hello, World!\n", ".2&5L;&\\L(%=O<FQD(0H`\r\n`\r\n"},
      {first45, full + "`\r\n"},
      {first45 + "-", full + "!+0``\r\n`\r\n"},
  };
  for (const auto& [bytes, text] : cases) {
    // Three bytes become four characters of 6 bits plus 32, with a backtick for zero. "Cat" splits
    // into 16, 54, 5, 52, giving "0V%T" behind '#', which is 32 + 3. A line with length zero
    // closes the text.
    EXPECT_EQ(UUEncodeStr(bytes), text);
    EXPECT_EQ(UUDecodeStr(text), bytes) << text;
  }
  std::string all;
  // The term i / 256 shifts the pattern, which would otherwise repeat every 256 bytes.
  for (int i = 0; i < 1000; ++i) all.push_back(char(i * 7 + i / 256));
  // Every size up to 100 covers full and partial lines around 45 and 90 bytes; larger sizes follow
  // in steps of 97.
  for (size_t n = 0; n <= all.size(); n += (n < 100 ? 1 : 97)) EXPECT_EQ(UUDecodeStr(UUEncodeStr(all.substr(0, n))), all.substr(0, n)) << n;

  // what other encoders write: a whole file, LF ends, blanks for zeros, trailing blanks cut
  const std::pair<std::string, std::string> decoded[] = {
      {"begin 644 cat.txt\n#0V%T\n`\nend\n", "Cat"},
      {"\r\n#0V%T\r\n \r\n#0V%T\r\n", "Cat"},  // nothing after a line of no bytes
      {"$    _P  \n", std::string("\0\0\0\xff", 4)},
      {"$````_P\n", std::string("\0\0\0\xff", 4)},
      {"#0V%T", "Cat"},
      {"", ""},
  };
  for (const auto& [text, bytes] : decoded) EXPECT_EQ(UUDecodeStr(text), bytes) << text;
  // '{', '~' and the byte 0x80 lie above the backtick, the highest character of the encoding. The
  // bare "begin" is not accepted as a header either.
  for (const char* bad : {"#0V{T\r\n", "~abc\r\n", "#0V%T\r\n#0\x80%T\r\n", "begin\r\n"}) {
    try {
      UUDecodeStr(bad);
      ADD_FAILURE() << bad;
    } catch (const EQELStringlError& e) {
      // Searching backward from position 0 can only match at the start, so this tests the prefix
      // and leaves the line number open.
      EXPECT_EQ(e.Message().rfind("Invalid uuencoded text in line ", 0), 0u) << e.Message();
    }
  }
}

TEST(StringUtil, ExtractParam) {
  struct Case {
    const char* s;
    int32_t index;
    char sep, quote;
    const char* value;
  };
  const Case cases[] = {
      {"a, \"b, c\" , d", 0, ',', '"', "a"},
      {"a, \"b, c\" , d", 1, ',', '"', "b, c"},
      {"a, \"b, c\" , d", 2, ',', '"', "d"},
      {"a, \"b, c\" , d", 3, ',', '"', "-"},     // beyond the last
      {"a, \"b, c\" , d", -1, ',', '"', "-"},
      {"a,,b", 1, ',', '"', "-"},                // empty
      {"a,\"\",b", 1, ',', '"', ""},             // quoted empty
      {"a,", 1, ',', '"', "-"},
      {"", 0, ',', '"', "-"},
      {"\" x \"", 0, ',', '"', " x "},           // quoted blanks stay
      {"'it''s', y", 0, ',', '\'', "it's"},      // doubled quote
      {"pre\"1,2\"post ,z", 0, ',', '"', "pre1,2post"},
      {"\"open, to the end", 0, ',', '"', "open, to the end"},
      {"\"a\",b", 0, ',', '\0', "\"a\""},        // no quoting
      {"  one   two \"three four\"  ", 0, ' ', '"', "one"},
      {"  one   two \"three four\"  ", 1, ' ', '"', "two"},
      {"  one   two \"three four\"  ", 2, ' ', '"', "three four"},
      {"  one   two \"three four\"  ", 3, ' ', '"', "-"},
      {"   ", 0, ' ', '"', "-"},
      {"a;b", 1, ';', ';', "b"},                 // quote = separator: no quoting
  };
  // The "-" is the default, returned for an index out of range and for an empty unquoted
  // parameter; a quoted empty one gives "" instead. With a blank as separator, runs of blanks
  // count as one, so no empty parameters arise.
  for (const Case& c : cases)
    EXPECT_EQ(ExtractParam(c.s, c.index, c.sep, c.quote, "-"), c.value) << c.s << " #" << c.index;
}

TEST(StringUtil, DetectNextTagInString) {
  const std::string s = "<list><!-- <cell> --><Cell r=1>2</cell><row/><cell x>3</cell></list><cell";
  const std::vector<std::string> tags{"cell", "/list"};
  int32_t start = 1, end = 0;
  std::string name = "junk";
  bool found = false;
  std::vector<std::pair<int32_t, int32_t>> at;
  std::vector<std::string> names;
  for (;;) {
    DetectNextTagInString(s, start, end, tags, name, found);
    if (!found) break;
    at.emplace_back(start, end);
    names.push_back(name);
    // the element read from there is the one found
    int32_t p = start;
    // Reading works on a copy of the position, as it would otherwise move the start of the search.
    std::string a, c;
    EXPECT_EQ(ReadNextTagInString(s, p, tags, a, c), name == "cell" ? 0 : 1);
    start = end + 1;
    // The end is both result and limit. Without resetting it to 0, which means up to the end of
    // the text, the next search would stop at the tag just found.
    end = 0;
  }
  // not in the comment, not the tag cut off at the end
  EXPECT_EQ(at, (std::vector<std::pair<int32_t, int32_t>>{{22, 31}, {46, 53}, {62, 68}}));
  EXPECT_EQ(names, (std::vector<std::string>{"cell", "cell", "/list"}));
  EXPECT_EQ(name, "");  // not found: positions kept
  EXPECT_EQ(start, 69);
  EXPECT_EQ(end, 0);

  // the search ends at EndAt: the tag's '>' must lie within
  start = 40;
  // The tag "<cell x>" covers 46 to 53, so a limit of 52 cuts off its '>' and 53 just admits it.
  end = 52;
  DetectNextTagInString(s, start, end, {"cell"}, name, found);
  EXPECT_FALSE(found);
  EXPECT_EQ(start, 40);
  EXPECT_EQ(end, 52);
  end = 53;
  DetectNextTagInString(s, start, end, {"cell"}, name, found);
  EXPECT_TRUE(found);
  EXPECT_EQ(start, 46);
  start = -3;
  // Limits outside the text are accepted and act like its first and last position.
  end = 999;
  DetectNextTagInString(s, start, end, {"row/>"}, name, found);  // named as the tag reader names it
  EXPECT_TRUE(found);
  EXPECT_EQ(start, 40);
  start = end = 1;
  DetectNextTagInString("", start, end, {"a"}, name, found);
  EXPECT_FALSE(found);
}
