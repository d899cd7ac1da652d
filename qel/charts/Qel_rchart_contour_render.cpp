// The contour plot's rendering: the cached plot image, iso-line dots and
// colour surfaces written straight into the plot image's rows, flat cells,
// the masked cells' second pass and the text labels.
//
// A grid with no mask set (the plot knows when every mask byte is 0) is drawn
// by whole columns read from the pivot storage and gives exactly the pixels
// of its cells drawn one by one: the colour surface resolves which cell (and
// part of it) is drawn last over each pixel and writes that pixel once, the
// few pixel lines where that is not separable by the painter's order run
// backwards; the dots visit only cells a level may cross (corner means
// against the levels with a margin far above rounding) and form a cell's
// sub-lines four at a time (AVX2, or the scalar form).  Colour indices and
// pixel positions are formed with multiplications and rounded; only values
// within a tolerance of a rounding tie take the exact division or the
// extended-precision mapping.  Masked grids go cell by cell.
#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "qel/charts/Qel_rchart.h"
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

__attribute__((target("avx2"))) void CornerMeansAvx2(const double* A, const double* B, int32_t NY, double* out) {
  int32_t b = 1;
  if (A && B) {
    const __m256d quarter = _mm256_set1_pd(0.25), zero = _mm256_setzero_pd();
    for (; b + 4 <= NY; b += 4) {
      __m256d s = _mm256_add_pd(zero, _mm256_loadu_pd(A + b - 1));
      s = _mm256_add_pd(s, _mm256_loadu_pd(A + b));
      s = _mm256_add_pd(s, _mm256_loadu_pd(B + b - 1));
      s = _mm256_add_pd(s, _mm256_loadu_pd(B + b));
      _mm256_storeu_pd(out + b, _mm256_mul_pd(s, quarter));
    }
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

__attribute__((target("avx2"))) void SurfaceIndicesAvx2(const TIndexScale& m, const double* z, int32_t* out,
                                                          int32_t count) {
  const __m256d low = _mm256_set1_pd(m.Low), scale = _mm256_set1_pd(m.Scale), nD = _mm256_set1_pd(m.N),
                one = _mm256_set1_pd(1.0), nearTie = _mm256_set1_pd(0.5 - kTieTolerance),
                absMask = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7FFFFFFFFFFFFFFF));
  int32_t i = 0;
  for (; i + 4 <= count; i += 4) {
    const __m256d v = _mm256_loadu_pd(z + i);
    const __m256d t = _mm256_min_pd(_mm256_mul_pd(_mm256_sub_pd(v, low), scale), nD);
    __m256d r = _mm256_round_pd(t, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    const __m256d tie = _mm256_cmp_pd(_mm256_and_pd(_mm256_sub_pd(t, r), absMask), nearTie, _CMP_GT_OQ);
    const __m256d below = _mm256_cmp_pd(v, low, _CMP_LE_OQ), nan = _mm256_cmp_pd(v, v, _CMP_UNORD_Q);
    r = _mm256_blendv_pd(_mm256_blendv_pd(r, one, below), nD, nan);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm256_cvtpd_epi32(r));
    if (const int ties = _mm256_movemask_pd(tie))
      for (int j = 0; j < 4; ++j)
        if (ties >> j & 1) out[i + j] = m.Plot->SurfaceColorIndex(z[i + j]);
  }
  for (; i < count; ++i) out[i] = m.Plot->SurfaceColorIndex(z[i]);
}

void SurfaceIndices(const TIndexScale& m, const double* z, int32_t* out, int32_t count, bool avx2) {
  if (avx2 && m.Fast)
    SurfaceIndicesAvx2(m, z, out, count);
  else
    for (int32_t i = 0; i < count; ++i) out[i] = m.Plot->SurfaceColorIndex(z[i]);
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

}  // namespace

void TContourPlot::RenderFromPivotPoints(TBitmap& Bitmap, int32_t OffsX, int32_t OffsY) {
  const int32_t W = Bitmap.Width(), H = Bitmap.Height();
  if (W < 1 || H < 2) return;
  const TCellContext c = MakeContext(*this, *FIsoColors, Bitmap.ScanLine(0), W, H, OffsX, OffsY, NumIsoLevels(),
                                     FIsoLow, FIsoDist, FPlotMode == cpmMonoDots);
  const int32_t nsub = SubDivision(FNumPivotX);
  const TScaleProps &ax = AxisX(1), &ay = AxisY(1);
  const bool avx2 = UseCpuFeature(TCpuFeature::AVX2);
  const int32_t NX0 = FNumPivotX, NY0 = FNumPivotY;
  const size_t ch = static_cast<size_t>(NY0) + 1;
  const bool iso = FPlotMode == cpmDots || FPlotMode == cpmMonoDots;
  // With no mask set, the surface and the dots are drawn by whole columns from
  // the pivot storage; the masked form goes cell by cell.
  const bool unmasked = !FMaskMaybeSet && (iso || FPlotMode == cpmColorSurface) &&
                        FPivotMat->NrOfColumns() == NX0 && FPivotMat->NrOfRows() == NY0;
  auto column = [&](int32_t ix) { return ix >= 1 && ix <= NX0 ? FPivotMat->Column(ix).data() : nullptr; };

  // The colour surface of unmasked cells takes its corners from one shared
  // table: with the cell's own pivot unmasked, a corner is the mean of the
  // unmasked pivots around it, whichever cell asks.  Cell edges map once per
  // column and row (the mapping is separable).
  std::vector<int32_t>& cornerIdx = FCornerIdx;
  std::vector<int32_t> ex1, ex2, ey1, ey2;
  std::vector<double>& cornerZ = FCornerSum;
  const TIndexScale scale = MakeIndexScale(*this, FIsoColors->Size());
  if (FPlotMode == cpmColorSurface) {
    const size_t cw = static_cast<size_t>(NX0) + 1;
    cornerIdx.resize(cw * ch);
    if (unmasked) {
      cornerZ.resize(cw * ch);
      for (int32_t a = 0; a <= NX0; ++a) {
        double* z = cornerZ.data() + static_cast<size_t>(a) * ch;
        CornerMeans(column(a), column(a + 1), NY0, z, avx2);
        SurfaceIndices(scale, z, cornerIdx.data() + static_cast<size_t>(a) * ch, static_cast<int32_t>(ch), avx2);
      }
    } else {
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
      for (size_t i = 0; i < cw * ch; ++i) {
        cornerZ[i] = cnt[i] ? sum[i] / cnt[i] : 0;  // the sums become the means
        cornerIdx[i] = SurfaceColorIndex(cornerZ[i]);
      }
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
  auto tableZ = [&](int32_t a, int32_t b) { return cornerZ[static_cast<size_t>(a) * ch + static_cast<size_t>(b)]; };

  // One column of the first pass, cell by cell.  An OnProgress handler may
  // change the grid: sizes are read afresh, reads outside give 0.
  auto cellColumn = [&](int32_t ix) {
    const int32_t NX = FNumPivotX, NY = FNumPivotY;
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
            ColCell(*this, c, x0, y0, dx, dy, tableZ(ix - 1, iy - 1), tableZ(ix, iy - 1), tableZ(ix - 1, iy),
                    tableZ(ix, iy), nsub, nsub);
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
  };

  // ---- the unmasked colour surface by runs of columns ----
  // Where every cell of a run is one rectangle, a pixel shows the last cell
  // drawn over it: that of the last column covering its pixel column and the
  // last row covering its pixel row.  Each pixel is then written once.
  TAxisSpans xs, ys;
  std::vector<uint8_t> done, colNarrow;
  std::vector<int32_t> colOff;
  std::vector<double> zBottom(static_cast<size_t>(NX0) + 1), zTop(static_cast<size_t>(NX0) + 1);
  std::vector<int32_t> rowCands;
  // The colour of part (q, r) of cell (ix, iy) when divided, as ColCell has it.
  auto partColorOf = [&](int32_t ix, int32_t iy, int32_t q, int32_t r, double z00, double z10, double z01,
                         double z11) {
    const int32_t nx = xs.N[static_cast<size_t>(ix)], ny = ys.N[static_cast<size_t>(iy)];
    const double zb = z00 + (z10 - z00) * q / nx, zt = z01 + (z11 - z01) * q / nx;
    return c.Color(scale.Index(zb + (zt - zb) * r / ny));
  };
  auto partColor = [&](int32_t ix, int32_t iy, int32_t q, int32_t r) {
    return partColorOf(ix, iy, q, r, tableZ(ix - 1, iy - 1), tableZ(ix, iy - 1), tableZ(ix - 1, iy), tableZ(ix, iy));
  };
  // Whether cell (ix, iy) is drawn as one rectangle: one colour, or too small to divide.
  auto oneRect = [&](int32_t ix, int32_t iy, int32_t& c00) {
    const size_t i00 = static_cast<size_t>(ix - 1) * ch + static_cast<size_t>(iy - 1);
    c00 = cornerIdx[i00];
    return (xs.Small(ix) && ys.Small(iy)) ||
           (c00 == cornerIdx[i00 + 1] && c00 == cornerIdx[i00 + ch] && c00 == cornerIdx[i00 + ch + 1]);
  };
  // Painter's order backwards over the cells of columns A .. B that may
  // cover pixel column px (rows ys cells cand, or all): the first to reach a
  // pixel is the one drawn last over it.
  auto fixColumn = [&](int32_t A, int32_t B, int32_t px) {
    done.assign(static_cast<size_t>(H), 0);
    for (int32_t ix = B; ix >= A; --ix) {
      if (!xs.Reaches(ix, px)) continue;
      for (int32_t iy = NY0; iy >= 1; --iy) {
        int32_t c00;
        if (oneRect(ix, iy, c00)) {
          if (!xs.InWhole(ix, px)) continue;
          for (int32_t py = ys.Lo[static_cast<size_t>(iy)]; py <= ys.Hi[static_cast<size_t>(iy)]; ++py)
            if (!done[static_cast<size_t>(py)]) done[static_cast<size_t>(py)] = 1, c.S.Row(py)[px] = c.Color(c00);
          continue;
        }
        for (int32_t q = xs.N[static_cast<size_t>(ix)] - 1; q >= 0; --q) {
          if (!xs.InPart(ix, q, px)) continue;
          for (int32_t r = ys.N[static_cast<size_t>(iy)] - 1; r >= 0; --r)
            for (int32_t py = ys.PartLo(iy, r); py <= ys.PartHi(iy, r); ++py)
              if (!done[static_cast<size_t>(py)]) done[static_cast<size_t>(py)] = 1, c.S.Row(py)[px] = partColor(ix, iy, q, r);
        }
      }
    }
  };
  auto fixRow = [&](int32_t A, int32_t B, int32_t py) {
    done.assign(static_cast<size_t>(W), 0);
    rowCands.clear();
    for (int32_t iy = NY0; iy >= 1; --iy)
      if (ys.Reaches(iy, py)) rowCands.push_back(iy);
    uint32_t* row = c.S.Row(py);
    for (int32_t ix = B; ix >= A; --ix)
      for (const int32_t iy : rowCands) {
        int32_t c00;
        if (oneRect(ix, iy, c00)) {
          if (!ys.InWhole(iy, py)) continue;
          for (int32_t px = xs.Lo[static_cast<size_t>(ix)]; px <= xs.Hi[static_cast<size_t>(ix)]; ++px)
            if (!done[static_cast<size_t>(px)]) done[static_cast<size_t>(px)] = 1, row[px] = c.Color(c00);
          continue;
        }
        for (int32_t q = xs.N[static_cast<size_t>(ix)] - 1; q >= 0; --q)
          for (int32_t r = ys.N[static_cast<size_t>(iy)] - 1; r >= 0; --r) {
            if (!ys.InPart(iy, r, py)) continue;
            for (int32_t px = xs.PartLo(ix, q); px <= xs.PartHi(ix, q); ++px)
              if (!done[static_cast<size_t>(px)]) done[static_cast<size_t>(px)] = 1, row[px] = partColor(ix, iy, q, r);
          }
      }
  };
  // Columns A .. B of the unmasked surface, each pixel written once.  A pixel
  // shows the last cell drawn over it; outside the few pixel columns and rows
  // that a divided cell covers otherwise than it would undivided, that is the
  // cell of the last column covering its pixel column and the last row
  // covering its pixel row, and there the last part covering it.  The few
  // others are resolved by the painter's order backwards.
  auto surfaceChunk = [&](int32_t A, int32_t B) {
    xs.Own(A, B, W);
    // Per pixel column: where its cell's corner colours start (-1: no cell,
    // or contested) and whether that cell is at most a pixel wide.
    colOff.assign(static_cast<size_t>(W), -1);
    colNarrow.assign(static_cast<size_t>(W), 0);
    for (int32_t px = xs.SpanLo; px <= xs.SpanHi; ++px) {
      const int32_t ix = xs.Owner[static_cast<size_t>(px)];
      if (ix == 0 || xs.Contested[static_cast<size_t>(px)]) continue;
      colOff[static_cast<size_t>(px)] = (ix - 1) * static_cast<int32_t>(ch);
      colNarrow[static_cast<size_t>(px)] = xs.Small(ix);
    }
    const uint32_t* colors = c.Colors.data();  // corner indices lie in 0 .. n
    int32_t gathered = 0;
    for (int32_t py = 0; py < H; ++py) {
      const int32_t iy = ys.Owner[static_cast<size_t>(py)];
      if (iy == 0 || ys.Contested[static_cast<size_t>(py)]) continue;
      const int32_t r = ys.Part[static_cast<size_t>(py)];
      const bool smallRow = ys.Small(iy);
      // A row of cells taller than a pixel may be divided all along: its
      // corner means, read across the columns once.
      if (!smallRow && gathered != iy) {
        for (int32_t a = A - 1; a <= B; ++a) {
          zBottom[static_cast<size_t>(a)] = tableZ(a, iy - 1);
          zTop[static_cast<size_t>(a)] = tableZ(a, iy);
        }
        gathered = iy;
      }
      uint32_t* row = c.S.Row(py);
      const int32_t* ci = cornerIdx.data() + (iy - 1);
      for (int32_t px = xs.SpanLo; px <= xs.SpanHi; ++px) {
        const int32_t off = colOff[static_cast<size_t>(px)];
        if (off < 0) continue;
        const int32_t* l = ci + off;
        const int32_t c00 = l[0];
        if ((smallRow && colNarrow[static_cast<size_t>(px)]) || (c00 == l[1] && c00 == l[ch] && c00 == l[ch + 1]))
          row[px] = colors[c00];
        else if (const int32_t ix = off / static_cast<int32_t>(ch) + 1; smallRow)
          row[px] = partColor(ix, iy, xs.Part[static_cast<size_t>(px)], r);
        else
          row[px] = partColorOf(ix, iy, xs.Part[static_cast<size_t>(px)], r, zBottom[static_cast<size_t>(ix - 1)],
                                zBottom[static_cast<size_t>(ix)], zTop[static_cast<size_t>(ix - 1)],
                                zTop[static_cast<size_t>(ix)]);
      }
    }
    for (int32_t px = xs.SpanLo; px <= xs.SpanHi; ++px)
      if (xs.Contested[static_cast<size_t>(px)]) fixColumn(A, B, px);
    for (int32_t py = 0; py < H; ++py)
      if (ys.Contested[static_cast<size_t>(py)]) fixRow(A, B, py);
  };
  if (unmasked && FPlotMode == cpmColorSurface) {
    const double dx = (ax.RangeHigh() - ax.RangeLow()) / (NX0 - 1), dy = (ay.RangeHigh() - ay.RangeLow()) / (NY0 - 1);
    xs.Build(NX0, nsub, ex1.data(), ex2.data(), ax.RangeLow(), dx, [&](double v) { return c.MapX(v); });
    ys.Build(NY0, nsub, ey1.data(), ey2.data(), ay.RangeLow(), dy, [&](double v) { return c.MapY(v); });
    ys.Own(1, NY0, H);
  }

  // ---- the unmasked dots: only cells a level may cross ----
  // Corner means in pivot order bound the cells' own corners closely enough
  // to pass over the cells no level comes near.
  std::vector<double> zLeft, zRight, colMag;
  const int32_t nLev = c.NLev;
  const TLevelTest levels{FIsoLow, 1 / FIsoDist, std::abs(FIsoLow) + 2 * std::max(nLev, 0) * std::abs(FIsoDist),
                          static_cast<double>(nLev - 1),
                          std::isfinite(FIsoLow) && FIsoDist > 0 && std::isfinite(1 / FIsoDist)};
  std::vector<int32_t> cand, PX, PY;
  auto isoChunk = [&](int32_t A, int32_t B) {
    if (nLev <= 0) return;  // no level: no dot
    const int32_t NY = NY0;
    colMag.assign(static_cast<size_t>(NX0) + 2, 0.0);
    for (int32_t ix = std::max(A - 1, 1); ix <= std::min(B + 1, NX0); ++ix)
      colMag[static_cast<size_t>(ix)] = ColumnMagnitude(column(ix), NY, avx2);
    zLeft.resize(ch), zRight.resize(ch), cand.resize(ch);
    CornerMeans(column(A - 1), column(A), NY, zLeft.data(), avx2);
    const double dx = (ax.RangeHigh() - ax.RangeLow()) / (NX0 - 1), dy = (ay.RangeHigh() - ay.RangeLow()) / (NY - 1);
    // Sub-line positions are the same in every cell of a column or a row.
    const size_t nl = static_cast<size_t>(nsub) + 1;
    PX.resize(nl), PY.resize(nl * ch);
    if (levels.Usable)
      for (int32_t iy = 1; iy <= NY; ++iy) {
        const double y0 = ay.RangeLow() + (iy - 1) * dy - dy / 2;
        for (int32_t q = 0; q <= nsub; ++q) PY[static_cast<size_t>(iy) * nl + static_cast<size_t>(q)] = c.MapY(y0 + q * dy / nsub);
      }
    for (int32_t ix = A; ix <= B; ++ix) {
      const double *C = column(ix), *L = column(ix - 1), *R = column(ix + 1);
      CornerMeans(C, R, NY, zRight.data(), avx2);
      const double mag = std::max({colMag[static_cast<size_t>(ix - 1)], colMag[static_cast<size_t>(ix)],
                                   colMag[static_cast<size_t>(ix + 1)]});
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
          IsoCell(*this, c, x0, y0, dx, dy, own(L, -1), own(R, -1), own(L, 1), own(R, 1), nsub, nsub);
      }
      std::swap(zLeft, zRight);
    }
  };

  // First pass: unmasked cells and those inverted afterwards, by chunks of
  // columns between two progress reports.  A handler that changes the grid,
  // its ranges or its mode sends the rest of the pass cell by cell.
  struct TGridState {
    int32_t NX, NY;
    const TMatrix* Pivots;
    TContourPlotMode Mode;
    double XL, XH, YL, YH;
    bool MaskMaybeSet;
    bool operator==(const TGridState&) const = default;
  };
  auto state = [&] {
    return TGridState{FNumPivotX,      FNumPivotY,     FPivotMat.get(), FPlotMode,    ax.RangeLow(),
                      ax.RangeHigh(), ay.RangeLow(), ay.RangeHigh(),  FMaskMaybeSet};
  };
  const TGridState s0 = state();
  bool whole = unmasked;
  for (int32_t ix = 1; ix <= FNumPivotX;) {
    const int32_t NX = FNumPivotX, step = std::max(NX / 100, 1);
    if (ix % step == 0) FeedbackProgress(70 + static_cast<int32_t>(std::nearbyint(15.0 * ix / NX)));
    whole = whole && state() == s0;
    if (!whole) {
      cellColumn(ix++);
      continue;
    }
    const int32_t last = OnProgress ? std::min(NX, (ix / step + 1) * step - 1) : NX;
    if (iso)
      isoChunk(ix, last);
    else
      surfaceChunk(ix, last);
    ix = last + 1;
  }

  // Second pass: masks 2..255 on three images combined per pixel, clipped.
  const size_t npix = static_cast<size_t>(W) * static_cast<size_t>(H);
  std::vector<uint32_t> hole, palette, invert;
  for (int32_t ix = 1; ix <= FNumPivotX; ++ix) {
    const int32_t NX = FNumPivotX, NY = FNumPivotY;
    if (ix % std::max(NX / 100, 1) == 0) FeedbackProgress(85 + static_cast<int32_t>(std::nearbyint(15.0 * ix / NX)));
    if (!FMaskMaybeSet) continue;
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
  if (!MayPaint()) return;
  ConstructChartBmp(ChartBmp->Canvas());
  if (FInvalidDataBmp) {
    SizePlotImage();
    InitGraf(GrafBmp->Canvas(), 0, 0, GrafBmp->Width(), GrafBmp->Height());
  }
  ConstructDataBmp(*GrafBmp, 0, 0, false, 0);
  ChartBmp->Canvas().Draw(MarginLeft(), MarginTop(), *GrafBmp);
  DrawFinish(0, 0, *ChartBmp, Canvas());
}

}  // namespace qel
