// Molecular formula grammar, text output, masses and comparison.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <string>
#include <sstream>

#include "qel/chem/Qel_cdata.h"
#include "qel/chem/Qel_cform.h"
#include "qel/core/Qel_qelbase.h"

using namespace qel;

namespace {

// Returns the record by value from a fresh start, so no case sees parts left by another one.
TFormulaRec Scan(std::string_view text) {
  TFormulaRec f;
  ScanMolFormula(text, f);
  return f;
}

// "Z/A*n" for each part, to compare parses in one string.
std::string Parts(const TFormulaRec& f) {
  std::string s;
  // The record's arrays count from 0, whereas TMolForm's AtNum, AtWgt and AtCnt count from 1.
  for (int32_t k = 0; k < f.FLeng; ++k)
    s += CElemSymb(f.AtNum[k]) + "/" + std::to_string(f.AtWgt[k]) + "*" + std::to_string(f.AtCnt[k]) + " ";
  return s;
}

}  // namespace

TEST(CForm, Grammar) {
  // Reading stops at the first part that is no element and keeps the parts before it. Letters run
  // together into one symbol whatever their case: "CO" is cobalt, "CH4" fails on "Ch", and
  // "C2H5OH" loses its end because "Oh" is no element. A digit or a separator is needed between
  // two symbols.
  struct {
    const char* Text;
    const char* Parts;
  } const cases[] = {
      {"C6 H12 O6", "C/12*6 H/1*12 O/16*6 "},
      {"c6h12o6", "C/12*6 H/1*12 O/16*6 "},
      {"C6H12O6", "C/12*6 H/1*12 O/16*6 "},
      {"C1H3(C1H2)4C1H3", "C/12*1 H/1*3 C/12*4 H/1*8 C/12*1 H/1*3 "},
      {"Ca(O H)2", "Ca/40*1 O/16*2 H/1*2 "},
      {"(O H)", "O/16*1 H/1*1 "},
      {"Ca(OH)2", "Ca/40*1 "},
      {"13C2 H6", "C/13*2 H/1*6 "},
      {"13 C2 H6", "C/13*2 H/1*6 "},
      {"D2O", "H/2*2 O/16*1 "},
      {"2D", "H/2*1 "},
      {"C0", "C/12*1 "},
      {"0C", "C/12*1 "},
      {"NaCl", ""},
      {"CH4", ""},
      {"Na Cl", "Na/23*1 Cl/35*1 "},
      {"Na1Cl1", "Na/23*1 Cl/35*1 "},
      {"C2H5OH", "C/12*2 H/1*5 "},
      {"CO", "Co/59*1 "},
      {"C2,H6.O", "C/12*2 H/1*6 O/16*1 "},
      {"C#2 H!6", "C/12*2 H/1*6 "},
      {"", ""},
      {"((((", ""},
      {")))C2", "C/12*2 "},
      {"C2 Xx3 H2", "C/12*2 "},
      {"300C", ""},           // mass number outside the record
      {"C256", ""},           // count outside the record
      {"(C H)300", ""},       // count times factor outside the record
      {"(C H)-2", ""},        // negative factor
      {"C1 (H2)3", "C/12*1 "},  // a part after a separator cannot start with "("
  };
  for (const auto& c : cases) EXPECT_EQ(Parts(Scan(c.Text)), c.Parts) << c.Text;

  // Parts beyond the 20 that a record holds are dropped, and those already read stay.
  std::string many;
  for (int i = 0; i < 25; ++i) many += "C1";
  EXPECT_EQ(Scan(many).FLeng, 20);
}

TEST(CForm, PartReaderIndex) {
  // The index counts from 1 and is moved on by the reader, so calling again with the same variable
  // walks through the text.
  int32_t index = 1, nr = 0, wt = 0, cnt = 0;
  const std::string text = "13C2 H6";
  ASSERT_TRUE(ScanNextFormPart(text, index, nr, wt, cnt));
  EXPECT_EQ(nr, 6);
  EXPECT_EQ(wt, 13);
  EXPECT_EQ(cnt, 2);
  EXPECT_EQ(index, 5);  // the blank that ended the part is read again
  ASSERT_TRUE(ScanNextFormPart(text, index, nr, wt, cnt));
  EXPECT_EQ(nr, 1);
  // One past the seven characters: the end of the text is reached, and the next call fails with nr
  // = 0.
  EXPECT_EQ(index, 8);
  EXPECT_FALSE(ScanNextFormPart(text, index, nr, wt, cnt));
  EXPECT_EQ(nr, 0);
}

namespace {

// The grammar written out plainly, one character and one state at a time,
// as the reference for the fast scanners.
bool ReferencePart(std::string_view s, int32_t& index, int32_t& nr, int32_t& wt, int32_t& cnt) {
  // The two "after" states remember a separator. After a mass number, "13 C2" still finds its
  // symbol; after a symbol, a digit is still its count ("C 2" reads as C2), but a letter begins
  // the next part.
  enum { start, massDigits, afterMass, letters, afterLetters, countDigits } state = start;
  std::string symbol;
  int32_t mass = 0, count = 0;
  // Capped at a million, so a long run of digits cannot overflow; such a value is still far above
  // 255 and gets rejected later.
  auto grow = [](int32_t v, char c) { return std::min(v * 10 + (c - '0'), 1000000); };
  // A start below 1 skips the loop, leaves the index as it was and fails for want of a symbol.
  int64_t i = index < 1 ? -1 : index;
  for (; i >= 1 && i <= static_cast<int64_t>(s.size()); ++i) {
    const char c = s[i - 1];
    const bool digit = c >= '0' && c <= '9';
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    const bool sep = c == ' ' || c == ',' || c == '.';
    // The index is left on the parenthesis for the formula loop to handle. If only a separator was
    // read so far, the part has no symbol and fails: this is why "C1 (H2)3" ends after C1 but
    // "Ca(O H)2" goes on.
    if (c == '(' || c == ')') break;
    if (!digit && !letter && !sep) continue;  // ignored in every state
    if (state == start) {
      if (digit) state = massDigits, mass = grow(mass, c);
      else if (letter) state = letters, symbol += c;
    } else if (state == massDigits || state == afterMass) {
      if (digit && state == afterMass) break;
      if (digit) mass = grow(mass, c);
      else if (letter) state = letters, symbol += c;
      else state = afterMass;
    } else if (state == letters || state == afterLetters) {
      if (letter && state == afterLetters) break;
      if (digit) state = countDigits, count = grow(count, c);
      else if (letter) symbol += c;
      else state = afterLetters;
    } else {
      if (!digit) break;
      count = grow(count, c);
    }
  }
  // The index moves on failure too. It ends at the character that stopped the part, or one past
  // the text.
  if (i >= 1) index = static_cast<int32_t>(std::min<int64_t>(i, INT32_MAX));
  nr = 0;
  std::string name;
  // Bit 0x20 is the ASCII case bit: clearing it makes the first letter a capital, setting it makes
  // the others small, so "cL" becomes "Cl".
  for (char c : symbol) name += name.empty() ? static_cast<char>(c & ~0x20) : static_cast<char>(c | 0x20);
  const bool deuterium = name == "D";
  if (name.empty() || name.size() > 2) return false;
  nr = deuterium ? 1 : AtomicNumber(name);
  // nr is already set here, so "300C" fails with nr = 6. Callers must go by the result and not by
  // nr.
  if (nr == 0 || mass > 255) return false;
  // A mass of 0 counts as not given. The default is cut to a byte as the record stores it, so the
  // 256 of element 103 becomes 0.
  wt = mass != 0 ? mass : (deuterium ? 2 : IntAtWeight(nr) & 0xFF);
  cnt = count != 0 ? count : 1;
  return true;
}

// The formula loop over parts and groups, on the public part reader.
TFormulaRec ReferenceFormula(std::string_view s) {
  TFormulaRec f;
  const int32_t n = static_cast<int32_t>(s.size());
  // The multiplier of the group being read, 1 outside groups. It is 64 bits wide so that a count
  // of up to a million times any 32-bit factor cannot overflow.
  int64_t factor = 1;
  for (int32_t pos = 1; pos <= n;) {
    if (s[pos - 1] == '(') {
      // The factor stands behind the group but is needed for its parts, so it is read ahead from
      // behind the next ")".
      if (const size_t close = s.find(')', pos); close != std::string_view::npos) {
        // close counts from 0 and p from 1, hence + 2 for the character after the parenthesis. In
        // "Ca(O H)2" close is 6 and p is 8, the position of the "2".
        int32_t p = static_cast<int32_t>(close) + 2;
        const int32_t from = p;
        const int32_t value = ScanDecimal(s, p);
        // ScanDecimal's value alone cannot tell a missing factor from a written 0. The digits it
        // passed over decide: none means 1, while a written 0 stays and ends the formula through
        // the total below.
        bool digits = false;
        for (int32_t k = from; k < p; ++k) digits |= s[k - 1] >= '0' && s[k - 1] <= '9';
        factor = digits ? value : 1;
      }
      ++pos;
    } else if (s[pos - 1] == ')') {
      factor = 1;
      ++pos;
      // Skips the factor, which was already applied at the opening parenthesis; otherwise its
      // digits would be read as the next part's mass number.
      ScanDecimal(s, pos);
    } else {
      int32_t nr, wt, cnt;
      if (!ScanNextFormPart(s, pos, nr, wt, cnt)) break;
      const int64_t total = cnt * factor;
      // Counts must fit a byte, so a total outside 1..255 ends the formula without storing the
      // part.
      if (f.FLeng >= kMaxFormulaParts || total < 1 || total > 255) break;
      f.AtNum[f.FLeng] = static_cast<uint8_t>(nr);
      f.AtWgt[f.FLeng] = static_cast<uint8_t>(wt);
      f.AtCnt[f.FLeng] = static_cast<uint8_t>(total);
      ++f.FLeng;
    }
  }
  return f;
}

}  // namespace

// Random texts over the grammar's characters and a few it ignores: the part
// reader agrees with the plain reference at every start, the formula reader
// with the loop over parts.
TEST(CForm, ScannersAgreeWithReference) {
  // Includes characters that the grammar ignores, among them a tab and two bytes above 127, which
  // are negative where char is signed.
  static constexpr std::string_view kChars = "CcHhNOoSlBrNaKDdXx0123456789012   ,.()+-#\t\xC3\xA4";
  // The fixed seed gives the same texts in each run, so a failure can be repeated.
  std::mt19937 gen(11);
  for (int t = 0; t < 20000; ++t) {
    std::string s;
    const size_t len = gen() % (t % 100 == 0 ? 400 : 30);
    for (size_t k = 0; k < len; ++k) s += kChars[gen() % kChars.size()];
    // Starts run from below the first character to beyond the end, so both out-of-range sides are
    // covered.
    for (int32_t start = -1; start <= static_cast<int32_t>(s.size()) + 2; ++start) {
      int32_t i1 = start, i2 = start, nr1 = -1, nr2 = -1, wt1 = -1, wt2 = -1, cnt1 = -1, cnt2 = -1;
      const bool ok1 = ScanNextFormPart(s, i1, nr1, wt1, cnt1);
      const bool ok2 = ReferencePart(s, i2, nr2, wt2, cnt2);
      ASSERT_EQ(ok1, ok2) << '"' << s << "\" at " << start;
      ASSERT_EQ(i1, i2) << '"' << s << "\" at " << start;
      // Compared on failure as well, whereas mass and count are compared on success only.
      ASSERT_EQ(nr1, nr2) << '"' << s << "\" at " << start;
      if (ok1) {
        ASSERT_TRUE(wt1 == wt2 && cnt1 == cnt2) << '"' << s << "\" at " << start;
      }
    }
    TFormulaRec got;
    // A leftover length shows that the scanner resets the record itself.
    got.FLeng = 7;
    ScanMolFormula(s, got);
    ASSERT_EQ(Parts(got), Parts(ReferenceFormula(s))) << '"' << s << '"';
  }
}

TEST(CForm, AsStringAndReadFromString) {
  TMolForm water(nullptr);
  // MolFormula writes mass numbers, AsString(0) leaves out the usual ones, and FormulaText keeps
  // the text as it was set.
  EXPECT_EQ(water.MolFormula(), "1H2 16O ");
  EXPECT_EQ(water.AsString(0), "H2 O ");
  EXPECT_EQ(water.FormulaText(), "H2O");
  water.SetMolFormula("D2O");
  EXPECT_EQ(water.AsString(0), "D2 O ");
  EXPECT_EQ(water.FormulaText(), "D2O");
  TMolForm again(nullptr);
  again.SetMolFormula(water.MolFormula());
  EXPECT_EQ(again.CompareTo(water), 0);
  EXPECT_EQ(again.AtWgt(1), 2);
  again.SetMolFormula("13C2 H6");
  // 2 * 13 + 6 * 1 = 32 uses the mass numbers; the exact mass below goes by the element, with 12.0
  // for each carbon.
  EXPECT_EQ(again.NominalMolWgt(), 32);
  EXPECT_DOUBLE_EQ(again.ExactMolWgt(), 2 * 12.0 + 6 * 1.007825);
  // mass numbers survive writing and reading, also after a single atom
  for (const char* text : {"C1 O2", "C2 H5 O H", "13C 13C 2D O", "Fm Lr", "N1 H4 Cl1"}) {
    TMolForm a(nullptr), b(nullptr);
    a.SetMolFormula(text);
    b.SetMolFormula(a.MolFormula());
    EXPECT_EQ(b.MolFormula(), a.MolFormula()) << text;
    EXPECT_EQ(b.NominalMolWgt(), a.NominalMolWgt()) << text;
  }
  TMolForm co2(nullptr);
  co2.SetMolFormula("C O2");
  // The count 1 is written out because a mass number follows: in "12C 16O2" the 16 would be read
  // as the carbon's count.
  EXPECT_EQ(co2.MolFormula(), "12C1 16O2 ");
  EXPECT_EQ(co2.AsString(0), "C O2 ");
  TMolForm copy(nullptr);
  copy.SetMolFormula(again.MolFormula());
  EXPECT_EQ(copy.NominalMolWgt(), 32);
  copy.Clear();
  EXPECT_EQ(copy.AsString(0), "");
  EXPECT_EQ(copy.AsString(1), "");
  // The group after the blank ends the reading, so two parts remain. Neither Clear nor
  // ReadFromString touches the formula text, which is still the one set before.
  copy.ReadFromString("C2 H6 (O H)2");
  EXPECT_EQ(copy.AsString(0), "C2 H6 ");
  EXPECT_EQ(copy.FormulaText(), "13C2 1H6 ");
  // Parts count from 1; reading at 0 or beyond the last part gives 0.
  EXPECT_EQ(copy.AtNum(0), 0);
  EXPECT_EQ(copy.AtNum(3), 0);
  // An unknown element is ignored, a count is cut to a byte (258 - 256 = 2), and a part count
  // above 20 is ignored.
  copy.SetAtNum(1, 104);
  EXPECT_EQ(copy.AtNum(1), 6);
  copy.SetAtCnt(1, 258);
  EXPECT_EQ(copy.AtCnt(1), 2);
  copy.SetNumAtoms(21);
  EXPECT_EQ(copy.NumAtoms(), 2);
  EXPECT_EQ(ChemElem(0, 12, 1, 0), "");
  EXPECT_EQ(ChemElem(6, 12, 0, 0), "");
  EXPECT_EQ(ChemElem(6, 13, 1, 1), "13C");
}

TEST(CForm, CompareTo) {
  // Equal parts are summed first, so order and splitting do not matter. 0 means equal, 1 that A
  // contains B, 2 that B contains A, -1 neither, -2 that one side is empty. Isotopes count as
  // different parts: 13C1 H4 does not contain C1 H4.
  struct {
    const char* A;
    const char* B;
    int32_t Result;
  } const cases[] = {
      {"C2 H6 O1", "C1 H3 O1 C1 H3", 0}, {"C2H6O1", "C2H4", 1}, {"C2H4", "C2H6O1", 2},
      {"C2H6", "C2H4O1", -1},            {"", "C2H4", -2},      {"C2H4", "", -2},
      {"13C1 H4", "C1 H4", -1},          {"D2O", "H2O1", -1},   {"H1 H1 O1", "H2O1", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(CompareFormulas(Scan(c.A), Scan(c.B)), c.Result) << c.A << " / " << c.B;
  // 20 distinct parts on each side
  TFormulaRec a, b;
  // Elements 1..20 against 21..40: both records are full and share nothing, the largest number of
  // different parts a comparison can meet.
  for (int32_t k = 0; k < 20; ++k) {
    a.AtNum[k] = static_cast<uint8_t>(k + 1), a.AtWgt[k] = 1, a.AtCnt[k] = 1;
    b.AtNum[k] = static_cast<uint8_t>(k + 21), b.AtWgt[k] = 1, b.AtCnt[k] = 1;
  }
  a.FLeng = b.FLeng = 20;
  EXPECT_EQ(CompareFormulas(a, b), -1);
}

// Masses against python3-periodictable's formula() (tests/data/make_formula_refs.py):
// exact masses agree to the 1e-6 u of the classical isotope masses, average
// masses within the spread between classical and modern atomic weights.
TEST(CForm, MassesAgainstReference) {
  std::ifstream in(std::string(QEL_TEST_DATA_DIR) + "/formula_refs.txt");
  ASSERT_TRUE(in);
  std::string line;
  int rows = 0;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    // The formula may contain blanks, so it is read up to the tab and the numbers after it by
    // blanks.
    std::string text;
    std::getline(fields, text, '\t');
    double exact, average;
    int32_t nominal, atoms;
    fields >> exact >> average >> nominal >> atoms;
    const TFormulaRec f = Scan(text);
    EXPECT_NEAR(ExactMolWgt(f), exact, 1e-5 * atoms) << text;
    EXPECT_NEAR(ChemMolWgt(f), average, 0.006 * atoms) << text;
    EXPECT_EQ(NominalMolWgt(f), nominal) << text;
    ++rows;
  }
  // Guards against a truncated file, with which the loop would pass having compared little or
  // nothing.
  EXPECT_EQ(rows, 20);
}
