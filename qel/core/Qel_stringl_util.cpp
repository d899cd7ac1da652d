// General string helpers: search, replace, strip, split, character classes,
// case changes and line reading.
#include <algorithm>
#include <cstring>

#include "qel/core/Qel_stringl.h"
#include "qel/core/detail/XmlTag.h"
#include "qel/platform/SysUtils.h"

namespace qel {

namespace {

// Only the 26 ASCII letters change, so the bytes of a multi-byte UTF-8 character pass through
// untouched.
constexpr char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }
constexpr char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

bool EqualNoCase(const char* a, const char* b, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  return true;
}

constexpr size_t npos = std::string_view::npos;

// Sub in S at or after `from` (0-based); npos when absent or Sub is empty.
size_t FindSub(std::string_view S, std::string_view Sub, size_t from, bool ignoreCase) {
  // from is compared with the size first, so the subtraction cannot wrap. Treating an empty Sub as
  // absent also protects the callers' loops, which advance by Sub.size() and would otherwise stand
  // still.
  if (Sub.empty() || from > S.size() || Sub.size() > S.size() - from) return npos;
  if (!ignoreCase) return S.find(Sub, from);
  // The first byte is tested in both cases before the call to EqualNoCase, which then has only the
  // remaining Sub.size() - 1 bytes to compare.
  const char first = LowerAscii(Sub[0]);
  const char firstUp = UpperAscii(Sub[0]);
  for (size_t i = from, last = S.size() - Sub.size(); i <= last; ++i)
    if ((S[i] == first || S[i] == firstUp) && EqualNoCase(S.data() + i + 1, Sub.data() + 1, Sub.size() - 1))
      return i;
  return npos;
}

// The last occurrence of Sub lying wholly within the first `end` bytes of S.
size_t FindSubBackward(std::string_view S, std::string_view Sub, size_t end, bool ignoreCase) {
  if (Sub.empty() || Sub.size() > end) return npos;
  if (!ignoreCase) return S.substr(0, end).rfind(Sub);
  // The decrement sits in the test, so index 0 is still tried and the unsigned counter does not
  // wrap inside the body. With end 5 and a Sub of 2 bytes, i runs 3, 2, 1, 0.
  for (size_t i = end - Sub.size() + 1; i-- > 0;)
    if (EqualNoCase(S.data() + i, Sub.data(), Sub.size())) return i;
  return npos;
}

std::string_view StripView(std::string_view S) {
  const size_t b = S.find_first_not_of(' ');
  // An all-blank S has to leave here, because the length computed below needs a real first
  // position. Only the space character counts as blank; tabs and line ends stay.
  if (b == npos) return {};
  return S.substr(b, S.find_last_not_of(' ') - b + 1);
}

std::string MaybeStrip(std::string_view S, bool Strip) { return std::string(Strip ? StripView(S) : S); }

// Byte length of the UTF-8 character that starts at S[i] (stray bytes count 1).
size_t CharLen(std::string_view S, size_t i) {
  size_t j = i;
  // DecodeUtf8 moves j past the character. Loops that step by this result end because it is at
  // least 1 for an i inside S.
  DecodeUtf8(S, j);
  return j - i;
}

constexpr bool IsAsciiDigit(unsigned char c) { return c >= '0' && c <= '9'; }
constexpr bool IsAsciiLetter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

std::bitset<256> MakeWordSeps() {
  std::bitset<256> b;
  // The literal begins with a NUL, so its length must be given; without it the view would be
  // empty. The 27 takes in the terminating NUL as well, which just sets bit 0 a second time. Tab,
  // underscore and the bytes from 128 up are not separators.
  for (unsigned char c : std::string_view("\0\n\r \"#%'()*+,-./:;<=>[\\]{}", 27)) b.set(c);
  return b;
}

}  // namespace

// MakeWordSeps is not constexpr, so static initialisers in other source files must not rely on
// this set being filled already.
const std::bitset<256> WordSeps = MakeWordSeps();

// ---- search, position and count ----------------------------------------------------

int32_t NumberedPos(std::string_view Sub, std::string_view S, int32_t StartAt, int32_t Occurrence,
                    bool IgnoreCase) {
  if (Occurrence < 1) return 0;
  // Positions are 1-based for callers and 0-based inside; 0 is returned for not found. A StartAt
  // below 1 searches from the beginning.
  size_t from = StartAt < 1 ? 0 : static_cast<size_t>(StartAt) - 1;
  size_t found = npos;
  for (int32_t n = 0; n < Occurrence; ++n) {
    found = FindSub(S, Sub, from, IgnoreCase);
    if (found == npos) return 0;
    // The search resumes behind the whole match, so overlapping matches do not count: the second
    // "aa" in "aaaa" is at 3, not 2.
    from = found + Sub.size();
  }
  return static_cast<int32_t>(found + 1);
}

int32_t NumberedPosBw(std::string_view Sub, std::string_view S, int32_t StartAt, int32_t Occurrence,
                      bool IgnoreCase) {
  if (Occurrence < 1 || S.empty()) return 0;
  // StartAt is the last position a match may cover, not where it may begin: "ab" in "abxab" is
  // found at 4 from StartAt 5, but at 1 from StartAt 4. The test for an empty S above keeps the
  // upper clamp bound from falling below the lower one.
  size_t end = static_cast<size_t>(std::clamp<int64_t>(StartAt, 1, static_cast<int64_t>(S.size())));
  size_t found = npos;
  for (int32_t n = 0; n < Occurrence; ++n) {
    found = FindSubBackward(S, Sub, end, IgnoreCase);
    if (found == npos) return 0;
    // The next match has to end before this one begins, so backward matches do not overlap either.
    end = found;
  }
  return static_cast<int32_t>(found + 1);
}

int32_t PosLast(std::string_view Sub, std::string_view S) {
  size_t last = npos;
  // Walks forward over non-overlapping matches, so the result can differ from a backward search:
  // "aa" in "aaa" gives 1 here, while NumberedPosBw from the end gives 2.
  for (size_t p = FindSub(S, Sub, 0, false); p != npos; p = FindSub(S, Sub, p + Sub.size(), false)) last = p;
  return last == npos ? 0 : static_cast<int32_t>(last + 1);
}

int32_t CountStringInString(std::string_view Sub, std::string_view S, bool MatchCase) {
  int32_t n = 0;
  // Matches are counted without overlap, and an empty Sub gives 0 because FindSub reports it as
  // absent.
  for (size_t p = FindSub(S, Sub, 0, !MatchCase); p != npos; p = FindSub(S, Sub, p + Sub.size(), !MatchCase)) ++n;
  return n;
}

int32_t CountCharInString(char C, std::string_view S, bool MatchCase) {
  if (MatchCase) return static_cast<int32_t>(std::count(S.begin(), S.end(), C));
  const char u = UpperAscii(C);
  return static_cast<int32_t>(std::count_if(S.begin(), S.end(), [u](char c) { return UpperAscii(c) == u; }));
}

int32_t FindFirstNonBlank(std::string_view S) {
  const size_t p = S.find_first_not_of(' ');
  return p == npos ? 0 : static_cast<int32_t>(p + 1);
}

int32_t FindFirstDigit(std::string_view S) {
  const size_t p = S.find_first_of("0123456789");
  return p == npos ? 0 : static_cast<int32_t>(p + 1);
}

bool TestAllChar(std::string_view S, char C) {
  // An empty S gives false, although it holds no character other than C.
  return !S.empty() && S.find_first_not_of(C) == npos;
}

// ---- replace and remove ------------------------------------------------------------

std::string ReplaceCharInString(std::string_view S, char OldChar, char NewChar) {
  std::string out(S);
  std::replace(out.begin(), out.end(), OldChar, NewChar);
  return out;
}

std::string ReplaceStringInString(std::string_view S, std::string_view Old, std::string_view New,
                                  bool IgnoreCase) {
  std::string out;
  size_t from = 0;
  // from marks the end of the text already handled. Inserted text is not searched again, so
  // replacing "a" with "aa" ends normally. An empty Old finds nothing and returns S unchanged.
  for (size_t p = FindSub(S, Old, 0, IgnoreCase); p != npos; p = FindSub(S, Old, from, IgnoreCase)) {
    out.append(S, from, p - from).append(New);
    from = p + Old.size();
  }
  return out.append(S, from);
}

std::string RemoveCharInString(std::string_view S, char C) {
  std::string out(S);
  out.erase(std::remove(out.begin(), out.end(), C), out.end());
  return out;
}

std::string RemoveMultiChars(std::string_view S, char C) {
  std::string out(S);
  // Two neighbours count as equal only when both are C, so runs of C shrink to one while other
  // repeats stay: with C a blank, "a  bb" becomes "a bb".
  out.erase(std::unique(out.begin(), out.end(), [C](char a, char b) { return a == C && b == C; }), out.end());
  return out;
}

std::string RemoveControlChars(std::string_view S) {
  std::string out;
  out.reserve(S.size());
  // Tab, CR and LF go too, since they lie below 32. The cast to unsigned keeps bytes from 128 up,
  // which would be negative where char is signed, from being dropped.
  for (char c : S)
    if (static_cast<unsigned char>(c) >= 32) out.push_back(c);
  return out;
}

namespace {
// Each character (a UTF-8 sequence counts as one) is kept when Keep accepts
// its first byte and it is ASCII, otherwise it becomes '_'.
template <typename Keep>
std::string ReduceChars(std::string_view S, Keep keep) {
  std::string out;
  out.reserve(S.size());
  for (size_t i = 0; i < S.size(); i += CharLen(S, i)) {
    const auto c = static_cast<unsigned char>(S[i]);
    out.push_back(c < 128 && keep(c) ? static_cast<char>(c) : '_');
  }
  return out;
}
}  // namespace

std::string ReduceStringToAZ09(std::string_view S) {
  return ReduceChars(S, [](unsigned char c) { return IsAsciiDigit(c) || IsAsciiLetter(c); });
}

std::string ReduceStringToFN83CompliantChars(std::string_view S) {
  return ReduceChars(S, [](unsigned char c) {
    return IsAsciiDigit(c) || IsAsciiLetter(c) || std::strchr("!#$%&'()-.@^_`{}~", c) != nullptr;
  });
}

std::string ProcessHexChars(std::string_view S) {
  std::string out;
  out.reserve(S.size());
  size_t i = 0;
  while (i < S.size()) {
    if (S[i] == '\\' && i + 1 < S.size()) {
      if (S[i + 1] == '#') {
        // Near the end of S this view may hold one character or none. i + 1 was tested above, so i
        // + 2 is at most S.size() and substr does not throw; adding hex.size() then puts i exactly
        // on the end.
        const std::string_view hex = S.substr(i + 2, 2);
        int32_t pos = 1;
        // The low 8 bits are written as a code point, not as a raw byte, so the value 0xE4 becomes
        // the two UTF-8 bytes of U+00E4.
        AppendUtf8(out, static_cast<uint32_t>(ScanHex(hex, pos)) & 0xFFu);
        i += 2 + hex.size();
        continue;
      }
      // A doubled backslash is consumed as a pair, so its second half cannot start an escape:
      // \\#41 comes out as \#41. A backslash before anything else is copied as it stands.
      if (S[i + 1] == '\\') {
        out.push_back('\\');
        i += 2;
        continue;
      }
    }
    out.push_back(S[i++]);
  }
  return out;
}

std::string ExpandDiphthongs(std::string_view S) {
  std::string out;
  out.reserve(S.size() + 8);
  size_t i = 0;
  while (i < S.size()) {
    // DecodeUtf8 advances i, so the start is kept to let the default case copy the original bytes
    // unchanged.
    const size_t start = i;
    const uint32_t c = DecodeUtf8(S, i);
    switch (c) {
      case 0xE4: out += "ae"; break;
      case 0xF6: out += "oe"; break;
      case 0xFC: out += "ue"; break;
      case 0xDF: out += "ss"; break;
      case 0xB5: out += 'u'; break;
      case 0xC4: case 0xD6: case 0xDC: {
        out += c == 0xC4 ? 'A' : (c == 0xD6 ? 'O' : 'U');
        // i already points behind the umlaut. A lowercase ASCII letter there gives a lowercase
        // second letter, so "Äpfel" becomes "Aepfel", while "ÄPFEL" becomes "AEPFEL". At the end
        // of S, or before anything else, the E is a capital.
        const bool lowerNext = i < S.size() && S[i] >= 'a' && S[i] <= 'z';
        out += lowerNext ? 'e' : 'E';
        break;
      }
      default:
        out.append(S, start, i - start);
    }
  }
  return out;
}

// ---- strip and ensure ------------------------------------------------------------------

std::string StripLTBlanks(std::string_view S) { return std::string(StripView(S)); }

namespace {
// One table serves both directions: the encoder searches it by character, the decoder by the
// entity text.
constexpr std::pair<std::string_view, char> XMLEntities[] = {
    {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
}  // namespace

std::string EncodeXMLEntities(std::string_view S) {
  std::string out;
  out.reserve(S.size());
  for (const char c : S) {
    // Text that already holds entities is encoded once more, so "&lt;" becomes "&amp;lt;". Callers
    // should therefore encode a text just once.
    const auto* hit = std::find_if(std::begin(XMLEntities), std::end(XMLEntities),
                                   [c](const auto& e) { return e.second == c; });
    if (hit != std::end(XMLEntities)) out.append(hit->first);
    else out.push_back(c);
  }
  return out;
}

namespace {

// The numeric character reference (&#digits; or &#xhex;, up to 0x10FFFF and
// no surrogate) at S[i]: its code point, and in End the place after its ';'.
bool NumericReference(std::string_view S, size_t i, uint32_t& cp, size_t& End) {
  if (S.substr(i, 2) != "&#") return false;
  size_t j = i + 2;
  // The marker must be a lowercase x, while the hex digits after it may be in either case.
  const bool hex = j < S.size() && S[j] == 'x';
  if (hex) ++j;
  const size_t first = j;
  cp = 0;
  for (; j < S.size() && S[j] != ';'; ++j) {
    const char c = S[j];
    const int d = c >= '0' && c <= '9'                ? c - '0'
                  : hex && c >= 'a' && c <= 'f' ? c - 'a' + 10
                  : hex && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                : -1;
    // Testing the limit after each digit keeps cp from overflowing: it is at most 0x10FFFF before
    // a step, and 16 times that plus 15 still fits in 32 bits.
    if (d < 0 || (cp = cp * (hex ? 16 : 10) + static_cast<uint32_t>(d)) > 0x10FFFF) return false;
  }
  End = j + 1;
  // Rejects a reference without its ';' or without digits. End has been set by then even on
  // failure, so the caller may use it only when the result is true.
  return j < S.size() && j > first && (cp < 0xD800 || cp > 0xDFFF);
}

// The five entities, and numeric references where References is set.
template <bool References>
std::string DecodeXML(std::string_view S) {
  std::string out;
  out.reserve(S.size());
  for (size_t i = 0;;) {
    // When no '&' is left, amp is npos and the oversized count is cut by substr to the rest of S.
    const size_t amp = S.find('&', i);  // the plain text up to it in one piece
    out.append(S.substr(i, amp - i));
    if (amp == npos) break;
    i = amp;
    const auto* hit = std::find_if(std::begin(XMLEntities), std::end(XMLEntities),
                                   [&](const auto& e) { return S.substr(i, e.first.size()) == e.first; });
    uint32_t cp;
    size_t end;
    if (hit != std::end(XMLEntities)) {
      out.push_back(hit->second);
      // Scanning goes on behind the entity and the output is not read again, so one call undoes
      // one level of encoding: "&amp;lt;" gives "&lt;", not "<".
      i += hit->first.size();
    } else if (References && NumericReference(S, i, cp, end)) {
      AppendUtf8(out, cp);
      i = end;
    } else {
      // An ampersand that starts nothing known is kept as text, so malformed input passes through
      // instead of failing.
      out.push_back('&');
      ++i;
    }
  }
  return out;
}

}  // namespace

// Leaves "&#65;" as it is, where DecodeXMLText turns it into "A".
std::string DecodeXMLEntities(std::string_view S) { return DecodeXML<false>(S); }
std::string DecodeXMLText(std::string_view S) { return DecodeXML<true>(S); }

std::string StripLeadingBlanks(std::string_view S) {
  if (S.empty()) return {};
  const size_t b = S.find_first_not_of(' ');
  // An S of blanks alone keeps one blank, unlike StripLTBlanks and StripLeadingChars, which return
  // an empty string for it.
  return std::string(S.substr(b == npos ? S.size() - 1 : b));
}

std::string StripTrailingBlanks(std::string_view S) { return StripTrailingChars(' ', S); }

std::string StripLeadingChars(char C, std::string_view S) {
  const size_t b = S.find_first_not_of(C);
  return b == npos ? std::string() : std::string(S.substr(b));
}

std::string StripTrailingChars(char C, std::string_view S) {
  if (S.empty()) return {};
  const size_t e = S.find_last_not_of(C);
  // When S consists of C alone, its first character is kept, so a non-empty S does not become
  // empty. StripTrailingBlanks inherits this.
  return std::string(S.substr(0, e == npos ? 1 : e + 1));
}

std::string EnsureTrailingBkSlash(std::string_view S) { return EnsureTrailingChar('\\', S); }

std::string EnsureTrailingChar(char C, std::string_view S) {
  std::string out(S);
  // An empty string stays empty, so EnsureTrailingBkSlash does not turn an empty path into a lone
  // backslash.
  if (!out.empty() && out.back() != C) out.push_back(C);
  return out;
}

std::string EnsureLeadingChar(char C, std::string_view S) {
  std::string out(S);
  if (!out.empty() && out.front() != C) out.insert(out.begin(), C);
  return out;
}

// ---- build -------------------------------------------------------------------------------

std::string MultiChar(char C, int32_t N) { return std::string(static_cast<size_t>(std::clamp(N, 1, 255)), C); }

std::string ReverseString(std::string_view S) {
  std::string out(S.size(), '\0');
  size_t end = S.size();
  for (size_t i = 0; i < S.size();) {
    const size_t n = CharLen(S, i);
    // Characters are placed from the back, but the bytes within one keep their order, so UTF-8
    // sequences survive the reversal. The lengths add up to S.size(), which brings end to 0.
    end -= n;
    std::memcpy(out.data() + end, S.data() + i, n);
    i += n;
  }
  return out;
}

std::string AbbrevString(std::string_view S, int32_t MaxLen) {
  // MaxLen counts bytes. The comparison is signed, so a negative MaxLen is not taken for a huge
  // one and ends up in the next test.
  if (static_cast<int64_t>(S.size()) <= MaxLen) return std::string(S);
  if (MaxLen <= 2) return "..";
  // Two bytes are set aside for the dots: with MaxLen 6, at most 4 bytes of S are asked for.
  return std::string(Utf8Head(S, static_cast<size_t>(MaxLen) - 2)) + "..";
}

namespace {
// Builds the list with a comma behind every entry, then overwrites the last comma with ']' or
// removes it. The values 1, 2, 3 with MaxItems 2 and Brackets give "[1,2,...," and then
// "[1,2,...]".
template <typename Item>
std::string ParList(size_t size, bool AddComma, int32_t MaxItems, bool Brackets, Item item) {
  std::string out = Brackets ? "[" : "";
  // A MaxItems of 0 or less means no limit.
  const size_t count = MaxItems > 0 && static_cast<size_t>(MaxItems) < size ? static_cast<size_t>(MaxItems) : size;
  for (size_t i = 0; i < count; ++i) out.append(item(i)).push_back(',');
  // An empty list needs this comma as the character that the closing step replaces or removes;
  // without it "[" itself would be overwritten, or pop_back would run on an empty string.
  if (size == 0) out.push_back(',');
  if (count < size) out += "...,";
  if (Brackets)
    out.back() = ']';
  else
    out.pop_back();
  if (AddComma) out.push_back(',');
  return out;
}
}  // namespace

std::string CreateParList(std::span<const int32_t> Values, bool AddComma, int32_t MaxItems, bool Brackets) {
  return ParList(Values.size(), AddComma, MaxItems, Brackets, [&](size_t i) { return std::to_string(Values[i]); });
}

std::string CreateParList(const TBoolArray& Values, bool AddComma, int32_t MaxItems, bool Brackets) {
  return ParList(Values.size(), AddComma, MaxItems, Brackets, [&](size_t i) { return BoolToStr(Values[i], 0); });
}

std::string CreateParList(std::span<const double> Values, bool AddComma, int32_t MaxItems, int32_t SigDigits,
                          bool Brackets) {
  return ParList(Values.size(), AddComma, MaxItems, Brackets,
                 [&](size_t i) { return AutoFormatData(Values[i], SigDigits); });
}

// ---- split and extract ---------------------------------------------------------------

std::string ExtractAfterTrigger(std::string_view S, std::string_view Trigger, bool Strip) {
  const size_t p = FindSub(S, Trigger, 0, false);
  // An empty result can mean that Trigger is absent or that nothing follows it; callers that need
  // to know must search for it themselves.
  return p == npos ? std::string() : MaybeStrip(S.substr(p + Trigger.size()), Strip);
}

std::string ExtractBeforeTrigger(std::string_view S, std::string_view Trigger, bool Strip) {
  const size_t p = FindSub(S, Trigger, 0, false);
  return p == npos ? std::string() : MaybeStrip(S.substr(0, p), Strip);
}

void SplitString(std::string_view S, std::string_view Separator, bool Strip, std::string& Left,
                 std::string& Right) {
  // Both outputs are cleared before S is read, so neither S nor Separator may be a view into Left
  // or Right.
  Left.clear();
  Right.clear();
  const size_t p = FindSub(S, Separator, 0, false);
  // Without a separator both outputs stay empty; S is not put into Left.
  if (p == npos) return;
  Left = MaybeStrip(S.substr(0, p), Strip);
  Right = MaybeStrip(S.substr(p + Separator.size()), Strip);
}

namespace {
constexpr int32_t kMaxParts = 1000;

// Cuts S at the separators that findSep finds; the strings already in Parts are reused.
template <typename FindSep>
int32_t CutParts(std::string_view S, size_t sepLen, TOpenStringArray& Parts, FindSep findSep) {
  // n counts the parts written in this call, while Parts may still hold strings from an earlier
  // one. These are overwritten as the cutting goes on, so S must not be a view into them; the
  // final resize drops what is left over.
  size_t n = 0;
  auto put = [&](std::string_view part) {
    if (n < Parts.size())
      Parts[n].assign(part);
    else
      Parts.emplace_back(part);
    ++n;
  };
  size_t from = 0;
  // Stops one short of the limit, so part 1000 takes the whole rest with any separators in it. The
  // final put runs in every case: an empty S gives one empty part, and "a,,b" gives three parts.
  for (size_t p; n + 1 < kMaxParts && (p = findSep(from)) != npos; from = p + sepLen) put(S.substr(from, p - from));
  put(S.substr(from));
  Parts.resize(n);
  return static_cast<int32_t>(n);
}
}  // namespace

int32_t Tokenize(std::string_view S, std::string_view Separator, TOpenStringArray& Parts) {
  return CutParts(S, Separator.size(), Parts, [&](size_t from) { return FindSub(S, Separator, from, false); });
}

int32_t Tokenize(std::string_view S, std::string_view Separator, char EscChar, TOpenStringArray& Parts) {
  const int32_t n = CutParts(S, Separator.size(), Parts, [&](size_t from) {
    // A separator directly behind EscChar is passed over. The p > from test keeps the lookback
    // inside the current part, as the byte before from belongs to the previous separator. With ','
    // and '\', the text a\,b,c is cut into a\,b and c.
    size_t p = FindSub(S, Separator, from, false);
    while (p != npos && p > from && S[p - 1] == EscChar) p = FindSub(S, Separator, p + 1, false);
    return p;
  });
  const char doubled[2] = {EscChar, EscChar};
  std::string escSep(1, EscChar);
  escSep.append(Separator);
  // Escapes are removed after cutting, since the cut depends on them. In the example above the
  // first part now becomes a,b.
  for (std::string& part : Parts) {
    // Skips parts that hold no EscChar. Both cases are looked for because the replacements below
    // ignore case, which matters when EscChar is a letter.
    if (part.find(LowerAscii(EscChar)) == npos && part.find(UpperAscii(EscChar)) == npos) continue;
    part = ReplaceStringInString(part, std::string_view(doubled, 2), std::string_view(doubled, 1), true);
    if (!Separator.empty()) part = ReplaceStringInString(part, escSep, Separator, true);
  }
  return n;
}

std::string ExtractWordFromString(std::string_view S, int32_t Pos) {
  int32_t start, end;
  return ExtractWordFromString(S, Pos, start, end);
}

std::string ExtractWordFromString(std::string_view S, int32_t Pos, int32_t& WordStart, int32_t& WordEnd) {
  WordStart = WordEnd = 0;
  // A position outside S gives an empty word and leaves both bounds at 0.
  if (Pos < 1 || static_cast<size_t>(Pos) > S.size()) return {};
  auto sep = [&](size_t i) { return WordSeps.test(static_cast<unsigned char>(S[i])); };
  size_t b = static_cast<size_t>(Pos) - 1, e = b;
  // On a separator the result is that single character. In "ab, cd", Pos 6 gives "cd" with bounds
  // 5 and 6, while Pos 3 gives "," with bounds 3 and 3.
  if (!sep(b)) {
    while (b > 0 && !sep(b - 1)) --b;
    while (e + 1 < S.size() && !sep(e + 1)) ++e;
  }
  WordStart = static_cast<int32_t>(b + 1);
  WordEnd = static_cast<int32_t>(e + 1);
  return std::string(S.substr(b, e - b + 1));
}

std::string ExtractSubString(std::string_view S, int32_t Index, std::string_view Delimiter) {
  if (Index < 0 || S.empty()) return {};
  if (Delimiter.empty()) return Index == 0 ? std::string(S) : std::string();
  size_t start = 0;
  // Fields count from 0, so field Index starts behind delimiter number Index. For "a,b,c" and
  // Index 2, that delimiter is at position 4, and the field starts at offset 4 with "c". Too few
  // delimiters give an empty string, just like an empty field.
  if (Index > 0) {
    const int32_t p = NumberedPos(Delimiter, S, 1, Index, false);
    if (p == 0) return {};
    start = static_cast<size_t>(p) - 1 + Delimiter.size();
  }
  if (start >= S.size()) return {};
  // an empty field: it begins with the delimiter (in any case)
  if (S.size() - start >= Delimiter.size() && EqualNoCase(S.data() + start, Delimiter.data(), Delimiter.size()))
    return {};
  // field 0 ends at the first delimiter found from the second character on
  size_t end = FindSub(S, Delimiter, std::max<size_t>(start, 1), false);
  if (end == npos) end = S.size();
  return std::string(S.substr(start, end - start));
}

std::string ExtractParam(std::string_view S, int32_t Index, char Separator, char QuoteChar,
                         std::string_view Default) {
  if (Index < 0) return std::string(Default);
  // Quoting is off when QuoteChar is NUL or the same as the separator.
  const bool quoting = QuoteChar != '\0' && QuoteChar != Separator;
  const bool blankSep = Separator == ' ';
  size_t i = 0;
  // Earlier fields are parsed in full as well, because a separator inside quotes must not count.
  // Leading blanks are skipped for each field, which also makes a run of blanks act as one
  // separator when Separator is a blank.
  for (int32_t field = 0;; ++field) {
    while (i < S.size() && S[i] == ' ') ++i;
    // blanks at either end of a blank-separated list separate nothing
    if (blankSep && i == S.size() && (field > 0 || S.empty())) return std::string(Default);
    std::string value;
    size_t keep = 0;  // the value up to its last quoted or non-blank character
    bool quoted = false, hadQuote = false;
    for (; i < S.size(); ++i) {
      const char c = S[i];
      if (quoting && c == QuoteChar) {
        // Inside quotes a doubled quote stands for one quote character, so "a""b" yields a"b; a
        // single one closes the quoted stretch.
        if (quoted && i + 1 < S.size() && S[i + 1] == QuoteChar) {
          value.push_back(c);
          keep = value.size();
          ++i;
        } else {
          quoted = !quoted;
          // Remembered so that an explicit "" returns an empty value, while a field with nothing
          // in it returns Default.
          hadQuote = true;
          keep = value.size();
        }
        continue;
      }
      if (!quoted && c == Separator) break;
      value.push_back(c);
      if (quoted || c != ' ') keep = value.size();
    }
    if (field == Index) {
      // Cuts unquoted trailing blanks but keeps quoted ones: the field "a " followed by two blanks
      // and a comma yields a and one blank.
      value.resize(keep);
      return value.empty() && !hadQuote ? std::string(Default) : value;
    }
    if (i == S.size()) return std::string(Default);
    ++i;  // the separator
  }
}

std::string ReadLnString(std::string_view S, int32_t& Pos, bool& AtEnd, int32_t LineEndMode) {
  AtEnd = false;
  std::string line;
  // Pos is 1-based and is moved behind the line end on return, so passing the same variable again
  // reads the next line.
  size_t i = Pos < 1 ? 0 : static_cast<size_t>(Pos) - 1;
  char prev = '\0';
  for (;;) {
    // AtEnd is set only on running out of text, not on a line end. A text that closes with a line
    // end therefore yields one more, empty line, and that call sets AtEnd.
    if (i >= S.size()) {
      AtEnd = true;
      break;
    }
    const char c = S[i++];
    bool end = false;
    switch (LineEndMode) {
      case 0: end = c == '\n'; break;
      case 1: end = c == '\r'; break;
      // Either character ends a line by itself, so CR LF text gives an extra empty line: "a\r\nb"
      // reads as "a", "" and "b".
      case 2: end = c == '\r' || c == '\n'; break;
      case 3: end = c == '\r' && prev == '\n'; break;
      // A two-character line end is recognised at its second character. The first one has already
      // been dropped by the filter below, so it does not end up in the line. An unknown mode finds
      // no line end and reads to the end of S.
      case 4: end = c == '\n' && prev == '\r'; break;
      default: break;
    }
    if (end) break;
    if (static_cast<unsigned char>(c) >= 32) line.push_back(c);
    // Set for dropped characters too, or the two-character modes would not see the first half of
    // their line end.
    prev = c;
  }
  Pos = static_cast<int32_t>(std::min<size_t>(i + 1, static_cast<size_t>(INT32_MAX)));
  return line;
}

void TextLineCoords(std::string_view S, int32_t Pos, int32_t& Line, int32_t& Column) {
  // The place just behind the last character is still valid, as for a cursor at the end; anything
  // further gives 0 for both results.
  if (Pos < 1 || static_cast<uint64_t>(Pos) > uint64_t{S.size()} + 1) {
    Line = Column = 0;
    return;
  }
  const std::string_view before = S.substr(0, static_cast<size_t>(Pos) - 1);
  Line = 1 + static_cast<int32_t>(std::count(before.begin(), before.end(), '\n'));
  const size_t lf = before.rfind('\n');
  Column = static_cast<int32_t>(lf == npos ? before.size() + 1 : before.size() - lf);
}

int32_t CountWords(std::string_view S) {
  int32_t words = 0, run = 0;
  for (char c : S) {
    if (WordSeps.test(static_cast<unsigned char>(c))) {
      if (run >= 2) ++words;
      run = 0;
    } else {
      ++run;
    }
  }
  return run >= 2 ? words + 1 : words;
}

TCSVDelimiters DetectCSVDelimiter(std::string_view S) {
  // The winning index is cast to the enum, so CSVDELIMITERS and TCSVDelimiters must keep the same
  // order. A tie goes to the earlier entry, and a text without any delimiter gives the first.
  // Delimiters inside quotes are counted as well.
  int64_t counts[CSVDELIMITERS.size()] = {};
  for (char c : S)
    for (size_t k = 0; k < CSVDELIMITERS.size(); ++k)
      if (c == CSVDELIMITERS[k]) ++counts[k];
  size_t best = 0;
  for (size_t k = 1; k < CSVDELIMITERS.size(); ++k)
    if (counts[k] > counts[best]) best = k;
  return static_cast<TCSVDelimiters>(best);
}

// ---- character classes -----------------------------------------------------------------

bool IsDigit(char C) { return IsAsciiDigit(static_cast<unsigned char>(C)); }
bool IsLetter(char C) { return IsAsciiLetter(static_cast<unsigned char>(C)); }
bool IsDigitLetter(char C) { return IsDigit(C) || IsLetter(C); }
bool IsHexChar(char C) { return IsDigit(C) || (C >= 'A' && C <= 'F') || (C >= 'a' && C <= 'f'); }
// Takes a code point, not a byte, so UTF-8 text has to be decoded first. The sharp s, 0xDF, counts
// as well.
bool IsUmlaut(uint32_t C) {
  return C == 0xE4 || C == 0xF6 || C == 0xFC || C == 0xC4 || C == 0xD6 || C == 0xDC || C == 0xDF;
}

namespace {

// A character set given with the macros of StringContains.
class CharSetTable {
 public:
  explicit CharSetTable(std::string_view CharSet) {
    // Declared outside the if because CharSet may view it until the loop below is done.
    std::string expanded;
    if (CharSet.find("//") != npos) {
      expanded = Expand(CharSet);
      CharSet = expanded;
    }
    for (size_t i = 0; i < CharSet.size();) {
      const uint32_t c = DecodeUtf8(CharSet, i);
      // Code points below 256 get a direct flag; the rest go into a list that Contains searches in
      // sequence, so large sets of high characters are slower.
      if (c < 256)
        FLow[c] = true;
      else
        FHigh.push_back(c);
    }
  }
  bool Contains(uint32_t c) const {
    return c < 256 ? FLow[c] : std::find(FHigh.begin(), FHigh.end(), c) != FHigh.end();
  }

 private:
  std::array<bool, 256> FLow{};
  std::vector<uint32_t> FHigh;

  static std::string Expand(std::string_view CharSet) {
    std::string digits = "0123456789", lower, upper, low, high;
    for (char c = 'a'; c <= 'z'; ++c) lower.push_back(c);
    for (char c = 'A'; c <= 'Z'; ++c) upper.push_back(c);
    for (int c = 0; c < 32; ++c) low.push_back(static_cast<char>(c));
    // Covers the code points 128 to 255 alone, each added as UTF-8 because the constructor decodes
    // the expanded text again.
    for (uint32_t c = 128; c < 256; ++c) AppendUtf8(high, c);
    const std::pair<std::string_view, const std::string*> macros[] = {
        {"//dig", &digits}, {"//lc", &lower}, {"//uc", &upper}, {"//31dwn", &low}, {"//128up", &high}};
    std::string s(CharSet);
    // Each pass replaces at most one occurrence of each macro and repeats until none is found. It
    // ends because a replacement takes two slashes away and no macro text contains one.
    for (bool again = true; again;) {
      again = false;
      for (const auto& [name, text] : macros) {
        const size_t p = s.find(name);
        if (p == npos) continue;
        s.replace(p, name.size(), *text);
        again = true;
      }
    }
    return s;
  }
};

bool ScanForMembership(std::string_view S, std::string_view CharSet, bool wanted) {
  // The table is built once per call, so macros are expanded before the scan and not for each
  // character.
  const CharSetTable set(CharSet);
  for (size_t i = 0; i < S.size();)
    if (set.Contains(DecodeUtf8(S, i)) == wanted) return true;
  // An empty S gives false whichever way wanted is set. For StringContainsOtherThan, false thus
  // means that no character lies outside the set.
  return false;
}

}  // namespace

bool StringContains(std::string_view S, std::string_view CharSet) { return ScanForMembership(S, CharSet, true); }

bool StringContainsOtherThan(std::string_view S, std::string_view CharSet) {
  return ScanForMembership(S, CharSet, false);
}

bool IsAbbreviation(std::string_view S) {
  int32_t longest = 0, run = 0, lowerOrDigit = 0;
  for (char c : S) {
    if (c >= 'A' && c <= 'Z') {
      longest = std::max(longest, ++run);
    } else {
      run = 0;
      if ((c >= 'a' && c <= 'z') || IsDigit(c)) ++lowerOrDigit;
    }
  }
  // Needs two capitals in a row and fewer lowercase letters and digits than the longest such run.
  // "PCs" passes with a run of 2 against 1, while "GmbH" fails because its longest run is 1. Other
  // characters break a run but are not counted against it.
  return longest >= 2 && lowerOrDigit < longest;
}

// ---- case ----------------------------------------------------------------------------

std::string CapitalizeString(std::string_view S) {
  std::string out(S);
  bool wordStart = true;
  for (char& c : out) {
    const auto u = static_cast<unsigned char>(c);
    // Bytes from 128 up count as part of a word, so a letter behind an umlaut is not capitalised.
    // Digits take the word start too: "3d" stays as it is, while "o'neil" becomes "O'Neil". The
    // rest of a word keeps its case.
    if (u < 128 && !IsAsciiLetter(u) && !IsAsciiDigit(u)) {
      wordStart = true;
    } else if (wordStart) {
      c = UpperAscii(c);
      wordStart = false;
    }
  }
  return out;
}

std::string ChangeCase(std::string_view S) {
  // The Latin-1 mappings keep every character's byte length, so the three
  // texts stay aligned.
  const std::string upper = AnsiUpperCase(S), lower = AnsiLowerCase(S);
  std::string out;
  out.reserve(S.size());
  for (size_t i = 0; i < S.size();) {
    const size_t n = CharLen(S, i);
    // A character equal to its uppercase form is a capital or has no case, so its lowercase form
    // is taken; others are raised. "aB1" becomes "Ab1".
    const bool unchanged = S.compare(i, n, upper, i, n) == 0;
    out.append(unchanged ? lower : upper, i, n);
    i += n;
  }
  return out;
}

bool EqualAnsiStrings(std::string_view A, std::string_view B) {
  // Text behind the first NUL is ignored on both sides; without a NUL, find returns npos and the
  // whole string is compared.
  return AnsiSameText(A.substr(0, A.find('\0')), B.substr(0, B.find('\0')));
}

// ---- names and tags ------------------------------------------------------------------

bool ParseQuotedName(char Ch, char QuoteChar, std::string& Name, TQuotedStrState& State) {
  // Takes one character per call and returns true when it completes a name. Name and State carry
  // the progress, so the caller must pass the same pair each time. The end of the input is not
  // seen here: an unquoted last name completes only when white space is fed after it.
  const bool space = Ch == ' ' || Ch == '\t' || Ch == '\r' || Ch == '\n';
  switch (State) {
    // After a finished name the state rests here, so the caller can read Name; the next call
    // clears it and treats Ch as the start of a new one.
    case vsEnd:
      Name.clear();
      State = vsStart;
      [[fallthrough]];
    case vsStart:
      if (space) return false;
      if (Ch == QuoteChar) {
        State = vs1stQuote;
      } else {
        Name.push_back(Ch);
        State = vsNormal;
      }
      return false;
    case vs1stQuote:
    case vsQuote:
      // White space is kept inside quotes, and a second quote directly after the first returns
      // true with an empty Name.
      if (Ch == QuoteChar) {
        State = vsEnd;
        return true;
      }
      Name.push_back(Ch);
      State = vsQuote;
      return false;
    case vsNormal:
      if (space) {
        State = vsEnd;
        return true;
      }
      Name.push_back(Ch);
      return false;
  }
  return false;
}

// ---- uuencoding ----------------------------------------------------------------------

namespace {
// Zero is written as a backquote instead of a blank, so encoded lines do not end in blanks that
// could get lost.
inline char UUChar(uint32_t v) { return v == 0 ? '`' : static_cast<char>(32 + v); }
// The 6-bit value of a character, -1 outside ' '..'`'.
inline int UUValue(char c) { return c >= ' ' && c <= '`' ? (c - 32) & 63 : -1; }
}  // namespace

std::string UUEncodeStr(std::string_view S) {
  // 45 bytes make 60 characters; with the length character and CR LF a full line has 63, which the
  // reserve below uses.
  constexpr size_t kLine = 45;
  const auto* p = reinterpret_cast<const uint8_t*>(S.data());
  std::string out;
  out.reserve((S.size() + kLine - 1) / kLine * 63 + 3);
  for (size_t at = 0; at < S.size(); at += kLine) {
    const size_t n = std::min(kLine, S.size() - at);
    out.push_back(UUChar(static_cast<uint32_t>(n)));
    for (size_t i = at; i < at + n; i += 3) {
      // Missing bytes of the last group are filled with zeros; the length character lets the
      // decoder drop them. "Cat" is encoded as #0V%T.
      const uint32_t v = (uint32_t{p[i]} << 16) | (i + 1 < at + n ? uint32_t{p[i + 1]} << 8 : 0) |
                         (i + 2 < at + n ? uint32_t{p[i + 2]} : 0);
      const char group[4] = {UUChar(v >> 18), UUChar((v >> 12) & 63), UUChar((v >> 6) & 63), UUChar(v & 63)};
      out.append(group, 4);
    }
    out += "\r\n";
  }
  // A line of length zero closes the data, and UUDecodeStr stops there. No begin or end line is
  // written.
  out += "`\r\n";
  return out;
}

std::string UUDecodeStr(std::string_view S) {
  std::string out;
  out.reserve(S.size() / 4 * 3);
  bool data = false;
  int64_t lineNo = 0;
  for (size_t at = 0; at < S.size();) {
    size_t end = S.find('\n', at);
    if (end == npos) end = S.size();
    std::string_view line = S.substr(at, end - at);
    at = end + 1;
    ++lineNo;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // The header is skipped only ahead of the data. After that, such a line raises the error,
    // because 'b' lies outside the encoding alphabet; for the same reason "end" cannot be mistaken
    // for data.
    if (line.empty() || (!data && line.starts_with("begin "))) continue;
    if (line == "end") break;
    // Throws, so nothing after a call to it runs. Skipped lines are counted in lineNo too, so the
    // number fits the text as the caller sees it.
    auto bad = [&] { throw EQELStringlError("Invalid uuencoded text in line " + std::to_string(lineNo)); };
    const int n = UUValue(line[0]);
    if (n < 0) bad();
    if (n == 0) break;
    data = true;
    // Decodes four characters into three bytes until n bytes are reached; characters beyond that
    // are ignored.
    for (int done = 0, k = 1; done < n; done += 3, k += 4) {
      uint32_t v = 0;
      for (int j = 0; j < 4; ++j) {
        const size_t c = static_cast<size_t>(k + j);
        const int d = c < line.size() ? UUValue(line[c]) : 0;  // trailing blanks may have been cut
        if (d < 0) bad();
        v = (v << 6) | static_cast<uint32_t>(d);
      }
      const char bytes[3] = {static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
      // The last group may hold padding: with n = 4 the second group adds one byte.
      out.append(bytes, static_cast<size_t>(std::min(3, n - done)));
    }
  }
  return out;
}

namespace {

// The string as a character source of the shared tag reader.
struct TStringSource {
  std::string_view S;
  size_t I;
  // The cast keeps a byte such as 0xFF apart from the -1 that marks the end.
  int Get() { return I < S.size() ? static_cast<unsigned char>(S[I++]) : -1; }
};

template <typename Entry>
int32_t ReadNextTag(std::string_view S, int32_t& StartAt, std::span<const Entry> TagList, std::string& Attributes,
                    std::string& Content, bool& Complete) {
  // A StartAt beyond the text is moved to its end, so the reader meets the end at once.
  TStringSource src{S, StartAt < 1 ? 0 : std::min(static_cast<size_t>(StartAt) - 1, S.size())};
  const int32_t ix = detail::ReadNextXmlTag(src, TagList, Attributes, Content, false, Complete);
  // Points behind the last character the reader consumed, so calling again with the same variable
  // continues from there.
  StartAt = static_cast<int32_t>(std::min<size_t>(src.I + 1, static_cast<size_t>(INT32_MAX)));
  return ix;
}

}  // namespace

int32_t ReadNextTagInString(std::string_view S, int32_t& StartAt, std::span<const std::string_view> TagList,
                            std::string& Attributes, std::string& Content, bool& Complete) {
  return ReadNextTag(S, StartAt, TagList, Attributes, Content, Complete);
}

int32_t ReadNextTagInString(std::string_view S, int32_t& StartAt, std::span<const std::string> TagList,
                            std::string& Attributes, std::string& Content, bool& Complete) {
  return ReadNextTag(S, StartAt, TagList, Attributes, Content, Complete);
}

int32_t ReadNextTagInString(std::string_view S, int32_t& StartAt, std::span<const std::string_view> TagList,
                            std::string& Attributes, std::string& Content) {
  // Dropped here; callers that must tell a tag cut off by the end of the text need the overload
  // with Complete.
  bool complete;
  return ReadNextTag(S, StartAt, TagList, Attributes, Content, complete);
}

int32_t ReadNextTagInString(std::string_view S, int32_t& StartAt, std::span<const std::string> TagList,
                            std::string& Attributes, std::string& Content) {
  bool complete;
  return ReadNextTag(S, StartAt, TagList, Attributes, Content, complete);
}

namespace {

template <typename Entry>
void DetectNextTag(std::string_view S, int32_t& StartAt, int32_t& EndAt, std::span<const Entry> TagList,
                   std::string& TagName, bool& Found) {
  TagName.clear();
  Found = false;
  // positions are 32-bit: a tag beyond them cannot be told
  const size_t end = std::min<size_t>(S.size(), INT32_MAX - 1);
  // EndAt is the last position, counted from 1, that a tag may cover, and below 1 it means the
  // whole text. When nothing is found, StartAt and EndAt keep their values.
  const size_t limit = EndAt < 1 ? end : std::min(static_cast<size_t>(EndAt), end);
  size_t i = StartAt < 1 ? 0 : static_cast<size_t>(StartAt) - 1;
  while (i < limit) {
    const size_t lt = S.find('<', i);
    if (lt == npos || lt >= limit) return;
    const size_t gt = S.find('>', lt + 1);
    if (gt == npos || gt >= limit) return;  // a tag cut off does not count
    // The piece handed over includes the closing '>'.
    std::string name = detail::XmlTagName(S.substr(lt + 1, gt - lt));
    for (const Entry& e : TagList) {
      // This comparison is exact, so the entries must be spelled as XmlTagName returns them.
      if (e != name) continue;
      StartAt = static_cast<int32_t>(lt + 1);
      // EndAt now holds the place of the '>', no longer the search limit. To go on, a caller has
      // to set StartAt to EndAt + 1 and give EndAt its limit again.
      EndAt = static_cast<int32_t>(gt + 1);
      TagName = std::move(name);
      Found = true;
      return;
    }
    // A tag that is not in the list is passed over whole, and the search goes on behind it.
    i = gt + 1;
  }
}

}  // namespace

void DetectNextTagInString(std::string_view S, int32_t& StartAt, int32_t& EndAt,
                           std::span<const std::string_view> TagList, std::string& TagName, bool& Found) {
  DetectNextTag(S, StartAt, EndAt, TagList, TagName, Found);
}

void DetectNextTagInString(std::string_view S, int32_t& StartAt, int32_t& EndAt, std::span<const std::string> TagList,
                           std::string& TagName, bool& Found) {
  DetectNextTag(S, StartAt, EndAt, TagList, TagName, Found);
}

}  // namespace qel
