// TSmithChart is a chart of the complex reflection coefficient g = u + jw of
// radio-frequency engineering: u is the x and w the y coordinate of layer 1.
// It keeps the chart isometric, hides the four axes and draws, under the
// items, the Smith diagram: the unit circle filled with DiagramColor, the real
// axis, 20 circles of constant normalised resistance r (centre r/(r+1) on the
// real axis, radius 1/(r+1)) and 19 pairs of arcs of constant normalised
// reactance +-x (centres (1, +-1/x), radius 1/x), each circle and arc cut
// where a fixed table says so, so that the diagram does not crowd near (1, 0).
// Value labels appear by diagram size: the diagram D pixels wide shows the
// labels of level 1 plus one level for each of D > 300, 500, 750 and 900.
// Items are placed with the chart's primitives in reflection coordinates.
// The diagram stays round and whole in a plot area of any shape: the X span
// set (SetRange, the range setters) is the side of a square shown whole,
// Y longer where the plot area is taller than wide and X longer about its
// centre where it is wider than tall; a resize keeps the square shown, and
// AutoRange shows every item both ways.
//
// Conversions between the normalised impedance z = r + jx and g, from
// g = (z - 1)/(z + 1) and z = (1 + g)/(1 - g) in real closed forms evaluated
// in extended precision; measured against exact rational arithmetic over
// 40,000 points (random, and near z = 1, |z| = 1, g = -1 and |g| = 1), each
// part lies within 2.1e-16 times the value's modulus, also where the part
// itself cancels to nearly 0.  Failure values: CalcResistance and
// CalcReactance give uc_MaxReal (1.7e38) at g = 1; CalcReflectionReal and
// CalcReflectionImag give 1 and 0 at the pole z = -1, and their finite
// values 1 and 2/x for r = -1, x != 0.
// Owners: every constructor's AOwner may be nullptr; an owner deletes what it
// owns, an object without one is the caller's to delete.
// Threads: one owner at a time (the user-interface thread).
#pragma once

#include <cstdint>

#include "qel/charts/Qel_rchart_chart.h"

namespace qel {

class TSmithChart : public TCustomRChart {
 public:
  // Isometric, grid gsPoints with distances 0, pan grid 1 with offsets 0,
  // layer 1 from -1.2 to 1.2 in x and y (shown at least so both ways), all
  // four axes hidden.
  explicit TSmithChart(TComponent* AOwner);

  // The chart's Assign; from a Smith chart also the three colours, then a paint.
  void Assign(const TPersistent* Source) override;
  // The chart's painting without the mouse trace.
  void Paint() override;
  // The plot background, then the diagram over it (see the block above).
  void InitGraf(TCanvas& Canvas, int32_t Left, int32_t Top, int32_t Width, int32_t Height) override;

  // ---- colours: a changed value is stored and painted ----
  TColor GridColorLight() const { return FGridColLight; }
  void SetGridColorLight(TColor Value);
  TColor GridColorDark() const { return FGridColDark; }
  void SetGridColorDark(TColor Value);
  TColor DiagramColor() const { return FDiagramColor; }
  void SetDiagramColor(TColor Value);

  // ---- conversions (no state of the chart) ----
  static double CalcReflectionReal(double Resistance, double Reactance);
  static double CalcReflectionImag(double Resistance, double Reactance);
  static double CalcResistance(double ReflectionReal, double ReflectionImag);
  static double CalcReactance(double ReflectionReal, double ReflectionImag);

  // ---- layer 1 ----
  using TCustomRChart::GetTransformParams;
  using TCustomRChart::M2R;
  using TCustomRChart::R2M;
  using TCustomRChart::SetRange;
  void R2M(double ReflReal, double ReflImag, int32_t& xout, int32_t& yout) const {
    TCustomRChart::R2M(1, ReflReal, ReflImag, xout, yout);
  }
  void M2R(int32_t xin, int32_t yin, double& ReflReal, double& ReflImag) const {
    TCustomRChart::M2R(1, xin, yin, ReflReal, ReflImag);
  }
  void GetTransformParams(double& kx, double& dx, double& ky, double& dy) const {
    TCustomRChart::GetTransformParams(1, kx, dx, ky, dy);
  }
  void SetRange(Extended xLo, Extended yLo, Extended xHi, Extended yHi) {
    TCustomRChart::SetRange(1, xLo, yLo, xHi, yHi);
  }
  void AutoRange(double Margin) { TCustomRChart::AutoRange(1, Margin); }
  void AutoRange(double Margin, double MinRange) { TCustomRChart::AutoRange(1, Margin, MinRange); }
  void FindMinMax(double RangeLoX, double RangeLoY, double RangeHiX, double RangeHiY, double& MinX, double& MinY,
                  double& MaxX, double& MaxY) const {
    TCustomRChart::FindMinMax(1, RangeLoX, RangeLoY, RangeHiX, RangeHiY, MinX, MinY, MaxX, MaxY);
  }
  // Both ranges keep their widths and are centred on the origin.
  void CenterChart();
  // Each setter stores the end in layer 1's axis settings and paints: an X
  // end makes the X range set (the other end as set before) the side of the
  // square shown, a Y end moves that square; RangeYHigh follows from the
  // other three.  Where the plot area is wider than tall, RangeXLow and
  // RangeXHigh read the wider range shown.
  double RangeXLow() const { return AxisX(1).RangeLow(); }
  void SetRangeXLow(double Value);
  double RangeXHigh() const { return AxisX(1).RangeHigh(); }
  void SetRangeXHigh(double Value);
  double RangeYLow() const { return AxisY(1).RangeLow(); }
  void SetRangeYLow(double Value);
  double RangeYHigh() const { return AxisY(1).RangeHigh(); }

  // ---- crosshair 1 ----
  using TCustomRChart::CrossHair;
  using TCustomRChart::CrossHairPosX;
  using TCustomRChart::CrossHairPosY;
  using TCustomRChart::CrossHairSetPos;
  using TCustomRChart::CrossHairSetup;
  using TCustomRChart::SetCrossHairPosX;
  using TCustomRChart::SetCrossHairPosY;
  TCrossHair& CrossHair() const { return TCustomRChart::CrossHair(1); }
  // Copies the settings of Value (crosshair 1 keeps reporting to this chart);
  // paints under AutoRedraw.
  void SetCrossHair(const TCrossHair& Value);
  double CrossHairPosX() const { return TCustomRChart::CrossHairPosX(1); }
  double CrossHairPosY() const { return TCustomRChart::CrossHairPosY(1); }
  void SetCrossHairPosX(double Value) { TCustomRChart::SetCrossHairPosX(1, Value); }
  void SetCrossHairPosY(double Value) { TCustomRChart::SetCrossHairPosY(1, Value); }
  void CrossHairSetPos(double x, double y) { TCustomRChart::CrossHairSetPos(1, x, y); }
  void CrossHairSetup(TColor chColor, TCrossHMode Mode, TPenStyle LineType, int32_t LineWidth) {
    TCustomRChart::CrossHairSetup(1, chColor, Mode, LineType, LineWidth);
  }

 protected:
  // The window exists: painting may start (the platform sends the first paint).
  void CreateWnd() override { FSuppressPaint = false; }

 private:
  void DrawDiagram(TCanvas& Canvas, int32_t Left, int32_t Top);
  void SetRangeEnd(TScaleProps& Axis, bool Low, double Value);

  TColor FGridColLight = 0xDBDBDB;
  TColor FGridColDark = 0xA7A7A7;
  TColor FDiagramColor = 0xF8E8E8;
};

}  // namespace qel
