/*
 * Draws a grid of selectable chart marks and follows the mouse over it. Paint lays out the visible
 * marks, stores their positions and the cell size in members, and copies a finished bitmap to the
 * control. The mouse handlers search those stored positions and redraw single cells straight on
 * the control's canvas, so they depend on what the last Paint left behind. A click stores the
 * selection, reports it, repaints the whole control and then lights the clicked cell again.
 */
#include "qel/controls/Qel_marksel.h"

namespace qel {

TMarkSel::TMarkSel(TComponent* AOwner) : TGraphicControl(AOwner) {
  FMarkVis.fill(true);
  // Until the first Paint all marks count as placed at (0, 0), so NearestMark meets only ties and
  // keeps mark 0.
  FMarkInCell.fill(true);
  SetBounds(Left(), Top(), 236, 178);
}

// ---- properties -----------------------------------------------------------------------

void TMarkSel::StoreColor(TColor& Field, TColor Value) {
  if (SetField(Field, Value)) Paint();
}

void TMarkSel::SetNrOfColumns(int32_t Value) {
  if (Value >= 1 && Value <= 51 && SetField(FNrCols, Value)) Paint();
}

void TMarkSel::SetNrOfRows(int32_t Value) {
  if (Value >= 1 && Value <= 51 && SetField(FNrRows, Value)) Paint();
}

void TMarkSel::SetSelected(int32_t Value) {
  // -1 means no selection: it equals no mark index, so Paint draws no cell in the selection
  // colours.
  if (Value >= -1 && Value < MarkCount && SetField(FSelected, Value)) Paint();
}

bool TMarkSel::MarkVisible(int32_t Ix) const { return FMarkVis[Ix < 0 || Ix >= MarkCount ? 0 : Ix]; }

void TMarkSel::SetMarkVisible(int32_t Ix, bool Value) {
  // Mark 0 cannot be hidden, so it takes the first cell in every layout. The fixed position of the
  // cross in DrawSymbol relies on that.
  if (Ix < 1 || Ix >= MarkCount) return;
  FMarkVis[Ix] = Value;
  Paint();
}

void TMarkSel::ShowAllMarks() {
  for (int32_t i = 1; i < MarkCount; ++i) FMarkVis[i] = true;
  Paint();
}

void TMarkSel::HideAllMarks() {
  for (int32_t i = 1; i < MarkCount; ++i) FMarkVis[i] = false;
  Paint();
}

void TMarkSel::SetShowZeroAsCross(bool Value) {
  FZeroAsCross = Value;
  Invalidate();
}

void TMarkSel::SetFrameStyle(TFrameStyle Value) {
  if (SetField(FFrameStyle, Value)) Paint();
}

void TMarkSel::SetEnabled(bool Value) {
  TGraphicControl::SetEnabled(Value);
  Invalidate();
}

// ---- drawing --------------------------------------------------------------------------

void TMarkSel::DrawSymbol(TCanvas& c, int32_t Ix) {
  if (Ix == 0 && FZeroAsCross) {
    // The cell size comes from the last Paint. With cells of 29 x 29 the strokes run from (4, 4)
    // to (30, 30) and from (4, 29) to (30, 3).
    const int32_t DH = FMarkDistHorz, DV = FMarkDistVert;
    c.MoveTo(4, 4);
    c.LineTo(DH + 1, DV + 1);
    c.MoveTo(4, DV);
    c.LineTo(DH + 1, 3);
  } else {
    DrawMarkOnCanvas(c, static_cast<uint8_t>(Ix), FMarkCoords[Ix].X + 2, FMarkCoords[Ix].Y + 2);
  }
}

void TMarkSel::Paint() {
  TGraphicControl::Paint();
  const int32_t W = Width(), H = Height();
  TBitmap bmp(std::max(W, 0), std::max(H, 0));
  TCanvas& c = bmp.Canvas();
  const bool en = Enabled();
  const TColor selFG = en ? FColorSelFG : 0x808080, fg = en ? FColorFG : 0x808080;
  const TColor bg = en ? FColorBG : 0xC0C0C0, selBG = en ? FColorSelBG : 0xDEDEDE;
  c.Pen().SetColor(bg);
  c.Brush().SetColor(bg);
  c.Brush().SetStyle(bsSolid);
  c.Rectangle(0, 0, W, H);
  c.Pen().SetColor(fg);
  c.Pen().SetStyle(psSolid);
  c.Pen().SetMode(pmCopy);
  const int32_t DH = (W - 4) / FNrCols, DV = (H - 4) / FNrRows;
  // Stored before the loop because DrawSymbol reads them for the cross; RestoreMark and HiLiteMark
  // use them later.
  FMarkDistHorz = DH;
  FMarkDistVert = DV;
  FMarkMarginHorz = DH / 2;
  FMarkMarginVert = DV / 2;
  int32_t k = 0;
  for (int32_t i = 0; i < MarkCount; ++i) {
    // Cleared before the visibility test, so that a mark hidden since the last Paint does not keep
    // its old cell.
    FMarkInCell[i] = false;
    if (!FMarkVis[i]) continue;
    // k counts visible marks only, so hidden ones leave no gap. At the default size, with all
    // marks visible, mark 10 goes to column 2, row 1, at (72, 43).
    FMarkCoords[i] = TPoint{DH / 2 + DH * (k % FNrCols), DV / 2 + DV * (k / FNrCols)};
    FMarkInCell[i] = k < FNrCols * FNrRows;
    const TPoint p = FMarkCoords[i];
    if (i == FSelected) {
      c.Pen().SetColor(selFG);
      c.Brush().SetColor(selBG);
      c.Rectangle(p.X + 3 - DH / 2, p.Y + 3 - DV / 2, p.X + 3 + DH / 2, p.Y + 3 + DV / 2);
    } else {
      c.Pen().SetColor(fg);
      c.Brush().SetColor(bg);
    }
    DrawSymbol(c, i);
    ++k;
  }
  DrawFrame(c, FFrameStyle, 0, 0, W - 1, H - 1, 0xFFFFFF, 0xC0C0C0, 0x808080, 0x000000, fg);
  Canvas().SetCopyMode(cmSrcCopy);
  Canvas().Draw(0, 0, bmp);
  if (OnPaint) OnPaint(this);
}

// ---- the mouse ------------------------------------------------------------------------

int32_t TMarkSel::NearestMark(int32_t X, int32_t Y) const {
  double best = 1e10;
  int32_t n = 0;
  for (int32_t i = 0; i < MarkCount; ++i) {
    if (!FMarkVis[i] || !FMarkInCell[i]) continue;
    const double dx = X - FMarkCoords[i].X, dy = Y - FMarkCoords[i].Y;
    const double d = dx * dx + dy * dy;
    // The strict comparison keeps the lower mark on a tie. Between marks 0 and 1 at x = 14 and 43,
    // x = 28 gives 196 against 225 and so mark 0.
    if (d < best) {
      best = d;
      n = i;
    }
  }
  return n;
}

void TMarkSel::RestoreMark(int32_t L) {
  TCanvas& c = Canvas();
  const bool sel = L == FSelected;
  c.Pen().SetColor(sel ? FColorSelFG : FColorBG);
  c.Brush().SetColor(sel ? FColorSelBG : FColorBG);
  c.Brush().SetStyle(bsSolid);
  const TPoint p = FMarkCoords[L];
  const int32_t DH = FMarkDistHorz, DV = FMarkDistVert;
  c.Rectangle(p.X + 3 - DH / 2, p.Y + 3 - DV / 2, p.X + 3 + DH / 2, p.Y + 3 + DV / 2);
  c.Pen().SetColor(sel ? FColorSelFG : FColorFG);
  DrawSymbol(c, L);
}

void TMarkSel::HiLiteMark(int32_t n) {
  TCanvas& c = Canvas();
  c.Pen().SetColor(FColorHiLite);
  c.Brush().SetColor(FColorHiLite);
  c.Brush().SetStyle(bsSolid);
  const TPoint p = FMarkCoords[n];
  const int32_t DH = FMarkDistHorz, DV = FMarkDistVert;
  // One pixel smaller on each side than the rectangle in RestoreMark, which therefore covers the
  // highlight completely.
  c.Rectangle(p.X + 4 - DH / 2, p.Y + 4 - DV / 2, p.X + 2 + DH / 2, p.Y + 2 + DV / 2);
  c.Pen().SetColor(FColorHiSymb);
  DrawSymbol(c, n);
}

void TMarkSel::MouseMove(TShiftState Shift, int32_t X, int32_t Y) {
  TGraphicControl::MouseMove(Shift, X, Y);
  const int32_t n = NearestMark(X, Y);
  if (n == FLastHiLite) return;
  RestoreMark(FLastHiLite);
  HiLiteMark(n);
  FLastHiLite = n;
}

void TMarkSel::MarkClicked(const TWMMouse& Message, const TMarkClickEvent& Event) {
  if (Message.Button != mbLeft || (Message.X == -1 && Message.Y == -1)) return;
  const int32_t n = NearestMark(Message.X, Message.Y);
  FSelected = n;
  // The handler may delete this control; after that no member may be touched. It already sees the
  // new selection, although the picture still shows the old one.
  const TAliveToken alive(this);
  if (Event) Event(this, Message.X, Message.Y, n);
  if (!alive) return;
  Paint();
  HiLiteMark(n);
  FLastHiLite = n;  // a click without a move before it leaves n lit
}

void TMarkSel::WMMouseUp(TWMMouse& Message) {
  TGraphicControl::WMMouseUp(Message);
  MarkClicked(Message, OnMarkClick);
}

void TMarkSel::WMMouseDblClick(TWMMouse& Message) {
  TGraphicControl::WMMouseDblClick(Message);
  MarkClicked(Message, OnMarkDblClick);
}

}  // namespace qel
