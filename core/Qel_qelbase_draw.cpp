// Canvas helpers: frames, outline rectangles, printing a bitmap, font sizes for
// other resolutions, the TrueType test and CSV delimiter characters.
#include "core/Qel_qelbase.h"
#include "platform/Graphics.h"
#include "platform/Printers.h"

namespace qel {

// LineTo leaves out its end point, so each side's last corner is drawn by the side that starts
// there, and the closed path has no gap. Right and Bottom lie on the outline.
void DrawRectangle(TCanvas& Canvas, int32_t Left, int32_t Top, int32_t Right, int32_t Bottom) {
  if (Left == Right && Top == Bottom) {
    // every segment would be empty; the outline of a one-pixel rectangle is that pixel
    Canvas.MoveTo(Left, Top);
    Canvas.LineTo(Left + 1, Top);
    Canvas.MoveTo(Left, Top);
    return;
  }
  Canvas.MoveTo(Left, Top);
  Canvas.LineTo(Left, Bottom);
  Canvas.LineTo(Right, Bottom);
  Canvas.LineTo(Right, Top);
  Canvas.LineTo(Left, Top);
}

// Two nested outlines, each made of a top-left and a bottom-right stroke in its own color. The pen
// keeps the last color used.
void DrawFrame(TCanvas& Canvas, TFrameStyle FrameStyle, int32_t Left, int32_t Top, int32_t Right, int32_t Bottom,
               TColor HighlightColor, TColor LightColor, TColor ShadowColor, TColor DarkShadowColor,
               TColor SimpleColor) {
  TColor a, b, c, d;  // outer top-left, outer bottom-right, inner top-left, inner bottom-right
  switch (FrameStyle) {
    case fsSimple:
      Canvas.Pen().SetColor(SimpleColor);
      DrawRectangle(Canvas, Left, Top, Right, Bottom);
      return;
    case fsLowered: a = ShadowColor, b = HighlightColor, c = DarkShadowColor, d = LightColor; break;
    case fsRaised: a = HighlightColor, b = DarkShadowColor, c = LightColor, d = ShadowColor; break;
    case fsEmbossed: a = HighlightColor, b = ShadowColor, c = ShadowColor, d = HighlightColor; break;
    case fsEngraved: a = ShadowColor, b = HighlightColor, c = HighlightColor, d = ShadowColor; break;
    default: return;
  }
  TPen& pen = Canvas.Pen();
  pen.SetColor(a);
  Canvas.MoveTo(Left, Bottom);
  Canvas.LineTo(Left, Top);
  // One past the corner, since LineTo omits its end: with Left 0 and Right 10 the row covers 0 to
  // 10, and the next stroke starts a pixel lower.
  Canvas.LineTo(Right + 1, Top);
  Canvas.MoveTo(Right, Top + 1);
  pen.SetColor(b);
  Canvas.LineTo(Right, Bottom);
  // Ends one past the corner, so the bottom-left pixel, first drawn in a, finally has color b.
  Canvas.LineTo(Left - 1, Bottom);
  pen.SetColor(c);
  Canvas.MoveTo(Left + 1, Bottom - 1);
  Canvas.LineTo(Left + 1, Top + 1);
  Canvas.LineTo(Right, Top + 1);
  Canvas.MoveTo(Right - 1, Top + 2);
  pen.SetColor(d);
  Canvas.LineTo(Right - 1, Bottom - 1);
  Canvas.LineTo(Left, Bottom - 1);
}

void PrintBitmap(const TBitmap* Bitmap, int32_t X, int32_t Y) {
  if (Bitmap == nullptr || Bitmap->Empty()) return;
  TCanvas& c = Printer().Canvas();
  const TCopyMode mode = c.CopyMode();
  const TStretchBltMode stretch = c.StretchBltMode();
  c.SetCopyMode(cmSrcCopy);
  c.SetStretchBltMode(smColorOnColor);
  // The target takes one canvas unit per bitmap pixel.
  c.StretchDraw(TRect(X, Y, X + Bitmap->Width(), Y + Bitmap->Height()), *Bitmap);
  c.SetCopyMode(mode);
  c.SetStretchBltMode(stretch);
}

void SetCanvasFontSizeScaled(TCanvas& Canvas, int32_t Size) {
  TFont& f = Canvas.Font();
  const int32_t ppi = f.PixelsPerInch();
  if (ppi == ScreenPixelsPerInch) {
    f.SetSize(Size);
    return;
  }
  // The size is set while the font has the screen's resolution; its own value returns only
  // afterwards, so the order matters.
  f.SetPixelsPerInch(ScreenPixelsPerInch);
  f.SetSize(Size);
  f.SetPixelsPerInch(ppi);
}

bool FontIsTrueType(const std::string& FontName) {
  // Thrown so that false can only mean an installed font that is not TrueType.
  if (!FontIsInstalled(FontName)) throw EQELError("FontIsTrueType: font \"" + FontName + "\" is not installed");
  return FontFaceIsTrueType(FontName);
}

TCSVDelimiters ResolveCSVDelimiter(char Delimiter) {
  // Starts at 1, so a character found only in entry 0 gives csvUnknown. The index becomes the enum
  // value, so both must keep the same order.
  for (size_t i = 1; i < CSVDELIMITERS.size(); ++i)
    if (CSVDELIMITERS[i] == Delimiter) return static_cast<TCSVDelimiters>(i);
  return csvUnknown;
}

}  // namespace qel
