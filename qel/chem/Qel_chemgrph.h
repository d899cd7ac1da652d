// The structure-drawing control TChemGraph: the diagram of the molecule in
// its own connection table Structure, on a framed panel, with bonds as lines
// (single, double, triple, dashed aromatic) and element labels with implicit
// hydrogens and charges, or atom numbers.  The diagram is fitted to the
// control (or drawn with scale 1), can be drawn into a box of any canvas, and
// mouse moves report the atom closest to the pointer.  Besides: the ring or
// the unbranched chain next to a point, and a random search that improves
// the layout.
//
// Drawing: x grows to the right and y upwards, as in the molfile: pixel x =
// x x scale + x offset, pixel y = y offset - y x scale, rounded half to even
// (StructureToPixel).  A fitted diagram keeps 8 pixels free on every side of
// the panel and its mean bond at most MaxBondLeng pixels long; its font size
// is mean bond / 5 x scale + 4 points, held within 8..20.  Unscaled, one unit
// is one pixel from the panel's lower left corner.
//
// ShowMoleculeInABox draws nothing outside its box: it fits the atoms into
// the box as the panel does without the margin, then, where labels or the
// lines of double and triple bonds (and a wide pen) would leave the box,
// scales the diagram down and moves it as far as they need, and clips the
// drawing to the box; a box too small even for the labels draws nothing.
//
// Bonds stop at a box around each label: half-width (characters x s),
// half-height s, with s = font size (points) div 2 + 1.  A bond whose ends would pass
// each other there (labels closer than their boxes) is not drawn.  Atoms
// whose coordinates are not finite are left out, with their bonds.
// Coordinates are in the table's own units (the readers scale them to
// whole numbers 0..32767).
//
// Picking: FindRingNextToCursor and FindChainNexttoCursor take a point in
// structure coordinates (as OnMoveOverStruct delivers it).  A point so far
// off that no ring's summed distance stays below 2e9 gets the nearest atom's
// first smallest ring.  The chain walk
// ends at a chain end (one bond, or more than two), or when it closes a
// ring whose atoms all have two bonds (each ring atom is then listed once).
//
// Shape optimisation: OptimizeMolShape(D) makes 100 x NAtoms random moves of
// one atom (two at every even step), each in x and y by (Random(2D) - D) x f,
// f = (110 - step) / 100, drawn from the platform's generator (so a run
// repeats from the same RandSeed), and keeps a move unless it lowers the
// quality Q = sum over unbonded pairs of their distance - 1/2 sum over bonds
// of (length - D)^2 - 1/2 sum over bonded pairs (i, j) and every further
// partner k of either atom of (distance(k, other atom) - 1.732 D)^2
// (distances in three dimensions).  So Q never falls.  D <= 0 changes
// nothing.
//
// Failure values: indexed properties ignore atom numbers outside 1..NAtoms
// (reads give 0); nothing raises.
//
// Owners: every constructor's AOwner may be nullptr; an owner deletes what it
// owns, an object without one is the caller's to delete.
// Threads: one owner at a time, on the user-interface thread; the shape
// optimisation uses the process-wide random generator.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <functional>
#include <memory>
#include <string>

#include "qel/chem/Qel_cstruct.h"
#include "qel/core/Qel_qelbase.h"
#include "qel/platform/Controls.h"

namespace qel {

enum TCGDispMode : uint8_t { dmSkeleton, dmHeteroOnly, dmAllAtoms, dmNumbers };

// The sides of the clip rectangle (not the foundation's TDirection).
namespace chemgrph {
enum TDirection : uint8_t { diLeft, diTop, diRight, diBottom };
}

using TMoveOverStructEvent = std::function<void(TObject* Sender, int32_t ClosestAtom, double Dist, TShiftState Shift,
                                                double rMousePosX, double rMousePosY)>;

// Bits of CTElem::AtDispAtb.
constexpr uint32_t adaColorMask = 0x03FFFFFF;
constexpr uint32_t adaBold = 0x10000000;
constexpr uint32_t adaInverse = 0x20000000;
constexpr uint32_t adaItalic = 0x40000000;
constexpr uint32_t adaStructureColor = 0x80000000;

class TChemGraph : public TGraphicControl {
 public:
  explicit TChemGraph(TComponent* AOwner);
  ~TChemGraph() override;

  // The molecule shown; owned by the control, which repaints on its OnChange.
  const std::unique_ptr<TCTab> Structure;

  // ---- properties (writes of a changed value paint at once) ----
  TColor ColorBkg() const { return FColorBakG; }
  void SetColorBkg(TColor Value);
  TColorScheme ColorScheme() const { return FColorScheme; }
  // csSystem takes the middle and light frame lines from clBtnShadow and
  // clBtnHighlight, csBWG from $808080 and $FFFFFF.
  void SetColorScheme(TColorScheme Value);
  TColor ColorStructure() const { return FMolColor; }
  void SetColorStructure(TColor Value);
  TCGDispMode DisplayMode() const { return FDispMode; }
  void SetDisplayMode(TCGDispMode Value);
  TFrameStyle FrameStyle() const { return FFrameStyle; }
  void SetFrameStyle(TFrameStyle Value);
  // Longest mean bond of a fitted diagram in pixels; 0 or less: no limit.
  int32_t MaxBondLeng() const { return FMaxBondLeng; }
  void SetMaxBondLeng(int32_t Value);
  bool DrawUnscaled() const { return FDrawAsIs; }
  void SetDrawUnscaled(bool Value);
  // While set nothing paints; clearing it paints.
  bool SuppressPaint() const { return FSuppressPaint; }
  void SetSuppressPaint(bool Value);
  TMoveOverStructEvent OnMoveOverStruct;

  // Label colour of an atom (bits 0..25 of its display word); a write keeps
  // bold, inverse and italic and drops the structure colour bit.
  TColor AtColor(int32_t AtIx) const;
  void SetAtColor(int32_t AtIx, TColor Value);
  // 1 bold, 2 inverse, 4 italic (8 also sets the structure colour bit).
  uint8_t AtVisAttrib(int32_t AtIx) const;
  void SetAtVisAttrib(int32_t AtIx, uint8_t Value);
  // The clip rectangle of drawings made with clipping (0, 0, 800, 600); a
  // write does not repaint.
  int32_t ClipBoundary(chemgrph::TDirection ix) const { return FClipBounds[ix & 3]; }
  void SetClipBoundary(chemgrph::TDirection ix, int32_t Value) { FClipBounds[ix & 3] = Value; }

  // ---- operations ----
  // The diagram fitted into the box between the corners (llx, lly) and
  // (urx, ury) of any canvas (the pixels from the smaller to below the
  // larger coordinate), in a "Courier New" font; no background, no frame;
  // nothing drawn outside the box; an empty table or box draws nothing.
  // Mouse positions convert with this drawing's transform until the next
  // drawing.
  void ShowMoleculeInABox(TCanvas& Canvas, TCGDispMode DispMode, int32_t llx, int32_t lly, int32_t urx, int32_t ury,
                          int32_t MaxBondLeng);
  // Where the latest drawing put the structure point (x, y), in pixels of
  // its canvas (clamped to the int32 range), and the structure point of a
  // pixel.
  TPoint StructureToPixel(double x, double y) const;
  void PixelToStructure(int32_t X, int32_t Y, double& x, double& y) const;
  void MoveOverStruct(int32_t ClosestAtom, double Dist, TShiftState Shift, double x, double y);
  // The mouse-move handler: OnMouseMove, then the atom closest to the
  // pointer (in structure coordinates) to OnMoveOverStruct; atom 0 and
  // uc_MaxDouble for an empty table.
  void WMMoveOverStruct(TWMMouse& Message);
  void WMMouseMove(TWMMouse& Message) override { WMMoveOverStruct(Message); }
  void StructureHasChanged(TObject* Sender);
  void Paint() override;

  // The smallest ring nearest to (x, y); RingSize 0 when the nearest atom
  // lies in no ring.  Clears every AtFlag.
  void FindRingNextToCursor(float x, float y, RingType& Ring);
  // The unbranched chain through the atom of at most two bonds nearest to
  // (x, y), from the end of smaller x; result: ChainAtoms.NrAtoms (1 with
  // atom 0 when no atom has at most two bonds).
  int32_t FindChainNexttoCursor(float x, float y, AtListType& ChainAtoms);
  void OptimizeMolShape(int32_t IdealDist);

 protected:
  // pixel x = x Scale + OffX, pixel y = OffY - y Scale
  struct TTransForm {
    double Scale = 1.0, OffX = 0.0, OffY = 0.0;
  };

  // The whole diagram with the given transform; stores the transform.
  void DrawMolRaw(TCGDispMode Mode, double Scale, double OffX, double OffY, bool Clip, TCanvas& Canvas);
  // The bonds of one atom (with Once only those to higher-numbered atoms).
  void DrawConnections(int32_t AtIx, bool Once, TCGDispMode LabelMode, double Scale, double OffX, double OffY,
                       bool Clip, TCanvas& Canvas);
  void DispElemSymb(int32_t AtIx, TCGDispMode Mode, double Scale, double OffX, double OffY, bool Clip,
                    TCanvas& Canvas);
  // The label of one atom: symbol plus hydrogens and charge; result: its length.
  int32_t ConstructElemSymb(int32_t AtIx, std::string& Label) const;

  TTransForm FTransForm;

 private:
  void DrawPanelFrame(TCanvas& C, int32_t W, int32_t H) const;
  // Scale, offsets and font size that fit the diagram into a box.
  struct TFit {
    double Scale, OffX, OffY;
    int32_t FontSize;
    double MeanBond;
  };
  TFit FitDiagram(double BoxW, double BoxH, int32_t MidX, int32_t MidY, int32_t MaxBond) const;
  // The fit made smaller and moved so that the labels DrawMolRaw writes in
  // Mode and the bond lines stay in Box; false when no scale does it.
  bool KeepInBox(TCanvas& Canvas, TCGDispMode Mode, const TRect& Box, TFit& Fit) const;
  // Whether DrawMolRaw writes a label at the atom in Mode, and its text.
  bool LabelWritten(int32_t AtIx, TCGDispMode Mode) const;
  std::string LabelText(int32_t AtIx, TCGDispMode Mode) const;
  int32_t LabelLength(int32_t AtIx, TCGDispMode LabelMode) const;
  void StoreDispAtb(int32_t AtIx, uint32_t Value);

  TColor FColorBakG = clBtnFace;
  TColor FMolColor = 0x000080;
  TColor FColBlackLine = clBlack;
  TColor FColGrayLine = 0x808080;
  TColor FColWhiteLine = 0xFFFFFF;
  TColorScheme FColorScheme = csBWG;
  int32_t FMaxBondLeng = 30;
  TFrameStyle FFrameStyle = fsRaised;
  std::array<int32_t, 4> FClipBounds{0, 0, 800, 600};
  TCGDispMode FDispMode = dmSkeleton;
  bool FSuppressPaint = true;
  bool FDrawAsIs = false;
  TBitmap FPanel;
};

}  // namespace qel
