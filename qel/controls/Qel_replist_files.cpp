// TRLData as text: the clipboard forms, the recognition of report-list files,
// CSV, lines, XML and HTML.
#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "qel/controls/Qel_replist.h"
#include "qel/controls/detail/Replist.h"
#include "qel/core/Qel_htmlsupport.h"
#include "qel/core/Qel_streams.h"
#include "qel/core/Qel_stringl.h"
#include "qel/platform/Clipbrd.h"
#include "qel/platform/SysUtils.h"

namespace qel {

namespace {

constexpr std::string_view kCRLF = "\r\n";

using enum TRepListXmlTag;
// The enumerator is the index into RepListXmlTags, so both must keep the same order;
// ParseReplistContent casts the tag reader's result back the same way.
std::string_view XmlTagName(TRepListXmlTag t) { return RepListXmlTags[static_cast<size_t>(t)]; }

// (0, 0) means everything; bounds are clamped to 1..N and swapped when reversed.
// Lo > Hi afterwards when N is 0.
void RepairRange(int32_t& Lo, int32_t& Hi, int32_t N) {
  // Only both bounds at 0 mean everything; (0, 5) with N = 3 is clamped to 1..3, and (5, 2) with N
  // = 10 becomes 2..5.
  if (Lo == 0 && Hi == 0) {
    Lo = 1;
    Hi = N;
    return;
  }
  // std::clamp needs its low bound not above its high one, hence the limit of at least 1 when N is
  // 0. Hi = 0 afterwards makes loops from Lo to Hi run not at all.
  Lo = std::clamp(Lo, 1, std::max(N, 1));
  Hi = std::clamp(Hi, 1, std::max(N, 1));
  if (Lo > Hi) std::swap(Lo, Hi);
  if (N == 0) Hi = 0;
}

// Writes the bytes as the whole file; false when that fails.
bool WriteWholeFile(const std::string& FName, std::string_view Bytes) {
  try {
    // fmCreate empties an existing file, so callers build and check the whole output before they
    // come here.
    TFileStream f(FName, fmCreate);
    f.WriteBuffer(Bytes.data(), static_cast<int64_t>(Bytes.size()));
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// The whole file, or false when it cannot be opened or read.
bool ReadWholeFile(const std::string& FName, std::string& Bytes) {
  if (!FileExists(FName)) return false;
  try {
    TFileStream f(FName, fmOpenRead);
    // Sized first, because ReadBuffer fills exactly that many bytes or throws. After a false
    // result Bytes may be half filled and is not to be used.
    Bytes.resize(static_cast<size_t>(f.Size()));
    f.ReadBuffer(Bytes.data(), static_cast<int64_t>(Bytes.size()));
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// The rest of a stream from its position.
std::string ReadRest(TStream& S) {
  std::string out;
  char buf[65536];
  // Leaves the stream at its end; ReadFromXMLStream seeks back to where the list stopped.
  for (int64_t n; (n = S.Read(buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
  return out;
}

// DataID as the XML writer puts it on the root line: control characters
// become blanks, what XML cannot hold '?'.
std::string FileId(std::string_view Id) {
  std::string out;
  for (size_t i = 0; i < Id.size();) {
    // Goes by whole characters, so a character that XML cannot hold becomes a single '?' however
    // many bytes it has. Line ends become blanks too, which keeps the root line on one line.
    const size_t next = Utf8NextChar(Id, i);
    const std::string_view ch = Id.substr(i, next - i);
    if (static_cast<unsigned char>(ch[0]) < 0x20) out += ' ';
    else if (detail::XmlHoldsAsIs(ch)) out += ch;
    else out += '?';
    i = next;
  }
  return out;
}

// The form identifiers are compared in.
std::string IdKey(std::string_view Id) { return LowerCase(StripLTBlanks(FileId(Id))); }

// Whether a line is the root line of a report list of that id (IdKey form;
// empty: any id).
bool RootLineQualifies(std::string_view Line, const std::string& Key) {
  // Offsets found in the lower-case copy are used in Line itself, which needs LowerCase to keep
  // the byte positions.
  const std::string lower = LowerCase(Line);
  if (lower.find("<replist") == std::string::npos || lower.find("qelvantor") == std::string::npos) return false;
  if (Key.empty()) return true;
  const size_t at = lower.find("id=\"");
  if (at == std::string::npos) return false;
  // Skips the four characters of id=" and stops at the next quote. A quote inside the id is
  // written as an entity, so it cannot end the value early; the entities are decoded before
  // comparing.
  const size_t start = at + 4, end = Line.find('"', start);
  if (end == std::string::npos) return false;
  return IdKey(DecodeXMLEntities(Line.substr(start, end - start))) == Key;
}

std::string Base64(std::string_view S) {
  TStringStream in{std::string(S)}, out;
  EncodeBase64(in, out, false);
  return out.DataString();
}

bool FromBase64(std::string_view S, std::string& Bytes) {
  TStringStream in{std::string(S)}, out;
  // Bytes is set only when decoding succeeds.
  if (DecodeBase64(in, out) != 0) return false;
  Bytes = out.DataString();
  return true;
}

// <Name Attribs>Text</Name> with CR LF: entities for & < > " ', a character
// reference for CR; Base64 when XML cannot hold the text at all.
void AppendElement(std::string& Out, std::string_view Name, std::string_view Attribs, std::string_view Text) {
  // Name and Attribs go out as they are, so the caller passes only text that needs no encoding.
  Out += "  <";
  Out += Name;
  Out += Attribs;
  if (detail::XmlCanHold(Text)) {
    Out += '>';
    // The CR is replaced after the entities, or the & of its reference would be encoded again. A
    // raw CR would be lost in reading, where XML parsers turn CR LF into LF and the line readers
    // here drop a CR before LF.
    Out += ReplaceStringInString(EncodeXMLEntities(Text), "\r", "&#13;", false);
  } else {
    // ParseReplistContent looks for this attribute and decodes the text back into the same bytes.
    Out += " enc=\"base64\">";
    Out += Base64(Text);
  }
  Out += "</";
  Out += Name;
  Out += '>';
  Out += kCRLF;
}

std::string ColAttr(int32_t c) { return " col=\"" + std::to_string(c) + "\""; }

// What the CSV writer looks for in a field: 1 for the characters that make
// it quoted (the delimiter, a quote, CR, LF), 2 for NUL (no text file holds
// one).
using TCSVSpecials = std::array<uint8_t, 256>;

TCSVSpecials CSVSpecials(char Delim) {
  TCSVSpecials t{};
  for (const char c : {Delim, '"', '\r', '\n'}) t[static_cast<unsigned char>(c)] = 1;
  // Set last, so that NUL keeps the value 2 whatever the delimiter is. The values are separate
  // bits, and AppendField ORs them together.
  t[0] = 2;
  return t;
}

// A field as the CSV writer puts it: quoted when it holds one of the
// specials or has outer blanks, or (AloneInLine) is empty, inner quotes
// doubled.  True when it holds a NUL.
inline bool AppendField(std::string& Out, std::string_view F, const TCSVSpecials& Specials, bool AloneInLine) {
  // One pass: whether the field needs quotes, and whether it holds a NUL.
  uint8_t seen = 0;
  for (const char c : F) seen |= Specials[static_cast<unsigned char>(c)];
  const bool nul = seen & 2;
  // An empty field alone in its line is written as "", since ReadCSV skips an empty line and the
  // row would be missing when read back.
  const bool quote = seen || (AloneInLine && F.empty()) || (!F.empty() && (F.front() == ' ' || F.back() == ' '));
  if (!quote) {
    Out += F;
    return nul;
  }
  Out += '"';
  for (size_t start = 0;;) {
    const size_t q = F.find('"', start);
    if (q == std::string_view::npos) {
      Out += F.substr(start);
      break;
    }
    // Copies up to and including a quote, then adds a second one: a"b is written as "a""b".
    Out += F.substr(start, q + 1 - start);
    Out += '"';
    start = q + 1;
  }
  Out += '"';
  return nul;
}

}  // namespace

// ---- helpers shared with the tests ------------------------------------------------------

namespace detail {

// A CR is valid in XML but does not survive reading unchanged, so it does not count as held as is.
bool XmlHoldsAsIs(std::string_view S) { return S.find('\r') == std::string_view::npos && XmlCanHold(S); }

// Checks for well-formed UTF-8 without forbidden characters. Of the control characters only tab,
// LF and CR pass.
bool XmlCanHold(std::string_view S) {
  const auto* p = reinterpret_cast<const unsigned char*>(S.data());
  const size_t n = S.size();
  for (size_t i = 0; i < n;) {
    const unsigned c = p[i];
    if (c < 0x80) {
      if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') return false;
      ++i;
      continue;
    }
    uint32_t cp;
    size_t len;
    // Lead bytes C0 and C1 could only begin overlong forms, and bytes from F5 up lie beyond the
    // Unicode range; both, like a lone continuation byte, fall through to false.
    if (c >= 0xC2 && c <= 0xDF) {
      cp = c & 0x1F;
      len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      cp = c & 0x0F;
      len = 3;
    } else if (c >= 0xF0 && c <= 0xF4) {
      cp = c & 0x07;
      len = 4;
    } else {
      return false;
    }
    // Checked before the continuation bytes are read, so a character cut off at the end is not
    // read past the text.
    if (i + len > n) return false;
    for (size_t k = 1; k < len; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) return false;
      // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
      cp = (cp << 6) | (p[i + k] & 0x3F);
    }
    // Overlong forms, surrogates, beyond U+10FFFF and the two non-characters
    // XML leaves out.
    if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF) || cp == 0xFFFE || cp == 0xFFFF)
      return false;
    i += len;
  }
  return true;
}

// Returns 0, or -4 when a quoted field is never closed; Rows then holds the lines read so far. A
// Delim of 0 makes each line a single field. Lines may differ in their number of fields.
int32_t ReadCSV(std::string_view T, char Delim, size_t MaxField, std::vector<std::vector<std::string>>& Rows) {
  Rows.clear();
  std::vector<std::string> row;
  std::string field;
  auto endField = [&] {
    // Cuts at a character boundary, so the field may end up a little shorter than MaxField. The
    // clear afterwards matters because a moved-from string has no defined content.
    if (field.size() > MaxField) field.resize(Utf8Head(field, MaxField).size());
    row.push_back(std::move(field));
    field.clear();
  };
  auto endLine = [&] {
    endField();
    // An empty line holds no field; a line of one empty field is written "".
    Rows.push_back(std::move(row));
    row.clear();
  };
  const size_t n = T.size();
  size_t i = 0;
  // Tells a blank line, which is skipped, from a line with something in it that gives empty
  // fields, such as "" or a lone delimiter.
  bool lineEmpty = true;
  while (i < n) {
    const char c = T[i];
    // A quote opens a quoted field only at its start; in ab"c it is plain text.
    if (c == '"' && field.empty()) {
      // A quoted field: up to the lone closing quote; what follows it up to the
      // delimiter belongs to the field as well.
      lineEmpty = false;
      ++i;
      for (;;) {
        if (i >= n) return -4;
        const size_t q = T.find('"', i);
        if (q == std::string_view::npos) return -4;
        field.append(T.substr(i, q - i));
        // Two quotes stand for one and the field goes on; a single one closes it. Delimiters and
        // line ends before that belong to the field.
        if (q + 1 < n && T[q + 1] == '"') {
          field += '"';
          i = q + 2;
          continue;
        }
        i = q + 1;
        break;
      }
      continue;
    }
    if (c == Delim && Delim != 0) {
      lineEmpty = false;
      endField();
      ++i;
      continue;
    }
    if (c == '\r' || c == '\n') {
      // Also adds the field after the last delimiter: "a," gives two fields, the second one empty.
      if (!lineEmpty || !field.empty()) endLine();
      row.clear();
      field.clear();
      lineEmpty = true;
      // CR LF counts as one line end, and so does a CR or LF alone.
      i += (c == '\r' && i + 1 < n && T[i + 1] == '\n') ? 2 : 1;
      continue;
    }
    // A run of plain characters.
    size_t j = i + 1;
    while (j < n && T[j] != Delim && T[j] != '\r' && T[j] != '\n') ++j;
    // The loop above compares with Delim and so stops at a NUL when there is no delimiter; this
    // one carries the run on to the end of the line.
    if (Delim == 0)
      while (j < n && T[j] != '\r' && T[j] != '\n') ++j;
    field.append(T.substr(i, j - i));
    lineEmpty = false;
    i = j;
  }
  if (!lineEmpty || !field.empty()) endLine();
  return 0;
}

}  // namespace detail

// ---- clipboard --------------------------------------------------------------------------

std::string TRLData::ClipText(int32_t LeftCol, int32_t TopRow, int32_t RightCol, int32_t BottomRow, bool AddHeader,
                              bool Pad, std::string_view Separator, const TMask* Mask) const {
  // Counted in 64 bits, since the difference of two int32_t bounds may not fit in 32. A reversed
  // range counts as empty.
  const int64_t ncols = std::max<int64_t>(int64_t{RightCol} - LeftCol + 1, 0);
  const int64_t nrows = std::max<int64_t>(int64_t{BottomRow} - TopRow + 1, 0);
  // Every entry takes a byte at least: refuse what no clipboard can hold.
  if (ncols * (nrows + 2) > (int64_t{1} << 28))
    throw EQELRLDataError(ComponentMessage(this, "range too large for the clipboard"));
  // The mask starts at column 1, so column 0 and columns beyond the mask are shown as they are.
  auto masked = [&](int32_t c) { return Mask && c >= 1 && c <= static_cast<int32_t>(Mask->size()) && (*Mask)[c - 1]; };
  auto visible = [&](int32_t c, int32_t r) {
    std::string s = GetElem(c, r);
    if (!s.empty() && masked(c)) s = detail::PasswordMask;
    return s;
  };
  std::vector<size_t> width;
  if (Pad) {
    width.assign(static_cast<size_t>(ncols), 0);
    // The padded form needs every width before the first line is written, so the cells are gone
    // through twice. The widths are byte counts, and only rows and columns inside the list are
    // looked at.
    for (int64_t k = 0; k < ncols; ++k) {
      const auto c = static_cast<int32_t>(LeftCol + k);
      size_t w = AddHeader ? GetColName(c).size() : 0;
      if (c >= 0 && c <= FNrOfCols) {
        const bool check = IsCheckCol(c);
        for (int64_t r = std::max<int64_t>(TopRow, 1); r <= std::min<int64_t>(BottomRow, FNrOfRows); ++r) {
          const auto row = static_cast<int32_t>(r);
          const std::string s = Stored(c, row);
          size_t len = s.size();
          if (masked(c) && len > (check ? 1u : 0u)) len = (check ? 1 : 0) + detail::PasswordMask.size();
          w = std::max(w, len);
        }
      }
      width[static_cast<size_t>(k)] = w;
    }
  }
  std::string out;
  auto entry = [&](int64_t k, const std::string& s) {
    out += s;
    // Padding leaves at least one blank after each column, the last one included: a width of 8 and
    // a text of 3 give 8 + 1 - 3 = 6 blanks. The min keeps the unsigned subtraction from wrapping
    // around. Separators stand between columns only.
    if (Pad) out.append(width[static_cast<size_t>(k)] + 1 - std::min(s.size(), width[static_cast<size_t>(k)]), ' ');
    else if (k + 1 < ncols) out += Separator;
  };
  if (AddHeader) {
    for (int64_t k = 0; k < ncols; ++k) entry(k, GetColName(static_cast<int32_t>(LeftCol + k)));
    out += "\n\n";
  }
  for (int64_t r = 0; r < nrows; ++r) {
    for (int64_t k = 0; k < ncols; ++k)
      entry(k, visible(static_cast<int32_t>(LeftCol + k), static_cast<int32_t>(TopRow + r)));
    out += '\n';
  }
  return out;
}

void TRLData::CopyToClipBoard(int32_t LeftCol, int32_t TopRow, int32_t RightCol, int32_t BottomRow, bool AddHeader,
                              bool UseTabs) const {
  // Without tabs the columns are padded with blanks, and the separator is not used. No mask is
  // passed, so the texts go out as they are stored.
  Clipboard().SetAsText(ClipText(LeftCol, TopRow, RightCol, BottomRow, AddHeader, !UseTabs, "\t", nullptr));
}

void TRLData::CopyToClipBoard(int32_t LeftCol, int32_t TopRow, int32_t RightCol, int32_t BottomRow, bool AddHeader,
                              const std::string& Separator) const {
  Clipboard().SetAsText(ClipText(LeftCol, TopRow, RightCol, BottomRow, AddHeader, false, Separator, nullptr));
}

// ---- file recognition -------------------------------------------------------------------

bool CheckIfValidReplist(const std::string& FName, const std::string& DataID) {
  // Brought to its compared form once, before the loop; an empty DataID accepts a list of any id.
  const std::string key = IdKey(DataID);
  TTextFile f(FName);
  f.Reset();
  bool found = false;
  std::string line;
  do {
    f.ReadLn(line);
    found = RootLineQualifies(line, key);
  } while (!found && !f.Eof());
  f.Close();
  return found;
}

bool CheckIfValidReplist(TStream& InStream, const std::string& DataID) {
  const std::string key = IdKey(DataID);
  bool eos = false;
  do {
    // The stream is not set back: after a match it stands behind the root line, so a caller who
    // wants to read the list must first restore the position.
    if (RootLineQualifies(ReadLnStream(InStream, eos, 0), key)) return true;
  } while (!eos);
  return false;
}

// ---- CSV and lines ----------------------------------------------------------------------

int32_t TRLData::ExportCSVMasked(const std::string& FName, TCSVDelimiters Delimiter, bool IncludeColHeaders,
                                 bool IncludeCommonHeader, int32_t FirstCol, int32_t FirstRow, int32_t LastCol,
                                 int32_t LastRow, const TMask* Mask) const {
  if (Delimiter == csvUnknown || Delimiter >= CSVDELIMITERS.size()) return -2;
  const char delim = CSVDELIMITERS[Delimiter];
  RepairRange(FirstCol, LastCol, FNrOfCols);
  RepairRange(FirstRow, LastRow, FNrOfRows);
  // Taken after the range is repaired; with a single column an empty field has to be quoted to
  // keep its line.
  const bool alone = FirstCol == LastCol;
  const int32_t ncols = std::max(LastCol - FirstCol + 1, 0), nrows = std::max(LastRow - FirstRow + 1, 0);
  std::string out;
  out.reserve(static_cast<size_t>(nrows) * static_cast<size_t>(ncols) * 12 + 64);
  bool nul = false;
  const TCSVSpecials specials = CSVSpecials(delim);
  auto field = [&](std::string_view s, bool first, bool aloneInLine) {
    if (!first) out += delim;
    nul |= AppendField(out, s, specials, aloneInLine);
  };
  if (IncludeCommonHeader) {
    // Quoted when empty, so that asking for the common header gives a line in any case.
    field(FCommonHeader, true, true);
    out += kCRLF;
  }
  if (IncludeColHeaders && ncols > 0) {
    for (int32_t c = FirstCol; c <= LastCol; ++c) field(GetColName(c), c == FirstCol, alone);
    out += kCRLF;
  }
  // What each column writes: the text after a check character, or the mask.
  std::vector<uint8_t> check(static_cast<size_t>(ncols)), masked(static_cast<size_t>(ncols));
  for (int32_t k = 0; k < ncols; ++k) {
    check[static_cast<size_t>(k)] = IsCheckCol(FirstCol + k);
    masked[static_cast<size_t>(k)] = Mask && (*Mask)[static_cast<size_t>(FirstCol + k - 1)];
  }
  // The views below point into the table, which must not change before their block is written out.
  const TStringArray& cells = *FStrings;
  int64_t done = 0;
  // Blocks of rows, read column by column: the texts of a column lie together
  // in the string table's pools.
  constexpr int32_t kBlock = 256;
  std::vector<std::string_view> views(static_cast<size_t>(kBlock) * static_cast<size_t>(ncols));
  // 600 rows from row 1 are done in blocks of 256, 256 and 88.
  for (int32_t r0 = FirstRow; r0 <= LastRow; r0 += kBlock) {
    const int32_t n = std::min(kBlock, LastRow - r0 + 1);
    for (int32_t k = 0; k < ncols; ++k)
      for (int32_t i = 0; i < n; ++i) {
        std::string_view v = cells.ElemView(FirstCol + k, r0 + i);
        // The check character goes first, so a cell with nothing but its check state stays empty
        // and gets no mask.
        if (!v.empty() && check[static_cast<size_t>(k)]) v.remove_prefix(1);
        if (!v.empty() && masked[static_cast<size_t>(k)]) v = detail::PasswordMask;
        // Filled by columns but laid out by rows: with 3 columns, the second column of the fifth
        // row is at 4 * 3 + 1 = 13.
        views[static_cast<size_t>(i) * static_cast<size_t>(ncols) + static_cast<size_t>(k)] = v;
      }
    for (int32_t i = 0; i < n; ++i) {
      for (int32_t k = 0; k < ncols; ++k) {
        field(views[static_cast<size_t>(i) * static_cast<size_t>(ncols) + static_cast<size_t>(k)], k == 0, alone);
        if (OnPercentDone) Progress(++done);
      }
      out += kCRLF;
    }
  }
  // Returns before the file is opened, so an existing file keeps its content.
  if (nul) return -3;
  if (!WriteWholeFile(FName, out)) return -1;
  return nrows;
}

int32_t TRLData::ExportCSV(const std::string& FName, TCSVDelimiters Delimiter, bool IncludeColHeaders,
                           bool IncludeCommonHeader, int32_t FirstCol, int32_t FirstRow, int32_t LastCol,
                           int32_t LastRow) const {
  return ExportCSVMasked(FName, Delimiter, IncludeColHeaders, IncludeCommonHeader, FirstCol, FirstRow, LastCol,
                         LastRow, nullptr);
}

namespace {

// Runs a bulk change of the string table with its OnChange held back, then
// fires it once.
template <class Fn>
void Quietly(TStringArray& S, Fn&& Work) {
  TNotifyEvent saved = std::move(S.OnChange);
  // A moved-from handler is in an unspecified state, so it is cleared explicitly.
  S.OnChange = nullptr;
  struct TBack {
    TStringArray& S;
    TNotifyEvent& E;
    // The destructor puts the handler back and reports the change even when Work throws.
    ~TBack() {
      S.OnChange = std::move(E);
      S.Changed();
    }
  } back{S, saved};
  Work();
}

}  // namespace

// Returns the number of data rows, or -1 for an unreadable file, -2 for one without rows, -3 for
// too many cells, -4 for an open quote and -5 for a NUL. All these are found before the list is
// touched.
int32_t TRLData::ImportCSV(const std::string& FName, TCSVDelimiters Delimiter, bool IncludeColHeaders) {
  std::string text;
  if (!ReadWholeFile(FName, text)) return -1;
  if (text.find('\0') != std::string::npos) return -5;
  char delim = 0;
  if (Delimiter == csvUnknown || Delimiter >= CSVDELIMITERS.size()) {
    // Judged by the first line alone. If no delimiter is found, delim stays 0 and each line
    // becomes one cell.
    const TCSVDelimiters d = DetectCSVDelimiter(std::string_view(text).substr(0, text.find_first_of("\r\n")));
    if (d != csvUnknown && d < CSVDELIMITERS.size()) delim = CSVDELIMITERS[d];
  } else {
    delim = CSVDELIMITERS[Delimiter];
  }
  std::vector<std::vector<std::string>> rows;
  if (const int32_t rc = detail::ReadCSV(text, delim, rlMaxCellLength, rows); rc != 0) return rc;
  if (rows.empty()) return -2;
  size_t cols = 0;
  // The longest line sets the number of columns; shorter ones are filled up with empty cells.
  for (const auto& r : rows) cols = std::max(cols, r.size());
  const size_t first = IncludeColHeaders ? 1 : 0;
  const size_t nrows = rows.size() - first;
  // One very long line among many short ones would call for a huge table. A file of 1000 bytes may
  // give 4064 cells, so 100 columns by 50 rows are refused. The product is taken in double, where
  // it cannot wrap around.
  if (static_cast<double>(cols) * static_cast<double>(std::max<size_t>(nrows, 1)) > 4.0 * text.size() + 64)
    return -3;
  const auto nc = static_cast<int32_t>(cols), nr = static_cast<int32_t>(nrows);
  // The table keeps at least one row even when FNrOfRows becomes 0, as with a file that has only
  // headings.
  if (!FStrings->Resize(nc, std::max(nr, 1))) NoMemory();
  // Columns that were there before keep their format and check mode; reading XML resets both.
  FColName.resize(cols);
  FColumnFormat.resize(cols);
  FColButMode.resize(cols, cmNone);
  FNrOfCols = nc;
  FNrOfRows = nr;
  // The rows are new, so the remembered sort columns no longer describe their order.
  FSortColumn = FSortColumnSec = -1;
  UpdateFeedback();
  Quietly(*FStrings, [&] {
    FStrings->Clear();
    for (int32_t c = 1; c <= nc; ++c) {
      const auto& head = rows[0];
      SetColName(c, IncludeColHeaders && static_cast<size_t>(c) <= head.size() ? head[static_cast<size_t>(c - 1)]
                                                                             : "C-" + std::to_string(c));
    }
    int64_t done = 0;
    for (int32_t r = 1; r <= nr; ++r) {
      const auto& fields = rows[first + static_cast<size_t>(r - 1)];
      for (int32_t c = 1; c <= nc; ++c) {
        SetElem(c, r, static_cast<size_t>(c) <= fields.size() ? fields[static_cast<size_t>(c - 1)] : std::string());
        if (OnPercentDone) Progress(++done);
      }
    }
  });
  return nr;
}

int32_t TRLData::LoadLinesFromFile(int32_t Column, int32_t FirstRow, const std::string& FName) {
  // Column 0 is allowed, and so is the row just after the last one, which appends the lines.
  if (Column < 0 || Column > FNrOfCols || FirstRow < 1 || FirstRow > FNrOfRows + 1) return -2;
  std::string text;
  if (!ReadWholeFile(FName, text)) return -1;
  if (text.find('\0') != std::string::npos) return -5;
  // Lines end at LF; a CR before it goes with it; the last line needs no end.
  std::vector<std::string_view> lines;
  for (size_t start = 0; start < text.size();) {
    size_t lf = text.find('\n', start);
    const bool ended = lf != std::string::npos;
    if (!ended) lf = text.size();
    std::string_view line(text.data() + start, lf - start);
    if (ended && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    // Without a final LF this goes past the end and stops the loop; with one, no empty line is
    // added. "a", CR LF, "b", LF gives two lines.
    start = lf + 1;
  }
  // Limited so that the number of the last row still fits in int32_t.
  const auto n = static_cast<int32_t>(std::min<size_t>(lines.size(), INT32_MAX - static_cast<size_t>(FirstRow)));
  // The list only grows here: 3 lines from row 4 need 6 rows, and a longer list keeps its further
  // rows.
  if (FirstRow + n - 1 > FNrOfRows) SetNrRows(FirstRow + n - 1);
  Quietly(*FStrings, [&] {
    for (int32_t i = 0; i < n; ++i) {
      SetElem(Column, FirstRow + i, Utf8Head(lines[static_cast<size_t>(i)], rlMaxCellLength));
      if (OnPercentDone) Progress(i + 1);
    }
  });
  return n;
}

// ---- XML --------------------------------------------------------------------------------

std::string TRLData::XMLText(bool CreateHeader, const std::string& DataID, const TMask* Mask) const {
  std::string out;
  if (CreateHeader) {
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
    out += kCRLF;
  }
  // FileId keeps the id free of line ends, which matters because the readers look for the whole
  // root tag on a single line.
  out += "<replist sig=\"Qelvantor\" vers=\"1.0\" id=\"" + EncodeXMLEntities(FileId(DataID)) + "\">";
  out += kCRLF;
  out += "  <numcols>" + std::to_string(FNrOfCols) + "</numcols>";
  out += kCRLF;
  out += "  <numrows>" + std::to_string(FNrOfRows) + "</numrows>";
  out += kCRLF;
  AppendElement(out, XmlTagName(xmlCommonHd), "", FCommonHeader);
  AppendElement(out, XmlTagName(xmlComment), "", FComment);
  for (int32_t c = 1; c <= FNrOfCols; ++c) {
    AppendElement(out, XmlTagName(xmlColName), ColAttr(c), GetColName(c));
    // Formats and check modes are written only where set; the reader starts from an empty format
    // and cmNone.
    if (!GetColumnFormat(c).empty())
      AppendElement(out, XmlTagName(xmlColumnFormat), ColAttr(c), GetColumnFormat(c));
    if (const TCheckMode m = GetColCheckMode(c); m != cmNone)
      AppendElement(out, XmlTagName(xmlCheckedColumn), ColAttr(c), m == cmBox ? "box" : "radio");
  }
  int64_t done = 0;
  for (int32_t r = 1; r <= FNrOfRows; ++r)
    for (int32_t c = 0; c <= FNrOfCols; ++c) {
      // Takes the stored text with its check character, as ReadXMLLines puts it straight back into
      // the table. Column 0 is written too.
      std::string s = FStrings->Elem(c, r);
      if (OnPercentDone) Progress(++done);
      // Empty cells are left out; the reader clears the table before it fills in the cells.
      if (s.empty()) continue;
      if (Mask && c >= 1 && (*Mask)[static_cast<size_t>(c - 1)]) {
        const bool check = IsCheckCol(c);
        // The check state stays readable in front of the mask, and a cell without text beyond it
        // is not masked.
        if (s.size() > (check ? 1u : 0u))
          s = (check ? s.substr(0, 1) : std::string()) + std::string(detail::PasswordMask);
      }
      AppendElement(out, XmlTagName(xmlCell), ColAttr(c) + " row=\"" + std::to_string(r) + "\"", s);
    }
  out += "</replist>";
  out += kCRLF;
  return out;
}

// The file stays open, and writing starts where it stands. Other text may come before the list,
// since the readers pass over lines until they find a root line.
void TRLData::WriteToOpenXMLFile(TTextFile& OutFile, bool CreateHeader, const std::string& DataID) const {
  OutFile.Write(XMLText(CreateHeader, DataID, nullptr));
}

void TRLData::WriteToXMLStream(TStream& OutStream, bool CreateHeader, const std::string& DataID) const {
  const std::string s = XMLText(CreateHeader, DataID, nullptr);
  OutStream.WriteBuffer(s.data(), static_cast<int64_t>(s.size()));
}

void TRLData::SaveAsXMLFile(const std::string& FName, const std::string& DataID) const {
  TTextFile f(FName);
  f.Rewrite();
  WriteToOpenXMLFile(f, true, DataID);
  f.Close();
}

namespace {

// A report list read from its element, before it replaces anything.
struct TXmlList {
  // -1 means the element has not been seen. 64 bits let large numbers be read and checked before
  // they are narrowed.
  int64_t NCols = -1, NRows = -1;
  std::string Id, CommonHeader, Comment;
  struct TItem {
    int64_t Col, Row;
    std::string Text;
  };
  std::vector<TItem> Names, Formats, Modes, Cells;
};

// A blank anywhere in the number makes it fail. Negative numbers pass and are left to the range
// checks of the caller.
bool ParseWhole(const std::string& S, int64_t& V) { return TryStrToInt64(S, V) && S.find(' ') == std::string::npos; }

// The content of the root element (between its start and end tags).
bool ParseReplistContent(std::string_view Content, TXmlList& L) {
  std::string attribs, text;
  const auto size = static_cast<int32_t>(Content.size());
  // Positions count from 1, as the tag reader takes them; it moves at past the element it has
  // read, so from and end enclose that element.
  for (int32_t at = 1; at <= size;) {
    const auto from = static_cast<size_t>(at - 1);
    const auto kind = static_cast<TRepListXmlTag>(ReadNextTagInString(Content, at, RepListXmlTags, attribs, text));
    if (kind == xmlInvalid || kind == xmlEndReplist) continue;
    // The element as written: an element cut off or holding markup is malformed.
    const std::string closing = "</" + std::string(XmlTagName(kind)) + ">";
    const auto end = static_cast<size_t>(at - 1);
    // The length is compared first, so that the subtraction cannot go below zero.
    if (end < from + closing.size() || !SameText(Content.substr(end - closing.size(), closing.size()), closing))
      return false;
    // The element without its end tag: <numcols>3</numcols> leaves <numcols>3, and the text after
    // the > is 3. Another < after that > would be nested markup and fails the list.
    const std::string_view element = Content.substr(from, end - closing.size() - from);
    const size_t open = element.find('<'), gt = element.find('>', open);
    if (open == std::string_view::npos || gt == std::string_view::npos ||
        element.find('<', gt) != std::string_view::npos)
      return false;
    // The text as written, decoded here: the tag reader leaves character
    // references alone, and decoding its result again would decode twice.
    const std::string_view raw = element.substr(gt + 1);
    if (ScanForXMLAttrib(attribs, "enc") == "base64") {
      if (!FromBase64(raw, text)) return false;
    } else {
      text = DecodeXMLText(raw);
    }
    int64_t col = 0, row = 0;
    const bool hasCol = ParseWhole(ScanForXMLAttrib(attribs, "col"), col);
    // A repeated count or header replaces the earlier one, while names, formats, modes and cells
    // collect in file order, so the last one for a place wins when they are applied.
    switch (kind) {
      case xmlNumCols:
        if (!ParseWhole(text, L.NCols) || L.NCols < 0) return false;
        break;
      case xmlNumRows:
        if (!ParseWhole(text, L.NRows) || L.NRows < 0) return false;
        break;
      case xmlCommonHd:
        L.CommonHeader = text;
        break;
      case xmlComment:
        L.Comment = text;
        break;
      case xmlColName:
      case xmlColumnFormat:
      case xmlCheckedColumn:
        if (!hasCol) return false;
        (kind == xmlColName ? L.Names : kind == xmlColumnFormat ? L.Formats : L.Modes).push_back({col, 0, text});
        break;
      case xmlCell:
        if (!hasCol || !ParseWhole(ScanForXMLAttrib(attribs, "row"), row)) return false;
        L.Cells.push_back({col, row, std::move(text)});
        break;
      default:
        break;
    }
  }
  // Both counts are required. For 1000 bytes of content the limit below is 64 * 1000 + 65536 =
  // 129536 cells: 10 columns count as 11, so 11000 rows pass and 12000 do not.
  if (L.NCols < 0 || L.NRows < 0) return false;
  // No more cells than the element could fill, and every index inside.
  if ((L.NCols + 1) * std::max<int64_t>(L.NRows, 1) > 64 * static_cast<int64_t>(Content.size()) + 65536)
    return false;
  for (const auto* items : {&L.Names, &L.Formats, &L.Modes})
    for (const auto& it : *items)
      if (it.Col < 1 || it.Col > L.NCols) return false;
  // With other words refused here, the last choice in ReadXMLLines can only mean "none".
  for (const auto& m : L.Modes)
    if (!SameText(m.Text, "box") && !SameText(m.Text, "radio") && !SameText(m.Text, "none")) return false;
  for (const auto& c : L.Cells)
    if (c.Col < 0 || c.Col > L.NCols || c.Row < 1 || c.Row > L.NRows) return false;
  return true;
}

// Lines of a text from its start: LF ends a line (a CR before it goes with it).
class TLineCursor {
 public:
  // Keeps a view only, so the text must outlive the cursor.
  explicit TLineCursor(std::string_view Text) : FText(Text) {}
  bool Next(std::string& Line) {
    if (FPos >= FText.size()) return false;
    size_t lf = FText.find('\n', FPos);
    const bool ended = lf != std::string_view::npos;
    if (!ended) lf = FText.size();
    std::string_view l = FText.substr(FPos, lf - FPos);
    if (ended && !l.empty() && l.back() == '\r') l.remove_suffix(1);
    Line.assign(l);
    FPos = ended ? lf + 1 : lf;
    return true;
  }
  // The offset just behind the last line handed out, its line end included.
  size_t Position() const { return FPos; }

 private:
  std::string_view FText;
  size_t FPos = 0;
};

}  // namespace

// The common reader for strings, streams and files, which differ only in NextLine. It finds the
// root line, gathers the text up to the end tag, parses it into a TXmlList and only then changes
// the list, so malformed input leaves the old content in place.
bool TRLData::ReadXMLLines(const std::function<bool(std::string&)>& NextLine, const std::string& DataID) {
  const std::string key = IdKey(DataID);
  std::string line;
  while (NextLine(line)) {
    if (!RootLineQualifies(line, key)) continue;
    const size_t start = LowerCase(line).find("<replist");
    const size_t gt = line.find('>', start);
    // A root tag that is not closed on its own line does not count, and the search goes on.
    if (gt == std::string::npos) continue;
    TXmlList list;
    {
      const std::string head = line.substr(start, gt - start);
      const size_t at = LowerCase(head).find("id=\"");
      if (at != std::string::npos) {
        const size_t end = head.find('"', at + 4);
        if (end != std::string::npos) list.Id = DecodeXMLEntities(head.substr(at + 4, end - at - 4));
      }
    }
    // The content up to the end tag, line by line.
    std::string content = line.substr(gt + 1);
    size_t searched = 0;
    size_t end = std::string::npos;
    for (;;) {
      const std::string lower = LowerCase(std::string_view(content).substr(searched));
      if (const size_t e = lower.find("</replist>"); e != std::string::npos) {
        end = searched + e;
        break;
      }
      // The end tag has 10 characters, so going back 9 is enough to find one across the join.
      // After 100 bytes the next search starts at 91 instead of going over everything again.
      searched = content.size() >= 9 ? content.size() - 9 : 0;
      if (!NextLine(line)) return false;  // cut off
      // NextLine removes the line ends, so the LF is put back; texts of several lines depend on
      // it.
      content += '\n';
      content += line;
    }
    content.resize(end);
    if (!ParseReplistContent(content, list)) return false;

    // Commit: the table's size first (the only step that can fail).
    const auto nc = static_cast<int32_t>(list.NCols), nr = static_cast<int32_t>(list.NRows);
    // The table has at least one column and one row, so a file with no columns gives a single
    // column named C-1.
    if (!FStrings->Resize(std::max(nc, 1), std::max(nr, 1))) return false;
    const auto ncols = static_cast<size_t>(std::max(nc, 1));
    FColName.assign(ncols, {});
    // Default names first, as a file need not name each column.
    for (size_t c = 1; c <= ncols; ++c) FColName[c - 1] = "C-" + std::to_string(c);
    FColumnFormat.assign(ncols, {});
    FColButMode.assign(ncols, cmNone);
    FNrOfCols = std::max(nc, 1);
    FNrOfRows = nr;
    for (const auto& it : list.Names) SetColName(static_cast<int32_t>(it.Col), it.Text);
    for (const auto& it : list.Formats) SetColumnFormat(static_cast<int32_t>(it.Col), it.Text);
    for (const auto& it : list.Modes)
      FColButMode[static_cast<size_t>(it.Col - 1)] =
          SameText(it.Text, "box") ? cmBox : SameText(it.Text, "radio") ? cmRadio : cmNone;
    FCommonHeader = list.CommonHeader;
    FComment = list.Comment;
    FDataID = list.Id;
    // The file does not say how its rows were sorted.
    FSortColumn = FSortColumnSec = -1;
    UpdateFeedback();
    Quietly(*FStrings, [&] {
      FStrings->Clear();
      for (const auto& cell : list.Cells)
        FStrings->SetElem(static_cast<int32_t>(cell.Col), static_cast<int32_t>(cell.Row), cell.Text);
    });
    return true;
  }
  return false;
}

bool TRLData::ReadFromXMLString(const std::string& InString, const std::string& DataID) {
  TLineCursor lines(InString);
  return ReadXMLLines([&](std::string& L) { return lines.Next(L); }, DataID);
}

bool TRLData::ReadFromXMLStream(TStream& InStream, const std::string& DataID) {
  const int64_t start = InStream.Position();
  const std::string text = ReadRest(InStream);
  TLineCursor lines(text);
  const bool ok = ReadXMLLines([&](std::string& L) { return lines.Next(L); }, DataID);
  // Sets the stream just behind the last line used, so that data after the list can still be read:
  // a start at 100 and 500 bytes used give 600. After a failure it stands behind the lines tried.
  InStream.Seek(start + static_cast<int64_t>(lines.Position()), soBeginning);
  return ok;
}

bool TRLData::ReadFromOpenXMLFile(TTextFile& InFile, const std::string& DataID) {
  return ReadXMLLines(
      [&](std::string& L) {
        // Reads on from the file's present position and leaves the file open.
        if (InFile.Eof()) return false;
        InFile.ReadLn(L);
        return true;
      },
      DataID);
}

bool TRLData::LoadFromXMLFile(const std::string& FName, const std::string& DataID) {
  if (!FileExists(FName)) return false;
  try {
    TTextFile f(FName);
    f.Reset();
    const bool ok = ReadFromOpenXMLFile(f, DataID);
    f.Close();
    return ok;
  } catch (const EInOutError&) {
    return false;
  }
}

// ---- HTML -------------------------------------------------------------------------------

bool TRLData::ExportHTMLMasked(const std::string& FName, int32_t LoC, int32_t LoR, int32_t HiC, int32_t HiR,
                               std::span<const int32_t> ColumnSelection, int32_t Border, int32_t CellSpacing,
                               int32_t Cellpadding, bool IncludeHeader, const std::string& HeadClass,
                               const std::string& CellClass, const std::string& TableClass, const TMask* Mask) {
  RepairRange(LoC, HiC, FNrOfCols);
  RepairRange(LoR, HiR, FNrOfRows);
  std::vector<int32_t> cols;
  // Columns come out in list order, each once, whatever the order or repeats in ColumnSelection. A
  // selected column outside LoC..HiC is left out, and an empty selection takes the full range.
  for (int32_t c = LoC; c <= HiC; ++c)
    if (ColumnSelection.empty() || std::find(ColumnSelection.begin(), ColumnSelection.end(), c) != ColumnSelection.end())
      cols.push_back(c);
  auto classAttr = [](const std::string& cls) {
    return cls.empty() ? std::string() : " class=\"" + EncodeXMLEntities(cls) + "\"";
  };
  auto number = [](std::string_view name, int32_t v) {
    // A negative value leaves the attribute out, while 0 is written.
    return v < 0 ? std::string() : " " + std::string(name) + "=\"" + std::to_string(v) + "\"";
  };
  std::string out = DefaultHTMLHead(FCommonHeader, "", "", "", true);
  out += "<table" + number("border", Border) + number("cellspacing", CellSpacing) +
         number("cellpadding", Cellpadding) + classAttr(TableClass) + ">";
  out += kCRLF;
  const std::string th = "<th" + classAttr(HeadClass) + ">", td = "<td" + classAttr(CellClass) + ">";
  if (IncludeHeader) {
    out += "<tr>";
    for (const int32_t c : cols) {
      std::string t = GetColName(c);
      // Row 0 stands for the headings. The call comes before the encoding, so a change it makes to
      // the text is encoded as well.
      BeforeHTMLExport(t, c, 0);
      out += th + EncodeXMLEntities(t) + "</th>";
    }
    out += "</tr>";
    out += kCRLF;
  }
  int64_t done = 0;
  for (int32_t r = LoR; r <= HiR; ++r) {
    out += "<tr>";
    for (const int32_t c : cols) {
      std::string t = GetElem(c, r);
      // Masked before BeforeHTMLExport, which therefore gets the mask and not the hidden text.
      if (!t.empty() && Mask && (*Mask)[static_cast<size_t>(c - 1)]) t = detail::PasswordMask;
      BeforeHTMLExport(t, c, r);
      out += td + EncodeXMLEntities(t) + "</td>";
      if (OnPercentDone) Progress(++done);
    }
    out += "</tr>";
    out += kCRLF;
  }
  out += "</table>";
  out += kCRLF;
  out += DefaultHTMLFoot(true);
  // Nothing is written before this point; the result tells only whether the file could be written.
  return WriteWholeFile(FName, out);
}

bool TRLData::ExportHTMLTable(const std::string& FName, int32_t LoC, int32_t LoR, int32_t HiC, int32_t HiR,
                              std::span<const int32_t> ColumnSelection, int32_t Border, int32_t CellSpacing,
                              int32_t Cellpadding, bool IncludeHeader, const std::string& HeadClass,
                              const std::string& CellClass, const std::string& TableClass) {
  return ExportHTMLMasked(FName, LoC, LoR, HiC, HiR, ColumnSelection, Border, CellSpacing, Cellpadding,
                          IncludeHeader, HeadClass, CellClass, TableClass, nullptr);
}

}  // namespace qel
