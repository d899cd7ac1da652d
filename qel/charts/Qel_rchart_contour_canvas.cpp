// The contour plot's cell routines on a canvas and its text labels.  The
// canvas forms sample a cell exactly as the scan-line forms do but let the
// canvas clip; the plot itself never uses them for the screen.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "qel/charts/Qel_rchart.h"
#include "qel/core/Qel_qelcolors.h"

namespace qel {

namespace {

// Calls Emit(L) for every level strictly between a and b (a comparison with
// a value that is not a number counts as met).
template <class Emit>
void LevelsBetween(double a, double b, int32_t NLev, double IsoLow, double IsoDist, Emit emit) {
  const double lo = a < b ? a : b, hi = a < b ? b : a;
  for (int32_t k = 1; k <= NLev; ++k) {
    const double L = IsoLow + (k - 1) * IsoDist;
    if (!(lo >= L) && !(L >= hi)) emit(L);
  }
}

}  // namespace

void TContourPlot::IsoQuad(TCanvas& Canvas, int32_t OffsX, int32_t OffsY, double x0, double y0, double dx, double dy,
                           double z00, double z10, double z01, double z11, uint16_t nx, uint16_t ny) {
  const int32_t nLev = NumIsoLevels();
  if (nLev <= 0 || nx == 0 || ny == 0) return;
  const bool mono = FPlotMode == cpmMonoDots;
  auto dot = [&](double x, double y, double L) {
    int32_t px, py;
    R2M(x, y, px, py);
    const TColor c = FIsoColors->GetColorElem(mono ? 1 : LevelColorIndex(L));
    Canvas.SetPixels(px - MarginLeft() + OffsX, py - MarginTop() + OffsY, c);
  };
  for (int32_t p = 0; p < nx; ++p) {
    const double x = x0 + p * dx / nx;
    const double zb = z00 + (z10 - z00) * p / nx, zt = z01 + (z11 - z01) * p / nx;
    LevelsBetween(zb, zt, nLev, FIsoLow, FIsoDist, [&](double L) { dot(x, y0 + dy * (L - zb) / (zt - zb), L); });
  }
  for (int32_t q = 0; q <= ny; ++q) {
    const double y = y0 + q * dy / ny;
    const double zl = z00 + (z01 - z00) * q / ny, zr = z10 + (z11 - z10) * q / ny;
    LevelsBetween(zl, zr, nLev, FIsoLow, FIsoDist, [&](double L) { dot(x0 + dx * (L - zl) / (zr - zl), y, L); });
  }
}

void TContourPlot::IsoColQuad(TCanvas& Canvas, int32_t OffsX, int32_t OffsY, double x0, double y0, double dx,
                              double dy, double z00, double z10, double z01, double z11, uint16_t nx, uint16_t ny) {
  const int32_t ox = OffsX - MarginLeft(), oy = OffsY - MarginTop();
  // The rectangle between two control pixels, both ends included.
  auto fill = [&](int32_t x1, int32_t y1, int32_t x2, int32_t y2, TColor c) {
    if (x1 == x2 && y1 == y2) {
      Canvas.SetPixels(x1 + ox, y1 + oy, c);
      return;
    }
    // The brush alone: whatever pen the canvas holds changes nothing.
    Canvas.Brush().SetStyle(bsSolid);
    Canvas.Brush().SetColor(c);
    Canvas.FillRect(TRect(std::min(x1, x2) + ox, std::min(y1, y2) + oy, std::max(x1, x2) + 1 + ox,
                          std::max(y1, y2) + 1 + oy));
  };
  auto colour = [&](double z) { return FIsoColors->GetColorElem(SurfaceColorIndex(z)); };
  const TColor c00 = colour(z00);
  int32_t p1x, p1y, p2x, p2y;
  R2M(x0, y0, p1x, p1y);
  R2M(x0 + dx, y0 + dy, p2x, p2y);
  if (c00 == colour(z10) && c00 == colour(z01) && c00 == colour(z11)) {
    fill(p1x, p1y, p2x, p2y, c00);
    return;
  }
  const int32_t sx = std::max<int64_t>(1, std::min<int64_t>(nx, std::llabs(int64_t{p1x} - p2x)));
  const int32_t sy = std::max<int64_t>(1, std::min<int64_t>(ny, std::llabs(int64_t{p1y} - p2y)));
  for (int32_t p = 0; p < sx; ++p) {
    const double x = x0 + p * dx / sx;
    const double zb = z00 + (z10 - z00) * p / sx, zt = z01 + (z11 - z01) * p / sx;
    for (int32_t q = 0; q < sy; ++q) {
      const double y = y0 + q * dy / sy;
      int32_t ax, ay, bx, by;
      R2M(x, y, ax, ay);
      R2M(x + dx / sx, y + dy / sy, bx, by);
      fill(ax, ay, bx, by, colour(zb + (zt - zb) * q / sy));
    }
  }
}

void TContourPlot::RenderLabels(TCanvas& Canvas, int32_t OffsX, int32_t OffsY) {
  Canvas.Pen().SetWidth(1);
  DrawTextLabels(Canvas, OffsX, OffsY, 1);
}

// Labels that change nothing still make the next paint render again.
void TContourPlot::HideAllTextLabels() {
  FInvalidDataBmp = true;
  TCustomRChart::HideAllTextLabels();
}

void TContourPlot::ClearAllTextLabels() {
  FInvalidDataBmp = true;
  TCustomRChart::ClearAllTextLabels();
}

int32_t TContourPlot::AddTextLabel(double PosX, double PosY, TColor TxtColor, const std::string& Txt,
                                   int32_t PropertyTemplate) {
  const int32_t k = TCustomRChart::AddTextLabel(PosX, PosY, TxtColor, Txt, PropertyTemplate);
  FInvalidDataBmp = true;
  Paint();
  return k;
}

}  // namespace qel
