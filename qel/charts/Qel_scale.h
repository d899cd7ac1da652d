// The axis scale: a range of values mapped linearly or logarithmically onto a
// run of pixels, drawn as a base line with ticks, tick labels and a caption.
// TScale is a control of its own (it paints itself, and a left-button drag
// pans or zooms its range) and the axis engine of the charts, the colour
// scale and the gauge.  Such an owner makes it a helper: it creates the scale
// with itself as owner, sets IsHelperComponent and Transparent, points it at
// its own bitmap with UseForeignCanvas, keeps SuppressPaint set and draws it
// with ForcePaint after its own background; it converts between values and
// pixels through R2M and M2R.
//
// Units: values are the caller's (seconds for time labels; days since
// 1899-12-30, the fraction being the time of day, for date/time labels);
// pixels are the control's own coordinates: horizontal scales run from
// MarginLeft (RangeLow) to Width - MarginRight - 1 (RangeHigh), vertical
// scales from Height - MarginBottom - 1 (RangeLow) up to MarginTop (RangeHigh).
// Failures: nothing raises.  Refused settings leave the old state: a range end
// that is not finite, Logarithmic on a range with an end below 1e-100 or with
// date/time labels.  An unusable date/time range draws the message "invalid
// DateTime scale" or "DateTime range is below 1 second" instead of ticks; a
// range whose span overflows a double draws no ticks; at most 10000 ticks
// are drawn by one drawing, whatever the range, and the first 250 are
// recorded (TickPos).
// Owners: every constructor's AOwner may be nullptr; an owner deletes what it
// owns, an object without one is the caller's to delete.
// Threads: one owner at a time (the user-interface thread).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "qel/core/Qel_qelbase.h"
#include "qel/platform/Controls.h"

namespace qel {

// The point of the run a caption hangs on: its start (left or top margin),
// its middle, its end (right or bottom margin).
enum TScaleUnitAnchor : uint8_t { uaSclTopLft, uaSclCenter, uaSclBotRgt };

// After a tick was drawn: its value and the pixel where it meets the base line.
using TScaleTickDrawnEvent = std::function<void(TObject* Sender, TCanvas& Canvas, TScaleType ScaleType,
                                                double CurrentTickPos, int32_t ChartX, int32_t ChartY)>;
// Before a tick label is drawn (after user texts and inscriptions were
// applied); the handler may replace the text.
using TBeforeTickLabelEvent =
    std::function<void(TObject* Sender, TScaleType ScaleType, double CurrentTickPos, std::string& TickLabel)>;
// Before and after a scale is drawn, with the canvas drawn on.
using TScaleRenderedEvent = std::function<void(TObject* Sender, TCanvas& Canvas)>;

namespace detail {

// The settings of a scale that TScale::Assign copies with '='; the date
// format keeps its change handler and is copied apart, the mouse state and
// the canvas in use are not copied.
struct TScaleSettings {
  static constexpr int32_t kRecordedTicks = 250;
  TFrameStyle FFrameStyle = fsLowered;
  TColor FColorFG = 0;
  TColor FColorBG = 0;
  TColor FColBlackLine = 0;
  TColor FColGrayLine = 0;
  TColor FColWhiteLine = 0;
  TColorScheme FColorScheme = csBWG;
  bool FAxLog = false;
  double FTransf_k = 1;
  double FTransf_d = 0;
  double FRangeHigh = 100;
  double FRangeLow = 0;
  bool FShortTicks = true;
  int32_t FTickCount = 0;
  int32_t FNumTicks = 3;
  int32_t FDecPlaces = -2;
  bool FDrawBaseLine = true;
  bool FTransparent = false;
  TFigType FLabelType = ftNum;
  int32_t FMarginTop = 20, FMarginBottom = 20, FMarginRight = 20, FMarginLeft = 20;
  bool FIsHelper = false;
  int32_t FLblPosX = 4, FLblPosY = 4;
  TAlignment FLblAlign = taCenter;
  TScaleUnitAnchor FLblAnchor = uaSclTopLft;
  std::string FUserTicktext;
  std::string FScaleInscript;
  std::array<double, kRecordedTicks> FScaleTickPos{};
  std::string FUnitLabel;
  int32_t FForCvPosX = 0, FForCvPosY = 0;
  TScaleType FScaleType = sctXB;
  bool FSuppressPaint = true;
};

}  // namespace detail

class TScale : public TCustomControl, private detail::TScaleSettings {
 public:
  // 400 x 400 pixels with the settings of ResetComp; SuppressPaint stays set
  // until the control gets its window (CreateWnd).
  explicit TScale(TComponent* AOwner);
  ~TScale() override;

  // Every setting back to its default: range 0..100, linear, number labels
  // with automatic decimals, MinTicks 3, short ticks and base line on,
  // margins 20, scale type sctXB, opaque with a lowered frame, black on
  // clBtnFace, caption empty at offset (4, 4) centred on the start of the
  // run, no foreign canvas, not a helper, no events of the scale's own,
  // SuppressPaint set; the date format becomes "-" and ":" separators, four
  // digit years, month names, day-month-year order, one date per day.
  // ScaleInscript is kept.
  void ResetComp();

  // ---- range and transform ----
  // Setting an end equal to the other moves the other one to value + 1 (the
  // nearest double above where 1 is lost, the nearest below at the largest
  // double): RangeHigh := RangeLow gives a reversed range, which is drawn
  // reversed.
  double RangeLow() const { return FRangeLow; }
  void SetRangeLow(double Value);
  double RangeHigh() const { return FRangeHigh; }
  void SetRangeHigh(double Value);
  // Both ends at once; equal ends give HighVal = LowVal + 1.
  void SetRange(double LowVal, double HighVal);
  double Center() const { return FRangeLow / 2 + FRangeHigh / 2; }  // no overflow at far ends
  // Switching on is refused (silently) unless both ends are at least 1e-100
  // and LabelType is not ftDateTime; while the scale is loading it is
  // accepted and checked by nobody (the transform waits for positive ends).
  bool Logarithmic() const { return FAxLog; }
  void SetLogarithmic(bool Value);
  // Recomputes the transform from range, margins, size, scale type and
  // Logarithmic (nothing while loading).  A run without room (or a span too
  // small to resolve) maps every value to the middle of the control.
  void AdjustScalePars();
  // Value to pixel along the run, limited to +-2147483647 (NaN gives the
  // upper limit) and rounded half to even.  On a logarithmic scale a value
  // of 1e-100 or less maps to 0, or to Width on a reversed range.
  int32_t R2M(double Value) const;
  int32_t ConvertToPixelCoords(double Value) const { return R2M(Value); }
  // Pixel to value; Center while the run has no room.
  double M2R(int32_t PixelCoord) const;
  double ConvertPixelToScale(int32_t PixelCoord) const { return M2R(PixelCoord); }

  // ---- ticks and labels ----
  // ftNoFigs, ftNum, ftTime (values in seconds), ftDateTime, ftUserText.
  // ftTime sets DecPlaces to 4; ftDateTime switches Logarithmic off.
  TFigType LabelType() const { return FLabelType; }
  void SetLabelType(TFigType Value);
  // Decimals of number labels, -3..12: -2 chooses them from the range, -1
  // writes scientific labels, -3 labels logarithmic decades by exponent.
  int32_t DecPlaces() const { return FDecPlaces; }
  void SetDecPlaces(int32_t Value);
  // Minimum number of tick intervals: 0, or 2..10 (other values clamp).
  int32_t MinTicks() const { return FNumTicks; }
  void SetMinTicks(int32_t Value);
  bool ShortTicks() const { return FShortTicks; }
  void SetShortTicks(bool Value);
  bool ShowBaseLine() const { return FDrawBaseLine; }
  void SetShowBaseLine(bool Value);
  // Tick positions recorded by the last drawing: NumTicks of them (at most
  // 250), TickPos(1..NumTicks) in drawing order; TickPos is 0 outside.
  int32_t NumTicks() const { return FTickCount; }
  double TickPos(int32_t ix) const;
  // Label texts of ftUserText, separated by '|' (see ExtractUserText).
  const std::string& UserTickText() const { return FUserTicktext; }
  void SetUserTickText(const std::string& Value);
  // Unit text around number labels (see AddScaleInscription).
  const std::string& ScaleInscript() const { return FScaleInscript; }
  void SetScaleInscript(const std::string& Value);
  // The format of date/time labels.  Its setters repaint the scale; the
  // setter copies the settings and keeps the scale's own change handler.
  TDTLabel& DateFormat() { return *FDTFormat; }
  const TDTLabel& DateFormat() const { return *FDTFormat; }
  void SetDateFormat(const TDTLabel& Value);

  // ---- layout and look ----
  TScaleType ScaleType() const { return FScaleType; }
  void SetScaleType(TScaleType Value);
  // Distances of the run from the edges; negative values count as 0.
  int32_t MarginTop() const { return FMarginTop; }
  void SetMarginTop(int32_t Value);
  int32_t MarginBottom() const { return FMarginBottom; }
  void SetMarginBottom(int32_t Value);
  int32_t MarginLeft() const { return FMarginLeft; }
  void SetMarginLeft(int32_t Value);
  int32_t MarginRight() const { return FMarginRight; }
  void SetMarginRight(int32_t Value);
  // The axis caption (this control's own; TControl::Caption is not drawn).
  const std::string& Caption() const { return FUnitLabel; }
  void SetCaption(const std::string& Value);
  int32_t CaptionPosX() const { return FLblPosX; }
  void SetCaptionPosX(int32_t Value);
  int32_t CaptionPosY() const { return FLblPosY; }
  void SetCaptionPosY(int32_t Value);
  TAlignment CaptionAlignment() const { return FLblAlign; }
  void SetCaptionAlignment(TAlignment Value);
  TScaleUnitAnchor CaptionAnchor() const { return FLblAnchor; }
  void SetCaptionAnchor(TScaleUnitAnchor Value);
  // Colour of base line and ticks (labels take the font's colour).
  TColor ColorScale() const { return FColorFG; }
  void SetColorScale(TColor Value);
  TColor ColorBackGnd() const { return FColorBG; }
  void SetColorBackGnd(TColor Value);
  // csBWG: frame lines $808080 and $FFFFFF; csSystem: clBtnShadow and
  // clBtnHighlight.
  TColorScheme ColorScheme() const { return FColorScheme; }
  void SetColorScheme(TColorScheme Value);
  TFrameStyle FrameStyle() const { return FFrameStyle; }
  void SetFrameStyle(TFrameStyle Value);
  // A transparent scale draws straight onto its target (labels without
  // background); an opaque one fills its area, draws and frames it.
  bool Transparent() const { return FTransparent; }
  void SetTransparent(bool Value);

  // ---- painting ----
  // The repaint rule of every setter: a transparent scale that is not a
  // helper is invalidated; any other scale paints at once.
  void Paint() override;
  // Paints even while SuppressPaint is set.
  void ForcePaint();
  // Repaints (the change handler of the date format).
  void Changed(TObject* Sender);
  bool SuppressPaint() const { return FSuppressPaint; }
  // Clearing it repaints.
  void SetSuppressPaint(bool Value);
  bool IsHelperComponent() const { return FIsHelper; }
  void SetIsHelperComponent(bool Value);
  // Draw on ForeignCv instead of the own surface (nullptr: the own surface
  // again).  The canvas is not owned and must outlive its use here.  A
  // transparent scale draws there directly, shifting only the coordinate
  // across its run (y of horizontal scales by y, x of vertical ones by x); an
  // opaque scale draws its whole area at (x, y).
  void UseForeignCanvas(TCanvas* ForeignCv, int32_t x, int32_t y);
  int32_t ForeignCanvasPosX() const { return FForCvPosX; }
  void SetForeignCanvasPosX(int32_t Value);
  int32_t ForeignCanvasPosY() const { return FForCvPosY; }
  void SetForeignCanvasPosY(int32_t Value);

  void SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) override;

  // ---- copying ----
  // From another scale: every setting, the range with its transform, the
  // recorded ticks, the helper and suppression flags and the handlers of
  // OnScaleTickDrawn, OnBeforeTickLabel and the two rendering events; not
  // MouseAction, OnZoomPan, the foreign canvas or a drag in progress.  Then
  // repaints.  Other sources: EConvertError.
  void Assign(const TPersistent* Source) override;

  // ---- mouse (stand-alone scales) ----
  // What a left-button drag inside the run does: maPan moves the range,
  // maZoom moves the end in whose half the drag began, maZoomDrag widens or
  // narrows the range about its middle; everything else nothing.  A double
  // click toggles maPan and maZoom.
  TMouseActMode MouseAction() const { return FMouseAction; }
  void SetMouseAction(TMouseActMode Value) { FMouseAction = Value; }

  // Fired after a mouse drag changed the range.
  TZoomPanEvent OnZoomPan;
  TScaleTickDrawnEvent OnScaleTickDrawn;
  TBeforeTickLabelEvent OnBeforeTickLabel;
  TScaleRenderedEvent OnBeforeScaleRendered;
  TScaleRenderedEvent OnAfterScaleRendered;

 protected:
  void AssignTo(TPersistent* Dest) const override;
  void Loaded() override;
  void CreateWnd() override;
  void DblClick() override;
  void MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseMove(TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  // Ticks, labels and caption of a horizontal scale whose base line lies at
  // y = YPos on Canvas (the pen set to the scale colour, the font to the
  // scale's font), and of a vertical one at x = XPos.
  void DrawXScale(TCanvas& Canvas, int32_t YPos);
  void DrawYScale(TCanvas& Canvas, int32_t XPos);

 private:
  struct TTickRun;
  void TriggerPaint();
  void DrawScale(TCanvas& Canvas, bool Horizontal, int32_t Base);
  void DrawTicksAndBaseLine(TCanvas& Canvas, int32_t px, int32_t py);
  void SetMargin(int32_t& Field, int32_t Value);
  void UpdateOpaqueStyle();

  std::unique_ptr<TDTLabel> FDTFormat;
  TMouseActMode FMouseAction = maNone;
  int32_t FMAnchorX = 0, FMAnchorY = 0;
  double FMAnchorWorldLow = 0, FMAnchorWorldHigh = 0;
  bool FLButtonWasDown = false;
  TShiftState FHeldHere;  // the buttons pressed on this scale and held since
  TCanvas* FForeignCv = nullptr;
  // The picture of an opaque scale drawn on a foreign canvas, kept between paints.
  std::unique_ptr<TBitmap> FBmp;
};

// The range after a drag from (AnchorX, AnchorY) to (X, Y) on an axis of the
// given area and margins whose range was AnchorLow..AnchorHigh when the drag
// began and is RangeLow..RangeHigh now.  maPan moves the range with the
// pointer; maZoomDrag scales its width about its middle by 1 + the drag to
// the left (horizontal) or downward (vertical) over the control's width or
// height; maZoom moves the end of the half where the drag began (the middle
// belongs to the high end's half) so that on a linear axis the value under
// the anchor follows the pointer.  Logarithmic axes do the same on the
// logarithm of the values.  True with NewLow and NewHigh set for those three
// actions; for a scale type outside the four the result is True and the
// outputs are untouched.  False, outputs untouched, for every other action
// and where the drag has no defined result: an axis (or, for maZoomDrag, a
// control) without length, a zoom pointer on the fixed end, a logarithmic
// range with an end that is not positive, or a result that is not finite.
bool Rescale(int32_t X, int32_t Y, int32_t AnchorX, int32_t AnchorY, int32_t Width, int32_t Height,
             int32_t MarginLeft, int32_t MarginRight, int32_t MarginTop, int32_t MarginBottom, double AnchorLow,
             double AnchorHigh, TMouseActMode MouseAction, TScaleType ScaleType, bool Logarithmic, double RangeLow,
             double RangeHigh, double& NewLow, double& NewHigh);

// Text ix (1-based) of a list separated by '|'; an empty text between two
// bars is empty, ix past the last text gives the last text (empty when the
// list ends with a bar), ix <= 0 the empty text.
std::string ExtractUserText(std::string_view UserText, int32_t ix);
// The unit text around a label: an empty Value stays empty; the part of
// Inscript before its first '&' goes in front of Value and the part after it
// behind; an Inscript without '&' goes in front.
std::string AddScaleInscription(std::string_view Value, std::string_view Inscript);

}  // namespace qel
