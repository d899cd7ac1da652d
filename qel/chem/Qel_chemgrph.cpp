// The structure-drawing control: panel, fitting, bonds and labels.
#include "qel/chem/Qel_chemgrph.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "qel/chem/Qel_cdata.h"
#include "qel/chem/detail/BondTrim.h"
#include "qel/platform/System.h"

namespace qel {

namespace chemdetail {

namespace {
using Wide = __int128;
int64_t Sign(int64_t v) { return (v > 0) - (v < 0); }
int64_t Abs(int64_t v) { return v < 0 ? -v : v; }
// m x num / den, rounded: the product exact, one division.
int64_t RoundQuot(int64_t m, int64_t num, int64_t den) {
  // The divisor must not be zero. Each call in TrimBond divides by a difference that its branch
  // has shown to be nonzero.
  return Round<int64_t>(static_cast<double>(Wide(m) * num) / static_cast<double>(den));
}
}  // namespace

// Moves each end of a bond from the atom's centre to the edge of its label box, given as half
// width w and half height h, and returns false if no line is left to draw. From (0,0) to (100,50)
// with all four sizes 8, the ends become (8,4) and (92,46).
bool TrimBond(int64_t& ax, int64_t& ay, int64_t& bx, int64_t& by, int64_t wA, int64_t hA, int64_t wB, int64_t hB) {
  const int64_t ax0 = ax, ay0 = ay, dx0 = bx - ax, dy0 = by - ay;
  if (dx0 == 0 && dy0 == 0) return false;
  if (dx0 == 0) {
    ay += hA * Sign(dy0);
    by -= hB * Sign(dy0);
  } else if (dy0 == 0) {
    ax += wA * Sign(dx0);
    bx -= wB * Sign(dx0);
  } else if ((wA | hA | wB | hB) != 0) {
    // Decides by cross-multiplication, without dividing, whether the bond leaves the box through
    // its top or bottom (steeper than the box diagonal) or through a side. The 128-bit products
    // cannot overflow.
    if (Wide(Abs(dx0)) * hA < Wide(Abs(dy0)) * wA) {
      const int64_t m = hA * Sign(dy0);
      ay += m;
      ax += RoundQuot(m, dx0, dy0);
    } else {
      const int64_t m = wA * Sign(dx0);
      ax += m;
      ay += RoundQuot(m, dy0, dx0);
    }
    // The second end follows the line from the already moved first end. If that end landed exactly
    // on the second atom, both differences are zero, neither branch runs, and the test at the end
    // decides.
    const int64_t dx = bx - ax, dy = by - ay;
    if (Wide(Abs(dx)) * hB < Wide(Abs(dy)) * wB) {
      const int64_t m = hB * Sign(dy);
      by -= m;
      bx -= RoundQuot(m, dx, dy);
    } else if (dx != 0) {
      const int64_t m = wB * Sign(dx);
      bx -= m;
      by -= RoundQuot(m, dy, dx);
    }
  }
  // Drawn when the ends keep their order along the bond and neither passed
  // the other atom; otherwise the bond lies within the label boxes.
  const Wide pa = Wide(ax - ax0) * dx0 + Wide(ay - ay0) * dy0;
  // Both ends are projected on the original direction, scaled by the bond's length. For a
  // horizontal bond of 10 with half widths of 6, the ends land at 6 and 4, so pa = 60 and pb = 40:
  // they have crossed and the bond is not drawn.
  const Wide pb = Wide(bx - ax0) * dx0 + Wide(by - ay0) * dy0;
  return pa < pb && pa < Wide(dx0) * dx0 + Wide(dy0) * dy0 && pb > 0;
}

// Finds the offsets O for which every S * V + O stays its extents away from Lo and Hi, as the
// intersection of the points' own ranges. With V = {0, 10}, all extents 2, a box 0..100 and S = 5,
// the range is 2..48. OLo above OHi means that the scale is too large.
void AxisOffsets(std::span<const double> V, std::span<const double> ExtLo, std::span<const double> ExtHi, double Lo,
                 double Hi, double S, double& OLo, double& OHi) {
  OLo = -std::numeric_limits<double>::infinity();
  OHi = std::numeric_limits<double>::infinity();
  for (size_t a = 0; a < V.size(); ++a) {
    OLo = std::max(OLo, Lo + ExtLo[a] - S * V[a]);
    OHi = std::min(OHi, Hi - ExtHi[a] - S * V[a]);
  }
}

// Finds the largest scale up to SMax at which AxisOffsets still has a range, and returns false if
// there is none. With V = {0, 10}, extents 2, a box 0..100 and SMax = 20, the pair leaves room 96
// over a distance of 10, so S = 9.6 and the offsets shrink to the single value 2.
bool AxisScale(std::span<const double> V, std::span<const double> ExtLo, std::span<const double> ExtHi, double Lo,
               double Hi, double SMax, double& S) {
  double oLo, oHi;
  AxisOffsets(V, ExtLo, ExtHi, Lo, Hi, SMax, oLo, oHi);
  if (oLo <= oHi) {  // fits as it is
    S = SMax;
    return true;
  }
  // Every pair: point b (of the larger V) must stay its extents' width
  // within the box from point a, so S (V[b] - V[a]) <= Hi - Lo - ExtHi[b] - ExtLo[a].
  double upper = SMax, lower = 0;
  for (size_t a = 0; a < V.size(); ++a)
    for (size_t b = 0; b < V.size(); ++b) {
      const double room = Hi - Lo - ExtHi[b] - ExtLo[a], d = V[b] - V[a];
      // a division only where the bound moves
      if (d > 0) {
        if (room < upper * d) upper = room / d;
      } else if (d < 0) {
        // Dividing by a negative d turns the condition into a lower bound. It matters only when
        // room is negative: d = -10 and room = -30 demand S >= 3.
        if (room < lower * d) lower = room / d;
      } else if (room < 0) {
        // Equal positions, which include each point paired with itself, do not depend on the
        // scale. If their extents exceed the box, no scale helps.
        return false;
      }
    }
  // Written as a negation so that a NaN bound fails too. A negative upper bound also ends here, as
  // lower never falls below 0.
  if (!(upper >= lower) || !std::isfinite(upper)) return false;
  S = upper;
  return true;
}

}  // namespace chemdetail

namespace {

constexpr int32_t kCarbon = 6;

bool Finite(float v) { return std::isfinite(v); }

// The labels' font size for a mean bond of m at a scale.
int32_t FontSizeFor(double m, double scale) {
  // A mean bond of 100 at scale 0.5 gives 10 + 4 = size 14. Without any bond length the sum is 4,
  // which the lower limit raises to 8.
  return static_cast<int32_t>(std::clamp<int64_t>(Round<int64_t>(m / 5 * scale) + 4, 8, 20));
}

int32_t ClampPixel(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// The hydrogen and charge suffix of a nitrogen or phosphorus (first) and an
// oxygen or sulfur (second) label by key 10 x charge + bond orders.
const char* Suffix(int32_t Z, int32_t key) {
  // A neutral nitrogen with one single bond has key 1 and gets "H2"; with charge 1 and four bond
  // orders its key is 14 and it gets "+". An oxygen of charge -1 with one single bond has key -9
  // and gets "-". Keys not listed add nothing.
  const bool np = Z == 7 || Z == 15;
  switch (key) {
    case -9: return np ? "H-" : "-";
    case -8: return "-";
    case -7: return np ? "-" : "";
    case 0: return np ? "H3" : "";
    case 1: return np ? "H2" : "H";
    case 2: return np ? "H" : "";
    case 10: return np ? "H4+" : "";
    case 11: return np ? "H3+" : "H2+";
    case 12: return np ? "H2+" : "H+";
    case 13: return np ? "H+" : "";
    case 14: return np ? "+" : "";
    default: return "";
  }
}

}  // namespace

TChemGraph::TChemGraph(TComponent* AOwner) : TGraphicControl(AOwner), Structure(std::make_unique<TCTab>(nullptr)) {
  SetBounds(Left(), Top(), 300, 200);
  Canvas().Font().SetName("Courier New");
  Canvas().Font().SetSize(14);
  Canvas().Font().SetStyle({});
  // The callback captures this, so a change in the structure repaints the control through
  // StructureHasChanged. The destructor detaches it before the members are destroyed.
  Structure->OnChange = [this](TObject* Sender) { StructureHasChanged(Sender); };
  FSuppressPaint = false;
}

TChemGraph::~TChemGraph() { Structure->OnChange = nullptr; }

// ---- properties ------------------------------------------------------------------

void TChemGraph::SetColorBkg(TColor Value) {
  if (SetField(FColorBakG, Value)) Paint();
}

void TChemGraph::SetColorScheme(TColorScheme Value) {
  if (!SetField(FColorScheme, Value)) return;
  if (Value == csSystem) {
    FColGrayLine = clBtnShadow;
    FColWhiteLine = clBtnHighlight;
  } else {
    FColGrayLine = 0x808080;
    FColWhiteLine = 0xFFFFFF;
  }
  Paint();
}

void TChemGraph::SetColorStructure(TColor Value) {
  if (SetField(FMolColor, Value)) Paint();
}
void TChemGraph::SetDisplayMode(TCGDispMode Value) {
  if (SetField(FDispMode, Value)) Paint();
}
void TChemGraph::SetFrameStyle(TFrameStyle Value) {
  if (SetField(FFrameStyle, Value)) Paint();
}
void TChemGraph::SetMaxBondLeng(int32_t Value) {
  if (SetField(FMaxBondLeng, Value)) Paint();
}
void TChemGraph::SetDrawUnscaled(bool Value) {
  if (SetField(FDrawAsIs, Value)) Paint();
}
void TChemGraph::SetSuppressPaint(bool Value) {
  // Switching the suppression off paints once, which shows whatever changed in the meantime.
  if (SetField(FSuppressPaint, Value) && !Value) Paint();
}

TColor TChemGraph::AtColor(int32_t AtIx) const {
  if (AtIx < 1 || AtIx > Structure->NAtoms()) return 0;
  return static_cast<uint32_t>(Structure->AtomEntries(AtIx).AtDispAtb) & adaColorMask;
}

uint8_t TChemGraph::AtVisAttrib(int32_t AtIx) const {
  if (AtIx < 1 || AtIx > Structure->NAtoms()) return 0;
  return static_cast<uint8_t>((static_cast<uint32_t>(Structure->AtomEntries(AtIx).AtDispAtb) >> 28) & 7);
}

// Changes a copy of the atom's entry and writes the whole entry back, so its other fields keep
// their values. The index is not checked here; the two setters below do that first.
void TChemGraph::StoreDispAtb(int32_t AtIx, uint32_t Value) {
  CTElem e = Structure->AtomEntries(AtIx);
  e.AtDispAtb = static_cast<int32_t>(Value);
  Structure->SetAtomEntries(AtIx, e);
  Paint();
}

void TChemGraph::SetAtColor(int32_t AtIx, TColor Value) {
  if (AtIx < 1 || AtIx > Structure->NAtoms()) return;
  const uint32_t old = static_cast<uint32_t>(Structure->AtomEntries(AtIx).AtDispAtb);
  // The mask keeps bits 28 to 30, the three that AtVisAttrib reads; the other old bits give way to
  // the colour.
  StoreDispAtb(AtIx, (old & 0x70000000u) | (Value & adaColorMask));
}

void TChemGraph::SetAtVisAttrib(int32_t AtIx, uint8_t Value) {
  if (AtIx < 1 || AtIx > Structure->NAtoms()) return;
  const uint32_t old = static_cast<uint32_t>(Structure->AtomEntries(AtIx).AtDispAtb);
  // The mask clears bits 28 to 30 and leaves the others. Value 5 on 0x00112233 gives 0x50112233.
  StoreDispAtb(AtIx, (old & 0x8FFFFFFFu) | (uint32_t{Value} << 28));
}

void TChemGraph::StructureHasChanged(TObject*) { Paint(); }

void TChemGraph::MoveOverStruct(int32_t ClosestAtom, double Dist, TShiftState Shift, double x, double y) {
  if (OnMoveOverStruct) OnMoveOverStruct(this, ClosestAtom, Dist, Shift, x, y);
}

void TChemGraph::WMMoveOverStruct(TWMMouse& Message) {
  // Only a handler can free the control on the way; the token costs atomic
  // counts on every move, so it is taken only for one.
  if (OnMouseMove) {
    TAliveToken alive(this);
    TGraphicControl::WMMouseMove(Message);
    if (!alive) return;
  } else {
    TGraphicControl::WMMouseMove(Message);
  }
  double x, y;
  // Uses the mapping left by the latest drawing, so the position is given in the structure's own
  // coordinates and can be compared with the atoms.
  PixelToStructure(Message.X, Message.Y, x, y);
  int32_t atom = 0;
  double dist = 0;
  Structure->FindClosestAtom(x, y, 0, atom, dist);
  MoveOverStruct(atom, dist, Message.Shift, x, y);
}

TPoint TChemGraph::StructureToPixel(double x, double y) const {
  // Clamping comes before rounding because a far atom can exceed the 32-bit range; a value that is
  // not finite becomes 0. With scale 2 and offsets 10 and 100, the point (5, 20) lands on pixel
  // (20, 60), the y axis being turned over.
  auto pixel = [](double v) { return std::isfinite(v) ? Round<int32_t>(std::clamp<double>(v, INT32_MIN, INT32_MAX)) : 0; };
  return {pixel(x * FTransForm.Scale + FTransForm.OffX), pixel(FTransForm.OffY - y * FTransForm.Scale)};
}

void TChemGraph::PixelToStructure(int32_t X, int32_t Y, double& x, double& y) const {
  x = (X - FTransForm.OffX) / FTransForm.Scale;
  y = (FTransForm.OffY - Y) / FTransForm.Scale;
}

// ---- painting --------------------------------------------------------------------

void TChemGraph::DrawPanelFrame(TCanvas& C, int32_t W, int32_t H) const {
  const TColor dark = FColBlackLine, middle = FColGrayLine, light = FColWhiteLine;
  C.Brush().SetColor(FColorBakG);
  TColor outline = middle, upperLeft = middle, lowerRight = middle;
  switch (FFrameStyle) {
    case fsSimple: break;
    case fsLowered: upperLeft = dark, lowerRight = light; break;
    case fsRaised: upperLeft = light, lowerRight = dark; break;
    case fsEmbossed: outline = light; break;
    case fsEngraved: upperLeft = light, lowerRight = light; break;
    default: outline = FColorBakG; break;
  }
  C.Pen().SetColor(outline);
  // These styles need one rectangle only. For fsNone and unknown values the outline has the
  // background colour, so no frame shows.
  if (FFrameStyle == fsSimple || FFrameStyle > fsEngraved || FFrameStyle == fsNone) {
    C.Rectangle(0, 0, W, H);
    return;
  }
  // The bevel consists of three parts: this outline, which leaves the last column and row free, a
  // line one pixel inside it at the upper left, and a line along the free column and row at the
  // lower right. The colours chosen above make it look raised, sunken or grooved.
  C.Rectangle(0, 0, W - 1, H - 1);
  const TPoint ul[] = {{1, H - 3}, {1, 1}, {W - 2, 1}};
  const TPoint lr[] = {{1, H - 1}, {W - 1, H - 1}, {W - 1, 0}};
  C.Pen().SetColor(upperLeft);
  C.Polyline(ul);
  C.Pen().SetColor(lowerRight);
  C.Polyline(lr);
}

// Finds the scale and offsets that centre the atoms in a box, looking at coordinates only, not at
// labels. Extents of 10 by 4 in a box of 200 by 100 allow scales 20 and 25, so 20 is taken; a mean
// bond of 1.5 with MaxBond 24 lowers it to 16. With MidX = 100 and the centre at x = 5, OffX is 20
// and the atoms span pixels 20 to 180.
TChemGraph::TFit TChemGraph::FitDiagram(double BoxW, double BoxH, int32_t MidX, int32_t MidY, int32_t MaxBond) const {
  const TCTab& t = *Structure;
  const int32_t n = t.NAtoms();
  double minX, minY, maxX, maxY, cx, cy;
  double m = t.CalcMolExtents(minX, minY, maxX, maxY, cx, cy);
  if (!std::isfinite(minX) || !std::isfinite(minY) || !std::isfinite(maxX) || !std::isfinite(maxY) ||
      !std::isfinite(m)) {
    // The extents again without the atoms that cannot be drawn.
    minX = 10000, minY = 7000, maxX = 0, maxY = 0, m = 0;
    int32_t bonds = 0;
    for (int32_t a = 1; a <= n; ++a) {
      const float x = t.AtCoords(a, 1), y = t.AtCoords(a, 2);
      if (!Finite(x) || !Finite(y)) continue;
      minX = std::min<double>(minX, x), maxX = std::max<double>(maxX, x);
      minY = std::min<double>(minY, y), maxY = std::max<double>(maxY, y);
      for (int32_t k = 1; k <= kMaxAtomBonds; ++k) {
        const int32_t b = t.AtConnTo(a, k);
        if (b < 1 || b > n) continue;
        const double d = std::hypot(double(t.AtCoords(b, 1)) - x, double(t.AtCoords(b, 2)) - y);
        // A bond listed at both of its atoms is added twice to the sum and twice to the count, so
        // the mean stays right.
        if (std::isfinite(d)) m += d, ++bonds;
      }
    }
    m = bonds ? m / bonds : 0;
  }
  // A lone atom lies anywhere, not only in the fixed box of the extents.
  for (int32_t a = 1; a <= n; ++a) {
    const float x = t.AtCoords(a, 1), y = t.AtCoords(a, 2);
    if (!Finite(x) || !Finite(y)) continue;
    minX = std::min<double>(minX, x), maxX = std::max<double>(maxX, x);
    minY = std::min<double>(minY, y), maxY = std::max<double>(maxY, y);
  }
  cx = (minX + maxX) / 2;
  cy = (minY + maxY) / 2;
  // With no extent along an axis there is nothing to divide by, so the box size itself serves as
  // the scale.
  const double sx = maxX > minX ? BoxW / (maxX - minX) : BoxW;
  const double sy = maxY > minY ? BoxH / (maxY - minY) : BoxH;
  double scale = std::min(sx, sy);
  // A MaxBond of 0 or less sets no limit. Without a mean bond length, MaxBond limits the pixels
  // per unit directly.
  if (MaxBond > 0) scale = std::min(scale, m > 0 ? MaxBond / m : double(MaxBond));
  TFit f;
  f.Scale = scale;
  f.OffX = MidX - scale * cx;
  f.OffY = MidY + scale * cy;  // y grows upwards
  f.MeanBond = m;
  // Offsets that overflowed are replaced by the middle of the box. The font size is left at 0 here
  // and set for both cases in the next step.
  if (!std::isfinite(f.OffX) || !std::isfinite(f.OffY)) f = {scale, double(MidX), double(MidY), 0, m};
  f.FontSize = FontSizeFor(m, scale);
  return f;
}

// Draws the background, the frame and the diagram into FPanel and copies the finished picture to
// the control in one step, so no half-drawn state appears.
void TChemGraph::Paint() {
  TGraphicControl::Paint();
  if (FSuppressPaint) return;
  if (!Visible() && !ComponentState().Contains(csDesigning)) return;
  const int32_t W = Width(), H = Height();
  TCanvas& cc = Canvas();
  cc.Font().Assign(&Font());
  FPanel.SetSize(W, H);
  TCanvas& c = FPanel.Canvas();
  c.Font().Assign(&Font());
  c.Pen().SetStyle(psSolid);
  c.Pen().SetWidth(1);
  c.Pen().SetMode(pmCopy);
  c.Pen().SetColor(FColorBakG);
  c.Brush().SetStyle(bsSolid);
  c.Brush().SetColor(FColorBakG);
  c.Rectangle(0, 0, W, H);
  c.Font().SetColor(FMolColor);
  DrawPanelFrame(c, W, H);
  if (Structure->NAtoms() == 0) {
    constexpr const char* kEmpty = "no structure loaded";
    c.TextOut((W - c.TextWidth(kEmpty)) / 2 + 2, (H - c.TextHeight(kEmpty)) / 2, kEmpty);
  } else if (FDrawAsIs) {
    DrawMolRaw(FDispMode, 1.0, 0, H - 1, false, c);  // the origin at the lower left corner
  } else {
    // Leaves 8 pixels free on each side. Labels are not part of this fit and may reach into that
    // margin; KeepInBox is used only by ShowMoleculeInABox.
    const TFit f = FitDiagram(W - 16, H - 16, W / 2, H / 2, FMaxBondLeng);
    c.Font().SetSize(f.FontSize);
    DrawMolRaw(FDispMode, f.Scale, f.OffX, f.OffY, false, c);
  }
  cc.SetCopyMode(cmSrcCopy);
  cc.Draw(0, 0, FPanel);
}

// Draws the structure into a rectangle of a given canvas, with the corners in any order. The plain
// fit comes first, then KeepInBox shrinks and shifts it so that labels and multiple bonds stay
// inside. If that is impossible, nothing is drawn and the stored mapping stays as it was.
void TChemGraph::ShowMoleculeInABox(TCanvas& Canvas, TCGDispMode DispMode, int32_t llx, int32_t lly, int32_t urx,
                                    int32_t ury, int32_t MaxBondLeng) {
  const TRect box(std::min(llx, urx), std::min(lly, ury), std::max(llx, urx), std::max(lly, ury));
  if (Structure->NAtoms() == 0 || box.Right - box.Left < 1 || box.Bottom - box.Top < 1) return;
  const int64_t midX = (int64_t{box.Right} + box.Left) / 2, midY = (int64_t{box.Bottom} + box.Top) / 2;
  TFit f = FitDiagram(double(box.Right) - box.Left, double(box.Bottom) - box.Top, static_cast<int32_t>(midX),
                      static_cast<int32_t>(midY), MaxBondLeng);
  Canvas.Font().SetName("Courier New");
  Canvas.Font().SetSize(f.FontSize);
  if (!KeepInBox(Canvas, DispMode, box, f)) return;
  // KeepInBox may have reduced the font size along with the scale, so it is set again before
  // drawing.
  Canvas.Font().SetSize(f.FontSize);
  // The fit keeps the labels' cells in the box; the clip holds the ink that
  // some glyphs put beside their cell.
  const TRect clip = Canvas.ClipRect();
  Canvas.IntersectClipRect(box);
  DrawMolRaw(DispMode, f.Scale, f.OffX, f.OffY, false, Canvas);
  Canvas.ResetClipRect();
  // If the rectangle after the reset equals the one from before, there was no narrower clip to
  // bring back.
  if (Canvas.ClipRect() != clip) Canvas.SetClipRect(clip);
}

// Expects the canvas font already set to Fit.FontSize, since it measures the labels with it. It
// gathers each drawable atom's position and its reach in four directions, then solves each axis
// for scale and offset. Fit is ready for use only when the result is true.
bool TChemGraph::KeepInBox(TCanvas& Canvas, TCGDispMode Mode, const TRect& Box, TFit& Fit) const {
  const TCTab& t = *Structure;
  // The lines of a triple bond stand 3 pixels off the atoms' hull, and a
  // wide pen reaches half its width further; each pixel position is rounded.
  const double line = 3 + Canvas.Pen().Width() / 2 + 0.5;
  const size_t n = static_cast<size_t>(t.NAtoms());
  std::vector<double> x, y, left, right, up, down;
  for (auto* v : {&x, &y, &left, &right, &up, &down}) v->reserve(n);
  const TFontStyles style = Canvas.Font().Style();
  // A text's width is the sum of its characters' advances (no kerning), so
  // each character of each style is measured once.
  struct TMeasured {
    uint32_t Style;
    char C;
    TSize Size;
  };
  std::vector<TMeasured> measured;
  // A value that stands for no style set yet. It makes the first measurement set the font style
  // and tells at the end whether the canvas style has to be restored.
  uint32_t current = ~0u;
  auto extent = [&](uint32_t bi, char c) {
    for (const TMeasured& m : measured)
      if (m.Style == bi && m.C == c) return m.Size;
    if (bi != current) {
      TFontStyles fs;
      if (bi & adaBold) fs.Include(fsBold);
      if (bi & adaItalic) fs.Include(fsItalic);
      Canvas.Font().SetStyle(fs);
      current = bi;
    }
    measured.push_back({bi, c, Canvas.TextExtent(std::string_view(&c, 1))});
    return measured.back().Size;
  };
  for (int32_t a = 1; a <= t.NAtoms(); ++a) {
    const float ax = t.AtCoords(a, 1), ay = t.AtCoords(a, 2);
    if (!Finite(ax) || !Finite(ay)) continue;
    x.push_back(ax);
    // Negated, the pixel row becomes scale times value plus OffY, the same form as for x, so
    // AxisScale and AxisOffsets serve both axes.
    y.push_back(-double(ay));  // the axis as the pixels run
    double l = line, r = line, u = line, d = line;
    if (LabelWritten(a, Mode)) {
      // The text stands at (x - width div 2, y - height div 2), in the
      // atom's style, as DispElemSymb writes it.
      const uint32_t atb = static_cast<uint32_t>(t.AtomEntries(a).AtDispAtb), bi = atb & (adaBold | adaItalic);
      const std::string text = LabelText(a, Mode);
      TSize size{0, 0};
      // Only ASCII text can be measured byte by byte; in other text a byte need not be a whole
      // character, so it is measured as one piece.
      if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        for (char c : text) {
          const TSize e = extent(bi, c);
          size.cx += e.cx;
          size.cy = e.cy;
        }
      } else {
        extent(bi, ' ');  // sets the style
        size = Canvas.TextExtent(text);
      }
      // glyphs reach a pixel beside their cell, slanted ones further right
      const double beside = 1, slant = (atb & adaItalic) ? (Canvas.Font().Size() + 3) / 7 : 0;
      // A text 21 wide starts 10 pixels left of the atom and ends 10 right of it; with 0.5 for
      // rounding and 1 for the glyph's overhang, both sides reach 11.5. At width 20 the left
      // reaches 11.5 and the right 10.5. The halves must be cut as in DispElemSymb.
      l = std::max(l, size.cx / 2 + 0.5 + beside), r = std::max(r, size.cx - size.cx / 2 - 1 + 0.5 + beside + slant);
      u = std::max(u, size.cy / 2 + 0.5), d = std::max(d, size.cy - size.cy / 2 - 1 + 0.5);
    }
    left.push_back(l), right.push_back(r), up.push_back(u), down.push_back(d);
  }
  if (current != ~0u) Canvas.Font().SetStyle(style);
  if (x.empty()) return true;
  // The largest scale both axes allow, then the offsets nearest to the fit's
  // that keep everything in: a diagram that fits stays as it was fitted.
  const double x0 = Box.Left, x1 = Box.Right - 1.0, y0 = Box.Top, y1 = Box.Bottom - 1.0;
  double sx, sy;
  if (!chemdetail::AxisScale(x, left, right, x0, x1, Fit.Scale, sx)) return false;
  if (!chemdetail::AxisScale(y, up, down, y0, y1, Fit.Scale, sy)) return false;
  // Both axes share one scale. As an axis can also have a lower bound, the offsets are worked out
  // again at this scale and place can still refuse them.
  const double s = std::min(sx, sy);
  // At the largest scale the room shrinks to a point, give or take rounding.
  auto place = [](double& off, double lo, double hi) {
    if (lo > hi + 1e-9 * (1 + std::abs(lo))) return false;
    // Takes the allowed offset nearest to the fitted one: with a range of 2..48, an offset of 60
    // becomes 48 and one of 30 stays.
    off = lo > hi ? (lo + hi) / 2 : std::clamp(off, lo, hi);
    return true;
  };
  double lo, hi;
  chemdetail::AxisOffsets(x, left, right, x0, x1, s, lo, hi);
  if (!place(Fit.OffX, lo, hi)) return false;
  chemdetail::AxisOffsets(y, up, down, y0, y1, s, lo, hi);
  if (!place(Fit.OffY, lo, hi)) return false;
  Fit.Scale = s;
  // a smaller scale writes smaller labels, which fit all the more
  Fit.FontSize = FontSizeFor(Fit.MeanBond, s);
  return true;
}

// ---- diagram ---------------------------------------------------------------------

int32_t TChemGraph::ConstructElemSymb(int32_t AtIx, std::string& Label) const {
  const TCTab& t = *Structure;
  const int32_t Z = t.AtNum(AtIx), charge = t.AtCharge(AtIx);
  Label = CElemSymb(Z);
  if (Z == 7 || Z == 15 || Z == 8 || Z == 16) {
    int32_t key = 10 * charge;
    // Forms the key for Suffix from ten times the charge and the bond types. A neutral nitrogen
    // with two bonds of type 4 has key 8 and so gets no suffix.
    for (int32_t k = 1; k <= kMaxAtomBonds; ++k) key += t.AtTypConn(AtIx, k);
    Label += Suffix(Z, key);
  } else if (charge == -1) {
    Label += '-';
  } else if (charge == 1) {
    Label += '+';
  }
  return static_cast<int32_t>(Label.size());
}

bool TChemGraph::LabelWritten(int32_t AtIx, TCGDispMode Mode) const {
  const TCTab& t = *Structure;
  // An atom without bonds would leave no trace in the drawing, and a charge shows only in a label.
  // Such atoms are therefore labelled even in skeleton mode and even when they are carbon.
  const bool bare = t.NBonds(AtIx) == 0 || t.AtCharge(AtIx) != 0;
  switch (Mode) {
    case dmSkeleton: return bare;
    case dmHeteroOnly: return t.AtNum(AtIx) != kCarbon || bare;
    default: return true;
  }
}

std::string TChemGraph::LabelText(int32_t AtIx, TCGDispMode Mode) const {
  std::string text;
  if (Mode == dmNumbers)
    text = std::to_string(AtIx);
  else
    ConstructElemSymb(AtIx, text);
  return text;
}

// Gives the number of characters for which a bond must make room, 0 for an atom without a label.
// Unlike LabelWritten it ignores atoms without bonds, since no line has to be trimmed there.
int32_t TChemGraph::LabelLength(int32_t AtIx, TCGDispMode LabelMode) const {
  const TCTab& t = *Structure;
  bool labelled = false;
  switch (LabelMode) {
    case dmSkeleton: labelled = t.AtCharge(AtIx) != 0; break;
    case dmHeteroOnly: labelled = t.AtNum(AtIx) != kCarbon || t.AtCharge(AtIx) != 0; break;
    case dmAllAtoms: labelled = true; break;
    case dmNumbers: return AtIx < 10 ? 1 : 2;
  }
  if (!labelled) return 0;
  std::string label;
  return ConstructElemSymb(AtIx, label);
}

void TChemGraph::DrawConnections(int32_t AtIx, bool Once, TCGDispMode LabelMode, double Scale, double OffX,
                                 double OffY, bool Clip, TCanvas& Canvas) {
  const TCTab& t = *Structure;
  const int32_t n = t.NAtoms();
  if (AtIx < 1 || AtIx > n) return;
  const float xa = t.AtCoords(AtIx, 1), ya = t.AtCoords(AtIx, 2);
  if (!Finite(xa) || !Finite(ya)) return;
  // The room taken by one label character on either side of the atom. At font size 14 it is 8, so
  // "NH2" gets a half width of 24 and a half height of 8.
  const int64_t s = Canvas.Font().Size() / 2 + 1;
  const int64_t pax = Round<int32_t>(xa * Scale + OffX), pay = Round<int32_t>(OffY - ya * Scale);
  int32_t la = -1;  // computed when a bond needs it
  for (int32_t k = 1; k <= kMaxAtomBonds; ++k) {
    const int32_t b = t.AtConnTo(AtIx, k);
    // With Once set, a bond is drawn only from its lower-numbered atom, so a pass over all atoms
    // does not draw it twice. Partner numbers outside 1..n are skipped.
    if (b < 1 || b > n || (Once && b <= AtIx)) continue;
    const float xb = t.AtCoords(b, 1), yb = t.AtCoords(b, 2);
    if (!Finite(xb) || !Finite(yb)) continue;
    if (la < 0) la = LabelLength(AtIx, LabelMode);
    const int32_t lb = LabelLength(b, LabelMode);
    int64_t ax = pax, ay = pay;
    int64_t bx = Round<int32_t>(xb * Scale + OffX), by = Round<int32_t>(OffY - yb * Scale);
    // An atom without a label gets a box of size zero, so its bonds run right up to its position.
    if (!chemdetail::TrimBond(ax, ay, bx, by, la * s, la ? s : 0, lb * s, lb ? s : 0)) continue;
    if (Clip) {
      const int64_t r = FClipBounds[chemgrph::diRight] - 4, btm = FClipBounds[chemgrph::diBottom] - 4;
      const int64_t l = FClipBounds[chemgrph::diLeft] + 4, top = FClipBounds[chemgrph::diTop] + 4;
      ax = std::max(std::min(ax, r), l), bx = std::max(std::min(bx, r), l);
      ay = std::max(std::min(ay, btm), top), by = std::max(std::min(by, btm), top);
    }
    auto line = [&](int64_t ox, int64_t oy) {
      Canvas.MoveTo(ClampPixel(ax + ox), ClampPixel(ay + oy));
      Canvas.LineTo(ClampPixel(bx + ox), ClampPixel(by + oy));
    };
    // The perpendicular of a given length, each component rounded.
    auto offset = [&](double length, int64_t& ox, int64_t& oy) {
      const double dx = double(bx - ax), dy = double(by - ay), len = std::hypot(dx, dy);
      ox = oy = 0;
      // Clamping to the clip bounds can bring both ends together after TrimBond accepted the bond;
      // the offset then stays zero. For a bond of (30, 40) and length 3 the offset is (-2.4, 1.8),
      // rounded to (-2, 2).
      if (len > 0) {
        ox = Round<int64_t>(-dy / len * length);
        oy = Round<int64_t>(dx / len * length);
      }
    };
    int64_t ox, oy;
    switch (t.AtTypConn(AtIx, k)) {
      case 1: line(0, 0); break;
      case 2:
        offset(1.65, ox, oy);
        line(ox, oy);
        line(-ox, -oy);
        break;
      case 3:
        // KeepInBox reserves 3 pixels around each atom for these outer lines, so a larger distance
        // here needs a larger reserve there.
        offset(3.0, ox, oy);
        line(0, 0);
        line(ox, oy);
        line(-ox, -oy);
        break;
      case 4:
        Canvas.Pen().SetWidth(1);
        Canvas.Pen().SetStyle(psDash);
        line(0, 0);
        // The dashes must not carry over to the bonds drawn next, so the pen returns to solid.
        Canvas.Pen().SetStyle(psSolid);
        Canvas.Pen().SetWidth(1);
        break;
      default: break;
    }
  }
}

void TChemGraph::DispElemSymb(int32_t AtIx, TCGDispMode Mode, double Scale, double OffX, double OffY, bool Clip,
                              TCanvas& Canvas) {
  const TCTab& t = *Structure;
  if (AtIx < 1 || AtIx > t.NAtoms()) return;
  const float xa = t.AtCoords(AtIx, 1), ya = t.AtCoords(AtIx, 2);
  if (!Finite(xa) || !Finite(ya)) return;
  const int32_t x = Round<int32_t>(xa * Scale + OffX), y = Round<int32_t>(OffY - ya * Scale);
  // A label nearer than 40 pixels to a clip bound is left out as a whole, not cut.
  if (Clip && !(FClipBounds[chemgrph::diLeft] + 40 < x && x < FClipBounds[chemgrph::diRight] - 40 &&
                FClipBounds[chemgrph::diTop] + 40 < y && y < FClipBounds[chemgrph::diBottom] - 40))
    return;
  const std::string text = LabelText(AtIx, Mode);
  const uint32_t atb = static_cast<uint32_t>(t.AtomEntries(AtIx).AtDispAtb);
  const TColor color = (atb & adaStructureColor) ? FMolColor : (atb & adaColorMask);
  TFontStyles style;
  if (atb & adaBold) style.Include(fsBold);
  if (atb & adaItalic) style.Include(fsItalic);
  Canvas.Font().SetStyle(style);
  // An inverse label fills its cell with the atom's colour and writes in the background colour.
  // Both branches set the brush style, so one label's choice does not affect the next.
  if (atb & adaInverse) {
    Canvas.Brush().SetColor(color);
    Canvas.Font().SetColor(FColorBakG);
    Canvas.Brush().SetStyle(bsSolid);
  } else {
    Canvas.Font().SetColor(color);
    Canvas.Brush().SetStyle(bsClear);
  }
  if (Mode == dmAllAtoms || Mode == dmNumbers || (Mode == dmHeteroOnly && t.AtNum(AtIx) != kCarbon)) {
    const TSize size = Canvas.TextExtent(text);
    // an atom projected to the edge of the coordinate range stays there
    const auto centred = [](int32_t v, int32_t extent) {
      return static_cast<int32_t>(std::clamp<int64_t>(int64_t{v} - extent / 2, INT32_MIN, INT32_MAX));
    };
    Canvas.TextOut(centred(x, size.cx), centred(y, size.cy), text);
  }
}

// Draws the whole diagram with a given mapping: first the bonds, then the labels, so that a filled
// label lies on top of the lines. The pen, brush and font colours, the pen mode and the brush
// style are saved first and put back at the end.
void TChemGraph::DrawMolRaw(TCGDispMode Mode, double Scale, double OffX, double OffY, bool Clip, TCanvas& Canvas) {
  // Every drawing replaces the mapping used by StructureToPixel and PixelToStructure, whether it
  // comes from Paint or from ShowMoleculeInABox.
  FTransForm = {Scale, OffX, OffY};
  const TBrushStyle brushStyle = Canvas.Brush().Style();
  const TColor penColor = Canvas.Pen().Color(), brushColor = Canvas.Brush().Color(),
               fontColor = Canvas.Font().Color();
  const TPenMode penMode = Canvas.Pen().Mode();
  Canvas.Pen().SetColor(FMolColor);
  Canvas.Pen().SetMode(pmCopy);
  Canvas.Brush().SetStyle(bsClear);
  Canvas.Font().SetColor(FMolColor);
  const TCTab& t = *Structure;
  const int32_t n = t.NAtoms();
  for (int32_t a = 1; a <= n; ++a) {
    TCGDispMode bondMode = Mode;
    if (Mode == dmSkeleton && (t.NBonds(a) == 0 || t.AtCharge(a) != 0)) bondMode = dmHeteroOnly;
    DrawConnections(a, true, bondMode, Scale, OffX, OffY, Clip, Canvas);
  }
  // LabelWritten has already chosen the atoms, so dmAllAtoms is passed on instead of Mode. With
  // dmHeteroOnly, DispElemSymb's own test would drop a charged carbon, and with dmSkeleton it
  // would write no label at all.
  for (int32_t a = 1; a <= n; ++a)
    if (LabelWritten(a, Mode)) DispElemSymb(a, Mode == dmNumbers ? dmNumbers : dmAllAtoms, Scale, OffX, OffY, Clip, Canvas);
  Canvas.Brush().SetStyle(brushStyle);
  Canvas.Pen().SetColor(penColor);
  Canvas.Brush().SetColor(brushColor);
  Canvas.Font().SetColor(fontColor);
  Canvas.Pen().SetMode(penMode);
}

}  // namespace qel
