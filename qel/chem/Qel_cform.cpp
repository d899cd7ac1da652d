#include "qel/chem/Qel_cform.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "qel/chem/Qel_cdata.h"
#include "qel/core/Qel_qelbase.h"
#include "qel/platform/System.h"

namespace qel {

namespace {

// Z of an upper-cased symbol of one or two letters: entry 27 * (first - 'A')
// + (second - 'A' + 1), or + 0 for one letter; 0 for no element.
struct TSymbolTable {
  std::array<uint8_t, 26 * 27> Z{};
  std::array<uint8_t, 104> Mass{};  // default mass numbers, low byte
  TSymbolTable() {
    for (int32_t z = 1; z <= 103; ++z) {
      const std::string s = CElemSymb(z);
      const int second = s.size() > 1 ? (s[1] & ~0x20) - 'A' + 1 : 0;
      Z[27 * (s[0] - 'A') + second] = static_cast<uint8_t>(z);
      Mass[z] = static_cast<uint8_t>(IntAtWeight(z) & 0xFF);
    }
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
// loop below then needs no branch per character but the one that ends it.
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

inline bool ScanPart(std::string_view Instring, int32_t& index, int32_t& AtNr, int32_t& AtWt, int32_t& AtNum) {
  uint32_t state = stStart;
  uint32_t symbol = 0;  // the last letters, one per byte
  int32_t symLen = 0;
  int32_t mass = 0, count = 0;
  const auto* text = reinterpret_cast<const unsigned char*>(Instring.data());
  const int64_t n = static_cast<int64_t>(Instring.size());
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
    const int32_t grown = (next == stMass ? mass : count) * 10 + (c - '0');
    const int32_t capped = grown < kNumberCap ? grown : kNumberCap;
    mass = cls == ccDigit && next == stMass ? capped : mass;
    count = cls == ccDigit && next == stCount ? capped : count;
    state = next;
  }
  if (index < 1) i = index;
  index = static_cast<int32_t>(std::min<int64_t>(i, INT32_MAX));
  AtNr = 0;
  if (symLen == 0) return false;
  const bool deuterium = symLen == 1 && symbol == 'D';
  if (deuterium) AtNr = 1;
  else if (symLen == 1) AtNr = kSymbols.Z[27 * (symbol - 'A')];
  else if (symLen == 2) AtNr = kSymbols.Z[27 * ((symbol >> 8) - 'A') + (symbol & 0xFF) - 'A' + 1];
  if (AtNr == 0) return false;
  // An explicit mass number must fit the record's byte; the default masses of
  // Md, Fm and Lr (above 255) keep their low byte, as the record stores them.
  if (mass > 255) return false;
  AtWt = mass != 0 ? mass : (deuterium ? 2 : kSymbols.Mass[AtNr]);
  AtNum = count != 0 ? count : 1;
  return true;
}

}  // namespace

bool ScanNextFormPart(std::string_view Instring, int32_t& index, int32_t& AtNr, int32_t& AtWt, int32_t& AtNum) {
  return ScanPart(Instring, index, AtNr, AtWt, AtNum);
}

void ScanMolFormula(std::string_view mform, TFormulaRec& Form) {
  Form.FLeng = 0;
  const int32_t n = static_cast<int32_t>(std::min<size_t>(mform.size(), INT32_MAX - 1));
  int64_t factor = 1;
  int32_t pos = 1;
  bool ok = true;
  while (ok && pos <= n) {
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
      int32_t nr, wt, cnt;
      ok = ScanPart(mform, pos, nr, wt, cnt) && AppendPart(Form, nr, wt, cnt * factor);
    }
  }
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
  FForm.FLeng = 2;
  FForm.AtNum[0] = 1, FForm.AtWgt[0] = 1, FForm.AtCnt[0] = 2;
  FForm.AtNum[1] = 8, FForm.AtWgt[1] = 16, FForm.AtCnt[1] = 1;
}

void TMolForm::RefreshDisplay() {
  if (FTransparent) Invalidate();
  else Repaint();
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
