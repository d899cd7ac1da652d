// The structure-drawing control: labels, bond trimming (against a Python
// model), fitting, frames, display attributes, the mouse, every structure of
// the NCI fixture drawn in all modes, bad input, and a golden picture.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "qel/charts/tests/Golden.h"
#include "qel/chem/Qel_cdata.h"
#include "qel/chem/Qel_chemgrph.h"
#include "qel/chem/detail/BondTrim.h"
#include "qel/chem/tests/ChemMolBuilder.h"
#include "qel/core/Qel_univconst.h"
#include "qel/platform/CanvasRecorder.h"
#include "qel/platform/Forms.h"
#include "qel/platform/TextFile.h"
#include "qel/platform/tests/AppGuard.h"
#include "qel/platform/tests/PressElsewhere.h"

namespace {

using namespace qel;
using qel::test::Mol;

// Test access to the control: it exposes the label and raw drawing methods and adds helpers that
// edit Structure while painting is suppressed. A test can so build a molecule first and then
// choose the paint or box drawing whose transform it examines.
class TTestGraph : public TChemGraph {
 public:
  using TChemGraph::TChemGraph;
  using TChemGraph::ConstructElemSymb;
  using TChemGraph::DrawMolRaw;
  // A copy of the transform the latest drawing left. A point goes to pixels as x * Scale + OffX
  // and OffY - y * Scale, so y is subtracted because pixel rows grow downwards.
  TTransForm Transform() const { return FTransForm; }
  // Drops the length ConstructElemSymb returns and hands back just the text; an atom without a
  // symbol gives an empty string.
  std::string Label(int32_t AtIx) const {
    std::string s;
    ConstructElemSymb(AtIx, s);
    return s;
  }
  // Places atom AtIx at (x, y) without painting.
  void Place(int32_t AtIx, float x, float y) {
    // The whole entry is read, changed and written back, so the element, charge and display
    // attributes of the atom survive the move.
    CTElem e = Structure->AtomEntries(AtIx);
    e.Coords = {x, y, 0};
    // The earlier setting is put back instead of a plain false, so a caller that has suppressed
    // painting can place many atoms and stays suppressed, as the golden picture does. Going back
    // to false is itself a paint, as SettersPaintOnlyOnChange counts it.
    const bool keep = SuppressPaint();
    SetSuppressPaint(true);
    Structure->SetAtomEntries(AtIx, e);
    SetSuppressPaint(keep);
  }
  // Ends with painting switched on whatever the setting was before, so a test that wants it
  // suppressed must say so after Load.
  void Load(const TCTab& t) {
    SetSuppressPaint(true);
    Structure->CopyFrom(t);
    SetSuppressPaint(false);
  }
};

// The two ends of one recorded line in canvas pixels, y growing downwards.
struct TLine {
  TPoint From, To;
};

// Gives one entry per LineTo in drawing order, so a double bond yields two and a triple bond
// three; tests index into this order.
std::vector<TLine> Lines(const TCanvasRecorder& r) {
  std::vector<TLine> lines;
  for (const TCanvasRecord* c : r.Calls(TCanvasOp::LineTo)) lines.push_back({c->Points[0], c->Points[1]});
  return lines;
}

// The label strings in the order they were drawn; the tests compare the order as well as the
// words.
std::vector<std::string> Texts(const TCanvasRecorder& r) {
  std::vector<std::string> t;
  for (const TCanvasRecord* c : r.Calls(TCanvasOp::TextOut)) t.push_back(c->Text);
  return t;
}

// Reads records until ReadFromMDLSDFile returns false. A record that fails to read ends the loop
// just as the end of the file does, so a test that depends on the full set has to check the size,
// as the one expecting 300 does.
std::vector<std::unique_ptr<TCTab>> NciStructures() {
  std::vector<std::unique_ptr<TCTab>> all;
  TTextFile F(std::string(QEL_TEST_DATA_DIR) + "/nci_rings.sdf");
  F.Reset();
  TProps props;
  for (;;) {
    // A fresh table per record: the pointer moves into the vector, while the table a failed last
    // read used is dropped.
    auto t = std::make_unique<TCTab>(nullptr);
    if (!t->ReadFromMDLSDFile(F, props)) break;
    all.push_back(std::move(t));
  }
  return all;
}

// ---- labels ------------------------------------------------------------------------

TEST(ChemGraphLabels, HydrogensAndChargesByKey) {
  // The central atom 1 with carbon neighbours bonded by the listed types.
  struct Case {
    const char* atom;
    int charge;
    // Bond types as the table numbers them: 1 single, 2 double, 3 triple, 4 aromatic; type - 1
    // indexes the characters "-=#:" below.
    std::vector<int> bonds;
    // The label expected in full. A charge does not have to appear in it: O with -1 and no bonds,
    // N with +2 and Fe with +2 stay bare.
    const char* label;
  } cases[] = {
      {"N", 1, {}, "NH4+"},        {"N", -1, {1, 1}, "N-"},     {"O", 1, {1}, "OH2+"},     {"O", 0, {}, "O"},
      {"N", 0, {}, "NH3"},         {"N", 0, {1}, "NH2"},        {"N", 0, {2}, "NH"},       {"N", 0, {3}, "N"},
      {"N", -1, {1}, "NH-"},       {"N", -1, {2}, "N-"},        {"N", -1, {3}, "N-"},       {"N", 1, {1}, "NH3+"},
      {"N", 1, {1, 1}, "NH2+"},    {"N", 1, {1, 1, 1}, "NH+"},  {"N", 1, {1, 1, 2}, "N+"}, {"N", 1, {4, 4}, "N"},
      {"P", 0, {1, 1, 1}, "P"},    {"P", 1, {1, 1, 1, 1}, "P+"}, {"O", -1, {1}, "O-"},      {"O", -1, {}, "O"},
      {"O", -1, {2}, "O-"},         {"O", 0, {1}, "OH"},         {"O", 0, {2}, "O"},        {"O", 1, {2}, "OH+"},
      {"O", 1, {1, 1}, "OH+"},     {"O", 1, {1, 2}, "O"},       {"S", 0, {1, 1}, "S"},     {"S", 0, {1}, "SH"},
      {"O", 0, {4}, "O"},          {"Cl", -1, {}, "Cl-"},       {"Na", 1, {}, "Na+"},      {"C", 1, {1, 1, 1}, "C+"},
      {"C", 0, {1}, "C"},          {"Fe", 2, {}, "Fe"},         {"N", 2, {}, "N"},         {"C", -1, {1, 1, 1}, "C-"},
  };
  for (const Case& c : cases) {
    // Builds the two strings Mol takes. For N with bonds {1, 1, 2} they become "N C C C " and "1-2
    // 1-3 1=4 ": the neighbour for index k is atom k + 2, since atom 1 is the centre.
    std::string atoms = std::string(c.atom) + " ", bonds;
    for (size_t k = 0; k < c.bonds.size(); ++k) {
      atoms += "C ";
      bonds += "1" + std::string(1, "-=#:"[c.bonds[k] - 1]) + std::to_string(k + 2) + " ";
    }
    TTestGraph g(nullptr);
    g.Load(*Mol(atoms, bonds));
    // The charge goes straight into the table after loading, so charges such as +2 and -1 are set
    // in one way and need no notation in the atom string.
    g.Structure->SetAtCharge(1, static_cast<int8_t>(c.charge));
    std::string label;
    // The returned length is checked apart from the text, since both are results of the call:
    // "NH4+" must return 4.
    EXPECT_EQ(g.ConstructElemSymb(1, label), static_cast<int32_t>(std::string(c.label).size())) << c.label;
    EXPECT_EQ(label, c.label) << c.atom << " charge " << c.charge << " bonds " << c.bonds.size();
  }
}

// ---- trimming ----------------------------------------------------------------------

TEST(ChemGraphTrim, EndPointsAgreeWithThePythonModel) {
  std::ifstream in(std::string(QEL_TEST_DATA_DIR) + "/trim_refs.txt");
  ASSERT_TRUE(in) << "trim_refs.txt";
  std::string line;
  int cases = 0;
  while (std::getline(in, line)) {
    std::istringstream s(line);
    int64_t ax, ay, bx, by, wa, ha, wb, hb, ex[4], drawn;
    // A line holds eight inputs (two centres, then a width and height for the label at each end),
    // the four end coordinates expected and a flag telling whether the bond is drawn.
    s >> ax >> ay >> bx >> by >> wa >> ha >> wb >> hb >> ex[0] >> ex[1] >> ex[2] >> ex[3] >> drawn;
    // TrimBond moves the ends in place, so ax to by hold results from here on. They are compared
    // for undrawn bonds too, which pins down what the function leaves in them when it returns
    // false.
    const bool got = chemdetail::TrimBond(ax, ay, bx, by, wa, ha, wb, hb);
    EXPECT_EQ(got, drawn != 0) << line;
    EXPECT_EQ(ax, ex[0]) << line;
    EXPECT_EQ(ay, ex[1]) << line;
    EXPECT_EQ(bx, ex[2]) << line;
    EXPECT_EQ(by, ex[3]) << line;
    ++cases;
  }
  // Without the count a shortened or empty reference file would pass, since the loop would compare
  // less or nothing.
  EXPECT_EQ(cases, 3016);
}

// Ethanol C-C-O along x, fitted into a 300 x 300 box with bonds of 30
// pixels: font size 10, so s = 6.
TEST(ChemGraphTrim, EthanolByDisplayMode) {
  TBitmap bmp(300, 300);
  TTestGraph g(nullptr);
  g.Load(*Mol("C C O", "1-2 2-3"));
  // The atoms lie at x = 0, 1 and 2, so at 30 pixels a unit, centred on 150, their centres come to
  // 120, 150 and 180.
  for (int a = 1; a <= 3; ++a) g.Place(a, static_cast<float>(a - 1), 0);
  struct Case {
    TCGDispMode mode;
    std::vector<std::string> texts;
    // A label of n characters takes n * s pixels off its end. With s = 6, "C" moves the first end
    // from 120 to 126, "OH" moves the last from 180 to 168, and "3" moves it to 174; an atom
    // without a label keeps its centre.
    std::vector<int> ends;  // x of the two bonds' ends, y is 150 throughout
  } cases[] = {
      {dmSkeleton, {}, {120, 150, 150, 180}},
      {dmHeteroOnly, {"OH"}, {120, 150, 150, 168}},
      {dmAllAtoms, {"C", "C", "OH"}, {126, 144, 156, 168}},
      {dmNumbers, {"1", "2", "3"}, {126, 144, 156, 174}},
  };
  for (const Case& c : cases) {
    TCanvasRecorder rec(bmp.Canvas());
    g.ShowMoleculeInABox(bmp.Canvas(), c.mode, 0, 0, 300, 300, 30);
    // The drawing leaves its font size on the canvas, and s follows from it as 10 / 2 + 1 = 6.
    EXPECT_EQ(bmp.Canvas().Font().Size(), 10);
    EXPECT_EQ(Texts(rec), c.texts) << int(c.mode);
    const std::vector<TLine> lines = Lines(rec);
    ASSERT_EQ(lines.size(), 2u) << int(c.mode);
    for (int k = 0; k < 2; ++k) {
      EXPECT_EQ(lines[k].From, (TPoint{c.ends[2 * k], 150})) << int(c.mode) << " bond " << k;
      EXPECT_EQ(lines[k].To, (TPoint{c.ends[2 * k + 1], 150})) << int(c.mode) << " bond " << k;
    }
  }
}

TEST(ChemGraphTrim, AtomNumbersFromTenTrimLikeTwoCharacters) {
  TBitmap bmp(600, 300);
  TTestGraph g(nullptr);
  std::string bonds;
  // A chain of twelve, so that bond 9-10 joins a one-digit to a two-digit number and 10-11 and
  // 11-12 have two digits at both ends.
  for (int a = 1; a < 12; ++a) bonds += std::to_string(a) + "-" + std::to_string(a + 1) + " ";
  g.Load(*Mol(qel::test::Carbons(12), bonds));
  for (int a = 1; a <= 12; ++a) g.Place(a, static_cast<float>(a), 0);
  TCanvasRecorder rec(bmp.Canvas());
  g.ShowMoleculeInABox(bmp.Canvas(), dmNumbers, 0, 0, 600, 300, 40);  // 40 pixels a bond, s = 7
  const std::vector<TLine> lines = Lines(rec);
  ASSERT_EQ(lines.size(), 11u);
  for (int k = 0; k < 11; ++k) {
    const int a = k + 1, la = a < 10 ? 1 : 2, lb = a + 1 < 10 ? 1 : 2;
    // Both labels shorten the bond by 7 pixels a character: 1-2 keeps 40 - 14 = 26, 9-10 keeps 40
    // - 21 = 19 and 10-11 keeps 40 - 28 = 12.
    EXPECT_EQ(lines[k].To.X - lines[k].From.X, 40 - 7 * (la + lb)) << "bond " << a;
  }
}

TEST(ChemGraphTrim, BondTypesDrawOffsetLines) {
  TBitmap bmp(300, 300);
  TTestGraph g(nullptr);
  // Four bonds from atom 1 going right, up, left and down.
  g.Load(*Mol("C C C C C", "1-2 1=3 1#4 1:5"));
  // Atom 1 sits in the middle and its neighbours one unit away on the axes, so the sideways offset
  // of a double or triple bond shows up in a single coordinate.
  g.Place(1, 0, 0), g.Place(2, 1, 0), g.Place(3, 0, 1), g.Place(4, -1, 0), g.Place(5, 0, -1);
  TCanvasRecorder rec(bmp.Canvas());
  g.ShowMoleculeInABox(bmp.Canvas(), dmSkeleton, 0, 0, 300, 300, 30);
  const std::vector<const TCanvasRecord*> calls = rec.Calls(TCanvasOp::LineTo);
  // One line for the single bond, two for the double, three for the triple and one for the
  // aromatic. The indexes below rest on this order: 0, then 1 and 2, then 3 to 5, then 6.
  ASSERT_EQ(calls.size(), 1u + 2u + 3u + 1u);
  auto seg = [&](int k) { return TLine{calls[k]->Points[0], calls[k]->Points[1]}; };
  EXPECT_EQ(seg(0).From, (TPoint{150, 150}));
  EXPECT_EQ(seg(0).To, (TPoint{180, 150}));
  // double: 1.65 pixels to each side, rounded to 2
  EXPECT_EQ(seg(1).From, (TPoint{152, 150}));
  // Atom 3 has y = 1 and y points up, so its end is 30 pixels above the centre, at 120. The bond
  // is vertical, hence its two lines differ in x.
  EXPECT_EQ(seg(1).To, (TPoint{152, 120}));
  EXPECT_EQ(seg(2).From, (TPoint{148, 150}));
  // triple: the bond itself and 3 pixels to each side
  EXPECT_EQ(seg(3).From, (TPoint{150, 150}));
  // Atom 4 lies to the left, 30 pixels from the centre. This bond is horizontal, so its side lines
  // differ in y.
  EXPECT_EQ(seg(3).To, (TPoint{120, 150}));
  EXPECT_EQ(seg(4).From, (TPoint{150, 147}));
  EXPECT_EQ(seg(5).From, (TPoint{150, 153}));
  // aromatic: one dashed line of width 1; the pen is solid afterwards
  EXPECT_EQ(calls[6]->PenStyle, psDash);
  // The dash must not reach lines drawn before the aromatic bond, nor stay on the canvas for
  // whoever draws next.
  EXPECT_EQ(calls[0]->PenStyle, psSolid);
  EXPECT_EQ(bmp.Canvas().Pen().Style(), psSolid);
  for (const TCanvasRecord* c : calls) EXPECT_EQ(c->PenColor, TColor{0x000080});
}

// ---- fitting and the mouse ---------------------------------------------------------

TEST(ChemGraphFit, TwoAtomsOneUnitApart) {
  TTestGraph g(nullptr);
  g.Load(*Mol("C C", "1-2"));
  g.Place(1, 0, 0);
  g.Place(2, 1, 0);
  // A positive limit caps the bond length: 30 pixels for a bond of one unit gives scale 30. Zero
  // and negative values set no cap, and 500 lies above what fits, so all three give 184, the panel
  // height of 200 less 8 pixels at both edges.
  for (auto [maxBond, scale] : {std::pair{30, 30.0}, std::pair{0, 184.0}, std::pair{-5, 184.0}, std::pair{500, 184.0}}) {
    g.SetMaxBondLeng(maxBond);
    g.Paint();
    EXPECT_DOUBLE_EQ(g.Transform().Scale, scale) << maxBond;
    // The midpoint of the atoms, x = 0.5, must land on the panel's centre: at scale 30 the offset
    // is 150 - 15 = 135.
    EXPECT_DOUBLE_EQ(g.Transform().OffX, 150 - scale * 0.5) << maxBond;
    EXPECT_DOUBLE_EQ(g.Transform().OffY, 100) << maxBond;
  }
  // No Paint follows here, because the setter paints on a change and so replaces the transform
  // itself.
  g.SetDrawUnscaled(true);
  EXPECT_DOUBLE_EQ(g.Transform().Scale, 1.0);
  EXPECT_DOUBLE_EQ(g.Transform().OffX, 0.0);
}

TEST(ChemGraphMouse, ClosestAtomThroughTheLatestTransform) {
  TAppGuard app;
  TTestGraph g(nullptr);
  struct Report {
    // Starts at -1 so that a reported 0, meaning no atom, can be told from a handler that did not
    // run.
    int32_t atom = -1;
    double dist = 0, x = 0, y = 0;
    TShiftState shift;
  } last;
  int moves = 0;
  g.OnMouseMove = [&](TObject*, TShiftState, int32_t, int32_t) { ++moves; };
  g.OnMoveOverStruct = [&](TObject* Sender, int32_t atom, double dist, TShiftState shift, double x, double y) {
    EXPECT_EQ(Sender, &g);
    last = {atom, dist, x, y, shift};
  };
  // The table is still empty: the structure handler is called all the same, with atom 0 and the
  // largest distance, so a handler has to check the atom before using it as an index.
  Application().Dispatch(TMessage::MouseMove(&g, {ssShift}, 40, 30));
  EXPECT_EQ(moves, 1);
  EXPECT_EQ(last.atom, 0);
  EXPECT_EQ(last.dist, static_cast<double>(uc_MaxDouble));
  EXPECT_TRUE(last.shift.Contains(ssShift));

  g.Load(*Mol("C O", "1-2"));
  g.Place(1, 0, 0);
  g.Place(2, 1, 0);
  g.Paint();  // scale 30, offsets 135 and 100
  // Back through the transform, x is (165 - 135) / 30 = 1 and y is (100 - 103) / 30 = -0.1.
  Application().Dispatch(TMessage::MouseMove(&g, {}, 165, 103));
  EXPECT_EQ(last.atom, 2);
  EXPECT_DOUBLE_EQ(last.x, 1.0);
  EXPECT_DOUBLE_EQ(last.y, -0.1);  // 3 pixels down
  // The distance is in structure units, not pixels: 3 pixels at scale 30 are 0.1.
  EXPECT_NEAR(last.dist, 0.1, 1e-12);

  // A drawing on another canvas sets the transform until the control paints.
  TBitmap other(400, 400);
  g.ShowMoleculeInABox(other.Canvas(), dmAllAtoms, 100, 50, 300, 150, 0);  // scale 100, atom 1 at (150, 100)
  // With the box's transform, x is (160 - 150) / 100 = 0.1, next to atom 1, although the pointer
  // is over the control and not over the other bitmap.
  Application().Dispatch(TMessage::MouseMove(&g, {}, 160, 100));
  EXPECT_EQ(last.atom, 1);
  EXPECT_DOUBLE_EQ(last.x, 0.1);
  g.Paint();
  // The same pixel after a paint of the control: (160 - 135) / 30 = 0.83, which is nearer to atom
  // 2 at x = 1.
  Application().Dispatch(TMessage::MouseMove(&g, {}, 160, 100));
  EXPECT_EQ(last.atom, 2);
  EXPECT_DOUBLE_EQ(last.x, 25.0 / 30);
}

// A drag belongs to the control where its button went down: after a press
// outside the form, the moves over the structure report no button held, so
// an application that drags atoms with the left button moves none.
TEST(ChemGraphMouse, NoButtonFromAPressElsewhere) {
  TAppGuard app;
  TForm form(nullptr);
  form.SetBounds(0, 0, 400, 300);
  auto* g = new TTestGraph(&form);
  g->SetParent(&form);
  g->SetBounds(0, 0, 300, 200);
  // Gains one character per reported move, 'L' with the left button held and '-' without, so both
  // the number of moves and their state are checked.
  std::string held;
  g->OnMoveOverStruct = [&](TObject*, int32_t, double, TShiftState Shift, double, double) {
    held += Shift.Contains(ssLeft) ? 'L' : '-';
  };
  form.Show();
  Application().ProcessMessages();
  presstest::DragFromElsewhere(g, {{100, 100}, {120, 90}});
  EXPECT_EQ(held, "--");
  presstest::DragOn(g, {{100, 100}, {120, 90}});
  // The string is not cleared between the drags. The two moves after a press on the control itself
  // add "LL", which shows that the dashes before came from where the press was and not from a
  // handler blind to buttons.
  EXPECT_EQ(held, "--LL");
}

// The molfile's y axis points up, as every other drawing of the same file
// shows it: an atom above another in the file is drawn above it, in the
// panel, in a box and unscaled, and the mouse and the picking follow.
TEST(ChemGraphMouse, YGrowsUpwardsAsInTheFile) {
  TAppGuard app;
  TTestGraph g(nullptr);
  // a ring of three carbons below, an oxygen on top of the chain above it
  g.Load(*Mol("C C C C O", "1-2 2-3 3-1 1-4 4-5"));
  const float xy[][2] = {{0, 0}, {-0.5f, -0.87f}, {0.5f, -0.87f}, {0, 1}, {0, 2}};
  for (int a = 1; a <= 5; ++a) g.Place(a, xy[a - 1][0], xy[a - 1][1]);
  g.SetDisplayMode(dmHeteroOnly);
  g.Paint();  // the panel: the oxygen's centre above the ring's
  // Smaller pixel y is higher. With bonds of about 30 pixels the 2.87 units between the two points
  // come to about 86 pixels, well over the 50 asked for.
  EXPECT_LT(g.StructureToPixel(0, 2).Y, g.StructureToPixel(0, -0.87).Y - 50);
  TBitmap bmp(300, 300);
  // The first pass caps the bonds at 30 pixels; the second sets no cap and gives the box with its
  // lower edge first, which must not turn the picture over.
  for (int pass = 0; pass < 2; ++pass) {
    TCanvasRecorder rec(bmp.Canvas());
    if (pass == 0) g.ShowMoleculeInABox(bmp.Canvas(), dmHeteroOnly, 0, 0, 300, 300, 30);
    else g.ShowMoleculeInABox(bmp.Canvas(), dmHeteroOnly, 20, 280, 200, 10, 0);
    const auto texts = rec.Calls(TCanvasOp::TextOut);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0]->Text, "OH");
    // every bond ends below the label, the ring lowest
    int32_t lowest = INT32_MIN;
    for (const TLine& l : Lines(rec)) {
      // Points[0] is the upper left corner of the label, so both ends of a line have to lie below
      // the top of the text.
      EXPECT_GT(std::min(l.From.Y, l.To.Y), texts[0]->Points[0].Y) << pass;
      lowest = std::max({lowest, l.From.Y, l.To.Y});
    }
    // Carbons carry no label in this mode, so the ring's bonds run untrimmed to their atoms and
    // the lowest line end is exactly the pixel of y = -0.87.
    EXPECT_EQ(lowest, g.StructureToPixel(0.5f, -0.87f).Y) << pass;
    // the pointer on the label finds the oxygen, on the ring a ring atom
    int32_t atom = 0;
    double y = 0;
    g.OnMoveOverStruct = [&](TObject*, int32_t a, double, TShiftState, double, double py) { atom = a, y = py; };
    const TPoint o = texts[0]->Points[0];
    // Three pixels in from the label's corner puts the pointer on the text.
    Application().Dispatch(TMessage::MouseMove(&g, {}, o.X + 3, o.Y + 3));
    EXPECT_EQ(atom, 5) << pass;
    EXPECT_GT(y, 1.5) << pass;
    // A point inside the ring, nearer to the ring's atoms than to atom 4 at y = 1.
    const TPoint r = g.StructureToPixel(0, -0.6);
    Application().Dispatch(TMessage::MouseMove(&g, {}, r.X, r.Y));
    double sx, sy;
    g.PixelToStructure(r.X, r.Y, sx, sy);
    // StructureToPixel rounds to whole pixels, so the way back can be off by half a pixel, about
    // 0.017 at scale 30; the tolerance covers that.
    EXPECT_NEAR(sy, -0.6, 0.05) << pass;
    RingType ring;
    g.FindRingNextToCursor(static_cast<float>(sx), static_cast<float>(sy), ring);
    EXPECT_EQ(ring.RingSize, 3) << pass;
    EXPECT_NE(atom, 4) << pass;
  }
  // unscaled: one unit a pixel up from the lower left corner
  g.Place(1, 10, 20);
  g.SetDrawUnscaled(true);
  // The panel is 200 pixels high, so y = 0 is its last row, 199, and y = 20 is row 179.
  EXPECT_EQ(g.StructureToPixel(10, 20), (TPoint{10, 199 - 20}));
}

// Labels on the edge of the box stay in it: nothing is drawn outside the box
// ShowMoleculeInABox is given, for every structure of the fixture in every
// mode, in a wide and a small box, also with bold italic inverse labels and
// a wide pen; a box too small for the labels draws nothing.
TEST(ChemGraphNci, NothingDrawnOutsideTheBox) {
  const auto all = NciStructures();
  // Marks untouched pixels. The scan takes a pixel of this value as not drawn, so it must differ
  // from the colours the drawing uses.
  const TColor kUnused = 0x123456;
  struct Box {
    int32_t w, h;
  };
  int drawn = 0;
  for (const Box& b : {Box{300, 300}, Box{130, 90}}) {
    // A border around the box that catches whatever is drawn outside it; without it such pixels
    // would fall off the bitmap unseen.
    constexpr int32_t kMargin = 30;
    TBitmap bmp(b.w + 2 * kMargin, b.h + 2 * kMargin);
    std::vector<uint32_t> clean(size_t(bmp.Width()) * bmp.Height(), kUnused);
    TTestGraph g(nullptr);
    for (size_t m = 0; m < all.size(); ++m) {
      g.Load(*all[m]);
      // The value 7 joins 3, bold and inverse, with 4, italic. It goes to every fifth structure,
      // and the label check below has to repeat the same condition to measure in the right style.
      if (m % 5 == 0)
        for (int32_t a = 1; a <= g.Structure->NAtoms(); ++a) g.SetAtVisAttrib(a, 7);
      for (TCGDispMode mode : {dmSkeleton, dmHeteroOnly, dmAllAtoms, dmNumbers}) {
        // The bitmap is wiped for each drawing, so a stray pixel is blamed on the right structure
        // and mode.
        std::copy(clean.begin(), clean.end(), bmp.Bits());
        bmp.Canvas().Pen().SetWidth(m % 7 == 0 ? 3 : 1);
        TCanvasRecorder rec(bmp.Canvas());
        // the corners in either order
        if (m % 2)
          g.ShowMoleculeInABox(bmp.Canvas(), mode, kMargin, kMargin, kMargin + b.w, kMargin + b.h, 0);
        else
          g.ShowMoleculeInABox(bmp.Canvas(), mode, kMargin + b.w, kMargin + b.h, kMargin, kMargin, 0);
        bool inside = false;
        int32_t outX = -1, outY = -1;
        for (int32_t y = 0; y < bmp.Height(); ++y) {
          const uint32_t* row = bmp.Bits() + size_t(y) * bmp.Width();
          for (int32_t x = 0; x < bmp.Width(); ++x) {
            if (row[x] == kUnused) continue;
            // The right and lower edges do not belong to the box: with a width of 300 and the
            // margin of 30, columns 30 to 329 are inside and 330 is already out.
            if (x >= kMargin && x < kMargin + b.w && y >= kMargin && y < kMargin + b.h) inside = true;
            else outX = x, outY = y;
          }
        }
        ASSERT_LT(outX, 0) << "structure " << m << " mode " << int(mode) << " box " << b.w << " at " << outX << ","
                           << outY;
        // Counts the pictures that put something into the box; otherwise a control that draws
        // nothing would pass the check above.
        drawn += inside;
        // and the clip cut no label: every text cell lies in the box
        TFontStyles style;
        if (m % 5 == 0) style.Include(fsBold), style.Include(fsItalic);
        // The style is set anew before measuring, because the canvas keeps the drawing's font size
        // but its style may be that of the last label; a bold italic label measured as a plain one
        // could come out with another width.
        bmp.Canvas().Font().SetStyle(style);
        for (const TCanvasRecord* t : rec.Calls(TCanvasOp::TextOut)) {
          const TPoint p = t->Points[0];
          const TSize e = bmp.Canvas().TextExtent(t->Text);
          // The pixel scan cannot see a label cut off at the edge, so the whole text cell is
          // compared with the box.
          ASSERT_TRUE(p.X >= kMargin && p.Y >= kMargin && p.X + e.cx <= kMargin + b.w && p.Y + e.cy <= kMargin + b.h)
              << "structure " << m << " mode " << int(mode) << " box " << b.w << " label " << t->Text;
        }
      }
    }
  }
  // Two boxes times four modes for each structure: none of the drawings may be empty, not even in
  // the small box.
  EXPECT_EQ(drawn, 2 * 4 * static_cast<int>(all.size()));

  // room for the atoms but not for their labels: nothing at all
  TTestGraph g(nullptr);
  g.Load(*Mol("O N", "1-2"));
  g.Place(1, 0, 0), g.Place(2, 1, 0);
  TBitmap bmp(40, 40);
  std::vector<uint32_t> clean(40 * 40, kUnused);
  std::copy(clean.begin(), clean.end(), bmp.Bits());
  // The box is 14 by 20 pixels, too small for the O and N labels with their hydrogens.
  g.ShowMoleculeInABox(bmp.Canvas(), dmAllAtoms, 10, 10, 24, 30, 0);
  EXPECT_TRUE(std::equal(clean.begin(), clean.end(), bmp.Bits()));
  g.ShowMoleculeInABox(bmp.Canvas(), dmSkeleton, 10, 10, 24, 30, 0);  // no labels: the bond fits
  // The drawing before left the bitmap untouched, so a difference now comes from the bond alone.
  EXPECT_FALSE(std::equal(clean.begin(), clean.end(), bmp.Bits()));
}

// ---- panel -------------------------------------------------------------------------

TEST(ChemGraphPanel, EmptyTableShowsItsMessageCentredTwoPixelsRight) {
  TTestGraph g(nullptr);
  // Without a frame the panel holds just the background and the message, which the reference below
  // can copy pixel by pixel.
  g.SetFrameStyle(fsNone);
  g.Paint();
  TBitmap ref(300, 200);
  TCanvas& c = ref.Canvas();
  c.Brush().SetColor(clBtnFace);
  c.FillRect(TRect(0, 0, 300, 200));
  // The colour is set after Assign, which would otherwise overwrite it with the colour of the
  // control's own font.
  c.Font().Assign(&g.Font());
  c.Font().SetColor(0x000080);
  const std::string text = "no structure loaded";
  c.TextOut((300 - c.TextWidth(text)) / 2 + 2, (200 - c.TextHeight(text)) / 2, text);
  int ink = 0;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 300; ++x) {
      ASSERT_EQ(g.Surface().GetPixel(x, y), ref.GetPixel(x, y)) << x << "," << y;
      // Two blank pictures would also be equal, so the pixels that differ from the background are
      // counted to show that a message is there.
      ink += ref.GetPixel(x, y) != ColorToRGB(clBtnFace);
    }
  EXPECT_GT(ink, 100);
}

TEST(ChemGraphPanel, FrameLinesByStyleAndScheme) {
  // Pixels of a 300 x 200 panel: the left edge of the rectangle, the
  // upper-left line inside it, the right edge of the rectangle and the
  // lower-right line; for fsNone and fsSimple the rectangle covers the edges.
  const TColor face = ColorToRGB(clBtnFace), mid = 0x808080, white = 0xFFFFFF, dark = 0x000000;
  // csBWG is expected in fixed black, white and grey, csSystem in the system's button colours.
  // ColorToRGB turns those into real colours, since GetPixel is compared with them by value.
  const TColor shadow = ColorToRGB(clBtnShadow), hilite = ColorToRGB(clBtnHighlight);
  struct Case {
    TFrameStyle style;
    TColorScheme scheme;
    TColor left, upperLeft, right, lowerRight;
  } cases[] = {
      {fsNone, csBWG, face, face, face, face},        {fsSimple, csBWG, mid, face, face, mid},
      {fsLowered, csBWG, mid, dark, mid, white},      {fsRaised, csBWG, mid, white, mid, dark},
      {fsEmbossed, csBWG, white, mid, white, mid},    {fsEngraved, csBWG, mid, white, mid, white},
      {fsEngraved, csSystem, shadow, hilite, shadow, hilite}, {fsRaised, csSystem, shadow, hilite, shadow, dark},
  };
  for (const Case& c : cases) {
    // A new control for each case, so no style or scheme carries over from the case before.
    TTestGraph g(nullptr);
    g.SetColorScheme(c.scheme);
    g.SetFrameStyle(c.style);
    g.Paint();
    const TBitmap& s = g.Surface();
    EXPECT_EQ(s.GetPixel(0, 100), c.left) << int(c.style) << " " << int(c.scheme);
    EXPECT_EQ(s.GetPixel(1, 100), c.upperLeft) << int(c.style) << " " << int(c.scheme);
    // Points on two edges are read for the inner upper-left line and again for the outer
    // lower-right one, so a frame that draws one side only fails.
    EXPECT_EQ(s.GetPixel(150, 1), c.upperLeft) << int(c.style) << " " << int(c.scheme);
    EXPECT_EQ(s.GetPixel(298, 100), c.right) << int(c.style) << " " << int(c.scheme);
    EXPECT_EQ(s.GetPixel(299, 100), c.lowerRight) << int(c.style) << " " << int(c.scheme);
    EXPECT_EQ(s.GetPixel(150, 199), c.lowerRight) << int(c.style) << " " << int(c.scheme);
  }
}

TEST(ChemGraphPanel, SettersPaintOnlyOnChange) {
  TTestGraph g(nullptr);
  // The steps share one control and depend on their order: the second fsLowered counts no paint
  // because the first has already set it, and the steps after SetSuppressPaint(true) run under it
  // until it is switched off, which itself paints.
  struct Step {
    std::function<void()> set;
    int paints;
  } steps[] = {
      {[&] { g.SetFrameStyle(fsLowered); }, 1},   {[&] { g.SetFrameStyle(fsLowered); }, 0},
      {[&] { g.SetMaxBondLeng(12); }, 1},         {[&] { g.SetDisplayMode(dmNumbers); }, 1},
      {[&] { g.SetColorStructure(clBlue); }, 1},  {[&] { g.SetColorBkg(clWhite); }, 1},
      {[&] { g.SetDrawUnscaled(true); }, 1},      {[&] { g.SetColorScheme(csSystem); }, 1},
      {[&] { g.SetClipBoundary(chemgrph::diLeft, 5); }, 0}, {[&] { g.SetSuppressPaint(true); }, 0},
      {[&] { g.Structure->Clear(); }, 1},         {[&] { g.SetSuppressPaint(false); }, 1},
      {[&] { g.Structure->Clear(); }, 1},
  };
  for (size_t k = 0; k < std::size(steps); ++k) {
    // PaintCount also counts the paints that SuppressPaint ends early.
    const int64_t before = g.PaintCount();
    steps[k].set();
    EXPECT_EQ(g.PaintCount() - before, steps[k].paints) << "step " << k;
  }
  EXPECT_EQ(g.ClipBoundary(chemgrph::diLeft), 5);
  // This side was not set, so it shows the value the control starts with: setting diLeft leaves it
  // alone.
  EXPECT_EQ(g.ClipBoundary(chemgrph::diBottom), 600);
}

TEST(ChemGraphPanel, DisplayAttributes) {
  TTestGraph g(nullptr);
  g.Load(*Mol("N C", "1-2"));
  EXPECT_EQ(g.AtColor(1), 0u);
  // A new atom has colour 0 and no attributes, yet bit 31 is set; the following lines show which
  // setter keeps that bit.
  EXPECT_EQ(g.Structure->AtomEntries(1).AtDispAtb, static_cast<int32_t>(0x80000000u));
  g.SetAtVisAttrib(1, 3);  // bold inverse
  EXPECT_EQ(g.AtVisAttrib(1), 3);
  // The attributes go to bits 28 to 30 and bit 31 stays as it was: 0x80000000 with 3 << 28 gives
  // 0xB0000000. Reading the attribute back leaves bit 31 out, hence 3 and not 11.
  EXPECT_EQ(static_cast<uint32_t>(g.Structure->AtomEntries(1).AtDispAtb), 0xB0000000u);
  g.SetAtColor(1, 0x1234567);
  // Setting a colour clears bit 31 and keeps the three attribute bits, so the top digit goes from
  // B to 3.
  EXPECT_EQ(static_cast<uint32_t>(g.Structure->AtomEntries(1).AtDispAtb), 0x31234567u);
  EXPECT_EQ(g.AtColor(1), 0x1234567u);
  EXPECT_EQ(g.AtVisAttrib(1), 3);
  g.SetAtVisAttrib(1, 12);  // bit 3 of the value lands in bit 31
  EXPECT_EQ(static_cast<uint32_t>(g.Structure->AtomEntries(1).AtDispAtb), 0xC1234567u);
  g.SetAtColor(1, 0xFFFFFFFF);
  // The colour is cut to its low 26 bits, 0x3FFFFFF, so an oversized value cannot spill into the
  // attributes. Bit 31 goes again, which turns C into 4.
  EXPECT_EQ(static_cast<uint32_t>(g.Structure->AtomEntries(1).AtDispAtb), 0x43FFFFFFu);
  // The molecule has two atoms, so these indexes lie just outside on both sides: setting does
  // nothing and reading gives 0.
  for (int32_t bad : {0, 3, -1}) {
    g.SetAtColor(bad, clRed);
    g.SetAtVisAttrib(bad, 1);
    EXPECT_EQ(g.AtColor(bad), 0u);
    EXPECT_EQ(g.AtVisAttrib(bad), 0);
  }

  // The label of an inverse atom: a box in its colour, the text in the background colour.
  g.SetAtColor(1, clGreen);
  g.SetAtVisAttrib(1, 3);
  g.SetColorBkg(clYellow);
  TBitmap bmp(200, 200);
  TCanvasRecorder rec(bmp.Canvas());
  g.ShowMoleculeInABox(bmp.Canvas(), dmHeteroOnly, 0, 0, 200, 200, 30);
  const auto texts = rec.Calls(TCanvasOp::TextOut);
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0]->Text, "NH2");
  EXPECT_EQ(texts[0]->BrushStyle, bsSolid);
  EXPECT_EQ(texts[0]->BrushColor, clGreen);
  EXPECT_EQ(texts[0]->FontColor, clYellow);
  // Unlike the colours and the brush, the font style is not put back: the canvas keeps the bold of
  // the last label.
  EXPECT_EQ(bmp.Canvas().Font().Style(), TFontStyles({fsBold}));
  // the five noted settings are back
  EXPECT_EQ(bmp.Canvas().Brush().Style(), bsSolid);
  EXPECT_EQ(bmp.Canvas().Font().Color(), clWindowText);
}

// ---- the NCI fixture ---------------------------------------------------------------

// Every structure in every display mode into 300 x 300 boxes: every atom
// lies in its box, and no bond line enters the label boxes of its own atoms.
TEST(ChemGraphNci, EveryStructureInItsBoxWithoutCrossingItsLabels) {
  const auto all = NciStructures();
  ASSERT_EQ(all.size(), 300u);
  TBitmap bmp(700, 400);
  TTestGraph g(nullptr);
  // The second box starts away from the origin, so a drawing that forgets the box's offset puts
  // its atoms outside.
  const TRect boxes[] = {TRect(0, 0, 300, 300), TRect(351, 47, 651, 347)};
  int labelsSeen = 0, bondsChecked = 0;
  for (size_t m = 0; m < all.size(); ++m) {
    g.Load(*all[m]);
    const TCTab& t = *g.Structure;
    const int32_t n = t.NAtoms();
    for (TCGDispMode mode : {dmSkeleton, dmHeteroOnly, dmAllAtoms, dmNumbers}) {
      const TRect box = boxes[(m + mode) % 2];
      TCanvasRecorder rec(bmp.Canvas());
      g.ShowMoleculeInABox(bmp.Canvas(), mode, box.Left, box.Top, box.Right, box.Bottom, 0);
      const auto tf = g.Transform();
      // Read after the drawing, which leaves the font size it chose on the canvas; the same s is
      // the unit of the label boxes.
      const int32_t s = bmp.Canvas().Font().Size() / 2 + 1;
      // Atoms count from 1, so entry 0 stays unused.
      std::vector<TPoint> px(static_cast<size_t>(n) + 1);
      for (int32_t a = 1; a <= n; ++a) {
        px[a] = {static_cast<int32_t>(std::nearbyint(t.AtCoords(a, 1) * tf.Scale + tf.OffX)),
                 static_cast<int32_t>(std::nearbyint(tf.OffY - t.AtCoords(a, 2) * tf.Scale))};
        // The rounding is worked out here on its own and compared with the control's, because the
        // trimming below starts from these pixels and one pixel of difference would show as a
        // false crossing.
        ASSERT_EQ(px[a], g.StructureToPixel(t.AtCoords(a, 1), t.AtCoords(a, 2)));
        ASSERT_TRUE(px[a].X >= box.Left && px[a].X <= box.Right && px[a].Y >= box.Top && px[a].Y <= box.Bottom)
            << "structure " << m << " atom " << a << " mode " << int(mode);
      }
      // Label length of an atom in a bond's label mode.
      auto labelLength = [&](int32_t a, TCGDispMode lm) -> int32_t {
        const bool charged = t.AtCharge(a) != 0;
        if (lm == dmNumbers) return a < 10 ? 1 : 2;
        // The skeleton labels just the charged atoms; the hetero mode adds those other than carbon
        // (atomic number 6).
        if (lm == dmAllAtoms || (lm == dmSkeleton && charged) || (lm == dmHeteroOnly && (t.AtNum(a) != 6 || charged)))
          return static_cast<int32_t>(g.Label(a).size());
        return 0;
      };
      const auto calls = rec.Calls(TCanvasOp::LineTo);
      // Runs through the recorded lines while the loops rebuild the bonds. It stays in step only
      // if the bonds are visited as the control draws them: by lower atom number, then by
      // connection slot.
      size_t next = 0;
      for (int32_t a = 1; a <= n; ++a) {
        TCGDispMode lm = mode;
        // The mode is chosen from atom a but used for both ends. A charged atom a in the skeleton
        // therefore makes the bond give way to a nitrogen at b as well, although that nitrogen
        // shows no label.
        if (mode == dmSkeleton && (t.NBonds(a) == 0 || t.AtCharge(a) != 0)) lm = dmHeteroOnly;
        for (int32_t k = 1; k <= kMaxAtomBonds; ++k) {
          const int32_t b = t.AtConnTo(a, k);
          // Takes each bond once, from its lower atom, and also passes over slots that hold 0.
          if (b <= a) continue;
          const int32_t la = labelLength(a, lm), lb = labelLength(b, lm);
          int64_t ax = px[a].X, ay = px[a].Y, bx = px[b].X, by = px[b].Y;
          // A bond the labels swallow has no recorded line, so next must not advance for it.
          if (!chemdetail::TrimBond(ax, ay, bx, by, la * s, la ? s : 0, lb * s, lb ? s : 0)) continue;
          const int type = t.AtTypConn(a, k), lines = type == 2 ? 2 : type == 3 ? 3 : 1;
          // One pixel for rounding, plus the distance of the outer lines from the bond's axis: 2
          // for a double bond and 3 for a triple. These lines are shifted after the trimming and
          // may reach that far into the label's box.
          const double slack = 1 + (type == 2 ? 2 : type == 3 ? 3 : 0);
          for (int l = 0; l < lines; ++l, ++next) {
            ASSERT_LT(next, calls.size()) << "structure " << m;
            const TPoint p = calls[next]->Points[0], q = calls[next]->Points[1];
            // Samples along the line stay out of the shrunk label boxes.
            for (int32_t x : {a, b}) {
              const int32_t len = x == a ? la : lb;
              if (len == 0) continue;
              // Half the label box less the slack: "OH" with s = 6 on a single bond gives 11 by 5
              // pixels around the atom.
              const double hw = len * s - slack, hh = s - slack;
              for (int i = 0; i <= 64; ++i) {
                const double u = p.X + (q.X - p.X) * i / 64.0, v = p.Y + (q.Y - p.Y) * i / 64.0;
                ASSERT_FALSE(std::abs(u - px[x].X) < hw && std::abs(v - px[x].Y) < hh)
                    << "structure " << m << " bond " << a << "-" << b << " mode " << int(mode);
              }
            }
            ++bondsChecked;
          }
        }
      }
      // Lines left over would mean the control drew a bond that the model here trims away.
      EXPECT_EQ(next, calls.size()) << "structure " << m << " mode " << int(mode);
      labelsSeen += static_cast<int>(rec.Calls(TCanvasOp::TextOut).size());
    }
  }
  // Lower limits that keep the test from passing when the loops have hardly anything to check.
  EXPECT_GT(bondsChecked, 20000);
  EXPECT_GT(labelsSeen, 10000);
}

TEST(ChemGraphNci, PaintsEveryStructureInTheControl) {
  const auto all = NciStructures();
  TTestGraph g(nullptr);
  g.SetDisplayMode(dmHeteroOnly);
  for (const auto& t : all) {
    const int64_t before = g.PaintCount();
    g.Structure->CopyFrom(*t);  // the change paints
    EXPECT_EQ(g.PaintCount() - before, 1);
    const auto tf = g.Transform();
    // The mean bond is at most 30 pixels, and everything keeps 8 pixels off the edges.
    for (int32_t a = 1; a <= t->NAtoms(); ++a) {
      // These are unrounded positions, so the limits give half a pixel of tolerance on the margin
      // of 8: 7.5 to 292.5 across and 7.5 to 192.5 down.
      const double x = t->AtCoords(a, 1) * tf.Scale + tf.OffX, y = tf.OffY - t->AtCoords(a, 2) * tf.Scale;
      EXPECT_TRUE(x >= 7.5 && x <= 292.5 && y >= 7.5 && y <= 192.5) << t->StrucName();
    }
  }
}

// ---- bad input ---------------------------------------------------------------------

TEST(ChemGraphBadInput, StillPaintsAndEnds) {
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* what;
    // Coordinates by atom, at[0] for atom 1; the length also sets the number of atoms.
    std::vector<std::array<float, 2>> at;
  } cases[] = {
      {"one atom far out", {{25000, -9000}}},
      {"on one point", {{5, 5}, {5, 5}, {5, 5}, {5, 5}}},
      {"NaN", {{0, 0}, {nan, 1}, {2, nan}, {3, 0}}},
      {"infinite", {{0, 0}, {inf, 1}, {-inf, 2}, {3, 0}}},
      {"huge", {{-3e38f, 0}, {3e38f, 1}, {0, 3e38f}, {1, -3e38f}}},
      {"tiny", {{0, 0}, {1e-30f, 0}, {0, 1e-30f}, {1e-30f, 1e-30f}}},
  };
  for (const Case& c : cases) {
    TTestGraph g(nullptr);
    const int n = static_cast<int>(c.at.size());
    std::string bonds;
    // A chain of double bonds, for four atoms "1=2 2=3 3=4 ", so that the sideways offset is
    // worked out for bonds of no, infinite or undefined length too. A single atom gets no bonds.
    for (int a = 1; a < n; ++a) bonds += std::to_string(a) + "=" + std::to_string(a + 1) + " ";
    std::string atoms = "N+ ";
    for (int a = 1; a < n; ++a) atoms += "O ";
    g.Load(*Mol(atoms, bonds));
    for (int a = 1; a <= n; ++a) g.Place(a, c.at[a - 1][0], c.at[a - 1][1]);
    for (TCGDispMode mode : {dmSkeleton, dmHeteroOnly, dmAllAtoms, dmNumbers}) {
      g.SetDisplayMode(mode);
      // Flips on each mode, so one molecule is painted both scaled and unscaled.
      g.SetDrawUnscaled(!g.DrawUnscaled());
      TBitmap bmp(100, 100);
      // Corners in reverse order with a negative bond limit, then a box without any area.
      g.ShowMoleculeInABox(bmp.Canvas(), mode, 90, 90, 10, 10, -3);
      g.ShowMoleculeInABox(bmp.Canvas(), mode, 0, 0, 0, 0, 0);
    }
    Application().Dispatch(TMessage::MouseMove(&g, {}, 20, 20));
    RingType ring;
    g.FindRingNextToCursor(1, 1, ring);
    AtListType chain;
    // A NaN coordinate compares false with every distance, so a search for the nearest atom could
    // end without one; the call must still report a chain of at least one atom.
    EXPECT_GE(g.FindChainNexttoCursor(nan, 1, chain), 1) << c.what;
    // Set after the paints above, so the shape optimiser works on the table without drawing in
    // between.
    g.SetSuppressPaint(true);
    g.OptimizeMolShape(10);
    g.OptimizeMolShape(0);
    g.OptimizeMolShape(-7);
    // Zero, negative and very large arguments must all return, and the molecule must keep its
    // atoms.
    g.OptimizeMolShape(std::numeric_limits<int32_t>::max());
    EXPECT_EQ(g.Structure->NAtoms(), n) << c.what;
  }
}

TEST(ChemGraphBadInput, OddAtomsFontsAndSizes) {
  TTestGraph g(nullptr);
  auto t = Mol("C C C", "1-2 2-3");
  g.Load(*t);
  g.Place(1, 0, 0), g.Place(2, 1, 0), g.Place(3, 2, 1);
  CTElem e = g.Structure->AtomEntries(1);
  // Atomic numbers 0 and 255 have no element symbol, and -128 and 127 are the ends of the charge's
  // 8-bit range; -128 has no positive counterpart in it.
  e.AtNum = 0;
  e.Charge = -128;
  g.Structure->SetAtomEntries(1, e);
  e = g.Structure->AtomEntries(3);
  e.AtNum = 255;
  e.Charge = 127;
  g.Structure->SetAtomEntries(3, e);
  // Without a symbol the label is empty, with no charge standing alone.
  EXPECT_EQ(g.Label(1), "");
  EXPECT_EQ(g.Label(3), "");
  g.Font().SetName("No Such Font At All");
  for (int size : {1, 7, 72, 400}) {
    g.Font().SetSize(size);
    // Sizes around the margin of 8 pixels at each edge: 16 x 16 leaves exactly nothing for the
    // drawing, 15 x 17 less than nothing across, and 0 x 0 has no surface at all.
    for (auto [w, h] : {std::pair{0, 0}, std::pair{1, 1}, std::pair{10, 10}, std::pair{15, 17}, std::pair{16, 16},
                        std::pair{2000, 30}}) {
      g.SetBounds(0, 0, w, h);
      for (TCGDispMode mode : {dmSkeleton, dmAllAtoms, dmNumbers}) {
        g.SetDisplayMode(mode);
        // SetDisplayMode paints just when the mode changes, so this call makes sure of a paint at
        // each size.
        g.Paint();
      }
      Application().Dispatch(TMessage::MouseMove(&g, {}, 3, 3));
    }
  }
  TBitmap bmp(50, 50);
  bmp.Canvas().Font().SetSize(2000);
  // Called directly, without the fitting that would keep the numbers in range: 1e300 is far beyond
  // a 32-bit pixel coordinate, and NaN has no pixel at all. There is nothing to compare, the calls
  // just have to return.
  g.DrawMolRaw(dmAllAtoms, 1e300, -1e300, 1e300, true, bmp.Canvas());
  g.DrawMolRaw(dmAllAtoms, std::nan(""), 0, 0, false, bmp.Canvas());
}

// ---- picture -----------------------------------------------------------------------

TEST(ChemGraphPicture, Golden) {
  // 4-nitrobenzonitrile with an ammonium side chain and a dashed aromatic
  // ring: single, double, triple and aromatic bonds, charges, hydrogens, a
  // bold inverse label and a coloured italic one.
  TTestGraph g(nullptr);
  g.SetBounds(0, 0, 320, 240);
  // The font is named because the labels are part of the compared pixels.
  g.Font().SetName("DejaVu Sans");
  g.SetColorBkg(clWhite);
  g.SetFrameStyle(fsLowered);
  g.SetMaxBondLeng(34);
  g.SetDisplayMode(dmHeteroOnly);
  // Holds back the paints while the atoms are still being placed; Place finds the suppression on
  // and leaves it on.
  g.SetSuppressPaint(true);
  g.Structure->CopyFrom(*Mol("C C C C C C C N N+ O O- C N+ C C O",
                             "1:2 2:3 3:4 4:5 5:6 6:1 1-7 7#8 4-9 9=10 9-11 2-12 12-13 3-14 14-15 15=16"));
  const float xy[][2] = {{0, 0},   {0.87f, -0.5f}, {1.73f, 0},   {1.73f, 1},    {0.87f, 1.5f}, {0, 1},
                         {-0.87f, -0.5f}, {-1.73f, -1}, {2.6f, 1.5f}, {3.46f, 1}, {2.6f, 2.5f},  {0.87f, -1.5f},
                         {1.73f, -2}, {2.6f, -0.5f},  {3.46f, 0},   {4.33f, -0.5f}};
  for (int a = 1; a <= 16; ++a) g.Place(a, xy[a - 1][0], xy[a - 1][1]);  // y upwards, as drawn
  // Switching the suppression off paints the finished molecule once.
  g.SetSuppressPaint(false);
  // The attributes and colours are set with painting on, and no Paint call stands between them and
  // the comparison of the surface.
  g.SetAtVisAttrib(13, 3);
  g.SetAtColor(13, 0x006000);
  g.SetAtColor(16, clBlue);
  g.SetAtVisAttrib(16, 4);
  charttest::ExpectGolden(g.Surface(), "chemgraph_golden.png");
}

}  // namespace
