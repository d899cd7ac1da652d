// The 3-D surface plot.  TPlot3D shows a matrix (GridMat) as a surface over a
// regular grid: every cell between four neighbouring elements becomes a
// coloured quadrilateral, seen in parallel projection from two view angles,
// inside an optional shaded box with three labelled axes.  The mouse turns,
// zooms and pans the view; OnMouseMoveOverPlot reports the cell under it.
//
// Method: model coordinates fill the box -150..150 on every axis (columns
// along x, rows along y, RangeZLow..RangeZHigh along z).  RotMat = Rx(a)Rz(b)
// with a = ViewAngleX, b = ViewAngleZ (elements below 1e-6 set to 0); pixel x =
// Round((SFx x R11 + SFy y R12 + SFz z R13) Magnification + CentX), y likewise
// with row 2, depth (row 3) larger = nearer.  Cells are drawn back to front by
// the painter's method: the traversal direction of rows and columns follows
// from the view angles, so no depth buffer is needed.  The hit test looks up
// the projected corners of the last frame (ProjMapX/Y) and takes the cell drawn
// last (largest ProjMapZ key) among those containing the mouse.
//
// Units: angles in degrees; pixels from the control's top left; values are
// the caller's.  Failures: none raised.  Out-of-range settings are clamped or
// ignored; equal range ends are separated, so nothing divides by zero.  Cells
// with a corner that is not a number are neither drawn nor hit; the z extent
// (FMinZ, FMaxZ) ignores such elements.  Pixel positions are rounded half to
// even and limited to +-30000.
// Owners: every constructor's AOwner may be nullptr; an owner deletes what it
// owns, an object without one is the caller's to delete.
// Threads: one owner at a time (the user-interface thread).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "qel/charts/Qel_view3d.h"
#include "qel/core/Qel_qelbase.h"
#include "qel/core/Qel_qelcolors.h"
#include "qel/numerics/Qel_matrix.h"
#include "qel/platform/Controls.h"
#include "qel/platform/Graphics.h"

namespace qel {

enum TColorCodingMode : uint8_t { ccmTwoColors, ccmThreeColors, ccmColorArray };
enum TMeshKind : uint8_t { mkMesh, mkWaterfallHorz, mkWaterfallVert, mkWaterfallDiag, mkGrid };
enum TP3ScaleKind : uint8_t { p3skX, p3skY, p3skZ };

using TMouseActionEvent = std::function<void(TObject* Sender, int32_t& CenterX, int32_t& CenterY, double& RotXAngle,
                                             double& RotZAngle, double& Magnification, TShiftState Shift)>;
using TMouseMoveOverPlotEvent =
    std::function<void(TObject* Sender, bool OverPlot, TShiftState Shift, int32_t MouseCellX, int32_t MouseCellY)>;
using TBeforeRenderPolygonEvent = std::function<void(TObject* Sender, TCanvas& Canvas, bool& Handled, int32_t CellX,
                                                     int32_t CellY, const TQuad& quad, TColor& color)>;
using Tp3BeforeDrawScaleLabelEvent = std::function<void(TObject* Sender, TCanvas& Canvas, TP3ScaleKind ScaleType,
                                                        std::string& CurrentTickLabel, int32_t ChartX, int32_t ChartY)>;
// (Sender, Canvas); the 2-D chart's TRenderEvent carries two more arguments.
using TPlot3DRenderEvent = std::function<void(TObject* Sender, TCanvas& Canvas)>;

class TPlot3D : public T3DView {
 public:
  explicit TPlot3D(TComponent* AOwner);
  ~TPlot3D() override;
  TPlot3D(const TPlot3D&) = delete;
  TPlot3D& operator=(const TPlot3D&) = delete;

  // ---- data ----
  // Element (column c, row r) is the height at grid point (c, r).  Its
  // OnChange refreshes the extent and the projection maps (no repaint).
  TMatrix* GridMat() const { return FGridMat.get(); }
  TColorArray* IsoColors() const { return FIsoColors.get(); }
  // Projected pixel x, y and drawing-order key of grid point (c, r) (1-based)
  // in the last frame drawn; 0 outside the grid.
  int32_t ProjMapX(int32_t c, int32_t r) const { return MapAt(FProjX, c, r); }
  int32_t ProjMapY(int32_t c, int32_t r) const { return MapAt(FProjY, c, r); }
  int32_t ProjMapZ(int32_t c, int32_t r) const { return MapAt(FProjZ, c, r); }
  // The off-screen picture of the last paint.

  // ---- view ----
  double ViewAngleX() const { return FViewAngle[0]; }
  double ViewAngleZ() const { return FViewAngle[2]; }
  // Only when changed; wrapped into 0..360 (360 stays); new matrix; paint.
  void SetViewAngleX(double Value);
  void SetViewAngleZ(double Value);
  // Nothing when both equal the current angles; else wrap, store, paint.
  void SetViewAngles(double vax, double vaz);
  // Element of the rotation matrix, ix, iy in 1..3; 0 otherwise.
  double RotMat(int32_t ix, int32_t iy) const;
  double Magnification() const { return FMagnify; }
  void SetMagnification(double Value);  // clamped to 0.1..5; paint
  int32_t CentX() const { return FCentX; }
  int32_t CentY() const { return FCentY; }
  // With AutoCenter: back to the middle, no paint.  Else, when changed,
  // clamped to -Width..2 Width (-Height..2 Height); paint.
  void SetCentX(int32_t Value);
  void SetCentY(int32_t Value);
  bool AutoCenter() const { return FAutoCenter; }
  void SetAutoCenter(bool Value);
  double ScaleFactX() const { return FSclIntern[0]; }
  double ScaleFactY() const { return FSclIntern[1]; }
  double ScaleFactZ() const { return FSclIntern[2]; }
  void SetScaleFactX(double Value);  // stored unchecked; paint
  void SetScaleFactY(double Value);
  void SetScaleFactZ(double Value);
  TMouseActMode MouseAction() const { return FMouseAction; }
  void SetMouseAction(TMouseActMode Value) { FMouseAction = Value; }
  // Limits of the mouse rotation (index 0 = X, 1 = Y, 2 = Z); 0 and 360.
  double ViewAngLimLow(int32_t i) const { return FViewAngLimLow[Idx3(i)]; }
  double ViewAngLimHigh(int32_t i) const { return FViewAngLimHigh[Idx3(i)]; }

  // ---- ranges and scaling ----
  double RangeXLow() const { return FRangeLow[0]; }
  double RangeXHigh() const { return FRangeHigh[0]; }
  double RangeYLow() const { return FRangeLow[1]; }
  double RangeYHigh() const { return FRangeHigh[1]; }
  double RangeZLow() const { return FRangeLow[2]; }
  double RangeZHigh() const { return FRangeHigh[2]; }
  // A low end equal to the high end is stored as high - 1, a high end equal
  // to the low end as low + 1; then AdjustScaling and paint.
  void SetRangeXLow(double Value) { SetRangeLow(0, Value); }
  void SetRangeXHigh(double Value) { SetRangeHigh(0, Value); }
  void SetRangeYLow(double Value) { SetRangeLow(1, Value); }
  void SetRangeYHigh(double Value) { SetRangeHigh(1, Value); }
  void SetRangeZLow(double Value) { SetRangeLow(2, Value); }
  void SetRangeZHigh(double Value) { SetRangeHigh(2, Value); }
  // Pairs with equal ends are widened by 0.5 each way; no reordering; paint.
  void SetRange(double xLow, double xHigh, double yLow, double yHigh, double zLow, double zHigh);
  // ScaleFactX/Y from the grid's aspect, ScaleFactZ so that the data fill
  // the z range (1 for a flat grid); paint.
  void AutoScale();
  // Every element 0; paint.
  void Clear();
  // Centre, scale factors 1, view angles 66 and 135, magnification 1; paint.
  void Reset();
  // Internal z of a value: RangeZLow maps to -150, RangeZHigh to +150.
  double CalcIntZ(double value) const { return FCalibZk * value + FCalibZd; }
  // Smallest and largest element of GridMat (elements that are not numbers
  // left out).
  double MinZ() const;
  double MaxZ() const;
  // The cell (column, row) under pixel (X, Y) in the last frame, the one in
  // front when several contain it; 0 (and cell 0, 0) when none does.
  int32_t CellAt(int32_t X, int32_t Y, int32_t& CellX, int32_t& CellY) const;
  // Far corner of the box in the last frame (the near one is 7 - it).
  int32_t FarCorner() const { return FFarCorner; }

  // ---- appearance ----
  TBoundingBox BoundBoxStyle() const { return FBoundBox; }
  void SetBoundBoxStyle(TBoundingBox Value);
  const std::string& CaptionX() const { return FCapt[0]; }
  const std::string& CaptionY() const { return FCapt[1]; }
  const std::string& CaptionZ() const { return FCapt[2]; }
  void SetCaptionX(const std::string& Value) { SetCaption3(0, Value); }
  void SetCaptionY(const std::string& Value) { SetCaption3(1, Value); }
  void SetCaptionZ(const std::string& Value) { SetCaption3(2, Value); }
  // Colours: stored and painted, also when unchanged.
  TColor ColorFrame() const { return FFrameCol; }
  void SetColorFrame(TColor Value) { SetColorPaint(FFrameCol, Value); }
  TColor ColorBakGnd() const { return FColorBakGnd; }
  void SetColorBakGnd(TColor Value) { SetColorPaint(FColorBakGnd, Value); }
  TColor ColorCubeFrame() const { return FColorCubeFrame; }
  void SetColorCubeFrame(TColor Value) { SetColorPaint(FColorCubeFrame, Value); }
  TColor ColorCubeHidLin() const { return FColorCubeHidLin; }
  void SetColorCubeHidLin(TColor Value) { SetColorPaint(FColorCubeHidLin, Value); }
  TColor ColorCubeFaceLow() const { return FColorCubeFaceLo; }
  void SetColorCubeFaceLow(TColor Value) { SetColorPaint(FColorCubeFaceLo, Value); }
  TColor ColorCubeFaceHigh() const { return FColorCubeFaceHi; }
  void SetColorCubeFaceHigh(TColor Value) { SetColorPaint(FColorCubeFaceHi, Value); }
  TColor ColorXCoords() const { return FColorAx[0]; }
  void SetColorXCoords(TColor Value) { SetColorPaint(FColorAx[0], Value); }
  TColor ColorYCoords() const { return FColorAx[1]; }
  void SetColorYCoords(TColor Value) { SetColorPaint(FColorAx[1], Value); }
  TColor ColorZCoords() const { return FColorAx[2]; }
  void SetColorZCoords(TColor Value) { SetColorPaint(FColorAx[2], Value); }
  TColor ColorMesh() const { return FColorMesh; }
  void SetColorMesh(TColor Value) { SetColorPaint(FColorMesh, Value); }
  TColor ColorHigh() const { return FColorFillHigh; }
  void SetColorHigh(TColor Value) { SetColorPaint(FColorFillHigh, Value); }
  TColor ColorMid() const { return FColorFillMid; }
  void SetColorMid(TColor Value) { SetColorPaint(FColorFillMid, Value); }
  TColor ColorLow() const { return FColorFillLow; }
  void SetColorLow(TColor Value) { SetColorPaint(FColorFillLow, Value); }
  bool ColorCodeAvg() const { return FColorCodeAvg; }
  void SetColorCodeAvg(bool Value) { SetPaintIfChanged(FColorCodeAvg, Value); }
  TColorCodingMode ColorCodingMode() const { return FColorCodingMode; }
  void SetColorCodingMode(TColorCodingMode Value) { SetPaintIfChanged(FColorCodingMode, Value); }
  bool MeshVisible() const { return FMeshVisible; }
  void SetMeshVisible(bool Value) { SetPaintIfChanged(FMeshVisible, Value); }
  TMeshKind MeshKind() const { return FMeshKind; }
  void SetMeshKind(TMeshKind Value) { SetPaintIfChanged(FMeshKind, Value); }
  TFrameStyle FrameStyle() const { return FFrameStyle; }
  void SetFrameStyle(TFrameStyle Value) { SetPaintIfChanged(FFrameStyle, Value); }
  // Accepted only when above ColorScaleLow (below ColorScaleHigh); paint.
  double ColorScaleHigh() const { return FColorScaleHigh; }
  void SetColorScaleHigh(double Value);
  double ColorScaleLow() const { return FColorScaleLow; }
  void SetColorScaleLow(double Value);
  TColorScheme ColorScheme() const { return FColorScheme; }
  void SetColorScheme(TColorScheme Value);
  // Decimals of tick labels, -2 = automatic; clamped to -2..12; paint.
  int32_t DecPlaceX() const { return FDecPlace[0]; }
  int32_t DecPlaceY() const { return FDecPlace[1]; }
  int32_t DecPlaceZ() const { return FDecPlace[2]; }
  void SetDecPlaceX(int32_t Value) { SetDecPlace(0, Value); }
  void SetDecPlaceY(int32_t Value) { SetDecPlace(1, Value); }
  void SetDecPlaceZ(int32_t Value) { SetDecPlace(2, Value); }
  int32_t LabDistX() const { return FLabDist[0]; }
  int32_t LabDistY() const { return FLabDist[1]; }
  int32_t LabDistZ() const { return FLabDist[2]; }
  void SetLabDistX(int32_t Value) { SetPaintIfChanged(FLabDist[0], Value); }
  void SetLabDistY(int32_t Value) { SetPaintIfChanged(FLabDist[1], Value); }
  void SetLabDistZ(int32_t Value) { SetPaintIfChanged(FLabDist[2], Value); }
  // Ticks asked of the tick computation; only when changed; clamped to 2..20.
  int32_t MinTickX() const { return FNTicks[0]; }
  int32_t MinTickY() const { return FNTicks[1]; }
  int32_t MinTickZ() const { return FNTicks[2]; }
  void SetMinTickX(int32_t Value) { SetMinTick(0, Value); }
  void SetMinTickY(int32_t Value) { SetMinTick(1, Value); }
  void SetMinTickZ(int32_t Value) { SetMinTick(2, Value); }
  bool VisibleXCoords() const { return FVisibleAx[0]; }
  bool VisibleYCoords() const { return FVisibleAx[1]; }
  bool VisibleZCoords() const { return FVisibleAx[2]; }
  void SetVisibleXCoords(bool Value) { SetBoolPaint(FVisibleAx[0], Value); }
  void SetVisibleYCoords(bool Value) { SetBoolPaint(FVisibleAx[1], Value); }
  void SetVisibleZCoords(bool Value) { SetBoolPaint(FVisibleAx[2], Value); }

  bool SuppressPaint() const { return FSuppressPaint; }
  // Clearing it brings the extent and the maps up to date and paints.
  void SetSuppressPaint(bool Value);

  // ---- drawing ----
  void Paint() override;
  // One frame onto cv (no background, no frame), then the control repaints.
  void DrawOnForeignCanvas(TCanvas& cv);
  // The colour of a value under the current colour coding.
  TColor CalcColorCoding(double value) const;

  // ---- events ----
  TPlot3DRenderEvent OnDataRendered;
  TMouseActionEvent OnMouseAction;
  TBeforeRenderPolygonEvent OnBeforeRenderPolygon;
  Tp3BeforeDrawScaleLabelEvent OnBeforeDrawScaleLabel;
  TMouseMoveOverPlotEvent OnMouseMoveOverPlot;
  TZoomPanEvent OnZoomPan;

 protected:
  void GridMatChanged();
  void CalcRotMatrix();
  void AdjustScaling();
  void InitGraf(TCanvas& Canvas);
  void ConstructDataBmp(TCanvas& Canvas);
  void DrawAxis(TCanvas& Canvas, TP3ScaleKind ScaleType, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, double Lo,
                double Hi);
  static void DrawCenteredText(TCanvas& Canvas, const std::string& Text, int32_t X, int32_t Y);
  void Resize() override;
  void MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseMove(TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void WMMouseMove(TWMMouse& Message) override;
  void MouseMoveOverPlot(TShiftState Shift, int32_t X, int32_t Y);

 private:
  static size_t Idx3(int32_t i) { return static_cast<size_t>(i < 0 ? 0 : (i > 2 ? 2 : i)); }
  int32_t MapAt(const std::vector<int32_t>& m, int32_t c, int32_t r) const;
  void UpdateGrid() const;
  void DrawCells(TCanvas& Canvas);
  void SetRangeLow(int i, double Value);
  void SetRangeHigh(int i, double Value);
  void SetCaption3(int i, const std::string& Value);
  void SetDecPlace(int i, int32_t Value);
  void SetMinTick(int i, int32_t Value);
  void SetColorPaint(TColor& Field, TColor Value);
  void SetBoolPaint(bool& Field, bool Value);
  template <typename T>
  void SetPaintIfChanged(T& Field, T Value) {
    if (Field == Value) return;
    Field = Value;
    Paint();
  }
  // Pixel of a model point (x, y, z).
  TPoint Project(double x, double y, double z) const;
  void MouseActionMove(TShiftState Shift, int32_t X, int32_t Y);
  void FireMouseAction(TShiftState Shift);

  std::unique_ptr<TMatrix> FGridMat;
  std::unique_ptr<TColorArray> FIsoColors;
  // Column-major, C x R; refreshed lazily after GridMat changed.
  mutable std::vector<int32_t> FProjX, FProjY, FProjZ;
  mutable bool FGridDirty = true;
  mutable bool FMapsValid = false;
  int32_t FFarCorner = 0;
  std::array<std::array<double, 3>, 8> CubeCorners{{{-150, -150, -150}, {-150, -150, 150}, {-150, 150, -150},
                                                   {-150, 150, 150}, {150, -150, -150}, {150, -150, 150},
                                                   {150, 150, -150}, {150, 150, 150}}};

  TColor FFrameCol = clBlack;
  TMouseActMode FMouseAction = maRotate;
  std::array<double, 3> FRangeLow{-1, -1, -1}, FRangeHigh{1, 1, 1};
  std::array<TColor, 3> FColorAx{0x0000FF, 0xFF0000, 0x000000};
  TColor FColorCubeFrame = 0x404040;
  TColor FColorCubeHidLin = 0xB0B0B0;
  TColor FColorCubeFaceHi = 0xFEEEEE, FColorCubeFaceLo = 0xC0C0C0;
  std::array<std::string, 3> FCapt{"X", "Y", "Z"};
  std::array<int32_t, 3> FLabDist{40, 40, 20};
  std::array<int32_t, 3> FDecPlace{1, 1, -2};
  TBoundingBox FBoundBox = bbFaces;
  TColor FColorBakGnd = 0xFFFFFF;
  TMeshKind FMeshKind = mkMesh;
  TColor FColorMesh = clBlack;
  TColor FColorFillHigh = 0x00FFFF, FColorFillMid = 0xFF0000, FColorFillLow = 0x000000;
  double FColorScaleLow = 0, FColorScaleHigh = 100;
  TColorCodingMode FColorCodingMode = ccmTwoColors;
  TColor FColBlackLine = clBlack, FColGrayLine = 0x808080, FColWhiteLine = 0xFFFFFF;
  TColorScheme FColorScheme = csSystem;
  TFrameStyle FFrameStyle = fsLowered;
  std::array<double, 3> FViewAngle{60, 0, 15};
  std::array<double, 3> FViewAngLimLow{0, 0, 0}, FViewAngLimHigh{360, 360, 360};
  std::array<bool, 3> FVisibleAx{true, true, true};
  double FMagnify = 1;
  double FMagAnchor = 1;
  bool FMeshVisible = true;
  std::array<int32_t, 3> FNTicks{3, 3, 3};
  double FCalibZk = 150, FCalibZd = 0;
  bool FColorCodeAvg = false;
  int32_t FCentX = 325, FCentY = 250;
  bool FAutoCenter = true;
  int32_t FCentXAnchor = 0, FCentYAnchor = 0;
  std::array<double, 3> FAngleAnchor{};
  mutable double FMinZ = 0, FMaxZ = 0;
  std::array<double, 3> FSclIntern{1, 1, 1};
  bool FSuppressPaint = true;
  std::array<std::array<double, 3>, 3> FRotMat{};
  int32_t MouseAnchorX = 0, MouseAnchorY = 0;
  TShiftState FHeldHere;  // the buttons pressed on this plot and held since
};

}  // namespace qel
