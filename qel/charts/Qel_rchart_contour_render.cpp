// The contour plot's rendering: the cached plot image, iso-line dots and
// colour surfaces written straight into the plot image's rows, flat cells,
// the masked cells' second pass and the text labels.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "qel/charts/Qel_rchart.h"
#include "qel/core/Qel_dstruct.h"
#include "qel/core/Qel_qelcolors.h"
#include "qel/numerics/Qel_matrix.h"

namespace qel {

namespace {

// A TColor as the 32-bit B,G,R,A pixel of the plot image (A = 0).
inline uint32_t PixelOf(TColor c) {
  c = ColorToRGB(c);
  return ((c & 0xFFu) << 16) | (c & 0xFF00u) | ((c >> 16) & 0xFFu);
}

// Rounds half to even and keeps the result inside lo..hi (NaN gives NanValue).
inline int32_t RoundIndex(double v, int32_t lo, int32_t hi, int32_t NanValue) {
  if (std::isnan(v)) return NanValue;
  if (!(v > lo - 1.0)) return lo;
  if (!(v < hi + 1.0)) return hi;
  // lrint rounds halves to even like nearbyint, without its cost.
  return std::clamp(static_cast<int32_t>(std::lrint(v)), lo, hi);
}

// The scan-line surface of one render call, with the colours prepared once.
struct TSurface {
  uint8_t* Base;
  int32_t Stride, Width, Height;
  int32_t OrgX, OrgY;  // control pixel of plot-image pixel (0, 0)
  uint32_t* Row(int32_t r) const {
    const ptrdiff_t off =
        Stride >= 0 ? ptrdiff_t{Stride} * r : ptrdiff_t{-Stride} * (Height - 1 - r);
    return reinterpret_cast<uint32_t*>(Base) + off;
  }
  // Both corners given in plot-image pixels, already inside the image.
  void Fill(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t pix) const {
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    for (int32_t r = y1; r <= y2; ++r) std::fill(Row(r) + x1, Row(r) + x2 + 1, pix);
  }
};

}  // namespace

int32_t TContourPlot::LevelColorIndex(double L) const {
  const int32_t n = FIsoColors->Size();
  const int32_t k = RoundIndex(n * (L - FIsoLow) / (FIsoHigh - FIsoLow), 0, n, 1);
  return k == 0 ? 1 : k;
}

int32_t TContourPlot::SurfaceColorIndex(double z) const {
  const int32_t n = FIsoColors->Size();
  if (z <= FIsoLow) return 1;
  if (std::isnan(z)) return n;
  return RoundIndex(std::min<double>(n, (z - FIsoLow) / (FIsoHigh - FIsoLow) * n), 0, n, n);
}

int32_t TContourPlot::FlatColorIndex(double z) const {
  const int32_t n = FIsoColors->Size();
  if (z < FIsoLow) return 0;
  return RoundIndex((z - FIsoLow) / (FIsoHigh - FIsoLow) * n, 0, n, n);
}

// Mean of the pivot and those of the three others sharing the corner in
// direction (sx, sy) whose mask byte is 0; outside the grid the mask reads 1.
double TContourPlot::CornerValue(int32_t ix, int32_t iy, int32_t sx, int32_t sy) const {
  double s = FPivotMat->GetVal(ix, iy);
  int32_t n = 1;
  const int32_t nb[3][2] = {{ix + sx, iy}, {ix + sx, iy + sy}, {ix, iy + sy}};
  for (const auto& p : nb)
    if (FMaskMat->Byte(p[0], p[1]) == 0) {
      s += FPivotMat->GetVal(p[0], p[1]);
      ++n;
    }
  return s / n;
}

namespace {

// Everything a cell routine needs, prepared once per render.
struct TCellContext {
  const TContourPlot* Plot;
  TSurface S;
  std::vector<uint32_t> Colors;  // index 0..n+1 as the colour array reads them
  int32_t NLev;
  double IsoLow, IsoDist;
  bool Mono;

  // Layer 1's transform, read once: linear axes are mapped here exactly as
  // R2M maps them, logarithmic ones through R2M.
  bool LinX = false, LinY = false;
  Extended Kx = 0, Dx = 0, Ky = 0, Dy = 0;
  std::vector<uint32_t> LevelColors;  // colour of level k at k - 1

  static int32_t RoundPix(Extended v) {
    if (!(v < 2147483647.0L)) return 2147483647;
    if (v < -2147483647.0L) return -2147483647;
    return static_cast<int32_t>(std::lrint(v));
  }
  int32_t MapX(double x) const {
    int32_t px, py;
    if (LinX)
      px = RoundPix(Kx * x + Dx);
    else
      Plot->R2M(x, 0.0, px, py);
    return std::clamp(px - S.OrgX, 0, S.Width - 1);
  }
  int32_t MapY(double y) const {
    int32_t px, py;
    if (LinY)
      py = RoundPix(Ky * y + Dy);
    else
      Plot->R2M(0.0, y, px, py);
    return std::clamp(py - S.OrgY, 0, S.Height - 1);
  }
  void Map(double x, double y, int32_t& px, int32_t& py) const {
    px = MapX(x);
    py = MapY(y);
  }
  uint32_t Color(int32_t k) const { return Colors[static_cast<size_t>(std::clamp(k, 0, int32_t(Colors.size()) - 1))]; }
  void Dot(double x, double y, uint32_t pix) const {
    int32_t px, py;
    Map(x, y, px, py);
    S.Row(py)[px] = pix;
  }
  // Levels strictly between a and b (a comparison with NaN counts as met).
  template <class Emit>
  void Crossings(double a, double b, Emit emit) const {
    const bool up = a < b;
    const double lo = up ? a : b, hi = up ? b : a;
    int32_t k0 = 1, k1 = NLev;
    if (std::isfinite(lo) && std::isfinite(hi) && std::isfinite(IsoLow) && IsoDist > 0) {
      const double f = std::floor((lo - IsoLow) / IsoDist);
      if (f > NLev) return;
      k0 = std::max<int32_t>(1, static_cast<int32_t>(std::max(f, -1.0)));
    }
    for (int32_t k = k0; k <= k1; ++k) {
      const double L = IsoLow + (k - 1) * IsoDist;
      if (L >= hi) break;
      if (!(L <= lo)) emit(k, L);
    }
  }
};

TCellContext MakeContext(const TContourPlot& p, TColorArray& colors, uint8_t* base, int32_t stride,
                         int32_t height, int32_t OffsX, int32_t OffsY, int32_t nlev, double isoLow, double isoDist,
                         bool mono) {
  TCellContext c{&p, {base, stride, std::abs(stride), height, p.MarginLeft() - OffsX, p.MarginTop() - OffsY},
                 {}, nlev, isoLow, isoDist, mono};
  const int32_t n = colors.Size();
  c.Colors.resize(static_cast<size_t>(n) + 2);
  for (int32_t i = 0; i <= n + 1; ++i) c.Colors[static_cast<size_t>(i)] = PixelOf(colors.GetColorElem(i));
  c.LinX = !p.Scale1XLog();
  c.LinY = !p.Scale1YLog();
  p.LinearTransform(c.Kx, c.Dx, c.Ky, c.Dy);
  c.LevelColors.resize(static_cast<size_t>(std::max(nlev, 0)));
  for (int32_t k = 1; k <= nlev; ++k)
    c.LevelColors[static_cast<size_t>(k - 1)] = c.Color(mono ? 1 : p.LevelColorIndex(isoLow + (k - 1) * isoDist));
  return c;
}

void IsoCell(const TContourPlot& p, const TCellContext& c, double x0, double y0, double dx, double dy, double z00,
             double z10, double z01, double z11, int32_t nx, int32_t ny) {
  if (c.NLev <= 0 || nx < 1 || ny < 1) return;
  auto colorOf = [&](int32_t k) { return c.LevelColors[static_cast<size_t>(k - 1)]; };
  for (int32_t q = 0; q < nx; ++q) {
    const double x = x0 + q * dx / nx;
    const double zb = z00 + (z10 - z00) * q / nx, zt = z01 + (z11 - z01) * q / nx;
    c.Crossings(zb, zt, [&](int32_t k, double L) { c.Dot(x, y0 + dy * (L - zb) / (zt - zb), colorOf(k)); });
  }
  for (int32_t q = 0; q <= ny; ++q) {
    const double y = y0 + q * dy / ny;
    const double zl = z00 + (z01 - z00) * q / ny, zr = z10 + (z11 - z10) * q / ny;
    c.Crossings(zl, zr, [&](int32_t k, double L) { c.Dot(x0 + dx * (L - zl) / (zr - zl), y, colorOf(k)); });
  }
}

void ColCell(const TContourPlot& p, const TCellContext& c, double x0, double y0, double dx, double dy, double z00,
             double z10, double z01, double z11, int32_t nx, int32_t ny) {
  const int32_t c00 = p.SurfaceColorIndex(z00), c10 = p.SurfaceColorIndex(z10), c01 = p.SurfaceColorIndex(z01),
                c11 = p.SurfaceColorIndex(z11);
  int32_t x1, y1, x2, y2;
  c.Map(x0, y0, x1, y1);
  c.Map(x0 + dx, y0 + dy, x2, y2);
  if (c00 == c10 && c00 == c01 && c00 == c11) {
    c.S.Fill(x1, y1, x2, y2, c.Color(c00));
    return;
  }
  nx = std::max(std::min(nx, std::abs(x1 - x2)), 1);
  ny = std::max(std::min(ny, std::abs(y1 - y2)), 1);
  const double sx = dx / nx, sy = dy / ny;
  for (int32_t q = 0; q < nx; ++q) {
    const double x = x0 + q * sx;
    const double zb = z00 + (z10 - z00) * q / nx, zt = z01 + (z11 - z01) * q / nx;
    for (int32_t r = 0; r < ny; ++r) {
      const double y = y0 + r * sy;
      const double z = zb + (zt - zb) * r / ny;
      int32_t a, b, e, f;
      c.Map(x, y, a, b);
      c.Map(x + sx, y + sy, e, f);
      c.S.Fill(a, b, e, f, c.Color(p.SurfaceColorIndex(z)));
    }
  }
}

}  // namespace

void TContourPlot::IsoQuadSL(uint8_t* Base, int32_t Stride, int32_t Height, int32_t OffsX, int32_t OffsY, double x0,
                             double y0, double dx, double dy, double z00, double z10, double z01, double z11,
                             uint16_t nx, uint16_t ny) {
  if (!Base || Stride == 0 || Height < 2) return;
  const TCellContext c = MakeContext(*this, *FIsoColors, Base, Stride, Height, OffsX, OffsY, NumIsoLevels(), FIsoLow,
                                     FIsoDist, FPlotMode == cpmMonoDots);
  IsoCell(*this, c, x0, y0, dx, dy, z00, z10, z01, z11, nx, ny);
}

void TContourPlot::IsoColQuadSL(uint8_t* Base, int32_t Stride, int32_t Height, int32_t OffsX, int32_t OffsY,
                                double x0, double y0, double dx, double dy, double z00, double z10, double z01,
                                double z11, uint16_t nx, uint16_t ny) {
  if (!Base || Stride == 0 || Height < 2) return;
  const TCellContext c =
      MakeContext(*this, *FIsoColors, Base, Stride, Height, OffsX, OffsY, NumIsoLevels(), FIsoLow, FIsoDist, false);
  ColCell(*this, c, x0, y0, dx, dy, z00, z10, z01, z11, nx, ny);
}

void TContourPlot::RenderFromPivotPoints(TBitmap& Bitmap, int32_t OffsX, int32_t OffsY) {
  const int32_t W = Bitmap.Width(), H = Bitmap.Height();
  if (W < 1 || H < 2) return;
  const TCellContext c = MakeContext(*this, *FIsoColors, Bitmap.ScanLine(0), W, H, OffsX, OffsY, NumIsoLevels(),
                                     FIsoLow, FIsoDist, FPlotMode == cpmMonoDots);
  const int32_t nsub = SubDivision(FNumPivotX);
  const TScaleProps &ax = AxisX(1), &ay = AxisY(1);

  // The colour surface of unmasked cells takes its corners from one shared
  // table: with the cell's own pivot unmasked, a corner is the mean of the
  // unmasked pivots around it, whichever cell asks.  Cell edges map once per
  // column and row (the mapping is separable).
  std::vector<int32_t>& cornerIdx = FCornerIdx;
  std::vector<int32_t> ex1, ex2, ey1, ey2;
  std::vector<double>& cornerZ = FCornerSum;
  const int32_t NX0 = FNumPivotX, NY0 = FNumPivotY;
  if (FPlotMode == cpmColorSurface) {
    const size_t cw = static_cast<size_t>(NX0) + 1, ch = static_cast<size_t>(NY0) + 1;
    std::vector<double>& sum = FCornerSum;
    std::vector<int32_t>& cnt = FCornerCnt;
    sum.assign(cw * ch, 0.0);
    cnt.assign(cw * ch, 0);
    for (int32_t ix = 1; ix <= NX0; ++ix)
      for (int32_t iy = 1; iy <= NY0; ++iy) {
        if (FMaskMat->Byte(ix, iy) != 0) continue;
        const double z = FPivotMat->GetVal(ix, iy);
        // Pivot (ix, iy) touches corners (ix - 1 .. ix, iy - 1 .. iy).
        for (int32_t a = ix - 1; a <= ix; ++a)
          for (int32_t b = iy - 1; b <= iy; ++b) {
            const size_t i = static_cast<size_t>(a) * ch + static_cast<size_t>(b);
            sum[i] += z;
            ++cnt[i];
          }
      }
    cornerIdx.resize(cw * ch);
    for (size_t i = 0; i < cw * ch; ++i) {
      cornerZ[i] = cnt[i] ? sum[i] / cnt[i] : 0;  // the sums become the means
      cornerIdx[i] = SurfaceColorIndex(cornerZ[i]);
    }
    const double dx = (ax.RangeHigh() - ax.RangeLow()) / (NX0 - 1), dy = (ay.RangeHigh() - ay.RangeLow()) / (NY0 - 1);
    ex1.resize(cw), ex2.resize(cw), ey1.resize(ch), ey2.resize(ch);
    for (int32_t ix = 1; ix <= NX0; ++ix) {
      const double x0 = ax.RangeLow() + (ix - 1) * dx - dx / 2;
      ex1[static_cast<size_t>(ix)] = c.MapX(x0);
      ex2[static_cast<size_t>(ix)] = c.MapX(x0 + dx);
    }
    for (int32_t iy = 1; iy <= NY0; ++iy) {
      const double y0 = ay.RangeLow() + (iy - 1) * dy - dy / 2;
      ey1[static_cast<size_t>(iy)] = c.MapY(y0);
      ey2[static_cast<size_t>(iy)] = c.MapY(y0 + dy);
    }
  }

  // First pass: unmasked cells and those inverted afterwards.  An OnProgress
  // handler may change the grid: sizes are read afresh, reads outside give 0.
  for (int32_t ix = 1; ix <= FNumPivotX; ++ix) {
    const int32_t NX = FNumPivotX, NY = FNumPivotY;
    if (ix % std::max(NX / 100, 1) == 0) FeedbackProgress(70 + static_cast<int32_t>(std::nearbyint(15.0 * ix / NX)));
    const double dx = (ax.RangeHigh() - ax.RangeLow()) / (NX - 1), dy = (ay.RangeHigh() - ay.RangeLow()) / (NY - 1);
    const double x = ax.RangeLow() + (ix - 1) * dx;
    for (int32_t iy = 1; iy <= FNumPivotY; ++iy) {
      const uint8_t m = FMaskMat->Byte(ix, iy);
      if (m != 0 && m != 255) continue;
      const double y = ay.RangeLow() + (iy - 1) * dy;
      const double x0 = x - dx / 2, y0 = y - dy / 2;
      switch (FPlotMode) {
        case cpmColorSurface:
          if (m == 0 && NX == NX0 && NY == NY0) {
            const size_t ch = static_cast<size_t>(NY0) + 1;
            const size_t i00 = static_cast<size_t>(ix - 1) * ch + static_cast<size_t>(iy - 1);
            const int32_t c00 = cornerIdx[i00], c01 = cornerIdx[i00 + 1], c10 = cornerIdx[i00 + ch],
                          c11 = cornerIdx[i00 + ch + 1];
            const int32_t x1 = ex1[static_cast<size_t>(ix)], x2 = ex2[static_cast<size_t>(ix)],
                          y1 = ey1[static_cast<size_t>(iy)], y2 = ey2[static_cast<size_t>(iy)];
            // One colour, or a cell too small to divide: one rectangle.
            if ((c00 == c10 && c00 == c01 && c00 == c11) || (std::abs(x1 - x2) <= 1 && std::abs(y1 - y2) <= 1)) {
              c.S.Fill(x1, y1, x2, y2, c.Color(c00));
              break;
            }
            ColCell(*this, c, x0, y0, dx, dy, cornerZ[i00], cornerZ[i00 + ch], cornerZ[i00 + 1], cornerZ[i00 + ch + 1],
                    nsub, nsub);
            break;
          }
          [[fallthrough]];
        case cpmDots:
        case cpmMonoDots: {
          const double z00 = CornerValue(ix, iy, -1, -1), z10 = CornerValue(ix, iy, 1, -1),
                       z01 = CornerValue(ix, iy, -1, 1), z11 = CornerValue(ix, iy, 1, 1);
          if (FPlotMode == cpmColorSurface)
            ColCell(*this, c, x0, y0, dx, dy, z00, z10, z01, z11, nsub, nsub);
          else
            IsoCell(*this, c, x0, y0, dx, dy, z00, z10, z01, z11, nsub, nsub);
          break;
        }
        default: {
          const int32_t k = FlatColorIndex(FPivotMat->GetVal(ix, iy));
          if (k == 0 && FPlotMode == cpmColorSurfNoIpTransp) break;
          int32_t x1, y1, x2, y2;
          c.Map(x0, y0, x1, y1);
          c.Map(x0 + dx, y0 + dy, x2, y2);
          c.S.Fill(x1, y1, x2, y2, c.Color(k));
        }
      }
    }
  }

  // Second pass: masks 2..255 on three images combined per pixel, clipped.
  const size_t npix = static_cast<size_t>(W) * static_cast<size_t>(H);
  std::vector<uint32_t> hole, palette, invert;
  for (int32_t ix = 1; ix <= FNumPivotX; ++ix) {
    const int32_t NX = FNumPivotX, NY = FNumPivotY;
    if (ix % std::max(NX / 100, 1) == 0) FeedbackProgress(85 + static_cast<int32_t>(std::nearbyint(15.0 * ix / NX)));
    const double dx = (ax.RangeHigh() - ax.RangeLow()) / (NX - 1), dy = (ay.RangeHigh() - ay.RangeLow()) / (NY - 1);
    for (int32_t iy = 1; iy <= FNumPivotY; ++iy) {
      const uint8_t m = FMaskMat->Byte(ix, iy);
      if (m < 2 || ix > FMaskMat->NrOfColumns() || iy > FMaskMat->NrOfRows()) continue;
      if (hole.empty()) {
        hole.assign(npix, 0xFFFFFFu);
        palette.assign(npix, 0);
        invert.assign(npix, 0);
      }
      const double x = ax.RangeLow() + (ix - 1) * dx, y = ay.RangeLow() + (iy - 1) * dy;
      int32_t x1, y1, x2, y2;
      R2M(x - dx / 2, y - dy / 2, x1, y1);
      R2M(x + dx / 2, y + dy / 2, x2, y2);
      x1 -= c.S.OrgX, x2 -= c.S.OrgX, y1 -= c.S.OrgY, y2 -= c.S.OrgY;
      if (x1 > x2) std::swap(x1, x2);
      if (y1 > y2) std::swap(y1, y2);
      x1 = std::max(x1, 0), y1 = std::max(y1, 0), x2 = std::min(x2, W - 1), y2 = std::min(y2, H - 1);
      const uint32_t pal = PixelOf(FMaskPalette->GetColorElem(m));
      for (int32_t r = y1; r <= y2; ++r)
        for (int32_t q = x1; q <= x2; ++q) {
          const size_t i = static_cast<size_t>(r) * static_cast<size_t>(W) + static_cast<size_t>(q);
          if (m == 255) {
            invert[i] = 0xFFFFFFu;
          } else {
            hole[i] = 0;
            palette[i] = pal;
          }
        }
    }
  }
  if (!hole.empty())
    for (int32_t r = 0; r < H; ++r) {
      uint32_t* row = c.S.Row(r);
      const size_t o = static_cast<size_t>(r) * static_cast<size_t>(W);
      for (int32_t q = 0; q < W; ++q) {
        const uint32_t v = row[q], rgb = (((v & hole[o + q]) | palette[o + q]) ^ invert[o + q]) & 0xFFFFFFu;
        row[q] = (v & 0xFF000000u) | rgb;
      }
    }
}

void TContourPlot::ConstructDataBmp(TBitmap& Target, int32_t ox, int32_t oy, bool Monochrome, int32_t) {
  if (!FPivotMat) return;
  TCanvas& Canvas = Target.Canvas();
  if (FInvalidDataBmp) {
    if (OnBeforeRenderData) {
      const TColor b = Canvas.Brush().Color(), p = Canvas.Pen().Color();
      OnBeforeRenderData(this, Canvas, MarginTop() - oy, MarginLeft() - ox);
      Canvas.Brush().SetColor(b);
      Canvas.Pen().SetColor(p);
    }
    CalculatePivotPoints(false);
    RenderFromPivotPoints(Target, ox, oy);

    Canvas.Pen().SetWidth(LineWidth());
    FLastLWidth = LineWidth();
    FNumPPa = 0;
    FLastMoveToX = ox;
    FLastMoveToY = oy;
    Canvas.MoveTo(ox, oy);
    Canvas.Pen().SetColor(ChartColor());
    Canvas.Pen().SetStyle(psSolid);
    Canvas.Brush().SetColor(ChartColor());
    Canvas.Font().SetColor(ChartColor());
    FLastPenCol = FLastBrushCol = FLastFontCol = ChartColor();
    FLastPenStyle = psSolid;
    if (!AnnoBelowChart()) DrawItemList(Canvas, false, 0, Monochrome, ox, oy);
    if (AnnosVisible()) {
      if (AnnoTextOnTop()) {
        DrawItemList(Canvas, true, 1, Monochrome, ox, oy);
        DrawItemList(Canvas, true, 2, Monochrome, ox, oy);
      } else {
        DrawItemList(Canvas, true, 0, Monochrome, ox, oy);
      }
    }
    if (AnnoBelowChart()) DrawItemList(Canvas, false, 0, Monochrome, ox, oy);
    RenderLabels(Canvas, ox, oy);
  }
  if (OnDataRendered) OnDataRendered(this, Canvas, MarginTop() - oy, MarginLeft() - ox);
  FInvalidDataBmp = false;
  Canvas.Pen().SetColor(ChartFrameColor());
  Canvas.Pen().SetStyle(psSolid);
  Canvas.Pen().SetWidth(1);
  const int32_t pw = Width() + ox - MarginLeft() - MarginRight() - ShadowWidth(),
                ph = Height() + oy - MarginTop() - MarginBottom() - ShadowWidth();
  const TPoint frame[] = {{ox, oy}, {pw, oy}, {pw, ph}, {ox, ph}, {ox, oy}};
  Canvas.Polyline(frame);
}

void TContourPlot::Paint() {
  TCustomControl::Paint();
  if (FSuppressPaint || ComponentState().Contains(csLoading)) return;
  if (!Visible() && !ComponentState().Contains(csDesigning)) return;
  ConstructChartBmp(ChartBmp->Canvas());
  if (FInvalidDataBmp) {
    GrafBmp->SetSize(std::max(Width() - MarginLeft() - MarginRight() - ShadowWidth() + 1, 0),
                     std::max(Height() - MarginTop() - MarginBottom() - ShadowWidth() + 1, 0));
    InitGraf(GrafBmp->Canvas(), 0, 0, GrafBmp->Width(), GrafBmp->Height());
  }
  ConstructDataBmp(*GrafBmp, 0, 0, false, 0);
  ChartBmp->Canvas().Draw(MarginLeft(), MarginTop(), *GrafBmp);
  DrawFinish(0, 0, *ChartBmp, Canvas());
}

}  // namespace qel
