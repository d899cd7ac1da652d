#include "qel/chem/Qel_cform.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "qel/chem/Qel_cdata.h"
#include "qel/core/Qel_qelbase.h"
#include "qel/platform/System.h"

namespace qel {

namespace {

// Z and default mass number (low byte) of an upper-cased symbol of one or
// two letters, at 27 * (first - 'A') + (second - 'A' + 1), or + 0 for one
// letter; Z 0 for no element.  "D" is hydrogen of mass 2 here.
struct TSymbolTable {
  std::array<uint8_t, 26 * 27> Z{};
  std::array<uint8_t, 26 * 27> Mass{};
  TSymbolTable() {
    for (int32_t z = 1; z <= 103; ++z) {
      const std::string s = CElemSymb(z);
      const int second = s.size() > 1 ? (s[1] & ~0x20) - 'A' + 1 : 0;
      Z[27 * (s[0] - 'A') + second] = static_cast<uint8_t>(z);
      Mass[27 * (s[0] - 'A') + second] = static_cast<uint8_t>(IntAtWeight(z) & 0xFF);
    }
    Z[27 * ('D' - 'A')] = 1;
    Mass[27 * ('D' - 'A')] = 2;
  }
};

const TSymbolTable kSymbols;

constexpr int32_t kNumberCap = 1000000;  // accumulators stop growing here

// Appends a part when it fits the record; false ends the parse.
bool AppendPart(TFormulaRec& Form, int32_t AtNr, int32_t AtWt, int64_t Count) {
  if (Form.FLeng >= kMaxFormulaParts || Count < 1 || Count > 255) return false;
  Form.AtNum[Form.FLeng] = static_cast<uint8_t>(AtNr);
  Form.AtWgt[Form.FLeng] = static_cast<uint8_t>(AtWt);
  Form.AtCnt[Form.FLeng] = static_cast<uint8_t>(Count);
  ++Form.FLeng;
  return true;
}

// The grammar as tables: character classes (letters kept upper-cased), and
// the next state for each state and class, kEnd where the part ends.  The
// table loop below needs no branch per character but the one that ends it.
enum : uint8_t { ccIgnored, ccDigit, ccLetter, ccSeparator, ccTerminator };
enum : uint8_t { stStart, stMass, stAfterMass, stSymbol, stAfterSymbol, stCount, kEnd };

struct TGrammar {
  std::array<uint8_t, 256> Class{};
  uint8_t Next[6][5];
  TGrammar() {
    for (int c = '0'; c <= '9'; ++c) Class[c] = ccDigit;
    for (int c = 'A'; c <= 'Z'; ++c) Class[c] = Class[c + 32] = ccLetter;
    Class[' '] = Class[','] = Class['.'] = ccSeparator;
    Class['('] = Class[')'] = ccTerminator;
    //                          ignored       digit       letter     separator      terminator
    const uint8_t t[6][5] = {{stStart, stMass, stSymbol, stStart, kEnd},
                             {stMass, stMass, stSymbol, stAfterMass, kEnd},
                             {stAfterMass, kEnd, stSymbol, stAfterMass, kEnd},
                             {stSymbol, stCount, stSymbol, stAfterSymbol, kEnd},
                             {stAfterSymbol, stCount, kEnd, stAfterSymbol, kEnd},
                             {stCount, stCount, kEnd, kEnd, kEnd}};
    std::memcpy(Next, t, sizeof t);
  }
};

const TGrammar kGrammar;

// The part's element from its letters (the last four, one per byte) and the
// numbers read; false when there is none.  The symbol's length is as random
// as the formulae, so the lookup selects by arithmetic, not by branches.
inline bool FinishPart(uint32_t symbol, int32_t symLen, int32_t mass, int32_t count, int32_t& AtNr, int32_t& AtWt,
                       int32_t& AtNum) {
  const uint32_t one = 27 * ((symbol & 0xFF) - 'A');
  const uint32_t two = 27 * (((symbol >> 8) & 0xFF) - 'A') + (symbol & 0xFF) - 'A' + 1;
  const uint32_t isOne = symLen == 1;
  const uint32_t at = two + (one - two) * isOne;
  const uint32_t idx = at < 26 * 27 ? at : 0;
  AtNr = kSymbols.Z[idx] * (isOne | (symLen == 2));
  // An explicit mass number must fit the record's byte; the default masses of
  // Md, Fm and Lr (above 255) keep their low byte, as the record stores them.
  if ((AtNr == 0) | (mass > 255)) return false;
  AtWt = mass != 0 ? mass : kSymbols.Mass[idx];
  AtNum = count != 0 ? count : 1;
  return true;
}

inline int32_t Grow(int32_t Value, unsigned char Digit) {
  const int32_t grown = Value * 10 + (Digit - '0');
  return grown < kNumberCap ? grown : kNumberCap;
}

// A part the way formulae are written: separators, mass number, separators,
// letters, separators, count, read from the 0-based position k on (left at
// the character that ends the part).  Nothing is ignored on that path, so
// each stretch is a loop of its own, and the common symbols and counts need
// none; false at the first ignored character, and the part goes to the
// table-driven loop, which reads it again from its start.
[[gnu::always_inline]] inline bool ScanCleanPart(const unsigned char* text, int64_t n, int64_t& k, uint32_t& symbol,
                                                 int32_t& symLen, int32_t& mass, int32_t& count) {
  auto cls = [&](int64_t at) -> uint32_t { return at < n ? kGrammar.Class[text[at]] : uint32_t{ccTerminator}; };
  uint32_t c = cls(k);
  while (c == ccSeparator) c = cls(++k);
  if (c == ccDigit) {
    do {
      mass = Grow(mass, text[k]);
      c = cls(++k);
    } while (c == ccDigit);
    while (c == ccSeparator) c = cls(++k);
  }
  if (c != ccLetter) return c != ccIgnored;  // no symbol: the part ends here
  if (k + 3 < n) {
    // Room to read three characters on: symbols of one or two letters and
    // counts of one or two digits are told apart by arithmetic, not by a
    // branch, as their lengths are as random as the formulae.
    const uint32_t two = kGrammar.Class[text[k + 1]] == ccLetter;
    const uint32_t first = text[k] & ~0x20u, second = text[k + 1] & ~0x20u;
    symbol = first + ((((first << 8) | second) - first) & (0u - two));
    symLen = static_cast<int32_t>(1 + two);
    k += 1 + two;
    c = kGrammar.Class[text[k]];
    if (c == ccDigit) {
      const uint32_t d1 = kGrammar.Class[text[k + 1]] == ccDigit;
      const int32_t v0 = text[k] - '0', v1 = text[k + 1] - '0';
      count = v0 + ((9 * v0 + v1) & -static_cast<int32_t>(d1));
      k += 1 + d1;
      c = cls(k);
      while (c == ccDigit) {
        count = Grow(count, text[k]);
        c = cls(++k);
      }
      return c != ccIgnored;
    }
    while (c == ccLetter) {
      symbol = (symbol << 8) | (text[k] & ~0x20u);
      ++symLen;
      c = cls(++k);
    }
  } else {
    do {
      symbol = (symbol << 8) | (text[k] & ~0x20u);
      ++symLen;
      c = cls(++k);
    } while (c == ccLetter);
  }
  while (c == ccSeparator) c = cls(++k);
  if (c == ccDigit) {
    do {
      count = Grow(count, text[k]);
      c = cls(++k);
    } while (c == ccDigit);
  }
  return c != ccIgnored;
}

// Any part, one character and one table step at a time.
bool ScanTablePart(std::string_view Instring, int32_t& index, int32_t& AtNr, int32_t& AtWt, int32_t& AtNum) {
  const auto* text = reinterpret_cast<const unsigned char*>(Instring.data());
  const int64_t n = static_cast<int64_t>(Instring.size());
  uint32_t state = stStart;
  uint32_t symbol = 0;  // the last letters, one per byte
  int32_t symLen = 0;
  int32_t mass = 0, count = 0;
  int64_t i = std::max<int64_t>(static_cast<int64_t>(index) - 1, 0);
  if (index < 1) i = n;  // before the text: nothing to read
  for (++i; i <= n; ++i) {
    const unsigned char c = text[i - 1];
    const uint32_t cls = kGrammar.Class[c];
    const uint32_t next = kGrammar.Next[state][cls];
    if (next == kEnd) break;
    const bool letter = cls == ccLetter;
    symbol = letter ? (symbol << 8) | (c & ~0x20u) : symbol;
    symLen += letter;
    mass = cls == ccDigit && next == stMass ? Grow(mass, c) : mass;
    count = cls == ccDigit && next == stCount ? Grow(count, c) : count;
    state = next;
  }
  if (index < 1) i = index;
  index = static_cast<int32_t>(std::min<int64_t>(i, INT32_MAX));
  return FinishPart(symbol, symLen, mass, count, AtNr, AtWt, AtNum);
}

inline bool ScanPart(std::string_view Instring, int32_t& index, int32_t& AtNr, int32_t& AtWt, int32_t& AtNum) {
  if (index >= 1) {
    int64_t k = index - 1;
    uint32_t symbol = 0;
    int32_t symLen = 0, mass = 0, count = 0;
    if (ScanCleanPart(reinterpret_cast<const unsigned char*>(Instring.data()), static_cast<int64_t>(Instring.size()), k,
                      symbol, symLen, mass, count)) {
      index = static_cast<int32_t>(std::min<int64_t>(k + 1, INT32_MAX));
      return FinishPart(symbol, symLen, mass, count, AtNr, AtWt, AtNum);
    }
  }
  return ScanTablePart(Instring, index, AtNr, AtWt, AtNum);
}

}  // namespace

bool ScanNextFormPart(std::string_view Instring, int32_t& index, int32_t& AtNr, int32_t& AtWt, int32_t& AtNum) {
  return ScanPart(Instring, index, AtNr, AtWt, AtNum);
}

void ScanMolFormula(std::string_view mform, TFormulaRec& Form) {
  const int32_t n = static_cast<int32_t>(std::min<size_t>(mform.size(), INT32_MAX - 1));
  const auto* text = reinterpret_cast<const unsigned char*>(mform.data());
  int64_t factor = 1;
  int32_t pos = 1;
  int32_t parts = 0;
  while (pos <= n) {
    const char c = mform[pos - 1];
    if (c == '(') {
      const size_t close = mform.find(')', pos);
      if (close != std::string_view::npos) {
        int32_t p = static_cast<int32_t>(close) + 2;
        const int32_t start = p;
        const int32_t f = ScanDecimal(mform, p);
        bool digits = false;
        for (int32_t k = start; k < p; ++k) digits |= mform[k - 1] >= '0' && mform[k - 1] <= '9';
        factor = digits ? f : 1;
      }
      ++pos;
    } else if (c == ')') {
      factor = 1;
      ++pos;
      ScanDecimal(mform, pos);
    } else {
      // the part scanned in line, the record filled in place
      int32_t nr, wt, cnt;
      int64_t k = pos - 1;
      uint32_t symbol = 0;
      int32_t symLen = 0, mass = 0, count = 0;
      bool read;
      if (ScanCleanPart(text, n, k, symbol, symLen, mass, count)) {
        pos = static_cast<int32_t>(k + 1);
        read = FinishPart(symbol, symLen, mass, count, nr, wt, cnt);
      } else {
        read = ScanTablePart(mform, pos, nr, wt, cnt);
      }
      const int64_t total = cnt * factor;
      if (!read || parts >= kMaxFormulaParts || total < 1 || total > 255) break;
      Form.AtNum[parts] = static_cast<uint8_t>(nr);
      Form.AtWgt[parts] = static_cast<uint8_t>(wt);
      Form.AtCnt[parts] = static_cast<uint8_t>(total);
      ++parts;
    }
  }
  Form.FLeng = parts;
}

void ReadFormulaFromString(std::string_view Instring, TFormulaRec& Form) {
  Form.FLeng = 0;
  int32_t index = 1;
  int32_t nr, wt, cnt;
  while (ScanPart(Instring, index, nr, wt, cnt) && AppendPart(Form, nr, wt, cnt)) {
  }
}

std::string ChemElem(int32_t AtNr, int32_t AtWt, int32_t Count, uint8_t Format) {
  if (AtNr < 1 || AtNr > 103 || Count < 1) return "";
  const std::string symbol = AtNr == 1 && AtWt == 2 ? "D" : CElemSymb(AtNr);
  const std::string count = Count > 1 ? std::to_string(Count) : "";
  if (Format == 1) return std::to_string(AtWt) + symbol + count;
  return symbol + count;
}

std::string FormulaAsString(const TFormulaRec& Form, int32_t fmt) {
  if (Form.FLeng < 1 || Form.FLeng > kMaxFormulaParts) return "";
  std::string s;
  for (int32_t k = 0; k < Form.FLeng; ++k) {
    s += ChemElem(Form.AtNum[k], Form.AtWgt[k], Form.AtCnt[k], static_cast<uint8_t>(fmt == 1 ? 1 : 0));
    // With mass numbers, a single atom followed by another part writes its
    // count: otherwise the next mass number would read as this part's count
    // ("12C 16O2" is C16 O2).
    if (fmt == 1 && Form.AtCnt[k] == 1 && k + 1 < Form.FLeng && !s.empty() && s.back() != ' ') s += '1';
    s += ' ';
  }
  return s;
}

double ChemMolWgt(const TFormulaRec& Form) {
  double m = 0;
  for (int32_t k = 0; k < Form.FLeng && k < kMaxFormulaParts; ++k) m += ChemAtWeight(Form.AtNum[k]) * Form.AtCnt[k];
  return m;
}

double ExactMolWgt(const TFormulaRec& Form) {
  double m = 0;
  for (int32_t k = 0; k < Form.FLeng && k < kMaxFormulaParts; ++k) m += ExactAtWeight(Form.AtNum[k]) * Form.AtCnt[k];
  return m;
}

int32_t NominalMolWgt(const TFormulaRec& Form) {
  int32_t m = 0;
  for (int32_t k = 0; k < Form.FLeng && k < kMaxFormulaParts; ++k) m += Form.AtWgt[k] * Form.AtCnt[k];
  return m;
}

int32_t CompareFormulas(const TFormulaRec& Form, const TFormulaRec& Other) {
  const int32_t n1 = std::clamp(Form.FLeng, 0, kMaxFormulaParts);
  const int32_t n2 = std::clamp(Other.FLeng, 0, kMaxFormulaParts);
  if (n1 == 0 || n2 == 0) return -2;
  struct TEntry {
    uint8_t Z, A;
    int32_t Count;
  };
  std::array<TEntry, 2 * kMaxFormulaParts> table{};
  int32_t used = 0;
  auto add = [&](uint8_t z, uint8_t a, int32_t count) {
    for (int32_t k = 0; k < used; ++k)
      if (table[k].Z == z && table[k].A == a) {
        table[k].Count += count;
        return;
      }
    table[used++] = {z, a, count};
  };
  for (int32_t k = 0; k < n1; ++k) add(Form.AtNum[k], Form.AtWgt[k], Form.AtCnt[k]);
  for (int32_t k = 0; k < n2; ++k) add(Other.AtNum[k], Other.AtWgt[k], -static_cast<int32_t>(Other.AtCnt[k]));
  bool positive = false, negative = false;
  for (int32_t k = 0; k < used; ++k) {
    positive |= table[k].Count > 0;
    negative |= table[k].Count < 0;
  }
  if (!positive && !negative) return 0;
  if (!positive) return 2;
  if (!negative) return 1;
  return -1;
}

// ---- TMolForm ------------------------------------------------------------------------

TMolForm::TMolForm(TComponent* AOwner) : TGraphicControl(AOwner) {
  SetBounds(Left(), Top(), 120, 28);
  FForm.FLeng = 2;
  FForm.AtNum[0] = 1, FForm.AtWgt[0] = 1, FForm.AtCnt[0] = 2;
  FForm.AtNum[1] = 8, FForm.AtWgt[1] = 16, FForm.AtCnt[1] = 1;
}

void TMolForm::SetMolFormula(const std::string& Value) {
  FFormulStr = Value;
  FForm.FLeng = 0;
  ScanMolFormula(Value);
}

void TMolForm::ScanMolFormula(std::string_view mform) {
  qel::ScanMolFormula(mform, FForm);
  RefreshDisplay();
}

void TMolForm::ReadFromString(std::string_view Instring) {
  ReadFormulaFromString(Instring, FForm);
  RefreshDisplay();
}

void TMolForm::Clear() {
  FForm.FLeng = 0;
  RefreshDisplay();
}

void TMolForm::SetNumAtoms(int32_t Value) {
  if (Value >= 1 && Value <= kMaxFormulaParts) FForm.FLeng = Value;
}

int32_t TMolForm::AtNum(int32_t idx) const { return idx >= 1 && idx <= FForm.FLeng ? FForm.AtNum[idx - 1] : 0; }
int32_t TMolForm::AtWgt(int32_t idx) const { return idx >= 1 && idx <= FForm.FLeng ? FForm.AtWgt[idx - 1] : 0; }
int32_t TMolForm::AtCnt(int32_t idx) const { return idx >= 1 && idx <= FForm.FLeng ? FForm.AtCnt[idx - 1] : 0; }

void TMolForm::SetAtNum(int32_t idx, int32_t Value) {
  if (idx >= 1 && idx <= FForm.FLeng && Value >= 1 && Value <= 103) FForm.AtNum[idx - 1] = static_cast<uint8_t>(Value);
}
void TMolForm::SetAtWgt(int32_t idx, int32_t Value) {
  if (idx >= 1 && idx <= FForm.FLeng) FForm.AtWgt[idx - 1] = static_cast<uint8_t>(static_cast<uint32_t>(Value));
}
void TMolForm::SetAtCnt(int32_t idx, int32_t Value) {
  if (idx >= 1 && idx <= FForm.FLeng) FForm.AtCnt[idx - 1] = static_cast<uint8_t>(static_cast<uint32_t>(Value));
}

}  // namespace qel

// ---- formula search -----------------------------------------------------------------

namespace qel {

bool TMolForm::InitFindFormula(double mass, double tol, const TFormulaRec& LowF, const TFormulaRec& HighF) {
  FMassBForm = mass;
  FTolBForm = tol;
  FLowBForm = LowF;
  FHighBForm = HighF;
  FHighBForm.FLeng = std::clamp(FHighBForm.FLeng, 0, kMaxFormulaParts);
  for (int i = 0; i < FHighBForm.FLeng; ++i) FPermutCnt[i] = FHighBForm.AtCnt[i];
  FSearchDone = false;
  return true;
}

bool TMolForm::FindFormula(bool CheckPlausibility, bool ExactMass) {
  const int n = FHighBForm.FLeng;
  if (n <= 0) return false;
  int hi[kMaxFormulaParts], lo[kMaxFormulaParts];  // lo: the lowest count a position reaches
  double w[kMaxFormulaParts];
  for (int i = 0; i < n; ++i) {
    hi[i] = FHighBForm.AtCnt[i];
    lo[i] = std::min<int>(FLowBForm.AtCnt[i], hi[i]);
    w[i] = ExactMass ? ExactAtWeight(FHighBForm.AtNum[i]) : FHighBForm.AtWgt[i];
  }
  if (FSearchDone) {  // the previous call ended on the last combination
    FSearchDone = false;
    RefreshDisplay();
    return false;
  }
  // The bounds a hit must lie in; the margin keeps the block skipping away
  // from rounding at the edges of the exact window.
  const double target = ExactMass ? FMassBForm : static_cast<double>(Round<int64_t>(FMassBForm));
  const double margin = ExactMass ? FTolBForm + 1e-7 * (1 + std::abs(FMassBForm)) : 0.5;
  double restMin[kMaxFormulaParts + 1], restMax[kMaxFormulaParts + 1];
  restMin[n] = restMax[n] = 0;
  for (int i = n - 1; i >= 0; --i) {
    restMin[i] = restMin[i + 1] + w[i] * lo[i];
    restMax[i] = restMax[i + 1] + w[i] * hi[i];
  }
  int posH = -1, posC = -1, posN = -1, posX[4] = {-1, -1, -1, -1};
  for (int i = 0; i < n; ++i) switch (FHighBForm.AtNum[i]) {
      case 1: posH = i; break;
      case 6: posC = i; break;
      case 7: posN = i; break;
      case 9: posX[0] = i; break;
      case 17: posX[1] = i; break;
      case 35: posX[2] = i; break;
      case 53: posX[3] = i; break;
    }
  auto cnt = [&](int pos) { return pos < 0 ? 0 : FPermutCnt[pos]; };
  int32_t* c = FPermutCnt.data();
  bool hit = false;
  for (long tested = 0; tested < 100000000L; ++tested) {
    // A prefix whose every completion misses the mass ends its block at once.
    double prefix = 0;
    int cut = -1;
    for (int k = 0; k < n; ++k) {
      if (prefix + restMin[k] > target + margin || prefix + restMax[k] < target - margin) {
        cut = k;
        break;
      }
      prefix += w[k] * c[k];
    }
    if (cut >= 0) {
      for (int k = cut; k < n; ++k) c[k] = lo[k];
    } else {
      if (ExactMass) {
        double m = 0;
        for (int i = 0; i < n; ++i) m += ExactAtWeight(FHighBForm.AtNum[i]) * c[i];
        hit = std::abs(m - FMassBForm) < FTolBForm;
      } else {
        int64_t m = 0;
        for (int i = 0; i < n; ++i) m += int64_t{FHighBForm.AtWgt[i]} * c[i];
        hit = static_cast<double>(m) == target;
      }
      if (hit && CheckPlausibility)
        hit = cnt(posH) + cnt(posX[0]) + cnt(posX[1]) + cnt(posX[2]) + cnt(posX[3]) <= 2 * cnt(posC) + cnt(posN) + 2;
      if (hit) {
        FForm = TFormulaRec{};
        FForm.FLeng = n;
        for (int i = 0; i < n; ++i) {
          FForm.AtNum[i] = FHighBForm.AtNum[i];
          FForm.AtWgt[i] = FHighBForm.AtWgt[i];
          FForm.AtCnt[i] = static_cast<uint8_t>(c[i]);
        }
      }
    }
    // Next combination: the last position counts down, carrying to the left.
    int k = n - 1;
    while (k >= 0 && --c[k] < lo[k]) {
      c[k] = hi[k];
      --k;
    }
    if (k < 0) {
      FSearchDone = hit;
      break;
    }
    if (hit) break;
  }
  RefreshDisplay();
  return hit;
}

}  // namespace qel
