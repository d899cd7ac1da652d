// The box plot: a chart that draws a box-and-whisker diagram of every column
// of a data table.  Whenever the table reports a change (OnChange) the plot
// computes per column the minimum, maximum, quartiles, 10th and 90th
// percentiles and mean of the column's numeric cells, clears the chart's item
// list and adds lines, rectangles and marks through the chart's primitives.
// Column i stands at column coordinate i (columns 1 apart); the chart's text
// labels 1..30 caption columns 1..30, styled from a TBoxPlotLabel template.
//
// Method: the statistics are the data table's own (MinMaxOfNumCells,
// QuartilesOfNumCells, PercentileOfNumCells, MeanVarOfNumCells).  Quartiles
// are taken at position (n + 1) p of the ascending values, interpolated and
// held at the first and last value; the percentiles at position (n - 1) p
// (from 0), so P10 and P90 are numpy.percentile's linear rule and Q1..Q3
// Python's statistics.quantiles(..., method='exclusive') wherever (n + 1) p
// lies in 1..n.  Accuracy: the tests find every statistic within 1e-12
// (relative) of values computed with numpy and Python.
//
// Cells whose value is not a finite number (NaN, infinities) cannot be placed
// on an axis: the plot leaves them out of every statistic and count, as if
// they were empty.  A column without such cells gets exactly the table's
// numbers.
//
// Units: values are the table's; the column axis counts columns; caption
// positions (TBoxPlotLabel::Position) are pixels.
// Failures: nothing raises but SaveDataASC, which raises EInOutError when the
// file can be neither appended to nor created, or a write fails (the file
// keeps what was written).  Out-of-range mark numbers are ignored, BoxWidth
// is clamped.  An adopted table (AssignAnotherDataTable) is not owned: it must
// outlive the plot or be replaced before it goes.
// Owners: every constructor's AOwner may be nullptr; an owner deletes what it
// owns, an object without one is the caller's to delete.
// Threads: one owner at a time (the user-interface thread).
#pragma once

#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "qel/charts/Qel_rchart.h"
#include "qel/core/Qel_qelbase.h"

namespace qel {

class TDataTable;
class TVector;
class TMatrix;

enum TBoxPlotOrientation : uint8_t { bpltHorizontal, bpltVertical };
enum TBoxPlotGridStyle : uint8_t { bpgsNone, bpgsLines, bpgsDotLines };

// Per column before its items are built; the handler may change the six
// colours for this column only.
using TOnBeforeBoxDrawEvent =
    std::function<void(TObject* Sender, int32_t Column, TColor& ColorLines, TColor& ColorBody, TColor& ColorMinMax,
                       TColor& Color90Perc, TColor& ColorMean, TColor& ColorMedian)>;

// The look of the caption labels.  The plot sets position, layer, alignments,
// attach mode and caption of its labels itself, so the template hides those
// setters.  Defaults: Position 8, background $C0C0C0, border black, shadow
// $808080 offset (3, 2), black font, not transparent, Mode tlsimple, visible.
class TBoxPlotLabel : public TCustomTextLabel {
 public:
  TBoxPlotLabel();

  // Pixels between the captions and the lower (vertical plot) or right
  // (horizontal plot) edge of the plot area, measured inwards; a negative
  // value measures from the upper or left edge.  A changed value fires OnChange.
  int32_t Position() const { return FLabelPos; }
  void SetPosition(int32_t Value);
  // Settings, Position and handler of another template, as the base copies them.
  void Assign(const TPersistent* Source) override;

 protected:
  void AssignTo(TPersistent* Dest) const override;

 private:
  using TCustomTextLabel::SetAlignment;
  using TCustomTextLabel::SetAttachToData;
  using TCustomTextLabel::SetCaption;
  using TCustomTextLabel::SetLayer;
  using TCustomTextLabel::SetPosX;
  using TCustomTextLabel::SetPosY;
  using TCustomTextLabel::SetVerticalAlignment;

  int32_t FLabelPos = 8;
};

class TBoxPlot : public TCustomRChart {
 public:
  // Suppressed until its window exists (CreateWnd).  The owned table holds
  // one column of 100 standard normal values (GRandom) for a first look;
  // layer 1 shows X 0..2 (axis hidden) and Y -1..1, MarginBottom 24,
  // ChartCaption "BoxPlot".
  explicit TBoxPlot(TComponent* AOwner);
  // Frees an owned table; an adopted one only loses its OnChange handler.
  ~TBoxPlot() override;

  // The table whose columns are plotted (owned, or adopted).
  TDataTable* Data() const { return FData; }
  bool DataAdopted() const { return FExtMatAssigned; }
  // Adopts DTab, which the caller keeps owning: an owned table is freed, an
  // adopted one unhooked; DTab's OnChange becomes the plot's (replacing any
  // handler), then the plot recomputes.  nullptr is ignored.
  void AssignAnotherDataTable(TDataTable* DTab);

  // Recomputes, then fits the ranges: the column axis 0..N + 1 and the value
  // axis from the smallest minimum to the largest maximum, widened on both
  // sides by Margin percent of that span.  A table without columns changes
  // nothing.
  void AutoRange(double Margin);
  // The chart's SetRange of layer 1 (the chart's form with a layer stays).
  using TCustomRChart::SetRange;
  void SetRange(Extended xLo, Extended yLo, Extended xHi, Extended yHi);
  // Rebuilds the items from the statistics as they stand (no recomputation).
  // It hides the control's Update; Repaint still paints at once.
  void Update();
  // Runs the table's ExportAsASC(FName, -2), then appends (or, failing that,
  // creates) the "Box Parameters" table: CR LF lines, a row per statistic
  // with a 6-character label and strff(value, 12, -2) plus a blank per
  // column of the last recomputation.  Raises EInOutError when the file
  // cannot be opened or written.
  void SaveDataASC(const std::string& FName);
  // The chart's SetBounds, then the captions are placed again and the plot
  // recomputes (when it is not suppressed).
  void SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) override;
  // The plot's own setter, which does not override the chart's: setting
  // only stores; clearing recomputes, re-captions, rebuilds and paints.  The
  // chart's operations that restore the flag (ranges, mouse, layout, labels)
  // and calls through a TCustomRChart reach the chart's setter, which only
  // paints.  (A template, so that it hides the chart's virtual setter instead
  // of overriding it.)
  template <std::same_as<bool> T>
  void SetSuppressPaint(T Value) {
    SetOwnSuppressPaint(Value);
  }

  // ---- statistics of the last recomputation (1-based, one per column) ----
  const TVector& Minis() const { return *FMinis; }
  const TVector& Maxis() const { return *FMaxis; }
  const TVector& Means() const { return *FMeans; }
  // Column i: rows 1..3 Q1, median, Q3.
  const TMatrix& Quartiles() const { return *FQuarts; }
  // Column i: rows 1, 2 the 10th and 90th percentile.
  const TMatrix& Percentiles90() const { return *F90Percentils; }

  // ---- settings: a changed value rebuilds the items and paints ----
  TBoxPlotOrientation Orientation() const { return FOrientation; }
  // Exchanges the X and Y ranges, shows the value axis only, places the captions.
  void SetOrientation(TBoxPlotOrientation Value);
  double BoxWidth() const { return FBPlotWidth; }
  // Column units, clamped to 0..1 (NaN gives 1).
  void SetBoxWidth(double Value);
  // Mark numbers 0..51 (larger ones are ignored); 0 for median, mean and the
  // percentiles draws lines instead.
  uint8_t SymbolMin() const { return FMinMark; }
  void SetSymbolMin(uint8_t Value);
  uint8_t SymbolMax() const { return FMaxMark; }
  void SetSymbolMax(uint8_t Value);
  uint8_t SymbolMean() const { return FMeanMark; }
  void SetSymbolMean(uint8_t Value);
  uint8_t SymbolMedian() const { return FMedianMark; }
  void SetSymbolMedian(uint8_t Value);
  uint8_t Symbol90Perc() const { return FPerc90Mark; }
  void SetSymbol90Perc(uint8_t Value);
  TColor ColorBody() const { return FColorBody; }
  void SetColorBody(TColor Value);
  TColor ColorLines() const { return FColorLines; }
  void SetColorLines(TColor Value);
  TColor ColorMedian() const { return FColorMedian; }
  void SetColorMedian(TColor Value);
  TColor ColorMean() const { return FColorMean; }
  void SetColorMean(TColor Value);
  TColor Color90Perc() const { return FColor90Perc; }
  void SetColor90Perc(TColor Value);
  TColor ColorMinMax() const { return FColorMinMax; }
  void SetColorMinMax(TColor Value);
  bool Show90Perc() const { return FShow90Perc; }
  void SetShow90Perc(bool Value);
  bool ShowMean() const { return FShowMean; }
  void SetShowMean(bool Value);
  bool ShowMedian() const { return FShowMedian; }
  void SetShowMedian(bool Value);
  // Marks at the extremes; the whiskers are always drawn.
  bool ShowMinMax() const { return FShowMinMax; }
  void SetShowMinMax(bool Value);
  // Grid lines across the value axis.
  TBoxPlotGridStyle GridStyle() const { return FGridStyle; }
  void SetGridStyle(TBoxPlotGridStyle Value);
  // The caption template (owned).  SetLabels copies Value's settings into it.
  TBoxPlotLabel& Labels() { return *FLabels; }
  const TBoxPlotLabel& Labels() const { return *FLabels; }
  void SetLabels(const TBoxPlotLabel& Value);

  TOnBeforeBoxDrawEvent OnBeforeBoxDraw;

 protected:
  // Clears SuppressPaint through SetSuppressPaint (which recomputes), then
  // runs DataChanged once more.
  void CreateWnd() override;
  // Statistics of every column.
  void CommitChangedData();
  // The change handler of the table and the template: nothing while
  // suppressed; otherwise recompute, caption labels 1..min(N, 30), rebuild.
  void DataChanged(TObject* Sender);
  // Clears the items and adds those of every column with numeric cells,
  // then styles and places the captions.
  void CreateChart();
  void TriggerBoxPlotColorsEvent(int32_t Column, TColor& ColorLines, TColor& ColorBody, TColor& ColorMinMax,
                                 TColor& Color90Perc, TColor& ColorMean, TColor& ColorMedian);

 private:
  void SetOwnSuppressPaint(bool Value);
  // Caption label i at its place for the orientation and Position.
  void PlaceCaption(int32_t i);
  // A changed setting: store, rebuild, then paint.
  template <class T>
  void Store(T& Field, T Value);
  // Numeric cells of a column whose value is a finite number.
  int32_t UsableCells(int32_t Col) const;
  void HookTable();

  TBoxPlotOrientation FOrientation = bpltVertical;
  double FBPlotWidth = 0.5;
  std::unique_ptr<TVector> FMinis, FMaxis;
  uint8_t FMinMark = 26, FMaxMark = 26, FMeanMark = 5, FMedianMark = 0, FPerc90Mark = 0;
  std::unique_ptr<TMatrix> FQuarts, F90Percentils;
  std::unique_ptr<TBoxPlotLabel> FLabels;
  std::unique_ptr<TVector> FMeans;
  TColor FColorBody = 0xE9E9E9, FColorLines = 0, FColorMedian = 0, FColorMean = 0xFF0000, FColor90Perc = 0xFF0000,
         FColorMinMax = 0;
  bool FShow90Perc = false, FShowMedian = true, FShowMean = true, FShowMinMax = true;
  TBoxPlotGridStyle FGridStyle = bpgsNone;
  bool FExtMatAssigned = false;
  std::unique_ptr<TDataTable> FOwnedData;
  TDataTable* FData = nullptr;
  // Columns of the last recomputation (the vectors keep at least one entry).
  int32_t FStatColumns = 1;
};

}  // namespace qel
