// The scale gauge: a linear dial (an owned helper TScale over a background)
// and an index at the present value.  With FixedDial the dial stays from Min
// to Max and the index moves; without it the index stays in the middle and
// the dial is centred on the value (Value +- |Max - Min| / 2, or Value / q ..
// Value * q with q = sqrt(Max / Min) on a logarithmic dial).  Seven index
// shapes, five backgrounds, an enabled and a disabled look, a caption, an
// inner and an outer frame, and a mouse-move event reporting the value under
// the pointer.
//
// Units: values are the caller's; pixels are the control's own.  On a
// horizontal gauge the axis' base line lies at row H - MarginBottom - 11 with
// the 10-pixel index strip below it; on a vertical one at column
// W - MarginRight - 11 with the strip to its right.
// Failures: nothing raises.  Value is kept between Min and Max; settings that
// would make a logarithmic dial reach 0 or below are ignored; margins keep at
// least 20 pixels between opposite ones.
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
#include "qel/platform/Controls.h"

namespace qel {

enum TGaugeOrientation : uint8_t { goHorizontal, goVertical };
enum TGaugeBackground : uint8_t { gbPlain, gbVertGrad, gbHorizGrad, gbVertMidBand, gbHorizMidBand };
enum TGaugeIndexMode : uint8_t {
  gimThread, gimTriangle, gimThreadTriangle, gimThreadTwoTriangles, gimBand, gimDualColorBand, gimBar
};

using TMouseMoveInGaugeEvent = std::function<void(TObject* Sender, bool InGauge, TShiftState Shift, double rMousePos)>;

namespace detail {

// The settings TScaleGauge::Assign copies with '=': the look and the value
// (the range, the scale and the caption stay those of the target).
struct TGaugeSettings {
  TFrameStyle FInnerFrameSt = fsLowered, FOuterFrameSt = fsRaised;
  bool FEnabled = true;
  double FGaugeValue = 0;
  TColor FColorSclBG1 = 0x808080, FColorSclBG2 = 0xFFFFFF;
  TColor FColBlackLine = 0x000000, FColGrayLine = 0x808080, FColWhiteLine = 0xFFFFFF;
  TColorScheme FColorScheme = csBWG;
};

}  // namespace detail

class TScaleGauge : public TCustomControl, private detail::TGaugeSettings {
 public:
  // 300 x 75 pixels, -10..10, value 0, a triangle index over a vertical gradient.
  explicit TScaleGauge(TComponent* AOwner);
  ~TScaleGauge() override;

  void Assign(const TPersistent* Source) override;
  void SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) override;
  // Stores the look and the control's enabled state, then repaints.
  void SetEnabled(bool Value) override;
  void Paint() override;

  // The value at a column (horizontal) or row (vertical).
  double ConvertPixelToScale(int32_t PixelCoord) const;

  TFrameStyle FrameStyleInner() const { return FInnerFrameSt; }
  void SetFrameStyleInner(TFrameStyle Value);
  TFrameStyle FrameStyleOuter() const { return FOuterFrameSt; }
  void SetFrameStyleOuter(TFrameStyle Value);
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
  double Min() const { return FGaugeMin; }
  void SetMin(double Value);
  double Max() const { return FGaugeMax; }
  void SetMax(double Value);
  double Value() const { return FGaugeValue; }
  void SetValue(double Value);
  TGaugeOrientation Orientation() const { return FGaugeOrient; }
  void SetGaugeOrientation(TGaugeOrientation Value);
  void SetOrientation(TGaugeOrientation Value) { SetGaugeOrientation(Value); }
  TGaugeBackground Background() const { return FGaugeBG; }
  void SetBackground(TGaugeBackground Value);
  TGaugeIndexMode IndexMode() const { return FGaugeIdxMode; }
  void SetIndexMode(TGaugeIndexMode Value);
  double GaugeZero() const { return FGaugeZero; }
  void SetGaugeZero(double Value);
  int32_t MarginLeft() const { return FCovMargLeft; }
  void SetMarginLeft(int32_t Value);
  int32_t MarginRight() const { return FCovMargRight; }
  void SetMarginRight(int32_t Value);
  int32_t MarginTop() const { return FCovMargTop; }
  void SetMarginTop(int32_t Value);
  int32_t MarginBottom() const { return FCovMargBottom; }
  void SetMarginBottom(int32_t Value);
  bool Logarithmic() const { return FLogarithmic; }
  void SetLogarithmic(bool Value);
  // What the dial draws with: 3 and true after creation, as the helper axis
  // has them (MinTicks 0 asks for unit steps, others are limited to 2..10).
  int32_t MinTicks() const { return FMinTicks; }
  void SetMinTicks(int32_t Value);
  bool ShortTicks() const { return FShortTicks; }
  void SetShortTicks(bool Value);
  TColor ColorIndex1() const { return FColorIndex1; }
  void SetColorIndex1(TColor Value);
  TColor ColorIndex2() const { return FColorIndex2; }
  void SetColorIndex2(TColor Value);
  TColor ColorBg1() const { return FColorSclBG1; }
  void SetColorBg1(TColor Value);
  TColor ColorBg2() const { return FColorSclBG2; }
  void SetColorBg2(TColor Value);
  TColor ColorCover() const { return FColorCover; }
  void SetColorCover(TColor Value);
  TColor ColorScale() const { return FColorScale; }
  void SetColorScale(TColor Value);
  TColorScheme ColorScheme() const { return FColorScheme; }
  void SetColorScheme(TColorScheme Value);
  bool FixedDial() const { return FScaleFixed; }
  void SetFixedDial(bool Value);
  // The helper axis (for reading; its settings are the gauge's).
  const TScale& HelperScale() const { return *FScale; }
  // The image of the last Paint.
  const TBitmap& Image() const { return *FGrafBmp; }

  TMouseMoveInGaugeEvent OnMouseMoveInGauge;

 protected:
  void AssignTo(TPersistent* Dest) const override;
  void WMMouseMove(TWMMouse& Message) override;

 private:
  using detail::TGaugeSettings::FEnabled;  // not the control's own
  void SetScaleDims();
  // The steps of Paint, in order.
  struct TPaintColors {
    TColor Bg1, Bg2, Axis, Index1, Index2, Labels, Caption;
  };
  TPaintColors PaintColors() const;  // greyed when disabled
  void CenterScaleOnValue();         // a floating scale follows the value
  void PaintBackground(TCanvas& c, TColor Bg1, TColor Bg2) const;
  void PaintScale(TColor Labels, TColor Axis);
  void PaintIndex(TCanvas& c, TColor C1, TColor C2) const;
  void PaintCoverAndCaption(TCanvas& c, TColor Caption) const;
  void PaintFrames(TCanvas& c) const;

  std::string FCaption;
  TColor FCaptColor = 0;
  int32_t FCaptPosX = 10, FCaptPosY = 10, FCaptSize = 12;
  TFontStyles FCaptStyle{fsBold};
  double FGaugeMin = -10, FGaugeMax = 10;
  TGaugeOrientation FGaugeOrient = goHorizontal;
  TGaugeBackground FGaugeBG = gbVertGrad;
  TGaugeIndexMode FGaugeIdxMode = gimTriangle;
  double FGaugeZero = 0;
  int32_t FCovMargLeft = 20, FCovMargRight = 10, FCovMargTop = 10, FCovMargBottom = 20;
  bool FLogarithmic = false;
  int32_t FMinTicks = 3;
  bool FShortTicks = true;
  TColor FColorIndex1 = 0x000000, FColorIndex2 = 0x0000FF;
  TColor FColorCover = clSilver;
  TColor FColorScale = 0;
  TScale* FScale = nullptr;  // owned as a component
  bool FScaleFixed = true;
  std::unique_ptr<TBitmap> FGrafBmp;
};

namespace gauge {
// Puts the gauge on the component palette page "QEL"; a host without a
// palette has nothing to do.
void Register();
}  // namespace gauge

}  // namespace qel
