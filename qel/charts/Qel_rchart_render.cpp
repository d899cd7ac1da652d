// The item renderer: turns one drawing record into canvas calls.  Runs of
// line items are gathered into polylines of up to 200 points; pen, brush and
// font attributes are set only when they differ from what the canvas holds;
// identical marks that would land within MinDupMarkDist pixels of each other
// are drawn once.  Every position is limited to -30000..30000 pixels, so far
// away values run off the canvas instead of costing work.
//
// Speed: the store's own runs of line points (Qel_rchart_items.h) are mapped
// straight from its arrays into the polylines.  A chart drawn twice with
// unchanged items keeps the canvas positions of those runs, and compact
// copies of its other long curves and mark runs (24 bytes a point against 96
// of an item) with theirs, mapped again (four points at a time with AVX2)
// only when the mapping changes; a repaint of a 10^6-point curve then costs about what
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

// The box of the pixels that a line of text in Font, W x H pixels at (X, Y),
// inks (empty at (X, Y) when it inks none).
TRect InkBox(const TFont& Font, std::string_view Text, int32_t X, int32_t Y, int32_t W, int32_t H) {
  if (W <= 0 || H <= 0) return TRect(X, Y, X, Y);
  TBitmap b(W, H);
  TCanvas& c = b.Canvas();
  c.Brush().SetColor(clWhite);
  c.Brush().SetStyle(bsSolid);
  c.FillRect(TRect(0, 0, W, H));
  c.Brush().SetStyle(bsClear);
  c.Font().Assign(&Font);
  c.Font().SetColor(clBlack);
  c.TextOut(0, 0, Text);
  int32_t l = W, t = H, r = 0, bt = 0;
  for (int32_t py = 0; py < H; ++py)
    for (int32_t px = 0; px < W; ++px)
      if ((b.GetPixel(px, py) & 0xFFFFFF) != clWhite) {
        l = std::min(l, px), r = std::max(r, px + 1);
        t = std::min(t, py), bt = std::max(bt, py + 1);
      }
  return l < r ? TRect(X + l, Y + t, X + r, Y + bt) : TRect(X, Y, X, Y);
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

// One item on the canvas: the attributes and positions every kind shares,
// and a function per kind.
class TCustomRChart::TItemPainter {
 public:
  TItemPainter(TCustomRChart& Chart, TCanvas& Canvas, const TrcChartItem& Item, bool Monochrome, int32_t OffsetX,
               int32_t OffsetY)
      : C(Chart),
        Cv(Canvas),
        It(Item),
        P(Monochrome ? kMonoPen : Item.Color),
        F(Monochrome ? kMonoFill : Item.FillColor),
        B(Monochrome ? kMonoTextBkg : Item.FillColor),
        Fl(FlagsOf(Item)),
        Ox(OffsetX),
        Oy(OffsetY) {}

  void MoveTo() { MoveToPoint(MainPos()); }
  void LineTo() { LineToPoint(MainPos()); }
  void MoveRelPix() { MoveToPoint(RelPix(Current(), It.x, It.y)); }
  void LineRelPix() { LineToPoint(RelPix(Current(), It.x, It.y)); }
  void LineRelPixOrig();
  void Line();
  void LineOffs();
  void CursorVert();
  void CursorHoriz();
  void Rect() { Box(MainPos(), SecPos(), false); }
  void RectRelPix();
  void Ellipse();
  void Arc();
  void Bar3D();
  void Arrow(bool BothEnds);
  void RectFrame();
  void Text(int32_t Index, bool IsAnnotation, const TLongTextArray& LongTexts);
  void MarkAt();
  void MarkEBar();

 private:
  TCustomRChart& C;
  TCanvas& Cv;
  const TrcChartItem& It;
  const TColor P, F, B;  // pen, fill and text background
  const TScreenFlags Fl;
  const int32_t Ox, Oy;

  // A point whose coordinates are world values or screen pixels by the flags.
  TPoint Pos(double x, double y, bool xs, bool ys) const {
    TPoint w{0, 0};
    if (!xs || !ys) w = C.ItemWorldPos(It.Layer, x, y, Ox, Oy);
    return {xs ? ClampPix(RoundPix(x) + Ox) : w.X, ys ? ClampPix(RoundPix(y) + Oy) : w.Y};
  }
  TPoint MainPos() const { return Pos(It.x, It.y, Fl.MainX, Fl.MainY); }
  TPoint SecPos() const { return Pos(It.x2, It.y2, Fl.SecX, Fl.SecY); }
  TPoint World(double x, double y) const { return C.ItemWorldPos(It.Layer, x, y, Ox, Oy); }
  // The item's world point moved by (dx, dy) pixels.
  TPoint WorldOffs(double x, double y, int64_t dx, int64_t dy) const {
    int32_t cx, cy;
    C.R2M(It.Layer, x, y, cx, cy);
    return {ClampPix(int64_t{cx} + dx) - C.RcLRim + Ox, ClampPix(int64_t{cy} + dy) - C.RcTRim + Oy};
  }
  TPoint Current() const {
    return C.FNumPPa > 0 ? C.FPPa[static_cast<size_t>(C.FNumPPa - 1)] : TPoint{C.FLastMoveToX, C.FLastMoveToY};
  }
  void MoveToPoint(TPoint p) {
    C.FLastMoveToX = p.X;
    C.FLastMoveToY = p.Y;
    Cv.MoveTo(p.X, p.Y);
  }
  void LineToPoint(TPoint end) {
    if (P != C.FLastPenCol || It.PenStyle != C.FLastPenStyle) {
      C.FinishPolyLine(Cv);
      C.SetLineAttr(Cv, P, It.PenStyle);
    }
    C.EnterPolyline(end.X, end.Y, Cv);
  }
  // The single pixel of a shape whose defining points coincide.
  bool Degenerate(TPoint a, TPoint b, TColor c) {
    if (a != b) return false;
    Cv.SetPixels(a.X, a.Y, c);
    return true;
  }
  static void Inclusive(TPoint& a, TPoint& b) {
    (a.X >= b.X ? a.X : b.X) += 1;
    (a.Y >= b.Y ? a.Y : b.Y) += 1;
  }
  static TPoint RelPix(TPoint from, double dx, double dy) {
    return TPoint{ClampPix(from.X + RoundPix(dx)), ClampPix(from.Y + RoundPix(dy))};
  }
  // A filled rectangle or ellipse between corners a and b, both inside.
  void Box(TPoint a, TPoint b, bool IsEllipse);
  void ArrowHead(TPoint Tip, int32_t Sign, double Phi);
};

void TCustomRChart::TItemPainter::LineRelPixOrig() {
  C.SetLineAttr(Cv, P, It.PenStyle);
  const TPoint a = World(It.x, It.y);
  const TPoint b = RelPix(a, It.x2, It.y2);
  if (Degenerate(a, b, P)) return;
  C.FLastMoveToX = a.X;
  C.FLastMoveToY = a.Y;
  C.EnterPolyline(b.X, b.Y, Cv);
}

void TCustomRChart::TItemPainter::Line() {
  C.SetLineAttr(Cv, P, It.PenStyle);
  const TPoint a = MainPos(), b = SecPos();
  if (!Degenerate(a, b, P)) Line2(Cv, a, b);
}

void TCustomRChart::TItemPainter::LineOffs() {
  C.SetLineAttr(Cv, P, It.PenStyle);
  const TPoint a = WorldOffs(It.x, It.y, It.Param1, It.Param2);
  const TPoint b = WorldOffs(It.x2, It.y2, It.Param1, It.Param2);
  if (!Degenerate(a, b, P)) Line2(Cv, a, b);
}

void TCustomRChart::TItemPainter::CursorVert() {
  C.SetLineAttr(Cv, P, It.PenStyle);
  const int32_t x = Pos(It.x, 0, Fl.MainX, true).X;
  Line2(Cv, {x, Oy}, {x, C.Height() - C.RcBRim - C.RcTRim + Oy});
}

void TCustomRChart::TItemPainter::CursorHoriz() {
  C.SetLineAttr(Cv, P, It.PenStyle);
  const int32_t y = Pos(0, It.y, true, Fl.MainY).Y;
  Line2(Cv, {Ox, y}, {C.Width() - C.RcLRim - C.RcRRim + Ox, y});
}

void TCustomRChart::TItemPainter::Box(TPoint a, TPoint b, bool IsEllipse) {
  C.SetShapeAttr(Cv, P, It.PenStyle, F, It.Transp);
  if (Degenerate(a, b, P)) return;
  Inclusive(a, b);
  if (IsEllipse)
    Cv.Ellipse(a.X, a.Y, b.X, b.Y);
  else
    Cv.Rectangle(a.X, a.Y, b.X, b.Y);
}

void TCustomRChart::TItemPainter::RectRelPix() {
  Box(WorldOffs(It.x, It.y, -int64_t{It.Param1}, -int64_t{It.Param2}), WorldOffs(It.x, It.y, It.Param1, It.Param2),
      false);
}

void TCustomRChart::TItemPainter::Ellipse() {
  Box(World(It.x - It.x2, It.y + It.y2), World(It.x + It.x2, It.y - It.y2), true);
}

void TCustomRChart::TItemPainter::Arc() {
  C.SetLineAttr(Cv, P, It.PenStyle);
  TPoint a = World(It.x - It.x2, It.y - It.y2);
  TPoint b = World(It.x + It.x2, It.y + It.y2);
  if (Degenerate(a, b, P)) return;
  Inclusive(a, b);
  const TPoint c = World(It.x, It.y);
  auto ray = [&](int32_t v) {
    const double t = v / 100000000.0;
    return TPoint{static_cast<int32_t>(c.X + std::nearbyint(100000000.0 * std::cos(t))),
                  static_cast<int32_t>(c.Y - std::nearbyint(100000000.0 * std::sin(t)))};
  };
  const TPoint r1 = ray(It.Param1), r2 = ray(It.Param2);
  Cv.Arc(a.X, a.Y, b.X, b.Y, r1.X, r1.Y, r2.X, r2.Y);
}

void TCustomRChart::TItemPainter::Bar3D() {
  C.SetShapeAttr(Cv, P, It.PenStyle, F, false);
  const TPoint p1 = World(It.x, It.y);
  const TPoint p2 = World(It.x2, It.y2);
  int32_t left = std::min(p1.X, p2.X), right = std::max(p1.X, p2.X);
  const int32_t top = std::min(p1.Y, p2.Y), bottom = std::max(p1.Y, p2.Y);
  const double a = It.Param1 * std::numbers::pi / 180.0;
  const auto dx = static_cast<int32_t>(std::nearbyint(std::cos(a) * It.Param2));
  const auto dy = -static_cast<int32_t>(std::nearbyint(std::sin(a) * It.Param2));
  if (It.Param1 > 90) std::swap(left, right);
  const TPoint topFace[] = {{left, top}, {left + dx, top + dy}, {right + dx, top + dy}, {right, top}};
  const TPoint sideFace[] = {{right + dx, top + dy}, {right, top}, {right, bottom}, {right + dx, bottom + dy}};
  Cv.Polygon(topFace);
  Cv.Polygon(sideFace);
  TPoint fa{left, top}, fb{right, bottom};
  Inclusive(fa, fb);
  Cv.Rectangle(fa.X, fa.Y, fb.X, fb.Y);
}

void TCustomRChart::TItemPainter::ArrowHead(TPoint Tip, int32_t Sign, double Phi) {
  constexpr double wing = 0.3490658503988659;
  const int32_t H = It.Param1;
  auto r = [&](double v) { return static_cast<int32_t>(std::nearbyint(H * v)); };
  const TPoint w1{Tip.X - Sign * r(std::sin(Phi + wing)), Tip.Y + Sign * r(std::cos(Phi + wing))};
  const TPoint w2{Tip.X - Sign * r(std::sin(Phi - wing)), Tip.Y + Sign * r(std::cos(Phi - wing))};
  if (It.Transp) {
    Line2(Cv, Tip, w1);
    Line2(Cv, Tip, w2);
  } else {
    const TPoint tri[] = {Tip, w1, w2};
    Cv.Polygon(tri);
  }
}

void TCustomRChart::TItemPainter::Arrow(bool BothEnds) {
  C.SetShapeAttr(Cv, P, It.PenStyle, F, It.Transp);
  const TPoint p1 = MainPos(), p2 = SecPos();
  if (Degenerate(p1, p2, P)) return;
  Line2(Cv, p1, p2);
  if (It.Param1 <= 0) return;
  constexpr double pi = std::numbers::pi;
  double phi;
  if (p1.X == p2.X)
    phi = p2.Y > p1.Y ? pi : 2 * pi;
  else
    phi = std::atan(double(p2.Y - p1.Y) / double(p2.X - p1.X)) + (p2.X > p1.X ? pi / 2 : 3 * pi / 2);
  if (BothEnds) ArrowHead(p1, -1, phi);
  ArrowHead(p2, 1, phi);
}

void TCustomRChart::TItemPainter::RectFrame() {
  const TColor body = F;
  C.SetLineAttr(Cv, body, It.PenStyle);
  if (body != C.FLastBrushCol) {
    Cv.Brush().SetColor(body);
    C.FLastBrushCol = body;
  }
  Cv.Brush().SetStyle(bsSolid);
  const TPoint a = MainPos(), b = SecPos();
  if (Degenerate(a, b, body)) return;
  const int32_t x1 = std::min(a.X, b.X), x2 = std::max(a.X, b.X);
  const int32_t y1 = std::max(a.Y, b.Y), y2 = std::min(a.Y, b.Y);
  Cv.Rectangle(x1, y2, x2, y1);
  auto outline = [&](TColor c, std::initializer_list<TPoint> pts) {
    C.SetLineAttr(Cv, c, It.PenStyle);
    Cv.Polyline(std::span<const TPoint>(pts.begin(), pts.size()));
  };
  TColor S = It.ShadowColor, L = It.HiLightColor;
  switch (It.FrameStyle) {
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
}

void TCustomRChart::TItemPainter::Text(int32_t Index, bool IsAnnotation, const TLongTextArray& LongTexts) {
  TFont& font = Cv.Font();
  if (P != C.FLastFontCol) {
    font.SetColor(P);
    C.FLastFontCol = P;
  }
  font.SetName(C.FTextFont->Name());
  font.SetStyle(C.FTextFont->Style());
  if (Cv.IsPrinterCanvas()) {
    SetCanvasFontSizeScaled(Cv, It.Param1);
  } else {
    font.SetSize(It.Param1);
  }
  if (B != C.FLastBrushCol) {
    Cv.Brush().SetColor(B);
    C.FLastBrushCol = B;
  }
  const bool opaque = (It.Param2 & 0xFF) != 0;
  Cv.Brush().SetStyle(opaque ? bsSolid : bsClear);
  TPoint anchor;
  if (It.ItemKind == tkText) {
    anchor = MainPos();
  } else {
    int32_t cx, cy;
    C.R2M(It.Layer, It.x, It.y, cx, cy);
    const double ax = std::clamp(double(cx) + It.x2, -2147483648.0, 2147483647.0);
    const double ay = std::clamp(double(cy) + It.y2, -2147483648.0, 2147483647.0);
    anchor = {ClampPix(RoundPix(ax)) - C.RcLRim + Ox, ClampPix(RoundPix(ay)) - C.RcTRim + Oy};
  }
  std::string text = It.LWid > 0 && It.LWid <= kLongTextSlots ? LongTexts[static_cast<size_t>(It.LWid - 1)]
                                                              : std::string(It.InlineText());
  if (C.OnBeforeRenderText) C.OnBeforeRenderText(&C, text, Index, IsAnnotation);
  int32_t w, total, h;
  const int32_t n = CalcTextExtents(text, Cv, w, total, h);
  const int32_t y = anchor.Y - h / 2;
  int32_t x = anchor.X;
  if (It.Param3 == taRightJustify) x -= w;
  if (It.Param3 == taCenter) x -= w / 2;
  if (TTextPlacement* place = C.FTextPlacement) {
    // What the text paints (its background too when opaque) must miss the
    // letters drawn before it: the box of a line's ink, not of its spaces
    // and its font's leading.
    TRect box = n == 1 ? TRect(x, y, x + w, y + h) : TRect(x - 4, y - 2, x + w + 4, y + n * h + 2);
    const TRect letters = n == 1 ? InkBox(Cv.Font(), text, x, y, w, h) : box;
    if (!opaque) box = letters;
    const TRect& a = place->Area;
    const auto apart = [&box](const TRect& r) {
      return box.Right <= r.Left || r.Right <= box.Left || box.Bottom <= r.Top || r.Bottom <= box.Top;
    };
    if (letters.Left < a.Left || letters.Top < a.Top || letters.Right > a.Right || letters.Bottom > a.Bottom ||
        !std::all_of(place->Taken.begin(), place->Taken.end(), apart))
      return;
    place->Taken.push_back(letters);
  }
  if (n == 1) {
    Cv.TextOut(x, y, text);
    return;
  }
  if (opaque) {
    C.SetLineAttr(Cv, B, C.FLastPenStyle);
    Cv.Rectangle(x - 4, y - 2, x + w + 4, y + n * h + 2);
  }
  size_t start = 0;
  for (int32_t k = 0; k < n; ++k) {
    const size_t lf = text.find('\n', start);
    const std::string_view line =
        std::string_view(text).substr(start, lf == std::string::npos ? std::string::npos : lf - start);
    int32_t a = 0;
    if (It.Param3 == taRightJustify) a = w - Cv.TextWidth(line);
    if (It.Param3 == taCenter) a = (w - Cv.TextWidth(line)) / 2;
    Cv.TextOut(x + a, y + k * h, line);
    start = lf == std::string::npos ? text.size() : lf + 1;
  }
}

void TCustomRChart::TItemPainter::MarkAt() {
  const auto m = static_cast<uint8_t>(It.Param3);
  if (It.CoordMode == cmAllWorld) {
    const TScaleProps& ax = C.AxisX(It.Layer);
    const TScaleProps& ay = C.AxisY(It.Layer);
    if (!Between(It.x, ax.RangeLow(), ax.RangeHigh()) || !Between(It.y, ay.RangeLow(), ay.RangeHigh())) return;
  } else if (!(It.x >= 0 && It.x <= C.Width() - C.RcLRim - C.RcRRim && It.y >= 0 &&
               It.y <= C.Height() - C.RcTRim - C.RcBRim)) {
    return;
  }
  C.SetLineAttr(Cv, P, It.PenStyle);
  const TPoint p = MainPos();
  if (Cv.IsPrinterCanvas() && m > 51) SetCanvasFontSizeScaled(Cv, It.Param1);
  if (C.FAvoidDupMarks && !ClaimMarkCells(C.FPixMap, C.FPixMapW, C.FPixMapH, C.FDupMarksMinD, p, m)) return;
  DrawMarkOnCanvas(Cv, m, p.X, p.Y);
  C.SyncRendererState(Cv);
}

void TCustomRChart::TItemPainter::MarkEBar() {
  const double lo = std::abs(It.x2), hi = std::abs(It.y2);
  const TScaleProps& ax = C.AxisX(It.Layer);
  const TScaleProps& ay = C.AxisY(It.Layer);
  if (!Overlaps(It.x - lo, It.x + hi, ax.RangeLow(), ax.RangeHigh()) ||
      !Overlaps(It.y - lo, It.y + hi, ay.RangeLow(), ay.RangeHigh()))
    return;
  C.SetLineAttr(Cv, P, It.PenStyle);
  const TPoint c = World(It.x, It.y);
  const bool vert = It.Param1 == 0;
  for (const double e : vert ? std::array{It.y - lo, It.y + hi} : std::array{It.x - lo, It.x + hi}) {
    if (vert) {
      const int32_t ye = World(It.x, e).Y;
      Line2(Cv, c, {c.X, ye});
      Line2(Cv, {c.X - 3, ye}, {c.X + 4, ye});
    } else {
      const int32_t xe = World(e, It.y).X;
      Line2(Cv, c, {xe, c.Y});
      Line2(Cv, {xe, c.Y - 3}, {xe, c.Y + 4});
    }
  }
  DrawMarkOnCanvas(Cv, static_cast<uint8_t>(It.Param3), c.X, c.Y);
  C.SyncRendererState(Cv);
}

void TCustomRChart::DrawContainerItemOnCanvas(TCanvas& Canvas, TrcChartItem Item, int32_t Index, bool IsAnnotation,
                                              const TLongTextArray& LongTexts, bool Monochrome, int32_t OffsetX,
                                              int32_t OffsetY) {
  const TrcItem kind = Item.ItemKind;
  if (kind == tkNone || kind == tkEverything || kind == tkNotMoveTo) return;
  const bool isText = kind == tkText || kind == tkTextOfs;
  if (!isText && Item.LWid != FLastLWidth) {
    FinishPolyLine(Canvas);
    FLastLWidth = Item.LWid;
    Canvas.Pen().SetWidth(Item.LWid);
  }
  if (kind != tkLineto && kind != tkLineRelPix) FinishPolyLine(Canvas);

  TItemPainter d(*this, Canvas, Item, Monochrome, OffsetX, OffsetY);
  switch (kind) {
    case tkMoveTo:
      d.MoveTo();
      break;
    case tkLineto:
      d.LineTo();
      break;
    case tkMoveRelPix:
      d.MoveRelPix();
      break;
    case tkLineRelPix:
      d.LineRelPix();
      break;
    case tkLineRelPixOrig:
      d.LineRelPixOrig();
      break;
    case tkLine:
      d.Line();
      break;
    case tkLineOffs:
      d.LineOffs();
      break;
    case tkCursorVert:
      d.CursorVert();
      break;
    case tkCursorHoriz:
      d.CursorHoriz();
      break;
    case tkRect:
      d.Rect();
      break;
    case tkRectRelPix:
      d.RectRelPix();
      break;
    case tkEllipse:
      d.Ellipse();
      break;
    case tkArc:
      d.Arc();
      break;
    case tk3DBar:
      d.Bar3D();
      break;
    case tkArrow:
      d.Arrow(false);
      break;
    case tkDoubleArrow:
      d.Arrow(true);
      break;
    case tkRectFrame:
      d.RectFrame();
      break;
    case tkText:
    case tkTextOfs:
      d.Text(Index, IsAnnotation, LongTexts);
      break;
    case tkMarkAt:
      d.MarkAt();
      break;
    case tkMarkEBar:
      d.MarkEBar();
      break;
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
  const TrcItemStore& store = FData->Items;
  const TrcChartItem* items = store.Records().data();
  const uint64_t version = FData->Version;
  const bool sameStore = !c.Store.expired() && !c.Store.owner_before(FData) && !FData.owner_before(c.Store);
  if (sameStore && c.Version == version && c.Items == items && c.Points == store.X() && c.Count == FNumChartItems)
    return &c;
  const uint64_t seen = c.SeenVersion;
  c = TPointRuns();  // frees the old copies
  c.SeenVersion = seen;
  const int32_t candidates = FItemCount[static_cast<size_t>(tkLineto)] + FItemCount[static_cast<size_t>(tkMarkAt)];
  if (c.SeenVersion != version || candidates < kMinRunItems) {
    c.SeenVersion = version;
    return nullptr;
  }
  // The store's own runs are not copied: their points stay in the store.
  const std::span<const TrcItemStore::TRun> own = store.Runs();
  size_t nextOwn = 0;
  auto ownAt = [&](int32_t i) {
    while (nextOwn < own.size() && own[nextOwn].First - 1 < i) ++nextOwn;
    return nextOwn < own.size() && own[nextOwn].First - 1 == i ? &own[nextOwn] : nullptr;
  };
  TrcChartItem s1, s2;
  size_t np = 0;  // positions in P
  auto bound = [](TPointRuns::TRun& r, double x, double y) {
    const double p[2] = {x, y};
    for (size_t a = 0; a < 2; ++a) {
      if (!std::isfinite(p[a])) r.Lo[a] = r.Hi[a] = NAN;
      r.Lo[a] = std::min(r.Lo[a], p[a]);  // NaN stays
      r.Hi[a] = std::max(r.Hi[a], p[a]);
    }
  };
  for (int32_t b = 0; b < FNumChartItems;) {
    // The store's own runs keep their positions here, their points stay there.
    if (const TrcItemStore::TRun* o = ownAt(b)) {
      const TrcChartItem& rec = store.Ref(b, s1);
      const int32_t e = std::min(o->First + o->Len, FNumChartItems);
      if (e - b >= kMinRun && IsWorldLineto(rec) && (rec.Layer == 1 || rec.Layer == 2)) {
        TPointRuns::TRun r{b, e, 0, false, rec.Layer, {HUGE_VAL, HUGE_VAL}, {-HUGE_VAL, -HUGE_VAL}};
        r.SrcX = store.X() + o->Off;
        r.SrcY = store.Y() + o->Off;
        bound(r, rec.x, rec.y);
        for (int32_t k = 0; k < e - b - 1; ++k) bound(r, r.SrcX[k], r.SrcY[k]);
        r.PAt = np;
        np += static_cast<size_t>(e - b);
        c.Runs.push_back(r);
      }
      b = o->First + o->Len;
      continue;
    }
    const TrcChartItem& first = store.Ref(b, s1);
    int32_t e = b + 1;
    const bool line = IsWorldLineto(first), marks = IsWorldMark(first);
    if ((line || marks) && (first.Layer == 1 || first.Layer == 2))
      while (e < FNumChartItems && !ownAt(e) && SameRun(first, store.Ref(e, s2))) ++e;
    if (e - b >= kMinRun) {
      TPointRuns::TRun r{b, e, c.X.size(), marks, first.Layer, {HUGE_VAL, HUGE_VAL}, {-HUGE_VAL, -HUGE_VAL}};
      for (int32_t i = b; i < e; ++i) {
        const TrcChartItem& it = store.Ref(i, s2);
        c.X.push_back(it.x);
        c.Y.push_back(it.y);
        c.Mark.push_back(static_cast<uint8_t>(it.Param3));
        bound(r, it.x, it.y);
      }
      r.PAt = np;
      np += static_cast<size_t>(e - b);
      c.Runs.push_back(r);
    }
    b = e;
  }
  c.P.resize(np);
  c.Store = FData;
  c.Version = version;
  c.Items = items;
  c.Points = store.X();
  c.Count = FNumChartItems;
  return &c;
}

// Reused while the mapping stays; otherwise mapped four points at a time,
// tame runs (well inside the pixel limits) with one tolerance for all points.
void TCustomRChart::MapRunPoints(TPointRuns& Runs, TPointRuns::TRun& Run, int32_t OffsetX, int32_t OffsetY,
                                 size_t From, size_t N) {
  const int32_t layer = Run.Layer;
  const auto l = static_cast<size_t>(layer - 1);
  const bool linear = !FScalePropsX[l]->Logarithmic() && !FScalePropsY[l]->Logarithmic();
  const std::array<Extended, 4> map{Cpkx[l], Cpdx[l], Cpky[l], Cpdy[l]};
  const std::array<int32_t, 2> off{OffsetX - RcLRim, OffsetY - RcTRim};
  if (linear && Run.Mapped && Run.Map == map && Run.Off == off) return;
  Run.Mapped = false;  // until the last point is mapped again
  // From is at least 1: the first item's position is where the polyline ends.
  const double* X = Run.SrcX ? Run.SrcX + (From - 1) : Runs.X.data() + Run.Offset + From;
  const double* Y = Run.SrcY ? Run.SrcY + (From - 1) : Runs.Y.data() + Run.Offset + From;
  TPoint* P = Runs.P.data() + Run.PAt + From;
  struct TCtx {
    const TCustomRChart* Chart;
    int32_t Layer, OffsetX, OffsetY;
  } ctx{this, layer, OffsetX, OffsetY};
  const TExactPos exact = [](const void* p, double x, double y) {
    const auto& c = *static_cast<const TCtx*>(p);
    return c.Chart->ItemWorldPos(c.Layer, x, y, c.OffsetX, c.OffsetY);
  };
  if (!linear) {
    for (size_t k = 0; k < N; ++k) P[k] = exact(&ctx, X[k], Y[k]);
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
  MapPoints(m, X, Y, N, P, exact, &ctx);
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
  TPoint* P = Runs.P.data() + Run.PAt;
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

void TCustomRChart::AppendLinePoints(TCanvas& Canvas, int32_t Layer, const double* X, const double* Y, size_t N,
                                     int32_t OffsetX, int32_t OffsetY) {
  const auto l = static_cast<size_t>(Layer - 1);
  struct TCtx {
    const TCustomRChart* Chart;
    int32_t Layer, OffsetX, OffsetY;
  } ctx{this, Layer, OffsetX, OffsetY};
  const TExactPos exact = [](const void* p, double x, double y) {
    const auto& c = *static_cast<const TCtx*>(p);
    return c.Chart->ItemWorldPos(c.Layer, x, y, c.OffsetX, c.OffsetY);
  };
  const bool linear = !FScalePropsX[l]->Logarithmic() && !FScalePropsY[l]->Logarithmic();
  const TLinMap m{static_cast<double>(Cpkx[l]), static_cast<double>(Cpdx[l]), static_cast<double>(Cpky[l]),
                  static_cast<double>(Cpdy[l]), OffsetX - RcLRim, OffsetY - RcTRim};
  for (size_t j = 0; j < N;) {
    if (FNumPPa == 0) FPPa[static_cast<size_t>(FNumPPa++)] = {FLastMoveToX, FLastMoveToY};
    const size_t n = std::min(N - j, static_cast<size_t>(kPolyPoints - FNumPPa));
    TPoint* out = FPPa.data() + FNumPPa;
    if (linear)
      MapPoints(m, X + j, Y + j, n, out, exact, &ctx);
    else
      for (size_t k = 0; k < n; ++k) out[k] = exact(&ctx, X[j + k], Y[j + k]);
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
  const int32_t layer = Run.Layer;
  const TScaleProps &ax = AxisX(layer), &ay = AxisY(layer);
  const double xa = ax.RangeLow(), xb = ax.RangeHigh(), ya = ay.RangeLow(), yb = ay.RangeHigh();
  // A run whose bounds lie within the ranges needs no test per mark.
  const bool inside = Between(Run.Lo[0], xa, xb) && Between(Run.Hi[0], xa, xb) && Between(Run.Lo[1], ya, yb) &&
                      Between(Run.Hi[1], ya, yb);
  const double* X = Runs.X.data() + Run.Offset;
  const double* Y = Runs.Y.data() + Run.Offset;
  const TPoint* P = Runs.P.data() + Run.PAt;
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
  const TrcItemStore& store = FData->Items;
  TrcChartItem scratch;
  auto item = [&](int32_t i) -> const TrcChartItem& {
    return Anno ? FAnnoContainer[static_cast<size_t>(i)] : store.Ref(i, scratch);
  };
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
  // The store's runs of world line items go straight from its points.
  const std::span<const TrcItemStore::TRun> own =
      Anno || Which == 2 || OnBeforeRenderChartItem ? std::span<const TrcItemStore::TRun>() : store.Runs();
  size_t nextOwn = 0;
  for (int32_t i = 0; i < count; ++i) {
    const TrcChartItem& it = item(i);
    TPointRuns::TRun* run = runs && nextRun < runs->Runs.size() && runs->Runs[nextRun].Begin == i
                                ? &runs->Runs[nextRun++]
                                : nullptr;
    const bool ownHere = nextOwn < own.size() && own[nextOwn].First - 1 == i;
    if (ownHere && run) ++nextOwn;  // its positions are kept with the copies
    if (ownHere && !run) {
      const TrcItemStore::TRun& o = own[nextOwn++];
      const auto n = static_cast<size_t>(std::min(o.Len, count - o.First));
      if (IsWorldLineto(it) && (it.Layer == 1 || it.Layer == 2)) {
        if (classVis[it.ItemClass] && FLayerVisib[static_cast<size_t>(it.Layer - 1)]) {
          DrawContainerItemOnCanvas(Canvas, it, i, Anno, texts, Monochrome, OffsetX, OffsetY);
          AppendLinePoints(Canvas, it.Layer, store.X() + o.Off, store.Y() + o.Off, n, OffsetX, OffsetY);
        }
        i += static_cast<int32_t>(n);
        continue;
      }
    }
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
