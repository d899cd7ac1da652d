// Painting the chart: the chart image (background, shadow, caption, axes),
// the plot image (background or image or area, grid, items, text labels,
// frame, mouse trace), the crosshairs over both, and the quick crosshair
// refresh that reuses the plot image of the last paint.

#include <algorithm>
#include <cmath>
#include <string>

#include "qel/charts/Qel_rchart.h"
#include "qel/charts/detail/CanvasTools.h"

namespace qel {

namespace {

constexpr int32_t kPixLimit = 30000;
// Bounds the lines of one family and, for gsPoints, the points of the whole grid, so a tiny step
// cannot stall a paint.
constexpr int32_t kMaxGridLines = 1000;

int32_t ClampPix(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, -kPixLimit, kPixLimit)); }
int32_t RoundClamp(double v) {
  // A NaN becomes the pixel limit. Other values are cut to 1e12 before the cast, because casting a
  // double that int64_t cannot hold is undefined.
  if (std::isnan(v)) return kPixLimit;
  return ClampPix(static_cast<int64_t>(std::nearbyint(std::clamp(v, -1e12, 1e12))));
}

// The decade and leading digit of a positive value: v ~ m 10^e.
void DecadeOf(double v, int32_t& e, double& m) {
  double lg = std::log10(v);
  const double r = std::nearbyint(lg);
  // The log10 of a power of ten may come out a hair low, and floor would then give the decade
  // below; such values are snapped first. 300 gives e 2 and m 3; m can also round up to 10, as for
  // 970.
  if (std::abs(lg - r) < 1e-14) lg = r;
  e = static_cast<int32_t>(std::floor(lg));
  m = std::nearbyint(std::pow(10.0, lg - e));
}

// Saves and restores the pen and brush attributes an overlay changes.
struct TPenBrushSaver {
  TCanvas& C;
  TColor PenColor;
  int32_t PenWidth;
  TPenStyle PenStyle;
  TPenMode PenMode;
  TBrushStyle BrushStyle;
  explicit TPenBrushSaver(TCanvas& Canvas)
      : C(Canvas), PenColor(C.Pen().Color()), PenWidth(C.Pen().Width()), PenStyle(C.Pen().Style()),
        PenMode(C.Pen().Mode()), BrushStyle(C.Brush().Style()) {}
  ~TPenBrushSaver() {
    C.Pen().SetColor(PenColor);
    C.Pen().SetWidth(PenWidth);
    C.Pen().SetStyle(PenStyle);
    C.Pen().SetMode(PenMode);
    C.Brush().SetStyle(BrushStyle);
  }
};

void CanvasLine(TCanvas& c, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  c.MoveTo(x1, y1);
  c.LineTo(x2, y2);
}

}  // namespace

// ---- background image object ---------------------------------------------------------

void TBakGndImg::ResetComp() {
  // The fields are written directly, so OnChange does not fire; a caller that wants a repaint must
  // ask for it.
  FName.clear();
  FIncldPath = false;
  FFillMode = bfStretch;
  FBGAreaMode = bamNone;
  FBGAreaColor = 0xDDDDDD;
  FBGAreaLeft = -1;
  FBGAreaRight = 1;
  FBGAreaTop = 1;
  FBGAreaBottom = -1;
}

void TBakGndImg::Changed() {
  if (OnChange) OnChange(this);
}

namespace {
std::string FileNamePart(const std::string& Path) {
  // Both kinds of slash count. A path without one is returned whole, and one ending in a slash
  // gives an empty name.
  const size_t k = Path.find_last_of("/\\");
  return k == std::string::npos ? Path : Path.substr(k + 1);
}
}  // namespace

void TBakGndImg::SetName(const std::string& Value) {
  FName = FIncldPath ? Value : FileNamePart(Value);
  Changed();
}
void TBakGndImg::SetIncludePath(bool Value) {
  FIncldPath = Value;
  // Dropping the path is final: setting the flag again later does not bring it back.
  if (!Value) FName = FileNamePart(FName);
  Changed();
}
void TBakGndImg::SetFillMode(TBkgFill Value) {
  FFillMode = Value;
  Changed();
}
void TBakGndImg::SetAreaMode(TBGAreaMode Value) {
  FBGAreaMode = Value;
  Changed();
}
void TBakGndImg::SetAreaColor(TColor Value) {
  FBGAreaColor = Value;
  Changed();
}
void TBakGndImg::SetAreaLeft(double Value) {
  FBGAreaLeft = Value;
  Changed();
}
void TBakGndImg::SetAreaRight(double Value) {
  FBGAreaRight = Value;
  Changed();
}
void TBakGndImg::SetAreaTop(double Value) {
  FBGAreaTop = Value;
  Changed();
}
void TBakGndImg::SetAreaBottom(double Value) {
  FBGAreaBottom = Value;
  Changed();
}

void TBakGndImg::Assign(const TPersistent* Source) {
  if (const auto* s = dynamic_cast<const TBakGndImg*>(Source)) {
    FName = s->FName;
    FIncldPath = s->FIncldPath;
    FFillMode = s->FFillMode;
    FBGAreaMode = s->FBGAreaMode;
    FBGAreaColor = s->FBGAreaColor;
    FBGAreaLeft = s->FBGAreaLeft;
    FBGAreaRight = s->FBGAreaRight;
    FBGAreaTop = s->FBGAreaTop;
    FBGAreaBottom = s->FBGAreaBottom;
    OnChange = s->OnChange;
    return;
  }
  TPersistent::Assign(Source);
}

void TBakGndImg::AssignTo(TPersistent* Dest) const {
  if (auto* d = dynamic_cast<TBakGndImg*>(Dest))
    d->Assign(this);
  else
    TPersistent::AssignTo(Dest);
}

void TCustomRChart::SetBackGroundImg(const TBakGndImg& Value) {
  // Assign overwrites OnChange with the source's, which would cut this chart off from later
  // changes; the chart's own handler is kept aside and put back.
  TNotifyEvent own = FBackGroundImg->OnChange;
  FBackGroundImg->Assign(&Value);
  FBackGroundImg->OnChange = std::move(own);
  ConditionalRepaint();
}

// ---- Paint ---------------------------------------------------------------------------------

bool TCustomRChart::MayPaint() {
  // A hidden chart is painted in the designer alone. When no paint follows, DrawFinish will not
  // renew the figures, so both are told to Keep instead.
  if (!FSuppressPaint && !ComponentState().Contains(csLoading) &&
      (Visible() || ComponentState().Contains(csDesigning)))
    return true;
  FFigure.Keep();
  FMouseBox.Keep();
  return false;
}

void TCustomRChart::SizePlotImage() {
  // The 1 counts the last pixel: Width 400 with rims 40, 20 and 5 gives 336 columns, 40 to 375 as
  // in InPlot. Rims larger than the control give size 0.
  GrafBmp->SetSize(std::max(Width() - RcLRim - RcRRim - F3DRim + 1, 0),
                   std::max(Height() - RcTRim - RcBRim - F3DRim + 1, 0));
}

void TCustomRChart::BuildImages(bool Monochrome, bool MouseTrace) {
  // The order matters: the chart image comes first because it runs AdjustScaling, the plot image
  // is sized before it is filled, and the trace goes on top of the data.
  ConstructChartBmp(ChartBmp->Canvas());
  SizePlotImage();
  InitGraf(GrafBmp->Canvas(), 0, 0, GrafBmp->Width(), GrafBmp->Height());
  ConstructDataBmp(*GrafBmp, 0, 0, Monochrome, 0);
  if (MouseTrace) DrawMouseTrace(0, 0, *GrafBmp);
}

void TCustomRChart::Paint() {
  TCustomControl::Paint();
  if (!MayPaint()) return;
  BuildImages(false, true);
  ChartBmp->Canvas().Draw(RcLRim, RcTRim, *GrafBmp);
  DrawFinish(0, 0, *ChartBmp, Canvas());
}

void TCustomRChart::ConstructChartBmp(TCanvas& Canvas) {
  ChartBmp->SetSize(Width(), Height());
  const int32_t W = ChartBmp->Width(), H = ChartBmp->Height(), S = F3DRim;
  Canvas.Pen().SetStyle(psSolid);
  Canvas.Pen().SetMode(pmCopy);
  Canvas.Pen().SetWidth(1);
  Canvas.Brush().SetStyle(bsSolid);
  Canvas.Brush().SetColor(RcWindCol);
  Canvas.Pen().SetColor(RcWindCol);
  Canvas.FillRect(TRect(0, 0, W, H));
  if (S > 0) {
    Canvas.Brush().SetColor(RcShadowBakCol);
    Canvas.Pen().SetColor(RcShadowBakCol);
    Canvas.FillRect(TRect(W - S, 0, W, S));
    Canvas.FillRect(TRect(0, H - S, S, H));
    Canvas.Brush().SetColor(FShadowColor);
    int32_t s0 = 0;
    // A flying shadow starts S - 1 pixels in and is edged in its own colour, so it stands apart
    // from the corner; otherwise it starts at the corner with a black edge, like the side of a
    // block.
    if (RcShadowStyle == ssFlying) {
      Canvas.Pen().SetColor(FShadowColor);
      s0 = S - 1;
    } else {
      Canvas.Pen().SetColor(clBlack);
    }
    const TPoint bottom[] = {{s0, H - S}, {S - 1, H - 1}, {W - 1, H - 1}, {W - S, H - S}};
    const TPoint right[] = {{W - S, H - S}, {W - 1, H - 1}, {W - 1, S - 1}, {W - S, s0}};
    Canvas.Polygon(bottom);
    Canvas.Polygon(right);
    Canvas.Pen().SetColor(clBlack);
    const TPoint outline[] = {{0, 0}, {W - S, 0}, {W - S, H - S}, {0, H - S}, {0, 0}};
    Canvas.Polyline(outline);
  }
  // caption
  Canvas.Pen().SetColor(FChartFrameCol);
  Canvas.Brush().SetStyle(bsClear);
  Canvas.Font().Assign(&Font());
  if (Canvas.IsPrinterCanvas()) SetCanvasFontSizeScaled(Canvas, Font().Size());
  std::string caption = FChartCaption;
  int32_t w = Canvas.TextWidth(caption);
  if (FCaptTrim > 0 && w > 0) {
    // FCaptTrim is a percentage of the plot width, and 0 turns trimming off. With a plot of 300,
    // FCaptTrim 100 and 40 characters 400 pixels wide, 40 * 300 / 400 - 2 = 28 characters stay,
    // followed by dots. A very narrow plot leaves the dots alone.
    const auto a = static_cast<int32_t>(std::nearbyint((W - S - RcLRim - RcRRim) * 0.01 * FCaptTrim));
    if (a < w) {
      const double keep = std::nearbyint(double(caption.size()) * a / w) - 2;
      caption = caption.substr(0, static_cast<size_t>(std::max(keep, 0.0))) + "...";
      w = Canvas.TextWidth(caption);
    }
  }
  // The position is an offset from the chosen anchor; alignment then shifts the text by its width
  // after trimming.
  int32_t x = FCaptPosX, y = FCaptPosY;
  switch (FCaptAnchorX) {
    case cahControlLeft: break;
    case cahChartLeft: x += RcLRim; break;
    case cahChartCenter: x += RcLRim + (W - RcLRim - RcRRim - S) / 2; break;
    case cahChartRight: x += W - RcRRim - S; break;
    case cahControlRight: x += W; break;
  }
  switch (FCaptAnchorY) {
    case cavControlTop: break;
    case cavChartTop: y += RcTRim; break;
    case cavChartCenter: y += RcTRim + (H - RcTRim - RcBRim - S) / 2; break;
    case cavChartBottom: y += H - RcBRim; break;
    case cavControlBottom: y += H; break;
  }
  if (FCaptAlignment == taRightJustify) x -= w;
  if (FCaptAlignment == taCenter) x -= w / 2;
  if (!caption.empty()) Canvas.TextOut(x, y, caption);

  // Scaling is adjusted before the axes take over their properties and paint.
  AdjustScaling();
  for (int axis = 0; axis < 2; ++axis)
    for (size_t i = 0; i < 2; ++i) {
      TScale& s = axis == 0 ? *FScalesX[i] : *FScalesY[i];
      const TScaleProps& p = axis == 0 ? static_cast<const TScaleProps&>(*FScalePropsX[i]) : *FScalePropsY[i];
      SetScaleProps(s, p);
      if (s.Visible()) s.ForcePaint();
    }
  if (OnScalesRendered) {
    const detail::TToolsKept kept(Canvas);
    OnScalesRendered(this, Canvas, 0, 0);
  }
}

// ---- plot background -------------------------------------------------------------------

void TCustomRChart::InitGraf(TCanvas& Canvas, int32_t Left, int32_t Top, int32_t W, int32_t H) {
  Canvas.Pen().SetStyle(psSolid);
  Canvas.Pen().SetMode(pmCopy);
  Canvas.Pen().SetWidth(1);
  Canvas.Brush().SetStyle(bsSolid);
  Canvas.Brush().SetColor(RcChartCol);
  FLastBrushCol = RcChartCol;
  Canvas.Pen().SetColor(FChartFrameCol);
  TBakGndImg& bg = *FBackGroundImg;
  if (!bg.FName.empty()) {
    bool loaded = true;
    try {
      AuxBmp->LoadFromFile(bg.FName);
    } catch (const std::exception&) {
      loaded = false;
    }
    // An image without extent counts as failed too, since the tile loop divides by its width and
    // height.
    if (!loaded || AuxBmp->Width() <= 0 || AuxBmp->Height() <= 0) {
      Canvas.FillRect(TRect(Left, Top, Left + W, Top + H));
      // The name is dropped so that later paints do not try the same file again. It is written to
      // the field, not through SetName, which would fire OnChange in the middle of a paint.
      bg.FName.clear();
      return;
    }
    const int32_t iw = AuxBmp->Width(), ih = AuxBmp->Height();
    switch (bg.FFillMode) {
      case bfSimple:
        Canvas.FillRect(TRect(Left, Top, Left + W, Top + H));
        Canvas.Draw(Left, Top, *AuxBmp);
        break;
      case bfStretch:
        Canvas.StretchDraw(TRect(Left, Top, Left + W, Top + H), *AuxBmp);
        break;
      case bfTile:
        // Rounds the count up: W 250 with tiles 100 wide gives 249 / 100 + 1 = 3 columns.
        for (int32_t c = 0; c < (W - 1) / iw + 1; ++c)
          for (int32_t r = 0; r < (H - 1) / ih + 1; ++r) Canvas.Draw(Left + c * iw, Top + r * ih, *AuxBmp);
        break;
    }
    return;
  }
  Canvas.Rectangle(Left, Top, Left + W, Top + H);
  if (bg.FBGAreaMode == bamNone) return;
  Canvas.Brush().SetColor(bg.FBGAreaColor);
  Canvas.Pen().SetColor(bg.FBGAreaColor);
  int32_t x1, y1, x2, y2;
  // The area's limits are data values on the active layer. R2M turns them into control pixels,
  // which are then clamped and moved into the target by taking off the rims.
  R2M(FActiveLayer, bg.FBGAreaLeft, bg.FBGAreaTop, x1, y1);
  R2M(FActiveLayer, bg.FBGAreaRight, bg.FBGAreaBottom, x2, y2);
  x1 = ClampPix(x1) - RcLRim + Left;
  y1 = ClampPix(y1) - RcTRim + Top;
  x2 = ClampPix(x2) - RcLRim + Left;
  y2 = ClampPix(y2) - RcTRim + Top;
  const int32_t L = Left, T = Top, R = Left + W, B = Top + H;
  // Each part is kept inside the plot area, so that an area beyond an edge fills nothing.
  auto fill = [&](int32_t l, int32_t t, int32_t r, int32_t b) {
    l = std::clamp(l, L, R);
    r = std::clamp(r, L, R);
    t = std::clamp(t, T, B);
    b = std::clamp(b, T, B);
    if (l < r && t < b) Canvas.FillRect(TRect(l, t, r, b));
  };
  switch (bg.FBGAreaMode) {
    case bamLeft: fill(L, T, x1, B); break;
    case bamRight: fill(x2, T, R, B); break;
    case bamTop: fill(L, T, R, y1); break;
    case bamBottom: fill(L, y2, R, B); break;
    case bamVStripe: fill(std::min(x1, x2), T, std::max(x1, x2), B); break;
    case bamHStripe: fill(L, std::min(y1, y2), R, std::max(y1, y2)); break;
    case bamRect: fill(std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)); break;
    case bamRectInv:
      // The outside of the rectangle in four parts: full-width strips above and below, then the
      // left and right pieces between y1 and y2, so that no part overlaps another.
      fill(L, T, R, y1);
      fill(L, y2, R, B);
      fill(L, y1, x1, y2);
      fill(x2, y1, R, y2);
      break;
    case bamVStripeInv:
      fill(L, T, x1, B);
      fill(x2, T, R, B);
      break;
    case bamHStripeInv:
      fill(L, T, R, y1);
      fill(L, y2, R, B);
      break;
    default: break;
  }
}

// ---- grid, items, labels, frame ------------------------------------------------------------

void TCustomRChart::ConstructDataBmp(TBitmap& Target, int32_t OffsetX, int32_t OffsetY, bool Monochrome,
                                     int32_t Grid) {
  ConstructDataBmpCanvas(Target.Canvas(), OffsetX, OffsetY, Monochrome, Grid);
}

void TCustomRChart::ConstructDataBmpCanvas(TCanvas& Canvas, int32_t ox, int32_t oy, bool Monochrome, int32_t Grid) {
  if (FAvoidDupMarks) {
    const int32_t D = FDupMarksMinD;
    // The map covers the control plus a margin of D on all sides, 406 x 306 for 400 x 300 and D 3.
    // It starts at -1 throughout for each picture, so nothing carries over from the last one.
    FPixMapW = std::max(Width() + 2 * D, 0);
    FPixMapH = std::max(Height() + 2 * D, 0);
    FPixMap.assign(static_cast<size_t>(FPixMapW) * static_cast<size_t>(FPixMapH), -1);
  }
  if (OnBeforeRenderData) {
    const detail::TToolsKept kept(Canvas);
    OnBeforeRenderData(this, Canvas, RcTRim - oy, RcLRim - ox);
  }
  // Grid serves as a switch here: 0 draws the grid, any other value leaves it out.
  if (RcGridStyle != gsNone && Grid == 0) DrawGrid(Canvas, ox, oy);

  Canvas.Pen().SetWidth(RcLineWid);
  FLastLWidth = RcLineWid;
  FNumPPa = 0;
  FLastMoveToX = ox;
  FLastMoveToY = oy;
  Canvas.MoveTo(ox, oy);
  Canvas.Pen().SetColor(RcChartCol);
  Canvas.Pen().SetStyle(psSolid);
  Canvas.Brush().SetColor(RcChartCol);
  Canvas.Font().SetColor(RcChartCol);
  // The FLast fields mirror the canvas settings made just above; change one without the other and
  // they describe a pen, brush or font that is not in place.
  FLastPenCol = FLastBrushCol = FLastFontCol = RcChartCol;
  FLastPenStyle = psSolid;

  // What is drawn later covers what came before: the data items go first, or last if the
  // annotations belong below them.
  if (!FAnnoBelowChart) DrawItemList(Canvas, false, 0, Monochrome, ox, oy);
  if (FAnnosVisible) {
    // Two passes instead of one, so what pass 2 draws lies over everything from pass 1.
    if (FAnnoTextOnTop) {
      DrawItemList(Canvas, true, 1, Monochrome, ox, oy);
      DrawItemList(Canvas, true, 2, Monochrome, ox, oy);
    } else {
      DrawItemList(Canvas, true, 0, Monochrome, ox, oy);
    }
  }
  if (FAnnoBelowChart) DrawItemList(Canvas, false, 0, Monochrome, ox, oy);

  Canvas.Pen().SetWidth(1);
  DrawTextLabels(Canvas, ox, oy);
  if (OnDataRendered) {
    const detail::TToolsKept kept(Canvas);
    OnDataRendered(this, Canvas, RcTRim - oy, RcLRim - ox);
  }

  Canvas.Pen().SetColor(FChartFrameCol);
  Canvas.Pen().SetStyle(psSolid);
  Canvas.Pen().SetWidth(1);
  // The frame comes last, so that no item covers it. pw and ph are the last column and row: with
  // ox 0, column 335 of a plot image 336 wide.
  const int32_t pw = Width() + ox - RcLRim - RcRRim - F3DRim, ph = Height() + oy - RcTRim - RcBRim - F3DRim;
  const TPoint frame[] = {{ox, oy}, {pw, oy}, {pw, ph}, {ox, ph}, {ox, oy}};
  Canvas.Polyline(frame);
}

namespace {

// The values of one grid family, in ascending order below the range's high end.
template <class Emit>
void GridFamily(const TScaleProps& p, double g, int32_t numTicks, const std::function<double(int32_t)>& tick,
                Emit emit) {
  // A reversed axis is handled by sorting the ends; infinite or NaN ends, or a logarithmic axis
  // reaching 0 or below, give no values.
  double lo = p.RangeLow(), hi = p.RangeHigh();
  if (lo > hi) std::swap(lo, hi);
  if (!(std::isfinite(lo) && std::isfinite(hi))) return;
  const bool log = p.Logarithmic();
  if (log && !(lo > 0)) return;
  double v;
  if (g == 0)
    v = numTicks > 0 ? tick(1) : lo;
  else if (g > 0 || !log) {
    const double a = std::abs(g);
    // The first multiple of the step at or above lo: 3.2 with g 0.5 gives 3.5.
    v = std::ceil(lo / a) * a;
  } else if (g == -1) {
    // The first power of ten at or above lo: 30 gives 100.
    v = std::pow(10.0, std::ceil(std::log10(lo)));
  } else if (g == -2 || g == -3) {
    int32_t e;
    double m;
    DecadeOf(lo, e, m);
    const double d = std::pow(10.0, e);
    // With g -2 the lines follow the steps 1, 2, 5 and 10 of a decade: lo 30 has e 1 and m 3 and
    // starts at 50. The tests use <= so that lo itself may be the first line.
    v = g == -3 ? d * m : d * (m <= 2 ? 2 : m <= 5 ? 5 : 10);
  } else {
    v = lo;
  }
  // The high end itself gets no line, and the count limit ends a family with a very small step.
  for (int32_t i = 1; i <= kMaxGridLines && v < hi && std::isfinite(v); ++i) {
    emit(v);
    double next;
    if (g == 0) {
      next = i + 1 <= numTicks ? tick(i + 1) : hi;
    } else if (g > 0 || !log) {
      next = v + std::abs(g);
    } else if (g == -1) {
      next = 10 * v;
    } else {
      int32_t e;
      double m;
      DecadeOf(v, e, m);
      const double d = std::pow(10.0, e);
      // The next value must lie above v, hence < here: from 50 the test m < 5 fails and 10 gives
      // 100. With g -3 the digit goes up by one, and 90 is followed by 100 as well.
      if (g == -2)
        next = d * (m < 2 ? 2 : m < 5 ? 5 : 10);
      else
        next = d * (m + 1);
    }
    // Ends the family when a step is too small to change v or the ticks do not ascend.
    if (!(next > v)) break;
    v = next;
  }
}

}  // namespace

void TCustomRChart::DrawGrid(TCanvas& Canvas, int32_t ox, int32_t oy) {
  const int32_t layer = FActiveLayer;
  const TScaleProps& px = AxisX(layer);
  const TScaleProps& py = AxisY(layer);
  Canvas.Brush().SetColor(RcChartCol);
  Canvas.Brush().SetStyle(bsSolid);
  Canvas.Pen().SetColor(RcGridCol);
  Canvas.Pen().SetWidth(1);
  std::vector<double> xs, ys;
  GridFamily(px, RcGridDx, TickNumX(), [this](int32_t i) { return TickPosX(i); }, [&](double v) { xs.push_back(v); });
  GridFamily(py, RcGridDy, TickNumY(), [this](int32_t i) { return TickPosY(i); }, [&](double v) { ys.push_back(v); });
  const double ylo = std::min(py.RangeLow(), py.RangeHigh()), yhi = std::max(py.RangeLow(), py.RangeHigh());
  const double xlo = std::min(px.RangeLow(), px.RangeHigh()), xhi = std::max(px.RangeLow(), px.RangeHigh());
  // Turns a data point into plot image pixels: R2M gives control pixels, and taking off the rims
  // moves the origin to the plot's corner. The clamp comes first, to keep far-off results from
  // overflowing in the subtraction.
  auto at = [&](double x, double y) {
    int32_t cx, cy;
    R2M(layer, x, y, cx, cy);
    return TPoint{ClampPix(cx) - RcLRim + ox, ClampPix(cy) - RcTRim + oy};
  };
  if (RcGridStyle == gsPoints) {
    int32_t n = 0;
    for (const double x : xs)
      for (const double y : ys) {
        // Counts over the whole grid, not per column: with 40 rows the points stop after 25
        // columns.
        if (n++ >= kMaxGridLines) return;
        const TPoint p = at(x, y);
        Canvas.SetPixels(p.X, p.Y, RcGridCol);
      }
    return;
  }
  const bool dotted = RcGridStyle == gsHorizDotLines || RcGridStyle == gsVertDotLines || RcGridStyle == gsDotLines;
  Canvas.Pen().SetStyle(dotted ? psDot : psSolid);
  const bool vert = RcGridStyle == gsVertLines || RcGridStyle == gsVertDotLines || RcGridStyle == gsLines ||
                    RcGridStyle == gsDotLines;
  const bool horiz = RcGridStyle == gsHorizLines || RcGridStyle == gsHorizDotLines || RcGridStyle == gsLines ||
                     RcGridStyle == gsDotLines;
  if (vert)
    for (const double x : xs) {
      const TPoint a = at(x, ylo), b = at(x, yhi);
      CanvasLine(Canvas, a.X, a.Y, b.X, b.Y);
    }
  if (horiz)
    for (const double y : ys) {
      const TPoint a = at(xlo, y), b = at(xhi, y);
      CanvasLine(Canvas, a.X, a.Y, b.X, b.Y);
    }
  Canvas.Pen().SetStyle(psSolid);
}

void TCustomRChart::DrawTextLabels(TCanvas& Canvas, int32_t ox, int32_t oy, int32_t DataLayer) {
  // Counting down leaves label 1 on top where labels overlap. DataLayer above 0 replaces the
  // label's layer for placing it, while visibility still follows the label's own layer.
  for (int32_t k = 30; k >= 1; --k) {
    const TTextLabel& lb = *FTextLabels[static_cast<size_t>(k - 1)];
    const int32_t layer = Clamp12(lb.Layer());
    if (lb.Mode() == tlOff || !lb.Visible() || !LayerVisible(layer)) continue;
    int32_t mx = 0, my = 0;
    const TTxtLblAttachMode am = lb.AttachToData();
    if (am != tlamNone) R2M(DataLayer > 0 ? DataLayer : layer, lb.PosX(), lb.PosY(), mx, my);
    // An attached coordinate is a data value turned into pixels, an unattached one is already in
    // pixels. The sums run in 64 bits and are cut back to the pixel limit further down.
    int64_t x = (am == tlamXOnly || am == tlamBoth) ? ClampPix(mx) : RoundClamp(lb.PosX());
    int64_t y = (am == tlamYOnly || am == tlamBoth) ? ClampPix(my) : RoundClamp(lb.PosY());
    x += ox;
    y += oy;
    Canvas.Font().Assign(&lb.Font());
    if (Canvas.IsPrinterCanvas()) SetCanvasFontSizeScaled(Canvas, lb.Font().Size());
    Canvas.Pen().SetColor(lb.ColorBorder());
    Canvas.Pen().SetStyle(psSolid);
    Canvas.Brush().SetColor(lb.ColorBkg());
    Canvas.Brush().SetStyle(lb.Transparent() ? bsClear : bsSolid);
    if (DataLayer > 0) FLastBrushCol = lb.ColorBkg();
    const std::string& cap = lb.Caption();
    int32_t n = 1, w = 0;
    // Counts the lines in n and finds the widest in w. A line feed at the end counts one more,
    // empty line.
    for (size_t s = 0;;) {
      const size_t lf = cap.find('\n', s);
      w = std::max(w, Canvas.TextWidth(std::string_view(cap).substr(s, lf == std::string::npos ? std::string::npos : lf - s)));
      if (lf == std::string::npos) break;
      ++n;
      s = lf + 1;
    }
    if (w == 0) w = Canvas.TextWidth(cap);
    const int32_t h = Canvas.TextHeight(cap);
    // The text stands above y, so top alignment moves it down by its full height and centring by
    // half: 24 and 12 for two lines of 12.
    if (lb.VerticalAlignment() == vaTop) y += int64_t{h} * n;
    if (lb.VerticalAlignment() == vaCenter) y += int64_t{h} * n / 2;
    if (lb.Alignment() == taRightJustify) x -= w;
    if (lb.Alignment() == taCenter) x -= w / 2;
    x = ClampPix(x - RcLRim);
    y = ClampPix(y - RcTRim);
    const auto X = static_cast<int32_t>(x), Y = static_cast<int32_t>(y);
    const TRect box(X - 4, Y - h * n - 2, X + w + 4, Y + 2);
    // The pen takes the background colour so the box shows no border; the border colour is put
    // back for the underline that may follow.
    auto filledBox = [&] {
      if (lb.Transparent()) return;
      Canvas.Pen().SetColor(lb.ColorBkg());
      Canvas.Rectangle(box);
      Canvas.Pen().SetColor(lb.ColorBorder());
    };
    switch (lb.Mode()) {
      case tlsimple: filledBox(); break;
      case tlBox: Canvas.Rectangle(box); break;
      case tlUnderline:
        filledBox();
        CanvasLine(Canvas, X, Y, X + w, Y);
        break;
      case tlShadow: {
        const TBrushStyle bs = Canvas.Brush().Style();
        Canvas.Pen().SetColor(lb.ColorShadow());
        Canvas.Brush().SetColor(lb.ColorShadow());
        // The shadow is solid even for a transparent label; the saved style returns before the box
        // is drawn over it.
        Canvas.Brush().SetStyle(bsSolid);
        Canvas.Rectangle(box.Left + lb.ShadowDx(), box.Top + lb.ShadowDy(), box.Right + lb.ShadowDx(),
                         box.Bottom + lb.ShadowDy());
        Canvas.Pen().SetColor(lb.ColorBorder());
        Canvas.Brush().SetColor(lb.ColorBkg());
        Canvas.Brush().SetStyle(bs);
        Canvas.Rectangle(box);
        break;
      }
      default: break;
    }
    if (n == 1) {
      Canvas.TextOut(X, Y - h, cap);
      continue;
    }
    size_t s = 0;
    for (int32_t line = 0; line < n; ++line) {
      const size_t lf = cap.find('\n', s);
      const std::string_view t = std::string_view(cap).substr(s, lf == std::string::npos ? std::string::npos : lf - s);
      int32_t a = 0;
      // Lines align within the widest one: with w 80 a line of 50 starts 15 in when centred and 30
      // in when right-justified.
      if (lb.Alignment() == taRightJustify) a = w - Canvas.TextWidth(t);
      if (lb.Alignment() == taCenter) a = (w - Canvas.TextWidth(t)) / 2;
      Canvas.TextOut(X + a, Y - h * n + line * h, t);
      s = lf == std::string::npos ? cap.size() : lf + 1;
    }
  }
}

// ---- overlays --------------------------------------------------------------------------------

void TCustomRChart::DrawMouseTrace(int32_t ox, int32_t oy, TBitmap& Bitmap) {
  if (FNumMTrace <= 0) return;
  TCanvas& c = Bitmap.Canvas();
  const TPenBrushSaver saved(c);
  for (int32_t k = 2; k <= FNumMTrace; ++k) {
    const TColoredPoint& a = FMTrace[static_cast<size_t>(k - 2)];
    const TColoredPoint& b = FMTrace[static_cast<size_t>(k - 1)];
    // A point with bit 0 ended a stroke, so no line leads from it to the next stroke.
    if (a.Flag & 1) continue;
    // Colour and mode come from the segment's end point; width and style are those
    // ConstructDataBmpCanvas left behind, 1 and solid.
    c.Pen().SetColor(b.Color);
    c.Pen().SetMode(b.Flag & 2 ? pmXor : pmCopy);
    int32_t x1, y1, x2, y2;
    R2M(FActiveLayer, a.X, a.Y, x1, y1);
    R2M(FActiveLayer, b.X, b.Y, x2, y2);
    CanvasLine(c, ClampPix(x1) + ox - RcLRim, ClampPix(y1) + oy - RcTRim, ClampPix(x2) + ox - RcLRim,
         ClampPix(y2) + oy - RcTRim);
    c.Pen().SetMode(pmCopy);
  }
}

void TCustomRChart::DrawCrossHairs(int32_t ox, int32_t oy, TBitmap& Bitmap) {
  if (std::all_of(FCrossHair.begin(), FCrossHair.end(), [](const auto& ch) { return ch->Mode() == chOff; })) return;
  TCanvas& c = Bitmap.Canvas();
  const TPenBrushSaver saved(c);
  const int32_t right = Width() - RcRRim - F3DRim, bottom = Height() - RcBRim - F3DRim;
  for (int32_t k = 4; k >= 1; --k) {
    const TCrossHair& ch = *FCrossHair[static_cast<size_t>(k - 1)];
    if (ch.Mode() == chOff) continue;
    int32_t px, py;
    R2M(Clamp12(ch.Layer()), ch.PosX(), ch.PosY(), px, py);
    px = ClampPix(px);
    py = ClampPix(py);
    c.Pen().SetColor(ch.Color());
    c.Pen().SetWidth(ch.LineWid());
    c.Pen().SetStyle(ch.LineType());
    c.Brush().SetColor(RcChartCol);
    c.Brush().SetStyle(bsSolid);
    const int32_t h = ch.LineWid() / 2;
    // A line must fit with its full width inside the frame; otherwise it is left out, not moved to
    // the edge.
    const bool inY = RcTRim + h < py && py < bottom - h;
    const bool inX = RcLRim + h < px && px < right - h;
    const int32_t X = px - ox, Y = py - oy;
    switch (ch.Mode()) {
      case chHoriz:
      case chVert:
      case chBoth:
        if (ch.Mode() != chVert && inY) CanvasLine(c, RcLRim + h + 1 - ox, Y, right - h - ox, Y);
        if (ch.Mode() != chHoriz && inX) CanvasLine(c, X, RcTRim + h + 1 - oy, X, bottom - h - oy);
        break;
      case chCrossBox:
        if (!(inX && inY)) break;
        // Thirteen pixels to either side of the centre, as LineTo leaves out its end point.
        CanvasLine(c, X - 13, Y, X + 14, Y);
        CanvasLine(c, X, Y - 13, X, Y + 14);
        c.Brush().SetStyle(bsClear);
        c.Pen().SetStyle(psSolid);
        c.Pen().SetColor(clWhite);
        // A white square of 7 pixels round a black one of 5 stands out on light and dark
        // backgrounds alike.
        c.Rectangle(X - 3, Y - 3, X + 4, Y + 4);
        c.Pen().SetColor(clBlack);
        c.Rectangle(X - 2, Y - 2, X + 3, Y + 3);
        break;
      case chBox:
        if (!(inX && inY)) break;
        c.Brush().SetStyle(bsClear);
        c.Rectangle(X - 4, Y - 4, X + 5, Y + 5);
        break;
      default: break;
    }
  }
}

// The crosshairs are drawn into Bitmap itself, so it must not be the plot image, which
// RefreshCrossHairs needs without them.
void TCustomRChart::DrawFinish(int32_t ox, int32_t oy, TBitmap& Bitmap, TCanvas& Canvas) {
  DrawCrossHairs(ox, oy, Bitmap);
  const TCopyMode mode = Canvas.CopyMode();
  Canvas.SetCopyMode(cmSrcCopy);
  Canvas.Draw(ox, oy, Bitmap);
  Canvas.SetCopyMode(mode);
  // The figures are drawn on the control's own canvas, so output to another canvas does not bring
  // them back.
  if (&Canvas == &this->Canvas()) RenewFigures();
}

void TCustomRChart::RefreshCrossHairs() {
  // Without an earlier paint there is no chart image to reuse.
  if (FSuppressPaint || ChartBmp->Width() == 0 || ChartBmp->Height() == 0) return;
  // Copying the plot image, which holds no crosshairs, over the chart image wipes the old ones;
  // they lie inside the plot, so axes and caption need no repaint.
  ChartBmp->Canvas().Draw(RcLRim, RcTRim, *GrafBmp);
  DrawFinish(0, 0, *ChartBmp, Canvas());
}

namespace {
// Changes a crosshair without its change event (which would repaint everything).
template <class F>
void Quietly(TCrossHair& ch, F f) {
  TNotifyEvent h = std::move(ch.OnChange);
  ch.OnChange = nullptr;
  f(ch);
  ch.OnChange = std::move(h);
}
}  // namespace

void TCustomRChart::CrossHairSetPos(int32_t chnum, double x, double y) {
  if (chnum < 1 || chnum > 4) return;
  TCrossHair& ch = *FCrossHair[static_cast<size_t>(chnum - 1)];
  Quietly(ch, [&](TCrossHair& c) { c.SetPos(x, y); });
  // A crosshair that is off changes no pixel, so no refresh is needed.
  if (ch.Mode() != chOff) RefreshCrossHairs();
}

void TCustomRChart::CrossHairSetup(int32_t ch, TColor chColor, TCrossHMode Mode, TPenStyle LineType,
                                   int32_t LineWidth) {
  if (ch < 1 || ch > 4) return;
  Quietly(*FCrossHair[static_cast<size_t>(ch - 1)], [&](TCrossHair& c) {
    c.SetColor(chColor);
    c.SetMode(Mode);
    c.SetLineType(LineType);
    c.SetLineWid(LineWidth);
  });
  // Refreshes even when the new mode is chOff, as the old crosshair has to disappear.
  RefreshCrossHairs();
}

double TCustomRChart::CrossHairPosX(int32_t chnum) const {
  return chnum >= 1 && chnum <= 4 ? FCrossHair[static_cast<size_t>(chnum - 1)]->PosX() : 0;
}
double TCustomRChart::CrossHairPosY(int32_t chnum) const {
  return chnum >= 1 && chnum <= 4 ? FCrossHair[static_cast<size_t>(chnum - 1)]->PosY() : 0;
}
void TCustomRChart::SetCrossHairPosX(int32_t chnum, double Value) {
  if (chnum < 1 || chnum > 4) return;
  TCrossHair& ch = *FCrossHair[static_cast<size_t>(chnum - 1)];
  Quietly(ch, [&](TCrossHair& c) { c.SetPosX(Value); });
  if (ch.Mode() != chOff) RefreshCrossHairs();
}
void TCustomRChart::SetCrossHairPosY(int32_t chnum, double Value) {
  if (chnum < 1 || chnum > 4) return;
  TCrossHair& ch = *FCrossHair[static_cast<size_t>(chnum - 1)];
  Quietly(ch, [&](TCrossHair& c) { c.SetPosY(Value); });
  if (ch.Mode() != chOff) RefreshCrossHairs();
}

// Returns the layer for a Y axis, minus the layer for an X axis and 0 for neither. Hidden axes are
// passed over; Y axes are tried before X axes and layer 1 before layer 2. DragAxes tests the
// result for 0, DblClick uses its sign.
int32_t TCustomRChart::DetectScale(int32_t CoordX, int32_t CoordY) const {
  const int32_t W = Width(), H = Height();
  for (int32_t layer = 1; layer <= 2; ++layer) {
    const TScaleProps& p = AxisY(layer);
    if (!p.Visible()) continue;
    const int32_t P = p.ScalePos();
    const bool inY = RcTRim < CoordY && CoordY < H - RcBRim;
    // With W 400, RcRRim 60 and ScalePos 0 the zone takes X from 341 to 389, right of the plot;
    // the sctYR zone lies left of it.
    if (p.ScaleType() == sctYL && W - RcRRim + P < CoordX && CoordX < W - RcRRim + P + 50 && inY) return layer;
    if (p.ScaleType() == sctYR && RcLRim - P - 50 < CoordX && CoordX < RcLRim - P && inY) return layer;
  }
  for (int32_t layer = 1; layer <= 2; ++layer) {
    const TScaleProps& p = AxisX(layer);
    if (!p.Visible()) continue;
    const int32_t P = p.ScalePos();
    const bool inX = RcLRim < CoordX && CoordX < W - RcRRim;
    // The X axis zones are 40 pixels deep, below the plot for sctXT and above it for sctXB.
    if (p.ScaleType() == sctXT && H - RcBRim + P < CoordY && CoordY < H - RcBRim + P + 40 && inX) return -layer;
    if (p.ScaleType() == sctXB && RcTRim - P - 40 < CoordY && CoordY < RcTRim - P && inX) return -layer;
  }
  return 0;
}

}  // namespace qel
