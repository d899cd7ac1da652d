// TGeoMap rendering: the picture of the control (image, graticules per
// calibration model, UTM grid, calibration markers, landmarks with their
// captions, the highlight landmark, the mouse trace and the frame), the mouse
// trace's points, the clipboard, printing and export.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <exception>
#include <numbers>
#include <string>
#include <vector>

#include "qel/analysis/Qel_math2.h"
#include "qel/analysis/Qel_sline.h"
#include "qel/geo/Qel_geomap.h"
#include "qel/geo/detail/GeoMap.h"
#include "qel/numerics/Qel_math1.h"
#include "qel/platform/Clipbrd.h"
#include "qel/platform/Printers.h"
#include "qel/platform/System.h"
#include "qel/platform/detail/NoCancel.h"

namespace qel {

namespace {

// Turns a view (size, magnification, top-left map pixel and a screen flag) into a picture on any
// canvas. Paint fills such a view from the control's own state, while the clipboard, bitmap and
// most printer exports go through RenderInto, which lends the control that view for the length of
// the render. Both end in ConstructInternalMapImg, which copies the image first, clips to the part
// it covers and then draws graticule, grid and landmarks inside that clip. The mouse trace comes
// after the clip has gone, and the frame only on screen.
constexpr double Pi = std::numbers::pi;

// Map-image pixel to pixel of the rendered picture, as MapImageToControl.
struct TMapping {
  // M is target pixels per map-image pixel and T the map-image pixel at the target's origin. With
  // M = 2 and T.X = 100, image x 110 lands on target x 20, and Back(20) gives 20 / 2 + 100 = 110.
  double M;
  TPoint T;
  TPoint operator()(double x, double y) const {
    return {Round<int32_t>((x - T.X) * M), Round<int32_t>((y - T.Y) * M)};
  }
  TPoint Back(int32_t x, int32_t y) const {
    return {Round<int32_t>(std::nearbyint(x / M) + T.X), Round<int32_t>(std::nearbyint(y / M) + T.Y)};
  }
};

// A polyline that breaks where a vertex could not be computed.
class TBrokenLine {
 public:
  explicit TBrokenLine(TCanvas& C) : FC(C) {}
  // The last run is drawn here, so the object must go out of scope before the pen changes or the
  // next line starts.
  ~TBrokenLine() { Flush(); }
  void Add(bool Ok, TPoint P) {
    if (!Ok) {
      Flush();
      return;
    }
    FPts.push_back(P);
  }
  void Flush() {
    // A run of one vertex has no segment and is dropped.
    if (FPts.size() >= 2) FC.Polyline(FPts);
    FPts.clear();
  }

 private:
  TCanvas& FC;
  std::vector<TPoint> FPts;
};

// The pen of the picture's lines and symbols, whatever drawing before (a
// handler's too) left on the canvas.
void LinePen(TCanvas& C, TColor Color) {
  TPen& pen = C.Pen();
  pen.SetColor(Color);
  pen.SetWidth(1);
  pen.SetStyle(psSolid);
  pen.SetMode(pmCopy);
}

// Symbols are drawn with a thin pen and fill solid.
void SymbolTools(TCanvas& C) {
  // Passing the pen's own colour keeps the colour and resets only width, style and mode.
  LinePen(C, C.Pen().Color());
  C.Brush().SetStyle(bsSolid);
}

// Four separate strokes rather than a polygon, so the brush does not fill the inside and the map
// stays visible there.
void Diamond(TCanvas& C, int32_t x, int32_t y, int32_t d) {
  C.MoveTo(x - d, y);
  C.LineTo(x, y - d);
  C.LineTo(x + d, y);
  C.LineTo(x, y + d);
  C.LineTo(x - d, y);
}

// The marker of a calibration point; nothing where it would not show.
void CalibMarker(TCanvas& C, TPoint P, TColor Color, int32_t W, int32_t H) {
  // The margin of 10 is the reach of the largest diamond below, so a marker centred just outside
  // the picture still shows its inner part.
  if (P.X < -10 || P.Y < -10 || P.X > W + 10 || P.Y > H + 10) return;
  const int32_t x = P.X, y = P.Y;
  C.Pen().SetColor(Color);
  C.MoveTo(x - 8, y);
  C.LineTo(x + 8, y);
  C.MoveTo(x, y - 8);
  C.LineTo(x, y + 8);
  Diamond(C, x, y, 8);
  // The white diamond of 9 lies between coloured ones of 8 and 10. The pen is left with Color, not
  // white.
  C.Pen().SetColor(clWhite);
  Diamond(C, x, y, 9);
  C.Pen().SetColor(Color);
  Diamond(C, x, y, 10);
}

// The target pixels [Lo, Hi) that show image pixels when source pixels
// [S0, S0 + S) of an image N pixels long are copied onto D target pixels, as
// the canvas copies: the pixel under each target pixel's centre, or when
// smoothing a scaled copy every pixel its footprint touches.
void ShownSpan(int64_t D, int64_t S0, int64_t S, int64_t N, bool Smooth, int32_t& Lo, int32_t& Hi) {
  using i128 = __int128;
  // The first and one past the last source pixel target pixel i draws from.
  const auto first = [&](int64_t i) -> i128 {
    // D and S must be positive, which DrawMapImage checks before calling. Offsets from S0 are then
    // not negative, so integer division rounds down even when S0 is negative, and 128 bits keep
    // the products from overflowing. Unsmoothed example: D = 100, S0 = -10, S = 50, N = 30. Pixel
    // 19 draws from source -1 and pixel 20 from 0, pixel 80 from 30, so the span is [20, 80).
    return Smooth ? S0 + i128{i} * S / D : S0 + (2 * i128{i} + 1) * S / (2 * D);
  };
  // When smoothing, the end of the footprint is rounded up, so a source pixel touched only in part
  // still counts.
  const auto last = [&](int64_t i) -> i128 { return Smooth ? S0 + (i128{i + 1} * S + D - 1) / D : first(i) + 1; };
  // The least i in [0, D] for which Pred holds (Pred rises with i).
  const auto least = [D](const auto& Pred) {
    // Bisection over [0, D]. D comes back when Pred holds for no pixel, so an image wholly beside
    // the target gives an empty span with Lo >= Hi.
    int64_t lo = 0, hi = D;
    while (lo < hi) {
      const int64_t mid = lo + (hi - lo) / 2;
      if (Pred(mid))
        hi = mid;
      else
        lo = mid + 1;
    }
    return lo;
  };
  Lo = static_cast<int32_t>(least([&](int64_t i) { return last(i) > 0; }));
  Hi = static_cast<int32_t>(least([&](int64_t i) { return first(i) >= N; }));
}

// Clips a canvas to a rectangle while it lives; the clip it had comes back
// (none where it had the whole surface).
class TClipTo {
 public:
  // The old clip has to be read before the intersection below replaces it.
  TClipTo(TCanvas& C, const TRect& R) : FC(C), FBefore(C.ClipRect()) {
    const TBitmap* s = C.Surface();
    // A clip equal to the whole surface counts as no clip, so the destructor resets it instead of
    // fixing it at that rectangle.
    FWhole = !s || FBefore == TRect(0, 0, s->Width(), s->Height());
    C.IntersectClipRect(R);
  }
  ~TClipTo() {
    if (FWhole)
      FC.ResetClipRect();
    else
      FC.SetClipRect(FBefore);
  }
  // A copy would put the old clip back a second time, possibly in the middle of other drawing.
  TClipTo(const TClipTo&) = delete;
  TClipTo& operator=(const TClipTo&) = delete;

 private:
  TCanvas& FC;
  TRect FBefore;
  bool FWhole = false;
};

// Lines per degree of the automatic spacing: 1 for spans of a degree or more,
// else the largest power of ten below the span; 0 for a span of 0 or one that
// is not finite (no lines).
double LinesPerDegree(double GratLineDist, double Span) {
  // A given distance in degrees wins over the automatic spacing: 0.5 gives 2 lines per degree.
  if (GratLineDist > 0) return 1 / GratLineDist;
  Span = std::fabs(Span);
  // Written as a negated comparison so that NaN ends here too; a span of 0 would keep the loop
  // below running for ever.
  if (!(Span > 0) || !std::isfinite(Span)) return 0;
  double F = 1;
  // A span of 0.03 becomes 0.3 and then 3, with F going to 10 and 100: lines every 0.01 degree.
  while (Span < 1) {
    Span *= 10;
    F *= 10;
  }
  return F;
}

// Calls Line(h) for h = Trunc(Lo * F) / F + i / F while Continue(h) holds,
// at most MaxGridLines times.
template <class Cont, class Fn>
void ForGridValues(double Lo, double F, const Cont& Continue, const Fn& Line) {
  if (!(F > 0) || !std::isfinite(F)) return;
  // Trunc goes towards zero: with F = 10, Lo = 47.25 starts at 47.2, just below the range, but Lo
  // = -47.25 starts at -47.2, inside it.
  const double h0 = std::trunc(Lo * F) / F;
  if (!std::isfinite(h0)) return;
  for (int32_t i = 0; i < geomap::MaxGridLines; ++i) {
    // Each value is computed from h0 and i instead of by adding up steps, so rounding errors do
    // not accumulate over many lines.
    const double h = h0 + i / F;
    if (!Continue(h)) break;
    Line(h);
  }
}

// The caption's offset from its reference point along the rotated text.
int32_t AlignA(TAlignment a, int32_t w2) {
  // w2 is half the text's width, so right justification moves the text back by twice that and
  // centring by once.
  switch (a) {
    case taLeftJustify: return 0;
    case taRightJustify: return 2 * w2;
    case taCenter: return w2;
  }
  return -1;
}
int32_t AlignB(TVerticalAlignment a, int32_t h2) {
  switch (a) {
    case vaTop: return 0;
    case vaCenter: return h2;
    case vaBottom: return 2 * h2;
  }
  return -1;
}

// Quality: the control font's, for captions that are not rotated.
void DrawCaption(TCanvas& C, TPoint P, const TLMTextProperties& Cap, TFontQuality Quality) {
  // An alignment value past these two draws no caption at all.
  if (Cap.HAlignment > taCenter || Cap.VAlignment > vaBottom) return;
  TFont& f = C.Font();
  C.Brush().SetColor(Cap.BGColor);
  f.SetColor(Cap.FGColor);
  f.SetSize(Cap.Size);
  f.SetStyle(Cap.FontStyles);
  f.SetName(Cap.FontName);
  C.Brush().SetStyle(Cap.Transparent ? bsClear : bsSolid);
  if (Cap.Direction != 0) {
    // The font takes tenths of a degree while Direction is in degrees; the product is formed in 64
    // bits and clamped, as it can exceed 32.
    f.SetOrientation(static_cast<int32_t>(std::clamp<int64_t>(int64_t{Cap.Direction} * 10, INT32_MIN, INT32_MAX)));
    f.SetQuality(fqAntialiased);
  } else {
    f.SetOrientation(0);
    f.SetQuality(Quality);
  }
  // Measured only now, because the size depends on the font set above. Halving drops the odd
  // pixel: a width of 31 gives w2 = 15 and a right-justified offset of 30.
  const int32_t w2 = C.TextWidth(Cap.Text) / 2, h2 = C.TextHeight(Cap.Text) / 2;
  const double t = Cap.Direction * Pi / 180;
  const double a = AlignA(Cap.HAlignment, w2), b = AlignB(Cap.VAlignment, h2);
  // On a surface whose y grows downwards, rotated text runs along (cos t, -sin t) and its lines
  // stack along (sin t, cos t); the start point goes back by a on the first and b on the second.
  // For a centred caption 40 wide at 90 degrees with b = 0, the offset is (0, 20): the text starts
  // 20 below the point and runs up through it.
  const int64_t x = int64_t{P.X} + Cap.dx + Round<int64_t>(-a * std::cos(t) - b * std::sin(t));
  const int64_t y = int64_t{P.Y} + Cap.dy + Round<int64_t>(a * std::sin(t) - b * std::cos(t));
  // dx and dy are added in 64 bits and the result clamped, so a far-off caption does not wrap
  // round into the picture.
  C.TextOut(static_cast<int32_t>(std::clamp<int64_t>(x, INT32_MIN, INT32_MAX)),
            static_cast<int32_t>(std::clamp<int64_t>(y, INT32_MIN, INT32_MAX)), Cap.Text);
}

}  // namespace

// ---- paint -----------------------------------------------------------------------------------

void TGeoMap::Paint() {
  TCustomControl::Paint();
  // Set by RenderInto, so that a handler which calls Paint during an off-screen render does not
  // draw that render's view on the control.
  if (FSuppressPaint) {
    // Nothing drawn: the mouse's figures still stand.
    FWindFigure.Keep();
    FBandFigure.Keep();
    FMouseBox.Keep();
    return;
  }
  TRenderView v;
  v.W = Width();
  v.H = Height();
  v.M = FMagnify;
  v.T = FTopLeft;
  ConstructInternalMapImg(Canvas(), v);
}

// Order is what matters here: whatever is drawn later covers what came before. A control that is
// not visible skips the map on screen, but an off-screen render draws it all the same.
void TGeoMap::ConstructInternalMapImg(TCanvas& C, const TRenderView& V) {
  LinePen(C, C.Pen().Color());
  // Captions alter the canvas font, so each render starts again from the control's.
  C.Font().Assign(&Font());
  if (ComponentState().Contains(csDesigning) || FMapImgName.empty()) {
    C.Brush().SetStyle(bsSolid);
    C.Brush().SetColor(FColorBakGnd);
    C.Pen().SetColor(FColorBakGnd);
    C.Rectangle(0, 0, V.W, V.H);
    C.Font().SetColor(FFrameColor);
    C.TextOut(10, 10, FEmptyMsg);
  } else if (Visible() || !V.Screen) {
    // The returned rectangle is the part of the picture that shows image pixels; when it is empty,
    // the clip leaves nothing of the layers below.
    const TRect image = DrawMapImage(C, V);
    // What is drawn over the map stays on it.
    const TClipTo clip(C, image);
    detail::CallApplication(OnBeforeRenderData, this, C);
    if (FShowGrat != sgNone) {
      DrawGraticule(C, V);
      DrawUTMGrid(C, V);
    }
    DrawLandMarks(C, V);
    detail::CallApplication(OnDataRendered, this, C);
    // Comes after OnDataRendered, so the highlighted landmark also lies over what the application
    // drew there.
    DrawHighLight(C, V);
  }
  // Outside the clip's scope, so trace lines may run over the background, and they are drawn even
  // when no map is loaded.
  DrawMouseTrace(C, V);
  LinePen(C, C.Pen().Color());
  if (V.Screen)
    DrawFrame(C, FFrameStyle, 0, 0, V.W - 1, V.H - 1, FColWhiteLine, clSilver, FColGrayLine, FColBlackLine, clBlack);
}

// The visible part of the image, from the cache below CacheMagLimit; the
// background only where the image leaves pixels uncovered.
TRect TGeoMap::DrawMapImage(TCanvas& C, const TRenderView& V) {
  const double M = V.M;
  const int64_t iw = GrafBmp->Width(), ih = GrafBmp->Height();
  C.SetCopyMode(cmSrcCopy);
  const bool cached = V.Screen && M < FCacheMagLimit;
  // The cache holds the whole image scaled by M. Only a change of magnification or smoothing
  // rebuilds it; panning just moves the source rectangle.
  if (cached && (FCacheMag != M || FCacheAA != FAntiAlias)) {
    FImgCache->SetSize(Round<int32_t>(iw * M), Round<int32_t>(ih * M));
    TCanvas& k = FImgCache->Canvas();
    k.SetCopyMode(cmSrcCopy);
    k.SetStretchBltMode(FAntiAlias ? smHalftone : smColorOnColor);
    k.StretchDraw(TRect(0, 0, FImgCache->Width(), FImgCache->Height()), *GrafBmp);
    FCacheMag = M;
    FCacheAA = FAntiAlias;
  }
  TRect src;
  int64_t sw, sh;
  const TBitmap* img;
  if (cached) {
    img = FImgCache.get();
    sw = img->Width();
    sh = img->Height();
    // The cache is already scaled, so the origin is converted to cache pixels and the copy is 1:1.
    // With M = 0.25, T.X = 200 becomes 50.
    const int32_t x = Round<int32_t>(V.T.X * M), y = Round<int32_t>(V.T.Y * M);
    // Added in 64 bits and capped, as a far-off origin plus the width could pass the 32-bit range.
    src = TRect(x, y, static_cast<int32_t>(std::min<int64_t>(int64_t{x} + V.W, INT32_MAX)),
                static_cast<int32_t>(std::min<int64_t>(int64_t{y} + V.H, INT32_MAX)));
  } else {
    img = GrafBmp.get();
    sw = iw;
    sh = ih;
    // Here the source is in unscaled image pixels and the copy does the scaling: V.W = 800 at M =
    // 2 from T.X = 100 reads 100 to 500.
    src = TRect(V.T.X, V.T.Y, Round<int32_t>(V.W / M + V.T.X), Round<int32_t>(V.H / M + V.T.Y));
  }
  // Every target pixel shows an image pixel when the window lies inside the
  // image; otherwise the background fills what the image leaves.
  const bool covered = src.Left >= 0 && src.Top >= 0 && src.Right <= sw && src.Bottom <= sh &&
                       src.Right > src.Left && src.Bottom > src.Top;
  if (!covered) {
    C.Brush().SetStyle(bsSolid);
    C.Brush().SetColor(FColorBakGnd);
    C.Pen().SetColor(FColorBakGnd);
    C.Rectangle(0, 0, V.W, V.H);
  }
  // The cached picture was smoothed when it was built, so only a direct copy is smoothed here.
  const bool smooth = !cached && FAntiAlias;
  C.SetStretchBltMode(smooth ? smHalftone : smColorOnColor);
  C.CopyRect(TRect(0, 0, V.W, V.H), *img, src);
  const int64_t spanW = int64_t{src.Right} - src.Left, spanH = int64_t{src.Bottom} - src.Top;
  // Keeps ShownSpan from dividing by zero. At a very high magnification the source span itself can
  // round to 0: V.W = 100 at M = 1000 is a tenth of a pixel.
  if (V.W <= 0 || V.H <= 0 || spanW <= 0 || spanH <= 0 || sw <= 0 || sh <= 0) return TRect(0, 0, 0, 0);
  // At equal sizes each target pixel draws from exactly one source pixel, so the wider footprint
  // of smoothing does not apply.
  const bool scaled = smooth && (V.W != spanW || V.H != spanH);
  int32_t x0, x1, y0, y1;
  ShownSpan(V.W, src.Left, spanW, sw, scaled, x0, x1);
  ShownSpan(V.H, src.Top, spanH, sh, scaled, y0, y1);
  return x0 < x1 && y0 < y1 ? TRect(x0, y0, x1, y1) : TRect(0, 0, 0, 0);
}

// The parabolic model fits and draws each calibration line by itself and returns. The other models
// step through latitudes and longitudes between the calibrated corners and convert each vertex
// with CalcPixelCoords.
void TGeoMap::DrawGraticule(TCanvas& C, const TRenderView& V) {
  const TMapping m2c{V.M, V.T};
  LinePen(C, FColorGratLine);
  const bool lines = FShowGrat == sgLines || FShowGrat == sgPointsAndLines;
  const bool points = FShowGrat == sgPoints || FShowGrat == sgPointsAndLines ||
                      (FCalibModel == cmUTM && FShowGrat == sgPointsAndUTMGrid);
  const TCalibData& d = FCalibData;
  if (FCalibModel == cmParabolicIp) {
    // Counts from the calibration data are clamped to the array sizes before they serve as loop
    // bounds.
    const int32_t nl = std::clamp(d.NumCalLines, 0, MaxCalLines);
    TCurveFit fit(nullptr);
    for (int32_t i = 0; i < nl; ++i) {
      const TCalibLine& l = d.CalLines[static_cast<size_t>(i)];
      const int32_t np = std::clamp(l.NumPoints, 0, MaxCalLinePoints);
      const bool parallel = l.LineType == gtlParallel;
      // A line of fewer than 3 points has no parabola yet (its points still show).
      if (lines && np >= 3) {
        C.Pen().SetColor(FColorGratLine);
        double k0 = 0, k1 = 0, k2 = 0, q = 0;
        bool fitted = true;
        // The fit object is shared by all lines, so the previous line's points have to be cleared
        // first.
        fit.Init();
        for (int32_t k = 0; k < np; ++k) {
          const TPoint p = l.CalPoints[static_cast<size_t>(k)];
          // A parallel is fitted as y over x and a meridian as x over y, so that a nearly vertical
          // line is still a function of its variable.
          if (parallel)
            fit.EnterStatValue(p.X, p.Y);
          else
            fit.EnterStatValue(p.Y, p.X);
        }
        try {
          fit.CalcParabolFit(k0, k1, k2, q);
        } catch (const std::exception&) {
          // A failed fit costs only this line; its points and the other lines are still drawn.
          fitted = false;
        }
        if (fitted) {
          // One vertex per image pixel along the control, at most 100000.
          const double from = parallel ? V.T.X : V.T.Y, span = (parallel ? V.W : V.H) / V.M;
          // A view 800 wide at M = 0.5 spans 1600 image pixels: count 1601, step 1. A span of
          // 250000 gives count 250001 and step 3.
          const double count = std::ceil(span) + 1;
          const double step = count > 100000 ? std::ceil(count / 100000) : 1;
          std::vector<TPoint> pts;
          for (double t = from;; t += step) {
            const double v = std::nearbyint(k0 + k1 * t + k2 * t * t);
            pts.push_back(parallel ? m2c(t, v) : m2c(v, t));
            // Tested after the vertex is added, so the last one lies on or beyond the far edge and
            // the curve does not stop short of it.
            if (t >= from + span) break;
          }
          C.Polyline(pts);
        }
      }
      if (points)
        for (int32_t k = 0; k < np; ++k) {
          const TPoint p = l.CalPoints[static_cast<size_t>(k)];
          CalibMarker(C, m2c(p.X, p.Y), FColorGratPoints, V.W, V.H);
        }
    }
    return;
  }
  if (FCalibModel != cmBiquadraticPn && FCalibModel != cmConicConformal && FCalibModel != cmMillerCylindrical &&
      FCalibModel != cmEquiRect && FCalibModel != cmUTM)
    return;
  const int32_t nq = std::clamp(d.NumCalQuads, 0, MaxCalQuads);
  // Lines need at least 6 calibration points for cmBiquadraticPn and 3 for the other models; the
  // markers below show with fewer.
  if (lines && nq > (FCalibModel == cmBiquadraticPn ? 5 : 2)) {
    const TCornerArray& c = d.Corners;
    // The outermost corner on each side is taken, so a map that is slightly turned is covered in
    // full.
    const double latLo = std::min(c[gcoBottomLeft].Latit, c[gcoBottomRight].Latit);
    const double latHi = std::max(c[gcoTopLeft].Latit, c[gcoTopRight].Latit);
    const double longLo = std::min(c[gcoTopLeft].Longit, c[gcoBottomLeft].Longit);
    const double longHi = std::max(c[gcoTopRight].Longit, c[gcoBottomRight].Longit);
    C.Pen().SetColor(FColorGratLine);
    // Segments per line. A meridian of the conic and Miller models is a single straight segment,
    // so if either end fails to convert the whole meridian is missing.
    const int32_t nPar = FCalibModel == cmEquiRect || FCalibModel == cmUTM ? 10 : 100;
    const int32_t nMer = FCalibModel == cmBiquadraticPn ? 100 : FCalibModel == cmEquiRect || FCalibModel == cmUTM ? 10 : 1;
    // Vertices that do not convert break the line.
    const auto pix = [&](double lat, double lon, TPoint& P) {
      // Given values up front because P is computed even when the conversion fails.
      int32_t x = 0, y = 0;
      const bool ok = CalcPixelCoords(lat, lon, x, y);
      P = m2c(x, y);
      return ok;
    };
    // For latitudes 47.25 to 47.95 the automatic spacing gives F = 10 and parallels at 47.2, 47.3
    // and so on up to 47.9.
    ForGridValues(
        latLo, LinesPerDegree(FGratLineDist, latHi - latLo), [&](double h) { return latHi > h; },
        [&](double h) {
          // Local to one parallel, so its destructor draws this line before the next begins.
          TBrokenLine line(C);
          for (int32_t i = 0; i <= nPar; ++i) {
            TPoint P;
            const bool ok = pix(h, longLo + i * (longHi - longLo) / nPar, P);
            line.Add(ok, P);
          }
        });
    ForGridValues(
        longLo, LinesPerDegree(FGratLineDist, longHi - longLo), [&](double h) { return longHi > h; },
        [&](double h) {
          TBrokenLine line(C);
          for (int32_t i = 0; i <= nMer; ++i) {
            TPoint P;
            const bool ok = pix(latLo + i * (latHi - latLo) / nMer, h, P);
            line.Add(ok, P);
          }
        });
  }
  if (points)
    for (int32_t k = 0; k < nq; ++k) {
      const TCalQuad& q = d.CalQuads[static_cast<size_t>(k)];
      CalibMarker(C, m2c(q.MapX, q.MapY), FColorGratPoints, V.W, V.H);
    }
}

void TGeoMap::DrawUTMGrid(TCanvas& C, const TRenderView& V) {
  if (FCalibModel != cmUTM || std::clamp(FCalibData.NumCalQuads, 0, MaxCalQuads) <= 2) return;
  if (FShowGrat != sgUTMGrid && FShowGrat != sgPointsAndUTMGrid) return;
  const TMapping m2c{V.M, V.T};
  LinePen(C, FColorGratLine);
  const TCornerArray& c = FCalibData.Corners;
  double nbl, ebl, nbr, ebr, ntl, etl;
  ProjectUTM(c[gcoBottomLeft].Latit, c[gcoBottomLeft].Longit, nbl, ebl);
  ProjectUTM(c[gcoBottomRight].Latit, c[gcoBottomRight].Longit, nbr, ebr);
  ProjectUTM(c[gcoTopLeft].Latit, c[gcoTopLeft].Longit, ntl, etl);
  // With no distance set, about a tenth of the map's height in northing, passed through Round125
  // and kept at 1 or more so that F stays finite.
  const double spacing = FUTMGridDist > 0 ? FUTMGridDist : std::max(Round125(std::fabs(ntl - nbl) / 10), 1.0);
  const double F = 1 / spacing;
  const int32_t iw = FMapImgWidth, ih = FMapImgHeight;
  // The image's extent in control pixels.
  const TPoint lo = m2c(0, 0), hi = m2c(iw, ih);
  TSLine line(nullptr);
  // Grid lines are computed from edge to edge of the image and may leave it at the top or bottom
  // when the grid is turned, so each is cut to the image's extent.
  const auto draw = [&](TPoint P1, TPoint P2) {
    if (!line.LineFrom2Points(P1.X, P1.Y, P2.X, P2.Y)) return;
    double x1, y1, x2, y2;
    if (!line.ClipBox(lo.X, lo.Y, hi.X, hi.Y, x1, y1, x2, y2)) return;
    C.MoveTo(Round<int32_t>(x1), Round<int32_t>(y1));
    C.LineTo(Round<int32_t>(x2), Round<int32_t>(y2));
  };
  // Runs up to one spacing beyond the top left corner's northing. A line that falls outside the
  // image is removed by the clipping in draw.
  ForGridValues(
      nbl, F, [&](double h) { return h < ntl + 1 / F; },
      [&](double h) { draw(m2c(0, CalcUTMyFromNorthingX(h, 0)), m2c(iw, CalcUTMyFromNorthingX(h, iw))); });
  ForGridValues(
      ebl, F, [&](double h) { return ebr > h; },
      [&](double h) { draw(m2c(CalcUTMxFromEastingY(h, 0), 0), m2c(CalcUTMxFromEastingY(h, ih), ih)); });
}

void TGeoMap::DrawLandMarks(TCanvas& C, const TRenderView& V) {
  C.Pen().SetColor(clLime);
  const int32_t N = FNumLandMarks;
  if (N <= 0) return;
  // Held for the whole method, because references into FLandMarks stay in use across the calls to
  // the application's handler.
  const geomap::TLandMarkLock lock(FLMLocks);
  const TMapping m2c{V.M, V.T};
  double q = 1;
  if (N > FLMRandSampleLimit) {
    // Thinned out to about LMRandomDisplayThreshold landmarks of the visible area.
    TCornerArray corners;
    // The view's corners are turned back into latitudes and longitudes, so landmarks can be
    // counted by position without computing pixels for each.
    const TPoint cp[4] = {{0, 0}, {0, V.H}, {V.W, V.H}, {V.W, 0}};  // TCorners order
    for (size_t k = 0; k < 4; ++k) {
      const TPoint p = m2c.Back(cp[k].X, cp[k].Y);
      bool valid;
      corners[k] = {CalcLatitude(p, valid), CalcLongitude(p, valid)};
    }
    int32_t count = 0;
    for (int32_t i = 0; i < N; ++i) {
      const TLandMark& l = FLandMarks[static_cast<size_t>(i)];
      if (FLMClassVisible[l.ClassFlag] && PositionInMap(l.Latitude, l.Longitude, corners)) ++count;
    }
    // q is the share of landmarks to draw: a limit of 1000 with 4000 in view gives 0.25. It stays
    // 1 when those in view are within the limit, however many there are in total.
    if (count > FLMRandSampleLimit) q = static_cast<double>(FLMRandSampleLimit) / count;
  }
  for (int32_t i = 0; i < N; ++i) {
    const TLandMark& l = FLandMarks[static_cast<size_t>(i)];
    if (!FLMClassVisible[l.ClassFlag] || !BRandom(q)) continue;
    int32_t x, y;
    if (!CalcPixelCoords(l.Latitude, l.Longitude, x, y)) continue;
    const TPoint P = m2c(x, y);
    bool handled = false;
    // Called before the test against the view, so the handler also gets landmarks that lie outside
    // the picture. One it reports as handled gets neither symbol nor caption.
    detail::CallApplication(OnDrawLandmark, this, handled, C, P, l);
    if (handled || P.X <= 0 || P.X >= V.W || P.Y <= 0 || P.Y >= V.H) continue;
    const TSymbolProperties& s = l.SymbolProps;
    // Inside the loop because the handler, or the previous caption with its clear brush, may have
    // changed pen and brush.
    SymbolTools(C);
    geomap::DrawSymbol(C, P.X, P.Y, s.Kind, s.FGColor, s.BGColor, s.Size, s.Direction, s.Length, s.Transparent);
    if (!l.Caption.Text.empty()) DrawCaption(C, P, l.Caption, Font().Quality());
  }
}

void TGeoMap::DrawHighLight(TCanvas& C, const TRenderView& V) {
  // FHighLM counts from 1, and 0 means no highlight; an index beyond the present landmarks is
  // ignored.
  if (FHighLM <= 0 || FHighLM > FNumLandMarks) return;
  const geomap::TLandMarkLock lock(FLMLocks);
  const TLandMark& l = FLandMarks[static_cast<size_t>(FHighLM - 1)];
  int32_t x, y;
  if (!FLMClassVisible[l.ClassFlag] || !CalcPixelCoords(l.Latitude, l.Longitude, x, y)) return;
  const TPoint P = TMapping{V.M, V.T}(x, y);
  bool handled = false;
  detail::CallApplication(OnDrawLandmark, this, handled, C, P, l);
  if (handled || P.X <= 0 || P.X >= V.W || P.Y <= 0 || P.Y >= V.H) return;
  const TSymbolProperties& s = l.SymbolProps;
  SymbolTools(C);
  // Kind, size and direction are the landmark's own; only the colours and transparency are the
  // highlight's. No caption is drawn here.
  geomap::DrawSymbol(C, P.X, P.Y, s.Kind, FHighLMColFG, FHighLMColBG, s.Size, s.Direction, s.Length, FHighLMTrans);
}

// Points are stored in map-image pixels, so the trace follows pan and zoom. A segment takes colour
// and mode from its later point, and a lone point draws nothing.
void TGeoMap::DrawMouseTrace(TCanvas& C, const TRenderView& V) {
  const int32_t n = std::clamp(FNumMTrace, 0, geomap::MaxTracePoints);
  if (n == 0) return;
  const TMapping m2c{V.M, V.T};
  TPen& pen = C.Pen();
  LinePen(C, pen.Color());
  for (int32_t i = 1; i < n; ++i) {
    const TColoredPoint& a = FMTrace[static_cast<size_t>(i - 1)];
    const TColoredPoint& b = FMTrace[static_cast<size_t>(i)];
    if (a.Flag & 1) continue;  // the stroke ended at a
    pen.SetColor(b.Color);
    pen.SetMode(b.Flag & 2 ? pmXor : pmCopy);
    const TPoint p = m2c(a.X, a.Y), q = m2c(b.X, b.Y);
    C.MoveTo(p.X, p.Y);
    C.LineTo(q.X, q.Y);
    // Put back after each segment, so an inverting stroke does not leave XOR mode on for the
    // drawing that follows.
    pen.SetMode(pmCopy);
  }
}

// ---- mouse trace ----------------------------------------------------------------------------

void TGeoMap::ClearMouseTrace() {
  // Only the count is reset; MouseMove overwrites the old points as a new trace grows.
  FNumMTrace = 0;
  Paint();
}

// idx counts from 1. On success X is the longitude and Y the latitude. A Flag of 0xFFFF marks a
// bad index or a point that does not convert; in the second case X and Y still hold map-image
// pixels.
TColoredPoint TGeoMap::MouseTrace(int32_t idx) const {
  TColoredPoint p;
  if (idx < 1 || idx > FNumMTrace) {
    p.Flag = 0xFFFF;
    return p;
  }
  p = FMTrace[static_cast<size_t>(idx - 1)];
  const int32_t x = Round<int32_t>(p.X), y = Round<int32_t>(p.Y);
  bool v1 = false, v2 = false;
  const double lat = CalcLatitude(x, y, v1);
  const double lon = v1 ? CalcLongitude(x, y, v2) : 0;
  if (v1 && v2) {
    p.X = lon;
    p.Y = lat;
  } else {
    p.Flag = 0xFFFF;
  }
  return p;
}

// ---- clipboard, export, printing ------------------------------------------------------------

void TGeoMap::CopyToClipboard() {
  const int32_t W = Width(), H = Height();
  TBitmap b(W, H);
  TCanvas& c = b.Canvas();
  c.SetCopyMode(cmSrcCopy);
  // Copies what the control shows now instead of rendering again. The outer two pixels, where the
  // frame lies, are left out and a black outline is drawn there.
  c.CopyRect(TRect(2, 2, W - 2, H - 2), Surface(), TRect(2, 2, W - 2, H - 2));
  c.Pen().SetColor(clBlack);
  c.MoveTo(1, 1);
  c.LineTo(W - 2, 1);
  c.LineTo(W - 2, H - 2);
  c.LineTo(1, H - 2);
  c.LineTo(1, 1);
  Clipboard().Assign(b);
}

void TGeoMap::RenderInto(TBitmap& Bitmap, const TRenderView& V) {
  // Multiplied in 64 bits and tested before anything is allocated or the control's view is
  // touched.
  if (uint64_t(V.W) * uint64_t(V.H) > MaxImagePixels())
    throw EQELGeoMapError(ComponentMessage(
        this, "picture of " + std::to_string(V.W) + " x " + std::to_string(V.H) + " pixels is too large"));
  Bitmap.SetSize(V.W, V.H);
  // The view of the render stands for the control's while handlers run.
  struct TSaved {
    TGeoMap& Map;
    TPoint T;
    double M;
    bool Suppress;
    // A destructor, so the control gets its own view back even when a handler or the drawing
    // throws.
    ~TSaved() {
      Map.FTopLeft = T;
      Map.FMagnify = M;
      Map.FSuppressPaint = Suppress;
    }
  } saved{*this, FTopLeft, FMagnify, FSuppressPaint};
  // From here on, coordinate conversions that a handler asks of the map match the picture being
  // rendered.
  FTopLeft = V.T;
  FMagnify = V.M;
  FSuppressPaint = true;
  ConstructInternalMapImg(Bitmap.Canvas(), V);
}

void TGeoMap::CopyEntireMapToClipboard() {
  if (FMapImgName.empty() || FMapImgWidth <= 0 || FMapImgHeight <= 0) return;
  TRenderView v;
  v.W = FMapImgWidth;
  v.H = FMapImgHeight;
  // Off screen there is no frame and no use of the image cache, so the cache for the current
  // magnification survives an export.
  v.Screen = false;
  TBitmap b;
  RenderInto(b, v);
  Clipboard().Assign(b);
}

void TGeoMap::CopyToBMP(TBitmap& DestBmp, TPoint TopLeft, double MagFact, int32_t PosHoriz, int32_t PosVert,
                        int32_t Width, int32_t Height) {
  if (!(MagFact > 0) || !std::isfinite(MagFact) || Width <= 0 || Height <= 0) return;
  TRenderView v;
  v.W = Width;
  v.H = Height;
  v.M = MagFact;
  v.T = TopLeft;
  v.Screen = false;
  TBitmap pic;
  RenderInto(pic, v);
  // The target grows to the right and down when needed and never shrinks: 640 wide with PosHoriz =
  // 600 and Width = 100 becomes 700.
  const int64_t w = std::max<int64_t>(DestBmp.Width(), int64_t{PosHoriz} + Width);
  const int64_t h = std::max<int64_t>(DestBmp.Height(), int64_t{PosVert} + Height);
  if (static_cast<uint64_t>(w) * static_cast<uint64_t>(h) > MaxImagePixels() || w > INT32_MAX || h > INT32_MAX)
    throw EQELGeoMapError(ComponentMessage(
        this, "picture of " + std::to_string(w) + " x " + std::to_string(h) + " pixels is too large"));
  // Left alone when the picture already fits.
  if (w != DestBmp.Width() || h != DestBmp.Height()) DestBmp.SetSize(static_cast<int32_t>(w), static_cast<int32_t>(h));
  TCanvas& c = DestBmp.Canvas();
  // The bitmap belongs to the caller, so its copy mode is put back after drawing.
  const TCopyMode mode = c.CopyMode();
  c.SetCopyMode(cmSrcCopy);
  c.Draw(PosHoriz, PosVert, pic);
  c.SetCopyMode(mode);
}

namespace {

// Printer pixels per map-image pixel at a map scale of 1 : Scale.
double PrintDots(double Resolution, int32_t Scale) {
  if (!(Resolution > 0) || !std::isfinite(Resolution) || Scale < 1) return 0;
  // Resolution is metres per map pixel, and 0.0254 turns the printer's dots per inch into dots per
  // metre. At 5 m per pixel, 600 dpi and 1 : 25000 this is 3000 / 635, about 4.72 dots per map
  // pixel.
  return Resolution * Printer().Resolution() / (0.0254 * Scale);
}

TPrinter& RunningPrinter() {
  TPrinter& p = Printer();
  if (!p.Printing()) throw EPrinter("Printing not in progress");
  return p;
}

}  // namespace

void TGeoMap::CalcExtentsOfPrint(const TRect& MapWindow, int32_t Scale, int32_t& Width, int32_t& Height) {
  const double dots = PrintDots(FCalibData.Resolution, Scale);
  // The absolute difference lets the window's corners come in either order. Invalid input makes
  // dots 0 and the extent 0 x 0, for which CopyToOpenPrinter draws nothing.
  Width = Round<int32_t>(std::fabs(static_cast<double>(MapWindow.Right) - MapWindow.Left) * dots);
  Height = Round<int32_t>(std::fabs(static_cast<double>(MapWindow.Bottom) - MapWindow.Top) * dots);
}

void TGeoMap::CopyToOpenPrinter(const TRect& MapWindow, int32_t Scale, int32_t PosHoriz, int32_t PosVert) {
  int32_t w, h;
  CalcExtentsOfPrint(MapWindow, Scale, w, h);
  CopyToOpenPrinter(TPoint{std::min(MapWindow.Left, MapWindow.Right), std::min(MapWindow.Top, MapWindow.Bottom)},
                    Scale, PosHoriz, PosVert, w, h);
}

void TGeoMap::CopyToOpenPrinter(TPoint TopLeft, int32_t Scale, int32_t PosHoriz, int32_t PosVert, int32_t Width,
                                int32_t Height) {
  // Comes first, so a missing print job is reported even when there would be nothing to draw.
  TPrinter& printer = RunningPrinter();
  const double dots = PrintDots(FCalibData.Resolution, Scale);
  if (!(dots > 0) || Width <= 0 || Height <= 0) return;
  TRenderView v;
  v.W = Width;
  v.H = Height;
  // The map is rendered at the printer's own resolution, so the picture is then drawn pixel for
  // pixel without stretching.
  v.M = dots;
  v.T = TopLeft;
  v.Screen = false;
  TBitmap pic;
  RenderInto(pic, v);
  printer.Canvas().SetCopyMode(cmSrcCopy);
  printer.Canvas().Draw(PosHoriz, PosVert, pic);
}

// Prints the control's current view. x and y are the upper left corner on entry and the lower
// right one on return, so a caller can place more beside or below it.
void TGeoMap::CopyToOpenPrinter(int32_t& x, int32_t& y, double ScaleF) {
  TPrinter& printer = RunningPrinter();
  // Zero, negative and NaN factors all become 1; the next line caps large ones at 100.
  if (!(ScaleF > 0)) ScaleF = 1;
  ScaleF = std::min(ScaleF, 100.0);
  TRenderView v;
  v.W = Width();
  v.H = Height();
  v.M = FMagnify;
  v.T = FTopLeft;
  TBitmap pic;
  RenderInto(pic, v);
  // Printer dots per screen pixel, so that ScaleF = 1 keeps the size it has on screen: 600 dpi
  // against 96 gives 6.25, and 800 pixels become 5000 dots.
  const double dots = ScaleF * printer.Resolution() / ScreenPixelsPerInch;
  const int32_t right = ClampToInt<int32_t>(x + std::nearbyint(pic.Width() * dots));
  const int32_t bottom = ClampToInt<int32_t>(y + std::nearbyint(pic.Height() * dots));
  TCanvas& c = printer.Canvas();
  c.SetCopyMode(cmSrcCopy);
  c.SetStretchBltMode(smHalftone);
  c.StretchDraw(TRect(x, y, right, bottom), pic);
  x = right;
  y = bottom;
}

void TGeoMap::PrintIt(double ScaleF) {
  TPrinter& printer = Printer();
  // Outside the try block, so Abort is called only for a document that has begun.
  printer.BeginDoc();
  try {
    int32_t x = 0, y = 0;
    CopyToOpenPrinter(x, y, ScaleF);
  } catch (...) {
    // The job must not stay open after a failure; the exception still reaches the caller.
    printer.Abort();
    throw;
  }
  printer.EndDoc();
}

}  // namespace qel
