// The string utilities on any text: positions they report hold what they
// claim, splits put back together give the text, replacements change sizes
// by what they replaced, line coordinates count the line feeds, and the
// reversible routines (escaped tokens, case swap, reversal, scrambler) undo.
#include <algorithm>
#include <string>
#include <vector>

#include "qel/core/Qel_stringl.h"
#include "fuzz/FuzzSupport.h"
#include "qel/platform/SysUtils.h"

using namespace qel;

namespace {

// Pos counts from one, and the test for Pos < 1 comes first because the sum after it is unsigned.
// An empty Sub is accepted at any Pos up to S.size() + 1.
bool At(std::string_view S, int32_t Pos, std::string_view Sub, bool IgnoreCase) {
  if (Pos < 1 || Pos - 1 + Sub.size() > S.size()) return false;
  const std::string_view here = S.substr(Pos - 1, Sub.size());
  return IgnoreCase ? SameText(here, Sub) : here == Sub;
}

// Separators go only between parts, so empty fields show up in the result: N empty parts give N -
// 1 separators.
std::string Join(const TOpenStringArray& Parts, int32_t N, std::string_view Sep) {
  std::string s;
  for (int32_t i = 0; i < N; ++i) {
    if (i > 0) s += Sep;
    s += Parts[i];
  }
  return s;
}

// Each decoded character is encoded again and compared with the bytes it came from, so a malformed
// sequence fails unless it happens to encode back to the same bytes. DecodeUtf8 moves i on by
// reference.
bool IsUtf8(std::string_view S) {
  for (size_t i = 0; i < S.size();) {
    const size_t start = i;
    const uint32_t c = DecodeUtf8(S, i);
    std::string again;
    AppendUtf8(again, c);
    if (S.substr(start, i - start) != again) return false;
  }
  return true;
}

void CheckSearches(std::string_view S, std::string_view Sub, int32_t Start, int32_t Occ, bool IgnoreCase) {
  const int32_t f = NumberedPos(Sub, S, Start, Occ, IgnoreCase);
  FUZZ_CHECK(f == 0 || (At(S, f, Sub, IgnoreCase) && f >= Start));
  const int32_t b = NumberedPosBw(Sub, S, Start, Occ, IgnoreCase);
  // The backward search bounds the end of the match, not its beginning: a two-character Sub found
  // at b = 3 ends at position 4, so Start must be at least 4.
  FUZZ_CHECK(b == 0 || (At(S, b, Sub, IgnoreCase) && b - 1 + static_cast<int32_t>(Sub.size()) <= std::max(Start, 1)));
  const int32_t last = PosLast(Sub, S);
  // The search for a later occurrence begins behind the reported match, so an overlapping one is
  // not ruled out: for "aa" in "aaa" both 1 and 2 pass.
  FUZZ_CHECK(last == 0 ? S.find(Sub) == std::string_view::npos || Sub.empty()
                       : At(S, last, Sub, false) && S.find(Sub, last - 1 + Sub.size()) == std::string_view::npos);
  // This routine takes the case flag in the opposite sense, hence the negation.
  const int32_t n = CountStringInString(Sub, S, !IgnoreCase);
  // Testing n == 0 first keeps an empty Sub from dividing by zero.
  FUZZ_CHECK(n == 0 || static_cast<size_t>(n) <= S.size() / Sub.size());
  FUZZ_CHECK(n == 0 || NumberedPos(Sub, S, 1, n, IgnoreCase) > 0);
  // Together with the line above, this ties the two routines to the same way of counting:
  // occurrence n exists and n + 1 does not.
  FUZZ_CHECK(NumberedPos(Sub, S, 1, n + 1, IgnoreCase) == 0);
  // each replaced occurrence changes the size by the difference of the texts
  const std::string r = ReplaceStringInString(S, Sub, "<>", IgnoreCase);
  // "abc" in "abcxabc" gives n = 2 and 7 + 4 - 6 = 5, the size of "<>x<>".
  FUZZ_CHECK(r.size() == S.size() + static_cast<size_t>(n) * 2 - static_cast<size_t>(n) * Sub.size());
  // Case must count here, since a match in another case would be rewritten in the case of Sub.
  FUZZ_CHECK(ReplaceStringInString(S, Sub, Sub, false) == S);
  FUZZ_CHECK(CountCharInString(Sub.empty() ? 'a' : Sub[0], S, true) ==
             std::count(S.begin(), S.end(), Sub.empty() ? 'a' : Sub[0]));
}

void CheckSplits(std::string_view S, std::string_view Sep) {
  std::string left, right;
  SplitString(S, Sep, false, left, right);
  const std::string before = ExtractBeforeTrigger(S, Sep, false), after = ExtractAfterTrigger(S, Sep, false);
  if (!Sep.empty() && S.find(Sep) != std::string_view::npos) {
    FUZZ_CHECK(left + std::string(Sep) + right == S && left == before && right == after);
    FUZZ_CHECK(left.find(Sep) == std::string::npos);
  } else {
    // Without a separator in the text both halves are empty; the whole text is not handed back as
    // the left one.
    FUZZ_CHECK(left.empty() && right.empty() && before.empty() && after.empty());
  }
  // The old entries must be gone after the call, which the size check below confirms.
  TOpenStringArray parts{"stale", "x"};
  const int32_t n = Tokenize(S, Sep, parts);
  FUZZ_CHECK(n >= 1 && n <= 1000 && static_cast<int32_t>(parts.size()) == n);
  FUZZ_CHECK(Join(parts, n, Sep) == S);
  // The last part is left out because it may still hold separators once the limit of 1000 parts is
  // reached. An empty Sep is found in any string, so it must give a single part.
  for (int32_t i = 0; i + 1 < n; ++i) FUZZ_CHECK(parts[i].find(Sep) == std::string::npos);
  // (an empty field is recognised by a delimiter in any case)
  if (std::none_of(Sep.begin(), Sep.end(), IsLetter))
    for (int32_t i = 0; i < std::min(n, 8); ++i) FUZZ_CHECK(ExtractSubString(S, i, Sep) == parts[i]);
}

// Parts joined with a one-character separator, escaped; Tokenize gives them back.
void CheckEscapedTokens(qelfuzz::TInput& In) {
  char esc = static_cast<char>(In.Byte()), sep = static_cast<char>(In.Byte());
  if (IsLetter(esc)) esc = '\\';
  // Flipping the lowest bit gives a different character, so the two roles never fall on one byte.
  // This has to follow the replacement of a letter in esc.
  if (sep == esc) sep = static_cast<char>(esc ^ 1);
  std::vector<std::string> raw;
  std::string text;
  for (int i = 0; i < 6 && In.Left() > 0; ++i) {
    std::string part(In.Field());
    while (!part.empty() && part.back() == esc) part.pop_back();  // would escape the separator
    // the unescaping ignores the case of ASCII letters: the separator's other
    // case after an escape character would come back as the separator
    for (char& c : part)
      if (c != sep && LowerCase(std::string(1, c)) == LowerCase(std::string(1, sep))) c = sep;
    if (i > 0) text += sep;
    for (char c : part) {
      // With esc '\' and sep ',' the parts "a,b" and "c" become "a\,b,c", which must split into
      // two tokens, not three.
      if (c == esc || c == sep) text += esc;
      text += c;
    }
    // The part is stored after the adjustments above, so the comparison at the end uses what was
    // really written.
    raw.push_back(part);
  }
  // Tokenize returns at least one part even for an empty text, which would not match an empty
  // list.
  if (raw.empty()) return;
  TOpenStringArray parts;
  const int32_t n = Tokenize(text, std::string_view(&sep, 1), esc, parts);
  FUZZ_CHECK(n == static_cast<int32_t>(raw.size()));
  for (int32_t i = 0; i < n; ++i) FUZZ_CHECK(parts[i] == raw[i]);
}

void CheckLines(std::string_view S, int32_t Mode) {
  int32_t pos = 1, lines = 0;
  bool atEnd = false;
  while (!atEnd) {
    const int32_t from = pos;
    const std::string line = ReadLnString(S, pos, atEnd, Mode);
    // Every call must consume something unless it reports the end; otherwise this loop would not
    // finish. The position may reach one past the last character.
    FUZZ_CHECK((pos > from || atEnd) && pos <= static_cast<int32_t>(S.size()) + 1);
    FUZZ_CHECK(std::none_of(line.begin(), line.end(), [](char c) { return static_cast<unsigned char>(c) < 32; }));
    FUZZ_CHECK(++lines <= static_cast<int32_t>(S.size()) + 1);
  }
  // The step grows with p (0, 1, 2, 3, 5, 7, 10, 14), so long texts get few probes although each
  // one scans the text before it. The range includes positions just outside both ends.
  for (int32_t p = 0; p <= static_cast<int32_t>(S.size()) + 2; p += 1 + p / 3) {
    int32_t line, col;
    TextLineCoords(S, p, line, col);
    if (p < 1 || p > static_cast<int32_t>(S.size()) + 1) {
      FUZZ_CHECK(line == 0 && col == 0);
      continue;
    }
    const std::string_view before = S.substr(0, p - 1);
    FUZZ_CHECK(line == 1 + std::count(before.begin(), before.end(), '\n'));
    FUZZ_CHECK(col >= 1 && col <= p && (col == p || S[p - col - 1] == '\n'));
    FUZZ_CHECK(before.substr(p - col).find('\n') == std::string_view::npos);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  qelfuzz::TInput in(Data, Size);
  const int32_t start = in.Small(-1, 40), occ = in.Small(0, 4), width = in.Small(0, 60), mode = in.Small(0, 5);
  const bool ignoreCase = in.Bool();
  const char c = static_cast<char>(in.Byte());
  if (in.Bool()) {
    CheckEscapedTokens(in);
    return 0;
  }
  const std::string_view sub = in.Field();
  const std::string_view s = in.Rest();

  CheckSearches(s, sub, start, occ, ignoreCase);
  CheckSplits(s, sub);
  CheckLines(s, mode);

  const int32_t nb = FindFirstNonBlank(s), fd = FindFirstDigit(s);
  FUZZ_CHECK(nb == 0 ? s.find_first_not_of(' ') == std::string_view::npos : s[nb - 1] != ' ' && nb - 1 == int32_t(s.find_first_not_of(' ')));
  FUZZ_CHECK(fd == 0 ? s.find_first_of("0123456789") == std::string_view::npos : IsDigit(s[fd - 1]));
  FUZZ_CHECK(RemoveCharInString(s, c).size() == s.size() - std::count(s.begin(), s.end(), c));
  const std::string multi = RemoveMultiChars(s, c);
  // Only runs of c may shrink, so removing c altogether must give the same text from both.
  FUZZ_CHECK(multi.find(std::string(2, c)) == std::string::npos && RemoveCharInString(multi, c) == RemoveCharInString(s, c));
  for (char k : RemoveControlChars(s)) FUZZ_CHECK(static_cast<unsigned char>(k) >= 32);
  for (char k : ReduceStringToAZ09(s)) FUZZ_CHECK(IsDigitLetter(k) || k == '_');
  FUZZ_CHECK(ReduceStringToFN83CompliantChars(s).size() <= s.size());
  FUZZ_CHECK(ProcessHexChars(s).size() <= s.size());
  FUZZ_CHECK(ExpandDiphthongs(s).size() <= 2 * s.size());
  const std::string stripped = StripLTBlanks(s);
  FUZZ_CHECK(s.find(stripped) != std::string_view::npos && (stripped.empty() || (stripped.front() != ' ' && stripped.back() != ' ')));
  FUZZ_CHECK(StripLeadingBlanks(s).size() <= s.size() && StripTrailingBlanks(s).size() <= s.size());
  // At least one character of a non-empty text stays: stripping 'a' from "aaa" leaves size 1,
  // where find_last_not_of returns npos and npos + 1 wraps to 0.
  FUZZ_CHECK(StripTrailingChars(c, s).size() == (s.empty() ? 0 : std::max<size_t>(1, s.find_last_not_of(c) + 1)));

  const std::string rev = ReverseString(s);
  FUZZ_CHECK(rev.size() == s.size());
  // Reversing twice is only required to restore valid UTF-8; for other bytes just the size is
  // checked.
  if (IsUtf8(s)) FUZZ_CHECK(ReverseString(rev) == s);
  const std::string abbrev = AbbrevString(s, width);
  // Widths below 2 still allow a result of two bytes.
  FUZZ_CHECK(abbrev.size() <= std::max<size_t>(width, 2) || abbrev == s);
  for (auto align : {CenterString, LeftString, RightString}) FUZZ_CHECK(align(s, width).size() == static_cast<size_t>(width));

  int32_t ws, we;
  const std::string word = ExtractWordFromString(s, start, ws, we);
  // Both word bounds are inclusive and count from one, so a start inside the text yields at least
  // one character.
  if (start >= 1 && start <= static_cast<int32_t>(s.size()))
    FUZZ_CHECK(ws <= start && start <= we && word == s.substr(ws - 1, we - ws + 1));
  else
    FUZZ_CHECK(word.empty() && ws == 0 && we == 0);
  // Words need a character between them: "a b c" has 5 characters and at most 5 / 2 + 1 = 3 words.
  FUZZ_CHECK(CountWords(s) <= static_cast<int32_t>(s.size() / 2 + 1));
  FUZZ_CHECK(DetectCSVDelimiter(s) <= csvTab);
  (void)StringContains(s, sub);
  (void)StringContainsOtherThan(s, sub);
  (void)IsAbbreviation(s);
  (void)SortableNumericString(s, c, start);

  FUZZ_CHECK(LowerCase(CapitalizeString(s)) == LowerCase(s));
  const std::string swapped = ChangeCase(s);
  FUZZ_CHECK(swapped.size() == s.size() && EqualAnsiStrings(swapped, s));
  FUZZ_CHECK(DeScramble(Scramble(s)) == s && Scramble(s).size() == s.size());

  std::string name;
  // The parser takes one character per call, so name and state must live across the whole loop.
  TQuotedStrState state = vsStart;
  for (char k : s)
    if (ParseQuotedName(k, c, name, state)) FUZZ_CHECK(name.size() <= s.size());
  return 0;
}
