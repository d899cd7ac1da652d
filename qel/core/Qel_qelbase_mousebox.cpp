// The rubber figures of the chart and the map, and their modal mouse box.
#include <algorithm>
#include <cstdlib>
#include <vector>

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

namespace {

// Adds the pixels of a W x H bitmap within one pixel of the segment from A to
// B, its ends included: every pixel the canvas sets for the segment.
void AddBand(std::vector<TPoint>& Out, TPoint A, TPoint B, int32_t W, int32_t H) {
  const int64_t dx = int64_t{B.X} - A.X, dy = int64_t{B.Y} - A.Y;
  const bool steep = std::llabs(dy) > std::llabs(dx);
  const int64_t n = steep ? std::llabs(dy) : std::llabs(dx), step = (steep ? dy : dx) < 0 ? -1 : 1;
  const int64_t major0 = steep ? A.Y : A.X, minor0 = steep ? A.X : A.Y, slope = steep ? dx : dy;
  const int64_t majorEnd = steep ? H : W, minorEnd = steep ? W : H;
  // Steps i of the segment (and one beyond each end) that lie in the bitmap.
  const int64_t first = std::max<int64_t>(-1, step > 0 ? -major0 : major0 - majorEnd + 1);
  const int64_t last = std::min<int64_t>(n + 1, step > 0 ? majorEnd - 1 - major0 : major0);
  for (int64_t i = first; i <= last; ++i) {
    const int64_t major = major0 + step * i;
    // Within one pixel of the exact line, and so of the canvas's pixel.
    const int64_t minor = n == 0 ? minor0 : minor0 + static_cast<int64_t>(static_cast<double>(slope) * i / n);
    for (int64_t m = std::max<int64_t>(minor - 1, 0); m <= std::min<int64_t>(minor + 1, minorEnd - 1); ++m)
      Out.push_back(steep ? TPoint{static_cast<int32_t>(m), static_cast<int32_t>(major)}
                          : TPoint{static_cast<int32_t>(major), static_cast<int32_t>(m)});
  }
}

// The pixels a figure may change, each once, row after row.
std::vector<TPoint> FigureBand(TRubberShape Shape, TPoint A, TPoint B, int32_t W, int32_t H) {
  std::vector<TPoint> band;
  if (Shape == rsLine) {
    AddBand(band, A, B, W, H);
  } else {
    // The outline's corners; a rectangle leaves its larger right and bottom out.
    const int64_t cut = Shape == rsFrame ? 0 : 1;
    const TPoint lo{std::min(A.X, B.X), std::min(A.Y, B.Y)};
    const TPoint hi{CanvasCoord(std::max(A.X, B.X) - cut), CanvasCoord(std::max(A.Y, B.Y) - cut)};
    const TPoint c[4] = {lo, {hi.X, lo.Y}, hi, {lo.X, hi.Y}};
    for (size_t k = 0; k < 4; ++k) AddBand(band, c[k], c[(k + 1) % 4], W, H);
  }
  std::sort(band.begin(), band.end(), [](TPoint p, TPoint q) { return p.Y != q.Y ? p.Y < q.Y : p.X < q.X; });
  band.erase(std::unique(band.begin(), band.end()), band.end());
  return band;
}

}  // namespace

bool TRubberFigure::Shown() const {
  if (FPixels.empty() || FControl.PaintCount() != FPaints) return false;
  const TBitmap& s = FControl.Surface();
  const int32_t w = s.Width(), h = s.Height();
  return std::all_of(FPixels.begin(), FPixels.end(), [&](const TPixel& p) {
    return p.X < w && p.Y < h && s.Bits()[static_cast<size_t>(p.Y) * w + p.X] == p.After;
  });
}

void TRubberFigure::Show(TRubberShape Shape, TPoint A, TPoint B) {
  Hide();
  TCanvas& c = FControl.Canvas();
  TBitmap& s = *c.Surface();
  const int32_t w = s.Width();
  const std::vector<TPoint> band = FigureBand(Shape, A, B, w, s.Height());
  auto at = [&](TPoint p) -> uint32_t& { return s.Bits()[static_cast<size_t>(p.Y) * w + p.X]; };
  std::vector<uint32_t> before(band.size());
  for (size_t i = 0; i < band.size(); ++i) before[i] = at(band[i]);
  switch (Shape) {
    case rsFrame: XorFrame(c, A, B); break;
    case rsRect:
    case rsDottedRect: XorRect(c, A.X, A.Y, B.X, B.Y, Shape == rsDottedRect); break;
    case rsLine: XorLine(c, A, B); break;
  }
  for (size_t i = 0; i < band.size(); ++i)
    if (at(band[i]) != before[i]) FPixels.push_back({band[i].X, band[i].Y, before[i], at(band[i])});
  FPaints = FControl.PaintCount();
}

void TRubberFigure::Keep() {
  if (FPixels.empty()) return;
  const int64_t paints = FPaints;
  FPaints = FControl.PaintCount();
  if (!Shown()) FPaints = paints;
}

void TRubberFigure::Hide() {
  if (Shown()) {
    TBitmap& s = *FControl.Canvas().Surface();
    for (const TPixel& p : FPixels) s.Bits()[static_cast<size_t>(p.Y) * s.Width() + p.X] = p.Before;
  }
  FPixels.clear();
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
  if (FState == msRectDraw) FFigure.Show(rsFrame, FFirst, {X, Y});
}

void TModalMouseBox::Reshape(TPoint First, TPoint Corner) {
  if (FState != msRectDraw) return;
  FFirst = First;
  if (FFigure.Drawn()) FFigure.Show(rsFrame, FFirst, Corner);
}

void TModalMouseBox::MouseUp(TMouseButton Button, int32_t X, int32_t Y) {
  if (FState != msRectDraw) return;
  if (Button == mbRight) {
    FState = msNormal;
  } else {
    FSecond = {X, Y};
    FState = msFinished;
  }
  FFigure.Hide();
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
  FFigure.Hide();
}

void TModalMouseBox::Assign(const TModalMouseBox& Source) {
  if (&Source == this) return;
  FFigure.Hide();
  FState = Source.FState;
  FFirst = Source.FFirst;
  FSecond = Source.FSecond;
}

}  // namespace qel
