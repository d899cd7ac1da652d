// The analog meter: a pointer instrument with a circular scale of 90 to 360
// degrees, ticks and labels (linear or logarithmic), coloured threshold
// sectors behind the scale, a needle whose look a TNeedleLayout describes, a
// second value with a needle of its own, two limit lamps, an optional
// background image and an optional image over the needle's pivot (the anchor).
//
// Geometry: A is the angle the scale spans, R its radius, (CX, CY) the pivot
// (OriginX, OriginY, ScaleRadius).  W x H is the control, S, T, B the side,
// top and bottom rims.  CX = W div 2 in every layout;
//   mlCirc90   A 90,  R = H - B - T - 16,                                CY = H - B - 8
//   mlCirc120  A 120, R = min(H - B - T - 16, (W / 2 - S - 8) * 1.1547), CY = H - B - 8
//   mlCirc180  A 180, R = min(H - B - T - 16, W / 2 - S - 8),            CY = H - B - 8
//   mlCirc270  A 270, R = min(W div 2 - S - 8, (H - T - B - 16) / 1.7071), CY = T + 8 + R
//   mlCirc300  A 300, R = min(W div 2 - S - 8, (H - T - B - 16) / 1.866),  CY = T + 8 + R
//   mlCirc360  A 360, R = min(W div 2 - S - 8, (H - T - B - 16) / 2),      CY = T + 8 + R
// (CY rounded, halves to even): the open dials fit their lowest point into
// the window as the 300-degree dial does.  On the 360-degree dial the
// minimum and the maximum share the bottom; the maximum's label is left out
// there when the minimum has one.
//
// Angles: CalcNeedleAngle measures degrees clockwise from straight down
// through the pivot (the scale runs from 180 - A/2 through 180, straight up,
// to 180 + A/2); the painting measures them counter-clockwise from the
// positive x axis.  Values are the caller's; pixels are the control's.
// The fraction of a value is (v - min) / (max - min), or on a logarithmic
// scale (ln v - ln min) / (ln max - ln min); it counts as 0 when the range is
// empty (max = min) and is kept within 0..1.
//
// Painting: every setter paints at once (not while the form loads), layer by
// layer into an off-screen bitmap that is then copied onto the control:
// background, threshold sectors, scale arc, ticks and labels, caption, the
// second needle (when its layout is Visible) under the first, rims, window
// edge and anchor, lamps, OnMeterRendered, frame.  OnBeforeDrawNeedle
// returning true leaves both built-in needles out.
//
// Failures: nothing raises on bad input.  Values are clamped to the range;
// NaN values, ranges and thresholds are ignored, and so are infinite range
// ends; logarithmic settings that would need a value below 1e-100 are
// ignored.  After loading, the run-time rules are applied once (max above
// min, a logarithmic scale only with both ends above 1e-100, thresholds and
// values within the range).  An image file that does not exist leaves its
// name empty; a background file that the bitmap reader refuses raises its
// EInvalidGraphic and leaves the setting as it was; an anchor file that
// fails to load leaves the name empty.
// Owners: every constructor's AOwner may be nullptr; an owner deletes what it
// owns, an object without one is the caller's to delete.
// Threads: one owner at a time (the user-interface thread).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "qel/core/Qel_qelbase.h"
#include "qel/platform/Controls.h"

namespace qel {

// How a needle looks.  Every setter stores a changed value and fires OnChange.
class TNeedleLayout : public TPersistent {
 public:
  TNeedleLayout() = default;

  TColor ColorBody() const { return FColorFill; }
  void SetColorBody(TColor Value);
  TColor ColorOutline() const { return FColorLine; }
  void SetColorOutline(TColor Value);
  // Length of the two edges of the head, pixels.
  int32_t HeadSize() const { return FSize1; }
  void SetHeadSize(int32_t Value);
  // Width of the shaft, pixels.
  int32_t Thickness() const { return FThickness; }
  void SetThickness(int32_t Value);
  // Length in percent of R - 4, limited to 0..100.
  int32_t PercentNeedleLength() const { return FPctNeedleLeng; }
  void SetPercentNeedleLength(int32_t Value);
  // Opening angle of the head, degrees, limited to 0..180.
  int32_t HeadAngle() const { return FAngle1; }
  void SetHeadAngle(int32_t Value);
  // Distance from the tip back to where the shaft meets the head, pixels.
  int32_t HeadMidLeng() const { return FBackShift1; }
  void SetHeadMidLeng(int32_t Value);
  int32_t ShadowDx() const { return FShadowDx; }
  void SetShadowDx(int32_t Value);
  int32_t ShadowDy() const { return FShadowDy; }
  void SetShadowDy(int32_t Value);
  TColor ShadowColor() const { return FShadowColor; }
  void SetShadowColor(TColor Value);
  // Whether the needle takes part (limit events, the second needle's painting).
  bool Visible() const { return FVisible; }
  void SetVisible(bool Value);

  // From another needle layout: the eleven settings above (not OnChange),
  // then OnChange.
  void Assign(const TPersistent* Source) override;

  TNotifyEvent OnChange;

 protected:
  void Changed();

 private:
  TColor FColorFill = clSilver;
  TColor FColorLine = clBlack;
  int32_t FSize1 = 20;
  int32_t FThickness = 0;
  int32_t FPctNeedleLeng = 100;
  int32_t FAngle1 = 30;
  int32_t FBackShift1 = 20;
  int32_t FShadowDx = 0, FShadowDy = 0;
  TColor FShadowColor = clGray;
  bool FVisible = true;
};

enum TMeterLayout : uint8_t { mlCirc90, mlCirc120, mlCirc180, mlCirc270, mlCirc300, mlCirc360 };

using TMouseMoveInMeterEvent =
    std::function<void(TObject* Sender, bool WithinRange, TShiftState Shift, double MeterValue)>;
// (ChartX, ChartY): the top-left corner of the label as measured before the
// call; the handler may change or empty the text.
using TmtBeforeDrawScaleLabelEvent = std::function<void(TObject* Sender, TCanvas& Canvas,
                                                        std::string& CurrentTickLabel, int32_t ChartX, int32_t ChartY)>;
using TMeterRenderedEvent = std::function<void(TObject* Sender, TCanvas& Canvas)>;
using TBeforeDrawNeedleEvent = std::function<void(TObject* Sender, TCanvas& Canvas, bool& NeedleDrawn)>;

class TMeter : public TGraphicControl {
 public:
  // 297 x 209 pixels, range 0..1, thresholds 0 and 1, a 90-degree dial.
  explicit TMeter(TComponent* AOwner);
  ~TMeter() override;

  // The inherited bounds, then the layout anew.
  void SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) override;
  void Paint() override;

  // The needle's angle for a value (clamped to the range), degrees clockwise
  // from straight down.
  double CalcNeedleAngle(double Value) const;
  // The pixel at pctradius percent of R in the direction of a value.
  void ConvertToPixelCoords(double Value, double pctradius, int32_t& X, int32_t& Y) const;
  // The value in the direction of a pixel (its distance plays no part); false
  // and 0 outside the scale's angle.
  bool ConvertPixelToValue(int32_t XPos, int32_t YPos, double& MeterValue) const;

  int32_t OriginX() const { return FMeterCenterX; }
  int32_t OriginY() const { return FMeterCenterY; }
  double ScaleRadius() const { return FMeterRadius; }

  // -- values, range and thresholds --
  double Value() const { return FValue; }
  void SetValue(double Value);
  double ValueSec() const { return FValue2; }
  void SetValueSec(double Value);
  double MeterMinValue() const { return FMinValue; }
  void SetMeterMinValue(double Value);
  double MeterMaxValue() const { return FMaxValue; }
  void SetMeterMaxValue(double Value);
  double ThresholdLow() const { return FLowThreshold; }
  void SetThresholdLow(double Value);
  double ThresholdHigh() const { return FHighThreshold; }
  void SetThresholdHigh(double Value);
  bool Logarithmic() const { return FLogarithmic; }
  void SetLogarithmic(bool Value);

  // -- layout and scale --
  TMeterLayout MeterLayout() const { return FMeterLayout; }
  void SetMeterLayout(TMeterLayout Value);
  // Rims in pixels, limited to -1048576..1048576 (as are sizes).
  int32_t RimBottom() const { return FBRim; }
  void SetRimBottom(int32_t Value);
  int32_t RimTop() const { return FTRim; }
  void SetRimTop(int32_t Value);
  int32_t RimSide() const { return FSRim; }
  void SetRimSide(int32_t Value);
  // Decimals of the labels, 0..4.
  int32_t MeterDecPlaces() const { return FDecPlaces; }
  void SetMeterDecPlaces(int32_t Value);
  // The number of major intervals asked for, 2..21.
  int32_t MeterNrTicks() const { return FNrTicks; }
  void SetMeterNrTicks(int32_t Value);
  bool MeterShortTicks() const { return FShortTicks; }
  void SetMeterShortTicks(bool Value);
  bool MeterScaleLine() const { return FScaleLine; }
  void SetMeterScaleLine(bool Value);
  bool ScaleVisible() const { return FScaleVis; }
  void SetScaleVisible(bool Value);
  bool ScaleBkVisible() const { return FScaleBkVis; }
  void SetScaleBkVisible(bool Value);
  // Width of the threshold ring in percent of R, 0..100 (NaN gives 0).
  double ScaleBkWidth() const { return FScaleBakWidth; }
  void SetScaleBkWidth(double Value);

  // -- needles --
  // The layouts report their changes to the meter, which repaints.
  TNeedleLayout& NeedleLayout() { return *FNeedleLayout; }
  const TNeedleLayout& NeedleLayout() const { return *FNeedleLayout; }
  void SetNeedleLayout(const TNeedleLayout& Value);
  TNeedleLayout& NeedleLayoutSec() { return *FNeedle2Layout; }
  const TNeedleLayout& NeedleLayoutSec() const { return *FNeedle2Layout; }
  void SetNeedleLayoutSec(const TNeedleLayout& Value);

  // -- anchor and images --
  // The anchor's radius in pixels, limited as the rims are.
  int32_t AnchorSize() const { return FSizeAnchor; }
  void SetAnchorSize(int32_t Value);
  bool AnchorCovered() const { return FAnchorCovrd; }
  void SetAnchorCovered(bool Value);
  // A picture file centred on the pivot; its black pixels let the dial show.
  const std::string& AnchorImage() const { return FACoverFName; }
  void SetAnchorImage(const std::string& Value);
  const std::string& BackGroundImg() const { return FBakGndFName; }
  void SetBackGroundImg(const std::string& Value);
  TBkgFill BkgndFillMode() const { return FBGFillMode; }
  void SetBkgndFillMode(TBkgFill Value);

  // -- texts and colours --
  // The caption inside the dial (TControl's own caption is not drawn).
  const std::string& Caption() const { return FCaption; }
  void SetCaption(const std::string& Value);
  TFont& FontCaption() { return *FFontCaption; }
  void SetFontCaption(const TFont& Value);
  TFrameStyle FrameStyle() const { return FFrameStyle; }
  void SetFrameStyle(TFrameStyle Value);
  TColorScheme ColorScheme() const { return FColorScheme; }
  void SetColorScheme(TColorScheme Value);
  TColor ColorBakG() const { return FColorBakG; }
  void SetColorBakG(TColor Value);
  TColor ColorCover() const { return FColorCover; }
  void SetColorCover(TColor Value);
  TColor ColorScale() const { return FColorScale; }
  void SetColorScale(TColor Value);
  TColor ColorSclBkLow() const { return FColorBakGLow; }
  void SetColorSclBkLow(TColor Value);
  TColor ColorSclBkNorm() const { return FColorBakGNorm; }
  void SetColorSclBkNorm(TColor Value);
  TColor ColorSclBkHigh() const { return FColorBakGHigh; }
  void SetColorSclBkHigh(TColor Value);

  // -- limit lamps --
  bool LimWatchHighOn() const { return FLimWatHighOn; }
  void SetLimWatchHighOn(bool Value);
  bool LimWatchLowOn() const { return FLimWatLowOn; }
  void SetLimWatchLowOn(bool Value);
  TColor LimWatchActColor() const { return FLimWatActCol; }
  void SetLimWatchActColor(TColor Value);
  TColor LimWatchPsvColor() const { return FLimWatPsvCol; }
  void SetLimWatchPsvColor(TColor Value);

  TBeforeDrawNeedleEvent OnBeforeDrawNeedle;
  TmtBeforeDrawScaleLabelEvent OnBeforeDrawScaleLabel;
  TMeterRenderedEvent OnMeterRendered;
  TMouseMoveInMeterEvent OnMouseMoveInMeter;
  TNotifyEvent OnNormalRange;
  TNotifyEvent OnOverFlow;
  TNotifyEvent OnUnderFlow;

 protected:
  // The run-time rules on what loading stored, the images again, a repaint.
  void Loaded() override;
  // The platform's handling, then OnMouseMoveInMeter.
  void WMMouseMove(TWMMouse& Message) override;

 private:
  bool IsLoading() const { return FComponentState.Contains(csLoading); }
  void CalcMeterLayoutParams();
  // Paint, unless the form is loading.
  void PaintNow();
  // Where a value lies on the scale, 0 at the minimum, 1 at the maximum (0
  // for an empty range); not clamped.
  double Fraction(double Value) const;
  // The painting's direction of a value, degrees counter-clockwise from +x.
  double Phi(double Value) const;
  void LoadAnchorImage();
  void SetValueOf(bool Second, double Value);
  void Store(TColor& Field, TColor Value);
  void Store(bool& Field, bool Value);
  // painting steps (Qel_meter_paint.cpp)
  void PaintBackground(TCanvas& C, int32_t W, int32_t H);
  void PaintSectors(TCanvas& C);
  void PaintScale(TCanvas& C);
  void PaintNeedle(TCanvas& C, const TNeedleLayout& L, double Value);
  void PaintRimsAndAnchor(TCanvas& C, int32_t W, int32_t H);
  void PaintLamps(TCanvas& C, int32_t W);
  void PaintFrame(TCanvas& C, int32_t W, int32_t H);

  bool FAnchorCovrd = true;
  std::unique_ptr<TBitmap> AuxBGBmp, AuxACBmp, AuxACMaskBmp;
  std::string FBakGndFName;
  TBkgFill FBGFillMode = bfSimple;
  std::string FACoverFName;
  bool FLogarithmic = false;
  bool FScaleVis = true;
  int32_t FSizeAnchor = 24;
  bool FLimWatHighOn = true, FLimWatLowOn = true;
  TColor FLimWatActCol = clRed, FLimWatPsvCol = clGray;
  bool FOFL = false, FUFL = false;
  TColor FColorScale = clNavy;
  std::string FCaption;
  TFrameStyle FFrameStyle = fsRaised;
  int32_t FDecPlaces = 1;
  int32_t FNrTicks = 3;
  int32_t FBRim = 10, FSRim = 10, FTRim = 8;
  bool FShortTicks = true, FScaleLine = true;
  TColor FColorBakG = clWhite;
  TColor FColorCover = clBtnFace;
  TColor FColBlackLine = clBlack, FColGrayLine = clGray, FColWhiteLine = clWhite;
  TColorScheme FColorScheme = csBWG;
  TColor FColorBakGLow = 0x00FF00, FColorBakGNorm = 0x0080FF, FColorBakGHigh = 0x0000FF;
  std::unique_ptr<TFont> FFontCaption;
  double FScaleBakWidth = 0;
  bool FScaleBkVis = false;
  double FLowThreshold = 0, FHighThreshold = 1;
  std::unique_ptr<TNeedleLayout> FNeedleLayout, FNeedle2Layout;
  TMeterLayout FMeterLayout = mlCirc90;
  int32_t FMeterAngle = 90;
  double FMeterRadius = 0;
  int32_t FMeterCenterX = 0, FMeterCenterY = 0;
  double FValue = 0, FValue2 = 0;
  double FMinValue = 0, FMaxValue = 1;
};

}  // namespace qel
