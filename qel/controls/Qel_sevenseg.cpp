/*
 * Draws a caption in seven-segment digits by copying ready-made cells out of a glyph cache.
 * Building runs in a fixed order: the segment pictures are recoloured, each character is composed
 * on the master digit, and that digit is shrunk into its cell. CharList ties the two halves
 * together, since a character's index there is also its cell number in the cache. Setters that
 * affect the look or size of a cell go through Rebuild, while a new caption only paints and a new
 * frame style only invalidates. CreateImageCache and Paint work out the cell size with the same
 * formula, so a change to one must be made in the other.
 */
#include "qel/controls/Qel_sevenseg.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "qel/controls/detail/Resources.h"
#include "qel/platform/SysUtils.h"
#include "qel/platform/System.h"

namespace qel {

namespace {

constexpr int32_t kDigitW = 312, kDigitH = 432;
constexpr long double kMaxCachePixels = 1 << 22;

// Where the master digit takes each segment (1 top, 2 upper left, 3 upper
// right, 4 middle, 5 lower left, 6 lower right, 7 bottom).
constexpr TPoint kSegmentAt[7] = {{94, 0}, {37, 23}, {244, 23}, {57, 197}, {0, 220}, {207, 220}, {20, 394}};
constexpr TPoint kPointAt{269, 394}, kPlusAt{57, 120}, kColonAt{122, 121}, kDegreeAt{150, 0};

// The lit segments of '0'..'9', '-' and 'A'..'F'.
const char* LitSegments(char32_t c) {
  // Each string lists segment numbers, which CreateDigit turns into indexes of kSegmentAt. "36",
  // for example, lights the upper right and lower right segments and so shows a 1.
  static const char* const digits[10] = {"123567", "36",     "13457", "13467",   "2346",
                                         "12467",  "124567", "136",   "1234567", "123467"};
  static const char* const letters[6] = {"123456", "24567", "1257", "34567", "12457", "1245"};
  if (c >= '0' && c <= '9') return digits[c - '0'];
  if (c >= 'A' && c <= 'F') return letters[c - 'A'];
  if (c >= 'a' && c <= 'f') return letters[c - 'a'];
  if (c == '-') return "4";
  return "";
}

// Decoded once, on first use. DecodeUtf8 moves i past the whole character, so the two-byte degree
// sign fills one entry and the positions after it stay in step with the cache cells.
const std::array<char32_t, 21>& CharList() {
  static const std::array<char32_t, 21> list = [] {
    std::array<char32_t, 21> l{};
    size_t i = 0, k = 0;
    while (i < SevenSegCharList.size() && k < l.size()) l[k++] = DecodeUtf8(SevenSegCharList, i);
    return l;
  }();
  return list;
}

std::unique_ptr<TBitmap> Segment(const char* Name) {
  auto b = std::make_unique<TBitmap>();
  b->LoadFromResourceName(widget::HInstance(), Name);
  b->SetPixelFormat(pf32bit);
  return b;
}

// Resolves system colours and drops the high byte, so the result can be compared with and turned
// into pixel values.
TColor Plain(TColor c) { return ColorToRGB(c) & 0xFFFFFF; }

int32_t Clamp32(int64_t v) { return ClampToInt<int32_t>(static_cast<long double>(v)); }

}  // namespace

TSevenSeg::TSevenSeg(TComponent* AOwner)
    : TGraphicControl(AOwner),
      DigImg(std::make_unique<TBitmap>(kDigitW, kDigitH)),
      SegHorz(Segment("SEGHORZ")),
      SegVert(Segment("SEGVERT")),
      SegDot(Segment("SEGDOT")),
      SegPlus(Segment("SEGPLUS")),
      SegColon(Segment("SEGCOLON")),
      SegDeg(Segment("SEGDEG")),
      ImgCache(std::make_unique<TBitmap>()) {
  // CreateDigit reads the master digit through Bits as one 32-bit value per pixel, so this format
  // must be set before the first cache is built.
  DigImg->SetPixelFormat(pf32bit);
  ImgCache->SetPixelFormat(pf32bit);
  SetBounds(Left(), Top(), 216, 76);
  FWidth = Width();
  FHeight = Height();
  CreateImageCache();
}

TSevenSeg::~TSevenSeg() = default;

// ---- building the glyphs ---------------------------------------------------------------

void TSevenSeg::ColorizeSegments(TColor Color) {
  TColor c = Plain(Color);
  if (c == 0xFFFFFF) c = 0xFEFEFE;  // stays apart from the white background
  // Fills the area that has the colour found at the seed point, whatever that colour is. That is
  // why the same pictures can be recoloured again and again without reloading them.
  auto fill = [c](TBitmap& b, int32_t x, int32_t y) {
    b.Canvas().Brush().SetStyle(bsSolid);
    b.Canvas().Brush().SetColor(c);
    b.Canvas().FloodFill(x, y, b.GetPixel(x, y), fsSurface);
  };
  for (TBitmap* b : {SegVert.get(), SegHorz.get(), SegDot.get(), SegPlus.get()}) fill(*b, b->Width() / 2, b->Height() / 2);
  // The colon's two dots are separate areas and need a seed each, one near the lower left corner
  // and one near the upper right. The degree sign is seeded near its left edge instead of at its
  // centre.
  fill(*SegColon, 18, SegColon->Height() - 18);
  fill(*SegColon, SegColon->Width() - 18, 18);
  fill(*SegDeg, 25, SegDeg->Height() / 2);
}

void TSevenSeg::CreateDigit(char32_t Ch, bool Point) {
  TCanvas& c = DigImg->Canvas();
  c.SetCopyMode(cmSrcCopy);
  c.Brush().SetStyle(bsSolid);
  c.Brush().SetColor(clWhite);
  c.FillRect(Rect(0, 0, kDigitW, kDigitH));
  // Segments are combined with AND over a white ground. White leaves the pixels below unchanged,
  // so the white corners of one picture do not erase a neighbour whose rectangle it overlaps.
  c.SetCopyMode(cmSrcAnd);
  c.Brush().SetColor(Plain(FColorBakG));
  if (Ch == '+') {
    c.Draw(kPlusAt.X, kPlusAt.Y, *SegPlus);
  } else if (Ch == ':') {
    c.Draw(kColonAt.X, kColonAt.Y, *SegColon);
  } else if (Ch == 0xB0) {
    c.Draw(kDegreeAt.X, kDegreeAt.Y, *SegDeg);
  } else if (Ch == '.' || Ch == ',') {
    // A point on its own lights no segments. This builds the last cell of the cache, from which
    // Paint takes the point for every other character.
    Point = true;
  } else {
    for (const char* s = LitSegments(Ch); *s; ++s) {
      // Segments 1, 4 and 7 (k = 0, 3 and 6) are the horizontal ones and the other four are
      // vertical.
      const int k = *s - '1';
      c.Draw(kSegmentAt[k].X, kSegmentAt[k].Y, k == 0 || k == 3 || k == 6 ? *SegHorz : *SegVert);
    }
  }
  if (Point) c.Draw(kPointAt.X, kPointAt.Y, *SegDot);
  c.SetCopyMode(cmSrcCopy);
  // The background: the white area around (1, 1).  The pictures leave no
  // white enclosed on any character (the resources' tests check that), so
  // that area is all the white there is, and one pass fills it.
  const TColor b = Plain(FColorBakG);
  // A TColor keeps red in its low byte while a pixel keeps blue there, so the outer bytes change
  // places: 0x0000FF (red) becomes 0xFF0000.
  const uint32_t back = (b & 0xFF) << 16 | (b & 0xFF00) | (b >> 16 & 0xFF);  // pixels hold 0x00RRGGBB
  uint32_t* px = DigImg->Bits();
  for (int32_t i = 0; i < kDigitW * kDigitH; ++i)
    if ((px[i] & 0xFFFFFF) == 0xFFFFFF) px[i] = back;
}

void TSevenSeg::CreateImageCache() {
  // With the default settings dw = (216 - 16) / 4 - 2 = 48 and ch = 76 - 16 = 60. The 64-bit
  // arithmetic keeps extreme margins from overflowing.
  const int64_t dw = (int64_t{Width()} - 2 * int64_t{FMargin}) / FNumDigits - FInterDigDist;
  const int64_t ch = int64_t{Height()} - 2 * int64_t{FMargin};
  if (dw <= 0 || ch <= 0) {
    ImgCache->SetSize(0, 0);
    // A cell width of 0 tells Paint that there is nothing to copy.
    FCellW = FCellH = 0;
    return;
  }
  const long double pixels = 21.0L * dw * ch;
  // Both sides shrink by the square root of the excess, which keeps the proportions. Cells of 1000
  // x 800 need 16,800,000 pixels, so the scale is about 0.4997, the cells become 499 x 399 and the
  // cache takes 4,181,121 pixels.
  const long double scale = pixels > kMaxCachePixels ? std::sqrt(kMaxCachePixels / pixels) : 1.0L;
  FCellW = std::max<int32_t>(1, static_cast<int32_t>(dw * scale));
  FCellH = std::max<int32_t>(1, static_cast<int32_t>(ch * scale));
  ImgCache->SetSize(21 * FCellW, FCellH);
  TCanvas& c = ImgCache->Canvas();
  c.SetCopyMode(cmSrcCopy);
  c.Brush().SetStyle(bsSolid);
  c.Brush().SetColor(Plain(FColorBakG));
  c.FillRect(Rect(0, 0, 21 * FCellW, FCellH));
  // Must come before the loop, because CreateDigit draws the segment pictures in whatever colour
  // they have at that moment.
  ColorizeSegments(FColorTxt);
  c.SetStretchBltMode(smHalftone);
  for (int32_t i = 0; i < 21; ++i) {
    CreateDigit(CharList()[static_cast<size_t>(i)], false);
    c.StretchDraw(Rect(i * FCellW, 0, (i + 1) * FCellW, FCellH), *DigImg);
  }
}

void TSevenSeg::Rebuild() {
  CreateImageCache();
  Paint();
}

// ---- painting ------------------------------------------------------------------------------

void TSevenSeg::Paint() {
  TGraphicControl::Paint();
  if (!Visible() && !ComponentState().Contains(csDesigning)) return;
  const int32_t W = Width(), H = Height();
  const TBitmap* surface = Canvas().Surface();
  // The buffer is no larger than the surface it will be copied to, and empty when there is no
  // surface. The layout below still uses the full W and H, so whatever lies beyond the buffer is
  // clipped.
  TBitmap bmp(std::min(W, surface ? surface->Width() : 0), std::min(H, surface ? surface->Height() : 0));
  bmp.SetPixelFormat(pf32bit);
  TCanvas& c = bmp.Canvas();
  c.Font().Assign(&Font());
  c.Brush().SetColor(Plain(FColorBakG));
  c.FillRect(Rect(0, 0, W, H));
  const int64_t dw = (int64_t{W} - 2 * int64_t{FMargin}) / FNumDigits - FInterDigDist;
  const int64_t ch = int64_t{H} - 2 * int64_t{FMargin};
  if (dw > 0 && ch > 0 && FCellW > 0) {
    // the caption as characters (code points)
    std::vector<char32_t> text;
    // The loop has no increment of its own, as DecodeUtf8 advances i.
    for (size_t i = 0; i < FCaption.size();) text.push_back(DecodeUtf8(FCaption, i));
    auto isPoint = [](char32_t ch) { return ch == '.' || ch == ','; };
    const int32_t cw = FCellW, cch = FCellH;
    size_t i = 0;
    // One pass fills one position and takes one or two characters. "1..2" gives a 1 with its
    // point, a blank with its point, then a 2.
    for (int32_t j = 0; j < FNumDigits && i < text.size(); ++j) {
      char32_t ch32 = text[i];
      bool point = false;
      if (isPoint(ch32)) {
        ch32 = ' ';
        point = true;
        i += 1;
      } else if (i + 1 < text.size() && isPoint(text[i + 1])) {
        point = true;
        i += 2;
      } else {
        i += 1;
      }
      if (ch32 >= 'a' && ch32 <= 'z') ch32 -= 'a' - 'A';
      const int64_t x0 = int64_t{FMargin} + (dw + FInterDigDist) * j;
      const int32_t left = Clamp32(x0), right = Clamp32(x0 + dw);
      const int32_t top = Clamp32(FMargin), bottom = Clamp32(int64_t{H} - FMargin);
      const auto& list = CharList();
      const auto found = std::find(list.begin(), list.end(), ch32);
      // A character missing from the list, such as the blank set above, leaves the background
      // showing but still uses up its position.
      if (found != list.end()) {
        const int32_t k = static_cast<int32_t>(found - list.begin());
        c.CopyRect(Rect(left, top, right, bottom), *ImgCache, Rect(k * cw, 0, (k + 1) * cw, cch));
      }
      // The copied corner starts at 5/6 of the cell, which is (260, 360) on the master digit, and
      // the point picture is placed inside it at (269, 394). For a cell of 48 x 60 the corner is 8
      // x 10 pixels.
      if (point) {
        // the lower right part of the "." cell
        c.CopyRect(Rect(Clamp32(x0 + 5 * dw / 6), Clamp32(FMargin + 5 * ch / 6), right, bottom), *ImgCache,
                   Rect(20 * cw + 5 * cw / 6, 5 * cch / 6, 21 * cw, cch));
      }
    }
  }
  DrawFrame(c, FFrameStyle, 0, 0, W - 1, H - 1, 0xFFFFFF, 0xC0C0C0, 0x808080, clBlack, clBlack);
  Canvas().SetCopyMode(cmSrcCopy);
  Canvas().Draw(0, 0, bmp);
}

// ---- setters and resizing ------------------------------------------------------------------

void TSevenSeg::SetCaption(const std::string& Value) {
  if (SetField(FCaption, Value)) Paint();
}

void TSevenSeg::SetColorBackGnd(TColor Value) {
  if (SetField(FColorBakG, Value)) Rebuild();
}

void TSevenSeg::SetColorText(TColor Value) {
  if (SetField(FColorTxt, Value)) Rebuild();
}

void TSevenSeg::SetNumDigits(int32_t Value) {
  // The test comes first, so FNumDigits stays at 1 or more and can be used as a divisor.
  if (Value >= 1 && Value <= 32 && SetField(FNumDigits, Value)) Rebuild();
}

void TSevenSeg::SetMargin(int32_t Value) {
  // The limit leaves the cells some height: at 76 pixels the largest margin is 37, which gives
  // cells 2 pixels high.
  if (Value != FMargin && SetField(FMargin, std::min(Value, Height() / 2 - 1))) Rebuild();
}

void TSevenSeg::SetInterDigDist(int32_t Value) {
  if (SetField(FInterDigDist, std::min(Value, 255))) Rebuild();
}

void TSevenSeg::SetFrameStyle(TFrameStyle Value) {
  if (SetField(FFrameStyle, Value)) Invalidate();
}

void TSevenSeg::SetColorScheme(TColorScheme Value) {
  if (!SetField(FColorScheme, Value)) return;
  FColGrayLine = Value == csSystem ? clBtnShadow : 0x808080;
  FColWhiteLine = Value == csSystem ? clBtnHighlight : clWhite;
  Invalidate();
}

void TSevenSeg::Resize() {
  // FWidth and FHeight hold the size the cache was last built for, so a call that brings no new
  // size costs no rebuild.
  if (Width() != FWidth || Height() != FHeight) {
    FWidth = Width();
    FHeight = Height();
    Rebuild();
  }
  TGraphicControl::Resize();
}

void TSevenSeg::Assign(const TPersistent* Source) {
  const auto* s = dynamic_cast<const TSevenSeg*>(Source);
  if (!s) {
    TGraphicControl::Assign(Source);
    return;
  }
  if (s == this) return;
  FColorBakG = s->FColorBakG;
  FColorTxt = s->FColorTxt;
  FNumDigits = s->FNumDigits;
  FCaption = s->FCaption;
  FFrameStyle = s->FFrameStyle;
  FColBlackLine = s->FColBlackLine;
  FColGrayLine = s->FColGrayLine;
  FColWhiteLine = s->FColWhiteLine;
  FColorScheme = s->FColorScheme;
  FMargin = s->FMargin;
  FInterDigDist = s->FInterDigDist;
  // Pixels are copied into this control's own bitmaps, so the two displays share none. The segment
  // pictures come along in their current colour, which matches the copied cache.
  DigImg->CopyFrom(*s->DigImg);
  for (auto [mine, theirs] : {std::pair{&SegHorz, &s->SegHorz}, std::pair{&SegVert, &s->SegVert},
                              std::pair{&SegDot, &s->SegDot}, std::pair{&SegPlus, &s->SegPlus},
                              std::pair{&SegColon, &s->SegColon}, std::pair{&SegDeg, &s->SegDeg}})
    (*mine)->CopyFrom(**theirs);
  ImgCache->CopyFrom(*s->ImgCache);
  FCellW = s->FCellW;
  FCellH = s->FCellH;
  // the cache fits the size it was built for
  FWidth = s->FWidth;
  FHeight = s->FHeight;
  // The control keeps its own size. When that differs from the source's, the copied cells do not
  // fit and are built again from the settings just copied.
  if (Width() != FWidth || Height() != FHeight) {
    FWidth = Width();
    FHeight = Height();
    CreateImageCache();
  }
  Invalidate();
}

void TSevenSeg::AssignTo(TPersistent* Dest) const {
  if (auto* d = dynamic_cast<TSevenSeg*>(Dest))
    d->Assign(this);
  else
    TGraphicControl::AssignTo(Dest);
}

}  // namespace qel
