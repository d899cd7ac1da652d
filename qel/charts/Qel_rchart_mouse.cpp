// Mouse interaction of the chart: panning, drag zoom, zoom windows and other
// figures, axis dragging, crosshair and label dragging, the mouse trace, the
// modal mouse box and the mouse-move report.  Transient feedback is drawn in
// XOR on the control's canvas; range changes go through ForceRange.

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <utility>

#include "qel/charts/Qel_rchart.h"
#include "qel/charts/Qel_scale.h"
#include "qel/platform/Forms.h"
#include "qel/platform/System.h"

namespace qel {

namespace {

// Size limit of the mouse trace; RecordTrace drops further points once it is reached.
constexpr int32_t kTraceMax = 5000;
constexpr double kLogFloor = 1e-100;  // the transform's

bool IsPan(TMouseActMode m) { return m == maPan || m == maPanHoriz || m == maPanVert || m == maPanGrid; }
bool IsFigure(TMouseActMode m) {
  return m == maRubberBand || m == maZoomWind || m == maZoomWindPos || m == maSelectRect;
}

// Cuts v toward zero to a multiple of d, then adds the offset: Snap(7.3, 2, 0.5) gives 6.5. A step
// of 0 or less returns v unchanged, with the offset left out.
double Snap(double v, double d, double o) { return d <= 0 ? v : std::trunc(v / d) * d + o; }

// New ends an axis can take as a pair (the range setter would take usable
// ends one by one and could turn the range over); the axis holds doubles.
bool Usable(Extended Lo, Extended Hi, bool Log) {
  // The cast to double comes first, so an Extended too large for a double counts as infinite and
  // is refused.
  return std::isfinite(static_cast<double>(Lo)) && std::isfinite(static_cast<double>(Hi)) &&
         (!Log || (Lo >= kLogFloor && Hi >= kLogFloor));
}

}  // namespace

// ---- geometry and feedback ------------------------------------------------------------

bool TCustomRChart::InPlot(int32_t X, int32_t Y) const {
  // Both edges belong to the plot. With Width 400 and rims of 40 left, 20 right and 5 for F3DRim,
  // X may run from 40 to 375.
  return X >= RcLRim && X <= Width() - RcRRim - F3DRim && Y >= RcTRim && Y <= Height() - RcBRim - F3DRim;
}

void TCustomRChart::ClampToPlot(int32_t& X, int32_t& Y) const {
  // The inner max keeps the bounds in order when the rims are wider than the control, which
  // std::clamp requires; the point then lands on the left or top rim.
  X = std::clamp(X, RcLRim, std::max(RcLRim, Width() - RcRRim - F3DRim));
  Y = std::clamp(Y, RcTRim, std::max(RcTRim, Height() - RcBRim - F3DRim));
}

// Fixes the start of a drag: pointer position and ranges of both layers. Later moves compute from
// these anchors and not from the previous move, so rounding does not add up, and CancelDrag brings
// back the same ranges.
void TCustomRChart::StoreAnchors(int32_t X, int32_t Y) {
  for (size_t i = 0; i < 2; ++i) {
    FMAnchorScrX[i] = X;
    FMAnchorScrY[i] = Y;
    FMAnchorRcLoX[i] = FScalePropsX[i]->RangeLow();
    FMAnchorRcHiX[i] = FScalePropsX[i]->RangeHigh();
    FMAnchorRcLoY[i] = FScalePropsY[i]->RangeLow();
    FMAnchorRcHiY[i] = FScalePropsY[i]->RangeHigh();
  }
  NoteDragView(X, Y);
}

// Records where the drag's last step left pointer and ranges. FollowOutsideView takes a difference
// from this as a change made by others, so the call belongs after the drag's own range changes.
void TCustomRChart::NoteDragView(int32_t X, int32_t Y) {
  FDragAtX = X;
  FDragAtY = Y;
  for (size_t i = 0; i < 2; ++i)
    FDragView[i] = {FScalePropsX[i]->RangeLow(), FScalePropsX[i]->RangeHigh(), FScalePropsY[i]->RangeLow(),
                    FScalePropsY[i]->RangeHigh()};
}

// A view set by others while a drag runs (the application's wheel zoom) is
// where the drag goes on from, and what a cancel brings back.
void TCustomRChart::FollowOutsideView() {
  for (size_t i = 0; i < 2; ++i) {
    const std::array<double, 4> now{FScalePropsX[i]->RangeLow(), FScalePropsX[i]->RangeHigh(),
                                    FScalePropsY[i]->RangeLow(), FScalePropsY[i]->RangeHigh()};
    // One changed end in either layer re-anchors both layers at the last drag position. Without
    // this the next move would compute from the old anchors and throw the outside change away.
    if (now != FDragView[i]) {
      StoreAnchors(FDragAtX, FDragAtY);
      return;
    }
  }
}

// ---- press ---------------------------------------------------------------------------------

void TCustomRChart::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  if (Button == mbLeft) {
    // Set ahead of the double-click return below, so that CancelDrag and MouseWorkUnderWay know of
    // the held button in that case too.
    FLeftHeld = true;
    FDragCancelled = false;
  }
  // A press that follows DblClick is used up here: it starts no drag or figure and skips the
  // inherited handling.
  if (FWasDblClk) {
    FWasDblClk = false;
    return;
  }
  TCustomControl::MouseDown(Button, Shift, X, Y);
  if (Button == mbRight) CancelDrag();
  // The corner is kept in data units, and must be read before FMouseBox gets the press and can
  // leave msFirstCorner. RenewFigures and MouseBox work from it.
  if (FMouseBox.State() == msFirstCorner && Button != mbRight) M2R(FActiveLayer, X, Y, FBoxAnchorRX, FBoxAnchorRY);
  FMouseBox.MouseDown(Button, X, Y);
  // A pan or drag zoom starts where the button goes down, so that its first
  // move counts.
  if (Button == mbLeft && (IsPan(RcMouseAction) || RcMouseAction == maZoomDrag)) {
    StoreAnchors(X, Y);
    LButtonWasDown = true;
  }
  if (IsFigure(RcMouseAction) && FZoomState == zsNormal && Button == mbLeft && InPlot(X, Y)) {
    FZoomState = zsDrawWin;
    // Anchor and corner start on the same pixel, so a release without a move has no extent and
    // FinishFigure drops it. The anchor is also kept in data units for PlaceWindAnchor.
    WindAnchorX = WindOldCornerX = X;
    WindAnchorY = WindOldCornerY = Y;
    M2R(FActiveLayer, X, Y, FWindAnchorRX, FWindAnchorRY);
  }
}

// ---- move ----------------------------------------------------------------------------------

void TCustomRChart::MouseMove(TShiftState Shift, int32_t X, int32_t Y) {
  LastMouseX = X;
  LastMouseY = Y;
  TCustomControl::MouseMove(Shift, X, Y);
  if (FMouseBox.State() == msRectDraw) {
    // The clamped point serves every step below too.
    ClampToPlot(X, Y);
    FMouseBox.MouseMove(X, Y);
  }
  const bool left = Shift.Contains(ssLeft);
  // A move without the left button ends whatever drag the flags still describe, which covers a
  // release this control was not told of.
  if (!left) {
    LButtonWasDown = false;
    FDragItem = maNone;
    FDragCancelled = false;
    FLeftHeld = false;
  }
  const bool drag = left && !FDragCancelled;
  if (drag) {
    // Has to come before DragAxes and PanOrZoomDrag, as both compute from the anchors it may
    // replace.
    if (LButtonWasDown) FollowOutsideView();
    DragAxes(X, Y);
  }
  switch (RcMouseAction) {
    case maPan:
    case maPanHoriz:
    case maPanVert:
    case maPanGrid:
    case maZoomDrag:
      if (drag) PanOrZoomDrag(X, Y);
      break;
    case maRubberBand:
      if (FZoomState == zsDrawWin) {
        PlaceWindAnchor();
        ClampToPlot(X, Y);
        MoveFigure(X, Y);
      }
      break;
    case maZoomWind:
    case maZoomWindPos:
    case maSelectRect:
      if (FZoomState == zsDrawWin) {
        PlaceWindAnchor();
        // X first: an isometric zoom window takes its height from the width.
        X = std::clamp(X, RcLRim, std::max(RcLRim, Width() - RcRRim - F3DRim));
        if (FIsometric && RcMouseAction != maSelectRect) {
          // Both X and the anchor lie in the plot; Y may lie anywhere.
          const int32_t d = X - WindAnchorX;
          const int64_t dy = int64_t{Y} - WindAnchorY;
          // The height takes its size from the width and its side from the pointer. With the
          // anchor at (100, 100), X 160 and Y 90, d is 60 and dy is -10, so Y becomes 40. The
          // clamp below may cut this at the plot's edge.
          Y = (dy > 0 && d > 0) || (dy < 0 && d < 0) ? WindAnchorY + d : WindAnchorY - d;
        }
        Y = std::clamp(Y, RcTRim, std::max(RcTRim, Height() - RcBRim - F3DRim));
        MoveFigure(X, Y);
      }
      break;
    case maDragCrossH:
      if (drag && LButtonWasDown && FDragItem == maDragCrossH) {
        // A crosshair held goes to the plot's edge where the pointer
        // leaves it: a fast drag past an end reaches that end.
        int32_t x = X, y = Y;
        ClampToPlot(x, y);
        DragCrossHair(x, y);
      } else if (drag && InPlot(X, Y)) {
        DragCrossHair(X, Y);
      }
      break;
    case maDragLabel:
      if (drag) DragLabel(X, Y);
      break;
    case maDrawMTrace:
      if (FZoomState == zsNormal && left) RecordTrace(X, Y);
      break;
    default: break;
  }
  // Done after the switch, so that the next FollowOutsideView does not mistake this move's own
  // range change for an outside one.
  if (drag && LButtonWasDown) NoteDragView(X, Y);
  const bool in = InPlot(X, Y);
  if (in) M2R(FActiveLayer, X, Y, FMousePosX, FMousePosY);
  if (!in || FMCurFixed) {
    Screen().SetCursor(crDefault);
  } else {
    switch (RcMouseAction) {
      case maNone: Screen().SetCursor(crCross); break;
      case maPan:
      case maPanHoriz:
      case maPanVert:
      case maPanGrid: Screen().SetCursor(1); break;
      case maZoomWind: Screen().SetCursor(2); break;
      case maZoomWindPos: Screen().SetCursor(4); break;
      case maZoomDrag: Screen().SetCursor(3); break;
      case maRubberBand:
      case maDragCrossH:
      case maDragLabel:
      case maSelectRect: Screen().SetCursor(crDefault); break;
      default: break;
    }
  }
}

void TCustomRChart::DragAxes(int32_t X, int32_t Y) {
  // The first move over an axis zone sets the anchors and changes no range; later moves rescale
  // from there. A 0 from DetectScale means no axis under the pointer.
  if (!LButtonWasDown) {
    if (DetectScale(X, Y) != 0) {
      StoreAnchors(X, Y);
      LButtonWasDown = true;
    }
    return;
  }
  bool any = false;
  for (int32_t layer = 1; layer <= 2; ++layer) {
    const size_t i = static_cast<size_t>(layer - 1);
    // 50 pixels deep, both ends excluded.
    auto inZone = [](int32_t v, int32_t c, bool after) { return after ? v > c && v < c + 50 : v > c - 50 && v < c; };
    const TScaleProps& px = *FScalePropsX[i];
    if (px.MouseAction() != maNone && FZoomState != zsDrawWin && X > RcLRim && X < Width() - RcRRim) {
      bool zone = false;
      // For sctXT the zone lies below the plot: with Height 300, RcBRim 40 and ScalePos 0 it takes
      // Y from 261 to 309. The sctXB zone lies above the plot.
      if (px.ScaleType() == sctXT) zone = inZone(Y, Height() + px.ScalePos() - RcBRim, true);
      if (px.ScaleType() == sctXB) zone = inZone(Y, RcTRim - px.ScalePos(), false);
      double lo = 0, hi = 0;
      if (zone && Rescale(X, Y, FMAnchorScrX[i], FMAnchorScrY[i], Width(), Height(), RcLRim, RcRRim, RcTRim, RcBRim,
                          FMAnchorRcLoX[i], FMAnchorRcHiX[i], px.MouseAction(), px.ScaleType(), px.Logarithmic(),
                          px.RangeLow(), px.RangeHigh(), lo, hi)) {
        ForceRange(layer, lo, AxisY(layer).RangeLow(), hi, AxisY(layer).RangeHigh(), false, true);
        any = true;
      }
    }
    const TScaleProps& py = *FScalePropsY[i];
    if (py.MouseAction() != maNone && FZoomState != zsDrawWin && Y > RcTRim && Y < Height() - RcBRim) {
      bool zone = false;
      if (py.ScaleType() == sctYL) zone = inZone(X, Width() + py.ScalePos() - RcRRim, true);
      if (py.ScaleType() == sctYR) zone = inZone(X, RcLRim - py.ScalePos(), false);
      double lo = 0, hi = 0;
      if (zone && Rescale(X, Y, FMAnchorScrX[i], FMAnchorScrY[i], Width(), Height(), RcLRim, RcRRim, RcTRim, RcBRim,
                          FMAnchorRcLoY[i], FMAnchorRcHiY[i], py.MouseAction(), py.ScaleType(), py.Logarithmic(),
                          py.RangeLow(), py.RangeHigh(), lo, hi)) {
        ForceRange(layer, AxisX(layer).RangeLow(), lo, AxisX(layer).RangeHigh(), hi, false, true);
        any = true;
      }
    }
  }
  if (any) DoZoomPanEvent();
}

void TCustomRChart::PanOrZoomDrag(int32_t X, int32_t Y) {
  if (!LButtonWasDown) {
    StoreAnchors(X, Y);
    LButtonWasDown = true;
    return;
  }
  if (!InPlot(X, Y)) return;
  const bool saved = FSuppressPaint;
  // Both layers may get new ranges; painting waits until SetSuppressPaint puts the old flag back.
  FSuppressPaint = true;
  const double W = Width() - RcLRim - RcRRim - F3DRim;
  const double H = Height() - RcTRim - RcBRim - F3DRim;
  for (int32_t layer = 1; layer <= 2; ++layer) {
    if (!FMouseAffLayer[static_cast<size_t>(layer - 1)]) continue;
    const size_t i = static_cast<size_t>(layer - 1);
    const TScaleProps& px = *FScalePropsX[i];
    const TScaleProps& py = *FScalePropsY[i];
    const double aLoX = FMAnchorRcLoX[i], aHiX = FMAnchorRcHiX[i], aLoY = FMAnchorRcLoY[i], aHiY = FMAnchorRcHiY[i];
    if (RcMouseAction == maZoomDrag) {
      // Dragging right narrows the X range: 100 pixels at Width 400 give 0.75, and an anchored
      // range 0..10 becomes 1.25..8.75 about its centre. For Y, dragging down widens the range; an
      // isometric chart uses fx for both.
      const double fx = 1 - (double(X) - FMAnchorScrX[i]) / Width();
      const double fy = FIsometric ? fx : 1 + (double(Y) - FMAnchorScrY[i]) / Height();
      // From an anchor far outside: a factor that would turn the range over.
      if (!(fx > 0 && fy > 0)) continue;
      // Far ends overflow a double before they are halved.
      const Extended cx = (Extended(aHiX) + aLoX) / 2, cy = (Extended(aHiY) + aLoY) / 2;
      const Extended hx = (Extended(aHiX) - aLoX) * fx / 2, hy = (Extended(aHiY) - aLoY) * fy / 2;
      ForceRange(layer, cx - hx, cy - hy, cx + hx, cy + hy, false, true);
      continue;
    }
    // In Extended: the span of far ends overflows a double.
    Extended nLoX, nHiX, nLoY, nHiY, dX = 0, dY = 0;
    const Extended mx = Extended(X) - FMAnchorScrX[i], my = Extended(Y) - FMAnchorScrY[i];
    if (px.Logarithmic()) {
      // On a logarithmic axis a shift is a factor, which keeps the ratio of the ends. Range 1..100
      // dragged right by half the plot gives f = 0.1 and so 0.1..10.
      const Extended f = std::exp((std::log(Extended(px.RangeHigh())) - std::log(px.RangeLow())) * -mx / W);
      nLoX = aLoX * f, nHiX = aHiX * f;
    } else {
      // The shift is the moved share of the span: 50 pixels of W 200 on range 0..10 give dX 2.5,
      // and the range becomes -2.5..7.5.
      dX = mx * (Extended(px.RangeHigh()) - px.RangeLow()) / W;
      nLoX = aLoX - dX, nHiX = aHiX - dX;
    }
    if (py.Logarithmic()) {
      const Extended f = std::exp((std::log(Extended(py.RangeHigh())) - std::log(py.RangeLow())) * my / H);
      nLoY = aLoY * f, nHiY = aHiY * f;
    } else {
      dY = my * (Extended(py.RangeHigh()) - py.RangeLow()) / H;
      // The sign is opposite to X because pixel rows count downward while the values of a rising
      // axis grow upward.
      nLoY = aLoY + dY, nHiY = aHiY + dY;
    }
    // An axis whose new ends cannot be used keeps its current range, while the other axis can
    // still move.
    if (!Usable(nLoX, nHiX, px.Logarithmic())) nLoX = px.RangeLow(), nHiX = px.RangeHigh();
    if (!Usable(nLoY, nHiY, py.Logarithmic())) nLoY = py.RangeLow(), nHiY = py.RangeHigh();
    switch (RcMouseAction) {
      case maPan: ForceRange(layer, nLoX, nLoY, nHiX, nHiY, false, true); break;
      case maPanHoriz: ForceRange(layer, nLoX, py.RangeLow(), nHiX, py.RangeHigh(), false, true); break;
      case maPanVert: ForceRange(layer, px.RangeLow(), nLoY, px.RangeHigh(), nHiY, false, true); break;
      case maPanGrid:
        if (!px.Logarithmic() && !py.Logarithmic()) {
          // The low ends are snapped and the high ends shifted by the same amount, so the spans
          // stay as anchored. dX and dY are filled on linear axes alone, hence the test above.
          const Extended a = Snap(static_cast<double>(aLoX - dX), FPanGridDx, FPanGridOffsX);
          const Extended b = Snap(static_cast<double>(aLoY + dY), FPanGridDy, FPanGridOffsY);
          ForceRange(layer, a, b, aHiX - (aLoX - a), aHiY - (aLoY - b), false, true);
        }
        break;
      default: break;
    }
  }
  SetSuppressPaint(saved);
  DoZoomPanEvent();
}

void TCustomRChart::DragCrossHair(int32_t X, int32_t Y) {
  if (!LButtonWasDown) {
    // Chooses the crosshair nearest the pointer: a vertical line counts by its horizontal
    // distance, a horizontal one by its vertical distance, and a mode with both by the smaller of
    // the two. On a tie the lower number stays.
    CHNext = 1;
    double best = DBL_MAX;
    for (int32_t k = 1; k <= 4; ++k) {
      const TCrossHair& ch = CrossHair(k);
      int32_t px, py;
      R2M(ch.Layer(), ch.PosX(), ch.PosY(), px, py);
      const TCrossHMode m = ch.Mode();
      const bool both = m == chBoth || m == chCrossBox || m == chBox;
      const double dx = (double(px) - X) * (double(px) - X), dy = (double(py) - Y) * (double(py) - Y);
      if ((m == chVert || both) && dx < best) best = dx, CHNext = k;
      if ((m == chHoriz || both) && dy < best) best = dy, CHNext = k;
    }
    TCrossHair& ch = CrossHair(CHNext);
    int32_t px, py;
    R2M(ch.Layer(), ch.PosX(), ch.PosY(), px, py);
    bool allow = true;
    if (OnBeforeCrossHairMove)
      OnBeforeCrossHairMove(this, &ch, ClampToInt<int32_t>(int64_t{X} - px), ClampToInt<int32_t>(int64_t{Y} - py),
                            allow);
    // If the handler refuses, LButtonWasDown stays false, so the next move chooses and asks again.
    // The position kept here is what CancelDrag restores.
    if (allow) {
      StoreAnchors(X, Y);
      FDragFromX = ch.PosX();
      FDragFromY = ch.PosY();
      FDragItem = maDragCrossH;
      LButtonWasDown = true;
    }
    return;
  }
  if (CHNext < 1) return;
  TCrossHair& ch = CrossHair(CHNext);
  double wx, wy;
  M2R(ch.Layer(), X, Y, wx, wy);
  ch.SetPosX(wx);
  ch.SetPosY(wy);
  Paint();
  DoCrossHMoveEvent(&ch);
}

void TCustomRChart::DragLabel(int32_t X, int32_t Y) {
  if (!LButtonWasDown) {
    StoreAnchors(X, Y);
    TLNext = 1;
    double best = DBL_MAX;
    // Looks for the label nearest by squared distance, passing over hidden and switched-off ones.
    // A coordinate not attached to data holds pixels, so it is rounded and compared with the
    // pointer directly.
    for (int32_t k = 1; k <= 30; ++k) {
      const TTextLabel& L = *FTextLabels[static_cast<size_t>(k - 1)];
      if (!L.Visible() || L.Mode() == tlOff) continue;
      int32_t mx = 0, my = 0;
      R2M(L.Layer(), L.PosX(), L.PosY(), mx, my);
      const auto rx = Round<int32_t>(L.PosX()), ry = Round<int32_t>(L.PosY());
      const TTxtLblAttachMode a = L.AttachToData();
      const int32_t px = a == tlamXOnly || a == tlamBoth ? mx : rx;
      const int32_t py = a == tlamYOnly || a == tlamBoth ? my : ry;
      const double d = (double(px) - X) * (double(px) - X) + (double(py) - Y) * (double(py) - Y);
      if (d < best) best = d, TLNext = k;
    }
    FDragFromX = FTextLabels[static_cast<size_t>(TLNext - 1)]->PosX();
    FDragFromY = FTextLabels[static_cast<size_t>(TLNext - 1)]->PosY();
    FDragItem = maDragLabel;
    LButtonWasDown = true;
    return;
  }
  TTextLabel& L = *FTextLabels[static_cast<size_t>(TLNext - 1)];
  double wx, wy;
  M2R(L.Layer(), X, Y, wx, wy);
  const TTxtLblAttachMode a = L.AttachToData();
  // Each coordinate is written in the unit it is kept in: data units if attached, pixels if not.
  L.SetPosX(a == tlamXOnly || a == tlamBoth ? wx : X);
  L.SetPosY(a == tlamYOnly || a == tlamBoth ? wy : Y);
  Paint();
  DoTxtLblMoveEvent(&L);
}

void TCustomRChart::RecordTrace(int32_t X, int32_t Y) {
  ClampToPlot(X, Y);
  if (FNumMTrace >= kTraceMax) return;
  TColoredPoint& p = FMTrace[static_cast<size_t>(FNumMTrace)];
  // Points are stored in data units, so DrawMouseTrace can place them again after a range change.
  M2R(FActiveLayer, X, Y, p.X, p.Y);
  p.Color = FColorMTrace;
  // Bit 1 stands for XOR drawing; bit 0, set by MouseUp, marks the last point of a stroke, and no
  // line is drawn from such a point.
  p.Flag = FMTraceInvert ? 2 : 0;
  ++FNumMTrace;
  if (FNumMTrace >= 2) {
    const TColoredPoint& q = FMTrace[static_cast<size_t>(FNumMTrace - 2)];
    if (!(q.Flag & 1)) {
      int32_t qx, qy;
      R2M(FActiveLayer, q.X, q.Y, qx, qy);
      // As a paint draws it: thin, and within the plot, which the point
      // before may have left since (a pan in the middle of the stroke).
      TCanvas& c = Canvas();
      TPen pen;
      pen.Assign(&c.Pen());
      const TRect clip = c.ClipRect();
      // Tells an unclipped canvas from a clipped one, so that the first is reset below and the
      // second gets its own rectangle back.
      const bool whole = clip == TRect(0, 0, c.Surface()->Width(), c.Surface()->Height());
      // The 1 is added because a rectangle leaves out its right and bottom edges, while the plot's
      // last column and row belong to it.
      c.IntersectClipRect(TRect(RcLRim, RcTRim, Width() - RcRRim - F3DRim + 1, Height() - RcBRim - F3DRim + 1));
      c.Pen().SetColor(FColorMTrace);
      c.Pen().SetWidth(1);
      c.Pen().SetStyle(psSolid);
      c.Pen().SetMode(FMTraceInvert ? pmXor : pmCopy);
      c.MoveTo(qx, qy);
      c.LineTo(X, Y);
      c.Pen().Assign(&pen);
      if (whole)
        c.ResetClipRect();
      else
        c.SetClipRect(clip);
    }
  }
}

// A right press or MouseBoxAbort: a figure being drawn ends, erased; what a
// drag of the left button moved (the view, a crosshair, a label) goes back
// to where it was at the press, and the held button does nothing more until
// released, also before its first move has chosen what it drags.
void TCustomRChart::CancelDrag() {
  if (FZoomState == zsDrawWin) {
    FZoomState = zsNormal;
    FFigure.Hide();
  }
  // With no left button held there is no drag to undo; the figure above is dropped in either case.
  if (!FLeftHeld) return;
  FDragCancelled = true;
  // The button is down but nothing has been chosen yet: FDragCancelled is enough to keep later
  // moves from starting a drag.
  if (!LButtonWasDown) return;
  LButtonWasDown = false;
  const TMouseActMode dragged = FDragItem;
  FDragItem = maNone;
  if (dragged == maDragCrossH) {
    TCrossHair& ch = CrossHair(CHNext);
    if (ch.PosX() != FDragFromX || ch.PosY() != FDragFromY) {
      ch.SetPosX(FDragFromX);
      ch.SetPosY(FDragFromY);
      Paint();
      DoCrossHMoveEvent(&ch);
    }
  } else if (dragged == maDragLabel) {
    TTextLabel& L = *FTextLabels[static_cast<size_t>(TLNext - 1)];
    if (L.PosX() != FDragFromX || L.PosY() != FDragFromY) {
      L.SetPosX(FDragFromX);
      L.SetPosY(FDragFromY);
      Paint();
      DoTxtLblMoveEvent(&L);
    }
  }
  bool moved = false;
  for (size_t i = 0; i < 2; ++i) {
    const TScaleProps &x = *FScalePropsX[i], &y = *FScalePropsY[i];
    // A view that still equals the anchors is left alone, so no range is forced and no event
    // fires.
    moved = moved || x.RangeLow() != FMAnchorRcLoX[i] || x.RangeHigh() != FMAnchorRcHiX[i] ||
            y.RangeLow() != FMAnchorRcLoY[i] || y.RangeHigh() != FMAnchorRcHiY[i];
  }
  if (!moved) return;
  const bool saved = FSuppressPaint;
  FSuppressPaint = true;
  for (int32_t layer = 1; layer <= 2; ++layer) {
    const size_t i = static_cast<size_t>(layer - 1);
    ForceRange(layer, FMAnchorRcLoX[i], FMAnchorRcLoY[i], FMAnchorRcHiX[i], FMAnchorRcHiY[i], false, false);
  }
  SetSuppressPaint(saved);
  DoZoomPanEvent();
}

bool TCustomRChart::MouseWorkUnderWay() const {
  return (FLeftHeld && !FDragCancelled) || FZoomState == zsDrawWin || FMouseBox.State() != msNormal;
}

uint32_t TCustomRChart::WMGetDlgCode() {
  // Asking for all keys brings Escape here while the mouse is at work; at other times a dialog
  // keeps it for itself.
  return DLGC_WANTARROWS | DLGC_WANTTAB | (MouseWorkUnderWay() ? DLGC_WANTALLKEYS : 0);
}

// Escape ends the mouse's work as a right press does: one rule for every drag.
void TCustomRChart::KeyDown(uint16_t& Key, TShiftState Shift) {
  // The inherited call may run a handler that destroys the chart, so the token is tested before a
  // member is touched.
  const TAliveToken alive(this);
  TCustomControl::KeyDown(Key, Shift);
  if (!alive || Key != VK_ESCAPE || !MouseWorkUnderWay()) return;
  MouseBoxAbort();
  Key = 0;
}

// ---- release -------------------------------------------------------------------------------

void TCustomRChart::MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  // Cleared before the double-click return, else the button would still count as held.
  if (Button == mbLeft) FLeftHeld = false;
  if (FWasDblClk) {
    FWasDblClk = false;
    return;
  }
  // The release of any button ends the drag, but a cancelled drag stays cancelled until the left
  // button comes up.
  LButtonWasDown = false;
  FDragItem = maNone;
  if (Button == mbLeft) FDragCancelled = false;
  FMouseBox.MouseUp(Button, X, Y);
  // Closes the stroke, so the next one is not joined to it.
  if (RcMouseAction == maDrawMTrace && FNumMTrace > 0) FMTrace[static_cast<size_t>(FNumMTrace - 1)].Flag |= 1;
  if (IsFigure(RcMouseAction) && FZoomState == zsDrawWin) FinishFigure(Button);
  if (IsPan(RcMouseAction) || RcMouseAction == maZoomDrag) ZoomStateOnStack();
  TCustomControl::MouseUp(Button, Shift, X, Y);
}

// The rubber band, or the frame with its edges through the anchor and the
// corner; nothing is drawn before the first move.
void TCustomRChart::MoveFigure(int32_t X, int32_t Y) {
  WindOldCornerX = X;
  WindOldCornerY = Y;
  FFigure.Show(RcMouseAction == maRubberBand ? rsLine : rsFrame, {WindAnchorX, WindAnchorY}, {X, Y});
}

// A new picture took the figures away: they are drawn again, anchored where
// the data points pressed lie now.
void TCustomRChart::RenewFigures() {
  if (FMouseBox.State() == msRectDraw) {
    int32_t ax, ay, x = LastMouseX, y = LastMouseY;
    R2M(FActiveLayer, FBoxAnchorRX, FBoxAnchorRY, ax, ay);
    ClampToPlot(x, y);
    FMouseBox.Reshape({ax, ay}, {x, y});
  }
  if (FZoomState == zsDrawWin) {
    PlaceWindAnchor();
    ClampToPlot(WindOldCornerX, WindOldCornerY);
    if (FFigure.Drawn()) MoveFigure(WindOldCornerX, WindOldCornerY);
  }
}

// The anchor of the zoom window or rubber band where the data point pressed
// lies now (a resize or a new range moves it), within the plot.
void TCustomRChart::PlaceWindAnchor() {
  R2M(FActiveLayer, FWindAnchorRX, FWindAnchorRY, WindAnchorX, WindAnchorY);
  ClampToPlot(WindAnchorX, WindAnchorY);
}

void TCustomRChart::FinishFigure(TMouseButton Button) {
  // State and figure are cleared before the events run; a paint in between would otherwise have
  // RenewFigures draw the figure again.
  FZoomState = zsNormal;
  FFigure.Hide();
  // A release of another button, or a figure without width or height, reports and zooms nothing.
  if (Button != mbLeft || WindAnchorX == WindOldCornerX || WindAnchorY == WindOldCornerY) return;
  const bool saved = FSuppressPaint;
  FSuppressPaint = true;
  for (int32_t layer = 1; layer <= 2; ++layer) {
    if (!FMouseAffLayer[static_cast<size_t>(layer - 1)]) continue;
    double x1, y1, x2, y2;
    M2R(layer, WindAnchorX, WindAnchorY, x1, y1);
    M2R(layer, WindOldCornerX, WindOldCornerY, x2, y2);
    if (RcMouseAction == maZoomWindPos || RcMouseAction == maSelectRect) {
      const TScaleProps& px = AxisX(layer);
      const TScaleProps& py = AxisY(layer);
      const bool upX = px.RangeHigh() > px.RangeLow(), downX = px.RangeHigh() < px.RangeLow();
      const bool upY = py.RangeHigh() > py.RangeLow(), downY = py.RangeHigh() < py.RangeLow();
      // Puts the corners in the axis's own direction: on a range 10..0, x1 = 3 and x2 = 7 are
      // swapped to 7 and 3. maZoomWind and maRubberBand keep them as drawn.
      if ((x1 > x2 && upX) || (x1 < x2 && downX)) std::swap(x1, x2);
      if ((y1 > y2 && upY) || (y1 < y2 && downY)) std::swap(y1, y2);
    }
    switch (RcMouseAction) {
      case maRubberBand: DoRubberBandEvent(layer, x1, y1, x2, y2); break;
      case maSelectRect: DoSelectRectEvent(layer, x1, y1, x2, y2); break;
      default: ForceRange(layer, x1, y1, x2, y2, true, false); break;
    }
  }
  // Here the event comes first and the paint flag is restored after it, so the handler runs while
  // painting is still suppressed.
  DoZoomPanEvent();
  SetSuppressPaint(saved);
}

// ---- double click, mouse box, the mouse-move message ----------------------------------------

void TCustomRChart::DblClick() {
  FWasDblClk = true;
  const int32_t s = DetectScale(LastMouseX, LastMouseY);
  if (s != 0) {
    // DetectScale returns the layer for a Y axis and its negative for an X axis: -2 is the X axis
    // of layer 2. The double click then toggles that axis between maPan and maZoom and leaves
    // other actions alone.
    TScaleProps& p = s > 0 ? *FScalePropsY[static_cast<size_t>(Clamp12(s) - 1)]
                           : static_cast<TScaleProps&>(*FScalePropsX[static_cast<size_t>(Clamp12(-s) - 1)]);
    if (p.MouseAction() == maPan) {
      p.SetMouseAction(maZoom);
    } else if (p.MouseAction() == maZoom) {
      p.SetMouseAction(maPan);
    }
  }
  TCustomControl::DblClick();
}

bool TCustomRChart::MouseBox(double& xLo, double& yLo, double& xHi, double& yHi) {
  TPoint a, b;
  if (!FMouseBox.Run(a, b)) return false;
  // The first corner comes from the data point kept at the press rather than from pixel a, which a
  // range change during the box would make stale.
  xLo = FBoxAnchorRX;
  yLo = FBoxAnchorRY;
  M2R(FActiveLayer, b.X, b.Y, xHi, yHi);
  if (xHi < xLo) std::swap(xLo, xHi);
  if (yHi < yLo) std::swap(yLo, yHi);
  return true;
}

void TCustomRChart::MouseBoxAbort() {
  FMouseBox.Abort();
  CancelDrag();
}

void TCustomRChart::WMMouseMove(TWMMouse& Message) {
  // A mouse move arriving while one is being handled is dropped. The guard below clears the flag
  // on every way out, exceptions included.
  if (MouseMoveActive) return;
  MouseMoveActive = true;
  struct TGuard {
    bool& Flag;
    ~TGuard() { Flag = false; }
  } guard{MouseMoveActive};
  TCustomControl::WMMouseMove(Message);
  double x, y;
  // Converted after the inherited handling, which may have panned the view, so the report fits the
  // ranges now in force.
  M2R(FActiveLayer, Message.X, Message.Y, x, y);
  MouseMoveInChart(InPlot(Message.X, Message.Y), Message.Shift, x, y);
}

void TCustomRChart::DoSelectRectEvent(int32_t Layer, double LoX, double LoY, double HiX, double HiY) {
  if (OnSelectRect) OnSelectRect(this, Layer, LoX, LoY, HiX, HiY);
}

void TCustomRChart::DoRubberBandEvent(int32_t Layer, double LoX, double LoY, double HiX, double HiY) {
  if (OnRubberBand) OnRubberBand(this, Layer, LoX, LoY, HiX, HiY);
}

void TCustomRChart::DoCrossHMoveEvent(TCrossHair* WhichCrossHair) {
  if (OnCrossHairMove) OnCrossHairMove(this, WhichCrossHair);
}

void TCustomRChart::DoTxtLblMoveEvent(TTextLabel* WhichTextLabel) {
  if (OnTextLabelMove) OnTextLabelMove(this, WhichTextLabel);
}

void TCustomRChart::MouseMoveInChart(bool InChart, TShiftState Shift, double rMousePosX, double rMousePosY) {
  if (OnMouseMoveInChart) OnMouseMoveInChart(this, InChart, Shift, rMousePosX, rMousePosY);
}

}  // namespace qel
