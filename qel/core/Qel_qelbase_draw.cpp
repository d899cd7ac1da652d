// Canvas helpers: frames, outline rectangles, printing a bitmap, font sizes for
// other resolutions, the TrueType test and CSV delimiter characters.
#include "qel/core/Qel_qelbase.h"
#include "qel/core/detail/Coords.h"
#include "qel/platform/Graphics.h"
#include "qel/platform/Printers.h"

namespace qel {

using detail::CanvasCoord;

void DrawRectangle(TCanvas& Canvas, int32_t Left, int32_t Top, int32_t Right, int32_t Bottom) {
  if (Left == Right && Top == Bottom) {
    // every segment would be empty; the outline of a one-pixel rectangle is that pixel
    Canvas.MoveTo(Left, Top);
    Canvas.LineTo(CanvasCoord(int64_t{Left} + 1), Top);
    Canvas.MoveTo(Left, Top);
    return;
  }
  Canvas.MoveTo(Left, Top);
  Canvas.LineTo(Left, Bottom);
  Canvas.LineTo(Right, Bottom);
  Canvas.LineTo(Right, Top);
  Canvas.LineTo(Left, Top);
}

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
  // the lines are horizontal or vertical: an end saturated at an int32 limit
  // (where no bitmap has pixels) leaves the visible pixels as they are
  const int64_t L = Left, T = Top, R = Right, B = Bottom;
  auto move = [&](int64_t x, int64_t y) { Canvas.MoveTo(CanvasCoord(x), CanvasCoord(y)); };
  auto line = [&](int64_t x, int64_t y) { Canvas.LineTo(CanvasCoord(x), CanvasCoord(y)); };
  TPen& pen = Canvas.Pen();
  pen.SetColor(a);
  move(L, B);
  line(L, T);
  line(R + 1, T);
  move(R, T + 1);
  pen.SetColor(b);
  line(R, B);
  line(L - 1, B);
  pen.SetColor(c);
  move(L + 1, B - 1);
  line(L + 1, T + 1);
  line(R, T + 1);
  move(R - 1, T + 2);
  pen.SetColor(d);
  line(R - 1, B - 1);
  line(L, B - 1);
}

void PrintBitmap(const TBitmap* Bitmap, int32_t X, int32_t Y) {
  if (Bitmap == nullptr || Bitmap->Empty()) return;
  TCanvas& c = Printer().Canvas();
  const TCopyMode mode = c.CopyMode();
  c.SetCopyMode(cmSrcCopy);
  c.Draw(X, Y, *Bitmap);
  c.SetCopyMode(mode);
}

void SetCanvasFontSizeScaled(TCanvas& Canvas, int32_t Size) {
  TFont& f = Canvas.Font();
  const int32_t ppi = f.PixelsPerInch();
  if (ppi == ScreenPixelsPerInch) {
    f.SetSize(Size);
    return;
  }
  f.SetPixelsPerInch(ScreenPixelsPerInch);
  f.SetSize(Size);
  f.SetPixelsPerInch(ppi);
}

bool FontIsTrueType(const std::string& FontName) {
  if (!FontIsInstalled(FontName)) throw EQELError("FontIsTrueType: font \"" + FontName + "\" is not installed");
  return FontFaceIsTrueType(FontName);
}

TCSVDelimiters ResolveCSVDelimiter(char Delimiter) {
  for (size_t i = 1; i < CSVDELIMITERS.size(); ++i)
    if (CSVDELIMITERS[i] == Delimiter) return static_cast<TCSVDelimiters>(i);
  return csvUnknown;
}

}  // namespace qel
