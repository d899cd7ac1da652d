// The colour scale: the legend of a colour-coded quantity.  A bar shows a
// colour array (ColorArray) spread from ColorLow to ColorHigh along a numeric
// axis (an owned helper TScale drawing into the control's bitmap), with an
// optional crosshair line across the bar.  The mouse drags the crosshair
// (maDragCrossH) or pans and zooms the colours with the axis (maZoomPanColors:
// a drag that starts in the low 42 % of the bar moves the low end, in the
// high 42 % the high end, in between both).  The bar runs horizontally with
// the axis below it, or vertically with the axis to its right.
//
// Conversions: ValueToColor spreads the n colours evenly over ColorLow ..
// ColorHigh (values beyond take the end colours; equal ends give the middle
// colour); ColorToValue is its inverse for a colour of the array;
// ValueToPixel is the helper axis' mapping.
// Units: values are the caller's; pixels are the control's own.
// Failures: nothing raises; margins are limited so that the bar keeps at
// least one pixel, a drag on a bar without length does nothing.
// Owners: every constructor's AOwner may be nullptr; an owner deletes what it
// owns, an object without one is the caller's to delete.
// Threads: one owner at a time (the user-interface thread).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "qel/charts/Qel_scale.h"
#include "qel/core/Qel_qelbase.h"
#include "qel/core/Qel_qelcolors.h"
#include "qel/platform/Controls.h"

namespace qel {

enum TColScaleOrientation : uint8_t { csoHorizontal, csoVertical };

using TMouseMoveInColorScaleEvent =
    std::function<void(TObject* Sender, bool InScale, TShiftState Shift, double rMousePos)>;
// The colour scale's and the gauge's rendering event (Sender, Canvas).
using TScaleRenderEvent = std::function<void(TObject* Sender, TCanvas& Canvas)>;

namespace detail {

// The settings of a colour scale that TColorScale::Assign copies with '=';
// the cross-hair, the colours and the axis keep their change handlers and
// are copied apart.
struct TColorScaleSettings {
  TFrameStyle FFrameSt = fsLowered;
  std::string FCaption;
  TColor FCaptColor = 0;
  int32_t FCaptPosX = 10, FCaptPosY = 10;
  int32_t FCaptSize = 12;
  TFontStyles FCaptStyle{fsBold};
  double FColSclMin = -10, FColSclMax = 10;
  bool FExtendColors = false;
  int32_t FMarginTop = 8, FMarginBottom = 22, FMarginLeft = 16, FMarginRight = 16;
  TMouseActMode FMouseAction = maNone;
  TZoomPanMode FZoomPanMode = zpmPan;
  bool FFramedColors = true;
  double FColorLow = -10, FColorHigh = 10;
  TColScaleOrientation FColScaleOrient = csoHorizontal;
  TColor FColorSclBkgd = clSilver;
  TColor FColorScale = 0;
  TColor FColBlackLine = 0x000000, FColGrayLine = 0x808080, FColWhiteLine = 0xFFFFFF;
  TColorScheme FColorScheme = csBWG;
};

}  // namespace detail

class TColorScale : public TCustomControl, private detail::TColorScaleSettings {
 public:
  // 300 x 75 pixels, range -10..10, colours -10..10, margins 8/22/16/16.
  explicit TColorScale(TComponent* AOwner);
  ~TColorScale() override;

  void Assign(const TPersistent* Source) override;
  void SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) override;
  void Paint() override;

  // The colours, indexed 1..ColorArray->Size(); a change repaints.
  TColorArray* const ColorArray;

  // Equal ends are moved apart by 1 on each side; the colours then span the axis.
  void SetScaleRange(double lowval, double highval);
  double ColorToValue(TColor cl) const;
  TColor ValueToColor(double v) const;
  int32_t ValueToPixel(double v) const;
  // The image of the last Paint at (PosX, PosY) of ABitmap; a negative
  // position sizes ABitmap to the image and copies it to (0, 0).
  void CopyToBitMap(TBitmap* ABitmap, int32_t PosX, int32_t PosY) const;

  TFrameStyle FrameStyle() const { return FFrameSt; }
  void SetFrameStyle(TFrameStyle Value);
  // The caption drawn on the control (TControl's own caption is not drawn).
  const std::string& Caption() const { return FCaption; }
  void SetCaption(const std::string& Value);
  TColor CaptionColor() const { return FCaptColor; }
  void SetCaptionColor(TColor Value);
  int32_t CaptionPosX() const { return FCaptPosX; }
  void SetCaptionPosX(int32_t Value);
  int32_t CaptionPosY() const { return FCaptPosY; }
  void SetCaptionPosY(int32_t Value);
  int32_t CaptionSize() const { return FCaptSize; }
  void SetCaptionSize(int32_t Value);
  TFontStyles CaptionStyle() const { return FCaptStyle; }
  void SetCaptionStyle(TFontStyles Value);
  bool SuppressPaint() const { return FSuppressPaint; }
  void SetSuppressPaint(bool Value);
  double ScaleRangeLow() const { return FColSclMin; }
  void SetScaleRangeLow(double Value);
  double ScaleRangeHigh() const { return FColSclMax; }
  void SetScaleRangeHigh(double Value);
  // The owned crosshair; the setter copies the settings and keeps the
  // crosshair reporting to this control.
  TCrossHair& CrossHair() { return *FCrossHair; }
  void SetCrossHair(const TCrossHair& Value);
  bool ExtendColors() const { return FExtendColors; }
  void SetExtendColors(bool Value);
  bool FramedColorScale() const { return FFramedColors; }
  void SetFramedColorScale(bool Value);
  // ColorLow <= ColorHigh is kept by moving the other end.
  double ColorLow() const { return FColorLow; }
  void SetColorLow(double Value);
  double ColorHigh() const { return FColorHigh; }
  void SetColorHigh(double Value);
  TColScaleOrientation Orientation() const { return FColScaleOrient; }
  void SetColScaleOrientation(TColScaleOrientation Value);
  void SetOrientation(TColScaleOrientation Value) { SetColScaleOrientation(Value); }
  TColor ColorSclBkgd() const { return FColorSclBkgd; }
  void SetColorSclBkgd(TColor Value);
  TColor ColorOfScale() const { return FColorScale; }
  void SetColorOfScale(TColor Value);
  TColorScheme ColorScheme() const { return FColorScheme; }
  void SetColorScheme(TColorScheme Value);
  // Limited from above so that the bar keeps at least one pixel.
  int32_t MarginTop() const { return FMarginTop; }
  void SetMarginTop(int32_t Value);
  int32_t MarginBottom() const { return FMarginBottom; }
  void SetMarginBottom(int32_t Value);
  int32_t MarginLeft() const { return FMarginLeft; }
  void SetMarginLeft(int32_t Value);
  int32_t MarginRight() const { return FMarginRight; }
  void SetMarginRight(int32_t Value);
  // The helper axis' MinTicks, limited to 2..10.
  int32_t MinTicks() const;
  void SetMinTicks(int32_t Value);
  TMouseActMode MouseAction() const { return FMouseAction; }
  void SetMouseAction(TMouseActMode Value) { FMouseAction = Value; }
  // The helper axis (for reading; its settings are the control's).
  const TScale& HelperScale() const { return *FScale; }

  TMouseMoveInColorScaleEvent OnMouseMoveInScale;
  TNotifyEvent OnCrossHairMove;
  TScaleRenderEvent OnDataRendered;
  TZoomPanEvent OnZoomPan;

 protected:
  void AssignTo(TPersistent* Dest) const override;
  void MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseMove(TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void WMMouseMove(TWMMouse& Message) override;

 private:
  using detail::TColorScaleSettings::FCaption;  // not the control's own
  void SetScaleDims();
  void ColorArrayChange(TObject*) { Paint(); }
  int32_t ColorCount() const { return ColorArray->Size(); }

  bool FSuppressPaint = false;
  std::unique_ptr<TCrossHair> FCrossHair;
  bool FLeftButWasDown = false;
  TShiftState FHeldHere;  // the buttons pressed on this control and held since
  int32_t FMouseAnchorX = 0, FMouseAnchorY = 0;
  double FAnchorSclLow = 0, FAnchorSclHigh = 0;
  TScale* FScale = nullptr;  // owned as a component
  std::unique_ptr<TBitmap> FGrafBmp;
};

namespace colorscale {
// Puts the colour scale on the component palette page "QEL"; a host without
// a palette has nothing to do.
void Register();
}  // namespace colorscale

}  // namespace qel
