// The contour plot's rendering: the cached plot image, iso-line dots and
// colour surfaces written straight into the plot image's rows, flat cells,
// the masked cells' second pass and the text labels.
//
// A grid with no mask set (the plot knows when every mask byte is 0) is drawn
// by whole columns read from the pivot storage and gives exactly the pixels
// of its cells drawn one by one.  The colour surface makes a table of corner
// colours row by row, resolves which cell (and part of it) is drawn last over
// each pixel and writes that pixel once, forms the parts of divided cells a
// row or a column at a time, and sends the few pixels where that is not
// separable through the painter's order backwards.  The dots visit only
// cells a level may cross (corner means against the levels with a margin far
// above rounding) and form a cell's sub-lines four at a time (AVX2, or the
// scalar form).  Colour indices and pixel positions are formed with
// multiplications and rounded; only values within a tolerance of a rounding
// tie take the exact division or the extended-precision mapping.  Masked
// grids go cell by cell.
#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "qel/charts/Qel_rchart.h"
#include "qel/charts/detail/CanvasTools.h"
#include "qel/core/Qel_dstruct.h"
#include "qel/core/Qel_qelcolors.h"
#include "qel/numerics/Qel_matrix.h"
#include "qel/platform/Cpu.h"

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
  double KxD = 0, DxD = 0, KyD = 0, DyD = 0;  // the same rounded to doubles
  std::vector<uint32_t> LevelColors{};  // colour of level k at k - 1

  static int32_t RoundPix(Extended v) {
    if (!(v < 2147483647.0L)) return 2147483647;
    if (v < -2147483647.0L) return -2147483647;
    // Rounds to an integer as lrint does (to nearest, halves to even) without
    // its library call, since above 2^63 the extended format holds no
    // fraction; the integer then converts exactly through a double.
    const Extended big = 0x1.8p63L;
    return static_cast<int32_t>(static_cast<double>((v + big) - big));
  }
  // k v + d rounded as RoundPix rounds it in extended precision: formed in
  // doubles it is off by a few units in the last place of its terms, which
  // decides the rounding only near a half; there the extended form decides.
  static int32_t LinearPix(double v, double k, double d, Extended K, Extended D) {
    const double kv = k * v, t = kv + d;
    if (std::abs(t) < 1e9) {
      const double big = 0x1.8p52, r = (t + big) - big;
      if (0.5 - std::abs(t - r) > (std::abs(kv) + std::abs(d)) * 0x1p-46) return static_cast<int32_t>(r);
    }
    return RoundPix(K * v + D);
  }
  int32_t MapX(double x) const {
    int32_t px, py;
    if (LinX)
      px = LinearPix(x, KxD, DxD, Kx, Dx);
    else
      Plot->R2M(x, 0.0, px, py);
    return std::clamp(px - S.OrgX, 0, S.Width - 1);
  }
  int32_t MapY(double y) const {
    int32_t px, py;
    if (LinY)
      py = LinearPix(y, KyD, DyD, Ky, Dy);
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
  c.KxD = static_cast<double>(c.Kx), c.DxD = static_cast<double>(c.Dx);
  c.KyD = static_cast<double>(c.Ky), c.DyD = static_cast<double>(c.Dy);
  c.LevelColors.resize(static_cast<size_t>(std::max(nlev, 0)));
  for (int32_t k = 1; k <= nlev; ++k)
    c.LevelColors[static_cast<size_t>(k - 1)] = c.Color(mono ? 1 : p.LevelColorIndex(isoLow + (k - 1) * isoDist));
  return c;
}

// The levels that may cross a cell whose corner means lie in lo .. hi.  The
// means were summed in another order than the cell's own corners, and the
// cell interpolates between these: both move values by a few units in the
// last place of the neighbourhood's largest magnitude (mag), which the
// margin covers many times over.
struct TLevelTest {
  double Low, Inv, LevelMag, LastLevel;
  bool Usable;
  // The levels (from 0) that may lie in lo .. hi: k0 .. k1; false for none.
  bool Candidates(double lo, double hi, double mag, int32_t& k0, int32_t& k1) const {
    const double d = (mag + LevelMag) * 0x1p-44;
    const double ulo = std::max((lo - d - Low) * Inv, 0.0), uhi = std::min((hi + d - Low) * Inv, LastLevel);
    if (!(ulo <= uhi)) return false;
    k0 = static_cast<int32_t>(ulo);
    k0 += k0 < ulo;
    k1 = static_cast<int32_t>(uhi);
    return k0 <= k1;
  }
};

// The cells iy = 1 .. NY of a column that a level may cross, by the corner
// means of its left and right edges (zl, zr; NY + 1 each); their count.
int32_t CandidateCellsPortable(const double* zl, const double* zr, int32_t NY, const TLevelTest& t, double mag,
                               int32_t iy, int32_t* out, int32_t n) {
  for (int32_t k0, k1; iy <= NY; ++iy) {
    const double c0 = zl[iy - 1], c1 = zr[iy - 1], c2 = zl[iy], c3 = zr[iy];
    if (t.Candidates(std::min(std::min(c0, c1), std::min(c2, c3)), std::max(std::max(c0, c1), std::max(c2, c3)), mag,
                     k0, k1))
      out[n++] = iy;
  }
  return n;
}

__attribute__((target("avx2"))) int32_t CandidateCellsAvx2(const double* zl, const double* zr, int32_t NY,
                                                             const TLevelTest& t, double mag, int32_t* out) {
  const double d = (mag + t.LevelMag) * 0x1p-44;
  const __m256d lowD = _mm256_set1_pd(t.Low + d), lowU = _mm256_set1_pd(t.Low - d), inv = _mm256_set1_pd(t.Inv),
                zero = _mm256_setzero_pd(), last = _mm256_set1_pd(t.LastLevel);
  int32_t n = 0, iy = 1;
  for (; iy + 3 <= NY; iy += 4) {
    const __m256d c0 = _mm256_loadu_pd(zl + iy - 1), c1 = _mm256_loadu_pd(zr + iy - 1), c2 = _mm256_loadu_pd(zl + iy),
                  c3 = _mm256_loadu_pd(zr + iy);
    const __m256d lo = _mm256_min_pd(_mm256_min_pd(c0, c1), _mm256_min_pd(c2, c3)),
                  hi = _mm256_max_pd(_mm256_max_pd(c0, c1), _mm256_max_pd(c2, c3));
    // (lo - d - Low) differs from (lo - (Low + d)) by rounding far inside the margin.
    const __m256d ulo = _mm256_max_pd(_mm256_mul_pd(_mm256_sub_pd(lo, lowD), inv), zero),
                  uhi = _mm256_min_pd(_mm256_mul_pd(_mm256_sub_pd(hi, lowU), inv), last);
    int m = _mm256_movemask_pd(_mm256_cmp_pd(_mm256_floor_pd(uhi), ulo, _CMP_NLT_UQ));
    for (int32_t j = iy; m; m >>= 1, ++j)
      if (m & 1) out[n++] = j;
  }
  return CandidateCellsPortable(zl, zr, NY, t, mag, iy, out, n);
}

// Iso-line dots of a cell that a level may cross, exactly as IsoCell draws
// them, with sub-lines no level can cross passed over.  PX holds the pixel
// columns of the vertical sub-lines, PY the pixel rows of the horizontal ones.
void ScreenedIsoCell(const TCellContext& c, const TLevelTest& t, double mag, double x0, double y0, double dx,
                     double dy, double z00, double z10, double z01, double z11, int32_t nx, int32_t ny,
                     const int32_t* PX, const int32_t* PY) {
  int32_t K0, K1;
  if (!t.Candidates(std::min(std::min(z00, z10), std::min(z01, z11)), std::max(std::max(z00, z10), std::max(z01, z11)),
                    mag, K0, K1))
    return;
  // Mostly one level comes near a cell: then a sub-line is passed over
  // unless its ends lie on both sides of the level, give or take the margin.
  const double d = (mag + t.LevelMag) * 0x1p-44, L0 = c.IsoLow + K0 * c.IsoDist;
  auto near = [&](double u, double v, int32_t& k0, int32_t& k1) {
    if (K0 == K1) {
      k0 = k1 = K0;
      return std::min(u, v) < L0 + d && std::max(u, v) > L0 - d;
    }
    return t.Candidates(std::min(u, v), std::max(u, v), mag, k0, k1);
  };
  const double inx = 1.0 / nx, iny = 1.0 / ny;
  int32_t k0, k1;
  for (int32_t q = 0; q < nx; ++q) {
    const double w = q * inx, u = z00 + (z10 - z00) * w, v = z01 + (z11 - z01) * w;
    if (!near(u, v, k0, k1)) continue;
    const double zb = z00 + (z10 - z00) * q / nx, zt = z01 + (z11 - z01) * q / nx;
    const double lo = std::min(zb, zt), hi = std::max(zb, zt);
    for (int32_t k = k0; k <= k1; ++k) {
      const double L = c.IsoLow + k * c.IsoDist;
      if (L > lo && L < hi)
        c.S.Row(c.MapY(y0 + dy * (L - zb) / (zt - zb)))[PX[q]] = c.LevelColors[static_cast<size_t>(k)];
    }
  }
  for (int32_t q = 0; q <= ny; ++q) {
    const double w = q * iny, u = z00 + (z01 - z00) * w, v = z10 + (z11 - z10) * w;
    if (!near(u, v, k0, k1)) continue;
    const double zl = z00 + (z01 - z00) * q / ny, zr = z10 + (z11 - z10) * q / ny;
    const double lo = std::min(zl, zr), hi = std::max(zl, zr);
    uint32_t* row = c.S.Row(PY[q]);
    for (int32_t k = k0; k <= k1; ++k) {
      const double L = c.IsoLow + k * c.IsoDist;
      if (L > lo && L < hi) row[c.MapX(x0 + dx * (L - zl) / (zr - zl))] = c.LevelColors[static_cast<size_t>(k)];
    }
  }
}

void IsoCell(const TContourPlot&, const TCellContext& c, double x0, double y0, double dx, double dy, double z00,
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

// Pixel positions of four map values along a linear axis, as LinearPix
// gives them; Fallback marks the lanes to be mapped one by one.
__attribute__((target("avx2"), always_inline)) inline __m128i LinearPix4(__m256d v, double k, double d, int32_t org, int32_t hi,
                                                     int& fallback) {
  const __m256d absMask = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7FFFFFFFFFFFFFFF));
  const __m256d kv = _mm256_mul_pd(_mm256_set1_pd(k), v), t = _mm256_add_pd(kv, _mm256_set1_pd(d));
  const __m256d r = _mm256_round_pd(t, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
  const __m256d gap = _mm256_sub_pd(_mm256_set1_pd(0.5), _mm256_and_pd(_mm256_sub_pd(t, r), absMask));
  const __m256d err = _mm256_mul_pd(_mm256_add_pd(_mm256_and_pd(kv, absMask), _mm256_set1_pd(std::abs(d))),
                                    _mm256_set1_pd(0x1p-46));
  const __m256d ok = _mm256_and_pd(_mm256_cmp_pd(gap, err, _CMP_GT_OQ),
                                   _mm256_cmp_pd(_mm256_and_pd(t, absMask), _mm256_set1_pd(1e9), _CMP_LT_OQ));
  fallback = ~_mm256_movemask_pd(ok) & 15;
  const __m128i p = _mm_sub_epi32(_mm256_cvttpd_epi32(_mm256_and_pd(r, ok)), _mm_set1_epi32(org));
  return _mm_min_epi32(_mm_max_epi32(p, _mm_setzero_si128()), _mm_set1_epi32(hi));
}

constexpr int32_t kMaxNearLevels = 8;

// The sub-lines of one direction of a cell, four at a time: line q runs from
// a0 + (a1 - a0) q / nsub (one end) to b0 + (b1 - b0) q / nsub (the other),
// each end formed exactly (a division per lane, as the scalar form divides);
// levels K0 .. K0 + nk - 1 are compared with them, the dots of a level placed
// at base + span (L - a) / (b - a) and mapped by (k, d) together, and then
// handed to Write in the scalar form's order.
template <class Write>
__attribute__((target("avx2"))) void IsoLinesAvx2(const TCellContext& c, int32_t K0, int32_t nk, int32_t nsub,
                                                  int32_t count, double a0, double a1, double b0, double b1,
                                                  double base, double span, double k, double d, Extended K,
                                                  Extended D, int32_t org, int32_t hi, Write write) {
  const __m256d n = _mm256_set1_pd(nsub), step = _mm256_set1_pd(4.0), da = _mm256_set1_pd(a1 - a0),
                db = _mm256_set1_pd(b1 - b0), va0 = _mm256_set1_pd(a0), vb0 = _mm256_set1_pd(b0),
                vbase = _mm256_set1_pd(base), vspan = _mm256_set1_pd(span);
  __m256d qv = _mm256_set_pd(3, 2, 1, 0);
  for (int32_t q0 = 0; q0 < count; q0 += 4, qv = _mm256_add_pd(qv, step)) {
    const __m256d a = _mm256_add_pd(va0, _mm256_div_pd(_mm256_mul_pd(da, qv), n)),
                  b = _mm256_add_pd(vb0, _mm256_div_pd(_mm256_mul_pd(db, qv), n));
    const __m256d lo = _mm256_min_pd(a, b), up = _mm256_max_pd(a, b);
    const int lanes = count - q0 >= 4 ? 15 : (1 << (count - q0)) - 1;
    alignas(16) int32_t pos[kMaxNearLevels][4];
    int masks[kMaxNearLevels], any = 0;
    for (int32_t j = 0; j < nk; ++j) {
      const __m256d L = _mm256_set1_pd(c.IsoLow + (K0 + j) * c.IsoDist);
      masks[j] =
          _mm256_movemask_pd(_mm256_and_pd(_mm256_cmp_pd(L, lo, _CMP_GT_OQ), _mm256_cmp_pd(L, up, _CMP_LT_OQ))) & lanes;
      if (!masks[j]) continue;
      any |= masks[j];
      const __m256d v =
          _mm256_add_pd(vbase, _mm256_div_pd(_mm256_mul_pd(vspan, _mm256_sub_pd(L, a)), _mm256_sub_pd(b, a)));
      int fallback;
      _mm_store_si128(reinterpret_cast<__m128i*>(pos[j]), LinearPix4(v, k, d, org, hi, fallback));
      if (fallback &= masks[j]) {
        alignas(32) double vs[4];
        _mm256_store_pd(vs, v);
        for (int l = 0; l < 4; ++l)
          if (fallback >> l & 1) pos[j][l] = std::clamp(TCellContext::LinearPix(vs[l], k, d, K, D) - org, 0, hi);
      }
    }
    for (int l = 0; any; ++l, any >>= 1)
      if (any & 1)
        for (int32_t j = 0; j < nk; ++j)
          if (masks[j] >> l & 1) write(q0 + l, pos[j][l], c.LevelColors[static_cast<size_t>(K0 + j)]);
  }
}

// ScreenedIsoCell with the sub-lines taken four at a time (linear axes and
// at most kMaxNearLevels levels near the cell; the scalar form otherwise).
void IsoCellAvx2(const TCellContext& c, const TLevelTest& t, double mag, double x0, double y0, double dx, double dy,
                 double z00, double z10, double z01, double z11, int32_t nsub, const int32_t* PX, const int32_t* PY) {
  int32_t K0, K1;
  if (!t.Candidates(std::min(std::min(z00, z10), std::min(z01, z11)), std::max(std::max(z00, z10), std::max(z01, z11)),
                    mag, K0, K1))
    return;
  if (K1 - K0 >= kMaxNearLevels || !c.LinX || !c.LinY) {
    ScreenedIsoCell(c, t, mag, x0, y0, dx, dy, z00, z10, z01, z11, nsub, nsub, PX, PY);
    return;
  }
  const int32_t nk = K1 - K0 + 1;
  // Vertical sub-lines: bottom edge z00 .. z10, top edge z01 .. z11; y varies.
  IsoLinesAvx2(c, K0, nk, nsub, nsub, z00, z10, z01, z11, y0, dy, c.KyD, c.DyD, c.Ky, c.Dy, c.S.OrgY, c.S.Height - 1,
               [&](int32_t q, int32_t py, uint32_t col) { c.S.Row(py)[PX[q]] = col; });
  // Horizontal sub-lines, the top edge included: left edge z00 .. z01, right
  // edge z10 .. z11; x varies.
  IsoLinesAvx2(c, K0, nk, nsub, nsub + 1, z00, z01, z10, z11, x0, dx, c.KxD, c.DxD, c.Kx, c.Dx, c.S.OrgX,
               c.S.Width - 1, [&](int32_t q, int32_t px, uint32_t col) { c.S.Row(PY[q])[px] = col; });
}

// The pixel spans of the cells along one axis of the colour surface: cell i
// covers Lo[i] .. Hi[i] drawn whole, and divided into N[i] parts the spans
// of its parts (their hull HLo .. HHi), as ColCell maps them.
struct TAxisSpans {
  std::vector<int32_t> Lo, Hi, N, Off, Parts, HLo, HHi;
  // Per pixel: the last cell covering it (0: none), the last part of that
  // cell covering it, and whether some cell covers it only whole or only divided.
  std::vector<int32_t> Owner, Part;
  std::vector<uint8_t> Contested;
  int32_t SpanLo = 0, SpanHi = -1;

  template <class Map>
  void Build(int32_t count, int32_t nsub, const int32_t* e1, const int32_t* e2, double first, double step, Map map) {
    const size_t n1 = static_cast<size_t>(count) + 1;
    Lo.assign(n1, 0), Hi.assign(n1, -1), N.assign(n1, 1), Off.assign(n1, 0), HLo.assign(n1, 0), HHi.assign(n1, -1);
    Parts.clear();
    for (int32_t i = 1; i <= count; ++i) {
      const size_t u = static_cast<size_t>(i);
      Lo[u] = std::min(e1[i], e2[i]), Hi[u] = std::max(e1[i], e2[i]);
      const int32_t n = std::max(std::min(nsub, Hi[u] - Lo[u]), 1);
      const double v0 = first + (i - 1) * step - step / 2, s = step / n;
      N[u] = n, Off[u] = static_cast<int32_t>(Parts.size() / 2);
      HLo[u] = INT32_MAX, HHi[u] = INT32_MIN;
      for (int32_t q = 0; q < n; ++q) {
        const double v = v0 + q * s;
        const int32_t a = map(v), b = map(v + s);
        Parts.push_back(std::min(a, b)), Parts.push_back(std::max(a, b));
        HLo[u] = std::min(HLo[u], std::min(a, b)), HHi[u] = std::max(HHi[u], std::max(a, b));
      }
    }
  }
  bool Small(int32_t i) const { return Hi[static_cast<size_t>(i)] - Lo[static_cast<size_t>(i)] <= 1; }
  int32_t PartLo(int32_t i, int32_t q) const { return Parts[2 * static_cast<size_t>(Off[static_cast<size_t>(i)] + q)]; }
  int32_t PartHi(int32_t i, int32_t q) const {
    return Parts[2 * static_cast<size_t>(Off[static_cast<size_t>(i)] + q) + 1];
  }
  bool InWhole(int32_t i, int32_t p) const { return p >= Lo[static_cast<size_t>(i)] && p <= Hi[static_cast<size_t>(i)]; }
  bool InPart(int32_t i, int32_t q, int32_t p) const { return p >= PartLo(i, q) && p <= PartHi(i, q); }
  // The last part of cell i covering pixel p, -1 if none.
  int32_t LastPart(int32_t i, int32_t p) const {
    for (int32_t q = N[static_cast<size_t>(i)] - 1; q >= 0; --q)
      if (InPart(i, q, p)) return q;
    return -1;
  }
  // The cells among A .. B reaching each pixel 0 .. pixels - 1, the last cell
  // first: those of pixel p are Cells[Start[p] .. Start[p + 1]).
  void Reaching(int32_t A, int32_t B, int32_t pixels, std::vector<int32_t>& Start, std::vector<int32_t>& Cells) const {
    auto span = [&](int32_t i, int32_t& lo, int32_t& hi) {
      const size_t u = static_cast<size_t>(i);
      lo = std::max(std::min(Lo[u], HLo[u]), 0), hi = std::min(std::max(Hi[u], HHi[u]), pixels - 1);
    };
    Start.assign(static_cast<size_t>(pixels) + 1, 0);
    int32_t lo, hi;
    for (int32_t i = A; i <= B; ++i) {
      span(i, lo, hi);
      for (int32_t p = lo; p <= hi; ++p) ++Start[static_cast<size_t>(p) + 1];
    }
    for (size_t p = 1; p < Start.size(); ++p) Start[p] += Start[p - 1];
    Cells.resize(static_cast<size_t>(Start.back()));
    std::vector<int32_t> next(Start.begin(), Start.end() - 1);
    for (int32_t i = B; i >= A; --i) {
      span(i, lo, hi);
      for (int32_t p = lo; p <= hi; ++p) Cells[static_cast<size_t>(next[static_cast<size_t>(p)]++)] = i;
    }
  }
  // The last of the cells reaching pixel p (Cells from Start[p], the last
  // first, as Reaching lists them) when it covers p both drawn whole and by
  // a part, which goes into q; 0 otherwise.  A disputed pixel row or column
  // with such a cell is that cell's wherever the other direction is not
  // disputed too: the painter's order stops at that cell there.
  int32_t LastCovering(int32_t p, const std::vector<int32_t>& Start, const std::vector<int32_t>& Cells,
                       int32_t& q) const {
    const size_t u = static_cast<size_t>(p);
    if (Start[u] == Start[u + 1]) return 0;
    const int32_t last = Cells[static_cast<size_t>(Start[u])];
    q = LastPart(last, p);
    return InWhole(last, p) && q >= 0 ? last : 0;
  }
  bool Reaches(int32_t i, int32_t p) const {
    const size_t u = static_cast<size_t>(i);
    return p >= std::min(Lo[u], HLo[u]) && p <= std::max(Hi[u], HHi[u]);
  }
  // Owners among cells A .. B of the pixels 0 .. pixels - 1.
  void Own(int32_t A, int32_t B, int32_t pixels) {
    const size_t np = static_cast<size_t>(pixels);
    Owner.assign(np, 0), Part.assign(np, 0), Contested.assign(np, 0);
    SpanLo = pixels, SpanHi = -1;
    for (int32_t i = A; i <= B; ++i) {
      const size_t u = static_cast<size_t>(i);
      std::fill(Owner.begin() + Lo[u], Owner.begin() + Hi[u] + 1, i);
      SpanLo = std::min({SpanLo, Lo[u], HLo[u]}), SpanHi = std::max({SpanHi, Hi[u], HHi[u]});
    }
    for (int32_t i = A; i <= B; ++i) {
      const size_t u = static_cast<size_t>(i);
      if (N[u] == 1) continue;
      for (int32_t q = 0; q < N[u]; ++q)
        for (int32_t p = PartLo(i, q); p <= PartHi(i, q); ++p)
          if (Owner[static_cast<size_t>(p)] == i) Part[static_cast<size_t>(p)] = q;
      for (int32_t p = std::min(Lo[u], HLo[u]); p <= std::max(Hi[u], HHi[u]); ++p)
        if (InWhole(i, p) != (p >= HLo[u] && p <= HHi[u])) Contested[static_cast<size_t>(p)] = 1;
    }
  }
};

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

namespace {

// ---- the unmasked grid: corner means, colour indices, candidate cells ----

// Corner column a lies between pivot columns a and a + 1 (A and B, either one
// absent at the grid's border), corner b between pivot rows b and b + 1.  The
// mean sums the pivots around it from 0 in pivot order, as the corner table
// of the masked form does, so both give the same bits.
double CornerMean(const double* A, const double* B, int32_t NY, int32_t b) {
  double s = 0;
  int32_t n = 0;
  for (const double* P : {A, B})
    if (P) {
      if (b >= 1) s += P[b - 1], ++n;
      if (b < NY) s += P[b], ++n;
    }
  return s / n;
}

void CornerMeansPortable(const double* A, const double* B, int32_t NY, double* out) {
  if (A && B)
    for (int32_t b = 1; b < NY; ++b) out[b] = ((((0.0 + A[b - 1]) + A[b]) + B[b - 1]) + B[b]) / 4;
  else
    for (int32_t b = 1; b < NY; ++b) out[b] = CornerMean(A, B, NY, b);
}

// The means of corners b .. b + 3 between pivot columns A and B (both present).
__attribute__((target("avx2"))) inline __m256d CornerMean4(const double* A, const double* B, int32_t b) {
  __m256d s = _mm256_add_pd(_mm256_setzero_pd(), _mm256_loadu_pd(A + b - 1));
  s = _mm256_add_pd(s, _mm256_loadu_pd(A + b));
  s = _mm256_add_pd(s, _mm256_loadu_pd(B + b - 1));
  s = _mm256_add_pd(s, _mm256_loadu_pd(B + b));
  return _mm256_mul_pd(s, _mm256_set1_pd(0.25));
}

__attribute__((target("avx2"))) void CornerMeansAvx2(const double* A, const double* B, int32_t NY, double* out) {
  int32_t b = 1;
  if (A && B && NY >= 5) {
    for (;; b += 4) {
      b = std::min(b, NY - 4);  // the last vector overlaps the one before
      _mm256_storeu_pd(out + b, CornerMean4(A, B, b));
      if (b == NY - 4) break;
    }
    b = NY;
  }
  for (; b < NY; ++b) out[b] = CornerMean(A, B, NY, b);
}

// All corner means of corner column a (b = 0 .. NY) into out.
void CornerMeans(const double* A, const double* B, int32_t NY, double* out, bool avx2) {
  out[0] = CornerMean(A, B, NY, 0);
  out[NY] = CornerMean(A, B, NY, NY);
  if (avx2)
    CornerMeansAvx2(A, B, NY, out);
  else
    CornerMeansPortable(A, B, NY, out);
}

// The surface colour index as a scaled value rounded: n (z - IsoLow) / (IsoHigh
// - IsoLow) is formed with one multiplication instead of the division; the two
// differ by a few units in the last place, far less than the tolerance, so
// only values within it of a rounding tie are looked up exactly.
constexpr double kTieTolerance = 1e-9;
struct TIndexScale {
  const TContourPlot* Plot;
  double Low, Scale, N;
  int32_t n;
  bool Fast;  // a finite positive range and a colour count the tolerance covers
  int32_t Index(double z) const {
    if (Fast && z > Low) {
      const double t = std::min((z - Low) * Scale, N), big = 0x1.8p52, r = (t + big) - big;
      if (std::abs(t - r) <= 0.5 - kTieTolerance) return static_cast<int32_t>(r);
    }
    return Plot->SurfaceColorIndex(z);
  }
};

TIndexScale MakeIndexScale(const TContourPlot& p, int32_t n) {
  const double d = p.IsoHigh() - p.IsoLow(), scale = n / d;
  return {&p, p.IsoLow(), scale, static_cast<double>(n), n,
          std::isfinite(p.IsoLow()) && std::isfinite(d) && d > 0 && n >= 1 && n <= (1 << 20) && std::isfinite(scale)};
}

// The colour indices of four values into out.
__attribute__((target("avx2"))) inline void SurfaceIndex4(const TIndexScale& m, __m256d v, int32_t* out) {
  const __m256d low = _mm256_set1_pd(m.Low), nD = _mm256_set1_pd(m.N),
                absMask = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7FFFFFFFFFFFFFFF));
  const __m256d t = _mm256_min_pd(_mm256_mul_pd(_mm256_sub_pd(v, low), _mm256_set1_pd(m.Scale)), nD);
  __m256d r = _mm256_round_pd(t, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
  const __m256d tie =
      _mm256_cmp_pd(_mm256_and_pd(_mm256_sub_pd(t, r), absMask), _mm256_set1_pd(0.5 - kTieTolerance), _CMP_GT_OQ);
  const __m256d below = _mm256_cmp_pd(v, low, _CMP_LE_OQ), nan = _mm256_cmp_pd(v, v, _CMP_UNORD_Q);
  r = _mm256_blendv_pd(_mm256_blendv_pd(r, _mm256_set1_pd(1.0), below), nD, nan);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_cvtpd_epi32(r));
  if (const int ties = _mm256_movemask_pd(tie)) {
    alignas(32) double z[4];
    _mm256_store_pd(z, v);
    for (int j = 0; j < 4; ++j)
      if (ties >> j & 1) out[j] = m.Plot->SurfaceColorIndex(z[j]);
  }
}

__attribute__((target("avx2"))) void SurfaceIndicesAvx2(const TIndexScale& m, const double* z, int32_t* out,
                                                          int32_t count) {
  int32_t i = 0;
  for (; i + 4 <= count; i += 4) SurfaceIndex4(m, _mm256_loadu_pd(z + i), out + i);
  for (; i < count; ++i) out[i] = m.Plot->SurfaceColorIndex(z[i]);
}

void SurfaceIndices(const TIndexScale& m, const double* z, int32_t* out, int32_t count, bool avx2) {
  if (avx2 && m.Fast)
    SurfaceIndicesAvx2(m, z, out, count);
  else
    for (int32_t i = 0; i < count; ++i) out[i] = m.Plot->SurfaceColorIndex(z[i]);
}

// Not finite, or large enough for differences to overflow.
inline bool Wild(double z) { return !(std::abs(z) <= 1e300); }

// The corner means of a corner column between pivot columns A and B (both
// present, NY >= 5) into z as CornerMeans gives them, and their colour
// indices into out as SurfaceIndices gives them, in one pass; whether a
// mean is wild.  The pivot column after B (C, if any) is fetched meanwhile:
// the pass waits on memory otherwise.
__attribute__((target("avx2"))) bool MeanIndexColumnAvx2(const double* A, const double* B, const double* C, int32_t NY,
                                                           const TIndexScale& m, double* z, int32_t* out) {
  const __m256d limit = _mm256_set1_pd(1e300), absMask = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7FFFFFFFFFFFFFFF));
  __m256d wild = _mm256_setzero_pd();
  for (int32_t b = 1;; b += 4) {
    b = std::min(b, NY - 4);  // the last vector overlaps the one before
    const __m256d v = CornerMean4(A, B, b);
    if (C) _mm_prefetch(reinterpret_cast<const char*>(C + b), _MM_HINT_T0);
    _mm256_storeu_pd(z + b, v);
    wild = _mm256_or_pd(wild, _mm256_cmp_pd(_mm256_and_pd(v, absMask), limit, _CMP_NLE_UQ));
    SurfaceIndex4(m, v, out + b);
    if (b == NY - 4) break;
  }
  bool w = _mm256_movemask_pd(wild) != 0;
  for (const int32_t k : {0, NY}) z[k] = CornerMean(A, B, NY, k), out[k] = m.Index(z[k]), w |= Wild(z[k]);
  return w;
}

// Largest magnitude of a pivot column; infinite when it holds a value that
// is not finite or large enough for sums to overflow.
double ColumnMagnitudePortable(const double* P, int32_t i, int32_t NY, double m, bool wild) {
  for (; i < NY; ++i) {
    const double a = std::abs(P[i]);
    wild |= !(a <= 1e300);
    m = a > m ? a : m;
  }
  return wild ? INFINITY : m;
}

__attribute__((target("avx2"))) double ColumnMagnitudeAvx2(const double* P, int32_t NY) {
  const __m256d absMask = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7FFFFFFFFFFFFFFF)),
                limit = _mm256_set1_pd(1e300);
  __m256d m = _mm256_setzero_pd(), wild = _mm256_setzero_pd();
  int32_t i = 0;
  for (; i + 4 <= NY; i += 4) {
    const __m256d a = _mm256_and_pd(_mm256_loadu_pd(P + i), absMask);
    wild = _mm256_or_pd(wild, _mm256_cmp_pd(a, limit, _CMP_NLE_UQ));
    m = _mm256_max_pd(m, a);
  }
  alignas(32) double lanes[4];
  _mm256_store_pd(lanes, m);
  return ColumnMagnitudePortable(P, i, NY, std::max(std::max(lanes[0], lanes[1]), std::max(lanes[2], lanes[3])),
                                 _mm256_movemask_pd(wild) != 0);
}

double ColumnMagnitude(const double* P, int32_t NY, bool avx2) {
  return avx2 ? ColumnMagnitudeAvx2(P, NY) : ColumnMagnitudePortable(P, 0, NY, 0, false);
}

// ---- parts of divided cells, by whole rows and columns ----

// The value of part (q, r) of a cell divided nx by ny, from its corners, as
// the cell drawing forms it.
inline double PartZ(double z00, double z10, double z01, double z11, double q, double nx, double r, double ny) {
  const double zb = z00 + (z10 - z00) * q / nx, zt = z01 + (z11 - z01) * q / nx;
  return zb + (zt - zb) * r / ny;
}

__attribute__((target("avx2"))) inline __m256d PartZ4(__m256d z00, __m256d z10, __m256d z01, __m256d z11, __m256d q,
                                                       __m256d nx, __m256d r, __m256d ny) {
  const __m256d zb = _mm256_add_pd(z00, _mm256_div_pd(_mm256_mul_pd(_mm256_sub_pd(z10, z00), q), nx));
  const __m256d zt = _mm256_add_pd(z01, _mm256_div_pd(_mm256_mul_pd(_mm256_sub_pd(z11, z01), q), nx));
  return _mm256_add_pd(zb, _mm256_div_pd(_mm256_mul_pd(_mm256_sub_pd(zt, zb), r), ny));
}

// The vector kernels below do whole vectors and return how far they got; the
// scalar forms finish the rest.
__attribute__((target("avx2"))) int32_t PartZColumnAvx2(const double* A, const double* B, double q, double nx,
                                                          double* out, int32_t n) {
  const __m256d qv = _mm256_set1_pd(q), nv = _mm256_set1_pd(nx), r = _mm256_setzero_pd(), ny = _mm256_set1_pd(1);
  int32_t b = 0;
  for (; b + 4 <= n; b += 4)
    _mm256_storeu_pd(out + b, PartZ4(_mm256_loadu_pd(A + b), _mm256_loadu_pd(B + b), _mm256_loadu_pd(A + b + 1),
                                     _mm256_loadu_pd(B + b + 1), qv, nv, r, ny));
  return b;
}

// Part (q, 0) of the cells between corner columns A and B in rows one part
// tall: out[b] for the cell above corner b, b = 0 .. n - 1.
void PartZColumn(const double* A, const double* B, double q, double nx, double* out, int32_t n, bool avx2) {
  for (int32_t b = avx2 ? PartZColumnAvx2(A, B, q, nx, out, n) : 0; b < n; ++b)
    out[b] = PartZ(A[b], B[b], A[b + 1], B[b + 1], q, nx, 0, 1);
}

// A gather with every lane on (the plain form trips a false warning of some compilers).
__attribute__((target("avx2"))) inline __m256d Gather4(const double* base, __m128i idx) {
  return _mm256_mask_i32gather_pd(_mm256_setzero_pd(), base, idx, _mm256_castsi256_pd(_mm256_set1_epi64x(-1)), 8);
}

__attribute__((target("avx2"))) int32_t PartZRowAvx2(const double* Lo, const double* Hi, const int32_t* off,
                                                       const double* q, const double* nx, double r, double ny,
                                                       double* out, int32_t n) {
  const __m256d rv = _mm256_set1_pd(r), nyv = _mm256_set1_pd(ny);
  int32_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(off + i));
    _mm256_storeu_pd(out + i, PartZ4(Gather4(Lo, a), Gather4(Lo + 1, a), Gather4(Hi, a), Gather4(Hi + 1, a),
                                     _mm256_loadu_pd(q + i), _mm256_loadu_pd(nx + i), rv, nyv));
  }
  return i;
}

// Part (q[i], r) of the cells of one row whose first corners are off[i]:
// corners from corner rows Lo (below) and Hi (above).
void PartZRow(const double* Lo, const double* Hi, const int32_t* off, const double* q, const double* nx, double r,
              double ny, double* out, int32_t n, bool avx2) {
  for (int32_t i = avx2 ? PartZRowAvx2(Lo, Hi, off, q, nx, r, ny, out, n) : 0; i < n; ++i) {
    const int32_t a = off[i];
    out[i] = PartZ(Lo[a], Lo[a + 1], Hi[a], Hi[a + 1], q[i], nx[i], r, ny);
  }
}

// ---- the corner words of the colour surface ----
// A corner's word: the colour of the cell whose first corner it is when that
// cell is drawn as one rectangle (the corner's colour, see below for cells of
// a pixel), and in bit 31 whether that cell has one colour index at all four
// corners.  Index columns come
// padded with kNoCorner, which equals no index, where a corner is missing.
constexpr uint32_t kOneIndex = 0x80000000u;
constexpr int32_t kNoCorner = 0x40000000;
constexpr int32_t kWordTile = 8;  // corner columns per tile

// Words of corner rows 0 .. rows - 1 of na corner columns into out (rows cw
// apart) from na + 1 index columns I (ld apart, rows + 1 rows each).
void CornerWordsPortable(const int32_t* I, size_t ld, int32_t na, int32_t rows, const uint32_t* colors,
                         int32_t maxIdx, uint32_t* out, size_t cw) {
  for (int32_t b = 0; b < rows; ++b) {
    uint32_t* o = out + static_cast<size_t>(b) * cw;
    for (int32_t t = 0; t < na; ++t) {
      const int32_t* c0 = I + static_cast<size_t>(t) * ld + b;
      const int32_t* c1 = c0 + ld;
      const int32_t i = c0[0];
      o[t] = colors[std::clamp(i, 0, maxIdx)] | (i == c0[1] && i == c1[0] && i == c1[1] ? kOneIndex : 0);
    }
  }
}

// The least and the greatest lane of v in every lane.
__attribute__((target("avx2"))) inline __m256i LeastLane(__m256i v) {
  v = _mm256_min_epi32(v, _mm256_permute2x128_si256(v, v, 1));
  v = _mm256_min_epi32(v, _mm256_shuffle_epi32(v, 0x4E));
  return _mm256_min_epi32(v, _mm256_shuffle_epi32(v, 0xB1));
}
__attribute__((target("avx2"))) inline __m256i GreatestLane(__m256i v) {
  v = _mm256_max_epi32(v, _mm256_permute2x128_si256(v, v, 1));
  v = _mm256_max_epi32(v, _mm256_shuffle_epi32(v, 0x4E));
  return _mm256_max_epi32(v, _mm256_shuffle_epi32(v, 0xB1));
}

// The same for na <= kWordTile, with kWordTile + 1 index columns of at least
// rows rounded up to 8, plus one, entries: 8 x 8 blocks turned into rows.
// colors is followed by 16 readable entries: a block whose indices lie
// within 16 of its least (the usual case for a surface that varies slowly
// on the scale of a cell) takes its colours from two loads instead of
// gathering them.
__attribute__((target("avx2"))) void CornerWordsAvx2(const int32_t* I, size_t ld, int32_t na, int32_t rows,
                                                       const uint32_t* colors, int32_t maxIdx, uint32_t* out,
                                                       size_t cw) {
  const __m256i flag = _mm256_set1_epi32(static_cast<int32_t>(kOneIndex)), zero = _mm256_setzero_si256(),
                hi = _mm256_set1_epi32(maxIdx), seven = _mm256_set1_epi32(7);
  const int* pal = reinterpret_cast<const int*>(colors);
  for (int32_t b = 0; b < rows; b += 8) {
    __m256i v[8], least = hi, most = zero;
    for (size_t t = 0; t < 8; ++t) {
      const int32_t* c0 = I + t * ld + b;
      const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(c0));
      const __m256i xn = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(c0 + 1));
      const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(c0 + ld));
      const __m256i yn = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(c0 + ld + 1));
      const __m256i one =
          _mm256_and_si256(_mm256_and_si256(_mm256_cmpeq_epi32(x, xn), _mm256_cmpeq_epi32(x, y)), _mm256_cmpeq_epi32(x, yn));
      const __m256i k = _mm256_min_epi32(_mm256_max_epi32(x, zero), hi);
      least = _mm256_min_epi32(least, k), most = _mm256_max_epi32(most, k);
      v[t] = _mm256_or_si256(k, _mm256_and_si256(one, flag));
    }
    least = LeastLane(least), most = GreatestLane(most);
    const int32_t base = _mm256_cvtsi256_si32(least);
    const bool near = _mm256_cvtsi256_si32(most) - base < 16;
    const __m256i p0 = near ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pal + base)) : zero;
    const __m256i p1 = near ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pal + base + 8)) : zero;
    // Columns of rows b .. b + 7 into rows.
    __m256i u[8];
    for (int k = 0; k < 8; k += 2) {
      u[k] = _mm256_unpacklo_epi32(v[k], v[k + 1]);
      u[k + 1] = _mm256_unpackhi_epi32(v[k], v[k + 1]);
    }
    for (int k = 0; k < 8; k += 4) {
      v[k] = _mm256_unpacklo_epi64(u[k], u[k + 2]);
      v[k + 1] = _mm256_unpackhi_epi64(u[k], u[k + 2]);
      v[k + 2] = _mm256_unpacklo_epi64(u[k + 1], u[k + 3]);
      v[k + 3] = _mm256_unpackhi_epi64(u[k + 1], u[k + 3]);
    }
    for (int k = 0; k < 4; ++k) {
      u[k] = _mm256_permute2x128_si256(v[k], v[k + 4], 0x20);
      u[k + 4] = _mm256_permute2x128_si256(v[k], v[k + 4], 0x31);
    }
    for (int32_t j = 0; j < 8 && b + j < rows; ++j) {
      const __m256i k = _mm256_andnot_si256(flag, u[j]);
      __m256i c;
      if (near) {
        const __m256i r = _mm256_sub_epi32(k, least);
        c = _mm256_blendv_epi8(_mm256_permutevar8x32_epi32(p0, r), _mm256_permutevar8x32_epi32(p1, r),
                               _mm256_cmpgt_epi32(r, seven));
      } else {
        c = _mm256_i32gather_epi32(pal, k, 4);
      }
      const __m256i w = _mm256_or_si256(c, _mm256_and_si256(u[j], flag));
      uint32_t* o = out + static_cast<size_t>(b + j) * cw;
      if (na == kWordTile) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), w);
      } else {
        alignas(32) uint32_t lane[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(lane), w);
        std::memcpy(o, lane, static_cast<size_t>(na) * sizeof(uint32_t));
      }
    }
  }
}

// How the pixels of a row find their words (at[i], -1 for none), by groups
// of 8 pixels: a group whose words lie within 16 of the first loads those
// 16 and picks from them (Base[g] >= 0, lanes Rel[8 g ..], -1 for none),
// the others gather.  Word rows are followed by at least 16 readable words.
struct TWordPlan {
  std::vector<int32_t> Base, Rel;
  void Make(const int32_t* at, int32_t n) {
    const size_t groups = static_cast<size_t>(std::max(n, 0) / 8);
    Base.assign(groups, -1), Rel.assign(groups * 8, -1);
    for (size_t g = 0; g < groups; ++g) {
      int32_t lo = INT32_MAX, hi = -1;
      for (size_t l = 0; l < 8; ++l)
        if (const int32_t a = at[8 * g + l]; a >= 0) lo = std::min(lo, a), hi = std::max(hi, a);
      if (hi < 0) lo = 0;  // nothing to draw: every lane stays
      if (hi - lo >= 16) continue;
      Base[g] = lo;
      for (size_t l = 0; l < 8; ++l)
        if (const int32_t a = at[8 * g + l]; a >= 0) Rel[8 * g + l] = a - lo;
    }
  }
};

// Pixels of a row whose cells are a pixel wide: row[i] takes the colour of
// word at[i] where at[i] >= 0, other pixels stay.
__attribute__((target("avx2"))) int32_t NarrowPixelsAvx2(const int32_t* at, const TWordPlan& plan,
                                                           const uint32_t* words, uint32_t* row, int32_t n) {
  const __m256i flag = _mm256_set1_epi32(static_cast<int32_t>(kOneIndex)), none = _mm256_set1_epi32(-1),
                seven = _mm256_set1_epi32(7);
  const int* w = reinterpret_cast<const int*>(words);
  int32_t i = 0;
  for (size_t g = 0; i + 8 <= n; i += 8, ++g) {
    const __m256i old = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + i));
    __m256i got, m;
    if (const int32_t b = plan.Base[g]; b >= 0) {
      const __m256i r = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(plan.Rel.data() + 8 * g));
      const __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(words + b));
      const __m256i hi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(words + b + 8));
      got = _mm256_blendv_epi8(_mm256_permutevar8x32_epi32(lo, r), _mm256_permutevar8x32_epi32(hi, r),
                               _mm256_cmpgt_epi32(r, seven));
      m = _mm256_cmpgt_epi32(r, none);
    } else {
      const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + i));
      m = _mm256_cmpgt_epi32(a, none);
      got = _mm256_mask_i32gather_epi32(old, w, a, m, 4);
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(row + i), _mm256_blendv_epi8(old, _mm256_andnot_si256(flag, got), m));
  }
  return i;
}

// Pixels of a row of cells that may be divided: row[i] takes the colour of
// word at[i] where at[i] >= 0 and that word has one colour index, else the
// colour of index idx[i]; other pixels stay.
__attribute__((target("avx2"))) int32_t RowPixelsAvx2(const int32_t* at, const uint32_t* words, const int32_t* idx,
                                                        const uint32_t* colors, int32_t maxIdx, uint32_t* row,
                                                        int32_t n) {
  const __m256i flag = _mm256_set1_epi32(static_cast<int32_t>(kOneIndex)), none = _mm256_set1_epi32(-1),
                zero = _mm256_setzero_si256(), hi = _mm256_set1_epi32(maxIdx);
  const int* w = reinterpret_cast<const int*>(words);
  const int* pal = reinterpret_cast<const int*>(colors);
  int32_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256i g = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + i));
    const __m256i m = _mm256_cmpgt_epi32(g, none);
    const __m256i old = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + i));
    const __m256i got = _mm256_mask_i32gather_epi32(old, w, g, m, 4);
    const __m256i k =
        _mm256_min_epi32(_mm256_max_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(idx + i)), zero), hi);
    const __m256i part = _mm256_mask_i32gather_epi32(zero, pal, k, m, 4);
    const __m256i one = _mm256_cmpeq_epi32(_mm256_and_si256(got, flag), flag);
    const __m256i pix = _mm256_blendv_epi8(part, _mm256_andnot_si256(flag, got), one);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(row + i), _mm256_blendv_epi8(old, pix, m));
  }
  return i;
}

void RowPixels(const int32_t* at, const uint32_t* words, const int32_t* idx, const uint32_t* colors, int32_t maxIdx,
               uint32_t* row, int32_t n, bool avx2) {
  for (int32_t i = avx2 ? RowPixelsAvx2(at, words, idx, colors, maxIdx, row, n) : 0; i < n; ++i)
    if (at[i] >= 0) {
      const uint32_t v = words[at[i]];
      row[i] = v & kOneIndex ? v & ~kOneIndex : colors[std::clamp(idx[i], 0, maxIdx)];
    }
}

void NarrowPixels(const int32_t* at, const TWordPlan& plan, const uint32_t* words, uint32_t* row, int32_t n,
                  bool avx2) {
  for (int32_t i = avx2 ? NarrowPixelsAvx2(at, plan, words, row, n) : 0; i < n; ++i)
    if (at[i] >= 0) row[i] = words[at[i]] & ~kOneIndex;
}

}  // namespace

// The contour plot's picture from its pivot points, in phases: for the
// colour surface, the cells mapped to pixels (MapCells), the corner means
// kept (PlanKeptCorners, MaskedCornerMeans) and the corners' colour words
// (BuildCornerWords); then the first pass over the cells (FirstPass: whole
// runs of columns by SurfaceChunk or IsoChunk, or cell by cell by
// CellColumn) and the pass over the masks (MaskPass).
//
// The colour surface takes its corners from one shared table: with the
// cell's own pivot unmasked, a corner is the mean of the unmasked pivots
// around it, whichever cell asks.  The table holds each corner's colour word
// (see kOneIndex), row by row as the image runs, so that a pixel row reads
// one row of it.  All corner means are kept only where a handler may change
// the grid meanwhile (or for masked grids); otherwise the rows and columns of
// them that divided cells need are kept while the table is made.
class TContourPlot::TPivotRenderer {
 public:
  TPivotRenderer(TContourPlot& Plot, TBitmap& Bitmap, int32_t OffsX, int32_t OffsY)
      : P(Plot),
        W(Bitmap.Width()),
        H(Bitmap.Height()),
        c(MakeContext(Plot, *Plot.FIsoColors, Bitmap.ScanLine(0), W, H, OffsX, OffsY, Plot.NumIsoLevels(), Plot.FIsoLow,
                      Plot.FIsoDist, Plot.FPlotMode == cpmMonoDots)),
        nsub(SubDivision(Plot.FNumPivotX)),
        ax(Plot.AxisX(1)),
        ay(Plot.AxisY(1)),
        avx2(UseCpuFeature(TCpuFeature::AVX2)),
        NX0(Plot.FNumPivotX),
        NY0(Plot.FNumPivotY),
        ch(static_cast<size_t>(NY0) + 1),
        cw(static_cast<size_t>(NX0) + 1),
        iso(Plot.FPlotMode == cpmDots || Plot.FPlotMode == cpmMonoDots),
        // With no mask set, the surface and the dots are drawn by whole
        // columns from the pivot storage; the masked form goes cell by cell.
        unmasked(!Plot.FMaskMaybeSet && (iso || Plot.FPlotMode == cpmColorSurface) &&
                 Plot.FPivotMat->NrOfColumns() == NX0 && Plot.FPivotMat->NrOfRows() == NY0),
        zKept(!unmasked || Plot.OnProgress),
        words(Plot.FCornerWord),
        cornerZ(Plot.FCornerSum),
        scale(MakeIndexScale(Plot, Plot.FIsoColors->Size())),
        nLev(c.NLev),
        levels{Plot.FIsoLow, 1 / Plot.FIsoDist,
               std::abs(Plot.FIsoLow) + 2 * std::max(nLev, 0) * std::abs(Plot.FIsoDist), static_cast<double>(nLev - 1),
               std::isfinite(Plot.FIsoLow) && Plot.FIsoDist > 0 && std::isfinite(1 / Plot.FIsoDist)} {}

  void Run() {
    if (P.FPlotMode == cpmColorSurface) {
      MapCells();
      PlanKeptCorners();
      MaskedCornerMeans();
      BuildCornerWords();
    }
    FirstPass();
    MaskPass();
  }

 private:
  TContourPlot& P;
  const int32_t W, H;
  const TCellContext c;
  const int32_t nsub;
  const TScaleProps &ax, &ay;
  const bool avx2;
  const int32_t NX0, NY0;
  const size_t ch, cw;
  const bool iso, unmasked, zKept;
  std::vector<uint32_t>& words;
  std::vector<double>& cornerZ;
  const TIndexScale scale;

  // ---- the corner table ----
  std::vector<int32_t> ex1, ex2, ey1, ey2;
  TAxisSpans xs, ys;
  std::vector<int32_t> rowCell, rowPart;
  std::vector<uint8_t> rowDisputed;
  std::vector<int32_t> reachX, cellsX, reachY, cellsY;
  std::vector<int32_t> zRowSlot, zColSlot, zRowList;
  std::vector<double> zRowStore, zColStore;
  bool contestedRows = false;

  const double* Column(int32_t ix) const { return ix >= 1 && ix <= NX0 ? P.FPivotMat->Column(ix).data() : nullptr; }
  void MapCells();
  void PlanKeptCorners();
  void MaskedCornerMeans();
  void BuildCornerWords();
  double TableZ(int32_t a, int32_t b) const;
  uint32_t WordOf(int32_t ix, int32_t iy) const;
  const double* ZRowOf(int32_t b, std::vector<double>& tmp) const;
  const double* ZColOf(int32_t a, std::vector<double>& tmp) const;

  void FirstPass();
  void CellColumn(int32_t ix);

  // ---- the unmasked colour surface by runs of columns ----
  // A pixel shows the last cell drawn over it.  Outside the few pixel columns
  // and rows that a divided cell covers otherwise than it would undivided
  // (contested ones), that is the cell of the last column covering its pixel
  // column and the last row covering its pixel row, and there the last part
  // covering it: each pixel is written once.  A contested row or column is
  // taken as its last cell's where that cell covers it both whole and by a
  // part; the other contested pixels go through the cells reaching them in
  // the painter's order backwards.  The parts of divided cells are formed a
  // row or a column at a time.
  enum : uint8_t { kNoCell, kNarrow, kWide, kContested };
  // Per pixel column of a chunk: its kind; for a column a cell owns, the
  // cell's first corner, part and parts, and its part column (wide ones);
  // the word to copy where the column shows its cell's part 0 (colAt: cells
  // a pixel wide, and part 0 of wider ones) or where a cell owns it at all
  // (colAtAll), -1 elsewhere.
  std::vector<uint8_t> colKind;
  std::vector<int32_t> colOff, colAt, colAtAll, colSlot, special, idxRow;
  std::vector<double> colQ, colNx, zPart, zTmpA, zTmpB;
  // Part columns: part q of the cells of column ix in rows one part tall,
  // their colour indices (NY0 each) in the order of the pairs.
  std::vector<std::pair<int32_t, int32_t>> pairs;
  std::vector<int32_t> partIdx;
  // The cells reaching a pixel column (per chunk) and a pixel row (per row
  // drawn), the last first, with what the painter asks of them.
  struct TCandX {
    int32_t Ix, Q, Slot;  // Q: the last part covering the pixel column, -1 if none
    bool InX, Small;
  };
  struct TCandY {
    const uint32_t* Words;  // the cell row's words
    int32_t Iy, R;
    bool InY, Small, Single;
  };
  std::vector<TCandX> candX;
  std::vector<TCandY> candY;
  std::vector<std::vector<int32_t>> candRows;
  TWordPlan wordPlan;

  uint32_t PartColor(int32_t ix, int32_t iy, int32_t q, int32_t r) const;
  int32_t SlotOf(int32_t ix, int32_t q) const;
  void RowCands(int32_t py);
  void PainterPixel(int32_t px, uint32_t* row) const;
  void RowParts(int32_t iy, int32_t r, int32_t* out);
  void SurfaceChunk(int32_t A, int32_t B);

  // ---- the unmasked dots: only cells a level may cross ----
  // Corner means in pivot order bound the cells' own corners closely enough
  // to pass over the cells no level comes near.
  std::vector<double> zLeft, zRight, colMag;
  const int32_t nLev;
  const TLevelTest levels;
  std::vector<int32_t> cand, PX, PY;
  void IsoChunk(int32_t A, int32_t B);

  void MaskPass();
};

// Cell edges map once per column and row (the mapping is separable).
void TContourPlot::TPivotRenderer::MapCells() {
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
  if (unmasked) {
    xs.Build(NX0, nsub, ex1.data(), ex2.data(), ax.RangeLow(), dx, [&](double v) { return c.MapX(v); });
    ys.Build(NY0, nsub, ey1.data(), ey2.data(), ay.RangeLow(), dy, [&](double v) { return c.MapY(v); });
    ys.Own(1, NY0, H);
    ys.Reaching(1, NY0, H, reachY, cellsY);
    // rowCell and rowPart: the cell row and part each pixel row shows (0:
    // none), disputed rows taken as their last cell's where it covers
    // them (LastCovering); rowDisputed sends the others through the
    // painter's order.
    rowCell.assign(ys.Owner.begin(), ys.Owner.end()), rowPart.assign(ys.Part.begin(), ys.Part.end());
    rowDisputed.assign(static_cast<size_t>(H), 0);
    for (int32_t py = 0; py < H; ++py) {
      const size_t v = static_cast<size_t>(py);
      if (!ys.Contested[v]) continue;
      int32_t q = 0;
      if (const int32_t last = ys.LastCovering(py, reachY, cellsY, q))
        rowCell[v] = last, rowPart[v] = q;
      else
        rowDisputed[v] = 1, contestedRows = true;
    }
  }
}

void TContourPlot::TPivotRenderer::PlanKeptCorners() {
  if (!zKept) {
    // Corner rows of cells taller than a pixel and of the cells reaching a
    // pixel row in dispute; corner columns of cells wider than a pixel.
    zRowSlot.assign(ch, -1), zColSlot.assign(cw, -1);
    auto needRows = [&](int32_t iy) {
      for (const int32_t b : {iy - 1, iy})
        if (zRowSlot[static_cast<size_t>(b)] < 0)
          zRowSlot[static_cast<size_t>(b)] = static_cast<int32_t>(zRowList.size()), zRowList.push_back(b);
    };
    for (int32_t iy = 1; iy <= NY0; ++iy)
      if (!ys.Small(iy)) needRows(iy);
    for (int32_t py = 0; py < H; ++py)
      if (rowDisputed[static_cast<size_t>(py)])
        for (int32_t l = reachY[static_cast<size_t>(py)]; l < reachY[static_cast<size_t>(py) + 1]; ++l)
          needRows(cellsY[static_cast<size_t>(l)]);
    int32_t nCols = 0;
    for (int32_t ix = 1; ix <= NX0; ++ix)
      if (!xs.Small(ix))
        for (const int32_t a : {ix - 1, ix})
          if (zColSlot[static_cast<size_t>(a)] < 0) zColSlot[static_cast<size_t>(a)] = nCols++;
    zRowStore.resize(zRowList.size() * cw);
    zColStore.resize(static_cast<size_t>(nCols) * ch);
  }
}

void TContourPlot::TPivotRenderer::MaskedCornerMeans() {
  if (!unmasked) {
    std::vector<double>& sum = P.FCornerSum;
    std::vector<int32_t>& cnt = P.FCornerCnt;
    sum.assign(cw * ch, 0.0);
    cnt.assign(cw * ch, 0);
    for (int32_t ix = 1; ix <= NX0; ++ix)
      for (int32_t iy = 1; iy <= NY0; ++iy) {
        if (P.FMaskMat->Byte(ix, iy) != 0) continue;
        const double z = P.FPivotMat->GetVal(ix, iy);
        // Pivot (ix, iy) touches corners (ix - 1 .. ix, iy - 1 .. iy).
        for (int32_t a = ix - 1; a <= ix; ++a)
          for (int32_t b = iy - 1; b <= iy; ++b) {
            const size_t i = static_cast<size_t>(a) * ch + static_cast<size_t>(b);
            sum[i] += z;
            ++cnt[i];
          }
      }
    for (size_t i = 0; i < cw * ch; ++i) cornerZ[i] = cnt[i] ? sum[i] / cnt[i] : 0;  // the sums become the means
  } else if (zKept) {
    cornerZ.resize(cw * ch);
  }
}

void TContourPlot::TPivotRenderer::BuildCornerWords() {
  // The corner means and index columns of a tile of corner columns, then
  // their words.
  const size_t ld = (ch + 7) / 8 * 8 + 8;
  std::vector<int32_t> tile((kWordTile + 1) * ld);
  std::vector<double> ztile(zKept ? 0 : (kWordTile + 1) * ch);
  const double* zOfTile[kWordTile + 1] = {};
  bool wildOfTile[kWordTile + 1] = {};
  auto indexColumn = [&](int32_t a, int32_t t) {
    int32_t* out = tile.data() + static_cast<size_t>(t) * ld;
    wildOfTile[t] = false;
    if (a > NX0) {
      std::fill(out, out + ld, kNoCorner);
      return;
    }
    double* z = zKept ? cornerZ.data() + static_cast<size_t>(a) * ch : ztile.data() + static_cast<size_t>(t) * ch;
    zOfTile[t] = z;
    if (unmasked && avx2 && scale.Fast && a >= 1 && a < NX0 && NY0 >= 5) {
      wildOfTile[t] = MeanIndexColumnAvx2(Column(a), Column(a + 1), Column(a + 2), NY0, scale, z, out);
    } else {
      if (unmasked) CornerMeans(Column(a), Column(a + 1), NY0, z, avx2);
      SurfaceIndices(scale, z, out, static_cast<int32_t>(ch), avx2);
      wildOfTile[t] = Wild(ColumnMagnitude(z, static_cast<int32_t>(ch), avx2));
    }
    std::fill(out + ch, out + ld, kNoCorner);
    if (zKept) return;
    if (const int32_t k = zColSlot[static_cast<size_t>(a)]; k >= 0)
      std::copy_n(z, ch, zColStore.data() + static_cast<size_t>(k) * ch);
  };
  words.resize(cw * ch + 16);               // see TWordPlan
  std::vector<uint32_t> palette(c.Colors);  // see CornerWordsAvx2
  palette.resize(palette.size() + 16);
  const int32_t maxIdx = static_cast<int32_t>(c.Colors.size()) - 1;
  for (int32_t a0 = 0; a0 <= NX0; a0 += kWordTile) {
    const int32_t na = std::min<int32_t>(kWordTile, static_cast<int32_t>(cw) - a0);
    if (a0 == 0) {
      indexColumn(0, 0);
    } else {  // the last column of the tile before
      std::copy_n(tile.data() + kWordTile * ld, ld, tile.data());
      if (!zKept) std::copy_n(ztile.data() + kWordTile * ch, ch, ztile.data());
      zOfTile[0] = zKept ? zOfTile[kWordTile] : ztile.data();
      wildOfTile[0] = wildOfTile[kWordTile];
    }
    for (int32_t t = 1; t <= kWordTile; ++t) indexColumn(a0 + t, t);
    if (!zKept) {  // the kept corner rows, a line of the tile's columns at a time
      const int32_t t0 = a0 == 0 ? 0 : 1, t1 = std::min(kWordTile, NX0 - a0);
      for (size_t k = 0; k < zRowList.size(); ++k) {
        double* row = zRowStore.data() + k * cw + static_cast<size_t>(a0);
        for (int32_t t = t0; t <= t1; ++t) row[t] = zOfTile[t][zRowList[k]];
      }
    }
    if (avx2)
      CornerWordsAvx2(tile.data(), ld, na, static_cast<int32_t>(ch), palette.data(), maxIdx, words.data() + a0, cw);
    else
      CornerWordsPortable(tile.data(), ld, na, static_cast<int32_t>(ch), c.Colors.data(), maxIdx, words.data() + a0,
                          cw);
    // A cell of two colours drawn as one pixel shows its only part, which
    // takes the colour of its first corner unless a corner is not finite
    // (or so large that differences overflow).
    for (int32_t t = 0; t < na && a0 + t < NX0; ++t) {
      if (!wildOfTile[t] && !wildOfTile[t + 1]) continue;
      const double *L = zOfTile[t], *R = zOfTile[t + 1];
      for (int32_t b = 0; b < NY0; ++b) {
        uint32_t& w = words[static_cast<size_t>(b) * cw + static_cast<size_t>(a0 + t)];
        if (!(w & kOneIndex) && (Wild(L[b]) || Wild(L[b + 1]) || Wild(R[b]) || Wild(R[b + 1])))
          w = c.Color(scale.Index(PartZ(L[b], R[b], L[b + 1], R[b + 1], 0, 1, 0, 1)));
      }
    }
  }
}

double TContourPlot::TPivotRenderer::TableZ(int32_t a, int32_t b) const {
  if (zKept) return cornerZ[static_cast<size_t>(a) * ch + static_cast<size_t>(b)];
  if (const int32_t k = zColSlot[static_cast<size_t>(a)]; k >= 0)
    return zColStore[static_cast<size_t>(k) * ch + static_cast<size_t>(b)];
  if (const int32_t k = zRowSlot[static_cast<size_t>(b)]; k >= 0)
    return zRowStore[static_cast<size_t>(k) * cw + static_cast<size_t>(a)];
  return CornerMean(Column(a), Column(a + 1), NY0, b);
}

uint32_t TContourPlot::TPivotRenderer::WordOf(int32_t ix, int32_t iy) const {
  return words[static_cast<size_t>(iy - 1) * cw + static_cast<size_t>(ix - 1)];
}

// Corner means of corner row b (a = 0 .. NX0) and of corner column a (b = 0 .. NY0).
const double* TContourPlot::TPivotRenderer::ZRowOf(int32_t b, std::vector<double>& tmp) const {
  if (!zKept && zRowSlot[static_cast<size_t>(b)] >= 0)
    return zRowStore.data() + static_cast<size_t>(zRowSlot[static_cast<size_t>(b)]) * cw;
  tmp.resize(cw);
  for (int32_t a = 0; a <= NX0; ++a) tmp[static_cast<size_t>(a)] = TableZ(a, b);
  return tmp.data();
}

const double* TContourPlot::TPivotRenderer::ZColOf(int32_t a, std::vector<double>& tmp) const {
  if (zKept) return cornerZ.data() + static_cast<size_t>(a) * ch;
  if (const int32_t k = zColSlot[static_cast<size_t>(a)]; k >= 0) return zColStore.data() + static_cast<size_t>(k) * ch;
  tmp.resize(ch);
  CornerMeans(Column(a), Column(a + 1), NY0, tmp.data(), avx2);
  return tmp.data();
}

// One column of the first pass, cell by cell.  An OnProgress handler may
// change the grid: sizes are read afresh, reads outside give 0.
void TContourPlot::TPivotRenderer::CellColumn(int32_t ix) {
  const int32_t NX = P.FNumPivotX, NY = P.FNumPivotY;
  const double dx = (ax.RangeHigh() - ax.RangeLow()) / (NX - 1), dy = (ay.RangeHigh() - ay.RangeLow()) / (NY - 1);
  const double x = ax.RangeLow() + (ix - 1) * dx;
  for (int32_t iy = 1; iy <= P.FNumPivotY; ++iy) {
    const uint8_t m = P.FMaskMat->Byte(ix, iy);
    if (m != 0 && m != 255) continue;
    const double y = ay.RangeLow() + (iy - 1) * dy;
    const double x0 = x - dx / 2, y0 = y - dy / 2;
    switch (P.FPlotMode) {
      case cpmColorSurface:
        if (m == 0 && NX == NX0 && NY == NY0) {
          const uint32_t w = WordOf(ix, iy);
          const int32_t x1 = ex1[static_cast<size_t>(ix)], x2 = ex2[static_cast<size_t>(ix)],
                        y1 = ey1[static_cast<size_t>(iy)], y2 = ey2[static_cast<size_t>(iy)];
          // One colour, or a cell too small to divide: one rectangle.
          if ((w & kOneIndex) || (std::abs(x1 - x2) <= 1 && std::abs(y1 - y2) <= 1)) {
            c.S.Fill(x1, y1, x2, y2, w & ~kOneIndex);
            break;
          }
          ColCell(P, c, x0, y0, dx, dy, TableZ(ix - 1, iy - 1), TableZ(ix, iy - 1), TableZ(ix - 1, iy), TableZ(ix, iy),
                  nsub, nsub);
          break;
        }
        [[fallthrough]];
      case cpmDots:
      case cpmMonoDots: {
        const double z00 = P.CornerValue(ix, iy, -1, -1), z10 = P.CornerValue(ix, iy, 1, -1),
                     z01 = P.CornerValue(ix, iy, -1, 1), z11 = P.CornerValue(ix, iy, 1, 1);
        if (P.FPlotMode == cpmColorSurface)
          ColCell(P, c, x0, y0, dx, dy, z00, z10, z01, z11, nsub, nsub);
        else
          IsoCell(P, c, x0, y0, dx, dy, z00, z10, z01, z11, nsub, nsub);
        break;
      }
      default: {
        const int32_t k = P.FlatColorIndex(P.FPivotMat->GetVal(ix, iy));
        if (k == 0 && P.FPlotMode == cpmColorSurfNoIpTransp) break;
        int32_t x1, y1, x2, y2;
        c.Map(x0, y0, x1, y1);
        c.Map(x0 + dx, y0 + dy, x2, y2);
        c.S.Fill(x1, y1, x2, y2, c.Color(k));
      }
    }
  }
}

// The colour of part (q, r) of cell (ix, iy) when divided, as ColCell has it.
uint32_t TContourPlot::TPivotRenderer::PartColor(int32_t ix, int32_t iy, int32_t q, int32_t r) const {
  return c.Color(scale.Index(PartZ(TableZ(ix - 1, iy - 1), TableZ(ix, iy - 1), TableZ(ix - 1, iy), TableZ(ix, iy), q,
                                   xs.N[static_cast<size_t>(ix)], r, ys.N[static_cast<size_t>(iy)])));
}

int32_t TContourPlot::TPivotRenderer::SlotOf(int32_t ix, int32_t q) const {
  const auto it = std::lower_bound(pairs.begin(), pairs.end(), std::make_pair(ix, q));
  return it != pairs.end() && *it == std::make_pair(ix, q) ? static_cast<int32_t>(it - pairs.begin()) : -1;
}

void TContourPlot::TPivotRenderer::RowCands(int32_t py) {
  candY.clear();
  for (int32_t l = reachY[static_cast<size_t>(py)]; l < reachY[static_cast<size_t>(py) + 1]; ++l) {
    const int32_t iy = cellsY[static_cast<size_t>(l)];
    candY.push_back({words.data() + static_cast<size_t>(iy - 1) * cw, iy, ys.LastPart(iy, py), ys.InWhole(iy, py),
                     ys.Small(iy), ys.N[static_cast<size_t>(iy)] == 1});
  }
}

// A contested pixel of a row whose candidates candY holds.
void TContourPlot::TPivotRenderer::PainterPixel(int32_t px, uint32_t* row) const {
  for (int32_t k = reachX[static_cast<size_t>(px)]; k < reachX[static_cast<size_t>(px) + 1]; ++k) {
    const TCandX& x = candX[static_cast<size_t>(k)];
    for (const TCandY& y : candY) {
      const uint32_t w = y.Words[x.Ix - 1];
      if ((x.Small && y.Small) || (w & kOneIndex)) {
        if (x.InX && y.InY) {
          row[px] = w & ~kOneIndex;
          return;
        }
      } else if (x.Q >= 0 && y.R >= 0) {
        row[px] =
            y.Single && x.Slot >= 0
                ? c.Color(
                      partIdx[static_cast<size_t>(x.Slot) * static_cast<size_t>(NY0) + static_cast<size_t>(y.Iy - 1)])
                : PartColor(x.Ix, y.Iy, x.Q, y.R);
        return;
      }
    }
  }
}

// Colour indices of part (q, r) of the cells owning the chunk's pixel
// columns in cell row iy, into idxRow (from SpanLo on).
void TContourPlot::TPivotRenderer::RowParts(int32_t iy, int32_t r, int32_t* out) {
  const int32_t n = xs.SpanHi - xs.SpanLo + 1, lo = xs.SpanLo;
  const double* zb = ZRowOf(iy - 1, zTmpA);
  const double* zt = ZRowOf(iy, zTmpB);
  zPart.resize(static_cast<size_t>(n));
  PartZRow(zb, zt, colOff.data() + lo, colQ.data() + lo, colNx.data() + lo, r, ys.N[static_cast<size_t>(iy)],
           zPart.data(), n, avx2);
  SurfaceIndices(scale, zPart.data(), out, n, avx2);
}

void TContourPlot::TPivotRenderer::SurfaceChunk(int32_t A, int32_t B) {
  xs.Own(A, B, W);
  const size_t w0 = static_cast<size_t>(W);
  colKind.assign(w0, kNoCell), colOff.assign(w0, 0), colAt.assign(w0, -1), colAtAll.assign(w0, -1);
  colSlot.assign(w0, -1), colQ.assign(w0, 0), colNx.assign(w0, 1);
  special.clear(), pairs.clear();
  // The cells reaching each pixel column, for the painter's order.
  bool reaching = contestedRows;
  for (int32_t px = xs.SpanLo; px <= xs.SpanHi; ++px) reaching |= xs.Contested[static_cast<size_t>(px)] != 0;
  if (reaching) xs.Reaching(A, B, W, reachX, cellsX);
  // Whether the painter's order is walked for some pixel of every row.
  bool contested = contestedRows;
  for (int32_t px = xs.SpanLo; px <= xs.SpanHi; ++px) {
    const size_t u = static_cast<size_t>(px);
    int32_t ix = xs.Owner[u], q = xs.Part[u];
    if (xs.Contested[u]) {
      ix = xs.LastCovering(px, reachX, cellsX, q);
      if (ix == 0) {
        colKind[u] = kContested, special.push_back(px), contested = true;
        continue;
      }
    }
    if (ix == 0) continue;
    colOff[u] = ix - 1, colAtAll[u] = ix - 1, colQ[u] = q, colNx[u] = xs.N[static_cast<size_t>(ix)];
    if (xs.Small(ix)) {
      colKind[u] = kNarrow, colAt[u] = ix - 1;
    } else if (q == 0) {
      // Part (0, 0) of a divided cell has the value of its first corner,
      // so in a row of cells a pixel tall, or at a row's part 0, the
      // column shows the word's colour as a column a pixel wide does.
      colKind[u] = kWide, colAt[u] = ix - 1;
    } else {
      colKind[u] = kWide, special.push_back(px);
      pairs.emplace_back(ix, q);
    }
  }
  if (reaching) {
    candX.resize(cellsX.size());
    for (int32_t px = xs.SpanLo; px <= xs.SpanHi; ++px)
      for (int32_t k = reachX[static_cast<size_t>(px)]; k < reachX[static_cast<size_t>(px) + 1]; ++k) {
        const int32_t ix = cellsX[static_cast<size_t>(k)], q = xs.LastPart(ix, px);
        candX[static_cast<size_t>(k)] = {ix, q, -1, xs.InWhole(ix, px), xs.Small(ix)};
        if (q >= 0 && !xs.Small(ix) && colKind[static_cast<size_t>(px)] == kContested) pairs.emplace_back(ix, q);
      }
  }
  // The part columns, from the corner columns on either side.
  std::sort(pairs.begin(), pairs.end());
  pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
  partIdx.resize(pairs.size() * static_cast<size_t>(NY0));
  zPart.resize(static_cast<size_t>(NY0));
  for (size_t k = 0; k < pairs.size(); ++k) {
    const auto [ix, q] = pairs[k];
    PartZColumn(ZColOf(ix - 1, zTmpA), ZColOf(ix, zTmpB), q, xs.N[static_cast<size_t>(ix)], zPart.data(), NY0, avx2);
    SurfaceIndices(scale, zPart.data(), partIdx.data() + k * static_cast<size_t>(NY0), NY0, avx2);
  }
  for (const int32_t px : special)
    if (colKind[static_cast<size_t>(px)] == kWide)
      colSlot[static_cast<size_t>(px)] =
          SlotOf(colOff[static_cast<size_t>(px)] + 1, static_cast<int32_t>(colQ[static_cast<size_t>(px)]));
  if (reaching)
    for (int32_t px = xs.SpanLo; px <= xs.SpanHi; ++px)
      for (int32_t k = reachX[static_cast<size_t>(px)]; k < reachX[static_cast<size_t>(px) + 1]; ++k)
        if (TCandX& x = candX[static_cast<size_t>(k)]; x.Q >= 0) x.Slot = SlotOf(x.Ix, x.Q);

  const int32_t lo = xs.SpanLo, n = xs.SpanHi - xs.SpanLo + 1;
  if (avx2) wordPlan.Make(colAt.data() + lo, n);
  idxRow.resize(static_cast<size_t>(std::max(n, 0)));
  int32_t partsOf = 0, partsR = -1;
  for (int32_t py = 0; py < H; ++py) {
    const size_t v = static_cast<size_t>(py);
    const int32_t iy = rowCell[v], r = rowPart[v];
    const bool inDispute = rowDisputed[v];
    uint32_t* row = c.S.Row(py);
    if (contested) RowCands(py);
    if (inDispute) {
      // The colours of the parts of each candidate row covering the row.
      const size_t nl = candY.size();
      if (candRows.size() < nl) candRows.resize(nl);
      for (size_t l = 0; l < nl; ++l)
        if (candY[l].R >= 0 && n > 0) {
          candRows[l].resize(static_cast<size_t>(n));
          RowParts(candY[l].Iy, candY[l].R, candRows[l].data());
        }
      for (int32_t px = lo; px <= xs.SpanHi; ++px) {
        const size_t u = static_cast<size_t>(px);
        if (colKind[u] == kNoCell) continue;
        if (colKind[u] == kContested) {
          PainterPixel(px, row);
          continue;
        }
        const int32_t off = colOff[u];
        const bool smallX = colKind[u] == kNarrow;
        bool drawn = false;
        for (size_t l = 0; l < nl && !drawn; ++l) {
          const TCandY& y = candY[l];
          const uint32_t w = y.Words[off];
          if ((smallX && y.Small) || (w & kOneIndex)) {
            if (y.InY) row[px] = w & ~kOneIndex, drawn = true;
          } else if (y.R >= 0) {
            row[px] = c.Color(candRows[l][u - static_cast<size_t>(lo)]), drawn = true;
          }
        }
        if (!drawn) PainterPixel(px, row);  // an earlier column's cell, if any
      }
      continue;
    }
    if (iy == 0) continue;
    const uint32_t* wr = words.data() + static_cast<size_t>(iy - 1) * cw;
    if (ys.Small(iy) || r == 0) {  // part 0 of a row's cells has the values of a row a pixel tall
      if (n > 0) NarrowPixels(colAt.data() + lo, wordPlan, wr, row + lo, n, avx2);
      for (const int32_t px : special) {
        const size_t u = static_cast<size_t>(px);
        if (colKind[u] == kContested) {
          PainterPixel(px, row);
        } else {  // part (q, 0): the cells' part column
          const uint32_t w = wr[colOff[u]];
          row[px] = w & kOneIndex ? w & ~kOneIndex
                                  : c.Color(partIdx[static_cast<size_t>(colSlot[u]) * static_cast<size_t>(NY0) +
                                                    static_cast<size_t>(iy - 1)]);
        }
      }
      continue;
    }
    // A row of cells taller than a pixel may be divided all along.
    if (partsOf != iy || partsR != r) {
      if (n > 0) RowParts(iy, r, idxRow.data());
      partsOf = iy, partsR = r;
    }
    if (n > 0)
      RowPixels(colAtAll.data() + lo, wr, idxRow.data(), c.Colors.data(), static_cast<int32_t>(c.Colors.size()) - 1,
                row + lo, n, avx2);
    for (const int32_t px : special)
      if (colKind[static_cast<size_t>(px)] == kContested) PainterPixel(px, row);
  }
}

void TContourPlot::TPivotRenderer::IsoChunk(int32_t A, int32_t B) {
  if (nLev <= 0) return;  // no level: no dot
  const int32_t NY = NY0;
  colMag.assign(static_cast<size_t>(NX0) + 2, 0.0);
  for (int32_t ix = std::max(A - 1, 1); ix <= std::min(B + 1, NX0); ++ix)
    colMag[static_cast<size_t>(ix)] = ColumnMagnitude(Column(ix), NY, avx2);
  zLeft.resize(ch), zRight.resize(ch), cand.resize(ch);
  CornerMeans(Column(A - 1), Column(A), NY, zLeft.data(), avx2);
  const double dx = (ax.RangeHigh() - ax.RangeLow()) / (NX0 - 1), dy = (ay.RangeHigh() - ay.RangeLow()) / (NY - 1);
  // Sub-line positions are the same in every cell of a column or a row.
  const size_t nl = static_cast<size_t>(nsub) + 1;
  PX.resize(nl), PY.resize(nl * ch);
  if (levels.Usable)
    for (int32_t iy = 1; iy <= NY; ++iy) {
      const double y0 = ay.RangeLow() + (iy - 1) * dy - dy / 2;
      for (int32_t q = 0; q <= nsub; ++q)
        PY[static_cast<size_t>(iy) * nl + static_cast<size_t>(q)] = c.MapY(y0 + q * dy / nsub);
    }
  for (int32_t ix = A; ix <= B; ++ix) {
    const double *C = Column(ix), *L = Column(ix - 1), *R = Column(ix + 1);
    CornerMeans(C, R, NY, zRight.data(), avx2);
    const double mag = std::max(
        {colMag[static_cast<size_t>(ix - 1)], colMag[static_cast<size_t>(ix)], colMag[static_cast<size_t>(ix + 1)]});
    const bool test = levels.Usable && mag <= 1e300;
    const double x = ax.RangeLow() + (ix - 1) * dx, x0 = x - dx / 2;
    int32_t nc = NY;
    if (test) {
      nc = avx2 ? CandidateCellsAvx2(zLeft.data(), zRight.data(), NY, levels, mag, cand.data())
                : CandidateCellsPortable(zLeft.data(), zRight.data(), NY, levels, mag, 1, cand.data(), 0);
      for (int32_t q = 0; q < nsub; ++q) PX[static_cast<size_t>(q)] = c.MapX(x0 + q * dx / nsub);
    }
    for (int32_t i = 0; i < nc; ++i) {
      const int32_t iy = test ? cand[static_cast<size_t>(i)] : i + 1;
      // The cell's own corners: its pivot first, then the three sharing the
      // corner, as the masked form sums them.
      auto own = [&](const double* S, int32_t sy) {
        double s = C[iy - 1];
        int32_t n = 1;
        const bool rowIn = iy + sy >= 1 && iy + sy <= NY;
        if (S) {
          s += S[iy - 1], ++n;
          if (rowIn) s += S[iy + sy - 1], ++n;
        }
        if (rowIn) s += C[iy + sy - 1], ++n;
        return n == 3 ? s / 3 : s * (n == 4 ? 0.25 : n == 2 ? 0.5 : 1.0);  // exact scalings
      };
      const double y0 = ay.RangeLow() + (iy - 1) * dy - dy / 2;
      if (test && avx2)
        IsoCellAvx2(c, levels, mag, x0, y0, dx, dy, own(L, -1), own(R, -1), own(L, 1), own(R, 1), nsub, PX.data(),
                    PY.data() + static_cast<size_t>(iy) * nl);
      else if (test)
        ScreenedIsoCell(c, levels, mag, x0, y0, dx, dy, own(L, -1), own(R, -1), own(L, 1), own(R, 1), nsub, nsub,
                        PX.data(), PY.data() + static_cast<size_t>(iy) * nl);
      else
        IsoCell(P, c, x0, y0, dx, dy, own(L, -1), own(R, -1), own(L, 1), own(R, 1), nsub, nsub);
    }
    std::swap(zLeft, zRight);
  }
}

// Unmasked cells and those inverted afterwards, by chunks of columns between
// two progress reports.  A handler that changes the grid, its ranges or its
// mode sends the rest of the pass cell by cell.
void TContourPlot::TPivotRenderer::FirstPass() {
  struct TGridState {
    int32_t NX, NY;
    const TMatrix* Pivots;
    TContourPlotMode Mode;
    double XL, XH, YL, YH;
    bool MaskMaybeSet;
    bool operator==(const TGridState&) const = default;
  };
  auto state = [&] {
    return TGridState{P.FNumPivotX,   P.FNumPivotY,  P.FPivotMat.get(), P.FPlotMode,    ax.RangeLow(),
                      ax.RangeHigh(), ay.RangeLow(), ay.RangeHigh(),    P.FMaskMaybeSet};
  };
  const TGridState s0 = state();
  bool whole = unmasked;
  for (int32_t ix = 1; ix <= P.FNumPivotX;) {
    const int32_t NX = P.FNumPivotX, step = std::max(NX / 100, 1);
    if (ix % step == 0) P.FeedbackProgress(70 + static_cast<int32_t>(std::nearbyint(15.0 * ix / NX)));
    whole = whole && state() == s0;
    if (!whole) {
      CellColumn(ix++);
      continue;
    }
    const int32_t last = P.OnProgress ? std::min(NX, (ix / step + 1) * step - 1) : NX;
    if (iso)
      IsoChunk(ix, last);
    else
      SurfaceChunk(ix, last);
    ix = last + 1;
  }
}

// Masks 2..255 on three images combined per pixel, clipped.
void TContourPlot::TPivotRenderer::MaskPass() {
  const size_t npix = static_cast<size_t>(W) * static_cast<size_t>(H);
  std::vector<uint32_t> hole, palette, invert;
  for (int32_t ix = 1; ix <= P.FNumPivotX; ++ix) {
    const int32_t NX = P.FNumPivotX, NY = P.FNumPivotY;
    if (ix % std::max(NX / 100, 1) == 0) P.FeedbackProgress(85 + static_cast<int32_t>(std::nearbyint(15.0 * ix / NX)));
    if (!P.FMaskMaybeSet) continue;
    const double dx = (ax.RangeHigh() - ax.RangeLow()) / (NX - 1), dy = (ay.RangeHigh() - ay.RangeLow()) / (NY - 1);
    for (int32_t iy = 1; iy <= P.FNumPivotY; ++iy) {
      const uint8_t m = P.FMaskMat->Byte(ix, iy);
      if (m < 2 || ix > P.FMaskMat->NrOfColumns() || iy > P.FMaskMat->NrOfRows()) continue;
      if (hole.empty()) {
        hole.assign(npix, 0xFFFFFFu);
        palette.assign(npix, 0);
        invert.assign(npix, 0);
      }
      const double x = ax.RangeLow() + (ix - 1) * dx, y = ay.RangeLow() + (iy - 1) * dy;
      int32_t x1, y1, x2, y2;
      P.R2M(x - dx / 2, y - dy / 2, x1, y1);
      P.R2M(x + dx / 2, y + dy / 2, x2, y2);
      x1 -= c.S.OrgX, x2 -= c.S.OrgX, y1 -= c.S.OrgY, y2 -= c.S.OrgY;
      if (x1 > x2) std::swap(x1, x2);
      if (y1 > y2) std::swap(y1, y2);
      x1 = std::max(x1, 0), y1 = std::max(y1, 0), x2 = std::min(x2, W - 1), y2 = std::min(y2, H - 1);
      const uint32_t pal = PixelOf(P.FMaskPalette->GetColorElem(m));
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

void TContourPlot::RenderFromPivotPoints(TBitmap& Bitmap, int32_t OffsX, int32_t OffsY) {
  if (Bitmap.Width() < 1 || Bitmap.Height() < 2) return;
  TPivotRenderer(*this, Bitmap, OffsX, OffsY).Run();
}

void TContourPlot::ConstructDataBmp(TBitmap& Target, int32_t ox, int32_t oy, bool Monochrome, int32_t) {
  if (!FPivotMat) return;
  TCanvas& Canvas = Target.Canvas();
  if (FInvalidDataBmp) {
    // Cleared first: a change that the sampling's message loop delivers sets
    // it again, and the paint starts over.
    FInvalidDataBmp = false;
    try {
      if (OnBeforeRenderData) {
        const detail::TToolsKept kept(Canvas);
        OnBeforeRenderData(this, Canvas, MarginTop() - oy, MarginLeft() - ox);
      }
      CalculatePivotPoints(false);
    } catch (...) {
      FInvalidDataBmp = true;
      throw;
    }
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
    // Texts kept apart within the frame: a level label that would cover
    // another is left out.
    TTextPlacement placement{TRect(ox + 1, oy + 1, Width() + ox - MarginLeft() - MarginRight() - ShadowWidth(),
                                   Height() + oy - MarginTop() - MarginBottom() - ShadowWidth()),
                             {}};
    struct TPlaced {
      TTextPlacement*& At;
      ~TPlaced() { At = nullptr; }
    } placed{FTextPlacement};
    FTextPlacement = &placement;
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
  if (OnDataRendered) {
    const detail::TToolsKept kept(Canvas);
    OnDataRendered(this, Canvas, MarginTop() - oy, MarginLeft() - ox);
  }
  // Its whole pen: over the kept image nothing has set one up before it.
  Canvas.Pen().SetColor(ChartFrameColor());
  Canvas.Pen().SetStyle(psSolid);
  Canvas.Pen().SetWidth(1);
  Canvas.Pen().SetMode(pmCopy);
  const int32_t pw = Width() + ox - MarginLeft() - MarginRight() - ShadowWidth(),
                ph = Height() + oy - MarginTop() - MarginBottom() - ShadowWidth();
  const TPoint frame[] = {{ox, oy}, {pw, oy}, {pw, ph}, {ox, ph}, {ox, oy}};
  Canvas.Polyline(frame);
}

void TContourPlot::Paint() {
  TCustomControl::Paint();
  // A paint asked for while this one samples (a setter or a resize that the
  // sampling's message loop delivers) follows it instead of running inside it.
  if (FInPaint) {
    FPaintAgain = true;
    return;
  }
  if (!MayPaint()) return;
  FInPaint = true;
  struct TEnd {
    bool& Flag;
    ~TEnd() { Flag = false; }
  } end{FInPaint};
  for (;;) {
    FPaintAgain = false;
    ConstructChartBmp(ChartBmp->Canvas());
    if (FInvalidDataBmp) {
      SizePlotImage();
      InitGraf(GrafBmp->Canvas(), 0, 0, GrafBmp->Width(), GrafBmp->Height());
    }
    ConstructDataBmp(*GrafBmp, 0, 0, false, 0);
    if (!FPaintAgain && !FInvalidDataBmp) break;
    if (!MayPaint()) return;
  }
  ChartBmp->Canvas().Draw(MarginLeft(), MarginTop(), *GrafBmp);
  DrawFinish(0, 0, *ChartBmp, Canvas());
}

}  // namespace qel
