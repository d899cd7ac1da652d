// The dot-matrix display: a text drawn as a grid of square dots, from the
// built-in 7 x 12 Latin-1 dot font or from a bit font sampled from any font,
// optionally on a raster of unlit dots, and scrolling across the control on
// a timer.
//
// Geometry: p = DotSize + DotSpacing is the dot pitch; the text's first dot
// lies at (PosX + scroll offset, PosY + scroll offset).  A glyph takes the
// columns LeftMostBit..RightMostBit of its character (proportional) or
// 0..FontWidth - 1, and one column of gap; the width of a text is the sum of
// p (columns + 1) over its characters.  The frame takes m = 0 (fsNone), 1
// (fsSimple, fsLowered, fsRaised) or 2 (fsEmbossed, fsEngraved) pixels:
// AutoHeight makes Height = m + p FontHeight, AutoCenter makes PosX =
// (Width - text width) div 2 + m + 1.
//
// Text is UTF-8; each character is drawn with the glyph of its code (U+0000
// to U+00FF, Latin-1), a character beyond U+00FF with that of code 127 (in
// the built-in font a dotted square, as the other control codes above 126);
// bytes that are no UTF-8 count as Latin-1 codes.
//
// Sampling a font (CreateBitFont): each code 32..255 is written in black at
// (0, 0) of a white 65 x 65 bitmap; within its top-left 32 x 32 pixels every
// pixel that is not pure white is a dot (so an antialiased font gives bolder
// glyphs than fqNonAntialiased).  The font's colour plays no part.
//
// Scrolling: a timer (id 1) of ScrollInterval milliseconds on the
// application's clock runs while ScrollMode is not rdsmOff (never while the
// control is being designed).  Each tick moves the text by ScrollIncrement
// pixels: rdsmRight and rdsmDown add to the offset, rdsmLeft and rdsmUp
// subtract; then OnScrollTimer.  With ScrollLoop, a text that has left the
// control comes back from the other side, and OnScrollLoopRestart fires:
//   rdsmRight  offset above Width          -> -(text width)
//   rdsmLeft   offset below -(text width)  -> Width
//   rdsmDown   offset above Height         -> -(p FontHeight)
//   rdsmUp     offset below -(p FontHeight) -> Height
// Without it the text moves on out of sight (offsets stop at +-2^30).
// rdsmOff puts the text back at PosX, PosY.  An exception in a tick goes to
// the application's exception handler and the timer runs on.
//
// Units: pixels, milliseconds.  Failures: EQELRasterLabError
// "Component \"<Name>\": no timer available" when a scroll mode needs a timer
// and the application has none left (the mode stays set; no timer runs).
// Other bad input is clamped: DotSize 1..32, DotSpacing 0..3,
// ScrollInterval at least 10, ScrollIncrement its absolute value (0 counts
// as 1).
// Owners: every constructor's AOwner may be nullptr; an owner deletes what it
// owns, an object without one is the caller's to delete.
// Threads: one owner at a time (the user-interface thread).
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "qel/core/Qel_qelbase.h"
#include "qel/platform/Controls.h"

namespace qel {

QEL_DECLARE_EXCEPTION(EQELRasterLabError, EQELError);

// A bit font: per character code 0..255 its first and last column and its
// dot rows (bit k = a dot in column k, bit 0 the leftmost column).
struct TRDCharMatrix {
  int32_t FontWidth = 0;   // widest glyph in columns (the cell width when not proportional)
  int32_t FontHeight = 0;  // dot rows used
  std::array<uint8_t, 256> LeftMostBit{};
  std::array<uint8_t, 256> RightMostBit{};
  std::array<std::array<uint32_t, 32>, 256> BitData{};
};

// rdbmOff: lit dots on the background only; rdbmOn: a raster of unlit dots
// with a background column between characters; rdbmRaster: an unbroken raster.
enum TRDBlockMode : uint8_t { rdbmOff, rdbmOn, rdbmRaster };
enum TRDScrollMode : uint8_t { rdsmOff, rdsmLeft, rdsmRight, rdsmDown, rdsmUp };

class TRasterLab : public TGraphicControl {
 public:
  // 400 x 68 pixels: "Text" in green 3-pixel dots on dark grey unlit dots,
  // black between them, the built-in font (Font.Name "default").
  explicit TRasterLab(TComponent* AOwner);
  ~TRasterLab() override;

  // From another display: the frame, text and colours, then Paint.
  void Assign(const TPersistent* Source) override;
  void Paint() override;

  // The built-in font for nullptr or a font named "default" (any case),
  // otherwise the font sampled.
  TRDCharMatrix CreateBitFont(const TFont* Font) const;
  const TRDCharMatrix& CharMatrix() const { return FCMat; }
  void SetCharMatrix(const TRDCharMatrix& Value);

  const std::string& Text() const { return FLabText; }
  void SetText(const std::string& Value);
  int32_t PosX() const { return FXPos; }
  void SetPosX(int32_t Value);
  int32_t PosY() const { return FYPos; }
  void SetPosY(int32_t Value);
  bool AutoCenter() const { return FAutoCenter; }
  void SetAutoCenter(bool Value);
  bool AutoHeight() const { return FAutoHeight; }
  void SetAutoHeight(bool Value);
  bool Proportional() const { return FProportional; }
  void SetProportional(bool Value);
  int32_t DotSize() const { return FDotSize; }
  void SetDotSize(int32_t Value);
  int32_t DotSpacing() const { return FDotSpacing; }
  void SetDotSpacing(int32_t Value);
  TRDBlockMode CharBlockMode() const { return FCharBlockMode; }
  void SetCharBlockMode(TRDBlockMode Value);
  TColor ColorLabBakG() const { return FColorLabBakG; }
  void SetColorLabBakG(TColor Value);
  TColor ColorDotOn() const { return FColorDotOn; }
  void SetColorDotOn(TColor Value);
  TColor ColorDotOff() const { return FColorDotOff; }
  void SetColorDotOff(TColor Value);
  TFrameStyle FrameStyle() const { return FFrameStyle; }
  void SetFrameStyle(TFrameStyle Value);
  TColorScheme ColorScheme() const { return FColorScheme; }
  void SetColorScheme(TColorScheme Value);

  TRDScrollMode ScrollMode() const { return FScrollMode; }
  void SetScrollMode(TRDScrollMode Value);
  int32_t ScrollInterval() const { return FScrollIv; }
  void SetScrollInterval(int32_t Value);
  int32_t ScrollIncrement() const { return FScrollInc; }
  void SetScrollIncrement(int32_t Value);
  bool ScrollLoop() const { return FScrollLoop; }
  void SetScrollLoop(bool Value);
  // The scroll offsets added to PosX and PosY.
  int32_t ScrollPosX() const { return FScrollPosX; }
  int32_t ScrollPosY() const { return FScrollPosY; }
  // The text's length in pixels as last painted.
  int32_t TextBitLength() const { return FTextBitLength; }

  TNotifyEvent OnScrollTimer;
  TNotifyEvent OnScrollLoopRestart;

 protected:
  void AssignTo(TPersistent* Dest) const override;
  void WMTimer(int32_t TimerID) override;
  void CMFontChanged() override;
  // One scroll step, then OnScrollTimer.
  virtual void DoTimer();
  // OnScrollLoopRestart.
  virtual void DoScrLoopRestart();

 private:
  int32_t Pitch() const { return FDotSize + FDotSpacing; }
  int32_t FrameMargin() const;
  int64_t CalcTextBitLength(const std::string& Text) const;
  void AdjustHeight();
  void Recenter();
  void UpdateTimer();
  void ScrollTimerEvent();
  // Draws the text from (X, Y); its length in pixels.
  int64_t PaintString(TCanvas& C, int64_t X, int64_t Y);

  TRDCharMatrix FCMat;
  TFrameStyle FFrameStyle = fsLowered;
  TRDScrollMode FScrollMode = rdsmOff;
  int32_t FScrollPosX = 0, FScrollPosY = 0;
  bool FScrollLoop = true;
  bool FScrTimerEnabled = false;
  bool FAutoCenter = false;
  int32_t FTextBitLength = 0;
  int32_t FScrollIv = 100;
  int32_t FScrollInc = 1;
  std::string FLabText = "Text";
  TColor FColorLabBakG = clBlack;
  TColor FColorDotOn = 0x00FF00;
  TColor FColorDotOff = 0x404040;
  TColor FColBlackLine = clBlack, FColGrayLine = 0x808080, FColWhiteLine = clWhite;
  bool FAutoHeight = false;
  TRDBlockMode FCharBlockMode = rdbmOn;
  TColorScheme FColorScheme = csBWG;
  bool FProportional = true;
  int32_t FDotSize = 3;
  int32_t FDotSpacing = 1;
  int32_t FXPos = 1, FYPos = 1;
  bool FConstructed = false;
};

}  // namespace qel
