// Colours, pens, brushes, fonts, bitmaps and the canvas: our own integer
// rasteriser with deterministic pixel rules, text through FreeType, and BMP, PNG
// and JPEG image files.
//
// Pixel rules (every primitive is exact and the same on every machine):
// - Pixel (x, y) is the unit square whose centre is the integer point (x, y);
//   x grows to the right, y downwards.
// - LineTo draws every pixel of the line except its end point.  The pixel of
//   each step along the major axis is the one nearest to the ideal line; a tie
//   goes to the smaller coordinate, so A->B and B->A cover the same pixels
//   apart from the excluded end.
// - Rectangle, FillRect, Ellipse, RoundRect, Pie and Chord cover the box
//   Left..Right-1 x Top..Bottom-1 (right and bottom edges excluded); a box given
//   with Right < Left or Bottom < Top is normalised first.
// - Polygon fills with the alternate (even-odd) rule and a top-left rule on the
//   pixel centres (two polygons sharing an edge never overlap and leave no gap),
//   then outlines the closed path with the pen.
// - The pen mode (ROP2) applies to pen and brush of the outline primitives;
//   FillRect, FrameRect, FloodFill, Pixels and text ignore it.
// - Styled pens (dash, dot, ...) of width 1 draw their gaps in the brush colour
//   while the brush is solid and leave them untouched otherwise; wider pens
//   draw solid, with round ends.  psInsideFrame keeps the pen inside the box of
//   closed shapes.
// - Hatched brushes paint their lines in the brush colour and leave the gaps
//   untouched; the 8 x 8 hatch pattern is aligned to the bitmap's origin.
// - Pixel writes are stored in the bitmap's PixelFormat: 15-, 16-, 8-, 4- and
//   1-bit formats quantise every stored colour (see TBitmap).
// - Coordinates may lie anywhere in the int32 range: shapes are computed in
//   64 bits (or wider) and clipped before they are walked, so the work of a
//   call follows its visible part, not its extent.
//
// Threads: pens, brushes, fonts, bitmaps and canvases have one owner at a
// time.  The font and glyph caches behind text drawing are shared and locked
// inside, so threads drawing on bitmaps of their own run side by side.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "qel/platform/Classes.h"
#include "qel/platform/Exceptions.h"
#include "qel/platform/Resources.h"
#include "qel/platform/Types.h"

namespace qel {

class TStream;
class TCanvas;
class TBitmap;

QEL_DECLARE_EXCEPTION(EInvalidGraphic, Exception);
QEL_DECLARE_EXCEPTION(EInvalidGraphicOperation, Exception);

// ---- colours ---------------------------------------------------------------------
// Plain colours are 0x00BBGGRR.  A top byte of 0xFF marks a system colour whose
// low byte is an index into the system-colour table below; clNone and clDefault
// are markers that callers test for (drawn, they use their low 24 bits).

constexpr TColor clBlack = 0x000000;
constexpr TColor clMaroon = 0x000080;
constexpr TColor clGreen = 0x008000;
constexpr TColor clOlive = 0x008080;
constexpr TColor clNavy = 0x800000;
constexpr TColor clPurple = 0x800080;
constexpr TColor clTeal = 0x808000;
constexpr TColor clGray = 0x808080;
constexpr TColor clSilver = 0xC0C0C0;
constexpr TColor clRed = 0x0000FF;
constexpr TColor clLime = 0x00FF00;
constexpr TColor clYellow = 0x00FFFF;
constexpr TColor clBlue = 0xFF0000;
constexpr TColor clFuchsia = 0xFF00FF;
constexpr TColor clAqua = 0xFFFF00;
constexpr TColor clLtGray = 0xC0C0C0;
constexpr TColor clDkGray = 0x808080;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clMoneyGreen = 0xC0DCC0;
constexpr TColor clSkyBlue = 0xF0CAA6;
constexpr TColor clCream = 0xF0FBFF;
constexpr TColor clMedGray = 0xA4A0A0;
constexpr TColor clNone = 0x1FFFFFFF;
constexpr TColor clDefault = 0x20000000;

// System colours: 0xFF000000 + index.  Their values (ColorToRGB) are fixed, the
// same on every machine:
//  0 clScrollBar $C8C8C8          11 clInactiveBorder $FCF7F4   22 cl3DLight $E3E3E3
//  1 clBackground $000000         12 clAppWorkSpace $ABABAB     23 clInfoText $000000
//  2 clActiveCaption $D1B499      13 clHighlight $D77800        24 clInfoBk $E1FFFF
//  3 clInactiveCaption $DBCDBF    14 clHighlightText $FFFFFF    26 clHotLight $CC6600
//  4 clMenu $F0F0F0               15 clBtnFace $F0F0F0          27 clGradientActiveCaption $EAD1B9
//  5 clWindow $FFFFFF             16 clBtnShadow $A0A0A0        28 clGradientInactiveCaption $F2E4D7
//  6 clWindowFrame $646464        17 clGrayText $6D6D6D         29 clMenuHighlight $FF9933
//  7 clMenuText $000000           18 clBtnText $000000          30 clMenuBar $F0F0F0
//  8 clWindowText $000000         19 clInactiveCaptionText $000000
//  9 clCaptionText $000000        20 clBtnHighlight $FFFFFF
// 10 clActiveBorder $B4B4B4       21 cl3DDkShadow $696969
// Index 25 and indices above 30 resolve to black.
constexpr TColor clSystemColor = 0xFF000000;
constexpr TColor clScrollBar = clSystemColor | 0;
constexpr TColor clBackground = clSystemColor | 1;
constexpr TColor clActiveCaption = clSystemColor | 2;
constexpr TColor clInactiveCaption = clSystemColor | 3;
constexpr TColor clMenu = clSystemColor | 4;
constexpr TColor clWindow = clSystemColor | 5;
constexpr TColor clWindowFrame = clSystemColor | 6;
constexpr TColor clMenuText = clSystemColor | 7;
constexpr TColor clWindowText = clSystemColor | 8;
constexpr TColor clCaptionText = clSystemColor | 9;
constexpr TColor clActiveBorder = clSystemColor | 10;
constexpr TColor clInactiveBorder = clSystemColor | 11;
constexpr TColor clAppWorkSpace = clSystemColor | 12;
constexpr TColor clHighlight = clSystemColor | 13;
constexpr TColor clHighlightText = clSystemColor | 14;
constexpr TColor clBtnFace = clSystemColor | 15;
constexpr TColor clBtnShadow = clSystemColor | 16;
constexpr TColor clGrayText = clSystemColor | 17;
constexpr TColor clBtnText = clSystemColor | 18;
constexpr TColor clInactiveCaptionText = clSystemColor | 19;
constexpr TColor clBtnHighlight = clSystemColor | 20;
constexpr TColor cl3DDkShadow = clSystemColor | 21;
constexpr TColor cl3DLight = clSystemColor | 22;
constexpr TColor clInfoText = clSystemColor | 23;
constexpr TColor clInfoBk = clSystemColor | 24;
constexpr TColor clHotLight = clSystemColor | 26;
constexpr TColor clGradientActiveCaption = clSystemColor | 27;
constexpr TColor clGradientInactiveCaption = clSystemColor | 28;
constexpr TColor clMenuHighlight = clSystemColor | 29;
constexpr TColor clMenuBar = clSystemColor | 30;

// A system colour becomes its table value; every other value is returned as it is.
TColor ColorToRGB(TColor Color);
constexpr TColor RGBToColor(uint8_t R, uint8_t G, uint8_t B) {
  return static_cast<TColor>(R) | (static_cast<TColor>(G) << 8) | (static_cast<TColor>(B) << 16);
}
constexpr uint8_t GetRValue(TColor c) { return static_cast<uint8_t>(c); }
constexpr uint8_t GetGValue(TColor c) { return static_cast<uint8_t>(c >> 8); }
constexpr uint8_t GetBValue(TColor c) { return static_cast<uint8_t>(c >> 16); }

// Pixels(x, y) outside the bitmap or the clip rectangle.
constexpr TColor clInvalidPixel = 0xFFFFFFFF;

// ---- enumerations ---------------------------------------------------------------

enum TPenStyle : uint8_t { psSolid, psDash, psDot, psDashDot, psDashDotDot, psClear, psInsideFrame };
// The sixteen binary raster operations of pen (P) and destination (D), bitwise on
// the pixel: black, white, D, not D, P, not P, P or not D, P and not D,
// not P or D, not P and D, P or D, not (P or D), P and D, not (P and D),
// P xor D, not (P xor D).
enum TPenMode : uint8_t {
  pmBlack, pmWhite, pmNop, pmNot, pmCopy, pmNotCopy, pmMergePenNot, pmMaskPenNot,
  pmMergeNotPen, pmMaskNotPen, pmMerge, pmNotMerge, pmMask, pmNotMask, pmXor, pmNotXor
};
enum TBrushStyle : uint8_t {
  bsSolid, bsClear, bsHorizontal, bsVertical, bsFDiagonal, bsBDiagonal, bsCross, bsDiagCross
};
enum TFillStyle : uint8_t { fsSurface, fsBorder };
// fqNonAntialiased renders one-bit glyphs; every other quality renders
// grey-level antialiased glyphs (never sub-pixel colour).
enum TFontQuality : uint8_t {
  fqDefault, fqDraft, fqProof, fqNonAntialiased, fqAntialiased, fqClearType, fqClearTypeNatural
};
enum TFontPitch : uint8_t { fpDefault, fpVariable, fpFixed };
enum TPixelFormat : uint8_t { pfDevice, pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit, pfCustom };
// nearest source pixel, or the area average of the source pixels a target pixel covers
enum TStretchBltMode : uint8_t { smColorOnColor, smHalftone };
enum TProgressStage : uint8_t { psStarting, psRunning, psEnding };

// Copy modes are ternary raster operations of pattern (the brush), source and
// destination; every code works, these are the named ones.
using TCopyMode = int32_t;
constexpr TCopyMode cmBlackness = 0x00000042;
constexpr TCopyMode cmDstInvert = 0x00550009;
constexpr TCopyMode cmMergeCopy = 0x00C000CA;
constexpr TCopyMode cmMergePaint = 0x00BB0226;
constexpr TCopyMode cmNotSrcCopy = 0x00330008;
constexpr TCopyMode cmNotSrcErase = 0x001100A6;
constexpr TCopyMode cmPatCopy = 0x00F00021;
constexpr TCopyMode cmPatInvert = 0x005A0049;
constexpr TCopyMode cmPatPaint = 0x00FB0A09;
constexpr TCopyMode cmSrcAnd = 0x008800C6;
constexpr TCopyMode cmSrcCopy = 0x00CC0020;
constexpr TCopyMode cmSrcErase = 0x00440328;
constexpr TCopyMode cmSrcInvert = 0x00660046;
constexpr TCopyMode cmSrcPaint = 0x00EE0086;
constexpr TCopyMode cmWhiteness = 0x00FF0062;

using TProgressEvent = std::function<void(TObject* Sender, TProgressStage Stage, uint8_t PercentDone)>;

// The screen's resolution; fonts of screen canvases measure with it.
constexpr int32_t ScreenPixelsPerInch = 96;

// ---- pen, brush, font --------------------------------------------------------------

class TGraphicsObject : public TPersistent {
 public:
  TNotifyEvent OnChange;
  // Grows with every change, so users can tell a changed object cheaply.
  uint64_t Version() const { return FVersion; }

 protected:
  void Changed();

 private:
  uint64_t FVersion = 0;
};

class TPen : public TGraphicsObject {
 public:
  TColor Color() const { return FColor; }
  void SetColor(TColor Value);
  // A width below 1 draws as 1.
  int32_t Width() const { return FWidth; }
  void SetWidth(int32_t Value);
  TPenStyle Style() const { return FStyle; }
  void SetStyle(TPenStyle Value);
  TPenMode Mode() const { return FMode; }
  void SetMode(TPenMode Value);
  void Assign(const TPersistent* Source) override;

 private:
  TColor FColor = clBlack;
  int32_t FWidth = 1;
  TPenStyle FStyle = psSolid;
  TPenMode FMode = pmCopy;
};

class TBrush : public TGraphicsObject {
 public:
  TColor Color() const { return FColor; }
  void SetColor(TColor Value);
  TBrushStyle Style() const { return FStyle; }
  void SetStyle(TBrushStyle Value);
  void Assign(const TPersistent* Source) override;

 private:
  TColor FColor = clWhite;
  TBrushStyle FStyle = bsSolid;
};

// Size is in points and Height in pixels at PixelsPerInch: a negative Height is
// the character height (the em), a positive one the cell height (ascent plus
// descent).  Size = -MulDiv(Height, 72, PixelsPerInch).  Names resolve through
// ResolveFontFamily.  Orientation turns the text counter-clockwise about its
// reference point, in tenths of a degree.
class TFont : public TGraphicsObject {
 public:
  const std::string& Name() const { return FName; }
  void SetName(const std::string& Value);
  int32_t Size() const;
  void SetSize(int32_t Value);
  int32_t Height() const { return FHeight; }
  void SetHeight(int32_t Value);
  // Changing the resolution keeps Height (so Size changes).
  int32_t PixelsPerInch() const { return FPixelsPerInch; }
  void SetPixelsPerInch(int32_t Value);
  TColor Color() const { return FColor; }
  void SetColor(TColor Value);
  TFontStyles Style() const { return FStyle; }
  void SetStyle(TFontStyles Value);
  int32_t Orientation() const { return FOrientation; }
  void SetOrientation(int32_t Value);
  TFontQuality Quality() const { return FQuality; }
  void SetQuality(TFontQuality Value);
  TFontPitch Pitch() const { return FPitch; }
  void SetPitch(TFontPitch Value);
  // Copies every attribute; between different resolutions the point size is kept.
  void Assign(const TPersistent* Source) override;

 private:
  std::string FName = "Tahoma";
  int32_t FHeight = -11;
  int32_t FPixelsPerInch = ScreenPixelsPerInch;
  TColor FColor = clWindowText;
  TFontStyles FStyle;
  int32_t FOrientation = 0;
  TFontQuality FQuality = fqDefault;
  TFontPitch FPitch = fpDefault;
};

// The family a font name draws with: the usual desktop sans-serif names (and
// every name that is not installed) -> "DejaVu Sans", monospaced names ->
// "DejaVu Sans Mono", serif names -> "DejaVu Serif"; installed families map to
// themselves.
std::string ResolveFontFamily(std::string_view Name);
// The installed families (from fontconfig) plus the desktop names above, sorted,
// without duplicates; comparisons ignore ASCII case.
const std::vector<std::string>& InstalledFontNames();
bool FontIsInstalled(std::string_view Name);
// True when the face the name resolves to is a TrueType/OpenType outline font.
bool FontFaceIsTrueType(std::string_view Name);

// ---- images ---------------------------------------------------------------------

// Base of the image classes.  LoadFromFile reads into temporaries and changes the
// image only on success; a damaged or unknown file raises EInvalidGraphic with a
// message naming the file and the fault.
class TGraphic : public TPersistent {
 public:
  virtual int32_t Width() const = 0;
  virtual int32_t Height() const = 0;
  virtual bool Empty() const { return Width() == 0 || Height() == 0; }
  virtual void LoadFromFile(const std::string& FileName) = 0;
  virtual void SaveToFile(const std::string& FileName) const = 0;
  virtual void LoadFromStream(TStream& Stream) = 0;
  virtual void SaveToStream(TStream& Stream) const = 0;
  TProgressEvent OnProgress;
  TNotifyEvent OnChange;

 protected:
  void Progress(TProgressStage Stage, uint8_t Percent);
};

// A bitmap of 32-bit pixels stored top-down: bytes B, G, R, A per pixel (A is 0
// for colours drawn through the canvas).  PixelFormat says how the pixels are
// stored in files and which colours a pixel can hold: pf32bit/pfDevice and
// pf24bit keep every colour; pf16bit keeps 5-6-5 and pf15bit 5-5-5 bits per
// channel (a channel value v becomes v with its low bits cleared, so white reads
// back as $F8F8F8 or $F8FCF8); pf8bit, pf4bit and pf1bit hold palette colours
// (pf8bit: 3-3-2 bits, pf4bit: the sixteen basic colours clBlack..clWhite,
// pf1bit: black and white; a loaded file brings its own palette) and store the
// nearest palette colour.  Changing the format converts the pixels.
class TBitmap : public TGraphic {
 public:
  TBitmap();
  TBitmap(int32_t AWidth, int32_t AHeight);
  ~TBitmap() override;
  TBitmap(const TBitmap&) = delete;
  TBitmap& operator=(const TBitmap&) = delete;

  int32_t Width() const override { return FWidth; }
  int32_t Height() const override { return FHeight; }
  void SetWidth(int32_t Value) { SetSize(Value, FHeight); }
  void SetHeight(int32_t Value) { SetSize(FWidth, Value); }
  // Keeps the common top-left part; new pixels are white.  Negative sizes count as 0.
  void SetSize(int32_t AWidth, int32_t AHeight);
  TPixelFormat PixelFormat() const { return FPixelFormat; }
  void SetPixelFormat(TPixelFormat Value);
  // The colours a palette format stores (empty for the other formats).
  const std::vector<TColor>& Palette() const { return FPalette; }

  TCanvas& Canvas();
  // Row Row (0 = top) as Width pixels of 4 bytes; EInvalidGraphicOperation
  // "Scan line index out of range" outside 0..Height-1.
  uint8_t* ScanLine(int32_t Row);
  const uint8_t* ScanLine(int32_t Row) const;
  // Distance between rows in bytes (Width * 4).
  int32_t RowStride() const { return FWidth * 4; }
  // Colour of a pixel (clInvalidPixel outside) and direct store (quantised).
  TColor GetPixel(int32_t X, int32_t Y) const;
  void SetPixel(int32_t X, int32_t Y, TColor Color);

  // Files: the format follows the extension (.bmp, .png, .jpg/.jpeg); loading
  // also recognises the content.  BMP: 1/4/8-bit with palette (also RLE),
  // 16/24/32-bit; saved in the depth of PixelFormat.  PNG: any colour type,
  // saved as 24-bit RGB.  JPEG: greyscale, RGB and CMYK; saved with
  // TJPEGImage's default quality.  Streams carry BMP unless sniffed otherwise.
  void LoadFromFile(const std::string& FileName) override;
  void SaveToFile(const std::string& FileName) const override;
  void LoadFromStream(TStream& Stream) override;
  void SaveToStream(TStream& Stream) const override;
  // The bitmap resource ResName of a library (Resources.h), decoded as its
  // file would be; EResNotFound "Resource <ResName> not found" when the
  // module has none of that name, and the bitmap stays unchanged.
  void LoadFromResourceName(HINST Instance, std::string_view ResName);
  // From another TBitmap, a TJPEGImage or a TPNGImage (nullptr empties).
  void Assign(const TPersistent* Source) override;
  // Pixels and format of Source, without events.
  void CopyFrom(const TBitmap& Source);

  // All pixels, row after row (Width * Height values 0x00RRGGBB with the
  // alpha byte on top); writes should keep to the colours of PixelFormat.
  const uint32_t* Bits() const { return FPixels.data(); }
  uint32_t* Bits() { return FPixels.data(); }

 private:
  friend struct TBitmapAccess;
  void NotifyChanged();
  void Requantize();
  int32_t FWidth = 0;
  int32_t FHeight = 0;
  TPixelFormat FPixelFormat = pfDevice;
  std::vector<uint32_t> FPixels;
  std::vector<TColor> FPalette;
  bool FPalette332 = false;
  std::unique_ptr<TCanvas> FCanvas;
};

// JPEG and PNG images: a picture plus the encoder settings.  Assign takes a
// TBitmap (or the same class); a TBitmap assigns them back.
class TJPEGImage : public TGraphic {
 public:
  TJPEGImage();
  ~TJPEGImage() override;
  int32_t Width() const override;
  int32_t Height() const override;
  void LoadFromFile(const std::string& FileName) override;
  void SaveToFile(const std::string& FileName) const override;
  void LoadFromStream(TStream& Stream) override;
  void SaveToStream(TStream& Stream) const override;
  void Assign(const TPersistent* Source) override;
  const TBitmap& Bitmap() const { return *FBitmap; }
  // 1..100, default 90.
  int32_t CompressionQuality() const { return FQuality; }
  void SetCompressionQuality(int32_t Value);
  bool Grayscale() const { return FGrayscale; }
  void SetGrayscale(bool Value) { FGrayscale = Value; }

 private:
  std::unique_ptr<TBitmap> FBitmap;
  int32_t FQuality = 90;
  bool FGrayscale = false;
};

class TPNGImage : public TGraphic {
 public:
  TPNGImage();
  ~TPNGImage() override;
  int32_t Width() const override;
  int32_t Height() const override;
  void LoadFromFile(const std::string& FileName) override;
  void SaveToFile(const std::string& FileName) const override;
  void LoadFromStream(TStream& Stream) override;
  void SaveToStream(TStream& Stream) const override;
  void Assign(const TPersistent* Source) override;
  const TBitmap& Bitmap() const { return *FBitmap; }

 private:
  std::unique_ptr<TBitmap> FBitmap;
};

// Encoders and decoders on memory; they raise EInvalidGraphic with the reason.
enum class TImageFileKind : uint8_t { Unknown, Bmp, Png, Jpeg };
TImageFileKind ImageKindOfExtension(std::string_view FileName);
TImageFileKind SniffImageKind(std::span<const uint8_t> Data);
std::vector<uint8_t> EncodeBMP(const TBitmap& Bitmap);
std::vector<uint8_t> EncodePNG(const TBitmap& Bitmap);
std::vector<uint8_t> EncodeJPEG(const TBitmap& Bitmap, int32_t Quality, bool Grayscale = false);
// Decode into Bitmap; on failure Bitmap is unchanged.
void DecodeImage(std::span<const uint8_t> Data, TImageFileKind Kind, TBitmap& Bitmap,
                 const TProgressEvent& Progress = {}, TObject* Sender = nullptr);

// ---- image size limits -------------------------------------------------------------
// The largest image the readers accept, in pixels (width x height); default 2^26
// (67,108,864 pixels, a 256 MiB bitmap).  A file that declares a larger image
// raises EInvalidGraphic before any pixel memory is allocated.  Besides, a PNG
// or JPEG must hold enough compressed data for the size it declares: deflate
// expands at most 1032 times, a Huffman-coded JPEG spends at least one bit on
// each 8 x 8 block, an arithmetic-coded one at least 1/65536 bit.  A JPEG is
// damaged when its data ends before every block of every component is coded
// (in a progressive file: before every coefficient has had its first scan;
// missing refinement scans only cost precision).
// Threads: process-wide; reading and setting are atomic.
constexpr uint64_t DefaultMaxImagePixels = uint64_t{1} << 26;
uint64_t MaxImagePixels();
void SetMaxImagePixels(uint64_t Value);

// ---- canvas ----------------------------------------------------------------------

struct TFontInstance;

// At most this many font instances (a face at one size, rendering mode and
// angle, with its rendered glyphs) stay cached; the least recently used goes
// first.  A canvas keeps its current instance alive itself.
constexpr int32_t FontInstanceCacheSize = 64;

// The drawing calls a canvas reports to its observer (see TCanvas::SetObserver).
enum class TCanvasOp : uint8_t {
  MoveTo, LineTo, Polyline, Polygon, Rectangle, RoundRect, Ellipse, Arc, Pie, Chord, FillRect, FrameRect,
  DrawFocusRect, FloodFill, SetPixel, Draw, StretchDraw, CopyRect, TextOut, TextRect
};

// Told about every drawing call of a canvas before it draws, with the points
// of the call: the two corners of boxes (Arc, Pie, Chord add their two ray
// points), the position of Draw, TextOut, SetPixel and FloodFill (TextOut and
// TextRect also pass their text).  Calls a primitive makes of others inside
// (an outline drawn as a polyline) are not reported.
class TCanvasObserver {
 public:
  virtual ~TCanvasObserver() = default;
  virtual void CanvasCall(TCanvas& Canvas, TCanvasOp Op, std::span<const TPoint> Points, std::string_view Text) = 0;
};

// Draws into a bitmap (a bitmap's own canvas, a printer page, a control's
// surface).  All coordinates are pixels of that bitmap; nothing outside the
// bitmap and the clip rectangle is touched.
class TCanvas : public TPersistent {
 public:
  // A canvas without surface: draws nothing, measures text.
  TCanvas();
  explicit TCanvas(TBitmap* Surface);
  ~TCanvas() override;
  TCanvas(const TCanvas&) = delete;
  TCanvas& operator=(const TCanvas&) = delete;

  TPen& Pen() { return FPen; }
  TBrush& Brush() { return FBrush; }
  TFont& Font() { return FFont; }
  const TPen& Pen() const { return FPen; }
  const TBrush& Brush() const { return FBrush; }
  const TFont& Font() const { return FFont; }
  TPoint PenPos() const { return FPenPos; }
  void SetPenPos(TPoint Value) { FPenPos = Value; }
  TCopyMode CopyMode() const { return FCopyMode; }
  void SetCopyMode(TCopyMode Value) { FCopyMode = Value; }
  TStretchBltMode StretchBltMode() const { return FStretchMode; }
  void SetStretchBltMode(TStretchBltMode Value) { FStretchMode = Value; }

  // The clip rectangle within the surface; initially the whole surface.
  TRect ClipRect() const;
  void SetClipRect(const TRect& R);
  void IntersectClipRect(const TRect& R);
  void ResetClipRect();

  TBitmap* Surface() const { return FSurface; }
  void SetSurface(TBitmap* Surface);
  // The printer marks its own canvas (see Printers.h).
  bool IsPrinterCanvas() const { return FIsPrinterCanvas; }
  void SetPrinterCanvas(bool Value) { FIsPrinterCanvas = Value; }

  // The observer (not owned; nullptr: none) hears of every drawing call.
  TCanvasObserver* Observer() const { return FObserver; }
  void SetObserver(TCanvasObserver* Value) { FObserver = Value; }

  void MoveTo(int32_t X, int32_t Y);
  void LineTo(int32_t X, int32_t Y);
  // Lines through the points (each end excluded); PenPos is not used or changed.
  void Polyline(std::span<const TPoint> Points);
  void Polygon(std::span<const TPoint> Points);
  void Rectangle(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2);
  void Rectangle(const TRect& R) { Rectangle(R.Left, R.Top, R.Right, R.Bottom); }
  void RoundRect(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t X3, int32_t Y3);
  void Ellipse(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2);
  void Ellipse(const TRect& R) { Ellipse(R.Left, R.Top, R.Right, R.Bottom); }
  // Box (X1, Y1, X2, Y2); the curve runs counter-clockwise (as seen on the
  // screen) from the ray through (X3, Y3) to the ray through (X4, Y4), both rays
  // starting at the box centre; equal rays give the whole ellipse.
  void Arc(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t X3, int32_t Y3, int32_t X4, int32_t Y4);
  void Pie(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t X3, int32_t Y3, int32_t X4, int32_t Y4);
  void Chord(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t X3, int32_t Y3, int32_t X4, int32_t Y4);
  // With the brush, ignoring the pen and its mode.
  void FillRect(const TRect& R);
  void FrameRect(const TRect& R);
  // Dotted XOR frame (drawing it twice removes it).
  void DrawFocusRect(const TRect& R);
  // fsSurface: the 4-connected area of colour Color around (X, Y); fsBorder:
  // the 4-connected area around (X, Y) up to pixels of colour Color.  Filled
  // with the brush, within the clip rectangle.
  void FloodFill(int32_t X, int32_t Y, TColor Color, TFillStyle FillStyle);
  TColor Pixels(int32_t X, int32_t Y) const;
  void SetPixels(int32_t X, int32_t Y, TColor Color);

  // Bitmaps are combined with the pixels through CopyMode (Draw, StretchDraw,
  // CopyRect); the source rectangle is clipped to the source.  A negative
  // target width or height mirrors.
  void Draw(int32_t X, int32_t Y, const TBitmap& Source);
  void StretchDraw(const TRect& Dest, const TBitmap& Source);
  void CopyRect(const TRect& Dest, const TCanvas& Source, const TRect& SourceRect);
  void CopyRect(const TRect& Dest, const TBitmap& Source, const TRect& SourceRect);

  // Text: the reference point (X, Y) is the top-left corner of the text cell
  // (TextWidth x TextHeight); with a solid brush the cell is filled with the
  // brush colour first.  Afterwards PenPos is (X + TextWidth, Y).
  void TextOut(int32_t X, int32_t Y, std::string_view Text);
  // Text at (X, Y) clipped to R; a solid brush fills R first.
  void TextRect(const TRect& R, int32_t X, int32_t Y, std::string_view Text);
  int32_t TextWidth(std::string_view Text);
  int32_t TextHeight(std::string_view Text);
  TSize TextExtent(std::string_view Text);
  // Ascent and descent of the current font in pixels (TextHeight = their sum).
  int32_t TextAscent();
  int32_t TextDescent();

 private:
  friend struct TCanvasNote;
  TFontInstance& CurrentFont();
  TCanvasObserver* FObserver = nullptr;
  int32_t FNoteDepth = 0;
  TBitmap* FSurface = nullptr;
  TPen FPen;
  TBrush FBrush;
  TFont FFont;
  TPoint FPenPos{0, 0};
  TCopyMode FCopyMode = cmSrcCopy;
  TStretchBltMode FStretchMode = smColorOnColor;
  bool FHasClip = false;
  TRect FClip;
  bool FIsPrinterCanvas = false;
  uint32_t FPatternPhase = 0;
  std::shared_ptr<TFontInstance> FFontInstance;
  uint64_t FFontVersion = ~uint64_t{0};
};

}  // namespace qel
