/*
 * Paints a scrolling grid of slides into an off-screen bitmap, asking the application's handlers
 * for each slide's content, and turns mouse positions back into slide numbers. Paint also sets the
 * column and row counts that CalcSlideIndex and CalcSlidePos rely on, so those follow the layout
 * of the last paint. Paint, CalcSlidePos and CalcSlideIndex repeat the same geometry and must be
 * changed together. Selection is kept as one bit per slide, counted from FMin, and shows in the
 * slide's face colour. The focus rectangle is drawn straight onto the control's canvas, outside
 * the buffer. Handlers may destroy the control, which is what the TAliveToken checks are for.
 */
#include "qel/controls/Qel_thumbnails.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "qel/platform/System.h"

namespace qel {

namespace {

void Frame(TCanvas& c, TFrameStyle Style, int32_t L, int32_t T, int32_t R, int32_t B) {
  DrawFrame(c, Style, L, T, R, B, clWhite, 0xC0C0C0, 0x808080, clBlack, clBlack);
}

}  // namespace

// The bit field gets no owner because the unique_ptr deletes it.
TThumbnails::TThumbnails(TComponent* AOwner)
    : TGraphicControl(AOwner), FSelectedSlide(std::make_unique<TBitFld>(nullptr)) {
  SetBounds(Left(), Top(), 260, 400);
}

TThumbnails::~TThumbnails() = default;

void TThumbnails::AssignTo(TPersistent* Dest) const {
  if (auto* t = dynamic_cast<TThumbnails*>(Dest)) return t->Assign(this);
  TGraphicControl::AssignTo(Dest);
}

void TThumbnails::Assign(const TPersistent* Source) {
  const auto* s = dynamic_cast<const TThumbnails*>(Source);
  if (!s) return TGraphicControl::Assign(Source);
  FFrameStyle = s->FFrameStyle;
  FOuterFrameStyle = s->FOuterFrameStyle;
  FInnerFrameStyle = s->FInnerFrameStyle;
  FColorBG = s->FColorBG;
  FColBlackLine = s->FColBlackLine;
  FColGrayLine = s->FColGrayLine;
  FColWhiteLine = s->FColWhiteLine;
  FColorScheme = s->FColorScheme;
  FFirstThumbIx = s->FFirstThumbIx;
  FMin = s->FMin;
  FMax = s->FMax;
  FNumSldX = s->FNumSldX;
  FNumSldY = s->FNumSldY;
  FThumbBaseSize = s->FThumbBaseSize;
  FSLideDist = s->FSLideDist;
  FSlideMargin = s->FSlideMargin;
  OnImageRequest = s->OnImageRequest;
  OnImageClick = s->OnImageClick;
  OnImageDblClick = s->OnImageDblClick;
  OnFocusChange = s->OnFocusChange;
  OnFirstImageRequest = s->OnFirstImageRequest;
  OnLastImageRequest = s->OnLastImageRequest;
  FAntiAlias = s->FAntiAlias;
  FColorCover = s->FColorCover;
  FColorSelected = s->FColorSelected;
  FColorHilite = s->FColorHilite;
  FLastHiLite = s->FLastHiLite;
  FHiliteThickness = s->FHiliteThickness;
  Repaint();
}

// ---- setters ------------------------------------------------------------------------

#define QEL_PLAIN_SETTER(Name, Field, Type) \
  void TThumbnails::Set##Name(Type Value) { \
    if (SetField(Field, Value)) Repaint();   \
  }
// These setters take any value and repaint only when it changes. The ones that limit their value
// are written out below.
QEL_PLAIN_SETTER(ColorBackGnd, FColorBG, TColor)
QEL_PLAIN_SETTER(ColorCover, FColorCover, TColor)
QEL_PLAIN_SETTER(ColorSelected, FColorSelected, TColor)
QEL_PLAIN_SETTER(ColorFocus, FColorHilite, TColor)
QEL_PLAIN_SETTER(ColorMark, FMarkColor, TColor)
QEL_PLAIN_SETTER(FrameStyle, FFrameStyle, TFrameStyle)
QEL_PLAIN_SETTER(OuterFrameStyle, FOuterFrameStyle, TFrameStyle)
QEL_PLAIN_SETTER(InnerFrameStyle, FInnerFrameStyle, TFrameStyle)
#undef QEL_PLAIN_SETTER

void TThumbnails::SetColorScheme(TColorScheme Value) {
  if (!SetField(FColorScheme, Value)) return;
  FColGrayLine = Value == csBWG ? 0x808080 : clBtnShadow;
  FColWhiteLine = Value == csBWG ? clWhite : clBtnHighlight;
  Repaint();
}

void TThumbnails::SetSlideSize(int32_t Value) {
  // The width limit is applied last and so wins over the minimum: in a control 40 pixels wide a
  // request for 10 becomes 50 and then 40.
  Value = std::max(Value, 50);
  if (Value > Width()) Value = Width();
  if (SetField(FThumbBaseSize, Value)) Repaint();
}

void TThumbnails::SetFocusLinewidth(int32_t Value) {
  if (SetField(FHiliteThickness, std::clamp(Value, 0, 10))) Repaint();
}

void TThumbnails::SetSlideDistance(int32_t Value) {
  if (SetField(FSLideDist, std::clamp(Value, 0, 100))) Repaint();
}

void TThumbnails::SetSlideMargin(int32_t Value) {
  if (SetField(FSlideMargin, std::clamp(Value, 0, 100))) Repaint();
}

void TThumbnails::ResizeSelection() {
  // Sizes of 0 and below are ignored by the bit field: its bits stay.
  const int64_t size = static_cast<int64_t>(FMax) - FMin + 1;
  if (size > 0 && size <= INT32_MAX) FSelectedSlide->SetSize(static_cast<int32_t>(size));
}

void TThumbnails::SetMin(int32_t Value) {
  if (!SetField(FMin, Value)) return;
  ResizeSelection();
  Repaint();
}

void TThumbnails::SetMax(int32_t Value) {
  if (!SetField(FMax, std::max(Value, 1))) return;
  ResizeSelection();
  Repaint();
}

// A change of mode drops the whole selection, so none made under the old mode carries over.
void TThumbnails::SetSlideSelectMode(TSlideSelectMode Value) {
  if (!SetField(FSelectMode, Value)) return;
  ResetAllSelections();
}

void TThumbnails::SetAntiAlias(bool Value) {
  FAntiAlias = Value;
  Repaint();
}

// Stores the position without painting and tells whether it changed, so that Paint can call it too
// without starting another paint.
bool TThumbnails::StoreFirstThumbIx(double Value) {
  double x = Value;
  if (!(x >= FMin)) x = FMin;  // NaN too
  if (x > FMax) x = FMax;
  const int64_t N = std::max(FNumSldX, 1);
  // c is the first slide of the row that holds x. With two columns x = 4 gives c = 3 and is stored
  // as 3 + 1/2 = 3.5, which means the row starting at slide 3 is scrolled half out of view.
  const int64_t c = (Trunc(x - 1) / N) * N + 1;
  const double stored = static_cast<double>(c) + (x - static_cast<double>(c)) / static_cast<double>(N);
  if (stored == FFirstThumbIx) return false;
  FFirstThumbIx = stored;
  return true;
}

void TThumbnails::SetFirstThumbIdx(double Value) {
  if (StoreFirstThumbIx(Value)) Repaint();
}

// ---- selection --------------------------------------------------------------------------

bool TThumbnails::SlideSelected(int32_t SldNum) const {
  const int64_t bit = static_cast<int64_t>(SldNum) - FMin;
  return bit >= 0 && bit <= FSelectedSlide->Size() && FSelectedSlide->Bit(static_cast<int32_t>(bit));
}

void TThumbnails::SetSlideSelected(int32_t SldNum, bool Value) {
  const int64_t bit = static_cast<int64_t>(SldNum) - FMin;
  if (bit < 0 || bit > FSelectedSlide->Size()) return;
  FSelectedSlide->SetBit(static_cast<int32_t>(bit), Value);
  Repaint();
}

int32_t TThumbnails::FirstSelectedSlide() const {
  const int32_t b = FSelectedSlide->FirstTrueBit();
  return b < 0 ? FMin - 1 : FMin + b;
}

int32_t TThumbnails::NumSlidesSelected() const { return FSelectedSlide->CountTrueBits(); }

void TThumbnails::ResetAllSelections() {
  FSelectedSlide->Clear();
  Repaint();
}

// ---- geometry ----------------------------------------------------------------------------

int32_t TThumbnails::Offset() const { return Round<int32_t>(Frac(FFirstThumbIx) * Pitch()); }

// The inverse of CalcSlidePos. With pitch 136, two columns and a first index of 1, the point (150,
// 20) falls in column 2 (x from 146) and row 1 (y from 12) and gives slide 2. The gaps between
// boxes, the 10-pixel border and numbers outside Min..Max give 0.
int32_t TThumbnails::CalcSlideIndex(int32_t XPos, int32_t YPos) const {
  const int32_t P = Pitch(), box = FThumbBaseSize + 2 * FSlideMargin, off = Offset(), d = FSLideDist;
  if (P <= 0) return 0;
  const int32_t c = (XPos - 10) / P;
  // The division alone would count the gap after a box as part of its column, so the position is
  // checked against the box itself. With pitch 136 the first box covers 10 to 144, and 145 hits
  // nothing.
  int32_t col = XPos < c * P + 10 || XPos > c * P + 10 + box ? 0 : c + 1;
  if (XPos < 10 || XPos > Width() - 10 || col > FNumSldX) col = 0;
  // Just above the first row the division rounds a small negative value up to 0. The comparison
  // with t, the top of that row, then rejects the point.
  const int32_t r = (YPos - 10 + off - d) / P;
  const int32_t t = r * P + d - off + 10;
  int32_t row = YPos < t || YPos > t + box ? 0 : r + 1;
  if (YPos < 10 || YPos > Height() - 10) row = 0;
  if (col <= 0 || row <= 0) return 0;
  const int64_t n = Trunc(FFirstThumbIx) + static_cast<int64_t>(FNumSldX) * (row - 1) + col - 1;
  return n < FMin || n > FMax ? 0 : static_cast<int32_t>(n);
}

void TThumbnails::CalcSlidePos(int32_t SldNum, int32_t& XPos, int32_t& YPos) const {
  const int32_t P = Pitch(), N = std::max(FNumSldX, 1);
  // k counts slides from the first one of the top row. With two columns, pitch 136 and a position
  // of 3.5, slide 6 has k = 3 and lies at x = 136 + 10 = 146 and y = 136 + 2 - 68 + 10 = 80.
  const int64_t a = Round(Int(FFirstThumbIx));
  const int64_t k = SldNum - a;
  XPos = static_cast<int32_t>(P * (k % N) + 10);
  YPos = static_cast<int32_t>(P * (k / N) + FSLideDist - Offset() + 10);
}

// ---- painting ---------------------------------------------------------------------------

void TThumbnails::Paint() {
  TGraphicControl::Paint();
  if (!Visible() && !ComponentState().Contains(csDesigning)) return;
  // A paint started by a handler of this paint is skipped and leaves the
  // running one busy.
  if (FIsWorking) return;
  FIsWorking = true;
  // Clears the flag on every way out, including the early returns. The flag is a member of the
  // control, so it must not be touched once a handler has destroyed the control.
  struct Busy {
    TAliveToken Alive;
    bool& Flag;
    ~Busy() {
      if (Alive) Flag = false;
    }
  } busy{TAliveToken(this), FIsWorking};
  const int32_t W = Width(), H = Height();
  const int32_t m = FSlideMargin, S = FThumbBaseSize, d = FSLideDist, P = Pitch();
  TAliveToken alive(this);
  TBitmap bmp(W, H);
  TCanvas& c = bmp.Canvas();
  Canvas().Font().Assign(&Font());
  c.Font().Assign(&Font());
  c.Pen().SetColor(FColorBG);
  c.Brush().SetStyle(bsSolid);
  c.Brush().SetColor(FColorBG);
  c.Rectangle(0, 0, W, H);

  // The last column needs no gap after it, hence the + d, and 20 is the border on both sides. A
  // width of 300 with pitch 136 gives 282 / 136 = 2 columns.
  const int32_t N = std::max(1, (W + d - 20) / P);
  if (N != FNumSldX) {
    FNumSldX = N;
    // A stored position depends on the column count, so it is aligned again to a row start. Going
    // from two columns to three turns 3.5 into 1 + 2.5 / 3, about 1.83.
    StoreFirstThumbIx(FFirstThumbIx);
  }
  // One row more than fits, because a scrolled grid can show part of a row at both ends.
  FNumSldY = std::max(1, H / P + 1);
  const int32_t off = Offset();
  const int64_t first = Trunc(FFirstThumbIx);

  if (OnFirstImageRequest) OnFirstImageRequest(this);
  // The control owns the buffer it made and frees only that one.
  auto owned = std::make_unique<TBitmap>();
  TBitmap* buffer = owned.get();
  for (int32_t i = 1; i <= N && alive; ++i)
    for (int32_t j = 1; j <= FNumSldY && alive; ++j) {
      const int64_t n64 = first + static_cast<int64_t>(N) * (j - 1) + i - 1;
      // Skips the cell instead of ending the loops: the next column starts again at the top, where
      // its numbers may still be in range.
      if (n64 < FMin || n64 > FMax) continue;
      const int32_t n = static_cast<int32_t>(n64);
      const int32_t x0 = (i - 1) * P + 10, y0 = (j - 1) * P + d - off + 10;
      const int32_t x1 = x0 + S + 2 * m, y1 = y0 + S + 2 * m;
      // Both answers are reset for each slide, so a handler that leaves them alone gets the
      // numbered placeholder and no mark. Without a handler every slide is shown this way.
      TImageRequestProcessing how = irpShowEmpty;
      int32_t mark = -1;
      if (OnImageRequest) {
        OnImageRequest(this, n, how, mark, buffer);
        if (!alive) return;
      }
      if (how != irpShowNothing) {
        const TColor face = SlideSelected(n) ? FColorSelected : FColorCover;
        c.Pen().SetColor(face);
        c.Brush().SetStyle(bsSolid);
        c.Brush().SetColor(face);
        c.Rectangle(x0, y0, x1 + 1, y1 + 1);
        Frame(c, FOuterFrameStyle, x0, y0, x1, y1);
      }
      c.Pen().SetColor(clBlack);
      // The placeholder is a white page, 20 pixels shorter than the picture square at top and
      // bottom, with the slide number in its centre.
      if (how == irpShowEmpty) {
        c.Brush().SetStyle(bsSolid);
        c.Brush().SetColor(clWhite);
        c.Rectangle(x0 + m, y0 + m + 20, x1 - m, y1 - m - 20);
        const std::string text = std::to_string(n);
        c.Font().SetColor(clBlack);
        c.Brush().SetStyle(bsClear);
        c.TextOut((x0 + x1) / 2 - c.TextWidth(text) / 2, (y0 + y1) / 2 - c.TextHeight(text) / 2, text);
      } else if (how == irpShowSlide && buffer && buffer->Width() > 0 && buffer->Height() > 0) {
        const int64_t bw = buffer->Width(), bh = buffer->Height();
        int32_t l, t, r, b;
        // The longer side fills the S pixels and the shorter one is scaled and centred. With S =
        // 120 a 300 x 400 picture becomes 90 wide and is moved in by 15.
        if (bh > bw) {
          const int32_t w = Round<int32_t>(static_cast<double>(bw) * S / static_cast<double>(bh));
          l = x0 + m + (S - w) / 2;
          r = l + w;
          t = y0 + m;
          b = y1 - m;
        } else {
          const int32_t h = Round<int32_t>(static_cast<double>(bh) * S / static_cast<double>(bw));
          l = x0 + m;
          r = x1 - m;
          t = y0 + m + (S - h) / 2;
          b = t + h;
        }
        c.SetStretchBltMode(smColorOnColor);
        c.StretchDraw(TRect(l, t, r, b), *buffer);
        Frame(c, FInnerFrameStyle, l, t, r, b);
      }
      if (mark != -1) {
        c.Pen().SetColor(FMarkColor);
        DrawMarkOnCanvas(c, static_cast<uint8_t>(mark & 0xFF), x0 + 10, y0 + 12);
      }
      // Called for irpShowNothing as well. The handler draws on the off-screen canvas, so its work
      // reaches the screen with the rest.
      if (OnSlideRendered) {
        OnSlideRendered(this, c, x0, y0, n);
        if (!alive) return;
      }
    }
  if (OnLastImageRequest) {
    OnLastImageRequest(this);
    if (!alive) return;
  }
  owned.reset();

  // Partly scrolled rows reach into the top and bottom border, so these bands are cleared after
  // the slides. The frame follows because the bands would wipe out parts of it.
  c.Brush().SetStyle(bsSolid);
  c.Brush().SetColor(FColorBG);
  c.FillRect(TRect(0, 0, W, 10));
  c.FillRect(TRect(0, H - 10, W, H));
  Frame(c, FFrameStyle, 0, 0, W - 2, H - 2);
  Canvas().Draw(0, 0, bmp);
}

// ---- focus rectangle and mouse ----------------------------------------------------------

void TThumbnails::HiLite(int32_t SldNum, TColor Color, int32_t Thickness) {
  if (SldNum < FMin || SldNum > FMax) return;
  int32_t X, Y;
  CalcSlidePos(SldNum, X, Y);
  const int32_t W = Width(), H = Height(), m = FSlideMargin, S = FThumbBaseSize;
  // The rectangle lies 2 pixels inside the slide's box. Top and bottom are held within the control
  // for rows that are partly scrolled out.
  const int32_t left = X + 2, top = std::max(Y + 2, 2), right = X + 2 * m + S - 2;
  const int32_t bottom = std::min(Y + 2 * m + S - 2, H - 3);
  TCanvas& c = Canvas();
  c.Pen().SetColor(Color);
  c.Pen().SetWidth(1);
  c.Pen().SetStyle(psSolid);
  // A thicker line is made of nested one-pixel rectangles, each one pixel further in.
  for (int32_t k = 1; k <= Thickness; ++k) DrawRectangle(c, left + k - 1, top + k - 1, right - k + 1, bottom - k + 1);
  c.Brush().SetStyle(bsSolid);
  c.Brush().SetColor(FColorBG);
  // Clears what the rectangle left in the border bands, as Paint does, but stays 2 pixels in so
  // that the control's frame survives.
  c.FillRect(TRect(2, 2, W - 2, 10));
  c.FillRect(TRect(2, H - 10, W - 2, H - 2));
}

// Removes the focus rectangle by drawing it again in the slide's face colour, which saves a full
// repaint and its image requests.
void TThumbnails::ResetLastHiLite() {
  HiLite(FLastHiLite, SlideSelected(FLastHiLite) ? FColorSelected : FColorCover, FHiliteThickness);
}

void TThumbnails::MouseMove(TShiftState Shift, int32_t X, int32_t Y) {
  TAliveToken alive(this);
  TGraphicControl::MouseMove(Shift, X, Y);
  // A line width of 0 switches focus tracking off altogether, so OnFocusChange is not raised
  // either.
  if (!alive || FHiliteThickness == 0) return;
  const int32_t n = CalcSlideIndex(X, Y);
  if (n == FLastHiLite) return;
  // The old rectangle must go while FLastHiLite still names its slide. The event comes last, when
  // FocusedSlide already gives the new one, and nothing touches the control after it.
  ResetLastHiLite();
  HiLite(n, FColorHilite, FHiliteThickness);
  FLastHiLite = n;
  if (OnFocusChange) OnFocusChange(this);
}

void TThumbnails::WMMouseUp(TWMMouse& Message) {
  TAliveToken alive(this);
  TGraphicControl::WMMouseUp(Message);
  if (!alive || Message.Button != mbLeft || (Message.X == -1 && Message.Y == -1)) return;
  const int32_t n = CalcSlideIndex(Message.X, Message.Y);
  // Only single selection is handled here, and a click on no slide clears it. In the other modes
  // the click just reaches OnImageClick, whose handler can call SetSlideSelected.
  if (FSelectMode == ssmSingle) {
    FSelectedSlide->Clear();
    const int64_t bit = static_cast<int64_t>(n) - FMin;
    if (n != 0 && bit <= FSelectedSlide->Size()) FSelectedSlide->SetBit(static_cast<int32_t>(bit), true);
    FLastClickedSlide = n;
    Repaint();
  }
  if (OnImageClick) OnImageClick(this, Message.X, Message.Y, n);
}

void TThumbnails::WMMouseDblClick(TWMMouse& Message) {
  TAliveToken alive(this);
  TGraphicControl::WMMouseDblClick(Message);
  if (!alive || Message.Button != mbLeft) return;
  // The handler gets slide 0 when the point is on no slide. This method itself leaves the
  // selection as it is.
  if (OnImageDblClick) OnImageDblClick(this, Message.X, Message.Y, CalcSlideIndex(Message.X, Message.Y));
}

}  // namespace qel
