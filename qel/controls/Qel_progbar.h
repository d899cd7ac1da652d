// The progress bar: Value between Min and Max as a bar inside margins and two
// frames, in one colour (ramp entry 0) or with a ramp of 1024 colours mapped
// onto the bar (cgmCover: the ramp spans the whole inner length; cgmStretch:
// the whole ramp on the bar; cgmMove: the ramp ends with entry 1023 at the
// bar's end), over a background colour or picture, with a grid, a rotated
// value text and an auto-increment on the control's timer.  Line k of the
// bar takes entry Round(1023 k / S) of an inner length S (of the bar length
// L when stretched), the exact ratio rounded, halves to even.
//
// Geometry: f = (Value - Min) / (Max - Min), not clamped; the bar starts at
// the inner area's left (dirRightward), bottom (dirUpward), right
// (dirLeftward) or top (dirDownward) and is Round(f x inner length) pixels
// long (halves to even), cut to the control's edge: a Value above Max runs
// into the margin, one below Min shows no bar.  Max = Min gives f = 0, or 1
// when Value >= Max.
// Text: strff(Value, 1, d) (d = TextDecPlaces, -1 and -2 exchanged), turned
// TextAngle degrees counter-clockwise so that its middle line passes through
// (TextPosX, TextPosY) and it starts (taLeftJustify), centres or ends there.
// Auto-increment: the first step StartInterval ms after AutoInc goes on, the
// next ones every RepeatInterval ms; each adds AutoIncStep (no limit at Max),
// paints and fires OnAutoInc.
//
// Painting: a new Value (written or by the auto-increment) repaints only the
// pixels it changes (the bar between the old and new end and the grid line
// just past it, or the whole bar when the ramp follows its length, and the
// old and new text boxes) when the last paint can be built on; anything else
// paints the whole control.
//
// Units: pixels, milliseconds, degrees.  Failures: EQELProgBar "Component
// \"<Name>\": no timer available" when no timer can be set; a background
// picture that does not load is ignored; clamps: TextPosX 0..Width, TextPosY
// 0..Height, TextDecPlaces -2..10, TextAngle 0..360, intervals >= 10,
// AutoIncStep 0 refused, margins -2^20..2^20; BarColors outside 0..1023 read
// the nearest end and ignore writes.
// Owners: every constructor's AOwner may be nullptr; an owner deletes what it
// owns, an object without one is the caller's to delete.
// Threads: one owner at a time (the user-interface thread).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "qel/core/Qel_qelbase.h"
#include "qel/platform/Controls.h"

namespace qel {

QEL_DECLARE_EXCEPTION(EQELProgBar, EQELError);

enum TColorMapping : uint8_t { cgmCover, cgmStretch, cgmMove };
using TBeforeShowValueEvent = std::function<void(TObject* Sender, std::string& ValueText)>;

class TProgBar : public TGraphicControl {
 public:
  static constexpr int32_t RampSize = 1024;
  // 300 x 28 pixels, Value 10 of 0..100, a ramp from blue to red.
  explicit TProgBar(TComponent* AOwner);
  ~TProgBar() override;

  void Assign(const TPersistent* Source) override;
  void Paint() override;

  double Value() const { return FProgValue; }
  void SetValue(double Value);
  double Min() const { return FProgMin; }
  void SetMin(double Value);
  double Max() const { return FProgMax; }
  void SetMax(double Value);
  // The smaller becomes Min, the larger Max.
  void SetRange(double AMin, double AMax);
  TDirection Direction() const { return FDirection; }
  void SetDirection(TDirection Value);

  TColor BarColors(int32_t Ix) const;
  void SetBarColors(int32_t Ix, TColor Value);
  TColor ColorMin() const { return FBarColorArray[0]; }
  void SetColorMin(TColor Value);
  TColor ColorMax() const { return FBarColorArray[RampSize - 1]; }
  void SetColorMax(TColor Value);
  bool ShowColorGradient() const { return FColorGrad; }
  void SetShowColorGradient(bool Value);
  TColorMapping ColorMapMode() const { return FColorMapMode; }
  void SetColorMapMode(TColorMapping Value);
  TColor ColorMargin() const { return FColorMargin; }
  void SetColorMargin(TColor Value);
  TColor ColorBackGnd() const { return FColorBakG; }
  void SetColorBackGnd(TColor Value);
  TColor ColorGrid() const { return FColorGrid; }
  void SetColorGrid(TColor Value);
  int32_t GridDist() const { return FGridDist; }
  void SetGridDist(int32_t Value);
  TColorScheme ColorScheme() const { return FColorScheme; }
  void SetColorScheme(TColorScheme Value);
  TFrameStyle FrameStyleOuter() const { return FOuterFrameSt; }
  void SetFrameStyleOuter(TFrameStyle Value);
  TFrameStyle FrameStyleInner() const { return FInnerFrameSt; }
  void SetFrameStyleInner(TFrameStyle Value);
  int32_t MarginLeft() const { return FMarginLeft; }
  void SetMarginLeft(int32_t Value);
  int32_t MarginRight() const { return FMarginRight; }
  void SetMarginRight(int32_t Value);
  int32_t MarginTop() const { return FMarginTop; }
  void SetMarginTop(int32_t Value);
  int32_t MarginBottom() const { return FMarginBottom; }
  void SetMarginBottom(int32_t Value);
  // A file name loads the picture (kept only when it loads); "" forgets it.
  const std::string& BackGroundImg() const { return FBakGndFile; }
  void SetBackGroundImg(const std::string& Value);

  int32_t TextPosX() const { return FTextPosX; }
  void SetTextPosX(int32_t Value);
  int32_t TextPosY() const { return FTextPosY; }
  void SetTextPosY(int32_t Value);
  int32_t TextDecPlaces() const { return FTextDecPlaces; }
  void SetTextDecPlaces(int32_t Value);
  int32_t TextAngle() const { return FTextAngle; }
  void SetTextAngle(int32_t Value);
  TAlignment TextAlignment() const { return FAlignment; }
  void SetTextAlignment(TAlignment Value);
  bool TextVisible() const { return FShowValue; }
  void SetTextVisible(bool Value);

  bool AutoInc() const { return FTimerEnabled; }
  void SetAutoInc(bool Value);
  double AutoIncStep() const { return FAutoIncStep; }
  void SetAutoIncStep(double Value);
  int32_t RepeatInterval() const { return FRepeatIv; }
  void SetRepeatInterval(int32_t Value);
  int32_t StartInterval() const { return FStartIv; }
  void SetStartInterval(int32_t Value);
  const TNotifyEvent& OnAutoInc() const { return FOnAutoInc; }
  void SetOnAutoInc(TNotifyEvent Value);

  TBeforeShowValueEvent OnShowValue;

  void WMTimer(int32_t TimerID) override;

 protected:
  void AssignTo(TPersistent* Dest) const override;
  virtual void DoTimer();

 private:
  template <class T, class V>
  void Store(T& Field, V&& Value);
  void RecomputeRamp();
  void StartTimer(uint32_t Interval);
  void FrameRect(TCanvas& c, TFrameStyle Style, int32_t L, int32_t T, int32_t R, int32_t B);
  // The bar's length in pixels for the current value, cut to the control.
  int32_t BarLength() const;
  TRect BarRect(int32_t k0, int32_t k1) const;
  // Background, bar and grid of the inner area, within the canvas's clip.
  void DrawInner(TCanvas& c, int32_t L);
  // The value text placed: where it goes and the box its pixels lie in.
  struct TPlacedText {
    std::string Text;
    int32_t X = 0, Y = 0;
    TRect Box;
  };
  TPlacedText PlaceValueText(TCanvas& c);
  // A new value drawn over the last paint: only the pixels that change.
  // False when the last paint cannot be built on (the caller paints all).
  bool UpdateValue();

  // What the last paint left on the surface (a new value updates it).
  bool FPaintValid = false;
  int32_t FPaintedLen = 0;
  TRect FPaintedText;
  int32_t FPaintedW = 0, FPaintedH = 0;
  // The canvas font as the text was last set up (skips setting it again).
  uint64_t FTextFontVersion = 0, FCanvasFontVersion = 0;
  int32_t FTextFontAngle = 0;

  bool FTimerEnabled = false;
  TNotifyEvent FOnAutoInc;
  double FAutoIncStep = 1;
  int32_t FRepeatIv = 700;
  int32_t FStartIv = 1500;
  bool FIsStart = true;
  TFrameStyle FOuterFrameSt = fsRaised, FInnerFrameSt = fsLowered;
  double FProgValue = 10, FProgMax = 100, FProgMin = 0;
  TDirection FDirection = dirRightward;
  std::array<TColor, RampSize> FBarColorArray{};
  std::unique_ptr<TBitmap> AuxBmp;
  TColor FColorMargin = 0xC0C0C0;
  TColor FColorBakG = clSilver;
  bool FColorGrad = false;
  TColor FColorGrid = clBlack;
  int32_t FGridDist = 0;
  TColor FColBlackLine = clBlack, FColGrayLine = 0x808080, FColWhiteLine = clWhite;
  TColorScheme FColorScheme = csBWG;
  TColorMapping FColorMapMode = cgmStretch;
  int32_t FMarginLeft = 4, FMarginRight = 4, FMarginTop = 4, FMarginBottom = 4;
  std::string FBakGndFile;
  int32_t FTextPosX = 14, FTextPosY = 14;
  int32_t FTextDecPlaces = 0;
  int32_t FTextAngle = 0;
  TAlignment FAlignment = taCenter;
  bool FShowValue = true;
};

}  // namespace qel
