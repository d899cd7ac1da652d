// The modal mouse box of the chart and the map, and the rubber figures they
// draw.
#include <algorithm>

#include "qel/core/Qel_qelbase.h"
#include "qel/core/detail/Coords.h"
#include "qel/platform/Controls.h"
#include "qel/platform/Forms.h"
#include "qel/platform/Graphics.h"

namespace qel {

using detail::CanvasCoord;

namespace {

// Sets the canvas up for a rubber figure and puts its pen and brush back.
class TXorPen {
 public:
  explicit TXorPen(TCanvas& C, TPenStyle Style = psSolid) : FCanvas(C) {
    FPen.Assign(&C.Pen());
    FBrush.Assign(&C.Brush());
    C.Pen().SetColor(clWhite);
    C.Pen().SetWidth(1);
    C.Pen().SetStyle(Style);
    C.Pen().SetMode(pmXor);
    C.Brush().SetStyle(bsClear);
  }
  ~TXorPen() {
    FCanvas.Pen().Assign(&FPen);
    FCanvas.Brush().Assign(&FBrush);
  }
  TXorPen(const TXorPen&) = delete;
  TXorPen& operator=(const TXorPen&) = delete;

 private:
  TCanvas& FCanvas;
  TPen FPen;
  TBrush FBrush;
};

}  // namespace

void XorRect(TCanvas& Canvas, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, bool Dotted) {
  const TXorPen pen(Canvas, Dotted ? psDot : psSolid);
  Canvas.Rectangle(X1, Y1, X2, Y2);
}

void XorFrame(TCanvas& Canvas, TPoint A, TPoint B) {
  XorRect(Canvas, std::min(A.X, B.X), std::min(A.Y, B.Y), CanvasCoord(int64_t{std::max(A.X, B.X)} + 1),
          CanvasCoord(int64_t{std::max(A.Y, B.Y)} + 1));
}

void XorLine(TCanvas& Canvas, TPoint A, TPoint B) {
  const TXorPen pen(Canvas);
  Canvas.MoveTo(A.X, A.Y);
  Canvas.LineTo(B.X, B.Y);
}

void TModalMouseBox::Erase() {
  // A paint since it was drawn has put the control's picture in its place.
  if (FShown && FControl.PaintCount() == FPaints) XorFrame(FControl.Canvas(), FFirst, FDrawn);
  FShown = false;
}

void TModalMouseBox::MouseDown(TMouseButton Button, int32_t X, int32_t Y) {
  if (FState != msFirstCorner) return;
  if (Button == mbRight) {
    FState = msNormal;
    return;
  }
  FFirst = {X, Y};
  FState = msRectDraw;
}

void TModalMouseBox::MouseMove(int32_t X, int32_t Y) {
  if (FState != msRectDraw) return;
  Erase();
  FDrawn = {X, Y};
  XorFrame(FControl.Canvas(), FFirst, FDrawn);
  FShown = true;
  FPaints = FControl.PaintCount();
}

void TModalMouseBox::MouseUp(TMouseButton Button, int32_t X, int32_t Y) {
  if (FState != msRectDraw) return;
  if (Button == mbRight) {
    FState = msNormal;
  } else {
    FSecond = {X, Y};
    FState = msFinished;
  }
  Erase();
}

bool TModalMouseBox::Run(TPoint& First, TPoint& Second) {
  // A second box would share the corners of the first, which could then
  // never be finished: it is refused instead.
  if (FRunning) return false;
  FRunning = true;
  FState = msFirstCorner;
  // The box lives in its control, which a handler may delete meanwhile.
  const TAliveToken alive(&FControl);
  try {
    Application().WaitUntil(&FControl, [this] { return FState == msFinished || FState == msNormal; });
  } catch (...) {
    if (alive) {
      FRunning = false;
      Abort();
    }
    throw;
  }
  if (!alive) return false;
  FRunning = false;
  const bool ok = FState == msFinished;
  if (ok) {
    First = FFirst;
    Second = FSecond;
  }
  Abort();
  return ok;
}

void TModalMouseBox::Abort() {
  FState = msNormal;
  Erase();
}

void TModalMouseBox::Assign(const TModalMouseBox& Source) {
  if (&Source == this) return;
  Erase();
  FState = Source.FState;
  FFirst = Source.FFirst;
  FSecond = Source.FSecond;
}

}  // namespace qel
