// The rotated label: the caption drawn TextAngle degrees counter-clockwise
// around the anchor (PosX, PosY), optionally anti-aliased, with a frame.
// The anchor lies on the middle line of the text, at its start
// (taLeftJustify), centre (taCenter) or end (taRightJustify), and the offset
// turns with the text: the text's top-left corner goes to
//   x = PosX + Round(-k tw2 cos a - th2 sin a), y = PosY + Round(k tw2 sin a - th2 cos a)
// with k = 0, 1, 2 for the three alignments, tw2 and th2 half the text's
// width and height (whole pixels) and Round to the nearest (halves to even).
// With AutoCenter the anchor stays at the centre of the control.  A disabled
// label shows its caption embossed.
//
// Units: pixels, degrees.  Failures: none; any angle is taken (-90 and 270
// draw the same).
// Owners: every constructor's AOwner may be nullptr; an owner deletes what it
// owns, an object without one is the caller's to delete.
// Threads: one owner at a time (the user-interface thread).
#pragma once

#include <cstdint>

#include "qel/core/Qel_qelbase.h"
#include "qel/platform/StdCtrls.h"

namespace qel {

class TRotLab : public TCustomLabel {
 public:
  // 200 x 200 pixels, "Arial" 11 points, transparent, centred on the
  // anchor, lowered frame.
  explicit TRotLab(TComponent* AOwner);

  // From another rotated label: AutoCenter, FrameStyle, TextAngle, PosX,
  // PosY and AntiAlias.
  void Assign(const TPersistent* Source) override;
  void Paint() override;

  int32_t TextAngle() const { return FTextAngle; }
  void SetTextAngle(int32_t Value);
  int32_t PosX() const { return FTextPosX; }
  void SetPosX(int32_t Value);
  int32_t PosY() const { return FTextPosY; }
  void SetPosY(int32_t Value);
  bool AntiAlias() const { return FAntiAlias; }
  void SetAntiAlias(bool Value);
  bool AutoCenter() const { return FAutoCenter; }
  void SetAutoCenter(bool Value);
  TColor Color() const { return FBgColor; }
  void SetColor(TColor Value);
  bool Transparent() const { return FTransparent; }
  void SetTransparent(bool Value);
  TAlignment Alignment() const { return FAlignment; }
  void SetAlignment(TAlignment Value);
  TFrameStyle FrameStyle() const { return FFrameStyle; }
  void SetFrameStyle(TFrameStyle Value);

  // Draws the caption at the anchor; a measuring request (DT_CALCRECT)
  // draws nothing and leaves Rect as it is.
  void DoDrawText(TRect& Rect, uint32_t Flags) override;

 protected:
  void AssignTo(TPersistent* Dest) const override;
  void Resize() override;

 private:
  void AdjustAutoCenter();
  void PaintOrInvalidate();

  int32_t FTextAngle = 0;
  int32_t FTextPosX = 10, FTextPosY = 10;
  bool FAntiAlias = true;
  bool FAutoCenter = true;
  TColor FBgColor = clBtnFace;
  bool FTransparent = true;
  TAlignment FAlignment = taCenter;
  TFrameStyle FFrameStyle = fsLowered;
};

}  // namespace qel
