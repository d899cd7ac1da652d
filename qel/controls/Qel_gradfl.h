// The gradient fill: a graphic control filled with NrColors bands of colour,
// from ColorFirst towards ColorLast (gtHoriz: top to bottom, gtVert: left to
// right), or from ColorFirst at both ends to ColorLast in the middle
// (gtMidBandHoriz, gtMidBandVert), with an optional frame and grid.
//
// Method: band i of N covers MulDiv(i, size, N) .. MulDiv(i + 1, size, N)
// (MulDiv rounds halves away from zero); its channels are each
// c1 + MulDiv(i, c2 - c1, N), so the last band comes close to ColorLast
// without reaching it.  The mid-band types use h = N div 2 and step i for
// i <= h, N - i - 1 above it, over h steps, so band h is ColorLast.  One band
// is ColorFirst.  DrawGradient renders into any bitmap (the bands fill it)
// and frames the control's own size.  The grid (GridMode) is drawn by Paint
// over the bands in GridColor: lines at the N - 1 inner band borders,
// horizontal ones for gmHoriz, vertical ones for gmVert, both for gmBoth,
// inside the frame.
//
// Units: pixels; colours as TColor (system colours resolved).  Failures:
// nothing raises; NrColors is clamped to 1..255.
// Owners: every constructor's AOwner may be nullptr; an owner deletes what it
// owns, an object without one is the caller's to delete.
// Threads: one owner at a time (the user-interface thread).
#pragma once

#include <cstdint>

#include "qel/core/Qel_qelbase.h"
#include "qel/platform/Controls.h"

namespace qel {

enum TGradType : uint8_t { gtHoriz, gtVert, gtMidBandHoriz, gtMidBandVert };
enum TGridMode : uint8_t { gmNone, gmHoriz, gmVert, gmBoth };

class TGradFill : public TGraphicControl {
 public:
  // 121 x 121, 16 horizontal bands from clMaroon to clYellow, no frame.
  explicit TGradFill(TComponent* AOwner);

  void Paint() override;
  void DrawGradient(TBitmap& bmp);

  // Every setter stores and invalidates, FillType only on a change.
  int32_t NrColors() const { return FNrColors; }
  void SetNrColors(int32_t Value);
  TGradType FillType() const { return FGradType; }
  void SetFillType(TGradType Value);
  TColor ColorFirst() const { return FColorFirst; }
  void SetColorFirst(TColor Value);
  TColor ColorLast() const { return FColorLast; }
  void SetColorLast(TColor Value);
  // Shows the two colours the other way round.
  bool ColorFlipped() const { return FColorsFlipped; }
  void SetColorFlipped(bool Value);
  TFrameStyle FrameStyle() const { return FFrameStyle; }
  void SetFrameStyle(TFrameStyle Value);
  TGridMode GridMode() const { return FGridMode; }
  void SetGridMode(TGridMode Value);
  TColor GridColor() const { return FGridColor; }
  void SetGridColor(TColor Value);

  // After every paint.
  TNotifyEvent OnPaint;

 private:
  int32_t FNrColors = 16;
  TGradType FGradType = gtHoriz;
  TColor FColorFirst = 0x000080;
  TColor FColorLast = 0x00FFFF;
  TColor FColFirstOrg = 0x000080;
  TColor FColLastOrg = 0x00FFFF;
  bool FColorsFlipped = false;
  TFrameStyle FFrameStyle = fsNone;
  TGridMode FGridMode = gmNone;
  TColor FGridColor = 0x800000;
};

}  // namespace qel
