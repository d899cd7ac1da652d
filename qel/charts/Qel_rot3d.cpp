/*
 * Keeps a list of 3D marks and lines in data coordinates and draws it as a rotatable parallel
 * projection with an optional box and axes. Drawing calls such as Line append items, which reach
 * the picture when MakeVisible scales them into integer display arrays. Paint and RenderTo project
 * those arrays through the rotation matrix, so a new angle, zoom or centre needs no rebuild,
 * whereas a change of the automatic scaling modes calls MakeVisible again. The matrix is derived
 * from the view angles and the axis direction and must be recalculated before painting when either
 * changes. Mouse drags change the same angles, magnification and centre as the setters.
 */
#include "qel/charts/Qel_rot3d.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <numbers>

#include "qel/charts/detail/Box3D.h"
#include "qel/core/Qel_univconst.h"
#include "qel/core/detail/Entry.h"
#include "qel/platform/Clipbrd.h"
#include "qel/platform/System.h"

namespace qel {

namespace {

constexpr double kDeg = std::numbers::pi / 180.0;
// Bound in pixels for projected points, applied before they are narrowed to 32 bits for the
// canvas.
constexpr int64_t kPixLimit = 30000;

// The kind is kept in the byte above the 24 colour bits of a display entry, so one integer holds
// both.
constexpr int32_t kKindMove = 1, kKindDraw = 2, kKindMark = 3;

// Matrix elements are kept in thousandths: the cosine of 60 degrees is stored as 500.
int32_t Elem1000(double v) { return Round<int32_t>(1000.0 * v); }

// Channel 0 is the lowest byte: for 0x112233, channel 0 gives 0x33 and channel 2 gives 0x11.
int Chan(TColor c, int ch) { return static_cast<int>((c >> (8 * ch)) & 0xFF); }

// A byte of the Latin-1 set as UTF-8.
std::string Latin1Char(uint8_t code) {
  if (code < 0x80) return std::string(1, static_cast<char>(code));
  // Codes from 0x80 need two bytes: 0xB5 becomes 0xC2 0xB5, the top two bits going into the first
  // byte and the low six into the second.
  return {static_cast<char>(0xC0 | (code >> 6)), static_cast<char>(0x80 | (code & 0x3F))};
}

}  // namespace

// Brings the control to a drawable state with its centre at 225, 150. The corners and the matrix
// are computed here because painting reads both without checking them.
TRot3D::TRot3D(TComponent* AOwner) : T3DView(AOwner) {
  FColGrayLine = clBtnShadow;
  FColWhiteLine = clBtnHighlight;
  TCustomControl::SetBounds(Left(), Top(), 450, 300);
  // This size is provisional, as InitGraf brings the bitmap to the full size of the control.
  FGrafBmp->SetSize(Width() - 2, Height() - 2);
  FCentX = Width() / 2;
  FCentY = Height() / 2;
  SetCubeCorners();
  CalcRotMatrix();
}

TRot3D::~TRot3D() = default;

// ---- items ------------------------------------------------------------------------------------

void TRot3D::Append(const Tr3ChartItem& it) {
  // Storage grows in steps of FAllocSize: with a step of 1000, the first item reserves 1000 places
  // and the 1001st raises that to 2000. The sum is formed in 64 bits and capped, so it cannot
  // overflow. FNumAllocated is set after reserve, so it keeps its old value if reserve throws.
  if (NumItems() >= FNumAllocated) {
    const int64_t want = int64_t{FNumAllocated} + FAllocSize;
    const int32_t n = static_cast<int32_t>(std::min<int64_t>(want, std::numeric_limits<int32_t>::max()));
    FItems.reserve(static_cast<size_t>(n));
    FNumAllocated = n;
  }
  FItems.push_back(it);
}

void TRot3D::MarkAt(double x, double y, double z, uint8_t mk) {
  Tr3ChartItem it;
  it.x = x, it.y = y, it.z = z;
  it.color = FDataCol;
  it.tag = FDataTag;
  it.ItemKind = Tr3Item::tkMarkAt;
  // marklw has two uses: the mark code here, the line width in Drawto and Line.
  it.marklw = mk;
  Append(it);
}

void TRot3D::Moveto(double x, double y, double z) {
  Tr3ChartItem it;
  it.x = x, it.y = y, it.z = z;
  it.color = FDataCol;
  it.tag = FDataTag;
  it.ItemKind = Tr3Item::tkMoveto;
  Append(it);
}

// Stores the end point alone; the line starts where the pen stands when the entry is drawn, so the
// order of the items matters. Colour, tag and width are captured now, and later changes of the
// settings leave this item as it is.
void TRot3D::Drawto(double x, double y, double z) {
  Tr3ChartItem it;
  it.x = x, it.y = y, it.z = z;
  it.color = FDataCol;
  it.tag = FDataTag;
  it.ItemKind = Tr3Item::tkLineto;
  it.marklw = static_cast<uint8_t>(FLineWidth);
  Append(it);
}

// Carries both ends in one item, so it does not depend on the item before it. MakeVisible turns it
// into a move entry followed by a draw entry.
void TRot3D::Line(double x1, double y1, double z1, double x2, double y2, double z2) {
  Tr3ChartItem it;
  it.x = x1, it.y = y1, it.z = z1;
  it.x2 = x2, it.y2 = y2, it.z2 = z2;
  it.color = FDataCol;
  it.tag = FDataTag;
  it.ItemKind = Tr3Item::tkLine;
  it.marklw = static_cast<uint8_t>(FLineWidth);
  Append(it);
}

void TRot3D::RemoveLastItem() {
  if (FItems.empty()) return;
  FItems.pop_back();
  if (FItems.empty()) {
    // Swapping with an empty vector releases the memory. FNumAllocated must return to 0 with it,
    // or Append would skip its reservation.
    std::vector<Tr3ChartItem>().swap(FItems);
    FNumAllocated = 0;
  }
}

// Items behind Index move down by one. The display arrays are left alone until the next
// MakeVisible.
void TRot3D::RemoveItem(int32_t Index) {
  if (Index < 0 || Index >= NumItems()) return;
  FItems.erase(FItems.begin() + Index);
  if (FItems.empty()) {
    std::vector<Tr3ChartItem>().swap(FItems);
    FNumAllocated = 0;
  }
}

Tr3ChartItem TRot3D::GetItemParams(int32_t Item) const {
  // An index out of range yields a default item instead of an error.
  if (Item < 0 || Item >= NumItems()) return {};
  return FItems[static_cast<size_t>(Item)];
}

void TRot3D::SetItemParams(int32_t Item, const Tr3ChartItem& ItParams) {
  // These two kinds serve as search filters, not as something to draw. SetDataContainer does not
  // look at the kind, so it has to be checked here.
  if (ItParams.ItemKind == Tr3Item::tkNone || ItParams.ItemKind == Tr3Item::tkEverything) return;
  SetDataContainer(Item, ItParams);
}

void TRot3D::SetDataContainer(int32_t idx, const Tr3ChartItem& Item) {
  if (idx < 0 || idx >= NumItems()) return;
  FItems[static_cast<size_t>(idx)] = Item;
}

void TRot3D::SetAllocSize(int32_t Value) {
  // A value out of range is ignored and the old step stays; it is not clamped.
  if (Value >= 1 && Value <= 1000000) FAllocSize = Value;
}

// The limit of 32 also keeps the width within the byte that Drawto and Line store it in.
void TRot3D::SetLineWidth(int32_t Value) { FLineWidth = std::clamp(Value, 1, 32); }

void TRot3D::Clear() {
  InitGraf(*FGrafBmp, false, 0);
  std::vector<Tr3ChartItem>().swap(FItems);
  FNumAllocated = 0;
}

// The display objects are built and painted inside the entry, which turns a
// lack of memory into the unit's error; the arrays are had before anything
// changes.
void TRot3D::MakeVisible() {
  const auto insufficient = [this] { throw EQELRot3DError(ComponentMessage(this, "insufficient memory")); };
  detail::Entry(insufficient, [&] {
    size_t count = 0;
    std::array<double, 3> sum{0, 0, 0};
    std::array<double, 3> lo, hi;
    // The limits start reversed, so the first ordinary point replaces both.
    lo.fill(static_cast<double>(uc_MaxDouble));
    hi.fill(-static_cast<double>(uc_MaxDouble));
    auto extend = [&](double x, double y, double z) {
      const double p[3] = {x, y, z};
      for (size_t a = 0; a < 3; ++a) {
        sum[a] += p[a];
        if (p[a] < lo[a]) lo[a] = p[a];
        if (p[a] > hi[a]) hi[a] = p[a];
      }
    };
    for (const Tr3ChartItem& it : FItems) {
      ++count;
      extend(it.x, it.y, it.z);
      if (it.ItemKind == Tr3Item::tkLine) {
        // A line contributes two points, both to the mean and to the number of display entries.
        ++count;
        extend(it.x2, it.y2, it.z2);
      }
    }
    // Without points there is neither a mean nor an extent. The zero count makes the drawing loop
    // skip the old arrays.
    if (count == 0) {
      FNRotObj = 0;
      return;
    }
    std::vector<int32_t> rx(count), ry(count), rz(count), back(count), prop(count);
    std::vector<uint8_t> mark(count), lw(count);
    std::array<double, 3> o = FOrigin;
    if (FAutoOrigin) {
      // The origin is the mean of the points, not the middle of their range: 0, 0 and 6 give 2. It
      // is written back, so FOrigin holds the value in use.
      for (size_t a = 0; a < 3; ++a) o[a] = sum[a] / static_cast<double>(count);
      FOrigin = o;
    }
    std::array<double, 3> s{};
    if (FAutoScale) {
      for (size_t a = 0; a < 3; ++a) {
        const double ext = std::fabs(hi[a] - lo[a]);
        // The extent of an axis is spread over 1000 units: 50 gives the factor 20. An axis with
        // practically no extent gets 1 instead of a division by almost zero.
        s[a] = ext > 1e-30 ? 1000.0 / ext : 1.0;
      }
      // The smallest factor serves all axes, so none is stretched beyond its own fit: 20, 5 and 2
      // all become 2.
      if (FIsoMetric) s.fill(std::min({s[0], s[1], s[2]}));
    } else {
      s = FScaleFact;
      // With fixed factors, isometric mode takes the x factor for all three axes.
      if (FIsoMetric) s.fill(FScaleFact[0]);
    }
    FScaleFact = s;
    // Clamped before conversion, so far-away or non-numeric values cannot
    // overflow (NaN becomes 0).
    auto ic = [&](double v, size_t a) { return Round<int32_t>((v - o[a]) * s[a]); };
    for (size_t a = 0; a < 3; ++a) {
      FMinCoord[a] = ic(lo[a], a);
      FMaxCoord[a] = ic(hi[a], a);
    }
    // n counts display entries and i counts items; they drift apart at each tkLine. With a line as
    // the second of three items, the back links read 0, 1, 1, 2.
    size_t n = 0;
    for (size_t i = 0; i < FItems.size(); ++i) {
      const Tr3ChartItem& it = FItems[i];
      // Colour bits above 24 would collide with the kind bits.
      const int32_t col = static_cast<int32_t>(it.color & 0xFFFFFF);
      rx[n] = ic(it.x, 0), ry[n] = ic(it.y, 1), rz[n] = ic(it.z, 2);
      back[n] = static_cast<int32_t>(i);
      prop[n] = col;
      switch (it.ItemKind) {
        case Tr3Item::tkMarkAt:
          prop[n] |= kKindMark << 24;
          mark[n] = it.marklw;
          break;
        case Tr3Item::tkLineto:
          prop[n] |= kKindDraw << 24;
          lw[n] = it.marklw;
          break;
        case Tr3Item::tkMoveto:
          prop[n] |= kKindMove << 24;
          break;
        case Tr3Item::tkLine:
          prop[n] |= kKindMove << 24;
          ++n;
          // The second entry has not been given a colour yet, so it is assigned as a whole rather
          // than combined with the kind.
          prop[n] = col | (kKindDraw << 24);
          lw[n] = it.marklw;
          rx[n] = ic(it.x2, 0), ry[n] = ic(it.y2, 1), rz[n] = ic(it.z2, 2);
          back[n] = static_cast<int32_t>(i);
          break;
        // Other kinds still take up an entry, but with kind 0, which ConstructDataBmp passes over.
        default:
          break;
      }
      ++n;
    }
    // Swapping vectors does not throw, so the arrays change together. The count must follow before
    // Paint, whose drawing loop relies on it.
    FRotDataX.swap(rx), FRotDataY.swap(ry), FRotDataZ.swap(rz), FBackLink.swap(back), FRotProp.swap(prop);
    FRotMark.swap(mark), FLineWid.swap(lw);
    FNRotObj = static_cast<int32_t>(n);
    Paint();
  });
}

std::array<int32_t, 3> TRot3D::RotData(int32_t i) const {
  // Indexes display entries, not items. An index out of range gives zeros, the same as a point
  // lying on the origin.
  if (!InObj(i)) return {0, 0, 0};
  const size_t u = static_cast<size_t>(i);
  return {FRotDataX[u], FRotDataY[u], FRotDataZ[u]};
}

// ---- searches ---------------------------------------------------------------------------------

int32_t TRot3D::FindNearestItemReal(double mx, double my, double mz, Tr3Item ItemID, double& dist) const {
  double best = static_cast<double>(uc_MaxDouble);
  int32_t res = -1;
  if (ItemID != Tr3Item::tkNone)
    for (size_t i = 0; i < FItems.size(); ++i) {
      const Tr3ChartItem& it = FItems[i];
      if (ItemID != Tr3Item::tkEverything && it.ItemKind != ItemID) continue;
      // Squared distances are enough for comparing, so the root is taken once at the end. For a
      // tkLine item the first end alone is measured.
      const double d = (it.x - mx) * (it.x - mx) + (it.y - my) * (it.y - my) + (it.z - mz) * (it.z - mz);
      // The strict comparison lets the first of several equally near items win. If nothing
      // matches, the result is -1 and dist is the root of the largest double.
      if (d < best) best = d, res = static_cast<int32_t>(i);
    }
  dist = std::sqrt(best);
  return res;
}

// Searches the display entries in pixels, so both ends of a tkLine can match and lead back to the
// same item. The distance is measured to end points, not to the line between them.
int32_t TRot3D::FindNearestItemScreen(int32_t mx, int32_t my, Tr3Item ItemID, double& dist) const {
  double best = static_cast<double>(uc_MaxDouble);
  int32_t res = -1;
  for (int32_t i = 0; i < FNRotObj; ++i) {
    const size_t u = static_cast<size_t>(i);
    const int32_t item = FBackLink[u];
    // Items removed since the last MakeVisible leave stale links.
    if (item < 0 || item >= NumItems()) continue;
    if (ItemID != Tr3Item::tkEverything && FItems[static_cast<size_t>(item)].ItemKind != ItemID) continue;
    int64_t px, py;
    // The unclamped projection is used, so points far outside the picture keep their real
    // distance.
    Project(FRotDataX[u], FRotDataY[u], FRotDataZ[u], px, py);
    const double dx = static_cast<double>(px - mx), dy = static_cast<double>(py - my);
    const double d = dx * dx + dy * dy;
    if (d < best) best = d, res = item;
  }
  dist = std::sqrt(best);
  return res;
}

// ---- view -------------------------------------------------------------------------------------

void TRot3D::CalcRotMatrix_2Ax() {
  const double a = FViewAngle[0] * kDeg, c = FViewAngle[2] * kDeg;
  const double ca = std::cos(a), sa = std::sin(a), cc = std::cos(c), sc = std::sin(c);
  // Turns about z by the third angle first, then about x by the first; the second angle has no
  // effect. With angles 0 and 90, the first row is 0, -1000, 0.
  const double m[3][3] = {{cc, -sc, 0}, {ca * sc, ca * cc, -sa}, {sa * sc, sa * cc, ca}};
  for (size_t i = 0; i < 3; ++i)
    for (size_t j = 0; j < 3; ++j) FRotMat[i][j] = Elem1000(m[i][j]);
}

void TRot3D::CalcRotMatrix_3Ax() {
  const double a = FViewAngle[0] * kDeg, b = FViewAngle[1] * kDeg, c = FViewAngle[2] * kDeg;
  const double ca = std::cos(a), sa = std::sin(a), cb = std::cos(b), sb = std::sin(b), cc = std::cos(c),
               sc = std::sin(c);
  // Product of the single rotations, applied to a point in the order x, y, z.
  const double m[3][3] = {{cc * cb, sa * sb * cc - ca * sc, ca * sb * cc + sa * sc},
                          {sc * cb, sa * sb * sc + ca * cc, ca * sb * sc - sa * cc},
                          {-sb, sa * cb, ca * cb}};
  for (size_t i = 0; i < 3; ++i)
    for (size_t j = 0; j < 3; ++j) FRotMat[i][j] = Elem1000(m[i][j]);
}

void TRot3D::CalcRotMatrix() {
  if (FRotMat3D)
    CalcRotMatrix_3Ax();
  else
    CalcRotMatrix_2Ax();
  // Exchanging the first two columns swaps the parts of x and y and so reverses the handedness.
  // The matrix is built anew from the angles on each call, so the swap does not undo an earlier
  // one.
  if (FAxDir == adRightHanded)
    for (auto& row : FRotMat) std::swap(row[0], row[1]);
}

double TRot3D::RotMat(int32_t ix, int32_t iy) const { return RotMatInt(ix, iy) / 1000.0; }

int32_t TRot3D::RotMatInt(int32_t ix, int32_t iy) const {
  // Indices run from 1 to 3 here; others give 0.
  if (ix < 1 || ix > 3 || iy < 1 || iy > 3) return 0;
  return FRotMat[static_cast<size_t>(ix - 1)][static_cast<size_t>(iy - 1)];
}

// Elements are thousandths and FMagnify is 4000 divided by the magnification, so 1000 units along
// an unrotated axis give 1000 * 1000 / 4000 = 250 pixels at magnification 1. The products need 64
// bits. The third matrix row is left out, so distance does not shrink anything.
void TRot3D::Project(int64_t x, int64_t y, int64_t z, int64_t& px, int64_t& py) const {
  px = (x * FRotMat[0][0] + y * FRotMat[0][1] + z * FRotMat[0][2]) / FMagnify + FCentX;
  py = (x * FRotMat[1][0] + y * FRotMat[1][1] + z * FRotMat[1][2]) / FMagnify + FCentY;
}

int64_t TRot3D::Depth(int64_t x, int64_t y, int64_t z) const {
  // The factor 1000 of the matrix is left in, so results suit comparison with each other but are
  // not lengths in display units.
  return x * FRotMat[2][0] + y * FRotMat[2][1] + z * FRotMat[2][2];
}

TPoint TRot3D::ProjectClamped(int64_t x, int64_t y, int64_t z) const {
  int64_t px, py;
  Project(x, y, z, px, py);
  // Clamping has to come before the cast, as a 64-bit result may not fit into 32 bits.
  return TPoint{static_cast<int32_t>(std::clamp(px, -kPixLimit, kPixLimit)),
                static_cast<int32_t>(std::clamp(py, -kPixLimit, kPixLimit))};
}

// i must be 0, 1 or 2 and is not checked. The anchor follows the angle, so a drag in progress
// continues from the new value.
void TRot3D::SetViewAngle(int i, double Value) {
  const size_t u = static_cast<size_t>(i);
  if (!std::isfinite(Value) || FViewAngle[u] == Value) return;
  FViewAngle[u] = Value;
  FAngleAnchor[u] = Value;
  CalcRotMatrix();
  Paint();
}

void TRot3D::SetViewAngles(double vax, double vay, double vaz) {
  // All three values are tested before the first is stored, so a call takes effect as a whole or
  // not at all, with one recalculation and one repaint.
  if (!std::isfinite(vax) || !std::isfinite(vay) || !std::isfinite(vaz)) return;
  if (vax == FViewAngle[0] && vay == FViewAngle[1] && vaz == FViewAngle[2]) return;
  FViewAngle = {vax, vay, vaz};
  FAngleAnchor = FViewAngle;
  CalcRotMatrix();
  Paint();
}

void TRot3D::SetMouseRot3Axes(bool Value) {
  if (FRotMat3D == Value) return;
  FRotMat3D = Value;
  // The angles stay, but the two modes read them differently, so the matrix has to be rebuilt.
  CalcRotMatrix();
  Paint();
}

void TRot3D::SetAxDir(TAxDir Value) {
  if (FAxDir == Value) return;
  FAxDir = Value;
  CalcRotMatrix();
  Paint();
}

void TRot3D::SetMagnification(double Value) {
  // std::clamp would let NaN through. The limits 0.1 and 5 give divisors from 40000 down to 800,
  // so Project is not handed a zero from here.
  if (std::isnan(Value)) return;
  FMagnify = Round<int32_t>(4000.0 / std::clamp(Value, 0.1, 5.0));
  Paint();
}

void TRot3D::SetCentX(int32_t Value) {
  if (Value == FCentX) return;
  // The inner max keeps the upper bound from falling below the lower one, which std::clamp
  // requires.
  FCentX = std::clamp(Value, 0, std::max(Width(), 0));
  Paint();
}

void TRot3D::SetCentY(int32_t Value) {
  if (Value == FCentY) return;
  FCentY = std::clamp(Value, 0, std::max(Height(), 0));
  Paint();
}

// ---- scaling ----------------------------------------------------------------------------------

void TRot3D::SetIsoMetric(bool Value) {
  if (FIsoMetric == Value) return;
  FIsoMetric = Value;
  // The scale is built into the integer display coordinates, so a repaint alone would not show the
  // change.
  MakeVisible();
}

void TRot3D::SetAutoOrigin(bool Value) {
  if (FAutoOrigin == Value) return;
  FAutoOrigin = Value;
  MakeVisible();
}

void TRot3D::SetAutoScale(bool Value) {
  if (FAutoScale == Value) return;
  FAutoScale = Value;
  MakeVisible();
}

void TRot3D::SetOrigin1(int i, double Value) {
  if (FOrigin[static_cast<size_t>(i)] == Value) return;
  FOrigin[static_cast<size_t>(i)] = Value;
  Paint();
}

void TRot3D::SetOrigins(double vax, double vay, double vaz) {
  if (vax == FOrigin[0] && vay == FOrigin[1] && vaz == FOrigin[2]) return;
  FOrigin = {vax, vay, vaz};
  Paint();
}

void TRot3D::SetScale1(int i, double Value) {
  if (FScaleFact[static_cast<size_t>(i)] == Value) return;
  FScaleFact[static_cast<size_t>(i)] = Value;
  Paint();
}

void TRot3D::SetScaleFactors(double sfx, double sfy, double sfz) {
  if (sfx == FScaleFact[0] && sfy == FScaleFact[1] && sfz == FScaleFact[2]) return;
  FScaleFact = {sfx, sfy, sfz};
  Paint();
}

// ---- appearance -------------------------------------------------------------------------------

void TRot3D::SetCubeCorners() {
  // Bits 4, 2 and 1 of the index give the signs of x, y and z: corner 5 is +x, -y, +z.
  // ConstructDataBmp relies on this numbering.
  for (size_t k = 0; k < 8; ++k)
    CubeCorners[k] = {k & 4 ? FBBSize : -FBBSize, k & 2 ? FBBSize : -FBBSize, k & 1 ? FBBSize : -FBBSize};
}

void TRot3D::SetBoundBoxSize(int32_t Value) {
  if (Value == 2 * FBBSize) return;
  // FBBSize is half the edge, since the cube is centred on the origin: 1000 is stored as 500. The
  // corners depend on it and must be renewed before painting.
  FBBSize = std::clamp(Value, 0, 4000) / 2;
  SetCubeCorners();
  Paint();
}

void TRot3D::SetBoundBoxStyle(TBoundingBox Value) {
  if (FBoundBox == Value) return;
  FBoundBox = Value;
  Paint();
}

void TRot3D::SetAxSize(int32_t Value) {
  if (FAxSize == Value) return;
  FAxSize = std::clamp(Value, 0, 4000);
  Paint();
}

void TRot3D::SetShowAxes(bool Value) {
  if (FShowAxes == Value) return;
  FShowAxes = Value;
  Paint();
}

void TRot3D::SetAxName(int i, const std::string& Value) {
  if (FAxName[static_cast<size_t>(i)] == Value) return;
  FAxName[static_cast<size_t>(i)] = Value;
  Paint();
}

void TRot3D::SetFrameStyle(TFrameStyle Value) {
  if (FFrameStyle == Value) return;
  FFrameStyle = Value;
  Paint();
}

void TRot3D::SetColorScheme(TColorScheme Value) {
  if (FColorScheme == Value) return;
  FColorScheme = Value;
  // The system scheme takes its line colours from the desktop settings, while the others use fixed
  // grey and white.
  FColGrayLine = Value == csSystem ? clBtnShadow : 0x808080;
  FColWhiteLine = Value == csSystem ? clBtnHighlight : 0xFFFFFF;
  Paint();
}

// Shared by colour properties: the caller passes its own field by reference. It repaints even if
// the colour is the same.
void TRot3D::SetColorPaint(TColor& Field, TColor Value) {
  Field = Value;
  Paint();
}

void TRot3D::SetTextFontStyle(TFontStyles Value) {
  FTextFontStyle = Value;
  Paint();
}

void TRot3D::SetTextMarkSize(uint8_t Value) {
  FTextMarkSize = Value;
  Paint();
}

// ---- drawing ----------------------------------------------------------------------------------

void TRot3D::Paint() {
  TCustomControl::Paint();
  InitGraf(*FGrafBmp, false, 0);
  TCanvas& c = FGrafBmp->Canvas();
  ConstructDataBmp(c, false);
  DrawFrame(c, FFrameStyle, 0, 0, Width() - 1, Height() - 1, 0xFFFFFF, 0xC0C0C0, 0x808080, clBlack, FFrameCol);
  Canvas().Draw(0, 0, *FGrafBmp);
}

// Draws the same scene without the frame and leaves FGrafBmp alone. The bitmap takes on the size
// of the control; BlkWhite gives a white background and black data.
void TRot3D::RenderTo(TBitmap& Bitmap, bool BlkWhite) {
  InitGraf(Bitmap, BlkWhite, 0);
  ConstructDataBmp(Bitmap.Canvas(), BlkWhite);
}

void TRot3D::InitGraf(TBitmap& Bmp, bool WhiteBkg, int32_t Enlarge) {
  // At least one pixel each way is kept, even for a control without area.
  const int32_t w = std::max(Width() + Enlarge, 1), h = std::max(Height() + Enlarge, 1);
  // Resizing reallocates; the whole picture is filled below anyway.
  if (Bmp.Width() != w || Bmp.Height() != h) Bmp.SetSize(w, h);
  TCanvas& c = Bmp.Canvas();
  c.Pen().SetStyle(psSolid);
  c.Pen().SetMode(pmCopy);
  c.Pen().SetWidth(1);
  c.Brush().SetStyle(bsSolid);
  const TColor bg = WhiteBkg ? clWhite : FChartCol;
  // Pen and brush share the background colour, so the filling rectangle shows no border.
  c.Pen().SetColor(bg);
  c.Brush().SetColor(bg);
  c.Rectangle(0, 0, Bmp.Width(), Bmp.Height());
}

// Paints from back to front without sorting the data: box faces, axes and rear edges first, then
// the entries in their stored order, then the front edges and the axis names. The two events
// enclose all of it.
void TRot3D::ConstructDataBmp(TCanvas& Canvas, bool BlkWhite) {
  detail::CallApplication(OnBeforeRenderData, this, Canvas);
  const bool box = FBoundBox != bbNone;
  std::array<int64_t, 8> dk{};
  int s = 0;
  for (int k = 0; k < 8; ++k) {
    const int64_t sx = k & 4 ? 1 : -1, sy = k & 2 ? 1 : -1, sz = k & 1 ? 1 : -1;
    // The third matrix row gives the depth of each corner; signs are enough here because all
    // corners lie equally far out. s ends as the corner with the least value, the lowest index
    // winning a tie.
    dk[size_t(k)] = sx * FRotMat[2][0] + sy * FRotMat[2][1] + sz * FRotMat[2][2];
    if (dk[size_t(k)] < dk[size_t(s)]) s = k;
  }
  // Subtracting from 7 flips all three sign bits and gives the opposite corner: 5 leads to 2.
  const int f = 7 - s;
  std::array<TPoint, 8> corner{};
  for (size_t k = 0; k < 8; ++k) corner[k] = ProjectClamped(CubeCorners[k][0], CubeCorners[k][1], CubeCorners[k][2]);
  Canvas.Pen().SetStyle(psSolid);
  Canvas.Pen().SetWidth(1);
  if (box) {
    Canvas.Pen().SetColor(FColorCubeFrame);
    for (int face : detail::kBoxCornerFaces[s]) {
      std::array<TPoint, 4> poly{};
      int64_t sum = 0;
      for (size_t j = 0; j < 4; ++j) {
        const int k = detail::kBoxFaces[face][j];
        poly[j] = corner[size_t(k)];
        sum += dk[size_t(k)];
      }
      // A face is shaded by its tilt. Seen straight on, its depths add up to -4000, so v is 400
      // and the colour is FColorCubeFaceHi; a sum of -2000 gives 200, half way between both
      // colours.
      const int64_t v = -sum / 10;
      TColor col = 0;
      for (int ch = 0; ch < 3; ++ch) {
        const int64_t lo = Chan(FColorCubeFaceLo, ch), hi = Chan(FColorCubeFaceHi, ch);
        col |= static_cast<TColor>(std::clamp<int64_t>(lo + (hi - lo) * v / 400, 0, 255)) << (8 * ch);
      }
      Canvas.Brush().SetColor(col);
      // bbFrame leaves the faces unfilled, so their outlines alone appear.
      Canvas.Brush().SetStyle(FBoundBox == bbFrame ? bsClear : bsSolid);
      Canvas.Polygon(poly);
    }
  }
  auto axisPoint = [&](int axis, int64_t len) {
    return ProjectClamped(axis == 0 ? len : 0, axis == 1 ? len : 0, axis == 2 ? len : 0);
  };
  if (FShowAxes) {
    // The part of an axis inside the box is drawn in the hidden-line colour and the rest in the
    // frame colour. If the axis is shorter than half the box, the second piece has no length.
    const int64_t L = std::min(FAxSize, FBBSize);
    for (int axis : {2, 1, 0}) {
      Canvas.Pen().SetColor(FColorCubeHidLin);
      Canvas.MoveTo(FCentX, FCentY);
      const TPoint a = axisPoint(axis, L);
      Canvas.LineTo(a.X, a.Y);
      Canvas.Pen().SetColor(FColorCubeFrame);
      const TPoint b = axisPoint(axis, FAxSize);
      Canvas.LineTo(b.X, b.Y);
    }
  }
  if (box) {
    Canvas.Pen().SetColor(FColorCubeHidLin);
    // These edges meet at the rear corner and come before the data, so the data covers them.
    for (int n : detail::kBoxNeighbours[f]) {
      Canvas.MoveTo(corner[size_t(f)].X, corner[size_t(f)].Y);
      Canvas.LineTo(corner[size_t(n)].X, corner[size_t(n)].Y);
    }
  }

  // The box may have left the brush clear, and the marks need it filled.
  Canvas.Brush().SetStyle(bsSolid);
  if (FNRotObj > 0) {
    TColor cur = BlkWhite ? clBlack : static_cast<TColor>(FRotProp[0] & 0xFFFFFF);
    Canvas.Pen().SetColor(cur);
    Canvas.Brush().SetColor(cur);
    for (int32_t i = 0; i < FNRotObj; ++i) {
      const size_t u = static_cast<size_t>(i);
      const int32_t prop = FRotProp[u];
      const TColor g = BlkWhite ? clBlack : static_cast<TColor>(prop & 0xFFFFFF);
      const TPoint p = ProjectClamped(FRotDataX[u], FRotDataY[u], FRotDataZ[u]);
      // The cast to unsigned keeps a sign bit from spreading through the shift.
      switch ((static_cast<uint32_t>(prop) >> 24) & 0xFF) {
        case kKindMove:
          Canvas.MoveTo(p.X, p.Y);
          break;
        case kKindDraw:
          if (g != cur) Canvas.Pen().SetColor(g), cur = g;
          Canvas.Pen().SetWidth(FLineWid[u]);
          Canvas.LineTo(p.X, p.Y);
          break;
        case kKindMark:
          if (g != cur) {
            Canvas.Pen().SetColor(g);
            Canvas.Brush().SetColor(g);
            cur = g;
          }
          DrawMark(Canvas, i, FRotMark[u], p.X, p.Y, g);
          break;
        default:
          break;
      }
    }
  }
  // Data lines may have left a wider pen, which would thicken the front edges.
  Canvas.Pen().SetWidth(1);
  if (box) {
    Canvas.Pen().SetColor(FColorCubeFrame);
    for (int n : detail::kBoxNeighbours[s]) {
      Canvas.MoveTo(corner[size_t(s)].X, corner[size_t(s)].Y);
      Canvas.LineTo(corner[size_t(n)].X, corner[size_t(n)].Y);
    }
  }
  if (FShowAxes) {
    Canvas.Font().SetName(Font().Name());
    Canvas.Font().SetStyle(Font().Style());
    SetCanvasFontSizeScaled(Canvas, Font().Size());
    Canvas.Font().SetColor(Font().Color());
    Canvas.Brush().SetStyle(bsClear);
    for (int axis : {2, 1, 0}) {
      // Names stand 50 units beyond the end of the axis and turn with it, centred on that point.
      const TPoint p = axisPoint(axis, int64_t{FAxSize} + 50);
      const std::string& t = FAxName[size_t(axis)];
      Canvas.TextOut(p.X - Canvas.TextWidth(t) / 2, p.Y - Canvas.TextHeight(t) / 2, t);
    }
  }
  detail::CallApplication(OnDataRendered, this, Canvas);
}

// Codes up to 51 are drawn as symbols and may get a label from OnLblRequest; higher ones are drawn
// as a character in the colour of the mark.
void TRot3D::DrawMark(TCanvas& Canvas, int32_t obj, uint8_t mk, int32_t px, int32_t py, TColor g) {
  if (mk <= 51) {
    DrawMarkOnCanvas(Canvas, mk, px, py);
    std::string text;
    int32_t dx = 0, dy = 0;
    TAlignment ha = taCenter;
    TVerticalAlignment va = vaCenter;
    // obj is the index of a display entry, the one RotData takes, not that of an item.
    detail::CallApplication(OnLblRequest, this, obj, text, dx, dy, ha, va, Canvas.Font());
    if (text.empty()) return;
    Canvas.Brush().SetStyle(bsClear);
    // Measured after the event, because the handler may have changed the font.
    const int32_t w = Canvas.TextWidth(text), h = Canvas.TextHeight(text);
    // Text 40 pixels wide moves 40 to the left when right-justified and 20 when centred. Offsets
    // set by the handler are kept and added to.
    if (ha == taRightJustify) dx -= w;
    if (ha == taCenter) dx -= w / 2;
    if (va == vaCenter) dy -= h / 2;
    if (va == vaBottom) dy -= h;
    Canvas.TextOut(px + dx, py + dy, text);
    Canvas.Brush().SetStyle(bsSolid);
    return;
  }
  // Codes 48 to 51 are taken by symbols, so digits have their own range: 203 becomes 51, the
  // character 3.
  const uint8_t code = mk >= 200 && mk <= 209 ? static_cast<uint8_t>(mk - 152) : mk;
  const std::string t = Latin1Char(code);
  Canvas.Font().SetName(Font().Name());
  Canvas.Font().SetStyle(FTextFontStyle);
  SetCanvasFontSizeScaled(Canvas, FTextMarkSize);
  Canvas.Font().SetColor(g);
  Canvas.Brush().SetStyle(bsClear);
  Canvas.TextOut(px - Canvas.TextWidth(t) / 2, py - Canvas.TextHeight(t) / 2, t);
  // Later marks expect a filled brush, as set before the drawing loop.
  Canvas.Brush().SetStyle(bsSolid);
}

// ---- mouse ------------------------------------------------------------------------------------

void TRot3D::MouseMove(TShiftState Shift, int32_t X, int32_t Y) {
  TCustomControl::MouseMove(Shift, X, Y);
  const bool left = Shift.Contains(ssLeft), right = Shift.Contains(ssRight);
  // While neither button is down, each move records the starting state. A drag is then computed
  // from that state and not from the last step, so rounding does not add up.
  if (!left && !right) {
    MouseAnchorX = X;
    MouseAnchorY = Y;
    FCentXAnchor = FCentX;
    FCentYAnchor = FCentY;
    FMagAnchor = 4000.0 / FMagnify;
    FAngleAnchor = FViewAngle;
  }
  const int32_t W = Width(), H = Height();
  // Positions outside the control are ignored, and the size test also prevents a division by zero
  // below.
  if (W <= 0 || H <= 0 || X < 0 || X > W || Y < 0 || Y > H) return;
  auto rotate = [&] {
    // The full width stands for one turn: at a width of 450, dragging 45 pixels to the left adds
    // 36 degrees.
    const double horiz = static_cast<double>(int64_t{MouseAnchorX - X} * 360) / W;
    // H adds one whole turn, which leaves the orientation unchanged: at a height of 300, moving
    // down by 30 gives 396, the same as 36 degrees.
    const double vert = static_cast<double>((int64_t{H} - MouseAnchorY + Y) * 360) / H;
    if (FRotMat3D) {
      FViewAngle[0] = horiz + FAngleAnchor[0];
      FViewAngle[1] = vert + FAngleAnchor[1];
    } else {
      FViewAngle[2] = horiz + FAngleAnchor[2];
      FViewAngle[0] = vert + FAngleAnchor[0];
    }
    CalcRotMatrix();
    Paint();
  };
  auto zoom = [&] {
    // The full height covers the whole zoom range of 4.9: at a height of 300, moving up by 30 adds
    // 0.49.
    const double f = (5 - 0.1) * (MouseAnchorY - Y) / H;
    const double m = std::clamp(FMagAnchor + f, 0.1, 5.0);
    FMagnify = Round<int32_t>(4000.0 / m);
    Paint();
  };
  switch (FMouseAction) {
    case maRotate:
      if (left) rotate();
      break;
    case maZoom:
      if (left) zoom();
      break;
    case maPan:
      if (left) {
        FCentX = FCentXAnchor + X - MouseAnchorX;
        FCentY = FCentYAnchor + Y - MouseAnchorY;
        Paint();
      }
      break;
    case maRotAndZoom:
      // The buttons are tested separately, so holding both rotates and zooms in one move.
      if (left) rotate();
      if (right) zoom();
      break;
    default:
      break;
  }
}

}  // namespace qel
