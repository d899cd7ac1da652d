// TGeoMap mouse interaction: panning, zoom window, drag zoom, rubber band,
// selection rectangle and mouse trace, and the modal MouseBox.  Rubber
// figures are the foundation's (TRubberFigure): drawn inverting on the
// control's surface, erased while a repaint has not replaced them.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "qel/geo/Qel_geomap.h"
#include "qel/geo/detail/GeoMap.h"
#include "qel/platform/System.h"

namespace qel {

namespace {

bool IsPanMode(TMouseActMode m) { return m == maPan || m == maPanHoriz || m == maPanVert; }

}  // namespace

// ---- press -------------------------------------------------------------------------------------

void TGeoMap::AnchorDrag(int32_t X, int32_t Y) {
  MouseAnchorX = X;
  MouseAnchorY = Y;
  FTopLeftXAnchor = FTopLeft.X;
  FTopLeftYAnchor = FTopLeft.Y;
  FMagAnchor = FMagnify;
  FLButtonWasDown = true;
  NoteDragView(X, Y);
}

void TGeoMap::NoteDragView(int32_t X, int32_t Y) {
  FDragAtX = X;
  FDragAtY = Y;
  FDragTopLeft = FTopLeft;
  FDragMag = FMagnify;
}

// A right press or MouseBoxAbort: the zoom window, the selection rectangle
// and the rubber band end erased (the band's segments before its corners
// too, without OnEndRubberBand); a pan or drag zoom of the left button gets
// the view of its press back.
void TGeoMap::CancelDrag() {
  if (FZoomState == zsDrawWin) {
    FZoomState = zsNormal;
    FWindFigure.Hide();
  }
  if (FSelectRectOn) {
    FSelectRectOn = false;
    FWindFigure.Hide();
  }
  if (FRubberBandOn) {
    FRubberBandOn = false;
    FBandFigure.Hide();
    if (FBandCorners) Paint();
    FBandCorners = false;
  }
  if (!FLButtonWasDown || !(IsPanMode(FMouseAction) || FMouseAction == maZoomDrag)) return;
  FLButtonWasDown = false;
  FDragCancelled = true;
  const TPoint at{FTopLeftXAnchor, FTopLeftYAnchor};
  if (FTopLeft == at && FMagnify == FMagAnchor) return;
  FTopLeft = at;
  FMagnify = FMagAnchor;
  Paint();
  DoZoomPanEvent();
}

bool TGeoMap::MouseWorkUnderWay() const {
  return (FLButtonWasDown && (IsPanMode(FMouseAction) || FMouseAction == maZoomDrag)) || FZoomState == zsDrawWin ||
         FSelectRectOn || FRubberBandOn || FMouseBox.State() != msNormal;
}

uint32_t TGeoMap::WMGetDlgCode() {
  return TCustomControl::WMGetDlgCode() | (MouseWorkUnderWay() ? DLGC_WANTALLKEYS : 0);
}

// Escape ends the mouse's work as a right press does: one rule for every drag.
void TGeoMap::KeyDown(uint16_t& Key, TShiftState Shift) {
  const TAliveToken alive(this);
  TCustomControl::KeyDown(Key, Shift);
  if (!alive || Key != VK_ESCAPE || !MouseWorkUnderWay()) return;
  MouseBoxAbort();
  Key = 0;
}

void TGeoMap::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  const TPoint P = ControlToMapImage({X, Y});
  FLastMClickPosX = P.X;
  FLastMClickPosY = P.Y;
  FMouseBox.MouseDown(Button, X, Y);
  const bool left = Button == mbLeft;
  if (Button == mbRight) CancelDrag();
  if (left) FDragCancelled = false;
  switch (FMouseAction) {
    case maPan:
    case maPanHoriz:
    case maPanVert:
    case maZoomDrag:
      // The drag starts where the button goes down, so that its first move counts.
      if (left) AnchorDrag(X, Y);
      break;
    case maZoomWind:
      if (FZoomState != zsDrawWin && left && X >= 0 && X <= Width() && Y >= 0 && Y <= Height()) {
        FZoomState = zsDrawWin;
        FWindAnchorX = FWindOldCornerX = X;
        FWindAnchorY = FWindOldCornerY = Y;
      }
      break;
    case maSelectRect:
      if (left) {
        FWindAnchorX = FWindOldCornerX = X;
        FWindAnchorY = FWindOldCornerY = Y;
        FSelectRectOn = true;
        if (OnBeginRubberBand) OnBeginRubberBand(this, P);
      }
      break;
    case maRubberBand:
      if (!left) break;
      if (Shift.Contains(ssCtrl) && FRubberBandOn) {
        if (OnContinueRubberBand) OnContinueRubberBand(this, P);
        FBandFigure.Release();  // the segment so far stays drawn
        FBandCorners = true;
        FRubberBAnchorX = X;
        FRubberBAnchorY = Y;
      } else if (FRubberBandOn) {
        FRubberBandOn = false;
        FBandCorners = false;
        FBandFigure.Hide();
        if (OnEndRubberBand) OnEndRubberBand(this, P);
      } else {
        FRubberBandOn = true;
        if (OnBeginRubberBand) OnBeginRubberBand(this, P);
        FRubberBAnchorX = FRubberBandOldX = X;
        FRubberBAnchorY = FRubberBandOldY = Y;
      }
      break;
    default: break;
  }
  TCustomControl::MouseDown(Button, Shift, X, Y);
}

// ---- move --------------------------------------------------------------------------------------

void TGeoMap::MouseMove(TShiftState Shift, int32_t X, int32_t Y) {
  const int32_t W = Width(), H = Height();
  FMouseBox.MouseMove(std::clamp(X, 1, std::max(W, 1)), std::clamp(Y, 1, std::max(H, 1)));
  const bool left = Shift.Contains(ssLeft);
  const bool inside = X >= 0 && X <= W && Y >= 0 && Y <= H;
  switch (FMouseAction) {
    case maPan:
    case maPanHoriz:
    case maPanVert:
    case maZoomDrag:
      if (!left) {
        FLButtonWasDown = false;
        FDragCancelled = false;
        break;
      }
      // A drag belongs to the control where the left button went down (the
      // button may have gone down beside the map, or outside the window).
      if (FDragCancelled || !FLButtonWasDown) break;
      // A view set by others meanwhile (the application's wheel zoom) is
      // where the drag goes on from.
      if (FTopLeft != FDragTopLeft || FMagnify != FDragMag) AnchorDrag(FDragAtX, FDragAtY);
      if (inside) {
        const double M = FMagnify;
        if (FMouseAction == maZoomDrag) {
          // Zooms in while the mouse is above where the drag began, out below
          // it, about the view's centre; the factor never takes the
          // magnification to 0 or beyond the numbers.
          const TPoint c{Round<int32_t>(std::nearbyint(W / M / 2) + FTopLeft.X),
                         Round<int32_t>(std::nearbyint(H / M / 2) + FTopLeft.Y)};
          const double f = 1 - 0.05 * (MouseAnchorX - static_cast<double>(X)) / std::max(W, 1) +
                           (MouseAnchorY - static_cast<double>(Y)) / std::max(H, 1);
          const double m = M * std::max(f, 0.05);
          if (m > 0 && std::isfinite(m)) FMagnify = m;
          FTopLeft = {Round<int32_t>(c.X - std::nearbyint(W / FMagnify / 2)),
                      Round<int32_t>(c.Y - std::nearbyint(H / FMagnify / 2))};
          CentreWhereSmaller(FMapImgWidth, FMapImgHeight);
        } else {
          // The map follows the mouse.
          if (FMouseAction != maPanVert)
            FTopLeft.X = Round<int32_t>(std::nearbyint((MouseAnchorX - static_cast<double>(X)) / M) + FTopLeftXAnchor);
          if (FMouseAction != maPanHoriz)
            FTopLeft.Y = Round<int32_t>(std::nearbyint((MouseAnchorY - static_cast<double>(Y)) / M) + FTopLeftYAnchor);
          if (FConfinePan) PanMapToFillWindow();
        }
        Paint();
        DoZoomPanEvent();
      }
      NoteDragView(X, Y);
      break;
    case maZoomWind:
      if (FZoomState == zsDrawWin) {
        const int32_t x = std::clamp(X, 0, W), y = std::clamp(Y, 0, H);
        FWindFigure.Show(rsRect, {FWindAnchorX, FWindAnchorY}, {x, y});
        FWindOldCornerX = x;
        FWindOldCornerY = y;
      }
      break;
    case maSelectRect:
      if (FSelectRectOn && left) {
        const int32_t x = std::clamp(X, 0, W), y = std::clamp(Y, 0, H);
        FWindFigure.Show(rsDottedRect, {FWindAnchorX, FWindAnchorY}, {x, y});
        FWindOldCornerX = x;
        FWindOldCornerY = y;
      }
      break;
    case maRubberBand:
      if (FRubberBandOn) {
        FBandFigure.Show(rsLine, {FRubberBAnchorX, FRubberBAnchorY}, {X, Y});
        FRubberBandOldX = X;
        FRubberBandOldY = Y;
      }
      break;
    case maDrawMTrace:
      if (FZoomState != zsDrawWin && left && FNumMTrace < geomap::MaxTracePoints) {
        const TPoint q = ControlToMapImage({std::clamp(X, 0, W), std::clamp(Y, 0, H)});
        TColoredPoint& p = FMTrace[static_cast<size_t>(FNumMTrace)];
        p = {static_cast<double>(q.X), static_cast<double>(q.Y), static_cast<uint16_t>(FMTraceInvert ? 2 : 0),
             FColorMTrace};
        ++FNumMTrace;
        if (FNumMTrace >= 2) {
          const TColoredPoint& prev = FMTrace[static_cast<size_t>(FNumMTrace - 2)];
          if (!(prev.Flag & 1)) {
            const TPoint a = MapImageToControl({Round<int32_t>(prev.X), Round<int32_t>(prev.Y)}), b = MapImageToControl(q);
            TCanvas& c = Canvas();
            c.Pen().SetColor(FColorMTrace);
            c.Pen().SetMode(FMTraceInvert ? pmXor : pmCopy);
            c.MoveTo(a.X, a.Y);
            c.LineTo(b.X, b.Y);
            c.Pen().SetMode(pmCopy);
          }
        }
      }
      break;
    default: break;
  }
  // The map pixel under the mouse once the map has followed it.
  const TPoint P = ControlToMapImage({X, Y});
  FLastMMousePosX = P.X;
  FLastMMousePosY = P.Y;
  TCustomControl::MouseMove(Shift, X, Y);
}

// ---- release -----------------------------------------------------------------------------------

void TGeoMap::MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  TCustomControl::MouseUp(Button, Shift, X, Y);
  FMouseBox.MouseUp(Button, X, Y);
  if (FMouseAction == maSelectRect && Button == mbLeft && FSelectRectOn) {
    FSelectRectOn = false;
    FWindFigure.Hide();
    const TPoint A = ControlToMapImage({FWindAnchorX, FWindAnchorY}), B = ControlToMapImage({X, Y});
    // Positions when all four convert, else map-image pixels.
    bool valid = false;
    double v[4] = {};
    v[0] = CalcLongitude(A, valid);
    if (valid) v[1] = CalcLatitude(A, valid);
    if (valid) v[2] = CalcLongitude(B, valid);
    if (valid) v[3] = CalcLatitude(B, valid);
    if (valid)
      DoSelectRectEvent(1, v[0], v[1], v[2], v[3]);
    else
      DoSelectRectEvent(0, A.X, A.Y, B.X, B.Y);
  }
  if (FMouseAction == maZoomWind && FZoomState == zsDrawWin && Button != mbMiddle) {
    FZoomState = zsNormal;
    FWindFigure.Hide();
    if (Button == mbLeft) {
      if (FWindAnchorX != FWindOldCornerX && FWindAnchorY != FWindOldCornerY) {
        if (X < FWindAnchorX) std::swap(X, FWindAnchorX);
        if (Y < FWindAnchorY) std::swap(Y, FWindAnchorY);
        const TPoint A = ControlToMapImage({FWindAnchorX, FWindAnchorY}), B = ControlToMapImage({X, Y});
        if (A.X != B.X && A.Y != B.Y) {
          const double dx = std::fabs(static_cast<double>(B.X) - A.X), dy = std::fabs(static_cast<double>(B.Y) - A.Y);
          const double m = dy < dx ? Width() / dx : Height() / dy;
          if (m > 0 && std::isfinite(m)) {
            FMagnify = m;
            FTopLeft = {Round<int32_t>(A.X + std::nearbyint((static_cast<double>(B.X) - A.X - Width() / m) / 2)),
                        Round<int32_t>(A.Y + std::nearbyint((static_cast<double>(B.Y) - A.Y - Height() / m) / 2))};
            CentreWhereSmaller(FMapImgWidth, FMapImgHeight);
            Paint();
            DoZoomPanEvent();
          }
        }
      }
    }
  }
  if (IsPanMode(FMouseAction) || FMouseAction == maZoomDrag) ZoomStateOnStack();
  if (Button == mbLeft) {
    // The drag ends here, not only at the next move without the button: a
    // press that follows at once begins a drag of its own.
    FLButtonWasDown = false;
    FDragCancelled = false;
  }
  if (FMouseAction == maDrawMTrace && FNumMTrace > 0) FMTrace[static_cast<size_t>(FNumMTrace - 1)].Flag |= 1;
}

// ---- the modal mouse box -----------------------------------------------------------------------

void TGeoMap::MouseBoxAbort() {
  FMouseBox.Abort();
  CancelDrag();
}

bool TGeoMap::MouseBox(int32_t& xLo, int32_t& yLo, int32_t& xHi, int32_t& yHi) {
  // The map may be deleted while the box waits.
  struct TRestore {
    TGeoMap& Map;
    TMouseActMode Action;
    TAliveToken Alive;
    ~TRestore() {
      if (Alive) Map.FMouseAction = Action;
    }
  } restore{*this, FMouseAction, TAliveToken(this)};
  FMouseAction = maNone;
  TPoint a, b;
  if (!FMouseBox.Run(a, b)) return false;
  xLo = std::min(a.X, b.X);
  xHi = std::max(a.X, b.X);
  yLo = std::min(a.Y, b.Y);
  yHi = std::max(a.Y, b.Y);
  return true;
}

}  // namespace qel
