// Readers of structure files: MDL molfile and connection table, SD record,
// "/CONTAB" and "/CTABG" clear-text tables.  Every reader fills a temporary
// table and copies it into this one only when the record is accepted.
#include <algorithm>
#include <array>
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
// the LF is dropped, as the text file reads them.  Both sources offer AtEnd,
// NextLine (the text stays valid until the next call) and ReadLine; the
// readers below are templates over them, so no line costs a virtual call.
class TFileLines {
 public:
  explicit TFileLines(TTextFile& F) : FFile(F) {}
  bool AtEnd() { return FFile.Eof(); }
  std::string_view NextLine() { return FFile.ReadLnView(); }
  void ReadLine(std::string& Line) { FFile.ReadLn(Line); }
  std::string ReadLine() { return std::string(NextLine()); }

 private:
  TTextFile& FFile;
};

// Reads the stream in blocks and, when done, moves the stream back to just
// after the last line used, so that the next reader goes on from there.  The
// blocks start small (a record is a few kilobytes) and grow while one read
// goes on, so a record costs about one block of reading.
class TStreamLines {
 public:
  explicit TStreamLines(TStream& S) : FStream(S) {}
  ~TStreamLines() {
    if (FLen > FPos) FStream.Seek(-static_cast<int64_t>(FLen - FPos), soCurrent);
  }
  TStreamLines(const TStreamLines&) = delete;
  TStreamLines& operator=(const TStreamLines&) = delete;
  bool AtEnd() { return FPos >= FLen && !Fill(); }
  void ReadLine(std::string& Line) { Line.assign(NextLine()); }
  std::string ReadLine() { return std::string(NextLine()); }
  std::string_view NextLine() {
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
  bool Negative = false;
  uint64_t Digits = 0;  // all digits as one integer, while at most 15
  int32_t Count = 0;    // digits
  int32_t Fraction = 0;  // digits after the point
};

inline bool IsDigit(char c) { return static_cast<unsigned char>(c - '0') <= 9; }
inline bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// The plain number "-d+" or "-d+.d+" (sign optional) that starts at P: the
// first character after it, nullptr when none starts there.
inline const char* ScanPlain(const char* P, const char* End, TPlain& p) {
  p = {};
  const char* k = P;
  if (k < End && *k == '-') p.Negative = true, ++k;
  const char* digits = k;
  for (; k < End && IsDigit(*k); ++k)
    if (p.Count++ < 15) p.Digits = p.Digits * 10 + static_cast<uint64_t>(*k - '0');
  if (k == digits) return nullptr;
  if (k < End && *k == '.') {
    const char* frac = ++k;
    for (; k < End && IsDigit(*k); ++k, ++p.Fraction)
      if (p.Count++ < 15) p.Digits = p.Digits * 10 + static_cast<uint64_t>(*k - '0');
    if (k == frac) return nullptr;
  }
  return k;
}

inline bool PlainInt(const TPlain& p, int32_t& V) {
  if (p.Fraction != 0 || p.Count > 9) return false;
  V = static_cast<int32_t>(p.Negative ? -static_cast<int64_t>(p.Digits) : static_cast<int64_t>(p.Digits));
  return true;
}

inline bool PlainReal(const TPlain& p, double& V) {
  static constexpr double kPow10[16] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                        1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  if (p.Count > 15) return false;
  const double v = static_cast<double>(p.Digits) / kPow10[p.Fraction];
  V = p.Negative ? -v : v;
  return true;
}

bool ToInt(std::string_view Tok, int32_t& V) {
  TPlain p;
  const char* end = Tok.data() + Tok.size();
  if (ScanPlain(Tok.data(), end, p) == end && PlainInt(p, V)) return true;
  return TryStrToInt(Tok, V);
}

bool ToReal(std::string_view Tok, double& V) {
  TPlain p;
  const char* end = Tok.data() + Tok.size();
  const bool plain = ScanPlain(Tok.data(), end, p) == end;
  if (plain && PlainReal(p, V)) return true;
  if (plain && Tok.size() < 400) {
    const auto r = std::from_chars(Tok.data(), end, V);
    if (r.ec == std::errc() && r.ptr == end) return true;
  }
  return TryStrToFloat(Tok, V, '.');
}

[[noreturn]] void NotANumber() { throw EInOutError(InOutErrorMessage(106), 106); }

// Free-format reading over lines, as a text file's Read and Readln work:
// numbers are separated by blanks, tabs and line ends; ReadLine and SkipLine
// finish the current line.
template <class TSrc>
class TFreeText {
 public:
  explicit TFreeText(TSrc& Src) : FSrc(Src) {}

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

  // A plain number is converted where it stands; any other token goes whole
  // to the converters.
  int32_t ReadInt() {
    if (!NextToken()) return 0;
    TPlain p;
    int32_t v;
    if (const char* e = PlainAtToken(p); e && PlainInt(p, v)) {
      FPos = static_cast<size_t>(e - FLine.data());
      return v;
    }
    if (!ToInt(Token(), v)) NotANumber();
    return v;
  }
  double ReadReal() {
    if (!NextToken()) return 0;
    TPlain p;
    double v;
    if (const char* e = PlainAtToken(p); e && PlainReal(p, v)) {
      FPos = static_cast<size_t>(e - FLine.data());
      return v;
    }
    if (!ToReal(Token(), v)) NotANumber();
    return v;
  }
  // A line as NReal ReadReal, NChars characters (ReadChars), NInt ReadInt
  // and SkipLine read it, for the atom and bond lines of a record, in one
  // pass.  False (nothing read) when a number is missing from the line or is
  // no plain number; the single reads then take the line as usual.
  template <size_t NReal, size_t NChars, size_t NInt>
  bool ReadPlainLine(double* Reals, std::string_view& Chars, int32_t* Ints) {
    static_assert(NChars <= sizeof FChars);
    if (!Open()) return false;
    const char* p = FLine.data() + FPos;
    const char* end = FLine.data() + FLine.size();
    // the next plain number, which must end the token
    auto number = [&p, end](TPlain& plain) {
      while (p < end && IsBlank(*p)) ++p;
      const char* e = ScanPlain(p, end, plain);
      if (!e || (e != end && !IsBlank(*e))) return false;
      p = e;
      return true;
    };
    TPlain plain;
    for (size_t k = 0; k < NReal; ++k)
      if (!number(plain) || !PlainReal(plain, Reals[k])) return false;
    if constexpr (NChars > 0) {
      const size_t n = std::min(NChars, static_cast<size_t>(end - p));
      std::memcpy(FChars, p, n);
      Chars = std::string_view(FChars, n);
      p += n;
    }
    for (size_t k = 0; k < NInt; ++k)
      if (!number(plain) || !PlainInt(plain, Ints[k])) return false;
    FOpen = false;
    return true;
  }

  // Up to N (at most 8) characters of the current line, kept until the next
  // ReadChars.
  std::string_view ReadChars(size_t N) {
    if (!Open()) return {};
    const size_t from = std::min(FPos, FLine.size());
    const size_t n = std::min({N, FLine.size() - from, sizeof FChars});
    std::memcpy(FChars, FLine.data() + from, n);
    FPos = from + n;
    return std::string_view(FChars, n);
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
  // Moves to the start of the next token; false (HitEnd set) at the end of
  // the input.
  bool NextToken() {
    for (;;) {
      if (!Open()) {
        FHitEnd = true;
        return false;
      }
      while (FPos < FLine.size() && IsBlank(FLine[FPos])) ++FPos;
      if (FPos < FLine.size()) return true;
      FOpen = false;
    }
  }
  // The end of the plain number that is the whole token here, else nullptr.
  const char* PlainAtToken(TPlain& p) const {
    const char* end = FLine.data() + FLine.size();
    const char* e = ScanPlain(FLine.data() + FPos, end, p);
    return e && (e == end || IsBlank(*e)) ? e : nullptr;
  }
  // The token here, read past.
  std::string_view Token() {
    const size_t start = FPos;
    while (FPos < FLine.size() && !IsBlank(FLine[FPos])) ++FPos;
    return FLine.substr(start, FPos - start);
  }

  TSrc& FSrc;
  std::string_view FLine;  // the open line, valid until the next line is read
  size_t FPos = 0;
  bool FOpen = false;
  bool FHitEnd = false;
  char FChars[8];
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

struct TReadResult {
  bool Accepted = false;  // the temporary table is to be kept
  bool Result = false;
};

}  // namespace

// Reads through the private parts of TCTab for the readers above.  The
// temporary tables they fill have no OnChange handler, so atoms and bonds go
// straight into the entries.
class TCTabReader {
 public:
  static void Commit(TCTab& Dest, const TCTab& Source) {
    Dest.TakeContents(Source);
    Dest.Changed();
  }

  // One direction of a bond between atoms of the table, as EnterConn does it.
  static void Enter(CTElem& e, int32_t To, int32_t Type) {
    for (int k = 0; k < kMaxAtomBonds; ++k) {
      if (e.ConnTo[k] == To || e.ConnTo[k] == 0) {
        e.ConnTo[k] = static_cast<uint8_t>(To);
        e.TypConn[k] = static_cast<uint8_t>(Type);
        return;
      }
    }
  }

  // The type of the bond to To, 0 for none (CheckConnect).
  static uint8_t ConnType(const CTElem& e, int32_t To) {
    for (int k = 0; k < kMaxAtomBonds; ++k)
      if (e.ConnTo[k] == To) return e.TypConn[k];
    return 0;
  }

  // A bond line's values: atoms within the table and distinct, room in the
  // first atom's list.  A type outside 1..4 is entered as single.
  static TBondCheck EnterBond(TCTab& T, int32_t A1, int32_t A2, int32_t Type) {
    const int32_t n = T.FNumValidAtoms;
    if (A1 < 1 || A1 > n || A2 < 1 || A2 > n || A1 == A2) return bcRefused;
    CTElem& e = T.FAtomEntries[A1 - 1];
    const bool full = std::find(e.ConnTo.begin(), e.ConnTo.end(), 0) == e.ConnTo.end();
    // a full list only takes a new type for a bond it holds already
    if (full && ConnType(e, A2) == 0) return bcRefused;
    const bool typeOk = Type >= 1 && Type <= 4;
    Enter(e, A2, typeOk ? Type : 1);
    return typeOk ? bcOk : bcBadType;
  }

  // Completes the bonds; false when an atom has no room for the other
  // direction.  The lists of a table filled by Enter alone have no gaps, so
  // each ends at its first empty slot.
  static bool CompleteBonds(TCTab& T) {
    const int32_t n = T.FNumValidAtoms;
    for (int32_t i = 1; i <= n; ++i)
      for (int k = 0; k < kMaxAtomBonds && T.FAtomEntries[i - 1].ConnTo[k] != 0; ++k) {
        const CTElem& e = T.FAtomEntries[i - 1];
        Enter(T.FAtomEntries[e.ConnTo[k] - 1], i, e.TypConn[k]);
      }
    for (int32_t i = 1; i <= n; ++i) {
      const CTElem& e = T.FAtomEntries[i - 1];
      for (int k = 0; k < kMaxAtomBonds && e.ConnTo[k] != 0; ++k) {
        if (ConnType(T.FAtomEntries[e.ConnTo[k] - 1], i) == 0) return false;
      }
    }
    return true;
  }

  // The MDL connection table from its counts line on.
  template <class TSrc>
  static TReadResult ReadMDLCTab(TSrc& Src, TCTab& T) {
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
      T.FAtomEntries[i - 1] = CTElem{};
      SetAtom(T.FAtomEntries[i - 1], x, y, z, Columns(line, 32, 34), massDiff, chargeCode);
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

  template <class TSrc>
  static bool MolFile(TCTab& Dest, TSrc& Src) {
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

  template <class TSrc>
  static bool CTab(TCTab& Dest, TSrc& Src) {
    TCTab t(nullptr);
    const TReadResult r = ReadMDLCTab(Src, t);
    if (!r.Accepted) return false;
    Commit(Dest, t);
    return r.Result;
  }

  template <class TSrc>
  static bool SDRecord(TCTab& Dest, TSrc& Lines, TProps& Props) {
    TFreeText<TSrc> in(Lines);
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
      t.FStrucName = std::move(name);
      t.SetNAtoms(atoms);
      for (int32_t i = 1; i <= atoms && acceptable; ++i) {
        if (in.Eof()) {
          acceptable = false;
          break;
        }
        double xyz[3];
        int32_t codes[2];
        std::string_view symbol;
        if (!in.template ReadPlainLine<3, 3, 2>(xyz, symbol, codes)) {
          for (double& c : xyz) c = in.ReadReal();
          symbol = in.ReadChars(3);
          for (int32_t& c : codes) c = in.ReadInt();
          in.SkipLine();
        }
        const double x = xyz[0], y = xyz[1], z = xyz[2];
        const int32_t massDiff = codes[0], chargeCode = codes[1];
        if (in.HitEnd() || !StorableCoord(x) || !StorableCoord(y) || !StorableCoord(z)) {
          acceptable = false;
          break;
        }
        t.FAtomEntries[i - 1] = CTElem{};
        SetAtom(t.FAtomEntries[i - 1], static_cast<float>(x), static_cast<float>(y), static_cast<float>(z), symbol,
                massDiff, chargeCode);
      }
      for (int32_t b = 0; b < bonds && acceptable; ++b) {
        if (in.Eof()) {
          acceptable = false;
          break;
        }
        int32_t v[3];
        std::string_view noChars;
        if (!in.template ReadPlainLine<0, 0, 3>(nullptr, noChars, v)) {
          for (int32_t& f : v) f = in.ReadInt();
          in.SkipLine();
        }
        const TBondCheck c = in.HitEnd() ? bcRefused : EnterBond(t, v[0], v[1], v[2]);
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
    static constexpr std::string_view kNames[20] = {"MELTP", "BOILP", "DENSI", "REFRX", "LGKOC", "ACCOF", "WAALA",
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
      if (last.size() < 5 || !last.starts_with("> <") || last.back() != '>') continue;
      if (last == "> <CAS_RN>" || last == "> <CASREGNR>") {
        last = in.ReadLine();
        if (acceptable) t.SetCASNr(last);
        continue;
      }
      const std::string_view id = std::string_view(last).substr(3, last.size() - 4);
      for (const std::string_view n : kNames) {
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

  template <class TSrc>
  static bool FindKeyword(TFreeText<TSrc>& In, std::string_view Keyword) {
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

  // Both clear-text bodies: CTABG has 8 bond slots per atom and no z.  The
  // bonds an atom lists are entered once all atoms are there, then completed
  // at their other atoms as the MDL readers do.
  template <class TSrc>
  static bool ClearTextBody(TCTab& Dest, TFreeText<TSrc>& In, bool Ctabg) {
    const int32_t lines = In.ReadInt();
    const int32_t atoms = In.ReadInt();
    In.SkipLine();
    if (In.HitEnd() || lines <= 0 || atoms < 1 || atoms > kMaxCTabAtoms) {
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
    std::array<std::array<int32_t, kMaxAtomBonds>, kMaxCTabAtoms> to{}, type{};
    std::array<int32_t, kMaxCTabAtoms> listed{};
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
      listed[i - 1] = n;
      for (int32_t k = 0; k < n; ++k) {
        to[i - 1][k] = byteField(In.ReadInt(), 0, atoms);
        if ((!Ctabg && to[i - 1][k] == 0) || to[i - 1][k] == i) ok = false;
      }
      for (int32_t k = 0; k < n; ++k) type[i - 1][k] = In.ReadInt();
      if (In.HitEnd()) ok = false;
      if (ok) t.AddAtom(e);
    }
    bool result = ok;
    for (int32_t i = 1; i <= atoms && ok; ++i)
      for (int32_t k = 0; k < listed[i - 1]; ++k) {
        if (to[i - 1][k] == 0) continue;  // an empty CTABG slot
        const TBondCheck c = EnterBond(t, i, to[i - 1][k], type[i - 1][k]);
        if (c == bcRefused) ok = false;
        if (c == bcBadType) result = false;
      }
    if (ok) ok = CompleteBonds(t);
    if (ok) Dest.TakeContents(t);
    Dest.Changed();
    return ok && result;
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
  TFreeText<TFileLines> in(src);
  if (!TCTabReader::FindKeyword(in, "CONTAB")) return false;
  return TCTabReader::ClearTextBody(*this, in, false);
}

bool TCTab::ReadFromClearTextFileCTABG(TTextFile& F) {
  TFileLines src(F);
  TFreeText<TFileLines> in(src);
  if (!TCTabReader::FindKeyword(in, "CTABG")) return false;
  return TCTabReader::ClearTextBody(*this, in, true);
}

bool TCTab::ReadConnTabBody(TTextFile& F) {
  TFileLines src(F);
  TFreeText<TFileLines> in(src);
  return TCTabReader::ClearTextBody(*this, in, false);
}

}  // namespace qel
