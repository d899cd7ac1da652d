// Reading and writing the library's own files through streams: 8-bit text lines,
// raw little-endian numbers, whole streams as text, searches and number scanners
// that read straight from a stream; a file stream that mixes text lines and raw
// numbers; the small tag reader for the library's own XML files with the
// extraction of elements; and search and replace on memory streams.
//
// The routines work from the stream's current position and leave it just after
// what they consumed (SearchAndReplace, which rewrites a whole stream, says
// what it does).  Text is 8-bit: the bytes of a std::string are written and
// read as they are, so UTF-8 text round-trips.
//
// Threads: one owner per stream; the routines keep no state of their own.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "qel/platform/StringList.h"
#include "qel/platform/Streams.h"
#include "qel/platform/Types.h"

namespace qel {

class TTextFile;

// ---- text lines and raw numbers ---------------------------------------------------
// The writers raise the platform's EWriteError when the stream takes fewer bytes.

void WriteStringStream(TStream& Stream, std::string_view S);
void WriteLnStream(TStream& Stream, std::string_view S);  // S, then CR LF

// Raw little-endian values: 10 bytes of the 80-bit extended value, 8-byte double,
// 4-byte single, 4-byte integer.
void WriteExtendedToStream(TStream& Stream, Extended X);
void WriteDoubleToStream(TStream& Stream, double X);
void WriteSingleToStream(TStream& Stream, float X);
void WriteLongintToStream(TStream& Stream, int32_t N);

// The readers never raise.  When fewer bytes than the value needs are left, Error
// is true and the result is 0; the bytes that were there are consumed.
Extended ReadExtendedFromStream(TStream& Stream, bool& Error);
double ReadDoubleFromStream(TStream& Stream, bool& Error);
float ReadSingleFromStream(TStream& Stream, bool& Error);
int32_t ReadLongintFromStream(TStream& Stream, bool& Error);

// Reads one line byte by byte.  LineEnd selects what ends it: 0 LF, 1 CR, 2 either,
// 3 CR right after LF, 4 LF right after CR; any other value reads to the end of
// the stream.  A line ended so loses up to two trailing CR/LF characters; a line
// cut off by the end of the stream keeps its bytes and sets EndOfStream.
std::string ReadLnStream(TStream& Stream, bool& EndOfStream, int32_t LineEnd);

// ---- whole streams and searches -----------------------------------------------------

// Reads until a byte equal to B (true, position just after it) or the end (false).
bool FindInStream(TStream& Stream, uint8_t B);
// The rest of the stream as UTF-16 little-endian text, returned as UTF-8; a final
// odd byte is dropped and unpaired surrogates become U+FFFD.
std::string StreamAsString(TStream& Stream);
// The rest of the stream, one character per byte.
std::string StreamAsByteString(TStream& Stream);
// Reads up to and including the first occurrence of Delimiter (A..Z compared
// case-insensitively): Status 0, the text read up to the delimiter's end, and the
// position just after it.  Not found (an empty delimiter is never found): Status
// -1, all the text read and the position at the end.
std::string ReadStreamUntil(TStream& Stream, std::string_view Delimiter, int32_t& Status);
// Number of line feeds from the position to the end; the stream is left at its end.
int32_t CountLinesInStream(TStream& Stream);

// ---- number scanners ----------------------------------------------------------------
// Both consume the byte that ends the number and never raise.

// Skips blanks, CR and LF, reads an optional sign and decimal digits (32-bit,
// wrapping).  0 when the stream ends before a digit.
int32_t ScanStreamDecimal(TStream& Stream);
// A floating-point number; DecPMode 1 point, 2 comma, 3 either, other values no
// decimal separator.  White space before the number (blank, tab, CR, LF) is
// skipped.  A malformed number ('1E;', '-x') gives 0.  Exponents above 4200 keep
// only the digits up to that value; the result is clamped to +-1.7e308.
double ScanStreamFPNum(TStream& Stream, bool AllowExp, int32_t DecPMode);

// ---- file stream of text lines and raw numbers --------------------------------------

class TMixedFStream : public TFileStream {
 public:
  // Opens exactly as TFileStream does (and raises as it does).
  TMixedFStream(const std::string& AFileName, uint16_t Mode) : TFileStream(AFileName, Mode) {}

  using TFileStream::Write;

  bool Eos() const { return Position() >= Size(); }

  void Write(std::string_view AString) { WriteStringStream(*this, AString); }
  void WriteLn(std::string_view AString) { WriteLnStream(*this, AString); }
  void WriteDouble(double aNum) { WriteDoubleToStream(*this, aNum); }
  void WriteInteger(int32_t aNum) { WriteLongintToStream(*this, aNum); }
  void WriteByte(uint8_t aNum) { WriteBuffer(&aNum, 1); }

  // A line without its control characters (tabs are kept).  EOLMode as for
  // ReadLnStream, where the byte before counts whether kept or dropped.  There is
  // no end flag: use Eos.
  std::string ReadLn(int32_t EOLMode);
  Extended ReadExtended(bool& error) { return ReadExtendedFromStream(*this, error); }
  double ReadDouble(bool& error) { return ReadDoubleFromStream(*this, error); }
  int32_t ReadInteger(bool& error) { return ReadLongintFromStream(*this, error); }
  uint8_t ReadByte(bool& error);
  int32_t ReadDecimal() { return ScanStreamDecimal(*this); }
  double ReadFPNum(bool AllowExp, int32_t DecPChar) { return ScanStreamFPNum(*this, AllowExp, DecPChar); }
};

// ---- minimal XML reading --------------------------------------------------------------
// Not a general XML parser: each call returns the next element of a file that the
// library wrote itself.
//
// Skips to the next '<' (passing over tags that begin with '!'), and returns the
// 0-based index of the lower-cased tag name in TagList (whose entries are lower
// case); a name not in the list, and the end of the input, give the last index.
// Attributes receives the tag's attribute text without blanks at either end.
// Unless the tag closes itself or is a closing tag, Content receives the text up
// to the matching closing tag (compared case-insensitively); when that text holds
// no markup the entities &amp; &lt; &gt; &quot; &apos; are decoded in it.
//
// At the end of the input without the closing tag, the stream reader gives all it
// read as Content, the text-file reader the text up to the last '>'.  Neither
// raises on content; the text-file reader raises EInOutError for real input
// errors.  Callers watch for the end of their input themselves: an exhausted
// input keeps returning the last index, and the forms with Complete tell an
// element the input cut short (a tag without its '>', content without its
// closing tag, or nothing left) by Complete = false.  An XML header line is
// not skipped; skip it before calling.
int32_t ReadNextTagInStream(TStream& Stream, std::span<const std::string_view> TagList,
                            std::string& Attributes, std::string& Content);
int32_t ReadNextTagInStream(TStream& Stream, std::span<const std::string_view> TagList,
                            std::string& Attributes, std::string& Content, bool& Complete);
int32_t ReadNextTagInTextFile(TTextFile& InFile, std::span<const std::string_view> TagList,
                              std::string& Attributes, std::string& Content);
int32_t ReadNextTagInTextFile(TTextFile& InFile, std::span<const std::string_view> TagList,
                              std::string& Attributes, std::string& Content, bool& Complete);

// Reads forward to the next tag whose name, as the tag reader reads it, is in
// TagList (lower case): TagIndex is its 0-based index and the stream is left at
// the tag's '<', so that ReadNextTagInStream reads that element next.  Tags are
// found at any depth, also inside the content of other elements; a tag cut off
// by the end of the input does not count.  Returns the text read before the
// tag.  Without such a tag TagIndex is -1, the result is all the text read and
// the stream is left at its end.
std::string ReadStreamUntilTagList(TStream& Stream, std::span<const std::string_view> TagList, int32_t& TagIndex);
// The next element named Tag (any case), found as ReadStreamUntilTagList finds
// it and read by ReadNextTagInStream; the stream is left after the element.
// False, with Attributes and Content empty and the stream at its end, when no
// such element follows, and false with what was read when the stream ends
// before the element is whole.
bool ScanStreamForXMLTag(TStream& Stream, std::string_view Tag, std::string& Attributes, std::string& Content);
// Copies to Extract, at its position, every element of Stream (from its
// position on) whose tag name is in TagList (compared in lower case), each
// byte for byte from its '<' to the end of its closing tag.  Elements are
// found as ReadStreamUntilTagList finds them and end where ReadNextTagInStream
// ends them, so one inside an element already copied is not copied again.
// Returns the number of elements copied; an element the stream ends inside is
// not copied, and names that begin with '!' (comments, declarations) are never
// found.  Stream is left at its end.  Extract must be another stream than
// Stream: given the same one, nothing is read and the result is 0.
int32_t ExtractFromStream(TStream& Stream, TMemoryStream& Extract, const TStringList& TagList);

// Asked by SearchAndReplace for a command of the replacement text that it does
// not know: Substring holds the text found, and what the handler leaves in it
// takes the command's place.
using TSRUnknownModifierEvent = std::function<void(const std::string& Command, std::string& Substring)>;

// Writes all of InStream to OutStream with occurrences of SearchStr replaced
// and returns the number replaced.  Occurrences are found left to right
// without overlap from byte StartPos of InStream on (0-based, below 0 counts as
// 0; the bytes before it are copied unchanged), with A..Z folded unless
// MatchCase, at most MaxCount of them (0 or less: all).  An empty SearchStr
// finds nothing.
//
// ReplaceStr may hold commands written between two ModifierMark (with "%",
// "%upper%"); for each occurrence a command stands for: "found" the text found
// as it is, "upper" and "lower" that text with A..Z or a..z changed, an empty
// command ("%%") the mark itself.  Names are compared without case.  Any other
// command goes to OnUnknownModifier, whose Substring is put in its place;
// without a handler it stays as written, marks included.  A mark without its
// closing mark, and every mark when ModifierMark is empty, is plain text.
//
// OutStream then holds only the result, its position at 0; InStream's position
// is kept.  Both may be the same stream.  When the handler raises, OutStream
// is left as it was.
int32_t SearchAndReplace(TMemoryStream& InStream, TMemoryStream& OutStream, std::string_view SearchStr,
                         std::string_view ReplaceStr, bool MatchCase, int32_t StartPos, int32_t MaxCount,
                         std::string_view ModifierMark, const TSRUnknownModifierEvent& OnUnknownModifier);

// The value of attribute AttrName (names compared in lower case) in an attribute
// text of name=value and name="value" items, with the five standard entities
// decoded.  Empty when no item matches, and when any item is malformed (even one
// after the match).
std::string ScanForXMLAttrib(std::string_view Attribs, std::string_view AttrName);

}  // namespace qel
