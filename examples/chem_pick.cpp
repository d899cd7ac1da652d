// A structure to point at: the atom under the mouse is ringed, the atoms of
// the ring next to it are marked, and the status line names both; the
// molecular formula stands above.  On the desktop and without a folder it
// opens a window (the drawing follows its size, down to a least size that
// still shows every status line whole); else (or with QEL_HOST=headless) it
// writes its picture after a scripted mouse move:
//   chem_pick [folder] [structures.sdf]
#include <algorithm>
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
#include "least_size.h"
#include "picture_output.h"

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

// What the status line says of an atom and the ring next to it (RingSize 0:
// none).
std::string StatusText(const TCTab& t, int32_t Atom, int32_t RingSize) {
  std::string text = "  Atom " + std::to_string(Atom) + ": " + CElemName(t.AtNum(Atom)) + ", " +
                     std::to_string(t.NBonds(Atom)) + (t.NBonds(Atom) == 1 ? " bond" : " bonds");
  if (t.NrHAtoms(Atom) > 0) text += ", " + std::to_string(t.NrHAtoms(Atom)) + " H";
  text += RingSize ? "; the nearest ring has " + std::to_string(RingSize) + " atoms." : "; in no ring.";
  return text;
}

constexpr int32_t kGraphW = 536, kGraphH = 370, kBond = 44;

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
    FFormula->SetAnchors({akLeft, akTop, akRight});
    FFormula->Font().SetSize(14);
    FFormula->SetAlignment(taLeftJustify);
    FFormula->SetTransparent(true);
    TFormulaRec formula;
    Molecule.CalcMolecularFormula(formula);
    FFormula->SetFormula(formula);
    FFormula->ShowIt();

    FGraph = new TPickGraph(this);
    FGraph->SetParent(this);
    FGraph->SetBounds(12, 50, kGraphW, kGraphH);
    FGraph->SetAnchors({akLeft, akTop, akRight, akBottom});
    FGraph->SetColorBkg(clWhite);
    FGraph->SetFrameStyle(fsLowered);
    FGraph->SetDisplayMode(dmHeteroOnly);
    FGraph->SetMaxBondLeng(kBond);
    // The bonds grow and shrink with the panel.
    FGraph->OnResize = [this](TObject*) {
      const double f = std::min(static_cast<double>(FGraph->Width()) / kGraphW,
                                static_cast<double>(FGraph->Height()) / kGraphH);
      FGraph->SetMaxBondLeng(std::max(8, static_cast<int32_t>(std::lround(kBond * f))));
    };
    FGraph->SetCursor(crCross);
    FGraph->Structure->CopyFrom(Molecule);
    double minX, minY, maxX, maxY, cx, cy;
    FBond = Molecule.CalcMolExtents(minX, minY, maxX, maxY, cx, cy);
    FGraph->OnMoveOverStruct = [this](TObject*, int32_t Atom, double Dist, TShiftState, double x, double y) {
      Point(Dist < 0.6 * FBond ? Atom : 0, x, y);
    };
    FGraph->OnMouseLeave = [this](TObject*) { Point(0, 0, 0); };
    // The least size shows the longest status line and half the drawing.
    TBitmap measure(1, 1);
    measure.Canvas().Font().Assign(&FStatus->Font());
    int32_t widest = 0;
    for (int32_t a = 1; a <= Molecule.NAtoms(); ++a)
      widest = std::max(widest, measure.Canvas().TextWidth(StatusText(Molecule, a, 99)));
    SetMinSize(std::max(widest + 16, kGraphW / 2 + 24), FGraph->Top() + kGraphH / 2 + 8 + FStatus->Height());
  }

  // The mean bond of the drawing in pixels.
  double BondPixels() const {
    const TCTab& t = *FGraph->Structure;
    double sum = 0;
    int32_t n = 0;
    for (int32_t a = 1; a <= t.NAtoms(); ++a)
      for (int32_t k = 1; k <= t.NBonds(a); ++k) {
        const TPoint p = FGraph->AtomPixel(a), q = FGraph->AtomPixel(t.AtConnTo(a, k));
        sum += std::hypot(p.X - q.X, p.Y - q.Y);
        ++n;
      }
    return n ? sum / n : 0;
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
    FStatus->SetCaption(StatusText(*FGraph->Structure, Atom, ring.RingSize));
  }

  TPanel* FStatus = nullptr;
  TMolForm* FFormula = nullptr;
  TPickGraph* FGraph = nullptr;
  double FBond = 1;
};

}  // namespace

int main(int argc, char** argv) {
  const TPictureOutput out(argc, argv);
  const std::string sdf = argc > 2 ? argv[2] : QEL_SOURCE_DIR "/qel/chem/tests/data/nci_rings.sdf";
  try {
    TTextFile in(sdf);
    in.Reset();
    TCTab molecule(nullptr);
    TProps props;
    for (int k = 0; k <= 5; ++k)  // the sixth record: a dibromofluorescein
      if (!molecule.ReadFromMDLSDFile(in, props)) throw Exception("too few records in " + sdf);
    const bool desktop = out.Window();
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
    out.Save(picture, "chem_pick.png");
    std::printf("%s\n", LeastSize(form).c_str());
    const double bond = form.BondPixels();
    form.SetBounds(form.Left(), form.Top(), 2 * form.Width(), 2 * form.Height());
    Application().ProcessMessages();
    std::printf("at twice the size the drawing is %.1f times as large\n", form.BondPixels() / bond);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "chem_pick: %s\n", e.what());
    return 1;
  }
}
