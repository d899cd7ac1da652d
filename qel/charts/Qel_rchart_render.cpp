// The item renderer: turns one drawing record into canvas calls.  Runs of
// line items are gathered into polylines of up to 200 points; pen, brush and
// font attributes are set only when they differ from what the canvas holds;
// identical marks that would land within MinDupMarkDist pixels of each other
// are drawn once.  Every position is limited to -30000..30000 pixels, so far
// away values run off the canvas instead of costing work.
//
// Speed: a chart drawn twice with unchanged items keeps compact copies of its
// long curves (24 bytes a point against 104 of an item) and their canvas
// positions, mapped again (four points at a time with AVX2) only when the
// mapping changes; a repaint of a 10^6-point curve then costs about what
// drawing the polyline directly does.  World marks and lines take the
// mapping and the axis ranges once per list, not per item.

#include <algorithm>
#include <cmath>
#include <numbers>
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "qel/charts/Qel_rchart.h"
#include "qel/platform/Cpu.h"
#include "qel/platform/Printers.h"

namespace qel {

using enum TrcItem;

namespace {

constexpr int32_t kPixLimit = 30000;
constexpr TColor kMonoPen = 0x000000, kMonoFill = 0xC0C0C0, kMonoTextBkg = 0xFFFFFF;

int32_t ClampPix(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, -kPixLimit, kPixLimit)); }

// Halves to even; NaN counts as far beyond the positive end.
int64_t RoundPix(double v) {
  if (std::isnan(v)) return kPixLimit * 2;
  return static_cast<int64_t>(std::nearbyint(std::clamp(v, -1e12, 1e12)));
}

// Which of the four coordinates of an item are screen pixels.
struct TScreenFlags {
  bool MainX, MainY, SecX, SecY;
};
constexpr TScreenFlags kModeFlags[6] = {
    {false, false, false, false}, {true, true, true, true},   {false, false, true, true},
    {true, true, false, false},   {true, false, true, false}, {false, true, false, true},
};

TScreenFlags FlagsOf(const TrcChartItem& It) {
  const auto m = static_cast<size_t>(It.CoordMode);
  const TScreenFlags f = m < 6 ? kModeFlags[m] : kModeFlags[0];
  switch (It.ItemKind) {
    case tkMoveTo:
    case tkLineto:
    case tkText:
    case tkArrow:
    case tkDoubleArrow:
      return f;
    case tkLine:
    case tkRect:
    case tkRectFrame:
      return m <= cmScreenMainWorldSec ? f : kModeFlags[0];
    case tkCursorVert:
    case tkCursorHoriz: {
      const bool s = m == cmAllScreen || m == cmScreenMainWorldSec;
      return {s, s, s, s};
    }
    case tkMarkAt: {
      const bool s = It.CoordMode != cmAllWorld;
      return {s, s, s, s};
    }
    default:
      return kModeFlags[0];
  }
}

bool Between(double v, double a, double b) { return a <= b ? (v >= a && v <= b) : (v >= b && v <= a); }
// [lo, hi] meets the range a..b (either order).
bool Overlaps(double lo, double hi, double a, double b) {
  if (a > b) std::swap(a, b);
  return hi >= a && lo <= b;
}

// The rounded value of k w + d in double precision when it provably rounds to
// the same integer as the extended-precision mapping (not near a half, well
// inside the integer range); false sends the caller to the exact mapping.
inline bool FastMapRound(double k, double d, double w, int32_t& out) {
  const double kw = k * w;
  const double v = kw + d;
  if (!(std::abs(v) < 1e9)) return false;  // NaN too
#if defined(__SSE2__)
  const int32_t r = _mm_cvtsd_si32(_mm_set_sd(v));  // nearest, halves to even
#else
  const auto r = static_cast<int32_t>(std::nearbyint(v));
#endif
  const double tol = 1e-15 * (std::abs(kw) + std::abs(d)) + 1e-300;
  if (0.5 - std::abs(v - r) <= tol) return false;
  out = r;
  return true;
}

// A linear mapping of one layer onto the canvas: pixel = round(k w + d),
// clamped, plus the offset (drawing offset less the margin).
struct TLinMap {
  double kx, dx, ky, dy;
  int32_t ox, oy;
  // Tame: every point maps within the pixel limits, and tolx, toly bound the
  // tolerance FastMapRound takes for any of them.
  bool tame = false;
  double tolx = 0, toly = 0;
};
// The exact position of a point the double mapping cannot decide.
using TExactPos = TPoint (*)(const void* Ctx, double X, double Y);

void MapPointsPortable(const TLinMap& m, const double* X, const double* Y, size_t N, TPoint* Out, TExactPos Exact,
                       const void* Ctx) {
  for (size_t j = 0; j < N; ++j) {
    int32_t cx, cy;
    Out[j] = FastMapRound(m.kx, m.dx, X[j], cx) && FastMapRound(m.ky, m.dy, Y[j], cy)
                 ? TPoint{ClampPix(cx) + m.ox, ClampPix(cy) + m.oy}
                 : Exact(Ctx, X[j], Y[j]);
  }
}

#if defined(__x86_64__) || defined(__i386__)
// One axis of four points: the clamped, offset pixels; ok loses the lanes
// that FastMapRound would refuse.  Tame: every value of the run maps well
// inside the pixel limits, so a tolerance for the whole run (Tol) replaces
// the one per point and nothing needs clamping.
template <bool Tame>
__attribute__((target("avx2"), always_inline)) inline __m128i MapAxisAvx2(__m256d w, __m256d k, __m256d d,
                                                                         __m256d Tol, __m128i off, __m256d& ok) {
  const __m256d absMask = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7FFFFFFFFFFFFFFF));
  const __m256d kw = _mm256_mul_pd(k, w);
  const __m256d v = _mm256_add_pd(kw, d);
  const __m128i r = _mm256_cvtpd_epi32(v);  // nearest, halves to even
  const __m256d dist = _mm256_and_pd(_mm256_sub_pd(v, _mm256_cvtepi32_pd(r)), absMask);
  if constexpr (Tame) {
    ok = _mm256_and_pd(ok, _mm256_cmp_pd(dist, Tol, _CMP_LT_OQ));  // Tol = 0.5 less the run's tolerance
    return _mm_add_epi32(r, off);
  } else {
    // Tol = |d|
    const __m256d tol = _mm256_add_pd(
        _mm256_mul_pd(_mm256_add_pd(_mm256_and_pd(kw, absMask), Tol), _mm256_set1_pd(1e-15)), _mm256_set1_pd(1e-300));
    ok = _mm256_and_pd(ok, _mm256_cmp_pd(_mm256_sub_pd(_mm256_set1_pd(0.5), dist), tol, _CMP_GT_OQ));
    ok = _mm256_and_pd(ok, _mm256_cmp_pd(_mm256_and_pd(v, absMask), _mm256_set1_pd(1e9), _CMP_LT_OQ));
    const __m128i c = _mm_min_epi32(_mm_max_epi32(r, _mm_set1_epi32(-kPixLimit)), _mm_set1_epi32(kPixLimit));
    return _mm_add_epi32(c, off);
  }
}

// Four points at a time with the test of FastMapRound; a group with a point
// near a half (or out of range) goes through the portable path.
template <bool Tame>
__attribute__((target("avx2"))) void MapPointsAvx2(const TLinMap& m, const double* X, const double* Y, size_t N,
                                                   TPoint* Out, TExactPos Exact, const void* Ctx) {
  const __m256d kx = _mm256_set1_pd(m.kx), dx = _mm256_set1_pd(m.dx), ky = _mm256_set1_pd(m.ky),
                dy = _mm256_set1_pd(m.dy);
  const __m256d tx = _mm256_set1_pd(Tame ? 0.5 - m.tolx : std::abs(m.dx));
  const __m256d ty = _mm256_set1_pd(Tame ? 0.5 - m.toly : std::abs(m.dy));
  const __m128i ox = _mm_set1_epi32(m.ox), oy = _mm_set1_epi32(m.oy);
  size_t j = 0;
  for (; j + 4 <= N; j += 4) {
    __m256d ok = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
    const __m128i px = MapAxisAvx2<Tame>(_mm256_loadu_pd(X + j), kx, dx, tx, ox, ok);
    const __m128i py = MapAxisAvx2<Tame>(_mm256_loadu_pd(Y + j), ky, dy, ty, oy, ok);
    if (_mm256_movemask_pd(ok) != 0xF) {
      MapPointsPortable(m, X + j, Y + j, 4, Out + j, Exact, Ctx);
      continue;
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(Out + j), _mm_unpacklo_epi32(px, py));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(Out + j + 2), _mm_unpackhi_epi32(px, py));
  }
  MapPointsPortable(m, X + j, Y + j, N - j, Out + j, Exact, Ctx);
}
#endif

void MapPoints(const TLinMap& m, const double* X, const double* Y, size_t N, TPoint* Out, TExactPos Exact,
               const void* Ctx) {
#if defined(__x86_64__) || defined(__i386__)
  if (UseCpuFeature(TCpuFeature::AVX2))
    return m.tame ? MapPointsAvx2<true>(m, X, Y, N, Out, Exact, Ctx) : MapPointsAvx2<false>(m, X, Y, N, Out, Exact, Ctx);
#endif
  MapPointsPortable(m, X, Y, N, Out, Exact, Ctx);
}

// The duplicate-mark test: false when the cell of p already holds mark m;
// otherwise the cells within D of p are claimed for m.
bool ClaimMarkCells(std::vector<int32_t>& Map, int32_t W, int32_t H, int32_t D, TPoint p, uint8_t m) {
  const int64_t cx = int64_t{p.X} + D, cy = int64_t{p.Y} + D;
  if (cx >= 0 && cy >= 0 && cx < W && cy < H && Map[static_cast<size_t>(cy * W + cx)] == m) return false;
  for (int64_t j = std::max<int64_t>(cy - D, 0); j <= std::min<int64_t>(cy + D, H - 1); ++j)
    for (int64_t i = std::max<int64_t>(cx - D, 0); i <= std::min<int64_t>(cx + D, W - 1); ++i)
      Map[static_cast<size_t>(j * W + i)] = m;
  return true;
}

// Items that the fast paths join to the pending polyline: world line items.
bool IsWorldLineto(const TrcChartItem& It) {
  return It.ItemKind == tkLineto && (It.CoordMode == cmAllWorld || It.CoordMode == cmWorldMainScreenSec);
}

bool IsWorldMark(const TrcChartItem& It) { return It.ItemKind == tkMarkAt && It.CoordMode == cmAllWorld; }

// Whether b continues a run of a: an item of its kind drawn in the same
// attributes and shown or hidden with it.
bool SameRun(const TrcChartItem& a, const TrcChartItem& b) {
  return a.ItemKind == b.ItemKind && (IsWorldLineto(b) || IsWorldMark(b)) && a.Color == b.Color &&
         a.PenStyle == b.PenStyle && a.LWid == b.LWid && a.Layer == b.Layer && a.ItemClass == b.ItemClass;
}

// Runs shorter than this are drawn item by item; charts with fewer line
// items and marks than kMinRunItems keep no copies.
constexpr int32_t kMinRun = 64, kMinRunItems = 4096;

void Line2(TCanvas& c, TPoint a, TPoint b) {
  const TPoint pts[2] = {a, b};
  c.Polyline(pts);
}

}  // namespace

TPoint TCustomRChart::ItemWorldPos(int32_t Layer, double wx, double wy, int32_t OffsetX, int32_t OffsetY) const {
  int32_t cx, cy;
  const auto i = static_cast<size_t>(Clamp12(Layer) - 1);
  // Linear axes: the mapping in double precision, checked to round alike.
  if (!FScalePropsX[i]->Logarithmic() && !FScalePropsY[i]->Logarithmic() &&
      FastMapRound(static_cast<double>(Cpkx[i]), static_cast<double>(Cpdx[i]), wx, cx) &&
      FastMapRound(static_cast<double>(Cpky[i]), static_cast<double>(Cpdy[i]), wy, cy))
    return {ClampPix(cx) - RcLRim + OffsetX, ClampPix(cy) - RcTRim + OffsetY};
  R2M(Layer, wx, wy, cx, cy);
  return {ClampPix(cx) - RcLRim + OffsetX, ClampPix(cy) - RcTRim + OffsetY};
}

void TCustomRChart::SetLineAttr(TCanvas& Canvas, TColor Pen, TPenStyle Style) {
  if (Pen != FLastPenCol) {
    Canvas.Pen().SetColor(Pen);
    FLastPenCol = Pen;
  }
  if (Style != FLastPenStyle) {
    Canvas.Pen().SetStyle(Style);
    FLastPenStyle = Style;
  }
}

void TCustomRChart::SetShapeAttr(TCanvas& Canvas, TColor Pen, TPenStyle Style, TColor Fill, bool Clear) {
  SetLineAttr(Canvas, Pen, Style);
  if (Fill != FLastBrushCol) {
    Canvas.Brush().SetColor(Fill);
    FLastBrushCol = Fill;
  }
  Canvas.Brush().SetStyle(Clear ? bsClear : bsSolid);
}

void TCustomRChart::SyncRendererState(TCanvas& Canvas) {
  FLastPenCol = Canvas.Pen().Color();
  FLastPenStyle = Canvas.Pen().Style();
  FLastBrushCol = Canvas.Brush().Color();
  FLastFontCol = Canvas.Font().Color();
}

void TCustomRChart::FinishPolyLine(TCanvas& Canvas) {
  if (FNumPPa == 0) return;
  const auto n = static_cast<size_t>(FNumPPa);
  Canvas.Polyline(std::span<const TPoint>(FPPa.data(), n));
  const TPoint last = FPPa[n - 1];
  Canvas.MoveTo(last.X, last.Y);
  FLastMoveToX = last.X;
  FLastMoveToY = last.Y;
  FNumPPa = 0;
}

void TCustomRChart::EnterPolyline(int32_t x, int32_t y, TCanvas& Canvas) {
  if (FNumPPa == 0) FPPa[static_cast<size_t>(FNumPPa++)] = {FLastMoveToX, FLastMoveToY};
  FPPa[static_cast<size_t>(FNumPPa++)] = {x, y};
  if (FNumPPa == kPolyPoints) FinishPolyLine(Canvas);
}

void TCustomRChart::DrawContainerItemOnCanvas(TCanvas& Canvas, TrcChartItem Item, int32_t Index, bool IsAnnotation,
                                              const TLongTextArray& LongTexts, bool Monochrome, int32_t OffsetX,
                                              int32_t OffsetY) {
  const TrcItem kind = Item.ItemKind;
  if (kind == tkNone || kind == tkEverything || kind == tkNotMoveTo) return;
  const TColor P = Monochrome ? kMonoPen : Item.Color;
  const TColor F = Monochrome ? kMonoFill : Item.FillColor;
  const TColor B = Monochrome ? kMonoTextBkg : Item.FillColor;
  const bool isText = kind == tkText || kind == tkTextOfs;
  if (!isText && Item.LWid != FLastLWidth) {
    FinishPolyLine(Canvas);
    FLastLWidth = Item.LWid;
    Canvas.Pen().SetWidth(Item.LWid);
  }
  if (kind != tkLineto && kind != tkLineRelPix) FinishPolyLine(Canvas);

  const TScreenFlags fl = FlagsOf(Item);
  // A point whose coordinates are world values or screen pixels by the flags.
  auto pos = [&](double x, double y, bool xs, bool ys) -> TPoint {
    TPoint w{0, 0};
    if (!xs || !ys) w = ItemWorldPos(Item.Layer, x, y, OffsetX, OffsetY);
    return {xs ? ClampPix(RoundPix(x) + OffsetX) : w.X, ys ? ClampPix(RoundPix(y) + OffsetY) : w.Y};
  };
  auto mainPos = [&] { return pos(Item.x, Item.y, fl.MainX, fl.MainY); };
  auto secPos = [&] { return pos(Item.x2, Item.y2, fl.SecX, fl.SecY); };
  auto current = [&]() -> TPoint {
    return FNumPPa > 0 ? FPPa[static_cast<size_t>(FNumPPa - 1)] : TPoint{FLastMoveToX, FLastMoveToY};
  };
  auto moveTo = [&](TPoint p) {
    FLastMoveToX = p.X;
    FLastMoveToY = p.Y;
    Canvas.MoveTo(p.X, p.Y);
  };
  auto lineTo = [&](TPoint end) {
    if (P != FLastPenCol || Item.PenStyle != FLastPenStyle) {
      FinishPolyLine(Canvas);
      SetLineAttr(Canvas, P, Item.PenStyle);
    }
    EnterPolyline(end.X, end.Y, Canvas);
  };
  // The single pixel of a shape whose defining points coincide.
  auto degenerate = [&](TPoint a, TPoint b, TColor c) {
    if (a != b) return false;
    Canvas.SetPixels(a.X, a.Y, c);
    return true;
  };
  auto inclusive = [](TPoint& a, TPoint& b) {
    (a.X >= b.X ? a.X : b.X) += 1;
    (a.Y >= b.Y ? a.Y : b.Y) += 1;
  };
  auto relPix = [&](TPoint from, double dx, double dy) {
    return TPoint{ClampPix(from.X + RoundPix(dx)), ClampPix(from.Y + RoundPix(dy))};
  };

  switch (kind) {
    case tkMoveTo:
      moveTo(mainPos());
      break;
    case tkLineto:
      lineTo(mainPos());
      break;
    case tkMoveRelPix:
      moveTo(relPix(current(), Item.x, Item.y));
      break;
    case tkLineRelPix:
      lineTo(relPix(current(), Item.x, Item.y));
      break;
    case tkLineRelPixOrig: {
      SetLineAttr(Canvas, P, Item.PenStyle);
      const TPoint a = ItemWorldPos(Item.Layer, Item.x, Item.y, OffsetX, OffsetY);
      const TPoint b = relPix(a, Item.x2, Item.y2);
      if (degenerate(a, b, P)) break;
      FLastMoveToX = a.X;
      FLastMoveToY = a.Y;
      EnterPolyline(b.X, b.Y, Canvas);
      break;
    }
    case tkLine: {
      SetLineAttr(Canvas, P, Item.PenStyle);
      const TPoint a = mainPos(), b = secPos();
      if (!degenerate(a, b, P)) Line2(Canvas, a, b);
      break;
    }
    case tkLineOffs: {
      SetLineAttr(Canvas, P, Item.PenStyle);
      int32_t x1, y1, x2, y2;
      R2M(Item.Layer, Item.x, Item.y, x1, y1);
      R2M(Item.Layer, Item.x2, Item.y2, x2, y2);
      const TPoint a{ClampPix(int64_t{x1} + Item.Param1) - RcLRim + OffsetX,
                     ClampPix(int64_t{y1} + Item.Param2) - RcTRim + OffsetY};
      const TPoint b{ClampPix(int64_t{x2} + Item.Param1) - RcLRim + OffsetX,
                     ClampPix(int64_t{y2} + Item.Param2) - RcTRim + OffsetY};
      if (!degenerate(a, b, P)) Line2(Canvas, a, b);
      break;
    }
    case tkCursorVert: {
      SetLineAttr(Canvas, P, Item.PenStyle);
      const int32_t x = pos(Item.x, 0, fl.MainX, true).X;
      Line2(Canvas, {x, OffsetY}, {x, Height() - RcBRim - RcTRim + OffsetY});
      break;
    }
    case tkCursorHoriz: {
      SetLineAttr(Canvas, P, Item.PenStyle);
      const int32_t y = pos(0, Item.y, true, fl.MainY).Y;
      Line2(Canvas, {OffsetX, y}, {Width() - RcLRim - RcRRim + OffsetX, y});
      break;
    }
    case tkRect:
    case tkRectRelPix:
    case tkEllipse: {
      SetShapeAttr(Canvas, P, Item.PenStyle, F, Item.Transp);
      TPoint a, b;
      if (kind == tkRect) {
        a = mainPos();
        b = secPos();
      } else if (kind == tkEllipse) {
        a = ItemWorldPos(Item.Layer, Item.x - Item.x2, Item.y + Item.y2, OffsetX, OffsetY);
        b = ItemWorldPos(Item.Layer, Item.x + Item.x2, Item.y - Item.y2, OffsetX, OffsetY);
      } else {
        int32_t cx, cy;
        R2M(Item.Layer, Item.x, Item.y, cx, cy);
        a = {ClampPix(int64_t{cx} - Item.Param1) - RcLRim + OffsetX, ClampPix(int64_t{cy} - Item.Param2) - RcTRim + OffsetY};
        b = {ClampPix(int64_t{cx} + Item.Param1) - RcLRim + OffsetX, ClampPix(int64_t{cy} + Item.Param2) - RcTRim + OffsetY};
      }
      if (degenerate(a, b, P)) break;
      inclusive(a, b);
      if (kind == tkEllipse)
        Canvas.Ellipse(a.X, a.Y, b.X, b.Y);
      else
        Canvas.Rectangle(a.X, a.Y, b.X, b.Y);
      break;
    }
    case tkArc: {
      SetLineAttr(Canvas, P, Item.PenStyle);
      TPoint a = ItemWorldPos(Item.Layer, Item.x - Item.x2, Item.y - Item.y2, OffsetX, OffsetY);
      TPoint b = ItemWorldPos(Item.Layer, Item.x + Item.x2, Item.y + Item.y2, OffsetX, OffsetY);
      if (degenerate(a, b, P)) break;
      inclusive(a, b);
      const TPoint c = ItemWorldPos(Item.Layer, Item.x, Item.y, OffsetX, OffsetY);
      auto ray = [&](int32_t v) {
        const double t = v / 100000000.0;
        return TPoint{static_cast<int32_t>(c.X + std::nearbyint(100000000.0 * std::cos(t))),
                      static_cast<int32_t>(c.Y - std::nearbyint(100000000.0 * std::sin(t)))};
      };
      const TPoint r1 = ray(Item.Param1), r2 = ray(Item.Param2);
      Canvas.Arc(a.X, a.Y, b.X, b.Y, r1.X, r1.Y, r2.X, r2.Y);
      break;
    }
    case tk3DBar: {
      SetShapeAttr(Canvas, P, Item.PenStyle, F, false);
      const TPoint p1 = ItemWorldPos(Item.Layer, Item.x, Item.y, OffsetX, OffsetY);
      const TPoint p2 = ItemWorldPos(Item.Layer, Item.x2, Item.y2, OffsetX, OffsetY);
      int32_t left = std::min(p1.X, p2.X), right = std::max(p1.X, p2.X);
      const int32_t top = std::min(p1.Y, p2.Y), bottom = std::max(p1.Y, p2.Y);
      const double a = Item.Param1 * std::numbers::pi / 180.0;
      const auto dx = static_cast<int32_t>(std::nearbyint(std::cos(a) * Item.Param2));
      const auto dy = -static_cast<int32_t>(std::nearbyint(std::sin(a) * Item.Param2));
      if (Item.Param1 > 90) std::swap(left, right);
      const TPoint topFace[] = {{left, top}, {left + dx, top + dy}, {right + dx, top + dy}, {right, top}};
      const TPoint sideFace[] = {{right + dx, top + dy}, {right, top}, {right, bottom}, {right + dx, bottom + dy}};
      Canvas.Polygon(topFace);
      Canvas.Polygon(sideFace);
      TPoint fa{left, top}, fb{right, bottom};
      inclusive(fa, fb);
      Canvas.Rectangle(fa.X, fa.Y, fb.X, fb.Y);
      break;
    }
    case tkArrow:
    case tkDoubleArrow: {
      SetShapeAttr(Canvas, P, Item.PenStyle, F, Item.Transp);
      const TPoint p1 = mainPos(), p2 = secPos();
      if (degenerate(p1, p2, P)) break;
      Line2(Canvas, p1, p2);
      const int32_t H = Item.Param1;
      if (H <= 0) break;
      constexpr double pi = std::numbers::pi, wing = 0.3490658503988659;
      double phi;
      if (p1.X == p2.X)
        phi = p2.Y > p1.Y ? pi : 2 * pi;
      else
        phi = std::atan(double(p2.Y - p1.Y) / double(p2.X - p1.X)) + (p2.X > p1.X ? pi / 2 : 3 * pi / 2);
      auto r = [&](double v) { return static_cast<int32_t>(std::nearbyint(H * v)); };
      auto head = [&](TPoint tip, int32_t sgn) {
        const TPoint w1{tip.X - sgn * r(std::sin(phi + wing)), tip.Y + sgn * r(std::cos(phi + wing))};
        const TPoint w2{tip.X - sgn * r(std::sin(phi - wing)), tip.Y + sgn * r(std::cos(phi - wing))};
        if (Item.Transp) {
          Line2(Canvas, tip, w1);
          Line2(Canvas, tip, w2);
        } else {
          const TPoint tri[] = {tip, w1, w2};
          Canvas.Polygon(tri);
        }
      };
      if (kind == tkDoubleArrow) head(p1, -1);
      head(p2, 1);
      break;
    }
    case tkRectFrame: {
      const TColor body = Monochrome ? kMonoFill : Item.FillColor;
      SetLineAttr(Canvas, body, Item.PenStyle);
      if (body != FLastBrushCol) {
        Canvas.Brush().SetColor(body);
        FLastBrushCol = body;
      }
      Canvas.Brush().SetStyle(bsSolid);
      const TPoint a = mainPos(), b = secPos();
      if (degenerate(a, b, body)) break;
      const int32_t x1 = std::min(a.X, b.X), x2 = std::max(a.X, b.X);
      const int32_t y1 = std::max(a.Y, b.Y), y2 = std::min(a.Y, b.Y);
      Canvas.Rectangle(x1, y2, x2, y1);
      auto outline = [&](TColor c, std::initializer_list<TPoint> pts) {
        SetLineAttr(Canvas, c, Item.PenStyle);
        Canvas.Polyline(std::span<const TPoint>(pts.begin(), pts.size()));
      };
      TColor S = Item.ShadowColor, L = Item.HiLightColor;
      switch (Item.FrameStyle) {
        case fsRaised:
          std::swap(S, L);
          [[fallthrough]];
        case fsLowered:
          outline(S, {{x1, y1}, {x1, y2}, {x2, y2}});
          outline(L, {{x2, y2}, {x2, y1}, {x1, y1}});
          break;
        case fsEngraved:
          std::swap(S, L);
          [[fallthrough]];
        case fsEmbossed:
          outline(S, {{x1 + 1, y1}, {x1 + 1, y2 + 1}, {x2, y2 + 1}, {x2, y1}, {x1 + 1, y1}});
          outline(L, {{x1, y1 - 1}, {x1, y2}, {x2 - 1, y2}, {x2 - 1, y1 - 1}, {x1, y1 - 1}});
          break;
        default:
          break;
      }
      break;
    }
    case tkText:
    case tkTextOfs: {
      TFont& font = Canvas.Font();
      if (P != FLastFontCol) {
        font.SetColor(P);
        FLastFontCol = P;
      }
      font.SetName(FTextFont->Name());
      font.SetStyle(FTextFont->Style());
      if (Canvas.IsPrinterCanvas()) {
        SetCanvasFontSizeScaled(Canvas, Item.Param1);
      } else {
        font.SetSize(Item.Param1);
      }
      if (B != FLastBrushCol) {
        Canvas.Brush().SetColor(B);
        FLastBrushCol = B;
      }
      const bool opaque = (Item.Param2 & 0xFF) != 0;
      Canvas.Brush().SetStyle(opaque ? bsSolid : bsClear);
      TPoint anchor;
      if (kind == tkText) {
        anchor = mainPos();
      } else {
        int32_t cx, cy;
        R2M(Item.Layer, Item.x, Item.y, cx, cy);
        const double ax = std::clamp(double(cx) + Item.x2, -2147483648.0, 2147483647.0);
        const double ay = std::clamp(double(cy) + Item.y2, -2147483648.0, 2147483647.0);
        anchor = {ClampPix(RoundPix(ax)) - RcLRim + OffsetX, ClampPix(RoundPix(ay)) - RcTRim + OffsetY};
      }
      std::string text = Item.LWid > 0 && Item.LWid <= kLongTextSlots ? LongTexts[static_cast<size_t>(Item.LWid - 1)]
                                                                        : std::string(Item.InlineText());
      if (OnBeforeRenderText) OnBeforeRenderText(this, text, Index, IsAnnotation);
      int32_t w, total, h;
      const int32_t n = CalcTextExtents(text, Canvas, w, total, h);
      const int32_t y = anchor.Y - h / 2;
      int32_t x = anchor.X;
      if (Item.Param3 == taRightJustify) x -= w;
      if (Item.Param3 == taCenter) x -= w / 2;
      if (n == 1) {
        Canvas.TextOut(x, y, text);
        break;
      }
      if (opaque) {
        SetLineAttr(Canvas, B, FLastPenStyle);
        Canvas.Rectangle(x - 4, y - 2, x + w + 4, y + n * h + 2);
      }
      size_t start = 0;
      for (int32_t k = 0; k < n; ++k) {
        const size_t lf = text.find('\n', start);
        const std::string_view line = std::string_view(text).substr(start, lf == std::string::npos ? std::string::npos : lf - start);
        int32_t a = 0;
        if (Item.Param3 == taRightJustify) a = w - Canvas.TextWidth(line);
        if (Item.Param3 == taCenter) a = (w - Canvas.TextWidth(line)) / 2;
        Canvas.TextOut(x + a, y + k * h, line);
        start = lf == std::string::npos ? text.size() : lf + 1;
      }
      break;
    }
    case tkMarkAt: {
      const auto m = static_cast<uint8_t>(Item.Param3);
      if (Item.CoordMode == cmAllWorld) {
        const TScaleProps& ax = AxisX(Item.Layer);
        const TScaleProps& ay = AxisY(Item.Layer);
        if (!Between(Item.x, ax.RangeLow(), ax.RangeHigh()) || !Between(Item.y, ay.RangeLow(), ay.RangeHigh())) break;
      } else if (!(Item.x >= 0 && Item.x <= Width() - RcLRim - RcRRim && Item.y >= 0 &&
                   Item.y <= Height() - RcTRim - RcBRim)) {
        break;
      }
      SetLineAttr(Canvas, P, Item.PenStyle);
      const TPoint p = mainPos();
      if (Canvas.IsPrinterCanvas() && m > 51) SetCanvasFontSizeScaled(Canvas, Item.Param1);
      if (FAvoidDupMarks && !ClaimMarkCells(FPixMap, FPixMapW, FPixMapH, FDupMarksMinD, p, m)) break;
      DrawMarkOnCanvas(Canvas, m, p.X, p.Y);
      SyncRendererState(Canvas);
      break;
    }
    case tkMarkEBar: {
      const double lo = std::abs(Item.x2), hi = std::abs(Item.y2);
      const TScaleProps& ax = AxisX(Item.Layer);
      const TScaleProps& ay = AxisY(Item.Layer);
      if (!Overlaps(Item.x - lo, Item.x + hi, ax.RangeLow(), ax.RangeHigh()) ||
          !Overlaps(Item.y - lo, Item.y + hi, ay.RangeLow(), ay.RangeHigh()))
        break;
      SetLineAttr(Canvas, P, Item.PenStyle);
      const TPoint c = ItemWorldPos(Item.Layer, Item.x, Item.y, OffsetX, OffsetY);
      const bool vert = Item.Param1 == 0;
      for (const double e : vert ? std::array{Item.y - lo, Item.y + hi} : std::array{Item.x - lo, Item.x + hi}) {
        if (vert) {
          const int32_t ye = ItemWorldPos(Item.Layer, Item.x, e, OffsetX, OffsetY).Y;
          Line2(Canvas, c, {c.X, ye});
          Line2(Canvas, {c.X - 3, ye}, {c.X + 4, ye});
        } else {
          const int32_t xe = ItemWorldPos(Item.Layer, e, Item.y, OffsetX, OffsetY).X;
          Line2(Canvas, c, {xe, c.Y});
          Line2(Canvas, {xe, c.Y - 3}, {xe, c.Y + 4});
        }
      }
      DrawMarkOnCanvas(Canvas, static_cast<uint8_t>(Item.Param3), c.X, c.Y);
      SyncRendererState(Canvas);
      break;
    }
    default:
      break;
  }
}

// The copies are taken only when the items are drawn a second time unchanged,
// so a chart whose items change between paints never pays for them.  They
// are valid while the item store (shared by a sharing group), its change
// count, the list's storage and its count are those they were taken of.
TCustomRChart::TPointRuns* TCustomRChart::CurrentPointRuns() {
  TPointRuns& c = FPointRuns;
  const TrcChartItem* items = FData->Items.data();
  const uint64_t version = FData->Version;
  const bool sameStore = !c.Store.expired() && !c.Store.owner_before(FData) && !FData.owner_before(c.Store);
  if (sameStore && c.Version == version && c.Items == items && c.Count == FNumChartItems) return &c;
  const uint64_t seen = c.SeenVersion;
  c = TPointRuns();  // frees the old copies
  c.SeenVersion = seen;
  const int32_t candidates = FItemCount[static_cast<size_t>(tkLineto)] + FItemCount[static_cast<size_t>(tkMarkAt)];
  if (c.SeenVersion != version || candidates < kMinRunItems) {
    c.SeenVersion = version;
    return nullptr;
  }
  for (int32_t b = 0; b < FNumChartItems;) {
    const TrcChartItem& first = items[b];
    int32_t e = b + 1;
    const bool line = IsWorldLineto(first), marks = IsWorldMark(first);
    if ((line || marks) && (first.Layer == 1 || first.Layer == 2))
      while (e < FNumChartItems && SameRun(first, items[e])) ++e;
    if (e - b >= kMinRun) {
      TPointRuns::TRun r{b, e, c.X.size(), marks, {HUGE_VAL, HUGE_VAL}, {-HUGE_VAL, -HUGE_VAL}};
      for (int32_t i = b; i < e; ++i) {
        const double p[2] = {items[i].x, items[i].y};
        c.X.push_back(p[0]);
        c.Y.push_back(p[1]);
        c.Mark.push_back(static_cast<uint8_t>(items[i].Param3));
        for (size_t a = 0; a < 2; ++a) {
          if (!std::isfinite(p[a])) r.Lo[a] = r.Hi[a] = NAN;
          r.Lo[a] = std::min(r.Lo[a], p[a]);  // NaN stays
          r.Hi[a] = std::max(r.Hi[a], p[a]);
        }
      }
      c.Runs.push_back(r);
    }
    b = e;
  }
  c.P.resize(c.X.size());
  c.Store = FData;
  c.Version = version;
  c.Items = items;
  c.Count = FNumChartItems;
  return &c;
}

// Reused while the mapping stays; otherwise mapped four points at a time,
// tame runs (well inside the pixel limits) with one tolerance for all points.
void TCustomRChart::MapRunPoints(TPointRuns& Runs, TPointRuns::TRun& Run, int32_t OffsetX, int32_t OffsetY,
                                 size_t From, size_t N) {
  const int32_t layer = Runs.Items[Run.Begin].Layer;
  const auto l = static_cast<size_t>(layer - 1);
  const bool linear = !FScalePropsX[l]->Logarithmic() && !FScalePropsY[l]->Logarithmic();
  const std::array<Extended, 4> map{Cpkx[l], Cpdx[l], Cpky[l], Cpdy[l]};
  const std::array<int32_t, 2> off{OffsetX - RcLRim, OffsetY - RcTRim};
  if (linear && Run.Mapped && Run.Map == map && Run.Off == off) return;
  Run.Mapped = false;  // until the last point is mapped again
  const double* X = Runs.X.data() + Run.Offset;
  const double* Y = Runs.Y.data() + Run.Offset;
  TPoint* P = Runs.P.data() + Run.Offset;
  struct TCtx {
    const TCustomRChart* Chart;
    int32_t Layer, OffsetX, OffsetY;
  } ctx{this, layer, OffsetX, OffsetY};
  const TExactPos exact = [](const void* p, double x, double y) {
    const auto& c = *static_cast<const TCtx*>(p);
    return c.Chart->ItemWorldPos(c.Layer, x, y, c.OffsetX, c.OffsetY);
  };
  if (!linear) {
    for (size_t k = From; k < From + N; ++k) P[k] = exact(&ctx, X[k], Y[k]);
    return;
  }
  TLinMap m{static_cast<double>(map[0]), static_cast<double>(map[1]), static_cast<double>(map[2]),
            static_cast<double>(map[3]), off[0], off[1]};
  // Twice the tolerance at the bounds, plus an ulp of 0.5 for the rounding
  // of the test, exceeds FastMapRound's for every point.
  auto tame = [](double k, double d, double lo, double hi, double& tol) {
    const double a = k * lo + d, b = k * hi + d;
    if (!(std::abs(a) < kPixLimit - 2 && std::abs(b) < kPixLimit - 2)) return false;  // NaN too
    tol = 2e-15 * (std::max(std::abs(k * lo), std::abs(k * hi)) + std::abs(d)) + 0x1p-52;
    return tol < 0.25;
  };
  m.tame = tame(m.kx, m.dx, Run.Lo[0], Run.Hi[0], m.tolx) && tame(m.ky, m.dy, Run.Lo[1], Run.Hi[1], m.toly);
  MapPoints(m, X + From, Y + From, N, P + From, exact, &ctx);
  if (From + N == static_cast<size_t>(Run.End - Run.Begin)) {
    Run.Mapped = true;
    Run.Map = map;
    Run.Off = off;
  }
}

// Joins the points of a line run but its first to the pending polyline, as
// that many tkLineto items in the pen already set would.
void TCustomRChart::AppendRunPoints(TCanvas& Canvas, TPointRuns& Runs, TPointRuns::TRun& Run, int32_t OffsetX,
                                    int32_t OffsetY) {
  TPoint* P = Runs.P.data() + Run.Offset;
  // P[0] is the first item's position, where the pending polyline ends.
  const TPoint first = FNumPPa > 0 ? FPPa[static_cast<size_t>(FNumPPa - 1)] : TPoint{FLastMoveToX, FLastMoveToY};
  const auto N = static_cast<size_t>(Run.End - Run.Begin);
  constexpr auto kFull = static_cast<size_t>(kPolyPoints);
  for (size_t j = 1; j < N;) {
    if (FNumPPa == 0) {
      if (N - j >= kFull - 1) {
        // A whole polyline lies in P: the joint P[j - 1] and 199 new points.
        MapRunPoints(Runs, Run, OffsetX, OffsetY, j, kFull - 1);
        P[0] = first;
        Canvas.Polyline(std::span<const TPoint>(P + j - 1, kFull));
        j += kFull - 1;
        FLastMoveToX = P[j - 1].X;
        FLastMoveToY = P[j - 1].Y;
        Canvas.MoveTo(FLastMoveToX, FLastMoveToY);
        continue;
      }
      FPPa[static_cast<size_t>(FNumPPa++)] = {FLastMoveToX, FLastMoveToY};
    }
    const size_t n = std::min(N - j, kFull - static_cast<size_t>(FNumPPa));
    MapRunPoints(Runs, Run, OffsetX, OffsetY, j, n);
    std::copy(P + j, P + j + n, FPPa.data() + FNumPPa);
    FNumPPa += static_cast<int32_t>(n);
    j += n;
    if (FNumPPa == kPolyPoints) FinishPolyLine(Canvas);
  }
}

// The marks of a run but its first, as the item path draws world marks: each
// only within the axis ranges, each in its own attributes.
void TCustomRChart::DrawRunMarks(TCanvas& Canvas, TPointRuns& Runs, TPointRuns::TRun& Run, TColor Pen,
                                 TPenStyle Style, int32_t OffsetX, int32_t OffsetY) {
  const auto N = static_cast<size_t>(Run.End - Run.Begin);
  MapRunPoints(Runs, Run, OffsetX, OffsetY, 1, N - 1);
  const int32_t layer = Runs.Items[Run.Begin].Layer;
  const TScaleProps &ax = AxisX(layer), &ay = AxisY(layer);
  const double xa = ax.RangeLow(), xb = ax.RangeHigh(), ya = ay.RangeLow(), yb = ay.RangeHigh();
  // A run whose bounds lie within the ranges needs no test per mark.
  const bool inside = Between(Run.Lo[0], xa, xb) && Between(Run.Hi[0], xa, xb) && Between(Run.Lo[1], ya, yb) &&
                      Between(Run.Hi[1], ya, yb);
  const double* X = Runs.X.data() + Run.Offset;
  const double* Y = Runs.Y.data() + Run.Offset;
  const TPoint* P = Runs.P.data() + Run.Offset;
  const uint8_t* M = Runs.Mark.data() + Run.Offset;
  for (size_t j = 1; j < N; ++j) {
    if (!inside && (!Between(X[j], xa, xb) || !Between(Y[j], ya, yb))) continue;
    SetLineAttr(Canvas, Pen, Style);
    if (FAvoidDupMarks && !ClaimMarkCells(FPixMap, FPixMapW, FPixMapH, FDupMarksMinD, P[j], M[j])) continue;
    DrawMarkOnCanvas(Canvas, M[j], P[j].X, P[j].Y);
    SyncRendererState(Canvas);
  }
}

void TCustomRChart::DrawItemList(TCanvas& Canvas, bool Anno, int Which, bool Monochrome, int32_t OffsetX,
                                 int32_t OffsetY) {
  const std::vector<TrcChartItem>& list = Anno ? FAnnoContainer : FData->Items;
  const int32_t count = Anno ? FNumAnnoItems : FNumChartItems;
  const TLongTextArray& texts = Anno ? FLongTextsAnno : FData->LongTexts;
  const auto& classVis = Anno ? FAnnoClassVisib : FItClassVisib;
  // The linear mappings of both layers in double precision, taken again after
  // every item that fires events (a handler may change the ranges).
  struct TLin {
    bool Ok;
    double kx, dx, ky, dy;
    double xlo, xhi, ylo, yhi;  // the axis ranges
  } lin[2];
  auto refresh = [&] {
    for (size_t l = 0; l < 2; ++l) {
      const TScaleProps &ax = *FScalePropsX[l], &ay = *FScalePropsY[l];
      lin[l] = {!ax.Logarithmic() && !ay.Logarithmic(),
                static_cast<double>(Cpkx[l]),
                static_cast<double>(Cpdx[l]),
                static_cast<double>(Cpky[l]),
                static_cast<double>(Cpdy[l]),
                ax.RangeLow(),
                ax.RangeHigh(),
                ay.RangeLow(),
                ay.RangeHigh()};
    }
  };
  auto mapWorld = [&](const TLin& m, const TrcChartItem& it) {
    int32_t cx, cy;
    return m.Ok && FastMapRound(m.kx, m.dx, it.x, cx) && FastMapRound(m.ky, m.dy, it.y, cy)
               ? TPoint{ClampPix(cx) - RcLRim + OffsetX, ClampPix(cy) - RcTRim + OffsetY}
               : ItemWorldPos(it.Layer, it.x, it.y, OffsetX, OffsetY);
  };
  const bool printer = Canvas.IsPrinterCanvas();
  refresh();
  // Long runs of alike line items or world marks: the first item is drawn as
  // any other, the rest from the compact copies (marks on a printer, whose
  // character marks need the item's font size, go item by item).
  TPointRuns* runs = Anno || Which == 2 || OnBeforeRenderChartItem ? nullptr : CurrentPointRuns();
  size_t nextRun = 0;
  for (int32_t i = 0; i < count; ++i) {
    const TrcChartItem& it = list[static_cast<size_t>(i)];
    TPointRuns::TRun* run = runs && nextRun < runs->Runs.size() && runs->Runs[nextRun].Begin == i
                                ? &runs->Runs[nextRun++]
                                : nullptr;
    if (run && run->Marks && printer) run = nullptr;
    if (!classVis[it.ItemClass] || !(it.Layer == 1 || it.Layer == 2) || !FLayerVisib[static_cast<size_t>(it.Layer - 1)]) {
      if (run) i = run->End - 1;
      continue;
    }
    if (run) {
      DrawContainerItemOnCanvas(Canvas, it, i, Anno, texts, Monochrome, OffsetX, OffsetY);
      if (run->Marks)
        DrawRunMarks(Canvas, *runs, *run, Monochrome ? kMonoPen : it.Color, it.PenStyle, OffsetX, OffsetY);
      else
        AppendRunPoints(Canvas, *runs, *run, OffsetX, OffsetY);
      i = run->End - 1;
      continue;
    }
    if (Which != 0) {
      const bool text = it.ItemKind == tkText || it.ItemKind == tkTextOfs;
      if (text != (Which == 2)) continue;
    }
    if (OnBeforeRenderChartItem) {
      TrcChartItem copy = it;
      OnBeforeRenderChartItem(this, copy, i, Anno);
      DrawContainerItemOnCanvas(Canvas, copy, i, Anno, texts, Monochrome, OffsetX, OffsetY);
      refresh();
      continue;
    }
    // The common case of a long curve: a world line item that extends the
    // pending polyline in the attributes it already has (what the general
    // path would do, without its set-up per item).
    if (it.ItemKind == tkLineto && FNumPPa > 0 && (it.CoordMode == cmAllWorld || it.CoordMode == cmWorldMainScreenSec) &&
        it.LWid == FLastLWidth && (Monochrome ? kMonoPen : it.Color) == FLastPenCol && it.PenStyle == FLastPenStyle) {
      FPPa[static_cast<size_t>(FNumPPa++)] = mapWorld(lin[static_cast<size_t>(it.Layer - 1)], it);
      if (FNumPPa == kPolyPoints) FinishPolyLine(Canvas);
      continue;
    }
    // World marks likewise, with the axis ranges taken per list.
    if (it.ItemKind == tkMarkAt && it.CoordMode == cmAllWorld && it.LWid == FLastLWidth && !printer) {
      FinishPolyLine(Canvas);
      const TLin& m = lin[static_cast<size_t>(it.Layer - 1)];
      if (!Between(it.x, m.xlo, m.xhi) || !Between(it.y, m.ylo, m.yhi)) continue;
      SetLineAttr(Canvas, Monochrome ? kMonoPen : it.Color, it.PenStyle);
      const TPoint p = mapWorld(m, it);
      const auto mk = static_cast<uint8_t>(it.Param3);
      if (FAvoidDupMarks && !ClaimMarkCells(FPixMap, FPixMapW, FPixMapH, FDupMarksMinD, p, mk)) continue;
      DrawMarkOnCanvas(Canvas, mk, p.X, p.Y);
      SyncRendererState(Canvas);
      continue;
    }
    DrawContainerItemOnCanvas(Canvas, it, i, Anno, texts, Monochrome, OffsetX, OffsetY);
    if (it.ItemKind == tkText || it.ItemKind == tkTextOfs) refresh();
  }
  FinishPolyLine(Canvas);
}

}  // namespace qel
