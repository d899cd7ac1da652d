// The box plot: statistics per table column, the items of the boxes, the
// caption labels, orientation, ranges and the text export.
#include "qel/charts/Qel_boxplot.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "qel/analysis/Qel_datatable.h"
#include "qel/charts/detail/Scale.h"
#include "qel/core/Qel_stringl.h"
#include "qel/numerics/Qel_math1.h"
#include "qel/numerics/Qel_matrix.h"
#include "qel/numerics/Qel_vector.h"
#include "qel/platform/TextFile.h"

namespace qel {

namespace {
// Number of caption labels, addressed as 1 to 30. Columns beyond that still get a box but no
// caption.
constexpr int32_t kCaptions = 30;
// Highest symbol code the SetSymbol methods accept; a larger one is ignored and the current symbol
// stays.
constexpr uint8_t kMaxMark = 51;

// Columns of other scale types count as having no usable cells, so they get zero statistics and no
// box.
bool NumericScale(TMScaleType t) { return t == stInterval || t == stRatio; }
}  // namespace

// ---- the caption template --------------------------------------------------------------

TBoxPlotLabel::TBoxPlotLabel() {
  SetColorBkg(0xC0C0C0);
  SetColorBorder(clBlack);
  SetColorShadow(0x808080);
  TFont f;
  f.Assign(&Font());
  f.SetColor(clBlack);
  SetFont(&f);
  SetShadowDx(3);
  SetShadowDy(2);
  SetTransparent(false);
}

void TBoxPlotLabel::SetPosition(int32_t Value) {
  // Returning on an equal value avoids Changed, which in a plot's template would recompute the
  // statistics and rebuild the chart.
  if (Value == FLabelPos) return;
  FLabelPos = Value;
  Changed();
}

// The position is copied before the base class copies the rest, so a change notification raised
// there already finds the new position. A source of another type leaves the position as it is.
void TBoxPlotLabel::Assign(const TPersistent* Source) {
  if (const auto* s = dynamic_cast<const TBoxPlotLabel*>(Source)) FLabelPos = s->FLabelPos;
  TCustomTextLabel::Assign(Source);
}

// A destination that is itself a box plot label goes through Assign, because the base copy alone
// would lose the position.
void TBoxPlotLabel::AssignTo(TPersistent* Dest) const {
  if (auto* d = dynamic_cast<TBoxPlotLabel*>(Dest))
    d->Assign(this);
  else
    TCustomTextLabel::AssignTo(Dest);
}

// ---- construction ------------------------------------------------------------------------

TBoxPlot::TBoxPlot(TComponent* AOwner) : TCustomRChart(AOwner) {
  // While this flag is set DataChanged returns at once, so changes made during construction cannot
  // start statistics on vectors that are not built yet.
  FSuppressPaint = true;
  FOwnedData = std::make_unique<TDataTable>(nullptr);
  // FData is the pointer the rest of the class uses. It refers either to the table held by
  // FOwnedData or to an external one, and FExtMatAssigned tells which.
  FData = FOwnedData.get();
  FData->Resize(1, 100);
  // One column of 100 random values gives a new plot something to draw before a table is assigned.
  for (int32_t r = 1; r <= 100; ++r) FData->SetElem(1, r, GRandom());

  FMinis = std::make_unique<TVector>(nullptr);
  FMaxis = std::make_unique<TVector>(nullptr);
  FMeans = std::make_unique<TVector>(nullptr);
  FQuarts = std::make_unique<TMatrix>(nullptr);
  // The first index is the table column, the second the quartile 1 to 3. F90Percentils is laid out
  // the same way, with 1 for the 10th and 2 for the 90th percentile.
  FQuarts->Resize(1, 3);
  F90Percentils = std::make_unique<TMatrix>(nullptr);
  F90Percentils->Resize(1, 2);

  FLabels = std::make_unique<TBoxPlotLabel>();
  // All 30 labels are prepared now although the table has one column; the ones without a column
  // get an empty caption, and CreateChart hides them.
  for (int32_t i = 1; i <= kCaptions; ++i) {
    TTextLabel& l = TextLabels(i);
    l.SetPosX(i);
    l.SetPosY(Height() - MarginBottom() - FLabels->Position());
    l.SetCaption(i <= FData->NrOfColumns() ? ProcessHexChars(FData->ColName(i)) : std::string());
    l.SetAttachToData(tlamXOnly);
    l.SetColorBkg(FLabels->ColorBkg());
    l.SetColorBorder(FLabels->ColorBorder());
    TFont f;
    f.Assign(&l.Font());
    f.SetColor(FLabels->Font().Color());
    l.SetFont(&f);
    l.SetVisible(FLabels->Visible());
    l.SetTransparent(FLabels->Transparent());
    l.SetAlignment(taCenter);
    l.SetVerticalAlignment(vaBottom);
  }
  // A change to the template runs the same path as a change of the data, so its style and position
  // reach the visible labels when CreateChart runs.
  FLabels->OnChange = [this](TObject* s) { DataChanged(s); };
  HookTable();

  Scale1X().SetVisible(false);
  // Column i is drawn at coordinate i, so the range 0 to 2 puts the single starting box in the
  // middle.
  Scale1X().SetRangeLow(0);
  Scale1X().SetRangeHigh(2);
  Scale1Y().SetRangeLow(-1);
  Scale1Y().SetRangeHigh(1);
  SetMarginBottom(24);
  SetChartCaption("BoxPlot");
}

TBoxPlot::~TBoxPlot() {
  // The handler of an external table captures this plot and would outlive it, so it is removed.
  // That table must still exist when the plot is destroyed. An owned table goes away together with
  // the plot.
  if (FExtMatAssigned && FData) FData->OnChange = nullptr;
}

void TBoxPlot::HookTable() {
  // The handler captures this and replaces whatever OnChange the table had before. A table
  // therefore reports to one plot at a time, the last one that hooked it.
  FData->OnChange = [this](TObject* s) { DataChanged(s); };
}

// Switches to a table owned by the caller; null is ignored. The old table is unhooked or, if
// owned, destroyed before FData moves on. After the first switch FOwnedData is empty, so later
// switches take the unhooking branch. Passing the current table again just renews the handler and
// redraws.
void TBoxPlot::AssignAnotherDataTable(TDataTable* DTab) {
  if (!DTab) return;
  if (DTab != FData) {
    if (FExtMatAssigned)
      FData->OnChange = nullptr;
    else
      FOwnedData.reset();
    FExtMatAssigned = true;
    FData = DTab;
  }
  HookTable();
  DataChanged(this);
}

// ---- paint suppression and the window ------------------------------------------------------

void TBoxPlot::SetOwnSuppressPaint(bool Value) {
  if (Value == FSuppressPaint) return;
  FSuppressPaint = Value;
  // Changes that arrived while painting was suppressed were dropped by DataChanged, so lifting the
  // suppression recomputes everything once.
  if (!Value) DataChanged(this);
}

void TBoxPlot::CreateWnd() {
  TCustomRChart::CreateWnd();
  // Suppression has to be lifted before the call below, since DataChanged does nothing while
  // FSuppressPaint is set.
  SetSuppressPaint(false);
  DataChanged(this);
}

// ---- statistics ------------------------------------------------------------------------------

int32_t TBoxPlot::UsableCells(int32_t Col) const {
  // An invalid column number gives 0 as well, so callers need no range check of their own.
  if (Col < 1 || Col > FData->NrOfColumns() || !NumericScale(FData->MScaleType(Col))) return 0;
  const std::span<const double> x = FData->NumericData()->Column(Col);
  // The smaller of the two lengths bounds the loop, which keeps x[r - 1] inside the span even if
  // it is shorter than the table.
  const int32_t rows = std::min(FData->NrOfRows(), static_cast<int32_t>(x.size()));
  int32_t n = 0;
  for (int32_t r = 1; r <= rows; ++r)
    if (FData->IsNumber(Col, r) && std::isfinite(x[static_cast<size_t>(r - 1)])) ++n;
  return n;
}

// Recomputes the statistics of each column into the member vectors and matrices, which
// CreateChart, AutoRange and SaveDataASC then read. It draws nothing and does not look at the
// suppression flag.
void TBoxPlot::CommitChangedData() {
  const int32_t n = FData->NrOfColumns();
  const int32_t rows = FData->NrOfRows();
  // Stored even when it is 0, so the export knows how many columns the statistics really cover.
  FStatColumns = n;
  if (n < 1) return;
  FMinis->Resize(n);
  FMaxis->Resize(n);
  FMeans->Resize(n);
  FQuarts->Resize(n, 3);
  F90Percentils->Resize(n, 2);
  for (int32_t i = 1; i <= n; ++i) {
    const int32_t usable = rows > 0 ? UsableCells(i) : 0;
    if (usable == 0) {
      // No cells to measure: what the table's routines give for none.
      for (int32_t q = 1; q <= 3; ++q) FQuarts->SetElem(i, q, 0);
      F90Percentils->SetElem(i, 1, 0);
      F90Percentils->SetElem(i, 2, 0);
      FMeans->SetVal(i, 0);
      continue;
    }
    // A column holding values that are no finite numbers is measured on a
    // copy of its finite values, by the same rules.
    const TDataTable* src = FData;
    int32_t col = i, last = rows;
    std::unique_ptr<TDataTable> finite;
    // The counts differ when some numeric cells are not finite. With the cells 1, infinity and 3,
    // usable is 2 against 3 numeric cells, and the column is measured on a two-row copy holding 1
    // and 3. Otherwise the table is read directly, without copying.
    if (usable != FData->CountNumCells(i, 1, i, rows)) {
      finite = std::make_unique<TDataTable>(nullptr);
      // The copy loop applies the same tests as UsableCells, so k ends exactly at usable and no
      // row stays unfilled.
      finite->Resize(1, usable);
      const std::span<const double> x = FData->NumericData()->Column(i);
      int32_t k = 0;
      for (int32_t r = 1; r <= rows && r <= static_cast<int32_t>(x.size()); ++r) {
        const double v = x[static_cast<size_t>(r - 1)];
        if (FData->IsNumber(i, r) && std::isfinite(v)) finite->NumericData()->SetElem(1, ++k, v);
      }
      // From here the source, column and last row describe either the table or the copy, so the
      // calls below serve both cases. The copy is owned outside this block because src is still
      // read after it.
      src = finite.get();
      col = 1;
      last = usable;
    }
    double mn = 0, mx = 0;
    if (src->MinMaxOfNumCells(col, 1, col, last, mn, mx) > 0) {
      FMinis->SetVal(i, mn);
      FMaxis->SetVal(i, mx);
    }
    double q1 = 0, q2 = 0, q3 = 0;
    int32_t cnt = 0;
    src->QuartilesOfNumCells(col, 1, col, last, q1, q2, q3, cnt);
    FQuarts->SetElem(i, 1, q1);
    FQuarts->SetElem(i, 2, q2);
    FQuarts->SetElem(i, 3, q3);
    F90Percentils->SetElem(i, 1, src->PercentileOfNumCells(10, col, 1, col, last, cnt));
    F90Percentils->SetElem(i, 2, src->PercentileOfNumCells(90, col, 1, col, last, cnt));
    double mean = 0, var = 0;
    src->MeanVarOfNumCells(col, 1, col, last, mean, var);
    FMeans->SetVal(i, mean);
  }
}

void TBoxPlot::DataChanged(TObject*) {
  // Dropped changes are not queued; whoever lifts the suppression has to trigger the
  // recomputation.
  if (FSuppressPaint) return;
  CommitChangedData();
  const int32_t n = std::min(FData->NrOfColumns(), kCaptions);
  // Setting captions may notify back into this method, and the raised flag makes such a call
  // return at once. It can simply be cleared afterwards, because the test at the top proved it was
  // false.
  FSuppressPaint = true;
  for (int32_t i = 1; i <= n; ++i) TextLabels(i).SetCaption(ProcessHexChars(FData->ColName(i)));
  FSuppressPaint = false;
  CreateChart();
}

// ---- items and captions ----------------------------------------------------------------------

void TBoxPlot::TriggerBoxPlotColorsEvent(int32_t Column, TColor& ColorLines, TColor& ColorBody, TColor& ColorMinMax,
                                         TColor& Color90Perc, TColor& ColorMean, TColor& ColorMedian) {
  // The colours are passed by reference, so a handler can change them. CreateChart hands in fresh
  // copies for each column, which keeps a change limited to that one box.
  if (OnBeforeBoxDraw)
    OnBeforeBoxDraw(this, Column, ColorLines, ColorBody, ColorMinMax, Color90Perc, ColorMean, ColorMedian);
}

// Binds a label to column i on the column axis and to a pixel offset on the other axis. The sign
// of the template position picks the edge: zero or more measures from the bottom or right margin,
// a negative value from the top or left one.
void TBoxPlot::PlaceCaption(int32_t i) {
  TTextLabel& l = TextLabels(i);
  const int32_t p = FLabels->Position();
  if (FOrientation == bpltVertical) {
    l.SetPosX(i);
    if (p >= 0) {
      // With a height of 300, a bottom margin of 24 and position 5 the label sits at y = 271. With
      // position -5 it sits 5 pixels below the top margin instead.
      l.SetPosY(Height() - p - MarginBottom());
      l.SetVerticalAlignment(vaBottom);
    } else {
      l.SetPosY(MarginTop() - p);
      l.SetVerticalAlignment(vaTop);
    }
    l.SetAttachToData(tlamXOnly);
    l.SetAlignment(taCenter);
  } else {
    l.SetPosY(i);
    if (p >= 0) {
      // The horizontal case mirrors the vertical one: y carries the column number, and x is the
      // pixel distance from the right or left margin.
      l.SetPosX(Width() - p - MarginRight());
      l.SetAlignment(taRightJustify);
    } else {
      l.SetPosX(MarginLeft() - p);
      l.SetAlignment(taLeftJustify);
    }
    l.SetAttachToData(tlamYOnly);
    l.SetVerticalAlignment(vaCenter);
  }
}

void TBoxPlot::CreateChart() {
  // Suppression is raised while the items are rebuilt, so they do not each cause a repaint. The
  // former state is put back at the end, which lets callers that suppress painting themselves stay
  // suppressed.
  const bool saved = FSuppressPaint;
  TCustomRChart::SetSuppressPaint(true);
  // The items of the previous build are dropped first, otherwise boxes would pile up with each
  // rebuild.
  ClearGraf();
  // The row is the numeric grid style, so the order of TBoxPlotGridStyle must match these rows.
  // The column picks lines across the value axis: horizontal ones for vertical boxes, vertical
  // ones for horizontal boxes.
  static constexpr GridStyleType kGrid[3][2] = {
      {gsNone, gsNone}, {gsVertLines, gsHorizLines}, {gsVertDotLines, gsHorizDotLines}};
  TCustomRChart::SetGridStyle(kGrid[FGridStyle][FOrientation == bpltVertical ? 1 : 0]);

  const bool vertical = FOrientation == bpltVertical;
  const int32_t n = FData->NrOfColumns();
  const double w = FBPlotWidth;
  // (column coordinate, value coordinate) to (x, y)
  auto line = [&](double c1, double v1, double c2, double v2) {
    if (vertical)
      Line(c1, v1, c2, v2);
    else
      Line(v1, c1, v2, c2);
  };
  auto mark = [&](double c, double v, uint8_t mk) {
    if (vertical)
      MarkAt(c, v, mk);
    else
      MarkAt(v, c, mk);
  };
  for (int32_t i = 1; i <= n; ++i) {
    // This reads the table as it is now, while the numbers drawn come from the last
    // CommitChangedData. A column without usable cells is skipped but keeps its place on the axis
    // and its caption.
    if (UsableCells(i) > 0) {
      TColor cLines = FColorLines, cBody = FColorBody, cMinMax = FColorMinMax, c90 = FColor90Perc,
             cMean = FColorMean, cMedian = FColorMedian;
      TriggerBoxPlotColorsEvent(i, cLines, cBody, cMinMax, c90, cMean, cMedian);
      const double c = i;
      const double mn = FMinis->GetVal(i), mx = FMaxis->GetVal(i);
      const double q1 = FQuarts->Elem(i, 1), q2 = FQuarts->Elem(i, 2), q3 = FQuarts->Elem(i, 3);
      SetDataColor(cMinMax);
      // The whiskers are two separate lines, from Q1 to the minimum and from Q3 to the maximum, so
      // none runs through the box.
      line(c, q1, c, mn);
      line(c, q3, c, mx);
      if (FShowMinMax) {
        mark(c, mn, FMinMark);
        mark(c, mx, FMaxMark);
      }
      SetFillColor(cBody);
      SetDataColor(cLines);
      // The box is centred on the column: column 2 with width 0.4 spans 1.8 to 2.2. The
      // percentiles, median and mean are added after this filled rectangle so that it does not
      // cover them.
      if (vertical)
        Rectangle(c - w / 2, q1, c + w / 2, q3);
      else
        Rectangle(q1, c - w / 2, q3, c + w / 2);
      if (FShow90Perc) {
        SetDataColor(c90);
        for (int32_t k = 1; k <= 2; ++k) {
          const double p = F90Percentils->Elem(i, k);
          // Symbol 0 means a line instead of a mark. Percentile lines reach w / 4 to each side,
          // half the box width, while median and mean lines span the full width.
          if (FPerc90Mark == 0)
            line(c - w / 4, p, c + w / 4, p);
          else
            mark(c, p, FPerc90Mark);
        }
      }
      if (FShowMedian) {
        SetDataColor(cMedian);
        if (FMedianMark == 0)
          line(c - w / 2, q2, c + w / 2, q2);
        else
          mark(c, q2, FMedianMark);
      }
      if (FShowMean) {
        SetDataColor(cMean);
        const double m = FMeans->GetVal(i);
        if (FMeanMark == 0)
          line(c - w / 2, m, c + w / 2, m);
        else
          mark(c, m, FMeanMark);
      }
    }
    // Outside the test for usable cells on purpose of the caption: a column without a box is still
    // named. The bound keeps the index within the existing labels.
    if (i <= kCaptions) PlaceCaption(i);
  }

  const int32_t shown = std::min(n, kCaptions);
  for (int32_t i = 1; i <= kCaptions; ++i) {
    TTextLabel& l = TextLabels(i);
    // With three columns, labels 4 to 30 are hidden here, including ones left over from a wider
    // table.
    if (i > shown) {
      l.SetVisible(false);
      continue;
    }
    // The style is copied from the template on each rebuild, so settings made directly on a single
    // label are overwritten. Caption text and position come from DataChanged and PlaceCaption.
    l.SetVisible(FLabels->Visible());
    l.SetTransparent(FLabels->Transparent());
    l.SetShadowDx(FLabels->ShadowDx());
    l.SetShadowDy(FLabels->ShadowDy());
    l.SetMode(FLabels->Mode());
    l.SetFont(&FLabels->Font());
    l.SetColorBkg(FLabels->ColorBkg());
    l.SetColorBorder(FLabels->ColorBorder());
    l.SetColorShadow(FLabels->ColorShadow());
  }
  TCustomRChart::SetSuppressPaint(saved);
}

// Common path of the appearance setters: an unchanged value costs nothing, a new one rebuilds the
// items and repaints. The statistics are not recomputed, because these settings do not affect
// them.
template <class T>
void TBoxPlot::Store(T& Field, T Value) {
  if (Value == Field) return;
  Field = Value;
  CreateChart();
  Paint();
}

// Rebuilds from the stored statistics; changed data has to go through DataChanged or AutoRange to
// be measured again.
void TBoxPlot::Update() { CreateChart(); }

// ---- orientation, size and ranges -------------------------------------------------------------

void TBoxPlot::SetOrientation(TBoxPlotOrientation Value) {
  if (Value == FOrientation) return;
  FOrientation = Value;
  const bool saved = FSuppressPaint;
  SetSuppressPaint(true);
  // Swaps the two axis ranges so that the visible section survives the turn: x 0 to 2 and y -1 to
  // 1 become x -1 to 1 and y 0 to 2. The four limits are read before the call changes any of them,
  // so no temporaries are needed.
  SetRange(Scale1Y().RangeLow(), Scale1X().RangeLow(), Scale1Y().RangeHigh(), Scale1X().RangeHigh());
  // Just the value axis shows a scale; the column axis is described by the captions.
  Scale1X().SetVisible(Value == bpltHorizontal);
  Scale1Y().SetVisible(Value == bpltVertical);
  for (int32_t i = 1; i <= kCaptions; ++i) PlaceCaption(i);
  CreateChart();
  SetSuppressPaint(saved);
}

void TBoxPlot::SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) {
  TCustomRChart::SetBounds(ALeft, ATop, AWidth, AHeight);
  // PlaceCaption reads the template, which is null until the constructor has built it.
  if (!FLabels) return;
  const bool saved = FSuppressPaint;
  SetSuppressPaint(true);
  if (FOrientation == bpltVertical) {
    Scale1X().SetVisible(false);
    Scale1Y().SetVisible(true);
  }
  // One coordinate of each caption is a pixel position derived from Height() or Width(), so it
  // must be recomputed after a resize.
  for (int32_t i = 1; i <= kCaptions; ++i) PlaceCaption(i);
  SetSuppressPaint(saved);
}

void TBoxPlot::SetRange(Extended xLo, Extended yLo, Extended xHi, Extended yHi) {
  TCustomRChart::SetRange(1, xLo, yLo, xHi, yHi);
}

void TBoxPlot::AutoRange(double Margin) {
  // Measured afresh, so the limits are current even if DataChanged was suppressed.
  CommitChangedData();
  const int32_t n = FData->NrOfColumns();
  if (n < 1) return;
  double lo = FMinis->GetVal(1), hi = FMaxis->GetVal(1);
  for (int32_t i = 2; i <= n; ++i) {
    lo = std::min(lo, FMinis->GetVal(i));
    hi = std::max(hi, FMaxis->GetVal(i));
  }
  // Margin is a percentage of the value span, added at both ends: values from 10 to 30 with a
  // margin of 5 give d = 1 and the range 9 to 31. The column axis runs from 0 to n + 1, leaving
  // one unit beyond the first and last box centre.
  double d = std::fabs(hi - lo) * Margin / 100;
  // A span that overflows, or a margin that is no finite number, is treated as no margin.
  if (!std::isfinite(d)) d = 0;
  if (FOrientation == bpltVertical)
    SetRange(0, lo - d, n + 1, hi + d);
  else
    SetRange(lo - d, 0, hi + d, n + 1);
}

// ---- settings -----------------------------------------------------------------------------------

void TBoxPlot::SetBoxWidth(double Value) {
  // Written as a negated comparison so that NaN also ends up as 1. The result lies between 0 and
  // 1, and at 1 neighbouring boxes touch.
  if (!(Value <= 1)) Value = 1;
  if (Value < 0) Value = 0;
  Store(FBPlotWidth, Value);
}

void TBoxPlot::SetSymbolMin(uint8_t Value) {
  if (Value <= kMaxMark) Store(FMinMark, Value);
}
void TBoxPlot::SetSymbolMax(uint8_t Value) {
  if (Value <= kMaxMark) Store(FMaxMark, Value);
}
// For the mean, the median and the percentiles code 0 is a valid choice and selects a line in
// CreateChart.
void TBoxPlot::SetSymbolMean(uint8_t Value) {
  if (Value <= kMaxMark) Store(FMeanMark, Value);
}
void TBoxPlot::SetSymbolMedian(uint8_t Value) {
  if (Value <= kMaxMark) Store(FMedianMark, Value);
}
void TBoxPlot::SetSymbol90Perc(uint8_t Value) {
  if (Value <= kMaxMark) Store(FPerc90Mark, Value);
}
void TBoxPlot::SetColorBody(TColor Value) { Store(FColorBody, Value); }
void TBoxPlot::SetColorLines(TColor Value) { Store(FColorLines, Value); }
void TBoxPlot::SetColorMedian(TColor Value) { Store(FColorMedian, Value); }
void TBoxPlot::SetColorMean(TColor Value) { Store(FColorMean, Value); }
void TBoxPlot::SetColor90Perc(TColor Value) { Store(FColor90Perc, Value); }
void TBoxPlot::SetColorMinMax(TColor Value) { Store(FColorMinMax, Value); }
void TBoxPlot::SetShow90Perc(bool Value) { Store(FShow90Perc, Value); }
void TBoxPlot::SetShowMean(bool Value) { Store(FShowMean, Value); }
void TBoxPlot::SetShowMedian(bool Value) { Store(FShowMedian, Value); }
void TBoxPlot::SetShowMinMax(bool Value) { Store(FShowMinMax, Value); }
void TBoxPlot::SetGridStyle(TBoxPlotGridStyle Value) { Store(FGridStyle, Value); }

void TBoxPlot::SetLabels(const TBoxPlotLabel& Value) {
  if (&Value == FLabels.get()) return;
  // The template's OnChange set by the constructor must survive the copy, because later label
  // changes reach the chart through it. The rebuild and repaint follow explicitly.
  detail::AssignKeepingHandler(*FLabels, Value);
  CreateChart();
  Paint();
}

// ---- text export ----------------------------------------------------------------------------------

void TBoxPlot::SaveDataASC(const std::string& FName) {
  // The table goes first; whatever it managed, the box parameters follow.
  FData->ExportAsASC(FName, -2);
  TTextFile f(FName);
  // Append needs an existing file. If the table export left none, it throws and Rewrite starts a
  // new one, so the box parameters are written either way.
  try {
    f.Append();
  } catch (const EInOutError&) {
    f.Rewrite();
  }
  f.WriteLn();
  f.WriteLn(MultiChar('-', 30) + " Box Parameters " + MultiChar('-', 30));
  f.WriteLn();
  // Six blanks match the six characters of each row label below. Names and numbers then both take
  // 12 characters plus a space, which keeps the columns aligned.
  std::string names(6, ' ');
  for (int32_t i = 1; i <= FData->NrOfColumns(); ++i)
    names += CenterString(AbbrevString(FData->ColName(i), 12), 12) + ' ';
  f.WriteLn(names);
  auto row = [&](const char* Label, auto&& Value) {
    std::string s = Label;
    // Counts the columns measured last, not those of the table now, so the index stays inside the
    // result vectors if the table grew while painting was suppressed.
    for (int32_t i = 1; i <= FStatColumns; ++i) s += strff(Value(i), 12, -2) + ' ';
    f.WriteLn(s);
  };
  row("Mean: ", [&](int32_t i) { return FMeans->GetVal(i); });
  row(" Min: ", [&](int32_t i) { return FMinis->GetVal(i); });
  row(" P10: ", [&](int32_t i) { return F90Percentils->Elem(i, 1); });
  row("  Q1: ", [&](int32_t i) { return FQuarts->Elem(i, 1); });
  row("  Q2: ", [&](int32_t i) { return FQuarts->Elem(i, 2); });
  row("  Q3: ", [&](int32_t i) { return FQuarts->Elem(i, 3); });
  row(" P90: ", [&](int32_t i) { return F90Percentils->Elem(i, 2); });
  row(" Max: ", [&](int32_t i) { return FMaxis->GetVal(i); });
  f.Close();
}

}  // namespace qel
