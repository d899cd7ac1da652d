// The contour plot's model: settings, the pivot grid, its computation,
// clearing and percentiles, and the invalidating forms of chart operations.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "qel/charts/Qel_colorscale.h"
#include "qel/charts/Qel_rchart.h"
#include "qel/core/Qel_dstruct.h"
#include "qel/core/Qel_qelcolors.h"
#include "qel/numerics/Qel_matrix.h"
#include "qel/numerics/Qel_vector.h"
#include "qel/platform/Forms.h"

namespace qel {

namespace {
// Larger grids gain nothing on a screen and would only exhaust memory.
constexpr int32_t kMaxPivots = 2000;
// The lower bound of 2 is needed by CalculatePivotPoints, which divides by the pivot count minus
// 1: a single column would give 0/0 for x.
int32_t ClampPivots(int32_t v) { return std::clamp(v, 2, kMaxPivots); }
}  // namespace

// The arrays and matrices must exist before ResetComp runs, because it sizes and fills them and
// hooks the change handler of FIsoColors.
TContourPlot::TContourPlot(TComponent* AOwner) : TCustomRChart(AOwner) {
  FMaskPalette = std::make_unique<TColorArray>(nullptr);
  FPivotMat = std::make_unique<TMatrix>(nullptr);
  FMaskMat = std::make_unique<TByteMatrix>(nullptr);
  FMaskMat->SetDefaultValue(1);
  FIsoColors = std::make_unique<TColorArray>(nullptr);
  ResetComp();
}

// Defaulted here and not in the header, where TMatrix, TByteMatrix and TColorArray are only
// forward declared; unique_ptr needs the complete types to delete them.
TContourPlot::~TContourPlot() = default;

void TContourPlot::ResetComp() {
  TCustomRChart::ResetComp();
  // The caller's state is put back at the end by plain assignment. SetSuppressPaint(false) would
  // invalidate and paint there.
  const bool suppressed = FSuppressPaint;
  FSuppressPaint = true;
  OnEstimateZVal = nullptr;
  OnBeforeRenderChartItem = nullptr;
  OnDataRendered = nullptr;
  OnProgress = nullptr;
  for (int32_t i = 1; i <= 30; ++i)
    TextLabels(i).OnChange = [this](TObject*) {
      FInvalidDataBmp = true;
      Paint();
    };
  OnZoomPan = [this](TObject*) { FInvalidDataBmp = true; };
  OnResize = [this](TObject*) { FInvalidDataBmp = true; };
  FIsoColors->OnChange = [this](TObject*) {
    IsoColorsChanged();
    FInvalidDataBmp = true;
    Paint();
  };

  // One pivot per 5 pixels of plot area: 400 pixels between the margins give 80 columns. A control
  // still too small for its margins gives a negative count, which the clamp turns into 2.
  FNumPivotX = ClampPivots((Width() - MarginLeft() - MarginRight()) / 5);
  FNumPivotY = ClampPivots((Height() - MarginTop() - MarginBottom()) / 5);
  FPivotMat->ResizeAndClear(FNumPivotX, FNumPivotY);
  FMaskMat->Resize(FNumPivotX, FNumPivotY);
  FMaskMat->Fill(0);
  // Allowed only because the fill above has just zeroed every mask byte.
  FMaskMaybeSet = false;

  FInvalidDataBmp = true;
  FPivotPreCalc = false;
  FExtColScale = nullptr;
  FEnabled = true;
  SetDataColor(clBlack);

  const TColor ramp[] = {0x000000, 0xFF0000, 0x008000, 0x0000FF, 0x00FFFF, 0xFFFFFF};
  FMaskPalette->SetSize(255);
  FMaskPalette->FillByInterpolation(0, ramp);
  // Overwrites entries 2 to 17 of the interpolated ramp. Entry 1 is left out because mask byte 1
  // means "not drawn" and so never selects a colour.
  for (int32_t i = 0; i < 16; ++i) FMaskPalette->SetColorElem(i + 2, PredefinedColors[static_cast<size_t>(i)]);

  FIsometric = false;
  FPlotMode = cpmColorSurface;
  FIsoLow = -1;
  FIsoDist = 0.1;
  FIsoHigh = 1;

  RcGridStyle = gsPoints;
  RcGridDx = RcGridDy = 0;
  FPanGridDx = FPanGridDy = 1;
  FPanGridOffsX = FPanGridOffsY = 0;

  Scale1Y().SetRangeHigh(5.2);
  Scale1Y().SetRangeLow(-5.2);
  Scale1X().SetRangeHigh(5.2);
  Scale1X().SetRangeLow(-5.2);
  Scale2X().SetVisible(false);
  Scale2Y().SetVisible(false);
  Scale1X().SetVisible(true);
  Scale1Y().SetVisible(true);
  FSuppressPaint = suppressed;
}

void TContourPlot::Assign(const TPersistent* Source) {
  if (const auto* s = dynamic_cast<const TContourPlot*>(Source)) {
    // Assigning a plot to itself ends here, without a repaint.
    if (s == this) return;
    FPlotMode = s->FPlotMode;
    FPivotMat->Assign(s->FPivotMat.get());
    FMaskMat->Assign(s->FMaskMat.get());
    FMaskMaybeSet = s->FMaskMaybeSet;
    FIsoColors->Assign(s->FIsoColors.get());
    FNumPivotX = s->FNumPivotX;
    FNumPivotY = s->FNumPivotY;
    FIsoLow = s->FIsoLow;
    FIsoHigh = s->FIsoHigh;
    FIsoDist = s->FIsoDist;
    FMaximum = s->FMaximum;
    FMinimum = s->FMinimum;
    FInvalidDataBmp = s->FInvalidDataBmp;
    OnEstimateZVal = s->OnEstimateZVal;
    OnProgress = s->OnProgress;
    FMaskPalette->Assign(s->FMaskPalette.get());
    TCustomRChart::Assign(Source);
    Paint();
    return;
  }
  // Sources of another class are left to the base; grid, mask and iso settings stay as they are.
  TCustomRChart::Assign(Source);
}

void TContourPlot::SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) {
  // The comparison has to come before the base call, after which the old size can no longer be
  // told from the new one.
  if (AWidth != Width() || AHeight != Height()) FInvalidDataBmp = true;
  TCustomRChart::SetBounds(ALeft, ATop, AWidth, AHeight);
}

void TContourPlot::SetSuppressPaint(bool Value) {
  if (Value == FSuppressPaint) return;
  FSuppressPaint = Value;
  // Lifting the suppression always renders afresh, even if nothing changed meanwhile, so a batch
  // of setters can be wrapped in one suppress and release pair.
  if (!Value) {
    FInvalidDataBmp = true;
    Paint();
  }
}

// ---- settings ------------------------------------------------------------------------------

void TContourPlot::SetPlotMode(TContourPlotMode Value) {
  if (Value == FPlotMode) return;
  FPlotMode = Value;
  FInvalidDataBmp = true;
  Paint();
}

void TContourPlot::SetIsoLow(double Value) {
  if (Value == FIsoLow) return;
  FIsoLow = Value;
  // Keeps IsoLow below IsoHigh, with the value just set winning: a low of 4 against a high of 1
  // moves the high to 5.
  if (FIsoLow >= FIsoHigh) FIsoHigh = FIsoLow + 1;
  FInvalidDataBmp = true;
  IsoColorsChanged();
  Paint();
}

void TContourPlot::SetIsoHigh(double Value) {
  if (Value == FIsoHigh) return;
  FIsoHigh = Value;
  if (FIsoHigh <= FIsoLow) FIsoLow = FIsoHigh - 1;
  FInvalidDataBmp = true;
  IsoColorsChanged();
  Paint();
}

// The attached colour scale is not informed, since it shows only the colours and the low and high
// ends. Zero is accepted; NumIsoLevels then returns -1.
void TContourPlot::SetIsoDist(double Value) {
  if (Value == FIsoDist) return;
  FIsoDist = Value;
  FInvalidDataBmp = true;
  Paint();
}

void TContourPlot::SetIsoParams(double iLow, double iHigh, double iDist) {
  if (iLow == FIsoLow && iHigh == FIsoHigh && iDist == FIsoDist) return;
  FIsoLow = iLow;
  FIsoHigh = iHigh;
  // When the pair is in the wrong order the high value wins: (5, 3) is stored as low 2, high 3.
  if (iHigh <= iLow) FIsoLow = iHigh - 1;
  FIsoDist = iDist;
  FInvalidDataBmp = true;
  IsoColorsChanged();
  Paint();
}

int32_t TContourPlot::NumIsoLevels() const {
  const double n = std::nearbyint((FIsoHigh - FIsoLow) / FIsoDist);
  // The test is negated so that NaN fails it as well, and infinity from a zero IsoDist is caught
  // too. It must precede the cast, which is undefined for values an int32_t cannot hold. The
  // defaults give (1 - -1) / 0.1 = 20 levels.
  if (!(n >= 0 && n <= 65535)) return -1;
  return static_cast<int32_t>(n);
}

void TContourPlot::SetEnabled(bool Value) {
  FEnabled = Value;
  Paint();
}

// Brings the attached scale in line with the iso colours and range. Attaching a scale does not
// call this, so a new one is first updated by the next change of colours, low or high.
void TContourPlot::IsoColorsChanged() {
  if (!FExtColScale) return;
  // A scale with more colours would show a foreign tail above the copied ones.
  if (FExtColScale->ColorArray->Size() != FIsoColors->Size()) FExtColScale->ColorArray->SetSize(FIsoColors->Size());
  FExtColScale->ColorArray->CopyFrom(FIsoColors.get(), 1, FIsoColors->Size(), 1);
  FExtColScale->SetScaleRange(FIsoLow, FIsoHigh);
}

// ---- the grid ------------------------------------------------------------------------------

void TContourPlot::RecreateGrid() {
  // Callers set FNumPivotX and FNumPivotY first. The matrix object itself is replaced, so no
  // pointer or reference to the old one may be kept across a call that can lead here.
  FPivotMat = std::make_unique<TMatrix>(nullptr);
  FPivotMat->ResizeAndClear(FNumPivotX, FNumPivotY);
  FMaskMat->Resize(FNumPivotX, FNumPivotY);
  FMaskMat->Fill(0);
  FMaskMaybeSet = false;
  FInvalidDataBmp = true;
  Paint();
}

// An unchanged value is not filtered out: it too discards the pivot values and the mask.
void TContourPlot::SetPivotResX(int32_t Value) {
  FNumPivotX = ClampPivots(Value);
  RecreateGrid();
}

void TContourPlot::SetPivotResY(int32_t Value) {
  FNumPivotY = ClampPivots(Value);
  RecreateGrid();
}

void TContourPlot::SetPivotRes(int32_t Value) {
  Value = std::max(Value, 10);
  double w = Width() - MarginLeft() - MarginRight(), h = Height() - MarginTop() - MarginBottom();
  // A plot area without room counts as square.
  if (w <= 0 || h <= 0) w = h = 1;
  // Counts intervals along the longer side; one more pivot closes the last interval. Value 500 on
  // a 400 by 200 area gives r = 100, hence 101 columns and round(100 * 200 / 400) + 1 = 51 rows.
  const double r = Value / 5.0;
  if (w < h) {
    FNumPivotY = ClampPivots(Value / 5 + 1);
    FNumPivotX = ClampPivots(static_cast<int32_t>(std::nearbyint(r * w / h)) + 1);
  } else {
    FNumPivotX = ClampPivots(Value / 5 + 1);
    FNumPivotY = ClampPivots(static_cast<int32_t>(std::nearbyint(r * h / w)) + 1);
  }
  RecreateGrid();
}

void TContourPlot::ResizePivotMatrix(int32_t a, int32_t b) {
  FNumPivotX = ClampPivots(std::clamp(a, 10, 5000) / 5);
  FNumPivotY = ClampPivots(std::clamp(b, 10, 5000) / 5);
  RecreateGrid();
}

double TContourPlot::PivotMat(int32_t ix, int32_t iy) const { return FPivotMat->GetVal(ix, iy); }

uint8_t TContourPlot::Mask(int32_t ix, int32_t iy) const {
  if (ix < 1 || iy < 1 || ix > FMaskMat->NrOfColumns() || iy > FMaskMat->NrOfRows()) return 0;
  return FMaskMat->Byte(ix, iy);
}

void TContourPlot::SetMask(int32_t ix, int32_t iy, uint8_t Value) {
  if (ix < 1 || iy < 1 || ix > FMaskMat->NrOfColumns() || iy > FMaskMat->NrOfRows()) return;
  FMaskMat->SetByte(ix, iy, Value);
  // Writing 0 does not lower the flag, as other bytes may still be set; FillMask can lower it
  // because it writes them all.
  if (Value != 0) FMaskMaybeSet = true;
}

void TContourPlot::FillMask(uint8_t Value) {
  FMaskMat->Fill(Value);
  FMaskMaybeSet = Value != 0;
}

// ---- computation ---------------------------------------------------------------------------

// Sizes, ranges and even the matrices may change under this loop: handlers
// and nested paints run inside it.  Everything is read afresh per pivot.
void TContourPlot::CalculatePivotPoints(bool PreCalcFlag) {
  // Values calculated in advance serve one rendering: this call keeps them and drops the flag, so
  // the following one samples again.
  if (!PreCalcFlag && FPivotPreCalc) {
    FPivotPreCalc = PreCalcFlag;
    return;
  }
  FMinimum = DBL_MAX;
  FMaximum = -DBL_MAX;
  // Every mask byte is written below, so the loop learns whether any is set;
  // handlers may set some meanwhile, and an exception leaves it unknown.
  struct TMaskWatch {
    bool& Flag;
    bool Done = false, Nonzero = false;
    // Lowered at the start; a handler that sets a mask byte raises it again, and the destructor
    // combines that with what the loop saw.
    explicit TMaskWatch(bool& f) : Flag(f) { Flag = false; }
    ~TMaskWatch() { Flag = Done ? Flag || Nonzero : true; }
  } watch(FMaskMaybeSet);
  for (int32_t ix = 1; ix <= FNumPivotX; ++ix) {
    // Limits the progress steps on wide grids: 2000 columns report every 20th, 100 times in all,
    // while fewer than 200 report each column.
    const int32_t step = std::max(FNumPivotX / 100, 1);
    if (ix % step == 0) {
      FeedbackProgress(static_cast<int32_t>(std::nearbyint(100.0 * ix / FNumPivotX)));
      Application().ProcessMessages();
    }
    for (int32_t iy = 1; iy <= FNumPivotY; ++iy) {
      const TScaleProps &ax = AxisX(1), &ay = AxisY(1);
      const double x = ax.RangeLow() + (ax.RangeHigh() - ax.RangeLow()) * (ix - 1) / (FNumPivotX - 1);
      const double y = ay.RangeLow() + (ay.RangeHigh() - ay.RangeLow()) * (iy - 1) / (FNumPivotY - 1);
      double z = 0;
      uint8_t m = FMaskMat->Byte(ix, iy);
      // Without a handler, or when disabled, the pivot gets z = 0 and keeps its mask byte.
      if (OnEstimateZVal && FEnabled) OnEstimateZVal(this, x, y, ix, iy, z, m);
      FPivotMat->SetVal(ix, iy, z);
      // The handler may just have shrunk the grid, so the indices are checked against the matrix
      // as it is now.
      if (ix <= FMaskMat->NrOfColumns() && iy <= FMaskMat->NrOfRows()) FMaskMat->SetByte(ix, iy, m);
      watch.Nonzero |= m != 0;
      if (!(FMaximum >= z)) FMaximum = z;
      if (!(FMinimum <= z)) FMinimum = z;
    }
  }
  watch.Done = true;
  // Reached only when the loop completes; an exception leaves the previous flag standing.
  FPivotPreCalc = PreCalcFlag;
}

void TContourPlot::ClearPivotPoints(bool PreCalcFlag) {
  // With PreCalcFlag the zeros count as calculated values, and the next
  // CalculatePivotPoints(false) keeps them. Without it, values calculated in advance are not
  // erased but lose their flag, so they will be sampled again.
  if (PreCalcFlag || !FPivotPreCalc) FPivotMat->Fill(0);
  FPivotPreCalc = PreCalcFlag;
}

double TContourPlot::PercentilePivots(double prob) const {
  return FPivotMat->Percentile(prob, 1, 1, FNumPivotX, FNumPivotY);
}

double TContourPlot::PercentilePivots(double prob, bool UseMask) const {
  if (!UseMask) return PercentilePivots(prob);
  TVector v(nullptr);
  // Sized for the case that nothing is masked. Only positions 1 to i are filled and evaluated:
  // with 2 of 6 pivots masked, the last two positions stay out of the percentile.
  v.SetVecSize(FNumPivotX * FNumPivotY);
  int32_t i = 0;
  for (int32_t ix = 1; ix <= FNumPivotX; ++ix)
    for (int32_t iy = 1; iy <= FNumPivotY; ++iy)
      if (Mask(ix, iy) == 0) v.SetVal(++i, FPivotMat->GetVal(ix, iy));
  if (i == 0) return 0;
  return v.Percentile(prob, 1, i);
}

// ---- invalidating forms of chart operations ------------------------------------------------

void TContourPlot::SetRange(Extended xLo, Extended yLo, Extended xHi, Extended yHi) {
  // Set before the range changes, so that a paint during the call already renders anew.
  FInvalidDataBmp = true;
  ForceRange(1, xLo, yLo, xHi, yHi, true, false);
}

void TContourPlot::SetMarginLeft(int32_t Value) {
  // Leaving early on an equal value spares a full resampling of the function; the setters below do
  // the same.
  if (Value == MarginLeft()) return;
  FInvalidDataBmp = true;
  TCustomRChart::SetMarginLeft(Value);
}
void TContourPlot::SetMarginRight(int32_t Value) {
  if (Value == MarginRight()) return;
  FInvalidDataBmp = true;
  TCustomRChart::SetMarginRight(Value);
}
void TContourPlot::SetMarginTop(int32_t Value) {
  if (Value == MarginTop()) return;
  FInvalidDataBmp = true;
  TCustomRChart::SetMarginTop(Value);
}
void TContourPlot::SetMarginBottom(int32_t Value) {
  if (Value == MarginBottom()) return;
  FInvalidDataBmp = true;
  TCustomRChart::SetMarginBottom(Value);
}
void TContourPlot::SetShadowWidth(int32_t Value) {
  if (Value == ShadowWidth()) return;
  FInvalidDataBmp = true;
  TCustomRChart::SetShadowWidth(Value);
}
void TContourPlot::SetChartColor(TColor Value) {
  if (Value == ChartColor()) return;
  FInvalidDataBmp = true;
  // Written straight to the field without a base setter, so this method has to ask for the paint
  // itself.
  RcChartCol = Value;
  Paint();
}
void TContourPlot::SetChartFrameColor(TColor Value) {
  if (Value == ChartFrameColor()) return;
  FInvalidDataBmp = true;
  FChartFrameCol = Value;
  Paint();
}
void TContourPlot::SetClassVisible(uint8_t Class, bool Value) {
  if (Value == ClassVisible(Class)) return;
  FInvalidDataBmp = true;
  FItClassVisib[Class] = Value;
  Paint();
}
void TContourPlot::SetAnnoClassVisible(uint8_t Class, bool Value) {
  if (Value == AnnoClassVisible(Class)) return;
  FInvalidDataBmp = true;
  FAnnoClassVisib[Class] = Value;
  Paint();
}

}  // namespace qel
