/*
 * Measures and paints the frames of panels and the shapes of bevels. A panel's setters store a
 * value and, when it changed, ask for a repaint; those that alter the frame also realign the
 * children. Frame() gathers the properties into a TBevelFrame, whose Inside and Draw peel off the
 * same layers in the same order, so layout and painting agree. Painting fills the background
 * first, draws the frame over it and puts the caption in what is left.
 */
#include "qel/platform/ExtCtrls.h"

#include <algorithm>

namespace qel {

namespace {

// Takes Width pixels off the sides of R that Edges name.
TRect Shrink(const TRect& R, int32_t Width, TBevelEdges Edges = {beLeft, beTop, beRight, beBottom}) {
  TRect r = R;
  if (Edges.Contains(beLeft)) r.Left += Width;
  if (Edges.Contains(beTop)) r.Top += Width;
  if (Edges.Contains(beRight)) r.Right -= Width;
  if (Edges.Contains(beBottom)) r.Bottom -= Width;
  // Keeps a small rectangle from turning inside out: 0..3 shrunk by 2 on both sides gives 2..1,
  // which becomes the empty 2..2.
  r.Right = std::max(r.Left, r.Right);
  r.Bottom = std::max(r.Top, r.Bottom);
  return r;
}

int32_t KindWidth(TBevelKind Kind) { return Kind == bkNone ? 0 : Kind == bkTile ? 2 : 1; }

// One line of Color on each side of R that Edges name.
void EdgeLines(TCanvas& C, const TRect& R, TBevelEdges Edges, TColor Color) {
  // Right and Bottom are exclusive, so the last visible column is Right - 1 and the last row
  // Bottom - 1.
  if (Edges.Contains(beLeft)) look::Fill(C, TRect(R.Left, R.Top, R.Left + 1, R.Bottom), Color);
  if (Edges.Contains(beTop)) look::Fill(C, TRect(R.Left, R.Top, R.Right, R.Top + 1), Color);
  if (Edges.Contains(beRight)) look::Fill(C, TRect(R.Right - 1, R.Top, R.Right, R.Bottom), Color);
  if (Edges.Contains(beBottom)) look::Fill(C, TRect(R.Left, R.Bottom - 1, R.Right, R.Bottom), Color);
}

}  // namespace

// Any layer changed here must change in Draw too. For 185 x 41 with a raised outer and a lowered
// inner bevel of width 1 and BorderWidth 3, each side loses 1 + 3 + 1 = 5, leaving (5, 5, 180,
// 36).
TRect TBevelFrame::Inside(const TRect& R) const {
  // The fields are public and can be set past the panel's setters, so the widths are clamped again
  // here.
  const int32_t bw = std::clamp(BevelWidth, 1, 64);
  TRect r = Shrink(R, KindWidth(Kind), Edges);
  if (Single) r = Shrink(r, 1);
  if (Outer != bvNone) r = Shrink(r, bw);
  r = Shrink(r, std::clamp(BorderWidth, 0, 1024));
  if (Inner != bvNone) r = Shrink(r, bw);
  return r;
}

TRect TBevelFrame::Draw(TCanvas& C, const TRect& R) const {
  const int32_t bw = std::clamp(BevelWidth, 1, 64);
  TRect r = R;
  switch (Kind) {
    case bkNone: break;
    case bkFlat: EdgeLines(C, r, Edges, look::FieldBorder); break;
    case bkSoft: EdgeLines(C, r, Edges, look::Bevel); break;
    case bkTile:
      EdgeLines(C, r, Edges, look::Bevel);
      // Only the named sides move in, so beside a missing edge the inner line still runs to the
      // end of the rectangle.
      EdgeLines(C, Shrink(r, 1, Edges), Edges, look::BevelLight);
      break;
  }
  r = Shrink(r, KindWidth(Kind), Edges);
  if (Single) {
    look::DrawBorder(C, r, SingleColor);
    r = Shrink(r, 1);
  }
  // Holds r by reference: each call narrows what the previous layer left, so the calls must run
  // from the outside in.
  auto bevel = [&](TBevelCut cut) {
    if (cut == bvNone) return;
    r = cut == bvSpace ? Shrink(r, bw) : look::DrawBevel(C, r, cut == bvRaised, bw);
  };
  bevel(Outer);
  r = Shrink(r, std::clamp(BorderWidth, 0, 1024));
  bevel(Inner);
  return r;
}

TCustomPanel::TCustomPanel(TComponent* AOwner) : TCustomControl(AOwner) {
  SetColor(clBtnFace);
  SetBounds(0, 0, 185, 41);
}

// A different frame moves the area the aligned children fill, so a repaint alone would leave them
// in the old place.
void TCustomPanel::Changed() {
  Invalidate();
  Realign();
}

void TCustomPanel::SetBevelInner(TBevelCut Value) {
  if (SetField(FBevelInner, Value)) Changed();
}
void TCustomPanel::SetBevelOuter(TBevelCut Value) {
  if (SetField(FBevelOuter, Value)) Changed();
}
void TCustomPanel::SetBevelWidth(int32_t Value) {
  if (SetField(FBevelWidth, std::clamp(Value, 1, 64))) Changed();
}
void TCustomPanel::SetBorderWidth(int32_t Value) {
  if (SetField(FBorderWidth, std::clamp(Value, 0, 1024))) Changed();
}
void TCustomPanel::SetBorderStyle(TFormBorderStyle Value) {
  // Every style other than bsSingle is stored as bsNone, which keeps Frame()'s test simple.
  if (SetField(FBorderStyle, Value == bsSingle ? bsSingle : bsNone)) Changed();
}
void TCustomPanel::SetBevelKind(TBevelKind Value) {
  if (SetField(FBevelKind, Value)) Changed();
}
void TCustomPanel::SetBevelEdges(TBevelEdges Value) {
  if (SetField(FBevelEdges, Value)) Changed();
}
void TCustomPanel::SetAlignment(TAlignment Value) {
  if (SetField(FAlignment, Value)) Invalidate();
}
void TCustomPanel::SetVerticalAlignment(TTextLayout Value) {
  if (SetField(FVerticalAlignment, Value)) Invalidate();
}
void TCustomPanel::SetShowCaption(bool Value) {
  if (SetField(FShowCaption, Value)) Invalidate();
}
void TCustomPanel::SetParentBackground(bool Value) {
  if (SetField(FParentBackground, Value)) Invalidate();
}

TBevelFrame TCustomPanel::Frame() const {
  TBevelFrame f;
  f.Kind = FBevelKind;
  f.Edges = FBevelEdges;
  f.Single = FBorderStyle == bsSingle;
  f.Outer = FBevelOuter;
  f.Inner = FBevelInner;
  f.BevelWidth = FBevelWidth;
  f.BorderWidth = FBorderWidth;
  return f;
}

TRect TCustomPanel::InnerRect() const { return Frame().Inside(ClientRect()); }

// Intersects with the inner rectangle instead of replacing Rect, so tighter limits already in Rect
// stay.
void TCustomPanel::AdjustClientRect(TRect& Rect) const {
  const TRect inner = InnerRect();
  Rect = TRect(std::max(Rect.Left, inner.Left), std::max(Rect.Top, inner.Top), std::min(Rect.Right, inner.Right),
               std::min(Rect.Bottom, inner.Bottom));
  // Rectangles that do not overlap would give an inverted result; it is made empty instead.
  Rect.Right = std::max(Rect.Left, Rect.Right);
  Rect.Bottom = std::max(Rect.Top, Rect.Bottom);
}

void TCustomPanel::Paint() {
  TCustomControl::Paint();
  TCanvas& c = Canvas();
  // A panel without a parent falls back to its own colour.
  const TColor background = FParentBackground && Parent() ? Parent()->Color() : Color();
  look::Fill(c, ClientRect(), background);
  const TRect r = Frame().Draw(c, ClientRect());
  if (!FShowCaption || Caption().empty()) return;
  c.Font().Assign(&Font());
  // Two pixels stay free between the frame and the caption.
  look::DrawCaption(c, Shrink(r, 2), Caption(), FAlignment, FVerticalAlignment, !Enabled());
}

// ---- TBevel ---------------------------------------------------------------------

TBevel::TBevel(TComponent* AOwner) : TGraphicControl(AOwner) { SetBounds(0, 0, 50, 50); }

void TBevel::SetShape(TBevelShape Value) {
  if (SetField(FShape, Value)) Invalidate();
}
void TBevel::SetStyle(TBevelStyle Value) {
  if (SetField(FStyle, Value)) Invalidate();
}

void TBevel::Paint() {
  TGraphicControl::Paint();
  TCanvas& c = Canvas();
  const TRect r = ClientRect();
  const bool raised = FStyle == bsRaised;
  // A line is a dark and a light edge side by side (the light one outside
  // when raised).
  const TColor first = raised ? look::BevelLight : look::Bevel, second = raised ? look::Bevel : look::BevelLight;
  switch (FShape) {
    case bsBox: look::DrawBevel(c, r, raised, 1); break;
    // The inner bevel has the opposite style and sits one pixel in; together they form the groove.
    case bsFrame: look::DrawBevel(c, Shrink(r, 1), !raised, 1), look::DrawBevel(c, r, raised, 1); break;
    case bsTopLine:
      look::Fill(c, TRect(r.Left, r.Top, r.Right, r.Top + 1), first);
      look::Fill(c, TRect(r.Left, r.Top + 1, r.Right, r.Top + 2), second);
      break;
    case bsBottomLine:
      // At a height of 50 the two lines fill rows 48 and 49.
      look::Fill(c, TRect(r.Left, r.Bottom - 2, r.Right, r.Bottom - 1), first);
      look::Fill(c, TRect(r.Left, r.Bottom - 1, r.Right, r.Bottom), second);
      break;
    case bsLeftLine:
      look::Fill(c, TRect(r.Left, r.Top, r.Left + 1, r.Bottom), first);
      look::Fill(c, TRect(r.Left + 1, r.Top, r.Left + 2, r.Bottom), second);
      break;
    case bsRightLine:
      look::Fill(c, TRect(r.Right - 2, r.Top, r.Right - 1, r.Bottom), first);
      look::Fill(c, TRect(r.Right - 1, r.Top, r.Right, r.Bottom), second);
      break;
    case bsSpacer: break;
  }
}

}  // namespace qel
