/*
 * Draws a text as a grid of square dots into an off-screen bitmap and copies the finished picture
 * to the control's canvas. A glyph matrix, either loaded from a resource or sampled from a font,
 * supplies the dots; it is rebuilt when the font changes. Property setters store their value, redo
 * height or centring where they handle it, and call Paint. A timer tick shifts the scroll offsets
 * that Paint adds to the text position. Looping relies on the text length measured by the last
 * Paint, so a paint has to come before the first wrap.
 */
#include "qel/controls/Qel_rasterlab.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <limits>
#include <span>
#include <vector>

#include "qel/controls/detail/Resources.h"
#include "qel/platform/SysUtils.h"
#include "qel/platform/System.h"

namespace qel {

namespace {

// Scroll offsets stop here when the text does not loop.
constexpr int64_t kMaxOffset = int64_t{1} << 30;

int32_t Clamp32(int64_t v) { return ClampToInt<int32_t>(static_cast<long double>(v)); }

// The built-in font from the library's table: codes 32..255, 14 bytes each
// (first and last column, rows 0..11).
const TRDCharMatrix& BuiltInFont() {
  // Built on the first call and shared by all later ones.
  static const TRDCharMatrix font = [] {
    TRDCharMatrix m;
    m.FontWidth = 7;
    m.FontHeight = 12;
    const std::span<const uint8_t> table = LoadResourceData(widget::HInstance(), "DOTFONT7X12");
    for (size_t code = 32; code < 256; ++code) {
      // Code 65 starts at (65 - 32) * 14 = 462: its columns are bytes 462 and 463, its rows bytes
      // 464 to 475.
      const size_t at = (code - 32) * 14;
      // A table that ends early leaves the remaining glyphs zeroed, which draws them as one blank
      // column.
      if (at + 14 > table.size()) break;
      m.LeftMostBit[code] = table[at];
      m.RightMostBit[code] = table[at + 1];
      for (size_t r = 0; r < 12; ++r) m.BitData[code][r] = table[at + 2 + r];
    }
    return m;
  }();
  return font;
}

// The characters of a text as codes of the matrix.
std::vector<uint8_t> Codes(const std::string& Text) {
  std::vector<uint8_t> out;
  out.reserve(Text.size());
  for (size_t i = 0; i < Text.size();) {
    // DecodeUtf8 has to move i forward, since the loop has no step of its own.
    const uint32_t cp = DecodeUtf8(Text, i);
    out.push_back(cp > 255 ? 127 : static_cast<uint8_t>(cp));
  }
  return out;
}

}  // namespace

TRasterLab::TRasterLab(TComponent* AOwner) : TGraphicControl(AOwner) {
  SetControlStyle(ControlStyle().Include(csOpaque));
  SetBounds(Left(), Top(), 400, 68);
  Font().SetName("default");
  Font().SetSize(8);
  // CMFontChanged does nothing until FConstructed is set, so the matrix is built here once, after
  // both font settings, and not during them.
  FCMat = CreateBitFont(&Font());
  FConstructed = true;
}

TRasterLab::~TRasterLab() = default;

// ---- fonts ------------------------------------------------------------------------------

TRDCharMatrix TRasterLab::CreateBitFont(const TFont* Font) const {
  if (!Font || LowerCase(Font->Name()) == "default") return BuiltInFont();
  TRDCharMatrix m;
  TBitmap b(65, 65);
  b.SetPixelFormat(pf32bit);
  TCanvas& c = b.Canvas();
  c.Font().Assign(Font);
  c.Font().SetColor(clBlack);
  c.Font().SetOrientation(0);
  c.Brush().SetStyle(bsSolid);
  c.Brush().SetColor(clWhite);
  for (uint32_t code = 32; code < 256; ++code) {
    // Wipes the previous glyph, whose pixels would otherwise be sampled into this one.
    c.FillRect(Rect(0, 0, 65, 65));
    std::string ch;
    AppendUtf8(ch, code);
    c.TextOut(0, 0, ch);
    int32_t left = 31, right = 0, lastRow = -1;
    for (int32_t r = 0; r < 32; ++r) {
      uint32_t bits = 0;
      for (int32_t col = 0; col < 32; ++col)
        if (b.GetPixel(col, r) != clWhite) bits |= uint32_t{1} << col;
      m.BitData[code][static_cast<size_t>(r)] = bits;
      // An empty row must not reach the bit counts below: countr_zero(0) is 32, which is no
      // column.
      if (bits == 0) continue;
      lastRow = r;
      // The lowest set bit is the leftmost dot and the highest the rightmost: bits 01100 give
      // columns 2 and 3.
      left = std::min(left, std::countr_zero(bits));
      right = std::max(right, 31 - std::countl_zero(bits));
    }
    m.LeftMostBit[code] = static_cast<uint8_t>(left);
    m.RightMostBit[code] = static_cast<uint8_t>(right);
    // Height counts from row 0, not from the first inked row, so all glyphs keep their common
    // vertical position. A last inked row of 8 needs a height of 9.
    m.FontHeight = std::max(m.FontHeight, lastRow + 1);
    m.FontWidth = std::max(m.FontWidth, right - left + 1);
  }
  // A space has no dots to measure, so its columns are set by hand. This waits for the loop to end
  // because it needs the final FontWidth: 9 gives columns 0 to 4.
  m.LeftMostBit[32] = 0;
  m.RightMostBit[32] = static_cast<uint8_t>(m.FontWidth / 2);
  return m;
}

void TRasterLab::SetCharMatrix(const TRDCharMatrix& Value) {
  // The given matrix lasts until the next font change, which builds a new one over it.
  FCMat = Value;
  Paint();
}

void TRasterLab::CMFontChanged() {
  TGraphicControl::CMFontChanged();
  if (!FConstructed) return;
  // The matrix comes first, because AdjustHeight and Recenter both measure with it.
  FCMat = CreateBitFont(&Font());
  if (FAutoHeight) AdjustHeight();
  if (FAutoCenter) Recenter();
  Paint();
}

// ---- geometry -----------------------------------------------------------------------------

int32_t TRasterLab::FrameMargin() const {
  switch (FFrameStyle) {
    case fsNone:
      return 0;
    case fsEmbossed:
    case fsEngraved:
      return 2;
    default:
      return 1;
  }
}

// Adds up the same steps that PaintString advances by, without drawing; keep the two in agreement.
// With pitch 4, a glyph in columns 1 to 5 takes 4 * (5 - 1 + 2) = 24 pixels, the gap included; in
// a fixed cell of 7 columns it takes 32.
int64_t TRasterLab::CalcTextBitLength(const std::string& Text) const {
  const int64_t p = Pitch();
  int64_t len = 0;
  for (uint8_t code : Codes(Text))
    len += FProportional ? p * (int64_t{FCMat.RightMostBit[code]} - FCMat.LeftMostBit[code] + 2)
                         : p * FCMat.FontWidth + p;
  return len;
}

void TRasterLab::AdjustHeight() {
  // Pitch 4, 12 rows and a margin of 1 give a height of 49.
  SetHeight(Clamp32(FrameMargin() + int64_t{Pitch()} * FCMat.FontHeight));
}

void TRasterLab::Recenter() {
  // A width of 400, a text of 96 and a margin of 1 give (400 - 96) / 2 + 1 + 1 = 154. A text wider
  // than the control can start at a negative position. The field is set directly, so the caller
  // has to repaint.
  FXPos = Clamp32((int64_t{Width()} - CalcTextBitLength(FLabText)) / 2 + FrameMargin() + 1);
}

// ---- painting -------------------------------------------------------------------------------

int64_t TRasterLab::PaintString(TCanvas& C, int64_t X, int64_t Y) {
  const int64_t p = Pitch();
  const int64_t w = C.Surface() ? C.Surface()->Width() : 0;
  const int64_t h = C.Surface() ? C.Surface()->Height() : 0;
  const int32_t H = Height();
  // SetCharMatrix accepts any height, while BitData holds 32 rows per glyph.
  const int32_t rows = std::clamp(FCMat.FontHeight, 0, 32);
  const bool rowsVisible = Y < h && Y + p * rows > 0;
  C.Brush().SetStyle(bsSolid);
  // Blanks the raster column left of x, so that unlit dots do not show between characters. With x
  // = 25 and pitch 4 it fills pixels 21 to 23; at spacing 1, Paint has already given pixel 24 the
  // background colour. It runs once before the text and then after each character.
  auto gapColumn = [&](int64_t x) {
    if (FCharBlockMode != rdbmOn || x - p >= w || x - 1 <= 0) return;
    C.Brush().SetColor(FColorLabBakG);
    C.FillRect(Rect(Clamp32(x - p), 0, Clamp32(x - 1), H));
  };
  int64_t x = X;
  gapColumn(x);
  for (uint8_t code : Codes(FLabText)) {
    const int32_t first = FProportional ? FCMat.LeftMostBit[code] : 0;
    const int32_t last = FProportional ? FCMat.RightMostBit[code] : FCMat.FontWidth - 1;
    const int64_t advance = (int64_t{last} - first + 1) * p;
    // only characters within the picture are drawn; the others only count
    if (rowsVisible && x < w && x + advance > 0) {
      C.Brush().SetColor(FColorDotOn);
      for (int32_t r = 0; r < rows; ++r) {
        const uint32_t bits = FCMat.BitData[code][static_cast<size_t>(r)];
        // Columns stay within 0 to 31, as a shift of a 32-bit value by 32 or more is undefined.
        for (int32_t col = std::max(first, 0); col <= std::min(last, 31); ++col) {
          if (!(bits >> col & 1)) continue;
          const int32_t dx = Clamp32(x + (col - first) * p), dy = Clamp32(Y + r * p);
          if (FDotSize == 1)
            C.SetPixels(dx, dy, FColorDotOn);
          else
            C.FillRect(Rect(dx, dy, dx + FDotSize, dy + FDotSize));
        }
      }
    }
    x += FProportional ? advance + p : p * FCMat.FontWidth + p;
    gapColumn(x);
  }
  // The length does not depend on X, and it is complete even when nothing was visible, because
  // scrolled-out text must still be measured. It is one more than CalcTextBitLength gives: 25 for
  // a single 24-pixel character.
  return x - X + 1;
}

void TRasterLab::Paint() {
  TGraphicControl::Paint();
  // A hidden control returns before the text is measured, so FTextBitLength keeps its earlier
  // value.
  if (!Visible() && !ComponentState().Contains(csDesigning)) return;
  const int32_t W = Width(), H = Height();
  const TBitmap* surface = Canvas().Surface();
  // The bitmap never exceeds the target surface, however large the control; the drawing below
  // still uses the full W and H.
  TBitmap bmp(std::min(W, surface ? surface->Width() : 0), std::min(H, surface ? surface->Height() : 0));
  bmp.SetPixelFormat(pf32bit);
  TCanvas& c = bmp.Canvas();
  c.Font().Assign(&Font());
  // With a raster, the area is first filled with the unlit colour; the spacing lines drawn next in
  // the background colour cut it into dots.
  const TColor back = FCharBlockMode != rdbmOff ? FColorDotOff : FColorLabBakG;
  c.Pen().SetColor(back);
  c.Brush().SetStyle(bsSolid);
  c.Brush().SetColor(back);
  if (FFrameStyle == fsNone)
    c.Rectangle(0, 0, W, H);
  else
    c.Rectangle(1, 1, W - 1, H - 1);
  const int64_t p = Pitch();
  const int64_t x0 = int64_t{FXPos} + FScrollPosX, y0 = int64_t{FYPos} + FScrollPosY;
  if (FCharBlockMode != rdbmOff && FDotSpacing > 0) {
    c.Brush().SetColor(FColorLabBakG);
    for (int64_t b = 0; b <= H / p + 1; ++b)
      for (int32_t k = 1; k <= FDotSpacing; ++k) {
        // The remainder ties the raster to the text, so lit dots cover unlit ones exactly. With
        // pitch 4, spacing 1 and y0 = 1 the lines fall on 0, 4, 8. A negative y0 keeps its sign in
        // the remainder, yet y0 = -3 gives -4, 0, 4, the same grid.
        const int32_t y = Clamp32(y0 % p + b * p - FDotSpacing - 1 + k);
        c.FillRect(Rect(0, y, W, y + 1));
      }
    for (int64_t b = 0; b <= W / p + 1; ++b)
      for (int32_t k = 1; k <= FDotSpacing; ++k) {
        const int32_t x = Clamp32(x0 % p + b * p - FDotSpacing - 1 + k);
        c.FillRect(Rect(x, 0, x + 1, H));
      }
  }
  // Lit dots go over the raster. The length is kept for ScrollTimerEvent, which wraps by it.
  FTextBitLength = Clamp32(PaintString(c, x0, y0));
  auto path = [&](TColor Color, std::initializer_list<TPoint> Points) {
    c.Pen().SetColor(Color);
    const TPoint* q = Points.begin();
    c.MoveTo(q->X, q->Y);
    for (++q; q != Points.end(); ++q) c.LineTo(q->X, q->Y);
  };
  auto outline = [&](TColor Color, int32_t l, int32_t t, int32_t r, int32_t b) {
    path(Color, {{l, t}, {r, t}, {r, b}, {l, b}, {l, t}});
  };
  const TColor black = FColBlackLine, grey = FColGrayLine, white = FColWhiteLine;
  // The frame is drawn after the text, so dots scrolling to the edge pass beneath it.
  switch (FFrameStyle) {
    case fsSimple:
      outline(grey, 0, 0, W - 1, H - 1);
      break;
    case fsLowered:
    case fsRaised: {
      const bool lowered = FFrameStyle == fsLowered;
      path(lowered ? black : white, {{1, H - 3}, {1, 1}, {W - 2, 1}});
      if (lowered)
        path(white, {{2, H - 1}, {W - 1, H - 1}, {W - 1, 0}});
      else
        path(black, {{0, H - 1}, {W - 1, H - 1}, {W - 1, 0}});
      outline(grey, 0, 0, W - 2, H - 2);
      break;
    }
    case fsEmbossed:
    case fsEngraved:
      // The second outline is shifted by one pixel and covers the first where they cross, so their
      // order matters.
      outline(FFrameStyle == fsEmbossed ? grey : white, 1, 1, W - 1, H - 1);
      outline(FFrameStyle == fsEmbossed ? white : grey, 0, 0, W - 2, H - 2);
      break;
    default:
      break;
  }
  Canvas().SetCopyMode(cmSrcCopy);
  Canvas().Draw(0, 0, bmp);
}

// ---- setters ----------------------------------------------------------------------------------

void TRasterLab::SetText(const std::string& Value) {
  if (!SetField(FLabText, Value)) return;
  // The new text must be stored first, since Recenter measures FLabText.
  if (FAutoCenter) Recenter();
  Paint();
}

void TRasterLab::SetPosX(int32_t Value) {
  if (SetField(FXPos, Value)) Paint();
}
void TRasterLab::SetPosY(int32_t Value) {
  if (SetField(FYPos, Value)) Paint();
}

void TRasterLab::SetAutoCenter(bool Value) {
  if (!SetField(FAutoCenter, Value)) return;
  if (Value)
    Recenter();
  else
    FXPos = 1;
  Paint();
}

void TRasterLab::SetAutoHeight(bool Value) {
  if (!SetField(FAutoHeight, Value)) return;
  if (Value) AdjustHeight();
  Paint();
}

void TRasterLab::SetProportional(bool Value) {
  if (SetField(FProportional, Value)) Paint();
}

void TRasterLab::SetDotSize(int32_t Value) {
  // The lower bound of 1 keeps Pitch() above zero, and Paint divides by it.
  if (!SetField(FDotSize, std::clamp(Value, 1, 32))) return;
  if (FAutoHeight) AdjustHeight();
  if (FAutoCenter) Recenter();
  Paint();
}

void TRasterLab::SetDotSpacing(int32_t Value) {
  if (!SetField(FDotSpacing, std::clamp(Value, 0, 3))) return;
  if (FAutoHeight) AdjustHeight();
  if (FAutoCenter) Recenter();
  Paint();
}

void TRasterLab::SetCharBlockMode(TRDBlockMode Value) {
  if (SetField(FCharBlockMode, Value)) Paint();
}
void TRasterLab::SetColorLabBakG(TColor Value) {
  if (SetField(FColorLabBakG, Value)) Paint();
}
void TRasterLab::SetColorDotOn(TColor Value) {
  if (SetField(FColorDotOn, Value)) Paint();
}
void TRasterLab::SetColorDotOff(TColor Value) {
  if (SetField(FColorDotOff, Value)) Paint();
}
void TRasterLab::SetFrameStyle(TFrameStyle Value) {
  if (SetField(FFrameStyle, Value)) Paint();
}

void TRasterLab::SetColorScheme(TColorScheme Value) {
  if (!SetField(FColorScheme, Value)) return;
  // Any scheme but csSystem gets the fixed grey and white; the black line colour is left alone.
  FColGrayLine = Value == csSystem ? clBtnShadow : 0x808080;
  FColWhiteLine = Value == csSystem ? clBtnHighlight : clWhite;
  Paint();
}

// ---- scrolling ----------------------------------------------------------------------------------

void TRasterLab::UpdateTimer() {
  // The old timer goes first, so a call restarts the interval and can also just stop the timer
  // when a condition fails.
  KillTimer(1);
  if (FScrollIv > 0 && FScrollMode != rdsmOff && FScrTimerEnabled && !SetTimer(1, static_cast<uint32_t>(FScrollIv)))
    throw EQELRasterLabError(ComponentMessage(this, "no timer available"));
}

void TRasterLab::SetScrollMode(TRDScrollMode Value) {
  if (!SetField(FScrollMode, Value)) return;
  if (!ComponentState().Contains(csDesigning)) {
    FScrTimerEnabled = Value != rdsmOff;
    UpdateTimer();
  }
  // Other modes keep the offsets, so a change of direction carries on from where the text stands.
  if (Value == rdsmOff) {
    FScrollPosX = FScrollPosY = 0;
    Paint();
  }
}

void TRasterLab::SetScrollInterval(int32_t Value) {
  if (SetField(FScrollIv, std::max(Value, 10))) UpdateTimer();
}

void TRasterLab::SetScrollIncrement(int32_t Value) {
  if (Value == 0) Value = 1;
  if (Value == FScrollInc) return;
  // Direction comes from the scroll mode, so the sign is dropped: -5 becomes 5. The smallest int32
  // has no positive counterpart and becomes the largest value instead.
  FScrollInc = Value == std::numeric_limits<int32_t>::min() ? std::numeric_limits<int32_t>::max() : std::abs(Value);
  UpdateTimer();
}

void TRasterLab::SetScrollLoop(bool Value) {
  FScrollLoop = Value;
  Paint();
}

void TRasterLab::WMTimer(int32_t TimerID) {
  TGraphicControl::WMTimer(TimerID);
  if (TimerID == 1) DoTimer();
}

void TRasterLab::DoTimer() {
  // The loop-restart handler may delete this control during the step, so the token is checked
  // before OnScrollTimer is touched.
  TAliveToken alive(this);
  ScrollTimerEvent();
  if (alive && OnScrollTimer) OnScrollTimer(this);
}

void TRasterLab::DoScrLoopRestart() {
  if (OnScrollLoopRestart) OnScrollLoopRestart(this);
}

void TRasterLab::ScrollTimerEvent() {
  const int64_t inc = FScrollInc, len = FTextBitLength, tall = int64_t{Pitch()} * FCMat.FontHeight;
  // The sum is formed in 64 bits and clamped before narrowing, so even the largest increment
  // cannot overflow the offset.
  auto move = [](int32_t& Offset, int64_t By) { Offset = static_cast<int32_t>(std::clamp(Offset + By, -kMaxOffset, kMaxOffset)); };
  bool restart = false;
  switch (FScrollMode) {
    case rdsmOff:
      FScrTimerEnabled = false;
      UpdateTimer();
      FScrollPosX = FScrollPosY = 0;
      break;
    case rdsmRight:
      move(FScrollPosX, inc);
      // With a width of 400 and a step of 1, the text wraps at offset 401; a length of 97 then
      // puts it at -97. Any overshoot is dropped.
      if (FScrollLoop && FScrollPosX > Width()) {
        FScrollPosX = Clamp32(-len);
        restart = true;
      }
      break;
    case rdsmLeft:
      move(FScrollPosX, -inc);
      if (FScrollLoop && FScrollPosX < -len) {
        FScrollPosX = Width();
        restart = true;
      }
      break;
    case rdsmDown:
      move(FScrollPosY, inc);
      if (FScrollLoop && FScrollPosY > Height()) {
        FScrollPosY = Clamp32(-tall);
        restart = true;
      }
      break;
    case rdsmUp:
      move(FScrollPosY, -inc);
      // Pitch 4 and 12 rows make the text 48 high, so it wraps at -49 and re-enters at the
      // control's height.
      if (FScrollLoop && FScrollPosY < -tall) {
        FScrollPosY = Height();
        restart = true;
      }
      break;
  }
  // The restart handler runs after the offsets are set, so it sees the new position. It may also
  // delete the control, in which case Paint must not run.
  TAliveToken alive(this);
  if (restart) DoScrLoopRestart();
  if (alive) Paint();
}

// ---- copies ---------------------------------------------------------------------------------------

void TRasterLab::Assign(const TPersistent* Source) {
  const auto* s = dynamic_cast<const TRasterLab*>(Source);
  if (!s) {
    TGraphicControl::Assign(Source);
    return;
  }
  // Fields are copied directly, not through the setters, so there is a single repaint. Position,
  // dot size, glyph matrix and scrolling stay those of the target.
  FFrameStyle = s->FFrameStyle;
  FLabText = s->FLabText;
  FColorLabBakG = s->FColorLabBakG;
  FColorDotOn = s->FColorDotOn;
  FColorDotOff = s->FColorDotOff;
  FColBlackLine = s->FColBlackLine;
  FColGrayLine = s->FColGrayLine;
  FColWhiteLine = s->FColWhiteLine;
  FColorScheme = s->FColorScheme;
  Paint();
}

void TRasterLab::AssignTo(TPersistent* Dest) const {
  // Another raster display takes the copy through its own Assign; other targets are left to the
  // base class.
  if (auto* d = dynamic_cast<TRasterLab*>(Dest))
    d->Assign(this);
  else
    TGraphicControl::AssignTo(Dest);
}

}  // namespace qel
