// The chart control: construction, reset, copying, resizing, painting of its
// frame and axes, the coordinate mapping, the axis-settings glue, ranges and
// the zoom history, and the appearance settings its defaults need.

#include "qel/charts/Qel_rchart.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <string>

#include "qel/charts/detail/Scale.h"
#include "qel/core/Qel_qelcolors.h"
#include "qel/platform/Forms.h"

namespace qel {

using detail::AssignKeepingHandler;

using enum TrcItem;

namespace {

// Smallest value a logarithmic axis works with. R2M sends anything at or below it to the edge of
// the low end instead of taking a logarithm, ForceRngIntern refuses range ends below it, and
// IsometricY uses it as the lower stop when it centres a logarithmic Y range.
constexpr double kLogFloor = 1e-100;
// Length of the mouse trace buffer. It is allocated once in the constructor; FNumMTrace tells how
// many entries count, so emptying the trace leaves the buffer alone.
constexpr int32_t kTracePoints = 5000;

// One standard layout: the four margins in the order left, right, top, bottom (not clockwise),
// then the caption's offset, alignment and anchors. The rows below are positional, so a field
// moved here shifts every number in them.
struct TLayoutRow {
  int32_t L, R, T, B, CapX, CapY;
  TAlignment Align;
  TCaptionAnchorHoriz AnchorX;
  TCaptionAnchorVert AnchorY;
};
// Indexed directly by the TrcLayout value, in step with kLayoutAxes; a new layout needs a row in
// both and a wider guard in SetStandardLayout. The margins make room for the axes shown: the
// second row has 100 pixels on the left because its second Y axis stands 50 pixels further out
// than the first.
constexpr TLayoutRow kLayouts[] = {
    {50, 20, 20, 40, 0, -16, taRightJustify, cahChartRight, cavChartTop},
    {100, 20, 24, 40, 0, -16, taRightJustify, cahChartRight, cavChartTop},
    {50, 50, 24, 40, 0, -20, taCenter, cahChartCenter, cavChartTop},
    {100, 20, 24, 70, 0, -16, taRightJustify, cahChartRight, cavChartTop},
    {50, 50, 64, 40, 0, -60, taCenter, cahChartCenter, cavChartTop},
};

// One axis of a layout: location (0 = bottom/left, 1 = top/right), shown,
// ScalePos, caption position, alignment and anchor.
struct TAxisRow {
  uint8_t Loc;
  bool Shown;
  int32_t Pos, CapX, CapY;
  TAlignment Align;
  TScaleUnitAnchor Anchor;
};
// Per layout: X1, X2, Y1, Y2.
constexpr TAxisRow kLayoutAxes[5][4] = {
    {{0, true, 0, 0, 22, taCenter, uaSclCenter}, {0, false, 0, 10, 100, taCenter, uaSclCenter},
     {0, true, 0, 0, -16, taLeftJustify, uaSclTopLft}, {0, false, 0, 10, 100, taRightJustify, uaSclTopLft}},
    {{0, true, 0, 0, 22, taCenter, uaSclCenter}, {0, false, 0, 10, 100, taCenter, uaSclCenter},
     {0, true, 0, 0, -23, taRightJustify, uaSclTopLft}, {0, true, 50, 0, -23, taRightJustify, uaSclTopLft}},
    {{0, true, 0, 0, 22, taCenter, uaSclCenter}, {0, false, 0, 10, 100, taCenter, uaSclCenter},
     {0, true, 0, 0, -23, taRightJustify, uaSclTopLft}, {1, true, 0, 0, -23, taLeftJustify, uaSclTopLft}},
    {{0, true, 0, -20, 7, taRightJustify, uaSclTopLft}, {0, true, 30, -20, 7, taRightJustify, uaSclTopLft},
     {0, true, 0, 0, -23, taRightJustify, uaSclTopLft}, {0, true, 50, 0, -23, taRightJustify, uaSclTopLft}},
    {{0, true, 0, 0, 20, taCenter, uaSclCenter}, {1, true, 0, 0, -40, taCenter, uaSclCenter},
     {0, true, 0, 0, -40, taRightJustify, uaSclTopLft}, {1, true, 0, 0, -40, taLeftJustify, uaSclTopLft}},
};

// Turns a layer number (1 or 2) into an array index and pulls strays to the nearest layer, so the
// result is 0 or 1 for any input: 0 gives index 0, 7 gives index 1.
size_t L0(int32_t Layer) { return static_cast<size_t>(Layer < 1 ? 0 : Layer > 2 ? 1 : Layer - 1); }

// Rounds a pixel position and holds it within +-2147483647, since converting a larger value to
// int32_t would be undefined. The first test is negated so that NaN, for which every comparison is
// false, leaves there as well. Halves go to the even neighbour: 2.5 gives 2, 3.5 gives 4.
int32_t ClampedRound(Extended v) {
  if (!(v < 2147483647.0L)) return 2147483647;  // NaN too
  if (v < -2147483647.0L) return -2147483647;
  // lrint rounds like nearbyint (halves to even) without saving and restoring
  // the floating-point environment, which made nearbyint the cost of a paint.
  return static_cast<int32_t>(std::lrint(v));
}

}  // namespace

// ---- construction ----------------------------------------------------------------------

TCustomRChart::TCustomRChart(TComponent* AOwner) : TCustomControl(AOwner) {
  // Set before any part exists, because the setters used from here on would otherwise ask for a
  // paint of a half-built chart.
  FSuppressPaint = true;
  for (auto& c : FCrossHair) c = std::make_unique<TCrossHair>();
  for (auto& l : FTextLabels) l = std::make_unique<TTextLabel>();
  FJointLayers = std::make_unique<TJointLayers>(this);
  GrafBmp = std::make_unique<TBitmap>();
  ChartBmp = std::make_unique<TBitmap>();
  AuxBmp = std::make_unique<TBitmap>();
  FBackGroundImg = std::make_unique<TBakGndImg>();
  for (size_t i = 0; i < 2; ++i) {
    // Held as raw pointers, unlike the settings objects beside them: the destructor deletes them
    // itself, to fix the moment at which they go.
    FScalesX[i] = new TScale(this);
    FScalePropsX[i] = std::make_unique<TScalePropsHoriz>();
    FScalesY[i] = new TScale(this);
    FScalePropsY[i] = std::make_unique<TScalePropsVert>();
    FScalePropsX[i]->SetHost(this);
    FScalePropsY[i]->SetHost(this);
    // A scale clears its SuppressPaint when it gets its window, which a
    // visible control without parent would get at any moment: give it the
    // window now, so that the helpers stay suppressed for good.
    for (TScale* s : {FScalesX[i], FScalesY[i]}) {
      s->SetVisible(false);
      s->HandleNeeded();
      s->SetSuppressPaint(true);
    }
  }
  // Calls the base version on purpose. This class's SetBounds would limit the size by the margins
  // and push axes into the scales, and the margins get their values only in ResetComp. The bitmaps
  // are sized there too, through SetStandardLayout and MarginChanged.
  TCustomControl::SetBounds(Left(), Top(), 280, 200);
  FMTrace.assign(kTracePoints, TColoredPoint{});
  FTextFont = std::make_unique<TFont>();
  // Must stay last: it dereferences the crosshairs, labels, bitmaps, fonts, settings objects and
  // helper scales created above.
  ResetComp();
}

TCustomRChart::~TCustomRChart() {
  LeaveDataSharing(false);
  // The helper scales draw on ChartBmp: they go before it.
  for (size_t i = 0; i < 2; ++i) {
    delete FScalesX[i];
    delete FScalesY[i];
  }
}

// ChartBmp covers the whole control, not just the plot area, because the helper scales draw their
// axes on it at offset 0, 0 with the control's full width and height. Call it whenever the size, a
// margin or the shadow width changes.
void TCustomRChart::SizeBitmaps() {
  SizePlotImage();
  ChartBmp->SetSize(Width(), Height());
}

void TCustomRChart::ResetItemStore() {
  // Out of any sharing group first: emptying the list must not empty a store
  // that other charts still show.
  LeaveDataSharing(false);
  // A new store replaces the old one instead of being cleared in place; the calls that empty the
  // lists then work on a store that belongs to this chart alone.
  FData = std::make_shared<TrcDataStore>();
  EmptyDataList();
  EmptyAnnoList();
  RcClassDefault = 0;
  // Step in which the item lists grow. AssignItems divides by it, so it must never be 0.
  FAllocSize = 1000;
  FAvoidDupMarks = false;
  FDupMarksMinD = 1;
  FItemCount.fill(0);
  // Comes after fill(0), which would wipe it: the tkNone counter starts at 1 while all other kinds
  // start at 0.
  FItemCount[static_cast<size_t>(tkNone)] = 1;
  FData->LongTexts.fill(std::string());
  FLongTextsAnno.fill(std::string());
  FData->NumLongTexts = FNumLongTextsAnno = 0;
}

// Writes the fields directly, because the setters would resize bitmaps, push axes and ask for
// repaints one by one. The shadow width is cleared here, before ResetAxes and the layout compute
// margins from it. The margins themselves are not touched; they come from SetStandardLayout.
void TCustomRChart::ResetLook() {
  F3DRim = 0;
  FShadowColor = 0xFF000011;
  RcShadowBakCol = 0xFF00000F;
  RcShadowStyle = ssFlying;
  FActiveLayer = 1;
  FLayerVisib = {true, true};
  // Both layers are shown, but only layer 1 follows the mouse until SetMouseAffectsLayer says
  // otherwise.
  FMouseAffLayer = {true, false};

  RcDataCol = 0;
  FChartFrameCol = 0;
  RcFillCol = 0xC0C0C0;
  RcChartCol = 0xFFFFFF;
  RcWindCol = 0xFF00000F;
  RcGridCol = 0;
  RcPenStyle = psSolid;
  RcLineWid = 1;
  FPanGridDx = FPanGridDy = 1.0;
  FPanGridOffsX = FPanGridOffsY = 0;
  FTranspItems = false;
}

// Position, alignment and anchors are set again from kLayouts when ResetComp reaches
// ResetLayoutAndZoom; the empty text and the trim stay as given here.
void TCustomRChart::ResetCaption() {
  FChartCaption.clear();
  FCaptTrim = 100;
  FCaptPosX = 0;
  FCaptPosY = -15;
  FCaptAlignment = taRightJustify;
  FCaptAnchorX = cahChartRight;
  FCaptAnchorY = cavChartTop;
}

// Each crosshair's handler is taken off while its properties are set and attached again at the
// end, so a reset causes no chain of StyleChanged calls. A property added here belongs between the
// two OnChange lines.
void TCustomRChart::ResetCrossHairs(const TNotifyEvent& Style) {
  for (size_t i = 0; i < 4; ++i) {
    TCrossHair& c = *FCrossHair[i];
    c.OnChange = nullptr;
    c.SetPos(0, 0);
    c.SetLayer(static_cast<int32_t>(i) + 1);
    c.SetColor(0x0000FF);
    c.SetMode(chOff);
    c.SetLineType(psDashDotDot);
    c.SetLineWid(1);
    c.OnChange = Style;
  }
}

// Works like ResetCrossHairs: the handler is off while the many properties change, and the new one
// goes on last.
void TCustomRChart::ResetTextLabels(const TNotifyEvent& Style) {
  for (auto& l : FTextLabels) {
    l->OnChange = nullptr;
    l->SetPosX(0);
    l->SetPosY(0);
    l->SetLayer(1);
    l->SetAttachToData(tlamBoth);
    l->SetAlignment(taCenter);
    l->SetVerticalAlignment(vaBottom);
    l->SetColorBkg(0xFFFFFF);
    l->SetColorBorder(0);
    l->SetShadowDx(3);
    l->SetShadowDy(3);
    l->SetColorShadow(0x808080);
    l->SetTransparent(false);
    l->SetCaption("");
    l->SetFont(&Font());
    l->SetVisible(false);
    l->SetMode(tlOff);
    l->OnChange = Style;
  }
}

void TCustomRChart::ResetDrawingDefaults(const TNotifyEvent& Style) {
  RcXLabelType = RcYLabelType = ftNum;
  FJointLayers->ResetComp();
  FJointLayers->OnChange = Style;
  FBackGroundImg->ResetComp();
  FBackGroundImg->OnChange = Style;
  FDataTag = 0;
  FIsometric = false;
  FMCurFixed = true;
  // Off for the rest of the reset, so ConditionalRepaint does nothing outside the designer while
  // the layout setters run. ResetComp switches it on again as its last step.
  FAutoRedraw = false;
  FTextFont->Assign(&Font());
  FTextBkStyle = tbClear;
  FTextAlignment = taCenter;
  FItClassVisib.fill(true);
  FAnnoClassVisib.fill(true);
  RcGridStyle = gsNone;
  RcGridDx = RcGridDy = 0;

  static const char* const kCursors[] = {"CURHAND", "CURZOOMW", "CURZOOMD", "CURZOOMP"};
  // The cursors take the numbers 1 to 4 of the Screen's table in list order, so CURHAND is 1 and
  // CURZOOMP is 4. Reordering the names changes what those numbers show.
  for (int16_t i = 0; i < 4; ++i) Screen().SetCursors(static_cast<TCursor>(i + 1), RegisterCursorResource(kCursors[i]));

  AuxBmp->SetSize(10, 10);
  Fxasp = Fyasp = 1;  // square pixels on every surface here
}

// Both layers' settings objects and helper scales, hooked to this chart.
void TCustomRChart::ResetAxes() {
  // One handler serves the settings objects, their date formats and the scales' own zooming. That
  // works because ScalePropsChanged ignores its sender and goes through all four axes each time.
  const TNotifyEvent axes = [this](TObject* s) { ScalePropsChanged(s); };
  for (size_t i = 0; i < 2; ++i) {
    const int32_t layer = static_cast<int32_t>(i) + 1;
    for (int axis = 0; axis < 2; ++axis) {
      TScale& s = axis == 0 ? *FScalesX[i] : *FScalesY[i];
      TScaleProps& p = axis == 0 ? static_cast<TScaleProps&>(*FScalePropsX[i]) : *FScalePropsY[i];
      p.ResetComp();
      s.ResetComp();
      // Passes the helper scale's event on with the chart as sender. The chart's handler is looked
      // up at the moment of the call, so one assigned after the reset is still reached. The lambda
      // holds this, which is valid because the destructor deletes the scales.
      s.OnScaleTickDrawn = [this](TObject*, TCanvas& cv, TScaleType t, double pos, int32_t x, int32_t y) {
        if (OnScaleTickDrawn) OnScaleTickDrawn(this, cv, t, pos, x, y);
      };
      s.OnBeforeTickLabel = [this](TObject*, TScaleType t, double pos, std::string& label) {
        if (OnBeforeTickLabel) OnBeforeTickLabel(this, t, pos, label);
      };
      s.OnZoomPan = axes;
      if (axis == 0) s.SetMouseAction(maZoom);
      p.OnChange = axes;
      p.DateFormat().OnChange = axes;
      s.SetTransparent(true);
      s.SetColorBackGnd(RcWindCol);
      s.SetFrameStyle(fsNone);
      s.SetBounds(0, 0, Width(), Height());
      SetScaleProps(s, p);
      if (axis == 0) {
        // Margins along the axis, with the same one pixel less on the far side as in
        // PushAxesIntoScales; keep the two places alike, or an axis would shift against the plot
        // after the first resize.
        s.SetMarginLeft(RcLRim);
        s.SetMarginRight(RcRRim + F3DRim - 1);
      } else {
        s.SetMarginTop(RcTRim);
        s.SetMarginBottom(RcBRim + F3DRim - 1);
      }
      s.SetSuppressPaint(true);
      s.SetIsHelperComponent(true);
      s.UseForeignCanvas(&ChartBmp->Canvas(), 0, 0);
      s.SetName(std::string(axis == 0 ? "RC_FScale_X_" : "RC_FScale_Y_") + std::to_string(layer));
    }
    // The colours and scale types go through the settings objects, whose
    // events push them into the scales.
    FScalePropsX[i]->SetColorScale(PredefinedColors[i]);
    FScalePropsY[i]->SetColorScale(PredefinedColors[i]);
    // The type says on which side of the scale's own rectangle its line runs, not where it stands
    // in the chart. SetScaleProps gives sctXT a top margin that reaches down to the lower edge of
    // the plot, so layer 1 starts at the bottom and left, layer 2 at the top and right.
    FScalePropsX[i]->SetScaleType(i == 0 ? sctXT : sctXB);
    FScalePropsY[i]->SetScaleType(i == 0 ? sctYR : sctYL);
    FScalePropsX[i]->SetScalePos(0);
    FScalePropsY[i]->SetScalePos(0);
  }
}

// Runs after ResetAxes, because clearing the history stores the current ranges as its first entry.
// SetStandardLayout restores the flag it finds, so painting stays suppressed afterwards. A zoom
// range of four zeros means that zooming is not confined.
void TCustomRChart::ResetLayoutAndZoom() {
  FSuppressPaint = true;
  SetStandardLayout(rcl_X1Bottom_Y1Left);
  ClearZoomHistory();
  FZoomRange.fill(0);
}

void TCustomRChart::ResetMouseState() {
  RcMouseAction = maNone;
  FZoomState = zsNormal;
  FMouseBox.Abort();
  LastMouseX = LastMouseY = 0;
  LButtonWasDown = false;
  FDragCancelled = false;
  FLeftHeld = false;
  FDragItem = maNone;
  WindAnchorX = WindAnchorY = WindOldCornerX = WindOldCornerY = 0;
  FFigure.Hide();
  CHNext = TLNext = 1;
  FWasDblClk = false;
  FMousePosX = FMousePosY = 0;
  // A count of 0 empties the trace; the points stay in the buffer but MouseTrace no longer hands
  // them out.
  FNumMTrace = 0;
  FLastElemOnShow = 0;
}

// The defaults of a new chart: its items first (out of any sharing group),
// then the look, the parts, the axes, the layout and the mouse state.
void TCustomRChart::ResetComp() {
  FSuppressPaint = true;
  FStdLayout = rcl_X1Bottom_Y1Left;
  ResetItemStore();
  ResetLook();
  ResetCaption();
  const TNotifyEvent style = [this](TObject* s) { StyleChanged(s); };
  ResetCrossHairs(style);
  ResetTextLabels(style);
  ResetDrawingDefaults(style);
  ResetAxes();
  ResetLayoutAndZoom();
  ResetMouseState();
  SetStyleElements({});
  // Back on only now, when every part has its defaults. FSuppressPaint is not cleared by the
  // reset; SetSuppressPaint(false) does that and paints.
  FAutoRedraw = true;
}

// AdjustScaling returns at once while csLoading is set, so the mapping for the loaded ranges and
// margins is first made here, after the base class has had its turn. The settings are pushed into
// the scales before they are told that loading is over.
void TCustomRChart::Loaded() {
  TCustomControl::Loaded();
  for (size_t i = 0; i < 2; ++i) {
    SetScaleProps(*FScalesX[i], *FScalePropsX[i]);
    SetScaleProps(*FScalesY[i], *FScalePropsY[i]);
    FScalePropsX[i]->SetNotYetLoaded(false);
    FScalePropsY[i]->SetNotYetLoaded(false);
  }
  AdjustScaling();
  Paint();
}

// ---- copying -----------------------------------------------------------------------------

void TCustomRChart::AssignTo(TPersistent* Dest) const {
  // Turns the copy round: the destination chart pulls everything through its own Assign, so there
  // is one copying routine for both directions.
  if (auto* d = dynamic_cast<TCustomRChart*>(Dest))
    d->Assign(this);
  else
    TCustomControl::AssignTo(Dest);
}

// Copies plain fields without their setters, so nothing is resized or painted yet. It must run
// before AssignItems, which relies on the item counts and the allocation step taken over here.
// Layer visibility is copied in AssignAxes and the paint suppression in AssignItems.
void TCustomRChart::AssignSettings(const TCustomRChart& Src) {
  SetTag(Src.Tag());
  FNumChartItems = Src.FNumChartItems;
  FNumAnnoItems = Src.FNumAnnoItems;
  FAnnoMode = Src.FAnnoMode;
  FAnnoBelowChart = Src.FAnnoBelowChart;
  FAnnoTextOnTop = Src.FAnnoTextOnTop;
  FAnnosVisible = Src.FAnnosVisible;
  FAnnoClassVisib = Src.FAnnoClassVisib;
  FAllocSize = Src.FAllocSize;
  FDataTag = Src.FDataTag;
  RcGridStyle = Src.RcGridStyle;
  RcGridCol = Src.RcGridCol;
  RcGridDx = Src.RcGridDx;
  RcGridDy = Src.RcGridDy;
  RcLRim = Src.RcLRim;
  RcRRim = Src.RcRRim;
  RcTRim = Src.RcTRim;
  RcBRim = Src.RcBRim;
  F3DRim = Src.F3DRim;
  RcShadowStyle = Src.RcShadowStyle;
  FShadowColor = Src.FShadowColor;
  RcShadowBakCol = Src.RcShadowBakCol;
  RcMouseAction = Src.RcMouseAction;
  ColBakWindow = Src.ColBakWindow;
  ColBakChart = Src.ColBakChart;
  ColBakFrame = Src.ColBakFrame;
  ColBakFont = Src.ColBakFont;
  ColBakShadow = Src.ColBakShadow;
  ColBakShadowBgnd = Src.ColBakShadowBgnd;
  ColBakScalesX = Src.ColBakScalesX;
  ColBakScalesY = Src.ColBakScalesY;
  ColBakSclFontX = Src.ColBakSclFontX;
  ColBakSclFontY = Src.ColBakSclFontY;
  RcDataCol = Src.RcDataCol;
  FChartFrameCol = Src.FChartFrameCol;
  RcFillCol = Src.RcFillCol;
  RcChartCol = Src.RcChartCol;
  RcWindCol = Src.RcWindCol;
  RcPenStyle = Src.RcPenStyle;
  FZoomState = Src.FZoomState;
  FStdLayout = Src.FStdLayout;
  FMouseBox.Assign(Src.FMouseBox);
  RcLineWid = Src.RcLineWid;
  FChartCaption = Src.FChartCaption;
  FCaptTrim = Src.FCaptTrim;
  FCaptPosX = Src.FCaptPosX;
  FCaptPosY = Src.FCaptPosY;
  FCaptAlignment = Src.FCaptAlignment;
  FCaptAnchorX = Src.FCaptAnchorX;
  FCaptAnchorY = Src.FCaptAnchorY;
  RcClassDefault = Src.RcClassDefault;
  FActiveLayer = Src.FActiveLayer;
  RcXLabelType = Src.RcXLabelType;
  RcYLabelType = Src.RcYLabelType;
  FMCurFixed = Src.FMCurFixed;
  FAvoidDupMarks = Src.FAvoidDupMarks;
  FDupMarksMinD = Src.FDupMarksMinD;
  FAutoRedraw = Src.FAutoRedraw;
  FTextBkStyle = Src.FTextBkStyle;
  FTextAlignment = Src.FTextAlignment;
  Fxasp = Src.Fxasp;
  Fyasp = Src.Fyasp;
  FIsometric = Src.FIsometric;
  FTranspItems = Src.FTranspItems;
}

void TCustomRChart::AssignItems(const TCustomRChart& Src) {
  // The lists: whole allocation steps, as appending would have made them.
  auto copyList = [&](std::vector<TrcChartItem>& Dest, int32_t& Alloc, const std::vector<TrcChartItem>& Items,
                      int32_t Count) {
    // An empty list still holds one blank item, while its allocation count is 0.
    if (Count == 0) {
      Dest.assign(1, TrcChartItem{});
      Alloc = 0;
      return;
    }
    // The next whole step above Count, so there is always a spare place: with a step of 1000, 2500
    // items give 3000 and exactly 1000 items give 2000.
    Alloc = FAllocSize * (Count / FAllocSize + 1);
    Dest.assign(static_cast<size_t>(Alloc), TrcChartItem{});
    std::copy(Items.begin(), Items.begin() + Count, Dest.begin());
  };
  // Two charts of one sharing group already hold the same items.
  if (Src.FData != FData) {
    // The contents go into the store this chart already has; the store pointer is not taken over.
    // The two charts therefore do not become a sharing group, while charts that already share this
    // store get the new items too, which is why AdjustCanInfoOfSharedCharts follows.
    FData->Items = Src.FData->Items;
    FData->Items.Truncate(FNumChartItems);
    FData->NumAlloc = FNumChartItems == 0 ? 0 : FAllocSize * (FNumChartItems / FAllocSize + 1);
    FData->LongTexts = Src.FData->LongTexts;
    FData->NumLongTexts = Src.FData->NumLongTexts;
  }
  copyList(FAnnoContainer, FNumAllocAnno, Src.FAnnoContainer, FNumAnnoItems);
  FLongTextsAnno = Src.FLongTextsAnno;
  FNumLongTextsAnno = Src.FNumLongTextsAnno;
  // The paint suppression is taken over as well, so whether this chart is suppressed after Assign
  // depends on the source.
  FSuppressPaint = Src.FSuppressPaint;
  FLastElemOnShow = Src.FLastElemOnShow;
  FItemCount = Src.FItemCount;
  AdjustCanInfoOfSharedCharts();
  FItClassVisib = Src.FItClassVisib;
}

void TCustomRChart::AssignAxes(const TCustomRChart& Src) {
  for (size_t i = 0; i < 2; ++i) {
    FScalesX[i]->Assign(Src.FScalesX[i]);
    FScalesY[i]->Assign(Src.FScalesY[i]);
    // Set again after Assign, so that the helper scales draw on this chart's bitmap whatever
    // Assign took over from the source.
    FScalesX[i]->UseForeignCanvas(&ChartBmp->Canvas(), 0, 0);
    FScalesY[i]->UseForeignCanvas(&ChartBmp->Canvas(), 0, 0);
    AssignKeepingHandler(*FScalePropsX[i], *Src.FScalePropsX[i]);
    AssignKeepingHandler(*FScalePropsY[i], *Src.FScalePropsY[i]);
    FScalePropsX[i]->SetMouseAction(Src.FScalePropsX[i]->MouseAction());
    FScalePropsY[i]->SetMouseAction(Src.FScalePropsY[i]->MouseAction());
    FLayerVisib[i] = Src.FLayerVisib[i];
    FMouseAffLayer[i] = Src.FMouseAffLayer[i];
    // Only a starting value: the control's size is not copied, so Assign ends with AdjustScaling,
    // which computes the mapping for this chart's own width and height.
    Cpkx[i] = Src.Cpkx[i];
    Cpdx[i] = Src.Cpdx[i];
    Cpky[i] = Src.Cpky[i];
    Cpdy[i] = Src.Cpdy[i];
    FZoomStack[i] = Src.FZoomStack[i];
  }
  // The ring of stored ranges and its write position belong together; with another position
  // ZoomStack would count back from the wrong entry.
  FZStackPoi = Src.FZStackPoi;
  FZoomRange = Src.FZoomRange;
}

void TCustomRChart::AssignParts(const TCustomRChart& Src) {
  // The copies stay hooked to this chart.
  for (size_t i = 0; i < 4; ++i) AssignKeepingHandler(*FCrossHair[i], *Src.FCrossHair[i]);
  AssignKeepingHandler(*FBackGroundImg, *Src.FBackGroundImg);
  for (size_t i = 0; i < FTextLabels.size(); ++i) AssignKeepingHandler(*FTextLabels[i], *Src.FTextLabels[i]);
  // The tables only: this chart stays the joint layers' owner and listener.
  FJointLayers->FMasterLayerX = Src.FJointLayers->FMasterLayerX;
  FJointLayers->FMasterLayerY = Src.FJointLayers->FMasterLayerY;
  FTextFont->Assign(Src.FTextFont.get());
}

// After this both charts call the same application functions; a handler that serves both has to
// look at its sender.
void TCustomRChart::AssignHandlers(const TCustomRChart& Src) {
  OnMouseMoveInChart = Src.OnMouseMoveInChart;
  OnZoomPan = Src.OnZoomPan;
  OnSelectRect = Src.OnSelectRect;
  OnRubberBand = Src.OnRubberBand;
  OnScaleTickDrawn = Src.OnScaleTickDrawn;
  OnBeforeTickLabel = Src.OnBeforeTickLabel;
  OnDataRendered = Src.OnDataRendered;
  OnBeforeRenderData = Src.OnBeforeRenderData;
  OnScalesRendered = Src.OnScalesRendered;
  OnBeforeCrossHairMove = Src.OnBeforeCrossHairMove;
  OnBeforeRenderChartItem = Src.OnBeforeRenderChartItem;
  OnCrossHairMove = Src.OnCrossHairMove;
  OnTextLabelMove = Src.OnTextLabelMove;
  OnBeforeRenderText = Src.OnBeforeRenderText;
  OnMouseEnter = Src.OnMouseEnter;
  OnMouseLeave = Src.OnMouseLeave;
}

// Settings go first because the items need their counts and allocation step. Once all parts are in
// place, ScalePropsChanged brings the copied axis settings into the scales and applies the joint
// layers, and the mapping is made for this chart's size.
void TCustomRChart::Assign(const TPersistent* Source) {
  const auto* src = dynamic_cast<const TCustomRChart*>(Source);
  if (!src) {
    TCustomControl::Assign(Source);
    return;
  }
  // Needed for correctness, not just speed: copyList blanks its destination before it reads the
  // source, so a chart assigned to itself would lose its annotations.
  if (src == this) return;
  AssignSettings(*src);
  AssignItems(*src);
  AssignAxes(*src);
  AssignParts(*src);
  AssignHandlers(*src);
  ScalePropsChanged(this);
  AdjustScaling();
  Paint();
}

// ---- size and painting ---------------------------------------------------------------------

void TCustomRChart::SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) {
  const bool saved = FSuppressPaint;
  FSuppressPaint = true;
  // Keeps at least 20 pixels of plot height and 80 of width, so AdjustScaling finds room for both
  // axes. With margins of 50 and 20 and no shadow, a width of 60 becomes 150.
  AHeight = std::max(AHeight, RcTRim + RcBRim + F3DRim + 20);
  AWidth = std::max(AWidth, RcLRim + RcRRim + F3DRim + 80);
  // The new size has to be in place before the loop, because FitIsometricY and PushAxesIntoScales
  // read Width() and Height().
  TCustomControl::SetBounds(ALeft, ATop, AWidth, AHeight);
  for (int32_t layer = 1; layer <= 2; ++layer) {
    if (FIsometric) FitIsometricY(layer, true);
    if (FScalesX[0]) PushAxesIntoScales(layer);
  }
  TCustomControl::SetBounds(ALeft, ATop, AWidth, AHeight);
  SizeBitmaps();
  AdjustScaling();
  // The flag is put back directly, not through SetSuppressPaint, which would paint.
  FSuppressPaint = saved;
}

// Gives one layer's helper scales their settings, bounds and margins. SetScaleProps derives the
// margin across the axis from the control's size, the chart's margins and the shadow width, so
// this has to run again whenever one of them changes.
void TCustomRChart::PushAxesIntoScales(int32_t Layer) {
  const size_t i = L0(Layer);
  TScale& sx = *FScalesX[i];
  TScale& sy = *FScalesY[i];
  SetScaleProps(sx, *FScalePropsX[i]);
  sx.SetBounds(0, 0, Width(), Height());
  sx.SetMarginLeft(RcLRim);
  sx.SetMarginRight(RcRRim + F3DRim - 1);
  SetScaleProps(sy, *FScalePropsY[i]);
  sy.SetBounds(0, 0, Width(), Height());
  sy.SetMarginTop(RcTRim);
  sy.SetMarginBottom(RcBRim + F3DRim - 1);
}

// X gives the span, Y keeps its centre and its own direction.  Spans and sums
// of far ends overflow a double (1e308 - -1e308): they are made in Extended,
// and a range that would pass the largest double (or the logarithmic floor)
// moves inside with its span.  A span that the doubles about the centre
// cannot tell apart (a narrow X beside a Y about 1e308) has no such range.
bool TCustomRChart::IsometricY(const TScaleProps& X, const TScaleProps& Y, Extended& xLo, Extended& xHi,
                              Extended& yLo, Extended& yHi) const {
  // Computes the Y range that gives X and Y units the same length on screen. It returns false when
  // there is no plot area or no usable range. The X ends may already have been widened by then, so
  // a caller must drop all four values on false.
  const Extended pw = Width() - RcLRim - RcRRim - F3DRim + 1;
  const Extended ph = Height() - RcTRim - RcBRim - F3DRim + 1;
  if (pw <= 0 || ph <= 0) return false;
  // Half of the Y span that matches the X span. For X from 0 to 10 on a plot of 400 by 200 pixels
  // with square pixels, this is 10 x 200 / 400 / 2 = 2.5, so Y reaches 2.5 to each side of its
  // centre.
  Extended h = std::abs(xHi - xLo) * ph / pw * Fyasp / Fxasp / 2;
  // With the same 400 by 200 plot, Y would show only 5 of the 10 units. Here Y gets the full 10
  // and X is widened to 10 x 400 / 200 = 20, from -5 to 15. This holds for linear axes only, and
  // when the wider X does not fit into the doubles, the plain result above stays.
  if (FIsoHoldsSquare && !X.Logarithmic() && !Y.Logarithmic() && 2 * h < std::abs(xHi - xLo)) {
    // Wider than tall: Y spans the X span given, X widens about its centre.
    const Extended span = std::abs(xHi - xLo), wide = span * pw / ph * Fxasp / Fyasp;
    const Extended cx = (xLo + xHi) / 2;
    if (std::isfinite(cx) && wide <= 2 * static_cast<Extended>(DBL_MAX) && cx - wide / 2 >= -DBL_MAX &&
        cx + wide / 2 <= DBL_MAX) {
      h = span / 2;
      const bool mirrored = xHi < xLo;
      xLo = mirrored ? cx + wide / 2 : cx - wide / 2;
      xHi = mirrored ? cx - wide / 2 : cx + wide / 2;
    }
  }
  const Extended floor = Y.Logarithmic() ? kLogFloor : -DBL_MAX, ceiling = DBL_MAX;
  const Extended c = (yLo + yHi) / 2;
  // Written as a negated comparison so that a NaN span is refused together with one too wide for
  // the axis.
  if (!(2 * h <= ceiling - floor) || !std::isfinite(c)) return false;
  Extended lo = c - h, hi = c + h;
  // Shifts the range instead of cutting it. On a logarithmic Y with centre 1 and half span 2, the
  // low end would be -1; it becomes the floor and the high end about 4, so the span stays but the
  // centre moves.
  if (lo < floor) {
    lo = floor;
    hi = floor + 2 * h;
  } else if (hi > ceiling) {
    hi = ceiling;
    lo = ceiling - 2 * h;
  }
  // Measured on the ends as doubles, since that is how they are stored, and with the same 0.99
  // factor as the test in ForceRngIntern.
  if (0.99L * Y.MinRange() > std::fabs(Extended(static_cast<double>(hi)) - static_cast<double>(lo))) return false;
  // A Y axis that runs downwards keeps its direction.
  if (yHi < yLo) std::swap(lo, hi);
  yLo = lo;
  yHi = hi;
  return true;
}

void TCustomRChart::FitIsometricY(int32_t Layer, bool Resized) {
  const size_t i = L0(Layer);
  TScaleProps& x = *FScalePropsX[i];
  TScaleProps& y = *FScalePropsY[i];
  Extended lo = y.RangeLow(), hi = y.RangeHigh(), xLo = x.RangeLow(), xHi = x.RangeHigh();
  // After a resize the stored ranges are the result of the last fit, so one of them has already
  // been widened. With X at -5 to 15 and Y at 0 to 10, X first goes back to 0 to 10 and is then
  // widened for the new shape. Starting from the widened X instead would make the ranges grow with
  // each resize.
  if (Resized && FIsoHoldsSquare && !x.Logarithmic() && !y.Logarithmic() &&
      std::abs(hi - lo) < std::abs(xHi - xLo)) {
    // The square shown so far is the shorter span: X takes it, about its centre.
    const Extended cx = (xLo + xHi) / 2, half = std::abs(hi - lo) / 2;
    const bool mirrored = xHi < xLo;
    xLo = mirrored ? cx + half : cx - half;
    xHi = mirrored ? cx - half : cx + half;
  }
  if (!IsometricY(x, y, xLo, xHi, lo, hi)) return;
  // X is written only if the fit moved it, which spares its change event in the usual case.
  if (static_cast<double>(xLo) != x.RangeLow() || static_cast<double>(xHi) != x.RangeHigh()) {
    x.SetRangeHigh(static_cast<double>(xHi));
    x.SetRangeLow(static_cast<double>(xLo));
  }
  y.SetRangeHigh(static_cast<double>(hi));
  y.SetRangeLow(static_cast<double>(lo));
}

// Clearing the flag paints once, which makes up for all paints skipped meanwhile; setting it, or
// repeating the current value, does nothing. Code that saves and restores the flag relies on this.
void TCustomRChart::SetSuppressPaint(bool Value) {
  if (Value == FSuppressPaint) return;
  FSuppressPaint = Value;
  if (!Value) Paint();
}

// Used by setters that change only the look. With FAutoRedraw off their changes stay unseen until
// something else paints, except in the designer, where they show at once.
void TCustomRChart::ConditionalRepaint() {
  if (FAutoRedraw || ComponentState().Contains(csDesigning)) Paint();
}

// ---- coordinate mapping --------------------------------------------------------------------

void TCustomRChart::AdjustScaling() {
  // Makes the factors for pixel = k x value + d, per layer and axis, from size, margins, shadow
  // width and ranges; on a logarithmic axis the value is its natural logarithm. R2M and M2R use
  // only these factors, so a change to any of the inputs must end here. During loading the
  // settings may be incomplete, so nothing is done.
  if (ComponentState().Contains(csLoading)) return;
  const Extended W = Width(), H = Height(), L = RcLRim, R = RcRRim, T = RcTRim, B = RcBRim, S = F3DRim;
  for (size_t i = 0; i < 2; ++i) {
    const TScaleProps& px = *FScalePropsX[i];
    const TScaleProps& py = *FScalePropsY[i];
    const Extended a = W - L - R - S;
    if (a > 0) {
      Extended lo = px.RangeLow(), hi = px.RangeHigh();
      if (px.Logarithmic()) {
        // Negated so that NaN ends are refused along with zero and negative ones, before the
        // logarithm is taken.
        if (!(lo > 0 && hi > 0)) throw EQELRChartError("Logarithmic axis must not be negative.");
        lo = std::log(lo);
        hi = std::log(hi);
      }
      if (hi != lo) {
        // With a width of 280, margins of 50 and 20, no shadow and a range of 0 to 10, a is 210, k
        // is 21 and d is 50: value 0 lands on pixel 50 and value 10 on pixel 260. Reversed ends
        // just make k negative.
        Cpkx[i] = a / (hi - lo);
        Cpdx[i] = (L * hi - (W - R - S) * lo) / (hi - lo);
      } else {
        // Equal ends have no scale: a factor of 0 puts every value in the middle of the plot, and
        // M2R recognises the 0 and does not divide by it.
        Cpkx[i] = 0;
        Cpdx[i] = L + a / 2;
      }
    } else {
      Cpkx[i] = 0;
      Cpdx[i] = W / 2;
    }
    const Extended b = H - T - B - S;
    if (b > 0) {
      Extended lo = py.RangeLow(), hi = py.RangeHigh();
      if (py.Logarithmic()) {
        if (!(lo > 0 && hi > 0)) throw EQELRChartError("Logarithmic axis must not be negative.");
        lo = std::log(lo);
        hi = std::log(hi);
      }
      if (hi != lo) {
        // Negative because pixel rows count downwards. With a height of 200, a top margin of 20, a
        // bottom margin of 40 and a range of 0 to 10, k is -14 and d is 160: value 0 lands on row
        // 160 and value 10 on row 20.
        Cpky[i] = -b / (hi - lo);
        Cpdy[i] = ((H - B - S) * hi - T * lo) / (hi - lo);
      } else {
        Cpky[i] = 0;
        Cpdy[i] = T + b / 2;
      }
    } else {
      Cpky[i] = 0;
      Cpdy[i] = H / 2;
    }
  }
}

// Maps a data point to pixels. The result is not limited to the plot area, only to the int32_t
// range by ClampedRound, so points outside the ranges get positions outside the plot, and a NaN on
// a linear axis gives 2147483647.
void TCustomRChart::R2M(int32_t Layer, double xin, double yin, int32_t& xout, int32_t& yout) const {
  const size_t i = L0(Layer);
  const TScaleProps& px = *FScalePropsX[i];
  const TScaleProps& py = *FScalePropsY[i];
  if (px.Logarithmic()) {
    // Values at or below the floor, zero and negatives included, have no usable logarithm. They go
    // to the edge of the control on the side of the low end: pixel 0 when X ascends, the full
    // width when it is reversed. Y does the same with the height and 0.
    if (xin > kLogFloor)
      xout = ClampedRound(Cpkx[i] * std::log(static_cast<Extended>(xin)) + Cpdx[i]);
    else
      xout = px.RangeLow() <= px.RangeHigh() ? 0 : Width();
  } else {
    xout = ClampedRound(Cpkx[i] * xin + Cpdx[i]);
  }
  if (py.Logarithmic()) {
    if (yin > kLogFloor)
      yout = ClampedRound(Cpky[i] * std::log(static_cast<Extended>(yin)) + Cpdy[i]);
    else
      yout = py.RangeLow() <= py.RangeHigh() ? Height() : 0;
  } else {
    yout = ClampedRound(Cpky[i] * yin + Cpdy[i]);
  }
}

// Inverse of R2M, up to the rounding to whole pixels. With k = 21 and d = 50, pixel 155 gives (155
// - 50) / 21 = 5; a logarithmic axis then takes the exponential of that.
void TCustomRChart::M2R(int32_t Layer, int32_t xin, int32_t yin, double& xout, double& yout) const {
  const size_t i = L0(Layer);
  const TScaleProps& px = *FScalePropsX[i];
  const TScaleProps& py = *FScalePropsY[i];
  // An axis without room has no inverse: its range's centre stands for every pixel.
  if (Cpkx[i] == 0) {
    xout = px.Center();
  } else {
    const Extended v = (xin - Cpdx[i]) / Cpkx[i];
    xout = static_cast<double>(px.Logarithmic() ? std::exp(v) : v);
  }
  if (Cpky[i] == 0) {
    yout = py.Center();
  } else {
    const Extended v = (yin - Cpdy[i]) / Cpky[i];
    yout = static_cast<double>(py.Logarithmic() ? std::exp(v) : v);
  }
}

// Hands out the factors as doubles. On a logarithmic axis they apply to the natural logarithm of
// the value, not to the value itself.
void TCustomRChart::GetTransformParams(int32_t Layer, double& kx, double& dx, double& ky, double& dy) const {
  const size_t i = L0(Layer);
  kx = static_cast<double>(Cpkx[i]);
  dx = static_cast<double>(Cpdx[i]);
  ky = static_cast<double>(Cpky[i]);
  dy = static_cast<double>(Cpdy[i]);
}

// ---- axes ------------------------------------------------------------------------------------

TScalePropsHoriz& TCustomRChart::ScalePropsX(int32_t sclix) { return *FScalePropsX[sclix == 2 ? 1 : 0]; }
// Any index other than 2 gives layer 1 here, while HelperScaleY goes through L0 and takes 3 for
// layer 2.
TScalePropsVert& TCustomRChart::ScalePropsY(int32_t sclix) { return *FScalePropsY[sclix == 2 ? 1 : 0]; }

// An index other than 1 or 2 is ignored, whereas the getter falls back to layer 1.
void TCustomRChart::SetScalePropsX(int32_t sclix, const TScalePropsHoriz& Value) {
  if (sclix == 1 || sclix == 2) FScalePropsX[static_cast<size_t>(sclix - 1)]->Assign(&Value);
}
void TCustomRChart::SetScalePropsY(int32_t sclix, const TScalePropsVert& Value) {
  if (sclix == 1 || sclix == 2) FScalePropsY[static_cast<size_t>(sclix - 1)]->Assign(&Value);
}

TScale& TCustomRChart::HelperScaleX(int32_t Layer) const { return *FScalesX[L0(Layer)]; }
TScale& TCustomRChart::HelperScaleY(int32_t Layer) const { return *FScalesY[L0(Layer)]; }

// Copies one axis's settings into the helper scale that draws it, and never the other way. It
// needs the chart's current size and margins, and has to be called by hand after code that writes
// settings fields without their events.
void TCustomRChart::SetScaleProps(TScale& Scale, const TScaleProps& Props) {
  const int32_t W = Width(), H = Height(), p = Props.ScalePos();
  Scale.SetScaleType(Props.ScaleType());
  // The margin opposite the scale's line is made so large that the line falls on an edge of the
  // plot, and ScalePos pushes it further out. For sctXT with a height of 200, a bottom margin of
  // 40 and no shadow, the top margin is 160, the row on which AdjustScaling puts the low end of Y;
  // a ScalePos of 30 makes it 190.
  switch (Props.ScaleType()) {
    case sctXB: Scale.SetMarginBottom(p + H - RcTRim - 1); break;
    case sctXT: Scale.SetMarginTop(p + H - RcBRim - F3DRim); break;
    case sctYL: Scale.SetMarginLeft(p + W - RcRRim - F3DRim); break;
    case sctYR: Scale.SetMarginRight(p + W - RcLRim - 1); break;
  }
  // The scale refuses non-finite or equal ends, which the settings may hold.
  Scale.SetRange(Props.RangeLow(), Props.RangeHigh());
  Scale.SetVisible(Props.Visible());
  Scale.SetCaption(Props.Caption());
  Scale.SetCaptionPosX(Props.CaptionPosX());
  Scale.SetCaptionPosY(Props.CaptionPosY());
  Scale.SetCaptionAlignment(Props.CaptionAlignment());
  Scale.SetCaptionAnchor(Props.CaptionAnchor());
  Scale.SetColorScale(Props.ColorScale());
  Scale.SetDecPlaces(Props.DecPlaces());
  Scale.SetLogarithmic(Props.Logarithmic());
  Scale.SetLabelType(Props.LabelType());
  Scale.SetShortTicks(Props.ShortTicks());
  Scale.SetMinTicks(Props.MinTicks());
  Scale.SetScaleInscript(Props.ScaleInscript());
  Scale.SetUserTickText(Props.UserTickText());
  Scale.SetFont(Props.Font());
  Scale.SetDateFormat(Props.DateFormat());
}

// Answers any change of axis settings: pushes them into the scales, then passes each layer's own
// range through ForceRange, which lines up joint layers and renews the mapping. ForceRngIntern
// writes the range fields directly, so this does not call itself again. Painting is held back so
// that one paint is left at the end.
void TCustomRChart::ScalePropsChanged(TObject*) {
  const bool saved = FSuppressPaint;
  FSuppressPaint = true;
  for (size_t i = 0; i < 2; ++i) {
    SetScaleProps(*FScalesX[i], *FScalePropsX[i]);
    SetScaleProps(*FScalesY[i], *FScalePropsY[i]);
  }
  for (int32_t layer = 1; layer <= 2; ++layer) {
    const TScaleProps& x = AxisX(layer);
    const TScaleProps& y = AxisY(layer);
    ForceRange(layer, x.RangeLow(), y.RangeLow(), x.RangeHigh(), y.RangeHigh(), false, false);
  }
  FSuppressPaint = saved;
  Paint();
}

void TCustomRChart::StyleChanged(TObject*) { ConditionalRepaint(); }

// Position of a tick on the active layer's X axis, counted from 1. On a reversed axis the count is
// mirrored: with 5 ticks, index 1 reads the scale's tick 5. An index out of range gives 0, which
// may also be a real position, so check against TickNumX first.
double TCustomRChart::TickPosX(int32_t ix) const {
  const TScale& s = *FScalesX[L0(FActiveLayer)];
  const int32_t n = s.NumTicks();
  if (ix < 1 || ix > n) return 0;
  return s.TickPos(s.RangeHigh() < s.RangeLow() ? n - ix + 1 : ix);
}

double TCustomRChart::TickPosY(int32_t ix) const {
  const TScale& s = *FScalesY[L0(FActiveLayer)];
  const int32_t n = s.NumTicks();
  if (ix < 1 || ix > n) return 0;
  return s.TickPos(s.RangeHigh() < s.RangeLow() ? n - ix + 1 : ix);
}

int32_t TCustomRChart::TickNumX() const { return FScalesX[L0(FActiveLayer)]->NumTicks(); }
int32_t TCustomRChart::TickNumY() const { return FScalesY[L0(FActiveLayer)]->NumTicks(); }

std::string TCustomRChart::ExtractUserText(std::string_view Text, int32_t Index) {
  return qel::ExtractUserText(Text, Index);
}
std::string TCustomRChart::AddScaleInscription(std::string_view Text, std::string_view Inscript) {
  return qel::AddScaleInscription(Text, Inscript);
}

// ---- ranges and zoom history ------------------------------------------------------------------

void TCustomRChart::ForceRngIntern(int32_t Layer, Extended xLo, Extended yLo, Extended xHi, Extended yHi,
                                   bool PushHistory, bool Confine) {
  const size_t i = L0(Layer);
  // Four zeros mean that no limits are set. The order is low X, low Y, high X, high Y, as
  // ConfineZoomRange stores it.
  if (Confine && !(FZoomRange[0] == 0 && FZoomRange[1] == 0 && FZoomRange[2] == 0 && FZoomRange[3] == 0)) {
    // The spans as asked for, taken before any end is moved, so that a pan can keep them.
    const Extended dX = static_cast<double>(xHi - xLo), dY = static_cast<double>(yHi - yLo);
    const bool panX = RcMouseAction == maPan || RcMouseAction == maPanHoriz || RcMouseAction == maPanGrid;
    const bool panY = RcMouseAction == maPan || RcMouseAction == maPanVert || RcMouseAction == maPanGrid;
    // Panning shifts the range back inside with its span, zooming cuts it. With limits 0 to 100, a
    // pan to -10..10 becomes 0..20, but a zoom to the same range becomes 0..10. The negated tests
    // also replace a NaN end by the limit.
    auto confine = [](Extended& lo, Extended& hi, Extended zlo, Extended zhi, Extended d, bool pan) {
      if (!(zlo <= lo)) {
        lo = zlo;
        if (pan) hi = lo + d;
      }
      if (!(zhi >= lo)) {
        lo = zhi;
        if (pan) hi = lo + d;
      }
      if (!(zlo <= hi)) {
        hi = zlo;
        if (pan) lo = hi - d;
      }
      if (!(zhi >= hi)) {
        hi = zhi;
        if (pan) lo = hi - d;
      }
    };
    confine(xLo, xHi, FZoomRange[0], FZoomRange[2], dX, panX);
    confine(yLo, yHi, FZoomRange[1], FZoomRange[3], dY, panY);
  }
  // The ends go straight into the fields: the setters' own MinRange rules
  // would move the other end, and their change events would come back here.
  bool written = false;
  auto accept = [&](TScaleProps& p, Extended xlo, Extended xhi) {
    // The ends as the axis holds them.  A NaN or infinite end (also one
    // beyond the doubles) cannot be mapped to pixels: the axis keeps its old end.
    const double lo = static_cast<double>(xlo), hi = static_cast<double>(xhi);
    // A span below the minimum leaves the axis as it is. NaN ends pass this test, since the
    // comparison is false, and are caught by the checks on each end below.
    if (0.99L * p.MinRange() > std::fabs(Extended(lo) - hi)) return;
    if (p.Logarithmic()) {
      // On a logarithmic axis each end is judged alone, so a high end can be taken while a bad low
      // end keeps its old value; a linear axis takes both ends or neither.
      if (lo >= kLogFloor && std::isfinite(lo)) {
        p.FRangeLow = lo;
        written = true;
      }
      if (hi >= kLogFloor && std::isfinite(hi)) {
        p.FRangeHigh = hi;
        written = true;
      }
    } else if (std::isfinite(lo) && std::isfinite(hi)) {
      p.FRangeLow = lo;
      p.FRangeHigh = hi;
      written = true;
    }
  };
  TScaleProps& px = *FScalePropsX[i];
  TScaleProps& py = *FScalePropsY[i];
  accept(px, xLo, xHi);
  accept(py, yLo, yHi);
  SetScaleProps(*FScalesX[i], px);
  SetScaleProps(*FScalesY[i], py);
  // An entry is made when at least one end on either axis was accepted; a refused range leaves no
  // duplicate in the history.
  if (PushHistory && written) ZoomStateOnStack();
  AdjustScaling();
}

void TCustomRChart::ForceRange(int32_t Layer, Extended xLo, Extended yLo, Extended xHi, Extended yHi,
                               bool PushHistory, bool Confine) {
  Layer = Clamp12(Layer);
  const bool saved = FSuppressPaint;
  FSuppressPaint = true;
  // A layer that follows another in X keeps its current X range whatever was asked for; only its
  // master can move it. The same goes for Y below.
  if (FJointLayers->MasterX(Layer) != Layer) {
    xLo = AxisX(Layer).RangeLow();
    xHi = AxisX(Layer).RangeHigh();
  }
  if (FJointLayers->MasterY(Layer) != Layer) {
    yLo = AxisY(Layer).RangeLow();
    yHi = AxisY(Layer).RangeHigh();
  }
  ForceRngIntern(Layer, xLo, yLo, xHi, yHi, PushHistory, Confine);
  const int32_t other = 3 - Layer;
  const int32_t mx = FJointLayers->MasterX(other), my = FJointLayers->MasterY(other);
  if (mx == Layer || my == Layer) {
    // The other layer follows on the axes it shares. On an axis that is not joint, its master is
    // itself, so it is handed its own range again. No confining is needed, as the leading layer
    // has been through it; the history entry is asked for even when PushHistory is false.
    ForceRngIntern(other, AxisX(mx).RangeLow(), AxisY(my).RangeLow(), AxisX(mx).RangeHigh(), AxisY(my).RangeHigh(),
                   true, false);
  }
  // The flag is set at this point, so this paints once if painting was allowed on entry and does
  // nothing otherwise.
  SetSuppressPaint(saved);
}

// Stores the ranges of both layers in the same slot, so that one step back restores them together.
// Top holds the high end of Y and Bottom the low end. FZStackPoi is the next slot to write,
// counted from 1; after 16 it returns to 1 and the oldest entry is overwritten.
void TCustomRChart::ZoomStateOnStack() {
  if (ComponentState().Contains(csLoading)) return;
  for (size_t i = 0; i < 2; ++i) {
    const TScaleProps& x = *FScalePropsX[i];
    const TScaleProps& y = *FScalePropsY[i];
    TRectDouble& r = FZoomStack[i][static_cast<size_t>(FZStackPoi - 1)];
    r.Left = x.RangeLow();
    r.Top = y.RangeHigh();
    r.Right = x.RangeHigh();
    r.Bottom = y.RangeLow();
  }
  if (++FZStackPoi > 16) FZStackPoi = 1;
}

// The history is not left empty: the current ranges become its newest entry, except during
// loading, when ZoomStateOnStack stores nothing.
void TCustomRChart::ClearZoomHistory() {
  for (auto& layer : FZoomStack) layer.fill(TRectDouble{});
  FZStackPoi = 1;
  ZoomStateOnStack();
}

// StackIx 0 is the newest entry and -15 the oldest; other values give a blank rectangle. With the
// next write at slot 3, index 0 reads slot 2 and index -2 comes to 0, which wraps round to slot
// 16. Slots never written read as blank rectangles too.
TRectDouble TCustomRChart::ZoomStack(int32_t Layer, int32_t StackIx) const {
  if (StackIx < -15 || StackIx > 0) return TRectDouble{};
  int32_t slot = FZStackPoi + StackIx - 1;
  if (slot < 1) slot += 16;
  return FZoomStack[L0(Layer)][static_cast<size_t>(slot - 1)];
}

// Only stores the limits: the current range is not moved, and they take effect the next time a
// range is set with Confine. Low ends must not exceed high ends, which is not checked; four zeros
// switch the limits off.
void TCustomRChart::ConfineZoomRange(double xLo, double yLo, double xHi, double yHi) {
  FZoomRange = {xLo, yLo, xHi, yHi};
}

// ---- layers, classes, attributes ----------------------------------------------------------------

void TCustomRChart::SetActiveLayer(int32_t Value) {
  if (Value != 1 && Value != 2) return;
  FActiveLayer = Value;
  ConditionalRepaint();
}

bool TCustomRChart::LayerVisible(int32_t Layer) const {
  return (Layer == 1 || Layer == 2) && FLayerVisib[static_cast<size_t>(Layer - 1)];
}

void TCustomRChart::SetLayerVisible(int32_t Layer, bool Value) {
  if (Layer != 1 && Layer != 2) return;
  bool& v = FLayerVisib[static_cast<size_t>(Layer - 1)];
  if (v == Value) return;
  v = Value;
  Paint();
}

void TCustomRChart::SetClassVisible(uint8_t Class, bool Value) {
  if (FItClassVisib[Class] == Value) return;
  FItClassVisib[Class] = Value;
  Paint();
}

void TCustomRChart::SetAnnoClassVisible(uint8_t Class, bool Value) {
  if (FAnnoClassVisib[Class] == Value) return;
  FAnnoClassVisib[Class] = Value;
  Paint();
}

bool TCustomRChart::MouseAffectsLayer(int32_t Layer) const {
  return (Layer == 1 || Layer == 2) && FMouseAffLayer[static_cast<size_t>(Layer - 1)];
}

void TCustomRChart::SetMouseAffectsLayer(int32_t Layer, bool Value) {
  if (Layer == 1 || Layer == 2) FMouseAffLayer[static_cast<size_t>(Layer - 1)] = Value;
}

// 255 is refused and the previous default stays.
void TCustomRChart::SetClassDefault(uint8_t Value) {
  if (Value != 255) RcClassDefault = Value;
}

void TCustomRChart::SetDataColor(TColor Value) { RcDataCol = Value; }
void TCustomRChart::SetFillColor(TColor Value) { RcFillCol = Value; }
void TCustomRChart::SetPenStyle(TPenStyle Value) { RcPenStyle = Value; }
void TCustomRChart::SetLineWidth(uint8_t Value) { RcLineWid = Value; }
void TCustomRChart::SetTextFont(const TFont& Value) { FTextFont->Assign(&Value); }
void TCustomRChart::SetTextFontStyle(TFontStyles Value) { FTextFont->SetStyle(Value); }
void TCustomRChart::SetTextAlignment(TAlignment Value) {
  FTextAlignment = Value;
  ConditionalRepaint();
}

void TCustomRChart::SetAnnoMode(bool Value) {
  FAnnoMode = Value;
  Paint();
}
void TCustomRChart::SetAnnoBelowChart(bool Value) {
  FAnnoBelowChart = Value;
  Paint();
}
void TCustomRChart::SetAnnoTextOnTop(bool Value) {
  FAnnoTextOnTop = Value;
  Paint();
}
void TCustomRChart::SetAnnosVisible(bool Value) {
  FAnnosVisible = Value;
  FInvalidDataBmp = true;
  Paint();
}

void TCustomRChart::SetMinDupMarkDist(int32_t Value) {
  // Compares the value as given, before it is limited to 1..3: a 9 repaints even when 3 is already
  // stored.
  if (Value == FDupMarksMinD) return;
  FDupMarksMinD = std::clamp(Value, 1, 3);
  Paint();
}

void TCustomRChart::SetAvoidDuplicateMarks(bool Value) {
  if (Value == FAvoidDupMarks) return;
  FAvoidDupMarks = Value;
  Paint();
}

// Entries are counted from 1. Outside the recorded part the result is a point with Flag 0xFFFF, so
// test the flag before using the coordinates.
TColoredPoint TCustomRChart::MouseTrace(int32_t n) const {
  if (n < 1 || n > FNumMTrace) {
    TColoredPoint p;
    p.Flag = 0xFFFF;
    return p;
  }
  return FMTrace[static_cast<size_t>(n - 1)];
}

void TCustomRChart::ClearMouseTrace() {
  FNumMTrace = 0;
  Paint();
}

// An index outside 1..4 gives the nearest crosshair, so the reference is always valid;
// SetCrossHair ignores such an index instead.
TCrossHair& TCustomRChart::CrossHair(int32_t Index) const { return *FCrossHair[static_cast<size_t>(std::clamp(Index, 1, 4) - 1)]; }

void TCustomRChart::SetCrossHair(int32_t Index, const TCrossHair& Value) {
  if (Index < 1 || Index > 4) return;
  // The crosshair's own Assign takes the handler too: this chart keeps listening.
  AssignKeepingHandler(*FCrossHair[static_cast<size_t>(Index - 1)], Value);
  ConditionalRepaint();
}

void TCustomRChart::SetJointLayers(const TJointLayers& Value) {
  FJointLayers->FMasterLayerX = Value.FMasterLayerX;
  FJointLayers->FMasterLayerY = Value.FMasterLayerY;
  ConditionalRepaint();
}

// ---- frame, margins, caption, colours ------------------------------------------------------------

// A margin moves the plot area: the bitmaps, an isometric Y range, the helper
// scales and the mapping follow.
void TCustomRChart::MarginChanged() {
  SizeBitmaps();
  for (int32_t layer = 1; layer <= 2; ++layer) {
    // The isometric fit comes before the push, which hands the ranges on to the helper scales; the
    // mapping comes last because it needs the final ranges.
    if (FIsometric) FitIsometricY(layer, true);
    PushAxesIntoScales(layer);
  }
  AdjustScaling();
  ConditionalRepaint();
}
void TCustomRChart::SetMarginLeft(int32_t Value) {
  RcLRim = Value;
  MarginChanged();
}
void TCustomRChart::SetMarginRight(int32_t Value) {
  RcRRim = Value;
  MarginChanged();
}
void TCustomRChart::SetMarginTop(int32_t Value) {
  RcTRim = Value;
  MarginChanged();
}
void TCustomRChart::SetMarginBottom(int32_t Value) {
  RcBRim = Value;
  MarginChanged();
}
void TCustomRChart::SetShadowWidth(int32_t Value) {
  // The shadow takes its width from the right and bottom of the plot area, so the bitmaps, scales
  // and mapping have to follow, just as for a margin.
  F3DRim = std::clamp(Value, 0, 32);
  SizeBitmaps();
  for (int32_t layer = 1; layer <= 2; ++layer) PushAxesIntoScales(layer);
  AdjustScaling();
  ConditionalRepaint();
}
void TCustomRChart::SetShadowStyle(TShadowStyle Value) {
  RcShadowStyle = Value;
  ConditionalRepaint();
}
void TCustomRChart::SetShadowColor(TColor Value) {
  FShadowColor = Value;
  ConditionalRepaint();
}
void TCustomRChart::SetShadowBakColor(TColor Value) {
  RcShadowBakCol = Value;
  ConditionalRepaint();
}

void TCustomRChart::SetStandardLayout(TrcLayout Value) {
  // Protects the two tables below, which are indexed by Value without a further check.
  if (Value > rcl_X2Both_Y2Both) return;
  const bool saved = FSuppressPaint;
  FSuppressPaint = true;
  const TLayoutRow& r = kLayouts[Value];
  SetMarginLeft(r.L);
  SetMarginRight(r.R);
  SetMarginTop(r.T);
  SetMarginBottom(r.B);
  SetCaptionPosX(r.CapX);
  SetCaptionPosY(r.CapY);
  SetCaptionAlignment(r.Align);
  SetCaptionAnchorHoriz(r.AnchorX);
  SetCaptionAnchorVert(r.AnchorY);
  for (size_t i = 0; i < 2; ++i) {
    const TAxisRow& ax = kLayoutAxes[Value][i];
    TScalePropsHoriz& x = *FScalePropsX[i];
    x.SetScaleLoc(ax.Loc == 0 ? slBottom : slTop);
    x.SetCaptionPosX(ax.CapX);
    x.SetCaptionPosY(ax.CapY);
    x.SetCaptionAlignment(ax.Align);
    x.SetCaptionAnchor(ax.Anchor);
    x.SetScalePos(ax.Pos);
    x.SetVisible(ax.Shown);
    // The table row holds X1, X2, Y1, Y2, so the Y axis of layer i + 1 sits two columns after its
    // X axis.
    const TAxisRow& ay = kLayoutAxes[Value][2 + i];
    TScalePropsVert& y = *FScalePropsY[i];
    y.SetScaleLoc(ay.Loc == 0 ? slLeft : slRight);
    y.SetCaptionPosX(ay.CapX);
    y.SetCaptionPosY(ay.CapY);
    y.SetCaptionAlignment(ay.Align);
    y.SetCaptionAnchor(ay.Anchor);
    y.SetScalePos(ay.Pos);
    y.SetVisible(ay.Shown);
  }
  for (int32_t layer = 1; layer <= 2; ++layer) PushAxesIntoScales(layer);
  FStdLayout = Value;
  // SetSuppressPaint acts only on a change. With the flag certainly set, a saved false gives one
  // paint for the whole layout and a saved true gives none.
  FSuppressPaint = true;
  SetSuppressPaint(saved);
}

void TCustomRChart::SetCaption(const std::string& Value) {
  FChartCaption = Value;
  ConditionalRepaint();
}
void TCustomRChart::SetCaptionPosX(int32_t Value) {
  FCaptPosX = Value;
  ConditionalRepaint();
}
void TCustomRChart::SetCaptionPosY(int32_t Value) {
  FCaptPosY = Value;
  ConditionalRepaint();
}
void TCustomRChart::SetCaptionAlignment(TAlignment Value) {
  FCaptAlignment = Value;
  ConditionalRepaint();
}
void TCustomRChart::SetCaptionAnchorHoriz(TCaptionAnchorHoriz Value) {
  FCaptAnchorX = Value;
  ConditionalRepaint();
}
void TCustomRChart::SetCaptionAnchorVert(TCaptionAnchorVert Value) {
  FCaptAnchorY = Value;
  ConditionalRepaint();
}
void TCustomRChart::SetCaptionTrim(int32_t Value) {
  // 0 is kept as a value of its own; anything else is brought into 5..100, so 3 and negative
  // numbers become 5 and 250 becomes 100.
  FCaptTrim = Value == 0 ? 0 : std::clamp(Value, 5, 100);
  ConditionalRepaint();
}
void TCustomRChart::SetChartFrameColor(TColor Value) {
  FChartFrameCol = Value;
  ConditionalRepaint();
}
void TCustomRChart::SetChartColor(TColor Value) {
  RcChartCol = Value;
  ConditionalRepaint();
}
void TCustomRChart::SetWindColor(TColor Value) {
  RcWindCol = Value;
  ConditionalRepaint();
}

namespace {
// A font colour without the font's change event (an axis font would repaint).
void QuietFontColor(TFont& Font, TColor Value) {
  TNotifyEvent h = std::move(Font.OnChange);
  // A moved-from std::function may still hold something, so the handler is cleared explicitly
  // before the colour changes.
  Font.OnChange = nullptr;
  Font.SetColor(Value);
  Font.OnChange = std::move(h);
}
}  // namespace

// Saves the frame, background, shadow, font and axis colours and replaces them with black, white
// and grey until ReloadBackupColors. There is one set of saved colours: a second call before the
// reload would overwrite them with the black and white ones. The colours of the data items are not
// touched.
void TCustomRChart::BackupColorsAndMakeBW() {
  ColBakWindow = RcWindCol;
  ColBakFrame = FChartFrameCol;
  ColBakChart = RcChartCol;
  ColBakFont = Font().Color();
  ColBakShadow = FShadowColor;
  ColBakShadowBgnd = RcShadowBakCol;
  RcWindCol = 0xFFFFFF;
  RcChartCol = 0xFFFFFF;
  FChartFrameCol = 0;
  Font().SetColor(0);
  FShadowColor = 0xC0C0C0;
  RcShadowBakCol = 0xFFFFFF;
  for (size_t i = 0; i < 2; ++i) {
    TScaleProps& x = *FScalePropsX[i];
    TScaleProps& y = *FScalePropsY[i];
    ColBakScalesX[i] = x.FColorScale;
    ColBakScalesY[i] = y.FColorScale;
    ColBakSclFontX[i] = x.Font().Color();
    ColBakSclFontY[i] = y.Font().Color();
    // Written to the fields directly so that no change event fires; the scales therefore get the
    // colours through the SetScaleProps calls below.
    x.FColorScale = y.FColorScale = 0;
    QuietFontColor(x.Font(), 0);
    QuietFontColor(y.Font(), 0);
    SetScaleProps(*FScalesX[i], x);
    SetScaleProps(*FScalesY[i], y);
  }
}

// Counterpart of BackupColorsAndMakeBW and meaningful only after it, since it restores whatever
// was saved last. Like it, it bypasses the axis events and pushes the settings into the scales
// itself.
void TCustomRChart::ReloadBackupColors() {
  RcWindCol = ColBakWindow;
  FChartFrameCol = ColBakFrame;
  RcChartCol = ColBakChart;
  Font().SetColor(ColBakFont);
  FShadowColor = ColBakShadow;
  RcShadowBakCol = ColBakShadowBgnd;
  for (size_t i = 0; i < 2; ++i) {
    TScaleProps& x = *FScalePropsX[i];
    TScaleProps& y = *FScalePropsY[i];
    x.FColorScale = ColBakScalesX[i];
    y.FColorScale = ColBakScalesY[i];
    QuietFontColor(x.Font(), ColBakSclFontX[i]);
    QuietFontColor(y.Font(), ColBakSclFontY[i]);
    SetScaleProps(*FScalesX[i], x);
    SetScaleProps(*FScalesY[i], y);
  }
}

void TCustomRChart::SetGridStyle(GridStyleType Value) {
  RcGridStyle = Value;
  ConditionalRepaint();
}
void TCustomRChart::SetGridColor(TColor Value) {
  RcGridCol = Value;
  ConditionalRepaint();
}
void TCustomRChart::SetGridDx(double Value) {
  // Negative values down to -3 are accepted; anything lower leaves the grid as it was.
  if (Value < -3) return;
  RcGridDx = Value;
  ConditionalRepaint();
}
void TCustomRChart::SetGridDy(double Value) {
  if (Value < -3) return;
  RcGridDy = Value;
  ConditionalRepaint();
}

// Switching it on fits Y to X on both layers and stores the result as one history entry. Switching
// it off leaves the fitted ranges as they are and does not repaint.
void TCustomRChart::SetIsometric(bool Value) {
  FIsometric = Value;
  if (!Value) return;
  for (int32_t layer = 1; layer <= 2; ++layer) FitIsometricY(layer);
  ZoomStateOnStack();
  ConditionalRepaint();
}

}  // namespace qel
