// Thumbnail slides: a grid of numbered square slides Min..Max, scrolled
// vertically by a continuous position (FirstThumbIdx).  The control holds no
// pictures: every paint asks the application, slide by slide, how to show
// each slide it lays out and for the picture to put on it (OnImageRequest),
// so a paint costs the visible slides only, however many there are.
//
// Geometry: m = SlideMargin, S = SlideSize, d = SlideDistance, pitch
// P = S + d + 2m, N = NumSlidesHoriz = max(1, (Width + d - 20) div P), and
// off = Round(Frac(FirstThumbIdx) * P).  A slide's box is S + 2m square, its
// picture the S x S square m inside; the grid starts 10 pixels in.  The whole
// part of FirstThumbIdx names the first slide of the top row, its fraction
// how far that row is scrolled out of view: a set value x is stored as
// c + (x - c) / N, c the first slide of the row holding slide Trunc(x), so
// moving x by N scrolls one row.  Requests go down the first column, then
// down the next.
//
// The picture buffer: each paint makes one empty bitmap and passes it to the
// first request; each later request gets whatever the previous handler left
// in the variable.  A handler may draw into it, resize it, point the
// variable at a bitmap of its own or set it to nullptr.  The control frees
// only the bitmap it made (never delete it in a handler); bitmaps a handler
// puts in stay the handler's.
//
// Pictures keep their aspect, stretched by nearest pixel (colour on colour).
// AntiAlias is stored only, and ColorScheme sets the three line colours
// without changing the drawing: frames use white, $C0C0C0, $808080 and black.
// Units: pixels.  Failures: nothing raises; slides outside Min..Max are
// neither requested nor drawn; a point on no slide gives slide 0; slides
// whose selection bit lies outside the bit field cannot be selected.
// Owners: every constructor's AOwner may be nullptr; an owner deletes what it
// owns, an object without one is the caller's to delete.
// Threads: one owner at a time (the user-interface thread).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "qel/core/Qel_dstruct.h"
#include "qel/core/Qel_qelbase.h"
#include "qel/platform/Controls.h"

namespace qel {

enum TImageRequestProcessing : uint8_t { irpShowEmpty, irpShowSlide, irpShowFrameOnly, irpShowNothing };
enum TSlideSelectMode : uint8_t { ssmDisabled, ssmSingle, ssmMultiple };

using TImageRequestEvent = std::function<void(TObject* Sender, int32_t ThumbID, TImageRequestProcessing& HowToProcess,
                                              int32_t& MarkIt, TBitmap*& ImgBuffer)>;
using TImageClickEvent = std::function<void(TObject* Sender, int32_t X, int32_t Y, int32_t ThumbID)>;
using TSlideRenderedEvent = std::function<void(TObject* Sender, TCanvas& Canvas, int32_t X, int32_t Y, int32_t ThumbID)>;

class TThumbnails : public TGraphicControl {
 public:
  // 260 x 400, slides 1..100 of 120 pixels, two per row until painted.
  explicit TThumbnails(TComponent* AOwner);
  ~TThumbnails() override;

  // From another TThumbnails: the frame styles, colours (but ColorMark),
  // position, range, counts, sizes, the events (but OnSlideRendered),
  // AntiAlias, FocusedSlide and FocusLinewidth, field by field; then Repaint.
  void Assign(const TPersistent* Source) override;
  void Paint() override;

  double FirstThumbIdx() const { return FFirstThumbIx; }
  void SetFirstThumbIdx(double Value);
  int32_t NumSlidesHoriz() const { return FNumSldX; }
  int32_t NumSlidesVert() const { return FNumSldY; }
  bool SlideSelected(int32_t SldNum) const;
  void SetSlideSelected(int32_t SldNum, bool Value);

  int32_t FirstSelectedSlide() const;  // Min - 1 when none is selected
  int32_t NumSlidesSelected() const;
  void ResetAllSelections();
  int32_t CalcSlideIndex(int32_t XPos, int32_t YPos) const;
  void CalcSlidePos(int32_t SldNum, int32_t& XPos, int32_t& YPos) const;

  TSlideSelectMode SlideSelectMode() const { return FSelectMode; }
  void SetSlideSelectMode(TSlideSelectMode Value);
  bool AntiAlias() const { return FAntiAlias; }
  void SetAntiAlias(bool Value);
  TColor ColorBackGnd() const { return FColorBG; }
  void SetColorBackGnd(TColor Value);
  TColor ColorCover() const { return FColorCover; }
  void SetColorCover(TColor Value);
  TColor ColorSelected() const { return FColorSelected; }
  void SetColorSelected(TColor Value);
  TColor ColorFocus() const { return FColorHilite; }
  void SetColorFocus(TColor Value);
  TColor ColorMark() const { return FMarkColor; }
  void SetColorMark(TColor Value);
  TColorScheme ColorScheme() const { return FColorScheme; }
  void SetColorScheme(TColorScheme Value);
  TFrameStyle FrameStyle() const { return FFrameStyle; }
  void SetFrameStyle(TFrameStyle Value);
  TFrameStyle OuterFrameStyle() const { return FOuterFrameStyle; }
  void SetOuterFrameStyle(TFrameStyle Value);
  TFrameStyle InnerFrameStyle() const { return FInnerFrameStyle; }
  void SetInnerFrameStyle(TFrameStyle Value);
  int32_t FocusLinewidth() const { return FHiliteThickness; }
  void SetFocusLinewidth(int32_t Value);
  int32_t FocusedSlide() const { return FLastHiLite; }
  int32_t Min() const { return FMin; }
  void SetMin(int32_t Value);
  int32_t Max() const { return FMax; }
  void SetMax(int32_t Value);
  int32_t SlideSize() const { return FThumbBaseSize; }
  void SetSlideSize(int32_t Value);
  int32_t SlideDistance() const { return FSLideDist; }
  void SetSlideDistance(int32_t Value);
  int32_t SlideMargin() const { return FSlideMargin; }
  void SetSlideMargin(int32_t Value);

  TImageRequestEvent OnImageRequest;
  TSlideRenderedEvent OnSlideRendered;
  TImageClickEvent OnImageClick;
  TImageClickEvent OnImageDblClick;
  TNotifyEvent OnFocusChange;
  TNotifyEvent OnFirstImageRequest;
  TNotifyEvent OnLastImageRequest;

  void WMMouseUp(TWMMouse& Message) override;
  void WMMouseDblClick(TWMMouse& Message) override;

 protected:
  void AssignTo(TPersistent* Dest) const override;
  void MouseMove(TShiftState Shift, int32_t X, int32_t Y) override;

 private:
  int32_t Pitch() const { return FThumbBaseSize + FSLideDist + 2 * FSlideMargin; }
  int32_t Offset() const;
  bool StoreFirstThumbIx(double Value);
  void HiLite(int32_t SldNum, TColor Color, int32_t Thickness);
  void ResetLastHiLite();
  void ResizeSelection();

  TFrameStyle FFrameStyle = fsLowered;
  TColor FColorBG = clBtnFace;
  TColor FColBlackLine = clBlack, FColGrayLine = 0x808080, FColWhiteLine = clWhite;
  TColorScheme FColorScheme = csBWG;
  double FFirstThumbIx = 1.0;
  int32_t FMin = 1, FMax = 100;
  int32_t FNumSldX = 2, FNumSldY = 0;
  int32_t FThumbBaseSize = 120;
  int32_t FSLideDist = 2;
  int32_t FSlideMargin = 7;
  TFrameStyle FOuterFrameStyle = fsRaised, FInnerFrameStyle = fsLowered;
  bool FAntiAlias = false;
  TColor FColorCover = clSilver;
  TColor FColorSelected = clNavy;
  TColor FColorHilite = clBlue;
  TColor FMarkColor = clBlack;
  int32_t FLastHiLite = 0;
  int32_t FHiliteThickness = 1;
  bool FIsWorking = false;
  std::unique_ptr<TBitFld> FSelectedSlide;
  TSlideSelectMode FSelectMode = ssmSingle;
  int32_t FLastClickedSlide = 0;
};

}  // namespace qel
