/*
 * Paints a gradient as a row of solid bands between two colours, with an optional frame and grid.
 * The setters store a value and ask for a repaint; painting composes everything in a bitmap of the
 * control's size and copies it to the canvas at the end.
 */
#include "qel/controls/Qel_gradfl.h"

#include <algorithm>

#include "qel/platform/System.h"

namespace qel {

TGradFill::TGradFill(TComponent* AOwner) : TGraphicControl(AOwner) { SetBounds(Left(), Top(), 121, 121); }

void TGradFill::SetNrColors(int32_t Value) {
  // At least one band is needed, since the painting code divides by this number.
  FNrColors = std::clamp(Value, 1, 255);
  Invalidate();
}

void TGradFill::SetFillType(TGradType Value) {
  if (Value == FGradType) return;
  FGradType = Value;
  Invalidate();
}

void TGradFill::SetColorFirst(TColor Value) {
  FColorFirst = Value;
  (FColorsFlipped ? FColLastOrg : FColFirstOrg) = Value;
  Invalidate();
}

void TGradFill::SetColorLast(TColor Value) {
  FColorLast = Value;
  (FColorsFlipped ? FColFirstOrg : FColLastOrg) = Value;
  Invalidate();
}

void TGradFill::SetColorFlipped(bool Value) {
  FColorsFlipped = Value;
  // Both colours are derived from the originals, so setting the same value twice does not swap
  // them again.
  FColorFirst = Value ? FColLastOrg : FColFirstOrg;
  FColorLast = Value ? FColFirstOrg : FColLastOrg;
  Invalidate();
}

void TGradFill::SetFrameStyle(TFrameStyle Value) {
  FFrameStyle = Value;
  Invalidate();
}

void TGradFill::SetGridMode(TGridMode Value) {
  FGridMode = Value;
  Invalidate();
}

void TGradFill::SetGridColor(TColor Value) {
  FGridColor = Value;
  Invalidate();
}

void TGradFill::DrawGradient(TBitmap& bmp) {
  const int32_t N = FNrColors, W = bmp.Width(), H = bmp.Height();
  const TColor first = ColorToRGB(FColorFirst), last = ColorToRGB(FColorLast);
  const int32_t c1[3] = {GetRValue(first), GetGValue(first), GetBValue(first)};
  const int32_t dc[3] = {GetRValue(last) - c1[0], GetGValue(last) - c1[1], GetBValue(last) - c1[2]};
  const bool horiz = FGradType == gtHoriz || FGradType == gtMidBandHoriz;
  const bool mid = FGradType == gtMidBandHoriz || FGradType == gtMidBandVert;
  const int32_t h = N / 2;
  TCanvas& c = bmp.Canvas();
  c.Brush().SetStyle(bsSolid);
  for (int32_t i = 0; i < N; ++i) {
    int32_t step = i, steps = N;
    if (mid) {
      steps = h;
      // The middle band styles run to the last colour and back. With 5 bands and a channel going
      // from 0 to 200, the bands get 0, 100, 200, 100, 0.
      if (i > h) step = N - i - 1;
    }
    int32_t ch[3];
    // With one band, steps would be 0 in the middle styles, so the first colour is used directly.
    for (int k = 0; k < 3; ++k) ch[k] = N == 1 ? c1[k] : c1[k] + MulDiv(step, dc[k], steps);
    c.Brush().SetColor(RGBToColor(static_cast<uint8_t>(ch[0]), static_cast<uint8_t>(ch[1]),
                                  static_cast<uint8_t>(ch[2])));
    // A band ends where the next begins, so rounding leaves no gaps: height 100 with 4 bands gives
    // the edges 0, 25, 50, 75, 100.
    const TRect band = horiz ? TRect(0, MulDiv(i, H, N), W, MulDiv(i + 1, H, N))
                             : TRect(MulDiv(i, W, N), 0, MulDiv(i + 1, W, N), H);
    c.FillRect(band);
  }
  DrawFrame(c, FFrameStyle, 0, 0, Width() - 1, Height() - 1, 0xFFFFFF, 0xC0C0C0, 0x808080, clBlack, clBlack);
}

void TGradFill::Paint() {
  TGraphicControl::Paint();
  const int32_t W = Width(), H = Height();
  TBitmap bmp(W, H);
  DrawGradient(bmp);
  if (FGridMode != gmNone) {
    TCanvas& c = bmp.Canvas();
    c.Pen().SetColor(FGridColor);
    c.Pen().SetWidth(1);
    c.Pen().SetStyle(psSolid);
    // Grid lines are shortened by this inset at both ends to stay off the frame.
    const int32_t in = FFrameStyle == fsNone ? 0 : FFrameStyle == fsSimple ? 1 : 2;
    const int32_t N = FNrColors;
    for (int32_t i = 1; i < N; ++i) {
      if (FGridMode == gmHoriz || FGridMode == gmBoth) {
        // The same formula as for the band edges, so lines along the bands fall on the colour
        // changes.
        const int32_t y = MulDiv(i, H, N);
        c.MoveTo(in, y);
        c.LineTo(W - in, y);
      }
      if (FGridMode == gmVert || FGridMode == gmBoth) {
        const int32_t x = MulDiv(i, W, N);
        c.MoveTo(x, in);
        c.LineTo(x, H - in);
      }
    }
  }
  Canvas().Draw(0, 0, bmp);
  // The handler runs last and can draw over the finished picture.
  if (OnPaint) OnPaint(this);
}

}  // namespace qel
