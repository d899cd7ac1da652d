// TGeoMap: construction, copying, properties, the view and its ring of saved
// views, panning, the pixel mapping between control and map image,
// PositionInMap and ResizeMap.
#include "qel/geo/Qel_geomap.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>

#include "qel/core/detail/Entry.h"
#include "qel/geo/detail/GeoMap.h"
#include "qel/numerics/Qel_matrix.h"
#include "qel/platform/SysUtils.h"
#include "qel/platform/System.h"

namespace qel {

namespace geomap {

// Keeps the map control's view, which is the image pixel at the control's top-left corner
// (FTopLeft) and the magnification, and derives from it the pixel conversions, centring and
// panning. Most property setters limit or check a value, store it and repaint. View operations
// compute a new corner or magnification, centre the image in a direction where it is smaller than
// the control, and then paint. A ring of 16 saved views can bring an earlier one back. ResizeMap
// changes the bitmap itself, so it also scales the calibration's pixels and recalculates the
// calibration.
void CheckImageSize(const TGeoMap* Map, uint64_t W, uint64_t H) {
  if (W != 0 && H > MaxMapPixels / W)  // W x H > MaxMapPixels without overflow
    throw EQELGeoMapError(ComponentMessage(
        Map, "Cannot use map image, maximum of 3000000 pixels exceeded (size of map is " + std::to_string(W) + " x " +
                 std::to_string(H) + ")"));
}

TLandMark DefaultLandMark() {
  TLandMark d;
  d.SymbolProps = {lmCross, 7, clBlue, clWhite, false, 0, 10};
  TLMTextProperties& c = d.Caption;
  c.Size = 8;
  c.FontName = "MS Sans Serif";
  c.FGColor = clBlack;
  c.BGColor = clWhite;
  c.Transparent = true;
  c.dy = 8;
  c.HAlignment = taCenter;
  c.VAlignment = vaTop;
  return d;
}

}  // namespace geomap

// ---- PositionInMap ---------------------------------------------------------------------

bool PositionInMap(double Latitude, double Longitude, const TCornerArray& Corners) {
  // The cross product of edge A to B with the position; its sign tells on which side of the edge
  // the position lies.
  const auto s = [&](const TCoords& A, const TCoords& B) {
    return (B.Longit - Longitude) * (A.Latit - B.Latit) + (A.Longit - B.Longit) * (Latitude - B.Latit);
  };
  // The closing edge sets the sign the other three must share, so corners may run either way
  // round. With latitudes 10, 0, 0, 10 and longitudes 0, 0, 10, 10, position (5, 5) gives -50 for
  // all four edges and is inside; (5, 15) gives 50 for the edge from bottom right to top right and
  // is outside.
  const double r = s(Corners[gcoTopRight], Corners[gcoTopLeft]);
  for (int i = 0; i < 3; ++i)
    if (!(s(Corners[static_cast<size_t>(i)], Corners[static_cast<size_t>(i + 1)]) * r > 0)) return false;
  return true;
}

// ---- construction ----------------------------------------------------------------------

TGeoMap::TGeoMap(TComponent* AOwner) : TCustomControl(AOwner) {
  SetBounds(Left(), Top(), 500, 400);
  geomap::ResizeStorage(this, FLandMarks, 1000);
  FLMClassVisible.fill(true);
  FMTrace.resize(geomap::MaxTracePoints);
  FDefaultLM = geomap::DefaultLandMark();
  // Stores the initial view in slot 1, so the ring holds a view to return to from the start.
  ClearZoomHistory();
  FImgCache = std::make_unique<TBitmap>();
  GrafBmp = std::make_unique<TBitmap>();
  FGratMat = std::make_unique<TMatrix>(nullptr);
  FGratMat->ResizeAndClear(5, 1);
}

TGeoMap::~TGeoMap() = default;

// Hands the work to the target's Assign, so that the list of copied fields exists in one place
// only.
void TGeoMap::AssignTo(TPersistent* Dest) const {
  detail::Entry(this, [&] {
    if (auto* d = dynamic_cast<TGeoMap*>(Dest))
      d->Assign(this);
    else
      TCustomControl::AssignTo(Dest);
  });
}

void TGeoMap::Assign(const TPersistent* Source) {
  detail::Entry(this, [&] {
    const auto* s = dynamic_cast<const TGeoMap*>(Source);
    if (!s) {
      TCustomControl::Assign(Source);
      return;
    }
    if (s == this) return;
    FImgCache->Assign(s->FImgCache.get());
    // Tells which magnification the cached bitmap was scaled to, so it has to travel with that
    // bitmap.
    FCacheMag = s->FCacheMag;
    FCacheAA = s->FCacheAA;
    FCacheMagLimit = s->FCacheMagLimit;
    {
      // Built aside and moved in when complete: if storage runs out, the landmarks and their count
      // here stay as they were.
      std::vector<TLandMark> lm;
      geomap::ResizeStorage(this, lm, geomap::StorageFor(s->FNumLandMarks));
      std::copy_n(s->FLandMarks.begin(), s->FNumLandMarks, lm.begin());
      FLandMarks = std::move(lm);
      FNumLandMarks = s->FNumLandMarks;
    }
    FDefaultLM = s->FDefaultLM;
    FColorBakGnd = s->FColorBakGnd;
    FFrameStyle = s->FFrameStyle;
    FFrameColor = s->FFrameColor;
    FColorGratLine = s->FColorGratLine;
    FColorGratPoints = s->FColorGratPoints;
    FColBlackLine = s->FColBlackLine;
    FColGrayLine = s->FColGrayLine;
    FColWhiteLine = s->FColWhiteLine;
    FEmptyMsg = s->FEmptyMsg;
    FLButtonWasDown = s->FLButtonWasDown;
    FLMClassVisible = s->FLMClassVisible;
    FLMRandSampleLimit = s->FLMRandSampleLimit;
    FMapImgName = s->FMapImgName;
    FMapImgWidth = s->FMapImgWidth;
    FMapImgHeight = s->FMapImgHeight;
    FMagnify = s->FMagnify;
    FZoomState = s->FZoomState;
    FMouseBox.Assign(s->FMouseBox);
    FWindOldCornerX = s->FWindOldCornerX;
    FWindOldCornerY = s->FWindOldCornerY;
    FWindAnchorX = s->FWindAnchorX;
    FWindAnchorY = s->FWindAnchorY;
    FShowGrat = s->FShowGrat;
    FTopLeft = s->FTopLeft;
    FCalibModel = s->FCalibModel;
    FBiQuadOops = s->FBiQuadOops;
    FParaIpOops = s->FParaIpOops;
    FRestoreBiQuadOK = s->FRestoreBiQuadOK;
    FRestoreParaIpOK = s->FRestoreParaIpOK;
    FOopsUTM = s->FOopsUTM;
    FSuppressPaint = s->FSuppressPaint;
    FConfinePan = s->FConfinePan;
    FMouseAction = s->FMouseAction;
    FRubberBandOn = s->FRubberBandOn;
    FSelectRectOn = s->FSelectRectOn;
    FRubberBAnchorX = s->FRubberBAnchorX;
    FRubberBAnchorY = s->FRubberBAnchorY;
    FRubberBandOldX = s->FRubberBandOldX;
    FRubberBandOldY = s->FRubberBandOldY;
    FAntiAlias = s->FAntiAlias;
    FGratLineDist = s->FGratLineDist;
    FUTMGridDist = s->FUTMGridDist;
    FCalibData = s->FCalibData;
    FGratMat->Assign(s->FGratMat.get());
    FGratFitted = s->FGratFitted;
    FEquRectSPPL = s->FEquRectSPPL;
    FEquRectPLSP = s->FEquRectPLSP;
    FCalParsPLSP = s->FCalParsPLSP;
    FCalParsSPPL = s->FCalParsSPPL;
    FMillercylPar = s->FMillercylPar;
    FConicPars = s->FConicPars;
    FHighLM = s->FHighLM;
    FHighLMColFG = s->FHighLMColFG;
    FHighLMColBG = s->FHighLMColBG;
    FHighLMTrans = s->FHighLMTrans;
    FTopLeftXAnchor = s->FTopLeftXAnchor;
    FTopLeftYAnchor = s->FTopLeftYAnchor;
    FZoomStack = s->FZoomStack;
    FZStackPoi = s->FZStackPoi;
    FCalDatName = s->FCalDatName;
    MouseAnchorX = s->MouseAnchorX;
    MouseAnchorY = s->MouseAnchorY;
    FLastMClickPosX = s->FLastMClickPosX;
    FLastMClickPosY = s->FLastMClickPosY;
    FLastMMousePosX = s->FLastMMousePosX;
    FLastMMousePosY = s->FLastMMousePosY;
    GrafBmp->Assign(s->GrafBmp.get());
  });
}

// ---- properties ------------------------------------------------------------------------

void TGeoMap::SetAntiAlias(bool Value) {
  FAntiAlias = Value;
  Paint();
}

void TGeoMap::SetCacheMagLimit(double Value) {
  // Written as a negated comparison so that not-a-number becomes 0 as well.
  if (!(Value >= 0)) Value = 0;
  if (Value > 2.0 / 3.0) Value = 2.0 / 3.0;
  FCacheMagLimit = Value;
  // The limit cannot exceed 2/3, so at larger magnifications a change of it does not affect the
  // picture.
  if (FMagnify < 2.0 / 3.0) Paint();
}

void TGeoMap::SetCalibModel(TCalibModel Value) {
  // A value cast from beyond the enumeration becomes cmUndefined, which keeps the model a valid
  // index into CalibModelNames.
  FCalibModel = Value <= cmUndefined ? Value : cmUndefined;
  RecalcCalibration();
}

void TGeoMap::SetCalibData(const TCalibData& Value) {
  FCalibData = Value;
  TCalibData& d = FCalibData;
  // The counts bound later walks through the fixed arrays, so they are limited before anyone uses
  // them. All lines are treated, not just the first NumCalLines.
  d.NumCalLines = std::clamp(d.NumCalLines, 0, MaxCalLines);
  d.NumCalQuads = std::clamp(d.NumCalQuads, 0, MaxCalQuads);
  for (TCalibLine& l : d.CalLines) l.NumPoints = std::clamp(l.NumPoints, 0, MaxCalLinePoints);
  if (d.Ellipsoid >= GeoEllipsoidCount) d.Ellipsoid = gelWGS84;
}

void TGeoMap::SetCalibDataFile(const std::string& Value) {
  std::error_code ec;
  // With ec the test does not throw for a path that cannot be examined; such a path counts as no
  // file.
  if (!Value.empty() && std::filesystem::is_regular_file(Value, ec)) {
    LoadCalDataFromXML(Value, "");
    FCalDatName = Value;
  } else {
    FMapImgName.clear();
    FMapImgWidth = FMapImgHeight = 0;
  }
  Paint();
}

void TGeoMap::SetColorBackGnd(TColor Value) {
  FColorBakGnd = Value;
  Paint();
}
void TGeoMap::SetColorGraticule(TColor Value) {
  FColorGratLine = Value;
  Paint();
}
void TGeoMap::SetColorCalibPoints(TColor Value) {
  FColorGratPoints = Value;
  Paint();
}
void TGeoMap::SetColorFrame(TColor Value) {
  FFrameColor = Value;
  Paint();
}

void TGeoMap::SetConfinePanToMapImage(bool Value) {
  FConfinePan = Value;
  if (Value) PanMapToFillWindow();
}

void TGeoMap::SetEmptyMsg(const std::string& Value) {
  FEmptyMsg = Value;
  Paint();
}

void TGeoMap::SetFrameStyle(TFrameStyle Value) {
  if (Value == FFrameStyle) return;
  FFrameStyle = Value;
  Paint();
}

void TGeoMap::SetGratLineDist(double Value) {
  // Negative values and not-a-number give 0, and 75 gives 60.
  FGratLineDist = Value >= 0 ? std::min(Value, 60.0) : 0.0;
  Paint();
}

void TGeoMap::SetUTMGridDist(int32_t Value) {
  FUTMGridDist = std::clamp(Value, 0, 10000000);
  Paint();
}

void TGeoMap::SetUTMZone(int32_t Value) {
  if (Value >= 1 && Value <= 60) FCalibData.UTMZone = Value;
}

void TGeoMap::SetShowGraticule(TShowGrat Value) {
  if (Value == FShowGrat) return;
  FShowGrat = Value;
  Paint();
}

void TGeoMap::SetMagnification(double Value) {
  // FMagnify divides in the pixel conversions and in centring, so zero, negative and non-finite
  // values must not get in.
  if (!(Value > 0) || !std::isfinite(Value)) return;
  FMagnify = Value;
  CentreWhereSmaller(FMapImgWidth, FMapImgHeight);
  Paint();
}

void TGeoMap::SetTopLeft(TPoint Value) {
  FTopLeft = Value;
  Paint();
}

void TGeoMap::SetSuppressPaint(bool Value) {
  if (Value == FSuppressPaint) return;
  FSuppressPaint = Value;
  // Paint does nothing while suppressed, so one repaint here shows all changes made meanwhile.
  if (!Value) Paint();
}

void TGeoMap::SetLMRandomDisplayThreshold(int32_t Value) {
  if (Value <= 1000 || Value == FLMRandSampleLimit) return;
  FLMRandSampleLimit = Value;
  Paint();
}

double TGeoMap::LastClickLatitude() const {
  bool valid;
  const double v = CalcLatitude(FLastMClickPosX, FLastMClickPosY, valid);
  // A 0 can mean a failed conversion as well as a click on the equator.
  return valid ? v : 0.0;
}

double TGeoMap::LastClickLongitude() const {
  bool valid;
  const double v = CalcLongitude(FLastMClickPosX, FLastMClickPosY, valid);
  return valid ? v : 0.0;
}

// ---- ring of saved views ------------------------------------------------------------------

void TGeoMap::ZoomStateOnStack() {
  if (ComponentState().Contains(csLoading)) return;
  // FZStackPoi is the 1-based slot to write next. After slot 16 it returns to 1, so the
  // seventeenth view replaces the oldest.
  FZoomStack[static_cast<size_t>(FZStackPoi - 1)] = {FTopLeft.X, FTopLeft.Y, FMagnify};
  FZStackPoi = FZStackPoi >= 16 ? 1 : FZStackPoi + 1;
}

void TGeoMap::ClearZoomHistory() {
  FZoomStack.fill(TgmZoomStackEntry{});
  FZStackPoi = 1;
  ZoomStateOnStack();
}

TgmZoomStackEntry TGeoMap::GetZoomStackEntry(int32_t StackIx) const {
  if (StackIx < -15 || StackIx > 0) return {};
  // The newest view lies one slot before FZStackPoi. With FZStackPoi 1, index 0 gives 0 and wraps
  // to slot 16; with 5, index -15 gives -11 and wraps to slot 5, the next to be overwritten.
  int32_t s = FZStackPoi + StackIx - 1;
  if (s < 1) s += 16;
  return FZoomStack[static_cast<size_t>(s - 1)];
}

void TGeoMap::ZoomHistory(int32_t Index) {
  if (Index < -15 || Index > 0) return;
  const TgmZoomStackEntry e = GetZoomStackEntry(Index);
  // A slot with magnification 0 or below was never written (or cannot show).
  if ((e.Left == 0 && e.Top == 0 && e.MagF == 0) || !(e.MagF > 0)) return;
  // FZStackPoi stays put, so going back neither adds a view nor shifts what the indexes mean.
  FTopLeft = {e.Left, e.Top};
  FMagnify = e.MagF;
  Paint();
}

void TGeoMap::DoZoomPanEvent() {
  // Calling an empty std::function would throw, hence the test.
  if (OnZoomPan) OnZoomPan(this);
}

void TGeoMap::DoSelectRectEvent(int32_t Layer, double LoX, double LoY, double HiX, double HiY) {
  if (OnSelectRect) OnSelectRect(this, Layer, LoX, LoY, HiX, HiY);
}

// ---- view operations ---------------------------------------------------------------------

TPoint TGeoMap::ControlToMapImage(const TPoint& APoint) const {
  // The quotient is rounded before the corner is added, halves to even in the default rounding
  // mode. At magnification 2 with corner 10, control pixel 5 gives 2.5, then 2, then 12;
  // MapImageToControl turns 12 back into 4, so a round trip need not be exact.
  return {Round<int32_t>(std::nearbyint(APoint.X / FMagnify) + FTopLeft.X),
          Round<int32_t>(std::nearbyint(APoint.Y / FMagnify) + FTopLeft.Y)};
}

TPoint TGeoMap::MapImageToControl(const TPoint& APoint) const {
  // Subtracting as double avoids integer overflow for pixels far from the corner.
  return {Round<int32_t>((static_cast<double>(APoint.X) - FTopLeft.X) * FMagnify),
          Round<int32_t>((static_cast<double>(APoint.Y) - FTopLeft.Y) * FMagnify)};
}

void TGeoMap::CentreWhereSmaller(int32_t ImgW, int32_t ImgH) {
  if (ImgW <= 0 || ImgH <= 0) return;  // nothing to centre
  // The image size less the image pixels the control can show; negative means that blank space
  // remains. A 300 pixel wide image in a 500 pixel control at magnification 1 gives -200 and a
  // corner of -100, leaving 100 blank pixels on each side.
  const double w = ImgW - Width() / FMagnify, h = ImgH - Height() / FMagnify;
  if (w < 0) FTopLeft.X = Round<int32_t>(w / 2);
  if (h < 0) FTopLeft.Y = Round<int32_t>(h / 2);
}

void TGeoMap::PanMapToFillWindow() {
  // The far edge is limited first, the near edge second and centring comes last, since the limit
  // of 0 would undo a negative centred corner. At magnification 1 with a 500 pixel control, a 1000
  // pixel image pulls corner 700 back to 500, while a 300 pixel image goes through -200 and 0 to
  // -100.
  const double w = FMapImgWidth - Width() / FMagnify, h = FMapImgHeight - Height() / FMagnify;
  if (FTopLeft.X > w) FTopLeft.X = Round<int32_t>(w);
  if (FTopLeft.Y > h) FTopLeft.Y = Round<int32_t>(h);
  if (FTopLeft.X < 0) FTopLeft.X = 0;
  if (FTopLeft.Y < 0) FTopLeft.Y = 0;
  CentreWhereSmaller(FMapImgWidth, FMapImgHeight);
}

void TGeoMap::BringMapPixelToCenter(TPoint APoint) {
  FTopLeft = {Round<int32_t>(APoint.X - std::nearbyint(Width() / FMagnify / 2)),
              Round<int32_t>(APoint.Y - std::nearbyint(Height() / FMagnify / 2))};
  // Pulls the view back inside the image, so a pixel near an edge does not end up in the middle.
  // The call does not paint, hence the Paint after it.
  PanMapToFillWindow();
  Paint();
}

void TGeoMap::BringLocationToCenter(double Latitude, double Longitude) {
  int32_t x = 0, y = 0;
  // A position the calibration cannot convert leaves the view alone and does not repaint.
  if (!CalcPixelCoords(Latitude, Longitude, x, y)) return;
  const int32_t hw = Round<int32_t>(Width() / FMagnify / 2), hh = Round<int32_t>(Height() / FMagnify / 2);
  // CalcPixelCoords may return pixels clamped to the ends of the integer range, where a 32-bit
  // subtraction would overflow.
  int64_t x0 = int64_t{x} - hw, y0 = int64_t{y} - hh;
  // Stops at the image's far edge: in a 1000 pixel image with hw 250, x 900 would put the corner
  // at 650 and is held at 500.
  x0 = std::min<int64_t>(x0, int64_t{GrafBmp->Width()} - 2 * int64_t{hw});
  y0 = std::min<int64_t>(y0, int64_t{GrafBmp->Height()} - 2 * int64_t{hh});
  FTopLeft = {static_cast<int32_t>(std::max<int64_t>(x0, 0)), static_cast<int32_t>(std::max<int64_t>(y0, 0))};
  CentreWhereSmaller(GrafBmp->Width(), GrafBmp->Height());
  Paint();
}

void TGeoMap::ZoomFitPage() {
  if (FMapImgWidth <= 0 || FMapImgHeight <= 0) return;
  // The smaller ratio makes both directions fit: a 1000 x 500 image in a 500 x 400 control gets
  // 0.5 rather than 0.8.
  const double m = std::min(static_cast<double>(Width()) / FMapImgWidth, static_cast<double>(Height()) / FMapImgHeight);
  // A control without width or height gives 0 here, and the old magnification stays.
  if (m > 0) FMagnify = m;
  // CentreWhereSmaller sets a direction only where space is left over, so an old offset in the
  // other one has to be cleared first.
  FTopLeft = {0, 0};
  CentreWhereSmaller(FMapImgWidth, FMapImgHeight);
  Paint();
}

void TGeoMap::ResizeMap(double Magnification) {
  const double F = Magnification;
  const double w = Round<int64_t>(GrafBmp->Width() * F), h = Round<int64_t>(GrafBmp->Height() * F);
  if (!(F > 0) || !std::isfinite(F) || w < 1 || h < 1) return;
  // The cap at 1e9 keeps the casts in range and still lies far above the pixel limit, so an
  // oversized result is refused before the map changes. What passes also fits the int32_t sizes of
  // the new bitmap.
  geomap::CheckImageSize(this, static_cast<uint64_t>(std::min(w, 1e9)), static_cast<uint64_t>(std::min(h, 1e9)));
  // The cached picture was scaled from the old bitmap; 0 matches no magnification the control
  // accepts.
  FCacheMag = 0;
  auto img = std::make_unique<TBitmap>(static_cast<int32_t>(w), static_cast<int32_t>(h));
  img->SetPixelFormat(GrafBmp->PixelFormat());
  TCanvas& c = img->Canvas();
  c.SetStretchBltMode(FAntiAlias ? smHalftone : smColorOnColor);
  c.SetCopyMode(cmSrcCopy);
  c.StretchDraw(TRect(0, 0, img->Width(), img->Height()), *GrafBmp);
  // Only now may the old bitmap go, as StretchDraw has just read from it.
  GrafBmp = std::move(img);
  const auto scale = [F](int32_t v) { return Round<int32_t>(F * v); };
  // Calibration points are stored in image pixels and must follow the new size: factor 0.5 moves x
  // 300 to 150. Unused slots are scaled as well, which does no harm.
  for (TCalibLine& l : FCalibData.CalLines)
    for (TPoint& p : l.CalPoints) p = {scale(p.X), scale(p.Y)};
  for (TCalQuad& q : FCalibData.CalQuads) {
    q.MapX = scale(q.MapX);
    q.MapY = scale(q.MapY);
  }
  FMapImgWidth = GrafBmp->Width();
  FMapImgHeight = GrafBmp->Height();
  // The fits rest on the pixels and image size set above, so this has to come after them and
  // before SetTopLeft repaints.
  RecalcCalibration();
  SetTopLeft({0, 0});
}

void TGeoMap::ResizeMap(int32_t LongerEdgeLength) {
  const int32_t m = std::max(FMapImgWidth, FMapImgHeight);
  // The double argument selects the other overload. A 1200 x 800 image asked for 600 gets factor
  // 0.5 and becomes 600 x 400; a length of 0 or below gives a factor that overload ignores.
  if (m > 0) ResizeMap(static_cast<double>(LongerEdgeLength) / m);
}

}  // namespace qel
