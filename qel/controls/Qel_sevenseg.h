// The seven-segment display: a short caption as a row of slanted
// seven-segment digits, like an LED display.
//
// Method: one large master digit (312 x 432 pixels) is composed from the
// segment pictures of the library's resources (SEGHORZ, SEGVERT, SEGDOT,
// SEGPLUS, SEGCOLON, SEGDEG, recoloured by flood fills) for each of the 21
// characters of SevenSegCharList and scaled, area-averaged, into a glyph
// cache once per change of size, colours, margin, gap or digit count;
// painting only copies cache cells.  Cells are dw = (Width - 2 Margin) div
// NumDigits - InterDigDist wide and Height - 2 Margin high; digit j (from 0)
// stands at x = Margin + (dw + InterDigDist) j.  A '.' or ',' after a
// character lights that digit's point; on its own it is a blank digit with
// its point lit.  Lower-case a to f show as A to F; other characters leave
// their position empty; characters beyond NumDigits positions are not shown.
//
// Units: pixels.  Failures: nothing raises.  When dw or the cell height is
// not positive the display shows its background and frame only.  The cache
// holds at most 2^22 pixels: larger cells are kept smaller and stretched
// (nearest pixel) when painted.
// Owners: every constructor's AOwner may be nullptr; an owner deletes what it
// owns, an object without one is the caller's to delete.
// Threads: one owner at a time (the user-interface thread).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "qel/core/Qel_qelbase.h"
#include "qel/platform/Controls.h"

namespace qel {

// The displayable characters in glyph-cache order (UTF-8: the degree sign
// U+00B0 takes two bytes, so 21 characters in 22 bytes).
inline constexpr std::string_view SevenSegCharList = "0123456789-+:\xC2\xB0" "ABCDEF.";

class TSevenSeg : public TGraphicControl {
 public:
  // 216 x 76 pixels, four digits showing "8.8.8.8." in red on $333333.
  explicit TSevenSeg(TComponent* AOwner);
  ~TSevenSeg() override;

  // From another display: the settings and the contents of its pictures and
  // glyph cache (rebuilt when the sizes differ), then Invalidate.
  void Assign(const TPersistent* Source) override;
  void Paint() override;

  const std::string& Caption() const { return FCaption; }
  void SetCaption(const std::string& Value);
  TColor ColorBackGnd() const { return FColorBakG; }
  void SetColorBackGnd(TColor Value);
  TColor ColorText() const { return FColorTxt; }
  void SetColorText(TColor Value);
  // 1..32; other values are ignored.
  int32_t NumDigits() const { return FNumDigits; }
  void SetNumDigits(int32_t Value);
  // At most Height div 2 - 1.
  int32_t Margin() const { return FMargin; }
  void SetMargin(int32_t Value);
  // At most 255.
  int32_t InterDigDist() const { return FInterDigDist; }
  void SetInterDigDist(int32_t Value);
  TFrameStyle FrameStyle() const { return FFrameStyle; }
  void SetFrameStyle(TFrameStyle Value);
  // Sets the grey and white line colours, which the drawing does not use.
  TColorScheme ColorScheme() const { return FColorScheme; }
  void SetColorScheme(TColorScheme Value);

  // The glyph cache: cell i (from 1) holds character i of SevenSegCharList.
  const TBitmap& GlyphCache() const { return *ImgCache; }

 protected:
  void AssignTo(TPersistent* Dest) const override;
  // A new size rebuilds the cache and paints, then OnResize.
  void Resize() override;

 private:
  void ColorizeSegments(TColor Color);
  void CreateDigit(char32_t Ch, bool Point);
  void CreateImageCache();
  void Rebuild();

  TColor FColorBakG = 0x333333;
  TColor FColorTxt = clRed;
  std::unique_ptr<TBitmap> DigImg;
  int32_t FNumDigits = 4;
  std::string FCaption = "8.8.8.8.";
  TFrameStyle FFrameStyle = fsLowered;
  int32_t FMargin = 8;
  int32_t FInterDigDist = 2;
  int32_t FWidth = 216, FHeight = 76;
  std::unique_ptr<TBitmap> SegHorz, SegVert, SegDot, SegPlus, SegColon, SegDeg;
  std::unique_ptr<TBitmap> ImgCache;
  // the cell size the cache holds (smaller than dw x height when limited)
  int32_t FCellW = 0, FCellH = 0;
  TColor FColBlackLine = clBlack, FColGrayLine = 0x808080, FColWhiteLine = clWhite;
  TColorScheme FColorScheme = csBWG;
};

}  // namespace qel
