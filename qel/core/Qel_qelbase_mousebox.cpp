// The modal mouse box of the chart and the map.
#include <algorithm>

#include "qel/core/Qel_qelbase.h"
#include "qel/core/detail/Coords.h"
#include "qel/platform/Controls.h"
#include "qel/platform/Forms.h"
#include "qel/platform/Graphics.h"

namespace qel {

using detail::CanvasCoord;

// Drawing it again erases it.
void TModalMouseBox::XorRect(TPoint Corner) {
  TCanvas& c = FControl.Canvas();
  c.Pen().SetColor(clWhite);
  c.Pen().SetMode(pmXor);
  c.Brush().SetStyle(bsClear);
  c.Rectangle(std::min(FFirst.X, Corner.X), std::min(FFirst.Y, Corner.Y),
              CanvasCoord(int64_t{std::max(FFirst.X, Corner.X)} + 1),
              CanvasCoord(int64_t{std::max(FFirst.Y, Corner.Y)} + 1));
  c.Pen().SetMode(pmCopy);
  c.Brush().SetStyle(bsSolid);
}

void TModalMouseBox::Erase() {
  // A paint since it was drawn has put the control's picture in its place.
  if (FShown && FControl.PaintCount() == FPaints) XorRect(FDrawn);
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
  XorRect(FDrawn);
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
