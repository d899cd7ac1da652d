// Colours, pens, brushes, fonts and the bitmap's storage and pixel formats.
#include "qel/platform/Graphics.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "qel/platform/System.h"
#include "qel/platform/detail/Bitmap.h"

namespace qel {

// ---- colours ---------------------------------------------------------------------

namespace {
// Resolves colours, holds the state of pens, brushes and fonts, and stores bitmap pixels. A setter
// that altered its field calls Changed, which raises the version and tells OnChange. A bitmap
// keeps one 32-bit word per pixel in every pixel format; the smaller formats are imitated by
// snapping colours through TQuantizer, which reads the bitmap's format and palette, so these must
// be set before pixels are quantized. TColor has red in its lowest byte and a stored word has blue
// there, so Stored and FromStored convert between the two.
constexpr std::array<TColor, 31> kSystemColors{
    0xC8C8C8, 0x000000, 0xD1B499, 0xDBCDBF, 0xF0F0F0, 0xFFFFFF, 0x646464, 0x000000,
    0x000000, 0x000000, 0xB4B4B4, 0xFCF7F4, 0xABABAB, 0xD77800, 0xFFFFFF, 0xF0F0F0,
    0xA0A0A0, 0x6D6D6D, 0x000000, 0x000000, 0xFFFFFF, 0x696969, 0xE3E3E3, 0x000000,
    0xE1FFFF, 0x000000, 0xCC6600, 0xEAD1B9, 0xF2E4D7, 0xFF9933, 0xF0F0F0};
}  // namespace

// A system colour is an index into the table under the clSystemColor top byte: index 5 gives
// 0xFFFFFF, while 31 is past the end and gives black. Other values come back unchanged, top byte
// included.
TColor ColorToRGB(TColor Color) {
  if ((Color & 0xFF000000u) != clSystemColor) return Color;
  const uint32_t index = Color & 0x00FFFFFFu;
  return index < kSystemColors.size() ? kSystemColors[index] : clBlack;
}

std::string ColorToString(TColor Color) {
  struct Named {
    TColor Value;
    const char* Name;
  };
  static constexpr Named kNames[] = {
      {clBlack, "clBlack"}, {clMaroon, "clMaroon"}, {clGreen, "clGreen"}, {clOlive, "clOlive"},
      {clNavy, "clNavy"}, {clPurple, "clPurple"}, {clTeal, "clTeal"}, {clGray, "clGray"},
      {clSilver, "clSilver"}, {clRed, "clRed"}, {clLime, "clLime"}, {clYellow, "clYellow"},
      {clBlue, "clBlue"}, {clFuchsia, "clFuchsia"}, {clAqua, "clAqua"}, {clWhite, "clWhite"},
      {clMoneyGreen, "clMoneyGreen"}, {clSkyBlue, "clSkyBlue"}, {clCream, "clCream"},
      {clMedGray, "clMedGray"}, {clActiveBorder, "clActiveBorder"}, {clActiveCaption, "clActiveCaption"},
      {clAppWorkSpace, "clAppWorkSpace"}, {clBackground, "clBackground"}, {clBtnFace, "clBtnFace"},
      {clBtnHighlight, "clBtnHighlight"}, {clBtnShadow, "clBtnShadow"}, {clBtnText, "clBtnText"},
      {clCaptionText, "clCaptionText"}, {clDefault, "clDefault"},
      {clGradientActiveCaption, "clGradientActiveCaption"},
      {clGradientInactiveCaption, "clGradientInactiveCaption"}, {clGrayText, "clGrayText"},
      {clHighlight, "clHighlight"}, {clHighlightText, "clHighlightText"}, {clHotLight, "clHotLight"},
      {clInactiveBorder, "clInactiveBorder"}, {clInactiveCaption, "clInactiveCaption"},
      {clInactiveCaptionText, "clInactiveCaptionText"}, {clInfoBk, "clInfoBk"}, {clInfoText, "clInfoText"},
      {clMenu, "clMenu"}, {clMenuBar, "clMenuBar"}, {clMenuHighlight, "clMenuHighlight"},
      {clMenuText, "clMenuText"}, {clNone, "clNone"}, {clScrollBar, "clScrollBar"},
      {cl3DDkShadow, "cl3DDkShadow"}, {cl3DLight, "cl3DLight"}, {clWindow, "clWindow"},
      {clWindowFrame, "clWindowFrame"}, {clWindowText, "clWindowText"}};
  // Compares the unresolved value, so a system colour yields its own name and not that of the
  // colour it stands for at the moment.
  for (const Named& n : kNames)
    if (n.Value == Color) return n.Name;
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string s = "$";
  // Writes eight digits, highest first, so leading zeros stay: 0x00123456 becomes $00123456.
  for (int shift = 28; shift >= 0; shift -= 4) s += kHex[(Color >> shift) & 0xF];
  return s;
}

// ---- pen, brush, font -------------------------------------------------------------

void TGraphicsObject::Changed() {
  // Raised before the handler runs, so that OnChange already sees the new version.
  ++FVersion;
  if (OnChange) OnChange(this);
}

void TPen::SetColor(TColor Value) {
  if (SetField(FColor, Value)) Changed();
}
void TPen::SetWidth(int32_t Value) {
  if (SetField(FWidth, Value)) Changed();
}
void TPen::SetStyle(TPenStyle Value) {
  if (SetField(FStyle, Value)) Changed();
}
void TPen::SetMode(TPenMode Value) {
  if (SetField(FMode, Value)) Changed();
}
// Copies the fields directly to send one notice instead of four, and sends it even when nothing
// differs. A source that is no TPen, null included, goes to the base class.
void TPen::Assign(const TPersistent* Source) {
  if (auto* p = dynamic_cast<const TPen*>(Source)) {
    FColor = p->FColor;
    FWidth = p->FWidth;
    FStyle = p->FStyle;
    FMode = p->FMode;
    Changed();
    return;
  }
  TPersistent::Assign(Source);
}

void TBrush::SetColor(TColor Value) {
  if (SetField(FColor, Value)) Changed();
}
void TBrush::SetStyle(TBrushStyle Value) {
  if (SetField(FStyle, Value)) Changed();
}
void TBrush::Assign(const TPersistent* Source) {
  if (auto* b = dynamic_cast<const TBrush*>(Source)) {
    FColor = b->FColor;
    FStyle = b->FStyle;
    Changed();
    return;
  }
  TPersistent::Assign(Source);
}

void TFont::SetName(const std::string& Value) {
  if (SetField(FName, Value)) Changed();
}
// Points are 1/72 inch and a size is kept as a negative height: 9 points at 96 pixels per inch are
// stored as -12 and read back as 9. A positive height therefore reads as a negative size.
int32_t TFont::Size() const { return -MulDiv(FHeight, 72, FPixelsPerInch); }
void TFont::SetSize(int32_t Value) { SetHeight(-MulDiv(Value, FPixelsPerInch, 72)); }
void TFont::SetHeight(int32_t Value) {
  if (SetField(FHeight, Value)) Changed();
}
// Only the resolution changes and the pixel height stays, so the size in points shifts: height -12
// is 9 points at 96 but 6 at 144. Zero and below are refused because Size divides by this value.
void TFont::SetPixelsPerInch(int32_t Value) {
  if (Value <= 0 || FPixelsPerInch == Value) return;
  FPixelsPerInch = Value;
  Changed();
}
void TFont::SetColor(TColor Value) {
  if (SetField(FColor, Value)) Changed();
}
void TFont::SetStyle(TFontStyles Value) {
  if (SetField(FStyle, Value)) Changed();
}
void TFont::SetOrientation(int32_t Value) {
  if (SetField(FOrientation, Value)) Changed();
}
void TFont::SetQuality(TFontQuality Value) {
  if (SetField(FQuality, Value)) Changed();
}
void TFont::SetPitch(TFontPitch Value) {
  if (SetField(FPitch, Value)) Changed();
}
void TFont::Assign(const TPersistent* Source) {
  if (auto* f = dynamic_cast<const TFont*>(Source)) {
    FName = f->FName;
    // At equal resolution the height is copied exactly. Otherwise the size in points is kept and
    // this font's own resolution stays: -12 at 96 becomes -18 at 144.
    FHeight = f->FPixelsPerInch == FPixelsPerInch ? f->FHeight : -MulDiv(f->Size(), FPixelsPerInch, 72);
    FColor = f->FColor;
    FStyle = f->FStyle;
    FOrientation = f->FOrientation;
    FQuality = f->FQuality;
    FPitch = f->FPitch;
    Changed();
    return;
  }
  TPersistent::Assign(Source);
}

// ---- graphics ------------------------------------------------------------------

void TGraphic::Progress(TProgressStage Stage, uint8_t Percent) {
  if (OnProgress) OnProgress(this, Stage, Percent);
}

// ---- bitmap ----------------------------------------------------------------------

namespace {
// Swaps the lowest and third bytes and drops the top one: 0xFF8000 becomes 0x0080FF.
constexpr uint32_t Stored(TColor c) {
  return ((c & 0xFFu) << 16) | (c & 0xFF00u) | ((c >> 16) & 0xFFu);
}
// The swap is its own inverse, hence the same expression.
constexpr TColor FromStored(uint32_t v) {
  return ((v & 0xFFu) << 16) | (v & 0xFF00u) | ((v >> 16) & 0xFFu);
}

std::vector<TColor> DefaultPalette(TPixelFormat f) {
  switch (f) {
    case pf1bit:
      return {clBlack, clWhite};
    case pf4bit:
      return {clBlack, clMaroon, clGreen, clOlive, clNavy,  clPurple, clTeal,    clSilver,
              clGray,  clRed,    clLime,  clYellow, clBlue, clFuchsia, clAqua, clWhite};
    case pf8bit: {
      std::vector<TColor> p(256);
      for (uint32_t i = 0; i < 256; ++i) {
        // The index holds three bits of red, three of green and two of blue, each scaled to 0..255
        // with rounding: 146 is 4, 4, 2 and gives 146, 146, 170.
        const uint32_t r = ((i >> 5) * 255 + 3) / 7, g = (((i >> 2) & 7) * 255 + 3) / 7, b = (i & 3) * 85;
        p[i] = RGBToColor(static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b));
      }
      return p;
    }
    default:
      return {};
  }
}
}  // namespace

TBitmap::TBitmap() = default;
TBitmap::TBitmap(int32_t AWidth, int32_t AHeight) { SetSize(AWidth, AHeight); }
TBitmap::~TBitmap() = default;

void TBitmap::NotifyChanged() {
  if (OnChange) OnChange(this);
}

// Keeps the top-left part that both sizes share and whitens the rest. Negative sizes count as 0,
// and an unchanged size sends no notice.
void TBitmap::SetSize(int32_t AWidth, int32_t AHeight) {
  AWidth = std::max(AWidth, 0);
  AHeight = std::max(AHeight, 0);
  if (AWidth == FWidth && AHeight == FHeight) return;
  // Multiplied in 64 bits so that the product cannot wrap. 65536 x 32768 just passes. The throw
  // comes before any field changes, so the bitmap keeps its old content.
  if (static_cast<uint64_t>(AWidth) * static_cast<uint64_t>(AHeight) > (uint64_t{1} << 31))
    throw EOutOfMemory("Bitmap of " + std::to_string(AWidth) + " x " + std::to_string(AHeight) +
                       " pixels is too large");
  // Quantized too, since the palette may have no pure white.
  const uint32_t white = detail::TQuantizer(*this).Stored(clWhite);
  const size_t n = static_cast<size_t>(AWidth) * static_cast<size_t>(AHeight);
  const int32_t cw = std::min(AWidth, FWidth), ch = std::min(AHeight, FHeight);
  // A buffer that would be less than a quarter used is replaced, so a much smaller bitmap gives
  // memory back: with a capacity of 4000, sizes from 1000 to 4000 pixels reuse it.
  if (cw > 0 && ch > 0 && n <= FPixels.capacity() && n >= FPixels.capacity() / 4) {
    // The same buffer again (a control resized to and fro allocates nothing):
    // the kept rows move in place, narrower rows from the first, wider ones
    // from the last, so no row is overwritten before it moved.
    if (n > FPixels.size()) FPixels.resize(n);
    uint32_t* p = FPixels.data();
    const auto row = [&](int32_t y) {
      // A row's old and new places can overlap, which memcpy does not allow.
      std::memmove(p + static_cast<size_t>(y) * AWidth, p + static_cast<size_t>(y) * FWidth,
                   static_cast<size_t>(cw) * 4);
      // This fill can land on old rows as well: from width 4 to 6, row 1 whitens words 10 and 11,
      // where row 2 still lay, so row 2 must have moved already.
      std::fill_n(p + static_cast<size_t>(y) * AWidth + cw, AWidth - cw, white);
    };
    if (AWidth <= FWidth)
      for (int32_t y = 0; y < ch; ++y) row(y);
    else
      for (int32_t y = ch - 1; y >= 0; --y) row(y);
    std::fill(p + static_cast<size_t>(ch) * AWidth, p + n, white);
    // Shrinks only now, because until the rows have moved they lie at the old stride, beyond the
    // new end.
    FPixels.resize(n);
  } else {
    std::vector<uint32_t> px(n, white);
    for (int32_t y = 0; cw > 0 && y < ch; ++y)  // no rows to copy from or into a width of 0
      std::memcpy(&px[static_cast<size_t>(y) * AWidth], &FPixels[static_cast<size_t>(y) * FWidth],
                  static_cast<size_t>(cw) * 4);
    FPixels = std::move(px);
  }
  FWidth = AWidth;
  FHeight = AHeight;
  NotifyChanged();
}

// Palette and 3-3-2 flag are set before Requantize, which reads both. Colours lost to a smaller
// format do not return when a larger one is set later.
void TBitmap::SetPixelFormat(TPixelFormat Value) {
  if (Value == pfCustom) Value = pf32bit;
  if (Value == FPixelFormat) return;
  FPixelFormat = Value;
  FPalette = DefaultPalette(Value);
  FPalette332 = Value == pf8bit;
  Requantize();
  NotifyChanged();
}

namespace detail {

// Holds the palette by address, so a quantizer must not outlive its bitmap. Formats not listed as
// active leave colours as they are.
TQuantizer::TQuantizer(const TBitmap& B)
    : FFormat(B.PixelFormat()),
      FPalette(&B.Palette()),
      FActive(FFormat == pf1bit || FFormat == pf4bit || FFormat == pf8bit || FFormat == pf15bit ||
              FFormat == pf16bit),
      F332(TBitmapAccess::Palette332(B)) {}

// Takes and returns words in stored order, not TColor values.
uint32_t TQuantizer::operator()(uint32_t v) const {
  v &= 0x00FFFFFFu;
  switch (FFormat) {
    case pf15bit:
      // Keeps the top five bits of each channel: 0x123456 becomes 0x103050.
      return v & 0x00F8F8F8u;
    case pf16bit:
      // Green keeps six bits here, so 0x123456 becomes 0x103450.
      return v & 0x00F8FCF8u;
    case pf1bit:
    case pf4bit:
    case pf8bit: {
      const int32_t r = (v >> 16) & 0xFF, g = (v >> 8) & 0xFF, b = v & 0xFF;
      if (F332) {
        // Computes the nearest entry without a search, which holds only for the default 256-colour
        // palette. 146, 146, 170 rounds to 4, 4, 2 and so finds index 146 again.
        const uint32_t r3 = (r * 7 + 127) / 255, g3 = (g * 7 + 127) / 255, b2 = (b * 3 + 127) / 255;
        return qel::Stored((*FPalette)[(r3 << 5) | (g3 << 2) | b2]);
      }
      // Remembers the last colour searched, so runs of one colour cost one search. As this const
      // call writes the memory, threads must not share a quantizer.
      if (v == FKey) return FValue;
      int64_t best = INT64_MAX;
      TColor bc = 0;
      for (TColor c : *FPalette) {
        const int32_t dr = r - GetRValue(c), dg = g - GetGValue(c), db = b - GetBValue(c);
        const int64_t d = int64_t{dr} * dr + int64_t{dg} * dg + int64_t{db} * db;
        // On a tie the earlier entry stays; an empty palette gives black.
        if (d < best) {
          best = d;
          bc = c;
        }
      }
      FKey = v;
      FValue = qel::Stored(bc);
      return FValue;
    }
    default:
      return v;
  }
}

uint32_t TQuantizer::Stored(TColor Color) const {
  // System colours are resolved first, because masking off the top byte would leave just their
  // index.
  const uint32_t v = qel::Stored(ColorToRGB(Color) & 0x00FFFFFFu);
  return FActive ? (*this)(v) : v;
}

}  // namespace detail

void TBitmap::Requantize() {
  const detail::TQuantizer q(*this);
  if (!q.Active()) return;
  // One quantizer serves the whole loop, so its remembered colour carries from pixel to pixel.
  for (uint32_t& p : FPixels) p = q(p);
}

// Rows lie top first, four bytes a pixel without padding, in every pixel format. The pointer lasts
// only until the pixel buffer is replaced, as SetSize may do. Writes through it are neither
// quantized nor announced.
uint8_t* TBitmap::ScanLine(int32_t Row) {
  if (Row < 0 || Row >= FHeight) throw EInvalidGraphicOperation("Scan line index out of range");
  return reinterpret_cast<uint8_t*>(FPixels.data() + static_cast<size_t>(Row) * FWidth);
}
const uint8_t* TBitmap::ScanLine(int32_t Row) const {
  if (Row < 0 || Row >= FHeight) throw EInvalidGraphicOperation("Scan line index out of range");
  return reinterpret_cast<const uint8_t*>(FPixels.data() + static_cast<size_t>(Row) * FWidth);
}

TColor TBitmap::GetPixel(int32_t X, int32_t Y) const {
  // Points outside are answered with a marker instead of an exception, unlike ScanLine.
  if (X < 0 || Y < 0 || X >= FWidth || Y >= FHeight) return clInvalidPixel;
  return FromStored(FPixels[static_cast<size_t>(Y) * FWidth + X] & 0x00FFFFFFu);
}

// Ignores points outside and sends no change notice. Each call builds its own quantizer, so
// nothing is remembered from one pixel to the next.
void TBitmap::SetPixel(int32_t X, int32_t Y, TColor Color) {
  if (X < 0 || Y < 0 || X >= FWidth || Y >= FHeight) return;
  FPixels[static_cast<size_t>(Y) * FWidth + X] = detail::TQuantizer(*this).Stored(Color);
}

// Takes the buffer over unchecked: it must hold Width * Height words in stored order, with colours
// that already suit Format, since nothing is requantized here.
void TBitmapAccess::TakePixels(TBitmap& B, int32_t Width, int32_t Height, std::vector<uint32_t>&& Pixels,
                               TPixelFormat Format, std::vector<TColor> Palette) {
  B.FWidth = Width;
  B.FHeight = Height;
  B.FPixels = std::move(Pixels);
  B.FPixelFormat = Format == pfCustom ? pf32bit : Format;
  // Follows the format, which picks the default when no palette is given.
  B.FPalette = Palette.empty() ? DefaultPalette(B.FPixelFormat) : std::move(Palette);
  // The direct 3-3-2 index is valid only if the given palette equals the default one, entry for
  // entry.
  B.FPalette332 = B.FPixelFormat == pf8bit && B.FPalette == DefaultPalette(pf8bit);
  B.NotifyChanged();
}

// Leaves this bitmap's canvas and handlers alone and sends no notice; Assign does that after the
// copy.
void TBitmap::CopyFrom(const TBitmap& Source) {
  if (&Source == this) return;
  FWidth = Source.FWidth;
  FHeight = Source.FHeight;
  FPixels = Source.FPixels;
  FPixelFormat = Source.FPixelFormat;
  FPalette = Source.FPalette;
  FPalette332 = Source.FPalette332;
}

void TBitmap::Assign(const TPersistent* Source) {
  // Null empties the bitmap but keeps its pixel format and palette.
  if (Source == nullptr) {
    FPixels.clear();
    FWidth = FHeight = 0;
    NotifyChanged();
    return;
  }
  const TBitmap* src = dynamic_cast<const TBitmap*>(Source);
  if (!src) {
    // JPEG and PNG images are copied through the bitmap they hold, including its format and
    // palette.
    if (auto* j = dynamic_cast<const TJPEGImage*>(Source)) src = &j->Bitmap();
    if (auto* p = dynamic_cast<const TPNGImage*>(Source)) src = &p->Bitmap();
  }
  if (!src) {
    TPersistent::Assign(Source);
    return;
  }
  CopyFrom(*src);
  NotifyChanged();
}

TCanvas& TBitmap::Canvas() {
  // Made on first use and then kept, so later calls return the same canvas.
  if (!FCanvas) FCanvas = std::make_unique<TCanvas>(this);
  return *FCanvas;
}

}  // namespace qel
