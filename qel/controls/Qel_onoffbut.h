// The switch button: a two-state control shown by a picture (check box,
// slide switch, lamp, arrow, traffic light ...) with up to four texts around
// it.  A click toggles it; buttons with the same GroupIndex on one parent
// behave like radio buttons; in speed-button mode it is on only while held.
//
// Pictures: one sheet of 2 x 2 cells per style, compiled into the library
// (qel/controls/resources, see its README): top left on/enabled, top right
// off/enabled, bottom left on/disabled, bottom right off/disabled; pixels of
// the key colour $EBBEEB are background (ColorBackgnd, or the parent's
// pixels with Transparent).  oobsUser shows the user pictures: by default a
// circle (on) and a cross (off) of 20 x 20 pixels, replaced by SetUserGlyph
// or LoadUserGlyph with a sheet of the same 2 x 2 layout.
//
// Groups: a button switched on tells its parent's children by broadcasting
// CM_BUTTONPRESSED; only switch buttons of the same group listen (a message
// from any other class is ignored), switch off when both are on, and take
// the sender's AllowAllOff.  Without AllowAllOff the button that is on stays
// on when clicked and refuses OnOff := false.
// Speed mode: a press on the button switches it on, and any left release
// after such a press switches it off, wherever the pointer then is.
// OnClick fires on a left release that passes the hit test (with
// oomaFocused: strictly inside the picture).
//
// Units: pixels.  Failures: negative LeftSpace and TopSpace are ignored,
// larger ones limited to Width and Height; LoadUserGlyph raises the
// platform's file or picture error and keeps the pictures.
// Owners: every constructor's AOwner may be nullptr; an owner deletes what it
// owns, an object without one is the caller's to delete.
// Threads: one owner at a time (the user-interface thread).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "qel/core/Qel_qelbase.h"
#include "qel/platform/Controls.h"

namespace qel {

enum TOnOffButStyle : uint8_t {
  oobsUser, oobsCheckbox, oobsRadioBut, oobsSlideTB, oobsSlideLR, oobsColSlideTB, oobsColSlideLR,
  oobsLedRedGreen, oobsArrowTopRgt, oobsArrowUpDown, oobsArrowLeftRight, oobsTrafficLPed, oobsBeveledLed,
  oobsSmileyYellow, oobsSmileyRedGrn, oobsBulb, oobsButLamp, oobsHDLeft, oobsHDRight, oobsUser1,
  oobsUser2, oobsUser3, oobsUser4, oobsUser5
};
enum TOOButMouseAction : uint8_t { oomaNone, oomaFocused, oomaPlain };
enum TOOButMode : uint8_t { oobmNormalBut, oobmSpeedBut };

class TOnOffBut : public TGraphicControl {
 public:
  static constexpr TColor KeyColor = 0xEBBEEB;
  // 100 x 50 pixels, on, the coloured horizontal slide switch.
  explicit TOnOffBut(TComponent* AOwner);
  ~TOnOffBut() override;

  // From another switch button: everything but GroupIndex, AllowAllOff and Mode.
  void Assign(const TPersistent* Source) override;
  void Paint() override;
  void SetEnabled(bool Value) override;
  void ControlMessage(TControlMessage& Message) override;

  bool OnOff() const { return FOnOff; }
  void SetOnOff(bool Value);
  int32_t GroupIndex() const { return FGroupIndex; }
  void SetGroupIndex(int32_t Value);
  bool AllowAllOff() const { return FAllowAllOff; }
  void SetAllowAllOff(bool Value);
  TOnOffButStyle ButtonStyle() const { return FButStyle; }
  void SetButtonStyle(TOnOffButStyle Value);
  bool AutoCenter() const { return FAutoCenter; }
  void SetAutoCenter(bool Value);
  int32_t LeftSpace() const { return FLeftSpace; }
  void SetLeftSpace(int32_t Value);
  int32_t TopSpace() const { return FTopSpace; }
  void SetTopSpace(int32_t Value);
  int32_t GlyphWidth() const { return FGlyphWidth; }
  int32_t GlyphHeight() const { return FGlyphHeight; }
  TOOButMode Mode() const { return FMode; }
  void SetMode(TOOButMode Value);
  TOOButMouseAction MouseAction() const { return FMouseAction; }
  void SetMouseAction(TOOButMouseAction Value) { FMouseAction = Value; }
  bool Transparent() const { return FTransParent; }
  void SetTransparent(bool Value);
  TFrameStyle FrameStyle() const { return FFrameStyle; }
  void SetFrameStyle(TFrameStyle Value);
  TColor ColorBackgnd() const { return FColorBakG; }
  void SetColorBackgnd(TColor Value);
  TColor ColorText() const { return FColorTxt; }
  void SetColorText(TColor Value);
  // Sets the grey and white line colours, which the drawing does not use.
  TColorScheme ColorScheme() const { return FColorScheme; }
  void SetColorScheme(TColorScheme Value);

  const std::string& LeftText() const { return FLeftText; }
  void SetLeftText(const std::string& Value);
  const std::string& TopText() const { return FTopText; }
  void SetTopText(const std::string& Value);
  const std::string& BottomText() const { return FBottomText; }
  void SetBottomText(const std::string& Value);
  const std::string& RightText() const { return FRightText; }
  void SetRightText(const std::string& Value);
  TAlignment LeftTextAlignment() const { return FLTAlignment; }
  void SetLeftTextAlignment(TAlignment Value);
  TAlignment TopTextAlignment() const { return FTTAlignment; }
  void SetTopTextAlignment(TAlignment Value);
  TAlignment BottomTextAlignment() const { return FBTAlignment; }
  void SetBottomTextAlignment(TAlignment Value);
  TAlignment RightTextAlignment() const { return FRTAlignment; }
  void SetRightTextAlignment(TAlignment Value);

  // The pictures of oobsUser from a sheet of 2 x 2 equal cells (as the
  // built-in sheets); a sheet smaller than 2 x 2 pixels is ignored.
  void SetUserGlyph(const TBitmap* Img);
  void LoadUserGlyph(const std::string& FName);
  // The picture shown for a state.
  const TBitmap& Glyph(bool On, bool Enabled) const { return *FButImg[On][Enabled]; }

 protected:
  void AssignTo(TPersistent* Dest) const override;
  void Click() override;
  void MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void Resize() override;

 private:
  using TImages = std::array<std::array<std::unique_ptr<TBitmap>, 2>, 2>;  // [on][enabled]
  void LoadGlyphs();
  void ExtractGlyphs(const TBitmap& Sheet, TImages& Into, int32_t& CellW, int32_t& CellH);
  void AdjustAutoCenter();
  void PaintOrInvalidate();
  void UpdateExclusive();
  bool Hit(int32_t X, int32_t Y) const;

  bool FOnOff = true;
  TImages FButImg;
  TImages FUserImg;
  int32_t FUserW = 20, FUserH = 20;
  std::unique_ptr<TBitmap> FMask;
  bool FAutoCenter = true;
  TOnOffButStyle FButStyle = oobsColSlideLR;
  int32_t FGroupIndex = 0;
  TOOButMouseAction FMouseAction = oomaFocused;
  bool FAllowAllOff = true;
  TColor FColorBakG = clBtnFace;
  TColor FColorTxt = clBlack;
  int32_t FGlyphWidth = 0, FGlyphHeight = 0;
  int32_t FLeftSpace = 35, FTopSpace = 18;
  std::string FLeftText, FTopText, FBottomText, FRightText;
  TOOButMode FMode = oobmNormalBut;
  TFrameStyle FFrameStyle = fsLowered;
  bool FTransParent = false;
  TAlignment FLTAlignment = taRightJustify, FTTAlignment = taCenter, FBTAlignment = taCenter,
             FRTAlignment = taLeftJustify;
  TColor FColBlackLine = clBlack, FColGrayLine = 0x808080, FColWhiteLine = clWhite;
  TColorScheme FColorScheme = csBWG;
  bool FPressed = false;  // a left press switched the button (speed mode)
};

}  // namespace qel
