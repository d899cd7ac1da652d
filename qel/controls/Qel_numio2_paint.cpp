// The numeric input control's painting and the caret's pixel positions.
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "qel/controls/Qel_numio.h"
#include "qel/platform/System.h"

namespace qel {

namespace {

// Canvas text of Text's first N bytes.
int64_t WidthOf(TCanvas& C, const std::string& Text, int64_t N) {
  // The clamp makes any N usable: a negative position measures as nothing, and one past the end
  // measures the whole text.
  return C.TextWidth(std::string_view(Text).substr(0, static_cast<size_t>(std::clamp<int64_t>(N, 0, Text.size()))));
}

// Saturates instead of wrapping, so a coordinate computed in 64 bits from very wide text ends at
// the int32 limit and keeps its sign.
int32_t ToInt(int64_t V) {
  return static_cast<int32_t>(std::clamp<int64_t>(V, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

void Line(TCanvas& C, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) {
  C.MoveTo(X1, Y1);
  C.LineTo(X2, Y2);
}

void Line(TCanvas& C, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t X3, int32_t Y3) {
  C.MoveTo(X1, Y1);
  C.LineTo(X2, Y2);
  C.LineTo(X3, Y3);
}

// A range test, so it depends on the order in which TFrameStyle declares its values: a style
// placed between these two counts as 3-D.
bool Is3DFrame(TFrameStyle Style) { return Style >= fsLowered && Style <= fsEngraved; }

}  // namespace

// Adds the width of the text before CharPos to the x where DrawNumber starts the text, so the
// offsets 4, -2 and 2 must match the ones there. The font is assigned first because the widths
// depend on it.
int32_t TNumIO2::CharPosToXCoords(int32_t CharPos) {
  TCanvas& c = Canvas();
  c.Font().Assign(&Font());
  const int64_t w = c.TextWidth(FInBuffer), cw = WidthOf(c, FInBuffer, CharPos);
  const int64_t ls = FLeftSpace, tb = FTextBoxWidth;
  switch (FAlignment) {
    case taLeftJustify: return ToInt(ls + cw + 4);
    case taRightJustify: return ToInt(ls + tb - w + cw - 2);
    default: return ToInt(ls + (tb - w) / 2 + cw + 2);
  }
}

// Undoes the alignment offset, then divides by the average character width. With proportional
// fonts the result is therefore an estimate, not an exact inverse of CharPosToXCoords.
int32_t TNumIO2::XCoordsToCharPos(int32_t X) {
  if (FInBuffer.empty()) return 0;
  TCanvas& c = Canvas();
  c.Font().Assign(&Font());
  const int64_t w = c.TextWidth(FInBuffer);
  const int64_t ls = FLeftSpace, tb = FTextBoxWidth;
  int64_t d;
  switch (FAlignment) {
    case taLeftJustify: d = X - ls - 3; break;
    case taRightJustify: d = X + w - ls - tb + 3; break;
    default: d = X - ls - (tb - w) / 2 - 1; break;
  }
  // A click left or right of the text counts as one on its nearer end.
  d = std::clamp<int64_t>(d, 0, std::max<int64_t>(w, 0));
  const int64_t n = static_cast<int64_t>(FInBuffer.size());
  // characters narrower than a pixel on average: no position to tell
  const int64_t a = w / n;
  if (a <= 0) return 0;
  // Adding half a character rounds to the nearest gap: with w = 50 and n = 5, a is 10, so d = 24
  // gives 2 and d = 26 gives 3. Because a is rounded down, the quotient can exceed n, hence the
  // min: w = 29 and n = 10 give a = 2, and d = 29 would yield 15.
  return ToInt(std::min((d + a / 2) / a, n));
}

void TNumIO2::Paint() {
  TCustomControl::Paint();
  if (FSuppressPaint) return;
  if (!Visible() && !ComponentState().Contains(csDesigning)) return;
  TCanvas& canvas = Canvas();
  canvas.Font().Assign(&Font());
  // measured before AutoSize may change the height, as the box always did
  const int32_t B = Height() - GaugeBand() - 4;
  if (FAutoSize) {
    const int32_t h = canvas.TextHeight("E0") + 6;
    if (h != Height()) SetHeight(h);
  }
  // Everything is composed in this bitmap, kept between paints, and reaches the screen in a single
  // copy, so half-drawn stages don't show.
  if (!FPicture) FPicture = std::make_unique<TBitmap>();
  FPicture->SetSize(Width(), Height());
  DrawPicture(*FPicture, B);
  canvas.SetCopyMode(cmSrcCopy);
  canvas.Draw(0, 0, *FPicture);
}

// The 3-D frames: an inner line in colour A, an outer one in colour B.
void TNumIO2::FrameColours(TFrameStyle Style, TColor& A, TColor& Bc) const {
  // Embossed and engraved use one colour for both lines. Their relief comes from the contrast with
  // the base outline, which the callers draw white for embossed and gray for engraved.
  switch (Style) {
    case fsLowered: A = FColBlackLine, Bc = FColWhiteLine; break;
    case fsRaised: A = FColWhiteLine, Bc = FColBlackLine; break;
    case fsEmbossed: A = FColGrayLine, Bc = FColGrayLine; break;
    default: A = FColWhiteLine, Bc = FColWhiteLine; break;
  }
}

// Later steps paint over earlier ones: the background comes first, and DrawNumber last because it
// needs the finished box. The canvas state is set anew since the bitmap still carries what the
// previous paint left.
void TNumIO2::DrawPicture(TBitmap& Picture, int32_t B) {
  TCanvas& c = Picture.Canvas();
  c.ResetClipRect();
  c.SetCopyMode(cmSrcCopy);
  c.Pen().SetStyle(psSolid);
  c.Pen().SetWidth(1);
  c.Pen().SetMode(pmCopy);
  c.Brush().SetStyle(bsSolid);
  c.Font().Assign(&Font());
  const int32_t W = Width(), H = Height(), g = GaugeBand();
  const int32_t LS = FLeftSpace, TB = FTextBoxWidth;
  // Both side texts and the number share this y, centred in the height above the gauge band, so
  // they stand on one line.
  const int32_t y0 = (H - g - c.TextHeight("(8g]}\xC3\x9C\xC3\x84\xC2\xA7")) / 2;

  c.Pen().SetColor(FColorOutBG);
  c.Brush().SetColor(FColorOutBG);
  c.Rectangle(0, 0, W, H);

  {
    const int32_t w = c.TextWidth(FLeftText);
    const int32_t x = FLTAlignment == taLeftJustify ? 7 : FLTAlignment == taRightJustify ? LS - w - 5 : (LS - w) / 2;
    DrawSideText(c, FLeftText, x, y0);
  }
  if (FButVisible) DrawSpinButtons(c);
  {
    // R is where the right text's area starts: the box's end, or the buttons' end when they show.
    // Centred with W = 200, R = 140 and w = 30, x is 15 + 140 + 1 = 156.
    const int32_t R = LS + TB + (FButVisible ? FButWidth + FButSpace : 0);
    const int32_t w = c.TextWidth(FRightText);
    const int32_t x =
        FRTAlignment == taLeftJustify ? R + 7 : FRTAlignment == taRightJustify ? W - w - 6 : (W - R - w) / 2 + R + 1;
    DrawSideText(c, FRightText, x, y0);
  }

  const double value = Value();
  // Both limits are themselves in range. A NaN fails both comparisons and so gets the normal
  // colours.
  const bool outOfRange = value < FMinimum || value > FMaximum;
  if (FGaugeVisib) DrawGauge(c, value);
  DrawTextBox(c, B, outOfRange);
  DrawNumber(c, B, y0, outOfRange);
}

// Disabled: a white copy one pixel down and right under grey.
void TNumIO2::DrawSideText(TCanvas& c, const std::string& Text, int32_t X, int32_t Y) {
  if (Enabled()) {
    c.Brush().SetStyle(bsSolid);
    c.Brush().SetColor(FColorOutBG);
    c.Font().SetColor(FColorOutText);
    c.TextOut(X, Y, Text);
  } else {
    // Without the clear brush, the background of the grey text would cover the white copy beneath
    // it.
    c.Brush().SetStyle(bsClear);
    c.Font().SetColor(clWhite);
    c.TextOut(X + 1, Y + 1, Text);
    c.Font().SetColor(clGray);
    c.TextOut(X, Y, Text);
  }
}

void TNumIO2::DrawSpinButtons(TCanvas& c) {
  // h is the height of one button; an odd FButHeight loses a pixel, as 21 gives h = 10.
  const int32_t bx = FLeftSpace + FTextBoxWidth + FButSpace, bw = FButWidth, h = FButHeight / 2;
  c.Brush().SetStyle(bsSolid);
  c.Brush().SetColor(FButColor);
  c.Pen().SetColor(clGray);
  c.Rectangle(bx, 0, bx + bw + 1, 2 * h - 1);
  Line(c, bx, h - 1, bx + bw, h - 1);
  if (FBut3D) {
    c.Pen().SetColor(clWhite);
    Line(c, bx + 1, 2 * h - 3, bx + 1, h, bx + bw, h);
    Line(c, bx + 1, h - 2, bx + 1, 1, bx + bw, 1);
    c.Pen().SetColor(clBlack);
    Line(c, bx + 1, 2 * h - 1, bx + bw + 1, 2 * h - 1, bx + bw + 1, 1);
  }
  c.Pen().SetColor(Enabled() ? clBlack : clGray);
  const int32_t cx = bx + 1 + bw / 2, q = h / 2;
  // Three lines per arrow, widening with i. The upper set grows downwards and so points up, the
  // lower grows upwards and points down: with h = 10 they lie on rows 4, 5, 6 and 15, 14, 13.
  for (int32_t i = 0; i < 3; ++i) {
    Line(c, cx - 1 - i, q - 1 + i, cx + 1 + i, q - 1 + i);
    Line(c, cx - 1 - i, q + h - i, cx + 1 + i, q + h - i);
  }
}

void TNumIO2::DrawGauge(TCanvas& c, double Value) {
  const int32_t H = Height(), g = GaugeBand();
  const int32_t gx = FGaugeLeftMarg, gw = FGaugeWidth, gy = H - g + FGaugeTopMarg, gb = gy + FGaugeHeight;
  c.Brush().SetStyle(bsSolid);
  c.Brush().SetColor(FGaugeColorBg);
  c.Pen().SetColor(FGaugeFrameSt == fsNone ? FGaugeColorBg : FGaugeColorFrm);
  c.Rectangle(gx, gy, gx + gw, gb);
  // Equal limits would divide by zero, so they count as a full gauge. Otherwise, with limits 0 and
  // 200, a value of 50 gives 0.25, and a gauge 100 wide is filled for 25 pixels.
  double f = FMaximum == FMinimum ? 1.0 : (Value - FMinimum) / (FMaximum - FMinimum);
  // NaN is caught separately because clamp would pass it on to the rounding.
  f = std::isnan(f) ? 0.0 : std::clamp(f, 0.0, 1.0);
  const int32_t bar = gx + Round<int32_t>(gw * f);
  if (bar != gx) {
    c.Pen().SetColor(Enabled() ? FGaugeColor : clGray);
    c.Brush().SetColor(Enabled() ? FGaugeColor : clGray);
    c.Rectangle(gx, gy, bar, gb);
  }
  if (FGaugeFrameSt == fsNone) return;
  // The bar has covered part of the outline, so the frame is drawn again, with a clear brush to
  // leave the bar standing.
  c.Brush().SetStyle(bsClear);
  c.Pen().SetColor(FGaugeFrameSt == fsSimple     ? FGaugeColorFrm
                   : FGaugeFrameSt == fsEmbossed ? FColWhiteLine
                                                 : FColGrayLine);
  c.Rectangle(gx, gy, gx + gw, gb);
  if (Is3DFrame(FGaugeFrameSt)) {
    TColor a, b;
    FrameColours(FGaugeFrameSt, a, b);
    c.Pen().SetColor(a);
    Line(c, gx + 1, gb - 2, gx + 1, gy + 1, gx + gw - 1, gy + 1);
    c.Pen().SetColor(b);
    Line(c, gx + 1, gb, gx + gw, gb, gx + gw, gy);
  }
}

void TNumIO2::DrawTextBox(TCanvas& c, int32_t B, bool OutOfRange) {
  const int32_t H = Height(), g = GaugeBand(), LS = FLeftSpace, TB = FTextBoxWidth;
  // Disabled wins over out of range: a disabled box never shows the warning colour. The brush
  // keeps this fill for DrawNumber, which sets none itself.
  const TColor fill = !Enabled() ? clSilver : OutOfRange ? FColorWarnBG : FColorBoxBG;
  c.Brush().SetStyle(bsSolid);
  c.Brush().SetColor(fill);
  c.Pen().SetColor(FFrameStyle == fsNone ? fill : FFrameStyle == fsEmbossed ? FColWhiteLine : FColGrayLine);
  if (!Is3DFrame(FFrameStyle)) {
    c.Rectangle(LS, 0, LS + TB + 2, H - g);
    return;
  }
  // One pixel shorter than the plain box, leaving room for the outer line at B + 3.
  c.Rectangle(LS, 0, LS + TB + 2, H - g - 1);
  TColor a, b;
  FrameColours(FFrameStyle, a, b);
  c.Pen().SetColor(a);
  Line(c, LS + 1, B + 1, LS + 1, 1, LS + TB + 1, 1);
  c.Pen().SetColor(b);
  Line(c, LS + 1, B + 3, LS + TB + 2, B + 3, LS + TB + 2, 0);
}

// The number clipped to the box over the box's colour, the caret and the
// selection.
void TNumIO2::DrawNumber(TCanvas& c, int32_t B, int32_t Y, bool OutOfRange) {
  const int32_t H = Height(), g = GaugeBand(), LS = FLeftSpace, TB = FTextBoxWidth;
  c.Font().SetColor(!Enabled() ? clGray : OutOfRange ? FColorWarnTxt : FColorBoxText);
  // The positions stay in 64 bits, as text wider than the box can start left of it: right-aligned
  // with LS = 10, TB = 80 and w = 100, x is -12, and TextRect cuts off the excess.
  const int64_t w = c.TextWidth(FInBuffer), cw = WidthOf(c, FInBuffer, FCaretPos);
  int64_t x, k;
  switch (FAlignment) {
    case taLeftJustify:
      x = int64_t{LS} + 4;
      k = cw + 3;
      break;
    case taRightJustify:
      x = int64_t{LS} + TB - 2 - w;
      k = int64_t{TB} - 3 - w + cw;
      break;
    default:
      x = int64_t{LS} + 2 + (TB - w) / 2;
      k = cw + 1 + (TB - w) / 2;
      break;
  }
  c.TextRect(TRect(LS + 3, 2, LS + TB - 1, B + 1), ToInt(x), Y, FInBuffer);

  // k counts from LS and puts the caret one pixel left of CharPosToXCoords. A caret scrolled out
  // of the box is skipped, not moved to its edge.
  if (k > 0 && k < TB && FCaretVisib) {
    c.Pen().SetColor(clBlack);
    Line(c, LS + ToInt(k), 3, LS + ToInt(k), H - g - 3);
  }

  if (FSelBegin < FSelEnd && (Focused() || !FHideSel)) {
    // Clamping keeps the inversion inside the box; a selection wholly beyond one side shrinks to
    // zero width. TB must not be negative, since clamp needs ordered bounds.
    const int32_t x1 = std::clamp(CharPosToXCoords(FSelBegin), LS, LS + TB);
    const int32_t x2 = std::clamp(CharPosToXCoords(FSelEnd), LS, LS + TB);
    const TRect r(x1, 3, x2, H - g - 3);
    // Copying the area onto itself inverted marks the selection without drawing the text again, so
    // box, number and caret must already be there. The normal copy mode is then restored.
    c.SetCopyMode(cmNotSrcCopy);
    c.CopyRect(r, c, r);
    c.SetCopyMode(cmSrcCopy);
  }
}

}  // namespace qel
