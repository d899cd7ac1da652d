/*
 * Draws a label's caption rotated about an anchor point, with an optional frame on top. The
 * setters store a value, pass colour, transparency and alignment on to the base label, and then
 * repaint. Paint lets the base label do its drawing, while the DoDrawText override places the
 * turned text from the anchor, which follows the middle of the control while FAutoCenter is set.
 */
#include "qel/controls/Qel_rotlab.h"

#include <cmath>

#include "qel/platform/System.h"

namespace qel {

TRotLab::TRotLab(TComponent* AOwner) : TCustomLabel(AOwner) {
  // The base draws the background as the properties say.
  TCustomLabel::SetColor(FBgColor);
  // The base setters are named explicitly because this class's own would compare the field with
  // itself, see no change and return early.
  TCustomLabel::SetTransparent(FTransparent);
  TCustomLabel::SetAlignment(FAlignment);
  Font().SetName("Arial");
  Font().SetSize(11);
  SetBounds(Left(), Top(), 200, 200);
}

void TRotLab::PaintOrInvalidate() {
  // A transparent label has to let what lies behind it be redrawn first, so it waits for a normal
  // paint cycle.
  if (FTransparent)
    Invalidate();
  else
    Paint();
}

void TRotLab::AdjustAutoCenter() {
  FTextPosX = Width() / 2;
  FTextPosY = Height() / 2;
}

void TRotLab::SetTextAngle(int32_t Value) {
  if (SetField(FTextAngle, Value)) PaintOrInvalidate();
}

void TRotLab::SetFrameStyle(TFrameStyle Value) {
  if (SetField(FFrameStyle, Value)) PaintOrInvalidate();
}

void TRotLab::SetAntiAlias(bool Value) {
  if (SetField(FAntiAlias, Value)) PaintOrInvalidate();
}

void TRotLab::SetAlignment(TAlignment Value) {
  if (!SetField(FAlignment, Value)) return;
  TCustomLabel::SetAlignment(Value);
  PaintOrInvalidate();
}

void TRotLab::SetAutoCenter(bool Value) {
  if (!SetField(FAutoCenter, Value)) return;
  if (Value) AdjustAutoCenter();
  PaintOrInvalidate();
}

void TRotLab::SetPosX(int32_t Value) {
  if (Value == FTextPosX) return;
  // With auto-centring on, the given value is dropped and the anchor recomputed: at width 200,
  // asking for 30 still gives 100.
  if (FAutoCenter)
    AdjustAutoCenter();
  else
    FTextPosX = Value;
  PaintOrInvalidate();
}

void TRotLab::SetPosY(int32_t Value) {
  if (Value == FTextPosY) return;
  if (FAutoCenter)
    AdjustAutoCenter();
  else
    FTextPosY = Value;
  PaintOrInvalidate();
}

void TRotLab::SetTransparent(bool Value) {
  if (!SetField(FTransparent, Value)) return;
  TCustomLabel::SetTransparent(Value);
  PaintOrInvalidate();
}

void TRotLab::SetColor(TColor Value) {
  if (!SetField(FBgColor, Value)) return;
  TCustomLabel::SetColor(Value);
  PaintOrInvalidate();
}

void TRotLab::Resize() {
  if (Parent() && FAutoCenter) {
    AdjustAutoCenter();
    PaintOrInvalidate();
  }
  TCustomLabel::Resize();
}

void TRotLab::DoDrawText(TRect& Rect, uint32_t Flags) {
  (void)Rect;
  // A request to measure only draws nothing and leaves Rect as it came.
  if (Flags & DT_CALCRECT) return;
  const std::string& text = Caption();
  TCanvas& c = Canvas();
  c.Font().Assign(&Font());
  // Font orientation counts tenths of a degree, so 45 degrees becomes 450.
  c.Font().SetOrientation(FTextAngle * 10);
  c.Font().SetQuality(FAntiAlias ? fqAntialiased : fqDefault);
  c.Brush().SetStyle(bsClear);
  const TSize ext = c.TextExtent(text);
  const int32_t tw2 = ext.cx / 2, th2 = ext.cy / 2;
  const double a = FTextAngle * M_PI / 180;
  // k is the number of half widths from the anchor back to the start of the text. Centred text of
  // 100 by 20 starts at (-50, -10) from the anchor at 0 degrees, and at (-10, +50) at 90 degrees,
  // from where it runs upwards.
  const int32_t k = FAlignment == taLeftJustify ? 0 : FAlignment == taCenter ? 1 : 2;
  // in 64 bits: an anchor far outside stays far outside
  const int32_t x = ClampToInt<int32_t>(int64_t{FTextPosX} + Round<int32_t>(-k * tw2 * std::cos(a) - th2 * std::sin(a)));
  const int32_t y = ClampToInt<int32_t>(int64_t{FTextPosY} + Round<int32_t>(k * tw2 * std::sin(a) - th2 * std::cos(a)));
  // Disabled text looks engraved: a highlight copy one pixel down and right, then the
  // shadow-coloured text over it.
  if (!Enabled()) {
    c.Font().SetColor(clBtnHighlight);
    c.TextOut(x + 1, y + 1, text);
    c.Font().SetColor(clBtnShadow);
  }
  c.TextOut(x, y, text);
}

void TRotLab::Paint() {
  if (!Visible()) {
    TGraphicControl::Paint();
    return;
  }
  TCustomLabel::Paint();
  // The frame comes last so that the background and text cannot cover it.
  DrawFrame(Canvas(), FFrameStyle, 0, 0, Width() - 1, Height() - 1, 0xFFFFFF, 0xC0C0C0, 0x808080, clBlack,
            clBlack);
}

void TRotLab::Assign(const TPersistent* Source) {
  const auto* s = dynamic_cast<const TRotLab*>(Source);
  if (!s) {
    TCustomLabel::Assign(Source);
    return;
  }
  // Writing the fields directly avoids a repaint per property; the single Invalidate below covers
  // them all.
  FAutoCenter = s->FAutoCenter;
  FFrameStyle = s->FFrameStyle;
  FTextAngle = s->FTextAngle;
  FTextPosX = s->FTextPosX;
  FTextPosY = s->FTextPosY;
  FAntiAlias = s->FAntiAlias;
  Invalidate();
}

void TRotLab::AssignTo(TPersistent* Dest) const {
  if (auto* d = dynamic_cast<TRotLab*>(Dest))
    d->Assign(this);
  else
    TCustomLabel::AssignTo(Dest);
}

}  // namespace qel
