// A structure to point at: the atom under the mouse is ringed, the atoms of
// the ring next to it are marked, and the status line names both; the
// molecular formula stands above.  On the desktop it opens a window; without
// one (or with QEL_HOST=headless) it writes its picture after a scripted
// mouse move:  chem_pick [folder] [structures.sdf]
#include <cmath>
#include <cstdio>
#include <exception>
#include <string>

#include "qel/chem/Qel_cdata.h"
#include "qel/chem/Qel_cform.h"
#include "qel/chem/Qel_chemgrph.h"
#include "qel/platform/ExtCtrls.h"
#include "qel/platform/Forms.h"
#include "qel/platform/TextFile.h"

using namespace qel;

namespace {

// A structure drawing that marks one atom and one ring over the diagram.
class TPickGraph : public TChemGraph {
 public:
  using TChemGraph::TChemGraph;
  int32_t HotAtom = 0;
  RingType HotRing;

  // Where the latest drawing put an atom.
  TPoint AtomPixel(int32_t a) const { return StructureToPixel(Structure->AtCoords(a, 1), Structure->AtCoords(a, 2)); }

  void Paint() override {
    TChemGraph::Paint();
    if (SuppressPaint() || Structure->NAtoms() == 0) return;
    TCanvas& c = Canvas();
    auto at = [&](int32_t a) { return AtomPixel(a); };
    c.Pen().SetStyle(psSolid);
    c.Pen().SetMode(pmCopy);
    c.Pen().SetColor(0x2090E0);
    c.Brush().SetStyle(bsClear);
    for (int32_t k = 0; k < HotRing.RingSize; ++k) {
      const TPoint p = at(HotRing.AtList[k]);
      c.Ellipse(p.X - 5, p.Y - 5, p.X + 6, p.Y + 6);
    }
    if (HotAtom == 0) return;
    const TPoint p = at(HotAtom);
    c.Pen().SetColor(0x1030D0);
    c.Pen().SetWidth(2);
    c.Ellipse(p.X - 12, p.Y - 12, p.X + 13, p.Y + 13);
    c.Pen().SetWidth(1);
  }
};

class TPickForm : public TForm {
 public:
  explicit TPickForm(const TCTab& Molecule) : TForm(nullptr) {
    SetCaption("Qel structure picking");
    SetBounds(80, 80, 560, 460);
    SetColor(0xF4F1EE);
    Font().SetName("DejaVu Sans");
    Font().SetSize(10);

    FStatus = new TPanel(this);
    FStatus->SetParent(this);
    FStatus->SetAlign(alBottom);
    FStatus->SetHeight(28);
    FStatus->SetAlignment(taLeftJustify);
    FStatus->SetCaption("  Point at an atom.");

    FFormula = new TMolForm(this);
    FFormula->SetParent(this);
    FFormula->SetBounds(12, 2, 536, 28);
    FFormula->Font().SetSize(14);
    FFormula->SetAlignment(taLeftJustify);
    FFormula->SetTransparent(true);
    TFormulaRec formula;
    Molecule.CalcMolecularFormula(formula);
    FFormula->SetFormula(formula);
    FFormula->ShowIt();

    FGraph = new TPickGraph(this);
    FGraph->SetParent(this);
    FGraph->SetBounds(12, 50, 536, 370);
    FGraph->SetColorBkg(clWhite);
    FGraph->SetFrameStyle(fsLowered);
    FGraph->SetDisplayMode(dmHeteroOnly);
    FGraph->SetMaxBondLeng(44);
    FGraph->SetCursor(crCross);
    FGraph->Structure->CopyFrom(Molecule);
    double minX, minY, maxX, maxY, cx, cy;
    FBond = Molecule.CalcMolExtents(minX, minY, maxX, maxY, cx, cy);
    FGraph->OnMoveOverStruct = [this](TObject*, int32_t Atom, double Dist, TShiftState, double x, double y) {
      Point(Dist < 0.6 * FBond ? Atom : 0, x, y);
    };
    FGraph->OnMouseLeave = [this](TObject*) { Point(0, 0, 0); };
  }

  TPickGraph* Graph() const { return FGraph; }

 private:
  void Point(int32_t Atom, double x, double y) {
    RingType ring;
    ring.RingSize = 0;
    if (Atom != 0) FGraph->FindRingNextToCursor(static_cast<float>(x), static_cast<float>(y), ring);
    if (Atom == FGraph->HotAtom && ring.RingSize == FGraph->HotRing.RingSize &&
        std::equal(ring.AtList.begin(), ring.AtList.begin() + ring.RingSize, FGraph->HotRing.AtList.begin()))
      return;
    FGraph->HotAtom = Atom;
    FGraph->HotRing = ring;
    FGraph->Paint();
    if (Atom == 0) {
      FStatus->SetCaption("  Point at an atom.");
      return;
    }
    const TCTab& t = *FGraph->Structure;
    std::string text = "  Atom " + std::to_string(Atom) + ": " + CElemName(t.AtNum(Atom)) + ", " +
                       std::to_string(t.NBonds(Atom)) + (t.NBonds(Atom) == 1 ? " bond" : " bonds");
    if (t.NrHAtoms(Atom) > 0) text += ", " + std::to_string(t.NrHAtoms(Atom)) + " H";
    text += ring.RingSize ? "; the nearest ring has " + std::to_string(ring.RingSize) + " atoms." : "; in no ring.";
    FStatus->SetCaption(text);
  }

  TPanel* FStatus = nullptr;
  TMolForm* FFormula = nullptr;
  TPickGraph* FGraph = nullptr;
  double FBond = 1;
};

}  // namespace

int main(int argc, char** argv) {
  const std::string folder = argc > 1 ? argv[1] : ".";
  const std::string sdf = argc > 2 ? argv[2] : QEL_SOURCE_DIR "/qel/chem/tests/data/nci_rings.sdf";
  try {
    TTextFile in(sdf);
    in.Reset();
    TCTab molecule(nullptr);
    TProps props;
    for (int k = 0; k <= 5; ++k)  // the sixth record: a dibromofluorescein
      if (!molecule.ReadFromMDLSDFile(in, props)) throw Exception("chem_pick: too few records in " + sdf);
    const bool desktop = DesktopHost();
    if (!desktop) Application().SetVirtualClock(true);
    TPickForm form(molecule);
    if (desktop) {
      Application().SetMainForm(&form);
      Application().Run();
      return 0;
    }

    // No window: point next to the ring oxygen and keep the picture.
    form.Show();
    Application().ProcessMessages();
    int32_t oxygen = 1;
    for (int32_t a = 1; a <= molecule.NAtoms(); ++a)
      if (molecule.AtNum(a) == 8 && molecule.NBonds(a) == 2) oxygen = a;
    const TPoint p = form.Graph()->AtomPixel(oxygen);
    Application().Dispatch(TMessage::MouseMove(form.Graph(), {}, p.X + 4, p.Y - 3));
    Application().ProcessMessages();
    TBitmap picture;
    form.PaintTo(picture);
    picture.SaveToFile(folder + "/chem_pick.png");
    std::printf("%s\n", (folder + "/chem_pick.png").c_str());
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}
