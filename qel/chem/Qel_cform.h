// Molecular formulae: the record TFormulaRec (up to 20 parts, each an element,
// a mass number and a count), the text grammar with parenthesised groups, the
// text output, the average, exact and nominal masses and the comparison of two
// compositions.  TMolForm holds one formula, walks through the formulae of
// a nominal or exact mass within element count ranges, and shows the formula
// with sub- and superscripts.
//
// Grammar: a part is an optional mass number, an element symbol (any case; "D"
// is hydrogen of mass 2) and an optional count.  Letters up to the next digit
// or separator (blank, comma, period) form one symbol, so elements written back
// to back need a count or a separator between them (C6H12O6, Na Cl).  "(" takes
// its factor from the number after the first ")" that follows it; groups do not
// nest.  Parsing stops at the first part that cannot be read; the parts read
// before stay.  Also outside the record and therefore stopping the parse: a
// 21st part, a mass number above 255 and a count times group factor outside
// 1..255.
//
// Masses in u from the element tables (Qel_cdata.h): ChemMolWgt and ExactMolWgt
// use the element's values whatever the part's mass number; NominalMolWgt sums
// mass number times count.
//
// Owners: every constructor's AOwner may be nullptr; an owner deletes what it
// owns, an object without one is the caller's to delete.
// Threads: the free routines are pure; a TMolForm has one owner at a time.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "qel/platform/Controls.h"

namespace qel {

constexpr int32_t kMaxFormulaParts = 20;

struct TFormulaRec {
  int32_t FLeng = 0;                          // parts in use, 0..20
  std::array<uint8_t, kMaxFormulaParts> AtNum{};  // part k is element k - 1
  std::array<uint8_t, kMaxFormulaParts> AtWgt{};
  std::array<uint8_t, kMaxFormulaParts> AtCnt{};
};

enum TIsotVisib : uint8_t { ivNone, ivSpecial, ivAlways };

// Reads one part at the 1-based index; see the grammar above.
bool ScanNextFormPart(std::string_view Instring, int32_t& index, int32_t& AtNr, int32_t& AtWt, int32_t& AtNum);
// Replaces Form by the parts of the text, with groups.
void ScanMolFormula(std::string_view mform, TFormulaRec& Form);
// Replaces Form by the parts of the text up to the first parenthesis.
void ReadFormulaFromString(std::string_view Instring, TFormulaRec& Form);
// Every part followed by a blank; format 1 writes mass numbers ("1H2 16O "),
// and the count 1 of a part that is not the last ("12C1 16O2 "), so that the
// text reads back as the same formula.
std::string FormulaAsString(const TFormulaRec& Form, int32_t fmt);
// One part: "" for an atomic number outside 1..103 or a count below 1.
std::string ChemElem(int32_t AtNr, int32_t AtWt, int32_t Count, uint8_t Format);
double ChemMolWgt(const TFormulaRec& Form);
double ExactMolWgt(const TFormulaRec& Form);
int32_t NominalMolWgt(const TFormulaRec& Form);
// 0 same composition, 1 Form contains Other, 2 Form is contained in Other,
// -1 neither, -2 either formula is empty.
int32_t CompareFormulas(const TFormulaRec& Form, const TFormulaRec& Other);

class TMolForm : public TGraphicControl {
 public:
  explicit TMolForm(TComponent* AOwner);

  // Read: AsString(1).  Write: stores the text and parses it with groups.
  std::string MolFormula() const { return AsString(1); }
  void SetMolFormula(const std::string& Value);
  // The text last given to MolFormula.
  const std::string& FormulaText() const { return FFormulStr; }
  int32_t NumAtoms() const { return FForm.FLeng; }
  void SetNumAtoms(int32_t Value);  // 1..20; other values are ignored
  int32_t AtNum(int32_t idx) const;
  void SetAtNum(int32_t idx, int32_t Value);  // 1..103 only
  int32_t AtWgt(int32_t idx) const;
  void SetAtWgt(int32_t idx, int32_t Value);  // the low byte
  int32_t AtCnt(int32_t idx) const;
  void SetAtCnt(int32_t idx, int32_t Value);  // the low byte
  const TFormulaRec& Formula() const { return FForm; }
  void SetFormula(const TFormulaRec& Value) { FForm = Value; }

  bool ScanNextFormPart(std::string_view Instring, int32_t& index, int32_t& AtNr, int32_t& AtWt, int32_t& AtNum) const {
    return qel::ScanNextFormPart(Instring, index, AtNr, AtWt, AtNum);
  }
  void ScanMolFormula(std::string_view mform);
  void ReadFromString(std::string_view Instring);
  std::string AsString(int32_t fmt) const { return FormulaAsString(FForm, fmt); }
  void Clear();
  double ChemMolWgt() const { return qel::ChemMolWgt(FForm); }
  double ExactMolWgt() const { return qel::ExactMolWgt(FForm); }
  int32_t NominalMolWgt() const { return qel::NominalMolWgt(FForm); }
  int32_t CompareTo(const TMolForm& OtherFormula) const { return CompareFormulas(FForm, OtherFormula.FForm); }

  // Formula search.  HighF lists the elements (atomic number, mass number,
  // largest count), LowF the smallest count of the same positions.  Each find
  // call delivers the next formula whose nominal mass equals Round(mass), or
  // whose exact mass lies strictly within tol of mass, into Formula(),
  // counting down from all largest counts, the last position fastest; zero
  // counts stay in the formula.  With CheckPlausibility, nH + nF + nCl + nBr +
  // nI <= 2 nC + nN + 2 must hold too.  After the last combination the call
  // gives false, and the call after that starts again from the largest counts.
  // An empty element list gives false.  Combinations that cannot reach the
  // mass are skipped in blocks; a call tests at most 10^8 combinations and
  // then gives false.
  bool InitFindFormula(double mass, double tol, const TFormulaRec& LowF, const TFormulaRec& HighF);
  bool FindFormulaNominalMass(bool CheckPlausibility) { return FindFormula(CheckPlausibility, false); }
  bool FindFormulaExactMass(bool CheckPlausibility) { return FindFormula(CheckPlausibility, true); }

  // ---- display ----
  // The formula drawn as element symbols with the counts as subscripts and,
  // by IsotopeVis, the mass numbers as superscripts (hydrogen of mass 2 as D
  // while UseDeuterium is set), or as the raw text (ShowAsText), aligned in
  // the control and cut at its edges; the height follows the font (twice the
  // height of "M" at 0.8 x the font size + 1 point).  A transparent control
  // shows its parent wherever no glyph covers it.  Setters of a changed value
  // paint at once (ColorBkg, ColorTxt) or refresh (the others); Transparent
  // invalidates when set and paints when cleared.
  TAlignment Alignment() const { return FAlignment; }
  void SetAlignment(TAlignment Value);
  TColor ColorBkg() const { return FColorBkg; }
  void SetColorBkg(TColor Value);
  TColor ColorTxt() const { return FColorTxt; }
  void SetColorTxt(TColor Value);
  TIsotVisib IsotopeVis() const { return FIsotVis; }
  void SetIsotopeVis(TIsotVisib Value);
  bool ShowAsText() const { return FShowAsText; }
  void SetShowAsText(bool Value);
  bool Transparent() const { return FTransparent; }
  void SetTransparent(bool Value);
  bool UseDeuterium() const { return FUseDeuterium; }
  void SetUseDeuterium(bool Value);
  // Refreshes the display.
  void ShowIt() { RefreshDisplay(); }
  // From another TMolForm: alignment, colours, formula, search state and the
  // display switches (not font, size or events), then a refresh.
  void Assign(const TPersistent* Source) override;
  void Paint() override;

 protected:
  void AssignTo(TPersistent* Dest) const override;
  // Invalidates when transparent, otherwise paints at once.
  void RefreshDisplay();
  bool FindFormula(bool CheckPlausibility, bool ExactMass);

  TAlignment FAlignment = taCenter;
  TColor FColorBkg = clBtnFace;
  TColor FColorTxt = clBlack;
  TFormulaRec FForm;
  std::string FFormulStr = "H2O";
  double FMassBForm = 0;
  double FTolBForm = 0.05;
  TFormulaRec FLowBForm;
  TFormulaRec FHighBForm;
  std::array<int32_t, kMaxFormulaParts> FPermutCnt{};
  bool FSearchDone = false;  // the last combination was a hit; the next call gives false
  bool FUseDeuterium = true;
  bool FShowAsText = false;
  bool FTransparent = false;
  TIsotVisib FIsotVis = ivSpecial;

 private:
  TBitmap FResultBmp;
  TBitmap FMaskBmp;
};

}  // namespace qel
