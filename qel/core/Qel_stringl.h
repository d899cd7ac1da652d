// String handling of the foundation: number and value formatting, general string
// utilities, the pattern matcher and the byte scrambler.
//
// Owners: every constructor's AOwner may be nullptr; an owner deletes what it
// owns, an object without one is the caller's to delete.
// Threads: the free routines keep no state and read FormatSettings (the
// scrambler's tables excepted: process-wide and unlocked); a TGrep belongs to
// one owner at a time.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "qel/core/Qel_qelbase.h"
#include "qel/platform/SysUtils.h"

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

// The fixed form with Decimals (0..8) when X = 0 or 10^-Decimals <= |X| <=
// 10^(8-Decimals) - 10^-Decimals (999999999 for 0 decimals); otherwise, and for
// NaN, strff(X, Width + 6, -2).
std::string FormatData(double X, int32_t Width, int32_t Decimals);
// X with SigDigits significant digits: fixed form in Width characters when it
// fits, else the short scientific form (at least SigDigits + 6 wide).  A value
// equal to the double nearest to a power of ten counts as that power.
// StripBlanks removes the padding.
std::string SigDigStr(double X, int32_t Width, int32_t SigDigits);
std::string SigDigStr(double X, int32_t Width, int32_t SigDigits, bool StripBlanks);
// A compact text with SigDigits (2..16) significant digits, without padding:
// fixed for 0.1 <= |X| < 10^(SigDigits-1), else scientific.  DecComma writes
// ',' in place of '.'.
std::string AutoFormatData(double X, int32_t SigDigits);
std::string AutoFormatData(double X, int32_t SigDigits, bool DecComma);

// Kind 1 "T"/"F", 2 ".T."/".F.", 3 "1"/"0", 4 "-1"/"0", 5 "FF"/"00",
// 6 "YES"/"NO", 7 "GOOD"/"BAD", anything else "TRUE"/"FALSE".
std::string BoolToStr(bool B, int32_t Kind);
// "true", "1", "+1", "yes" and "false", "-1", "no" (any case, blanks around
// ignored); anything else is tsUndefined.
TTriState StrToTriState(std::string_view S);
// Kind 1 "1"/"-1"/"0", 2 "yes"/"no"/"unknown", anything else "true"/"false"/"".
std::string TriStateToStr(TTriState State, int32_t Kind);
std::string BinString(bool B, std::string_view TrueText, std::string_view FalseText);

// Readable text of a variant; arrays (also arrays of arrays, up to three levels)
// are shown as "Array[lo,hi]...:" and a CR LF, then at most 12 elements per
// line, 10 lines and 3 layers.  Elements missing from ragged nested arrays are
// left empty.
std::string ConvertVariant(const Variant& V);

// A duration as clock text; for 3723.25 s: Format 0 "01:02:03.25", 1 "01:02:03",
// 2 " 1h02", 3 " 1h02'03" and a double quote, 4 "01:02", 5 twelve-hour " 1:02a";
// other formats give "".
// Negative and NaN count as 0, values above 1e15 s as 1e15 s; hours take as
// many digits as they need.
std::string TimeString(double Seconds, int32_t Format);

// Alignment in a field of Width (0..255) blanks; longer texts keep their first
// Width bytes (never cutting a UTF-8 sequence: the field is then padded).
std::string CenterString(std::string_view S, int32_t Width);
std::string LeftString(std::string_view S, int32_t Width);
std::string RightString(std::string_view S, int32_t Width);
// S without outer blanks, shifted right so that its first C lands in column Col.
std::string SortableNumericString(std::string_view S, char C, int32_t Col);

// ---- string utilities ------------------------------------------------------------
// Positions are 1-based byte positions (0: not found).  "Blank" is the
// character 32 alone.  Case folding is ASCII unless a routine says otherwise.

using TOpenStringArray = std::vector<std::string>;
using TCharArr256 = std::array<char, 256>;
enum TQuotedStrState : uint8_t { vsStart, vs1stQuote, vsQuote, vsNormal, vsEnd };

// NUL, LF, CR, blank and " # % ' ( ) * + , - . / : ; < = > [ \ ] { }
extern const std::bitset<256> WordSeps;

// 1-based index of the first entry equal to S (both ASCII lower-cased when
// MatchCase is false), 0 when absent.
template <typename Range>
int32_t StringIx(std::string_view S, bool MatchCase, const Range& List) {
  int32_t i = 0;
  for (const auto& e : List) {
    ++i;
    if (MatchCase ? S == std::string_view(e) : SameText(S, e)) return i;
  }
  return 0;
}
template <typename Range>
int32_t StringIx(std::string_view S, const Range& List) {
  return StringIx(S, true, List);
}
inline int32_t StringIx(std::string_view S, bool MatchCase, std::initializer_list<std::string_view> List) {
  return StringIx<std::initializer_list<std::string_view>>(S, MatchCase, List);
}
inline int32_t StringIx(std::string_view S, std::initializer_list<std::string_view> List) {
  return StringIx<std::initializer_list<std::string_view>>(S, true, List);
}

// The Occurrence-th non-overlapping occurrence of Sub at or after StartAt.
int32_t NumberedPos(std::string_view Sub, std::string_view S, int32_t StartAt, int32_t Occurrence,
                    bool IgnoreCase);
// Counted from the right among the occurrences lying within 1..StartAt.
int32_t NumberedPosBw(std::string_view Sub, std::string_view S, int32_t StartAt, int32_t Occurrence,
                      bool IgnoreCase);
// The last of the non-overlapping occurrences found from the left.
int32_t PosLast(std::string_view Sub, std::string_view S);
int32_t CountStringInString(std::string_view Sub, std::string_view S, bool MatchCase);
int32_t CountCharInString(char C, std::string_view S, bool MatchCase);
int32_t FindFirstNonBlank(std::string_view S);
int32_t FindFirstDigit(std::string_view S);
// S is not empty and holds only C.
bool TestAllChar(std::string_view S, char C);

std::string ReplaceCharInString(std::string_view S, char OldChar, char NewChar);
// Every occurrence, left to right; inserted text is not searched again.
std::string ReplaceStringInString(std::string_view S, std::string_view Old, std::string_view New, bool IgnoreCase);
std::string RemoveCharInString(std::string_view S, char C);
// Runs of C reduced to one C.
std::string RemoveMultiChars(std::string_view S, char C);
std::string RemoveControlChars(std::string_view S);
// Every character other than 0-9, A-Z, a-z becomes '_' (one per character,
// also for a multi-byte one).
std::string ReduceStringToAZ09(std::string_view S);
// Every character outside the 8.3 file-name set becomes '_'.
std::string ReduceStringToFN83CompliantChars(std::string_view S);
// "\#hh" becomes the character with the hexadecimal code hh (UTF-8 encoded)
// and "\\" one backslash; other backslashes stay.
std::string ProcessHexChars(std::string_view S);
// German umlauts spelled out: "ä" -> "ae", "ß" -> "ss", "µ" -> "u", "Ä" -> "Ae"
// before a lower-case letter, else "AE".
std::string ExpandDiphthongs(std::string_view S);

std::string StripLTBlanks(std::string_view S);

// The five standard XML entities: writers escape & < > " ' so that no text can
// open or close a tag, and readers decode them (unknown entities stay as text).
std::string EncodeXMLEntities(std::string_view S);
std::string DecodeXMLEntities(std::string_view S);
// DecodeXMLEntities and numeric character references as well (&#N; and
// &#xH;, any code point but the surrogates, as UTF-8), in one pass, so
// that "&amp;#13;" stays the text "&#13;"; malformed references stay as text.
// For readers of texts whose writers use references (control characters,
// line breaks in attributes).
std::string DecodeXMLText(std::string_view S);
// Leading blanks removed but the last character kept (all blanks give " ").
std::string StripLeadingBlanks(std::string_view S);
// Trailing blanks removed but the first character kept (all blanks give " ").
std::string StripTrailingBlanks(std::string_view S);
std::string StripLeadingChars(char C, std::string_view S);
// Trailing C removed, the first character always kept.
std::string StripTrailingChars(char C, std::string_view S);
// A non-empty S gets the character at its end or front when it lacks it.
std::string EnsureTrailingBkSlash(std::string_view S);
std::string EnsureTrailingChar(char C, std::string_view S);
std::string EnsureLeadingChar(char C, std::string_view S);

// N (clamped to 1..255) copies of C.
std::string MultiChar(char C, int32_t N);
// Characters in reverse order (a UTF-8 sequence stays in one piece).
std::string ReverseString(std::string_view S);
// S longer than MaxLen bytes: its first MaxLen - 2 bytes and "..".
std::string AbbrevString(std::string_view S, int32_t MaxLen);
// "[1,2,...]": at most MaxItems values (all when MaxItems <= 0), "..." when
// some were left out, brackets or not, a trailing ',' with AddComma.  Doubles
// are written as AutoFormatData(value, SigDigits), Booleans as "TRUE"/"FALSE".
std::string CreateParList(std::span<const int32_t> Values, bool AddComma, int32_t MaxItems, bool Brackets);
std::string CreateParList(const TBoolArray& Values, bool AddComma, int32_t MaxItems, bool Brackets);
std::string CreateParList(std::span<const double> Values, bool AddComma, int32_t MaxItems, int32_t SigDigits,
                          bool Brackets);

// The text after / before the first Trigger ("" when absent), stripped of
// outer blanks when Strip is set.
std::string ExtractAfterTrigger(std::string_view S, std::string_view Trigger, bool Strip);
std::string ExtractBeforeTrigger(std::string_view S, std::string_view Trigger, bool Strip);
// Left and Right of the first Separator; both empty when it is absent.
void SplitString(std::string_view S, std::string_view Separator, bool Strip, std::string& Left,
                 std::string& Right);
// Splits at every Separator into at most 1000 parts (the last one keeps any
// further separators) and returns the number of parts; an empty text or one
// without the separator gives one part.  Parts' strings are reused.
int32_t Tokenize(std::string_view S, std::string_view Separator, TOpenStringArray& Parts);
// As above; a separator right after EscChar does not split.  In every part a
// doubled EscChar then becomes one, and EscChar + Separator the separator.
int32_t Tokenize(std::string_view S, std::string_view Separator, char EscChar, TOpenStringArray& Parts);
// The run of non-separator characters (WordSeps) around Pos; a separator at Pos
// gives itself.  Outside the text: "" and both positions 0.
std::string ExtractWordFromString(std::string_view S, int32_t Pos);
std::string ExtractWordFromString(std::string_view S, int32_t Pos, int32_t& WordStart, int32_t& WordEnd);
// Field Index (from 0) of a text whose fields are separated by Delimiter; empty
// fields and fields beyond the last give "".
std::string ExtractSubString(std::string_view S, int32_t Index, std::string_view Delimiter);
// Parameter Index (from 0) of a list such as 'a, "b, c", d' whose parameters
// are separated by Separator.  Blanks around a parameter are dropped; text
// between two QuoteChar stands as it is, separators and blanks included, and
// a doubled QuoteChar inside it stands for one.  With a blank as Separator,
// each run of blanks separates once and blanks at either end separate
// nothing.  A QuoteChar of '\0' or equal to Separator quotes nothing.
// Default when there is no such parameter (Index < 0 included) or it is
// empty; a quoted empty text ("") gives "".
std::string ExtractParam(std::string_view S, int32_t Index, char Separator, char QuoteChar,
                         std::string_view Default);
// The next line from Pos on, without any character below 32; the line end is
// consumed.  LineEndMode 0 LF, 1 CR, 2 CR or LF, 3 LF CR, 4 CR LF, other: the
// end of the text only.  AtEnd is set when the text ran out first.  A Pos below
// 1 starts at 1.
std::string ReadLnString(std::string_view S, int32_t& Pos, bool& AtEnd, int32_t LineEndMode);
// Line and column (both from 1, the column in bytes) of the byte at position
// Pos of S; lines end at LF, which belongs to the line it ends.  Pos may also
// be Length + 1, just after the text.  Positions outside 1..Length + 1 give
// Line = Column = 0.
void TextLineCoords(std::string_view S, int32_t Pos, int32_t& Line, int32_t& Column);
// Runs of at least two non-separator characters (WordSeps), the last one also
// when the text ends inside it.
int32_t CountWords(std::string_view S);
// The delimiter of CSVDELIMITERS that occurs most often (the first of equals).
TCSVDelimiters DetectCSVDelimiter(std::string_view S);

bool IsDigit(char C);
bool IsLetter(char C);  // A-Z, a-z
bool IsDigitLetter(char C);
bool IsHexChar(char C);
bool IsUmlaut(uint32_t C);  // a code point: ä ö ü Ä Ö Ü ß
// CharSet may use the macros "//dig", "//lc", "//uc", "//31dwn" (codes 0-31)
// and "//128up" (codes 128-255).  Characters are code points; those above 255
// count when they appear in CharSet literally.
bool StringContains(std::string_view S, std::string_view CharSet);
bool StringContainsOtherThan(std::string_view S, std::string_view CharSet);
// The longest run of A-Z has at least 2 letters and is longer than the count of
// lower-case letters and digits.
bool IsAbbreviation(std::string_view S);

// The first letter of each word upper-cased (a-z only); words start after any
// ASCII character that is neither a letter nor a digit.
std::string CapitalizeString(std::string_view S);
// Swaps the case of every letter with Latin-1 case mapping.
std::string ChangeCase(std::string_view S);
// Equal without regard to Latin-1 case, each text up to its first NUL.
bool EqualAnsiStrings(std::string_view A, std::string_view B);

// Reads a name one character at a time.  Start with State vsStart and an empty
// Name; the result is true once Name holds a complete name: one enclosed in
// QuoteChar, or an unquoted one ended by a blank, tab, CR or LF.  Blanks, tabs
// and line ends before a name are skipped.  A call in state vsEnd starts a new
// name.
bool ParseQuotedName(char Ch, char QuoteChar, std::string& Name, TQuotedStrState& State);
// The next element of S from StartAt on, read the way the XML tag reader reads
// a file: returns the index of its (lower-cased) name in TagList, the last
// index for unlisted names and once no element follows; Attributes and
// Content as the tag reader gives them (the standard entities decoded in
// content without elements).  StartAt moves behind the element.  Complete, as
// for the tag reader: false for an element that S ends before it is whole.
int32_t ReadNextTagInString(std::string_view S, int32_t& StartAt, std::span<const std::string_view> TagList,
                            std::string& Attributes, std::string& Content);
int32_t ReadNextTagInString(std::string_view S, int32_t& StartAt, std::span<const std::string> TagList,
                            std::string& Attributes, std::string& Content);
int32_t ReadNextTagInString(std::string_view S, int32_t& StartAt, std::span<const std::string_view> TagList,
                            std::string& Attributes, std::string& Content, bool& Complete);
int32_t ReadNextTagInString(std::string_view S, int32_t& StartAt, std::span<const std::string> TagList,
                            std::string& Attributes, std::string& Content, bool& Complete);
inline int32_t ReadNextTagInString(std::string_view S, int32_t& StartAt, std::initializer_list<std::string_view> TagList,
                                   std::string& Attributes, std::string& Content) {
  return ReadNextTagInString(S, StartAt, std::span<const std::string_view>(TagList.begin(), TagList.size()),
                             Attributes, Content);
}
// Finds the next tag of S whose name, read as the tag reader reads it, is in
// TagList (lower case), at any depth and without reading its element: tags
// are searched from StartAt (below 1: from 1) up to EndAt (below 1 or beyond
// the text: up to its end), and a tag counts only when its '>' lies within.
// Found: StartAt is the position of its '<' (ReadNextTagInString reads the
// element from there), EndAt that of its '>', TagName its name.  Not found:
// StartAt and EndAt unchanged and TagName empty.
void DetectNextTagInString(std::string_view S, int32_t& StartAt, int32_t& EndAt,
                           std::span<const std::string_view> TagList, std::string& TagName, bool& Found);
void DetectNextTagInString(std::string_view S, int32_t& StartAt, int32_t& EndAt, std::span<const std::string> TagList,
                           std::string& TagName, bool& Found);
inline void DetectNextTagInString(std::string_view S, int32_t& StartAt, int32_t& EndAt,
                                  std::initializer_list<std::string_view> TagList, std::string& TagName, bool& Found) {
  DetectNextTagInString(S, StartAt, EndAt, std::span<const std::string_view>(TagList.begin(), TagList.size()),
                        TagName, Found);
}

// ---- uuencoding ------------------------------------------------------------------
// The classic line format: each line holds up to 45 bytes and consists of a
// length character (32 + the number of bytes, 'M' for a full line) followed by
// 4 characters for every 3 bytes (the last group filled up with zero bytes);
// each character is 32 + a 6-bit value, with the grave accent '`' written for 0.

// The body of a uuencoded file for the bytes of S (what stands between the
// "begin" and "end" lines): the data lines, then the line "`" of no bytes;
// every line ends with CR LF.
std::string UUEncodeStr(std::string_view S);
// The bytes of uuencoded text.  Lines end at LF (a CR before it is dropped);
// empty lines and a "begin" line before the data are skipped, and a line of no
// bytes ("`" or a blank) or an "end" line closes the data.  A blank counts as
// '`', and characters missing at the end of a line count as zeros.
// EQELStringlError "Invalid uuencoded text in line <n>" for a line holding a
// character outside ' '..'`' where data is expected.
std::string UUDecodeStr(std::string_view S);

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


// ---- pattern matcher ----------------------------------------------------------------
// TGrep finds a small regular expression in a text.  Syntax: literal characters
// (consecutive ones form one token), '.' any character, '^' start of text (only
// first), '$' end of text (only last), "[...]" a set with ranges a-b (either
// order), '\' escapes and '^' first to negate, "(...)" a literal group (two
// groups in a row are one group), '*', '+', '?' after a character, set, '.' or
// group (a repeated empty group, "()*", repeats any character as ".*" does),
// "\#hh" the character with the hexadecimal code hh, '\' c the character c.
// A pattern compiles into at most 64 tokens of at most 255 characters each.
//
// Matching tries the start positions from SearchStartPos on (only that one for
// '^') and at each the shortest extent of every repeated token first, so the
// first match found has the leftmost start and, from there, the shortest
// repetitions; only the last token is extended as far as it reaches.  A
// SearchStartPos beyond the text is tried alone: a pattern that can match
// nothing matches there, with MatchEndPos before it.  A lone '^' matches at 1
// with MatchEndPos 1, also in an empty text.  Near the
// end of the text the repetitions follow rules of their own: "a.*$" matches no
// text, "ab*" does not match "a", "[a-c]+$" finds only the "c" of "abc", and
// "ab?c" does not match "abc" (an optional string stops short of the last two
// characters).  Run time grows linearly with the text (at most tokens^2 x
// literal length steps per character): no pattern makes the search backtrack
// without end.
//
// The matcher works on bytes: '.' and sets match one byte, so non-ASCII (UTF-8)
// characters belong in literals and groups; in a set they add each of their
// bytes.  Positions are 1-based byte positions.

// Token kinds.
enum TGrepTokenAct : uint8_t { taNormal, taAnyByte, taEol, taBol, taSet, taMult0, taMult1, taOpti };

// A compiled token.  taNormal: Params[1..NumChars] are the characters (a group
// may have none).  taSet: NumChars -1 and Params[c] '*' for the members, ' '
// otherwise.  The repetitions hold their item the same way: NumChars < 0 a set,
// 0 any character, > 0 a string.  ValidFrom: where the token last matched.
struct TGrepToken {
  TGrepTokenAct Action = taNormal;
  int32_t NumChars = 0;
  TCharArr256 Params{};
  int32_t ValidFrom = 0;
};

inline constexpr int32_t GrepMaxTokens = 64;
using TRegExp = std::array<TGrepToken, GrepMaxTokens>;

// Compile errors: 0 none, 1..9 as the texts say, 10 more than 64 tokens, 11 a
// literal or group of more than 255 characters.
inline constexpr std::array<std::string_view, 12> GrepErrorTexts{
    "no errors",
    "reg.exp. must not start with $, *, ?, or +",
    "circumflex not allowed here",
    "no character allowed after end of line",
    "empty set",
    "circumflex has to be quoted in set",
    "mismatch of set brackets",
    "minus not allowed here",
    "mismatch of group brackets",
    "*, ?, + have to be applied to groups or sets only",
    "too many tokens",
    "literal too long"};

class TGrep : public TComponent {
 public:
  explicit TGrep(TComponent* AOwner);
  ~TGrep() override;

  const std::string& RegExp() const { return FRegExpStr; }
  // Stores and compiles the pattern; with StopOnError a compile error raises
  // EQELStringlError "Component "<Name>": error in regular expression - <text>".
  void SetRegExp(const std::string& Value);
  bool IgnoreCase() const { return FIgnoreCase; }
  // Compares A-Z as a-z; compiles the pattern again and never raises.
  void SetIgnoreCase(bool Value);
  // The first start position tried (values below 1 count as 1).
  int32_t SearchStartPos() const { return FSrcStartPos; }
  void SetSearchStartPos(int32_t Value) { FSrcStartPos = Value; }
  bool StopOnError() const { return FStopOnError; }
  void SetStopOnError(bool Value) { FStopOnError = Value; }

  int32_t MatchStartPos() const { return FMatchStartPos; }
  int32_t MatchEndPos() const { return FMatchEndPos; }
  int32_t NrOfRegExpTokens() const { return FLengRegExp; }
  int32_t LastError() const { return FError; }
  // A copy of token regix (clamped to 1..NrOfRegExpTokens).
  TGrepToken RegExpToken(int32_t regix) const;

  // Compiles Pattern into the token table and returns the error code (also in
  // LastError); the tokens before an error stay.  Never raises.
  int32_t CompileRegExp(std::string_view Pattern);
  // Searches the compiled pattern in Instring.  On success MatchStartPos,
  // MatchEndPos (the last character of the match) and MatchPos are set.
  // MatchPos and MatchStartPos become the position where the first token last
  // matched also after a failed search (left from an earlier search when it
  // never matched).  A single "x*" token matches every text from 1 to its
  // end.  No tokens, or a text of 2^31 - 3 bytes or more: no match.  After a failed search ValidFrom of the later
  // tokens tells where the search last found them; repeated visits of the
  // same position are not run again.
  bool MatchString(std::string_view Instring, int32_t& MatchPos);
  // Writes one line per token and the text of LastError; EInOutError when the
  // file cannot be written.
  void PrintRegExp(const std::string& FName) const;

 private:
  struct TProgram;
  void BuildProgram();

  int32_t FLengRegExp = 0;
  bool FStopOnError = true;
  TRegExp FregExp{};
  std::string FRegExpStr;
  bool FIgnoreCase = false;
  int32_t FError = 0;
  int32_t FMatchEndPos = 0;
  int32_t FMatchStartPos = 0;
  int32_t FSrcStartPos = 1;
  std::unique_ptr<const TProgram> FProgram;
};

}  // namespace qel
