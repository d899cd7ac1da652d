// Twelve structures of the NCI test set on a form: each a structure drawing
// (heteroatoms labelled with their hydrogens and charges) with its molecular
// formula beside it, drawn transparently over the form, and its name below:
//   chem_structures [folder] [structures.sdf]
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "qel/chem/Qel_cform.h"
#include "qel/chem/Qel_chemgrph.h"
#include "qel/platform/Forms.h"
#include "qel/platform/TextFile.h"
#include "picture_output.h"

using namespace qel;

int main(int argc, char** argv) {
  const TPictureOutput out(argc, argv);
  const std::string sdf = argc > 2 ? argv[2] : QEL_SOURCE_DIR "/qel/chem/tests/data/nci_rings.sdf";
  // Records of the file: nitro groups, an imine, a xanthene, a phosphine, a
  // quaternary ammonium, nitriles, an alkyne, a copper chelate, ...
  const int picks[] = {2, 3, 5, 9, 12, 15, 23, 27, 37, 47, 192, 271};
  try {
    TTextFile in(sdf);
    in.Reset();
    TProps props;
    std::vector<std::unique_ptr<TCTab>> records;
    while (!in.Eof()) {
      auto t = std::make_unique<TCTab>(nullptr);
      if (t->ReadFromMDLSDFile(in, props)) records.push_back(std::move(t));
    }

    constexpr int kCols = 3, kCellW = 372, kCellH = 184, kGraphW = 232, kGraphH = 172;
    TForm form(nullptr);
    form.SetBounds(0, 0, kCols * kCellW + 8, 4 * kCellH + 8);
    form.SetColor(0xF4F1EE);
    form.Font().SetName("DejaVu Sans");
    form.Font().SetSize(9);
    std::vector<std::pair<TPoint, std::string>> names;
    for (int k = 0; k < 12; ++k) {
      if (picks[k] >= static_cast<int>(records.size())) break;
      const TCTab& t = *records[static_cast<size_t>(picks[k])];
      const int x = 8 + (k % kCols) * kCellW, y = 8 + (k / kCols) * kCellH;
      auto* graph = new TChemGraph(&form);
      graph->SetParent(&form);
      graph->SetBounds(x, y, kGraphW, kGraphH);
      graph->SetColorBkg(clWhite);
      graph->SetFrameStyle(fsSimple);
      graph->SetDisplayMode(dmHeteroOnly);
      graph->SetMaxBondLeng(24);
      graph->Structure->CopyFrom(t);

      TFormulaRec formula;
      t.CalcMolecularFormula(formula);
      auto* molForm = new TMolForm(&form);
      molForm->SetParent(&form);
      molForm->SetBounds(x + kGraphW + 6, y + kGraphH / 2 - 26, kCellW - kGraphW - 14, 28);
      molForm->Font().SetName("DejaVu Sans");
      molForm->Font().SetSize(12);
      molForm->SetColorTxt(0x503010);
      molForm->SetAlignment(taLeftJustify);
      molForm->SetTransparent(true);
      molForm->SetFormula(formula);
      molForm->ShowIt();
      names.push_back({TPoint{x + kGraphW + 10, y + kGraphH / 2 + 12}, t.StrucName()});
    }
    TBitmap picture;
    form.PaintTo(picture);
    TCanvas& c = picture.Canvas();
    c.Font().Assign(&form.Font());
    c.Font().SetColor(0x707070);
    c.Brush().SetStyle(bsClear);
    for (const auto& [at, name] : names) c.TextOut(at.X, at.Y, name);
    out.Save(picture, "chem_structures.png");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "chem_structures: %s\n", e.what());
    return 1;
  }
  return 0;
}
