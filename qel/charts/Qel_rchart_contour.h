// TContourPlot shows z = f(x, y) of the application (OnEstimateZVal) on a chart:
// the function is sampled on a regular grid of pivots spanning layer 1's
// ranges, and the grid is drawn as iso-line dots or as a colour surface.
// Pivot (ix, iy), 1-based, lies at XLow + (ix - 1) (XHigh - XLow)/(NX - 1),
// likewise in y, and owns the cell of one pivot spacing centred on it.  A cell
// corner takes the mean of its own pivot and of the neighbours sharing the
// corner whose mask byte is 0.  Mask bytes: 0 normal, 1 not drawn, 2..254 the
// MaskPalette colour of that number, 255 drawn and then colour-inverted.
//
// The plot image is a cache: only an invalidating change (mode, iso settings,
// colours, grid size, ranges, resize, margins, colours of the chart, labels)
// makes the next Paint sample and render again.  Sampling keeps the message
// queue running (Application().ProcessMessages at every progress step).  A
// paint never runs inside another: one asked for meanwhile (a setter, a
// resize the queue delivers) makes the running paint start over once its
// sampling ends, so that it shows the settings and size it ends with.  The
// sampling loop re-reads the grid size at every pivot and writes outside the
// grid are ignored.  Iso levels: IsoLow + (k - 1) IsoDist, k = 1 ..
// round((IsoHigh - IsoLow)/IsoDist); counts outside 0..65535 draw no dots.
// Level crossings are found by linear interpolation along nsub sub-lines per
// cell (nsub = 500 div NX, at least 5), so a dot lies within a pixel of the
// bilinear surface's level set.  Text items (the level labels) are kept
// apart: one that would cover a text drawn before it, or reach beyond the
// plot's frame, is left out, so that a small plot shows fewer labels instead
// of a clump.
// Failures: nothing of its own; exceptions of OnEstimateZVal or OnProgress end
// the computation and leave the plot invalid.  Pixels never land outside the
// plot image.
// Owners: every constructor's AOwner may be nullptr; an owner deletes what it
// owns, an object without one is the caller's to delete.
// Threads: the user-interface thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "qel/charts/Qel_rchart_chart.h"

namespace qel {

class TMatrix;
class TByteMatrix;
class TColorArray;
class TColorScale;

enum TContourPlotMode : uint8_t { cpmDots, cpmMonoDots, cpmColorSurface, cpmColorSurfNoIp, cpmColorSurfNoIpTransp };

// z arrives as 0 and Mask with the pivot's current byte; what is left in them is stored.
using TEstimateZValEvent =
    std::function<void(TObject* Sender, double x, double y, int32_t pivx, int32_t pivy, double& z, uint8_t& Mask)>;

class TContourPlot : public TCustomRChart {
 public:
  explicit TContourPlot(TComponent* AOwner);
  ~TContourPlot() override;

  void ResetComp();
  void Assign(const TPersistent* Source) override;
  // Invalidates on every size change, whatever handler OnResize holds.
  void SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) override;
  void Paint() override;
  void ConstructDataBmp(TBitmap& Target, int32_t OffsetX, int32_t OffsetY, bool Monochrome, int32_t Grid) override;
  void SetSuppressPaint(bool Value) override;

  // ---- settings ----
  TContourPlotMode PlotMode() const { return FPlotMode; }
  void SetPlotMode(TContourPlotMode Value);
  double IsoLow() const { return FIsoLow; }
  void SetIsoLow(double Value);  // IsoHigh := Value + 1 when it is not above
  double IsoHigh() const { return FIsoHigh; }
  void SetIsoHigh(double Value);  // IsoLow := Value - 1 when it is not below
  double IsoDist() const { return FIsoDist; }
  void SetIsoDist(double Value);
  void SetIsoParams(double iLow, double iHigh, double iDist);
  // Number of iso levels, or -1 when it lies outside 0..65535.
  int32_t NumIsoLevels() const;
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool Value) override;
  // Not owned: it must outlive the plot or be detached first.
  TColorScale* AttachedColorScale() const { return FExtColScale; }
  void SetAttachedColorScale(TColorScale* Value) { FExtColScale = Value; }
  bool InvalidDataBmp() const { return FInvalidDataBmp; }

  // ---- the pivot grid ----
  int32_t NumPivotsX() const { return FNumPivotX; }
  int32_t NumPivotsY() const { return FNumPivotY; }
  void SetPivotResX(int32_t Value);  // at least 2; values and mask cleared
  void SetPivotResY(int32_t Value);
  int32_t PivotResolution() const { return 5 * (FNumPivotX > FNumPivotY ? FNumPivotX : FNumPivotY); }
  // Value (at least 10) / 5 + 1 pivots along the longer side of the plot area.
  void SetPivotRes(int32_t Value);
  // a and b clamped to 10..5000; a div 5 by b div 5 pivots.
  void ResizePivotMatrix(int32_t a, int32_t b);
  double PivotMat(int32_t ix, int32_t iy) const;  // 0 outside
  uint8_t Mask(int32_t ix, int32_t iy) const;     // 0 outside
  void SetMask(int32_t ix, int32_t iy, uint8_t Value);  // ignored outside; no invalidation
  void FillMask(uint8_t Value);
  double MaxPivot() const { return FMaximum; }
  double MinPivot() const { return FMinimum; }
  // Samples OnEstimateZVal at every pivot.  With PreCalcFlag the values are
  // kept for the next rendering, which then samples nothing.
  void CalculatePivotPoints(bool PreCalcFlag);
  void ClearPivotPoints(bool PreCalcFlag);
  // Percentile (prob in percent) of all pivots by selection, or with UseMask
  // of the unmasked pivots with linear interpolation (0 when none).
  double PercentilePivots(double prob) const;
  double PercentilePivots(double prob, bool UseMask) const;

  // ---- rendering ----
  void RenderFromPivotPoints(TBitmap& Bitmap, int32_t OffsX, int32_t OffsY);
  class TPivotRenderer;  // its phases
  // One cell on a scan-line surface (Base: row 0, Stride in pixels, may be negative).
  void IsoQuadSL(uint8_t* Base, int32_t Stride, int32_t Height, int32_t OffsX, int32_t OffsY, double x0, double y0,
                 double dx, double dy, double z00, double z10, double z01, double z11, uint16_t nx, uint16_t ny);
  void IsoColQuadSL(uint8_t* Base, int32_t Stride, int32_t Height, int32_t OffsX, int32_t OffsY, double x0,
                    double y0, double dx, double dy, double z00, double z10, double z01, double z11, uint16_t nx,
                    uint16_t ny);
  // The same cells on a canvas, which clips instead of the clamping of the
  // scan-line forms (a dot is the canvas pixel of its control pixel minus the
  // margins plus the offsets).  The plot does not use them for the screen.
  void IsoQuad(TCanvas& Canvas, int32_t OffsX, int32_t OffsY, double x0, double y0, double dx, double dy, double z00,
               double z10, double z01, double z11, uint16_t nx, uint16_t ny);
  void IsoColQuad(TCanvas& Canvas, int32_t OffsX, int32_t OffsY, double x0, double y0, double dx, double dy,
                  double z00, double z10, double z01, double z11, uint16_t nx, uint16_t ny);
  // The text labels as the chart draws them, except that labels tied to data
  // are mapped on layer 1 whatever their own layer.
  void RenderLabels(TCanvas& Canvas, int32_t OffsX, int32_t OffsY);
  // Sub-divisions per cell for a grid of NumX columns.
  static int32_t SubDivision(int32_t NumX) { return 5 * NumX <= 500 && NumX > 0 ? 500 / NumX : 5; }
  // Colour indices (into IsoColors) of a level, a surface value and a flat cell.
  int32_t LevelColorIndex(double L) const;
  int32_t SurfaceColorIndex(double z) const;
  int32_t FlatColorIndex(double z) const;
  // Layer 1's pixel transform (control pixel = k v + d on linear axes).
  void LinearTransform(Extended& kx, Extended& dx, Extended& ky, Extended& dy) const {
    kx = Cpkx[0], dx = Cpdx[0], ky = Cpky[0], dy = Cpdy[0];
  }
  bool Scale1XLog() const { return AxisX(1).Logarithmic(); }
  bool Scale1YLog() const { return AxisY(1).Logarithmic(); }
  void FeedbackProgress(int32_t Percent) {
    if (OnProgress) OnProgress(this, Percent);
  }

  // ---- layer-1 forms and invalidating forms of chart operations ----
  using TCustomRChart::M2R;
  using TCustomRChart::R2M;
  void R2M(double xin, double yin, int32_t& xout, int32_t& yout) const { TCustomRChart::R2M(1, xin, yin, xout, yout); }
  void M2R(int32_t xin, int32_t yin, double& xout, double& yout) const { TCustomRChart::M2R(1, xin, yin, xout, yout); }
  void GetTransformParams(double& kx, double& dx, double& ky, double& dy) const {
    TCustomRChart::GetTransformParams(1, kx, dx, ky, dy);
  }
  void CrossHairSetPos(double x, double y) { TCustomRChart::CrossHairSetPos(1, x, y); }
  using TCustomRChart::SetRange;
  void SetRange(Extended xLo, Extended yLo, Extended xHi, Extended yHi);
  void SetMarginLeft(int32_t Value);
  void SetMarginRight(int32_t Value);
  void SetMarginTop(int32_t Value);
  void SetMarginBottom(int32_t Value);
  void SetShadowWidth(int32_t Value);
  void SetChartColor(TColor Value);
  void SetChartFrameColor(TColor Value);
  void SetClassVisible(uint8_t Class, bool Value);
  void SetAnnoClassVisible(uint8_t Class, bool Value);
  // The chart's label operations; the plot image is rebuilt after them.
  void HideAllTextLabels();
  void ClearAllTextLabels();
  int32_t AddTextLabel(double PosX, double PosY, TColor TxtColor, const std::string& Txt, int32_t PropertyTemplate);
  void DrawPlot() { Paint(); }

  TColorArray& IsoColors() { return *FIsoColors; }
  TColorArray& MaskPalette() { return *FMaskPalette; }

  TEstimateZValEvent OnEstimateZVal;
  TOnPercentDoneEvent OnProgress;

 protected:
  void CreateWnd() override { FSuppressPaint = false; }

 private:
  void RecreateGrid();
  void IsoColorsChanged();
  double CornerValue(int32_t ix, int32_t iy, int32_t sx, int32_t sy) const;

  TContourPlotMode FPlotMode = cpmColorSurface;
  std::unique_ptr<TMatrix> FPivotMat;
  std::unique_ptr<TByteMatrix> FMaskMat;
  int32_t FNumPivotX = 2, FNumPivotY = 2;
  double FIsoLow = -1, FIsoHigh = 1, FIsoDist = 0.1;
  double FMaximum = 0, FMinimum = 0;
  bool FEnabled = true;
  bool FPivotPreCalc = false;
  TColorScale* FExtColScale = nullptr;
  std::unique_ptr<TColorArray> FIsoColors, FMaskPalette;
  // Work tables of the colour surface, kept between renderings so that a
  // paint does not fault in fresh pages for them.
  std::vector<double> FCornerSum;
  std::vector<int32_t> FCornerCnt;
  std::vector<uint32_t> FCornerWord;
  // False only while every mask byte is known to be 0: the rendering then
  // needs no mask reads and no second pass.
  bool FMaskMaybeSet = false;
  bool FInPaint = false, FPaintAgain = false;
};

}  // namespace qel
