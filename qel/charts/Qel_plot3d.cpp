/*
 * Draws a matrix of values as a shaded surface inside a rotatable cube and lets the mouse turn,
 * zoom and pan it. A matrix change only sets a dirty flag; UpdateGrid later rescans the extremes
 * and resizes the projection maps, and has to run before those are read. Paint clears the
 * off-screen bitmap, has ConstructDataBmp draw the cube, cells and axes into it, and copies the
 * result to the control. DrawCells leaves the pixel position and drawing order of the grid points
 * in the maps, which CellAt searches to find the cell under the mouse. Code that changes a view
 * angle must call CalcRotMatrix before Paint, because all projection reads the stored matrix.
 */
#include "qel/charts/Qel_plot3d.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "qel/charts/detail/Box3D.h"
#include "qel/charts/detail/HeldButtons.h"
#include "qel/core/Qel_stringl.h"
#include "qel/numerics/Qel_math1.h"
#include "qel/platform/Clipbrd.h"
#include "qel/platform/System.h"

namespace qel {

namespace {

constexpr double kDeg = std::numbers::pi / 180.0;
constexpr int32_t kPixLimit = 30000;

// The clamp comes before the rounding, so a huge or infinite coordinate still converts to a
// defined integer. It also bounds the difference of two map entries to 60000, which fits 32 bits.
int32_t Pix(double v) { return Round<int32_t>(std::clamp(v, double(-kPixLimit), double(kPixLimit))); }

// Corner numbers hold one axis per bit: bit 2 is x, bit 1 is y, bit 0 is z. Corner 5 (binary 101)
// is therefore x = +1, y = -1, z = +1.
double UnitSign(int k, int bit) { return (k >> bit) & 1 ? 1.0 : -1.0; }

// Brings an angle into 0..360; 360 itself stays, since the first test is strict. 370 becomes 10.
// The negative branch relies on Frac keeping the sign: -30 gives -30 + 360 = 330.
double WrapAngle(double a) {
  if (a > 360) a = Frac(a / 360) * 360;
  if (a < 0) a = Frac(a / 360) * 360 + 360;
  return a;
}

// One channel (0 red, 1 green, 2 blue) of a colour.
int Chan(TColor c, int ch) { return static_cast<int>((c >> (8 * ch)) & 0xFF); }

// Mixes the three channels separately, so 0 and 200 at t = 0.25 give 50. Only the low 24 bits of
// the inputs are read and the top byte of the result is zero.
TColor Lerp(TColor lo, TColor hi, double t) {
  TColor out = 0;
  for (int ch = 0; ch < 3; ++ch) {
    const double v = Chan(lo, ch) + t * (Chan(hi, ch) - Chan(lo, ch));
    out |= static_cast<TColor>(std::clamp(Round<int32_t>(v), 0, 255)) << (8 * ch);
  }
  return out;
}

}  // namespace

// ---- construction -----------------------------------------------------------------------------

TPlot3D::TPlot3D(TComponent* AOwner)
    : T3DView(AOwner),
      FGridMat(std::make_unique<TMatrix>(nullptr)),
      FIsoColors(std::make_unique<TColorArray>(nullptr)) {
  FColGrayLine = clBtnShadow;
  FColWhiteLine = clBtnHighlight;
  TCustomControl::SetBounds(Left(), Top(), 650, 500);
  FGrafBmp->SetSize(Width() - 2, Height() - 2);
  TControlStyle s = ControlStyle();
  // An opaque control promises to cover its whole area itself, which Paint does by copying a
  // bitmap of the control's size.
  s.Include(csOpaque);
  SetControlStyle(s);
  FCentX = Width() / 2;
  FCentY = Height() / 2;
  FGridMat->OnChange = [this](TObject*) { GridMatChanged(); };
  // The z calibration and the rotation matrix are derived from the range and angle fields, so both
  // must exist before the first drawing.
  AdjustScaling();
  CalcRotMatrix();
  FSuppressPaint = false;
  // Forces the first reader through UpdateGrid, which gives the maps their size.
  FGridDirty = true;
}

TPlot3D::~TPlot3D() = default;

// The grid is refreshed lazily: filling a matrix element by element fires
// OnChange per element, and a full scan each time would make filling quadratic.
void TPlot3D::GridMatChanged() {
  // Changes made during suppression are not recorded one by one; SetSuppressPaint(false) marks the
  // grid dirty once for all of them.
  if (FSuppressPaint) return;
  FGridDirty = true;
}

// Callable from const readers because it only refreshes cached data. NaN elements are ignored, the
// first real value seeds both extremes, and an empty or all-NaN matrix yields 0 for both.
void TPlot3D::UpdateGrid() const {
  if (!FGridDirty) return;
  FGridDirty = false;
  const int32_t C = FGridMat->NrOfColumns(), R = FGridMat->NrOfRows();
  double lo = 0, hi = 0;
  bool any = false;
  for (int32_t c = 1; c <= C; ++c)
    for (int32_t r = 1; r <= R; ++r) {
      const double v = FGridMat->GetVal(c, r);
      if (std::isnan(v)) continue;
      if (!any) lo = hi = v, any = true;
      lo = std::min(lo, v);
      hi = std::max(hi, v);
    }
  FMinZ = lo;
  FMaxZ = hi;
  const size_t n = static_cast<size_t>(std::max(C, 0)) * static_cast<size_t>(std::max(R, 0));
  FProjX.assign(n, 0);
  FProjY.assign(n, 0);
  FProjZ.assign(n, 0);
  // The maps now hold zeros in the new size, so CellAt has to refuse them until DrawCells has
  // projected the points again.
  FMapsValid = false;
}

// Takes 1-based indices and returns 0 outside the matrix. The maps are stored column by column:
// with 10 rows, column 3, row 4 is at 2 * 10 + 3 = 23. UpdateGrid runs first so that the map
// length agrees with the current matrix size.
int32_t TPlot3D::MapAt(const std::vector<int32_t>& m, int32_t c, int32_t r) const {
  UpdateGrid();
  const int32_t C = FGridMat->NrOfColumns(), R = FGridMat->NrOfRows();
  if (c < 1 || c > C || r < 1 || r > R) return 0;
  const size_t i = static_cast<size_t>(c - 1) * static_cast<size_t>(R) + static_cast<size_t>(r - 1);
  return i < m.size() ? m[i] : 0;
}

double TPlot3D::MinZ() const {
  UpdateGrid();
  return FMinZ;
}

double TPlot3D::MaxZ() const {
  UpdateGrid();
  return FMaxZ;
}

void TPlot3D::SetSuppressPaint(bool Value) {
  if (FSuppressPaint == Value) return;
  // The flag must change before the two calls below, since GridMatChanged and Paint both give up
  // while it is set.
  FSuppressPaint = Value;
  if (!Value) {
    GridMatChanged();
    Paint();
  }
}

// ---- view -------------------------------------------------------------------------------------

void TPlot3D::CalcRotMatrix() {
  // The matrix is a turn about z by FViewAngle[2] followed by a tilt about x by FViewAngle[0];
  // FViewAngle[1] plays no part. Row 0 yields screen x, row 1 screen y (downwards) and row 2 the
  // depth, where larger means nearer.
  const double a = FViewAngle[0] * kDeg, b = FViewAngle[2] * kDeg;
  const double ca = std::cos(a), sa = std::sin(a), cb = std::cos(b), sb = std::sin(b);
  FRotMat = {{{cb, -sb, 0}, {ca * sb, ca * cb, -sa}, {sa * sb, sa * cb, ca}}};
  // Removes rounding residue: cos(90°) comes out near 6e-17 and would otherwise decide depth
  // comparisons that should be ties.
  for (auto& row : FRotMat)
    for (double& e : row)
      if (std::fabs(e) < 1e-6) e = 0;
}

double TPlot3D::RotMat(int32_t ix, int32_t iy) const {
  if (ix < 1 || ix > 3 || iy < 1 || iy > 3) return 0;
  return FRotMat[static_cast<size_t>(ix - 1)][static_cast<size_t>(iy - 1)];
}

void TPlot3D::SetViewAngleX(double Value) {
  // NaN or infinity would spread through the whole matrix, so such input leaves the view as it
  // was.
  if (!std::isfinite(Value) || Value == FViewAngle[0]) return;
  FViewAngle[0] = WrapAngle(Value);
  CalcRotMatrix();
  Paint();
}

void TPlot3D::SetViewAngleZ(double Value) {
  if (!std::isfinite(Value) || Value == FViewAngle[2]) return;
  FViewAngle[2] = WrapAngle(Value);
  CalcRotMatrix();
  Paint();
}

// Changes both angles with one matrix rebuild and one repaint; if either value is not finite,
// neither is taken.
void TPlot3D::SetViewAngles(double vax, double vaz) {
  if (!std::isfinite(vax) || !std::isfinite(vaz)) return;
  if (vax == FViewAngle[0] && vaz == FViewAngle[2]) return;
  FViewAngle[0] = WrapAngle(vax);
  FViewAngle[2] = WrapAngle(vaz);
  CalcRotMatrix();
  Paint();
}

void TPlot3D::SetMagnification(double Value) {
  // NaN must be caught here because std::clamp would pass it through. The limits 0.1 and 5 are
  // repeated in the zoom code of MouseActionMove and have to agree with it.
  if (std::isnan(Value)) return;
  FMagnify = std::clamp(Value, 0.1, 5.0);
  Paint();
}

void TPlot3D::SetCentX(int32_t Value) {
  // With auto-centring on, the requested value is ignored and both coordinates go back to the
  // middle.
  if (FAutoCenter) {
    FCentX = Width() / 2;
    FCentY = Height() / 2;
    return;
  }
  if (Value == FCentX) return;
  // The centre may lie up to one control width beyond either edge: for a width of 650, from -650
  // to 1300.
  FCentX = std::clamp(Value, -Width(), 2 * Width());
  Paint();
}

void TPlot3D::SetCentY(int32_t Value) {
  if (FAutoCenter) {
    FCentX = Width() / 2;
    FCentY = Height() / 2;
    return;
  }
  if (Value == FCentY) return;
  FCentY = std::clamp(Value, -Height(), 2 * Height());
  Paint();
}

void TPlot3D::SetAutoCenter(bool Value) {
  if (FAutoCenter == Value) return;
  FAutoCenter = Value;
  if (Value) {
    FCentX = Width() / 2;
    FCentY = Height() / 2;
  }
}

void TPlot3D::SetScaleFactX(double Value) {
  FSclIntern[0] = Value;
  Paint();
}
void TPlot3D::SetScaleFactY(double Value) {
  FSclIntern[1] = Value;
  Paint();
}
void TPlot3D::SetScaleFactZ(double Value) {
  FSclIntern[2] = Value;
  Paint();
}

void TPlot3D::Resize() {
  TCustomControl::Resize();
  // Only the centre is adjusted here; InitGraf adapts the bitmap to the new size at the next
  // Paint.
  if (FAutoCenter) {
    FCentX = Width() / 2;
    FCentY = Height() / 2;
  }
}

// ---- ranges and scaling -----------------------------------------------------------------------

void TPlot3D::AdjustScaling() {
  // Chosen so that v * FCalibZk + FCalibZd maps the z range onto -150..150. For 0..10 the factor
  // is 30 and the offset -150, so 5 lands on 0. Equal limits would divide by zero, which is why
  // the range setters move them apart.
  FCalibZk = 300.0 / (FRangeHigh[2] - FRangeLow[2]);
  FCalibZd = -150.0 - FRangeLow[2] * FCalibZk;
}

void TPlot3D::SetRangeLow(int i, double Value) {
  if (std::isnan(Value)) return;
  // A low limit equal to the high one is moved down by 1, so 5 against 5 becomes 4. A low limit
  // above the high one is accepted and gives a reversed axis, which DrawAxis handles.
  FRangeLow[static_cast<size_t>(i)] = Value == FRangeHigh[static_cast<size_t>(i)] ? Value - 1 : Value;
  AdjustScaling();
  Paint();
}

void TPlot3D::SetRangeHigh(int i, double Value) {
  if (std::isnan(Value)) return;
  FRangeHigh[static_cast<size_t>(i)] = Value == FRangeLow[static_cast<size_t>(i)] ? Value + 1 : Value;
  AdjustScaling();
  Paint();
}

void TPlot3D::SetRange(double xLow, double xHigh, double yLow, double yHigh, double zLow, double zHigh) {
  const double v[6] = {xLow, xHigh, yLow, yHigh, zLow, zHigh};
  // All six values are checked before the first is stored, so a NaN cannot leave a half-changed
  // range.
  for (double d : v)
    if (std::isnan(d)) return;
  for (size_t i = 0; i < 3; ++i) {
    double lo = v[2 * i], hi = v[2 * i + 1];
    // Equal limits are widened to both sides: 3 and 3 become 2.5 and 3.5.
    if (lo == hi) lo -= 0.5, hi += 0.5;
    FRangeLow[i] = lo;
    FRangeHigh[i] = hi;
  }
  AdjustScaling();
  Paint();
}

void TPlot3D::AutoScale() {
  UpdateGrid();
  const double C = FGridMat->NrOfColumns(), R = FGridMat->NrOfRows();
  const double m = std::max(C, R);
  // The longer side of the matrix gets factor 1 and the shorter one more: 50 columns by 100 rows
  // give 2 for x and 1 for y. Without columns or rows the factor falls back to 1.
  FSclIntern[0] = C > 0 ? m / C : 1;
  FSclIntern[1] = R > 0 ? m / R : 1;
  // Stretches the data span to the width of the z range, so a range of 10 over data spanning 5
  // gives 2. Flat data would divide by zero and gets 1.
  FSclIntern[2] = FMaxZ == FMinZ ? 1 : (FRangeHigh[2] - FRangeLow[2]) / (FMaxZ - FMinZ);
  Paint();
}

void TPlot3D::Clear() {
  // Zeros, unlike NaN, are drawn, so clearing leaves a flat surface and not an empty cube.
  FGridMat->Fill(0.0);
  Paint();
}

// Restores centre, scale factors, angles and magnification; ranges, colours and matrix values stay
// as they are.
void TPlot3D::Reset() {
  FCentX = Width() / 2;
  FCentY = Height() / 2;
  FSclIntern = {1, 1, 1};
  FViewAngle = {66, 0, 135};
  FMagnify = 1;
  CalcRotMatrix();
  Paint();
}

// ---- appearance setters -----------------------------------------------------------------------

void TPlot3D::SetBoundBoxStyle(TBoundingBox Value) { SetPaintIfChanged(FBoundBox, Value); }

void TPlot3D::SetCaption3(int i, const std::string& Value) {
  if (FCapt[static_cast<size_t>(i)] == Value) return;
  FCapt[static_cast<size_t>(i)] = Value;
  Paint();
}

void TPlot3D::SetDecPlace(int i, int32_t Value) {
  // -2 is a special value: DrawAxis then works out the decimals from the width of the range.
  FDecPlace[static_cast<size_t>(i)] = std::clamp(Value, -2, 12);
  Paint();
}

void TPlot3D::SetMinTick(int i, int32_t Value) {
  Value = std::clamp(Value, 2, 20);
  SetPaintIfChanged(FNTicks[static_cast<size_t>(i)], Value);
}

void TPlot3D::SetColorPaint(TColor& Field, TColor Value) {
  Field = Value;
  Paint();
}

void TPlot3D::SetBoolPaint(bool& Field, bool Value) {
  Field = Value;
  Paint();
}

void TPlot3D::SetColorScaleHigh(double Value) {
  // Written as a negated comparison so that NaN is refused too. Keeping high strictly above low
  // keeps the divisor in CalcColorCoding positive. To move a scale from 0..1 to 5..9, set the high
  // end first, as a low of 5 would be refused while high is still 1.
  if (!(Value > FColorScaleLow)) return;
  FColorScaleHigh = Value;
  Paint();
}

void TPlot3D::SetColorScaleLow(double Value) {
  if (!(Value < FColorScaleHigh)) return;
  FColorScaleLow = Value;
  Paint();
}

void TPlot3D::SetColorScheme(TColorScheme Value) {
  if (FColorScheme == Value) return;
  FColorScheme = Value;
  FColGrayLine = Value == csSystem ? clBtnShadow : 0x808080;
  FColWhiteLine = Value == csSystem ? clBtnHighlight : 0xFFFFFF;
  Paint();
}

// ---- colour coding ----------------------------------------------------------------------------

TColor TPlot3D::CalcColorCoding(double value) const {
  const double lo = FColorScaleLow, hi = FColorScaleHigh;
  if (!(value >= lo)) value = lo;  // NaN too
  if (value > hi) value = hi;
  // The value has been limited to the scale, so t lies in 0..1.
  const double t = (value - lo) / (hi - lo);
  switch (FColorCodingMode) {
    case ccmThreeColors:
      // Each half of the scale gets its own full blend: t = 0.25 is halfway from low to mid, t =
      // 0.75 halfway from mid to high, and both halves meet in the middle colour at 0.5.
      return t < 0.5 ? Lerp(FColorFillLow, FColorFillMid, 2 * t) : Lerp(FColorFillMid, FColorFillHigh, 2 * (t - 0.5));
    case ccmColorArray:
      return FIsoColors->GetColorElem(Round<int32_t>(t * FIsoColors->Size()));
    default:
      return Lerp(FColorFillLow, FColorFillHigh, t);
  }
}

// ---- drawing ----------------------------------------------------------------------------------

TPoint TPlot3D::Project(double x, double y, double z) const {
  // Scales, rotates, magnifies and then shifts to the centre. There is no perspective, so the
  // depth row is not needed. DrawCells contains the same formula unrolled; change both together or
  // the surface will no longer fit the cube.
  const double a = FSclIntern[0] * x, b = FSclIntern[1] * y, c = FSclIntern[2] * z;
  const double sx = a * FRotMat[0][0] + b * FRotMat[0][1] + c * FRotMat[0][2];
  const double sy = a * FRotMat[1][0] + b * FRotMat[1][1] + c * FRotMat[1][2];
  return TPoint{Pix(sx * FMagnify + FCentX), Pix(sy * FMagnify + FCentY)};
}

void TPlot3D::Paint() {
  TCustomControl::Paint();
  if (FSuppressPaint || !Visible()) return;
  InitGraf(FGrafBmp->Canvas());
  // At design time the picture consists of the background and the text written by InitGraf.
  if (!ComponentState().Contains(csDesigning)) ConstructDataBmp(FGrafBmp->Canvas());
  TCanvas& c = FGrafBmp->Canvas();
  // The frame goes into the bitmap after the data, so a magnified surface cannot cover it, and the
  // screen receives the finished picture in one copy.
  DrawFrame(c, FFrameStyle, 0, 0, Width() - 1, Height() - 1, 0xFFFFFF, 0xC0C0C0, 0x808080, clBlack, FFrameCol);
  Canvas().Draw(0, 0, *FGrafBmp);
}

void TPlot3D::InitGraf(TCanvas& Canvas) {
  // At least one pixel each way, so the bitmap stays usable when the control has been shrunk to
  // nothing.
  const int32_t w = std::max(Width(), 1), h = std::max(Height(), 1);
  // Resizing reallocates; the whole picture is filled below anyway.
  if (FGrafBmp->Width() != w || FGrafBmp->Height() != h) FGrafBmp->SetSize(w, h);
  // Pen and brush are set afresh because the previous drawing, or an event handler, may have left
  // them in another state.
  Canvas.Pen().SetStyle(psSolid);
  Canvas.Pen().SetMode(pmCopy);
  Canvas.Pen().SetWidth(1);
  Canvas.Pen().SetColor(FColorBakGnd);
  Canvas.Brush().SetStyle(bsSolid);
  Canvas.Brush().SetColor(FColorBakGnd);
  Canvas.Rectangle(0, 0, FGrafBmp->Width(), FGrafBmp->Height());
  if (ComponentState().Contains(csDesigning)) {
    // A system colour has to be resolved to real channel values before Chan can take it apart.
    const TColor bg = ColorToRGB(FColorBakGnd);
    const int r = Chan(bg, 0), g = Chan(bg, 1), b = Chan(bg, 2);
    // Judges brightness by the sum of squared channels: a grey of 128 gives 49152 and gets white
    // text, a grey of 130 gives 50700 and gets black.
    Canvas.Font().SetColor(r * r + g * g + b * b <= 50000 ? clWhite : clBlack);
    Canvas.Brush().SetStyle(bsClear);
    Canvas.TextOut(10, 10, "Plot3D");
  }
}

void TPlot3D::DrawOnForeignCanvas(TCanvas& cv) {
  // Keeps Paint calls made by event handlers from drawing into the own bitmap in between. The
  // setter below then marks the grid dirty and repaints, so the maps are projected again for the
  // own picture. The background of cv is not filled here, as InitGraf is not involved.
  FSuppressPaint = true;
  ConstructDataBmp(cv);
  SetSuppressPaint(false);
}

void TPlot3D::ConstructDataBmp(TCanvas& Canvas) {
  // Must come first: DrawCells writes into the maps by index and needs them in the current matrix
  // size.
  UpdateGrid();
  const auto& M = FRotMat;
  // Depths of the unit cube's corners: the far corner s, the near corner o.
  std::array<double, 8> dk{};
  int s = 0;
  for (int k = 0; k < 8; ++k) {
    dk[static_cast<size_t>(k)] = UnitSign(k, 2) * M[2][0] + UnitSign(k, 1) * M[2][1] + UnitSign(k, 0) * M[2][2];
    if (dk[static_cast<size_t>(k)] < dk[static_cast<size_t>(s)]) s = k;
  }
  // The opposite corner has all three bits flipped, which equals subtracting from 7: 2 (010) lies
  // opposite 5 (101).
  const int o = 7 - s;
  FFarCorner = s;
  std::array<TPoint, 8> corner{};
  // corner[k] and dk[k] must describe the same corner, so CubeCorners has to follow the bit order
  // of UnitSign.
  for (size_t k = 0; k < 8; ++k) corner[k] = Project(CubeCorners[k][0], CubeCorners[k][1], CubeCorners[k][2]);

  Canvas.Pen().SetStyle(psSolid);
  Canvas.Pen().SetMode(pmCopy);
  Canvas.Pen().SetWidth(1);
  if (FBoundBox != bbNone) {
    Canvas.Pen().SetColor(FColorCubeFrame);
    // These faces are filled before the surface, so the cells paint over them.
    for (int f : detail::kBoxCornerFaces[o]) {
      std::array<TPoint, 4> poly{};
      double h = 0;
      for (size_t j = 0; j < 4; ++j) {
        const int k = detail::kBoxFaces[f][j];
        poly[j] = corner[static_cast<size_t>(k)];
        h += dk[static_cast<size_t>(k)];
      }
      // The four corner depths of a face sum to between -4 and 4, so F / 200 is a blend fraction
      // between -1 and 1. A sum of 2 gives F = 100, halfway from the Lo to the Hi colour; the
      // clamp catches results that leave the byte range.
      const int F = Round<int32_t>(50 * h);
      TColor col = 0;
      for (int ch = 0; ch < 3; ++ch) {
        const int lo = Chan(FColorCubeFaceLo, ch), hi = Chan(FColorCubeFaceHi, ch);
        col |= static_cast<TColor>(std::clamp(lo + (hi - lo) * F / 200, 0, 255)) << (8 * ch);
      }
      Canvas.Brush().SetColor(col);
      Canvas.Brush().SetStyle(FBoundBox == bbFrame ? bsClear : bsSolid);
      Canvas.Polygon(poly);
    }
    // The three edges meeting in the far corner are drawn before the cells so that the surface can
    // hide them; those of the near corner follow after the cells, in front.
    Canvas.Pen().SetColor(FColorCubeHidLin);
    for (int n : detail::kBoxNeighbours[s]) {
      Canvas.MoveTo(corner[static_cast<size_t>(s)].X, corner[static_cast<size_t>(s)].Y);
      Canvas.LineTo(corner[static_cast<size_t>(n)].X, corner[static_cast<size_t>(n)].Y);
    }
  }

  DrawCells(Canvas);

  if (FBoundBox != bbNone) {
    Canvas.Pen().SetColor(FColorCubeFrame);
    for (int n : detail::kBoxNeighbours[o]) {
      Canvas.MoveTo(corner[static_cast<size_t>(o)].X, corner[static_cast<size_t>(o)].Y);
      Canvas.LineTo(corner[static_cast<size_t>(n)].X, corner[static_cast<size_t>(n)].Y);
    }
  }
  // Flipping the z bit gives the other end of the vertical edge at the near corner. The x and y
  // axes run along the two cube edges that meet there; clearing or setting an axis bit yields the
  // low and high end. For o = 5, a is 4, the x axis goes from corner 0 to 4 and the y axis from 4
  // to 6.
  const int a = o ^ 1;
  if (FVisibleAx[0]) {
    const int lo = a & ~4, hi = a | 4;
    DrawAxis(Canvas, p3skX, corner[static_cast<size_t>(lo)].X, corner[static_cast<size_t>(lo)].Y,
             corner[static_cast<size_t>(hi)].X, corner[static_cast<size_t>(hi)].Y, FRangeLow[0], FRangeHigh[0]);
  }
  if (FVisibleAx[1]) {
    const int lo = a & ~2, hi = a | 2;
    DrawAxis(Canvas, p3skY, corner[static_cast<size_t>(lo)].X, corner[static_cast<size_t>(lo)].Y,
             corner[static_cast<size_t>(hi)].X, corner[static_cast<size_t>(hi)].Y, FRangeLow[1], FRangeHigh[1]);
  }
  if (FVisibleAx[2]) {
    // The z axis goes on the vertical edge that appears furthest right. Since M[0][2] is 0, both
    // ends of such an edge tie, and the strict comparison keeps the even number found first. That
    // is the lower end, so m belongs to FRangeLow and m ^ 1 to FRangeHigh.
    int m = 0;
    double best = 0;
    for (int k = 0; k < 8; ++k) {
      const double v = UnitSign(k, 2) * M[0][0] + UnitSign(k, 1) * M[0][1] + UnitSign(k, 0) * M[0][2];
      if (k == 0 || v > best) best = v, m = k;
    }
    const int hi = m ^ 1;
    DrawAxis(Canvas, p3skZ, corner[static_cast<size_t>(m)].X, corner[static_cast<size_t>(m)].Y,
             corner[static_cast<size_t>(hi)].X, corner[static_cast<size_t>(hi)].Y, FRangeLow[2], FRangeHigh[2]);
  }
  if (OnDataRendered) OnDataRendered(this, Canvas);
}

void TPlot3D::DrawCells(TCanvas& Canvas) {
  const int32_t C = FGridMat->NrOfColumns(), R = FGridMat->NrOfRows();
  // A cell needs two columns and two rows; below that the spacings would also divide by zero.
  if (C < 2 || R < 2) return;
  const size_t uC = static_cast<size_t>(C), uR = static_cast<size_t>(R);
  // Every grid point is projected once; the cells read the maps.
  const double hx = 300.0 / (C - 1), hy = 300.0 / (R - 1);
  const auto& M = FRotMat;
  // The x and y shares of the projection depend on the column or the row alone, so they are
  // computed once for each and only added per point, leaving just the z share to multiply.
  std::vector<double> ax1(uC), ax2(uC), ay1(uR), ay2(uR);
  for (int32_t c = 1; c <= C; ++c) {
    // Centres the grid on the origin. With 4 columns hx is 100, so the positions run from 100 * (1
    // - 2 - 0.5) = -150 to 100 * (4 - 2 - 0.5) = 150.
    const double x = FSclIntern[0] * (hx * (c - C / 2.0 - 0.5));
    ax1[static_cast<size_t>(c - 1)] = x * M[0][0];
    ax2[static_cast<size_t>(c - 1)] = x * M[1][0];
  }
  for (int32_t r = 1; r <= R; ++r) {
    const double y = FSclIntern[1] * (hy * (r - R / 2.0 - 0.5));
    ay1[static_cast<size_t>(r - 1)] = y * M[0][1];
    ay2[static_cast<size_t>(r - 1)] = y * M[1][1];
  }
  const double sz = FSclIntern[2], r13 = M[0][2], r23 = M[1][2], mag = FMagnify;
  const double cx = FCentX, cy = FCentY;
  for (size_t c = 0; c < uC; ++c) {
    const double* col = FGridMat->Column(static_cast<int32_t>(c + 1)).data();
    int32_t* px = &FProjX[c * uR];
    int32_t* py = &FProjY[c * uR];
    for (size_t r = 0; r < uR; ++r) {
      const double z = sz * CalcIntZ(col[r]);
      px[r] = Pix((ax1[c] + ay1[r] + z * r13) * mag + cx);
      py[r] = Pix((ax2[c] + ay2[r] + z * r23) * mag + cy);
    }
  }
  FMapsValid = true;

  const double vax = FViewAngle[0], vaz = FViewAngle[2];
  // Cells are painted from far to near so that nearer ones cover those behind. At angles 66 and
  // 135 depth grows with x and falls with y, hence columns ascend and rows descend.
  const bool rowsAsc = (vax > 180) != (vaz < 90 || vaz > 270);
  const bool colsAsc = (vax > 180) == (vaz > 180);
  Canvas.Brush().SetStyle(bsSolid);
  Canvas.Brush().SetColor(FColorFillHigh);
  Canvas.Pen().SetColor(FColorMesh);
  TColor penCol = FColorMesh;
  // Remembers the pen colour to spare needless changes; penCol must match the canvas or a needed
  // change is skipped.
  auto setPen = [&](TColor col) {
    if (col != penCol) Canvas.Pen().SetColor(col), penCol = col;
  };
  const bool handler = static_cast<bool>(OnBeforeRenderPolygon);
  for (int32_t m = 1; m < R; ++m) {
    const int32_t K = rowsAsc ? m : R - m;
    const size_t k0 = static_cast<size_t>(K - 1), k1 = k0 + 1;
    for (int32_t rr = 1; rr < C; ++rr) {
      const int32_t L = colsAsc ? rr : C - rr;
      const size_t i0 = static_cast<size_t>(L - 1) * uR, i1 = i0 + uR;
      // Corners P0 = (L, K), P1 = (L+1, K), P2 = (L+1, K+1), P3 = (L, K+1).
      const size_t idx[4] = {i0 + k0, i1 + k0, i1 + k1, i0 + k1};
      // Numbers the cells in drawing order: with 10 columns, the third cell of the second pass
      // gets 13. A point shared by several cells keeps the number written last. CellAt compares
      // these numbers to find the cell on top.
      const int32_t key = (m - 1) * C + rr;
      FProjZ[idx[0]] = key;
      FProjZ[idx[1]] = key + 1;
      FProjZ[idx[2]] = key + C + 1;
      FProjZ[idx[3]] = key + C;
      const double* colL = FGridMat->Column(L).data();
      const double* colL1 = FGridMat->Column(L + 1).data();
      const double v0 = colL[k0], v1 = colL1[k0], v2 = colL1[k1], v3 = colL[k1];
      // One NaN corner leaves the whole cell out, which shows as a hole. The positions and drawing
      // numbers have been stored by then.
      if (std::isnan(v0) || std::isnan(v1) || std::isnan(v2) || std::isnan(v3)) continue;
      // Corners 1, 2, 3 and 6 are coloured by 3 when averaging and by 6 otherwise.
      const double cv = FColorCodeAvg ? (v0 + v1 + v2 + v3) / 4 : std::max(std::max(v0, v1), std::max(v2, v3));
      TColor color = CalcColorCoding(cv);
      const TQuad q{TPoint{FProjX[idx[0]], FProjY[idx[0]]}, TPoint{FProjX[idx[1]], FProjY[idx[1]]},
                    TPoint{FProjX[idx[2]], FProjY[idx[2]]}, TPoint{FProjX[idx[3]], FProjY[idx[3]]}};
      if (handler) {
        bool Handled = false;
        OnBeforeRenderPolygon(this, Canvas, Handled, L, K, q, color);
        if (Handled) continue;
        // The handler has access to the canvas and may have changed the pen, so the remembered
        // colour is read back.
        penCol = Canvas.Pen().Color();
      }
      Canvas.Brush().SetColor(color);
      if (FMeshKind == mkMesh) {
        // With the mesh hidden, the outline takes the fill colour and blends into the cell.
        setPen(FMeshVisible ? FColorMesh : color);
        Canvas.Polygon(q);
        continue;
      }
      // The other kinds fill the cell with an invisible outline first, then draw only the lines or
      // dots they want on top.
      setPen(color);
      Canvas.Polygon(q);
      setPen(FColorMesh);
      switch (FMeshKind) {
        // q[0]-q[3] and q[1]-q[2] are the edges of constant column; the next case draws the edges
        // of constant row.
        case mkWaterfallHorz:
          Canvas.MoveTo(q[0].X, q[0].Y), Canvas.LineTo(q[3].X, q[3].Y);
          Canvas.MoveTo(q[2].X, q[2].Y), Canvas.LineTo(q[1].X, q[1].Y);
          break;
        case mkWaterfallVert:
          Canvas.MoveTo(q[0].X, q[0].Y), Canvas.LineTo(q[1].X, q[1].Y);
          Canvas.MoveTo(q[2].X, q[2].Y), Canvas.LineTo(q[3].X, q[3].Y);
          break;
        case mkWaterfallDiag:
          Canvas.MoveTo(q[0].X, q[0].Y), Canvas.LineTo(q[2].X, q[2].Y);
          break;
        default:  // mkGrid
          for (int j : {0, 1, 3, 2}) Canvas.SetPixels(q[static_cast<size_t>(j)].X, q[static_cast<size_t>(j)].Y, FColorMesh);
          break;
      }
    }
  }
}

void TPlot3D::DrawCenteredText(TCanvas& Canvas, const std::string& Text, int32_t X, int32_t Y) {
  Canvas.TextOut(X - Canvas.TextWidth(Text) / 2, Y - Canvas.TextHeight(Text) / 2, Text);
}

void TPlot3D::DrawAxis(TCanvas& Canvas, TP3ScaleKind ScaleType, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2,
                       double Lo, double Hi) {
  const size_t ax = ScaleType;
  Canvas.Font().SetName(Font().Name());
  SetCanvasFontSizeScaled(Canvas, 8);
  Canvas.Pen().SetColor(FColorAx[ax]);
  Canvas.Font().SetColor(FColorAx[ax]);
  Canvas.Brush().SetStyle(bsClear);
  const double w = std::fabs(Hi - Lo);
  int32_t dec = FDecPlace[ax];
  // Narrower ranges get more decimals: a width of 10 gives 2 - 1 = 1, a width of 0.01 gives 2 + 2
  // = 4. Very wide or narrow ranges leave -2 for strff to deal with.
  if (dec == -2) {
    if (w >= 1e6 || w <= 1e-4)
      dec = -2;
    else if (w >= 100)
      dec = 0;
    else
      dec = 2 - Round<int32_t>(std::log(w) / 2.5);
  }
  const double vax = FViewAngle[0], vaz = FViewAngle[2];
  const bool down = (vax >= 0 && vax <= 90) || (vax > 180 && vax <= 270);
  const int32_t th = Canvas.TextHeight("0");
  const double sgn = vax <= 180 ? 1 : -1;
  Extended first = 0, dist = 0;
  uint16_t minor = 0;
  CalcScalePars(FNTicks[ax], Lo, Hi, first, dist, minor);
  const double vf = static_cast<double>(first), step = static_cast<double>(dist);
  const double dir = Lo < Hi ? 1 : -1;
  // Without a finite, non-zero step or a real span there are no ticks, but the title below is
  // still drawn.
  if (std::isfinite(vf) && std::isfinite(step) && step != 0 && Hi != Lo) {
    const double span = Hi - Lo;
    // A thousand ticks at most: the range holds at most MinTick*5 steps.
    for (int count = 0; count < 1000; ++count) {
      // Multiplying instead of adding up step by step keeps rounding errors from piling up along
      // the axis.
      const double v = vf + count * step;
      // The fraction of the way along the axis; it also holds for reversed ranges, where both
      // differences are negative.
      const double f = (v - Lo) / span;
      const int32_t px = Pix(X1 + f * (X2 - X1)) , py = Pix(Y1 + f * (Y2 - Y1));
      int32_t ex = px, ey = py, voff = 0;
      if (ScaleType == p3skZ) {
        ex = px + 8;
        voff = -(th / 2);
      } else if (down) {
        ey = py + 8;
      } else {
        ey = py - 8;
        voff = -th;
      }
      Canvas.MoveTo(px, py);
      Canvas.LineTo(ex, ey);
      std::string text;
      // A tick meant to be zero can come out as a tiny remainder such as 1e-17; compared with the
      // span it is treated as exactly 0.
      if (std::fabs(v / span) < 1e-14)
        text = w <= 100000 ? strff(0, 1, dec) : (dec == 0 ? "0" : "0.0");
      else
        text = strff(v, 1, dec);
      if (text.size() > 14) text.resize(14);
      if (OnBeforeDrawScaleLabel) OnBeforeDrawScaleLabel(this, Canvas, ScaleType, text, px, py);
      const int32_t half = Canvas.TextWidth(text) / 2;
      int32_t left = ex + 3;
      const double sz = std::sin(vaz * kDeg), cz = std::cos(vaz * kDeg);
      // Slides the label sideways as the axis turns, so that it stays clear of the cube. With sgn
      // = 1 the x label is centred on the tick at vaz = 0 and ends at the tick at vaz = 90.
      if (ScaleType == p3skX)
        left = (vaz <= 90 || vaz > 270) ? ex - half - Round<int32_t>(sz * half) * int32_t(sgn)
                                        : ex - half + Round<int32_t>(sz * half) * int32_t(sgn);
      else if (ScaleType == p3skY)
        left = vaz <= 180 ? ex - half + Round<int32_t>(cz * half) * int32_t(sgn)
                          : ex - half - Round<int32_t>(cz * half) * int32_t(sgn);
      Canvas.TextOut(left, ey + voff, text);
      // Goes on while the next tick does not pass Hi by more than a thousandth of a step, so
      // rounding cannot drop the last one. For 0..10 with step 2.5, 10 is still drawn and 12.5
      // ends the loop. dir turns the comparison round for falling ranges.
      if (!(dir * 0.001 * step >= (vf + (count + 1) * step - Hi) * dir)) break;
    }
  }
  const double L = std::hypot(double(X1 - X2), double(Y1 - Y2));
  // An axis seen end-on has no length on screen and thus no direction to place a title beside.
  if (L == 0) return;
  if (ScaleType == p3skZ) {
    Canvas.TextOut(X1 + FLabDist[2], (Y1 + Y2) / 2 - 8, FCapt[2]);
    return;
  }
  const double s2 = down ? -1 : 1;
  const int32_t mx = (X1 + X2) / 2, my = (Y1 + Y2) / 2;
  const double D = FLabDist[ax];
  // Moves the title at right angles to the axis by FLabDist pixels; the two forms below choose
  // opposite sides. A 100 pixel axis running level to the right, with D = 20 and s2 = -1, gives ox
  // = 0 and oy = -20, so the second form puts the title 20 pixels below the middle.
  const int32_t ox = Round<int32_t>(D * s2 * (Y2 - Y1) / L), oy = Round<int32_t>(D * s2 * (X2 - X1) / L);
  const bool formA = ScaleType == p3skX ? (vaz > 90 && vaz <= 270) : vaz <= 180;
  if (formA)
    DrawCenteredText(Canvas, FCapt[ax], mx - ox, my + oy);
  else
    DrawCenteredText(Canvas, FCapt[ax], mx + ox, my - oy);
}

// ---- mouse ------------------------------------------------------------------------------------

void TPlot3D::FireMouseAction(TShiftState Shift) {
  if (OnMouseAction) OnMouseAction(this, FCentX, FCentY, FViewAngle[0], FViewAngle[2], FMagnify, Shift);
}

void TPlot3D::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  // Buttons are noted on press and release so that MouseActionMove can work out, together with
  // Shift, which ones count as held for a drag.
  detail::PressedHere(FHeldHere, Button);
  TCustomControl::MouseDown(Button, Shift, X, Y);
}

void TPlot3D::MouseMove(TShiftState Shift, int32_t X, int32_t Y) {
  TCustomControl::MouseMove(Shift, X, Y);
  MouseActionMove(Shift, X, Y);
}

void TPlot3D::MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  detail::ReleasedHere(FHeldHere, Button);
  TCustomControl::MouseUp(Button, Shift, X, Y);
}

void TPlot3D::MouseActionMove(TShiftState Shift, int32_t X, int32_t Y) {
  const TShiftState held = detail::HeldHere(FHeldHere, Shift);
  const bool left = held.Contains(ssLeft), right = held.Contains(ssRight);
  // Without a button, moves just renew the starting point. A drag is then always computed from
  // this snapshot and not from the previous move, so rounding does not accumulate.
  if (!left && !right) {
    MouseAnchorX = X;
    MouseAnchorY = Y;
    FCentXAnchor = FCentX;
    FCentYAnchor = FCentY;
    FMagAnchor = FMagnify;
    FAngleAnchor = FViewAngle;
  }
  const int32_t W = Width(), H = Height();
  // Outside the control the view stands still; the anchors are kept, so the drag picks up again on
  // return. The size tests also protect the divisions below.
  if (W <= 0 || H <= 0 || X < 0 || X > W || Y < 0 || Y > H) return;
  // One turn of correction is enough: a start of 0..360 plus a drag across the control stays
  // within -360..720. 300 plus 90 becomes 30.
  auto into360 = [](double a) { return a > 360 ? a - 360 : (a < 0 ? a + 360 : a); };
  // The products with 360 are integers (64 bits: no overflow at any position).
  auto turnZ = [&] { return static_cast<double>(int64_t(MouseAnchorX - X) * 360) / W + FAngleAnchor[2]; };
  auto turnX = [&] { return static_cast<double>(int64_t(MouseAnchorY - Y) * 360) / H + FAngleAnchor[0]; };
  auto rotate = [&](bool clampToLimits) {
    FViewAngle[2] = into360(turnZ());
    FViewAngle[0] = into360(turnX());
    FViewAngle[1] = 0;
    if (clampToLimits)
      for (size_t i : {size_t(0), size_t(2)}) FViewAngle[i] = std::clamp(FViewAngle[i], FViewAngLimLow[i], FViewAngLimHigh[i]);
    // Handlers are told the new angles before the matrix is rebuilt and the picture redrawn.
    FireMouseAction(Shift);
    CalcRotMatrix();
    Paint();
  };
  auto zoom = [&] {
    // Dragging up enlarges; the full height is worth half the permitted span, so 100 of 500 pixels
    // add 0.49.
    double f = (5 - 0.1) * (MouseAnchorY - Y) / H / 2;
    // Limits the change and not the result: starting from 1, f stays within -0.9..4, which keeps
    // the sum in 0.1..5.
    f = std::clamp(f, 0.1 - FMagAnchor, 5 - FMagAnchor);
    FMagnify = FMagAnchor + f;
    FireMouseAction(Shift);
    if (OnZoomPan) OnZoomPan(this);
    Paint();
  };
  switch (FMouseAction) {
    case maRotate:
      if (left) rotate(true);
      break;
    case maRotXOnly:
      if (left) {
        // Here dragging down raises the angle, the reverse of turnX, so the two expressions are
        // not interchangeable.
        FViewAngle[0] = into360(static_cast<double>(int64_t(Y - MouseAnchorY) * 360) / H + FAngleAnchor[0]);
        FViewAngle[1] = 0;
        FireMouseAction(Shift);
        CalcRotMatrix();
        Paint();
      }
      break;
    case maRotZOnly:
      if (left) {
        FViewAngle[2] = into360(turnZ());
        FViewAngle[1] = 0;
        FireMouseAction(Shift);
        CalcRotMatrix();
        Paint();
      }
      break;
    case maZoom:
      if (left) zoom();
      break;
    case maPan:
      if (left) {
        FCentX = FCentXAnchor + X - MouseAnchorX;
        FCentY = FCentYAnchor + Y - MouseAnchorY;
        FireMouseAction(Shift);
        if (OnZoomPan) OnZoomPan(this);
        Paint();
      }
      break;
    case maRotAndZoom:
      // Both buttons may be held at once, in which case the same move turns and zooms.
      if (left) rotate(false);
      if (right) zoom();
      break;
    default:
      break;
  }
}

void TPlot3D::WMMouseMove(TWMMouse& Message) {
  // The base class goes first, so that a redraw caused by this move has updated the maps before
  // they are searched.
  TCustomControl::WMMouseMove(Message);
  MouseMoveOverPlot(Message.Shift, Message.X, Message.Y);
}

int32_t TPlot3D::CellAt(int32_t X, int32_t Y, int32_t& CellX, int32_t& CellY) const {
  // Has to precede the FMapsValid test, because it clears that flag when the matrix has changed.
  UpdateGrid();
  CellX = CellY = 0;
  const int32_t C = FGridMat->NrOfColumns(), R = FGridMat->NrOfRows();
  if (!FMapsValid || C < 2 || R < 2) return 0;
  const size_t uR = static_cast<size_t>(R);
  int32_t bestKey = 0;
  bool found = false;
  for (int32_t a = 1; a < C; ++a) {
    const double* colA = FGridMat->Column(a).data();
    const double* colB = FGridMat->Column(a + 1).data();
    for (int32_t f = 1; f < R; ++f) {
      const size_t i0 = static_cast<size_t>(a - 1) * uR + static_cast<size_t>(f - 1);
      // Corners (a, f), (a, f+1), (a+1, f+1), (a+1, f).
      const size_t idx[4] = {i0, i0 + 1, i0 + uR + 1, i0 + uR};
      int sum = 0;
      for (size_t e = 0; e < 4; ++e) {
        const size_t p = idx[e], q = idx[(e + 1) & 3];
        // The sign tells on which side of the edge the point lies. It is inside when all four
        // agree, in either winding; a single dissent gives a sum of 2 or -2. The 64-bit product is
        // needed since two factors near 60000 overflow 32 bits.
        const int64_t cross = int64_t(FProjX[q] - FProjX[p]) * (Y - FProjY[p]) -
                              int64_t(FProjY[q] - FProjY[p]) * (X - FProjX[p]);
        sum += cross >= 0 ? 1 : -1;
      }
      if (std::abs(sum) < 3) continue;
      // A cell collapsed to one pixel would contain every point.
      if (FProjX[idx[0]] == FProjX[idx[2]] && FProjY[idx[0]] == FProjY[idx[2]] && FProjX[idx[1]] == FProjX[idx[3]] &&
          FProjY[idx[1]] == FProjY[idx[3]] && FProjX[idx[0]] == FProjX[idx[1]] && FProjY[idx[0]] == FProjY[idx[1]])
        continue;
      const size_t fk = static_cast<size_t>(f - 1);
      // DrawCells left these cells out, so whatever shows through the hole may be found instead.
      if (std::isnan(colA[fk]) || std::isnan(colA[fk + 1]) || std::isnan(colB[fk]) || std::isnan(colB[fk + 1]))
        continue;
      // Where several cells overlap under the point, the one drawn later lies on top and wins.
      if (!found || FProjZ[i0] > bestKey) {
        found = true;
        bestKey = FProjZ[i0];
        CellX = a;
        CellY = f;
      }
    }
  }
  return found ? 1 : 0;
}

void TPlot3D::MouseMoveOverPlot(TShiftState Shift, int32_t X, int32_t Y) {
  // Without a handler the search through all cells is spared on each mouse move. Off the surface,
  // the handler receives cell 0, 0.
  if (!OnMouseMoveOverPlot) return;
  int32_t cx = 0, cy = 0;
  const bool over = CellAt(X, Y, cx, cy) != 0;
  OnMouseMoveOverPlot(this, over, Shift, cx, cy);
}

}  // namespace qel
