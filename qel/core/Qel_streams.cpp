/*
 * Moves text lines, raw numbers and XML elements between streams and memory, and replaces text in
 * memory streams. The scanners take bytes through a local TByteReader, which reads ahead, so its
 * Finish has to run before the stream's position is used again. The bulk searches read blocks into
 * local buffers and move the stream back to the end of a match, which needs a stream that can
 * seek. Element extraction works in two steps: ReadStreamUntilTagList stops at a tag's '<', and
 * ReadNextTagInStream then reads the element from there.
 */
#include "qel/core/Qel_streams.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cstring>
#include <vector>

#include "qel/core/Qel_stringl.h"
#include "qel/core/detail/XmlTag.h"
#include "qel/platform/SysUtils.h"
#include "qel/platform/TextFile.h"

namespace qel {

static_assert(LDBL_MANT_DIG == 64, "10-byte extended fields need the x87 80-bit format");

namespace {

// Byte-at-a-time reading without a call (or a system call) per byte: reads ahead
// in growing chunks and, when done, moves the stream back to just after the last
// byte taken, so the caller sees exactly the bytes consumed.
class TByteReader {
 public:
  explicit TByteReader(TStream& s) : FStream(s) {}
  // A copy would hold the same read-ahead bytes and could give them back to the stream a second
  // time.
  TByteReader(const TByteReader&) = delete;
  TByteReader& operator=(const TByteReader&) = delete;

  // The next byte, or -1 once a read returns nothing.
  int Get() {
    // The buffer is unsigned, so a byte comes back as 0 to 255 and cannot be mistaken for -1.
    if (FPos == FLen && !Fill()) return -1;
    return FBuf[FPos++];
  }
  // Hands the bytes read ahead back to the stream.
  void Finish() {
    // After a read of 128 bytes of which 20 were taken, this seeks back 108. There is no
    // destructor to do it, so each user of the reader calls Finish itself.
    if (FPos < FLen) FStream.Seek(-static_cast<int64_t>(FLen - FPos), soCurrent);
    FPos = FLen = 0;
  }

 private:
  bool Fill() {
    // Once a read has returned nothing, the stream is not asked again.
    if (FEnd) return false;
    const int64_t n = FStream.Read(FBuf, FChunk);
    FPos = 0;
    FLen = n > 0 ? static_cast<size_t>(n) : 0;
    if (FLen == 0) {
      FEnd = true;
      return false;
    }
    // Chunks grow from 128 by doubling and reach exactly the 16384 bytes of FBuf, so a short item
    // costs a small read and a long one few reads.
    if (FChunk < static_cast<int64_t>(sizeof FBuf)) FChunk *= 2;
    return true;
  }

  TStream& FStream;
  uint8_t FBuf[16384];
  int64_t FChunk = 128;
  // The bytes from FPos up to FLen are those read from the stream but not yet taken.
  size_t FPos = 0, FLen = 0;
  bool FEnd = false;
};

void WriteLE(TStream& s, uint64_t bits, int n) {
  uint8_t b[8];
  // Shifting puts the low byte first whatever the byte order of the machine: 0x0102 with n = 4 is
  // written as 02 01 00 00. n may be at most 8, the size of b.
  for (int i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(bits >> (8 * i));
  s.WriteBuffer(b, n);
}

// Reads n raw bytes; false (and the bytes that were there consumed) when fewer
// are left.
bool ReadLE(TStream& s, uint64_t& bits, int n) {
  uint8_t b[8];
  if (s.Read(b, n) != n) return false;
  bits = 0;
  // Each byte is widened before the shift, since shifting a 32-bit int by 32 or more is undefined.
  for (int i = 0; i < n; ++i) bits |= uint64_t{b[i]} << (8 * i);
  return true;
}

}  // namespace

// ---- text lines and raw numbers ---------------------------------------------------

void WriteStringStream(TStream& Stream, std::string_view S) {
  Stream.WriteBuffer(S.data(), static_cast<int64_t>(S.size()));
}

void WriteLnStream(TStream& Stream, std::string_view S) {
  WriteStringStream(Stream, S);
  Stream.WriteBuffer("\r\n", 2);
}

void WriteExtendedToStream(TStream& Stream, Extended X) {
  uint8_t b[10];
  std::memcpy(b, &X, 10);  // x87 layout: 64-bit significand, then sign and exponent
  Stream.WriteBuffer(b, 10);
}

void WriteDoubleToStream(TStream& Stream, double X) { WriteLE(Stream, std::bit_cast<uint64_t>(X), 8); }
void WriteSingleToStream(TStream& Stream, float X) { WriteLE(Stream, std::bit_cast<uint32_t>(X), 4); }
void WriteLongintToStream(TStream& Stream, int32_t N) { WriteLE(Stream, static_cast<uint32_t>(N), 4); }

Extended ReadExtendedFromStream(TStream& Stream, bool& Error) {
  uint8_t b[10];
  Error = Stream.Read(b, 10) != 10;
  Extended x = 0;
  if (!Error) std::memcpy(&x, b, 10);
  return x;
}

double ReadDoubleFromStream(TStream& Stream, bool& Error) {
  uint64_t bits = 0;
  Error = !ReadLE(Stream, bits, 8);
  return Error ? 0 : std::bit_cast<double>(bits);
}

float ReadSingleFromStream(TStream& Stream, bool& Error) {
  uint64_t bits = 0;
  Error = !ReadLE(Stream, bits, 4);
  return Error ? 0 : std::bit_cast<float>(static_cast<uint32_t>(bits));
}

int32_t ReadLongintFromStream(TStream& Stream, bool& Error) {
  uint64_t bits = 0;
  Error = !ReadLE(Stream, bits, 4);
  // Going through uint32_t keeps the low 32 bits, so FE FF FF FF in the stream reads as -2.
  return Error ? 0 : static_cast<int32_t>(static_cast<uint32_t>(bits));
}

namespace {
// Whether byte c ends a line in mode, given the byte read before it.
bool EndsLine(int c, int prev, int32_t mode) {
  // Both callers start with prev = 0, so modes 3 and 4 cannot end a line on its first byte.
  switch (mode) {
    case 0: return c == 10;
    case 1: return c == 13;
    case 2: return c == 10 || c == 13;
    case 3: return c == 13 && prev == 10;
    case 4: return c == 10 && prev == 13;
    default: return false;
  }
}
}  // namespace

std::string ReadLnStream(TStream& Stream, bool& EndOfStream, int32_t LineEnd) {
  EndOfStream = false;
  std::string line;
  TByteReader r(Stream);
  int prev = 0;
  bool ended = false;
  for (;;) {
    const int c = r.Get();
    if (c < 0) {
      EndOfStream = true;
      break;
    }
    line.push_back(static_cast<char>(c));
    if (EndsLine(c, prev, LineEnd)) {
      ended = true;
      break;
    }
    prev = c;
  }
  r.Finish();
  if (ended) {
    // The terminator was stored with the line and is removed here. In mode 0 "ab\r\n" loses both
    // characters, while "ab\r\r\n" keeps one CR. In mode 1 on CR LF text the LF stays in the
    // stream and begins the next line returned.
    for (int i = 0; i < 2 && !line.empty() && (line.back() == '\n' || line.back() == '\r'); ++i) line.pop_back();
  }
  return line;
}

// ---- whole streams and searches -----------------------------------------------------

bool FindInStream(TStream& Stream, uint8_t B) {
  uint8_t buf[16384];
  for (;;) {
    const int64_t n = Stream.Read(buf, sizeof buf);
    if (n <= 0) return false;
    if (const void* hit = std::memchr(buf, B, static_cast<size_t>(n))) {
      const int64_t after = static_cast<const uint8_t*>(hit) - buf + 1;
      // Moves back over what was read past the match: with n = 100 and the byte at index 9, after
      // is 10 and the seek is -90.
      if (after < n) Stream.Seek(after - n, soCurrent);
      return true;
    }
  }
}

std::string StreamAsByteString(TStream& Stream) {
  std::string s;
  const int64_t left = Stream.Size() - Stream.Position();
  // Reserving only saves reallocations; a remaining size of 2^40 or more is not reserved up front,
  // and the text then grows as it is read.
  if (left > 0 && left < (int64_t{1} << 40)) s.reserve(static_cast<size_t>(left));
  char buf[65536];
  for (;;) {
    const int64_t n = Stream.Read(buf, sizeof buf);
    if (n > 0) s.append(buf, static_cast<size_t>(n));
    // A read that does not fill the buffer is taken as the end of the stream.
    if (n < static_cast<int64_t>(sizeof buf)) break;
  }
  return s;
}

std::string StreamAsString(TStream& Stream) {
  const std::string bytes = StreamAsByteString(Stream);
  const size_t units = bytes.size() / 2;
  std::string s;
  s.reserve(bytes.size());
  auto unit = [&](size_t i) {
    // The casts to uint8_t keep bytes of 0x80 and above from being sign-extended where char is
    // signed.
    return static_cast<uint32_t>(static_cast<uint8_t>(bytes[2 * i]) | (static_cast<uint8_t>(bytes[2 * i + 1]) << 8));
  };
  for (size_t i = 0; i < units; ++i) {
    uint32_t u = unit(i);
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units && unit(i + 1) >= 0xDC00 && unit(i + 1) <= 0xDFFF) {
      // Joins a surrogate pair: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The
      // extra step of i then skips the low half. A high surrogate in the last unit has no partner
      // and takes the branch below.
      u = 0x10000 + ((u - 0xD800) << 10) + (unit(i + 1) - 0xDC00);
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      u = 0xFFFD;
    }
    AppendUtf8(s, u);
  }
  return s;
}

std::string ReadStreamUntil(TStream& Stream, std::string_view Delimiter, int32_t& Status) {
  Status = -1;
  const std::string delim = LowerCase(Delimiter);
  const int64_t p0 = Stream.Position();
  std::string text, lower;
  char buf[4096];
  for (;;) {
    const int64_t n = Stream.Read(buf, sizeof buf);
    // The search restarts one byte less than the delimiter's length before the new data, so a
    // delimiter split between two reads is still found. With 4096 bytes held and a delimiter of 6,
    // from is 4091.
    const size_t from = lower.size() >= delim.size() ? lower.size() - delim.size() + 1 : 0;
    if (n > 0) {
      text.append(buf, static_cast<size_t>(n));
      lower += LowerCase(std::string_view(buf, static_cast<size_t>(n)));
    }
    if (!delim.empty()) {
      const size_t hit = lower.find(delim, from);
      if (hit != std::string::npos) {
        Status = 0;
        const size_t end = hit + delim.size();
        // hit is an index into lower but cuts text and sets the stream position, so the folding
        // has to keep the byte count unchanged.
        text.resize(end);
        Stream.SetPosition(p0 + static_cast<int64_t>(end));
        return text;
      }
    }
    if (n < static_cast<int64_t>(sizeof buf)) break;
  }
  return text;
}

int32_t CountLinesInStream(TStream& Stream) {
  uint8_t buf[65536];
  int64_t count = 0;
  for (;;) {
    const int64_t n = Stream.Read(buf, sizeof buf);
    if (n <= 0) break;
    // Counts line feeds, not lines: "a\nb" gives 1, as the last line has none.
    for (int64_t i = 0; i < n; ++i) count += buf[i] == 10;
  }
  return static_cast<int32_t>(std::min<int64_t>(count, INT32_MAX));
}

// ---- number scanners ----------------------------------------------------------------

int32_t ScanStreamDecimal(TStream& Stream) {
  TByteReader r(Stream);
  int c;
  do {
    // Tabs are not in this set: a leading tab ends the scan with 0 and is consumed.
    c = r.Get();
  } while (c == ' ' || c == 13 || c == 10);
  bool negative = false;
  if (c == '-' || c == '+') {
    negative = c == '-';
    c = r.Get();
  }
  // Unsigned arithmetic makes overflow wrap in a defined way: 4294967297 gives 1. The sign is
  // applied to the wrapped value.
  uint32_t value = 0;
  while (c >= '0' && c <= '9') {
    value = value * 10u + static_cast<uint32_t>(c - '0');
    c = r.Get();
  }
  r.Finish();
  if (negative) value = 0u - value;
  return static_cast<int32_t>(value);
}

double ScanStreamFPNum(TStream& Stream, bool AllowExp, int32_t DecPMode) {
  // One byte is read per step, and the state says what may follow. A byte that cannot continue the
  // number leads to Done where the number could stop and to Fail where something is still
  // required, as after a sign or an 'E'.
  enum State { Start, AfterSign, IntDigits, AfterSep, FracDigits, ExpMark, ExpSign, ExpDigits, Done, Fail };
  constexpr int32_t kExpGuard = 4200;
  TByteReader r(Stream);
  std::string text;
  int32_t exponent = 0;
  State st = Start;
  while (st != Done && st != Fail) {
    const int c = r.Get();  // -1 at the end: class "other"
    const bool sep = (c == '.' && (DecPMode == 1 || DecPMode == 3)) || (c == ',' && (DecPMode == 2 || DecPMode == 3));
    const bool white = c == ' ' || c == 9 || c == 10 || c == 13;
    const bool sign = c == '+' || c == '-';
    const bool digit = c >= '0' && c <= '9';
    const bool e = c == 'E' || c == 'e';
    // When exponents are not allowed, 'E' is just the byte that ends the number: "2E5" gives 2 and
    // the 'E' is consumed.
    const State expOrDone = AllowExp ? ExpMark : Done;
    State next;
    switch (st) {
      case Start:
        next = sep ? AfterSep : white ? Start : sign ? AfterSign : digit ? IntDigits : Fail;
        break;
      case AfterSign:
        next = sep ? AfterSep : digit ? IntDigits : Fail;
        break;
      case IntDigits:
        next = sep ? AfterSep : digit ? IntDigits : e ? expOrDone : Done;
        break;
      case AfterSep:
      case FracDigits:
        next = sep ? Fail : digit ? FracDigits : e ? expOrDone : Done;
        break;
      case ExpMark:
        next = sign ? ExpSign : digit ? ExpDigits : Fail;
        break;
      case ExpSign:
        next = digit ? ExpDigits : Fail;
        break;
      default:  // ExpDigits
        next = digit ? ExpDigits : Done;
        break;
    }
    if (next == ExpDigits) {
      // The cap keeps exponent from overflowing however many digits follow. For "1E99999" the
      // digits 9, 99 and 999 pass, and the fourth takes it to 4201, so the text stays "1E999" and
      // the remaining digits are read but dropped.
      exponent = std::min(exponent * 10 + (c - '0'), kExpGuard + 1);
      if (exponent > kExpGuard) {
        st = next;
        continue;  // consumed, but the exponent keeps its first digits
      }
    }
    // The test against the blank leaves out white space skipped in Start. A comma separator is
    // stored as a point, which is why the conversion below can use mode 1 for each DecPMode.
    if (next != Done && next != Fail && c > ' ') text.push_back(sep ? '.' : static_cast<char>(c));
    st = next;
  }
  r.Finish();
  if (st == Fail) return 0;
  // the text has the scanner's form with a point: it converts and clamps the same way
  int32_t pos = 1;
  return ScanFPNum(text, true, 1, pos);
}

// ---- file stream of text lines and raw numbers --------------------------------------

std::string TMixedFStream::ReadLn(int32_t EOLMode) {
  std::string line;
  TByteReader r(*this);
  int prev = 0;
  for (;;) {
    const int c = r.Get();
    if (c < 0) break;
    // Control characters either end the line or are dropped, so nothing has to be stripped
    // afterwards. In mode 4, for "ab\r\n", the CR is dropped but remembered in prev, and the LF
    // then ends the line.
    if (c >= 32 || c == 9) {
      line.push_back(static_cast<char>(c));
    } else if (EndsLine(c, prev, EOLMode)) {
      break;
    }
    prev = c;
  }
  r.Finish();
  return line;
}

uint8_t TMixedFStream::ReadByte(bool& error) {
  uint8_t b = 0;
  error = Read(&b, 1) != 1;
  return error ? 0 : b;
}

// ---- minimal XML reading --------------------------------------------------------------

namespace {

// Offers the same Get as TByteReader, so the tag reader can run on a text file too. The cast keeps
// a 0xFF character apart from the -1 of the end. Nothing is read ahead, so there is no Finish.
struct TTextFileSource {
  TTextFile& F;
  int Get() { return F.Eof() ? -1 : static_cast<uint8_t>(F.ReadChar()); }
};

}  // namespace

int32_t ReadNextTagInStream(TStream& Stream, std::span<const std::string_view> TagList, std::string& Attributes,
                            std::string& Content, bool& Complete) {
  TByteReader r(Stream);
  const int32_t ix = detail::ReadNextXmlTag(r, TagList, Attributes, Content, true, Complete);
  // Puts the stream just after the element; ExtractFromStream takes that position as the element's
  // end.
  r.Finish();
  return ix;
}

int32_t ReadNextTagInStream(TStream& Stream, std::span<const std::string_view> TagList, std::string& Attributes,
                            std::string& Content) {
  bool complete;
  return ReadNextTagInStream(Stream, TagList, Attributes, Content, complete);
}

int32_t ReadNextTagInTextFile(TTextFile& InFile, std::span<const std::string_view> TagList,
                              std::string& Attributes, std::string& Content, bool& Complete) {
  TTextFileSource src{InFile};
  return detail::ReadNextXmlTag(src, TagList, Attributes, Content, false, Complete);
}

int32_t ReadNextTagInTextFile(TTextFile& InFile, std::span<const std::string_view> TagList,
                              std::string& Attributes, std::string& Content) {
  bool complete;
  return ReadNextTagInTextFile(InFile, TagList, Attributes, Content, complete);
}

std::string ReadStreamUntilTagList(TStream& Stream, std::span<const std::string_view> TagList, int32_t& TagIndex) {
  TagIndex = -1;
  std::string text, tag;
  TByteReader r(Stream);
  for (;;) {
    int c;
    while ((c = r.Get()) >= 0 && c != '<') text.push_back(static_cast<char>(c));
    if (c < 0) break;
    tag.clear();
    // tag collects everything after '<' up to and including '>'. A tag cut off by the end of the
    // input goes back into the text below.
    while ((c = r.Get()) >= 0) {
      tag.push_back(static_cast<char>(c));
      if (c == '>') break;
    }
    if (c < 0) {
      text += '<';
      text += tag;
      break;
    }
    const std::string name = detail::XmlTagName(tag);
    // The scan stops at the first match, so a name listed twice gives its lower index.
    for (size_t i = 0; i < TagList.size() && TagIndex < 0; ++i)
      if (TagList[i] == name) TagIndex = static_cast<int32_t>(i);
    if (TagIndex >= 0) {
      // Finish has to come before the seek, which counts from the real position just after '>'.
      // For "<item>" tag holds 5 bytes and the seek is -6, the extra one being the '<'.
      r.Finish();
      Stream.Seek(-static_cast<int64_t>(tag.size() + 1), soCurrent);
      return text;
    }
    text += '<';
    text += tag;
  }
  r.Finish();
  return text;
}

bool ScanStreamForXMLTag(TStream& Stream, std::string_view Tag, std::string& Attributes, std::string& Content) {
  Attributes.clear();
  Content.clear();
  const std::string name = LowerCase(Tag);
  // The view points into name, which has to outlive both calls below.
  const std::string_view list[] = {name};
  int32_t ix;
  ReadStreamUntilTagList(Stream, list, ix);
  if (ix < 0) return false;
  bool complete;
  ReadNextTagInStream(Stream, list, Attributes, Content, complete);
  return complete;
}

int32_t ExtractFromStream(TStream& Stream, TMemoryStream& Extract, const TStringList& TagList) {
  if (&Stream == &Extract) return 0;
  std::vector<std::string> names;
  names.reserve(static_cast<size_t>(TagList.Count()));
  // ReadStreamUntilTagList could stop at a '!' tag that ReadNextTagInStream then skips, and the
  // copied range would run on into a later element.
  for (const std::string& t : TagList.Items())
    if (!t.starts_with('!')) names.push_back(LowerCase(t));  // the tag reader passes over these
  // These views point into names, which must not change from here on.
  const std::vector<std::string_view> list(names.begin(), names.end());
  int32_t copied = 0;
  std::string a, c, element;
  for (;;) {
    int32_t ix;
    ReadStreamUntilTagList(Stream, list, ix);
    if (ix < 0) break;
    const int64_t from = Stream.Position();
    bool complete;
    ReadNextTagInStream(Stream, list, a, c, complete);
    // An incomplete element means that the stream ran out inside it, so nothing further can
    // follow.
    if (!complete) break;
    // the element again, byte for byte as it stands
    const int64_t to = Stream.Position();
    // Attributes and Content have been trimmed or decoded, so the raw bytes between the two
    // positions are read again. That read also leaves the stream at to, where the next search
    // begins.
    element.resize(static_cast<size_t>(to - from));
    Stream.SetPosition(from);
    Stream.ReadBuffer(element.data(), to - from);
    Extract.WriteBuffer(element.data(), to - from);
    ++copied;
  }
  Stream.Seek(0, soEnd);
  return copied;
}

namespace {

// One piece of a replacement text: plain text, or a command between marks.
struct TReplacePiece {
  std::string Text;
  bool Command;
};

std::vector<TReplacePiece> SplitReplacement(std::string_view R, std::string_view Mark) {
  std::vector<TReplacePiece> pieces;
  // Adjoining plain parts are merged. With the mark "%", "a%upper%b%%c" becomes "a", the command
  // upper and "b%c".
  auto plain = [&](std::string_view t) {
    if (t.empty()) return;
    if (!pieces.empty() && !pieces.back().Command) pieces.back().Text += t;
    else pieces.push_back({std::string(t), false});
  };
  size_t i = 0;
  while (i < R.size()) {
    // An empty mark would be found at every position, so it is treated as absent.
    const size_t open = Mark.empty() ? std::string_view::npos : R.find(Mark, i);
    const size_t close = open == std::string_view::npos ? open : R.find(Mark, open + Mark.size());
    if (close == std::string_view::npos) {
      // Starts at i, not at open, so an unclosed mark stays in the text: "50% off" is one plain
      // piece.
      plain(R.substr(i));
      break;
    }
    plain(R.substr(i, open - i));
    const std::string_view cmd = R.substr(open + Mark.size(), close - open - Mark.size());
    if (cmd.empty()) plain(Mark);
    else pieces.push_back({std::string(cmd), true});
    i = close + Mark.size();
  }
  return pieces;
}

}  // namespace

int32_t SearchAndReplace(TMemoryStream& InStream, TMemoryStream& OutStream, std::string_view SearchStr,
                         std::string_view ReplaceStr, bool MatchCase, int32_t StartPos, int32_t MaxCount,
                         std::string_view ModifierMark, const TSRUnknownModifierEvent& OnUnknownModifier) {
  // This view looks straight into InStream's memory. As OutStream may be the same object, the
  // result is built in out and OutStream is not touched until the view is no longer needed.
  const std::string_view in(reinterpret_cast<const char*>(InStream.Memory()), static_cast<size_t>(InStream.Size()));
  const std::vector<TReplacePiece> pieces = SplitReplacement(ReplaceStr, ModifierMark);
  const std::string key = MatchCase ? std::string(SearchStr) : LowerCase(SearchStr);
  const std::string folded = MatchCase || SearchStr.empty() ? std::string() : LowerCase(in);
  const std::string_view hay = MatchCase ? in : std::string_view(folded);
  std::string out;
  out.reserve(in.size());
  int32_t count = 0;
  size_t at = StartPos < 0 ? 0 : std::min(static_cast<size_t>(StartPos), in.size());
  out.append(in.substr(0, at));
  std::string sub;
  // An empty key would match at the same place each time and never advance.
  while (!key.empty() && (MaxCount <= 0 || count < MaxCount)) {
    const size_t hit = hay.find(key, at);
    if (hit == std::string_view::npos) break;
    out.append(in.substr(at, hit - at));
    // Positions come from the folded text but the bytes from the input, so the original case is
    // kept: a search for "cat" in "Cat dog" with "[%upper%]" gives "[CAT] dog", and %found% would
    // give "Cat".
    const std::string_view found = in.substr(hit, key.size());
    for (const TReplacePiece& p : pieces) {
      if (!p.Command) {
        out += p.Text;
      } else if (SameText(p.Text, "found")) {
        out += found;
      } else if (SameText(p.Text, "upper")) {
        out += UpperCase(found);
      } else if (SameText(p.Text, "lower")) {
        out += LowerCase(found);
      } else if (OnUnknownModifier) {
        sub.assign(found);
        OnUnknownModifier(p.Text, sub);
        out += sub;
      } else {
        out.append(ModifierMark).append(p.Text).append(ModifierMark);
      }
    }
    // The search goes on after the match in the input, so inserted text is not searched: replacing
    // "a" by "aa" ends normally.
    at = hit + key.size();
    ++count;
  }
  out.append(in.substr(at));
  // Read before Clear, and restored only when the streams differ; a shared stream ends at position
  // 0.
  const int64_t inPos = InStream.Position();
  OutStream.Clear();
  OutStream.WriteBuffer(out.data(), static_cast<int64_t>(out.size()));
  OutStream.SetPosition(0);
  if (&InStream != &OutStream) InStream.SetPosition(inPos);
  return count;
}

std::string ScanForXMLAttrib(std::string_view Attribs, std::string_view AttrName) {
  enum State { Name, AfterEq, Quoted, Unquoted };
  std::string result;
  bool found = false;
  size_t i = 0;
  // One pass per item, going on after a match so that a malformed item further along still gives
  // an empty result.
  while (i < Attribs.size()) {
    std::string name, value;
    State st = Name;
    bool complete = false;
    while (i < Attribs.size() && !complete) {
      const char c = Attribs[i++];
      switch (st) {
        case Name:
          if (c == '"') return {};
          if (c == '=') st = AfterEq;
          else name.push_back(c);
          break;
        case AfterEq:
          if (c == '"') st = Quoted;
          else if (c == '=') return {};
          else if (c != ' ') {
            value.push_back(c);
            st = Unquoted;
          }
          break;
        case Quoted:
          if (c == '"') complete = true;
          else value.push_back(c);
          break;
        case Unquoted:
          if (c == ' ' || c == '"') complete = true;
          else if (c == '=') return {};
          else value.push_back(c);
          break;
      }
    }
    // The first match wins over later duplicates. A value that runs to the end of the text without
    // a closing quote or blank is accepted as it stands.
    if (!found && SameText(StripLTBlanks(name), AttrName)) {
      found = true;
      result = std::move(value);
    }
  }
  // Entities are decoded after the split, so an &quot; inside a quoted value does not end it.
  return found ? DecodeXMLEntities(result) : std::string();
}

}  // namespace qel
