// Readers of structure files: MDL molfile and connection table, SD record,
// "/CONTAB" and "/CTABG" clear-text tables.  Every reader fills a temporary
// table and copies it into this one only when the record is accepted.
#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cstring>
#include <memory>
#include <cmath>
#include <vector>

#include "qel/chem/Qel_cdata.h"
#include "qel/chem/Qel_cstruct.h"
#include "qel/platform/Streams.h"
#include "qel/platform/SysUtils.h"
#include "qel/platform/TextFile.h"

namespace qel {

namespace {

// Lines of a text file or a stream: a line ends at LF, and a CR just before
// the LF is dropped, as the text file reads them.
class TLineSource {
 public:
  virtual ~TLineSource() = default;
  virtual bool AtEnd() = 0;
  // The next line; the text stays valid until the next call.
  virtual std::string_view NextLine() = 0;
  void ReadLine(std::string& Line) { Line.assign(NextLine()); }
  std::string ReadLine() { return std::string(NextLine()); }
};

class TFileLines final : public TLineSource {
 public:
  explicit TFileLines(TTextFile& F) : FFile(F) {}
  bool AtEnd() override { return FFile.Eof(); }
  std::string_view NextLine() override {
    FFile.ReadLn(FLine);
    return FLine;
  }

 private:
  TTextFile& FFile;
  std::string FLine;
};

// Reads the stream in blocks and, when done, moves the stream back to just
// after the last line used, so that the next reader goes on from there.  The
// blocks start small (a record is a few kilobytes) and grow while one read
// goes on, so a record costs about one block of reading.
class TStreamLines final : public TLineSource {
 public:
  explicit TStreamLines(TStream& S) : FStream(S) {}
  ~TStreamLines() override {
    if (FLen > FPos) FStream.Seek(-static_cast<int64_t>(FLen - FPos), soCurrent);
  }
  bool AtEnd() override { return FPos >= FLen && !Fill(); }
  std::string_view NextLine() override {
    FLine.clear();
    bool joined = false;
    while (FPos < FLen || Fill()) {
      const char* start = FBuffer.get() + FPos;
      const auto* nl = static_cast<const char*>(std::memchr(start, '\n', FLen - FPos));
      if (nl) {
        FPos = static_cast<size_t>(nl - FBuffer.get()) + 1;
        std::string_view line;
        if (joined) {
          FLine.append(start, nl);
          line = FLine;
        } else {
          line = std::string_view(start, static_cast<size_t>(nl - start));
        }
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        return line;
      }
      FLine.append(start, FLen - FPos);
      joined = true;
      FPos = FLen;
    }
    return FLine;
  }

 private:
  bool Fill() {
    if (FEnd) return false;
    if (FSize < (size_t{1} << 20)) {
      FSize = FSize == 0 ? 2048 : 2 * FSize;
      FBuffer.reset(new char[FSize]);
    }
    const int64_t n = FStream.Read(FBuffer.get(), static_cast<int64_t>(FSize));
    FPos = 0;
    FLen = n > 0 ? static_cast<size_t>(n) : 0;
    FEnd = FLen == 0;
    return !FEnd;
  }

  TStream& FStream;
  std::unique_ptr<char[]> FBuffer;
  size_t FSize = 0, FPos = 0, FLen = 0;
  bool FEnd = false;
  std::string FLine;  // a line that crossed a block boundary
};

// Plain decimal numbers ("-12", "3.1416") of at most 15 digits are converted
// here: the digits as an integer divided by an exact power of ten is the
// correctly rounded value, as from_chars gives it.  Longer plain numbers go to
// from_chars, every other form to the library's converters, which decide what
// a number is.
struct TPlain {
  bool Ok = false;
  bool Negative = false;
  uint64_t Digits = 0;  // all digits as one integer, while at most 15
  int32_t Count = 0;    // digits
  int32_t Fraction = 0;  // digits after the point
};

TPlain ScanPlain(std::string_view Tok) {
  TPlain p;
  size_t k = 0;
  if (Tok.size() > 1 && Tok[0] == '-') p.Negative = true, k = 1;
  const size_t intStart = k;
  for (; k < Tok.size() && Tok[k] >= '0' && Tok[k] <= '9'; ++k, ++p.Count)
    if (p.Count < 15) p.Digits = p.Digits * 10 + static_cast<uint64_t>(Tok[k] - '0');
  if (k == intStart) return p;
  if (k < Tok.size() && Tok[k] == '.') {
    const size_t frac = ++k;
    for (; k < Tok.size() && Tok[k] >= '0' && Tok[k] <= '9'; ++k, ++p.Count, ++p.Fraction)
      if (p.Count < 15) p.Digits = p.Digits * 10 + static_cast<uint64_t>(Tok[k] - '0');
    if (k == frac) return p;
  }
  p.Ok = k == Tok.size();
  return p;
}

bool ToInt(std::string_view Tok, int32_t& V) {
  const TPlain p = ScanPlain(Tok);
  if (p.Ok && p.Fraction == 0 && p.Count <= 9) {
    V = static_cast<int32_t>(p.Negative ? -static_cast<int64_t>(p.Digits) : static_cast<int64_t>(p.Digits));
    return true;
  }
  return TryStrToInt(Tok, V);
}

bool ToReal(std::string_view Tok, double& V) {
  static constexpr double kPow10[16] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                        1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  const TPlain p = ScanPlain(Tok);
  if (p.Ok && p.Count <= 15) {
    const double v = static_cast<double>(p.Digits) / kPow10[p.Fraction];
    V = p.Negative ? -v : v;
    return true;
  }
  if (p.Ok && Tok.size() < 400) {
    const auto r = std::from_chars(Tok.data(), Tok.data() + Tok.size(), V);
    if (r.ec == std::errc() && r.ptr == Tok.data() + Tok.size()) return true;
  }
  return TryStrToFloat(Tok, V, '.');
}

[[noreturn]] void NotANumber() { throw EInOutError(InOutErrorMessage(106), 106); }

// Free-format reading over lines, as a text file's Read and Readln work:
// numbers are separated by blanks, tabs and line ends; ReadLine and SkipLine
// finish the current line.
class TFreeText {
 public:
  explicit TFreeText(TLineSource& Src) : FSrc(Src) {}

  bool Eof() { return (!FOpen || FPos >= FLine.size()) && FSrc.AtEnd(); }
  // A number read at the end of the input gives 0 and sets HitEnd.
  bool HitEnd() const { return FHitEnd; }

  std::string ReadLine() {
    if (FOpen) {
      FOpen = false;
      return std::string(FLine.substr(std::min(FPos, FLine.size())));
    }
    return FSrc.AtEnd() ? std::string() : FSrc.ReadLine();
  }
  // ReadLine into a buffer the caller keeps.
  void ReadLine(std::string& Line) {
    if (FOpen) {
      FOpen = false;
      Line.assign(FLine, std::min(FPos, FLine.size()));
    } else if (FSrc.AtEnd()) {
      Line.clear();
    } else {
      FSrc.ReadLine(Line);
    }
  }
  void SkipLine() {
    if (FOpen) FOpen = false;
    else if (!FSrc.AtEnd()) FSrc.NextLine();
  }

  int32_t ReadInt() {
    std::string_view tok;
    if (!NextToken(tok)) return 0;
    int32_t v;
    if (!ToInt(tok, v)) NotANumber();
    return v;
  }
  double ReadReal() {
    std::string_view tok;
    if (!NextToken(tok)) return 0;
    double v;
    if (!ToReal(tok, v)) NotANumber();
    return v;
  }
  // Up to N characters of the current line.
  std::string ReadChars(size_t N) {
    if (!Open()) return {};
    const size_t from = std::min(FPos, FLine.size());
    const size_t n = std::min(N, FLine.size() - from);
    FPos = from + n;
    return std::string(FLine.substr(from, n));
  }
  // The next character, '\n' at a line end, -1 at the end of the input.
  int ReadChar() {
    if (!Open()) return -1;
    if (FPos < FLine.size()) return static_cast<unsigned char>(FLine[FPos++]);
    FOpen = false;
    return '\n';
  }

 private:
  bool Open() {
    if (FOpen) return true;
    if (FSrc.AtEnd()) return false;
    FLine = FSrc.NextLine();
    FPos = 0;
    FOpen = true;
    return true;
  }
  bool NextToken(std::string_view& Tok) {
    for (;;) {
      if (!Open()) {
        FHitEnd = true;
        return false;
      }
      while (FPos < FLine.size() && (FLine[FPos] == ' ' || FLine[FPos] == '\t' || FLine[FPos] == '\r')) ++FPos;
      if (FPos < FLine.size()) break;
      FOpen = false;
    }
    const size_t start = FPos;
    while (FPos < FLine.size() && FLine[FPos] != ' ' && FLine[FPos] != '\t' && FLine[FPos] != '\r') ++FPos;
    Tok = FLine.substr(start, FPos - start);
    return true;
  }

  TLineSource& FSrc;
  std::string_view FLine;  // the open line, valid until the next line is read
  size_t FPos = 0;
  bool FOpen = false;
  bool FHitEnd = false;
};

std::string_view Trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// Columns From..To (1-based, inclusive) of a fixed-column line, cut to the line.
std::string_view Columns(std::string_view Line, size_t From, size_t To) {
  if (From > Line.size()) return {};
  return Trimmed(Line.substr(From - 1, std::min(To, Line.size()) - From + 1));
}

// An empty field reads as 0.
bool ColumnInt(std::string_view Line, size_t From, size_t To, int32_t& V) {
  const std::string_view f = Columns(Line, From, To);
  V = 0;
  return f.empty() || ToInt(f, V);
}

bool StorableCoord(double v) { return std::isfinite(v) && std::fabs(v) <= FLT_MAX; }

bool ColumnCoord(std::string_view Line, size_t From, size_t To, float& V) {
  const std::string_view f = Columns(Line, From, To);
  double d = 0;
  if (!f.empty() && (!ToReal(f, d) || !StorableCoord(d))) return false;
  V = static_cast<float>(d);
  return true;
}

int8_t ChargeFromCode(int32_t Code) {
  if (Code >= 1 && Code <= 7) return static_cast<int8_t>(4 - Code);
  return static_cast<int8_t>(static_cast<uint8_t>(static_cast<uint32_t>(Code)));
}

void SetAtom(CTElem& e, float x, float y, float z, std::string_view Symbol, int32_t MassDiff, int32_t ChargeCode) {
  e.Coords = {x, y, z};
  e.AtNum = static_cast<uint8_t>(AtomicNumber(Trimmed(Symbol)));
  e.AtWeight = static_cast<uint8_t>(static_cast<uint32_t>(IntAtWeight(e.AtNum)) + static_cast<uint32_t>(MassDiff));
  e.Charge = ChargeFromCode(ChargeCode);
}

enum TBondCheck { bcOk, bcBadType, bcRefused };

// A bond line's values: atoms within the table and distinct, room in the first
// atom's list.  A type outside 1..4 is entered as single.
TBondCheck EnterBond(TCTab& T, int32_t A1, int32_t A2, int32_t Type) {
  const int32_t n = T.NAtoms();
  if (A1 < 1 || A1 > n || A2 < 1 || A2 > n || A1 == A2) return bcRefused;
  if (T.NBonds(A1) == kMaxAtomBonds && T.CheckConnect(A1, A2) == 0) return bcRefused;
  const bool typeOk = Type >= 1 && Type <= 4;
  T.EnterConn(A1, A2, typeOk ? Type : 1);
  return typeOk ? bcOk : bcBadType;
}

// The "M  CHG" and "M  ISO" lines of the V2000 properties block: charges and
// mass numbers that supersede those of the atom block (any "M  CHG" line
// resets every atom-block charge first).  Entries naming no atom of the table
// or values outside the fields are skipped.
class TPropertyBlock {
 public:
  // True when Line is a property line that was taken.
  bool Take(std::string_view Line, TCTab& T) {
    const bool chg = Line.starts_with("M  CHG"), iso = Line.starts_with("M  ISO");
    if (!chg && !iso) return false;
    if (chg && !FChargesReset) {
      for (int32_t i = 1; i <= T.NAtoms(); ++i) {
        CTElem e = T.AtomEntries(i);
        e.Charge = 0;
        T.SetAtomEntries(i, e);
      }
      FChargesReset = true;
    }
    std::vector<int32_t> v;
    std::string_view rest = Line.substr(6);
    while (!(rest = Trimmed(rest)).empty()) {
      const size_t end = rest.find_first_of(" \t");
      int32_t n;
      if (!TryStrToInt(rest.substr(0, end), n)) break;
      v.push_back(n);
      rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
    }
    const size_t pairs = v.empty() ? 0 : std::min<size_t>(static_cast<size_t>(std::max(v[0], 0)), (v.size() - 1) / 2);
    for (size_t k = 0; k < pairs; ++k) {
      const int32_t atom = v[1 + 2 * k], value = v[2 + 2 * k];
      if (atom < 1 || atom > T.NAtoms()) continue;
      CTElem e = T.AtomEntries(atom);
      if (chg && value >= -128 && value <= 127) e.Charge = static_cast<int8_t>(value);
      else if (iso && value >= 1 && value <= 255) e.AtWeight = static_cast<uint8_t>(value);
      T.SetAtomEntries(atom, e);
    }
    return true;
  }

 private:
  bool FChargesReset = false;
};

// Completes the bonds; false when an atom has no room for the other direction.
bool CompleteBonds(TCTab& T) {
  T.MakeSymmetricConnections();
  for (int32_t i = 1; i <= T.NAtoms(); ++i) {
    const CTElem e = T.AtomEntries(i);
    for (int k = 0; k < kMaxAtomBonds && e.ConnTo[k] != 0; ++k)
      if (T.CheckConnect(e.ConnTo[k], i) == 0) return false;
  }
  return true;
}

struct TReadResult {
  bool Accepted = false;  // the temporary table is to be kept
  bool Result = false;
};

// The MDL connection table from its counts line on.
TReadResult ReadMDLCTab(TLineSource& Src, TCTab& T) {
  TReadResult r;
  if (Src.AtEnd()) return r;
  const std::string_view counts = Src.NextLine();
  int32_t atoms, bonds;
  if (!ColumnInt(counts, 1, 3, atoms) || !ColumnInt(counts, 4, 6, bonds)) return r;
  if (atoms < 1 || atoms > kMaxCTabAtoms || bonds < 0) return r;
  T.SetNAtoms(atoms);
  bool result = true;
  for (int32_t i = 1; i <= atoms; ++i) {
    if (Src.AtEnd()) return r;
    const std::string_view line = Src.NextLine();
    float x, y, z;
    int32_t massDiff, chargeCode;
    if (!ColumnCoord(line, 1, 10, x) || !ColumnCoord(line, 11, 20, y) || !ColumnCoord(line, 21, 30, z) ||
        !ColumnInt(line, 35, 36, massDiff) || !ColumnInt(line, 37, 39, chargeCode))
      return r;
    CTElem e;
    SetAtom(e, x, y, z, Columns(line, 32, 34), massDiff, chargeCode);
    T.SetAtomEntries(i, e);
  }
  for (int32_t b = 0; b < bonds; ++b) {
    if (Src.AtEnd()) return r;
    const std::string_view line = Src.NextLine();
    int32_t a1, a2, type;
    if (!ColumnInt(line, 1, 3, a1) || !ColumnInt(line, 4, 6, a2) || !ColumnInt(line, 7, 9, type)) return r;
    const TBondCheck c = EnterBond(T, a1, a2, type);
    if (c == bcRefused) return r;
    if (c == bcBadType) result = false;
  }
  if (!CompleteBonds(T)) return r;
  T.ScaleCoords();
  // the properties block, up to and including "M  END"
  TPropertyBlock props;
  while (!Src.AtEnd()) {
    const std::string_view line = Src.NextLine();
    if (line.starts_with("M  END")) break;
    props.Take(line, T);
  }
  r.Accepted = true;
  r.Result = result;
  return r;
}

}  // namespace

// Reads through the private parts of TCTab for the readers above.
class TCTabReader {
 public:
  static void Commit(TCTab& Dest, const TCTab& Source) {
    Dest.TakeContents(Source);
    Dest.Changed();
  }

  static bool MolFile(TCTab& Dest, TLineSource& Src) {
    if (Src.AtEnd()) return false;
    const std::string name = Src.ReadLine();
    for (int k = 0; k < 2; ++k) {
      if (Src.AtEnd()) return false;
      Src.NextLine();
    }
    TCTab t(nullptr);
    const TReadResult r = ReadMDLCTab(Src, t);
    if (!r.Accepted) return false;
    t.FStrucName = name;
    Commit(Dest, t);
    return r.Result;
  }

  static bool CTab(TCTab& Dest, TLineSource& Src) {
    TCTab t(nullptr);
    const TReadResult r = ReadMDLCTab(Src, t);
    if (!r.Accepted) return false;
    Commit(Dest, t);
    return r.Result;
  }

  static bool SDRecord(TCTab& Dest, TLineSource& Lines, TProps& Props) {
    TFreeText in(Lines);
    std::string last;
    std::string name;
    int header = 0;
    for (; header < 4 && !in.Eof(); ++header) {
      in.ReadLine(last);
      if (header == 0) name = last;
    }
    int32_t atoms = 0, bonds = 0;
    bool acceptable = header == 4 && ColumnInt(last, 1, 3, atoms) && ColumnInt(last, 4, 6, bonds) && atoms >= 1 &&
                      atoms <= kMaxCTabAtoms && bonds >= 0;
    bool result = false;
    TCTab t(nullptr);
    if (acceptable) {
      result = true;
      t.FStrucName = name;
      t.SetNAtoms(atoms);
      for (int32_t i = 1; i <= atoms && acceptable; ++i) {
        if (in.Eof()) {
          acceptable = false;
          break;
        }
        const double x = in.ReadReal(), y = in.ReadReal(), z = in.ReadReal();
        const std::string symbol = in.ReadChars(3);
        const int32_t massDiff = in.ReadInt();
        const int32_t chargeCode = in.ReadInt();
        in.SkipLine();
        if (in.HitEnd() || !StorableCoord(x) || !StorableCoord(y) || !StorableCoord(z)) {
          acceptable = false;
          break;
        }
        CTElem e;
        SetAtom(e, static_cast<float>(x), static_cast<float>(y), static_cast<float>(z), symbol, massDiff, chargeCode);
        t.SetAtomEntries(i, e);
      }
      for (int32_t b = 0; b < bonds && acceptable; ++b) {
        if (in.Eof()) {
          acceptable = false;
          break;
        }
        const int32_t a1 = in.ReadInt(), a2 = in.ReadInt(), type = in.ReadInt();
        in.SkipLine();
        const TBondCheck c = in.HitEnd() ? bcRefused : EnterBond(t, a1, a2, type);
        if (c == bcRefused) acceptable = false;
        if (c == bcBadType) result = false;
      }
      if (acceptable) acceptable = CompleteBonds(t);
      // Coordinates are stored by the scaling only: a record that ends with its
      // bond block keeps them at 0.
      if (acceptable) {
        if (in.Eof()) t.SetCoordinatesPresent(false);
        else t.ScaleCoords();
      }
      last.clear();
    }
    if (!acceptable) result = false;

    for (TPropRec& p : Props) p.ID.clear();
    static constexpr const char* kNames[20] = {"MELTP", "BOILP", "DENSI", "REFRX", "LGKOC", "ACCOF", "WAALA",
                                               "WAALB", "WSOLU", "DHF0",  "DFF0",  "LOGKF", "ENTR0", "LOGHY",
                                               "DIPOL", "HEATV", "MOLVL", "RETIX", "CRITT", "POLAR"};
    TPropertyBlock properties;
    bool inProperties = acceptable;
    while (!in.Eof() && last != "$$$$") {
      in.ReadLine(last);
      if (inProperties) {
        if (last.starts_with("M  END") || last.starts_with("> ")) inProperties = false;
        else if (properties.Take(last, t)) continue;
      }
      if (last == "> <CAS_RN>" || last == "> <CASREGNR>") {
        last = in.ReadLine();
        if (acceptable) t.SetCASNr(last);
        continue;
      }
      if (last.size() < 5 || !last.starts_with("> <") || last.back() != '>') continue;
      const std::string_view id = std::string_view(last).substr(3, last.size() - 4);
      for (const char* n : kNames) {
        if (id != n) continue;
        const double value = in.ReadReal();
        in.SkipLine();
        for (TPropRec& p : Props)
          if (p.ID.empty()) {
            p.ID = n;
            p.Par = value;
            break;
          }
        break;
      }
      last.clear();
    }
    if (acceptable) Dest.TakeContents(t);
    Dest.Changed();
    return result;
  }

  static bool FindKeyword(TFreeText& In, std::string_view Keyword) {
    for (;;) {
      int c;
      while ((c = In.ReadChar()) != '/')
        if (c < 0) return false;
      std::string word;
      while ((c = In.ReadChar()) >= 0 && c != ' ' && c != '\n')
        if (word.size() < 8) word.push_back(static_cast<char>(c));
      if (word.find(Keyword) != std::string::npos) return true;
      if (c < 0) return false;
    }
  }

  // Both clear-text bodies: CTABG has 8 bond slots per atom and no z.
  static bool ClearTextBody(TCTab& Dest, TFreeText& In, bool Ctabg) {
    const int32_t lines = In.ReadInt();
    const int32_t atoms = In.ReadInt();
    In.SkipLine();
    if (In.HitEnd() || lines <= 0 || atoms < 0 || atoms > kMaxCTabAtoms) {
      Dest.Changed();
      return false;
    }
    TCTab t(nullptr);
    const int64_t nameLines = static_cast<int64_t>(lines) - (Ctabg ? 1 : 2) * static_cast<int64_t>(atoms);
    bool ok = true;
    for (int64_t k = 0; k < nameLines && ok; ++k) {
      if (In.Eof()) ok = false;
      else if (const std::string s = In.ReadLine(); !s.empty()) t.FStrucName += s.substr(1);
    }
    auto byteField = [&ok](int32_t v, int32_t lo, int32_t hi) {
      if (v < lo || v > hi) ok = false;
      return v;
    };
    for (int32_t i = 1; i <= atoms && ok; ++i) {
      CTElem e;
      if (!Ctabg) In.ReadInt();  // sequence number
      e.AtNum = static_cast<uint8_t>(byteField(In.ReadInt(), 0, 103));
      e.AtWeight = static_cast<uint8_t>(byteField(In.ReadInt(), 0, 255));
      e.Attrib = static_cast<uint8_t>(byteField(In.ReadInt(), 0, 255));
      e.Charge = static_cast<int8_t>(byteField(In.ReadInt(), -128, 127));
      const int dims = Ctabg ? 2 : 3;
      for (int d = 0; d < dims; ++d) {
        const double c = In.ReadReal();
        if (!StorableCoord(c)) ok = false;
        e.Coords[d] = static_cast<float>(c);
      }
      const int32_t n = Ctabg ? 8 : byteField(In.ReadInt(), 0, kMaxAtomBonds);
      if (!ok) break;
      for (int32_t k = 0; k < n; ++k) {
        const int32_t to = byteField(In.ReadInt(), 0, atoms);
        if ((!Ctabg && to == 0) || to == i) ok = false;
        e.ConnTo[k] = static_cast<uint8_t>(to);
      }
      for (int32_t k = 0; k < n; ++k) e.TypConn[k] = static_cast<uint8_t>(byteField(In.ReadInt(), 0, 255));
      if (In.HitEnd()) ok = false;
      if (ok) t.AddAtom(e);
    }
    if (ok) Dest.TakeContents(t);
    Dest.Changed();
    return ok;
  }
};

bool TCTab::ReadFromMDLMolFile(TTextFile& F) {
  TFileLines src(F);
  return TCTabReader::MolFile(*this, src);
}

bool TCTab::ReadFromMDLMolStream(TStream& InStream) {
  TStreamLines src(InStream);
  return TCTabReader::MolFile(*this, src);
}

bool TCTab::ReadFromMDLCTabFile(TTextFile& F) {
  TFileLines src(F);
  return TCTabReader::CTab(*this, src);
}

bool TCTab::ReadFromMDLCTabStream(TStream& InStream) {
  TStreamLines src(InStream);
  return TCTabReader::CTab(*this, src);
}

bool TCTab::ReadFromMDLSDFile(TTextFile& F, TProps& Props) {
  TFileLines src(F);
  return TCTabReader::SDRecord(*this, src, Props);
}

bool TCTab::ReadFromMDLSDStream(TStream& InStream, TProps& Props) {
  TStreamLines src(InStream);
  return TCTabReader::SDRecord(*this, src, Props);
}

struct TSDReader::TImpl {
  explicit TImpl(TStream& S) : Lines(S) {}
  TStreamLines Lines;
};

TSDReader::TSDReader(TStream& InStream) : FImpl(std::make_unique<TImpl>(InStream)) {}
TSDReader::~TSDReader() = default;
bool TSDReader::Eof() { return FImpl->Lines.AtEnd(); }
bool TSDReader::ReadRecord(TCTab& Table, TProps& Props) { return TCTabReader::SDRecord(Table, FImpl->Lines, Props); }

bool TCTab::ReadFromClearTextFile(TTextFile& F) {
  TFileLines src(F);
  TFreeText in(src);
  if (!TCTabReader::FindKeyword(in, "CONTAB")) return false;
  return TCTabReader::ClearTextBody(*this, in, false);
}

bool TCTab::ReadFromClearTextFileCTABG(TTextFile& F) {
  TFileLines src(F);
  TFreeText in(src);
  if (!TCTabReader::FindKeyword(in, "CTABG")) return false;
  return TCTabReader::ClearTextBody(*this, in, true);
}

bool TCTab::ReadConnTabBody(TTextFile& F) {
  TFileLines src(F);
  TFreeText in(src);
  return TCTabReader::ClearTextBody(*this, in, false);
}

}  // namespace qel
